#include "reposit/instances/widgdep.h"

#include "reposit/instances/widgdepids.h"
#include "reposit/instances/widginst.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/source_target/tfield.h"

QV_IMPLEMENT_SERIAL(TWidgetDependency, TRepositObject, 220)

TWidgetDependency::TWidgetDependency(uint32_t fromInstanceId, uint32_t fromFieldId, uint32_t toInstanceId,
                                     uint32_t toFieldId, TWidgetInstance* parent)
    : m_fromInstanceId(fromInstanceId),
      m_fromFieldId(fromFieldId),
      m_toInstanceId(toInstanceId),
      m_toFieldId(toFieldId),
      m_parent(parent) {}

// The base copy leaves the SDK interface object behind; the pointers stay null.
TWidgetDependency::TWidgetDependency(const TWidgetDependency& other)
    : TRepositObject(other),
      m_fromInstanceId(other.m_fromInstanceId),
      m_fromFieldId(other.m_fromFieldId),
      m_toInstanceId(other.m_toInstanceId),
      m_toFieldId(other.m_toFieldId),
      m_parent(other.m_parent) {}

TWidgetDependency& TWidgetDependency::operator=(const TWidgetDependency& other) {
    if (this == &other) return *this;
    widgdepids::linkIdsChanged();
    m_fromInstanceId = other.m_fromInstanceId;
    m_fromFieldId = other.m_fromFieldId;
    m_toInstanceId = other.m_toInstanceId;
    m_toFieldId = other.m_toFieldId;
    m_parent = other.m_parent;
    return *this;
}

namespace {

// Clears every pointer to a record that goes: its twin's, and that of a record which named it
// while a read was pairing them.
void unhook(TWidgetDependency* self, TWidgetDependency* TWidgetDependency::*member,
            TWidgetDependency* TWidgetDependency::*namedBy) {
    if (TWidgetDependency* twin = self->*member) {
        if (twin->*member == self) twin->*member = nullptr;
        if (twin->*namedBy == self) twin->*namedBy = nullptr;
    }
    if (TWidgetDependency* namer = self->*namedBy) {
        if (namer->*member == self) namer->*member = nullptr;
    }
}

}  // namespace

TWidgetDependency::~TWidgetDependency() {
    if (m_connector != nullptr) {
        m_connector->setWidgetDep(nullptr);
        m_connector->setDeleted(1);
    }
    unhook(this, &TWidgetDependency::m_peer, &TWidgetDependency::m_peerNamedBy);
    unhook(this, &TWidgetDependency::m_copyPartner, &TWidgetDependency::m_partnerNamedBy);
}

int TWidgetDependency::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* d = dynamic_cast<const TWidgetDependency*>(&other);
    if (d == nullptr) return 0;
    return d->m_fromInstanceId == m_fromInstanceId && d->m_fromFieldId == m_fromFieldId &&
                   d->m_toInstanceId == m_toInstanceId && d->m_toFieldId == m_toFieldId
               ? 1
               : 0;
}

int TWidgetDependency::iIsValid() const {
    if (!QVASSERT(m_fromField != nullptr && m_toField != nullptr)) return 0;
    return m_fromField->isDeleted() || m_toField->isDeleted() ? 0 : 1;
}

TWidgetInstance* TWidgetDependency::getDependentInstance(uint32_t instanceId) const {
    if (!QVASSERT(m_parent != nullptr)) return nullptr;
    if (m_parent->getObjectId() == instanceId) return m_parent;
    if (QVASSERT(m_peer != nullptr && m_peer->m_parent != nullptr) && m_peer->m_parent->getObjectId() == instanceId)
        return m_peer->m_parent;
    qvassert(__FILE__, __LINE__);
    return nullptr;
}

int TWidgetDependency::isMessageIdLink() const {
    return m_fromField != nullptr && m_toField != nullptr && (m_fromField->m_portType & kMessageIdPort) != 0 &&
                   (m_toField->m_portType & kMessageIdPort) != 0
               ? 1
               : 0;
}

// ---- copying ----

void TWidgetDependency::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TWidgetDependency*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    *this = *other;
}

