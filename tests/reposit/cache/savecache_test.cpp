// The save of a folder cache: save order by kind, which objects need saving, the pre-save check
// and its questions, the write loop and its failures, non-reusable worklets after their parents,
// check-in, progress texts, and the folder cache's workflow and save operations.

#include <gtest/gtest.h>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/reposit/cache/savecachetestkit.h"

namespace {

// The fixture ties together a repository double, a cache over it and one write log that the
// helper-made objects append to as they are saved. Tests set an object's status, run a save
// through the cache, and then compare `writes` (such as "insert 2"), the recorded message boxes
// and the repository's call counts. Because all objects share the log, one comparison checks both
// what was written and in which order.
class SaveCacheTest : public ::testing::Test {
  protected:
    // The message recorder is global to the process, so it is reset at both ends; otherwise boxes
    // or planted answers from one test would count in the next.
    SaveCacheTest() {
        RefMessageRecorder::reset();
        // The two %s take the repository and folder names of the log header, giving "22253 REPO
        // SALES". The second text is appended on its own line to a server message that is put as a
        // question.
        qvSetMsgText(22253, u"22253 %s %s");
        qvSetMsgText(22257, u"Continue?");
    }
    ~SaveCacheTest() override { RefMessageRecorder::reset(); }

    // The order in which objects are held is the cache order, which decides the save order among
    // objects of equal rank, so the sequence of helper calls in a test matters.
    SavedObject* object(uint32_t type, uint32_t id, int reusable = 1) {
        return cache.hold(new SavedObject(&writes, type, id, reusable));
    }
    SavedTask* task(uint32_t type, uint32_t id) { return cache.hold(new SavedTask(&writes, type, id)); }
    // parentId records the parent by number alone. Tests that also need the parent to list the
    // flow call holds() on the parent separately.
    SavedFlow* flow(uint32_t type, uint32_t id, int reusable, uint32_t parentId = 0) {
        return cache.hold(new SavedFlow(&writes, type, id, reusable, parentId));
    }
    // A definition (held) with its source (owned by the definition), both standing by themselves.
    TRepDBD* definition(unsigned dbdId, unsigned sourceId) {
        auto* dbd = cache.hold(new Standalone<TRepDBD>);
        dbd->m_objectId = dbdId;
        dbd->m_subjectId = kFolder;
        dbd->setName(u"ORA");
        auto* source = new Standalone<Saved<TRepSource>>(&writes, sourceId);
        // The source is not handed to cache.hold, so it gets its repository here.
        source->changeReposit(&repository);
        dbd->setSource(source);
        return dbd;
    }
    static void makeNew(TRepositObject* o) { o->setNew(1); }
    // ASSERT_EQ needs a void function, and when it fails it leaves this helper but not the calling
    // test. The lock is part of a proper change: a modified object without it is still listed as
    // needing a save.
    static void makeChanged(TRepositObject* o) {
        o->setModified(1);
        ASSERT_EQ(o->lock(), 0);
    }
    // Returns the ids in the order in which the save would take the objects, so tests can compare
    // order and membership together.
    std::vector<unsigned> modifiedIds(TSaveCacheData& save) {
        RWTValOrderedVector<TRepositObject*> objects;
        save.getAllModifiedObjects(objects);
        std::vector<unsigned> ids;
        for (size_t i = 0; i < objects.entries(); ++i) ids.push_back(objects[i]->getObjectId());
        return ids;
    }
    // The pointers lead into the recorder's own list, so they must be used before the next reset.
    std::vector<const RefHostMessage*> boxes() const {
        std::vector<const RefHostMessage*> out;
        for (const RefHostMessage& m : RefMessageRecorder::messages())
            if (m.code == eRepMsgBox) out.push_back(&m);
        return out;
    }

