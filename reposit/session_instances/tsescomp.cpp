/*
 * Implements the components a session refers to, namely its configuration and the commands and
 * emails around it, both for a session and for a session instance that overrides them. A static
 * table ties each component type to an object type, an id sequence and a name. The base class
 * holds ids, override scope and an owned attribute tree, and the two derived classes add a pointer
 * to the configuration or the task. Attaching a different object through setRefObject drops the
 * old tree and builds a new one from that object. Copying, replacing and moving to another session
 * first settle which object to refer to, then lay the overridden values over the new tree with
 * takeSourceValues.
 */
#include "reposit/session_instances/tsescomp.h"

#include <typeinfo>

#include "reposit/export/tdepcollector.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/ttaskval.h"

QV_IMPLEMENT_SERIAL(TComponentInstance, TRepositObject, 550)
QV_IMPLEMENT_SERIAL(TConfigInstance, TComponentInstance, 551)
QV_IMPLEMENT_SERIAL(TComponentTaskInstance, TComponentInstance, 552)

namespace {
// Ties a component type to the object type it refers to, the sequence its ids come from and its
// name. A type must stand in one row, because lookups stop at the first match.
struct TsescompComponentTypeRow {
    uint32_t componentType;
    uint32_t objectType;
    uint32_t sequenceKind;
    const char16_t* name;
};
// The referred object's ids come from the configuration sequence (45) or the task sequence (42).
constexpr TsescompComponentTypeRow s_componentTypes[] = {
    {1, 72, 45, u"Session config"},
    {2, 58, 42, u"Pre-session command"},
    {3, 58, 42, u"Post-session success command"},
    {4, 58, 42, u"Post-session failure command"},
    {5, 65, 42, u"Success Email"},
    {6, 65, 42, u"Failure Email"},
};

// Gives null for a type outside the table. The static object type lookup turns that into 0
// quietly, while the name lookup and the member accessors treat it as an assertion.
const TsescompComponentTypeRow* findComponentRow(uint32_t componentType) {
    for (const TsescompComponentTypeRow& row : s_componentTypes)
        if (row.componentType == componentType) return &row;
    return nullptr;
}

// These tags identify the fields in stored archives, so an existing value has to keep its meaning.
// Version has tag 8 although it is listed second in s_fields, because a field goes by its tag and
// not by its place.
enum : short {
    kTagRefObjectId = 1,
    kTagComponentType = 2,
    kTagObjectType = 3,
    kTagSubjectId = 4,
    kTagReserved5 = 5,
    kTagOverrideScope = 6,
    kTagAttributeRoot = 7,
    kTagRefObjectVersion = 8,
};
// The numbers repeat those above without a clash: the derived classes write them in an object
// block of their own, after the base class has written its fields.
enum : short { kTagRefObject = 1, kTagValueDescs = 2 };

// Referred objects travel when the context asks for them, or when there is no context.
int serialisesRefObjects(const QvArchive& ar) {
    // The null test has to stand first, since the second operand goes through the context. The
    // whole condition is evaluated before the ?: picks 1 or 0.
    return ar.getContext() == nullptr || ar.getContext()->getSerRefObjects() != 0 ? 1 : 0;
}

// Without a context, or with a context that has no repository, the object keeps the repository it
// already has.
void tsescompTakeArchiveRepository(QvArchive& ar, TRepositObject& object) {
    if (ar.getContext() != nullptr && ar.getContext()->getRepBase() != nullptr)
        object.changeReposit(ar.getContext()->getRepBase());
}

// The referred object's ids are counted only where the component carries its own copy of it.
int countReferredIds(int follows, TRepositObject* referred, TDeepCopy* copyEngine) {
    // 1 means success here, also when there is nothing to count, because the countIds overrides
    // return this value as their own. The engine is used past this line without a check, so
    // callers assert it beforehand.
    if (follows != 0 || referred == nullptr) return 1;
    return copyEngine->countIds(referred, nullptr, 1, 0, 0, 0) != 0 ? 1 : 0;
}

// Returns 0 on success and -1 on failure. refObjectId is left as it was when there is no referred
// object or when its assignIds fails.
[[nodiscard]] int assignReferredIds(TRepositObject* referred, TCacheManager* cacheManager,
                                    uint32_t& refObjectId) {
    if (referred == nullptr) return 0;
    if (referred->assignIds(cacheManager) != 0) return -1;
    // Read after assignIds, since that call may give the object a new id and the component has to
    // store the current one.
    refObjectId = referred->getObjectId();
    return 0;
}
}  // namespace

// ---- the component base ----

TComponentInstance::~TComponentInstance() {
    // The attribute tree is owned here. The session and session instance pointers lead back to the
    // holders and are not freed.
    delete m_attributeRoot;
}

// Gives 5 for "Success Email". A name that matches no row gives 0, a number no row uses as its
// type.
uint32_t TComponentInstance::getComponentTypeFromName(const QvUString& name) {
    for (const TsescompComponentTypeRow& row : s_componentTypes)
        if (qvUStricmp(name.c_str(), row.name) == 0) return row.componentType;
    return 0;
}

// Type 5 gives 65, and an unknown type such as 9 gives 0 without an assertion, unlike
// getComponentObjectType.
uint32_t TComponentInstance::getObjectTypeFromComponentType(uint32_t componentType) {
    const TsescompComponentTypeRow* row = findComponentRow(componentType);
    return row != nullptr ? row->objectType : 0;
}

QvUString TComponentInstance::getComponentTypeName(uint32_t componentType) {
    const TsescompComponentTypeRow* row = findComponentRow(componentType);
    // QVASSERT yields the condition it checks, so it can stand inside an if: a failed check is
    // reported and the method still leaves by a defined path, here with an empty name.
    if (!QVASSERT(row != nullptr)) return QvUString();
    return QvUString(row->name);
}

// Adds one component for each table row but the configuration's. They start with no referred task,
// so their reference ids and trees are filled later, when setTask attaches one.
int TComponentInstance::createDefaultComponentInstances(TSessionTask* session) {
    if (!QVASSERT(session != nullptr)) return 0;
    for (const TsescompComponentTypeRow& row : s_componentTypes) {
        // The configuration is held by a TConfigInstance, so a task component of that type would
        // not fit the code that casts by class.
        if (row.componentType == kSessionConfig) continue;
        auto* component = dynamic_cast<TComponentTaskInstance*>(
            TComponentTaskInstance::staticRuntimeClass()->CreateObject());
        if (!QVASSERT(component != nullptr)) continue;
        // Building a default attribute tree and setting ids both assert a repository, so the
        // component takes the session's before it is added.
        component->changeReposit(session->getRepository());
        component->m_componentType = row.componentType;
        component->m_objectType = row.objectType;
        component->m_subjectId = session->getSubjectId(0);
        component->m_session = session;
        session->addComponent(component);
    }
    return 0;
}

