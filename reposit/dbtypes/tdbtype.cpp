/*
 * Holds the description of a database type and its parts, reads it from a plug-in's XML document,
 * checks it, and writes it back to XML or to a binary archive. Each class reads its attributes in
 * pluginConstructUsing, takes children in pluginHandleElement and checks the whole in
 * pluginOnPostCreate; the code relies on that order, since children are given the owner's id and
 * the final checks look at complete lists. The database type runs its own final checks first, then
 * derives the internal picture data types, then has its subtypes check themselves. Export walks
 * the same tree downwards, and the tables near the top serve both directions, so that what is
 * written can be read again.
 */
#include "reposit/dbtypes/tdbtype.h"

#include <memory>
#include <vector>

#include "reposit/dbtypes/dbclassids.h"
#include "reposit/object/plgelem.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tplgvldt.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TRepFldAttr, TRepositObject, CLASSID_TRepFldAttr)
QV_IMPLEMENT_SERIAL(TRepDataType, TRepositObject, CLASSID_TRepDataType)
QV_IMPLEMENT_SERIAL(TRepKeyType, TRepositObject, CLASSID_TRepKeyType)
QV_IMPLEMENT_SERIAL(TRepDBSubType, TRepositObject, CLASSID_TRepDBSubType)
QV_IMPLEMENT_SERIAL(TRepDBType, TRepositObject, CLASSID_TRepDBType)
QV_IMPLEMENT_SERIAL(TRepDbtyp2WidgetAttr, TRepositObject, CLASSID_TRepDbtyp2WidgetAttr)

