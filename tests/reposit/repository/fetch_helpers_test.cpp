// Fetch helpers: a target through the multi-object fetch with the database-type checks, and a
// workflow with its e-mail task and scheduler, bracketed by exactly one operation start and end.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "reposit/dbtypes/nrts.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"

namespace {

// A registry with a few known and plug-in types.
class TypeRules : public NRTS {
  public:
    // Type 3 is valid but not a plug-in, type 200 is both, and a type such as 4 is neither. The
    // fetch cases below rest on these three combinations.
    std::set<unsigned> validTypes{3, 200};
    std::set<unsigned> pluginTypes{200};
    std::set<unsigned> dataTypes{12};
    std::set<unsigned> fieldAttributes{1, 3};
    int isDBTypeValid(unsigned type, int) override { return validTypes.count(type) ? 1 : 0; }
    int isPluginDbType(unsigned type) override { return pluginTypes.count(type) ? 1 : 0; }
    int isDataTypeValid(unsigned, unsigned dataType) override { return dataTypes.count(dataType) ? 1 : 0; }
    // Judges by attribute id alone and ignores the database type and the remaining arguments;
    // count on a set gives 0 or 1.
    int isFldAttrValid(unsigned, unsigned, unsigned attrId, int) override { return fieldAttributes.count(attrId); }
};

// Builds a heap target from pairs of data type and attribute ids, so {{12, {1, 2}}} gives one
// field of data type 12 with two attributes. The fields are handed to the target, and the target
// to the caller.
TRepTarget* makeTarget(unsigned id, unsigned dbType, std::vector<std::pair<int, std::vector<unsigned>>> fields) {
    auto* target = new TRepTarget;
    target->m_objectId = id;
    target->m_dbType = dbType;
    for (auto& [dataType, attrs] : fields) {
        auto* field = new TTargetField;
        field->m_dataType = dataType;
        for (unsigned attrId : attrs) {
            auto* attribute = new TTargetFieldAttr;
            attribute->m_attrId = attrId;
            field->setFieldAttr(attribute);
        }
        target->appendField(field);
    }
    return target;
}

class FetchRepository : public TRefRepository {
  public:
    // What the next multi-object fetch answers: -1 for a failed round trip, otherwise one reply.
    int roundTrip = 0;
    // With -1 the reply also carries an error message made from replyAppErr and the text "gone";
    // other values leave the error unset.
    int replyStatus = 0;
    TRepTarget* replyObject = nullptr;  // handed over to the reply
    unsigned replyAppErr = 0;
    RWTPtrOrderedVector<RMultiFetchReq> seen;
    int multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                          RWTPtrOrderedVector<RMultiFetchReply>& replies, TLoaderMapping*) override {
        hostCall("multiObjFetchOnly", {refArg(requests)});
        // The tests look at the requests after the fetch has returned, so copies are kept instead
        // of pointers into the caller's list.
        for (RMultiFetchReq* r : requests) seen.append(new RMultiFetchReq(*r));
        // A failed round trip is still recorded, but it adds no reply, unlike a failed element,
        // which arrives as a reply with status -1.
        if (roundTrip == -1) return -1;
        auto* reply = new RMultiFetchReply;
        reply->status = replyStatus;
        reply->object = replyObject;
        // The reply now holds the object. Without this reset the destructor would delete it a
        // second time.
        replyObject = nullptr;
        if (replyStatus == -1) {
            reply->error = new RErrorMsg;
            reply->error->set(replyAppErr, 0, 0, QvUString(u"gone"), QvUString());
        }
        replies.append(reply);
        return 0;
    }
    ~FetchRepository() override {
        seen.clearAndDestroy();
        // Covers a test that set an object which was not sent; after a handover the pointer is
        // null and the delete does nothing.
        delete replyObject;
    }
};

class TargetFetch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The last error is static and shared by repositories, so a value left by an earlier test
        // would otherwise carry over.
        TRepositoryBase::resetLastError();
        r.setDbTypeRegistry(&rules);
        // This value is expected as the subjectId of the request.
        r.setProjId(9);
    }
    // Declared before the repository, so it is destroyed after it and the registry pointer stays
    // valid for the repository's whole life.
    TypeRules rules;
    FetchRepository r;
};

