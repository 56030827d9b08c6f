/*
 * Keeps metadata extension domains, each owning a list of definitions, and extensible objects,
 * each owning a list of values. Values start as copies of the definitions a repository's domains
 * offer for the object's type; copying, merging and importing then match incoming values against
 * the held ones with findMetaExt. The lists hold raw pointers and free them, so an insertion hands
 * over ownership unless the domain already has an equal definition. A domain may also carry a key,
 * stored as salt and digest and checked by hashing the given key again.
 */
#include "reposit/object/tmmdobj.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "reposit/object/objclassids.h"
#include "reposit/object/plgelem.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tplgvldt.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"

QV_IMPLEMENT_SERIAL(TRepMMDVendor, TRepositObject, CLASSID_TRepMMDVendor)
QV_IMPLEMENT_SERIAL(TRepMMDMxtnDomain, TRepositObject, CLASSID_TRepMMDMxtnDomain)
QV_IMPLEMENT_SERIAL(TExtensibleObject, TRepositObject, CLASSID_TExtensibleObject)

namespace {

constexpr short TAG_DOMAIN_DEFS = 9;
constexpr short TAG_EXT_VALUES = 1;
// getMetaExtDefList compares template ids for this object type alone; for other types its template
// argument has no effect.
constexpr uint32_t kTmmdobjTemplateObjectType = 97;
constexpr size_t kDomainDefsCapacity = 10;
constexpr size_t kValuesCapacity = 64;
constexpr uint32_t kTmmdobjRenameDatumId = 43;  // the "METADATAEXTENSION" element id
constexpr int kTmmdobjPluginNameCharSet = 0;
constexpr int kElemMEDefinition = 138;

// The texts are looked up by number at run time, so the arguments of a call must follow the
// placeholders of its message in order and type.
enum : int {
    MSG_DOMAIN_EXPORT = 32071,
    MSG_NO_OBJECT_TYPE = 58092,
    MSG_BAD_DOMAIN_ID = 58125,
    MSG_DOMAIN_ID_RANGE = 58155,
    MSG_BAD_COMPONENT_VERSION = 58039,
    MSG_DUPLICATE_DOMAIN = 58042,
    // A domain key that is not in the stored form; the one argument is the domain's name. The
    // key itself is never echoed: it may be a secret written in clear.
    MSG_DOMAIN_KEY_NOT_STORED = 58206,
    MSG_DUPLICATE_VALUE = 51072,
    // Arguments in order: value name, domain name, object type name, object display name.
    MSG_VALUE_NOT_IN_OBJECT = 58100,
    // Arguments in order: value name, object type name, object display name, datatype name.
    MSG_VALUE_TYPE_CLASH = 58158,
};

// Two repository objects name the same repository: the same object, or the same repository id.
int tmmdobjIsSameRepository(const TRepositoryBase* a, const TRepositoryBase* b) {
    if (a == b) return 1;
    if (a == nullptr || b == nullptr) return 0;
    // Two connections with repository id 7 are one repository, but 0 and 0 are not: an id of 0
    // identifies nothing, so just the pointer test above can match those.
    return a->getRepositID() != 0 && a->getRepositID() == b->getRepositID() ? 1 : 0;
}

// Leaves repository as it was when the archive has no context or the context has no repository.
void tmmdobjTakeArchiveRepository(QvArchive& ar, TRepositoryBase*& repository) {
    if (ar.getContext() != nullptr && ar.getContext()->getRepBase() != nullptr)
        repository = ar.getContext()->getRepBase();
}

// ---- domain keys: salt and SHA-256 digest, base64 together ----

constexpr size_t kSaltBytes = 16;
constexpr size_t kDigestBytes = 32;                         // SHA-256
constexpr size_t kStoredBytes = kSaltBytes + kDigestBytes;  // 48 bytes, 64 characters
using StoredKey = std::array<unsigned char, kStoredBytes>;

// Hashes the salt first and the key's UTF-8 bytes after it. Stored keys depend on this order and
// encoding, so changing either makes existing keys match nothing. out needs room for 32 bytes and
// is meaningful only when the result is true.
bool digestKey(const unsigned char* salt, const QvUString& key, unsigned char* out) {
    const std::string utf8 = key.toUtf8();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned int length = 0;
    // The chain stops at the first failing step, and the null test leads so that no call gets a
    // missing context.
    const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, salt, kSaltBytes) == 1 &&
                    EVP_DigestUpdate(ctx, utf8.data(), utf8.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, out, &length) == 1;
    EVP_MD_CTX_free(ctx);
    return ok && length == kDigestBytes;
}

// Turns the stored text back into 16 salt bytes and 32 digest bytes; out is written only on
// success. keyMatches takes false as no match, pluginReadElement as a reason to refuse the
// document.
bool decodeStored(const QvUString& stored, StoredKey& out) {
    // 4 * 48 / 3 is 64. As 48 divides by 3, the encoded form needs no padding and its length is
    // exact.
    if (stored.length() != 4 * kStoredBytes / 3) return false;
    const std::string text = stored.toUtf8();
    // A character outside ASCII takes more than one byte in UTF-8: 63 plain characters and one é
    // give 65 bytes. Such text cannot be base64 and is refused before decoding.
    if (text.size() != stored.length()) return false;
    unsigned char buffer[kStoredBytes + 2];
    const int n = EVP_DecodeBlock(buffer, reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // The decoder returns -1 for a character outside the base64 alphabet, which fails this test as
    // well.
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

// Vendors are equal when their ids are, whatever their names; an object of another class is simply
// unequal.
int TRepMMDVendor::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return m_vendorId == static_cast<const TRepMMDVendor&>(other).m_vendorId ? 1 : 0;
}

int TRepMMDVendor::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return m_vendorId < static_cast<const TRepMMDVendor&>(other).m_vendorId ? 1 : 0;
}

// QVASSERT hands back its condition, so a failed check also takes the early return, here and
// throughout: without a repository the answer is 0.
int TRepMMDVendor::checkPermissions(TRepUser* user, uint16_t permission) {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    return m_repository->checkUserPermissions(this, user, permission);
}

// The id carries the vendor in objectId and the domain in subjectId, so the query dates one domain
// of the vendor. The text is built here but not run.
int TRepMMDVendor::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    // The numbers are ids of the identity, never outside text.
    query =
        QvUString::format(u"SELECT LAST_SAVED  FROM  OPB_MMD_DOMAIN WHERE VENDOR_ID = %d AND DOMAIN_ID = %d ",
                          static_cast<int>(id.objectId), static_cast<int>(id.subjectId));
    return 0;
}

