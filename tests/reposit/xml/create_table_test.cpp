// Creation by element: which class each element id and kind give, and how new objects are
// prepared for import.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/import/impfoldcache.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tmetaext.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlkinds.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/xml/create_kinds.h"

namespace {

// The table's error-display switch, read through a member pointer named by a derived class.
int tableErrorDisplay(const TRepTable* table) {
    // Probe is never instantiated. Naming the member through a derived class satisfies protected
    // access, and the resulting pointer still applies to any TRepTable, so the table passed in
    // need not be a Probe.
    struct Probe : TRepTable {
        static int TRepTable::*member() { return &Probe::m_displayErrors; }
    };
    return table->*Probe::member();
}

// Extension values and tables are the library's own classes; the other kinds are this
// program's stand-ins.
int errorDisplayOf(TRepositObject* object) {
    // The library classes are tried one after another, because each has its own switch and no
    // common base is used to read it. The object must not be null: every cast would fail and the
    // last line would read through a null pointer.
    if (auto* widget = dynamic_cast<::TRepWidget*>(object)) return widget->isErrorDisplayEnabled();
    if (auto* table = dynamic_cast<TRepTable*>(object)) return tableErrorDisplay(table);
    if (auto* value = dynamic_cast<::TRepMMDMetaExt*>(object)) return value->isErrorDisplayEnabled();
    if (auto* extension = dynamic_cast<::TRepSessionExtension*>(object)) return extension->isErrorDisplayEnabled();
    if (auto* instance = dynamic_cast<::TWidgetInstance*>(object)) return instance->isErrorDisplayEnabled();
    if (auto* variable = dynamic_cast<::TMapVariable*>(object)) return variable->isErrorDisplayEnabled();
    if (auto* task = dynamic_cast<::TRepTask*>(object)) return task->isErrorDisplayEnabled();
    if (auto* instance = dynamic_cast<::TSessionInstance*>(object)) return instance->isErrorDisplayEnabled();
    if (auto* scheduler = dynamic_cast<::TRepScheduler*>(object)) return scheduler->isErrorDisplayEnabled();
    if (auto* config = dynamic_cast<::TSessionConfig*>(object)) return config->isErrorDisplayEnabled();
    return static_cast<xt::TKind*>(object)->m_errorDisplay;
}

// One expectation for createObject: the two arguments and the runtime class name of the result.
struct CreateCase {
    int elementId;
    int kind;
    const char* className;  // null: nothing is created
};

class CreateObjectTest : public ::testing::Test {
  protected:
    // The repository is declared before the context because the context is given its address.
    // Members are built in this order and destroyed in reverse, so the repository outlives the
    // context.
    TRefRepository m_repository;
    // The seventh argument is the import folder cache. It is null here, which is why elements that
    // need the target's cache cannot be created through this fixture.
    TImportContext m_context{
        QvUString(u"SOURCE"), 95, nullptr, nullptr, &m_repository, nullptr, nullptr, nullptr, 0};

    // The caller owns what createObject returns, so the raw pointer is wrapped at once; a null
    // result stays an empty pointer.
    std::unique_ptr<TRepositObject> create(int elementId, int kind) {
        return std::unique_ptr<TRepositObject>(m_context.createObject(elementId, kind));
    }
};

// Covers both ways a kind can be used. Element 18 knows only kinds 0 and 1 and gives null for 2 or
// -1, while element 123 falls back to TRepXMLInfo for kinds other than 0 and 1, such as -1 and 7.
// The ids -1 and 100000 check that values outside the vocabulary give null.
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
            if (auto* mapping = dynamic_cast<::TLoaderMapping*>(object.get()))
                delete mapping->getMappletWidget();  // it would hold the mapping
        }
    }
}

// ---- every row of the creation table, with a stand-in class under every class id ----

// What creation does to the new object besides creating it.
enum : unsigned {
    // The values are separate bits and are tested with a mask, so a row can ask for several steps
    // at once.
    kPlain = 0,
    kErrorDisplayOff = 0x1,
    kCacheManager = 0x2,
    kMappletMade = 0x4,
};

