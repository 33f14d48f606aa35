// The key-frame index job's walk over arbitrary bytes in a temporary file,
// on the calling thread, into an in-memory index store: with the container
// type detection gives the input, with a type taken from its last byte
// (every program-stream type, and types the job refuses), and once with the
// job cancelled before it starts.  The result code must be one of the
// job's, the progress within 0-100, every stored position inside the file,
// and every store opened also closed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "inspector/key_frame_index_export.h"
#include "mediainspect/container_type.h"
#include "source/container_detection.h"
#include "support/memory_index_store.h"
#include "support/memory_source.h"

using namespace mediainspect;

namespace {

void runJob(const fuzz::TempFile& file, size_t size, ContainerType type, bool cancelled) {
    test::MemoryIndexStore::Shared shared;
    IndexJob job;
    job.storeFactory = test::MemoryIndexStore::factory(shared);
    job.path = file.widePath();
    job.containerType = type;
    job.fileSize = size;
    job.cancel.store(cancelled);
    const int32_t result = runKeyFrameIndexExport(job);
    fuzz::require(result >= kIndexDone && result <= kIndexWriteFailedOrCancelled);
    const int32_t progress = indexJobProgress(job);
    fuzz::require(progress >= 0 && progress <= 100);
    fuzz::require(job.bytesDone.load() <= size);
    // Times are relative to the first video time stamp and may be negative
    // (a time stamp that wrapped before the clock reference did); every
    // position lies inside the file.
    for (const auto& entry : shared.committed) {
        fuzz::require(entry.second < size);
    }
    fuzz::require(shared.opens == shared.closes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::TempFile file;
    file.write(data, size);
    const std::vector<uint8_t> bytes(data, data + size);
    test::MemorySource source(bytes);
    const ContainerType detected = detectContainer(&source, 0);
    runJob(file, size, detected, false);
    const auto chosen = static_cast<ContainerType>(size == 0 ? 0 : data[size - 1] % 10);
    if (chosen != detected) {
        runJob(file, size, chosen, false);
    }
    if (size % 16 == 0) {
        runJob(file, size, kContainerMpeg2Ps, true);
    }
    return 0;
}
