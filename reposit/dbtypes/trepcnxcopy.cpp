// Connection references: copying, replacing, ids, identity, comparison rows and dependents.

#include <memory>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"

namespace {

// Copy-flag bits a reference reads.
enum : uint32_t {
    kCopyConnectionItself = 0x100,  // without an engine: deep-copy or replace the connection too
    kKeepConnectionIds = 0x800,     // setIds leaves the connection alone
    kKeepConnection = 0x1000,       // with an engine: the connection is used as it is
};
// Tested as a bit in m_overrideScope, so a scope of 0x06 counts as well: 0x06 & 0x04 leaves 0x04.
constexpr uint32_t kOverriddenInInstance = 0x04;
constexpr uint32_t kConnectionDependency = 8192;
// A plain value that getDependents compares for equality with the collector's scope. It is not a
// mask, although it has the same number as kOverriddenInInstance.
constexpr int kScopeSessionInstance = 4;
// Attribute nodes with this flag are not part of what makes two connections the same.
constexpr int32_t kNotLogicalAttr = 0x1000;
constexpr uint32_t kRowObjectType = 83;

// Two handles that name the same repository: the same handle, or the same repository id.
int trepcnxcopyIsSameRepository(const TRepositoryBase* a, const TRepositoryBase* b) {
    // Two null handles count as the same here; one null handle does not match anything.
    if (a == b) return 1;
    if (a == nullptr || b == nullptr) return 0;
    // An id of 0 proves nothing: two different handles that both report 0 are treated as different
    // repositories, while two handles that both report 7 are the same one.
    return a->getRepositID() != 0 && a->getRepositID() == b->getRepositID() ? 1 : 0;
}

// Creates an empty reference of the model's runtime class, so a copy of a derived reference stays
// of that derived class. The caller owns the result; null means the class could not be created or
// is not a TRepCnxRef.
TRepCnxRef* trepcnxcopyNewOfClass(const TRepCnxRef& model) {
    TRuntimeClass* rtClass = model.GetRuntimeClass();
    if (!QVASSERT(rtClass != nullptr)) return nullptr;
    std::unique_ptr<TObject> made(rtClass->CreateObject());
    auto* copy = dynamic_cast<TRepCnxRef*>(made.get());
    if (!QVASSERT(copy != nullptr)) return nullptr;
    // Ownership passes to the caller only after the cast has succeeded; until then an early return
    // destroys the new object.
    made.release();
    return copy;
}

}  // namespace

// ---- copying ----

void TRepCnxRef::bitwiseCopy(const TRepositObject* source) {
    // There is no result to report, so a source of another class, or this object itself, leaves
    // the reference unchanged.
    const auto* o = dynamic_cast<const TRepCnxRef*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    // The tree and the two lists stay this reference's own: sharing them would free them twice.
    copyValues(*o);
}

// Finds the reference in the session's own extension, or in its partition, that stands for this
// one in a session instance. It returns null when there is no instance or engine, or when the
// instance has its own setting. The callers then take the connection from the source reference
// instead.
TRepCnxRef* TRepCnxRef::sessionCounterpart(const TRepCnxRef* other, TDeepCopy* copyEngine) const {
    if (m_extension == nullptr || copyEngine == nullptr) return nullptr;
    TSessionInstance* instance = m_extension->getSessionInstance();
    if (instance == nullptr) return nullptr;
    // A modified or overridden reference carries its own connection, which must not be replaced by
    // the one from the session.
    if (other->isModified() || (other->m_overrideScope & kOverriddenInInstance)) return nullptr;
    // The extension may not know its session directly; the instance's task is then the session.
    TSessionTask* session = m_extension->getSession();
    if (session == nullptr) session = dynamic_cast<TSessionTask*>(instance->getTask());
    if (!QVASSERT(session != nullptr)) return nullptr;
    const TRepSessionExtension* extension = nullptr;
    // Matched by value, because the session's extension is a different object from the instance's.
    // The first equal one is taken.
    for (const TRepSessionExtension* candidate : session->getSessionExtensions())
        if (candidate != nullptr && *candidate == *m_extension) {
            extension = candidate;
            break;
        }
    if (!QVASSERT(extension != nullptr)) return nullptr;
    const RWTPtrOrderedVector<TRepCnxRef>* list = extension->getCnxRefs();
    // A partition's reference must be looked up in the matching partition, so the extension's own
    // list is replaced by the partition's list.
    if (m_partition != nullptr) {
        const TExtnPartition* partition = nullptr;
        if (QVASSERT(extension->getPartitions() != nullptr))
            for (const TExtnPartition* candidate : *extension->getPartitions())
                if (candidate != nullptr && *candidate == *m_partition) {
                    partition = candidate;
                    break;
                }
        if (!QVASSERT(partition != nullptr)) return nullptr;
        list = partition->getCnxRefs();
    }
    // Inside the chosen list the connection number decides, which is why replaceObject insists
    // that both sides have the same number.
    TRepCnxRef* found = findCnxRefByCnxNumber(this, list);
    QVASSERT(found != nullptr);
    return found;
}

