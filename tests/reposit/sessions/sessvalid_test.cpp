// Validating a session: the rules of its own attributes in a full check and in a single change,
// the connections its lookups name, the row-treatment warning, the recovery switch of its
// configuration component, and the verdict an incomplete session keeps.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/allinst1.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesscfg.h"
#include "tests/host/refassert.h"
#include "tests/reposit/sessions/sesspartkit.h"

namespace {

using sesspart::SessionKit;

// Messages of session validation: the log forms show their argument, the text forms none.
void sessValidCatalogue() {
    // This catalogue goes in first because the loop near the end reads some of its texts back,
    // before the table built here is handed over in its place.
    sesspart::installCatalogue();
    std::unordered_map<int, QvUString> table;
    // The doubled percent sign leaves a placeholder behind: for 32409 the text becomes "{32409
    // %s}", which a report about the session fills to "{32409 s_load}".
    for (int n : {32407, 32409, 32413, 32415, 32417, 32422, 32438, 32509, 32659, 32670, 32947, 61019, 61050})
        table[n] = QvUString::format(u"{%d %%s}", n);
    for (int n : {32404, 32408, 32410, 32412, 32414, 32418, 32423, 32439, 32510, 32539, 32660, 32669, 32948,
                  61018, 61049, 12224})
        table[n] = QvUString::format(u"{%d}", n);
    table[32538] = u"{32538 %s,%s}";
    // Replaces the text the loop above gave 32539, so this text form shows its argument as well.
    // It has to stay after the loop, since the later assignment wins.
    table[32539] = u"{32539 %s}";
    table[32560] = u"{32560 %s}";
    table[51322] = u"{51322 %s,%s,%s}";
    // These seven texts are carried over unchanged from the catalogue installed at the top, so
    // they are read before the table is moved away.
    for (int n : {32101, 51254, 32203, 32255, 32259, 32261, 51107}) table[n] = qvGetMsg(n);
    qvSetMsgCatalogue(std::move(table));
}

// The current and the previous value start out equal, so a node looks unchanged until a test sets
// something. The node comes back unowned: the caller links it into a tree or hands it to an
// object.
TRepObjectAttr* sessValidNode(uint32_t id, int32_t dataType, const QvUChar* value, uint32_t categories = 0) {
    auto* node = new TRepObjectAttr;
    node->setObjectType(68);
    node->setAttrId(id);
    node->setAttrDataType(dataType);
    node->setValue(value);
    node->setPrevValue(value);
    node->setCategoryInfo(categories);
    return node;
}

// A session's own tree: the attributes its rules name, with values that pass, and one more file
// name (id 40) of the file-and-folder category.
TRepObjectAttr* sessValidTree() {
    // The values pass the rules together, so a test can break one rule by changing one value.
    // Attribute 101, for instance, holds 12000000, well above the 6000000 the cases accept as
    // lowest and above ten times the fixture's block size of 64000.
    const struct {
        uint32_t id;
        int32_t type;
        const char16_t* value;
        uint32_t categories;
    } rows[] = {
        {2, REP_ATTR_DT_TEXT, u"s_load.log", 2}, {3, REP_ATTR_DT_TEXT, u"logs/", 2},
        {5, REP_ATTR_DT_NUMBER, u"0", 0},        {6, REP_ATTR_DT_NUMBER, u"0", 0},
        {7, REP_ATTR_DT_TEXT, u"", 0},           {8, REP_ATTR_DT_TEXT, u"", 0},
        {9, REP_ATTR_DT_NUMBER, u"0", 0},        {10, REP_ATTR_DT_NUMBER, u"0", 0},
        {11, REP_ATTR_DT_NUMBER, u"0", 0},       {12, REP_ATTR_DT_NUMBER, u"0", 0},
        {13, REP_ATTR_DT_NUMBER, u"1", 0},       {14, REP_ATTR_DT_NUMBER, u"10000", 0},
        {15, REP_ATTR_DT_NUMBER, u"1", 0},       {16, REP_ATTR_DT_NUMBER, u"0", 0},
        {40, REP_ATTR_DT_TEXT, u"bad.txt", 2},   {101, REP_ATTR_DT_NUMBER64, u"12000000", 0},
        {103, REP_ATTR_DT_NUMBER, u"0", 0},      {104, REP_ATTR_DT_NUMBER, u"0", 0},
    };
    TRepObjectAttr* root = nullptr;
    TRepObjectAttr* last = nullptr;
    for (const auto& row : rows) {
        TRepObjectAttr* node = sessValidNode(row.id, row.type, row.value, row.categories);
        // The first row becomes the root and later rows are appended behind the last node, so the
        // chain keeps the order of the table.
        if (last == nullptr)
            root = node;
        else
            last->setNext(node);
        last = node;
    }
    // Called on the root after the last node is linked, so the complete chain hangs from it by
    // then.
    root->clearValidFlags();
    return root;
}

// A repository whose session type's directory default is "$Logs/", and which knows one
// connection, "ftp_out", of a type that is not SQL.
class SessValidRepository : public TRefRepository {
  public:
    // This runs in the body of the class's own constructor, where virtual calls already resolve to
    // the overrides below; from the base class constructor they would not.
    SessValidRepository() { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        auto* session = new TRepObjectType;
        session->setObjectType(68);
        session->setObjectTypeId(68);
        session->setObjectName(u"Session");
        // A session falls back on this default when enhanced security is on: a directory of "C:"
        // then turns into "$Logs/" instead of being reported.
        session->setFirstAttr(sessValidNode(3, REP_ATTR_DT_TEXT, u"$Logs/"));
        out.append(session);
        return 0;
    }
    int fetchConnectionSubtypes(RWTPtrOrderedVector<TRepCnxSubtype>& out) override {
        auto* entry = new TRepCnxSubtype;
        // The pair 74 and 1 is the one fetchConnectionByName gives to "ftp_out". Change both
        // places together, since the connection refers to its type by these numbers.
        entry->setCnxType(74);
        entry->setCnxSubtype(1);
        out.append(entry);
        return 0;
    }
    int fetchConnectionByName(const QvUString& name, unsigned, TRepConnection*& connection) override {
        // Cleared first, so an unknown name leaves a null pointer beside the -1. The known name
        // yields a new object per call, which passes to the caller.
        connection = nullptr;
        if (name != QvUString(u"ftp_out")) return -1;
        connection = new TRepConnection;
        connection->changeReposit(this);
        connection->setName(name);
        connection->setObjectType(74);
        connection->setSubType(1);
        return 0;
    }
};

// A qualifier whose output is never repeatable.
class SessValidNeverRepeatsSQ : public TDataSrcQualInstance {
  public:
    // With this qualifier in the mapping the session's isRecoveryPossible gives 0, and switching
    // recovery on is refused with 61049.
    int getOutputIsRepeatable(uint32_t) override { return 0; }
};

// SRC -> SQ -> EXP -> TGT with a session of the full tree, complete, whose configuration carries
// the recovery, CBLO and block-size (5) switches.
struct SessValidFixture {
    explicit SessValidFixture(bool neverRepeats = false) {
        sessValidCatalogue();
        kit.mapping.changeReposit(&repository);
        kit.session.changeReposit(&repository);
        kit.session.setAttributeRoot(sessValidTree());
        // Marks the session complete. Without it validateObj would return the stored verdict and
        // skip the rules, as the last test of the file shows.
        kit.session.setFetched(1);
        TConfigInstance* component = config();
        component->m_session = &kit.session;
        component->changeReposit(&repository);
        component->setConfig(&configuration);
        // The three nodes are chained 3, 5, 208. Tests reach the block size and the recovery
        // switch through find on this root, so both ids must stay in the chain.
        TRepObjectAttr* cblo = sesspart::numberAttr(3, u"0");
        TRepObjectAttr* block = sesspart::numberAttr(5, u"64000");
        cblo->setNext(block);
        block->setNext(sesspart::numberAttr(208, u"0"));
        // The component owns its attribute tree, so the old one is freed before the new root takes
        // its place; the assignment alone would leak it.
        delete component->m_attributeRoot;
        component->m_attributeRoot = cblo;
        source = kit.source("SRC");
        // Both branches place the qualifier under the same name and in the same position, so the
        // two kinds of fixture differ in the repeatability answer alone.
        qualifier = neverRepeats ? kit.place<SessValidNeverRepeatsSQ>("SQ", kit.widget<TDataSrcQualWidget>())
                                 : kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ");
        target = kit.target("TGT");
        kit.link(source, qualifier);
        kit.link(qualifier, target);
        kit.bind({source, qualifier, target});
        // Comes last because whether the session can recover depends on the mapping's instances,
        // which have to be linked and bound by then.
        kit.session.setupRecoveryFlag();
    }
    // The configuration is expected as the session's first component. The cast gives null for a
    // component of another class, so slot 0 has to hold it.
    TConfigInstance* config() { return dynamic_cast<TConfigInstance*>(kit.session.getComponents()[0]); }
    // Tests use the result without a null check, so ask for ids that sessValidTree puts in.
    TRepObjectAttr* attr(uint32_t id) { return kit.session.getAttributeRoot()->find(id); }