TEST_F(TargetFetch, ZeroIdIsRefusedWithoutARoundTrip) {
    TRepTarget* target = nullptr;
    // The id is checked before the request is sent, so the fake host sees no call and the out
    // pointer keeps its null.
    EXPECT_EQ(r.fetchTarget(0, 1, 0, target, 1, 0), -1);
    EXPECT_EQ(r.callCount("multiObjFetchOnly"), 0);
    EXPECT_EQ(target, nullptr);
}

TEST_F(TargetFetch, OneRequestForTheTargetAndTheTargetHandedOut) {
    // Database type 999 and data type 77 are both unknown to TypeRules, so a check of either would
    // have made this fetch fail.
    r.replyObject = makeTarget(5, 999, {{77, {9}}});  // own id: no checks at all
    TRepTarget* target = nullptr;
    ASSERT_EQ(r.fetchTarget(5, 2, 33, target, 3, 1), 0);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getObjectId(), 5u);
    // The fetched target belongs to the caller. The request copies examined next live in the
    // repository and do not depend on it.
    delete target;
    ASSERT_EQ(r.seen.entries(), 1u);
    const RMultiFetchReq& q = *r.seen[0];
    EXPECT_EQ(q.subjectId, 9u);
    EXPECT_EQ(q.objectId, 5u);
    EXPECT_EQ(q.versionNumber, 2u);
    EXPECT_EQ(q.utcRefTime, 33u);
    EXPECT_EQ(q.shortcutMode, 3u);
    EXPECT_EQ(q.lockType, 1u);
    EXPECT_EQ(q.objectType, 24u);
    EXPECT_EQ(q.objectSubType, 0u);
    EXPECT_EQ(r.calls().back().joinedArgs(), "list[1]");
}

TEST_F(TargetFetch, FailedElementGivesItsErrorAndLeavesTheOutPointer) {
    r.replyStatus = -1;
    r.replyAppErr = 999;
    TRepTarget* target = nullptr;
    EXPECT_EQ(r.fetchTarget(5, 1, 0, target, 1, 0), -1);
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(r.getAppErrNo(), 999u);
    // One message for one failed element: the host's text is shown once, not repeated by the outer
    // call.
    ASSERT_EQ(r.shownMessages().size(), 1u);
    EXPECT_EQ(r.shownMessages()[0].text, QvUString(u"gone"));
    // The other way to fail: no reply arrives at all, and the result is the same -1.
    r.roundTrip = -1;
    EXPECT_EQ(r.fetchTarget(5, 1, 0, target, 1, 0), -1);
}

TEST_F(TargetFetch, DatabaseTypeChecksOfForeignIds) {
    // The unsigned sum is 0x80000005, so the top bit is set. Ids in this range get the checks that
    // id 5 above was spared.
    const unsigned foreign = 0x7FFFFFFFu + 6;
    struct Case {
        const char* what;
        unsigned dbType;
        int dataType;
        int result;
        unsigned appErr;
    };
    // The first field added below has the known data type 12, so an error 167 must come from the
    // second one. Type 3 with data type 77 passes because fields are examined for plug-in types
    // alone.
    const Case cases[] = {
        {"unknown database type", 4, 12, -1, 165},
        {"known built-in type: fields unchecked", 3, 77, 0, 0},
        {"plug-in type with a known datatype", 200, 12, 0, 0},
        {"plug-in type with an unknown datatype", 200, 77, -1, 167},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh repository per row keeps the unlock count and the application error of one case
        // out of the next.
        FetchRepository repo;
        repo.setDbTypeRegistry(&rules);
        repo.replyObject = makeTarget(foreign, c.dbType, {{12, {}}, {c.dataType, {}}});
        TRepTarget* target = nullptr;
        EXPECT_EQ(repo.fetchTarget(foreign, 1, 0, target, 1, 2), c.result);
        // The out pointer is set exactly when the fetch succeeds; a rejected object is not handed
        // out.
        EXPECT_EQ(target != nullptr, c.result == 0);
        if (c.result != 0) {
            EXPECT_EQ(repo.getAppErrNo(), c.appErr);
            // The write lock the fetch took is released with the object.
            EXPECT_EQ(repo.callCount("unlock"), 1);
        }
        delete target;
    }
}

