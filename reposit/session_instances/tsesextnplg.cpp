// Extension definitions in plug-in definition documents: the EXTENSION element and its
// TRANSFORMATIONATTRIBUTETOEXTENSION children, read and written back.

#include <memory>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/plgelem.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tplgvldt.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"

namespace {

// Attribute ids of EXTENSION and TRANSFORMATIONATTRIBUTETOEXTENSION.
constexpr unsigned kTsesextnplgAttrDescription = 45;
constexpr unsigned kTsesextnplgAttrName = 165;
constexpr unsigned kTsesextnplgAttrTransformationType = 362;
constexpr unsigned kTsesextnplgAttrComponentVersion = 370;
constexpr unsigned kTsesextnplgAttrExtensionType = 375;
constexpr unsigned kTsesextnplgAttrExtensionSubtype = 376;
constexpr unsigned kTsesextnplgAttrRuntimeCheck = 377;
constexpr unsigned kTsesextnplgAttrAttributeName = 379;
constexpr unsigned kTsesextnplgAttrLang = 476;

// Child elements of EXTENSION.
constexpr int kTsesextnplgElemAttribute = 1;
constexpr int kTsesextnplgElemCnxRef = 7;
constexpr int kTsesextnplgElemLibrary = 128;
constexpr int kTsesextnplgElemAllowedDbType = 129;
constexpr int kTsesextnplgElemAllowedTemplate = 131;
constexpr int kTsesextnplgElemWidgetAttr = 132;
constexpr int kTsesextnplgElemHiddenAttr = 144;
constexpr int kTsesextnplgElemClass = 147;

// A CLASS element is a Java class: a server library of the Java "operating system".
constexpr uint32_t kTsesextnplgClassOsType = 3000;
constexpr uint32_t kTsesextnplgClassLibType = 512;

// qvGetMsg turns these numbers into the format texts. The arguments at each use must agree with
// that text in number, order and kind, because they are filled in by position.
enum : unsigned {
    TSESEXTNPLG_MSG_EXPORT_ELEMENT = 32071,
    MSG_UNKNOWN_TRANSFORMATION_TYPE = 58004,
    MSG_UNKNOWN_TRANSFORMATION_ATTR = 58005,
    MSG_DUPLICATE_EXTENSION_KEY = 58033,
    MSG_BAD_EXTENSION_VERSION = 58037,
    TSESEXTNPLG_MSG_BAD_SUBTYPE = 58054,
    MSG_DUPLICATE_WIDGET_ATTR = 58061,
    MSG_EXPORT_UNKNOWN_WIDGET_TYPE = 58093,
    MSG_HIDDEN_ATTR_NOT_DEFINED = 58130,
    TSESEXTNPLG_MSG_DUPLICATE_HIDDEN_ATTR = 58132,
    MSG_HIDDEN_ATTR_NO_CONNECTION = 58133,
    TSESEXTNPLG_MSG_SUBTYPE_NOT_SDK = 58153,
    MSG_DISPLAY_WITHOUT_FILE_INFO = 58156,
    MSG_FILE_RULE_SECOND_ZERO = 58165,
    MSG_FILE_RULE_FIRST_ZERO = 58166,
    MSG_FILE_RULE_SAME = 58167,
    MSG_TEMPLATE_WITH_DBTYPES = 58192,
    MSG_TWO_TEMPLATES = 58193,
    MSG_BAD_EXTENSION_TYPE_NAME = 58194,
};

// The extension types a plug-in may define; lookup extensions are the system's own.
struct TsesextnplgTypeRow {
    const QvUChar* name;
    uint32_t type;
};
// Used on reading only; the export takes the type name from getSessExtnTypeName, so a new row
// needs a name there that matches. No row may have type 0, which the reader uses to mean that
// nothing matched.
constexpr TsesextnplgTypeRow kTsesextnplgTypes[] = {
    {u"READER", TRepSessionExtension::kReader},
    {u"WRITER", TRepSessionExtension::kWriter},
    {u"TEMPLATEEXTENSION", TRepSessionExtension::kTemplateExtension},
};

// Boolean attributes and the flag bit each sets, in the order they are written.
struct TsesextnplgFlagRow {
    // The same id is used in both directions: compared with getAttributeID on reading and passed
    // to setBoolAttribute on writing.
    unsigned attrId;
    uint32_t bit;
};
// A row added here is both read and written without further code. Its id must differ from those
// with a case of their own in TRepSessionExtension::pluginConstructUsing, because that switch
// reaches the tables only through its default branch.
constexpr TsesextnplgFlagRow kTsesextnplgFlagsFirst[] = {
    {388, TRepSessionExtension::kHierarchical},
    {389, TRepSessionExtension::kHasFileInfo},
    {390, TRepSessionExtension::kPartitionable},
    {460, TRepSessionExtension::kTestLoad},
};
// Written after the component version so that what was read comes back.
constexpr TsesextnplgFlagRow kTsesextnplgFlagsAfterVersion[] = {
    {461, TRepSessionExtension::kCodePageDisplay},
    {462, TRepSessionExtension::kFileInfoDisplay},
};
// Compared without regard to case on reading, but written in exactly this spelling.
constexpr const QvUChar* kTsesextnplgJava = u"JAVA";
// Any language text but the Java one reads as a native plug-in.
constexpr const QvUChar* kTsesextnplgNative = u"CPP";

void tsesextnplgExportMessage(TXMLExportContext* context, unsigned message, const QvUChar* element,
                              const QvUString& name) {
    // Without a context there is no place to send the text, so the message is dropped and the
    // export goes on.
    if (context == nullptr) return;
    QvUString text;
    text.sprint(qvGetMsg(message).c_str(), element, name.c_str());
    *context << text;
}

void tsesextnplgExportMessage(TXMLExportContext* context, unsigned message, const QvUChar* element,
                              uint32_t number) {
    // This overload is for messages whose second argument is a number, such as
    // MSG_EXPORT_UNKNOWN_WIDGET_TYPE with its type id. The other one passes text, as for
    // TSESEXTNPLG_MSG_EXPORT_ELEMENT. Picking the wrong overload would give the format an argument
    // of the wrong kind.
    if (context == nullptr) return;
    QvUString text;
    text.sprint(qvGetMsg(message).c_str(), element, number);
    *context << text;
}

}  // namespace

