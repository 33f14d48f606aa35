// E-AC-3 syncframes and access units for the tests: the bit stream
// information written field by field up to the channel map, the rest of the
// frame zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mediainspect::test {

// Fields most significant bit first (a writer of its own, so that this
// header goes with either of the tests' bit writers).
class Eac3BitPacker {
public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ % 8 == 0) {
                bytes_.push_back(0);
            }
            if (((value >> i) & 1U) != 0) {
                bytes_.back() |= static_cast<uint8_t>(0x80U >> (used_ % 8));
            }
            ++used_;
        }
    }
    std::vector<uint8_t> take(size_t size) {
        bytes_.resize(size, 0);
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

struct Eac3FrameFields {
    int strmtyp = 0;
    int substreamid = 0;
    int frameBytes = 768;  // (frmsiz + 1) * 2
    int fscod = 0;
    int numblkscod = 3;  // fscod2 when fscod is 3
    int acmod = 2;
    bool lfe = false;
    int bsid = 16;
    bool compre = false;
    int chanmap = -1;  // dependent substreams: the channel map, or none (-1)
};

inline std::vector<uint8_t> eac3Frame(const Eac3FrameFields& s) {
    Eac3BitPacker w;
    w.put(0x0B77, 16);
    w.put(static_cast<uint32_t>(s.strmtyp), 2);
    w.put(static_cast<uint32_t>(s.substreamid), 3);
    w.put(static_cast<uint32_t>(s.frameBytes / 2 - 1), 11);
    w.put(static_cast<uint32_t>(s.fscod), 2);
    w.put(static_cast<uint32_t>(s.numblkscod), 2);
    w.put(static_cast<uint32_t>(s.acmod), 3);
    w.put(s.lfe ? 1U : 0U, 1);
    w.put(static_cast<uint32_t>(s.bsid), 5);
    w.put(31, 5);  // dialnorm
    w.put(s.compre ? 1U : 0U, 1);
    if (s.compre) {
        w.put(0xA5, 8);  // compr
    }
    if (s.acmod == 0) {
        w.put(31, 5);  // dialnorm2
        w.put(0, 1);   // compr2e
    }
    if (s.strmtyp == 1) {
        w.put(s.chanmap >= 0 ? 1U : 0U, 1);
        if (s.chanmap >= 0) {
            w.put(static_cast<uint32_t>(s.chanmap), 16);
        }
    }
    return w.take(static_cast<size_t>(s.frameBytes));
}

// Concatenation of frames.
inline std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& f : frames) {
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// A 5.1 independent substream and a stereo dependent substream carrying the
// rear surround pair: one 7.1 access unit.
inline std::vector<uint8_t> eac3SevenOneUnit() {
    return joined({eac3Frame({.frameBytes = 1536, .acmod = 7, .lfe = true}),
                   eac3Frame({.strmtyp = 1, .frameBytes = 512, .acmod = 2, .chanmap = 0x0200})});
}

}  // namespace mediainspect::test
