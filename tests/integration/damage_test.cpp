// Whole-corpus damage test: every media file of the corpus, cut at a spread
// of lengths and with bytes flipped or overwritten at a spread of offsets
// (the head, the structures readers parse first: MP4 boxes, transport
// tables, pack, system and sequence headers, audio frame headers; and
// anywhere), is written to a temporary file and opened through the
// MediaInspector as a host opens it, with extended detection off and, where
// it can change what is found (unrecognised files, bare video streams), on.
// Every getter and property, GetDuration, GetTimingSummary and the four
// transport and re-open operations run on each copy; every call must answer
// one of the HRESULTs documented for it, with results in range, and none may
// run longer than the watchdog's bound (tests/support/inspector_calls.cpp
// lists the results of each call).  Under the sanitizer build a read or
// write out of bounds, a leak or undefined behaviour is reported.
//
// The corpus is dealt into kShards test cases (largest files first, in turn)
// so that ctest spreads the work over the cores.  Every choice of length,
// offset and value comes from std::mt19937 (its sequence is fixed by the
// standard) seeded by the file's name, so a failure names a copy that can be
// made again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mediainspect/container_type.h"
#include "mediainspect/media_inspector.h"
#include "support/corpus.h"
#include "support/inspector_calls.h"
#include "support/mp4_box_walk.h"
#include "support/temp_media_file.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

constexpr int kShards = 24;

size_t damageScale() {
    const char* text = std::getenv("MEDIAINSPECT_DAMAGE_SCALE");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
    return value >= 1 && value <= 1000 ? static_cast<size_t>(value) : 1;
}

// Copies per file.  Cuts: the fixed lengths below (those shorter than the
// file), kStructureCuts inside parsed structures and kSpreadCuts through the
// file.  Overwrites: kHeadDamages in the first 64 bytes, kStructureDamages
// on parsed structures, kAnywhereDamages at any offset.  All but the fixed
// cuts are multiplied by MEDIAINSPECT_DAMAGE_SCALE (1 to 1000, default 1)
// for longer runs.
constexpr size_t kFixedCuts[] = {0, 1, 4, 8, 16, 44, 187, 188, 189, 2047, 2048, 2049, 2324};
constexpr size_t kStructureCuts = 8;
constexpr size_t kSpreadCuts = 12;
constexpr size_t kHeadDamages = 12;
constexpr size_t kStructureDamages = 40;
constexpr size_t kAnywhereDamages = 24;

// ---------------------------------------------------------------------------
// Where the readers look first: offsets of the structures in a file.

uint32_t fnv1a(std::string_view text) {
    uint32_t hash = 2166136261U;
    for (const char c : text) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619U;
    }
    return hash;
}

// Header fields of every MP4 box: size, type, version and flags, the first
// payload words (entry counts and the like).
void addBoxPoints(const std::vector<uint8_t>& bytes, std::vector<size_t>& points) {
    std::vector<test::Mp4BoxAt> boxes;
    test::walkMp4Boxes(bytes, 0, bytes.size(), 0, boxes);
    for (const test::Mp4BoxAt& box : boxes) {
        for (const size_t delta : {0, 3, 4, 8, 12, 15}) {
            if (delta < box.size) {
                points.push_back(box.offset + delta);
            }
        }
    }
}

// The packet grid of a transport stream: stride 188, 192 or 204 and the
// first sync byte; stride 0 when there is none.
struct PacketGrid {
    size_t stride = 0;
    size_t first = 0;
};

PacketGrid findPacketGrid(const std::vector<uint8_t>& bytes) {
    for (const size_t stride : {188, 192, 204}) {
        for (const size_t first : {0, 4}) {
            bool all = bytes.size() >= first + 5 * stride;
            for (size_t k = 0; all && k < 5; ++k) {
                all = bytes[first + k * stride] == 0x47;
            }
            if (all) {
                return {stride, first};
            }
        }
    }
    return {};
}

