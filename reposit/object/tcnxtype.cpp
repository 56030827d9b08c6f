/*
 * Models the connection kinds a plug-in offers and those a connection reference accepts, and moves
 * both through archives, copies and plug-in XML. Import relies on an order: pluginConstructUsing
 * reads the XML attributes and refuses bad or duplicate values, pluginHandleElement attaches child
 * elements using the type and subtype just read, and pluginOnPostCreate makes the tests that need
 * the finished object. Export writes the same attribute ids back. TRepCnxSubtype owns its
 * attribute chain and its libraries, and keeps an index of the chain that must follow changes to
 * it.
 */
#include "reposit/object/tcnxtype.h"

#include <memory>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/plgelem.h"
#include "reposit/object/textlink.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"

QV_IMPLEMENT_SERIAL(TRepCnxType, TRepositObject, CLASSID_TRepCnxType)
QV_IMPLEMENT_SERIAL(TRepCnxSubtype, TRepositObject, CLASSID_TRepCnxSubtype)

namespace {

// These ids serve both directions, setAttribute on export and getAttributeID on import, so a
// changed number affects writing and reading alike.
constexpr int kTcnxtypeAttrConnectionSubtype = 20;
constexpr int kTcnxtypeAttrConnectionType = 21;
constexpr int kTcnxtypeAttrIsDefault = 120;
constexpr int kTcnxtypeAttrName = 165;
constexpr int kTcnxtypeAttrComponentVersion = 370;
constexpr int kAttrRunTimeCheck = 377;
constexpr int kTcnxtypeAttrSupportPartitions = 390;
constexpr int kTcnxtypeAttrIsForAllPartitions = 463;

// Compared with the element id of the import context to tell which kind of child has just been
// read.
constexpr int kTcnxtypeElemAttribute = 1;
constexpr int kTcnxtypeElemLibrary = 128;
constexpr int kElemHiddenCnxAttr = 145;

enum : unsigned {
    TCNXTYPE_MSG_EXPORT_ELEMENT = 32071,
    TCNXTYPE_MSG_BAD_CONNECTION_TYPE = 58003,
    MSG_DUPLICATE_CONNECTION = 58025,
    MSG_DUPLICATE_ALLOWED_TYPE = 58060,
    MSG_DUPLICATE_HIDDEN_ATTR = 58131,
    TCNXTYPE_MSG_BAD_CONNECTION_SUBTYPE = 58026,
    TCNXTYPE_MSG_BAD_COMPONENT_VERSION = 58038,
    MSG_EXPORT_UNKNOWN_TYPE = 58092,
    MSG_EXPORT_UNKNOWN_ALLOWED_TYPE = 58093,
    TCNXTYPE_MSG_SUBTYPE_NOT_SDK = 58154,
    TCNXTYPE_MSG_PARTITION_OPTIONS = 58156,
};

// The property bits and the attributes that carry them, in the order they are written.
struct PropertyRow {
    int attrId;
    uint32_t bit;
};
// Export loops over these rows and import searches them in its default case, so a new property bit
// needs just one more row here to be both written and read.
constexpr PropertyRow kProperties[] = {
    {392, TRepCnxSubtype::HAS_USER_NAME},      {393, TRepCnxSubtype::HAS_USER_PASSWORD},
    {394, TRepCnxSubtype::HAS_CONNECT_STRING}, {395, TRepCnxSubtype::HAS_CODE_PAGE},
    {396, TRepCnxSubtype::HAS_PERMISSIONS},    {430, TRepCnxSubtype::IS_RELATIONAL},
};

// The message text is a format that receives the element name first and the object name second; a
// message used here must take two strings in that order. Without a context nothing is reported.
void exportMessage(TXMLExportContext* context, unsigned message, const QvUChar* element,
                   const QvUString& name) {
    if (context == nullptr) return;
    QvUString text;
    text.sprint(qvGetMsg(message).c_str(), element, name.c_str());
    *context << text;
}

// The duplicate tests of a connection kind at its plug-in's end: 1 when it passes.
int checkCnxIdentityAndLibraries(TPluginImportContext* context, const TRepCnxSubtype& kind) {
    // The parent has to be the plug-in, because its vendor id is part of the identity check. Name
    // and id are tested before the libraries, so a failure there ends the check early. A kind
    // without a library list passes the second test.
    const auto* plugin = dynamic_cast<const TRepPlugin*>(context->getParent());
    if (plugin == nullptr) return 0;
    TPluginValidator validator(context->getRepository());
    zostream* stream = context->getMessageStream();
    if (!validator.checkDuplicateCnxNameAndId(plugin->getVendorId(), kind.getCnxType(), kind.getCnxSubtype(),
                                              kind.getName(), context->getImportedPlugins(), stream))
        return 0;
    return kind.getLibraries() == nullptr ||
           validator.checkDuplicateLibs(kind.getLibraries(), kind.getName(), stream);
}

}  // namespace

