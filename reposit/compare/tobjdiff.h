#pragma once
// The comparer that client tools use on two sources, two targets or two transformations (or the
// transformations behind two instances of two mappings), and the difference records it builds.
// Every record carries one flag word whose bits client tools read directly, so the bit values
// below are fixed. The records point into the compared objects and own nothing of them.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepositObject;
class TRepositoryBase;
class TRepTable;
class TRepSource;
class TRepTarget;
class TRepWidget;
class TTableField;
class TSourceField;
class TTargetField;
class TTableFieldAttr;
class TTableGroup;
class TTargetIndex;
class TKeyWord;
class TRepInitProp;
class TRepInitProps;
class TRepObjectAttr;
class TRepShortCut;
class TRepFileDesc;
class TWidgetInstance;
class TWidgetField;
class TSourceInstance;
class TLoaderMapping;
class TExtensibleObject;
class TRepMMDMetaExt;
class TRepMMDMxtnDomain;
namespace tobjdiff {
class PortLookup;
}

// One pair of field attributes of a field pair.
class TFldAttrDiff {
  public:
    enum : uint32_t { DIFF_NAME = 0x1, DIFF_DESC = 0x2, DIFF_VALUE = 0x4, DIFF_MISSING = 0x80000000u };

    // The tables are required; either attribute may be null.
    TFldAttrDiff(TRepTable* table1, TRepTable* table2, TTableFieldAttr* attr1, TTableFieldAttr* attr2);
    TFldAttrDiff(const TFldAttrDiff&) = default;
    TFldAttrDiff& operator=(const TFldAttrDiff&) = default;

    // Fills the display texts of each side; 1 when at least one side has a display name.
    int initialize();
    // 1 when the pair differs.
    int compare(int unused);
    uint32_t getTFldAttrDiffFlag() const { return m_fldAttrDiffFlag; }
    void getAttrDiffNames(QvUString& first, QvUString& second) const;
    void getAttrDiffDescriptions(QvUString& first, QvUString& second) const;
    void getAttrDiffValString(QvUString& first, QvUString& second) const;
    bool operator==(const TFldAttrDiff& other) const;

    TTableFieldAttr* m_attr1 = nullptr;  // not owned
    TTableFieldAttr* m_attr2 = nullptr;  // not owned
    uint32_t m_fldAttrDiffFlag = 0;
    QvUString m_attrName1, m_attrName2;
    QvUString m_attrDesc1, m_attrDesc2;
    QvUString m_attrValue1, m_attrValue2;
    TRepTable* m_table1 = nullptr;  // not owned
    TRepTable* m_table2 = nullptr;  // not owned

  private:
    void initSide(TRepTable* table, TTableFieldAttr* attr, QvUString& name, QvUString& desc, QvUString& value,
                  int& named);
};

// One pair of fields (source fields, target fields or ports).
class TFieldDiff {
  public:
    enum : uint32_t {
        DIFF_PHYS_OFFSET = 0x1,
        DIFF_PHYS_LENGTH = 0x2,
        DIFF_NAME = 0x4,
        DIFF_LEVEL = 0x8,
        DIFF_OCCURS = 0x10,
        DIFF_DATATYPE = 0x20,
        DIFF_PRECISION = 0x40,
        DIFF_SCALE = 0x80,
        DIFF_NULLABLE = 0x100,
        DIFF_PICTURE = 0x200,
        DIFF_USAGE = 0x400,
        DIFF_KEYTYPE = 0x800,
        DIFF_PORTTYPE = 0x1000,
        DIFF_REDEFINES = 0x2000,
        DIFF_PIVOT = 0x4000,
        DIFF_XMLMAP = 0x8000,
        DIFF_BUSNAME = 0x10000,
        DIFF_DESC = 0x20000,
        DIFF_REFFIELD = 0x40000,
        DIFF_DEFAULT = 0x80000,
        DIFF_HIDDEN = 0x100000,
        DIFF_EXPRESSION = 0x400000,
        DIFF_NORM_REF = 0x800000,
        DIFF_REFPORT = 0x1000000,
        DIFF_SORTKEY = 0x2000000,
        DIFF_SORTKEY_DIR = 0x4000000,
        DIFF_PORTFLAGS = 0x8000000,
        DIFF_FORMAT = 0x10000000,
        DIFF_MISSING = 0x80000000u,
    };

