// The key-frame index job of the MediaInspector: start, progress, stop,
// the job's result codes, and what it writes into the index store.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "inspector/media_inspector.h"
#include "platform/path_conversion.h"
#include "support/corpus.h"
#include "support/memory_index_store.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

// What the completion callback saw.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
    int32_t result = -1;

    static HRESULT STDMETHODCALLTYPE callback(void* userValue, int32_t resultCode) {
        auto* self = static_cast<Completion*>(userValue);
        const std::lock_guard<std::mutex> lock(self->mutex);
        ++self->calls;
        self->result = resultCode;
        self->done.notify_all();
        return S_OK;
    }
    int32_t wait() {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return calls > 0; });
        return result;
    }
};

class IndexJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        IUnknown* unknown = nullptr;
        ASSERT_EQ(MediaInspector::create(nullptr, &unknown), S_OK);
        ASSERT_EQ(unknown->QueryInterface(IID_IMediaIndexing, reinterpret_cast<void**>(&indexing_)),
                  S_OK);
        ASSERT_EQ(
            unknown->QueryInterface(IID_IMediaProperties, reinterpret_cast<void**>(&properties_)),
            S_OK);
        const MediaIndexStoreFactory factory = test::MemoryIndexStore::factory(store_);
        ASSERT_EQ(properties_->SetProperty(kPropertyIndexStoreFactory, &factory), S_OK);
        dir_ = fs::temp_directory_path() /
               ("mediainspect_index_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        releaseObject();
        fs::remove_all(dir_);
    }
    void releaseObject() {
        if (properties_ != nullptr) {
            properties_->Release();
            properties_ = nullptr;
        }
        if (indexing_ != nullptr) {
            indexing_->Release();
            indexing_ = nullptr;
        }
    }

    static PathString wide(const std::string& narrow) {
        PathString path;
        EXPECT_TRUE(narrowToPath(narrow, path));
        return path;
    }
    PathString corpusFile(const char* name) {
        const std::string path = test::corpusPath(name);
        if (!fs::exists(path)) {
            ADD_FAILURE() << "corpus file missing: " << name;
        }
        return wide(path);
    }
    PathString writeFile(const char* name, const std::vector<uint8_t>& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return wide(path.string());
    }

    // Runs the job on `file` to its end; its result, or -1 when it did not
    // start.  The progress is then 100 %.
    int32_t runJob(const std::string& file) {
        store_.committed.clear();
        Completion completion;
        const PathString path = wide(file);
        if (indexing_->StartIndexing(path.c_str(), Completion::callback, &completion) != S_OK) {
            return -1;
        }
        const int32_t result = completion.wait();
        EXPECT_EQ(indexing_->StopIndexing(), S_OK);
        int32_t percent = 0;
        EXPECT_EQ(indexing_->GetIndexingProgress(&percent), S_OK);
        EXPECT_EQ(percent, 100) << file;
        return result;
    }
    // Every entry is at a pack header of `bytes`, and positions rise with
    // the times.
    void expectEntriesAtPackHeaders(const std::vector<uint8_t>& bytes, const std::string& name) {
        uint64_t previous = 0;
        bool first = true;
        for (const auto& [time, position] : store_.committed) {
            ASSERT_LT(position + 4, bytes.size()) << name;
            EXPECT_TRUE(bytes[position] == 0 && bytes[position + 1] == 0 &&
                        bytes[position + 2] == 1 && bytes[position + 3] == 0xBA)
                << name << " at " << position;
            if (!first) {
                EXPECT_GT(position, previous) << name << " at time " << time;
            }
            previous = position;
            first = false;
        }
    }

    IMediaIndexing* indexing_ = nullptr;
    IMediaProperties* properties_ = nullptr;
    test::MemoryIndexStore::Shared store_;
    Completion completion_;
    fs::path dir_;
};

TEST_F(IndexJobTest, ArgumentsAndIdleState) {
    const PathString path = corpusFile("dvd_pal_ac3.vob");
    EXPECT_EQ(indexing_->StartIndexing(path.c_str(), nullptr, &completion_), E_INVALIDARG);
    EXPECT_EQ(indexing_->GetIndexingProgress(nullptr), E_INVALIDARG);
    int32_t percent = -1;
    EXPECT_EQ(indexing_->GetIndexingProgress(&percent), S_OK);
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(indexing_->StopIndexing(), S_OK);
}

