// Saving transformations through the host, the lock and last-saved SQL texts, and revert.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refassert.h"
#include "tests/host/refsql.h"
#include "tests/reposit/transformations/twcopy_kit.h"

namespace {

using namespace twkit;

class WidgetSave : public ::testing::Test {
  protected:
    WidgetHost host;
};

// The record gets values that differ from those of the transformation, so a test can see which
// ones were replaced for a call and which were put back. The repository is the record's own and
// may be null to try a record that cannot be saved.
TRepShortCut* attachShortcut(TRepWidget& w, TRepositoryBase* repository) {
    auto* record = new TRepShortCut;
    record->changeReposit(repository);
    record->m_name = u"rec";
    record->m_comments = u"rec comments";
    record->m_templateId = 3;
    record->m_subjectId = 55;
    w.setShortcutObject(record);
    return record;
}

// An attached shortcut turns each of the three operations into the matching shortcut call on the
// host. Success and failure have messages of their own, which makes twelve rows.
TEST_F(WidgetSave, EachSaveCallsTheHostAndLogsItsOutcome) {
    struct Case {
        int op;  // 0 insert, 1 update, 2 delete
        bool shortcut;
        int result;
        const char* call;
        int message;
    };
    const Case cases[] = {
        {0, false, 0, "insertWidget", 12705},  {0, false, 3, "insertWidget", 12615},
        {0, true, 0, "insertShortCut", 12663}, {0, true, 3, "insertShortCut", 12614},
        {1, false, 0, "updateWidgets", 12706}, {1, false, 3, "updateWidgets", 12619},
        {1, true, 0, "updateShortCut", 12664}, {1, true, 3, "updateShortCut", 12618},
        {2, false, 0, "deleteWidget", 12704},  {2, false, 3, "deleteWidget", 12613},
        {2, true, 0, "deleteShortCut", 12662}, {2, true, 3, "deleteShortCut", 12612},
    };
    // The two marks take the type name and the transformation name, so a successful plain insert
    // logs "12705 Expression|W".
    for (const Case& c : cases) qvSetMsgText(c.message, QvUString::format(u"%d", c.message) + u" %s|%s");
    for (const Case& c : cases) {
        // A new host for each row keeps the recorded calls and the preset results of earlier rows
        // out of the comparison.
        WidgetHost fresh;
        auto w = widget(&fresh, 12, {u"A"});
        if (c.shortcut) attachShortcut(*w, &fresh);
        fresh.setResult(c.call, c.result);
        zostrstream log;
        const int result = c.op == 0 ? w->insertRep(&log) : c.op == 1 ? w->updateRep(&log) : w->deleteRep(&log);
        // The host's result is passed on unchanged, so a failure arrives as the same 3.
        EXPECT_EQ(result, c.result) << c.call;
        EXPECT_EQ(fresh.callNames(), std::vector<std::string>{c.call});
        const QvUString expected = QvUString::format(u"%d Expression|W\n", c.message);
        EXPECT_EQ(log.str(), expected) << c.call;
    }
}

TEST_F(WidgetSave, AShortcutRecordCarriesTheTransformationOnlyForTheCall) {
    auto w = widget(&host, 12, {u"A"});
    w->setDescription(u"D");
    w->m_templateId = 9;
    TRepShortCut* record = attachShortcut(*w, &host);
    std::vector<std::u16string> seen;
    // The borrowed values can be seen during the host call alone, so the hook copies them at that
    // moment. The two lines after the insert check that the record has its own name and comments
    // back.
    auto look = [&](const RefCall&) {
        seen.push_back(record->m_name.str() + u"/" + record->m_comments.str() + u"/" +
                       QvUString::format(u"%u/%u", record->m_templateId, record->m_objectSubType).str());
        return 0;
    };
    host.setHook("insertShortCut", look);
    host.setHook("updateShortCut", look);
    ASSERT_EQ(w->insertRep(nullptr), 0);
    EXPECT_EQ(record->m_name, QvUString(u"rec"));
    EXPECT_EQ(record->m_comments, QvUString(u"rec comments"));
    // The update needs a template id that differs from the 9 of the transformation. The 3 seen
    // during the update then proves that it was not overwritten.
    record->m_templateId = 3;
    ASSERT_EQ(w->updateRep(nullptr), 0);
    // The parts are name, description, template id and subtype. The insert shows the 9 of the
    // transformation and the update the 3 of the record, and the subtype 5 is the transformation's
    // type in both.
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"W/D/9/5", u"W/D/3/5"})) << "an update keeps the template id";
}