namespace {

// Attribute ids of the elements read and written here.
constexpr int kTdbtypeAttrDescription = 45;
constexpr int kAttrKeyType = 136;
constexpr int kTdbtypeAttrName = 165;
constexpr int kTdbtypeAttrObjectType = 172;
constexpr int kAttrTableType = 310;
constexpr int kTdbtypeAttrType = 344;
constexpr int kAttrComponentVersion = 370;
constexpr int kTdbtypeAttrId = 371;
constexpr int kAttrBaseId = 405;
constexpr int kAttrDefaultDBSubType = 406;
constexpr int kAttrFieldSeparator = 407;
constexpr int kAttrInvalidChars = 408;
constexpr int kAttrInvalidFirstChars = 409;
constexpr int kAttrDateTimeFormat = 412;
constexpr int kAttrHasScale = 415;
constexpr int kAttrODBCType = 445;
constexpr int kAttrReadOnlyPrecision = 446;
constexpr int kAttrReadOnlyScale = 447;
constexpr int kAttrCanEditScale = 448;
constexpr int kAttrCanEditPrecision = 449;
constexpr int kAttrInternalConvertable = 450;
constexpr int kAttrPrint = 451;
constexpr int kAttrKeyTypeBit = 452;
constexpr int kAttrIsInt = 453;
constexpr int kAttrIsHidden = 454;
constexpr int kAttrIsReadOnly = 455;
constexpr int kAttrIsDisabled = 456;
constexpr int kAttrIsExported = 457;
constexpr int kAttrAllowAllValues = 458;
constexpr int kAttrWidgetAttributeName = 459;

// Element ids of the children of "DBTYPE" and "DBSUBTYPE".
constexpr int kElemLibrary = 128;
constexpr int kTdbtypeElemMultiValueAttribute = 133;
constexpr int kElemDataType = 139;
constexpr int kElemDBSubType = 140;
constexpr int kElemKeyType = 141;
constexpr int kElemFieldAttr = 142;
constexpr int kElemWidgetAttr = 143;

// The arguments passed with a message differ from one id to the next: MSG_DBTYPE_ID_BUILT_IN gets
// a name and a number, MSG_DBTYPE_ID_NOT_SDK two numbers. Keep the calls in step with the message
// texts when changing either.
enum : unsigned {
    TDBTYPE_MSG_EXPORT_ELEMENT = 32071,
    MSG_DBTYPE_ID_BUILT_IN = 58064,
    MSG_DBTYPE_BAD_VERSION = 58065,
    MSG_CUSTOM_KEY_LOW_BITS = 58079,
    MSG_BAD_ODBC_TYPE = 58082,
    MSG_NO_PICTURE_SOURCE = 58102,
    MSG_CUSTOM_KEY_WITHOUT_BIT = 58103,
    MSG_KEY_BIT_NOT_CUSTOM = 58104,
    MSG_EDITABLE_WITH_FIXED_VALUE = 58107,
    MSG_NO_SCALE_WITH_VALUE = 58108,
    MSG_FIXED_WITHOUT_VALUE = 58109,
    MSG_KEYTYPES_WITHOUT_FLAG = 58137,
    MSG_FLAG_WITHOUT_KEYTYPES = 58138,
    MSG_BAD_KEYTYPE_BIT = 58139,
    MSG_BAD_DATATYPE_ID = 58140,
    MSG_BAD_READONLY_PRECISION = 58141,
    MSG_BAD_READONLY_SCALE = 58142,
    MSG_BAD_FLDATTR_ID = 58143,
    MSG_BAD_SUBTYPE_ID = 58144,
    MSG_BAD_DBTYPE_ID = 58145,
    MSG_BAD_BASE_ID = 58146,
    TDBTYPE_MSG_BAD_DEFAULT_SUBTYPE = 58147,
    MSG_DBTYPE_ID_NOT_SDK = 58157,
    MSG_FLDATTRS_WITHOUT_FLAG = 58164,
    MSG_FLAG_WITHOUT_FLDATTRS = 58173,
    MSG_NO_WIDGET_ATTRS = 58200,
    MSG_BAD_WIDGET_VALUE = 58201,
    MSG_UNKNOWN_WIDGET_ATTR = 58203,
};

// ---- ODBC type names ----

struct ODBCTypeRow {
    // No row has the code 0, which lets getODBCType return 0 for a name it does not find.
    int code;
    const QvUChar* name;
};
// Searched in this order; the last three rows are the internal picture types.
constexpr ODBCTypeRow kODBCTypes[] = {
    {-5, u"SQL_BIGINT"},
    {-2, u"SQL_BINARY"},
    {-7, u"SQL_BIT"},
    {1, u"SQL_CHAR"},
    {9, u"SQL_DATE"},
    {3, u"SQL_DECIMAL"},
    {8, u"SQL_DOUBLE"},
    {6, u"SQL_FLOAT"},
    {92, u"SQL_IDENTITY"},
    {4, u"SQL_INTEGER"},
    {-4, u"SQL_LONGVARBINARY"},
    {-1, u"SQL_LONGVARCHAR"},
    {90, u"SQL_MONEY"},
    {2, u"SQL_NUMERIC"},
    {7, u"SQL_REAL"},
    {5, u"SQL_SMALLINT"},
    {10, u"SQL_TIME"},
    {11, u"SQL_TIMESTAMP"},
    {-6, u"SQL_TINYINT"},
    {-8, u"SQL_WCHAR"},
    {-9, u"SQL_WVARCHAR"},
    {-10, u"SQL_WLONGVARCHAR"},
    {-3, u"SQL_VARBINARY"},
    {12, u"SQL_VARCHAR"},
    {9004, u"PICTYPNALPHA"},
    {9001, u"PICTYPALPHA"},
    {9002, u"PICTYPNUM"},
};
// Has to equal the number of picture rows at the end of kODBCTypes, because getODBCSQLTypeCount
// subtracts it from the size of the table. A new SQL type therefore belongs above those rows.
constexpr int kPictureTypeRows = 3;
// The three source types from which addInternalDataType derives the picture types. The values
// repeat the codes of the SQL_VARCHAR, SQL_WVARCHAR and SQL_NUMERIC rows above.
constexpr int kODBCSQLVarchar = 12;
constexpr int kODBCSQLWVarchar = -9;
constexpr int kODBCSQLNumeric = 2;

// Tells the derived types from those a document declares, so that the export can leave them out.
bool isPictureType(int code) {
    return code == TRepDataType::PICTYPALPHA || code == TRepDataType::PICTYPNUM ||
           code == TRepDataType::PICTYPNALPHA;
}

// ---- capability attributes of "DBTYPE" and "DBSUBTYPE" ----

enum TdbtypeWord : unsigned char { kHas, kEdit, kInfo };
// One row ties a document attribute to its bit for both reading and writing, so the two directions
// cannot drift apart. For example, attribute 413 stands for bit 0x1 of the kHas word, and
// attribute 434 for bit 0x40 of the kInfo word with its sense reversed.
struct TdbtypeCapabilityRow {
    int attrId;
    TdbtypeWord word;
    // Means something only together with the word: 0x1 is HASGROUPS in kHas, EDITGROUPS in kEdit
    // and ISRELATIONAL in kInfo.
    uint32_t bit;
    bool setWhenNo;  // the bit records the capability's absence
    bool readable;   // false: written from its bit, ignored when read
};
// In the order they are written.
constexpr TdbtypeCapabilityRow kCapabilities[] = {
    {413, kHas, 0x1, false, true},        // HASGROUPS
    {414, kHas, 0x4, false, true},        // HASFIELDATTRS
    {416, kHas, 0x2000, false, true},     // HASKEYTYPE
    {417, kHas, 0x4000, false, true},     // HASNULLTYPE
    {418, kHas, 0x8000, false, true},     // HASBUSINESSNAME
    {419, kHas, 0x80000, false, true},    // HASFLATFILE
    {420, kEdit, 0x1, false, true},       // EDITGROUPS
    {421, kEdit, 0x4, false, true},       // EDITFIELDATTRS
    {422, kEdit, 0x80, false, true},      // EDITFIELDNAME
    {423, kEdit, 0x100, false, true},     // EDITDATATYPE
    {424, kEdit, 0x200, false, true},     // EDITPRECISION
    {425, kEdit, 0x400, false, true},     // EDITSCALE
    {426, kEdit, 0x800, false, true},     // EDITKEYTYPE
    {427, kEdit, 0x1000, false, true},    // EDITNULLTYPE
    {428, kEdit, 0x2000, false, true},    // EDITBUSINESSNAME
    {429, kEdit, 0x80000, false, true},   // EDITFLATFILE
    {430, kInfo, 0x1, false, true},       // ISRELATIONAL (also sets or clears 0x4)
    {431, kInfo, 0x2, false, true},       // CANPREVIEWDATA
    {432, kInfo, 0x4, false, false},      // CANDOLOOKUPS
    {433, kInfo, 0x8, false, true},       // FIXEDFIELDS
    {434, kInfo, 0x40, true, true},       // CANCHANGEDBTYPETO
    {435, kInfo, 0x80, true, true},       // CANCHANGEDBTYPEFROM
    {436, kInfo, 0x200, true, true},      // CANCOPYFIELDSTO
    {437, kInfo, 0x400, true, true},      // CANCOPYFIELDSFROM
    {438, kInfo, 0x800, true, true},      // CANLINKFIELDSFROM
    {439, kInfo, 0x1000, true, true},     // CANLINKFIELDSTO
    {440, kInfo, 0x4000, true, true},     // CANBECREATED
    {441, kInfo, 0x8000, true, true},     // CANADDNEWSOURCEFIELD
    {442, kInfo, 0x10000, true, true},    // CANADDNEWTARGETFIELD
    {443, kInfo, 0x20000, true, true},    // CANDELETELINKS
    {444, kInfo, 0x400000, false, true},  // CANHAVEINDEX
};
// Repeats the id of the ISRELATIONAL row, which readCapability has to recognise because that
// attribute changes two bits.
constexpr int kAttrIsRelational = 430;
constexpr uint32_t kInfoCanDoLookups = 0x4;
// Name, data type, precision and scale: every plug-in type and subtype has them.
constexpr uint32_t kForcedHasBits = 0x200 | 0x400 | 0x800 | 0x1000;
// These three repeat masks of the kHas rows in kCapabilities. They are named because the checks in
// pluginOnPostCreate and the choice of m_dsqWidgetType test them directly; a change in the table
// must be made here too.
constexpr uint32_t kHasGroups = 0x1;
constexpr uint32_t kHasFieldAttrs = 0x4;
constexpr uint32_t kHasKeyType = 0x2000;

// Bits that may be combined: 0x3 means both sides, and 0 means that no usage was declared.
constexpr uint32_t kUsageSource = 0x1;
constexpr uint32_t kUsageTarget = 0x2;

// Plain numbers, not bits, although they look like the usage values above. They are compared for
// equality and passed to getObjectType, so they must not be combined.
constexpr uint32_t kObjectTypeSource = 1;
constexpr uint32_t kObjectTypeTarget = 2;

// Characters no plug-in name may hold, added to what the document lists.
constexpr QvUChar kAlwaysInvalid[] = u" \n\r\t.";

// The three capability words of a type or subtype, for the shared reading and writing.
struct Words {
    // References into the object being read, so a change made through of() lands directly in its
    // members. A Words must not outlive that object.
    uint32_t& has;
    uint32_t& edit;
    uint32_t& info;
    uint32_t& of(TdbtypeWord w) const { return w == kHas ? has : w == kEdit ? edit : info; }
};

// Leaves the other bits of the word alone: clearing 0x4 in 0x5 gives 0x1.
void setBits(uint32_t& word, uint32_t bits, int on) {
    if (on)
        word |= bits;
    else
        word &= ~bits;
}

// Applies a capability attribute; false when the attribute is none of them.
bool readCapability(const TXmlImpAttribute& attribute, const Words& words) {
    const int id = attribute.getAttributeID();
    // An attribute missing from the document leaves its bit as it was. For a row with setWhenNo
    // this means that the capability is not taken away unless the document says no.
    for (const TdbtypeCapabilityRow& row : kCapabilities) {
        if (row.attrId != id) continue;
        // The attribute is recognised but its value is dropped, because the matching bit follows
        // ISRELATIONAL instead. Returning true keeps it apart from an unknown attribute.
        if (!row.readable) return true;
        const int yes = attribute.getBoolValue();
        // With setWhenNo the value is turned round before it is stored: a no for CANBECREATED sets
        // bit 0x4000, a yes clears it.
        setBits(words.of(row.word), row.bit, row.setWhenNo ? !yes : yes);
        // Lookups go with being relational, so both bits are set or cleared together: a yes turns
        // on 0x1 and 0x4 of the info word, a no turns both off.
        if (id == kAttrIsRelational) setBits(words.info, kInfoCanDoLookups, yes);
        return true;
    }
    return false;
}

// Writes an attribute for each row, whether its bit is set or clear, so the document states the
// capabilities in full. Rows with setWhenNo are turned round again, undoing what readCapability
// did: an info word with 0x40 set writes a no for CANCHANGEDBTYPETO.
void writeCapabilities(TXMLNode& element, uint32_t has, uint32_t edit, uint32_t info) {
    for (const TdbtypeCapabilityRow& row : kCapabilities) {
        const uint32_t word = row.word == kHas ? has : row.word == kEdit ? edit : info;
        const int set = (word & row.bit) != 0;
        element.setBoolAttribute(static_cast<unsigned>(row.attrId), row.setWhenNo ? !set : set);
    }
}

// "SOURCE" adds sources, "TARGET" targets, any other text both; ignoring case.
void addUsage(const QvUString& text, uint32_t& usage) {
    // Bits are added to what is already there and none is cleared, so SOURCE applied to a usage of
    // 0x2 gives 0x3.
    if (text.equalsIgnoreCase(u"SOURCE"))
        usage |= kUsageSource;
    else if (text.equalsIgnoreCase(u"TARGET"))
        usage |= kUsageTarget;
    else
        usage |= kUsageSource | kUsageTarget;
}

// "BOTH", "SOURCE", else "TARGET".
const QvUChar* usageText(uint32_t usage) {
    // A usage of 0 would also come out as TARGET. TRepFldAttr therefore tests for 0 before it
    // calls this and leaves the attribute out.
    if ((usage & kUsageSource) && (usage & kUsageTarget)) return u"BOTH";
    return (usage & kUsageSource) ? u"SOURCE" : u"TARGET";
}

const QvUChar* objectTypeWord(uint32_t objectType) {
    return objectType == kObjectTypeSource ? u"Source" : u"Target";
}

// Returns a copy, and an empty text for an id without a name, so callers can take c_str() without
// a null test. The temporary lives until the end of the full expression, which is long enough for
// the call it is an argument of.
QvUString tdbtypeAttrName(int id) {
    const QvUString* name = getAttributeName(id);
    return name != nullptr ? *name : QvUString();
}

// The attribute tree of the source or target definition type; null (reported) when the
// repository does not know the type.
TRepObjectAttr* attributeTree(TRepositoryBase* repository, uint32_t objectType) {
    // QVASSERT yields the condition it checks, so the failing case is reported and then handled
    // here as well. Callers must be ready for a null result.
    if (!QVASSERT(repository != nullptr)) return nullptr;
    TRepObjectType* type = repository->getObjectType(objectType);
    if (!QVASSERT(type != nullptr)) return nullptr;
    return type->getFirstAttr();
}


// Moves a freshly read child out of its unique_ptr as a T. The child must not be null. After
// success the caller owns the raw pointer and has to put it into an owning list or a new
// unique_ptr.
template <class T>
T* claimAs(std::unique_ptr<TRepositObject>& child, TPluginImportContext* context) {
    // An object of the wrong kind marks the import as failed and stays with the unique_ptr, which
    // destroys it when the caller returns.
    if (!QVASSERT(child->IsKindOf(T::staticRuntimeClass()))) {
        context->setError(1);
        return nullptr;
    }
    return static_cast<T*>(child.release());
}

// What the validator's rules read of the children.
std::vector<TPluginFldAttrInfo> fldAttrInfos(const RWTPtrOrderedVector<TRepFldAttr>& list) {
    std::vector<TPluginFldAttrInfo> out;
    out.reserve(list.entries());
    for (const TRepFldAttr* a : list) out.push_back({a->getId(), a->getName(), a->getUsage()});
    return out;
}

// Gives one entry for each attribute, with its values copied as text; an attribute without values
// yields an entry with an empty list.
std::vector<TPluginWidgetAttrInfo> widgetAttrInfos(const TRepWidgetAttrList& list) {
    std::vector<TPluginWidgetAttrInfo> out;
    out.reserve(list.entries());
    for (const TRepDbtyp2WidgetAttr* a : list) {
        TPluginWidgetAttrInfo info{a->getObjectType(), a->getAttrId(), {}};
        for (const TRepMultivaluedAttr* v : a->getValues()) info.values.push_back(v->getValue());
        out.push_back(std::move(info));
    }
    return out;
}

// A sorted list of widget attributes in the archive: an array of objects.
template <auto M>
struct SortedWidgetAttrsOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    // The count goes ahead of the elements because read() loops by it, so it must match the number
    // of elements written. The handle from writeArrayBegin is needed to close the same array.
    static void write(QvArchive& ar, const T& obj, short tag) {
        const TRepWidgetAttrList& list = obj.*M;
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list.entries()));
        for (const TRepDbtyp2WidgetAttr* e : list) ar.writeArrayElement(e);
        ar.writeArrayEnd(handle);
    }
    // Hand-written: each attribute read takes its sorted place.
    static void read(QvArchive& ar, T& obj) {
        TRepWidgetAttrList& list = obj.*M;
        // Destroys what the object held before, so reading into a used object neither mixes old
        // and new attributes nor leaks the old ones.
        list.clearAndDestroy();
        const unsigned int n = ar.readArrayCount();
        // Stops as soon as the archive fails, so a damaged count does not keep the loop running.
        // An element that comes back null is skipped, and the list may then end up shorter than n.
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
            if (auto* e = ar.readOwnedObject<TRepDbtyp2WidgetAttr>(TRepDbtyp2WidgetAttr::staticRuntimeClass()))
                list.insert(e);
    }
    static bool isEmpty(const T& obj) { return (obj.*M).isEmpty(); }
    // One set of functions exists for each member pointer M, which lets the field tables of the
    // subtype and of the database type share this code and point at their own instance.
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

}  // namespace

