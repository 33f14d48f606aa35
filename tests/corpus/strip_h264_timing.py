"""Removes the VUI timing information from every sequence parameter set of an
H.264 Annex B byte stream.

usage: strip_h264_timing.py SOURCE OUTPUT

x264 always writes timing_info_present_flag = 1 (with num_units_in_tick,
time_scale and fixed_frame_rate_flag).  This rewrites each SPS NAL unit with
the flag cleared and those 65 bits dropped, so the stream states no frame
rate; every other NAL unit is copied unchanged.  Only the SPS forms x264
writes are handled (no scaling matrices in the SPS, pic_order_cnt_type 0 or
2); anything else is an error.
"""
import sys

HIGH_PROFILES = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135}


class Bits:
    def __init__(self, data: bytes):
        self.bits = "".join(f"{b:08b}" for b in data)
        self.pos = 0

    def u(self, n: int) -> int:
        value = int(self.bits[self.pos:self.pos + n], 2) if n else 0
        self.pos += n
        return value

    def ue(self) -> int:
        zeros = 0
        while self.bits[self.pos] == "0":
            zeros += 1
            self.pos += 1
        self.pos += 1
        return (1 << zeros) - 1 + self.u(zeros)


def unescape(nal: bytes) -> bytes:
    out = bytearray()
    zeros = 0
    for b in nal:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def escape(rbsp: bytes) -> bytes:
    out = bytearray()
    zeros = 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def strip_sps(nal: bytes) -> bytes:
    rbsp = unescape(nal[1:])
    r = Bits(rbsp)
    profile = r.u(8)
    r.u(16)  # constraint flags, level_idc
    r.ue()  # seq_parameter_set_id
    if profile in HIGH_PROFILES:
        if r.ue() == 3:  # chroma_format_idc
            r.u(1)
        r.ue()
        r.ue()
        r.u(1)
        if r.u(1):
            raise ValueError("scaling matrices in the SPS are not handled")
    r.ue()  # log2_max_frame_num_minus4
    poc_type = r.ue()
    if poc_type == 0:
        r.ue()
    elif poc_type == 1:
        raise ValueError("pic_order_cnt_type 1 is not handled")
    r.ue()  # max_num_ref_frames
    r.u(1)
    r.ue()
    r.ue()
    if r.u(1) == 0:  # frame_mbs_only_flag
        r.u(1)
    r.u(1)
    if r.u(1):  # frame_cropping_flag
        for _ in range(4):
            r.ue()
    if r.u(1) == 0:  # vui_parameters_present_flag
        return nal
    if r.u(1):  # aspect_ratio_info_present_flag
        if r.u(8) == 255:
            r.u(32)
    if r.u(1):  # overscan_info_present_flag
        r.u(1)
    if r.u(1):  # video_signal_type_present_flag
        r.u(4)
        if r.u(1):
            r.u(24)
    if r.u(1):  # chroma_loc_info_present_flag
        r.ue()
        r.ue()
    flag_pos = r.pos
    if r.u(1) == 0:
        return nal
    bits = r.bits
    # The rbsp_stop_one_bit is the last 1 of the payload.
    end = bits.rstrip("0")
    kept = end[:flag_pos] + "0" + end[flag_pos + 1 + 65:]
    kept += "0" * (-len(kept) % 8)
    out = bytes(int(kept[i:i + 8], 2) for i in range(0, len(kept), 8))
    return nal[:1] + escape(out)


def main() -> int:
    source, output = sys.argv[1], sys.argv[2]
    data = open(source, "rb").read()
    starts = []
    i = 0
    while True:
        i = data.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    out = bytearray(data[: starts[0]] if starts else data)
    stripped = 0
    for k, start in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else len(data)
        nal = data[start:end]
        # Zero bytes before the next prefix belong to it (4-byte start codes).
        trailing = len(nal) - len(nal.rstrip(b"\x00")) if k + 1 < len(starts) else 0
        body = nal[: len(nal) - trailing]
        if body and body[0] & 0x1F == 7:
            new = strip_sps(body)
            stripped += new != body
            body = new
        out += body + b"\x00" * trailing
        if k + 1 < len(starts):
            out += b"\x00\x00\x01"
    if stripped == 0:
        print("no VUI timing found", file=sys.stderr)
        return 1
    open(output, "wb").write(bytes(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
