#pragma once
// The database-type registry: one per repository, answering which database types, subtypes and
// native data types exist and what they can do. It is built from the database-type tables once,
// turning every row into a catalogue object, and answers from those objects only. The host
// appends plug-in types and hands over its lists of session extensions and connection types;
// a registry held by the agent cache takes neither.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "reposit/dbtypes/tdbtype.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepSessionExtension;
class TRepCnxSubtype;
class TRepSourceTarget;
class TRepObjectAttr;
class zostream;

// One row of listDBTypes.
struct TListDBTypes {
    QvUString name;
    unsigned id = 0;
};

// A field attribute as listFieldAttrs hands it out; texts are ASCII, NUL-terminated.
struct fieldAttributeInfo {
    unsigned id = 0;
    int valueType = 0;  // 0 character-valued, otherwise integer-valued
    unsigned kindMask = 0;  // not filled by listFieldAttrs
    unsigned flags = 0;
    char name[80] = {};
    char description[256] = {};
};

// Capability members on the has word: (suffix, bit). Each gives NRTS::dbType<suffix> and the free
// predicate NRTSDbType<suffix>. The Edit* ones read the has word on purpose.
#define NRTS_HAS_WORD_MEMBERS(X)   \
    X(HasGroups, 0x1)              \
    X(HasTableAttrs, 0x2)          \
    X(HasFieldAttrs, 0x4)          \
    X(HasLevel, 0x8)               \
    X(HasOccurs, 0x10)             \
    X(EditOccurs, 0x10)            \
    X(HasPivot, 0x20)              \
    X(EditPivot, 0x20)             \
    X(HasXMLMap, 0x40)             \
    X(EditXMLMap, 0x40)            \
    X(HasUsage, 0x80)              \
    X(HasSigned, 0x80)             \
    X(HasSignPosition, 0x80)       \
    X(HasSeparateSign, 0x80)       \
    X(HasRealDecimal, 0x80)        \
    X(HasIBMComp, 0x100)           \
    X(HasName, 0x200)              \
    X(HasDatatype, 0x400)          \
    X(HasPrecision, 0x800)         \
    X(HasScale, 0x1000)            \
    X(HasKeyType, 0x2000)          \
    X(HasNullType, 0x4000)         \
    X(HasBussinessName, 0x8000)    \
    X(HasPictureText, 0x10000)     \
    X(HasRedefines, 0x20000)       \
    X(HasPhysicalOffset, 0x40000)  \
    X(HasPhysicalLength, 0x40000)  \
    X(HasFlatFileInfo, 0x80000)    \
    X(HasFormat, 0x100000)

// Members on the edit word: (member, bit, negated). No free predicate reads the edit word.
#define NRTS_EDIT_WORD_MEMBERS(X)                                                                         \
    X(dbTypeDisplayTableAttrs, 0x2, 0)                                                                    \
    X(dbTypeDisplayFieldAttrs, 0x4, 0)                                                                    \
    X(dbTypeEditFieldName, 0x80, 0)                                                                       \
    X(dbTypeEditDatatype, 0x100, 0)                                                                       \
    X(dbTypeEditFieldPrecision, 0x200, 0)                                                                 \
    X(dbTypeEditFieldScale, 0x400, 0)                                                                     \
    X(dbTypeEditFieldKeyType, 0x800, 0)                                                                   \
    X(dbTypeEditFieldNullType, 0x1000, 0)                                                                 \
    X(dbTypeEditFieldBusinessName, 0x2000, 0)                                                             \
    X(dbTypeEditFieldUsage, 0x4000, 0)                                                                    \
    X(dbTypeEditFieldSigned, 0x4000, 0)                                                                   \
    X(dbTypeEditFieldLeadTrail, 0x4000, 0)                                                                \
    X(dbTypeEditFieldLevel, 0x4000, 0)                                                                    \
    X(dbTypeEditFieldSeparateSign, 0x4000, 0)                                                             \
    X(dbTypeEditFieldRealDecimalPoint, 0x4000, 0)                                                         \
    X(dbTypeEditFieldRedefines, 0x8000, 0)                                                                \
    X(dbTypeEditFieldPhysicalOffset, 0x10000, 0)                                                          \
    X(dbTypeEditFieldPhysicalLength, 0x10000, 0)                                                          \
    X(dbTypeEditFieldPictureText, 0x20000, 0)                                                             \
    X(dbTypeDisplayFieldIBMComp, 0x40000, 0)                                                              \
    X(dbTypeEditFlatFileInfo, 0x80000, 0)                                                                 \
    X(dbTypeCanSelectMultipleFields, 0x100000, 1)

