#!/usr/bin/env python3
"""Writes a small satellite transport of fixed 130-byte packets.

No tool at hand writes this format, so it is assembled here from three
corpus files: the MPEG-2 video elementary stream given as INPUT, and the MPEG
audio and AC-3 files of the same directory (mp2_48k_stereo.mp2 and
ac3_48k_stereo.ac3).

Packet layout (130 bytes):

    byte 0   bit 7 framing bit, alternating from packet to packet
             bit 6 unit start: a section or a PES begins in this packet
             bit 5 payload flag
             bit 4 0
             bits 3-0 the high bits of the 12-bit channel id
    byte 1   the low 8 bits of the channel id
    byte 2   bits 7-4 continuity counter (per channel), bits 3-0 header
             designator: 0 auxiliary packet, 6 video, 1 everything else
    3..129   127 payload bytes

Channels:

    0x001  the channel map: a program map section (ISO/IEC 13818-1 2.4.4.8)
           with a content-advisory descriptor (ATSC A/65; one region,
           dimension 0 rated 3 and dimension 1 rated 2) among its program
           descriptors, and three streams:
    0x120  MPEG-2 video, stream_type 0x02: one PES (00 00 01 E0, unbounded
           length, a PTS) per picture, each starting a packet; the last
           packet of a PES is padded with zero bytes, which MPEG-2 video
           allows before a start code
    0x121  MPEG-1 Layer II audio, stream_type 0x03, ISO 639 "eng": PES of
           two frames in MPEG-1 PES syntax (00 00 01 C0, length, PTS)
    0x122  AC-3, stream_type 0x81, ISO 639 "spa": PES of two frames with an
           MPEG-2 PES header (00 00 01 BD, PTS)

Audio PES end padded with 0xFF bytes.  Auxiliary clock packets (designator
0 on the video channel; bytes 3-5 C3 7D 00, bytes 6-9 a 32-bit clock in
90 kHz units) come every 40 packets, the channel map every 250.

Times (90 kHz): the first picture at 900000, one frame period apart in
display order; MPEG audio from 896400 in 2160-tick frames; AC-3 from 898200
in 2880-tick frames.  Audio covers the video's length (frames up to the last
picture's time plus one frame period).

usage: make_transport130.py INPUT OUTPUT
"""

import os
import struct
import sys

PACKET = 130
PAYLOAD = 127

MAP_CHANNEL = 0x001
VIDEO_CHANNEL = 0x120
MPEG_AUDIO_CHANNEL = 0x121
AC3_CHANNEL = 0x122

VIDEO_START = 900000
MPEG_AUDIO_START = 896400
AC3_START = 898200

VIDEO_DESIGNATOR = 6
OTHER_DESIGNATOR = 1
AUXILIARY_DESIGNATOR = 0

CLOCK_EVERY = 40
MAP_EVERY = 250

# 90 kHz ticks per frame by frame_rate_code (ISO/IEC 13818-2 Table 6-4).
TICKS_PER_FRAME = {1: 3754, 2: 3750, 3: 3600, 4: 3003, 5: 3000, 6: 1800, 7: 1501, 8: 1500}

# MPEG-1 Layer II bit rates (kbit/s) and sampling frequencies (ISO/IEC 11172-3).
LAYER2_KBPS = [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384]
MPEG1_RATES = [44100, 48000, 32000]

# AC-3 words per syncframe at 48 kHz by frmsizecod (ATSC A/52 Table 5.18).
AC3_WORDS_48K = [64, 64, 80, 80, 96, 96, 112, 112, 128, 128, 160, 160, 192, 192, 224, 224,
                 256, 256, 320, 320, 384, 384, 448, 448, 512, 512, 640, 640, 768, 768,
                 896, 896, 1024, 1024, 1152, 1152, 1280, 1280]


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc


def pts_field(prefix, pts):
    """The five bytes of a PTS with its 4-bit prefix and marker bits."""
    return bytes([
        (prefix << 4) | (((pts >> 30) & 7) << 1) | 1,
        (pts >> 22) & 0xFF,
        (((pts >> 15) & 0x7F) << 1) | 1,
        (pts >> 7) & 0xFF,
        ((pts & 0x7F) << 1) | 1,
    ])


