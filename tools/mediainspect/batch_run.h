// Inspecting many files in parallel with their reports in a stable order:
// one worker thread per job, each with its own inspector, takes the files
// of a DirectoryWalk, the larger files first, while the calling thread
// walks and writes the reports in the walk's order as soon as every earlier
// one is done.  A bounded number of files is in flight at a time (started,
// or done and waiting for an earlier one), and the walk runs at most a
// bounded number of files ahead.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "directory_walk.h"

namespace mediainspect::tool {

// What one file gives: its report (written to standard output as it
// stands), or the reason it was not read (standard error).
struct ItemOutput {
    std::string report;
    std::string error;
    bool failed = false;
};

// Inspects one file (UTF-8 name).  Called on one worker thread only.
using InspectFunction = std::function<ItemOutput(const std::string& file)>;
// Called once on each worker thread to make that thread's inspection; an
// empty function and a message when the component refuses.
using WorkerFactory = std::function<InspectFunction(std::string& error)>;

struct BatchOptions {
    unsigned jobs = 1;
    // Readable reports are separated by an empty line (JSON Lines are not).
    bool blankLineBetweenReports = false;
    // Draw the progress line (standard error is a terminal).
    bool progress = false;
};

// Files in flight (started, or done and waiting for an earlier one) per job
// and at least: wide enough that one slow file holds back the reports after
// it, not the other workers; reports are a few hundred bytes.  And the files
// the walk may run ahead of the reports written.
inline constexpr size_t kReorderWindowPerJob = 256;
inline constexpr size_t kMinimumReorderWindow = 1024;
inline constexpr size_t kMaxFilesQueued = 32768;
// The most worker threads --jobs gives.
inline constexpr unsigned kMaxJobs = 256;

enum class BatchResult { kAllRead, kSomeUnread, kNoInspector };

// Runs the walk to its end.  kSomeUnread when a file or directory was
// skipped or not read (each reported on standard error with its path);
// kNoInspector, before anything is written, when a worker could not make
// its inspector (the message in `error`).
BatchResult runBatch(DirectoryWalk& walk, const BatchOptions& options,
                     const WorkerFactory& makeWorker, std::string& error);

// The number of workers for --jobs N: N, or one per core for 0.
unsigned jobsFor(unsigned requested);

}  // namespace mediainspect::tool
