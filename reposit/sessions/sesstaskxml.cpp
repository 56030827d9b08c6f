// A session in export documents: the SESSION element written and read back, the routing of its
// SESSIONEXTENSION children to their instances, the completion of an imported session, its merge
// with the mapping as the target folder has it, and the checks it must pass before it is kept.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/sessimpidx.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/treptask.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// These ids serve both directions: exportXMLNode turns the session's into a name with
// getElementName, handleElement switches on the one the context reports, and the factory makes
// child objects by them. The numbers have to agree with the shared XML vocabulary, so changing one
// here alone would break both writing and reading.
enum : int {
    kSesxmlElemAttribute = 1,
    kSesxmlElemConfigRef = 6,
    kSesxmlElemMetaExt = 43,
    kSesxmlElemSession = 88,
    kSesxmlElemComponent = 89,
    kSesxmlElemExtension = 90,
    kSesxmlElemSessInst = 91,
    kSesxmlElemTask = 108,
};
// Ids into the same vocabulary for attributes. Writing passes them to setAttribute, constructUsing
// compares them with the id of each attribute it walks over, and sesxmlName turns them into names
// for look-ups of a single value.
enum : unsigned {
    kSesxmlAttrDescription = 45,
    kSesxmlAttrDsqInstName = 54,
    kSesxmlAttrDsqInstType = 55,
    kSesxmlAttrIsValid = 131,
    kSesxmlAttrMappingName = 152,
    kSesxmlAttrName = 165,
    kSesxmlAttrParent = 194,
    kSesxmlAttrParentType = 197,
    kSesxmlAttrReusable = 238,
    kSesxmlAttrInstanceName = 267,
    kSesxmlAttrSortOrder = 270,
    kSesxmlAttrSubtype = 300,
    kSesxmlAttrTransformationType = 338,
    kSesxmlAttrType = 344,
    kSesxmlAttrVersionNumber = 357,
};
// Message numbers for qvGetMsg. Each text is used as a format, so the arguments at a call must
// follow the order and kinds its text expects; the variadic helpers below pass them on without a
// check of their own.
enum : int {
    kSesxmlMsgDescriptionCut = 32262,
    kSesxmlMsgMissing = 32193,
    kSesxmlMsgBadName = 32210,
    kSesxmlMsgNoMapping = 32200,
    kSesxmlMsgInvalidMapping = 32185,
    kSesxmlMsgBadSortOrder = 32282,
    kSesxmlMsgBadTaskType = 32218,
    kSesxmlMsgTaskRefused = 32222,
    kSesxmlMsgSecondComponent = 32257,
    kSesxmlMsgUnknownChild = 32244,
    kSesxmlMsgBadWidgetType = 32189,
    kSesxmlMsgBadExtensionType = 32181,
    kSesxmlMsgBadSubtype = 32195,
    kSesxmlMsgBadDsqType = 32215,
    kSesxmlMsgNoInstance = 32190,
    kSesxmlMsgNoDsqInstance = 32205,
    kSesxmlMsgUnresolvedRef = 32242,
    kSesxmlMsgNoExtension = 32263,
    kSesxmlMsgMergeFailed = 32204,
    kSesxmlMsgUnknownConnection = 32260,
    kSesxmlMsgDuplicate = 32265,
};
// Object type numbers compared directly in the code. Sources and targets need them because
// handleExtension admits these two even when isWidget() says no, and the session, workflow and
// worklet numbers bar those types from being read as a task inside a session.
constexpr uint32_t kSesxmlSourceType = 1;
constexpr uint32_t kSesxmlTargetType = 2;
constexpr uint32_t kSesxmlMappingType = 21;
constexpr uint32_t kSesxmlSessionType = 68;
constexpr uint32_t kSesxmlWorkletType = 70;
constexpr uint32_t kSesxmlWorkflowType = 71;
// The longest description an import keeps. One of exactly 1999 characters stays whole; one of 2500
// is cut to its first 1999 with a warning, and the import goes on.
constexpr uint32_t kSesxmlMaxDescription = 1999;
// Every attribute, whatever its scope, without partitions.
constexpr int kSesxmlExportAllAttributes = 1;
// The scopes the export context hands a component and an extension.
constexpr unsigned kSesxmlComponentScope = 2;
constexpr unsigned kSesxmlExtensionScope = 1;

// The session's instances by widget type and name ignoring case, for a pass that looks up every
// instance of a mapping of thousands; the first of equal keys stays, as getSessWidgetInstance
// finds it. The list must stay unchanged while the index is used.
class SesxmlInstancesByName {
  public:
    explicit SesxmlInstancesByName(const RWTPtrSortedVector<TSessWidgetInstance>& list) {
        m_index.reserve(list.entries());
        for (TSessWidgetInstance* instance : list)
            if (instance != nullptr)
                m_index.emplace(key(instance->getInstanceName(), instance->getWidgetType()), instance);
    }
    // Returns null when no instance has both the name and the type. The same name under another
    // widget type is no match.
    TSessWidgetInstance* find(const QvUString& name, uint32_t widgetType) const {
        auto found = m_index.find(key(name, widgetType));
        return found != m_index.end() ? found->second : nullptr;
    }

  private:
    // The type fills the first two units, low half first, and the folded name follows: type 1 with
    // the name Src gives 1, 0 and three letters. As the prefix has a fixed length, a type can't
    // run into a name, and two keys are equal only when both parts are.
    static std::u16string key(const QvUString& name, uint32_t widgetType) {
        std::u16string k;
        k.reserve(name.length() + 2);
        k.push_back(static_cast<char16_t>(widgetType & 0xFFFF));
        k.push_back(static_cast<char16_t>(widgetType >> 16));
        for (size_t i = 0; i < name.length(); ++i) k.push_back(qvUFoldCase(name.c_str()[i]));
        return k;
    }

    // Borrowed pointers: the index frees nothing. An instance added to the list later would not be
    // found here, and one deleted would leave a dangling entry.
    std::unordered_map<std::u16string, TSessWidgetInstance*> m_index;
};

