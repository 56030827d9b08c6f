// The session configuration: the rules that tie its attributes together, its name checks, storing
// and ids, its archive form with hostile bytes, the CONFIG element both ways, comparison rows,
// copies, revert and its agent-cache key, and the configuration component that defers to it.

#include "reposit/session_instances/tsesscfg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/trepcache.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/objectid.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"
#include "tests/support/xmlimport.h"

namespace {

using ximport::XmlDoc;

// The attributes of object type 72 in these tests, with the values a new configuration takes.
struct SessCfgAttrRow {
    uint32_t id;
    const char16_t* name;
    const char16_t* value;
};
// The defaults have to satisfy the validation rules as they stand, because the "defaults" case
// expects a fresh tree to pass. The names matter too: the export test looks nodes up by "Log
// count", "Recovery one" and "Line buffer".
const SessCfgAttrRow kSessCfgAttrs[] = {
    {5, u"Line buffer", u"1000000"},  {6, u"Block size", u"64000"},     {102, u"Log by time", u"0"},
    {103, u"Log count", u"0"},        {202, u"Stop on errors", u"0"},   {209, u"Recovery kind", u"0"},
    {210, u"Recovery one", u""},      {211, u"Recovery one more", u""}, {221, u"Recovery two", u""},
    {222, u"Recovery two more", u""}, {223, u"Recovery any", u""},      {224, u"Recovery any 2", u""},
    {225, u"Recovery any 3", u""},
};

// The whole tree, or its first attribute alone where the bytes of many copies are read.
TRepObjectAttr* sessCfgTree(bool firstOnly) {
    // The nodes form a singly linked list in table order. The caller receives the raw head pointer
    // and hands it to setFirstAttr.
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (const SessCfgAttrRow& row : kSessCfgAttrs) {
        // With firstOnly set, the loop ends once the first row has been linked, so the list holds
        // id 5 alone.
        if (firstOnly && first != nullptr) break;
        auto* node = new TRepObjectAttr;
        node->setObjectType(72);
        node->setAttrId(row.id);
        node->setAttrName(QvUString(row.name));
        node->setValue(QvUString(row.value));
        // The flag makes a node subject to the rules: with the flags of attribute 5 cleared, a
        // line buffer of 3999 passes validation instead of giving 32431.
        node->setFlags(TRepObjectAttr::FL_APPLICABLE);
        if (last == nullptr)
            first = node;
        else
            last->setNext(node);
        last = node;
    }
    return first;
}

// A repository whose object type 72 carries the tree above; fetches hand out a copy of the
// stored configuration bytes.
class SessCfgHost : public TRefRepository {
  public:
    // The numbers set here come back as expected values elsewhere: 41 as the subject id, 100 as
    // the first id drawn from the repository, and 6 as the user id in the version properties of a
    // copied configuration.
    explicit SessCfgHost(bool oneAttribute = false) : TRefRepository(u"repo_c") {
        setProjId(41);
        setRepositoryId(77);
        useSequences(100);
        auto* user = new TRepUser;
        user->setUserId(6);
        setUser(user);
        // The overrides below already take effect here, since the constructor body runs with this
        // class as the dynamic type. The object types must be loaded before getObjectType(72) can
        // find the entry that receives the tree.
        EXPECT_EQ(initObjectTree(), 0);
        if (TRepObjectType* type = getObjectType(72)) type->setFirstAttr(sessCfgTree(oneAttribute));
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        auto* entry = new TRepObjectType;
        entry->setObjectType(72);
        entry->setObjectTypeId(72);
        entry->setObjectName(QvUString(u"Configuration"));
        out.append(entry);
        return 0;
    }
    // The attribute fetches succeed with nothing appended, so type 72 has no attributes from the
    // repository and the tree attached in the constructor is the one a new configuration takes.
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    // Reads the stored bytes afresh on each fetch, so the caller gets its own object and can
    // change it without touching what a later fetch returns.
    int fetchObjectOfType(unsigned folderId, unsigned id, unsigned type, unsigned version, unsigned refTime,
                          TRepositObject*& out, eQVShortCutMode mode) override {
        // The base call comes first so that the fetch is recorded with its arguments while out
        // still has the value the caller passed; the revert test reads that record. Its result and
        // its out value are then replaced.
        TRefRepository::fetchObjectOfType(folderId, id, type, version, refTime, out, mode);
        out = nullptr;
        // Empty bytes stand for a failing fetch, which the "fetch fails" revert case uses: out is
        // null and the result is -1.
        if (stored.empty()) return -1;
        out = dynamic_cast<TRepositObject*>(msgs_test::readRoot(stored).release());
        return out != nullptr ? 0 : -1;
    }
    msgs_test::Bytes stored;
};

// Answers configuration look-ups by name from a table and counts sequence draws.
class SessCfgCache : public TCacheManager {
  public:
    explicit SessCfgCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    // A missing name is no failure: the result is 0 either way, and id 0 says that nothing was
    // found. The look-up is by exact UTF-8 text, so a test has to store the name in the spelling
    // it will ask for.
    int getSessCfgId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString*) override {
        auto found = ids.find(name.toUtf8());
        id = found == ids.end() ? 0 : found->second;
        return 0;
    }
    using TCacheManager::getSessCfgId;
    // Id 9 is the one that resolves. It matches the id of the found object in the name test and
    // differs from the id 3 of the configuration being renamed there.
    TSessionConfig* getSessCfg(unsigned id, unsigned, unsigned, int, int, int) override {
        return id == 9 ? held : nullptr;
    }
    // Logs the draw as "name:count", for example "SESSCFGSEQ:1". It stores 500 even when
    // sequenceResult reports a failure, so a caller that ignored the result would show up with id
    // 500 where the test expects 0.
    int getNextSequence(const char* name, unsigned* first, unsigned count) override {
        draws.push_back(std::string(name) + ":" + std::to_string(count));
        if (first != nullptr) *first = 500;
        return sequenceResult;
    }
    unsigned isNameUsed(TRepositObject*) override { return nameUsed; }

    std::map<std::string, unsigned> ids;
    TSessionConfig* held = nullptr;  // not owned
    std::vector<std::string> draws;
    int sequenceResult = 0;
    unsigned nameUsed = 0;

  private:
    TRepositoryBase* m_repository;
};

// Collects warning and error codes in one list in the order they arrive, so a test can compare the
// complete sequence, such as 118 then 131. The message texts are dropped.
class SessCfgRevert : public TRevertManager {
  public:
    explicit SessCfgRevert(TCacheManager* cache) : m_cache(cache) {}
    void reportWarning(unsigned code, const QvUString&) override { codes.push_back(code); }
    void reportError(unsigned code, const QvUString&) override { codes.push_back(code); }
    TCacheManager* getCacheManager() override { return m_cache; }
    void setRevertedObject(TRepositObject* object) override { reverted.push_back(object); }
    // Objects are compared by address, so a different object with the same ids does not count as
    // reverted.
    int isRevertedObject(TRepositObject* object) override {
        for (TRepositObject* r : reverted)
            if (r == object) return 1;
        return 0;
    }
    std::vector<unsigned> codes;
    std::vector<TRepositObject*> reverted;  // not owned

