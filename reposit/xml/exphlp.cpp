/*
 * Translates between the codes and flags of repository objects and the words an XML document uses
 * for them, and writes attribute values as ATTRIBUTE elements. Most translations go through the
 * tables at the top, searched by code in one direction and by word, ignoring case, in the other.
 * The answer for something not in a table differs by kind: empty text, a fixed word, 0 or -1.
 * Other helpers look names up in the repository or the locale manager and check the form of texts.
 * exportObjectAttributes gathers an object's attributes and hands the list over to
 * exportAttributeList, which filters and writes them.
 */
#include "reposit/xml/exphlp.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tattrobj.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// One code and its word. Some tables close with a row whose word is null; the loops run over the
// array's size and skip such a row, so its code never matches anything.
struct CodeWord {
    int code;
    const QvUChar* word;
};

// {word, flag, combinable}: a flag that is not combinable ends the reading of a port type.
struct PortRow {
    const QvUChar* word;
    unsigned flag;
    int combinable;
};

constexpr CodeWord kInstanceTypes[] = {{1, u"SOURCE"}, {2, u"TARGET"}, {44, u"MAPPLET"}};
constexpr CodeWord kQuoteCharacters[] = {{0, u"NONE"}, {1, u"SINGLE"}, {2, u"DOUBLE"}};
constexpr CodeWord kFieldItemTypes[] = {{1, u"ELEMITEM"}, {2, u"GRPITEM"}};
constexpr CodeWord kTableTypes[] = {{1, u"DIM"}, {2, u"FACT"}};

// The row order is the order of the words in portTypeToText: flags 3 give INPUT/OUTPUT. The mixed
// case does not reach that text, as appendWithSeparator puts words in upper case, and reading
// ignores case.
constexpr PortRow kExphlpPortTypes[] = {
    {u"Generated Key", 0x80, 1}, {u"Generated Column ID", 0x100, 1},
    {u"DYNLOOKUP", 0x800, 1},    {u"Local Variable", 0x20, 0},
    {u"Lookup", 8, 1},           {u"Input", 1, 1},
    {u"Return", 4, 1},           {u"Output", 2, 1},
    {u"MQMSGID", 0x200, 1},      {u"MQMSGDATA", 0x400, 1},
    {u"Master", 0x40, 1},
};
constexpr unsigned kReturnFlag = 4;
constexpr unsigned kOutputFlag = 2;

constexpr CodeWord kExpressionTypes[] = {
    {1, u"GENERAL"},     {5, u"DSQ"},          {6, u"SOURCEFILTER"}, {7, u"USERJOINS"},
    {15, u"DATADRIVEN"}, {25, u"JOINORDERBY"}, {26, u"EQUIJOIN"},    {27, u"OUTERJOIN"},
    {45, u"AGGREGATE"},  {46, u"GROUPBY"},     {55, u"LOOKUPTABLE"}, {56, u"LOOKUPCONDITION"},
    {65, u"RANKPORT"},   {66, u"RANKINDEX"},   {-1, nullptr},
};

constexpr CodeWord kUsageFlags[] = {
    {0x8001, u"COMP"},   {0x8002, u"COMP-1"},  {0x8003, u"COMP-2"},  {0x8004, u"COMP-3"},
    {0x8005, u"COMP-5"}, {0x800b, u"COMP-6"},  {0x8006, u"COMP-X"},  {0x8007, u"DISPLAY"},
    {0x8008, u"INDEX"},  {0x8009, u"POINTER"}, {0x800a, u"SPECIAL"}, {0, nullptr},
};
// Keeps the top bit of the 16 and the low four, so the bits of kSignFlags fall away before the
// match: 0x8304 becomes 0x8004, which is COMP-3.
constexpr unsigned kExphlpUsageMask = 0x800f;

// These are bits rather than exclusive codes, so several rows can apply to one value.
constexpr CodeWord kSignFlags[] = {
    {0x100, u"SIGNED"}, {0x200, u"TRAILING_SIGN"}, {0x400, u"SEPARATE_SIGN"}, {0x800, u"REAL_DECIMAL"},
    {0, nullptr},
};

