// Creation by class ID on systems without a system class registry.
#include "platform/com_activation.h"

#include <gtest/gtest.h>

#include "mediainspect/index_store.h"
#include "mediainspect/media_inspector.h"

namespace mediainspect {
namespace {

TEST(ComActivationTest, NoClassCanBeCreatedByIdWithoutASystemRegistry) {
    constexpr auto kClassNotRegistered = static_cast<HRESULT>(0x80040154U);
    for (const CLSID& classId : {CLSID_MediaIndexStore, CLSID_MediaInspector}) {
        int marker = 0;
        void* out = &marker;
        EXPECT_EQ(createInstance(classId, IID_IUnknown, &out), kClassNotRegistered);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(createInstance(CLSID_MediaIndexStore, IID_IMediaIndexStore, nullptr), E_POINTER);
}

}  // namespace
}  // namespace mediainspect
