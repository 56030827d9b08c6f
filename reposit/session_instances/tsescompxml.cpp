// Session components in export documents: SESSIONCOMPONENT for a command or e-mail task and
// CONFIGREFERENCE for the session configuration, written and read back, and the comparison of two
// components of one type.

#include <memory>

#include "reposit/import/impfoldcache.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/ttaskval.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"

namespace {

// Element ids as the import context reports them. handleElement picks its branch by them, and the
// task and pair ids also go to createObject as the kind of object to make.
enum : int { kCompxElemAttribute = 1, kCompxElemValuePair = 4, kCompxElemTask = 108 };
// Catalogue numbers for compxError. The arguments of a call have to match the placeholders of its
// text: kCompxMsgHeldOnce is given three, the others two.
enum : int {
    kCompxMsgBadType = 32192,
    kCompxMsgMissing = 32193,
    kCompxMsgPairUnderEmail = 32197,
    kCompxMsgBadTaskType = 32218,
    kCompxMsgTaskRefused = 32222,
    kCompxMsgNotFound = 32242,
    kCompxMsgBadChild = 32244,
    kCompxMsgHeldOnce = 32246,
};
// The Node numbers title the rows of a configuration comparison; the Text numbers are looked up
// for the wording compxTaskText puts into a task row.
enum : unsigned {
    kCompxNodeDescription = 22731,
    kCompxNodeConfig = 22736,
    kCompxNodeDefault = 22737,
    kCompxTextReusable = 22772,
    kCompxTextNone = 51262,
};

QvUString compxAttr(TImportContext* context, const char16_t* name) {
    return context->getAttrValue(QvUString(name));
}

// Catalogue texts are the formats; names only ever go in as arguments.
template <class... Args>
void compxError(TImportContext* context, int number, const Args&... args) {
    // Formatting takes raw pointers from the message and the arguments. Callers may pass
    // temporaries, since those live until the whole call has ended. The context is then also
    // marked as failed; the caller still has to return its own 0 or null.
    context->reportError(QvUString::format(qvGetMsg(number).c_str(), args.c_str()...), 1);
    context->setError(1);
}

// The current object of an import context, put back on every way out.
class CompxCurrentScope {
  public:
    // The previous object is fetched in the initializer list, before the body replaces it; the
    // other way round the scope would restore its own object.
    CompxCurrentScope(TImportContext* context, TRepositObject* current)
        : m_context(context), m_previous(context->getCurrentObject()) {
        m_context->setCurrentObject(current);
    }
    ~CompxCurrentScope() { m_context->setCurrentObject(m_previous); }
    // A copy would put the previous object back a second time, possibly after someone else had set
    // a new one.
    CompxCurrentScope(const CompxCurrentScope&) = delete;
    CompxCurrentScope& operator=(const CompxCurrentScope&) = delete;

  private:
    TImportContext* m_context;
    TRepositObject* m_previous;
};

// Reads an ATTRIBUTE child into the component's tree: the component, or null.
TRepositObject* compxReadAttribute(TImportContext* context, TComponentInstance& component) {
    // The child is read into an existing tree, so a component without one refuses the element. The
    // node that was read is marked modified, which makes isComponentModified count the component
    // as changed even if nothing else in it was.
    if (!QVASSERT(component.m_attributeRoot != nullptr)) return nullptr;
    TRepObjectAttr* read =
        context->handleTableAttribute(component.m_attributeRoot, nullptr, &component, 0, 0, nullptr, nullptr);
    if (read == nullptr) return nullptr;
    read->setModified(1);
    return &component;
}

// The attribute writer with the component's used marks cleared first: 0, or -1.
[[nodiscard]] int compxExportAttributes(TXMLNode& element, TComponentInstance& component, unsigned scope) {
    // A component without a tree has nothing to write, which counts as success. A nonzero result
    // of the writer becomes -1, the failure value the exportXMLNode methods return.
    if (component.m_attributeRoot == nullptr) return 0;
    component.m_attributeRoot->clearUsedFlag();
    return exportObjectAttributes(&element, &component, static_cast<int>(scope), 0, 0) != 0 ? -1 : 0;
}

// What a comparison shows for a task: its name, marked when it is reusable.
QvUString compxTaskText(TRepTask* task) {
    // A missing task gets the catalogue's text for none, so one side of a row can be absent
    // without a special case in compareDiff. A reusable task named cleanup reads as cleanup
    // followed directly by the catalogue's word in parentheses, with no space between.
    if (task == nullptr) return qvGetMsg(kCompxTextNone);
    QvUString text = task->getObjectName();
    if (task->isReusable() != 0) {
        text += QvUString(u"(");
        text += qvGetMsg(kCompxTextReusable);
        text += QvUString(u")");
    }
    return text;
}

}  // namespace