struct TableRow {
    int elementId;
    int kind;
    unsigned short classId;  // 0: found by name through the object-type registry
    const char* className;
    unsigned prep;
};

// The creation table as the element list gives it; kind-driven elements with a kind whose class
// is named by the object-type registry.
const TableRow kRows[] = {
    {1, -1, 135, "TRepObjectAttr", kPlain},
    {4, -1, 610, "TDescriptionValuePair", kPlain},
    {5, -1, 526, "TSessionConfig", kErrorDisplayOff},
    {6, -1, 551, "TConfigInstance", kPlain},
    {7, -1, 528, "TRepCnxRef", kPlain},
    {9, -1, 549, "TRepSchedulerLogic", kPlain},
    {12, -1, 103, "TRepDBD", kPlain},
    {18, 0, 100, "TSourceFieldAttr", kPlain},
    {18, 1, 112, "TTargetFieldAttr", kPlain},
    {19, -1, 429, "TWidgetFieldDep", kPlain},
    {23, -1, 511, "TSessFileRef", kPlain},
    {29, -1, 108, "TTableGroup", kPlain},
    {30, -1, 611, "THashKey", kPlain},
    {31, -1, 227, "TRepInitProp", kPlain},
    {32, -1, 228, "TRepInitProps", kPlain},
    {33, 5, 234, "TExpressionInstance", kErrorDisplayOff},
    {33, 68, 547, "TSessionInstance", kErrorDisplayOff},
    {35, -1, 508, "TPartitionKeyRange", kPlain},
    {39, -1, 280, "TLoaderMapping", kPlain},
    {40, -1, 284, "TMapVariable", kErrorDisplayOff},
    {41, -1, 280, "TLoaderMapping", kMappletMade},
    {43, -1, 417, "TRepMMDMetaExt", kErrorDisplayOff},
    {46, -1, 507, "TWidgetPartition", kPlain},
    {66, -1, 299, "TRepSAPCodeBlock", kPlain},
    {67, -1, 294, "TRepSAPFuncInstanceParam", kPlain},
    {68, -1, 293, "TRepSAPFuncInstanceParamFld", kPlain},
    {69, -1, 289, "TRepSAPFuncParam", kPlain},
    {70, -1, 291, "TRepSAPFunction", kPlain},
    {71, -1, 296, "TRepSAPFunctionInstance", kPlain},
    {72, -1, 297, "TRepSAPOutputPort", kPlain},
    {73, -1, 281, "TERPProgramInfo", kPlain},
    {74, -1, 300, "TRepSAPProgramFlowObject", kPlain},
    {75, -1, 288, "TRepSAPStructure", kPlain},
    {76, -1, 287, "TRepSAPStructureField", kPlain},
    {77, -1, 295, "TRepSAPTableInstanceParam", kPlain},
    {78, -1, 290, "TRepSAPTableParam", kPlain},
    {79, -1, 298, "TRepSAPVariable", kPlain},
    {82, -1, 548, "TRepScheduler", kErrorDisplayOff},
    {83, -1, 305, "TRepSEBLJoin", kPlain},
    {84, -1, 308, "TRepSEBLLink", kPlain},
    {85, -1, 307, "TRepSEBLMVLink", kPlain},
    {86, -1, 306, "TRepSEBLMVLinkRel", kPlain},
    {87, -1, 309, "TRepSEBLInfo", kPlain},
    {88, -1, 504, "TSessionTask", kCacheManager},
    {89, -1, 552, "TComponentTaskInstance", kPlain},
    {90, -1, 506, "TRepSessionExtension", kErrorDisplayOff},
    {91, -1, 505, "TSessWidgetInstance", kPlain},
    {92, -1, 430, "TSessWidgetGroup", kPlain},
    {94, -1, 137, "TRepShortCut", kPlain},
    {95, -1, 102, "TRepSource", kErrorDisplayOff},
    {97, -1, 101, "TSourceField", kPlain},
    {101, -1, 135, "TRepObjectAttr", kPlain},
    {102, -1, 114, "TRepTarget", kErrorDisplayOff},
    {104, -1, 113, "TTargetField", kPlain},
    {105, -1, 110, "TTargetIndex", kPlain},
    {106, -1, 111, "TTargetIndexFld", kPlain},
    {108, 58, 532, "TCommandTask", kErrorDisplayOff},
    {109, 68, 547, "TSessionInstance", kErrorDisplayOff},
    {109, 18, 547, "TSessionInstance", kErrorDisplayOff},
    {112, -1, 548, "TRepScheduler", kErrorDisplayOff},
    {113, 5, 204, "TExpressionWidget", kErrorDisplayOff},
    {114, -1, 221, "TWidgetField", kPlain},
    {115, -1, 427, "TWidgetFieldAttrDef", kPlain},
    {116, -1, 428, "TWidgetFieldAttr", kPlain},
    {118, -1, 502, "TWorkflow", kPlain},
    {119, -1, 502, "TWorkflow", kCacheManager},
    {120, -1, 514, "TWorkflowEvent", kPlain},
    {122, -1, 513, "TWorkflowVariable", kPlain},
    {123, 0, 104, "TSrcXMLInfo", kPlain},
    {123, 1, 115, "TTargXMLInfo", kPlain},
    {123, -1, 109, "TRepXMLInfo", kPlain},
    {125, -1, 2102, "TRepPlugin", kPlain},
    {126, -1, 2107, "TRepDBType", kPlain},
    {127, -1, 506, "TRepSessionExtension", kPlain},
    {128, -1, 542, "TRepLibrary", kPlain},
    {129, -1, 544, "TRepDbtyp2Extension", kPlain},
    {130, -1, 543, "TRepCnxType", kPlain},
    {131, -1, 567, "TRepTmpl2Extension", kPlain},
    {132, -1, 557, "TWidgtExtnAttr", kPlain},
    {133, -1, 546, "TRepMultivaluedAttr", kPlain},
    {134, -1, 544, "TRepDbtyp2Extension", kPlain},
    {135, -1, 2108, "TRepPluginCnx2Extn", kPlain},
    {136, -1, 545, "TRepCnxSubtype", kPlain},
    {137, -1, 419, "TRepMMDMxtnDomain", kPlain},
    {138, -1, 417, "TRepMMDMetaExt", kPlain},
    {139, -1, 2104, "TRepDataType", kPlain},
    {140, -1, 2106, "TRepDBSubType", kPlain},
    {141, -1, 2105, "TRepKeyType", kPlain},
    {142, -1, 2103, "TRepFldAttr", kPlain},
    {143, -1, 2110, "TRepDbtyp2WidgetAttr", kPlain},
    {144, -1, 564, "TRepConection2ExtnAttr", kPlain},
    {145, -1, 563, "TRepExtension2CnxAttr", kPlain},
    {146, -1, 564, "TRepConection2ExtnAttr", kPlain},
    {147, -1, 542, "TRepLibrary", kPlain},
};

