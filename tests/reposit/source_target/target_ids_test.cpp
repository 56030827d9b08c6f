// Target ids, global shifts, the deep copy, replace, comparison and revert.

#include <gtest/gtest.h>

#include "reposit/object/tshrtcut.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "tests/host/refassert.h"
#include "tests/reposit/source_target/target_host.h"

namespace {

using namespace targettest;

// The host is made anew for each test, so sequences start at 1000 again. As a fixture member it
// also outlives the targets a test holds in local variables.
class TargetIdTest : public ::testing::Test {
  protected:
    TargetHost host;
};

// With B deleted, A and C get ids 1000 and 1001 and numbers 1 and 2, and the id chain runs from A
// straight to C.
TEST_F(TargetIdTest, LiveFieldsAreNumberedAndChained) {
    auto t = target(&host, {u"A", u"B", u"C"});
    TTargetField* a = t->getFirstTargetField();
    TTargetField* b = a->m_sibling;
    TTargetField* c = b->m_sibling;
    b->setDeleted(1);
    // Stale values on the deleted field show what the pass touches: the next id 4 is cleared to 0,
    // while the number 9 stays.
    b->m_fieldNumber = 9;
    b->m_nextFieldId = 4;
    // The target must have its id before its fields can carry it as table id. Both it and A end up
    // with 1000, as they draw from different sequences.
    ASSERT_EQ(t->assignIds(nullptr), 0);
    EXPECT_EQ(t->getObjectId(), 1000u);
    EXPECT_EQ(t->getSubjectId(0), 41u);
    EXPECT_EQ(a->m_fieldId, 1000u);
    EXPECT_EQ(b->m_fieldId, 0u) << "a deleted field gets no id";
    EXPECT_EQ(c->m_fieldId, 1001u);
    EXPECT_EQ(a->m_fieldNumber, 1u);
    EXPECT_EQ(c->m_fieldNumber, 2u);
    EXPECT_EQ(b->m_fieldNumber, 9u);
    EXPECT_EQ(t->m_firstFieldId, 1000u);
    EXPECT_EQ(a->m_nextFieldId, 1001u);
    EXPECT_EQ(b->m_nextFieldId, 0u);
    EXPECT_EQ(c->m_tableId, 1000u);
    // One id request per sequence: the target, then its two live fields.
    std::vector<std::string> seen;
    // The host records other calls too, so the list is filtered. Argument 0 is the sequence name
    // with its quotes, argument 2 the number of ids asked for.
    for (const RefCall& call : host.calls())
        if (call.name == "getNextSequence") seen.push_back(call.args[0] + ":" + call.args[2]);
    EXPECT_EQ(seen, (std::vector<std::string>{"\"TARGSEQ\":1", "\"TARGFLDSEQ\":2"}));
}

TEST_F(TargetIdTest, IndexIdsComeInOneRequestAndChainsAreRebuiltAlways) {
    auto t = target(&host, {}, 7);
    TTargetIndex* i1 = index(u"I1", {u"A", u"B"});
    TTargetIndex* i2 = index(u"I2", {u"C"});
    // Deleting B leaves two live index fields, A and C, which is why the request below asks for
    // two index field ids and not three.
    i1->getFirstIndexField()->m_nextIndexField->setDeleted(1);
    t->appendIndex(i1);
    t->appendIndex(i2);
    ASSERT_EQ(t->assignIndexIds(nullptr), 0);
    ASSERT_EQ(host.callCount("multiNextSeq"), 1);
    // Reads the last recorded call, so the id request must also be the last thing the assignment
    // asks of the host.
    EXPECT_EQ(host.calls().back().args[0], "INDEXSEQ:2,INDEXFLDSEQ:2");
    EXPECT_EQ(i1->m_indexId, 1000u);
    EXPECT_EQ(i2->m_indexId, 1001u);
    EXPECT_EQ(t->m_firstIndexId, 1000u);
    EXPECT_EQ(i1->m_nextIndexId, 1001u);
    EXPECT_EQ(i1->m_targetId, 7u);
    EXPECT_EQ(i1->getFirstIndexField()->m_indexFieldId, 1000u);
    EXPECT_EQ(i1->getFirstIndexField()->m_nextIndexField->m_indexFieldId, 0u);
    // Index field ids run on across the indexes: A in I1 took 1000, so C in I2 gets 1001.
    EXPECT_EQ(i2->m_firstIndexFieldId, 1001u);

    // Nothing new: no request, yet the chains are rebuilt.
    host.clearCalls();
    // Both links are damaged on purpose. The ids are already there, so only a pass that rebuilds
    // the chains without a request can put them right.
    i1->m_nextIndexId = 55;
    t->m_firstIndexId = 0;
    ASSERT_EQ(t->assignIndexIds(nullptr), 0);
    EXPECT_EQ(host.callCount("multiNextSeq"), 0);
    EXPECT_EQ(t->m_firstIndexId, 1000u);
    EXPECT_EQ(i1->m_nextIndexId, 1001u);
}

// A list longer than the look-ahead of the id pass, mixing fields that have ids with new and
// deleted ones (the last one too): new ids go out in list order, live fields are numbered and
// chained, and each live field's attribute values learn its ids.
TEST_F(TargetIdTest, AssignmentFollowsTheListOverKeptNewAndDeletedFields) {
    // Eight live fields come without an id and share 1000 to 1007; B and F keep 50 and 60. A
    // wanted next id is that of the next live field, so A points to 50, C skips D and points to
    // 1002, and K ends the chain with 0 because L is deleted. The number given for a deleted row
    // is not compared.
    const struct {
        const char16_t* name;
        uint32_t id;
        bool deleted;
        uint32_t wantId, wantNumber, wantNext;
    } rows[] = {
        {u"A", 0, false, 1000, 1, 50},   {u"B", 50, false, 50, 2, 1001},  {u"C", 0, false, 1001, 3, 1002},
        {u"D", 0, true, 0, 0, 0},        {u"E", 0, false, 1002, 4, 60},   {u"F", 60, false, 60, 5, 1003},
        {u"G", 0, false, 1003, 6, 1004}, {u"H", 0, false, 1004, 7, 1005}, {u"I", 0, false, 1005, 8, 1006},
        {u"J", 0, false, 1006, 9, 1007}, {u"K", 0, false, 1007, 10, 0},   {u"L", 70, true, 70, 0, 0}};
    auto t = target(&host, {}, 5);
    std::vector<TTargetField*> fields;
    for (const auto& row : rows) {
        TTargetField* f = field(row.name, row.id);
        // One attribute value per field, so that the owner ids it carries can be compared after
        // the pass.
        f->setFieldAttr(3, TTableFieldAttr::VALUE_INT, 1, QvUString());
        // No row expects 99, so a field whose link the pass fails to set or clear stands out.
        f->m_nextFieldId = 99;
        if (row.deleted) f->setDeleted(1);
        t->appendField(f);
        fields.push_back(f);
    }
    ASSERT_EQ(t->assignFieldIds(nullptr), 0);
    EXPECT_EQ(t->m_firstFieldId, 1000u);
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(QvUString(rows[i].name).toUtf8());
        const TTargetField* f = fields[i];
        EXPECT_EQ(f->m_fieldId, rows[i].wantId);
        if (!rows[i].deleted) EXPECT_EQ(f->m_fieldNumber, rows[i].wantNumber);
        EXPECT_EQ(f->m_nextFieldId, rows[i].wantNext);
        // Deleted fields take the table id too, although their attribute values do not, as the
        // last two checks show.
        EXPECT_EQ(f->m_tableId, 5u);
        EXPECT_EQ(f->getParentTable(), t.get());
        ASSERT_EQ(f->getFieldAttrs()->entries(), 1u);
        const TTableFieldAttr* attr = (*f->getFieldAttrs())[0];
        // The attribute value of a deleted field is not brought up to date: for L it names field
        // 70 and table 0, for D field 0 and table 0.
        EXPECT_EQ(attr->m_ownerFieldId, rows[i].deleted ? rows[i].id : rows[i].wantId);
        EXPECT_EQ(attr->m_ownerTableId, rows[i].deleted ? 0u : 5u);
    }
}

