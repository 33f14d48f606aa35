#!/usr/bin/env python3
"""Makes the E-AC-3 corpus files that ffmpeg cannot write directly: a
stream with a dependent substream (ffmpeg's encoder writes none),
`make_eac3_streams.py VARIANT OUTPUT MAIN EXTRA`; copies of such a stream in
other containers, `make_eac3_streams.py FORMAT OUTPUT STREAM`; and the
192-byte form of a 188-byte transport stream (ffmpeg's muxer writes its
192-byte form with the Blu-ray stream type 0x84 instead of 0x87 or 0x06),
`make_eac3_streams.py m2ts OUTPUT TS`.

MAIN and EXTRA are E-AC-3 streams (MAIN also AC-3) of the same rate, block
count and length (ffmpeg's `eac3` and `ac3` encoders).  Every syncframe of EXTRA becomes a dependent
substream 0 that follows the syncframe of MAIN at the same position: its
strmtyp is set to 1, a channel map is put into its bit stream information
after the compression fields (chanmape 1 and the 16-bit chanmap), and the
fields that only independent substreams carry (convsync, and the exponent
strategies of a stream converted from AC-3) are taken out; the rest of the
frame moves with them.  The frame is padded with zero bits to whole words,
frmsiz is set to match and crc2 at the end is computed again, so that
decoders read its header as written.  (The audio blocks of the two streams
were coded apart: a decoder that keeps one state for both substreams
reports errors in some blocks.  The headers, which the corpus is for, are
exact.)

VARIANT names the channel map of the dependent substream:

- `71`: MAIN 5.1 (3/2 and LFE) and EXTRA stereo as the rear surround pair
  Lrs/Rrs: 7.1;
- `71wide`: MAIN 5.1 and EXTRA stereo as the front centre pair Lc/Rc;
- `71core`: MAIN an AC-3 5.1 stream (the AC-3 core) and EXTRA stereo as the
  rear surround pair: 7.1 in E-AC-3 with an AC-3 core.

FORMAT copies STREAM (with ffmpeg, named by $FFMPEG) into a transport
stream with stream type 0x87 (`ts`), one with stream type 0x06 and the
enhanced AC-3 descriptor (`ts-dvb`), both beside 1.5 s of H.264 video, an
MP4 file (`mp4`) or a QuickTime file (`mov`).

`m2ts` puts a 4-byte arrival time stamp (a count of 27 MHz ticks, 2 ms per
packet, in the low 30 bits) in front of every 188-byte packet.
"""
import os
import subprocess
import sys

SYNC = b"\x0b\x77"
CHANMAPS = {
    "71": 0x0200,  # Lrs/Rrs pair
    "71wide": 0x0400,  # Lc/Rc pair
    "71core": 0x0200,  # Lrs/Rrs pair behind an AC-3 core
}


def crc16(data):
    """CRC-16 with the polynomial x^16 + x^15 + x^2 + 1 (0x8005), not
    reflected, initial value 0: the syncframe's crc2."""
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


