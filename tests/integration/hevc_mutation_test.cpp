// Truncated and corrupted copies of every HEVC corpus file (bare streams,
// MP4 and QuickTime; the transport streams are in ts_mutation_test.cpp)
// opened with the extended detection through IMediaInspector: Open, the
// summaries, the configuration, the duration and the timing must answer
// within their ranges.  Under the sanitizer build a read past a buffer or an
// undefined operation is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mediainspect/container_type.h"
#include "mediainspect/media_inspector.h"
#include "platform/path_conversion.h"
#include "support/com_ref.h"
#include "support/corpus.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

constexpr int kCorruptionsPerFile = 24;

bool oneOf(HRESULT hr, std::initializer_list<HRESULT> allowed) {
    return std::find(allowed.begin(), allowed.end(), hr) != allowed.end();
}

// The HEVC corpus files other than transport streams.
std::vector<std::string> hevcCorpusFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(test::corpusDir(), ec)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        if (name.starts_with("hevc_") && (extension == ".hevc" || extension == ".h265" ||
                                          extension == ".mp4" || extension == ".mov")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Offsets of the NAL units behind 00 00 01 (Annex B) and of the "hvcC" box
// (MP4), where a cut or a corruption hits the readers.
std::vector<size_t> startCodes(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> found;
    for (size_t i = 0; i + 3 < bytes.size() && found.size() < 64; ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            found.push_back(i + 3);
        }
    }
    return found;
}

size_t hvcCOffset(const std::vector<uint8_t>& bytes) {
    static constexpr uint8_t kType[4] = {'h', 'v', 'c', 'C'};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(kType), std::end(kType));
    return at == bytes.end() ? 0 : static_cast<size_t>(at - bytes.begin()) + 4;
}

class HevcCorrupter {
public:
    explicit HevcCorrupter(uint32_t seed) : engine_(seed) {}

    size_t below(size_t bound) { return bound == 0 ? 0 : engine_() % bound; }

    void corrupt(std::vector<uint8_t>& bytes, int kind, const std::vector<size_t>& units,
                 size_t config) {
        if (bytes.empty()) {
            return;
        }
        switch (kind % 5) {
            case 0:  // bit flips in the first units (the parameter sets)
                for (size_t i = 0, n = 1 + below(64); i < n; ++i) {
                    const size_t limit = std::min<size_t>(bytes.size(), 4096);
                    bytes[below(limit)] ^= static_cast<uint8_t>(1U << below(8));
                }
                break;
            case 1:  // a NAL unit's header and first bytes replaced
                if (!units.empty()) {
                    const size_t at = units[below(units.size())];
                    for (size_t i = 0; i < 1 + below(12) && at + i < bytes.size(); ++i) {
                        bytes[at + i] = static_cast<uint8_t>(engine_());
                    }
                }
                break;
            case 2:  // the "hvcC" payload: counts, lengths and units at random
                if (config != 0) {
                    for (size_t i = 0, n = 1 + below(16); i < n; ++i) {
                        const size_t at = config + below(120);
                        if (at < bytes.size()) {
                            bytes[at] =
                                below(2) == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(engine_());
                        }
                    }
                    break;
                }
                [[fallthrough]];
            case 3:  // start codes of parameter-set and slice types inserted
                for (size_t i = 0, n = 1 + below(8); i < n; ++i) {
                    static constexpr uint8_t kTypes[] = {32, 33, 34, 39, 19, 1, 21, 63};
                    const uint8_t code[5] = {0, 0, 1, static_cast<uint8_t>(kTypes[below(8)] << 1),
                                             1};
                    const size_t at = below(std::min<size_t>(bytes.size(), 8192) + 1);
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), code, code + 5);
                }
                break;
            default:  // a run of 0x00 or 0xFF
            {
                const size_t at = below(bytes.size());
                const size_t end = std::min(bytes.size(), at + 1 + below(2048));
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

class HevcMutationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DllGetClassObject(CLSID_MediaInspector, IID_IClassFactory, factory_.put()), S_OK);
        ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IMediaInspector, inspector_.put()), S_OK);
        ASSERT_EQ(inspector_->QueryInterface(IID_IMediaProperties, properties_.put()), S_OK);
        const int32_t on = 1;
        ASSERT_EQ(properties_->SetProperty(kPropertyExtendedDetection, &on), S_OK);
        dir_ = fs::temp_directory_path() /
               ("mediainspect_hevc_mutation_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        properties_.reset();
        inspector_.reset();
        factory_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Writes the bytes under the original's extension and runs every
    // operation a host uses after Open.
    void run(const std::vector<uint8_t>& bytes, const std::string& name) {
        const std::string file = (dir_ / ("input" + fs::path(name).extension().string())).string();
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        PathString path;
        ASSERT_TRUE(narrowToPath(file, path));
        int32_t type = -1;
        ASSERT_EQ(inspector_->Open(path.c_str(), &type), S_OK);
        ASSERT_TRUE(type == 0 || type == static_cast<int32_t>(kContainerMp4) ||
                    type == static_cast<int32_t>(kContainerHevcVideo) ||
                    (type >= static_cast<int32_t>(kContainerMpeg1Ps) &&
                     type <= static_cast<int32_t>(kContainerEac3)))
            << type;
        VideoSummary video{};
        const HRESULT summary = inspector_->GetVideoSummary(&video);
        ASSERT_TRUE(oneOf(summary, {S_OK, E_FAIL, E_INVALIDARG, E_NOTIMPL})) << summary;
        if (summary == S_OK && video.videoFormat == kVideoFormatHevc) {
            ASSERT_GE(video.width, 0);
            ASSERT_GE(video.height, 0);
            ASSERT_GE(video.frameRate, 0.0);
            ASSERT_TRUE(video.fieldOrder >= 0 && video.fieldOrder <= 2);
            ++hevcSummaries_;
        }
        auto config = std::make_unique<CodecConfigRecord>();
        const HRESULT configResult = properties_->GetProperty(kPropertyCodecConfig, config.get());
        if (configResult == S_OK) {
            ASSERT_GE(config->sequenceConfigLength, 0);
            ASSERT_LE(static_cast<size_t>(config->sequenceConfigLength),
                      sizeof config->sequenceConfig);
            ASSERT_GE(config->pictureConfigLength, 0);
            ASSERT_LE(static_cast<size_t>(config->pictureConfigLength),
                      sizeof config->pictureConfig);
        }
        int64_t duration = -1;
        const HRESULT durationResult = inspector_->GetDuration(&duration);
        ASSERT_TRUE(oneOf(durationResult, {S_OK, E_INVALIDARG, E_FAIL, E_NOTIMPL}))
            << durationResult;
        if (durationResult == S_OK) {
            ASSERT_GE(duration, 0);
        }
        TimingSummary timing{};
        const HRESULT timingResult = inspector_->GetTimingSummary(&timing);
        ASSERT_TRUE(oneOf(timingResult, {S_OK, E_INVALIDARG, E_FAIL, E_NOTIMPL})) << timingResult;
        if (timingResult == S_OK) {
            for (const int64_t t : {timing.startTime, timing.firstVideoTime, timing.firstAudioTime,
                                    timing.videoEnd, timing.audioEnd}) {
                ASSERT_GE(t, -1);
            }
        }
    }

    Ref<IClassFactory> factory_;
    Ref<IMediaInspector> inspector_;
    Ref<IMediaProperties> properties_;
    fs::path dir_;
    int hevcSummaries_ = 0;
};