constexpr CodeWord kPartitionTypes[] = {
    {1, u"PASS THROUGH"}, {2, u"HASH AUTO KEYS"}, {3, u"ROUND ROBIN"},
    {4, u"KEY RANGE"},    {5, u"HASH USER KEYS"}, {6, u"DATABASE PARTITIONING"},
};
constexpr CodeWord kXmlInfoTypes[] = {{1, u"ADAPTER"}, {2, u"TABLE"}, {4, u"SCHEMA"}};
constexpr CodeWord kAttrDefTypes[] = {{5, u"BOOLEAN"}, {14, u"STRING"}, {15, u"NUMERIC"}};
constexpr CodeWord kAttrDefDatatypes[] = {{2, u"STRING"}};

constexpr CodeWord kSapParamTypes[] = {{1, u"INPUT"}, {2, u"OUTPUT"}, {3, u"TABLE"}, {4, u"CHANGING"}};
constexpr CodeWord kSapParamDataTypes[] = {
    {1, u"STRUCTURETYPE"}, {2, u"STRUCTUREFIELDTYPE"}, {3, u"ABAPTYPE"}};
constexpr CodeWord kSapParamValueTypes[] = {
    {1, u"CONSTANT"}, {2, u"VARIABLE"}, {3, u"SOURCEFIELD"}, {4, u"DEFAULT"}, {0, u"NONE"},
};

// The numbers end up as decimal text in the attribute's value, through convertIdocFieldAttribute.
constexpr CodeWord kIdocFieldAttributes[] = {
    {1, u"Create Date"},    {2, u"Create Time"}, {3, u"Status"},
    {4, u"Sending system"}, {5, u"Doc number"},  {6, u"Inbound/Outbound"},
};
constexpr const QvUChar* kIdocAttributeName = u"SAP IDOC Field Attribute";

struct ExphlpRename {
    const QvUChar* from;
    const QvUChar* to;
};
// A name on the left is replaced by the one on the right before the registry is asked for its
// subtype.
constexpr ExphlpRename kSapTableTypeNames[] = {
    {u"SAP Table Transparent", u"SAP Transparent Table"},
    {u"SAP Table Cluster", u"SAP Cluster Table"},
    {u"SAP Table Pool", u"SAP Pool Table"},
};

// Key words by owner: {bit, word}, examined in order.
struct KeyRow {
    unsigned bit;
    const QvUChar* word;
};
// Primary and alternate are left out because keyTypeToText treats them as a choice. The same bit
// can mean different keys by owner: 2 is ALTERNATE for owner kind 1 and FOREIGN for owner kind 2.
constexpr KeyRow kSourceKeyExtras[] = {
    {0x80, u"PEOPLESOFT"},
    {8, u"FOREIGN"},
    {4, u"DUPLICATE"},
    {0x100, u"GENERATED"},
};
constexpr KeyRow kTargetKeys[] = {{1, u"PRIMARY"}, {2, u"FOREIGN"}, {0x100, u"GROUPLINK"}};

// The word points into a static table and stays valid. Null means no row has the code, and the
// caller picks the fallback.
template <size_t N>
const QvUChar* exphlpWordOf(const CodeWord (&table)[N], int code) {
    for (const CodeWord& row : table)
        if (row.word != nullptr && row.code == code) return row.word;
    return nullptr;
}

// Returns the row rather than its code, so that a caller can tell an unknown word from a row whose
// code is 0.
template <size_t N>
const CodeWord* rowOf(const CodeWord (&table)[N], const QvUString& word) {
    for (const CodeWord& row : table)
        if (row.word != nullptr && word.equalsIgnoreCase(row.word)) return &row;
    return nullptr;
}

// The caller chooses the value for an unknown word; it can be told from a real answer only if no
// row of the table uses it.
template <size_t N>
int exphlpCodeOf(const CodeWord (&table)[N], const QvUString& word, int unknown) {
    const CodeWord* row = rowOf(table, word);
    return row ? row->code : unknown;
}

// The word for a code that must have one; a report and "" when it has none.
template <size_t N>
QvUString requiredWord(const CodeWord (&table)[N], int code) {
    const QvUChar* word = exphlpWordOf(table, code);
    if (word == nullptr) {
        qvassert(__FILE__, __LINE__);
        return QvUString();
    }
    return QvUString(word);
}

