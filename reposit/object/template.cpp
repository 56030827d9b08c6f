/*
 * Imports plug-in templates from a parsed XML document into objects that can also be stored in an
 * archive. A template reads its own XML attributes first, then builds each child element with
 * itself set as the context's parent, so that the child can look up the template's kind. Children
 * it recognizes go into one of two lists the template owns: attributes, checked against
 * g_templateAttrTable as they are read, and libraries. Once the lists are filled,
 * pluginOnPostCreate compares the whole template with the repository and the other templates.
 * Failures are reported through the context's error state and a 0 or null result. Storage runs
 * through the s_fields tables, which the write and read sides share.
 */
#include "reposit/object/template.h"

#include <memory>

#include "reposit/object/objclassids.h"
#include "reposit/object/plgelem.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/xml/imppars.h"

QV_IMPLEMENT_SERIAL(TTemplateAttr, TRepositObject, CLASSID_TTemplateAttr)
QV_IMPLEMENT_SERIAL(TRepTemplate, TRepositObject, CLASSID_TRepTemplate)
QV_IMPLEMENT_SERIAL(TTemplateInfo, TRepositObject, CLASSID_TTemplateInfo)

const TTemplateAttrRow g_templateAttrTable[] = {
    {1, 1, 0, u"Module Identifier", {}},
    {1, 2, 0, u"Function Identifier", {}},
    {1, 5, 1, u"Is Partitionable", {{u"Yes", 1}, {u"No", 0}}},
    {1, 6, 1, u"Inputs Must Block", {{u"Yes", 1}, {u"No", 0}}},
    {1, 7, 0, u"Is Active", {{u"Yes", 1}, {u"No", 0}}},
    {1, 10, 1, u"Transformation Scope", {{u"Row", 0}, {u"Transaction", 1}, {u"All Input", 2}}},
    {1, 11, 1, u"Generate Transaction", {{u"Yes", 1}, {u"No", 0}}},
    {1, 9, 1, u"Update Strategy Transformation", {{u"Yes", 1}, {u"No", 0}}},
    {1, 12, 5, u"Output Is Repeatable", {{u"Never", 0}, {u"Based On Input Order", 1}, {u"Always", 2}}},
    {0, 0, 0, nullptr, {}},
};

namespace {

// Ids compared with getAttributeID(). The name id serves both elements: TTemplateAttr and
// TRepTemplate each read it into their own name field.
constexpr int kTemplateAttrDescription = 45;
constexpr int kTemplateAttrName = 165;
constexpr int kTemplateAttrType = 344;
constexpr int kTemplateAttrValue = 351;
constexpr int kTemplateAttrComponentVersion = 370;
constexpr int kTemplateAttrId = 371;
constexpr int kAttrIsClientEditable = 404;

// Element ids: pluginHandleElement passes the id to createObject to build the child, then compares
// it with these to choose the list that receives the child.
constexpr int kTemplateElemLibrary = 128;
constexpr int kElemTemplateAttribute = 149;

enum : unsigned {
    MSG_NOT_CLIENT_EDITABLE = 32296,
    TEMPLATE_MSG_BAD_TEMPLATE_ID = 58175,
    MSG_TEMPLATE_ID_NOT_SDK = 58176,
    TEMPLATE_MSG_BAD_COMPONENT_VERSION = 58177,
    MSG_BAD_TEMPLATE_ATTR_VALUE = 58180,
    MSG_UNKNOWN_TEMPLATE_ATTR = 58181,
    MSG_NO_TEMPLATE_ATTRS = 58182,
    MSG_BAD_TEMPLATE_TYPE = 58198,
};

// The checks at the template's end against the document, the repository and its own lists: 1
// when they pass.
int checkTemplateWithValidator(TPluginImportContext* context, const TRepTemplate& pluginTemplate) {
    // The vendor id comes from the enclosing plug-in, so the context's parent must be that plug-in
    // when this runs; any other parent, or none, fails the check.
    const auto* plugin = dynamic_cast<const TRepPlugin*>(context->getParent());
    if (plugin == nullptr) return 0;
    // Holds borrowed pointers only: the templates gathered here stay with their owners, so this
    // list must not be cleared with clearAndDestroy.
    RWTPtrOrderedVector<TRepositObject> others;
    context->getMMDTemplates(others);
    if (const TImportedPlugin* record = context->getImportedPlugin(); record != nullptr)
        for (TRepositObject* object : const_cast<TImportedPlugin*>(record)->getTemplateList()) {
            // Stops at the template being checked, so it is compared only with those before it in
            // the list and never with itself. Of two clashing templates in one document, the later
            // one is refused.
            if (object == &pluginTemplate) break;
            others.append(object);
        }
    TPluginValidator validator(context->getRepository());
    zostream* stream = context->getMessageStream();
    const QvUString& name = pluginTemplate.getTemplateName();
    // The checks run in this order and stop at the first failure, so a duplicate name or id keeps
    // library and attribute problems from being reported in the same pass.
    return validator.checkDuplicateTemplateNameIdType(plugin->getVendorId(), pluginTemplate.getTemplateId(),
                                                      name, pluginTemplate.getTemplateKind(), others,
                                                      stream) &&
           validator.checkDuplicateLibs(pluginTemplate.getLibraries(), name, stream) &&
           validator.checkTemplateAttrs(pluginTemplate.getAttributes(), name,
                                        pluginTemplate.getTemplateKind(), stream);
}

}  // namespace

