// The tool as a host of the component: it finds the shared object through
// the registry (or --library), loads it and makes the object through its
// class factory; and the shared object exports the four server functions
// alone.
#ifndef _WIN32

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "mediainspect/media_inspector.h"
#include "support/tool_runner.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;
using test::runToolWith;
using test::ToolRun;

// Path of the class's key below the registry root. A key is a directory there and a value is a
// file in it, with "@" holding the path of the library to load.
constexpr const char* kServerKey = "CLSID/{274DFA9A-D1DD-4BD6-B879-6FD65A9BEBA9}/InprocServer32";

// Expects the shared object in the same directory as the tool's executable, so the build must put
// the two side by side.
fs::path libraryPath() {
    return fs::path(MEDIAINSPECT_TOOL_PATH).parent_path() / "libmediainspect.so";
}

// A registry of its own for one test; the one of the test process is put
// back afterwards.
class ComponentHostTest : public ::testing::Test {
protected:
    // Points the registry root at a path that is named but not created, so each test starts with
    // nothing registered. The tool sees the setting because child processes inherit the
    // environment.
    void SetUp() override {
        // The value is copied into a string at once, since the later setenv may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv("MEDIAINSPECT_REGISTRY_ROOT")) {
            oldRoot_ = old;
        }
        root_ = scratch_.path() / "registry";
        ::setenv("MEDIAINSPECT_REGISTRY_ROOT", root_.c_str(), 1);
        input_ = scratch_.path() / "input.bin";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a tool run reads it.
        std::ofstream(input_) << "not a media file";
    }
    void TearDown() override { ::setenv("MEDIAINSPECT_REGISTRY_ROOT", oldRoot_.c_str(), 1); }

    test::ScratchDir scratch_;
    fs::path root_;
    fs::path input_;
    std::string oldRoot_;
};

TEST_F(ComponentHostTest, UnregisteredClassExitsWithStatusThree) {
    const ToolRun run = runToolWith({"--json", input_.string()});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("is not registered"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("mediainspect register"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST_F(ComponentHostTest, LibraryOptionNeedsNoRegistration) {
    // The registry is still empty here, so a successful run shows that the option bypasses the
    // lookup.
    const ToolRun run =
        runToolWith({"--library", libraryPath().string(), "--json", input_.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = test::jsonLines(run.out);
    ASSERT_EQ(lines.size(), 1U);
    // Type 0 is reported for content that is no known container; the run itself still succeeds
    // with status 0.
    EXPECT_EQ(lines[0]["container"]["type"], 0);
}

TEST_F(ComponentHostTest, UnloadableLibraryExitsWithStatusThree) {
    ToolRun run =
        runToolWith({"--library", (scratch_.path() / "absent.so").string(), input_.string()});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("cannot be loaded"), std::string::npos) << run.err;

    // A registered path that is no library.
    fs::create_directories(root_ / kServerKey);
    // The path names an existing text file, so the lookup succeeds and the load fails. The status
    // is 3 as for an unregistered class; only the message tells them apart.
    std::ofstream(root_ / kServerKey / "@") << input_.string();
    run = runToolWith({input_.string()});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("cannot be loaded"), std::string::npos) << run.err;
}

TEST_F(ComponentHostTest, RegisterAndUnregisterCallTheExports) {
    ToolRun run = runToolWith({"register"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Registration stores the resolved path, hence the comparison with the canonical form.
    EXPECT_EQ(test::readText(root_ / kServerKey / "@"), fs::canonical(libraryPath()).string());
    EXPECT_EQ(test::readText(root_ / kServerKey / "ThreadingModel"), "Apartment");

    run = runToolWith({"--json", input_.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // The second round finds nothing left to remove and must succeed all the same.
    for (int round = 0; round < 2; ++round) {
        run = runToolWith({"unregister"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(fs::exists(root_ / "CLSID" / "{274DFA9A-D1DD-4BD6-B879-6FD65A9BEBA9}"));
    }
    run = runToolWith({"--json", input_.string()});
    EXPECT_EQ(run.exitCode, 3);
}

TEST_F(ComponentHostTest, RegisterWithAMissingLibraryFails) {
    const ToolRun run =
        runToolWith({"register", "--library", (scratch_.path() / "absent.so").string()});
    EXPECT_EQ(run.exitCode, 3);
    // A failed load must leave no partial key behind.
    EXPECT_FALSE(fs::exists(root_ / kServerKey));
}

TEST(SharedObjectTest, ExportsTheFourServerFunctionsOnly) {
    const std::string command =
        "nm -D --defined-only " + test::shellQuote(libraryPath().string()) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        // The name is the last field: "0000000000001139 T DllCanUnloadNow" gives
        // "DllCanUnloadNow". Without a space, npos + 1 wraps to 0 and the whole line is taken.
        names.insert(text.substr(text.rfind(' ') + 1));
    }
    ASSERT_EQ(::pclose(pipe), 0);
    const std::set<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject",
                                            "DllRegisterServer", "DllUnregisterServer"};
    EXPECT_EQ(names, expected);
}

TEST(SharedObjectTest, LoadedObjectKeepsTheServerUntilReleased) {
    void* library = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    using CanUnloadNow = HRESULT (*)();
    // The cast is unchecked, so the aliases above must match the signatures of the exports.
    auto getClassObject = reinterpret_cast<GetClassObject>(dlsym(library, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNow>(dlsym(library, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    // Nothing of ours beyond the exports is visible.
    EXPECT_EQ(dlsym(library, "_ZN12mediainspect13addLiveObjectEv"), nullptr);

    EXPECT_EQ(canUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        getClassObject(CLSID_MediaInspector, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    EXPECT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(0), S_OK);
    // The factory is still held here, so a factory reference alone does not keep the server
    // loaded; a lock or a live inspector does.
    EXPECT_EQ(canUnloadNow(), S_OK);
    IMediaInspector* inspector = nullptr;
    ASSERT_EQ(
        factory->CreateInstance(nullptr, IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
        S_OK);
    // With the factory gone and the lock undone, the S_FALSE that follows can only come from the
    // inspector.
    factory->Release();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // Starts at -1 so that the 0 expected below proves Open wrote the result, even for a file that
    // does not exist.
    int32_t containerType = -1;
    const PathString missing = u"/nonexistent/file.mpg";
    EXPECT_EQ(inspector->Open(missing.c_str(), &containerType), S_OK);
    EXPECT_EQ(containerType, 0);
    // Must come before dlclose, because the code of Release lives in the library.
    inspector->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
}  // namespace mediainspect

#endif  // _WIN32
