// Session extensions in export documents: the SESSIONEXTENSION element and the references it
// writes under each export scope, the reading of CONNECTIONREFERENCE and ATTRIBUTE children, and
// the comparison of two extensions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/expfeedback.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dbtypes/trepcnx_fixture.h"

namespace {

using cnx_test::chain;
using cnx_test::utf8;

// Connection kinds, transformation kinds and the relational subtype "Oracle" (73, 5).
class ExtnHost : public cnx_test::CnxHost {
  public:
    // The base built its tree before this class's kinds could join it.
    ExtnHost() { EXPECT_EQ(initObjectTree(), 0); }
    // Adds to the base kinds rather than replacing them. The numbers match the widget types of the
    // instances built in SetUp: instance 41 has type 1, and its element is expected to carry
    // TRANSFORMATIONTYPE=Source Definition.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        cnx_test::CnxHost::fetchObjectTypes(out);
        const std::pair<unsigned, const QvUChar*> rows[] = {
            {1, u"Source Definition"}, {2, u"Target Definition"}, {3, u"Source Qualifier"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(name);
            out.append(entry);
        }
        return 0;
    }
    // For a kind other than 73 the list is left as it came in and the result is still 0, so having
    // no subtypes is not an error: an FTP reference can be taken without CONNECTIONSUBTYPE, while
    // Sybase under kind 73 finds no match and is reported.
    int listConnectionSubTypes(unsigned type, RWTPtrOrderedVector<TRepCnxSubtype>& out) override {
        if (type != 73) return 0;
        auto* kind = new TRepCnxSubtype(73, 5);
        kind->setName(u"Oracle");
        out.append(kind);
        return 0;
    }
};

// The target folder's connections: "Ora" resolves; "Hidden" has an id but its fetch is refused.
class ConnectionCache : public TCacheManager {
  public:
    explicit ConnectionCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    // A result of 0 means there is no such connection. The kind is tested first, so the FTP name
    // f1 gives 0, as does Nowhere under kind 73.
    unsigned getConnectionId(const QvUString& name, unsigned type, int) override {
        if (type != 73) return 0;
        return name == QvUString(u"Ora") ? 11 : name == QvUString(u"Hidden") ? 12 : 0;
    }
    // Id 12 is handed out for Hidden above but gives null here, which lets a test pass the name
    // lookup and then fail to obtain the connection.
    TRepConnection* getConnection(unsigned id, int, int, int) override {
        return id == 11 ? connection : nullptr;
    }
    // Borrowed: SetUp points it at the fixture's own connection, and this class does not delete
    // it.
    TRepConnection* connection = nullptr;

