#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "mp4/box.h"
#include "mp4/box_parsing.h"
#include "mp4/movie_boxes.h"
#include "source/byte_source.h"
#include "support/bytes.h"
#include "support/corpus.h"
#include "support/memory_source.h"
#include "support/mp4_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;

constexpr uint64_t k4GiB = uint64_t{1} << 32;

// A file of `size` bytes that stores only a head and a tail: the bytes in
// between read as zeros and are counted, so a test can tell that nobody
// read them.
class SparseSource final : public ByteSource {
public:
    SparseSource(Bytes head, uint64_t size, Bytes tail)
        : head_(std::move(head)), tail_(std::move(tail)), size_(size) {}

    uint32_t read(void* buffer, uint32_t count) override {
        if (position_ >= size_) {
            return 0;
        }
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, size_ - position_));
        auto* out = static_cast<uint8_t*>(buffer);
        const uint64_t tailStart = size_ - tail_.size();
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t at = position_ + i;
            if (at < head_.size()) {
                out[i] = head_[at];
            } else if (at >= tailStart) {
                out[i] = tail_[at - tailStart];
            } else {
                out[i] = 0;
                ++gapBytesRead_;
            }
        }
        position_ += n;
        bytesRead_ += n;
        return n;
    }
    uint32_t seek(uint32_t low, uint32_t high) override {
        position_ = (static_cast<uint64_t>(high) << 32) | low;
        return 0;
    }
    uint64_t size() override { return size_; }
    uint64_t tell() override { return position_; }

    [[nodiscard]] uint64_t bytesRead() const { return bytesRead_; }
    [[nodiscard]] uint64_t gapBytesRead() const { return gapBytesRead_; }

private:
    Bytes head_;
    Bytes tail_;
    uint64_t size_;
    uint64_t position_ = 0;
    uint64_t bytesRead_ = 0;
    uint64_t gapBytesRead_ = 0;
};

Bytes movieBox() {
    return test::container(
        "moov", {test::mvhdBox(1000, 2000), test::container("trak", {test::tkhdBox(1, 2000)})});
}

BoxTree load(const Bytes& file) {
    test::MemorySource source(file);
    return loadBoxTree(source);
}

std::vector<uint32_t> topLevelTypes(const Box* first) {
    std::vector<uint32_t> types;
    for (const Box* box = first; box != nullptr; box = box->nextSibling) {
        types.push_back(box->boxType);
    }
    return types;
}

struct LoadCase {
    const char* name;
    Bytes file;
    std::vector<uint32_t> types;  // empty: no tree
};