// ==== reading ====

int TRepSessionExtension::pluginConstructUsing(TPluginImportContext* context) {
    // Fills the extension from the attributes of its own element and returns 1 when it is
    // accepted. Type and subtype must be set here, before any child is handled, because
    // pluginHandleElement copies them into the children as the key of their owner. QVASSERT hands
    // back its condition, so the failure branch is really taken.
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    if (!QVASSERT(m_repository != nullptr)) return plgelem::refuse(context, 0);
    zostream* stream = context->getMessageStream();
    // Attributes may come in any order, so this loop checks just what one value can show by
    // itself. Rules that involve two attributes, or one that may be absent, wait until the loop is
    // done.
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        const unsigned id = static_cast<unsigned>(attribute.getAttributeID());
        switch (id) {
            case kTsesextnplgAttrName:
                m_name = value;
                break;
            case kTsesextnplgAttrExtensionType: {
                uint32_t type = 0;
                // Case is ignored, so "reader" gives kReader. When no row fits, type keeps its 0
                // and the test below refuses the document, naming the text it found.
                for (const TsesextnplgTypeRow& row : kTsesextnplgTypes)
                    if (value.equalsIgnoreCase(QvUString(row.name))) type = row.type;
                if (type == 0) return plgelem::refuse(context, MSG_BAD_EXTENSION_TYPE_NAME, value.c_str());
                m_extnType = type;
                break;
            }
            case kTsesextnplgAttrExtensionSubtype:
                if (!plgelem::readPositiveUInt(value, m_extnSubType))
                    return plgelem::refuse(context, TSESEXTNPLG_MSG_BAD_SUBTYPE, value.c_str());
                // The floor itself is refused too: the lowest subtype accepted is kSDKSubtypeFloor
                // + 1. The number has already been stored in m_extnSubType by the line above,
                // which is why the message can quote it.
                if (m_extnSubType <= kSDKSubtypeFloor)
                    return plgelem::refuse(context, TSESEXTNPLG_MSG_SUBTYPE_NOT_SDK, m_extnSubType,
                                           kSDKSubtypeFloor);
                break;
            case kTsesextnplgAttrDescription:
                m_description = value;
                break;
            case kTsesextnplgAttrRuntimeCheck:
                m_runtimeCheck = value;
                break;
            case kTsesextnplgAttrComponentVersion:
                // The version is kept in the context and not in the extension. It is checked from
                // there after the loop, and on export it comes from the plug-in's component list
                // instead.
                context->setComponentVersion(value);
                break;
            case kTsesextnplgAttrLang:
                // The flag is set for Java and left alone for other text, so an unknown language
                // is accepted without a message.
                if (value.equalsIgnoreCase(QvUString(kTsesextnplgJava))) m_flags |= kJavaPlugin;
                break;
            default:
                // An id is looked for in both tables, and its bit is added when the value is true:
                // 389 with a true value sets kHasFileInfo. A false value adds nothing and clears
                // nothing. An id found in neither table is ignored.
                for (const TsesextnplgFlagRow& row : kTsesextnplgFlagsFirst)
                    if (row.attrId == id && attribute.getBoolValue()) m_flags |= row.bit;
                for (const TsesextnplgFlagRow& row : kTsesextnplgFlagsAfterVersion)
                    if (row.attrId == id && attribute.getBoolValue()) m_flags |= row.bit;
                break;
        }
    }
    if (!TPluginValidator(m_repository).checkName(m_name, stream, 0)) return plgelem::refuse(context, 0);
    // Showing file information presupposes having it, so kFileInfoDisplay without kHasFileInfo is
    // refused. This can be judged only now, since attribute 462 may stand before 389 in the
    // document.
    if ((m_flags & kFileInfoDisplay) != 0 && (m_flags & kHasFileInfo) == 0)
        return plgelem::refuse(context, MSG_DISPLAY_WITHOUT_FILE_INFO, u"DISPLAYFILEINFO", u"HASFILEINFO");
    const QvUString& version = context->getComponentVersion();
    if (!TPluginValidator::checkVersionFormat(version.c_str()))
        return plgelem::refuse(context, MSG_BAD_EXTENSION_VERSION, version.c_str(), m_name.c_str());
    // A document may put the extension outside a plug-in: it fails.
    TImportedPlugin* record = context->getImportedPlugin();
    if (record == nullptr) return plgelem::refuse(context, 0);
    // Type and subtype together form the key, so a READER and a WRITER with the same subtype do
    // not clash here, while two READERs do. The list holds general repository objects; entries
    // that are not extensions fail the cast and are passed over.
    for (const TRepositObject* object : record->getExtensionList()) {
        const auto* other = dynamic_cast<const TRepSessionExtension*>(object);
        if (other != nullptr && other->m_extnType == m_extnType && other->m_extnSubType == m_extnSubType)
            return plgelem::refuse(context, MSG_DUPLICATE_EXTENSION_KEY, m_extnSubType, m_name.c_str());
    }
    return 1;
}