TEST_F(TargetFetch, FieldAttributesThePluginTypeDoesNotDefineAreDropped) {
    const unsigned foreign = 0x80000000u;
    // TypeRules knows attributes 1 and 3, so 2 and 4 go from the middle and the end of the first
    // field's list. The second field loses its single attribute but stays in the target, and the
    // fetch still succeeds.
    r.replyObject = makeTarget(foreign, 200, {{12, {1, 2, 3, 4}}, {12, {5}}});
    TRepTarget* target = nullptr;
    ASSERT_EQ(r.fetchTarget(foreign, 1, 0, target, 1, 0), 0);
    std::vector<unsigned> kept;
    for (TTableFieldAttr* a : *target->getFirstTargetField()->getFieldAttrs()) kept.push_back(a->m_attrId);
    EXPECT_EQ(kept, (std::vector<unsigned>{1, 3}));
    EXPECT_TRUE(target->getFirstTargetField()->m_sibling->getFieldAttrs()->isEmpty());
    delete target;
}

// ---- workflows ----

struct WorkflowScript {
    // The settings and the counter live outside the workflow because a failing fetch leaves no
    // workflow to ask, yet the number of clears must still be readable. A sub-fetch result of 1
    // means fetched.
    int emailResult = 1;
    int schedulerResult = 1;
    int failureClass = 0;  // last-error class a failing sub-fetch leaves
    int buildResult = 0;
    int clears = 0;
};

class ScriptedWorkflow : public TWorkflow {
  public:
    // Both ids start non-zero so that the soft cases can show the affected one turned to 0. The
    // script is borrowed and must outlive the workflow.
    explicit ScriptedWorkflow(WorkflowScript* script) : m_script(script) {
        m_emailTaskId = 4;
        m_schedulerId = 6;
    }
    int fetchTask(unsigned, unsigned, unsigned type, TRepTask*& task) override {
        EXPECT_EQ(type, 65u);
        if (m_script->emailResult == 1) {
            task = new TRepTask;
            return 1;
        }
        // Adds the class to the bits already in the shared last error. With class 0 nothing is
        // recorded, and the same return value of 0 then counts as a soft failure.
        if (m_script->failureClass) TRepositoryBase::m_lastErrorCode |= m_script->failureClass;
        return 0;
    }
    int fetchScheduler(unsigned, unsigned, TRepScheduler*& scheduler) override {
        if (m_script->schedulerResult == 1) {
            scheduler = new TRepScheduler;
            return 1;
        }
        if (m_script->failureClass) TRepositoryBase::m_lastErrorCode |= m_script->failureClass;
        return 0;
    }
    int buildWorkflow(TObject*) override { return m_script->buildResult; }
    // Counts the call and does not run the base class's clearing.
    void clearDeepFetchedInfo() override { ++m_script->clears; }

  private:
    WorkflowScript* m_script;
};

class WorkflowRepository : public TRefRepository {
  public:
    WorkflowScript script;
    int fetchTask(unsigned folderId, unsigned id, unsigned version, unsigned refTime, TRepositObject*& task,
                  eQVShortCutMode mode) override {
        const int result = TRefRepository::fetchTask(folderId, id, version, refTime, task, mode);
        // Replaces the object just when the scripted result is success. The workflow points at
        // this repository's script, so it has to be deleted while the repository exists.
        if (result == 0) task = new ScriptedWorkflow(&script);
        return result;
    }
    int fetchWorkflowPart(unsigned folderId, unsigned id, unsigned version, TObject*& part,
                          eQVShortCutMode mode) override {
        const int result = TRefRepository::fetchWorkflowPart(folderId, id, version, part, mode);
        part = new TObject;  // handed over even on failure
        return result;
    }
};

