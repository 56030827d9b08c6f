// The archive form of mappings and their records: what each reference mode carries, the tags
// that are and are not written, unknown tags skipped, round trips in both modes, and every record
// class and a populated mapping read back from truncated or bent bytes without harm.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmapfet.h"
#include "reposit/mappings/tmapopt.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tinvldt.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

using Bytes = std::vector<char>;

// Serializes obj as an archive root and copies the bytes out, because the archive and its buffer
// are destroyed on return. A null context gives the reference mode that most tests here use. A
// failed write marks the test failed but still returns whatever was buffered, since gtest's ASSERT
// macros cannot be used in a function that returns a value.
Bytes write(const TObject& obj, QvArchContext* context = nullptr) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    ar->setArchContext(context);
    EXPECT_EQ(ar->writeRootObject(&obj), 0);
    return Bytes(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

// The result belongs to the caller and is null when the read is refused, which is what the refusal
// and hostile-input tests look for. Pass the context the bytes were written with, or the two sides
// disagree on the reference mode.
std::unique_ptr<TObject> readAny(const Bytes& bytes, QvArchContext* context = nullptr) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    ar.setArchContext(context);
    return std::unique_ptr<TObject>(ar.readRootObject());
}

// Null means either that the read failed or that the root was of another class. Ownership moves to
// the result only after the cast succeeds; otherwise obj still holds the object and frees it on
// return.
template <class T>
std::unique_ptr<T> read(const Bytes& bytes, QvArchContext* context = nullptr) {
    std::unique_ptr<TObject> obj = readAny(bytes, context);
    auto* typed = dynamic_cast<T*>(obj.get());
    if (typed != nullptr) obj.release();
    return std::unique_ptr<T>(typed);
}

// The tags of every block of the object's own archive form, base blocks first.
std::vector<std::vector<short>> blocks(const TObject& obj, QvArchContext* context = nullptr) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    w->setArchContext(context);
    // Calling serialize directly, instead of writeRootObject, leaves only the blocks the object
    // writes itself, so the loop below can open them one after another from the first byte.
    obj.serialize(*w);
    QvBufferArchive r(w->getBuffer(), w->getSize());
    std::vector<std::vector<short>> out;
    RefAssertScope asserts;  // reading past the last block reports
    // Ends when no further block can be opened. Each field is skipped after its tag is noted,
    // because the next tag can only be read once the value is passed. The class's own block comes
    // last, hence the tags.back() in the tests.
    while (r.readObjectBegin() == 0) {
        out.emplace_back();
        short tag = 0;
        while (r.readNextTag(tag)) {
            out.back().push_back(tag);
            (void)r.skipField();  // the archive keeps the failure; the root read reports it
        }
        (void)r.readObjectEnd();  // the archive keeps the failure; the root read reports it
    }
    return out;
}

