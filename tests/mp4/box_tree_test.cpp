/*
 * Builds boxes byte by byte with the test builders, parses them and checks the resulting tree:
 * header lengths and sizes, children, search order, freeing and C strings. Most parsing goes
 * through two helpers that hand the parser a local copy of the input and return an owning tree, so
 * the checks run after that copy is gone. A box that does not fit gives null, while a box whose
 * fields do not fit keeps its head only, which shows as a null result of boxAs. The search tests
 * give "free" boxes different lengths and read boxSize to tell which one was found. The random
 * test at the end of that group compares the search with a short recursive model.
 */
#include "mp4/box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp4/box_parsing.h"
#include "mp4/movie_boxes.h"
#include "mp4/sample_entries.h"
#include "support/bytes.h"
#include "support/mp4_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;

// Parses one box. The copy is local and the tree outlives it, so a box that kept a pointer into
// its input would be left dangling by the time a test looks at it.
BoxTree parseExact(const Bytes& bytes) {
    const auto copy = test::exactCopy(bytes);
    return BoxTree(parseBox({copy.get(), bytes.size()}));
}

// The list version of parseExact: siblings at the top level instead of one box. The returned tree
// owns the whole chain through its first box, and is null if the list holds no box.
BoxTree parseListExact(const Bytes& bytes) {
    const auto copy = test::exactCopy(bytes);
    Box* first = nullptr;
    parseBoxList({copy.get(), bytes.size()}, &first);
    return BoxTree(first);
}

// Follows nextSibling only, so children are left out. A null start gives an empty vector.
// Comparing the whole vector checks order and length at once, so an extra box at the end fails as
// well.
std::vector<uint32_t> typesOf(const Box* first) {
    std::vector<uint32_t> types;
    for (const Box* box = first; box != nullptr; box = box->nextSibling) {
        types.push_back(box->boxType);
    }
    return types;
}

// --- readBoxHeader / readFullBoxHeader ----------------------------------

struct HeaderCase {
    const char* name;
    Bytes bytes;
    // Expected return value: the number of bytes before the payload, or 0 when the header is not
    // complete.
    size_t headerLength;
    // Expected size field after the call. It holds 1 when the real size is in the 64-bit field.
    uint32_t boxSize;
    uint64_t largeSize;
};