def video_access_units(data):
    """Splits an MPEG-2 video elementary stream into access units (each
    from the headers before a picture to the next such headers) with the
    display index of its picture."""
    codes = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0 and i + 3 < len(data):
        codes.append((i, data[i + 3]))
        i = data.find(b"\x00\x00\x01", i + 3)
    if not codes or codes[0][1] != 0xB3:
        sys.exit("make_transport130.py: the video does not start with a sequence header")
    rate_code = data[7] & 0x0F
    ticks = TICKS_PER_FRAME.get(rate_code)
    if ticks is None:
        sys.exit("make_transport130.py: unknown frame_rate_code %d" % rate_code)

    units = []
    start = 0
    has_picture = False
    display = 0
    gop_base = 0
    pictures = 0
    for position, code in codes:
        if code in (0xB3, 0xB8, 0x00) and has_picture:
            units.append((data[start:position], display))
            start = position
            has_picture = False
        if code == 0xB8:
            gop_base = pictures
        if code == 0x00:
            temporal_reference = (data[position + 4] << 2) | (data[position + 5] >> 6)
            display = gop_base + temporal_reference
            pictures += 1
            has_picture = True
    if has_picture:
        units.append((data[start:], display))
    return units, ticks


def mpeg_audio_frames(data):
    frames = []
    i = 0
    while i + 4 <= len(data):
        b1, b2 = data[i + 1], data[i + 2]
        if data[i] != 0xFF or (b1 & 0xFE) != 0xFC:
            sys.exit("make_transport130.py: not MPEG-1 Layer II audio at %d" % i)
        rate = MPEG1_RATES[(b2 >> 2) & 3]
        kbps = LAYER2_KBPS[b2 >> 4]
        size = 144000 * kbps // rate + ((b2 >> 1) & 1)
        frames.append(data[i:i + size])
        i += size
    return frames


def ac3_frames(data):
    frames = []
    i = 0
    while i + 6 <= len(data):
        if data[i:i + 2] != b"\x0b\x77" or (data[i + 4] >> 6) != 0:
            sys.exit("make_transport130.py: not 48 kHz AC-3 at %d" % i)
        size = AC3_WORDS_48K[data[i + 4] & 0x3F] * 2
        frames.append(data[i:i + size])
        i += size
    return frames


def channel_map_section():
    # content_advisory_descriptor: one region (rating_region 1) rating
    # dimension 0 at 3 and dimension 1 at 2, no description text.
    advisory = bytes([0xC0 | 1, 0x01, 2, 0, 0xF0 | 3, 1, 0xF0 | 2, 0])
    program_info = bytes([0x87, len(advisory)]) + advisory

    def stream(stream_type, pid, descriptors=b""):
        return bytes([stream_type]) + struct.pack(">HH", 0xE000 | pid,
                                                   0xF000 | len(descriptors)) + descriptors

    def language(code):
        return bytes([0x0A, 4]) + code.encode("ascii") + b"\x00"

    streams = (stream(0x02, VIDEO_CHANNEL) +
               stream(0x03, MPEG_AUDIO_CHANNEL, language("eng")) +
               stream(0x81, AC3_CHANNEL, language("spa")))
    body = (struct.pack(">HBBBH", 1, 0xC1, 0, 0, 0xE000 | VIDEO_CHANNEL) +
            struct.pack(">H", 0xF000 | len(program_info)) + program_info + streams)
    section_length = len(body) + 4
    section = bytes([0x02]) + struct.pack(">H", 0xB000 | section_length) + body
    return section + struct.pack(">I", crc32_mpeg(section))


class Writer:
    def __init__(self):
        self.out = bytearray()
        self.framing = 1
        self.counters = {}

    def packet(self, channel, unit_start, payload_flag, designator, payload):
        assert len(payload) == PAYLOAD
        counter = self.counters.get(channel, 0)
        self.counters[channel] = (counter + 1) & 0x0F
        self.out += bytes([
            (self.framing << 7) | (unit_start << 6) | (payload_flag << 5) | (channel >> 8),
            channel & 0xFF,
            (counter << 4) | designator,
        ]) + payload
        self.framing ^= 1