// Kept ids that do not rise along the list, and then the same fields in another order: new ids
// go out in list order whatever the kept ones are, and a second pass, with nothing to hand out,
// asks for no ids and renumbers and rechains the fields in their new order.
TEST_F(TargetIdTest, KeptIdsOutOfOrderAndAMovedListKeepTheirIds) {
    // B and F are the live fields without an id, so they take 1000 and 1001, whatever the 70, 20
    // and 50 around them are.
    const struct {
        const char16_t* name;
        uint32_t id;
        bool deleted;
    } rows[] = {{u"A", 70, false}, {u"B", 0, false},  {u"C", 20, false},
                {u"D", 0, true},   {u"E", 50, false}, {u"F", 0, false}};
    auto t = target(&host, {}, 5);
    std::vector<TTargetField*> fields;
    for (const auto& row : rows) {
        TTargetField* f = field(row.name, row.id);
        if (row.deleted) f->setDeleted(1);
        t->appendField(f);
        fields.push_back(f);
    }
    ASSERT_EQ(t->assignFieldIds(nullptr), 0);
    struct Want {
        uint32_t id, number, next;
    };
    // An ASSERT in here leaves the lambda but not the test; its point is to stop the loop from
    // indexing past a shorter list. Deleted D is compared as well and expects zeros, since the
    // pass gives it neither id nor number.
    auto check = [&](const std::vector<TTargetField*>& order, const std::vector<Want>& want) {
        ASSERT_EQ(order.size(), want.size());
        for (size_t i = 0; i < order.size(); ++i) {
            SCOPED_TRACE(order[i]->m_name.toUtf8());
            EXPECT_EQ(order[i]->m_fieldId, want[i].id);
            EXPECT_EQ(order[i]->m_fieldNumber, want[i].number);
            EXPECT_EQ(order[i]->m_nextFieldId, want[i].next);
        }
    };
    EXPECT_EQ(t->m_firstFieldId, 70u);
    check(fields, {{70, 1, 1000}, {1000, 2, 20}, {20, 3, 50}, {0, 0, 0}, {50, 4, 1001}, {1001, 5, 0}});

    // F, C, D, A, E, B.
    const std::vector<TTargetField*> moved{fields[5], fields[2], fields[3], fields[0], fields[4], fields[1]};
    // The new order is first laid out in a vector, from which takeOutFromList relinks the siblings
    // and hands back the head. The target must then be given that head, or its list would still
    // begin at A.
    RWTValOrderedVector<TTargetField*> vector;
    for (TTargetField* f : moved) vector.append(f);
    TTargetField* first = nullptr;
    TTargetField::takeOutFromList(&vector, first);
    t->setFirstField(first);
    // Drops the calls of the first pass, so that the count below speaks for the second pass alone.
    host.clearCalls();
    ASSERT_EQ(t->assignFieldIds(nullptr), 0);
    EXPECT_EQ(host.callCount("getNextSequence"), 0);
    EXPECT_EQ(t->m_firstFieldId, 1001u);
    // The ids travel with their fields while numbers and links follow the new order: F becomes
    // number 1 and points to C's 20, and C skips D and points to A's 70.
    check(moved, {{1001, 1, 20}, {20, 2, 70}, {0, 0, 0}, {70, 3, 50}, {50, 4, 1000}, {1000, 5, 0}});
}