TEST(ReadBoxHeader, LengthsAndSizes) {
    // The lengths add up from the parts: 8 for size and type, 8 more for a 64-bit size, 16 more
    // for a "uuid" type and another 8 for a PROF one, so 8 + 16 + 8 = 32. The two cases that
    // return 0 still expect boxSize to be filled in, so a zero result does not mean an unchanged
    // record.
    const HeaderCase cases[] = {
        {"plain", test::box("free", test::zeros(4)), 8, 12, 0},
        {"stored zero takes the bytes given", test::boxHeader("free", 0), 8, 8, 0},
        {"large size", test::largeBox("free", test::zeros(2)), 16, 1, 18},
        {"large size cut short", test::concat({test::u32(1), test::u32(fourCc("free"))}), 0, 1, 0},
        {"uuid", test::uuidBox(test::userTypeStartingWith("abcd")), 24, 24, 0},
        {"PROF uuid has 8 more bytes",
         test::uuidBox(test::userTypeStartingWith("PROF"), test::zeros(8)), 32, 32, 0},
        {"PROF uuid without its 8 bytes", test::uuidBox(test::userTypeStartingWith("PROF")), 0, 24,
         0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so that a value left over from the case before cannot
        // satisfy a check.
        Box box;
        EXPECT_EQ(readBoxHeader(box, c.bytes), c.headerLength);
        EXPECT_EQ(box.boxSize, c.boxSize);
        EXPECT_EQ(box.largeSize, c.largeSize);
    }
}

TEST(ReadBoxHeader, FewerThanEightBytesLeaveTheRecordUntouched) {
    Box box;
    // A marker value: 77 is not in the input, so finding it afterwards shows that nothing was
    // written. This differs from a 64-bit size cut short, where boxSize is already set when the
    // call returns 0.
    box.boxSize = 77;
    const Bytes bytes{0, 0, 0, 8, 'f', 'r', 'e'};
    EXPECT_EQ(readBoxHeader(box, bytes), 0U);
    EXPECT_EQ(box.boxSize, 77U);
}

TEST(ReadBoxHeader, UuidCopiesTheExtendedType) {
    const auto userType = test::userTypeStartingWith("wzkq");
    Box box;
    // The header is 4 bytes of size, 4 of type and 16 of extended type. The test stops here on any
    // other length, as the extended type would then mean nothing.
    ASSERT_EQ(readBoxHeader(box, test::uuidBox(userType)), 24U);
    EXPECT_EQ(box.boxType, fourCc("uuid"));
    EXPECT_EQ(box.extendedType, userType);
}

TEST(ReadFullBoxHeader, ReadsVersionAndFlagsWord) {
    Box box;
    EXPECT_EQ(readFullBoxHeader(box, test::fullBox("mvhd", 1, 0x000203)), 12U);
    EXPECT_EQ(box.version, 1);
    // The flags field keeps the whole 32-bit word, with the version in the top byte: version 1 and
    // flags 0x000203 give 0x01000203. Code that looks at single flags has to mask them out.
    EXPECT_EQ(box.flags, 0x01000203U);
}

// Three payload bytes are one short of the version and flags word. The result is 8 and not 0, so a
// caller that needs the word must check for 12 and not just for a nonzero length.
TEST(ReadFullBoxHeader, WithoutRoomForTheWordGivesThePlainLength) {
    Box box;
    EXPECT_EQ(readFullBoxHeader(box, test::box("mvhd", test::zeros(3))), 8U);
    EXPECT_EQ(box.flags, 0U);
}

// --- parseBox -----------------------------------------------------------

struct RejectCase {
    const char* name;
    Bytes bytes;
};

TEST(ParseBox, RejectsBoxesThatDoNotFit) {
    // The stored size is 16, but after the pop only 15 bytes are left.
    Bytes tooLarge = test::box("free", test::zeros(8));
    tooLarge.pop_back();
    // Where a size is too small, enough bytes are supplied, so the size itself is what gets the
    // box turned down. Size 7 comes with 12 bytes and is below the 8-byte header; the 64-bit size
    // 15 comes with 20 bytes and is below its own 16-byte header. Stored sizes 0 and 1 are special
    // forms, which is why the plain cases use 2 and 7.
    const RejectCase cases[] = {
        {"fewer than 8 bytes", Bytes{0, 0, 0, 8, 'f', 'r', 'e'}},
        {"size beyond the bytes", tooLarge},
        {"size 7", test::concat({test::u32(7), test::u32(fourCc("free")), test::zeros(4)})},
        {"size 2", test::concat({test::u32(2), test::u32(fourCc("free"))})},
        {"64-bit size below 16", test::concat({test::largeBoxHeader("free", 15), test::zeros(4)})},
        {"64-bit size beyond the bytes", test::largeBoxHeader("free", 17)},
        {"64-bit size without its word", test::concat({test::u32(1), test::u32(fourCc("free"))})},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseExact(c.bytes), nullptr);
    }
}

TEST(ParseBox, StoredZeroSizeTakesTheBytesGiven) {
    const Bytes bytes = test::concat({test::boxHeader("skip", 0), test::zeros(12)});
    const BoxTree box = parseExact(bytes);
    ASSERT_NE(box, nullptr);
    // The stored 0 is replaced by the real length, 8 header bytes plus 12 of payload.
    EXPECT_EQ(box->boxSize, 20U);
}

TEST(ParseBox, ReaderSeesOnlyItsOwnBytes) {
    // An "mvhd" whose stored size leaves its fields outside: the bytes
    // after it are not read as its fields, the box keeps its head only.
    Bytes mvhd = test::mvhdBox(600, 1200);
    // Swaps the first four bytes, the size, for 16. That leaves 8 payload bytes inside the box,
    // while the other field bytes still follow it in the input. A reader that ran past the box
    // would find valid values there and wrongly produce a full movie header.
    const Bytes shortHead = test::concat({test::u32(16), Bytes(mvhd.begin() + 4, mvhd.end())});
    const BoxTree box = parseExact(shortHead);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->boxType, fourCc("mvhd"));
    // The type code matches and the cast still gives null: boxAs tells whether the fields were
    // read, which boxType alone does not.
    EXPECT_EQ(boxAs<MovieHeaderBox>(box.get()), nullptr);
}

