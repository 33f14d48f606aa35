#include "batch_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <latch>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

#include "progress_line.h"

namespace mediainspect::tool {

namespace {

constexpr auto kProgressTick = std::chrono::milliseconds(100);
// The most entries the walk finds before it hands them over.
constexpr size_t kWalkGroup = 64;

struct Item {
    std::string path;
    uint64_t size = 0;  // bytes, as the walk found them; 0 when unknown
    ItemOutput output;
    bool isFile = false;  // counted by the progress line (skipped directories are not)
    bool done = false;
};

// A file that may start: the larger first (a large file takes the longest,
// and one that starts last makes the whole run wait for it), then in the
// walk's order.
struct ReadyFile {
    uint64_t size = 0;
    uint64_t number = 0;
    bool operator<(const ReadyFile& other) const {
        return size != other.size ? size < other.size : number > other.number;
    }
};

// Each worker's heap grows to this at the start, before its first file: a
// thread's first allocations make a heap of its own that the allocator
// otherwise widens step by step while files are read, and each step changes
// the process's address space under a lock every thread's page faults wait
// for.  Pages are not touched here, so this costs no memory until used.
constexpr size_t kWorkerHeapReserve = size_t{16} << 20;

void reserveThreadHeap() {
    void* block = std::malloc(kWorkerHeapReserve);
    if (block != nullptr) {
        // Written once so that the allocation is not left out.
        static_cast<volatile char*>(block)[0] = 0;
        std::free(block);
    }
}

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
    // Without the lock: finds up to `room` entries; true when the walk has
    // ended.
    bool walkGroup(WalkItem& next, std::vector<Item>& found, size_t room);
    // With the lock held: queues what the walk found; answers how many
    // files may start.
    size_t handOver(std::vector<Item>& found, bool ended);
    // On the calling thread: walks, hands the files over and writes the
    // reports, the walk first as long as the queue has room.  False, with
    // the message in `error` and nothing written, when a worker has no
    // inspector.
    bool walkAndWrite(std::string& error);
    void write(const Item& item);
    // With the lock held: no more items will come.
    void finishWalk();
    void stopAndJoin(std::vector<std::thread>& threads);
    // The item of an entry the walk found: a file to inspect, or a problem
    // to report.
    void takeEntry(WalkItem& next, Item& item);
    // With the lock held: makes the files of the reorder window ready to
    // start; answers how many.  Then, without the lock, a worker is woken
    // for each.
    size_t admit();
    void wakeWorkers(size_t files);
    // With the lock held: no file is left to start, and none will come.
    [[nodiscard]] bool noWorkLeft() const {
        return walkFinished_ && ready_.empty() && admitted_ == written_ + items_.size();
    }
    [[nodiscard]] bool frontDone() const { return !items_.empty() && items_.front().done; }

    DirectoryWalk& walk_;
    const BatchOptions options_;
    const size_t window_;
    ProgressLine progress_;
    const bool outputIsTerminal_;

