#include "mp4/user_data_items.h"

#include <gtest/gtest.h>

#include <string>

#include "mp4/box.h"
#include "mp4/camera_identification.h"
#include "support/bytes.h"
#include "support/mp4_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;

BoxTree parseExact(const Bytes& bytes) {
    const auto copy = test::exactCopy(bytes);
    return BoxTree(parseBox({copy.get(), bytes.size()}));
}

Bytes picture(size_t length) {
    Bytes out(length);
    for (size_t i = 0; i < length; ++i) {
        out[i] = static_cast<uint8_t>(0x30 + i);
    }
    return out;
}

void appendLE32(Bytes& to, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        to.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// The identification texts are process-wide: every test here starts and
// ends with both empty.
class UserDataItemsTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        setCameraIdentificationText("");
        setTagsIdentificationText("");
    }
};

TEST_F(UserDataItemsTest, InfoValuesAndPictureShape) {
    Bytes payload;
    for (uint32_t i = 0; i < 8; ++i) {
        test::appendU32(payload, i % 2 == 0 ? 0xEEEEEEEE : 10 + i);
    }
    payload[31] = 2;  // picture shape 16:9
    const BoxTree box = parseExact(test::box("INFO", payload));
    const auto* info = boxAs<InfoItem>(box.get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->values[0], 11U);
    EXPECT_EQ(info->values[1], 13U);
    EXPECT_EQ(info->values[2], 15U);
    EXPECT_EQ(info->pictureShape, 2U);

    payload.resize(31);
    const BoxTree cut = parseExact(test::box("INFO", payload));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(boxAs<InfoItem>(cut.get()), nullptr);
}

TEST_F(UserDataItemsTest, OlympusWordsInFileOrderAndIdentificationText) {
    Bytes payload = picture(14);
    test::appendText(payload, "MADE-UP CAMERA 0001 XY");
    test::appendZeros(payload, 2);
    const BoxTree box = parseExact(test::box("OLYM", payload));
    const auto* olym = boxAs<OlympusItem>(box.get());
    ASSERT_NE(olym, nullptr);
    EXPECT_EQ(olym->words[0], 0x30);
    EXPECT_EQ(olym->words[13], 0x3D);
    EXPECT_EQ(std::string(olym->identification.begin(), olym->identification.begin() + 22),
              "MADE-UP CAMERA 0001 XY");
}

TEST_F(UserDataItemsTest, CameraInfoAndFormatItems) {
    Bytes info = test::u32(0x01020304);
    test::appendText(info, "MADE-UP CAMERA 0001 XY");
    test::appendZeros(info, 26);
    info.push_back(0x77);
    const BoxTree infoBox = parseExact(test::boxOfCode(kCameraInfoType, info));
    const auto* camera = boxAs<CameraInfoItem>(infoBox.get());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->boxType, kCameraInfoType);
    EXPECT_EQ(camera->value, 0x01020304U);
    EXPECT_EQ(camera->text[0], 'M');
    EXPECT_EQ(camera->lastByte, 0x77);

    Bytes format = test::u32(5);
    test::append(format, picture(14));
    const BoxTree formatBox = parseExact(test::boxOfCode(kCameraFormatType, format));
    const auto* fmt = boxAs<CameraFormatItem>(formatBox.get());
    ASSERT_NE(fmt, nullptr);
    EXPECT_EQ(fmt->value, 5U);
    EXPECT_EQ(fmt->words[13], 0x3D);

    format.pop_back();
    const BoxTree cut = parseExact(test::boxOfCode(kCameraFormatType, format));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(boxAs<CameraFormatItem>(cut.get()), nullptr);
}

Bytes thumbnailBox(uint32_t length, size_t pictureBytes, size_t padding) {
    Bytes payload = test::u32(length);
    test::append(payload, picture(pictureBytes));
    test::appendZeros(payload, padding);
    return test::box("thmb", payload);
}

TEST_F(UserDataItemsTest, ThumbnailGetsJpegMarkersAndSizeRules) {
    {
        // 8 header + 4 length + 100 picture + 8: size - 20 = 100.
        const BoxTree box = parseExact(thumbnailBox(100, 100, 8));
        const auto* thmb = boxAs<ThumbnailItem>(box.get());
        ASSERT_NE(thmb, nullptr);
        EXPECT_EQ(thmb->thumbnailLength, 100U);
        ASSERT_NE(thmb->thumbnail, nullptr);
        EXPECT_EQ(thmb->thumbnail[0], 0xFF);
        EXPECT_EQ(thmb->thumbnail[1], 0xD8);
        EXPECT_EQ(thmb->thumbnail[2], 0xFF);
        EXPECT_EQ(thmb->thumbnail[3], 0xDB);
        EXPECT_EQ(thmb->thumbnail[4], 0x34);
        EXPECT_EQ(thmb->thumbnail[99], static_cast<uint8_t>(0x30 + 99));
    }
    // Length above size - 20: dropped.
    EXPECT_EQ(parseExact(thumbnailBox(101, 100, 8)), nullptr);
    // Under 20 bytes: dropped.
    EXPECT_EQ(parseExact(test::box("thmb", test::zeros(11))), nullptr);
    // A zero-length thumbnail in a 20-byte box is kept, without bytes.
    const BoxTree empty = parseExact(thumbnailBox(0, 0, 8));
    const auto* none = boxAs<ThumbnailItem>(empty.get());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->thumbnailLength, 0U);
}

