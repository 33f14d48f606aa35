#!/usr/bin/env python3
"""Files that must not be recognised as bare audio streams.

usage: make_unrecognised.py VARIANT OUTPUT [SOURCE]

  random         300000 pseudo-random bytes (a fixed seed)
  text           100000 bytes of English text lines
  ff             100000 bytes of 0xFF
  one_mp3_frame  the first audio frame of SOURCE (an MP3 file that begins
                 with its Info frame), alone: a truncated MP3 of one frame
"""
import random
import sys

BITRATES_KBPS = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
RATES = [44100, 48000, 32000]


def mpeg1_layer3_frame_length(header):
    bitrate = BITRATES_KBPS[header[2] >> 4] * 1000
    rate = RATES[(header[2] >> 2) & 3]
    padding = (header[2] >> 1) & 1
    return 144 * bitrate // rate + padding


def one_mp3_frame(source):
    data = open(source, "rb").read()
    first = mpeg1_layer3_frame_length(data[0:4])  # the Info frame
    length = mpeg1_layer3_frame_length(data[first:first + 4])
    return data[first:first + length]


def main():
    variant, output = sys.argv[1], sys.argv[2]
    if variant == "random":
        rng = random.Random(20261220)
        data = bytes(rng.getrandbits(8) for _ in range(300000))
    elif variant == "text":
        line = b"The quick brown fox jumps over the lazy dog, again and again.\n"
        data = (line * (100000 // len(line) + 1))[:100000]
    elif variant == "ff":
        data = b"\xff" * 100000
    elif variant == "one_mp3_frame":
        data = one_mp3_frame(sys.argv[3])
    else:
        sys.exit("unknown variant " + variant)
    with open(output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