// ==== allowed connection kind ====

const QvField<TRepCnxType> TRepCnxType::s_fields[] = {
    {1, &TRepCnxType::m_cnxType},
    {2, &TRepCnxType::m_cnxSubtype},
    {3, &TRepCnxType::m_bitOptions},
};

TRepCnxType::~TRepCnxType() = default;

// Base part first, then the field table; deserialize reads in the same order. The tag numbers in
// s_fields identify stored data, so an existing tag must not be given to another member.
void TRepCnxType::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepCnxType::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// The options do not count: two entries for type 3, subtype 5 are equal even if just one of them
// is the default.
int TRepCnxType::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepCnxType&>(other);
    return m_cnxType == o.m_cnxType && m_cnxSubtype == o.m_cnxSubtype ? 1 : 0;
}

// Orders by type, then by subtype: (2, 9) comes before (3, 1), and (3, 1) before (3, 4). It looks
// at the same two members as operator==, so two objects of this class are equal exactly when
// neither is less.
int TRepCnxType::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepCnxType&>(other);
    if (m_cnxType != o.m_cnxType) return m_cnxType < o.m_cnxType ? 1 : 0;
    return m_cnxSubtype < o.m_cnxSubtype ? 1 : 0;
}

// The class test comes before the cast and the self test before the base copy; a source that fails
// either is reported and this object keeps its values.
void TRepCnxType::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr && source != this && source->IsKindOf(GetRuntimeClass()))) return;
    TRepositObject::bitwiseCopy(source);
    const auto& o = static_cast<const TRepCnxType&>(*source);
    m_cnxType = o.m_cnxType;
    m_cnxSubtype = o.m_cnxSubtype;
    m_bitOptions = o.m_bitOptions;
}

// Writes one ALLOWEDCONNECTION element under parent. The result is -1 without a context or
// repository or when the type has no name, and 0 otherwise, which includes a missing or empty
// parent, where nothing is written.
int TRepCnxType::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext* context) {
    if (!QVASSERT(context != nullptr)) return -1;
    m_repository = context->getReposit();
    if (!QVASSERT(m_repository != nullptr)) return -1;
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return 0;
    TXMLNode element = parent->addChild(TElement(u"ALLOWEDCONNECTION", nullptr));
    if (newNode != nullptr) *newNode = element;
    // The document carries the type as a name and not as a number; pluginConstructUsing turns the
    // name back through resolveObjectType.
    const QvUString typeName = plgelem::objectTypeName(m_repository, m_cnxType, 1);
    if (typeName.isEmpty()) {
        exportMessage(context, MSG_EXPORT_UNKNOWN_ALLOWED_TYPE, u"ALLOWEDCONNECTION", QvUString());
        return -1;
    }
    element.setAttribute(static_cast<unsigned>(kTcnxtypeAttrConnectionType), typeName);
    element.setAttribute(static_cast<unsigned>(kTcnxtypeAttrConnectionSubtype), m_cnxSubtype);
    element.setBoolAttribute(static_cast<unsigned>(kTcnxtypeAttrIsDefault),
                             (m_bitOptions & LINK_OPT_DEFAULT) ? 1 : 0);
    // Both partition options go back out, so that reading the element again restores them.
    element.setBoolAttribute(static_cast<unsigned>(kTcnxtypeAttrIsForAllPartitions),
                             (m_bitOptions & LINK_OPT_ALL_PARTITIONS) ? 1 : 0);
    // The attribute has the opposite sense of the bit: with LINK_OPT_NO_PARTITIONS set it is
    // written as false, and import sets the bit again when it reads false.
    element.setBoolAttribute(static_cast<unsigned>(kTcnxtypeAttrSupportPartitions),
                             (m_bitOptions & LINK_OPT_NO_PARTITIONS) ? 0 : 1);
    return 0;
}