TRepositObject* TRepSessionExtension::pluginHandleElement(TPluginImportContext* context) {
    // Builds the object for one child element, gives it this extension's key where it needs one
    // and puts it in the matching list. The unique_ptr keeps the child until its class and the
    // target list have been checked, so a refused child is deleted on return. A null result means
    // that nothing was added.
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    std::unique_ptr<TRepositObject> child = plgelem::readChild(context, elementId);
    if (!child) return nullptr;
    // A child of the wrong class is the registry's inconsistency: refused like a bad element.
    auto refuseChild = [context]() -> TRepositObject* {
        plgelem::refuse(context, 0);
        return nullptr;
    };
    switch (elementId) {
        case kTsesextnplgElemAttribute: {
            // The static_cast below relies on this test. The child must not be released before it,
            // or a refusal would leave the object without an owner.
            if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepObjectAttr)))) return refuseChild();
            auto* attribute = static_cast<TRepObjectAttr*>(child.release());
            if (m_attributeRoot == nullptr) {
                m_attributeRoot = attribute;
            } else {
                // Top-level attributes form a chain through getNext, and each new one goes to its
                // end, which keeps document order. The former last node also gets the id of its
                // new neighbour. With ids 1, 2 and 3, node 1 ends up with sibling id 2 and node 2
                // with sibling id 3.
                TRepObjectAttr* last = m_attributeRoot;
                while (last->getNext() != nullptr) last = last->getNext();
                last->setNext(attribute);
                last->setSiblingId(attribute->getAttrId());
            }
            return attribute;
        }
        case kTsesextnplgElemCnxRef: {
            if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepCnxRef)) && m_cnxRefs != nullptr))
                return refuseChild();
            auto* reference = static_cast<TRepCnxRef*>(child.release());
            addCnxRef(reference);
            context->setCurrentCnxRef(reference);
            return reference;
        }
        case kTsesextnplgElemLibrary:
        case kTsesextnplgElemClass: {
            if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepLibrary)) && m_libraries != nullptr))
                return refuseChild();
            auto* library = static_cast<TRepLibrary*>(child.release());
            // The library gets the extension's key twice: once with the extension type, and once
            // with the component type that TRepPlugin derives from it. The export uses the same
            // derivation to find the extension among the plug-in's components.
            library->setOwner(m_extnType, m_extnSubType, TRepPlugin::getComponentType(m_extnType),
                              m_extnSubType);
            // LIBRARY and CLASS share this branch and the same object class. A CLASS has its OS
            // and library type fixed here, which is why the export can write it with nothing but a
            // name.
            if (elementId == kTsesextnplgElemClass) {
                library->setOsType(kTsesextnplgClassOsType);
                library->setLibType(kTsesextnplgClassLibType);
            }
            m_libraries->append(library);
            return library;
        }
        case kTsesextnplgElemAllowedDbType: {
            if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepDbtyp2Extension)) &&
                          m_allowedDbTypes != nullptr))
                return refuseChild();
            auto* link = static_cast<TRepDbtyp2Extension*>(child.release());
            // The extension's half of the link is filled in here from the enclosing element, which
            // makes the link point at the extension that holds it.
            link->setExtType(m_extnType);
            link->setExtSubtype(m_extnSubType);
            m_allowedDbTypes->append(link);
            return link;
        }
        case kTsesextnplgElemAllowedTemplate: {
            if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepTmpl2Extension)) &&
                          m_allowedTemplates != nullptr))
                return refuseChild();
            auto* link = static_cast<TRepTmpl2Extension*>(child.release());
            link->setExtType(m_extnType);
            link->setExtSubtype(m_extnSubType);
            m_allowedTemplates->append(link);
            return link;
        }
        case kTsesextnplgElemWidgetAttr: {
            if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TWidgtExtnAttr)) && m_widgetAttrs != nullptr))
                return refuseChild();
            auto* link = static_cast<TWidgtExtnAttr*>(child.release());
            // set takes all four ids at once, so the two that the link already holds are passed
            // back unchanged beside the extension's key. Duplicates are not looked for here,
            // because TWidgtExtnAttr::pluginConstructUsing compares the link with this list.
            link->set(m_extnType, m_extnSubType, link->getWidgetTypeId(), link->getAttributeId());
            m_widgetAttrs->append(link);
            return link;
        }
        case kTsesextnplgElemHiddenAttr: {
            if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepConection2ExtnAttr)) &&
                          m_hiddenAttrs != nullptr))
                return refuseChild();
            // get is used instead of release, unlike in the other branches, because the link can
            // still be refused as a duplicate and must then be deleted with child. The key is set
            // before the loop so that the comparison sees a complete link.
            auto* link = static_cast<TRepConection2ExtnAttr*>(child.get());
            link->setExtension(m_extnType, m_extnSubType);
            for (const TRepConection2ExtnAttr* existing : *m_hiddenAttrs)
                if (existing != nullptr && *existing == *link)
                    return plgelem::refuse(context, TSESEXTNPLG_MSG_DUPLICATE_HIDDEN_ATTR, link->getAttrId()),
                           nullptr;
            m_hiddenAttrs->append(link);
            return child.release();
        }
        default:
            // Not a child an extension takes: dropped without an error.
            return nullptr;
    }
}

