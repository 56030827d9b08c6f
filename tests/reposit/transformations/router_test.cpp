// The router: output ports regenerated from the input ports and groups, the renaming rule of
// generated ports, the group checks, the copy fix-up of port references, and the XML form.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/fldnameuniq.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/reposit/object/attr_testutil.h"
#include "tests/reposit/transformations/twcopy_kit.h"
#include "tests/reposit/transformations/twxml_host.h"

namespace {

// Builds routers from groups and input ports, lets updatePorts generate the output ports, and
// compares the resulting port list as text. A generated port keeps the field id of its input port
// in m_kindFlags, and the tests of updating, replacement and the XML round trip all follow that
// reference. The fixture owns the host and cache and installs a message catalogue whose texts are
// little more than numbers and arguments, so a check is recognised by its number. The group bits
// can be combined: OUT | DEFAULT is a default group that also receives copies.
enum : uint32_t { IN = 1, OUT = 2, DEFAULT = 4 };

class RouterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::unordered_map<int, QvUString> table = {{22149, u"22149 %s/%s"}};
        // The doubled percent sign survives this first formatting: 12793 is stored as "12793 %s"
        // and later becomes "12793 M1.RTR".
        for (int n : {12793, 12785, 12786, 12787, 12883, 12885}) table[n] = QvUString::format(u"%d %%s", n);
        table[12788] = u"12788 %s|%s";
        table[12792] = u"12792 %s";
        qvSetMsgCatalogue(std::move(table));
    }
    // The catalogue is set through a free function and not held by the fixture, so it is emptied
    // here to keep these texts out of later tests.
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Gives a router without groups or ports. Its two names differ on purpose: the group checks
    // report "M1.RTR" and the port check reports "RTR", so a log shows which name was used. The
    // attribute tree is released into the router.
    std::unique_ptr<TRouterWidget> router() {
        auto r = std::make_unique<TRouterWidget>();
        r->changeReposit(&host);
        r->m_objectId = 7;
        r->setName(u"RTR");
        r->setInstanceName(u"M1.RTR");
        r->setAttributeTree(catalogueTree(15).release());
        return r;
    }
    static TTableGroup* group(TRouterWidget& r, uint32_t id, const char16_t* name, uint32_t order,
                              uint32_t bits) {
        auto* g = new TTableGroup;
        g->setId(id);
        g->setName(name);
        g->setOrder(order);
        g->setTypeFlags(bits);
        r.addGroup(g);
        // Cleared so that a group marked new in a test can only be one the router made itself.
        g->setNew(0);
        // Groups are added with fixed ids, so the highest id is worked out again. A group made
        // later then gets a free one, such as 2 after a single group with id 1.
        r.setHighestGroupId();
        return g;
    }
    static TWidgetField* input(TRouterWidget& r, uint32_t id, const char16_t* name, uint32_t groupId) {
        TWidgetField* p = twkit::addCopyPort(r, id, name, id, IN);
        // A group id of 0 leaves the port outside any group, which is how a test gets updatePorts
        // to place it.
        p->m_groupId = p->m_outputGroupId = groupId;
        r.setHighestFieldId();
        return p;
    }
    // Input ports ID and NAME; groups INPUT, G1 and G2 (output) and DEFAULT.
    std::unique_ptr<TRouterWidget> routed(uint32_t defaultBits = DEFAULT) {
        // With the default bits the DEFAULT group lacks OUT and gets no copies, so two inputs and
        // two output groups end as six ports. With OUT | DEFAULT there are three receiving groups
        // and eight ports.
        auto r = router();
        group(*r, 1, u"INPUT", 1, IN);
        group(*r, 2, u"G1", 2, OUT);
        group(*r, 3, u"G2", 3, OUT);
        group(*r, 4, u"DEFAULT", 4, defaultBits);
        input(*r, 1, u"ID", 1);
        input(*r, 2, u"NAME", 1);
        return r;
    }
    // "order name type input-port group id", with " deleted" or " new".
    static std::vector<std::string> ports(const TRouterWidget& r) {
        std::vector<std::string> out;
        for (const TWidgetField* p : *r.getPorts()) {
            // For example, "3 ID1 2 1 2 3" is the third port, named ID1, an output port made from
            // input port 1, in group 2, with field id 3.
            std::string line = std::to_string(p->m_portOrder) + " " + p->m_name.toUtf8() + " " +
                               std::to_string(p->m_portType) + " " + std::to_string(p->m_kindFlags) + " " +
                               std::to_string(p->m_groupId) + " " + std::to_string(p->m_fieldId);
            if (p->isDeleted()) line += " deleted";
            if (p->isNew()) line += " new";
            out.push_back(line);
        }
        return out;
    }

    // Declared before the cache, which takes its address, and so destroyed after it.
    twkit::WidgetHost host;
    twkit::WidgetCache cache{&host};
};