// A failed check leaves this object unchanged. The class check must come before the static_cast at
// the end, which tests nothing itself.
void TRepMMDVendor::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr)) return;
    if (!QVASSERT(source->IsInstanceOf(GetRuntimeClass()))) return;
    if (!QVASSERT(source != this)) return;
    *this = *static_cast<const TRepMMDVendor*>(source);
}

// ==== domain ====

const TObjConvert* TRepMMDMxtnDomain::s_pObjConvArray = nullptr;

// One table drives both qvWriteBlock and qvReadBlock, so writing and reading stay in step.
// m_fullAccess and m_repository are not listed: access is not archived, and the repository is
// taken from the archive's context.
const QvField<TRepMMDMxtnDomain> TRepMMDMxtnDomain::s_fields[] = {
    {1, &TRepMMDMxtnDomain::m_name},
    {2, &TRepMMDMxtnDomain::m_vendorId},
    {3, &TRepMMDMxtnDomain::m_domainId},
    {4, &TRepMMDMxtnDomain::m_flags},
    {5, &TRepMMDMxtnDomain::m_description},
    {6, &TRepMMDMxtnDomain::m_componentVersion},
    {7, &TRepMMDMxtnDomain::m_reserved},
    {8, &TRepMMDMxtnDomain::m_key},
    qvAppendOwned<&TRepMMDMxtnDomain::m_defs>(TAG_DOMAIN_DEFS, qvIfNotEmpty),
};

// Inside a constructor reset runs as this class's own version, even while a subclass is being
// built, so a subclass must clear its own fields itself.
TRepMMDMxtnDomain::TRepMMDMxtnDomain() {
    m_curObjVersion = 1;
    reset();
}

// assignFrom frees the current list before it copies, so m_defs must already be null here.
TRepMMDMxtnDomain::TRepMMDMxtnDomain(const TRepMMDMxtnDomain& other) : TRepositObject(other) {
    assignFrom(other);
}

TRepMMDMxtnDomain& TRepMMDMxtnDomain::operator=(const TRepMMDMxtnDomain& other) {
    // Self-assignment would free the definitions in assignFrom before they were copied and leave
    // the domain without any.
    if (this != &other) {
        TRepositObject::operator=(other);
        assignFrom(other);
    }
    return *this;
}

TRepMMDMxtnDomain::~TRepMMDMxtnDomain() {
    destroyDefs();
}

// Copies the definitions one by one, so that two domains do not share an entry that both would
// free. Definitions marked deleted are copied too, and so is the access state.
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

// Clears the domain's own fields and its access state; the list of definitions stays, and
// destroyDefs is what frees it.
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
    qvWriteBlock(ar, *this, s_fields);
}

void TRepMMDMxtnDomain::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
    tmmdobjTakeArchiveRepository(ar, m_repository);
}

// The vendor plays no part: two domains with id 5 are equal whoever their vendors are.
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

// Reports no conversions: the table is null and the count 0, so a caller must go by the count
// before reading the table.
int TRepMMDMxtnDomain::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = s_pObjConvArray;
    count = 0;
    return 0;
}

// Finds the first live definition that fits and returns it as a pointer the domain still owns, or
// -1 with def untouched. def should be null on entry, or a caller could take an old result for a
// new one.
int TRepMMDMxtnDomain::getMetaExtDef(const QvUString& name, uint32_t objectType, TRepMMDMetaExt*& def,
                                     int32_t dbType) {
    QVASSERT(def == nullptr);
    if (name.isEmpty() || m_defs == nullptr) return -1;
    for (TRepMMDMetaExt* d : *m_defs) {
        if (d->isDeleted() || !d->getName().equalsIgnoreCase(name)) continue;
        // 0 on a definition fits every object type. The asked type has no such wildcard: asking
        // for 0 finds just the definitions stored with 0.
        if (d->getMxObjectType() != 0 && d->getMxObjectType() != objectType) continue;
        // -1 means any database type, on either side: a definition for 2 fits a request for 2 or
        // -1 but not 3, and one for -1 fits all three.
        if (d->getDbType() != dbType && d->getDbType() != -1 && dbType != -1) continue;
        def = d;
        return 0;
    }
    return -1;
}

// Takes ownership only when it appends, yet returns 0 either way, so callers compare the number of
// entries before and after to know whether to free def. Entries marked deleted do not block an
// equal new one.
int TRepMMDMxtnDomain::insertMetaExtDef(TRepMMDMetaExt* def) {
    if (!QVASSERT(def != nullptr)) return 0;
    if (m_defs == nullptr) m_defs = new RWTValOrderedVector<TRepMMDMetaExt*>(kDomainDefsCapacity);
    for (const TRepMMDMetaExt* d : *m_defs)
        if (!d->isDeleted() && *d == *def) return 0;  // the caller keeps def
    m_defs->append(def);
    return 0;
}

// Matches object type and database type exactly, without the wildcards of getMetaExtDef, so
// removing a definition for database type 2 cannot hit the one for -1. The entry stays in the
// list, marked deleted, and the domain is marked modified.
int TRepMMDMxtnDomain::deleteMetaExtDef(const QvUString& name, uint32_t objectType, int32_t dbType) {
    if (name.isEmpty() || m_defs == nullptr) return -1;
    for (TRepMMDMetaExt* d : *m_defs) {
        if (d->getName().equalsIgnoreCase(name) && d->getMxObjectType() == objectType &&
            d->getDbType() == dbType) {
            d->setDeleted(1);
            setModified(1);
            return 0;
        }
    }
    return -1;
}

// Appends to out without clearing it; the pointers stay owned by the domain. Called with 0, -1 and
// 0 it lists all live definitions, since 0 and -1 switch the filters off, and
// propagateMetaExtPromote relies on that.
int TRepMMDMxtnDomain::getMetaExtDefList(RWTValOrderedVector<TRepMMDMetaExt*>& out, uint32_t objectType,
                                         int32_t dbType, uint32_t templateId) const {
    if (m_defs == nullptr) return 0;
    for (TRepMMDMetaExt* d : *m_defs) {
        if (d->isDeleted()) continue;
        const uint32_t type = d->getMxObjectType();
        if (objectType != 0 && type != 0 && type != objectType) continue;
        if (dbType != -1 && d->getDbType() != -1 && d->getDbType() != dbType) continue;
        // A request for type 97 and template 5 passes over a type 97 definition of template 7 but
        // keeps one stored with type 0, which is not tied to a template.
        if (type != 0 && objectType == kTmmdobjTemplateObjectType && d->getTemplateId() != templateId)
            continue;
        out.append(d);
    }
    return 0;
}

