// The SQLite index store: entries that outlive the store object, one
// transaction per handle, failures reported with a message.
#include "indexstore/sqlite_index_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/path_conversion.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

class SqliteIndexStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("mediainspect_store_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        settings_.databasePath = (dir_ / "sub" / "index.sqlite").string();
        ASSERT_TRUE(narrowToPath("/media/film one.vob", media_));
    }
    void TearDown() override { fs::remove_all(dir_); }

    IMediaIndexStore* create() {
        const MediaIndexStoreFactory factory = sqliteIndexStoreFactory(settings_);
        IMediaIndexStore* store = nullptr;
        EXPECT_EQ(factory.create(factory.context, &store), S_OK);
        return store;
    }
    static HRESULT add(IMediaIndexStore* store, uint64_t handle, int64_t time, uint64_t position) {
        uint8_t value[8];
        std::memcpy(value, &position, sizeof value);
        return store->AddEntry(handle, kKeyFrameIndexAttribute, static_cast<uint64_t>(time), 8,
                               value);
    }
    std::vector<int64_t> storedTimes() {
        std::vector<IndexEntry> entries;
        std::string error;
        EXPECT_TRUE(readIndexEntries(settings_.databasePath, "/media/film one.vob",
                                     kKeyFrameIndexAttribute, entries, error))
            << error;
        std::vector<int64_t> times;
        for (const IndexEntry& e : entries) {
            times.push_back(e.time);
        }
        return times;
    }
    // Writes the given times in one handle and closes it.
    void writeJob(const std::vector<int64_t>& times) {
        IMediaIndexStore* store = create();
        uint64_t handle = 0;
        ASSERT_EQ(store->Open(media_.c_str(), 0, &handle), S_OK) << settings_.lastError;
        for (int64_t t : times) {
            ASSERT_EQ(add(store, handle, t, static_cast<uint64_t>(t) * 2), S_OK);
        }
        int32_t status = -1;
        EXPECT_EQ(store->Close(handle, 0, &status), S_OK);
        EXPECT_EQ(status, 0);
        store->Release();
    }

    fs::path dir_;
    SqliteIndexStoreSettings settings_;
    PathString media_;
};

TEST_F(SqliteIndexStoreTest, EntriesOutliveTheStoreAndKeepTheirValues) {
    writeJob({4800000, 0, 9600000});
    EXPECT_EQ(storedTimes(), (std::vector<int64_t>{0, 4800000, 9600000}));
    std::vector<IndexEntry> entries;
    std::string error;
    ASSERT_TRUE(readIndexEntries(settings_.databasePath, "/media/film one.vob",
                                 kKeyFrameIndexAttribute, entries, error));
    ASSERT_EQ(entries.size(), 3U);
    uint64_t position = 0;
    ASSERT_EQ(entries[1].value.size(), 8U);
    std::memcpy(&position, entries[1].value.data(), 8);
    EXPECT_EQ(position, 9600000U);
    // Another file's entries are its own.
    EXPECT_TRUE(readIndexEntries(settings_.databasePath, "/media/other.vob",
                                 kKeyFrameIndexAttribute, entries, error));
    EXPECT_TRUE(entries.empty());
}

TEST_F(SqliteIndexStoreTest, WritingTheSameEntriesTwiceKeepsOneRowEach) {
    writeJob({0, 4800000});
    writeJob({0, 4800000});
    EXPECT_EQ(storedTimes(), (std::vector<int64_t>{0, 4800000}));
}

TEST_F(SqliteIndexStoreTest, RemovingTheWholeRangeTakesEveryTimeIncludingNegativeOnes) {
    writeJob({-400000, 0, 4800000});
    IMediaIndexStore* store = create();
    uint64_t handle = 0;
    ASSERT_EQ(store->Open(media_.c_str(), 0, &handle), S_OK);
    ASSERT_EQ(store->RemoveEntries(handle, kKeyFrameIndexAttribute, 1, 4800000), S_OK);
    int32_t status = -1;
    ASSERT_EQ(store->Close(handle, 0, &status), S_OK);
    store->Release();
    EXPECT_EQ(storedTimes(), (std::vector<int64_t>{-400000, 0}));

    store = create();
    ASSERT_EQ(store->Open(media_.c_str(), 0, &handle), S_OK);
    ASSERT_EQ(store->RemoveEntries(handle, kKeyFrameIndexAttribute, 0, ~uint64_t{0}), S_OK);
    ASSERT_EQ(store->Close(handle, 0, &status), S_OK);
    store->Release();
    EXPECT_TRUE(storedTimes().empty());
}