int getODBCSQLTypeCount() {
    // With the present table this is 27 rows less 3 picture rows, so 24.
    return static_cast<int>(std::size(kODBCTypes)) - kPictureTypeRows;
}

// ==== field attribute ====

const QvField<TRepFldAttr> TRepFldAttr::s_fields[] = {
    {1, &TRepFldAttr::m_id},    {2, &TRepFldAttr::m_name},  {3, &TRepFldAttr::m_description},
    {4, &TRepFldAttr::m_usage}, {5, &TRepFldAttr::m_isInt}, {6, &TRepFldAttr::m_flags},
};

TRepFldAttr::~TRepFldAttr() = default;

// The part of the base class goes out first and the tagged fields follow; deserialize reads in the
// same order, and the two must be changed together. The other classes here do the same. The
// numbers in s_fields are the tags of the fields, so a number already in use should not be given
// to another field.
void TRepFldAttr::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepFldAttr::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// The id alone decides: two attributes with the same id are equal even if their names differ. An
// object of an unrelated class counts as not equal.
int TRepFldAttr::operator==(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    return m_id == static_cast<const TRepFldAttr&>(other).m_id ? 1 : 0;
}

// Gives 0 for an object of another kind, as operator== does, so the order is meaningful only among
// objects of one kind.
int TRepFldAttr::operator<(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    return m_id < static_cast<const TRepFldAttr&>(other).m_id ? 1 : 0;
}

// Returns 0 on success and -1 on failure, which owners pass upwards. newNode may be null;
// otherwise it receives the new element.
int TRepFldAttr::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext*) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(u"FIELDATTR", nullptr));
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrName), m_name);
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrId), m_id);
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrDescription), m_description);
    // Without usage the element had no "TYPE"; writing one would change the attribute.
    if (m_usage != 0)
        element.setAttribute(static_cast<unsigned>(kTdbtypeAttrType), QvUString(usageText(m_usage)));
    element.setBoolAttribute(static_cast<unsigned>(kAttrIsHidden), (m_flags & FLAG_HIDDEN) ? 1 : 0);
    element.setBoolAttribute(static_cast<unsigned>(kAttrIsInt), m_isInt != 0);
    return 0;
}

// Returns 1 when the element is accepted and 0 when it is refused. Attributes may come in any
// order, and unknown ones are passed over.
int TRepFldAttr::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    QVASSERT(m_repository != nullptr);
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kTdbtypeAttrId:
                if (!plgelem::readPositiveUInt(value, m_id))
                    return plgelem::refuse(context, MSG_BAD_FLDATTR_ID, value.c_str());
                break;
            case kTdbtypeAttrName:
                m_name = value;
                break;
            case kTdbtypeAttrDescription:
                m_description = value;
                break;
            case kTdbtypeAttrType:
                // m_usage gains bits only when the attribute is present; the export relies on this
                // to tell an undeclared usage from a declared one.
                addUsage(value, m_usage);
                break;
            case kAttrIsInt:
                m_isInt = attribute.getBoolValue() ? 1 : 0;
                break;
            case kAttrIsHidden:
                if (attribute.getBoolValue()) m_flags |= FLAG_HIDDEN;
                break;
            default:
                break;
        }
    }
    // Placed after the loop so that an element without a name attribute is checked as well.
    // checkName gets the message stream for its own report, which is why refuse is given 0 in
    // place of a message id.
    if (!TPluginValidator(m_repository).checkName(m_name, context->getMessageStream(), 0))
        return plgelem::refuse(context, 0);
    return 1;
}

// Field attributes take no child elements: the answer is null for any of them.
TRepositObject* TRepFldAttr::pluginHandleElement(TPluginImportContext*) {
    return nullptr;
}

// Nothing is left to check for a single attribute. Names and ids that repeat among neighbours are
// found by the owner, which hands its list to checkDuplicateFldAttrNameAndId.
void TRepFldAttr::pluginOnPostCreate(TPluginImportContext*) {}

// ==== widget attribute ====

const QvField<TRepDbtyp2WidgetAttr> TRepDbtyp2WidgetAttr::s_fields[] = {
    {1, &TRepDbtyp2WidgetAttr::m_objectType},
    {2, &TRepDbtyp2WidgetAttr::m_attrId},
    {3, &TRepDbtyp2WidgetAttr::m_flags},
    qvField<&TRepDbtyp2WidgetAttr::m_values>(4),
};

TRepDbtyp2WidgetAttr::TRepDbtyp2WidgetAttr() : m_values(64) {}

// The list holds plain pointers, and this object owns the values behind them.
TRepDbtyp2WidgetAttr::~TRepDbtyp2WidgetAttr() {
    m_values.clearAndDestroy();
}

void TRepDbtyp2WidgetAttr::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepDbtyp2WidgetAttr::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// The object type is part of the identity, because the same attribute id may stand for different
// things in the source and target trees.
int TRepDbtyp2WidgetAttr::operator==(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepDbtyp2WidgetAttr&>(other);
    return m_objectType == o.m_objectType && m_attrId == o.m_attrId ? 1 : 0;
}

// Sorts by object type first and attribute id second: type 1 with id 900 comes before type 2 with
// id 5. The owners keep these objects in sorted lists, so neither field may change while an object
// is in one.
int TRepDbtyp2WidgetAttr::operator<(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepDbtyp2WidgetAttr&>(other);
    if (m_objectType != o.m_objectType) return m_objectType < o.m_objectType ? 1 : 0;
    return m_attrId < o.m_attrId ? 1 : 0;
}

