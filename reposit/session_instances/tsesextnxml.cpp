// Session extensions in export documents: the SESSIONEXTENSION element with its connection
// references and attributes, written and read back; whether an instance-level extension differs
// from its session's; and the comparison of two extensions.

#include <memory>

#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/instances/widginst.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"

namespace {

// Converts a session extension to and from its XML element and compares two extensions as a tree
// of difference nodes. On export, the element's own attributes come first, then the connection
// references, then the attribute values; the object scope decides whether unmodified references
// are included. On import, handleElement stores attribute values itself and passes connection
// references to handleConnectionRef, which checks the element, fills an existing reference and
// copies the result to matching partition references. Both import paths mark what they store as
// modified. Comparison collects the references and attributes of each extension's own level and
// hands the pairs to TDiffNODE.
enum : int { kExtxElemAttribute = 1, kExtxElemConnectionReference = 7 };
// Each number selects a catalogue text that serves as a format, so the arguments at a call must
// keep the count and order that text expects.
enum : int {
    kExtxMsgNoRefName = 32191,
    kExtxMsgMissing = 32193,
    kExtxMsgNoReference = 32196,
    kExtxMsgBadCnxType = 32198,
    kExtxMsgBadPartition = 32199,
    kExtxMsgNotAllowed = 32216,
    kExtxMsgNoConnection = 32243,
    kExtxMsgBadChild = 32244,
    kExtxMsgNoAttribute = 32256,
};
// These numbers go to TDiffNODE::addChild and tell apart the child nodes that compareDiff creates.
enum : unsigned {
    kExtxNodeAttributes = 22700,
    kExtxNodeDsq = 22748,
    kExtxNodeTarget = 22749,
    kExtxNodeFile = 22750
};
constexpr uint32_t kExtxFtpType = 75;
constexpr uint32_t kExtxReaderType = 78;
constexpr uint32_t kExtxWriterType = 79;
constexpr uint32_t kExtxTransformationLevel = 17;
// Override-scope bit of a value a session instance set.
constexpr int32_t kExtxInstanceScope = 4;
// The id an imported reference keeps when its named connection is not found.
constexpr uint32_t kExtxUnknownConnectionId = 2147483646u;

QvUString extxAttr(TImportContext* context, const char16_t* name) {
    return context->getAttrValue(QvUString(name));
}

// Catalogue texts are the formats; names only ever go in as arguments.
template <class... Args>
QvUString extxText(int number, const Args&... args) {
    // Each argument must be an object with c_str(). Temporaries passed by the callers live until
    // the full call ends, so the pointers stay valid while the text is built.
    return QvUString::format(qvGetMsg(number).c_str(), args.c_str()...);
}

// Reports the text and also sets the context's error state. It does not leave the calling method,
// so the caller has to return by itself once the element is refused.
template <class... Args>
void extxError(TImportContext* context, int number, const Args&... args) {
    context->reportError(extxText(number, args...), 1);
    context->setError(1);
}

// Leaves the error state alone, unlike extxError. It suits input that can be skipped or only
// partly used.
template <class... Args>
void extxWarning(TImportContext* context, int number, const Args&... args) {
    context->reportWarning(extxText(number, args...), 1);
}

// A null repository or an unknown type gives an empty string, so compareDiff can pass the result
// on without a check.
QvUString extxTypeName(TRepositoryBase* repository, uint32_t type) {
    const TRepObjectType* record = repository != nullptr ? repository->getObjectType(type) : nullptr;
    return record != nullptr ? record->getObjectName() : QvUString();
}

// The references a resolved base reference hands its values to.
void extxSpreadToPartitions(TRepSessionExtension& extension, TRepCnxRef& base) {
    RWTPtrOrderedVector<TExtnPartition>* partitions = extension.getPartitions();
    if (!QVASSERT(partitions != nullptr)) return;
    const size_t count = partitions->entries();
    // A single partition receives the values whatever the flag says. Several partitions receive
    // them only when the base is not marked overridable: with three partitions and the flag set
    // nothing is copied, without the flag all three are visited.
    if (count == 0 || (count > 1 && (base.getFlags() & TRepCnxRef::kPartitionOverridable) != 0)) return;
    for (TExtnPartition* partition : *partitions) {
        if (partition == nullptr || !QVASSERT(partition->getCnxRefs() != nullptr)) continue;
        for (TRepCnxRef* reference : *partition->getCnxRefs()) {
            // The connection number pairs a partition's reference with the base; references with
            // other numbers keep their values. The test against the base's own address avoids
            // copying a reference onto itself.
            if (reference == nullptr || reference == &base ||
                reference->getConnectionNumber() != base.getConnectionNumber())
                continue;
            reference->setRepository(base.getRepository());
            reference->setConnectionType(base.getConnectionType());
            reference->setConnectionSubType(base.getConnectionSubType());
            reference->setName(base.getName());
            reference->setVariableText(base.getVariable());
            reference->setConnectionObject(base.getConnection());
            reference->setConnectionId(base.getConnectionId());
            // Runs after type, name and connection are in place. A base whose named connection was
            // not found has no connection object, so this step is skipped for its copies too.
            if (reference->getConnection() != nullptr) reference->setAttributes();
            // Only a sole partition gets the modified mark; with several, the values arrive but
            // the marks stay as they were.
            if (count == 1) reference->setModified(1);
        }
    }
}

}  // namespace