// Returns the first match and skips null entries. A list is expected to hold one component per
// type, since a second one of the same type would not be found.
TComponentInstance* TComponentInstance::findComponentByType(
    uint32_t componentType, const std::vector<TComponentInstance*>* components) {
    if (!QVASSERT(components != nullptr)) return nullptr;
    for (TComponentInstance* component : *components)
        if (component != nullptr && component->m_componentType == componentType) return component;
    return nullptr;
}

// Gives 45 for the configuration and 42 for commands and emails. A component whose type is not in
// the table trips the assertion and gives 0.
uint32_t TComponentInstance::getComponentSequenceType() const {
    const TsescompComponentTypeRow* row = findComponentRow(m_componentType);
    return QVASSERT(row != nullptr) ? row->sequenceKind : 0;
}

// Reads the object type from the table by component type, not from m_objectType, so the answer
// does not depend on that field having been filled.
uint32_t TComponentInstance::getComponentObjectType() const {
    const TsescompComponentTypeRow* row = findComponentRow(m_componentType);
    return QVASSERT(row != nullptr) ? row->objectType : 0;
}

// The component's own scope changes only if it is modified and the new scope has the instance bit.
// The tree is handed the scope in either case.
void TComponentInstance::updateOverrideScope(uint32_t scope) {
    if (isModified() && (scope & kOverriddenInInstance) != 0) m_overrideScope = scope;
    if (m_attributeRoot != nullptr) m_attributeRoot->updateTreeWithOverrideScope(static_cast<int32_t>(scope));
}

// Records that an attribute of this component was set. For a session instance the override goes on
// the component and its tree and the instance is marked overridden; for a plain session, bit 2
// goes on the component and the node, and the session becomes modified.
void TComponentInstance::attributeSet(TRepObjectAttr* node, uint32_t) {
    if (!QVASSERT(node != nullptr)) return;
    // Has to come before updateOverrideScope, which stores the new scope only on a component
    // already marked modified.
    setModified(1);
    if (m_sessionInstance != nullptr) {
        updateOverrideScope(kOverriddenInInstance);
        m_sessionInstance->markOverridden();
        return;
    }
    // Bit 2 on the component is what keeps a session's own choice when the session is read
    // back; the node takes the scope the session gives its components' changes.
    m_overrideScope |= 2;
    node->setOverrideScope(2);
    if (m_session != nullptr) m_session->setModified(1);
}

// Equality goes by kind alone: two components with the same component and object type are equal
// even if they refer to different tasks. Use isIdentical to compare contents.
int TComponentInstance::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TComponentInstance*>(&other);
    return o != nullptr && o->m_componentType == m_componentType && o->m_objectType == m_objectType ? 1 : 0;
}

int TComponentInstance::validateObj(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, int) {
    // A negated string literal is false, so this assertion fires whenever the line is reached and
    // carries its text as the message.
    QVASSERT(!"a component of no kind has nothing to validate");
    return -1;
}

// The mask picks the override scopes to look for in the tree. The modified flag answers first,
// whatever the mask, and a component without a tree counts as not modified.
int TComponentInstance::isComponentModified(uint32_t mask) const {
    if (!QVASSERT(mask != 0)) return 0;
    if (isModified() != 0) return 1;
    if (m_attributeRoot == nullptr) return 0;
    return TRepTask::hasOverrides(m_attributeRoot, mask) != 0 ? 1 : 0;
}

// Sets identical to 1 first and clears it here only when the component types differ. The result of
// the tree comparison is passed back as the return value, and the derived versions stop unless it
// is 1.
int TComponentInstance::isIdentical(TRepositObject* other, int& identical) {
    auto* o = dynamic_cast<TComponentInstance*>(other);
    // The classes must match exactly, not just be related. The derived versions rely on this when
    // they static_cast the other object after the base call.
    if (!QVASSERT(o != nullptr && typeid(*o) == typeid(*this))) return 0;
    identical = 1;
    if (o->m_componentType != m_componentType) {
        identical = 0;
        return 0;
    }
    return TRepObjectAttr::areAttributesIdentical(m_attributeRoot, o->m_attributeRoot);
}

// Orders by component type number, so the configuration, type 1, sorts before the commands and the
// emails. An object that is not a component is never greater.
int TComponentInstance::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TComponentInstance*>(&other);
    return o != nullptr && m_componentType < o->m_componentType ? 1 : 0;
}

// The session and session instance pointers are not in this table, so reading an archive does not
// restore them and they have to be set separately. The tree is left out when there is none.
const QvField<TComponentInstance> TComponentInstance::s_fields[] = {
    {kTagRefObjectId, &TComponentInstance::m_refObjectId},
    {kTagRefObjectVersion, &TComponentInstance::m_refObjectVersion},
    {kTagComponentType, &TComponentInstance::m_componentType},
    {kTagObjectType, &TComponentInstance::m_objectType},
    {kTagSubjectId, &TComponentInstance::m_subjectId},
    {kTagReserved5, &TComponentInstance::m_reserved5},
    {kTagOverrideScope, &TComponentInstance::m_overrideScope},
    qvField<&TComponentInstance::m_attributeRoot>(kTagAttributeRoot, qvIfNotEmpty),
};

void TComponentInstance::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TComponentInstance::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    // Done before the field block is read, so that the component already has its repository when
    // its attribute tree comes in.
    tsescompTakeArchiveRepository(ar, *this);
    qvReadBlock(ar, *this, s_fields);
}

int TComponentInstance::validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                                     const QvUChar*) {
    QVASSERT(!"a component of no kind has no attributes to validate");
    return 0;
}

// The node can be given directly or found by id, in the given tree or else the component's own.
// Returns 0 on success and -1 on failure. Modified flag and override scope are not set in this
// body; attributeSet does that.
int TComponentInstance::changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t attrId,
                                        TRepObjectAttr* root) {
    if (root == nullptr) root = m_attributeRoot;
    if (!QVASSERT(value != nullptr && root != nullptr)) return -1;
    // The flags are cleared before the lookup, so they stay cleared even when no node is found and
    // the call returns -1.
    root->clearValidFlags();
    if (attr == nullptr) attr = root->find(attrId);
    if (!QVASSERT(attr != nullptr)) return -1;
    attr->setValue(QvUString(value));
    return 0;
}