TEST_F(IndexJobTest, RefusedFilesAndFilesThatAreNoProgramStream) {
    // Not started: an unrecognised file and a transport stream.
    const PathString noise = writeFile("noise.bin", std::vector<uint8_t>(4096, 0x5A));
    EXPECT_EQ(indexing_->StartIndexing(noise.c_str(), Completion::callback, &completion_), E_FAIL);
    const PathString ts = corpusFile("mpeg2_cif.ts");
    EXPECT_EQ(indexing_->StartIndexing(ts.c_str(), Completion::callback, &completion_), E_FAIL);
    // An empty file: nothing to do, no job, no error.
    const PathString empty = writeFile("empty.mpg", {});
    EXPECT_EQ(indexing_->StartIndexing(empty.c_str(), Completion::callback, &completion_), S_OK);
    EXPECT_EQ(indexing_->StopIndexing(), S_OK);
    EXPECT_EQ(completion_.calls, 0);
    // Started, but the walk has no pack indexer for them: result 1.
    for (const char* name : {"h264_cif.mp4", "mpeg4_ps_cif.mpg"}) {
        Completion completion;
        const PathString path = corpusFile(name);
        ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &completion), S_OK)
            << name;
        EXPECT_EQ(completion.wait(), 1) << name;
        EXPECT_EQ(indexing_->StopIndexing(), S_OK);
    }
}

TEST_F(IndexJobTest, WithoutAStoreTheJobFailsWithResultTwo) {
    const MediaIndexStoreFactory none{nullptr, nullptr};
    ASSERT_EQ(properties_->SetProperty(kPropertyIndexStoreFactory, &none), S_OK);
    const PathString path = corpusFile("dvd_pal_ac3.vob");
    ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &completion_), S_OK);
    EXPECT_EQ(completion_.wait(), 2);
    store_.failOpen = true;
    const MediaIndexStoreFactory factory = test::MemoryIndexStore::factory(store_);
    ASSERT_EQ(properties_->SetProperty(kPropertyIndexStoreFactory, &factory), S_OK);
    Completion second;
    ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &second), S_OK);
    EXPECT_EQ(second.wait(), 2);
}

TEST_F(IndexJobTest, WithoutAFactoryTheStoreIsCreatedByClassId) {
    // A null value is refused; a class ID is taken as given.  Here no class
    // can be created by ID (there is no system class registry), so with no
    // factory the job has no store whichever class is set: result 2.
    EXPECT_EQ(properties_->SetProperty(kPropertyIndexStoreClassId, nullptr), E_INVALIDARG);
    const MediaIndexStoreFactory none{nullptr, nullptr};
    ASSERT_EQ(properties_->SetProperty(kPropertyIndexStoreFactory, &none), S_OK);
    const PathString path = corpusFile("dvd_pal_ac3.vob");
    for (const CLSID& classId : {CLSID_MediaIndexStore, CLSID_MediaInspector}) {
        ASSERT_EQ(properties_->SetProperty(kPropertyIndexStoreClassId, &classId), S_OK);
        Completion completion;
        ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &completion), S_OK);
        EXPECT_EQ(completion.wait(), 2);
        EXPECT_EQ(indexing_->StopIndexing(), S_OK);
    }
    // A factory set again takes precedence over the class ID.
    const MediaIndexStoreFactory factory = test::MemoryIndexStore::factory(store_);
    ASSERT_EQ(properties_->SetProperty(kPropertyIndexStoreFactory, &factory), S_OK);
    Completion completion;
    ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &completion), S_OK);
    EXPECT_EQ(completion.wait(), 0);
}

// Every GOP header of a program stream's video, counted in the file.
size_t countGopHeaders(const std::vector<uint8_t>& bytes) {
    size_t count = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB8) {
            ++count;
        }
    }
    return count;
}