// An id the vocabulary does not know gives an empty name rather than a null pointer, so callers
// can use the result directly.
QvUString sesxmlName(unsigned attributeId) {
    const QvUString* name = getAttributeName(static_cast<int>(attributeId));
    return name != nullptr ? *name : QvUString();
}

// Looks one attribute up by name, independent of its position in the element. The checks in
// handleExtension treat an empty result as a missing attribute.
QvUString sesxmlValue(TImportContext* context, unsigned attributeId) {
    return context->getAttrValue(sesxmlName(attributeId));
}

template <class... Args>
QvUString sesxmlText(int number, Args... args) {
    return QvUString::format(qvGetMsg(number).c_str(), args...);
}

// Reports the message and marks the import failed, but does not leave the caller: each call has to
// be followed by its own return. The mark is what onPostCreate tests through getError() between
// its steps.
template <class... Args>
void sesxmlError(TImportContext* context, int number, Args... args) {
    context->reportError(sesxmlText(number, args...), 1);
    context->setError(1);
}

// Whether the session's folder has a default session configuration, asked where the merge asks:
// the session's cache, else its repository.
bool sesxmlHasDefaultConfig(TSessionTask& session) {
    // With a cache at hand its answer is final and the repository is not asked. The repository's
    // answer counts only if the call returns 0 and the id it filled in is not 0; the version and
    // the extra value are needed for the call alone.
    if (TCacheManager* cache = session.getCacheManager()) return cache->getDefaultSessionConfigId() != 0;
    TRepositoryBase* repository = session.getRepository();
    unsigned id = 0, version = 0, extra = 0;
    return repository != nullptr &&
           repository->getDefaultSessionConfigId(session.getSubjectId(0), id, version, extra) == 0 && id != 0;
}

// Used inside messages, so a missing repository yields an empty text instead of stopping the
// report.
QvUString sesxmlTypeName(TRepositoryBase* repository, uint32_t type) {
    QvUString name;
    if (repository != nullptr) objectTypeToText(repository, type, name);
    return name;
}

// A child made for an element through the context's factory; null (the import marked failed)
// when the factory knows no such pair or the object is of another class.
template <class T>
std::unique_ptr<T> sesxmlCreate(TImportContext* context, int elementId) {
    // The -1 stands where the task branch of handleElement passes a type id: the elements made
    // here are told apart by their element id alone.
    TRepositObject* made = context->createObject(elementId, -1);
    if (made == nullptr) {
        context->setError(1);
        return nullptr;
    }
    auto* typed = dynamic_cast<T*>(made);
    if (!QVASSERT(typed != nullptr)) {
        // Nobody else has taken the object yet, so one of the wrong class must be freed here
        // before the pointer is dropped.
        delete made;
        context->setError(1);
        return nullptr;
    }
    return std::unique_ptr<T>(typed);
}

// The session's parts taken out into a record for the merge; the session's lists end empty and
// the record owns the parts.
void moveSessionPartsToInfo(TSessionTask* session, TSessionInfo* info) {
    // Each pointer is first copied into the record and the session's lists are emptied only
    // afterwards. In between both sides hold the same parts, so nothing that frees parts may run
    // before the four calls at the end; a part left in a list would then have two owners. Null
    // entries are not carried over.
    for (TComponentInstance* component : session->getComponents())
        if (QVASSERT(component != nullptr)) info->getComponents().insert(component);
    for (TRepSessionExtension* extension : session->getSessionExtensions())
        if (QVASSERT(extension != nullptr)) info->getSessionExtensions().insert(extension);
    for (TSessWidgetInstance* instance : session->getSessWidgetInstances())
        if (QVASSERT(instance != nullptr)) info->getSessWidgetInstances().insert(instance);
    for (TSessFileRef* ref : session->getFileRefs())
        if (QVASSERT(ref != nullptr)) info->getFileRefs().insert(ref);
    session->releaseComponents();
    session->getSessionExtensions().clear();
    session->getSessWidgetInstances().clear();
    session->getFileRefs().clear();
}

}  // namespace

const QvUString& TSessionTask::getSessionName() const {
    return m_name;
}

// ---- writing ----

