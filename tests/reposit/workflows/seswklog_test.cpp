// Run-log records: the class list of the folder; the run tree through the archive (parents
// restored only from a reference to the enclosing run, tags in any order); the tags each record
// writes; the searches, orders and updates of a run; session and cache records; copies; and
// forged and damaged bytes.

#include "reposit/workflows/seswklog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/classlist.h"
#include "tests/support/hostilebytes.h"

namespace {

using msgs_test::blockTags;
using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::ScriptedObject;
using msgs_test::writeRoot;
using msgs_test::writeScripted;

// A text that cannot be read fails the test but still returns a date, since a function with a
// result cannot use a fatal assertion.
QvDate dateAt(const char16_t* text) {
    QvDate d;
    EXPECT_EQ(d.Set(text), 0) << "bad test date";
    return d;
}

// Makes a task-instance run of workflow 7, run 9, the same ids as in sampleRun(), so that records
// made apart can compare as equal. Mind the order of the arguments, instance before task. The
// record is the caller's until addChild accepts it.
TRepTaskInstRunLog* taskRun(uint32_t instId, uint32_t taskId, uint32_t workletRunId = 0) {
    auto* t = new TRepTaskInstRunLog;
    t->setWorkflowId(7);
    t->setWorkflowRunId(9);
    t->setObjectId(instId);
    t->setTaskId(taskId);
    t->setTaskType(58);
    t->setWorkletRunId(workletRunId);
    t->setName(u"cmd");
    t->setStartTime(dateAt(u"01/02/2024 10:00:00"));
    return t;
}

// The child run id is the one the worklet's own children carry as their worklet run id, and the
// one deepFindWorkletChild searches by. The task id follows from the instance: instance 4 gets
// task 44.
TRepWorkletRunLog* workletRun(uint32_t instId, uint32_t childRunId) {
    auto* k = new TRepWorkletRunLog;
    k->setWorkflowId(7);
    k->setWorkflowRunId(9);
    k->setObjectId(instId);
    k->setTaskId(40 + instId);
    k->setChildRunId(childRunId);
    k->setName(u"wklt");
    return k;
}

// A workflow run with a task-instance child and a worklet child that holds a task child, links
// and variable values.
std::unique_ptr<TRepWorkflowRunLog> sampleRun() {
    // Several tests lean on the shape built here: child 0 is the task instance 3, child 1 the
    // worklet 4 with the task 5 inside, and each of the two runs has one link. Changing it means
    // going through the indexes and counts they use.
    auto w = std::make_unique<TRepWorkflowRunLog>();
    w->setWorkflowId(7);
    w->setWorkflowRunId(9);
    w->setName(u"wf");
    w->setStartTime(dateAt(u"01/02/2024 09:59:00"));
    w->setUserName(u"ann");
    w->setLogFile(u"wf.log");
    w->setRunStatusCode(6);
    w->addChild(taskRun(3, 30));
    TRepWorkletRunLog* k = workletRun(4, 50);
    // The 50 repeats the worklet's child run id, which ties this task to the run of that worklet.
    k->addChild(taskRun(5, 31, 50));
    k->addDependency(5, 6);
    w->addChild(k);
    w->addDependency(3, 4);
    auto* v = new TRepWorkflowVarRunLog;
    v->setVarName(u"$$count");
    v->setVarValue(u"12");
    w->getVarLogs()->append(v);
    return w;
}

TEST(SeswkClasses, EveryClassOfTheFolderIsRegisteredUnderItsIdAndBase) {
    // The rows come from the folder's own class list, so a class added to that list is tested here
    // without further work. If it cannot be created it must also be entered in neverCreated.
    const std::vector<ClassListRow> rows = {REPOSIT_WORKFLOW_CLASSES(CLASSLIST_ROW)};
    const std::vector<TRuntimeClass*> classes = expectClassesRegistered(rows);
    // The run-tree classes that only stand for their kinds.
    const std::vector<unsigned short> neverCreated = {CLASSID_TLogNode, CLASSID_TRepTaskLog,
                                                      CLASSID_TWorkflowWorkletLog};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        // Fatal, as the next line calls through the pointer.
        ASSERT_NE(classes[i], nullptr);
        std::unique_ptr<TObject> made(classes[i]->CreateObject());
        const bool abstract =
            std::find(neverCreated.begin(), neverCreated.end(), rows[i].id) != neverCreated.end();
        // Works in both directions: a class in neverCreated must give null, and any other must
        // give an object.
        EXPECT_EQ(made == nullptr, abstract);
    }
}

// ---- the run tree through the archive ----