// A stand-in kind whose runtime record is filled in by the test: one instantiation per class.
TRuntimeClass* probeBase() {
    // Names TRepositObject as the base of every probe record. TKind lies between them in C++ but
    // has no runtime class of its own, so the runtime chain leaves it out.
    return QV_RUNTIME_CLASS(TRepositObject);
}

// The index has no use except to make each instantiation a distinct class with its own static
// record. Objects report that record as their runtime class, so whatever name and id the test
// writes into it become the identity of the objects made from it.
template <size_t I>
class Probe : public xt::TKind {
  public:
    static TRuntimeClass s_class;
    static TObject* create() { return new Probe; }
    TRuntimeClass* GetRuntimeClass() const override { return &s_class; }
};
// The class name and id start as null and 0 and are filled in by ProbeClasses before the record is
// registered. The record is static, so it outlasts any one ProbeClasses and is filled in again by
// the next.
template <size_t I>
TRuntimeClass Probe<I>::s_class = {nullptr, 0, &Probe<I>::create, &probeBase};

// Expands to the addresses of s_class for Probe<0>, Probe<1> and so on, in index order. The number
// of instantiations is therefore fixed at compile time by the sequence passed in.
template <size_t... I>
std::vector<TRuntimeClass*> probeRecords(std::index_sequence<I...>) {
    return {&Probe<I>::s_class...};
}

