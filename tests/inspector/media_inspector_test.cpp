/*
 * Builds small media files in memory, writes them to a temporary directory, opens them through the
 * COM interfaces of the inspector and compares the answers with the values coded into the files.
 * The builders come first and work from the inside out: bit fields make a video or audio payload,
 * payloads go into PES packets, and packets go into packs. The fixture then holds three interfaces
 * of one object, and the tests use them in a fixed order of create, query, open and read. Results
 * of an open stay in the object, so several tests open files one after the other to show which
 * results the next open clears and which it leaves. After each test the references are dropped and
 * the count of live objects must be back at its start value.
 */
#include "inspector/media_inspector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "com/server_counters.h"
#include "inspector/mpeg1_stream_builder.h"
#include "mediainspect/container_type.h"
#include "platform/path_conversion.h"
#include "support/com_ref.h"
#include "support/ps_builders.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;
using test::append;
using test::Bytes;
using test::makeMpeg1ProgramStream;
using test::makeMpeg2PackHeader;
using test::makeMpeg2Pes;
using test::makePadding;
using test::StreamBitWriter;

// --- MPEG-2 program streams ----------------------------------------------------

// Pads the writer to the next byte boundary with zero bits.
void alignToByte(StreamBitWriter& w, int usedBits) {
    // The caller counts the bits itself, so usedBits has to be changed with the fields written
    // before the call. 61 bits get 3 more, 30 get 2 and 34 get 6; a multiple of 8 gets none.
    if (usedBits % 8 != 0) {
        w.bits(0, 8 - usedBits % 8);
    }
}

struct Mpeg2Video {
    uint32_t width = 720;
    uint32_t height = 576;
    bool progressive = false;
    uint32_t transferCharacteristics = 1;  // 11 sets transfer11
    uint32_t temporalReference = 2;
    bool topFieldFirst = true;
};

// Sequence header (ISO/IEC 13818-2 6.2.2.1: 4:3, 25 frames per second,
// 6 Mbit/s), sequence extension (6.2.2.3, Main Profile at Main Level),
// sequence display extension with colour description (6.2.2.4; the
// transfer flag is read behind video_format 5 or 0 only), closed GOP,
// I picture header (6.2.3), picture coding extension of a frame picture
// (6.2.3.1) and a slice.
Bytes makeMpeg2VideoPayload(const Mpeg2Video& v) {
    Bytes out = test::startCode(0xB3);
    StreamBitWriter seq;
    // Width and height have 12 bits here, so they must stay below 4096. The fields of this header
    // add up to 64 bits, which is why no padding follows.
    seq.bits(v.width, 12);
    seq.bits(v.height, 12);
    seq.bits(2, 4);  // 4:3
    seq.bits(3, 4);  // 25 Hz
    // The unit is 400 bit/s: 15000 * 400 = 6,000,000.
    seq.bits(15000, 18);
    // Marker bit, required to be 1 so that long runs of zeros cannot look like a start code.
    seq.bits(1, 1);
    seq.bits(112, 10);
    seq.bits(0, 3);  // constrained, no matrices
    append(out, seq.bytes());

    append(out, test::startCode(0xB5));
    StreamBitWriter ext;
    ext.bits(1, 4);     // sequence extension
    ext.bits(0x48, 8);  // Main Profile at Main Level
    ext.bits(v.progressive ? 1 : 0, 1);
    ext.bits(1, 2);  // 4:2:0
    // The upper bits of width, height and bit rate. They stay zero because the 12-bit and 18-bit
    // fields of the sequence header already hold the full values.
    ext.bits(0, 2 + 2 + 12);
    ext.bits(1, 1);
    // Rest of the buffer size, low delay and the frame rate extension, all zero, so that the rate
    // stays 25 Hz. The extension ends after 48 bits, on a byte boundary.
    ext.bits(0, 8 + 1 + 2 + 5);
    append(out, ext.bytes());

    append(out, test::startCode(0xB5));
    StreamBitWriter display;
    display.bits(2, 4);  // sequence display extension
    display.bits(5, 3);  // video_format: unspecified
    // With this bit set, three bytes of colour data follow, the transfer characteristics being the
    // second. Without it those bytes would be read as part of the display size.
    display.bits(1, 1);  // colour_description
    display.bits(1, 8);
    display.bits(v.transferCharacteristics, 8);
    display.bits(1, 8);
    display.bits(v.width, 14);
    display.bits(1, 1);
    display.bits(v.height, 14);
    // 4 + 3 + 1 + 3 * 8 + 14 + 1 + 14 = 61 bits have been written.
    alignToByte(display, 61);
    append(out, display.bytes());

    append(out, {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40});  // closed GOP

    append(out, test::startCode(0x00));
    StreamBitWriter picture;
    picture.bits(v.temporalReference, 10);
    picture.bits(1, 3);  // I picture
    // vbv_delay with all bits set, the value for a stream whose bit rate is not constant.
    picture.bits(0xFFFF, 16);
    picture.bits(0, 1);
    alignToByte(picture, 30);
    append(out, picture.bytes());

    append(out, test::startCode(0xB5));
    StreamBitWriter coding;
    coding.bits(8, 4);  // picture coding extension
    coding.bits(0xFFFF, 16);
    coding.bits(0, 2);
    coding.bits(3, 2);  // frame picture
    // The bit that the field order is taken from: 1 gives order 1 and 0 gives order 2, as long as
    // the sequence is interlaced.
    coding.bits(v.topFieldFirst ? 1 : 0, 1);
    coding.bits(1, 1);
    // Concealment vectors, quantiser scale type, intra VLC format, alternate scan and
    // repeat_first_field are off. A repeated field would lengthen the display time of the picture.
    coding.bits(0, 5);
    coding.bits(1, 1);
    coding.bits(v.progressive ? 1 : 0, 1);
    coding.bits(0, 1);
    alignToByte(coding, 34);
    append(out, coding.bytes());

    append(out, {0x00, 0x00, 0x01, 0x01, 0x13, 0xF8, 0x7D, 0x29, 0x48, 0x8B, 0x94, 0xA5});
    return out;
}