// Members and free predicates on the info word: (suffix, bit, negated). The foreign-key answer is
// 1 only when neither the XML-info nor the index bit is set.
#define NRTS_INFO_WORD_MEMBERS(X)                                                                         \
    X(InfoCanDataPreview, 0x2, 0)                                                                         \
    X(InfoCanDoLookups, 0x4, 0)                                                                           \
    X(InfoAreFieldsEditable, 0x8, 1)                                                                      \
    X(InfoCanHaveHiddenFields, 0x20, 0)                                                                   \
    X(InfoCanChangeDbTypeTo, 0x40, 1)                                                                     \
    X(InfoCanChangeDbTypeFrom, 0x80, 1)                                                                   \
    X(InfoCanGenerateDDL, 0x100, 0)                                                                       \
    X(InfoCanCopyFieldsTo, 0x200, 1)                                                                      \
    X(InfoCanCopyFieldsFrom, 0x400, 1)                                                                    \
    X(InfoCanLinkFieldsFrom, 0x800, 1)                                                                    \
    X(InfoCanLinkFieldsTo, 0x1000, 1)                                                                     \
    X(InfoCanCreateNew, 0x4000, 1)                                                                        \
    X(InfoCanDeletePKFKLinks, 0x20000, 1)                                                                 \
    X(HasDbConnDbSubType, 0x40000, 0)                                                                     \
    X(HasDbConnServerName, 0x80000, 0)                                                                    \
    X(InfoAllowsHierarchicalFields, 0x100000, 0)                                                          \
    X(InfoHasXMLInfo, 0x200000, 0)                                                                        \
    X(InfoAllowsIndex, 0x400000, 0)                                                                       \
    X(AllowsForeignKey, 0x600000, 1)

// Free predicates on the info word that have no member of the same name.
#define NRTS_INFO_FREE_ONLY(X) X(IsRelational, 0x1, 0) X(IsPlugin, 0x10, 1)

class NRTS {
  public:
    // The id getDBType gives for a name the registry does not know (-1 as an unsigned).
    static constexpr unsigned kUnknownType = 0xFFFFFFFFu;
    // The number of built-in database types; ids above the last are plug-in types.
    static constexpr unsigned kBuiltInTypes = 17;
    // Data-type flags: has a display format, and that format is numeric.
    static constexpr int kFlagDisplayFormat = 16;
    static constexpr int kFlagNumericFormat = 32;

    // Builds the registry from the installed tables; the host lists start unset.
    NRTS();
    // The registry owns its types; two registries never share them.
    NRTS(const NRTS&) = delete;
    NRTS& operator=(const NRTS&) = delete;
    // Virtual so that a test may stand in for the questions it overrides.
    virtual ~NRTS();

    // ---- plug-in types and host lists ----
    // Appends the plug-in types, which the registry then owns (the caller's vector keeps its
    // pointers and must not delete them). Held by the agent cache: nothing is taken, and the
    // types stay the caller's.
    void appendMMDDBTypes(RWTPtrOrderedVector<TRepDBType>& types);
    void setUpDataTypeIDLists();
    void setUpDataTypeLists();
    // Borrowed from the host; ignored while the agent cache holds the registry.
    void setSessExtListPtr(RWTPtrOrderedVector<TRepSessionExtension>* list);
    void setConnectionTypesListPtr(RWTPtrSortedVector<TRepCnxSubtype>* list);
    // Deletes the caller's vector (not its elements) unless it is the registry's own list, then
    // hands out the registry's list, which stays the registry's.
    void getNDBTypesVector(RWTPtrOrderedVector<TRepDBType>*& list);

