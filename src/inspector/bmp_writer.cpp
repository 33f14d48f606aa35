#include "inspector/bmp_writer.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "platform/file_writer.h"
#include "platform/path_conversion.h"

namespace mediainspect {

namespace {

constexpr uint16_t kBmpType = 0x4D42;  // "BM"
constexpr uint32_t kPixelsPerMetre = 100;

class LittleEndianWriter {
public:
    explicit LittleEndianWriter(BmpHeaders& out) : out_(out) {}
    void u16(uint16_t value) {
        out_[pos_++] = static_cast<uint8_t>(value);
        out_[pos_++] = static_cast<uint8_t>(value >> 8);
    }
    void u32(uint32_t value) {
        u16(static_cast<uint16_t>(value));
        u16(static_cast<uint16_t>(value >> 16));
    }

private:
    BmpHeaders& out_;
    size_t pos_ = 0;
};

}  // namespace

int32_t bmpBitsPerPixel(int32_t format) {
    switch (format) {
        case 0:
            return 24;
        case 1:
            return 32;
        default:
            return 0;
    }
}

bool bmpImageSize(int32_t width, int32_t height, int32_t bitsPerPixel, uint32_t& imageSize) {
    imageSize = 0;
    if (bitsPerPixel <= 0) {
        return true;
    }
    if (width < 0 || height < 0) {
        return false;
    }
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                           static_cast<uint64_t>(bitsPerPixel / 8);
    if (bytes > std::numeric_limits<uint32_t>::max() - kBmpHeaderBytes) {
        return false;
    }
    imageSize = static_cast<uint32_t>(bytes);
    return true;
}

BmpHeaders makeBmpHeaders(int32_t width, int32_t height, int32_t bitsPerPixel, uint32_t imageSize) {
    BmpHeaders headers{};
    LittleEndianWriter w(headers);
    // BITMAPFILEHEADER
    w.u16(kBmpType);
    w.u32(imageSize + static_cast<uint32_t>(kBmpHeaderBytes));
    w.u16(0);
    w.u16(0);
    w.u32(static_cast<uint32_t>(kBmpHeaderBytes));
    // BITMAPINFOHEADER
    w.u32(static_cast<uint32_t>(kBmpInfoHeaderBytes));
    w.u32(static_cast<uint32_t>(width));
    w.u32(static_cast<uint32_t>(height));
    w.u16(1);
    w.u16(static_cast<uint16_t>(bitsPerPixel));
    w.u32(0);  // BI_RGB
    w.u32(imageSize);
    w.u32(kPixelsPerMetre);
    w.u32(kPixelsPerMetre);
    w.u32(0);
    w.u32(0);
    return headers;
}

bool writeBmpFile(const PathChar* path, const uint8_t* pixels, int32_t width, int32_t height,
                  int32_t bitsPerPixel) {
    if (pixels == nullptr || path == nullptr) {
        return false;
    }
    uint32_t imageSize = 0;
    if (!bmpImageSize(width, height, bitsPerPixel, imageSize)) {
        return false;
    }
    const BmpHeaders headers = makeBmpHeaders(width, height, bitsPerPixel, imageSize);
    FileWriter file;
    if (!file.create(path)) {
        return false;
    }
    bool ok = file.write(headers.data(), kBmpFileHeaderBytes);
    ok = ok && file.write(headers.data() + kBmpFileHeaderBytes, kBmpInfoHeaderBytes);
    ok = ok && file.write(pixels, imageSize);
    const bool closed = file.close();
    return ok && closed;
}

bool writeBitmap24(const uint8_t* pixels, int32_t width, int32_t height, const char* path) {
    if (pixels == nullptr || path == nullptr) {
        return false;
    }
    PathString widePath;
    if (!narrowToPath(std::string_view(path), widePath)) {
        return false;
    }
    return writeBmpFile(widePath.c_str(), pixels, width, height, 24);
}

bool writeBitmap(const uint8_t* pixels, int32_t format, int32_t width, int32_t height,
                 const PathChar* path) {
    return writeBmpFile(path, pixels, width, height, bmpBitsPerPixel(format));
}

}  // namespace mediainspect
