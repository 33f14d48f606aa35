// Hostile-input test of every reader that sees file bytes: representative
// corpus files are cut to their first 256 KiB and mutated in seeded,
// repeatable ways (bit flips, runs of 00/FF, inserted start codes,
// truncation, swapped blocks); detection, both program-stream parsers, their
// packet listers, both pack indexers and IMediaInspector::Open must survive
// each mutation with results in range.  Under the sanitizer build every
// buffer is an exact-size heap copy, so a read past the input is reported.
// Minimised crash inputs of the fuzz targets in fuzz/ are added to
// CutHeaders below, as regressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "mediainspect/container_type.h"
#include "mediainspect/media_inspector.h"
#include "mp4/box.h"
#include "mpeg/mpeg1_pack_indexer.h"
#include "mpeg/mpeg1_ps_parser.h"
#include "mpeg/mpeg2_pack_indexer.h"
#include "mpeg/mpeg2_ps_parser.h"
#include "source/container_detection.h"
#include "source/stream_parser.h"
#include "support/com_ref.h"
#include "support/corpus.h"
#include "support/memory_source.h"
#include "support/mp4_box_walk.h"
#include "support/temp_media_file.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

constexpr size_t kPrefixBytes = 256 * 1024;
constexpr int kMutationsPerFile = 40;
// The MPEG-1 parser describes one video and one audio stream at most; the
// MPEG-2 parser one stream per stream id.
constexpr int32_t kMpeg1MaxStreams = 2;
constexpr int32_t kMpeg2MaxStreams = 256;

// ---------------------------------------------------------------------------
// Mutations.  std::mt19937's output sequence is fixed by the standard; the
// helpers below derive every choice from it with plain arithmetic so that
// the inputs are the same with every standard library.

class Mutator {
public:
    explicit Mutator(uint32_t seed) : engine_(seed) {}

    // A value in [0, bound); 0 for bound 0.
    size_t below(size_t bound) { return bound == 0 ? 0 : engine_() % bound; }

    void flipBits(std::vector<uint8_t>& bytes) {
        const size_t flips = 1 + below(64);
        for (size_t i = 0; i < flips && !bytes.empty(); ++i) {
            bytes[below(bytes.size())] ^= static_cast<uint8_t>(1U << below(8));
        }
    }
    void insertRun(std::vector<uint8_t>& bytes) {
        const uint8_t value = below(2) == 0 ? 0x00 : 0xFF;
        const size_t length = 1 + below(4096);
        const size_t at = below(bytes.size() + 1);
        if (below(2) == 0) {
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), length, value);
        } else {
            const size_t end = std::min(bytes.size(), at + length);
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(end), value);
        }
    }
    // 00 00 01 and a pack, system header, video, private stream 1, sequence
    // header, audio, extension or GOP code, inserted or written over bytes.
    void insertStartCodes(std::vector<uint8_t>& bytes) {
        static constexpr uint8_t kCodes[] = {0xBA, 0xBB, 0xE0, 0xBD, 0xB3, 0xC0, 0xB5, 0xB8, 0xB9};
        const size_t count = 1 + below(16);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t code[4] = {0x00, 0x00, 0x01, kCodes[below(std::size(kCodes))]};
            const size_t at = below(bytes.size() + 1);
            if (below(2) == 0 || at + 4 > bytes.size()) {
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), code, code + 4);
            } else {
                std::memcpy(bytes.data() + at, code, 4);
            }
        }
    }
    void truncate(std::vector<uint8_t>& bytes) { bytes.resize(below(bytes.size() + 1)); }
    void swapBlocks(std::vector<uint8_t>& bytes) {
        const size_t length = 1 + below(16384);
        if (bytes.size() < 2 * length) {
            return;
        }
        const size_t first = below(bytes.size() - 2 * length + 1);
        const size_t second = first + length + below(bytes.size() - first - 2 * length + 1);
        std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                         bytes.begin() + static_cast<std::ptrdiff_t>(first + length),
                         bytes.begin() + static_cast<std::ptrdiff_t>(second));
    }
    void mutate(std::vector<uint8_t>& bytes, int index) {
        // Each kind in turn, then mixtures of two or three.
        const int kind = index % 6;
        switch (kind) {
            case 0:
                flipBits(bytes);
                break;
            case 1:
                insertRun(bytes);
                break;
            case 2:
                insertStartCodes(bytes);
                break;
            case 3:
                truncate(bytes);
                break;
            case 4:
                swapBlocks(bytes);
                break;
            default: {
                const size_t steps = 2 + below(2);
                for (size_t i = 0; i < steps; ++i) {
                    mutate(bytes, static_cast<int>(below(5)));
                }
                break;
            }
        }
    }