    // Set once the agent cache holds the registry: it then takes no further plug-in types.
    void setHeldByAgentCache(int held) { m_bAgentCached = held ? 1 : 0; }
    int isHeldByAgentCache() const { return m_bAgentCached; }

    // ---- database types and subtypes ----
    static int isTruePluginDBType(unsigned id) { return id >= kBuiltInTypes ? 1 : 0; }
    virtual int isDBTypeValid(unsigned id, int kind);
    virtual int isDBSubTypeValid(unsigned id, unsigned subType, int kind);
    int isNativeQVDBType(unsigned id);
    virtual int isPluginDbType(unsigned id);
    int isDBTypeRelational(unsigned id);
    int isSourceDBType(unsigned id, unsigned subType);
    int isTargetDBType(unsigned id, unsigned subType);
    int dbTypeHasSubTypes(unsigned id, unsigned kind);
    virtual QvUString getDBName(unsigned id);
    // The id of the first type of that name (ignoring case) on that side; kind 0 any side.
    virtual unsigned getDBType(const QvUString& name, int kind);
    QvUString getDBSubTypeName(unsigned id, unsigned subType);
    // 0 when no subtype has that name.
    virtual unsigned getDbSubTypeFromName(unsigned id, const QvUString& name);
    unsigned getDefaultDBSubType(unsigned id);
    // Appends new records (the caller's): 0, or -1 for kind 0.
    [[nodiscard]] int listDBTypes(RWTPtrOrderedVector<TListDBTypes>& out, int kind);
    QvUString getNullString(unsigned id, int flag);
    QvUString getTableFieldNameSeparator(unsigned id);
    QvUString getDateTimeFormat(unsigned id);
    int dbTypeGetInvalidCharacters(unsigned id, unsigned subType, unsigned kind, QvUString& out);
    int dbTypeGetInvalidFirstCharacters(unsigned id, unsigned subType, unsigned kind, QvUString& out);
    unsigned dbTypeGetDsqWidgetType(unsigned id, unsigned subType, unsigned kind);

    // ---- host lists (an unset list is reported and answers 0) ----
    int isSessExtValid(unsigned extType, unsigned extSubType);
    int isSessExtAttrValid(unsigned extType, unsigned extSubType, unsigned attrId);
    int isConnectionValid(unsigned cnxType, unsigned cnxSubType);
    int isConnectionAttrValid(unsigned cnxType, unsigned cnxSubType, unsigned attrId);
    int isSQLConnectionType(unsigned cnxType, unsigned cnxSubType);

    // ---- native data types ----
    [[nodiscard]] int getODBCDataType(unsigned nativeId, int& odbcType);
    [[nodiscard]] int getNativeTypeName(unsigned nativeId, QvUString& name);
    [[nodiscard]] int getPrecision(unsigned nativeId, int& out);
    [[nodiscard]] int getScale(unsigned nativeId, int& out);
    int getPrintFlags(unsigned nativeId);
    virtual int isFlagSet(int nativeId, int bits);
    int getFlagValue(unsigned id, unsigned nativeId, int flag, int& out);
    // The database type whose block holds the native id; -1 when none.
    int getDBType(unsigned nativeId);
    virtual int isDataTypeValid(unsigned id, unsigned nativeId);
    int listAllDatatypes(unsigned id, RWTValOrderedVector<unsigned>& out);
    // Inserts new strings that the caller owns.
    int getDBTypeNames(unsigned id, RWTPtrSortedVector<QvUString>& out);
    [[nodiscard]] int getBestNativeType(int odbcType, unsigned id, unsigned& nativeId, const QvUChar* name);
    [[nodiscard]] int getTypeName(int odbcType, unsigned id, QvUString& name);
    [[nodiscard]] int getBestTypeName(int odbcType, unsigned nativeId, unsigned id, QvUString& name);
    [[nodiscard]] int getNativeType(unsigned& nativeId, unsigned id, const QvUChar* name, int* odbcType,
                                    int prefixMode);
    // Hidden types count for the conversion's own look-ups only; the registry is not changed, so
    // threads sharing it may convert and look up at once.
    [[nodiscard]] int convertNativeType(unsigned nativeId, unsigned& convertedId, unsigned targetId);
    [[nodiscard]] int makeType(unsigned nativeId, int precision, int scale, zostream& out);

