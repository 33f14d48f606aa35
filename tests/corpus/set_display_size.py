#!/usr/bin/env python3
"""Narrows the display size of an MPEG-2 program stream's video to 3/4 of
its coded width, as a broadcast that shows a 4:3 window of a 16:9 picture
signals it.

Every sequence_display_extension (ISO/IEC 13818-2 6.2.2.4) keeps its
length, so the packets around it stay as they are:

    extension_start_code_identifier  4   2
    video_format                     3
    colour_description               1   when 1, three bytes follow:
    colour_primaries                 8
    transfer_characteristics         8
    matrix_coefficients              8
    display_horizontal_size         14   set here to 3/4 of horizontal_size
    marker_bit                       1
    display_vertical_size           14   kept

horizontal_size comes from the sequence header before the extension.  An
extension cut by a pack or packet header (a start code inside its bytes)
fails the script rather than being patched blindly.

usage: set_display_size.py INPUT OUTPUT
"""

import sys

SEQUENCE_HEADER = b"\x00\x00\x01\xb3"
EXTENSION = b"\x00\x00\x01\xb5"
SEQUENCE_DISPLAY_ID = 2


def patch(data):
    out = bytearray(data)
    width = None
    patched = 0
    at = 0
    while True:
        at = out.find(b"\x00\x00\x01", at)
        if at < 0 or at + 12 > len(out):
            break
        code = out[at:at + 4]
        if code == SEQUENCE_HEADER:
            width = (out[at + 4] << 4) | (out[at + 5] >> 4)
        elif code == EXTENSION and out[at + 4] >> 4 == SEQUENCE_DISPLAY_ID:
            if width is None:
                raise ValueError("sequence display extension before any sequence header")
            size_at = at + 5 + (3 if out[at + 4] & 1 else 0)
            if out.find(b"\x00\x00\x01", at + 4, size_at + 4) >= 0:
                raise ValueError("sequence display extension cut at offset %d" % at)
            fields = int.from_bytes(out[size_at:size_at + 4], "big")
            display_width = width * 3 // 4
            fields = (fields & ~(0x3FFF << 18)) | (display_width << 18)
            out[size_at:size_at + 4] = fields.to_bytes(4, "big")
            patched += 1
        at += 3
    if patched == 0:
        raise ValueError("no sequence display extension")
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: set_display_size.py INPUT OUTPUT\n")
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        patched = patch(data)
    except ValueError as error:
        sys.stderr.write("set_display_size.py: %s\n" % error)
        return 1
    with open(sys.argv[2], "wb") as f:
        f.write(patched)
    return 0


if __name__ == "__main__":
    sys.exit(main())
