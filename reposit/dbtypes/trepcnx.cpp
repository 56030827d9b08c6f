/*
 * Implements a repository connection object and the reference slot through which a session
 * extension names a connection. A connection owns a tree of attributes and a list of libraries,
 * both copied from its subtype's template in the repository, and it validates, stores, compares
 * and copies itself. A reference owns its own attribute tree, filled from the connection assigned
 * to it, but borrows the connection, extension and partition it points at. Assigning a connection
 * or variable to a reference passes the change on to matching references in partitions and sibling
 * extensions. Most repository-dependent methods need m_repository, which loading from an archive
 * takes from the archive context.
 */
#include "reposit/dbtypes/trepcnx.h"

#include <memory>

#include "reposit/cache/trepcache.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/reppasswd.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/importplg.h"

QV_IMPLEMENT_SERIAL(TRepConnection, TRepSecuredObject, CLASSID_TRepConnection)
QV_IMPLEMENT_SERIAL(TRepCnxRef, TRepositObject, CLASSID_TRepCnxRef)

namespace {

// These numbers select catalogue texts that then serve as format strings, so the argument lists
// have to fit them: report passes the connection name, reportWrite the type name and then the
// object name, and TRepCnxRef::validateObj the instance name and then the owner name.
enum : int {
    TREPCNX_MSG_RESERVED_NAME = 32502,
    MSG_NO_USER_NAME = 32525,
    MSG_NO_PASSWORD = 32526,
    MSG_NO_CONNECT_STRING = 32527,
    MSG_NO_CODE_PAGE = 32528,
    MSG_CNX_MISSING_STREAM = 32538,
    MSG_CNX_MISSING = 32539,
    MSG_REQUIRED_STREAM = 32540,
    MSG_REQUIRED = 32541,
    MSG_CNX_INSERTED = 51083,
    MSG_CNX_NOT_INSERTED = 51084,
    MSG_CNX_DELETED = 51085,
    MSG_CNX_NOT_DELETED = 51086,
    MSG_CNX_UPDATED = 51087,
    MSG_CNX_NOT_UPDATED = 51088,
    MSG_ATTR_REQUIRED = 51285,
    TREPCNX_MSG_PREFIX = 51306,
    MSG_PERMISSIONS_STORED = 51326,
    MSG_PERMISSIONS_NOT_STORED = 51327,
};

constexpr uint32_t kTrepcnxReservedWordKind = 82;
constexpr char kConnectionSequence[] = "CNXSEQ";
constexpr uint32_t kServerLibrary = 512;
constexpr uint32_t kTrepcnxGlobalIdOffset = 0x7FFFFFFF;
// Starting sizes for the pointer lists, not limits: the vectors grow when more is appended.
constexpr size_t kLibraryCapacity = 6;
constexpr size_t kRefListCapacity = 5;
constexpr size_t kAttrListCapacity = 64;

// Attributes of a connection that a subtype never uses: (object type, subtype, attribute id).
struct ExcludedAttr {
    uint32_t objectType;
    uint32_t subType;
    uint32_t attrId;
};
// A row matches on its three values together. Attribute 21 is excluded for type 76 with subtype
// 103, yet the same attribute under subtype 104 is treated normally.
constexpr ExcludedAttr kExcludedAttrs[] = {
    {76, 103, 21},
    {76, 104, 23},
    {76, 107, 15},
    {76, 108, 25},
};

int isExcludedAttr(const TRepObjectAttr& node) {
    for (const ExcludedAttr& row : kExcludedAttrs)
        if (row.attrId == node.getAttrId() && row.objectType == node.getObjectType() &&
            row.subType == node.getObjectSubType())
            return 1;
    return 0;
}

// The load-mode subtype: attribute 4 ("1", "2" or "3") governs attributes 9, 16 and 17.
constexpr uint32_t kLoadModeSubtype = 108;
constexpr uint32_t kLoadModeAttr = 4;
// One rule of the load-mode table. A set disable9 does more than disable attribute 9:
// applyLoadModeRule also forces its value to "1".
struct LoadModeRow {
    const char16_t* mode;
    int disable9;
    int disable16and17;
};
// Read across: mode "2" leaves attribute 9 enabled but disables 16 and 17, while mode "3" enables
// all three. A mode absent from this table is reported by an assert and changes no attribute.
constexpr LoadModeRow kLoadModes[] = {
    {u"1", 1, 1},
    {u"2", 0, 1},
    {u"3", 0, 0},
};

struct LevelRow {
    uint32_t level;
    const char16_t* name;
};
// Levels are looked up by their full value and not by bit test, which matters because these four
// numbers share their lowest bit.
constexpr LevelRow kLevelNames[] = {
    {3, u"Source Reference"},
    {5, u"Target Reference"},
    {9, u"DSQ Reference"},
    {17, u"Transformation Reference"},
};

void markDisabled(TRepObjectAttr& node, int disabled) {
    node.setCheckState(CNX_MARK_DISABLED, disabled);
}

// Changes a single flag bit and keeps the others, so the remaining state of the node survives
// repeated validation.
void setApplicable(TRepObjectAttr& node, int applicable) {
    const int32_t flags = node.getFlags();
    node.setFlags(applicable ? (flags | TRepObjectAttr::FL_APPLICABLE)
                             : (flags & ~TRepObjectAttr::FL_APPLICABLE));
}

// A null prefix becomes an empty string, which lets the report methods put the prefix in front of
// each message without testing for it.
QvUString prefixLine(const QvUChar* prefix) {
    if (prefix == nullptr) return QvUString();
    return QvUString::format(qvGetMsg(TREPCNX_MSG_PREFIX).c_str(), prefix);
}

// Overwrites a decoded secret before its storage goes back to the heap.
void wipe(QvUString& text) {
    wipeSecret(text);
}

template <class T>
void trepcnxDestroyList(RWTPtrOrderedVector<T>*& list) {
    // The list deletes its elements before it is deleted itself, since destroying a pointer vector
    // alone would leave them allocated. The caller's pointer is taken by reference and nulled, so
    // a second call does nothing.
    if (list != nullptr) list->clearAndDestroy();
    delete list;
    list = nullptr;
}

}  // namespace

// ===================================================================================== connection

const QvField<TRepConnection> TRepConnection::s_fields[] = {
    {1, &TRepConnection::m_objectType},
    {2, &TRepConnection::m_subType},
    {3, &TRepConnection::m_objectId},
    {4, &TRepConnection::m_name},
    {5, &TRepConnection::m_auxiliaryValue},
    {6, &TRepConnection::m_userName},
    {7, &TRepConnection::m_password},
    {8, &TRepConnection::m_connectString},
    {9, &TRepConnection::m_codePage},
    {11, &TRepConnection::m_folderId},
    {12, &TRepConnection::m_versionNumber},
    {13, &TRepConnection::m_auxiliaryText},
    qvField<&TRepConnection::m_libraries>(14, qvIfNotEmpty),
    qvField<&TRepConnection::m_attributeRoot>(15, qvIfNotEmpty),
};

// The library list exists from construction on. Methods such as setAttributes and copyObject
// append to it and treat a null list as a broken invariant.
TRepConnection::TRepConnection() : m_libraries(new RWTPtrOrderedVector<TRepLibrary>(kLibraryCapacity)) {
    m_curObjVersion = 1;
}

// The owned parts are duplicated by copyOwned. Its call to setAttributeRoot compares and deletes
// the old tree pointer, so m_attributeRoot must already hold its initial value at that point.
TRepConnection::TRepConnection(const TRepConnection& other)
    : TRepSecuredObject(other),
      IRepositAttrObject(other),
      m_libraries(new RWTPtrOrderedVector<TRepLibrary>(kLibraryCapacity)) {
    copyValues(other);
    copyOwned(other);
}

TRepConnection& TRepConnection::operator=(const TRepConnection& other) {
    // Without this test, copyOwned would clear the library list and then iterate over that same,
    // now empty, list, so assigning an object to itself would lose its libraries.
    if (this == &other) return *this;
    TRepSecuredObject::operator=(other);
    copyValues(other);
    copyOwned(other);
    return *this;
}

TRepConnection::~TRepConnection() {
    destroyOwned();
}

