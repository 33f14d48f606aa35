// The MediaInspector's transport-stream and re-open operations: programs and
// streams of a transport stream, a re-open with a chosen selection or at a
// chosen file position.
#include "inspector/media_inspector.h"

namespace mediainspect {

HRESULT MediaInspector::GetTsPrograms(int32_t* /*count*/, int32_t* /*pmtPids*/,
                                      uint32_t /*offsetLow*/, uint32_t /*offsetHigh*/) {
    return E_NOTIMPL;
}

HRESULT MediaInspector::GetProgramStreams(int32_t /*program*/, int32_t* /*videoCount*/,
                                          int32_t* /*videoIds*/, int32_t* /*audioCount*/,
                                          int32_t* /*audioIds*/, uint32_t /*offsetLow*/,
                                          uint32_t /*offsetHigh*/) {
    return E_NOTIMPL;
}

HRESULT MediaInspector::OpenTransportSelection(int32_t /*videoId*/, int32_t /*videoType*/,
                                               int32_t /*audioId*/, int32_t /*audioType*/,
                                               uint32_t /*offsetLow*/, uint32_t /*offsetHigh*/,
                                               VideoSummary* /*videoOut*/,
                                               AudioSummaryEx* /*audioOut*/) {
    return E_NOTIMPL;
}

HRESULT MediaInspector::OpenProgramStreamAt(uint32_t /*offsetLow*/, uint32_t /*offsetHigh*/,
                                            VideoSummary* /*videoOut*/,
                                            AudioSummaryEx* /*audioOut*/) {
    return E_NOTIMPL;
}

}  // namespace mediainspect