// MPEG-1 Layer II frame (ISO/IEC 11172-3 2.4.1.3): 192 kbit/s, 48 kHz,
// stereo, protection_bit 1.
Bytes makeMpegAudioPayload() {
    // 0xFD holds the end of the sync word, MPEG-1, Layer II and protection_bit 1, which means no
    // CRC. In 0xA4 the upper half, 10, selects 192 kbit/s and the next two bits, 01, select 48
    // kHz.
    Bytes frame{0xFF, 0xFD, 0xA4, 0x00};
    // A full frame would be 144 * 192000 / 48000 = 576 bytes. These 64 hold the header and filler,
    // so the tests rely on the header alone being read. 0x55 cannot be taken for a sync byte.
    frame.insert(frame.end(), 60, 0x55);
    return frame;
}

// A private-stream-1 payload with substream 0x80 and an AC-3 sync frame
// (ATSC A/52 5.3): 48 kHz, 192 kbit/s, bsid 8, acmod 7 (3/2) with lfeon.
Bytes makeAc3Payload() {
    // The first four bytes belong to the private stream, so the sync word 0x0B77 comes fifth.
    // Frame size code 20 means 192 kbit/s at 48 kHz, 0x40 is bsid 8 in the upper five bits, and
    // 0xE1 has acmod 7 in the top three bits and lfeon in the lowest.
    Bytes payload{0x80, 0x01, 0x00, 0x01, 0x0B, 0x77, 0x12, 0x34, 20, 0x40, 0xE1, 0x00};
    payload.insert(payload.end(), 24, 0x66);
    return payload;
}

// ISO/IEC 13818-1 2.5.3.5 system header announcing the given stream ids.
Bytes makeSystemHeader(std::initializer_list<uint8_t> streamIds) {
    // Bytes 4 and 5 are left zero for the packet length, which is known only after the stream
    // entries have been added.
    Bytes header{0x00, 0x00, 0x01, 0xBB, 0, 0, 0x80, 0x01, 0x01, 0x04, 0xE1, 0xFF};
    for (const uint8_t id : streamIds) {
        // Three bytes for each stream: the id, then two fixed bits, a scale bit and a 13-bit
        // buffer bound, here 0xE8 = 232 units of 1024 bytes.
        append(header, {id, 0xE0, 0xE8});
    }
    // Has to come last, as the length depends on the number of entries: 6 fixed bytes and 3 for
    // each stream, which makes 12 for two streams.
    test::setPesPacketLength(header);
    return header;
}

// One pack with a system header and the packets, then packs of padding to
// about 16 KB.
Bytes makeMpeg2ProgramStream(std::initializer_list<uint8_t> announced,
                             std::initializer_list<Bytes> packets) {
    // The announced ids and the packets are passed separately and not compared here. Callers keep
    // them in step, and the order of the packets decides which audio stream is met first.
    Bytes s = makeMpeg2PackHeader(1000);
    append(s, makeSystemHeader(announced));
    for (const Bytes& packet : packets) {
        append(s, packet);
    }
    for (int i = 0; i < 8; ++i) {
        // The clock goes on from 2000 to 9000 in steps of 1000, so it rises from pack to pack
        // after the 1000 of the first one.
        append(s, makeMpeg2PackHeader(2000 + 1000 * static_cast<uint64_t>(i)));
        append(s, makePadding(2034));
    }
    return s;
}

// 188-byte transport packets (ISO/IEC 13818-1 2.4.3.2), each starting a PES
// packet of PID 0x100.
Bytes makeTransportStream() {
    Bytes s;
    for (int i = 0; i < 40; ++i) {
        // 0x47 is the sync byte; 0x41 0x00 sets the payload start flag and PID 0x100. The fourth
        // byte says payload only and carries the 4-bit continuity counter, which wraps to 0 after
        // 15.
        Bytes packet{0x47, 0x41, 0x00, static_cast<uint8_t>(0x10 | (i & 0xF)),
                     0x00, 0x00, 0x01, 0xE0};
        // Filling to exactly 188 bytes puts the next sync byte where a detector looks for it.
        packet.resize(188, 0xFF);
        append(s, packet);
    }
    return s;
}

// An ISO base media file that starts with its "ftyp" box.
Bytes makeMp4File() {
    // The box size is 0x14 = 20, which covers the size, the type, the major brand, the minor
    // version and one compatible brand.
    Bytes s{0x00, 0x00, 0x00, 0x14, 'f',  't',  'y', 'p', 'i', 's',
            'o',  'm',  0x00, 0x00, 0x02, 0x00, 'i', 's', 'o', 'm'};
    // There is no movie box behind the type box. The file is recognised as MP4 but has no streams
    // to summarise, and the tests below rely on that.
    s.resize(4096, 0);
    return s;
}

// Packets of the 130-byte satellite transport: bit 7 of the first byte
// alternates from packet to packet.
Bytes makeTransport130() {
    Bytes s;
    for (int i = 0; i < 40; ++i) {
        Bytes packet(130, 0x00);
        // The alternating bit is the sole pattern in these packets, the rest being zeros. That is
        // too little for detection without a hint, as the hint test shows.
        packet[0] = (i % 2 == 0) ? 0x80 : 0x00;
        append(s, packet);
    }
    return s;
}

// --- fixtures ------------------------------------------------------------------

using test::Ref;

