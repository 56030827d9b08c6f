// The registry walk (tests/reposit/object/archive_registry_test.cpp) writes default objects, whose
// lists are empty, so the ownership rules of reading never meet hostile bytes there. These samples
// hold what those rules are about: owned ports, evaluation objects that refer to ports, port
// dependencies; instances that refer to their definitions and links whose records name each
// other; a source whose field tree and groups its definition owns. Each reads back to the same
// bytes, and every cut, large number and bent byte fails cleanly or reads a whole object.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refassert.h"
#include "tests/support/hostilebytes.h"

namespace {

using Bytes = std::vector<char>;

Bytes populatedArchiveWriteRoot(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    if (ar->writeRootObject(&obj) != 0) return {};
    return Bytes(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

std::unique_ptr<TObject> populatedArchiveReadRoot(const Bytes& bytes) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    return std::unique_ptr<TObject>(ar.readRootObject());
}

TWidgetField* port(TRepWidget& w, uint32_t id, const QvUChar* name, int type) {
    auto* p = new TWidgetField;
    p->m_fieldId = id;
    p->m_name = name;
    p->m_portType = type;
    p->m_portOrder = id;
    p->m_tableId = w.getObjectId();
    p->setParentWidget(&w);
    w.addField(p);
    return p;
}

// An expression transformation with input, output and deleted ports, an evaluation object that
// refers to its output port, and dependencies between ports.
void fillTransformation(TRepWidget& w) {
    port(w, 1, u"IN", TTableField::PORT_INPUT);
    TWidgetField* out = port(w, 2, u"OUT", TTableField::PORT_OUTPUT);
    port(w, 3, u"BOTH", TTableField::PORT_INPUT | TTableField::PORT_OUTPUT);
    port(w, 4, u"OLD", TTableField::PORT_OUTPUT)->setDeleted(1);
    w.setHighestFieldId();
    auto* e = new TEvalObject(7, u"IN + 1");
    e->m_outputFieldId = 2;
    e->setParent(&w);
    e->m_outputPorts->append(out);
    w.addEval(e);
    w.addWidgetFieldDependency(2, 1);
    w.addWidgetFieldDependency(3, 1);
}

std::unique_ptr<TObject> transformation() {
    auto w = std::make_unique<TExpressionWidget>();
    w->setName(QvUString(u"EXP_ORDERS"));
    w->m_objectId = 40;
    fillTransformation(*w);
    return w;
}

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

void link(TWidgetInstance* from, uint32_t fromField, TWidgetInstance* to, uint32_t toField) {
    auto* out = new TWidgetDependency(from->getObjectId(), fromField, to->getObjectId(), toField, from);
    auto* in = new TWidgetDependency(*out);
    in->setParent(to);
    out->setPeer(in);
    in->setPeer(out);
    from->addDependency(out);
    to->addDependency(in);
}

// A mapping with a source and its definition, two transformations, four instances and the links
// between them (each held twice, the two records naming each other).
std::unique_ptr<TObject> mapping() {
    auto m = std::make_unique<TLoaderMapping>(u"M_ORDERS", 10);
    auto* dbd = new TRepDBD;
    dbd->m_objectId = 50;
    dbd->setName(QvUString(u"DB"));
    auto* source = new TRepSource;
    source->m_objectId = 51;
    source->setName(QvUString(u"SRC"));
    dbd->setSource(source);
    source->setDBD(dbd);
    m->add(dbd);
    m->add(source);
    auto* first = new TExpressionWidget;
    first->m_objectId = 60;
    first->setName(QvUString(u"EXP_A"));
    fillTransformation(*first);
    auto* second = new TFilterWidget;
    second->m_objectId = 61;
    second->setName(QvUString(u"FIL_B"));
    port(*second, 1, u"X", TTableField::PORT_INPUT | TTableField::PORT_OUTPUT);
    m->add(first);
    m->add(second);
    auto* s = place<TSourceInstance>(*m, u"SRC", source);
    auto* a = place<TExpressionInstance>(*m, u"EXP_A", first);
    auto* b = place<TFilterInstance>(*m, u"FIL_B", second);
    auto* c = place<TExpressionInstance>(*m, u"EXP_A2", first);
    link(s, 1, a, 1);
    link(a, 2, b, 1);
    link(a, 3, c, 1);
    link(b, 1, c, 3);
    for (TWidgetInstance* i : std::initializer_list<TWidgetInstance*>{s, a, b, c})
        EXPECT_EQ(i->prepareIOWidgetList(3), 0);
    return m;
}

// A source definition owning its source, whose field tree has two levels and whose two groups
// its fields name.
std::unique_ptr<TObject> source() {
    auto dbd = std::make_unique<TRepDBD>();
    dbd->setName(QvUString(u"DBD1"));
    dbd->m_objectId = 4;
    auto* src = new TRepSource;
    src->setName(QvUString(u"SRC"));
    src->m_objectId = 5;
    dbd->setSource(src);
    for (uint32_t id : {1u, 2u}) {
        auto* g = new TTableGroup;
        g->setId(id);
        g->setOrder(id);
        g->setName(id == 1 ? QvUString(u"HEAD") : QvUString(u"LINES"));
        g->setTypeFlags(TTableGroup::GROUP_INPUT);
        src->addGroup(g);
    }
    src->setHighestGroupId();
    auto field = [&](const QvUChar* name, uint32_t id, uint32_t group) {
        auto* f = new TSourceField;
        f->m_name = name;
        f->m_fieldId = id;
        f->m_groupId = group;
        f->m_tableId = 5;
        f->setParentTable(src);
        return f;
    };
    TSourceField* a = field(u"A", 1, 1);
    TSourceField* a1 = field(u"A1", 3, 1);
    TSourceField* a2 = field(u"A2", 4, 1);
    TSourceField* b = field(u"B", 2, 2);
    TSourceField* b1 = field(u"B1", 5, 2);
    src->setFirstField(a);
    a->m_sibling = b;
    a->m_fieldType = TSourceField::ITEM_GROUP;
    a->m_firstChild = a1;
    a1->m_parentField = a;
    a1->m_sibling = a2;
    a2->m_parentField = a;
    b->m_fieldType = TSourceField::ITEM_GROUP;
    b->m_firstChild = b1;
    b1->m_parentField = b;
    for (TSourceField* f : {a1, a2, b1}) {
        f->m_dataType = 9001;
        f->m_precision = 2;
    }
    src->fixOffsets();
    return dbd;
}

struct Sample {
    const char* name;
    std::function<std::unique_ptr<TObject>()> make;
};

const Sample kSamples[] = {
    {"transformation with ports, evaluation object and dependencies", transformation},
    {"mapping with instances and links", mapping},
    {"source with groups and fields", source},
};

TEST(PopulatedArchive, EverySampleReadsBackToTheSameBytes) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.name);
        RefAssertScope asserts;
        std::unique_ptr<TObject> obj = s.make();
        const Bytes whole = populatedArchiveWriteRoot(*obj);
        ASSERT_FALSE(whole.empty());
        auto back = populatedArchiveReadRoot(whole);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetRuntimeClass(), obj->GetRuntimeClass());
        EXPECT_EQ(populatedArchiveWriteRoot(*back), whole);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

void expectHostileBytesHarmless(const Sample& s) {
    SCOPED_TRACE(s.name);
    std::unique_ptr<TObject> obj = s.make();
    const Bytes whole = populatedArchiveWriteRoot(*obj);
    ASSERT_FALSE(whole.empty());
    expectHostileBytesReadOrFailWithoutHarm(whole, populatedArchiveReadRoot, populatedArchiveWriteRoot);
}

// One test a sample, so that the shards run them side by side.
TEST(PopulatedArchive, HostileBytesOfATransformationReadOrFailWithoutHarm) {
    expectHostileBytesHarmless(kSamples[0]);
}

TEST(PopulatedArchive, HostileBytesOfAMappingReadOrFailWithoutHarm) {
    expectHostileBytesHarmless(kSamples[1]);
}

TEST(PopulatedArchive, HostileBytesOfASourceReadOrFailWithoutHarm) {
    expectHostileBytesHarmless(kSamples[2]);
}

}  // namespace