using Lines = std::vector<std::string>;

TEST_F(RouterTest, EveryOutputGroupGetsACopyOfEveryInputPort) {
    auto r = routed();
    // Set before the first run, because a copy takes the description when it is made. The next
    // test shows that a later run leaves a copy's own description alone.
    r->getPorts()->first()->m_description = u"key";
    ASSERT_EQ(r->updatePorts(&cache), 0);
    // The number added to a name is the group's place among the output groups: G1 gives ID1 and G2
    // gives ID2. The new field ids run from 3, after the highest input id, 2.
    EXPECT_EQ(ports(*r), (Lines{"1 ID 1 0 1 1", "2 NAME 1 0 1 2", "3 ID1 2 1 2 3 new", "4 NAME1 2 2 2 4 new",
                                "5 ID2 2 1 3 5 new", "6 NAME2 2 2 3 6 new"}));
    const TWidgetField* copy = (*r->getPorts())[2];
    EXPECT_EQ(copy->m_description.toUtf8(), "key");
    EXPECT_EQ(copy->m_outputGroupId, 2u);
    EXPECT_EQ(copy->getParentWidget(), r.get());
    EXPECT_NE(r->isModified(), 0);
    EXPECT_EQ(r->getGroups()->entries(), 4u);  // the input group was there

    // A second run changes nothing.
    ASSERT_EQ(r->updatePorts(&cache), 0);
    // The existing copies are found again, not made twice: ids, names and order stay, and only the
    // new mark is gone.
    EXPECT_EQ(ports(*r), (Lines{"1 ID 1 0 1 1", "2 NAME 1 0 1 2", "3 ID1 2 1 2 3", "4 NAME1 2 2 2 4",
                                "5 ID2 2 1 3 5", "6 NAME2 2 2 3 6"}));
}

TEST_F(RouterTest, CopiesFollowTheirInputPortAndKeepTheirOwnParts) {
    auto r = routed();
    ASSERT_EQ(r->updatePorts(&cache), 0);
    TWidgetField* id = (*r->getPorts())[0];
    TWidgetField* copy = (*r->getPorts())[2];
    // The description and the attribute value belong to the copy and must survive the next run.
    // The name and precision changed on the input below must reach both copies.
    copy->m_description = u"own";
    copy->upsertWidgetFieldAttr(1, u"v");
    id->m_name = u"KEY";
    id->m_precision = 20;
    ASSERT_EQ(r->updatePorts(&cache), 0);
    EXPECT_EQ(ports(*r), (Lines{"1 KEY 1 0 1 1", "2 NAME 1 0 1 2", "3 KEY1 2 1 2 3", "4 NAME1 2 2 2 4",
                                "5 KEY2 2 1 3 5", "6 NAME2 2 2 3 6"}));
    // The same object must still be in place, so the copy was updated and not replaced by another
    // with equal values.
    EXPECT_EQ((*r->getPorts())[2], copy);
    EXPECT_EQ(copy->m_description.toUtf8(), "own");
    EXPECT_EQ(copy->m_precision, 20);
    EXPECT_NE(copy->getFieldAttr(1), nullptr);
}