TEST(ParseBox, ContainerWithSixtyFourBitSizeReadsChildrenBehindSixteenBytes) {
    const BoxTree box = parseExact(test::largeBox("moov", test::mvhdBox(1000, 5000)));
    ASSERT_NE(box, nullptr);
    // For a 64-bit size the 32-bit field keeps its 1, so it must not be used as the length of the
    // box.
    EXPECT_EQ(box->boxSize, 1U);
    ASSERT_NE(box->firstChild, nullptr);
    const auto* mvhd = boxAs<MovieHeaderBox>(box->firstChild);
    ASSERT_NE(mvhd, nullptr);
    EXPECT_EQ(mvhd->timescale, 1000U);
}

TEST(ParseBox, ProfileUuidChildrenStartEightBytesBehindTheExtendedType) {
    // The header of this box takes 32 bytes: 24 up to the end of the extended type and 8 more.
    // Starting the children at 24 would take the eight zero bytes for a box header, and "free"
    // would not come first.
    const Bytes payload =
        test::concat({test::zeros(8), test::box("free", test::zeros(2)), test::box("skip")});
    const BoxTree box = parseExact(test::uuidBox(test::userTypeStartingWith("PROF"), payload));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(typesOf(box->firstChild), (std::vector<uint32_t>{fourCc("free"), fourCc("skip")}));
}

TEST(ParseBox, MediaDataAndUnknownBoxesKeepTheHeadOnly) {
    const BoxTree mdat = parseExact(test::box("mdat", test::zeros(20)));
    ASSERT_NE(mdat, nullptr);
    EXPECT_EQ(mdat->boxSize, 28U);
    EXPECT_EQ(mdat->firstChild, nullptr);
    // The payload is a well-formed box on purpose. A missing child then shows that unknown types
    // are not entered, and not merely that their content could not be parsed.
    const BoxTree other = parseExact(test::box("abcd", test::box("free")));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->firstChild, nullptr);
}

// --- parseBoxList -------------------------------------------------------

TEST(ParseBoxList, ChildWithSixtyFourBitSizeEndsTheList) {
    // The child with the 64-bit size is itself kept, and only what follows it is lost: the second
    // "free" is well formed but does not appear.
    const BoxTree moov = parseExact(test::container(
        "moov", {test::box("free"), test::largeBox("skip", test::zeros(4)), test::box("free")}));
    ASSERT_NE(moov, nullptr);
    EXPECT_EQ(typesOf(moov->firstChild), (std::vector<uint32_t>{fourCc("free"), fourCc("skip")}));
}

TEST(ParseBoxList, ChildOverrunningItsContainerEndsTheList) {
    // The box is 12 bytes long. Its size is stored high byte first, so index 3 is the low byte,
    // and changing it alone turns 12 into 40.
    Bytes overrun = test::box("skip", test::zeros(4));
    overrun[3] = 40;  // claims 40 bytes, the container holds 12
    const BoxTree moov =
        parseExact(test::container("moov", {test::box("free"), test::box("udta"), overrun}));
    ASSERT_NE(moov, nullptr);
    // The overrunning child is dropped, while the children before it and the container stay.
    // Compare the 64-bit case above, where the last child is kept.
    EXPECT_EQ(typesOf(moov->firstChild), (std::vector<uint32_t>{fourCc("free"), fourCc("udta")}));
}

// Three bytes cannot hold a header, so they end the list without adding a box and without making
// the parse of the container fail.
TEST(ParseBoxList, StrayBytesAtTheEndOfAContainerAreIgnored) {
    const BoxTree moov = parseExact(test::container("moov", {test::box("free"), Bytes{0, 0, 0}}));
    ASSERT_NE(moov, nullptr);
    EXPECT_EQ(typesOf(moov->firstChild), (std::vector<uint32_t>{fourCc("free")}));
}

