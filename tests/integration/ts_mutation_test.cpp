// Hostile-input test of the transport-stream operations: truncated and
// corrupted copies of every transport-stream file of the corpus go through
// Open, GetTsPrograms, GetProgramStreams, OpenTransportSelection,
// OpenProgramStreamAt, GetDuration and GetTimingSummary.  Every call must
// answer one of its documented HRESULTs with results in range; under the
// sanitizer build a read or write out of bounds is reported.  The arrays
// handed to the component have exactly the room it may fill (32 programs,
// 16 streams, 128 channels), so a write past them is seen too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "mediainspect/container_type.h"
#include "mediainspect/media_inspector.h"
#include "support/com_ref.h"
#include "support/corpus.h"
#include "support/temp_media_file.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

constexpr int kCorruptionsPerFile = 12;
constexpr size_t kMaxPrograms = 32;
constexpr size_t kMaxProgramStreams = 16;
constexpr size_t kMaxChannels = 128;

bool oneOf(HRESULT hr, std::initializer_list<HRESULT> allowed) {
    return std::find(allowed.begin(), allowed.end(), hr) != allowed.end();
}

// Corruptions that matter to a transport-stream reader; every choice comes
// from std::mt19937, whose sequence the standard fixes.
class TsCorrupter {
public:
    explicit TsCorrupter(uint32_t seed) : engine_(seed) {}

    size_t below(size_t bound) { return bound == 0 ? 0 : engine_() % bound; }

    void corrupt(std::vector<uint8_t>& bytes, int kind) {
        if (bytes.empty()) {
            return;
        }
        switch (kind % 6) {
            case 0:  // bit flips anywhere
                for (size_t i = 0, n = 1 + below(200); i < n; ++i) {
                    bytes[below(bytes.size())] ^= static_cast<uint8_t>(1U << below(8));
                }
                break;
            case 1:  // packet headers: PIDs, flags, adaptation field lengths
                for (size_t i = 0, n = 1 + below(300); i < n; ++i) {
                    const size_t at = below(bytes.size() / 188) * 188 + 1 + below(4);
                    if (at < bytes.size()) {
                        bytes[at] = static_cast<uint8_t>(engine_());
                    }
                }
                break;
            case 2:  // section and PES lengths: 0xFF runs after start codes and pointers
                for (size_t i = 0, n = 1 + below(100); i < n; ++i) {
                    const size_t at = below(bytes.size());
                    const size_t end = std::min(bytes.size(), at + 1 + below(8));
                    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(end), uint8_t{0xFF});
                }
                break;
            case 3:  // bytes inserted or removed: the packet grid shifts
            {
                const size_t at = below(bytes.size());
                const size_t length = 1 + below(400);
                if (below(2) == 0) {
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), length,
                                 static_cast<uint8_t>(engine_()));
                } else {
                    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(bytes.size(), at + length)));
                }
                break;
            }
            case 4:  // sync bytes lost
                for (size_t i = 0, n = 1 + below(400); i < n; ++i) {
                    const size_t at = below(bytes.size() / 188) * 188;
                    if (at < bytes.size()) {
                        bytes[at] = static_cast<uint8_t>(engine_());
                    }
                }
                break;
            default:  // a run of zeros or 0xFF over a whole region
            {
                const size_t at = below(bytes.size());
                const size_t end = std::min(bytes.size(), at + 1 + below(64 * 1024));
                std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(end),
                          below(2) == 0 ? uint8_t{0x00} : uint8_t{0xFF});
                break;
            }
        }
    }

private:
    std::mt19937 engine_;
};

using test::Ref;

class TsMutationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DllGetClassObject(CLSID_MediaInspector, IID_IClassFactory, factory_.put()), S_OK);
        ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IMediaInspector, inspector_.put()), S_OK);
        ASSERT_EQ(inspector_->QueryInterface(IID_IMediaProperties, properties_.put()), S_OK);
    }
    void TearDown() override {
        properties_.reset();
        inspector_.reset();
        factory_.reset();
    }

    // Open and every transport and timing operation on the bytes.
    // The HEVC files (stream type 0x24) are read with the extended
    // detection, which their video needs; every other file without it.
    void setExtendedFor(const std::string& name) {
        const int32_t on = name.starts_with("hevc_") ? 1 : 0;
        ASSERT_EQ(properties_->SetProperty(kPropertyExtendedDetection, &on), S_OK);
    }

    void runOperations(const std::vector<uint8_t>& bytes, uint64_t otherOffset) {
        ASSERT_TRUE(file_.write(bytes));
        for (const int32_t hint : {0, 13}) {
            ASSERT_EQ(properties_->SetProperty(kPropertyDetectionHint, &hint), S_OK);
            int32_t type = -1;
            ASSERT_EQ(inspector_->Open(file_.path().c_str(), &type), S_OK);
            ASSERT_GE(type, 0);
            ASSERT_LE(type, static_cast<int32_t>(kContainerTransport130));
            ASSERT_NO_FATAL_FAILURE(runOnOpenFile(type, 0));
            ASSERT_NO_FATAL_FAILURE(runOnOpenFile(type, otherOffset));
        }
    }

    void runOnOpenFile(int32_t type, uint64_t offset) {
        const auto low = static_cast<uint32_t>(offset);
        const auto high = static_cast<uint32_t>(offset >> 32);

        int32_t count = -1;
        std::array<int32_t, kMaxPrograms> pmtPids{};
        const HRESULT programs = inspector_->GetTsPrograms(&count, pmtPids.data(), low, high);
        ASSERT_TRUE(oneOf(programs, {S_OK, E_INVALIDARG, E_OUTOFMEMORY, E_FAIL})) << programs;
        if (programs == S_OK) {
            ASSERT_GE(count, 0);
            ASSERT_LE(count, static_cast<int32_t>(kMaxPrograms));
        }
        const int32_t program = programs == S_OK && count > 0 ? pmtPids[0] : 0;

        // Room for a program's streams, or for the channels of type 13.
        const size_t room = type == static_cast<int32_t>(kContainerTransport130)
                                ? kMaxChannels
                                : kMaxProgramStreams;
        std::vector<int32_t> videoIds(room);
        std::vector<int32_t> audioIds(room);
        int32_t videoCount = 0;
        int32_t audioCount = 0;
        HRESULT streams = inspector_->GetProgramStreams(program, &videoCount, nullptr, &audioCount,
                                                        nullptr, low, high);
        ASSERT_TRUE(oneOf(streams, {S_OK, E_POINTER, E_INVALIDARG, E_OUTOFMEMORY, E_FAIL}))
            << streams;
        if (streams == S_OK) {
            ASSERT_GE(videoCount, 0);
            ASSERT_LE(static_cast<size_t>(videoCount), room);
            ASSERT_GE(audioCount, 0);
            ASSERT_LE(static_cast<size_t>(audioCount), room);
            streams = inspector_->GetProgramStreams(program, &videoCount, videoIds.data(),
                                                    &audioCount, audioIds.data(), low, high);
            ASSERT_EQ(streams, S_OK);
        }
        const int32_t videoId = streams == S_OK && videoCount > 0 ? videoIds[0] : 0;
        const int32_t audioId = streams == S_OK && audioCount > 0 ? audioIds[0] : 0;

        VideoSummary video{};
        AudioSummaryEx audio{};
        const HRESULT selection =
            inspector_->OpenTransportSelection(videoId, 0, audioId, 0, low, high, &video, &audio);
        ASSERT_TRUE(oneOf(selection, {S_OK, E_INVALIDARG, E_OUTOFMEMORY, E_FAIL})) << selection;
        if (selection == S_OK && video.width > 0) {
            ++videosSummarised_;
        }

        int64_t duration = -1;
        const HRESULT durationResult = inspector_->GetDuration(&duration);
        ASSERT_TRUE(oneOf(durationResult, {S_OK, E_INVALIDARG, E_FAIL})) << durationResult;
        if (durationResult == S_OK) {
            ASSERT_GE(duration, 0);
        }
        TimingSummary timing{};
        const HRESULT timingResult = inspector_->GetTimingSummary(&timing);
        ASSERT_TRUE(oneOf(timingResult, {S_OK, E_INVALIDARG, E_FAIL})) << timingResult;
        if (timingResult == S_OK) {
            for (const int64_t t : {timing.startTime, timing.firstVideoTime, timing.firstAudioTime,
                                    timing.videoEnd, timing.audioEnd}) {
                ASSERT_GE(t, -1);
            }
        }

        const HRESULT reopen = inspector_->OpenProgramStreamAt(low, high, &video, &audio);
        ASSERT_TRUE(oneOf(reopen, {S_OK, E_INVALIDARG, E_OUTOFMEMORY})) << reopen;
        const HRESULT afterReopen = inspector_->GetDuration(&duration);
        ASSERT_TRUE(oneOf(afterReopen, {S_OK, E_INVALIDARG, E_FAIL})) << afterReopen;
    }

    // Re-opens that summarised a video stream: shows that the copies reach
    // the readers.
    int videosSummarised_ = 0;
    Ref<IClassFactory> factory_;
    Ref<IMediaInspector> inspector_;
    Ref<IMediaProperties> properties_;
    test::TempMediaFile file_{"ts_mutation"};
};