    // ---- capability words ----
    int isDbHasFlagSet(unsigned id, unsigned subType, unsigned kind, unsigned bits);
    int isDbEditFlagSet(unsigned id, unsigned subType, unsigned kind, unsigned bits);
    int isDbInfoFlagSet(unsigned id, unsigned subType, unsigned kind, unsigned bits);
#define NRTS_DECLARE_HAS(suffix, bit) \
    int dbType##suffix(unsigned id, unsigned subType, unsigned kind) { return isDbHasFlagSet(id, subType, kind, bit); }
    NRTS_HAS_WORD_MEMBERS(NRTS_DECLARE_HAS)
#undef NRTS_DECLARE_HAS
#define NRTS_DECLARE_EDIT(member, bit, negated)                     \
    int member(unsigned id, unsigned subType, unsigned kind) {      \
        const int set = isDbEditFlagSet(id, subType, kind, bit);    \
        return negated ? !set : set;                                \
    }
    NRTS_EDIT_WORD_MEMBERS(NRTS_DECLARE_EDIT)
#undef NRTS_DECLARE_EDIT
#define NRTS_DECLARE_INFO(suffix, bit, negated)                     \
    int dbType##suffix(unsigned id, unsigned subType, unsigned kind) { \
        const int set = isDbInfoFlagSet(id, subType, kind, bit);    \
        return negated ? !set : set;                                \
    }
    NRTS_INFO_WORD_MEMBERS(NRTS_DECLARE_INFO)
