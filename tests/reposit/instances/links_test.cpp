// Link records between instance ports: equality, peers and connectors, selections, connection
// flags, copying both ends, the id shift and the archive form.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/support/linkrecords.h"

namespace {

using Bytes = std::vector<char>;

// A port of a definition: id, port-type bits and output group.
TWidgetField* addPort(TRepWidget& widget, uint32_t id, int portType, uint32_t outputGroup = 0) {
    // The port's name is built from its id, with '0' + id as its second character: id 1 gives P1.
    // That yields a digit only for ids 0 to 9, which is as far as the tests here go.
    auto* port = new TWidgetField;
    port->m_fieldId = id;
    port->m_name = QvUString(u"P") + QvUString(std::u16string(1, static_cast<char16_t>(u'0' + id)).c_str());
    port->m_portType = portType;
    port->m_outputGroupId = outputGroup;
    port->m_tableId = widget.getObjectId();
    // From here the port belongs to the definition, so callers keep a plain pointer and don't
    // delete it.
    widget.addField(port);
    port->setParentTable(&widget);
    return port;
}

// Two instances of a mapping joined by links whose two records are peers.
class LinkTest : public ::testing::Test {
  protected:
    // The mapping gets its repository before a test places its first instance.
    void SetUp() override { mapping.changeReposit(&repository); }

    // The mapping holds the instance from add on. A test that takes one out of the mapping again
    // has to delete it itself.
    TWidgetInstance* place(TRepWidget* def) {
        auto* instance = new TWidgetInstance(u"I", def, &mapping, &repository);
        mapping.add(instance);
        return instance;
    }
    // The two records of a link from (a, fromPort) to (b, toPort); each instance owns its own.
    std::pair<TWidgetDependency*, TWidgetDependency*> link(TWidgetInstance* a, TTableField* fromPort,
                                                           TWidgetInstance* b, TTableField* toPort) {
        const linkrecords::Records records = linkrecords::add(a, fromPort, b, toPort);
        // EXPECT and not ASSERT, since the ASSERT macros of gtest return without a value and so
        // can't stand in a function that returns one.
        EXPECT_NE(records.first, nullptr);
        EXPECT_NE(records.second, nullptr);
        return records;
    }