// Fails the requests at two stages, to show how much of an assignment remains when it breaks off.
TEST_F(TargetIdTest, FailedRequestsFailTheAssignment) {
    auto t = target(&host, {u"A"});
    // The first request is the one for the target's own id, so nothing has been handed out yet and
    // the id stays 0.
    host.setResult("getNextSequence", -1);
    EXPECT_EQ(t->assignIds(nullptr), -1);
    EXPECT_EQ(t->getObjectId(), 0u);
    host.setResult("getNextSequence", 0);
    // Index ids are asked for only when some are needed, so without this index the failing
    // multiNextSeq would not be reached.
    t->appendIndex(index(u"I", {}));
    host.setResult("multiNextSeq", -1);
    EXPECT_EQ(t->assignIds(nullptr), -1);
    // Target and field ids were handed out before the index request failed, and they are not taken
    // back.
    EXPECT_NE(t->getObjectId(), 0u);
    EXPECT_NE(t->getFirstTargetField()->m_fieldId, 0u) << "what was handed out stays";
}

TEST_F(TargetIdTest, KeywordIdsFollowTheVectorOrder) {
    auto t = target(&host, {}, 7);
    // The arguments are text, target id and keyword id. The middle keyword already has 4 and keeps
    // it, so the others get 1000 and 1001 around it.
    t->getKeywords()->append(new TKeyWord(u"a", 0, 0));
    t->getKeywords()->append(new TKeyWord(u"b", 0, 4));
    t->getKeywords()->append(new TKeyWord(u"c", 0, 0));
    ASSERT_EQ(t->assignKeywordIds(nullptr), 0);
    EXPECT_EQ((*t->getKeywords())[0]->m_keywordId, 1000u);
    EXPECT_EQ((*t->getKeywords())[1]->m_keywordId, 4u);
    EXPECT_EQ((*t->getKeywords())[2]->m_keywordId, 1001u);
    EXPECT_EQ((*t->getKeywords())[2]->m_targetId, 7u);
}