// ---- writing ----

int TComponentInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    // The task component's override calls this for the bare element and then sets attributes and
    // adds children through the node it gets back. An empty parent is refused because it has no
    // element to add a child to.
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(QvUString(u"SESSIONCOMPONENT"), nullptr));
    if (newNode != nullptr) *newNode = element;
    return 0;
}

int TConfigInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode*) {
    // Tested before the parent: a component that refers to nothing, or to a deleted configuration,
    // is skipped as a success and leaves the document untouched.
    if (m_config == nullptr || m_config->isDeleted() != 0) return 0;
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(QvUString(u"CONFIGREFERENCE"), nullptr));
    element.setAttribute(QvUString(u"TYPE"), getComponentTypeName());
    // The configuration is referred to by name and its content is not written here, so
    // constructUsing has to find it by that name when the element is read.
    element.setAttribute(QvUString(u"REFOBJECTNAME"), m_config->getName());
    return compxExportAttributes(element, *this, context.getObjectScope());
}

int TComponentTaskInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (m_task == nullptr || m_task->isDeleted() != 0) return 0;
    // A mask that decides what is written below. With scope 2 a non-reusable task is written in
    // any case. With scope 4 alone it needs kOverriddenInInstance on the component or a modified
    // component; an unmodified component with override scope 0 then writes no TASK child.
    const unsigned scope = context.getObjectScope();
    TXMLNode element;
    if (TComponentInstance::exportXMLNode(parent, context, &element) != 0) return -1;
    element.setAttribute(QvUString(u"TYPE"), getComponentTypeName());
    element.setAttribute(QvUString(u"REFOBJECTNAME"), m_task->getName());
    element.setBoolAttribute(QvUString(u"REUSABLE"), m_task->isReusable());
    // A session's own task travels with it when the scope covers it or the session changed it.
    if (m_task->isReusable() == 0 &&
        ((scope & 2) != 0 || ((scope & 4) != 0 && (m_overrideScope & kOverriddenInInstance) != 0) ||
         isModified() != 0) &&
        m_task->exportXMLNode(&element, context, nullptr) != 0)
        return -1;
    // The list must exist for an e-mail component too, where it may simply be empty; a null list
    // fails the export.
    if (!QVASSERT(m_valueDescs != nullptr)) return -1;
    // A pair is written when it was modified or shares a scope bit with the export. An unmodified
    // pair of scope 2 is left out of an export of scope 4, since 2 & 4 is 0, but goes into one of
    // scope 6.
    for (TDescriptionValuePair* pair : *m_valueDescs)
        if (pair != nullptr && (pair->isModified() != 0 || (pair->getOverrideScope() & scope) != 0) &&
            pair->exportXMLNode(&element, context, nullptr) != 0)
            return -1;
    if (compxExportAttributes(element, *this, scope) != 0) return -1;
    // Handed out last, so a caller's node stays as it was when a step above failed or the
    // component was skipped.
    if (newNode != nullptr) *newNode = element;
    return 0;
}

// ---- reading ----