void TWidgetDependency::keepLinks(TWidgetInstance* parent, TTableField* from, TTableField* to,
                                  TWidgetDependency* peer, TConnector* connector, TWidgetDependency* partner) {
    m_parent = parent;
    m_fromField = from;
    m_toField = to;
    m_peer = peer;
    m_connector = connector;
    m_copyPartner = partner;
}

int TWidgetDependency::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(dynamic_cast<TWidgetDependency*>(source) != nullptr && source != this)) return 0;
    TWidgetInstance* parent = m_parent;
    TTableField *from = m_fromField, *to = m_toField;
    TWidgetDependency *peer = m_peer, *partner = m_copyPartner;
    TConnector* connector = m_connector;
    const int result = TRepositObject::copyObject(source, flags, copyEngine);
    keepLinks(parent, from, to, peer, connector, partner);
    return result == 1 ? 1 : 0;
}

int TWidgetDependency::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(dynamic_cast<TWidgetDependency*>(source) != nullptr && source != this)) return 0;
    TWidgetInstance* parent = m_parent;
    TTableField *from = m_fromField, *to = m_toField;
    TWidgetDependency *peer = m_peer, *partner = m_copyPartner;
    TConnector* connector = m_connector;
    const int result = TRepositObject::replaceObject(source, flags, copyEngine);
    keepLinks(parent, from, to, peer, connector, partner);
    return result == 1 ? 1 : 0;
}

// ---- archive ----

const QvField<TWidgetDependency> TWidgetDependency::s_fields[] = {
    {0, &TWidgetDependency::m_fromInstanceId},
    {1, &TWidgetDependency::m_fromFieldId},
    {2, &TWidgetDependency::m_toInstanceId},
    {3, &TWidgetDependency::m_toFieldId},
    qvRef<&TWidgetDependency::m_parent>(4, qvIfNotEmpty),
    qvRef<&TWidgetDependency::m_peer>(7, qvIfNotEmpty),
    qvRef<&TWidgetDependency::m_copyPartner>(9, qvIfNotEmpty),
};

void TWidgetDependency::serialize(QvArchive& ar) const {
    // A link between message-id ports is not stored: it is written as temporary, while the
    // record in memory keeps its own status.
    auto* self = const_cast<TWidgetDependency*>(this);
    const uint32_t saved = m_status;
    if (isMessageIdLink()) self->m_status |= ST_TEMPORARY;
    TRepositObject::serialize(ar);
    self->m_status = saved;
    qvWriteBlock(ar, *this, s_fields);
}

// A record and its peer (and a record and its copy partner) name each other, and a destructor
// unhooks only the records that point at it. Bytes that pair records one-sidedly would leave a
// pointer to a freed record behind, so reading checks every pair from the record read second.
void TWidgetDependency::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    widgdepids::linkIdsChanged();
    qvReadBlock(ar, *this, s_fields);
    const bool peerMutual = pairOnRead(&TWidgetDependency::m_peer, &TWidgetDependency::m_peerNamedBy);
    const bool partnerMutual =
        pairOnRead(&TWidgetDependency::m_copyPartner, &TWidgetDependency::m_partnerNamedBy);
    m_blockRead = true;
    if (!peerMutual || !partnerMutual) qvFailRead(ar);
}

bool TWidgetDependency::pairOnRead(TWidgetDependency* TWidgetDependency::*member,
                                   TWidgetDependency* TWidgetDependency::*namedBy) {
    bool mutual = true;
    TWidgetDependency* twin = this->*member;
    if (twin == this) {
        this->*member = twin = nullptr;
        mutual = false;
    }
    if (TWidgetDependency* namer = this->*namedBy) {
        // A record read before this one named it: this block must name it back.
        this->*namedBy = nullptr;
        if (twin == namer) return mutual;
        if (namer->*member == this) namer->*member = nullptr;
        mutual = false;
    }
    if (twin == nullptr) return mutual;
    if (twin->m_blockRead || twin->*namedBy != nullptr) {
        // Its block is read without naming this one, or another record named it first.
        this->*member = nullptr;
        return false;
    }
    twin->*namedBy = this;  // its block, read later in this root, must name this one back
    return mutual;
}