// Registers a stand-in, with every preparation step recorded, under each class the rows name that
// the program does not register; gone with the scope.
class ProbeClasses {
  public:
    ProbeClasses() {
        // 96 is the upper limit on classes that can be stood in for in one scope. If the rows come
        // to name more unregistered classes than that, the check in the loop fails and this number
        // has to grow.
        std::vector<TRuntimeClass*> records = probeRecords(std::make_index_sequence<96>());
        TXmlKindOps ops;
        // All probes share these recorders, which write to the fields of TKind that the tests read
        // back. They are attached only to Probe records, so the unchecked casts hold.
        ops.enableErrorDisplay = [](TRepositObject* o, int enable) {
            static_cast<xt::TKind*>(o)->m_errorDisplay = enable;
        };
        ops.setCacheManager = [](TRepositObject* o, TCacheManager* c) {
            static_cast<xt::TKind*>(o)->m_cache = c;
        };
        ops.createMappletWidget = [](TRepositObject* o) { static_cast<xt::TKind*>(o)->m_mapplet = 1; };
        size_t next = 0;
        for (const TableRow& row : kRows) {
            // Skips classes the program already has, and also repeats within the table. Elements
            // 128 and 147 both name TRepLibrary, so once the class is known at row 128, row 147
            // takes no second record.
            if (QvRuntimeClassManager::getRuntimeClass(row.className) != nullptr) continue;
            if (row.classId != 0 && QvRuntimeClassManager::getRuntimeClass(row.classId) != nullptr) continue;
            if (next == records.size()) {
                // A constructor cannot use the fatal ASSERT macros of GoogleTest, so the failure
                // is recorded and the constructor returns by hand. What was registered up to here
                // is still removed with the scope.
                ADD_FAILURE() << "more classes than stand-ins";
                return;
            }
            TRuntimeClass* record = records[next++];
            // Name and id are written before the registration is made, so the registry receives a
            // complete record.
            record->m_lpszClassName = row.className;
            record->m_wClassId = row.classId;
            m_registrations.push_back(std::make_unique<QvRunTimeRegistration>(record));
            m_ops.push_back(std::make_unique<QvXmlKindOpsRegistration>(record, ops));
        }
    }

  private:
    // Ops go before the classes they name.
    std::vector<std::unique_ptr<QvRunTimeRegistration>> m_registrations;
    // Members are destroyed in reverse order of declaration, so this vector has to stay below
    // m_registrations for the operations to be removed first.
    std::vector<std::unique_ptr<QvXmlKindOpsRegistration>> m_ops;
};