// The shift adds 2147483647, so 5 becomes 2147483652 and 6 becomes 2147483653. Zero means no id
// and must stay zero, or an empty reference would seem to point somewhere.
TEST_F(TargetIdTest, GlobalShiftAddsOnceToEveryNonZeroId) {
    auto t = target(&host, {u"A"}, 5);
    TTargetField* a = t->getFirstTargetField();
    a->m_fieldId = 6;
    a->m_refFieldId = 0;
    t->appendIndex(index(u"I", {u"A"}));
    t->getFirstIndex()->m_indexId = 8;
    t->getFirstIndex()->getFirstIndexField()->m_indexFieldId = 9;
    // The keyword names its owner by id, so its target id 5 has to move together with the target's
    // own.
    t->getKeywords()->append(new TKeyWord(u"k", 5, 1));
    t->setShortSkirtsIds();
    EXPECT_EQ(t->getObjectId(), 2147483652u);
    EXPECT_EQ(a->m_fieldId, 2147483653u);
    EXPECT_EQ(a->m_refFieldId, 0u);
    EXPECT_EQ(t->getFirstIndex()->m_indexId, 2147483655u);
    EXPECT_EQ(t->getFirstIndex()->getFirstIndexField()->m_indexFieldId, 2147483656u);
    EXPECT_EQ((*t->getKeywords())[0]->m_targetId, 2147483652u);
    // Any id from 1 up to 2147483647 lands at 2147483648 or above, which is negative when read as
    // signed. That sign is what marks an id as shifted, so a second call changes nothing.
    t->setShortSkirtsIds();  // already shifted: negative as a signed number
    EXPECT_EQ(t->getObjectId(), 2147483652u);
    EXPECT_EQ(a->m_fieldId, 2147483653u);
}

// ---- deep copy ----