QvUString trimmed(const QvUString& text) {
    QvUString t(text);
    t.strip();
    return t;
}

}  // namespace

// ---- code to word ----

void getInstanceTypeName(unsigned objectType, QvUString& out) {
    // Whatever is not listed counts as a transformation, so an unlisted type is not reported.
    const QvUChar* word = exphlpWordOf(kInstanceTypes, static_cast<int>(objectType));
    out = word ? word : u"TRANSFORMATION";
}

// A code outside the table is reported and still gives a text that is not empty, ERROR, unlike the
// empty one of requiredWord.
QvUString quoteCharacterToText(unsigned short code) {
    const QvUChar* word = exphlpWordOf(kQuoteCharacters, code);
    if (word == nullptr) {
        qvassert(__FILE__, __LINE__);
        return QvUString(u"ERROR");
    }
    return QvUString(word);
}

void fieldItemTypeToText(int code, QvUString& out) {
    const QvUChar* word = exphlpWordOf(kFieldItemTypes, code);
    if (word == nullptr) {
        qvassert(__FILE__, __LINE__);
        word = u"ERROR";
    }
    out = word;
}

QvUString tableTypeToText(int code) {
    // A table type without a word is an ordinary case here: the text is empty and nothing is
    // reported.
    const QvUChar* word = exphlpWordOf(kTableTypes, code);
    return word ? QvUString(word) : QvUString();
}

// Builds the key words by owner kind, then adds KEY. For owner kind 1, flags 9 give
// PRIMARY/FOREIGN KEY and flags 3 give PRIMARY KEY, as alternate yields to primary. An owner kind
// other than 1 and 2 matches no row, so flags that are not 0 give UNKNOWN KEY. The result is 1 in
// every case.
int keyTypeToText(unsigned flags, int ownerKind, QvUString& out) {
    out.clear();
    if (ownerKind == 1) {
        // Primary and alternate exclude each other; primary wins.
        if (flags & 1)
            appendWithSeparator(out, u"PRIMARY", u'/');
        else if (flags & 2)
            appendWithSeparator(out, u"ALTERNATE", u'/');
        for (const KeyRow& row : kSourceKeyExtras)
            if (flags & row.bit) appendWithSeparator(out, row.word, u'/');
    } else if (ownerKind == 2) {
        for (const KeyRow& row : kTargetKeys)
            if (flags & row.bit) appendWithSeparator(out, row.word, u'/');
    }
    // Zero is tested before emptiness because no flags also leave the text empty: 0 gives NOT A
    // KEY, while flags without a known bit give UNKNOWN KEY.
    if (flags == 0)
        out = u"NOT A";
    else if (out.isEmpty())
        out = u"UNKNOWN";
    out += u" KEY";
    return 1;
}

QvUString portTypeToText(unsigned flags) {
    QvUString out;
    // Bits without a row are dropped silently when a known one stands beside them; a report comes
    // only when no word at all was found.
    for (const PortRow& row : kExphlpPortTypes)
        if (flags & row.flag) appendWithSeparator(out, row.word, u'/');
    if (out.isEmpty()) qvassert(__FILE__, __LINE__);
    return out;
}

QvUString expressionTypeToText(int code) {
    const QvUChar* word = exphlpWordOf(kExpressionTypes, code);
    return word ? QvUString(word) : QvUString();
}

int usageFlagsToText(unsigned code, QvUString& out) {
    const QvUChar* word = exphlpWordOf(kUsageFlags, static_cast<int>(code & kExphlpUsageMask));
    // On a miss the caller's text is left as it was, so the result has to be tested before the
    // text is used.
    if (word == nullptr) return 0;
    out = word;
    return 1;
}

void signFlagsToText(unsigned flags, QvUString& out) {
    out.clear();
    // Flags 0x300 give SIGNED,TRAILING_SIGN. Bits of other meaning may be present in the value and
    // are passed over.
    for (const CodeWord& row : kSignFlags)
        if (row.word != nullptr && (flags & static_cast<unsigned>(row.code)))
            appendWithSeparator(out, row.word, u',');
}