int TSessionTask::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // Returns 0 when everything was written and -1 at the first failure. A failure after the
    // element was added leaves it under the parent with whatever had been written by then, so a
    // caller must not take the presence of the node for success.
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    // The parts written below come from the session's own lists, so they have to be loaded before
    // anything is read from them.
    if (deepFetch(0) != 0) return -1;
    const QvUString* elementName = getElementName(kSesxmlElemSession);
    if (!QVASSERT(elementName != nullptr)) return -1;
    TXMLNode node = parent->addChild(TElement(*elementName, nullptr));
    // Handed out before the attributes and children are written, so the caller holds the node even
    // if a later step returns -1.
    if (newNode != nullptr) *newNode = node;
    node.setAttribute(kSesxmlAttrName, getSessionName());
    node.setAttribute(kSesxmlAttrDescription, m_description);
    node.setBoolAttribute(kSesxmlAttrReusable, m_reusable);
    // A session is no more valid than the mapping it runs.
    node.setBoolAttribute(kSesxmlAttrIsValid,
                          m_isValid != 0 && (m_mapping == nullptr || m_mapping->isValid() != 0));
    node.setAttribute(kSesxmlAttrVersionNumber, getVersionNumber(0));
    if (m_mapping != nullptr) node.setAttribute(kSesxmlAttrMappingName, m_mapping->getName());
    QvUString sortOrder;
    // The order is written as a name, not as its number; constructUsing turns the name back with
    // getSortOrderId. A number without a name ends the export.
    if (getSortOrderName(static_cast<int>(m_sortOrder), sortOrder) != 0) return -1;
    node.setAttribute(kSesxmlAttrSortOrder, sortOrder);

    const QvUChar* parentName = parent->getName();
    // A session that is not reusable normally sits inside its owner's element, which already tells
    // whose it is. Written directly under FOLDER it loses that, so the owner's path and type are
    // added as attributes. A reusable session, or one nested under another element, gets neither.
    if (m_reusable == 0 && parentName != nullptr && QvUString(parentName).equalsIgnoreCase(u"FOLDER") != 0) {
        const QvUChar* path = context.getNRPath(this);
        QVASSERT(path != nullptr);
        node.setAttribute(kSesxmlAttrParent, path != nullptr ? QvUString(path) : QvUString());
        const unsigned parentType = context.getNRParentType(this);
        QVASSERT(parentType != 0);
        // The repository of the export goes first and the session's own is the fallback. If
        // neither exists, or the parent type is 0, the attribute is still written, with an empty
        // value.
        TRepositoryBase* repository = context.getReposit() != nullptr ? context.getReposit() : m_repository;
        const TRepObjectType* type =
            repository != nullptr && parentType != 0 ? repository->getObjectType(parentType) : nullptr;
        node.setAttribute(kSesxmlAttrParentType,
                          type != nullptr ? type->getObjectName().toUpper() : QvUString());
    }

    // Instances must be written before the extensions: on reading, handleExtension looks up the
    // instance by name among those already read, and an extension met too early would be dropped
    // with a warning.
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->exportXMLNode(&node, context, nullptr) != 0) return -1;
    for (TComponentInstance* component : m_components) {
        if (component == nullptr) continue;
        // Set again for each component, so that every one starts from this scope whatever the
        // writing of the one before left in the context. The extensions below follow the same
        // pattern with their own scope.
        context.setObjectScope(kSesxmlComponentScope);
        if (component->exportXMLNode(&node, context, nullptr) != 0) return -1;
    }
    for (TRepSessionExtension* extension : m_extensions) {
        if (extension == nullptr) continue;
        context.setObjectScope(kSesxmlExtensionScope);
        if (extension->exportXMLNode(&node, context, nullptr) != 0) return -1;
    }
    if (!QVASSERT(m_attributes != nullptr)) return -1;
    m_attributes->clearUsedFlag();
    if (exportObjectAttributes(&node, this, kSesxmlExportAllAttributes, 0, 0) != 0) return -1;
    // A host that lists no extension domains leaves the defaults out; the values held are written.
    (void)setDefaultMetaExtVal(1);
    RWTValOrderedVector<TRepMMDMetaExt*> metaExtensions(16);
    // Collected after the call that fills in defaults, so that values it added are in the list.
    // Values marked deleted are passed over when writing.
    getAllMetaExtVals(metaExtensions);
    for (TRepMMDMetaExt* extension : metaExtensions)
        if (extension != nullptr && extension->isDeleted() == 0 &&
            extension->exportXMLNode(&node, context, nullptr) != 0)
            return -1;
    return 0;
}

// ---- reading ----

int TSessionTask::constructUsing(TImportContext* context) {
    // Returns 1 when the session can go on to its children and 0 when it is refused. The
    // attributes are gathered first, then checked, then the mapping is found in the folder; the
    // session's attributes and ids are set up only once the mapping is known to exist and to be
    // valid.
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    if (!QVASSERT(repository != nullptr)) return 0;
    changeReposit(repository);
    setCurObjVersion(1);
    // These two are kept aside during the loop because attributes come in document order: finding
    // the mapping needs the session's name as well, and a bad sort order is reported with that
    // name.
    QvUString mappingName;
    QvUString sortOrder;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (static_cast<unsigned>(reader.getAttributeID())) {
            case kSesxmlAttrName:
                m_name = reader.getValue();
                break;
            case kSesxmlAttrDescription:
                m_description = reader.getValue();
                break;
            case kSesxmlAttrReusable:
                m_reusable = reader.getBoolValue();
                break;
            case kSesxmlAttrIsValid:
                m_isValid = reader.getBoolValue();
                break;
            case kSesxmlAttrMappingName:
                mappingName = reader.getValue();
                break;
            case kSesxmlAttrSortOrder:
                sortOrder = reader.getValue();
                break;
            default:  // written for readers, or not ours
                break;
        }
    }
    const QvUString& element = context->getElementName();
    // Checked before the rest because nearly all the messages that follow quote the session's
    // name.
    if (m_name.isEmpty()) {
        sesxmlError(context, kSesxmlMsgMissing, u"NAME", element.c_str());
        return 0;
    }
    if (m_description.length() > kSesxmlMaxDescription) {
        m_description = m_description.subString(0, kSesxmlMaxDescription);
        context->reportWarning(sesxmlText(kSesxmlMsgDescriptionCut, getSessionName().c_str(),
                                          static_cast<int>(kSesxmlMaxDescription), element.c_str()),
                               1);
    }
    TCacheManager* cache = context->getCacheManager();
    if (!QVASSERT(cache != nullptr)) return 0;
    // A result of 0 means the name was refused. The reusable flag is part of the question, which
    // is why the check waits until all attributes have been read.
    if (checkTaskName(m_name, m_reusable, nullptr) == 0) {
        sesxmlError(context, kSesxmlMsgBadName, getSessionName().c_str(), element.c_str());
        return 0;
    }
    if (mappingName.isEmpty()) {
        sesxmlError(context, kSesxmlMsgMissing, u"MAPPINGNAME", element.c_str());
        return 0;
    }
    m_mappingId = 0;
    QvUString resolved;
    // The context may answer with another mapping name to use in place of the document's. An empty
    // answer keeps the name as written; a replacement is also the one quoted in the messages
    // below.
    if (context->lookupSessionMapping(mappingName, m_name, resolved) != 0) {
        sesxmlError(context, kSesxmlMsgNoMapping, mappingName.c_str(), getSessionName().c_str());
        return 0;
    }
    if (!resolved.isEmpty()) mappingName = resolved;
    m_mapping = nullptr;
    // Only an import folder cache can find and expand a mapping by name. With any other kind of
    // cache the pointer is null, the id stays 0 and the session is refused by the next check.
    auto* folder = dynamic_cast<TImportFolderCache*>(cache);
    if (folder != nullptr) {
        m_mappingId = folder->getObjectID(mappingName, kSesxmlMappingType, QvUString(), 0);
        if (m_mappingId != 0)
            m_mapping = sessionFormOf(folder->getExpandedMapping(m_mappingId, 0, 0, 0, 1, 1));
    }
    // One test covers three cases: the cache is no import folder cache, the folder has no mapping
    // of that name, or the mapping was found but could not be expanded.
    if (m_mapping == nullptr) {
        sesxmlError(context, kSesxmlMsgNoMapping, mappingName.c_str(), getSessionName().c_str());
        return 0;
    }
    // An invalid mapping refuses the session outright, whatever the session's own ISVALID
    // attribute said.
    if (m_mapping->isValid() == 0) {
        sesxmlError(context, kSesxmlMsgInvalidMapping, mappingName.c_str(), getSessionName().c_str());
        return 0;
    }
    // Without a SORTORDER attribute the value the object already had stays. A name that is not
    // known is an error, not a reason to fall back to that value.
    if (!sortOrder.isEmpty()) {
        int id = 0;
        if (getSortOrderId(sortOrder, id) != 0) {
            sesxmlError(context, kSesxmlMsgBadSortOrder, sortOrder.c_str(), getSessionName().c_str());
            return 0;
        }
        m_sortOrder = static_cast<uint32_t>(id);
    }
    setAttributes();
    // The defaults are filled in again whenever they are asked for (copy, merge, export).
    (void)setDefaultMetaExtVal(0);
    setupTCTFlag();
    setupTransAggAndRecoveryFlags();
    if (!QVASSERT(assignIds(cache) == 0)) return 0;
    m_subjectId = repository->getProjId();
    m_bFetched = 1;
    // Ids were assigned through the import cache just above; with the handler flag set, the
    // session is then attached to the cache of the target folder. The folder pointer can't be null
    // here, since without it m_mapping would have stayed null and the session would have been
    // refused.
    if (context->getHandlerFlag() != 0) {
        TCacheManager* target = folder != nullptr ? folder->getTargetCacheMgr() : nullptr;
        QVASSERT(target != nullptr);
        m_pCacheManager = target;
    } else {
        m_pCacheManager = cache;
    }
    return 1;
}