// "TAGS" payload: 24 bytes of text, values at 235, thumbnail `offset`
// bytes behind 235.
Bytes tagsBox(const std::string& text, uint32_t length, uint32_t offset, size_t payloadBytes) {
    Bytes payload(payloadBytes, 0);
    std::copy(text.begin(), text.end(), payload.begin());
    Bytes values;
    appendLE32(values, 11);
    appendLE32(values, 22);
    appendLE32(values, 33);
    appendLE32(values, length);
    appendLE32(values, offset);
    std::copy(values.begin(), values.end(), payload.begin() + 235);
    const Bytes jpeg = picture(length);
    for (size_t i = 0; i < jpeg.size() && 235 + offset + i < payload.size(); ++i) {
        payload[235 + offset + i] = jpeg[i];
    }
    return test::box("TAGS", payload);
}

TEST_F(UserDataItemsTest, TagsIdentifiedByTheStoredTextCarriesAThumbnail) {
    setTagsIdentificationText("MADE-UP TAGS TEXT");
    const BoxTree box = parseExact(tagsBox("MADE-UP TAGS TEXT", 40, 20, 300));
    const auto* tags = boxAs<TagsItem>(box.get());
    ASSERT_NE(tags, nullptr);
    EXPECT_TRUE(tags->identified);
    EXPECT_EQ(tags->values[0], 11U);
    EXPECT_EQ(tags->values[2], 33U);
    EXPECT_EQ(tags->thumbnailOffset, 20U);
    ASSERT_EQ(tags->thumbnailLength, 40U);
    ASSERT_NE(tags->thumbnail, nullptr);
    EXPECT_EQ(tags->thumbnail[0], 0xFF);
    EXPECT_EQ(tags->thumbnail[3], 0xDB);
    EXPECT_EQ(tags->thumbnail[4], 0x34);
    EXPECT_EQ(tags->thumbnail[39], static_cast<uint8_t>(0x30 + 39));
}

TEST_F(UserDataItemsTest, TagsSizeAndTextRules) {
    setTagsIdentificationText("MADE-UP TAGS TEXT");
    // 278 bytes (270 of payload): dropped.
    EXPECT_EQ(parseExact(tagsBox("MADE-UP TAGS TEXT", 4, 20, 270)), nullptr);
    // 279 bytes: kept.
    EXPECT_NE(parseExact(tagsBox("MADE-UP TAGS TEXT", 4, 20, 271)), nullptr);

    struct Case {
        const char* name;
        std::string text;
        uint32_t length;
        uint32_t offset;
        bool identified;
        uint32_t thumbnailLength;
    };
    const Case cases[] = {
        {"other text", "ANOTHER TEXT", 40, 20, false, 0},
        {"longer text", "MADE-UP TAGS TEXT 2", 40, 20, false, 0},
        {"thumbnail past the box end", "MADE-UP TAGS TEXT", 60, 20, true, 0},
        {"offset far outside", "MADE-UP TAGS TEXT", 4, 0xFFFFFFF0, true, 0},
        {"thumbnail ending at the box end", "MADE-UP TAGS TEXT", 45, 20, true, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoxTree box = parseExact(tagsBox(c.text, c.length, c.offset, 300));
        const auto* tags = boxAs<TagsItem>(box.get());
        ASSERT_NE(tags, nullptr);
        EXPECT_EQ(tags->identified, c.identified);
        EXPECT_EQ(tags->thumbnailLength, c.thumbnailLength);
        EXPECT_EQ(tags->thumbnail != nullptr, c.thumbnailLength != 0);
    }
}

TEST_F(UserDataItemsTest, EmptyStoredTextIdentifiesNothing) {
    const BoxTree box = parseExact(tagsBox("", 40, 20, 300));
    const auto* tags = boxAs<TagsItem>(box.get());
    ASSERT_NE(tags, nullptr);
    EXPECT_FALSE(tags->identified);
    EXPECT_EQ(tags->thumbnail, nullptr);
}

TEST_F(UserDataItemsTest, IdentificationSettingsAreCutToTheirLengths) {
    EXPECT_EQ(cameraIdentificationText(), "");
    EXPECT_EQ(tagsIdentificationText(), "");
    setCameraIdentificationText("0123456789ABCDEFGHIJKLMNOP");
    EXPECT_EQ(cameraIdentificationText(), "0123456789ABCDEFGHIJKL");
    setTagsIdentificationText("0123456789ABCDEFGHIJKLMNOP");
    EXPECT_EQ(tagsIdentificationText(), "0123456789ABCDEFGHIJKLM");
}

}  // namespace
}  // namespace mediainspect