#undef NRTS_DECLARE_INFO
    int dbTypeInfoCanAddNewField(unsigned id, unsigned subType, unsigned kind) {
        return !isDbInfoFlagSet(id, subType, kind, kind == 1 ? 0x8000u : 0x10000u);
    }
    // All three start at 0; -1 for an unknown type.
    [[nodiscard]] int getNRTSFlags(unsigned id, unsigned subType, unsigned kind, unsigned& has,
                                   unsigned& info, unsigned& edit);
    // The registry's widget attributes for the side (kind 1 or 2); the entries stay the
    // registry's. 0, or -1 for an unknown type.
    [[nodiscard]] int getNRTSDbtyp2WidgetAttrs(unsigned id, unsigned subType, unsigned kind,
                                               TRepWidgetAttrList& out);

    // ---- field attributes and key types ----
    // Appends new records that the caller owns; gives the vector's number of entries.
    int listFieldAttrs(unsigned id, unsigned subType, unsigned kind, RWTPtrOrderedVector<fieldAttributeInfo>& out);
    int getFieldAttrIntDisplayName(QvUString& name, QvUString& description, unsigned id, unsigned subType,
                                   unsigned kind, unsigned attrId, int displayableOnly);
    int getFieldAttrCharDisplayName(QvUString& name, QvUString& description, unsigned id, unsigned subType,
                                    unsigned kind, unsigned attrId, int displayableOnly);
    virtual int isFldAttrValid(unsigned id, unsigned subType, unsigned attrId, int kind);
    int getKeyTypeName(unsigned id, unsigned subType, unsigned code, unsigned kind, QvUString& name);
    int getKeyType(unsigned id, unsigned subType, const QvUString& name, unsigned kind, unsigned& code);
    int getKeyTypeStrings(unsigned id, unsigned subType, unsigned kind, RWTValOrderedVector<QvUString>& out);
    int getValidKeyTypes(unsigned id, unsigned subType, unsigned kind, RWTValOrderedVector<unsigned>& out);

    // ---- what tests and the host read of the build ----
    const RWTPtrOrderedVector<TRepDataType>& getDataTypes() const { return m_dataTypes; }
    const RWTPtrOrderedVector<TRepDBType>& getDBTypeList() const { return m_dbTypeList; }
    const RWTPtrOrderedVector<TRepDBType>& getPluginDBTypes() const { return m_pluginDbTypes; }
    // The database type of that id, or null; built-in ids index the direct slots.
    TRepDBType* findDBType(unsigned id) const;

  private:
    void init();
    void build();
    const TRepDataType* findVisibleDataType(unsigned nativeId) const;
    // The block of the type: first index in m_dataTypes, or false.
    bool blockStart(const TRepDBType* type, size_t& index) const;
    [[nodiscard]] int nativeTypeIn(unsigned& nativeId, unsigned id, const QvUChar* name, int* odbcType,
                                   int prefixMode, int showHidden) const;
    // The first subtype of that id whose kind mask meets the kind (kind 0: any).
    static TRepDBSubType* matchingSubType(const TRepDBType* type, unsigned subType, unsigned kind);
    int wordFlagSet(unsigned id, unsigned subType, unsigned kind, unsigned bits, int word);
    int fieldAttrDisplayName(QvUString& name, QvUString& description, unsigned id, unsigned subType,
                             unsigned kind, unsigned attrId, int displayableOnly, int wantInt);

    int m_bAgentCached = 0;
    RWTPtrOrderedVector<TRepDataType> m_dataTypes{64};    // owned, with the elements
    RWTPtrOrderedVector<TRepDBType> m_dbTypeList{64};     // owned, with the elements
    TRepDBType* m_dbTypes[kBuiltInTypes] = {};            // views into m_dbTypeList
    RWTPtrOrderedVector<TRepDBType> m_pluginDbTypes{25};  // views into m_dbTypeList
    std::unordered_map<unsigned, TRepDBType*> m_pluginIndex;  // first appended type of each id
    std::unordered_set<const TRepDBType*> m_heldPlugins;      // every appended type, once
    RWTPtrOrderedVector<TRepSessionExtension>* m_sessExtList = nullptr;  // the host's
    RWTPtrSortedVector<TRepCnxSubtype>* m_connectionTypesList = nullptr; // the host's
    std::unordered_map<unsigned, size_t> m_firstDataTypeIndex;           // type id -> first data type
};

// ---- free predicates on a source or target definition, through its cached words ----
#define NRTS_DECLARE_FREE_HAS(suffix, bit) int NRTSDbType##suffix(TRepSourceTarget* definition);
NRTS_HAS_WORD_MEMBERS(NRTS_DECLARE_FREE_HAS)
#undef NRTS_DECLARE_FREE_HAS
#define NRTS_DECLARE_FREE_INFO(suffix, bit, negated) int NRTSDbType##suffix(TRepSourceTarget* definition);
NRTS_INFO_WORD_MEMBERS(NRTS_DECLARE_FREE_INFO)
NRTS_INFO_FREE_ONLY(NRTS_DECLARE_FREE_INFO)
#undef NRTS_DECLARE_FREE_INFO
int NRTSDbTypeInfoCanAddNewField(TRepSourceTarget* definition);
// Applies the definition's widget attributes to its attribute tree; an attribute the tree lacks
// is skipped. Always 1.
int NRTSDbTypeValidateAtts(TRepSourceTarget* definition, TRepObjectAttr* root);
