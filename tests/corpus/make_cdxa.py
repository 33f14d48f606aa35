#!/usr/bin/env python3
"""Wraps a video CD program stream into the CD-XA RIFF form of a disc track.

A video CD's MPEG track, copied from the disc as raw sectors (the AVSEQnn.DAT
files most tools show), is a RIFF file of form type "CDXA":

    offset  size  field
         0     4  "RIFF"
         4     4  chunk size: file size - 8 (little-endian)
         8     4  form type "CDXA"
        12     4  "fmt "
        16     4  fmt chunk size: 16 (little-endian)
        20    16  the CD-XA file attributes of the directory record
                  (user id, group id, attributes, "XA", file number, 7 zero
                  bytes; ISO 9660 system use area of the Green Book)
        36     4  "data"
        40     4  data chunk size: 2352 x sector count (little-endian)
        44        the sectors, 2352 bytes each

Each sector is CD-ROM XA Mode 2 Form 2 (ECMA-130 and Philips/Sony's
CD-ROM XA standard):

         0    12  sync: 00, ten FF, 00
        12     4  header: minute, second, frame (all BCD), mode (2)
        16     8  subheader: file number, channel, submode, coding info,
                  written twice
        24  2324  user data: one 2324-byte pack of the program stream
      2348     4  EDC (left zero here: Form 2 makes it optional)

The input must be a program stream of 2324-byte packs, as ffmpeg writes
for -target pal-vcd, ntsc-vcd, pal-svcd and ntsc-svcd; a short last pack is
padded with zero bytes.  Addresses start at 00:02:00, the first sector after
the two-second pregap of a disc track.

usage: make_cdxa.py INPUT OUTPUT
"""

import struct
import sys

SECTOR_BYTES = 2352
USER_BYTES = 2324
SECTORS_PER_SECOND = 75
FIRST_SECTOR = 2 * SECTORS_PER_SECOND  # 00:02:00

SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
MODE_2 = 2

# Submode bits of the subheader.
SUBMODE_VIDEO = 0x02
SUBMODE_AUDIO = 0x04
SUBMODE_FORM_2 = 0x20
SUBMODE_REAL_TIME = 0x40


def bcd(value):
    return ((value // 10) << 4) | (value % 10)


def sector_address(index):
    """Header bytes 0-3: the absolute address of sector `index` of the file."""
    frames = FIRST_SECTOR + index
    minute, rest = divmod(frames, 60 * SECTORS_PER_SECOND)
    second, frame = divmod(rest, SECTORS_PER_SECOND)
    return bytes([bcd(minute), bcd(second), bcd(frame), MODE_2])


def submode(pack):
    """Marks a sector as video or audio from the first stream id in its pack."""
    # An MPEG-1 pack header is 12 bytes; an MPEG-2 one is 14 plus stuffing.
    header = 12
    if len(pack) > 13 and pack[4] >> 6 == 1:
        header = 14 + (pack[13] & 0x07)
    # A system header may come first; its packet length says how far.
    if pack[header:header + 4] == b"\x00\x00\x01\xbb" and len(pack) >= header + 6:
        header += 6 + struct.unpack(">H", pack[header + 4:header + 6])[0]
    bits = SUBMODE_FORM_2 | SUBMODE_REAL_TIME
    if pack[header:header + 3] == b"\x00\x00\x01" and len(pack) > header + 3:
        stream_id = pack[header + 3]
        if 0xE0 <= stream_id <= 0xEF:
            bits |= SUBMODE_VIDEO
        elif 0xC0 <= stream_id <= 0xDF:
            bits |= SUBMODE_AUDIO
    return bits


def sector(index, pack):
    # File number 1, channel 1 for video and audio alike (as on video CDs);
    # no coding information for MPEG sectors.
    sub = bytes([1, 1, submode(pack), 0])
    user = pack.ljust(USER_BYTES, b"\x00")
    return SYNC + sector_address(index) + sub + sub + user + b"\x00" * 4


def riff_header(sector_count):
    data_bytes = sector_count * SECTOR_BYTES
    # The CD-XA attributes: owner and group 0, attributes 0x1555 (read
    # permission for all, Mode 2 Form 2 "interleaved" file), "XA", file 1.
    attributes = struct.pack(">HHH", 0, 0, 0x1555) + b"XA" + bytes([1]) + b"\x00" * 7
    header = b"RIFF" + struct.pack("<I", 4 + 8 + len(attributes) + 8 + data_bytes)
    header += b"CDXA" + b"fmt " + struct.pack("<I", len(attributes)) + attributes
    header += b"data" + struct.pack("<I", data_bytes)
    assert len(header) == 44
    return header


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: make_cdxa.py INPUT OUTPUT\n")
        return 2
    with open(argv[1], "rb") as f:
        stream = f.read()
    if not stream:
        sys.stderr.write("make_cdxa.py: empty input\n")
        return 1
    packs = [stream[i:i + USER_BYTES] for i in range(0, len(stream), USER_BYTES)]
    with open(argv[2], "wb") as f:
        f.write(riff_header(len(packs)))
        for index, pack in enumerate(packs):
            f.write(sector(index, pack))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