class Bits:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def read(self, n):
        value = 0
        for _ in range(n):
            byte = self.data[self.pos >> 3]
            value = (value << 1) | ((byte >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return value


# Words per AC-3 syncframe at 48 kHz by frmsizecod.
AC3_WORDS_48K = [64, 64, 80, 80, 96, 96, 112, 112, 128, 128, 160, 160, 192, 192, 224, 224, 256,
                 256, 320, 320, 384, 384, 448, 448, 512, 512, 640, 640, 768, 768, 896, 896, 1024,
                 1024, 1152, 1152, 1280, 1280]


def frames(data):
    """The syncframes of a stream: E-AC-3 ones (frmsiz + 1) words long, AC-3
    ones (bsid 10 or lower, 48 kHz only) as their frmsizecod gives."""
    out = []
    at = 0
    while at + 6 <= len(data):
        if data[at:at + 2] != SYNC:
            raise SystemExit("make_eac3_streams: no syncframe at byte %d" % at)
        if data[at + 5] >> 3 <= 10:
            if data[at + 4] >> 6 != 0:
                raise SystemExit("make_eac3_streams: AC-3 other than 48 kHz is not handled")
            size = AC3_WORDS_48K[data[at + 4] & 0x3F]
        else:
            size = (((data[at + 2] & 0x07) << 8) | data[at + 3]) + 1
        out.append(data[at:at + size * 2])
        at += size * 2
    return out


def to_bits(data):
    return "".join(format(b, "08b") for b in data)


def from_bits(text):
    return bytes(int(text[i:i + 8], 2) for i in range(0, len(text), 8))


FULL_BANDWIDTH_CHANNELS = [2, 1, 2, 3, 3, 4, 4, 5]


def as_dependent(frame, chanmap):
    """The frame as a dependent substream: the channel map goes in after the
    compression fields, and the fields only an independent substream has
    (convsync, and the exponent strategies of a stream converted from AC-3)
    come out."""
    bits = Bits(frame)
    bits.read(16)  # syncword
    bits.read(2)  # strmtyp
    bits.read(3)  # substreamid
    bits.read(11)  # frmsiz
    fscod = bits.read(2)
    numblkscod = 3 if fscod == 3 else bits.read(2)
    if fscod == 3:
        bits.read(2)  # fscod2
    blocks = [1, 2, 3, 6][numblkscod]
    acmod = bits.read(3)
    lfeon = bits.read(1)
    bits.read(5)  # bsid
    bits.read(5)  # dialnorm
    if bits.read(1):  # compre
        bits.read(8)
    if acmod == 0:
        bits.read(5)
        if bits.read(1):
            bits.read(8)
    insert_at = bits.pos
    removed = []  # (start, length) of the bits to drop
    if bits.read(1) or bits.read(1):  # mixmdate, infomdate
        raise SystemExit("make_eac3_streams: mixing or information metadata is not handled")
    if blocks != 6:
        removed.append((bits.pos, 1))  # convsync
        bits.read(1)
    if bits.read(1):  # addbsie
        raise SystemExit("make_eac3_streams: additional bit stream information is not handled")
    # audfrm
    if blocks == 6:
        expstre = bits.read(1)
        bits.read(1)  # ahte
    else:
        expstre = 1
    bits.read(2 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1)  # snroffststr ... spxattene
    fbw = FULL_BANDWIDTH_CHANNELS[acmod]
    cplinu = []
    if acmod > 1:
        for blk in range(blocks):
            if blk == 0 or bits.read(1):  # cplstre
                cplinu.append(bits.read(1))
            else:
                cplinu.append(cplinu[-1])
    else:
        cplinu = [0] * blocks
    if expstre:
        for blk in range(blocks):
            channels = fbw + (1 if cplinu[blk] else 0)
            bits.read(2 * channels)  # cplexpstr, chexpstr
    else:
        first = 0 if (acmod > 1 and any(cplinu)) else 1
        bits.read(5 * (fbw + 1 - first))  # frmcplexpstr, frmchexpstr
    if lfeon:
        bits.read(blocks)  # lfeexpstr
    if blocks == 6:
        removed.append((bits.pos, 5 * fbw))  # convexpstr
    else:
        start = bits.pos
        convexpstre = bits.read(1)
        removed.append((start, 1 + (5 * fbw if convexpstre else 0)))
    text = to_bits(frame[:-2])  # without crc2
    pieces = [text[:insert_at], "1" + format(chanmap, "016b")]
    at = insert_at
    for start, length in removed:
        pieces.append(text[at:start])
        at = start + length
    pieces.append(text[at:])
    body = "".join(pieces)
    body += "0" * ((-len(body)) % 16)
    words = len(body) // 16 + 1
    data = bytearray(from_bits(body) + b"\x00\x00")
    data[2] = (0x1 << 6) | (data[2] & 0x38) | (((words - 1) >> 8) & 0x07)  # strmtyp 1
    data[3] = (words - 1) & 0xFF
    crc = crc16(data[2:-2])
    data[-2] = crc >> 8
    data[-1] = crc & 0xFF
    return bytes(data)


REMUX = {
    "ts": ["-f", "mpegts"],
    "ts-dvb": ["-mpegts_flags", "system_b", "-f", "mpegts"],
    "mp4": ["-f", "mp4"],
    "mov": ["-f", "mov"],
}


def to_192(output, source):
    with open(source, "rb") as f:
        data = f.read()
    out = bytearray()
    for n, at in enumerate(range(0, len(data) - 187, 188)):
        stamp = (n * 54000) & 0x3FFFFFFF
        out += stamp.to_bytes(4, "big") + data[at:at + 188]
    with open(output, "wb") as f:
        f.write(out)


VIDEO = ["-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=1.5"]
VIDEO_CODING = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bitexact",
                "-threads", "1"]


def remux(variant, output, stream):
    ffmpeg = os.environ.get("FFMPEG", "ffmpeg")
    transport = variant.startswith("ts")
    command = [ffmpeg, "-nostdin", "-y", "-loglevel", "error"]
    command += VIDEO if transport else []
    command += ["-f", "eac3", "-i", stream]
    command += VIDEO_CODING if transport else []
    command += ["-c:a", "copy", "-fflags", "+bitexact"] + REMUX[variant] + [output]
    subprocess.run(command, check=True)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "m2ts":
        to_192(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) == 4 and sys.argv[1] in REMUX:
        remux(sys.argv[1], sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) != 5 or sys.argv[1] not in CHANMAPS:
        raise SystemExit("usage: make_eac3_streams.py {%s} OUTPUT MAIN EXTRA\n"
                         "       make_eac3_streams.py {%s} OUTPUT STREAM\n"
                         "       make_eac3_streams.py m2ts OUTPUT TS"
                         % (",".join(CHANMAPS), ",".join(REMUX)))
    variant, output, main_path, extra_path = sys.argv[1:]
    with open(main_path, "rb") as f:
        main_frames = frames(f.read())
    with open(extra_path, "rb") as f:
        extra_frames = frames(f.read())
    count = min(len(main_frames), len(extra_frames))
    out = bytearray()
    for i in range(count):
        out += main_frames[i]
        out += as_dependent(extra_frames[i], CHANMAPS[variant])
    with open(output, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
