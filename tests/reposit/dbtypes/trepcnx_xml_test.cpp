// Connection references in XML: the export-document element with its ATTRIBUTE children and
// their reading back, and the plug-in definition element written and read.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/expfeedback.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dbtypes/trepcnx_fixture.h"

namespace {

using cnx_test::attr;
using cnx_test::chain;
using cnx_test::utf8;

// A host that also lists the connection subtypes of a type, by name.
class SubtypeHost : public cnx_test::CnxHost {
  public:
    // Matching entries are appended in the order of names. The entries are heap objects handed
    // over through the list, and a type that has no entry gives 0 with nothing appended. A caller
    // can therefore tell a subtype that is not listed from a listing that failed.
    int listConnectionSubTypes(unsigned type, RWTPtrOrderedVector<TRepCnxSubtype>& out) override {
        if (failListing) return -1;
        for (const auto& [t, sub, name] : names) {
            if (t != type) continue;
            auto* kind = new TRepCnxSubtype(t, sub);
            kind->setName(name);
            out.append(kind);
        }
        return 0;
    }
    // The pair 73/5 is the one the fixture gives to its connection, so that connection resolves to
    // "Oracle". Type 73 with another subtype, such as 9, is listed without a match, and the
    // failed-lookup test relies on that.
    std::vector<std::tuple<uint32_t, uint32_t, QvUString>> names{{73, 5, QvUString(u"Oracle")}};
    int failListing = 0;
};

// Keeps the text of each progress call as UTF-8, so a test can compare what the export reported;
// the dependency and the numbers passed along are dropped.
class Feedback : public TExportFeedBack {
  public:
    void updateProgress(int, TDependency*, int, const QvUString& text) override { lines.push_back(utf8(text)); }
    std::vector<std::string> lines;
};

// Gives NAME=value strings in document order. Tests compare whole lists or index into them, so the
// order is part of what they check. The element returned by getElement is owned here and released
// on return, and a node without one gives an empty list.
std::vector<std::string> attributesOf(TXMLNode node) {
    std::vector<std::string> out;
    std::unique_ptr<const TXMLElementLite> lite(node.getElement());
    if (!lite) return out;
    for (unsigned i = 0; i < lite->getAttributeCount(); ++i)
        out.push_back(lite->getAttribute(i)->getName().toUtf8() + "=" + lite->getAttribute(i)->getValue().toUtf8());
    return out;
}

// Walks the sibling chain until an empty node and keeps element nodes only, so indexes into the
// result count elements and are not shifted by other kinds of node.
std::vector<TXMLNode> children(TXMLNode node) {
    std::vector<TXMLNode> out;
    for (TXMLNode at = node.getFirstChild(); !at.isEmpty(); at = at.getNextSibling())
        if (at.isElementNode()) out.push_back(at);
    return out;
}

// A node the export writes: applicable, and partition-scoped when asked.
TRepObjectAttr* node(uint32_t id, const char16_t* value, bool perPartition = false) {
    // The scope decides how an attribute may be written and read: a partition-scoped one can
    // differ per partition and be addressed by PARTITIONNAME, while a definition-scoped one is
    // refused when a partition is named.
    TRepObjectAttr* n = attr(73, 5, id, value, perPartition ? REP_SCOPE_PARTITION : REP_SCOPE_DEFINITION);
    // The flag is added to those attr already set; assigning it alone would lose them.
    n->setFlags(n->getFlags() | TRepObjectAttr::FL_APPLICABLE);
    return n;
}

class CnxXml : public ::testing::Test {
  protected:
    // Message texts come first, then the session's repository, its widget instance and the
    // connection. The tests add extensions and references afterwards, on top of this state.
    void SetUp() override {
        cnx_test::installCnxMessages();
        // Each text starts with its number or a distinct phrase and then shows the bare arguments,
        // so an expected string proves both which message was chosen and the order of its
        // arguments.
        for (const auto& [n, text] : std::vector<std::pair<int, const char16_t*>>{
                 {32183, u"no subtype %s for %s"},
                 {32184, u"no listing %s %s"},
                 {32199, u"32199 %s %s"},
                 {32244, u"32244 %s %s"},
                 {32256, u"32256 %s %s"}})
            qvSetMsgText(n, text);
        session.changeReposit(&host);
        // Instance 30 of widget type 2 is what extension() refers to by number. Its partitions p1
        // and p2 carry the ids 1 and 2, which the extension's own partitions repeat.
        auto* widget = new TSessWidgetInstance(30, u"Orders", 2);
        widget->addPartition(new TWidgetPartition(1, u"p1"));
        widget->addPartition(new TWidgetPartition(2, u"p2"));
        session.addSessWidgetInstance(widget);
        // Type 73 and subtype 5 must agree with the host's list, otherwise the subtype name would
        // not resolve when a reference to this connection is exported.
        ora.setRepository(&host);
        ora.setObjectType(73);
        ora.setSubType(5);
        ora.setConnectionId(11);
        ora.setName(u"Ora");
        context.setObjectScope(1);
    }
    // A writer extension of instance 30 with the partitions given.
    TRepSessionExtension* extension(std::vector<uint32_t> partitions) {
        // The extension is filled completely and then handed to the session; the returned pointer
        // is for use by the test, and nothing here deletes it.
        auto* ext = new TRepSessionExtension;
        ext->setRepository(&host);
        ext->setExtnType(79, 5);
        ext->setSessWidgInstId(30);
        ext->setWidgetType(2);
        for (uint32_t id : partitions) {
            auto* partition = new TExtnPartition;
            partition->setPartitionId(id);
            // Only the ids 1 and 2 give names that match the widget's partitions. Any id other
            // than 1 is named p2, so a third partition would need a name of its own.
            partition->setName(id == 1 ? u"p1" : u"p2");
            ext->addPartition(partition);
        }
        session.addExtension(ext);
        return ext;
    }
    // The reference gets number 1, by which findCnxRef(1) finds it again in a partition. It
    // belongs to nobody until the caller adds it to an extension or a partition.
    TRepCnxRef* reference(uint32_t flags = 0) {
        auto* ref = new TRepCnxRef;
        ref->setRepository(&host);
        ref->setName(u"DB Connection");
        ref->setConnectionNumber(1);
        ref->setFlags(flags);
        return ref;
    }
    // A reference in the extension's base list and one in each partition, each with its tree.
    TRepCnxRef* withPartitionRefs(TRepSessionExtension* ext, uint32_t flags,
                                  TRepObjectAttr* (*tree)(uint32_t partitionId)) {
        // The base reference gets tree(0) and each partition's reference gets tree of its
        // partition id. Since partition ids start at 1, a tree function can use 0 to recognise the
        // base. It is called once per reference, so no two references share a chain. The base is
        // returned because the tests export and import through it.
        TRepCnxRef* base = reference(flags);
        ext->addCnxRef(base);
        base->setAttributeRoot(tree(0));
        for (TExtnPartition* partition : *ext->getPartitions()) {
            TRepCnxRef* ref = reference(flags);
            partition->addCnxRef(ref);
            ref->setAttributeRoot(tree(partition->getPartitionId()));
        }
        return base;
    }

