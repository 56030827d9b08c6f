// Folder-node trees and the repository: ids, writing an edited tree back, the SQL texts and the
// archive form.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dimensional_erp/tbcfimpl.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refassert.h"
#include "tests/host/refsql.h"
#include "tests/reposit/dimensional_erp/bcf_testkit.h"
#include "tests/reposit/repository/msgs_testutil.h"

using namespace bcf_test;

namespace {

// Builds folder trees in memory, marks or edits their nodes, and compares what a logging host
// recorded with literal expectations. The new, modified and deleted marks on the nodes decide
// which writes a store issues, so the store tests clear the host's log after editing and see just
// the store's own calls. writes() reduces that log to the write operations, while the fixture
// supplies the host, the message texts and the stream that names the nodes written. Further tests
// cover where ids are drawn from, the query texts, and archive round trips in which the reader may
// belong to a different repository.
const char* const kWrites[] = {"insertBCF",          "updateBCF",          "deleteBCF",
                               "insertBusComponent", "updateBusComponent", "deleteBusComponent"};

// Keeps the calls in the order they were made. Node arguments print as "ptr", so the result shows
// which operations ran and how often but not on which node; the tests take the node names from the
// log text.
std::vector<std::string> writes(const BcfRepository& rep) {
    std::vector<std::string> out;
    for (const RefCall& c : rep.calls())
        for (const char* w : kWrites)
            if (c.name == w) out.push_back(c.name + "(" + c.joinedArgs() + ")");
    return out;
}

class BcfStore : public ::testing::Test {
  protected:
    void SetUp() override {
        // Makes every log line start with its message number: "%%s" leaves a "%s" for the node's
        // name, so 12547 becomes "12547 %s" and is logged as "12547 top".
        for (int n = 12545; n <= 12550; ++n) qvSetMsgText(n, QvUString::format(u"%d %%s", n));
    }
    // The texts are set through free functions and not held by the fixture, so they are emptied
    // here to keep them out of later tests.
    void TearDown() override { qvSetMsgCatalogue({}); }
    std::string logText() const { return log.str().toUtf8(); }

    // The nodes keep this host's address. The trees are locals of the tests and so are destroyed
    // before it.
    BcfRepository rep;
    zostrstream log;
};

// A fetched root 1 with leaves 11 and 12 and folders 2 "A" (leaf 21) and 3 "B".
std::unique_ptr<TRepBCF> fetchedTree(TRepositoryBase* rep) {
    std::unique_ptr<TRepBCF> root(makeRoot(rep, 1));
    addLeaf(*root, 11, 2, 500);
    addLeaf(*root, 12, 2, 501);
    // A has to stay the first folder and B the second: the tests below reach them as
    // getBCFChild(0) and getBCFChild(1).
    TRepBCF* a = addFolder(*root, 2, u"A");
    addLeaf(*a, 21, 2, 502);
    addFolder(*root, 3, u"B");
    return root;
}

}  // namespace

TEST_F(BcfStore, ANewTreeIsInsertedNodeFirstThenFoldersAndLeavesFromTheLast) {
    std::unique_ptr<TRepBCF> root(makeRoot(&rep, 0));
    root->setName(u"top");
    ASSERT_EQ(root->assignIds(nullptr), 0);
    // A root carries its own id as root id, and that id (100 here) exists only after the draw, so
    // this must follow assignIds. Children added later take the value over.
    root->setRootId(root->getNodeId());
    root->setNew(1);
    auto* a = new TRepBCF;
    a->setName(u"A");
    auto* b = new TRepBCF;
    b->setName(u"B");
    // a and b go under the root before a gets its leaf, because the add is what gives a its
    // repository and node id, and the leaf takes both from a.
    ASSERT_EQ(root->addChild(a, 1), 1);
    ASSERT_EQ(root->addChild(b, 1), 1);
    ASSERT_EQ(a->addChild(new TRepBusComponent, 1), 1);
    ASSERT_EQ(root->addChild(new TRepBusComponent, 1), 1);
    rep.clearCalls();

    ASSERT_EQ(root->store(&log), 0);
    EXPECT_EQ(writes(rep),
              (std::vector<std::string>{"insertBCF(ptr, 0)", "insertBCF(ptr, 0)", "insertBCF(ptr, 0)",
                                        "insertBusComponent(ptr)", "insertBusComponent(ptr)"}));
    // This text shows the order among the three identical insertBCF entries: the node itself, then
    // B, which was added last, then A.
    EXPECT_EQ(logText(), "12547 top\n12547 B\n12547 A\n");
    for (const TRepositObject* o : std::initializer_list<const TRepositObject*>{
             root.get(), a, b, a->getBusCompChild(0), root->getBusCompChild(0)})
        EXPECT_EQ(o->getStatus(), 0u);

    // Nothing marked: nothing written.
    rep.clearCalls();
    ASSERT_EQ(root->store(&log), 0);
    EXPECT_TRUE(writes(rep).empty());
}

