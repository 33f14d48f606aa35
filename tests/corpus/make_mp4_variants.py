#!/usr/bin/env python3
"""MP4 and QuickTime corpus files that ffmpeg does not write.

Usage: make_mp4_variants.py VARIANT OUTPUT [SOURCE...]

Each variant rewrites ffmpeg-made corpus files (SOURCE...) into OUTPUT, or
makes its file with ffmpeg's help from generated input:

  he_aac         HE-AAC: the AAC-LC AudioSpecificConfig of a 24 kHz track
                 rewritten to signal SBR (object type 5) with a 48 kHz
                 extension rate over the 24 kHz core (explicit, hierarchical
                 signalling of ISO/IEC 14496-3 1.6.5.3)
  amr_nb         AMR-NB in 3GP: a 1 s .amr file of 12.2 kbit/s frames with
                 valid frame headers (RFC 4867 section 5), remuxed with
                 H.263 video by `ffmpeg -c:a copy`
  large_sizes    "moov" and "mdat" with 64-bit sizes (size field 1)
  co64           every "stco" turned into a "co64"
  v1_times       version-1 "mvhd", "tkhd" and "mdhd" with 64-bit times and
                 a creation time after 2040 that needs more than 32 bits;
                 identified by a 0xA9 "inf" item
  camera_olym    a camera file: a first "uuid" box of type "wzkq..." holding
                 an "OLYM" item with the identification text, "thmb" and
                 0xA9 "fmt" in the movie's user data, media data first
  camera_inf     a camera file: movie first, a "PROF" profile "uuid" box
                 before a later "wzkq" one, 0xA9 "inf", "TAGS" (with the
                 thumbnail) and "INFO" in the movie's user data
  phone          boxes as phones write them: "wide" before "mdat", "free"
                 inside the movie and at the end, a "meta" with handler and
                 item list inside the track, edit lists kept
  mdat_size0     the last box, "mdat", with size 0 (to the end of the file)
  trailing_byte  one stray byte after the last box
  no_mdat        the "mdat" box removed
  overrun        the last box's size runs 4096 bytes past the end of the file
  child_overrun  the last child of the movie's user data claims 256 bytes
                 more than its parent holds

The camera variants take a second SOURCE, a JPEG picture without JFIF
segment (it begins FF D8 FF DB), as their thumbnail.  The identification
texts they carry are made up for the tests; tests/integration sets the same
texts through the tool.

Chunk offsets ("stco", "co64") are moved with the media data whenever a
rewrite changes the bytes in front of it.
"""

import os
import random
import struct
import subprocess
import sys
import tempfile

# Made-up identification texts (22 characters; 23 for "TAGS").
CAMERA_ID = b"MediaInspectTestCam-01"
TAGS_ID = b"MediaInspectTestTags-01"
assert len(CAMERA_ID) == 22 and len(TAGS_ID) == 23

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"dinf", b"udta", b"edts", b"mvex",
              b"moof", b"traf", b"mfra"}


class Box:
    """One box: its type, the bytes between header and children (prefix),
    and either children or an opaque payload."""

    def __init__(self, kind, payload=b"", children=None, prefix=b"", large=False, size0=False):
        self.kind = kind
        self.payload = payload
        self.children = children
        self.prefix = prefix
        self.large = large
        self.size0 = size0
        self.old_offset = None  # file position of the box in the source

    def body(self):
        if self.children is None:
            return self.payload
        return self.prefix + b"".join(c.serialize() for c in self.children)

    def serialize(self):
        body = self.body()
        if self.large:
            return struct.pack(">I4sQ", 1, self.kind, len(body) + 16) + body
        if self.size0:
            return struct.pack(">I4s", 0, self.kind) + body
        return struct.pack(">I4s", len(body) + 8, self.kind) + body

    def find(self, kind):
        return [c for c in (self.children or []) if c.kind == kind]

    def walk(self):
        yield self
        for c in self.children or []:
            yield from c.walk()