    // Members are built in this order and destroyed in reverse, so the host outlives the session,
    // the connection and the export context that point to it.
    SubtypeHost host;
    TSessionTask session;
    TRepConnection ora;
    Feedback feedback;
    // Holds the addresses of the host and the feedback, so both must be declared above it.
    // Messages of an export arrive in feedback.lines.
    TXMLExportContext context{&host, nullptr, nullptr, &feedback};
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"SESSIONEXTENSION");
};

// ---- export document ----

TEST_F(CnxXml, ElementAttributesAreWrittenInOrderWithTheSubtypesName) {
    // The connection supplies type, subtype and name: 73 is written as "Relational", and 5 as
    // "Oracle" through the host's list. The variable was never set, yet its attribute is written
    // with an empty value.
    TRepCnxRef* ref = reference();
    extension({})->addCnxRef(ref);
    ref->setConnection(&ora);
    TXMLNode made;
    ASSERT_EQ(ref->exportXMLNode(&root, context, &made), 0);
    // The third argument returns the element that was appended to the parent, not a separate copy.
    EXPECT_EQ(made, root.getFirstChild());
    EXPECT_EQ(QvUString(made.getName()), QvUString(u"CONNECTIONREFERENCE"));
    EXPECT_EQ(attributesOf(made),
              (std::vector<std::string>{"CNXREFNAME=DB Connection", "CONNECTIONTYPE=Relational",
                                        "CONNECTIONSUBTYPE=Oracle", "CONNECTIONNUMBER=1", "CONNECTIONNAME=Ora",
                                        "VARIABLE="}));
}

