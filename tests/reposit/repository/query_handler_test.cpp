// The export query handler: installing one, the subject guard of the dependency and foreign-key
// hooks, and the defaults.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/repository/qryhndl.h"
#include "reposit/repository/robjects.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Stands in for the host: each search hands out three dependencies, and the fetch for the middle
// one fails. Every search also notes the folder that was current while it ran, since the handler
// has put the old one back by the time a test can look.
class DependencyRepository : public TRefRepository {
  public:
    explicit DependencyRepository(const QvUChar* name = u"R") : TRefRepository(name) {}
    unsigned folderDuringCall = 0;
    // The result comes from the base call, so setResult can make the search fail. The three
    // entries are appended even then, which shows whether the handler ignores the output of a
    // failed search.
    int findFKTargetDependencies(TRepTarget* target, RWTPtrOrderedVector<TGenericObject>& out) override {
        folderDuringCall = getProjId();
        const int result = TRefRepository::findFKTargetDependencies(target, out);
        for (unsigned id : {21u, 22u, 23u}) {
            auto* dependency = new TGenericObject;
            dependency->id = id;
            dependency->number1 = 4;
            out.append(dependency);
        }
        return result;
    }
    int fetchTarget(unsigned id, unsigned version, unsigned, TRepTarget*& target, eQVShortCutMode, unsigned) override {
        // Recorded before the early return, so the failed fetch of 22 appears among the calls as
        // well.
        hostCall("fetchTarget", {refArg(id), refArg(version)});
        if (id == 22) return -1;  // no longer there
        target = new TRepTarget;
        target->m_objectId = id;
        return 0;
    }
    int findFKSourceDependencies(TRepSource* source, RWTPtrOrderedVector<TGenericObject>& out) override {
        folderDuringCall = getProjId();
        const int result = TRefRepository::findFKSourceDependencies(source, out);
        for (unsigned id : {31u, 32u, 33u}) {
            auto* dependency = new TGenericObject;
            dependency->id = id;
            dependency->number1 = 4;
            out.append(dependency);
        }
        return result;
    }
    // The definition of source n is 100 + n; the one of source 32 cannot be fetched, and with
    // orphan set source 32 has none.
    bool orphan = false;
    // Id 0 means that the source has no definition, a different case from a definition whose fetch
    // fails.
    unsigned getSourceDBDId(unsigned sourceId) override {
        hostCall("getSourceDBDId", {refArg(sourceId)});
        return orphan && sourceId == 32 ? 0 : 100 + sourceId;
    }
    // Reverses the numbering of getSourceDBDId: source 31 has definition 131, and fetching 131
    // builds a source with id 31 again. The source is attached to the definition, which then owns
    // it.
    int fetchDBD(unsigned id, unsigned version, unsigned, TRepDBD*& dbd, eQVShortCutMode, unsigned) override {
        hostCall("fetchDBD", {refArg(id), refArg(version)});
        if (id == 132) return -1;
        dbd = new TRepDBD;
        dbd->m_objectId = id;
        auto* source = new TRepSource;
        source->m_objectId = id - 100;
        dbd->setSource(source);
        return 0;
    }
    unsigned refFieldId = 0;
    // Keeps the field id that arrived, so a test can see how the handler converted it. The base
    // call comes last and records the arguments, the side being the first.
    int fetchRefFieldInfo(int side, unsigned fieldId, unsigned version, unsigned refTime, QvUString& fieldName,
                          QvUString& tableName, QvUString& dbdName) override {
        refFieldId = fieldId;
        fieldName = u"REF_ID";
        tableName = u"ORDERS";
        return TRefRepository::fetchRefFieldInfo(side, fieldId, version, refTime, fieldName, tableName, dbdName);
    }
};

// The installed handler is shared, and mine and other are local variables, so the original has to
// be back in place before they go out of scope. Installing null raises an assertion, answers the
// current handler and leaves it installed.
TEST(QueryHandler, InstallingReturnsThePreviousHandler) {
    TQueryHandler* original = getExportQueryHandler();
    ASSERT_NE(original, nullptr);
    TQueryHandler mine;
    EXPECT_EQ(setExportQueryHandler(&mine), original);
    EXPECT_EQ(getExportQueryHandler(), &mine);
    TQueryHandler other;
    EXPECT_EQ(setExportQueryHandler(&other), &mine);
    EXPECT_EQ(setExportQueryHandler(original), &other);
    RefAssertScope asserts;
    EXPECT_EQ(setExportQueryHandler(nullptr), original);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(getExportQueryHandler(), original);
}

