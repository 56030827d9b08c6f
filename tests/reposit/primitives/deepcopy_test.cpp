// The deep-copy engine driven by a copy graph and by the default manager: objects reached twice
// are copied once, copies refer to copies, ids are drawn once per kind, failures leave no copy.

#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/seqmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/copygraph_test.h"

namespace {

// An object that copies its dependents through the engine and keeps the ids of what it refers to,
// so that the fix-up pass has something to rewrite.
class CopyThing : public GraphObject {
    QV_DECLARE_SERIAL(CopyThing)

  public:
    CopyThing() = default;
    CopyThing(uint32_t type, uint32_t id) : GraphObject(type, id) {}

    // Runs on the new copy, with source as the original. m_failCopy and m_failReplace are not
    // taken over, and neither is m_fixCount, so a copy starts counting its fix-ups from 0.
    int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* engine) override {
        auto* from = dynamic_cast<CopyThing*>(source);
        // A source of another class fails the copy, and so does an armed one. The armed flag is
        // read from the source because the copy is still blank here.
        if (!from || from->m_failCopy) return 0;
        if (TRepositObject::copyObject(source, flags, engine) == 0) return 0;
        // These three flags travel with the copy because countIds, fixShortcut and fixDependencies
        // look at the flag of the object they run on. A test can arm a source and have the later
        // pass fail on its copy.
        m_failShortcut = from->m_failShortcut;
        m_failCount = from->m_failCount;
        m_failFix = from->m_failFix;
        m_type = from->m_type;
        // The copy first carries its source's id. setIds later uses that old id as the key for the
        // new one, so the id must be in place before the id pass.
        m_id = from->m_id;
        m_name = from->m_name;
        m_reusable = from->m_reusable;
        m_version = from->m_version;
        m_visible = from->m_visible;
        for (auto& [child, kind] : from->m_deps) {
            int skipped = 0;
            // Without an engine the copy shares the child itself. With one, the child may come
            // back as a new copy, an existing object, or null.
            TRepositObject* to = engine ? engine->processObject(child, flags, &skipped) : child;
            // Null has two meanings, told apart by skipped: nonzero means the child is left out on
            // purpose and the copy goes on, zero means the child could not be processed and this
            // copy fails too.
            if (!to && !skipped) return 0;
            if (to) m_deps.emplace_back(to, kind);
        }
        // The list still holds the sources' ids at this point; fixDependencies rewrites them
        // later. The id of a skipped child stays in it although m_deps has no matching entry.
        m_refIds = from->m_refIds;
        return 1;
    }
    // Runs on the target. Name and version come from the source, while the target keeps its own
    // id, type and dependents as far as this class is concerned.
    int replaceObject(TRepositObject* source, uint32_t, TDeepCopy*) override {
        auto* from = dynamic_cast<CopyThing*>(source);
        if (!from) return 0;
        // As a careless replace would: the base state is taken from the source too.
        if (TRepositObject::replaceObject(source, 0, nullptr) == 0) return 0;
        // Checked after the base class has already replaced its state, so an armed failure leaves
        // a half-changed target. That gives TDeepCopy::replace something to put back.
        if (m_failReplace) return 0;
        m_name = from->m_name;
        m_version = from->m_version;
        return 1;
    }
    // Registers this object's id under its kind. With a source the pair is the source's id and
    // this object's own id; without one, the own id is paired with 0. The engine is used
    // unchecked, so it must not be null.
    int countIds(TRepositObject* source, TDeepCopy* engine, int, int toGlobal, int toLocal) override {
        if (m_failCount) return 0;
        if (source)
            engine->addIds(kind(), source->getObjectId(), m_id, toGlobal, toLocal);
        else
            engine->addIds(kind(), m_id, 0, toGlobal, toLocal);
        return 1;
    }
    // Looks up the new id under the one held now, so it relies on countIds having registered the
    // id before. An answer of 0 counts as failure, and m_id is then 0 as well.
    int setIds(TDeepCopy* engine, uint32_t) override {
        m_id = engine->getNewObjectId(kind(), m_id);
        return m_id != 0 ? 1 : 0;
    }
    // Rewrites the packed references from old ids to new ones. The call is counted before the
    // failure check, so m_fixCount includes failed calls.
    int fixDependencies(TDeepCopy* engine) override {
        ++m_fixCount;
        if (m_failFix) return 0;
        for (uint32_t& ref : m_refIds) {
            // The top 8 bits hold the kind and the low 24 the id. A reference 0x01000014 is kind
            // 1, id 20; if that object's new id is 500, it becomes 0x010001F4. An answer of 0
            // means no new id is known, and the reference stays as it is.
            const uint32_t to = engine->getNewObjectId(ref >> 24, ref & 0xFFFFFF);
            if (to) ref = (ref & 0xFF000000u) | to;
        }
        return 1;
    }
    // There is no shortcut to mend here; the override exists to let a test fail this pass.
    int fixShortcut(TDeepCopy*, int) override { return m_failShortcut ? 0 : 1; }
    uint32_t getVersionNumber(int) const override { return m_version; }
    void setVersionNumber(uint32_t v, int) override { m_version = v; }
    uint32_t getIsVisible(int) const override { return m_visible; }
    void setIsVisible(uint32_t v, int) override { m_visible = v; }

