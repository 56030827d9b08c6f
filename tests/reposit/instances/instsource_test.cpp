// Source instances: the kind of database of the source, the attribute readers and validation with
// the plug-in hook.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/twinst.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/wattr.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Both ids are registered in SetUp with the same usage and differ only in the groups flag: 1 for
// this one, 0 for kFlatPlugin. That difference alone separates their isSDK answers.
constexpr uint32_t kGroupedPlugin = 200001;
constexpr uint32_t kFlatPlugin = 200002;

// The twenty-eight source attributes, values empty.
TRepObjectAttr* sourceAttributes() {
    // The list is chained through a tail pointer, so ids run upwards from 1 and the head is what
    // setAttributeTree receives. An empty definition table would give a null head.
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (uint32_t id = 1; id <= TSourceDefines::size(); ++id) {
        auto* a = new TRepObjectAttr;
        a->setObjectType(1);
        a->setAttrId(id);
        a->setAttrName(QvUString(TSourceDefines::getName(id)));
        if (last == nullptr)
            first = a;
        else
            last->setNext(a);
        last = a;
    }
    return first;
}

// A source whose own attribute validation is scripted.
class ScriptedSource : public TRepSource {
  public:
    // Ignores the attributes and output arguments. It records that the call arrived and under
    // which name, then returns the scripted result, so a test can tell an answer of the instance
    // from one of the definition.
    int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUString& name, int,
                     const QvUChar*) override {
        ++calls;
        lastName = name;
        return result;
    }
    int calls = 0;
    int result = 1;
    QvUString lastName;
};

class SourceInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The host keeps a plain pointer to the registry, which is a member of this fixture;
        // TearDown takes it out again before the members are destroyed.
        host.setDbTypeRegistry(&registry);
        RWTPtrOrderedVector<TRepDBType> types;
        for (auto [id, hasGroups] : {std::pair{kGroupedPlugin, 1u}, std::pair{kFlatPlugin, 0u}}) {
            auto* type = new TRepDBType(id);
            type->setUsage(3);
            type->setHasFlags(hasGroups);
            types.append(type);
        }
        registry.appendMMDDBTypes(types);
        dbd = std::make_unique<TRepDBD>();
        dbd->changeReposit(&host);
        // Tests start from type 1, which is none of the four kinds tested in DatabaseTypeKinds. A
        // test that needs a particular kind sets the type itself.
        dbd->setDbType(1, 0);
        source = new ScriptedSource;
        source->changeReposit(&host);
        source->setName(u"SRC");
        source->m_objectId = 5;
        source->setAttributeTree(sourceAttributes());
        dbd->setSource(source);
        instance.changeReposit(&host);
        instance.setInstanceName(u"SQ_IN");
        instance.setWidget(source);
        // Called once the widget and its attribute list are in place. setAttr depends on it,
        // because it looks the attributes up through the instance and not through the source.
        instance.setAttributes();
    }
    void TearDown() override { host.setDbTypeRegistry(nullptr); }
    // The result of find is used unchecked, so the id must be one that sourceAttributes created,
    // from 1 to TSourceDefines::size().
    void setAttr(uint32_t id, const QvUString& value) { instance.getAttributes()->find(id)->setValue(value); }

    NRTS registry;
    TRefRepository host;
    // Declared before the instance and so destroyed after it: the widget that the instance points
    // to belongs to this definition and must outlive it.
    std::unique_ptr<TRepDBD> dbd;
    ScriptedSource* source = nullptr;  // the database definition's
    TSourceInstance instance;
};