// Each interface is held in a Ref, which owns one reference. The tests share no object, but the
// count of live objects belongs to the whole process, so it is compared with the value at the
// start and not with zero.
class MediaInspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before create(), so that the inspector of this fixture is included in the check at
        // the end.
        baseline_ = liveObjectCount();
        IUnknown* unknown = nullptr;
        ASSERT_EQ(MediaInspector::create(nullptr, &unknown), S_OK);
        ASSERT_NE(unknown, nullptr);
        // create() returns the object with a count of zero; the query takes the first reference. A
        // release through the plain pointer before this would be one too many.
        ASSERT_EQ(unknown->QueryInterface(IID_IMediaInspector, inspector_.put()), S_OK);
        ASSERT_EQ(inspector_->QueryInterface(IID_IMediaProperties, properties_.put()), S_OK);
        ASSERT_EQ(inspector_->QueryInterface(IID_IMediaPictures, pictures_.put()), S_OK);

        dir_ = fs::temp_directory_path() /
               ("mediainspect_inspector_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The references must go before the count is checked. Left to their destructors they would
        // be released only after TearDown, and the check would still see the object.
        pictures_.reset();
        properties_.reset();
        inspector_.reset();
        // Fails any test that leaves an object behind, so the single tests need not look for leaks
        // themselves.
        EXPECT_EQ(liveObjectCount(), baseline_);
        fs::remove_all(dir_);
    }

    std::string filePath(const std::string& name) const { return (dir_ / name).string(); }
    // The stream is closed when the function returns, so the file is complete before the caller
    // can open the returned path. Writing to a name again replaces the old content.
    PathString writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(filePath(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return wide(filePath(name));
    }
    static PathString wide(const std::string& narrow) {
        PathString path;
        EXPECT_TRUE(narrowToPath(narrow, path));
        return path;
    }

    // For calls that should be accepted. The returned type is -1 if Open did not write one, which
    // no test expects; tests of refused calls use Open directly.
    int32_t open(const PathString& path) {
        int32_t type = -1;
        EXPECT_EQ(inspector_->Open(path.c_str(), &type), S_OK);
        return type;
    }

    int32_t baseline_ = 0;
    Ref<IMediaInspector> inspector_;
    Ref<IMediaProperties> properties_;
    Ref<IMediaPictures> pictures_;
    fs::path dir_;
};

// --- identity and reference counting -----------------------------------------

TEST_F(MediaInspectorTest, QueryInterfaceAnswersEightIds) {
    // The first four of the eight ids lead to the very same pointer. The other four are IUnknown
    // and the indexing, properties and pictures interfaces, asked for below.
    const IID* inspectorIds[] = {&IID_IMediaInspector, &IID_IMediaInspectorAlias1,
                                 &IID_IMediaInspectorAlias2, &IID_IMediaInspectorAlias3};
    for (const IID* iid : inspectorIds) {
        void* p = nullptr;
        ASSERT_EQ(inspector_->QueryInterface(*iid, &p), S_OK);
        EXPECT_EQ(p, static_cast<void*>(inspector_.get()));
        // Each successful query has added a reference, which has to be given back or the check in
        // TearDown fails.
        static_cast<IUnknown*>(p)->Release();
    }
    Ref<IUnknown> unknown;
    ASSERT_EQ(inspector_->QueryInterface(IID_IUnknown, unknown.put()), S_OK);
    Ref<IMediaIndexing> indexing;
    ASSERT_EQ(inspector_->QueryInterface(IID_IMediaIndexing, indexing.put()), S_OK);
    Ref<IMediaProperties> properties;
    // The queries go from one interface to the next and not always through the inspector, to show
    // that each can be reached from another and gives the pointer the fixture already holds.
    ASSERT_EQ(indexing->QueryInterface(IID_IMediaProperties, properties.put()), S_OK);
    EXPECT_EQ(properties.get(), properties_.get());
    Ref<IMediaPictures> pictures;
    ASSERT_EQ(properties->QueryInterface(IID_IMediaPictures, pictures.put()), S_OK);
    EXPECT_EQ(pictures.get(), pictures_.get());

    // One identity: IUnknown from every interface is the same pointer.
    Ref<IUnknown> again;
    ASSERT_EQ(pictures->QueryInterface(IID_IUnknown, again.put()), S_OK);
    EXPECT_EQ(again.get(), unknown.get());
}

TEST_F(MediaInspectorTest, QueryInterfaceRefusals) {
    // A value other than null shows that a refused query really clears the caller's pointer.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(inspector_->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(inspector_->QueryInterface(CLSID_MediaInspector, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(inspector_->QueryInterface(IID_IMediaInspector, nullptr), E_POINTER);
}

TEST_F(MediaInspectorTest, ReferenceCountsAndDestruction) {
    const int32_t before = liveObjectCount();
    IUnknown* unknown = nullptr;
    ASSERT_EQ(MediaInspector::create(nullptr, &unknown), S_OK);
    EXPECT_EQ(liveObjectCount(), before + 1);
    // The answer 1 shows that create() itself counts no reference. From here on the unknown and
    // the inspector pointer share one count: the query makes it 2 and the next AddRef 3.
    EXPECT_EQ(unknown->AddRef(), 1U);
    IMediaInspector* inspector = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
              S_OK);
    EXPECT_EQ(inspector->AddRef(), 3U);
    EXPECT_EQ(inspector->Release(), 2U);
    EXPECT_EQ(inspector->Release(), 1U);
    EXPECT_EQ(liveObjectCount(), before + 1);
    // The last reference goes through the other pointer than the two before it, and the object is
    // destroyed at 0 whichever interface releases it.
    EXPECT_EQ(unknown->Release(), 0U);
    EXPECT_EQ(liveObjectCount(), before);
}

TEST_F(MediaInspectorTest, CreateNeedsAResultPointer) {
    EXPECT_EQ(MediaInspector::create(nullptr, nullptr), E_POINTER);
}