// ---- kinds ----

int TRepSessionExtension::isRefWidget(uint32_t level) const {
    // Decides whether a connection reference of the given level belongs to this kind of extension.
    // Export and isExtensionModified both use it to pass over references meant for another kind.
    // Level 0 asserts and, like an unlisted level, yields 0.
    if (!QVASSERT(level != 0)) return 0;
    switch (level) {
        case kSourceLevel:
            return isSourceSessionExtension();
        case kDSQLevel:
            return isDSQSessionExtension();
        case kTargetLevel:
            return isTargetSessionExtension();
        case kExtxTransformationLevel:
            // One level covers two kinds here, so either a widget or a template extension accepts
            // it.
            return isWidgetSessionExtension() != 0 || isTemplateSessionExtension() != 0 ? 1 : 0;
        default:
            return 0;
    }
}

int TRepSessionExtension::isRedirectedFF() const {
    // Returns 1 only for a target extension whose mapped target definition has no flat file
    // information. Other kinds leave here with 0, before the instance is looked up.
    if (m_widgetType != kTargetKind) return 0;
    TSessWidgetInstance* instance =
        m_session != nullptr ? m_session->getSessWidgetInstance(m_sessWidgInstId) : nullptr;
    if (!QVASSERT(instance != nullptr)) return 0;
    TWidgetInstance* mapped = instance->getWidgetInstance();
    // A missing mapped instance and a widget that is not a TRepTarget both end as null, so the one
    // check below handles both.
    auto* target = dynamic_cast<TRepTarget*>(mapped != nullptr ? mapped->getWidget() : nullptr);
    if (!QVASSERT(target != nullptr)) return 0;
    return NRTSDbTypeHasFlatFileInfo(target) == 0 ? 1 : 0;
}

// One changed reference or attribute is enough, and the references are tried first. Deleted
// references do not count, nor do those whose level fails isRefWidget.
int TRepSessionExtension::isExtensionModified() {
    if (m_cnxRefs != nullptr)
        for (TRepCnxRef* reference : *m_cnxRefs)
            if (reference != nullptr && reference->isDeleted() == 0 &&
                isRefWidget(reference->getReferenceLevel()) != 0 && reference->isCnxRefModified() != 0)
                return 1;
    if (m_attributeRoot == nullptr) return 0;
    // The list itself is freed on return, but the attributes it points to are not.
    // ownLevelAttributes depends on this when it hands out pointers taken from such a list.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(getAllAttributes());
    if (all != nullptr)
        for (TRepObjectAttr* attribute : *all)
            if (attribute != nullptr &&
                (attribute->isModified() != 0 || (attribute->getOverrideScope() & kExtxInstanceScope) != 0))
                return 1;
    return 0;
}