    // The cache takes the repository's address, so the repository must be declared first; it is
    // then also destroyed last. The log goes before the cache does, so destructors of held objects
    // must not write to it.
    SaveTestRepository repository;
    ListCache cache{&repository};
    WriteLog writes;
    RefCallbackScope callbacks;
};

// ---- order ----

TEST_F(SaveCacheTest, RanksFollowTheKindTable) {
    // Each row gives a kind, its reusable flag and the expected rank. Kinds can share a rank, as
    // 58 and 68 do. Kind 70 splits by the flag: reusable ones rank 11, ahead of kind 71 at 12,
    // while non-reusable ones rank 13 and so follow the flows that contain them.
    struct Case {
        uint32_t type;
        int reusable;
        int rank;
    } cases[] = {{1, 1, 0},  {22, 1, 0},  {2, 1, 1},   {30, 1, 2},  {31, 1, 3}, {3, 1, 4},
                 {97, 1, 4}, {44, 1, 5},  {21, 1, 6},  {48, 1, 7},  {58, 1, 8}, {68, 1, 8},
                 {72, 1, 9}, {69, 1, 10}, {70, 1, 11}, {71, 1, 12}, {70, 0, 13}};
    for (const Case& c : cases) EXPECT_EQ(TSaveCacheEntry::rankOf(c.type, c.reusable), c.rank) << c.type;
    // Opened after the loop, so the one assertion counted belongs to kind 20, which has no rank
    // and yields -1.
    RefAssertScope asserts;
    EXPECT_EQ(TSaveCacheEntry::rankOf(20, 1), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(SaveCacheTest, ObjectsAreListedByKindAndEqualRanksKeepTheCacheOrder) {
    // Held in reverse save order; the tasks of rank 8 are a session, a command and a session.
    SavedFlow* inner = flow(70, 15, 0, 14);
    SavedFlow* workflow = flow(71, 14, 1);
    SavedFlow* reusableWorklet = flow(70, 13, 1);
    SavedObject* scheduler = object(69, 12);
    SavedObject* config = object(72, 11);
    SavedTask* session2 = task(68, 10);
    SavedTask* command = task(58, 9);
    SavedTask* session1 = task(68, 8);
    SavedObject* widget = object(3, 5);
    SavedObject* target = object(2, 2);
    // The pointers have different types, so the vector's element type must be spelled out for the
    // list to compile.
    for (TRepositObject* o : std::vector<TRepositObject*>{inner, workflow, reusableWorklet, scheduler, config,
                                                          session2, command, session1, widget, target})
        makeNew(o);
    workflow->holds(inner);
    TSaveCacheData save(&cache, 0, nullptr);
    // Ids 10, 9 and 8 share rank 8 and keep the order in which they were held. Sorting by id, or
    // splitting sessions from commands, would give a different sequence here. The worklets part
    // ways: reusable 13 precedes workflow 14, and nested 15 follows it.
    EXPECT_EQ(modifiedIds(save), (std::vector<unsigned>{2, 5, 10, 9, 8, 11, 12, 13, 14, 15}));
}

TEST_F(SaveCacheTest, WhatNeedsSavingFollowsTheStatus) {
    SavedObject* o = object(2, 1);
    EXPECT_EQ(TSaveCacheData::objectNeedsSaving(o), 0) << "no status";
    // The new-version bit alone does not describe a change to be written, so it must not pull an
    // object into the save.
    o->setNewVersion(1);
    EXPECT_EQ(TSaveCacheData::objectNeedsSaving(o), 0) << "only the new-version bit";
    // Listed, so that the save refuses it rather than dropping the change.
    o->setModified(1);
    EXPECT_EQ(TSaveCacheData::objectNeedsSaving(o), 1) << "changed but not locked";
    ASSERT_EQ(o->lock(), 0);
    EXPECT_EQ(TSaveCacheData::objectNeedsSaving(o), 1);
    SavedObject* forced = object(2, 2);
    // The force flag suffices by itself: this object is neither new, modified nor locked.
    forced->setForceSave(1);
    EXPECT_EQ(TSaveCacheData::objectNeedsSaving(forced), 1);
    SavedObject* dropped = object(2, 3);
    dropped->setNew(1);
    // New and deleted cancel out: the repository has no row for the object, so there is nothing to
    // insert or delete.
    dropped->setDeleted(1);
    EXPECT_EQ(TSaveCacheData::objectNeedsSaving(dropped), 0) << "created and dropped before a save";
    SavedObject* gone = object(2, 4);
    gone->setDeleted(1);
    // The saved bit separates a deletion already carried out from one still pending. Without it
    // the next save would delete the object a second time.
    gone->setSaved(1);
    EXPECT_EQ(TSaveCacheData::objectNeedsSaving(gone), 0) << "deleted and saved already";
    // A non-reusable object is saved with its owner, not on its own.
    SavedObject* part = object(3, 5, 0);
    part->setNew(1);
    TRepositObject* ref = part;
    // The new status alone would call for a save; it is the reusable flag of 0 that turns the
    // answer to no.
    EXPECT_EQ(TSaveCacheData::needToSaveObject(ref, &cache), 0);
}

TEST_F(SaveCacheTest, AChangedDefinitionListsItsSourceOnce) {
    TRepDBD* dbd = definition(30, 31);
    // Both the definition and its source carry a change and a lock, so a walk that listed each
    // changed object would report two. The source stands for the pair.
    dbd->setModified(1);
    ASSERT_EQ(dbd->lock(), 0);
    dbd->getSource()->setModified(1);
    ASSERT_EQ(dbd->getSource()->lock(), 0);
    TSaveCacheData save(&cache, 0, nullptr);
    RWTValOrderedVector<TRepositObject*> objects;
    EXPECT_EQ(save.getAllModifiedObjects(objects), 1);
    EXPECT_EQ(objects[0], dbd->getSource());
}

// ---- the folder cache's entry points ----

TEST_F(SaveCacheTest, NothingChangedSavesNothingAndWritesNothing) {
    object(2, 1);
    zostrstream log;
    // The log is passed in but must stay empty: the header belongs to saves that have something to
    // write. The folder is not fetched either, so an idle save costs no repository call of these
    // kinds.
    EXPECT_EQ(cache.saveModifiedData(&log, 0), 0);
    EXPECT_EQ(cache.isModified(), 0);
    EXPECT_EQ(repository.callCount("multiPreSaveCheck"), 0);
    EXPECT_EQ(repository.callCount("fetchFolder"), 0);
    EXPECT_TRUE(log.str().isEmpty());
}

TEST_F(SaveCacheTest, AReadOnlyFolderReportsNoChanges) {
    makeNew(object(2, 1));
    // The flag is set after the object became new, and clearing it below brings the same change
    // back. Read-only therefore hides changes from the answers but does not discard them.
    cache.readOnly = 1;
    EXPECT_EQ(cache.isModified(), 0);
    RWTValOrderedVector<TRepositObject*> objects;
    EXPECT_EQ(cache.getAllModifiedObjects(objects), 0);
    cache.readOnly = 0;
    EXPECT_EQ(cache.isModified(), 1);
    EXPECT_EQ(cache.getAllModifiedObjects(objects), 1);
}

// ---- the pre-save check ----

TEST_F(SaveCacheTest, AQuestionAnsweredYesDropsTheObjectAndChecksTheRestAgain) {
    SavedObject* first = object(2, 1);
    SavedObject* second = object(2, 2);
    makeNew(first);
    makeNew(second);
    // The double asks this for each checked object, with the attempt and the position both counted
    // from 0. Code 160 here hits the first object of the first attempt; later attempts pass.
    repository.verdicts = [](size_t attempt, size_t index, const RPreSaveChkElem&) {
        return attempt == 0 && index == 0 ? Verdict{160, u"in use"} : Verdict{};
    };
    // The answer is planted before the save, because the box is answered while the save is
    // running. This test takes 6 as yes, and the next one takes 7 as no.
    RefMessageRecorder::setAnswer(eRepMsgBox, 6);
    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0]->arg1, 4 | 16);
    EXPECT_EQ(boxes()[0]->text, QvUString(u"in use\nContinue?"));
    // Attempt 0 checks {1, 2} and asks about object 1. Yes drops it, and the shortened list {2} is
    // checked afresh, because the first round of verdicts was for a list that no longer stands.
    EXPECT_EQ(repository.checked, (std::vector<std::vector<unsigned>>{{1, 2}, {2}}));
    EXPECT_EQ(writes, (WriteLog{"insert 2"}));
    // The object was dropped from this save alone. It keeps its new status, so its change is not
    // lost.
    EXPECT_TRUE(first->isNew());
}

TEST_F(SaveCacheTest, AQuestionAnsweredNoStopsTheSaveWithItsOwnResult) {
    makeNew(object(2, 1));
    makeNew(object(2, 2));
    repository.verdicts = [](size_t, size_t index, const RPreSaveChkElem&) {
        return index == 0 ? Verdict{161, u"in use"} : Verdict{};
    };
    RefMessageRecorder::setAnswer(eRepMsgBox, 7);
    // The result is a constant of its own, so a caller can tell a save halted by the check from
    // one whose write failed. Object 2 had a good verdict, yet it is not written either.
    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), TSaveCacheData::SAVE_STOPPED_BY_CHECK);
    EXPECT_TRUE(writes.empty());
}

TEST_F(SaveCacheTest, AQuestionOnTheLastReplyOffersYesAndCanBeAccepted) {
    makeNew(object(2, 1));
    makeNew(object(2, 2));
    repository.verdicts = [](size_t attempt, size_t index, const RPreSaveChkElem&) {
        // Index 1 is the last of the two replies, so this covers a question raised at the end of
        // the list. Accepting it drops object 2, and object 1 is still written.
        return attempt == 0 && index == 1 ? Verdict{163, u"stale"} : Verdict{};
    };
    RefMessageRecorder::setAnswer(eRepMsgBox, 6);
    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0]->arg1, 4 | 16);
    EXPECT_EQ(writes, (WriteLog{"insert 1"}));
}

TEST_F(SaveCacheTest, NonInteractiveSaveWritesTheQuestionAndAnswersNo) {
    makeNew(object(2, 1));
    repository.verdicts = [](size_t, size_t, const RPreSaveChkElem&) { return Verdict{160, u"in use"}; };
    // A yes is planted on purpose: if the non-interactive save consulted the box after all, it
    // would go on, and the expected stop would not occur.
    RefMessageRecorder::setAnswer(eRepMsgBox, 6);
    zostrstream log;
    EXPECT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE),
              TSaveCacheData::SAVE_STOPPED_BY_CHECK);
    EXPECT_TRUE(boxes().empty());
    // The whole log is compared, so this also shows that a save stopped by the check has not yet
    // written its header. The question ends with a newline, which the box text lacks.
    EXPECT_EQ(log.str(), QvUString(u"in use\nContinue?\n"));
    EXPECT_TRUE(writes.empty());
}

