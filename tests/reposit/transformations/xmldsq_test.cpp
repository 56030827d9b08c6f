// The source qualifiers generated for one source: the XML qualifier's groups and ports from its
// grouped source (with kept message-id ports), its port rules and import refusal, the SDK
// qualifier's plug-in checks and the MQ qualifier's message ports and renaming on import; the
// archive form of the three without a source.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/transformations/kinds_testutil.h"
#include "tests/reposit/transformations/twxml_host.h"

using namespace kinds;

namespace {

using Bytes = std::vector<char>;
// The data type number given to each source field that the fixture makes.
constexpr int kStringType = 12;

// An empty result means that the archive refused the object. The bytes are copied because they
// must outlast the archive.
Bytes xmldsqWriteRoot(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    if (ar->writeRootObject(&obj) != 0) return {};
    return Bytes(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

// The caller owns the result; null means that the read failed.
std::unique_ptr<TObject> xmldsqReadRoot(const Bytes& bytes) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    return std::unique_ptr<TObject>(ar.readRootObject());
}

// The doubled percent signs survive the first formatting, so 22149 becomes the text "22149 %s/%s"
// and later reads, for example, "22149 T1/IN". Tests can then compare number and arguments in one
// string.
void installQualifierMessages() {
    installMessages();
    std::unordered_map<int, QvUString> table = {{51306, u"[%s]"}};
    for (int n : {22149, 32176}) table[n] = QvUString::format(u"%d %%s/%%s", n);
    for (int n : {32001, 32206}) table[n] = QvUString::format(u"%d %%s/%%s/%%s", n);
    table[22150] = u"22150";
    qvSetMsgCatalogue(std::move(table));
}

// Adds a port under an id the caller chooses, which also becomes its position. The id must not be
// in use in the transformation.
TWidgetField* addAt(TRepWidget& w, const QvUString& name, int type, uint32_t id) {
    auto* p = new TWidgetField;
    p->m_fieldId = p->m_portOrder = id;
    p->m_name = name;
    p->m_portType = type;
    p->m_tableId = w.getObjectId();
    p->setParentWidget(&w);
    EXPECT_EQ(w.addField(p), 1);
    return p;
}

// A source held by its definition, with groups and fields added in order.
class QualifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installQualifierMessages();
        host.setDbTypeRegistry(&registry);
        dbd = std::make_unique<TRepDBD>();
        dbd->setName(u"XDBD");
        source = new TRepSource;
        source->setName(u"XSRC");
        source->m_objectId = 70;
        // From here the definition holds the source. The plain pointer is only for access and must
        // not be deleted by a test.
        dbd->setSource(source);
    }
    void TearDown() override {
        // Ends the source as well, and does so before the host loses its registry and the message
        // texts go.
        dbd.reset();
        host.setDbTypeRegistry(nullptr);
        qvSetMsgCatalogue({});
    }

    // The id doubles as the order, so groups follow the numbers the test gives them.
    TTableGroup* group(const QvUString& name, uint32_t id) {
        auto* g = new TTableGroup;
        g->setName(name);
        g->setId(id);
        g->setOrder(id);
        source->addGroup(g);
        return g;
    }
    // Ids count up from 1 in call order, and the tests use them as plain numbers: the second field
    // made is the one that a port refers to by m_refSourceFieldId 2. Group 0 means that the field
    // belongs to no group.
    TSourceField* field(const QvUString& name, uint32_t group = 0) {
        auto* f = new TSourceField;
        f->m_name = name;
        f->m_fieldId = ++ids;
        f->m_groupId = f->m_outputGroupId = group;
        f->m_dataType = kStringType;
        f->m_precision = 20;
        f->setParentTable(source);
        // Fields form a chain through m_sibling. The first becomes its head and each later one is
        // hung on the last, which keeps the order of the calls.
        if (last == nullptr)
            source->setFirstField(f);
        else
            last->m_sibling = f;
        last = f;
        return f;
    }
    template <class W>
    std::unique_ptr<W> qualifier() {
        // Binds the qualifier to the source both by id and by pointer. It only refers to the
        // source, and as a local of the test it is gone before TearDown ends that source.
        auto w = make<W>();
        w->changeReposit(&host);
        w->m_objectId = 80;
        w->m_assocSourceId = source->m_objectId;
        w->setAssociatedSource(source);
        return w;
    }
    // Puts each port into one short text: a minus if deleted, then name, port type in decimal and
    // group. Thus "-MsgId:515@0" is a deleted port MsgId of type 0x203 in group 0. Since the texts
    // form a list, port order is checked too.
    static std::vector<std::string> names(const TRepWidget& w) {
        std::vector<std::string> out;
        for (const TWidgetField* p : *w.getPorts())
            out.push_back(std::string(p->isDeleted() ? "-" : "") + utf8(p->m_name) + ":" +
                          std::to_string(p->m_portType) + "@" + std::to_string(p->m_groupId));
        return out;
    }

