// The mapplet transformation: it holds the mapplet's mapping and hands every id, version, lock,
// status, repository and shortcut change on to it; saving, copying and exporting it take the
// mapping along.

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/serial/qvreadfail.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"

namespace {

enum : uint32_t { ATTR_IS_ACTIVE = 1, ATTR_IS_PARTITIONABLE = 2 };
enum : uint32_t { kWidgetType = 44 };
enum : int { ALLWIDG1MPLT_MSG_BAD_PORT_TYPE = 22149 };

// Log lines of the saves, on success and on failure.
struct Allwidg1mpltSaveMessages {
    int ok, fail;
};
constexpr Allwidg1mpltSaveMessages kAllwidg1mpltShortcutInsert{22230, 22231};
constexpr Allwidg1mpltSaveMessages kAllwidg1mpltShortcutDelete{22232, 22233};
constexpr Allwidg1mpltSaveMessages kAllwidg1mpltShortcutUpdate{22234, 22235};
constexpr Allwidg1mpltSaveMessages kMappletInsert{22236, 22237};
constexpr Allwidg1mpltSaveMessages kMappletDelete{22238, 22239};
constexpr Allwidg1mpltSaveMessages kMappletUpdate{22240, 22241};

// A copy that leaves the mapping behind.
constexpr uint32_t kCopyWithoutMapping = 0x8;
// Added to the flags of the mapping's own copy.
constexpr uint32_t kAllwidg1mpltCopyMappletMapping = 0x20000;
// The only replace flag under which a mapplet takes the other's ports as they are.
constexpr uint32_t kReplaceOwnPorts = 0x4;

// The six placeholders take object, subject and user id, then the same three again for the
// shortcut half. A row with IS_VISIBLE 2 passes for the user who has it checked out, and the
// descending order on column 2 puts it above a row with 1.
constexpr const QvUChar* kAllwidg1mpltLastSavedQuery =
    u"SELECT B.LAST_SAVED, B.IS_VISIBLE, M.IS_INVALIDATED FROM  OPB_WIDGET B, OPB_MAPPING M WHERE "
    u"B.WIDGET_ID = "
    u"%d AND B.SUBJECT_ID = %d AND B.WIDGET_ID = M.REF_WIDGET_ID AND B.VERSION_NUMBER = M.VERSION_NUMBER AND "
    u"(B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) UNION SELECT B.CREATION_TIME, "
    u"B.IS_VISIBLE, 0 FROM  OPB_SHORTCUT B WHERE B.OBJECT_TYPE = 44 AND B.OBJECT_ID = %d AND B.SUBJECT_ID = "
    u"%d "
    u"AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) ORDER BY 2 DESC ";

// The instance kinds that change the number of rows that pass.
const TRuntimeClass* const kActiveKinds[] = {
    QV_RUNTIME_CLASS(TAggregateInstance),  QV_RUNTIME_CLASS(TFilterInstance),
    QV_RUNTIME_CLASS(TDataDrivenInstance), QV_RUNTIME_CLASS(TRankInstance),
    QV_RUNTIME_CLASS(TJoinerInstance),     QV_RUNTIME_CLASS(TDataSrcQualInstance),
    QV_RUNTIME_CLASS(TERPDSQInstance),     QV_RUNTIME_CLASS(TXMLDSQInstance),
    QV_RUNTIME_CLASS(TSDKDSQInstance),     QV_RUNTIME_CLASS(TActiveExternalProcInstance),
    QV_RUNTIME_CLASS(TNormalInstance),     QV_RUNTIME_CLASS(TRouterInstance),
    QV_RUNTIME_CLASS(TSorterInstance),
};

// Widget types of the qualifiers that read rows themselves (the XML qualifier reads a source).
constexpr uint32_t kAllwidg1mpltSourceKinds[] = {3, 45, 56, 84};

template <class P>
int anyInstance(const TLoaderMapping* mapping, P&& pred) {
    // A missing mapping is asserted and answers 0, the same as a mapping in which no instance
    // fits. Null entries are skipped, so pred can use its argument untested.
    if (!QVASSERT(mapping != nullptr)) return 0;
    for (TWidgetInstance* instance : mapping->m_widgetInstances)
        if (instance != nullptr && pred(instance)) return 1;
    return 0;
}

// ---- archive: the mapping, when there is one ----

void allwidg1mpltWriteMapping(QvArchive& ar, const TMappletWidget& widget, short tag) {
    if (widget.getMapping() != nullptr) ar.writeObject(tag, widget.getMapping());
}

void allwidg1mpltReadMapping(QvArchive& ar, TMappletWidget& widget) {
    TObject* object = ar.readObject();
    auto* mapping = dynamic_cast<TLoaderMapping*>(object);
    // This decides ownership: a mapping met before is attached with setMapping and stays its
    // owner's, while a new one is adopted below. A refused back reference is not deleted, because
    // something else holds it.
    if (ar.wasBackReference()) {
        // Met before, it is the mapping whose own block is reading this transformation (it takes
        // this one as its mapplet transformation when that read ends, and keeps it); any other
        // has its owner already.
        if (mapping != nullptr && mapping->getMappletWidget() == nullptr) {
            widget.setMapping(mapping);
            return;
        }
        qvFailRead(ar);
        return;
    }
    if (object != nullptr && mapping == nullptr) {
        // A new object of the wrong class has no owner yet, so it is deleted before the read is
        // failed. A null object is no error and leaves the transformation without a mapping.
        delete object;
        qvFailRead(ar);
        return;
    }
    if (mapping != nullptr) widget.adoptMapping(mapping);
}

bool noMapping(const TMappletWidget& widget) {
    return widget.getMapping() == nullptr;
}

constexpr QvFieldOps<TMappletWidget> kAllwidg1mpltMappingOps{&allwidg1mpltWriteMapping,
                                                             &allwidg1mpltReadMapping, &noMapping};

}  // namespace