QvUString partitionTypeToText(int code) {
    return requiredWord(kPartitionTypes, code);
}
// A kind read from an unknown TYPE is kept as 0 and written back with an empty TYPE: it came from
// a document, so it is not a fault of the caller.
QvUString xmlInfoTypeToText(int code) {
    const QvUChar* word = exphlpWordOf(kXmlInfoTypes, code);
    return word ? QvUString(word) : QvUString();
}
QvUString attrDefTypeToText(int code) {
    return requiredWord(kAttrDefTypes, code);
}
QvUString attrDefDatatypeToText(int code) {
    return requiredWord(kAttrDefDatatypes, code);
}

// A number outside 1 to 6 gives an empty name without a report.
void getIdocFieldAttributeName(int number, QvUString& out) {
    const QvUChar* word = exphlpWordOf(kIdocFieldAttributes, number);
    out = word ? word : u"";
}

void objectTypeToText(TRepositoryBase* repository, unsigned objectType, QvUString& out) {
    // Cleared first, so that each early return below leaves an empty text and not the caller's old
    // one.
    out.clear();
    if (!QVASSERT(repository != nullptr) || !QVASSERT(objectType != 0)) return;
    const TRepObjectType* type = repository->getObjectType(objectType);
    // A kind outside the registry (folders, users and the other records it does not list) has no
    // name to give yet.
    if (!QVASSERT(type != nullptr)) return;
    out = type->getObjectName();
}

// ---- word to code ----

unsigned portTypeFromText(const QvUString& text) {
    // Unknown pieces are skipped without a report, so a text with no known word gives 0.
    unsigned flags = 0;
    RWTValOrderedVector<QvUString> pieces;
    splitString(text, pieces, u"/");
    for (const QvUString& raw : pieces) {
        const QvUString piece = trimmed(raw);
        for (const PortRow& row : kExphlpPortTypes) {
            if (!piece.equalsIgnoreCase(row.word)) continue;
            // A return port is read as an output port too: Return alone gives 4 | 2 = 6, which
            // portTypeToText writes back as RETURN/OUTPUT.
            flags |= row.flag == kReturnFlag ? (kReturnFlag | kOutputFlag) : row.flag;
            // Pieces after a word that cannot be combined are ignored, while flags read before it
            // are kept: Input/Local Variable gives 0x21, but Local Variable/Input gives 0x20.
            if (!row.combinable) return flags;
        }
    }
    return flags;
}

// The result is 0 for every text; an unknown word shows in code, which is then 0, a value no row
// uses. The text is compared whole and untrimmed.
int expressionTypeFromText(const QvUString& text, int& code) {
    const QvUString upper = text.toUpper();
    code = 0;
    for (const CodeWord& row : kExpressionTypes)
        if (row.word != nullptr && upper == QvUString(row.word)) code = row.code;
    return 0;
}

// The whole word must match, so COMP is not taken for COMP-1. The codes are positive as int
// (COMP-3 is 0x8004), which keeps -1 free for an unknown word.
int usageFlagsFromText(const QvUString& text) {
    return exphlpCodeOf(kUsageFlags, text, -1);
}

// Reads a list of words parted by commas; each may have blanks trimmed as trimmed does. An empty
// text is a valid list with no flags: the result is 1 and flags is 0.
int signFlagsFromText(const QvUString& text, int& flags) {
    const QvUString all = trimmed(text);
    flags = 0;
    size_t from = 0;
    while (from < all.length()) {
        size_t comma = all.find(u',', from);
        if (comma == QvUString::npos) comma = all.length();
        const QvUString word = trimmed(all.subString(from, comma - from));
        // After the last word comma is the length of the text, so from passes the end and the loop
        // stops.
        from = comma + 1;
        // Empty places between commas are allowed: SIGNED,,REAL_DECIMAL gives 0x100 | 0x800 =
        // 0x900.
        if (word.isEmpty()) continue;
        int matched = 0;
        for (const CodeWord& row : kSignFlags) {
            if (row.word != nullptr && word.equalsIgnoreCase(row.word)) {
                flags |= row.code;
                matched = 1;
            }
        }
        // One unknown word fails the whole text, but flags keeps the bits of the words before it,
        // so it counts only when the result is 1.
        if (!matched) return 0;
    }
    return 1;
}

