// The MediaInspector's transport-stream and re-open operations: programs and
// streams of a transport stream, a re-open with a chosen selection or at a
// chosen file position.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "inspector/field_order_finders.h"
#include "inspector/media_inspector.h"
#include "inspector/summaries.h"
#include "mediainspect/container_type.h"
#include "mpeg/mpeg1_ps_parser.h"
#include "mpeg/mpeg2_ps_parser.h"
#include "mpeg/transport130_demuxer.h"
#include "source/elementary_stream_describers.h"
#include "source/file_source.h"
#include "source/stream_parser.h"
#include "ts/ts_demuxer.h"

namespace mediainspect {

namespace {

// A file position given as two 32-bit words, low word first.
int64_t offsetFromWords(uint32_t low, uint32_t high) {
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

uint32_t lowWord(int64_t offset) {
    return static_cast<uint32_t>(static_cast<uint64_t>(offset) & 0xFFFFFFFFU);
}

uint32_t highWord(int64_t offset) {
    return static_cast<uint32_t>(static_cast<uint64_t>(offset) >> 32);
}

bool isProgramStreamType(int32_t type) {
    return type >= static_cast<int32_t>(kContainerMpeg1Ps) &&
           type <= static_cast<int32_t>(kContainerDvdRecording);
}

// The parser that enumerates a program stream, as the open operation makes
// it; null when memory is short.
std::unique_ptr<StreamParser> makeProgramStreamParser(int32_t type) {
    if (type == static_cast<int32_t>(kContainerMpeg1Ps) ||
        type == static_cast<int32_t>(kContainerVideoCd)) {
        return std::unique_ptr<StreamParser>(new (std::nothrow) Mpeg1PsParser());
    }
    return std::unique_ptr<StreamParser>(new (std::nothrow) Mpeg2PsParser());
}

template <typename T>
std::unique_ptr<T> makeRecord(const T& value) {
    return std::unique_ptr<T>(new (std::nothrow) T(value));
}

// The source of one operation over the stored path, positioned at `offset`;
// null when it cannot be allocated.
std::unique_ptr<FileSource> openSourceAt(const PathChar* path, int64_t offset) {
    std::unique_ptr<FileSource> source(new (std::nothrow) FileSource(path));
    if (source != nullptr) {
        source->seekTo(static_cast<uint64_t>(offset));
    }
    return source;
}

}  // namespace

void MediaInspector::TsDemuxerDelete::operator()(TsDemuxer* demuxer) const {
    delete demuxer;
}

void MediaInspector::Transport130DemuxerDelete::operator()(Transport130Demuxer* demuxer) const {
    delete demuxer;
}

// --- cached analysers ----------------------------------------------------------

namespace {

// Keeps the analyser in `slot` for the file position `offset`: the one held
// when it was made there, else a new one that has read the tables from
// there.  An analyser that could not be made at this position before is
// tried again rather than answering from nothing; a failed run leaves what
// it found (possibly nothing), which the queries report.
// The host's extended detection reaches the transport-stream analyser (the
// 130-byte transport has no such streams).
void setAnalyserExtendedDetection(TsDemuxer& demuxer, bool on) {
    demuxer.setExtendedDetection(on);
}
void setAnalyserExtendedDetection(Transport130Demuxer& /*demuxer*/, bool /*on*/) {}

template <typename Analyser, typename Slot>
HRESULT refreshAnalyser(Slot& slot, int64_t& cachedOffset, const PathChar* path, int64_t offset,
                        bool extended) {
    if (offset == cachedOffset && slot != nullptr) {
        return S_OK;
    }
    slot.reset();
    cachedOffset = offset;
    const std::unique_ptr<FileSource> source = openSourceAt(path, offset);
    if (source == nullptr) {
        return E_OUTOFMEMORY;
    }
    slot.reset(new (std::nothrow) Analyser());
    if (slot == nullptr) {
        return E_OUTOFMEMORY;
    }
    setAnalyserExtendedDetection(*slot, extended);
    slot->enumerateStreams(*source, nullptr, 0);
    return S_OK;
}

}  // namespace

HRESULT MediaInspector::refreshTsDemuxer(int64_t offset) {
    return refreshAnalyser<TsDemuxer>(tsDemuxer_, cachedStartOffset_, path_, offset,
                                      openedExtended_);
}

HRESULT MediaInspector::refreshTransport130Demuxer(int64_t offset) {
    return refreshAnalyser<Transport130Demuxer>(transport130Demuxer_, cachedStartOffset_, path_,
                                                offset, false);
}

// --- programs and streams ------------------------------------------------------

HRESULT MediaInspector::GetTsPrograms(int32_t* count, int32_t* pmtPids, uint32_t offsetLow,
                                      uint32_t offsetHigh) {
    if (containerType_ != static_cast<int32_t>(kContainerTransportStream) || count == nullptr) {
        return E_INVALIDARG;
    }
    try {
        const HRESULT refreshed = refreshTsDemuxer(offsetFromWords(offsetLow, offsetHigh));
        if (refreshed != S_OK) {
            return refreshed;
        }
        // Without an array the host learns the count only (to size one).
        int32_t local[kTsMaxPrograms] = {};
        int32_t found = 0;
        if (tsDemuxer_ == nullptr ||
            !tsDemuxer_->listPrograms(found, pmtPids != nullptr ? pmtPids : local)) {
            return E_FAIL;
        }
        *count = found;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT MediaInspector::GetProgramStreams(int32_t program, int32_t* videoCount, int32_t* videoIds,
                                          int32_t* audioCount, int32_t* audioIds,
                                          uint32_t offsetLow, uint32_t offsetHigh) {
    if (videoCount == nullptr || audioCount == nullptr) {
        return E_POINTER;
    }
    try {
        const int64_t offset = offsetFromWords(offsetLow, offsetHigh);
        if (containerType_ == static_cast<int32_t>(kContainerTransportStream)) {
            const HRESULT refreshed = refreshTsDemuxer(offset);
            if (refreshed != S_OK) {
                return refreshed;
            }
            // A program that is not listed is answered with no streams
            // rather than with whatever the caller's counts held.
            *videoCount = 0;
            *audioCount = 0;
            if (tsDemuxer_ == nullptr || !tsDemuxer_->listProgramStreams(
                                             program, videoCount, videoIds, audioCount, audioIds)) {
                return E_FAIL;
            }
            return S_OK;
        }
        if (containerType_ == static_cast<int32_t>(kContainerTransport130)) {
            // The channels of the whole transport: there are no programs.
            const HRESULT refreshed = refreshTransport130Demuxer(offset);
            if (refreshed != S_OK) {
                return refreshed;
            }
            const Transport130Demuxer& demuxer = *transport130Demuxer_;
            *videoCount = demuxer.videoChannelCount();
            if (videoIds != nullptr) {
                for (int32_t n = 1; n <= *videoCount; ++n) {
                    videoIds[n - 1] = demuxer.videoChannelAt(n);
                }
            }
            *audioCount = demuxer.audioChannelCount();
            if (audioIds != nullptr) {
                for (int32_t n = 1; n <= *audioCount; ++n) {
                    audioIds[n - 1] = demuxer.audioChannelAt(n);
                }
            }
            return S_OK;
        }
        return E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// --- re-open with a selection ----------------------------------------------------

HRESULT MediaInspector::OpenTransportSelection(int32_t videoId, int32_t videoType, int32_t audioId,
                                               int32_t audioType, uint32_t offsetLow,
                                               uint32_t offsetHigh, VideoSummary* videoOut,
                                               AudioSummaryEx* audioOut) {
    if (containerType_ != static_cast<int32_t>(kContainerTransportStream) &&
        containerType_ != static_cast<int32_t>(kContainerTransport130)) {
        return E_INVALIDARG;
    }
    try {
        return openTransportSelectionChecked(videoId, videoType, audioId, audioType,
                                             offsetFromWords(offsetLow, offsetHigh), videoOut,
                                             audioOut);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT MediaInspector::openTransportSelectionChecked(int32_t videoId, int32_t videoType,
                                                      int32_t audioId, int32_t audioType,
                                                      int64_t offset, VideoSummary* videoOut,
                                                      AudioSummaryEx* audioOut) {
    resetPerFile();
    cachedStartOffset_ = offset;
    const std::unique_ptr<FileSource> source = openSourceAt(path_, offset);
    if (source == nullptr) {
        return E_OUTOFMEMORY;
    }
    StreamList list;
    const bool transportStream = containerType_ == static_cast<int32_t>(kContainerTransportStream);
    if (transportStream) {
        tsDemuxer_.reset(new (std::nothrow) TsDemuxer());
        if (tsDemuxer_ == nullptr) {
            return E_OUTOFMEMORY;
        }
        tsDemuxer_->setExtendedDetection(openedExtended_);
        tsDemuxer_->selectStreams(videoId, videoType, audioId, audioType);
        if (tsDemuxer_->enumerateStreams(*source, &list, 0) == 0) {
            return E_FAIL;
        }
        tsDemuxer_->registrationSeen(&registrationFlag_);
        if (tsDemuxer_->selection().has_value()) {
            selectedStreamTypes_[0] = tsDemuxer_->selection()->videoStreamType;
            selectedStreamTypes_[1] = tsDemuxer_->selection()->audioStreamType;
        }
    } else {
        transport130Demuxer_.reset(new (std::nothrow) Transport130Demuxer());
        if (transport130Demuxer_ == nullptr) {
            return E_OUTOFMEMORY;
        }
        transport130Demuxer_->selectVideoChannel(videoId > 0 ? videoId : -1);
        transport130Demuxer_->selectAudioChannel(audioId > 0 ? audioId : -1);
        if (transport130Demuxer_->enumerateStreams(*source, &list, 0) == 0) {
            return E_FAIL;
        }
    }

    bool videoSeen = false;
    bool audioSeen = false;
    for (int32_t i = 0; i < list.count(); ++i) {
        const StreamDescription* d = list.at(i);
        if (d == nullptr) {
            break;
        }
        bool built = true;
        if (d->kind == kStreamVideo && !videoSeen) {
            videoSeen = true;
            built = summariseTransportVideo(*d, *source);
            if (built && transportStream) {
                int64_t time = -1;
                if (tsDemuxer_->keyFrameTime(source.get(), lowWord(offset), highWord(offset),
                                             time)) {
                    firstVideoTime_ = time;
                }
            }
        } else if (d->kind == kStreamAudio && !audioSeen) {
            audioSeen = true;
            built = summariseReopenedAudio(*d, true);
        }
        if (!built) {
            break;
        }
    }
    copyOutReopened(videoOut, audioOut);
    return S_OK;
}

int32_t MediaInspector::hevcTransportFieldOrder(ByteSource& source) {
    constexpr uint32_t kHeadBytes = 64 * 1024;
    if (tsDemuxer_ == nullptr) {
        return 0;
    }
    std::unique_ptr<uint8_t[]> head(new (std::nothrow) uint8_t[kHeadBytes]);
    if (head == nullptr) {
        return 0;
    }
    source.seekTo(static_cast<uint64_t>(std::max<int64_t>(cachedStartOffset_, 0)));
    const uint32_t length = tsDemuxer_->videoHead(&source, head.get(), kHeadBytes);
    return hevcElementaryStreamFieldOrder(head.get(), length);
}

bool MediaInspector::summariseTransportVideo(const StreamDescription& d, ByteSource& source) {
    const VideoDescription& video = d.video;
    VideoSummary v{};
    v.frameRate = video.frameRate;
    v.width = video.width;
    v.height = video.height;
    v.aspectX = video.aspectX;
    v.aspectY = video.aspectY;
    v.bitRate = video.bitRate;
    auto summary = makeRecord(v);
    std::unique_ptr<CodecConfigRecord> config(new (std::nothrow) CodecConfigRecord);
    if (summary == nullptr || config == nullptr) {
        return false;
    }
    copyCodecConfig(d, *config);
    codecConfig_ = std::move(config);

    const bool progressive = video.progressive != 0;
    switch (d.codec) {
        case kCodecMpeg1Video:
            summary->videoFormat = kVideoFormatMpeg1;
            break;
        case kCodecMpeg2Video:
            summary->videoFormat = kVideoFormatMpeg2;
            summary->fieldOrder = progressive ? 0 : findMpeg2FieldOrder(source);
            transfer11_ = video.transfer11;
            break;
        case kCodecMpeg4Video:
            // The MPEG-4 Part 2 finder reads MP4 tracks only: undecided here.
            summary->videoFormat = kVideoFormatMpeg4;
            break;
        case kCodecH264Mp4:
        case kCodecH264Ts:
        case kCodecH264Mvc:
            summary->videoFormat =
                d.codec == kCodecH264Mvc ? kVideoFormatH264Mvc : kVideoFormatH264;
            summary->profile = video.profile;
            transfer11_ = video.transfer11;
            // Interlaced H.264 in a transport stream is reported as top
            // field first; no finder reads its slices.
            if (!progressive) {
                summary->fieldOrder = 1;
                fieldCodingMode_ = video.fieldCodingMode;
            }
            break;
        case kCodecHevc:
            // Described only with the extended detection.  Field-coded HEVC
            // says its field order in the picture timing messages; without
            // them it is reported as top field first, as H.264 is here.
            summary->videoFormat = kVideoFormatHevc;
            summary->profile = video.profile;
            if (!progressive) {
                const int32_t order = hevcTransportFieldOrder(source);
                summary->fieldOrder = order != 0 ? order : 1;
            }
            break;
        default:
            break;
    }
    videoSummary_ = std::move(summary);
    return true;
}

bool MediaInspector::summariseReopenedAudio(const StreamDescription& a, bool withTrueHdSpeakers) {
    AudioSummaryEx extended{};
    AudioSummary& s = extended.summary;
    switch (a.codec) {
        case kCodecMpegAudio:
        case kCodecMpeg2Audio: {
            auto info = makeRecord(makeMpegAudioInfo(a));
            if (info == nullptr) {
                return false;
            }
            extended.codecInfo.mpeg = *info;
            mpegAudioInfo_ = std::move(info);
            break;
        }
        case kCodecAc3:
        case kCodecDts:
        case kCodecTrueHd:
        case kCodecTsPrivateAudio:
        case kCodecEac3: {
            SurroundAudioInfo surround = makeSurroundAudioInfo(a, false);
            if (!withTrueHdSpeakers &&
                (surround.channelLayout == 16 || surround.channelLayout == 17)) {
                surround.speakerMask = 0;
            }
            auto info = makeRecord(surround);
            if (info == nullptr) {
                return false;
            }
            extended.codecInfo.surround = *info;
            surroundAudioInfo_ = std::move(info);
            break;
        }
        case kCodecPcmLittleEndian: {
            // The plain summary only, no extended one.
            AudioSummary plain{};
            if (!summariseAudio(a, plain)) {
                return true;
            }
            auto record = makeRecord(plain);
            if (record == nullptr) {
                return false;
            }
            audioSummary_ = std::move(record);
            return true;
        }
        case kCodecPcmBigEndian:
        case kCodecAac:
        case kCodecAmrNb:
            break;
        default:
            return true;  // no summary for this codec
    }
    if (!summariseAudio(a, s)) {
        return true;
    }
    if (a.codec == kCodecAac) {
        aacProfileCode_ = aacProfileCodeFor(a.audio.detail0);
    }
    auto record = makeRecord(extended);
    if (record == nullptr) {
        return false;
    }
    audioSummaryEx_ = std::move(record);
    return true;
}

void MediaInspector::copyOutReopened(VideoSummary* videoOut, AudioSummaryEx* audioOut) {
    if (videoSummary_ != nullptr && videoOut != nullptr) {
        std::memcpy(videoOut, videoSummary_.get(), sizeof(VideoSummary));
    }
    if (audioSummaryEx_ == nullptr) {
        return;
    }
    if (audioSummary_ == nullptr) {
        audioSummary_ = makeRecord(audioSummaryEx_->summary);
    }
    if (audioOut != nullptr) {
        std::memcpy(audioOut, audioSummaryEx_.get(), sizeof(AudioSummaryEx));
    }
}

// --- re-open of a program stream at a position -------------------------------------

HRESULT MediaInspector::OpenProgramStreamAt(uint32_t offsetLow, uint32_t offsetHigh,
                                            VideoSummary* videoOut, AudioSummaryEx* audioOut) {
    if (!isProgramStreamType(containerType_)) {
        return E_INVALIDARG;
    }
    try {
        return openProgramStreamAtChecked(offsetFromWords(offsetLow, offsetHigh), videoOut,
                                          audioOut);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT MediaInspector::openProgramStreamAtChecked(int64_t offset, VideoSummary* videoOut,
                                                   AudioSummaryEx* audioOut) {
    const std::unique_ptr<StreamParser> parser = makeProgramStreamParser(containerType_);
    resetPerFile();
    cachedStartOffset_ = offset;
    if (parser == nullptr) {
        return E_OUTOFMEMORY;
    }
    const std::unique_ptr<FileSource> source = openSourceAt(path_, offset);
    if (source == nullptr) {
        return E_OUTOFMEMORY;
    }
    StreamList list;
    if (parser->enumerateStreams(*source, &list, 0) == 1) {
        bool videoSeen = false;
        bool audioSeen = false;
        for (int32_t i = 0; i < list.count(); ++i) {
            const StreamDescription* d = list.at(i);
            if (d == nullptr) {
                break;
            }
            bool built = true;
            if (d->kind == kStreamVideo && !videoSeen) {
                videoSeen = true;
                built = summariseReopenedVideo(*d, *parser, *source);
            } else if (d->kind == kStreamAudio && !audioSeen) {
                audioSeen = true;
                built = summariseReopenedAudio(*d, false);
            }
            if (!built) {
                break;
            }
        }
    }
    copyOutReopened(videoOut, audioOut);
    return S_OK;
}

bool MediaInspector::summariseReopenedVideo(const StreamDescription& d, const StreamParser& parser,
                                            ByteSource& source) {
    VideoSummary v = summariseVideo(d);
    const bool progressive = d.video.progressive != 0;
    if (d.codec == kCodecH264Ts) {
        v.videoFormat = kVideoFormatH264;
        v.profile = d.video.profile;
        v.fieldOrder = progressive ? 0 : 1;
    } else {
        v.fieldOrder = findFieldOrder(d, source);
    }
    if (d.codec == kCodecH264Mp4 || d.codec == kCodecH264Mvc) {
        fieldCodingMode_ = d.video.fieldCodingMode;
    }
    auto summary = makeRecord(v);
    if (summary == nullptr) {
        return false;
    }
    transfer11_ = d.codec == kCodecMpeg2Video ? d.video.transfer11 : 0;
    firstVideoTime_ = parser.firstVideoTime();
    videoSummary_ = std::move(summary);
    return true;
}

}  // namespace mediainspect