void TRepSessionExtension::pluginOnPostCreate(TPluginImportContext* context) {
    // Makes the checks that need the whole element: they look at the lists filled by
    // pluginHandleElement, so this must run after the last child has been added. It stops at the
    // first failure and leaves the error in the context.
    if (!QVASSERT(context != nullptr)) return;
    TPluginValidator validator(m_repository);
    zostream* stream = context->getMessageStream();
    RWTPtrOrderedVector<TRepositObject> documentExtensions;
    context->getMMDExtensions(documentExtensions);
    // The checks run from left to right and the first failure skips the rest. Template extensions
    // are excused from the library and class check, but their libraries must still be free of
    // duplicates. The validator writes to the stream, so here just the error state is set.
    if (!validator.checkDuplicateExtnNameAndId(m_extnType, m_extnSubType, m_name, documentExtensions, stream,
                                               context->getReplaceRegistered()) ||
        (m_extnType != kTemplateExtension &&
         !validator.checkLibAndClass(m_libraries, isJavaPlugin(), m_name, stream)) ||
        !validator.checkDuplicateLibs(m_libraries, m_name, stream)) {
        context->setError(1);
        return;
    }
    for (TRepObjectAttr* node = m_attributeRoot; node != nullptr; node = node->getNext()) {
        node->pluginOnPostCreate(context);
        if (context->getError()) return;
    }
    if (m_hiddenAttrs != nullptr)
        for (const TRepConection2ExtnAttr* link : *m_hiddenAttrs) {
            // A hidden attribute ties one attribute of this extension to one connection type and
            // subtype. Both ends must exist in the same element: the attribute in the chain under
            // m_attributeRoot, the connection among the types that some connection reference
            // allows.
            if (!QVASSERT(link != nullptr)) continue;
            const uint32_t attrId = link->getAttrId();
            const QvUString extnTypeName = plgelem::objectTypeName(m_repository, m_extnType, 0);
            const QvUString cnxTypeName = plgelem::objectTypeName(m_repository, link->getCnxType(), 0);
            if (m_attributeRoot == nullptr || m_attributeRoot->find(attrId) == nullptr) {
                plgelem::refuse(context, MSG_HIDDEN_ATTR_NOT_DEFINED, attrId, extnTypeName.c_str(),
                                m_extnSubType, cnxTypeName.c_str(), link->getCnxSubtype());
                return;
            }
            // One match in any reference is enough. Type and subtype must match in the same entry,
            // so a type from one entry and a subtype from another do not count. An extension
            // without connection references can therefore have no hidden attributes.
            bool allowed = false;
            if (m_cnxRefs != nullptr)
                for (const TRepCnxRef* reference : *m_cnxRefs) {
                    if (reference == nullptr || reference->getAllowedTypes() == nullptr) continue;
                    for (const TRepCnxType* type : *reference->getAllowedTypes())
                        allowed = allowed || (type != nullptr && type->getCnxType() == link->getCnxType() &&
                                              type->getCnxSubtype() == link->getCnxSubtype());
                }
            if (!allowed) {
                plgelem::refuse(context, MSG_HIDDEN_ATTR_NO_CONNECTION, cnxTypeName.c_str(),
                                link->getCnxSubtype(), attrId, extnTypeName.c_str(), m_extnSubType);
                return;
            }
        }
    const QvUString displayName = getDispName();
    if (m_fileRule != 0) {
        // Equality is tested first, which decides the message when both values are 0: 0 and 0 is
        // reported as the same, 0 and 5 as first zero, 5 and 0 as second zero. 3 and 5 passes.
        // With m_fileRule at 0 the pair is not looked at.
        if (m_fileRuleFirst == m_fileRuleSecond) {
            plgelem::refuse(context, MSG_FILE_RULE_SAME, displayName.c_str());
            return;
        }
        if (m_fileRuleFirst == 0) {
            plgelem::refuse(context, MSG_FILE_RULE_FIRST_ZERO, displayName.c_str());
            return;
        }
        if (m_fileRuleSecond == 0) {
            plgelem::refuse(context, MSG_FILE_RULE_SECOND_ZERO, displayName.c_str());
            return;
        }
    }
    if (!QVASSERT(m_allowedTemplates != nullptr && m_allowedDbTypes != nullptr)) {
        context->setError(1);
        return;
    }
    // An extension is limited either by one template or by database types, not by both. One
    // template alone passes, as do three database types alone; two templates, or one template with
    // one database type, are refused.
    if (m_allowedTemplates->entries() >= 2) {
        plgelem::refuse(context, MSG_TWO_TEMPLATES, displayName.c_str());
        return;
    }
    if (m_allowedTemplates->entries() == 1 && !m_allowedDbTypes->isEmpty())
        plgelem::refuse(context, MSG_TEMPLATE_WITH_DBTYPES, displayName.c_str());
}