  private:
    TRepositoryBase* m_repository;
};

class Feedback : public TExportFeedBack {
  public:
    void updateProgress(int, TDependency*, int, const QvUString& text) override {
        lines.push_back(utf8(text));
    }
    std::vector<std::string> lines;
};

// Keeps the stored order, so comparing the result with a vector checks order and extra attributes
// as well as values. The lite element is owned here and freed on return, hence the copied strings.
std::vector<std::string> attributesOf(TXMLNode node) {
    std::vector<std::string> out;
    std::unique_ptr<const TXMLElementLite> lite(node.getElement());
    for (unsigned i = 0; i < lite->getAttributeCount(); ++i)
        out.push_back(lite->getAttribute(i)->getName().toUtf8() + "=" +
                      lite->getAttribute(i)->getValue().toUtf8());
    return out;
}

// The marker tells a missing attribute from one written with an empty value.
std::string attributeOf(TXMLNode node, const char16_t* name) {
    std::unique_ptr<const TXMLElementLite> lite(node.getElement());
    const QvUString* value = lite->getAttributeValue(name);
    return value != nullptr ? utf8(*value) : "<absent>";
}

std::vector<TXMLNode> children(TXMLNode node) {
    std::vector<TXMLNode> out;
    for (TXMLNode at = node.getFirstChild(); !at.isEmpty(); at = at.getNextSibling())
        if (at.isElementNode()) out.push_back(at);
    return out;
}

// One element to read, with its attributes.
struct Element {
    // The attribute list is taken after the last addAttribute so that it covers each pair; the
    // element it came from stays beside it as a member.
    Element(const char16_t* name, std::vector<std::pair<const char16_t*, const char16_t*>> attrs)
        : name(name) {
        for (const auto& [n, v] : attrs) parsed.addAttribute(QvUString(n), QvUString(v));
        attributes = parsed.getXMLAttributes();
    }
    QvUString name;
    TXMLElement parsed;
    TXMLAttributeList attributes;
};

// Gives each test a fresh session with target 30, source qualifier 40 and source 41. A test puts
// an extension on one of them with extension(), gives it slots with reference(), then either
// exports it under root or feeds it one element through read() and looks at error and logged.
class ExtnXml : public ::testing::Test {
  protected:
    void SetUp() override {
        cnx_test::installCnxMessages();
        // All texts but the first carry their own number, so a test can tell from the log or a
        // label which message was used and with what arguments. Text 32191 with CNXREFNAME and an
        // empty second argument gives "32191 CNXREFNAME ".
        const std::pair<int, const char16_t*> texts[] = {{32183, u"no subtype %s for %s"},
                                                         {32191, u"32191 %s %s"},
                                                         {32193, u"32193 %s %s"},
                                                         {32196, u"32196 %s %s %s"},
                                                         {32198, u"32198 %s %s"},
                                                         {32199, u"32199 %s %s"},
                                                         {32216, u"32216 %s %s %s"},
                                                         {32243, u"32243 %s %s %s"},
                                                         {32244, u"32244 %s %s"},
                                                         {32256, u"32256 %s %s"},
                                                         {22700, u"N22700"},
                                                         {22748, u"N22748"},
                                                         {22749, u"N22749"},
                                                         {22703, u"N22703"}};
        for (const auto& [n, text] : texts) qvSetMsgText(n, text);
        session.changeReposit(&host);
        auto* target = new TSessWidgetInstance(30, u"Orders", 2);
        for (uint32_t id = 1; id <= 3; ++id)
            target->addPartition(new TWidgetPartition(id, QvUString::format(u"p%u", id)));
        session.addSessWidgetInstance(target);
        auto* qualifier = new TSessWidgetInstance(40, u"SQ_Orders", 3);
        // Equals the id that extension() gives each extension. The element test expects the reader
        // on source 41 to name this instance as its DSQINSTNAME.
        qualifier->setExtensionId(7);
        session.addSessWidgetInstance(qualifier);
        session.addSessWidgetInstance(new TSessWidgetInstance(41, u"Orders_src", 1));
        // Kind 73 with subtype 5 is the pair the host lists as Oracle and the default pair
        // reference() allows, and 11 is the id the cache gives for Ora. These must agree for the
        // resolving cases to end at this object.
        ora.setRepository(&host);
        ora.setObjectType(73);
        ora.setSubType(5);
        ora.setConnectionId(11);
        ora.setName(u"Ora");
        connections.connection = &ora;
    }
    // An extension of the session, with its partitions named p<id>.
    TRepSessionExtension* extension(uint32_t instanceId, uint32_t widgetType,
                                    std::vector<uint32_t> partitions) {
        // Widget type 2 makes a writer of type 79, another value a reader of type 78. Each call
        // adds one more extension to the same session. The partitions must be given here, since
        // reference() copies slots only into those that exist when it runs.
        auto* ext = new TRepSessionExtension;
        ext->setRepository(&host);
        ext->setName(widgetType == 2 ? u"Relational Writer" : u"Relational Reader");
        ext->setExtnType(widgetType == 2 ? 79 : 78, 5);
        ext->setExtnId(7);
        ext->setSessWidgInstId(instanceId);
        ext->setWidgetType(widgetType);
        for (uint32_t id : partitions) {
            auto* partition = new TExtnPartition;
            partition->setPartitionId(id);
            partition->setName(QvUString::format(u"p%u", id));
            ext->addPartition(partition);
        }
        session.addExtension(ext);
        return ext;
    }
    // A reference at the extension level and its copy in every partition.
    TRepCnxRef* reference(TRepSessionExtension* ext, uint32_t number, uint32_t level, uint32_t flags = 0,
                          std::vector<std::pair<uint32_t, uint32_t>> allowed = {{73, 5}}) {
        // Builds a new object on each call. If the extension and its partitions shared one, a
        // change to the base would show in the partitions by itself and the propagation tests
        // would prove nothing.
        auto make = [&] {
            auto* ref = new TRepCnxRef;
            ref->setRepository(&host);
            ref->setName(QvUString::format(u"Ref%u", number));
            ref->setConnectionNumber(number);
            ref->setReferenceLevel(level);
            ref->setFlags(flags);
            ref->setIsRequired(1);
            // These pairs decide which connections the slot takes: with the default {73, 5} an FTP
            // element is refused with message 32216, with {75, 0} it is accepted.
            for (const auto& [type, subtype] : allowed) {
                auto* kind = new TRepCnxType;
                kind->setCnxType(type);
                kind->setCnxSubtype(subtype);
                ref->getAllowedTypes()->append(kind);
            }
            return ref;
        };
        TRepCnxRef* base = make();
        ext->addCnxRef(base);
        for (TExtnPartition* partition : *ext->getPartitions()) partition->addCnxRef(make());
        return base;
    }
    // Reads one child element of the extension; the log holds what was reported.
    TRepositObject* read(TRepSessionExtension* ext, const Element& element) {
        // The log and the import context live for one call, so the error and the text are copied
        // to the fixture before returning. The next read overwrites both.
        zostrstream log;
        TImportContext import(element.name, 0, &element.attributes, nullptr, &host, &log, &folder, nullptr,
                              0);
        import.setCurrentObject(ext);
        // Null means the element was not taken, which can go with error 0 as well as 1. Otherwise
        // it is the slot for a reference, or the extension for an attribute.
        TRepositObject* result = ext->handleElement(&import);
        error = import.getError();
        logged = utf8(log.str());
        return result;
    }