// ==== attribute ====

const QvField<TTemplateAttr> TTemplateAttr::s_fields[] = {
    {0, &TTemplateAttr::m_attrId},
    {1, &TTemplateAttr::m_attrName},
    {2, &TTemplateAttr::m_value},
    {3, &TTemplateAttr::m_flags},
};

TTemplateAttr::~TTemplateAttr() = default;

// The base part goes first and the field block second; deserialize has to read them back in the
// same order.
void TTemplateAttr::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TTemplateAttr::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Turns the document's name and value into the table's form. For template kind 1, "output is
// repeatable" with "always" is stored as name "Output Is Repeatable", id 12, flags 5 and value
// "2". A refusal can leave some members already changed, so the object is usable only after a
// result of 1; TRepTemplate::pluginHandleElement drops it otherwise.
int TTemplateAttr::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    QVASSERT(m_repository != nullptr);
    // A document may put the element outside a template.
    auto* owner = dynamic_cast<TRepTemplate*>(context->getParent());
    if (owner == nullptr) return plgelem::refuse(context, 0);
    // Tells an absent setting from an explicit yes, since editable is 1 in both cases. Only a
    // setting that was given can print a message or change the flags.
    int editableGiven = 0;
    int editable = 1;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        switch (attribute.getAttributeID()) {
            case kTemplateAttrName:
                m_attrName = attribute.getValue();
                break;
            case kTemplateAttrValue:
                m_value = attribute.getValue();
                break;
            case kAttrIsClientEditable:
                editableGiven = 1;
                editable = attribute.getBoolValue();
                break;
            default:
                break;
        }
    }
    const uint32_t kind = owner->getTemplateKind();
    const TTemplateAttrRow* match = nullptr;
    QvUString allowedNames;
    // The scan goes on after a match because the same pass gathers the names valid for this kind,
    // which the error message lists. The first matching row wins, and the row with kind 0 ends the
    // table.
    for (const TTemplateAttrRow* row = g_templateAttrTable; row->templateKind != 0; ++row) {
        if (row->templateKind != kind) continue;
        if (!allowedNames.isEmpty()) allowedNames += u", ";
        allowedNames += row->name;
        if (match == nullptr && m_attrName.equalsIgnoreCase(QvUString(row->name))) match = row;
    }
    if (match == nullptr) {
        // No names gathered means the table has no row for this kind, so the message says that
        // instead of showing an empty list of choices.
        if (allowedNames.isEmpty())
            return plgelem::refuse(context, MSG_NO_TEMPLATE_ATTRS, m_attrName.c_str());
        return plgelem::refuse(context, MSG_UNKNOWN_TEMPLATE_ATTR, m_attrName.c_str(), allowedNames.c_str());
    }
    // Stores the table's spelling, so later comparisons and messages don't depend on the letter
    // case used in the document.
    m_attrName = match->name;
    m_flags = match->flags;
    if (editableGiven) {
        // Asking for client editing on a row that lacks the flag prints a message but does not
        // refuse the element. "Is Active", with flags 0, takes this path when the setting is yes,
        // and its flags stay 0.
        if (editable && !(match->flags & FL_CLIENT_EDITABLE))
            TXMLImpHelper::outputMsg(context->getMessageStream(), MSG_NOT_CLIENT_EDITABLE, m_attrName.c_str(),
                                     owner->getTemplateName().c_str());
        else if (!editable)
            m_flags |= FL_NOT_CLIENT_EDITABLE;
    }
    m_attrId = match->attrId;
    // Rows without a value list, such as "Module Identifier", accept the value text exactly as
    // given.
    if (match->values[0].name == nullptr) return 1;
    QvUString allowedValues;
    for (const TTemplateAttrValue& pair : match->values) {
        if (pair.name == nullptr) break;
        if (m_value.equalsIgnoreCase(QvUString(pair.name))) {
            // The value is kept as decimal text, not as its label: "All Input" becomes "2". Code
            // reading m_value after an import must expect the number.
            m_value = QvUString::format(u"%u", pair.value);
            return 1;
        }
        if (!allowedValues.isEmpty()) allowedValues += u", ";
        allowedValues += pair.name;
    }
    return plgelem::refuse(context, MSG_BAD_TEMPLATE_ATTR_VALUE, m_value.c_str(), m_attrName.c_str(),
                           allowedValues.c_str());
}