TEST_F(SqliteIndexStoreTest, AHandleNeverClosedLeavesThePreviousIndex) {
    writeJob({0, 4800000});
    IMediaIndexStore* store = create();
    uint64_t handle = 0;
    ASSERT_EQ(store->Open(media_.c_str(), 0, &handle), S_OK);
    ASSERT_EQ(store->RemoveEntries(handle, kKeyFrameIndexAttribute, 0, ~uint64_t{0}), S_OK);
    ASSERT_EQ(add(store, handle, 123, 1), S_OK);
    // The job dies here: nothing of it is kept.
    store->Release();
    EXPECT_EQ(storedTimes(), (std::vector<int64_t>{0, 4800000}));
}

TEST_F(SqliteIndexStoreTest, ALockedDatabaseFailsToOpenWithAMessage) {
    writeJob({0});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(settings_.databasePath.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    IMediaIndexStore* store = create();
    uint64_t handle = 0;
    EXPECT_EQ(store->Open(media_.c_str(), 0, &handle), E_FAIL);
    EXPECT_NE(settings_.lastError.find(settings_.databasePath), std::string::npos)
        << settings_.lastError;
    store->Release();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(storedTimes(), (std::vector<int64_t>{0}));
}

TEST_F(SqliteIndexStoreTest, AnUnwritablePlaceFailsToOpen) {
    // A directory where the database file should be.
    fs::create_directories(dir_ / "taken");
    settings_.databasePath = (dir_ / "taken").string();
    IMediaIndexStore* store = create();
    uint64_t handle = 0;
    EXPECT_EQ(store->Open(media_.c_str(), 0, &handle), E_FAIL);
    EXPECT_FALSE(settings_.lastError.empty());
    store->Release();
}

TEST_F(SqliteIndexStoreTest, CallsOutsideAnOpenHandleAreRefused) {
    IMediaIndexStore* store = create();
    int32_t status = 0;
    EXPECT_EQ(add(store, 1, 0, 0), E_INVALIDARG);
    EXPECT_EQ(store->Close(1, 0, &status), E_INVALIDARG);
    uint64_t handle = 0;
    ASSERT_EQ(store->Open(media_.c_str(), 0, &handle), S_OK);
    EXPECT_EQ(store->Open(media_.c_str(), 0, &handle), E_INVALIDARG);
    EXPECT_EQ(add(store, handle + 1, 0, 0), E_INVALIDARG);
    EXPECT_EQ(store->Close(handle, 0, &status), S_OK);
    void* unknown = nullptr;
    EXPECT_EQ(store->QueryInterface(IID_IMediaIndexStore, &unknown), S_OK);
    static_cast<IUnknown*>(unknown)->Release();
    EXPECT_EQ(store->QueryInterface(IID_IClassFactory, &unknown), E_NOINTERFACE);
    store->Release();
}

TEST(DefaultIndexDatabasePathTest, FollowsTheDataHome) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string saved = savedData != nullptr ? savedData : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(defaultIndexDatabasePath(), "/data/home/mediainspect/mediainspect-index.sqlite");
    ::unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        EXPECT_EQ(defaultIndexDatabasePath(),
                  std::string(home) + "/.local/share/mediainspect/mediainspect-index.sqlite");
    }
    if (savedData != nullptr) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    }
}

TEST_F(SqliteIndexStoreTest, AStoreWithItsOwnSettingsWritesToItsPath) {
    // The stores the Windows COM class makes: the path is the store's own,
    // so settings_ only names the database read back here.
    EXPECT_EQ(createSqliteIndexStore(settings_.databasePath, nullptr), E_POINTER);
    IMediaIndexStore* store = nullptr;
    ASSERT_EQ(createSqliteIndexStore(settings_.databasePath, &store), S_OK);
    ASSERT_NE(store, nullptr);
    uint64_t handle = 0;
    ASSERT_EQ(store->Open(media_.c_str(), 0, &handle), S_OK);
    ASSERT_EQ(add(store, handle, 7, 2048), S_OK);
    int32_t status = -1;
    EXPECT_EQ(store->Close(handle, 0, &status), S_OK);
    EXPECT_EQ(status, 0);
    store->Release();
    EXPECT_EQ(storedTimes(), (std::vector<int64_t>{7}));
    EXPECT_TRUE(settings_.lastError.empty());

    // An empty path fails at Open, as a store without a database.
    ASSERT_EQ(createSqliteIndexStore("", &store), S_OK);
    EXPECT_EQ(store->Open(media_.c_str(), 0, &handle), E_FAIL);
    store->Release();
}

}  // namespace
}  // namespace mediainspect