const QvField<TMappletWidget> TMappletWidget::s_kindFields[1] = {{0, &kAllwidg1mpltMappingOps, qvIfNotEmpty}};

// ---- life cycle ----

TMappletWidget::~TMappletWidget() {
    // The pairs go through the setter, since the list's own destructor would not delete what it
    // points to.
    setIOFieldPairs(nullptr);
    TLoaderMapping* mapping = m_mapping;
    // An attached mapping is its attacher's, and may be gone already: it is not touched.
    if (mapping == nullptr || !m_ownsMapping) return;
    // The link back is cleared before the delete, so that the mapping does not reach this
    // half-destroyed object through it. The delete works on the local pointer, as the member may
    // be set to null on the way.
    if (mapping->getMappletWidget() == this) mapping->setMappletWidget(nullptr);
    // The mapping lets go of this transformation when it lists it among its definitions.
    delete mapping;
    m_mapping = nullptr;
    m_ownsMapping = false;
}

// Hands the pointer over without deleting the mapping or clearing its link back. Ownership is
// forgotten in the same step, so a caller has to read m_ownsMapping first to know whether the
// mapping is now its to delete.
TLoaderMapping* TMappletWidget::releaseMapping() {
    TLoaderMapping* mapping = m_mapping;
    m_mapping = nullptr;
    m_ownsMapping = false;
    return mapping;
}

void TMappletWidget::setMapping(TLoaderMapping* mapping) {
    // A null only detaches: the mapping's destructor calls it while it goes.
    if (mapping != nullptr && mapping != m_mapping && m_ownsMapping) {
        // The member is emptied before the delete, so a call back from the old mapping's
        // destructor finds nothing owned here and cannot delete twice.
        TLoaderMapping* old = releaseMapping();
        if (old->getMappletWidget() == this) old->setMappletWidget(nullptr);
        delete old;
    }
    // Attaches without owning and without setting the mapping's link back. Passing the mapping
    // that is already owned gives up ownership without a delete, so its deletion then falls to
    // someone else.
    m_mapping = mapping;
    m_ownsMapping = false;
}

