// Copies, in-place replaces, copy-engine ids, comparison and revert of sources.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "tests/reposit/source_target/source_fixture.h"
#include "tests/reposit/source_target/target_host.h"

namespace {

using namespace srctest;

// Names of the tree, depth first, deleted ones marked with '*'.
std::vector<std::u16string> names(const TRepSource& s) {
    std::vector<std::u16string> out;
    std::vector<const TSourceField*> pending{static_cast<const TSourceField*>(s.getFirstField())};
    while (!pending.empty()) {
        const TSourceField* f = pending.back();
        pending.pop_back();
        if (f == nullptr) continue;
        out.push_back(f->m_name.str() + (f->isDeleted() ? u"*" : u""));
        // The sibling goes on the stack before the child, so the child is popped first and a whole
        // subtree is listed before the next sibling: G(A), B gives G, A, B. Null links are pushed
        // as well and dropped by the check above.
        pending.push_back(f->m_sibling);
        pending.push_back(f->m_firstChild);
    }
    return out;
}

class SourceCopyTest : public SourceTest {
  protected:
    void SetUp() override {
        SourceTest::SetUp();
        host.setProjId(3);
        host.setUser(new TRepUser);  // a revert gives the stored version new ids
        // The definition's id and the source's reference to it must agree. The engine test maps
        // this 2 to a new id, and the revert tests store their definition under the same 2.
        dbd->m_objectId = 2;
        source->m_dbdId = 2;
    }
    // A source in a definition of its own, held by `keep`.
    TRepSource* other(std::unique_ptr<TRepDBD>& keep, const QvUString& name) {
        // The definition takes the source through setSource, so the returned pointer is usable
        // only as long as `keep` lives.
        keep = std::make_unique<TRepDBD>();
        keep->changeReposit(&host);
        keep->setName(u"DBD2");
        keep->setDbType(kPlainType, 0);
        auto* s = new TRepSource;
        s->changeReposit(&host);
        s->setName(name);
        keep->setSource(s);
        return s;
    }
    // Unlike add() of the base fixture, this neither turns the parent into a group type nor sets
    // m_tableId. The picture id is derived from the field id, so field 1 has picture 101 and a
    // test can see whether a picture id survived a replace.
    static TSourceField* put(TRepSource* s, const QvUString& name, uint32_t id, TSourceField* parent = nullptr) {
        auto* f = new TSourceField;
        f->m_name = name;
        f->m_fieldId = id;
        f->m_pictureId = id + 100;
        f->setParentTable(s);
        TSourceField* first = parent != nullptr ? parent->m_firstChild : dynamic_cast<TSourceField*>(s->getFirstField());
        // `first` is the head of the level the field joins. An empty level needs its head set, in
        // the parent or in the source; otherwise the field goes behind the last sibling, so the
        // order of put() calls is the order of the tree.
        if (first == nullptr) {
            if (parent != nullptr)
                parent->m_firstChild = f;
            else
                s->setFirstField(f);
        } else {
            while (first->m_sibling != nullptr) first = first->m_sibling;
            first->m_sibling = f;
        }
        f->m_parentField = parent;
        return f;
    }
};

TEST_F(SourceCopyTest, ACopyLeavesDeletedFieldsBehindAndHasItsOwnDefinition) {
    TSourceField* g = put(source, u"G", 1);
    put(source, u"A", 2, g);
    put(source, u"GONE", 3, g)->setDeleted(1);
    TSourceField* dead = put(source, u"DEAD", 4);
    dead->setDeleted(1);
    // This field is not marked deleted itself. It must still be absent from the copy, because a
    // deleted parent takes its whole subtree with it.
    put(source, u"DEADCHILD", 5, dead);
    put(source, u"B", 6);
    // The call answers the copied source, but the definition is copied along with it. The test
    // therefore takes hold of that definition, which owns the copy.
    auto* copy = dynamic_cast<TRepSource*>(source->createDeepCopy(0, nullptr));
    ASSERT_NE(copy, nullptr);
    // The copied definition holds the copy.
    std::unique_ptr<TRepDBD> copiedDbd(copy->getDBD());
    ASSERT_NE(copiedDbd, nullptr);
    ASSERT_EQ(copiedDbd->getSource(), copy);
    EXPECT_NE(copiedDbd.get(), dbd.get());
    EXPECT_EQ(copiedDbd->getName(), QvUString(u"DBD1"));
    EXPECT_EQ(names(*copy), (std::vector<std::u16string>{u"G", u"A", u"B"}));
    auto* cg = dynamic_cast<TSourceField*>(copy->getFirstField());
    // The links of the copy have to stay inside the copy: a new field object, whose table is the
    // copied source and whose child points back to the copied group.
    EXPECT_NE(cg, g);
    EXPECT_EQ(cg->getParentTable(), copy);
    EXPECT_EQ(cg->m_firstChild->m_parentField, cg);
}

TEST_F(SourceCopyTest, ReplaceByNameGivesNewFieldsIdZeroAndKeepsTheOldOnesDeletedAtTheEnd) {
    put(source, u"Keep", 1);
    put(source, u"Old", 2);
    std::unique_ptr<TRepDBD> keep;
    TRepSource* theirs = other(keep, u"SRC");
    // The name differs from ours only in case, so the pairing has to ignore case. The spelling
    // that remains afterwards is theirs.
    TSourceField* k = put(theirs, u"KEEP", 50);
    k->m_description = u"theirs";
    put(theirs, u"Renamed", 51);
    TSourceField* mineKeep = dynamic_cast<TSourceField*>(source->getFirstField());
    ASSERT_EQ(source->replaceObject(theirs, 0, nullptr), 1);
    // Renamed has no partner here and is added as a copy; Old has no partner there and stays
    // behind the live fields, marked deleted.
    EXPECT_EQ(names(*source), (std::vector<std::u16string>{u"KEEP", u"Renamed", u"Old*"}));
    EXPECT_EQ(source->getFirstField(), mineKeep) << "a match replaces itself in place";
    // A matched field takes the content of its partner but keeps its own identity: ids 1 and 101
    // stay, not 50 and 150, while the description is theirs.
    EXPECT_EQ(mineKeep->m_fieldId, 1u);
    EXPECT_EQ(mineKeep->m_pictureId, 101u);
    EXPECT_EQ(mineKeep->m_description, QvUString(u"theirs"));
    TSourceField* made = mineKeep->m_sibling;
    // The ids 51 and 151 are not carried over, since they belong to the other source. Zero stands
    // until the field is given an id here.
    EXPECT_EQ(made->m_fieldId, 0u);
    EXPECT_EQ(made->m_pictureId, 0u);
    EXPECT_EQ(made->getParentTable(), source);
    EXPECT_EQ(source->m_revision, 1u);
}

TEST_F(SourceCopyTest, ReplaceByIdKeepsTheirIdsAndOurPictureIds) {
    TSourceField* g = put(source, u"G", 10);
    put(source, u"A", 11, g);
    std::unique_ptr<TRepDBD> keep;
    TRepSource* theirs = other(keep, u"SRC");
    // The names G and group do not match, so only the shared id 10 can pair these two fields.
    TSourceField* tg = put(theirs, u"group", 10);
    put(theirs, u"new", 12, tg);
    // Field 11 comes second here although it is the first child in our tree. The expected order
    // new, a shows that the sequence follows the replacing source.
    put(theirs, u"a", 11, tg);
    ASSERT_EQ(source->replaceObject(theirs, TRepTable::REPLACE_BY_ID, nullptr), 1);
    EXPECT_EQ(names(*source), (std::vector<std::u16string>{u"group", u"new", u"a"}));
    EXPECT_EQ(source->getFirstField(), g);
    EXPECT_EQ(g->m_pictureId, 110u);
    EXPECT_EQ(g->m_firstChild->m_fieldId, 12u) << "a copy keeps its id with flag 2";
    EXPECT_EQ(g->m_firstChild->m_sibling->m_pictureId, 111u);
    EXPECT_EQ(g->m_firstChild->m_parentField, g);
}

TEST_F(SourceCopyTest, ReplaceFromASourceWithoutFieldsKeepsOursDeleted) {
    TSourceField* g = put(source, u"G", 1);
    put(source, u"A", 2, g);
    std::unique_ptr<TRepDBD> keep;
    TRepSource* theirs = other(keep, u"SRC");
    ASSERT_EQ(source->replaceObject(theirs, 0, nullptr), 1);
    // The deletion reaches down into the group, so A is marked as well as G, and both keep their
    // places in the tree.
    EXPECT_EQ(names(*source), (std::vector<std::u16string>{u"G*", u"A*"}));
}

TEST_F(SourceCopyTest, AShortcutWithoutFlag4TakesTheNamesButNotTheFields) {
    put(source, u"A", 1);
    auto* mineShortcut = new TRepShortCut;
    source->setShortcutObject(mineShortcut);
    // Both sources and both definitions get a shortcut object of their own, so shortcut replaces
    // shortcut at both levels.
    dbd->setShortcutObject(new TRepShortCut);
    std::unique_ptr<TRepDBD> keep;
    TRepSource* theirs = other(keep, u"Renamed");
    theirs->setDescription(u"new text");
    theirs->setShortcutObject(new TRepShortCut);
    keep->setShortcutObject(new TRepShortCut);
    put(theirs, u"B", 2);
    ASSERT_EQ(source->replaceObject(theirs, 0, nullptr), 1);
    EXPECT_EQ(source->getName(), QvUString(u"Renamed"));
    EXPECT_EQ(source->getDescription(), QvUString(u"new text"));
    // Their field B does not arrive and our A is not marked deleted: the field tree is left alone
    // although name and description are taken over.
    EXPECT_EQ(names(*source), std::vector<std::u16string>{u"A"});
    EXPECT_EQ(dbd->getName(), QvUString(u"DBD2"));
    EXPECT_EQ(dbd->getObjectId(), 2u) << "the definition keeps its id";
}

TEST_F(SourceCopyTest, TheEngineMapsEveryIdOfACopy) {
    source->m_objectId = 5;
    source->m_selectionId = 6;
    TSourceField* a = put(source, u"A", 7);
    TSourceField* b = put(source, u"B", 8);
    // Id 7 now occurs in three roles: as A's own id, as the target of B's foreign key and as the
    // source's first field. All three have to end up with the same new id.
    b->m_refFieldId = 7;
    b->setForeignKey(1);
    source->m_firstFieldId = 7;
    TDeepCopy engine;
    engine.setCopyStateManager(new TDefaultCopyStateManager);
    engine.setSourceRepository(&host);
    engine.setTargetRepository(&host);
    host.useSequences(500);
    // The order of the steps matters. The ids are counted first, then new ones are allocated for
    // them, and only then can setIds and fixDependencies translate the copy, which still carries
    // the old ids when it is made.
    ASSERT_EQ(source->countIds(nullptr, &engine, 0, 0, 0), 1);
    ASSERT_EQ(engine.allocateNewIds(), 1);
    auto* copy = dynamic_cast<TRepSource*>(source->createDeepCopy(0, nullptr));
    ASSERT_NE(copy, nullptr);
    std::unique_ptr<TRepDBD> copiedDbd(copy->getDBD());
    ASSERT_EQ(copy->setIds(&engine, 0), 1);
    ASSERT_EQ(copy->fixDependencies(&engine), 1);
    // The first argument selects the kind of id: 1 for the source, 2 for a field, 3 for the
    // selection and 11 for the definition. The second is the old id.
    const uint32_t newSource = engine.getNewObjectId(1, 5);
    EXPECT_NE(newSource, 0u);
    EXPECT_EQ(copy->getObjectId(), newSource);
    EXPECT_EQ(copy->m_selectionId, engine.getNewObjectId(3, 6));
    EXPECT_EQ(copiedDbd->getObjectId(), engine.getNewObjectId(11, 2));
    // Source and definition refer to each other by id, so both directions are checked after the
    // mapping.
    EXPECT_EQ(copy->m_dbdId, copiedDbd->getObjectId());
    EXPECT_EQ(copiedDbd->getRootSourceId(), newSource);
    auto* ca = dynamic_cast<TSourceField*>(copy->getFirstField());
    EXPECT_EQ(ca->m_fieldId, engine.getNewObjectId(2, 7));
    EXPECT_EQ(copy->m_firstFieldId, ca->m_fieldId);
    EXPECT_EQ(ca->m_tableId, newSource);
    EXPECT_EQ(ca->m_sibling->m_refFieldId, ca->m_fieldId) << "the reference follows the copied field";
    EXPECT_EQ(a->m_fieldId, 7u) << "the original keeps its ids";
}

TEST_F(SourceCopyTest, ComparisonLooksAtTypeNamesAndFields) {
    put(source, u"A", 1)->m_precision = 4;
    std::unique_ptr<TRepDBD> keep;
    TRepSource* theirs = other(keep, u"SRC");
    // The field ids 1 and 9 differ, and below the definition names differ in case. Neither counts
    // as a difference, whereas the owner name does.
    put(theirs, u"A", 9)->m_precision = 4;
    keep->setName(u"dbd1");
    int compatible = 0;
    EXPECT_EQ(source->isIdentical(theirs, compatible), 1);
    theirs->m_ownerName = u"someone";
    compatible = 0;
    EXPECT_EQ(source->isIdentical(theirs, compatible), 0);
    EXPECT_EQ(source->isIdentical(source, compatible), 1);
}

// ---- revert ----

class SourceRevertTest : public SourceCopyTest {
  protected:
    void SetUp() override {
        SourceCopyTest::SetUp();
        source->m_objectId = 5;
        put(source, u"A", 1);
        manager.cache = &cache;
    }
    // The inherited host is constructed before the cache and destroyed after it, so the pointer
    // handed over here stays valid for the cache's whole life.
    targettest::TargetCache cache{&host};
    targettest::RecordingRevert manager;
};

TEST_F(SourceRevertTest, AVanishedSourceBecomesNew) {
    // Nothing is stored under id 5, so the revert answers -1, reports 100 followed by 131 and
    // marks the source new.
    EXPECT_EQ(source->revert(&manager, 0), -1);
    EXPECT_EQ(manager.codes, (std::vector<unsigned>{100, 131}));
    EXPECT_TRUE(source->isNew());
    manager.codes.clear();
    // The codes pile up in the manager and the first run left the source marked new. Both are
    // reset so that the second run differs only in the temporary flag, which turns 131 into 141.
    source->clearStatus();
    source->setTemporary(1);
    EXPECT_EQ(source->revert(&manager, 0), -1);
    EXPECT_EQ(manager.codes, (std::vector<unsigned>{100, 141}));
}

TEST_F(SourceRevertTest, FetchFailuresAndNameClashesAreReported) {
    // The host is made to say that the source exists, which takes the revert past the vanished
    // case and on to fetching the definition.
    host.setResult("sourceExists", 1);
    source->setModified(1);
    EXPECT_EQ(source->revert(&manager, 0), -1);
    EXPECT_EQ(manager.codes, std::vector<unsigned>{101}) << "the definition is not stored";

    std::unique_ptr<TRepDBD> keep;
    TRepSource* stored = other(keep, u"SRC");
    // The stored pair must carry the ids of the local pair, 2 and 5, for the fetch to find it.
    // With that failure removed, the name already in use is what stops the revert, with 102.
    keep->m_objectId = 2;
    stored->m_objectId = 5;
    put(stored, u"A", 1);
    ASSERT_EQ(host.storeDBD(*keep), 0);
    manager.codes.clear();
    cache.nameUsed = 1;
    EXPECT_EQ(source->revert(&manager, 0), -1);
    EXPECT_EQ(manager.codes, std::vector<unsigned>{102});
}

TEST_F(SourceRevertTest, TheStoredVersionReplacesAChangedSource) {
    std::unique_ptr<TRepDBD> keep;
    TRepSource* stored = other(keep, u"SRC");
    keep->m_objectId = 2;
    stored->m_objectId = 5;
    stored->setDescription(u"stored");
    put(stored, u"A", 1);
    // The local source has only A and no such description, so B and the text can only come from
    // the stored version.
    put(stored, u"B", 3);
    ASSERT_EQ(host.storeDBD(*keep), 0);
    source->setModified(1);
    EXPECT_EQ(source->revert(&manager, 0), 0);
    EXPECT_TRUE(manager.codes.empty());
    EXPECT_EQ(source->getDescription(), QvUString(u"stored"));
    EXPECT_EQ(names(*source), (std::vector<std::u16string>{u"A", u"B"}));
    // Success answers 0, reports no code and clears the modified mark, so the next call has no
    // change left to undo and answers 0 too.
    EXPECT_FALSE(source->isModified());
    EXPECT_EQ(source->revert(&manager, 0), 0) << "reverted once already";
}

}  // namespace
