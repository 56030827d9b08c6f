// The archive form of a mapping and of its load groups. In reference mode (no context, or a
// context that asks for referenced objects) the mapping carries its DBDs and every definition in
// full; otherwise its DBDs go by id and only the definitions that no one else holds (the
// non-reusable transformations) travel with it.

#include <memory>
#include <type_traits>

#include "reposit/dimensional_erp/tsapinfo.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/platform/serial/qvreadfail.h"

namespace {

enum : short {
    TAG_DBDS = 0,
    TAG_WIDGETS = 1,
    TAG_INSTANCES = 2,
    TAG_TARGET_INFO = 3,
    TAG_ANALYZE_DEPS = 4,
    TAG_ERP_PROGRAMS = 5,
    LOADMAPARCH_TAG_NAME = 6,
    TAG_MAPPING_ID = 7,
    LOADMAPARCH_TAG_VALID = 8,
    TAG_FOLDER_ID = 10,
    LOADMAPARCH_TAG_DESCRIPTION = 11,
    TAG_HIGHEST_INSTANCE_ID = 12,
    TAG_HIGHEST_VARIABLE_ID = 13,
    TAG_HIGHEST_WIDGET_ID = 14,
    TAG_MAPPLET_WIDGET_ID = 15,
    TAG_SPARE_WORD = 16,
    TAG_MAPPLET_WIDGET = 17,
    TAG_SHORTCUT = 18,
    TAG_SAP_INFO = 19,
    TAG_INVALIDATE_SESSIONS = 20,
    TAG_LOAD_GROUPS = 21,
    TAG_VARIABLES = 22,
    TAG_CARRIED = 23,
    TAG_EXPANDED_MAPPLETS = 24,
    TAG_META_EXCHANGE_A = 25,
    TAG_META_EXCHANGE_B = 26,
    TAG_WIDGET_TABLE_OWNED = 28,
    TAG_INSTANCE_TABLE_OWNED = 29,
    TAG_DBD_IDS = 30,
    LOADMAPARCH_TAG_VERSION_NUMBER = 31,
    LOADMAPARCH_TAG_LAST_SAVED = 32,
    TAG_VISIBILITY = 33,
    TAG_VERSION_STATUS = 34,
    TAG_REF_TIME = 35,
    TAG_VERSION_PROPS = 36,
    TAG_INVALIDATE_REFS = 37,
    TAG_INVALIDATED = 38,
    TAG_PARENT_REF_TIME = 39,
    TAG_PROFILE_MAPPING = 40,
};

enum : short {
    GTAG_MAPPING = 0,
    GTAG_PARTITIONABLE = 1,
    GTAG_QUALIFIERS = 2,
    GTAG_TARGETS = 3,
    GTAG_CARRIED = 4
};

constexpr uint32_t kSourceType = 1;


template <class List>
void writeElements(QvArchive& ar, short tag, const List& list) {
    const unsigned handle = ar.writeArrayBegin(tag, static_cast<unsigned>(list.entries()));
    for (const auto* e : list) ar.writeArrayElement(e);
    ar.writeArrayEnd(handle);
}

// Owned elements of kind E appended to a value list of pointers.
template <class E>
void readOwnedInto(QvArchive& ar, RWTValOrderedVector<E*>& list) {
    const unsigned n = ar.readArrayCount();
    for (unsigned i = 0; i < n && !ar.isFailed(); ++i)
        if (E* e = ar.readOwnedObject<E>(qvfields_detail::classOf<E>())) list.append(e);
}

// Owned elements of kind K (any kind for TObject) appended to a pointer list.
template <class K, class E>
void readOwnedInto(QvArchive& ar, RWTPtrOrderedVector<E>& list) {
    const unsigned n = ar.readArrayCount();
    for (unsigned i = 0; i < n && !ar.isFailed(); ++i) {
        TObject* o = nullptr;
        if constexpr (std::is_same_v<K, TObject>)
            o = ar.readOwnedObject(nullptr);
        else
            o = ar.readOwnedObject(qvfields_detail::classOf<K>());
        if (o == nullptr) continue;
        auto* e = dynamic_cast<E*>(o);
        // Claimed by the list, so the archive no longer frees it: a kind the list cannot hold is
        // freed here and the read fails.
        if (!QVASSERT(e != nullptr)) {
            delete o;
            qvFailRead(ar);
            return;
        }
        list.append(e);
    }
}

// Instances the group refers to; the mapping owns them.
void readInstanceRefs(QvArchive& ar, RWTValOrderedVector<TWidgetInstance*>& list) {
    const unsigned n = ar.readArrayCount();
    for (unsigned i = 0; i < n && !ar.isFailed(); ++i)
        if (auto* instance =
                dynamic_cast<TWidgetInstance*>(ar.readSharedObject(QV_RUNTIME_CLASS(TWidgetInstance))))
            list.append(instance);
}

}  // namespace