TEST(ParseBoxList, WithoutOutPointerFreesTheList) {
    // The second box has a child, so freeing the top level alone would still leak "abcd".
    const Bytes bytes =
        test::concat({test::box("free"), test::container("moov", {test::box("abcd")})});
    parseBoxList(bytes, nullptr);  // nothing to check but the sanitizers
}

// One call per sibling would nest about 60000 deep here, so parsing, searching and freeing a list
// must not recurse along nextSibling. Each "moof" has a child, which makes the search keep track
// of as many subtrees.
TEST(ParseBoxList, TensOfThousandsOfTopLevelBoxes) {
    constexpr size_t kBoxes = 60000;
    Bytes bytes;
    for (size_t i = 0; i < kBoxes; ++i) {
        test::append(bytes, test::container("moof", {test::box("mfhd")}));
    }
    test::append(bytes, test::box("mfra"));
    const BoxTree list = parseListExact(bytes);
    size_t count = 0;
    for (const Box* box = list.get(); box != nullptr; box = box->nextSibling) {
        ++count;
    }
    EXPECT_EQ(count, kBoxes + 1);
    // A type that is not present forces the search through the whole tree.
    EXPECT_EQ(findBox(list.get(), fourCc("none")), nullptr);
    const Box* mfra = findBox(list.get(), fourCc("mfra"));
    ASSERT_NE(mfra, nullptr);
    EXPECT_EQ(mfra->nextSibling, nullptr);
}

// Counts the levels below `box` along first children.
size_t depthBelow(const Box* box) {
    size_t depth = 0;
    // The box must not be null. A box without children gives 0, so a chain of n boxes gives n - 1.
    while (box->firstChild != nullptr) {
        box = box->firstChild;
        ++depth;
    }
    return depth;
}

TEST(ParseBoxList, NestingIsParsedToTheDepthBoundOnly) {
    Bytes nested = test::box("free");
    // Wraps the "free" box 200 times, for 201 levels in all, which has to be more than the bound
    // for the test to mean anything.
    for (int i = 0; i < 200; ++i) {
        nested = test::box(i % 2 == 0 ? "moov" : "trak", nested);
    }
    const BoxTree tree = parseExact(nested);
    ASSERT_NE(tree, nullptr);
    // The root counts as a level too, so kMaxBoxDepth levels leave one step fewer below it. Deeper
    // boxes are left out and the parse still succeeds.
    EXPECT_EQ(depthBelow(tree.get()), kMaxBoxDepth - 1);
}

TEST(ParseBoxList, NestingThroughSampleDescriptionsIsBoundToo) {
    // "stsd" entries that are containers holding "stsd" again.
    Bytes nested = test::box("free");
    for (int i = 0; i < 100; ++i) {
        nested = test::stsdBox({test::box("moov", nested)});
    }
    const BoxTree tree = parseExact(nested);
    ASSERT_NE(tree, nullptr);
    size_t levels = 0;
    // Counts boxes on the way down, the root included. Sample entries hang on the entries pointer
    // and not on firstChild, so the walk picks the pointer by the kind of box; depthBelow would
    // stop at the first "stsd".
    for (const Box* box = tree.get(); box != nullptr; ++levels) {
        const auto* stsd = boxAs<SampleDescriptionBox>(box);
        if (stsd == nullptr) {
            box = box->firstChild;
        } else {
            box = stsd->entries;
        }
    }
    // The lower limit matters as much as the upper one: a parser that did not enter the entries at
    // all would pass the first check and fail the second.
    EXPECT_LE(levels, kMaxBoxDepth);
    EXPECT_GE(levels, kMaxBoxDepth - 1);
}

// --- findBox ------------------------------------------------------------

// A "free" box told apart from others by its payload length.
Bytes marker(size_t id) {
    // The id comes back as boxSize - 8, so ids 1, 2 and 3 show as sizes 9, 10 and 11 in the
    // checks.
    return test::box("free", test::zeros(id));
}

