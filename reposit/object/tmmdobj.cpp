#include "reposit/object/tmmdobj.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <string>

#include "reposit/object/objclassids.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(TRepMMDVendor, TRepositObject, CLASSID_TRepMMDVendor)
QV_IMPLEMENT_SERIAL(TRepMMDMxtnDomain, TRepositObject, CLASSID_TRepMMDMxtnDomain)
QV_IMPLEMENT_SERIAL(TExtensibleObject, TRepositObject, CLASSID_TExtensibleObject)

namespace {

constexpr short TAG_DOMAIN_DEFS = 9;
constexpr short TAG_EXT_VALUES = 1;
constexpr uint32_t kTemplateObjectType = 97;
constexpr size_t kDomainDefsCapacity = 10;
constexpr size_t kValuesCapacity = 64;

void takeArchiveRepository(QvArchive& ar, TRepositoryBase*& repository) {
    if (ar.getContext() != nullptr && ar.getContext()->getRepBase() != nullptr)
        repository = ar.getContext()->getRepBase();
}

// ---- domain keys: salt and SHA-256 digest, base64 together ----

constexpr size_t kSaltBytes = 16;
constexpr size_t kDigestBytes = 32;  // SHA-256
constexpr size_t kStoredBytes = kSaltBytes + kDigestBytes;  // 48 bytes, 64 characters
using StoredKey = std::array<unsigned char, kStoredBytes>;

bool digestKey(const unsigned char* salt, const QvUString& key, unsigned char* out) {
    const std::string utf8 = key.toUtf8();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned int length = 0;
    const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, salt, kSaltBytes) == 1 &&
                    EVP_DigestUpdate(ctx, utf8.data(), utf8.size()) == 1 && EVP_DigestFinal_ex(ctx, out, &length) == 1;
    EVP_MD_CTX_free(ctx);
    return ok && length == kDigestBytes;
}

bool decodeStored(const QvUString& stored, StoredKey& out) {
    if (stored.length() != 4 * kStoredBytes / 3) return false;
    const std::string text = stored.toUtf8();
    if (text.size() != stored.length()) return false;
    unsigned char buffer[kStoredBytes + 2];
    const int n = EVP_DecodeBlock(buffer, reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n != static_cast<int>(kStoredBytes)) return false;
    std::copy(buffer, buffer + kStoredBytes, out.begin());
    return true;
}

}  // namespace

// ==== vendor ====

const QvField<TRepMMDVendor> TRepMMDVendor::s_fields[] = {
    {1, &TRepMMDVendor::m_vendorId},
    {2, &TRepMMDVendor::m_name},
};

void TRepMMDVendor::reset() {
    m_vendorId = 0;
    m_name.clear();
}

void TRepMMDVendor::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepMMDVendor::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TRepMMDVendor::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return m_vendorId == static_cast<const TRepMMDVendor&>(other).m_vendorId ? 1 : 0;
}

int TRepMMDVendor::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return m_vendorId < static_cast<const TRepMMDVendor&>(other).m_vendorId ? 1 : 0;
}

int TRepMMDVendor::checkPermissions(TRepUser* user, uint16_t permission) {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    return m_repository->checkUserPermissions(this, user, permission);
}

int TRepMMDVendor::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    // The numbers are ids of the identity, never outside text.
    query = QvUString::format(u"SELECT LAST_SAVED  FROM  OPB_MMD_DOMAIN WHERE VENDOR_ID = %d AND DOMAIN_ID = %d ",
                              static_cast<int>(id.objectId), static_cast<int>(id.subjectId));
    return 0;
}

void TRepMMDVendor::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr)) return;
    if (!QVASSERT(source->IsInstanceOf(GetRuntimeClass()))) return;
    if (!QVASSERT(source != this)) return;
    *this = *static_cast<const TRepMMDVendor*>(source);
}

// ==== domain ====

