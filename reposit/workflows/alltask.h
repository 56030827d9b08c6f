#pragma once
// The small task kinds a workflow or worklet holds besides sessions and worklets: command,
// e-mail, decision, event wait, event raise, start, stop, abort, control and assignment. Each
// fixes its task type and checks its own attributes; the command and assignment tasks also hold
// description/value pairs (their command lines and assignments).

#include <cstdint>

#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/ttaskval.h"

// The serialisable classes of the task base and its values: (class, base, class id).
#define REPOSIT_TASK_CLASSES(X)         \
    X(TRepTask, TExtensibleObject, 503) \
    X(TDescriptionValuePair, TRepositObject, 610)

// The kinds: (class, class id, task type, type word). The ids are written into every archive and
// message; they are permanent and never renumbered. Each class passes its id from here to its
// registration, and a test checks every registration against this list.
#define REPOSIT_TASK_KINDS(X)                        \
    X(TCommandTask, 532, 58, u"Command")             \
    X(TEmailTask, 533, 65, u"Email")                 \
    X(TDecisionTask, 534, 59, u"Decision")           \
    X(TEventWaitTask, 535, 60, u"Event Wait")        \
    X(TStartWorkflowTask, 536, 62, u"Start")         \
    X(TStopWorkflowTask, 537, 64, u"StopWorkflow")   \
    X(TAbortWorkflowTask, 538, 63, u"AbortWorkflow") \
    X(TEventRaiseTask, 539, 61, u"Event Raise")      \
    X(TAssignmentTask, 540, 67, u"Assignment")       \
    X(TControlWorkflowTask, 559, 91, u"Control")

enum eTaskClassId : unsigned short {
#define REPOSIT_TASK_KIND_ID(ClassName, id, taskType, word) CLASSID_##ClassName = id,
    REPOSIT_TASK_KINDS(REPOSIT_TASK_KIND_ID)
#undef REPOSIT_TASK_KIND_ID
};

// Marks of an attribute node the kinds set: the refresh mark asks an editor to show the node
// again, the two inactive marks grey it out and keep it from being edited.
enum : int { kTaskAttrRefresh = 1, kTaskAttrReadOnly = 2, kTaskAttrDisabled = 3 };
// The longest file or event name the event tasks take.
constexpr size_t kMaxEventNameLength = 600;

// What every kind declares: its class record, task type, type word, class version 1 with an
// empty conversion table, its own archive block, and a bitwiseCopy of the same class.
#define REPOSIT_TASK_KIND_COMMON(ClassName)                                                          \
    QV_DECLARE_SERIAL(ClassName)                                                                     \
                                                                                                     \
  public:                                                                                            \
    static const uint32_t kTaskType;                                                                 \
    ClassName();                                                                                     \
    ClassName(const ClassName&) = delete;                                                            \
    ClassName& operator=(const ClassName&) = delete;                                                 \
    ~ClassName() override;                                                                           \
    void serialize(QvArchive& ar) const override;                                                    \
    void deserialize(QvArchive& ar, TObject* parent) override;                                       \
    QvUString getObjectTypeName() const override;                                                    \
    uint32_t getClassVersion() const override {                                                      \
        return sGetClassVersion();                                                                   \
    }                                                                                                \
    uint32_t getLowestDowngradeVersion() const override {                                            \
        return 1;                                                                                    \
    }                                                                                                \
    static uint32_t sGetClassVersion() {                                                             \
        return 1;                                                                                    \
    }                                                                                                \
    void bitwiseCopy(const TRepositObject* source) override;                                         \
    int validateObj(TRepObjectAttr* attribute, zostream* log, QvUString* error, const QvUChar* name, \
                    int flag) override;                                                              \
                                                                                                     \
  protected:                                                                                         \
    int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;                  \
                                                                                                     \
  public:

// The pair list of the command and assignment tasks: owned pairs sorted by order.
class TTaskPairs {
  public:
    TTaskPairs() = default;
    TTaskPairs(const TTaskPairs&) = delete;
    TTaskPairs& operator=(const TTaskPairs&) = delete;
    ~TTaskPairs() { m_list.clearAndDestroy(); }

    TDescriptionValuePairList& list() { return m_list; }
    const TDescriptionValuePairList& list() const { return m_list; }

  private:
    TDescriptionValuePairList m_list{10};
};