def parse(data, start=0, end=None, top=False):
    end = len(data) if end is None else end
    boxes = []
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        if size < header or pos + size > end:
            raise ValueError("box %r at %d does not fit" % (kind, pos))
        box = Box(kind)
        box.old_offset = pos
        box.large = header == 16
        body_start, body_end = pos + header, pos + size
        if kind in CONTAINERS:
            box.children = parse(data, body_start, body_end)
        elif kind == b"stsd":
            box.prefix = data[body_start:body_start + 8]
            box.children = parse(data, body_start + 8, body_end)
        elif kind == b"mp4a" and struct.unpack(">H", data[body_start + 8:body_start + 10])[0] == 0:
            box.prefix = data[body_start:body_start + 28]
            box.children = parse(data, body_start + 28, body_end)
        else:
            box.payload = data[body_start:body_end]
        boxes.append(box)
        pos += size
    if top and pos != end:
        raise ValueError("stray bytes at the end")
    return boxes


def serialize(boxes):
    return b"".join(b.serialize() for b in boxes)


def read(path):
    with open(path, "rb") as f:
        return parse(f.read(), top=True)


def media_data(boxes):
    found = [b for b in boxes if b.kind == b"mdat"]
    if len(found) != 1:
        raise ValueError("expected one mdat")
    return found[0]


def chunk_offset_boxes(boxes):
    for top in boxes:
        for box in top.walk():
            if box.kind in (b"stco", b"co64"):
                yield box


def shift_chunk_offsets(boxes, delta):
    for box in chunk_offset_boxes(boxes):
        count = struct.unpack(">I", box.payload[4:8])[0]
        wide = box.kind == b"co64"
        fmt = ">%d%s" % (count, "Q" if wide else "I")
        width = 8 if wide else 4
        offsets = struct.unpack(fmt, box.payload[8:8 + width * count])
        moved = [o + delta for o in offsets]
        if not wide and max(moved, default=0) >= 1 << 32:
            raise ValueError("chunk offset does not fit 32 bits")
        box.payload = box.payload[:8] + struct.pack(fmt, *moved)


def write_keeping_offsets(boxes, path, old_payload_start, trailer=b""):
    """Writes the boxes with every chunk offset moved by the distance the
    media data's payload moved."""
    mdat = media_data(boxes)
    position = 0
    for box in boxes:
        if box is mdat:
            break
        position += len(box.serialize())
    new_payload_start = position + (16 if mdat.large else 8)
    shift_chunk_offsets(boxes, new_payload_start - old_payload_start)
    with open(path, "wb") as f:
        f.write(serialize(boxes) + trailer)


def old_payload_start(boxes):
    mdat = media_data(boxes)
    return mdat.old_offset + (16 if mdat.large else 8)


def moov(boxes):
    return [b for b in boxes if b.kind == b"moov"][0]


def full_box(kind, version, flags, payload):
    return Box(kind, struct.pack(">I", (version << 24) | flags) + payload)


# --- variants ---------------------------------------------------------------


