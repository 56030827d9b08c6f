#pragma once
// The comparer that client tools use on two mappings or two mapplets held in memory, and the
// difference records it hands back. Client tools read the records' members and flag words
// directly, so the bit values below are fixed. The records point into the compared mappings and
// own none of what they point at; the mappings must outlive the comparer.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TLoaderMapping;
class TLoadGroup;
class TMapVariable;
class TWidgetInstance;
class TWidgetDependency;
class TShortcutDiff;
class TRepMMDMxtnDomain;
class TRepMMDMxtnDomainDiff;

// One pair of transformation instances.
class TInstanceDiff {
  public:
    enum : uint32_t {
        DIFF_DEFINITION = 0x1,
        DIFF_INPUT_LINKS = 0x2,
        DIFF_OUTPUT_LINKS = 0x4,
        DIFF_MISSING = 0x80000000u,
    };
    // The instance categories of a mapping comparison; 0 lists the instances around one instance.
    enum : uint32_t { CAT_AROUND = 0, CAT_SOURCES = 1, CAT_TARGETS = 2, CAT_OTHERS = 3 };

    // Either instance may be null. Compares the definitions at once (not the links).
    TInstanceDiff(uint32_t category, TWidgetInstance* instance1, TWidgetInstance* instance2);
    TInstanceDiff(const TInstanceDiff&) = default;
    TInstanceDiff& operator=(const TInstanceDiff&) = default;

    // Adds to the flag (with compareLinks, the link bits too); 1 when the flag is non-zero.
    int compare(int compareLinks);
    uint32_t getInstanceDiffFlag() const { return m_instanceDiffFlag; }
    // 1 when a partner is missing or the definitions differ; link bits alone do not count.
    int isInstanceDifferent() const {
        return (m_instanceDiffFlag & (DIFF_MISSING | DIFF_DEFINITION)) != 0 ? 1 : 0;
    }
    // By the first instances' names (ignoring case) when both have one, else by the second ones'.
    bool operator==(const TInstanceDiff& other) const;

    TWidgetInstance* m_instance1 = nullptr;  // not owned
    TWidgetInstance* m_instance2 = nullptr;  // not owned
    uint32_t m_category = 0;
    uint32_t m_instanceDiffFlag = 0;
};

// One pair of mapping variables or parameters.
class TMapVarDiff {
  public:
    enum : uint32_t {
        DIFF_NAME = 0x01,
        DIFF_KIND = 0x02,
        DIFF_DATATYPE = 0x04,
        DIFF_PRECISION = 0x08,
        DIFF_SCALE = 0x10,
        DIFF_DESC = 0x20,
        DIFF_AGGREGATION = 0x40,
        DIFF_DEFAULT = 0x80,
        DIFF_MISSING = 0x80000000u,
    };

    // Either variable may be null; compares at once.
    TMapVarDiff(TMapVariable* variable1 = nullptr, TMapVariable* variable2 = nullptr);
    TMapVarDiff(const TMapVarDiff&) = default;
    TMapVarDiff& operator=(const TMapVarDiff&) = default;

    uint32_t getVarDiffFlag() const { return m_varDiffFlag; }
    bool operator==(const TMapVarDiff& other) const;

    TMapVariable* m_variable1 = nullptr;  // not owned
    TMapVariable* m_variable2 = nullptr;  // not owned
    uint32_t m_varDiffFlag = 0;

  protected:
    int compare();
};

// One pair of target load-order groups.
class TLoadGroupDiff {
  public:
    // Either group may be null; nothing is compared yet.
    TLoadGroupDiff(TLoadGroup* group1 = nullptr, TLoadGroup* group2 = nullptr);
    TLoadGroupDiff(const TLoadGroupDiff&) = default;
    TLoadGroupDiff& operator=(const TLoadGroupDiff&) = default;

