// mediainspect index: the key-frame index job of the component, run on
// program-stream files into the SQLite index store, and the listing of what
// a store holds for a file.
#pragma once

#include <string>
#include <vector>

namespace mediainspect::tool {

struct IndexOptions {
    std::vector<std::string> files;
    // The database; empty: the default place.
    std::string databasePath;
    // List the stored entries instead of indexing.
    bool list = false;
    bool json = false;
};

// Exit status: 0 every file indexed (or listed), 1 some file failed, 3 the
// component could not be created, 130 interrupted by the user.
int runIndexCommand(const IndexOptions& options);

}  // namespace mediainspect::tool
