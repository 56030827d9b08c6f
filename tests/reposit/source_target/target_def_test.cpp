// Target definitions: SQL texts, saves, lazy keywords, field and index lists, naming rules,
// database-type changes and the archive form.

#include <gtest/gtest.h>

#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refassert.h"
#include "tests/host/refsql.h"
#include "tests/reposit/source_target/target_host.h"

namespace {

using namespace targettest;

// Tests target definitions against a scripted repository host that counts calls, returns chosen
// results, runs hooks and keeps stored keywords. A test builds a target through the target()
// helper, changes its fields, indexes or keywords, and then checks return codes, error texts,
// logs, generated SQL or archive bytes. Tests that compare message texts first install formats
// with qvSetMsgCatalogue. That catalogue is set through a free function and not through the
// fixture, so TearDown empties it to keep one test's formats out of the next. The archive tests at
// the end write a target to bytes, read it back and compare the two.
class TargetTest : public ::testing::Test {
  protected:
    void TearDown() override { qvSetMsgCatalogue({}); }
    TargetHost host;
};

// The id 0x80000001 is 2147483649 unsigned; read as a signed 32-bit number it is 2147483649 -
// 4294967296 = -2147483647. The query must carry the signed form, while the version is formatted
// as unsigned.
TEST_F(TargetTest, LockQueryMatchesItsPiecesWithASignedId) {
    auto t = target(&host, {}, 0x80000001u);
    t->m_subjectId = 41;
    t->setVersionNumber(3, 0);
    QvUString q;
    ASSERT_EQ(t->getLockValidateQuery(q, 0), 0);
    // A text match alone would not show that the statement runs, so the query also goes through
    // refRunLibrarySql before it is compared.
    EXPECT_EQ(refRunLibrarySql(q), 0);
    // These are the values the query repeats across its branches: object id, object type, folder,
    // version, and the 77 that the last branch compares with OBJECT_ID for locks of type 43. The
    // test does not set 77 itself.
    const std::u16string O = u"-2147483647", T = u"2", S = u"41", V = QvUString::format(u"%u", t->getVersionId(0)).str(),
                         R = u"77";
    // The text is split where values are inserted. It is a union of seven SELECTs; the two that
    // begin with 0, 0, '' read no lock table, so the target or its shortcut still yields a row
    // with its save time when nobody holds a lock. Uneven spacing, such as two blanks after some
    // equals signs, belongs to the expected text and must not be tidied.
    const std::u16string pieces[] = {
        u"SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.TARGET_ID, B.LAST_SAVED, A.OBJECT_TYPE_ID, "
        u"A.HOSTNAME, A.PROC_ID  FROM  OPB_TARG B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.TARGET_ID   AND  "
        u"B.TARGET_ID = " + O,
        u" AND  A.OBJECT_TYPE_ID =  " + T,
        u" AND  B.SUBJ_ID = " + S,
        u" AND B.VERSIONID = " + V,
        u" AND A.SUBJECT_ID = B.SUBJ_ID  AND B.VERSIONID = A.VERSION_ID UNION SELECT A.OBJECT_LOCK_TYPE, "
        u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.OBJECT_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  "
        u"FROM  OPB_SHORTCUT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.OBJECT_ID   AND  B.OBJECT_ID = " + O,
        u" AND  A.OBJECT_TYPE_ID = " + T,
        u" AND  B.SUBJECT_ID = " + S,
        u" AND B.VERSION_ID =  " + V,
        u" AND A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT 0, 0, '', B.TARGET_ID, "
        u"B.LAST_SAVED, " + T,
        u" ,'', 0 FROM  OPB_TARG B  WHERE  B.TARGET_ID = " + O,
        u" AND  B.SUBJ_ID =  " + S,
        u" AND B.VERSIONID = " + V,
        u" UNION  SELECT 0, 0, '', B.OBJECT_ID, B.CREATION_TIME, " + T,
        u" ,'', 0 FROM  OPB_SHORTCUT B  WHERE  B.OBJECT_ID = " + O,
        u" AND  B.OBJECT_TYPE = 24  AND  B.SUBJECT_ID =  " + S,
        u" AND B.VERSION_ID =  " + V,
        u" UNION SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.VERSIONID, B.CREATION_TIME, "
        u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SCHEMA B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = "
        u"B.VERSIONID   AND  A.OBJECT_TYPE_ID = 28",
        u" AND  B.SUBJ_ID =  " + S,
        u" AND B.VERSIONID =  " + V,
        u" AND A.SUBJECT_ID = B.SUBJ_ID  AND B.VERSIONID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
        u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SUBJ_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  "
        u"OPB_SUBJECT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.SUBJ_ID   AND  B.SUBJ_ID = " + S,
        u" AND  A.OBJECT_TYPE_ID =  29",
        u" AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  "
        u"A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID = " + R,
        u" AND  A.OBJECT_TYPE_ID =  43",
    };
    // Adjacent string literals merge without any message when the comma between them is lost, so
    // the number of pieces is pinned at compile time.
    static_assert(std::size(pieces) == 23);
    std::u16string expected;
    for (const auto& p : pieces) expected += p;
    EXPECT_EQ(q.str(), expected);
}

// From the object id only the folder 41 and the object 12 reach the text, once for the target
// table and once for the shortcut table. Rows with visibility 2 count only for the user who
// checked them out, here 9, and the descending order on the second column puts such a row ahead of
// one with visibility 1.
TEST_F(TargetTest, LastSavedQueryNamesIdFolderAndUserTwice) {
    TRepTarget t;
    QvUString q;
    ASSERT_EQ(t.getLastSavedQuery(q, RObjectID(2, 77, 41, 12, 1), 9), 0);
    EXPECT_EQ(refRunLibrarySql(q), 0);
    EXPECT_EQ(q, QvUString(u"SELECT B.LAST_SAVED, B.IS_VISIBLE  FROM  OPB_TARG B WHERE B.TARGET_ID = 12 AND "
                           u"B.SUBJ_ID = 41 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 9)) "
                           u"UNION SELECT B.CREATION_TIME, B.IS_VISIBLE  FROM  OPB_SHORTCUT B WHERE B.OBJECT_ID = 12  "
                           u"AND B.OBJECT_TYPE = 24 AND B.SUBJECT_ID = 41 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 "
                           u"AND B.CHECKOUT_USER_ID = 9)) ORDER BY 2 DESC "));
}

TEST_F(TargetTest, SavesStoreKeywordsAndLogTheirOutcome) {
    // Each format takes the target's name, so the logs below show which message a save chose as
    // well as whom it named.
    qvSetMsgCatalogue({{12911, u"12911 %s"}, {12912, u"12912 %s"}, {12913, u"12913 %s"}, {12914, u"12914 %s"},
                       {12917, u"12917 %s"}, {12921, u"12921 %s"}});
    auto t = target(&host, {}, 12);
    zostrstream log;
    // No keywords: the insert stores none, the update still replaces the stored ones.
    EXPECT_EQ(t->insertRep(&log), 0);
    EXPECT_EQ(host.callCount("insertTargetKeywords"), 0);
    // An update with an empty keyword list must still reach the host, or keywords removed since
    // the last save would stay stored.
    EXPECT_EQ(t->updateRep(&log), 0);
    EXPECT_EQ(host.callCount("updateTargetKeywords"), 1);
    t->getKeywords()->append(new TKeyWord(u"sales", 12, 0));
    EXPECT_EQ(t->insertRep(&log), 0);
    EXPECT_EQ(host.storedKeywords(12, t->getVersionNumber(0)), std::vector<QvUString>{u"sales"});
    // The host's failure code must come back unchanged, so 5 is expected here and not a general
    // -1. The log gets 12914 for this insert where the successful ones get 12913.
    host.setResult("insertTarget", 5);
    EXPECT_EQ(t->insertRep(&log), 5);
    EXPECT_EQ(t->deleteRep(&log), 0);
    // Deleting the target must take its keywords along; the sales keyword stored by the earlier
    // insert would otherwise remain under id 12.
    EXPECT_TRUE(host.storedKeywords(12, t->getVersionNumber(0)).empty());
    EXPECT_EQ(log.str(), QvUString(u"12913 T\n12917 T\n12913 T\n12914 T\n12921 T\n"));

    // Through a shortcut: only the shortcut is stored, under the target's name.
    zostrstream shortcutLog;
    // The earlier inserts already called insertTarget, so the call record is emptied first; only
    // then does a count of 0 below prove that the shortcut path leaves the target alone.
    host.clearCalls();
    auto* shortcut = new TRepShortCut;
    shortcut->changeReposit(&host);
    shortcut->m_name = u"OWN";
    t->setShortcutObject(shortcut);
    std::string seenName;
    // The name is changed only while the shortcut is being stored, so it has to be captured inside
    // the host call. Seen from outside, before and after the save, the shortcut is called OWN;
    // during the call it is called T.
    host.setHook("insertShortCut", [&](const RefCall&) {
        seenName = shortcut->m_name.toUtf8();
        return 0;
    });
    EXPECT_EQ(t->insertRep(&shortcutLog), 0);
    EXPECT_EQ(seenName, "T");
    EXPECT_EQ(shortcut->m_name, QvUString(u"OWN"));
    EXPECT_EQ(host.callCount("insertTarget"), 0);
    // A failing shortcut insert returns the host's -1 and logs 12912 in place of 12911.
    host.setHook("insertShortCut", [](const RefCall&) { return -1; });
    EXPECT_EQ(t->insertRep(&shortcutLog), -1);
    EXPECT_EQ(shortcutLog.str(), QvUString(u"12911 T\n12912 T\n"));
}

TEST_F(TargetTest, KeywordsAreFetchedOnceAndAgainAfterAFailure) {
    auto t = target(&host, {}, 12);
    t->setVersionNumber(1, 0);
    RWTValOrderedVector<QvUString> stored;
    stored.append(u"k1");
    stored.append(u"k2");
    // The keywords are stored under the persistent version number, since that is the version under
    // which the fetch below finds them.
    ASSERT_EQ(host.insertTargetKeywords(12, t->getPersistentVersionNumber(0), stored), 0);
    host.setResult("fetchTargetKeywords", -1);
    // A failed fetch must leave the fetched mark at 0. If the mark were set anyway, the next call
    // would take the empty list for the stored one and never ask again.
    EXPECT_EQ(t->fetchKeywords(), -1);
    EXPECT_EQ(t->areKeywordsFetched(), 0);
    host.setResult("fetchTargetKeywords", 0);
    EXPECT_EQ(t->fetchKeywords(), 0);
    EXPECT_EQ(t->fetchKeywords(), 0);
    // Three fetches make two host calls: the failed one and the first good one. The third is
    // answered from the list already held, which also keeps the two keywords from being appended
    // twice.
    EXPECT_EQ(host.callCount("fetchTargetKeywords"), 2);
    ASSERT_EQ(t->getKeywords()->entries(), 2u);
    EXPECT_EQ((*t->getKeywords())[1]->m_text, QvUString(u"k2"));
    EXPECT_EQ((*t->getKeywords())[1]->m_targetId, 12u);
}

TEST_F(TargetTest, GlobalKeywordsComeFromTheGlobalRepository) {
    auto global = new TRefRepository;
    host.setGlobalRepository(global);
    // Ids above 0x7FFFFFFF belong to the global repository, which knows the object by the
    // remainder: 0x7FFFFFFF + 5 is asked for there as 5. The local host must not be asked at all.
    auto t = target(&host, {}, 0x7FFFFFFF + 5u);
    EXPECT_EQ(t->fetchKeywords(), 0);
    EXPECT_EQ(host.callCount("fetchTargetKeywords"), 0);
    ASSERT_EQ(global->callCount("fetchTargetKeywords"), 1);
    EXPECT_EQ(global->calls().back().args[0], "5");
    // The host is told to forget the global repository before the test deletes it, so that no
    // pointer to a freed object stays behind.
    host.setGlobalRepository(nullptr);
    delete global;
    auto lone = target(&host, {}, 0x7FFFFFFF + 5u);
    // Without a global repository such an id cannot be resolved, and the fetch fails rather than
    // falling back to the local host.
    EXPECT_EQ(lone->fetchKeywords(), -1);
}

// Look-ups differ in how they treat a deleted field. Both getField forms still return it, and
// findField does so by id, but findField by name, getFieldId and getAllTargetFields pass over it.
// Alpha is deleted and Beta live, so each call shows on which side it stands.
TEST_F(TargetTest, FieldLookUpsIgnoreCaseAndSeeDeletedFields) {
    auto t = target(&host, {u"Alpha", u"Beta"});
    TTargetField* a = t->getFirstTargetField();
    a->m_fieldId = 4;
    a->setDeleted(1);
    EXPECT_EQ(t->getField(QvUString(u"ALPHA")), a);
    EXPECT_EQ(t->getField(4u), a);
    EXPECT_EQ(t->findField(nullptr, 4, 1), a) << "by id, deleted or not";
    QvUString alpha(u"alpha");
    EXPECT_EQ(t->findField(&alpha, 0, 1), nullptr);
    // The field has id 4, so 0 here means that no live field of that name was found.
    EXPECT_EQ(t->getFieldId(u"alpha"), 0u);
    RWTValOrderedVector<TTargetField*> live;
    TRepTarget::getAllTargetFields(t->getFirstTargetField(), live);
    ASSERT_EQ(live.entries(), 1u);
    EXPECT_EQ(live[0]->m_name, QvUString(u"Beta"));

    TTableField* out = nullptr;
    QvUString other(u"OTHER"), ours(u"t"), beta(u"beta");
    // The table name must match first, ignoring case: OTHER leaves the output null although Beta
    // exists, while a lower-case t matches the table T.
    t->fieldLookup(&other, &beta, &out, nullptr, nullptr);
    EXPECT_EQ(out, nullptr);
    t->fieldLookup(&ours, &beta, &out, nullptr, nullptr);
    EXPECT_EQ(out, live[0]);
    RefAssertScope asserts;
    // A search with neither a name nor an id is a caller's mistake: it yields null and raises one
    // assertion.
    EXPECT_EQ(t->findField(nullptr, 0, 0), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

// With a null anchor, moveField puts the field last for 0 and first for 1. With an anchor, 0 means
// before it and 1 after it. The whole list is compared after each move, because a wrongly relinked
// sibling would drop or repeat fields.
TEST_F(TargetTest, MovingFieldsKeepsEveryField) {
    auto t = target(&host, {u"A", u"B", u"C"});
    TTargetField* a = t->getFirstTargetField();
    TTargetField* b = a->m_sibling;
    TTargetField* c = b->m_sibling;
    EXPECT_EQ(t->moveField(a, nullptr, 0), 1);
    EXPECT_EQ(fieldNames(*t), (std::vector<std::u16string>{u"B", u"C", u"A"}));
    EXPECT_EQ(t->moveField(a, nullptr, 1), 1);
    EXPECT_EQ(fieldNames(*t), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    // A already stands directly before B, so the move must leave the list as it was and still
    // report success.
    EXPECT_EQ(t->moveField(a, b, 0), 1);
    EXPECT_EQ(fieldNames(*t), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    EXPECT_EQ(t->moveField(c, a, 1), 1);
    EXPECT_EQ(fieldNames(*t), (std::vector<std::u16string>{u"A", u"C", u"B"}));
    // iMoveField places the field before the anchor and reports success as 0, while moveField
    // reports it as 1. B is the last field here and becomes the first, so the head of the list has
    // to change too.
    EXPECT_EQ(t->iMoveField(b, a), 0);
    EXPECT_EQ(fieldNames(*t), (std::vector<std::u16string>{u"B", u"A", u"C"}));
    // Asking for the field before null gives the last one, as its sibling link is the null that
    // was searched for.
    EXPECT_EQ(TRepTarget::findPrevField(t->getFirstTargetField(), nullptr), c);
}

TEST_F(TargetTest, ReorderFollowsTheStoredChain) {
    auto t = target(&host, {});
    t->m_firstFieldId = 30;
    RWTValOrderedVector<TTargetField*> rows;
    // Each pair is a field id and the id of the field after it, with 0 ending the chain. Starting
    // from 30 the links run 30, 20, 10, although the rows arrive as 10, 30, 20.
    const uint32_t ids[][2] = {{10, 0}, {30, 20}, {20, 10}};
    for (auto [id, next] : ids) {
        TTargetField* f = field(QvUString::format(u"F%u", id), id);
        f->m_nextFieldId = next;
        rows.append(f);
    }
    EXPECT_EQ(t->reorder(rows), 0);
    EXPECT_EQ(fieldNames(*t), (std::vector<std::u16string>{u"F30", u"F20", u"F10"}));
    // The rebuilt fields must point back at the target that now holds them, as field methods reach
    // their table through this link.
    EXPECT_EQ(t->getFirstTargetField()->getParentTable(), t.get());

    // A broken chain is reported; the fields it missed follow in vector order.
    auto broken = target(&host, {});
    broken->m_firstFieldId = 30;
    RWTValOrderedVector<TTargetField*> rows2;
    // Field 30 names a successor 99 that is not among the rows, so the chain ends after one field.
    // Fields 10 and 20 are then appended in row order, which gives 30, 10, 20 with nothing lost.
    const uint32_t ids2[][2] = {{10, 0}, {30, 99}, {20, 10}};
    for (auto [id, next] : ids2) {
        TTargetField* f = field(QvUString::format(u"F%u", id), id);
        f->m_nextFieldId = next;
        rows2.append(f);
    }
    RefAssertScope asserts;
    // The call still returns 0, so a caller learns of the broken chain only from the assertion.
    EXPECT_EQ(broken->reorder(rows2), 0);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(fieldNames(*broken), (std::vector<std::u16string>{u"F30", u"F10", u"F20"}));
}

TEST_F(TargetTest, ReorderIndexesRebuildsTheListAndEachChain) {
    auto t = target(&host, {});
    t->m_firstIndexId = 2;
    RWTValOrderedVector<TTargetIndex*> rows;
    TTargetIndex* i1 = index(u"I1", {});
    i1->m_indexId = 1;
    TTargetIndex* i2 = index(u"I2", {});
    i2->m_indexId = 2;
    // The chain starts at m_firstIndexId 2 and goes on to 1, so the result is the reverse of the
    // row order.
    i2->m_nextIndexId = 1;
    rows.append(i1);
    rows.append(i2);
    EXPECT_EQ(t->reorderIndexes(rows), 0);
    EXPECT_EQ(indexNames(*t), (std::vector<std::u16string>{u"I2", u"I1"}));

    TTargetIndex* idx = index(u"X", {u"A", u"B"});
    t->appendIndex(idx);
    TTargetIndexFld* fa = idx->getFirstIndexField();
    TTargetIndexFld* fb = fa->m_nextIndexField;
    fa->m_indexFieldId = 5;
    fb->m_indexFieldId = 6;
    // The stored ids now say 6 then 5, while the pointers still say A then B. The ids must win
    // when the index reorders its own fields.
    fb->m_nextIndexFieldId = 5;
    idx->m_firstIndexFieldId = 6;
    EXPECT_EQ(idx->reorder(), 0);
    EXPECT_EQ(idx->getFirstIndexField(), fb);
    EXPECT_EQ(fb->m_nextIndexField, fa);
    // The old link from A to B has to be cut. If it stayed, B would lead to A and A back to B, and
    // a walk over the chain would never end.
    EXPECT_EQ(fa->m_nextIndexField, nullptr);
}

TEST_F(TargetTest, IndexAndKeywordNamesFollowTheirRules) {
    qvSetMsgCatalogue({{32802, u"32802"}, {32803, u"32803"}, {32804, u"32804"}, {32805, u"32805"},
                       {32806, u"32806"}, {32807, u"32807"}, {32808, u"32808"}, {32816, u"32816"},
                       {32817, u"32817"}, {32818, u"32818"}});
    auto t = target(&host, {u"COL", u"GONE"});
    t->getFirstTargetField()->m_sibling->setDeleted(1);
    TTargetIndex* mine = index(u"MINE", {u"COL"});
    TTargetIndex* taken = index(u"TAKEN", {});
    TTargetIndex* old = index(u"OLD", {});
    old->setDeleted(1);
    t->appendIndex(mine);
    t->appendIndex(taken);
    t->appendIndex(old);
    // Lengths are tested on both sides of the limit of 80. Other indexes' names are compared
    // without regard to case, yet a deleted index no longer blocks its name, and an index may take
    // its own name in another case.
    struct Case {
        QvUString name;
        int ok;
        const char16_t* error;
    } cases[] = {
        {u"", 0, u"32802"},
        {QvUString(std::u16string(80, u'x')), 1, u""},
        {QvUString(std::u16string(81, u'x')), 0, u"32803"},
        {u"A B", 0, u"32804"},
        {u"A\tB", 0, u"32805"},
        {u"A#B-C", 1, u""},
        {u"taken", 0, u"32806"},
        {u"old", 1, u""},
        {u"mine", 1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toUtf8());
        // Accepted names expect an empty error text, so the message of the case before must be
        // removed first.
        t->clearError();
        EXPECT_EQ(t->canChangeIndexName(mine, c.name), c.ok);
        EXPECT_EQ(t->getError(), QvUString(c.error));
    }
    TTargetIndexFld* f = mine->getFirstIndexField();
    // A deleted field still counts as a column here, so GONE is accepted; a name that no field of
    // the table has gives 32807.
    EXPECT_EQ(t->canChangeIndexFieldName(mine, f, u"gone"), 1);
    EXPECT_EQ(t->canChangeIndexFieldName(mine, f, u"none"), 0);
    EXPECT_EQ(t->getError(), QvUString(u"32807"));
    // The same name is refused once another field of the same index uses it: GONE was free for the
    // first index field until this second one took it.
    auto* second = new TTargetIndexFld;
    second->m_name = u"GONE";
    mine->appendIndexField(second);
    EXPECT_EQ(t->canChangeIndexFieldName(mine, f, u"gone"), 0);
    EXPECT_EQ(t->getError(), QvUString(u"32808"));

    auto* k1 = new TKeyWord(u"Sales", 0, 1);
    auto* k2 = new TKeyWord(u"Other", 0, 2);
    t->getKeywords()->append(k1);
    t->getKeywords()->append(k2);
    // A keyword does not clash with itself, so changing only its case is allowed, while the other
    // keyword may not take the same text in any case.
    EXPECT_EQ(t->canChangeKeywordName(k1, u"SALES"), 1);
    EXPECT_EQ(t->canChangeKeywordName(k2, u"SALES"), 0);
    EXPECT_EQ(t->getError(), QvUString(u"32818"));
    EXPECT_EQ(t->canChangeKeywordName(k2, QvUString(std::u16string(80, u'k'))), 1);
    EXPECT_EQ(t->canChangeKeywordName(k2, QvUString(std::u16string(81, u'k'))), 0);
    EXPECT_EQ(t->getError(), QvUString(u"32817"));
    EXPECT_EQ(t->canChangeKeywordName(k2, u""), 0);
    EXPECT_EQ(t->getError(), QvUString(u"32816"));
}

TEST(KeyWords, EqualityByIdOrByOwnerAndTextAndAnInvertedOrder) {
    // Equal ids are enough, whatever the owner and text. With different ids, the owner must be the
    // same and the text must match without regard to case.
    EXPECT_EQ(TKeyWord(u"a", 1, 7) == TKeyWord(u"b", 2, 7), 1);
    EXPECT_EQ(TKeyWord(u"abc", 1, 7) == TKeyWord(u"ABC", 1, 8), 1);
    EXPECT_EQ(TKeyWord(u"abc", 1, 7) == TKeyWord(u"ABC", 2, 8), 0);
    // The order is reversed: b counts as less than A, so an ascending sort by this operator lists
    // the texts from last to first.
    EXPECT_EQ(TKeyWord(u"b", 1, 1) < TKeyWord(u"A", 1, 2), 1);
    EXPECT_EQ(TKeyWord(u"a", 1, 1) < TKeyWord(u"B", 1, 2), 0);
    TTargetIndex i;
    // A newly made index does not equal even itself, so this operator cannot stand in for
    // comparing addresses.
    EXPECT_EQ(i == i, 0);
}

TEST_F(TargetTest, DatabaseTypeChangesAreCheckedByTheRegistry) {
    qvSetMsgCatalogue({{51245, u"51245 %u"}, {51280, u"51280 %u %u"}});
    auto t = target(&host, {});
    // A type the registry does not know is refused with -1 and a message that carries its number.
    EXPECT_EQ(t->iChangeDBType(123456, 0), -1);
    EXPECT_EQ(t->getError(), QvUString(u"51245 123456"));
    EXPECT_EQ(t->iChangeDBType(kTypeB, 1), 0);
    EXPECT_EQ(t->getDbType(), kTypeB) << "check only: the type is set, the fields are not converted";
    EXPECT_EQ(t->canChangeDBType(kTypeA, 0), 1);
}

TEST_F(TargetTest, BusinessNameLookUpReportsTheHolder) {
    qvSetMsgCatalogue({{51137, u"51137 %s %s"}, {51138, u"51138 %s"}});
    TargetCache cache(&host);
    auto holder = target(&host, {}, 8);
    holder->setName(u"HOLDER");
    holder->setBusinessName(u"Orders");
    // The cache receives a bare pointer while the unique_ptr keeps the ownership, so the holder
    // has to outlive the look-ups.
    cache.targets[8] = holder.get();
    auto t = target(&host, {});
    // A name in use is answered with the holder's id, 8, plus an error that names the holder; a
    // free name gives 0 and no error. Letter case does not matter.
    EXPECT_EQ(t->getTableIdFromBName(u"ORDERS", &cache), 8u);
    EXPECT_EQ(t->getError(), QvUString(u"51138 HOLDER"));
    t->clearError();
    EXPECT_EQ(t->getTableIdFromBName(u"Free", &cache), 0u);
    EXPECT_TRUE(t->getError().isEmpty());
}

TEST_F(TargetTest, ChangeStatusClearsFieldMarks) {
    auto t = target(&host, {u"A", u"B"});
    TTargetField* a = t->getFirstTargetField();
    a->setNew(1);
    a->setModified(1);
    a->m_sibling->setDeleted(1);
    // The marks of the live field are cleared. The deleted one comes out as saved, while the live
    // one does not.
    t->changeStatus();
    EXPECT_FALSE(a->isNew());
    EXPECT_FALSE(a->isModified());
    EXPECT_TRUE(a->m_sibling->isSaved());
    EXPECT_FALSE(a->isSaved());
}

// ---- archive ----

std::unique_ptr<TRepTarget> populated(TRepositoryBase* host) {
    // Fills as many parts as the archive tests look at: two fields, an attribute value, a key, two
    // indexes, a keyword and the XML block. The first index has two fields so that its inner chain
    // is written as well.
    auto t = target(host, {u"A", u"B"}, 12);
    t->setTableOptions(u"opts");
    t->setConstraint(u"cons");
    t->m_tableType = TRepTarget::TABLE_FACT;
    t->getFirstTargetField()->setFieldAttr(9, TTableFieldAttr::VALUE_TEXT, 0, u"v");
    t->getFirstTargetField()->setPrimaryKey(1);
    t->appendIndex(index(u"I1", {u"A", u"B"}));
    t->appendIndex(index(u"I2", {u"B"}));
    t->getKeywords()->append(new TKeyWord(u"kw", 12, 3));
    t->setXMLInfo(new TTargXMLInfo);
    return t;
}

TEST_F(TargetTest, APopulatedTargetRoundTripsToTheSameBytes) {
    auto t = populated(&host);
    const Bytes first = writeTargetRoot(*t);
    ASSERT_FALSE(first.empty());
    RefAssertScope asserts;
    auto back = readTargetRoot(first, &host);
    auto* read = dynamic_cast<TRepTarget*>(back.get());
    ASSERT_NE(read, nullptr);
    // Writing the copy again and comparing bytes catches any value that the reader loses but that
    // no single check below names.
    EXPECT_EQ(writeTargetRoot(*read), first);
    EXPECT_EQ(read->getRepository(), &host);
    EXPECT_EQ(fieldNames(*read), (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_EQ(indexNames(*read), (std::vector<std::u16string>{u"I1", u"I2"}));
    // The copy's fields must point at the copy; a link to the original or to null would make them
    // work on the wrong table.
    EXPECT_EQ(read->getFirstTargetField()->getParentTable(), read);
    EXPECT_EQ(read->getFirstTargetField()->getFieldAttr(9)->m_textValue, QvUString(u"v"));
    EXPECT_EQ(read->getFirstIndex()->getFirstIndexField()->m_nextIndexField->m_name, QvUString(u"B"));
    EXPECT_EQ(read->getFirstIndex()->getIndexFields().entries(), 2u);
    EXPECT_EQ(read->getConstraint(), QvUString(u"cons"));
    ASSERT_EQ(read->getKeywords()->entries(), 1u);
    EXPECT_EQ((*read->getKeywords())[0]->m_keywordId, 3u);
    EXPECT_NE(read->getXMLInfo(), nullptr);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(TargetTest, EveryTruncationOfAPopulatedTargetFailsCleanly) {
    auto t = populated(&host);
    const Bytes whole = writeTargetRoot(*t);
    RefAssertScope asserts;
    // A cut archive may be refused, or it may be read if nothing was lost, in which case writing
    // the result again must give the whole archive. Cuts go in steps of three bytes and stay below
    // the full size.
    for (size_t n = 0; n < whole.size(); n += 3) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        auto back = readTargetRoot(cut);
        if (back) {
            EXPECT_EQ(writeTargetRoot(*back), whole) << "cut at " << n;
        }
    }
}

// Written as a target whose block holds a field array of no elements.
class EmptyArrayTarget : public TRepTarget {
  public:
    // Reports the plain target's class, so the reader creates an ordinary TRepTarget and runs its
    // normal reading code on this block.
    TRuntimeClass* GetRuntimeClass() const override { return QV_RUNTIME_CLASS(TRepTarget); }
    void serialize(QvArchive& ar) const override {
        TRepSourceTarget::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(3, 7);
        // The inner call opens an array of zero elements, and its result closes the same array, so
        // begin and end stay paired.
        ar.writeArrayEnd(ar.writeArrayBegin(6, 0));
        ar.writeObjectEnd();
    }
};

TEST_F(TargetTest, AnEmptyFieldArrayReadsAsNoFields) {
    EmptyArrayTarget t;
    const Bytes bytes = writeTargetRoot(t);
    auto back = readTargetRoot(bytes);
    auto* read = dynamic_cast<TRepTarget*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getFirstField(), nullptr);
    // The 7 written ahead of the array shows that the block was really read and not passed over.
    EXPECT_EQ(read->getDbType(), 7u);
}

// Written as a target field whose parent-table reference is the given object (null or another
// kind), as a peer could send it.
class ForeignParentField : public TTargetField {
  public:
    explicit ForeignParentField(const TObject* parent) : m_parent(parent) {}
    // The archive must name the ordinary field class, or the bytes would not reach that class's
    // own check of the parent.
    TRuntimeClass* GetRuntimeClass() const override { return QV_RUNTIME_CLASS(TTargetField); }
    void serialize(QvArchive& ar) const override {
        TTableField::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(3, 1);
        ar.writeObject(4, m_parent);
        ar.writeObjectEnd();
    }

  private:
    const TObject* m_parent;
};

TEST_F(TargetTest, AFieldWhoseParentTableIsNullOrOfAnotherKindFailsTheRead) {
    TTargetField other;
    // The casts give both list elements one type; a braced list of nullptr and a field pointer has
    // no common type to deduce.
    for (const TObject* parent :
         {static_cast<const TObject*>(nullptr), static_cast<const TObject*>(&other)}) {
        SCOPED_TRACE(parent == nullptr ? "null" : "another kind");
        ForeignParentField field(parent);
        const Bytes bytes = writeTargetRoot(field);
        // Writing has to succeed first, otherwise the null result below could come from empty
        // input and not from the bad parent.
        ASSERT_FALSE(bytes.empty());
        RefAssertScope asserts;
        EXPECT_EQ(readTargetRoot(bytes, &host), nullptr);
        // Bad input is expected to end in a null result without an assertion, since asserts are
        // meant for mistakes in the program itself.
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

}  // namespace