    // Type 21 draws its ids as kind 2 and other types as kind 1, so a graph that mixes types 21
    // and 5 needs two sequence requests.
    uint32_t kind() const { return m_type == 21 ? 2 : 1; }
    // Records one link twice, as a pointer and as a packed id. While links are made through this
    // method alone, m_deps[i] and m_refIds[i] name the same object, which the tests rely on when
    // they compare by index. The id must fit in 24 bits.
    void refersTo(CopyThing* other) {
        depends(other);
        m_refIds.push_back((other->kind() << 24) | other->m_id);
    }

    // The starting values 7 and 3 differ from what the engine sets on a new object (version 1,
    // visibility 1 or 2), so a test can tell a reset copy from one left as it was made.
    uint32_t m_version = 7;
    uint32_t m_visible = 3;
    std::vector<uint32_t> m_refIds;
    int m_fixCount = 0;
    // Each flag makes one method return 0. A test sets them on its own objects before the copy or
    // replace runs.
    bool m_failCopy = false;
    bool m_failReplace = false;
    bool m_failCount = false;
    bool m_failShortcut = false;
    bool m_failFix = false;
};

// Hands out real id blocks on top of the recording repository, so that new ids can be predicted
// and compared.
class SeqRepository : public PlaceRepository {
  public:
    explicit SeqRepository(const char16_t* name) : PlaceRepository(name) {}
    int getNextSequence(const char* name, unsigned* firstId, unsigned count) override {
        // The base call comes first because its result decides whether ids are handed out. On a
        // nonzero result neither firstId nor the counter is touched.
        const int rc = TRefRepository::getNextSequence(name, firstId, count);
        if (rc == 0) {
            *firstId = next;
            // Reserves the whole block: a request for 2 ids at 500 returns 500 and moves the
            // counter to 502.
            next += count;
        }
        return rc;
    }
    // One counter serves all sequence names, so ids of different kinds do not coincide either. It
    // starts well above the ids the tests give their sources, so a new id cannot be mistaken for a
    // copied one.
    unsigned next = 500;
};

// Every kind drawn from the repository is one request.
int deepCopySequenceCalls(const TRefRepository& rep) {
    int n = 0;
    for (const RefCall& c : rep.calls())
        if (c.name == "getNextSequence") ++n;
    return n;
}

}  // namespace

// Stands at global scope, where the members of the unnamed namespace above can still be named
// without qualification.
QV_IMPLEMENT_SERIAL(CopyThing, GraphObject, 0)

namespace {

// Holds one graph, one engine and the objects of a test. The graph works with plain pointers:
// sources and targets belong to m_objects, and new copies belong to the test once keepCopies has
// run.
class DeepCopyTest : public ::testing::Test {
  protected:
    // The returned pointer is borrowed and stays valid until the fixture goes. Growth of the
    // vector moves the unique_ptrs, not the objects they own.
    CopyThing* make(uint32_t type, uint32_t id) {
        m_objects.push_back(std::make_unique<CopyThing>(type, id));
        return m_objects.back().get();
    }
    // A graph of the roots with every node copied; the engine is given the graph.
    void plan(std::initializer_list<CopyThing*> roots) {
        // Adding a root also brings in what it depends on, which is why tests can look up nodes of
        // children they never added. A failed ASSERT leaves only this helper, not the calling
        // test.
        for (CopyThing* root : roots) ASSERT_EQ(m_graph.addObject(root, 0), 1);
        // Sets one fate throughout, so a test that wants another must change the node after
        // calling plan.
        for (TCopyGraphNode* node : m_graph.getAllGraphNodes()) node->setCopyOption(TCopyGraphNode::Copied);
        m_engine.setCopyGraph(&m_graph);
    }
    TCopyGraphNode* node(const TRepositObject* object) { return m_graph.findNode(object, nullptr); }
    // The object must have a node, since the lookup is dereferenced. The result is null while the
    // node holds no copy, and for a reused node it is the existing object.
    CopyThing* copyOf(const TRepositObject* object) {
        return dynamic_cast<CopyThing*>(node(object)->getObjectCopy());
    }
    // Takes the copies the copy made, so that the test deletes them.
    void keepCopies() {
        // The manager lists the copies held by nodes marked Copied, so a reused object does not
        // end up here with a second owner. Call this once per copy run: a second call would take
        // ownership of the same pointers again.
        TGraphCopyStateManager manager(&m_graph);
        RWTPtrOrderedVector<TRepositObject> copies;
        manager.getCopiedObjectList(copies);
        for (TRepositObject* c : copies) m_copies.emplace_back(c);
    }