  private:
    TCacheManager* m_cache;
};

class SessCfgImport : public ximport::ImportDriver {
  public:
    using ximport::ImportDriver::ImportDriver;
    // Builds the configuration from the element's own attributes first and reads the children only
    // when that gave 1, because a refused header leaves nothing for them to go into. The failed
    // flag gathers errors across both steps, so an element can be built and still count as failed.
    int read(const TXMLNode& node, TSessionConfig& config) {
        auto context = makeContext(node, nullptr);
        const int built = config.constructUsing(context.get());
        failed |= context->getError();
        if (built == 1) readChildren(node, &config, false);
        return built;
    }
};

class SessionConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Log forms show their number and the configuration's name, text forms their number.
        for (int n : {32424, 32426, 32430, 32434, 32440, 32442, 32868, 32870, 51095, 51096, 51097, 51098,
                      51099, 51100, 32502, 32506, 32193, 32210})
            qvSetMsgText(n, QvUString::format(u"%d %%s", n));
        // These texts take no arguments, so a message read through the error string shows just its
        // number, while the log form of the same rule also shows the name: 32425 against "32424
        // cfg".
        for (int n : {32425, 32427, 32431, 32435, 32441, 32443, 32869, 32871, 32497, 12224})
            qvSetMsgText(n, QvUString::format(u"%d", n));
        for (int n : {32503, 32507, 32244}) qvSetMsgText(n, QvUString::format(u"%d %%s %%s", n));
        // The three arguments come out as name, length limit and element, as in "32262 cfg_ok 1999
        // CONFIG".
        qvSetMsgText(32262, QvUString(u"32262 %s %d %s"));
        // Wraps the prefix handed to validateAtts, so prefix S1 with message 32425 reads
        // "[S1]32425".
        qvSetMsgText(51306, QvUString(u"[%s]"));
    }
    // Makes a configuration that looks already saved. The repository has to be set before
    // initNewSessionConfig, because the attribute tree comes from the repository's object type 72.
    std::unique_ptr<TSessionConfig> config(const char16_t* name = u"cfg") {
        auto made = std::make_unique<TSessionConfig>();
        made->changeReposit(&host);
        made->initNewSessionConfig();
        made->setName(QvUString(name));
        // The ids are written straight into the members, so no sequence is drawn and the
        // repository's counter still stands at 100 for the id test.
        made->m_objectId = 7;
        made->m_subjectId = 41;
        // Clearing the new mark matters to revert, which stops with code 137 on a configuration
        // that is still new.
        made->setNew(0);
        return made;
    }
    // Gives null for an id that is not in the tree, and the helpers below dereference the result
    // unchecked, so they may be called only with ids from the attribute table.
    static TRepObjectAttr* attr(TSessionConfig& c, uint32_t id) { return c.getAttributeRoot()->find(id); }
    static std::string value(TSessionConfig& c, uint32_t id) { return attr(c, id)->getAttrValue().toUtf8(); }
    // Writes the node directly and runs no rule, which lets a test plant a value that
    // changeAttribute would refuse, such as 3999 for attribute 5.
    static void set(TSessionConfig& c, uint32_t id, const char16_t* text) {
        attr(c, id)->setValue(QvUString(text));
    }
    // A check state of 0 means enabled, so the value is turned round here: state 0 gives 1 and any
    // other state gives 0.
    static int enabled(TSessionConfig& c, uint32_t id) {
        TRepObjectAttr* a = attr(c, id);
        EXPECT_EQ(a->getCheckState(2), a->getCheckState(3)) << id;  // the two flags move together
        return a->getCheckState(3) == 0 ? 1 : 0;
    }

    // Declared before the cache, which keeps a pointer to it. Members are destroyed in reverse
    // order, so the repository outlives the cache.
    SessCfgHost host;
    SessCfgCache cache{&host};
};

// ---- attribute rules ----

TEST_F(SessionConfigTest, ValidationAppliesEachRuleAndReportsItsMessage) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, const char16_t*>> values;
        int enhanced;
        // Chooses where the message goes. With a log the even-numbered form is expected together
        // with the configuration's name; without one the odd-numbered form is expected in the
        // error string.
        bool useLog;
        const char16_t* prefix;
        bool fiveCounts;
        int result;
        std::string reported;
    };
    // The upper limits are tried just outside a signed 32-bit value: 2147483648 is one more than
    // 2147483647. The variable names are matched with their case, so $QVSessionLogCount passes
    // while $qvsessionlogcount is taken as a bad number and gives 32425.
    const std::vector<Case> cases = {
        {"defaults", {}, 0, false, nullptr, true, 1, ""},
        {"enhanced security", {{102, u"0"}, {103, u"x"}}, 1, false, nullptr, true, 1, ""},
        {"log count variable", {{103, u"$QVSessionLogCount"}}, 0, false, nullptr, true, 1, ""},
        {"log count variable in lower case",
         {{103, u"$qvsessionlogcount"}},
         0,
         false,
         nullptr,
         true,
         0,
         "32425"},
        {"same, logged", {{103, u"$qvsessionlogcount"}}, 0, true, nullptr, true, 0, "32424 cfg"},
        {"same, with a prefix", {{103, u"$qvsessionlogcount"}}, 0, false, u"S1", true, 0, "[S1]32425"},
        {"log count above the range", {{103, u"2147483648"}}, 0, false, nullptr, true, 0, "32427"},
        {"log count ignored while logging by time",
         {{102, u"1"}, {103, u"x"}},
         0,
         false,
         nullptr,
         true,
         1,
         ""},
        {"line buffer 3999", {{5, u"3999"}}, 0, false, nullptr, true, 0, "32431"},
        {"line buffer 3999, logged", {{5, u"3999"}}, 0, true, nullptr, true, 0, "32430 cfg"},
        {"line buffer 3999 where it does not count", {{5, u"3999"}}, 0, false, nullptr, false, 1, ""},
        {"block size negative", {{6, u"-1"}}, 0, false, nullptr, true, 0, "32435"},
        {"threshold variable", {{202, u"$QVSessionErrorThreshold"}}, 0, false, nullptr, true, 1, ""},
        {"threshold text, prefix left off", {{202, u"y"}}, 0, false, u"S1", true, 0, "32441"},
        {"threshold above the range", {{202, u"4294967295"}}, 0, false, nullptr, true, 0, "32443"},
        {"recovery 1 without 210", {{209, u"1"}}, 0, false, nullptr, true, 0, "32869"},
        {"recovery 1 without 210, logged", {{209, u"1"}}, 0, true, u"S1", true, 0, "32868 cfg"},
        {"recovery 1 with 210", {{209, u"1"}, {210, u"a"}}, 0, false, nullptr, true, 1, ""},
        {"recovery 2 with 222 only", {{209, u"2"}, {222, u"b"}}, 0, false, nullptr, true, 1, ""},
        {"recovery 2 without 222", {{209, u"2"}, {221, u"a"}}, 0, false, nullptr, true, 0, "32871"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cfg = config();
        for (const auto& [id, text] : c.values) set(*cfg, id, text);
        // Clearing the flags takes the node out of the rules; its value of 3999 stays in place and
        // must no longer be reported.
        if (!c.fiveCounts) attr(*cfg, 5)->setFlags(0);
        // Set for each case, since the repository is shared by the loop and the enhanced mode of
        // one case would otherwise carry over into the next.
        host.setEnhancedSecurity(c.enhanced);
        zostrstream log;
        QvUString error;
        EXPECT_EQ(cfg->validateAtts(nullptr, c.useLog ? &log : nullptr, &error, nullptr, 0, c.prefix),
                  c.result);
        EXPECT_EQ(c.useLog ? log.str().toUtf8() : error.toUtf8(), c.reported);
        // In enhanced mode validation rewrites the values before it checks them: 102 goes from 0
        // to 1 and 103 from x to 0, so the unreadable count is no error. Attribute 102 is also
        // disabled, which keeps the forced value from being edited.
        if (c.enhanced) {
            EXPECT_EQ(value(*cfg, 102), "1");
            EXPECT_EQ(value(*cfg, 103), "0");
            EXPECT_EQ(enabled(*cfg, 102), 0);
        }
        // Read after validation, so the enhanced case counts as logging by time although it was
        // set up with 0. Whenever 102 is 1, the log count must be both disabled and out of use,
        // even when validation failed on another attribute.
        const int byTime = value(*cfg, 102) == "1";
        EXPECT_EQ(enabled(*cfg, 103), byTime ? 0 : 1);
        EXPECT_EQ(attr(*cfg, 103)->isUsed(), byTime ? 0 : 1);
    }
    host.setEnhancedSecurity(0);
}

