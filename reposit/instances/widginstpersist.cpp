// The archive form of a transformation instance: its identity, the definition (in full only when
// the archive asks for referenced objects or the definition is a non-reusable transformation),
// its link records, neighbours, options, attributes and initialisation properties.

#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapopt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/serial/qvreadfail.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"

namespace {

enum : short {
    WIDGINSTPERSIST_TAG_NAME = 0,
    TAG_INSTANCE_ID = 1,
    TAG_WIDGET_ID = 2,
    TAG_WIDGET_TYPE = 3,
    WIDGINSTPERSIST_TAG_DESCRIPTION = 4,
    TAG_ASSOCIATED_ID = 5,
    TAG_WIDGET = 6,
    TAG_MAPPING = 7,
    TAG_DEPENDENCIES = 9,
    TAG_INPUTS = 10,
    TAG_OUTPUTS = 11,
    TAG_OPTIONS = 12,
    WIDGINSTPERSIST_TAG_ATTRIBUTES = 13,
    TAG_INIT_PROPS = 14,
    TAG_FIELD_NAMES = 17,
    TAG_VALIDATION_MARKS = 21,
    TAG_WIDGET_VERSION = 22,
};

template <class E>
void writeObjects(QvArchive& ar, short tag, const RWTPtrOrderedVector<E>& list) {
    const unsigned handle = ar.writeArrayBegin(tag, static_cast<unsigned>(list.entries()));
    for (const E* e : list) ar.writeArrayElement(e);
    ar.writeArrayEnd(handle);
}

template <class E>
void writeObjects(QvArchive& ar, short tag, const RWTValOrderedVector<E*>& list) {
    const unsigned handle = ar.writeArrayBegin(tag, static_cast<unsigned>(list.entries()));
    for (const E* e : list) ar.writeArrayElement(e);
    ar.writeArrayEnd(handle);
}

// Owned elements appended to a list made when missing; the count was checked against the bytes.
template <class E>
void readOwned(QvArchive& ar, std::unique_ptr<RWTPtrOrderedVector<E>>& list) {
    const unsigned n = ar.readArrayCount();
    if (!list) list = std::make_unique<RWTPtrOrderedVector<E>>(n);
    for (unsigned i = 0; i < n && !ar.isFailed(); ++i)
        if (E* e = ar.readOwnedObject<E>(qvfields_detail::classOf<E>())) list->append(e);
}

// Neighbours are the mapping's: referred to, never owned.
void readNeighbours(QvArchive& ar, std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>>& list) {
    const unsigned n = ar.readArrayCount();
    if (!list) list = std::make_unique<RWTValOrderedVector<TWidgetInstance*>>(n);
    for (unsigned i = 0; i < n && !ar.isFailed(); ++i) {
        TObject* o = ar.readSharedObject(QV_RUNTIME_CLASS(TWidgetInstance));
        if (auto* instance = dynamic_cast<TWidgetInstance*>(o)) list->append(instance);
    }
}

}  // namespace

void TWidgetInstance::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeString(WIDGINSTPERSIST_TAG_NAME, m_name);
    ar.writeUInt(TAG_INSTANCE_ID, m_instanceId);
    ar.writeUInt(TAG_WIDGET_ID, m_widgetId);
    ar.writeUInt(TAG_WIDGET_VERSION, m_widgetVersion);
    ar.writeInt(TAG_WIDGET_TYPE, m_widgetType);
    ar.writeString(WIDGINSTPERSIST_TAG_DESCRIPTION, m_description);
    ar.writeUInt(TAG_ASSOCIATED_ID, m_associatedInstanceId);
    if (m_widget != nullptr) {
        const auto* widget = dynamic_cast<const TRepWidget*>(m_widget);
        if (ar.getSerRefObjects() || (widget != nullptr && widget->isReusable() == 0))
            ar.writeObject(TAG_WIDGET, m_widget);
    }
    if (m_mapping != nullptr) ar.writeObject(TAG_MAPPING, m_mapping);
    if (m_dependencies) writeObjects(ar, TAG_DEPENDENCIES, *m_dependencies);
    if (m_inputInstances) writeObjects(ar, TAG_INPUTS, *m_inputInstances);
    if (m_outputInstances) writeObjects(ar, TAG_OUTPUTS, *m_outputInstances);
    if (m_options) writeObjects(ar, TAG_OPTIONS, *m_options);
    if (const TRepObjectAttr* tree = readAttributes()) {
        // A tree shared with an instance written before would go as a reference to that one's,
        // which a reader cannot give two owners: such a tree is written from a copy of its own.
        // Without the copy the reference goes, and the read of it fails.
        std::unique_ptr<TRepObjectAttr> copy;
        if (ar.wasWritten(tree)) {
            copy.reset(tree->copy());
            if (QVASSERT(copy != nullptr)) tree = copy.get();
        }
        ar.writeObject(WIDGINSTPERSIST_TAG_ATTRIBUTES, tree);
    }
    if (m_initProps) ar.writeObject(TAG_INIT_PROPS, m_initProps.get());
    {
        const unsigned handle =
            ar.writeArrayBegin(TAG_FIELD_NAMES, static_cast<unsigned>(m_fieldNames.entries()));
        for (const QvUString& name : m_fieldNames) ar.writeArrayElement(name);
        ar.writeArrayEnd(handle);
    }
    ar.writeUInt(TAG_VALIDATION_MARKS, m_validationMarks);
    ar.writeObjectEnd();
}

