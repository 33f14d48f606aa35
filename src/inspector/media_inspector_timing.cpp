// The MediaInspector's timing operations: duration and timing summary of the
// file opened last, measured on the first request and kept until the next
// open or re-open.
#include "inspector/media_inspector.h"

namespace mediainspect {

HRESULT MediaInspector::GetDuration(int64_t* /*duration*/) {
    return E_NOTIMPL;
}

HRESULT MediaInspector::GetTimingSummary(TimingSummary* /*out*/) {
    return E_NOTIMPL;
}

}  // namespace mediainspect