// Finds the session's component of the same type. For a component in the session's own list this
// can be the component itself; for a session instance's component it is the one it falls back on.
TComponentInstance* TComponentInstance::sessionComponent() const {
    if (!QVASSERT(m_session != nullptr)) return nullptr;
    return findComponentByType(m_componentType, &m_session->getComponents());
}

// Takes over the plain fields, including the pointers back to the session and its instance, so the
// target ends up pointing to the same holders as the source.
void TComponentInstance::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TComponentInstance*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_refObjectId = o->m_refObjectId;
    m_refObjectVersion = o->m_refObjectVersion;
    m_componentType = o->m_componentType;
    m_objectType = o->m_objectType;
    m_subjectId = o->m_subjectId;
    m_reserved5 = o->m_reserved5;
    m_overrideScope = o->m_overrideScope;
    m_session = o->m_session;
    m_sessionInstance = o->m_sessionInstance;
    // Sharing the source's tree would free it twice: the own one stays.
}

// Creates an object of the same runtime class and fills it through copyObject. The caller owns the
// result; on failure the half-made copy is deleted and null comes back.
TRepositObject* TComponentInstance::createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) {
    TRuntimeClass* rc = GetRuntimeClass();
    TObject* made = rc != nullptr ? rc->CreateObject() : nullptr;
    auto* copy = dynamic_cast<TComponentInstance*>(made);
    if (!QVASSERT(copy != nullptr)) {
        delete made;
        return nullptr;
    }
    // Set before copyObject runs, because that method keeps the target's own holders and the
    // derived versions look up the session's component through m_session.
    copy->m_session = m_session;
    copy->m_sessionInstance = m_sessionInstance;
    // Registered before copying, so that what leads back here finds the copy.
    if (copyEngine != nullptr) copyEngine->setCopiedObject(this, copy);
    if (copy->copyObject(this, flags, copyEngine) == 1) return copy;
    // The copy is about to be deleted, so its registration is taken back; otherwise the engine
    // could still hand out the dead pointer.
    if (copyEngine != nullptr) copyEngine->setCopiedObject(this, nullptr);
    delete copy;
    return nullptr;
}

// Expects a fresh target without a tree and does not copy the tree itself. The derived versions
// create one by attaching the referred object and then take the source's values.
int TComponentInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TComponentInstance*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    QVASSERT(m_attributeRoot == nullptr);
    // Saved around the base call so that the copy stays with the session it was made for, even if
    // that call brings in the source's pointers as bitwiseCopy does.
    TSessionTask* session = m_session;
    TSessionInstance* sessionInstance = m_sessionInstance;
    if (TRepositObject::copyObject(source, flags, copyEngine) != 1) return 0;
    m_session = session;
    m_sessionInstance = sessionInstance;
    return 1;
}

// Works like copyObject but for a component already in use: it also keeps its own subject id, and
// an existing tree is allowed.
int TComponentInstance::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TComponentInstance*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    TSessionTask* session = m_session;
    TSessionInstance* sessionInstance = m_sessionInstance;
    const uint32_t subjectId = m_subjectId;
    if (TRepositObject::replaceObject(source, flags, copyEngine) != 1) return 0;
    m_session = session;
    m_sessionInstance = sessionInstance;
    m_subjectId = subjectId;
    return 1;
}

// Returns 1 on success and 0 on failure, the reverse of assignIds, where 0 is success and -1
// failure. Both conventions meet in the derived classes.
int TComponentInstance::setIds(TDeepCopy*, uint32_t) {
    if (!QVASSERT(getRepository() != nullptr)) return 0;
    m_subjectId = getRepository()->getProjId();
    return 1;
}

// Hands the component to another session. If it refers to the very object the old session's
// component refers to, it is switched to the new session's counterpart, and values it overrides
// are carried across. Returns 1 on success and 0 on failure; m_session has changed in both cases.
int TComponentInstance::moveToSession(const TSessionTask* from, TSessionTask* to) {
    m_session = to;
    TRepositObject* referred = getRefObject();
    const TComponentInstance* old =
        from != nullptr ? findComponentByType(m_componentType, &from->getComponents()) : nullptr;
    // What the component refers to on its own outlives the old session.
    if (referred == nullptr || old == nullptr || old->getRefObject() != referred) return 1;
    const TComponentInstance* now =
        to != nullptr ? findComponentByType(m_componentType, &to->getComponents()) : nullptr;
    // Stays null when the new session has no such component or that component has no object. The
    // component is then detached instead of still pointing into the old session.
    TRepositObject* next = now != nullptr ? now->getRefObject() : nullptr;
    std::unique_ptr<TComponentInstance> overrides;
    // Switching to another object deletes the attribute tree, so a component with overrides first
    // saves its values in a temporary copy. kReferAsIs makes that copy point to the same object
    // instead of duplicating it.
    if (followsSession() == 0) {
        overrides.reset(dynamic_cast<TComponentInstance*>(createDeepCopy(kReferAsIs, nullptr)));
        if (overrides == nullptr) return 0;
    }
    if (setRefObject(dynamic_cast<IRepositAttrObject*>(next)) != 1) return 0;
    // Values are put back only if they were saved and there is an object to apply them to; in the
    // other cases the move is already complete.
    return overrides == nullptr || getRefObject() == nullptr ? 1 : takeSourceValues(*overrides);
}

// Lays the source's values over this component's tree. A source without a tree has nothing to
// give, which counts as success.
int TComponentInstance::takeSourceValues(const TComponentInstance& source) {
    if (source.m_attributeRoot == nullptr) return 1;
    if (m_attributeRoot == nullptr) {
        // The referred object gave no tree: the source's values would otherwise be lost.
        m_attributeRoot = source.m_attributeRoot->copy();
        return m_attributeRoot != nullptr ? 1 : 0;
    }
    return TDeepCopyHelper::replaceAttributes(source.m_attributeRoot, m_attributeRoot) == 1 ? 1 : 0;
}

// The pointer is cleared as well as freed, because other methods test it for null to decide
// whether a tree must be built, and the destructor deletes it again.
void TComponentInstance::deleteAttributeTree() {
    delete m_attributeRoot;
    m_attributeRoot = nullptr;
}