int TRepDbtyp2WidgetAttr::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext* context) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(u"DBTYPETOWIDGETATTR", nullptr));
    if (newNode != nullptr) *newNode = element;
    // The object type selects the tree in which the attribute is looked up, so any value but
    // source or target ends the export of this element with -1.
    if (m_objectType != kObjectTypeSource && m_objectType != kObjectTypeTarget) return -1;
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrObjectType),
                         QvUString(m_objectType == kObjectTypeSource ? u"SOURCE" : u"TARGET"));
    // An object that has not been given a repository falls back on the one of the export context.
    // If there is none either, attributeTree reports it and the lookup below fails.
    TRepositoryBase* repository = m_repository;
    if (repository == nullptr && context != nullptr) repository = context->getReposit();
    TRepObjectAttr* tree = attributeTree(repository, m_objectType);
    TRepObjectAttr* attribute = tree != nullptr ? tree->find(m_attrId) : nullptr;
    // The object stores the id, but the document identifies the attribute by name. An id that the
    // tree does not know has no name to write, so the export fails.
    if (attribute == nullptr) return -1;
    element.setAttribute(static_cast<unsigned>(kAttrWidgetAttributeName), attribute->getAttrName());
    element.setBoolAttribute(static_cast<unsigned>(kAttrIsReadOnly), (m_flags & FLAG_READONLY) ? 1 : 0);
    element.setBoolAttribute(static_cast<unsigned>(kAttrIsDisabled), (m_flags & FLAG_DISABLED) ? 1 : 0);
    element.setBoolAttribute(static_cast<unsigned>(kAttrIsHidden), (m_flags & FLAG_HIDDEN) ? 1 : 0);
    element.setBoolAttribute(static_cast<unsigned>(kAttrIsExported), (m_flags & FLAG_EXPORTED) ? 1 : 0);
    element.setBoolAttribute(static_cast<unsigned>(kAttrAllowAllValues), (m_flags & FLAG_ALL_VALUES) ? 1 : 0);
    // The allowed values go out too, so that reading the document again restores them.
    for (TRepMultivaluedAttr* value : m_values)
        if (value->exportPluginXMLNode(&element, nullptr, context) != 0) return -1;
    return 0;
}

int TRepDbtyp2WidgetAttr::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    // Kept aside until the loop is over: the name can only be looked up once the object type is
    // known, and that attribute may come later in the element.
    QvUString name;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kTdbtypeAttrObjectType:
                // Any other text changes nothing. If no valid type was set, the test after the
                // loop leaves found null and the element is refused.
                if (value.equalsIgnoreCase(u"SOURCE"))
                    m_objectType = kObjectTypeSource;
                else if (value.equalsIgnoreCase(u"TARGET"))
                    m_objectType = kObjectTypeTarget;
                break;
            case kAttrIsReadOnly:
                if (attribute.getBoolValue()) m_flags |= FLAG_READONLY;
                break;
            case kAttrIsDisabled:
                if (attribute.getBoolValue()) m_flags |= FLAG_DISABLED;
                break;
            case kAttrIsHidden:
                if (attribute.getBoolValue()) m_flags |= FLAG_HIDDEN;
                break;
            case kAttrIsExported:
                if (attribute.getBoolValue()) m_flags |= FLAG_EXPORTED;
                break;
            case kAttrAllowAllValues:
                if (attribute.getBoolValue()) m_flags |= FLAG_ALL_VALUES;
                break;
            case kAttrWidgetAttributeName:
                name = value;
                break;
            default:
                break;
        }
    }
    // Without a source or target object type there is no attribute tree to name an attribute
    // of: the element is refused like an unknown name.
    TRepObjectAttr* found = nullptr;
    if (m_objectType == kObjectTypeSource || m_objectType == kObjectTypeTarget) {
        TRepObjectAttr* tree = attributeTree(m_repository, m_objectType);
        found = tree != nullptr ? tree->find(name) : nullptr;
    }
    if (found == nullptr) {
        TXMLImpHelper::outputMsg(context->getMessageStream(), MSG_UNKNOWN_WIDGET_ATTR, objectTypeWord(m_objectType),
                                 name.c_str());
        return 0;
    }
    // Only the id is kept. The export turns it back into a name through the same tree.
    m_attrId = found->getAttrId();
    return 1;
}

// Needs m_objectType and m_attrId, so pluginConstructUsing must have succeeded before. The
// unique_ptr frees the child on each early return.
TRepositObject* TRepDbtyp2WidgetAttr::pluginHandleElement(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    std::unique_ptr<TRepositObject> child = plgelem::readChild(context, elementId);
    if (!child) return nullptr;
    // A child of another kind is dropped without marking an error.
    if (elementId != kTdbtypeElemMultiValueAttribute) return nullptr;
    auto* value = claimAs<TRepMultivaluedAttr>(child, context);
    if (value == nullptr) return nullptr;
    std::unique_ptr<TRepMultivaluedAttr> owned(value);
    // A temporary attribute of the same type and id tests the value: setMultiValueAttribute
    // returns nonzero for a text the attribute does not accept. When it does accept it,
    // getAttrValue gives the number that is stored as the index of the value.
    TRepObjectAttr scratch;
    scratch.setObjectType(static_cast<int32_t>(m_objectType));
    scratch.setAttrId(m_attrId);
    if (scratch.setMultiValueAttribute(owned->getValue()) != 0) {
        context->setError(1);
        TXMLImpHelper::outputMsg(context->getMessageStream(), MSG_BAD_WIDGET_VALUE, owned->getValue().c_str());
        return nullptr;
    }
    uint32_t number = 0;
    // The value was just set from the attribute's own list, so it reads back as a number.
    (void)plgelem::readUInt(scratch.getAttrValue(), number);
    owned->setIndex(number);
    // The list takes the pointer while the unique_ptr still holds it, so the value has an owner
    // throughout. After the release the list owns it, and the caller gets a borrowed pointer that
    // it must not delete.
    m_values.append(owned.get());
    return owned.release();
}

// Ids and values are checked by the owning type or subtype, which passes its whole list to
// checkDbtyp2WidgetAttrIdAndValues.
void TRepDbtyp2WidgetAttr::pluginOnPostCreate(TPluginImportContext*) {}

// ==== data type ====

const QvField<TRepDataType> TRepDataType::s_fields[] = {
    {1, &TRepDataType::m_name},
    {2, &TRepDataType::m_id},
    {3, &TRepDataType::m_odbcType},
    {4, &TRepDataType::m_readOnlyPrecision},
    {5, &TRepDataType::m_readOnlyScale},
    {6, &TRepDataType::m_flags},
    {7, &TRepDataType::m_printKind},
    {8, &TRepDataType::m_seqNo},
    {9, &TRepDataType::m_dbTypeId},
};

TRepDataType::~TRepDataType() = default;

void TRepDataType::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepDataType::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Compares the owning type and the position, not m_id. A picture type carries the same id as the
// data type it was copied from, so the id could not tell the two apart.
int TRepDataType::operator==(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepDataType&>(other);
    return m_dbTypeId == o.m_dbTypeId && m_seqNo == o.m_seqNo ? 1 : 0;
}

// Groups the data types by database type and, within one, by sequence number: type 300 with number
// 9 comes before type 301 with number 1.
int TRepDataType::operator<(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepDataType&>(other);
    if (m_dbTypeId != o.m_dbTypeId) return m_dbTypeId < o.m_dbTypeId ? 1 : 0;
    return m_seqNo < o.m_seqNo ? 1 : 0;
}

// No row is called UNKNOWN, so getODBCType returns 0 for that text, and pluginConstructUsing would
// refuse a document that contained it.
QvUString TRepDataType::getODBCTypeName(int code) {
    for (const ODBCTypeRow& row : kODBCTypes)
        if (row.code == code) return QvUString(row.name);
    return QvUString(u"UNKNOWN");
}

// Ignores case and searches the picture rows as well as the SQL ones. The result 0 means that the
// name is not in the table.
int TRepDataType::getODBCType(const QvUString& name) {
    for (const ODBCTypeRow& row : kODBCTypes)
        if (name.equalsIgnoreCase(row.name)) return row.code;
    return 0;
}

// A picture type counts as success: the result is 0, no element is added and newNode is left
// untouched.
int TRepDataType::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext*) {
    // The picture types are derived again from the others when the document is read.
    if (isPictureType(m_odbcType)) return 0;
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(u"DATATYPE", nullptr));
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrName), m_name);
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrId), m_id);
    element.setAttribute(static_cast<unsigned>(kAttrODBCType), getODBCTypeName(m_odbcType));
    element.setAttribute(static_cast<unsigned>(kAttrReadOnlyPrecision), m_readOnlyPrecision);
    element.setAttribute(static_cast<unsigned>(kAttrReadOnlyScale), static_cast<unsigned>(m_readOnlyScale));
    // The flags record what is missing or locked, while the document states what is possible, so
    // these three are turned round: FLAG_NO_SCALE writes a no for HASSCALE. pluginConstructUsing
    // turns them back.
    element.setBoolAttribute(static_cast<unsigned>(kAttrHasScale), (m_flags & FLAG_NO_SCALE) ? 0 : 1);
    element.setBoolAttribute(static_cast<unsigned>(kAttrCanEditScale), (m_flags & FLAG_FIXED_SCALE) ? 0 : 1);
    element.setBoolAttribute(static_cast<unsigned>(kAttrCanEditPrecision), (m_flags & FLAG_FIXED_PRECISION) ? 0 : 1);
    element.setBoolAttribute(static_cast<unsigned>(kAttrInternalConvertable), (m_flags & FLAG_INTERNAL) ? 1 : 0);
    // If both bits are set, NUMBER wins. With neither bit the text is NONE, which sets no bit when
    // it is read again.
    const QvUChar* print = (m_printKind & PRINT_NUMBER) ? u"NUMBER" : (m_printKind & PRINT_CHAR) ? u"CHAR" : u"NONE";
    element.setAttribute(static_cast<unsigned>(kAttrPrint), QvUString(print));
    return 0;
}