// The number of packs in which a GOP header begins: where a pack holds
// several GOPs (ffmpeg's -f mpeg output at low picture sizes writes packs of
// 100 KiB and more) the index can point at its pack header once only.
size_t countPacksWithGopHeaders(const std::vector<uint8_t>& bytes) {
    size_t count = 0;
    bool counted = true;  // no pack yet
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) {
            continue;
        }
        if (bytes[i + 3] == 0xBA) {
            counted = false;
        } else if (bytes[i + 3] == 0xB8 && !counted) {
            ++count;
            counted = true;
        }
    }
    return count;
}

TEST_F(IndexJobTest, EveryGopStartIsIndexedAtItsPack) {
    // Files whose packs hold one video packet each (discs, and ffmpeg's
    // output at their picture sizes), and ffmpeg's -f vob output with several
    // video and audio packets per pack, where a GOP header may follow other
    // pictures in its packet.  In each, every GOP has a pack of its own, and
    // ffprobe counts as many key frames as there are GOP headers.
    for (const char* name :
         {"dvd_pal_ac3.vob", "mpeg2_ps_bframes.mpg", "vcd_pal.mpg", "svcd_pal.mpg",
          "dvd_ntsc_ac3_51_16x9.vob", "timing_vob_mp2_5s.vob", "ps_user_vob_many_pes.vob",
          "ps_user_mpeg1_many_pes.mpg", "ps_user_mpeg2_long.mpg", "ps_user_dvd_long.vob",
          "ps_user_mpeg1_cut_gop.mpg", "ps_user_mpeg2_cut_gop.mpg", "ps_user_dvd_cut_gop.vob"}) {
        const std::string file = test::corpusPath(name);
        const std::vector<uint8_t> bytes = test::readFileBytes(file);
        ASSERT_FALSE(bytes.empty()) << name;
        store_.committed.clear();
        Completion completion;
        const PathString path = wide(file);
        ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &completion), S_OK)
            << name;
        ASSERT_EQ(completion.wait(), 0) << name;
        EXPECT_EQ(indexing_->StopIndexing(), S_OK);
        int32_t percent = 0;
        EXPECT_EQ(indexing_->GetIndexingProgress(&percent), S_OK);
        EXPECT_EQ(percent, 100);

        // One entry per GOP, the last 64 KiB of the file included; times
        // rise with the positions, and every position is a pack header.
        EXPECT_EQ(store_.committed.size(), countGopHeaders(bytes)) << name;
        uint64_t previous = 0;
        bool first = true;
        for (const auto& [time, position] : store_.committed) {
            ASSERT_LT(position + 4, bytes.size()) << name;
            EXPECT_TRUE(bytes[position] == 0 && bytes[position + 1] == 0 &&
                        bytes[position + 2] == 1 && bytes[position + 3] == 0xBA)
                << name << " at " << position;
            if (!first) {
                EXPECT_GT(position, previous) << name << " at time " << time;
            }
            previous = position;
            first = false;
        }
    }
}

TEST_F(IndexJobTest, PacksHoldingSeveralGopStartsAreIndexedOnce) {
    // ffmpeg's -f mpeg output: packs of up to 160 KiB, two of the five GOPs
    // in one pack.  Every pack in which a GOP begins has its entry.
    for (const char* name : {"mpeg1_ps_cif_mp2.mpg", "ps_user_mpeg1_long.mpg"}) {
        const std::string file = test::corpusPath(name);
        const std::vector<uint8_t> bytes = test::readFileBytes(file);
        ASSERT_FALSE(bytes.empty()) << name;
        ASSERT_EQ(runJob(file), 0) << name;
        EXPECT_LT(countPacksWithGopHeaders(bytes), countGopHeaders(bytes)) << name;
        EXPECT_EQ(store_.committed.size(), countPacksWithGopHeaders(bytes)) << name;
        expectEntriesAtPackHeaders(bytes, name);
    }
}

TEST_F(IndexJobTest, ASinglePackHeaderBeforeMegabytesOfPacketsGivesItsOneEntry) {
    // 3.8 MB of packets behind one pack header: more than the job's queue
    // holds.  The walk goes through to the end; the pack, which begins with
    // a GOP, is the one place the index can point at.
    const std::string file = test::corpusPath("ps_user_single_pack.vob");
    const std::vector<uint8_t> bytes = test::readFileBytes(file);
    ASSERT_GT(bytes.size(), 2'000'000u);
    ASSERT_EQ(runJob(file), 0);
    ASSERT_EQ(store_.committed.size(), 1u);
    EXPECT_EQ(store_.committed.begin()->first, 0);
    EXPECT_EQ(store_.committed.begin()->second, 0u);
}