void TLoaderMapping::SAPInfoDeleter::operator()(TRepSAPInfo* info) const {
    delete info;
}

void TLoaderMapping::setSAPInfo(TRepSAPInfo* info) {
    if (info != m_sapInfo.get()) m_sapInfo.reset(info);
}

void TLoaderMapping::serialize(QvArchive& ar) const {
    TExtensibleObject::serialize(ar);
    const int referenceMode = ar.getSerRefObjects();
    ar.writeObjectBegin();
    if (referenceMode) {
        writeElements(ar, TAG_DBDS, m_dbdList);
    } else {
        RWTValOrderedVector<uint32_t> ids(m_dbdList.entries() + 1);
        for (const TRepDBD* dbd : m_dbdList) {
            if (!QVASSERT(dbd != nullptr) || dbd->isDeleted()) continue;
            const TRepSource* source = dbd->getSource();
            if (source != nullptr && source->isDeleted()) continue;
            ids.append(dbd->getObjectId());
        }
        const unsigned handle = ar.writeArrayBegin(TAG_DBD_IDS, static_cast<unsigned>(ids.entries()));
        for (uint32_t id : ids) ar.writeArrayUInt(id);
        ar.writeArrayEnd(handle);
    }
    if (referenceMode) {
        writeElements(ar, TAG_WIDGETS, m_usedObjects);
    } else {
        std::unique_ptr<RWTValOrderedVector<TRepTable*>> own(getAllNonReusableWidgets());
        writeElements(ar, TAG_WIDGETS, own ? *own : RWTValOrderedVector<TRepTable*>());
    }
    writeElements(ar, TAG_INSTANCES, m_widgetInstances);
    writeElements(ar, TAG_TARGET_INFO, m_targetInfo);
    writeElements(ar, TAG_ANALYZE_DEPS, m_analyzeDependencies);
    writeElements(ar, TAG_ERP_PROGRAMS, m_erpPrograms);
    ar.writeString(LOADMAPARCH_TAG_NAME, m_name);
    ar.writeUInt(TAG_MAPPING_ID, m_objectId);
    ar.writeUInt(LOADMAPARCH_TAG_VALID, m_valid);
    ar.writeUInt(TAG_FOLDER_ID, m_subjectId);
    ar.writeString(LOADMAPARCH_TAG_DESCRIPTION, m_description);
    ar.writeUInt(TAG_HIGHEST_INSTANCE_ID, m_highestInstanceId);
    ar.writeUInt(TAG_HIGHEST_VARIABLE_ID, m_highestVariableId);
    ar.writeUInt(TAG_HIGHEST_WIDGET_ID, m_highestWidgetId);
    ar.writeUInt(TAG_MAPPLET_WIDGET_ID, m_mappletWidgetId);
    ar.writeUInt(TAG_SPARE_WORD, m_spareWord);
    if (m_mappletWidget != nullptr) ar.writeObject(TAG_MAPPLET_WIDGET, m_mappletWidget);
    if (m_shortcut != nullptr) ar.writeObject(TAG_SHORTCUT, m_shortcut);
    if (m_sapInfo) ar.writeObject(TAG_SAP_INFO, m_sapInfo.get());
    ar.writeInt(TAG_INVALIDATE_SESSIONS, m_invalidateSessions);
    if (!m_loadGroups.isEmpty()) writeElements(ar, TAG_LOAD_GROUPS, m_loadGroups);
    writeElements(ar, TAG_VARIABLES, m_variables);
    writeElements(ar, TAG_CARRIED, m_carriedObjects);
    writeElements(ar, TAG_EXPANDED_MAPPLETS, m_expandedMapplets);
    writeElements(ar, TAG_META_EXCHANGE_A, m_metaExchangeA);
    writeElements(ar, TAG_META_EXCHANGE_B, m_metaExchangeB);
    ar.writeInt(TAG_WIDGET_TABLE_OWNED, ownsWidgetClasses());
    ar.writeInt(TAG_INSTANCE_TABLE_OWNED, ownsInstanceClasses());
    ar.writeUInt(LOADMAPARCH_TAG_VERSION_NUMBER, m_versionNumber);
    ar.writeUInt(TAG_VERSION_STATUS, m_versionStatus);
    ar.writeUInt(TAG_VISIBILITY, m_visibility);
    ar.writeUInt(LOADMAPARCH_TAG_LAST_SAVED, m_lastSavedTime);
    ar.writeUInt(TAG_REF_TIME, m_refTime);
    ar.writeUInt(TAG_PARENT_REF_TIME, m_parentRefTime);
    if (m_versionProps) ar.writeObject(TAG_VERSION_PROPS, m_versionProps.get());
    if (m_invalidateRefs) writeElements(ar, TAG_INVALIDATE_REFS, *m_invalidateRefs);
    ar.writeInt(TAG_INVALIDATED, m_invalidated);
    ar.writeInt(TAG_PROFILE_MAPPING, m_profileMapping);
    ar.writeObjectEnd();
}