bool has(const std::vector<short>& tags, short tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Gives the field both directions so that link() can use port 1 as the output of one
// transformation and the input of the next. The table id is copied from w at this moment, so w
// must already have its final object id.
TWidgetField* port(TRepWidget& w, uint32_t id, const QvUChar* name) {
    auto* p = new TWidgetField;
    p->m_fieldId = id;
    p->m_name = name;
    p->m_portType = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
    p->m_tableId = w.getObjectId();
    w.addField(p);
    p->setParentTable(&w);
    return p;
}

// Adds an instance of class K to the mapping. The id is drawn from the mapping before the instance
// is added, so ids follow the order of the calls: in Populated the three instances get 1, 2 and 3.
template <class K>
K* place(TLoaderMapping& m, const QvUChar* name, TRepTable* definition) {
    auto* instance = new K;
    instance->setWidget(definition);
    instance->setMapping(&m);
    instance->setInstanceId(m.nextInstanceId());
    instance->setInstanceName(QvUString(name));
    m.add(instance);
    return instance;
}

// One link is two records, one held by each end and each naming the other as its peer. The copy is
// made from the record built for a, so its parent has to be changed to b. The input and output
// lists are prepared last, once both ends hold their record, because they are built from the
// dependencies.
void link(TWidgetInstance* a, TWidgetInstance* b) {
    auto* out = new TWidgetDependency(a->getObjectId(), 1, b->getObjectId(), 1, a);
    auto* in = new TWidgetDependency(*out);
    in->setParent(b);
    out->setPeer(in);
    in->setPeer(out);
    a->addDependency(out);
    b->addDependency(in);
    EXPECT_EQ(a->prepareIOWidgetList(3), 0);
    EXPECT_EQ(b->prepareIOWidgetList(3), 0);
}

// A mapping that holds one of everything: a source with its DBD, a reusable and a non-reusable
// transformation, three linked instances, and a record of each list.
struct Populated {
    // Ids are chosen to differ between kinds (mapping 10, DBD 50, source 51, transformations 60
    // and 61), so a reader that mixes up two references gives a wrong number instead of a lucky
    // match.
    Populated() : mapping(std::make_unique<TLoaderMapping>(u"M_ORDERS", 10)) {
        TLoaderMapping& m = *mapping;
        m.setSubjectId(4);
        m.setDescription(QvUString(u"orders"));
        m.m_spareWord = 77;
        // A negative value, so that a reader treating the field as unsigned or narrowing it would
        // show.
        m.m_profileMapping = -1;
        dbd = new TRepDBD;
        dbd->m_objectId = 50;
        dbd->setName(QvUString(u"DB"));
        source = new TRepSource;
        source->m_objectId = 51;
        source->setName(QvUString(u"SRC"));
        // The DBD and its source point at each other, and both also go into the mapping. The
        // reader must therefore bring back one source reached by two routes, not two copies.
        dbd->setSource(source);
        source->setDBD(dbd);
        m.add(dbd);
        m.add(source);
        // The last constructor argument separates the reusable transformation (1) from the local
        // one (0). Without reference mode only the local one is written with the mapping.
        reusable = new TRepWidget(u"SHARED", 60, 5, 1);
        port(*reusable, 1, u"A");
        own = new TRepWidget(u"LOCAL", 61, 5, 0);
        port(*own, 1, u"B");
        m.add(reusable);
        m.add(own);
        auto* s = place<TSourceInstance>(m, u"SRC", source);
        auto* e1 = place<TExpressionInstance>(m, u"EXP_SHARED", reusable);
        auto* e2 = place<TExpressionInstance>(m, u"EXP_LOCAL", own);
        // Makes EXP_LOCAL the single output of EXP_SHARED; the round-trip test follows this link
        // from both ends.
        link(e1, e2);
        auto* option = new TMapOptions(e1->getObjectId());
        option->m_text = u"opt";
        e1->getOptions()->append(option);
        (void)s;
        m.add(new TMapTargetInfo(5, 2, 3, 2));
        auto* program = new TERPProgramInfo;
        program->m_name = u"ZPROG";
        m.m_erpPrograms.append(program);
        auto* variable = new TMapVariable;
        variable->m_name = u"$$Rate";
        variable->m_mappingId = 10;
        m.m_variables.append(variable);
        m.m_expandedMapplets.append(new TMappletInstanceRef(QvUString(u"MPLT"), 30, QvUString(u"mp1"), 2));
        // The group names an instance that the mapping already holds, so reading it back must
        // resolve to that same instance and not create another.
        auto* group = new TLoadGroup(&m);
        group->insert(e1);
        group->setCarriedWord(9);
        m.m_loadGroups.append(group);
        m.getInvalidateRefs()->insert(new TInvalidateRef(1, 2, 3, 4));
    }
    std::unique_ptr<TLoaderMapping> mapping;
    // Plain pointers to objects handed to the mapping. Populated frees only the mapping, so a test
    // must not delete these or use them after the mapping is gone.
    TRepDBD* dbd = nullptr;
    TRepSource* source = nullptr;
    TRepWidget* reusable = nullptr;
    TRepWidget* own = nullptr;
};

// Equal bytes alone would not notice a field that is neither written nor read, since both passes
// would leave it out. The checks on single members after the comparison close that gap.
TEST(MappingArchive, ReferenceModeCarriesEverythingAndWritesTheSameBytesAgain) {
    Populated p;
    const Bytes first = write(*p.mapping);
    auto back = read<TLoaderMapping>(first);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(write(*back), first);

    EXPECT_EQ(back->getName(), QvUString(u"M_ORDERS"));
    EXPECT_EQ(back->getMappingId(), 10u);
    EXPECT_EQ(back->getSubjectId(1), 4u);
    EXPECT_EQ(back->m_spareWord, 77u);
    EXPECT_EQ(back->m_profileMapping, -1);
    EXPECT_EQ(back->getHighestInstanceId(), 3u);
    ASSERT_EQ(back->m_dbdList.entries(), 1u);
    // The source and the two transformations; the DBD is kept in its own list and does not count
    // here.
    ASSERT_EQ(back->m_usedObjects.entries(), 3u);
    // The source in the definition list is the one its DBD owns.
    EXPECT_EQ(back->m_usedObjects[0], back->m_dbdList[0]->getSource());
    ASSERT_EQ(back->m_widgetInstances.entries(), 3u);
    // Index and id differ by one: index 0 is the source instance with id 1, so e1 has id 2 and e2
    // has id 3, which the lookup by id below relies on.
    TWidgetInstance* e1 = back->m_widgetInstances[1];
    TWidgetInstance* e2 = back->m_widgetInstances[2];
    EXPECT_EQ(e1->getMapping(), back.get());
    EXPECT_EQ(e1->getWidget(), back->m_usedObjects[1]);
    EXPECT_EQ(back->getWidgetInstance(3), e2);
    ASSERT_EQ(e1->getDependencies()->entries(), 1u);
    // Compares addresses, not contents: the peer must be the very record held by the other
    // instance, or a change made through one end would never reach the other.
    EXPECT_EQ((*e1->getDependencies())[0]->getPeer(), (*e2->getDependencies())[0]);
    ASSERT_EQ(e1->getOutputWidgetList()->entries(), 1u);
    EXPECT_EQ((*e1->getOutputWidgetList())[0], e2);
    ASSERT_EQ(e1->getOptions()->entries(), 1u);
    EXPECT_EQ((*e1->getOptions())[0]->m_text, QvUString(u"opt"));
    ASSERT_EQ(back->m_loadGroups.entries(), 1u);
    EXPECT_EQ(back->m_loadGroups[0]->getMapping(), back.get());
    ASSERT_EQ(back->m_loadGroups[0]->getQualifiers().entries(), 1u);
    EXPECT_EQ(back->m_loadGroups[0]->getQualifiers()[0], e1);
    EXPECT_EQ(back->m_loadGroups[0]->getCarriedWord(), 9);
    ASSERT_EQ(back->m_expandedMapplets.entries(), 1u);
    EXPECT_EQ(back->m_expandedMapplets[0]->m_mappletMappingId, 30u);
    EXPECT_EQ(back->getInvalidateRefs()->entries(), 1u);
    EXPECT_EQ(back->m_variables.entries(), 1u);
    EXPECT_EQ(back->m_erpPrograms.entries(), 1u);
    EXPECT_EQ(back->m_targetInfo.entries(), 1u);
}

TEST(MappingArchive, WithoutReferenceModeDBDsGoByIdAndOnlyLocalDefinitionsTravel) {
    Populated p;
    TRefRepository repository(u"REP");
    // The second argument, 0, switches reference mode off. The repository given here is the one
    // that the mapping and its instances must report after reading.
    QvArchContext byReference(&repository, 0);
    const std::vector<std::vector<short>> tags = blocks(*p.mapping, &byReference);
    ASSERT_FALSE(tags.empty());
    // blocks() lists base blocks first, so back() is the mapping's own block, and the tag numbers
    // are looked up there only. The same numbers may mean something else in a base block.
    EXPECT_FALSE(has(tags.back(), 0));
    EXPECT_TRUE(has(tags.back(), 30));

    const Bytes first = write(*p.mapping, &byReference);
    auto back = read<TLoaderMapping>(first, &byReference);
    ASSERT_NE(back, nullptr);
    // Holds even though two of the three definitions are gone after reading: what was left out the
    // first time is left out again, and the instances still carry the ids and types to write.
    EXPECT_EQ(write(*back, &byReference), first);
    EXPECT_EQ(back->getRepository(), &repository);
    // A placeholder DBD: the id only, with an empty source that names it.
    ASSERT_EQ(back->m_dbdList.entries(), 1u);
    TRepDBD* dbd = back->m_dbdList[0];
    EXPECT_EQ(dbd->getObjectId(), 50u);
    EXPECT_TRUE(dbd->getName().isEmpty());
    ASSERT_NE(dbd->getSource(), nullptr);
    EXPECT_EQ(dbd->getSource()->getDBD(), dbd);
    EXPECT_EQ(dbd->getSource()->getObjectId(), 0u);
    // Only the non-reusable transformation came along; the instances of the others keep the id
    // and type of their definition but no definition.
    ASSERT_EQ(back->m_usedObjects.entries(), 1u);
    EXPECT_EQ(back->m_usedObjects[0]->getName(), QvUString(u"LOCAL"));
    ASSERT_EQ(back->m_widgetInstances.entries(), 3u);
    TWidgetInstance* src = back->m_widgetInstances[0];
    TWidgetInstance* shared = back->m_widgetInstances[1];
    TWidgetInstance* local = back->m_widgetInstances[2];
    EXPECT_EQ(src->getWidget(), nullptr);
    EXPECT_EQ(src->getWidgetId(), 51u);
    EXPECT_EQ(src->getWidgetType(), 1u);
    EXPECT_EQ(shared->getWidget(), nullptr);
    EXPECT_EQ(shared->getWidgetId(), 60u);
    EXPECT_EQ(local->getWidget(), back->m_usedObjects[0]);
    EXPECT_EQ(shared->getRepository(), &repository);
}

TEST(MappingArchive, ADeletedDBDOrOneWithADeletedSourceIsNotNamed) {
    TLoaderMapping m(u"M", 1);
    // Round 0 makes a live DBD with id 70, round 1 a deleted DBD with id 71, and round 2 a live
    // DBD with id 72 whose source is deleted. Only 70 may come back.
    for (int which = 0; which < 3; ++which) {
        auto* dbd = new TRepDBD;
        dbd->m_objectId = 70 + which;
        auto* source = new TRepSource;
        dbd->setSource(source);
        source->setDBD(dbd);
        if (which == 1) dbd->setDeleted(1);
        if (which == 2) source->setDeleted(1);
        m.add(dbd);
    }
    // No repository is needed here; the context serves only to switch reference mode off.
    QvArchContext byReference(nullptr, 0);
    auto back = read<TLoaderMapping>(write(m, &byReference), &byReference);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->m_dbdList.entries(), 1u);
    EXPECT_EQ(back->m_dbdList[0]->getObjectId(), 70u);
}

