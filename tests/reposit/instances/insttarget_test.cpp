// Target instances: the default update statement and the check of an override, validation with
// its plug-in hook, partitioning answers, root elements of XML targets and the attribute readers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/twinst.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/qvquote.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/wattr.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/source_target/xml_table_fixture.h"

namespace {

// The sixteen target attributes, values empty.
TRepObjectAttr* targetAttributes() {
    // Ids run from 1 in list order, with the head returned for setAttributeTree; setAttr later
    // finds the copies on the instance by these ids.
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (uint32_t id = 1; id <= TTargetDefines::size(); ++id) {
        auto* a = new TRepObjectAttr;
        a->setObjectType(2);
        a->setAttrId(id);
        a->setAttrName(QvUString(TTargetDefines::getName(id)));
        if (last == nullptr)
            first = a;
        else
            last->setNext(a);
        last = a;
    }
    return first;
}

// A target whose own validation is scripted, so that the instance's part shows alone.
class ScriptedTarget : public TRepTarget {
  public:
    // The two validation paths have separate counters and results, so a test can show that one was
    // taken and the other was not. Only this one records the name, which has to be the instance's.
    int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUString& name, int,
                     const QvUChar*) override {
        ++attsCalls;
        lastName = name;
        return attsResult;
    }
    int validateObj(TRepObjectAttr*, zostream*, QvUString*, const QvUString&, int) override {
        ++objCalls;
        return objResult;
    }
    int attsCalls = 0, objCalls = 0;
    int attsResult = 1, objResult = 1;
    QvUString lastName;
};

// A session extension whose partitioning answer is set by the test.
class ScriptedExtension : public TRepSessionExtension {
  public:
    // Stands in for the answer derived from the extension's flags, so that canPartitionUpstream
    // can be tested on how it finds and passes on the answer.
    int isPartitionable() const override { return answer; }
    int answer = 0;
};

// Has to agree in three places: the instance itself, the receiving end of each dependency made by
// link, and the session widget instances built by the partitioning tests.
constexpr uint32_t kInstanceId = 2;
constexpr uint32_t kPluginType = 200001;

// Each test gets a relational target definition without columns and an instance bound to it. Tests
// add columns and links, set attributes by id, or change the definition's type and table kind
// directly; the instance is then asked again without being rebuilt.
class TargetInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The catalogue is shared by the whole process, so TearDown empties it again. These short
        // texts show just the message number and its argument, which lets the tests compare
        // complete messages exactly.
        qvSetMsgCatalogue({{12597, u"[12597 %s]"},
                           {12604, u"[12604 %s]"},
                           {12713, u"[12713 %s]"},
                           {12714, u"[12714]"},
                           {12720, u"[12720 %s]"},
                           {12721, u"[12721]"}});
        host.setDbTypeRegistry(&registry);
        definition.changeReposit(&host);
        definition.setName(u"T");
        definition.m_objectId = 5;
        definition.m_dbType = 1;
        definition.m_tableKind = 0;
        definition.setAttributeTree(targetAttributes());
        instance.changeReposit(&host);
        instance.setInstanceName(u"TGT");
        instance.setInstanceId(kInstanceId);
        // The instance is given the address of a fixture member. The definition is declared before
        // the instance, so it is destroyed after it and the pointer stays good throughout.
        instance.setWidget(&definition);
        instance.setAttributes();
    }
    void TearDown() override {
        host.setDbTypeRegistry(nullptr);
        qvSetMsgCatalogue({});
    }

    // A column of the target; key columns carry the primary-key bit.
    TTargetField* column(const QvUString& name, uint32_t id, bool key = false) {
        // Columns keep the order in which they are appended, and the generated statement follows
        // it. The returned pointer is meant for link; a column that is never linked exists but
        // receives no data.
        auto* f = new TTargetField;
        f->m_name = name;
        f->m_fieldId = id;
        if (key) f->setPrimaryKey(1);
        definition.appendField(f);
        return f;
    }
    // A link from another instance into the column.
    void link(const TTargetField* f) {
        // The sending side is made up: field 900 plus the column id of instance 9, so column 7 is
        // fed by field 907. The receiving side must carry this instance's id and the real column
        // id.
        instance.addDependency(
            new TWidgetDependency(9, 900 + f->m_fieldId, kInstanceId, f->m_fieldId, &instance));
    }
    // find must succeed, so the id has to lie between 1 and TTargetDefines::size(). SetUp has
    // already called setAttributes, without which the instance would have no list to search.
    void setAttr(uint32_t id, const QvUString& value) { instance.getAttributes()->find(id)->setValue(value); }
    // Bit 0x1 of the info flags is what makes the plug-in type relational. The test must still set
    // definition.m_dbType to kPluginType, because registering a type does not select it.
    void registerPluginType(bool relational) {
        auto* type = new TRepDBType(kPluginType);
        type->setUsage(3);
        type->setInfoFlags(relational ? 0x1 : 0);
        RWTPtrOrderedVector<TRepDBType> types;
        types.append(type);
        registry.appendMMDDBTypes(types);
    }

    NRTS registry;
    TRefRepository host;
    ScriptedTarget definition;
    TTargetInstance instance;
};