// Reads one child element and returns the object that stands for it, or null when the child is not
// kept. Null alone doesn't mean failure: the context's error tells a refused import from a child
// that was merely left out. In the branches that create an object, a smart pointer owns it until a
// list or cache takes it, so the early returns free it.
TRepositObject* TSessionTask::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const QvUString& element = context->getElementName();
    switch (context->getElementId()) {
        case kSesxmlElemAttribute: {
            // A type without attributes leaves every named one out, with a warning.
            TRepObjectAttr* attribute =
                context->handleTableAttribute(m_attributes, nullptr, this, 0, 0, nullptr, nullptr);
            if (attribute == nullptr) return nullptr;
            attribute->setOverrideScope(1);
            // The value went into the session's own attribute table, so there is no separate child
            // object to return.
            return this;
        }
        case kSesxmlElemTask: {
            const QvUString typeText = sesxmlValue(context, kSesxmlAttrType);
            const TRepObjectType* type =
                m_repository != nullptr ? m_repository->getObjectType(typeText) : nullptr;
            const uint32_t typeId = type != nullptr ? type->getObjectType() : 0;
            // Being a task type isn't enough: sessions, worklets and workflows are turned away by
            // number, whatever isTask() says, so type 68 ends here with an error.
            if (type == nullptr || type->isTask() == 0 || typeId == kSesxmlSessionType ||
                typeId == kSesxmlWorkflowType || typeId == kSesxmlWorkletType) {
                sesxmlError(context, kSesxmlMsgBadTaskType, typeText.c_str(), element.c_str());
                return nullptr;
            }
            TRepositObject* made = context->createObject(kSesxmlElemTask, static_cast<int>(typeId));
            if (made == nullptr) {
                context->setError(1);
                return nullptr;
            }
            // Owned here until the cache accepts the task, so that a failed reading or a refusal
            // by the cache frees it.
            std::unique_ptr<TRepositObject> owned(made);
            if (made->constructUsing(context) != 1) {
                context->setError(1);
                return nullptr;
            }
            auto* task = dynamic_cast<TRepTask*>(made);
            if (!QVASSERT(task != nullptr)) {
                context->setError(1);
                return nullptr;
            }
            // A task a session runs belongs to that session alone.
            if (task->m_reusable == 1) task->m_reusable = 0;
            TCacheManager* cache = context->getCacheManager();
            if (cache == nullptr || cache->addTask(task) != 0) {
                sesxmlError(context, kSesxmlMsgTaskRefused, task->getName().c_str(), typeText.c_str());
                return nullptr;
            }
            // The cache that took it frees it.
            owned.release();
            m_cacheTasks.push_back(task);
            // onPostCreate walks this list to complete the tasks, ahead of the session's
            // instances.
            m_componentTasks.append(task);
            return task;
        }
        case kSesxmlElemComponent:
        case kSesxmlElemConfigRef: {
            // The two elements share this branch; the element id passed on tells the factory which
            // of them to build for.
            std::unique_ptr<TComponentInstance> component =
                sesxmlCreate<TComponentInstance>(context, context->getElementId());
            if (!component) return nullptr;
            // Set before the component reads itself, so that its reader can already reach the
            // session.
            component->m_session = this;
            if (component->constructUsing(context) != 1) {
                context->setError(1);
                return nullptr;
            }
            // A session holds one component of each type, and the second is an error rather than a
            // replacement. The scan must come before the new component is added, or it would find
            // itself.
            for (const TComponentInstance* held : m_components)
                if (held != nullptr && held->m_componentType == component->m_componentType) {
                    sesxmlError(context, kSesxmlMsgSecondComponent, component->getComponentTypeName().c_str(),
                                getSessionName().c_str());
                    return nullptr;
                }
            component->setModified(1);
            m_components.push_back(component.get());
            return component.release();
        }
        case kSesxmlElemExtension:
            return handleExtension(context);
        case kSesxmlElemSessInst: {
            std::unique_ptr<TSessWidgetInstance> instance =
                sesxmlCreate<TSessWidgetInstance>(context, kSesxmlElemSessInst);
            if (!instance) return nullptr;
            instance->setSessionTask(this);
            // Called ahead of each instance's reading, as the reader looks the mapping up by name.
            // The matching end() is the first thing onPostCreate does, so the mapping must not
            // change between the two.
            TSessMappingIndex::begin(this, m_mapping);
            // A refused instance was reported by its own reader; the session goes on without it.
            if (instance->constructUsing(context) != 1) return nullptr;
            // Numbered only after its reader accepted it, so a refused instance uses up no id. The
            // id must be in place before the extensions are read, because handleExtension copies
            // it into the extension as their link.
            instance->setInstanceId(nextSessWidgInstId());
            TSessWidgetInstance* taken = instance.release();
            addSessWidgetInstance(taken);
            return taken;
        }
        case kSesxmlElemMetaExt: {
            std::unique_ptr<TRepMMDMetaExt> extension =
                sesxmlCreate<TRepMMDMetaExt>(context, kSesxmlElemMetaExt);
            if (!extension) return nullptr;
            if (extension->constructUsing(context) != 1) {
                context->setError(1);
                return nullptr;
            }
            extension->setMxObjectType(getObjectType());
            // handleMetaExt keeps the value or frees it.
            return handleMetaExt(context, extension.release());
        }
        // An unknown child element fails the import, while an unknown attribute of the session is
        // simply passed over in constructUsing.
        default:
            sesxmlError(context, kSesxmlMsgUnknownChild, element.c_str(),
                        m_repository != nullptr ? getTaskTypeName().c_str() : u"");
            return nullptr;
    }
}