    // The tables are required; either field may be null. Nothing is compared yet.
    TFieldDiff(TRepTable* table1, TRepTable* table2, TTableField* field1, TTableField* field2);
    // The record owns its attribute records.
    TFieldDiff(const TFieldDiff&) = delete;
    TFieldDiff& operator=(const TFieldDiff&) = delete;
    ~TFieldDiff();

    // compareType 1 sources, 2 targets, else ports (or source fields behind normalizers).
    [[nodiscard]] int compare(uint32_t compareType, int quick);
    uint32_t getTFieldDiffFlag() const { return m_fieldDiffFlag; }
    RWTPtrOrderedVector<TFldAttrDiff>* getFldAttrResults() const { return m_fldAttrResults; }
    void getFieldDiffPtrs(TTableField*& first, TTableField*& second) const;
    void getDiffFieldNames(QvUString& first, QvUString& second) const;
    void getTableFldDiffDescriptions(QvUString& first, QvUString& second) const;
    bool operator==(const TFieldDiff& other) const;

    // 1 with name and description filled when the attribute has a display name for that type.
    static int getAttrDisplayName(TTableFieldAttr* attr, TRepositoryBase* repository, uint32_t dbType,
                                  uint32_t dbSubType, QvUString& name, QvUString& desc);
    // Takes out of the list (and returns) the first live attribute with that display name.
    static TTableFieldAttr* removeFieldAttribute(RWTValOrderedVector<TTableFieldAttr*>& list,
                                                 TRepositoryBase* repository, uint32_t dbType,
                                                 uint32_t dbSubType, QvUString name);
    // Expressions and ports of the two transformations, indexed once by the comparer for all of
    // their ports; without them a record asks each transformation port by port. Not owned.
    void setPortLookups(const tobjdiff::PortLookup* first, const tobjdiff::PortLookup* second) {
        m_lookup1 = first;
        m_lookup2 = second;
    }

    TTableField* m_field1 = nullptr;  // not owned
    TTableField* m_field2 = nullptr;  // not owned
    TRepTable* m_table1 = nullptr;    // not owned
    TRepTable* m_table2 = nullptr;    // not owned
    uint32_t m_fieldDiffFlag = 0;
    RWTPtrOrderedVector<TFldAttrDiff>* m_fldAttrResults = nullptr;  // owned, with its records

  private:
    int compareFields(int full);
    int compareSourceFields(uint32_t compareType, int quick);
    int compareTargetFields(int quick);
    int compareWidgetFields(int quick);
    int compareFieldAttributes(int quick);
    int generateTFldAttrDiff(TTableFieldAttr* attr1, TTableFieldAttr* attr2, int quick, int& result);

    const tobjdiff::PortLookup* m_lookup1 = nullptr;
    const tobjdiff::PortLookup* m_lookup2 = nullptr;
};

class TGroupDiff {
  public:
    enum : uint32_t {
        DIFF_NAME = 0x1,
        DIFF_DESC = 0x2,
        DIFF_EXPR = 0x4,
        DIFF_TYPE = 0x8,
        DIFF_ORDER = 0x10,
        DIFF_MISSING = 0x80000000u
    };
    TGroupDiff(TTableGroup* group1 = nullptr, TTableGroup* group2 = nullptr);
    int compare();
    uint32_t getTGroupDiffFlag() const { return m_groupDiffFlag; }
    void getGroupDiffPtrs(TTableGroup*& first, TTableGroup*& second) const;
    void getGroupDiffNames(QvUString& first, QvUString& second) const;
    void getGroupDiffDescriptions(QvUString& first, QvUString& second) const;
    void getGroupDiffExprs(QvUString& first, QvUString& second) const;
    bool operator==(const TGroupDiff& other) const;

    TTableGroup* m_group1 = nullptr;
    TTableGroup* m_group2 = nullptr;
    uint32_t m_groupDiffFlag = 0;
};