// Frees the tree, the libraries and the cache identity. The pointers are nulled as they go, so the
// object holds no dangling pointer afterwards.
void TRepConnection::destroyOwned() {
    delete m_attributeRoot;
    m_attributeRoot = nullptr;
    trepcnxDestroyList(m_libraries);
    delete m_cacheId;
    m_cacheId = nullptr;
}

// Shared by the copy constructor, assignment and bitwiseCopy, so a new plain member has to be
// added here to survive any of them. The password travels in its stored, encrypted form; it is
// decoded only in validateObj.
void TRepConnection::copyValues(const TRepConnection& o) {
    m_objectType = o.m_objectType;
    m_subType = o.m_subType;
    m_objectId = o.m_objectId;
    m_name = o.m_name;
    m_auxiliaryValue = o.m_auxiliaryValue;
    m_userName = o.m_userName;
    m_password = o.m_password;
    m_connectString = o.m_connectString;
    m_codePage = o.m_codePage;
    m_folderId = o.m_folderId;
    m_versionNumber = o.m_versionNumber;
    m_auxiliaryText = o.m_auxiliaryText;
}

// Gives this object its own duplicates, so that neither object can free or edit the other's parts.
// Null entries in the source list are dropped, so the copy may be shorter than the source.
void TRepConnection::copyOwned(const TRepConnection& o) {
    setAttributeRoot(o.m_attributeRoot != nullptr ? o.m_attributeRoot->copy() : nullptr);
    if (m_libraries == nullptr) m_libraries = new RWTPtrOrderedVector<TRepLibrary>(kLibraryCapacity);
    m_libraries->clearAndDestroy();
    if (o.m_libraries != nullptr)
        for (const TRepLibrary* library : *o.m_libraries)
            if (library != nullptr) m_libraries->append(new TRepLibrary(*library));
    // The cache identity and mark stay each object's own.
}

// Takes ownership of the tree passed in and frees the previous one; null simply drops the current
// tree. Passing the tree already held must return early, otherwise it would be deleted and then
// kept as a dangling pointer.
void TRepConnection::setAttributeRoot(TRepObjectAttr* root) {
    if (root == m_attributeRoot) return;
    delete m_attributeRoot;
    m_attributeRoot = root;
}

void TRepConnection::serialize(QvArchive& ar) const {
    // The base part goes first and the tagged fields follow. deserialize reads in the same order,
    // and the two must change together.
    TRepSecuredObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepConnection::deserialize(QvArchive& ar, TObject*) {
    TRepSecuredObject::deserialize(ar, nullptr);
    // The repository pointer is not one of the serialized fields, so it comes from the archive
    // context. If the context offers none, the pointer held so far stays in place.
    if (QvArchContext* context = ar.getContext(); context != nullptr && context->getRepBase() != nullptr)
        m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
    // An object whose list is still null after reading gets an empty one, which restores the rule
    // that m_libraries is non-null.
    if (m_libraries == nullptr) m_libraries = new RWTPtrOrderedVector<TRepLibrary>(kLibraryCapacity);
}

// The first identity set wins: later calls return without touching it. With a null id the identity
// is built from this object's own id, folder, type and version, so those should be settled before
// the call.
void TRepConnection::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    if (m_cacheId != nullptr) return;
    if (!QVASSERT(cache != nullptr)) return;
    m_cacheId = id != nullptr ? new TRepCacheId(*id)
                              : new TRepCacheId(m_objectId, m_folderId, m_objectType, 0, m_versionNumber, 0,
                                                0, nullptr);
    m_cacheId->setRepCache(cache);
}

// Equality means the same repository object, not the same contents: two copies with different user
// names still compare equal when type, subtype and id agree. isIdentical is the comparison of
// contents.
int TRepConnection::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepConnection&>(other);
    return m_objectType == o.m_objectType && m_subType == o.m_subType && m_objectId == o.m_objectId ? 1 : 0;
}

// Orders by type, then subtype, then id, the same three values that operator== uses, so equal
// objects are never less than one another. For example (76, 103, 9) sorts before (76, 104, 2),
// because the subtype decides before the id is looked at. An object of another class yields 0.
int TRepConnection::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TRepConnection*>(&other);
    if (o == nullptr) return 0;
    if (m_objectType != o->m_objectType) return m_objectType < o->m_objectType ? 1 : 0;
    if (m_subType != o->m_subType) return m_subType < o->m_subType ? 1 : 0;
    return m_objectId < o->m_objectId ? 1 : 0;
}

int TRepConnection::isSecureObject() const {
    return m_objectType >= kRelational && m_objectType <= kExternalLoader ? 1 : 0;
}

// Gives two answers. The identical flag says whether name, type and subtype agree, with case
// ignored in the name; the return value says whether the settings and attributes agree as well.
// Two connections of the same name and kind with different users give identical = 1 and a return
// of 0. If other is not a connection, the flag is left untouched.
int TRepConnection::isIdentical(TRepositObject* other, int& identical) {
    auto* o = dynamic_cast<TRepConnection*>(other);
    if (!QVASSERT(o != nullptr)) return 0;
    identical = 1;
    if (!m_name.equalsIgnoreCase(o->m_name) || m_objectType != o->m_objectType || m_subType != o->m_subType) {
        identical = 0;
        return 0;
    }
    if (m_userName != o->m_userName || m_password != o->m_password || m_connectString != o->m_connectString ||
        m_auxiliaryText != o->m_auxiliaryText || m_codePage != o->m_codePage)
        return 0;
    return TRepObjectAttr::areAttributesIdentical(m_attributeRoot, o->m_attributeRoot) ? 1 : 0;
}

// ---- names and kinds ----

QvUString TRepConnection::getConnectionTypeName() {
    // QVASSERT hands back the tested condition, so a failed check is reported and the method still
    // leaves by its fallback. The same pattern guards preconditions in the rest of the code.
    if (!QVASSERT(m_repository != nullptr)) return QvUString();
    const TRepObjectType* record = m_repository->getObjectType(static_cast<unsigned>(m_objectType));
    if (!QVASSERT(record != nullptr)) return QvUString();
    return record->getObjectName();
}

int TRepConnection::isSQLConnectionType() {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    const TRepCnxSubtype* subtype = m_repository->getConnectionObject(m_objectType, m_subType);
    if (!QVASSERT(subtype != nullptr)) return 0;
    return subtype->isSQLType();
}

int TRepConnection::hasCodePage() {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    const TRepCnxSubtype* subtype = m_repository->getConnectionObject(m_objectType, m_subType);
    if (!QVASSERT(subtype != nullptr)) return 0;
    // The masked bit is reduced to 1 or 0, so callers don't depend on the value of the flag
    // constant.
    return (subtype->getBitOptions() & TRepCnxSubtype::HAS_CODE_PAGE) ? 1 : 0;
}

int TRepConnection::getConnectionSubType(TRepositoryBase* repository, uint32_t type, uint32_t& subTypeId,
                                         QvUString& subTypeName, QvUString& error) {
    // The id goes both in and out of the helper. It is written back whatever the result, so after
    // a failure the caller sees what the helper left in it.
    unsigned id = subTypeId;
    const int result = TExpHelper::getConnectionSubType(repository, type, id, subTypeName, error);
    subTypeId = id;
    return result;
}

// Returns 0 when a server library for the given osType exists and -1 otherwise, in which case name
// keeps its old content. The loop does not stop at a hit, so with several matching libraries the
// last one supplies the name.
int TRepConnection::getLibraryName(uint32_t osType, QvUString& name) const {
    int found = 0;
    if (m_libraries == nullptr) return -1;
    for (const TRepLibrary* library : *m_libraries)
        if (library != nullptr && library->getOsType() == osType && library->getLibType() == kServerLibrary) {
            name = library->getName();
            found = 1;
        }
    return found ? 0 : -1;
}