TEST_F(SourceInstanceTest, DatabaseTypeKinds) {
    struct Case {
        uint32_t type;
        int vsam, xml, mq, sdk;
    } cases[] = {
        {0, 1, 0, 0, 0},
        {12, 0, 1, 0, 0},
        {13, 0, 0, 1, 0},
        {1, 0, 0, 0, 0},
        {kGroupedPlugin, 0, 0, 0, 1},  // a plug-in type is SDK only with groups
        {kFlatPlugin, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Only the definition changes between cases while the instance stays as it is, so the kind
        // has to be read from the definition at each call and cannot be remembered.
        dbd->setDbType(c.type, 0);
        EXPECT_EQ(instance.isVSAM(), c.vsam);
        EXPECT_EQ(instance.isXML(), c.xml);
        EXPECT_EQ(instance.isMQ(), c.mq);
        EXPECT_EQ(instance.isSDK(), c.sdk);
        RWTValOrderedVector<uint32_t> types;
        // The stale 99 shows that getAllDbTypes replaces what the list holds: one entry is
        // expected afterwards, not two.
        types.append(99);
        instance.getAllDbTypes(types);
        ASSERT_EQ(types.entries(), 1u);
        EXPECT_EQ(types[0], c.type);
    }
}

TEST_F(SourceInstanceTest, ASourceWithoutItsDatabaseDefinitionIsNoKindAndIsReported) {
    TRepSource loose;
    TSourceInstance bare;
    bare.setWidget(&loose);
    RefAssertScope asserts;
    EXPECT_EQ(bare.isVSAM(), 0);  // type 0 would otherwise read as VSAM
    EXPECT_EQ(bare.isSDK(), 0);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST_F(SourceInstanceTest, AttributeReaders) {
    setAttr(1, u"1");
    setAttr(24, u"1");
    setAttr(28, u"OWNER");
    // Separators are stored as codes. For the thousands separator 0 gives an empty text and 1 a
    // comma; for the decimal separator 2 gives a point.
    setAttr(26, u"0");
    setAttr(27, u"2");
    EXPECT_EQ(instance.getSelectOption(0), 1);
    EXPECT_EQ(instance.getShiftSensitiveData(0), 1);
    EXPECT_EQ(instance.getOwnerName(0), QvUString(u"OWNER"));
    EXPECT_EQ(instance.getThousandsSeparator(0), QvUString());  // "None"
    EXPECT_EQ(instance.getDecimalSeparator(0), QvUString(u"."));
    setAttr(26, u"1");
    EXPECT_EQ(instance.getThousandsSeparator(0), QvUString(u","));
}

TEST_F(SourceInstanceTest, DateTimeReadersTakeTheDisplayFormatApart) {
    EXPECT_EQ(instance.isDateTimeFormatDefined(0), 0);
    setAttr(25, u"A 100 MM/DD/YYYY");
    EXPECT_EQ(instance.isDateTimeFormatDefined(0), 1);
    EXPECT_EQ(instance.getDateTimeDisplayFormat(0), QvUString(u"A 100 MM/DD/YYYY"));
    // The starting values differ from the expected ones, so a reader that returned 0 without
    // writing its result would fail the checks below.
    int adjustable = -1;
    unsigned width = 0, pad = 0;
    QvUString format;
    EXPECT_EQ(instance.getDateTimeAdjustableWidth(adjustable, 0), 0);
    EXPECT_EQ(instance.getDateTimeFieldWidth(width, 0), 0);
    EXPECT_EQ(instance.getDateTimePadBytes(pad, 0), 0);
    EXPECT_EQ(instance.getDateTimeFormat(format, 0), 0);
    // The text splits at its blanks: A gives adjustable 1, then come the width 100 and the format.
    // The ten characters of MM/DD/YYYY leave 100 - 10 = 90 pad bytes.
    EXPECT_EQ(adjustable, 1);
    EXPECT_EQ(width, 100u);
    EXPECT_EQ(pad, 90u);
    EXPECT_EQ(format, QvUString(u"MM/DD/YYYY"));
    // The first word must be known even to a reader that wants only the width: with X in place of
    // A the call returns -1, although 100 is still there.
    setAttr(25, u"X 100 MM/DD/YYYY");
    EXPECT_EQ(instance.getDateTimeFieldWidth(width, 0), -1);
}

TEST_F(SourceInstanceTest, ValidationIsTheDefinitionsUnderTheInstanceName) {
    source->result = 0;
    // The name passed in is dropped and the instance's own name reaches the definition, whose
    // result 0 comes back unchanged.
    EXPECT_EQ(instance.validateAtts(nullptr, nullptr, nullptr, u"ignored", 0, nullptr), 0);
    EXPECT_EQ(source->calls, 1);
    EXPECT_EQ(source->lastName, QvUString(u"SQ_IN"));
}

#ifdef TEST_PLUGIN_DIR
TEST_F(SourceInstanceTest, APluginSourceAsksItsPluginOnlyWithALog) {
    host.setPluginDirectory(QvUString(TEST_PLUGIN_DIR));
    // This library's version is too new: the call refuses with its reason.
    host.addPluginLibrary(kGroupedPlugin, 2, TRepLibrary::LIB_VALIDATION, u"libvalplugin_newmajor.so");
    host.addPluginLibrary(kFlatPlugin, 2, TRepLibrary::LIB_VALIDATION, u"libvalplugin_good.so");
    dbd->setDbType(kGroupedPlugin, 0);
    RefAssertScope asserts;  // the SDK interface object is not built yet
    // With no log the plug-in is passed over and the definition answers with its scripted 1, which
    // raises calls to 1.
    EXPECT_EQ(instance.validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(source->calls, 1);
    zostrstream log;
    // With a log the plug-in step runs first and refuses. The definition is not reached, so calls
    // stays at 1, and the reason is written to the log.
    EXPECT_EQ(instance.validateAtts(nullptr, &log, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(source->calls, 1);
    EXPECT_FALSE(log.str().isEmpty());
    // A plug-in that accepts hands over to the definition.
    dbd->setDbType(kFlatPlugin, 0);
    EXPECT_EQ(instance.validateAtts(nullptr, &log, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(source->calls, 2);
}
#endif

}  // namespace