class TIndexDiff {
  public:
    enum : uint32_t {
        DIFF_NAME = 0x1,
        DIFF_DESC = 0x2,
        DIFF_UNIQUE = 0x4,
        DIFF_FIELDS = 0x8,
        DIFF_MISSING = 0x80000000u
    };
    TIndexDiff(TTargetIndex* index1 = nullptr, TTargetIndex* index2 = nullptr, int quick = 0);
    int compare(int quick);
    uint32_t getIndexDiffBits() const { return m_indexDiffBits; }
    void getDiffIndexPtrs(TTargetIndex*& first, TTargetIndex*& second) const;
    bool operator==(const TIndexDiff& other) const;

    TTargetIndex* m_index1 = nullptr;
    TTargetIndex* m_index2 = nullptr;
    uint32_t m_indexDiffBits = 0;
};

class TKeyWordDiff {
  public:
    enum : uint32_t { DIFF_TEXT = 0x1, DIFF_MISSING = 0x80000000u };
    TKeyWordDiff(TKeyWord* keyword1 = nullptr, TKeyWord* keyword2 = nullptr);
    int compare();
    uint32_t getDiffFlag() const { return m_keyWordDiffFlag; }
    void getDiffPairNames(QvUString& first, QvUString& second) const;
    bool operator==(const TKeyWordDiff& other) const;

    TKeyWord* m_keyWord1 = nullptr;
    TKeyWord* m_keyWord2 = nullptr;
    uint32_t m_keyWordDiffFlag = 0;
};

class TRepInitPropDiff {
  public:
    enum : uint32_t {
        DIFF_INDEX = 0x1,
        DIFF_NAME = 0x2,
        DIFF_VALUE = 0x4,
        DIFF_DESC = 0x8,
        DIFF_USERDEF = 0x10,
        DIFF_MISSING = 0x80000000u
    };
    TRepInitPropDiff(TRepInitProp* prop1 = nullptr, TRepInitProp* prop2 = nullptr);
    int compare();
    uint32_t getTRepInitPropDiffFlag() const { return m_propDiffFlag; }
    void getRepInitPropDiffPtrs(TRepInitProp*& first, TRepInitProp*& second) const;
    void getRepInitPropDiffNames(QvUString& first, QvUString& second) const;
    void getRepInitPropDiffValues(QvUString& first, QvUString& second) const;
    void getRepInitPropDiffDescriptions(QvUString& first, QvUString& second) const;
    bool operator==(const TRepInitPropDiff& other) const;

    TRepInitProp* m_prop1 = nullptr;
    TRepInitProp* m_prop2 = nullptr;
    uint32_t m_propDiffFlag = 0;
};

class TRepObjAttrDiff {
  public:
    enum : uint32_t { DIFF_NAME = 0x1, DIFF_VALUE = 0x2, DIFF_COMMENTS = 0x4, DIFF_MISSING = 0x80000000u };
    // The attribute type whose values compare as numbers.
    static constexpr int32_t kBooleanType = 5;
    TRepObjAttrDiff(TRepObjectAttr* attr1 = nullptr, TRepObjectAttr* attr2 = nullptr);
    int compare();
    uint32_t getObjAttrDiffFlag() const { return m_objAttrDiffFlag; }
    bool operator==(const TRepObjAttrDiff& other) const;

    TRepObjectAttr* m_attr1 = nullptr;
    TRepObjectAttr* m_attr2 = nullptr;
    uint32_t m_objAttrDiffFlag = 0;
};

class TShortcutDiff {
  public:
    enum : uint32_t {
        DIFF_OBJECT = 0x1,
        DIFF_FOLDER = 0x2,
        DIFF_REPOSITORY = 0x8,
        DIFF_MISSING = 0x80000000u
    };
    TShortcutDiff(TRepShortCut* shortcut1 = nullptr, TRepShortCut* shortcut2 = nullptr);
    int compare();
    TRepShortCut* getShortcut1() const { return m_shortcut1; }
    TRepShortCut* getShortcut2() const { return m_shortcut2; }
    uint32_t getShortcutDiffFlag() const { return m_shortcutDiffFlag; }

    TRepShortCut* m_shortcut1 = nullptr;
    TRepShortCut* m_shortcut2 = nullptr;
    uint32_t m_shortcutDiffFlag = 0;
};