TEST(RunTreeArchive, AWorkflowRunReadsBackEqualWithItsChildrensParents) {
    auto w = sampleRun();
    RefAssertScope asserts;
    const Bytes bytes = writeRoot(*w);
    auto object = readRoot(bytes);
    auto* back = dynamic_cast<TRepWorkflowRunLog*>(object.get());
    ASSERT_NE(back, nullptr);
    // The bytes are compared as well as the records, because equality says less: two task runs can
    // be equal while their times and status differ, as the test of updateChild shows.
    EXPECT_EQ(writeRoot(*back), bytes);
    EXPECT_TRUE(*back == *w);
    EXPECT_EQ(back->getParent(), nullptr);
    ASSERT_EQ(back->getChildCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(*back->getChild(i) == *w->getChild(i)) << i;
        // The parent must be the run that was read, not the one that was written.
        EXPECT_EQ(back->getChild(i)->getParent(), back) << i;
    }
    auto* k = dynamic_cast<TRepWorkletRunLog*>(back->getChild(1));
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->getChildCount(), 1u);
    EXPECT_EQ(k->getChild(0)->getParent(), k);
    EXPECT_EQ(k->getChild(0)->getParentLogNode(TRepWorkletRunLog::kNodeType), k);
    // The search for a parent goes upwards through the tree: from the same task it stops at the
    // worklet for one node type and passes on to the workflow run for the other.
    EXPECT_EQ(k->getChild(0)->getParentLogNode(TRepWorkflowRunLog::kNodeType), back);
    EXPECT_EQ(k->getWflowDepRunLogList()->entries(), 1u);
    ASSERT_EQ(back->getVarLogs()->entries(), 1u);
    EXPECT_EQ(back->getVarLogs()->first()->getVarValue(), QvUString(u"12"));
    EXPECT_EQ(back->getStartTime(), w->getStartTime());
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(RunTreeArchive, AChildArchivedAloneCarriesNoParent) {
    auto w = sampleRun();
    // The task inside the worklet, two levels down, so there is a parent that could have been
    // written.
    TRepTaskLog* child = dynamic_cast<TRepWorkletRunLog*>(w->getChild(1))->getChild(0);
    ASSERT_NE(child->getParent(), nullptr);
    // Block 0 is where a record keeps the reference to its parent. It stays empty here, since the
    // parent is not part of what is being archived and would otherwise be drawn in with its whole
    // tree.
    EXPECT_TRUE(blockTags(*child, 0).empty());
    const Bytes bytes = writeRoot(*child);
    auto back = readRoot(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dynamic_cast<TLogNode*>(back.get())->getParent(), nullptr);
    // Taking the original as a TLogNode makes both sides of the comparison the same base type.
    const TLogNode& original = *child;
    EXPECT_TRUE(*dynamic_cast<TLogNode*>(back.get()) == original);
}

// The blocks of a task-instance run, as a peer may send them.
struct RunFields {
    // The two flags are independent, which gives the four combinations the test runs through.
    bool reversed;
    bool unknownTag;
};

// Writes the three blocks by hand, one for each level of the class. Tags are counted anew in each
// block: tag 1 is the workflow id, 7, in the second block and the worklet run id, 50, in the
// third.
void writeTaskRunBlocks(QvArchive& ar, const RunFields& how) {
    msgs_test::emptyBlock(ar);  // no parent
    auto block = [&](std::vector<std::function<void()>> fields) {
        ar.writeObjectBegin();
        // The unknown tag comes before the known ones, so a reader that stopped at it, instead of
        // passing over its value, would lose the whole block.
        if (how.unknownTag) ar.writeString(99, u"from a later version");
        // The fields are held as functions and called afterwards, so that turning the list round
        // changes the order on the wire and nothing else.
        if (how.reversed) std::reverse(fields.begin(), fields.end());
        for (auto& f : fields) f();
        ar.writeObjectEnd();
    };
    block({[&] { ar.writeUInt(1, 7); }, [&] { ar.writeUInt(2, 9); }, [&] { ar.writeString(4, u"cmd"); },
           [&] { ar.writeString(5, u"01/02/2024 10:00:00"); }, [&] { ar.writeUInt(9, 3); }});
    block({[&] { ar.writeUInt(1, 50); }, [&] { ar.writeUInt(2, 5); }, [&] { ar.writeUInt(3, 58); },
           [&] { ar.writeUInt(4, 31); }, [&] { ar.writeUInt(5, 1); }});
}

TEST(RunTreeArchive, TagsInAnotherOrderOrAnUnknownTagGiveTheSameRecord) {
    // The same values as in writeTaskRunBlocks, given through the setters. Tag 5 of the last block
    // has no counterpart here: it is sent as 1, which must be what a new record holds already.
    TRepTaskInstRunLog expected;
    expected.setWorkflowId(7);
    expected.setWorkflowRunId(9);
    expected.setName(u"cmd");
    expected.setStartTime(dateAt(u"01/02/2024 10:00:00"));
    expected.setRunStatusCode(3);
    expected.setWorkletRunId(50);
    expected.setObjectId(5);
    expected.setTaskType(58);
    expected.setTaskId(31);
    const Bytes reference = writeRoot(expected);
    for (RunFields how :
         {RunFields{false, false}, RunFields{true, false}, RunFields{false, true}, RunFields{true, true}}) {
        SCOPED_TRACE(testing::Message() << "reversed " << how.reversed << " unknown " << how.unknownTag);
        auto back = readRoot(
            writeScripted(CLASSID_TRepTaskInstRunLog, [&](QvArchive& ar) { writeTaskRunBlocks(ar, how); }));
        ASSERT_NE(back, nullptr);
        // Writing always uses the record's own order, so the bytes are equal whatever order they
        // arrived in. One comparison thus covers all the fields.
        EXPECT_EQ(writeRoot(*back), reference);
    }
}