// Runs a shell command line for each pair (name: what it is, value: the command line). The lines
// are data to the library: never run, never split.
class TCommandTask : public TRepTask {
    REPOSIT_TASK_KIND_COMMON(TCommandTask)

    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUChar* objectName, uint32_t scope, const QvUChar* prefix) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) override;
    [[nodiscard]] int isIdentical(TRepositObject* other, int& sameKind) override;
    // "VALUEPAIR" children become pairs numbered from 1 in document order; the rest go to the base.
    TRepositObject* handleElement(TImportContext* context) override;
    // The imported pairs go to the import's information report.
    void onPostCreate(int phase, TImportContext* context) override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int withVersion) override;
    void changeStatus() override;
    // Every modified pair gets scope 1; the argument is not used.
    void updateOverrideScope(uint32_t scope) override;
    // 1 when the cache knows no command task of that name.
    int canChangeName(const QvUString& name, TCacheManager* cache);

    // The command lines in their order; owned.
    TDescriptionValuePairList& getCommands() { return m_pairs.list(); }
    const TDescriptionValuePairList& getCommands() const { return m_pairs.list(); }
    // Takes command over.
    void addCommand(TDescriptionValuePair* command) { m_pairs.list().insert(command); }

    // ---- the overrides of instances on task pairs ----
    // Merges the task's pairs (source) into an instance's (target): target pairs whose order the
    // source lacks are deleted (changed set to 1), the others take the source's contents unless
    // overridden, and copies of the source pairs the target lacks are added with scope 1. 0, or 1
    // when both lists are null.
    static int mergeValueDesc(const TDescriptionValuePairList* source, TDescriptionValuePairList* target,
                              uint32_t flags, int& changed);
    // The target pairs that are not overridden take the contents of the source pair of their order;
    // a source pair the target lacks sets changed. 0, or 1 when both lists are null.
    [[nodiscard]] static int updateOverridenCmdValues(const TDescriptionValuePairList* source,
                                                      TDescriptionValuePairList* target, uint32_t flags,
                                                      int& changed);
    // 1 when a pair is modified or overridden at a bit of flags.
    [[nodiscard]] static int hasOverrides(const TDescriptionValuePairList* list, uint32_t flags);

  private:
    TTaskPairs m_pairs;
    friend struct TTaskKindArchive;
};

class TEmailTask : public TRepTask {
    REPOSIT_TASK_KIND_COMMON(TEmailTask)

    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUChar* objectName, uint32_t scope, const QvUChar* prefix) override;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int withVersion) override;
};

class TDecisionTask : public TRepTask {
    REPOSIT_TASK_KIND_COMMON(TDecisionTask)

    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUChar* objectName, uint32_t scope, const QvUChar* prefix) override;
};

// Waits for a file to appear (attribute 1 non-zero, attributes 2 and 3) or for an event (attributes
// 4 and 5). The file name is only stored: the library never opens it.
class TEventWaitTask : public TRepTask {
    REPOSIT_TASK_KIND_COMMON(TEventWaitTask)

    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUChar* objectName, uint32_t scope, const QvUChar* prefix) override;
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* root) override;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int withVersion) override;
};

class TEventRaiseTask : public TRepTask {
    REPOSIT_TASK_KIND_COMMON(TEventRaiseTask)

    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUChar* objectName, uint32_t scope, const QvUChar* prefix) override;
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* root) override;

  protected:
    // A non-reusable event raise keeps its valid flag whatever validateObj finds.
    int keepsValidFlag() const override;
};

// No link may lead into the start task.
class TStartWorkflowTask : public TRepTask {
    REPOSIT_TASK_KIND_COMMON(TStartWorkflowTask)

    int isInputAllowed() const override { return 0; }
};

// The three ending kinds: no link may leave them.
class TStopWorkflowTask : public TRepTask {
    REPOSIT_TASK_KIND_COMMON(TStopWorkflowTask)

    int isOutputAllowed() const override { return 0; }
};

class TAbortWorkflowTask : public TRepTask {
    REPOSIT_TASK_KIND_COMMON(TAbortWorkflowTask)

    int isOutputAllowed() const override { return 0; }
};

class TControlWorkflowTask : public TRepTask {
    REPOSIT_TASK_KIND_COMMON(TControlWorkflowTask)

    int isOutputAllowed() const override { return 0; }
};

// Sets workflow variables: each assignment names a variable and the expression whose value it
// takes.
class TAssignmentTask : public TRepTask {
    REPOSIT_TASK_KIND_COMMON(TAssignmentTask)

    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUChar* objectName, uint32_t scope, const QvUChar* prefix) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) override;
    TRepositObject* handleElement(TImportContext* context) override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int withVersion) override;

    // The assignments in their order (name: the variable, value: the expression); owned.
    TDescriptionValuePairList& getAssignments() { return m_pairs.list(); }
    const TDescriptionValuePairList& getAssignments() const { return m_pairs.list(); }
    // Takes assignment over.
    void addAssignment(TDescriptionValuePair* assignment) { m_pairs.list().insert(assignment); }

  private:
    TTaskPairs m_pairs;
    friend struct TTaskKindArchive;
};