int TWidgtExtnAttr::pluginConstructUsing(TPluginImportContext* context) {
    // Turns the two names in the element into the numeric ids that the link stores, then makes
    // sure that the parent extension does not hold the same pair yet. The link is not in the
    // parent's list at this point, so it cannot be found as its own duplicate.
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    if (!QVASSERT(m_repository != nullptr)) return plgelem::refuse(context, 0);
    QvUString attributeName;
    TRepObjectType* objectType = nullptr;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (static_cast<unsigned>(attribute.getAttributeID())) {
            case kTsesextnplgAttrTransformationType:
                objectType = m_repository->getObjectType(value);
                if (objectType == nullptr)
                    return plgelem::refuse(context, MSG_UNKNOWN_TRANSFORMATION_TYPE, value.c_str());
                m_widgetTypeId = objectType->getObjectType();
                break;
            case kTsesextnplgAttrAttributeName:
                // The name is only kept for now. It can be looked up once the transformation type
                // is known, and that attribute may come later in the element.
                attributeName = value;
                break;
            default:
                break;
        }
    }
    // The document may name no transformation type at all, or one without attributes.
    if (objectType == nullptr) return plgelem::refuse(context, MSG_UNKNOWN_TRANSFORMATION_TYPE, u"");
    // Attributes are searched from the first one of the type. A type with no attributes gives null
    // here and is refused with the same message as an unknown name.
    const TRepObjectAttr* found =
        objectType->getFirstAttr() != nullptr ? objectType->getFirstAttr()->find(attributeName, 1) : nullptr;
    if (found == nullptr)
        return plgelem::refuse(context, MSG_UNKNOWN_TRANSFORMATION_ATTR, attributeName.c_str(),
                               objectType->getObjectName().c_str());
    m_attributeId = found->getAttrId();
    // The document may put the element under an owner of another kind.
    const auto* extension = dynamic_cast<const TRepSessionExtension*>(context->getParent());
    if (extension == nullptr) return plgelem::refuse(context, 0);
    if (!QVASSERT(extension->getWidgetAttrs() != nullptr)) return plgelem::refuse(context, 0);
    for (const TWidgtExtnAttr* existing : *extension->getWidgetAttrs())
        if (existing != nullptr && existing->m_widgetTypeId == m_widgetTypeId &&
            existing->m_attributeId == m_attributeId)
            return plgelem::refuse(context, MSG_DUPLICATE_WIDGET_ATTR, objectType->getObjectName().c_str(),
                                   attributeName.c_str(), extension->getName().c_str());
    return 1;
}

