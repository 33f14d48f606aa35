#include "inspector/key_frame_index_export.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "mpeg/byte_queue.h"
#include "mpeg/mpeg1_pack_indexer.h"
#include "mpeg/mpeg2_pack_indexer.h"
#include "platform/com_activation.h"
#include "source/file_source.h"

namespace mediainspect {

namespace {

// The queue holds five blocks; one block stays free for the next read.
constexpr int32_t kQueueBytes = 5 * kIndexBlockBytes;

std::unique_ptr<PackIndexer> makeIndexer(ContainerType type) {
    switch (type) {
        case kContainerMpeg1Ps:
        case kContainerVideoCd:
            return std::unique_ptr<PackIndexer>(new (std::nothrow) Mpeg1PackIndexer());
        case kContainerMpeg2Ps:
        case kContainerSuperVideoCd:
        case kContainerDvdVideo:
        case kContainerDvdRecording:
            return std::unique_ptr<PackIndexer>(new (std::nothrow) Mpeg2PackIndexer());
        default:
            return nullptr;
    }
}

// True when the queue, its unread bytes moved to the front, takes another
// whole block (one byte stays free: a commit must stay below the capacity).
bool roomForBlock(ByteQueue& queue) {
    queue.consume(0);
    return queue.writable() > kIndexBlockBytes;
}

// Releases the store (and closes its handle when one is open) on every way
// out of the walk.
class StoreSession {
public:
    explicit StoreSession(IMediaIndexStore* store) : store_(store) {}
    ~StoreSession() {
        if (open_) {
            int32_t status = 0;
            store_->Close(handle_, 0, &status);
        }
        if (store_ != nullptr) {
            store_->Release();
        }
    }
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    bool open(const PathChar* path) {
        open_ = store_ != nullptr && SUCCEEDED(store_->Open(path, 0, &handle_));
        return open_;
    }
    bool add(int64_t time, uint64_t position) {
        uint8_t value[8];
        std::memcpy(value, &position, sizeof value);
        return SUCCEEDED(store_->AddEntry(handle_, kKeyFrameIndexAttribute,
                                          static_cast<uint64_t>(time), sizeof value, value));
    }
    void removeAll() { store_->RemoveEntries(handle_, kKeyFrameIndexAttribute, 0, ~uint64_t{0}); }
    // Closes the handle; true when every change was kept.
    bool close() {
        open_ = false;
        int32_t status = -1;
        return SUCCEEDED(store_->Close(handle_, 0, &status)) && status == 0;
    }

private:
    IMediaIndexStore* store_;
    uint64_t handle_ = 0;
    bool open_ = false;
};

// Adds an entry for every record that begins a key frame and has a time;
// positions are file offsets, `done` being the file offset of the bytes the
// records were made from.  False when an add fails.
bool addKeyFrames(StoreSession& session, const PackRecordList& records, uint64_t done) {
    for (const PackRecord& record : records) {
        if (!record.hasPts || !record.keyFrame) {
            continue;
        }
        if (!session.add(record.videoTime, done + record.packOffset)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t runKeyFrameIndexExport(IndexJob& job) {
    IMediaIndexStore* store = nullptr;
    const HRESULT created = job.storeFactory.create != nullptr
                                ? job.storeFactory.create(job.storeFactory.context, &store)
                                : createInstance(job.storeClassId, IID_IMediaIndexStore,
                                                 reinterpret_cast<void**>(&store));
    if (FAILED(created) || store == nullptr) {
        return kIndexStoreFailed;
    }
    StoreSession session(store);
    if (!session.open(job.path.c_str())) {
        return kIndexStoreFailed;
    }
    auto source = std::unique_ptr<FileSource>(new (std::nothrow) FileSource(job.path.c_str()));
    if (source == nullptr || !source->isOpen()) {
        return kIndexNotProgramStream;
    }
    source->seekTo(0);
    std::unique_ptr<PackIndexer> indexer = makeIndexer(job.containerType);
    ByteQueue queue;
    if (indexer == nullptr || !queue.allocate(kQueueBytes, kIndexBlockBytes)) {
        return kIndexNotProgramStream;
    }
    indexer->setWantVideoInfo(true);

    job.bytesDone.store(0);
    uint64_t done = 0;
    bool failed = false;
    PackRecordList records;
    for (;;) {
        if (job.cancel.load()) {
            failed = true;
            break;
        }
        // The queue keeps room for one block behind its unread bytes.
        const auto request =
            static_cast<uint32_t>(std::min(kIndexBlockBytes, queue.writable() - 1));
        const uint32_t got = request > 0 ? source->read(queue.writePointer(), request) : 0;
        // The last block of the file is shorter; it is indexed too, and its
        // last pack runs to the end of the file.
        const bool last = got < request;
        if (got > 0 && !queue.commit(static_cast<int32_t>(got))) {
            failed = true;
            break;
        }
        int32_t available = 0;
        const uint8_t* data = queue.readPointer(available);
        records.clear();
        int32_t consumed = available > 0 ? indexer->indexPacks(data, available, &records, last) : 0;
        if (!addKeyFrames(session, records, done)) {
            failed = true;
            break;
        }
        if (!last && consumed == 0 && !roomForBlock(queue)) {
            // The queue is full of one open pack (a pack header followed by
            // more packets than the queue holds) or of bytes without a pack
            // header.  The indexer takes them as the end of the stream: the
            // open pack is recorded as far as it got, and the walk goes on
            // where it stopped, or a byte on when it could not begin.  The
            // room check may have moved the unread bytes to the front.
            data = queue.readPointer(available);
            records.clear();
            consumed = indexer->indexPacks(data, available, &records, true);
            if (!addKeyFrames(session, records, done)) {
                failed = true;
                break;
            }
            consumed = std::clamp(consumed, 1, available);
        }
        // At the end of the file, a packet the walk cannot step over must
        // not hide the packs behind it: the walk starts again a byte on.
        while (last && available - consumed > kPackWalkTail) {
            const int32_t from = consumed + 1;
            records.clear();
            const int32_t walked =
                indexer->indexPacks(data + from, available - from, &records, true);
            if (!addKeyFrames(session, records, done + static_cast<uint64_t>(from))) {
                failed = true;
                break;
            }
            consumed = from + std::clamp(walked, 0, available - from);
        }
        if (failed) {
            break;
        }
        if (consumed > 0) {
            queue.consume(consumed);
            done += static_cast<uint64_t>(consumed);
            job.bytesDone.store(done);
        }
        if (last) {
            break;
        }
    }
    if (failed) {
        // A partial index is never kept.
        session.removeAll();
        session.close();
        return kIndexWriteFailedOrCancelled;
    }
    job.bytesDone.store(job.fileSize);
    return session.close() ? kIndexDone : kIndexWriteFailedOrCancelled;
}

int32_t indexJobProgress(const IndexJob& job) {
    if (job.fileSize == 0) {
        return 0;
    }
    const uint64_t done = job.bytesDone.load();
    return static_cast<int32_t>(done * 100 / job.fileSize);
}

}  // namespace mediainspect