int TRepMMDMxtnDomain::isUDMDomain() const {
    return m_vendorId == TRepMMDMetaExt::kMakerVendorId && m_domainId == TRepMMDMetaExt::kUserDomainId ? 1
                                                                                                       : 0;
}

int TRepMMDMxtnDomain::hasFullAccess() {
    if (isClientEditable() || m_flags == FL_ACCESS_WITHOUT_KEY) m_fullAccess = 1;
    return m_fullAccess;
}

// Two calls with the same key give different texts, because each draws a new salt, so stored keys
// must be compared with keyMatches and not as strings. An empty result means failure, which
// includes an empty key and one of kMaxKeyLength characters or more.
QvUString TRepMMDMxtnDomain::encodeKey(const QvUString& key) {
    if (key.isEmpty() || key.length() >= kMaxKeyLength) return QvUString();
    StoredKey stored;
    // A failing random source ends here, so that no key is stored with an unfilled salt.
    if (RAND_bytes(stored.data(), static_cast<int>(kSaltBytes)) != 1) return QvUString();
    if (!digestKey(stored.data(), key, stored.data() + kSaltBytes)) return QvUString();
    // 64 characters and the closing zero that EVP_EncodeBlock writes make 65 bytes.
    unsigned char text[4 * kStoredBytes / 3 + 1];
    EVP_EncodeBlock(text, stored.data(), static_cast<int>(kStoredBytes));
    return QvUString(reinterpret_cast<const char*>(text));
}

int TRepMMDMxtnDomain::keyMatches(const QvUString& key) const {
    // An empty or unreadable stored key matches nothing.
    StoredKey stored;
    if (m_key.isEmpty() || !decodeStored(m_key, stored)) return 0;
    unsigned char digest[kDigestBytes];
    // The salt comes from the stored key; a new one would give another digest for the same key.
    if (!digestKey(stored.data(), key, digest)) return 0;
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how
    // much of a digest was right.
    return CRYPTO_memcmp(digest, stored.data() + kSaltBytes, kDigestBytes) == 0 ? 1 : 0;
}

// The grant lives in m_fullAccess, which is not archived, so it has to be given again after the
// domain is read back. A wrong key changes nothing, not even access already granted.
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

// Returns 0 when the domain ends up with newKey and -1 when nothing was changed. An empty newKey
// removes the key, given the right old one.
int TRepMMDMxtnDomain::resetDomainKey(const QvUString& newKey, const QvUString& oldKey) {
    // The key is already the wanted one, so salt, digest and access stay as they are.
    if (keyMatches(newKey)) return 0;
    // A domain without a key takes its first key with an empty old key.
    const int oldMatches = m_key.isEmpty() ? oldKey.isEmpty() : keyMatches(oldKey);
    if (!oldMatches) return -1;
    if (newKey.length() >= kMaxKeyLength) return -1;
    QvUString stored;
    if (!newKey.isEmpty()) {
        stored = encodeKey(newKey);
        // Leaving here keeps the old key; storing the empty text of a failed encoding would remove
        // it.
        if (stored.isEmpty()) return -1;
    }
    m_key = stored;
    // A new key closes the domain, so it must be opened again with fullAccessOn.
    m_fullAccess = 0;
    return 0;
}

// ---- copy and replace ----

namespace {

// A deep copy of a definition or value, owned by the caller; null (reported) when none is made.
TRepMMDMetaExt* deepCopyOf(TRepMMDMetaExt* ext) {
    TRepositObject* made = ext->createDeepCopy(0, nullptr);
    // The cast gives null both when no copy was made and when it is of another class; the delete
    // below covers both, as deleting null does nothing.
    auto* copy = dynamic_cast<TRepMMDMetaExt*>(made);
    if (!QVASSERT(copy != nullptr)) {
        delete made;
        return nullptr;
    }
    return copy;
}

// Runs the base copy with the object's own list kept aside: a subclass's bitwiseCopy may assign
// the whole object, list included, and whatever list the copy leaves behind is freed.
template <class Obj, class List>
[[nodiscard]] int copyBaseKeepingList(Obj* self, List*& list, TRepositObject* source, uint32_t flags,
                                      TDeepCopy* copyEngine, bool replace, void (*destroy)(List*&)) {
    // With the pointer null during the base copy, an assignment inside it finds nothing of this
    // object's own to free.
    List* own = list;
    list = nullptr;
    // The qualified call runs the base version; an unqualified one would come back to the override
    // that called this helper and never end.
    const int result = replace ? self->TRepositObject::replaceObject(source, flags, copyEngine)
                               : self->TRepositObject::copyObject(source, flags, copyEngine);
    // Frees what the base copy left in the member before the kept list goes back; in the other
    // order that list would leak.
    destroy(list);
    list = own;
    return result;
}

void destroyExtList(RWTValOrderedVector<TRepMMDMetaExt*>*& list) {
    if (list == nullptr) return;
    for (TRepMMDMetaExt* ext : *list) delete ext;
    delete list;
    list = nullptr;
}

}  // namespace

// Returns 1 on success and 0 on failure, unlike the list methods with their 0 and -1. The base
// copy runs first, so a failure there leaves this domain's definitions in place.
int TRepMMDMxtnDomain::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source != this)) return 0;
    auto* other = dynamic_cast<TRepMMDMxtnDomain*>(source);
    if (!QVASSERT(other != nullptr)) return 0;
    // The base copy is a plain one: the list of this domain stays its own until replaced below.
    if (copyBaseKeepingList(this, m_defs, source, flags, copyEngine, false, destroyExtList) == 0) return 0;
    if (m_defs != nullptr) {
        for (TRepMMDMetaExt* def : *m_defs) delete def;
        m_defs->clear();
    }
    if (other->m_defs == nullptr) return 1;
    for (TRepMMDMetaExt* def : *other->m_defs) {
        TRepMMDMetaExt* copy = deepCopyOf(def);
        if (copy == nullptr) continue;
        const size_t before = m_defs != nullptr ? m_defs->entries() : 0;
        insertMetaExtDef(copy);
        if (m_defs == nullptr || m_defs->entries() == before) delete copy;  // an equal one was there
    }
    return 1;
}

