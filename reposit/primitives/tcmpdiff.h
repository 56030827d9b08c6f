#pragma once
// One row of the result tree of a comparison between two repository objects (the first side and
// the second side), and the static comparers that fill rows for the parts many object kinds share:
// attribute trees, description/value pairs, metadata extensions, the parts of sessions and
// workflows, worklet versions, and the texts of schedules.
//
// Lists of parts are paired greedily: each first-list element takes the first element of the
// second list that its comparer's rule accepts, and that element is used up. The rules are key
// equalities, so the pairing goes through an index by key instead of a scan per element.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

class IRepositAttrObject;
class TCacheManager;
class TComponentInstance;
class TDescriptionValuePair;
class TExtensibleObject;
class THashKey;
class TPartitionKeyRange;
class TRepCnxRef;
class TRepFileDesc;
class TRepMMDMetaExt;
class TRepObjectAttr;
class TRepSchedulerLogic;
class TRepSessionExtension;
class TRepVersionProps;
class TRepositObject;
class TSessWidgetInstance;
class TSessionTask;
class TTaskDependency;
class TTaskInstance;
class TWidgetPartition;
class TWorkflow;
class TWorkflowEvent;
class TWorkflowVariable;

class TDiffNODE {
  public:
    // On which sides the thing a row describes exists; 0 for a grouping row.
    enum eNODETYPE : unsigned char { NONE = 0, SECOND = 1, FIRST = 2, BOTH = 3 };
    // Bit of the flag word: the row shows a difference.
    enum : uint32_t { DIFFERENT = 1 };

    TDiffNODE();
    // A row with a label and node type. Node types 2 and 3 show (first, second) through the
    // two-object setObjectValues, node type 1 shows (none, first); setRefs also records them.
    // The objects stay their owners'.
    TDiffNODE(const QvUString& label, unsigned char nodeType, TRepositObject* first = nullptr,
              TRepositObject* second = nullptr, int setRefs = 0);
    TDiffNODE(unsigned int messageId, unsigned char nodeType, TRepositObject* first = nullptr,
              TRepositObject* second = nullptr, int setRefs = 0);
    // A copy takes copies of the other row's children. When the other row owns version records,
    // the copy owns copies of them.
    TDiffNODE(const TDiffNODE& other);
    TDiffNODE& operator=(const TDiffNODE& other);
    virtual ~TDiffNODE();

    // Same label (case-sensitive), object type and flag word.
    virtual int operator==(const TDiffNODE& other) const;

    // ---- children: owned by the row ----
    RWTPtrOrderedVector<TDiffNODE>* getChildList() const { return m_childList; }
    RWTPtrOrderedVector<TDiffNODE>* requestChildList();
    // A new child row (no objects) appended and returned; it stays the row's.
    TDiffNODE* addChild(unsigned int messageId, unsigned char nodeType);
    TDiffNODE* addChild(const QvUString& label, unsigned char nodeType);
    // Appends row, which the parent then owns.
    void insertChild(TDiffNODE* row);

    // ---- values: every setter appends one line to each side ----
    void setValues(const QvUString& first, const QvUString& second, unsigned char nodeType);
    void setValues(const QvUString& text, unsigned char nodeType);
    void setValues(unsigned int first, unsigned int second, unsigned char nodeType);
    void setValues(unsigned int value, unsigned char nodeType);
    void setObjectValues(TRepositObject* first, TRepositObject* second, int setRefs);
    void setObjectValues(TRepositObject* object, unsigned char nodeType, int setRefs);
    void setBoolValues(int first, int second, unsigned char textKind, unsigned char nodeType);
    void setBoolValue(int value, unsigned char nodeType, unsigned char textKind);
    int setAttrValues(TRepObjectAttr* first, TRepObjectAttr* second);

    // ---- referenced objects ----
    // Repository objects stay their owners'.
    void setRefObjects(TRepositObject* first, TRepositObject* second);
    void setRefObjects(TRepositObject* object, unsigned char nodeType);
    // Version records pass to the row, which deletes them (a record on both sides once).
    void setRefObjects(TRepVersionProps* first, TRepVersionProps* second);
    void setRefObjects(TRepVersionProps* record, unsigned char nodeType);
    void getRefObjects(TRepositObject*& first, TRepositObject*& second) const;
    void getRefObjects(TRepVersionProps*& first, TRepVersionProps*& second) const;
    int canDrillDown() const { return firstRef() != nullptr && secondRef() != nullptr ? 1 : 0; }
    int isRefObjects() const { return firstRef() != nullptr || secondRef() != nullptr ? 1 : 0; }
    int isRepositObject() const { return m_repositObjectRefs; }