void TRepConnection::getConnectStringForDisplay(QvUString& out) {
    if (!QVASSERT(m_repository != nullptr)) return;
    const TRepCnxSubtype* subtype = m_repository->getConnectionObject(m_objectType, m_subType);
    if (!QVASSERT(subtype != nullptr)) return;
    // Three sources are tried in order: the connect string if the subtype has one, even when it is
    // empty; then the joined connect-string attributes; then the plain name.
    if (subtype->getBitOptions() & TRepCnxSubtype::HAS_CONNECT_STRING) {
        out = m_connectString;
        return;
    }
    if (m_attributeRoot == nullptr) {
        out = m_name;
        return;
    }
    // Empty values leave no separator behind, so that a tree of empty parts shows the name.
    QvUString joined;
    // The smart pointer frees just the flattened list. The nodes in it still belong to the
    // attribute tree and must not be destroyed through the list.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(m_attributeRoot->flattenTree());
    if (flat)
        for (const TRepObjectAttr* node : *flat) {
            if (!node->isConnectStringAttribute() || node->getAttrValue().isEmpty()) continue;
            // The separator goes in only once something has been joined, so values "srv", "" and
            // "db" give "srv.db" with no doubled or leading dot.
            if (!joined.isEmpty()) joined += u".";
            joined += node->getAttrValue();
        }
    out = joined.isEmpty() ? m_name : joined;
}

// Returns 1 when the name may be used and 0 when it is reserved. An earlier error is cleared
// first, so whatever error is present afterwards stems from this check. The upper-case copy is for
// the message alone; the lookup gets the name as given.
int TRepConnection::checkReservedWord(const QvUString& name) {
    clearError();
    if (!isReservedWord(name, kTrepcnxReservedWordKind)) return 1;
    QvUString upper = name;
    for (QvUChar& c : upper.str()) c = qvUToUpper(c);
    setError(QvUString::format(qvGetMsg(TREPCNX_MSG_RESERVED_NAME).c_str(), upper.c_str()));
    return 0;
}

// ---- attributes ----

RWTPtrOrderedVector<TRepObjectAttr>* TRepConnection::getAllAttributes() {
    // The caller owns the returned list and has to delete it, but not the nodes, which stay part
    // of the tree. Without a tree the result is an empty list and not null. Nodes lacking the
    // definition scope bit are left out.
    auto* list = new RWTPtrOrderedVector<TRepObjectAttr>(kAttrListCapacity);
    if (m_attributeRoot == nullptr) return list;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(m_attributeRoot->flattenTree());
    if (flat)
        for (TRepObjectAttr* node : *flat)
            if (node->getAttrScope() & REP_SCOPE_DEFINITION) list->append(node);
    return list;
}

void TRepConnection::setAttributes() {
    if (!QVASSERT(m_repository != nullptr && m_objectType != 0)) return;
    const TRepCnxSubtype* subtype = m_repository->getConnectionObject(m_objectType, m_subType);
    if (!QVASSERT(subtype != nullptr)) return;
    // A tree already in place means the attributes were set up before. Going on would leak that
    // tree and append the template's libraries a second time.
    if (!QVASSERT(m_attributeRoot == nullptr)) return;
    // The template belongs to the subtype and serves other connections too, so this object takes a
    // copy that it can edit and later delete.
    if (subtype->getAttributes() != nullptr) m_attributeRoot = subtype->getAttributes()->copy();
    if (subtype->getLibraries() == nullptr) return;
    if (!QVASSERT(m_libraries != nullptr)) return;
    for (TRepLibrary* library : *subtype->getLibraries()) {
        TRepositObject* copy = library != nullptr ? library->createDeepCopy(0, nullptr) : nullptr;
        if (QVASSERT(copy != nullptr)) m_libraries->append(static_cast<TRepLibrary*>(copy));
    }
}

// Brings attributes 9, 16 and 17 into line with the chosen mode. Mode "1" sets attribute 9 to "1"
// and disables all three. Switching to "3" afterwards enables them again but leaves the "1" in
// attribute 9, since the former value is not kept. Attributes missing from the tree are skipped.
void TRepConnection::applyLoadModeRule(TRepObjectAttr* root, const QvUString& mode) {
    const LoadModeRow* rule = nullptr;
    for (const LoadModeRow& row : kLoadModes)
        if (mode == QvUString(row.mode)) rule = &row;
    if (!QVASSERT(rule != nullptr) || root == nullptr) return;
    if (TRepObjectAttr* node = root->find(9u)) {
        if (rule->disable9) node->setValue(QvUString(u"1"));
        markDisabled(*node, rule->disable9);
        // Set whenever the rule has been applied to the node, even if its disabled state was the
        // same before.
        node->setCheckState(CNX_MARK_STATUS_CHANGED, 1);
    }
    for (uint32_t id : {16u, 17u})
        if (TRepObjectAttr* node = root->find(id)) {
            markDisabled(*node, rule->disable16and17);
            node->setCheckState(CNX_MARK_STATUS_CHANGED, 1);
        }
}

// Returns 1 when the attributes pass and 0 when one fails, the reverse of validateObj, where 0
// means valid. Besides checking, it updates marks in the tree it is given, so it is not a
// read-only query.
int TRepConnection::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar*,
                                 uint32_t scope, const QvUChar* prefix) {
    if (root == nullptr) root = m_attributeRoot;
    if (root == nullptr) return 1;
    int result = 1;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(root->flattenTree());
    if (flat)
        for (TRepObjectAttr* node : *flat) {
            // An excluded attribute is switched off before its scope is looked at, so a required
            // but unused attribute can't fail the connection.
            if (isExcludedAttr(*node)) {
                markDisabled(*node, 1);
                setApplicable(*node, 0);
            } else if (node->getAttrScope() & REP_SCOPE_DEFINITION) {
                // The results are combined without short-circuiting: after a failure the remaining
                // attributes are still checked, so a log receives the findings for all of them.
                result &=
                    validateRequiredAttr(node, MSG_ATTR_REQUIRED, -1, m_name, log, error, scope, prefix);
            }
        }
    if (m_subType == kLoadModeSubtype) {
        const TRepObjectAttr* mode = root->find(kLoadModeAttr);
        // A connection without the load-mode attribute has nothing the rule governs.
        if (mode != nullptr) applyLoadModeRule(root, mode->getAttrValue());
    }
    return result;
}

// An explicit attr takes precedence and attrId is used only when attr is null. The return is 0
// after the value is stored, -1 for a missing value, tree or attribute, and otherwise the non-zero
// finding of checkAttrValue, with the old value kept. The valid flags of the tree are cleared even
// if the new value is then refused.
int TRepConnection::changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t attrId,
                                    TRepObjectAttr* root) {
    if (!QVASSERT(value != nullptr)) return -1;
    if (root == nullptr) root = m_attributeRoot;
    if (!QVASSERT(root != nullptr)) return -1;
    root->clearValidFlags();
    if (attr == nullptr) attr = root->find(attrId);
    if (attr == nullptr) return -1;
    const QvUString text(value);
    if (const int finding = checkAttrValue(attr, text); finding != 0) return finding;
    attr->setValue(text);
    // Attribute 4 of this subtype controls three others, so they are adjusted in the same call.
    // Otherwise the tree would hold a mode that contradicts their disabled marks until the next
    // validation.
    if (m_subType == kLoadModeSubtype && attr->getAttrId() == kLoadModeAttr) applyLoadModeRule(root, text);
    return 0;
}

int TRepConnection::iGetAttribute(uint32_t attrId, const QvUString& name, int byName, int valueKind,
                                  QvUString& out) {
    QvUString error;
    // A connection has no partitions, hence the fixed 0 for the partition id. On failure the text
    // goes to setError and the caller sees just -1.
    if (iGetAttrValue(attrId, name, byName, 0, valueKind, out, error) != 0) {
        setError(error);
        return -1;
    }
    return 0;
}

// ---- validation ----

void TRepConnection::report(int message, const QvUString& prefix, zostream* log, QvUString* error) const {
    // The log takes precedence over the error string, and with neither given the message is
    // dropped. The error string is overwritten and not extended, so when a user name and a code
    // page are both missing it ends up holding the code page message, while a log gets both.
    const QvUString text = QvUString::format(qvGetMsg(message).c_str(), m_name.c_str());
    if (log != nullptr) {
        *log << prefix << text;
        endl(*log);
    } else if (error != nullptr) {
        *error = prefix;
        *error += text;
    }
}