// A missing connection empties three values but removes no attribute, so the element keeps its six
// positions. The call also shows that the caller may pass null when it does not need the new node.
TEST_F(CnxXml, WithoutConnectionTypeSubtypeAndNameAreEmptyAndTheVariableStays) {
    TRepCnxRef* ref = reference();
    extension({})->addCnxRef(ref);
    ref->setVariable(u"$DBConnection_Target");
    ASSERT_EQ(ref->exportXMLNode(&root, context, nullptr), 0);
    EXPECT_EQ(attributesOf(root.getFirstChild()),
              (std::vector<std::string>{"CNXREFNAME=DB Connection", "CONNECTIONTYPE=", "CONNECTIONSUBTYPE=",
                                        "CONNECTIONNUMBER=1", "CONNECTIONNAME=", "VARIABLE=$DBConnection_Target"}));
}

// The percent sign in the name tells an argument from a format: if the finished text were
// formatted once more, "100% Conn" would not survive. The expected text has two blanks after
// "subtype" because the name of the subtype that was not found is empty.
TEST_F(CnxXml, FailedSubtypeLookupFormatsItsTextWithTheNamesAsArguments) {
    TRepCnxRef* ref = reference();
    ref->setName(u"100% Conn");
    extension({1})->addCnxRef(ref);
    // Type and subtype are set directly, without a connection. The host lists 73/5 but not 73/9,
    // so the lookup finds no name and the export returns -1.
    ref->setConnectionType(73);
    ref->setConnectionSubType(9);
    EXPECT_EQ(ref->exportXMLNode(&root, context, nullptr), -1);
    EXPECT_EQ(feedback.lines, (std::vector<std::string>{"no subtype  for 100% Conn"}));
}

// Both exports append to the same root, so the elements add up: one for the single partition, then
// two for p1 and p2, three in all. The base reference of an overridable slot gets no element of
// its own, otherwise the counts would be higher.
TEST_F(CnxXml, PartitionNameIsWrittenOnlyAboveOnePartition) {
    TRepSessionExtension* single = extension({1});
    TRepCnxRef* alone = withPartitionRefs(single, TRepCnxRef::kPartitionOverridable,
                                          [](uint32_t) -> TRepObjectAttr* { return nullptr; });
    ASSERT_EQ(alone->exportCnxRef(&root, context, nullptr), 0);
    ASSERT_EQ(children(root).size(), 1u);
    // A reverse search from position 0 can match only at the start of the string, which makes this
    // a prefix test.
    for (const std::string& a : attributesOf(children(root)[0])) EXPECT_EQ(a.rfind("PARTITIONNAME", 0), std::string::npos);

    TRepSessionExtension* two = extension({1, 2});
    TRepCnxRef* base = withPartitionRefs(two, TRepCnxRef::kPartitionOverridable,
                                         [](uint32_t) -> TRepObjectAttr* { return nullptr; });
    ASSERT_EQ(base->exportCnxRef(&root, context, nullptr), 0);
    const std::vector<TXMLNode> written = children(root);
    ASSERT_EQ(written.size(), 3u);
    // With two partitions the name takes index 5, between CONNECTIONNAME at 4 and VARIABLE, which
    // moves to 6.
    EXPECT_EQ(attributesOf(written[1])[5], "PARTITIONNAME=p1");
    EXPECT_EQ(attributesOf(written[2])[5], "PARTITIONNAME=p2");
    EXPECT_EQ(attributesOf(written[2])[6], "VARIABLE=");
}