// Takes the attribute values from the other reference into this reference's existing tree. It
// reads m_connection, so copyObject and replaceObject call it only after the connection step.
// Having no connection, no source attributes, or a different type or subtype is not a failure:
// there is nothing to take over, and the result is 1.
int TRepCnxRef::takeAttributeValues(const TRepCnxRef* other) {
    if (m_connection == nullptr || other->m_attributeRoot == nullptr ||
        other->m_connectionType != m_connectionType || other->m_connectionSubType != m_connectionSubType)
        return 1;
    if (!QVASSERT(other->m_connection != nullptr && m_attributeRoot != nullptr)) return 0;
    return TDeepCopyHelper::replaceAttributes(other->m_attributeRoot, m_attributeRoot) ? 1 : 0;
}

// Fills a new, empty reference: the attribute tree must not exist yet and both lists must exist
// but be empty, because the rows below are appended and nothing is cleared first. Returns 1 on
// success and 0 on failure; after a failure the object may be partly filled, and createDeepCopy
// and makeDeepCopy delete it.
int TRepCnxRef::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TRepCnxRef*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    if (!QVASSERT(m_attributeRoot == nullptr && m_allowedTypes != nullptr && m_allowedTypes->isEmpty() &&
                  m_hiddenAttributes != nullptr && m_hiddenAttributes->isEmpty() &&
                  o->m_allowedTypes != nullptr && o->m_hiddenAttributes != nullptr))
        return 0;
    // These three are put back after the base step, whatever it does to them. The reference keeps
    // its place in its extension and partition, and its connection changes only through
    // copyConnection below.
    TRepSessionExtension* extension = m_extension;
    TExtnPartition* partition = m_partition;
    TRepConnection* connection = m_connection;
    if (TRepositObject::copyObject(source, flags, copyEngine) != 1) return 0;
    m_extension = extension;
    m_partition = partition;
    m_connection = connection;

    // Each row is copied deeply so that both references own their rows. Null entries are skipped,
    // so the copy's list can be shorter than the source's.
    for (TRepCnxType* type : *o->m_allowedTypes) {
        if (type == nullptr) continue;
        auto* copy = dynamic_cast<TRepCnxType*>(type->createDeepCopy(flags, copyEngine));
        if (QVASSERT(copy != nullptr)) m_allowedTypes->append(copy);
    }
    for (TRepExtension2CnxAttr* row : *o->m_hiddenAttributes) {
        if (row == nullptr) continue;
        auto* copy = dynamic_cast<TRepExtension2CnxAttr*>(row->createDeepCopy(flags, copyEngine));
        if (QVASSERT(copy != nullptr)) m_hiddenAttributes->append(copy);
    }

    // A counterpart exists only when there is an engine, so the added kKeepConnection bit is
    // always read by the engine branch of copyConnection. Flags of 0x100 become 0x1100, and the
    // session's connection is used as it is instead of being processed again.
    const int taken = [&] {
        if (TRepCnxRef* counterpart = sessionCounterpart(o, copyEngine))
            return copyConnection(counterpart, flags | kKeepConnection, copyEngine);
        return copyConnection(o, flags, copyEngine);
    }();
    if (taken != 1) return 0;
    return takeAttributeValues(o);
}

// Overwrites an existing reference in place. Both sides must have the same connection number, and
// when this one belongs to an extension, the same extension type and subtype. The allowed-type
// lists must be equally long, since unlike copyObject this method does not rebuild them.
int TRepCnxRef::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TRepCnxRef*>(source);
    if (!QVASSERT(o != nullptr && o != this && o->m_connectionNumber == m_connectionNumber)) return 0;
    if (m_extension != nullptr &&
        !QVASSERT(o->m_extension != nullptr && o->m_extension->getExtnType() == m_extension->getExtnType() &&
                  o->m_extension->getExtnSubType() == m_extension->getExtnSubType()))
        return 0;
    if (!QVASSERT(m_allowedTypes != nullptr && o->m_allowedTypes != nullptr &&
                  m_allowedTypes->entries() == o->m_allowedTypes->entries()))
        return 0;
    // Held across the base step for the same reason as in copyObject: the place in the extension
    // stays, and replaceConnection alone decides about the connection.
    TRepSessionExtension* extension = m_extension;
    TExtnPartition* partition = m_partition;
    TRepConnection* connection = m_connection;
    if (TRepositObject::replaceObject(source, flags, copyEngine) != 1) return 0;
    m_extension = extension;
    m_partition = partition;
    m_connection = connection;

    const int taken = [&] {
        if (TRepCnxRef* counterpart = sessionCounterpart(o, copyEngine))
            return replaceConnection(counterpart, flags | kKeepConnection, copyEngine);
        return replaceConnection(o, flags, copyEngine);
    }();
    if (taken != 1) return 0;
    return takeAttributeValues(o);
}