int partitionTypeFromText(const QvUString& text) {
    return exphlpCodeOf(kPartitionTypes, text, -1);
}
// An unknown word gives 0, which no row uses and which xmlInfoTypeToText writes as empty text.
int xmlInfoTypeFromText(const QvUString& text) {
    return exphlpCodeOf(kXmlInfoTypes, text, 0);
}
int attrDefTypeFromText(const QvUString& text) {
    return exphlpCodeOf(kAttrDefTypes, text, -1);
}
int attrDefDatatypeFromText(const QvUString& text) {
    return exphlpCodeOf(kAttrDefDatatypes, text, -1);
}
// Unknown gives 0 here, not the -1 of the partition and attribute definition readers; no row of
// this table has the code 0.
int sapParamTypeFromText(const QvUString& text) {
    return exphlpCodeOf(kSapParamTypes, text, 0);
}
int sapParamDataTypeFromText(const QvUString& text) {
    return exphlpCodeOf(kSapParamDataTypes, text, 0);
}
// In this table 0 is also the code of NONE, so an unknown word reads the same as NONE.
int sapParamValueTypeFromText(const QvUString& text) {
    return exphlpCodeOf(kSapParamValueTypes, text, 0);
}

// Brings both spellings of the attribute to one form, the common name with a number as text. With
// the common name, the value Status becomes 3 and an unlisted value 0. With the name Status
// itself, the name becomes the common one and the value 3, whatever it held. Other names pass
// unchanged. Convert a pair once: a second run would look up 3 as a word and turn it into 0.
void convertIdocFieldAttribute(QvUString& name, QvUString& value) {
    if (name.equalsIgnoreCase(kIdocAttributeName)) {
        const CodeWord* row = rowOf(kIdocFieldAttributes, value);
        value = QvUString::format(u"%d", row ? row->code : 0);
        return;
    }
    if (const CodeWord* row = rowOf(kIdocFieldAttributes, name)) {
        name = kIdocAttributeName;
        value = QvUString::format(u"%d", row->code);
    }
}

// ---- lookups ----

int getSortOrderId(const QvUString& name, int& id) {
    QvLocaleManager* manager = getLocaleManager();
    if (!QVASSERT(manager != nullptr)) return -1;
    const QvSortInfo* info = manager->getSortInfo(name);
    if (info == nullptr) return -1;
    id = info->getID();
    return 0;
}

int getSortOrderName(int id, QvUString& name) {
    QvLocaleManager* manager = getLocaleManager();
    if (!QVASSERT(manager != nullptr)) return -1;
    const QvSortInfo* info = manager->getSortInfo(id);
    if (info == nullptr) return -1;
    name = info->getName();
    return 0;
}

unsigned getDbSubTypeFromName(unsigned dbType, const QvUString& name, TRepositoryBase* repository) {
    if (!QVASSERT(repository != nullptr)) return NRTS::kUnknownType;
    NRTS* registry = repository->getDbTypeRegistry();
    if (!QVASSERT(registry != nullptr)) return NRTS::kUnknownType;
    QvUString renamed(name);
    // Names outside the table go to the registry as they came; a match such as SAP Table Pool goes
    // as SAP Pool Table.
    for (const ExphlpRename& row : kSapTableTypeNames)
        if (name.equalsIgnoreCase(row.from)) renamed = row.to;
    return registry->getDbSubTypeFromName(dbType, renamed);
}

int getExtensionSubTypeId(TRepositoryBase* repository, unsigned extensionType, int* id,
                          const QvUString& name) {
    if (!QVASSERT(repository != nullptr)) return -1;
    RWTPtrOrderedVector<TExtensionType> subtypes(10);
    // The listed records are ours to free, whatever the outcome.
    struct Release {
        RWTPtrOrderedVector<TExtensionType>& list;
        // release is declared after the list, so this runs while the list still exists, on each
        // return below, including the one for a failed listing.
        ~Release() { list.clearAndDestroy(); }
    } release{subtypes};
    if (repository->listExtensionSubTypes(extensionType, subtypes) != 0) return -1;
    for (const TExtensionType* subtype : subtypes)
        if (subtype != nullptr && subtype->getName().equalsIgnoreCase(name)) {
            // id may be null when the caller wants to know only whether the subtype exists.
            if (id != nullptr) *id = static_cast<int>(subtype->getExtnSubType());
            return 0;
        }
    return -1;
}

