#include "batch_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "progress_line.h"

namespace mediainspect::tool {

namespace {

constexpr auto kProgressTick = std::chrono::milliseconds(100);

struct Item {
    std::string path;
    ItemOutput output;
    bool isFile = false;  // counted by the progress line (skipped directories are not)
    bool done = false;
};

// Asks the walk for its next entry.  When the walk fails, `item` carries
// the reason and nothing more is found.
bool nextEntry(DirectoryWalk& walk, WalkItem& next, Item& item) {
    try {
        return walk.next(next);
    } catch (const std::exception& e) {
        // Nothing more can be found; what was found is still inspected.
        item.output.failed = true;
        item.output.error = std::string("the walk stopped: ") + e.what();
        item.done = true;
        return false;
    }
}

ItemOutput inspectGuarded(const InspectFunction& inspect, const std::string& path) {
    try {
        return inspect(path);
    } catch (const std::exception& e) {
        ItemOutput output;
        output.failed = true;
        output.error = e.what();
        return output;
    }
}

class Batch {
public:
    Batch(DirectoryWalk& walk, const BatchOptions& options)
        : walk_(walk),
          options_(options),
          window_(std::max(kMinimumReorderWindow, kReorderWindowPerJob * options.jobs)),
          progress_(options.progress),
          outputIsTerminal_(options.progress && standardOutputIsTerminal()) {}

    BatchResult run(const WorkerFactory& makeWorker, std::string& error);
    // One job: the walk, the inspection and the writing on the calling
    // thread, in the same order and with the same output as the threads
    // give (no thread to start, no hand-over between threads per file).
    BatchResult runHere(const WorkerFactory& makeWorker, std::string& error);

private:
    void work(const WorkerFactory& makeWorker);
    void walkAll();
    void writeAll();
    void write(const Item& item);
    // With the lock held: no more items will come.
    void finishWalk();
    void stopAndJoin(std::vector<std::thread>& threads);
    // The item of an entry the walk found (with the lock held when threads
    // run): a file to inspect, or a problem to report.
    void takeEntry(WalkItem& next, Item& item);
    // With the lock held: steps over the items that need no inspection and
    // says whether the next one may start.
    bool startable();
    [[nodiscard]] bool frontDone() const { return !items_.empty() && items_.front().done; }
    [[nodiscard]] bool allStarted() const { return started_ == written_ + items_.size(); }

    DirectoryWalk& walk_;
    const BatchOptions options_;
    const size_t window_;
    ProgressLine progress_;
    const bool outputIsTerminal_;

    std::mutex mutex_;
    std::condition_variable workReady_;  // workers: a file to start, or the end
    std::condition_variable itemDone_;   // writer: the first item is done, or the end
    std::condition_variable roomFree_;   // walk: the queue has room again
    std::deque<Item> items_;             // items_[0] is item number written_
    uint64_t written_ = 0;
    uint64_t started_ = 0;  // the number of the next item to start
    uint64_t filesFound_ = 0;
    uint64_t filesDone_ = 0;
    bool walkFinished_ = false;
    bool stop_ = false;
    unsigned workersStarted_ = 0;
    bool workerFailed_ = false;
    std::string workerError_;

