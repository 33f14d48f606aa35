#!/usr/bin/env python3
"""Merges every four consecutive packs of an MPEG-2 program stream into one,
so that each pack holds several PES packets, as muxers with large packs
write them (ffmpeg's VOB muxer writes one PES packet per pack whatever
-packetsize says).

The pack headers (ISO/IEC 13818-1, 2.5.3.3: 14 bytes and the stuffing that
pack_stuffing_length gives) of the second, third and fourth pack of each
group are left out; everything else is copied as it is.  The kept pack
headers keep their SCR and mux rate.

usage: merge_packs.py INPUT OUTPUT
"""

import sys

PACKS_PER_PACK = 4


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    out = bytearray()
    pos = 0
    packs = 0
    n = len(data)
    while pos < n:
        if pos + 4 <= n and data[pos] == 0 and data[pos + 1] == 0 and data[pos + 2] == 1:
            code = data[pos + 3]
            if code == 0xBA:
                if pos + 14 > n or (data[pos + 4] >> 6) != 1:
                    sys.exit("not an MPEG-2 pack header at %d" % pos)
                length = 14 + (data[pos + 13] & 7)
                if packs % PACKS_PER_PACK == 0:
                    out += data[pos:pos + length]
                packs += 1
                pos += length
                continue
            if code >= 0xBB and pos + 6 <= n:
                length = 6 + ((data[pos + 4] << 8) | data[pos + 5])
                out += data[pos:pos + length]
                pos += length
                continue
        out.append(data[pos])
        pos += 1
    with open(sys.argv[2], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