// The definitions: a new one is the list's; a source met again is its DBD's and joins the list
// without being owned by it. A mapplet's mapping lists the mapplet transformation that holds it;
// met again while that transformation's own block reads this mapping (it has no mapping yet), it
// is passed over: it holds this mapping once its read ends, and a failed read frees it before
// this mapping, which must then not name it. Anything else met again has an owner already, and a
// source met first here has none (the list never frees sources): the bytes are refused.
int TLoaderMapping::readDefinitions(QvArchive& ar) {
    const unsigned n = ar.readArrayCount();
    for (unsigned i = 0; i < n && !ar.isFailed(); ++i) {
        TObject* o = ar.readObject();
        if (o == nullptr) continue;
        const bool shared = ar.wasBackReference() != 0;
        if (auto* owner = dynamic_cast<TMappletWidget*>(o);
            shared && owner != nullptr && owner->getMapping() == nullptr && !m_usedObjects.contains(owner))
            continue;
        auto* definition = dynamic_cast<TRepTable*>(o);
        const bool source = definition != nullptr && definition->getObjectType() == kSourceType &&
                            dynamic_cast<TRepSource*>(definition) != nullptr;
        if (definition == nullptr || shared != source ||
            (!shared && definition->getObjectType() == kSourceType)) {
            // Not what a mapping writes here: a fault of the bytes, refused.
            if (!shared) delete o;
            qvFailRead(ar);
            return -1;
        }
        m_usedObjects.append(definition);
    }
    return 0;
}

