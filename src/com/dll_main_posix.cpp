// Library load and unload on POSIX systems: the shared object's
// constructor and destructor, which the dynamic loader runs at dlopen and
// at the last dlclose (or process exit).
#include "com/class_factory.h"

namespace mediainspect {

namespace {

void initialiseClasses(bool loading) {
    for (const ClassEntry& entry : classTable()) {
        if (entry.processInit != nullptr) {
            entry.processInit(loading);
        }
    }
}

__attribute__((constructor)) void processAttach() {
    initialiseClasses(true);
}

__attribute__((destructor)) void processDetach() {
    initialiseClasses(false);
}

}  // namespace

}  // namespace mediainspect