TEST_F(CreateObjectTest, EveryRowCreatesItsClassAndPreparesIt) {
    ProbeClasses probes;
    for (const TableRow& row : kRows) {
        SCOPED_TRACE(testing::Message() << "element " << row.elementId << " kind " << row.kind);
        // A new scope for each row, so the count covers this one creation and a report is traced
        // to its element.
        RefAssertScope asserts;
        std::unique_ptr<TRepositObject> object = create(row.elementId, row.kind);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        // This context has no import pass behind it: what needs the target folder's cache is not made.
        if ((row.prep & kCacheManager) != 0) {
            // Applies to elements 88 and 119. The loop goes on to the next row here because the
            // checks below need an object.
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->GetRuntimeClass()->getClassName(), row.className);
        EXPECT_EQ(object->GetRuntimeClass()->getClassId(), row.classId);
        auto* kind = dynamic_cast<xt::TKind*>(object.get());
        // These classes keep the error display in their own members, so it is read through
        // errorDisplayOf. A library class that creation switches off but that is absent from this
        // list would end at the check for kPlain below and fail there.
        if (dynamic_cast<::TRepMMDMetaExt*>(object.get()) != nullptr ||
            dynamic_cast<::TRepSessionExtension*>(object.get()) != nullptr ||
            dynamic_cast<::TWidgetInstance*>(object.get()) != nullptr ||
            dynamic_cast<::TMapVariable*>(object.get()) != nullptr ||
            dynamic_cast<::TRepTask*>(object.get()) != nullptr ||
            dynamic_cast<::TRepScheduler*>(object.get()) != nullptr ||
            dynamic_cast<::TSessionConfig*>(object.get()) != nullptr ||
            dynamic_cast<::TSessionInstance*>(object.get()) != nullptr ||
            dynamic_cast<TRepTable*>(object.get()) != nullptr) {
            // Untouched by creation, the display stays as the class starts it.
            std::unique_ptr<TObject> fresh(object->GetRuntimeClass()->CreateObject());
            // The fresh object comes straight from the runtime class, without any element, so it
            // shows the starting value. For element 138 the created object must match it, while
            // for 43, which has the same class, the value must be 0.
            const int initial = errorDisplayOf(static_cast<TRepositObject*>(fresh.get()));
            EXPECT_EQ(errorDisplayOf(object.get()), (row.prep & kErrorDisplayOff) ? 0 : initial);
            continue;
        }
        if (auto* mapping = dynamic_cast<::TLoaderMapping*>(object.get())) {
            EXPECT_EQ(mapping->isMapplet(), (row.prep & kMappletMade) ? 1 : 0);
            delete mapping->getMappletWidget();  // it would hold the mapping
            continue;
        }
        if (kind == nullptr) {
            // Such an object has no fields in which a preparation step could be seen, so a row
            // that asks for one must not pass unnoticed.
            EXPECT_EQ(row.prep, kPlain) << "a library class must need no preparation";
            continue;
        }
        // TKind starts with the display at 1, so 0 shows that the operation was called with 0, and
        // 1 that it was left alone.
        EXPECT_EQ(kind->m_errorDisplay, (row.prep & kErrorDisplayOff) ? 0 : 1);
        EXPECT_EQ(kind->m_mapplet, (row.prep & kMappletMade) ? 1 : 0);
        EXPECT_EQ(kind->m_cache, nullptr);
    }
}

// The default factory: the same classes, five elements left out, and no preparation but the
// mapplet's.
TEST(DefaultClassFactoryTest, EveryRowOutsideItsExclusionsGivesTheClassUnprepared) {
    ProbeClasses probes;
    TClassFactory* factory = TClassFactory::getDefaultFactory();
    for (const TableRow& row : kRows) {
        SCOPED_TRACE(testing::Message() << "element " << row.elementId << " kind " << row.kind);
        RefAssertScope asserts;
        std::unique_ptr<TRepositObject> object(factory->createObject(row.elementId, row.kind));
        // The context does create these five elements, as the test above shows; only the factory
        // refuses them.
        const bool excluded = row.elementId == 19 || row.elementId == 92 || row.elementId == 115 ||
                              row.elementId == 116 || row.elementId == 131;
        if (excluded) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        // Unlike the context, the factory must also make elements 88 and 119, since it attaches no
        // cache manager and so needs no cache.
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->GetRuntimeClass()->getClassName(), row.className);
        EXPECT_EQ(asserts.count(), 0u);
        if (auto* mapping = dynamic_cast<::TLoaderMapping*>(object.get())) {
            EXPECT_EQ(mapping->isMapplet(), (row.prep & kMappletMade) ? 1 : 0);
            delete mapping->getMappletWidget();  // it would hold the mapping
        }
        if (auto* kind = dynamic_cast<xt::TKind*>(object.get())) {
            // The expected value is 1 even for rows marked kErrorDisplayOff, because the factory
            // leaves out that step.
            EXPECT_EQ(kind->m_errorDisplay, 1);
            EXPECT_EQ(kind->m_mapplet, (row.prep & kMappletMade) ? 1 : 0);
        }
    }
}