    TRefRepository host;
    NRTS registry;
    std::unique_ptr<TRepDBD> dbd;
    TRepSource* source = nullptr;  // the definition's
    TSourceField* last = nullptr;
    uint32_t ids = 0;
};

TEST_F(QualifierTest, GroupsAndPortsFollowTheSourceAndKeptMessageIdsAreCopiedIntoEachGroup) {
    group(u"A", 1);
    group(u"B", 2);
    field(u"FA", 1);
    field(u"FB", 2);
    auto w = qualifier<TXMLDSQWidget>();
    // Each of the two groups gets its own message-id port, placed before the group's fields. Names
    // must differ within the transformation, so the copy for group B becomes MsgId1. The original
    // without a group is left deleted at the end.
    w->m_mqSourceQualifierId = 9;  // fed by a queue: the message id is kept
    TWidgetFieldRefList added;
    ASSERT_EQ(w->generatePorts(&added, nullptr, nullptr), 1);
    ASSERT_NE(w->getGroups(), nullptr);
    ASSERT_EQ(w->getGroups()->entries(), 2u);
    EXPECT_EQ((*w->getGroups())[1]->getName(), QvUString(u"B"));
    EXPECT_EQ((*w->getGroups())[1]->getTypeFlags(), 3u);
    // The message-id port the common generation made is replaced by the copies.
    EXPECT_EQ(names(*w),
              (std::vector<std::string>{"MsgId:515@1", "FA:3@1", "MsgId1:515@2", "FB:3@2", "-MsgId:515@0"}));
    EXPECT_EQ(static_cast<TWidgetField*>(w->getField(u"FB"))->m_refSourceFieldId, 2u);
}

TEST_F(QualifierTest, ACopyNamedLikeAFieldIsNumberedOn) {
    group(u"A", 1);
    group(u"B", 2);
    field(u"FA", 1);
    field(u"MsgId1", 1);
    field(u"FB", 2);
    auto v = qualifier<TXMLDSQWidget>();
    v->m_mqSourceQualifierId = 9;
    ASSERT_EQ(v->generatePorts(nullptr, nullptr, nullptr), 1);
    // Group B's copy would be MsgId1, but a source field has that name. A further digit is added
    // to the taken name, which gives MsgId11, and the field's own port keeps both its name and its
    // plain type 3.
    EXPECT_NE(v->getField(u"MsgId11"), nullptr);
    EXPECT_NE(v->getField(u"MsgId"), nullptr);
    EXPECT_EQ(v->getField(u"MsgId1")->m_portType, 3);
}