    // Used by the writer only.
    bool reportWritten_ = false;
    bool someUnread_ = false;
};

bool Batch::startable() {
    while (!allStarted() && items_[started_ - written_].done) {
        ++started_;
    }
    return !allStarted() && started_ - written_ < window_;
}

void Batch::work(const WorkerFactory& makeWorker) {
    std::string error;
    InspectFunction inspect;
    try {
        inspect = makeWorker(error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++workersStarted_;
    if (!inspect) {
        if (!workerFailed_) {
            workerError_ = error.empty() ? "cannot create the inspector" : error;
        }
        workerFailed_ = true;
    }
    itemDone_.notify_all();
    if (!inspect) {
        return;
    }
    for (;;) {
        workReady_.wait(lock,
                        [this] { return stop_ || startable() || (walkFinished_ && allStarted()); });
        if (stop_ || !startable()) {
            return;
        }
        const uint64_t number = started_++;
        const std::string path = items_[number - written_].path;
        lock.unlock();
        ItemOutput output = inspectGuarded(inspect, path);
        lock.lock();
        Item& item = items_[number - written_];
        item.output = std::move(output);
        item.done = true;
        if (number == written_) {
            itemDone_.notify_one();
        }
    }
}

void Batch::takeEntry(WalkItem& next, Item& item) {
    item.path = std::move(next.path);
    if (next.problem.empty()) {
        item.isFile = true;
        ++filesFound_;
    } else {
        item.output.failed = true;
        item.output.error = std::move(next.problem);
        item.done = true;
    }
}

void Batch::finishWalk() {
    walkFinished_ = true;
    workReady_.notify_all();
    itemDone_.notify_all();
}

void Batch::walkAll() {
    WalkItem next;
    for (;;) {
        Item item;
        const bool more = nextEntry(walk_, next, item);
        std::unique_lock<std::mutex> lock(mutex_);
        if (!more && !item.done) {
            finishWalk();
            return;
        }
        roomFree_.wait(lock, [this] { return stop_ || items_.size() < kMaxFilesQueued; });
        if (stop_) {
            return;
        }
        if (!item.done) {
            takeEntry(next, item);
        }
        const bool ended = !more;
        items_.push_back(std::move(item));
        if (items_.back().done) {
            itemDone_.notify_one();
        } else {
            workReady_.notify_one();
        }
        if (ended) {
            finishWalk();
            return;
        }
    }
}

void Batch::write(const Item& item) {
    if (!item.output.failed) {
        if (outputIsTerminal_) {
            progress_.clear();
        }
        if (options_.blankLineBetweenReports && reportWritten_) {
            std::fputc('\n', stdout);
        }
        std::fwrite(item.output.report.data(), 1, item.output.report.size(), stdout);
        if (outputIsTerminal_) {
            std::fflush(stdout);
        }
        reportWritten_ = true;
        return;
    }
    someUnread_ = true;
    std::fflush(stdout);
    progress_.clear();
    if (item.path.empty()) {
        std::fprintf(stderr, "mediainspect: %s\n", item.output.error.c_str());
    } else {
        std::fprintf(stderr, "mediainspect: %s: %s\n", item.path.c_str(),
                     item.output.error.c_str());
    }
}

void Batch::writeAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        itemDone_.wait_for(lock, kProgressTick,
                           [this] { return frontDone() || (walkFinished_ && items_.empty()); });
        while (frontDone()) {
            const Item item = std::move(items_.front());
            items_.pop_front();
            ++written_;
            if (item.isFile) {
                ++filesDone_;
            }
            roomFree_.notify_one();
            workReady_.notify_one();
            lock.unlock();
            write(item);
            lock.lock();
        }
        const uint64_t done = filesDone_;
        const uint64_t found = filesFound_;
        const bool allFound = walkFinished_;
        const bool finished = allFound && items_.empty();
        if (finished) {
            // Workers still waiting for a file learn that none will come.
            workReady_.notify_all();
        }
        lock.unlock();
        // Drawn at least once in a run of several files; run() clears it.
        progress_.update(done, found, allFound);
        if (finished) {
            return;
        }
        lock.lock();
    }
}

void Batch::stopAndJoin(std::vector<std::thread>& threads) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    workReady_.notify_all();
    roomFree_.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    threads.clear();
}

BatchResult Batch::runHere(const WorkerFactory& makeWorker, std::string& error) {
    InspectFunction inspect;
    try {
        inspect = makeWorker(error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!inspect) {
        if (error.empty()) {
            error = "cannot create the inspector";
        }
        return BatchResult::kNoInspector;
    }
    WalkItem next;
    // The item found next, taken before the one before it is inspected so
    // that the progress line knows whether more are coming.
    const auto take = [this, &next](Item& item) {
        if (!nextEntry(walk_, next, item)) {
            return false;
        }
        takeEntry(next, item);
        return true;
    };
    Item item;
    bool more = take(item);
    bool present = more || item.done;
    while (present) {
        if (!item.done) {
            item.output = inspectGuarded(inspect, item.path);
            item.done = true;
        }
        Item following;
        const bool moreAfter = more && take(following);
        write(item);
        if (item.isFile) {
            ++filesDone_;
        }
        progress_.update(filesDone_, filesFound_, !moreAfter);
        item = std::move(following);
        present = moreAfter || item.done;
        more = moreAfter;
    }
    progress_.clear();
    std::fflush(stdout);
    return someUnread_ ? BatchResult::kSomeUnread : BatchResult::kAllRead;
}

BatchResult Batch::run(const WorkerFactory& makeWorker, std::string& error) {
    if (options_.jobs == 1) {
        return runHere(makeWorker, error);
    }
    std::vector<std::thread> threads;
    try {
        for (unsigned i = 0; i < options_.jobs; ++i) {
            threads.emplace_back([this, &makeWorker] { work(makeWorker); });
        }
    } catch (const std::exception& e) {
        stopAndJoin(threads);
        error = std::string("cannot start the worker threads: ") + e.what();
        return BatchResult::kNoInspector;
    }
    {
        // Every worker has its inspector before the first file is found.
        std::unique_lock<std::mutex> lock(mutex_);
        itemDone_.wait(lock, [this] { return workersStarted_ == options_.jobs; });
        if (workerFailed_) {
            error = workerError_;
            lock.unlock();
            stopAndJoin(threads);
            return BatchResult::kNoInspector;
        }
    }
    try {
        threads.emplace_back([this] { walkAll(); });
    } catch (const std::exception& e) {
        stopAndJoin(threads);
        error = std::string("cannot start the directory walk: ") + e.what();
        return BatchResult::kNoInspector;
    }
    writeAll();
    for (std::thread& thread : threads) {
        thread.join();
    }
    progress_.clear();
    std::fflush(stdout);
    return someUnread_ ? BatchResult::kSomeUnread : BatchResult::kAllRead;
}

}  // namespace

BatchResult runBatch(DirectoryWalk& walk, const BatchOptions& options,
                     const WorkerFactory& makeWorker, std::string& error) {
    BatchOptions checked = options;
    checked.jobs = std::clamp(options.jobs, 1U, kMaxJobs);
    Batch batch(walk, checked);
    return batch.run(makeWorker, error);
}

unsigned jobsFor(unsigned requested) {
    if (requested == 0) {
        requested = std::thread::hardware_concurrency();
    }
    return std::clamp(requested, 1U, kMaxJobs);
}

}  // namespace mediainspect::tool