TEST_F(CreateObjectTest, FrameElementsAreNamedAsInTheVocabulary) {
    // The ids used above for the frame must be the frame's.
    TImportContext repository(QvUString(u"REPOSITORY"), 0, nullptr, nullptr, &m_repository, nullptr, nullptr,
                              nullptr, 0);
    TImportContext folder(QvUString(u"FOLDER"), 0, nullptr, nullptr, &m_repository, nullptr, nullptr, nullptr,
                          0);
    // The two contexts differ only in the name they are given, so the different ids must come from
    // looking up that name.
    EXPECT_EQ(repository.getElementId(), 57);
    EXPECT_EQ(folder.getElementId(), 24);
}

TEST_F(CreateObjectTest, ErrorDisplayIsSwitchedOffOnlyWhereTheElementAsksForIt) {
    const struct {
        int elementId;
        // Elements 43 and 138 share a class, as do 90 and 127, yet the expected values differ. The
        // switch therefore depends on the element and not on the class.
        int expected;
    } cases[] = {{43, 0}, {138, 1}, {90, 0}, {127, 1}, {95, 0}, {102, 0}, {109, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elementId);
        // Kind 68 is there for element 109, which needs a kind to find its class. The other
        // elements listed are created whatever the kind is.
        std::unique_ptr<TRepositObject> object = create(c.elementId, 68);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(errorDisplayOf(object.get()), c.expected);
    }
}

// Both elements give TLoaderMapping, so only the element id can account for the difference in
// isMapplet.
TEST_F(CreateObjectTest, OnlyMappletElementMakesAMapplet) {
    std::unique_ptr<TRepositObject> mapping = create(39, -1);
    std::unique_ptr<TRepositObject> mapplet = create(41, -1);
    ASSERT_NE(mapping, nullptr);
    ASSERT_NE(mapplet, nullptr);
    EXPECT_EQ(static_cast<::TLoaderMapping*>(mapping.get())->isMapplet(), 0);
    EXPECT_EQ(static_cast<::TLoaderMapping*>(mapplet.get())->isMapplet(), 1);
    delete static_cast<::TLoaderMapping*>(mapplet.get())->getMappletWidget();  // it would hold the mapping
}

TEST_F(CreateObjectTest, UnregisteredClassGivesNullQuietly) {
    // An element whose class is missing from the registry, as in a library built without it: the
    // configuration's class is taken out for the length of the test, then put back.
    const TableRow* row = nullptr;
    // Taking the row from the table keeps the element, kind and class id in step with it; at
    // present they are 5, -1 and 526.
    for (const TableRow& r : kRows)
        if (std::string(r.className) == "TSessionConfig") row = &r;
    ASSERT_NE(row, nullptr);
    TRuntimeClass* rtClass = QvRuntimeClassManager::getRuntimeClass(row->classId);
    ASSERT_NE(rtClass, nullptr);
    QvRuntimeClassManager::unregisterClass(rtClass);
    // The results are stored here and checked only after the class is registered again. A fatal
    // assertion in between would leave the function early and keep the class missing for the tests
    // that follow.
    std::unique_ptr<TRepositObject> made;
    size_t reported = 0;
    {
        RefAssertScope asserts;
        made = create(row->elementId, row->kind);
        reported = asserts.count();
    }
    QvRuntimeClassManager::registerClass(rtClass);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(reported, 0u);
    // Shows that registering the class again is enough for the element to work, so the null above
    // came from the missing class alone.
    EXPECT_NE(create(row->elementId, row->kind), nullptr);
}