class TFlatFileDiff {
  public:
    enum : uint32_t {
        DIFF_DELIMITED = 0x1,
        DIFF_SKIPROWS = 0x2,
        DIFF_DELIMITERS = 0x4,
        DIFF_CONSECUTIVE = 0x8,
        DIFF_QUOTE = 0x10,
        DIFF_ESCAPE = 0x20,
        DIFF_KEEP_ESCAPE = 0x40,
        DIFF_CODEPAGE = 0x80,
        DIFF_NULL_KIND = 0x100,
        DIFF_NULL_CHAR = 0x200,
        DIFF_NULL_REPEAT = 0x400,
        DIFF_LINE_SEQ = 0x800,
        DIFF_PAD_BYTES = 0x1000,
        DIFF_FLAG8 = 0x2000,
        DIFF_MISSING = 0x80000000u,
    };
    TFlatFileDiff(TRepFileDesc* file1 = nullptr, TRepFileDesc* file2 = nullptr);
    int compare();
    uint32_t getFlatFileDiffFlag() const { return m_flatFileDiffFlag; }

    TRepFileDesc* m_file1 = nullptr;
    TRepFileDesc* m_file2 = nullptr;
    uint32_t m_flatFileDiffFlag = 0;
};

class TSourceInstanceDiff {
  public:
    TSourceInstanceDiff(TSourceInstance* instance1 = nullptr, TSourceInstance* instance2 = nullptr);
    int compare();
    uint32_t getDiffFlag() const { return m_srcInstanceDiffFlag; }
    void getDiffPairNames(QvUString& first, QvUString& second) const;
    bool operator==(const TSourceInstanceDiff& other) const;

    TSourceInstance* m_instance1 = nullptr;
    TSourceInstance* m_instance2 = nullptr;
    uint32_t m_srcInstanceDiffFlag = 0;
};

class TRepMMDMetaExtDiff {
  public:
    enum : uint32_t {
        DIFF_NAME = 0x1,
        DIFF_DATATYPE = 0x2,
        DIFF_VALUE = 0x4,
        DIFF_MAXLEN = 0x8,
        DIFF_REUSABLE = 0x10,
        DIFF_DESC = 0x20,
        DIFF_MISSING = 0x80000000u
    };
    TRepMMDMetaExtDiff(TRepMMDMetaExt* value1 = nullptr, TRepMMDMetaExt* value2 = nullptr);
    int compare();
    uint32_t getTRepMMDMetaExtFlag() const { return m_metaExtDiffFlag; }
    void getTRepMMDMetaExtPtrs(TRepMMDMetaExt*& first, TRepMMDMetaExt*& second) const;
    bool operator==(const TRepMMDMetaExtDiff& other) const;

    TRepMMDMetaExt* m_metaExt1 = nullptr;
    TRepMMDMetaExt* m_metaExt2 = nullptr;
    uint32_t m_metaExtDiffFlag = 0;
};

class TRepMMDMxtnDomainDiff {
  public:
    // Over two tables; the mappings stay null.
    TRepMMDMxtnDomainDiff(TRepTable* table1, TRepTable* table2, TRepMMDMxtnDomain* domain1,
                          TRepMMDMxtnDomain* domain2);
    // Over two mappings; the tables stay null.
    TRepMMDMxtnDomainDiff(TLoaderMapping* mapping1, TLoaderMapping* mapping2, TRepMMDMxtnDomain* domain1,
                          TRepMMDMxtnDomain* domain2);
    // The record owns its extension-value records.
    TRepMMDMxtnDomainDiff(const TRepMMDMxtnDomainDiff&) = delete;
    TRepMMDMxtnDomainDiff& operator=(const TRepMMDMxtnDomainDiff&) = delete;
    ~TRepMMDMxtnDomainDiff();

    int compare(int quick, int mappingMode);
    uint32_t getTRepMMDMxtnDomainDiffFlag() const { return m_domainDiffFlag; }
    void getMMDMxtnDomainPtrs(TRepMMDMxtnDomain*& first, TRepMMDMxtnDomain*& second) const;
    void getDomainDiffNames(QvUString& first, QvUString& second) const;
    RWTPtrOrderedVector<TRepMMDMetaExtDiff>* getTRepMMDMetaExtDiffList() const { return m_metaExtDiffs; }
    bool operator==(const TRepMMDMxtnDomainDiff& other) const;

