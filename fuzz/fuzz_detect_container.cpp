// Container detection over arbitrary bytes, with every detection hint the
// host can set, and the CD-XA data offset probe.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mediainspect/container_type.h"
#include "source/container_detection.h"
#include "support/memory_source.h"

using namespace mediainspect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    // 0 (none), 13 (enables the 130-byte transport test) and a few values
    // that must behave like no hint.
    for (const uint32_t hint : {0U, 1U, 8U, 12U, 13U, 14U, 0xFFFFFFFFU}) {
        test::MemorySource source(bytes);
        const ContainerType type = detectContainer(&source, hint);
        fuzz::require(type <= kContainerTransport130);
    }
    test::MemorySource source(bytes);
    const CdxaOffset cdxa = cdxaDataOffset(source);
    // The first sector follows the 44-byte RIFF header, whether or not the
    // file is that long.
    fuzz::require(cdxa.found ? cdxa.offset == 44 : cdxa.offset == 0);
    return 0;
}
