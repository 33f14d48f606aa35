// mediainspect register / unregister [--library PATH]: calls the
// component's DllRegisterServer or DllUnregisterServer, as regsvr32 does on
// Windows.  On POSIX systems the keys go to the file-backed registry
// ($MEDIAINSPECT_REGISTRY_ROOT, else $XDG_CONFIG_HOME/mediainspect/registry
// or ~/.config/mediainspect/registry).
#pragma once

#include <string_view>

namespace mediainspect::tool {

// True for the verbs this command serves ("register", "unregister").
bool isRegisterCommand(std::string_view verb);

// Runs the verb in argv[0] with its options; the exit status: 0 done,
// 2 usage error, 3 the library could not be loaded or refused.
int runRegisterCommand(int argc, char** argv);

}  // namespace mediainspect::tool
