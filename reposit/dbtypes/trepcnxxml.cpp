// Connection references in XML: the element of export documents (written and read back through
// its ATTRIBUTE children) and the element of plug-in definition files.

#include <memory>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/plgelem.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tplgvldt.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// Element ids.
constexpr int kTrepcnxxmlElemAttribute = 1;
constexpr int kElemConnectionReference = 7;
constexpr int kElemAllowedConnection = 130;

// Attribute ids.
enum : unsigned {
    kAttrCnxRefName = 13,
    kAttrConnectionName = 18,
    kTrepcnxxmlAttrConnectionNumber = 19,
    kAttrConnectionSubtype = 20,
    kAttrConnectionType = 21,
    kTrepcnxxmlAttrName = 165,
    kTrepcnxxmlAttrPartitionName = 198,
    kTrepcnxxmlAttrReferenceLevel = 228,
    kAttrVariable = 354,
    kAttrIsSessionOverridable = 381,
    kAttrIsPartitionOverridable = 382,
    kAttrIsRequired = 383,
    kAttrIsSessionVarsAllowed = 384,
    kAttrIsVarPrefixAllowed = 386,
    kAttrIsVarFullNameAllowed = 387,
    kTrepcnxxmlAttrVariablePrefix = 391,
    kAttrIsDataConnection = 475,
};

enum : unsigned {
    MSG_BAD_LEVEL = 58006,
    MSG_DUPLICATE_NUMBER = 58047,
    MSG_SESSION_VARS_WITHOUT_FORM = 58058,
    TREPCNXXML_MSG_PREFIX_NOT_ALLOWED = 58059,
    MSG_LEVEL_DOES_NOT_FIT = 58111,
    TREPCNXXML_MSG_BAD_CONNECTION_NUMBER = 58136,
    MSG_BOTH_FORMS = 58162,
    MSG_PREFIX_MISSING = 58163,
    MSG_PARTITION_NOT_FOUND = 32199,
    MSG_UNKNOWN_CHILD = 32244,
    MSG_UNKNOWN_ATTRIBUTE = 32256,
};

// Reference levels and their words; the reader compares the words ignoring case, and writes
// "UNKNOWN" for a level without one.
struct LevelWord {
    // Compared with m_referenceLevel when a definition is written, and copied into it when one is
    // read.
    uint32_t level;
    const char16_t* word;
};
// Both directions of the plug-in format use these rows: export looks up a word by its number,
// import a number by its word. Neither search stops at a match, so the levels and the words must
// each stay unique; of two equal rows the last would win.
constexpr LevelWord kLevelWords[] = {
    {3, u"SOURCE"},
    {9, u"DSQ"},
    {5, u"TARGET"},
    {17, u"TRANSFORMATION"},
};
constexpr char16_t kUnknownLevel[] = u"UNKNOWN";

// Which reference levels an extension type takes; a type not listed takes any level.
struct LevelFit {
    // Tested against getExtnType() of the extension that is to hold the reference.
    uint32_t extensionType;
    // There are two places, and both are compared. A type that takes one level repeats it, as the
    // writer does with {5, 5}; a 0 in the second place would make level 0 acceptable.
    uint32_t levels[2];
};
constexpr LevelFit kLevelFits[] = {
    {TRepSessionExtension::kReader, {3, 9}},
    {TRepSessionExtension::kWriter, {5, 5}},
    {TRepSessionExtension::kTemplateExtension, {17, 17}},
};

// Returns 1 if an extension of the given type may hold a reference of the given level. A reader
// takes 3 (SOURCE) and 9 (DSQ), so level 5 gives 0 there. The loop returns at the first row of the
// type, so a second row for the same type would not be looked at.
int levelFits(uint32_t extensionType, uint32_t level) {
    for (const LevelFit& fit : kLevelFits)
        if (fit.extensionType == extensionType) return fit.levels[0] == level || fit.levels[1] == level;
    // Reached for a type without a row, which is therefore unrestricted. A new extension type
    // takes every level until it gets a row in kLevelFits.
    return 1;
}