// A domain does not merge: the source's definitions take the place of the old ones in both
// operations.
int TRepMMDMxtnDomain::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return copyObject(source, flags, copyEngine);
}

// ---- plug-in documents ----

int TRepMMDMxtnDomain::pluginReadElement(TRepositoryBase* repository, const TXMLAttributeList* attributes,
                                         uint32_t vendorId,
                                         const RWTPtrOrderedVector<TRepMMDMxtnDomain>* recordDomains,
                                         zostream* log, QvUString& componentVersion) {
    m_repository = repository;
    if (!QVASSERT(repository != nullptr)) return 0;
    // A refused attribute returns at once with the earlier ones already stored, so a domain that
    // failed here is not fit for use.
    if (attributes != nullptr) {
        for (const TXMLAttribute* attribute : *attributes) {
            const QvUString& name = attribute->getName();
            const QvUString& value = attribute->getValue();
            if (name == u"ID") {
                // Digits only, at most 32 bits, not 0.
                uint64_t n = 0;
                bool ok = !value.isEmpty() && TPluginValidator::isValidUInt(value.c_str());
                for (size_t i = 0; ok && i < value.length(); ++i) {
                    // A plus sign that isValidUInt lets through carries no digit. Without this
                    // line '+' minus '0', 43 - 48, would wrap to a huge n and refuse the id.
                    if (value[i] == u'+') continue;
                    n = n * 10 + static_cast<uint64_t>(value[i] - u'0');
                    // 4294967295 passes and 4294967296 fails on its last digit. Testing after each
                    // digit keeps n far below 64 bits, so a very long number cannot wrap round to
                    // a valid one.
                    ok = n <= 0xFFFFFFFFu;
                }
                if (!ok || n == 0) {
                    TXMLImpHelper::outputMsg(log, MSG_BAD_DOMAIN_ID, value.c_str());
                    return 0;
                }
                m_domainId = static_cast<uint32_t>(n);
                if (!isSDKPlugin()) {
                    TXMLImpHelper::outputMsg(log, MSG_DOMAIN_ID_RANGE, m_domainId, kSDKDomainFloor);
                    return 0;
                }
            } else if (name == u"NAME") {
                m_name = value;
            } else if (name == u"DESCRIPTION") {
                m_description = value;
            } else if (name == u"COMPONENTVERSION") {
                m_componentVersion = value;
                // componentVersion comes in with the caller's value, which stays when the
                // attribute is missing; the format check below then applies to that.
                componentVersion = value;
            } else if (name == u"CLIENTVISIBLE") {
                if (TXmlImpAttribute(attribute).getBoolValue()) m_flags |= FL_CLIENT_VISIBLE;
            } else if (name == u"ACCESSWITHOUTKEY") {
                // False does not clear the bit, and a domain without a key gets it further down
                // whatever this attribute says.
                if (TXmlImpAttribute(attribute).getBoolValue()) m_flags |= FL_ACCESS_WITHOUT_KEY;
            } else if (name == u"KEY") {
                m_key = value;
            }
        }
    }
    m_vendorId = vendorId;
    TPluginValidator validator(repository);
    if (!validator.checkName(m_name, log, kTmmdobjPluginNameCharSet)) return 0;
    if (m_key.isEmpty()) m_flags |= FL_ACCESS_WITHOUT_KEY;
    // A document carries the key in the form an export writes. Any other text would be kept as
    // it stands and match no key ever given, closing the domain for good.
    StoredKey stored;
    if (!m_key.isEmpty() && !decodeStored(m_key, stored)) {
        TXMLImpHelper::outputMsg(log, MSG_DOMAIN_KEY_NOT_STORED, m_name.c_str());
        return 0;
    }
    if (!TPluginValidator::checkVersionFormat(componentVersion.c_str())) {
        TXMLImpHelper::outputMsg(log, MSG_BAD_COMPONENT_VERSION, componentVersion.c_str(), m_name.c_str());
        return 0;
    }
    if (recordDomains != nullptr) {
        for (const TRepMMDMxtnDomain* domain : *recordDomains) {
            // The domain may already be in the record's list and must not count as its own
            // duplicate.
            if (domain != nullptr && domain != this && domain->m_domainId == m_domainId) {
                TXMLImpHelper::outputMsg(log, MSG_DUPLICATE_DOMAIN, m_domainId, m_name.c_str());
                return 0;
            }
        }
    }
    return 1;
}

// Adds the element with its attributes, then one child for each definition. The version is a
// parameter because the plug-in's component entry supplies it, not m_componentVersion.
int TRepMMDMxtnDomain::exportPluginElement(TXMLNode* parent, TXMLExportContext* context,
                                           const QvUString& componentVersion) {
    if (!QVASSERT(context != nullptr)) return -1;
    *context << QvUString::format(qvGetMsg(MSG_DOMAIN_EXPORT).c_str(), u"MEDOMAIN", m_name.c_str());
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TRepositoryBase* repository = context->getReposit();
    if (!QVASSERT(repository != nullptr)) return -1;
    // A definition fails its export only for an object type the repository does not know: that
    // is checked before anything is added, so that a failed export leaves no element behind.
    if (m_defs != nullptr) {
        for (const TRepMMDMetaExt* def : *m_defs) {
            // Type 0 stands for all object types and has no entry to look up.
            if (def->getMxObjectType() == 0 || repository->getObjectType(def->getMxObjectType()) != nullptr)
                continue;
            *context << QvUString::format(qvGetMsg(MSG_NO_OBJECT_TYPE).c_str(), u"MEDEFINITION",
                                          def->getName().c_str());
            return -1;
        }
    }
    TXMLNode child = parent->addChild(TElement(QvUString(u"MEDOMAIN"), nullptr));
    child.setAttribute(QvUString(u"NAME"), m_name);
    child.setULAttribute(QvUString(u"ID"), m_domainId);
    child.setAttribute(QvUString(u"KEY"), m_key);
    child.setAttribute(QvUString(u"DESCRIPTION"), m_description);
    child.setBoolAttribute(QvUString(u"CLIENTVISIBLE"), (m_flags & FL_CLIENT_VISIBLE) != 0 ? 1 : 0);
    child.setBoolAttribute(QvUString(u"ACCESSWITHOUTKEY"), (m_flags & FL_ACCESS_WITHOUT_KEY) != 0 ? 1 : 0);
    child.setAttribute(QvUString(u"COMPONENTVERSION"), componentVersion);
    if (m_defs == nullptr) return 0;
    for (TRepMMDMetaExt* def : *m_defs)
        if (def->exportPluginXMLNode(&child, nullptr, context) != 0) return -1;
    return 0;
}