// After a successful update the current attribute values become the previous ones, so later
// comparisons start from what was saved. After a failed one the old reference has to stay.
TEST_F(WidgetSave, OnlyASuccessfulPlainUpdateMakesTheValuesTheReference) {
    auto w = widget(&host, 12, {u"A"});
    auto* first = new TRepObjectAttr;
    auto* second = new TRepObjectAttr;
    // Two linked attributes are used so that the test notices when the copying stops at the first
    // one.
    first->setNext(second);
    w->setAttributeTree(first);
    for (TRepObjectAttr* a : {first, second}) {
        a->setValue(u"now");
        a->setPrevValue(u"before");
    }
    host.setResult("updateWidgets", 1);
    EXPECT_EQ(w->updateRep(nullptr), 1);
    EXPECT_EQ(second->getPrevValue(), QvUString(u"before"));
    host.setResult("updateWidgets", 0);
    EXPECT_EQ(w->updateRep(nullptr), 0);
    EXPECT_EQ(first->getPrevValue(), QvUString(u"now"));
    EXPECT_EQ(second->getPrevValue(), QvUString(u"now"));
}

// A missing repository gives -1 and one report per call, and nothing reaches the host.
TEST_F(WidgetSave, WithoutARepositoryNothingIsCalled) {
    RefAssertScope asserts;
    TRepWidget alone(u"W", 12, kExpression, 1);
    EXPECT_EQ(alone.insertRep(nullptr), -1);
    EXPECT_EQ(alone.deleteRep(nullptr), -1);
    auto w = widget(&host, 12, {u"A"});
    // Once a shortcut record is attached, its own repository counts. The transformation still has
    // the host, but both calls fail because the record has none.
    attachShortcut(*w, nullptr);
    EXPECT_EQ(w->updateRep(nullptr), -1);
    EXPECT_EQ(w->deleteRep(nullptr), -1);
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(asserts.count(), 4u);
}

// ---- SQL texts ----

std::u16string lockQuery(const std::u16string& o, const std::u16string& t, const std::u16string& s,
                         const std::u16string& k) {
    // The first two selects find the locks on the transformation and on its shortcut. The next two
    // return the same objects with zeros in place of a lock, so the saved or creation time comes
    // back even when no lock is held. The last three look for locks on the version, the folder and
    // object 77. Spacing, including the doubled blanks, is part of the comparison.
    std::u16string q =
        u"SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.WIDGET_ID, B.LAST_SAVED, A.OBJECT_TYPE_ID, "
        u"A.HOSTNAME, A.PROC_ID  FROM  OPB_WIDGET B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.WIDGET_ID   AND  "
        u"B.WIDGET_ID = {O} AND  A.OBJECT_TYPE_ID = {T} AND  B.SUBJECT_ID = {S} AND B.VERSION_ID =  0 AND "
        u"A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
        u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.OBJECT_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  "
        u"FROM  OPB_SHORTCUT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.OBJECT_ID   AND  B.OBJECT_ID = {O} AND  "
        u"A.OBJECT_TYPE_ID = {T} AND  B.SUBJECT_ID = {S} AND B.VERSION_ID =  0 AND A.SUBJECT_ID = B.SUBJECT_ID  AND "
        u"B.VERSION_ID = A.VERSION_ID  UNION  SELECT 0, 0, '', B.WIDGET_ID, B.LAST_SAVED, {T} ,'', 0 FROM  "
        u"OPB_WIDGET B  WHERE  B.WIDGET_ID = {O} AND  B.SUBJECT_ID =  {S} AND B.VERSION_ID = 0 UNION  SELECT 0, 0, "
        u"'', B.OBJECT_ID, B.CREATION_TIME, {T} ,'', 0 FROM  OPB_SHORTCUT B  WHERE  B.OBJECT_ID =   {O} AND  "
        u"B.OBJECT_TYPE = {K} AND  B.SUBJECT_ID =  {S} AND B.VERSION_ID =  0 UNION SELECT A.OBJECT_LOCK_TYPE, "
        u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.VERSIONID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  "
        u"FROM  OPB_SCHEMA B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.VERSIONID   AND  A.OBJECT_TYPE_ID = 28 "
        u"AND  B.SUBJ_ID =  {S} AND B.VERSIONID =  0 AND A.SUBJECT_ID = B.SUBJ_ID  AND B.VERSIONID = A.VERSION_ID  "
        u"UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SUBJ_ID, B.CREATION_TIME, "
        u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SUBJECT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = "
        u"B.SUBJ_ID   AND  B.SUBJ_ID = {S} AND  A.OBJECT_TYPE_ID =  29 AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT "
        u"A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, "
        u"A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID = 77 AND  A.OBJECT_TYPE_ID =  43";
    const std::pair<std::u16string, std::u16string> values[] = {{u"{O}", o}, {u"{T}", t}, {u"{S}", s}, {u"{K}", k}};
    // Each mark is replaced wherever it occurs. The search goes on behind the inserted value, so
    // inserted text is not scanned again.
    for (const auto& [mark, value] : values)
        for (size_t at = q.find(mark); at != std::u16string::npos; at = q.find(mark, at + value.size()))
            q.replace(at, mark.size(), value);
    return q;
}