private:
    std::mt19937 engine_;
};

// ---------------------------------------------------------------------------
// The readers.

// An exact-size heap copy: AddressSanitizer reports a read one byte past it.
class ExactCopy {
public:
    explicit ExactCopy(const std::vector<uint8_t>& bytes)
        : data_(std::make_unique<uint8_t[]>(std::max<size_t>(bytes.size(), 1))),
          size_(static_cast<uint32_t>(bytes.size())) {
        if (!bytes.empty()) {
            std::memcpy(data_.get(), bytes.data(), bytes.size());
        }
    }
    [[nodiscard]] const uint8_t* data() const { return data_.get(); }
    [[nodiscard]] uint32_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    uint32_t size_;
};

using test::Ref;

void checkPackets(const PesPacketList& packets, const ExactCopy& copy) {
    for (const PesPacketRecord& record : packets) {
        ASSERT_GE(record.data, copy.data());
        ASSERT_LT(record.data, copy.data() + copy.size());
        ASSERT_LE(record.payloadOffset, record.packetLength);
    }
}

void checkPacks(const PackRecordList& packs, const ExactCopy& copy) {
    for (const PackRecord& record : packs) {
        ASSERT_EQ(record.packStart, copy.data() + record.packOffset);
        ASSERT_LE(uint64_t{record.packOffset} + record.packLength, copy.size());
    }
}

void runSourceReaders(const std::vector<uint8_t>& bytes) {
    for (const uint32_t hint : {0U, uint32_t{kContainerTransport130}}) {
        test::MemorySource source(bytes);
        const ContainerType type = detectContainer(&source, hint);
        ASSERT_LE(type, kContainerTransport130);
    }
    {
        test::MemorySource source(bytes);
        StreamList list;
        Mpeg1PsParser parser;
        const int32_t result = parser.enumerateStreams(source, &list, 0);
        ASSERT_TRUE(result == 0 || result == 1);
        ASSERT_GE(list.count(), 0);
        ASSERT_LE(list.count(), kMpeg1MaxStreams);
    }
    {
        test::MemorySource source(bytes);
        StreamList list;
        Mpeg2PsParser parser;
        const int32_t result = parser.enumerateStreams(source, &list, 0);
        ASSERT_TRUE(result == 0 || result == 1);
        ASSERT_GE(list.count(), 0);
        ASSERT_LE(list.count(), kMpeg2MaxStreams);
    }
}

void runBufferReaders(const std::vector<uint8_t>& bytes) {
    const ExactCopy copy(bytes);
    {
        Mpeg1PsParser parser;
        PesPacketList packets;
        ASSERT_LE(parser.listPackets(copy.data(), copy.size(), &packets), copy.size());
        checkPackets(packets, copy);
    }
    {
        Mpeg2PsParser parser;
        StreamList list;
        const int32_t result = parser.enumerateBuffer(copy.data(), copy.size(), &list);
        ASSERT_TRUE(result == 0 || result == 1);
        ASSERT_LE(list.count(), kMpeg2MaxStreams);
        PesPacketList packets;
        bool stopped = false;
        ASSERT_LE(parser.listPackets(copy.data(), copy.size(), &packets, &stopped), copy.size());
        checkPackets(packets, copy);
    }
    for (const bool final : {false, true}) {
        Mpeg1PackIndexer mpeg1;
        mpeg1.setWantVideoInfo(true);
        PackRecordList packs;
        const int32_t used1 =
            mpeg1.indexPacks(copy.data(), static_cast<int32_t>(copy.size()), &packs, final);
        ASSERT_GE(used1, 0);
        ASSERT_LE(static_cast<uint32_t>(used1), copy.size());
        checkPacks(packs, copy);

        Mpeg2PackIndexer mpeg2;
        mpeg2.setWantVideoInfo(true);
        packs.clear();
        const int32_t used2 =
            mpeg2.indexPacks(copy.data(), static_cast<int32_t>(copy.size()), &packs, final);
        ASSERT_GE(used2, 0);
        ASSERT_LE(static_cast<uint32_t>(used2), copy.size());
        checkPacks(packs, copy);
    }
}

class MutationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DllGetClassObject(CLSID_MediaInspector, IID_IClassFactory, factory_.put()), S_OK);
        ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IMediaInspector, inspector_.put()), S_OK);
    }
    void TearDown() override {
        inspector_.reset();
        factory_.reset();
    }

    void openAsFile(const std::vector<uint8_t>& bytes, int32_t* typeOut = nullptr) {
        ASSERT_TRUE(file_.write(bytes));
        int32_t type = -1;
        ASSERT_EQ(inspector_->Open(file_.path().c_str(), &type), S_OK);
        ASSERT_GE(type, 0);
        ASSERT_LE(type, static_cast<int32_t>(kContainerTransport130));
        if (typeOut != nullptr) {
            *typeOut = type;
        }
        VideoSummary video{};
        const HRESULT videoResult = inspector_->GetVideoSummary(&video);
        ASSERT_TRUE(videoResult == S_OK || videoResult == E_NOTIMPL || videoResult == E_INVALIDARG);
        AudioSummary audio{};
        const HRESULT audioResult = inspector_->GetAudioInfo(&audio);
        ASSERT_TRUE(audioResult == S_OK || audioResult == E_NOTIMPL || audioResult == E_INVALIDARG);
        int64_t duration = -1;
        const HRESULT durationResult = inspector_->GetDuration(&duration);
        ASSERT_TRUE(durationResult == S_OK || durationResult == E_FAIL ||
                    durationResult == E_INVALIDARG);
        if (durationResult == S_OK) {
            ASSERT_GE(duration, 0);
        }
        TimingSummary timing{};
        const HRESULT timingResult = inspector_->GetTimingSummary(&timing);
        ASSERT_TRUE(timingResult == S_OK || timingResult == E_FAIL || timingResult == E_INVALIDARG);
    }

    void runEverything(const std::vector<uint8_t>& bytes) {
        ASSERT_NO_FATAL_FAILURE(runSourceReaders(bytes));
        ASSERT_NO_FATAL_FAILURE(runBufferReaders(bytes));
        ASSERT_NO_FATAL_FAILURE(openAsFile(bytes));
    }

    Ref<IClassFactory> factory_;
    Ref<IMediaInspector> inspector_;
    test::TempMediaFile file_{"mutation"};
};

struct CorpusCase {
    const char* name;
    const char* file;
    bool container;  // Open finds a container in the unmutated prefix
};

// One file of each kind the readers meet.
const CorpusCase kCorpusCases[] = {
    {"Mpeg1ProgramStream", "mpeg1_ps_cif_mp2.mpg", true},
    {"VideoCdCdxa", "vcd_pal_cdxa.dat", true},
    {"DvdVob", "dvd_pal_ac3.vob", true},
    {"Mpeg2Elementary", "mpeg2_sd_25_tff.m2v", true},
    {"H264Elementary", "h264_cif_high.h264", false},
    {"Ac3", "ac3_48k_51.ac3", false},
    {"TransportStream", "mpeg2_cif.ts", true},
    {"Mp4", "h264_cif.mp4", true},
    {"Mp4Fragmented", "mp4_frag_dbm_h264_mp3_mono.mp4", true},
    {"QuickTimePcm", "mov_cinepak_twos.mov", true},
    {"QuickTimeMp3", "mov_h264_mp3_mono.mov", true},
    {"ThreeGppAmr", "3gp_h263_amr_nb.3gp", true},
    {"Mp4Camera", "camera_inf_tags.mp4", true},
    {"Mp4LargeSizes", "mp4_large_sizes.mp4", true},
};

TEST_F(MutationTest, SeededMutationsOfCorpusFiles) {
    uint32_t fileIndex = 0;
    for (const CorpusCase& c : kCorpusCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> original = test::readFileBytes(test::corpusPath(c.file));
        if (original.empty()) {
            GTEST_SKIP() << "corpus file missing: " << c.file;
        }
        if (original.size() > kPrefixBytes) {
            original.resize(kPrefixBytes);
        }
        // The unmutated prefix first; that it is recognised shows the
        // temporary file really reaches the readers.
        ASSERT_NO_FATAL_FAILURE(runSourceReaders(original));
        ASSERT_NO_FATAL_FAILURE(runBufferReaders(original));
        int32_t type = 0;
        ASSERT_NO_FATAL_FAILURE(openAsFile(original, &type));
        EXPECT_EQ(type != 0, c.container) << "container type " << type;
        for (int i = 0; i < kMutationsPerFile; ++i) {
            SCOPED_TRACE("mutation " + std::to_string(i));
            Mutator mutator(0x6D757461U + fileIndex * 1000U + static_cast<uint32_t>(i));
            std::vector<uint8_t> bytes = original;
            mutator.mutate(bytes, i);
            ASSERT_NO_FATAL_FAILURE(runEverything(bytes));
        }
        ++fileIndex;
    }
}