// Bytes a peer may forge: a parent that is not the run enclosing the record, a list element of
// another class. Every one fails the read; the sanitizer sees that nothing leaks.
TEST(RunTreeArchive, AParentOtherThanTheEnclosingRunOrAForeignListElementFailsTheRead) {
    // A record of class id, with its parent field written by parent (null: none).
    auto record = [](unsigned short id, std::function<void(QvArchive&)> parent) {
        // The function is captured by value, because the script runs later, when the archive
        // reaches the object. It fills the first of the three blocks, where tag 2 is the parent,
        // and leaves the other two empty.
        return std::make_shared<ScriptedObject>(id, [parent](QvArchive& ar) {
            ar.writeObjectBegin();
            if (parent) parent(ar);
            ar.writeObjectEnd();
            msgs_test::emptyBlock(ar);
            msgs_test::emptyBlock(ar);
        });
    };
    // A workflow run holding elements in list tag.
    auto run = [](short tag, std::vector<std::shared_ptr<TObject>> elements) {
        // A workflow run has four blocks, and its lists are in the third: tag 1 the variables, 2
        // the links, 3 the children. The elements are captured as shared pointers, so they live
        // until the script has written them.
        return [tag, elements](QvArchive& ar) {
            msgs_test::emptyBlock(ar);
            msgs_test::emptyBlock(ar);
            ar.writeObjectBegin();
            const unsigned h = ar.writeArrayBegin(tag, static_cast<unsigned>(elements.size()));
            for (const auto& e : elements) ar.writeArrayElement(e.get());
            ar.writeArrayEnd(h);
            ar.writeObjectEnd();
            msgs_test::emptyBlock(ar);
        };
    };
    struct Row {
        const char* name;
        std::function<Bytes()> bytes;
        bool reads;
    };
    const Row rows[] = {
        {"child refers to the enclosing run",
         [&] {
             // The script needs the address of an object that does not exist yet. It captures self
             // by reference and runs only inside writeRoot, after self has been set, so the child
             // refers to a root the archive is already writing.
             const TObject* self = nullptr;
             ScriptedObject root(CLASSID_TRepWorkflowRunLog, [&](QvArchive& ar) {
                 run(3,
                     {record(CLASSID_TRepTaskInstRunLog, [&](QvArchive& a) { a.writeObject(2, self); })})(ar);
             });
             self = &root;
             return writeRoot(root);
         },
         true},
        {"root refers to itself",
         [&] {
             // The same device as above, but the record is the root. No run encloses it, so a
             // reference to itself is no valid parent.
             const TObject* self = nullptr;
             ScriptedObject root(CLASSID_TRepTaskInstRunLog, [&](QvArchive& ar) {
                 ar.writeObjectBegin();
                 ar.writeObject(2, self);
                 ar.writeObjectEnd();
                 msgs_test::emptyBlock(ar);
                 msgs_test::emptyBlock(ar);
             });
             self = &root;
             return writeRoot(root);
         },
         false},
        {"root brings a parent of its own",
         [&] {
             // This parent is a whole object of its own inside the field, not a reference to one
             // already written.
             TRepWorkflowRunLog stranger;
             return writeScripted(CLASSID_TRepTaskInstRunLog, [&](QvArchive& ar) {
                 ar.writeObjectBegin();
                 ar.writeObject(2, &stranger);
                 ar.writeObjectEnd();
                 msgs_test::emptyBlock(ar);
                 msgs_test::emptyBlock(ar);
             });
         },
         false},
        {"child brings a parent of its own",
         [&] {
             auto stranger = std::make_shared<TRepWorkflowRunLog>();
             return writeScripted(CLASSID_TRepWorkflowRunLog,
                                  run(3, {record(CLASSID_TRepTaskInstRunLog, [stranger](QvArchive& a) {
                                          a.writeObject(2, stranger.get());
                                      })}));
         },
         false},
        {"child refers to its sibling",
         [&] {
             // The sibling is written first, as element 0, and the same pointer is used again in
             // the second child. The reference is therefore to an object the archive knows, and to
             // a run record, but not to the enclosing one.
             auto first = record(CLASSID_TRepTaskInstRunLog, nullptr);
             return writeScripted(CLASSID_TRepWorkflowRunLog,
                                  run(3, {first, record(CLASSID_TRepTaskInstRunLog, [first](QvArchive& a) {
                                              a.writeObject(2, first.get());
                                          })}));
         },
         false},
        {"a link among the children",
         [&] {
             return writeScripted(CLASSID_TRepWorkflowRunLog,
                                  run(3, {std::make_shared<TRepWorkflowDepRunLog>()}));
         },
         false},
        {"a variable among the links",
         [&] {
             return writeScripted(CLASSID_TRepWorkflowRunLog,
                                  run(2, {std::make_shared<TRepWorkflowVarRunLog>()}));
         },
         false},
        {"a link among the variables",
         [&] {
             return writeScripted(CLASSID_TRepWorkflowRunLog,
                                  run(1, {std::make_shared<TRepWorkflowDepRunLog>()}));
         },
         false},
        {"a detail among a session's instance logs",
         [&] {
             // Tag 17 of a session holds its instance logs. A detail is a record that belongs one
             // level further down.
             return writeScripted(CLASSID_TRepSessTaskLog, [](QvArchive& ar) {
                 TRepSessWidgInstLogDetail detail;
                 ar.writeObjectBegin();
                 const unsigned h = ar.writeArrayBegin(17, 1);
                 ar.writeArrayElement(&detail);
                 ar.writeArrayEnd(h);
                 ar.writeObjectEnd();
             });
         },
         false},
        {"a cache log among the entries",
         [&] {
             // Tag 5 of a cache log is for entries. A cache log may stand inside another one, but
             // in the list of tag 4.
             return writeScripted(CLASSID_TRepWorkflowCacheLog, [](QvArchive& ar) {
                 TRepWorkflowCacheLog inner;
                 ar.writeObjectBegin();
                 const unsigned h = ar.writeArrayBegin(5, 1);
                 ar.writeArrayElement(&inner);
                 ar.writeArrayEnd(h);
                 ar.writeObjectEnd();
             });
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RefAssertScope asserts;
        auto back = readRoot(row.bytes());
        // A null result is how a failed read shows. The first row is the one that must succeed;
        // without it a reader that refused all parents would pass.
        EXPECT_EQ(back != nullptr, row.reads);
        if (row.reads) {
            auto* w = dynamic_cast<TRepWorkflowRunLog*>(back.get());
            ASSERT_NE(w, nullptr);
            ASSERT_EQ(w->getChildCount(), 1u);
            EXPECT_EQ(w->getChild(0)->getParent(), w);
        }
    }
}

// ---- tag streams ----

TEST(RunLogTags, EachRecordWritesItsTagsInWireOrder) {
    TRepSessWidgInstLog inst;
    inst.setTaskId(77);
    TRepSessWidgInstLog withDetails;
    // setDetails copies, so the list and the detail in it are still the test's and are destroyed
    // right after.
    TRepSessWidgInstLog::Details details;
    details.append(new TRepSessWidgInstLogDetail);
    withDetails.setDetails(&details);
    details.clearAndDestroy();
    TRepSessTaskLog session;
    TRepSessTaskLog sessionWithoutList;
    // Null takes the list away altogether, and with it tag 17. The session above keeps the list it
    // was made with, and writes the tag although the list is empty.
    sessionWithoutList.setWidgInstLogs(nullptr);
    // A cache log with both lists comes from the host's bytes.
    auto cache = readRoot(writeScripted(CLASSID_TRepWorkflowCacheLog, [](QvArchive& ar) {
        ar.writeObjectBegin();
        TRepWorkflowCacheLog worklet;
        unsigned h = ar.writeArrayBegin(4, 1);
        ar.writeArrayElement(&worklet);
        ar.writeArrayEnd(h);
        // An empty list is written as a list of no elements, which is not the same as leaving the
        // tag out.
        h = ar.writeArrayBegin(5, 0);
        ar.writeArrayEnd(h);
        ar.writeObjectEnd();
    }));
    ASSERT_NE(cache, nullptr);
    TRepWorkflowCacheLog plainCache;
    auto run = sampleRun();

    struct Row {
        const char* name;
        const TObject* object;
        // The number of the block to look at. Each class in the line of descent writes one,
        // counted from the base: 0 for the node, 1 for the task log, then those of the more
        // derived classes.
        int level;
        std::vector<short> tags;
    };
    // The order on the wire is not the order of the numbers: 23 stands between 4 and 5. Since
    // readers take the tags in any order, a change here would show in no round trip, only in this
    // list.
    const std::vector<short> instTags = {1,  2,  3,  4,  23, 5,  6,  7,  8,  9,  10, 11,
                                         12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    std::vector<short> instWithDetails = instTags;
    instWithDetails.push_back(24);
    // Here too the lists show the order of writing: a session writes 17 after 19, a cache log
    // writes 3 before 2 and 5 before 4. The node block of the workflow run is empty because a root
    // has no parent to write.
    const Row rows[] = {
        {"transformation-instance log", &inst, 0, instTags},
        {"with details", &withDetails, 0, instWithDetails},
        {"session task log",
         &session,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 17}},
        {"session task log without list",
         &sessionWithoutList,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19}},
        {"cache log", cache.get(), 0, {1, 3, 2, 5, 4}},
        {"cache log without worklets", &plainCache, 0, {1, 3, 2, 5}},
        {"workflow run, node", run.get(), 0, {}},
        {"workflow run, task log", run.get(), 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"workflow run, lists", run.get(), 2, {1, 2, 3, 4}},
        {"workflow run, own", run.get(), 3, {1, 2, 3, 4, 5}},
        {"task-instance run, own", run->getChild(0), 2, {1, 2, 3, 4, 5, 6, 7}},
        {"worklet run, own", run->getChild(1), 3, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(blockTags(*row.object, row.level), row.tags);
    }
    EXPECT_EQ(blockTags(TRepWorkflowCacheEntry(), 0), (std::vector<short>{1, 2, 3, 4}));
    EXPECT_EQ(blockTags(TRepWorkflowDepRunLog(), 0), (std::vector<short>{1, 2, 3, 4, 5}));
    EXPECT_EQ(blockTags(TRepWorkflowVarRunLog(), 0), (std::vector<short>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(blockTags(TRepSessWidgInstLogDetail(), 0), (std::vector<short>{1, 2, 3, 4}));
}

TEST(RunLogTags, TheTaskIdWrittenBeforeTag5AndTheTaskStateThatIsNotWritten) {
    TRepSessWidgInstLog inst;
    inst.setTaskId(77);
    // The two ids differ, so a reader that put one in the place of the other would be found out.
    inst.setTaskInstId(5);
    auto instBack = readRoot(writeRoot(inst));
    ASSERT_NE(dynamic_cast<TRepSessWidgInstLog*>(instBack.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TRepSessWidgInstLog*>(instBack.get())->getTaskId(), 77u);
    EXPECT_EQ(dynamic_cast<TRepSessWidgInstLog*>(instBack.get())->getTaskInstId(), 5u);

    TRepSessTaskLog session;
    session.setTaskState(4);
    session.setMappingVersion(3);
    session.addWidgInstLog(new TRepSessWidgInstLog(inst));
    auto back = readRoot(writeRoot(session));
    auto* s = dynamic_cast<TRepSessTaskLog*>(back.get());
    ASSERT_NE(s, nullptr);
    // The state was set to 4 and comes back as 0, as a session does not write it. The mapping
    // version beside it shows that the rest of the record did arrive.
    EXPECT_EQ(s->getTaskState(), 0u);
    EXPECT_EQ(s->getMappingVersion(), 3u);
    ASSERT_EQ(s->getWidgInstLogs()->entries(), 1u);
    EXPECT_TRUE(*s->getWidgInstLogs()->first() == inst);
}

// ---- a run's searches and updates ----

TEST(RunLogRecords, ARunIsInProgressForStatuses6To11) {
    TRepTaskInstRunLog t;
    // The range starts at 0 and ends at 12, so both edges are tested from outside and inside: 5
    // and 12 are not running, 6 and 11 are.
    for (uint32_t status = 0; status <= 12; ++status) {
        t.setRunStatusCode(status);
        EXPECT_EQ(t.isCurrentlyRunning(), status >= 6 && status <= 11 ? 1 : 0) << status;
    }
}

TEST(RunLogRecords, DependenciesAreKeptOncePerPairInLexicographicOrder) {
    TRepWorkflowRunLog w;
    // The ids are set before any link is added, since a new link takes them from the run; the loop
    // below checks the run id for each.
    w.setWorkflowId(7);
    w.setWorkflowRunId(9);
    // Six calls with two pairs repeated, 1 to 9 and 4 to 2, and none of them in order. Four links
    // must remain, sorted by the first id and then by the second.
    for (auto [from, to] : {std::pair{4u, 2u}, {1u, 9u}, {4u, 1u}, {1u, 9u}, {2u, 3u}, {4u, 2u}})
        w.addDependency(from, to);
    const auto* deps = w.getWflowDepRunLogList();
    ASSERT_EQ(deps->entries(), 4u);
    const std::pair<uint32_t, uint32_t> expected[] = {{1, 9}, {2, 3}, {4, 1}, {4, 2}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*deps)[i]->getFromTaskInstId(), expected[i].first) << i;
        EXPECT_EQ((*deps)[i]->getToTaskInstId(), expected[i].second) << i;
        EXPECT_EQ((*deps)[i]->getWorkflowRunId(), 9u);
    }
    // Links of other runs in the list (as an archive may bring) are searched through as well.
    w.getWflowDepRunLogList()->insert(new TRepWorkflowDepRunLog(1, 1, 1, 5, 6));
    w.addDependency(5, 6);
    EXPECT_EQ(deps->entries(), 5u);

    // Lexicographic over all five ids.
    struct Case {
        TRepWorkflowDepRunLog a, b;
        int less;
    };
    // In the rows that differ, the ids after the deciding one mostly point the other way, as in 1,
    // 2, 9 against 1, 3, 0. A comparison that let a later id count would get them wrong. The equal
    // pair must give 0.
    const Case cases[] = {
        {{1, 9, 9, 9, 9}, {2, 0, 0, 0, 0}, 1}, {{1, 2, 9, 9, 9}, {1, 3, 0, 0, 0}, 1},
        {{1, 2, 3, 9, 9}, {1, 2, 4, 0, 0}, 1}, {{1, 2, 3, 4, 9}, {1, 2, 3, 5, 0}, 1},
        {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 6}, 1}, {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 0},
        {{2, 0, 0, 0, 0}, {1, 9, 9, 9, 9}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a < c.b, c.less);
}

TEST(RunLogRecords, DeepFindLooksOnlyAtWorkletRunsAtAnyDepth) {
    TRepWorkflowRunLog w;
    // The decoy has the number 500 as its instance id and the node type of a worklet as its task
    // type. Neither makes it a worklet run, so the search for run 500 must pass it by and find
    // inner, two levels down.
    TRepTaskInstRunLog* decoy = taskRun(500, 1);
    decoy->setTaskType(TRepWorkletRunLog::kNodeType);  // an instance of a worklet task
    w.addChild(decoy);
    TRepWorkletRunLog* outer = workletRun(2, 10);
    TRepWorkletRunLog* inner = workletRun(3, 500);
    outer->addChild(taskRun(500, 2, 10));
    outer->addChild(inner);
    w.addChild(outer);
    struct Case {
        uint32_t runId;
        TRepWorkletRunLog* found;
    };
    // The out parameter starts at a real object, so that a miss which left it alone would be
    // noticed: for run 11 it must have become null.
    TRepWorkletRunLog stale;
    for (const Case& c : {Case{500, inner}, Case{10, outer}, Case{11, nullptr}}) {
        TRepWorkletRunLog* out = &stale;
        EXPECT_EQ(w.deepFindWorkletChild(c.runId, out), c.found ? 1 : 0) << c.runId;
        EXPECT_EQ(out, c.found) << c.runId;
    }
    TRepTaskLog* child = nullptr;
    EXPECT_EQ(w.findTaskChild(500, child), 1);
    EXPECT_EQ(child, decoy);
    // findTaskChild goes by instance id and looks at direct children only. Instance 3 exists, but
    // inside outer, so it is not found and the pointer is cleared.
    EXPECT_EQ(w.findTaskChild(3, child), 0);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(inner->getParentLogNode(TRepWorkletRunLog::kNodeType), outer);
    // The search starts at the parent and not at the node itself: outer is a worklet run, yet it
    // has none above it.
    EXPECT_EQ(outer->getParentLogNode(TRepWorkletRunLog::kNodeType), nullptr);
}

// An update finds the child that is equal by its ids and takes over times, error and status. The
// names stay as they are in the tree: the task name sent is not copied, and the empty name sent
// does not wipe out "cmd".
TEST(RunLogRecords, UpdateChildCopiesTheRunDataIntoTheEqualChild) {
    auto w = sampleRun();
    TRepTaskInstRunLog ended;  // equal to the first child, with the end of its run
    ended.setWorkflowId(7);
    ended.setWorkflowRunId(9);
    ended.setObjectId(3);
    ended.setTaskId(30);
    ended.setStartTime(dateAt(u"01/02/2024 10:00:05"));
    ended.setEndTime(dateAt(u"01/02/2024 10:05:00"));
    ended.setRunErrCode(36);
    ended.setRunErrMsg(u"failed");
    ended.setRunStatusCode(5);
    ended.setTaskName(u"not copied");
    // The start times already differ by five seconds and the status differs too, so the match can
    // rest on neither of them.
    ASSERT_EQ(w->findChild(&ended), 1);
    w->updateChild(&ended);
    auto* child = dynamic_cast<TRepTaskInstRunLog*>(w->getChild(0));
    EXPECT_EQ(child->getStartTime(), ended.getStartTime());
    EXPECT_EQ(child->getEndTime(), ended.getEndTime());
    EXPECT_EQ(child->getRunErrorCode(), 36u);
    EXPECT_EQ(child->getRunErrorMsg(), QvUString(u"failed"));
    EXPECT_EQ(child->getRunStatusCode(), 5u);
    EXPECT_EQ(child->getTaskName(), QvUString());
    EXPECT_EQ(child->getName(), QvUString(u"cmd"));
    // The worklet child is of another class: never equal, untouched.
    EXPECT_EQ(w->getChild(1)->getRunErrorCode(), 0u);
}

TEST(RunLogRecords, AWorkletWithoutListsKeepsNothing) {
    // This constructor argument makes a worklet run that has no lists. Everything that would add
    // to a list must then do nothing, and the getters of the lists give null rather than an empty
    // list.
    TRepWorkletRunLog k(1);
    auto* t = taskRun(3, 30);
    EXPECT_EQ(k.addChild(t), 0);
    k.addDependency(1, 2);
    k.updateChild(t);
    delete t;  // refused: still the caller's
    EXPECT_EQ(k.getChildCount(), 0u);
    // An index with no child behind it gives null.
    EXPECT_EQ(k.getChild(0), nullptr);
    EXPECT_EQ(k.getWflowDepRunLogList(), nullptr);
    EXPECT_EQ(k.getVarLogs(), nullptr);
    // A task-instance run refuses children as well, and again the refused record is left to the
    // caller to delete.
    TRepTaskInstRunLog leaf;
    TRepTaskInstRunLog* other = taskRun(4, 40);
    EXPECT_EQ(leaf.addChild(other), 0);
    delete other;
    // Written without lists.
    EXPECT_EQ(blockTags(k, 2), (std::vector<short>{4}));
}

// ---- orders and equality ----

TEST(RunLogOrder, WorkflowRunsGoByStartThenEndAndAnEmptyStartIsTheZeroDate) {
    struct Case {
        const char16_t *startA, *endA, *startB, *endB;
        int less;
    };
    // The end decides only between equal starts. A run with no start sorts before one that started
    // in 1971, and two runs with neither date are not less than each other.
    const Case cases[] = {
        {u"01/01/2024 00:00:00", u"", u"01/02/2024 00:00:00", u"", 1},
        {u"01/02/2024 00:00:00", u"", u"01/01/2024 00:00:00", u"", 0},
        {u"01/01/2024 00:00:00", u"01/01/2024 01:00:00", u"01/01/2024 00:00:00", u"01/01/2024 02:00:00", 1},
        {u"01/01/2024 00:00:00", u"01/01/2024 02:00:00", u"01/01/2024 00:00:00", u"01/01/2024 01:00:00", 0},
        {u"", u"", u"01/01/1971 00:00:00", u"", 1},
        {u"01/01/1971 00:00:00", u"", u"", u"", 0},
        {u"", u"", u"", u"", 0},
    };
    for (const Case& c : cases) {
        TRepWorkflowRunLog a, b;
        // Had the workflow id taken part in the order, 9 against the untouched id of b would have
        // turned some of the rows round.
        a.setWorkflowId(9);  // not consulted
        // An empty text means that the setter is not called, so the date stays as the constructor
        // left it.
        if (*c.startA) a.setStartTime(dateAt(c.startA));
        if (*c.endA) a.setEndTime(dateAt(c.endA));
        if (*c.startB) b.setStartTime(dateAt(c.startB));
        if (*c.endB) b.setEndTime(dateAt(c.endB));
        // The distance from the start of the table is the number of the row, shown when a check
        // fails.
        EXPECT_EQ(a < b, c.less) << &c - cases;
    }
}

TEST(RunLogOrder, TaskRunsOfOneWorkletRunGoByTaskIdThenInstanceId) {
    struct Case {
        uint32_t taskA, instA, taskB, instB;
        int less;
    };
    // In the first two rows the instance ids run against the task ids, so the task id has to win.
    // The next two share task 3 and are decided by the instance.
    const Case cases[] = {
        {1, 9, 2, 1, 1}, {2, 1, 1, 9, 0}, {3, 4, 3, 5, 1}, {3, 5, 3, 4, 0}, {3, 4, 3, 4, 0}};
    for (const Case& c : cases) {
        std::unique_ptr<TRepTaskInstRunLog> a(taskRun(c.instA, c.taskA, 50)),
            b(taskRun(c.instB, c.taskB, 50));
        EXPECT_EQ(*a < *b, c.less) << &c - cases;
        std::unique_ptr<TRepWorkletRunLog> ka(workletRun(c.instA, 1)), kb(workletRun(c.instB, 1));
        // workletRun derives the task id from the instance, which would make the two orders the
        // same, so the ids of the row are put in its place.
        ka->setTaskId(c.taskA);
        kb->setTaskId(c.taskB);
        EXPECT_EQ(*ka < *kb, c.less) << "worklets " << &c - cases;
    }
}

TEST(RunLogOrder, RecordsOfAnotherClassAreNeitherEqualNorLess) {
    std::unique_ptr<TRepTaskInstRunLog> t(taskRun(3, 30));
    std::unique_ptr<TRepWorkletRunLog> k(workletRun(3, 1));
    // Now the task run and the worklet run agree in workflow, run, instance and task. The class is
    // what keeps them apart.
    k->setTaskId(30);
    TRepWorkflowRunLog w;
    w.setWorkflowId(7);
    w.setWorkflowRunId(9);
    const TLogNode* nodes[] = {t.get(), k.get(), &w};
    for (const TLogNode* a : nodes)
        for (const TLogNode* b : nodes) {
            // Each pair is tried in both directions; a node against itself is left out, as it
            // would rightly be equal.
            if (a == b) continue;
            EXPECT_EQ(*a == *b, 0);
            EXPECT_EQ(*a < *b, 0);
        }
    TRepWorkflowCacheLog cache;
    TRepWorkflowCacheEntry entry;
    // The operators are called by name and in both directions, so that each class's own operator
    // has to answer for a record that is not of its class.
    EXPECT_EQ(cache.operator==(entry), 0);
    EXPECT_EQ(cache.operator<(entry), 0);
    EXPECT_EQ(entry.operator==(cache), 0);
    EXPECT_EQ(entry.operator<(cache), 0);
    EXPECT_EQ(TRepSessTaskLog().operator==(TRepSessWidgInstLog()), 0);
    EXPECT_EQ(TRepWorkflowDepRunLog().operator==(TRepWorkflowVarRunLog()), 0);
    EXPECT_EQ(TRepWorkflowDepRunLog().operator<(TRepWorkflowVarRunLog()), 0);
}

// ---- cache logs and session details ----

TEST(CacheLog, LookupIgnoresTheNameAndAMissingWorkletListFindsNothing) {
    auto object = readRoot(writeScripted(CLASSID_TRepWorkflowCacheLog, [](QvArchive& ar) {
        ar.writeObjectBegin();
        // The ids are sent out of order on purpose; their values are checked once the record has
        // been read.
        ar.writeUInt(2, 9);
        ar.writeUInt(3, 0);
        ar.writeUInt(1, 7);
        // The entry is itself read from bytes, which gives it a name and a type. It must stay
        // alive until writeArrayElement has used it.
        auto entry = readRoot(writeScripted(CLASSID_TRepWorkflowCacheEntry, [](QvArchive& a) {
            a.writeObjectBegin();
            a.writeString(4, u"s_load");
            a.writeUInt(3, 68);
            a.writeUInt(2, 30);
            a.writeUInt(1, 3);
            a.writeObjectEnd();
        }));
        const unsigned h = ar.writeArrayBegin(5, 1);
        ar.writeArrayElement(entry.get());
        ar.writeArrayEnd(h);
        ar.writeObjectEnd();
    }));
    auto* cache = dynamic_cast<TRepWorkflowCacheLog*>(object.get());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->getWorkflowId(), 7u);
    EXPECT_EQ(cache->getWorkflowRunId(), 9u);
    EXPECT_EQ(cache->hasEntries(), 1);
    // No tag 4 was sent, so there is no list at all. Asking for any worklet's cache must then give
    // null and not follow the missing list.
    EXPECT_EQ(cache->getWorkletCaches(), nullptr);
    for (uint32_t worklet : {0u, 1u, 7u, 0xFFFFFFFFu}) EXPECT_EQ(cache->getWorkletCache(worklet), nullptr);

    // The probe has the two ids and neither name nor type. What comes back is the stored entry,
    // where the missing parts can be read.
    TRepWorkflowCacheEntry probe;
    probe.setTaskId(30);
    probe.setTaskInstId(3);
    TRepWorkflowCacheEntry* found = nullptr;
    EXPECT_EQ(cache->lookupCache(probe, found), 1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getInstanceName(), QvUString(u"s_load"));
    EXPECT_EQ(found->getTaskType(), 68u);
    probe.setTaskInstId(4);
    // A miss also clears the pointer, which still held the entry from the search before.
    EXPECT_EQ(cache->lookupCache(probe, found), 0);
    EXPECT_EQ(found, nullptr);

    cache->reset();
    EXPECT_EQ(cache->hasEntries(), 0);
    EXPECT_EQ(cache->getWorkflowId(), 0u);
}

TEST(SessionDetails, NullKeepsTheDetailsAnEmptyListEmptiesThem) {
    TRepSessWidgInstLog inst;
    TRepSessWidgInstLog::Details source;
    auto* d = new TRepSessWidgInstLogDetail;
    d->setConnectionId(4);
    d->setLocations(u"/data/in.csv");
    d->setLocationsType(2);
    d->setSrcWidgInstId(11);
    source.append(d);
    inst.setDetails(&source);
    ASSERT_NE(inst.getDetails(), nullptr);
    ASSERT_EQ(inst.getDetails()->entries(), 1u);
    EXPECT_NE(inst.getDetails()->first(), d);  // a copy; the source stays the caller's
    EXPECT_TRUE(*inst.getDetails()->first() == *d);
    source.clearAndDestroy();

    inst.setDetails(nullptr);
    EXPECT_EQ(inst.getDetails()->entries(), 1u);
    // The list passed in is the one about to be replaced. Emptying it before copying from it would
    // lose the detail.
    inst.setDetails(inst.getDetails());  // its own list: the same details again
    EXPECT_EQ(inst.getDetails()->entries(), 1u);
    // The source was emptied by clearAndDestroy, so this passes a real list of no elements. That
    // clears the details but leaves a list in place, whereas reset takes the list away and the
    // getter gives null.
    inst.setDetails(&source);
    ASSERT_NE(inst.getDetails(), nullptr);
    EXPECT_EQ(inst.getDetails()->entries(), 0u);
    inst.reset();
    EXPECT_EQ(inst.getDetails(), nullptr);
}

// ---- copies ----

TEST(RunLogCopies, ACopiedTreeOwnsItsOwnRecordsWhicheverGoesFirst) {
    for (bool sourceFirst : {true, false}) {
        SCOPED_TRACE(sourceFirst ? "source destroyed first" : "copy destroyed first");
        auto source = sampleRun();
        const Bytes bytes = writeRoot(*source);
        auto copy = std::make_unique<TRepWorkflowRunLog>(*source);
        TRepWorkflowRunLog assigned;
        // The target of the assignment already has a child, which must be replaced and not joined:
        // two children are expected below, not three.
        assigned.addChild(taskRun(8, 80));
        assigned = *source;
        for (TRepWorkflowRunLog* c : {copy.get(), &assigned}) {
            EXPECT_EQ(writeRoot(*c), bytes);
            ASSERT_EQ(c->getChildCount(), 2u);
            EXPECT_NE(c->getChild(1), source->getChild(1));
            // A copied child must point to its new run. Left pointing at the source's run, it
            // would refer to a destroyed object once the source has gone.
            EXPECT_EQ(c->getChild(1)->getParent(), c);
            EXPECT_EQ(c->getChild(1)->getChild(0)->getParent(), c->getChild(1));
            EXPECT_NE(c->getVarLogs()->first(), source->getVarLogs()->first());
        }
        // Both orders are tried because a record shared between the trees would be destroyed
        // twice, or be used after its owner had gone, and which of the two happens depends on who
        // goes first.
        if (sourceFirst) source.reset();
        copy.reset();
        if (!sourceFirst) {
            EXPECT_EQ(writeRoot(*source), bytes);
            EXPECT_EQ(writeRoot(assigned), bytes);
        }
    }
    TRepSessTaskLog session;
    session.addWidgInstLog(new TRepSessWidgInstLog);
    auto sessionCopy = std::make_unique<TRepSessTaskLog>(session);
    EXPECT_NE(sessionCopy->getWidgInstLogs()->first(), session.getWidgInstLogs()->first());
}

TEST(RunLogCopies, ResetReturnsARunToItsConstructedState) {
    auto w = sampleRun();
    // User data, the new state and the reference bits are given values other than zero, so that
    // the checks through their getters have something to find.
    w->setUserData(5);
    w->setNew(1);
    w->addRef(6);
    w->reset();
    EXPECT_EQ(writeRoot(*w), writeRoot(TRepWorkflowRunLog()));
    EXPECT_EQ(w->getUserData(), 0u);
    EXPECT_EQ(w->isNew(), 0);
    EXPECT_EQ(w->reference(), 0u);
    EXPECT_EQ(w->getChildCount(), 0u);
    std::unique_ptr<TRepTaskInstRunLog> t(taskRun(3, 4));
    // The run mode starts at 1 and not at 0, so a reset that merely zeroed the fields would fail
    // here.
    t->setRunMode(0);
    t->reset();
    EXPECT_EQ(t->getRunMode(), 1u);
    EXPECT_EQ(writeRoot(*t), writeRoot(TRepTaskInstRunLog()));
}

TEST(RunLogRecords, StateAndReferenceBits) {
    auto w = sampleRun();
    w->setChildrenNew(1);
    // The mark goes to the children and not to the run itself, which the next check confirms.
    for (uint32_t i = 0; i < w->getChildCount(); ++i) EXPECT_EQ(w->getChild(i)->isNew(), 1);
    EXPECT_EQ(w->isNew(), 0);
    w->setDeleted();
    EXPECT_EQ(w->isDeleted(), 1);
    // One bit of the mask is enough, and the answer is 1, not the bits found: the run is deleted
    // but not new.
    EXPECT_EQ(w->getStateValue(TLogNode::kStateDeleted | TLogNode::kStateNew), 1);
    w->setStateValue(TLogNode::kStateDeleted, 0);
    EXPECT_EQ(w->isDeleted(), 0);
    // References are bits and not a count. 0x5 with 0x2 added gives 0x7, and releasing 0x4 leaves
    // 0x3; each call returns the bits as they then stand.
    EXPECT_EQ(w->addRef(0x5), 0x5u);
    EXPECT_EQ(w->addRef(0x2), 0x7u);
    EXPECT_EQ(w->release(0x4), 0x3u);
    EXPECT_EQ(w->reference(), 0x3u);
}

// ---- damaged bytes ----

TEST(RunLogArchive, PopulatedRecordsOfEveryClassSurviveHostileBytes) {
    // Each row is a function that makes a fresh, filled record and hands it over as a TObject.
    // Filled records matter, since an empty one has few bytes that could be damaged.
    std::vector<std::pair<const char*, std::function<std::unique_ptr<TObject>()>>> makers = {
        {"workflow run", [] { return std::unique_ptr<TObject>(sampleRun().release()); }},
        {"worklet run",
         [] {
             std::unique_ptr<TRepWorkletRunLog> k(workletRun(2, 20));
             k->addChild(taskRun(3, 30, 20));
             k->addDependency(3, 4);
             return std::unique_ptr<TObject>(k.release());
         }},
        {"task-instance run", [] { return std::unique_ptr<TObject>(taskRun(3, 30)); }},
        {"link", [] { return std::unique_ptr<TObject>(new TRepWorkflowDepRunLog(1, 2, 3, 4, 5)); }},
        {"variable",
         [] {
             auto* v = new TRepWorkflowVarRunLog;
             v->setVarName(u"$$n");
             return std::unique_ptr<TObject>(v);
         }},
        {"session task log",
         [] {
             auto s = std::make_unique<TRepSessTaskLog>();
             auto* inst = new TRepSessWidgInstLog;
             TRepSessWidgInstLog::Details details;
             details.append(new TRepSessWidgInstLogDetail);
             inst->setDetails(&details);
             details.clearAndDestroy();
             s->addWidgInstLog(inst);
             s->setMappingName(u"m");
             return std::unique_ptr<TObject>(s.release());
         }},
        {"detail", [] { return std::unique_ptr<TObject>(new TRepSessWidgInstLogDetail); }},
        {"cache log",
         [] {
             // The cache log is read from bytes so that it has both lists. They are sent as 5 and
             // then 4, the order in which the record writes them.
             return readRoot(writeScripted(CLASSID_TRepWorkflowCacheLog, [](QvArchive& ar) {
                 TRepWorkflowCacheLog worklet;
                 TRepWorkflowCacheEntry entry;
                 entry.setTaskId(3);
                 ar.writeObjectBegin();
                 ar.writeUInt(1, 7);
                 unsigned h = ar.writeArrayBegin(5, 1);
                 ar.writeArrayElement(&entry);
                 ar.writeArrayEnd(h);
                 h = ar.writeArrayBegin(4, 1);
                 ar.writeArrayElement(&worklet);
                 ar.writeArrayEnd(h);
                 ar.writeObjectEnd();
             }));
         }},
        {"cache entry", [] { return std::unique_ptr<TObject>(new TRepWorkflowCacheEntry); }},
    };
    for (const auto& [name, make] : makers) {
        SCOPED_TRACE(name);
        std::unique_ptr<TObject> object = make();
        ASSERT_NE(object, nullptr);
        const Bytes whole = writeRoot(*object);
        ASSERT_FALSE(whole.empty());
        {
            // The scope covers the reading of the whole bytes and is closed before the damaged
            // ones are tried, so the zero count is asked of the undamaged read alone.
            RefAssertScope asserts;
            auto back = readRoot(whole);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(writeRoot(*back), whole);
        }
        expectHostileBytesReadOrFailWithoutHarm(whole, readRoot, writeRoot);
    }
}

}  // namespace