// The two lists treat emptiness differently: without load groups the tag is left out, while an
// empty variable list is still written with a count of zero. Tags 9 and 27 are not written, yet
// the reader must pass over them, as a later test shows.
TEST(MappingArchive, NoGroupsWritesNoTag21AndAnEmptyVariableListWritesTag22) {
    TLoaderMapping empty(u"M", 1);
    const auto tags = blocks(empty);
    ASSERT_FALSE(tags.empty());
    EXPECT_FALSE(has(tags.back(), 21));
    EXPECT_TRUE(has(tags.back(), 22));
    EXPECT_FALSE(has(tags.back(), 9));
    EXPECT_FALSE(has(tags.back(), 27));

    // Tag 22 with a count of 0.
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    empty.serialize(*w);
    QvBufferArchive r(w->getBuffer(), w->getSize());
    RefAssertScope asserts;
    // The start value 99 and the seen flag keep a missing tag 22 from being taken for a count of
    // zero.
    unsigned count = 99;
    bool seen = false;
    while (r.readObjectBegin() == 0) {
        short tag = 0;
        while (r.readNextTag(tag)) {
            if (tag == 22) {
                count = r.readArrayCount();
                seen = true;
            }
            (void)r.skipField();  // the archive keeps the failure; the root read reports it
        }
        (void)r.readObjectEnd();  // the archive keeps the failure; the root read reports it
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(count, 0u);

    Populated p;
    // The counterpart to the absence check above: one group is enough to make tag 21 appear.
    EXPECT_TRUE(has(blocks(*p.mapping).back(), 21));
}

// Writes the base blocks of a mapping, then a block of its own making.
class ScriptedMapping : public TLoaderMapping {
  public:
    // The body is called inside an open block and must write only tagged fields, closing each
    // array it begins. What it captures by reference has to outlive the write.
    explicit ScriptedMapping(std::function<void(QvArchive&)> body) : m_body(std::move(body)) {}
    // Goes straight to the TExtensibleObject form and bypasses TLoaderMapping::serialize, so the
    // scripted block takes the place of the mapping's own. Reading is not overridden, so the
    // ordinary mapping reader meets that block.
    void serialize(QvArchive& ar) const override {
        TExtensibleObject::serialize(ar);
        ar.writeObjectBegin();
        m_body(ar);
        ar.writeObjectEnd();
    }

  private:
    std::function<void(QvArchive&)> m_body;
};

// The fields to be skipped come first and the known ones after them. Name AFTER, id 12 and -1 can
// only arrive intact if each skip ends exactly at the next tag.
TEST(MappingArchive, UnusedAndUnknownTagsAreSkipped) {
    ScriptedMapping m([](QvArchive& ar) {
        ar.writeUInt(9, 5);
        ar.writeString(27, QvUString(u"old"));
        ar.writeUInt(41, 6);
        // An array with one element, so that skipping has to cover nested content as well as plain
        // values.
        const unsigned h = ar.writeArrayBegin(99, 1);
        ar.writeArrayUInt(3);
        ar.writeArrayEnd(h);
        ar.writeString(6, QvUString(u"AFTER"));
        ar.writeUInt(7, 12);
        ar.writeInt(40, -1);
    });
    auto back = read<TLoaderMapping>(write(m));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getName(), QvUString(u"AFTER"));
    EXPECT_EQ(back->getMappingId(), 12u);
    EXPECT_EQ(back->m_profileMapping, -1);
    EXPECT_TRUE(back->isValid());
}