TEST_F(CnxXml, SharedSlotWritesEachPartitionsAttributesAndTheyReadBack) {
    TRepSessionExtension* ext = extension({1, 2});
    // Attribute 1 has the same value everywhere, while attribute 2 is partition-scoped and holds
    // "one", "two" or, in the base, "base". A value taken from the wrong reference would therefore
    // show up in the result.
    TRepCnxRef* base = withPartitionRefs(ext, 0, [](uint32_t partitionId) {
        const char16_t* value = partitionId == 1 ? u"one" : partitionId == 2 ? u"two" : u"base";
        return chain({node(1, u"shared"), node(2, value, true)});
    });
    // Without the overridable flag the slot is written as one element, and the differences between
    // partitions go into its ATTRIBUTE children.
    ASSERT_EQ(base->exportXMLNode(&root, context, nullptr), 0);
    TXMLNode element = root.getFirstChild();
    std::vector<std::pair<std::string, std::string>> written;
    for (TXMLNode child : children(element)) {
        std::unique_ptr<const TXMLElementLite> lite(child.getElement());
        const QvUString* name = lite->getAttributeValue(u"NAME");
        const QvUString* value = lite->getAttributeValue(u"VALUE");
        const QvUString* partition = lite->getAttributeValue(u"PARTITIONNAME");
        ASSERT_TRUE(name && value && partition);
        // Name and partition are joined into one key, so the first child becomes "Attr1@p1" with
        // the value "shared". The strings are built while the element that supplied the pointers
        // still exists.
        written.emplace_back(utf8(*name) + "@" + utf8(*partition), utf8(*value));
    }
    // The base reference's own values ("base") are not written.
    EXPECT_EQ(written, (std::vector<std::pair<std::string, std::string>>{
                           {"Attr1@p1", "shared"}, {"Attr2@p1", "one"}, {"Attr1@p2", "shared"}, {"Attr2@p2", "two"}}));

    // Reading the partition-scoped values back into a fresh slot of the same shape.
    TRepSessionExtension* fresh = extension({1, 2});
    // The slot has the same two attributes with empty values, so any text found after reading must
    // come from the XML.
    TRepCnxRef* target = withPartitionRefs(fresh, 0, [](uint32_t) { return chain({node(1, u""), node(2, u"", true)}); });
    zostrstream log;
    for (TXMLNode child : children(element)) {
        std::unique_ptr<const TXMLElementLite> lite(child.getElement());
        // The import context takes an attribute list, which TXMLElement provides, so the
        // attributes of the written node are carried over one by one.
        TXMLElement parsed;
        for (unsigned i = 0; i < lite->getAttributeCount(); ++i)
            parsed.addAttribute(lite->getAttribute(i)->getName(), lite->getAttribute(i)->getValue());
        // Attr1 is definition-scoped, and reading it with a partition name is an error, so only
        // the children of Attr2 are fed back.
        if (*lite->getAttributeValue(u"NAME") != QvUString(u"Attr2")) continue;
        // The context receives the address of this list, so it must be a named object that lives
        // as long as the context.
        const TXMLAttributeList attributes = parsed.getXMLAttributes();
        TImportContext import(QvUString(u"ATTRIBUTE"), 1, &attributes, nullptr, &host, &log, nullptr, nullptr, 0);
        import.setCurrentObject(target);
        // Success is shown by the reference returning itself and by an error of 0 in the context;
        // both are checked because a null result can also come with no error.
        EXPECT_EQ(target->handleElement(&import), target) << utf8(log.str());
        EXPECT_EQ(import.getError(), 0);
    }
    const RWTPtrOrderedVector<TExtnPartition>& partitions = *fresh->getPartitions();
    for (size_t i = 0; i < 2; ++i) {
        // Index 0 is p1 and index 1 is p2, in the order the extension was given them. The value
        // must also be marked as modified, not merely stored.
        TRepObjectAttr* read = partitions[i]->findCnxRef(1)->getOwnAttributeRoot()->find(2u);
        EXPECT_EQ(utf8(read->getAttrValue()), i == 0 ? "one" : "two");
        EXPECT_TRUE(read->isModified());
    }
}

