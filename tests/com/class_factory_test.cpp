#include "com/class_factory.h"

#include <gtest/gtest.h>

#include "com/server_counters.h"
#include "mediainspect/media_inspector.h"
#include "platform/path_conversion.h"

namespace mediainspect {
namespace {

// {0f0e0d0c-0b0a-0908-0706-050403020100}: a class no server has.
constexpr CLSID kOtherClass = {
    0x0f0e0d0c, 0x0b0a, 0x0908, {0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00}};

IClassFactory* getFactory() {
    void* p = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_MediaInspector, IID_IClassFactory, &p), S_OK);
    return static_cast<IClassFactory*>(p);
}

class ClassFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveBaseline_ = liveObjectCount();
        lockBaseline_ = serverLockCount();
    }
    void TearDown() override {
        EXPECT_EQ(liveObjectCount(), liveBaseline_);
        EXPECT_EQ(serverLockCount(), lockBaseline_);
    }
    int32_t liveBaseline_ = 0;
    int32_t lockBaseline_ = 0;
};

TEST_F(ClassFactoryTest, GetClassObjectForTheClassId) {
    for (const IID* iid : {&IID_IClassFactory, &IID_IUnknown}) {
        void* p = nullptr;
        ASSERT_EQ(DllGetClassObject(CLSID_MediaInspector, *iid, &p), S_OK);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<IUnknown*>(p)->Release(), 0U);
    }
}

TEST_F(ClassFactoryTest, GetClassObjectRefusals) {
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DllGetClassObject(kOtherClass, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DllGetClassObject(CLSID_MediaInspector, IID_IMediaInspector, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // The interface is checked before the class.
    EXPECT_EQ(DllGetClassObject(kOtherClass, IID_IMediaInspector, &p), E_NOINTERFACE);
    EXPECT_EQ(DllGetClassObject(CLSID_MediaInspector, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ClassFactoryTest, FactoryQueryInterface) {
    IClassFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    void* p = nullptr;
    ASSERT_EQ(factory->QueryInterface(IID_IUnknown, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(factory));
    EXPECT_EQ(factory->Release(), 1U);
    EXPECT_EQ(factory->QueryInterface(IID_IMediaInspector, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(factory->Release(), 0U);
}

TEST_F(ClassFactoryTest, CreateInstanceWithoutOuter) {
    IClassFactory* factory = getFactory();
    IMediaInspector* inspector = nullptr;
    ASSERT_EQ(
        factory->CreateInstance(nullptr, IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
        S_OK);
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(liveObjectCount(), liveBaseline_ + 1);
    int32_t type = -1;
    PathString path;
    ASSERT_TRUE(narrowToPath("/nonexistent/file.mpg", path));
    EXPECT_EQ(inspector->Open(path.c_str(), &type), S_OK);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(inspector->Release(), 0U);
    EXPECT_EQ(liveObjectCount(), liveBaseline_);
    factory->Release();
}

TEST_F(ClassFactoryTest, CreateInstanceForAnUnknownInterfaceDestroysTheObject) {
    IClassFactory* factory = getFactory();
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(liveObjectCount(), liveBaseline_);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMediaInspector, nullptr), E_POINTER);
    factory->Release();
}

class CountingOuter final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID /*riid*/, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
};

TEST_F(ClassFactoryTest, CreateInstanceWithOuter) {
    IClassFactory* factory = getFactory();
    CountingOuter outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(outer.refs, 1U);
    EXPECT_EQ(liveObjectCount(), liveBaseline_ + 1);

    IMediaProperties* properties = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IMediaProperties, reinterpret_cast<void**>(&properties)),
              S_OK);
    EXPECT_EQ(outer.refs, 2U);
    properties->Release();
    EXPECT_EQ(outer.refs, 1U);

    EXPECT_EQ(inner->Release(), 0U);
    EXPECT_EQ(liveObjectCount(), liveBaseline_);

    // An aggregate may only ask for the non-delegating IUnknown.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IMediaInspector, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(liveObjectCount(), liveBaseline_);
    factory->Release();
}

TEST_F(ClassFactoryTest, LockServerAndCanUnloadNow) {
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    IClassFactory* factory = getFactory();
    // A factory alone does not keep the server loaded.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    IUnknown* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    object->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ClassTableTest, HasTheMediaInspector) {
    ASSERT_EQ(classTable().size(), 1U);
    const ClassEntry* entry = findClassEntry(CLSID_MediaInspector);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(IsEqualGUID(*entry->classId, CLSID_MediaInspector));
    EXPECT_EQ(findClassEntry(kOtherClass), nullptr);
    EXPECT_EQ(findClassEntry(IID_IMediaInspector), nullptr);
}

}  // namespace
}  // namespace mediainspect