// Checks the element's attributes, makes an extension from the repository's definition, ties it to
// its session instance and gives it one partition for each partition of the instance that governs
// it. Bad or missing attributes fail the import; an instance that can't be found only costs the
// extension, with a warning. The instances must have been read before this runs.
TRepSessionExtension* TSessionTask::handleExtension(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    TRepositoryBase* repository = context->getReposit();
    if (!QVASSERT(repository != nullptr)) return nullptr;
    const QvUString& element = context->getElementName();
    const QvUString name = sesxmlValue(context, kSesxmlAttrName);
    const QvUString typeText = sesxmlValue(context, kSesxmlAttrType);
    const QvUString subtypeText = sesxmlValue(context, kSesxmlAttrSubtype);
    const QvUString instanceName = sesxmlValue(context, kSesxmlAttrInstanceName);
    const QvUString dsqName = sesxmlValue(context, kSesxmlAttrDsqInstName);
    const QvUString dsqTypeText = sesxmlValue(context, kSesxmlAttrDsqInstType);
    const QvUString widgetTypeText = sesxmlValue(context, kSesxmlAttrTransformationType);
    uint32_t widgetType = 0;
    // The transformation type may be absent; the type then stays 0 and the instance is looked up
    // with 0. When it is given, it has to be a widget type, a source or a target.
    if (!widgetTypeText.isEmpty()) {
        const TRepObjectType* type = repository->getObjectType(widgetTypeText);
        const uint32_t id = type != nullptr ? type->getObjectType() : 0;
        if (type == nullptr ||
            (type->isWidget() == 0 && id != kSesxmlSourceType && id != kSesxmlTargetType)) {
            sesxmlError(context, kSesxmlMsgBadWidgetType, widgetTypeText.c_str(), element.c_str());
            return nullptr;
        }
        widgetType = id;
    }
    // The three attributes are tested in this order and the first empty one is reported. NAME is
    // not among them, so an extension without a name is accepted here.
    for (const auto& [value, attribute] : {std::pair<const QvUString*, const char16_t*>{&typeText, u"TYPE"},
                                           {&subtypeText, u"SUBTYPE"},
                                           {&instanceName, u"SINSTANCENAME"}})
        if (value->isEmpty()) {
            sesxmlError(context, kSesxmlMsgMissing, attribute, element.c_str());
            return nullptr;
        }
    const uint32_t extensionType = TRepSessionExtension::getSessExtnTypeFromName(typeText);
    if (extensionType == 0) {
        sesxmlError(context, kSesxmlMsgBadExtensionType, typeText.c_str(), element.c_str());
        return nullptr;
    }
    int subtype = 0;
    // A subtype name is looked up within its extension type, so the type has to be settled first.
    if (getExtensionSubTypeId(repository, extensionType, &subtype, subtypeText) != 0) {
        sesxmlError(context, kSesxmlMsgBadSubtype, subtypeText.c_str(), typeText.c_str(), element.c_str());
        return nullptr;
    }
    uint32_t dsqType = 0;
    // A source takes its partitions and later its extension id from its source qualifier, so the
    // qualifier's name and type are required. For other types the checks are skipped: a target
    // that carries a qualifier name keeps the name, but its qualifier type stays 0.
    if (widgetType == kSesxmlSourceType) {
        if (dsqName.isEmpty()) {
            sesxmlError(context, kSesxmlMsgMissing, u"DSQINSTNAME", element.c_str());
            return nullptr;
        }
        if (dsqTypeText.isEmpty()) {
            sesxmlError(context, kSesxmlMsgMissing, u"DSQINSTTYPE", element.c_str());
            return nullptr;
        }
        const TRepObjectType* type = repository->getObjectType(dsqTypeText);
        if (type == nullptr || type->isDSQWidget() == 0) {
            sesxmlError(context, kSesxmlMsgBadDsqType, dsqTypeText.c_str(), element.c_str());
            return nullptr;
        }
        dsqType = type->getObjectType();
    }
    TRepSessionExtension* definition =
        repository->getExtensionObject(extensionType, static_cast<uint32_t>(subtype));
    if (!QVASSERT(definition != nullptr)) return nullptr;
    // The definition belongs to the repository and is shared, so the values set below go into a
    // deep copy. The two pointers here are the same object: one owns it through the early returns,
    // the other gives access to its class.
    std::unique_ptr<TRepositObject> copied(definition->createDeepCopy(0, nullptr));
    auto* extension = dynamic_cast<TRepSessionExtension*>(copied.get());
    if (!QVASSERT(extension != nullptr)) return nullptr;
    extension->setRepository(m_repository);
    extension->setSession(this);
    extension->setWidgetType(widgetType);
    extension->setAttributes();
    TSessWidgetInstance* instance = getSessWidgetInstance(instanceName, widgetType);
    // No error is set here, so the import continues without this extension. If the mapping
    // instance can't do without one, onPostCreate refuses the session later.
    if (instance == nullptr) {
        context->reportWarning(
            sesxmlText(kSesxmlMsgNoInstance, instanceName.c_str(), widgetTypeText.c_str(), element.c_str()),
            1);
        return nullptr;
    }
    extension->setSessWidgInstId(instance->getInstanceId());
    // Zero until onPostCreate gives out the real ids, which it can do only when all instances and
    // extensions are known.
    extension->setExtnId(0);
    // The instance whose partitions count. It is the extension's own, except for a source: a
    // source read through a qualifier with partitions 1 and 2 gets two extension partitions with
    // those ids, whatever the source instance itself holds.
    TSessWidgetInstance* owner = instance;
    if (widgetType == kSesxmlSourceType) {
        owner = getSessWidgetInstance(dsqName, dsqType);
        if (owner == nullptr) {
            sesxmlError(context, kSesxmlMsgNoDsqInstance, dsqName.c_str(), dsqTypeText.c_str(),
                        instanceName.c_str());
            return nullptr;
        }
    }
    // An instance without partitions is given a single default one, so that the loop below has
    // something to copy and the extension does not end up with none.
    if (owner->getPartitions().isEmpty()) {
        owner->setNumPartitions(1);
        owner->createDefaultWidgetPartitions(nullptr, 0);
    }
    RWTPtrOrderedVector<TExtnPartition>* partitions = extension->getPartitions();
    if (!QVASSERT(partitions != nullptr)) return nullptr;
    for (TWidgetPartition* partition : owner->getPartitions()) {
        if (partition == nullptr) continue;
        auto made = std::make_unique<TExtnPartition>();
        // Id and name are taken over from the instance's partition, which keeps the two lists
        // matched one to one.
        made->setPartitionId(partition->getPartitionId());
        made->setName(partition->getObjectName());
        made->changeReposit(m_repository);
        made->setExtension(extension);
        made->setAttributes();
        made->setConnectionRefs();
        partitions->append(made.release());
    }
    // Kept so that onPostCreate can find the qualifier again and give this extension the
    // qualifier's id.
    extension->setDsqInstanceName(dsqName);
    extension->setDsqWidgetType(dsqType);
    extension->setName(name);
    // Ownership passes to the session's list here. No step that can refuse the extension may be
    // placed after this line, since nothing would free it.
    copied.release();
    addExtension(extension);
    return extension;
}