// Each refusal must fail the whole read, so readAny returns null and no half-built mapping reaches
// the caller.
TEST(MappingArchive, ForeignDefinitionsAndSecondOwnersAreRefused) {
    RefAssertScope asserts;
    // A definition list that names an instance, and a shortcut written twice.
    TExpressionInstance stray;
    ScriptedMapping wrongKind([&](QvArchive& ar) {
        const unsigned h = ar.writeArrayBegin(1, 1);
        ar.writeArrayElement(&stray);
        ar.writeArrayEnd(h);
    });
    EXPECT_EQ(readAny(write(wrongKind)), nullptr);
    // A transformation met again in the definition list is not the list's to own twice.
    TRepWidget twice(u"T", 1, 5, 0);
    // Both elements are the same object, so the second is met as a repeat. Accepting it would put
    // one transformation into an owning list twice and free it twice.
    ScriptedMapping repeated([&](QvArchive& ar) {
        const unsigned h = ar.writeArrayBegin(1, 2);
        ar.writeArrayElement(&twice);
        ar.writeArrayElement(&twice);
        ar.writeArrayEnd(h);
    });
    EXPECT_EQ(readAny(write(repeated)), nullptr);
    TMappletWidget mapplet;
    // Two different objects under tag 17, so the second cannot pass as a repeat of the first and
    // the reader must refuse a second mapplet transformation.
    ScriptedMapping twoMapplets([&](QvArchive& ar) {
        TMappletWidget other;
        ar.writeObject(17, &mapplet);
        ar.writeObject(17, &other);
    });
    EXPECT_EQ(readAny(write(twoMapplets)), nullptr);
}