// The element has NAME and VALUE only. One call on the base reference then sets the base and both
// partitions, and the value in the partitions is marked as modified just as if it had been read
// for each of them.
TEST_F(CnxXml, AttributeWithoutPartitionNameSpreadsToEveryPartition) {
    TRepSessionExtension* ext = extension({1, 2});
    TRepCnxRef* base = withPartitionRefs(ext, 0, [](uint32_t) { return chain({node(1, u""), node(2, u"", true)}); });
    TXMLElement element;
    element.addAttribute(QvUString(u"NAME"), QvUString(u"Attr2"));
    element.addAttribute(QvUString(u"VALUE"), QvUString(u"everywhere"));
    const TXMLAttributeList attributes = element.getXMLAttributes();
    TImportContext import(QvUString(u"ATTRIBUTE"), 1, &attributes, nullptr, &host, nullptr, nullptr, nullptr, 0);
    import.setCurrentObject(base);
    ASSERT_EQ(base->handleElement(&import), base);
    EXPECT_EQ(utf8(base->getOwnAttributeRoot()->find(2u)->getAttrValue()), "everywhere");
    for (TExtnPartition* partition : *ext->getPartitions()) {
        TRepObjectAttr* spread = partition->findCnxRef(1)->getOwnAttributeRoot()->find(2u);
        EXPECT_EQ(utf8(spread->getAttrValue()), "everywhere");
        EXPECT_TRUE(spread->isModified());
    }
}

// All cases return null, but they differ in severity. An unknown attribute name logs 32256 and
// leaves the error at 0, while a partition named for a definition-scoped attribute, a partition
// that does not exist and a foreign element set it to 1.
TEST_F(CnxXml, MisplacedOrUnknownChildrenAreRefusedAndUnknownAttributesOnlyWarned) {
    TRepSessionExtension* ext = extension({1, 2});
    TRepCnxRef* base = withPartitionRefs(ext, 0, [](uint32_t) { return chain({node(1, u""), node(2, u"", true)}); });
    struct Case {
        const char16_t* element;
        const char16_t* name;
        const char16_t* partition;
        int error;
        const char* logged;
    } cases[] = {
        {u"ATTRIBUTE", u"Unknown", u"", 0, "32256 Unknown ATTRIBUTE"},
        {u"ATTRIBUTE", u"Attr1", u"p1", 1, "32199 p1 ATTRIBUTE"},
        {u"ATTRIBUTE", u"Attr2", u"p9", 1, "32199 p9 ATTRIBUTE"},
        {u"TABLEATTRIBUTE", u"Attr1", u"", 1, "32244 TABLEATTRIBUTE Connection Reference"},
    };
    for (const Case& c : cases) {
        TXMLElement element;
        element.addAttribute(QvUString(u"NAME"), QvUString(c.name));
        element.addAttribute(QvUString(u"VALUE"), QvUString(u"x"));
        // An empty name in the table means that the attribute is left out, not that it is present
        // with an empty value.
        if (*c.partition) element.addAttribute(QvUString(u"PARTITIONNAME"), QvUString(c.partition));
        const TXMLAttributeList attributes = element.getXMLAttributes();
        zostrstream log;
        TImportContext import(QvUString(c.element), 0, &attributes, nullptr, &host, &log, nullptr, nullptr, 0);
        import.setCurrentObject(base);
        EXPECT_EQ(base->handleElement(&import), nullptr) << c.logged;
        EXPECT_EQ(import.getError(), c.error) << c.logged;
        EXPECT_NE(utf8(log.str()).find(c.logged), std::string::npos) << utf8(log.str());
    }
    // The root of the chain is attribute 1. Two of the cases name it with the value "x", so an
    // empty value shows that a refused element wrote nothing there.
    EXPECT_EQ(utf8(base->getOwnAttributeRoot()->getAttrValue()), "");
}

// ---- plug-in definition ----

struct PluginElement {
    // The context is given the address of the element's attribute list while the list is still
    // empty; the attributes are added in the body and must be seen through that address. The
    // parent is what the element is nested in, and it is not owned.
    PluginElement(TRepositoryBase* repository, const QvUString& name,
                  const std::vector<std::pair<QvUString, QvUString>>& attrs, TRepositObject* parent)
        : element(name), context(repository, name, &element.getXMLAttributes(), &plugins, &messages) {
        for (const auto& [n, v] : attrs) element.addAttribute(n, v);
        context.setParent(parent);
    }
    // The element, the plug-in list and the message stream are declared before the context,
    // because its constructor takes their addresses.
    TXMLElement element;
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    zostrstream messages;
    TPluginImportContext context;
};

