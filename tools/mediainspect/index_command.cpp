#include "index_command.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "indexstore/sqlite_index_store.h"
#include "inspection.h"
#include "mediainspect/index_store.h"
#include "platform/path_conversion.h"

namespace mediainspect::tool {

namespace {

constexpr int kExitAllDone = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitInternal = 3;
constexpr int kExitInterrupted = 130;

std::atomic<bool> interrupted{false};

void onInterrupt(int /*signal*/) {
    interrupted.store(true);
}

// The job's end, as its completion callback reports it.
struct JobEnd {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int32_t result = -1;

    static HRESULT STDMETHODCALLTYPE callback(void* userValue, int32_t resultCode) {
        auto* self = static_cast<JobEnd*>(userValue);
        const std::lock_guard<std::mutex> lock(self->mutex);
        self->finished = true;
        self->result = resultCode;
        self->done.notify_all();
        return S_OK;
    }
    // Waits up to `timeout`; true once the job has ended.
    bool waitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, timeout, [&] { return finished; });
    }
};

// The name the store keys a file by: its absolute path, so that a listing
// from another directory finds it.
std::string storedName(const std::string& file) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(
        std::filesystem::path(std::u8string(file.begin(), file.end())), ec);
    if (ec) {
        return file;
    }
    const std::u8string text = absolute.lexically_normal().u8string();
    return std::string(text.begin(), text.end());
}

// Shows the job's progress on standard error: a bar that redraws itself on
// a terminal, otherwise a line at every 10 %.
class ProgressDisplay {
public:
    explicit ProgressDisplay(const std::string& file)
        : file_(file), terminal_(::isatty(STDERR_FILENO) == 1) {}

    void show(int32_t percent) {
        if (terminal_) {
            constexpr int kWidth = 30;
            const int filled = percent * kWidth / 100;
            std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %s", filled, "##############################",
                         kWidth - filled, "", percent, file_.c_str());
            std::fflush(stderr);
            drawn_ = true;
        } else {
            while (nextStep_ <= percent && nextStep_ <= 100) {
                std::fprintf(stderr, "mediainspect: %s: %d%%\n", file_.c_str(), nextStep_);
                nextStep_ += 10;
            }
        }
    }
    void finish() {
        if (drawn_) {
            std::fprintf(stderr, "\n");
            drawn_ = false;
        }
    }

private:
    std::string file_;
    bool terminal_;
    bool drawn_ = false;
    int nextStep_ = 10;
};

const char* resultText(int32_t result) {
    switch (result) {
        case 1:
            return "not a program stream the index can be made of";
        case 2:
            return "the index database could not be opened";
        case 3:
            return "writing the index failed";
        default:
            return "the index job failed";
    }
}

int listEntries(const IndexOptions& options, const std::string& database) {
    int status = kExitAllDone;
    for (const std::string& file : options.files) {
        std::vector<IndexEntry> entries;
        std::string error;
        const std::string name = storedName(file);
        if (!readIndexEntries(database, name, kKeyFrameIndexAttribute, entries, error)) {
            std::fprintf(stderr, "mediainspect: %s: %s\n", file.c_str(), error.c_str());
            status = kExitSomeFailed;
            continue;
        }
        for (const IndexEntry& entry : entries) {
            uint64_t position = 0;
            if (entry.value.size() == sizeof position) {
                std::memcpy(&position, entry.value.data(), sizeof position);
            }
            const double seconds = static_cast<double>(entry.time) / 1e7;
            if (options.json) {
                const nlohmann::json line = {
                    {"file", file}, {"time", seconds}, {"position", position}};
                std::printf("%s\n", line.dump().c_str());
            } else {
                std::printf("%s\t%.3f\t%llu\n", file.c_str(), seconds,
                            static_cast<unsigned long long>(position));
            }
        }
    }
    return status;
}

}  // namespace