// A loop over the tags rather than a field table: the tags carry ownership rules a table cannot
// state (sources owned by their DBDs, placeholder DBDs, the mapplet transformation met as a back
// reference, blocks that may come once only).
void TLoaderMapping::deserialize(QvArchive& ar, TObject*) {
    TExtensibleObject::deserialize(ar, nullptr);
    // A missing begin marker fails the archive (as does a base block that failed before it), and
    // the loop below then reads nothing.
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    if (ar.getContext() != nullptr) m_repository = ar.getContext()->getRepBase();
    short tag = 0;
    while (ar.readNextTag(tag)) {
        switch (tag) {
            case TAG_DBDS:
                readOwnedInto(ar, m_dbdList);
                break;
            case TAG_DBD_IDS: {
                const unsigned n = ar.readArrayCount();
                for (unsigned i = 0; i < n && !ar.isFailed(); ++i) {
                    const uint32_t id = ar.readUInt();
                    // A placeholder that the fetch completes.
                    auto* dbd = new TRepDBD;
                    auto* source = new TRepSource;
                    dbd->m_objectId = id;
                    dbd->setSource(source);
                    source->setDBD(dbd);
                    m_dbdList.append(dbd);
                }
                break;
            }
            case TAG_WIDGETS:
                // A refused definition fails the archive, which the root read reports.
                (void)readDefinitions(ar);
                break;
            case TAG_INSTANCES: {
                RWTValOrderedVector<TWidgetInstance*> read(64);
                readOwnedInto(ar, read);
                for (TWidgetInstance* instance : read) m_widgetInstances.append(instance);
                break;
            }
            case TAG_TARGET_INFO:
                readOwnedInto(ar, m_targetInfo);
                break;
            case TAG_ANALYZE_DEPS:
                readOwnedInto(ar, m_analyzeDependencies);
                break;
            case TAG_ERP_PROGRAMS:
                readOwnedInto<TERPProgramInfo>(ar, m_erpPrograms);
                break;
            case TAG_VARIABLES:
                readOwnedInto<TMapVariable>(ar, m_variables);
                break;
            case TAG_CARRIED:
                readOwnedInto<TRepositObject>(ar, m_carriedObjects);
                break;
            case TAG_EXPANDED_MAPPLETS:
                readOwnedInto<TMappletInstanceRef>(ar, m_expandedMapplets);
                break;
            case TAG_META_EXCHANGE_A:
                readOwnedInto<TObject>(ar, m_metaExchangeA);
                break;
            case TAG_META_EXCHANGE_B:
                readOwnedInto<TObject>(ar, m_metaExchangeB);
                break;
            case TAG_LOAD_GROUPS:
                readOwnedInto(ar, m_loadGroups);
                break;
            case TAG_INVALIDATE_REFS: {
                if (!m_invalidateRefs)
                    m_invalidateRefs = std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5);
                const unsigned n = ar.readArrayCount();
                for (unsigned i = 0; i < n && !ar.isFailed(); ++i)
                    if (auto* ref = ar.readOwnedObject<TInvalidateRef>(QV_RUNTIME_CLASS(TInvalidateRef)))
                        m_invalidateRefs->insert(ref);
                break;
            }
            case TAG_MAPPLET_WIDGET: {
                if (m_mappletWidget != nullptr) {
                    qvFailRead(ar);
                    break;
                }
                TObject* o = ar.readObject();
                const bool shared = ar.wasBackReference() != 0;
                auto* widget = dynamic_cast<TMappletWidget*>(o);
                // Met before, it is one of this mapping's own definitions, or the mapplet
                // transformation whose own block is reading this mapping: that one has no mapping
                // yet, holds this one when its read ends, and stays its own.
                const bool readingOwner = shared && widget != nullptr && widget->getMapping() == nullptr &&
                                          !m_usedObjects.contains(widget);
                if (o != nullptr && (widget == nullptr || (shared && !readingOwner && !m_usedObjects.contains(widget)))) {
                    // Not what a mapping writes here: a fault of the bytes, refused.
                    if (!shared) delete o;
                    qvFailRead(ar);
                    break;
                }
                // A null leaves the mapping without one, as when the tag is absent.
                if (widget == nullptr) break;
                m_mappletWidget = widget;
                if (readingOwner) break;
                m_readMappletWidget = widget;
                widget->setMapping(this);
                break;
            }
            case TAG_SHORTCUT:
                qvReadOwnedOnce<TRepShortCut>(ar, m_shortcut);
                break;
            case TAG_SAP_INFO:
                qvReadOwnedOnce<TRepSAPInfo>(ar, m_sapInfo);
                break;
            case TAG_VERSION_PROPS: {
                m_versionProps.reset();
                // A null leaves the mapping without them, as when the tag is absent.
                m_versionProps.reset(
                    ar.readOwnedObject<TRepVersionProps>(QV_RUNTIME_CLASS(TRepVersionProps)));
                break;
            }
            case LOADMAPARCH_TAG_NAME:
                (void)ar.readString(m_name);  // a field of another kind is skipped, leaving it as it was
                break;
            case LOADMAPARCH_TAG_DESCRIPTION:
                (void)ar.readString(
                    m_description);  // a field of another kind is skipped, leaving it as it was
                break;
            case TAG_MAPPING_ID:
                m_objectId = ar.readUInt();
                break;
            case LOADMAPARCH_TAG_VALID:
                m_valid = ar.readUInt();
                break;
            case TAG_FOLDER_ID:
                m_subjectId = ar.readUInt();
                break;
            case TAG_HIGHEST_INSTANCE_ID:
                m_highestInstanceId = ar.readUInt();
                break;
            case TAG_HIGHEST_VARIABLE_ID:
                m_highestVariableId = ar.readUInt();
                break;
            case TAG_HIGHEST_WIDGET_ID:
                m_highestWidgetId = ar.readUInt();
                break;
            case TAG_MAPPLET_WIDGET_ID:
                m_mappletWidgetId = ar.readUInt();
                break;
            case TAG_SPARE_WORD:
                m_spareWord = ar.readUInt();
                break;
            case TAG_INVALIDATE_SESSIONS:
                m_invalidateSessions = ar.readInt();
                break;
            case TAG_WIDGET_TABLE_OWNED:
            case TAG_INSTANCE_TABLE_OWNED:
                // The tables are this process's runtime classes: a reader makes its own when asked.
                ar.readInt();
                break;
            case LOADMAPARCH_TAG_VERSION_NUMBER:
                m_versionNumber = ar.readUInt();
                break;
            case TAG_VERSION_STATUS:
                m_versionStatus = ar.readUInt();
                break;
            case TAG_VISIBILITY:
                m_visibility = ar.readUInt();
                break;
            case LOADMAPARCH_TAG_LAST_SAVED:
                m_lastSavedTime = ar.readUInt();
                break;
            case TAG_REF_TIME:
                m_refTime = ar.readUInt();
                break;
            case TAG_PARENT_REF_TIME:
                m_parentRefTime = ar.readUInt();
                break;
            case TAG_INVALIDATED:
                m_invalidated = ar.readInt();
                break;
            case TAG_PROFILE_MAPPING:
                m_profileMapping = static_cast<int32_t>(ar.readUInt());
                break;
            default:
                // 9, 27 and anything newer.
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
                break;
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
    if (m_repository != nullptr)
        m_cacheManager = static_cast<TCacheManager*>(m_repository->getCacheManager());
}

// ---- TLoadGroup ----

void TLoadGroup::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    ar.writeObjectBegin();
    if (m_mapping != nullptr) ar.writeObject(GTAG_MAPPING, m_mapping);
    ar.writeInt(GTAG_PARTITIONABLE, m_partitionable);
    if (!m_qualifiers.isEmpty()) writeElements(ar, GTAG_QUALIFIERS, m_qualifiers);
    if (!m_targets.isEmpty()) writeElements(ar, GTAG_TARGETS, m_targets);
    ar.writeInt(GTAG_CARRIED, m_carried);
    ar.writeObjectEnd();
}

// Hand-written like the mapping's reader: the instances are references into the mapping.
void TLoadGroup::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    // A missing begin marker fails the archive (as does a base block that failed before it), and
    // the loop below then reads nothing.
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    while (ar.readNextTag(tag)) {
        switch (tag) {
            case GTAG_MAPPING: {
                // A null leaves the group without its mapping, as when the tag is absent.
                TObject* o = ar.readSharedObject(QV_RUNTIME_CLASS(TLoaderMapping));
                if (auto* mapping = dynamic_cast<TLoaderMapping*>(o)) m_mapping = mapping;
                break;
            }
            case GTAG_PARTITIONABLE:
                m_partitionable = ar.readInt();
                break;
            case GTAG_QUALIFIERS:
                readInstanceRefs(ar, m_qualifiers);
                break;
            case GTAG_TARGETS:
                readInstanceRefs(ar, m_targets);
                break;
            case GTAG_CARRIED:
                m_carried = ar.readInt();
                break;
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
                break;
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}