int TConfigInstance::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getTargetReposit();
    if (!QVASSERT(repository != nullptr)) return 0;
    // The qualified call runs the base version and not this class's override; the configuration is
    // looked up further down.
    TComponentInstance::changeReposit(repository);
    const QvUString name = compxAttr(context, u"REFOBJECTNAME");
    const QvUString typeText = compxAttr(context, u"TYPE");
    m_componentType = getComponentTypeFromName(typeText);
    // Refuses an unknown type name as well as a known one that belongs to a task. For an unknown
    // type the second argument is an empty text, because asking getComponentTypeName for it would
    // be a caller error.
    if (m_componentType != kSessionConfig) {
        compxError(context, kCompxMsgBadType, typeText,
                   m_componentType != kNoComponent ? getComponentTypeName(m_componentType) : QvUString());
        return 0;
    }
    if (name.isEmpty()) {
        compxError(context, kCompxMsgMissing, QvUString(u"REFOBJECTNAME"), getComponentTypeName());
        return 0;
    }
    m_objectType = getComponentObjectType();
    auto* cache = dynamic_cast<TImportFolderCache*>(context->getCacheManager());
    if (!QVASSERT(m_objectType != 0) || !QVASSERT(cache != nullptr)) return 0;
    TRepositObject* found = nullptr;
    // An id of 0 means the cache did not find the name, and the context is asked instead. The
    // not-found message is reported when that lookup fails too.
    const unsigned id = cache->getObjectID(name, kSessionConfigType, QvUString(), 1);
    if (id != 0) {
        found = cache->getObject(id, kSessionConfigType, 1);
    } else {
        found = context->lookupSessionConfig(name);
        if (found == nullptr) {
            compxError(context, kCompxMsgNotFound, name, getComponentTypeName());
            return 0;
        }
    }
    // The cast gives null for a null object as well as for one of another class, so this one check
    // also covers a cached id whose object could not be fetched.
    auto* config = dynamic_cast<TSessionConfig*>(found);
    if (!QVASSERT(config != nullptr)) return 0;
    m_refObjectId = config->getObjectId();
    m_config = config;
    m_subjectId = repository->getProjId();
    setAttributes();
    setModified(1);
    return 1;
}

int TComponentTaskInstance::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getTargetReposit();
    if (!QVASSERT(repository != nullptr)) return 0;
    TComponentInstance::changeReposit(repository);
    const QvUString name = compxAttr(context, u"REFOBJECTNAME");
    // YES in upper or lower case means reusable; a different text does not. The answer decides
    // whether the task is looked up now or expected as a TASK child.
    const int reusable = compxAttr(context, u"REUSABLE").equalsIgnoreCase(u"YES") != 0 ? 1 : 0;
    const QvUString typeText = compxAttr(context, u"TYPE");
    m_componentType = getComponentTypeFromName(typeText);
    if (m_componentType == kNoComponent || m_componentType == kSessionConfig) {
        compxError(context, kCompxMsgBadType, typeText,
                   m_componentType != kNoComponent ? getComponentTypeName(m_componentType) : QvUString());
        return 0;
    }
    if (name.isEmpty()) {
        compxError(context, kCompxMsgMissing, QvUString(u"REFOBJECTNAME"), getComponentTypeName());
        return 0;
    }
    m_objectType = getComponentObjectType();
    auto* cache = dynamic_cast<TImportFolderCache*>(context->getCacheManager());
    if (!QVASSERT(m_objectType != 0) || !QVASSERT(cache != nullptr)) return 0;
    // A reusable task must already exist: the cache is asked first, then the context's folder
    // lookup. Just its id is stored here.
    if (reusable != 0) {
        TRepositObject* task = cache->getObject(name, m_objectType, QvUString(), 1);
        if (task == nullptr) {
            QvUString folderName;
            task = context->lookupObjectInFolder(name, folderName, m_objectType, 1, 4);
        }
        if (task == nullptr) {
            compxError(context, kCompxMsgNotFound, name, getComponentTypeName());
            return 0;
        }
        m_refObjectId = task->getObjectId();
    } else {
        // The task itself follows as a TASK child; until then the session's own task of the same
        // name keeps its id.
        if (!QVASSERT(m_session != nullptr)) return 0;
        // The search stops at the first component of the same type, whether or not its task's name
        // matches. If that component runs cleanup under id 17, an element naming CLEANUP takes
        // over 17, while one naming purge leaves the id as it was.
        for (const TComponentInstance* held : m_session->getComponents()) {
            if (held == nullptr || held->m_componentType != m_componentType ||
                held->m_objectType != m_objectType)
                continue;
            const auto* task = dynamic_cast<const TRepTask*>(held->getRefObject());
            if (task != nullptr && task->getName().equalsIgnoreCase(name) != 0)
                m_refObjectId = held->m_refObjectId;
            break;
        }
    }
    m_subjectId = repository->getProjId();
    setAttributes();
    setModified(1);
    return 1;
}

