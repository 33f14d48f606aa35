// The file-backed registry of POSIX systems: keys as directories, values
// as files, depth-first removal, and where the tree lives.
#include "platform/registry.h"

#ifndef _WIN32

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/tool_runner.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class RegistryTest : public ::testing::Test {
protected:
    test::ScratchDir scratch_;
    ScopedEnv root_{"MEDIAINSPECT_REGISTRY_ROOT", scratch_.path().c_str()};
};

TEST_F(RegistryTest, KeysAreDirectoriesAndValuesAreFiles) {
    ASSERT_EQ(registryCreateKey("CLSID\\{A}\\InprocServer32"), kRegistryOk);
    ASSERT_EQ(registrySetString("CLSID\\{A}", "", "Display"), kRegistryOk);
    ASSERT_EQ(registrySetString("CLSID\\{A}\\InprocServer32", "ThreadingModel", "Apartment"),
              kRegistryOk);
    const fs::path key = scratch_.path() / "CLSID" / "{A}";
    EXPECT_TRUE(fs::is_directory(key / "InprocServer32"));
    EXPECT_EQ(test::readText(key / "@"), "Display");
    EXPECT_EQ(test::readText(key / "InprocServer32" / "ThreadingModel"), "Apartment");

    std::string value;
    EXPECT_EQ(registryGetString("CLSID\\{A}", "", value), kRegistryOk);
    EXPECT_EQ(value, "Display");
    // Setting again replaces the text.
    ASSERT_EQ(registrySetString("CLSID\\{A}", "", "Other"), kRegistryOk);
    EXPECT_EQ(registryGetString("CLSID\\{A}", "", value), kRegistryOk);
    EXPECT_EQ(value, "Other");
}

TEST_F(RegistryTest, MissingKeysAndValues) {
    std::string value = "stale";
    EXPECT_EQ(registryGetString("CLSID\\{none}", "", value), kRegistryFileNotFound);
    EXPECT_TRUE(value.empty());
    EXPECT_EQ(registrySetString("CLSID\\{none}", "", "x"), kRegistryFileNotFound);
    ASSERT_EQ(registryCreateKey("CLSID"), kRegistryOk);
    EXPECT_EQ(registryGetString("CLSID", "Absent", value), kRegistryFileNotFound);
    EXPECT_EQ(registrySubkeyAt("CLSID\\{none}", 0, value), kRegistryFileNotFound);
    EXPECT_EQ(registrySubkeyAt("CLSID", 0, value), kRegistryNoMoreItems);
}

TEST_F(RegistryTest, MalformedNamesAreRefused) {
    struct Case {
        const char* name;
        const char* key;
    };
    const Case cases[] = {
        {"empty", ""},
        {"empty part", "CLSID\\\\x"},
        {"dot dot", "CLSID\\..\\x"},
        {"dot", "."},
        {"slash", "CLSID/x"},
        {"default value name", "@"},
        {"trailing", "CLSID\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(registryCreateKey(c.key), kRegistryInvalidParameter) << c.name;
    }
    ASSERT_EQ(registryCreateKey("K"), kRegistryOk);
    EXPECT_EQ(registrySetString("K", "../escape", "x"), kRegistryInvalidParameter);
    EXPECT_FALSE(fs::exists(scratch_.path() / "escape"));
}

TEST_F(RegistryTest, SubkeysAreEnumeratedInOrderWithoutValues) {
    ASSERT_EQ(registryCreateKey("K\\b"), kRegistryOk);
    ASSERT_EQ(registryCreateKey("K\\a"), kRegistryOk);
    ASSERT_EQ(registrySetString("K", "value", "v"), kRegistryOk);
    std::string name;
    ASSERT_EQ(registrySubkeyAt("K", 0, name), kRegistryOk);
    EXPECT_EQ(name, "a");
    ASSERT_EQ(registrySubkeyAt("K", 1, name), kRegistryOk);
    EXPECT_EQ(name, "b");
    EXPECT_EQ(registrySubkeyAt("K", 2, name), kRegistryNoMoreItems);
}

TEST_F(RegistryTest, DeleteKeyRefusesAKeyWithSubkeys) {
    ASSERT_EQ(registryCreateKey("K\\child"), kRegistryOk);
    EXPECT_NE(registryDeleteKey("K"), kRegistryOk);
    EXPECT_TRUE(fs::is_directory(scratch_.path() / "K" / "child"));
    EXPECT_EQ(registryDeleteKey("K\\child"), kRegistryOk);
    EXPECT_EQ(registryDeleteKey("K"), kRegistryOk);
    EXPECT_FALSE(fs::exists(scratch_.path() / "K"));
}

TEST_F(RegistryTest, DeleteTreeRemovesDepthFirstAndLeavesSiblings) {
    ASSERT_EQ(registryCreateKey("CLSID\\{A}\\InprocServer32\\deeper"), kRegistryOk);
    ASSERT_EQ(registryCreateKey("CLSID\\{A}\\Other"), kRegistryOk);
    ASSERT_EQ(registrySetString("CLSID\\{A}\\InprocServer32", "", "lib"), kRegistryOk);
    ASSERT_EQ(registryCreateKey("CLSID\\{B}"), kRegistryOk);
    EXPECT_EQ(registryDeleteTree("CLSID\\{A}"), kRegistryOk);
    EXPECT_FALSE(fs::exists(scratch_.path() / "CLSID" / "{A}"));
    EXPECT_TRUE(fs::is_directory(scratch_.path() / "CLSID" / "{B}"));
    // A key that is not there counts as removed.
    EXPECT_EQ(registryDeleteTree("CLSID\\{A}"), kRegistryOk);
    EXPECT_EQ(registryDeleteTree(""), kRegistryInvalidParameter);
}

TEST_F(RegistryTest, DeleteTreeStopsAtTheDepthBound) {
    std::string key = "Deep";
    for (int i = 0; i <= kRegistryMaxDepth + 1; ++i) {
        key += "\\k";
    }
    ASSERT_EQ(registryCreateKey(key), kRegistryOk);
    EXPECT_NE(registryDeleteTree("Deep"), kRegistryOk);
    EXPECT_TRUE(fs::exists(scratch_.path() / "Deep"));
}

TEST(RegistryRootTest, FromTheEnvironment) {
    {
        const ScopedEnv own("MEDIAINSPECT_REGISTRY_ROOT", "/tmp/own-root");
        EXPECT_EQ(registryRoot(), "/tmp/own-root");
    }
    const ScopedEnv own("MEDIAINSPECT_REGISTRY_ROOT", nullptr);
    {
        const ScopedEnv config("XDG_CONFIG_HOME", "/home/u/cfg");
        EXPECT_EQ(registryRoot(), "/home/u/cfg/mediainspect/registry");
    }
    const ScopedEnv home("HOME", "/home/u");
    {
        // A relative XDG_CONFIG_HOME is ignored, as the base-directory
        // rules ask.
        const ScopedEnv config("XDG_CONFIG_HOME", "relative");
        EXPECT_EQ(registryRoot(), "/home/u/.config/mediainspect/registry");
    }
    const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(registryRoot(), "/home/u/.config/mediainspect/registry");
    const ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(registryRoot(), "");
    EXPECT_EQ(registryCreateKey("K"), kRegistryInvalidParameter);
}

}  // namespace
}  // namespace mediainspect

#endif  // _WIN32
