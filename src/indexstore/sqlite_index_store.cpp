#include "indexstore/sqlite_index_store.h"

#include <sqlite3.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "platform/path_conversion.h"

namespace mediainspect {

namespace {

// How long a statement waits for another writer before it gives up.
constexpr int kBusyTimeoutMs = 2000;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS entries (media TEXT NOT NULL, attribute INTEGER NOT NULL, "
    "time INTEGER NOT NULL, value BLOB, PRIMARY KEY (media, attribute, time))";

// A prepared statement, finalised with the object.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            statement_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    [[nodiscard]] sqlite3_stmt* get() const { return statement_; }
    explicit operator bool() const { return statement_ != nullptr; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// The UTF-8 form of a media path, as the `media` column keeps it.
bool mediaPathUtf8(const PathChar* path, std::string& out) {
#ifdef _WIN32
    out.clear();
    const size_t length = pathLength(path);
    if (path == nullptr || length > static_cast<size_t>(INT32_MAX)) {
        return false;
    }
    const int wide = static_cast<int>(length);
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, wide, nullptr, 0,
                                           nullptr, nullptr);
    if (needed <= 0 && wide > 0) {
        return false;
    }
    out.resize(static_cast<size_t>(needed));
    return wide == 0 || WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, wide, out.data(),
                                            needed, nullptr, nullptr) == needed;
#else
    return pathToNarrow(path, out);
#endif
}

bool execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The unsigned range [from, to] as up to two ranges of the signed values
// the times are stored as: [0, 2^63) keeps its order, [2^63, 2^64) maps to
// the negative numbers.
struct SignedRange {
    int64_t from;
    int64_t to;
};
int signedRanges(uint64_t from, uint64_t to, SignedRange out[2]) {
    if (from > to) {
        return 0;
    }
    constexpr uint64_t kSignBit = uint64_t{1} << 63;
    int count = 0;
    if (from < kSignBit) {
        out[count++] = {static_cast<int64_t>(from),
                        static_cast<int64_t>(to < kSignBit ? to : kSignBit - 1)};
    }
    if (to >= kSignBit) {
        const uint64_t low = from >= kSignBit ? from : kSignBit;
        out[count++] = {static_cast<int64_t>(low), static_cast<int64_t>(to)};
    }
    return count;
}

class SqliteIndexStore final : public IMediaIndexStore {
public:
    explicit SqliteIndexStore(SqliteIndexStoreSettings& settings) : settings_(settings) {}
    // A store with settings of its own.
    explicit SqliteIndexStore(std::string databasePath) : settings_(ownSettings_) {
        ownSettings_.databasePath = std::move(databasePath);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_IMediaIndexStore) {
            *ppvObject = static_cast<IMediaIndexStore*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refCount_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = --refCount_;
        if (count == 0) {
            delete this;
        }
        return count;
    }