    TRefRepository repository;
    // The definitions are declared before the mapping and so outlive it: instances still held by
    // the mapping at the end of a test can refer to their definition while they are destroyed.
    TRepWidget left{u"L", 100, 5, 1}, right{u"R", 200, 5, 1};
    TLoaderMapping mapping;
};

TEST_F(LinkTest, RecordsAreEqualByTheirFourIdsWhateverTheParent) {
    TWidgetInstance* a = place(&left);
    TWidgetInstance* b = place(&right);
    // On the heap because the instance takes a record it accepts. The twin below can live on the
    // stack only because it's refused.
    TWidgetDependency* held = new TWidgetDependency(1, 2, 3, 4, a);
    EXPECT_EQ(a->addDependency(held), 1);
    TWidgetDependency twin(1, 2, 3, 4, b);
    EXPECT_EQ(*held == twin, 1);
    EXPECT_EQ(a->addDependency(&twin), 0);  // refused, not taken
    EXPECT_EQ(a->containsDependency(&twin), 1);
    EXPECT_EQ(a->getDependencies()->entries(), 1u);
    // Differs from the held record in the last id alone, 5 instead of 4, which is enough to make
    // it another link.
    TWidgetDependency other(1, 2, 3, 5, a);
    EXPECT_EQ(a->removeDependency(&other), 0);
    // Removal looks for a record with the same four ids, not for the same pointer, so a probe on
    // the stack is enough to take out the one on the heap.
    EXPECT_EQ(a->removeDependency(&twin), 1);  // the held one goes
    EXPECT_EQ(a->getDependencies()->entries(), 0u);
}

TEST_F(LinkTest, DeletingARecordUnhooksItsPeerAndMarksItsConnector) {
    TWidgetInstance* a = place(&left);
    TWidgetInstance* b = place(&right);
    TTableField* out = addPort(left, 1, TTableField::PORT_OUTPUT);
    TTableField* in = addPort(right, 1, TTableField::PORT_INPUT);
    auto [from, to] = link(a, out, b, in);
    TConnector connector;
    // Record and connector point at each other, and both directions have to be set by hand. The
    // connector is on the stack and outlives the record, so its state can be read after the
    // removal.
    connector.setWidgetDep(from);
    from->setConnector(&connector);
    // A record answers for the instances at both of its ends, found by object id.
    EXPECT_EQ(to->getDependentInstance(a->getObjectId()), a);
    EXPECT_EQ(to->getDependentInstance(b->getObjectId()), b);
    EXPECT_EQ(from->iIsValid(), 1);
    // The removal deletes the record, so from must not be touched after this line; what follows
    // looks only at the peer and the connector.
    EXPECT_EQ(a->removeDependency(from), 1);
    EXPECT_EQ(to->getPeer(), nullptr);
    EXPECT_EQ(connector.getWidgetDep(), nullptr);
    EXPECT_EQ(connector.isDeleted(), 1);
}

TEST_F(LinkTest, SelectionsByPortAndInstance) {
    TWidgetInstance* a = place(&left);
    TWidgetInstance* b = place(&right);
    // A second instance of the same definition: port a1 leaves from a and from c, so a selection
    // by port alone can't tell them apart, while one by instance can.
    TWidgetInstance* c = place(&left);
    TTableField* a1 = addPort(left, 1, TTableField::PORT_OUTPUT);
    TTableField* a2 = addPort(left, 2, TTableField::PORT_OUTPUT);
    TTableField* b1 = addPort(right, 1, TTableField::PORT_INPUT);
    TTableField* b2 = addPort(right, 2, TTableField::PORT_INPUT);
    // b ends up with three incoming links: a.1 to port 1, a.2 to port 2 and c.1 to port 2. The
    // counts below follow from these.
    link(a, a1, b, b1);
    link(a, a2, b, b2);
    link(c, a1, b, b2);

    auto count = [](RWTValOrderedVector<TWidgetDependency*>* list) {
        // The caller owns the list it gets, though not the records in it. A null list counts as
        // 99, so it can't be mistaken for an empty one.
        std::unique_ptr<RWTValOrderedVector<TWidgetDependency*>> owned(list);
        return owned ? owned->entries() : size_t(99);
    };
    const uint32_t ia = a->getObjectId(), ib = b->getObjectId(), ic = c->getObjectId();
    // The arguments are port id and instance id of the other end, and 0 leaves that side open: (0,
    // 0) gives 3, (0, a) gives 2, (2, 0) gives 2 and (2, c) gives 1.
    EXPECT_EQ(count(b->getInputDependencies(0, 0)), 3u);
    EXPECT_EQ(count(b->getInputDependencies(0, ia)), 2u);
    EXPECT_EQ(count(b->getInputDependencies(2, 0)), 2u);
    EXPECT_EQ(count(b->getInputDependencies(2, ic)), 1u);
    EXPECT_EQ(count(b->getInputDependencies(0, 77)), 0u);  // an empty list, not null
    EXPECT_EQ(count(a->getOutputDependencies(0, 0)), 2u);
    EXPECT_EQ(count(a->getOutputDependencies(0, ib)), 2u);
    EXPECT_EQ(count(a->getOutputDependencies(1, 0)), 1u);
    EXPECT_EQ(count(a->getOutputDependencies(2, ib)), 1u);
    // This form fills a list the caller supplies, so nothing has to be freed.
    RWTValOrderedVector<TWidgetDependency*> in, out;
    b->getInputDependencies(&in);
    b->getOutputDependencies(&out);
    EXPECT_EQ(in.entries(), 3u);
    EXPECT_EQ(out.entries(), 0u);

    TTableField* port = nullptr;
    TWidgetInstance* from = nullptr;
    // Follows the link entering b1 back to its start and gives both the port and the instance
    // found there. For a1, which no link enters, the answer is 0.
    EXPECT_EQ(b->getLeftFieldInfo(b1, port, from), 1);
    EXPECT_EQ(port, a1);
    EXPECT_EQ(from, a);
    EXPECT_EQ(a->getLeftFieldInfo(a1, port, from), 0);
}

TEST_F(LinkTest, AGroupMatchesOnlyOutputPortsOfThatGroup) {
    TWidgetInstance* a = place(&left);
    TWidgetInstance* b = place(&right);
    TTableField* grouped = addPort(left, 1, TTableField::PORT_OUTPUT, 7);
    TTableField* otherGroup = addPort(left, 2, TTableField::PORT_OUTPUT, 8);
    TTableField* inputOnly = addPort(left, 3, TTableField::PORT_INPUT, 7);
    TTableField* in1 = addPort(right, 1, TTableField::PORT_INPUT);
    TTableField* in2 = addPort(right, 2, TTableField::PORT_INPUT);
    TTableField* in3 = addPort(right, 3, TTableField::PORT_INPUT);
    // Three links from one instance, each entering its own port of b, so that the port id picks
    // the link and the group then decides: group 7 on an output, group 8 on an output, group 7 on
    // an input.
    link(a, grouped, b, in1);
    link(a, otherGroup, b, in2);
    link(a, inputOnly, b, in3);
    const uint32_t ia = a->getObjectId();
    EXPECT_EQ(b->isInputDependent(1, ia, 7), 1);
    EXPECT_EQ(b->isInputDependent(2, ia, 7), 0);
    EXPECT_EQ(b->isInputDependent(3, ia, 7), 0);  // not an output port
    EXPECT_EQ(b->isInputDependent(2, ia, 8), 1);
    EXPECT_EQ(b->isInputDependent(3, ia, 0), 1);  // without a group any link counts
}

TEST_F(LinkTest, ConnectionFlagsMarkPortsThatLinksEnterAndLeave) {
    TWidgetInstance* a = place(&left);
    TWidgetInstance* b = place(&right);
    TTableField* out = addPort(left, 1, TTableField::PORT_OUTPUT);
    TTableField* unused = addPort(left, 2, TTableField::PORT_OUTPUT);
    TTableField* in = addPort(right, 1, TTableField::PORT_INPUT);
    link(a, out, b, in);
    // The flags are worked out from the links as they are now, so the call has to come after the
    // links are made.
    a->initializeWidgetConnections();
    b->initializeWidgetConnections();
    EXPECT_EQ(a->isWidgetFieldProjected(unused), 0);
    // Projected means that a link leaves the port, connected that one enters it. Port 1 of a has
    // only a leaving link, so it's projected and not connected; on b it's the other way round. A
    // port can be named by pointer or by id.
    EXPECT_EQ(a->isWidgetFieldProjected(1u), 1);
    EXPECT_EQ(a->isWidgetFieldConnected(1u), 0);
    EXPECT_EQ(a->isWidgetFieldProjected(2u), 0);
    EXPECT_EQ(b->isWidgetFieldConnected(in), 1);
    EXPECT_EQ(b->isWidgetFieldProjected(in), 0);
}

// Copies of the two instances of one link, made in the given order.
struct CopiedPair {
    std::unique_ptr<TWidgetInstance> first, second;
};

TEST_F(LinkTest, CopyingBothEndsInEitherOrderLeavesTwoNewPeers) {
    TWidgetInstance* a = place(&left);
    TWidgetInstance* b = place(&right);
    auto [from, to] =
        link(a, addPort(left, 1, TTableField::PORT_OUTPUT), b, addPort(right, 1, TTableField::PORT_INPUT));
    // The second round copies the same originals again, so it also shows that the first round left
    // nothing behind on them.
    for (bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst);
        auto ca = std::make_unique<TWidgetInstance>();
        auto cb = std::make_unique<TWidgetInstance>();
        if (aFirst) {
            // The first copy has no new peer yet. The pair can be closed only when the other end
            // is copied, whichever end that is.
            EXPECT_EQ(ca->copyLinks(a, 0), 1);
            EXPECT_EQ(cb->copyLinks(b, 0), 1);
        } else {
            EXPECT_EQ(cb->copyLinks(b, 0), 1);
            EXPECT_EQ(ca->copyLinks(a, 0), 1);
        }
        ASSERT_EQ(ca->getDependencies()->entries(), 1u);
        ASSERT_EQ(cb->getDependencies()->entries(), 1u);
        TWidgetDependency* na = (*ca->getDependencies())[0];
        TWidgetDependency* nb = (*cb->getDependencies())[0];
        EXPECT_EQ(na->getPeer(), nb);
        EXPECT_EQ(nb->getPeer(), na);
        EXPECT_EQ(na->getParent(), ca.get());
        EXPECT_EQ(nb->getParent(), cb.get());
        // The copy carries the same four ids, but not the pointer to the port, which stays null.
        EXPECT_EQ(*na == *from, 1);
        EXPECT_EQ(na->getFromField(), nullptr);
        // The copy partner is a link needed only between the two calls. If one stayed set, a later
        // copy of the same originals could be tied to a record of this round.
        for (TWidgetDependency* d : {na, nb, from, to}) EXPECT_EQ(d->getCopyPartner(), nullptr);
        EXPECT_EQ(from->getPeer(), to);  // the originals stay paired
    }
}