TRepositObject* TRepCnxRef::createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) {
    TRepCnxRef* copy = trepcnxcopyNewOfClass(*this);
    if (copy == nullptr) return nullptr;
    // Set before copyObject, because sessionCounterpart needs the extension and partition to find
    // the session's reference.
    copy->m_extension = m_extension;
    copy->m_partition = m_partition;
    // Registered before copying, so that what leads back here finds the copy.
    if (copyEngine != nullptr) copyEngine->setCopiedObject(this, copy);
    if (copy->copyObject(this, flags, copyEngine) == 1) return copy;
    // The registration is withdrawn before the delete, otherwise the engine would keep a pointer
    // to a destroyed object.
    if (copyEngine != nullptr) copyEngine->setCopiedObject(this, nullptr);
    delete copy;
    return nullptr;
}

// Differs from createDeepCopy in two ways: the copy is not registered with the engine here, and it
// gets its extension and partition only after copyObject has succeeded, so they are not yet set
// when the connection is chosen.
TRepositObject* TRepCnxRef::makeDeepCopy(uint32_t flags, TDeepCopy* copyEngine) {
    TRepCnxRef* copy = trepcnxcopyNewOfClass(*this);
    if (copy == nullptr) return nullptr;
    if (copy->copyObject(this, flags, copyEngine) != 1) {
        delete copy;
        return nullptr;
    }
    copy->m_extension = m_extension;
    copy->m_partition = m_partition;
    return copy;
}

// Chooses the connection for a newly copied reference. With an engine it is the engine's result,
// or the source connection itself under kKeepConnection. Without one it is a deep copy under
// kCopyConnectionItself, and otherwise the very same connection object as the source's.
int TRepCnxRef::copyConnection(TRepCnxRef* other, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(other != nullptr)) return 0;
    TRepConnection* source = other->m_connection;
    // With no connection, the source may still name one through its variable, so the variable is
    // taken over and this counts as success.
    if (source == nullptr) {
        setConnection(nullptr);
        m_variable = other->m_variable;
        return 1;
    }
    TRepConnection* use = source;
    if (copyEngine != nullptr) {
        if (!(flags & kKeepConnection))
            use = dynamic_cast<TRepConnection*>(copyEngine->processObject(source, flags, nullptr));
        if (use != nullptr &&
            QVASSERT(use->getRepository() != nullptr && source->getRepository() != nullptr) &&
            !trepcnxcopyIsSameRepository(use->getRepository(), source->getRepository())) {
            // A connection that lands in another repository belongs to the user who copies it.
            TRepositoryBase* target = copyEngine->getTargetReposit();
            // The engine's target repository comes first; the connection's own repository is only
            // the fallback for finding the user.
            if (target == nullptr) target = use->getRepository();
            TRepUser* user = target != nullptr ? target->getUser() : nullptr;
            if (QVASSERT(user != nullptr && !user->getGroups().isEmpty() && user->getGroups()[0] != nullptr)) {
                // The new owner is that user, and the group is the first one in the user's list.
                use->setOwnerId(user->getUserId());
                use->setGroupId(user->getGroups()[0]->getObjectId());
            }
        }
        // A connection that this reference may not take is dropped, and the reference ends up
        // without one. The method still returns 1, so the copy as a whole goes on.
        if (use != nullptr && !canAssignConnection(use)) {
            clearConnection();
            use = nullptr;
        }
    } else if (flags & kCopyConnectionItself) {
        auto* copy = dynamic_cast<TRepConnection*>(source->createDeepCopy(flags, nullptr));
        if (copy == nullptr) return 0;
        QVASSERT(m_connectionId == copy->getObjectId());
        use = copy;
    }
    setConnection(use);
    return 1;
}