TEST_F(TargetIdTest, ACopyGetsNewIdsForEveryPart) {
    // The old ids 12, 20, 21, 30 and 40 are distinct, so each lookup of a new id further down can
    // mean one part only.
    auto t = target(&host, {u"A", u"B"}, 12);
    TTargetField* a = t->getFirstTargetField();
    a->m_fieldId = 20;
    a->m_nextFieldId = 21;
    a->m_sibling->m_fieldId = 21;
    // B refers to A inside the same target. This reference has to be moved to the copy of A and
    // must not go on naming field 20.
    a->m_sibling->m_refFieldId = 20;
    a->m_sibling->setForeignKey(1);
    // Unlike the field reference, the key reference is not carried over: the copy ends with 0.
    a->m_keyRefId = 33;
    t->m_firstFieldId = 20;
    t->appendIndex(index(u"I", {u"A"}));
    t->getFirstIndex()->m_indexId = 30;
    t->m_firstIndexId = 30;
    t->getKeywords()->append(new TKeyWord(u"k", 12, 40));

    TDeepCopy engine;
    engine.setCopyStateManager(new TDefaultCopyStateManager);
    engine.setTargetRepository(&host);
    engine.setSourceRepository(&host);
    // Counting comes before allocation, because the engine must know the old ids before it can
    // give each a new one. These calls return 1 for success, where the assign methods return 0.
    ASSERT_EQ(t->countIds(nullptr, &engine, 0, 0, 0), 1);
    ASSERT_EQ(engine.allocateNewIds(), 1);
    // The copy is made as the engine's copy step makes it; the engine then sets its ids.
    std::unique_ptr<TRepTarget> copy(dynamic_cast<TRepTarget*>(t->createDeepCopy(0, nullptr)));
    ASSERT_NE(copy, nullptr);
    // createDeepCopy alone does not renumber: setIds gives the copy its new ids and
    // fixDependencies then deals with references between fields.
    ASSERT_EQ(copy->setIds(&engine, 0), 1);
    ASSERT_EQ(copy->fixDependencies(&engine), 1);

    // The first argument is the kind of object, the second the old id. As used here, 4 stands for
    // the target, 5 for a field, 8 for an index and 20 for a keyword.
    const uint32_t newTarget = engine.getNewObjectId(4, 12);
    EXPECT_NE(newTarget, 0u);
    EXPECT_EQ(copy->getObjectId(), newTarget);
    TTargetField* ca = copy->getFirstTargetField();
    EXPECT_EQ(ca->getParentTable(), copy.get());
    EXPECT_EQ(ca->m_fieldId, engine.getNewObjectId(5, 20));
    // The stored next id is translated along with the ids, so it agrees with the pointer chain of
    // the copy.
    EXPECT_EQ(ca->m_nextFieldId, ca->m_sibling->m_fieldId);
    EXPECT_EQ(ca->m_keyRefId, 0u);
    EXPECT_EQ(ca->m_tableId, newTarget);
    EXPECT_EQ(ca->m_sibling->m_refFieldId, ca->m_fieldId) << "the reference follows the copied field";
    EXPECT_EQ(copy->m_firstFieldId, ca->m_fieldId);
    EXPECT_EQ(copy->getFirstIndex()->m_indexId, engine.getNewObjectId(8, 30));
    EXPECT_EQ(copy->getFirstIndex()->m_targetId, newTarget);
    EXPECT_EQ((*copy->getKeywords())[0]->m_keywordId, engine.getNewObjectId(20, 40));
    EXPECT_EQ((*copy->getKeywords())[0]->m_targetId, newTarget);
    EXPECT_EQ(copy->getFirstIndex()->getFirstIndexField()->m_name, QvUString(u"A"));
    EXPECT_EQ(t->getFirstTargetField()->m_fieldId, 20u) << "the source keeps its ids";
}

TEST_F(TargetIdTest, AReferenceOutsideTheCopyIsDroppedElsewhere) {
    auto t = target(&host, {u"A"}, 12);
    TTargetField* a = t->getFirstTargetField();
    // Field 77 is not part of this target and was not announced to the engine, so there is no new
    // id for it.
    a->m_refFieldId = 77;
    a->setForeignKey(1);
    TDeepCopy engine;
    engine.setCopyStateManager(new TDefaultCopyStateManager);
    // A different target repository matters here: the old id would mean nothing there, so both the
    // reference and the foreign key mark are dropped. The call works on t itself, as no copy is
    // needed to show this.
    TRefRepository elsewhere(u"other");
    engine.setSourceRepository(&host);
    engine.setTargetRepository(&elsewhere);
    EXPECT_EQ(t->fixDependencies(&engine), 1);
    EXPECT_EQ(a->m_refFieldId, 0u);
    EXPECT_FALSE(a->isForeignKey());
}

// ---- replace ----

