// A worklet copied into a second folder brings the reusable session it runs: nothing in the copy
// draws a misuse report, and the session arrives with the parts of the one it was copied from. An
// instance that sets nothing of its own, and so has no attribute tree, has no connection of its own
// to list, copy, follow or name in a variable.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/copy/samplecopykit.h"
#include "tests/reposit/session_instances/sesinstkit.h"

namespace {

constexpr uint32_t kSesscopySessionType = 68;
constexpr uint32_t kSesscopyWorkletType = 70;

// One line a part: what a copy must carry whatever ids and folder it is given. Instances go by
// name: the ones a mapplet expands into are numbered by the mapping of each folder.
std::string sesscopyContent(TSessionTask& session) {
    std::string out = "session " + session.getName().toUtf8() + "\n";
    for (const TSessWidgetInstance* instance : session.getSessWidgetInstances())
        out += "instance " + instance->getInstanceName().toUtf8() + " type " +
               std::to_string(instance->getWidgetType()) + " partitions " +
               std::to_string(instance->getNumPartitions()) + "\n";
    for (const TRepSessionExtension* extension : session.getSessionExtensions())
        out += "extension " + std::to_string(extension->getSessWidgInstId()) + " " +
               std::to_string(extension->getExtnType()) + "/" + std::to_string(extension->getExtnSubType()) +
               "\n";
    for (const TComponentInstance* component : session.getComponents()) {
        const TRepositObject* referenced = component->getRefObject();
        out += "component " + std::to_string(component->getObjectSubType()) + " " +
               (referenced != nullptr ? referenced->getDispName().toUtf8() : std::string("-")) + "\n";
    }
    std::vector<const TRepObjectAttr*> pending;
    if (session.getAttributeRoot() != nullptr) pending.push_back(session.getAttributeRoot());
    while (!pending.empty()) {
        const TRepObjectAttr* node = pending.back();
        pending.pop_back();
        out += "attr " + std::to_string(node->getAttrId()) + "=" + node->getAttrValue().toUtf8() + "\n";
        if (node->getNext() != nullptr) pending.push_back(node->getNext());
        if (node->getChild() != nullptr) pending.push_back(node->getChild());
    }
    return out;
}

// The session the worklet's instance of that name runs; null when none.
TSessionTask* sesscopyRunBy(const TWorkflow& worklet, const QvUString& name) {
    for (const TTaskInstance* instance : worklet.getTaskInstances()) {
        auto* session = dynamic_cast<TSessionTask*>(instance != nullptr ? instance->getTask() : nullptr);
        if (session != nullptr && session->getName() == name) return session;
    }
    return nullptr;
}

}  // namespace

// The sample's session instance sets nothing of its own, so it has no attribute tree: walking and
// copying its connections finds none, and neither reports misuse.
TEST(SessionCopyInWorklet, ACopiedWorkletBringsItsSessionWholeWithoutMisuse) {
    RefAssertScope assertions;
    samplecopy::Run<TRefRepository> run;
    ASSERT_EQ(run.buildWithMapping(), 0) << run.why;
    const TRepositObject* original = run.named(u"wl_orders", kSesscopyWorkletType);
    ASSERT_NE(original, nullptr);
    auto* originalSession = const_cast<TSessionTask*>(
        dynamic_cast<const TSessionTask*>(run.named(u"s_m_orders", kSesscopySessionType)));
    ASSERT_NE(originalSession, nullptr);
    const std::string expected = sesscopyContent(*originalSession);

    zostrstream log;
    TCopyObjects copier;
    copier.setSourceRepository(&run.host);
    copier.setTargetRepository(&run.host);
    copier.setSourceCopyCacheMgr(run.from.get());
    copier.setTargetCopyCacheMgr(run.into.get());
    copier.setRunMode(TCopyObjects::RunUnattended);
    copier.setOutputStream(&log);
    RWTPtrOrderedVector<TGenericObject> items;
    auto* item = new TGenericObject();  // the list's
    item->id = original->getObjectId();
    item->objectSubType = original->getObjectType();
    item->name = original->getDispName();
    items.append(item);
    const int rc = copier.copyObjects(items);
    items.clearAndDestroy();
    ASSERT_EQ(rc, TCopyObjects::CopyDone) << log.str().toUtf8() << assertions.sites();

    const unsigned copyId = run.into->getWorkletId(u"wl_orders", 1);
    ASSERT_NE(copyId, 0u);
    const TWorkflow* copied = run.into->getWorklet(copyId, 0, 0, 1, 0, 0, 0);
    ASSERT_NE(copied, nullptr);
    TSessionTask* session = sesscopyRunBy(*copied, u"s_m_orders");
    ASSERT_NE(session, nullptr);
    EXPECT_NE(session, originalSession);
    EXPECT_EQ(session->getSubjectId(1), run.copyFolderId);
    EXPECT_EQ(sesscopyContent(*session), expected);
    ASSERT_EQ(run.into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
        << log.str().toUtf8() << assertions.sites();
    run.into.reset();
    run.from.reset();
    EXPECT_EQ(assertions.sites(), "");
}

// An instance that was never given values of its own (none set, none stored) has no attribute
// tree: it runs the session's connections, and neither listing nor copying its own finds any.
TEST(SessionCopyInWorklet, AnInstanceWithoutATreeOfItsOwnHasNoConnectionsOfItsOwn) {
    RefAssertScope assertions;
    sesinstkit::Fixture f;
    TSessionInstance bare;
    bare.changeReposit(&f.host);
    bare.setObjectId(5);
    bare.setWorkflow(&f.workflow);
    bare.setTask(f.session);
    bare.setObjectName(QvUString(u"s_load"));
    bare.copyComponentsExtensionsFromSession();
    ASSERT_EQ(bare.getAttributeRoot(), nullptr);

    std::vector<TRepConnection*> connections;
    EXPECT_EQ(bare.getAllNonExtensionConnections(connections), 0);
    EXPECT_TRUE(connections.empty());
    RWTPtrOrderedVector<TSessVariable> variables;
    bare.getSessionVariables(variables);
    EXPECT_TRUE(variables.isEmpty());
    variables.clearAndDestroy();
    int unused = 0;
    bare.updateAllNonExtnAttrsReferringCnx(unused, nullptr);
    EXPECT_EQ(bare.getAttributeRoot(), nullptr);

    // Copied over an instance with a tree, the bare one leaves the tree's connection values alone.
    TDeepCopy engine;
    TRepObjectAttr* own = f.instance->getAttributeRoot();
    ASSERT_NE(own, nullptr);
    TRepObjectAttr* source = own->find(TSessionTask::kSourceConnectionAttr);
    ASSERT_NE(source, nullptr);
    const QvUString before = source->getAttrValue();
    f.instance->processAllNonExtensionConnections(&bare, &engine, 0);
    EXPECT_EQ(source->getAttrValue(), before);
    EXPECT_EQ(assertions.sites(), "");
}