// ---- the default update statement ----

TEST_F(TargetInstanceTest, UpdateStatementSetsLinkedColumnsAndKeysTheWhereClause) {
    const TTargetField* a = column(u"A", 1);
    const TTargetField* k = column(u"K", 2, true);
    const TTargetField* b = column(u"B", 3);
    column(u"C", 4);  // not linked: left out
    for (const TTargetField* f : {a, k, b}) link(f);
    // Attribute 3 is the table prefix. It is joined to the table name with a point, giving S.T,
    // and an empty value leaves out the point as well.
    setAttr(3, u"S");
    // With 1 as first argument the values are named port references, with 0 plain question marks.
    // The key K goes only to the WHERE clause, because other linked columns are there to fill the
    // SET list.
    EXPECT_EQ(instance.GetDefaultUpdateSql(1, QV_QUOTE_WHEN_NEEDED),
              QvUString(u"UPDATE S.T SET A = :TU.A, B = :TU.B WHERE K = :TU.K"));
    EXPECT_EQ(instance.GetDefaultUpdateSql(0, QV_QUOTE_WHEN_NEEDED),
              QvUString(u"UPDATE S.T SET A = ?, B = ? WHERE K = ?"));
    EXPECT_EQ(instance.GetDefaultUpdateSql(0, QV_QUOTE_ALWAYS),
              QvUString(u"UPDATE \"S\".\"T\" SET \"A\" = ?, \"B\" = ? WHERE \"K\" = ?"));
}

// Covers the two ends of the rule that keys stay out of the SET list: with no links both parts are
// empty, and with keys alone the keys have to fill the SET list too.
TEST_F(TargetInstanceTest, UpdateStatementWithoutLinksOrWithKeysOnly) {
    const TTargetField* k1 = column(u"K1", 1, true);
    const TTargetField* k2 = column(u"K2", 2, true);
    column(u"A", 3);
    // Nothing linked and no prefix: the SET list is empty and there is no WHERE clause.
    EXPECT_EQ(instance.GetDefaultUpdateSql(1, QV_QUOTE_WHEN_NEEDED), QvUString(u"UPDATE T SET "));
    // Only keys linked: they are both the SET list and the WHERE clause.
    link(k1);
    link(k2);
    EXPECT_EQ(instance.GetDefaultUpdateSql(1, QV_QUOTE_WHEN_NEEDED),
              QvUString(u"UPDATE T SET K1 = :TU.K1, K2 = :TU.K2 WHERE K1 = :TU.K1 AND K2 = :TU.K2"));
}

TEST_F(TargetInstanceTest, UpdateStatementNamesCannotChangeTheStatement) {
    // The whole text is one table name and must stay one quoted identifier, even when quotes are
    // used only where needed. A quote inside a name is doubled, so a"b becomes "a""b", also in the
    // port reference.
    definition.setName(u"T; DROP TABLE X");
    const TTargetField* spaced = column(u"my col", 1);
    const TTargetField* quoted = column(u"a\"b", 2);
    link(spaced);
    link(quoted);
    setAttr(3, u"s x");
    EXPECT_EQ(instance.GetDefaultUpdateSql(1, QV_QUOTE_WHEN_NEEDED),
              QvUString(u"UPDATE \"s x\".\"T; DROP TABLE X\" SET \"my col\" = :TU.\"my col\", "
                        u"\"a\"\"b\" = :TU.\"a\"\"b\""));
}