TEST_F(SessionConfigTest, TheRecoveryKindEnablesAndUsesItsAttributes) {
    // For kinds 0, 1 and 2: enabled, and used (-1: left as it was).
    struct Row {
        uint32_t id;
        int enabled[3];
        int used[3];
    };
    // Kind 1 enables 210, 211 and the shared 223 to 225; kind 2 enables 221, 222 and the same
    // shared three. The used flag is driven on 210, 221 and 223 alone, so for kind 2 attribute 210
    // ends at 0, 221 at 1, and 222 keeps its marker.
    const Row rows[] = {
        {210, {0, 1, 0}, {0, 1, 0}},    {211, {0, 1, 0}, {-1, -1, -1}}, {221, {0, 0, 1}, {0, 0, 1}},
        {222, {0, 0, 1}, {-1, -1, -1}}, {223, {0, 1, 1}, {0, 1, 1}},    {224, {0, 1, 1}, {-1, -1, -1}},
        {225, {0, 1, 1}, {-1, -1, -1}},
    };
    for (int kind = 0; kind <= 2; ++kind) {
        // The same table has to hold on both routes, through changeAttribute and through
        // validateAtts, so the two cannot drift apart in how they treat the recovery kind.
        for (int throughChange = 0; throughChange <= 1; ++throughChange) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << kind << (throughChange ? " changed" : " validated"));
            auto cfg = config();
            // A marker of "left alone" on the attributes whose used flag the kind does not set.
            for (const Row& row : rows) attr(*cfg, row.id)->setUsed(7);
            const QvUString text = QvUString::format(u"%d", kind);
            if (throughChange) {
                EXPECT_EQ(cfg->changeAttribute(text.c_str(), nullptr, 209, nullptr), 0);
                EXPECT_EQ(value(*cfg, 209), text.toUtf8());
            } else {
                set(*cfg, 209, text.c_str());
                set(*cfg, 210, u"a");
                set(*cfg, 222, u"b");
                EXPECT_EQ(cfg->validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
            }
            for (const Row& row : rows) {
                SCOPED_TRACE(row.id);
                EXPECT_EQ(enabled(*cfg, row.id), row.enabled[kind]);
                EXPECT_EQ(attr(*cfg, row.id)->isUsed(), row.used[kind] < 0 ? 7 : row.used[kind]);
                // Check state 1 marks a node as changed. It is expected on all seven nodes after
                // changeAttribute, even those whose enabled state came out the same, and on none
                // after validation.
                EXPECT_EQ(attr(*cfg, row.id)->getCheckState(1), throughChange);
            }
        }
    }
    // Any other kind changes no state.
    auto cfg = config();
    // The change itself is accepted with 0. Attribute 210 is still enabled afterwards because the
    // fresh configuration has had no rule applied to it, where kind 0 would have disabled it.
    EXPECT_EQ(cfg->changeAttribute(u"3", nullptr, 209, nullptr), 0);
    EXPECT_EQ(attr(*cfg, 210)->getCheckState(1), 0);
    EXPECT_EQ(enabled(*cfg, 210), 1);
}

TEST_F(SessionConfigTest, ChangingAnAttributeRefusesWithItsMessageAndKeepsTheOldValue) {
    struct Case {
        uint32_t id;
        const char16_t* text;
        int result;
    };
    // The line buffer is refused at 3999 and taken at 4000, and refused again at 1600000001. Empty
    // or non-numeric text gives a different code from a number out of range: 12224 against 32402
    // for attribute 5, 32403 against 32443 for 202. Attribute 102 takes arbitrary text, and an id
    // not in the tree gives -1.
    const Case cases[] = {
        {5, u"3999", 32402},
        {5, u"", 12224},
        {5, u"x", 12224},
        {5, u"4000", 0},
        {5, u"1600000001", 32402},
        {6, u"-1", 32435},
        {6, u"2147483647", 0},
        {202, u"", 32403},
        {202, u"y", 32403},
        {202, u"$qvsessionerrorthreshold", 32403},
        {202, u"$QVSessionErrorThreshold", 0},
        {202, u"2147483648", 32443},
        {202, u"12", 0},
        {103, u"", 32403},
        {103, u"y", 32403},
        {103, u"$QVSessionLogCount", 0},
        {103, u"-5", 32427},
        {103, u"7", 0},
        {999, u"1", -1},
        {102, u"anything", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " := " << QvUString(c.text).toUtf8());
        auto cfg = config();
        TRepObjectAttr* node = cfg->getAttributeRoot()->find(c.id);
        const std::string before = node != nullptr ? node->getAttrValue().toUtf8() : "";
        EXPECT_EQ(cfg->changeAttribute(c.text, nullptr, c.id, nullptr), c.result);
        // The node found before the call is read again after it, so a change must edit the node in
        // place. On a refusal the text must equal what was there before, not an empty or partly
        // converted value.
        if (node != nullptr)
            EXPECT_EQ(node->getAttrValue().toUtf8(), c.result == 0 ? QvUString(c.text).toUtf8() : before);
    }
    // Switching logging by time on takes the count out of use, and marks it changed.
    auto cfg = config();
    EXPECT_EQ(cfg->changeAttribute(u"1", nullptr, 102, nullptr), 0);
    EXPECT_EQ(enabled(*cfg, 103), 0);
    EXPECT_EQ(attr(*cfg, 103)->isUsed(), 0);
    EXPECT_EQ(attr(*cfg, 103)->getCheckState(1), 1);
    // This time the node is passed in, where the earlier calls passed null and left it to be found
    // by id. Both forms must run the same follow-up on attribute 103.
    EXPECT_EQ(cfg->changeAttribute(u"0", attr(*cfg, 102), 102, nullptr), 0);
    EXPECT_EQ(enabled(*cfg, 103), 1);
    EXPECT_EQ(attr(*cfg, 103)->isUsed(), 1);
}