// An outer object that records what reaches it.
class FakeOuter final : public IUnknown {
public:
    // Refuses all ids. A query that reaches this object is therefore told apart from one the
    // inspector answered itself, and lastQuery shows which id was passed on.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        lastQuery = riid;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Only counts and deletes nothing, since the object lives on the stack of the test.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    ULONG refs = 1;
    int queries = 0;
    IID lastQuery{};
};

// An aggregated object has two sets of reference counts. Its inner unknown counts for the object
// itself, while the other interfaces pass AddRef, Release and QueryInterface on to the outer
// object.
TEST_F(MediaInspectorTest, AggregationDelegatesToTheOuterUnknown) {
    FakeOuter outer;
    const int32_t before = liveObjectCount();
    IUnknown* inner = nullptr;
    ASSERT_EQ(MediaInspector::create(&outer, &inner), S_OK);
    EXPECT_EQ(inner->AddRef(), 1U);
    EXPECT_EQ(outer.refs, 1U);  // the inner unknown counts for itself

    IMediaInspector* inspector = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
              S_OK);
    EXPECT_EQ(outer.refs, 2U);  // the interface's AddRef went to the outer object
    inspector->AddRef();
    EXPECT_EQ(outer.refs, 3U);
    // Two releases, one for the AddRef and one for the query, bring the outer count back to 1.
    inspector->Release();
    inspector->Release();
    EXPECT_EQ(outer.refs, 1U);

    void* p = nullptr;
    // The pointer can still be used although its references are given back, because the inner
    // unknown holds the object with its own count of 1. The outer object refuses the id even
    // though the inspector has that interface.
    EXPECT_EQ(inspector->QueryInterface(IID_IMediaIndexing, &p), E_NOINTERFACE);
    EXPECT_EQ(outer.queries, 1);
    EXPECT_TRUE(IsEqualGUID(outer.lastQuery, IID_IMediaIndexing));

    // The inner unknown answers for itself and for the interfaces.
    IUnknown* self = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
    EXPECT_EQ(self, inner);
    EXPECT_EQ(outer.refs, 1U);
    // The query had raised the inner count to 2, and the outer count did not move.
    EXPECT_EQ(self->Release(), 1U);

    EXPECT_EQ(liveObjectCount(), before + 1);
    // Ends the inner object. The outer count stays 1, so the object keeps no reference to its
    // owner.
    EXPECT_EQ(inner->Release(), 0U);
    EXPECT_EQ(liveObjectCount(), before);
    EXPECT_EQ(outer.refs, 1U);
}

// --- open ------------------------------------------------------------------------