// An id without a name gives an empty string instead of a null pointer, so callers can pass the
// result straight on to TElement.
QvUString trepcnxxmlElementName(int id) {
    const QvUString* name = getElementName(id);
    return name != nullptr ? *name : QvUString();
}

QvUString trepcnxxmlAttributeName(unsigned id) {
    const QvUString* name = getAttributeName(static_cast<int>(id));
    return name != nullptr ? *name : QvUString();
}

// The catalogue text itself is the format, and a and b are its arguments in that order. Callers
// must pass them in the order the text expects; the two strings cannot be told apart by type if
// they are swapped.
QvUString trepcnxxmlMessage(int number, const QvUString& a, const QvUString& b) {
    return QvUString::format(qvGetMsg(number).c_str(), a.c_str(), b.c_str());
}

}  // namespace

// ---- export document ----

int TRepCnxRef::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // Returns 0 when the element is written and -1 on failure. A bad parent is refused before
    // anything is added to it. From here the steps are name, type, subtype, number, connection,
    // partition and variable, and then the attribute children.
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(trepcnxxmlElementName(kElemConnectionReference), nullptr));
    // Handed out before the attributes are set, so the caller has the node even when a later step
    // returns -1.
    if (newNode != nullptr) *newNode = element;
    const unsigned scope = context.getObjectScope();

    element.setAttribute(kAttrCnxRefName, m_name);

    // Stays empty when the type is 0 or the repository has no usable record for it. The attribute
    // is still written, with an empty value, and the export goes on.
    QvUString typeName;
    if (m_connectionType != 0 &&
        QVASSERT(m_extension != nullptr && m_extension->getRepository() != nullptr)) {
        const TRepObjectType* record = m_extension->getRepository()->getObjectType(m_connectionType);
        if (QVASSERT(record != nullptr && !record->getObjectName().isEmpty())) typeName = record->getObjectName();
    }
    element.setAttribute(kAttrConnectionType, typeName);

    // A subtype is treated more strictly than the type: if the lookup reports an error, its
    // message goes to the context and the export stops with -1. Only a subtype of 0 or an
    // unreachable repository leaves the name empty.
    QvUString subTypeName;
    if (m_connectionSubType != 0) {
        TSessionTask* session = m_extension != nullptr ? m_extension->getSession() : nullptr;
        TRepositoryBase* repository = session != nullptr ? session->getRepository() : nullptr;
        if (QVASSERT(repository != nullptr)) {
            unsigned id = m_connectionSubType;
            QvUString error;
            if (TExpHelper::getConnectionSubType(repository, m_connectionType, id, subTypeName, error) != 0) {
                // The catalogue text is the format; the names only ever go in as its arguments.
                context << QvUString::format(error.c_str(), subTypeName.c_str(), m_name.c_str());
                return -1;
            }
        }
    }
    element.setAttribute(kAttrConnectionSubtype, subTypeName);
    element.setAttribute(kTrepcnxxmlAttrConnectionNumber, static_cast<unsigned>(m_connectionNumber));
    // A reference with no connection attached is still exported, with an empty connection name.
    element.setAttribute(kAttrConnectionName, m_connection != nullptr ? m_connection->getName() : QvUString());

    // The name lookups above tolerate a null extension, but the partition count below comes from
    // it, so from here on it is required.
    if (!QVASSERT(m_extension != nullptr)) return -1;
    const uint32_t partitionCount = m_extension->getNumberOfPartitions();
    uint32_t partitionId = 0;
    // Only an overridable slot belongs to one partition. Its partition name is written when the
    // extension has two or more partitions; with a single one the name would distinguish nothing.
    // For a shared slot partitionId stays 0.
    if (m_flags & kPartitionOverridable) {
        if (!QVASSERT(m_partition != nullptr)) return -1;
        partitionId = m_partition->getPartitionId();
        const QvUString partitionName = getPartitionName(partitionId);
        if (partitionCount > 1) element.setAttribute(kTrepcnxxmlAttrPartitionName, partitionName);
    }
    element.setAttribute(kAttrVariable, m_variable);

    // A reference without an attribute tree is complete at this point, which counts as success.
    if (m_attributeRoot == nullptr) return 0;
    m_attributeRoot->clearUsedFlag();
    // With fewer than two partitions the attributes are exported once under partition id 0, even
    // for an overridable slot whose partition has an id of its own.
    if (partitionCount < 2)
        return exportObjectAttributes(&element, this, static_cast<int>(scope), 0, partitionCount) == 0 ? 0 : -1;
    // Writes the values of this partition alone. exportCnxRef calls the method once per partition,
    // so the other partitions get elements of their own.
    if (m_flags & kPartitionOverridable)
        return exportObjectAttributes(&element, this, static_cast<int>(scope), partitionId, partitionCount) == 0
                   ? 0
                   : -1;
    // A slot shared by every partition carries its values in each partition's reference.
    if (!QVASSERT(m_extension->getPartitions() != nullptr)) return -1;
    for (TExtnPartition* partition : *m_extension->getPartitions()) {
        if (partition == nullptr) continue;
        // The slot is matched by connection number in each partition. A partition without that
        // number trips the assertion and is passed over; it does not fail the export.
        TRepCnxRef* reference = partition->findCnxRef(m_connectionNumber);
        if (!QVASSERT(reference != nullptr)) continue;
        if (exportObjectAttributes(&element, reference, static_cast<int>(scope), partition->getPartitionId(),
                                   partitionCount) != 0)
            return -1;
    }
    return 0;
}