    void setLoadGroup1(TLoadGroup* group) { m_loadGroup1 = group; }
    void setLoadGroup2(TLoadGroup* group) { m_loadGroup2 = group; }
    // 1 when the two groups read the same source qualifiers and reach the same targets (by
    // instance id with byId, else by name with case); recomputes both groups' targets. Every
    // member of group1 needs a match in group2, not a partner of its own.
    int canCompareLoadOrder(TLoadGroup* group1, TLoadGroup* group2, int byId);
    // Sets m_sameOrder when both groups' least target load orders are equal; answers it.
    int compare();
    // By the two groups' least target load orders.
    bool operator==(const TLoadGroupDiff& other) const;

    TLoadGroup* m_loadGroup1 = nullptr;  // not owned
    TLoadGroup* m_loadGroup2 = nullptr;  // not owned
    int m_sameOrder = 0;
};

// The port names of one pair of links; a side without a link keeps empty texts.
class dependencyPairInfo_t_temp {
  public:
    dependencyPairInfo_t_temp() = default;
    dependencyPairInfo_t_temp(const dependencyPairInfo_t_temp&) = default;
    dependencyPairInfo_t_temp& operator=(const dependencyPairInfo_t_temp&) = default;
    // Records are told apart by identity only.
    bool operator==(const dependencyPairInfo_t_temp& other) const { return this == &other; }

    QvUString fromField1;
    QvUString toField1;
    QvUString fromField2;
    QvUString toField2;
};

// The outcome of one mapping comparison.
class TMapDiffResults {
  public:
    enum : uint32_t { DIFF_NAME = 0x1, DIFF_DESC = 0x2, DIFF_VALID = 0x4 };

    TMapDiffResults(TLoaderMapping* mapping1, TLoaderMapping* mapping2);
    // The record owns its lists, their records and the shortcut difference.
    TMapDiffResults(const TMapDiffResults&) = delete;
    TMapDiffResults& operator=(const TMapDiffResults&) = delete;
    ~TMapDiffResults();

    TLoaderMapping* m_mapping1 = nullptr;  // not owned
    TLoaderMapping* m_mapping2 = nullptr;  // not owned
    uint32_t m_mappingDiffFlag = 0;
    TShortcutDiff* m_shortcutDiff = nullptr;  // owned
    RWTPtrOrderedVector<TMapVarDiff>* m_mapVarDiffs = nullptr;
    RWTPtrOrderedVector<TLoadGroupDiff>* m_loadGroupDiffs = nullptr;
    RWTPtrOrderedVector<TInstanceDiff>* m_instanceDiffs = nullptr;
    RWTPtrOrderedVector<TRepMMDMxtnDomainDiff>* m_domainDiffs = nullptr;
    QvUString m_mappingText;
    QvUString m_instanceText;
    QvUString m_variableText;
    QvUString m_loadOrderText;
    QvUString m_domainText;
    // The domains the two repositories handed over: the domain records point at them, so they live
    // as long as the record. Owned, with their domains; null until the domain step has fetched them.
    RWTPtrOrderedVector<TRepMMDMxtnDomain>* m_domains1 = nullptr;
    RWTPtrOrderedVector<TRepMMDMxtnDomain>* m_domains2 = nullptr;
};

class TCompareMappings {
  public:
    // Both must be mappings, or both mapplets. Neither is owned.
    TCompareMappings(TLoaderMapping* mapping1, TLoaderMapping* mapping2);
    // The comparer owns its result record.
    TCompareMappings(const TCompareMappings&) = delete;
    TCompareMappings& operator=(const TCompareMappings&) = delete;
    ~TCompareMappings();

    // Runs the comparison once; the record stays the comparer's. A second call is reported and
    // answers the record already built.
    TMapDiffResults* compareMappings();
    // 1 when the metadata-extension domains of either repository could not be fetched.
    uint8_t getDiffExceptionCode() const { return m_diffExceptionCode; }

    // After compareMappings: appends the pairing of the instances upstream (downstream) of
    // instance1 in the first mapping and instance2 in the second; the caller owns the records.
    void getInputInstanceList(TWidgetInstance* instance1, TWidgetInstance* instance2,
                              RWTPtrOrderedVector<TInstanceDiff>* out);
    void getOutputInstanceList(TWidgetInstance* instance1, TWidgetInstance* instance2,
                               RWTPtrOrderedVector<TInstanceDiff>* out);
    // Appends the port pairs of the links from from1 to to1 and from from2 to to2, paired on their
    // to-ports; the caller owns the records.
    void getInputDependencyList(TWidgetInstance* from1, TWidgetInstance* to1, TWidgetInstance* from2,
                                TWidgetInstance* to2, RWTPtrOrderedVector<dependencyPairInfo_t_temp>* out);
    void getOutputDependencyList(TWidgetInstance* from1, TWidgetInstance* to1, TWidgetInstance* from2,
                                 TWidgetInstance* to2, RWTPtrOrderedVector<dependencyPairInfo_t_temp>* out);