TRepositObject* TConfigInstance::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    // ATTRIBUTE is the one child a configuration reference accepts; others are reported and
    // refused.
    if (context->getElementId() == kCompxElemAttribute) return compxReadAttribute(context, *this);
    compxError(context, kCompxMsgBadChild, context->getElementName(), getComponentTypeName());
    return nullptr;
}

TRepositObject* TComponentTaskInstance::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    const QvUString elementName = context->getElementName();
    if (elementId == kCompxElemAttribute) return compxReadAttribute(context, *this);
    if (elementId == kCompxElemTask) {
        // A component runs one task: a second would join the cache and the session beside the first.
        if (m_taskRead) {
            compxError(context, kCompxMsgHeldOnce, elementName, getObjectTypeName(), getDispName());
            return nullptr;
        }
        // Set before the checks below, so a TASK child that is refused still counts, and a second
        // one gets the held-once message.
        m_taskRead = true;
        const QvUString typeText = compxAttr(context, u"TYPE");
        if (!QVASSERT(m_repository != nullptr)) return nullptr;
        // The child's type must be the object type constructUsing derived from the component's
        // type. Under a command component (58), a task whose type is recorded as 65 is refused.
        const TRepObjectType* record = m_repository->getObjectType(typeText);
        if (record == nullptr || record->getObjectType() != m_objectType) {
            compxError(context, kCompxMsgBadTaskType, typeText, elementName);
            return nullptr;
        }
        // The pointer owns the new task until the cache has accepted it, so each early return
        // below frees it.
        std::unique_ptr<TRepositObject> made(
            context->createObject(kCompxElemTask, static_cast<int>(m_objectType)));
        if (!made) return nullptr;
        int taken = 0;
        {
            // The inner block puts the previous current object back before a refusal can free the
            // new task; otherwise the context would be left pointing at a freed object.
            CompxCurrentScope current(context, made.get());
            taken = made->constructUsing(context);
        }
        if (taken != 1) {
            context->setError(1);
            return nullptr;
        }
        auto* task = dynamic_cast<TRepTask*>(made.get());
        if (!QVASSERT(task != nullptr)) return nullptr;
        // Replaces the id constructUsing may have taken from the session's own task.
        m_refObjectId = task->getObjectId();
        task->m_reusable = 0;
        auto* cache = dynamic_cast<TImportFolderCache*>(context->getCacheManager());
        if (!QVASSERT(cache != nullptr)) return nullptr;
        // Nonzero means refused. The task still belongs to made here, so its name can go into the
        // message before it is freed.
        if (cache->addTask(task) != 0) {
            compxError(context, kCompxMsgTaskRefused, task->getName(), typeText);
            return nullptr;
        }
        // From here the cache owns the task; keeping it in made as well would free it twice. The
        // member is then assigned directly instead of through setTask, which would rebuild the
        // tree and merge the task's commands over what was already read from the element.
        made.release();
        m_task = task;
        // The folder cache frees the task when the import ends; the session only lists it.
        if (QVASSERT(m_session != nullptr)) m_session->addCachedComponentTask(task);
        return task;
    }
    if (elementId == kCompxElemValuePair) {
        // Follows the same pattern as the task: owned locally, constructed as the current object,
        // and freed on a refusal. The pair is fully read before the component's type is checked,
        // so an e-mail component reads it and then discards it.
        std::unique_ptr<TRepositObject> made(
            context->createObject(kCompxElemValuePair, static_cast<int>(m_objectType)));
        if (!made) return nullptr;
        int taken = 0;
        {
            CompxCurrentScope current(context, made.get());
            taken = made->constructUsing(context);
        }
        if (taken != 1) {
            context->setError(1);
            return nullptr;
        }
        if (m_objectType != kCommandTaskType) {
            compxError(context, kCompxMsgPairUnderEmail,
                       m_repository != nullptr && m_repository->getObjectType(m_objectType) != nullptr
                           ? m_repository->getObjectType(m_objectType)->getObjectName()
                           : QvUString(),
                       elementName);
            return nullptr;
        }
        auto* pair = dynamic_cast<TDescriptionValuePair*>(made.get());
        if (!QVASSERT(pair != nullptr) || !QVASSERT(m_valueDescs != nullptr)) return nullptr;
        // Orders count from 1: with two pairs in the list the next gets 3. The order is set before
        // the insert because the vector is sorted, and a value its comparison uses must not change
        // once the pair is inside.
        pair->setOrder(static_cast<int32_t>(m_valueDescs->entries() + 1));
        // Ownership passes to the component's list, which frees its elements; the returned pointer
        // is borrowed.
        made.release();
        m_valueDescs->insert(pair);
        return pair;
    }
    compxError(context, kCompxMsgBadChild, elementName, getComponentTypeName());
    return nullptr;
}

