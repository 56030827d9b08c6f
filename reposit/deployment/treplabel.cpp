/*
 * Archives label references and copies them singly or as whole lists. copyLabelRefsList asks each
 * source entry for a deep copy, which creates an object through the runtime class and fills it
 * with bitwiseCopy. initializeBaseDataMembers instead takes selected properties of a version and
 * starts without label references.
 */
#include "reposit/deployment/treplabel.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"

QV_IMPLEMENT_SERIAL(TRepLabelRef, TRepVersionProps, CLASSID_TRepLabelRef)

void TRepLabelRef::serialize(QvArchive& ar) const {
    TRepVersionProps::serialize(ar);
}

void TRepLabelRef::deserialize(QvArchive& ar, TObject* parent) {
    TRepVersionProps::deserialize(ar, parent);
}

TRepVersionProps* TRepLabelRef::createDeepCopy() {
    TRuntimeClass* rtClass = GetRuntimeClass();
    if (!QVASSERT(rtClass != nullptr)) return nullptr;
    TObject* made = rtClass->CreateObject();
    // If the runtime class yields anything but a label reference, the object is deleted and the
    // caller gets null.
    auto* copy = dynamic_cast<TRepLabelRef*>(made);
    if (!QVASSERT(copy != nullptr)) {
        delete made;
        return nullptr;
    }
    copy->bitwiseCopy(this);
    return copy;
}

void TRepLabelRef::bitwiseCopy(const TRepVersionProps* source) {
    // Copying onto itself is refused like a null source, and the object stays as it is.
    if (!QVASSERT(source != nullptr && source != this)) return;
    TRepVersionProps::operator=(*source);
}

void TRepLabelRef::initializeBaseDataMembers(const TRepVersionProps* props) {
    if (!QVASSERT(props != nullptr)) return;
    m_subjectId = props->getSubjectId();
    m_objectId = props->getObjectId();
    m_objectType = props->getObjectType();
    m_userId = props->getUserId();
    m_versionNumber = props->getVersionNumber();
    m_subtype = props->getSubtype();
    m_isShortcut = props->isShortcut();
    m_lastSaved = props->getLastSaved();
    m_comments = props->getComments();
    m_hostName = props->getHostName();
    m_subjectName = props->getSubjectName();
    m_objectName = props->getObjectName();
    m_groupName = props->getGroupName();
    // References held so far belong to the previous identity, so they must not survive the change.
    clearLabelRefs();
}

void TRepLabelRef::copyLabelRefsList(const RWTPtrOrderedVector<TRepLabelRef>* source,
                                     RWTPtrOrderedVector<TRepLabelRef>* target) {
    if (!QVASSERT(source != nullptr && target != nullptr)) return;
    if (source == target) return;  // emptying the target would lose the source
    target->clearAndDestroy();
    for (TRepLabelRef* ref : *source) {
        // A null entry is skipped, so three entries with one null give two copies.
        if (!QVASSERT(ref != nullptr)) continue;
        TRepVersionProps* made = ref->createDeepCopy();
        auto* copy = dynamic_cast<TRepLabelRef*>(made);
        if (QVASSERT(copy != nullptr))
            target->append(copy);
        else
            delete made;
    }
}