// Returns 0 for a valid connection and 1 otherwise. A caller may pass another tree, as
// TRepCnxRef::validateObj does with its own, and the attribute checks as well as the waiver lookup
// then use that tree in place of this object's. The checks carry on after a failure, so several
// problems can be reported in one run.
int TRepConnection::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                int, uint32_t scope, const QvUChar* prefix) {
    int invalid = 0;
    if (root == nullptr) root = m_attributeRoot;
    // The assert merely reports a missing tree and the method continues: validateAtts accepts a
    // null tree as valid, and the login checks below don't depend on it.
    QVASSERT(root != nullptr);
    if (!validateAtts(root, log, error, name, scope, prefix)) invalid = 1;
    if (!QVASSERT(m_repository != nullptr)) return 1;
    const TRepCnxSubtype* subtype = m_repository->getConnectionObject(m_objectType, m_subType);
    const QvUString linePrefix = prefixLine(prefix);
    // Without a subtype the required login fields are unknown, so just the attribute result
    // counts. A missing repository, tested above, makes the connection invalid instead.
    if (subtype == nullptr) return invalid;
    int waiver = 0;
    // A subtype may name an attribute whose non-zero number lifts the demand for a user name and
    // password: with the value "1" both may stay empty. The connect string and code page checks
    // further down ignore it.
    if (const uint32_t waiverId = subtype->getUserNameAttrId(); waiverId != 0) {
        const TRepObjectAttr* node = root != nullptr ? root->find(waiverId) : nullptr;
        if (QVASSERT(node != nullptr)) waiver = qvUToI(node->getAttrValue().c_str());
    }
    const uint32_t needs = subtype->getBitOptions();
    if ((needs & TRepCnxSubtype::HAS_USER_NAME) && m_userName.isEmpty() && !waiver) {
        report(MSG_NO_USER_NAME, linePrefix, log, error);
        invalid = 1;
    }
    if (needs & TRepCnxSubtype::HAS_USER_PASSWORD) {
        // Only whether the password is empty is asked; the decoded text is wiped at once. A stored
        // form that does not decode counts as no password.
        QvUString clear;
        (void)decryptPassword(m_password.c_str(), clear);  // a failure leaves clear empty

        // The answer has to be taken before the wipe, which destroys the text it is based on.
        const int empty = clear.isEmpty();
        wipe(clear);
        if (empty && !waiver) {
            report(MSG_NO_PASSWORD, linePrefix, log, error);
            invalid = 1;
        }
    }
    if ((needs & TRepCnxSubtype::HAS_CONNECT_STRING) && m_connectString.isEmpty()) {
        report(MSG_NO_CONNECT_STRING, linePrefix, log, error);
        invalid = 1;
    }
    if ((needs & TRepCnxSubtype::HAS_CODE_PAGE) && m_codePage == 0) {
        report(MSG_NO_CODE_PAGE, linePrefix, log, error);
        invalid = 1;
    }
    return invalid;
}

// ---- persistence ----

void TRepConnection::reportWrite(int result, int successMessage, int failureMessage, zostream* log) {
    // Leaving early saves the repository lookup of the type name, which is needed for the message
    // alone. The return code of the write is not affected by logging.
    if (log == nullptr) return;
    const QvUString typeName = getConnectionTypeName();
    *log << QvUString::format(qvGetMsg(result == 0 ? successMessage : failureMessage).c_str(),
                              typeName.c_str(), m_name.c_str());
}

// The repository does the write and its code is returned unchanged, 0 for success; -1 also stands
// for a missing repository, and in that case nothing is logged.
int TRepConnection::insertRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    const int result = m_repository->insertConnection(this, 0);
    reportWrite(result, MSG_CNX_INSERTED, MSG_CNX_NOT_INSERTED, log);
    return result;
}

int TRepConnection::deleteRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    const int result = m_repository->deleteConnection(this, 0);
    reportWrite(result, MSG_CNX_DELETED, MSG_CNX_NOT_DELETED, log);
    return result;
}

int TRepConnection::updateRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    const int result = m_repository->updateConnection(this, QvUString());
    // After a successful write the current values become the previous values of the tree, since
    // they are now what the repository holds. After a failure the previous values are kept, so the
    // difference to the stored state is not lost.
    if (result == 0 && m_attributeRoot != nullptr) {
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(m_attributeRoot->flattenTree());
        if (flat)
            for (TRepObjectAttr* node : *flat) node->setPrevValue(node->getAttrValue());
    }
    reportWrite(result, MSG_CNX_UPDATED, MSG_CNX_NOT_UPDATED, log);
    return result;
}

int TRepConnection::updatePermissions(RWTPtrOrderedVector<TPermField>& permissions, zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // The host checks the user's right to change the entries.
    const int result = m_repository->updateObjectPermissions(m_repository->getUser(), this, permissions);
    reportWrite(result, MSG_PERMISSIONS_STORED, MSG_PERMISSIONS_NOT_STORED, log);
    return result;
}

// Builds the statement without running it. The id is printed signed, so an id above 0x7FFFFFFF
// comes out negative: 0x80000004 becomes -2147483644.
int TRepConnection::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    // The stored column is read back in the signed form the host writes it.
    query = QvUString::format(u"SELECT LAST_SAVED  FROM  OPB_CNX WHERE OBJECT_ID = %d ",
                              static_cast<int>(id.objectId));
    return 0;
}

// Looks the name up together with this object's own type, so m_objectType must be set first. Zero
// covers both a failed lookup and a missing repository, which works because assignIds treats 0 as
// having no id.
uint32_t TRepConnection::getObjectId(const QvUString& name, TCacheManager*) {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    unsigned id = 0;
    if (m_repository->findConnectionId(name, m_objectType, id) != 0) return 0;
    return id;
}

// An object that already has an id keeps it, so calling this again uses up no further sequence
// numbers. If the sequence fails, the id stays 0 and a later call can retry.
int TRepConnection::assignIds(TCacheManager*) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    if (m_objectId != 0) return 0;
    unsigned id = 0;
    if (m_repository->getNextSequence(kConnectionSequence, &id, 1) != 0) return -1;
    m_objectId = id;
    return 0;
}

// Moves an id into the upper half of the 32-bit range: 5 becomes 0x80000004. The result is no
// longer below the offset, so a second call changes nothing. The largest id that is shifted,
// 0x7FFFFFFE, becomes 0xFFFFFFFD and does not wrap around.
void TRepConnection::setShortSkirtsIds() {
    if (!QVASSERT(m_objectId != 0)) return;
    if (m_objectId < kTrepcnxGlobalIdOffset) m_objectId += kTrepcnxGlobalIdOffset;
}

void TRepConnection::changeStatus() {
    TRepositObject::changeStatus();
    TRepObjectAttr::changeAttrStatus(m_attributeRoot);
}

// ---- copy ----

void TRepConnection::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TRepConnection*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepSecuredObject::bitwiseCopy(source);
    // The owned parts stay this object's: the copy operations give it parts of its own.
    copyValues(*o);
}

// Returns 1 on success and 0 on failure, like the base method it calls first. The libraries are
// appended to those already present, so the target is expected to be a new object with an empty
// list and no attribute tree.
int TRepConnection::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TRepConnection*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    if (TRepositObject::copyObject(source, flags, copyEngine) != 1) return 0;
    if (!QVASSERT(m_libraries != nullptr && o->m_libraries != nullptr)) return 0;
    for (TRepLibrary* library : *o->m_libraries) {
        if (library == nullptr) continue;
        const TRuntimeClass* rtClass = QvRuntimeClassManager::getRuntimeClass(CLASSID_TRepLibrary);
        // The smart pointer holds the new library until its own copy has succeeded, so a failure
        // there frees it. After release the raw pointer passes to m_libraries, which destroys it
        // later. Libraries appended before a failure stay in the list.
        std::unique_ptr<TObject> made(rtClass != nullptr ? rtClass->CreateObject() : nullptr);
        auto* copy = dynamic_cast<TRepLibrary*>(made.get());
        if (!QVASSERT(copy != nullptr) || copy->copyObject(library, 0, copyEngine) != 1) return 0;
        made.release();
        m_libraries->append(copy);
    }
    QVASSERT(m_attributeRoot == nullptr);
    setAttributeRoot(o->m_attributeRoot != nullptr ? o->m_attributeRoot->copy() : nullptr);
    return 1;
}