TEST_F(QualifierTest, RegenerationKeepsPortsAndAGeneratedKeyFieldGivesAKeyPort) {
    field(u"A");
    TSourceField* key = field(u"K");
    // The key port's type is the usual 3 with 0x80 added, 0x83, which shows as 131 in the list
    // below.
    key->m_keyType = TSourceField::KEY_PRIMARY | TSourceField::KEY_GENERATED;
    auto w = qualifier<TXMLDSQWidget>();
    ASSERT_EQ(w->generatePorts(nullptr, nullptr, nullptr), 1);
    const TWidgetField* k = static_cast<TWidgetField*>(w->getField(u"K"));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->m_portType, 0x83);
    EXPECT_EQ(k->m_kindFlags, 1u);
    // A value set by hand on the port. If regeneration made a new port instead of keeping this
    // one, the value would be lost.
    static_cast<TWidgetField*>(w->getField(u"A"))->m_defaultValue = u"d";
    const uint32_t id = w->getField(u"A")->m_fieldId;

    field(u"NEW");
    TWidgetFieldRefList added, generated;
    // The two lists differ: added receives only ports that did not exist before, here NEW with the
    // next id, 3, while generated receives all three.
    ASSERT_EQ(w->generatePorts(&added, nullptr, &generated), 1);
    EXPECT_EQ(w->getField(u"A")->m_fieldId, id);
    EXPECT_EQ(w->getField(u"A")->m_defaultValue, QvUString(u"d"));
    ASSERT_EQ(added.entries(), 1u);
    EXPECT_EQ(added[0]->m_name, QvUString(u"NEW"));
    EXPECT_EQ(added[0]->m_fieldId, 3u);
    EXPECT_EQ(generated.entries(), 3u);

    // A deleted field's port stays, deleted, at the end under its id.
    source->getField(u"A")->setDeleted(1);
    ASSERT_EQ(w->generatePorts(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(names(*w), (std::vector<std::string>{"K:131@0", "NEW:3@0", "-A:3@0"}));
    EXPECT_EQ((*w->getPorts())[w->getPorts()->entries() - 1]->m_fieldId, id);

    // Reset and Restart follow the key.
    EXPECT_EQ(w->validateAtts(nullptr, nullptr, nullptr, QvUString(), 0, nullptr), 1);
    EXPECT_EQ(attr(*w, 2)->getCheckState(3), 0);
}

TEST_F(QualifierTest, XmlPortRulesAndDuplicateBindings) {
    field(u"A");
    auto w = qualifier<TXMLDSQWidget>();
    TWidgetField* a = addPort(*w, u"P1", 3);
    // Field A was made first, so its id is 1.
    a->m_refSourceFieldId = 1;
    QvUString error;
    EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, QvUString(), 0), 0);
    // The port names differ, so the refusal is about two ports bound to one source field. The
    // message names the field, A, and not either port.
    addPort(*w, u"P2", 3)->m_refSourceFieldId = 1;
    EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, QvUString(), 0), 2);
    EXPECT_EQ(utf8(error), "32176 T1/A");

    // A fresh qualifier, so that the duplicate binding above cannot be the finding. An input-only
    // port, type 1, is refused by itself.
    auto input = qualifier<TXMLDSQWidget>();
    addPort(*input, u"IN", 1);
    EXPECT_EQ(input->validateObj(nullptr, nullptr, &error, QvUString(), 0), 2);
    EXPECT_EQ(utf8(error), "22149 T1/IN");
}

