#!/usr/bin/env python3
"""Cuts a program stream at an odd byte offset, as a recording cut at an
arbitrary byte is: the output is the input from that offset to its end.

The variant says where the cut lies:

  audio  inside the payload of an audio packet, chosen so that the first
         whole audio packet after the cut has, before its first frame
         header, bytes that look like a frame header (the MPEG audio sync
         FF Fx, or the AC-3 sync 0B 77 / 77 0B, with valid fields that
         differ from the stream's).  A reader that takes the first sync
         word it meets describes that stream wrongly.  Where there is such a packet, the first true
         header of that packet is followed by the next one inside the
         packet; otherwise any sync word look-alike will do.
  gop    inside the payload of a video packet in the middle of a group of
         pictures (a packet holding no sequence or GOP header), in the
         second half of the file: the first whole GOP after the cut starts
         at the next sequence header.

The packets are found by walking the pack and PES headers (ISO/IEC 11172-1
and ISO/IEC 13818-1 packs).  The audio is the first MPEG audio stream
(0xC0) or the first private-stream-1 substream of AC-3 (0x80); its frames
are of one constant length (48 kHz constant-rate streams), taken from the
distance of the first two sync words.

usage: cut_program_stream.py VARIANT OUTPUT INPUT
"""

import sys


def packets(data):
    """(offset, stream id, payload start, end) of every PES packet."""
    out = []
    pos = 0
    n = len(data)
    while pos + 6 <= n:
        if data[pos] != 0 or data[pos + 1] != 0 or data[pos + 2] != 1:
            pos += 1
            continue
        code = data[pos + 3]
        if code == 0xBA:
            if pos + 5 <= n and (data[pos + 4] >> 6) == 1:  # MPEG-2 pack
                if pos + 14 > n:
                    break
                pos += 14 + (data[pos + 13] & 7)
            else:
                pos += 12
            continue
        if code == 0xB9:
            pos += 4
            continue
        if code < 0xBB:
            pos += 1
            continue
        length = (data[pos + 4] << 8) | data[pos + 5]
        end = pos + 6 + length
        if end > n:
            break
        payload = pos + 6
        if code not in (0xBB, 0xBE, 0xBF):
            if (data[payload] >> 6) == 2:  # MPEG-2 PES header
                payload += 3 + data[payload + 2]
            else:  # MPEG-1: stuffing, STD buffer, time stamps
                while payload < end and data[payload] == 0xFF:
                    payload += 1
                if (data[payload] >> 6) == 1:
                    payload += 2
                if (data[payload] >> 4) == 2:
                    payload += 5
                elif (data[payload] >> 4) == 3:
                    payload += 10
                else:
                    payload += 1
        out.append((pos, code, payload, end))
        pos = end
    return out


def mpeg_audio_sync(b, i):
    """A sync word with valid layer, bit rate and sampling frequency."""
    if i + 3 > len(b) or b[i] != 0xFF or b[i + 1] < 0xF0:
        return False
    return ((b[i + 1] >> 1) & 3) != 0 and (b[i + 2] >> 4) not in (0, 15) and \
        ((b[i + 2] >> 2) & 3) != 3


def ac3_sync(b, i):
    """0B 77 (or 77 0B) with a valid fscod and frmsizecod."""
    if i + 6 > len(b):
        return False
    if b[i] == 0x0B and b[i + 1] == 0x77:
        rate = b[i + 4]
    elif b[i] == 0x77 and b[i + 1] == 0x0B:
        rate = b[i + 5]
    else:
        return False
    return (rate >> 6) != 3 and (rate & 0x3F) < 38


def mpeg_audio_fields(b, i):
    """ID, layer, bit rate, sampling frequency and mode of the header at i."""
    return (b[i + 1] & 0x0E, b[i + 2] & 0xFC, b[i + 3] >> 6)