// Has two modes. With a referred object the tree is a copy of that object's tree; without one it
// is the default tree the repository keeps for m_objectType. The repository and a non-zero object
// type are required in both.
void TComponentInstance::buildAttributeTree(TRepositObject* referred, TRepObjectAttr* tree) {
    if (!QVASSERT(getRepository() != nullptr && m_objectType != 0)) return;
    if (referred != nullptr) {
        if (tree == nullptr) return;
        TRepObjectAttr* copy = tree->copy();
        // The copy is made before the old tree is deleted, so a failed copy leaves the component
        // with the tree it had.
        if (copy == nullptr) return;
        // Status flags on the object's own tree say nothing about this component, so its copy
        // starts without them.
        copy->clearStatusFlags();
        delete m_attributeRoot;
        m_attributeRoot = copy;
        return;
    }
    TRepObjectType* type = getRepository()->getObjectType(m_objectType);
    // This mode does not free an old tree, so the caller must have dropped it first.
    if (!QVASSERT(type != nullptr && m_attributeRoot == nullptr)) return;
    m_attributeRoot = type->copy();
}

// ---- the configuration component ----

TConfigInstance::TConfigInstance() {
    // The object type is fixed from the start, since building the tree asserts that it is not 0.
    // Task components get theirs from the table instead.
    m_objectType = kSessionConfigType;
}

// m_ownedConfig releases a configuration this component holds for itself. m_config alone frees
// nothing, as it may point to one held elsewhere.
TConfigInstance::~TConfigInstance() = default;

TRepositObject* TConfigInstance::getRefObject() const {
    return m_config;
}

// Attaching the same configuration again changes nothing, so overridden values survive. A
// different one replaces ids and tree, and null detaches, leaving both ids at 0. Ownership is not
// touched here.
int TConfigInstance::setConfig(TSessionConfig* config) {
    if (config == m_config) return 1;
    deleteAttributeTree();
    m_config = nullptr;
    m_refObjectId = 0;
    m_refObjectVersion = 0;
    if (config == nullptr) return 1;
    m_config = config;
    m_refObjectId = config->getObjectId();
    m_refObjectVersion = config->getVersionNumber(0);
    setAttributes();
    return 1;
}

// Null detaches the configuration. An object of another class fails the assertion and returns 0
// with the current configuration still attached.
int TConfigInstance::setRefObject(IRepositAttrObject* object) {
    if (object == nullptr) return setConfig(nullptr);
    auto* config = dynamic_cast<TSessionConfig*>(object->getRepositObject());
    if (!QVASSERT(config != nullptr)) return 0;
    return setConfig(config);
}

void TConfigInstance::setAttributes() {
    buildAttributeTree(m_config, m_config != nullptr ? m_config->getAttributeRoot() : nullptr);
}

QvUString TConfigInstance::getObjectName() {
    if (!QVASSERT(m_config != nullptr)) return QvUString();
    return m_config->getName();
}

// Unlike getObjectName, accepts a component without a configuration and gives an empty name with
// no assertion.
QvUString TConfigInstance::getDispName() const {
    return m_config != nullptr ? m_config->getName() : QvUString();
}

// Checks the given tree, or the component's own if none is given, by the configuration's rules.
// The caller's name is ignored in favour of the configuration's.
int TConfigInstance::validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar*,
                                  uint32_t, const QvUChar*) {
    if (m_config == nullptr) return 0;
    return m_config->validateAtts(attr != nullptr ? attr : m_attributeRoot, log, error,
                                  m_config->getName().c_str(), 0, nullptr);
}

// Passes most attributes on to the configuration, together with the component's tree to work in.
// The two switches named below are handled here, because turning one on depends on the session and
// on the other switch. Returns 0 on success, otherwise -1 or the refusal code of the recovery
// check.
int TConfigInstance::changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t attrId,
                                     TRepObjectAttr* root) {
    if (root == nullptr) root = m_attributeRoot;
    if (!QVASSERT(root != nullptr)) return -1;
    if (m_config == nullptr) return -1;
    if (!QVASSERT(value != nullptr)) return -1;
    enum : uint32_t { kCBLOAttr = 3, kRecoveryAttr = 208 };
    if (attrId != kCBLOAttr && attrId != kRecoveryAttr)
        return m_config->changeAttribute(value, attr, attrId, root);
    root->clearValidFlags();
    if (attr == nullptr) attr = root->find(attrId);
    if (attr == nullptr) return -1;
    if (!QVASSERT(m_session != nullptr)) return -1;
    // Only the value 1 turns a switch on and needs the checks below. Turning it off, with "0", is
    // stored at once.
    if (qvUToI(value) != 1) {
        attr->setValue(QvUString(value));
        return 0;
    }
    // Both start as 1, and the branches replace the one not being changed with its present state.
    // For attribute 208, recovery stays 1 and cblo is looked up; for attribute 3 it is the other
    // way round.
    int recovery = 1;
    int cblo = 1;
    if (attrId == kRecoveryAttr) {
        // The refusal code goes back unchanged, before any value is set, so the caller can tell
        // the reason.
        const int refusal = m_session->canEnableRecovery();
        if (refusal != 0) return refusal;
        // When the component belongs to a session instance, the instance's setting counts, since
        // it may differ from the session's.
        if (m_sessionInstance != nullptr) {
            cblo = m_sessionInstance->isCBLOEnabled();
        } else {
            cblo = m_session->isCBLOEnabled();
        }
    } else if (m_sessionInstance != nullptr) {
        recovery = m_sessionInstance->isRecoveryEnabled();
    } else {
        recovery = m_session->isRecoveryEnabled();
    }
    // The partition types chosen so far must suit the switch being turned on.
    const int own = m_sessionInstance == nullptr ? 1 : 0;
    // Checked before the value is stored, so a refused change leaves the old value in place.
    if (m_session->checkPartitionTypesForAllWgtInst(own, attr->getAttrName(), recovery, cblo) == 0) return -1;
    attr->setValue(QvUString(value));
    // Runs after the new value is stored, and only for the session itself. A change for one
    // instance must not alter the session it shares.
    if (own) m_session->fixPartitionTypesForAllWgtInst();
    return 0;
}

