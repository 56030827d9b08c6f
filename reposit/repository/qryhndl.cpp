/*
 * Gives the library one replaceable handler for questions that need a repository or a client's
 * knowledge. Callers get the current handler from getExportQueryHandler, and a client swaps in its
 * own subclass with setExportQueryHandler. The dependency and foreign key queries do real work
 * here: each puts a SubjectGuard around its repository calls, so that they run in the right
 * repository and folder. The remaining hooks mostly return a fixed answer; some of them also
 * report that they were reached without an override.
 */
#include "reposit/repository/qryhndl.h"

#include <atomic>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/robjects.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"

namespace {

// Hooks that a client must override where it uses them report their call under this name.
#define QRY_HOOK_NOT_OVERRIDDEN() qvassert("common/reposit/qryhndl", __LINE__)

// Ids above this belong to objects of another store; the repository knows them shifted down.
constexpr unsigned kQryhndlLastOwnId = 0x7FFFFFFF;
// 0x7FFFFFFF is kept as it is, 0x80000000 becomes 1 and 0x80000005 becomes 6.
unsigned repositoryId(unsigned id) {
    return id > kQryhndlLastOwnId ? id - kQryhndlLastOwnId : id;
}

// Chooses the repository that answers for an object and makes the object's folder its current
// folder for the guard's life.
class SubjectGuard {
  public:
    // object must not be null, since it is used at once; callers check it first. The repository
    // may come out null, which the callers test through repository().
    explicit SubjectGuard(const TRepositObject* object) {
        TRepositoryBase* repository = object->getRepository();
        TRepShortCut* shortcut = object->getShortcutObject();
        // A plain object whose folder is already current needs no switch, so nothing is saved and
        // the destructor does nothing. An object reached through a shortcut always takes the
        // longer path.
        if (shortcut == nullptr && repository != nullptr && repository->getProjId() == object->getSubjectId(0)) {
            m_repository = repository;
            return;
        }
        if (shortcut != nullptr) {
            repository = shortcut->getRepository();
            // A global shortcut is answered by the global repository of the shortcut's own
            // repository, not by that repository itself.
            if (shortcut->isGlobal()) {
                repository = repository ? repository->getGlobalRepository() : nullptr;
                QVASSERT(repository != nullptr);
            }
        }
        m_repository = repository;
        if (m_repository == nullptr) return;
        // The old folder must be read before setProjId replaces it. The change is made on the
        // repository itself, so all code using that repository sees the new folder until the guard
        // ends.
        m_savedFolder = m_repository->getProjId();
        m_repository->setProjId(object->getSubjectId(0));
        m_restore = true;
    }
    // Runs on every return path of the caller. The repository must outlive the guard.
    ~SubjectGuard() {
        if (m_restore) m_repository->setProjId(m_savedFolder);
    }
    // A copy would restore the folder a second time, possibly after someone else has changed it.
    SubjectGuard(const SubjectGuard&) = delete;
    SubjectGuard& operator=(const SubjectGuard&) = delete;

    TRepositoryBase* repository() const { return m_repository; }

  private:
    TRepositoryBase* m_repository = nullptr;
    unsigned m_savedFolder = 0;
    bool m_restore = false;
};

TQueryHandler s_defaultHandler;
// Starts at the built-in handler, and setExportQueryHandler turns null away, so
// getExportQueryHandler has a handler to return from the start.
std::atomic<TQueryHandler*> s_currentHandler{&s_defaultHandler};

}  // namespace

// Returns the handler that was installed before, so that a caller can put it back later. Null is
// reported and changes nothing; the current handler is returned. Ownership does not pass, and
// nothing is deleted here.
TQueryHandler* setExportQueryHandler(TQueryHandler* handler) {
    if (!QVASSERT(handler != nullptr)) return s_currentHandler.load();
    return s_currentHandler.exchange(handler);
}

TQueryHandler* getExportQueryHandler() {
    return s_currentHandler.load();
}