TEST_F(SaveCacheTest, OtherReplyCodesStopTheSaveWithTheServerTextOrTheFixedOne) {
    // These codes lie outside those that ask or warn. An empty server message falls back to the
    // fixed text, and a non-empty one is shown as it came.
    struct Case {
        unsigned code;
        const char16_t* message;
        const char* shown;
    } cases[] = {
        {5, u"", "An error occured while saving.  Please check the repserver log for more information."},
        {170, u"locked by x", "locked by x"}};
    for (const Case& c : cases) {
        RefMessageRecorder::reset();
        // One repository serves both cases, so the record of checks is emptied for the count below
        // to mean this case alone.
        repository.checked.clear();
        makeNew(object(2, c.code));
        repository.verdicts = [&](size_t, size_t, const RPreSaveChkElem&) {
            return Verdict{c.code, c.message};
        };
        RefMessageRecorder::setAnswer(eRepMsgBox, 6);
        EXPECT_EQ(cache.saveModifiedData(nullptr, 0), TSaveCacheData::SAVE_STOPPED_BY_CHECK);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0]->text, QvUString(c.shown));
        // The box has 16 without the 4 seen on questions, so no choice is offered, and the planted
        // yes has no effect. One check ran: the save does not try again.
        EXPECT_EQ(boxes()[0]->arg1, 16);
        EXPECT_EQ(repository.checked.size(), 1u);
        EXPECT_TRUE(writes.empty());
        // The object was not written and is still new. Clearing the status keeps it out of the
        // second case, whose list must hold one object.
        cache.objects.back()->setNew(0);
    }
}

TEST_F(SaveCacheTest, AWarningIsShownOncePerMappingAndTheCheckGoesOn) {
    auto* mapping = cache.hold(new Standalone<TLoaderMapping>);
    mapping->m_objectId = 40;
    auto* mapplet = cache.hold(new TMappletWidget);
    mapplet->m_objectId = 41;
    mapplet->m_reusable = 1;
    // The mapplet refers to the very mapping that the cache holds, so a warning about the mapplet
    // and one about the mapping lead to the same mapping.
    mapplet->setMapping(mapping);
    repository.verdicts = [](size_t, size_t, const RPreSaveChkElem&) { return Verdict{162, u"warn"}; };
    // The list is filled by hand, the mapping twice.
    struct Open : TSaveCacheData {
        using TSaveCacheData::addObjectToModifiedList;
        using TSaveCacheData::m_collected;
        using TSaveCacheData::TSaveCacheData;
    } save(&cache, 0, nullptr);
    save.addObjectToModifiedList(mapping);
    save.addObjectToModifiedList(mapplet);
    save.addObjectToModifiedList(mapping);
    // Marks the list as already gathered, so the save works on the hand-made one. Neither object
    // has a change, and a walk over the cache would have found nothing.
    save.m_collected = 1;
    RWTValOrderedVector<TRepositObject*> listed;
    EXPECT_EQ(save.getAllModifiedObjects(listed), 2) << "an object added twice is listed once";
    // The result 1 means the save may go on: a warning informs but does not drop the object or
    // stop the check.
    EXPECT_EQ(save.preSaveCheck(), 1);
    ASSERT_EQ(boxes().size(), 1u) << "the mapplet's warning names the same mapping";
    EXPECT_EQ(boxes()[0]->text, QvUString(u"warn"));
    EXPECT_EQ(boxes()[0]->arg1, 16);
    // The warning was a message, so the check ran once more, quietly this time.
    EXPECT_EQ(repository.checked, (std::vector<std::vector<unsigned>>{{41, 40}, {41, 40}}));
}

TEST_F(SaveCacheTest, TenAttemptsThatEachAskStopTheSave) {
    // Twelve objects are more than the ten attempts can use up, so the limit ends the save before
    // the list runs empty.
    for (unsigned id = 1; id <= 12; ++id) makeNew(object(2, id));
    repository.verdicts = [](size_t, size_t index, const RPreSaveChkElem&) {
        return index == 0 ? Verdict{160, u"in use"} : Verdict{};
    };
    RefMessageRecorder::setAnswer(eRepMsgBox, 6);
    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), TSaveCacheData::SAVE_STOPPED_BY_CHECK);
    EXPECT_EQ(repository.callCount("multiPreSaveCheck"), 10);
    // Each yes drops one object: attempt 1 checks 12, attempt 2 checks 11, and attempt 10 checks
    // 12 - 9 = 3. After that the save stops, even though the last question was also answered yes.
    EXPECT_EQ(repository.checked.back().size(), 3u);
    EXPECT_TRUE(writes.empty());
}

TEST_F(SaveCacheTest, AFolderThatCannotBeFetchedStopsTheSave) {
    makeNew(object(2, 1));
    repository.setResult("fetchFolder", -1);
    // The last error is static state, so it is cleared to keep an earlier failure out of this
    // test.
    TRepositoryBase::resetLastError();
    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), TSaveCacheData::SAVE_STOPPED_BY_CHECK);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0]->arg1, 0);
    // The folder is needed before the check, so a failed fetch ends the save without asking the
    // repository for verdicts.
    EXPECT_EQ(repository.callCount("multiPreSaveCheck"), 0);
}

// ---- the write loop ----

TEST_F(SaveCacheTest, AFailedWriteStopsTheSaveAndKeepsWhatWasWritten) {
    std::vector<SavedTask*> tasks;
    for (unsigned id = 1; id <= 5; ++id) {
        // All five share a rank, so they are written in the order held, and the failure falls in
        // the middle with objects before and after it.
        tasks.push_back(task(58, id));
        makeNew(tasks.back());
    }
    tasks[2]->insertResult = -1;
    zostrstream log;
    EXPECT_EQ(cache.saveModifiedData(&log, 0), -1);
    // The failing write is logged too, since the log records the attempt; 4 and 5 are not tried.
    // Writes 1 and 2 are not rolled back, which is why those tasks lose their new status below.
    EXPECT_EQ(writes, (WriteLog{"insert 1", "insert 2", "insert 3"}));
    EXPECT_FALSE(tasks[0]->isNew());
    EXPECT_FALSE(tasks[1]->isNew());
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(tasks[i]->isNew()) << i;
    // The save ends with its closing line whatever happened.
    const std::string text = log.str().toUtf8();
    // The closing line is 78 dashes and two newlines, which makes the 80 characters taken from the
    // end.
    EXPECT_EQ(text.substr(text.size() - 80), std::string(78, '-') + "\n\n");
    // What stayed unsaved is found again by the next save.
    EXPECT_EQ(cache.isModified(), 1);
}

TEST_F(SaveCacheTest, AChangeTheSaveCannotTakeStillCountsAsUnsaved) {
    // The instance and its own task were renamed apart: the save cannot tell which name is meant.
    SavedFlow* workflow = flow(71, 1, 1);
    auto* task = new TRepTask;
    task->setName(u"task_renamed");
    ASSERT_EQ(workflow->add(task), 1);
    auto* instance = new TTaskInstance;
    instance->setTask(task);
    // The agreed name is "task", while the task is now "task_renamed" and the instance
    // "instance_renamed". Both differ from it and from each other, so neither can be copied over
    // the other without losing a rename.
    instance->setAgreedName(u"task");
    instance->setObjectName(u"instance_renamed");
    workflow->addTaskInstance(instance);
    makeChanged(workflow);
    EXPECT_EQ(cache.isModified(), 1) << "a change that cannot be saved is not taken for none";
    zostrstream log;
    EXPECT_EQ(cache.saveModifiedData(&log, 0), -1);
    EXPECT_NE(log.str().toUtf8().find("was renamed to"), std::string::npos) << log.str().toUtf8();
    // A failed save must leave the workflow counted as changed, or a client asking before it
    // closes would drop the edit.
    EXPECT_EQ(cache.isModified(), 1);
}