    // Members are destroyed in reverse order: copies and sources go first, then the engine, then
    // the graph, and the repositories last. Keep the repositories ahead of the graph and the graph
    // ahead of the engine, since each is handed to the next.
    SeqRepository m_from{u"from"};
    SeqRepository m_to{u"to"};
    TCopyGraph m_graph{&m_from, &m_to, nullptr};
    TDeepCopy m_engine;
    std::vector<std::unique_ptr<CopyThing>> m_objects;
    std::vector<std::unique_ptr<TRepositObject>> m_copies;
};

TEST_F(DeepCopyTest, SharedChildIsCopiedOnceAndCopiesReferToCopies) {
    // Types 21 and 5 give kinds 2 and 1. The two parents hold three links to two children, so the
    // shared child is reached along two paths.
    CopyThing* a = make(21, 10);
    CopyThing* b = make(21, 11);
    CopyThing* shared = make(5, 20);
    CopyThing* own = make(5, 21);
    a->refersTo(shared);
    a->refersTo(own);
    b->refersTo(shared);
    plan({a, b});
    ASSERT_EQ(m_engine.copy(), 1);
    // Ownership is taken before the checks, so an ASSERT that ends the test early does not leak
    // the copies.
    keepCopies();
    CopyThing* ca = copyOf(a);
    CopyThing* cb = copyOf(b);
    ASSERT_TRUE(ca && cb);
    // Two parents and two children make 4; a copy of the shared child per parent would make 5.
    EXPECT_EQ(m_copies.size(), 4u);  // the shared child once
    EXPECT_EQ(ca->m_deps[0].first, copyOf(shared));
    EXPECT_EQ(cb->m_deps[0].first, copyOf(shared));
    EXPECT_EQ(ca->m_deps[1].first, copyOf(own));
    // New ids from one request per kind; the ids held are rewritten to the copies' ids.
    EXPECT_EQ(deepCopySequenceCalls(m_to), 2);
    EXPECT_GE(ca->getObjectId(), 500u);
    EXPECT_NE(ca->getObjectId(), cb->getObjectId());
    // The mask strips the kind byte, leaving the id to compare with the one the child's copy was
    // given.
    EXPECT_EQ(ca->m_refIds[0] & 0xFFFFFF, copyOf(shared)->getObjectId());
    EXPECT_EQ(cb->m_refIds[0] & 0xFFFFFF, copyOf(shared)->getObjectId());
    // Sources are unchanged.
    EXPECT_EQ(a->getObjectId(), 10u);
    EXPECT_EQ(a->m_deps[0].first, shared);
    EXPECT_EQ(copyOf(a)->getRepository(), &m_to);
}

TEST_F(DeepCopyTest, ReusedObjectKeepsItsIdAndReferencesGoToIt) {
    CopyThing* a = make(21, 10);
    CopyThing* shared = make(5, 20);
    CopyThing* existing = make(5, 77);
    a->refersTo(shared);
    plan({a});
    // Comes after plan, which has just marked this node Copied.
    node(shared)->setCopyOption(TCopyGraphNode::Reused);
    // A reused node needs its target beforehand, because the engine makes no object for it.
    node(shared)->setObjectCopy(existing, 0);
    ASSERT_EQ(m_engine.copy(), 1);
    keepCopies();
    ASSERT_EQ(m_copies.size(), 1u);
    EXPECT_EQ(copyOf(a)->m_deps[0].first, existing);
    // The reference goes from 0x01000014 (id 20) to 0x0100004D (id 77): a reused object takes part
    // in the id mapping although no id is drawn for it.
    EXPECT_EQ(copyOf(a)->m_refIds[0] & 0xFFFFFF, 77u);
    EXPECT_EQ(existing->getObjectId(), 77u);
    // Only kind 2 asks for an id; kind 1 has nothing new to number.
    EXPECT_EQ(deepCopySequenceCalls(m_to), 1);  // the copy of a only
}

TEST_F(DeepCopyTest, ProcessObjectOfNullLeavesSkippedAlone) {
    plan({make(21, 1)});
    // The value 42 is neither a yes nor a no, so any write through the pointer would show.
    int skipped = 42;
    EXPECT_EQ(m_engine.processObject(nullptr, 0, &skipped), nullptr);
    EXPECT_EQ(skipped, 42);
}

TEST_F(DeepCopyTest, SkippedChildIsLeftOutUndecidedOr64FailsTheCopy) {
    // Option 2 gives the parent a null child with skipped set, which CopyThing::copyObject
    // accepts. The other two give a null child without it, which fails the parent and with it the
    // whole copy.
    for (uint32_t option : {2u, 1u, 64u}) {
        SCOPED_TRACE(option);
        // Fresh repositories, graph and objects for each option keep nodes and ids of one round
        // out of the next.
        SeqRepository from{u"from"}, to{u"to"};
        TCopyGraph graph(&from, &to, nullptr);
        CopyThing a(21, 10), child(5, 20);
        a.refersTo(&child);
        ASSERT_EQ(graph.addObject(&a, 0), 1);
        for (TCopyGraphNode* n : graph.getAllGraphNodes()) n->setCopyOption(TCopyGraphNode::Copied);
        graph.findNode(&child, nullptr)->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(option));
        TDeepCopy engine;
        engine.setCopyGraph(&graph);
        const int ok = engine.copy();
        EXPECT_EQ(ok, option == 2 ? 1 : 0);
        TRepositObject* made = graph.findNode(&a, nullptr)->getObjectCopy();
        if (ok) {
            ASSERT_NE(made, nullptr);
            EXPECT_TRUE(dynamic_cast<CopyThing*>(made)->m_deps.empty());
            // The graph does not free the copy it names, so the test must. On failure there is
            // nothing to free, as the engine has removed its copies.
            delete made;
        }
        EXPECT_EQ(a.getObjectId(), 10u);
    }
}

// A failure in processing, shortcut fix-up, id assignment or id fix-up deletes every copy (the
// sanitizer catches one left alive), leaves the sources as they were, and leaves no node or
// manager naming a freed copy: a second walk of the copies hands out nothing.
enum class FailPoint { InCopy, InShortcut, InIds, InFix };
constexpr FailPoint kFailPoints[] = {FailPoint::InCopy, FailPoint::InShortcut, FailPoint::InIds,
                                     FailPoint::InFix};