// Asks the repository for the sources that source depends on by foreign key, then fetches each one
// and appends it to sources, which is not emptied first. Returns 0 or -1; a failed fetch of a
// single definition does not change the result.
int TQueryHandler::getSourceDependencies(TRepSource* source, RWTPtrOrderedVector<TRepSource>& sources,
                                         int& done) {
    if (!QVASSERT(source != nullptr)) return -1;
    SubjectGuard guard(source);
    TRepositoryBase* repository = guard.repository();
    if (!QVASSERT(repository != nullptr)) return -1;
    // Holds only the answer rows (id and version number); they are deleted on each way out once
    // the query has run. The 10 is a starting capacity.
    RWTPtrOrderedVector<TGenericObject> dependencies(10);
    int result = repository->findFKSourceDependencies(source, dependencies) == 0 ? 0 : -1;
    if (result == 0) {
        for (TGenericObject* dependency : dependencies) {
            if (dependency == nullptr) continue;
            // A source is fetched through the definition that holds it; one without is an error.
            const unsigned dbdId = repository->getSourceDBDId(dependency->id);
            if (dbdId == 0) {
                // Ends the whole query: sources appended so far stay in the caller's list, and
                // done keeps the value it came with.
                dependencies.clearAndDestroy();
                return -1;
            }
            TRepDBD* dbd = nullptr;
            // A definition that cannot be fetched is left out; the others still count.
            if (repository->fetchDBD(dbdId, dependency->number1, 0, dbd, static_cast<eQVShortCutMode>(1),
                                     0) == 0 &&
                dbd != nullptr && dbd->getSource() != nullptr) {
                sources.append(dbd->getSource());
            } else {
                // Covers a definition that was fetched but holds no source; deleting null is
                // harmless when the fetch gave nothing.
                delete dbd;
            }
        }
    }
    dependencies.clearAndDestroy();
    // Set even when the dependency query failed, so a caller must look at the result as well.
    done = 1;
    return result;
}

// Works like getSourceDependencies, but a target is fetched directly by its id, with no definition
// lookup in between, so there is no early error return inside the loop.
int TQueryHandler::getTargetDependencies(TRepTarget* target, RWTPtrOrderedVector<TRepTarget>& targets, int& done) {
    if (!QVASSERT(target != nullptr)) return -1;
    SubjectGuard guard(target);
    TRepositoryBase* repository = guard.repository();
    if (!QVASSERT(repository != nullptr)) return -1;
    RWTPtrOrderedVector<TGenericObject> dependencies(10);
    int result = repository->findFKTargetDependencies(target, dependencies) == 0 ? 0 : -1;
    if (result == 0) {
        for (TGenericObject* dependency : dependencies) {
            if (dependency == nullptr) continue;
            TRepTarget* fetched = nullptr;
            // A dependency that cannot be fetched is left out; the others still count.
            if (repository->fetchTarget(dependency->id, dependency->number1, 0, fetched, 1, 0) == 0 &&
                fetched != nullptr)
                targets.append(fetched);
        }
    }
    dependencies.clearAndDestroy();
    done = 1;
    return result;
}

int TQueryHandler::getSourceFKInfo(TSourceField* field, QvUString& fieldName, QvUString& tableName,
                                   QvUString& dbdName) {
    if (!QVASSERT(field != nullptr)) return -1;
    return getRefFieldInfo(1, field, fieldName, tableName, dbdName);
}

int TQueryHandler::getTargetFKInfo(TTargetField* field, QvUString& fieldName, QvUString& tableName) {
    if (!QVASSERT(field != nullptr)) return -1;
    // The shared helper also fills a definition name, which a target caller has no use for.
    QvUString unused;
    return getRefFieldInfo(0, field, fieldName, tableName, unused);
}

int TQueryHandler::getRefFieldInfo(int sourceSide, TTableField* field, QvUString& fieldName, QvUString& tableName,
                                   QvUString& dbdName) {
    if (!QVASSERT(field != nullptr)) return -1;
    TRepTable* table = field->getParentTable();
    if (!QVASSERT(table != nullptr)) return -1;
    // The guard is built on the table, because the folder and repository to search are those of
    // the table that holds the field.
    SubjectGuard guard(table);
    if (!QVASSERT(guard.repository() != nullptr)) return -1;
    // The field id is brought into the repository's own range first. The result is computed before
    // the guard restores the folder.
    return guard.repository()->fetchRefFieldInfo(sourceSide, repositoryId(field->m_fieldId),
                                                 table->getVersionNumber(1), table->getUTCRefTime(1), fieldName,
                                                 tableName, dbdName);
}

TRepositoryBase* TQueryHandler::deepCopy(TRepositoryBase* repository) {
    if (!QVASSERT(repository != nullptr)) return nullptr;
    return repository->deepCopyRepository();
}

// Unlike the repository overload, this one has no default copy: it reports the call and returns
// null, which a caller must expect.
TRepositObject* TQueryHandler::deepCopy(TRepositObject* /*object*/) {
    QRY_HOOK_NOT_OVERRIDDEN();
    return nullptr;
}