def he_aac(out, source):
    boxes = read(source)
    start = old_payload_start(boxes)
    esds = [b for b in moov(boxes).walk() if b.kind == b"esds"]
    if len(esds) != 1:
        raise ValueError("expected one esds")
    # AudioSpecificConfig: audioObjectType 5 (SBR), samplingFrequencyIndex
    # 6 (24 kHz core), channelConfiguration 2, extensionSamplingFrequencyIndex
    # 3 (48 kHz), audioObjectType 2 (AAC LC), GASpecificConfig 000.
    bits = "00101" + "0110" + "0010" + "0011" + "00010" + "000"
    bits += "0" * (-len(bits) % 8)
    config = int(bits, 2).to_bytes(len(bits) // 8, "big")

    def descriptor(tag, body):
        return bytes([tag, 0x80, 0x80, 0x80, len(body)]) + body

    payload = esds[0].payload
    # version/flags, ES descriptor (tag 3) with 4-byte lengths as ffmpeg
    # writes them: ES_ID (2), flags (1), then the decoder configuration (tag
    # 4) with its 13 fixed bytes and the decoder-specific information (tag 5),
    # then the SL configuration (tag 6).
    if payload[4] != 3 or payload[12] != 4 or payload[30] != 5:
        raise ValueError("unexpected esds layout")
    fixed = payload[17:30]
    old_config_length = payload[34]
    rest = payload[35 + old_config_length:]
    if rest[0] != 6:
        raise ValueError("unexpected esds tail")
    decoder = descriptor(4, fixed + descriptor(5, config))
    es = descriptor(3, payload[9:12] + decoder + rest)
    esds[0].payload = payload[:4] + es
    write_keeping_offsets(boxes, out, start)


def amr_nb(out):
    ffmpeg = os.environ.get("FFMPEG", "ffmpeg")
    rng = random.Random(4867)
    frames = []
    for _ in range(50):
        # Frame type 7 (12.2 kbit/s, 244 bits in 31 bytes), quality bit set.
        speech = bytearray(rng.getrandbits(8) for _ in range(31))
        speech[30] &= 0xF0  # the 4 padding bits after the 244 speech bits
        frames.append(bytes([(7 << 3) | 0x04]) + bytes(speech))
    with tempfile.TemporaryDirectory() as tmp:
        amr = os.path.join(tmp, "speech.amr")
        with open(amr, "wb") as f:
            f.write(b"#!AMR\n" + b"".join(frames))
        subprocess.run([ffmpeg, "-nostdin", "-y", "-loglevel", "error",
                        "-f", "lavfi", "-i", "testsrc2=size=176x144:rate=15:duration=1",
                        "-i", amr, "-c:v", "h263", "-bitexact", "-c:a", "copy",
                        "-threads", "1", "-fflags", "+bitexact", "-f", "3gp", out],
                       check=True)


def large_sizes(out, source):
    boxes = read(source)
    start = old_payload_start(boxes)
    for box in boxes:
        if box.kind in (b"moov", b"mdat"):
            box.large = True
    write_keeping_offsets(boxes, out, start)


def co64(out, source):
    boxes = read(source)
    start = old_payload_start(boxes)
    for box in list(chunk_offset_boxes(boxes)):
        count = struct.unpack(">I", box.payload[4:8])[0]
        offsets = struct.unpack(">%dI" % count, box.payload[8:8 + 4 * count])
        box.kind = b"co64"
        box.payload = box.payload[:8] + struct.pack(">%dQ" % count, *offsets)
    write_keeping_offsets(boxes, out, start)


# 2041-03-04 05:06:07 in seconds since 1904-01-01 00:00:00: more than 32 bits.
V1_CREATION_TIME = 4328831167


def version1_times(box, creation):
    payload = box.payload
    if payload[0] != 0:
        raise ValueError("%r is not version 0" % box.kind)
    flags = payload[1:4]
    if box.kind == b"tkhd":
        _, _, track_id, reserved, duration = struct.unpack(">IIIII", payload[4:24])
        head = struct.pack(">QQIIQ", creation, creation + 60, track_id, reserved, duration)
        rest = payload[24:]
    else:
        _, _, timescale, duration = struct.unpack(">IIII", payload[4:20])
        head = struct.pack(">QQIQ", creation, creation + 60, timescale, duration)
        rest = payload[20:]
    box.payload = b"\x01" + flags + head + rest


def v1_times(out, source):
    boxes = read(source)
    start = old_payload_start(boxes)
    for box in moov(boxes).walk():
        if box.kind in (b"mvhd", b"tkhd", b"mdhd"):
            version1_times(box, V1_CREATION_TIME)
    # Identified by its 0xA9 "inf" item, so that the creation date is
    # reported.
    movie_user_data(boxes).children.insert(0, inf_item())
    write_keeping_offsets(boxes, out, start)


def read_thumbnail(path):
    with open(path, "rb") as f:
        picture = f.read()
    if picture[:4] != b"\xff\xd8\xff\xdb":
        raise ValueError("the thumbnail must begin FF D8 FF DB (no JFIF segment)")
    return picture


# Camera creation time: 2021-06-15 10:20:30 since 1904-01-01.
CAMERA_CREATION_TIME = 3706597230


def set_creation_time(boxes, when):
    for box in moov(boxes).walk():
        if box.kind in (b"mvhd", b"tkhd", b"mdhd") and box.payload[0] == 0:
            box.payload = box.payload[:4] + struct.pack(">II", when, when) + box.payload[12:]


def movie_user_data(boxes):
    found = moov(boxes).find(b"udta")
    if found:
        return found[0]
    udta = Box(b"udta", children=[])
    moov(boxes).children.append(udta)
    return udta


def uuid_box(extended, children, profile=False):
    # A profile box carries a version/flags word and an entry count in front
    # of its children.
    prefix = extended + (struct.pack(">II", 0, len(children)) if profile else b"")
    return Box(b"uuid", children=children, prefix=prefix)


def olym_item():
    # Three words and a 16-bit word in the maker's own order, then the
    # 24-byte identification text.
    head = struct.pack(">IIIH", 0x00010002, 0x00000003, 0x00000004, 0x0005)
    return Box(b"OLYM", head + CAMERA_ID.ljust(24, b"\0"))


def fmt_item():
    return Box(b"\xa9fmt", struct.pack(">IIIIH", 1, 0x00000280, 0x000001E0, 0x00000019, 0x0001))


def thmb_item(picture):
    # The stored picture's first four bytes are the writer's own (the reader
    # restores the JPEG start-of-image and quantisation-table markers); the
    # box ends with 8 bytes of padding.
    stored = b"\0\0\0\0" + picture[4:]
    return Box(b"thmb", struct.pack(">I", len(picture)) + stored + b"\0" * 8)


def inf_item():
    text = (CAMERA_ID + b" v1.0").ljust(48, b"\0")
    return Box(b"\xa9inf", struct.pack(">I", 0x00000001) + text + b"\x02")


def tags_item(picture):
    payload = bytearray(TAGS_ID.ljust(24, b"\0"))
    payload += bytes(235 - len(payload))
    # Three values, the thumbnail length and its offset from payload offset
    # 235, little-endian.
    payload += struct.pack("<IIIII", 1, 2, 3, len(picture), 20)
    payload += b"\0\0\0\0" + picture[4:]
    return Box(b"TAGS", bytes(payload))


def info_item(shape):
    # Four big-endian words at payload offsets 4, 12, 20 and 28; the last is
    # the picture shape (1 4:3, 2 16:9).
    words = [0, 0x00000140, 0, 0x000000F0, 0, 0x00000019, 0, shape]
    return Box(b"INFO", struct.pack(">8I", *words))


def camera_olym(out, source, thumbnail):
    boxes = read(source)
    start = old_payload_start(boxes)
    picture = read_thumbnail(thumbnail)
    set_creation_time(boxes, CAMERA_CREATION_TIME)
    udta = movie_user_data(boxes)
    udta.children[:0] = [thmb_item(picture), fmt_item()]
    wzkq = uuid_box(b"wzkq" + bytes(range(12)), [olym_item()])
    index = [i for i, b in enumerate(boxes) if b.kind == b"ftyp"][0] + 1
    boxes.insert(index, wzkq)
    write_keeping_offsets(boxes, out, start)


def camera_inf(out, source, thumbnail):
    boxes = read(source)
    start = old_payload_start(boxes)
    picture = read_thumbnail(thumbnail)
    set_creation_time(boxes, CAMERA_CREATION_TIME)
    udta = movie_user_data(boxes)
    udta.children[:0] = [inf_item(), tags_item(picture), info_item(1)]
    profile = uuid_box(b"PROF!\xd2\x4f\xce\xbb\x88\x69\x5c\xfa\xc9\xc7\x40",
                       [Box(b"FPRF", bytes(12)), Box(b"VPRF", bytes(44))], profile=True)
    later = uuid_box(b"wzkq" + bytes(12), [Box(b"free", bytes(16))])
    index = [i for i, b in enumerate(boxes) if b.kind == b"ftyp"][0] + 1
    boxes[index:index] = [profile]
    index = [i for i, b in enumerate(boxes) if b.kind == b"mdat"][0]
    boxes[index:index] = [later]
    write_keeping_offsets(boxes, out, start)


def phone(out, source):
    boxes = read(source)
    start = old_payload_start(boxes)
    boxes = [b for b in boxes if b.kind != b"free"]
    index = [i for i, b in enumerate(boxes) if b.kind == b"mdat"][0]
    boxes.insert(index, Box(b"wide"))
    movie = moov(boxes)
    movie.children.append(Box(b"free", bytes(64)))
    handler = full_box(b"hdlr", 0, 0, bytes(4) + b"mdta" + bytes(12) + b"\0")
    keys = full_box(b"keys", 0, 0, struct.pack(">I", 1) +
                    struct.pack(">I4s", 8 + 24, b"mdta") + b"com.example.test.model.x")
    item = Box(b"\0\0\0\x01", children=[Box(b"data", struct.pack(">II", 1, 0) + b"Test Phone")])
    items = Box(b"ilst", children=[item])
    meta = Box(b"meta", children=[handler, keys, items], prefix=bytes(4))
    track = movie.find(b"trak")[0]
    track.children.append(meta)
    if not any(b.kind == b"edts" for b in track.children):
        raise ValueError("expected an edit list in the source")
    boxes.append(Box(b"free", bytes(32)))
    write_keeping_offsets(boxes, out, start)


def mdat_size0(out, source):
    boxes = read(source)
    start = old_payload_start(boxes)
    if boxes[-1].kind != b"mdat":
        raise ValueError("mdat must be the last box")
    boxes[-1].size0 = True
    write_keeping_offsets(boxes, out, start)


def trailing_byte(out, source):
    boxes = read(source)
    write_keeping_offsets(boxes, out, old_payload_start(boxes), trailer=b"\0")


def no_mdat(out, source):
    boxes = read(source)
    with open(out, "wb") as f:
        f.write(serialize([b for b in boxes if b.kind != b"mdat"]))


def overrun(out, source):
    with open(source, "rb") as f:
        data = bytearray(f.read())
    boxes = parse(bytes(data), top=True)
    last = boxes[-1]
    if last.large or last.old_offset is None:
        raise ValueError("unexpected last box")
    size = struct.unpack(">I", data[last.old_offset:last.old_offset + 4])[0]
    data[last.old_offset:last.old_offset + 4] = struct.pack(">I", size + 4096)
    with open(out, "wb") as f:
        f.write(bytes(data))


class OverrunningBox(Box):
    """A box whose size field claims `extra` bytes more than it holds."""

    def __init__(self, kind, payload, extra):
        super().__init__(kind, payload)
        self.extra = extra

    def serialize(self):
        return struct.pack(">I4s", len(self.payload) + 8 + self.extra, self.kind) + self.payload


def child_overrun(out, source):
    boxes = read(source)
    start = old_payload_start(boxes)
    udta = movie_user_data(boxes)
    udta.children.append(OverrunningBox(b"free", bytes(16), 256))
    write_keeping_offsets(boxes, out, start)


VARIANTS = {
    "child_overrun": child_overrun,
    "he_aac": he_aac,
    "amr_nb": amr_nb,
    "large_sizes": large_sizes,
    "co64": co64,
    "v1_times": v1_times,
    "camera_olym": camera_olym,
    "camera_inf": camera_inf,
    "phone": phone,
    "mdat_size0": mdat_size0,
    "trailing_byte": trailing_byte,
    "no_mdat": no_mdat,
    "overrun": overrun,
}


def main(argv):
    if len(argv) < 3 or argv[1] not in VARIANTS:
        sys.stderr.write(__doc__)
        return 2
    VARIANTS[argv[1]](argv[2], *argv[3:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