    // ---- plain accessors ----
    uint32_t getObjType() const { return m_objType; }
    void setObjType(unsigned int type) { m_objType = type; }
    eNODETYPE getNodeType() const { return static_cast<eNODETYPE>(m_nodeType); }
    // base narrowed to the sides that exist: 2 for the first, 1 for the second.
    static unsigned char getNodeType(unsigned char base, int hasFirst, int hasSecond);
    const QvUString& getLabel() const { return m_label; }
    void setLabel(const QvUString& label) { m_label = label; }
    const RWTValOrderedVector<QvUString>& getFirstValues() const { return m_firstValues; }
    const RWTValOrderedVector<QvUString>& getSecondValues() const { return m_secondValues; }
    uint32_t getFlags() const { return m_flags; }
    int isDifferent() const { return (m_flags & DIFFERENT) != 0 ? 1 : 0; }
    // For a difference the values do not show (a renamed entry, say).
    void setDifferent() { m_flags |= DIFFERENT; }

    // ---- attributes, description pairs, metadata extensions ----
    static int compareDescriptionValuePairs(RWTPtrSortedVector<TDescriptionValuePair>& first,
                                            RWTPtrSortedVector<TDescriptionValuePair>& second,
                                            TDiffNODE* parent, int matchById);
    static int compareAttributes(IRepositAttrObject* first, IRepositAttrObject* second,
                                 RWTPtrOrderedVector<TDiffNODE>* results, int withPartitionNames,
                                 unsigned int);
    static int compareAttributes(RWTValOrderedVector<TRepObjectAttr*>* first,
                                 RWTValOrderedVector<TRepObjectAttr*>* second, TDiffNODE* parent,
                                 IRepositAttrObject* firstSource, IRepositAttrObject* secondSource);
    // Fills out (cleared first) with the object's extensions that clients see; with both ids
    // non-zero only that domain's. The extensions stay the object's.
    static int getMMDMetaExtList(const TExtensibleObject* object, RWTPtrOrderedVector<TRepMMDMetaExt>& out,
                                 unsigned int domainId, unsigned int vendorId);
    [[nodiscard]] static int compareMMDMetaExt(RWTPtrOrderedVector<TRepMMDMetaExt>& first,
                                               RWTPtrOrderedVector<TRepMMDMetaExt>& second,
                                               RWTPtrOrderedVector<TDiffNODE>* results);
    [[nodiscard]] static int compareMMDMetaExt(const TExtensibleObject* first,
                                               const TExtensibleObject* second,
                                               RWTPtrOrderedVector<TDiffNODE>* results);

    // ---- sessions ----
    [[nodiscard]] static int compareComponentInstance(RWTPtrSortedVector<TComponentInstance>& first,
                                                      RWTPtrSortedVector<TComponentInstance>& second,
                                                      RWTPtrOrderedVector<TDiffNODE>* results);
    static int compareSessionExtension(RWTPtrSortedVector<TRepSessionExtension>& first,
                                       RWTPtrSortedVector<TRepSessionExtension>& second,
                                       RWTPtrOrderedVector<TDiffNODE>* results, int matchById);
    [[nodiscard]] static int compareSessWidgetInstances(RWTPtrSortedVector<TSessWidgetInstance>& first,
                                                        RWTPtrSortedVector<TSessWidgetInstance>& second,
                                                        TDiffNODE* parent, int matchById);
    [[nodiscard]] static int compareSessWidgetInstances(TSessionTask* first, TSessionTask* second,
                                                        RWTPtrOrderedVector<TDiffNODE>* results,
                                                        int matchById);
    // Both lists are emptied; the keys stay their owners'.
    static int compareHashKeys(RWTPtrSortedVector<THashKey>& first, RWTPtrSortedVector<THashKey>& second,
                               RWTPtrOrderedVector<TDiffNODE>* results);
    static int compareWidgetPartition(RWTPtrSortedVector<TWidgetPartition>& first,
                                      RWTPtrSortedVector<TWidgetPartition>& second,
                                      RWTPtrOrderedVector<TDiffNODE>* results);
    static int comparePartitionKeyRange(RWTPtrSortedVector<TPartitionKeyRange>& first,
                                        RWTPtrSortedVector<TPartitionKeyRange>& second,
                                        RWTPtrOrderedVector<TDiffNODE>* results);

    // ---- connection references and flat files ----
    // Pairs references by name, exactly, under a 22703 group row. Matched references leave second.
    [[nodiscard]] static int compareCnxReferences(RWTPtrOrderedVector<TRepCnxRef>& first,
                                                  RWTPtrOrderedVector<TRepCnxRef>& second,
                                                  RWTPtrOrderedVector<TDiffNODE>* results);
    // Partition-level references paired by their partition's name, one row each straight into
    // results. Matched references leave second.
    static int compareExtnCnxReferences(RWTPtrOrderedVector<TRepCnxRef>& first,
                                        RWTPtrOrderedVector<TRepCnxRef>& second,
                                        RWTPtrOrderedVector<TDiffNODE>& results);
    // What a reference shows: no type, "type: connection" (the type alone with typeOnly), the
    // variable where session variables are allowed, or the type's display name.
    static QvUString getConnectionTypeName(TRepCnxRef* reference, int typeOnly);
    // The file-layout rows of two descriptions (either may be null) under parent.
    static int compareFlatFile(TRepFileDesc* first, TRepFileDesc* second, TDiffNODE* parent, int isSource,
                               int);