TEST_F(TargetIdTest, ReplaceFieldsMatchesNamesIgnoringCaseAndKeepsLeftovers) {
    // Keep has a partner in the other list, Gone has none, and Old is already deleted beforehand.
    auto mine = target(&host, {u"Keep", u"Gone", u"Old"}, 12);
    TTargetField* keep = mine->getFirstTargetField();
    keep->m_fieldId = 1;
    mine->getFirstTargetField()->m_sibling->m_sibling->setDeleted(1);
    auto theirs = target(&host, {u"KEEP", u"New"}, 13);
    theirs->getFirstTargetField()->m_description = u"from theirs";
    // The foreign ids 50 and 51 must not leak in: the matched field keeps its own 1 and the new
    // one starts at 0, to be numbered later.
    theirs->getFirstTargetField()->m_fieldId = 50;
    theirs->getFirstTargetField()->m_sibling->m_fieldId = 51;
    ASSERT_EQ(mine->replaceFields(theirs->getFirstTargetField(), 0, nullptr), 1);
    // The result follows the order of the source list, with leftovers marked deleted behind it,
    // not removed.
    EXPECT_EQ(fieldNames(*mine), (std::vector<std::u16string>{u"KEEP", u"New", u"Gone*", u"Old*"}));
    EXPECT_EQ(mine->getFirstTargetField(), keep) << "the match replaces itself in place";
    EXPECT_EQ(keep->m_fieldId, 1u);
    EXPECT_EQ(keep->m_description, QvUString(u"from theirs"));
    TTargetField* made = keep->m_sibling;
    EXPECT_EQ(made->m_fieldId, 0u);
    EXPECT_EQ(made->m_tableId, 12u);
    EXPECT_EQ(made->getParentTable(), mine.get());

    // By id (flag 2): a name differing only in case is no match, an id is; copies keep ids.
    auto byId = target(&host, {u"keep"}, 12);
    // The field called keep carries the id of the source's New. KEEP with id 50 therefore finds no
    // partner and is added, while New matches on 51 and renames keep, so no leftover remains.
    byId->getFirstTargetField()->m_fieldId = 51;
    ASSERT_EQ(byId->replaceFields(theirs->getFirstTargetField(), TRepTable::REPLACE_BY_ID, nullptr), 1);
    EXPECT_EQ(fieldNames(*byId), (std::vector<std::u16string>{u"KEEP", u"New"}));
    EXPECT_EQ(byId->getFirstTargetField()->m_fieldId, 50u);
    EXPECT_EQ(byId->getFirstTargetField()->m_sibling->m_fieldId, 51u);
}

TEST_F(TargetIdTest, ReplaceIndexesAndKeywordsMatchCaseSensitively) {
    // idx and IDX differ in case only. For indexes that is no match, so IDX is added and idx goes
    // to the end as deleted; fields replaced by name would have matched.
    auto mine = target(&host, {}, 12);
    mine->appendIndex(index(u"idx", {u"A", u"B"}));
    // Remembered by pointer and given id 4, so the checks can tell an index updated in place from
    // a new one of the same name.
    TTargetIndex* same = index(u"SAME", {u"A"});
    same->m_indexId = 4;
    mine->appendIndex(same);
    auto theirs = target(&host, {}, 13);
    theirs->appendIndex(index(u"IDX", {u"A"}));
    theirs->appendIndex(index(u"SAME", {u"B"}));
    ASSERT_EQ(mine->replaceIndexes(theirs->getFirstIndex(), 0, nullptr), 1);
    EXPECT_EQ(indexNames(*mine), (std::vector<std::u16string>{u"IDX", u"SAME", u"idx*"}));
    TTargetIndex* kept = mine->getFirstIndex()->m_nextIndex;
    EXPECT_EQ(kept, same);
    EXPECT_EQ(kept->m_indexId, 4u);
    // Its fields followed by name: B new, A left at the end marked deleted.
    TTargetIndexFld* f = kept->getFirstIndexField();
    EXPECT_EQ(f->m_name, QvUString(u"B"));
    EXPECT_TRUE(f->m_nextIndexField->isDeleted());
    EXPECT_EQ(kept->getIndexFields().entries(), 2u);
    // The added IDX starts without an id, like a field added by name.
    EXPECT_EQ(mine->getFirstIndex()->m_indexId, 0u);

    mine->getKeywords()->append(new TKeyWord(u"sales", 12, 1));
    mine->getKeywords()->append(new TKeyWord(u"Stay", 12, 2));
    RWTPtrOrderedVector<TKeyWord> source;
    source.append(new TKeyWord(u"SALES", 13, 5));
    source.append(new TKeyWord(u"Stay", 13, 6));
    ASSERT_EQ(mine->replaceKeywords(&source, 0, nullptr), 1);
    // Two entries show that the unmatched "sales" is gone. Keywords differ here from fields and
    // indexes, whose leftovers stay in the list marked deleted.
    ASSERT_EQ(mine->getKeywords()->entries(), 2u);
    EXPECT_EQ((*mine->getKeywords())[0]->m_keywordId, 0u) << "no case-blind match: a new keyword";
    EXPECT_EQ((*mine->getKeywords())[1]->m_keywordId, 2u);
    // The vector holds plain pointers and does not delete them itself. That this can be done here
    // also shows that mine holds keywords of its own.
    source.clearAndDestroy();
}