    TRepMMDMxtnDomain* m_domain1 = nullptr;
    TRepMMDMxtnDomain* m_domain2 = nullptr;
    uint32_t m_domainDiffFlag = 0;
    RWTPtrOrderedVector<TRepMMDMetaExtDiff>* m_metaExtDiffs = nullptr;  // owned, with its records
    TRepTable* m_table1 = nullptr;
    TRepTable* m_table2 = nullptr;
    TLoaderMapping* m_mapping1 = nullptr;
    TLoaderMapping* m_mapping2 = nullptr;

  private:
    int compareMMDMetaExts(TExtensibleObject* object1, TExtensibleObject* object2, int quick);
    int appendRecord(TRepMMDMetaExt* value1, TRepMMDMetaExt* value2, int quick, int& result);
};

// The result tree of one comparison; the client reads the members directly.
class TDiffResults {
  public:
    enum : uint32_t {
        DIFF_WIDGET_TYPE = 0x1,
        DIFF_NAME = 0x2,
        DIFF_BUSNAME = 0x4,
        DIFF_OWNER = 0x8,
        DIFF_DESC = 0x10,
        DIFF_DBTYPE = 0x20,
        DIFF_IBMCOMP = 0x40,
        DIFF_CODEPAGE = 0x80,
        DIFF_DBSUBTYPE = 0x100,
        DIFF_CONSTRAINT = 0x200,
        DIFF_TABLE_OPTIONS = 0x400,
        DIFF_REUSABLE = 0x800,
        DIFF_INST_NAME = 0x1000,
        DIFF_INST_DESC = 0x2000,
        DIFF_ASSOC_DSQ = 0x4000,
        DIFF_SHORTCUT = 0x8000,
        DIFF_REPOSITORY = 0x20000,
    };

    TDiffResults(uint32_t compareType, TRepTable* table1, TRepTable* table2);
    // The tree owns its records and lists.
    TDiffResults(const TDiffResults&) = delete;
    TDiffResults& operator=(const TDiffResults&) = delete;
    ~TDiffResults();

    uint32_t m_compareType = 0;
    TRepTable* m_table1 = nullptr;  // not owned
    TRepTable* m_table2 = nullptr;  // not owned
    uint32_t m_diffFlags = 0;
    TShortcutDiff* m_shortcutDiff = nullptr;  // owned
    TFlatFileDiff* m_flatFileDiff = nullptr;  // owned
    RWTPtrOrderedVector<TFieldDiff>* m_fieldDiffs = nullptr;
    RWTPtrOrderedVector<TGroupDiff>* m_groupDiffs = nullptr;
    RWTPtrOrderedVector<TRepObjAttrDiff>* m_objAttrDiffs = nullptr;
    RWTPtrOrderedVector<TIndexDiff>* m_indexDiffs = nullptr;
    RWTPtrOrderedVector<TKeyWordDiff>* m_keyWordDiffs = nullptr;
    RWTPtrOrderedVector<TRepInitPropDiff>* m_initPropDiffs = nullptr;
    RWTPtrOrderedVector<TFieldDiff>* m_normalizerFieldDiffs = nullptr;
    RWTPtrOrderedVector<TSourceInstanceDiff>* m_srcInstanceDiffs = nullptr;
    RWTPtrOrderedVector<TSourceInstanceDiff>* m_assocSrcInstanceDiffs = nullptr;
    RWTPtrOrderedVector<TRepMMDMxtnDomainDiff>* m_domainDiffs = nullptr;
    // The domains the two repositories listed: the domain records point at them, so they live as
    // long as the tree. Owned, with their domains; null until the domain step has run.
    RWTPtrOrderedVector<TRepMMDMxtnDomain>* m_domains1 = nullptr;
    RWTPtrOrderedVector<TRepMMDMxtnDomain>* m_domains2 = nullptr;
};

class TCompareTableObjects {
  public:
    enum : uint32_t { CMP_SOURCES = 1, CMP_TARGETS = 2, CMP_WIDGETS = 3 };