int TRepDataType::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    QVASSERT(m_repository != nullptr);
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kTdbtypeAttrName:
                m_name = value;
                break;
            case kTdbtypeAttrId:
                if (!plgelem::readPositiveUInt(value, m_id))
                    return plgelem::refuse(context, MSG_BAD_DATATYPE_ID, value.c_str());
                break;
            case kAttrODBCType: {
                const int code = getODBCType(value);
                // Zero is the not-found result of getODBCType, not a type, so it must not reach
                // m_odbcType.
                if (code == 0) return plgelem::refuse(context, MSG_BAD_ODBC_TYPE, value.c_str());
                m_odbcType = code;
                break;
            }
            case kAttrReadOnlyPrecision:
                if (!plgelem::readUInt(value, m_readOnlyPrecision))
                    return plgelem::refuse(context, MSG_BAD_READONLY_PRECISION, value.c_str());
                break;
            case kAttrReadOnlyScale: {
                uint32_t scale = 0;
                if (!plgelem::readUInt(value, scale))
                    return plgelem::refuse(context, MSG_BAD_READONLY_SCALE, value.c_str());
                // A number above 2147483647 that readUInt lets through turns negative here;
                // 4294967295, for instance, becomes -1. The checks after the loop refuse each
                // negative scale: as nonzero when the scale is editable, as below zero when it is
                // fixed.
                m_readOnlyScale = static_cast<int32_t>(scale);
                break;
            }
            case kAttrHasScale:
                // The attribute is positive and the flag negative, so it is a no that sets the
                // bit. The same holds for the two CANEDIT attributes below.
                if (!attribute.getBoolValue()) m_flags |= FLAG_NO_SCALE;
                break;
            case kAttrCanEditScale:
                if (!attribute.getBoolValue()) m_flags |= FLAG_FIXED_SCALE;
                break;
            case kAttrCanEditPrecision:
                if (!attribute.getBoolValue()) m_flags |= FLAG_FIXED_PRECISION;
                break;
            case kAttrInternalConvertable:
                if (attribute.getBoolValue()) m_flags |= FLAG_INTERNAL;
                break;
            case kAttrPrint:
                if (value.equalsIgnoreCase(u"NUMBER"))
                    m_printKind |= PRINT_NUMBER;
                else if (value.equalsIgnoreCase(u"CHAR"))
                    m_printKind |= PRINT_CHAR;
                break;
            default:
                break;
        }
    }
    if (!TPluginValidator(m_repository).checkName(m_name, context->getMessageStream(), 1))
        return plgelem::refuse(context, 0);

    // The remaining rules compare attributes with one another, so they have to wait until the loop
    // has seen them all.
    const bool fixedPrecision = (m_flags & FLAG_FIXED_PRECISION) != 0;
    const bool fixedScale = (m_flags & FLAG_FIXED_SCALE) != 0;
    // The value counts only when the user cannot change it: an editable precision together with a
    // read-only precision of 10 is contradictory and refused.
    if (!fixedPrecision && m_readOnlyPrecision != 0)
        return plgelem::refuse(context, MSG_EDITABLE_WITH_FIXED_VALUE, m_name.c_str(),
                               tdbtypeAttrName(kAttrCanEditPrecision).c_str(),
                               tdbtypeAttrName(kAttrReadOnlyPrecision).c_str());
    // The reverse case: a fixed precision needs a value to be fixed at, and 0 counts as none. With
    // 10 it passes both this rule and the one before.
    if (fixedPrecision && m_readOnlyPrecision == 0)
        return plgelem::refuse(context, MSG_FIXED_WITHOUT_VALUE, m_name.c_str(),
                               tdbtypeAttrName(kAttrReadOnlyPrecision).c_str(),
                               static_cast<int>(m_readOnlyPrecision));
    // A type without a scale has to keep 0 here, whether or not the scale is also marked as fixed.
    if ((m_flags & FLAG_NO_SCALE) && m_readOnlyScale != 0)
        return plgelem::refuse(context, MSG_NO_SCALE_WITH_VALUE, m_name.c_str(),
                               tdbtypeAttrName(kAttrHasScale).c_str(),
                               tdbtypeAttrName(kAttrReadOnlyScale).c_str());
    if (!fixedScale && m_readOnlyScale != 0)
        return plgelem::refuse(context, MSG_EDITABLE_WITH_FIXED_VALUE, m_name.c_str(),
                               tdbtypeAttrName(kAttrCanEditScale).c_str(),
                               tdbtypeAttrName(kAttrReadOnlyScale).c_str());
    // Unlike precision, a fixed scale of 0 is valid, so only a negative value is refused.
    if (fixedScale && m_readOnlyScale < 0)
        return plgelem::refuse(context, MSG_FIXED_WITHOUT_VALUE, m_name.c_str(),
                               tdbtypeAttrName(kAttrReadOnlyScale).c_str(),
                               static_cast<int>(m_readOnlyScale));
    return 1;
}

TRepositObject* TRepDataType::pluginHandleElement(TPluginImportContext*) {
    return nullptr;
}

// Rules that span several data types are checked by the owner through validateDatatype.
void TRepDataType::pluginOnPostCreate(TPluginImportContext*) {}

// ==== key type ====

const QvField<TRepKeyType> TRepKeyType::s_fields[] = {
    {1, &TRepKeyType::m_name},
    {2, &TRepKeyType::m_usage},
    {3, &TRepKeyType::m_keyBits},
    {4, &TRepKeyType::m_seqNo},
};

TRepKeyType::~TRepKeyType() = default;

void TRepKeyType::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepKeyType::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// The sequence number is the position within one database type, so the comparison makes sense only
// between key types of the same owner.
int TRepKeyType::operator==(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    return m_seqNo == static_cast<const TRepKeyType&>(other).m_seqNo ? 1 : 0;
}

int TRepKeyType::operator<(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    return m_seqNo < static_cast<const TRepKeyType&>(other).m_seqNo ? 1 : 0;
}

// The output mirrors pluginConstructUsing: the key bits are turned back into CUSTOM, PRIMARY or
// FOREIGN, and the bit itself is written only for CUSTOM.
int TRepKeyType::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext*) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(u"KEYTYPE", nullptr));
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrName), m_name);
    if (m_usage & kUsageSource)
        element.setAttribute(static_cast<unsigned>(kAttrTableType), QvUString(u"SOURCE"));
    else if (m_usage & kUsageTarget)
        element.setAttribute(static_cast<unsigned>(kAttrTableType), QvUString(u"TARGET"));
    // Every bit a document may declare as custom (its low byte clear) goes back out as custom.
    if (m_keyBits >= 256 && (m_keyBits & 0xFF) == 0) {
        // For example, 512 (0x200) goes out as CUSTOM with bit 512, while 257 (0x101) does not
        // come here because its low byte is not clear.
        element.setAttribute(static_cast<unsigned>(kAttrKeyType), QvUString(u"CUSTOM"));
        element.setAttribute(static_cast<unsigned>(kAttrKeyTypeBit), m_keyBits);
    } else if (m_keyBits == KEY_PRIMARY) {
        element.setAttribute(static_cast<unsigned>(kAttrKeyType), QvUString(u"PRIMARY"));
    } else if (m_keyBits == KEY_FOREIGN_SOURCE || m_keyBits == KEY_FOREIGN_TARGET) {
        // Both foreign values share one word in the document. The table type written above tells
        // them apart when the element is read again.
        element.setAttribute(static_cast<unsigned>(kAttrKeyType), QvUString(u"FOREIGN"));
    }
    return 0;
}