def ac3_fields(b, i):
    """Sampling frequency, bit rate and channel mode of the header at i."""
    if b[i] == 0x0B:
        return (b[i + 4] >> 6, (b[i + 4] & 0x3F) >> 1, b[i + 6] >> 5)
    return (b[i + 5] >> 6, (b[i + 5] & 0x3F) >> 1, b[i + 7] >> 5)


def audio_packets(data, all_packets):
    """The packets of the first audio stream with the offset of their audio
    bytes: [(packet, audio start)], and the sync test of the stream."""
    for pos, code, payload, end in all_packets:
        if 0xC0 <= code <= 0xDF:
            chosen = [(p, p[2]) for p in all_packets if p[1] == code]
            return chosen, mpeg_audio_sync, mpeg_audio_fields
        if code == 0xBD and 0x80 <= data[payload] <= 0x87:
            sub = data[payload]
            chosen = [(p, p[2] + 4) for p in all_packets
                      if p[1] == 0xBD and data[p[2]] == sub]
            return chosen, ac3_sync, ac3_fields
    sys.exit("no MPEG audio or AC-3 stream")


def raw_sync(b, i):
    """Bytes that a reader taking the first sync word would stop at."""
    if i + 2 > len(b):
        return False
    return (b[i] == 0xFF and b[i + 1] >= 0xF0) or (b[i] == 0x0B and b[i + 1] == 0x77) or \
        (b[i] == 0x77 and b[i + 1] == 0x0B)


def cut_in_audio(data, all_packets):
    stream, is_sync, fields = audio_packets(data, all_packets)
    # The audio bytes of the stream in order, with their file offsets.
    elementary = bytearray()
    where = []
    for (pos, code, payload, end), start in stream:
        where.append((len(elementary), start, end))
        elementary += data[start:end]
    first = next(i for i in range(len(elementary)) if is_sync(elementary, i))
    second = next(i for i in range(first + 1, len(elementary)) if is_sync(elementary, i)
                  and is_sync(elementary, 2 * i - first))
    frame = second - first
    # Best: a false header with valid fields that say something else than
    # the stream's headers, before a true header that the next one follows
    # inside the packet; then such a false header anywhere before the first
    # true one; then any false sync word.
    def misleading(b, i):
        return is_sync(b, i) and fields(b, i) != fields(b, first)

    for test, confirmed in ((misleading, True), (misleading, False), (raw_sync, False)):
        for index in range(max(len(stream) // 4, 1), len(stream)):
            base, start, end = where[index]
            # The first frame start at or after this packet's audio bytes.
            rel = (base - first) % frame
            true_start = base + (frame - rel) % frame
            packet_end = base + end - start
            if not any(test(elementary, i) for i in range(base, min(true_start, packet_end))):
                continue
            if confirmed and true_start + frame + 6 > packet_end:
                continue
            (_, _, _, prev_end), prev_start = stream[index - 1]
            offset = prev_start + (prev_end - prev_start) // 2
            return offset | 1
    sys.exit("no audio packet with a false sync word before its first frame")


def cut_in_gop(data, all_packets):
    video = [p for p in all_packets if 0xE0 <= p[1] <= 0xEF]
    for pos, code, payload, end in video[len(video) // 2:]:
        body = data[payload:end]
        if b"\x00\x00\x01\xb3" in body or b"\x00\x00\x01\xb8" in body:
            continue
        if end - payload < 64:
            continue
        return (payload + (end - payload) // 3) | 1
    sys.exit("no video packet inside a GOP")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    variant, output, source = sys.argv[1:]
    with open(source, "rb") as f:
        data = f.read()
    all_packets = packets(data)
    if variant == "audio":
        offset = cut_in_audio(data, all_packets)
    elif variant == "gop":
        offset = cut_in_gop(data, all_packets)
    else:
        sys.exit("unknown variant " + variant)
    with open(output, "wb") as f:
        f.write(data[offset:])


if __name__ == "__main__":
    main()
