// The interface wrappers: made once on first request from the class registered under their id,
// unhooking themselves from what they wrap when they go, and never archived.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/object/tshrtcut.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/sdkrep.h"
#include "reposit/repository/sdkroot.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// A repository object that shows the wrapper it keeps.
class WrappedObject : public TRepShortCut {
  public:
    TObject* wrapper() const { return m_sdkObject; }
    void plant(TObject* wrapper) { m_sdkObject = wrapper; }
};

TEST(InterfaceWrappers, RepositoryMakesOneWrapperAndTheLibrarysOffersNoInterface) {
    TRefRepository rep;
    RefAssertScope asserts;
    EXPECT_EQ(rep.getIObject(), nullptr);
    TObject* wrapper = rep.getIObjectWrapper();
    auto* sdk = dynamic_cast<SDKRep*>(wrapper);
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(sdk->getRepository(), &rep);
    EXPECT_EQ(rep.getIObject(), nullptr);
    EXPECT_EQ(rep.getIObjectWrapper(), wrapper);
    // Each request asked the library's wrapper, which has no interface and says so.
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(InterfaceWrappers, ObjectKeepsItsWrapperAndAWrapperUnhooksItselfWhenDeleted) {
    WrappedObject object;
    RefAssertScope asserts;
    EXPECT_EQ(object.getIObject(), nullptr);
    auto* wrapper = dynamic_cast<SDKRoot*>(object.wrapper());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->getRepositObject(), &object);
    EXPECT_EQ(object.getIObject(), nullptr);
    EXPECT_EQ(object.wrapper(), wrapper);
    asserts.clear();

    delete wrapper;
    EXPECT_EQ(object.wrapper(), nullptr);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(InterfaceWrappers, WrapperOfAnotherObjectIsReportedAndStillUnhooked) {
    RefAssertScope asserts;
    auto owner = std::make_unique<WrappedObject>();
    auto* wrapper = new SDKRoot;
    wrapper->setRepositObject(owner.get());
    owner->plant(wrapper);
    {
        WrappedObject stranger;
        stranger.plant(wrapper);
        // stranger's destructor finds a wrapper that is not its own, reports it and deletes it;
        // the wrapper unhooks the object it wraps.
    }
    EXPECT_GE(asserts.count(), 1u);
    EXPECT_EQ(owner->wrapper(), nullptr);
}

// A module's wrappers: each hands out a handle on what it wraps as the interface.
class ModuleRoot : public SDKRoot {
  public:
    IObject* getIObject() override { return reinterpret_cast<IObject*>(getRepositObject()); }
};
class ModuleRep : public SDKRep {
  public:
    IRepository* getIObject() override { return reinterpret_cast<IRepository*>(getRepository()); }
};
TObject* createModuleRoot() {
    return new ModuleRoot;
}
TObject* createModuleRep() {
    return new ModuleRep;
}
TRuntimeClass* sdkRootClass() {
    return QV_RUNTIME_CLASS(SDKRoot);
}
TRuntimeClass* sdkRepClass() {
    return QV_RUNTIME_CLASS(SDKRep);
}

// The library registers its wrappers at load, before any module can: a module's classes under the
// same ids must still be the ones created.
TEST(InterfaceWrappers, ModuleRegisteredUnderTheWrapperIdsSuppliesTheInterface) {
    TRuntimeClass rootRecord{"ModuleRoot", CLASSID_SDKRoot, &createModuleRoot, &sdkRootClass};
    TRuntimeClass repRecord{"ModuleRep", CLASSID_SDKRep, &createModuleRep, &sdkRepClass};
    QvRunTimeRegistration rootModule(&rootRecord), repModule(&repRecord);
    TRefRepository rep;
    WrappedObject object;
    RefAssertScope asserts;
    EXPECT_EQ(rep.getIObject(), reinterpret_cast<IRepository*>(&rep));
    EXPECT_NE(dynamic_cast<ModuleRep*>(rep.getIObjectWrapper()), nullptr);
    EXPECT_EQ(object.getIObject(), reinterpret_cast<IObject*>(&object));
    EXPECT_NE(dynamic_cast<ModuleRoot*>(object.wrapper()), nullptr);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(InterfaceWrappers, WrappersAreNeverArchived) {
    RefAssertScope asserts;
    SDKRep rep;
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(64, 0));
    rep.serialize(*w);
    EXPECT_EQ(w->getSize(), 0u);
    EXPECT_GE(asserts.count(), 1u);
    rep.setRepository(nullptr);
}

}  // namespace