TEST_F(BcfStore, EditsAreWrittenAndWhatWasDeletedIsDropped) {
    std::unique_ptr<TRepBCF> root = fetchedTree(&rep);
    TRepBCF* a = root->getBCFChild(0);
    TRepBCF* b = root->getBCFChild(1);
    // deleteChild just marks the leaf. It stays in the list until the store, so after the move
    // below the root's leaves are 11, 12 and 21.
    ASSERT_EQ(root->deleteChild(root->getBusCompChild(1)), 1);  // 12
    ASSERT_EQ(root->deleteChild(b), 1);
    // A move changes both lists at once and marks the leaf modified, which is why 21 is later
    // written as an update and not as an insert.
    ASSERT_EQ(a->getBusCompChild(0)->reLocate(root.get()), 1);  // 21 moves to the root
    auto* never = new TRepBusComponent;
    ASSERT_EQ(a->addChild(never, 1), 1);
    ASSERT_EQ(a->deleteChild(never), 1);  // new and deleted: never written
    rep.clearCalls();

    ASSERT_EQ(root->store(&log), 0);
    // The root is updated first, then its folders from the last (B deleted, A updated), then its
    // leaves from the last (21 updated, 12 deleted). The leaf that was added and deleted in A
    // causes no write.
    EXPECT_EQ(writes(rep),
              (std::vector<std::string>{"updateBCF(ptr)", "deleteBCF(ptr, 1, 0)", "updateBCF(ptr)",
                                        "updateBusComponent(ptr)", "deleteBusComponent(ptr)"}));
    EXPECT_EQ(logText(), "12549 root\n12545 B\n12549 A\n");
    // B has left the root's list, so the pointer b is not used after the store.
    ASSERT_EQ(root->getBCFChildCount(), 1);
    EXPECT_EQ(a->getBusCompChildCount(), 0);
    ASSERT_EQ(root->getBusCompChildCount(), 2);
    EXPECT_EQ(root->getBusCompChild(0)->getBusCompId(), 11u);
    EXPECT_EQ(root->getBusCompChild(1)->getBusCompId(), 21u);
    EXPECT_EQ(root->getBusCompChild(1)->getStatus(), 0u);
    EXPECT_EQ(root->getStatus(), 0u);
}

TEST_F(BcfStore, ADeletedRootStaysMarkedAndKeepsItsOwnLeavesUnwritten) {
    std::unique_ptr<TRepBCF> root = fetchedTree(&rep);
    ASSERT_EQ(root->deleteRoot(), 1);
    rep.clearCalls();
    ASSERT_EQ(root->store(&log), 0);
    // The host's node delete takes the rows below it; the leaves are not deleted one by one.
    EXPECT_EQ(writes(rep), (std::vector<std::string>{"deleteBCF(ptr, 1, 0)", "deleteBCF(ptr, 1, 0)",
                                                     "deleteBCF(ptr, 1, 0)"}));
    EXPECT_EQ(logText(), "12545 root\n12545 B\n12545 A\n");
    // The root is in no parent's list from which the store could drop it. It stays with its owner
    // and keeps the deleted mark, while its folders are gone from its list.
    EXPECT_TRUE(root->isDeleted());
    EXPECT_EQ(root->getBCFChildCount(), 0);
    ASSERT_EQ(root->getBusCompChildCount(), 2);
    EXPECT_TRUE(root->getBusCompChild(0)->isDeleted());
}

