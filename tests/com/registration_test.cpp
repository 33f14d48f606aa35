// Self-registration: the class keys written and removed, through the
// file-backed registry of a scratch directory.
#include "com/registration.h"

#ifndef _WIN32

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "mediainspect/media_inspector.h"
#include "platform/module_path.h"
#include "platform/registry.h"
#include "support/tool_runner.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

constexpr const char* kClassKey = "CLSID\\{274DFA9A-D1DD-4BD6-B879-6FD65A9BEBA9}";

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("MEDIAINSPECT_REGISTRY_ROOT")) {
            oldRoot_ = old;
        }
        ::setenv("MEDIAINSPECT_REGISTRY_ROOT", scratch_.path().c_str(), 1);
    }
    void TearDown() override { ::setenv("MEDIAINSPECT_REGISTRY_ROOT", oldRoot_.c_str(), 1); }

    static std::string value(const std::string& key, const std::string& name) {
        std::string text;
        return registryGetString(key, name, text) == kRegistryOk ? text : "<missing>";
    }

    test::ScratchDir scratch_;
    std::string oldRoot_;
};

TEST(GuidRegistryStringTest, ThirtyEightCharactersInUpperCase) {
    EXPECT_EQ(guidRegistryString(CLSID_MediaInspector), "{274DFA9A-D1DD-4BD6-B879-6FD65A9BEBA9}");
    EXPECT_EQ(guidRegistryString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(classKeyPath(CLSID_MediaInspector), kClassKey);
}

TEST(ClassTableRegistrationTest, TheInspectorIsAnApartmentClassWithoutFilterData) {
    const ClassEntry* entry = findClassEntry(CLSID_MediaInspector);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->displayName, "MediaInspector Class");
    EXPECT_STREQ(entry->threadingModel, "Apartment");
    EXPECT_EQ(entry->filterData, nullptr);
}

TEST_F(RegistrationTest, WritesTheClassAndServerKeys) {
    const ClassEntry* entry = findClassEntry(CLSID_MediaInspector);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(writeClassKeys(*entry, "/opt/lib/libmediainspect.so"), S_OK);
    const std::string server = std::string(kClassKey) + "\\InprocServer32";
    EXPECT_EQ(value(kClassKey, ""), "MediaInspector Class");
    EXPECT_EQ(value(server, ""), "/opt/lib/libmediainspect.so");
    EXPECT_EQ(value(server, "ThreadingModel"), "Apartment");
    // Registering again overwrites the path.
    ASSERT_EQ(writeClassKeys(*entry, "/other/libmediainspect.so"), S_OK);
    EXPECT_EQ(value(server, ""), "/other/libmediainspect.so");
}

TEST_F(RegistrationTest, RemovalTakesSubkeysOthersAddedAndSucceedsTwice) {
    const ClassEntry* entry = findClassEntry(CLSID_MediaInspector);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(writeClassKeys(*entry, "/lib.so"), S_OK);
    ASSERT_EQ(registryCreateKey(std::string(kClassKey) + "\\ProgID\\Nested"), kRegistryOk);
    ASSERT_EQ(registryCreateKey("CLSID\\{00000000-0000-0000-0000-000000000001}"), kRegistryOk);
    EXPECT_EQ(removeClassKeys(*entry), S_OK);
    EXPECT_FALSE(fs::exists(scratch_.path() / "CLSID" / "{274DFA9A-D1DD-4BD6-B879-6FD65A9BEBA9}"));
    EXPECT_TRUE(fs::exists(scratch_.path() / "CLSID" / "{00000000-0000-0000-0000-000000000001}"));
    EXPECT_EQ(removeClassKeys(*entry), S_OK);
}

TEST_F(RegistrationTest, ExportsRegisterTheLoadedFileAndUnregisterTwice) {
    // Linked into this test program, the server names the program's file.
    std::string self;
    ASSERT_EQ(modulePath(self), 0);
    EXPECT_TRUE(fs::path(self).is_absolute());
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(value(std::string(kClassKey) + "\\InprocServer32", ""), self);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(value(kClassKey, ""), "<missing>");
    EXPECT_EQ(DllUnregisterServer(), S_OK);
}

TEST_F(RegistrationTest, RegistryFailureIsASystemErrorResult) {
    // A file where the CLSID key should be: the key cannot be made.
    { std::ofstream(scratch_.path() / "CLSID") << "x"; }
    const HRESULT hr = DllRegisterServer();
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(static_cast<uint32_t>(hr) & 0xFFFF0000U, 0x80070000U);
}

TEST(HresultFromSystemErrorTest, Codes) {
    EXPECT_EQ(hresultFromSystemError(0), S_OK);
    EXPECT_EQ(hresultFromSystemError(2), static_cast<HRESULT>(0x80070002U));
    EXPECT_EQ(hresultFromSystemError(5), static_cast<HRESULT>(0x80070005U));
}

}  // namespace
}  // namespace mediainspect

#endif  // _WIN32