// None of the three top-level boxes matches, so subtrees are tried from the back: "skip" has no
// children, then "udta" gives its marker. A plain depth-first walk would return the one under
// "moov", with size 9.
TEST(FindBox, LaterSiblingsAndTheirSubtreesComeBeforeOwnChildren) {
    // moov{trak{free(1)}}, udta{free(2)}, skip
    const BoxTree list = parseListExact(
        test::concat({test::container("moov", {test::container("trak", {marker(1)})}),
                      test::container("udta", {marker(2)}), test::box("skip")}));
    const Box* found = findBox(list.get(), fourCc("free"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->boxSize, 10U);  // the one under the later "udta"
}

TEST(FindBox, SiblingsBeforeAnySubtree) {
    // moov{free(1)}, udta{free(2)}, free(3): the top-level one comes first.
    const BoxTree list = parseListExact(test::concat(
        {test::container("moov", {marker(1)}), test::container("udta", {marker(2)}), marker(3)}));
    const Box* found = findBox(list.get(), fourCc("free"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->boxSize, 11U);
}

// In the tree below, a is the "trak" and b the "mdia". The marker under b wins, although the other
// one comes first in the file.
TEST(FindBox, SubtreesFromTheLastBoxBackToTheFirst) {
    // moov{a{free(1)}, b{free(2)}}: the search visits a, b, then b's subtree.
    const BoxTree list = parseListExact(test::container(
        "moov", {test::container("trak", {marker(1)}), test::container("mdia", {marker(2)})}));
    const Box* found = findBox(list.get(), fourCc("free"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->boxSize, 10U);
}

TEST(FindBox, StartInTheMiddleSearchesOnlyWhatFollows) {
    const BoxTree list = parseListExact(
        test::concat({marker(1), test::box("skip"), test::container("moov", {marker(2)})}));
    const Box* skip = list->nextSibling;
    const Box* found = findBox(skip, fourCc("free"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->boxSize, 10U);
    // A null start is allowed and finds nothing, so the firstChild of a childless box can be
    // passed on without a check.
    EXPECT_EQ(findBox(nullptr, fourCc("free")), nullptr);
}

TEST(FindBox, FindsTheTracksSampleSizesButNeverSampleEntries) {
    // A complete "stsz" with a default size of 0 and a count of 0, so no size entries have to
    // follow.
    const Bytes stsz = test::fullBox("stsz", 0, 0, test::concat({test::u32(0), test::u32(0)}));
    const Bytes trak = test::container(
        "trak",
        {test::tkhdBox(1, 100),
         test::container(
             "mdia", {test::mdhdBox(25, 100), test::hdlrBox("vide"),
                      test::container(
                          "minf", {test::container("stbl", {test::stsdBox({test::visualSampleEntry(
                                                                "avc1", 64, 48)}),
                                                            stsz})})})});
    const BoxTree tree = parseExact(trak);
    ASSERT_NE(tree, nullptr);
    const Box* found = findBox(tree->firstChild, fourCc("stsz"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->boxType, fourCc("stsz"));
    // The entry was parsed, as the checks below show, but it hangs on the entries pointer of
    // "stsd", which the search does not follow. Code that wants an entry must go through
    // SampleDescriptionBox.
    EXPECT_EQ(findBox(tree->firstChild, fourCc("avc1")), nullptr);
    const auto* stsd = boxAs<SampleDescriptionBox>(findBox(tree->firstChild, fourCc("stsd")));
    ASSERT_NE(stsd, nullptr);
    ASSERT_NE(stsd->entries, nullptr);
    EXPECT_EQ(stsd->entries->boxType, fourCc("avc1"));
    EXPECT_EQ(stsd->firstChild, nullptr);
}

// The search order written as the recursion it stands for: the box, then
// the rest of its list, then its children.
const Box* findBoxRecursively(const Box* start, uint32_t type) {
    if (start == nullptr) {
        return nullptr;
    }
    if (start->boxType == type) {
        return start;
    }
    // The siblings come first, and children are looked at only while the calls return. That is why
    // subtrees are visited from the last box back to the first. The calls nest as deep as the
    // lists are long, which is fine for the small random trees here.
    if (const Box* later = findBoxRecursively(start->nextSibling, type)) {
        return later;
    }
    return findBoxRecursively(start->firstChild, type);
}

// A random list of up to 5 boxes of 4 types, nested up to `depth` levels.
Bytes randomList(uint32_t& seed, int depth) {
    static constexpr const char kTypes[4][5] = {"moov", "trak", "udta", "mdia"};
    // The seed is taken by reference, so nested lists and later rounds carry on one sequence, and
    // a failing round comes back on each run. The upper 16 bits are used because the low bits of
    // such a generator repeat after short periods.
    const auto next = [&seed]() {
        seed = seed * 1664525U + 1013904223U;
        return seed >> 16;
    };
    Bytes out;
    // Gives 0 to 4 boxes, so empty lists occur as well and the search is also tried from null.
    const uint32_t count = next() % 5;
    for (uint32_t i = 0; i < count; ++i) {
        const char(&type)[5] = kTypes[next() % 4];
        // The depth counts down and ends the recursion at 0. Each box also gets one "free" behind
        // its children, so none of the containers is empty.
        const Bytes children = depth == 0 ? Bytes{} : randomList(seed, depth - 1);
        // Sizes tell the boxes apart: a few zero bytes of padding.
        test::append(
            out,
            test::box(type, test::concat({children, test::box("free", test::zeros(next() % 3))})));
    }
    return out;
}

TEST(FindBox, AgreesWithTheRecursiveSearchOnRandomTrees) {
    uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        const Bytes bytes = randomList(seed, 4);
        const BoxTree list = parseListExact(bytes);
        for (const char* type : {"moov", "trak", "udta", "mdia", "free", "none"}) {
            // The loop variable is a plain pointer, so the code is built by hand with the first
            // character in the highest byte, the same order as in the file.
            const uint32_t code =
                (static_cast<uint32_t>(type[0]) << 24) | (static_cast<uint32_t>(type[1]) << 16) |
                (static_cast<uint32_t>(type[2]) << 8) | static_cast<uint32_t>(type[3]);
            // Compares the pointers and not the types: several boxes share a type, and only the
            // same box proves the same order.
            ASSERT_EQ(findBox(list.get(), code), findBoxRecursively(list.get(), code))
                << "round " << round << " type " << type;
            // Starts a second search one level down, where the parent's siblings must not be
            // visited.
            if (list != nullptr && list->firstChild != nullptr) {
                ASSERT_EQ(findBox(list->firstChild, code),
                          findBoxRecursively(list->firstChild, code));
            }
        }
    }
}

// --- freeBoxTree --------------------------------------------------------

TEST(FreeBoxTree, WideAndDeepTreesWithoutRecursion) {
    // A hand-built tree deeper than any parse would make: a chain of 100000
    // first children, each with a sibling.
    Box* root = new Box;
    Box* at = root;
    // Each turn gives the current box a sibling and a child and steps down to the child, which
    // makes 200001 boxes with the root. No parser is involved, so its depth bound does not apply.
    for (int i = 0; i < 100000; ++i) {
        at->nextSibling = new Box;
        at->firstChild = new Box;
        at = at->firstChild;
    }
    EXPECT_EQ(findBox(root, fourCc("none")), nullptr);
    // The root is a raw pointer that no BoxTree owns, so it has to be freed by hand, and must not
    // be used afterwards. Null is accepted and does nothing.
    freeBoxTree(root);
    freeBoxTree(nullptr);
}

// --- readCString --------------------------------------------------------

TEST(ReadCString, LengthIncludesTheNul) {
    const Bytes bytes{'a', 'b', 'c', 0, 'x'};
    std::unique_ptr<char[]> copy;
    // Three letters and the NUL make 4, which is also where the next field would start. The 'x'
    // behind the NUL is not counted.
    EXPECT_EQ(readCString(bytes, &copy), 4U);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy.get(), "abc");
    EXPECT_EQ(readCString(bytes, nullptr), 4U);
}

TEST(ReadCString, WithoutNulGivesZeroAndNoCopy) {
    const Bytes bytes{'a', 'b', 'c'};
    const auto exact = test::exactCopy(bytes);
    std::unique_ptr<char[]> copy;
    // A result of 0 means that no NUL was found. It cannot be mistaken for an empty string, whose
    // NUL alone counts as 1.
    EXPECT_EQ(readCString({exact.get(), bytes.size()}, &copy), 0U);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(readCString({}, &copy), 0U);
}

}  // namespace
}  // namespace mediainspect
