// The MediaInspector's key-frame index job: started on a worker thread of
// its own, polled for progress, stopped on request and before the object
// goes away.
#include <memory>
#include <new>

#include "inspector/key_frame_index_export.h"
#include "inspector/media_inspector.h"
#include "source/container_detection.h"
#include "source/file_source.h"

namespace mediainspect {

namespace {

void indexWorkerMain(void* argument) {
    auto* job = static_cast<IndexJob*>(argument);
    const int32_t result = runKeyFrameIndexExport(*job);
    // The job is over once the callback runs: the host may start the next
    // one from it or as soon as it has been told.  The record is not used
    // after this point.
    const IndexingCompletion callback = job->callback;
    void* const userValue = job->userValue;
    job->running.store(false);
    callback(userValue, result);
}

}  // namespace

HRESULT MediaInspector::StartIndexing(const PathChar* path, IndexingCompletion callback,
                                      void* userValue) {
    if (callback == nullptr || path == nullptr) {
        return E_INVALIDARG;
    }
    // One job at a time: the record is shared with a running worker.
    if (indexJob_ != nullptr && indexJob_->running.load()) {
        return E_FAIL;
    }
    indexWorker_.join();

    ContainerType type = kContainerUnknown;
    uint64_t size = 0;
    {
        auto source = std::unique_ptr<FileSource>(new (std::nothrow) FileSource(path));
        if (source == nullptr) {
            return E_OUTOFMEMORY;
        }
        size = source->size();
        if (source->isOpen() && size == 0) {
            // Nothing to index: no job, and no error.
            return S_OK;
        }
        source->seekTo(0);
        type = detectContainer(source.get(), 0);
    }
    if (type == kContainerUnknown || type == kContainerTransportStream) {
        return E_FAIL;
    }
    if (indexJob_ == nullptr) {
        indexJob_.reset(new (std::nothrow) IndexJob());
        if (indexJob_ == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    IndexJob& job = *indexJob_;
    try {
        job.path.assign(path);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    job.containerType = type;
    job.fileSize = size;
    job.bytesDone.store(0);
    job.callback = callback;
    job.userValue = userValue;
    job.storeFactory = indexStoreFactory_;
    job.storeClassId = indexStoreClassId_;
    job.cancel.store(false);
    job.running.store(true);
    if (!indexWorker_.start(indexWorkerMain, &job)) {
        job.running.store(false);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT MediaInspector::GetIndexingProgress(int32_t* percent) {
    if (percent == nullptr) {
        return E_INVALIDARG;
    }
    *percent = indexJob_ == nullptr ? 0 : indexJobProgress(*indexJob_);
    return S_OK;
}

HRESULT MediaInspector::StopIndexing() {
    if (indexJob_ != nullptr) {
        indexJob_->cancel.store(true);
    }
    indexWorker_.join();
    return S_OK;
}

}  // namespace mediainspect