TEST_F(QualifierTest, WithoutASourceTheQualifiersFailCleanly) {
    // Made directly and not through the fixture's helper, so none of the three is bound to a
    // source.
    TXMLDSQWidget x;
    TSDKDSQWidget s;
    TMQDSQWidget m;
    for (TRepWidget* w :
         {static_cast<TRepWidget*>(&x), static_cast<TRepWidget*>(&s), static_cast<TRepWidget*>(&m)}) {
        SCOPED_TRACE(w->getObjectType());
        EXPECT_EQ(w->validateObj(nullptr, nullptr, nullptr, QvUString(), 0), 2);
        // A new document for each qualifier, so an element left by one could not be taken for the
        // next one's.
        twxml::Doc doc;
        TXMLExportContext context(&host, nullptr, nullptr, nullptr);
        EXPECT_EQ(w->exportXMLNode(&doc.root, context, nullptr), -1);
        EXPECT_TRUE(doc.first().isEmpty());  // no half-written element
        // The archive holds an empty block and reads back without a source.
        auto back = xmldsqReadRoot(xmldsqWriteRoot(*w));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(static_cast<TRepWidget*>(back.get())->getAssociatedSource(), nullptr);
    }
    EXPECT_EQ(x.generatePorts(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(s.generatePorts(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(s.getDbType(), 0u);
}

TEST_F(QualifierTest, ASourceReferredToIsNotReadAsTheQualifiersOwn) {
    auto w = qualifier<TXMLDSQWidget>();
    // Unlike the unbound qualifiers above, this one writes a reference to its source, and that
    // reference cannot be resolved when the bytes are read alone.
    const Bytes bytes = xmldsqWriteRoot(*w);
    // Alone, the source has no owner in the bytes: the read fails, and leaks nothing.
    RefAssertScope asserts;
    EXPECT_EQ(xmldsqReadRoot(bytes), nullptr);
}

TEST_F(QualifierTest, SdkPortRulesAndItsSourcesDatabaseType) {
    // The definition gets the host first and then its type, 1, which the qualifier is expected to
    // report as its own below.
    dbd->changeReposit(&host);
    dbd->setDbType(1, 0);
    field(u"A");
    auto w = qualifier<TSDKDSQWidget>();
    struct Case {
        int type;
        int result;
    };
    for (const Case c : {Case{3, 0}, Case{0x801, 0}, Case{1, 2}, Case{0x83, 2}, Case{0, 2}}) {
        // A new qualifier for each case, so that ports do not add up and each result belongs to
        // one port type. Types 3 and 0x801 pass; input only, 0x83 and 0 are refused.
        auto v = qualifier<TSDKDSQWidget>();
        addPort(*v, u"P", c.type);
        EXPECT_EQ(v->validateObj(nullptr, nullptr, nullptr, QvUString(), 0), c.result) << c.type;
    }
    EXPECT_EQ(w->getDbType(), 1u);
    // The answer depends on the type through which the call is made: 1 on the qualifier, taken
    // from its source, but 0 through a const TRepTable reference. Code that needs the source's
    // database type must hold the qualifier as such.
    const TRepTable& table = *w;
    EXPECT_EQ(table.getDbType(), 0u);
    // A source field that is a generated key still gives an input/output port.
    static_cast<TSourceField*>(source->getField(u"A"))->m_keyType =
        TSourceField::KEY_PRIMARY | TSourceField::KEY_GENERATED;
    // The XML qualifier gives 0x83 for such a field. Here that type would fail the port check
    // above, so the key is left out of the port type.
    ASSERT_EQ(w->generatePorts(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(w->getField(u"A")->m_portType, 3);
}

TEST_F(QualifierTest, MqPortsCarryTheMessageRolesAndTheirPositionsAreTheirIds) {
    // The source field's kind decides the role of its port: 12 gives 0x203 (515), 30 gives 0x403
    // (1027), and a field without a kind gives the plain 3.
    field(u"ID")->m_kindFlags = 12;
    field(u"DATA")->m_kindFlags = 30;
    field(u"OTHER");
    auto w = qualifier<TMQDSQWidget>();
    addPort(*w, u"OLD", 3);
    // Takes the highest id while OLD is still there. populateFields then drops OLD, but its id is
    // not used again: the first new port gets 2.
    w->setHighestFieldId();
    w->populateFields();
    EXPECT_EQ(names(*w), (std::vector<std::string>{"ID:515@0", "DATA:1027@0", "OTHER:3@0"}));
    for (const TWidgetField* p : *w->getPorts()) EXPECT_EQ(p->m_portOrder, p->m_fieldId);
    EXPECT_EQ((*w->getPorts())[0]->m_fieldId, 2u);
    EXPECT_EQ(w->validateObj(nullptr, nullptr, nullptr, QvUString(), 0), 0);

    QvUString error;
    // The port is well formed in itself and is refused because the qualifier already has a
    // message-id port.
    addAt(*w, u"ID2", 0x203, 10);
    EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, QvUString(), 0), 2);
    EXPECT_EQ(utf8(error), "22149 T1/ID2");

    auto nodata = qualifier<TMQDSQWidget>();
    // An id port without a data port gives 22150, which names no port because none is at fault.
    addPort(*nodata, u"ID", 0x203);
    EXPECT_EQ(nodata->validateObj(nullptr, nullptr, &error, QvUString(), 0), 2);
    EXPECT_EQ(utf8(error), "22150");
    // Both findings go to the log; the error text would keep the last one only.
    auto bare = qualifier<TMQDSQWidget>();
    addPort(*bare, u"DATA", 0x403);
    // This type has the message-id bit but neither bit of 0x3, so the port itself is refused. It
    // does not count as an id port either, and 22150 follows in the same pass: validation goes on
    // after the first finding.
    addPort(*bare, u"ID", 0x200);
    zostrstream log;
    EXPECT_EQ(bare->validateObj(nullptr, &log, nullptr, QvUString(), 0), 2);
    EXPECT_EQ(log.str().toUtf8(), "22149 T1/ID\n22150\n");
}

TEST_F(QualifierTest, MqTransformFieldElementsRenameTheirFieldsPort) {
    field(u"ID")->m_kindFlags = 12;
    auto w = qualifier<TMQDSQWidget>();
    w->populateFields();
    twxml::WidgetImport import(&host);
    twxml::Doc doc;
    struct Case {
        const char16_t* ref;
        const char16_t* name;
        const char* expected;
    };
    // The three cases share one qualifier, so the rename has to come last. An empty or unknown
    // field name leaves the port as ID; "id" finds the field in spite of its case and renames the
    // port to MSG.
    for (const Case& c : {Case{u"", u"X", "ID"}, Case{u"NONE", u"X", "ID"}, Case{u"id", u"MSG", "MSG"}}) {
        TXMLNode element =
            twxml::Doc::add(doc.root, u"TRANSFORMFIELD", {{u"NAME", c.name}, {u"REF_SOURCE_FIELD", c.ref}});
        auto context = import.makeContext(element, w.get());
        // The result is null in all three cases, so an element that matches no field is passed
        // over and does not stop the import.
        EXPECT_EQ(w->handleElement(context.get()), nullptr);
        EXPECT_EQ(utf8((*w->getPorts())[0]->m_name), c.expected);
    }
}

TEST_F(QualifierTest, AnImportNamingNoSourceIsRefusedWith32001) {
    twxml::WidgetImport import(&host);
    twxml::Doc doc;
    // Neither the source nor the definition named here exists in the host. The message lists
    // source, definition and transformation in that order.
    TXMLNode element = twxml::Doc::add(doc.root, u"TRANSFORMATION",
                                       {{u"NAME", u"Q1"},
                                        {u"REUSABLE", u"NO"},
                                        {u"REF_SOURCE_NAME", u"NOSRC"},
                                        {u"REF_DBD_NAME", u"NODBD"}});
    RefAssertScope asserts;
    TXMLDSQWidget x;
    TMQDSQWidget m;
    TSDKDSQWidget s;
    for (TRepWidget* w :
         {static_cast<TRepWidget*>(&x), static_cast<TRepWidget*>(&m), static_cast<TRepWidget*>(&s)}) {
        import.errors.clear();
        // A fresh context for each qualifier, because the error flag checked below is kept in it.
        auto context = import.makeContext(element, nullptr);
        EXPECT_EQ(w->constructUsing(context.get()), 0);
        EXPECT_EQ(context->getError(), 1);
        ASSERT_EQ(import.errors.size(), 1u);
        EXPECT_EQ(import.errors[0], "32001 NOSRC/NODBD/Q1");
        // After the refusal the qualifier must stay unbound, with no source id left from the
        // failed lookup.
        EXPECT_EQ(w->m_assocSourceId, 0u);
    }
}

}  // namespace