// Follows the same choices as copyConnection, but for a reference that already exists, and it
// leaves the owner and group of the connection alone.
int TRepCnxRef::replaceConnection(TRepCnxRef* other, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(other != nullptr)) return 0;
    TRepConnection* source = other->m_connection;
    if (source == nullptr) {
        setConnection(nullptr);
        m_variable = other->m_variable;
        return 1;
    }
    TRepConnection* use = source;
    if (copyEngine != nullptr) {
        if (!(flags & kKeepConnection))
            use = dynamic_cast<TRepConnection*>(copyEngine->processObject(source, flags, nullptr));
        if (use != nullptr && !canAssignConnection(use)) {
            clearConnection();
            use = nullptr;
        }
    } else if (flags & kCopyConnectionItself) {
        if (!QVASSERT(m_connection != nullptr)) return 0;
        // The present connection object is kept and only its contents are replaced, so other
        // pointers to it stay valid. This needs a connection to be there already.
        if (m_connection->replaceObject(source, flags, nullptr) != 1) return 0;
        use = m_connection;
    }
    setConnection(use);
    return 1;
}

// ---- ids ----

int TRepCnxRef::countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) {
    // The engine is required here even without a connection, whereas setIds asks for it only when
    // there is a connection to number.
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    if (TRepositObject::countIds(source, copyEngine, a, b, c) != 1) return 0;
    if (m_connection != nullptr && copyEngine->countIds(m_connection, nullptr, 1, 0, 0, 0) == 0) return 0;
    return 1;
}

int TRepCnxRef::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (TRepositObject::setIds(copyEngine, flags) != 1) return 0;
    if (!(flags & kKeepConnectionIds) && m_connection != nullptr && QVASSERT(copyEngine != nullptr)) {
        if (copyEngine->setIds(m_connection, flags) == 0) return 0;
        // Read back only after the engine has numbered the connection; earlier it would still be
        // the old id.
        m_connectionId = m_connection->getObjectId();
    }
    return 1;
}

// Here 0 is success and -1 failure, the reverse of countIds and setIds, where 1 is success and 0
// failure.
int TRepCnxRef::assignIds(TCacheManager* cacheManager) {
    if (TRepositObject::assignIds(cacheManager) != 0) return -1;
    // The connection draws its own id when it has none: without one the reference would name none.
    if (m_connection != nullptr && m_connection->assignIds(cacheManager) != 0) return -1;
    return 0;
}

void TRepCnxRef::setShortSkirtsIds() {
    if (m_connection == nullptr) return;
    m_connection->setShortSkirtsIds();
    // The connection changes its id first, then the reference follows, so that m_connectionId
    // keeps naming it.
    m_connectionId = m_connection->getObjectId();
}

// ---- identity ----

int TRepCnxRef::isIdentical(TRepositObject* other, int& identical) {
    auto* o = dynamic_cast<TRepCnxRef*>(other);
    if (!QVASSERT(o != nullptr)) {
        identical = 0;
        return 0;
    }
    identical = 1;
    // The variable is compared without regard to case, so $Source and $SOURCE count as equal; the
    // numbers, level, required mark and attributes must match exactly as their comparisons define
    // it.
    if (m_connectionNumber != o->m_connectionNumber || m_referenceLevel != o->m_referenceLevel ||
        !m_variable.equalsIgnoreCase(o->m_variable) || m_isRequired != o->m_isRequired ||
        !TRepObjectAttr::areAttributesIdentical(m_attributeRoot, o->m_attributeRoot)) {
        identical = 0;
        return 0;
    }
    // Also covers two references that both have no connection.
    if (m_connection == o->m_connection) return 1;
    if (m_connection == nullptr || o->m_connection == nullptr) return 0;
    // A reference names its connection by name, type and subtype, which the out flag answers;
    // the connection's answer also weighs its login fields, which a reference does not hold.
    (void)m_connection->isIdentical(o->m_connection, identical);
    return identical;
}