// Completes whichever half the caller lacks. A subtype other than 0 is looked up and name is
// overwritten with its name; with subtype 0 the name is looked up, ignoring case, and subtype is
// filled in. With neither given nothing matches, and the error for a missing subtype is set. On
// failure subtype and name keep the caller's values.
int TExpHelper::getConnectionSubType(TRepositoryBase* repository, unsigned connectionType, unsigned& subtype,
                                     QvUString& name, QvUString& error) {
    if (!QVASSERT(repository != nullptr && connectionType != 0)) return -1;
    RWTPtrOrderedVector<TRepCnxSubtype> subtypes(8);
    // The listed subtypes are the caller's to free.
    struct Release {
        RWTPtrOrderedVector<TRepCnxSubtype>& list;
        ~Release() { list.clearAndDestroy(); }
    } release{subtypes};
    if (repository->listConnectionSubTypes(connectionType, subtypes) != 0) {
        error = qvGetMsg(32184);
        return -1;
    }
    for (const TRepCnxSubtype* candidate : subtypes) {
        // A number or name counts only within the asked connection type, so listed entries of
        // another type cannot answer.
        if (candidate == nullptr || candidate->getCnxType() != connectionType) continue;
        if (subtype != 0 && candidate->getCnxSubtype() == subtype) {
            name = candidate->getName();
            return 0;
        }
        if (subtype == 0 && !name.isEmpty() && candidate->getName().equalsIgnoreCase(name)) {
            subtype = candidate->getCnxSubtype();
            return 0;
        }
    }
    error = qvGetMsg(32183);
    return -1;
}

// ---- checks of texts ----

namespace {
// Looks at characters, not at the value: -12 passes and 1-2 fails, since a minus is accepted in
// the first place only. The length is not limited, so passing does not mean that the number fits
// an integer type.
template <class IsDigit>
int isSignedDigits(const QvUChar* text, IsDigit isDigit) {
    if (!QVASSERT(text != nullptr)) return 0;
    for (const QvUChar* p = text; *p; ++p) {
        if (p == text && *p == u'-') continue;
        if (!isDigit(*p)) return 0;
    }
    return 1;
}
}  // namespace

int isIntegerText(const QvUChar* text) {
    return isSignedDigits(text, qvUIsAnyDigit);
}
// Accepts the digits 0 to 9 alone, where isIntegerText leaves it to qvUIsAnyDigit what a digit is.
int isIntegerValue(const QvUChar* text) {
    return isSignedDigits(text, [](QvUChar c) { return c >= u'0' && c <= u'9' ? 1 : 0; });
}

// The text must be exactly one of the two digits: 01 and TRUE both give 0.
int isBooleanDigit(const QvUChar* text) {
    if (!QVASSERT(text != nullptr)) return 0;
    return qvUStrcmp(text, u"0") == 0 || qvUStrcmp(text, u"1") == 0 ? 1 : 0;
}

int isValidDisplayFormat(const QvUChar* text, int dataType, TRepositoryBase* repository) {
    if (!QVASSERT(text != nullptr) || !QVASSERT(repository != nullptr)) return 0;
    NRTS* registry = repository->getDbTypeRegistry();
    if (!QVASSERT(registry != nullptr)) return 0;
    // A datatype without a display format takes any picture.
    if (!registry->isFlagSet(dataType, NRTS::kFlagDisplayFormat)) return 1;
    const QvUString format(text);
    if (registry->isFlagSet(dataType, NRTS::kFlagNumericFormat)) {
        // The format is tested by converting it: the outputs exist only because the converter
        // needs somewhere to write, and its result 0 means valid.
        int hasSeparators = 0, adjustable = 0;
        unsigned short thousands = 0, decimal = 0;
        unsigned width = 0, precision = 0, padBytes = 0;
        return TTableField::ConvertNumericDisplayFormatToAttrs(format, hasSeparators, thousands, decimal,
                                                               adjustable, width, precision, padBytes) == 0
                   ? 1
                   : 0;
    }
    int adjustable = 0;
    unsigned width = 0, padBytes = 0;
    QvUString dateFormat;
    return TTableField::ConvertDateTimeDisplayFormatToAttrs(format, adjustable, width, padBytes, nullptr,
                                                            dateFormat) == 0
               ? 1
               : 0;
}