TEST(MappingArchive, AMappletReadBackHoldsItsTransformationAndFreesIt) {
    TLoaderMapping m(u"MPLT", 8);
    m.createMappletWidget();
    // Fetched now because the mapping is made to let go of it at the end of the test, and this
    // pointer is then the only way to delete it.
    TMappletWidget* widget = m.getMappletWidget();
    const Bytes bytes = write(m);
    auto back = read<TLoaderMapping>(bytes);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->isMapplet());
    EXPECT_EQ(back->getMappletWidget()->getMapping(), back.get());
    EXPECT_EQ(write(*back), bytes);
    // The hand-made mapplet's transformation is not its mapping's to free.
    m.setMappletWidget(nullptr);
    // Both directions of the link are cut before the delete, so that neither the transformation's
    // destructor nor the later one of m follows a pointer to the other.
    widget->setMapping(nullptr);
    delete widget;
}

// A mapplet transformation holding its mapping, which lists the transformation among its
// definitions beside one of its own, as a fetched mapplet's mapping does.
std::unique_ptr<TMappletWidget> listedMapplet() {
    // Builds a loop: the transformation holds the mapping, and the mapping's definition list holds
    // LOCAL and then the transformation. The returned pointer is the single handle to all of it.
    auto mapplet = std::make_unique<TMappletWidget>();
    mapplet->setName(QvUString(u"MPLT"));
    auto* mapping = new TLoaderMapping(u"MPLT", 8);
    auto* own = new TRepWidget(u"LOCAL", 61, 5, 0);
    port(*own, 1, u"B");
    mapping->add(own);
    place<TExpressionInstance>(*mapping, u"EXP_LOCAL", own);
    mapplet->adoptMapping(mapping);
    // Appended directly to the list after the mapping has been adopted, so the entry is only a
    // mention of the transformation that already holds the mapping.
    mapping->m_usedObjects.append(mapplet.get());
    return mapplet;
}