// Gives 1 when the element is accepted; otherwise it returns what plgelem::refuse gives. Values
// are checked one by one in the loop, while tests that involve several attributes or the parent
// wait until the loop is done.
int TRepCnxType::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    if (!QVASSERT(m_repository != nullptr)) return plgelem::refuse(context, 0);
    // Keeps the type as the document spells it, for the duplicate message below; m_cnxType holds
    // just the number.
    QvUString typeText;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kTcnxtypeAttrConnectionSubtype:
                if (!plgelem::readPositiveUInt(value, m_cnxSubtype))
                    return plgelem::refuse(context, TCNXTYPE_MSG_BAD_CONNECTION_SUBTYPE, value.c_str());
                break;
            case kTcnxtypeAttrConnectionType:
                if (!plgelem::resolveObjectType(m_repository, value, 1, m_cnxType))
                    return plgelem::refuse(context, TCNXTYPE_MSG_BAD_CONNECTION_TYPE, value.c_str());
                typeText = value;
                break;
            case kTcnxtypeAttrIsDefault:
                // Option bits are added here and not cleared, so the element must be read into an
                // object whose options start at 0.
                if (attribute.getBoolValue()) m_bitOptions |= LINK_OPT_DEFAULT;
                break;
            case kTcnxtypeAttrSupportPartitions:
                // Only an explicit false sets the bit, so an element without this attribute counts
                // as supporting partitions.
                if (!attribute.getBoolValue()) m_bitOptions |= LINK_OPT_NO_PARTITIONS;
                break;
            case kTcnxtypeAttrIsForAllPartitions:
                if (attribute.getBoolValue()) m_bitOptions |= LINK_OPT_ALL_PARTITIONS;
                break;
            default:
                break;
        }
    }
    // Tested after the loop because the two attributes can come in either order.
    // ISFORALLPARTITIONS true together with SUPPORTPARTITIONS false sets both bits, which
    // contradict each other.
    if ((m_bitOptions & LINK_OPT_ALL_PARTITIONS) && (m_bitOptions & LINK_OPT_NO_PARTITIONS))
        return plgelem::refuse(context, TCNXTYPE_MSG_PARTITION_OPTIONS, u"ISFORALLPARTITIONS",
                               u"SUPPORTPARTITIONS");
    // A document may put the element outside a connection reference.
    const auto* reference = dynamic_cast<const TRepCnxRef*>(context->getParent());
    if (reference == nullptr) return plgelem::refuse(context, 0);
    if (!QVASSERT(reference->getAllowedTypes() != nullptr)) return plgelem::refuse(context, 0);
    // The reference may accept a type and subtype pair once. Options are left out of the
    // comparison, so a second entry that differs only in being the default is refused too.
    for (const TRepCnxType* accepted : *reference->getAllowedTypes())
        if (accepted != nullptr && accepted->m_cnxType == m_cnxType && accepted->m_cnxSubtype == m_cnxSubtype)
            return plgelem::refuse(context, MSG_DUPLICATE_ALLOWED_TYPE, typeText.c_str(), m_cnxSubtype,
                                   reference->getName().c_str());
    return 1;
}