TEST_F(RouterTest, PortsOfADeletedGroupOrInputEndDeletedBehindTheLivePorts) {
    auto r = routed();
    ASSERT_EQ(r->updatePorts(&cache), 0);
    // Group id 2 is G1. G2 then counts as the first output group, so its ID2 becomes ID1. The
    // deleted port that held ID1 takes a further counter and ends as ID11.
    r->getGroup(2u)->setDeleted(1);
    ASSERT_EQ(r->updatePorts(&cache), 0);
    // G2's copies now come first among the renamed groups; G1's former ports make way for them.
    EXPECT_EQ(ports(*r), (Lines{"1 ID 1 0 1 1", "2 NAME 1 0 1 2", "3 ID1 2 1 3 5", "4 NAME1 2 2 3 6",
                                "5 ID11 2 1 2 3 deleted", "6 NAME11 2 2 2 4 deleted"}));

    // Here an input port goes instead of a group. Both copies of ID are marked deleted with it,
    // and the live ports are renumbered 1 to 3 ahead of the deleted ones at 4 to 6.
    auto gone = routed();
    ASSERT_EQ(gone->updatePorts(&cache), 0);
    (*gone->getPorts())[0]->setDeleted(1);
    ASSERT_EQ(gone->updatePorts(&cache), 0);
    EXPECT_EQ(ports(*gone),
              (Lines{"1 NAME 1 0 1 2", "2 NAME1 2 2 2 4", "3 NAME2 2 2 3 6", "4 ID 1 0 1 1 deleted",
                     "5 ID1 2 1 2 3 deleted", "6 ID2 2 1 3 5 deleted"}));
}

TEST_F(RouterTest, InputPortsJoinTheInputGroupWhichIsMadeWhenMissing) {
    auto r = routed();
    input(*r, 3, u"NEW", 0);
    ASSERT_EQ(r->updatePorts(&cache), 0);
    EXPECT_EQ(r->getField(3u)->m_groupId, 1u);
    EXPECT_EQ(r->getField(3u)->m_outputGroupId, 1u);
    // Three input ports and a copy of each in two output groups: 3 + 2 * 3 = 9.
    EXPECT_EQ(r->getPorts()->entries(), 9u);

    auto bare = router();
    group(*bare, 1, u"G1", 1, OUT);
    input(*bare, 1, u"ID", 0);
    ASSERT_EQ(bare->updatePorts(&cache), 0);
    ASSERT_EQ(bare->getGroups()->entries(), 2u);
    // The made group is second in the list, but its order 0 places it before G1, whose order is 1.
    // Its id is 2 because G1 already holds 1.
    const TTableGroup* made = (*bare->getGroups())[1];
    EXPECT_EQ(made->getName().toUtf8(), "INPUT");
    EXPECT_EQ(made->getTypeFlags(), IN);
    EXPECT_EQ(made->getOrder(), 0u);
    EXPECT_EQ(made->getId(), 2u);
    EXPECT_EQ(made->isNew(), 1);
    EXPECT_EQ(made->getTable(), bare.get());
    // The input port moved from group 0 to the made group 2, while its copy went to G1, group 1.
    EXPECT_EQ(ports(*bare), (Lines{"1 ID 1 0 2 1", "2 ID1 2 1 1 2 new"}));
}

// A router whose id assignment fails.
class NoIdsRouter : public TRouterWidget {
  public:
    // Makes getInputGroup fail after it has added a group, which the ordinary router in these
    // tests does not do.
    int assignIds(TCacheManager*) override { return -1; }
};

TEST_F(RouterTest, AnInputGroupThatGetsNoIdsIsDropped) {
    RefAssertScope asserts;
    NoIdsRouter r;
    r.changeReposit(&host);
    EXPECT_EQ(r.getInputGroup(&cache), nullptr);
    ASSERT_EQ(r.getGroups()->entries(), 1u);
    // The group that got no ids stays in the list, marked deleted. Code that walks the groups must
    // therefore look at the mark and not just at the count.
    EXPECT_NE((*r.getGroups())[0]->isDeleted(), 0);
    EXPECT_GE(asserts.count(), 1u);
    // Without a cache manager nothing is generated.
    EXPECT_EQ(r.updatePorts(nullptr), -1);
}