// Turns the result of validateAtts round: 0 there becomes 1 here, and other values become 0. The
// flag is passed on to the configuration's check.
int TConfigInstance::validateObj(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar*,
                                 int flag) {
    if (!QVASSERT(m_config != nullptr)) return 1;
    // A configuration component has nothing to refresh, so this cannot fail.
    (void)updateComponentToInstance(2);
    return m_config->validateAtts(attr != nullptr ? attr : m_attributeRoot, log, error,
                                  m_config->getName().c_str(), static_cast<uint32_t>(flag), nullptr) == 0
               ? 1
               : 0;
}

// Equal trees are not enough: the two configurations are compared as well, and both must be
// attached.
int TConfigInstance::isIdentical(TRepositObject* other, int& identical) {
    if (TComponentInstance::isIdentical(other, identical) != 1) return 0;
    auto* o = static_cast<TConfigInstance*>(other);
    if (!QVASSERT(m_config != nullptr && o->m_config != nullptr)) return 0;
    return m_config->isIdentical(o->m_config, identical);
}

// The configuration is shared, not copied, and m_ownedConfig stays with the source. The pointer is
// therefore good only as long as whoever holds that configuration.
void TConfigInstance::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TConfigInstance*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TComponentInstance::bitwiseCopy(source);
    m_config = o->m_config;
}

int TConfigInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TConfigInstance*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    // Restored after the base call so that setConfig sees the real change. If the source's pointer
    // were left in m_config, setConfig would take it as already attached and build no tree.
    TSessionConfig* config = m_config;
    if (TComponentInstance::copyObject(source, flags, copyEngine) != 1) return 0;
    m_config = config;
    // Where an engine copies the whole session, a component the instance does not override
    // follows the session's own configuration.
    TConfigInstance* from = o;
    // The session's component must have its configuration by now, because it is used as it stands:
    // kReferAsIs keeps copyConfig from sending it through the engine again.
    if (copyEngine != nullptr && followsSession(o) != 0) {
        from = dynamic_cast<TConfigInstance*>(sessionComponent());
        if (!QVASSERT(from != nullptr)) return 0;
        flags |= kReferAsIs;
    }
    if (copyConfig(from, flags, copyEngine) != 1) return 0;
    // The values come from the original source even when the configuration came from the session's
    // component, since the source is what holds the overrides.
    return takeSourceValues(*o);
}

// Follows the same path as copyObject, but replaceConfig may update the attached configuration in
// place instead of attaching another.
int TConfigInstance::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TConfigInstance*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    TSessionConfig* config = m_config;
    if (TComponentInstance::replaceObject(source, flags, copyEngine) != 1) return 0;
    m_config = config;
    // Where an engine copies the whole session, a component the instance does not override
    // follows the session's own configuration.
    TConfigInstance* from = o;
    if (copyEngine != nullptr && followsSession(o) != 0) {
        from = dynamic_cast<TConfigInstance*>(sessionComponent());
        if (!QVASSERT(from != nullptr)) return 0;
        flags |= kReferAsIs;
    }
    if (replaceConfig(from, flags, copyEngine) != 1) return 0;
    return takeSourceValues(*o);
}

// Settles which configuration the copy uses. With an engine it is the engine's counterpart, unless
// kReferAsIs is set. Without one, kSeparateConfigCopy makes a private copy. In the remaining cases
// the source's configuration is shared.
int TConfigInstance::copyConfig(TConfigInstance* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    TSessionConfig* config = source->m_config;
    if (config != nullptr && copyEngine != nullptr && (flags & kReferAsIs) == 0) {
        config = dynamic_cast<TSessionConfig*>(copyEngine->processObject(config, 0, nullptr));
        if (!QVASSERT(config != nullptr)) return 0;
    } else if (config != nullptr && copyEngine == nullptr && (flags & kSeparateConfigCopy) != 0) {
        auto* copy = dynamic_cast<TSessionConfig*>(config->createDeepCopy(0, nullptr));
        if (copy == nullptr) return 0;
        // Has to stand before setConfig, which overwrites m_refObjectId with the copy's id and
        // would make this comparison true in any case.
        QVASSERT(copy->getObjectId() == m_refObjectId);
        // Nothing else holds the separate copy: the component keeps it.
        setConfig(copy);
        // Follows setConfig so that m_config already points to the new copy when reset frees a
        // configuration held before.
        m_ownedConfig.reset(copy);
        return 1;
    }
    return setConfig(config);
}

// Differs from copyConfig when there is no engine and a separate copy is wanted: the configuration
// already attached takes over the source's contents, so pointers to it stay valid.
int TConfigInstance::replaceConfig(TConfigInstance* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    TSessionConfig* config = source->m_config;
    if (config != nullptr && copyEngine != nullptr && (flags & kReferAsIs) == 0) {
        config = dynamic_cast<TSessionConfig*>(copyEngine->processObject(config, 0, nullptr));
        if (!QVASSERT(config != nullptr)) return 0;
    } else if (config != nullptr && copyEngine == nullptr && (flags & kSeparateConfigCopy) != 0) {
        if (!QVASSERT(m_config != nullptr)) return 0;
        // A configuration shared by both sides needs no replacement. Otherwise its contents are
        // replaced and setConfig below, given the same pointer, leaves ids and tree alone.
        if (m_config != config && m_config->replaceObject(config, flags, copyEngine) != 1) return 0;
        config = m_config;
    }
    return setConfig(config);
}

int TConfigInstance::countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    if (TComponentInstance::countIds(source, copyEngine, a, b, c) != 1) return 0;
    return countReferredIds(followsSession(), m_config, copyEngine);
}

// A component that follows its session stops after the subject id, because the session's component
// sets the ids of the shared configuration. Otherwise the engine sets them first and the new id is
// then stored here.
int TConfigInstance::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (TComponentInstance::setIds(copyEngine, flags) != 1) return 0;
    if (followsSession() != 0) return 1;
    if (!QVASSERT(m_config != nullptr && copyEngine != nullptr)) return 0;
    if (copyEngine->setIds(m_config, flags) == 0) return 0;
    m_refObjectId = m_config->getObjectId();
    return 1;
}

// Unlike setIds, this does not ask followsSession: whatever configuration is attached is asked for
// its id.
int TConfigInstance::assignIds(TCacheManager* cacheManager) {
    if (TComponentInstance::assignIds(cacheManager) != 0) return -1;
    return assignReferredIds(m_config, cacheManager, m_refObjectId);
}

