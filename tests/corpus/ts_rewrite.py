#!/usr/bin/env python3
"""Makes the transport-stream corpus files that no ffmpeg option writes, by
rewriting an ffmpeg-made transport stream: `ts_rewrite.py SOURCE OUTPUT`.

The corpus script passes a temporary output path that ends with the corpus
file's name; that name picks the rewrite (the table REWRITES below):

- stream_type 0x20 (H.264 MVC) instead of 0x1B for the video;
- stream types 0x85, 0x86 and 0xA2 instead of 0x82 for DTS audio, each with
  and without a registration descriptor ("HDMV") in the stream's ES_info;
- a program map section that no longer fits one packet: twelve more
  private-data entries (on PIDs that carry no packets) follow the real ones,
  so the section continues in a second packet of the PMT PID;
- 204-byte packets: 16 bytes (zeros in place of Reed-Solomon parity) after
  every packet;
- a copy that starts in the middle of a packet and of a group of pictures;
- a PCR carried on a PID of its own (0x1FF) in packets that were null
  packets, with the PMT's PCR_PID pointing there.

Only the program map sections are rebuilt (with a new CRC_32); every other
packet is copied as it is.
"""
import os
import sys

PACKET = 188
SYNC = 0x47
NULL_PID = 0x1FFF
PCR_ONLY_PID = 0x1FF