// Failing on the second child means the first has already been copied, so there is something to
// clean up. InCopy acts on the source itself; the other flags reach the copy through copyObject.
void arm(CopyThing& a, CopyThing& second, FailPoint where) {
    if (where == FailPoint::InCopy) second.m_failCopy = true;
    if (where == FailPoint::InShortcut) a.m_failShortcut = true;
    if (where == FailPoint::InIds) second.m_failCount = true;
    if (where == FailPoint::InFix) second.m_failFix = true;
}

TEST_F(DeepCopyTest, FailureLeavesNoCopyAndSourcesUnchanged) {
    for (FailPoint where : kFailPoints) {
        SCOPED_TRACE(static_cast<int>(where));
        SeqRepository from{u"from"}, to{u"to"};
        TCopyGraph graph(&from, &to, nullptr);
        CopyThing a(21, 10), first(5, 20), second(5, 21);
        a.refersTo(&first);
        a.refersTo(&second);
        arm(a, second, where);
        ASSERT_EQ(graph.addObject(&a, 0), 1);
        for (TCopyGraphNode* n : graph.getAllGraphNodes()) n->setCopyOption(TCopyGraphNode::Copied);
        TDeepCopy engine;
        engine.setCopyGraph(&graph);
        EXPECT_EQ(engine.copy(), 0);
        EXPECT_EQ(a.getObjectId(), 10u);
        EXPECT_EQ(a.m_deps[0].first, &first);
        EXPECT_EQ(first.getObjectId(), 20u);
        for (TCopyGraphNode* n : graph.getAllGraphNodes()) EXPECT_EQ(n->getObjectCopy(), nullptr);
        // The engine's own lookup is asked as well as the nodes, since either could still name a
        // freed copy. The cast is needed because getCopiedObject takes a pointer to non-const.
        for (const CopyThing* source : {&a, &first, &second})
            EXPECT_EQ(engine.getCopiedObject(const_cast<CopyThing*>(source)), nullptr);
        // A new manager on the same graph has no memory of the failed run, so what it lists can
        // only come from the nodes.
        TGraphCopyStateManager manager(&graph);
        RWTPtrOrderedVector<TRepositObject> again;
        manager.getCopiedObjectList(again);
        EXPECT_TRUE(again.isEmpty());
        again.clear();
    }
}

// The same failures without a graph: the manager decides the fates and keeps the map from source
// to copy itself.
TEST(DeepCopyDefaultManager, FailureLeavesTheManagerNamingNoCopy) {
    for (FailPoint where : kFailPoints) {
        SCOPED_TRACE(static_cast<int>(where));
        SeqRepository from{u"from"}, to{u"to"};
        CopyThing a(21, 10), first(5, 20), second(5, 21);
        a.refersTo(&first);
        a.refersTo(&second);
        arm(a, second, where);
        // The 1 is an initial capacity, as in the Rogue Wave vectors, not an element; the append
        // supplies the single entry.
        RWTValOrderedVector<TRepositObject*> roots(1);
        roots.append(&a);
        // Made with new and not deleted here: the engine is handed it, and the reads below happen
        // while that engine is still alive.
        auto* manager = new TDefaultCopyStateManager(roots);
        TDeepCopy engine;
        engine.setCopyStateManager(manager);
        // Without a graph nothing carries the repositories to the engine, so both are set by hand.
        engine.setSourceRepository(&from);
        engine.setTargetRepository(&to);
        EXPECT_EQ(engine.copyObjects(roots), 0);
        for (CopyThing* source : {&a, &first, &second}) EXPECT_EQ(manager->getCopiedObject(source), nullptr);
        RWTPtrOrderedVector<TRepositObject> again;
        manager->getCopiedObjectList(again);
        EXPECT_TRUE(again.isEmpty());
        again.clear();
    }
}

TEST_F(DeepCopyTest, MakeDeepCopyResetsTheCopyToANewObject) {
    // The visibility of a new object depends on whether the target repository keeps versions: 1
    // without versioning, 2 with it. The version number becomes 1 either way.
    for (int versioning : {0, 1}) {
        SeqRepository from{u"from"}, to{u"to"};
        to.setVersioningEnabled(versioning);
        TCopyGraph graph(&from, &to, nullptr);
        CopyThing a(21, 10);
        a.setLastSaved(u"yesterday");
        ASSERT_EQ(graph.addObject(&a, 0), 1);
        graph.findNode(&a, nullptr)->setCopyOption(TCopyGraphNode::Copied);
        TDeepCopy engine;
        engine.setCopyGraph(&graph);
        // Called by hand because the test goes straight to processObject instead of through copy()
        // or copyObjects().
        engine.initCopy();
        std::unique_ptr<TRepositObject> made(engine.processObject(&a, 0, nullptr));
        auto* c = dynamic_cast<CopyThing*>(made.get());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->m_version, 1u);
        EXPECT_EQ(c->m_visible, versioning ? 2u : 1u);
        EXPECT_TRUE(c->getLastSaved().isEmpty());
        EXPECT_EQ(c->isNew(), 1);
    }
}

TEST_F(DeepCopyTest, CopyAsMadeFlagKeepsTheCopyAsTheObjectMadeIt) {
    CopyThing* a = make(21, 10);
    a->setLastSaved(u"yesterday");
    plan({a});
    m_engine.initCopy();
    // With this flag the values 7, 3 and the save time that copyObject took from the source
    // survive; the test above shows what happens to them without it.
    std::unique_ptr<TRepositObject> made(m_engine.processObject(a, TDeepCopy::CopyAsMade, nullptr));
    auto* c = dynamic_cast<CopyThing*>(made.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_version, 7u);
    EXPECT_EQ(c->m_visible, 3u);
    EXPECT_EQ(c->getLastSaved(), QvUString(u"yesterday"));
}

