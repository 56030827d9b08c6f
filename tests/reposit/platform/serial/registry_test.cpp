/*
 * Checks the runtime class registry from lookup to archive use. Records are found by id or name,
 * create objects, and answer kind and instance queries. Part classes share the id of their primary
 * class, so several tests pin down which record a shared id returns. Registrations made inside a
 * test last for the scope of their QvRunTimeRegistration object, and the nested blocks use this to
 * control the order in which records join and leave. The last test walks the whole registry and
 * sends default objects through a write and a read.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tests/host/refregistry.h"
#include "tests/reposit/platform/serial/serial_test_classes.h"

TEST(RuntimeClasses, LookUpByIdAndName) {
    EXPECT_EQ(QvRuntimeClassManager::isInValidState(), 1);
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(static_cast<unsigned short>(60012)),
              QV_RUNTIME_CLASS(TstTop));
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass("TstMid"), QV_RUNTIME_CLASS(TstMid));
    // The cast selects the id overload; a bare 0 would convert equally well to a null name pointer
    // and be ambiguous.
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(static_cast<unsigned short>(0)), nullptr);
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(static_cast<unsigned short>(65000)), nullptr);
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass("NoSuchClass"), nullptr);

    std::unique_ptr<TObject> obj(QV_RUNTIME_CLASS(TstTop)->CreateObject());
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetRuntimeClass(), QV_RUNTIME_CLASS(TstTop));
    EXPECT_EQ(TObject::classTObject.CreateObject(), nullptr);
}

TEST(RuntimeClasses, KindFollowsRegisteredBasesInstanceComparesNames) {
    TstTop top;
    // The walk climbs from TstTop through TstMid and TstBase to TObject, so ancestors match while
    // the unrelated TstLeaf does not.
    EXPECT_EQ(top.IsKindOf(QV_RUNTIME_CLASS(TstTop)), 1);
    EXPECT_EQ(top.IsKindOf(QV_RUNTIME_CLASS(TstBase)), 1);
    EXPECT_EQ(top.IsKindOf(&TObject::classTObject), 1);
    EXPECT_EQ(top.IsKindOf(QV_RUNTIME_CLASS(TstLeaf)), 0);
    EXPECT_EQ(top.IsKindOf(nullptr), 0);
    TstBase base;
    EXPECT_EQ(base.IsKindOf(QV_RUNTIME_CLASS(TstTop)), 0);
    EXPECT_EQ(top.IsInstanceOf(QV_RUNTIME_CLASS(TstTop)), 1);
    EXPECT_EQ(top.IsInstanceOf(QV_RUNTIME_CLASS(TstMid)), 0);

    // A record with the same name but a different address is the same class by name only.
    TRuntimeClass lookalike = {"TstTop", 1, nullptr, nullptr};
    // The lookalike carries id 1, not 60012, so neither the id nor the address can explain this
    // match.
    EXPECT_EQ(top.IsInstanceOf(&lookalike), 1);
    EXPECT_EQ(top.IsKindOf(&lookalike), 0);
}

TEST(RuntimeClasses, PartRecordTakesThePrimaryIdAndReadsAsThePrimary) {
    const TRuntimeClass* part = QV_RUNTIME_CLASS(TstReplyPart);
    EXPECT_EQ(part->m_wClassId, 60041);
    EXPECT_EQ(part->getBaseClass(), QV_RUNTIME_CLASS(TstReply));
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(static_cast<unsigned short>(60041)),
              QV_RUNTIME_CLASS(TstReply));
    std::unique_ptr<TObject> obj(part->CreateObject());
    ASSERT_NE(obj, nullptr);
    EXPECT_NE(dynamic_cast<TstReplyPart*>(obj.get()), nullptr);
    EXPECT_EQ(obj->IsKindOf(QV_RUNTIME_CLASS(TstReply)), 1);
    // Sharing id 60041 does not make the part an instance of its primary, because the two class
    // names differ.
    EXPECT_EQ(obj->IsInstanceOf(QV_RUNTIME_CLASS(TstReply)), 0);
}

// The primary answers for a shared id whichever order the files registered in, and the
// registry goes back to the other record when one leaves.
TEST(RuntimeClasses, SharedIdAnswersThePrimaryInAnyRegistrationOrder) {
    static TRuntimeClass primary = {"TstSharedPrimary", 60090, nullptr, nullptr};
    static TRuntimeClass secondary = {"TstSharedPart", 60090, nullptr, nullptr};
    static TRuntimeClass secondPrimary = {"TstSharedPrimary2", 60090, nullptr, nullptr};
    const unsigned short id = 60090;
    {
        QvRunTimeRegistration s(&secondary, true);  // the part's file ran first
        EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(id), &secondary);
        QvRunTimeRegistration p(&primary);
        QvRunTimeRegistration p2(&secondPrimary);
        EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(id), &primary);  // first primary wins
    }
    // All three registrations ended with the block, so the id must be free again for the next
    // order.
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(id), nullptr);
    {
        QvRunTimeRegistration p(&primary);
        {
            QvRunTimeRegistration s(&secondary, true);
            EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(id), &primary);
        }
        EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(id), &primary);
    }
    {
        // Here the primary leaves first, and the part still registered must take the id back.
        QvRunTimeRegistration s(&secondary, true);
        { QvRunTimeRegistration p(&primary); }
        EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(id), &secondary);
    }
    EXPECT_EQ(QvRuntimeClassManager::isInValidState(), 1);
}

// Every registered class that can be created round-trips a default object through the archive.
TEST(RuntimeClasses, EveryRegisteredClassRoundTripsADefaultObject) {
    int checked = 0;
    for (TRuntimeClass* rc : QvRuntimeClassManager::getRegisteredClasses()) {
        if (rc->m_wClassId == 0 || !rc->m_pfnCreateObject) continue;
        // For a part the lookup returns its primary, so the addresses differ. A part needs
        // postserialize to close its array and block, which a plain root write here would not
        // call.
        if (QvRuntimeClassManager::getRuntimeClass(rc->m_wClassId) != rc) continue;  // parts write open
        if (refIsNeverArchived(rc)) continue;
        SCOPED_TRACE(rc->m_lpszClassName);
        std::unique_ptr<TObject> obj(rc->CreateObject());
        ASSERT_NE(obj, nullptr);
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(64, 0));
        ASSERT_EQ(w->writeRootObject(obj.get()), 0);
        QvBufferArchive r(w->getBuffer(), w->getSize());
        std::unique_ptr<TObject> back(r.readRootObject());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetRuntimeClass(), rc);
        ++checked;
    }
    // Eight matches the number of non-part classes in serial_test_classes.cpp; the floor stops the
    // test from passing when the filters skip everything.
    EXPECT_GE(checked, 8);
}