// Child elements are not accepted here. The null result comes without an error on the context,
// unlike the failures in TRepTemplate::pluginHandleElement.
TRepositObject* TTemplateAttr::pluginHandleElement(TPluginImportContext*) {
    return nullptr;
}

void TTemplateAttr::pluginOnPostCreate(TPluginImportContext*) {}

// ==== template ====

const QvField<TRepTemplate> TRepTemplate::s_fields[] = {
    {0, &TRepTemplate::m_templateId},       {1, &TRepTemplate::m_templateKind},
    {2, &TRepTemplate::m_templateName},     {3, &TRepTemplate::m_description},
    {4, &TRepTemplate::m_options},          qvField<&TRepTemplate::m_attributes>(5),
    qvField<&TRepTemplate::m_libraries>(6),
};

// 10 and 5 are starting capacities, not entry counts; both lists begin empty. They exist from the
// start because pluginHandleElement appends without creating them.
TRepTemplate::TRepTemplate()
    : m_attributes(new RWTPtrOrderedVector<TTemplateAttr>(10)),
      m_libraries(new RWTPtrOrderedVector<TRepLibrary>(5)) {}

TRepTemplate::TRepTemplate(const TRepTemplate& other)
    : TRepositObject(other),
      m_templateId(other.m_templateId),
      m_templateKind(other.m_templateKind),
      m_templateName(other.m_templateName),
      m_description(other.m_description),
      m_options(other.m_options) {
    copyLists(other);
}

TRepTemplate& TRepTemplate::operator=(const TRepTemplate& other) {
    // Returns early so that assigning a template to itself doesn't rebuild both lists and
    // invalidate pointers to their entries.
    if (this == &other) return *this;
    TRepositObject::operator=(other);
    m_templateId = other.m_templateId;
    m_templateKind = other.m_templateKind;
    m_templateName = other.m_templateName;
    m_description = other.m_description;
    copyLists(other);
    return *this;
}

TRepTemplate::~TRepTemplate() {
    destroyLists();
}

// Deletes the entries before the lists that hold them, since deleting a list alone would leak its
// entries. Setting the pointers to null makes a second call harmless and lets copyLists install
// new lists afterwards.
void TRepTemplate::destroyLists() {
    if (m_attributes != nullptr) m_attributes->clearAndDestroy();
    delete m_attributes;
    m_attributes = nullptr;
    if (m_libraries != nullptr) m_libraries->clearAndDestroy();
    delete m_libraries;
    m_libraries = nullptr;
}

// Duplicates every entry instead of sharing pointers, because each template destroys its own
// entries and a shared one would be deleted twice. Null entries are skipped, so the copy can be
// shorter than the source.
void TRepTemplate::copyLists(const TRepTemplate& other) {
    auto attributes = std::make_unique<RWTPtrOrderedVector<TTemplateAttr>>(
        other.m_attributes != nullptr ? other.m_attributes->entries() : 10);
    if (other.m_attributes != nullptr)
        for (const TTemplateAttr* attribute : *other.m_attributes)
            if (attribute != nullptr) attributes->append(new TTemplateAttr(*attribute));
    auto libraries = std::make_unique<RWTPtrOrderedVector<TRepLibrary>>(
        other.m_libraries != nullptr ? other.m_libraries->entries() : 5);
    if (other.m_libraries != nullptr)
        for (const TRepLibrary* library : *other.m_libraries)
            if (library != nullptr) libraries->append(new TRepLibrary(*library));
    // The old lists go only after both new ones are complete; an allocation failure before this
    // point leaves the template's current lists in place.
    destroyLists();
    m_attributes = attributes.release();
    m_libraries = libraries.release();
}

void TRepTemplate::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepTemplate::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
    // The field block can leave a list pointer null. An empty list is put back so that
    // pluginHandleElement can append to it after a load.
    if (m_attributes == nullptr) m_attributes = new RWTPtrOrderedVector<TTemplateAttr>(10);
    if (m_libraries == nullptr) m_libraries = new RWTPtrOrderedVector<TRepLibrary>(5);
}