// Appends to the list without clearing it and keeps the order of m_cnxRefs. The level must equal
// getAttrRefLevel() exactly, a different test from the isRefWidget check used on export.
void TRepSessionExtension::ownLevelReferences(RWTPtrOrderedVector<TRepCnxRef>& out) const {
    if (m_cnxRefs == nullptr) return;
    const uint32_t level = getAttrRefLevel();
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && reference->isDeleted() == 0 && reference->getReferenceLevel() == level)
            out.append(reference);
}

void TRepSessionExtension::ownLevelAttributes(RWTValOrderedVector<TRepObjectAttr*>& out) {
    if (m_attributeRoot == nullptr) return;
    // Clearing must come before the validation run, or marks from an earlier run could mix with
    // the new ones. It also means that collecting attributes changes flags in the tree, which is
    // why this method is not const.
    m_attributeRoot->clearValidFlags();
    // Run for the applicable flags it sets; the verdict is validation's.
    (void)validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(getAllAttributes());
    if (all == nullptr) return;
    const uint32_t level = getAttrRefLevel();
    for (TRepObjectAttr* attribute : *all)
        if (attribute != nullptr && attribute->isDeleted() == 0 && attribute->getRefLevel() == level)
            out.append(attribute);
}

// ---- writing ----

int TRepSessionExtension::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    // Read once and kept, because the loop over the references changes the context's scope. With
    // scope 1 and two unmodified references, the context is set to 2 before the first is written,
    // yet the second is still written since this copy remains 1. The attribute export at the end
    // uses the same copy.
    const unsigned scope = context.getObjectScope();
    TXMLNode element = parent->addChild(TElement(QvUString(u"SESSIONEXTENSION"), nullptr));
    // The caller gets the node before the checks below. After a return of -1, the parent can
    // therefore already hold an element with only some of its content.
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(QvUString(u"NAME"), m_name);
    element.setAttribute(QvUString(u"TYPE"), getSessExtnTypeName());
    element.setAttribute(QvUString(u"SUBTYPE"), m_name);
    TSessWidgetInstance* instance =
        m_session != nullptr ? m_session->getSessWidgetInstance(m_sessWidgInstId) : nullptr;
    if (!QVASSERT(instance != nullptr)) return -1;
    element.setAttribute(QvUString(u"SINSTANCENAME"), instance->getInstanceName());
    if (!QVASSERT(m_repository != nullptr && m_widgetType != 0)) return -1;
    QvUString typeText;
    objectTypeToText(m_repository, m_widgetType, typeText);
    element.setAttribute(QvUString(u"TRANSFORMATIONTYPE"), typeText);

    if (isSourceSessionExtension() != 0) {
        // A source reads through the source qualifier that shares its extension id; the last one
        // listed stands when several do.
        const TSessWidgetInstance* qualifier = nullptr;
        // m_session cannot be null here, since the instance checked above was obtained through it.
        for (const TSessWidgetInstance* candidate : m_session->getSessWidgetInstances()) {
            if (!QVASSERT(candidate != nullptr && candidate->getWidgetType() != 0)) continue;
            const TRepObjectType* record = m_repository->getObjectType(candidate->getWidgetType());
            if (!QVASSERT(record != nullptr)) continue;
            // An extension id of 0 does not pair anything: if both ids are 0 they are equal, but
            // the candidate is still rejected.
            if (candidate->getExtensionId() != 0 && record->isDSQWidget() != 0 &&
                candidate->getExtensionId() == m_extnId)
                qualifier = candidate;
        }
        if (qualifier != nullptr) {
            QvUString qualifierType;
            objectTypeToText(m_repository, qualifier->getWidgetType(), qualifierType);
            element.setAttribute(QvUString(u"DSQINSTNAME"), qualifier->getInstanceName());
            element.setAttribute(QvUString(u"DSQINSTTYPE"), qualifierType);
        }
    }

    if (m_cnxRefs != nullptr)
        for (TRepCnxRef* reference : *m_cnxRefs) {
            if (reference == nullptr || reference->isDeleted() != 0 ||
                isRefWidget(reference->getReferenceLevel()) == 0)
                continue;
            // Bit 1 of the scope asks for a full export and lets unmodified references through.
            // Without it, only modified ones are written.
            if ((scope & 1) == 0 && reference->isCnxRefModified() == 0) continue;
            // Once a full export has written a reference, the rest of the document only carries
            // what the session changed.
            if ((scope & 1) != 0)
                context.setObjectScope(2);
            else if ((scope & 4) != 0)
                context.setObjectScope(4);
            if (reference->exportCnxRef(&element, context, nullptr) != 0) return -1;
        }

    // An extension without attributes is still a complete export, so the result is success once
    // the references are written.
    if (m_attributeRoot == nullptr) return 0;
    m_attributeRoot->clearUsedFlag();
    const unsigned partitions = getNumberOfPartitions();
    // Sources and source qualifiers pick their attributes by reference level before writing; the
    // remaining kinds go through exportObjectAttributes without that filter.
    if (isSourceSessionExtension() != 0 || isDSQSessionExtension() != 0) {
        // Run for the applicable flags it sets; the verdict is validation's.
        (void)validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        RWTPtrOrderedVector<TRepObjectAttr>* all = getAllAttributes();
        if (all == nullptr) return 0;
        const uint32_t level = getAttrRefLevel();
        // Walks from the end so that removing an entry does not shift those still to be visited.
        // With three entries i takes 2, 1, 0; with none the test fails before i is used.
        for (size_t i = all->entries(); i-- > 0;)
            if ((*all)[i] == nullptr || (*all)[i]->getRefLevel() != level) all->removeAt(i);
        return exportAttributeList(&element, this, all, static_cast<int>(scope), 0, partitions) != 0 ? -1 : 0;
    }
    return exportObjectAttributes(&element, this, static_cast<int>(scope), 0, partitions) != 0 ? -1 : 0;
}

