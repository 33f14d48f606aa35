#include "mpeg/mpeg1_pack_indexer.h"

#include "mpeg/open_pack.h"
#include "mpeg/ps_packet.h"
#include "mpeg/stream_ids.h"

namespace mediainspect {

namespace {

constexpr uint32_t kMpeg1PackHeaderLength = 12;
constexpr auto kWalkTail = static_cast<uint32_t>(kPackWalkTail);

}  // namespace

int32_t Mpeg1PackIndexer::indexPacks(const uint8_t* buffer, int32_t length, PackRecordList* list,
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
            pack.restart(buffer, pos, videoTime, list, video_);
            record.scr = decodeMpeg1Scr(p);
            pos += kMpeg1PackHeaderLength;
            continue;
        }

        // A PES packet.  An invalid header (result 4) still reports the
        // declared length, by which the packet is stepped over.
        PesHeaderInfo info{};
        const uint32_t result = parseMpeg1PesHeader(p, remaining, info);
        if (result == kPsIncomplete || info.packetLength == 0 || info.packetLength > remaining) {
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
                videoTime = info.hasPts ? ticksToHundredNs(pts - firstVideoPts_) : -1;
                record.hasVideo = true;
                // Any video packet of the pack may begin the key frame.
                // A packet with an invalid header has no known payload.
                if (result != kPsInvalidHeader && video_.feed(p, info)) {
                    pack.markKeyFrame(videoTime, info.hasPts);
                }
            } else if (isMpegAudioOrPrivate1StreamId(code)) {
                record.hasAudio = true;
            }
        }
        pos += info.packetLength;
    }

    if (final) {
        pack.close(buffer, size, videoTime, list);
        return static_cast<int32_t>(pos);
    }
    // The open pack's bytes come again with the next call.
    video_ = pack.videoAtStart;
    return static_cast<int32_t>(pack.position);
}

}  // namespace mediainspect
