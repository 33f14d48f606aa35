// The key-frame index job: walks a program stream from start to end with a
// pack indexer and writes, for every pack that begins a key frame, its
// video time and file position into the index store.  Runs on the job's
// own thread; the job record is all it shares with the object that started
// it.
#pragma once

#include <atomic>
#include <cstdint>

#include "mediainspect/container_type.h"
#include "mediainspect/index_store.h"
#include "mediainspect/media_inspector.h"
#include "mediainspect/path_char.h"

namespace mediainspect {

// Result codes of a job, as its completion callback receives them.
enum IndexJobResult : int32_t {
    kIndexDone = 0,
    kIndexNotProgramStream = 1,
    kIndexStoreFailed = 2,
    kIndexWriteFailedOrCancelled = 3,
};

// Bytes read from the file per step.
inline constexpr int32_t kIndexBlockBytes = 65536;

struct IndexJob {
    IndexingCompletion callback = nullptr;
    void* userValue = nullptr;
    MediaIndexStoreFactory storeFactory{};
    // The class the store is created by when storeFactory has no create
    // function.
    CLSID storeClassId = CLSID_MediaIndexStore;
    PathString path;
    ContainerType containerType = kContainerUnknown;
    uint64_t fileSize = 0;
    // Written by the worker, read by the object.
    std::atomic<uint64_t> bytesDone{0};
    // Written by the object, read by the worker once per block.
    std::atomic<bool> cancel{false};
    // Set before the worker starts, cleared by it after the callback.
    std::atomic<bool> running{false};
};

// The walk itself; the result code.  Also writes bytesDone as it goes.
int32_t runKeyFrameIndexExport(IndexJob& job);

// Progress in percent: bytes done over the file size (0 for size 0).
int32_t indexJobProgress(const IndexJob& job);

}  // namespace mediainspect