// The parent's copyObject already copies the child, so when the list reaches the child its
// existing copy is returned. The results keep the order of the input: copies[i] belongs to
// objects[i].
TEST(DeepCopyClone, ChildClonedWithItsParentIsHandedOutOnce) {
    CopyThing parent(21, 1), child(5, 2), other(5, 3);
    parent.refersTo(&child);
    RWTValOrderedVector<TRepositObject*> objects;
    objects.append(&parent);
    objects.append(&child);
    objects.append(&other);
    RWTPtrOrderedVector<TRepositObject> copies;
    ASSERT_EQ(TDeepCopy::clone(objects, copies, nullptr, nullptr), 1);
    ASSERT_EQ(copies.entries(), 3u);
    EXPECT_EQ(dynamic_cast<CopyThing*>(copies[0])->m_deps[0].first, copies[1]);
    EXPECT_NE(copies[2], &other);
    EXPECT_EQ(copies[1]->getObjectId(), 2u);                        // no new ids
    EXPECT_EQ(dynamic_cast<CopyThing*>(copies[0])->m_fixCount, 1);  // a mapping fixes its references
    // The caller owns what clone hands out.
    copies.clearAndDestroy();
}

TEST(DeepCopyEngine, GlobalOptionsAccumulateUntilReset) {
    TDeepCopy engine;
    engine.setGlobalCopyOptions(1);
    // The second call adds to the first instead of replacing it: 1 and then 2 give 3.
    engine.setGlobalCopyOptions(2);
    EXPECT_EQ(engine.getGlobalCopyOptions(), 3u);
    engine.resetGlobalCopyOptions();
    EXPECT_EQ(engine.getGlobalCopyOptions(), 0u);
}

TEST_F(DeepCopyTest, ForgottenObjectIsProcessedAgain) {
    CopyThing* a = make(21, 10);
    plan({a});
    m_engine.initCopy();
    std::unique_ptr<TRepositObject> first(m_engine.processObject(a, 0, nullptr));
    EXPECT_EQ(m_engine.hasbeenProcessed(a), 1);
    // Only the address is compared; ownership stays with the first unique_ptr.
    EXPECT_EQ(m_engine.processObject(a, 0, nullptr), first.get());  // processed: the same copy
    m_engine.forgetObject(a);
    EXPECT_EQ(m_engine.hasbeenProcessed(a), 0);
    // Forgetting does not delete the earlier copy, so both copies exist now and each has its own
    // owner.
    std::unique_ptr<TRepositObject> second(m_engine.processObject(a, 0, nullptr));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second.get(), first.get());
}

TEST(DeepCopyReplace, TargetKeepsItsBaseStateAndIsMarkedLive) {
    for (bool fail : {false, true}) {
        for (int setModified : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << fail << setModified);
            CopyThing source(21, 1), target(21, 2);
            // The source differs from the target in its name, which should come across, and in its
            // save time and its new and modified marks, which should not.
            source.m_name = u"new name";
            source.setLastSaved(u"theirs");
            source.setModified(1);
            source.setNew(1);
            target.setLastSaved(u"mine");
            target.setDeleted(1);
            target.setTemporary(1);
            // Taken after the deleted and temporary marks are set, so it is the exact state a
            // failed replace has to restore.
            const uint32_t status = target.getStatus();
            target.m_failReplace = fail;
            const int ok = TDeepCopy::replace(&source, &target, 0, setModified);
            EXPECT_EQ(target.getLastSaved(), QvUString(u"mine"));
            if (fail) {
                EXPECT_EQ(ok, 0);
                // CopyThing::replaceObject fails only after the base state was overwritten, so an
                // unchanged status shows that the engine put it back.
                EXPECT_EQ(target.getStatus(), status);
                continue;
            }
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(target.m_name, QvUString(u"new name"));
            // The mark follows the argument and not the source, which is modified in every round.
            EXPECT_EQ(target.isModified() != 0, setModified == 1);
            EXPECT_EQ(target.isDeleted(), 0);
            EXPECT_EQ(target.isTemporary(), 0);
            EXPECT_EQ(target.isNew(), 0);
        }
    }
}

// The guard notes version and visibility when it is made and writes them back when its scope ends,
// provided it has an engine and flag 0x4 is not set.
TEST(DeepCopyRetainVersion, RestoresOnlyWithAnEngineAndWithoutFlag4) {
    struct Case {
        bool engine;
        uint32_t flags;
        uint32_t expected;
    };
    const Case cases[] = {{true, 0, 7}, {true, 0x4, 9}, {false, 0, 9}};
    for (const Case& c : cases) {
        TDeepCopy engine;
        CopyThing target(21, 2);
        {
            // The inner block sets the moment of restoring: the guard is destroyed at its closing
            // brace, before the checks.
            TRetainVersionInfo guard(&target, c.engine ? &engine : nullptr, c.flags);
            target.m_version = 9;  // the replace copied the source's version
            target.m_visible = 1;
        }
        EXPECT_EQ(target.m_version, c.expected);
        // Both values go together: a restored target shows 7 and 3, an unrestored one 9 and 1.
        EXPECT_EQ(target.m_visible, c.expected == 7 ? 3u : 1u);
    }
}