// A loop over the tags rather than a field table: most tags carry an ownership rule (a reference
// to the mapping's objects, an owned block that may come once only) that a table cannot state.
void TWidgetInstance::deserialize(QvArchive& ar, TObject*) {
    keyChanging();
    TRepositObject::deserialize(ar, nullptr);
    // A missing begin marker fails the archive (as does a base block that failed before it), and
    // the loop below then reads nothing.
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    if (ar.getContext() != nullptr) m_repository = ar.getContext()->getRepBase();
    short tag = 0;
    while (ar.readNextTag(tag)) {
        switch (tag) {
            case WIDGINSTPERSIST_TAG_NAME:
                (void)ar.readString(m_name);  // a field of another kind is skipped, leaving it as it was
                break;
            case WIDGINSTPERSIST_TAG_DESCRIPTION:
                (void)ar.readString(
                    m_description);  // a field of another kind is skipped, leaving it as it was
                break;
            case TAG_INSTANCE_ID:
                m_instanceId = ar.readUInt();
                break;
            case TAG_WIDGET_ID:
                m_widgetId = ar.readUInt();
                break;
            case TAG_ASSOCIATED_ID:
                m_associatedInstanceId = ar.readUInt();
                break;
            case TAG_WIDGET_VERSION:
                m_widgetVersion = ar.readUInt();
                break;
            case TAG_WIDGET_TYPE:
                m_widgetType = ar.readInt();
                break;
            case TAG_WIDGET: {
                // The definition belongs to the mapping (or to its DBD): the instance only refers.
                // A null (or an object in a field this reader passed over) leaves the instance as
                // if the tag were absent, as it is when a reusable definition is not written.
                TObject* o = ar.readSharedObject(QV_RUNTIME_CLASS(TRepTable));
                if (auto* widget = dynamic_cast<TRepTable*>(o)) m_widget = widget;
                break;
            }
            case TAG_MAPPING: {
                TObject* o = ar.readSharedObject(QV_RUNTIME_CLASS(TLoaderMapping));
                if (auto* mapping = dynamic_cast<TLoaderMapping*>(o)) m_mapping = mapping;
                break;
            }
            case TAG_DEPENDENCIES:
                readOwned(ar, m_dependencies);
                break;
            case TAG_INPUTS:
                readNeighbours(ar, m_inputInstances);
                break;
            case TAG_OUTPUTS:
                readNeighbours(ar, m_outputInstances);
                break;
            case TAG_OPTIONS:
                readOwned(ar, m_options);
                break;
            case WIDGINSTPERSIST_TAG_ATTRIBUTES: {
                // A second tree fails the read, as for any owned field.
                if (!m_attributes.isNull()) {
                    qvFailRead(ar);
                    break;
                }
                std::unique_ptr<TRepObjectAttr> read;
                qvReadOwnedOnce<TRepObjectAttr>(ar, read);
                m_attributes.reset(read.release());
                break;
            }
            case TAG_INIT_PROPS:
                qvReadOwnedOnce<TRepInitProps>(ar, m_initProps);
                break;
            case TAG_FIELD_NAMES: {
                const unsigned n = ar.readArrayCount();
                for (unsigned i = 0; i < n && !ar.isFailed(); ++i) m_fieldNames.append(ar.readString());
                break;
            }
            case TAG_VALIDATION_MARKS:
                m_validationMarks = static_cast<unsigned char>(ar.readUInt() & 0xFF);
                break;
            default:
                // 8, 15, 16, 18 to 20 and anything newer.
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
                break;
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}
