// Writing a caller's block of uncompressed pixels as a BMP file: the 14-byte
// BITMAPFILEHEADER, the 40-byte BITMAPINFOHEADER, then the pixels as given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "mediainspect/path_char.h"

namespace mediainspect {

inline constexpr size_t kBmpFileHeaderBytes = 14;
inline constexpr size_t kBmpInfoHeaderBytes = 40;
inline constexpr size_t kBmpHeaderBytes = kBmpFileHeaderBytes + kBmpInfoHeaderBytes;

using BmpHeaders = std::array<uint8_t, kBmpHeaderBytes>;

// Bits per pixel of a picture format: 0 gives 24, 1 gives 32, any other 0.
int32_t bmpBitsPerPixel(int32_t format);

// Number of pixel bytes of a width x height picture: width x height x
// bitsPerPixel / 8, with no row padding; 0 when bitsPerPixel is 0.  False
// when a dimension is negative or the count (with the headers) does not fit
// the 32-bit size fields.
bool bmpImageSize(int32_t width, int32_t height, int32_t bitsPerPixel, uint32_t& imageSize);

// Both headers, little-endian: type "BM", file size imageSize + 54, data
// offset 54, header size 40, the caller's width and height, 1 plane, the
// bit count, no compression, imageSize, 100 pixels per metre both ways, no
// palette.
BmpHeaders makeBmpHeaders(int32_t width, int32_t height, int32_t bitsPerPixel, uint32_t imageSize);

// Writes the headers and the image-size bytes of `pixels` to a new file at
// `path` (an existing file is replaced; a partly written file is left).
// False for null pixels or path, a size bmpImageSize refuses, a file that
// cannot be created, or any failed write or close.
bool writeBmpFile(const PathChar* path, const uint8_t* pixels, int32_t width, int32_t height,
                  int32_t bitsPerPixel);

// The two picture writers of the host interface.  writeBitmap24 takes the
// path in the system's 8-bit encoding and always writes 24 bits per pixel;
// writeBitmap takes a UTF-16 path and a format for bmpBitsPerPixel.
bool writeBitmap24(const uint8_t* pixels, int32_t width, int32_t height, const char* path);
bool writeBitmap(const uint8_t* pixels, int32_t format, int32_t width, int32_t height,
                 const PathChar* path);

}  // namespace mediainspect