// Returns 1 with the target untouched when the registry knows its database type as a plug-in type.
// In every other case, a missing repository or registry included, the call is reported and 0 comes
// back.
int TQueryHandler::setDefaultFields(TRepTarget* target) {
    if (!QVASSERT(target != nullptr)) return 0;
    TRepositoryBase* repository = target->getRepository();
    NRTS* registry = repository ? repository->getDbTypeRegistry() : nullptr;
    if (registry != nullptr && registry->isPluginDbType(target->getDBType()) != 0) return 1;
    QRY_HOOK_NOT_OVERRIDDEN();
    return 0;
}

// Same rule as for targets, except that a source without a definition also ends in the report; the
// definition is tested before the type is asked for.
int TQueryHandler::setDefaultFields(TRepSource* source) {
    if (!QVASSERT(source != nullptr)) return 0;
    TRepositoryBase* repository = source->getRepository();
    NRTS* registry = repository ? repository->getDbTypeRegistry() : nullptr;
    // A source's database type is its definition's.
    if (registry != nullptr && source->getDBD() != nullptr &&
        registry->isPluginDbType(source->getDbType()) != 0)
        return 1;
    QRY_HOOK_NOT_OVERRIDDEN();
    return 0;
}

int TQueryHandler::parseSessFileDelimiters(QvUString /*delimiters*/, QvUString& /*parsed*/, int /*flag*/) {
    QRY_HOOK_NOT_OVERRIDDEN();
    return 0;
}

// Null means no object was found; unlike the hooks that report, this default is a quiet answer.
TRepositObject* TQueryHandler::fetchActualObject(const QvUString& /*name*/, const QvUString& /*folderName*/,
                                                 unsigned /*objectType*/, unsigned /*objectSubType*/,
                                                 TRepositoryBase* /*repository*/) {
    return nullptr;
}

// Neither message nor valid is written, so the caller's own starting values stand.
int TQueryHandler::validateObject(TRepositObject* /*object*/, QvUString& /*message*/, int& /*valid*/) {
    QRY_HOOK_NOT_OVERRIDDEN();
    return 0;
}

// Answers with failure and leaves the list alone, without a report.
int TQueryHandler::fetchSourcesInMapping(RWTPtrOrderedVector<TGenericObject>& /*sources*/, unsigned /*mappingId*/,
                                         TRepositoryBase* /*repository*/) {
    return -1;
}

int TQueryHandler::isRelationalSource(unsigned /*sourceType*/) {
    return 0;
}

int TQueryHandler::hideAttribute(const RWTPtrOrderedVector<TMapTargetInfo>& /*targetInfo*/,
                                 TWidgetInstance* /*instance*/, TRepObjectAttr* /*attribute*/, int /*flag*/,
                                 int /*flag2*/) {
    return 0;
}

int TQueryHandler::hidePartitionAttribute(TWidgetInstance* /*instance*/, TRepObjectAttr* /*attribute*/,
                                          int /*flag*/) {
    return 0;
}

int TQueryHandler::isWidgetOfDSQType(unsigned /*widgetType*/) {
    return 0;
}

// Deletes the objects as well as emptying the list, so pointers to them kept elsewhere must not be
// used afterwards.
void TQueryHandler::cleanUp(RWTPtrOrderedVector<TRepositObject>& objects) {
    objects.clearAndDestroy();
}

int TQueryHandler::regenerateWidgetsAndLinks(TLoaderMapping* /*mapping*/, zostream* /*log*/) {
    QRY_HOOK_NOT_OVERRIDDEN();
    return 0;
}

int TQueryHandler::updateRouterPorts(TRouterWidget* /*router*/) {
    QRY_HOOK_NOT_OVERRIDDEN();
    return 0;
}

// Returns -1 where the other reporting int hooks return 0.
int TQueryHandler::validateWidgetInfo(TRepWidget* /*widget*/, zostream* /*log*/, int /*flag*/) {
    QRY_HOOK_NOT_OVERRIDDEN();
    return -1;
}

int TQueryHandler::isFilePartitionAttribute(unsigned /*attrId*/) {
    return 0;
}

// Returns 0 and leaves id and flag as the caller set them.
unsigned TQueryHandler::getMappingId(const QvUString& /*name*/, const QvUString& /*folderName*/, unsigned& /*id*/,
                                     int& /*flag*/) {
    return 0;
}

#undef QRY_HOOK_NOT_OVERRIDDEN