int TExtnPartition::exportXMLNode(TXMLNode*, TXMLExportContext&, TXMLNode*) {
    // A partition's references and values travel inside its extension's element.
    QVASSERT(false);
    return 0;
}

// ---- reading ----

TRepositObject* TRepSessionExtension::handleElement(TImportContext* context) {
    // Returns the filled reference, this extension for a stored attribute, or null when nothing
    // was accepted. Null does not always go with an error: an unknown attribute name only produces
    // a warning.
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    if (elementId == kExtxElemConnectionReference) return handleConnectionRef(context);
    const QvUString elementName = context->getElementName();
    if (elementId != kExtxElemAttribute) {
        extxError(context, kExtxMsgBadChild, elementName, m_name);
        return nullptr;
    }
    const QvUString partitionName = extxAttr(context, u"PARTITIONNAME");
    const QvUString name = extxAttr(context, u"NAME");
    if (!QVASSERT(m_attributeRoot != nullptr)) return nullptr;
    // The name is looked up in the extension's own tree even when a partition is named, because
    // the entry found here tells whether the attribute may vary by partition.
    TRepObjectAttr* found = m_attributeRoot->find(name);
    if (found == nullptr) {
        extxWarning(context, kExtxMsgNoAttribute, name, elementName);
        return nullptr;
    }
    // Scope and partition name give four cases. An ordinary attribute without a partition name is
    // stored in the extension, and with one it is refused. A partition attribute without a name is
    // stored in the extension and also seeds a partition; with a name it skips this block and goes
    // to that partition alone.
    if ((found->getAttrScope() & REP_SCOPE_PARTITION) == 0 || partitionName.isEmpty()) {
        if ((found->getAttrScope() & REP_SCOPE_PARTITION) == 0 && !partitionName.isEmpty()) {
            extxError(context, kExtxMsgBadPartition, partitionName, elementName);
            return nullptr;
        }
        TRepObjectAttr* read =
            context->handleTableAttribute(m_attributeRoot, nullptr, this, 0, 0, nullptr, nullptr);
        if (read == nullptr) return nullptr;
        read->setModified(1);
        if ((found->getAttrScope() & REP_SCOPE_PARTITION) == 0) return this;
        if (!QVASSERT(m_partitions != nullptr)) return this;
        // The value seeds the first partition that has the attribute; the others keep theirs.
        for (TExtnPartition* partition : *m_partitions) {
            TRepObjectAttr* root = partition != nullptr ? partition->getAttributeRoot(0) : nullptr;
            // Matched by attribute id within the partition's own tree. Partitions that are null,
            // have no tree or lack the attribute are passed over, and finding none at all still
            // counts as success.
            TRepObjectAttr* same = root != nullptr ? root->find(found->getAttrId()) : nullptr;
            if (same == nullptr) continue;
            same->setValue(read->getAttrValue());
            same->setModified(1);
            break;
        }
        return this;
    }
    if (!QVASSERT(m_partitions != nullptr)) return nullptr;
    // Names are compared without regard to case and the first match is taken. Partitions are not
    // created here, so they must be in m_partitions before an attribute that names them is read.
    TExtnPartition* partition = nullptr;
    for (TExtnPartition* candidate : *m_partitions)
        if (candidate != nullptr && candidate->getName().equalsIgnoreCase(partitionName) != 0) {
            partition = candidate;
            break;
        }
    if (partition == nullptr) {
        extxError(context, kExtxMsgBadPartition, partitionName, elementName);
        return nullptr;
    }
    TRepObjectAttr* root = partition->getAttributeRoot(0);
    if (!QVASSERT(root != nullptr)) return nullptr;
    // The value is read into the partition's tree, so the extension's own entry, found above,
    // keeps its value.
    TRepObjectAttr* read = context->handleTableAttribute(root, nullptr, this, 0, 0, nullptr, nullptr);
    if (read == nullptr) return nullptr;
    read->setModified(1);
    return this;
}