TEST_F(RouterTest, UniqueNamesAppendACounterWithinEightyCharacters) {
    // A clashing name of 79 characters loses its last one before the counter goes on, leaving 78
    // letters and "1". The name of 80 characters has no clash and stays whole.
    const std::string long79(79, 'A'), long80(80, 'B');
    const struct {
        std::string name;
        std::vector<std::string> others;
        std::string expected;
    } cases[] = {
        {"ID1", {"ID1"}, "ID11"},
        {"id", {"ID", "Id1", "X"}, "id2"},
        {long79, {long79}, std::string(78, 'A') + "1"},
        {long80, {"C"}, long80},
        {"ID", {}, "ID"},
    };
    // The port under test gets id 1 and the others ids from 2, since fields with equal ids are not
    // compared. In the second case "id" meets "ID" and "id1" meets "Id1" regardless of case, so
    // the first free name is "id2".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto r = router();
        uint32_t id = 1;
        TWidgetField* port = twkit::addCopyPort(*r, id, QvUString(c.name.c_str()), id);
        for (const auto& other : c.others) {
            ++id;
            twkit::addCopyPort(*r, id, QvUString(other.c_str()), id);
        }
        // With a null list the port is compared with the other ports of its own router. The answer
        // is 1 when a name was changed and 0 when nothing had to be.
        EXPECT_EQ(makeFieldNameUnique(port, nullptr, 0), c.expected == c.name ? 0 : 1);
        EXPECT_EQ(port->m_name.toUtf8(), c.expected);
    }

    // Business names follow the same rule among themselves; a field of the same id and deleted
    // fields never clash; a list is read from behind the start.
    auto r = router();
    TWidgetField* a = twkit::addCopyPort(*r, 1, u"A", 1);
    a->m_businessName = u"Key";
    TWidgetField* b = twkit::addCopyPort(*r, 2, u"B", 2);
    b->m_businessName = u"KEY";
    twkit::addCopyPort(*r, 3, u"a", 3)->setDeleted(1);
    // Only the business name changes: "Key" meets "KEY", while the name A meets just the deleted
    // port "a".
    EXPECT_EQ(makeFieldNameUnique(a, nullptr, 0), 1);
    EXPECT_EQ(a->m_name.toUtf8(), "A");
    EXPECT_EQ(a->m_businessName.toUtf8(), "Key1");
    b->m_name = u"A";
    // Both ports are now named A, but with equal ids they count as the same field. Giving b its id
    // 2 back below makes the clash real again.
    b->m_fieldId = 1;
    EXPECT_EQ(makeFieldNameUnique(a, nullptr, 0), 0);
    b->m_fieldId = 2;
    RWTValOrderedVector<TTableField*> list;
    list.append(b);
    list.append(a);
    // Reading begins after index 0, so b is skipped and only a itself is left to compare.
    EXPECT_EQ(makeFieldNameUnique(a, &list, 0), 0);
    // The start wraps round: one past the largest unsigned value is 0, so b at index 0 is read and
    // A becomes A1.
    EXPECT_EQ(makeFieldNameUnique(a, &list, static_cast<unsigned>(-1)), 1);
    EXPECT_EQ(a->m_name.toUtf8(), "A1");
}