// The referred configuration moves along, including one shared with the session's component, so
// that component and configuration use the same repository.
void TConfigInstance::changeReposit(TRepositoryBase* repository) {
    TComponentInstance::changeReposit(repository);
    if (m_config != nullptr) m_config->changeReposit(repository);
}

void TConfigInstance::changeStatus() {
    if (m_attributeRoot != nullptr) TRepObjectAttr::changeAttrStatus(m_attributeRoot);
}

// With collector scope 4, a component that is neither modified nor overridden in the instance adds
// nothing. Returns 1 on all paths, so a missing collector does not look like a failed collection.
int TConfigInstance::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr)) return 1;
    if (collector->getScope() == 4 && isModified() == 0 && (m_overrideScope & kOverriddenInInstance) == 0)
        return 1;
    if (m_config != nullptr) collector->addChild(m_config, 4);
    return 1;
}

void TConfigInstance::serialize(QvArchive& ar) const {
    TComponentInstance::serialize(ar);
    // The block is written even without a configuration, because deserialize expects to find one
    // and fails the read if it cannot be opened.
    ar.writeObjectBegin();
    if (m_config != nullptr && serialisesRefObjects(ar) != 0) ar.writeObject(kTagRefObject, m_config);
    ar.writeObjectEnd();
}

void TConfigInstance::deserialize(QvArchive& ar, TObject* parent) {
    TComponentInstance::deserialize(ar, parent);
    if (ar.isFailed()) return;
    if (ar.readObjectBegin() != 0) {
        qvFailRead(ar);
        return;
    }
    // Read by hand: the configuration read is both owned and referred to (m_ownedConfig, m_config),
    // which a field table does not express.
    short tag = 0;
    while (!ar.isFailed() && ar.readNextTag(tag)) {
        if (tag == kTagRefObject) {
            // The component that brings the configuration first keeps it; another component of
            // the same archive that uses it (a session instance's beside its session's) refers
            // to that one.
            TObject* read = ar.readObject();
            // Asks about the object just read, so it must directly follow readObject. It decides
            // who frees the object.
            const bool shared = ar.wasBackReference() != 0;
            auto* config = dynamic_cast<TSessionConfig*>(read);
            if (read != nullptr && config == nullptr) {
                // A first-time object of the wrong class has no other holder and is freed here. A
                // back reference belongs to whoever read it first and must be left alone.
                if (!shared) delete read;
                qvFailRead(ar);
                return;
            }
            if (config != nullptr) {
                if (!shared) m_ownedConfig.reset(config);
                // Assigned directly and not through setConfig, which would delete the tree and
                // overwrite the ids that the base class has just read.
                m_config = config;
            }
        } else {
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- the task component ----

TComponentTaskInstance::TComponentTaskInstance()
    : m_valueDescs(new RWTPtrSortedVector<TDescriptionValuePair>(10)) {}

// The vector holds only pointers, so the pairs are destroyed before it is deleted. The task is not
// freed here.
TComponentTaskInstance::~TComponentTaskInstance() {
    if (m_valueDescs != nullptr) m_valueDescs->clearAndDestroy();
    delete m_valueDescs;
}

TRepositObject* TComponentTaskInstance::getRefObject() const {
    return m_task;
}

// For the task already attached, only id and version are refreshed, while tree and value pairs
// stay. A different task drops both and builds them anew, and null leaves the component detached.
// Returns 0 if the command's values cannot be merged, with the task already attached.
int TComponentTaskInstance::setTask(TRepTask* task) {
    m_refObjectId = task != nullptr ? task->getObjectId() : 0;
    m_refObjectVersion = task == nullptr || task->isReusable() ? 0 : task->getVersionNumber(0);
    if (task == m_task) return 1;
    deleteAttributeTree();
    if (m_valueDescs != nullptr) m_valueDescs->clearAndDestroy();
    m_task = nullptr;
    if (task == nullptr) return 1;
    m_task = task;
    m_refObjectId = task->getObjectId();
    // The qualified name calls TRepositObject's own version of this method, even where the task's
    // class overrides it.
    m_refObjectVersion = task->TRepositObject::getVersionId(0);
    setAttributes();
    // Only commands carry value pairs, so an email component is finished once its tree is built.
    if (isCommand() == 0) return 1;
    auto* command = dynamic_cast<TCommandTask*>(task);
    if (!QVASSERT(command != nullptr)) return 1;
    if (m_valueDescs == nullptr) m_valueDescs = new RWTPtrSortedVector<TDescriptionValuePair>(10);
    int changed = 0;
    // mergeValueDesc reports failure as -1, which becomes the 0 this method uses for failure. The
    // changed flag is needed for the call but not read.
    return TCommandTask::mergeValueDesc(&command->getCommands(), m_valueDescs, 2, changed) == -1 ? 0 : 1;
}

int TComponentTaskInstance::setRefObject(IRepositAttrObject* object) {
    if (object == nullptr) return setTask(nullptr);
    auto* task = dynamic_cast<TRepTask*>(object->getRepositObject());
    if (!QVASSERT(task != nullptr)) return 0;
    return setTask(task);
}

void TComponentTaskInstance::setAttributes() {
    buildAttributeTree(m_task, m_task != nullptr ? m_task->getAttributeRoot() : nullptr);
}

QvUString TComponentTaskInstance::getObjectName() {
    if (!QVASSERT(m_task != nullptr)) return QvUString();
    return m_task->getDispName();
}

QvUString TComponentTaskInstance::getDispName() const {
    return m_task != nullptr ? m_task->getDispName() : QvUString();
}

// m_task is used without a check, so callers must have tested it. For a reusable task, which other
// sessions may use, the component's tree is checked instead, as its overrides are kept there.
TRepObjectAttr* TComponentTaskInstance::chooseValidatedTree(TRepObjectAttr* given) const {
    // A session's own non-reusable task, or one a session instance overrides, is checked as the
    // task holds it.
    if (m_task->isReusable() == 0 &&
        (m_sessionInstance == nullptr || m_overrideScope == kOverriddenInInstance || isModified() != 0))
        return m_task->getAttributeRoot();
    return given != nullptr ? given : m_attributeRoot;
}

int TComponentTaskInstance::validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error,
                                         const QvUChar*, uint32_t, const QvUChar*) {
    if (m_task == nullptr) return 0;
    const QvUString name = m_task->getDispName();
    return m_task->validateAtts(chooseValidatedTree(attr), log, error, name.c_str(), 0, nullptr);
}

int TComponentTaskInstance::validateObj(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar*,
                                        int flag) {
    // Without a referred id no task is expected, so this is settled before the missing-task report
    // below.
    if (m_refObjectId == 0) return 0;
    if (m_task == nullptr) {
        // The task is missing, so the component's type names what cannot be found.
        const QvUString name = getComponentTypeName();
        reportValidationError(log, error, name.c_str(), 32529, 32530, name.c_str());
        return 1;
    }
    const QvUString name = m_task->getDispName();
    return m_task->validateAtts(chooseValidatedTree(attr), log, error, name.c_str(),
                                static_cast<uint32_t>(flag), nullptr) == 0
               ? 1
               : 0;
}

// Adds the value pairs to the base test, since a command can be overridden there while its
// attribute tree is unchanged.
int TComponentTaskInstance::isComponentModified(uint32_t mask) const {
    if (TComponentInstance::isComponentModified(mask) != 0) return 1;
    if (!QVASSERT(m_valueDescs != nullptr)) return 0;
    return TCommandTask::hasOverrides(m_valueDescs, mask) != 0 ? 1 : 0;
}

// Merges the task's present attributes, and a command's values, with the component's own under the
// given mask. Returns 0 on success or when there is no task, and -1 when a merge fails.
int TComponentTaskInstance::updateComponentToInstance(uint32_t mask) {
    if (m_task == nullptr) return 0;
    // The merge needs a tree on the component's side, so one is built from the task if it is
    // missing.
    if (m_attributeRoot == nullptr) setAttributes();
    if (TRepTask::mergeAttributes(m_task->getAttributeRoot(), m_attributeRoot, mask) == -1) return -1;
    if (isCommand() != 0 && m_valueDescs != nullptr && !m_valueDescs->isEmpty()) {
        auto* command = dynamic_cast<TCommandTask*>(m_task);
        int changed = 0;
        if (command != nullptr &&
            TCommandTask::mergeValueDesc(&command->getCommands(), m_valueDescs, mask, changed) == -1)
            return -1;
    }
    return 0;
}

int TComponentTaskInstance::isIdentical(TRepositObject* other, int& identical) {
    if (TComponentInstance::isIdentical(other, identical) != 1) return 0;
    auto* o = static_cast<TComponentTaskInstance*>(other);
    if (m_task == o->m_task) return 1;
    // Two null tasks have already passed as the same pointer, so this catches the case where just
    // one side has a task.
    if (!QVASSERT(m_task != nullptr && o->m_task != nullptr)) return 0;
    // A reusable and a non-reusable task do not count as the same, whatever they contain.
    if (m_task->isReusable() != o->m_task->isReusable()) return 0;
    if (m_task->isIdentical(o->m_task, identical) != 1) return 0;
    if (isCommand() == 0) return 1;
    return TDescriptionValuePair::areValueDescriptionsIdentical(m_valueDescs, o->m_valueDescs);
}

void TComponentTaskInstance::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TComponentTaskInstance*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TComponentInstance::bitwiseCopy(source);
    // The pair vector is owned: the own one stays, the task is borrowed.
    m_task = o->m_task;
}

int TComponentTaskInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TComponentTaskInstance*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    // Kept for the same reason as m_config in the configuration component: setTask compares
    // against this pointer and would skip building the tree if the source's task were already
    // there.
    TRepTask* task = m_task;
    if (TComponentInstance::copyObject(source, flags, copyEngine) != 1) return 0;
    m_task = task;
    if (m_task != nullptr) m_refObjectVersion = m_task->getVersionNumber(0);
    int copied = 0;
    if (followsSession(o) == 0) {
        copied = copyTask(o, flags, copyEngine);
    } else {
        // The own session's task, never the source's: a copy made without an engine holds a
        // session of its own, and the source's session may go first.
        auto* own = dynamic_cast<TComponentTaskInstance*>(sessionComponent());
        if (!QVASSERT(own != nullptr)) return 0;
        copied = copyTask(own, flags | kReferAsIs, copyEngine);
    }
    if (copied != 1) return 0;
    // With no task attached there is nothing the source's values could override, so they are not
    // taken.
    if (m_task == nullptr) return 1;
    return takeSourceValues(*o);
}