// ---- the override check ----

TEST_F(TargetInstanceTest, OverrideWithLinkedPortsIsValidIgnoringCaseAndCollectsIds) {
    link(column(u"A", 7));
    link(column(u"K", 8, true));
    setAttr(2, u"update t set A = :tu.A where K = :TU.K");
    // Keyword, table and port prefix are each written in another case than the names they must
    // match. The error text starts as "kept" to show that checking a real override clears it.
    QvUString error(u"kept"), warning;
    int count = -1;
    int* ids = nullptr;
    EXPECT_EQ(instance.validateUpdateOverride(nullptr, nullptr, &error, &warning, &count, &ids), 1);
    EXPECT_EQ(error, QvUString());
    EXPECT_EQ(warning, QvUString());
    // The ids are the field ids of the referenced ports in the order of the text, here 7 then 8.
    // The array is allocated by the call and the caller must release it with delete[].
    ASSERT_EQ(count, 2);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], 8);
    delete[] ids;
}

TEST_F(TargetInstanceTest, OverridePortErrors) {
    link(column(u"A", 1));
    column(u"C", 2);  // exists, not linked
    // Message 12604 is for a port that does not exist, an empty name included, and 12597 for a
    // column that exists but has no link. The scan goes on after an error, so the third case still
    // collects id 1 for A.
    struct Case {
        const char16_t* text;
        const char16_t* message;
        std::vector<int> ids;
    } cases[] = {
        {u"UPDATE T SET A = :TU.", u"[12604 ]", {}},
        {u"UPDATE T SET A = :TU.Z", u"[12604 Z]", {}},
        {u"UPDATE T SET C = :TU.C, A = :TU.A", u"[12597 C]", {1}},
        // Quoted literals are split like any text: the word is still a port reference.
        {u"UPDATE T SET A = 'x :TU.Q y'", u"[12604 Q]", {}},
    };
    for (const Case& c : cases) {
        // The trace shows the length of the text, which is enough to tell the cases apart without
        // converting UTF-16 for the output.
        SCOPED_TRACE(std::u16string(c.text).size());
        setAttr(2, c.text);
        QvUString error;
        int count = -1;
        int* ids = nullptr;
        EXPECT_EQ(instance.validateUpdateOverride(nullptr, nullptr, &error, nullptr, &count, &ids), 0);
        EXPECT_EQ(error, QvUString(c.message));
        // Needs count to be set even when no port was accepted: the -1 must have become 0, so that
        // the range is empty.
        EXPECT_EQ(std::vector<int>(ids, ids + count), c.ids);
        delete[] ids;
    }
}

