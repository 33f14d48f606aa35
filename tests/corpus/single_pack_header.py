"""Keeps only the first pack header of an MPEG-2 program stream.

usage: single_pack_header.py SOURCE OUTPUT

Every later pack header (with its stuffing) and every later system header is
left out; the PES packets stay as they are, one after the other, so the
output is one pack holding all of the stream's packets: megabytes behind a
single pack header, as some recorders and broken muxers write.
"""
import sys


def pack_header_length(data: bytes, i: int) -> int:
    # ISO/IEC 13818-1, 2.5.3.3: 14 bytes, then pack_stuffing_length bytes.
    return 14 + (data[i + 13] & 7)


def single_pack(data: bytes) -> bytearray:
    out = bytearray()
    packs = 0
    i = 0
    n = len(data)
    while i + 6 <= n:
        if data[i] != 0 or data[i + 1] != 0 or data[i + 2] != 1:
            raise ValueError(f"no start code at {i}")
        code = data[i + 3]
        if code == 0xBA:
            if i + 14 > n or (data[i + 4] & 0xC0) != 0x40:
                raise ValueError(f"not an MPEG-2 pack header at {i}")
            length = pack_header_length(data, i)
            if packs == 0:
                out += data[i:i + length]
            packs += 1
            i += length
            continue
        if code == 0xB9:  # program end
            out += data[i:i + 4]
            i += 4
            continue
        length = 6 + ((data[i + 4] << 8) | data[i + 5])
        if code != 0xBB or packs == 1:
            out += data[i:i + length]
        i += length
    if packs < 2:
        raise ValueError("the source has fewer than two packs")
    return out


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        out = single_pack(data)
    except ValueError as error:
        print(f"single_pack_header.py: {error}", file=sys.stderr)
        return 1
    with open(sys.argv[2], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