// Keeps name and value apart, so a written element can be fed straight into read() or a
// PluginElement. The node must be an element, since the result of getElement is used unchecked.
std::vector<std::pair<QvUString, QvUString>> pairsOf(TXMLNode node) {
    std::vector<std::pair<QvUString, QvUString>> out;
    std::unique_ptr<const TXMLElementLite> lite(node.getElement());
    for (unsigned i = 0; i < lite->getAttributeCount(); ++i)
        out.emplace_back(lite->getAttribute(i)->getName(), lite->getAttribute(i)->getValue());
    return out;
}

class CnxPlugin : public CnxXml {
  protected:
    // The base set-up runs first and this adds the plug-in messages. Reader and writer have
    // different extension types, 78 and 79, and the reference levels are checked against them.
    void SetUp() override {
        CnxXml::SetUp();
        for (const auto& [n, text] : std::vector<std::pair<int, const char16_t*>>{
                 {58006, u"58006 %s %s"},
                 {58047, u"58047 %u %s %s"},
                 {58058, u"58058 %s"},
                 {58059, u"58059 %s %s"},
                 {58111, u"58111 %s %s"},
                 {58136, u"58136 %s"},
                 {58162, u"58162 %s %s"},
                 {58163, u"58163 %s %s %s"}})
            qvSetMsgText(n, text);
        reader.setName(u"Reader");
        reader.setExtnType(78, 300001);
        writer.setName(u"Writer");
        writer.setExtnType(79, 300002);
    }
    // Reads one element under the extension: the reference (owned by the caller) and the messages.
    std::pair<std::unique_ptr<TRepCnxRef>, std::string> read(
        TRepSessionExtension& parent, std::vector<std::pair<QvUString, QvUString>> attrs, int* result = nullptr) {
        // The reference takes its values from the context's attributes, while the element itself
        // ends with this call. Only the reference and a copy of the messages leave it.
        PluginElement e(&host, u"CONNECTIONREFERENCE", attrs, &parent);
        auto ref = std::make_unique<TRepCnxRef>();
        const int r = ref->pluginConstructUsing(&e.context);
        if (result != nullptr) *result = r;
        // Every read made through this helper also checks that the result and the context agree: 1
        // goes with error 0, anything else with error 1.
        EXPECT_EQ(e.context.getError(), r == 1 ? 0 : 1);
        return {std::move(ref), utf8(e.messages.str())};
    }

    TRepSessionExtension reader;
    TRepSessionExtension writer;
};

