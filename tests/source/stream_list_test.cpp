#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "source/byte_source.h"
#include "source/stream_parser.h"

namespace mediainspect {
namespace {

StreamDescription* makeDescription(uint32_t kind, uint32_t streamId) {
    StreamDescription* description = StreamList::newDescription();
    if (description != nullptr) {
        description->kind = kind;
        description->streamId = streamId;
    }
    return description;
}

std::vector<uint32_t> idsInDiscoveryOrder(const StreamList& list) {
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < list.count(); ++i) {
        ids.push_back(list.at(i)->streamId);
    }
    return ids;
}

TEST(StreamListTest, EmptyListHoldsNothing) {
    StreamList list;
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.at(0), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

TEST(StreamListTest, NewDescriptionIsZeroFilled) {
    std::unique_ptr<StreamDescription> description(StreamList::newDescription());
    ASSERT_NE(description, nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(description.get());
    EXPECT_TRUE(
        std::all_of(bytes, bytes + sizeof(StreamDescription), [](uint8_t b) { return b == 0; }));
}

TEST(StreamListTest, VisitsRecordsInTheOrderTheyWereLinked) {
    StreamList list;
    ASSERT_TRUE(list.push(makeDescription(kStreamVideo, 0xE0)));
    ASSERT_TRUE(list.push(makeDescription(kStreamAudio, 0xC0)));
    ASSERT_TRUE(list.push(makeDescription(kStreamAudio, 0xBD)));
    ASSERT_EQ(list.count(), 3);

    EXPECT_EQ(idsInDiscoveryOrder(list), (std::vector<uint32_t>{0xE0, 0xC0, 0xBD}));
    EXPECT_EQ(list.at(0)->kind, kStreamVideo);
    EXPECT_EQ(list.at(3), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);

    // The head is the newest record.
    ASSERT_NE(list.head(), nullptr);
    EXPECT_EQ(list.head()->description->streamId, 0xBDU);
    ASSERT_NE(list.head()->next, nullptr);
    EXPECT_EQ(list.head()->next->description->streamId, 0xC0U);
}

TEST(StreamListTest, RefusesANullRecord) {
    StreamList list;
    EXPECT_FALSE(list.push(nullptr));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.head(), nullptr);
}

TEST(StreamListTest, ClearFreesEverythingAndTheListCanBeRefilled) {
    StreamList list;
    for (uint32_t id = 0; id < 5; ++id) {
        ASSERT_TRUE(list.push(makeDescription(kStreamAudio, id)));
    }
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.at(0), nullptr);

    ASSERT_TRUE(list.push(makeDescription(kStreamVideo, 7)));
    EXPECT_EQ(idsInDiscoveryOrder(list), (std::vector<uint32_t>{7}));
}

// A stand-in for a container reader: reports the given streams and, when
// told, a first video time; fails after linking when told to.
class FakeParser final : public StreamParser {
public:
    FakeParser(std::vector<uint32_t> streamIds, int64_t videoTime, bool fail)
        : streamIds_(std::move(streamIds)), videoTime_(videoTime), fail_(fail) {}

    int32_t enumerateStreams(ByteSource& /*source*/, StreamList* list,
                             int32_t /*reserved*/) override {
        for (const uint32_t id : streamIds_) {
            if (list != nullptr && !list->push(makeDescription(kStreamVideo, id))) {
                return 0;
            }
        }
        if (videoTime_ >= 0) {
            firstVideoTime_ = videoTime_;
        }
        return fail_ ? 0 : 1;
    }

private:
    std::vector<uint32_t> streamIds_;
    int64_t videoTime_;
    bool fail_;
};

// Answers like a source that holds no file.
class NoFileSource final : public ByteSource {
public:
    uint32_t read(void* /*buffer*/, uint32_t /*count*/) override { return 0; }
    uint32_t seek(uint32_t /*positionLow*/, uint32_t /*positionHigh*/) override { return 1; }
    uint64_t size() override { return 0; }
    uint64_t tell() override { return 0; }
};

TEST(StreamParserTest, ParserThatNeverLearnsAVideoTimeAnswersMinusOne) {
    std::unique_ptr<StreamParser> parser =
        std::make_unique<FakeParser>(std::vector<uint32_t>{1, 2}, -1, false);
    EXPECT_EQ(parser->firstVideoTime(), -1);
    NoFileSource source;
    StreamList list;
    EXPECT_EQ(parser->enumerateStreams(source, &list, 0), 1);
    EXPECT_EQ(parser->firstVideoTime(), -1);
    EXPECT_EQ(idsInDiscoveryOrder(list), (std::vector<uint32_t>{1, 2}));
}

TEST(StreamParserTest, ParserThatLearnsAVideoTimeReportsIt) {
    FakeParser parser({1}, 90000, false);
    NoFileSource source;
    StreamList list;
    EXPECT_EQ(parser.enumerateStreams(source, &list, 0), 1);
    EXPECT_EQ(parser.firstVideoTime(), 90000);
}

TEST(StreamParserTest, RecordsLinkedBeforeAFailureBelongToTheList) {
    auto parser = std::make_unique<FakeParser>(std::vector<uint32_t>{4, 5}, -1, true);
    NoFileSource source;
    StreamList list;
    EXPECT_EQ(parser->enumerateStreams(source, &list, 0), 0);
    parser.reset();  // the records stay valid: they are the list's
    EXPECT_EQ(idsInDiscoveryOrder(list), (std::vector<uint32_t>{4, 5}));
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

TEST(StreamParserTest, ParserWithoutStreamsLeavesTheListEmpty) {
    FakeParser parser({}, -1, false);
    NoFileSource source;
    StreamList list;
    EXPECT_EQ(parser.enumerateStreams(source, &list, 0), 1);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.head(), nullptr);
}

}  // namespace
}  // namespace mediainspect