TEST(CopyStateManagers, DefaultManagerKeepsOneFlagWordPerObject) {
    TDefaultCopyStateManager manager;
    CopyThing a(21, 1);
    manager.setObjectFlag(&a, 0x1000);
    manager.setObjectFlag(&a, 0x8000);
    // Both earlier bits lie in the mask 0x9000, and the second call has not wiped out the first.
    // The copy option stays 4, so flags do not disturb it.
    EXPECT_EQ(manager.isObjectFlagSet(&a, 0x9000), 1);
    EXPECT_EQ(manager.isObjectFlagSet(&a, 0x2000), 0);
    EXPECT_EQ(manager.getCopyOption(&a), 4u);
    // Only registered copies are handed out, never a flagged source.
    CopyThing copy(21, 1);
    manager.setCopiedObject(&a, &copy);
    RWTPtrOrderedVector<TRepositObject> copies;
    manager.getCopiedObjectList(copies);
    ASSERT_EQ(copies.entries(), 1u);
    EXPECT_EQ(copies[0], &copy);
    EXPECT_EQ(manager.getSourceObject(&copy, nullptr), &a);
    EXPECT_EQ(manager.getCopiedObject(&a), &copy);
    copies.clear();
}

TEST_F(DeepCopyTest, GraphManagerAnswersForCopiesAndUnknownObjects) {
    CopyThing* a = make(21, 1);
    CopyThing* copy = make(21, 1);
    plan({a});
    node(a)->setCopyOption(TCopyGraphNode::Replaced);
    TGraphCopyStateManager manager(&m_graph);
    manager.initialize();
    node(a)->setObjectCopy(copy, 1);
    // The copy is not a node of its own; the manager finds the node of its source and answers with
    // that node's fate.
    EXPECT_EQ(manager.getCopyOption(copy), 8u);
    EXPECT_EQ(manager.getTargetObjectCopyOption(copy), 8u);
    EXPECT_EQ(manager.getSrcObjectCopyOption(copy), 4u);
    EXPECT_EQ(manager.getSourceObjectFromTarget(copy), a);
    int replaced = 0;
    EXPECT_EQ(manager.getSourceObject(copy, &replaced), a);
    EXPECT_EQ(replaced, 1);
    // An object without a node gets 4, to be copied, unless it is marked reusable, which turns the
    // answer into 1.
    CopyThing stranger(5, 9);
    EXPECT_EQ(manager.getCopyOption(&stranger), 4u);
    stranger.m_reusable = 1;
    EXPECT_EQ(manager.getCopyOption(&stranger), 1u);
    // Engine flags live in the node and a reset clears them.
    manager.setObjectFlag(a, 0x1000);
    // The flag was set through the source and is read through the copy, as both lead to the same
    // node.
    EXPECT_EQ(manager.isObjectFlagSet(copy, 0x1000), 1);
    manager.reset();
    EXPECT_EQ(manager.isObjectFlagSet(a, 0x1000), 0);
}

// The lists of one fate hold the nodes' objects in the copy order; a copied node without a copy
// is left out, and a fate no node has gives an empty list.
TEST_F(DeepCopyTest, GraphManagerListsEachFateInCopyOrder) {
    // The root depends on upper and kept, and upper depends on lower, so the copy order places
    // upper before lower.
    CopyThing* root = make(21, 1);
    CopyThing* upper = make(2, 2);
    CopyThing* lower = make(2, 3);
    CopyThing* kept = make(2, 4);
    root->depends(upper);
    upper->depends(lower);
    root->depends(kept);
    plan({root});
    CopyThing* upperTarget = make(2, 12);
    CopyThing* lowerTarget = make(2, 13);
    CopyThing* keptTarget = make(2, 14);
    node(upper)->setCopyOption(TCopyGraphNode::Replaced);
    node(lower)->setCopyOption(TCopyGraphNode::Replaced);
    node(kept)->setCopyOption(TCopyGraphNode::Reused);
    TGraphCopyStateManager manager(&m_graph);
    manager.initialize();
    // The lower target is registered first on purpose: a list in order of registration would come
    // out the wrong way round.
    node(lower)->setObjectCopy(lowerTarget, 1);
    node(upper)->setObjectCopy(upperTarget, 1);
    node(kept)->setObjectCopy(keptTarget, 1);

    RWTValOrderedVector<TRepositObject*> replaced, reused;
    manager.getReplacedObjectList(replaced);
    manager.getReusedObjectList(reused);
    EXPECT_EQ(std::vector<TRepositObject*>(replaced.begin(), replaced.end()),
              (std::vector<TRepositObject*>{upperTarget, lowerTarget}));
    EXPECT_EQ(std::vector<TRepositObject*>(reused.begin(), reused.end()),
              (std::vector<TRepositObject*>{keptTarget}));
    RWTPtrOrderedVector<TRepositObject> copied;
    manager.getCopiedObjectList(copied);
    EXPECT_TRUE(copied.isEmpty()) << "the root's node holds no copy yet";

    // The node keeps its target while its fate changes, so the same object moves from the reused
    // list to the copied one.
    node(kept)->setCopyOption(TCopyGraphNode::Copied);
    // Emptied first, so that an empty list speaks for the new call and not for the old content.
    reused.clear();
    manager.getReusedObjectList(reused);
    EXPECT_TRUE(reused.isEmpty());
    manager.getCopiedObjectList(copied);
    EXPECT_EQ(std::vector<TRepositObject*>(copied.begin(), copied.end()),
              (std::vector<TRepositObject*>{keptTarget}));
    copied.clear();  // the objects belong to the test
}