TEST_F(SaveCacheTest, ADefinitionMarkedNewInsteadOfItsSourceFailsAndNamesTheSource) {
    TRepDBD* dbd = definition(30, 31);
    // The status is put on the definition alone. Definitions are saved through their source, and
    // this source has no status, so the save has nothing it could write and must say so.
    makeNew(dbd);
    zostrstream log;
    EXPECT_EQ(cache.saveModifiedData(&log, 0), -1);
    EXPECT_TRUE(writes.empty());
    const std::string text = log.str().toUtf8();
    EXPECT_NE(text.find("Not saved: source 31 "), std::string::npos) << text;
    EXPECT_NE(text.find("neither marked new nor changed"), std::string::npos) << text;
    // rfind with start position 0 tests for a prefix: the repository's error begins with the
    // message, whereas the log merely has to contain it.
    EXPECT_EQ(repository.getError().toUtf8().rfind("Not saved: source 31 ", 0), 0u)
        << repository.getError().toUtf8();
    EXPECT_EQ(cache.isModified(), 1);
}

TEST_F(SaveCacheTest, ACheckThatFailsOrGivesNoVerdictsStopsTheSaveAndSaysWhy) {
    // The second case has a check that reports success but returns no verdicts. The count must be
    // compared with the list, or an unanswered object would pass as accepted.
    struct Case {
        const char* what;
        int checkResult;
        bool noVerdicts;
        const char* text;
    } cases[] = {
        {"failed check", -1, false, "Not saved: the repository's pre-save check failed (-1)"},
        {"no verdicts", 0, true,
         "Not saved: the repository's pre-save check gave 0 verdicts for 1 objects; multiPreSaveCheck "
         "answers one verdict per object"},
    };
    // One object serves both cases: a stopped save writes nothing and leaves it new.
    makeNew(object(2, 1));
    for (const Case& c : cases) {
        repository.setResult("multiPreSaveCheck", c.checkResult);
        repository.noVerdicts = c.noVerdicts;
        // Without this, the text of the first case could satisfy the comparison of the second.
        repository.setError(QvUString());
        zostrstream log;
        EXPECT_NE(cache.saveModifiedData(&log, 0), 0) << c.what;
        EXPECT_TRUE(writes.empty()) << c.what;
        EXPECT_NE(log.str().toUtf8().find(c.text), std::string::npos) << c.what << ": " << log.str().toUtf8();
        EXPECT_EQ(repository.getError().toUtf8(), c.text) << c.what;
    }
}

TEST_F(SaveCacheTest, AForcedSaveOfAnUnchangedObjectIsWrittenAsAnUpdate) {
    SavedObject* forced = object(2, 1);
    // No lock is taken here; the save asks for the missing write lock by itself. With neither new
    // nor deleted set, the write becomes an update.
    forced->setForceSave(1);
    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), 0);
    EXPECT_EQ(writes, (WriteLog{"update 1"}));
}

TEST_F(SaveCacheTest, AWriteLockTheHostRefusesStopsTheSaveBeforeAnyWrite) {
    SavedObject* first = object(2, 1);
    first->setForceSave(1);  // changed without its lock, as a client that forgot to take it
    SavedObject* refused = object(2, 2);
    refused->setForceSave(1);
    // The first lock is granted, the second refused (the repository's lock ends in the host's
    // lockObject; this double answers for it).
    int asked = 0;
    // The counter lets the first request through and refuses the later ones. Were locks taken one
    // by one just before each write, "update 1" would already be in the log; an empty log shows
    // that all locks come first.
    repository.setHook("lock", [&asked](const RefCall&) { return ++asked == 1 ? 0 : -1; });
    zostrstream log;
    EXPECT_EQ(cache.saveModifiedData(&log, 0), -1);
    // The message part is evaluated when the expectation fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(writes.empty()) << writes.front();
    const std::string error = repository.getError().toUtf8();
    EXPECT_EQ(error.rfind("Not saved: ", 0), 0u) << error;
    // The spaces around the number make it match as a whole word and not inside a longer one.
    EXPECT_NE(error.find(" 2 "), std::string::npos) << error;
    EXPECT_NE(error.find("TRepositoryBase::lockObject"), std::string::npos) << error;
    EXPECT_NE(log.str().toUtf8().find(error), std::string::npos);
    EXPECT_EQ(cache.isModified(), 1);
}

TEST_F(SaveCacheTest, TheHeaderNamesRepositoryAndFolderBetweenDashLines) {
    makeNew(object(2, 1));
    zostrstream log;
    EXPECT_EQ(cache.saveModifiedData(&log, 0), 0);
    const std::string text = log.str().toUtf8();
    const std::string dashes(78, '-');
    // Position 0 again tests a prefix: the header opens with an empty line and a dash line. The
    // next check finds the name line directly followed by the second dash line.
    ASSERT_EQ(text.rfind("\n" + dashes + "\n", 0), 0u);
    EXPECT_NE(text.find(" ** 22253 REPO SALES\n" + dashes + "\n"), std::string::npos);
}

TEST_F(SaveCacheTest, DeletedAndNewObjectsAreWrittenAsTheirStateSays) {
    SavedObject* created = object(2, 1);
    makeNew(created);
    SavedObject* changed = object(2, 2);
    makeChanged(changed);
    SavedObject* removed = object(2, 3);
    ASSERT_EQ(removed->lock(), 0);
    removed->setDeleted(1);
    TRepositObject* source = definition(30, 4)->getSource();
    // The lock and the deletion go on the source, not on definition 30, because the source is what
    // a save takes.
    ASSERT_EQ(source->lock(), 0);
    source->setDeleted(1);
    SavedObject* neverStored = object(2, 5);
    makeNew(neverStored);
    neverStored->setDeleted(1);
    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), 0);
    // Source 4 comes first by rank although it was held fourth; targets 1, 2 and 3 then follow in
    // cache order. Object 5 is both new and deleted, so it leaves no entry.
    EXPECT_EQ(writes, (WriteLog{"delete 4", "insert 1", "update 2", "delete 3"}));
    // A deleted source is followed by the repository's clean-up for it.
    EXPECT_EQ(repository.callCount("postDeleteObject"), 1);
    EXPECT_TRUE(removed->isSaved());
    EXPECT_FALSE(changed->isModified());
}

TEST_F(SaveCacheTest, ASavedNewObjectIsReadLockedAndWriteLockedOnlyWhenOpen) {
    for (int open : {0, 1}) {
        // Both rounds share the cache, so the calls are emptied each time. The object saved in the
        // first round is unchanged by then and adds none.
        cache.calls.clear();
        cache.openInTool = open;
        SavedObject* o = object(2, 10 + open);
        makeNew(o);
        EXPECT_EQ(cache.saveModifiedData(nullptr, 0), 0);
        EXPECT_FALSE(o->isNew());
        // For an open folder the new object ends up write-locked, so editing can continue. For a
        // closed one the write lock is given up before the read lock is taken.
        const std::vector<std::string> expected = open ? std::vector<std::string>{"readLock", "writeLock"}
                                                       : std::vector<std::string>{"writeUnlock", "readLock"};
        EXPECT_EQ(cache.calls, expected) << open;
    }
}