// Runs pluginReadElement with the context's vendor, domains and message stream. The version makes
// a round trip, so that one given on this element becomes the context's version for what follows.
int TRepMMDMxtnDomain::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    // A document may put the element outside a plug-in: it fails.
    TImportedPlugin* record = context->getImportedPlugin();
    if (record == nullptr || record->getPlugin() == nullptr) {
        context->setError(1);
        return 0;
    }
    QvUString version = context->getComponentVersion();
    const int result = pluginReadElement(context->getRepository(), context->getAttributes(),
                                         record->getPlugin()->getVendorId(), &record->getDomainList(),
                                         context->getMessageStream(), version);
    context->setComponentVersion(version);
    if (result != 1) context->setError(1);
    return result;
}

// Returns the definition when the domain kept it, as a pointer the list owns. Null means that none
// was read or that it was freed, which the unique_ptr does on each early return.
TRepositObject* TRepMMDMxtnDomain::pluginHandleElement(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    std::unique_ptr<TRepositObject> child = plgelem::readChild(context, elementId);
    if (!child) return nullptr;
    if (elementId != kElemMEDefinition) return nullptr;  // not a child a domain keeps
    auto* def = dynamic_cast<TRepMMDMetaExt*>(child.get());
    if (!QVASSERT(def != nullptr)) return nullptr;
    // Both ids are stamped from this domain before insertMetaExtDef compares the definition with
    // the others.
    def->setDomainId(m_domainId);
    def->setVendorId(m_vendorId);
    const size_t before = m_defs != nullptr ? m_defs->entries() : 0;
    insertMetaExtDef(def);
    // An equal definition (one for all object types) is there already: this one adds nothing.
    if (m_defs == nullptr || m_defs->entries() == before) return nullptr;
    // The list owns the child only from here; releasing it earlier would leak it when an equal one
    // was there.
    return child.release();
}

// pluginReadElement compares ids within one plug-in record; this compares vendor, id and name with
// the domains the context gathers.
void TRepMMDMxtnDomain::pluginOnPostCreate(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    RWTPtrOrderedVector<TRepMMDMxtnDomain> documentDomains;
    context->getMMDDomains(documentDomains);
    if (!TPluginValidator(context->getRepository())
             .checkDuplicateDomainNameAndId(m_vendorId, m_domainId, m_name, documentDomains,
                                            context->getMessageStream()))
        context->setError(1);
}

// Finds this domain's entry among the plug-in's components to learn which version to write. The
// context's parent object must be that plug-in, and a domain without an entry is not exported.
int TRepMMDMxtnDomain::exportPluginXMLNode(TXMLNode* parent, TXMLNode*, TXMLExportContext* context) {
    if (!QVASSERT(context != nullptr)) return -1;
    auto* plugin = dynamic_cast<TRepPlugin*>(context->getParentObject());
    if (!QVASSERT(plugin != nullptr && plugin->getComponents() != nullptr)) return -1;
    const TRepPluginComponent* component = nullptr;
    for (const TRepPluginComponent* c : *plugin->getComponents()) {
        // An id alone does not tell what kind of component it belongs to, so the type is tested
        // with it.
        if (c != nullptr && c->getComponentType() == TRepPluginComponent::COMP_MEDOMAIN &&
            c->getComponentId() == m_domainId) {
            component = c;
            break;
        }
    }
    if (!QVASSERT(component != nullptr)) return -1;
    return exportPluginElement(parent, context, component->getComponentVersion());
}

// ==== extensible object ====

TExtensibleObject::TExtensibleObject(const TExtensibleObject& other) : TRepositObject(other) {
    *this = other;
}

// Gives this object its own copy of each value. Without the self test, destroyValues would empty
// the source before the copy.
TExtensibleObject& TExtensibleObject::operator=(const TExtensibleObject& other) {
    if (this == &other) return *this;
    TRepositObject::operator=(other);
    destroyValues();
    if (other.m_metaExtVals != nullptr) {
        m_metaExtVals = new RWTValOrderedVector<TRepMMDMetaExt*>(other.m_metaExtVals->entries());
        for (const TRepMMDMetaExt* v : *other.m_metaExtVals) {
            auto* copy = new TRepMMDMetaExt(*v);
            // A copied value starts without a holder. Unless it is set here, iSetValue could not
            // mark this object modified and a save might miss the change.
            copy->setHolder(this);
            m_metaExtVals->append(copy);
        }
    }
    return *this;
}

TExtensibleObject::~TExtensibleObject() {
    destroyValues();
}

// Leaves the pointer null; deleteAllValues, in contrast, keeps the emptied vector for refilling.
void TExtensibleObject::destroyValues() {
    if (m_metaExtVals == nullptr) return;
    for (TRepMMDMetaExt* v : *m_metaExtVals) delete v;
    delete m_metaExtVals;
    m_metaExtVals = nullptr;
}

void TExtensibleObject::reset() {
    destroyValues();
}

const QvField<TExtensibleObject> TExtensibleObject::s_fields[] = {
    qvAppendOwned<&TExtensibleObject::m_metaExtVals>(TAG_EXT_VALUES, qvIfNotEmpty),
};

void TExtensibleObject::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// The values just read do not point to this object yet, so their holders are set once the list is
// in.
void TExtensibleObject::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
    tmmdobjTakeArchiveRepository(ar, m_repository);
    if (m_metaExtVals != nullptr)
        for (TRepMMDMetaExt* v : *m_metaExtVals)
            if (v != nullptr) v->setHolder(this);
}

// Takes ownership and does not look for duplicates; callers use findMetaExt or a new name first
// where that matters. A value in another list must not be passed, as both would free it.
int TExtensibleObject::addMetaExtVal(TRepMMDMetaExt* value) {
    if (!QVASSERT(value != nullptr)) return 0;
    if (m_metaExtVals == nullptr) m_metaExtVals = new RWTValOrderedVector<TRepMMDMetaExt*>(kValuesCapacity);
    m_metaExtVals->append(value);
    value->setHolder(this);
    return 0;
}

// Compares addresses, so an equal copy does not qualify. After 0 the value is freed and must not
// be used; after -1 it is untouched.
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