// ---- comparison ----

int TConfigInstance::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                 unsigned char kind, int flag) {
    // Without an own configuration there is nothing to compare: no row is added and the result is
    // still 0.
    auto* own = dynamic_cast<TSessionConfig*>(getRefObject());
    if (!QVASSERT(own != nullptr)) return 0;
    auto* theirs = dynamic_cast<TConfigInstance*>(other);
    TSessionConfig* theirConfig =
        theirs != nullptr ? dynamic_cast<TSessionConfig*>(theirs->getRefObject()) : nullptr;
    // The configurations compare themselves here. A null other is passed on as a null
    // configuration, whereas a component that has none adds nothing.
    if (flag != 0) {
        if (other != nullptr && !QVASSERT(theirConfig != nullptr)) return 0;
        return own->compareDiff(theirConfig, results, kind, flag);
    }
    auto* config = new TDiffNODE(kCompxNodeConfig, kind);
    config->setObjType(getObjectTypeFromComponentType(m_componentType));
    auto* description = new TDiffNODE(kCompxNodeDescription, kind);
    auto* isDefault = new TDiffNODE(kCompxNodeDefault, kind);
    // The rows are appended in display order before they are filled; that works because the vector
    // holds pointers to the same nodes.
    results.append(config);
    results.append(description);
    results.append(isDefault);
    // Both sides are filled when both configurations exist. Otherwise the own values are set
    // alone, and kind tells the node which side they belong to.
    if (theirs != nullptr && theirConfig != nullptr) {
        config->setObjectValues(own, theirConfig, 0);
        description->setValues(own->getDescription(), theirConfig->getDescription(), 3);
        isDefault->setBoolValues(own->isDefault(), theirConfig->isDefault(), 1, 3);
    } else {
        config->setObjectValues(own, kind, 0);
        description->setValues(own->getDescription(), kind);
        isDefault->setBoolValue(own->isDefault(), kind, 1);
    }
    // Without a counterpart, kind 2 puts this component on the first side and kind 1 on the
    // second; another kind compares no attributes.
    if (theirs != nullptr || kind == 2)
        TDiffNODE::compareAttributes(this, theirs, &results, 2, 1);
    else if (kind == 1)
        TDiffNODE::compareAttributes(nullptr, this, &results, 2, 1);
    return 0;
}

int TComponentTaskInstance::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                        unsigned char kind, int) {
    auto* theirs = dynamic_cast<TComponentTaskInstance*>(other);
    // A null other is allowed and means a one-sided row; a component of another class or type is
    // refused without adding a row.
    if (other != nullptr && !QVASSERT(theirs != nullptr && theirs->m_componentType == m_componentType))
        return 0;
    auto* node = new TDiffNODE(getComponentTypeName(m_componentType), kind);
    node->setObjType(getObjectTypeFromComponentType(m_componentType));
    results.append(node);
    TRepTask* first = nullptr;
    TRepTask* second = nullptr;
    // With a counterpart, this task comes first and the other second. Alone, kind 2 makes it the
    // first and kind 1 the second, so for kind 1 the row shows the text for none and then this
    // task's name.
    if (theirs != nullptr) {
        first = m_task;
        second = theirs->m_task;
    } else if (kind == 2) {
        first = m_task;
    } else if (kind == 1) {
        second = m_task;
    }
    node->setValues(compxTaskText(first), compxTaskText(second), 3);
    node->setRefObjects(first, second);
    return 0;
}