// Accepts a hidden attribute row as child and stores it in the current connection reference, not
// in this object. The unique_ptr owns the child until the last test has passed, so the early
// returns destroy it.
TRepositObject* TRepCnxType::pluginHandleElement(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    std::unique_ptr<TRepositObject> child = plgelem::readChild(context, elementId);
    if (!child) return nullptr;
    // A child of another kind has been read by now; it is dropped here without raising an error.
    if (elementId != kElemHiddenCnxAttr) return nullptr;
    auto* row = dynamic_cast<TRepExtension2CnxAttr*>(child.get());
    if (!QVASSERT(row != nullptr)) return nullptr;
    TRepCnxRef* reference = context->getCurrentCnxRef();
    if (!QVASSERT(reference != nullptr && reference->getExtension() != nullptr &&
                  reference->getHiddenAttributes() != nullptr))
        return plgelem::refuse(context, 0), nullptr;
    const TRepSessionExtension* extension = reference->getExtension();
    // The row ties an extension to this connection kind, so both ends are filled in before it is
    // compared with the rows already there.
    row->setEnds(extension->getExtnType(), extension->getExtnSubType(), m_cnxType, m_cnxSubtype);
    for (const TRepExtension2CnxAttr* existing : *reference->getHiddenAttributes())
        if (existing != nullptr && *existing == *row)
            return plgelem::refuse(context, MSG_DUPLICATE_HIDDEN_ATTR, row->getAttrId()), nullptr;
    // The list takes the pointer and release then gives up ownership; without the release the row
    // would be destroyed on return while the list still pointed to it. The caller receives the
    // same object and must not delete it.
    reference->getHiddenAttributes()->append(row);
    return child.release();
}

// Nothing is left to test at the end of this element: its checks are made in pluginConstructUsing
// and pluginHandleElement.
void TRepCnxType::pluginOnPostCreate(TPluginImportContext*) {}

// ==== connection kind ====

const QvField<TRepCnxSubtype> TRepCnxSubtype::s_fields[] = {
    {1, &TRepCnxSubtype::m_cnxType},
    {2, &TRepCnxSubtype::m_cnxSubtype},
    {3, &TRepCnxSubtype::m_name},
    {4, &TRepCnxSubtype::m_bitOptions},
    {5, &TRepCnxSubtype::m_reserved5},
    {8, &TRepCnxSubtype::m_runTimeCheck},
    {9, &TRepCnxSubtype::m_userNameAttrId},
    qvField<&TRepCnxSubtype::m_libraries>(6, qvIfNotEmpty),
    qvField<&TRepCnxSubtype::m_attributes>(7, qvIfNotEmpty),
};

// The library list exists from the start, although empty, since pluginHandleElement appends to it
// and refuses a library when there is none. The 6 is an initial capacity and not a limit.
TRepCnxSubtype::TRepCnxSubtype() : m_libraries(new RWTPtrOrderedVector<TRepLibrary>(6)) {}

TRepCnxSubtype::TRepCnxSubtype(uint32_t cnxType, uint32_t cnxSubtype)
    : m_cnxType(cnxType), m_cnxSubtype(cnxSubtype), m_libraries(new RWTPtrOrderedVector<TRepLibrary>(6)) {}

// The list is created before copyOwned fills it. The copy shares neither attribute nodes nor
// libraries with other, so the two objects can be destroyed in either order.
TRepCnxSubtype::TRepCnxSubtype(const TRepCnxSubtype& other)
    : TRepositObject(other), m_libraries(new RWTPtrOrderedVector<TRepLibrary>(6)) {
    copyScalars(other);
    copyOwned(other);
}

