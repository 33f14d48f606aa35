// The key-frame index store that ships with the tool: entries kept in an
// SQLite database file, one row per (media path, attribute, time) with its
// value, so that they outlive the process and can be read with the sqlite3
// shell:
//
//   CREATE TABLE entries (media TEXT, attribute INTEGER, time INTEGER,
//                         value BLOB, PRIMARY KEY (media, attribute, time))
//
// `time` holds the entry's 64-bit time as a signed number (the key-frame
// index stores video times in 100-ns units); `media` the UTF-8 path.  The
// database path is UTF-8 too, on every system.
//
// Every handle is one transaction: Open begins it, AddEntry and
// RemoveEntries work inside it, Close commits it.  A job that fails or is
// cancelled removes its entries before closing, and a process that dies
// during a job leaves the database as it was before the job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediainspect/index_store.h"

struct sqlite3;

namespace mediainspect {

// Where the store keeps its database unless told otherwise:
// $XDG_DATA_HOME/mediainspect/mediainspect-index.sqlite, or
// ~/.local/share/mediainspect/mediainspect-index.sqlite.  Empty when neither
// variable is set.
std::string defaultIndexDatabasePath();

// A factory whose create() makes SQLite stores on the database at `path`
// (the directory is created when missing).  The factory refers to the
// settings object, which must outlive every job that uses it.
struct SqliteIndexStoreSettings {
    std::string databasePath;
    // The last failure message of a store made by the factory (for the
    // tool's error output); written by the store's thread.
    std::string lastError;
};
MediaIndexStoreFactory sqliteIndexStoreFactory(SqliteIndexStoreSettings& settings);

// A store on the database at `path` that keeps its own settings (the COM
// class of mediainspect_indexstore.dll makes its objects so); one
// reference, E_OUTOFMEMORY when it cannot be made.
HRESULT createSqliteIndexStore(const std::string& databasePath, IMediaIndexStore** store);

// One stored entry, as read back by readIndexEntries.
struct IndexEntry {
    int64_t time;
    std::vector<uint8_t> value;
};
// The entries of one media file and attribute in time order; false (with a
// message) when the database cannot be read.
bool readIndexEntries(const std::string& databasePath, const std::string& mediaPath,
                      int32_t attribute, std::vector<IndexEntry>& entries, std::string& error);

}  // namespace mediainspect