int TComponentTaskInstance::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TComponentTaskInstance*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    QVASSERT(o->m_componentType == m_componentType);
    TRepTask* task = m_task;
    if (TComponentInstance::replaceObject(source, flags, copyEngine) != 1) return 0;
    m_task = task;
    int replaced = 0;
    if (followsSession(o) == 0) {
        replaced = replaceTask(o, flags, copyEngine);
    } else {
        // The own session's task, never the source's: a copy made without an engine holds a
        // session of its own, and the source's session may go first.
        auto* own = dynamic_cast<TComponentTaskInstance*>(sessionComponent());
        if (!QVASSERT(own != nullptr)) return 0;
        replaced = replaceTask(own, flags | kReferAsIs, copyEngine);
    }
    if (replaced != 1) return 0;
    if (m_task == nullptr) return 1;
    if (takeSourceValues(*o) != 1) return 0;
    // Set last, because setTask writes this field too and would overwrite a value stored earlier.
    m_refObjectVersion = m_task->getVersionNumber(0);
    return 1;
}

int TComponentTaskInstance::takeSourceValues(const TComponentInstance& source) {
    if (TComponentInstance::takeSourceValues(source) != 1) return 0;
    const auto* o = dynamic_cast<const TComponentTaskInstance*>(&source);
    // The pairs are passed target first and source second, the reverse of the order the base
    // method uses for replaceAttributes, so take care when editing either call.
    if (isCommand() != 0 && QVASSERT(o != nullptr && m_valueDescs != nullptr))
        TDescriptionValuePair::replaceDescriptionValuePairs(m_valueDescs, o->m_valueDescs);
    return 1;
}

// Either of the two flags makes the copy share the source's task. Without them an engine supplies
// the counterpart; with no engine a non-reusable task is deep-copied and a reusable one is shared.
int TComponentTaskInstance::copyTask(TComponentTaskInstance* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    TRepTask* task = source->m_task;
    if (task != nullptr && (flags & (kReferAsIs | kReferTaskAsIs)) == 0) {
        if (copyEngine != nullptr)
            task = dynamic_cast<TRepTask*>(copyEngine->processObject(task, 0, nullptr));
        else if (task->isReusable() == 0)
            task = dynamic_cast<TRepTask*>(task->createDeepCopy(0, nullptr));
        if (!QVASSERT(task != nullptr)) return 0;
    }
    return setTask(task) == 1 ? 1 : 0;
}