// Unlike in setMapping, a null here deletes an owned mapping. Passing a mapping that is merely
// attached turns it into an owned one, since just the flag and the link back change.
void TMappletWidget::adoptMapping(TLoaderMapping* mapping) {
    if (mapping != m_mapping && m_ownsMapping) {
        TLoaderMapping* old = releaseMapping();
        if (old->getMappletWidget() == this) old->setMappletWidget(nullptr);
        delete old;
    }
    m_mapping = mapping;
    m_ownsMapping = mapping != nullptr;
    if (mapping != nullptr) mapping->setMappletWidget(this);
}

void TMappletWidget::setIOFieldPairs(RWTPtrOrderedVector<TMappletIOFldPair>* pairs) {
    if (m_ioFieldPairs && m_ioFieldPairs.get() != pairs) m_ioFieldPairs->clearAndDestroy();
    m_ioFieldPairs.reset(pairs);
}

void TMappletWidget::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TMappletWidget*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    // The base part is all that is copied. Taking over m_mapping and its ownership flag as well
    // would leave two transformations deleting one mapping.
    TRepWidget::bitwiseCopy(source);
}

int TMappletWidget::createNewMapping(TCacheManager* cacheManager) {
    if (!QVASSERT(m_mapping == nullptr)) return -1;
    auto* mapping = new TLoaderMapping;
    // Adopted before it is filled, the mapping has an owner from the start. It then takes
    // repository, subject, version, name and id from this object, so these need their values
    // beforehand.
    adoptMapping(mapping);
    mapping->setCacheManager(cacheManager);
    mapping->changeReposit(m_repository);
    mapping->setSubjectId(m_subjectId);
    mapping->setVersionNumber(m_versionNumber, 0);
    mapping->setName(m_name);
    mapping->m_mappletWidgetId = getObjectId();
    return 0;
}

// ---- activity ----

int TMappletWidget::isActive() {
    return anyInstance(m_mapping, [](TWidgetInstance* instance) {
        for (const TRuntimeClass* kind : kActiveKinds)
            if (instance->IsKindOf(kind)) return true;
        return false;
    });
}

int TMappletWidget::isActiveForTC() {
    return anyInstance(m_mapping, [](TWidgetInstance* instance) {
        return TGlobalInstanceFunctions::isActiveForTC(instance) != 0;
    });
}

int TMappletWidget::isSource() {
    return anyInstance(m_mapping, [](TWidgetInstance* instance) {
        for (uint32_t type : kAllwidg1mpltSourceKinds)
            if (instance->getWidgetType() == type) return true;
        return false;
    });
}

int TMappletWidget::hasInputGroups() {
    if (!QVASSERT(m_mapping != nullptr)) return 0;
    for (TRepTable* definition : m_mapping->m_usedObjects)
        if (definition != nullptr && definition->getObjectType() == 46) return 1;
    return 0;
}

int TMappletWidget::hasSortedAgg() {
    return anyInstance(m_mapping, [](TWidgetInstance* instance) {
        auto* aggregator = dynamic_cast<TAggregateInstance*>(instance);
        return instance->getWidgetType() == 9 && aggregator != nullptr && aggregator->isInputSorted(0) != 0;
    });
}

int TMappletWidget::hasNonPartitionableAEP() {
    return anyInstance(m_mapping, [](TWidgetInstance* instance) {
        const uint32_t type = instance->getWidgetType();
        auto* procedure = dynamic_cast<TExternalProcInstance*>(instance);
        return (type == 8 || type == 50) && procedure != nullptr && procedure->isPartitionable() == 0;
    });
}

int TMappletWidget::getActive() const {
    using namespace widgetrules;
    // Reads the stored attribute and not the mapping, so it can lag behind isActive until
    // saveMapplet writes the computed value back. A missing tree or node counts as 0.
    TRepObjectAttr* node = m_attributes != nullptr ? m_attributes->find(ATTR_IS_ACTIVE) : nullptr;
    return node != nullptr && intValue(node) != 0 ? 1 : 0;
}

void TMappletWidget::setActive(int active) {
    TRepObjectAttr* node = m_attributes != nullptr ? m_attributes->find(ATTR_IS_ACTIVE) : nullptr;
    if (node != nullptr) node->setValue(QvUString(active ? u"1" : u"0"));
}