TEST_F(LinkTest, WithTheCheckFlagLinksToDeletedPortsOrLostInstancesAreSkipped) {
    TWidgetInstance* a = place(&left);
    TWidgetInstance* b = place(&right);
    TWidgetInstance* c = place(&right);
    TTableField* out = addPort(left, 1, TTableField::PORT_OUTPUT);
    TTableField* out2 = addPort(left, 2, TTableField::PORT_OUTPUT);
    TTableField* in = addPort(right, 1, TTableField::PORT_INPUT);
    TTableField* gone = addPort(right, 2, TTableField::PORT_INPUT);
    link(a, out, b, in);
    link(a, out2, b, gone);
    auto [toC, fromC] = link(a, out, c, in);
    // The port is only marked; the link to it stays in a's list, so leaving it out is up to the
    // copy.
    gone->setDeleted(1);

    TWidgetInstance copy;
    // 0x40000 is the check flag. Of a's three links the one entering the marked port is dropped,
    // which leaves 2.
    copy.copyLinks(a, 0x40000);
    EXPECT_EQ(copy.getDependencies()->entries(), 2u);
    // Without the flag every record is copied.
    TWidgetInstance all;
    all.copyLinks(a, 0);
    EXPECT_EQ(all.getDependencies()->entries(), 3u);
    // A peer whose instance left the mapping is skipped too.
    TWidgetInstance detached;
    // Takes c out of the mapping without deleting it. The link to c still exists, but its far
    // instance can't be found there any more, so of three links only the one to b's first port
    // remains.
    ASSERT_TRUE(mapping.m_widgetInstances.remove(c));
    detached.copyLinks(a, 0x40000);
    EXPECT_EQ(detached.getDependencies()->entries(), 1u);
    // The mapping no longer holds c, so nothing else would free it.
    delete c;
    (void)toC;
    (void)fromC;
}