// ---- mappings and mapplets ----

// A mapping standing by itself whose writes are logged.
using SavedMapping = Saved<Standalone<TLoaderMapping>>;

// A non-reusable transformation of the mapping, owned by it.
TRepWidget* ownTransformation(TLoaderMapping* mapping, unsigned id, const QvUString& name) {
    auto* widget = new TRepWidget;
    widget->m_objectType = 7;
    widget->m_objectId = id;
    widget->m_reusable = 0;
    widget->setName(name);
    // From here on the mapping owns the transformation, so it is not handed to the cache as well.
    mapping->m_usedObjects.append(widget);
    return widget;
}

TEST_F(SaveCacheTest, MappingsLeftOutOfLineAfterASaveAreLogged) {
    qvSetMsgText(22252, u"22252 %s");
    auto* mapping = cache.hold(new SavedMapping(&writes, 40));
    mapping->setName(u"m_orders");
    ownTransformation(mapping, 400, u"SEQ_ORDERS");
    // The double reports a refreshed value for transformation 400, which gives the save something
    // to synchronise; the failure set below then has a place to occur.
    repository.refreshedSequences = {400};
    makeChanged(mapping);
    cache.synchronizeResult = -1;
    zostrstream log;
    // The mapping is already stored when the synchronising fails, so the failure goes to the log
    // and does not change the result. Reporting an error would make the caller think that nothing
    // was saved.
    EXPECT_EQ(cache.saveModifiedData(&log, 0), 0) << "what was written stands";
    EXPECT_EQ(cache.synchronized.size(), 1u);
    EXPECT_NE(
        log.str().toUtf8().find("Folder SALES: the open mappings that use the saved transformations could "
                                "not be brought in line with them"),
        std::string::npos)
        << log.str().toUtf8();
}

TEST_F(SaveCacheTest, AFolderWithAChangedMappingAndAChangedMappletIsSaved) {
    qvSetMsgText(22252, u"22252 %s");
    auto* mapping = cache.hold(new SavedMapping(&writes, 40));
    mapping->setName(u"m_orders");
    ownTransformation(mapping, 400, u"SEQ_ORDERS");
    ownTransformation(mapping, 401, u"SEQ_LINES");
    repository.refreshedSequences = {400};
    makeChanged(mapping);

    auto* mapplet = cache.hold(new Saved<TMappletWidget>(&writes, 41));
    mapplet->m_reusable = 1;
    mapplet->setName(u"mplt_lines");
    auto* inner = new TLoaderMapping;
    // The inner mapping is handed to the mapplet and not to cache.hold, so its repository is set
    // by hand.
    inner->changeReposit(&repository);
    inner->setName(u"mplt_lines");  // a mapplet's name is its mapping's
    mapplet->adoptMapping(inner);
    // Both the inner mapping and the mapplet carry a change, yet the list below has 41 alone for
    // the pair: the inner mapping is saved through its mapplet.
    inner->setModified(1);
    makeChanged(mapplet);

    {
        TSaveCacheData save(&cache, 0, nullptr);
        // This call gathers the list, and the next one uses the same save object. The single
        // synchronise call recorded after the block shows that gathering happened once.
        EXPECT_EQ(save.hasModifiedData(), 1);
        EXPECT_EQ(modifiedIds(save), (std::vector<unsigned>{41, 40})) << "mapplets before mappings";
    }
    // The changed mapplet's transformation was brought in line with its mapping while collecting.
    EXPECT_EQ(cache.synchronized, (std::vector<size_t>{1}));
    // The call made while gathering is removed, so that the later look at the last entry concerns
    // the save.
    cache.synchronized.clear();

    zostrstream log;
    EXPECT_EQ(cache.saveModifiedData(&log, 0), 0) << log.str().toUtf8();
    EXPECT_EQ(writes, (WriteLog{"update 41", "update 40"}));
    // The calls are for 400 and 401. Only 400 is set to have a refreshed value, so both are asked
    // about but one appears in the log.
    EXPECT_EQ(repository.callCount("refreshSequenceValues"), 2) << "each own transformation of the mapping";
    EXPECT_NE(log.str().toUtf8().find("22252 SEQ_ORDERS\n"), std::string::npos);
    EXPECT_EQ(log.str().toUtf8().find("SEQ_LINES"), std::string::npos) << "unchanged: nothing written";
    // The refreshed transformation is synchronised once the mapping group ends.
    EXPECT_EQ(cache.synchronized.back(), 1u);
    EXPECT_FALSE(mapping->isModified());
    EXPECT_FALSE(mapplet->isModified());
    {
        // A fresh save object is needed here, since the earlier one would still hold the list it
        // gathered before the save.
        TSaveCacheData save(&cache, 0, nullptr);
        EXPECT_EQ(modifiedIds(save), std::vector<unsigned>{});
    }
    EXPECT_EQ(cache.isModified(), 0);
}

TEST_F(SaveCacheTest, ASavedTargetInvalidatesTheMappingsAndMappletsThatHoldIt) {
    auto* target = cache.hold(new Standalone<Saved<TRepTarget>>(&writes, 20));
    target->setName(u"T_ORDERS");  // a save refuses a name an import refuses, an empty one too
    target->setInvalidatesDependents(1);
    makeChanged(target);
    auto holding = [&](unsigned id, int valid) {
        auto* mapping = cache.hold(new TLoaderMapping);
        mapping->m_objectId = id;
        mapping->setValid(valid);
        auto* copy = new TRepTarget;  // the mapping's own copy of the target, same identity
        // Holders are found by kind and id, not by address: this copy is a different object from
        // the saved target but stands for the same definition.
        copy->m_objectId = 20;
        mapping->m_usedObjects.append(copy);
        return mapping;
    };
    TLoaderMapping* user = holding(50, 1);
    TLoaderMapping* invalidAlready = holding(51, 0);
    auto* other = cache.hold(new TLoaderMapping);
    other->m_objectId = 52;
    other->setValid(1);
    auto* mapplet = cache.hold(new TMappletWidget);
    // The inner mapping has no id of its own here; the mapplet carries the stored id, and the
    // inner mapping is still invalidated through it.
    mapplet->m_objectId = 60;  // a stored mapplet: one without an id was never stored
    auto* inner = new TLoaderMapping;
    inner->setValid(1);
    auto* innerCopy = new TRepTarget;
    innerCopy->m_objectId = 20;
    inner->m_usedObjects.append(innerCopy);
    mapplet->adoptMapping(inner);

    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), 0);
    EXPECT_EQ(writes, (WriteLog{"update 20"}));
    EXPECT_EQ(user->isValid(), 0u);
    // The validity is cleared and the invalidation is recorded separately. A mapping that was
    // invalid before the save gets no such mark, which tells the two apart.
    EXPECT_EQ(user->getIsInvalidated(1), 1);
    EXPECT_EQ(invalidAlready->getIsInvalidated(1), 0) << "an invalid mapping is left alone";
    EXPECT_EQ(other->isValid(), 1u) << "holds no such target";
    EXPECT_EQ(inner->isValid(), 0u);
    EXPECT_EQ(inner->getIsInvalidated(1), 1);
}