// Entries marked deleted are returned as well; findMetaExt leaves them out.
TRepMMDMetaExt* TExtensibleObject::getMetaExtVal(const QvUString& name, uint32_t domainId) const {
    if (m_metaExtVals == nullptr || name.isEmpty() || domainId == 0) return nullptr;
    for (TRepMMDMetaExt* v : *m_metaExtVals)
        if (v->getDomainId() == domainId && v->getName().equalsIgnoreCase(name)) return v;
    return nullptr;
}

int TExtensibleObject::getMetaExtValsByDomainId(uint32_t domainId,
                                                RWTValOrderedVector<TRepMMDMetaExt*>& out) const {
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

// The match rests on the value's operator==, which insertMetaExtDef uses too, so a change to that
// operator alters duplicates, merges and imports together.
TRepMMDMetaExt* TExtensibleObject::findMetaExt(const TRepMMDMetaExt* value) const {
    if (!QVASSERT(value != nullptr)) return nullptr;
    if (m_metaExtVals == nullptr) return nullptr;
    for (TRepMMDMetaExt* v : *m_metaExtVals)
        if (!v->isDeleted() && *value == *v) return v;
    return nullptr;
}

// The value's own checks run first, and their result wins over a duplicate name. A live entry of
// the same domain with the same name, ignoring case, gives -1.
int TExtensibleObject::validateMetaExtVal(TRepMMDMetaExt* value, QvUString& reason) {
    if (!QVASSERT(value != nullptr)) return -1;
    uint32_t code = 0;
    const int own = value->validate(reason, code);
    if (own != 0) return own;
    if (!QVASSERT(m_metaExtVals != nullptr)) return 0;
    int result = 0;
    for (const TRepMMDMetaExt* v : *m_metaExtVals) {
        // The value may itself be in the list and must not clash with itself.
        if (v == value || v->isDeleted() || v->getDomainId() != value->getDomainId()) continue;
        if (v->getName().equalsIgnoreCase(value->getName())) {
            reason = QvUString::format(qvGetMsg(MSG_DUPLICATE_VALUE).c_str(), value->getName().c_str());
            result = -1;
        }
    }
    return result;
}

// Returns the name itself when it is free, else the name with a counter: beside "Cost" and
// "Cost_1", "Cost" becomes "Cost_2". Nothing is renamed or reserved here; the caller sets the
// name.
QvUString TExtensibleObject::makeExtensionNameUnique(const QvUString& name) const {
    QvUString candidate = name;
    if (m_metaExtVals == nullptr) return candidate;
    int counter = 0;
    // Each collision restarts the scan: names are few, and a rename must see every entry again.
    for (bool collided = true; collided;) {
        collided = false;
        for (const TRepMMDMetaExt* v : *m_metaExtVals) {
            // The candidate is looked for anywhere inside a held name, so "Cost" also gives way to
            // "CostCenter" and becomes "Cost_1".
            if (v->isDeleted() || v->getName().find(candidate) == QvUString::npos) continue;
            // Built from name, not from candidate, so suffixes do not pile up into "Cost_1_2".
            candidate = QvUString::format(u"%s_%d", name.c_str(), ++counter);
            collided = true;
            break;
        }
    }
    return candidate;
}

// ---- default values, copies and merges ----

void TExtensibleObject::deleteAllValues() {
    if (m_metaExtVals == nullptr) return;
    for (TRepMMDMetaExt* v : *m_metaExtVals) delete v;
    m_metaExtVals->clear();
}

TRepMMDMetaExt* TExtensibleObject::copyValue(TRepMMDMetaExt* value) {
    return deepCopyOf(value);
}

// Fills for any database type, without a template, from the object's own repository.
int TExtensibleObject::setDefaultMetaExtVal(int filter) {
    return setDefaultMetaExt(-1, 0, filter, 0);
}

// Removes nothing at this level; mergeMDX calls it before it merges two copies of one object.
void TExtensibleObject::removeReusableMDX() {}

// Accepts each database type; propagateMetaExtPromote asks it before it adds a promoted
// definition.
int TExtensibleObject::isDbTypeMatching(int32_t) const {
    return 1;
}

// Adds a copy of each fitting definition that has no match here; values already held are not
// changed. Returns 0 also when there is nothing to fill from, and -1 when the repository is
// missing or cannot give its domains.
int TExtensibleObject::setDefaultMetaExt(int32_t dbType, uint32_t templateId, int filter, int fromParent) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    TRepositoryBase* repository = m_repository;
    if (fromParent) {
        repository = m_repository->getGlobalRepository();
        if (repository == nullptr) return 0;
    }
    RWTPtrOrderedVector<TRepMMDMxtnDomain>* domains = nullptr;
    if (repository->getAllMMDDomains(domains, filter) != 0) return -1;
    if (domains == nullptr) return 0;
    const uint32_t objectType = getObjectType();
    QVASSERT(objectType != 0);
    for (const TRepMMDMxtnDomain* domain : *domains) {
        RWTValOrderedVector<TRepMMDMetaExt*> defs;
        domain->getMetaExtDefList(defs, objectType, dbType, templateId);
        for (TRepMMDMetaExt* def : defs) {
            if (findMetaExt(def) != nullptr) continue;
            TRepMMDMetaExt* value = copyValue(def);
            if (value == nullptr) continue;
            value->setIsReusable(1);
            // A definition for any database type becomes a value for the one asked: -1 with dbType
            // 3 gives 3. Through setDefaultMetaExtVal dbType is itself -1 and nothing changes.
            if (value->getDbType() == -1) value->setDbType(dbType);
            addMetaExtVal(value);
        }
    }
    return 0;
}