    // Declaration order matters: the cache, the folder and the export context are built from
    // addresses of members above them, and root is created from doc. Destruction runs in reverse,
    // so the host outlives those that point to it.
    ExtnHost host;
    TSessionTask session;
    TRepConnection ora;
    ConnectionCache connections{&host};
    TImportFolderCache folder{&host, &connections};
    Feedback feedback;
    TXMLExportContext context{&host, nullptr, nullptr, &feedback};
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"SESSION");
    std::string logged;
    int error = 0;
};

// ---- writing ----

TEST_F(ExtnXml, ElementNamesTheInstanceAndASourceItsQualifier) {
    RefAssertScope asserts;
    context.setObjectScope(1);
    TRepSessionExtension* source = extension(41, 1, {1});
    TRepSessionExtension* writer = extension(30, 2, {1});
    TXMLNode made;
    ASSERT_EQ(source->exportXMLNode(&root, context, &made), 0);
    EXPECT_EQ(made, root.getFirstChild());
    // The reader stands on a source and names the qualifier in its last two attributes. The writer
    // below stands on the target and has no such pair.
    EXPECT_EQ(attributesOf(made),
              (std::vector<std::string>{"NAME=Relational Reader", "TYPE=READER", "SUBTYPE=Relational Reader",
                                        "SINSTANCENAME=Orders_src", "TRANSFORMATIONTYPE=Source Definition",
                                        "DSQINSTNAME=SQ_Orders", "DSQINSTTYPE=Source Qualifier"}));
    ASSERT_EQ(writer->exportXMLNode(&root, context, &made), 0);
    EXPECT_EQ(attributesOf(made),
              (std::vector<std::string>{"NAME=Relational Writer", "TYPE=WRITER", "SUBTYPE=Relational Writer",
                                        "SINSTANCENAME=Orders", "TRANSFORMATIONTYPE=Target Definition"}));
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(ExtnXml, ScopeSelectsTheReferencesAndAFullExportNarrowsAfterTheFirst) {
    // Scope 1 writes Ref1 and Ref2, while 2, 4 and 8 write just the modified Ref2. An export under
    // 1 leaves the context at 2; the other scopes stay as set.
    struct Case {
        unsigned scope;
        std::vector<std::string> written;
        unsigned scopeAfter;
    } cases[] = {
        {1, {"Ref1", "Ref2"}, 2},
        {2, {"Ref2"}, 2},
        {4, {"Ref2"}, 4},
        {8, {"Ref2"}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        TRepSessionExtension* writer = extension(30, 2, {1});
        reference(writer, 1, 5);
        reference(writer, 2, 5)->setModified(1);
        // A reference of another kind is never written, changed or not.
        reference(writer, 3, 3)->setModified(1);
        TXMLNode made;
        context.setObjectScope(c.scope);
        ASSERT_EQ(writer->exportXMLNode(&root, context, &made), 0);
        std::vector<std::string> written;
        for (TXMLNode child : children(made)) written.push_back(attributeOf(child, u"CNXREFNAME"));
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(context.getObjectScope(), c.scopeAfter);
    }
}

TEST_F(ExtnXml, APartitionableReferenceIsWrittenOncePerPartitionNamedOnlyAboveOne) {
    // With three partitions the one slot gives three elements, named p1, p2 and p3. With one
    // partition it gives a single element without PARTITIONNAME.
    for (const std::vector<uint32_t>& partitions :
         {std::vector<uint32_t>{1, 2, 3}, std::vector<uint32_t>{1}}) {
        // Needed in both passes: the first export leaves scope 2, under which this unmodified slot
        // would not be written and the second pass would find no element.
        context.setObjectScope(1);
        TRepSessionExtension* writer = extension(30, 2, partitions);
        reference(writer, 1, 5, TRepCnxRef::kPartitionOverridable);
        TXMLNode made;
        ASSERT_EQ(writer->exportXMLNode(&root, context, &made), 0);
        std::vector<std::string> names;
        for (TXMLNode child : children(made)) names.push_back(attributeOf(child, u"PARTITIONNAME"));
        const std::vector<std::string> expected = partitions.size() == 3
                                                      ? std::vector<std::string>{"p1", "p2", "p3"}
                                                      : std::vector<std::string>{"<absent>"};
        EXPECT_EQ(names, expected);
    }
}

TEST_F(ExtnXml, APartitionIsNeverWrittenByItself) {
    RefAssertScope asserts;
    TExtnPartition partition;
    // Returns 0 although nothing is added to root; the call shows up as one assertion, which the
    // scope counts.
    EXPECT_EQ(partition.exportXMLNode(&root, context, nullptr), 0);
    EXPECT_TRUE(children(root).empty());
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- reading references ----

TEST_F(ExtnXml, ConnectionReferencesResolveOrReportWithoutChangingTheReference) {
    // The rows run through what an element must supply: a reference name, a slot that matches it,
    // a connection type the slot allows, a subtype where the kind has one, and then the
    // connection. Whether a slot is taken is separate from the error: the first and fourth rows
    // are refused with error 0.
    struct Case {
        std::vector<std::pair<const char16_t*, const char16_t*>> attrs;
        bool taken;
        int error;
        const char* logged;
        // The id expected in a taken slot. A name that cannot be resolved still takes the slot,
        // with message 32243 and id 2147483646, whereas a slot given a VARIABLE instead of a name
        // keeps id 0.
        uint32_t connectionId;
    } cases[] = {
        {{{u"CONNECTIONNUMBER", u"1"}, {u"CONNECTIONTYPE", u"Relational"}}, false, 0, "32191 CNXREFNAME ", 0},
        {{{u"CNXREFNAME", u"Ref9"}, {u"CONNECTIONNUMBER", u"9"}}, false, 1, "32196 Ref9 9 ", 0},
        {{{u"CNXREFNAME", u"Ref1"}, {u"CONNECTIONNUMBER", u"1"}, {u"CONNECTIONNAME", u"Ora"}},
         false,
         1,
         "32193 CONNECTIONTYPE ",
         0},
        {{{u"CNXREFNAME", u"Ref1"}, {u"CONNECTIONNUMBER", u"1"}}, false, 0, "", 0},
        {{{u"CNXREFNAME", u"Ref1"}, {u"CONNECTIONNUMBER", u"1"}, {u"CONNECTIONTYPE", u"Source Definition"}},
         false,
         1,
         "32198 Source Definition Ref1",
         0},
        {{{u"CNXREFNAME", u"Ref1"},
          {u"CONNECTIONNUMBER", u"1"},
          {u"CONNECTIONTYPE", u"Relational"},
          {u"CONNECTIONNAME", u"Ora"}},
         false,
         1,
         "32193 CONNECTIONSUBTYPE ",
         0},
        {{{u"CNXREFNAME", u"Ref1"},
          {u"CONNECTIONNUMBER", u"1"},
          {u"CONNECTIONTYPE", u"Relational"},
          {u"CONNECTIONSUBTYPE", u"Sybase"},
          {u"CONNECTIONNAME", u"Ora"}},
         false,
         1,
         "no subtype Sybase for Ref1",
         0},
        // FTP needs no subtype, but this slot does not take it.
        {{{u"CNXREFNAME", u"Ref1"},
          {u"CONNECTIONNUMBER", u"1"},
          {u"CONNECTIONTYPE", u"FTP"},
          {u"CONNECTIONNAME", u"f1"}},
         false,
         1,
         "32216 Ref1 FTP NONE",
         0},
        {{{u"CNXREFNAME", u"Ref2"},
          {u"CONNECTIONNUMBER", u"2"},
          {u"CONNECTIONTYPE", u"FTP"},
          {u"CONNECTIONNAME", u"f1"}},
         true,
         0,
         "32243 f1 Ref2 ",
         2147483646u},
        {{{u"CNXREFNAME", u"Ref1"},
          {u"CONNECTIONNUMBER", u"1"},
          {u"CONNECTIONTYPE", u"Relational"},
          {u"VARIABLE", u"$DBConnection_Orders"}},
         true,
         0,
         "",
         0},
        {{{u"CNXREFNAME", u"Ref1"},
          {u"CONNECTIONNUMBER", u"1"},
          {u"CONNECTIONTYPE", u"Relational"},
          {u"CONNECTIONSUBTYPE", u"Oracle"},
          {u"CONNECTIONNAME", u"Nowhere"}},
         true,
         0,
         "32243 Nowhere Ref1 ",
         2147483646u},
        // A connection the user may not fetch counts as unknown.
        {{{u"CNXREFNAME", u"Ref1"},
          {u"CONNECTIONNUMBER", u"1"},
          {u"CONNECTIONTYPE", u"Relational"},
          {u"CONNECTIONSUBTYPE", u"Oracle"},
          {u"CONNECTIONNAME", u"Hidden"}},
         true,
         0,
         "32243 Hidden Ref1 ",
         2147483646u},
        {{{u"CNXREFNAME", u"Ref1"},
          {u"CONNECTIONNUMBER", u"1"},
          {u"CONNECTIONTYPE", u"Relational"},
          {u"CONNECTIONSUBTYPE", u"Oracle"},
          {u"CONNECTIONNAME", u"Ora"}},
         true,
         0,
         "",
         11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        TRepSessionExtension* writer = extension(30, 2, {1, 2});
        TRepCnxRef* first = reference(writer, 1, 5);
        // Ref2 allows FTP alone, which gives the two FTP rows opposite results: Ref1 refuses the
        // element, Ref2 takes it, and f1 is then unknown because the cache knows no names outside
        // kind 73.
        reference(writer, 2, 5, 0, {{75, 0}});
        Element element(u"CONNECTIONREFERENCE", c.attrs);
        TRepositObject* result = read(writer, element);
        EXPECT_EQ(result != nullptr, c.taken);
        EXPECT_EQ(error, c.error);
        // An empty expected text demands an empty log. Searching for it would prove nothing, since
        // find succeeds with an empty string on any text.
        if (*c.logged != 0)
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        else
            EXPECT_TRUE(logged.empty()) << logged;
        // A refused element must leave Ref1 as it was made, even where name and number matched it
        // and a later check failed.
        if (!c.taken) {
            EXPECT_EQ(first->getConnectionType(), 0u);
            EXPECT_EQ(first->isModified(), 0);
            continue;
        }
        auto* taken = dynamic_cast<TRepCnxRef*>(result);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->getConnectionId(), c.connectionId);
        // Id 11 is the one case with a connection object; in the others the slot is marked as
        // modified but points to no connection.
        EXPECT_EQ(taken->getConnection(), c.connectionId == 11 ? &ora : nullptr);
        EXPECT_NE(taken->isModified(), 0);
    }
}

TEST_F(ExtnXml, AResolvedSlotReachesThePartitionsUnlessItIsPartitionable) {
    const Element element(u"CONNECTIONREFERENCE", {{u"CNXREFNAME", u"Ref1"},
                                                   {u"CONNECTIONNUMBER", u"1"},
                                                   {u"CONNECTIONTYPE", u"Relational"},
                                                   {u"CONNECTIONSUBTYPE", u"Oracle"},
                                                   {u"CONNECTIONNAME", u"Ora"}});
    TRepSessionExtension* single = extension(30, 2, {1});
    TRepCnxRef* base = reference(single, 1, 5);
    ASSERT_EQ(read(single, element), base);
    // The slot is not partitionable, so the partition's separate copy must have received the
    // connection, its id, its subtype and the modified mark through the read of the base.
    TRepCnxRef* copy = (*single->getPartitions())[0]->findCnxRef(1);
    EXPECT_EQ(copy->getConnection(), &ora);
    EXPECT_EQ(copy->getConnectionId(), 11u);
    EXPECT_EQ(copy->getConnectionSubType(), 5u);
    EXPECT_NE(copy->isModified(), 0);

    // With the overridable flag and two partitions the same element fills the base alone, and the
    // partitions' slots stay unset until an element names them.
    TRepSessionExtension* two = extension(30, 2, {1, 2});
    TRepCnxRef* partitionable = reference(two, 1, 5, TRepCnxRef::kPartitionOverridable);
    ASSERT_EQ(read(two, element), partitionable);
    for (TExtnPartition* partition : *two->getPartitions()) {
        EXPECT_EQ(partition->findCnxRef(1)->getConnection(), nullptr);
        EXPECT_EQ(partition->findCnxRef(1)->getConnectionType(), 0u);
    }
    // Under a partition name only that partition's partitionable slot is taken.
    const Element named(u"CONNECTIONREFERENCE", {{u"CNXREFNAME", u"Ref1"},
                                                 {u"CONNECTIONNUMBER", u"1"},
                                                 {u"PARTITIONNAME", u"P2"},
                                                 {u"CONNECTIONTYPE", u"Relational"},
                                                 {u"CONNECTIONSUBTYPE", u"Oracle"},
                                                 {u"CONNECTIONNAME", u"Ora"}});
    // P2 finds the partition named p2, so the match ignores case. The partition's own slot is
    // returned rather than the extension's, and p1 must stay untouched.
    EXPECT_EQ(read(two, named), (*two->getPartitions())[1]->findCnxRef(1));
    EXPECT_EQ((*two->getPartitions())[1]->findCnxRef(1)->getConnection(), &ora);
    EXPECT_EQ((*two->getPartitions())[0]->findCnxRef(1)->getConnection(), nullptr);
}

// ---- reading attributes ----

TRepObjectAttr* extnNode(uint32_t id, bool perPartition) {
    // Kind 79 and subtype 5 are what extension() gives a writer. The scope decides whether
    // partitions can hold their own value or share the extension's.
    TRepObjectAttr* n =
        cnx_test::attr(79, 5, id, u"", perPartition ? REP_SCOPE_PARTITION : REP_SCOPE_DEFINITION);
    n->setFlags(n->getFlags() | TRepObjectAttr::FL_APPLICABLE);
    return n;
}

TEST_F(ExtnXml, AttributesGoToTheExtensionOrTheNamedPartition) {
    // Attr1 is shared, Attr2 is per partition. Without a partition name Attr2 goes to the
    // extension and to p1, but not to p2; with the name p2 it goes to p2 alone. Naming a partition
    // for Attr1, or one that does not exist, stores nothing and gives error 1, while an unknown
    // attribute is reported with error 0.
    struct Case {
        const char16_t* element;
        const char16_t* name;
        const char16_t* partition;
        bool taken;
        int error;
        const char* logged;
        std::vector<std::string> values;  // extension, p1, p2 of Attr2 (or Attr1 for the shared one)
    } cases[] = {
        {u"ATTRIBUTE", u"Attr1", u"", true, 0, "", {"v", "", ""}},
        {u"ATTRIBUTE", u"Attr2", u"", true, 0, "", {"v", "v", ""}},
        {u"ATTRIBUTE", u"Attr2", u"p2", true, 0, "", {"", "", "v"}},
        {u"ATTRIBUTE", u"Attr1", u"p1", false, 1, "32199 p1 ATTRIBUTE", {"", "", ""}},
        {u"ATTRIBUTE", u"Attr2", u"p9", false, 1, "32199 p9 ATTRIBUTE", {"", "", ""}},
        {u"ATTRIBUTE", u"Unknown", u"", false, 0, "32256 Unknown ATTRIBUTE", {"", "", ""}},
        {u"KEYRANGE", u"Attr1", u"", false, 1, "32244 KEYRANGE Relational Writer", {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        TRepSessionExtension* writer = extension(30, 2, {1, 2});
        writer->setAttributeRoot(chain({extnNode(1, false), extnNode(2, true)}));
        for (TExtnPartition* partition : *writer->getPartitions())
            partition->setAttributeRoot(chain({extnNode(1, false), extnNode(2, true)}));
        std::vector<std::pair<const char16_t*, const char16_t*>> attrs{{u"NAME", c.name}, {u"VALUE", u"v"}};
        if (*c.partition != 0) attrs.emplace_back(u"PARTITIONNAME", c.partition);
        Element element(c.element, attrs);
        // The extension is returned even when the value went into a partition, as in the p2 row.
        EXPECT_EQ(read(writer, element), c.taken ? writer : nullptr);
        EXPECT_EQ(error, c.error);
        if (*c.logged != 0) EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        // Unknown also maps to 2, so that row checks that Attr2 stayed empty.
        const uint32_t id = QvUString(c.name) == QvUString(u"Attr1") ? 1 : 2;
        std::vector<std::string> values{utf8(writer->getAttributeRoot(0)->find(id)->getAttrValue())};
        for (TExtnPartition* partition : *writer->getPartitions())
            values.push_back(utf8(partition->getAttributeRoot(0)->find(id)->getAttrValue()));
        EXPECT_EQ(values, c.values);
    }
}

// ---- instance-level changes ----

TEST_F(ExtnXml, AnInstanceExtensionIsModifiedByItsOwnKindOfReferenceOrAnAttribute) {
    TRepSessionExtension* writer = extension(30, 2, {1});
    reference(writer, 1, 3)->setModified(1);  // a source-level slot on a writer does not count
    EXPECT_EQ(writer->isExtensionModified(), 0);
    writer->setAttributeRoot(chain({extnNode(1, false)}));
    EXPECT_EQ(writer->isExtensionModified(), 0);
    writer->getAttributeRoot(0)->setModified(1);
    EXPECT_EQ(writer->isExtensionModified(), 1);
    // A second extension is needed because the first already counts as modified through its
    // attribute, which would hide the effect of the slot.
    TRepSessionExtension* other = extension(30, 2, {1});
    reference(other, 1, 5)->setModified(1);
    EXPECT_EQ(other->isExtensionModified(), 1);
}

// ---- comparison ----

TEST_F(ExtnXml, ComparisonLabelsWithTheInstanceAndAddsTheKindAndReferenceRows) {
    RefAssertScope asserts;
    TRepSessionExtension* mine = extension(30, 2, {1});
    reference(mine, 1, 5);
    // Instance 31 differs from Orders in its name, instance 32 in case alone.
    auto* renamed = new TSessWidgetInstance(31, u"Orders2", 2);
    session.addSessWidgetInstance(renamed);
    auto* sameInCase = new TSessWidgetInstance(32, u"ORDERS", 2);
    session.addSessWidgetInstance(sameInCase);
    // With flag 1 and different names the label is both run together: Orders and Orders2 give
    // OrdersOrders2. With flag 0, or when the names differ only in case, it is the first side's
    // name.
    struct Case {
        uint32_t otherInstance;
        int flag;
        const char* label;
    } cases[] = {{31, 1, "OrdersOrders2"}, {31, 0, "Orders"}, {32, 1, "Orders"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TRepSessionExtension* theirs = extension(c.otherInstance, 2, {1});
        reference(theirs, 1, 5);
        RWTPtrOrderedVector<TDiffNODE> results;
        EXPECT_EQ(mine->compareDiff(theirs, results, 3, c.flag), 0);
        ASSERT_EQ(results.entries(), 1u);
        const TDiffNODE* node = results[0];
        EXPECT_EQ(utf8(node->getLabel()), c.label);
        EXPECT_EQ(node->getObjType(), 2u);
        ASSERT_EQ(node->getFirstValues().entries(), 1u);
        EXPECT_EQ(utf8(node->getFirstValues()[0]), "Target Definition");
        std::vector<std::string> rows;
        for (const TDiffNODE* child : *node->getChildList()) rows.push_back(utf8(child->getLabel()));
        // The kind row comes before the reference row. Its object type 79 is the writer's
        // extension type, whereas the node above it carries the widget type 2.
        EXPECT_EQ(rows, (std::vector<std::string>{"N22749", "N22703"}));
        EXPECT_EQ((*node->getChildList())[0]->getObjType(), 79u);
        // The vector holds pointers, so the nodes are destroyed here, before it goes out of scope.
        results.clearAndDestroy();
    }
    // One side only: the own type with the presence, its references against none.
    RWTPtrOrderedVector<TDiffNODE> results;
    // Null means there is no extension on the other side. The node is then marked FIRST and still
    // carries the instance's type name.
    EXPECT_EQ(mine->compareDiff(nullptr, results, 2, 0), 0);
    ASSERT_EQ(results.entries(), 1u);
    EXPECT_EQ(results[0]->getNodeType(), TDiffNODE::FIRST);
    EXPECT_EQ(utf8(results[0]->getFirstValues()[0]), "Target Definition");
    results.clearAndDestroy();
    EXPECT_EQ(asserts.count(), 0u);
}

}  // namespace
