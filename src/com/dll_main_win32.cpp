// Library load and unload on Windows: DllMain.
#include <windows.h>

#include "com/class_factory.h"
#include "platform/module_path.h"

// Process attach remembers the module handle (self-registration names the
// file through it) and lets every class initialise; no per-thread
// notifications are wanted.  Process detach lets the classes clean up.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        mediainspect::setModuleHandle(instance);
        for (const mediainspect::ClassEntry& entry : mediainspect::classTable()) {
            if (entry.processInit != nullptr) {
                entry.processInit(true);
            }
        }
    } else if (reason == DLL_PROCESS_DETACH) {
        for (const mediainspect::ClassEntry& entry : mediainspect::classTable()) {
            if (entry.processInit != nullptr) {
                entry.processInit(false);
            }
        }
    }
    return TRUE;
}