TEST_F(TargetIdTest, ReplacingAShortcutWithoutFlag4ChangesOnlyShortcutNameAndDescription) {
    auto mine = target(&host, {u"A"}, 12);
    // Both targets are shortcuts, with different values in the parts compared below, so it is
    // visible which parts were taken over.
    auto* own = new TRepShortCut;
    own->m_name = u"own";
    mine->setShortcutObject(own);
    mine->setTableOptions(u"mine");
    auto theirs = target(&host, {u"B"}, 13);
    auto* other = new TRepShortCut;
    other->m_name = u"other";
    theirs->setShortcutObject(other);
    theirs->setName(u"NEW");
    theirs->setDescription(u"desc");
    theirs->setTableOptions(u"theirs");
    ASSERT_EQ(mine->replaceObject(theirs.get(), 0, nullptr), 1);
    // The shortcut object itself stays and only its content is taken over, so pointers to it
    // remain good.
    EXPECT_EQ(mine->getShortcutObject(), own);
    EXPECT_EQ(own->m_name, QvUString(u"other"));
    EXPECT_EQ(mine->getName(), QvUString(u"NEW"));
    EXPECT_EQ(mine->getDescription(), QvUString(u"desc"));
    EXPECT_EQ(mine->getTableOptions(), QvUString(u"mine"));
    EXPECT_EQ(fieldNames(*mine), (std::vector<std::u16string>{u"A"}));

    // With the flag the rest follows as well, options and fields included, yet the object id 12
    // and the shortcut object stay. Field A has no partner and is left as a deleted one.
    ASSERT_EQ(mine->replaceObject(theirs.get(), TRepTable::REPLACE_SHORTCUT_OBJECT, nullptr), 1);
    EXPECT_EQ(mine->getShortcutObject(), own);
    EXPECT_EQ(mine->getTableOptions(), QvUString(u"theirs"));
    EXPECT_EQ(mine->getObjectId(), 12u);
    EXPECT_EQ(fieldNames(*mine), (std::vector<std::u16string>{u"B", u"A*"}));
}

// ---- comparison ----

TEST_F(TargetIdTest, IdenticalTargetsNeedTheSameIndexesAndKeywords) {
    // The field names differ in case and the targets in id, and neither stands in the way of being
    // identical.
    auto a = target(&host, {u"X"}, 1);
    auto b = target(&host, {u"x"}, 2);
    // Carries a second answer, whether the fields fit. It is set back to 1 before each call, so
    // that a 0 read afterwards comes from that call.
    int compatible = 1;
    EXPECT_EQ(a->isIdentical(b.get(), compatible), 1);
    a->getKeywords()->append(new TKeyWord(u"k", 1, 1));
    b->getKeywords()->append(new TKeyWord(u"K", 2, 2));
    EXPECT_EQ(a->areKeywordsIdentical(b.get()), 0) << "owned by targets of other ids";
    (*b->getKeywords())[0]->m_targetId = 1;
    EXPECT_EQ(a->areKeywordsIdentical(b.get()), 1);
    a->appendIndex(index(u"I", {u"X"}));
    b->appendIndex(index(u"i", {u"x"}));
    EXPECT_EQ(a->areIndexesIdentical(b.get()), 1);
    // Up to here the indexes match without regard to case; a difference in uniqueness alone is
    // enough to part them.
    b->getFirstIndex()->m_unique = 1;
    EXPECT_EQ(a->areIndexesIdentical(b.get()), 0);
    compatible = 1;
    EXPECT_EQ(a->isIdentical(b.get(), compatible), 0);
    EXPECT_EQ(compatible, 1) << "the fields still fit";
    // A renamed field is a difference in the fields themselves, so now the second answer drops to
    // 0 too.
    b->getFirstTargetField()->m_name = u"Y";
    compatible = 1;
    EXPECT_EQ(a->isIdentical(b.get(), compatible), 0);
    EXPECT_EQ(compatible, 0);
}