// Where the second GOP header of `bytes` ends; 0 without one.
size_t afterSecondGopHeader(const std::vector<uint8_t>& bytes) {
    int seen = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB8 &&
            ++seen == 2) {
            return i + 4;
        }
    }
    return 0;
}

// `bytes` with `run` put in before the first pack header from `from` on: the
// run lengthens the pack before that header.
std::vector<uint8_t> withRunBeforePack(const std::vector<uint8_t>& bytes,
                                       const std::vector<uint8_t>& run, size_t from) {
    size_t at = from;
    while (at + 4 <= bytes.size() &&
           !(bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] == 0xBA)) {
        ++at;
    }
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), run.begin(), run.end());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return out;
}

TEST_F(IndexJobTest, MegabytesWithoutPackHeadersAreWalkedThrough) {
    constexpr size_t kRun = 3'000'000;
    // Bytes without a start code.
    std::vector<uint8_t> filler(kRun);
    for (size_t i = 0; i < filler.size(); ++i) {
        filler[i] = static_cast<uint8_t>(1 + i % 251);
    }
    // Padding packets of the largest size.
    std::vector<uint8_t> padding;
    while (padding.size() < kRun) {
        const uint8_t header[] = {0x00, 0x00, 0x01, 0xBE, 0xFF, 0xFF};
        padding.insert(padding.end(), header, header + sizeof header);
        padding.insert(padding.end(), 0xFFFF, 0xFF);
    }
    // Filler with a video packet start every 100 kB whose header is invalid
    // in either syntax (MPEG-1 marker bits and MPEG-2 '10' both wrong) and
    // whose length is 0: each stops the walk where it lies.
    std::vector<uint8_t> broken = filler;
    for (size_t at = 1000; at + 9 < broken.size(); at += 100'000) {
        const uint8_t header[] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0xC0, 0x00, 0x00};
        std::copy(header, header + sizeof header, broken.begin() + static_cast<std::ptrdiff_t>(at));
    }
    struct Case {
        const char* name;
        const char* file;
        const std::vector<uint8_t>* run;
        bool inGopPack;  // at the end of the pack of the second GOP, else mid-file
    };
    const Case cases[] = {
        {"MPEG-2, filler", "timing_vob_mp2_5s.vob", &filler, false},
        {"MPEG-2, padding packets", "timing_vob_mp2_5s.vob", &padding, false},
        {"MPEG-2, broken packets", "timing_vob_mp2_5s.vob", &broken, false},
        {"MPEG-2, padding packets in a GOP's pack", "timing_vob_mp2_5s.vob", &padding, true},
        {"MPEG-1, filler", "mpeg1_ps_cif_mp2.mpg", &filler, false},
        {"MPEG-1, padding packets", "mpeg1_ps_cif_mp2.mpg", &padding, false},
        {"MPEG-1, broken packets", "mpeg1_ps_cif_mp2.mpg", &broken, false},
        {"MPEG-1, filler in a GOP's pack", "mpeg1_ps_cif_mp2.mpg", &filler, true},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> original = test::readFileBytes(test::corpusPath(c.file));
        const size_t from = c.inGopPack ? afterSecondGopHeader(original) : original.size() / 2;
        ASSERT_GT(from, 0u) << c.name;
        const std::vector<uint8_t> bytes = withRunBeforePack(original, *c.run, from);
        ASSERT_GT(bytes.size(), kRun) << c.name;
        fs::remove(dir_ / "run.mpg");
        const PathString path = writeFile("run.mpg", bytes);
        store_.committed.clear();
        Completion completion;
        ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &completion), S_OK)
            << c.name;
        ASSERT_EQ(completion.wait(), 0) << c.name;
        EXPECT_EQ(indexing_->StopIndexing(), S_OK);
        // The packs on both sides of the run are indexed, at their places in
        // the file that holds the run.
        EXPECT_EQ(store_.committed.size(), countPacksWithGopHeaders(bytes)) << c.name;
        expectEntriesAtPackHeaders(bytes, c.name);
        if (!store_.committed.empty()) {
            EXPECT_GT(store_.committed.rbegin()->second, bytes.size() / 2) << c.name;
        }
    }
}