// Makes the same test for transformation datatypes, with the PRTS flags in place of a repository's
// registry. The answers differ for a datatype that has no display format: 0 here, 1 in
// isValidDisplayFormat.
int isValidDisplayFormatForType(const QvUChar* text, int dataType) {
    if (!QVASSERT(text != nullptr)) return 0;
    // A transformation datatype without a display format takes none.
    if (!PRTSIsFlagSet(dataType, PRTS_HAS_DISPLAY_FORMAT)) return 0;
    const QvUString format(text);
    if (PRTSIsFlagSet(dataType, PRTS_NUMERIC_DISPLAY_FORMAT)) {
        int hasSeparators = 0, adjustable = 0;
        unsigned short thousands = 0, decimal = 0;
        unsigned width = 0, precision = 0, padBytes = 0;
        return TTableField::ConvertNumericDisplayFormatToAttrs(format, hasSeparators, thousands, decimal,
                                                               adjustable, width, precision, padBytes) == 0
                   ? 1
                   : 0;
    }
    int adjustable = 0;
    unsigned width = 0, padBytes = 0;
    QvUString dateFormat;
    return TTableField::ConvertDateTimeDisplayFormatToAttrs(format, adjustable, width, padBytes, nullptr,
                                                            dateFormat) == 0
               ? 1
               : 0;
}

// ---- other helpers ----

void appendWithSeparator(QvUString& text, const QvUString& word, QvUChar separator) {
    // The separator goes between words only, so a text that starts empty gets none in front. The
    // added word is put in upper case; the text already there is not changed.
    if (!text.isEmpty()) text += separator;
    text += word.toUpper();
}

// Appends to list without clearing it. With the delimiter /, a//b gives a, an empty piece and b,
// while a/b/ gives just a and b: nothing is added for the end after a final delimiter, nor for an
// empty text. A delimiter that is not one character long adds nothing.
void splitString(const QvUString& text, RWTValOrderedVector<QvUString>& list, const QvUString& delimiter) {
    if (!QVASSERT(delimiter.length() == 1)) return;
    const QvUChar d = delimiter[0];
    size_t from = 0;
    while (from < text.length()) {
        size_t at = text.find(d, from);
        if (at == QvUString::npos) at = text.length();
        list.append(text.subString(from, at - from));
        from = at + 1;
    }
}

int checkChildObject(const TRepositObject* object) {
    return QVASSERT(object != nullptr);
}

int checkPostCreateObject(const TRepositObject* object, zostream* /*log*/) {
    return QVASSERT(object != nullptr);
}

int hasGroupWithId(TRepTable* table, unsigned groupId) {
    if (!QVASSERT(table != nullptr)) return 0;
    const RWTPtrOrderedVector<TTableGroup>* groups = table->getGroups();
    // A table without a group list simply has no such group, so this is not reported.
    if (groups == nullptr) return 0;
    for (const TTableGroup* group : *groups)
        if (group->getId() == groupId) return 1;
    return 0;
}

// Covers the given field, the siblings after it and everything below them; null is accepted and
// does nothing.
void markPrimaryKeyFields(TTableField* field) {
    // A primary key never holds null: the import would otherwise keep a key that may be empty.
    // Walked with a list of pending sibling chains, so a deep record cannot exhaust the stack.
    std::vector<TTableField*> pending;
    if (field != nullptr) pending.push_back(field);
    while (!pending.empty()) {
        TTableField* chain = pending.back();
        pending.pop_back();
        // Siblings are walked in place and only the head of each child chain is put on the list,
        // so every field is reached through one chain.
        for (TTableField* f = chain; f != nullptr; f = f->getSibling(nullptr)) {
            if (f->isPrimaryKey() == 1) f->m_nullType = 1;
            if (TTableField* child = f->getChild()) pending.push_back(child);
        }
    }
}

// ---- export of attribute values ----