// ---- completing an imported session ----

void TSessionTask::onPostCreate(int phase, TImportContext* context) {
    // Every instance element has been read: the look-ups of the mapping by name are over.
    TSessMappingIndex::end(this);
    if (!QVASSERT(context != nullptr)) return;
    // Phase 0 does the whole job; phase 1 stops after the children are completed and the extension
    // ids given out, and phase 32 runs just the merge and the checks. Other values end here.
    if (phase != 0 && phase != 1 && phase != 32) return;
    if (phase == 0 || phase == 1) {
        for (TRepTask* task : m_componentTasks) {
            if (task == nullptr) continue;
            task->onPostCreate(0, context);
            if (context->getError() != 0) return;
        }
        for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
            if (instance == nullptr) continue;
            instance->onPostCreate(0, context);
            if (context->getError() != 0) return;
        }
        RWTValOrderedVector<TRepMMDMetaExt*> metaExtensions(16);
        getAllMetaExtVals(metaExtensions);
        if (!metaExtensions.isEmpty()) {
            // The session is made the context's current object while its metadata extensions
            // complete. The former one is put back before the error is tested, so a failure
            // doesn't leave the session there.
            TRepositObject* previous = context->getCurrentObject();
            context->setCurrentObject(this);
            for (TRepMMDMetaExt* extension : metaExtensions)
                if (extension != nullptr) extension->onPostCreate(0, context);
            context->setCurrentObject(previous);
            if (context->getError() != 0) return;
        }
        // By now each component must have found the object it refers to; an id of 0 means it did
        // not, and the first such component fails the import.
        for (const TComponentInstance* component : m_components)
            if (component != nullptr && component->m_refObjectId == 0) {
                sesxmlError(context, kSesxmlMsgUnresolvedRef, u"REFOBJECTNAME",
                            component->getObjectTypeName().c_str());
                return;
            }
        if (!QVASSERT(m_mapping != nullptr)) return;
        // Instances by name and extensions by their instance, so that each mapping instance finds
        // its own at once.
        const SesxmlInstancesByName instances(m_sessWidgetInstances);
        std::unordered_map<uint32_t, TSessWidgetInstance*> instancesById;
        instancesById.reserve(m_sessWidgetInstances.entries());
        for (TSessWidgetInstance* instance : m_sessWidgetInstances)
            if (instance != nullptr) instancesById.emplace(instance->getInstanceId(), instance);
        // One extension for each session instance, keyed by the instance id that handleExtension
        // stored.
        std::unordered_map<uint32_t, TRepSessionExtension*> byInstance;
        byInstance.reserve(m_extensions.entries());
        for (TRepSessionExtension* extension : m_extensions) {
            // emplace says whether the key was new, so a first extension continues the loop and
            // only a repeated one falls through. With two extensions for instance 5, the second
            // reaches the error below.
            if (extension == nullptr || byInstance.emplace(extension->getSessWidgInstId(), extension).second)
                continue;
            // An instance's extension written twice: the second would take no id of its own,
            // and the session could not say which one the instance runs.
            auto owner = instancesById.find(extension->getSessWidgInstId());
            // Found only for the message: the mapping instance's name says more to the reader, and
            // the extension's own name is used if the instance can't be traced.
            const TWidgetInstance* mapped =
                owner != instancesById.end() ? owner->second->getWidgetInstance() : nullptr;
            sesxmlError(context, kSesxmlMsgDuplicate,
                        mapped != nullptr ? mapped->getInstanceName().c_str() : extension->getName().c_str(),
                        u"SESSIONEXTENSION");
            return;
        }
        // Ids are given in the order of the mapping's instances, not in the order of the document.
        // Sources are left out because they get their qualifier's id in the second loop.
        for (TWidgetInstance* mappingInstance : m_mapping->m_widgetInstances) {
            if (mappingInstance == nullptr || mappingInstance->getWidgetType() == kSesxmlSourceType) continue;
            TSessWidgetInstance* instance =
                instances.find(mappingInstance->getInstanceName(), mappingInstance->getWidgetType());
            TRepSessionExtension* found = nullptr;
            if (instance != nullptr) {
                auto it = byInstance.find(instance->getInstanceId());
                if (it != byInstance.end()) {
                    found = it->second;
                    // Extension and instance must carry the same id, as getSessionExtension finds
                    // an extension by the pair of instance id and extension id.
                    found->setExtnId(nextExtensionId());
                    instance->setExtensionId(found->getExtnId());
                }
            }
            const RWTPtrOrderedVector<TWidgetDependency>* dependencies = mappingInstance->getDependencies();
            // An extension is compulsory for a source qualifier, a generated one, and a target
            // that has at least one dependency. A target without dependencies, or any other
            // transformation, may go without.
            const bool needsOne = mappingInstance->isDSQWidget() != 0 ||
                                  mappingInstance->isGeneratedDSQ() != 0 ||
                                  (mappingInstance->getWidgetType() == kSesxmlTargetType &&
                                   dependencies != nullptr && !dependencies->isEmpty());
            if (needsOne && found == nullptr) {
                sesxmlError(context, kSesxmlMsgNoExtension, mappingInstance->getInstanceName().c_str(),
                            sesxmlTypeName(m_repository, mappingInstance->getWidgetType()).c_str());
                return;
            }
        }
        // A separate pass, because a source can only copy its qualifier's id after the loop above
        // has numbered all the qualifiers.
        for (TRepSessionExtension* extension : m_extensions) {
            if (extension == nullptr) continue;
            // One extension with two or more partitions is enough to mark the whole session
            // partitioned; the flag is not cleared for the others.
            if (extension->getNumberOfPartitions() > 1) m_bSessionPartitioned = 1;
            if (extension->getWidgetType() != kSesxmlSourceType) continue;
            TSessWidgetInstance* qualifier =
                instances.find(extension->getDsqInstanceName(), extension->getDsqWidgetType());
            auto own = instancesById.find(extension->getSessWidgInstId());
            if (qualifier == nullptr || own == instancesById.end()) continue;
            // A source's extension shares the id of its source qualifier's.
            TRepSessionExtension* shared =
                getSessionExtension(qualifier->getInstanceId(), qualifier->getExtensionId());
            if (!QVASSERT(shared != nullptr)) continue;
            // If the qualifier's extension has id 7, the source's extension and the source's
            // session instance both become 7, which makes the three agree.
            extension->setExtnId(shared->getExtnId());
            own->second->setExtensionId(shared->getExtnId());
        }
    }
    if (phase == 0 || phase == 32) {
        // The look-up tables above belong to the block just closed, which matters here: the merge
        // takes the instances out of the session's lists and would make those tables stale.
        mergeImportedSession(context);
        // A session the merge could not complete (no default configuration in the folder, say)
        // fails as it stands: its checks would only read the parts the merge left out.
        if (context->getError() != 0) return;
        // Each step runs only if the one before let the session through. The missing extension is
        // looked for after the merge, because it is the merged lists that must be complete, and
        // the general validation comes last, on a session whose partitions have passed.
        if (refuseQualifierWithoutExtension(context)) return;
        if (corruptValiate(context) == 2) return;
        validateObj(nullptr, context->getMessageStream(), nullptr, nullptr, 1);
    }
}