TRepCnxRef* TRepSessionExtension::handleConnectionRef(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const QvUString elementName = context->getElementName();
    const QvUString refName = extxAttr(context, u"CNXREFNAME");
    const QvUString connectionName = extxAttr(context, u"CONNECTIONNAME");
    const QvUString numberText = extxAttr(context, u"CONNECTIONNUMBER");
    const QvUString subtypeText = extxAttr(context, u"CONNECTIONSUBTYPE");
    const QvUString typeText = extxAttr(context, u"CONNECTIONTYPE");
    const QvUString partitionName = extxAttr(context, u"PARTITIONNAME");
    const QvUString variable = extxAttr(context, u"VARIABLE");

    // Without a reference name the element is skipped with a warning, and the import carries on.
    if (refName.isEmpty()) {
        extxWarning(context, kExtxMsgNoRefName, QvUString(u"CNXREFNAME"), elementName);
        return nullptr;
    }
    const uint32_t number = qvUToUI(numberText.c_str());
    QvUString lookupError;
    // The partition name and connection number select the reference. CNXREFNAME plays no part in
    // the search; it appears in messages and later becomes the reference's name.
    TRepCnxRef* reference = getRepCnxRef(partitionName, number, elementName, lookupError);
    if (reference == nullptr) {
        extxError(context, kExtxMsgNoReference, refName, numberText, elementName);
        return nullptr;
    }
    // A missing type is an error only when the reference is required and a connection is named.
    // Otherwise the element is passed over silently and the reference keeps its values.
    if (typeText.isEmpty()) {
        if (reference->getIsRequired() != 0 && !connectionName.isEmpty())
            extxError(context, kExtxMsgMissing, QvUString(u"CONNECTIONTYPE"), elementName);
        return nullptr;
    }
    if (!QVASSERT(m_repository != nullptr)) return nullptr;
    const TRepObjectType* record = m_repository->getObjectType(typeText);
    if (record == nullptr || record->isConnection() == 0) {
        extxError(context, kExtxMsgBadCnxType, typeText, refName);
        return nullptr;
    }
    const uint32_t type = record->getObjectType();
    unsigned subtype = 0;
    if (subtypeText.isEmpty()) {
        // The subtype may be absent if a variable is given, no connection is named, or the type is
        // 75. It then stays 0, so a named connection of type 75 must find the pair 75 and 0 among
        // the allowed types below; if it does not, the message shows NONE.
        if (variable.isEmpty() && type != kExtxFtpType && !connectionName.isEmpty()) {
            extxError(context, kExtxMsgMissing, QvUString(u"CONNECTIONSUBTYPE"), elementName);
            return nullptr;
        }
    } else {
        // A separate copy is passed because the helper takes the name as a modifiable argument,
        // while the message still needs the text from the document.
        QvUString name = subtypeText;
        QvUString error;
        if (TExpHelper::getConnectionSubType(m_repository, type, subtype, name, error) != 0) {
            context->reportError(QvUString::format(error.c_str(), subtypeText.c_str(), refName.c_str()), 1);
            context->setError(1);
            return nullptr;
        }
    }
    if (variable.isEmpty() && !connectionName.isEmpty()) {
        // Type and subtype must both match one allowed entry. The test applies only to a directly
        // named connection; an element with a variable bypasses it. A missing list leaves fits
        // false, so the element is refused.
        const RWTPtrOrderedVector<TRepCnxType>* allowed = reference->getAllowedTypes();
        bool fits = false;
        if (QVASSERT(allowed != nullptr))
            for (const TRepCnxType* kind : *allowed)
                if (QVASSERT(kind != nullptr) && kind->getCnxType() == type &&
                    kind->getCnxSubtype() == subtype) {
                    fits = true;
                    break;
                }
        if (!fits) {
            extxError(context, kExtxMsgNotAllowed, refName, typeText,
                      subtype == 0 ? QvUString(u"NONE") : subtypeText);
            return nullptr;
        }
    }

    // Up to here nothing has been set on the reference, so an element refused by the checks above
    // leaves its values alone. Keep new checks above this line.
    reference->setRepository(m_repository);
    reference->setConnectionType(type);
    reference->setConnectionSubType(subtype);
    reference->setName(refName);
    reference->setVariableText(variable);
    // Drops the earlier connection object first. Otherwise an absent or unresolved name would
    // leave the old object in place, and the steps below would apply its attributes and copy it to
    // the partitions.
    reference->setConnectionObject(nullptr);
    if (!connectionName.isEmpty()) {
        auto* cache = dynamic_cast<TImportFolderCache*>(context->getCacheManager());
        if (!QVASSERT(cache != nullptr)) return nullptr;
        // Names resolve through the import's cache and the repository's own fetch, so the
        // user's rights apply; a connection the fetch refuses counts as unknown.
        const unsigned id = cache->getConnectionId(connectionName, type, 0);
        // An id of 0 means the name was not found, so no fetch is tried and the warning branch is
        // taken.
        TRepConnection* connection = id != 0 ? cache->getConnection(id, 0, 1, 1) : nullptr;
        if (connection != nullptr) {
            reference->setConnectionId(id);
            reference->setConnectionObject(connection);
        } else {
            extxWarning(context, kExtxMsgNoConnection, connectionName, refName, elementName);
            reference->setConnectionId(kExtxUnknownConnectionId);
        }
    }
    reference->setModified(1);
    if (reference->getConnection() != nullptr) reference->setAttributes();
    // Must stay last, since the partitions copy the reference's final state, including the
    // placeholder id of a connection that was not found.
    extxSpreadToPartitions(*this, *reference);
    return reference;
}