// PAT and PMT packets of a transport stream (the PMT PIDs as the first PAT
// lists them): packet header, pointer field, section header, the program
// and stream loops.
void addTablePoints(const std::vector<uint8_t>& bytes, std::vector<size_t>& points) {
    const PacketGrid grid = findPacketGrid(bytes);
    if (grid.stride == 0) {
        return;
    }
    std::vector<uint32_t> pmtPids;
    size_t tables = 0;
    for (size_t at = grid.first; at + 188 <= bytes.size() && tables < 24; at += grid.stride) {
        if (bytes[at] != 0x47) {
            continue;
        }
        const uint32_t pid = ((uint32_t{bytes[at + 1]} & 0x1F) << 8) | bytes[at + 2];
        const bool start = (bytes[at + 1] & 0x40) != 0;
        if (pid == 0 && start && pmtPids.empty()) {
            // pointer_field, then the PAT section: 8 header bytes and the
            // 4-byte program entries.
            const size_t section = at + 5 + bytes[at + 4];
            if (section + 8 < at + 188) {
                const size_t length =
                    ((size_t{bytes[section + 1]} & 0x0F) << 8) | bytes[section + 2];
                for (size_t e = section + 8; e + 4 <= at + 188 && e + 4 <= section + 3 + length - 4;
                     e += 4) {
                    const uint32_t number = (uint32_t{bytes[e]} << 8) | bytes[e + 1];
                    if (number != 0) {
                        pmtPids.push_back(((uint32_t{bytes[e + 2]} & 0x1F) << 8) | bytes[e + 3]);
                    }
                }
            }
        }
        const bool table =
            pid == 0 || std::find(pmtPids.begin(), pmtPids.end(), pid) != pmtPids.end();
        if (table) {
            ++tables;
            for (const size_t delta : {1, 3, 4, 5, 6, 7, 10, 12, 13, 15, 16, 17, 18, 20, 22}) {
                points.push_back(at + delta);
            }
        }
    }
}

// Start codes of program streams and video elementary streams (pack, system
// header, PES and sequence headers, H.264 and H.265 parameter sets) and the
// frame syncs of audio elementary streams, in the first MiB.
void addStartCodePoints(const std::vector<uint8_t>& bytes, std::vector<size_t>& points) {
    const size_t end = std::min<size_t>(bytes.size(), 1024 * 1024);
    size_t found = 0;
    for (size_t i = 0; i + 8 <= end && found < 4000; ++i) {
        bool hit = false;
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            hit = true;
        } else if (bytes[i] == 0x0B && bytes[i + 1] == 0x77) {  // AC-3, E-AC-3
            hit = true;
        } else if (bytes[i] == 0xFF && (bytes[i + 1] & 0xE0) == 0xE0) {  // MPEG audio, ADTS
            hit = true;
        } else if (bytes[i] == 0x7F && bytes[i + 1] == 0xFE && bytes[i + 2] == 0x80 &&
                   bytes[i + 3] == 0x01) {  // DTS
            hit = true;
        }
        if (hit) {
            ++found;
            for (const size_t delta : {2, 3, 4, 5, 6, 8, 11}) {
                points.push_back(i + delta);
            }
        }
    }
}