// Returns true after reporting the first qualifier that has no session instance, or whose instance
// has no extension; later ones are not reported. A session without a mapping has nothing to
// compare and gives false.
bool TSessionTask::refuseQualifierWithoutExtension(TImportContext* context) {
    if (m_mapping == nullptr) return false;
    // The merge rebuilds the readers from the sources each qualifier reads: a qualifier the
    // document names no source instance for keeps none, and a copy of the session could not be
    // matched by its readers.
    std::unordered_map<uint32_t, const TSessWidgetInstance*> byMapped;
    byMapped.reserve(m_sessWidgetInstances.entries());
    for (const TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->getWidgetInstance() != nullptr)
            byMapped.emplace(instance->getWidgetInstance()->getObjectId(), instance);
    RWTValOrderedVector<TWidgetInstance*> qualifiers(8);
    m_mapping->getAllDSQInstances(qualifiers);
    for (TWidgetInstance* qualifier : qualifiers) {
        if (qualifier == nullptr) continue;
        auto bound = byMapped.find(qualifier->getObjectId());
        // Both conditions have to hold: a session instance bound to this very mapping instance by
        // object id, and an extension under that instance's pair of ids.
        if (bound != byMapped.end() &&
            getSessionExtension(bound->second->getInstanceId(), bound->second->getExtensionId()) != nullptr)
            continue;
        sesxmlError(context, kSesxmlMsgNoExtension, qualifier->getInstanceName().c_str(),
                    sesxmlTypeName(m_repository, qualifier->getWidgetType()).c_str());
        return true;
    }
    return false;
}