// Written whole, the transformation is met again in its mapping's definitions while its own block
// reads that mapping: it is passed over there, and holds the mapping read back. Cut anywhere, the
// bytes fail or read back a transformation that holds its mapping.
TEST(MappingArchive, AMappletWhoseMappingListsItReadsBackWhole) {
    RefAssertScope asserts;
    std::unique_ptr<TMappletWidget> mapplet = listedMapplet();
    const Bytes whole = write(*mapplet);
    auto back = read<TMappletWidget>(whole);
    ASSERT_NE(back, nullptr);
    TLoaderMapping* mapping = back->getMapping();
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->getMappletWidget(), back.get());
    // The list had two entries when written. The transformation's own entry is passed over on
    // reading, which leaves LOCAL at index 0.
    ASSERT_EQ(mapping->m_usedObjects.entries(), 1u);
    EXPECT_EQ(mapping->m_usedObjects[0]->getDispName(), QvUString(u"LOCAL"));
    ASSERT_EQ(mapping->getWidgetInstances().entries(), 1u);
    EXPECT_EQ(mapping->getWidgetInstances()[0]->getWidget(), mapping->m_usedObjects[0]);
    // Tries each proper prefix, from no bytes up to one byte short of the whole. A prefix may be
    // accepted, but then the mapping and its transformation must point at each other.
    for (size_t n = 0; n < whole.size(); ++n)
        if (auto cut = read<TMappletWidget>(Bytes(whole.begin(), whole.begin() + static_cast<long>(n))))
            if (cut->getMapping() != nullptr) EXPECT_EQ(cut->getMapping()->getMappletWidget(), cut.get());
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST(LoadGroupArchive, GroupsReferToTheirMappingsInstances) {
    Populated p;
    TLoadGroup* group = p.mapping->m_loadGroups[0];
    group->setPartitionable(1);
    const auto tags = blocks(*group);
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.back(), (std::vector<short>{0, 1, 2, 4}));  // no targets: no tag 3
    // The group is read back through its whole mapping, because the instance it refers to is found
    // there.
    auto back = read<TLoaderMapping>(write(*p.mapping));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_loadGroups[0]->isPartitionable(), 1);
}