namespace {
constexpr int kPartitionNameAttr = 198;  // "PARTITIONNAME"
// A bit of mode. When set, neither scope nor modification is asked; otherwise the bits of mode are
// matched against each attribute's override scope.
constexpr int kAllAttributes = 1;

// The partition whose tree holds each node, for the object's partitions.
std::unordered_map<const TRepObjectAttr*, unsigned> partitionsOfNodes(IRepositAttrObject* object) {
    // Built in one pass over the partitions' trees, so that the export can look each attribute up
    // instead of searching the trees again.
    std::unordered_map<const TRepObjectAttr*, unsigned> owner;
    const unsigned count = object->getNumberOfPartitions();
    for (unsigned i = 0; i < count; ++i) {
        const unsigned partition = object->getPartitionId(i);
        // Partition id 0 is not asked for a root; such an entry, or a partition without a root,
        // adds no nodes.
        TRepObjectAttr* root = partition != 0 ? object->getAttributeRoot(partition) : nullptr;
        if (root == nullptr) continue;
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> nodes(root->flattenTree());
        if (nodes == nullptr) continue;
        // emplace keeps an existing entry, so a node met under two partitions stays with the
        // first.
        for (const TRepObjectAttr* node : *nodes) owner.emplace(node, partition);
    }
    return owner;
}
}  // namespace

[[nodiscard]] int exportObjectAttributes(TXMLNode* node, IRepositAttrObject* object, int mode,
                                         unsigned partitionId, unsigned partitionCount) {
    if (!QVASSERT(object != nullptr)) return -1;
    // Run for the applicable flags it sets; the verdict is validation's.
    (void)object->validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // The list is handed over to exportAttributeList, which deletes it, so it must not be used or
    // freed after the call.
    RWTPtrOrderedVector<TRepObjectAttr>* list = object->getAllAttributes();
    if (!QVASSERT(list != nullptr)) return -1;
    return exportAttributeList(node, object, list, mode, partitionId, partitionCount);
}

[[nodiscard]] int exportAttributeList(TXMLNode* node, IRepositAttrObject* object,
                                      RWTPtrOrderedVector<TRepObjectAttr>* list, int mode,
                                      unsigned partitionId, unsigned partitionCount) {
    // The list is ours to delete on every path; its attributes stay their trees'.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> owned(list);
    if (!QVASSERT(list != nullptr) || !QVASSERT(node != nullptr) || !QVASSERT(object != nullptr)) return -1;
    const QvUString* partitionAttr = getAttributeName(kPartitionNameAttr);
    if (!QVASSERT(partitionAttr != nullptr)) return -1;
    // Which partition an attribute belongs to is asked only when names are written per attribute.
    std::unordered_map<const TRepObjectAttr*, unsigned> partitionOf;
    // Three cases: a partitionId other than 0 puts that one partition's name on each element; 0
    // with several partitions names each attribute's own; 0 with at most one partition writes no
    // name.
    const bool namePerAttribute = partitionId == 0 && partitionCount > 1;
    if (namePerAttribute) partitionOf = partitionsOfNodes(object);

    for (TRepObjectAttr* attr : *list) {
        if (!QVASSERT(attr != nullptr)) continue;
        if (!attr->isApplicable() || !attr->isUsed()) continue;
        // An applicable and used attribute is written if mode has the all bit, shares a bit with
        // its override scope, or the attribute was modified. Mode 0 therefore writes just the
        // modified ones, and mode 2 adds those whose scope has bit 2.
        if (!(mode & kAllAttributes) && !(mode & attr->getOverrideScope()) && !attr->isModified()) continue;
        TXMLNode element;
        // element receives the new node so that the partition name can be added to it below. A
        // failure ends the export at once, and the attributes after it are not tried.
        if (attr->exportXMLNode(node, QvUString(u"ATTRIBUTE"), &element) != 0) return -1;
        if (partitionId != 0) {
            element.setAttribute(*partitionAttr, object->getPartitionName(partitionId));
        } else if (namePerAttribute) {
            const auto found = partitionOf.find(attr);
            // An attribute found in no partition's tree is still written, without a partition
            // name.
            if (found != partitionOf.end())
                element.setAttribute(*partitionAttr, object->getPartitionName(found->second));
        }
    }
    return 0;
}