TEST_F(IndexJobTest, APackLongerThanTheQueueKeepsItsKeyFrame) {
    // Every pack that begins a GOP in turn made 1 MB longer by padding
    // packets: the queue is full of it wherever the walk stands when it
    // comes, and the pack still has its entry, as do all the others.
    std::vector<uint8_t> padding;
    while (padding.size() < 1'000'000) {
        const uint8_t header[] = {0x00, 0x00, 0x01, 0xBE, 0xFF, 0xFF};
        padding.insert(padding.end(), header, header + sizeof header);
        padding.insert(padding.end(), 0xFFFF, 0xFF);
    }
    for (const char* name : {"timing_vob_mp2_5s.vob", "ps_user_vob_many_pes.vob"}) {
        const std::vector<uint8_t> original = test::readFileBytes(test::corpusPath(name));
        ASSERT_FALSE(original.empty()) << name;
        for (size_t gop = 0; gop + 4 <= original.size(); ++gop) {
            if (!(original[gop] == 0 && original[gop + 1] == 0 && original[gop + 2] == 1 &&
                  original[gop + 3] == 0xB8)) {
                continue;
            }
            const std::vector<uint8_t> bytes = withRunBeforePack(original, padding, gop + 4);
            fs::remove(dir_ / "long_pack.vob");
            const PathString path = writeFile("long_pack.vob", bytes);
            store_.committed.clear();
            Completion completion;
            ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &completion),
                      S_OK);
            ASSERT_EQ(completion.wait(), 0) << name << ", GOP at " << gop;
            EXPECT_EQ(indexing_->StopIndexing(), S_OK);
            EXPECT_EQ(store_.committed.size(), countPacksWithGopHeaders(bytes))
                << name << ", GOP at " << gop;
            expectEntriesAtPackHeaders(bytes, name);
        }
    }
}

TEST_F(IndexJobTest, RunningTwiceGivesTheSameEntries) {
    const PathString path = corpusFile("dvd_pal_ac3.vob");
    ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &completion_), S_OK);
    ASSERT_EQ(completion_.wait(), 0);
    const auto firstRun = store_.committed;
    Completion second;
    ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &second), S_OK);
    ASSERT_EQ(second.wait(), 0);
    EXPECT_EQ(store_.committed, firstRun);
    EXPECT_FALSE(firstRun.empty());
}

TEST_F(IndexJobTest, StoppingDuringTheWalkKeepsNoEntries) {
    const PathString path = corpusFile("timing_vob_mp2_5s.vob");
    store_.holdAdds = true;
    ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &completion_), S_OK);
    store_.waitForAdds(1);
    // A second job while this one runs is refused.
    Completion second;
    EXPECT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &second), E_FAIL);
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        store_.release();
    });
    EXPECT_EQ(indexing_->StopIndexing(), S_OK);
    releaser.join();
    EXPECT_EQ(completion_.wait(), 3);
    EXPECT_EQ(second.calls, 0);
    EXPECT_TRUE(store_.committed.empty());
    EXPECT_GE(store_.removes, 1);
}

TEST_F(IndexJobTest, AFailedWriteKeepsNoEntries) {
    store_.failAdd = true;
    const PathString path = corpusFile("dvd_pal_ac3.vob");
    ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &completion_), S_OK);
    EXPECT_EQ(completion_.wait(), 3);
    EXPECT_TRUE(store_.committed.empty());
}

TEST_F(IndexJobTest, ReleasingTheObjectStopsItsJob) {
    const PathString path = corpusFile("timing_vob_mp2_5s.vob");
    store_.holdAdds = true;
    ASSERT_EQ(indexing_->StartIndexing(path.c_str(), Completion::callback, &completion_), S_OK);
    store_.waitForAdds(1);
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        store_.release();
    });
    releaseObject();
    releaser.join();
    EXPECT_EQ(completion_.wait(), 3);
    EXPECT_TRUE(store_.committed.empty());
}

}  // namespace
}  // namespace mediainspect
