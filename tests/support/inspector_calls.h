// Every call a host can make on an open file, with the results each may
// answer: the whole-file damage and hostile-input tests open a file through
// the MediaInspector (made through the class factory, as a host makes it)
// and run every getter and property, GetDuration, GetTimingSummary and the
// four transport and re-open operations on it.  Each call must answer one of
// the HRESULTs documented for it, with results in range, and run within the
// watchdog's bound; the areas handed to the component have exactly the room
// each call may fill, so a write past them is seen by AddressSanitizer.
#pragma once

#include <cstdint>
#include <string>

#include "mediainspect/media_inspector.h"
#include "support/com_ref.h"

namespace mediainspect::test {

// Whether extended detection can change what Open finds for a file of this
// type when it was opened without: it decides only where plain detection
// finds nothing, and changes the handling of the bare video streams.
bool extendedDetectionMatters(int32_t plainType);

class InspectorCalls {
public:
    // Creates the object; sets both camera identification texts (they are
    // process-wide) so that the user-data paths run.  Fatal failures when
    // the object cannot be made.
    void create();
    // Empties the identification texts and releases the object.
    void release();

    // Opens `path` with the given settings and runs every call; `subject`
    // names the input in failures and watchdog reports.  The transport and
    // re-open operations start at `offset`.
    void openAndRunAll(const PathChar* path, int32_t extended, int32_t hint, uint64_t offset,
                       const std::string& subject, int32_t* typeOut);

private:
    void runGetters();
    void runTiming();
    void runTransport(uint64_t offset);

    Ref<IClassFactory> factory_;
    Ref<IMediaInspector> inspector_;
    Ref<IMediaProperties> properties_;
    std::string subject_;
    int32_t type_ = 0;
};

}  // namespace mediainspect::test