// Tells whether two references lead to the same place with the same login and settings. Connection
// names and ids are not compared, so two differently named connections can match. A reference
// without a connection matches nothing, not even another one without.
int TRepCnxRef::isSameLogicalConnection(TRepCnxRef* other) {
    if (!QVASSERT(other != nullptr)) return 0;
    if (m_connectionType != other->m_connectionType || m_connectionSubType != other->m_connectionSubType ||
        m_connectionNumber != other->m_connectionNumber)
        return 0;
    const TRepConnection* a = m_connection;
    const TRepConnection* b = other->m_connection;
    if (a == nullptr || b == nullptr) return 0;
    // The password is compared in its stored form only: it is never decoded for this.
    if (a->getObjectType() != b->getObjectType() || a->getObjectSubType() != b->getObjectSubType() ||
        a->getConnectString() != b->getConnectString() || a->getAuxiliaryValue() != b->getAuxiliaryValue() ||
        a->getUserName() != b->getUserName() || a->getPassword() != b->getPassword())
        return 0;
    if (m_attributeRoot == nullptr && other->m_attributeRoot == nullptr) return 1;
    if (!QVASSERT(m_attributeRoot != nullptr && other->m_attributeRoot != nullptr)) return 0;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> mine(m_attributeRoot->flattenTree());
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> theirs(other->m_attributeRoot->flattenTree());
    if (!QVASSERT(mine && theirs && mine->entries() == theirs->entries())) return 0;
    // The flattened trees are walked in step, so entry i on both sides must be the same attribute;
    // a differing count or id ends the comparison with 0.
    for (size_t i = 0; i < mine->entries(); ++i) {
        const TRepObjectAttr* x = (*mine)[i];
        const TRepObjectAttr* y = (*theirs)[i];
        if (!QVASSERT(x->getAttrId() == y->getAttrId())) return 0;
        // The value of such an attribute may differ without making the connections different. With
        // flags 0x1002, for example, 0x1002 & 0x1000 is not zero and the entry is skipped.
        if (x->getFlags() & kNotLogicalAttr) {
            QVASSERT(y->getFlags() & kNotLogicalAttr);
            continue;
        }
        if (x->getAttrValue() != y->getAttrValue()) return 0;
    }
    return 1;
}

// ---- comparison ----

int TRepCnxRef::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results, unsigned char kind,
                            int) {
    TRepCnxRef* o = nullptr;
    if (other != nullptr) {
        o = dynamic_cast<TRepCnxRef*>(other);
        if (!QVASSERT(o != nullptr)) return -1;
    }
    auto* row = new TDiffNODE(m_name, kind);
    row->setObjType(kRowObjectType);
    // The row is in the results from here on, so later returns, including -1, leave it there.
    results.append(row);

    QvUString mineText = TDiffNODE::getConnectionTypeName(this, 0);
    QvUString theirsText = o != nullptr ? TDiffNODE::getConnectionTypeName(o, 0) : QvUString();
    // The partitions' references are borrowed here: the lists never own them.
    RWTPtrOrderedVector<TRepCnxRef> mine(4);
    RWTPtrOrderedVector<TRepCnxRef> theirs(4);
    // Gathers the references of the partitions that carry the same connection number, if the
    // reference allows partition overrides. The text is replaced at each hit, so the last one
    // wins: with hits in partitions 1 and 3, the list has two entries and the text comes from
    // partition 3.
    auto collect = [](TRepCnxRef* reference, RWTPtrOrderedVector<TRepCnxRef>& list, QvUString& text) {
        if (!(reference->m_flags & kPartitionOverridable)) return;
        const TRepSessionExtension* extension = reference->m_extension;
        if (!QVASSERT(extension != nullptr && extension->getPartitions() != nullptr)) return;
        for (const TExtnPartition* partition : *extension->getPartitions()) {
            if (partition == nullptr) continue;
            if (TRepCnxRef* found = partition->findCnxRef(reference->m_connectionNumber)) {
                list.append(found);
                text = TDiffNODE::getConnectionTypeName(found, 1);
            }
        }
    };
    collect(this, mine, mineText);
    if (o != nullptr) collect(o, theirs, theirsText);

    if (o != nullptr)
        row->setValues(mineText, theirsText, TDiffNODE::BOTH);
    else
        row->setValues(mineText, kind);

    if (mine.isEmpty() && theirs.isEmpty()) return 0;
    RWTPtrOrderedVector<TDiffNODE>* children = row->requestChildList();
    if (!QVASSERT(children != nullptr)) return -1;
    // When this reference exists only on the first side, theirs is empty and goes in as the second
    // list.
    if (o != nullptr || kind == TDiffNODE::FIRST) return TDiffNODE::compareExtnCnxReferences(mine, theirs, *children);
    if (kind == TDiffNODE::SECOND) {
        QVASSERT(theirs.isEmpty());
        // This reference is on the second side, so the lists are swapped: the empty one takes the
        // first place and the children appear on the same side as their parent row.
        return TDiffNODE::compareExtnCnxReferences(theirs, mine, *children);
    }
    return 0;
}

int TRepCnxRef::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr)) return 0;
    // In the session instance scope the connection is reported only if the instance changed or
    // overrode it; in other scopes it is always reported when there is one. Having no connection
    // is still a success.
    if (m_connection != nullptr && (collector->getScope() != kScopeSessionInstance || isModified() ||
                                    (m_overrideScope & kOverriddenInInstance)))
        collector->addChild(m_connection, kConnectionDependency);
    return 1;
}
