/*
 * Describes one file of a plug-in and moves it between the plug-in document, the archive and
 * memory. Reading an element goes through pluginConstructUsing, which turns words into numbers by
 * way of two tables and refuses unknown words and names that are not bare file names. Auxiliary
 * files arrive as child elements in pluginHandleElement, take over owner, system and kind from
 * this entry, and go into the context's current library list. Export uses the same tables in the
 * other direction.
 */
#include "reposit/object/tlibrary.h"

#include <memory>

#include "reposit/object/objclassids.h"
#include "reposit/object/plgelem.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"

QV_IMPLEMENT_SERIAL(TRepLibrary, TRepositObject, CLASSID_TRepLibrary)

namespace {

constexpr int kTlibraryAttrName = 165;
constexpr int kTlibraryAttrType = 344;
constexpr int kAttrOsType = 378;
constexpr int kElemAuxFile = 150;

enum : unsigned {
    MSG_BAD_NAME_CHAR = 58016,
    MSG_BAD_OSTYPE = 58001,
    MSG_BAD_LIBTYPE = 58174,
};

struct NamedValue {
    uint32_t value;
    const QvUChar* name;
};

// The values repeat the OS_ constants of the header and must agree with them. OS_CLASS has no row,
// so getOSTypeName answers "UNKNOWN" for it.
constexpr NamedValue kOsTypes[] = {
    {1000, u"NT"},  {2000, u"SOLARIS"}, {2001, u"AIX"},   {2002, u"HPUX"},
    {2003, u"DEC"}, {2004, u"LINUX"},   {2005, u"OS390"},
};

// The values repeat the LIB_ bits of the header. LIB_AUXFILE has no row, so a document cannot name
// it as a type.
constexpr NamedValue kLibraryTypes[] = {
    {256, u"VALIDATION"}, {512, u"SERVER"},     {1024, u"CLIENT"},     {2048, u"HELP"},
    {4096, u"REPAGENT"},  {8192, u"ICON13X13"}, {16384, u"ICON16X16"}, {32768, u"ICON30X30"},
};

// Zero can mean "not found" because neither table has a row with value 0. A new row must keep to
// that.
template <size_t N>
uint32_t valueByName(const NamedValue (&table)[N], const QvUString& name) {
    if (name.isEmpty()) return 0;
    for (const NamedValue& row : table)
        if (name.equalsIgnoreCase(QvUString(row.name))) return row.value;
    return 0;
}

}  // namespace

// Both serialize and deserialize walk this table, so a new member needs a row with a number of its
// own here, and a line in bitwiseCopy.
const QvField<TRepLibrary> TRepLibrary::s_fields[] = {
    {1, &TRepLibrary::m_ownerType},     {2, &TRepLibrary::m_ownerSubtype}, {3, &TRepLibrary::m_osType},
    {4, &TRepLibrary::m_name},          {5, &TRepLibrary::m_libType},      {6, &TRepLibrary::m_componentId},
    {7, &TRepLibrary::m_componentType},
};

TRepLibrary::~TRepLibrary() = default;

void TRepLibrary::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepLibrary::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

void TRepLibrary::setOwner(uint32_t ownerType, uint32_t ownerSubtype, uint32_t componentType,
                           uint32_t componentId) {
    m_ownerType = ownerType;
    m_ownerSubtype = ownerSubtype;
    m_componentType = componentType;
    m_componentId = componentId;
}

uint32_t TRepLibrary::getOSTypeByName(const QvUString& name) {
    return valueByName(kOsTypes, name);
}

QvUString TRepLibrary::getOSTypeName(uint32_t osType) {
    for (const NamedValue& row : kOsTypes)
        if (row.value == osType) return QvUString(row.name);
    return QvUString(u"UNKNOWN");
}

uint32_t TRepLibrary::getLibraryTypeByName(const QvUString& name) {
    return valueByName(kLibraryTypes, name);
}

// The answer is a constant and does not look at the running system.
uint32_t TRepLibrary::getOSType() {
    return OS_LINUX;
}

// "lib/a.so" and "c:a.so" give 0, "a.so" gives 1. An empty name also gives 1, so emptiness has to
// be judged elsewhere.
int TRepLibrary::isBareFileName(const QvUString& name) {
    for (QvUChar c : name.str())
        if (c == u'/' || c == u'\\' || c == u':') return 0;
    return name.str() != u"." && name.str() != u".." ? 1 : 0;
}

