// The crafted hostile files of the resource-bounds benchmark
// (support/hostile_inputs.h: millions of tiny boxes, endless padding and
// stuffing, thousands of streams, every length at its maximum, huge sample
// counts, a movie claiming 4 GiB), made at a small scale and opened through
// the MediaInspector with every call, extended detection off and on: every
// call answers one of its documented results within the watchdog's bound,
// the sanitizer build finds nothing, and the bytes read stay below the
// documented bound (README, "Resource bounds").
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "source/file_source.h"
#include "support/hostile_inputs.h"
#include "support/inspector_calls.h"
#include "support/temp_media_file.h"

namespace mediainspect {
namespace {

// Size of the endless inputs here: enough for every scan to give up on
// them, small enough for the sanitizer build.
constexpr uint64_t kScale = uint64_t{4} << 20;
// The documented bound of one Open, the timing calls and the transport
// operations; every call is made twice or more here, so the bound of the
// whole sequence is a multiple of it.
constexpr uint64_t kReadBound = uint64_t{128} << 20;

const std::vector<test::HostileInput>& inputs() {
    static const std::vector<test::HostileInput> all = test::hostileInputs();
    return all;
}

class HostileInputTest : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(calls_.create()); }
    void TearDown() override { calls_.release(); }

    test::InspectorCalls calls_;
    test::TempMediaFile file_{"hostile"};
};

TEST_P(HostileInputTest, EveryCallKeepsToItsResultsAndTheReadBound) {
    const test::HostileInput& input = inputs()[GetParam()];
    SCOPED_TRACE(input.what);
    {
        test::HostileWriter writer{std::filesystem::path(file_.narrowPath())};
        input.write(writer, kScale);
        ASSERT_TRUE(writer.finish());
    }
    for (const int32_t extended : {0, 1}) {
        SCOPED_TRACE("extended detection " + std::to_string(extended));
        const uint64_t before = fileSourceBytesRead();
        int32_t type = -1;
        ASSERT_NO_FATAL_FAILURE(
            calls_.openAndRunAll(file_.path().c_str(), extended, input.hint, 0, input.name, &type));
        EXPECT_LT(fileSourceBytesRead() - before, 3 * kReadBound);
    }
}

INSTANTIATE_TEST_SUITE_P(Crafted, HostileInputTest, ::testing::Range<size_t>(0, inputs().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(inputs()[info.param].name);
                         });

}  // namespace
}  // namespace mediainspect
