// The top-level field lists of targets and sources as appends, removals, inserts, moves and
// copies leave them: appending after any of these must land after the real last field.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/source_target/ttarget.h"
#include "tests/reposit/source_target/source_fixture.h"
#include "tests/reposit/source_target/target_host.h"

namespace {

// Names of the top-level list, space separated; every field must name table as its parent.
std::u16string order(const TRepTable& table) {
    std::u16string out;
    size_t n = 0;
    for (const TTableField* f = table.getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
        if (++n > 1000) return u"(runs on)";
        if (!out.empty()) out += u' ';
        out += f->m_name.str();
        if (f->getParentTable() != &table) out += u"(stray)";
    }
    return out;
}

// Unlinks and deletes the last field, through the link interface the table editing code uses.
void dropLast(TRepTable& table) {
    TTableField* prev = nullptr;
    TTableField* last = table.getFirstField();
    ASSERT_NE(last, nullptr);
    while (last->getSibling(nullptr) != nullptr) {
        prev = last;
        last = last->getSibling(nullptr);
    }
    if (prev == nullptr)
        table.setFirstField(nullptr);
    else
        prev->setSibling(nullptr);
    delete last;
}

// Unlinks every field and deletes them, leaving the table without fields.
void dropAll(TRepTable& table) {
    std::vector<TTableField*> fields;
    for (TTableField* f = table.getFirstField(); f != nullptr; f = f->getSibling(nullptr))
        fields.push_back(f);
    table.setFirstField(nullptr);
    for (TTableField* f : fields) delete f;
}

using targettest::field;

TEST(TargetFieldChain, AppendsLandAfterTheRealLastFieldWhateverChangedTheList) {
    targettest::TargetHost host;
    std::unique_ptr<TRepTarget> t = targettest::target(&host, {u"A", u"B", u"C"});
    EXPECT_EQ(order(*t), u"A B C");

    dropLast(*t);
    EXPECT_EQ(order(*t), u"A B");
    t->appendField(field(u"D"));
    EXPECT_EQ(order(*t), u"A B D");

    TTargetField* e = field(u"E");
    e->setParentTable(t.get());
    ASSERT_EQ(t->iInsertNonGroupedTableField(e, 1), 0);
    EXPECT_EQ(order(*t), u"E A B D");
    t->appendField(field(u"F"));
    EXPECT_EQ(order(*t), u"E A B D F");

    // The last field moved to the head, then a middle one to the end.
    TTargetField* last = TRepTarget::findPrevField(t->getFirstTargetField(), nullptr);
    ASSERT_EQ(t->moveField(last, e, 0), 1);
    EXPECT_EQ(order(*t), u"F E A B D");
    t->appendField(field(u"G"));
    EXPECT_EQ(order(*t), u"F E A B D G");
    ASSERT_EQ(t->moveField(dynamic_cast<TTargetField*>(t->getField(u"A")), nullptr, 0), 1);
    EXPECT_EQ(order(*t), u"F E B D G A");
    t->appendField(field(u"H"));
    EXPECT_EQ(order(*t), u"F E B D G A H");

    // A copy has a list of its own: appends to either leave the other alone.
    std::unique_ptr<TRepTarget> copy(dynamic_cast<TRepTarget*>(t->createDeepCopy(0, nullptr)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(order(*copy), u"F E B D G A H");
    copy->appendField(field(u"I"));
    t->appendField(field(u"J"));
    EXPECT_EQ(order(*copy), u"F E B D G A H I");
    EXPECT_EQ(order(*t), u"F E B D G A H J");

    // Emptied from outside, then emptied by removing its only field.
    dropAll(*t);
    EXPECT_EQ(order(*t), u"");
    t->appendField(field(u"K"));
    EXPECT_EQ(order(*t), u"K");
    dropLast(*t);
    t->appendField(field(u"L"));
    t->appendField(field(u"M"));
    EXPECT_EQ(order(*t), u"L M");
}

TEST(TargetFieldChain, AppendsFollowAReorder) {
    targettest::TargetHost host;
    std::unique_ptr<TRepTarget> t = targettest::target(&host, {});
    TTargetField* a = field(u"A", 1);
    TTargetField* b = field(u"B", 2);
    TTargetField* c = field(u"C", 3);
    t->appendField(a);
    t->appendField(b);
    t->appendField(c);
    // Stored chain C -> A -> B.
    t->m_firstFieldId = 3;
    c->m_nextFieldId = 1;
    a->m_nextFieldId = 2;
    b->m_nextFieldId = 0;
    RWTValOrderedVector<TTargetField*> rows;
    rows.append(b);
    rows.append(a);
    rows.append(c);
    ASSERT_EQ(t->reorder(rows), 0);
    EXPECT_EQ(order(*t), u"C A B");
    t->appendField(field(u"D"));
    EXPECT_EQ(order(*t), u"C A B D");
}

class SourceFieldChain : public srctest::SourceTest {
  protected:
    // Appends a new top-level field as the table interface does.
    void append(const QvUString& name) { ASSERT_EQ(source->iInsertNonGroupedTableField(field(name), -1), 0); }
};

TEST_F(SourceFieldChain, AppendsLandAfterTheRealLastFieldWhateverChangedTheList) {
    append(u"A");
    append(u"B");
    append(u"C");
    EXPECT_EQ(order(*source), u"A B C");

    dropLast(*source);
    EXPECT_EQ(order(*source), u"A B");
    append(u"D");
    EXPECT_EQ(order(*source), u"A B D");

    ASSERT_EQ(source->iInsertNonGroupedTableField(field(u"E"), 1), 0);
    EXPECT_EQ(order(*source), u"E A B D");
    append(u"F");
    EXPECT_EQ(order(*source), u"E A B D F");

    // To the end of the top-level list, and before the head.
    auto* a = dynamic_cast<TSourceField*>(source->getField(u"A"));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(source->moveField(a, nullptr, nullptr), 1);
    EXPECT_EQ(order(*source), u"E B D F A");
    append(u"G");
    EXPECT_EQ(order(*source), u"E B D F A G");
    auto* g = dynamic_cast<TSourceField*>(source->getField(u"G"));
    auto* e = dynamic_cast<TSourceField*>(source->getField(u"E"));
    ASSERT_EQ(source->moveField(g, nullptr, e), 1);
    EXPECT_EQ(order(*source), u"G E B D F A");
    append(u"H");
    EXPECT_EQ(order(*source), u"G E B D F A H");

    auto* copy = dynamic_cast<TRepSource*>(source->createDeepCopy(0, nullptr));
    ASSERT_NE(copy, nullptr);
    std::unique_ptr<TRepDBD> copiedDbd(copy->getDBD());  // holds the copy
    ASSERT_NE(copiedDbd, nullptr);
    EXPECT_EQ(order(*copy), u"G E B D F A H");
    auto* i = field(u"I");
    i->setParentTable(copy);
    ASSERT_EQ(copy->iInsertNonGroupedTableField(i, -1), 0);
    append(u"J");
    EXPECT_EQ(order(*copy), u"G E B D F A H I");
    EXPECT_EQ(order(*source), u"G E B D F A H J");

    dropAll(*source);
    append(u"K");
    EXPECT_EQ(order(*source), u"K");
}

TEST_F(SourceFieldChain, AppendsFollowDeletionsReordersAndReplaces) {
    TSourceField* a = field(u"A", 1);
    TSourceField* b = field(u"B", 2);
    TSourceField* c = field(u"C", 3);
    for (TSourceField* f : {a, b, c}) ASSERT_EQ(source->iInsertNonGroupedTableField(f, -1), 0);

    // A deleted field stays in the list; appends go after it.
    TTableField* doomed = c;
    ASSERT_EQ(source->iDeleteField(doomed), 0);
    append(u"D");
    EXPECT_EQ(order(*source), u"A B C D");

    // The list rebuilt from the stored chain D -> C -> A -> B, as after a fetch.
    TTableField* d = source->getField(u"D");
    ASSERT_NE(d, nullptr);
    d->m_fieldId = 4;
    source->m_firstFieldId = 4;
    d->m_nextFieldId = 3;
    c->m_nextFieldId = 1;
    a->m_nextFieldId = 2;
    b->m_nextFieldId = 0;
    TSourceFieldSortedVector set;
    for (TSourceField* f : {a, b, c, dynamic_cast<TSourceField*>(d)}) set.insert(f);
    source->setFirstField(nullptr);
    ASSERT_EQ(source->reorder(set), 0);
    set.clear();
    EXPECT_EQ(order(*source), u"D C A B");
    append(u"E");
    EXPECT_EQ(order(*source), u"D C A B E");

    // Replaced by name from a source of B and A: what it lacks stays at the end, marked deleted.
    TRepSource from;
    from.changeReposit(&host);
    from.setName(u"FROM");
    for (const char16_t* name : {u"B", u"A"}) {
        auto* f = new TSourceField;
        f->m_name = name;
        f->setParentTable(&from);
        ASSERT_EQ(from.iInsertNonGroupedTableField(f, -1), 0);
    }
    ASSERT_EQ(source->replaceFields(&from, 0, nullptr), 1);
    const std::u16string replaced = order(*source);
    EXPECT_EQ(replaced, u"B A E D C");
    append(u"F");
    EXPECT_EQ(order(*source), replaced + u" F");
    EXPECT_EQ(order(from), u"B A");
}

}  // namespace