TRepCnxSubtype& TRepCnxSubtype::operator=(const TRepCnxSubtype& other) {
    // Needed for correctness: copyOwned destroys the libraries held here before it reads those of
    // other, so assigning an object to itself would lose them.
    if (this == &other) return *this;
    TRepositObject::operator=(other);
    copyScalars(other);
    copyOwned(other);
    return *this;
}

// Deleting the vector does not delete what it points to, so clearAndDestroy must free the
// libraries first.
TRepCnxSubtype::~TRepCnxSubtype() {
    delete m_attributes;
    if (m_libraries != nullptr) m_libraries->clearAndDestroy();
    delete m_libraries;
}

// Shared by the copy constructor, the assignment and bitwiseCopy. A new plain member belongs here
// as well as in s_fields, or copies would silently lack it.
void TRepCnxSubtype::copyScalars(const TRepCnxSubtype& other) {
    m_cnxType = other.m_cnxType;
    m_cnxSubtype = other.m_cnxSubtype;
    m_name = other.m_name;
    m_bitOptions = other.m_bitOptions;
    m_reserved5 = other.m_reserved5;
    m_runTimeCheck = other.m_runTimeCheck;
    m_userNameAttrId = other.m_userNameAttrId;
}

// Replaces the tree and the libraries by copies of other's. A null entry in the source list is
// skipped, so the new list can be shorter than the old one. The source must be a different object.
void TRepCnxSubtype::copyOwned(const TRepCnxSubtype& other) {
    setAttributes(other.m_attributes != nullptr ? other.m_attributes->copy() : nullptr);
    if (m_libraries == nullptr) m_libraries = new RWTPtrOrderedVector<TRepLibrary>(6);
    m_libraries->clearAndDestroy();
    if (other.m_libraries != nullptr)
        for (const TRepLibrary* library : *other.m_libraries)
            if (library != nullptr) m_libraries->append(new TRepLibrary(*library));
}

// Takes ownership of the tree and deletes the one held before. Passing the tree already held keeps
// it and just rebuilds the index; passing null drops the tree and leaves the index empty.
void TRepCnxSubtype::setAttributes(TRepObjectAttr* attributes) {
    if (attributes != m_attributes) {
        delete m_attributes;
        m_attributes = attributes;
    }
    indexAttributes();
}

// Folds one code unit at a time to make the key stored in m_attrNames, so names that differ only
// in case share a key. A lookup in that index must fold its name in the same way.
std::u16string TRepCnxSubtype::foldName(const QvUString& name) {
    std::u16string folded = name.str();
    for (QvUChar& c : folded) c = qvUFoldCase(c);
    return folded;
}

// Rebuilds ids, folded names and the end pointer from the chain that getNext follows, so nodes
// reachable only as children are not indexed. For an empty chain m_lastAttribute stays null. Any
// change to the chain made outside appendAttribute needs a new call.
void TRepCnxSubtype::indexAttributes() {
    m_attrIds.clear();
    m_attrNames.clear();
    m_lastAttribute = nullptr;
    for (TRepObjectAttr* node = m_attributes; node != nullptr; node = node->getNext()) {
        m_attrIds.insert(node->getAttrId());
        m_attrNames.insert(foldName(node->getAttrName()));
        m_lastAttribute = node;
    }
}

// Takes over a single node and puts it at the end of the chain. The node must have no successor,
// because it becomes m_lastAttribute, and anything linked behind it would be missing from the
// index.
void TRepCnxSubtype::appendAttribute(TRepObjectAttr* attribute) {
    if (!QVASSERT(attribute != nullptr && attribute->getNext() == nullptr)) return;
    if (m_attributes == nullptr) {
        m_attributes = attribute;
    } else {
        // A chain with no known end is walked once to find it; later appends go straight to
        // m_lastAttribute.
        if (m_lastAttribute == nullptr) indexAttributes();
        m_lastAttribute->setNext(attribute);
        // The sibling id repeats the link as a number: appending attribute 12 after attribute 11
        // gives node 11 the sibling id 12. It has to be set together with setNext so that the two
        // agree.
        m_lastAttribute->setSiblingId(attribute->getAttrId());
    }
    m_lastAttribute = attribute;
    m_attrIds.insert(attribute->getAttrId());
    m_attrNames.insert(foldName(attribute->getAttrName()));
}