int TRepKeyType::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    QVASSERT(m_repository != nullptr);
    // The kind and the bit are collected first and judged after the loop, because each limits the
    // other and a foreign key also depends on the table type.
    QvUString kind;
    uint32_t bit = 0;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kTdbtypeAttrName:
                m_name = value;
                break;
            case kAttrTableType:
                // Any text other than SOURCE counts as TARGET here, unlike addUsage, where an
                // unknown text means both.
                m_usage |= value.equalsIgnoreCase(u"SOURCE") ? kUsageSource : kUsageTarget;
                break;
            case kAttrKeyType:
                kind = value;
                break;
            case kAttrKeyTypeBit:
                if (!plgelem::readUInt(value, bit))
                    return plgelem::refuse(context, MSG_BAD_KEYTYPE_BIT, value.c_str());
                break;
            default:
                break;
        }
    }
    const bool custom = kind.equalsIgnoreCase(u"CUSTOM");
    const bool primary = kind.equalsIgnoreCase(u"PRIMARY");
    const bool foreign = kind.equalsIgnoreCase(u"FOREIGN");
    // A custom key is defined by its bit alone, so a missing bit or a 0 leaves nothing to store.
    if (custom && bit == 0)
        return plgelem::refuse(context, MSG_CUSTOM_KEY_WITHOUT_BIT, m_keyBits, m_name.c_str());
    // The built-in kinds have values of their own, so a bit given with them would be ignored;
    // PRIMARY with bit 256 is refused instead.
    if ((primary || foreign) && bit != 0)
        return plgelem::refuse(context, MSG_KEY_BIT_NOT_CUSTOM, m_keyBits, m_name.c_str());
    // A foreign key gets one of two values depending on the table type, so this must come after
    // the loop that fills m_usage.
    if (primary)
        m_keyBits = KEY_PRIMARY;
    else if (foreign)
        m_keyBits = (m_usage & kUsageSource) ? KEY_FOREIGN_SOURCE : KEY_FOREIGN_TARGET;
    else if (custom)
        m_keyBits = bit;
    if (!TPluginValidator(m_repository).checkName(m_name, context->getMessageStream(), 0))
        return plgelem::refuse(context, 0);
    // The low byte of a custom bit has to be clear: 256 passes, 128 and 257 are refused. Together
    // with the test for 0 above this makes 256 the smallest custom value, which is the condition
    // the export uses to recognise one.
    if (custom && (m_keyBits & 0xFF) != 0)
        return plgelem::refuse(context, MSG_CUSTOM_KEY_LOW_BITS, m_keyBits, m_name.c_str());
    return 1;
}

TRepositObject* TRepKeyType::pluginHandleElement(TPluginImportContext*) {
    return nullptr;
}

void TRepKeyType::pluginOnPostCreate(TPluginImportContext*) {}

// ==== subtype ====

const QvField<TRepDBSubType> TRepDBSubType::s_fields[] = {
    {1, &TRepDBSubType::m_id},
    {2, &TRepDBSubType::m_name},
    {3, &TRepDBSubType::m_usage},
    {4, &TRepDBSubType::m_hasFlags},
    {5, &TRepDBSubType::m_editFlags},
    {6, &TRepDBSubType::m_infoFlags},
    qvField<&TRepDBSubType::m_fldAttrs>(7, qvIfNotEmpty),
    {8, &SortedWidgetAttrsOps<&TRepDBSubType::m_widgetAttrs>::ops, qvIfNotEmpty},
};

TRepDBSubType::TRepDBSubType() : m_fldAttrs(5), m_widgetAttrs(5) {}

TRepDBSubType::TRepDBSubType(uint32_t id) : m_id(id), m_fldAttrs(5), m_widgetAttrs(5) {}

// The subtype owns the attributes in both lists and destroys them with itself.
TRepDBSubType::~TRepDBSubType() {
    m_fldAttrs.clearAndDestroy();
    m_widgetAttrs.clearAndDestroy();
}

void TRepDBSubType::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepDBSubType::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Subtypes are told apart by id alone; name and usage play no part.
int TRepDBSubType::operator==(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    return m_id == static_cast<const TRepDBSubType&>(other).m_id ? 1 : 0;
}

int TRepDBSubType::operator<(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    return m_id < static_cast<const TRepDBSubType&>(other).m_id ? 1 : 0;
}

int TRepDBSubType::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext* context) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(u"DBSUBTYPE", nullptr));
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrId), m_id);
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrName), m_name);
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrType), QvUString(usageText(m_usage)));
    writeCapabilities(element, m_hasFlags, m_editFlags, m_infoFlags);
    // A child that fails does not stop the others. The remaining ones are still written, and the
    // failure shows in the result.
    int result = 0;
    for (TRepFldAttr* attribute : m_fldAttrs)
        if (attribute->exportPluginXMLNode(&element, nullptr, context) != 0) result = -1;
    for (TRepDbtyp2WidgetAttr* attribute : m_widgetAttrs)
        if (attribute->exportPluginXMLNode(&element, nullptr, context) != 0) result = -1;
    return result;
}

int TRepDBSubType::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    QVASSERT(m_repository != nullptr);
    // No kHas row in kCapabilities uses these bits (together 0x1E00), so no attribute read below
    // can clear them.
    m_hasFlags |= kForcedHasBits;
    // Bound to the members of this subtype, so readCapability changes them directly.
    const Words words{m_hasFlags, m_editFlags, m_infoFlags};
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kTdbtypeAttrName:
                m_name = value;
                break;
            case kTdbtypeAttrId:
                if (!plgelem::readPositiveUInt(value, m_id))
                    return plgelem::refuse(context, MSG_BAD_SUBTYPE_ID, value.c_str());
                break;
            case kTdbtypeAttrType:
                addUsage(value, m_usage);
                break;
            default:
                // The result is ignored on purpose of the loop's rule: an attribute that is no
                // capability either is simply passed over.
                readCapability(attribute, words);
                break;
        }
    }
    if (!TPluginValidator(m_repository).checkName(m_name, context->getMessageStream(), 1))
        return plgelem::refuse(context, 0);
    return 1;
}

// Accepts field attributes and widget attributes. Once claimed, a child belongs to its list, and
// the returned pointer is only borrowed. Another kind of child is read, destroyed and answered
// with null, without an error.
TRepositObject* TRepDBSubType::pluginHandleElement(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    std::unique_ptr<TRepositObject> child = plgelem::readChild(context, elementId);
    if (!child) return nullptr;
    if (elementId == kElemFieldAttr) {
        TRepFldAttr* attribute = claimAs<TRepFldAttr>(child, context);
        if (attribute != nullptr) m_fldAttrs.append(attribute);
        return attribute;
    }
    if (elementId == kElemWidgetAttr) {
        TRepDbtyp2WidgetAttr* attribute = claimAs<TRepDbtyp2WidgetAttr>(child, context);
        // The list is sorted, so the place comes from operator<. Both key fields must already be
        // set when the attribute is inserted.
        if (attribute != nullptr) m_widgetAttrs.insert(attribute);
        return attribute;
    }
    return nullptr;
}

// TRepDBType::pluginOnPostCreate calls this for its subtypes once its own checks have passed. By
// then the lists have to be complete. The first rule that fails ends the checks, and the outcome
// is left in the context's error state.
void TRepDBSubType::pluginOnPostCreate(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    zostream* log = context->getMessageStream();
    TPluginValidator validator(m_repository);
    if (!validator.validateFlags(m_name, m_hasFlags, m_editFlags, m_infoFlags, log) ||
        !validator.checkDuplicateFldAttrNameAndId(fldAttrInfos(m_fldAttrs), log)) {
        context->setError(1);
        return;
    }
    // Announcing field attributes without declaring one is refused. Before this point the list may
    // be empty merely because the children have not been read yet.
    if ((m_hasFlags & kHasFieldAttrs) && m_fldAttrs.isEmpty()) {
        plgelem::refuse(context, MSG_FLAG_WITHOUT_FLDATTRS, m_name.c_str());
        return;
    }
    if (!validator.checkDbtyp2WidgetAttrIdAndValues(widgetAttrInfos(m_widgetAttrs), log)) context->setError(1);
}

// ==== database type ====

const QvField<TRepDBType> TRepDBType::s_fields[] = {
    {1, &TRepDBType::m_id},
    {2, &TRepDBType::m_pluginMark},
    {3, &TRepDBType::m_name},
    {4, &TRepDBType::m_baseId},
    {5, &TRepDBType::m_usage},
    {6, &TRepDBType::m_hasFlags},
    {7, &TRepDBType::m_editFlags},
    {8, &TRepDBType::m_infoFlags},
    {9, &TRepDBType::m_defaultSubTypeId},
    {10, &TRepDBType::m_fieldSeparator},
    {11, &TRepDBType::m_nullTextSet},
    {12, &TRepDBType::m_nullTextClear},
    {13, &TRepDBType::m_dateTimeFormat},
    {14, &TRepDBType::m_dsqWidgetType},
    {15, &TRepDBType::m_invalidChars},
    {16, &TRepDBType::m_invalidFirstChars},
    qvField<&TRepDBType::m_subTypes>(17, qvIfNotEmpty),
    qvField<&TRepDBType::m_keyTypes>(18, qvIfNotEmpty),
    qvField<&TRepDBType::m_dataTypes>(19, qvIfNotEmpty),
    qvField<&TRepDBType::m_fldAttrs>(20, qvIfNotEmpty),
    {23, &SortedWidgetAttrsOps<&TRepDBType::m_widgetAttrs>::ops, qvIfNotEmpty},
    qvField<&TRepDBType::m_dataTypeIds>(21, qvIfNotEmpty),
    qvField<&TRepDBType::m_libraries>(22, qvIfNotEmpty),
};