// Takes over the source's contents while the target stays the same repository object. Type and
// subtype must match, since they determine which attributes the two trees contain.
int TRepConnection::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TRepConnection*>(source);
    if (!QVASSERT(o != nullptr && o != this && o->m_objectType == m_objectType && o->m_subType == m_subType))
        return 0;
    // The base replacement may overwrite these three, so they are saved before and put back after
    // it. Losing them would make the target pass for the source in its folder and version.
    const uint32_t objectId = m_objectId;
    const uint32_t folderId = m_folderId;
    const uint32_t versionNumber = m_versionNumber;
    if (TRepositObject::replaceObject(source, flags, copyEngine) != 1) return 0;
    m_objectId = objectId;
    m_folderId = folderId;
    m_versionNumber = versionNumber;
    if (!QVASSERT(m_libraries != nullptr && o->m_libraries != nullptr)) return 0;
    return TDeepCopyHelper::replaceAttributes(o->m_attributeRoot, m_attributeRoot) ? 1 : 0;
}

// Registers this object's id with the copy engine, paired with the source's id when there is a
// source and with 0 when there is none.
int TRepConnection::countIds(TRepositObject* source, TDeepCopy* copyEngine, int, int, int) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    if (source != nullptr) {
        const auto* o = dynamic_cast<const TRepConnection*>(source);
        if (!QVASSERT(o != nullptr)) return 0;
        copyEngine->addIds(kIdKind, o->m_objectId, m_objectId, 0, 0);
    } else {
        copyEngine->addIds(kIdKind, m_objectId, 0, 0, 0);
    }
    return 1;
}

int TRepConnection::setIds(TDeepCopy* copyEngine, uint32_t) {
    if (!QVASSERT(copyEngine != nullptr && m_repository != nullptr)) return 0;
    // A reused or replaced object already has its final id. Otherwise the engine supplies the new
    // id for the old one, under the same kIdKind that countIds registers with.
    if (!copyEngine->isReusedOrReplacedObject(this))
        m_objectId = copyEngine->getNewObjectId(kIdKind, m_objectId);
    return 1;
}

// ====================================================================================== reference

const QvField<TRepCnxRef> TRepCnxRef::s_fields[] = {
    {1, &TRepCnxRef::m_connectionNumber},
    {2, &TRepCnxRef::m_name},
    {3, &TRepCnxRef::m_flags},
    {4, &TRepCnxRef::m_referenceLevel},
    {5, &TRepCnxRef::m_isRequired},
    {6, &TRepCnxRef::m_connectionId},
    {7, &TRepCnxRef::m_variable},
    {8, &TRepCnxRef::m_connectionType},
    {9, &TRepCnxRef::m_connectionSubType},
    qvField<&TRepCnxRef::m_attributeRoot>(10, qvIfNotEmpty),
    qvField<&TRepCnxRef::m_allowedTypes>(11, qvIfNotEmpty),
    qvField<&TRepCnxRef::m_hiddenAttributes>(18, qvIfNotEmpty),
    qvRef<&TRepCnxRef::m_extension>(13).writtenBy(&writeExtension),
    qvRef<&TRepCnxRef::m_partition>(14, qvIfNotEmpty).writtenBy(&writePartition),
    {15, &TRepCnxRef::m_overrideScope},
    {16, &TRepCnxRef::m_variableFlags},
    {17, &TRepCnxRef::m_variablePrefix},
    {19, &TRepCnxRef::m_isDataConnection},
};

// Both lists exist from the start. canAssignConnection and isConnectionAttrHiddenForExtension
// assert that they do, and an empty list is a valid state for either.
TRepCnxRef::TRepCnxRef()
    : m_allowedTypes(new RWTPtrOrderedVector<TRepCnxType>(kRefListCapacity)),
      m_hiddenAttributes(new RWTPtrOrderedVector<TRepExtension2CnxAttr>(kRefListCapacity)) {}

TRepCnxRef::TRepCnxRef(const TRepCnxRef& other)
    : TRepositObject(other),
      IRepositInstanceObject(other),
      m_allowedTypes(new RWTPtrOrderedVector<TRepCnxType>(kRefListCapacity)),
      m_hiddenAttributes(new RWTPtrOrderedVector<TRepExtension2CnxAttr>(kRefListCapacity)) {
    copyValues(other);
    copyOwned(other);
}

TRepCnxRef& TRepCnxRef::operator=(const TRepCnxRef& other) {
    // As with connections, copyOwned empties the target lists before it reads the source lists, so
    // self-assignment would lose the allowed types and hidden attributes.
    if (this == &other) return *this;
    TRepositObject::operator=(other);
    copyValues(other);
    copyOwned(other);
    return *this;
}

TRepCnxRef::~TRepCnxRef() {
    destroyOwned();
}

// Frees only what the reference owns. The connection, extension and partition pointers are
// borrowed and belong to other objects, so they must not be deleted here.
void TRepCnxRef::destroyOwned() {
    trepcnxDestroyList(m_allowedTypes);
    delete m_attributeRoot;
    m_attributeRoot = nullptr;
    trepcnxDestroyList(m_hiddenAttributes);
}

// The connection, extension and partition are copied as plain pointers, so the copy refers to the
// same objects as the original. It is not entered in the reference lists of that extension or
// partition; the code that makes the copy has to do that.
void TRepCnxRef::copyValues(const TRepCnxRef& o) {
    m_connectionNumber = o.m_connectionNumber;
    m_name = o.m_name;
    m_flags = o.m_flags;
    m_referenceLevel = o.m_referenceLevel;
    m_isRequired = o.m_isRequired;
    m_overrideScope = o.m_overrideScope;
    m_variableFlags = o.m_variableFlags;
    m_variablePrefix = o.m_variablePrefix;
    m_connectionId = o.m_connectionId;
    m_variable = o.m_variable;
    m_connectionType = o.m_connectionType;
    m_connectionSubType = o.m_connectionSubType;
    m_connection = o.m_connection;
    m_extension = o.m_extension;
    m_partition = o.m_partition;
    m_isDataConnection = o.m_isDataConnection;
    m_errorText = o.m_errorText;
    m_displayErrors = o.m_displayErrors;
}

// Builds separate copies of the tree and both lists, and creates a list first where the target has
// none. Null entries of the source are skipped.
void TRepCnxRef::copyOwned(const TRepCnxRef& o) {
    setAttributeRoot(o.m_attributeRoot != nullptr ? o.m_attributeRoot->copy() : nullptr);
    if (m_allowedTypes == nullptr) m_allowedTypes = new RWTPtrOrderedVector<TRepCnxType>(kRefListCapacity);
    m_allowedTypes->clearAndDestroy();
    if (o.m_allowedTypes != nullptr)
        for (const TRepCnxType* type : *o.m_allowedTypes)
            if (type != nullptr) m_allowedTypes->append(new TRepCnxType(*type));
    if (m_hiddenAttributes == nullptr)
        m_hiddenAttributes = new RWTPtrOrderedVector<TRepExtension2CnxAttr>(kRefListCapacity);
    m_hiddenAttributes->clearAndDestroy();
    if (o.m_hiddenAttributes != nullptr)
        for (const TRepExtension2CnxAttr* row : *o.m_hiddenAttributes)
            if (row != nullptr) m_hiddenAttributes->append(new TRepExtension2CnxAttr(*row));
}

void TRepCnxRef::setAttributeRoot(TRepObjectAttr* root) {
    if (root == m_attributeRoot) return;
    delete m_attributeRoot;
    m_attributeRoot = root;
}

namespace {
// By address: equal references of other owners do not count.
bool listHolds(const RWTPtrOrderedVector<TRepCnxRef>* list, const TRepCnxRef* reference) {
    // A missing list counts as holding nothing, so callers may pass the getters' results straight
    // in.
    if (list != nullptr)
        for (const TRepCnxRef* element : *list)
            if (element == reference) return true;
    return false;
}

// Whether the extension's lists, or those of its partitions, own the reference.
bool ownsReference(const TRepSessionExtension& extension, const TRepCnxRef* reference) {
    if (listHolds(extension.getCnxRefs(), reference)) return true;
    if (const auto* partitions = extension.getPartitions())
        for (const TExtnPartition* partition : *partitions)
            if (partition != nullptr && listHolds(partition->getCnxRefs(), reference)) return true;
    return false;
}
}  // namespace