// The kind comes from the document: one that names no class gives null for the caller to refuse,
// with no misuse report.
TEST_F(CreateObjectTest, KindWithoutClassGivesNullQuietly) {
    RefAssertScope asserts;
    // All three elements do give an object with a suitable kind: 113 with 5, 108 with 58 and 33
    // with 5 or 68. The null results therefore come from the kind and not from the element.
    EXPECT_EQ(create(113, -1), nullptr);
    EXPECT_EQ(create(108, 0), nullptr);
    EXPECT_EQ(create(33, 500), nullptr);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// Elements 118 and 119 both give TWorkflow, but only 119 must be given a cache manager. The test
// creates 119 first without an import folder cache and then with one.
TEST_F(CreateObjectTest, WorkflowNeedsTheTargetCacheWhereWorkletDoesNot) {
    RefAssertScope asserts;
    std::unique_ptr<TRepositObject> worklet = create(118, -1);
    ASSERT_NE(worklet, nullptr);
    EXPECT_EQ(asserts.count(), 0u);
    // This context has no import folder cache, so the workflow cannot be given one: it is not
    // made, and the caller reports the element.
    EXPECT_EQ(create(119, -1), nullptr);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    // The target is declared first because the folder cache points to it and the finished workflow
    // keeps its address. Reverse destruction then removes the workflow, the context and the folder
    // cache before the target.
    TImportFolderCache target(&m_repository, nullptr);
    TImportFolderCache folder(&m_repository, &target);
    TImportContext context(QvUString(u"WORKFLOW"), 119, nullptr, nullptr, &m_repository, nullptr, &folder,
                           nullptr, 0);
    std::unique_ptr<TRepositObject> workflow(context.createObject(119, -1));
    auto* made = dynamic_cast<::TWorkflow*>(workflow.get());
    ASSERT_NE(made, nullptr);
    // The workflow must get the target behind the folder cache, not the folder cache that was
    // handed to the context.
    EXPECT_EQ(made->getCacheManager(), &target);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST(DefaultClassFactoryTest, LeavesOutItsElementsAndPreparesOnlyMapplets) {
    TClassFactory* factory = TClassFactory::getDefaultFactory();
    ASSERT_NE(factory, nullptr);
    // Repeated calls give the same factory, which is why the tests hold a plain pointer and never
    // delete it.
    EXPECT_EQ(factory, TClassFactory::getDefaultFactory());
    std::unique_ptr<TRepositObject> metaExt(factory->createObject(43, -1));
    ASSERT_NE(metaExt, nullptr);
    // Through the import context the same element ends with 0; here the class's starting value
    // remains.
    EXPECT_EQ(errorDisplayOf(metaExt.get()), 1);
    std::unique_ptr<TRepositObject> mapplet(factory->createObject(41, -1));
    ASSERT_NE(mapplet, nullptr);
    auto* mappletMapping = dynamic_cast<::TLoaderMapping*>(mapplet.get());
    ASSERT_NE(mappletMapping, nullptr);
    EXPECT_EQ(mappletMapping->isMapplet(), 1);
    delete mappletMapping->getMappletWidget();  // it would hold the mapping
    {
        RefAssertScope asserts;
        std::unique_ptr<TRepositObject> workflow(factory->createObject(119, -1));
        // No cache is supplied, and none is needed: the factory returns the workflow without a
        // cache manager, where the context would return null.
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
    // 7 is a marker that the other isMapplet operations here, which report 0 or 1, would not
    // return, so it identifies this entry.
    ops.isMapplet = [](const TRepositObject*) { return 7; };
    {
        QvXmlKindOpsRegistration registration(QV_RUNTIME_CLASS(TRepositObject), ops);
        const TXmlKindOps* found = findXmlKindOps((&xt::TRepXMLInfo::classTRepXMLInfo));
        ASSERT_NE(found, nullptr);
        // The lambda ignores its argument, so null can be passed.
        EXPECT_EQ(found->isMapplet(nullptr), 7);
        // A class's own entry comes before its base's.
        const TXmlKindOps* own = findXmlKindOps((&xt::TLoaderMapping::classTLoaderMapping));
        ASSERT_NE(own, nullptr);
        // The entry registered on the base does not set createMappletWidget, so finding it set
        // proves that the mapping's own entry was returned.
        EXPECT_NE(own->createMappletWidget, nullptr);
    }
    // Leaving the block destroyed the registration, and the lookup is back to null as at the
    // start. A pointer from findXmlKindOps must therefore not be kept beyond the registration
    // behind it.
    EXPECT_EQ(findXmlKindOps((&xt::TRepXMLInfo::classTRepXMLInfo)), nullptr);
}

}  // namespace