TEST_F(CnxPlugin, WrittenReferenceReadsBackWithEverythingButTheServerVariableFlag) {
    // The source has a value in every property that the element can carry, plus the
    // server-variable flag, which has no attribute and so must be missing from the copy.
    TRepCnxRef source;
    source.setRepository(&host);
    source.setName(u"Target Connection");
    source.setConnectionNumber(2);
    source.setFlags(TRepCnxRef::kFromPlugin | TRepCnxRef::kSessionOverridable | TRepCnxRef::kPartitionOverridable);
    source.setReferenceLevel(5);
    source.setIsRequired(1);
    source.setVariableFlags(TRepCnxRef::kSessionVars | TRepCnxRef::kVarPrefix | TRepCnxRef::kServerVars);
    source.setVarPrefix(u"$DBConnection");
    source.setIsDataConnection(1);
    // One allowed connection, 73/5, becomes a child element instead of an attribute and has to be
    // read in a second step.
    auto* type = new TRepCnxType;
    type->setCnxType(73);
    type->setCnxSubtype(5);
    source.getAllowedTypes()->append(type);

    TXMLNode made;
    ASSERT_EQ(source.exportPluginXMLNode(&root, &made, &context), 0);
    std::vector<std::string> texts;
    for (const auto& [n, v] : pairsOf(made)) texts.push_back(utf8(n) + "=" + utf8(v));
    // A permission that is not set is written as NO, as ISVARFULLNAMEALLOWED shows. The level 5
    // appears as the word TARGET.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "NAME=Target Connection", "CONNECTIONNUMBER=2", "ISSESSIONOVERRIDABLE=YES",
                         "ISPARTITIONOVERRIDABLE=YES", "REFERENCELEVEL=TARGET", "ISREQUIRED=YES",
                         "ISSESSIONVARSALLOWED=YES", "ISVARPREFIXALLOWED=YES", "ISVARFULLNAMEALLOWED=NO",
                         "VARIABLEPREFIX=$DBConnection", "ISDATACONNECTION=YES"}));
    const std::vector<TXMLNode> kids = children(made);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(QvUString(kids[0].getName()), QvUString(u"ALLOWEDCONNECTION"));

    int result = 0;
    // The writer is the parent because the level TARGET is refused for a reader.
    auto [copy, messages] = read(writer, pairsOf(made), &result);
    ASSERT_EQ(result, 1) << messages;
    // Constructing the reference handles its own attributes only; each child is then passed to the
    // finished reference, which is set as its parent.
    PluginElement allowed(&host, u"ALLOWEDCONNECTION", pairsOf(kids[0]), copy.get());
    ASSERT_NE(copy->pluginHandleElement(&allowed.context), nullptr) << utf8(allowed.messages.str());
    EXPECT_EQ(copy->getExtension(), &writer);
    EXPECT_EQ(utf8(copy->getName()), "Target Connection");
    EXPECT_EQ(copy->getConnectionNumber(), 2u);
    // The flags include kFromPlugin although no attribute carries it: reading a plug-in definition
    // sets it by itself.
    EXPECT_EQ(copy->getFlags(), source.getFlags());
    EXPECT_EQ(copy->getReferenceLevel(), 5u);
    EXPECT_EQ(copy->getIsRequired(), 1);
    EXPECT_EQ(copy->getVariableFlags(), TRepCnxRef::kSessionVars | TRepCnxRef::kVarPrefix);
    EXPECT_EQ(utf8(copy->getVarPrefix()), "$DBConnection");
    EXPECT_EQ(copy->getIsDataConnection(), 1);
    ASSERT_EQ(copy->getAllowedTypes()->entries(), 1u);
    EXPECT_EQ((*copy->getAllowedTypes())[0]->getCnxType(), 73u);
    EXPECT_EQ((*copy->getAllowedTypes())[0]->getCnxSubtype(), 5u);

    // The server-variable attribute is not read either.
    auto [ignored, none] = read(writer, {{u"NAME", u"Other"}, {u"CONNECTIONNUMBER", u"3"},
                                         {u"REFERENCELEVEL", u"target"}, {u"ISSERVERVARSALLOWED", u"YES"}});
    EXPECT_EQ(ignored->getVariableFlags(), 0u);
}

// An unknown word leaves the level at 0. A known word is stored before it is compared with the
// extension, so "source" under a writer fails but still leaves 3 in the reference.
TEST_F(CnxPlugin, LevelWordsAreReadIgnoringCaseAndMustFitTheExtension) {
    struct Case {
        TRepSessionExtension* parent;
        const char16_t* level;
        int result;
        uint32_t expected;
        const char* message;
    } cases[] = {
        {&reader, u"SOURCE", 1, 3, ""},
        {&reader, u"source", 1, 3, ""},
        {&reader, u"Dsq", 1, 9, ""},
        {&writer, u"TARGET", 1, 5, ""},
        {&reader, u"UNKNOWN", 0, 0, "58006 UNKNOWN DB Connection\n"},
        {&writer, u"source", 0, 3, "58111 DB Connection Writer\n"},
        {&reader, u"target", 0, 5, "58111 DB Connection Reader\n"},
    };
    for (const Case& c : cases) {
        int result = -1;
        auto [ref, messages] =
            read(*c.parent, {{u"NAME", u"DB Connection"}, {u"CONNECTIONNUMBER", u"1"}, {u"REFERENCELEVEL", c.level}},
                 &result);
        EXPECT_EQ(result, c.result) << utf8(QvUString(c.level));
        EXPECT_EQ(ref->getReferenceLevel(), c.expected) << utf8(QvUString(c.level));
        EXPECT_EQ(messages, c.message);
    }
}