// ---- revert ----

class TargetRevertTest : public TargetIdTest {
  protected:
    // The target has id 12, but the host has nothing stored under it until a test calls
    // storeTarget.
    void SetUp() override {
        mine = target(&host, {u"A"}, 12);
        manager.cache = &cache;
    }
    std::unique_ptr<TRepTarget> mine;
    // The cache is built on the host of the base fixture, which is constructed first and destroyed
    // last.
    TargetCache cache{&host};
    RecordingRevert manager;
};

TEST_F(TargetRevertTest, ANewTargetCannotBeReverted) {
    // A new target has no stored version to go back to, so the revert is refused with 137.
    mine->setNew(1);
    EXPECT_EQ(mine->revert(&manager, 0), -1);
    EXPECT_EQ(manager.codes, std::vector<unsigned>{137});
}

TEST_F(TargetRevertTest, AVanishedTargetBecomesNew) {
    // Nothing is stored under 12, so the lookup reports 104 and then 131. The target is turned
    // into a new, modified one, as its content now exists only here.
    EXPECT_EQ(mine->revert(&manager, 0), -1);
    EXPECT_EQ(manager.codes, (std::vector<unsigned>{104, 131}));
    EXPECT_TRUE(mine->isNew());
    EXPECT_TRUE(mine->isModified());
    manager.codes.clear();
    // The failed revert has marked the target new. Without clearing that, the next call would stop
    // at 137 and not reach the lookup.
    mine->clearStatus();
    // A temporary target gives 141 in second place where an ordinary one gives 131.
    mine->setTemporary(1);
    EXPECT_EQ(mine->revert(&manager, 0), -1);
    EXPECT_EQ(manager.codes, (std::vector<unsigned>{104, 141}));
    manager.codes.clear();
    mine->clearStatus();
    // Only the reporting is suppressed; the return value still tells of the failure.
    EXPECT_EQ(mine->revert(&manager, 8), -1);
    EXPECT_TRUE(manager.codes.empty()) << "flag 8 reports nothing";
}

TEST_F(TargetRevertTest, TheStoredVersionReplacesAChangedTarget) {
    // The stored version shares id 12 but has a field and a description that mine lacks, so a
    // successful revert shows in both.
    auto stored = target(&host, {u"A", u"B"}, 12);
    stored->setDescription(u"stored");
    ASSERT_EQ(host.storeTarget(*stored), 0);
    mine->setModified(1);
    EXPECT_EQ(mine->revert(&manager, 0), 0);
    EXPECT_TRUE(manager.codes.empty());
    EXPECT_EQ(mine->getDescription(), QvUString(u"stored"));
    EXPECT_EQ(fieldNames(*mine), (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_FALSE(mine->isModified());
    // The target has been entered with the manager. The second call finds it there and returns 0
    // without another fetch, which the count of 1 confirms.
    ASSERT_EQ(manager.reverted.size(), 1u);
    EXPECT_EQ(mine->revert(&manager, 0), 0) << "reverted once already";
    EXPECT_EQ(host.callCount("multiObjFetchOnly"), 1);
}

TEST_F(TargetRevertTest, FailedFetchesAndNameClashesAreReported) {
    auto stored = target(&host, {u"A"}, 12);
    ASSERT_EQ(host.storeTarget(*stored), 0);
    mine->setModified(1);
    host.setResult("multiObjFetchOnly", -1);
    EXPECT_EQ(mine->revert(&manager, 0), -1);
    EXPECT_EQ(manager.codes, std::vector<unsigned>{105});
    host.setResult("multiObjFetchOnly", 0);
    manager.codes.clear();
    // The fetch works again, so the revert gets as far as the name check and fails there with 106.
    // The earlier failure did not enter the target as reverted, or this call would have returned 0
    // at once.
    cache.nameUsed = 1;
    EXPECT_EQ(mine->revert(&manager, 0), -1);
    EXPECT_EQ(manager.codes, std::vector<unsigned>{106});
}

}  // namespace