TEST(MappingIds, SetMappingIdWithPropagationReachesTheVariables) {
    Populated p;
    RefAssertScope asserts;
    // With 0 only the mapping's own id changes and the variable keeps the 10 set in Populated;
    // with 1 the new id is passed on to it. Using 44 and then 45 shows which of the two calls
    // reached the variable.
    p.mapping->setMappingId(44, 0);
    EXPECT_EQ(static_cast<TMapVariable*>(p.mapping->m_variables[0])->m_mappingId, 10u);
    p.mapping->setMappingId(45, 1);
    EXPECT_EQ(p.mapping->getMappingId(), 45u);
    EXPECT_EQ(static_cast<TMapVariable*>(p.mapping->m_variables[0])->m_mappingId, 45u);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(MappingIds, TheIdShiftReachesTheExpandedMappletRecords) {
    Populated p;
    p.mapping->setShortSkirtsIds();
    // Starts from the 30 set in Populated and expects 2147483677. That is above the largest signed
    // 32-bit value, so the sum has to stay unsigned.
    EXPECT_EQ(p.mapping->m_expandedMapplets[0]->m_mappletMappingId, 30u + 2147483647u);
}

// ---- hostile input ----

struct HostileCase {
    const char* name;
    // A factory instead of a ready object, so each test builds its own fresh instance and owns it.
    std::function<std::unique_ptr<TObject>()> make;
};

// One object per record class, each with a few fields set so that there are values to cut or bend.
// The mapping is released from a temporary Populated, which would otherwise destroy it at the end
// of the expression. A new record class needs an entry here to be covered by both tests below.
std::vector<HostileCase> hostileCases() {
    return {
        {"mapping", [] { return std::unique_ptr<TObject>(Populated().mapping.release()); }},
        {"target info", [] { return std::make_unique<TMapTargetInfo>(1, 2, 3, 4); }},
        {"options",
         [] {
             auto o = std::make_unique<TMapOptions>(3);
             o->m_text = u"x";
             return o;
         }},
        {"program",
         [] {
             auto o = std::make_unique<TERPProgramInfo>();
             o->m_name = u"Z";
             o->m_hostName = u"h";
             return o;
         }},
        {"mapplet record",
         [] { return std::make_unique<TMappletInstanceRef>(QvUString(u"M"), 3, QvUString(u"i"), 4); }},
        {"instance info",
         [] {
             auto o = std::make_unique<TWidgetInstInfo>();
             o->m_widgetId = 3;
             // The tests delete only the record, so the list and the property made here are left
             // for it to free. The fetch info's mapping and id list are handled the same way.
             o->m_initProps = new RWTPtrOrderedVector<TRepInitProp>(2);
             o->m_initProps->append(new TRepInitProp(21, u"P", u"v"));
             return o;
         }},
        {"fetch info",
         [] {
             auto o = std::make_unique<TMapFetchInfo>();
             o->m_mapping = new TLoaderMapping(u"F", 3);
             o->m_dbdIds = new RWTValOrderedVector<uint32_t>(2);
             o->m_dbdIds->append(9);
             return o;
         }},
        {"load group",
         [] {
             auto o = std::make_unique<TLoadGroup>();
             o->setPartitionable(1);
             o->setCarriedWord(5);
             return o;
         }},
        {"variable",
         [] {
             auto o = std::make_unique<TMapVariable>();
             o->m_name = u"$$V";
             return o;
         }},
        {"instance",
         [] {
             auto o = std::make_unique<TExpressionInstance>();
             o->setInstanceName(QvUString(u"E"));
             o->getOptions()->append(new TMapOptions(1));
             return o;
         }},
    };
}

TEST(MappingHostileInput, EveryTruncationFailsOrReadsTheSameObject) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TObject> obj = c.make();
        const Bytes whole = write(*obj);
        {
            // The uncut bytes must first read and write back unchanged; otherwise comparing a cut
            // version with them would prove nothing.
            auto back = readAny(whole);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(write(*back), whole);
        }
        RefAssertScope asserts;
        for (size_t n = 0; n < whole.size(); ++n) {
            auto back = readAny(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
            if (back) {
                // A cut may be accepted only if what it lost did not matter, which shows as the
                // full bytes being written again. An object with some fields silently missing
                // would write something else and fail here.
                EXPECT_EQ(write(*back), whole) << "cut at " << n;
            }
        }
        // A cut archive is refused by failing the read, never with a misuse report.
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TEST(MappingHostileInput, BentBytesReadOrFailWithoutHarm) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TObject> obj = c.make();
        const Bytes whole = write(*obj);
        RefAssertScope asserts;
        for (size_t i = 0; i < whole.size(); ++i) {
            // The masks flip the lowest bit, the highest bit and all bits: 0x05 becomes 0x04, 0x85
            // and 0xFA. None is zero, so the byte always changes, and small counts turn into
            // slightly wrong or very large ones.
            for (unsigned char mask : {0x01, 0x80, 0xFF}) {
                // A fresh copy for each mask, so exactly one byte differs from the good archive.
                Bytes bent = whole;
                bent[i] = static_cast<char>(bent[i] ^ mask);
                // Whatever was accepted is a whole object that writes again.
                if (auto back = readAny(bent)) {
                    // The bytes are not compared with the original, because a bent value can be a
                    // valid other value. Writing the object walks what was read, which would
                    // expose a dangling or half-set member.
                    EXPECT_FALSE(write(*back).empty());
                }
            }
        }
        // Covers the writes as well as the reads: neither bad input nor an object accepted from it
        // may trigger a misuse report.
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

}  // namespace
