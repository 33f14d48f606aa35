// `mediainspect index` where the tool is built without the SQLite index
// store (the Windows build, for now): it says so and fails.
#include <cstdio>

#include "index_command.h"

namespace mediainspect::tool {

int runIndexCommand(const IndexOptions& /*options*/) {
    std::fprintf(stderr,
                 "mediainspect: this build has no index database (SQLite); the index job is "
                 "available to hosts that give the component an index store\n");
    return 1;
}

}  // namespace mediainspect::tool