// ---- comparison ----

int TRepSessionExtension::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                      unsigned char kind, int flag) {
    // A null other means only one side exists, and kind then tells which: 2 puts this extension on
    // the first side. An object of another class is refused before any node is created.
    auto* theirs = dynamic_cast<TRepSessionExtension*>(other);
    if (other != nullptr && !QVASSERT(theirs != nullptr)) return -1;
    QvUString label = getObjectName();
    // With the flag set, names that differ beyond case are joined: "Reader" and "Writer" give
    // "ReaderWriter", while "Reader" and "READER" give just "Reader".
    if (flag != 0 && theirs != nullptr) {
        const QvUString otherName = theirs->getObjectName();
        if (label.equalsIgnoreCase(otherName) == 0) label += otherName;
    }
    auto* node = new TDiffNODE(label, kind);
    node->setObjType(m_widgetType);
    // The node is in the result list before the checks that follow, so a return of -1 can leave a
    // node there that has only its label and type.
    results.append(node);

    if (!QVASSERT(m_repository != nullptr && m_widgetType != 0)) return -1;
    if (theirs != nullptr) {
        if (!QVASSERT(theirs->m_repository != nullptr && theirs->m_widgetType != 0)) return -1;
        node->setValues(extxTypeName(m_repository, m_widgetType),
                        extxTypeName(theirs->m_repository, theirs->m_widgetType), 3);
    } else {
        node->setValues(extxTypeName(m_repository, m_widgetType), kind);
    }

    TRepFileDesc* firstFile = nullptr;
    TRepFileDesc* secondFile = nullptr;
    if (theirs != nullptr) {
        // Each side fetches a file only if its own rule is nonzero. If just one has a rule, the
        // other pointer stays null and the file is compared against nothing.
        if (m_fileRule != 0 || theirs->m_fileRule != 0) {
            if (m_fileRule != 0 && m_session != nullptr)
                firstFile = m_session->getFileObject(m_sessWidgInstId);
            if (theirs->m_fileRule != 0 && theirs->m_session != nullptr)
                secondFile = theirs->m_session->getFileObject(theirs->m_sessWidgInstId);
        }
    } else if (m_fileRule != 0 && m_session != nullptr) {
        if (kind == 2) firstFile = m_session->getFileObject(m_sessWidgInstId);
        if (kind == 1) secondFile = m_session->getFileObject(m_sessWidgInstId);
    }
    // The file child is created only when at least one side has a file, which keeps empty nodes
    // out of the tree.
    if (firstFile != nullptr || secondFile != nullptr)
        TDiffNODE::compareFlatFile(firstFile, secondFile, node->addChild(kExtxNodeFile, 0),
                                   isSourceSessionExtension(), flag);

    // Stays null for extensions that are neither target nor source qualifier, and those get no
    // reader or writer child.
    TDiffNODE* kindNode = nullptr;
    if (isTargetSessionExtension() != 0) {
        kindNode = node->addChild(kExtxNodeTarget, kind);
        kindNode->setObjType(kExtxWriterType);
    } else if (isDSQSessionExtension() != 0) {
        kindNode = node->addChild(kExtxNodeDsq, kind);
        kindNode->setObjType(kExtxReaderType);
    }
    if (kindNode != nullptr) {
        if (theirs != nullptr)
            kindNode->setObjectValues(this, theirs, 0);
        else
            kindNode->setObjectValues(this, kind, 0);
    }

    int result = 0;
    RWTPtrOrderedVector<TRepCnxRef> ownRefs;
    RWTPtrOrderedVector<TRepCnxRef> otherRefs;
    ownLevelReferences(ownRefs);
    if (theirs != nullptr) {
        if (QVASSERT(theirs->m_cnxRefs != nullptr)) theirs->ownLevelReferences(otherRefs);
        result = TDiffNODE::compareCnxReferences(ownRefs, otherRefs, node->requestChildList());
    } else if (!ownRefs.isEmpty()) {
        // otherRefs is empty here and stands in for the missing side. Kind 2 puts this extension's
        // references first; any other kind puts them second.
        result = kind == 2 ? TDiffNODE::compareCnxReferences(ownRefs, otherRefs, node->requestChildList())
                           : TDiffNODE::compareCnxReferences(otherRefs, ownRefs, node->requestChildList());
    }

    RWTValOrderedVector<TRepObjectAttr*> ownAttrs;
    RWTValOrderedVector<TRepObjectAttr*> otherAttrs;
    ownLevelAttributes(ownAttrs);
    if (theirs != nullptr) {
        theirs->ownLevelAttributes(otherAttrs);
        // The attributes node is added as part of the call, so the test for two empty lists also
        // prevents an empty child.
        if (!ownAttrs.isEmpty() || !otherAttrs.isEmpty())
            result = TDiffNODE::compareAttributes(&ownAttrs, &otherAttrs,
                                                  node->addChild(kExtxNodeAttributes, 0), this, theirs);
    } else if (!ownAttrs.isEmpty()) {
        TDiffNODE* child = node->addChild(kExtxNodeAttributes, 0);
        // Uses the same side rule as the references, with a null extension for the side that does
        // not exist.
        result = kind == 2 ? TDiffNODE::compareAttributes(&ownAttrs, &otherAttrs, child, this, nullptr)
                           : TDiffNODE::compareAttributes(&otherAttrs, &ownAttrs, child, nullptr, this);
    }
    return result;
}