TRepDBType::TRepDBType()
    : m_subTypes(5), m_keyTypes(5), m_dataTypes(5), m_fldAttrs(5), m_widgetAttrs(5), m_dataTypeIds(5),
      m_libraries(5) {}

// Goes through the default constructor so that the lists are set up in one place.
TRepDBType::TRepDBType(uint32_t id) : TRepDBType() {
    m_id = id;
}

// The children and the libraries belong to this object, including the picture types appended by
// addDatatype.
TRepDBType::~TRepDBType() {
    m_subTypes.clearAndDestroy();
    m_keyTypes.clearAndDestroy();
    m_dataTypes.clearAndDestroy();
    m_fldAttrs.clearAndDestroy();
    m_widgetAttrs.clearAndDestroy();
    m_libraries.clearAndDestroy();
}

void TRepDBType::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepDBType::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TRepDBType::operator==(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    return m_id == static_cast<const TRepDBType&>(other).m_id ? 1 : 0;
}

int TRepDBType::operator<(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    return m_id < static_cast<const TRepDBType&>(other).m_id ? 1 : 0;
}

// The three setters change the words of the database type only; each subtype keeps its own three
// words.
void TRepDBType::setHasFlag(uint32_t bits, int on) {
    setBits(m_hasFlags, bits, on);
}

void TRepDBType::setEditFlag(uint32_t bits, int on) {
    setBits(m_editFlags, bits, on);
}

void TRepDBType::setInfoFlag(uint32_t bits, int on) {
    setBits(m_infoFlags, bits, on);
}

int TRepDBType::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext* context) {
    if (!QVASSERT(context != nullptr)) return -1;
    QvUString text;
    text.sprint(qvGetMsg(TDBTYPE_MSG_EXPORT_ELEMENT).c_str(), u"DBTYPE", m_name.c_str());
    *context << text;
    // The version comes from the plug-in's component for this type; without it the element
    // could not be read back, so nothing is written.
    const auto* plugin = dynamic_cast<const TRepPlugin*>(context->getParentObject());
    if (!QVASSERT(plugin != nullptr && plugin->getComponents() != nullptr)) return -1;
    const TRepPluginComponent* component = nullptr;
    // The id alone is not enough, since components of another kind may use the same number. If
    // several match, the last one is taken.
    for (const TRepPluginComponent* c : *plugin->getComponents())
        if (c != nullptr && c->getComponentType() == TRepPluginComponent::COMP_DBTYPE && c->getComponentId() == m_id)
            component = c;
    if (!QVASSERT(component != nullptr)) return -1;
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;

    TXMLNode element = parent->addChild(TElement(u"DBTYPE", nullptr));
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrName), m_name);
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrId), m_id);
    element.setAttribute(static_cast<unsigned>(kAttrBaseId), m_baseId);
    element.setAttribute(static_cast<unsigned>(kAttrDefaultDBSubType), m_defaultSubTypeId);
    element.setAttribute(static_cast<unsigned>(kAttrFieldSeparator), m_fieldSeparator);
    element.setAttribute(static_cast<unsigned>(kAttrInvalidChars), m_invalidChars);
    element.setAttribute(static_cast<unsigned>(kAttrInvalidFirstChars), m_invalidFirstChars);
    element.setAttribute(static_cast<unsigned>(kTdbtypeAttrType), QvUString(usageText(m_usage)));
    element.setAttribute(static_cast<unsigned>(kAttrComponentVersion), component->getComponentVersion());
    element.setAttribute(static_cast<unsigned>(kAttrDateTimeFormat), m_dateTimeFormat);
    writeCapabilities(element, m_hasFlags, m_editFlags, m_infoFlags);

    // As with the subtype, a failing child makes the result -1 but does not keep the others from
    // being written.
    int result = 0;
    auto write = [&](TRepositObject* child) {
        if (child->exportPluginXMLNode(&element, nullptr, context) != 0) result = -1;
    };
    for (TRepDBSubType* child : m_subTypes) write(child);
    for (TRepKeyType* child : m_keyTypes) write(child);
    // List order matters: on reading, the data types are numbered from 1 as they appear. The
    // picture types, appended behind the declared ones, write nothing and are derived again, so
    // the numbers come out the same.
    for (TRepDataType* child : m_dataTypes) write(child);
    for (TRepFldAttr* child : m_fldAttrs) write(child);
    for (TRepDbtyp2WidgetAttr* child : m_widgetAttrs) write(child);
    return result;
}

int TRepDBType::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    QVASSERT(m_repository != nullptr);
    setHasFlag(kForcedHasBits, 1);
    m_pluginMark = 1;
    const Words words{m_hasFlags, m_editFlags, m_infoFlags};
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kTdbtypeAttrName:
                m_name = value;
                break;
            case kTdbtypeAttrId:
                if (!plgelem::readPositiveUInt(value, m_id))
                    return plgelem::refuse(context, MSG_BAD_DBTYPE_ID, value.c_str());
                // The id must lie strictly above kSDKIdFloor; the floor itself is refused. The
                // message gets both numbers.
                if (m_id <= kSDKIdFloor) return plgelem::refuse(context, MSG_DBTYPE_ID_NOT_SDK, m_id, kSDKIdFloor);
                break;
            case kAttrBaseId:
                if (!plgelem::readUInt(value, m_baseId))
                    return plgelem::refuse(context, MSG_BAD_BASE_ID, value.c_str());
                break;
            case kAttrDefaultDBSubType:
                if (!plgelem::readUInt(value, m_defaultSubTypeId))
                    return plgelem::refuse(context, TDBTYPE_MSG_BAD_DEFAULT_SUBTYPE, value.c_str());
                break;
            case kAttrFieldSeparator:
                m_fieldSeparator = value;
                break;
            case kAttrInvalidFirstChars:
                m_invalidFirstChars = value;
                break;
            case kAttrDateTimeFormat:
                m_dateTimeFormat = value;
                break;
            case kAttrInvalidChars:
                m_invalidChars = value;
                // Adds only the characters that are not yet listed: a value of "./" already has
                // the dot and gains the space, the newline, the carriage return and the tab.
                // Reading an exported document again therefore does not make the list grow.
                for (const QvUChar* c = kAlwaysInvalid; *c != u'\0'; ++c)
                    if (m_invalidChars.find(*c) == QvUString::npos) m_invalidChars += *c;
                break;
            case kTdbtypeAttrType:
                addUsage(value, m_usage);
                break;
            case kAttrComponentVersion:
                // The version is not a member of the type. It is handed to the context here and
                // fetched again below for the format check, and the export takes it from the
                // plug-in's component.
                context->setComponentVersion(value);
                break;
            default:
                readCapability(attribute, words);
                break;
        }
    }
    // Depends on the HASGROUPS bit, which any attribute in the loop may have changed, so the
    // choice has to follow the loop.
    m_dsqWidgetType = (m_hasFlags & kHasGroups) ? kAppMultiGroupSourceQualifier : kAppSourceQualifier;
    if (!TPluginValidator(m_repository).checkName(m_name, context->getMessageStream(), 1))
        return plgelem::refuse(context, 0);
    // The loop tests the id only if the attribute is present. This test runs in either case and so
    // also covers an id that was never set in the element: 16 is refused, 17 passes.
    if (m_id <= 16) return plgelem::refuse(context, MSG_DBTYPE_ID_BUILT_IN, m_name.c_str(), m_id);
    const QvUString& version = context->getComponentVersion();
    if (!TPluginValidator::checkVersionFormat(version.c_str()))
        return plgelem::refuse(context, MSG_DBTYPE_BAD_VERSION, m_name.c_str(), version.c_str());
    return 1;
}