// Without an engine, the ids decide. If both sides have id 12, the own task is kept, and a
// non-reusable one takes over the source's contents. If the own id is 12 and theirs 15, a
// non-reusable task is deep-copied and a reusable one is shared. Either refer flag skips all this
// and shares the source's task.
int TComponentTaskInstance::replaceTask(TComponentTaskInstance* source, uint32_t flags,
                                        TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    TRepTask* theirs = source->m_task;
    TRepTask* task = theirs;
    if (theirs != nullptr && (flags & (kReferAsIs | kReferTaskAsIs)) == 0) {
        if (copyEngine != nullptr) {
            task = dynamic_cast<TRepTask*>(copyEngine->processObject(theirs, 0, nullptr));
        } else if (m_task != nullptr && m_task->getObjectId() == theirs->getObjectId() &&
                   m_task->isReusable() == 0) {
            // The very same task has nothing to take from itself.
            if (m_task != theirs && m_task->replaceObject(theirs, flags, copyEngine) != 1) return 0;
            task = m_task;
        } else if (m_task != nullptr && m_task->getObjectId() == theirs->getObjectId()) {
            QVASSERT(theirs->isReusable() != 0);
            task = m_task;
        } else if (theirs->isReusable() == 0) {
            task = dynamic_cast<TRepTask*>(theirs->createDeepCopy(0, nullptr));
        }
        if (!QVASSERT(task != nullptr)) return 0;
    }
    return setTask(task) == 1 ? 1 : 0;
}

int TComponentTaskInstance::countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    if (TComponentInstance::countIds(source, copyEngine, a, b, c) != 1) return 0;
    return countReferredIds(followsSession(), m_task, copyEngine);
}

// A component with no task is finished after the subject id, whereas the configuration component
// asserts that its object is there.
int TComponentTaskInstance::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (TComponentInstance::setIds(copyEngine, flags) != 1) return 0;
    if (followsSession() != 0 || m_task == nullptr) return 1;
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    if (copyEngine->setIds(m_task, flags) == 0) return 0;
    m_refObjectId = m_task->getObjectId();
    return 1;
}

int TComponentTaskInstance::assignIds(TCacheManager* cacheManager) {
    if (TComponentInstance::assignIds(cacheManager) != 0) return -1;
    return assignReferredIds(m_task, cacheManager, m_refObjectId);
}

void TComponentTaskInstance::changeReposit(TRepositoryBase* repository) {
    TComponentInstance::changeReposit(repository);
    if (m_task != nullptr) m_task->changeReposit(repository);
}

int TComponentTaskInstance::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr)) return 1;
    if (collector->getScope() == 4 && isModified() == 0 && (m_overrideScope & kOverriddenInInstance) == 0)
        return 1;
    // Filter bit 8 asks for the component itself as well as the task it refers to.
    if ((collector->getFilter() & 8) != 0) collector->addChild(this, 8);
    if (m_task != nullptr) collector->addChild(m_task, 4);
    return 1;
}

void TComponentTaskInstance::updateOverrideScope(uint32_t scope) {
    TComponentInstance::updateOverrideScope(scope);
    // Value pairs exist to be marked only for a command that refers to a task, so other components
    // stop after the base part.
    if (isCommand() == 0 || m_refObjectId == 0 || m_valueDescs == nullptr) return;
    for (TDescriptionValuePair* pair : *m_valueDescs)
        if (pair != nullptr) pair->updateOverrideScope(scope);
}

// Swaps the component's own copy of a task for the shared reusable one with the same id and task
// type. Returns 1 only if a swap took place, so 0 also covers a component that already uses the
// shared object.
int TComponentTaskInstance::runsFolderTask(TRepTask* shared) {
    if (shared == nullptr || m_task == nullptr || shared == m_task || shared->isReusable() == 0 ||
        shared->getObjectId() != m_task->getObjectId() || shared->getTaskType() != m_task->getTaskType())
        return 0;
    // Assigned directly, because setTask would drop the attribute tree and value pairs, and with
    // them the component's overrides.
    m_task = shared;
    return 1;
}

void TComponentTaskInstance::serialize(QvArchive& ar) const {
    TComponentInstance::serialize(ar);
    ar.writeObjectBegin();
    // A non-reusable task is written even when the context does not ask for referred objects; the
    // configuration component makes no such exception.
    if (m_task != nullptr && (serialisesRefObjects(ar) != 0 || m_task->isReusable() == 0))
        ar.writeObject(kTagRefObject, m_task);
    if (m_valueDescs != nullptr) {
        // The count goes ahead of the elements and the reader loops by it, so it has to match the
        // number of pairs written below.
        const unsigned int handle =
            ar.writeArrayBegin(kTagValueDescs, static_cast<unsigned int>(m_valueDescs->entries()));
        for (const TDescriptionValuePair* pair : *m_valueDescs) ar.writeArrayElement(pair);
        ar.writeArrayEnd(handle);
    }
    ar.writeObjectEnd();
}

void TComponentTaskInstance::deserialize(QvArchive& ar, TObject* parent) {
    TComponentInstance::deserialize(ar, parent);
    if (ar.isFailed()) return;
    if (ar.readObjectBegin() != 0) {
        qvFailRead(ar);
        return;
    }
    // Read by hand: the task is claimed as a shared object of the session's task list and the
    // value pairs go into a sorted list, neither of which a field table expresses.
    short tag = 0;
    while (!ar.isFailed() && ar.readNextTag(tag)) {
        switch (tag) {
            // Stored without setTask, which would delete the tree just read by the base class and
            // clear the value pairs.
            case kTagRefObject:
                // The session's list of component tasks owns the task.
                if (TObject* object = ar.readSharedObject(TRepTask::staticRuntimeClass()))
                    m_task = dynamic_cast<TRepTask*>(object);
                break;
            case kTagValueDescs: {
                const unsigned int n = ar.readArrayCount();
                if (m_valueDescs == nullptr) m_valueDescs = new RWTPtrSortedVector<TDescriptionValuePair>(n);
                // The archive state is tested before each element, so a failed read ends the loop
                // however large the count is.
                for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
                    if (auto* pair = ar.readOwnedObject<TDescriptionValuePair>(
                            TDescriptionValuePair::staticRuntimeClass()))
                        m_valueDescs->insert(pair);
                break;
            }
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}