const TObjConvert* TRepMMDMxtnDomain::s_pObjConvArray = nullptr;

const QvField<TRepMMDMxtnDomain> TRepMMDMxtnDomain::s_fields[] = {
    {1, &TRepMMDMxtnDomain::m_name},        {2, &TRepMMDMxtnDomain::m_vendorId},
    {3, &TRepMMDMxtnDomain::m_domainId},    {4, &TRepMMDMxtnDomain::m_flags},
    {5, &TRepMMDMxtnDomain::m_description}, {6, &TRepMMDMxtnDomain::m_componentVersion},
    {7, &TRepMMDMxtnDomain::m_reserved},    {8, &TRepMMDMxtnDomain::m_key},
};

TRepMMDMxtnDomain::TRepMMDMxtnDomain() {
    m_curObjVersion = 1;
    reset();
}

TRepMMDMxtnDomain::TRepMMDMxtnDomain(const TRepMMDMxtnDomain& other) : TRepositObject(other) {
    assignFrom(other);
}

TRepMMDMxtnDomain& TRepMMDMxtnDomain::operator=(const TRepMMDMxtnDomain& other) {
    if (this != &other) {
        TRepositObject::operator=(other);
        assignFrom(other);
    }
    return *this;
}

TRepMMDMxtnDomain::~TRepMMDMxtnDomain() {
    destroyDefs();
}

void TRepMMDMxtnDomain::assignFrom(const TRepMMDMxtnDomain& other) {
    m_name = other.m_name;
    m_vendorId = other.m_vendorId;
    m_domainId = other.m_domainId;
    m_flags = other.m_flags;
    m_description = other.m_description;
    m_componentVersion = other.m_componentVersion;
    m_reserved = other.m_reserved;
    m_key = other.m_key;
    m_fullAccess = other.m_fullAccess;
    destroyDefs();
    if (other.m_defs != nullptr) {
        m_defs = new RWTValOrderedVector<TRepMMDMetaExt*>(other.m_defs->entries());
        for (const TRepMMDMetaExt* def : *other.m_defs) m_defs->append(new TRepMMDMetaExt(*def));
    }
}

void TRepMMDMxtnDomain::destroyDefs() {
    if (m_defs == nullptr) return;
    for (TRepMMDMetaExt* def : *m_defs) delete def;
    delete m_defs;
    m_defs = nullptr;
}

void TRepMMDMxtnDomain::reset() {
    m_name.clear();
    m_vendorId = 0;
    m_domainId = 0;
    m_flags = 0;
    m_description.clear();
    m_componentVersion.clear();
    m_reserved = 0;
    m_key.clear();
    m_fullAccess = 0;
}

void TRepMMDMxtnDomain::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    ar.writeObjectBegin();
    qvWriteFields(ar, *this, s_fields);
    if (m_defs != nullptr) {
        const unsigned int handle = ar.writeArrayBegin(TAG_DOMAIN_DEFS, static_cast<unsigned int>(m_defs->entries()));
        for (const TRepMMDMetaExt* def : *m_defs) ar.writeArrayElement(def);
        ar.writeArrayEnd(handle);
    }
    ar.writeObjectEnd();
}

void TRepMMDMxtnDomain::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields, [&](short tag) {
        if (tag != TAG_DOMAIN_DEFS) return false;
        const unsigned int count = ar.readArrayCount();
        if (m_defs == nullptr) m_defs = new RWTValOrderedVector<TRepMMDMetaExt*>(count);
        for (unsigned int i = 0; i < count && !ar.isFailed(); ++i) {
            if (auto* def = ar.readOwnedObject<TRepMMDMetaExt>(QV_RUNTIME_CLASS(TRepMMDMetaExt)))
                m_defs->append(def);
        }
        return true;
    });
    takeArchiveRepository(ar, m_repository);
}

int TRepMMDMxtnDomain::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return m_domainId == static_cast<const TRepMMDMxtnDomain&>(other).m_domainId ? 1 : 0;
}