TEST_F(LinkTest, TheIdShiftMovesFieldIdsOfSourceAndTargetEndsOnce) {
    TRepWidget src{u"S", 10, 1, 1};
    TRepWidget tgt{u"T", 20, 2, 1};
    TWidgetInstance* s = place(&src);
    TWidgetInstance* x = place(&left);
    TWidgetInstance* t = place(&tgt);
    // The first name of each pair is the record held by the instance at the start of the link, so
    // sx belongs to s and xt to x.
    auto [sx, xs] =
        link(s, addPort(src, 1, TTableField::PORT_OUTPUT), x, addPort(left, 1, TTableField::PORT_INPUT));
    auto [xt, tx] =
        link(x, addPort(left, 2, TTableField::PORT_OUTPUT), t, addPort(tgt, 0, TTableField::PORT_INPUT));
    (void)xs;
    (void)tx;
    const uint32_t shift = TWidgetInstance::kShiftedIdBase;
    // The definitions are shifted before their instances, the same order the many-links test uses.
    src.setShortSkirtsIds();
    tgt.setShortSkirtsIds();
    left.setShortSkirtsIds();
    // The second round must find the ids already moved and leave them: the source's port id is 1 +
    // shift after both rounds, not 1 + 2 * shift.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        s->setShortSkirtsIds();
        x->setShortSkirtsIds();
        EXPECT_EQ(s->getWidgetId(), 10u + shift);
        EXPECT_EQ(sx->m_fromFieldId, 1u + shift);  // a source end
        EXPECT_EQ(sx->m_toFieldId, 1u);            // a transformation end stays
        EXPECT_EQ(xt->m_fromFieldId, 2u);
        EXPECT_EQ(xt->m_toFieldId, 0u);  // 0 is never moved
        // Only widget and field ids move; the ids that name the instances in a record stay as they
        // were.
        EXPECT_EQ(sx->m_fromInstanceId, s->getObjectId());
    }
}