    // Opened once every worker is made.
    std::latch threadsMayStart_{1};
    std::mutex mutex_;
    std::condition_variable workReady_;  // workers: a file to start, or the end
    // The writer: the first item is done, the workers have their inspectors
    // (or one has none), or the end.
    std::condition_variable itemDone_;
    std::deque<Item> items_;  // items_[0] is item number written_
    uint64_t written_ = 0;
    // Items below this number are in `ready_` or need no inspection; only
    // items inside the reorder window (below written_ + window_) get there.
    uint64_t admitted_ = 0;
    std::priority_queue<ReadyFile> ready_;  // files that may start, the next on top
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

size_t Batch::admit() {
    size_t count = 0;
    const uint64_t end = written_ + std::min<uint64_t>(items_.size(), window_);
    for (; admitted_ < end; ++admitted_) {
        const Item& item = items_[admitted_ - written_];
        if (!item.done) {
            ready_.push(ReadyFile{item.size, admitted_});
            ++count;
        }
    }
    return count;
}

void Batch::wakeWorkers(size_t files) {
    if (files >= options_.jobs) {
        workReady_.notify_all();
        return;
    }
    for (size_t i = 0; i < files; ++i) {
        workReady_.notify_one();
    }
}

void Batch::work(const WorkerFactory& makeWorker) {
    threadsMayStart_.wait();
    reserveThreadHeap();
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
    if (workersStarted_ == options_.jobs || !inspect) {
        itemDone_.notify_all();
    }
    if (!inspect) {
        return;
    }
    for (;;) {
        workReady_.wait(lock, [this] { return stop_ || !ready_.empty() || noWorkLeft(); });
        if (stop_) {
            return;
        }
        if (ready_.empty()) {
            return;
        }
        const uint64_t number = ready_.top().number;
        ready_.pop();
        // The item stays in the queue until it is done: it is not written before.
        const std::string path = items_[number - written_].path;
        lock.unlock();
        ItemOutput output = inspectGuarded(inspect, path);
        lock.lock();
        Item& item = items_[number - written_];
        item.output = std::move(output);
        item.done = true;
        ++filesDone_;
        if (number == written_) {
            itemDone_.notify_one();
        }
        if (noWorkLeft()) {
            // Workers still waiting for a file learn that none will come.
            workReady_.notify_all();
        }
    }
}

void Batch::takeEntry(WalkItem& next, Item& item) {
    item.path = std::move(next.path);
    item.size = next.size;
    if (next.problem.empty()) {
        item.isFile = true;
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

bool Batch::walkGroup(WalkItem& next, std::vector<Item>& found, size_t room) {
    while (found.size() < room) {
        Item item;
        const bool more = nextEntry(walk_, next, item);
        if (more) {
            takeEntry(next, item);
        }
        if (more || item.done) {
            found.push_back(std::move(item));
        }
        if (!more) {
            return true;
        }
    }
    return false;
}

size_t Batch::handOver(std::vector<Item>& found, bool ended) {
    for (Item& item : found) {
        if (item.isFile) {
            ++filesFound_;
        }
        items_.push_back(std::move(item));
    }
    found.clear();
    if (ended) {
        finishWalk();
    }
    return admit();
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

bool Batch::walkAndWrite(std::string& error) {
    WalkItem next;
    std::vector<Item> found;
    // Entries are handed over in growing groups: the first at once, later
    // ones without taking the lock for each.
    size_t group = 1;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!walkFinished_ && items_.size() < kMaxFilesQueued) {
            const size_t room = std::min(group, kMaxFilesQueued - items_.size());
            lock.unlock();
            const bool ended = walkGroup(next, found, room);
            lock.lock();
            const size_t admitted = handOver(found, ended);
            lock.unlock();
            wakeWorkers(admitted);
            lock.lock();
            group = std::min(group * 2, kWalkGroup);
        } else {
            itemDone_.wait_for(lock, kProgressTick, [this] {
                return workerFailed_ || (workersStarted_ == options_.jobs &&
                                         (frontDone() || (walkFinished_ && items_.empty())));
            });
        }
        if (workerFailed_) {
            error = workerError_;
            return false;
        }
        // Nothing is written before every worker has its inspector.
        const bool workersReady = workersStarted_ == options_.jobs;
        while (workersReady && frontDone()) {
            const Item item = std::move(items_.front());
            items_.pop_front();
            ++written_;
            const size_t admitted = admit();
            lock.unlock();
            wakeWorkers(admitted);
            write(item);
            lock.lock();
        }
        const uint64_t done = filesDone_;
        const uint64_t found = filesFound_;
        const bool allFound = walkFinished_;
        const bool finished = workersReady && allFound && items_.empty();
        lock.unlock();
        // Drawn at least once in a run of several files; run() clears it.
        progress_.update(done, found, allFound);
        if (finished) {
            return true;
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
        if (item.isFile) {
            ++filesFound_;
        }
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
    // Every worker is made before any sets to work (a thread set to work at
    // once could keep this one from making the others).  This thread walks
    // while the workers make their inspectors, and each worker starts on a
    // file as soon as it has one.
    std::vector<std::thread> threads;
    try {
        for (unsigned i = 0; i < options_.jobs; ++i) {
            threads.emplace_back([this, &makeWorker] { work(makeWorker); });
        }
    } catch (const std::exception& e) {
        threadsMayStart_.count_down();
        stopAndJoin(threads);
        error = std::string("cannot start the worker threads: ") + e.what();
        return BatchResult::kNoInspector;
    }
    threadsMayStart_.count_down();
    if (!walkAndWrite(error)) {
        stopAndJoin(threads);
        return BatchResult::kNoInspector;
    }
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