TEST(WorkflowFetch, OneStartAndOneEndOnEveryPath) {
    // workflowLeft tells whether the pointer is non-null afterwards. The valid column is compared
    // in those rows alone, so its value in the others has no effect.
    struct Case {
        const char* what;
        std::function<void(WorkflowRepository&)> setUp;
        bool passIn;
        int result;
        bool workflowLeft;
        int valid;
        int clears;
    };
    // Soft failures still return 0 but leave the workflow marked invalid. Hard ones return -1 and
    // hand out nothing, and clearing is expected from the scheduler step on, not for the e-mail
    // task. A workflow passed in stays with the caller even if the fetch fails.
    const Case cases[] = {
        {"all fetched", [](WorkflowRepository&) {}, false, 0, true, 1, 0},
        {"workflow fetch fails", [](WorkflowRepository& r) { r.setResult("fetchTask", -1); }, false, -1, false, 1, 0},
        {"passed workflow no longer exists", [](WorkflowRepository& r) { r.setResult("taskExists", 0); }, true, -1,
         true, 1, 0},
        {"e-mail task gone (soft)", [](WorkflowRepository& r) { r.script.emailResult = 0; }, false, 0, true, 0, 0},
        {"e-mail task hard failure",
         [](WorkflowRepository& r) {
             r.script.emailResult = 0;
             r.script.failureClass = 4;
         },
         false, -1, false, 1, 0},
        {"scheduler gone (soft)", [](WorkflowRepository& r) { r.script.schedulerResult = 0; }, false, 0, true, 0, 0},
        {"scheduler hard failure",
         [](WorkflowRepository& r) {
             r.script.schedulerResult = 0;
             r.script.failureClass = 0x10000;
         },
         false, -1, false, 1, 1},
        {"workflow part fails", [](WorkflowRepository& r) { r.setResult("fetchWorkflowPart", -1); }, false, -1, false,
         1, 1},
        {"build fails", [](WorkflowRepository& r) { r.script.buildResult = -1; }, false, -1, false, 1, 1},
        {"passed workflow built", [](WorkflowRepository& r) { r.setResult("taskExists", 1); }, true, 0, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed per row because failure classes are added to static state: the 4 left by the hard
        // e-mail row would turn the soft scheduler row after it into a hard failure.
        TRepositoryBase::resetLastError();
        RefCallbackScope callback;
        // The recorded codes are static too; without the reset the second row would count two
        // starts.
        RefMessageRecorder::reset();
        WorkflowRepository r;
        r.setProjId(3);
        c.setUp(r);
        // Declared after the repository, so it is destroyed first, while the script it points at
        // still exists.
        std::unique_ptr<ScriptedWorkflow> passed;
        TWorkflow* workflow = nullptr;
        if (c.passIn) {
            passed = std::make_unique<ScriptedWorkflow>(&r.script);
            workflow = passed.get();
        }
        // The first argument, 8, differs from project id 3, so a project id left switched after
        // the call would show below.
        EXPECT_EQ(r.fetchWorkflow(8, 12, 1, 0, workflow, 1, 0), c.result);
        int starts = 0, ends = 0;
        for (short code : RefMessageRecorder::codes()) {
            starts += code == eRepMsgOpStart;
            ends += code == eRepMsgOpEnd;
        }
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(workflow != nullptr, c.workflowLeft);
        EXPECT_EQ(r.script.clears, c.clears);
        EXPECT_EQ(r.getProjId(), 3u);  // the existence check's folder is put back
        if (workflow != nullptr) {
            EXPECT_EQ(workflow->isValid(), c.valid);
            if (c.result == 0) {
                EXPECT_EQ(workflow->getRepository(), &r);
            }
        }
        // Wrapping one side in std::string compares the text; two plain character pointers would
        // compare addresses.
        if (c.what == std::string("scheduler gone (soft)")) {
            EXPECT_EQ(workflow->m_schedulerId, 0u);
            EXPECT_EQ(workflow->m_scheduler, nullptr);
            // Losing the scheduler does not undo the e-mail task fetched before it.
            EXPECT_NE(workflow->m_emailTask, nullptr);
        }
        if (c.what == std::string("e-mail task gone (soft)")) {
            EXPECT_EQ(workflow->m_emailTaskId, 0u);
        }
        // A passed workflow belongs to the unique_ptr, so deleting it here would free it twice.
        // After a failed fetch the pointer is null and the delete does nothing.
        if (!c.passIn) delete workflow;
    }
    TRepositoryBase::resetLastError();
}

}  // namespace
