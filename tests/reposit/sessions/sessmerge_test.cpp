// Merging a stored session with its mapping: which stored values carry over, what a new
// extension or a lost connection does to the modified and invalid flags, and how a mapping
// change of the partitioning is recognised.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tobjattr.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/sessions/sesscopykit.h"

namespace {

// Builds one node whose current and previous values are equal, so the only sign of a change is the
// flag passed in. That flag is set last, after the value setters, so nothing done by them decides
// it. The caller takes the raw pointer and either wraps it in a unique_ptr or hangs it on another
// node with setNext.
TRepObjectAttr* sessMergeNode(uint32_t id, const QvUChar* value, int32_t scope, int modified) {
    auto* node = new TRepObjectAttr;
    node->setAttrId(id);
    node->setValue(value);
    node->setPrevValue(value);
    node->setOverrideScope(scope);
    node->setModified(modified);
    return node;
}

// Knows no connection: every fetch fails in a way a merge passes over.
class SessMergeRepository : public TRefRepository {
  public:
    int fetchConnection(unsigned, TRepConnection*& connection) override {
        connection = nullptr;
        return -1;
    }
};

}  // namespace

// Each case merges two trees of two nodes. Node 1 carries the case's scope and flag. The scope
// counts when it shares a bit with the mask: 6 & 4 is 4, so "stored" wins, while 2 & 4 is 0, so
// "mapping" stays. The modified flag carries a value over even with scope 0, and mask 0 carries
// over everything.
TEST(SessionMerge, StoredValuesCarryOverOnlyWhereOverriddenAtTheMasksLevelOrModified) {
    struct Case {
        int32_t scope;
        int modified;
        uint32_t mask;
        const char* value;  // what the new tree holds afterwards
    } cases[] = {
        {4, 0, 4, "stored"},  {0, 0, 4, "mapping"}, {0, 1, 4, "stored"},
        {2, 0, 4, "mapping"}, {6, 0, 4, "stored"},  {0, 0, 0, "stored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scope) + "/" + std::to_string(c.modified) + "/" +
                     std::to_string(c.mask));
        std::unique_ptr<TRepObjectAttr> fresh(sessMergeNode(1, u"mapping", 0, 0));
        fresh->setNext(sessMergeNode(2, u"x", 0, 0));
        std::unique_ptr<TRepObjectAttr> stored(sessMergeNode(1, u"stored", c.scope, c.modified));
        stored->setNext(sessMergeNode(2, u"y", 0, 0));
        ASSERT_EQ(TSessionTask::mergeFetchedAttrs(fresh.get(), stored.get(), c.mask), 1);
        EXPECT_EQ(fresh->getAttrValue().toUtf8(), c.value);
        // The stored node's modified flag travels with its value. An override taken over by scope
        // alone, as with 4/0/4, leaves the new node unmodified.
        EXPECT_EQ(fresh->isModified() != 0, c.modified != 0);
        // Node 2 is the control: scope 0 and unmodified in all cases, so "y" can replace "x" only
        // under mask 0.
        EXPECT_EQ(fresh->getNext()->getAttrValue().toUtf8(), c.mask == 0 ? "y" : "x");
    }
    // Trees of different shape are not merged.
    std::unique_ptr<TRepObjectAttr> fresh(sessMergeNode(1, u"a", 0, 0));
    std::unique_ptr<TRepObjectAttr> stored(sessMergeNode(1, u"b", 4, 0));
    // The second node exists only on the stored side. The first pair by itself would qualify,
    // scope 4 under mask 4, so the unchanged "a" shows that a refused merge leaves the values as
    // they were.
    stored->setNext(sessMergeNode(2, u"c", 4, 0));
    EXPECT_EQ(TSessionTask::mergeFetchedAttrs(fresh.get(), stored.get(), 4), 0);
    EXPECT_EQ(fresh->getAttrValue().toUtf8(), "a");
}