// ---- persistence ----

int TMappletWidget::saveMapplet(zostream* log, int update) {
    // The preconditions are tested before anything is changed or logged: a mapping, a repository
    // and, for a shortcut, the repository of its record, which is fetched separately from
    // m_repository.
    if (!QVASSERT(m_mapping != nullptr)) return -1;
    if (!QVASSERT(m_repository != nullptr)) return -1;
    TRepositoryBase* shortcutRepository = m_shortcut != nullptr ? m_shortcut->getRepository() : nullptr;
    if (m_shortcut != nullptr && !QVASSERT(shortcutRepository != nullptr)) return -1;

    // The save goes on whatever the mapping's check finds: the findings are in the log.
    (void)m_mapping->validateMapping(log, 1);
    // Stored before the write, so that the saved attribute matches the instances the mapping holds
    // now.
    setActive(isActive());

    int result = 0;
    Allwidg1mpltSaveMessages messages{};
    if (m_shortcut != nullptr) {
        // The record carries the transformation's name and description for the call only.
        const QvUString ownName = m_shortcut->m_name, ownComments = m_shortcut->m_comments;
        m_shortcut->m_name = m_name;
        m_shortcut->m_comments = m_description;
        m_shortcut->m_objectSubType = getObjectType();
        result = update ? shortcutRepository->updateShortCut(m_shortcut, 0, 0)
                        : shortcutRepository->insertShortCut(m_shortcut, 0, 0);
        // Put back whether or not the save worked; m_objectSubType keeps its new value.
        m_shortcut->m_name = ownName;
        m_shortcut->m_comments = ownComments;
        messages = update ? kAllwidg1mpltShortcutUpdate : kAllwidg1mpltShortcutInsert;
    } else {
        result = update ? m_repository->updateMapplet(this) : m_repository->insertMapplet(this, 0);
        messages = update ? kMappletUpdate : kMappletInsert;
    }
    if (log != nullptr)
        *log << QvUString::format(qvGetMsg(result == 0 ? messages.ok : messages.fail).c_str(),
                                  getObjectTypeName().c_str(), m_name.c_str())
             << endl;
    m_mapping->cleanUpAnalyzeDependencies();
    return result;
}

int TMappletWidget::insertRep(zostream* log) {
    return saveMapplet(log, 0);
}

int TMappletWidget::updateRep(zostream* log) {
    return saveMapplet(log, 1);
}

// The same as insertRep: saveMapplet validates the mapping itself, and its findings do not stop
// the insert.
int TMappletWidget::validateAndInsert(zostream* log) {
    return insertRep(log);
}

int TMappletWidget::deleteRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    TRepositoryBase* shortcutRepository = m_shortcut != nullptr ? m_shortcut->getRepository() : nullptr;
    if (m_shortcut != nullptr && !QVASSERT(shortcutRepository != nullptr)) return -1;
    (void)TRepositObject::deleteRep(nullptr);
    // With a shortcut, its record is deleted through its own repository and deleteMapplet is not
    // called. The base's result above is dropped, so the return value and the log line speak for
    // this one call.
    const int result = m_shortcut != nullptr ? shortcutRepository->deleteShortCut(m_shortcut, 0)
                                             : m_repository->deleteMapplet(this, 0);
    const Allwidg1mpltSaveMessages& messages =
        m_shortcut != nullptr ? kAllwidg1mpltShortcutDelete : kMappletDelete;
    if (log != nullptr)
        *log << QvUString::format(qvGetMsg(result == 0 ? messages.ok : messages.fail).c_str(),
                                  getObjectTypeName().c_str(), m_name.c_str())
             << endl;
    return result;
}

int TMappletWidget::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) {
    const int objectId = static_cast<int>(id.objectId), subjectId = static_cast<int>(id.subjectId);
    const int user = static_cast<int>(userId);
    query =
        QvUString::format(kAllwidg1mpltLastSavedQuery, objectId, subjectId, user, objectId, subjectId, user);
    return 0;
}