int TRepMMDMxtnDomain::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return m_domainId < static_cast<const TRepMMDMxtnDomain&>(other).m_domainId ? 1 : 0;
}

void TRepMMDMxtnDomain::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr)) return;
    if (!QVASSERT(source->IsInstanceOf(GetRuntimeClass()))) return;
    if (!QVASSERT(source != this)) return;
    *this = *static_cast<const TRepMMDMxtnDomain*>(source);
}

int TRepMMDMxtnDomain::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = s_pObjConvArray;
    count = 0;
    return 0;
}

int TRepMMDMxtnDomain::getMetaExtDef(const QvUString& name, uint32_t objectType, TRepMMDMetaExt*& def,
                                     int32_t dbType) {
    QVASSERT(def == nullptr);
    if (name.isEmpty() || m_defs == nullptr) return -1;
    for (TRepMMDMetaExt* d : *m_defs) {
        if (d->isDeleted() || !d->getName().equalsIgnoreCase(name)) continue;
        if (d->getMxObjectType() != 0 && d->getMxObjectType() != objectType) continue;
        if (d->getDbType() != dbType && d->getDbType() != -1 && dbType != -1) continue;
        def = d;
        return 0;
    }
    return -1;
}

int TRepMMDMxtnDomain::insertMetaExtDef(TRepMMDMetaExt* def) {
    if (!QVASSERT(def != nullptr)) return 0;
    if (m_defs == nullptr) m_defs = new RWTValOrderedVector<TRepMMDMetaExt*>(kDomainDefsCapacity);
    for (const TRepMMDMetaExt* d : *m_defs)
        if (!d->isDeleted() && *d == *def) return 0;  // the caller keeps def
    m_defs->append(def);
    return 0;
}

int TRepMMDMxtnDomain::deleteMetaExtDef(const QvUString& name, uint32_t objectType, int32_t dbType) {
    if (name.isEmpty() || m_defs == nullptr) return -1;
    for (TRepMMDMetaExt* d : *m_defs) {
        if (d->getName().equalsIgnoreCase(name) && d->getMxObjectType() == objectType && d->getDbType() == dbType) {
            d->setDeleted(1);
            setModified(1);
            return 0;
        }
    }
    return -1;
}

int TRepMMDMxtnDomain::getMetaExtDefList(RWTValOrderedVector<TRepMMDMetaExt*>& out, uint32_t objectType,
                                         int32_t dbType, uint32_t templateId) const {
    if (m_defs == nullptr) return 0;
    for (TRepMMDMetaExt* d : *m_defs) {
        if (d->isDeleted()) continue;
        const uint32_t type = d->getMxObjectType();
        if (objectType != 0 && type != 0 && type != objectType) continue;
        if (dbType != -1 && d->getDbType() != -1 && d->getDbType() != dbType) continue;
        if (type != 0 && objectType == kTemplateObjectType && d->getTemplateId() != templateId) continue;
        out.append(d);
    }
    return 0;
}

int TRepMMDMxtnDomain::isUDMDomain() const {
    return m_vendorId == TRepMMDMetaExt::kMakerVendorId && m_domainId == TRepMMDMetaExt::kUserDomainId ? 1 : 0;
}

int TRepMMDMxtnDomain::hasFullAccess() {
    if (isClientEditable() || m_flags == FL_ACCESS_WITHOUT_KEY) m_fullAccess = 1;
    return m_fullAccess;
}

QvUString TRepMMDMxtnDomain::encodeKey(const QvUString& key) {
    if (key.isEmpty() || key.length() >= kMaxKeyLength) return QvUString();
    StoredKey stored;
    if (RAND_bytes(stored.data(), static_cast<int>(kSaltBytes)) != 1) return QvUString();
    if (!digestKey(stored.data(), key, stored.data() + kSaltBytes)) return QvUString();
    unsigned char text[4 * kStoredBytes / 3 + 1];
    EVP_EncodeBlock(text, stored.data(), static_cast<int>(kStoredBytes));
    return QvUString(reinterpret_cast<const char*>(text));
}