// Sorts each child into the list for its kind, which then owns it; the returned pointer is
// borrowed. claimAs has already marked the error when it gives null, so nothing more is done here
// in that case.
TRepositObject* TRepDBType::pluginHandleElement(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    std::unique_ptr<TRepositObject> child = plgelem::readChild(context, elementId);
    if (!child) return nullptr;
    switch (elementId) {
        case kElemDBSubType: {
            TRepDBSubType* subType = claimAs<TRepDBSubType>(child, context);
            if (subType != nullptr) m_subTypes.append(subType);
            return subType;
        }
        case kElemKeyType: {
            TRepKeyType* keyType = claimAs<TRepKeyType>(child, context);
            if (keyType == nullptr) return nullptr;
            // Set before the append, while entries() still gives the number of key types already
            // there: the first gets 1, and the one after two others gets 3.
            keyType->setSeqNo(static_cast<uint32_t>(m_keyTypes.entries()) + 1);
            m_keyTypes.append(keyType);
            return keyType;
        }
        case kElemDataType: {
            TRepDataType* dataType = claimAs<TRepDataType>(child, context);
            if (dataType == nullptr) return nullptr;
            // The owner's id and the sequence number together form the identity of a data type, so
            // both are set before it joins the list. m_id must have been read by then.
            dataType->setDBTypeId(m_id);
            dataType->setSeqNo(static_cast<uint32_t>(m_dataTypes.entries()) + 1);
            m_dataTypes.append(dataType);
            return dataType;
        }
        case kElemFieldAttr: {
            TRepFldAttr* attribute = claimAs<TRepFldAttr>(child, context);
            if (attribute != nullptr) m_fldAttrs.append(attribute);
            return attribute;
        }
        case kElemWidgetAttr: {
            TRepDbtyp2WidgetAttr* attribute = claimAs<TRepDbtyp2WidgetAttr>(child, context);
            if (attribute != nullptr) m_widgetAttrs.insert(attribute);
            return attribute;
        }
        case kElemLibrary: {
            TRepLibrary* library = claimAs<TRepLibrary>(child, context);
            if (library == nullptr) return nullptr;
            // Ties the library to this type by component kind and id, so this too needs m_id to be
            // set already.
            library->setOwner(0, 0, TRepPluginComponent::COMP_DBTYPE, m_id);
            m_libraries.append(library);
            return library;
        }
        default:
            // An element of no known kind is dropped: the unique_ptr destroys the child, and no
            // error is set.
            return nullptr;
    }
}

// Runs the checks that need the complete type and stops at the first that fails. The order matters
// towards the end: data types are validated before picture types are added, and subtypes are
// checked last. Failure is reported through the context, as there is no return value.
void TRepDBType::pluginOnPostCreate(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    // A document may put the element under an owner of another kind: the plug-in fails.
    const auto* plugin = dynamic_cast<const TRepPlugin*>(context->getParent());
    if (plugin == nullptr) {
        context->setError(1);
        return;
    }
    zostream* log = context->getMessageStream();
    TPluginValidator validator(m_repository);
    // For checks that were given the log to report to: only the error is left to set. Rules whose
    // message is chosen here go through refuse instead.
    auto fail = [&] {
        context->setError(1);
    };
    if (!validator.validateFlags(m_name, m_hasFlags, m_editFlags, m_infoFlags, log)) return fail();
    // Flag and list have to agree in both directions. Attributes without HASFIELDATTRS are refused
    // here, the flag without attributes just below.
    if (!m_fldAttrs.isEmpty() && !(m_hasFlags & kHasFieldAttrs)) {
        plgelem::refuse(context, MSG_FLDATTRS_WITHOUT_FLAG, m_name.c_str());
        return;
    }
    if ((m_hasFlags & kHasFieldAttrs) && m_fldAttrs.isEmpty()) {
        plgelem::refuse(context, MSG_FLAG_WITHOUT_FLDATTRS, m_name.c_str());
        return;
    }
    // Looks beyond this type: the vendor id and the plug-ins already imported are passed along,
    // which is why the parent had to be a plug-in.
    if (!validator.checkDuplicateDBTypeNameAndId(plugin->getVendorId(), m_id, m_name, context->getImportedPlugins(),
                                                 log))
        return fail();
    std::vector<TPluginSubTypeInfo> subTypes;
    subTypes.reserve(m_subTypes.entries());
    for (const TRepDBSubType* subType : m_subTypes) subTypes.push_back({subType->getId(), subType->getName()});
    // The default subtype id is passed with the list, so this has to wait until the subtypes have
    // been read.
    if (!validator.checkDBSubTypeNameAndId(subTypes, m_defaultSubTypeId, m_name, log)) return fail();
    if (!validator.checkDuplicateLibs(&m_libraries, m_name, log)) return fail();
    // The same two-way agreement as for field attributes, here between the key types and
    // HASKEYTYPE.
    if (!m_keyTypes.isEmpty() && !(m_hasFlags & kHasKeyType)) {
        plgelem::refuse(context, MSG_KEYTYPES_WITHOUT_FLAG, m_name.c_str());
        return;
    }
    if ((m_hasFlags & kHasKeyType) && m_keyTypes.isEmpty()) {
        plgelem::refuse(context, MSG_FLAG_WITHOUT_KEYTYPES, m_name.c_str());
        return;
    }
    std::vector<TPluginKeyTypeInfo> keyTypes;
    keyTypes.reserve(m_keyTypes.entries());
    // Names repeat only across table kinds.
    for (const TRepKeyType* keyType : m_keyTypes) keyTypes.push_back({keyType->getName(), keyType->getUsage()});
    if (!validator.checkDuplicateKeyTypeName(keyTypes, log) ||
        !validator.checkDuplicateFldAttrNameAndId(fldAttrInfos(m_fldAttrs), log))
        return fail();
    bool anyWidgetAttr = !m_widgetAttrs.isEmpty();
    // Attributes of a subtype count as well, so a type that leaves them entirely to its subtypes
    // draws no warning.
    for (const TRepDBSubType* subType : m_subTypes) anyWidgetAttr = anyWidgetAttr || !subType->getWidgetAttrs().isEmpty();
    // A warning only: a type may leave every definition attribute as it is.
    if (!anyWidgetAttr) TXMLImpHelper::outputMsg(log, MSG_NO_WIDGET_ATTRS, m_name.c_str());
    // Covers the type's own attributes only. Those of the subtypes are checked in their
    // pluginOnPostCreate at the end.
    if (!validator.checkDbtyp2WidgetAttrIdAndValues(widgetAttrInfos(m_widgetAttrs), log)) return fail();
    std::vector<TPluginDataTypeInfo> dataTypes;
    dataTypes.reserve(m_dataTypes.entries());
    for (const TRepDataType* dataType : m_dataTypes)
        dataTypes.push_back({dataType->getId(), dataType->getODBCTypeCode(), dataType->isInternal(), dataType->getName()});
    // Must come before addInternalDataType. The picture types repeat the id and name of their
    // source, so the validator is shown only the data types from the document.
    if (!validator.validateDatatype(dataTypes, m_baseId, m_name, log)) return fail();
    if (addInternalDataType(log) != 1) return fail();
    // Each subtype reports through the same context, so the error state is read after each call
    // and the first failure ends the loop.
    for (TRepDBSubType* subType : m_subTypes) {
        subType->pluginOnPostCreate(context);
        if (context->getError()) return;
    }
}

// For each picture type, looks for the data type it is based on and appends a copy with the
// picture code. A type has to declare SQL_VARCHAR, SQL_WVARCHAR and SQL_NUMERIC; if one is
// missing, a message is written and the result is 0, which makes the caller fail the import.
int TRepDBType::addInternalDataType(zostream* log) {
    struct PictureRow {
        int source;
        int picture;
    };
    constexpr PictureRow kPictures[] = {
        {kODBCSQLVarchar, TRepDataType::PICTYPALPHA},
        {kODBCSQLWVarchar, TRepDataType::PICTYPNALPHA},
        {kODBCSQLNumeric, TRepDataType::PICTYPNUM},
    };
    for (const PictureRow& row : kPictures) {
        const TRepDataType* source = nullptr;
        // The search is finished before addDatatype appends to the same list, so the list does not
        // change while it is being walked.
        for (const TRepDataType* dataType : m_dataTypes)
            if (dataType->getODBCTypeCode() == row.source) {
                // The first match in document order is the source. Later data types with the same
                // ODBC type are not looked at.
                source = dataType;
                break;
            }
        if (source == nullptr) {
            TXMLImpHelper::outputMsg(log, MSG_NO_PICTURE_SOURCE, m_name.c_str());
            return 0;
        }
        addDatatype(*source, row.picture);
    }
    return 1;
}

// The source is an element of the list this function appends to. That works because the list holds
// pointers: the object stays where it is even if the list grows.
void TRepDBType::addDatatype(const TRepDataType& source, int odbcCode) {
    auto* dataType = new TRepDataType;
    dataType->changeReposit(m_repository);
    dataType->setName(source.getName());
    // The copy keeps the id of its source, so an id can occur twice among the data types; the ODBC
    // code and the sequence number differ.
    dataType->setId(source.getId());
    dataType->setReadOnlyPrecision(source.getReadOnlyPrecision());
    dataType->setReadOnlyScale(source.getReadOnlyScale());
    // The limits on scale and precision carry over from the source, and the copy is marked as
    // internal in addition.
    dataType->setFlags(source.getFlags() | TRepDataType::FLAG_INTERNAL);
    dataType->setPrintKind(source.getPrintKind());
    dataType->setDBTypeId(source.getDBTypeId());
    dataType->setODBCTypeCode(odbcCode);
    // Continues the numbering of the declared types: after five of them the picture types get 6, 7
    // and 8.
    dataType->setSeqNo(static_cast<uint32_t>(m_dataTypes.entries()) + 1);
    // From here on the list owns the copy, and the destructor of the database type frees it.
    m_dataTypes.append(dataType);
}