def crc32_mpeg(data):
    """CRC_32 of ISO/IEC 13818-1 Annex A (polynomial 0x04C11DB7, no
    reflection, initial value 0xFFFFFFFF)."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc


def pid_of(packet):
    return ((packet[1] & 0x1F) << 8) | packet[2]


def payload_start(packet):
    """Offset of the payload in a 188-byte packet; None when it has none."""
    control = (packet[3] >> 4) & 3
    if control in (0, 2):
        return None
    start = 4
    if control == 3:
        start = 5 + packet[4]
    return start if start < PACKET else None


def split_packets(data):
    return [bytearray(data[i:i + PACKET]) for i in range(0, len(data) - PACKET + 1, PACKET)]


def pmt_pid_of(packets):
    """The program_map_PID of the first program of the first PAT."""
    for packet in packets:
        if pid_of(packet) != 0 or not packet[1] & 0x40:
            continue
        start = payload_start(packet)
        section = packet[start + 1 + packet[start]:]
        length = ((section[1] & 0x0F) << 8) | section[2]
        for entry in range(8, 3 + length - 4, 4):
            program = (section[entry] << 8) | section[entry + 1]
            if program != 0:
                return ((section[entry + 2] & 0x1F) << 8) | section[entry + 3]
    raise SystemExit("no program association table")


class Pmt:
    """A program map section taken apart: header fields, program_info and the
    stream entries as [stream_type, pid, es_info]."""

    def __init__(self, section):
        length = ((section[1] & 0x0F) << 8) | section[2]
        self.head = bytes(section[3:8])  # program_number, version, section numbers
        self.pcr_pid = ((section[8] & 0x1F) << 8) | section[9]
        info_length = ((section[10] & 0x0F) << 8) | section[11]
        self.program_info = bytes(section[12:12 + info_length])
        self.entries = []
        at = 12 + info_length
        end = 3 + length - 4
        while at + 5 <= end:
            es_length = ((section[at + 3] & 0x0F) << 8) | section[at + 4]
            self.entries.append([section[at], ((section[at + 1] & 0x1F) << 8) | section[at + 2],
                                 bytes(section[at + 5:at + 5 + es_length])])
            at += 5 + es_length

    def build(self):
        body = bytearray(self.head)
        body += bytes([0xE0 | (self.pcr_pid >> 8), self.pcr_pid & 0xFF])
        body += bytes([0xF0 | (len(self.program_info) >> 8), len(self.program_info) & 0xFF])
        body += self.program_info
        for stream_type, pid, es_info in self.entries:
            body += bytes([stream_type, 0xE0 | (pid >> 8), pid & 0xFF,
                           0xF0 | (len(es_info) >> 8), len(es_info) & 0xFF])
            body += es_info
        length = len(body) + 4  # and the CRC
        section = bytearray([0x02, 0xB0 | (length >> 8), length & 0xFF]) + body
        crc = crc32_mpeg(section)
        return bytes(section + crc.to_bytes(4, "big"))


def rewrite_pmts(packets, change):
    """Rebuilds every PMT packet (one section starting in one packet, as
    ffmpeg writes them) with change(pmt) applied.  A section longer than one
    packet holds continues in a second packet; continuity counters of the
    PMT PID are renumbered."""
    pmt_pid = pmt_pid_of(packets)
    result = []
    counter = 0
    for packet in packets:
        if pid_of(packet) != pmt_pid:
            result.append(packet)
            continue
        if not packet[1] & 0x40:
            continue  # a continuation of ffmpeg's own: none in practice
        start = payload_start(packet)
        section = packet[start + 1 + packet[start]:]
        pmt = Pmt(section)
        change(pmt)
        data = b"\x00" + pmt.build()  # pointer_field 0
        first = True
        while data:
            chunk, data = data[:184], data[184:]
            header = bytes([SYNC, (0x40 if first else 0x00) | (pmt_pid >> 8), pmt_pid & 0xFF,
                            0x10 | counter])
            counter = (counter + 1) & 0x0F
            result.append(bytearray(header + chunk + b"\xFF" * (184 - len(chunk))))
            first = False
    return result


def retype(kind, new_type, registration):
    """Gives the first stream entry of `kind`'s original type new_type and,
    when asked, a registration descriptor with format_identifier "HDMV"."""
    old_types = {"video": (0x1B,), "audio": (0x82,)}[kind]

    def change(pmt):
        for entry in pmt.entries:
            if entry[0] in old_types:
                entry[0] = new_type
                entry[2] = (b"\x05\x04HDMV" if registration else b"") + entry[2]
                return
        raise SystemExit("no stream to retype")

    return change


def spill_into_second_packet(pmt):
    # Twelve private-data entries of 17 bytes each push the section past the
    # 183 bytes a packet holds after its pointer_field.
    for n in range(12):
        pmt.entries.append([0x06, 0x200 + n, bytes([0x80, 10]) + bytes(range(n, n + 10))])


def with_pmt_change(change):
    def rewrite(data):
        return b"".join(rewrite_pmts(split_packets(data), change))

    return rewrite


def pad_to_204(data):
    return b"".join(bytes(p) + bytes(16) for p in split_packets(data))


def cut_mid_packet_and_gop(data):
    # About 40 % into the file, 61 bytes past a packet boundary: well inside
    # a group of pictures of the 12-picture GOPs, and 61 bytes into a packet.
    offset = (len(data) * 2 // 5) // PACKET * PACKET + 61
    return data[offset:]


def read_pcr(packet):
    if (packet[3] >> 4) & 2 and packet[4] >= 7 and packet[5] & 0x10:
        b = packet[6:12]
        base = (b[0] << 25) | (b[1] << 17) | (b[2] << 9) | (b[3] << 1) | (b[4] >> 7)
        extension = ((b[4] & 1) << 8) | b[5]
        return base * 300 + extension
    return None


def pcr_packet(pcr):
    base, extension = divmod(pcr, 300)
    base &= (1 << 33) - 1
    field = bytes([0x10,  # PCR_flag
                   (base >> 25) & 0xFF, (base >> 17) & 0xFF, (base >> 9) & 0xFF,
                   (base >> 1) & 0xFF, ((base & 1) << 7) | 0x7E | (extension >> 8),
                   extension & 0xFF])
    header = bytes([SYNC, PCR_ONLY_PID >> 8, PCR_ONLY_PID & 0xFF, 0x20, 183])
    return bytearray(header + field + b"\xFF" * (183 - len(field)))


def pcr_on_own_pid(data):
    packets = split_packets(data)
    pmt_pid = pmt_pid_of(packets)
    pcr_pid = None
    for packet in packets:
        if pid_of(packet) == pmt_pid and packet[1] & 0x40:
            start = payload_start(packet)
            pcr_pid = Pmt(packet[start + 1 + packet[start]:]).pcr_pid
            break
    # The mux rate from the first two PCRs of the original PCR PID.
    seen = [(i, read_pcr(p)) for i, p in enumerate(packets) if pid_of(p) == pcr_pid]
    seen = [(i, v) for i, v in seen if v is not None]
    (i0, v0), (i1, v1) = seen[0], seen[1]
    ticks_per_packet = (v1 - v0) / (i1 - i0)
    out = []
    last = None
    for i, packet in enumerate(packets):
        # A PCR packet in place of a null packet about every 20 ms.
        if pid_of(packet) == NULL_PID and i > i0 and (last is None or i - last >= 20):
            packet = pcr_packet(v0 + round((i - i0) * ticks_per_packet))
            last = i
        out.append(packet)

    def point_pcr(pmt):
        pmt.pcr_pid = PCR_ONLY_PID

    return b"".join(rewrite_pmts(out, point_pcr))


REWRITES = {
    "ts_h264_mvc.ts": with_pmt_change(retype("video", 0x20, False)),
    "ts_dts_0x85_reg.ts": with_pmt_change(retype("audio", 0x85, True)),
    "ts_dts_0x85_noreg.ts": with_pmt_change(retype("audio", 0x85, False)),
    "ts_dts_0x86_reg.ts": with_pmt_change(retype("audio", 0x86, True)),
    "ts_dts_0x86_noreg.ts": with_pmt_change(retype("audio", 0x86, False)),
    "ts_dts_0xa2_reg.ts": with_pmt_change(retype("audio", 0xA2, True)),
    "ts_dts_0xa2_noreg.ts": with_pmt_change(retype("audio", 0xA2, False)),
    "ts_pmt_two_packets.ts": with_pmt_change(spill_into_second_packet),
    "ts204_h264_ac3.ts": pad_to_204,
    "ts_mpeg2_cut_mid_packet.ts": cut_mid_packet_and_gop,
    "ts_pcr_pid_null_packets.ts": pcr_on_own_pid,
}


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: ts_rewrite.py SOURCE OUTPUT")
    source, output = sys.argv[1], sys.argv[2]
    name = os.path.basename(output)
    rewrite = next((f for n, f in REWRITES.items() if name.endswith(n)), None)
    if rewrite is None:
        raise SystemExit("ts_rewrite.py: no rewrite for " + name)
    with open(source, "rb") as f:
        data = f.read()
    if not data or data[0] != SYNC:
        raise SystemExit("ts_rewrite.py: " + source + " is no 188-byte transport stream")
    with open(output, "wb") as f:
        f.write(rewrite(data))


if __name__ == "__main__":
    main()