// ---- names and errors ----

TEST_F(SessionConfigTest, NameChecksGiveTheirMessage) {
    // Lives outside the loop because the cache holds a bare pointer to it while a case runs.
    TSessionConfig found;
    found.m_objectId = 9;
    struct Case {
        const char16_t* name;
        // Own means the cache finds the name under the id of the configuration being checked, Live
        // and Deleted mean it belongs to the other object with id 9, and None means the cache does
        // not know it.
        enum { None, Own, Live, Deleted } cacheHas;
        const char16_t* foundName;
        int accepted;
        const char* error;
    };
    // The shape of the name and the reserved word are refused without any cache entry. For a name
    // held by another object, the answer depends on that object: C_DUP against c_dup is the same
    // name ignoring case and gives 32503, a deleted holder gives 32506, and a holder since renamed
    // gives 32507 with its present name.
    const Case cases[] = {
        {u"#x", Case::None, nullptr, 0, "32497"},
        {u"null", Case::None, nullptr, 0, "32502 NULL"},
        {u"c_new", Case::None, nullptr, 1, ""},
        {u"c_me", Case::Own, nullptr, 1, ""},
        {u"c_dup", Case::Live, u"C_DUP", 0, "32503 Configuration c_dup"},
        {u"c_dup", Case::Deleted, u"c_dup", 0, "32506 Configuration"},
        {u"c_dup", Case::Live, u"c_renamed", 0, "32507 Configuration c_renamed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        TSessionConfig cfg;
        cfg.m_objectId = 3;
        cache.ids.clear();
        cache.held = nullptr;
        // For c_me the table holds id 3, equal to the configuration's own id, so keeping its own
        // name is accepted. For the c_dup cases it holds 9, and the cache then supplies the found
        // object.
        if (c.cacheHas != Case::None) cache.ids[QvUString(c.name).toUtf8()] = c.cacheHas == Case::Own ? 3 : 9;
        if (c.cacheHas == Case::Live || c.cacheHas == Case::Deleted) {
            found.setName(QvUString(c.foundName));
            found.setDeleted(c.cacheHas == Case::Deleted ? 1 : 0);
            cache.held = &found;
        }
        EXPECT_EQ(cfg.canChangeSessConfigName(QvUString(c.name), 1, &cache), c.accepted);
        EXPECT_EQ(cfg.getError().toUtf8(), c.error);
    }
}

TEST_F(SessionConfigTest, NoErrorIsShownBeforeDisplayIsEnabled) {
    RefCallbackScope callback;
    // The recorder is static and shared between tests, so it is emptied before use and again at
    // the end.
    RefMessageRecorder::reset();
    auto cfg = config();
    EXPECT_EQ(cfg->checkSessConfigName(QvUString(u"null"), 0, nullptr), 0);
    EXPECT_TRUE(RefMessageRecorder::messages().empty());
    // The same refused name is checked before and after this call. The result is 0 both times;
    // display decides only whether the message is shown, and turning it on must not replay the
    // earlier one.
    cfg->enableErrorDisplay(1);
    EXPECT_EQ(cfg->checkSessConfigName(QvUString(u"null"), 0, nullptr), 0);
    ASSERT_EQ(RefMessageRecorder::messages().size(), 1u);
    EXPECT_EQ(RefMessageRecorder::messages()[0].code, 205);
    EXPECT_EQ(RefMessageRecorder::messages()[0].text.toUtf8(), "32502 NULL");
    RefMessageRecorder::reset();
}

// ---- storing and ids ----

TEST_F(SessionConfigTest, StoringWritesTheOutcomeWithTheName) {
    struct Case {
        int op;  // 0 insert, 1 update, 2 delete
        // Given to the repository as the result of the call and expected back unchanged, so the
        // store methods have to pass the code through and not reduce it to -1.
        int failure;
        const char* call;
        const char* text;
        const char* args;
    };
    const Case cases[] = {
        {0, 0, "insertSessionConfig", "51095 cfg", "ptr, 0, 1"},
        {0, 3, "insertSessionConfig", "51096 cfg", "ptr, 0, 1"},
        {1, 0, "updateSessionConfig", "51099 cfg", "ptr"},
        {1, 3, "updateSessionConfig", "51100 cfg", "ptr"},
        {2, 0, "deleteSessionConfig", "51097 cfg", "ptr, 0"},
        {2, 3, "deleteSessionConfig", "51098 cfg", "ptr, 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto cfg = config();
        set(*cfg, 6, u"128");
        host.setResult(c.call, c.failure);
        zostrstream log;
        const int result = c.op == 0   ? cfg->insertRep(&log)
                           : c.op == 1 ? cfg->updateRep(&log)
                                       : cfg->deleteRep(&log);
        EXPECT_EQ(result, c.failure);
        EXPECT_EQ(log.str().toUtf8(), c.text);
        ASSERT_EQ(host.callCount(c.call), 1);
        EXPECT_EQ(host.calls().back().joinedArgs(), c.args);
        // Only a successful update makes the values the saved ones.
        EXPECT_EQ(attr(*cfg, 6)->getPrevValue().toUtf8(), c.op == 1 && c.failure == 0 ? "128" : "");
        // The insert, update and delete names each serve two cases, so the result and the call
        // list are reset here; otherwise the count of 1 would fail in the second case.
        host.setResult(c.call, 0);
        host.clearCalls();
    }
}

TEST_F(SessionConfigTest, TheLastSavedQueryIsExactAndPrintsIdsSigned) {
    struct Case {
        uint32_t id;
        const char* idText;
    };
    // The second id has its top bit set. 0x80000005 is 2147483653 unsigned, and less 4294967296
    // that is -2147483643, the text expected in the query.
    for (const Case& c : {Case{7, "7"}, Case{0x80000005u, "-2147483643"}}) {
        TSessionConfig cfg;
        QvUString query;
        // The third value, 3, becomes SUBJECT_ID in the query and the fourth becomes CONFIG_ID.
        // The user id 9 passed to getLastSavedQuery ends up as CHECKOUT_USER_ID.
        const RObjectID id(72, 77, 3, c.id, 1);
        EXPECT_EQ(cfg.getLastSavedQuery(query, id, 9), 0);
        // Besides matching its text, the query has to run on the reference SQL engine, which
        // catches a statement that is spelled as expected but is not valid.
        EXPECT_EQ(refRunLibrarySql(query), 0);
        EXPECT_EQ(query.toUtf8(),
                  std::string("SELECT B.LAST_SAVED, B.IS_VISIBLE  FROM  OPB_SESSION_CONFIG B WHERE "
                              "B.CONFIG_ID = ") +
                      c.idText +
                      " AND B.SUBJECT_ID = 3 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND "
                      "B.CHECKOUT_USER_ID = 9)) ORDER BY B.IS_VISIBLE DESC ");
    }
}

TEST_F(SessionConfigTest, IdsComeFromTheCacheWhenGivenElseFromTheRepository) {
    struct Case {
        bool withCache;
        int failure;
        int result;
        uint32_t id;
    };
    for (const Case& c :
         {Case{true, 0, 0, 500}, Case{false, 0, 0, 100}, Case{true, 1, -1, 0}, Case{false, 1, -1, 0}}) {
        // A fresh object for each case, because one that already had an id would keep it and draw
        // nothing.
        TSessionConfig cfg;
        cfg.changeReposit(&host);
        cache.draws.clear();
        cache.sequenceResult = c.failure;
        host.clearCalls();
        host.setResult("getNextSequence", c.failure);
        EXPECT_EQ(cfg.assignIds(c.withCache ? &cache : nullptr), c.result);
        EXPECT_EQ(cfg.getObjectId(), c.id);
        // The subject id comes from the repository's project, so it is set even in the cases where
        // the id draw fails and the object id stays 0.
        EXPECT_EQ(cfg.getSubjectId(1), 41u);
        if (c.withCache) {
            EXPECT_EQ(cache.draws, std::vector<std::string>{"SESSCFGSEQ:1"});
        } else {
            ASSERT_EQ(host.callCount("getNextSequence"), 1);
            EXPECT_EQ(host.calls().back().args[0], "\"SESSCFGSEQ\"");
        }
        if (c.result == 0) {
            EXPECT_EQ(cfg.getVersionNumber(1), 1u);
            // The version properties carry their own copy of the object id, which has to follow
            // the newly drawn one.
            EXPECT_EQ(cfg.getVersionProps(1)->getObjectId(), c.id);
        }
    }
    host.setResult("getNextSequence", 0);

    // A configuration that has an id and a version keeps both.
    TSessionConfig kept;
    kept.changeReposit(&host);
    kept.m_objectId = 12;
    kept.setVersionNumber(4, 1);
    cache.draws.clear();
    EXPECT_EQ(kept.assignIds(&cache), 0);
    EXPECT_TRUE(cache.draws.empty());
    EXPECT_EQ(kept.getObjectId(), 12u);
    EXPECT_EQ(kept.getVersionNumber(1), 4u);

    // A copy records (source id, own id) under kind 45; the copied object then takes the new id.
    RefAssertScope asserts;  // an engine without a state manager reports the reuse question
    TDeepCopy copier;
    TSessionConfig source, made, copied;
    source.m_objectId = 4;
    made.m_objectId = 80;
    // Records that source id 4 became 80. The object copied below starts with id 4, so setIds
    // finds that pair and gives it 80 instead of drawing from a sequence.
    EXPECT_EQ(made.countIds(&source, &copier, 0, 0, 0), 1);
    copied.changeReposit(&host);
    copied.m_objectId = 4;
    EXPECT_EQ(copied.setIds(&copier, 0), 1);
    EXPECT_EQ(copied.getObjectId(), 80u);
    EXPECT_EQ(copied.getSubjectId(1), 41u);
    EXPECT_EQ(copied.getVersionProps(1)->getObjectId(), 80u);
    // The user is the one logged in to the repository, so changeReposit has to come before setIds.
    EXPECT_EQ(copied.getVersionProps(1)->getUserId(), 6u);
}

// ---- archive ----

TEST_F(SessionConfigTest, ArchiveTagsKeepTheirOrderAndKinds) {
    auto cfg = config();
    cfg->setDescription(QvUString(u"nightly loads"));
    cfg->setDefault(1);
    cfg->setCreateInfo(0x2A);
    cfg->setVersionNumber(3, 1);
    cfg->setUTCRefTime(11, 1);
    set(*cfg, 103, u"$QVSessionLogCount");
    // Tag 8 holds the attribute tree and is written after 13, so the tags do not rise steadily; a
    // reader or writer sorted by number would break the format.
    EXPECT_EQ(msgs_test::blockTags(*cfg, 1),
              (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 8, 14}));
    const msgs_test::Bytes bytes = msgs_test::writeRoot(*cfg);
    std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
    auto* read = msgs_test::as<TSessionConfig>(back);
    ASSERT_NE(read, nullptr);
    int identical = 0;
    EXPECT_EQ(read->isIdentical(cfg.get(), identical), 1);
    EXPECT_EQ(read->isDefault(), 1);
    EXPECT_EQ(read->getCreateInfo(), 0x2Au);
    EXPECT_EQ(read->getVersionNumber(1), 3u);
    ASSERT_NE(read->getVersionProps(1), nullptr);
    // Writing the object that was read must reproduce the same bytes, which also catches a field
    // that is read but stored slightly differently.
    EXPECT_EQ(msgs_test::writeRoot(*read), bytes);
    // The archive names the class by number 526, so the number has to stay registered to this
    // class for stored configurations to be readable.
    EXPECT_STREQ(QvRuntimeClassManager::getRuntimeClass(526)->getClassName(), "TSessionConfig");

    // Without a tree the tag is left out; every number is an unsigned field.
    TSessionConfig bare;
    bare.setDefault(1);
    bare.setName(QvUString(u"b"));
    // Builds the expected bytes field by field and not through the class under test, so a change
    // of tag, order or field width shows up even if reading and writing change together.
    const msgs_test::Bytes bareBytes = msgs_test::writeScripted(526, [&bare](QvArchive& ar) {
        TSessionConfig base;
        // The qualified call writes just the base part and bypasses the override, which would
        // write the whole configuration.
        base.TRepositObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(1, 0);
        ar.writeUInt(2, 72);
        ar.writeString(3, QvUString(u"b"));
        ar.writeString(4, QvUString());
        ar.writeUInt(5, 1);
        for (short tag : {6, 7, 9, 10, 11, 12, 13}) ar.writeUInt(tag, 0);
        ar.writeObject(14, bare.getVersionProps(1));
        ar.writeObjectEnd();
    });
    EXPECT_EQ(msgs_test::writeRoot(bare), bareBytes);

    // The configuration component carries its configuration along and keeps it.
    TConfigInstance component;
    component.changeReposit(&host);
    // The unique_ptr still owns the configuration, so the component must not delete it. The
    // component is declared later and is therefore destroyed first.
    component.setConfig(cfg.get());
    std::unique_ptr<TObject> componentBack = msgs_test::readRoot(msgs_test::writeRoot(component));
    auto* readComponent = msgs_test::as<TConfigInstance>(componentBack);
    ASSERT_NE(readComponent, nullptr);
    ASSERT_NE(readComponent->getConfig(), nullptr);
    EXPECT_EQ(readComponent->getConfig()->getName().toUtf8(), "cfg");
    EXPECT_EQ(readComponent->getConfig()->getAttributeRoot()->find(103)->getAttrValue().toUtf8(),
              "$QVSessionLogCount");
}

// Every prefix and every flipped byte of a configuration, and of a component carrying one, reads
// back or fails cleanly. One attribute stands for the tree: each extra node only adds bytes.
TEST(SessionConfigArchive, ConfigurationAndComponentSurviveHostileBytes) {
    // One attribute keeps the archive short. The bytes are read again for each prefix and each
    // changed byte, so the cost grows roughly with the square of the length.
    SessCfgHost small(true);
    TSessionConfig cfg;
    cfg.changeReposit(&small);
    cfg.initNewSessionConfig();
    cfg.setName(QvUString(u"h"));
    // Without a tree the archive would leave out tag 8 and the run would pass without ever reading
    // an attribute node.
    ASSERT_NE(cfg.getAttributeRoot(), nullptr);
    expectHostileBytesReadOrFailWithoutHarm(msgs_test::writeRoot(cfg), msgs_test::readRoot,
                                            msgs_test::writeRoot);
    TConfigInstance component;
    component.changeReposit(&small);
    component.setConfig(&cfg);
    expectHostileBytesReadOrFailWithoutHarm(msgs_test::writeRoot(component), msgs_test::readRoot,
                                            msgs_test::writeRoot);
}

// ---- the CONFIG element ----

TEST_F(SessionConfigTest, ExportLeavesOutWhatIsNotInUse) {
    for (const char16_t* byTime : {u"0", u"1"}) {
        SCOPED_TRACE(QvUString(byTime).toUtf8());
        auto cfg = config();
        cfg->setDescription(QvUString(u"d"));
        cfg->setVersionNumber(2, 1);
        set(*cfg, 102, byTime);
        XmlDoc doc;
        TXMLExportContext context(&host, nullptr, nullptr, nullptr);
        TXMLNode made;
        // The value of 102 was set directly and no validation has run, so the export itself has to
        // work out which attributes are in use before it writes them.
        ASSERT_EQ(cfg->exportXMLNode(&doc.root, context, &made), 0);
        const TXMLNode element = doc.first();
        EXPECT_EQ(QvUString(element.getName()).toUtf8(), "CONFIG");
        EXPECT_EQ(QvUString(made.getName()).toUtf8(), "CONFIG");
        EXPECT_EQ(XmlDoc::attrNames(element),
                  (std::vector<std::string>{"NAME", "DESCRIPTION", "ISDEFAULT", "VERSIONNUMBER"}));
        EXPECT_EQ(XmlDoc::attr(element, u"ISDEFAULT"), "NO");
        EXPECT_EQ(XmlDoc::attr(element, u"VERSIONNUMBER"), "2");
        std::vector<std::string> written;
        for (size_t i = 0; i < XmlDoc::childNames(element).size(); ++i)
            written.push_back(XmlDoc::attr(XmlDoc::child(element, i), u"NAME"));
        const bool hasCount = std::find(written.begin(), written.end(), "Log count") != written.end();
        // With logging by time off the count is written; with it on the count is out of use and
        // must be missing.
        EXPECT_EQ(hasCount, QvUString(byTime) == QvUString(u"0"));
        // Recovery kind 0 takes 210, 221 and 223 out of use.
        EXPECT_EQ(std::find(written.begin(), written.end(), "Recovery one"), written.end());
        EXPECT_NE(std::find(written.begin(), written.end(), "Line buffer"), written.end());
    }
}

TEST_F(SessionConfigTest, ImportTakesTheHeaderAndRefusesWhatAConfigurationCannotBe) {
    struct Case {
        const char* what;
        QvUString name, description;
        const char16_t* child;
        int built;
        // Separate from built: a foreign child is met after the header has been taken, so that
        // case gives built 1 and failed 1, while a missing or reserved name gives built 0 and
        // failed 1.
        int failed;
        std::vector<std::string> errors, warnings;
        size_t keptDescription;
    };
    const QvUString ok(u"cfg_ok");
    // 1999 characters is the longest description kept. At 2000 the text is cut to 1999 with a
    // warning and the import goes on, whereas a bad name stops it with an error.
    const std::vector<Case> cases = {
        {"1999 characters", ok, QvUString(1999, u'd'), nullptr, 1, 0, {}, {}, 1999},
        {"2000 characters", ok, QvUString(2000, u'd'), nullptr, 1, 0, {}, {"32262 cfg_ok 1999 CONFIG"}, 1999},
        {"no name", u"", u"", nullptr, 0, 1, {"32193 NAME"}, {}, 0},
        {"a reserved name", u"null", u"", nullptr, 0, 1, {"32210 NAME"}, {}, 0},
        {"another child",
         ok,
         u"",
         u"SESSIONCOMPONENT",
         1,
         1,
         {"32244 SESSIONCOMPONENT Configuration"},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDoc doc;
        // The default flag and the version number are supplied on purpose with values the import
        // must not take: YES ends as 0, and version 4 ends as 1.
        TXMLNode element = XmlDoc::add(doc.root, u"CONFIG",
                                       {{u"NAME", c.name.c_str()},
                                        {u"DESCRIPTION", c.description.c_str()},
                                        {u"ISDEFAULT", u"YES"},
                                        {u"VERSIONNUMBER", u"4"}});
        if (c.child != nullptr) XmlDoc::add(element, c.child, {});
        SessCfgImport import(&host, &cache, false);
        TSessionConfig cfg;
        EXPECT_EQ(import.read(element, cfg), c.built);
        EXPECT_EQ(import.failed, c.failed);
        ASSERT_EQ(import.errors.size(), c.errors.size());
        // Searching backwards from position 0 and getting 0 means the text starts with the
        // expected one, so whatever follows it is ignored. The warnings are looked for anywhere in
        // the text.
        for (size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_EQ(import.errors[i].rfind(c.errors[i], 0), 0u) << import.errors[i];
        ASSERT_EQ(import.warnings.size(), c.warnings.size());
        for (size_t i = 0; i < c.warnings.size(); ++i)
            EXPECT_NE(import.warnings[i].find(c.warnings[i]), std::string::npos) << import.warnings[i];
        if (c.built) {
            EXPECT_EQ(cfg.isDefault(), 0);
            // The id is drawn from the cache, which hands out 500, and not from the repository,
            // whose sequence starts at 100.
            EXPECT_EQ(cfg.getObjectId(), 500u);
            EXPECT_EQ(cfg.getSubjectId(1), 41u);
            EXPECT_EQ(cfg.getVersionNumber(1), 1u);
            EXPECT_NE(cfg.getAttributeRoot(), nullptr);
            if (c.child == nullptr) EXPECT_EQ(cfg.getDescription().length(), c.keptDescription);
        }
    }
}

TEST_F(SessionConfigTest, ANonDefaultConfigurationSurvivesExportAndImport) {
    auto cfg = config();
    cfg->setDescription(QvUString(u"for loads"));
    // Version 1 is what an imported configuration receives. A different number here would change
    // VERSIONNUMBER in the second export, and the texts could not match.
    cfg->setVersionNumber(1, 1);
    set(*cfg, 5, u"8000");
    set(*cfg, 209, u"2");
    set(*cfg, 222, u"b");
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    XmlDoc first;
    ASSERT_EQ(cfg->exportXMLNode(&first.root, context, nullptr), 0);

    SessCfgImport import(&host, &cache, false);
    TSessionConfig read;
    ASSERT_EQ(import.read(first.first(), read), 1);
    EXPECT_EQ(import.failed, 0);
    EXPECT_EQ(value(read, 5), "8000");
    EXPECT_EQ(value(read, 222), "b");
    XmlDoc second;
    ASSERT_EQ(read.exportXMLNode(&second.root, context, nullptr), 0);
    // Comparing the two documents as text covers the attributes not checked one by one above,
    // along with their order.
    EXPECT_EQ(second.text(), first.text());
}

// ---- comparison, copies, revert, cache key ----

TEST_F(SessionConfigTest, ComparisonRowsAndIdentity) {
    for (int n : {22736, 12426, 22731, 22737}) qvSetMsgText(n, QvUString::format(u"%d", n));
    auto mine = config(u"cfg_a");
    // Differs from the first name in case alone; the two must still count as identical further
    // down.
    auto theirs = config(u"CFG_A");
    struct Case {
        bool withOther;
        unsigned char kind;
        int withVersion;
        std::vector<unsigned> leading;
    };
    // Row 12426 appears only when the version is asked for. Without it the remaining leading rows
    // close up, so 22731 moves from third to second place.
    const Case cases[] = {
        {true, TDiffNODE::BOTH, 1, {22736, 12426, 22731, 22737}},
        {true, TDiffNODE::BOTH, 0, {22736, 22731, 22737}},
        {false, TDiffNODE::FIRST, 1, {22736, 12426, 22731, 22737}},
        {false, TDiffNODE::SECOND, 0, {22736, 22731, 22737}},
    };
    for (const Case& c : cases) {
        RWTPtrOrderedVector<TDiffNODE> rows;
        EXPECT_EQ(mine->compareDiff(c.withOther ? theirs.get() : nullptr, rows, c.kind, c.withVersion), 0);
        // Further rows may follow the leading ones, so only a lower bound on the count is checked.
        ASSERT_GE(rows.entries(), c.leading.size());
        for (size_t i = 0; i < c.leading.size(); ++i) {
            EXPECT_EQ(rows[i]->getLabel().toUtf8(), std::to_string(c.leading[i]));
            // With another object the rows are marked BOTH; without one they carry the side that
            // was passed in, FIRST or SECOND. The first row is left out of this check.
            if (i > 0) EXPECT_EQ(rows[i]->getNodeType(), c.withOther ? TDiffNODE::BOTH : c.kind);
        }
        // The list holds plain pointers, so the nodes have to be destroyed here or they would leak
        // with each case.
        rows.clearAndDestroy();
    }
    int identical = 0;
    EXPECT_EQ(mine->isIdentical(theirs.get(), identical), 1);
    EXPECT_EQ(identical, 1);
    set(*theirs, 6, u"1");
    EXPECT_EQ(mine->isIdentical(theirs.get(), identical), 0);
}

TEST_F(SessionConfigTest, CopiesOwnTheirTreeAndReplaceKeepsTheIdentity) {
    auto source = config();
    source->setDefault(1);
    source->setDescription(QvUString(u"s"));
    set(*source, 6, u"256");
    // A copy without an engine keeps the default flag; with one it never is the default.
    std::unique_ptr<TRepositObject> made(source->createDeepCopy(0, nullptr));
    auto* copy = dynamic_cast<TSessionConfig*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->isDefault(), 1);
    ASSERT_NE(copy->getAttributeRoot(), nullptr);
    EXPECT_NE(copy->getAttributeRoot(), source->getAttributeRoot());
    EXPECT_NE(copy->getVersionProps(1), source->getVersionProps(1));
    set(*source, 6, u"512");
    // The source has just been changed from 256 to 512, so the old value in the copy proves that
    // the two trees share no node.
    EXPECT_EQ(value(*copy, 6), "256");
    {
        RefAssertScope asserts;  // an engine without a state manager reports the reuse question
        TDeepCopy copier;
        TSessionConfig engineCopy;
        EXPECT_EQ(engineCopy.copyObject(source.get(), 0, &copier), 1);
        EXPECT_EQ(engineCopy.isDefault(), 0);
    }

    auto target = config(u"other");
    target->m_objectId = 30;
    target->m_subjectId = 3;
    // The addresses are kept to show that replaceObject fills the target's existing tree and
    // properties and does not swap in the source's, which the source still owns.
    TRepObjectAttr* ownTree = target->getAttributeRoot();
    TRepVersionProps* ownProps = target->getVersionProps(1);
    ASSERT_EQ(target->replaceObject(source.get(), 0, nullptr), 1);
    EXPECT_EQ(target->getObjectId(), 30u);
    EXPECT_EQ(target->getSubjectId(1), 3u);
    // The source is the default configuration, yet the target must not become a second one. Name
    // and values are taken over, while the ids and the default flag are not.
    EXPECT_EQ(target->isDefault(), 0);
    EXPECT_EQ(target->getName().toUtf8(), "cfg");
    EXPECT_EQ(target->getAttributeRoot(), ownTree);
    EXPECT_EQ(target->getVersionProps(1), ownProps);
    EXPECT_EQ(value(*target, 6), "512");
}

TEST_F(SessionConfigTest, RevertReportsEachOutcome) {
    struct Case {
        const char* name;
        bool alreadyReverted;
        bool isNew;
        int inRepository;
        // Flag 0x8 silences the reports: the missing configuration still gives -1, but no code is
        // recorded.
        uint32_t flags;
        bool temporary;
        bool stored;
        unsigned nameUsed;
        int result;
        std::vector<unsigned> codes;
    };
    // The cases follow the order of the checks: already reverted, never saved, present in the
    // repository, fetched, name free. A missing object reports 118 and then 131, or 141 if it is
    // temporary.
    const Case cases[] = {
        {"already reverted", true, false, 1, 0, false, true, 0, 0, {}},
        {"never saved", false, true, 1, 0, false, true, 0, -1, {137}},
        {"gone", false, false, 0, 0, false, false, 0, -1, {118, 131}},
        {"gone, temporary", false, false, 0, 0, true, false, 0, -1, {118, 141}},
        {"gone, quietly", false, false, 0, 0x8, false, false, 0, -1, {}},
        {"fetch fails", false, false, 1, 0, false, false, 0, -1, {119}},
        {"name used", false, false, 1, 0, false, true, 1, -1, {120}},
        {"reverted", false, false, 1, 0, false, true, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = config();
        saved->setDescription(QvUString(u"saved"));
        set(*saved, 6, u"99");
        host.stored = c.stored ? msgs_test::writeRoot(*saved) : msgs_test::Bytes{};
        auto cfg = config();
        cfg->setDescription(QvUString(u"changed"));
        cfg->setNew(c.isNew ? 1 : 0);
        cfg->setModified(1);
        cfg->setTemporary(c.temporary ? 1 : 0);
        host.setResult("isSessionConfigInRepository", c.inRepository);
        // Cleared after the setup, so that the counts and arguments checked below come from revert
        // alone.
        host.clearCalls();
        cache.nameUsed = c.nameUsed;
        SessCfgRevert manager(&cache);
        if (c.alreadyReverted) manager.setRevertedObject(cfg.get());
        EXPECT_EQ(cfg->revert(&manager, c.flags), c.result);
        EXPECT_EQ(manager.codes, c.codes);
        if (c.alreadyReverted || c.isNew) EXPECT_EQ(host.callCount("fetchObjectOfType"), 0);
        // An object gone from the repository is turned back into an unsaved one: new, modified and
        // with no last-saved time. This holds for the quiet case too, as the flag affects the
        // reports and not the state.
        if (c.inRepository == 0) {
            EXPECT_TRUE(cfg->isNew());
            EXPECT_TRUE(cfg->isModified());
            EXPECT_TRUE(cfg->getLastSaved().isEmpty());
        }
        if (c.result == 0 && !c.alreadyReverted) {
            EXPECT_EQ(cfg->getDescription().toUtf8(), "saved");
            EXPECT_EQ(value(*cfg, 6), "99");
            EXPECT_FALSE(cfg->isModified());
            EXPECT_EQ(manager.isRevertedObject(cfg.get()), 1);
            ASSERT_EQ(host.callCount("fetchObjectOfType"), 1);
            // Read as folder 41, id 7, type 72, then version 0 and reference time 0, a null object
            // pointer on entry, and mode 1.
            for (const RefCall& call : host.calls())
                if (call.name == "fetchObjectOfType")
                    EXPECT_EQ(call.joinedArgs(), "41, 7, 72, 0, 0, null, 1");
        }
    }
}

TEST_F(SessionConfigTest, TheAgentCacheKeyIsMadeOnce) {
    TRepAgentCache agent(8, 0);
    auto cfg = config();
    cfg->setVersionNumber(2, 1);
    cfg->setRepCacheId(&agent, nullptr);
    ASSERT_NE(cfg->getCacheId(), nullptr);
    const TRepCacheId* key = cfg->getCacheId();
    EXPECT_EQ(key->getObjectId(), 7u);
    EXPECT_EQ(key->getFolderId(), 41u);
    EXPECT_EQ(key->getObjectType(), 72u);
    EXPECT_EQ(key->getVersionNumber(), 2u);
    // A key for a different object is offered on the second call. The configuration already has
    // one, so it must keep the same key object, checked by address, with id 7 and not 9.
    TRepCacheId other(9, 1, 72, 0, 1, 0, 0, nullptr);
    cfg->setRepCacheId(&agent, &other);
    EXPECT_EQ(cfg->getCacheId(), key);
    EXPECT_EQ(cfg->getCacheId()->getObjectId(), 7u);
}

// ---- the configuration component ----

TEST_F(SessionConfigTest, TheComponentChecksAndChangesThroughItsConfiguration) {
    auto cfg = config();
    TConfigInstance component;
    component.changeReposit(&host);
    // Without a configuration nothing is checked or changed.
    EXPECT_EQ(component.validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    component.setConfig(cfg.get());
    ASSERT_NE(component.m_attributeRoot, nullptr);
    // The component works on a copy of the tree, so its values can depart from the configuration's
    // without changing it.
    EXPECT_NE(component.m_attributeRoot, cfg->getAttributeRoot());
    EXPECT_EQ(component.validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
    // The two checks report in opposite senses: validateAtts gives 1 when the attributes are good,
    // while validateObj gives 0 for a good object and 1 for a bad one.
    EXPECT_EQ(component.validateObj(nullptr, nullptr, nullptr, nullptr, 0), 0);
    // A change goes into the component's tree by the configuration's rules.
    EXPECT_EQ(component.changeAttribute(u"3999", nullptr, 5, nullptr), 32402);
    EXPECT_EQ(component.changeAttribute(u"$QVSessionLogCount", nullptr, 103, nullptr), 0);
    EXPECT_EQ(component.m_attributeRoot->find(103)->getAttrValue().toUtf8(), "$QVSessionLogCount");
    EXPECT_EQ(value(*cfg, 103), "0");
    // Kind 1 with attribute 210 still empty breaks the recovery rule. The configuration's own tree
    // still has kind 0, so error 32869 shows that the component's values are the ones checked.
    component.m_attributeRoot->find(209)->setValue(QvUString(u"1"));
    QvUString error;
    EXPECT_EQ(component.validateAtts(nullptr, nullptr, &error, nullptr, 0, nullptr), 0);
    EXPECT_EQ(error.toUtf8(), "32869");
    EXPECT_EQ(component.validateObj(nullptr, nullptr, &error, nullptr, 0), 1);
}

}  // namespace