void TRepCnxRef::writeExtension(QvArchive& ar, const TRepCnxRef& r, short tag) {
    // With reference objects switched off in the archive, the extension is not written at all.
    // Otherwise it is left out only when it owns this reference and has not been written yet; an
    // extension that doesn't own it is written either way.
    if (r.m_extension == nullptr || !ar.getSerRefObjects()) return;
    // Written ahead of the extension that owns it (as the root, say), the reference would carry
    // the extension in full, whose list would then claim the reference a second time and make
    // the bytes unreadable: there the extension is left out.
    if (!ar.wasWritten(r.m_extension) && ownsReference(*r.m_extension, &r)) return;
    ar.writeObject(tag, r.m_extension);
}

void TRepCnxRef::writePartition(QvArchive& ar, const TRepCnxRef& r, short tag) {
    // The archive's setting for reference objects is not consulted here, so a partition is written
    // even where the extension is suppressed.
    if (r.m_partition == nullptr) return;
    // As for the extension: the partition's own list would claim the reference again.
    if (!ar.wasWritten(r.m_partition) && listHolds(r.m_partition->getCnxRefs(), &r)) return;
    ar.writeObject(tag, r.m_partition);
}

void TRepCnxRef::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepCnxRef::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    if (QvArchContext* context = ar.getContext(); context != nullptr && context->getRepBase() != nullptr)
        m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
    if (m_allowedTypes == nullptr) m_allowedTypes = new RWTPtrOrderedVector<TRepCnxType>(kRefListCapacity);
    if (m_hiddenAttributes == nullptr)
        m_hiddenAttributes = new RWTPtrOrderedVector<TRepExtension2CnxAttr>(kRefListCapacity);
}

// ---- identity and lookups ----

int TRepCnxRef::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepCnxRef&>(other);
    return m_connectionId == o.m_connectionId && m_connectionNumber == o.m_connectionNumber ? 1 : 0;
}

QvUString TRepCnxRef::getCnxRefLevelName(uint32_t level) {
    for (const LevelRow& row : kLevelNames)
        if (row.level == level) return QvUString(row.name);
    // A level without a row is reported and yields an empty name, so callers can still format
    // their text.
    qvassert(__FILE__, __LINE__);
    return QvUString();
}

QvUString TRepCnxRef::getCnxRefLevelName() {
    return getCnxRefLevelName(m_referenceLevel);
}

// Returns the first reference with the number, or null. Zero is refused as a number, so a
// reference whose number was not set can't be found by accident.
TRepCnxRef* TRepCnxRef::getCnxRefByCnxNumber(uint32_t number, const RWTPtrOrderedVector<TRepCnxRef>* list) {
    if (!QVASSERT(number != 0 && list != nullptr)) return nullptr;
    for (TRepCnxRef* reference : *list)
        if (reference != nullptr && reference->m_connectionNumber == number) return reference;
    return nullptr;
}

TRepCnxRef* TRepCnxRef::findCnxRefByCnxNumber(const TRepCnxRef* reference,
                                              const RWTPtrOrderedVector<TRepCnxRef>* list) {
    // A null list is an ordinary case here and gives null without an assert, unlike in
    // getCnxRefByCnxNumber. forEachSibling passes on whatever list the other extension has.
    if (!QVASSERT(reference != nullptr) || list == nullptr) return nullptr;
    const TRepSessionExtension* extension = reference->m_extension;
    for (TRepCnxRef* other : *list) {
        if (other == nullptr) continue;
        // Numbers are only comparable within one kind of extension.
        const TRepSessionExtension* otherExtension = other->m_extension;
        // The assert reports a mix of extension kinds but does not skip the entry: its number is
        // still compared.
        QVASSERT(extension != nullptr && otherExtension != nullptr &&
                 extension->getExtnType() == otherExtension->getExtnType() &&
                 extension->getExtnSubType() == otherExtension->getExtnSubType());
        if (other->m_connectionNumber == reference->m_connectionNumber) return other;
    }
    return nullptr;
}

// Answers 1 for a reference that speaks for its partitions: it sits in no partition and does not
// allow them to differ. Setters use this to decide whether to pass a change down. A reference with
// a partition answers 0, so a change passed down goes no further that way.
int TRepCnxRef::isNonPartitionableBaseCnxRef() const {
    if (!QVASSERT(m_extension != nullptr)) return 0;
    return m_partition == nullptr && !(m_flags & kPartitionOverridable) ? 1 : 0;
}

template <class F>
void TRepCnxRef::forEachPartitionRef(F&& f) const {
    // A missing extension is reported as an error here, which is why the setters test m_extension
    // before they call this.
    if (!QVASSERT(m_extension != nullptr)) return;
    const RWTPtrOrderedVector<TExtnPartition>* partitions = m_extension->getPartitions();
    if (!QVASSERT(partitions != nullptr)) return;
    for (TExtnPartition* partition : *partitions) {
        if (partition == nullptr) continue;
        // The counterpart is found by connection number, so base and partition references have to
        // carry the same numbers. A partition that lacks one is reported and skipped, and the
        // remaining partitions are still visited.
        TRepCnxRef* reference = partition->findCnxRef(m_connectionNumber);
        if (QVASSERT(reference != nullptr)) f(reference);
    }
}

template <class F>
void TRepCnxRef::forEachSibling(F&& f) const {
    const TRepSessionExtension* extension = m_extension;
    if (extension == nullptr) return;
    TSessionTask* session = extension->getSession();
    TSessionInstance* instance = extension->getSessionInstance();
    if (session == nullptr && instance == nullptr) return;
    // A change is passed on only from a DSQ extension at DSQ level or a source extension at source
    // level. References at other levels have no sibling to keep in step.
    const int dsqSide = extension->isDSQSessionExtension() && m_referenceLevel == kDSQLevel;
    const int sourceSide = extension->isSourceSessionExtension() && m_referenceLevel == kSourceLevel;
    if (!dsqSide && !sourceSide) return;
    // If the extension has a session instance, the instance's extensions are searched, and those
    // of the session only if there is none.
    const RWTPtrSortedVector<TRepSessionExtension>& siblings =
        instance != nullptr ? instance->getExtensions() : session->getSessionExtensions();
    for (TRepSessionExtension* other : siblings) {
        // A sibling has the same extension id, type and subtype but another widget type. The
        // extension itself is among the candidates and has to be skipped.
        if (other == nullptr || other == extension || other->getExtnId() != extension->getExtnId() ||
            other->getExtnType() != extension->getExtnType() ||
            other->getExtnSubType() != extension->getExtnSubType() ||
            other->getWidgetType() == extension->getWidgetType())
            continue;
        const RWTPtrOrderedVector<TRepCnxRef>* list = other->getCnxRefs();
        // A reference inside a partition is matched within the sibling's partition of the same id.
        // A sibling without that partition is passed over, because its base list would give a
        // reference of the wrong level.
        if (m_partition != nullptr) {
            const TExtnPartition* partition = other->getExtnPartition(m_partition->getPartitionId());
            if (partition == nullptr) continue;
            list = partition->getCnxRefs();
        }
        TRepCnxRef* counterpart = findCnxRefByCnxNumber(this, list);
        if (counterpart == nullptr) continue;
        const TRepSessionExtension* counterExtension = counterpart->m_extension;
        const int fits =
            counterExtension != nullptr &&
            ((counterpart->m_referenceLevel == kSourceLevel && counterExtension->isDSQSessionExtension()) ||
             (counterpart->m_referenceLevel == kDSQLevel && counterExtension->isSourceSessionExtension()));
        if (QVASSERT(fits)) f(counterpart);
    }
}

// ---- connection and variable ----

int TRepCnxRef::canAssignConnection(const TRepConnection* connection) const {
    // Type and subtype must both match the same row. An empty list therefore permits no
    // connection, not every connection.
    if (!QVASSERT(connection != nullptr && m_allowedTypes != nullptr)) return 0;
    for (const TRepCnxType* type : *m_allowedTypes)
        if (type != nullptr && type->getCnxType() == connection->getObjectType() &&
            type->getCnxSubtype() == connection->getObjectSubType())
            return 1;
    return 0;
}

// The pointers placed in out still belong to m_allowedTypes. For that reason the old content is
// cleared without being destroyed, and the caller must not destroy the new content either.
void TRepCnxRef::getDefaultCnxTypes(RWTPtrSortedVector<TRepCnxType>& out) {
    out.clear();
    if (m_allowedTypes == nullptr) return;
    for (TRepCnxType* type : *m_allowedTypes)
        if (type != nullptr && (type->getBitOptions() & 0x01)) out.insert(type);
}