// ---------------------------------------------------------------------------
// MP4 and QuickTime files: every one of the corpus, cut at and around its box
// boundaries and at evenly spaced points, and with box sizes and entry counts
// overwritten by hostile values.  Open must answer S_OK for each copy; the
// results are read as a host reads them, with both camera identification
// texts set so that the user-data paths run too.

using test::fourCcOf;
using test::loadBe32;
using test::Mp4BoxAt;
using test::storeBe32;
using test::walkMp4Boxes;

// Up to `limit` of `values`, evenly spread, in order.
std::vector<size_t> spread(std::vector<size_t> values, size_t limit) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    if (values.size() <= limit) {
        return values;
    }
    std::vector<size_t> picked;
    for (size_t i = 0; i < limit; ++i) {
        picked.push_back(values[i * values.size() / limit]);
    }
    return picked;
}

bool isMp4CorpusFile(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::string extension = path.extension().string();
    return !name.empty() && name[0] != '.' &&
           (extension == ".mp4" || extension == ".mov" || extension == ".3gp" ||
            extension == ".m4a");
}

class Mp4MutationTest : public MutationTest {
protected:
    void SetUp() override {
        MutationTest::SetUp();
        ASSERT_EQ(inspector_->QueryInterface(IID_IMediaProperties, properties_.put()), S_OK);
        // The settings are process-wide: set for this test, emptied after it.
        properties_->SetProperty(kPropertyCameraIdentification, "MediaInspectTestCam-01");
        properties_->SetProperty(kPropertyTagsIdentification, "MediaInspectTestTags-01");
    }
    void TearDown() override {
        properties_->SetProperty(kPropertyCameraIdentification, "");
        properties_->SetProperty(kPropertyTagsIdentification, "");
        properties_.reset();
        MutationTest::TearDown();
    }

    void openMp4(const std::vector<uint8_t>& bytes) {
        {
            // The box readers over an exact-size copy of the whole file:
            // a reader that looks past its box (and past the end) is
            // reported by AddressSanitizer.
            const ExactCopy copy(bytes);
            Box* first = nullptr;
            parseBoxList(std::span<const uint8_t>(copy.data(), copy.size()), &first);
            freeBoxTree(first);
        }
        int32_t type = -1;
        ASSERT_NO_FATAL_FAILURE(openAsFile(bytes, &type));
        // What a host reads after opening a camera MP4 file.
        for (int32_t id = 4; id <= 17; ++id) {
            if (id == kPropertyThumbnail) {
                continue;
            }
            std::vector<uint8_t> out(sizeof(CodecConfigRecord) + 16);
            properties_->GetProperty(id, out.data());
        }
        int32_t length = 0;
        ASSERT_EQ(properties_->GetProperty(kPropertyThumbnailLength, &length), S_OK);
        // The thumbnail may be an earlier copy's: the open keeps it until
        // another identified file brings one.
        ASSERT_GE(length, 0);
        ASSERT_LE(length, 64 * 1024 * 1024);
        std::vector<uint8_t> thumbnail(static_cast<size_t>(length) + 1);
        ASSERT_EQ(properties_->GetProperty(kPropertyThumbnail, thumbnail.data()), S_OK);
        int64_t duration = 0;
        const HRESULT durationResult = inspector_->GetDuration(&duration);
        ASSERT_TRUE(durationResult == S_OK || durationResult == E_FAIL ||
                    durationResult == E_INVALIDARG || durationResult == E_NOTIMPL);
        TimingSummary timing{};
        const HRESULT timingResult = inspector_->GetTimingSummary(&timing);
        ASSERT_TRUE(timingResult == S_OK || timingResult == E_FAIL ||
                    timingResult == E_INVALIDARG || timingResult == E_NOTIMPL);
    }

    Ref<IMediaProperties> properties_;
};

