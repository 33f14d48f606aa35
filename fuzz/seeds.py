#!/usr/bin/env python3
"""Builds a fuzz target's seed directory from the media corpus.

Usage: seeds.py TARGETS_CONF TARGET MEDIA_DIR OUT_DIR

Reads the target's line of TARGETS_CONF (or the default line) and writes
each matching media file, transformed and cut, into OUT_DIR.
"""
import fnmatch
import os
import re
import struct
import sys

MEDIA_SUFFIXES = (".json", ".recipe", ".txt.json")


def conf_line(conf_path, target):
    lines = {}
    with open(conf_path, encoding="utf-8") as conf:
        for line in conf:
            fields = line.split("#", 1)[0].split()
            if fields:
                lines[fields[0]] = fields
    return lines.get(target) or lines["default"]


def drop_mdat(data, depth=0):
    """Every "mdat" payload dropped (header kept, size 8); container boxes
    walked so that nested ones go too."""
    containers = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"moof", b"traf", b"edts", b"udta"}
    out = bytearray()
    pos = 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1 and pos + 16 <= len(data):
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = len(data) - pos
        if size < header or pos + size > len(data):
            out += data[pos:]
            return bytes(out)
        if kind == b"mdat":
            out += struct.pack(">I4s", 8, b"mdat")
        elif kind in containers and depth < 8:
            inner = drop_mdat(data[pos + header:pos + size], depth + 1)
            out += struct.pack(">I4s", 8 + len(inner), kind) + inner
        else:
            out += data[pos:pos + size]
        pos += size
    out += data[pos:]
    return bytes(out)


def nal_units(data):
    """The NAL units of an Annex B stream, from the header byte on."""
    starts = [m.end() for m in re.finditer(b"\x00\x00\x01", data)]
    units = []
    for n, start in enumerate(starts):
        end = starts[n + 1] - 3 if n + 1 < len(starts) else len(data)
        units.append(data[start:end].rstrip(b"\x00"))
    return units


def main():
    conf_path, target, media, out = sys.argv[1:5]
    fields = conf_line(conf_path, target)
    os.makedirs(out, exist_ok=True)
    names = sorted(n for n in os.listdir(media)
                   if not n.endswith(MEDIA_SUFFIXES) and os.path.isfile(os.path.join(media, n)))
    written = 0
    for seed_set in fields[4:]:
        parts = seed_set.split(":")
        pattern, cut = parts[0], int(parts[1])
        transform = parts[2] if len(parts) > 2 else ""
        for name in names:
            if not fnmatch.fnmatch(name, pattern):
                continue
            with open(os.path.join(media, name), "rb") as f:
                data = f.read()
            pieces = [data]
            if transform == "nomdat":
                pieces = [drop_mdat(data)]
            elif transform == "nal":
                pieces = [u for u in nal_units(data[:1 << 20]) if u and (u[0] & 0x1F) in (6, 7, 8)][:16]
            elif transform == "tail":
                pieces = [data[-cut:]]
            elif transform == "mid":
                mid = len(data) // 2 + 37
                pieces = [data[mid:mid + cut]]
            for k, piece in enumerate(pieces):
                piece = piece[:cut]
                if not piece:
                    continue
                label = f"{name}.{transform or 'cut'}{cut}.{k}"
                with open(os.path.join(out, label), "wb") as f:
                    f.write(piece)
                written += 1
    print(f"{target}: {written} seeds in {out}")


if __name__ == "__main__":
    main()