void TRepCnxSubtype::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepCnxSubtype::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
    // A block may come without libraries, as they are written only when there are some, so the
    // list is made sure of here. The index is not among the stored fields and has to be rebuilt
    // from the tree just read.
    if (m_libraries == nullptr) m_libraries = new RWTPtrOrderedVector<TRepLibrary>(6);
    indexAttributes();
}

// The name does not count: two kinds with the same type and subtype are equal whatever they are
// called. pluginConstructUsing relies on this to find duplicates within a plug-in.
int TRepCnxSubtype::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepCnxSubtype&>(other);
    return m_cnxType == o.m_cnxType && m_cnxSubtype == o.m_cnxSubtype ? 1 : 0;
}

// Type decides first and subtype breaks the tie, so (1, 500) sorts before (2, 400).
int TRepCnxSubtype::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepCnxSubtype&>(other);
    if (m_cnxType != o.m_cnxType) return m_cnxType < o.m_cnxType ? 1 : 0;
    return m_cnxSubtype < o.m_cnxSubtype ? 1 : 0;
}

// Copies plain members only. The tree and the libraries held here stay as they are; copyObject
// replaces them after calling this.
void TRepCnxSubtype::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr && source != this && source->IsKindOf(GetRuntimeClass()))) return;
    TRepositObject::bitwiseCopy(source);
    copyScalars(static_cast<const TRepCnxSubtype&>(*source));
}

int TRepCnxSubtype::copyObject(TRepositObject* source, uint32_t, TDeepCopy*) {
    if (!QVASSERT(source != nullptr && source != this && source->IsKindOf(GetRuntimeClass()))) return 1;
    const auto& o = static_cast<const TRepCnxSubtype&>(*source);
    bitwiseCopy(source);
    // Drops the old tree first, so that a source without attributes leaves this object without
    // any.
    setAttributes(nullptr);
    if (o.m_attributes != nullptr) {
        TRepObjectAttr* tree = o.m_attributes->copy();
        QVASSERT(tree != nullptr);
        setAttributes(tree);
    }
    if (m_libraries == nullptr) m_libraries = new RWTPtrOrderedVector<TRepLibrary>(6);
    // The target is expected to be fresh. Libraries found in it are reported and then destroyed,
    // so the copies do not mix with them.
    QVASSERT(m_libraries->isEmpty());
    m_libraries->clearAndDestroy();
    if (o.m_libraries != nullptr)
        for (TRepLibrary* library : *o.m_libraries) {
            // Each library makes its own deep copy, unlike copyOwned, which uses the copy
            // constructor. An entry that yields no copy is reported and left out.
            TRepositObject* copy = library != nullptr ? library->createDeepCopy(0, nullptr) : nullptr;
            if (QVASSERT(copy != nullptr)) m_libraries->append(static_cast<TRepLibrary*>(copy));
        }
    return 1;
}