int TRepMMDMxtnDomain::keyMatches(const QvUString& key) const {
    // An empty or unreadable stored key matches nothing.
    StoredKey stored;
    if (m_key.isEmpty() || !decodeStored(m_key, stored)) return 0;
    unsigned char digest[kDigestBytes];
    if (!digestKey(stored.data(), key, digest)) return 0;
    return CRYPTO_memcmp(digest, stored.data() + kSaltBytes, kDigestBytes) == 0 ? 1 : 0;
}

int TRepMMDMxtnDomain::fullAccessOn(const QvUString& key) {
    if (!keyMatches(key)) return 0;
    m_fullAccess = 1;
    return 1;
}

int TRepMMDMxtnDomain::fullAccessOff(const QvUString& key) {
    if (!keyMatches(key)) return 0;
    m_fullAccess = 0;
    return 1;
}

int TRepMMDMxtnDomain::resetDomainKey(const QvUString& newKey, const QvUString& oldKey) {
    if (keyMatches(newKey)) return 0;
    // A domain without a key takes its first key with an empty old key.
    const int oldMatches = m_key.isEmpty() ? oldKey.isEmpty() : keyMatches(oldKey);
    if (!oldMatches) return -1;
    if (newKey.length() >= kMaxKeyLength) return -1;
    QvUString stored;
    if (!newKey.isEmpty()) {
        stored = encodeKey(newKey);
        if (stored.isEmpty()) return -1;
    }
    m_key = stored;
    m_fullAccess = 0;
    return 0;
}

// ==== extensible object ====

TExtensibleObject::TExtensibleObject(const TExtensibleObject& other) : TRepositObject(other) {
    *this = other;
}

TExtensibleObject& TExtensibleObject::operator=(const TExtensibleObject& other) {
    if (this == &other) return *this;
    TRepositObject::operator=(other);
    destroyValues();
    if (other.m_metaExtVals != nullptr) {
        m_metaExtVals = new RWTValOrderedVector<TRepMMDMetaExt*>(other.m_metaExtVals->entries());
        for (const TRepMMDMetaExt* v : *other.m_metaExtVals) m_metaExtVals->append(new TRepMMDMetaExt(*v));
    }
    return *this;
}

TExtensibleObject::~TExtensibleObject() {
    destroyValues();
}

void TExtensibleObject::destroyValues() {
    if (m_metaExtVals == nullptr) return;
    for (TRepMMDMetaExt* v : *m_metaExtVals) delete v;
    delete m_metaExtVals;
    m_metaExtVals = nullptr;
}

void TExtensibleObject::reset() {
    destroyValues();
}

void TExtensibleObject::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    ar.writeObjectBegin();
    if (m_metaExtVals != nullptr) {
        const unsigned int handle =
            ar.writeArrayBegin(TAG_EXT_VALUES, static_cast<unsigned int>(m_metaExtVals->entries()));
        for (const TRepMMDMetaExt* v : *m_metaExtVals) ar.writeArrayElement(v);
        ar.writeArrayEnd(handle);
    }
    ar.writeObjectEnd();
}

void TExtensibleObject::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    // One array field only; a field table has no row for object lists.
    ar.readObjectBegin();
    short tag = 0;
    while (ar.readNextTag(tag)) {
        if (tag != TAG_EXT_VALUES) {
            ar.skipField();
            continue;
        }
        const unsigned int count = ar.readArrayCount();
        if (m_metaExtVals == nullptr) m_metaExtVals = new RWTValOrderedVector<TRepMMDMetaExt*>(count);
        for (unsigned int i = 0; i < count && !ar.isFailed(); ++i) {
            if (auto* v = ar.readOwnedObject<TRepMMDMetaExt>(QV_RUNTIME_CLASS(TRepMMDMetaExt)))
                m_metaExtVals->append(v);
        }
    }
    ar.readObjectEnd();
    takeArchiveRepository(ar, m_repository);
}

