// Crafted hostile files for the resource-bounds benchmark and the tests of
// the bounds: inputs whose counts and sizes claim far more than they hold,
// or that go on and on without ever deciding (millions of tiny boxes,
// padding and stuffing without end, thousands of streams, every length
// field at its maximum).  Each is written to a file at run time, in pieces,
// so that making one costs little memory; `scale` is the size of the
// endless inputs in bytes.  No dependency on the test framework.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/mp4_table_builders.h"
#include "support/ps_builders.h"
#include "support/ts_builders.h"

namespace mediainspect::test {

// Writes pieces to a file; repeat() writes one piece again and again.
class HostileWriter {
public:
    explicit HostileWriter(const std::filesystem::path& path)
        : out_(path, std::ios::binary | std::ios::trunc) {}
    void write(const Bytes& bytes) {
        out_.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        written_ += bytes.size();
    }
    // Whole copies of `piece` until `total` bytes have been written in all.
    void repeat(const Bytes& piece, uint64_t total) {
        Bytes block;
        while (block.size() < 256 * 1024) {
            append(block, piece);
        }
        const uint64_t copiesPerBlock = block.size() / piece.size();
        while (written_ + block.size() <= total) {
            write(block);
        }
        for (uint64_t i = 0; i < copiesPerBlock && written_ + piece.size() <= total; ++i) {
            write(piece);
        }
    }
    // A hole of `bytes` (sparse where the file system allows).
    void skip(uint64_t bytes) {
        out_.seekp(static_cast<std::streamoff>(bytes), std::ios::cur);
        written_ += bytes;
    }
    bool finish() {
        out_.close();
        return !out_.fail();
    }

private:
    std::ofstream out_;
    uint64_t written_ = 0;
};

struct HostileInput {
    const char* name;
    const char* what;
    // Detection hint to open it with (13: the 130-byte transport test).
    int32_t hint;
    std::function<void(HostileWriter&, uint64_t scale)> write;
};

namespace hostile {

// A small movie around the sample table box `stbl`: one 320x240 video
// track.
inline Bytes movie(const Bytes& stbl) {
    const Bytes minf = container(
        "minf",
        {fullBox("vmhd", 0, 1, zeros(8)),
         container("dinf", {fullBox("dref", 0, 0, concat({u32(1), fullBox("url ", 0, 1)}))}),
         stbl});
    const Bytes mdia =
        container("mdia", {mdhdBox(12800, 25 * 512), hdlrBox("vide", "VideoHandler"), minf});
    const Bytes trak = container("trak", {tkhdBox(1, 1000, 320, 240), mdia});
    return container("moov", {mvhdBox(1000, 1000), trak});
}

inline Bytes avc1Entry() {
    const Bytes sps{0x67, 0x4D, 0x40, 0x0D, 0xEC, 0xA0, 0xA0, 0xFD, 0x80, 0x88, 0x00, 0x00,
                    0x03, 0x00, 0x08, 0x00, 0x00, 0x03, 0x01, 0x90, 0x78, 0xA1, 0x4C, 0xB0};
    const Bytes pps{0x68, 0xEB, 0xE3, 0xCB, 0x20};
    return visualSampleEntry("avc1", 320, 240, avcCBox(sps, pps, 77, 13));
}

// The 25-sample table set of one chunk at `chunkOffset`.
inline Bytes plainTables(uint32_t chunkOffset) {
    return container("stbl", {stsdBox({avc1Entry()}), sttsBox({{25, 512}}), stssBox({1}),
                              stscBox({{1, 25}}), stszBox(100, 25), stcoBox({chunkOffset})});
}

// A full box whose first payload word (an entry count) is `count` and whose
// entries stop after `entries` words.
inline Bytes countedBox(const char (&type)[5], uint32_t count, size_t entries = 0) {
    Bytes body = u32(count);
    body.insert(body.end(), entries * 4, 0x01);
    return fullBox(type, 0, 0, body);
}

// An input of `piece` again and again, to the scale.
inline HostileInput repeated(const char* name, const char* what, int32_t hint, Bytes piece) {
    return {name, what, hint, [piece = std::move(piece)](HostileWriter& w, uint64_t scale) {
                w.repeat(piece, scale);
            }};
}

// "ftyp", the movie around `stbl` and a small "mdat".
inline void writeMovieFile(HostileWriter& w, const Bytes& stbl) {
    w.write(ftypBox("isom", 0x200, {"isom", "avc1"}));
    w.write(movie(stbl));
    w.write(boxHeader("mdat", 8 + 2500));
    w.write(Bytes(2500, 0x00));
}

// `head` followed by zeros up to `size` bytes.
inline Bytes zeroPadded(Bytes head, size_t size) {
    head.resize(size, 0x00);
    return head;
}

inline Bytes mpeg2SequenceHeader() {
    // 720x576, 4:3, 25 fps, then a sequence extension (main profile).
    return {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0xFF, 0xFF, 0xE0,
            0x18, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
}

}  // namespace hostile

inline std::vector<HostileInput> hostileInputs() {
    using namespace hostile;
    std::vector<HostileInput> inputs;

    // --- MP4 ---------------------------------------------------------------
    inputs.push_back({"mp4_tiny_top_level_boxes",
                      "'ftyp', then 8-byte 'free' boxes to the scale, then 'moov' and 'mdat'", 0,
                      [](HostileWriter& w, uint64_t scale) {
                          const Bytes ftyp = ftypBox("isom", 0x200, {"isom", "avc1"});
                          w.write(ftyp);
                          w.repeat(boxHeader("free", 8), scale);
                          w.write(movie(plainTables(0)));
                          w.write(boxHeader("mdat", 8 + 2500));
                          w.write(Bytes(2500, 0x00));
                      }});
    inputs.push_back({"mp4_free_boxes", "'ftyp', then 64 KiB 'free' boxes to the scale, 'moov'", 0,
                      [](HostileWriter& w, uint64_t scale) {
                          w.write(ftypBox("isom", 0x200, {"isom", "avc1"}));
                          Bytes free = boxHeader("free", 65536);
                          free.resize(65536, 0x00);
                          w.repeat(free, scale);
                          w.write(movie(plainTables(0)));
                          w.write(boxHeader("mdat", 8 + 2500));
                          w.write(Bytes(2500, 0x00));
                      }});
    inputs.push_back({"mp4_free_hole_4gib",
                      "'ftyp', a 4 GiB 'free' box (a hole: sparse file), then 'moov' and 'mdat'", 0,
                      [](HostileWriter& w, uint64_t) {
                          w.write(ftypBox("isom", 0x200, {"isom", "avc1"}));
                          const uint64_t hole = uint64_t{4} << 30;
                          w.write(largeBoxHeader("free", 16 + hole));
                          w.skip(hole);
                          w.write(movie(plainTables(0)));
                          w.write(boxHeader("mdat", 8 + 2500));
                          w.write(Bytes(2500, 0x00));
                      }});
    inputs.push_back({"mp4_moov_claims_4gib",
                      "a 'moov' whose 64-bit size claims 4 GiB in a file of a few KiB", 0,
                      [](HostileWriter& w, uint64_t) {
                          w.write(ftypBox("isom", 0x200, {"isom", "avc1"}));
                          Bytes moov = movie(plainTables(0));
                          const Bytes header = largeBoxHeader("moov", uint64_t{4} << 30);
                          w.write(header);
                          w.write(Bytes(moov.begin() + 8, moov.end()));
                          w.write(boxHeader("mdat", 8 + 2500));
                      }});
    inputs.push_back({"mp4_moov_size_max",
                      "a 'moov' whose 32-bit size is 0xFFFFFFFF, its children 0xFFFFFFFF too", 0,
                      [](HostileWriter& w, uint64_t) {
                          w.write(ftypBox("isom", 0x200, {"isom", "avc1"}));
                          Bytes moov = movie(plainTables(0));
                          // Every box header of the movie claims the largest
                          // 32-bit size.
                          for (size_t at = 0; at + 8 <= moov.size(); ++at) {
                              if (moov[at + 4] == 't' && moov[at + 5] == 'r' &&
                                  moov[at + 6] == 'a' && moov[at + 7] == 'k') {
                                  moov[at] = moov[at + 1] = moov[at + 2] = moov[at + 3] = 0xFF;
                              }
                          }
                          moov[0] = moov[1] = moov[2] = moov[3] = 0xFF;
                          w.write(moov);
                      }});
    inputs.push_back(
        {"mp4_huge_sample_counts",
         "sample tables whose entry counts are 0xFFFFFFFF with no entries", 0,
         [](HostileWriter& w, uint64_t) {
             Bytes stsz = fullBox("stsz", 0, 0, concat({u32(0), u32(0xFFFFFFFF)}));
             const Bytes stbl = container(
                 "stbl", {stsdBox({avc1Entry()}), countedBox("stts", 0xFFFFFFFF),
                          countedBox("ctts", 0xFFFFFFFF), countedBox("stss", 0xFFFFFFFF),
                          countedBox("stsc", 0xFFFFFFFF), stsz, countedBox("stco", 0xFFFFFFFF)});
             writeMovieFile(w, stbl);
         }});
    inputs.push_back({"mp4_sample_counts_max_real",
                      "one sample-to-chunk entry of 0xFFFFFFFF samples per chunk, 1 M chunks, "
                      "a constant sample size and 0xFFFFFFFF time-to-sample samples",
                      0, [](HostileWriter& w, uint64_t) {
                          std::vector<uint32_t> chunks(1 << 20, 0x1000);
                          const Bytes stbl =
                              container("stbl", {stsdBox({avc1Entry()}), sttsBox({{0xFFFFFFFF, 1}}),
                                                 stscBox({{1, 0xFFFFFFFF}}), stszBox(1, 0xFFFFFFFF),
                                                 stcoBox(chunks)});
                          writeMovieFile(w, stbl);
                      }});
    inputs.push_back({"mp4_large_tables",
                      "a valid movie of 1.9 M samples whose 'stsz' and 'stco' fill most of "
                      "what one box tree may load (15 MiB)",
                      0, [](HostileWriter& w, uint64_t) {
                          const uint32_t count = 1900000;
                          std::vector<uint32_t> sizes(count, 100);
                          std::vector<uint32_t> offsets(count);
                          for (uint32_t i = 0; i < count; ++i) {
                              offsets[i] = 0x100000 + i * 100;
                          }
                          const Bytes stbl =
                              container("stbl", {stsdBox({avc1Entry()}), sttsBox({{count, 512}}),
                                                 stssBox({1}), stscBox({{1, 1}}), stszBox(sizes),
                                                 stcoBox(offsets)});
                          writeMovieFile(w, stbl);
                      }});
    inputs.push_back({"mp4_fragments_counts_max",
                      "'moov' with 'mvex', then 'moof' boxes whose 'trun' claims 0xFFFFFFFF "
                      "samples, to the scale",
                      0, [](HostileWriter& w, uint64_t scale) {
                          w.write(ftypBox("isom", 0x200, {"isom", "avc1"}));
                          Bytes moov = movie(plainTables(0));
                          const Bytes mvex = container("mvex", {trexBox(1, 512, 100)});
                          // Appended inside the movie: its size grows.
                          append(moov, mvex);
                          moov[0] = static_cast<uint8_t>(moov.size() >> 24);
                          moov[1] = static_cast<uint8_t>(moov.size() >> 16);
                          moov[2] = static_cast<uint8_t>(moov.size() >> 8);
                          moov[3] = static_cast<uint8_t>(moov.size());
                          w.write(moov);
                          const Bytes trun = fullBox("trun", 0, 0x000301, u32(0xFFFFFFFF));
                          const Bytes moof = container(
                              "moof", {mfhdBox(1), container("traf", {tfhdBox(1), trun})});
                          w.repeat(concat({moof, boxHeader("mdat", 8)}), scale / 4);
                      }});

    // --- program streams ---------------------------------------------------
    inputs.push_back({"ps_padding_packets",
                      "an MPEG-2 pack, then 64 KiB padding packets to the scale", 0,
                      [](HostileWriter& w, uint64_t scale) {
                          Bytes piece = makeMpeg2PackHeader(0);
                          append(piece, makePadding(65535 + 6));
                          w.repeat(piece, scale);
                      }});
    inputs.push_back(repeated("ps_pack_stuffing",
                              "MPEG-2 packs with 7 stuffing bytes and nothing else", 0,
                              makeMpeg2PackHeader(0, 0, 7)));
    inputs.push_back({"ps_mpeg1_stuffing",
                      "MPEG-1 packs, each with a video packet of 16 stuffing bytes and no "
                      "payload, to the scale",
                      0, [](HostileWriter& w, uint64_t scale) {
                          Bytes piece = makeMpeg1PackHeader(0);
                          Bytes packet{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00};
                          packet.insert(packet.end(), 16, 0xFF);
                          packet.push_back(0x0F);
                          setPesPacketLength(packet);
                          append(piece, packet);
                          w.repeat(piece, scale);
                      }});
    inputs.push_back({"ps_max_lengths",
                      "packs whose system header, PES packet and PES header lengths are all at "
                      "their maximum, to the scale",
                      0, [](HostileWriter& w, uint64_t scale) {
                          Bytes piece = makeMpeg2PackHeader(0);
                          Bytes system{0x00, 0x00, 0x01, 0xBB, 0xFF, 0xFF};
                          system.resize(6 + 0xFFFF, 0xFF);
                          append(piece, system);
                          Bytes pes{0x00, 0x00, 0x01, 0xE0, 0xFF, 0xFF, 0x80, 0xC0, 0xFF};
                          pes.resize(6 + 0xFFFF, 0xFF);
                          append(piece, pes);
                          Bytes audio{0x00, 0x00, 0x01, 0xBD, 0xFF, 0xFF, 0x80, 0x80, 0xFF};
                          audio.resize(6 + 0xFFFF, 0xFF);
                          append(piece, audio);
                          w.repeat(piece, scale);
                      }});
    inputs.push_back({"ps_sequence_headers_only",
                      "an MPEG-2 program stream whose video packets hold sequence headers and "
                      "no picture, to the scale",
                      0, [](HostileWriter& w, uint64_t scale) {
                          Bytes payload;
                          while (payload.size() < 2000) {
                              append(payload, mpeg2SequenceHeader());
                          }
                          Bytes piece = makeMpeg2PackHeader(0);
                          append(piece, makeMpeg2Pes(0xE0, 90000, payload));
                          w.repeat(piece, scale);
                      }});

    // --- transport streams -------------------------------------------------
    inputs.push_back({"ts_null_packets", "a PAT, then null packets to the scale", 0,
                      [](HostileWriter& w, uint64_t scale) {
                          for (const Bytes& p : packetizeSection(0, makePatSection({{1, 0x100}}))) {
                              w.write(p);
                          }
                          w.repeat(makeTsPacket(0x1FFF, false, 1, 0, {}), scale);
                      }});
    inputs.push_back(
        {"ts_adaptation_stuffing",
         "a PAT and a PMT, then packets of the video PID with adaptation-field stuffing only", 0,
         [](HostileWriter& w, uint64_t scale) {
             for (const Bytes& p : packetizeSection(0, makePatSection({{1, 0x100}}))) {
                 w.write(p);
             }
             for (const Bytes& p : packetizeSection(0x100, makePmtSection({{0x02, 0x101, {}}}))) {
                 w.write(p);
             }
             w.repeat(makeTsPacket(0x101, false, 2, 183, {}), scale);
         }});
    inputs.push_back(
        {"ts_thousands_of_streams",
         "a PAT of 253 programs, each PMT listing 201 streams (50 853 in all), repeated", 0,
         [](HostileWriter& w, uint64_t scale) {
             std::vector<PatEntry> programs;
             for (uint16_t i = 0; i < 253; ++i) {
                 programs.push_back(
                     {static_cast<uint16_t>(i + 1), static_cast<uint16_t>(0x20 + i)});
             }
             Bytes piece;
             for (const Bytes& p : packetizeSection(0, makePatSection(programs))) {
                 append(piece, p);
             }
             for (uint16_t i = 0; i < 253; ++i) {
                 std::vector<PmtStream> streams;
                 for (uint16_t s = 0; s < 201; ++s) {
                     streams.push_back({static_cast<uint8_t>(s % 2 == 0 ? 0x1B : 0x0F),
                                        static_cast<uint16_t>(0x200 + (i * 201 + s) % 0x1D00),
                                        {}});
                 }
                 for (const Bytes& p : packetizeSection(
                          0x20 + i, makePmtSection(streams, static_cast<uint16_t>(i + 1)))) {
                     append(piece, p);
                 }
             }
             w.repeat(piece, scale / 8);
         }});
    inputs.push_back(
        {"ts_max_lengths",
         "every length at its maximum: section lengths 0xFFF, pointer fields 255, adaptation "
         "fields 255, PES lengths 0xFFFF and PES header lengths 255",
         0, [](HostileWriter& w, uint64_t scale) {
             Bytes piece;
             Bytes pat = makeTsPacket(0, true, 1, 0, {});
             pat[4] = 0;  // pointer_field
             pat[5] = 0x00;
             pat[6] = 0xBF;
             pat[7] = 0xFF;  // section_length 0xFFF
             append(piece, pat);
             append(piece, makeTsPacket(0, true, 1, 0, {0xFF}));  // pointer 255
             for (const Bytes& p : packetizeSection(0, makePatSection({{1, 0x100}}))) {
                 append(piece, p);
             }
             Bytes pmt = makeTsPacket(0x100, true, 1, 0, {});
             pmt[4] = 0;
             pmt[5] = 0x02;
             pmt[6] = 0xBF;
             pmt[7] = 0xFF;
             append(piece, pmt);
             for (const Bytes& p :
                  packetizeSection(0x100, makePmtSection({{0x02, 0x101, {}}, {0x03, 0x102, {}}}))) {
                 append(piece, p);
             }
             Bytes pes = makeTsPacket(0x101, true, 1, 0, {});
             const Bytes header{0x00, 0x00, 0x01, 0xE0, 0xFF, 0xFF, 0x80, 0xC0, 0xFF};
             std::copy(header.begin(), header.end(), pes.begin() + 4);
             append(piece, pes);
             Bytes audio = makeTsPacket(0x102, true, 1, 0, {});
             const Bytes audioHeader{0x00, 0x00, 0x01, 0xC0, 0xFF, 0xFF, 0x80, 0x80, 0xFF};
             std::copy(audioHeader.begin(), audioHeader.end(), audio.begin() + 4);
             append(piece, audio);
             Bytes adaptation = makeTsPacket(0x101, false, 3, 0, {});
             adaptation[4] = 0xFF;  // adaptation_field_length 255
             append(piece, adaptation);
             w.repeat(piece, scale);
         }});

    // --- elementary streams and the rest -----------------------------------
    inputs.push_back(repeated("zeros", "zero bytes to the scale", 0, Bytes(4096, 0x00)));
    inputs.push_back(repeated("m2v_sequence_headers_only",
                              "an MPEG-2 video elementary stream of sequence headers, no pictures",
                              0, mpeg2SequenceHeader()));
    inputs.push_back(
        repeated("h264_parameter_sets_only", "an H.264 byte stream of parameter sets and no slices",
                 0, {0x00, 0x00, 0x00, 0x01, 0x67, 0x4D, 0x40, 0x0D, 0xEC, 0xA0, 0xA0, 0xFD, 0x80,
                     0x88, 0x00, 0x00, 0x03, 0x00, 0x08, 0x00, 0x00, 0x03, 0x01, 0x90, 0x78, 0xA1,
                     0x4C, 0xB0, 0x00, 0x00, 0x00, 0x01, 0x68, 0xEB, 0xE3, 0xCB, 0x20}));
    // AAC LC, 48 kHz, 2 channels, frame_length 8191.
    inputs.push_back(repeated("adts_max_frame_length",
                              "ADTS frames whose frame_length is 0x1FFF (the largest)", 0,
                              zeroPadded({0xFF, 0xF1, 0x4C, 0x83, 0xFF, 0xFF, 0xFC}, 8191)));
    inputs.push_back(repeated("mpeg_audio_free_format",
                              "MPEG-1 Layer III frame headers of the free-format bit rate", 0,
                              zeroPadded({0xFF, 0xFB, 0x04, 0x00}, 417)));
    // 48 kHz, frmsizecod 37 (640 kbit/s): 1280 words.
    inputs.push_back(repeated("ac3_sync_only", "AC-3 sync words with the largest frame size code",
                              0, zeroPadded({0x0B, 0x77, 0x00, 0x00, 0x25, 0x40, 0x43}, 2560)));
    Bytes pair(260, 0xFF);
    pair[0] = 0x80;
    pair[130] = 0x00;
    inputs.push_back(repeated("transport130_alternating",
                              "130-byte packets whose top bits alternate and whose bodies are 0xFF",
                              13, pair));
    return inputs;
}

}  // namespace mediainspect::test