int runIndexCommand(const IndexOptions& options) {
    const std::string database =
        options.databasePath.empty() ? defaultIndexDatabasePath() : options.databasePath;
    if (database.empty()) {
        std::fprintf(stderr,
                     "mediainspect: no index database: give --db PATH (neither XDG_DATA_HOME "
                     "nor HOME is set)\n");
        return kExitSomeFailed;
    }
    if (options.list) {
        return listEntries(options, database);
    }

    std::string error;
    const auto inspector = Inspector::create(error);
    if (inspector == nullptr) {
        std::fprintf(stderr, "mediainspect: %s\n", error.c_str());
        return kExitInternal;
    }
    IMediaIndexing* indexing = nullptr;
    IMediaProperties* properties = nullptr;
    if (FAILED(inspector->query(IID_IMediaIndexing, reinterpret_cast<void**>(&indexing))) ||
        FAILED(inspector->query(IID_IMediaProperties, reinterpret_cast<void**>(&properties)))) {
        if (indexing != nullptr) {
            indexing->Release();
        }
        std::fprintf(stderr, "mediainspect: the component has no index job\n");
        return kExitInternal;
    }
    SqliteIndexStoreSettings settings;
    settings.databasePath = database;
    const MediaIndexStoreFactory factory = sqliteIndexStoreFactory(settings);
    properties->SetProperty(kPropertyIndexStoreFactory, &factory);

    interrupted.store(false);
    const auto previousHandler = std::signal(SIGINT, onInterrupt);
    int status = kExitAllDone;
    for (const std::string& file : options.files) {
        if (interrupted.load()) {
            break;
        }
        const std::string name = storedName(file);
        std::error_code ec;
        const std::filesystem::path fsPath(std::u8string(name.begin(), name.end()));
        if (!std::filesystem::is_regular_file(fsPath, ec)) {
            std::fprintf(stderr, "mediainspect: %s: no such file\n", file.c_str());
            status = kExitSomeFailed;
            continue;
        }
        PathString path;
        if (!narrowToPath(name, path)) {
            std::fprintf(stderr, "mediainspect: %s: the name is not valid UTF-8\n", file.c_str());
            status = kExitSomeFailed;
            continue;
        }
        if (std::filesystem::file_size(fsPath, ec) == 0) {
            std::printf("%s: 0 entries (empty file)\n", file.c_str());
            continue;
        }
        JobEnd end;
        const HRESULT hr = indexing->StartIndexing(path.c_str(), JobEnd::callback, &end);
        if (FAILED(hr)) {
            std::fprintf(stderr, "mediainspect: %s: %s\n", file.c_str(),
                         hr == E_FAIL ? "not a program stream" : "the index job did not start");
            status = kExitSomeFailed;
            continue;
        }
        ProgressDisplay progress(file);
        bool stopped = false;
        while (!end.waitFor(std::chrono::milliseconds(100))) {
            if (interrupted.load() && !stopped) {
                indexing->StopIndexing();
                stopped = true;
            }
            int32_t percent = 0;
            indexing->GetIndexingProgress(&percent);
            progress.show(percent);
        }
        indexing->StopIndexing();
        if (!stopped && end.result == 0) {
            int32_t percent = 0;
            indexing->GetIndexingProgress(&percent);
            progress.show(percent);
        }
        progress.finish();
        if (stopped || interrupted.load()) {
            std::fprintf(stderr, "mediainspect: %s: interrupted, no index kept\n", file.c_str());
            status = kExitInterrupted;
            break;
        }
        if (end.result != 0) {
            std::string detail = resultText(end.result);
            if (end.result != 1 && !settings.lastError.empty()) {
                detail += ": " + settings.lastError;
            }
            std::fprintf(stderr, "mediainspect: %s: %s\n", file.c_str(), detail.c_str());
            status = kExitSomeFailed;
            continue;
        }
        std::vector<IndexEntry> entries;
        if (!readIndexEntries(database, name, kKeyFrameIndexAttribute, entries, error)) {
            std::fprintf(stderr, "mediainspect: %s: %s\n", file.c_str(), error.c_str());
            status = kExitSomeFailed;
            continue;
        }
        std::printf("%s: %zu entries\n", file.c_str(), entries.size());
    }
    std::signal(SIGINT, previousHandler);
    properties->Release();
    indexing->Release();
    return status;
}

}  // namespace mediainspect::tool