TEST_F(RouterTest, GroupChecks) {
    // Gives each case a fresh router that passes the checks. Field ids are 1 and 2 for the inputs,
    // 3 and 4 for G1, 5 and 6 for G2, and 7 and 8 for DEFAULT. The default group needs OUT here so
    // that it gets ports of its own.
    auto valid = [&] {
        auto r = routed(OUT | DEFAULT);
        EXPECT_EQ(r->updatePorts(&cache), 0);
        return r;
    };
    auto r = valid();
    // validateAtts answers 1 for a pass and 0 for a refusal, while validateObj answers 0 for a
    // pass.
    EXPECT_EQ(r->validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 1);

    const struct {
        const char* what;
        std::function<void(TRouterWidget&)> change;
        const char* log;
    } cases[] = {
        {"no input port",
         [](TRouterWidget& w) {
             // The output ports are deleted too, yet the missing input port is what gets reported.
             for (TWidgetField* p : *w.getPorts()) p->setDeleted(1);
         },
         "12793 M1.RTR"},
        {"two defaults", [](TRouterWidget& w) { w.getGroup(3u)->setTypeFlags(OUT | DEFAULT); },
         "12787 M1.RTR"},
        {"no default", [](TRouterWidget& w) { w.getGroup(4u)->setDeleted(1); }, "12786 M1.RTR"},
        {"no input group", [](TRouterWidget& w) { w.getGroup(1u)->setDeleted(1); }, "12883 M1.RTR"},
        {"two input groups", [](TRouterWidget& w) { w.getGroup(2u)->setTypeFlags(IN); }, "12885 M1.RTR"},
        {"short group", [](TRouterWidget& w) { w.getField(5u)->setDeleted(1); }, "12788 M1.RTR|G2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = valid();
        // The ports are not generated again after the change, so the check meets the broken state
        // as it is. For "short group", deleting field 5 leaves G2 with one port against two
        // inputs.
        c.change(*w);
        zostrstream log;
        EXPECT_EQ(w->validateAtts(nullptr, &log, nullptr, u"", 0, nullptr), 0);
        EXPECT_EQ(log.str().toUtf8(), c.log);
    }

    // No output group is found before any count is compared.
    auto only = router();
    // DEFAULT without OUT does not count as an output group, so this router has none and gets
    // 12785.
    group(*only, 1, u"INPUT", 1, IN);
    group(*only, 2, u"DEFAULT", 2, DEFAULT);
    input(*only, 1, u"ID", 1);
    zostrstream log;
    EXPECT_EQ(only->validateAtts(nullptr, &log, nullptr, u"", 0, nullptr), 0);
    EXPECT_EQ(log.str().toUtf8(), "12785 M1.RTR");

    auto w = valid();
    // Field 3 is a copy in G1, so that group is one port short. Asked for an error string instead
    // of a log, the check uses message 12792, which names only the group.
    w->getField(3u)->setDeleted(1);
    QvUString error;
    EXPECT_EQ(w->validateAtts(nullptr, nullptr, &error, u"", 0, nullptr), 0);
    EXPECT_EQ(error.toUtf8(), "12792 G1");
}

TEST_F(RouterTest, PortsAreInputOrOutputOnly) {
    // Type 3, input and output at once, is refused just like 6 and 0.
    for (int type : {1, 2, 3, 6, 0}) {
        auto r = routed();
        input(*r, 3, u"P", 1)->m_portType = type;
        r->getField(3u)->setDeleted(1);  // deleted ports are checked too
        zostrstream log;
        const int bad = type != 1 && type != 2;
        // The refusal is 2 here, not the 0 of validateAtts, and the logged line ends with a
        // newline.
        EXPECT_EQ(r->validateObj(nullptr, &log, nullptr, u"", 0), bad ? 2 : 0);
        EXPECT_EQ(log.str().toUtf8(), bad ? "22149 RTR/P\n" : "");
    }
    EXPECT_EQ(router()->changeAttribute(u"4", nullptr, 1, nullptr), 0);
    EXPECT_EQ(router()->getTracingLevel(), 2);
    EXPECT_EQ(router()->hasGroups(), 1);
}

TEST_F(RouterTest, ReplacementRepointsCopiesByIdOrByName) {
    // The source has two inputs of one name; its copy refers to the second.
    auto source = router();
    source->m_objectId = 9;
    group(*source, 1, u"INPUT", 1, IN);
    group(*source, 2, u"G1", 2, OUT);
    input(*source, 1, u"A", 1);
    input(*source, 2, u"A", 1);
    TWidgetField* copy = twkit::addCopyPort(*source, 3, u"A1", 3, OUT);
    copy->m_kindFlags = 2;
    copy->m_groupId = copy->m_outputGroupId = 2;
    // The ports are given the source's object id, 9, as their table id, so they read as fields of
    // that source.
    for (TWidgetField* p : *source->getPorts()) p->m_tableId = 9;

    auto byId = router();
    byId->setHighestFieldId();
    // The copy's reference to port 2 stays as it was in the source.
    ASSERT_EQ(byId->replaceFields(source.get(), TRepTable::REPLACE_BY_ID, nullptr), 1);
    EXPECT_EQ(byId->getField(u"A1")->m_kindFlags, 2u);

    auto byName = router();
    // A port with id 20 pushes the incoming ports to ids above 20, where a reference left at 2
    // would no longer name the right port.
    twkit::addCopyPort(*byName, 20, u"OLD", 1);
    byName->setHighestFieldId();
    ASSERT_EQ(byName->replaceFields(source.get(), 0, nullptr), 1);
    const TTableField* firstA = byName->getField(u"A");
    const TTableField* ours = byName->getField(u"A1");
    ASSERT_NE(firstA, nullptr);
    ASSERT_NE(ours, nullptr);
    EXPECT_GT(firstA->m_fieldId, 20u);  // new ids, so the reference had to move
    // The input port is found again by its name, so with two ports named A the copy ends on the
    // first, although it referred to the second in the source.
    EXPECT_EQ(ours->m_kindFlags, firstA->m_fieldId);
}

TEST_F(RouterTest, RoundTripsThroughXmlWithTheSamePorts) {
    twxml::WidgetXmlHost xmlHost;
    auto r = routed(OUT | DEFAULT);
    // Type and precision are set before updatePorts, so the copies are made from inputs that
    // already have them.
    for (TWidgetField* p : *r->getPorts()) {
        EXPECT_EQ(0, PRTSGetDataType(p->m_dataType, QvUString(u"string")));
        p->m_precision = 10;
    }
    ASSERT_EQ(r->updatePorts(&cache), 0);
    // The ports are generated first, because the cache was built on the fixture's host. Only the
    // export and import need the XML host.
    r->changeReposit(&xmlHost);
    twxml::Doc doc;
    TXMLExportContext context(&xmlHost, nullptr, nullptr, nullptr);
    ASSERT_EQ(r->exportXMLNode(&doc.root, context, nullptr), 0);
    const std::string first = doc.text();

    twxml::TestKind<TRouterWidget> back;
    back.groups = 1;
    twxml::WidgetImport import(&xmlHost);
    ASSERT_EQ(import.read(back, doc.first()), 0) << import.log.str().toUtf8();
    const Lines expected = {"1 ID 1 0 INPUT 1",    "2 NAME 1 0 INPUT 2",   "3 ID1 2 1 G1 3",
                            "4 NAME1 2 2 G1 4",    "5 ID2 2 1 G2 5",       "6 NAME2 2 2 G2 6",
                            "7 ID3 2 1 DEFAULT 7", "8 NAME3 2 2 DEFAULT 8"};
    // Gives the group by name where ports() gives its id, so the comparison does not depend on the
    // ids of the groups that were read. Each port must point to a group that exists, since the
    // result of getGroup is used unchecked.
    auto shape = [](const TRouterWidget& w) {
        Lines out;
        for (const TWidgetField* p : *w.getPorts())
            out.push_back(std::to_string(p->m_portOrder) + " " + p->m_name.toUtf8() + " " +
                          std::to_string(p->m_portType) + " " + std::to_string(p->m_kindFlags) + " " +
                          w.getGroup(p->m_groupId)->getName().toUtf8() + " " + std::to_string(p->m_fieldId));
        return out;
    };
    EXPECT_EQ(shape(back), expected);

    // Stage 2 generates again and finds every port in place.
    auto post = import.makeContext(doc.first(), nullptr);
    back.onPostCreate(2, post.get());
    EXPECT_EQ(post->getError(), 0);
    // The same eight lines show that generating again after the import added no second set of
    // copies.
    EXPECT_EQ(shape(back), expected);
    twxml::Doc again;
    TXMLExportContext context2(&xmlHost, nullptr, nullptr, nullptr);
    ASSERT_EQ(back.exportXMLNode(&again.root, context2, nullptr), 0);
    // The groups and ports read back write out as they were read (the version and the attribute
    // tree are the host's business).
    auto portLines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.find("<GROUP ") != std::string::npos ||
                line.find("<TRANSFORMFIELD ") != std::string::npos)
                out.push_back(line);
        return out;
    };
    EXPECT_EQ(portLines(again.text()), portLines(first));
    // Four groups and eight ports. Without this count, two empty lists would also compare equal if
    // the filter matched nothing.
    EXPECT_EQ(portLines(first).size(), 12u);
}

}  // namespace
