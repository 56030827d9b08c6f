// Creation by element: which class each element id and kind give, and how new objects are
// prepared for import.

#include <gtest/gtest.h>

#include <memory>

#include "tests/reposit/xml/create_kinds.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlkinds.h"

namespace {

struct CreateCase {
    int elementId;
    int kind;
    const char* className;  // null: nothing is created
};

class CreateObjectTest : public ::testing::Test {
  protected:
    TRefRepository m_repository;
    TImportContext m_context{
        QvUString(u"SOURCE"), 95, nullptr, nullptr, &m_repository, nullptr, nullptr, nullptr, 0};

    std::unique_ptr<TRepositObject> create(int elementId, int kind) {
        return std::unique_ptr<TRepositObject>(m_context.createObject(elementId, kind));
    }
};

TEST_F(CreateObjectTest, ElementAndKindChooseTheClass) {
    const CreateCase cases[] = {
        {18, 0, "TSourceFieldAttr"},
        {18, 1, "TTargetFieldAttr"},
        {18, 2, nullptr},
        {18, -1, nullptr},
        {123, 0, "TSrcXMLInfo"},
        {123, 1, "TTargXMLInfo"},
        {123, -1, "TRepXMLInfo"},
        {123, 7, "TRepXMLInfo"},
        {109, 68, "TSessionInstance"},
        {109, 18, "TSessionInstance"},
        {1, -1, "TRepObjectAttr"},
        {101, -1, "TRepObjectAttr"},
        {133, -1, "TRepMultivaluedAttr"},
        {39, -1, "TLoaderMapping"},
        {41, -1, "TLoaderMapping"},
        {95, -1, "TRepSource"},
        {97, -1, "TSourceField"},
        {102, -1, "TRepTarget"},
        {118, -1, "TWorkflow"},
        {43, -1, "TRepMMDMetaExt"},
        {138, -1, "TRepMMDMetaExt"},
        {127, -1, "TRepSessionExtension"},
        {90, -1, "TRepSessionExtension"},
        // the document frame, unknown names and elements read inside their parent
        {57, -1, nullptr} /* REPOSITORY */,
        {24, -1, nullptr} /* FOLDER */,
        {165, -1, nullptr},
        {-1, -1, nullptr},
        {100000, 0, nullptr},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "element " << c.elementId << " kind " << c.kind);
        std::unique_ptr<TRepositObject> object = create(c.elementId, c.kind);
        if (c.className == nullptr) {
            EXPECT_EQ(object, nullptr);
        } else {
            ASSERT_NE(object, nullptr);
            EXPECT_STREQ(object->GetRuntimeClass()->getClassName(), c.className);
        }
    }
}

// Every element of the creation table with the class id it creates, written out from the
// element list on its own (kind-driven elements are checked above).
TEST_F(CreateObjectTest, EveryElementGivesItsClassOnceRegistered) {
    const struct {
        int elementId;
        unsigned short classId;
    } rows[] = {
        {1, 135},   {4, 610},   {5, 526},    {6, 551},    {7, 528},    {9, 549},    {12, 103},   {19, 429},
        {23, 511},  {29, 108},  {30, 611},   {31, 227},   {32, 228},   {35, 508},   {39, 280},   {40, 284},
        {41, 280},  {43, 417},  {46, 507},   {66, 299},   {67, 294},   {68, 293},   {69, 289},   {70, 291},
        {71, 296},  {72, 297},  {73, 281},   {74, 300},   {75, 288},   {76, 287},   {77, 295},   {78, 290},
        {79, 298},  {82, 548},  {83, 305},   {84, 308},   {85, 307},   {86, 306},   {87, 309},   {88, 504},
        {89, 552},  {90, 506},  {91, 505},   {92, 430},   {94, 137},   {95, 102},   {97, 101},   {101, 135},
        {102, 114}, {104, 113}, {105, 110},  {106, 111},  {112, 548},  {114, 221},  {115, 427},  {116, 428},
        {118, 502}, {119, 502}, {120, 514},  {122, 513},  {125, 2102}, {126, 2107}, {127, 506},  {128, 542},
        {129, 544}, {130, 543}, {131, 567},  {132, 557},  {133, 546},  {134, 544},  {135, 2108}, {136, 545},
        {137, 419}, {138, 417}, {139, 2104}, {140, 2106}, {141, 2105}, {142, 2103}, {143, 2110}, {144, 564},
        {145, 563}, {146, 564}, {147, 542},
    };
    RefAssertScope asserts;  // kinds registered here without their preparation report it
    int created = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.elementId);
        const TRuntimeClass* rtClass = QvRuntimeClassManager::getRuntimeClass(row.classId);
        std::unique_ptr<TRepositObject> object = create(row.elementId, -1);
        if (rtClass == nullptr) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetRuntimeClass()->getClassId(), row.classId);
        ++created;
    }
    EXPECT_GE(created, 10);  // the stand-in kinds of this program, so the loop checks something
}