// Copies the source's values, refills this object from the target's definitions when the target is
// another repository, then fits the copies to those. Returns 1, or 0 when a fill failed; if that
// was the second fill, the old values are already gone.
int TExtensibleObject::deepCopyMDX(TExtensibleObject* source, TRepositoryBase* target) {
    if (!QVASSERT(source != nullptr)) return 0;
    const bool across = target != nullptr && target != source->m_repository;

    // The source's values with its defaults, taken as copies: the defaults the fill adds to the
    // source are taken out again, so that the source is left as it was.
    RWTValOrderedVector<TRepMMDMetaExt*> sourceValues;
    {
        const bool hadList = source->m_metaExtVals != nullptr;
        // The fill appends, so the entries from this index on are the ones it added.
        const size_t before = hadList ? source->m_metaExtVals->entries() : 0;
        const int filled = source->setDefaultMetaExtVal(0);
        RWTValOrderedVector<TRepMMDMetaExt*> all;
        source->getAllMetaExtVals(all);
        for (TRepMMDMetaExt* v : all) {
            // After a failed fill nothing is copied, but the code below still restores the source.
            if (filled != 0) break;
            if (TRepMMDMetaExt* copy = copyValue(v)) sourceValues.append(copy);
        }
        if (source->m_metaExtVals != nullptr) {
            // With 3 values before and 5 after, index 4 and then index 3 are removed and freed,
            // and 0 to 2 stay untouched.
            while (source->m_metaExtVals->entries() > before)
                delete source->m_metaExtVals->removeAt(source->m_metaExtVals->entries() - 1);
            if (!hadList) source->destroyValues();
        }
        if (filled != 0) return 0;
    }
    // From here on the copies are this object's to add or free.
    struct FreeLeft {
        RWTValOrderedVector<TRepMMDMetaExt*>& list;
        // Runs on each way out, early returns included. Entries already taken are null in the
        // list, and deleting null does nothing.
        ~FreeLeft() {
            for (TRepMMDMetaExt* v : list) delete v;
        }
    } freeLeft{sourceValues};

    deleteAllValues();
    if (across) {
        TRepositoryBase* own = m_repository;
        // setDefaultMetaExtVal reads the domains through m_repository, so target stands in for
        // that one call, and the old pointer goes back before the result is tested.
        m_repository = target;
        const int filled = setDefaultMetaExtVal(0);
        m_repository = own;
        if (filled != 0) return 0;
    }

    for (size_t i = 0; i < sourceValues.entries(); ++i) {
        TRepMMDMetaExt* v = sourceValues[i];
        sourceValues[i] = nullptr;  // taken below: added or freed
        if (!across) {
            addMetaExtVal(v);
            continue;
        }
        TRepMMDMetaExt* e = findMetaExt(v);
        if (e != nullptr) {
            const uint32_t type = v->getDatatype();
            // The limit concerns text: a string of 12 characters does not fit a target maximum of
            // 10. For other datatypes the length is not compared.
            const bool tooLong = (type == TRepMMDMetaExt::DT_STRING || type == TRepMMDMetaExt::DT_XML) &&
                                 v->getValue().length() > e->getMaxLength();
            // A visible value clashes with a hidden definition; a hidden value under a visible
            // definition does not.
            const bool flagsClash = (v->getFlags() & TRepMMDMetaExt::FL_CLIENT_VISIBLE) != 0 &&
                                    (e->getFlags() & TRepMMDMetaExt::FL_CLIENT_VISIBLE) == 0;
            // Outside the user domain a value gives its text to the counterpart at once. A user's
            // value must first agree in type, length and visibility.
            if (v->getDomainId() != TRepMMDMetaExt::kUserDomainId ||
                (type == e->getDatatype() && !tooLong && !flagsClash)) {
                if (v->getValue() != e->getValue()) {
                    e->setValue(v->getValue());
                    e->setValueChanged(1);
                }
                delete v;
                continue;
            }
            // A user's value that clashes with the target's definition stays, as a user value
            // under a name of its own.
            if (v->getReuseMode() != 0) v->setReusable(nullptr, 0);
            // v is not in the list yet, so a suffix can come only from a clash with the entries
            // already there.
            const QvUString unique = makeExtensionNameUnique(v->getName());
            if (!unique.equalsIgnoreCase(v->getName())) v->setName(unique);
            addMetaExtVal(v);
            continue;
        }
        // Without a counterpart in the target, a reusable value becomes a user-defined one. The
        // domain is tested after that call, and a value still outside the user domain loses its
        // flags.
        if (v->getReuseMode() != 0) v->setReusable(nullptr, 0);
        if (v->getDomainId() != TRepMMDMetaExt::kUserDomainId) v->setFlags(0);
        addMetaExtVal(v);
    }
    return 1;
}

// Works in one of three ways: refill starts from the defaults and lays the source's values over
// them, two copies of one object are merged entry by entry, and anything else goes to deepCopyMDX.
// The first returns 1 even when the defaults could not be filled.
int TExtensibleObject::mergeMDX(TExtensibleObject* source, int refill) {
    if (!QVASSERT(source != nullptr)) return 0;
    if (refill) {
        deleteAllValues();
        // The source's values are merged whatever; the defaults are filled in again whenever asked for.
        (void)setDefaultMetaExtVal(1);
        if (source->m_metaExtVals == nullptr) return 1;
        for (TRepMMDMetaExt* v : *source->m_metaExtVals) {
            if (TRepMMDMetaExt* e = findMetaExt(v)) {
                e->setValue(v->getValue());
            } else if (TRepMMDMetaExt* copy = copyValue(v)) {
                addMetaExtVal(copy);
            }
        }
        return 1;
    }
    // All three must agree: the same id in another repository, or for another type, is a different
    // object.
    if (tmmdobjIsSameRepository(source->m_repository, m_repository) &&
        source->getObjectId() == getObjectId() && source->getObjectType() == getObjectType()) {
        removeReusableMDX();
        if (source->m_metaExtVals == nullptr) return 1;
        // An entry that cannot be replaced sets this to 0, but the loop goes on so that the others
        // are still merged.
        int result = 1;
        for (TRepMMDMetaExt* v : *source->m_metaExtVals) {
            TRepMMDMetaExt* e = findMetaExt(v);
            if (e != nullptr) {
                // A deleted user-defined value takes its counterpart with it. One with another
                // reuse mode goes to replaceObject instead, and the counterpart stays in the list.
                if (v->getReuseMode() == 0 && v->isDeleted())
                    // e was just found in the list, so it is there to delete.
                    (void)deleteMetaExtVal(e);
                else if (e->replaceObject(v, 0, nullptr) == 0)
                    result = 0;
            } else if (v->getReuseMode() == 0 || !v->isDeleted()) {
                if (TRepMMDMetaExt* copy = copyValue(v)) addMetaExtVal(copy);
            }
        }
        return result;
    }
    return deepCopyMDX(source, m_repository);
}

int TExtensibleObject::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source != this)) return 0;
    auto* other = dynamic_cast<TExtensibleObject*>(source);
    if (!QVASSERT(other != nullptr)) return 0;
    // A failure here returns with the object's own values still in place.
    if (copyBaseKeepingList(this, m_metaExtVals, source, flags, copyEngine, false, destroyExtList) == 0)
        return 0;
    // deepCopyMDX replaces (and frees) the entries the object had; a copy made by an engine lands
    // in the engine's target repository.
    deepCopyMDX(other, copyEngine != nullptr ? copyEngine->getTargetReposit() : nullptr);
    return 1;
}