// The repository starts in folder 1 and the target lies in folder 7. The handler switches to 7 for
// the search and back to 1 afterwards. Of the targets 21, 22 and 23 the second cannot be fetched;
// it is left out and the call still answers 0.
TEST(QueryHandler, TargetDependenciesRunInTheTargetsFolderAndSkipWhatIsGone) {
    DependencyRepository repo;
    repo.setProjId(1);
    TRepTarget target;
    target.changeReposit(&repo);
    target.m_subjectId = 7;
    RWTPtrOrderedVector<TRepTarget> found;
    int done = 0;
    TQueryHandler handler;
    EXPECT_EQ(handler.getTargetDependencies(&target, found, done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(repo.folderDuringCall, 7u);
    EXPECT_EQ(repo.getProjId(), 1u);
    ASSERT_EQ(found.entries(), 2u);
    EXPECT_EQ(found[0]->getObjectId(), 21u);
    EXPECT_EQ(found[1]->getObjectId(), 23u);
    // The last recorded call is the fetch of target 23. Its version, 4, comes from number1 of the
    // dependency.
    EXPECT_EQ(repo.calls().back().joinedArgs(), "23, 4");
    // The list holds plain pointers and the targets belong to the caller, so they are destroyed
    // here before the list is used again.
    found.clearAndDestroy();

    // Already in the target's folder: nothing to change.
    repo.setProjId(7);
    EXPECT_EQ(handler.getTargetDependencies(&target, found, done), 0);
    EXPECT_EQ(repo.folderDuringCall, 7u);
    found.clearAndDestroy();

    // A failing search is -1 with done still set.
    repo.setResult("findFKTargetDependencies", -1);
    done = 0;
    // The search still appended its three entries before failing, so the empty result shows that
    // none of them was fetched.
    EXPECT_EQ(handler.getTargetDependencies(&target, found, done), -1);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(found.isEmpty());
}

// The sources handed out belong to their definitions, which the caller frees.
void freeSources(RWTPtrOrderedVector<TRepSource>& sources) {
    // Deleting a definition frees its source too. The list is therefore just cleared; destroying
    // its elements as well would free each source twice.
    for (TRepSource* source : sources) delete source->getDBD();
    sources.clear();
}

// Sources take one step more than targets: the handler asks for the definition id of each source,
// fetches that definition and hands out the source inside it. For 31 that is definition 131.
TEST(QueryHandler, SourceDependenciesComeWithTheirDefinitions) {
    DependencyRepository repo;
    repo.setProjId(1);
    TRepSource source;
    source.changeReposit(&repo);
    source.m_subjectId = 7;
    RWTPtrOrderedVector<TRepSource> found;
    int done = 0;
    TQueryHandler handler;
    EXPECT_EQ(handler.getSourceDependencies(&source, found, done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(repo.folderDuringCall, 7u);
    EXPECT_EQ(repo.getProjId(), 1u);
    // The definition of 32 could not be fetched: left out.
    ASSERT_EQ(found.entries(), 2u);
    EXPECT_EQ(found[0]->getObjectId(), 31u);
    ASSERT_NE(found[0]->getDBD(), nullptr);
    EXPECT_EQ(found[0]->getDBD()->getObjectId(), 131u);
    EXPECT_EQ(found[1]->getObjectId(), 33u);
    EXPECT_EQ(repo.calls().back().joinedArgs(), "133, 4");
    freeSources(found);

    // A dependency whose source has no definition fails the call; done stays as it was.
    repo.orphan = true;
    done = 0;
    // Source 31 is fetched and appended, then source 32 gets definition id 0 and the call ends
    // with -1, so 33 is not reached. The folder is put back on this path as well.
    EXPECT_EQ(handler.getSourceDependencies(&source, found, done), -1);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(repo.getProjId(), 1u);
    EXPECT_EQ(found.entries(), 1u) << "what came before stays the caller's";
    freeSources(found);

    repo.setResult("findFKSourceDependencies", -1);
    // Here the search itself fails, and done becomes 1. Together with the case above this means
    // that -1 alone does not tell the caller whether the handler finished its search.
    EXPECT_EQ(handler.getSourceDependencies(&source, found, done), -1);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(found.isEmpty());
}

// The shortcut carried by the target refers to the global repository, so the handler searches
// there and not in the repository of the target. The folder switch follows: folder 5 is set in the
// global repository.
TEST(QueryHandler, GlobalShortcutIsAnsweredByTheGlobalRepository) {
    DependencyRepository global(u"G");
    DependencyRepository local(u"L");
    local.setGlobalRepository(&global);
    // Both repositories are local variables of the test, so the local one must not free the global
    // one.
    local.setOwnsLinkedRepositories(0);
    TRepShortCut shortcut;
    shortcut.changeReposit(&local);
    shortcut.m_referenceType = TRepShortCut::REF_GLOBAL;
    // A target that answers whatever shortcut it is given, which spares the test from loading one
    // through a repository.
    struct Carried : TRepTarget {
        TRepShortCut* shortcut = nullptr;
        TRepShortCut* getShortcutObject() const override { return shortcut; }
    } target;
    target.shortcut = &shortcut;
    target.changeReposit(&local);
    target.m_subjectId = 5;
    RWTPtrOrderedVector<TRepTarget> found;
    int done = 0;
    EXPECT_EQ(TQueryHandler().getTargetDependencies(&target, found, done), 0);
    EXPECT_EQ(global.callCount("findFKTargetDependencies"), 1);
    EXPECT_EQ(local.callCount("findFKTargetDependencies"), 0);
    EXPECT_EQ(global.folderDuringCall, 5u);
    found.clearAndDestroy();
    local.setGlobalRepository(nullptr);
}

// A field id in the foreign range is passed on less 0x7FFFFFFF, while a small one such as 9 goes
// through unchanged. The field reaches the repository through its parent table, so both links must
// be set before the call.
TEST(QueryHandler, ForeignKeyInfoShiftsForeignIds) {
    DependencyRepository repo;
    TRepTarget table;
    table.changeReposit(&repo);
    TTargetField field;
    field.setParentTable(&table);
    // The u suffix keeps the sum unsigned: 0x80000005 would overflow a signed int.
    field.m_fieldId = 0x7FFFFFFFu + 6;
    QvUString name, tableName;
    EXPECT_EQ(TQueryHandler().getTargetFKInfo(&field, name, tableName), 0);
    EXPECT_EQ(repo.refFieldId, 6u);
    EXPECT_EQ(name, QvUString(u"REF_ID"));
    EXPECT_EQ(tableName, QvUString(u"ORDERS"));
    EXPECT_EQ(repo.calls().back().args[0], "0");  // target side

    // The source hook has one more output, the name of the definition, and passes side 1.
    TRepSource source;
    source.changeReposit(&repo);
    TSourceField sourceField;
    sourceField.setParentTable(&source);
    sourceField.m_fieldId = 9;
    QvUString dbdName;
    EXPECT_EQ(TQueryHandler().getSourceFKInfo(&sourceField, name, tableName, dbdName), 0);
    EXPECT_EQ(repo.refFieldId, 9u);
    EXPECT_EQ(repo.calls().back().args[0], "1");  // source side
}

TEST(QueryHandler, Defaults) {
    // Type 200 is the single plug-in type here, so the answers of setDefaultFields can be traced
    // to this registry.
    struct Plugins : NRTS {
        int isPluginDbType(unsigned type) override { return type == 200 ? 1 : 0; }
    } registry;
    DependencyRepository repo;
    repo.setDbTypeRegistry(&registry);
    TRepTarget target;
    target.changeReposit(&repo);
    TQueryHandler handler;
    RefAssertScope asserts;
    // A plug-in type is accepted quietly with 1. For the ordinary type 3 the default handler has
    // no fields to offer: it answers 0 and raises an assertion.
    target.m_dbType = 200;
    EXPECT_EQ(handler.setDefaultFields(&target), 1);
    EXPECT_EQ(asserts.count(), 0u);
    target.m_dbType = 3;
    EXPECT_EQ(handler.setDefaultFields(&target), 0);
    EXPECT_EQ(asserts.count(), 1u);
    // A source takes its database type from its definition.
    TRepDBD dbd;
    dbd.changeReposit(&repo);
    // Allocated on the heap because the definition takes the source over and frees it at the end
    // of the test.
    auto* source = new TRepSource;
    source->changeReposit(&repo);
    dbd.setSource(source);
    dbd.setDbType(200, 1);
    EXPECT_EQ(handler.setDefaultFields(source), 1);
    dbd.setDbType(3, 1);
    EXPECT_EQ(handler.setDefaultFields(source), 0);
    // Drops the assertions raised so far, so the count of 2 below belongs to the next two calls.
    asserts.clear();

    QvUString text;
    int flag = 0;
    unsigned id = 0;
    EXPECT_EQ(handler.validateWidgetInfo(nullptr, nullptr, 0), -1);
    EXPECT_EQ(handler.parseSessFileDelimiters(u",", text, 0), 0);
    EXPECT_EQ(asserts.count(), 2u);
    RWTPtrOrderedVector<TGenericObject> sources;
    // This call and the three after it give their empty answers quietly: the count is still 2
    // afterwards.
    EXPECT_EQ(handler.fetchSourcesInMapping(sources, 1, nullptr), -1);
    EXPECT_EQ(handler.isRelationalSource(1), 0);
    EXPECT_EQ(handler.getMappingId(u"m", u"f", id, flag), 0u);
    EXPECT_EQ(handler.fetchActualObject(u"a", u"b", 1, 0, nullptr), nullptr);
    EXPECT_EQ(asserts.count(), 2u);

    // A repository is copied by the repository itself: a second handle, the caller's.
    std::unique_ptr<TRepositoryBase> copy(handler.deepCopy(&repo));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), &repo);
    EXPECT_EQ(copy->getRepName(), repo.getRepName());
    repo.setResult("deepCopyRepository", -1);
    // A failed copy is reported by a null result alone, without a further assertion, so the caller
    // has to test the pointer.
    EXPECT_EQ(handler.deepCopy(&repo), nullptr);
    EXPECT_EQ(asserts.count(), 2u);

    RWTPtrOrderedVector<TRepositObject> objects;
    objects.append(new TRepTarget);
    objects.append(new TRepTarget);
    // The test frees neither target itself, so cleanUp has to destroy the objects as well as empty
    // the list.
    handler.cleanUp(objects);
    EXPECT_TRUE(objects.isEmpty());
}

}  // namespace