    // The repository and the configuration are declared before the kit. Members are destroyed in
    // reverse order, so the session inside the kit goes first, while the objects it points to
    // still exist.
    SessValidRepository repository;
    TSessionConfig configuration;
    SessionKit kit;
    TSourceInstance* source = nullptr;
    TDataSrcQualInstance* qualifier = nullptr;
    TTargetInstance* target = nullptr;
};

std::string sessValidText(const QvUString& s) {
    return s.toUtf8();
}

// Used with 1999 and 2000, the two lengths on either side of the limit for file names and
// directories.
std::string sessValidRepeat(size_t n) {
    return std::string(n, 'a');
}

}  // namespace

TEST(SessionValidation, AttributeRulesReportTheirPairOfMessages) {
    // The block size matters for attribute 101: 6000000 passes with blocks of 600000, exactly ten
    // of them, but fails with 700000, where ten blocks would need 7000000. 5999999 already fails
    // with the small block, under a different message.
    struct Case {
        uint32_t id;
        std::string value;
        int enhanced;
        uint32_t block;  // configuration attribute 5
        int valid;
        const char* logged;  // the log messages, without the session name
        const char* text;    // the error text without a log
    } cases[] = {
        {2, sessValidRepeat(1999), 0, 64000, 1, "", ""},
        {2, sessValidRepeat(2000), 0, 64000, 0, "{32409 s_load}", "{32410}"},
        {2, "", 0, 64000, 0, "{32407 s_load}", "{32408}"},
        {2, "../up.log", 0, 64000, 1, "", ""},
        {2, "../up.log", 1, 64000, 0, "{32659 s_load}", "{32660}"},
        {3, "C:", 0, 64000, 0, "{32509 s_load}", "{32510}"},
        {3, "C:\\", 0, 64000, 1, "", ""},
        {3, "", 0, 64000, 1, "", ""},
        {3, "C:", 1, 64000, 1, "", ""},  // the type's default replaces it
        {40, sessValidRepeat(2000), 0, 64000, 0, "{32415 s_load}", "{32412}"},
        {14, "0", 0, 64000, 0, "{32438 s_load}", "{32439}"},
        {101, "6000000", 0, 600000, 1, "", ""},
        {101, "5999999", 0, 64000, 0, "{32422 s_load}", "{32423}"},
        {101, "6000000", 0, 700000, 0, "{32670 s_load}", "{32669}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.value.substr(0, 12) + " " + std::to_string(c.enhanced));
        for (bool withLog : {true, false}) {
            // A new fixture for each run, because validation can change the tree it checks, as it
            // does with the directory under enhanced security.
            SessValidFixture f;
            f.repository.setEnhancedSecurity(c.enhanced);
            f.config()->m_attributeRoot->find(5)->setValue(QvUString::format(u"%u", c.block));
            // Written straight into the node, past the checks of changeAttribute, so that a value
            // a single change would refuse can be present for the full check.
            f.attr(c.id)->setValue(QvUString(c.value.c_str()));
            zostrstream log;
            QvUString error;
            // Opened after the setup, so only asserts raised by the validation count.
            RefAssertScope asserts;
            EXPECT_EQ(
                f.kit.session.validateAtts(nullptr, withLog ? &log : nullptr, &error, nullptr, 0, nullptr),
                c.valid);
            EXPECT_EQ(asserts.count(), 0u);
            if (withLog)
                EXPECT_EQ(sessValidText(log.str()), c.logged);
            else
                EXPECT_EQ(sessValidText(error), c.text);
            // The case passes because the value was corrected, not because "C:" was accepted, so
            // the stored text is checked too.
            if (c.enhanced && c.id == 3) EXPECT_EQ(sessValidText(f.attr(3)->getAttrValue()), "$Logs/");
        }
    }
}

TEST(SessionValidation, ASingleChangeIsStoredOnlyWhenNoRuleRefusesIt) {
    // The result is the message number of the refusal, or 0 when the value was stored. The numbers
    // are mostly those of the text forms in the full check, such as 32410 for a file name of 2000
    // characters.
    struct Case {
        uint32_t id;
        std::string value;
        int result;
    } cases[] = {
        {2, sessValidRepeat(1999), 0},
        {2, sessValidRepeat(2000), 32410},
        {2, "", 32408},
        {3, "C:", 32404},
        {3, "C:/", 0},
        {3, sessValidRepeat(2000), 32414},
        {6, "0", 32418},
        {6, "x", 12224},
        {6, "5", 0},
        {13, "2", 32658},
        {14, "0", 32439},
        {40, sessValidRepeat(2000), 32412},
        {101, "5999999", 32423},
        {101, "6000000", 32669},
        {101, "7000000", 0},
        {103, "1", 32948},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.value.substr(0, 12));
        SessValidFixture f;
        // With blocks of 700000 both rules of attribute 101 can be reached: 5999999 gives 32423,
        // 6000000 gives 32669, and 7000000, exactly ten blocks, is stored.
        f.config()->m_attributeRoot->find(5)->setValue(u"700000");
        f.kit.session.setHasTransAggregator(1);
        // Kept as a copy, since a successful change overwrites the node's own value.
        const QvUString before = f.attr(c.id)->getAttrValue();
        RefAssertScope asserts;
        // The temporary string lives until the end of the full expression, so the pointer from
        // c_str stays valid throughout the call.
        EXPECT_EQ(f.kit.session.changeAttribute(QvUString(c.value.c_str()).c_str(), nullptr, c.id, nullptr),
                  c.result);
        EXPECT_EQ(asserts.count(), 0u);
        // A refusal must leave the old text in place: "0" for attribute 14 returns 32439 and the
        // node still reads "10000".
        EXPECT_EQ(sessValidText(f.attr(c.id)->getAttrValue()),
                  c.result == 0 ? c.value : sessValidText(before));
    }
}