// An instance of many links (a source feeding as many ports) answers each add as a walk of its links
// would, and keeps them in the order they came, whichever way a held link's ids or the list change
// between adds.
TEST_F(LinkTest, AnInstanceOfManyLinksRefusesWhatAWalkFindsAndNothingElse) {
    TRepWidget src{u"S", 10, 1, 1};
    TWidgetInstance* s = place(&src);
    TWidgetInstance* x = place(&left);
    const uint32_t si = s->getObjectId(), xi = x->getObjectId();
    std::vector<TWidgetDependency*> order;  // the links s should hold, in their order
    // The yardstick for addDependency: a plain walk over the list comparing the four ids, with
    // empty entries passed over.
    auto walkFinds = [&](const TWidgetDependency& d) {
        for (const TWidgetDependency* held : *s->getDependencies())
            if (held != nullptr && held->m_fromInstanceId == d.m_fromInstanceId &&
                held->m_fromFieldId == d.m_fromFieldId && held->m_toInstanceId == d.m_toInstanceId &&
                held->m_toFieldId == d.m_toFieldId)
                return true;
        return false;
    };
    auto add = [&](uint32_t fromPort, uint32_t toPort) {
        auto* d = new TWidgetDependency(si, fromPort, xi, toPort, s);
        // Has to be asked before the add, since afterwards the walk would find the new record
        // itself.
        const bool held = walkFinds(*d);
        const int added = s->addDependency(d);
        EXPECT_EQ(added, held ? 0 : 1) << fromPort << "->" << toPort;
        // An accepted record belongs to the instance and is noted in order; a refused one still
        // belongs to the caller, who must delete it.
        if (added == 1)
            order.push_back(d);
        else
            delete d;
        return added;
    };
    // Looks by the two port ids alone, which suffices because the links here run from s to x. A
    // miss fails the test and gives null.
    auto held = [&](uint32_t fromPort, uint32_t toPort) {
        for (TWidgetDependency* d : *s->getDependencies())
            if (d->m_fromFieldId == fromPort && d->m_toFieldId == toPort) return d;
        ADD_FAILURE() << "no link " << fromPort << "->" << toPort;
        return static_cast<TWidgetDependency*>(nullptr);
    };
    // The record must be in order: erasing at the end iterator is undefined.
    auto forget = [&](TWidgetDependency* d) { order.erase(std::find(order.begin(), order.end(), d)); };

    for (uint32_t p = 1; p <= 200; ++p) EXPECT_EQ(add(p, p), 1);
    // Tries 1, 8, 15 and so on up to 197, which makes 29 duplicates spread over the list, and each
    // has to be refused.
    for (uint32_t p = 1; p <= 200; p += 7) EXPECT_EQ(add(p, p), 0);
    EXPECT_EQ(add(1, 2), 1);  // another port pair of the same two instances

    // A held link takes another's ids: its new ids are held, its old ones no longer.
    held(10, 10)->copy(TWidgetDependency(si, 999, xi, 999, s));
    EXPECT_EQ(add(999, 999), 0);
    EXPECT_EQ(add(10, 10), 1);

    // A link removed through the instance, then added again.
    TWidgetDependency probe(si, 20, xi, 20, s);
    // Comes before the removal, because held() finds the link only while the list still has it.
    forget(held(20, 20));
    EXPECT_EQ(s->removeDependency(&probe), 1);
    EXPECT_EQ(add(20, 20), 1);

    // The list changed directly, as a mapping's expansion and revert change it.
    auto* direct = new TWidgetDependency(si, 500, xi, 500, s);
    // Goes past addDependency, so no duplicate check runs and the instance isn't told. The next
    // add must see the record all the same.
    s->getDependencies()->append(direct);
    order.push_back(direct);
    EXPECT_EQ(add(500, 500), 0);
    TWidgetDependency probe30(si, 30, xi, 30, s);
    // The list matches by ids as well and hands back the record it held. The caller then owns it,
    // hence the delete below.
    TWidgetDependency* taken = s->getDependencies()->remove(&probe30);
    ASSERT_NE(taken, nullptr);
    forget(taken);
    delete taken;
    EXPECT_EQ(add(30, 30), 1);

    // The id shift moves the source end of every link: the shifted ids are held, the old free.
    const uint32_t shift = TWidgetInstance::kShiftedIdBase;
    src.setShortSkirtsIds();
    s->setShortSkirtsIds();
    // Link 40 to 40 has become 40 + shift to 40. The shifted ids are refused, and the old ones are
    // free to be added as a new link.
    EXPECT_EQ(add(40 + shift, 40), 0);
    EXPECT_EQ(add(40, 40), 1);

    // A write of a held link's ids that nothing announced: the link the index places at that key
    // no longer has it, so the index is built anew rather than refusing a link not held.
    held(50 + shift, 50)->m_fromFieldId = 777;
    EXPECT_EQ(add(50 + shift, 50), 1);
    EXPECT_EQ(add(777, 50), 0);

    // By now 205 links are held: 200 from the loop, then 1 to 2, the new 10 to 10, the 500
    // appended directly, the new 40 to 40 and the new 50 + shift to 50. Those for 20 and 30 only
    // replaced links that were removed.
    ASSERT_EQ(s->getDependencies()->entries(), order.size());
    // Compares pointers and not ids, so a record that was swapped for an equal one or moved within
    // the list would show.
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ((*s->getDependencies())[i], order[i]) << i;
}