    // 1 when the input (output) links of the two instances differ.
    static int compareInputLinks(TWidgetInstance* instance1, TWidgetInstance* instance2);
    static int compareOutputLinks(TWidgetInstance* instance1, TWidgetInstance* instance2);
    // 1 unless the two lists hold the same counts in any order. Takes the counts it matched out of
    // counts2.
    static int arePatternsDifferent(RWTValOrderedVector<uint16_t>& counts1,
                                    RWTValOrderedVector<uint16_t>& counts2);
    // Lines list2 up with list1 (same widget type, names equal ignoring case): 0, or -1 when an
    // instance of list1 has no partner left (list2 is then lined up as far as it got).
    static int shuffleInstances(RWTValOrderedVector<TWidgetInstance*>& list1,
                                RWTValOrderedVector<TWidgetInstance*>& list2);
    // Over two lined-up lists: 1 when the links between list1[i] and instance1 differ from those
    // between list2[i] and instance2 (by port names) for some i.
    static int compareNamedInputLinks(RWTValOrderedVector<TWidgetInstance*>& list1,
                                      TWidgetInstance* instance1,
                                      RWTValOrderedVector<TWidgetInstance*>& list2,
                                      TWidgetInstance* instance2);
    static int compareNamedOutputLinks(RWTValOrderedVector<TWidgetInstance*>& list1,
                                       TWidgetInstance* instance1,
                                       RWTValOrderedVector<TWidgetInstance*>& list2,
                                       TWidgetInstance* instance2);
    // 1 unless every port-level link of links1 finds its own partner in links2 with the same
    // from-port and to-port names (ignoring case). Takes the partners out of links2.
    static int matchDependencies(RWTValOrderedVector<TWidgetDependency*>* links1,
                                 RWTValOrderedVector<TWidgetDependency*>* links2);

    int m_isMapplet = 0;
    int m_sameId = 0;
    TLoaderMapping* m_mapping1 = nullptr;  // not owned
    TLoaderMapping* m_mapping2 = nullptr;  // not owned
    TMapDiffResults* m_results = nullptr;  // owned
    uint8_t m_diffExceptionCode = 0;

  protected:
    void compareInstances();
    void compareShortCuts();
    void compareMappingVariables();
    void compareTargetLoadOrder();
    void compareMMDMxtnDomains();

  private:
    // list2 is consumed.
    void compareInstanceLists(uint32_t category, RWTValOrderedVector<TWidgetInstance*>& list1,
                              RWTValOrderedVector<TWidgetInstance*>& list2,
                              RWTPtrOrderedVector<TInstanceDiff>& out);
    // Empties out, then appends the mapping's instances of the category in stored order.
    static void getInstancesOfType(TLoaderMapping* mapping, uint32_t category,
                                   RWTValOrderedVector<TWidgetInstance*>& out);
    // The mapping's groups ordered by least target load order, ties in the mapping's order.
    static void sortLoadGroups(TLoaderMapping* mapping, RWTValOrderedVector<TLoadGroup*>& out);
    // Pairs on the to-port; links2 is consumed.
    void matchDependencies(RWTValOrderedVector<TWidgetDependency*>* links1,
                           RWTValOrderedVector<TWidgetDependency*>* links2,
                           RWTPtrOrderedVector<dependencyPairInfo_t_temp>* out);
    void getInstanceList(TWidgetInstance* instance1, TWidgetInstance* instance2,
                         RWTPtrOrderedVector<TInstanceDiff>* out, bool input);
    // The mapping's name, catalogue text 12426 and its version number.
    static QvUString mappingTag(TLoaderMapping* mapping);
};