int TExtensibleObject::addMetaExtVal(TRepMMDMetaExt* value) {
    if (!QVASSERT(value != nullptr)) return 0;
    if (m_metaExtVals == nullptr) m_metaExtVals = new RWTValOrderedVector<TRepMMDMetaExt*>(kValuesCapacity);
    m_metaExtVals->append(value);
    return 0;
}

int TExtensibleObject::deleteMetaExtVal(TRepMMDMetaExt* value) {
    if (m_metaExtVals == nullptr || value == nullptr) return -1;
    for (size_t i = 0; i < m_metaExtVals->entries(); ++i) {
        if ((*m_metaExtVals)[i] != value) continue;
        m_metaExtVals->removeAt(i);
        delete value;
        return 0;
    }
    return -1;
}

TRepMMDMetaExt* TExtensibleObject::getMetaExtVal(const QvUString& name, uint32_t domainId) const {
    if (m_metaExtVals == nullptr || name.isEmpty() || domainId == 0) return nullptr;
    for (TRepMMDMetaExt* v : *m_metaExtVals)
        if (v->getDomainId() == domainId && v->getName().equalsIgnoreCase(name)) return v;
    return nullptr;
}

int TExtensibleObject::getMetaExtValsByDomainId(uint32_t domainId, RWTValOrderedVector<TRepMMDMetaExt*>& out) const {
    if (domainId == 0) return -1;
    if (m_metaExtVals == nullptr) return 0;
    for (TRepMMDMetaExt* v : *m_metaExtVals)
        if (v->getDomainId() == domainId) out.append(v);
    return 0;
}

int TExtensibleObject::getAllMetaExtVals(RWTValOrderedVector<TRepMMDMetaExt*>& out) const {
    if (m_metaExtVals == nullptr) return 0;
    for (TRepMMDMetaExt* v : *m_metaExtVals) out.append(v);
    return 0;
}

TRepMMDMetaExt* TExtensibleObject::findMetaExt(const TRepMMDMetaExt* value) const {
    if (!QVASSERT(value != nullptr)) return nullptr;
    if (m_metaExtVals == nullptr) return nullptr;
    for (TRepMMDMetaExt* v : *m_metaExtVals)
        if (!v->isDeleted() && *value == *v) return v;
    return nullptr;
}

int TExtensibleObject::validateMetaExtVal(TRepMMDMetaExt* value, QvUString& reason) {
    if (!QVASSERT(value != nullptr)) return -1;
    uint32_t code = 0;
    const int own = value->validate(reason, code);
    if (own != 0) return own;
    if (!QVASSERT(m_metaExtVals != nullptr)) return 0;
    int result = 0;
    for (const TRepMMDMetaExt* v : *m_metaExtVals) {
        if (v == value || v->isDeleted() || v->getDomainId() != value->getDomainId()) continue;
        if (v->getName().equalsIgnoreCase(value->getName())) {
            reason = QvUString::format(qvGetMsg(51072).c_str(), value->getName().c_str());
            result = -1;
        }
    }
    return result;
}

QvUString TExtensibleObject::makeExtensionNameUnique(const QvUString& name) const {
    QvUString candidate = name;
    if (m_metaExtVals == nullptr) return candidate;
    int counter = 0;
    // Each collision restarts the scan: names are few, and a rename must see every entry again.
    for (bool collided = true; collided;) {
        collided = false;
        for (const TRepMMDMetaExt* v : *m_metaExtVals) {
            if (v->isDeleted() || v->getName().find(candidate) == QvUString::npos) continue;
            candidate = QvUString::format(u"%s_%d", name.c_str(), ++counter);
            collided = true;
            break;
        }
    }
    return candidate;
}