int TExtensibleObject::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source != this)) return 0;
    auto* other = dynamic_cast<TExtensibleObject*>(source);
    if (!QVASSERT(other != nullptr)) return 0;
    if (copyBaseKeepingList(this, m_metaExtVals, source, flags, copyEngine, true, destroyExtList) == 0)
        return 0;
    // With an engine the object starts from no values, so an entry-by-entry merge finds no
    // counterparts and adds copies.
    if (copyEngine != nullptr) deleteAllValues();
    // The bit of value 4 in flags asks mergeMDX for the refill way.
    mergeMDX(other, (flags & 4) != 0 ? 1 : 0);
    return 1;
}

// Brings a promoted definition into this object and then into its domain. def stays the caller's,
// since copies are stored, and the result is 0 on every path.
int TExtensibleObject::propagateMetaExtPromote(TRepMMDMetaExt* def) {
    if (!QVASSERT(def != nullptr)) return 0;
    bool promoted = false;
    if (TRepMMDMetaExt* e = findMetaExt(def)) {
        if (e->getName().equalsIgnoreCase(def->getName()) && e->getDatatype() == def->getDatatype()) {
            e->setReusable(def, 1);
            promoted = true;
        } else {
            // e is itself in the list, so its name collides at least with itself and changes,
            // "Cost" to "Cost_1", before a copy of def is added below.
            e->setName(makeExtensionNameUnique(e->getName()));
        }
    }
    if (!promoted && def->getMxObjectType() == getObjectType() && isDbTypeMatching(def->getDbType())) {
        if (TRepMMDMetaExt* copy = copyValue(def)) addMetaExtVal(copy);
    }
    if (!QVASSERT(m_repository != nullptr)) return 0;
    RWTPtrOrderedVector<TRepMMDMxtnDomain>* domains = nullptr;
    TRepMMDMxtnDomain* domain = nullptr;
    if (m_repository->getAllMMDDomains(domains, 0) == 0 && domains != nullptr) {
        for (TRepMMDMxtnDomain* d : *domains) {
            if (d->getDomainId() == def->getDomainId()) {
                domain = d;
                break;
            }
        }
    }
    if (!QVASSERT(domain != nullptr)) return 0;
    RWTValOrderedVector<TRepMMDMetaExt*> defs;
    domain->getMetaExtDefList(defs, 0, -1, 0);
    // insertMetaExtDef compares too; looking first avoids making a copy just to free it.
    for (const TRepMMDMetaExt* d : defs)
        if (*def == *d) return 0;
    if (TRepMMDMetaExt* copy = copyValue(def)) {
        const size_t before = domain->getDefs() != nullptr ? domain->getDefs()->entries() : 0;
        domain->insertMetaExtDef(copy);
        if (domain->getDefs() == nullptr || domain->getDefs()->entries() == before) delete copy;
    }
    return 0;
}

// Owns value from here on: it is added to the list and returned, or freed. Null alone is no
// failure, since a value whose text went to a held entry is freed too; a failed import shows in
// the context.
TRepMMDMetaExt* TExtensibleObject::handleMetaExt(TImportContext* context, TRepMMDMetaExt* value) {
    if (!QVASSERT(value != nullptr)) return nullptr;
    // Dropped values are freed here: nothing else owns them.
    auto drop = [value]() -> TRepMMDMetaExt* {
        value->setDeleted(1);
        delete value;
        return nullptr;
    };
    if (!QVASSERT(context != nullptr)) return drop();
    if (!QVASSERT(m_repository != nullptr)) return drop();
    RWTPtrOrderedVector<TRepMMDMxtnDomain>* domains = nullptr;
    // Failing to get the domains fails the import; the drops further down leave a warning at most.
    if (m_repository->getAllMMDDomains(domains, 0) != 0) {
        context->setError(1);
        return drop();
    }
    QvUString domainName;
    if (domains != nullptr) {
        for (const TRepMMDMxtnDomain* d : *domains) {
            if (d->getVendorId() == value->getVendorId() && d->getDomainId() == value->getDomainId()) {
                domainName = d->getName();
                break;
            }
        }
    }
    const bool userDefined = value->isUserDefined() != 0;
    const uint32_t type = value->getDatatype();
    // A value of type XML or none is not simple: it can update an entry of its own type but is not
    // added as a new one.
    const bool simple = type == TRepMMDMetaExt::DT_NUMERIC || type == TRepMMDMetaExt::DT_STRING ||
                        type == TRepMMDMetaExt::DT_BOOLEAN;
    // The value is dropped and the import goes on: the warning names the value, its domain (as
    // the document named it when the repository has no such domain) and the object.
    if (domainName.isEmpty()) domainName = value->getImportedDomainName();
    // Both warnings read value, so they must run before drop frees it.
    auto warnNotInObject = [&]() {
        context->reportWarning(
            QvUString::format(qvGetMsg(MSG_VALUE_NOT_IN_OBJECT).c_str(), value->getName().c_str(),
                              domainName.c_str(), getObjectTypeName().c_str(), getDispName().c_str()),
            1);
    };
    auto warnTypeClash = [&]() {
        context->reportWarning(
            QvUString::format(qvGetMsg(MSG_VALUE_TYPE_CLASH).c_str(), value->getName().c_str(),
                              getObjectTypeName().c_str(), getDispName().c_str(),
                              TRepMMDMetaExt::getDatatypeName(type).c_str()),
            1);
    };

    if (TRepMMDMetaExt* e = findMetaExt(value)) {
        if (e->getDatatype() == type) {
            // Only the text goes over; the held entry keeps its own limits, flags and description.
            e->setValue(value->getValue());
            return drop();
        }
        if (userDefined && simple) {
            // Renamed by the value's own post-creation step once every value is in.
            context->saveData(value, new TXmlImpStoreData(kTmmdobjRenameDatumId, QvUString(), 0));
            // Until the rename, two equal entries are in the list, and findMetaExt returns the
            // older one because new entries go to the end.
            addMetaExtVal(value);
            return value;
        }
        if (userDefined)
            warnTypeClash();
        else
            warnNotInObject();
        return drop();
    }
    // A value outside the user domain needs a held entry to receive its text; without one it has
    // no place in this object. A user's value needs none and is added below when simple.
    if (!userDefined) {
        warnNotInObject();
        return drop();
    }
    if (simple) {
        addMetaExtVal(value);
        return value;
    }
    warnTypeClash();
    return drop();
}