TEST_F(Mp4MutationTest, TruncatedAndCorruptedCopiesOfEveryMp4File) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(test::corpusDir(), ec)) {
        if (entry.is_regular_file() && isMp4CorpusFile(entry.path())) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        GTEST_SKIP() << "no MP4 files in the corpus";
    }
    // Entry-count boxes: the count is the word behind the version/flags.
    static constexpr uint32_t kCounted[] = {
        fourCcOf("stts"), fourCcOf("ctts"), fourCcOf("stsz"), fourCcOf("stsc"),
        fourCcOf("stco"), fourCcOf("co64"), fourCcOf("stss"), fourCcOf("stsd"),
        fourCcOf("dref"), fourCcOf("trun"), fourCcOf("elst"), fourCcOf("trex"),
    };
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<uint8_t> original = test::readFileBytes(file.string());
        if (original.size() < 16) {
            continue;
        }
        std::vector<Mp4BoxAt> boxes;
        walkMp4Boxes(original, 0, original.size(), 0, boxes);

        // Cuts: at, just after and just before every box start, inside every
        // box header, and at 16 evenly spaced points.
        std::vector<size_t> cuts;
        for (const Mp4BoxAt& box : boxes) {
            for (const size_t delta : {size_t{0}, size_t{1}, size_t{4}, size_t{8}, size_t{12}}) {
                cuts.push_back(std::min(original.size() - 1, box.offset + delta));
            }
            if (box.offset > 0) {
                cuts.push_back(box.offset - 1);
            }
        }
        for (size_t i = 1; i <= 16; ++i) {
            cuts.push_back(original.size() * i / 17);
        }
        cuts.push_back(original.size() - 1);
        for (const size_t cut : spread(cuts, 64)) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const std::vector<uint8_t> bytes(original.begin(),
                                             original.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_NO_FATAL_FAILURE(openMp4(bytes));
        }

        // Sizes: 0, 1 (a 64-bit size follows), 7, one more than the box, the
        // largest value; counts: all ones and just above what the box holds.
        std::vector<size_t> picked;
        for (size_t i = 0; i < boxes.size(); ++i) {
            picked.push_back(i);
        }
        for (const size_t index : spread(picked, 32)) {
            const Mp4BoxAt& box = boxes[index];
            const uint32_t stored = loadBe32(original, box.offset);
            for (const uint32_t size : {0U, 1U, 7U, stored + 1, 0xFFFFFFFFU}) {
                SCOPED_TRACE("box at " + std::to_string(box.offset) + " size " +
                             std::to_string(size));
                std::vector<uint8_t> bytes = original;
                storeBe32(bytes, box.offset, size);
                ASSERT_NO_FATAL_FAILURE(openMp4(bytes));
            }
        }
        for (const Mp4BoxAt& box : boxes) {
            if (std::find(std::begin(kCounted), std::end(kCounted), box.type) ==
                    std::end(kCounted) ||
                box.size < 16) {
                continue;
            }
            for (const uint32_t count : {0xFFFFFFFFU, static_cast<uint32_t>(box.size / 4)}) {
                SCOPED_TRACE("count in box at " + std::to_string(box.offset) + ": " +
                             std::to_string(count));
                std::vector<uint8_t> bytes = original;
                storeBe32(bytes, box.offset + 12, count);
                ASSERT_NO_FATAL_FAILURE(openMp4(bytes));
            }
        }
    }
}

// Small hand-made inputs at the edges: nothing, one start code, a pack
// header cut short, start codes alone.
TEST_F(MutationTest, DegenerateInputs) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {0x00},
        {0x00, 0x00, 0x01},
        {0x00, 0x00, 0x01, 0xBA},
        {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00},
        {0x00, 0x00, 0x01, 0xBB, 0xFF, 0xFF},
        {0x00, 0x00, 0x01, 0xE0, 0xFF, 0xFF, 0x80, 0x80, 0xFF},
        {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00},
        {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20},
        std::vector<uint8_t>(4096, 0x00),
        std::vector<uint8_t>(4096, 0xFF),
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(runEverything(inputs[i]));
    }
}

// Headers whose lengths point past the end of the input.  Minimised crash
// inputs of the fuzz targets (fuzz/README.md) are added here; the targets
// have found none so far.
TEST_F(MutationTest, CutHeaders) {
    const std::vector<std::vector<uint8_t>> inputs = {
        // A pack header, a PES header claiming 0xFFFF bytes and nothing more.
        {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89,
         0xC3, 0xF8, 0x00, 0x00, 0x01, 0xE0, 0xFF, 0xFF, 0x81, 0x80, 0x05, 0x21},
        // A sequence header cut inside its quantiser matrix.
        {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x1A, 0xFF, 0xFF},
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(runEverything(inputs[i]));
    }
}

}  // namespace
}  // namespace mediainspect