int TRepCnxRef::setConnection(TRepConnection* connection) {
    // The id is set ahead of the early return below. A connection that has received its id since
    // it was assigned is thus brought up to date by passing it again, without its attribute tree
    // being rebuilt and the overrides lost.
    m_connectionId = connection != nullptr ? connection->getObjectId() : 0;
    if (connection == m_connection) return 1;
    // The old tree holds the attributes of the previous connection and doesn't fit another one.
    // The variable goes too, because a slot names its connection either directly or through a
    // variable.
    setAttributeRoot(nullptr);
    m_variable.clear();
    // Cleared, the slot keeps its type; a new connection brings its own.
    if (connection != nullptr) m_connectionType = 0;
    m_connectionSubType = 0;
    m_connection = nullptr;
    if (connection != nullptr) {
        m_connection = connection;
        m_connectionId = connection->getObjectId();
        m_connectionType = connection->getObjectType();
        m_connectionSubType = connection->getObjectSubType();
        // Runs after connection and type are in place: setAttributes asserts a non-zero type and
        // takes the connection's tree only if m_connection is set.
        setAttributes();
    }
    // Partitions follow when they may not differ from the base, and sibling references follow in
    // any case. Both get the full call, so they build attribute trees of their own. None of this
    // happens when the connection was unchanged.
    if (m_extension != nullptr && isNonPartitionableBaseCnxRef())
        forEachPartitionRef([connection](TRepCnxRef* reference) { reference->setConnection(connection); });
    forEachSibling([connection](TRepCnxRef* counterpart) { counterpart->setConnection(connection); });
    return 1;
}

// Resets this one slot completely. In contrast to setConnection(nullptr) it also drops the
// connection type, clears the variable even if no connection was set, and leaves partitions and
// siblings alone.
void TRepCnxRef::clearConnection() {
    m_connectionId = 0;
    m_connection = nullptr;
    setAttributeRoot(nullptr);
    m_variable.clear();
    m_connectionType = 0;
    m_connectionSubType = 0;
}

// Ignored while a connection is assigned, so a caller must remove the connection first. An empty
// text is ignored too and can't be used to clear the variable; clearConnection does that.
// Partition and sibling references apply the same test to themselves.
void TRepCnxRef::setVariable(const QvUString& variable) {
    if (variable.isEmpty() || m_connection != nullptr) return;
    m_variable = variable;
    if (m_extension != nullptr && isNonPartitionableBaseCnxRef())
        forEachPartitionRef([&variable](TRepCnxRef* reference) { reference->setVariable(variable); });
    forEachSibling([&variable](TRepCnxRef* counterpart) { counterpart->setVariable(variable); });
}

// Null clears the slot through setConnection. An object that is not a connection is reported and
// refused with 0, and the slot keeps what it had.
int TRepCnxRef::setRefObject(IRepositAttrObject* object) {
    if (object == nullptr) return setConnection(nullptr);
    auto* connection = dynamic_cast<TRepConnection*>(object->getRepositObject());
    if (!QVASSERT(connection != nullptr)) return 0;
    return setConnection(connection);
}

// ---- instance interface ----

TRepObjectAttr* TRepCnxRef::getAttributeRoot(uint32_t partitionId) {
    if (!QVASSERT(m_extension != nullptr)) return m_attributeRoot;
    // Partition 0 stands for the reference itself. A partition reference, or a base that lets
    // partitions differ, also answers with its own tree, whichever id was asked for.
    if (partitionId == 0 || !isNonPartitionableBaseCnxRef()) return m_attributeRoot;
    const TExtnPartition* partition = m_extension->getExtnPartition(partitionId);
    if (!QVASSERT(partition != nullptr && partition->getCnxRefs() != nullptr)) return m_attributeRoot;
    // The match uses operator==, so the partition's reference must hold the same connection id as
    // the base. setConnection keeps the two in step. If none matches, the base tree is returned
    // after an assert.
    for (TRepCnxRef* reference : *partition->getCnxRefs())
        if (reference != nullptr && *reference == *this) return reference->m_attributeRoot;
    qvassert(__FILE__, __LINE__);
    return m_attributeRoot;
}

// A reference that does not speak for the partitions counts as a single one, and getPartitionId
// then gives 0 for it.
uint32_t TRepCnxRef::getNumberOfPartitions() {
    if (!QVASSERT(m_extension != nullptr)) return 1;
    return isNonPartitionableBaseCnxRef() ? m_extension->getNumberOfPartitions() : 1;
}

uint32_t TRepCnxRef::getPartitionId(uint32_t index) {
    if (!QVASSERT(m_extension != nullptr)) return 0;
    return isNonPartitionableBaseCnxRef() ? m_extension->getPartitionId(index) : 0;
}

QvUString TRepCnxRef::getPartitionName(uint32_t partitionId) {
    if (!QVASSERT(m_extension != nullptr)) return QvUString();
    return m_extension->getPartitionName(partitionId);
}

QvUString TRepCnxRef::getObjectName() {
    if (!QVASSERT(m_connection != nullptr)) return QvUString();
    return m_connection->getName();
}

// Fills the tree from one of two sources. With no connection, the template of the type and subtype
// is used, and the slot must not have a tree yet. With a connection, a copy of its tree replaces
// the present one, and a connection without a tree leaves the slot's as it is.
void TRepCnxRef::setAttributes() {
    if (!QVASSERT(m_repository != nullptr && m_connectionType != 0)) return;
    if (m_connection == nullptr) {
        const TRepCnxSubtype* subtype =
            m_repository->getConnectionObject(m_connectionType, m_connectionSubType);
        if (subtype == nullptr || subtype->getAttributes() == nullptr) return;
        if (!QVASSERT(m_attributeRoot == nullptr)) return;
        m_attributeRoot = subtype->getAttributes()->copy();
        return;
    }
    TRepObjectAttr* tree = m_connection->getAttributeRoot(0);
    if (tree == nullptr) return;
    // A copy lets the reference override values without altering the connection. The status flags
    // that came along with it describe edits to the connection, so they are cleared for the new
    // tree.
    setAttributeRoot(tree->copy());
    if (m_attributeRoot != nullptr) m_attributeRoot->clearStatusFlags();
}

// A row hides an attribute for one combination of extension kind and connection kind, so the
// answer depends on the connection now assigned and can change with it.
int TRepCnxRef::isConnectionAttrHiddenForExtension(uint32_t attrId, uint32_t extnType,
                                                   uint32_t extnSubType) const {
    if (!QVASSERT(m_hiddenAttributes != nullptr)) return 0;
    for (const TRepExtension2CnxAttr* row : *m_hiddenAttributes)
        if (row != nullptr && row->getExtType() == extnType && row->getExtSubtype() == extnSubType &&
            row->getCnxType() == m_connectionType && row->getCnxSubtype() == m_connectionSubType &&
            row->getAttrId() == attrId)
            return 1;
    return 0;
}

int TRepCnxRef::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar*,
                             uint32_t scope, const QvUChar* prefix) {
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> list(getAllAttributes());
    if (!list) return 1;
    if (root == nullptr) root = m_attributeRoot;
    const int inSession = m_extension != nullptr && (m_extension->getSession() != nullptr ||
                                                     m_extension->getSessionInstance() != nullptr);
    // This pass has to come before the required check, which skips nodes that are not applicable:
    // a hidden attribute must not be demanded from the user. Applicability is set both ways, so an
    // attribute that is no longer hidden counts again, whereas the disabled mark is only added
    // here.
    if (inSession && root != nullptr && m_hiddenAttributes != nullptr && !m_hiddenAttributes->isEmpty())
        for (TRepObjectAttr* node : *list) {
            const int hidden = isConnectionAttrHiddenForExtension(
                node->getAttrId(), m_extension->getExtnType(), m_extension->getExtnSubType());
            if (hidden) markDisabled(*node, 1);
            setApplicable(*node, !hidden);
        }
    int result = 1;
    for (TRepObjectAttr* node : *list) {
        if (isExcludedAttr(*node)) {
            markDisabled(*node, 1);
            setApplicable(*node, 0);
        } else if (node->getAttrScope() != REP_SCOPE_DEFINITION && node->isApplicable()) {
            result &= validateRequiredAttr(node, MSG_ATTR_REQUIRED, -1, m_name, log, error, scope, prefix);
        }
    }
    return result;
}