TEST_F(WidgetSave, LockQueryNamesTheTransformationItsFolderAndItsShortcutType) {
    auto w = widget(&host, 12, {});
    w->m_subjectId = 41;
    QvUString query;
    EXPECT_EQ(w->getLockValidateQuery(query, 1), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    // A transformation of type 5 asks for shortcuts of type 23, whereas the mapplet below, type
    // 44, asks for type 44.
    EXPECT_EQ(query.str(), lockQuery(u"12", u"5", u"41", u"23"));

    // The id has its top bit set to show that ids are written as signed numbers: 0x80000001
    // appears in the text as -2147483647.
    auto mapplet = std::make_unique<TRepWidget>(u"M", 0x80000001u, 44, 1);
    mapplet->changeReposit(&host);
    mapplet->m_subjectId = 41;
    // The record lies in folder 55 and the mapplet in 41, so the number in the query shows which
    // folder the flag has picked.
    attachShortcut(*mapplet, &host);
    ASSERT_EQ(mapplet->getLockValidateQuery(query, 0), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(query.str(), lockQuery(u"-2147483647", u"44", u"55", u"44")) << "flag 0: the shortcut's folder";
    ASSERT_EQ(mapplet->getLockValidateQuery(query, 1), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(query.str(), lockQuery(u"-2147483647", u"44", u"41", u"44"));
}

TEST_F(WidgetSave, LastSavedQueryAsksForTheSavedRowOrTheShortcutOfType23) {
    auto w = widget(&host, 12, {});
    // The query takes its ids from this structure and not from the transformation, whose id 12
    // does not appear in the text. The type 44 has no effect either, as the shortcut part asks for
    // type 23.
    RObjectID id;
    id.objectId = 0x80000000u;
    id.subjectId = 41;
    id.objectType = 44;
    QvUString query;
    EXPECT_EQ(w->getLastSavedQuery(query, id, 7), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    // A row with visibility 2 counts for the user who has it checked out, here user 7. Sorting by
    // the second column in descending order puts that row before the one with visibility 1.
    EXPECT_EQ(query, QvUString(u"SELECT B.LAST_SAVED, B.IS_VISIBLE FROM  OPB_WIDGET B WHERE B.WIDGET_ID = -2147483648 "
                               u"AND B.SUBJECT_ID = 41 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND "
                               u"B.CHECKOUT_USER_ID = 7)) UNION SELECT B.CREATION_TIME, B.IS_VISIBLE FROM  "
                               u"OPB_SHORTCUT B WHERE B.OBJECT_TYPE = 23 AND B.OBJECT_ID = -2147483648 AND "
                               u"B.SUBJECT_ID = 41 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND "
                               u"B.CHECKOUT_USER_ID = 7)) ORDER BY 2 DESC "));
}

// ---- revert ----

class WidgetRevert : public ::testing::Test {
  public:
    // The manager and the host share one cache, which lets a test check that revert detaches it
    // from the host and attaches it again. By default the host says that the transformation still
    // exists.
    WidgetRevert() : cache(&host) {
        manager.cache = &cache;
        host.setCacheManager(&cache);
        host.setResult("widgetExists", 1);
    }
    // The saved version: ports A (1), B (2), an expression on B, last saved "T1".
    void storeSaved(uint32_t reusable = 1) {
        auto saved = widget(&host, 12, {u"A", u"B"});
        // The flag can be passed as 0 to store a version that is no longer reusable, which one of
        // the failure rows needs.
        saved->m_reusable = reusable;
        addCopyEval(*saved, 100, 2, u"saved");
        saved->setLastSaved(u"T1");
        ASSERT_EQ(host.storeWidget(*saved), 0);
    }
    // The local one: renamed ports, a changed expression, modified.
    std::unique_ptr<TRepWidget> local() {
        // The first two ports share the ids 1 and 2 with the saved version, and c2 has no
        // counterpart there. The expression has id 100 on both sides.
        auto w = widget(&host, 12, {u"a2", u"b2", u"c2"});
        addCopyEval(*w, 100, 2, u"local");
        // One that is neither new nor modified has nothing to revert: doRevert, tested at the end,
        // answers 0 for it with a warning.
        w->setModified(1);
        return w;
    }

    WidgetHost host;
    // Declared after the host it points to, so it is destroyed first.
    WidgetCache cache;
    RecordingRevert manager;
};

TEST_F(WidgetRevert, TakesOverTheSavedContentsKeepingIds) {
    storeSaved();
    auto w = local();
    // The pointer is kept to show that revert writes the saved text into the existing object
    // instead of putting a new one in its place.
    TEvalObject* e = (*w->getEvalObjects())[0];
    int detachedDuringFetch = 0;
    // The hook looks at the host while the saved version is being fetched. The cache manager must
    // be detached at that moment and attached again once revert returns.
    host.setHook("fetchWidget", [&](const RefCall&) {
        detachedDuringFetch = host.getCacheManager() == nullptr ? 1 : 0;
        return 0;
    });
    ASSERT_EQ(w->revert(&manager, 0), 0);
    EXPECT_EQ(detachedDuringFetch, 1);
    EXPECT_EQ(host.getCacheManager(), &cache);
    // Port c2 is missing from the saved version, but it is not unlisted: it keeps its place and
    // its id 3, and portNames shows it with a star.
    EXPECT_EQ(portNames(*w), (std::vector<std::u16string>{u"A", u"B", u"c2*"}));
    EXPECT_EQ(portIds(*w), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ((*w->getEvalObjects())[0], e);
    EXPECT_EQ(e->m_expressionId, 100u);
    EXPECT_EQ(e->m_expression, QvUString(u"saved"));
    EXPECT_EQ(w->getLastSaved(), QvUString(u"T1"));
    EXPECT_FALSE(w->isModified());
    EXPECT_TRUE(manager.codes.empty());

    // The manager remembers what has been reverted in its run, so the second call succeeds without
    // asking the host. The calls are cleared first so that those of the first revert do not count.
    host.clearCalls();
    EXPECT_EQ(w->revert(&manager, 0), 0) << "already reverted in this run";
    EXPECT_TRUE(host.calls().empty());
}

// When the host no longer knows the transformation, revert answers -1 and turns the local one into
// a new, modified object without a last-saved time. The codes are 107 and 131, or 107 and 141 for
// a temporary one, and flag 0x8 keeps both back.
TEST_F(WidgetRevert, OneGoneFromTheRepositoryBecomesNew) {
    struct Case {
        uint32_t flags;
        int temporary;
        std::vector<unsigned> codes;
    };
    for (const Case& c : {Case{0, 0, {107, 131}}, Case{0, 1, {107, 141}}, Case{0x8, 0, {}}}) {
        // Each row needs its own manager, since a manager collects codes and remembers what it has
        // already reverted.
        RecordingRevert fresh;
        fresh.cache = &cache;
        host.setResult("widgetExists", 0);
        auto w = local();
        w->setLastSaved(u"T0");
        w->setTemporary(c.temporary);
        // Cleared so that the modified mark found afterwards must come from revert. The time T0
        // serves the same purpose for the last-saved check.
        w->setModified(0);
        EXPECT_EQ(w->revert(&fresh, c.flags), -1);
        EXPECT_TRUE(w->isNew());
        EXPECT_TRUE(w->isModified());
        EXPECT_EQ(w->getLastSaved(), QvUString());
        EXPECT_EQ(fresh.codes, c.codes);
    }
}

TEST_F(WidgetRevert, FailuresReportTheirCodeAndKeepTheContents) {
    struct Case {
        const char* what;
        // Breaks one step of the revert, after the loop has restored the good state.
        std::function<void(WidgetRevert&)> arrange;
        unsigned code;
    };
    const Case cases[] = {
        {"fetch fails", [](WidgetRevert& t) { t.host.setResult("fetchWidget", -1); }, 108},
        {"name taken", [](WidgetRevert& t) { t.cache.nameUsed = 1; }, 107},
        {"no longer reusable", [](WidgetRevert& t) { t.storeSaved(0); }, 110},
    };
    for (const Case& c : cases) {
        // These three lines undo what an earlier row has arranged and must come before arrange.
        // The last row, for example, replaces the stored version with one that is not reusable.
        storeSaved();
        cache.nameUsed = 0;
        host.setResult("fetchWidget", 0);
        c.arrange(*this);
        RecordingRevert fresh;
        fresh.cache = &cache;
        auto w = local();
        EXPECT_EQ(w->revert(&fresh, 0), -1) << c.what;
        EXPECT_EQ(fresh.codes, std::vector<unsigned>{c.code}) << c.what;
        EXPECT_EQ(portNames(*w), (std::vector<std::u16string>{u"a2", u"b2", u"c2"})) << c.what;
        // The cache manager has to be attached again on the failure paths too, including the one
        // where the fetch itself fails.
        EXPECT_EQ(host.getCacheManager(), &cache) << c.what;
    }
}

// With flag 0x2 the decision rests on the time kept in the graph and not on the modified mark,
// which is not set here.
TEST_F(WidgetRevert, FollowingTheGraphComparesWithItsLastSavedTime) {
    storeSaved();
    TDepGraph graph;
    manager.graph = &graph;
    auto w = widget(&host, 12, {u"a2"});  // not modified
    w->m_subjectId = 41;
    w->setUTCLastSavedTime(500, 0);
    // The graph finds the transformation through this record. The time is set on the record
    // afterwards, and changing it later steers the second revert.
    TDependency* record = TDependency::createDependencyFromObject(w.get(), QV_RUNTIME_CLASS(TRevertDep), 0, 1);
    ASSERT_NE(record, nullptr);
    dynamic_cast<TRevertDep*>(record)->setUtcLastSaved(500);
    ASSERT_EQ(graph.addObject(record, nullptr), 0);
    EXPECT_EQ(w->revert(&manager, 0x2), -1) << "saved at the time the graph knows: nothing to do";
    // The times are compared before the host is asked, so nothing was called.
    EXPECT_EQ(host.callCount("widgetExists"), 0);
    // The graph now says 600 against the local 500, so the saved version is fetched. The single
    // port a2 becomes A, and B is added.
    dynamic_cast<TRevertDep*>(record)->setUtcLastSaved(600);
    EXPECT_EQ(w->revert(&manager, 0x2), 0);
    EXPECT_EQ(portNames(*w), (std::vector<std::u16string>{u"A", u"B"}));
}

// A source qualifier generated for a source definition, as the repository hands it back.
class StoredGeneratedQualifier : public TRepWidget {
  public:
    // Sets just what the test relies on: a type that matches the local transformation and the id
    // of the source it was generated for.
    StoredGeneratedQualifier() {
        m_objectType = static_cast<int>(kExpression);
        m_assocSourceId = 5;
    }
    int isGeneratedDSQ() const override { return 1; }
};

class QualifierHost : public WidgetHost {
  public:
    int fetchWidget(unsigned, unsigned, unsigned, TRepTable*& out, eQVShortCutMode, int, unsigned) override {
        // Hands over a new object on each call, whichever ids are asked for, and the caller has to
        // take it.
        out = new StoredGeneratedQualifier;
        return 0;
    }
};

TEST(WidgetRevertQualifier, AQualifierWhoseSourceIsNotCachedEndsUpDeleted) {
    QualifierHost host;
    host.setResult("widgetExists", 1);
    WidgetCache cache(&host);
    RecordingRevert manager;
    manager.cache = &cache;
    auto w = widget(&host, 12, {u"A"});
    w->setModified(1);
    EXPECT_EQ(w->revert(&manager, 0), -1);
    // The 5 is the source id of the fetched qualifier. The cache does not deliver that source, so
    // revert reports 140, answers -1 and marks the local transformation deleted.
    EXPECT_EQ(cache.sourcesAsked, std::vector<unsigned>{5});
    EXPECT_EQ(manager.codes, std::vector<unsigned>{140});
    EXPECT_TRUE(w->isDeleted());
}

// The answer 1 means there is something to revert. A new transformation gives 0 with code 137, and
// one that is neither new nor modified gives 0 with code 138.
TEST_F(WidgetRevert, DoRevertWarnsAboutNewAndUnchangedTransformations) {
    auto w = widget(&host, 12, {});
    w->setNew(1);
    EXPECT_EQ(w->doRevert(&manager, 1, 0), 0);
    w->setNew(0);
    EXPECT_EQ(w->doRevert(&manager, 1, 0), 0);
    EXPECT_EQ(manager.codes, (std::vector<unsigned>{137, 138}));
    w->setModified(1);
    EXPECT_EQ(w->doRevert(&manager, 1, 0), 1);
    // Still two codes, so the modified transformation caused no warning.
    EXPECT_EQ(manager.codes.size(), 2u);
}

}  // namespace