// Writes a CONNECTION element with its own attributes first, then its attribute nodes, then its
// libraries. The result is -1 without a context or repository, for a type without a name, or as
// soon as a child fails to export; a missing or empty parent gives 0 with nothing written.
int TRepCnxSubtype::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext* context) {
    if (!QVASSERT(context != nullptr)) return -1;
    m_repository = context->getReposit();
    if (!QVASSERT(m_repository != nullptr)) return -1;
    exportMessage(context, TCNXTYPE_MSG_EXPORT_ELEMENT, u"CONNECTION", m_name);
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return 0;
    TXMLNode element = parent->addChild(TElement(u"CONNECTION", nullptr));
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(static_cast<unsigned>(kTcnxtypeAttrName), m_name);
    const QvUString typeName = plgelem::objectTypeName(m_repository, m_cnxType, 1);
    if (typeName.isEmpty()) {
        exportMessage(context, MSG_EXPORT_UNKNOWN_TYPE, u"CONNECTION", m_name);
        return -1;
    }
    element.setAttribute(static_cast<unsigned>(kTcnxtypeAttrConnectionType), typeName);
    element.setAttribute(static_cast<unsigned>(kTcnxtypeAttrConnectionSubtype), m_cnxSubtype);
    element.setAttribute(static_cast<unsigned>(kAttrRunTimeCheck), m_runTimeCheck);
    // False values are written too: with only HAS_CODE_PAGE set, attribute 395 goes out as true
    // and the other five as false.
    for (const PropertyRow& row : kProperties)
        element.setBoolAttribute(static_cast<unsigned>(row.attrId), (m_bitOptions & row.bit) ? 1 : 0);

    auto* plugin = dynamic_cast<TRepPlugin*>(context->getParentObject());
    if (QVASSERT(plugin != nullptr && plugin->getComponents() != nullptr)) {
        // The version is kept in the plug-in's component list and not in this object. This
        // temporary is a search key built from the component type and the subtype; its name and
        // last argument are just fillers.
        const TRepPluginComponent wanted(TRepPlugin::getComponentType(m_cnxType), m_cnxSubtype, QvUString(),
                                         0);
        const TRepPluginComponent* found = nullptr;
        // The loop does not stop at a match, so the last equal component supplies the version.
        for (const TRepPluginComponent* component : *plugin->getComponents())
            if (component != nullptr && *component == wanted) found = component;
        // A kind its plug-in does not list is an inconsistency of the caller's records; the
        // element goes out without a version, which no reader will accept.
        if (QVASSERT(found != nullptr))
            element.setAttribute(static_cast<unsigned>(kTcnxtypeAttrComponentVersion),
                                 found->getComponentVersion());
    }
    if (m_attributes != nullptr) {
        // The unique_ptr frees the vector, also when a failing attribute ends the export early;
        // the nodes remain in m_attributes.
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(m_attributes->flattenTree());
        if (flat)
            for (TRepObjectAttr* attribute : *flat)
                if (attribute->exportPluginXMLNode(&element, nullptr, context) != 0) return -1;
    }
    if (m_libraries != nullptr)
        for (TRepLibrary* library : *m_libraries)
            if (library->exportPluginXMLNode(&element, nullptr, context) != 0) return -1;
    return 0;
}