// Chooses how many elements a slot gets. A shared slot gives one element, which gathers the values
// of all partitions inside exportXMLNode. An overridable slot gives one per partition: with three
// partitions that each hold the number, three elements. Failures of either kind come back as -1.
int TRepCnxRef::exportCnxRef(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!(m_flags & kPartitionOverridable)) return exportXMLNode(parent, context, newNode) == 0 ? 0 : -1;
    if (!QVASSERT(m_extension != nullptr && m_extension->getPartitions() != nullptr)) return -1;
    for (TExtnPartition* partition : *m_extension->getPartitions()) {
        if (partition == nullptr) continue;
        TRepCnxRef* reference = partition->findCnxRef(m_connectionNumber);
        if (!QVASSERT(reference != nullptr)) continue;
        // Every round sets the same newNode, so after several partitions the caller holds the
        // element of the last one.
        if (reference->exportXMLNode(parent, context, newNode) != 0) return -1;
    }
    return 0;
}

// Gives one attribute the same value in every partition. References are matched by connection
// number and attributes by id, and each node written is marked modified. handleElement calls it
// for a partition attribute whose element names no partition; m_extension and its partitions must
// exist, which is checked there.
void TRepCnxRef::spreadPartitionValue(const TRepObjectAttr* attribute) {
    // Kept as a local string because the loop may come to the very node the value was read from.
    const QvUString value = attribute->getAttrValue();
    for (TExtnPartition* partition : *m_extension->getPartitions()) {
        if (partition == nullptr || partition->getCnxRefs() == nullptr) continue;
        for (TRepCnxRef* reference : *partition->getCnxRefs()) {
            if (reference == nullptr || reference->m_connectionNumber != m_connectionNumber ||
                reference->m_attributeRoot == nullptr)
                continue;
            TRepObjectAttr* node = reference->m_attributeRoot->find(attribute->getAttrId());
            // The search goes on to the next reference when this tree lacks the attribute. The
            // break below ends it after the first node set, so at most one reference per partition
            // changes.
            if (node == nullptr) continue;
            node->setValue(value);
            node->setModified(1);
            break;
        }
    }
}