    // Two sources (type 1), two targets (type 2) or two transformations (any other type, kept as 3).
    TCompareTableObjects(uint32_t compareType, TRepTable* table1, TRepTable* table2, int quick);
    // Two instances; their transformations become the compared tables.
    TCompareTableObjects(uint32_t compareType, TWidgetInstance* instance1, TWidgetInstance* instance2,
                         int quick);
    // The comparer owns its result tree.
    TCompareTableObjects(const TCompareTableObjects&) = delete;
    TCompareTableObjects& operator=(const TCompareTableObjects&) = delete;
    ~TCompareTableObjects();

    // Runs every step; the tree stays the comparer's and lives until the next comparison.
    TDiffResults* compareObjects();
    // 1 when the two differ; once, before any compareObjects.
    int areObjectsDifferent();
    uint8_t getDiffExceptionCode() const { return m_diffExceptionCode; }

    static uint32_t getComparableType(uint32_t objectType);
    static int isSameID(TRepositObject* object1, TRepositObject* object2);
    static int getAllSiblingSourceFields(TSourceField* field, RWTValOrderedVector<TSourceField*>& out);
    static int getFamilySourceFields(TSourceField* field, RWTValOrderedVector<TSourceField*>& out);
    static int getIndentLevel(TTableField* field);
    static int getMetaExtValList(TExtensibleObject* object, uint32_t domainId, uint32_t vendorId,
                                 RWTValOrderedVector<TRepMMDMetaExt*>& out);
    // 1 when the property is left out of the comparison under that attribute tree.
    int isHiddenProps(TRepInitProp* prop, TRepObjectAttr* tree);

    uint32_t m_compareType = CMP_WIDGETS;
    TRepTable* m_table1 = nullptr;  // not owned
    TRepTable* m_table2 = nullptr;  // not owned
    int m_sameId = 0;
    int m_quick = 0;
    TWidgetInstance* m_instance1 = nullptr;  // not owned
    TWidgetInstance* m_instance2 = nullptr;  // not owned
    TDiffResults* m_results = nullptr;       // owned
    uint8_t m_diffExceptionCode = 0;

  private:
    // Steps; each answers 1 when it found a difference.
    int runSteps(int asking);
    int compareSources();
    int compareTargets();
    int compareWidgets();
    int compareSourceFields();
    int compareTargetFields();
    int compareWidgetFields();
    int compareWidgetNormalizerFields();
    int generateTFieldDiffs(RWTValOrderedVector<TWidgetField*>& ports1,
                            RWTValOrderedVector<TWidgetField*>& ports2);
    int generateTFieldDiffs(RWTValOrderedVector<TTargetField*>& fields1,
                            RWTValOrderedVector<TTargetField*>& fields2);
    int compareSourceFieldDiffs(RWTValOrderedVector<TSourceField*>& fields1,
                                RWTValOrderedVector<TSourceField*>& fields2,
                                RWTPtrOrderedVector<TFieldDiff>& out);
    int compareFieldTrees(TSourceField* field1, TSourceField* field2, RWTPtrOrderedVector<TFieldDiff>& out);
    int appendFamily(TSourceField* field, int firstSide, RWTPtrOrderedVector<TFieldDiff>& out);
    [[nodiscard]] int appendFieldDiff(TTableField* field1, TTableField* field2,
                                      RWTPtrOrderedVector<TFieldDiff>& out);
    int compareGroups();
    int compareIndexes();
    int compareKeyWords();
    int compareInitProperties();
    int generateTRepInitPropsDiffList(TRepInitProps* props1, TRepInitProps* props2, TRepObjectAttr* tree1,
                                      TRepObjectAttr* tree2);
    int compareTableAttributes();
    int generateTRepObjAttrDiffList(TRepObjectAttr* tree1, TRepObjectAttr* tree2);
    int compareShortCuts();
    int compareFlatFiles(TRepFileDesc* file1, TRepFileDesc* file2);
    int compareDSQInstances();
    int compareAssociatedSrcQualifier();
    int compareMMDMxtnDomains();
    void init(uint32_t compareType, TRepTable* table1, TRepTable* table2);
};