// The transport-stream files of the corpus: every *.ts and *.m2ts file, and
// the 130-byte transports (*.dss).
std::vector<std::string> transportCorpusFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(test::corpusDir(), ec)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        if ((extension == ".ts" || extension == ".m2ts" || extension == ".dss") &&
            name.rfind(".tmp.", 0) != 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(TsMutationTest, TruncatedCopies) {
    const std::vector<std::string> names = transportCorpusFiles();
    if (names.empty()) {
        GTEST_SKIP() << "no transport-stream corpus files";
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(setExtendedFor(name));
        const std::vector<uint8_t> original = test::readFileBytes(test::corpusPath(name));
        ASSERT_FALSE(original.empty());
        const size_t size = original.size();
        const int before = videosSummarised_;
        // Inside the first packets, at and beside packet ends, inside the
        // tables, half-way through a packet, and one byte short.
        for (const size_t length :
             {size_t{0}, size_t{1}, size_t{187}, size_t{188}, size_t{189}, size_t{204},
              size_t{1000}, size_t{1130}, size / 3, size / 2 + 61, size - 1}) {
            if (length > size) {
                continue;
            }
            SCOPED_TRACE("length " + std::to_string(length));
            const std::vector<uint8_t> cut(original.begin(),
                                           original.begin() + static_cast<std::ptrdiff_t>(length));
            ASSERT_NO_FATAL_FAILURE(runOperations(cut, length / 2));
        }
        EXPECT_GT(videosSummarised_, before) << "no copy of " << name << " was summarised";
    }
}

TEST_F(TsMutationTest, CorruptedCopies) {
    const std::vector<std::string> names = transportCorpusFiles();
    if (names.empty()) {
        GTEST_SKIP() << "no transport-stream corpus files";
    }
    uint32_t fileIndex = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(setExtendedFor(name));
        const std::vector<uint8_t> original = test::readFileBytes(test::corpusPath(name));
        for (int i = 0; i < kCorruptionsPerFile; ++i) {
            SCOPED_TRACE("corruption " + std::to_string(i));
            TsCorrupter corrupter(0x74730000U + fileIndex * 100U + static_cast<uint32_t>(i));
            std::vector<uint8_t> bytes = original;
            corrupter.corrupt(bytes, i);
            ASSERT_NO_FATAL_FAILURE(runOperations(bytes, corrupter.below(bytes.size() + 1)));
        }
        ++fileIndex;
    }
}

}  // namespace
}  // namespace mediainspect