TEST(LoadBoxTree, WholeBoxSequencesWithMovieAndMediaData) {
    const Bytes ftyp = test::ftypBox("isom", 0x200, {"isom", "mp41"});
    const Bytes mdat = test::box("mdat", test::zeros(100));
    const uint32_t f = fourCc("ftyp");
    const uint32_t m = fourCc("moov");
    const uint32_t d = fourCc("mdat");
    const LoadCase cases[] = {
        {"ftyp mdat moov", test::concat({ftyp, mdat, movieBox()}), {f, d, m}},
        {"ftyp moov mdat", test::concat({ftyp, movieBox(), mdat}), {f, m, d}},
        {"free and unknown boxes kept",
         test::concat({ftyp, test::box("wide"), movieBox(), test::box("abcd"), mdat}),
         {f, fourCc("wide"), m, fourCc("abcd"), d}},
        {"no media data", test::concat({ftyp, movieBox(), test::box("free")}), {}},
        {"no movie", test::concat({ftyp, mdat, test::box("free")}), {}},
        {"empty file", Bytes{}, {}},
        {"last box stored size 0 runs to the end",
         test::concat({ftyp, movieBox(), test::boxHeader("mdat", 0), test::zeros(50)}),
         {f, m, d}},
        {"box running past the end",
         test::concat({ftyp, movieBox(), test::boxHeader("mdat", 200), test::zeros(50)}),
         {}},
        {"box smaller than its header",
         test::concat({ftyp, movieBox(), mdat, test::boxHeader("free", 4)}),
         {}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BoxTree tree = load(c.file);
        if (c.types.empty()) {
            EXPECT_EQ(tree, nullptr);
        } else {
            ASSERT_NE(tree, nullptr);
            EXPECT_EQ(topLevelTypes(tree.get()), c.types);
        }
    }
}

TEST(LoadBoxTree, OneToSevenStrayTrailingBytesGiveNoTree) {
    const Bytes good = test::concat({test::ftypBox(), movieBox(), test::box("mdat")});
    ASSERT_NE(load(good), nullptr);
    for (size_t stray = 1; stray <= 7; ++stray) {
        SCOPED_TRACE(stray);
        Bytes file = good;
        file.insert(file.end(), stray, 0x5A);
        EXPECT_EQ(load(file), nullptr);
    }
}

TEST(LoadBoxTree, MediaDataNodeKeepsItsStoredSize) {
    const BoxTree tree =
        load(test::concat({test::ftypBox(), test::box("mdat", test::zeros(1000)), movieBox()}));
    ASSERT_NE(tree, nullptr);
    const Box* mdat = tree->nextSibling;
    ASSERT_EQ(mdat->boxType, fourCc("mdat"));
    EXPECT_EQ(mdat->boxSize, 1008U);
}

TEST(LoadBoxTree, StoredZeroMediaDataRunsToTheEnd) {
    const BoxTree tree = load(
        test::concat({test::ftypBox(), movieBox(), test::boxHeader("mdat", 0), test::zeros(92)}));
    ASSERT_NE(tree, nullptr);
    const Box* mdat = tree->nextSibling->nextSibling;
    ASSERT_EQ(mdat->boxType, fourCc("mdat"));
    EXPECT_EQ(mdat->boxSize, 100U);
}

TEST(LoadBoxTree, LargeMediaDataIsSkippedWithoutReadingIt) {
    // ftyp, then a 64-bit "mdat" of 5 GiB, then "moov" at the end.
    const Bytes ftyp = test::ftypBox();
    const uint64_t mdatSize = 5 * k4GiB / 4;
    const Bytes head = test::concat({ftyp, test::largeBoxHeader("mdat", mdatSize)});
    const Bytes moov = movieBox();
    SparseSource source(head, ftyp.size() + mdatSize + moov.size(), moov);
    ASSERT_GT(source.size(), k4GiB);
    const BoxTree tree = loadBoxTree(source);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(source.gapBytesRead(), 0U);
    EXPECT_EQ(source.bytesRead(), head.size() + moov.size());
    const Box* mdat = tree->nextSibling;
    ASSERT_EQ(mdat->boxType, fourCc("mdat"));
    EXPECT_EQ(mdat->boxSize, 1U);
    EXPECT_EQ(mdat->largeSize, mdatSize);
    const Box* movie = mdat->nextSibling;
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->boxType, fourCc("moov"));
    EXPECT_NE(findBox(movie->firstChild, fourCc("tkhd")), nullptr);
}

// A box whose payload is parsed ("udta" here) is read into memory: one of
// 4 GiB gives no tree, and none of it is read.
TEST(LoadBoxTree, NonMediaBoxOfFourGibibytesGivesNoTree) {
    const Bytes head = test::concat(
        {test::ftypBox(), test::box("mdat"), movieBox(), test::largeBoxHeader("udta", k4GiB)});
    SparseSource source(head, head.size() - 16 + k4GiB, {});
    EXPECT_EQ(loadBoxTree(source), nullptr);
    EXPECT_EQ(source.gapBytesRead(), 0U);
}