void TRepLibrary::bitwiseCopy(const TRepositObject* source) {
    // The class test is what makes the static_cast below valid.
    if (!QVASSERT(source != nullptr && source != this && source->IsKindOf(QV_RUNTIME_CLASS(TRepLibrary))))
        return;
    TRepositObject::bitwiseCopy(source);
    const auto& o = static_cast<const TRepLibrary&>(*source);
    m_ownerType = o.m_ownerType;
    m_ownerSubtype = o.m_ownerSubtype;
    m_osType = o.m_osType;
    m_name = o.m_name;
    m_libType = o.m_libType;
    m_componentId = o.m_componentId;
    m_componentType = o.m_componentType;
}

int TRepLibrary::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext*) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return 0;
    TXMLNode element = parent->addChild(TElement(u"LIBRARY", nullptr));
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(static_cast<unsigned>(kTlibraryAttrName), m_name);
    element.setAttribute(static_cast<unsigned>(kAttrOsType), getOSTypeName(m_osType));
    // The kind goes back out too, so that reading the element again restores it; an auxiliary
    // file's mark is not a kind of its own.
    for (const NamedValue& row : kLibraryTypes)
        if (row.value == (m_libType & ~uint32_t(LIB_AUXFILE))) {
            // A kind of 513, which is SERVER (512) with the auxiliary bit (1), is masked to 512
            // and written as "SERVER". A kind without a row, such as 0, leaves the attribute out.
            element.setAttribute(static_cast<unsigned>(kTlibraryAttrType), QvUString(row.name));
            break;
        }
    return 0;
}

// Attributes may come in any order, and one that is absent leaves its member as it was. An unknown
// type or system word ends the reading at once, so after a result of 0 the entry may be half
// filled.
int TRepLibrary::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kTlibraryAttrName:
                m_name = value;
                break;
            case kTlibraryAttrType: {
                const uint32_t kind = getLibraryTypeByName(value);
                if (kind == 0) return plgelem::refuse(context, MSG_BAD_LIBTYPE, value.c_str());
                m_libType = kind;
                break;
            }
            case kAttrOsType: {
                const uint32_t os = getOSTypeByName(value);
                if (os == 0) return plgelem::refuse(context, MSG_BAD_OSTYPE, value.c_str());
                m_osType = os;
                break;
            }
            default:
                break;
        }
    }
    // Checked after the loop, so that a document without a name attribute is judged too, with the
    // name the entry then holds.
    if (!TPluginValidator(m_repository).checkName(m_name, context->getMessageStream(), 2)) {
        context->setError(1);
        return 0;
    }
    // The name set for file names lets separators and drive colons through; a name that could
    // reach outside the plug-in directory is refused like any other bad character.
    if (!isBareFileName(m_name)) {
        // The names "." and ".." contain none of the three characters, so the message shows the
        // dot for them. Otherwise it shows the first offender: "a/b:c" reports the slash.
        QvUChar bad = u'.';
        for (QvUChar c : m_name.str())
            if (c == u'/' || c == u'\\' || c == u':') {
                bad = c;
                break;
            }
        // The message takes text, so the single character gets a terminating zero.
        const QvUChar badText[2] = {bad, 0};
        return plgelem::refuse(context, MSG_BAD_NAME_CHAR, badText, m_name.c_str());
    }
    return 1;
}

TRepositObject* TRepLibrary::pluginHandleElement(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    // The child is held by a unique_ptr, so the early returns below free it. It is released only
    // once the target list is known to exist.
    std::unique_ptr<TRepositObject> child = plgelem::readChild(context, elementId);
    if (!child) return nullptr;
    if (elementId != kElemAuxFile) return nullptr;
    if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepLibrary)))) {
        context->setError(1);
        return nullptr;
    }
    RWTPtrOrderedVector<TRepLibrary>* list = context->getCurrentLibList();
    if (!QVASSERT(list != nullptr)) {
        context->setError(1);
        return nullptr;
    }
    auto* aux = static_cast<TRepLibrary*>(child.release());
    // The values are copied as they stand now. This entry must have its owner before its children
    // are handled, since a later setOwner on it does not reach them.
    aux->setOwner(m_ownerType, m_ownerSubtype, m_componentType, m_componentId);
    aux->m_osType = m_osType;
    // The parent's kind is kept beside the mark: under a SERVER library (512) the auxiliary file
    // gets 513. Kind and system replace what the child read from its own attributes.
    aux->m_libType = m_libType | LIB_AUXFILE;
    list->append(aux);
    return aux;
}

void TRepLibrary::pluginOnPostCreate(TPluginImportContext*) {}