// Merges one new extension against an empty stored list and watches the two flags. Types 78 and 79
// raise both. Type 103 raises modified but leaves invalidate as it came in: 0 stays 0 and 1 stays
// 1.
TEST(SessionMerge, ANewExtensionMarksTheSessionModifiedAndInvalidUnlessALookupsOwn) {
    struct Case {
        uint32_t type;
        int invalidateBefore;
        int modified;
        int invalidate;
    } cases[] = {{78, 0, 1, 1}, {103, 0, 1, 0}, {103, 1, 1, 1}, {79, 0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.invalidateBefore));
        SessMergeRepository repository;
        TSessionTask session;
        session.changeReposit(&repository);
        RWTPtrSortedVector<TRepSessionExtension> fresh(2);
        auto* extension = new TRepSessionExtension;
        extension->setRepository(&repository);
        extension->setExtnType(c.type, 1);
        extension->setExtnId(1);
        extension->setSessWidgInstId(4);
        fresh.insert(extension);
        RWTPtrSortedVector<TRepSessionExtension> stored(2);
        int modified = 0;
        // The flag goes in with a value as well as coming out, because a merge must not clear an
        // invalidation that an earlier step already asked for.
        int invalidate = c.invalidateBefore;
        EXPECT_EQ(session.mergeExtensions(&stored, &fresh, 4, 2, modified, invalidate), 0);
        EXPECT_EQ(modified, c.modified);
        EXPECT_EQ(invalidate, c.invalidate);
        // The sorted vector holds plain pointers and does not delete them when it goes out of
        // scope, so the extension is destroyed here.
        fresh.clearAndDestroy();
    }
}

// A stored reference is merged over a new one while the repository fails each connection fetch.
// With scope 2 and no variable, the new reference stays and both flags rise. With scope 2 and a
// variable, the stored one is taken and no flag rises. With scope 0 there is no override at the
// mask's level, so the new one stays quietly.
TEST(SessionMerge, ACarriedReferenceWhoseConnectionIsGoneKeepsTheNewOne) {
    struct Case {
        const char16_t* variable;
        int32_t scope;
        int flags;        // modified and invalidate, both set or neither
        uint32_t number;  // the connection number the new reference ends with
    } cases[] = {
        {u"", 2, 1, 5},
        {u"$DBConnection_src", 2, 0, 5},
        {u"", 0, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.variable).toUtf8() + std::to_string(c.scope));
        SessMergeRepository repository;
        TSessionTask session;
        session.changeReposit(&repository);
        // The new and the stored reference belong to extensions of one kind.
        TRepSessionExtension freshExtension;
        TRepSessionExtension storedExtension;
        for (TRepSessionExtension* e : {&freshExtension, &storedExtension}) {
            e->setRepository(&repository);
            e->setExtnType(78, 5);
        }
        auto* made = new TRepCnxRef;
        made->setConnectionNumber(5);
        made->setName(u"new");
        freshExtension.addCnxRef(made);
        auto* kept = new TRepCnxRef;
        kept->setConnectionNumber(5);
        kept->setConnectionId(55);
        kept->setName(u"stored");
        kept->setOverrideScope(static_cast<uint32_t>(c.scope));
        if (c.variable[0] != 0) kept->setVariable(c.variable);
        storedExtension.addCnxRef(kept);
        int modified = 0;
        int invalidate = 0;
        // The last error is reset through the class and not through this repository object, so it
        // outlives a single case; clearing it keeps one case from seeing what another left.
        TRepositoryBase::resetLastError();
        // Has to be alive before the merge starts, so that an assertion raised inside it is
        // counted. A lost connection is an expected outcome and must raise none.
        RefAssertScope asserts;
        EXPECT_EQ(session.mergeConnectionReferences(freshExtension.getCnxRefs(), storedExtension.getCnxRefs(),
                                                    2, modified, invalidate),
                  0);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(modified, c.flags);
        EXPECT_EQ(invalidate, c.flags);
        const TRepCnxRef* result = (*freshExtension.getCnxRefs())[0];
        EXPECT_EQ(result->getConnectionNumber(), c.number);
        // Both references have connection number 5, so the name is what tells which one survived.
        // The three cases give "new", "stored" and "new" in turn.
        EXPECT_EQ(result->getName().toUtf8(), c.flags ? "new" : c.scope == 2 ? "stored" : "new");
    }
}