TEST_F(HevcMutationTest, TruncatedCopies) {
    const std::vector<std::string> names = hevcCorpusFiles();
    if (names.empty()) {
        GTEST_SKIP() << "no HEVC corpus files";
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> original = test::readFileBytes(test::corpusPath(name));
        ASSERT_FALSE(original.empty());
        std::vector<size_t> cuts = {0, 1, 2, 3, 4, 5, 8, 16, original.size() / 3,
                                    original.size() / 2, original.size() - 1,
                                    // Whole: the movie box of these MP4 files is at the end.
                                    original.size()};
        for (const size_t unit : startCodes(original)) {
            cuts.push_back(unit);
            cuts.push_back(unit + 1);
            cuts.push_back(unit + 4);
        }
        if (const size_t config = hvcCOffset(original); config != 0) {
            for (size_t delta = 0; delta < 120; delta += 3) {
                cuts.push_back(config + delta);
            }
        }
        const int before = hevcSummaries_;
        for (const size_t cut : cuts) {
            if (cut > original.size()) {
                continue;
            }
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const std::vector<uint8_t> bytes(original.begin(),
                                             original.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_NO_FATAL_FAILURE(run(bytes, name));
        }
        // The copies reach the HEVC readers.
        EXPECT_GT(hevcSummaries_, before) << "no copy of " << name << " was summarised";
    }
}

TEST_F(HevcMutationTest, CorruptedCopies) {
    const std::vector<std::string> names = hevcCorpusFiles();
    if (names.empty()) {
        GTEST_SKIP() << "no HEVC corpus files";
    }
    uint32_t fileIndex = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> original = test::readFileBytes(test::corpusPath(name));
        const std::vector<size_t> units = startCodes(original);
        const size_t config = hvcCOffset(original);
        for (int i = 0; i < kCorruptionsPerFile; ++i) {
            SCOPED_TRACE("corruption " + std::to_string(i));
            HevcCorrupter corrupter(0x68657600U + fileIndex * 100U + static_cast<uint32_t>(i));
            std::vector<uint8_t> bytes = original;
            corrupter.corrupt(bytes, i, units, config);
            ASSERT_NO_FATAL_FAILURE(run(bytes, name));
        }
        ++fileIndex;
    }
}

}  // namespace
}  // namespace mediainspect