    HRESULT STDMETHODCALLTYPE Open(const PathChar* mediaPath, int32_t /*flags*/,
                                   uint64_t* handle) override {
        if (mediaPath == nullptr || handle == nullptr || db_ != nullptr) {
            return E_INVALIDARG;
        }
        if (!mediaPathUtf8(mediaPath, media_)) {
            return fail("the media path cannot be converted");
        }
        const std::string& utf8 = settings_.databasePath;
        const std::filesystem::path database(
            std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
        if (database.empty()) {
            return fail("no index database path is set");
        }
        std::error_code ec;
        if (database.has_parent_path()) {
            std::filesystem::create_directories(database.parent_path(), ec);
        }
        if (sqlite3_open_v2(settings_.databasePath.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            return failAndClose("cannot open the index database");
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        if (!execute(db_, kCreateTable) || !execute(db_, "BEGIN IMMEDIATE")) {
            return failAndClose("cannot write to the index database");
        }
        *handle = 1;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE AddEntry(uint64_t handle, int32_t attribute, uint64_t time,
                                       int32_t valueSize, const uint8_t* value) override {
        if (!validHandle(handle) || valueSize < 0 || (valueSize > 0 && value == nullptr)) {
            return E_INVALIDARG;
        }
        const Statement insert(db_,
                               "INSERT OR REPLACE INTO entries (media, attribute, time, value) "
                               "VALUES (?1, ?2, ?3, ?4)");
        if (!insert) {
            return fail("cannot write to the index database");
        }
        sqlite3_bind_text(insert.get(), 1, media_.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert.get(), 2, attribute);
        sqlite3_bind_int64(insert.get(), 3, static_cast<int64_t>(time));
        sqlite3_bind_blob(insert.get(), 4, value, valueSize, SQLITE_TRANSIENT);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            return fail("cannot write to the index database");
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE RemoveEntries(uint64_t handle, int32_t attribute, uint64_t fromTime,
                                            uint64_t toTime) override {
        if (!validHandle(handle)) {
            return E_INVALIDARG;
        }
        SignedRange ranges[2];
        const int count = signedRanges(fromTime, toTime, ranges);
        for (int i = 0; i < count; ++i) {
            const Statement remove(db_,
                                   "DELETE FROM entries WHERE media = ?1 AND attribute = ?2 "
                                   "AND time BETWEEN ?3 AND ?4");
            if (!remove) {
                return fail("cannot write to the index database");
            }
            sqlite3_bind_text(remove.get(), 1, media_.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(remove.get(), 2, attribute);
            sqlite3_bind_int64(remove.get(), 3, ranges[i].from);
            sqlite3_bind_int64(remove.get(), 4, ranges[i].to);
            if (sqlite3_step(remove.get()) != SQLITE_DONE) {
                return fail("cannot write to the index database");
            }
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Close(uint64_t handle, int32_t /*flags*/, int32_t* status) override {
        if (!validHandle(handle)) {
            return E_INVALIDARG;
        }
        const bool committed = execute(db_, "COMMIT");
        if (!committed) {
            execute(db_, "ROLLBACK");
            setError("cannot write to the index database");
        }
        sqlite3_close(db_);
        db_ = nullptr;
        if (status != nullptr) {
            *status = committed ? 0 : 1;
        }
        return committed ? S_OK : E_FAIL;
    }

private:
    ~SqliteIndexStore() {
        if (db_ != nullptr) {
            // An open handle that was never closed keeps nothing.
            execute(db_, "ROLLBACK");
            sqlite3_close(db_);
        }
    }

    [[nodiscard]] bool validHandle(uint64_t handle) const { return handle == 1 && db_ != nullptr; }

    void setError(const char* what) {
        std::string message = what;
        message += " ";
        message += settings_.databasePath;
        if (db_ != nullptr) {
            message += ": ";
            message += sqlite3_errmsg(db_);
        }
        settings_.lastError = message;
    }
    HRESULT fail(const char* what) {
        setError(what);
        return E_FAIL;
    }
    HRESULT failAndClose(const char* what) {
        setError(what);
        sqlite3_close(db_);
        db_ = nullptr;
        return E_FAIL;
    }

    SqliteIndexStoreSettings ownSettings_;
    SqliteIndexStoreSettings& settings_;
    std::atomic<ULONG> refCount_{1};
    sqlite3* db_ = nullptr;
    std::string media_;
};

HRESULT STDMETHODCALLTYPE createSqliteStore(void* context, IMediaIndexStore** store) {
    if (context == nullptr || store == nullptr) {
        return E_POINTER;
    }
    auto* settings = static_cast<SqliteIndexStoreSettings*>(context);
    *store = new (std::nothrow) SqliteIndexStore(*settings);
    return *store != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT createSqliteIndexStore(const std::string& databasePath, IMediaIndexStore** store) {
    if (store == nullptr) {
        return E_POINTER;
    }
    *store = nullptr;
    try {
        *store = new (std::nothrow) SqliteIndexStore(databasePath);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return *store != nullptr ? S_OK : E_OUTOFMEMORY;
}

std::string defaultIndexDatabasePath() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (dataHome != nullptr && dataHome[0] != '\0') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            return {};
        }
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return (base / "mediainspect" / "mediainspect-index.sqlite").string();
}

MediaIndexStoreFactory sqliteIndexStoreFactory(SqliteIndexStoreSettings& settings) {
    return MediaIndexStoreFactory{createSqliteStore, &settings};
}

bool readIndexEntries(const std::string& databasePath, const std::string& mediaPath,
                      int32_t attribute, std::vector<IndexEntry>& entries, std::string& error) {
    entries.clear();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = "cannot open the index database " + databasePath + ": " +
                (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    bool ok = true;
    {
        const Statement select(db,
                               "SELECT time, value FROM entries WHERE media = ?1 AND "
                               "attribute = ?2 ORDER BY time");
        if (!select) {
            error = "cannot read the index database " + databasePath + ": " + sqlite3_errmsg(db);
            ok = false;
        } else {
            sqlite3_bind_text(select.get(), 1, mediaPath.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(select.get(), 2, attribute);
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
                IndexEntry entry;
                entry.time = sqlite3_column_int64(select.get(), 0);
                const auto* blob =
                    static_cast<const uint8_t*>(sqlite3_column_blob(select.get(), 1));
                const int size = sqlite3_column_bytes(select.get(), 1);
                if (blob != nullptr && size > 0) {
                    entry.value.assign(blob, blob + size);
                }
                entries.push_back(std::move(entry));
            }
            if (step != SQLITE_DONE) {
                error =
                    "cannot read the index database " + databasePath + ": " + sqlite3_errmsg(db);
                ok = false;
            }
        }
    }
    sqlite3_close(db);
    return ok;
}

}  // namespace mediainspect