TEST_F(DeepCopyTest, GraphManagerResetClearsFlagsOfEveryMergedMember) {
    CopyThing* m1 = make(21, 1);
    CopyThing* m2 = make(21, 2);
    // Same type, same id and both reusable: two objects that mergeObjects joins into one group,
    // each still with its own node.
    CopyThing* t1 = make(2, 50);
    CopyThing* t2 = make(2, 50);
    t1->m_reusable = t2->m_reusable = 1;
    m1->depends(t1);
    m2->depends(t2);
    plan({m1, m2});
    m_graph.mergeObjects();
    // Without a real merge the rest would pass and prove nothing, so the grouping is asserted
    // first.
    ASSERT_TRUE(node(t1)->needsToMerge());
    ASSERT_EQ(node(t1)->getMergeList(), node(t2)->getMergeList());
    TGraphCopyStateManager manager(&m_graph);
    manager.initialize();
    // Each member is flagged through its own object, though one member stands for the group.
    for (CopyThing* t : {t1, t2}) manager.setObjectFlag(t, 0x1000);
    for (CopyThing* t : {t1, t2}) ASSERT_EQ(manager.isObjectFlagSet(t, 0x1000), 1);
    manager.reset();
    for (CopyThing* t : {t1, t2}) EXPECT_EQ(manager.isObjectFlagSet(t, 0x1000), 0);
}

TEST_F(DeepCopyTest, RevertManagerReplacesOrCopiesAsNew) {
    CopyThing* a = make(21, 1);
    plan({a});
    // The second argument chooses between replacing (0) and copying as new (1). The node itself
    // stays marked Copied, so the answer 8 comes from the manager.
    TRevertStateManager replace(&m_graph, 0), asNew(&m_graph, 1);
    EXPECT_EQ(replace.getCopyOption(a), 8u);
    EXPECT_EQ(replace.getTargetObjectCopyOption(a), 8u);
    EXPECT_EQ(asNew.getCopyOption(a), 4u);
    EXPECT_EQ(replace.getNewObject(a), nullptr);
}

}  // namespace

namespace {

// Reports whatever object type the test passes in, so one class can stand for several kinds of
// table.
class TypedTable : public TRepTable {
  public:
    explicit TypedTable(uint32_t type) : m_type(type) {}
    uint32_t getObjectType() const override { return m_type; }
    uint32_t m_type;
};

class TypedMapplet : public TMappletWidget {
  public:
    uint32_t getObjectType() const override { return 44; }
};

TEST(CopyStateManagers, ExpandMappingCopiesInstancesAndMappletsAndReusesSources) {
    TExpandMappingStateManager manager;
    TypedTable source(15);
    TypedMapplet mapplet;
    TLoaderMapping mappletModel, mapping;
    // Having a mapplet widget is what sets this mapping apart from the plain one, and the
    // instances below are judged by the mapping they sit in.
    mappletModel.createMappletWidget();
    std::unique_ptr<TMappletWidget> holder(mappletModel.getMappletWidget());  // it holds the mapping
    TWidgetInstance inMapplet, inMapping;
    inMapplet.setMapping(&mappletModel);
    inMapping.setMapping(&mapping);
    EXPECT_EQ(manager.getCopyOption(&source), 16u);
    // A reused source is its own copy and its own origin, so links to it need no rewriting.
    EXPECT_EQ(manager.getCopiedObject(&source), &source);
    EXPECT_EQ(manager.getSourceObject(&source, nullptr), &source);
    EXPECT_EQ(manager.getCopyOption(&mapplet), 4u);
    EXPECT_EQ(manager.getCopyOption(&inMapplet), 4u);
    EXPECT_EQ(manager.getCopyOption(&inMapping), 4u);
    manager.setObjectFlag(&inMapplet, 0x1000);
    manager.setObjectFlag(&inMapping, 0x1000);
    EXPECT_EQ(manager.isObjectFlagSet(&inMapplet, 0x1000), 0);  // a mapplet's instance: never processed
    EXPECT_EQ(manager.isObjectFlagSet(&inMapping, 0x1000), 1);
}

}  // namespace

namespace {

// Root 1 with sibling 2; 1 has child 3 (which has child 4), 2 has child 5: three levels.
std::unique_ptr<TRepObjectAttr> attributeTree(const char* prefix) {
    auto node = [prefix](uint32_t id) {
        auto* n = new TRepObjectAttr();
        n->setObjectType(68);
        n->setAttrId(id);
        n->setValue(QvUString(prefix) + QvUString(std::to_string(id).c_str()));
        return n;
    };
    // The tree is owned through its root: the other nodes hang from it by their next and child
    // links.
    std::unique_ptr<TRepObjectAttr> root(node(1));
    TRepObjectAttr* sibling = node(2);
    TRepObjectAttr* child = node(3);
    root->setNext(sibling);
    root->setChild(child);
    child->setChild(node(4));
    sibling->setChild(node(5));
    return root;
}

std::vector<std::string> valuesOf(TRepObjectAttr* root) {
    std::vector<std::string> out;
    // The caller owns the returned vector but not the nodes in it. A node comes first, then its
    // children, then its next sibling, which gives 1, 3, 4, 2, 5 for the tree above.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(root->flattenTree());
    for (size_t i = 0; i < all->entries(); ++i) out.push_back((*all)[i]->getAttrValue().toUtf8());
    return out;
}

}  // namespace