def pes_packets(channel, designator, pes, pad):
    packets = []
    for offset in range(0, len(pes), PAYLOAD):
        chunk = pes[offset:offset + PAYLOAD]
        chunk += bytes([pad]) * (PAYLOAD - len(chunk))
        packets.append((channel, 1 if offset == 0 else 0, 1, designator, chunk))
    return packets


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_transport130.py INPUT OUTPUT")
    source, output = sys.argv[1], sys.argv[2]
    directory = os.path.dirname(os.path.abspath(source))
    with open(source, "rb") as f:
        video = f.read()
    with open(os.path.join(directory, "mp2_48k_stereo.mp2"), "rb") as f:
        mpeg_audio = f.read()
    with open(os.path.join(directory, "ac3_48k_stereo.ac3"), "rb") as f:
        ac3 = f.read()

    units, ticks = video_access_units(video)
    last_picture = VIDEO_START + max(display for _, display in units) * ticks
    audio_end = last_picture + ticks

    # (mux time, order, packets): pictures by decoding time, audio by PTS.
    items = []
    for coded, (unit, display) in enumerate(units):
        pts = VIDEO_START + display * ticks
        header = b"\x00\x00\x01\xe0\x00\x00" + bytes([0x80, 0x80, 5]) + pts_field(2, pts)
        decode_time = VIDEO_START + (coded - 1) * ticks
        items.append((decode_time, 0, pes_packets(VIDEO_CHANNEL, VIDEO_DESIGNATOR,
                                                  header + unit, 0x00)))

    frames = mpeg_audio_frames(mpeg_audio)
    for k in range(0, len(frames), 2):
        pts = MPEG_AUDIO_START + k * 2160
        if pts >= audio_end:
            break
        payload = b"".join(frames[k:k + 2])
        header = b"\x00\x00\x01\xc0" + struct.pack(">H", 5 + len(payload)) + pts_field(2, pts)
        items.append((pts, 1, pes_packets(MPEG_AUDIO_CHANNEL, OTHER_DESIGNATOR,
                                          header + payload, 0xFF)))

    frames = ac3_frames(ac3)
    for k in range(0, len(frames), 2):
        pts = AC3_START + k * 2880
        if pts >= audio_end:
            break
        payload = b"".join(frames[k:k + 2])
        header = (b"\x00\x00\x01\xbd" + struct.pack(">H", 8 + len(payload)) +
                  bytes([0x80, 0x80, 5]) + pts_field(2, pts))
        items.append((pts, 2, pes_packets(AC3_CHANNEL, OTHER_DESIGNATOR,
                                          header + payload, 0xFF)))
    items.sort(key=lambda item: (item[0], item[1]))

    section = channel_map_section()
    map_payload = bytes([0]) + section
    assert len(map_payload) <= PAYLOAD
    map_payload += b"\xff" * (PAYLOAD - len(map_payload))

    writer = Writer()
    count = 0
    clock = VIDEO_START - 2 * ticks
    for time, _, packets in items:
        for packet in packets:
            if count % MAP_EVERY == 0:
                writer.packet(MAP_CHANNEL, 1, 1, OTHER_DESIGNATOR, map_payload)
                count += 1
            if count % CLOCK_EVERY == 0:
                clock = max(clock, time - 2 * ticks)
                auxiliary = bytes([0xC3, 0x7D, 0x00]) + struct.pack(">I", clock & 0xFFFFFFFF)
                auxiliary += b"\xff" * (PAYLOAD - len(auxiliary))
                writer.packet(VIDEO_CHANNEL, 0, 0, AUXILIARY_DESIGNATOR, auxiliary)
                count += 1
            writer.packet(*packet)
            count += 1

    with open(output, "wb") as f:
        f.write(writer.out)


if __name__ == "__main__":
    main()
