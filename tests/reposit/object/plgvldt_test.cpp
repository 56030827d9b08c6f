/*
 * Checks TPluginValidator, first its rules on plain texts (names, numbers, versions), then those
 * that compare an incoming plug-in document with the plug-ins registered in a repository. A rule
 * answers 1 for a pass and 0 for a refusal, and writes a numbered message to the stream it is
 * given. The tests install short texts for these numbers, so the output shows which rule fired and
 * with what values. Registered data is fetched once per repository into caches shared by the
 * process; cleanValidator empties them, and a test must call it before changed host data is seen.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/template.h"
#include "reposit/object/textlink.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tplgvldt.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesextn.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/assertrecorder.h"

namespace {

// One name with the set it is checked against. The message is given without its line end, which
// the test adds before it compares.
struct NameCase {
    QvUString name;
    int charSet;
    int expected;
    const char* message;  // the message number written, or empty when the name passes
};

}  // namespace

TEST(PluginValidatorNames, RuleOrderSetsAndReservedWords) {
    // Each text is its own number followed by the values the rule inserts. The doubled percent
    // signs survive the first format call as %s, which the validator then fills with the character
    // and the name.
    for (int n : {58013, 58014}) qvSetMsgText(n, QvUString::format(u"%d", n));
    for (int n : {58015, 58016, 58150}) qvSetMsgText(n, QvUString::format(u"%d [%%s] %%s", n));
    qvSetMsgText(58018, u"58018 %s");
    // The length limit lies between 79 and 80. Set 0 refuses a hyphen and allows a blank, set 1
    // does the opposite, and a dot passes in set 2 but not in set 3. A bad first character is
    // reported as 58015 and a later one as 58016. Reserved words match in any case but only as the
    // whole name: "sYsDaTe" is refused and "SysDateTime" passes.
    const NameCase cases[] = {
        {QvUString(79, u'a'), 0, 1, ""},
        {QvUString(80, u'a'), 0, 0, "58014"},
        {u"", 0, 0, "58013"},
        {u"7up", 0, 0, "58015 [7] 7up"},
        {u"\u0663x", 0, 0, "58015 [\u0663] \u0663x"},  // a digit of another script
        {u"@home", 0, 0, "58015 [@] @home"},
        {u"my-domain", 0, 0, "58016 [-] my-domain"},
        {u"my-domain", 1, 1, ""},
        {u"my domain", 0, 1, ""},
        {u"my domain", 1, 0, "58016 [ ] my domain"},
        {u"lib.so", 2, 1, ""},
        {u"lib.so", 3, 0, "58016 [.] lib.so"},
        {u"a\u00e9", 0, 0, "58150 [\u00e9] a\u00e9"},
        {u"sYsDaTe", 0, 0, "58018 sYsDaTe"},
        {u"SysDateTime", 0, 1, ""},
        {u"Proc_Result", 4, 0, "58018 Proc_Result"},
    };
    for (const NameCase& c : cases) {
        // Each case needs a new validator, because the first check fixes the character set; a
        // shared one would judge every case by set 0.
        TPluginValidator validator;
        zostrstream stream;
        EXPECT_EQ(validator.checkName(c.name, &stream, c.charSet), c.expected) << c.name.toUtf8();
        // An empty message means that nothing may be written, not even a line end.
        const QvUString expectedText = *c.message ? QvUString(c.message) + u"\n" : QvUString();
        EXPECT_EQ(stream.str().toUtf8(), expectedText.toUtf8()) << c.name.toUtf8();
        // Without a stream the rule only answers.
        TPluginValidator silent;
        EXPECT_EQ(silent.checkName(c.name, nullptr, c.charSet), c.expected);
    }
}

TEST(PluginValidatorNames, FirstCheckFixesTheCharacterSet) {
    TPluginValidator validator;
    EXPECT_EQ(validator.checkName(u"plain", nullptr, 1), 1);
    // Set 0 refuses the hyphen, but this validator stays with set 1.
    EXPECT_EQ(validator.checkName(u"with-hyphen", nullptr, 0), 1);
    // Set 0 would let the blank pass, so this refusal also shows that set 1 is still in force.
    EXPECT_EQ(validator.checkName(u"with blank", nullptr, 0), 0);
}

TEST(PluginValidatorNames, InvalidCharacterSets) {
    QvUString common;
    TPluginValidator::getInvalidChars(common, 3);
    // Set 3 serves as the base for the others: sets 1 and 0 each add one character to its 29.
    EXPECT_EQ(common.length(), 29u);
    QvUString set;
    TPluginValidator::getInvalidChars(set, 1);
    EXPECT_EQ(set, common + u" ");
    // The same string is passed again without being cleared. getInvalidChars replaces its content;
    // if it appended, the comparison below would fail.
    TPluginValidator::getInvalidChars(set, 0);
    EXPECT_EQ(set, common + u"-");
    TPluginValidator::getInvalidChars(set, 2);
    // Set 2 leaves out the dot, the colon and the backslash: 29 - 3 = 26.
    EXPECT_EQ(set.length(), 26u);
    for (QvUChar c : {u'.', u':', u'\\'}) EXPECT_EQ(set.find(c), QvUString::npos);
    EXPECT_EQ(TPluginValidator::isCharIllegal(u'\t', 4), 1);
    EXPECT_EQ(TPluginValidator::isCharIllegal(u'_', 0), 0);
    EXPECT_EQ(TPluginValidator::isFirstCharIllegal(u'@'), 1);
    EXPECT_EQ(TPluginValidator::isFirstCharIllegal(u'_'), 0);
}

TEST(PluginValidatorNumbers, UnsignedAndSignedTexts) {
    struct Case {
        const QvUChar* text;
        int uintOk;
        int intOk;
    };
    // A sign may stand only in first place, plus for the unsigned check and minus for the signed
    // one. An empty text and a sign alone both pass, so a caller that needs a value must check for
    // digits itself. Blanks and digits of other scripts are refused.
    const Case cases[] = {
        {u"", 1, 1},  {u"0", 1, 1},   {u"+", 1, 0},  {u"+12", 1, 0}, {u"1+2", 0, 0}, {u"-12", 0, 1},
        {u"-", 0, 1}, {u"1-2", 0, 0}, {u" 1", 0, 0}, {u"1 ", 0, 0},  {u"1a", 0, 0},  {u"\u0663", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TPluginValidator::isValidUInt(c.text), c.uintOk) << QvUString(c.text).toUtf8();
        EXPECT_EQ(TPluginValidator::isValidInteger(c.text), c.intOk) << QvUString(c.text).toUtf8();
    }
    // Null is refused although the empty text passes.
    EXPECT_EQ(TPluginValidator::isValidUInt(nullptr), 0);
    EXPECT_EQ(TPluginValidator::isValidInteger(nullptr), 0);
}

TEST(PluginValidatorVersions, FormatAndOrder) {
    struct Case {
        const QvUChar* text;
        int ok;
    };
    // Exactly three groups of digits with two dots between them. An empty group, a fourth group, a
    // letter or a trailing blank makes the text invalid; the length of a group does not matter in
    // these cases.
    const Case cases[] = {
        {u"1.0.0", 1}, {u"10.200.3000", 1}, {u"1.0", 0},   {u"1..0", 0}, {u"1.0.0.", 0},
        {u".1.0", 0},  {u"1.0.0.0", 0},     {u"1.a.0", 0}, {u"", 0},     {u"1.0.0 ", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPluginValidator::checkVersionFormat(c.text), c.ok) << QvUString(c.text).toUtf8();
    EXPECT_EQ(TPluginValidator::checkVersionFormat(nullptr), 0);

    uint32_t major = 0, minor = 0, patch = 0;
    TPluginValidator::parseVersion(u"3.14.159", major, minor, patch);
    EXPECT_EQ(major, 3u);
    EXPECT_EQ(minor, 14u);
    EXPECT_EQ(patch, 159u);

    // Parts are compared as numbers from left to right: 2 is less than 10, where a comparison of
    // texts would put "10" before "2". A higher first part wins whatever follows.
    EXPECT_EQ(TPluginValidator::compareVersion(u"1.2.0", u"1.10.0"), -1);
    EXPECT_EQ(TPluginValidator::compareVersion(u"1.10.0", u"1.2.0"), 1);
    EXPECT_EQ(TPluginValidator::compareVersion(u"2.0.0", u"1.99.99"), 1);
    EXPECT_EQ(TPluginValidator::compareVersion(u"1.2.3", u"1.2.3"), 0);
    EXPECT_EQ(TPluginValidator::compareVersion(u"1.2.3", u"1.2.4"), -1);

    AssertRecorder asserts;
    // A malformed version raises an assertion and gives 0, the same answer as for equal versions.
    // Callers therefore have to run checkVersionFormat first.
    EXPECT_EQ(TPluginValidator::compareVersion(u"", u"1.0.0"), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

// ==== rules against the document and the registered plug-ins ====

namespace {

// Gives each rule message a short text made of its number and its inserts. The kinds and the order
// of the inserts must fit what the validator passes, %u for numbers and %s for texts.
void installRuleMessages() {
    const std::pair<int, const char16_t*> texts[] = {
        {58022, u"58022 %s %s"},    {58023, u"58023 %u %s"},    {58024, u"58024 %s"},
        {58025, u"58025 %u %s"},    {58027, u"58027 %s %s"},    {58041, u"58041 %s"},
        {58042, u"58042 %u %s"},    {58069, u"58069 %u %s"},    {58071, u"58071 %u %s"},
        {58072, u"58072 %u %s"},    {58073, u"58073 %s"},       {58078, u"58078 %u %s"},
        {58080, u"58080 %u %u"},    {58101, u"58101 %s"},       {58102, u"58102 %s"},
        {58105, u"58105 %s %s %s"}, {58106, u"58106 %s %s %s"}, {58148, u"58148 %s %u %u"},
        {58170, u"58170 %s"},       {58171, u"58171 %s"},       {58172, u"58172 %s"},
        {58178, u"58178 %s"},       {58179, u"58179 %u %s"},    {58183, u"58183 %s %s"},
        {58184, u"58184 %s %s"},    {58185, u"58185 %s %s"},    {58186, u"58186 %s %s"},
        {58187, u"58187 %s"},       {58188, u"58188 %s %s"},    {58189, u"58189 %s %s"},
        {58190, u"58190 %s %s"},    {58197, u"58197 %u"},       {58076, u"58076 %s"},
        {58074, u"58074 %u %s"},    {58075, u"58075 %s"},       {58202, u"58202 %u %s"},
        {58204, u"58204 %s %u"},    {58032, u"58032 %s"},       {58033, u"58033 %u %s"},
        {58045, u"58045 %u %u"},    {58088, u"58088 %u %u"},
    };
    for (const auto& [n, text] : texts) qvSetMsgText(n, QvUString(text));
}

// Builds a plug-in that the caller has to free. A component is given as kind, id, version and a
// last number that is 1 when the plug-in declares the component and 0 when it only refers to it.
// In these tests kind 1 is a domain, 4 a reader extension, 256 a connection and 512 a template.
TRepPlugin* makePlugin(uint32_t vendorId, const char16_t* vendorName, uint32_t pluginId, const char16_t* name,
                       std::initializer_list<TRepPluginComponent> components = {}, uint32_t options = 0) {
    auto* plugin = new TRepPlugin;
    plugin->setVendorId(vendorId);
    plugin->setVendorName(vendorName);
    plugin->setPluginId(pluginId);
    plugin->setName(name);
    plugin->setBitOptions(options);
    // The elements of an initializer list are constant and end with the call, so each one is
    // copied to the heap before it is added.
    for (const TRepPluginComponent& component : components)
        EXPECT_EQ(0, plugin->addComponent(new TRepPluginComponent(component)));
    return plugin;
}

// A repository whose registered plug-in metadata the test sets; every fetch is logged by the
// reference host and hands out copies, as a host's fetch would.
class RegisteredHost : public TRefRepository {
  public:
    // The vectors below hold the test's originals and do not free them by themselves. The copies
    // handed out by the fetches belong to whoever fetched them.
    ~RegisteredHost() override {
        plugins.clearAndDestroy();
        connections.clearAndDestroy();
        domains.clearAndDestroy();
        templates.clearAndDestroy();
    }
    int fetchMMDPlugins(RWTPtrOrderedVector<TRepPlugin>& out) override {
        // The base call comes first because it logs the call and supplies the scripted result. The
        // copies are added even when that result is a failure, so a caller has to go by the result
        // and not by the list.
        const int result = TRefRepository::fetchMMDPlugins(out);
        for (const TRepPlugin* p : plugins) out.append(new TRepPlugin(*p));
        return result;
    }
    int fetchConnectionSubtypes(RWTPtrOrderedVector<TRepCnxSubtype>& out) override {
        const int result = TRefRepository::fetchConnectionSubtypes(out);
        for (const TRepCnxSubtype* k : connections) out.append(new TRepCnxSubtype(*k));
        return result;
    }
    int fetchMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*& out) override {
        const int result = TRefRepository::fetchMMDDomains(out);
        // Here the list is passed as a pointer, which must point to a vector once the base call is
        // done.
        for (const TRepMMDMxtnDomain* d : domains) out->append(new TRepMMDMxtnDomain(*d));
        return result;
    }
    int fetchMMDTemplates(RWTPtrOrderedVector<TRepTemplate>& out) override {
        const int result = TRefRepository::fetchMMDTemplates(out);
        for (const TRepTemplate* t : templates) out.append(new TRepTemplate(*t));
        return result;
    }
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
        const int result = TRefRepository::fetchSessionExtensions(out);
        // Extensions are kept as plain tuples and built anew for each fetch, so the destructor has
        // nothing to free for them.
        for (const auto& [type, subtype, name] : extensions) out.append(makeExtension(type, subtype, name));
        return result;
    }
    static TRepSessionExtension* makeExtension(uint32_t type, uint32_t subtype, const char16_t* name) {
        auto* extension = new TRepSessionExtension;
        extension->setExtnType(type, subtype);
        extension->setName(name);
        return extension;
    }
    // The registered session extensions: type, subtype, name.
    std::vector<std::tuple<uint32_t, uint32_t, const char16_t*>> extensions;
    RWTPtrOrderedVector<TRepPlugin> plugins;
    RWTPtrOrderedVector<TRepCnxSubtype> connections;
    RWTPtrOrderedVector<TRepMMDMxtnDomain> domains;
    RWTPtrOrderedVector<TRepTemplate> templates;
};

// The caches are process-wide: every test starts and ends with them empty.
class PluginValidatorRules : public ::testing::Test {
  protected:
    void SetUp() override {
        // Emptying before the test as well as after it keeps lists left by other tests in the
        // process from answering for this one.
        TPluginValidator::cleanValidator();
        installRuleMessages();
    }
    void TearDown() override { TPluginValidator::cleanValidator(); }
    // What was written since the last call.
    std::string taken() {
        // The stream keeps growing, so m_seen remembers how much has been handed out and only the
        // rest is returned. A test must call this after each step that writes, or the next check
        // also sees the earlier text.
        const std::string all = stream.str().toUtf8();
        const std::string text = all.substr(m_seen);
        m_seen = all.size();
        return text;
    }
    RegisteredHost host;
    zostrstream stream;
    size_t m_seen = 0;
};

TRepMMDMxtnDomain* makeDomain(uint32_t vendorId, uint32_t id, const char16_t* name) {
    auto* domain = new TRepMMDMxtnDomain;
    domain->setVendorId(vendorId);
    domain->setDomainId(id);
    domain->setName(name);
    return domain;
}

TRepLibrary* makeLibrary(const char16_t* name, uint32_t libType, uint32_t osType) {
    auto* library = new TRepLibrary;
    library->setName(name);
    library->setLibType(libType);
    library->setOsType(osType);
    // All libraries get the same owner, so the duplicate check compares them with each other.
    library->setOwner(0, 0, 512, 200001);
    return library;
}

}  // namespace

TEST_F(PluginValidatorRules, PluginIdentityAgainstTheDocument) {
    RWTPtrOrderedVector<TRepPlugin> document;
    std::unique_ptr<TRepPlugin> first(makePlugin(7, u"Acme", 1, u"First"));
    // The vector only points at the plug-in; first stays its owner, so the vector must not be
    // emptied with clearAndDestroy.
    document.append(first.get());
    // The name clashes within a vendor in any case, and so does the id. One vendor name may not
    // stand for two vendor ids: "ACME" with 8 meets "Acme" with 7. A vendor with another id and
    // another name may reuse both the plug-in id and the plug-in name.
    struct Case {
        uint32_t vendorId;
        const char16_t* vendorName;
        uint32_t pluginId;
        const char16_t* name;
        const char* message;
    } cases[] = {
        {7, u"Acme", 2, u"FIRST", "58022 FIRST Acme\n"},
        {7, u"Acme", 1, u"Second", "58023 1 Second\n"},
        {8, u"ACME", 1, u"First", "58148 ACME 8 7\n"},
        {8, u"Other", 1, u"First", ""},
    };
    for (const Case& c : cases) {
        TPluginValidator validator(&host);
        // Starts at a value the rule does not produce, so the test sees that it is set to 0 on
        // success and on refusal.
        int replaces = 9;
        const int ok = validator.checkDuplicatePluginNameAndId(c.vendorId, c.pluginId, c.vendorName, c.name,
                                                               document, replaces, 0, 0, &stream);
        EXPECT_EQ(ok, *c.message ? 0 : 1) << c.message;
        EXPECT_EQ(replaces, 0);
        EXPECT_EQ(taken(), c.message);
    }
}

TEST_F(PluginValidatorRules, ReplacingMarksTheRegisteredPluginDeletedUnlessItIsProtected) {
    host.plugins.append(makePlugin(7, u"Acme", 1, u"Old"));
    host.plugins.append(makePlugin(7, u"Acme", 2, u"Locked", {}, TRepPlugin::OPT_PROTECTED));
    RWTPtrOrderedVector<TRepPlugin> none;
    TPluginValidator validator(&host);
    int replaces = 0;
    // Of the two numbers before the stream, the first allows an existing plug-in to be replaced
    // and the second extends that to a protected one. With both at 0, the id that is already taken
    // is a conflict.
    EXPECT_EQ(validator.checkDuplicatePluginNameAndId(7, 1, u"Acme", u"New", none, replaces, 0, 0, &stream),
              0);
    EXPECT_EQ(taken(), "58023 1 New\n");

    // The same request with replacing allowed passes, sets replaces to 1 and marks plug-in 1 as
    // deleted.
    EXPECT_EQ(validator.checkDuplicatePluginNameAndId(7, 1, u"Acme", u"New", none, replaces, 1, 0, &stream),
              1);
    EXPECT_EQ(replaces, 1);
    EXPECT_EQ(taken(), "");
    // What is marked is the cached registered plug-in, which the follow-up lists report.
    TPluginCollector collector(1);
    validator.getRepPluginComponentsToDelete(collector);
    ASSERT_EQ(collector.getPlugins().entries(), 1u);
    EXPECT_EQ(collector.getPlugins()[0]->getName(), QvUString(u"Old"));

    EXPECT_EQ(validator.checkDuplicatePluginNameAndId(7, 2, u"Acme", u"New", none, replaces, 1, 0, &stream),
              0);
    // The refusal also takes back the 1 left by the earlier call, so replaces speaks for the
    // latest check alone.
    EXPECT_EQ(replaces, 0);
    EXPECT_EQ(taken(), "58197 2\n");
    EXPECT_EQ(validator.checkDuplicatePluginNameAndId(7, 2, u"Acme", u"New", none, replaces, 1, 1, &stream),
              1);
    EXPECT_EQ(replaces, 1);
    // Another registered plug-in of the vendor with the same name still conflicts.
    EXPECT_EQ(validator.checkDuplicatePluginNameAndId(7, 3, u"Acme", u"old", none, replaces, 1, 0, &stream),
              0);
    // Plug-in 1 is already marked deleted at this point, yet its name still counts: "old" meets
    // "Old" without regard to case, and permission to replace id 3 does not help.
    EXPECT_EQ(taken(), "58022 old Acme\n");
}

TEST_F(PluginValidatorRules, RegisteredComponentsOfAnotherVendorConflictOnTheirKeys) {
    // One plug-in of vendor 7 declares a domain, a connection and a template. This declaration is
    // what makes the registered objects below belong to vendor 7.
    host.plugins.append(
        makePlugin(7, u"Acme", 1, u"Mine",
                   {{1, 200001, u"1.0.0", 1}, {256, 200003, u"1.0.0", 1}, {512, 200004, u"1.0.0", 1}}));
    host.domains.append(makeDomain(7, 200001, u"MyDomain"));
    host.domains.append(makeDomain(0, 200002, u"Orphan"));  // declared by no plug-in
    host.connections.append(new TRepCnxSubtype(77, 200003));
    host.connections[0]->setName(u"MyQueue");
    auto* registeredTemplate = new TRepTemplate;
    registeredTemplate->setTemplateId(200004);
    registeredTemplate->setTemplateName(u"MyTemplate");
    host.templates.append(registeredTemplate);
    // Neither this template nor its id 200010 is declared by the plug-in above; the entry is here
    // for the rule on kind 2.
    auto* login = new TRepTemplate;
    login->setTemplateId(200010);
    login->setTemplateKind(2);
    login->setTemplateName(u"Login");
    host.templates.append(login);

    TPluginValidator validator(&host);
    RWTPtrOrderedVector<TRepMMDMxtnDomain> noDomains;
    // The owner may bring its own component again under the same id and name; the same id from
    // vendor 8 is refused.
    EXPECT_EQ(validator.checkDuplicateDomainNameAndId(7, 200001, u"MyDomain", noDomains, &stream), 1);
    EXPECT_EQ(validator.checkDuplicateDomainNameAndId(8, 200001, u"Theirs", noDomains, &stream), 0);
    EXPECT_EQ(taken(), "58042 200001 Theirs\n");
    // Nobody declares 200002, so vendor 7 cannot claim it either, even with the matching name.
    EXPECT_EQ(validator.checkDuplicateDomainNameAndId(7, 200002, u"Orphan", noDomains, &stream), 0);
    EXPECT_EQ(taken(), "58042 200002 Orphan\n");
    // A new id does not help when the name is taken, and the name matches in any case.
    EXPECT_EQ(validator.checkDuplicateDomainNameAndId(7, 200009, u"mydomain", noDomains, &stream), 0);
    EXPECT_EQ(taken(), "58041 mydomain\n");

    EXPECT_EQ(validator.checkDuplicateCnxNameAndId(7, 77, 200003, u"MyQueue", nullptr, &stream), 1);
    EXPECT_EQ(validator.checkDuplicateCnxNameAndId(8, 77, 200003, u"Theirs", nullptr, &stream), 0);
    EXPECT_EQ(taken(), "58025 200003 Theirs\n");
    // The subtype is the registered one but the type is 73 instead of 77. What gets reported is
    // the name clash, not the clash of ids.
    EXPECT_EQ(validator.checkDuplicateCnxNameAndId(7, 73, 200003, u"MYQUEUE", nullptr, &stream), 0);
    EXPECT_EQ(taken(), "58024 MYQUEUE\n");

    RWTPtrOrderedVector<TRepositObject> noTemplates;
    EXPECT_EQ(validator.checkDuplicateTemplateNameIdType(7, 200004, u"MyTemplate", 1, noTemplates, &stream),
              1);
    EXPECT_EQ(validator.checkDuplicateTemplateNameIdType(8, 200004, u"Theirs", 1, noTemplates, &stream), 0);
    EXPECT_EQ(taken(), "58179 200004 Theirs\n");
    // Id and name are both new. The refusal comes from the kind: there may be only one template of
    // kind 2, and the message names the one that exists.
    EXPECT_EQ(validator.checkDuplicateTemplateNameIdType(7, 200011, u"OtherLogin", 2, noTemplates, &stream),
              0);
    EXPECT_EQ(taken(), "58186 OtherLogin Login\n");
    // Inside the document: the same kind-2 rule, the id before the name.
    TRepTemplate documentLogin;
    documentLogin.setTemplateId(200020);
    documentLogin.setTemplateKind(2);
    documentLogin.setTemplateName(u"DocLogin");
    // The list now holds an object from the stack, so it has to be emptied with clear() at the end
    // and not with clearAndDestroy.
    noTemplates.append(&documentLogin);
    host.templates.clearAndDestroy();
    // Removing the host's templates is not enough, because the validator would go on answering
    // from the cached list with "Login" in it.
    TPluginValidator::cleanValidator();
    EXPECT_EQ(validator.checkDuplicateTemplateNameIdType(7, 200021, u"Second", 2, noTemplates, &stream), 0);
    EXPECT_EQ(taken(), "58185 Second DocLogin\n");
    // Both the id and the name clash here, and only the id is reported.
    EXPECT_EQ(validator.checkDuplicateTemplateNameIdType(7, 200020, u"doclogin", 1, noTemplates, &stream), 0);
    EXPECT_EQ(taken(), "58179 200020 doclogin\n");
    noTemplates.clear();
}

TEST_F(PluginValidatorRules, AFailedFetchFailsTheRuleSilentlyAndIsNotRepeated) {
    // The scripted -1 reaches the validator as the result of the fetch.
    host.setResult("fetchMMDDomains", -1);
    TPluginValidator validator(&host);
    RWTPtrOrderedVector<TRepMMDMxtnDomain> none;
    EXPECT_EQ(validator.checkDuplicateDomainNameAndId(7, 200001, u"D", none, &stream), 0);
    EXPECT_EQ(taken(), "");
    // The second call passes: the failed fetch left an empty list in the cache, and it is not
    // tried again, as the call count of 1 shows. Only the first check after a failure tells the
    // caller that something went wrong.
    EXPECT_EQ(validator.checkDuplicateDomainNameAndId(7, 200001, u"D", none, &stream), 1);
    EXPECT_EQ(host.callCount("fetchMMDDomains"), 1);
    // Templates count any non-zero answer as a failure.
    host.setResult("fetchMMDTemplates", 3);
    // The answer 3 is positive and still fails the rule, so a test for negative results alone
    // would miss it.
    RWTPtrOrderedVector<TRepositObject> noTemplates;
    EXPECT_EQ(validator.checkDuplicateTemplateNameIdType(7, 200004, u"T", 1, noTemplates, &stream), 0);
}

TEST_F(PluginValidatorRules, NotNewerDocumentComponentTakesTheRegisteredVersionAndIsNotStoredAgain) {
    // The registered 1.10.0 is newer than the incoming 1.2.0, because 10 is greater than 2. The
    // 9.0.0 of the next plug-in has the same component id but belongs to vendor 9 and must not be
    // used.
    host.plugins.append(makePlugin(7, u"Acme", 2, u"Registered", {{1, 200001, u"1.10.0", 1}}));
    host.plugins.append(makePlugin(9, u"Other", 2, u"OtherVendor", {{1, 200001, u"9.0.0", 1}}));
    RWTPtrOrderedVector<TImportedPlugin> records;
    auto* record = new TImportedPlugin(makePlugin(7, u"Acme", 3, u"Incoming", {{1, 200001, u"1.2.0", 1}}));
    record->getDomainList().append(makeDomain(7, 200001, u"Shared"));
    records.append(record);

    TPluginValidator validator(&host);
    validator.fixComponentVersion(records, 0, &stream);
    EXPECT_EQ(taken(), "58189 Shared Incoming\n");
    // The document's component is raised from 1.2.0 to the registered version, so the stored
    // plug-in will not claim an older one.
    EXPECT_EQ((*record->getPlugin()->getComponents())[0]->getComponentVersion(), QvUString(u"1.10.0"));
    // The domain is only marked as deleted and stays in the record's list. getMMDDomains leaves
    // marked ones out, which keeps it from being stored again.
    EXPECT_TRUE(record->getDomainList()[0]->isDeleted());
    RWTPtrOrderedVector<TRepMMDMxtnDomain> live;
    record->getMMDDomains(live);
    EXPECT_TRUE(live.isEmpty());
    RWTPtrOrderedVector<TRepPlugin> modified;
    validator.getRepUpdateNeededPlugins(modified);
    // The registered plug-in already has the higher version, so nothing needs to be updated there.
    EXPECT_TRUE(modified.isEmpty());
    records.clearAndDestroy();
}

TEST_F(PluginValidatorRules, NewerDocumentComponentUpdatesTheRegisteredRecord) {
    host.plugins.append(makePlugin(7, u"Acme", 2, u"Registered", {{1, 200001, u"1.10.0", 1}}));
    RWTPtrOrderedVector<TImportedPlugin> records;
    auto* record = new TImportedPlugin(makePlugin(7, u"Acme", 3, u"Incoming", {{1, 200001, u"1.10.1", 1}}));
    record->getDomainList().append(makeDomain(7, 200001, u"Shared"));
    records.append(record);
    // A failed record takes no part.
    auto* failed = new TImportedPlugin(makePlugin(7, u"Acme", 4, u"Failed", {{1, 200001, u"5.0.0", 1}}));
    // Without the error flag, version 5.0.0 of this record would be the highest and would win over
    // 1.10.1.
    failed->setError(1);
    records.append(failed);

    TPluginValidator validator(&host);
    validator.fixComponentVersion(records, 0, &stream);
    EXPECT_EQ(taken(), "58190 Shared Incoming\n");
    // The newer definition has to be stored, so this time it is not marked.
    EXPECT_FALSE(record->getDomainList()[0]->isDeleted());
    RWTPtrOrderedVector<TRepPlugin> modified;
    validator.getRepUpdateNeededPlugins(modified);
    ASSERT_EQ(modified.entries(), 1u);
    // The registered plug-in's component now carries 1.10.1, taken from the valid record, and the
    // plug-in is listed because it must be written back.
    EXPECT_EQ((*modified[0]->getComponents())[0]->getComponentVersion(), QvUString(u"1.10.1"));
    records.clearAndDestroy();
}

TEST_F(PluginValidatorRules, ReferencedComponentsAreFoundInTheDocumentFirst) {
    host.plugins.append(makePlugin(7, u"Acme", 2, u"Registered", {{2, 200050, u"3.0.0", 1}}));
    RWTPtrOrderedVector<TImportedPlugin> records;
    records.append(new TImportedPlugin(makePlugin(7, u"Acme", 3, u"Here", {{1, 200001, u"1.0.0", 1}})));
    records.append(new TImportedPlugin(makePlugin(7, u"Acme", 4, u"Other", {{2, 200050, u"1.0.0", 1}})));
    TPluginValidator validator(&host);
    TRepPluginComponent* found = nullptr;
    // The arguments are the vendor, the asking plug-in, then the kind and the id of the component.
    // For a component the plug-in declares itself the answer is 1 with no component handed out, so
    // a null pointer does not mean that nothing was found.
    EXPECT_EQ(validator.findPluginOwnedComponent(7, 3, 1, 200001, records, found, 0), 1);
    EXPECT_EQ(found, nullptr);  // its own
    EXPECT_EQ(validator.findPluginOwnedComponent(7, 3, 2, 200050, records, found, 0), 1);
    ASSERT_NE(found, nullptr);
    // Version 1.0.0 comes from the other plug-in in the document. The registered 3.0.0 is not
    // consulted, although it is higher.
    EXPECT_EQ(found->getComponentVersion(), QvUString(u"1.0.0"));
    // A record with an error no longer counts, so the same question now falls through to the
    // registered plug-in and its 3.0.0.
    records[1]->setError(1);
    EXPECT_EQ(validator.findPluginOwnedComponent(7, 3, 2, 200050, records, found, 0), 1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getComponentVersion(), QvUString(u"3.0.0"));
    EXPECT_EQ(validator.findPluginOwnedComponent(7, 3, 2, 200051, records, found, 0), 0);
    records.clearAndDestroy();
}

TEST_F(PluginValidatorRules, DataTypesMustReachEveryOdbcType) {
    TPluginValidator validator(&host);
    std::vector<TPluginDataTypeInfo> types;
    // Gives 23 types with the ids 200100 to 200122 and the ODBC types 0 to -22, one short of the
    // 24 distinct ones that are needed.
    for (int i = 0; i < 23; ++i) types.push_back({uint32_t(200100 + i), -i, 0, u"t"});
    EXPECT_EQ(validator.validateDatatype(types, 200100, u"AcmeDB", &stream), 0);
    EXPECT_EQ(taken(), "58102 AcmeDB\n");
    // A repeated ODBC type adds nothing; a 24th distinct one passes, and more pass too.
    types.push_back({200123, -3, 0, u"again"});
    EXPECT_EQ(validator.validateDatatype(types, 200100, u"AcmeDB", &stream), 0);
    EXPECT_EQ(taken(), "58102 AcmeDB\n");
    // 99 is the 24th distinct ODBC type, so from here on the list passes.
    types.push_back({200124, 99, 0, u"last"});
    EXPECT_EQ(validator.validateDatatype(types, 200100, u"AcmeDB", &stream), 1);
    types.push_back({200125, 100, 0, u"extra"});
    EXPECT_EQ(validator.validateDatatype(types, 200100, u"AcmeDB", &stream), 1);
    EXPECT_EQ(taken(), "");

    // Adds one more type to a copy of the valid list, so each finding below is caused by that type
    // alone and the cases do not affect each other.
    auto with = [&](TPluginDataTypeInfo extra) {
        std::vector<TPluginDataTypeInfo> more = types;
        more.push_back(extra);
        return validator.validateDatatype(more, 200100, u"AcmeDB", &stream);
    };
    // Ids have to lie in a range that starts at the base id 200100. 200200 is refused, and so is
    // 200099, one below the base.
    EXPECT_EQ(with({200200, 5, 0, u"far"}), 0);
    EXPECT_EQ(taken(), "58071 200200 far\n");
    EXPECT_EQ(with({200099, 5, 0, u"below"}), 0);
    EXPECT_EQ(taken(), "58071 200099 below\n");
    // Id 200101 is already in use. A third value of 0 makes this a plain duplicate, while with 1
    // the type counts as internal and must share its id with another one. 200150 is inside the
    // range but has no such partner.
    EXPECT_EQ(with({200101, 5, 0, u"twin"}), 0);
    EXPECT_EQ(taken(), "58069 200101 twin\n");
    EXPECT_EQ(with({200101, 5, 1, u"internal"}), 1);
    EXPECT_EQ(with({200150, 5, 1, u"alone"}), 0);
    EXPECT_EQ(taken(), "58101 alone\n");
}

TEST_F(PluginValidatorRules, DatabaseTypeFlagsSubtypesKeyTypesAndFieldAttributes) {
    TPluginValidator validator(&host);
    // Bit 0x800 in the second word depends on 0x2000 in the first. The pair passes, and with 0x1
    // in place of 0x2000 it is refused with both flag names in the message.
    EXPECT_EQ(validator.validateFlags(u"DB", 0x2000, 0x800, 0, &stream), 1);
    EXPECT_EQ(validator.validateFlags(u"DB", 0x1, 0x1 | 0x800, 0, &stream), 0);
    EXPECT_EQ(taken(), "58105 DB HASKEYTYPE EDITKEYTYPE\n");
    // Fixed fields need the capabilities, whose bits are set when they are absent.
    EXPECT_EQ(validator.validateFlags(u"DB", 0, 0, 0x8, &stream), 1);
    EXPECT_EQ(validator.validateFlags(u"DB", 0, 0, 0x8 | 0x200, &stream), 0);
    EXPECT_EQ(taken(), "58106 DB FIXEDFIELDS CANCOPYFIELDSTO\n");
    // Bit 0x200 alone is accepted; the missing capability matters only together with the fixed
    // fields of 0x8.
    EXPECT_EQ(validator.validateFlags(u"DB", 0, 0, 0x200, &stream), 1);

    // With ids 1 and 2 in the list, the number 2 passes; 3 against a list with id 1 alone is
    // refused and named in the message. The next two lists fail on a repeated id and on names that
    // differ only in case.
    EXPECT_EQ(validator.checkDBSubTypeNameAndId({{1, u"a"}, {2, u"b"}}, 2, u"DB", &stream), 1);
    EXPECT_EQ(validator.checkDBSubTypeNameAndId({{1, u"a"}}, 3, u"DB", &stream), 0);
    EXPECT_EQ(validator.checkDBSubTypeNameAndId({{1, u"a"}, {1, u"b"}}, 0, u"DB", &stream), 0);
    EXPECT_EQ(validator.checkDBSubTypeNameAndId({{1, u"a"}, {2, u"A"}}, 0, u"DB", &stream), 0);
    EXPECT_EQ(taken(), "58078 3 DB\n58072 1 b\n58073 A\n");

    // The number after the name limits the comparison: "pk" and "PK" may stand side by side under
    // 1 and 2 but not both under 1. For field attributes the last number does the same.
    EXPECT_EQ(validator.checkDuplicateKeyTypeName({{u"pk", 1}, {u"PK", 2}}, &stream), 1);
    EXPECT_EQ(validator.checkDuplicateKeyTypeName({{u"pk", 1}, {u"PK", 1}}, &stream), 0);
    EXPECT_EQ(validator.checkDuplicateFldAttrNameAndId({{1, u"f", 1}, {2, u"F", 2}}, &stream), 1);
    EXPECT_EQ(validator.checkDuplicateFldAttrNameAndId({{1, u"f", 1}, {1, u"g", 1}}, &stream), 0);
    EXPECT_EQ(validator.checkDuplicateFldAttrNameAndId({{1, u"f", 1}, {2, u"F", 1}}, &stream), 0);
    EXPECT_EQ(taken(), "58076 PK\n58074 1 g\n58075 F\n");

    // Widget attributes report every finding.
    EXPECT_EQ(validator.checkDbtyp2WidgetAttrIdAndValues(
                  {{1, 4, {u"a", u"a"}}, {1, 4, {}}, {2, 4, {u"x", u"y"}}, {2, 4, {}}}, &stream),
              0);
    // The first entry lists "a" twice. The second repeats side 1 with id 4 and the fourth repeats
    // side 2 with id 4, reported as Source and Target. All three findings come from a single call,
    // in the order of the entries.
    EXPECT_EQ(taken(), "58202 4 a\n58204 Source 4\n58204 Target 4\n");
}

TEST_F(PluginValidatorRules, LibrariesOfOneOwnerAndSystem) {
    TPluginValidator validator(&host);
    // A library is given as name, type and system. Type 512 may occur once per system, but it can
    // stand beside 1024. Type 513 may repeat as long as the names differ, and there case counts:
    // "x.dat" and "X.dat" are two files. One name may not be both 512 and 513, while 512 and 1025
    // may share it.
    struct Case {
        std::vector<std::tuple<const char16_t*, uint32_t, uint32_t>> libraries;
        const char* message;
    } cases[] = {
        {{{u"a.so", 512, 2004}, {u"a.so", 512, 2000}, {u"b.so", 1024, 2004}}, ""},
        {{{u"a.so", 512, 2004}, {u"b.so", 512, 2004}}, "58187 T\n"},
        {{{u"x.dat", 513, 2004}, {u"X.dat", 513, 2004}}, ""},
        {{{u"x.dat", 513, 2004}, {u"x.dat", 513, 2004}}, "58188 x.dat T\n"},
        {{{u"a.so", 513, 2004}, {u"a.so", 512, 2004}}, "58027 a.so T\n"},
        {{{u"a.so", 512, 2004}, {u"a.so", 1025, 2004}}, ""},
    };
    for (const Case& c : cases) {
        RWTPtrOrderedVector<TRepLibrary> libraries;
        for (const auto& [name, type, os] : c.libraries) libraries.append(makeLibrary(name, type, os));
        EXPECT_EQ(validator.checkDuplicateLibs(&libraries, u"T", &stream), *c.message ? 0 : 1) << c.message;
        EXPECT_EQ(taken(), c.message);
        libraries.clearAndDestroy();
    }

    // Three refusals in turn: an empty list gives 58171, a library of system 3000 with the number
    // 0 gives 58172, and a library of system 2004 next to it gives 58170 although the number is 1.
    // Only the list with system 3000 alone and the number 1 passes.
    RWTPtrOrderedVector<TRepLibrary> libraries;
    EXPECT_EQ(validator.checkLibAndClass(&libraries, 0, u"E", &stream), 0);
    libraries.append(makeLibrary(u"e.class", 512, 3000));
    EXPECT_EQ(validator.checkLibAndClass(&libraries, 1, u"E", &stream), 1);
    EXPECT_EQ(validator.checkLibAndClass(&libraries, 0, u"E", &stream), 0);
    libraries.append(makeLibrary(u"e.so", 512, 2004));
    EXPECT_EQ(validator.checkLibAndClass(&libraries, 1, u"E", &stream), 0);
    EXPECT_EQ(taken(), "58171 E\n58172 E\n58170 E\n");
    libraries.clearAndDestroy();
}

TEST_F(PluginValidatorRules, TemplateAttributesReportEveryFinding) {
    TPluginValidator validator(&host);
    RWTPtrOrderedVector<TTemplateAttr> attributes;
    for (uint32_t id : {1u, 2u, 5u, 6u, 7u, 10u, 11u, 9u}) {
        auto* attribute = new TTemplateAttr;
        attribute->setAttrId(id);
        attributes.append(attribute);
    }
    // These eight ids satisfy a template of kind 1. The changes below each break the list in one
    // way.
    EXPECT_EQ(validator.checkTemplateAttrs(&attributes, u"T", 1, &stream), 1);
    delete attributes.removeAt(1);  // Function Identifier
    // The index counts after the first removal: the list is now 1, 5, 6, 7, 10, 11, 9, so index 4
    // is id 10. removeAt hands the pointer back, and it has to be deleted here.
    delete attributes.removeAt(4);  // Transformation Scope
    auto* twice = new TTemplateAttr;
    twice->setAttrId(1);
    // The message for a repeated id quotes the attribute's name, so this one needs a name; the
    // missing ones are named by the validator itself.
    twice->setAttrName(u"Module Identifier");
    attributes.append(twice);
    EXPECT_EQ(validator.checkTemplateAttrs(&attributes, u"T", 1, &stream), 0);
    EXPECT_EQ(taken(),
              "58183 Module Identifier T\n58184 Function Identifier T\n58184 Transformation Scope T\n");
    // Kind 2 lists no attributes.
    EXPECT_EQ(validator.checkTemplateAttrs(nullptr, u"T", 2, &stream), 1);
    attributes.clearAndDestroy();
}

TEST_F(PluginValidatorRules, UnregisteringKeepsSharedComponentsAndCleaningForcesARefetch) {
    host.plugins.append(makePlugin(7, u"Acme", 1, u"Target",
                                   {{1, 200001, u"1.0.0", 1},
                                    {256, 200003, u"1.0.0", 1},
                                    {512, 200004, u"1.0.0", 1},
                                    {1, 200009, u"1.0.0", 0}}));
    // Declares template 200004 as well, so removing Target must leave that template registered.
    host.plugins.append(makePlugin(7, u"Acme", 2, u"Sharer", {{512, 200004, u"1.0.0", 1}}));
    host.plugins.append(makePlugin(7, u"Acme", 3, u"Locked", {}, TRepPlugin::OPT_PROTECTED));
    TPluginValidator validator(&host);
    {
        TPluginCollector collector(1);
        // A vendor id of 0, a plug-in id of 0, an unknown plug-in and a protected one all give -1
        // with the same message. The message alone does not tell these cases apart.
        EXPECT_EQ(validator.getComponentsToUnregister(0, 1, collector, &stream), -1);
        EXPECT_EQ(validator.getComponentsToUnregister(7, 0, collector, &stream), -1);
        EXPECT_EQ(validator.getComponentsToUnregister(7, 9, collector, &stream), -1);
        EXPECT_EQ(validator.getComponentsToUnregister(7, 3, collector, &stream), -1);
        EXPECT_EQ(taken(), "58080 0 1\n58080 7 0\n58080 7 9\n58080 7 3\n");
        EXPECT_TRUE(collector.getPlugins().isEmpty());
    }
    // Four refused requests needed one fetch between them; a refusal does not empty the cache.
    EXPECT_EQ(host.callCount("fetchMMDPlugins"), 1);
    {
        TPluginCollector collector(1);
        EXPECT_EQ(validator.getComponentsToUnregister(7, 1, collector, &stream), 0);
        ASSERT_EQ(collector.getPlugins().entries(), 1u);
        // Its own domain and connection go; the template another plug-in also declares stays, and
        // the domain it only refers to is not its to remove.
        ASSERT_EQ(collector.getDomains().entries(), 1u);
        EXPECT_EQ(collector.getDomains()[0]->getDomainId(), 200001u);
        EXPECT_EQ(collector.getDomains()[0]->getVendorId(), 7u);
        ASSERT_EQ(collector.getConnections().entries(), 1u);
        // The component holds nothing but the id 200003, and the host has no connections
        // registered. The validator therefore supplies type 77 itself, as it fills in the vendor
        // of the domain above.
        EXPECT_EQ(collector.getConnections()[0]->getCnxType(), 77u);
        EXPECT_EQ(collector.getConnections()[0]->getCnxSubtype(), 200003u);
        EXPECT_TRUE(collector.getTemplates().isEmpty());
    }
    EXPECT_EQ(host.callCount("fetchMMDPlugins"), 1);
    TPluginValidator::cleanValidator();
    TPluginCollector collector(1);
    // The validator object is the same as before. The new fetch is caused by the emptied cache,
    // not by a new validator.
    EXPECT_EQ(validator.getComponentsToUnregister(7, 2, collector, &stream), 0);
    EXPECT_EQ(host.callCount("fetchMMDPlugins"), 2);
}

// Each repository's registrations are its own: a validator of another repository neither sees
// them nor reuses the lists fetched for the first, and a validator keeps what it was lent
// across an empty-out.
TEST_F(PluginValidatorRules, EachRepositoryIsCheckedAgainstItsOwnRegistrations) {
    // Only this host has a plug-in; the other repository stays empty, so the same question must
    // get different answers.
    host.plugins.append(makePlugin(7, u"Acme", 1, u"Old", {{1, 200001, u"1.0.0", 1}}));
    RegisteredHost other;
    RWTPtrOrderedVector<TRepPlugin> none;
    int replaces = 0;
    // Both validators exist at the same time and are asked in turn. A cache that knew only the
    // latest repository would have to fetch again each time, and the call counts would show it.
    TPluginValidator first(&host);
    TPluginValidator second(&other);
    EXPECT_EQ(first.checkDuplicatePluginNameAndId(7, 1, u"Acme", u"New", none, replaces, 0, 0, &stream), 0);
    EXPECT_EQ(taken(), "58023 1 New\n");
    EXPECT_EQ(second.checkDuplicatePluginNameAndId(7, 1, u"Acme", u"New", none, replaces, 0, 0, &stream), 1);
    EXPECT_EQ(taken(), "");
    EXPECT_EQ(other.callCount("fetchMMDPlugins"), 1);
    EXPECT_EQ(host.callCount("fetchMMDPlugins"), 1);
    // Asked in the other order, each still answers from its own repository's lists.
    EXPECT_EQ(first.checkDuplicatePluginNameAndId(7, 1, u"Acme", u"New", none, replaces, 0, 0, &stream), 0);
    EXPECT_EQ(taken(), "58023 1 New\n");
    EXPECT_EQ(host.callCount("fetchMMDPlugins"), 1);

    // A plug-in lent out before an empty-out stays readable while its validator lives.
    EXPECT_EQ(first.checkDuplicatePluginNameAndId(7, 1, u"Acme", u"New", none, replaces, 1, 0, &stream), 1);
    // The collector receives the plug-in that was just marked as deleted, taken from the cached
    // list.
    TPluginCollector lent(1);
    first.getRepPluginComponentsToDelete(lent);
    ASSERT_EQ(lent.getPlugins().entries(), 1u);
    TPluginValidator::cleanValidator();
    // The id is a conflict again: the deletion mark was set on the old cached copy, and the fresh
    // fetch brings one without it.
    EXPECT_EQ(first.checkDuplicatePluginNameAndId(7, 1, u"Acme", u"New", none, replaces, 0, 0, &stream), 0);
    EXPECT_EQ(host.callCount("fetchMMDPlugins"), 2);
    // Reads the plug-in from before the empty-out. If cleanValidator freed the old list at once,
    // this pointer would be dangling.
    EXPECT_EQ(lent.getPlugins()[0]->getName(), QvUString(u"Old"));
    EXPECT_EQ(taken(), "58023 1 New\n");
}

TEST_F(PluginValidatorRules, ExtensionsClashWithTheDocumentsAndTheRegisteredOnes) {
    host.extensions = {{78, 200010, u"RegReader"}};
    TPluginValidator validator(&host);
    RWTPtrOrderedVector<TRepositObject> document;
    document.append(RegisteredHost::makeExtension(79, 200020, u"DocWriter"));
    struct Case {
        uint32_t type, subtype;
        const char16_t* name;
        int replace;
        int result;
        const char* written;
    };
    // The names clash in any case, and the ids clash as type and subtype together, against the
    // document as well as the registered list. Replacing excuses the match on 78 and 200010 only;
    // "REGREADER" under the new subtype 200011 would give two extensions one name and is still
    // refused.
    const Case cases[] = {
        {79, 200021, u"docwriter", 0, 0, "58032 docwriter"},
        {79, 200020, u"Other", 0, 0, "58033 200020 Other"},
        {78, 200010, u"Other", 0, 0, "58033 200010 Other"},
        {78, 200010, u"Other", 1, 1, ""},  // a replacing plug-in takes its extension over
        {78, 200011, u"REGREADER", 1, 0, "58032 REGREADER"},
        {78, 200012, u"Fresh", 0, 1, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(QvUString(k.name).toUtf8());
        EXPECT_EQ(
            validator.checkDuplicateExtnNameAndId(k.type, k.subtype, k.name, document, &stream, k.replace),
            k.result);
        EXPECT_EQ(taken(), k.result == 0 ? std::string(k.written) + "\n" : "");
    }
    EXPECT_EQ(host.callCount("fetchSessionExtensions"), 1) << "fetched once, then cached";
    document.clearAndDestroy();
}

TEST_F(PluginValidatorRules, DatabaseTypeLinksNeedAnExtensionThatStays) {
    host.extensions = {{78, 200010, u"RegReader"}};
    // Declares the registered extension, which ties it to a plug-in that can be marked as deleted
    // further down.
    host.plugins.append(makePlugin(7, u"Acme", 1, u"Readers", {{4, 200010, u"1.0.0", 1}}));
    TPluginValidator validator(&host);
    RWTPtrOrderedVector<TRepositObject> document;
    document.append(RegisteredHost::makeExtension(79, 200020, u"DocWriter"));
    // Makes a link from database type 300 to the given extension. The database type itself is not
    // questioned by this rule.
    auto link = [](uint32_t type, uint32_t subtype) {
        auto* made = new TRepDbtyp2Extension;
        made->setDbType(300);
        made->setExtType(type);
        made->setExtSubtype(subtype);
        return made;
    };
    RWTPtrOrderedVector<TRepositObject> links;
    links.append(link(79, 200020));
    links.append(link(78, 200010));
    // The first link is met by the document's extension and the second by the registered one;
    // either source is enough.
    EXPECT_EQ(validator.checkDbtyp2Extn(links, document, &stream, 0), 1);
    EXPECT_EQ(taken(), "");
    links.append(link(78, 200099));
    EXPECT_EQ(validator.checkDbtyp2Extn(links, document, &stream, 0), 0);
    EXPECT_EQ(taken(), "58045 78 200099\n");
    links.clearAndDestroy();
    // The registered extension's plug-in is about to be replaced: the link cannot lean on it.
    host.plugins[0]->setDeleted(1);
    // The mark was set on the host's original, while the cache holds a copy made earlier. Only a
    // new fetch brings the mark to the validator.
    TPluginValidator::cleanValidator();
    links.append(link(78, 200010));
    EXPECT_EQ(validator.checkDbtyp2Extn(links, document, &stream, 1), 0);
    EXPECT_EQ(taken(), "58088 78 200010\n");
    // With the last argument at 0 the mark is ignored and the same link passes, so callers that
    // replace plug-ins must pass 1.
    EXPECT_EQ(validator.checkDbtyp2Extn(links, document, &stream, 0), 1);
    links.clearAndDestroy();
    document.clearAndDestroy();
}

TEST_F(PluginValidatorRules, UnregisteringAReaderCollectsItsExtension) {
    // The host has no extension registered at all; what is collected is built from the component
    // alone.
    host.plugins.append(makePlugin(7, u"Acme", 1, u"Readers", {{4, 200001, u"1.0.0", 1}}));
    TPluginValidator validator(&host);
    TPluginCollector collector(1);
    EXPECT_EQ(validator.getComponentsToUnregister(7, 1, collector, &stream), 0);
    ASSERT_EQ(collector.getExtensions().entries(), 1u);
    // The collector keeps its extensions as TRepositObject pointers, so the cast is needed to read
    // the type. Kind 4 becomes type 78, and the component id becomes the subtype.
    auto* probe = dynamic_cast<TRepSessionExtension*>(collector.getExtensions()[0]);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->getExtnType(), 78u);
    EXPECT_EQ(probe->getExtnSubType(), 200001u);
}

namespace {
// A document extension "E" (reader 200010) with attribute 5 and connection reference 1, which
// allows connection kind (73, 300).
TRepSessionExtension* plgvldtExtension() {
    // The caller frees the extension. Attribute 5, connection number 1 and kind 73 with 300 are
    // the values that the cases in the tests below hit or miss.
    TRepSessionExtension* extension = RegisteredHost::makeExtension(78, 200010, u"E");
    auto* attr = new TRepObjectAttr;
    attr->setAttrId(5);
    extension->setAttributeRoot(attr);
    auto* ref = new TRepCnxRef;
    ref->setConnectionNumber(1);
    auto* allowed = new TRepCnxType;
    allowed->setCnxType(73);
    allowed->setCnxSubtype(300);
    ref->getAllowedTypes()->append(allowed);
    extension->addCnxRef(ref);
    return extension;
}

void plgvldtExtraTexts() {
    // Adds to the texts from SetUp, which runs earlier. The tests that call this need messages
    // that the common table does not have.
    for (const auto& [n, text] :
         std::initializer_list<std::pair<int, const char16_t*>>{{58046, u"58046 %u %u"},
                                                                {58089, u"58089 %u %u"},
                                                                {58135, u"58135 %u %u %s"},
                                                                {58053, u"58053 %u %s"},
                                                                {58130, u"58130 %u %s %u %s %u"},
                                                                {58051, u"58051 %u %s"},
                                                                {58090, u"58090 %u %s"},
                                                                {58052, u"58052 %u %s"},
                                                                {58091, u"58091 %u %s"},
                                                                {58134, u"58134 %u %s %u %s %u"}})
        qvSetMsgText(n, QvUString(text));
}
}  // namespace

TEST_F(PluginValidatorRules, ConnectionLinksNeedTheirExtensionItsSlotAndItsAttributes) {
    plgvldtExtraTexts();
    TPluginValidator validator(&host);
    RWTPtrOrderedVector<TRepositObject> document;
    document.append(plgvldtExtension());
    // The first case passes because 74 with 301 is new to the extension. The others miss one thing
    // each: the extension itself, a kind that is not yet allowed (73 with 300 already is), the
    // connection number 2, and the hidden attribute 6, where only 5 exists.
    struct Case {
        uint32_t subtype, number, cnxType, cnxSubtype, hiddenAttr;
        int result;
        const char* message;
    } cases[] = {{200010, 1, 74, 301, 5, 1, ""},
                 {200099, 1, 74, 301, 5, 0, "58046 78 200099\n"},
                 {200010, 1, 73, 300, 5, 0, "58135 73 300 E\n"},
                 {200010, 2, 74, 301, 5, 0, "58053 2 E\n"},
                 {200010, 1, 74, 301, 6, 0, "58130 6 78 200010 74 301\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case gets a link of its own, freed with the list at the end of the pass; the
        // document's extension is shared by all of them.
        auto* link = new TRepPluginCnx2Extn;
        link->setExtType(78);
        link->setExtSubtype(c.subtype);
        link->setCnxNumber(c.number);
        link->setCnxType(c.cnxType);
        link->setCnxSubtype(c.cnxSubtype);
        auto* hidden = new TRepConection2ExtnAttr;
        hidden->setAttrId(c.hiddenAttr);
        link->getHiddenExtnAttrs().append(hidden);
        RWTPtrOrderedVector<TRepositObject> links;
        links.append(link);
        EXPECT_EQ(validator.checkCnx2Extn(links, document, &stream, 0), c.result);
        EXPECT_EQ(taken(), c.message);
        links.clearAndDestroy();
    }
    document.clearAndDestroy();
}

TEST_F(PluginValidatorRules, ExtensionsNeedKnownDatabaseTypesAndConnectionKinds) {
    plgvldtExtraTexts();
    TPluginValidator validator(&host);
    // Type 16 passes although the document lists no database types, while 300 is unknown. Kind 73
    // with 300 is in the document's connections and 999 is not. In the last case attribute 9 does
    // not exist in the extension.
    struct Case {
        uint32_t dbType, cnxSubtype, hiddenAttr;
        int result;
        const char* message;
    } cases[] = {{16, 300, 5, 1, ""},
                 {300, 300, 5, 0, "58051 300 E\n"},
                 {16, 999, 5, 0, "58052 999 E\n"},
                 {16, 300, 9, 0, "58134 9 78 200010 73 300\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Built anew in each pass, because the case changes its allowed connection kind.
        TRepSessionExtension* extension = plgvldtExtension();
        auto* dbLink = new TRepDbtyp2Extension;
        dbLink->setDbType(c.dbType);
        extension->getAllowedDbTypes()->append(dbLink);
        (*(*extension->getCnxRefs())[0]->getAllowedTypes())[0]->setCnxSubtype(c.cnxSubtype);
        auto* hidden = new TRepConection2ExtnAttr;
        hidden->setExtension(78, 200010);
        // Uses the same subtype as the allowed kind, so the case with 999 produces the message
        // about the connection and no second one about the hidden attribute.
        hidden->setConnection(73, c.cnxSubtype);
        hidden->setAttrId(c.hiddenAttr);
        extension->getHiddenAttrs()->append(hidden);
        RWTPtrOrderedVector<TRepositObject> extensions;
        extensions.append(extension);
        RWTPtrOrderedVector<TRepositObject> dbTypes;
        RWTPtrOrderedVector<TRepositObject> connections;
        connections.append(new TRepCnxSubtype(73, 300));
        EXPECT_EQ(validator.checkExtnDbtypeAndCnx(extensions, dbTypes, connections, &stream, 0), c.result);
        EXPECT_EQ(taken(), c.message);
        extensions.clearAndDestroy();
        connections.clearAndDestroy();
    }
}

TEST_F(PluginValidatorRules, DomainDefinitionsNeedAKnownDatabaseType) {
    TPluginValidator validator(&host);
    RWTPtrOrderedVector<TRepositObject> none;
    // A domain definition on a database type that neither the document nor the repository has.
    RWTPtrOrderedVector<TRepMMDMxtnDomain> domains;
    domains.append(makeDomain(7, 200001, u"D"));
    // The pointer is kept after the definition goes into the domain, so that the later checks can
    // change its database type in place.
    auto* def = new TRepMMDMetaExt;
    def->setName(u"def");
    // The number equals the domain's own id, but that does not make it a database type: the
    // document's list is empty and the host has none registered, so the check fails.
    def->setDbType(200001);
    domains[0]->insertMetaExtDef(def);
    EXPECT_EQ(validator.checkDomainDbtype(domains, none, &stream, 0), 0);
    // Built-in database types and every database type need no look-up.
    def->setDbType(16);
    EXPECT_EQ(validator.checkDomainDbtype(domains, none, &stream, 0), 1);
    def->setDbType(-1);
    EXPECT_EQ(validator.checkDomainDbtype(domains, none, &stream, 0), 1);
    domains.clearAndDestroy();
}