// Free space is skipped like media data: a "free" box of 4 GiB costs a
// seek, and the movie behind it loads.
TEST(LoadBoxTree, FreeSpaceIsSkippedWithoutReadingIt) {
    const Bytes head = test::concat({test::ftypBox(), test::largeBoxHeader("free", k4GiB)});
    const Bytes tail =
        test::concat({movieBox(), test::box("mdat"), test::box("skip", test::zeros(64))});
    SparseSource source(head, head.size() - 16 + k4GiB + tail.size(), tail);
    const BoxTree tree = loadBoxTree(source);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(topLevelTypes(tree.get()),
              (std::vector<uint32_t>{fourCc("ftyp"), fourCc("free"), fourCc("moov"), fourCc("mdat"),
                                     fourCc("skip")}));
    EXPECT_EQ(source.gapBytesRead(), 0U);
    EXPECT_LT(source.bytesRead(), head.size() + tail.size());
}

// A file of more top-level boxes than a tree may hold gives no tree, and
// the loader stops reading there instead of walking every box.
TEST(LoadBoxTree, MoreBoxesThanATreeHoldsGiveNoTree) {
    Bytes file = test::concat({test::ftypBox(), movieBox(), test::box("mdat")});
    for (size_t i = 0; i < 2 * kMaxTreeBoxes; ++i) {
        test::append(file, test::box("free"));
    }
    const uint64_t size = file.size();
    SparseSource source(std::move(file), size, {});
    EXPECT_EQ(loadBoxTree(source), nullptr);
    EXPECT_LT(source.bytesRead(), size * 6 / 10);
}

// Boxes nested inside one top-level box count too: a movie of millions of
// empty children is cut at the allowance, not held in memory whole.
TEST(LoadBoxTree, NestedBoxesCountTowardsTheAllowance) {
    Bytes children;
    for (size_t i = 0; i < kMaxTreeBoxes + 10; ++i) {
        test::append(children, test::box("free"));
    }
    const BoxTree tree =
        load(test::concat({test::ftypBox(), test::box("mdat"), test::box("moov", children)}));
    ASSERT_NE(tree, nullptr);
    const Box* movie = findBox(tree.get(), fourCc("moov"));
    ASSERT_NE(movie, nullptr);
    size_t count = 0;
    for (const Box* child = movie->firstChild; child != nullptr; child = child->nextSibling) {
        ++count;
    }
    EXPECT_LT(count, kMaxTreeBoxes);
    EXPECT_GT(count, kMaxTreeBoxes - 10);
}

// The parsed boxes of one tree are read into memory up to 16 MiB in all:
// two user-data boxes of 9 MiB give no tree.
TEST(LoadBoxTree, MoreParsedBytesThanTheLoadBoundGiveNoTree) {
    const Bytes big = test::box("udta", test::zeros(9 << 20));
    EXPECT_NE(load(test::concat({test::ftypBox(), movieBox(), big, test::box("mdat")})), nullptr);
    EXPECT_EQ(load(test::concat({test::ftypBox(), movieBox(), big, big, test::box("mdat")})),
              nullptr);
}

TEST(LoadBoxTree, MovieWithSixtyFourBitSizeIsDecodedBehindItsSixteenByteHeader) {
    const BoxTree tree =
        load(test::concat({test::ftypBox(), test::largeBox("moov", test::mvhdBox(90000, 180000)),
                           test::box("mdat")}));
    ASSERT_NE(tree, nullptr);
    const Box* moov = tree->nextSibling;
    ASSERT_EQ(moov->boxType, fourCc("moov"));
    const auto* mvhd = boxAs<MovieHeaderBox>(moov->firstChild);
    ASSERT_NE(mvhd, nullptr);
    EXPECT_EQ(mvhd->timescale, 90000U);
    EXPECT_EQ(mvhd->duration, 180000U);
}