// Empties the session into a record and lets mergeSessionInfo build it up again from that record.
// The record lives to the end of the function, so it is still there for the report of differences;
// whatever it still owns goes with it.
void TSessionTask::mergeImportedSession(TImportContext* context) {
    updateOverrideScope(1);
    auto info = std::make_unique<TSessionInfo>();
    moveSessionPartsToInfo(this, info.get());
    // The lists are empty now, so the numbering of extensions and instances starts over, and ids
    // noted before the merge must not be relied on after it.
    m_lastExtensionId = 0;
    m_lastSessWidgInstId = 0;
    m_bFetched = 1;
    // No output stream is attached during the merge itself. It is set just for the report of
    // differences and taken away again, so that the session keeps no pointer to a stream owned
    // elsewhere.
    m_pOutputStream = nullptr;
    // Only -1 counts as failure. The parts were already moved out at that point, so the session is
    // not usable as before; the error set here is what makes onPostCreate stop.
    if (mergeSessionInfo(info.get(), 0, 1) == -1) {
        if (context == nullptr) return;
        // The merge starts from the folder's default session configuration; without one it
        // cannot, and the refusal names what is missing.
        QvUString text = sesxmlText(kSesxmlMsgMergeFailed, getSessionName().c_str());
        if (!sesxmlHasDefaultConfig(*this))
            text += QvUString::format(u" (the folder %s has no default session configuration)",
                                      context->getFolderName().c_str());
        context->reportError(text, 1);
        context->setError(1);
        return;
    }
    m_pOutputStream = context != nullptr ? context->getMessageStream() : nullptr;
    reportMergeDiff(info.get(), nullptr, kMergeAfterImport);
    m_pOutputStream = nullptr;
}

// Returns 2 when the partitions are inconsistent, the one value onPostCreate stops at, and 0
// otherwise. Unknown connections don't affect the result, as they lead to warnings and replaced
// values.
int TSessionTask::corruptValiate(TImportContext* context) {
    QvUString text;
    if (validatePartitionsForCorruption(text) != 0) {
        if (context != nullptr) {
            context->setError(1);
            context->reportError(text, 1);
        }
        return 2;
    }
    validateNonExtensionConnections(context);
    return 0;
}

// Replaces connections that can't be found instead of refusing the session, and so returns 0 in
// every case. A lookup or stored procedure falls back to the value in the mapping; the session's
// own source and target connections are emptied.
int TSessionTask::validateNonExtensionConnections(TImportContext* context) {
    // A value passes if it is empty, is $Source or $Target in any case, is a connection variable,
    // or names a connection that can be found. The tests on the text come first, so the search for
    // a connection runs only for what is left.
    auto known = [this](TRepObjectAttr* attribute) {
        const QvUString value = attribute->getAttrValue();
        return value.isEmpty() || value.equalsIgnoreCase(u"$Source") != 0 ||
               value.equalsIgnoreCase(u"$Target") != 0 || attributeIsConnectionVariable(value, u"$") != 0 ||
               getConnectionFromAttr(attribute) != nullptr;
    };
    // Quotes the attribute's current value, so it must be called before that value is replaced.
    // Without a context the replacement still takes place, just silently.
    auto warn = [context](TRepObjectAttr* attribute, const QvUString& owner) {
        if (context != nullptr)
            context->reportWarning(sesxmlText(kSesxmlMsgUnknownConnection, attribute->getAttrValue().c_str(),
                                              attribute->getAttrName().c_str(), owner.c_str()),
                                   1);
    };
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        TRepObjectAttr* tree = instance != nullptr ? instance->getAttributeRoot(0) : nullptr;
        if (tree == nullptr) continue;
        uint32_t checked = 0;
        if (instance->getWidgetType() == kLookupType) {
            TRepObjectAttr* sourceType = tree->find(kLookupSourceTypeAttr);
            // A lookup is checked only if its source type reads as 1: with 2, or with no such
            // attribute, the instance is left alone.
            if (sourceType == nullptr || qvUToI(sourceType->getAttrValue().c_str()) != 1) continue;
            checked = kLookupConnectionAttr;
        } else if (instance->getWidgetType() == kStoredProcedureType) {
            checked = kStoredProcedureConnectionAttr;
        } else {
            continue;
        }
        TRepObjectAttr* attribute = tree->find(checked);
        if (!QVASSERT(attribute != nullptr) || known(attribute)) continue;
        warn(attribute, instance->getInstanceName());
        TWidgetInstance* mappingInstance = instance->getWidgetInstance();
        TRepObjectAttr* mappingTree =
            mappingInstance != nullptr ? mappingInstance->getAttributeRoot(0) : nullptr;
        // The same attribute in the mapping instance supplies the replacement. If the session
        // holds a connection that is gone and the mapping says $Target, the session gets $Target;
        // without a mapping value to copy, the warned value stays.
        TRepObjectAttr* original = mappingTree != nullptr ? mappingTree->find(checked) : nullptr;
        if (QVASSERT(original != nullptr)) attribute->setValue(original->getAttrValue());
    }
    for (uint32_t id :
         {static_cast<uint32_t>(kSourceConnectionAttr), static_cast<uint32_t>(kTargetConnectionAttr)}) {
        TRepObjectAttr* attribute = m_attributes != nullptr ? m_attributes->find(id) : nullptr;
        if (!QVASSERT(attribute != nullptr)) continue;
        // Stricter than the test above: $Source and $Target get no allowance of their own here,
        // and pass only if they count as a connection variable or name a connection.
        const QvUString value = attribute->getAttrValue();
        if (value.isEmpty() || attributeIsConnectionVariable(value, u"$") != 0 ||
            getConnectionFromAttr(attribute) != nullptr)
            continue;
        warn(attribute, getSessionName());
        // There is no mapping instance to copy a value from at this level, so the connection is
        // left blank, which the test above accepts the next time.
        attribute->setValue(QvUString());
    }
    return 0;
}
