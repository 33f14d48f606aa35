// Both program-stream parsers over arbitrary bytes: stream enumeration
// through a byte source, and the buffer operations (packet listing, buffer
// enumeration) over an exact-size copy, whole and split in two pieces the
// way a caller feeds a file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mpeg/mpeg1_ps_parser.h"
#include "mpeg/mpeg2_ps_parser.h"
#include "source/stream_parser.h"
#include "support/memory_source.h"

using namespace mediainspect;

namespace {

// Parsers describe at most one stream per stream id they meet.
constexpr int32_t kMaxStreams = 256;

void checkPackets(const PesPacketList& packets, const uint8_t* buffer, uint32_t length) {
    for (const PesPacketRecord& record : packets) {
        fuzz::require(record.data >= buffer && record.data < buffer + length);
        fuzz::require(record.payloadOffset <= record.packetLength);
    }
}

// Feeds the buffer in two pieces, keeping the unconsumed rest in front of
// the second piece, as a file reader does.
template <typename Lister>
void listInTwoPieces(const uint8_t* data, uint32_t size, uint32_t split, Lister list) {
    fuzz::ExactCopy first(data, split);
    const uint32_t used = list(first.data(), first.size());
    fuzz::require(used <= first.size());
    std::vector<uint8_t> rest(data + used, data + size);
    fuzz::ExactCopy second(rest.data(), rest.size());
    fuzz::require(list(second.data(), second.size()) <= second.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    {
        test::MemorySource source(bytes);
        StreamList list;
        Mpeg1PsParser parser;
        const int32_t result = parser.enumerateStreams(source, &list, 0);
        fuzz::require(result == 0 || result == 1);
        fuzz::require(list.count() >= 0 && list.count() <= 2);
    }
    {
        test::MemorySource source(bytes);
        StreamList list;
        Mpeg2PsParser parser;
        const int32_t result = parser.enumerateStreams(source, &list, 0);
        fuzz::require(result == 0 || result == 1);
        fuzz::require(list.count() >= 0 && list.count() <= kMaxStreams);
        fuzz::require(parser.partialHeaderLength() >= 0 &&
                      parser.partialHeaderLength() <=
                          static_cast<int32_t>(Mpeg2PsParser::kPartialHeaderBytes));
    }

    const fuzz::ExactCopy copy(data, size);
    {
        Mpeg1PsParser parser;
        PesPacketList packets;
        fuzz::require(parser.listPackets(copy.data(), copy.size(), &packets) <= copy.size());
        checkPackets(packets, copy.data(), copy.size());
        fuzz::require(parser.listPackets(copy.data(), copy.size(), nullptr) <= copy.size());
    }
    {
        Mpeg2PsParser parser;
        StreamList list;
        const int32_t result = parser.enumerateBuffer(copy.data(), copy.size(), &list);
        fuzz::require(result == 0 || result == 1);
        fuzz::require(list.count() <= kMaxStreams);
        // The lister runs only once enumeration has cleared `stopped`.
        PesPacketList packets;
        bool stopped = false;
        fuzz::require(parser.listPackets(copy.data(), copy.size(), &packets, &stopped) <=
                      copy.size());
        checkPackets(packets, copy.data(), copy.size());
        parser.setTimelineStart(0);
    }

    const auto split = static_cast<uint32_t>(size / 2 + (size > 0 ? data[0] % 64 : 0));
    if (split <= size) {
        Mpeg1PsParser parser1;
        listInTwoPieces(data, static_cast<uint32_t>(size), split,
                        [&](const uint8_t* buffer, uint32_t length) {
                            return parser1.listPackets(buffer, length, nullptr);
                        });
        Mpeg2PsParser parser2;
        StreamList list;
        parser2.enumerateBuffer(copy.data(), copy.size(), &list);
        listInTwoPieces(data, static_cast<uint32_t>(size), split,
                        [&](const uint8_t* buffer, uint32_t length) {
                            return parser2.listPackets(buffer, length, nullptr, nullptr);
                        });
    }
    return 0;
}