// ---- archive ----

Bytes write(const TObject& object) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(ar->writeRootObject(&object), 0);
    // The bytes are copied out, since the buffer belongs to the archive and goes with it on
    // return.
    return Bytes(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

// Gives null when the bytes can't be read as an object. Otherwise the caller owns the result, and
// the bytes are needed only during the call.
std::unique_ptr<TObject> read(const Bytes& bytes) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    return std::unique_ptr<TObject>(ar.readRootObject());
}

TEST(WidgetDependencyArchive, AMessageIdLinkIsWrittenAsTemporaryAndKeepsItsStatus) {
    TRepWidget widget{u"MQ", 1, 56, 1};
    // Both ends carry the message-id bit on top of their direction bit; the third port lacks it.
    TWidgetField* a = addPort(widget, 1, TTableField::PORT_OUTPUT | TWidgetDependency::kMessageIdPort);
    TWidgetField* b = addPort(widget, 2, TTableField::PORT_INPUT | TWidgetDependency::kMessageIdPort);
    TWidgetField* plain = addPort(widget, 3, TTableField::PORT_INPUT);
    TWidgetDependency record(4, 1, 5, 2, nullptr);
    // The ids alone don't tell what kind of port they name, so the record needs its port pointers
    // before it's written.
    record.setFromField(a);
    record.setToField(b);
    auto back = read(write(record));
    auto* copy = dynamic_cast<TWidgetDependency*>(back.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy == record, 1);
    EXPECT_NE(copy->isTemporary(), 0);
    // The mark goes only into the archive; writing must leave the record itself as it was.
    EXPECT_EQ(record.isTemporary(), 0);

    // With the message-id bit at one end only, the link is written as an ordinary one.
    record.setToField(plain);
    auto again = read(write(record));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(dynamic_cast<TWidgetDependency*>(again.get())->isTemporary(), 0);
}

TEST(WidgetDependencyArchive, HostileBytesFailCleanly) {
    // Two of the ids have their top bit set, so a reader that took them as signed or narrower
    // numbers would not give the same bytes back.
    TWidgetDependency record(0xFFFFFFFF, 7, 3, 0x80000001, nullptr);
    const Bytes whole = write(record);
    auto back = read(whole);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(write(*back), whole);
    // Broken input may raise assertions on the way; they land in this scope, and their number
    // isn't checked.
    RefAssertScope asserts;
    // Tries each shorter length from 0 up. A cut may be refused with null, but if an object does
    // come back, it has to write the full bytes again, so no half-read record passes for a whole
    // one.
    for (size_t n = 0; n < whole.size(); ++n) {
        auto cut = read(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
        if (cut) {
            EXPECT_EQ(write(*cut), whole) << "cut at " << n;
        }
    }
    // Turns over the eight bits of one byte at a time. A changed id can still read as a valid
    // record, so the content isn't compared; what does come back must at least be fit to be
    // written.
    for (size_t i = 0; i < whole.size(); ++i) {
        Bytes bent = whole;
        bent[i] = static_cast<char>(bent[i] ^ 0xFF);
        auto maybe = read(bent);
        if (maybe) write(*maybe);
    }
}

TEST(WidgetDependencyArchive, ARecordWithItsPeerReadsBackAsAPair) {
    // A peer is a reference: a record read alone has no owner for it, so the read fails cleanly.
    TWidgetDependency a(1, 2, 3, 4, nullptr), b(1, 2, 3, 4, nullptr);
    // Set both ways, as for a real link. Both records are on the stack, and the one destroyed
    // first unhooks itself from the other.
    a.setPeer(&b);
    b.setPeer(&a);
    // Keeps assertions raised by the failing read within this test.
    RefAssertScope asserts;
    EXPECT_EQ(read(write(a)), nullptr);
}

}  // namespace