// Reads the attributes in whatever order they come, then checks name, version and duplicates, in
// that order. Gives 1 when accepted, and otherwise what plgelem::refuse returns at the first
// problem.
int TRepCnxSubtype::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    if (!QVASSERT(m_repository != nullptr)) return plgelem::refuse(context, 0);
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        const int id = attribute.getAttributeID();
        switch (id) {
            case kTcnxtypeAttrName:
                m_name = value;
                break;
            case kAttrRunTimeCheck:
                m_runTimeCheck = value;
                break;
            case kTcnxtypeAttrComponentVersion:
                // The version is handed to the context instead of being stored here; the format
                // check after the loop reads it back from there.
                context->setComponentVersion(value);
                break;
            case kTcnxtypeAttrConnectionSubtype:
                if (!plgelem::readPositiveUInt(value, m_cnxSubtype))
                    return plgelem::refuse(context, TCNXTYPE_MSG_BAD_CONNECTION_SUBTYPE, value.c_str());
                // The subtype must lie above the floor; one equal to kSDKSubtypeFloor is refused
                // as well.
                if (m_cnxSubtype <= kSDKSubtypeFloor)
                    return plgelem::refuse(context, TCNXTYPE_MSG_SUBTYPE_NOT_SDK, m_cnxSubtype,
                                           kSDKSubtypeFloor);
                break;
            case kTcnxtypeAttrConnectionType:
                if (!plgelem::resolveObjectType(m_repository, value, 1, m_cnxType))
                    return plgelem::refuse(context, TCNXTYPE_MSG_BAD_CONNECTION_TYPE, value.c_str());
                break;
            default:
                // An attribute id that matches no row is ignored. A property that is false or
                // absent leaves its bit as it was, so the bits must start clear.
                for (const PropertyRow& row : kProperties)
                    if (row.attrId == id && attribute.getBoolValue()) m_bitOptions |= row.bit;
                break;
        }
    }
    if (!TPluginValidator(m_repository).checkName(m_name, context->getMessageStream(), 0))
        return plgelem::refuse(context, 0);
    const QvUString& version = context->getComponentVersion();
    if (!TPluginValidator::checkVersionFormat(version.c_str()))
        return plgelem::refuse(context, TCNXTYPE_MSG_BAD_COMPONENT_VERSION, version.c_str(), m_name.c_str());
    TImportedPlugin* record = context->getImportedPlugin();
    if (!QVASSERT(record != nullptr)) return plgelem::refuse(context, 0);
    // Looks for the same type and subtype among the connections already recorded for this plug-in.
    // The wider test, which covers the name, the vendor and other imported plug-ins, waits for
    // pluginOnPostCreate.
    for (TRepositObject* object : record->getConnectionList())
        if (object != nullptr && object->operator==(*this))
            return plgelem::refuse(context, MSG_DUPLICATE_CONNECTION, m_cnxSubtype, m_name.c_str());
    return 1;
}

// Attaches an attribute or a library read from the document. The child belongs to the unique_ptr
// until its class is confirmed; after release this object owns it, and the pointer returned is for
// use only, not for deletion.
TRepositObject* TRepCnxSubtype::pluginHandleElement(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    std::unique_ptr<TRepositObject> child = plgelem::readChild(context, elementId);
    if (!child) return nullptr;
    if (elementId == kTcnxtypeElemAttribute) {
        if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepObjectAttr))))
            return plgelem::refuse(context, 0), nullptr;
        auto* attribute = static_cast<TRepObjectAttr*>(child.release());
        appendAttribute(attribute);
        return attribute;
    }
    if (elementId == kTcnxtypeElemLibrary) {
        if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepLibrary))))
            return plgelem::refuse(context, 0), nullptr;
        if (!QVASSERT(m_libraries != nullptr)) return plgelem::refuse(context, 0), nullptr;
        auto* library = static_cast<TRepLibrary*>(child.release());
        // The library has to learn which kind it belongs to, and that requires m_cnxType and
        // m_cnxSubtype to have been read already. The subtype is passed twice, once beside the
        // connection type and once beside the component type.
        library->setOwner(m_cnxType, m_cnxSubtype, TRepPlugin::getComponentType(m_cnxType), m_cnxSubtype);
        m_libraries->append(library);
        return library;
    }
    // A child of another kind is destroyed here and no error is raised.
    return nullptr;
}

// Runs once the children are attached, because the duplicate test for libraries needs the complete
// list. A failure is passed on through the context's error flag, as the method returns nothing.
void TRepCnxSubtype::pluginOnPostCreate(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    QVASSERT(context->getParent() != nullptr && context->getParent()->IsKindOf(QV_RUNTIME_CLASS(TRepPlugin)));
    if (!checkCnxIdentityAndLibraries(context, *this)) {
        context->setError(1);
        return;
    }
    // Follows the chain in the order in which appendAttribute built it and lets each node finish
    // its own checks. The error flag is looked at after each one, so the first failing attribute
    // ends the loop.
    for (TRepObjectAttr* attribute = m_attributes; attribute != nullptr; attribute = attribute->getNext()) {
        attribute->pluginOnPostCreate(context);
        if (context->getError()) return;
    }
}
