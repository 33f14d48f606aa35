// Container detection over arbitrary bytes with every detection hint from
// 0 to 21 and 0xFFFFFFFF, with the extended detection off and on: every
// answer within the container codes, the extended answer equal to the plain
// one wherever that is not 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mediainspect/container_type.h"
#include "source/container_detection.h"
#include "support/memory_source.h"

using namespace mediainspect;

namespace {

ContainerType detect(const std::vector<uint8_t>& bytes, uint32_t hint, bool extended) {
    test::MemorySource source(bytes);
    return detectContainer(&source, hint, extended);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<uint32_t> hints;
    for (uint32_t hint = 0; hint <= 21; ++hint) {
        hints.push_back(hint);
    }
    hints.push_back(0xFFFFFFFFU);
    for (const uint32_t hint : hints) {
        const ContainerType plain = detect(bytes, hint, false);
        fuzz::require(plain <= kContainerTransport130);
        const ContainerType extended = detect(bytes, hint, true);
        fuzz::require(extended <= kContainerEac3 && extended != 14);
        fuzz::require(extended == plain || plain == kContainerUnknown);
    }
    // A null source is no file.
    fuzz::require(detectContainer(nullptr, 0, true) == kContainerUnknown);
    return 0;
}