// Without ISDATACONNECTION the answer depends on the number: connection 1 is a data connection,
// connection 2 is not.
TEST_F(CnxPlugin, DataConnectionDefaultsToTheFirstNumberAndNumbersMustFitThirtyTwoBits) {
    auto [first, m1] = read(reader, {{u"NAME", u"A"}, {u"CONNECTIONNUMBER", u"1"}, {u"REFERENCELEVEL", u"DSQ"}});
    EXPECT_EQ(first->getIsDataConnection(), 1);
    EXPECT_EQ(first->getFlags(), TRepCnxRef::kFromPlugin);
    auto [second, m2] = read(reader, {{u"NAME", u"B"}, {u"CONNECTIONNUMBER", u"2"}, {u"REFERENCELEVEL", u"DSQ"}});
    EXPECT_EQ(second->getIsDataConnection(), 0);
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number holds. The
    // others have a trailing letter and a sign. No level is given, yet the number's message is the
    // only one, so reading ends there.
    for (const char16_t* bad : {u"4294967296", u"12a", u"-1"}) {
        int result = -1;
        auto [ref, messages] = read(reader, {{u"NAME", u"C"}, {u"CONNECTIONNUMBER", bad}}, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(messages, "58136 " + utf8(QvUString(bad)) + "\n");
    }
}

// Each failing case yields exactly one message. Session variables need a prefix or full-name
// permission, the two permissions exclude each other, either one needs a VARIABLEPREFIX, and a
// prefix needs one of them. The lower-case "yes" counts as set.
TEST_F(CnxPlugin, VariableRulesAreCheckedInOrder) {
    struct Case {
        std::vector<std::pair<QvUString, QvUString>> flags;
        const char* message;
    } cases[] = {
        {{{u"ISSESSIONVARSALLOWED", u"YES"}}, "58058 DB Connection\n"},
        {{{u"ISVARPREFIXALLOWED", u"YES"}, {u"ISVARFULLNAMEALLOWED", u"yes"}, {u"VARIABLEPREFIX", u"$x"}},
         "58162 ISVARPREFIXALLOWED ISVARFULLNAMEALLOWED\n"},
        {{{u"ISSESSIONVARSALLOWED", u"YES"}, {u"ISVARPREFIXALLOWED", u"YES"}},
         "58163 VARIABLEPREFIX ISVARPREFIXALLOWED ISVARFULLNAMEALLOWED\n"},
        {{{u"VARIABLEPREFIX", u"$x"}}, "58059 $x DB Connection\n"},
        {{{u"ISVARFULLNAMEALLOWED", u"YES"}, {u"VARIABLEPREFIX", u"$DBConnection_Src"}}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<QvUString, QvUString>> attrs = {
            {u"NAME", u"DB Connection"}, {u"CONNECTIONNUMBER", u"1"}, {u"REFERENCELEVEL", u"SOURCE"}};
        // The three attributes in front are valid for the reader by themselves, so a failure comes
        // from the variable attributes added here.
        attrs.insert(attrs.end(), c.flags.begin(), c.flags.end());
        int result = -1;
        auto [ref, messages] = read(reader, attrs, &result);
        // An empty expected message stands for success, so the result need not be listed
        // separately.
        EXPECT_EQ(result, *c.message ? 0 : 1) << c.message;
        EXPECT_EQ(messages, c.message);
    }
}

// Number 1 is already taken in the reader's base list. The new reference is refused and stays
// without an extension, so the failed read leaves no link to the reader.
TEST_F(CnxPlugin, ARepeatedBaseNumberIsRefused) {
    TRepCnxRef* existing = reference();
    reader.addCnxRef(existing);
    int result = -1;
    auto [ref, messages] = read(reader, {{u"NAME", u"Again"}, {u"CONNECTIONNUMBER", u"1"}, {u"REFERENCELEVEL", u"DSQ"}},
                                &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(messages, "58047 1 Again Reader\n");
    EXPECT_EQ(ref->getExtension(), nullptr);
}

// Both elements give null and add no allowed type. For a name that is no known element the context
// must also report an error.
TEST_F(CnxPlugin, OnlyAllowedConnectionChildrenAreKept) {
    TRepCnxRef ref;
    ref.setRepository(&host);
    ref.setName(u"DB Connection");
    PluginElement library(&host, u"LIBRARY", {{u"NAME", u"x"}}, &ref);
    EXPECT_EQ(ref.pluginHandleElement(&library.context), nullptr);
    EXPECT_TRUE(ref.getAllowedTypes()->isEmpty());
    PluginElement unknown(&host, u"NOSUCHELEMENT", {}, &ref);
    EXPECT_EQ(ref.pluginHandleElement(&unknown.context), nullptr);
    EXPECT_EQ(unknown.context.getError(), 1);
}

}  // namespace