// The check answers 1 when the session and the stored info agree on the partitioning and 0 when
// they differ. Each case starts from equal sides and applies at most one change.
TEST(SessionMerge, AChangedPartitioningIsAMappingChange) {
    struct Case {
        const char* what;
        int change;  // 0 none, 1 stage id, 2 a stored point gone, 3 a new point
        int same;
    } cases[] = {
        {"nothing", 0, 1}, {"a stage id", 1, 0}, {"a stored point gone", 2, 0}, {"a new point", 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSessionTask session;
        TSessionInfo info;
        // Both sides get their own objects with equal contents: instance 1 is a repartition point
        // in stage 1, instance 2 is none in stage 2.
        for (uint32_t id : {1u, 2u}) {
            auto* fresh = new TSessWidgetInstance(id, u"I", 5);
            fresh->setStageId(id);
            fresh->setRepartitionPoint(id == 1 ? 1 : 0);
            session.addSessWidgetInstance(fresh);
            auto* stored = new TSessWidgetInstance(id, u"I", 5);
            stored->setStageId(id);
            stored->setRepartitionPoint(id == 1 ? 1 : 0);
            info.getSessWidgetInstances().insert(stored);
        }
        // Instance 2 is not a repartition point, yet moving it from stage 2 to stage 7 must still
        // count as a change.
        if (c.change == 1) session.getSessWidgetInstance(2)->setStageId(7);
        // Instance 9 is only on the stored side here and only on the session's side in the next
        // case. Both are needed, since a comparison walking just one of the lists would miss one
        // of them.
        if (c.change == 2) {
            auto* gone = new TSessWidgetInstance(9, u"G", 5);
            gone->setRepartitionPoint(1);
            info.getSessWidgetInstances().insert(gone);
        }
        if (c.change == 3) {
            auto* added = new TSessWidgetInstance(9, u"N", 5);
            added->setRepartitionPoint(1);
            session.addSessWidgetInstance(added);
        }
        EXPECT_EQ(session.checkMappingChanges(&info), c.same);
    }
}

namespace {

// The folder's default configuration is 70; no task is stored any more.
class SessMergeFolderRepository : public SessMergeRepository {
  public:
    // Only the configuration id is filled in; the other two output parameters keep whatever the
    // caller put in them.
    int getDefaultSessionConfigId(unsigned, unsigned& configId, unsigned&, unsigned&) override {
        configId = 70;
        return 0;
    }
    // Hands out a new, blank configuration whatever ids are asked for.
    int fetchSessionConfig(unsigned, unsigned, unsigned, unsigned, unsigned, TRepositObject*& out,
                           eQVShortCutMode) override {
        out = new TSessionConfig;
        return 0;
    }
    int fetchTask(unsigned, unsigned, unsigned, unsigned, TRepositObject*& out, eQVShortCutMode) override {
        out = nullptr;
        setAppErrNo(140);
        return -1;
    }
};

}  // namespace

// No mapping is set on the session, so the parts can come only from the info. With task 0 the
// session stays unmodified and valid. With task 99 the fetch fails, yet the merge still returns 0
// and reports the loss by marking the session modified and invalid.
TEST(SessionMerge, WithoutAMappingTheStoredPartsAreTakenOverAndALostTaskMarksTheSession) {
    struct Case {
        uint32_t storedTask;  // the stored pre-session command's task, 0 for none
        int32_t scope;
        bool changed;
    } cases[] = {{0, 0, false}, {99, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedTask);
        SessMergeFolderRepository repository;
        TSessionTask session;
        session.changeReposit(&repository);
        session.setValid(1);
        TSessionInfo info;
        auto* instance = new TSessWidgetInstance(4, u"EXP", 5);
        info.getSessWidgetInstances().insert(instance);
        auto* command = new TComponentTaskInstance;
        command->m_componentType = 2;
        command->m_objectType = 58;
        command->m_refObjectId = c.storedTask;
        command->m_overrideScope = static_cast<uint32_t>(c.scope);
        info.getComponents().insert(command);
        TRepositoryBase::resetLastError();
        ASSERT_EQ(session.mergeSessionInfo(&info, 0, 0), 0);
        ASSERT_EQ(session.getSessWidgetInstances().entries(), 1u);
        // Compared by address: the stored object itself moves into the session. Its link back must
        // then point to the new session, and the info's list must end empty so that two holders do
        // not share one object.
        EXPECT_EQ(session.getSessWidgetInstances()[0], instance);
        EXPECT_EQ(instance->getSessionTask(), &session);
        EXPECT_TRUE(info.getSessWidgetInstances().isEmpty());
        // The info held a single component, so the session's six are more than a copy of the
        // stored list.
        EXPECT_EQ(session.getComponents().size(), 6u);
        EXPECT_EQ(session.isModified() != 0, c.changed);
        EXPECT_EQ(session.isValid(), c.changed ? 0 : 1);
    }
}

// A session stored for its mapping, merged again after the mapping gained a target fed by the
// qualifier: the stored parts keep their ids, the new target gets its own instance and writer,
// and the new writer marks the session modified and invalid. Unchanged, the merge changes nothing.
TEST(SessionMerge, AMappingThatGainedAnInstanceGivesItItsPartsAndMarksTheSession) {
    for (bool gained : {false, true}) {
        SCOPED_TRACE(gained ? "gained a target" : "unchanged");
        sesscopy::Fixture f;
        // Described as text now, because the session these parts belong to is destroyed before the
        // comparison.
        const std::vector<std::string> storedInstances = sesscopy::instancesOf(*f.session);
        const std::vector<std::string> storedExtensions = sesscopy::extensionsOf(*f.session);
        TSessionInfo info;
        for (TSessWidgetInstance* i : f.session->getSessWidgetInstances()) info.getSessWidgetInstances().insert(i);
        for (TRepSessionExtension* e : f.session->getSessionExtensions()) info.getSessionExtensions().insert(e);
        for (TSessFileRef* r : f.session->getFileRefs()) info.getFileRefs().insert(r);
        // The order matters: the info takes the pointers first, then the session's lists are
        // emptied, and only then is the session destroyed, so the parts it no longer lists stay
        // with the info.
        f.session->getSessWidgetInstances().clear();
        f.session->getSessionExtensions().clear();
        f.session->getFileRefs().clear();
        f.session.reset();
        // Linked after the stored parts were described and moved, so nothing in the info knows
        // this target and the merge has to create its parts.
        if (gained) {
            TTargetInstance* added = f.first.kit.target("NEW");
            added->changeReposit(&f.host);
            f.first.kit.link(f.first.qualifier, added);
        }

        RefAssertScope quiet;
        std::unique_ptr<TSessionTask> merged = f.blank();
        merged->setName(u"s_copy");
        merged->m_taskId = 41;
        merged->setMapping(&f.first.kit.mapping);
        // Starts valid, so that a 0 at the end can come only from the merge.
        merged->setValid(1);
        ASSERT_EQ(merged->mergeSessionInfo(&info, 0, 1), 0);
        const std::vector<std::string> instances = sesscopy::instancesOf(*merged);
        const std::vector<std::string> extensions = sesscopy::extensionsOf(*merged);
        for (const std::string& kept : storedInstances)
            EXPECT_NE(std::find(instances.begin(), instances.end(), kept), instances.end()) << kept;
        for (const std::string& kept : storedExtensions)
            EXPECT_NE(std::find(extensions.begin(), extensions.end(), kept), extensions.end()) << kept;
        // Together with the searches above, the counts show that the stored parts survive and that
        // a gained target adds exactly one instance and one extension.
        EXPECT_EQ(instances.size(), storedInstances.size() + (gained ? 1u : 0u));
        EXPECT_EQ(extensions.size(), storedExtensions.size() + (gained ? 1u : 0u));
        const TSessWidgetInstance* added = merged->getSessWidgetInstance(u"NEW", 2);
        EXPECT_EQ(added != nullptr, gained);
        if (added != nullptr) {
            // Extension id 0 asks for the instance's extension without naming its id. The writer
            // found has type 79, which raises both flags when new, hence the modified and invalid
            // session checked below.
            const TRepSessionExtension* writer = merged->getSessionExtension(added->getInstanceId(), 0, nullptr);
            ASSERT_NE(writer, nullptr);
            EXPECT_EQ(writer->getExtnType(), 79u);
        }
        EXPECT_EQ(merged->isModified() != 0, gained);
        EXPECT_EQ(merged->isValid(), gained ? 0 : 1);
    }
}