TEST(SessionValidation, TestLoadSwitchesTheRowCountOnAndOff) {
    SessValidFixture f;
    // The row count starts at "0". Switching the test load on raises it to "1", and the same node
    // is then watched through both changes.
    TRepObjectAttr* rows = f.attr(6);
    ASSERT_EQ(f.kit.session.changeAttribute(u"1", nullptr, 5, nullptr), 0);
    EXPECT_EQ(rows->isUsed(), 1);
    EXPECT_EQ(sessValidText(rows->getAttrValue()), "1") << "a test load reads at least one row";
    EXPECT_EQ(rows->getCheckState(3), 0);
    ASSERT_EQ(f.kit.session.changeAttribute(u"0", nullptr, 5, nullptr), 0);
    EXPECT_EQ(rows->isUsed(), 0);
    EXPECT_EQ(rows->getCheckState(3), 1);
    // With recovery on, validation turns the test load off again.
    f.attr(5)->setValue(u"1");
    f.config()->m_attributeRoot->find(208)->setValue(u"1");
    zostrstream log;
    // The result is still 1: the conflict between recovery and test load is settled by resetting
    // attribute 5, not by failing the session.
    EXPECT_EQ(f.kit.session.validateAtts(nullptr, &log, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(sessValidText(f.attr(5)->getAttrValue()), "0");
    EXPECT_EQ(f.attr(5)->isUsed(), 0);
}

TEST(SessionValidation, LookupConnectionsMustNameAnSQLConnection) {
    // An unknown name gives the same message as an empty one, whereas "ftp_out" is found and
    // refused for its type, with the prefix dropped from the message. "$DBConnection_x" passes
    // although the repository has no such connection. With attribute 7 at "0" even an empty
    // connection passes.
    struct Case {
        const char16_t* sourceType;  // attribute 7 of the lookup
        const char16_t* connection;
        int result;
        const char* logged;
    } cases[] = {
        {u"1", u"$Source", 0, ""},
        {u"1", u"", 1, "{32538 LKP,s_load}\n"},
        {u"1", u"$DBConnection_x", 0, ""},
        {u"1", u"Relational:nowhere", 1, "{32538 LKP,s_load}\n"},
        {u"1", u"Application:ftp_out", 1, "{51322 ftp_out,LKP,s_load}\n"},
        {u"0", u"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sessValidText(c.connection));
        SessValidFixture f;
        auto* lookup = new TSessWidgetInstance(20, u"LKP", 11);
        TRepObjectAttr* source = sesspart::numberAttr(7, c.sourceType);
        source->setNext(sesspart::numberAttr(6, c.connection));
        lookup->setAttributeRoot(source);
        f.kit.session.addSessWidgetInstance(lookup);
        zostrstream log;
        EXPECT_EQ(f.kit.session.validateLkupAndSPConnections(&log, nullptr), c.result);
        EXPECT_EQ(sessValidText(log.str()), c.logged);
        QvUString error;
        // The second call repeats the check on the same session without a log, and the result must
        // not depend on where the message goes.
        EXPECT_EQ(f.kit.session.validateLkupAndSPConnections(nullptr, &error), c.result);
        if (c.result != 0 && c.logged[2] == '3') EXPECT_EQ(sessValidText(error), "{32539 LKP}");
    }
}

TEST(SessionValidation, AnUpdateStrategyWithoutDataDrivenRowsOnlyWarns) {
    for (const char16_t* treatment : {u"0", u"3"}) {
        SessValidFixture f;
        auto* update = new TSessWidgetInstance(20, u"UPD", 4);
        update->setAttributeRoot(sesspart::numberAttr(900, u"0"));
        f.kit.session.addSessWidgetInstance(update);
        f.attr(9)->setValue(treatment);
        zostrstream log;
        // The return value is 0 for both treatments; the log is the sole difference, with a line
        // for "0" and nothing for "3".
        EXPECT_EQ(f.kit.session.validateSessionAttrAndTransformationDep(&log, nullptr), 0);
        EXPECT_EQ(sessValidText(log.str()), treatment[0] == u'3' ? "" : "{32560 s_load}\n");
    }
}

TEST(SessionValidation, RecoveryIsSwitchedOnOnlyWhereTheSessionCanRecover) {
    struct Case {
        const char16_t* value;
        int recoverable;
        int result;
        const char* stored;
    } cases[] = {
        {u"1", 0, 61049, "0"},
        {u"0", 0, 0, "0"},
        {u"1", 1, 0, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sessValidText(c.value) + std::to_string(c.recoverable));
        // The argument is inverted: a case that cannot recover asks for the qualifier that is
        // never repeatable.
        SessValidFixture f(c.recoverable == 0);
        // The switch starts at the opposite of the requested value, so the stored text shows
        // whether the change took place. Asking for "1" without recovery leaves "0", and asking
        // for "0" really turns "1" into "0".
        f.config()->m_attributeRoot->find(208)->setValue(c.value[0] == u'0' ? u"1" : u"0");
        ASSERT_EQ(f.kit.session.isRecoveryPossible(), c.recoverable);
        RefAssertScope asserts;
        EXPECT_EQ(f.config()->changeAttribute(c.value, nullptr, 208, nullptr), c.result);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(sessValidText(f.config()->m_attributeRoot->find(208)->getAttrValue()), c.stored);
        // This answer concerns the session and not the value asked for: it is 61049 in the second
        // case too, although switching off succeeded there.
        EXPECT_EQ(f.kit.session.canEnableRecovery(), c.recoverable ? 0 : 61049);
    }
}

TEST(SessionValidation, AnIncompleteSessionKeepsItsStoredVerdictUnchecked) {
    for (int stored : {0, 1}) {
        SessValidFixture f;
        f.kit.session.setFetched(0);
        f.kit.session.setValid(stored);
        // An empty file name would fail the full check with 32407, so the empty log and the
        // unchanged verdict show that the rules were not run.
        f.attr(2)->setValue(u"");
        zostrstream log;
        // The two scales run opposite ways: validateObj returns 0 for a session stored as valid
        // and 1 for one stored as invalid.
        EXPECT_EQ(f.kit.session.validateObj(nullptr, &log, nullptr, nullptr, 0), stored == 1 ? 0 : 1);
        EXPECT_EQ(sessValidText(log.str()), "");
        EXPECT_EQ(f.kit.session.isValid(), stored);
    }
}