// Takes in one ATTRIBUTE child. The attribute's own scope, not the document, decides whether a
// partition name is allowed, optional or must match. Returns this when the element was accepted
// and null otherwise; null does not always mean that an error was set.
TRepositObject* TRepCnxRef::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    if (context->getElementId() != kTrepcnxxmlElemAttribute) {
        context->reportError(
            trepcnxxmlMessage(MSG_UNKNOWN_CHILD, context->getElementName(), u"Connection Reference"), 1);
        context->setError(1);
        return nullptr;
    }
    if (m_attributeRoot == nullptr) return nullptr;
    const QvUString partitionName =
        context->getAttrValue(trepcnxxmlAttributeName(kTrepcnxxmlAttrPartitionName));
    const QvUString name = context->getAttrValue(trepcnxxmlAttributeName(kTrepcnxxmlAttrName));
    // A name the tree does not know is only a warning: setError is not called, so a document with
    // an additional attribute can still be imported.
    TRepObjectAttr* attribute = m_attributeRoot->find(name);
    if (attribute == nullptr) {
        context->reportWarning(trepcnxxmlMessage(MSG_UNKNOWN_ATTRIBUTE, name, context->getElementName()), 1);
        return nullptr;
    }
    // Shared by the two refusals: a partition named for an attribute that has no partition scope,
    // and a partition name the extension does not have.
    auto refusePartition = [&] {
        context->setError(1);
        context->reportError(
            trepcnxxmlMessage(MSG_PARTITION_NOT_FOUND, partitionName, context->getElementName()), 1);
        return nullptr;
    };
    if (!(attribute->getAttrScope() & REP_SCOPE_PARTITION)) {
        if (!partitionName.isEmpty()) return refusePartition();
        // The value is stored in this reference's own tree, and no other partition is touched.
        TRepObjectAttr* node = context->handleTableAttribute(m_attributeRoot, nullptr, this, 0, 0, nullptr, nullptr);
        if (node == nullptr) return nullptr;
        node->setModified(1);
        return this;
    }
    if (!QVASSERT(m_extension != nullptr && m_extension->getPartitions() != nullptr)) return nullptr;
    // Without a partition name the value holds for all of them: it is read into this reference
    // first, and spreadPartitionValue then copies the parsed result to the others.
    if (partitionName.isEmpty()) {
        TRepObjectAttr* node = context->handleTableAttribute(m_attributeRoot, nullptr, this, 0, 0, nullptr, nullptr);
        if (node == nullptr) return nullptr;
        node->setModified(1);
        spreadPartitionValue(node);
        return this;
    }
    const TExtnPartition* partition = nullptr;
    // Partition names are compared ignoring case, and the first match is taken.
    for (const TExtnPartition* candidate : *m_extension->getPartitions())
        if (candidate != nullptr && candidate->getName().equalsIgnoreCase(partitionName)) {
            partition = candidate;
            break;
        }
    if (partition == nullptr) return refusePartition();
    if (partition->getCnxRefs() != nullptr)
        for (TRepCnxRef* reference : *partition->getCnxRefs()) {
            // There is no break after a match, so each reference of the partition with this number
            // takes the value.
            if (reference == nullptr || reference->m_connectionNumber != m_connectionNumber) continue;
            if (!QVASSERT(reference->m_attributeRoot != nullptr)) continue;
            TRepObjectAttr* node = context->handleTableAttribute(reference->m_attributeRoot, nullptr, reference, 0,
                                                                 0, nullptr, nullptr);
            if (node == nullptr) return nullptr;
            node->setModified(1);
        }
    return this;
}

// ---- plug-in definition ----