// Returns the same codes as the method for connections, but applies no load-mode rule. After a
// change to attribute 4 the dependent attributes are adjusted when validateObj hands this tree to
// the connection.
int TRepCnxRef::changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t attrId,
                                TRepObjectAttr* root) {
    if (!QVASSERT(value != nullptr)) return -1;
    if (root == nullptr) root = m_attributeRoot;
    if (!QVASSERT(root != nullptr)) return -1;
    root->clearValidFlags();
    if (attr == nullptr) attr = root->find(attrId);
    if (attr == nullptr) return -1;
    const QvUString text(value);
    if (const int finding = checkAttrValue(attr, text); finding != 0) return finding;
    attr->setValue(text);
    return 0;
}

int TRepCnxRef::iGetAttribute(uint32_t attrId, const QvUString& name, int byName, uint32_t partitionId,
                              int valueKind, QvUString& out) {
    QvUString error;
    if (iGetAttrValue(attrId, name, byName, partitionId, valueKind, out, error) != 0) {
        setError(error);
        return -1;
    }
    return 0;
}

// ---- validation ----

void TRepCnxRef::report(const QvUString& prefix, const QvUString& streamText, const QvUString& errorText,
                        zostream* log, QvUString* error) {
    // The stream and the error string get different texts, so the caller supplies both. As for
    // connections, the log takes precedence and the error string keeps the latest message only.
    if (log != nullptr) {
        *log << prefix << streamText;
    } else if (error != nullptr) {
        *error = prefix;
        *error += errorText;
    }
}

// Returns 0 when the slot is in order and 1 when something is wrong. The slot itself is checked
// first, then its attributes, and last the assigned connection.
int TRepCnxRef::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                            int flag, uint32_t scope, const QvUChar* prefix) {
    if (root == nullptr) root = m_attributeRoot;
    // The two tests divide the work between passes. With REP_SCOPE_INSTANCE, references that
    // partitions may override are skipped; with another non-zero scope, only those are checked.
    // Scope 0 checks both kinds.
    if (scope == REP_SCOPE_INSTANCE && (m_flags & kPartitionOverridable)) return 0;
    if (scope != 0 && scope != REP_SCOPE_INSTANCE && !(m_flags & kPartitionOverridable)) return 0;
    const QvUString linePrefix = prefixLine(prefix);

    QvUString instanceName;
    QvUString ownerName;
    TSessionTask* session = m_extension != nullptr ? m_extension->getSession() : nullptr;
    if (session != nullptr) {
        const TSessWidgetInstance* instance =
            session->getSessWidgetInstance(m_extension->getSessWidgInstId());
        if (QVASSERT(instance != nullptr)) instanceName = instance->getInstanceName();
        // The name passed in takes precedence over the session's own. Outside a session the owner
        // name stays empty and the connection supplies the instance name.
        ownerName = name != nullptr ? QvUString(name) : session->getName();
    } else if (m_connection != nullptr) {
        instanceName = m_connection->getName();
    }

    // A variable names the connection at run time: the slot is satisfied.
    if (!m_variable.isEmpty()) return 0;

    int result = 0;
    // The owner name goes along even where the text shows only the instance: one message is used
    // with both argument lists, and a catalogue text may ask for either.
    auto message = [&](int number) {
        return QvUString::format(qvGetMsg(number).c_str(), instanceName.c_str(), ownerName.c_str());
    };
    // An id without an object means that the connection the slot refers to was not found, which
    // differs from an empty slot.
    if (m_connectionId != 0 && m_connection == nullptr) {
        report(linePrefix, message(MSG_CNX_MISSING_STREAM), message(MSG_CNX_MISSING), log, error);
        result |= 0x01;
    }
    if (m_isRequired && m_connectionId == 0) {
        report(linePrefix, message(MSG_REQUIRED_STREAM), message(MSG_REQUIRED), log, error);
        result |= 0x01;
    }
    // setConnection(nullptr) keeps the type, so a cleared slot ends up here. If it is required as
    // well, the test above has also reported, and a log then shows two messages for the one slot.
    if (m_connectionType != 0 && m_connectionId == 0) {
        report(linePrefix, message(MSG_CNX_MISSING), message(MSG_CNX_MISSING), log, error);
        result |= 0x01;
    }
    if (root != nullptr && !validateAtts(root, log, error, name, scope, prefix)) result |= 0x01;
    // The connection is checked against this reference's tree, so overridden values count,
    // including the one that can waive user name and password.
    if (m_connection != nullptr)
        result |= m_connection->validateObj(root, log, error, name, flag, scope, prefix);
    return result;
}

// ---- modification and scope ----

void TRepCnxRef::setModified(int modified) {
    TRepositObject::setModified(modified);
    // Partition references that can't differ share the base's modified state. Where they may
    // differ, each keeps its own, and isCnxRefModified asks them separately.
    if (m_extension != nullptr && isNonPartitionableBaseCnxRef())
        forEachPartitionRef([modified](TRepCnxRef* reference) { reference->setModified(modified); });
}

void TRepCnxRef::setOverrideScope(uint32_t scope) {
    m_overrideScope = scope;
    if (m_extension != nullptr && isNonPartitionableBaseCnxRef())
        forEachPartitionRef([scope](TRepCnxRef* reference) { reference->m_overrideScope = scope; });
}

// Sets the scope on the reference only if it was modified, but hands it to the attribute tree in
// either case. Unlike setOverrideScope, it does not reach the partitions.
void TRepCnxRef::updateOverrideScope(uint32_t scope) {
    if (isModified()) m_overrideScope = scope;
    if (m_attributeRoot != nullptr) m_attributeRoot->updateTreeWithOverrideScope(static_cast<int32_t>(scope));
}

namespace {
// Bit 0x04 of the override scope counts as a change even when the node is not marked modified;
// isCnxRefModified applies the same bit to the reference itself.
int nodeCounts(const TRepObjectAttr& node) {
    return node.isModified() || (node.getOverrideScope() & 0x04);
}
}  // namespace

// Attributes with partition scope are judged by the partitions' trees and the others by this tree.
// A change to a partition-scoped value in the base tree alone therefore doesn't count.
int TRepCnxRef::isAttributeModified() {
    if (m_attributeRoot != nullptr) {
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(m_attributeRoot->flattenTree());
        if (flat)
            for (const TRepObjectAttr* node : *flat)
                if (!(node->getAttrScope() & REP_SCOPE_PARTITION) && nodeCounts(*node)) return 1;
    }
    int modified = 0;
    forEachPartitionRef([&modified](TRepCnxRef* reference) {
        // forEachPartitionRef can't be stopped early, so once a change is found the remaining
        // partitions return here without flattening their trees.
        if (modified || reference->m_attributeRoot == nullptr) return;
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(reference->m_attributeRoot->flattenTree());
        if (flat)
            for (const TRepObjectAttr* node : *flat)
                if ((node->getAttrScope() & REP_SCOPE_PARTITION) && nodeCounts(*node)) modified = 1;
    });
    return modified;
}

// Where partitions may differ, their references decide and the base's own flag is ignored;
// otherwise the base's flag and scope decide. If neither shows a change, the attributes are still
// examined.
int TRepCnxRef::isCnxRefModified() {
    if (m_flags & kPartitionOverridable) {
        int modified = 0;
        forEachPartitionRef([&modified](TRepCnxRef* reference) {
            if (reference->isModified() || (reference->m_overrideScope & 0x04)) modified = 1;
        });
        if (modified) return 1;
    } else if (isModified() || (m_overrideScope & 0x04)) {
        return 1;
    }
    return isAttributeModified();
}

// ---- errors ----

void TRepCnxRef::setError(const QvUString& text) {
    // The text is stored first, so it can still be read later when display is switched off.
    m_errorText = text;
    if (m_displayErrors) displayError(m_errorText);
}

void TRepCnxRef::setError(int messageNumber) {
    setError(qvGetMsg(messageNumber));
}

void TRepCnxRef::displayError(const QvUString& text) const {
    // An empty text sends no notification, so setting an empty error resets the stored text
    // silently even with display switched on.
    if (text.isEmpty()) return;
    SendRepMessage(kErrorNotification, 0, reinterpret_cast<long>(text.c_str()),
                   m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
}
