#include "mpeg/mpeg2_pack_indexer.h"

#include "mpeg/open_pack.h"
#include "mpeg/ps_packet.h"
#include "mpeg/stream_ids.h"

namespace mediainspect {

namespace {

constexpr auto kWalkTail = static_cast<uint32_t>(kPackWalkTail);

// (scrOffset + PTS - firstVideoPts) * 1000 / 9, the 90 kHz ticks in 100-ns
// units.  Every backward SCR jump adds up to a whole 33-bit clock to the
// offset, so a hostile stream of a million jumps takes the product past 64
// bits: the sum and the product wrap (two's complement) instead of
// overflowing.  Within range the result equals ticksToHundredNs.
int64_t videoTimeOf(int64_t scrOffset, int64_t pts, int64_t firstVideoPts) {
    const uint64_t ticks = static_cast<uint64_t>(scrOffset) + static_cast<uint64_t>(pts) -
                           static_cast<uint64_t>(firstVideoPts);
    return static_cast<int64_t>(ticks * 1000U) / 9;
}

}  // namespace

int32_t Mpeg2PackIndexer::indexPacks(const uint8_t* buffer, int32_t length, PackRecordList* list,
                                     bool final) {
    if (buffer == nullptr || length <= 0) {
        return 0;
    }
    const auto size = static_cast<uint32_t>(length);

    uint32_t pos = 0;
    OpenPack pack;
    pack.videoAtStart = video_;
    PackRecord& record = pack.record;
    int64_t videoTime = 0;

    while (size - pos > kWalkTail) {
        const uint8_t* p = buffer + pos;
        const uint32_t remaining = size - pos;
        const uint8_t code = p[3];
        if (!isPackOrPesStart(p)) {
            ++pos;
            continue;
        }
        if (code == kPackStartCode) {
            // The header with its stuffing must be here before the pack counts
            // as seen; otherwise the caller keeps it for the next call.
            if (!wholeMpeg2PackHeader(p, remaining)) {
                break;
            }
            pack.restart(buffer, pos, videoTime, list, video_);
            const Mpeg2Scr scr = decodeMpeg2Scr(p);
            record.scr = scr.base;
            record.scrExtension = scr.extension;
            const auto value = static_cast<int64_t>(scr.value27MHz);
            if (value < lastScr_ || (value == 0 && lastScr_ != 0)) {
                scrOffset_ = static_cast<int64_t>(static_cast<uint64_t>(scrOffset_) +
                                                  static_cast<uint64_t>(lastScr_ / 300));
                firstVideoPts_ = 0;
            }
            lastScr_ = value;
            pos += mpeg2PackHeaderLength(p);
            continue;
        }

        // A PES packet; an invalid header or one running past the buffer ends
        // the walk.
        PesHeaderInfo info{};
        const uint32_t result = parseMpeg2PesHeader(p, remaining, info);
        if (result == kPsIncomplete || result == kPsInvalidHeader || info.packetLength == 0 ||
            info.packetLength > remaining) {
            break;
        }
        if (isUnindexedPacket(code)) {
            pack.dropped = true;
        } else if (wantVideoInfo_) {
            pack.notePts(info.hasPts);
            if (isVideoStreamId(code)) {
                const auto pts = static_cast<int64_t>(info.pts);
                if (firstVideoPts_ == -1 && info.hasPts) {
                    firstVideoPts_ = pts;
                }
                videoTime = info.hasPts ? videoTimeOf(scrOffset_, pts, firstVideoPts_) : -1;
                record.hasVideo = true;
                // Any video packet of the pack may begin the key frame.
                if (video_.feed(p, info)) {
                    pack.markKeyFrame(videoTime, info.hasPts);
                }
            } else if (isMpegAudioOrPrivate1StreamId(code)) {
                record.hasAudio = true;
            }
        }
        pos += info.packetLength;
    }

    // With `final` the caller is done with everything the walk went
    // through; otherwise the open pack's bytes come again with the next call.
    if (final) {
        pack.close(buffer, size, videoTime, list);
        return static_cast<int32_t>(pos);
    }
    video_ = pack.videoAtStart;
    return static_cast<int32_t>(pack.position);
}

}  // namespace mediainspect