TEST(DeepCopyHelper, ReplaceAttributesCopiesEveryNodeOfTheSameShape) {
    auto source = attributeTree("s");
    auto target = attributeTree("t");
    // Marks on node 4 and node 2 show that the modified flag and the scope are copied along with
    // the value, below the root and beside it.
    source->getChild()->getChild()->setModified(1);
    source->getNext()->setOverrideScope(3);
    RefAssertScope asserts;
    EXPECT_EQ(TDeepCopyHelper::replaceAttributes(source.get(), target.get()), 1);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(valuesOf(target.get()), (std::vector<std::string>{"s1", "s3", "s4", "s2", "s5"}));
    EXPECT_TRUE(target->getChild()->getChild()->isModified());
    EXPECT_FALSE(target->isModified());
    EXPECT_EQ(target->getNext()->getOverrideScope(), 3);
}

TEST(DeepCopyHelper, ReplaceAttributesWithOneSideMissingReportsAndChangesNothing) {
    auto target = attributeTree("t");
    RefAssertScope asserts;
    EXPECT_EQ(TDeepCopyHelper::replaceAttributes(nullptr, target.get()), 1);
    EXPECT_EQ(TDeepCopyHelper::replaceAttributes(nullptr, target.get(), 0xFFFFFFFFu), 1);
    // One report for each call with a single side missing; the mask makes no difference. When both
    // sides are missing there is nothing to report.
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_EQ(valuesOf(target.get()), (std::vector<std::string>{"t1", "t3", "t4", "t2", "t5"}));
    EXPECT_EQ(TDeepCopyHelper::replaceAttributes(nullptr, nullptr), 1);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(DeepCopyHelper, ScopeMaskDecidesOnlyForTheRoots) {
    struct Case {
        bool modified;
        int32_t overrideScope;
        uint32_t mask;
        const char* root;
    };
    // An unmodified root is copied when its scope and the mask share a bit: 2 with mask 1 does
    // not, 2 with mask 2 does. A modified root is copied even with scope 0 and mask 0.
    const Case cases[] = {
        {false, 0, 0, "t1"}, {false, 2, 1, "t1"}, {false, 2, 2, "s1"}, {true, 0, 0, "s1"}};
    for (const Case& c : cases) {
        auto source = attributeTree("s");
        auto target = attributeTree("t");
        if (c.modified) source->setModified(1);
        source->setOverrideScope(c.overrideScope);
        EXPECT_EQ(TDeepCopyHelper::replaceAttributes(source.get(), target.get(), c.mask), 1);
        // Siblings and children are copied whatever the mask says.
        EXPECT_EQ(valuesOf(target.get()), (std::vector<std::string>{c.root, "s3", "s4", "s2", "s5"}))
            << c.overrideScope << "/" << c.mask;
    }
}

TEST(DeepCopyHelper, MismatchedNodesAreReportedAndStillCopied) {
    auto source = attributeTree("s");
    auto target = attributeTree("t");
    // The source's node has id 3, so the pair no longer matches; its value is still expected as
    // s3.
    target->getChild()->setAttrId(99);
    // The target lacks node 5, so the source's node 5 has no partner.
    std::unique_ptr<TRepObjectAttr> detached(target->getNext()->getChild());
    // Unlinks node 5, which from here on belongs to the unique_ptr above and is no longer reached
    // from the target's root.
    target->getNext()->setChild(nullptr);
    RefAssertScope asserts;
    EXPECT_EQ(TDeepCopyHelper::replaceAttributes(source.get(), target.get()), 1);
    EXPECT_EQ(asserts.count(), 2u);  // the id mismatch and the missing partner
    EXPECT_EQ(valuesOf(target.get()), (std::vector<std::string>{"s1", "s3", "s4", "s2"}));
}

// A thread function takes a single pointer, so the arguments and the result travel together in
// this struct.
struct ChainReplace {
    TRepObjectAttr* source;
    TRepObjectAttr* target;
    int result = 0;
};

void* replaceOnSmallStack(void* arg) {
    auto* job = static_cast<ChainReplace*>(arg);
    job->result = TDeepCopyHelper::replaceAttributes(job->source, job->target);
    return nullptr;
}

TEST(DeepCopyHelper, LongSiblingChainsDoNotExhaustTheStack) {
    // 20,000 nodes walked by recursion would need far more than the thread's 256 KiB.
    const uint32_t count = 20000;
    // Only the last node carries a value, so finding it in the target proves that the walk got to
    // the end. The root counts as the first node, hence the loop from 1.
    auto build = [=](const char* value) {
        auto* root = new TRepObjectAttr();
        TRepObjectAttr* last = root;
        for (uint32_t i = 1; i < count; ++i) {
            auto* n = new TRepObjectAttr();
            n->setAttrId(i);
            last->setNext(n);
            last = n;
        }
        last->setValue(QvUString(value));
        return std::unique_ptr<TRepObjectAttr>(root);
    };
    auto source = build("end");
    auto target = build("old");
    ChainReplace job{source.get(), target.get()};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // 256 KiB over 20,000 nodes leaves about 13 bytes per node, less than any call frame needs.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, replaceOnSmallStack, &job), 0);
    // The join must come before job.result is read, and job must stay in scope until then because
    // the thread works on it directly.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.result, 1);
    TRepObjectAttr* last = target.get();
    while (last->getNext()) last = last->getNext();
    EXPECT_EQ(last->getAttrValue().toUtf8(), "end");
}