constexpr uint32_t kTarget = 2;
constexpr uint32_t kMapping = 21;

// A new target that is given its id when written, as the repository's sequence would.
class NumberedOnSave : public Standalone<Saved<TRepTarget>> {
  public:
    // The target starts with id and moves to idOnSave during the save, so a test can look for
    // holders under either number.
    NumberedOnSave(WriteLog* log, uint32_t id, uint32_t idOnSave)
        : Standalone<Saved<TRepTarget>>(log, id), m_idOnSave(idOnSave) {}
    // Runs before the write is logged, which is why the log shows the later number, as in "insert
    // 30" and not "insert 29".
    int assignIds(TCacheManager*) override {
        m_id = m_idOnSave;
        return 0;
    }
    uint32_t m_idOnSave;
};

// A definition of the given kind and id, owned by the mapping that holds it.
TRepTable* heldCopy(TLoaderMapping* mapping, uint32_t type, unsigned id) {
    // Kind and id are then set by hand, because together they form the identity by which the save
    // matches a held copy to a saved object.
    TRepTable* copy = type == kTarget ? static_cast<TRepTable*>(new TRepTarget) : new TRepWidget;
    copy->m_objectType = type;
    copy->m_objectId = id;
    mapping->m_usedObjects.append(copy);
    return copy;
}

TEST_F(SaveCacheTest, SavingSeveralTablesInvalidatesExactlyTheMappingsThatHoldOne) {
    auto target = [&](unsigned id, int invalidates) {
        auto* saved = cache.hold(new Standalone<Saved<TRepTarget>>(&writes, id));
        saved->setName(u"T");
        saved->setInvalidatesDependents(invalidates);
        makeChanged(saved);
        return saved;
    };
    target(20, 1);
    // Saved after the first target, so after the holders were first looked up.
    auto* fresh = cache.hold(new NumberedOnSave(&writes, 29, 30));
    fresh->setName(u"T_NEW");
    fresh->setInvalidatesDependents(1);
    makeNew(fresh);
    target(21, 1);
    target(22, 1);
    // Target 23 is saved like the others but does not invalidate, so its holder, mapping 52, has
    // to stay valid.
    target(23, 0);

    std::vector<TLoaderMapping*> mappings;
    auto mapping = [&](unsigned id, std::vector<std::pair<uint32_t, unsigned>> held, int valid = 1) {
        auto* m = cache.hold(new TLoaderMapping);
        m->m_objectId = id;
        m->setValid(valid);
        for (const auto& [type, heldId] : held) heldCopy(m, type, heldId);
        mappings.push_back(m);
        return m;
    };
    mapping(50, {{kTarget, 20}});
    mapping(51, {{kTarget, 21}, {kTarget, 22}});
    mapping(52, {{kTarget, 23}});
    mapping(53, {{kTarget, 24}});
    // Kind 7 with id 21 shares its number with a saved target but not its kind. A lookup by id
    // alone would wrongly invalidate mapping 54.
    mapping(54, {{7, 21}});
    mapping(55, {{kTarget, 20}}, 0);
    TLoaderMapping* holdsFresh = mapping(56, {{kTarget, 24}});
    // This mapping reaches the new target by pointer, so the held object itself changes from 29 to
    // 30 during the save. A lookup table filled earlier under 29 must still lead to mapping 56.
    holdsFresh->m_usedObjects.append(fresh);  // the new target itself, not a copy
    mapping(57, {{kTarget, 30}});
    // Id 29 was just the number before the save. The stored target is 30, so mapping 57 is a
    // holder and mapping 58 is not.
    mapping(58, {{kTarget, 29}});
    auto mapplet = [&](unsigned id, unsigned heldId) {
        auto* widget = cache.hold(new TMappletWidget);
        widget->m_objectId = id + 100;  // stored: one without an id was never stored
        auto* inner = new TLoaderMapping;
        inner->m_objectId = id;
        inner->setValid(1);
        heldCopy(inner, kTarget, heldId);
        widget->adoptMapping(inner);
        mappings.push_back(inner);
    };
    mapplet(60, 22);
    mapplet(61, 24);

    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), 0);
    EXPECT_EQ(writes, (WriteLog{"update 20", "insert 30", "update 21", "update 22", "update 23"}));
    std::vector<unsigned> invalidated, stillValid;
    for (TLoaderMapping* m : mappings) {
        if (m->getIsInvalidated(1)) invalidated.push_back(m->getObjectId());
        if (m->isValid()) stillValid.push_back(m->getObjectId());
    }
    // Mapping 55 is in neither list: it was invalid from the start, so it is not marked and not
    // valid. Mapping 51 holds two saved targets and still appears once.
    EXPECT_EQ(invalidated, (std::vector<unsigned>{50, 51, 56, 57, 60}));
    EXPECT_EQ(stillValid, (std::vector<unsigned>{52, 53, 54, 58, 61}));
    // The fresh target is taken out without being deleted; left in, it would have both the mapping
    // and the cache as owners when they are torn down.
    holdsFresh->m_usedObjects.removeAt(holdsFresh->m_usedObjects.entries() - 1);  // the cache owns it
}

TEST_F(SaveCacheTest, SavingManyTargetsWalksTheMappingsOfTheCacheOnce) {
    constexpr unsigned n = 40;
    for (unsigned i = 0; i < n; ++i) {
        auto* saved = cache.hold(new Standalone<Saved<TRepTarget>>(&writes, 100 + i));
        saved->setName(u"T");
        saved->setInvalidatesDependents(1);
        makeChanged(saved);
    }
    std::vector<TLoaderMapping*> mappings;
    for (unsigned i = 0; i < n; ++i) {
        auto* m = cache.hold(new TLoaderMapping);
        m->m_objectId = 1000 + i;
        m->setValid(1);
        // The shift pairs each mapping with a neighbour's target: mapping 1000 holds 101, and
        // mapping 1039 holds 100 because (39 + 1) % 40 is 0. Every target has exactly one holder,
        // so each save has a mapping to find.
        heldCopy(m, kTarget, 100 + (i + 1) % n);
        mappings.push_back(m);
    }
    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), 0);
    EXPECT_EQ(writes.size(), n);
    for (TLoaderMapping* m : mappings) EXPECT_EQ(m->getIsInvalidated(1), 1) << m->getObjectId();
    // One walk hands out 40 mappings. A walk per saved target would count 40 * 40 = 1600 and grow
    // with the square of the folder size.
    EXPECT_EQ(cache.listed[kMapping], n)
        << "one walk over the cache's mappings for the whole save, not one per target";
}

TEST_F(SaveCacheTest, NestedWorkletsAreWrittenAfterTheirParents) {
    // The innermost worklet is held first. Both worklets have the same rank, so cache order alone
    // would write 3 before 2; the parent links must override it, because a child's row refers to
    // its parent.
    SavedFlow* inner = flow(70, 3, 0, 2);
    SavedFlow* outer = flow(70, 2, 0, 1);
    SavedFlow* workflow = flow(71, 1, 1);
    workflow->holds(outer);
    outer->holds(inner);
    for (TRepositObject* o : std::vector<TRepositObject*>{inner, outer, workflow}) makeNew(o);
    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), 0);
    EXPECT_EQ(writes, (WriteLog{"insert 1", "insert 2", "insert 3"}));
    // Flows get their saved state once all of them are written.
    for (TRepositObject* o : std::vector<TRepositObject*>{inner, outer, workflow}) EXPECT_FALSE(o->isNew());
}