// ==== writing ====

int TRepSessionExtension::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                              TXMLExportContext* context) {
    // Writes the extension as one element under parent: attributes first, then the children list
    // by list. It returns 0 on success and -1 as soon as a required object is absent or a child
    // fails. Elements added up to that moment stay in the tree.
    if (!QVASSERT(context != nullptr)) return -1;
    m_repository = context->getReposit();
    if (!QVASSERT(m_repository != nullptr)) return -1;
    tsesextnplgExportMessage(context, TSESEXTNPLG_MSG_EXPORT_ELEMENT, u"EXTENSION", m_name);
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(u"EXTENSION", nullptr));
    // The caller's node is filled in before the rest is written, so it is set even if a later step
    // returns -1.
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(kTsesextnplgAttrName, m_name);
    element.setAttribute(kTsesextnplgAttrExtensionType, getSessExtnTypeName(m_extnType));
    element.setAttribute(kTsesextnplgAttrExtensionSubtype, static_cast<unsigned>(m_extnSubType));
    element.setAttribute(kTsesextnplgAttrDescription, m_description);
    element.setAttribute(kTsesextnplgAttrRuntimeCheck, m_runtimeCheck);
    // Each flag is written whether set or not, so a cleared bit appears as an explicit 0.
    for (const TsesextnplgFlagRow& row : kTsesextnplgFlagsFirst)
        element.setBoolAttribute(row.attrId, (m_flags & row.bit) ? 1 : 0);

    // The version belongs to the plug-in's component entry, so the context's parent object has to
    // be the plug-in at this point. The lookup must stay above the attribute export, which puts
    // the extension itself in that place for a while.
    auto* plugin = dynamic_cast<TRepPlugin*>(context->getParentObject());
    if (QVASSERT(plugin != nullptr && plugin->getComponents() != nullptr)) {
        // A component made up of the derived component type and the subtype serves as the search
        // key. If several entries compare equal, the last one supplies the version.
        const TRepPluginComponent wanted(TRepPlugin::getComponentType(m_extnType), m_extnSubType, QvUString(),
                                         0);
        const TRepPluginComponent* found = nullptr;
        for (const TRepPluginComponent* component : *plugin->getComponents())
            if (component != nullptr && *component == wanted) found = component;
        // An extension its plug-in does not list goes out without a version, which no reader
        // accepts.
        if (QVASSERT(found != nullptr))
            element.setAttribute(kTsesextnplgAttrComponentVersion, found->getComponentVersion());
    }
    for (const TsesextnplgFlagRow& row : kTsesextnplgFlagsAfterVersion)
        element.setBoolAttribute(row.attrId, (m_flags & row.bit) ? 1 : 0);
    // The language is rebuilt from the flag and not from the text that was read: "java" comes back
    // as "JAVA", and any native language text as "CPP".
    element.setAttribute(kTsesextnplgAttrLang,
                         QvUString(isJavaPlugin() ? kTsesextnplgJava : kTsesextnplgNative));

    if (m_attributeRoot != nullptr) {
        // flattenTree returns a new vector of pointers, which is deleted here; the attributes
        // themselves still belong to the tree.
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(m_attributeRoot->flattenTree());
        TRepositObject* previous = context->getParentObject();
        // While the attributes are written, the context names this extension as their parent.
        // After a failure the loop runs on without exporting more instead of returning, so the
        // previous parent is put back on both outcomes before -1 is returned.
        context->setParentObject(this);
        int result = 0;
        if (flat)
            for (TRepObjectAttr* node : *flat)
                if (result == 0 && node != nullptr &&
                    node->exportPluginXMLNode(&element, nullptr, context) != 0)
                    result = -1;
        context->setParentObject(previous);
        if (result != 0) return -1;
    }
    if (m_libraries != nullptr)
        for (TRepLibrary* library : *m_libraries) {
            if (library == nullptr) continue;
            // A Java class has no operating system a LIBRARY element could name: it goes back out
            // as the CLASS it was read from.
            if (library->getOsType() == kTsesextnplgClassOsType) {
                TXMLNode javaClass = element.addChild(TElement(u"CLASS", nullptr));
                // The name is all that is needed: reading a CLASS element sets OS type 3000 and
                // library type 512 again.
                javaClass.setAttribute(kTsesextnplgAttrName, library->getName());
                continue;
            }
            if (library->exportPluginXMLNode(&element, nullptr, nullptr) != 0) return -1;
        }
    if (m_allowedDbTypes != nullptr)
        for (TRepDbtyp2Extension* link : *m_allowedDbTypes)
            if (link != nullptr && link->exportPluginXMLNode(&element, nullptr, nullptr) != 0) return -1;
    if (m_allowedTemplates != nullptr)
        for (TRepTmpl2Extension* link : *m_allowedTemplates)
            if (link != nullptr && link->exportPluginXMLNode(&element, nullptr, nullptr) != 0) return -1;
    if (m_cnxRefs != nullptr)
        for (TRepCnxRef* reference : *m_cnxRefs)
            if (reference != nullptr && reference->exportPluginXMLNode(&element, nullptr, context) != 0)
                return -1;
    if (m_widgetAttrs != nullptr)
        for (TWidgtExtnAttr* link : *m_widgetAttrs)
            if (link != nullptr && link->exportPluginXMLNode(&element, nullptr, context) != 0) return -1;
    if (m_hiddenAttrs != nullptr)
        for (TRepConection2ExtnAttr* link : *m_hiddenAttrs)
            if (link != nullptr && link->exportPluginXMLNode(&element, nullptr, context) != 0) return -1;
    return 0;
}