    // ---- workflows and versions ----
    static int compareWorkflowOthers(TWorkflow* first, TWorkflow* second,
                                     RWTPtrOrderedVector<TDiffNODE>* results, int matchById, int);
    static int compareWorkflowInstances(RWTPtrOrderedVector<TTaskInstance>& first,
                                        RWTPtrOrderedVector<TTaskInstance>& second,
                                        RWTPtrOrderedVector<TDiffNODE>* results, int matchById);
    static int compareWorkflowVariables(RWTPtrOrderedVector<TWorkflowVariable>& first,
                                        RWTPtrOrderedVector<TWorkflowVariable>& second,
                                        RWTPtrOrderedVector<TDiffNODE>* results, int matchById);
    static int compareWorkflowEvents(RWTPtrOrderedVector<TWorkflowEvent>& first,
                                     RWTPtrOrderedVector<TWorkflowEvent>& second,
                                     RWTPtrOrderedVector<TDiffNODE>* results, int matchById);
    // endSelector non-zero: a link stands for the instance of its first end, else its second.
    static int compareTaskDependencies(RWTValOrderedVector<TTaskDependency*>* first,
                                       RWTValOrderedVector<TTaskDependency*>* second,
                                       RWTPtrOrderedVector<TDiffNODE>* results, int matchById,
                                       int endSelector);
    [[nodiscard]] static int compareSchedulerLogic(RWTPtrOrderedVector<TRepSchedulerLogic>* first,
                                                   RWTPtrOrderedVector<TRepSchedulerLogic>* second,
                                                   TDiffNODE* parent, unsigned char nodeType);
    static int compareNRWorklets(TWorkflow* first, TCacheManager* firstCache, TWorkflow* second,
                                 TCacheManager* secondCache, RWTPtrOrderedVector<TDiffNODE>* results,
                                 int matchById);
    // Every record of both lists passes to a row under parent.
    [[nodiscard]] static int compareVersionProps(RWTPtrOrderedVector<TRepVersionProps>& first,
                                                 RWTPtrOrderedVector<TRepVersionProps>& second,
                                                 TDiffNODE* parent, int matchById);
    // The records pass to the new row.
    [[nodiscard]] static int addVersionPropsPair(TRepVersionProps* first, TRepVersionProps* second,
                                                 TDiffNODE* parent);

    // ---- schedule texts ----
    static QvUString formatDaysHoursMinutes(int days, int hours, int minutes, int seconds);
    static QvUString formatRunOptions(int runOptions);
    static QvUString formatScheduleOptions(int scheduleOptions, unsigned int intervalSeconds);
    static QvUString formatStartOptions(const QvUString& stored);
    static QvUString formatEndOptions(int endKind, QvUString stored, int runCount);
    static QvUString formatStringSet(const RWTValOrderedVector<QvUString>& items);
    static unsigned short getWeeklyOptions(unsigned int scheduleBits, RWTValOrderedVector<QvUString>& out);
    static unsigned short getWeeksOfMonth(unsigned int scheduleBits, RWTValOrderedVector<QvUString>& out);
    static unsigned short getScheduleDaysOfMonth(unsigned int scheduleBits,
                                                 RWTValOrderedVector<QvUString>& out);
    static QvUString getMonthlyOptions(unsigned int scheduleBits);
    static QvUString getSortInfo(unsigned int sortOrderId);

  protected:
    void initialize();

  private:
    void copyFrom(const TDiffNODE& other);
    void releaseOwned();
    // Deletes the owned version records, if any, and forgets every reference.
    void releaseRefs();
    const void* firstRef() const;
    const void* secondRef() const;

    unsigned char m_nodeType = NONE;
    QvUString m_label;
    RWTValOrderedVector<QvUString> m_firstValues{8};
    RWTValOrderedVector<QvUString> m_secondValues{8};
    uint32_t m_flags = 0;
    RWTPtrOrderedVector<TDiffNODE>* m_childList = nullptr;  // owned, with every row in it
    TRepositObject* m_firstObject = nullptr;                // not owned; used while m_repositObjectRefs is 1
    TRepositObject* m_secondObject = nullptr;
    TRepVersionProps* m_firstVersion = nullptr;  // owned; used while m_repositObjectRefs is 0
    TRepVersionProps* m_secondVersion = nullptr;
    int m_repositObjectRefs = 1;
    uint32_t m_objType = 0;
};