TEST_F(MediaInspectorTest, OpenNullArguments) {
    int32_t type = 0;
    EXPECT_EQ(inspector_->Open(nullptr, &type), E_INVALIDARG);
    // No file of this name is written. The refusal comes from the missing result pointer, as a
    // missing file alone gives S_OK.
    const PathString path = wide(filePath("x"));
    EXPECT_EQ(inspector_->Open(path.c_str(), nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->OpenAnsi(nullptr, &type), E_INVALIDARG);
    EXPECT_EQ(inspector_->OpenAnsi("x", nullptr), E_INVALIDARG);
}

TEST_F(MediaInspectorTest, MissingEmptyAndRandomFilesGiveContainerZero) {
    // The fixed seed gives the same bytes in each run, so the noise cannot turn into a known
    // container by chance one day.
    std::mt19937 random(1234);
    std::vector<uint8_t> noise(100000);
    for (uint8_t& b : noise) {
        b = static_cast<uint8_t>(random());
    }
    struct Case {
        const char* name;
        PathString path;
    };
    const Case cases[] = {
        {"missing", wide(filePath("missing.mpg"))},
        {"empty", writeFile("empty.mpg", {})},
        {"random", writeFile("random.mpg", noise)},
        {"folder", wide(dir_.string())},
    };
    for (const Case& c : cases) {
        int32_t type = -1;
        // A file that cannot be read or recognised is not an error of the call: Open answers S_OK
        // and type 0, and the getters then refuse.
        EXPECT_EQ(inspector_->Open(c.path.c_str(), &type), S_OK) << c.name;
        EXPECT_EQ(type, 0) << c.name;
        uint8_t area[kVideoInfoBytes] = {};
        EXPECT_EQ(inspector_->GetVideoInfo(area), E_INVALIDARG) << c.name;
    }
}

TEST_F(MediaInspectorTest, PathsOf260CharactersAreRefused) {
    // Both sides of the limit: kMaxPathChars characters pass and merely name no file, while one
    // more is refused before the type is written, so it is still -1.
    const PathString longest(kMaxPathChars, u'a');
    const PathString tooLong(kMaxPathChars + 1, u'a');
    int32_t type = -1;
    EXPECT_EQ(inspector_->Open(longest.c_str(), &type), S_OK);
    EXPECT_EQ(type, 0);
    type = -1;
    EXPECT_EQ(inspector_->Open(tooLong.c_str(), &type), E_INVALIDARG);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(inspector_->OpenAnsi(std::string(kMaxPathChars + 1, 'a').c_str(), &type),
              E_INVALIDARG);
}

TEST_F(MediaInspectorTest, OpenAnsiRefusesInvalidUtf8) {
    int32_t type = -1;
    // The byte 0xFF cannot occur in valid UTF-8, so the conversion of the path fails before a file
    // is looked for.
    EXPECT_EQ(inspector_->OpenAnsi("bad\xFF.mpg", &type), E_INVALIDARG);
    EXPECT_EQ(inspector_->OpenAnsi(filePath("missing.mpg").c_str(), &type), S_OK);
    EXPECT_EQ(type, 0);
}

// --- getters without a file ------------------------------------------------------

TEST_F(MediaInspectorTest, GettersWithoutAFile) {
    uint8_t area[kVideoInfoBytes] = {};
    VideoSummary video{};
    AudioSummary audio{};
    MpegAudioInfo mpeg{};
    SurroundAudioInfo surround{};
    EXPECT_EQ(inspector_->GetVideoInfo(area), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetVideoSummary(&video), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetAudioInfo(&audio), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetMpegAudioInfo(&mpeg), E_INVALIDARG);
    // The surround getter differs from the others: a missing record gives E_FAIL and a null
    // pointer E_INVALIDARG, whereas the other four answer E_INVALIDARG to both.
    EXPECT_EQ(inspector_->GetSurroundAudioInfo(&surround), E_FAIL);
    EXPECT_EQ(inspector_->GetVideoInfo(nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetVideoSummary(nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetAudioInfo(nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetMpegAudioInfo(nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetSurroundAudioInfo(nullptr), E_INVALIDARG);
}

TEST_F(MediaInspectorTest, OperationsNotInThisBuildAnswerNotImplemented) {
    int64_t duration = 0;
    TimingSummary timing{};
    int32_t count = 0;
    // The timing and transport operations exist now; without a file they
    // refuse the call.
    EXPECT_EQ(inspector_->GetDuration(&duration), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetTimingSummary(&timing), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetTsPrograms(&count, nullptr, 0, 0), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetProgramStreams(0, &count, nullptr, &count, nullptr, 0, 0),
              E_INVALIDARG);
    EXPECT_EQ(inspector_->OpenTransportSelection(0, 0, 0, 0, 0, 0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->OpenProgramStreamAt(0, 0, nullptr, nullptr), E_INVALIDARG);
    // The two reserved calls answer E_NOTIMPL even to null arguments, so they do not check them
    // first.
    EXPECT_EQ(inspector_->Reserved1(nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(inspector_->Reserved2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              E_NOTIMPL);
    Ref<IMediaIndexing> indexing;
    ASSERT_EQ(inspector_->QueryInterface(IID_IMediaIndexing, indexing.put()), S_OK);
    // Stopping is allowed when no indexing was started.
    EXPECT_EQ(indexing->StopIndexing(), S_OK);
}

// --- properties ------------------------------------------------------------------

TEST_F(MediaInspectorTest, SetPropertyTakesOnlyTheDetectionHint) {
    const int32_t hint = 13;
    EXPECT_EQ(properties_->SetProperty(kPropertyDetectionHint, &hint), S_OK);
    EXPECT_EQ(properties_->SetProperty(kPropertyDetectionHint, nullptr), E_INVALIDARG);
    EXPECT_EQ(properties_->SetProperty(4096, &hint), E_INVALIDARG);
    // Id 5 lies among the readable ids 4 to 17, and reading does not imply writing.
    EXPECT_EQ(properties_->SetProperty(5, &hint), E_INVALIDARG);
}

TEST_F(MediaInspectorTest, GetPropertyIdsAndNullOut) {
    uint8_t out[64] = {};
    // 3 and 18 are the neighbours of the readable range. The detection hint is the opposite case
    // of id 5: it can be set but not read back.
    for (int32_t id : {0, 3, 18, 4096, static_cast<int32_t>(kPropertyDetectionHint), -1}) {
        EXPECT_EQ(properties_->GetProperty(id, out), E_FAIL) << id;
    }
    for (int32_t id = 4; id <= 17; ++id) {
        // A null pointer gives E_FAIL here, not the E_INVALIDARG that the getters of the inspector
        // use.
        EXPECT_EQ(properties_->GetProperty(id, nullptr), E_FAIL) << id;
    }
}

TEST_F(MediaInspectorTest, GetPropertyValuesOfAFreshObject) {
    struct Case {
        int32_t id;
        HRESULT result;
        size_t bytes;  // how many bytes the property writes
    };
    const Case cases[] = {
        {kPropertyCodecConfig, E_FAIL, 0},    {kPropertyTransfer11, S_OK, 1},
        {kPropertyFirstVideoTime, E_FAIL, 8}, {kPropertyFieldCodingMode, S_OK, 4},
        {kPropertyWzkqFlag, S_OK, 1},         {kPropertyIdentified, S_OK, 1},
        {kPropertyCreationDate, S_OK, 16},    {kPropertyThumbnailLength, S_OK, 4},
        {kPropertyThumbnail, S_OK, 0},        {kPropertyMovieFirst, S_OK, 1},
        {kPropertyRegistration, S_OK, 1},     {kPropertyHasVideo, S_OK, 1},
        {kPropertyHasAudio, S_OK, 1},         {kPropertyAacProfile, S_OK, 4},
    };
    for (const Case& c : cases) {
        uint8_t out[32];
        // The buffer is filled with 0xEE, a value no property of a fresh object writes, so the
        // loop below sees both what was written and where the writing stopped.
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(properties_->GetProperty(c.id, out), c.result) << c.id;
        for (size_t i = 0; i < sizeof out; ++i) {
            const uint8_t expected =
                i < c.bytes ? (c.id == kPropertyFirstVideoTime ? 0xFF : 0x00) : 0xEE;
            EXPECT_EQ(out[i], expected) << "property " << c.id << " byte " << i;
        }
    }
}

// --- pictures ----------------------------------------------------------------

TEST_F(MediaInspectorTest, PictureWriters) {
    // 16 bytes are enough for 2 x 2 pixels of 4 bytes. The file sizes follow from a header of 54
    // bytes: 54 + 16 = 70.
    const std::vector<uint8_t> pixels(16, 0x40);
    const PathString path = wide(filePath("p.bmp"));
    EXPECT_EQ(pictures_->WriteBitmap(pixels.data(), 1, 2, 2, path.c_str()), S_OK);
    EXPECT_EQ(fs::file_size(dir_ / "p.bmp"), 70U);
    EXPECT_EQ(pictures_->WriteBitmap24(pixels.data(), 2, 2, filePath("q.bmp").c_str()), S_OK);
    // 54 + 2 * 2 * 3 = 66, so the rows are written one directly after the other.
    EXPECT_EQ(fs::file_size(dir_ / "q.bmp"), 66U);
    EXPECT_EQ(pictures_->WriteBitmap(pixels.data(), 2, 2, 2, path.c_str()), S_OK);
    // A second argument of 2 writes the header alone. The same path held 70 bytes before, so this
    // also shows that an old file is replaced and not partly overwritten.
    EXPECT_EQ(fs::file_size(dir_ / "p.bmp"), 54U);
    EXPECT_EQ(pictures_->WriteBitmap(nullptr, 0, 2, 2, path.c_str()), E_INVALIDARG);
    EXPECT_EQ(pictures_->WriteBitmap24(nullptr, 2, 2, filePath("q.bmp").c_str()), E_INVALIDARG);
    // The pixels are valid in this call, so the refusal comes from the folder that does not exist.
    const PathString badPath = wide(filePath("missing/p.bmp"));
    EXPECT_EQ(pictures_->WriteBitmap(pixels.data(), 0, 2, 2, badPath.c_str()), E_INVALIDARG);
}

// --- whole program streams -----------------------------------------------------

TEST_F(MediaInspectorTest, Mpeg1ProgramStreamIsSummarised) {
    // The arguments are mux rate, width, height and aspect code. A rate of 5000 keeps the file
    // from being taken for a video CD, which is detected at 3528.
    const PathString path = writeFile("a.mpg", makeMpeg1ProgramStream(5000, 352, 288, 1));
    ASSERT_EQ(open(path), static_cast<int32_t>(kContainerMpeg1Ps));

    VideoSummary video{};
    ASSERT_EQ(inspector_->GetVideoSummary(&video), S_OK);
    EXPECT_EQ(video.videoFormat, 1U);
    EXPECT_EQ(video.width, 352);
    EXPECT_EQ(video.height, 288);
    EXPECT_DOUBLE_EQ(video.frameRate, 25.0);
    EXPECT_EQ(video.bitRate, 1150000);
    EXPECT_EQ(video.fieldOrder, 0);
    EXPECT_EQ(video.profile, 0);

    // Bytes 4-7 of the caller's area are not touched.
    uint8_t area[kVideoInfoBytes];
    // The summary and the info area have the same layout apart from bytes 4 to 7, so the bytes
    // around that gap can be compared directly with the summary read above.
    std::memset(area, 0xCD, sizeof area);
    ASSERT_EQ(inspector_->GetVideoInfo(area), S_OK);
    const auto* summary = reinterpret_cast<const uint8_t*>(&video);
    EXPECT_EQ(std::memcmp(area, summary, 4), 0);
    for (int i = 4; i < 8; ++i) {
        EXPECT_EQ(area[i], 0xCD) << i;
    }
    EXPECT_EQ(std::memcmp(area + 8, summary + 8, kVideoInfoBytes - 8), 0);

    AudioSummary audio{};
    ASSERT_EQ(inspector_->GetAudioInfo(&audio), S_OK);
    EXPECT_EQ(audio.audioFormat, 1U);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.bitRate, 192000);
    MpegAudioInfo mpeg{};
    ASSERT_EQ(inspector_->GetMpegAudioInfo(&mpeg), S_OK);
    EXPECT_EQ(mpeg.layer, 2U);
    EXPECT_EQ(mpeg.channelMode, 0U);
    EXPECT_EQ(mpeg.protection, 1);
    SurroundAudioInfo surround{};
    EXPECT_EQ(inspector_->GetSurroundAudioInfo(&surround), E_FAIL);

    auto config = std::make_unique<CodecConfigRecord>();
    ASSERT_EQ(properties_->GetProperty(kPropertyCodecConfig, config.get()), S_OK);
    // 4 bytes of start code and the 8 bytes of a sequence header without matrices make 12. Byte 3
    // is the last one of the start code.
    ASSERT_GE(config->sequenceConfigLength, 12);
    EXPECT_EQ(config->sequenceConfig[3], 0xB3);

    int32_t words[2] = {};
    ASSERT_EQ(properties_->GetProperty(kPropertyFirstVideoTime, words), S_OK);
    // The time is one second in 90 kHz units, with the lower half in the first word and the upper
    // half in the second.
    EXPECT_EQ(words[0], 90000);
    EXPECT_EQ(words[1], 0);

    // A second open of a missing file clears the summaries and the type;
    // the first video time stays until a file sets it again.
    EXPECT_EQ(open(wide(filePath("missing.mpg"))), 0);
    EXPECT_EQ(inspector_->GetVideoSummary(&video), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetMpegAudioInfo(&mpeg), E_INVALIDARG);
    EXPECT_EQ(properties_->GetProperty(kPropertyCodecConfig, config.get()), E_FAIL);
    EXPECT_EQ(properties_->GetProperty(kPropertyFirstVideoTime, words), S_OK);
}

TEST_F(MediaInspectorTest, VideoCdWithoutVideoCdPictureBecomesMpeg1) {
    // mux_rate 3528 and an SCR below 2^22: detection says video CD.
    const PathString path = writeFile("vcd.mpg", makeMpeg1ProgramStream(3528, 352, 576, 1));
    // The type from detection is not final: once the picture is known, a stream may be put back to
    // plain MPEG-1. This picture differs from the accepted ones in the next test in height and
    // aspect code.
    EXPECT_EQ(open(path), static_cast<int32_t>(kContainerMpeg1Ps));
    VideoSummary video{};
    EXPECT_EQ(inspector_->GetVideoSummary(&video), S_OK);
    EXPECT_EQ(video.height, 576);
}

TEST_F(MediaInspectorTest, VideoCdPictureStaysVideoCd) {
    // The pel aspect ratios video CDs carry: 0.9157 (code 8) on 625-line and
    // 1.0950 (code 12) on 525-line pictures, both 4:3 on screen.
    struct Case {
        uint32_t height;
        uint32_t aspectCode;
    };
    // The rate is the same as in the test before, so the picture alone decides between the two
    // container types.
    for (const Case& c : {Case{288, 8}, Case{240, 12}}) {
        const PathString path =
            writeFile("vcd.mpg", makeMpeg1ProgramStream(3528, 352, c.height, c.aspectCode));
        EXPECT_EQ(open(path), static_cast<int32_t>(kContainerVideoCd)) << c.height;
        VideoSummary video{};
        ASSERT_EQ(inspector_->GetVideoSummary(&video), S_OK);
        EXPECT_EQ(video.aspectX, 4) << c.height;
        EXPECT_EQ(video.aspectY, 3) << c.height;
    }
}

TEST_F(MediaInspectorTest, InterlacedMpeg2AsksTheFieldOrderFinder) {
    struct Case {
        const char* name;
        bool progressive;
        bool topFieldFirst;
        int32_t fieldOrder;
    };
    // Both interlaced cases differ in one bit of the picture coding extension. The progressive
    // case has that bit clear too and must give 0, not 2, so the sequence flag is looked at first.
    const Case cases[] = {
        {"top field first", false, true, 1},
        {"bottom field first", false, false, 2},
        {"progressive", true, false, 0},
    };
    for (const Case& c : cases) {
        Mpeg2Video video;
        video.progressive = c.progressive;
        video.topFieldFirst = c.topFieldFirst;
        video.transferCharacteristics = 11;
        const PathString path = writeFile(
            "i.mpg", makeMpeg2ProgramStream(
                         {0xE0, 0xC0}, {makeMpeg2Pes(0xE0, 90000, makeMpeg2VideoPayload(video)),
                                        makeMpeg2Pes(0xC0, 90000, makeMpegAudioPayload())}));
        ASSERT_EQ(open(path), static_cast<int32_t>(kContainerMpeg2Ps)) << c.name;
        VideoSummary summary{};
        ASSERT_EQ(inspector_->GetVideoSummary(&summary), S_OK) << c.name;
        EXPECT_EQ(summary.videoFormat, 2U) << c.name;
        EXPECT_EQ(summary.width, 720) << c.name;
        EXPECT_EQ(summary.height, 576) << c.name;
        EXPECT_EQ(summary.fieldOrder, c.fieldOrder) << c.name;
        EXPECT_EQ(summary.profile, 0) << c.name;  // MPEG-2 reports no profile

        uint8_t transfer11 = 0xEE;
        EXPECT_EQ(properties_->GetProperty(kPropertyTransfer11, &transfer11), S_OK);
        EXPECT_EQ(transfer11, 1) << c.name;
        int32_t fieldCodingMode = -1;
        EXPECT_EQ(properties_->GetProperty(kPropertyFieldCodingMode, &fieldCodingMode), S_OK);
        // The field coding mode stays 0 even for interlaced video, because the picture is coded as
        // a whole frame and not as single fields.
        EXPECT_EQ(fieldCodingMode, 0) << c.name;
        // 90 kHz, as the parser reports it: the PTS less two frame periods
        // of temporal_reference.
        int32_t words[2] = {};
        EXPECT_EQ(properties_->GetProperty(kPropertyFirstVideoTime, words), S_OK);
        // At 25 frames per second one frame lasts 90000 / 25 = 3600 units. With the default
        // temporalReference of 2 the time is 90000 - 7200 = 82800.
        EXPECT_EQ(words[0], 90000 - 2 * 3600) << c.name;
        EXPECT_EQ(words[1], 0) << c.name;
    }

    // The next open clears transfer11 with the other per-file results.
    ASSERT_EQ(open(writeFile("a.mpg", makeMpeg1ProgramStream(5000, 352, 288, 1))),
              static_cast<int32_t>(kContainerMpeg1Ps));
    uint8_t transfer11 = 0xEE;
    EXPECT_EQ(properties_->GetProperty(kPropertyTransfer11, &transfer11), S_OK);
    EXPECT_EQ(transfer11, 0);
}

TEST_F(MediaInspectorTest, TheFirstAudioStreamFoundIsSummarised) {
    // The same three packets are used for both files. Only their order and the order of the
    // announced ids change, so a different result must come from the order.
    const Bytes video = makeMpeg2Pes(0xE0, 90000, makeMpeg2VideoPayload(Mpeg2Video{}));
    const Bytes ac3 = makeMpeg2Pes(0xBD, 90000, makeAc3Payload());
    const Bytes mpeg = makeMpeg2Pes(0xC0, 90000, makeMpegAudioPayload());

    // AC-3 first: a SurroundAudioInfo with the bitstream id, no MpegAudioInfo.
    ASSERT_EQ(
        open(writeFile("ac3.mpg", makeMpeg2ProgramStream({0xE0, 0xBD, 0xC0}, {video, ac3, mpeg}))),
        static_cast<int32_t>(kContainerMpeg2Ps));
    AudioSummary audio{};
    ASSERT_EQ(inspector_->GetAudioInfo(&audio), S_OK);
    EXPECT_EQ(audio.audioFormat, 3U);
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.bitRate, audio.bytesPerSecond * 8);
    SurroundAudioInfo surround{};
    ASSERT_EQ(inspector_->GetSurroundAudioInfo(&surround), S_OK);
    EXPECT_EQ(surround.lfe, 1);
    EXPECT_EQ(surround.channelLayout, 7);
    // Six bits for the six speakers of 3/2 with a low-frequency channel: three in front, two
    // behind and the lfe.
    EXPECT_EQ(surround.speakerMask, 0x3FU);
    EXPECT_EQ(surround.bitstreamId, 8);
    MpegAudioInfo mpegInfo{};
    // E_NOTIMPL means that a file is open but has no such record, unlike E_INVALIDARG, which the
    // same getter gives when no container was recognised.
    EXPECT_EQ(inspector_->GetMpegAudioInfo(&mpegInfo), E_NOTIMPL);

    // MPEG audio first: the next open resets the surround record.
    ASSERT_EQ(
        open(writeFile("mpa.mpg", makeMpeg2ProgramStream({0xE0, 0xC0, 0xBD}, {video, mpeg, ac3}))),
        static_cast<int32_t>(kContainerMpeg2Ps));
    ASSERT_EQ(inspector_->GetAudioInfo(&audio), S_OK);
    EXPECT_EQ(audio.audioFormat, 1U);
    EXPECT_EQ(audio.bitRate, 192000);
    ASSERT_EQ(inspector_->GetMpegAudioInfo(&mpegInfo), S_OK);
    EXPECT_EQ(mpegInfo.layer, 2U);
    EXPECT_EQ(mpegInfo.protection, 1);
    EXPECT_EQ(inspector_->GetSurroundAudioInfo(&surround), E_FAIL);
}

TEST_F(MediaInspectorTest, ContainersReadLaterAreNotSummarised) {
    // A program stream first, so that a stale summary would show.
    const PathString ps = writeFile("a.mpg", makeMpeg1ProgramStream(5000, 352, 288, 1));
    const PathString ts = writeFile("a.ts", makeTransportStream());
    const PathString mp4 = writeFile("a.mp4", makeMp4File());
    struct Case {
        const char* name;
        const PathString& path;
        int32_t type;
    };
    for (const Case& c : {Case{"transport stream", ts, kContainerTransportStream},
                          Case{"mp4", mp4, kContainerMp4}}) {
        // Opened again before each case, so that the summaries are filled each time and a getter
        // that still answers S_OK afterwards would be caught.
        ASSERT_EQ(open(ps), static_cast<int32_t>(kContainerMpeg1Ps)) << c.name;
        EXPECT_EQ(open(c.path), c.type) << c.name;
        VideoSummary video{};
        AudioSummary audio{};
        MpegAudioInfo mpeg{};
        EXPECT_EQ(inspector_->GetVideoSummary(&video), E_NOTIMPL) << c.name;
        EXPECT_EQ(inspector_->GetAudioInfo(&audio), E_NOTIMPL) << c.name;
        EXPECT_EQ(inspector_->GetMpegAudioInfo(&mpeg), E_NOTIMPL) << c.name;
        auto config = std::make_unique<CodecConfigRecord>();
        EXPECT_EQ(properties_->GetProperty(kPropertyCodecConfig, config.get()), E_FAIL) << c.name;
    }
}

TEST_F(MediaInspectorTest, FirstVideoTimeOfAnMp4FileIsUnknownOnAFreshObject) {
    ASSERT_EQ(open(writeFile("a.mp4", makeMp4File())), static_cast<int32_t>(kContainerMp4));
    int32_t words[2] = {};
    EXPECT_EQ(properties_->GetProperty(kPropertyFirstVideoTime, words), E_FAIL);
    // The words are written although the call fails: -1 in both marks a time that is not known.
    EXPECT_EQ(words[0], -1);
    EXPECT_EQ(words[1], -1);

    // The open of an MP4 file leaves a time an earlier file set.
    ASSERT_EQ(open(writeFile("a.mpg", makeMpeg1ProgramStream(5000, 352, 288, 1))),
              static_cast<int32_t>(kContainerMpeg1Ps));
    ASSERT_EQ(open(writeFile("a.mp4", makeMp4File())), static_cast<int32_t>(kContainerMp4));
    EXPECT_EQ(properties_->GetProperty(kPropertyFirstVideoTime, words), S_OK);
    EXPECT_EQ(words[0], 90000);
    EXPECT_EQ(words[1], 0);
}

TEST_F(MediaInspectorTest, DetectionHintReachesTheNextOpen) {
    const PathString path = writeFile("sat.bin", makeTransport130());
    // The first open shows that the bytes alone are not enough. Without it the test could not tell
    // the effect of the hint from ordinary detection.
    EXPECT_EQ(open(path), static_cast<int32_t>(kContainerUnknown));
    const int32_t hint = kContainerTransport130;
    ASSERT_EQ(properties_->SetProperty(kPropertyDetectionHint, &hint), S_OK);
    // The file and its path are unchanged, so the new type can come only from the hint, which is
    // read when a file is opened.
    EXPECT_EQ(open(path), static_cast<int32_t>(kContainerTransport130));
    // The open's reset leaves the hint: it serves every later open.
    EXPECT_EQ(open(path), static_cast<int32_t>(kContainerTransport130));
}

TEST_F(MediaInspectorTest, TruncatedProgramStreamsAreSafe) {
    // Every prefix of a valid stream, each in a file of exactly that size.
    const std::vector<uint8_t> stream = makeMpeg1ProgramStream(5000, 352, 288, 1);
    // The first prefix is empty. The step of 97 is odd and no divisor of the pack sizes, so the
    // cuts move through headers and payloads alike.
    for (size_t length = 0; length < stream.size(); length += 97) {
        const PathString path =
            writeFile("cut.mpg", std::vector<uint8_t>(stream.begin(), stream.begin() + length));
        int32_t type = -1;
        EXPECT_EQ(inspector_->Open(path.c_str(), &type), S_OK) << length;
        VideoSummary video{};
        const HRESULT hr = inspector_->GetVideoSummary(&video);
        // The result depends on how far the cut stream reaches: S_OK with a usable video header,
        // E_NOTIMPL when a container was recognised but no video was found, and E_INVALIDARG when
        // there was no container. Other codes would be a failure.
        EXPECT_TRUE(hr == S_OK || hr == E_NOTIMPL || hr == E_INVALIDARG) << length;
    }
}

}  // namespace
}  // namespace mediainspect