// Reads the template's own XML attributes. This has to happen before its children are handled:
// attributes look up the kind set here, and libraries are given the id set here.
int TRepTemplate::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    QVASSERT(m_repository != nullptr);
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kTemplateAttrName:
                m_templateName = value;
                break;
            case kTemplateAttrDescription:
                m_description = value;
                break;
            case kTemplateAttrType:
                if (value.equalsIgnoreCase(QvUString(u"CUSTOMTRANSFORMATIONTEMPLATE")))
                    m_templateKind = KIND_CUSTOM_TRANSFORMATION;
                else if (value.equalsIgnoreCase(QvUString(u"AUTHENTICATIONMODULE")))
                    m_templateKind = KIND_AUTHENTICATION_MODULE;
                else
                    return plgelem::refuse(context, MSG_BAD_TEMPLATE_TYPE, value.c_str());
                break;
            case kTemplateAttrComponentVersion:
                // The version is kept in the context, not in the template.
                context->setComponentVersion(value);
                break;
            case kTemplateAttrId:
                if (!plgelem::readPositiveUInt(value, m_templateId))
                    return plgelem::refuse(context, TEMPLATE_MSG_BAD_TEMPLATE_ID, value.c_str());
                // The floor itself is refused too; the lowest accepted id is kSDKTemplateFloor +
                // 1.
                if (m_templateId <= kSDKTemplateFloor)
                    return plgelem::refuse(context, MSG_TEMPLATE_ID_NOT_SDK, m_templateId, kSDKTemplateFloor);
                break;
            default:
                break;
        }
    }
    if (!TPluginValidator(m_repository).checkName(m_templateName, context->getMessageStream(), 4))
        return plgelem::refuse(context, 0);
    // Checks whatever version the context holds, so when the element gives none, one set earlier
    // on the context is what gets tested.
    const QvUString& version = context->getComponentVersion();
    if (!TPluginValidator::checkVersionFormat(version.c_str()))
        return plgelem::refuse(context, TEMPLATE_MSG_BAD_COMPONENT_VERSION, version.c_str(),
                               m_templateName.c_str());
    return 1;
}

TRepositObject* TRepTemplate::pluginHandleElement(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    // The child stays with this pointer until a list takes it, so each early return below also
    // deletes it.
    std::unique_ptr<TRepositObject> child(context->createObject(elementId));
    if (!child) {
        context->setError(1);
        return nullptr;
    }
    TRepositObject* previous = context->getParent();
    // TTemplateAttr::pluginConstructUsing finds its template through the context's parent and
    // refuses the element without one. The previous parent is restored before the result is
    // examined, so a failed child can't leave this template behind as parent.
    context->setParent(this);
    const int read = child->pluginConstructUsing(context);
    context->setParent(previous);
    if (read != 1) {
        context->setError(1);
        return nullptr;
    }
    if (elementId == kTemplateElemLibrary) {
        if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepLibrary)) && m_libraries != nullptr))
            return plgelem::refuse(context, 0), nullptr;
        auto* library = static_cast<TRepLibrary*>(child.release());
        // Marks the library as belonging to this template, using the id already read; a later
        // change of m_templateId would not reach it.
        library->setOwner(0, 0, TRepPluginComponent::COMP_TEMPLATE, m_templateId);
        m_libraries->append(library);
        // The list now owns the object, and the caller gets a pointer it must not delete.
        return library;
    }
    if (elementId == kElemTemplateAttribute) {
        if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TTemplateAttr)) && m_attributes != nullptr))
            return plgelem::refuse(context, 0), nullptr;
        auto* attribute = static_cast<TTemplateAttr*>(child.release());
        m_attributes->append(attribute);
        return attribute;
    }
    // A child of another kind that was read successfully is deleted here and yields null without
    // setting an error.
    return nullptr;
}

// Must run after the children are in the lists and while the plug-in is the context's parent,
// since the checks read both. There is no result to return, so a failure shows only in the
// context's error state.
void TRepTemplate::pluginOnPostCreate(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    QVASSERT(context->getParent() != nullptr && context->getParent()->IsKindOf(QV_RUNTIME_CLASS(TRepPlugin)));
    if (!checkTemplateWithValidator(context, *this)) context->setError(1);
}

// ==== template information ====

const QvField<TTemplateInfo> TTemplateInfo::s_fields[] = {
    {0, &TTemplateInfo::m_number0}, {1, &TTemplateInfo::m_text1},   {2, &TTemplateInfo::m_number2},
    {3, &TTemplateInfo::m_text3},   {4, &TTemplateInfo::m_text4},   {5, &TTemplateInfo::m_number5},
    {6, &TTemplateInfo::m_text6},   {7, &TTemplateInfo::m_number7}, {8, &TTemplateInfo::m_text8},
};

TTemplateInfo::~TTemplateInfo() = default;

void TTemplateInfo::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// The parent argument is ignored and the base class receives null, so a loaded object gets no link
// to its container from this call.
void TTemplateInfo::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}