// ---- export ----

int TMappletWidget::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // When the mapping is already the context's parent object, its own export is under way, and
    // handing this call to it would go round in a circle. In that case the transformation writes
    // just itself.
    if (m_mapping != nullptr && context.getParentObject() == m_mapping)
        return TRepWidget::exportXMLNode(parent, context, newNode) != 0 ? -1 : 0;
    if (!QVASSERT(m_mapping != nullptr)) return -1;
    return m_mapping->exportXMLNode(parent, context, newNode);
}

// ---- import ----

void TMappletWidget::onPostCreate(int pass, TImportContext* context) {
    // Only a MAPPLET element reads its own transformation and hands it the mapping; read anywhere
    // else it would stay a mapplet without one, which can be neither saved nor exported.
    if ((pass == 0 || pass == 1) && m_mapping == nullptr && context != nullptr) {
        // A refused element returns before the base step. In other passes, or with a null context,
        // the base step runs even without a mapping.
        context->setError(1);
        context->reportError(
            QvUString::format(u"TRANSFORMATION %s of type Mapplet is read only inside its MAPPLET",
                              m_name.c_str()),
            1);
        return;
    }
    TRepWidget::onPostCreate(pass, context);
}

// ---- what the mapping follows ----

void TMappletWidget::setParentLocked(int locked) {
    TRepWidget::setParentLocked(locked);
    // Lock and status changes assert that there is a mapping; the repository and version setters
    // accept its absence, as in a copy made without one.
    if (QVASSERT(m_mapping != nullptr)) m_mapping->setParentLocked(locked);
}

void TMappletWidget::changeReposit(TRepositoryBase* repository) {
    TRepWidget::changeReposit(repository);
    if (m_mapping != nullptr) m_mapping->changeReposit(repository);
}

void TMappletWidget::changeStatus() {
    TRepWidget::changeStatus();
    if (QVASSERT(m_mapping != nullptr)) m_mapping->changeStatus();
}

int TMappletWidget::fixDependencies(TDeepCopy* copyEngine) {
    const int result = TRepWidget::fixDependencies(copyEngine);
    if (m_mapping == nullptr) return result;
    // The mapping's call stands first in the condition, so it runs even when the base has returned
    // 0. Base 0 and mapping 1 give 0, though the mapping has been worked on.
    return m_mapping->fixDependencies(copyEngine) != 0 && result != 0 ? 1 : 0;
}

int TMappletWidget::getDependents(TDepedencycollector* collector) {
    // Just the mapping is asked. Its result is dropped and the base method is not called, so the
    // answer is 1 even without a mapping.
    if (m_mapping != nullptr) m_mapping->getDependents(collector);
    return 1;
}

void TMappletWidget::setVersionNumber(uint32_t version, int flag) {
    TRepWidget::setVersionNumber(version, flag);
    if (m_mapping != nullptr) m_mapping->setVersionNumber(version, flag);
}

void TMappletWidget::fixVersionProps() {
    TRepWidget::fixVersionProps();
    if (m_mapping != nullptr) m_mapping->fixVersionProps();
}

int TMappletWidget::getIsInvalidated(int flag) const {
    // The invalidated state is read from and written to the mapping; a flag of 0 answers 0 without
    // asking it.
    if (flag == 0 || m_mapping == nullptr) return 0;
    return m_mapping->getIsInvalidated(flag);
}

void TMappletWidget::setInvalidated(int invalidated) {
    if (m_mapping != nullptr) m_mapping->setInvalidated(invalidated);
}

void TMappletWidget::setPartOfShortCut(int part) {
    TRepWidget::setPartOfShortCut(part);
    if (m_mapping != nullptr) m_mapping->markWidgetsAsPartOfShortcut(part);
}

void TMappletWidget::propagateParentID(uint32_t id, uint32_t version, int flag) {
    if (m_mapping != nullptr) m_mapping->propagateParentID(id, version, flag);
}

void TMappletWidget::propagateRefTime(uint32_t time) {
    if (m_mapping != nullptr) m_mapping->propagateRefTime(time);
}

// ---- copy and ids ----