TEST_F(SaveCacheTest, ANestedWorkletWhoseParentIsNotHeldFailsAndWritesNothing) {
    // Parent 99 is not in the cache, so no position after a parent can be found. The save gives up
    // with an assertion and does not write the worklet without one.
    SavedFlow* orphan = flow(70, 3, 0, 99);
    makeNew(orphan);
    RefAssertScope asserts;
    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), -1);
    EXPECT_TRUE(writes.empty());
    EXPECT_GE(asserts.count(), 1u);
}

// ---- check-in ----

TEST_F(SaveCacheTest, CheckInAfterTheSaveReportsDoneOrFailed) {
    repository.setVersioningEnabled(1);
    for (int fail : {0, 1}) {
        // The ids differ per round, so that each round has a new object of its own; the one from
        // the first round is saved and not listed again.
        SavedObject* o = object(2, 20 + fail);
        makeNew(o);
        repository.setResult("multiCheckIn", fail ? -1 : 0);
        zostrstream log;
        // A failed check-in makes the whole call return -1 although the object has been written. A
        // caller must not read -1 as "nothing was stored".
        EXPECT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_CHECK_IN), fail ? -1 : 0);
        const std::string text = log.str().toUtf8();
        EXPECT_NE(text.find(std::string("Checking-in saved objects...") + (fail ? "Failed\n" : "done\n")),
                  std::string::npos)
            << text;
        EXPECT_FALSE(o->isNew()) << "written before the check-in";
        EXPECT_EQ(o->visible, fail ? 2u : 1u);
    }
    EXPECT_EQ(repository.callCount("multiCheckIn"), 2);
}

TEST_F(SaveCacheTest, AFolderWithoutPersistentCheckOutChecksInWhileVersioning) {
    repository.setVersioningEnabled(1);
    // The save below passes no check-in flag. The folder's attribute, with versioning enabled, is
    // enough to bring the check-in about.
    repository.folder.setFolderAttr(TRepFolder::ATTR_NO_PERSISTENT_CHECKOUT);
    makeNew(object(2, 1));
    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), 0);
    EXPECT_EQ(repository.callCount("multiCheckIn"), 1);
}

// ---- workflow operations ----

TEST_F(SaveCacheTest, ATaskInvalidatesTheLiveWorkflowsThatRunIt) {
    SavedTask* command = task(58, 5);
    SavedFlow* runs = flow(71, 1, 1);
    SavedFlow* deleted = flow(71, 2, 1);
    SavedFlow* other = flow(71, 3, 1);
    runs->holds(command);
    deleted->holds(command);
    deleted->setDeleted(1);
    auto* unrelated = new TTaskInstance;
    // Task 6 is not the command's id 5, so this workflow has an instance but must keep its
    // validity.
    unrelated->setTaskId(6);
    other->addTaskInstance(unrelated);
    EXPECT_EQ(cache.invalidateWorkflowsWithTask(command), 0);
    EXPECT_EQ(runs->isValid(), 0);
    EXPECT_EQ(runs->getIsInvalidated(0), 1);
    EXPECT_EQ(deleted->isValid(), 1) << "a deleted workflow goes with the save";
    EXPECT_EQ(other->isValid(), 1);

    // The save does the same for a task whose change invalidates its holders.
    SavedFlow* again = flow(71, 4, 1);
    again->holds(command);
    command->setInvalidatesDependents(1);
    makeChanged(command);
    EXPECT_EQ(cache.saveModifiedData(nullptr, 0), 0);
    EXPECT_EQ(again->isValid(), 0);
}

TEST_F(SaveCacheTest, SessionsForAMappingAreAppendedToTheList) {
    TLoaderMapping mapping, otherMapping;
    mapping.m_objectId = 8;
    otherMapping.m_objectId = 9;
    auto* match = cache.hold(new TSessionTask);
    match->setMapping(&mapping);
    cache.hold(new TSessionTask)->setMapping(&otherMapping);
    // A session without a mapping must be passed over, not followed through a null pointer.
    cache.hold(new TSessionTask);
    TSessionTask a, b;
    RWTPtrOrderedVector<TSessionTask> sessions;
    sessions.append(&a);
    sessions.append(&b);
    // The result is the size of the list, 2 entries that were there before plus 1 match, and not
    // the number of sessions found.
    EXPECT_EQ(cache.getSessionsForMapping(sessions, 8), 3);
    EXPECT_EQ(sessions[2], match);
}

TEST_F(SaveCacheTest, TheLockOfANonReusableWorkletIsItsParents) {
    SavedFlow* workflow = flow(71, 1, 1);
    SavedFlow* inner = flow(70, 2, 0, 1);
    // Parent 50 is not held. The lookup answers null and does not fetch the parent, as the call
    // count below shows.
    SavedFlow* orphan = flow(70, 3, 0, 50);
    RWTValOrderedVector<TWorkflow*> unused;
    EXPECT_EQ(cache.getLockableObject(workflow, unused), nullptr);
    EXPECT_EQ(cache.getLockableObject(inner, unused), workflow);
    EXPECT_EQ(cache.getLockableObject(orphan, unused), nullptr);
    EXPECT_EQ(repository.callCount("fetchTask"), 0);

    // The lock reaches flows that are in the cache and name this workflow as their parent; the
    // link by parent id suffices, as holds() was not called.
    cache.propagateLockToFetchedChildren(workflow, 1);
    EXPECT_TRUE(inner->isParentLocked());
    EXPECT_FALSE(orphan->isParentLocked());
    cache.propagateLockToFetchedChildren(inner, 0);
    EXPECT_TRUE(inner->isParentLocked()) << "a non-reusable worklet has no children of its own";
}

TEST_F(SaveCacheTest, AWorkflowIsFetchedIntoTheCacheOnce) {
    // Id 0 names no flow and is turned away before the cache is searched.
    EXPECT_EQ(cache.fetchWorkflowWorklet(0, 0, 1), nullptr);
    EXPECT_EQ(cache.lookups, 0);
    repository.tasks = [this](unsigned id, int) -> TRepositObject* {
        return new SavedFlow(&writes, 71, id, 1);
    };
    TWorkflow* fetched = cache.fetchWorkflowWorklet(7, 0, 0);
    // The test cannot go on without a flow: the next call must return this same pointer from the
    // cache, with the fetch count staying at 1.
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(cache.fetchWorkflowWorklet(7, 0, 1), fetched);
    EXPECT_EQ(repository.callCount("fetchTask"), 1);
    EXPECT_EQ(cache.objects.size(), 1u);

    int deletions = 0;
    repository.tasks = [&](unsigned, int) -> TRepositObject* { return new Counted<TWorkflow>(&deletions); };
    // The double hands back an object even though the fetch reports failure. That object is in no
    // cache, so the fetching code has to delete it.
    repository.setResult("fetchTask", -1);
    EXPECT_EQ(cache.fetchWorkflowWorklet(8, 0, 0), nullptr);
    EXPECT_EQ(deletions, 1) << "a failed fetch leaves nothing behind";
}