int TRepCnxRef::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext* context) {
    if (!QVASSERT(context != nullptr && parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(trepcnxxmlElementName(kElemConnectionReference), nullptr));
    if (newNode != nullptr) *newNode = element;
    // Stays UNKNOWN when m_referenceLevel has no row in kLevelWords. pluginConstructUsing has no
    // row for that word either and refuses it, so such a definition cannot be read back.
    QvUString level(kUnknownLevel);
    for (const LevelWord& row : kLevelWords)
        if (row.level == m_referenceLevel) level = row.word;
    // The name goes under kTrepcnxxmlAttrName here, while exportXMLNode uses kAttrCnxRefName. The
    // two formats have separate readers, so the ids must not be exchanged.
    element.setAttribute(kTrepcnxxmlAttrName, m_name);
    element.setAttribute(kTrepcnxxmlAttrConnectionNumber, static_cast<unsigned>(m_connectionNumber));
    // Each flag bit becomes a yes/no attribute of its own, and pluginConstructUsing puts the bits
    // together again. A new bit needs both sides.
    element.setBoolAttribute(kAttrIsSessionOverridable, (m_flags & kSessionOverridable) ? 1 : 0);
    element.setBoolAttribute(kAttrIsPartitionOverridable, (m_flags & kPartitionOverridable) ? 1 : 0);
    element.setAttribute(kTrepcnxxmlAttrReferenceLevel, level);
    element.setBoolAttribute(kAttrIsRequired, m_isRequired ? 1 : 0);
    element.setBoolAttribute(kAttrIsSessionVarsAllowed, (m_variableFlags & kSessionVars) ? 1 : 0);
    element.setBoolAttribute(kAttrIsVarPrefixAllowed, (m_variableFlags & kVarPrefix) ? 1 : 0);
    element.setBoolAttribute(kAttrIsVarFullNameAllowed, (m_variableFlags & kVarFullName) ? 1 : 0);
    element.setAttribute(kTrepcnxxmlAttrVariablePrefix, m_variablePrefix);
    if (m_allowedTypes != nullptr)
        for (TRepCnxType* type : *m_allowedTypes)
            if (type != nullptr && type->exportPluginXMLNode(&element, nullptr, context) != 0) return -1;
    // Written for 0 as well as 1. If it were left out, the reader would derive the value from the
    // connection number.
    element.setBoolAttribute(kAttrIsDataConnection, m_isDataConnection ? 1 : 0);
    return 0;
}

// Fills the reference from the element's attributes, then checks them together, then against the
// parent extension. Returns 1 when accepted, unlike the exports, where 0 is success. Checks across
// attributes wait until the loop ends, because they need the values of several attributes.
int TRepCnxRef::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    if (!QVASSERT(m_repository != nullptr)) return plgelem::refuse(context, 0);
    // An assignment, not an OR: it drops earlier flags, and the attribute cases below add their
    // bits to it. It must stay ahead of the loop.
    m_flags = kFromPlugin;
    bool dataConnectionGiven = false;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kTrepcnxxmlAttrConnectionNumber:
                if (!plgelem::readUInt(value, m_connectionNumber))
                    return plgelem::refuse(context, TREPCNXXML_MSG_BAD_CONNECTION_NUMBER, value.c_str());
                break;
            case kTrepcnxxmlAttrName:
                m_name = value;
                break;
            case kTrepcnxxmlAttrReferenceLevel: {
                const LevelWord* found = nullptr;
                for (const LevelWord& row : kLevelWords)
                    if (value.equalsIgnoreCase(row.word)) found = &row;
                // The name in the message is known only if its attribute was handled earlier in
                // the loop.
                if (found == nullptr) return plgelem::refuse(context, MSG_BAD_LEVEL, value.c_str(), m_name.c_str());
                m_referenceLevel = found->level;
                break;
            }
            case kAttrIsSessionOverridable:
                if (attribute.getBoolValue()) m_flags |= kSessionOverridable;
                break;
            case kAttrIsPartitionOverridable:
                if (attribute.getBoolValue()) m_flags |= kPartitionOverridable;
                break;
            case kAttrIsRequired:
                m_isRequired = attribute.getBoolValue();
                break;
            case kAttrIsSessionVarsAllowed:
                if (attribute.getBoolValue()) m_variableFlags |= kSessionVars;
                break;
            case kAttrIsVarPrefixAllowed:
                if (attribute.getBoolValue()) m_variableFlags |= kVarPrefix;
                break;
            case kAttrIsVarFullNameAllowed:
                if (attribute.getBoolValue()) m_variableFlags |= kVarFullName;
                break;
            case kTrepcnxxmlAttrVariablePrefix:
                m_variablePrefix = value;
                break;
            case kAttrIsDataConnection:
                m_isDataConnection = attribute.getBoolValue();
                dataConnectionGiven = true;
                break;
            // Attributes with other ids are ignored, so a definition may carry more than is read
            // here.
            default:
                break;
        }
    }
    // When the attribute is absent, connection number 1 counts as the data connection and any
    // other number does not. The default has to wait for the end of the loop, when the number is
    // known.
    if (!dataConnectionGiven) m_isDataConnection = m_connectionNumber == 1 ? 1 : 0;

    if (!TPluginValidator(m_repository).checkName(m_name, context->getMessageStream(), 0)) {
        context->setError(1);
        return 0;
    }

    // The rules on variables: session variables need the prefix form or the full-name form, the
    // two forms exclude each other, either form needs a VARIABLEPREFIX, and without all three a
    // prefix is refused. Session variables with the prefix form and a prefix pass; session
    // variables alone are refused.
    const bool sessionVars = (m_variableFlags & kSessionVars) != 0;
    const bool prefix = (m_variableFlags & kVarPrefix) != 0;
    const bool fullName = (m_variableFlags & kVarFullName) != 0;
    if (sessionVars && !prefix && !fullName)
        return plgelem::refuse(context, MSG_SESSION_VARS_WITHOUT_FORM, m_name.c_str());
    if (prefix && fullName)
        return plgelem::refuse(context, MSG_BOTH_FORMS, u"ISVARPREFIXALLOWED", u"ISVARFULLNAMEALLOWED");
    if ((prefix || fullName) && m_variablePrefix.isEmpty())
        return plgelem::refuse(context, MSG_PREFIX_MISSING, u"VARIABLEPREFIX", u"ISVARPREFIXALLOWED",
                               u"ISVARFULLNAMEALLOWED");
    if (!prefix && !fullName && !sessionVars && !m_variablePrefix.isEmpty())
        return plgelem::refuse(context, TREPCNXXML_MSG_PREFIX_NOT_ALLOWED, m_variablePrefix.c_str(),
                               m_name.c_str());

    // A document may put the reference outside an extension.
    auto* extension = dynamic_cast<TRepSessionExtension*>(context->getParent());
    if (extension == nullptr) return plgelem::refuse(context, 0);
    if (!QVASSERT(extension->getCnxRefs() != nullptr)) return plgelem::refuse(context, 0);
    // A TARGET reference (5) in a reader, for example, is refused here, as a reader takes only 3
    // and 9.
    if (!levelFits(extension->getExtnType(), m_referenceLevel))
        return plgelem::refuse(context, MSG_LEVEL_DOES_NOT_FIT, m_name.c_str(), extension->getName().c_str());
    // Connection numbers identify a slot within its extension: the exports and handleElement find
    // references by number, so a second one with the same number would be ambiguous.
    for (const TRepCnxRef* existing : *extension->getCnxRefs())
        if (existing != nullptr && existing->m_connectionNumber == m_connectionNumber)
            return plgelem::refuse(context, MSG_DUPLICATE_NUMBER, m_connectionNumber, m_name.c_str(),
                                   extension->getName().c_str());
    // Set last, so a reference refused by any of the checks above is never tied to the extension.
    m_extension = extension;
    return 1;
}

TRepositObject* TRepCnxRef::pluginHandleElement(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    // The child is read whatever its kind. While the unique_ptr holds it, every early return below
    // destroys it, including the return for an element that is not an allowed connection.
    std::unique_ptr<TRepositObject> child = plgelem::readChild(context, elementId);
    if (!child) return nullptr;
    if (elementId != kElemAllowedConnection) return nullptr;
    auto* type = dynamic_cast<TRepCnxType*>(child.get());
    if (!QVASSERT(type != nullptr && m_allowedTypes != nullptr)) return nullptr;
    // The list takes the child over. Appending comes before release(), so the unique_ptr still
    // owns the object if append throws; afterwards the returned pointer is only borrowed from the
    // list.
    m_allowedTypes->append(type);
    child.release();
    return type;
}

// Does nothing: the checks and the link to the extension are already done in pluginConstructUsing.
void TRepCnxRef::pluginOnPostCreate(TPluginImportContext*) {}