int TMappletWidget::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TMappletWidget*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // The base copy leaves the mapping and the pair list alone: they are this object's.
    if (TRepWidget::copyObject(source, flags, copyEngine) == 0) return 0;
    // Empties the list but keeps the list object. This comes before the flag test, so a copy
    // without mapping loses its old pairs too.
    if (m_ioFieldPairs) m_ioFieldPairs->clearAndDestroy();
    if (flags & kCopyWithoutMapping) return 1;
    if (!QVASSERT(other->m_mapping != nullptr)) return 0;
    // Created through the runtime class of the source's mapping, so a mapping of a derived class
    // is copied as that class and not cut down to TLoaderMapping.
    TObject* made = other->m_mapping->GetRuntimeClass()->CreateObject();
    auto* mapping = dynamic_cast<TLoaderMapping*>(made);
    if (!QVASSERT(mapping != nullptr)) {
        delete made;
        return 0;
    }
    // Adopted before the copy, so the link back is there while the contents arrive, and after a
    // failed copy the mapping still has an owner to delete it. Flags of 0x4 reach the mapping as
    // 0x20004.
    adoptMapping(mapping);
    return mapping->copyObject(other->m_mapping, flags | kAllwidg1mpltCopyMappletMapping, copyEngine) != 0
               ? 1
               : 0;
}

int TMappletWidget::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TMappletWidget*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    if (TRepWidget::replaceObject(source, flags, copyEngine) == 0) return 0;
    if (m_ioFieldPairs) m_ioFieldPairs->clearAndDestroy();
    // With one mapping on both sides there is nothing to replace: this is asserted but still
    // returns 1, as do two null pointers. A mapping missing on one side returns 0.
    if (!QVASSERT(m_mapping != other->m_mapping)) return 1;
    if (!QVASSERT(m_mapping != nullptr && other->m_mapping != nullptr)) return 0;
    if (m_mapping->replaceObject(other->m_mapping, flags, copyEngine) == 0) return 0;
    // The replace may have taken the other's link back; each mapping stays with its own.
    m_mapping->setMappletWidget(this);
    other->m_mapping->setMappletWidget(other);
    m_mapping->setModified(1);
    m_mapping->updateMappletWidget(1);
    return 1;
}

int TMappletWidget::replaceFields(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    // Without bit 0x4 the ports are left alone and 1 is returned, so a caller goes on as after a
    // success. Flags of 0x5 reach the base method, 0x3 do not.
    if (flags & kReplaceOwnPorts) return TRepWidget::replaceFields(source, flags, copyEngine);
    return 1;
}

int TMappletWidget::countIds(TRepositObject* source, TDeepCopy* copyEngine, int fileArg, int toGlobal,
                             int toLocal) {
    if (TRepWidget::countIds(source, copyEngine, fileArg, toGlobal, toLocal) == 0) return 0;
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    if (copyEngine->isReusedObject(this)) return 1;
    if (!QVASSERT(m_mapping != nullptr)) return 0;
    // The counterpart is the source mapplet's mapping. With a null source the cast gives null too,
    // and an object with a shortcut then counts its mapping against itself; in the remaining cases
    // the counterpart stays null.
    TLoaderMapping* counterpart = nullptr;
    if (auto* other = dynamic_cast<TMappletWidget*>(source))
        counterpart = other->m_mapping;
    else if (source == nullptr && m_shortcut != nullptr)
        counterpart = m_mapping;
    return copyEngine->countIds(m_mapping, counterpart, 0, fileArg, toGlobal, toLocal) != 0 ? 1 : 0;
}

int TMappletWidget::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (TRepWidget::setIds(copyEngine, flags) == 0) return 0;
    // A copy made without its mapping has nothing to pass on.
    if (m_mapping == nullptr) return 1;
    // The order matters: both sides must have run their own setIds before either id is copied
    // across. Done earlier, m_mappletWidgetId and m_assocSourceId would keep the old numbers.
    if (m_mapping->setIds(copyEngine, flags) == 0) return 0;
    m_mapping->m_mappletWidgetId = getObjectId();
    m_assocSourceId = m_mapping->getMappingId();
    if (isReusable()) m_mapping->propagateParentID(getObjectId(), getVersionNumber(1), 0);
    return 1;
}