TEST_F(TargetInstanceTest, MissingKeywordOrTableGoesToWarningOrMessageAndKeepsTheResult) {
    link(column(u"A", 1));
    // The text has neither the UPDATE keyword nor the table T. Both are findings and not errors,
    // so the result stays 1, and with a warning text supplied the error text stays empty.
    setAttr(2, u"MERGE X SET A = :TU.A");
    QvUString error, warning;
    EXPECT_EQ(instance.validateUpdateOverride(nullptr, nullptr, &error, &warning, nullptr, nullptr), 1);
    EXPECT_EQ(warning, QvUString(u"[12714][12713 T]"));
    EXPECT_EQ(error, QvUString());

    zostrstream log;
    error = u"kept";
    // Without a warning text the same two findings use other message numbers and go to the error
    // text and the log alike. The old "kept" is replaced, not added to.
    EXPECT_EQ(instance.validateUpdateOverride(nullptr, &log, &error, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(error, QvUString(u"[12721][12720 T]"));
    EXPECT_EQ(log.str(), error);

    // Port errors come first, the findings after them.
    setAttr(2, u"X T SET A = :TU.B");
    EXPECT_EQ(instance.validateUpdateOverride(nullptr, nullptr, &error, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(error, QvUString(u"[12604 B][12721]"));
}

TEST_F(TargetInstanceTest, OverrideNamesTheShortcutsTableAndQuotedWordsMatch) {
    link(column(u"A", 1));
    auto* shortcut = new TRepShortCut;
    shortcut->m_name = u"REAL_T";
    // The shortcut's name, not the definition's T, is now the table to look for. Words are
    // compared without their quotes and regardless of case, so "real_t" matches REAL_T.
    definition.setShortcutObject(shortcut);
    QvUString warning;
    setAttr(2, u"\"update\" \"real_t\" set A = :TU.A");
    EXPECT_EQ(instance.validateUpdateOverride(nullptr, nullptr, nullptr, &warning, nullptr, nullptr), 1);
    EXPECT_EQ(warning, QvUString());
    // The definition's own name is not the table the shortcut stands for; the finding names it.
    setAttr(2, u"update T set A = :TU.A");
    EXPECT_EQ(instance.validateUpdateOverride(nullptr, nullptr, nullptr, &warning, nullptr, nullptr), 1);
    EXPECT_EQ(warning, QvUString(u"[12713 T]"));
}

TEST_F(TargetInstanceTest, EmptyOverrideWritesNothing) {
    // The starting values are the expected values: an empty override returns 1 before anything is
    // cleared, so the error text, count and ids are left exactly as the caller had them.
    QvUString error(u"kept");
    zostrstream log;
    int count = -1;
    int* ids = nullptr;
    EXPECT_EQ(instance.validateUpdateOverride(nullptr, &log, &error, nullptr, &count, &ids), 1);
    EXPECT_EQ(error, QvUString(u"kept"));
    EXPECT_TRUE(log.str().isEmpty());
    EXPECT_EQ(count, -1);
    EXPECT_EQ(ids, nullptr);
}

TEST_F(TargetInstanceTest, WithAnErrorTextTheScanStopsAtTheEleventhError) {
    // Thirteen columns exist and none is linked, so each reference gives one 12597 report. Field
    // ids start at 1, hence i + 1: C0 has id 1 and C12 has id 13.
    QvUString text(u"UPDATE T SET ");
    for (int i = 0; i < 13; ++i) {
        const QvUString name = QvUString::format(u"C%d", i);
        column(name, static_cast<uint32_t>(i + 1));
        text += QvUString::format(u"%s = :TU.%s, ", name.c_str(), name.c_str());
    }
    setAttr(2, text);
    // Counts reports by the opening of their message. The search resumes one character after each
    // hit, so no report is counted twice.
    auto reports = [](const QvUString& s) {
        size_t n = 0;
        for (size_t at = s.str().find(u"[12597"); at != std::u16string::npos;
             at = s.str().find(u"[12597", at + 1))
            ++n;
        return n;
    };
    QvUString error;
    EXPECT_EQ(instance.validateUpdateOverride(nullptr, nullptr, &error, nullptr, nullptr, nullptr), 0);
    // Eleven of the thirteen references are reported, so the last two, C11 and C12, are never
    // reached.
    EXPECT_EQ(reports(error), 11u);
    // Without an error text every reference is reported.
    zostrstream log;
    EXPECT_EQ(instance.validateUpdateOverride(nullptr, &log, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(reports(log.str()), 13u);
}

// ---- validation ----

TEST_F(TargetInstanceTest, ValidateAttsGoesThroughTheDefinitionThenTheOverride) {
    // The override names a port that does not exist, so the 0 below comes from the override check;
    // the scripted definition itself answers 1 and is called first.
    link(column(u"A", 1));
    setAttr(2, u"UPDATE T SET A = :TU.NOPE");
    QvUString error;
    EXPECT_EQ(instance.validateAtts(nullptr, nullptr, &error, nullptr, 0, nullptr), 0);
    EXPECT_EQ(definition.attsCalls, 1);
    EXPECT_EQ(definition.lastName, QvUString(u"TGT"));
    EXPECT_EQ(error, QvUString(u"[12604 NOPE]"));
    // A definition that refuses decides alone.
    definition.attsResult = 0;
    error = u"kept";
    EXPECT_EQ(instance.validateAtts(nullptr, nullptr, &error, nullptr, 0, nullptr), 0);
    EXPECT_EQ(error, QvUString(u"kept"));
    setAttr(2, u"UPDATE T SET A = :TU.A");
    definition.attsResult = 1;
    EXPECT_EQ(instance.validateAtts(nullptr, nullptr, &error, nullptr, 0, nullptr), 1);
}

TEST_F(TargetInstanceTest, AnXMLTargetsRootElementIsShownEnabledAndUsed) {
    TRepObjectAttr* rootElement = instance.getAttributes()->find(13);
    // Reads the marks afresh at each call, in the order disabled, hidden, used, read-only; the
    // vectors compared below follow that order.
    auto marks = [&] {
        return std::vector<int>{rootElement->getCheckState(TRepSourceTarget::kMarkDisabled),
                                rootElement->getCheckState(TRepSourceTarget::kMarkHidden),
                                rootElement->isUsed(),
                                rootElement->getCheckState(TRepSourceTarget::kMarkReadOnly)};
    };
    // The marks start as the opposite of what an XML target needs, so a change, or its absence,
    // can be seen after each validation.
    rootElement->setCheckState(TRepSourceTarget::kMarkDisabled, 1);
    rootElement->setCheckState(TRepSourceTarget::kMarkHidden, 1);
    rootElement->setUsed(0);
    const std::vector<int> before = marks();
    EXPECT_EQ(instance.validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(marks(), before);  // relational: untouched
    // Type 12 is XML. The definition is made to refuse first, which shows that the marks are
    // changed only after it has accepted.
    definition.m_dbType = 12;
    definition.attsResult = 0;
    EXPECT_EQ(instance.validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(marks(), before);  // refused by the definition: untouched
    definition.attsResult = 1;
    EXPECT_EQ(instance.validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
    // In the order of the lambda: no longer disabled, no longer hidden, used, and read-only.
    EXPECT_EQ(marks(), (std::vector<int>{0, 0, 1, 1}));
}

TEST_F(TargetInstanceTest, ValidateObjWithoutAPluginTypeIsTheDefinitions) {
    // A result other than 0 or 1 shows that the definition's answer is passed on as it is and not
    // reduced to yes or no.
    definition.objResult = 3;
    QvUString error(u"kept");
    EXPECT_EQ(instance.validateObj(nullptr, nullptr, &error, nullptr, 0), 3);
    EXPECT_EQ(definition.objCalls, 1);
    EXPECT_EQ(error, QvUString(u"kept"));
}

#ifdef TEST_PLUGIN_DIR
TEST_F(TargetInstanceTest, APluginTargetIsJudgedByItsPluginEvenWithoutALog) {
    host.setPluginDirectory(QvUString(TEST_PLUGIN_DIR));
    host.addPluginLibrary(kPluginType, 2, TRepLibrary::LIB_VALIDATION, u"libvalplugin_good.so");
    definition.m_dbType = kPluginType;
    // The instance's SDK interface object is not built yet (reported on each call); the plug-in
    // refuses every target whatever it is handed, and its text comes back as it is.
    RefAssertScope asserts;
    QvUString error;
    // The 7 can only be the plug-in's, since the scripted definition would answer 1, and its call
    // counter stays at 0.
    EXPECT_EQ(instance.validateObj(nullptr, nullptr, &error, nullptr, 0), 7);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(definition.objCalls, 0);
    const QvUString refusal = error;
    zostrstream log;
    error = u"kept";
    // With a log the refusal goes there alone and the error text is left untouched; without one,
    // as above, the error text receives it.
    EXPECT_EQ(instance.validateObj(nullptr, &log, &error, nullptr, 0), 7);
    EXPECT_EQ(log.str(), refusal);
    EXPECT_EQ(error, QvUString(u"kept"));

    // Attribute validation asks the plug-in only when there is a log.
    EXPECT_EQ(instance.validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(definition.attsCalls, 1);
    zostrstream attsLog;
    // The log brings the plug-in in ahead of the definition: its refusal ends the validation, so
    // attsCalls stays at the 1 left by the call without a log.
    EXPECT_EQ(instance.validateAtts(nullptr, &attsLog, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(definition.attsCalls, 1);
    EXPECT_EQ(attsLog.str(), refusal);
}
#endif

// ---- partitioning ----

TEST_F(TargetInstanceTest, ValidPartitionTypes) {
    using Types = std::vector<std::pair<uint32_t, uint32_t>>;
    // Turns the offered list into pairs of type and default mark, so that one comparison checks
    // content, order and default together. The argument is handed on as the third one of
    // getValidPartitionTypes.
    auto offered = [&](int a) {
        RWTValOrderedVector<TPartitionType> list;
        instance.getValidPartitionTypes(&list, 0, a, 0, 0);
        Types out;
        for (const TPartitionType& t : list) out.emplace_back(t.m_type, t.m_bDefault);
        return out;
    };
    const Types base{{1, 1}, {3, 0}, {4, 0}, {5, 0}};
    EXPECT_EQ(offered(0), base);
    // Table kind 2 adds type 6, database partitioning, at the end of the list for a target of type
    // 1. Pass-through, type 1, remains the default.
    definition.m_tableKind = 2;
    Types withDatabase = base;
    withDatabase.emplace_back(6, 0);
    EXPECT_EQ(offered(0), withDatabase);
    // A nonzero third argument cuts the list down to pass-through, even though the table kind
    // would still allow database partitioning.
    EXPECT_EQ(offered(1), (Types{{1, 1}}));
    // A relational plug-in type keeps the base types but never database partitioning.
    registerPluginType(true);
    definition.m_dbType = kPluginType;
    EXPECT_EQ(offered(0), base);
    instance.getValidPartitionTypes(nullptr, 0, 0, 0, 0);  // no list: nothing to fill
}

TEST_F(TargetInstanceTest, ANonRelationalPluginTypeOffersPassThroughOnly) {
    registerPluginType(false);
    definition.m_dbType = kPluginType;
    // Set to the kind that adds database partitioning for type 1, to show that it adds nothing for
    // a plug-in type that is not relational.
    definition.m_tableKind = 2;
    RWTValOrderedVector<TPartitionType> list;
    instance.getValidPartitionTypes(&list, 0, 0, 0, 0);
    ASSERT_EQ(list.entries(), 1u);
    EXPECT_EQ(list[0], TPartitionType(1, 1));
    EXPECT_EQ(instance.isAutoRepartitionPoint(), 1);
    EXPECT_EQ(instance.forceRepartitionPoint(), 1);
}

TEST_F(TargetInstanceTest, UpstreamPartitioningFollowsTheWriterExtension) {
    TSessionTask task;
    auto* extension = new ScriptedExtension;
    // The extension is found by two numbers together: session instance id 31 and extension id 4.
    // The session object below must carry the same pair.
    extension->setSessWidgInstId(31);
    extension->setExtnId(4);
    task.addExtension(extension);
    TSessWidgetInstance session(kInstanceId, u"TGT", 2);
    session.setSessionTask(&task);
    session.setSessionInstanceId(31);
    instance.setSessionAttrObject(&session);

    // The session's extension id has not been set yet, so the scripted 0 is not consulted and the
    // answer is 1.
    EXPECT_EQ(instance.canPartitionUpstream(nullptr), 1);  // no extension named
    session.setExtensionId(4);
    EXPECT_EQ(instance.canPartitionUpstream(nullptr), 0);
    extension->answer = 1;
    EXPECT_EQ(instance.canPartitionUpstream(nullptr), 1);
    // The extension still answers 1 at this point, so the 0 comes from the XML type, which
    // overrides it.
    definition.m_dbType = 12;
    EXPECT_EQ(instance.canPartitionUpstream(nullptr), 0);  // XML: never
    // An instance outside any session is misused: reported once, answered as the base class does.
    instance.setSessionAttrObject(nullptr);
    definition.m_dbType = 1;
    RefAssertScope asserts;
    EXPECT_EQ(instance.canPartitionUpstream(nullptr), 1);
    EXPECT_EQ(asserts.count(), 1u);
}

// The writer extension's own answer is not built: the target fails rather than answer "cannot
// partition", which a caller would take for the extension's word.
TEST_F(TargetInstanceTest, TheWriterExtensionsPartitionFlagAnswers) {
    // Uses the real extension class: flag 0x08 makes it partitionable, while 0x04 alone does not.
    // Neither answer may raise an assertion.
    for (const auto& [flags, expected] : {std::pair<uint32_t, int>{0x08, 1}, std::pair<uint32_t, int>{0x04, 0}}) {
        SCOPED_TRACE(flags);
        TSessionTask task;
        auto* extension = new TRepSessionExtension;
        extension->setSessWidgInstId(31);
        extension->setExtnId(4);
        extension->setFlags(flags);
        task.addExtension(extension);
        TSessWidgetInstance session(kInstanceId, u"TGT", 2);
        session.setSessionTask(&task);
        session.setSessionInstanceId(31);
        session.setExtensionId(4);
        instance.setSessionAttrObject(&session);
        RefAssertScope asserts;
        EXPECT_EQ(instance.canPartitionUpstream(nullptr), expected);
        EXPECT_EQ(asserts.count(), 0u);
        // The session and its task end with this pass of the loop, so the instance has to let go
        // of them first.
        instance.setSessionAttrObject(nullptr);
    }
}

// ---- attributes, kind and copies ----

TEST_F(TargetInstanceTest, AttributeReaders) {
    setAttr(1, u"1");
    setAttr(6, u"pre");
    setAttr(7, u"post");
    setAttr(13, u"Orders");
    setAttr(16, u"2");
    EXPECT_EQ(instance.rejectTruncatedOverflowedData(0), 1);
    EXPECT_EQ(instance.getPreSQL(0), QvUString(u"pre"));
    EXPECT_EQ(instance.getPostSQL(0), QvUString(u"post"));
    EXPECT_EQ(instance.getXMLRootElementAttr(0), QvUString(u"Orders"));
    EXPECT_EQ(instance.getLoadScope(0), 2);
    EXPECT_EQ(instance.isDateTimeFormatDefined(0), 0);
    setAttr(8, u"A 19 MM/DD/YYYY HH24:MI:SS");
    EXPECT_EQ(instance.isDateTimeFormatDefined(0), 1);

    // Both separators use the same codes: 1 is a comma and 2 a point. Code 0 and unknown codes
    // such as 7 or 9 give an empty text.
    struct Case {
        const char16_t* thousands;
        const char16_t* decimal;
        const char16_t* thousandsText;
        const char16_t* decimalText;
    } cases[] = {
        {u"0", u"1", u"", u","},
        {u"1", u"2", u",", u"."},
        {u"2", u"0", u".", u""},  // 0 is no decimal separator
        {u"7", u"9", u"", u""},
    };
    for (const Case& c : cases) {
        setAttr(9, c.thousands);
        setAttr(10, c.decimal);
        EXPECT_EQ(instance.getThousandsSeparator(0), QvUString(c.thousandsText));
        EXPECT_EQ(instance.getDecimalSeparator(0), QvUString(c.decimalText));
    }
}

TEST_F(TargetInstanceTest, ABoundTargetReadsItsSessionsAttributes) {
    setAttr(3, u"OWN");
    TSessWidgetInstance session(kInstanceId, u"TGT", 2);
    // The session gets an attribute list of its own with a different prefix. While it is bound its
    // value wins over the instance's OWN, and once it is unbound OWN is read again, so nothing was
    // copied across.
    session.setAttributeRoot(targetAttributes());
    session.getAttributeRoot(0)->find(3)->setValue(u"SESSION");
    instance.setSessionAttrObject(&session);
    EXPECT_EQ(instance.getTablePrefix(0), QvUString(u"SESSION"));
    // The update statement reads the prefix the same way.
    EXPECT_EQ(instance.GetDefaultUpdateSql(1, QV_QUOTE_WHEN_NEEDED), QvUString(u"UPDATE SESSION.T SET "));
    instance.setSessionAttrObject(nullptr);
    EXPECT_EQ(instance.getTablePrefix(0), QvUString(u"OWN"));
}

TEST_F(TargetInstanceTest, DatabaseTypeTestsAndCopies) {
    struct Case {
        uint32_t type;
        int xml, bw, mq;
    } cases[] = {{12, 1, 0, 0}, {9, 0, 1, 0}, {13, 0, 0, 1}, {1, 0, 0, 0}};
    for (const Case& c : cases) {
        definition.m_dbType = c.type;
        EXPECT_EQ(instance.isXMLTarget(), c.xml);
        EXPECT_EQ(instance.isBWTarget(), c.bw);
        EXPECT_EQ(instance.isMQTarget(), c.mq);
        RWTValOrderedVector<uint32_t> types;
        // The leftover 99 must be gone after the call: the list is replaced by the definition's
        // single type.
        types.append(99);
        instance.getAllDbTypes(types);
        ASSERT_EQ(types.entries(), 1u);
        EXPECT_EQ(types[0], c.type);
    }
    instance.setTargetLoadOrder(3);
    TTargetInstance copy;
    // The copy was never given a widget or a name, so its load order and name can only have come
    // from bitwiseCopy.
    copy.bitwiseCopy(&instance);
    EXPECT_EQ(copy.getTargetLoadOrder(), 3u);
    EXPECT_EQ(copy.getInstanceName(), QvUString(u"TGT"));
    EXPECT_EQ(copy.getObjectTypeName(), QvUString(u"Target"));
    EXPECT_EQ(copy.getExtensionType(), 79u);
}

TEST_F(TargetInstanceTest, RootElementsOfARelationalTargetAreNone) {
    RWTValOrderedVector<TXMLNamespaceContentPair> roots;
    // The entry put in beforehand shows that the list is emptied even when the call fails with -1.
    roots.append(TXMLNamespaceContentPair{u"x", u"y"});
    EXPECT_EQ(instance.getAllXMLRootElements(roots), -1);
    EXPECT_TRUE(roots.isEmpty());
}

// ---- root elements of an XML target ----

// Two document roots in one namespace.
constexpr const char* kShopSchema =
    "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:shop\" "
    "xmlns=\"urn:shop\" elementFormDefault=\"qualified\">"
    "<xsd:element name=\"Orders\"><xsd:complexType><xsd:sequence>"
    "<xsd:element name=\"Order\" maxOccurs=\"unbounded\"><xsd:complexType><xsd:sequence>"
    "<xsd:element name=\"Id\" type=\"xsd:integer\"/>"
    "<xsd:element name=\"Line\" maxOccurs=\"unbounded\"><xsd:complexType><xsd:sequence>"
    "<xsd:element name=\"Qty\" type=\"xsd:integer\"/></xsd:sequence></xsd:complexType></xsd:element>"
    "</xsd:sequence></xsd:complexType></xsd:element>"
    "</xsd:sequence></xsd:complexType></xsd:element>"
    "<xsd:element name=\"Stock\"><xsd:complexType><xsd:sequence>"
    "<xsd:element name=\"Qty\" type=\"xsd:integer\"/></xsd:sequence></xsd:complexType></xsd:element>"
    "</xsd:schema>";

class XMLTargetRootsTest : public xmltabletest::XMLTableTest {};

TEST_F(XMLTargetRootsTest, EachRootOnceInGroupOrder) {
    // The last argument of each targetField call below is the position of its group in this list,
    // so 3 places LineQty in Line.
    auto target = newTarget({u"Order", u"Stock", u"Line", u"Unbound"});
    // The schema put in next has to be the only one the target reads, so whatever newTarget
    // supplied is removed first.
    target->getXMLInfo()->getMetaInfos()->clearAndDestroy();
    target->getXMLInfo()->addMetaInfo(record(TXMLMetaInfo::KIND_ADAPTER, qvM2U(kShopSchema)));
    targetField(*target, 10, u"Id", u"/Orders/Order/Id", 1);
    targetField(*target, 11, u"Qty", u"/Stock/Qty", 2);
    targetField(*target, 12, u"LineQty", u"/Orders/Order/Line/Qty", 3);
    targetField(*target, 13, u"Extra", u"$Extra", 4);  // no schema node: no root
    TTargetInstance instance;
    instance.changeReposit(&host);
    instance.setWidget(target.get());

    RWTValOrderedVector<TXMLNamespaceContentPair> roots;
    RefAssertScope asserts;
    EXPECT_EQ(instance.getAllXMLRootElements(roots), 0);
    // Order and Line both lie under Orders, which is therefore listed once, at the place of its
    // first group. Stock follows, and the fourth group adds nothing but the assertion counted
    // below.
    ASSERT_EQ(roots.entries(), 2u);
    EXPECT_EQ(roots[0], (TXMLNamespaceContentPair{u"urn:shop", u"Orders"}));
    EXPECT_EQ(roots[1], (TXMLNamespaceContentPair{u"urn:shop", u"Stock"}));
    EXPECT_EQ(asserts.count(), 1u);  // the group bound to no element

    // A schema that cannot be read gives no roots.
    target->getXMLInfo()->getMetaInfos()->clearAndDestroy();
    target->getXMLInfo()->addMetaInfo(record(TXMLMetaInfo::KIND_ADAPTER, u"<broken"));
    // The list still holds the two roots of the call before, so finding it empty shows that a
    // failure clears old results.
    EXPECT_EQ(instance.getAllXMLRootElements(roots), -1);
    EXPECT_TRUE(roots.isEmpty());
}

}  // namespace