// A flow that counts its deletion.
class DyingFlow : public SavedFlow {
  public:
    DyingFlow(WriteLog* log, uint32_t id, int* deaths) : SavedFlow(log, 71, id, 1), m_deaths(deaths) {}
    ~DyingFlow() override { ++*m_deaths; }

  private:
    int* m_deaths;
};

TEST_F(SaveCacheTest, AWorkflowNotHadWholeOrNotHeldIsNotHandedOut) {
    SavedFlow* held = flow(71, 7, 1);
    held->deepFetchResult = -1;
    // With a last argument of 0, the held flow is handed out as it is. With 1 the caller wants it
    // complete, and the failed deep fetch turns the answer to null; the flow stays in the cache.
    EXPECT_EQ(cache.fetchWorkflowWorklet(7, 0, 0), held);
    EXPECT_EQ(cache.fetchWorkflowWorklet(7, 0, 1), nullptr) << "a cached flow that cannot be completed";

    int deletions = 0;
    // Captured by reference below, so setting it to 0 later changes what the next fetched flow
    // does without replacing the callback.
    int deepFetchResult = -1;
    repository.tasks = [&](unsigned id, int) -> TRepositObject* {
        auto* fetched = new DyingFlow(&writes, id, &deletions);
        fetched->deepFetchResult = deepFetchResult;
        return fetched;
    };
    EXPECT_EQ(cache.fetchWorkflowWorklet(8, 0, 1), nullptr) << "a fetched flow that cannot be completed";
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(cache.objects.size(), 1u);

    deepFetchResult = 0;
    // The flow is now fetched and completed, so the refused add is the one thing left to fail.
    // Returning it would give the caller a flow without an owner.
    cache.refuseAdds = 1;
    EXPECT_EQ(cache.fetchWorkflowWorklet(9, 0, 1), nullptr) << "a fetched flow the cache does not take";
    EXPECT_EQ(deletions, 2) << "what nothing holds goes";
    EXPECT_EQ(cache.objects.size(), 1u);
}

// ---- worklet versions for a comparison ----

class WorkletDiffTest : public SaveCacheTest {
  protected:
    WorkletDiffTest() {
        // The repository's own list has worklets 5 and 6, both in version 1; the tests compare
        // against this base.
        for (unsigned id : {5u, 6u}) {
            TRepVersionProps stored;
            stored.setObjectId(id);
            stored.setVersionNumber(1);
            repository.storedWorklets.push_back(stored);
        }
        parent = flow(71, 1, 1);
        // The cached parent stands for version 3. Requests for that version are corrected by
        // unsaved changes, and requests for another are not.
        parent->version = 3;
    }
    std::vector<std::pair<unsigned, unsigned>> fetch(unsigned version, unsigned compareVersion, int rc = 0) {
        RWTPtrOrderedVector<TRepVersionProps> list;
        // A failed expectation here does not end the helper, so the list is still emptied and its
        // elements freed below.
        EXPECT_EQ(cache.getNRWletForDiff(1, version, list, compareVersion), rc);
        std::vector<std::pair<unsigned, unsigned>> out;
        for (size_t i = 0; i < list.entries(); ++i)
            out.emplace_back(list[i]->getObjectId(), list[i]->getVersionNumber());
        list.clearAndDestroy();
        return out;
    }
    SavedFlow* parent;
};

TEST_F(WorkletDiffTest, ChangedWorkletsCorrectTheStoredList) {
    SavedFlow* changed = flow(70, 5, 0, 1);
    changed->m_props.setVersionNumber(9);
    makeChanged(changed);
    SavedFlow* added = flow(70, 7, 0, 1);
    added->m_props.setVersionNumber(4);
    makeNew(added);
    SavedFlow* dropped = flow(70, 8, 0, 1);
    makeNew(dropped);
    dropped->setDeleted(1);
    SavedFlow* untouched = flow(70, 6, 0, 1);
    untouched->m_props.setVersionNumber(7);
    SavedFlow* elsewhere = flow(70, 10, 0, 2);
    makeNew(elsewhere);
    // Worklet 5 takes its changed version 9, and new worklet 7 is added. Worklet 6 keeps the
    // stored 1, since its cached 7 is not a change. Worklet 8 was created and dropped, and worklet
    // 10 belongs to parent 2, so both are missing.
    EXPECT_EQ(fetch(3, 0), (std::vector<std::pair<unsigned, unsigned>>{{5, 9}, {6, 1}, {7, 4}}));
}

TEST_F(WorkletDiffTest, AParentHeldInAnotherVersionLeavesTheStoredListAlone) {
    makeNew(flow(70, 7, 0, 1));
    EXPECT_EQ(fetch(2, 0), (std::vector<std::pair<unsigned, unsigned>>{{5, 1}, {6, 1}}));
    // The comparison version decides which version is looked for.
    EXPECT_EQ(fetch(2, 3).size(), 3u);
    cache.readOnly = 1;
    EXPECT_EQ(fetch(3, 0).size(), 2u) << "a read-only folder has no changes of its own";
    EXPECT_EQ(repository.callCount("fetchNRWletForDiff"), 3);
    cache.readOnly = 0;
    repository.setResult("fetchNRWletForDiff", -1);
    // A failed fetch gives an empty list and not the cached changes alone, which would look like a
    // complete answer.
    EXPECT_TRUE(fetch(3, 0, -1).empty());
}

TEST_F(WorkletDiffTest, ANonReusableParentGivesFailure) {
    parent->m_reusable = 0;
    EXPECT_TRUE(fetch(3, 0, -1).empty());
    // The parent is refused before the repository is asked.
    EXPECT_EQ(repository.callCount("fetchNRWletForDiff"), 0);
}

// ---- the pre-save check element ----

TEST_F(SaveCacheTest, ACheckElementCarriesTheSourceDefinitionAndTheObject) {
    std::unique_ptr<TRepDBD> dbd(makeDbd(&repository, 30, 31, kFolder, u"ORA", u"SRC"));
    dbd->getSource()->setBusinessName(u"Orders");
    TPreSaveChkElem check;
    // The source brings the name of its definition into the element, while the save action is
    // taken over as passed. The result 1 means success.
    EXPECT_EQ(check.init(dbd->getSource(), 2), 1);
    EXPECT_EQ(check.getObject(), dbd->getSource());
    EXPECT_EQ(check.dbdName, QvUString(u"ORA"));
    EXPECT_EQ(check.businessName, QvUString(u"Orders"));
    EXPECT_EQ(check.objectType, 1u);
    EXPECT_EQ(check.saveAction, 2u);
    EXPECT_EQ(check.GetRuntimeClass()->m_wClassId, CLASSID_RPreSaveChkElem);

    TRepTarget target;
    target.m_objectId = 4;
    target.setBusinessName(u"Facts");
    RPreSaveChkElem plain;
    EXPECT_EQ(plain.init(&target, 1), 1);
    // A target has no definition above it, so the name stays empty and is not an error.
    EXPECT_TRUE(plain.dbdName.isEmpty());
    EXPECT_EQ(plain.businessName, QvUString(u"Facts"));

    // No write happens here, so the task needs no log.
    SavedTask command(nullptr, 58, 3);
    EXPECT_EQ(plain.init(&command, 3), 1);
    EXPECT_EQ(plain.kindValue, 1u) << "tasks are marked as such";
}

}  // namespace
