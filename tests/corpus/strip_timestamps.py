"""Removes every PTS and DTS from the PES packets of an MPEG-2 program stream.

usage: strip_timestamps.py SOURCE OUTPUT

The time stamp fields are overwritten with stuffing bytes (0xFF) and the
PTS_DTS_flags cleared, so every packet keeps its length and the stream
stays a valid program stream whose packets carry no time stamps.  Pack
headers (and their clock references) are kept.
"""
import sys

NO_EXTENSION = {0xBC, 0xBE, 0xBF, 0xF0, 0xF1, 0xF2, 0xF8, 0xFF}


def strip(data: bytearray) -> int:
    stripped = 0
    i = 0
    n = len(data)
    while i + 9 <= n:
        if data[i] != 0 or data[i + 1] != 0 or data[i + 2] != 1:
            i += 1
            continue
        code = data[i + 3]
        if code == 0xBA:
            i += 14 + (data[i + 13] & 7) if i + 14 <= n else 4
            continue
        if code < 0xBB:
            i += 4
            continue
        length = 6 + ((data[i + 4] << 8) | data[i + 5])
        if code != 0xBB and code not in NO_EXTENSION and (data[i + 6] & 0xC0) == 0x80:
            flags = data[i + 7] >> 6
            fields = {2: 5, 3: 10}.get(flags, 0)
            if fields:
                data[i + 7] &= 0x3F
                for k in range(fields):
                    data[i + 9 + k] = 0xFF
                stripped += 1
        i += max(length, 4)
    return stripped


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = bytearray(f.read())
    if strip(data) == 0:
        print("no time stamps found", file=sys.stderr)
        return 1
    with open(sys.argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