std::vector<size_t> structurePoints(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> points;
    addBoxPoints(bytes, points);
    addTablePoints(bytes, points);
    addStartCodePoints(bytes, points);
    points.erase(
        std::remove_if(points.begin(), points.end(), [&](size_t p) { return p >= bytes.size(); }),
        points.end());
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// ---------------------------------------------------------------------------
// The copies.

enum class Damage { kCut, kFlip, kZeros, kOnes, kRandom };

struct Copy {
    Damage damage;
    size_t at;      // cut length, or the first byte overwritten
    size_t length;  // bytes overwritten
};

std::string describe(const Copy& copy) {
    static constexpr const char* kNames[] = {"cut at", "bit flip at", "zeros at", "0xFF at",
                                             "random bytes at"};
    std::string text = kNames[static_cast<int>(copy.damage)];
    text += ' ';
    text += std::to_string(copy.at);
    if (copy.damage != Damage::kCut && copy.damage != Damage::kFlip) {
        text += " length " + std::to_string(copy.length);
    }
    return text;
}

class CopyMaker {
public:
    CopyMaker(const std::vector<uint8_t>& original, const std::string& name)
        : original_(original), engine_(fnv1a(name)) {}

    size_t below(size_t bound) { return bound == 0 ? 0 : engine_() % bound; }

    std::vector<Copy> plan() {
        const size_t scale = damageScale();
        const size_t size = original_.size();
        const std::vector<size_t> points = structurePoints(original_);
        std::vector<Copy> copies;
        for (const size_t cut : kFixedCuts) {
            if (cut < size) {
                copies.push_back({Damage::kCut, cut, 0});
            }
        }
        for (size_t i = 0; i < kStructureCuts * scale && !points.empty(); ++i) {
            copies.push_back({Damage::kCut, points[below(points.size())], 0});
        }
        const size_t spreadCuts = kSpreadCuts * scale;
        for (size_t i = 1; i <= spreadCuts; ++i) {
            copies.push_back({Damage::kCut, size * i / (spreadCuts + 1) + below(188), 0});
        }
        if (size == 0) {
            return copies;
        }
        size_t kind = below(4);
        const auto overwrite = [&](size_t at) {
            const auto damage = static_cast<Damage>(1 + kind++ % 4);
            const size_t length = damage == Damage::kFlip ? 1 : 1 + below(below(2) == 0 ? 4 : 64);
            copies.push_back({damage, at, length});
        };
        for (size_t i = 0; i < kHeadDamages * scale; ++i) {
            overwrite(below(std::min<size_t>(size, 64)));
        }
        const size_t structureDamages = kStructureDamages * scale;
        for (size_t i = 0; i < structureDamages && !points.empty(); ++i) {
            // Evenly through the structures, at a random one of each stretch.
            const size_t from = i * points.size() / structureDamages;
            const size_t to = std::max(from + 1, (i + 1) * points.size() / structureDamages);
            overwrite(points[from + below(to - from)]);
        }
        for (size_t i = 0; i < kAnywhereDamages * scale; ++i) {
            overwrite(below(size));
        }
        return copies;
    }

    std::vector<uint8_t> make(const Copy& copy) {
        if (copy.damage == Damage::kCut) {
            const size_t length = std::min(copy.at, original_.size());
            return {original_.begin(), original_.begin() + static_cast<std::ptrdiff_t>(length)};
        }
        std::vector<uint8_t> bytes = original_;
        const size_t end = std::min(bytes.size(), copy.at + copy.length);
        for (size_t i = copy.at; i < end; ++i) {
            switch (copy.damage) {
                case Damage::kFlip:
                    bytes[i] ^= static_cast<uint8_t>(1U << below(8));
                    break;
                case Damage::kZeros:
                    bytes[i] = 0x00;
                    break;
                case Damage::kOnes:
                    bytes[i] = 0xFF;
                    break;
                default:
                    bytes[i] = static_cast<uint8_t>(engine_());
                    break;
            }
        }
        return bytes;
    }

private:
    const std::vector<uint8_t>& original_;
    std::mt19937 engine_;
};

// ---------------------------------------------------------------------------
// The corpus, dealt into shards.

bool isMediaFile(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::string extension = path.extension().string();
    return !name.empty() && name[0] != '.' && extension != ".json" && extension != ".recipe" &&
           extension != ".txt" && extension != ".jpg" && name.rfind(".tmp.", 0) != 0;
}

// Largest first, dealt in turn, so that the shards cost about the same.
std::vector<fs::path> shardFiles(int shard) {
    std::vector<std::pair<uintmax_t, fs::path>> files;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(test::corpusDir(), ec)) {
        if (entry.is_regular_file() && isMediaFile(entry.path())) {
            files.emplace_back(entry.file_size(ec), entry.path());
        }
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<fs::path> mine;
    for (size_t i = static_cast<size_t>(shard); i < files.size(); i += kShards) {
        mine.push_back(files[i].second);
    }
    return mine;
}

class DamageTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(calls_.create()); }
    void TearDown() override { calls_.release(); }

    void runCopy(const std::vector<uint8_t>& bytes, const std::string& subject, bool dss,
                 uint64_t offset) {
        ASSERT_TRUE(file_.write(bytes)) << subject;
        const int32_t hint = dss ? static_cast<int32_t>(kContainerTransport130) : 0;
        const PathChar* path = file_.path().c_str();
        int32_t plain = -1;
        ASSERT_NO_FATAL_FAILURE(calls_.openAndRunAll(path, 0, hint, offset, subject, &plain));
        // Elsewhere the extended pass would repeat the plain one.
        if (test::extendedDetectionMatters(plain)) {
            int32_t extended = -1;
            ASSERT_NO_FATAL_FAILURE(
                calls_.openAndRunAll(path, 1, hint, offset, subject, &extended));
        }
    }

    test::InspectorCalls calls_;
    test::TempMediaFile file_{"damage"};
};

TEST_P(DamageTest, DamagedCopiesOfCorpusFiles) {
    const std::vector<fs::path> files = shardFiles(GetParam());
    if (files.empty()) {
        GTEST_SKIP() << "no corpus files for this shard in " << test::corpusDir();
    }
    for (const fs::path& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const std::vector<uint8_t> original = test::readFileBytes(path.string());
        const bool dss = path.extension() == ".dss";
        CopyMaker maker(original, name);
        const std::vector<Copy> copies = maker.plan();
        for (size_t i = 0; i < copies.size(); ++i) {
            const std::string subject = name + ", " + describe(copies[i]);
            SCOPED_TRACE(subject);
            const std::vector<uint8_t> bytes = maker.make(copies[i]);
            // Every third copy runs the transport and re-open operations
            // from the middle of the file, the others from its start.
            const uint64_t offset = i % 3 == 2 ? bytes.size() / 2 : 0;
            ASSERT_NO_FATAL_FAILURE(runCopy(bytes, subject, dss, offset));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, DamageTest, ::testing::Range(0, kShards));

}  // namespace
}  // namespace mediainspect