TEST_F(CreateObjectTest, FrameElementsAreNamedAsInTheVocabulary) {
    // The ids used above for the frame must be the frame's.
    TImportContext repository(QvUString(u"REPOSITORY"), 0, nullptr, nullptr, &m_repository, nullptr, nullptr,
                              nullptr, 0);
    TImportContext folder(QvUString(u"FOLDER"), 0, nullptr, nullptr, &m_repository, nullptr, nullptr, nullptr,
                          0);
    EXPECT_EQ(repository.getElementId(), 57);
    EXPECT_EQ(folder.getElementId(), 24);
}

TEST_F(CreateObjectTest, ErrorDisplayIsSwitchedOffOnlyWhereTheElementAsksForIt) {
    const struct {
        int elementId;
        int expected;
    } cases[] = {{43, 0}, {138, 1}, {90, 0}, {127, 1}, {95, 0}, {102, 0}, {109, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elementId);
        std::unique_ptr<TRepositObject> object = create(c.elementId, 68);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(static_cast<xt::TKind*>(object.get())->m_errorDisplay, c.expected);
    }
}

TEST_F(CreateObjectTest, OnlyMappletElementMakesAMapplet) {
    std::unique_ptr<TRepositObject> mapping = create(39, -1);
    std::unique_ptr<TRepositObject> mapplet = create(41, -1);
    ASSERT_NE(mapping, nullptr);
    ASSERT_NE(mapplet, nullptr);
    EXPECT_EQ(static_cast<xt::TKind*>(mapping.get())->m_mapplet, 0);
    EXPECT_EQ(static_cast<xt::TKind*>(mapplet.get())->m_mapplet, 1);
}

TEST_F(CreateObjectTest, UnregisteredClassGivesNullQuietly) {
    RefAssertScope asserts;
    EXPECT_EQ(create(82, -1), nullptr);   // SCHEDULER: its kind is not loaded
    EXPECT_EQ(create(126, -1), nullptr);  // DBTYPE
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(CreateObjectTest, KindWithoutClassIsReported) {
    RefAssertScope asserts;
    EXPECT_EQ(create(113, -1), nullptr);
    EXPECT_EQ(create(108, 0), nullptr);
    EXPECT_EQ(create(33, 500), nullptr);
    EXPECT_EQ(asserts.count(), 3u);
}

TEST_F(CreateObjectTest, WorkflowNeedsTheTargetCacheWhereWorkletDoesNot) {
    RefAssertScope asserts;
    std::unique_ptr<TRepositObject> worklet = create(118, -1);
    ASSERT_NE(worklet, nullptr);
    EXPECT_EQ(asserts.count(), 0u);
    // This context has no import folder cache, so the workflow cannot be given one.
    std::unique_ptr<TRepositObject> workflow = create(119, -1);
    ASSERT_NE(workflow, nullptr);
    EXPECT_GT(asserts.count(), 0u);
    EXPECT_EQ(static_cast<xt::TKind*>(workflow.get())->m_cache, nullptr);
}

TEST(DefaultClassFactoryTest, LeavesOutItsElementsAndPreparesOnlyMapplets) {
    TClassFactory* factory = TClassFactory::getDefaultFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory, TClassFactory::getDefaultFactory());
    std::unique_ptr<TRepositObject> metaExt(factory->createObject(43, -1));
    ASSERT_NE(metaExt, nullptr);
    EXPECT_EQ(static_cast<xt::TKind*>(metaExt.get())->m_errorDisplay, 1);
    std::unique_ptr<TRepositObject> mapplet(factory->createObject(41, -1));
    ASSERT_NE(mapplet, nullptr);
    EXPECT_EQ(static_cast<xt::TKind*>(mapplet.get())->m_mapplet, 1);
    {
        RefAssertScope asserts;
        std::unique_ptr<TRepositObject> workflow(factory->createObject(119, -1));
        EXPECT_NE(workflow, nullptr);
        EXPECT_EQ(asserts.count(), 0u);
    }
    for (int excluded : {19, 92, 115, 116, 131}) EXPECT_EQ(factory->createObject(excluded, -1), nullptr);
    std::unique_ptr<TRepositObject> attr(factory->createObject(1, -1));
    EXPECT_NE(attr, nullptr);
}

TEST(XmlKindOpsTest, EntryOfABaseServesDerivedClassesAndGoesAtUnload) {
    EXPECT_EQ(findXmlKindOps((&xt::TRepXMLInfo::classTRepXMLInfo)), nullptr);
    TXmlKindOps ops;
    ops.isMapplet = [](const TRepositObject*) { return 7; };
    {
        QvXmlKindOpsRegistration registration(QV_RUNTIME_CLASS(TRepositObject), ops);
        const TXmlKindOps* found = findXmlKindOps((&xt::TRepXMLInfo::classTRepXMLInfo));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->isMapplet(nullptr), 7);
        // A class's own entry comes before its base's.
        const TXmlKindOps* own = findXmlKindOps((&xt::TLoaderMapping::classTLoaderMapping));
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own->createMappletWidget, nullptr);
    }
    EXPECT_EQ(findXmlKindOps((&xt::TRepXMLInfo::classTRepXMLInfo)), nullptr);
}

}  // namespace