// Each case marks nodes so that the store reaches one particular write, which the host is told to
// fail. The insert case marks B alone, so it also shows that the store goes down through a root
// that has no mark.
TEST_F(BcfStore, AFailedWriteStopsTheStoreWithMinusOne) {
    struct Case {
        const char* failing;
        std::function<void(TRepBCF&)> edit;
        // The numbers come in pairs of success and failure: 12545 and 12546 for a delete, 12547
        // and 12548 for an insert, 12549 and 12550 for an update.
        const char* log;
    } cases[] = {
        {"insertBCF", [](TRepBCF& r) { r.getBCFChild(1)->setNew(1); }, "12548 B\n"},
        {"updateBCF", [](TRepBCF& r) { r.setModified(1); }, "12550 root\n"},
        {"deleteBCF", [](TRepBCF& r) { EXPECT_EQ(1, r.deleteChild(r.getBCFChild(0))); }, "12546 A\n"},
        // A leaf write that fails is not taken for success either.
        {"insertBusComponent", [](TRepBCF& r) { r.getBusCompChild(0)->setNew(1); }, ""},
        {"updateBusComponent", [](TRepBCF& r) { r.getBCFChild(0)->getBusCompChild(0)->setModified(1); }, ""},
        {"deleteBusComponent", [](TRepBCF& r) { EXPECT_EQ(1, r.deleteChild(r.getBusCompChild(1))); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // Scripted results and logged calls stay with a host, so each case gets a fresh one.
        BcfRepository host;
        for (int n = 12545; n <= 12550; ++n) qvSetMsgText(n, QvUString::format(u"%d %%s", n));
        zostrstream out;
        std::unique_ptr<TRepBCF> root = fetchedTree(&host);
        c.edit(*root);
        host.setResult(c.failing, -1);
        EXPECT_EQ(root->store(&out), -1);
        // The failing write is tried once and not repeated.
        EXPECT_EQ(host.callCount(c.failing), 1);
        const std::string text = out.str().toUtf8();
        // A search and not a comparison, since successful writes may be logged first: deleting A
        // also marks the root modified, so "12549 root" comes before "12546 A".
        EXPECT_NE(text.find(c.log), std::string::npos) << text;
    }
}

// The new marks call for inserts, but with no repository to send them to both stores fails before
// anything is logged.
TEST_F(BcfStore, WithoutARepositoryNothingIsStored) {
    TRepBCF node;
    node.setNew(1);
    TRepBusComponent leaf;
    leaf.setNew(1);
    EXPECT_EQ(node.store(&log), -1);
    EXPECT_EQ(leaf.store(&log), -1);
    EXPECT_EQ(logText(), "");
}

TEST_F(BcfStore, ALeafWithoutIdsIsReportedWhenStored) {
    TRepBusComponent leaf;
    leaf.changeReposit(&rep);
    leaf.setModified(1);
    // The asserts report the missing ids without stopping the store: the leaf is still handed to
    // the host and the result is 0.
    RefAssertScope asserts;
    EXPECT_EQ(leaf.store(nullptr), 0);
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_EQ(rep.callCount("updateBusComponent"), 1);
}

TEST_F(BcfStore, IdsComeFromTheirSequencesOnlyWhenMissing) {
    // Replaces the folder id 7 that the host's constructor sets, so the 12 seen below can only
    // come from the repository's current folder.
    rep.setProjId(12);
    TRepBCF node;
    node.changeReposit(&rep);
    TRepBusComponent leaf;
    leaf.changeReposit(&rep);
    ASSERT_EQ(node.assignIds(nullptr), 0);
    ASSERT_EQ(leaf.assignIds(nullptr), 0);
    EXPECT_EQ(node.getNodeId(), 100u);
    // The host numbers both sequences from one counter starting at 100, so the leaf gets 101
    // although its sequence has another name.
    EXPECT_EQ(leaf.getBusCompId(), 101u);
    EXPECT_EQ(node.getSubjectId(0), 12u);
    EXPECT_EQ(leaf.getSubjectId(0), 12u);
    ASSERT_EQ(rep.callCount("getNextSequence"), 2);
    EXPECT_EQ(rep.calls()[0].joinedArgs(), "\"BCFSEQ\", ptr, 1");
    EXPECT_EQ(rep.calls()[1].joinedArgs(), "\"BCFBCSEQ\", ptr, 1");

    // The second assignIds keeps the id 100 and draws nothing, yet the folder id is taken afresh
    // and becomes 13.
    rep.setProjId(13);
    ASSERT_EQ(node.assignIds(nullptr), 0);
    EXPECT_EQ(node.getNodeId(), 100u);
    EXPECT_EQ(node.getSubjectId(0), 13u);
    EXPECT_EQ(rep.callCount("getNextSequence"), 2);
}

TEST_F(BcfStore, AFailedDrawLeavesTheIdZero) {
    rep.setResult("getNextSequence", -1);
    TRepBCF node;
    node.changeReposit(&rep);
    TRepBusComponent leaf;
    leaf.changeReposit(&rep);
    EXPECT_EQ(node.assignIds(nullptr), -1);
    EXPECT_EQ(leaf.assignIds(nullptr), -1);
    EXPECT_EQ(node.getNodeId(), 0u);
    EXPECT_EQ(leaf.getBusCompId(), 0u);
    // The folder id stays 0 as well, so a node whose draw failed is left without either value.
    EXPECT_EQ(node.getSubjectId(0), 0u);

    TRepBCF loose;
    RefAssertScope asserts;
    // With neither a cache manager nor a repository there is nothing to draw from, which raises an
    // assert on top of the -1.
    EXPECT_EQ(loose.assignIds(nullptr), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

namespace {

// A cache whose sequence hands out its own numbers, so that a test sees which path drew.
class NumberingCache : public TCacheManager {
  public:
    explicit NumberingCache(TRepositoryBase* rep) : m_rep(rep) {}
    TRepositoryBase* getRepository() const override { return m_rep; }
    // Succeeds for a single id only, so a caller that asked for a block of ids would show up as a
    // failure. The number does not advance: each draw gives 9000.
    int getNextSequence(const char* name, unsigned* first, unsigned count) override {
        names.push_back(name);
        *first = 9000;
        return count == 1 ? 0 : -1;
    }
    std::vector<std::string> names;

  private:
    TRepositoryBase* m_rep;
};

}  // namespace

TEST_F(BcfStore, AGivenCacheManagerDrawsTheIds) {
    NumberingCache cache(&rep);
    TRepBCF node;
    node.changeReposit(&rep);
    TRepBusComponent leaf;
    leaf.changeReposit(&rep);
    ASSERT_EQ(node.assignIds(&cache), 0);
    ASSERT_EQ(leaf.assignIds(&cache), 0);
    EXPECT_EQ(node.getNodeId(), 9000u);
    EXPECT_EQ(leaf.getBusCompId(), 9000u);
    EXPECT_EQ(cache.names, (std::vector<std::string>{"BCFSEQ", "BCFBCSEQ"}));
    // Both nodes have a repository of their own, but the cache manager passed in takes precedence
    // and the repository's sequences stay untouched.
    EXPECT_EQ(rep.callCount("getNextSequence"), 0);
}

TEST(BcfSql, LockQueryIsTheExactText) {
    BcfRepository rep;
    rep.setRepositoryId(5);
    TRepBCF node;
    node.changeReposit(&rep);
    node.setNodeId(77);
    node.setSubjectId(7);
    QvUString query;
    ASSERT_EQ(node.getLockValidateQuery(query, 1), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    // Compared character by character, so double blanks count, and the pieces join with nothing
    // added between them. The text is five selects joined by UNION; 77 is the node id, 7 the
    // folder id, 5 the repository id and 48 the node's own object type.
    const std::string expected =
        " SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.BCFNODE_ID, B.LAST_SAVED, "
        "A.OBJECT_TYPE_ID, "
        "A.HOSTNAME, A.PROC_ID  FROM OPB_OBJECT_LOCKS A, OPB_BCF_TREE B  WHERE  A.OBJECT_ID = B.BCFNODE_ID  "
        "AND  "
        "B.BCFNODE_ID = 77"
        " AND  A.OBJECT_TYPE_ID = 48"
        " AND  B.SUBJECT_ID = 7"
        " AND B.VERSION_ID = 0"
        " AND A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT 0, 0, '', "
        "B.BCFNODE_ID, "
        "B.LAST_SAVED, 48"
        " ,'', 0 FROM OPB_BCF_TREE B  WHERE  B.BCFNODE_ID = 77"
        " AND  B.SUBJECT_ID = 7"
        " AND B.VERSION_ID = 0"
        " UNION SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.VERSIONID, B.CREATION_TIME, "
        "A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SCHEMA B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID "
        "  = "
        "B.VERSIONID   AND  A.OBJECT_TYPE_ID = 28"
        " AND  B.SUBJ_ID =  7"
        " AND B.VERSIONID =  0"
        " AND A.SUBJECT_ID = B.SUBJ_ID  AND B.VERSIONID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
        "A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SUBJ_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, "
        "A.PROC_ID  FROM "
        " OPB_SUBJECT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.SUBJ_ID   AND  B.SUBJ_ID = 7"
        " AND  A.OBJECT_TYPE_ID =  29"
        " AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  "
        "A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  "
        "A.OBJECT_ID = 5"
        " AND  A.OBJECT_TYPE_ID =  43";
    EXPECT_EQ(query.toUtf8(), expected);

    TRepBCF loose;
    RefAssertScope asserts;
    // The query needs the repository's id, so a node without a repository gets -1 and an assert.
    EXPECT_EQ(loose.getLockValidateQuery(query, 0), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(BcfSql, LastSavedQueryTakesTheIdsInTheirSignedForm) {
    TRepBCF node;
    QvUString query;
    // The ids come from the RObjectID argument: the node itself has neither an id nor a repository
    // here.
    ASSERT_EQ(node.getLastSavedQuery(query, RObjectID(48, 1, 7, 77, 1), 0), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(
        query.toUtf8(),
        "SELECT B.LAST_SAVED FROM OPB_BCF_TREE B WHERE B.BCFNODE_ID = 77 AND B.SUBJECT_ID = 7 UNION SELECT "
        "B.CREATION_TIME FROM OPB_SHORTCUT B WHERE B.OBJECT_ID = 77 AND B.OBJECT_TYPE = 48 AND B.SUBJECT_ID "
        "= 7 ");
    // 2147483648 is 2^31, one more than a signed 32-bit number can hold, so it is written as 2^31
    // - 2^32 = -2147483648.
    ASSERT_EQ(node.getLastSavedQuery(query, RObjectID(48, 1, 7, 2147483648u, 1), 0), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_NE(query.toUtf8().find("B.BCFNODE_ID = -2147483648 AND"), std::string::npos);
}

// ---- archive ----

namespace {

std::unique_ptr<TObject> readWithContext(const msgs_test::Bytes& bytes, TRepositoryBase* rep) {
    char* copy = new char[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    std::unique_ptr<QvBufferArchive> r(
        QvBufferArchive::newInstance(copy, static_cast<unsigned>(bytes.size()), 0));
    // The archive is given the address of this local, so the whole read has to finish inside this
    // function. The object returned belongs to the caller.
    QvArchContext context(rep);
    r->setArchContext(&context);
    return std::unique_ptr<TObject>(r->readRootObject());
}

}  // namespace

TEST(BcfArchive, AFolderReadsBackWithoutChildrenOrParentInTheReadersRepository) {
    // Writer and reader get separate hosts, so the repository check below shows that the object
    // takes the reader's one from the archive context.
    BcfRepository rep, reader;
    std::unique_ptr<TRepBCF> root = fetchedTree(&rep);
    TRepBCF* a = root->getBCFChild(0);
    a->setRootId(1);
    a->setDescription(u"desc");
    std::unique_ptr<TObject> back = readWithContext(msgs_test::writeRoot(*a), &reader);
    auto* node = dynamic_cast<TRepBCF*>(back.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getNodeId(), 2u);
    // The parent survives as an id alone; the pointer to it is null after reading.
    EXPECT_EQ(node->getParentId(), 1u);
    EXPECT_EQ(node->getRootId(), 1u);
    EXPECT_EQ(node->getSubjectId(0), kBcfFolderId);
    EXPECT_EQ(node->getName(), QvUString(u"A"));
    EXPECT_EQ(node->getDescription(), QvUString(u"desc"));
    EXPECT_EQ(node->getParent(), nullptr);
    // Leaf 21 still hangs under A when A is written, so a zero here means that children are left
    // out of the archive.
    EXPECT_EQ(node->getBCFChildCount() + node->getBusCompChildCount(), 0);
    EXPECT_EQ(node->getRepository(), &reader);
    EXPECT_EQ(node->getCurObjVersion(), 1u);
}

TEST(BcfArchive, ALeafReadsBackWhole) {
    BcfRepository rep;
    std::unique_ptr<TRepBCF> root = fetchedTree(&rep);
    TRepBusComponent* leaf = root->getBusCompChild(0);
    // Set to a value other than 0, since the subtype 0 that fetchedTree gives could not be told
    // from a field that was never read.
    leaf->setRefObjectSubtype(4);
    std::unique_ptr<TObject> back = readWithContext(msgs_test::writeRoot(*leaf), &rep);
    auto* l = dynamic_cast<TRepBusComponent*>(back.get());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getBusCompId(), 11u);
    EXPECT_EQ(l->getSubjectId(0), kBcfFolderId);
    EXPECT_EQ(l->getRefObjectType(), 2u);
    EXPECT_EQ(l->getRefObjectSubtype(), 4u);
    EXPECT_EQ(l->getRefObjectId(), 500u);
    EXPECT_EQ(l->getNodeId(), 1u);
    EXPECT_EQ(l->getRootId(), 1u);
    EXPECT_EQ(l->getParent(), nullptr);
    EXPECT_EQ(l->getRepository(), &rep);
}

TEST(BcfArchive, UnusedTagsAreSkipped) {
    const msgs_test::Bytes folder = msgs_test::writeScripted(CLASSID_TRepBCF, [](QvArchive& ar) {
        // The base class part comes first, and the folder's own tagged fields follow in a block of
        // their own.
        TRepositObject().serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(1, 99);
        // A string placed before tag 2 makes the reader step over a value of another kind. The
        // node id 5 comes out right only if it skipped exactly that value.
        ar.writeString(40, u"later");
        ar.writeUInt(2, 5);
        ar.writeObjectEnd();
    });
    std::unique_ptr<TObject> back = msgs_test::readRoot(folder);
    ASSERT_NE(dynamic_cast<TRepBCF*>(back.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TRepBCF*>(back.get())->getNodeId(), 5u);
    EXPECT_EQ(dynamic_cast<TRepBCF*>(back.get())->getSubjectId(0), 0u);

    const msgs_test::Bytes leaf = msgs_test::writeScripted(CLASSID_TRepBusComponent, [](QvArchive& ar) {
        TRepositObject().serialize(ar);
        ar.writeObjectBegin();
        // Tag 2 holds the node id in a folder but is unused in a leaf, so the 99 must not turn up
        // as the leaf's id.
        ar.writeUInt(2, 99);
        ar.writeUInt(5, 6);
        ar.writeObjectEnd();
    });
    back = msgs_test::readRoot(leaf);
    ASSERT_NE(dynamic_cast<TRepBusComponent*>(back.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TRepBusComponent*>(back.get())->getRefObjectId(), 6u);
    EXPECT_EQ(dynamic_cast<TRepBusComponent*>(back.get())->getBusCompId(), 0u);
}