int TMappletWidget::assignIds(TCacheManager* cacheManager) {
    // Success is 0 and failure -1 here, while in setIds and countIds a 0 means failure.
    if (TRepWidget::assignIds(cacheManager) != 0) return -1;
    if (m_mapping == nullptr) return 0;
    // A mapping that already has an id keeps it; an id of 0 asks for a new one. The links between
    // the two are renewed either way.
    if (m_mapping->getMappingId() == 0 && m_mapping->assignIds(cacheManager) != 0) return -1;
    m_mapping->m_mappletWidgetId = getObjectId();
    m_mapping->setMappletWidget(this);
    m_assocSourceId = m_mapping->getMappingId();
    return 0;
}

void TMappletWidget::setShortSkirtsIds() {
    // An id above kShortcutIdBase counts as already moved. Without this test such an object would
    // have the base added to m_assocSourceId again, and a value of 12 would end at twice the base
    // plus 12.
    if (getObjectId() > kShortcutIdBase) return;
    TRepWidget::setShortSkirtsIds();
    m_assocSourceId += kShortcutIdBase;
    if (m_mapping != nullptr) {
        m_mapping->setShortSkirtsIds();
        m_mapping->m_mappletWidgetId = getObjectId();
    }
}

int TMappletWidget::fixShortcut(TDeepCopy* copyEngine, int flag) {
    if (TRepWidget::fixShortcut(copyEngine, flag) == 0) return 0;
    if (!QVASSERT(copyEngine != nullptr) || !QVASSERT(m_mapping != nullptr)) return 0;
    if (copyEngine->isReusedObject(this)) return 1;
    const int mode = m_shortcut != nullptr || flag != 0 ? 1 : 0;
    for (TRepTable* definition : m_mapping->m_usedObjects) {
        // The mapping can list this transformation among its definitions, and passing it on from
        // here could lead back into this method. The first definition that fails ends the loop
        // with 0 and leaves those after it untouched.
        if (definition == nullptr || definition == this) continue;
        if (copyEngine->fixShortcut(definition, mode) == 0) return 0;
    }
    return 1;
}

// ---- validation ----

int TMappletWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                                int flag) {
    using namespace widgetrules;
    // An object of another type gets 2 without a message; the first port that is neither kIn nor
    // kOut gets 2 with one. The types are compared for equality, so a combined value does not
    // pass, and ports after the first bad one are not reported.
    if (getObjectType() != kWidgetType) return 2;
    if (m_ports != nullptr)
        for (TWidgetField* port : *m_ports) {
            if (port->m_portType == kIn || port->m_portType == kOut) continue;
            reportLine(log, error, message(ALLWIDG1MPLT_MSG_BAD_PORT_TYPE, getName(), port->m_name));
            return 2;
        }
    return TRepWidget::validateObj(root, log, error, name, flag);
}

int TMappletWidget::validateAtts(TRepObjectAttr* root, zostream*, QvUString*, const QvUString&, int,
                                 const QvUChar*) {
    using namespace widgetrules;
    // A tree passed by the caller goes before the object's own. No value is judged here: the
    // result is 1 even when there is no tree, and a number missing from the tree is skipped.
    TRepObjectAttr* tree = root != nullptr ? root : m_attributes;
    if (tree == nullptr) return 1;
    // Both follow from the mapping: a client shows neither for editing.
    for (uint32_t number : {ATTR_IS_ACTIVE, ATTR_IS_PARTITIONABLE})
        if (TRepObjectAttr* node = tree->find(number)) {
            node->setCheckState(kMarkDisabled, 1);
            node->setCheckState(kMarkHidden, 1);
        }
    return 1;
}

int TMappletWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                    TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t found = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, found);
    // A null from beginChange ends the change with -1 before a value is set. Otherwise the text is
    // stored as given.
    if (node == nullptr) return -1;
    node->setValue(value);
    return 0;
}