int TWidgtExtnAttr::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext* context) {
    // The reverse of the reading method: ids are turned back into names through the repository of
    // the context, because documents refer to transformation types and attributes by name.
    if (!QVASSERT(context != nullptr && context->getReposit() != nullptr)) return -1;
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(u"TRANSFORMATIONATTRIBUTETOEXTENSION", nullptr));
    if (newNode != nullptr) *newNode = element;
    TRepObjectType* objectType = context->getReposit()->getObjectType(static_cast<unsigned>(m_widgetTypeId));
    if (objectType == nullptr) {
        // Without its type the link cannot be named at all, so this fails, and the -1 also ends
        // the export of the extension that holds the link.
        tsesextnplgExportMessage(context, MSG_EXPORT_UNKNOWN_WIDGET_TYPE,
                                 u"TRANSFORMATIONATTRIBUTETOEXTENSION", m_widgetTypeId);
        return -1;
    }
    element.setAttribute(kTsesextnplgAttrTransformationType, objectType->getObjectName());
    TRepObjectAttr* catalogue = objectType->getFirstAttr();
    // A type that has no attributes at all ends in -1, unlike a type whose attributes merely lack
    // this id, which is reported below and still returns 0.
    if (!QVASSERT(catalogue != nullptr)) return -1;
    const TRepObjectAttr* attribute = catalogue->find(m_attributeId);
    if (attribute == nullptr) {
        // The link still names its transformation type; only the attribute is left out.
        tsesextnplgExportMessage(context, MSG_EXPORT_UNKNOWN_WIDGET_TYPE,
                                 u"TRANSFORMATIONATTRIBUTETOEXTENSION", m_widgetTypeId);
        return 0;
    }
    element.setAttribute(kTsesextnplgAttrAttributeName, attribute->getAttrName());
    return 0;
}