TEST(LoadBoxTree, BoxLargerThanTheFirstBufferIsReadWhole) {
    // A "moov" of 3 MiB: the buffer grows and the header read first stays.
    const Bytes moov = test::container(
        "moov", {test::box("free", test::zeros(3 << 20)), test::mvhdBox(48000, 96000)});
    const BoxTree tree =
        load(test::concat({test::ftypBox(), moov, test::box("mdat"), test::box("free")}));
    ASSERT_NE(tree, nullptr);
    const Box* movie = tree->nextSibling;
    ASSERT_EQ(movie->boxType, fourCc("moov"));
    const auto* mvhd = boxAs<MovieHeaderBox>(findBox(movie->firstChild, fourCc("mvhd")));
    ASSERT_NE(mvhd, nullptr);
    EXPECT_EQ(mvhd->timescale, 48000U);
    EXPECT_EQ(boxAs<FileTypeBox>(tree.get())->majorBrand, fourCc("isom"));
}

TEST(LoadBoxTree, TopLevelBoxTooShortForItsReaderIsKeptWithItsHead) {
    const BoxTree tree =
        load(test::concat({test::box("ftyp", test::zeros(2)), movieBox(), test::box("mdat")}));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->boxType, fourCc("ftyp"));
    EXPECT_EQ(boxAs<FileTypeBox>(tree.get()), nullptr);
}

TEST(LoadBoxTree, ManyFragmentsLoad) {
    Bytes file = test::concat({test::ftypBox(), movieBox()});
    for (int i = 0; i < 20000; ++i) {
        test::append(file, test::container("moof", {test::box("free")}));
        test::append(file, test::box("mdat", test::zeros(4)));
    }
    const BoxTree tree = load(file);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(topLevelTypes(tree.get()).size(), 40002U);
}

PathString toPathString(const std::filesystem::path& path) {
    const std::u16string units = path.u16string();
    return {units.begin(), units.end()};
}

TEST(LoadBoxTreeFromFile, LoadsAFileAndRefusesAMissingOne) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("mediainspect_box_tree_loader_" +
         std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "movie.mp4";
    const Bytes bytes =
        test::concat({test::ftypBox(), movieBox(), test::box("mdat", test::zeros(9))});
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    const BoxTree tree = loadBoxTreeFromFile(toPathString(file).c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(topLevelTypes(tree.get()),
              (std::vector<uint32_t>{fourCc("ftyp"), fourCc("moov"), fourCc("mdat")}));
    EXPECT_EQ(loadBoxTreeFromFile(toPathString(dir / "missing.mp4").c_str()), nullptr);
    EXPECT_EQ(loadBoxTreeFromFile(nullptr), nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mediainspect

namespace mediainspect {
namespace {

// Every MP4, QuickTime and 3GP file of the corpus loads, but for the three
// that are broken on purpose; the media data adds up to what the file
// holds beyond its other boxes.
TEST(LoadBoxTreeCorpus, EveryFileLoadsButTheBrokenOnes) {
    const std::set<std::string> broken{"mp4_no_mdat.mp4", "mp4_overrun.mp4",
                                       "mp4_trailing_byte.mp4"};
    size_t files = 0;
    for (const auto& item : std::filesystem::directory_iterator(test::corpusDir())) {
        const std::string name = item.path().filename().string();
        const std::string extension = item.path().extension().string();
        if (extension != ".mp4" && extension != ".mov" && extension != ".3gp") {
            continue;
        }
        SCOPED_TRACE(name);
        ++files;
        const BoxTree tree = loadBoxTreeFromFile(toPathString(item.path()).c_str());
        if (broken.count(name) != 0) {
            EXPECT_EQ(tree, nullptr);
            continue;
        }
        ASSERT_NE(tree, nullptr);
        uint64_t total = 0;
        bool sawMovie = false;
        for (const Box* box = tree.get(); box != nullptr; box = box->nextSibling) {
            total += box->boxSize == 1 ? box->largeSize : box->boxSize;
            sawMovie = sawMovie || box->boxType == fourCc("moov");
        }
        EXPECT_TRUE(sawMovie);
        EXPECT_EQ(total, std::filesystem::file_size(item.path()));
    }
    if (files == 0) {
        GTEST_SKIP() << "no MP4 files in the corpus";
    }
}

}  // namespace
}  // namespace mediainspect
