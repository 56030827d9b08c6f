/*
 * Holds, compares and archives the log records of workflow, worklet, task and session runs and of
 * workflow caches. Workflow and worklet runs form a tree: a run owns its child records in a list,
 * and each child added to it points back through its parent link. To archive a record, a class
 * writes its base part and then one block driven by its table in TSeswkFields; reading walks the
 * same tables in the same order. Two thread-local slots name the run whose children are being
 * handled, so that parent links are written and accepted only inside that run. The equality
 * operators hold only between records of the same runtime class.
 */
#include "reposit/workflows/seswklog.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"

// The second argument names the direct base of each class. The abstract entries are the classes
// that serve here as the base part of other records.
QV_IMPLEMENT_SERIAL_ABSTRACT(TLogNode, TObject, CLASSID_TLogNode)
QV_IMPLEMENT_SERIAL_ABSTRACT(TRepTaskLog, TLogNode, CLASSID_TRepTaskLog)
QV_IMPLEMENT_SERIAL(TRepTaskInstRunLog, TRepTaskLog, CLASSID_TRepTaskInstRunLog)
QV_IMPLEMENT_SERIAL_ABSTRACT(TWorkflowWorkletLog, TRepTaskLog, CLASSID_TWorkflowWorkletLog)
QV_IMPLEMENT_SERIAL(TRepWorkletRunLog, TWorkflowWorkletLog, CLASSID_TRepWorkletRunLog)
QV_IMPLEMENT_SERIAL(TRepWorkflowRunLog, TWorkflowWorkletLog, CLASSID_TRepWorkflowRunLog)
QV_IMPLEMENT_SERIAL(TRepWorkflowDepRunLog, TObject, CLASSID_TRepWorkflowDepRunLog)
QV_IMPLEMENT_SERIAL(TRepWorkflowVarRunLog, TObject, CLASSID_TRepWorkflowVarRunLog)
QV_IMPLEMENT_SERIAL(TRepSessTaskLog, TObject, CLASSID_TRepSessTaskLog)
QV_IMPLEMENT_SERIAL(TRepSessWidgInstLog, TObject, CLASSID_TRepSessWidgInstLog)
QV_IMPLEMENT_SERIAL(TRepSessWidgInstLogDetail, TObject, CLASSID_TRepSessWidgInstLogDetail)
QV_IMPLEMENT_SERIAL(TRepWorkflowCacheLog, TObject, CLASSID_TRepWorkflowCacheLog)
QV_IMPLEMENT_SERIAL(TRepWorkflowCacheEntry, TObject, CLASSID_TRepWorkflowCacheEntry)

namespace {

// Run statuses of a run still in progress.
constexpr uint32_t kFirstRunningStatus = 6;
// Both ends count as running, so isCurrentlyRunning tests the range with >= and <=.
constexpr uint32_t kLastRunningStatus = 11;

// The record whose children are being written or read on this thread: a child's parent is
// written, and accepted, only when it is that record.
thread_local const TLogNode* t_writingChildrenOf = nullptr;
// Being thread-local, the slots let two threads archive different trees at once without seeing
// each other's current run.
thread_local TLogNode* t_readingChildrenOf = nullptr;

// Sets a slot for the length of a block and puts the earlier value back at its end. Scopes nest as
// runs do: when worklet K inside workflow W has handled its children, the slot names W again, and
// W's next child still finds its parent there.
template <class P>
class ChildrenScope {
  public:
    // m_saved is initialized from the slot before the constructor body overwrites it; storing the
    // node any earlier would lose the outer run.
    ChildrenScope(P*& slot, P* node) : m_slot(slot), m_saved(slot) { slot = node; }
    // Running in the destructor, the restore also happens when the block is left early, so no slot
    // keeps naming a run that is no longer being handled.
    ~ChildrenScope() { m_slot = m_saved; }
    ChildrenScope(const ChildrenScope&) = delete;
    ChildrenScope& operator=(const ChildrenScope&) = delete;

  private:
    // A reference, so that the thread's slot itself is changed and restored rather than a copy of
    // it.
    P*& m_slot;
    P* m_saved;
};

// other as the receiver's class, or null when it is of another class.
template <class T>
const T* seswklogSameClass(const T& self, const TObject& other) {
    // Compares the actual classes of the two objects, not T. TRepTaskLog's operators can therefore
    // pass two worklet runs and get an answer, while a worklet run and a task-instance run never
    // match, even with equal ids.
    if (other.GetRuntimeClass() != self.GetRuntimeClass()) return nullptr;
    return dynamic_cast<const T*>(&other);
}

// Task-instance and worklet runs compare alike: as run records first, then by worklet run, task
// and instance ids, which together make one strict order.
template <class Run>
auto runIds(const Run& run) {
    // The order of the three ids sets the sort order: (2, 7, 1) comes before (2, 8, 0) because the
    // task id decides before the instance id is looked at.
    return std::make_tuple(run.getWorkletRunId(), run.getTaskId(), run.getObjectId());
}

template <class Run>
int runEquals(const Run& self, const TLogNode& other) {
    const Run* o = seswklogSameClass(self, other);
    // The base comparison is called by its qualified name. A plain == on self would pick the
    // operator of Run, which calls runEquals again, without end.
    return o && self.TRepTaskLog::operator==(other) && runIds(self) == runIds(*o) ? 1 : 0;
}

template <class Run>
int runLess(const Run& self, const TLogNode& other) {
    // Records of different classes have no order: the answer is 0 whichever one is asked.
    const Run* o = seswklogSameClass(self, other);
    if (!o) return 0;
    // The base order is tried in both directions, and the ids decide only on a tie. Two runs of
    // workflow 4 with the same start time and ids (0, 3, 9) and (0, 5, 1) tie in the base, and the
    // first is less because 3 < 5.
    if (self.TRepTaskLog::operator<(other)) return 1;
    if (o->TRepTaskLog::operator<(self)) return 0;
    return runIds(self) < runIds(*o) ? 1 : 0;
}

QvDate dateOf(const QvUString& text) {
    QvDate date;
    if (!text.isEmpty()) (void)date.Set(text);  // a text that does not read leaves the zero date
    return date;
}

QvUString seswklogTextOf(const QvDate& date) {
    QvUString text;
    date.Get(text);
    return text;
}

}  // namespace

// The archive blocks, one table a class, and the list fields they share.
struct TSeswkFields {
    // An owned list (TLogOwnedList), written only when there is one. Reading makes a missing list
    // or empties the one there, then claims each element, which must be of the list's class.
    template <auto M>
    struct ListOps {
        using T = typename qvfields_detail::Member<decltype(M)>::Class;
        using Held = typename qvfields_detail::Member<decltype(M)>::Value;
        using L = std::remove_pointer_t<decltype(std::declval<Held>().get())>;
        using E = std::remove_pointer_t<typename L::value_type>;

        static void write(QvArchive& ar, const T& obj, short tag) {
            // A missing list writes nothing, while an empty one writes an array of count zero, so
            // the two cases stay distinct in the archive.
            const L* list = (obj.*M).get();
            if (!list) return;
            const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list->entries()));
            for (const E* e : *list) ar.writeArrayElement(e);
            // Closes the array opened by writeArrayBegin; the handle ties the two calls together
            // when lists nest, as children inside children do.
            ar.writeArrayEnd(handle);
        }
        static void read(QvArchive& ar, T& obj) {
            // The archive never reports more elements than its bytes can hold.
            const unsigned int n = ar.readArrayCount();
            (obj.*M).clear();
            // The list is made even when n is zero, so an array that was written empty comes back
            // as an empty list and not as a missing one.
            L& list = (obj.*M).make(n);
            // A failed archive ends the loop, and the elements read until then stay in the list.
            // An element that comes back null is skipped, so the list can end up with fewer than n
            // entries.
            for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
                if (E* e = ar.readOwnedObject<E>(qvfields_detail::classOf<E>())) list.insert(e);
        }
        // Tests for a missing list, not for one without elements, which matches the condition
        // under which write puts nothing out.
        static bool isEmpty(const T& obj) { return (obj.*M).get() == nullptr; }
        static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
    };

    // The children of a run: while they are written or read, their parent is the run.
    static void writeChildren(QvArchive& ar, const TWorkflowWorkletLog& run, short tag) {
        // Must be set before the list is written: each child's TLogNode block calls writeParent,
        // which compares the child's parent with this slot.
        ChildrenScope<const TLogNode> scope(t_writingChildrenOf, &run);
        ListOps<&TWorkflowWorkletLog::m_children>::write(ar, run, tag);
    }
    static void readChildren(QvArchive& ar, TWorkflowWorkletLog& run) {
        // Must be set before the elements are read, because readParent turns down a parent that is
        // not the run in this slot.
        ChildrenScope<TLogNode> scope(t_readingChildrenOf, &run);
        ListOps<&TWorkflowWorkletLog::m_children>::read(ar, run);
    }
    // Stands in for the plain ListOps entry so that the slot is set around the list; emptiness is
    // still judged by the list alone.
    static constexpr QvFieldOps<TWorkflowWorkletLog> childrenOps{
        &writeChildren, &readChildren, &ListOps<&TWorkflowWorkletLog::m_children>::isEmpty};

    // A parent is written only as a reference to the run that holds the record in the same
    // bytes; any other parent could not be found again by a reader, or would make the record
    // bring along a tree that is not its own.
    static void writeParent(QvArchive& ar, const TLogNode& node, short tag) {
        // A child archived on its own finds another value in the slot, so its parent is left out.
        // The same child written as part of its run passes both tests, and the run goes out as an
        // object already in the archive.
        if (node.m_parent != nullptr && node.m_parent == t_writingChildrenOf && ar.wasWritten(node.m_parent))
            ar.writeObject(tag, node.m_parent);
    }
    static void readParent(QvArchive& ar, TLogNode& node) {
        TObject* parent = ar.readSharedObject(QV_RUNTIME_CLASS(TLogNode));
        // Leaves m_parent as it was; the failure is already recorded in the archive.
        if (ar.isFailed()) return;
        // Three things are refused: a null parent, an object spelled out in place instead of
        // referred back to, and a reference to some record other than the run now being read.
        // Without the last test, a damaged archive could link a child to a run that does not hold
        // it.
        if (parent == nullptr || !ar.wasBackReference() || parent != t_readingChildrenOf) {
            qvFailRead(ar);
            return;
        }
        // Taken from the slot, which already has the type TLogNode; the two pointers were just
        // found to be the same object, so no cast is needed.
        node.m_parent = t_readingChildrenOf;
    }
    static bool noParent(const TLogNode& node) { return node.m_parent == nullptr; }
    static constexpr QvFieldOps<TLogNode> parentOps{&writeParent, &readParent, &noParent};

    // The number in each entry of these tables is the tag handed to the field's write function.
    // Tags need to differ only within one table: the blocks of several classes each have their own
    // 1 and 2. Because writing and reading share the table, a field added here is covered in both
    // directions.
    static constexpr QvField<TLogNode> logNode[] = {{2, &parentOps}};

    using TL = TRepTaskLog;
    static constexpr QvField<TL> taskLog[] = {
        {1, &TL::m_workflowId},   {2, &TL::m_workflowRunId},   {3, &TL::m_subjectId},
        {4, &TL::m_name},         {5, &TL::m_startTime},       {6, &TL::m_endTime},
        {7, &TL::m_runErrorCode}, {8, &TL::m_runErrorMsg},     {9, &TL::m_runStatusCode},
        {10, &TL::m_taskName},    {11, &TL::m_taskLogVersion}, {12, &TL::m_serverId},
        {13, &TL::m_serverName},
    };

    using TI = TRepTaskInstRunLog;
    static constexpr QvField<TI> taskInstRun[] = {
        {1, &TI::m_workletRunId},     {2, &TI::m_taskInstId}, {3, &TI::m_taskType},
        {4, &TI::m_taskId},           {5, &TI::m_runMode},    {6, &TI::m_masterServerId},
        {7, &TI::m_masterServerName},
    };

    using WW = TWorkflowWorkletLog;
    // m_children goes through childrenOps, unlike the two lists above it. With the plain list
    // entry the slot would not name this run, and its children's parent links would be dropped on
    // writing and refused on reading.
    static constexpr QvField<WW> workflowWorklet[] = {
        {1, &ListOps<&WW::m_varLogs>::ops},
        {2, &ListOps<&WW::m_depLogs>::ops},
        {3, &childrenOps},
        {4, &WW::m_codePageId},
    };

    using WK = TRepWorkletRunLog;
    // The child run id is this worklet run's own id, the one deepFindWorkletChild looks for;
    // m_workletRunId is a separate field.
    static constexpr QvField<WK> workletRun[] = {
        {1, &WK::m_childRunId}, {2, &WK::m_workletRunId},   {3, &WK::m_taskInstId},       {4, &WK::m_taskId},
        {5, &WK::m_runMode},    {6, &WK::m_masterServerId}, {7, &WK::m_masterServerName},
    };

    using WF = TRepWorkflowRunLog;
    static constexpr QvField<WF> workflowRun[] = {
        {1, &WF::m_logFile},         {2, &WF::m_userName},          {3, &WF::m_runType},
        {4, &WF::m_serverNetworkId}, {5, &WF::m_serverNetworkName},
    };

    using DL = TRepWorkflowDepRunLog;
    static constexpr QvField<DL> depRun[] = {
        {1, &DL::m_workflowId},     {2, &DL::m_workflowRunId}, {3, &DL::m_workletRunId},
        {4, &DL::m_fromTaskInstId}, {5, &DL::m_toTaskInstId},
    };

    using VL = TRepWorkflowVarRunLog;
    static constexpr QvField<VL> varRun[] = {
        {1, &VL::m_workflowId}, {2, &VL::m_subjectId}, {3, &VL::m_workflowRunId}, {4, &VL::m_workletRunId},
        {5, &VL::m_taskInstId}, {6, &VL::m_varName},   {7, &VL::m_varValue},
    };

    using ST = TRepSessTaskLog;
    // Entries do not have to stand in tag order: the list with tag 17 comes after 18 and 19. A tag
    // belongs to its member, so the two must move together if the table is rearranged.
    static constexpr QvField<ST> sessTask[] = {
        {1, &ST::m_workflowId},
        {2, &ST::m_subjectId},
        {3, &ST::m_workflowRunId},
        {4, &ST::m_workletRunId},
        {5, &ST::m_taskInstId},
        {6, &ST::m_mappingName},
        {7, &ST::m_logFile},
        {8, &ST::m_spareText},
        {9, &ST::m_spareNumber},
        {10, &ST::m_firstError},
        {11, &ST::m_firstErrorCode},
        {12, &ST::m_srcSuccessRows},
        {13, &ST::m_srcFailedRows},
        {14, &ST::m_targSuccessRows},
        {15, &ST::m_targFailedRows},
        {16, &ST::m_totalTransErrors},
        {18, &ST::m_codePageId},
        {19, &ST::m_mappingVersion},
        {17, &ListOps<&ST::m_widgInstLogs>::ops},
    };

    using SW = TRepSessWidgInstLog;
    // Tag 23 stands among the ids near the top although its number is late; the tag, not the
    // position, tells which member an entry is for.
    static constexpr QvField<SW> sessWidgInst[] = {
        {1, &SW::m_workflowId},       {2, &SW::m_subjectId},     {3, &SW::m_workflowRunId},
        {4, &SW::m_workletRunId},     {23, &SW::m_taskId},       {5, &SW::m_taskInstId},
        {6, &SW::m_partitionId},      {7, &SW::m_partitionName}, {8, &SW::m_sesWidgInstId},
        {9, &SW::m_widgetType},       {10, &SW::m_instanceName}, {11, &SW::m_widgetName},
        {12, &SW::m_mappletInstName}, {13, &SW::m_appliedRows},  {14, &SW::m_affectedRows},
        {15, &SW::m_rejectedRows},    {16, &SW::m_thruput},      {17, &SW::m_lastError},
        {18, &SW::m_lastErrorCode},   {19, &SW::m_startTime},    {20, &SW::m_endTime},
        {21, &SW::m_groupId},         {22, &SW::m_groupName},    {24, &ListOps<&SW::m_details>::ops},
    };

    using SD = TRepSessWidgInstLogDetail;
    static constexpr QvField<SD> sessWidgInstDetail[] = {
        {1, &SD::m_connectionId},
        {2, &SD::m_srcWidgInstId},
        {3, &SD::m_locations},
        {4, &SD::m_locationsType},
    };

    using CL = TRepWorkflowCacheLog;
    // The last entry holds further cache logs of this same class, so writing one cache log writes
    // its nested ones by recursion.
    static constexpr QvField<CL> cacheLog[] = {
        {1, &CL::m_workflowId},
        {3, &CL::m_workletId},
        {2, &CL::m_workflowRunId},
        {5, &ListOps<&CL::m_entries>::ops},
        {4, &ListOps<&CL::m_workletCaches>::ops},
    };

    using CE = TRepWorkflowCacheEntry;
    static constexpr QvField<CE> cacheEntry[] = {
        {1, &CE::m_taskInstId},
        {2, &CE::m_taskId},
        {3, &CE::m_taskType},
        {4, &CE::m_instanceName},
    };
};

// ---- TLogNode ----

void TLogNode::serialize(QvArchive& ar) const {
    // The base part goes first, and deserialize reads in the same order. Every class here keeps to
    // this, since a block read out of turn would be matched against the wrong table.
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::logNode);
}

// The second argument is ignored, and the overrides pass null for it. A parent is set by
// readParent from the slot instead.
void TLogNode::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::logNode);
}

int TLogNode::operator==(const TLogNode& other) const {
    // With no fields of its own to compare, the base treats two records of the same class as
    // equal; derived classes add their ids.
    return seswklogSameClass(*this, other) != nullptr ? 1 : 0;
}

int TLogNode::operator<(const TLogNode&) const {
    // No node is less than another at this level, so derived classes have to supply an order of
    // their own.
    return 0;
}

void TLogNode::reset() {
    // m_parent is left alone, so a record that is reset while it sits in a tree stays linked to
    // its run.
    m_userData = 0;
    m_state = 0;
}

void TLogNode::setChildrenNew(int on) {
    // The count is taken once, so a child added while the loop runs is not visited.
    const uint32_t n = getChildCount();
    for (uint32_t i = 0; i < n; ++i)
        if (TRepTaskLog* child = getChild(i)) child->setNew(on);
}

TLogNode* TLogNode::getParentLogNode(uint32_t type) const {
    // The search starts at the parent, so the record itself is never the answer, and the nearest
    // ancestor of the type wins. The chain must end in a null parent, or the walk would not stop.
    for (TLogNode* node = m_parent; node != nullptr; node = node->m_parent)
        if (node->getNodeType() == type) return node;
    return nullptr;
}

// ---- TRepTaskLog ----

void TRepTaskLog::serialize(QvArchive& ar) const {
    TLogNode::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::taskLog);
}

void TRepTaskLog::deserialize(QvArchive& ar, TObject*) {
    TLogNode::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::taskLog);
}

int TRepTaskLog::operator==(const TLogNode& other) const {
    const TRepTaskLog* o = seswklogSameClass(*this, other);
    // The two ids are the identity of a run; times, status and names may differ between equal
    // records.
    return o && m_workflowId == o->m_workflowId && m_workflowRunId == o->m_workflowRunId ? 1 : 0;
}

int TRepTaskLog::operator<(const TLogNode& other) const {
    const TRepTaskLog* o = seswklogSameClass(*this, other);
    if (!o) return 0;
    // The workflow id decides first: a run of workflow 3 precedes one of workflow 8 whatever their
    // start times.
    if (m_workflowId != o->m_workflowId) return m_workflowId < o->m_workflowId ? 1 : 0;
    // The times are stored as text and turned into dates here, so that they compare by time and
    // not by characters.
    return getStartTime() < o->getStartTime() ? 1 : 0;
}

void TRepTaskLog::reset() {
    TLogNode::reset();
    m_workflowId = m_workflowRunId = m_subjectId = 0;
    m_name = m_startTime = m_endTime = m_runErrorMsg = m_taskName = m_serverName = QvUString();
    // m_refBits is cleared with the rest although the archive table has no entry for it: its value
    // is not carried by the archive.
    m_runErrorCode = m_runStatusCode = m_taskLogVersion = m_refBits = m_serverId = 0;
}

int TRepTaskLog::isCurrentlyRunning() const {
    // Status 6 and status 11 give 1; 5 and 12 give 0.
    return m_runStatusCode >= kFirstRunningStatus && m_runStatusCode <= kLastRunningStatus ? 1 : 0;
}

void TRepTaskLog::updateRunData(const TRepTaskLog& other) {
    // Takes over only what changes as a run proceeds. Ids and names stay, so the record still
    // equals what it equaled before, but the new start time can change its place under operator<.
    m_startTime = other.m_startTime;
    m_endTime = other.m_endTime;
    m_runErrorCode = other.m_runErrorCode;
    m_runErrorMsg = other.m_runErrorMsg;
    m_runStatusCode = other.m_runStatusCode;
}

QvDate TRepTaskLog::getStartTime() const {
    return dateOf(m_startTime);
}

void TRepTaskLog::setStartTime(const QvDate& time) {
    // Kept as the text that QvDate produces, the form in which dateOf reads it back and the
    // archive stores it.
    m_startTime = seswklogTextOf(time);
}

QvDate TRepTaskLog::getEndTime() const {
    return dateOf(m_endTime);
}

void TRepTaskLog::setEndTime(const QvDate& time) {
    m_endTime = seswklogTextOf(time);
}

// ---- TRepTaskInstRunLog ----

void TRepTaskInstRunLog::serialize(QvArchive& ar) const {
    TRepTaskLog::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::taskInstRun);
}

void TRepTaskInstRunLog::deserialize(QvArchive& ar, TObject*) {
    TRepTaskLog::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::taskInstRun);
}

int TRepTaskInstRunLog::operator==(const TLogNode& other) const {
    return runEquals(*this, other);
}

int TRepTaskInstRunLog::operator<(const TLogNode& other) const {
    return runLess(*this, other);
}

void TRepTaskInstRunLog::reset() {
    TRepTaskLog::reset();
    m_workletRunId = m_taskInstId = m_taskType = m_taskId = m_masterServerId = 0;
    // The run mode goes back to 1, while the numbers around it go back to 0.
    m_runMode = 1;
    m_masterServerName = QvUString();
}

// ---- TWorkflowWorkletLog ----

TWorkflowWorkletLog::TWorkflowWorkletLog(int flag) {
    // A nonzero flag leaves all three lists missing. On such a record addChild returns 0 and
    // addDependency does nothing until lists are supplied, for instance by deserialize.
    if (flag != 0) return;
    m_varLogs.make(5);
    m_depLogs.make(5);
    m_children.make(5);
}

TWorkflowWorkletLog::TWorkflowWorkletLog(const TWorkflowWorkletLog& other)
    : TRepTaskLog(other),
      m_varLogs(other.m_varLogs),
      m_depLogs(other.m_depLogs),
      m_children(other.m_children),
      m_codePageId(other.m_codePageId) {
    // Has to follow the list copies: the children now held must name this record as parent, or
    // getParentLogNode would climb into the other tree and writeParent would leave the link out.
    adoptChildren();
}

TWorkflowWorkletLog& TWorkflowWorkletLog::operator=(const TWorkflowWorkletLog& other) {
    // Returns before any list is touched, so assigning a record to itself cannot disturb the lists
    // it is being copied from.
    if (this == &other) return *this;
    TRepTaskLog::operator=(other);
    m_varLogs = other.m_varLogs;
    m_depLogs = other.m_depLogs;
    m_children = other.m_children;
    m_codePageId = other.m_codePageId;
    adoptChildren();
    return *this;
}

// Sets the link on direct children only; records further down have a nested worklet run as their
// parent, not this one.
void TWorkflowWorkletLog::adoptChildren() {
    if (Children* children = m_children.get())
        for (TRepTaskLog* child : *children) child->setParent(this);
}

void TWorkflowWorkletLog::serialize(QvArchive& ar) const {
    TRepTaskLog::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::workflowWorklet);
}

void TWorkflowWorkletLog::deserialize(QvArchive& ar, TObject*) {
    TRepTaskLog::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::workflowWorklet);
}

void TWorkflowWorkletLog::reset() {
    TRepTaskLog::reset();
    // The lists own their elements, so child pointers obtained earlier, such as from
    // findTaskChild, must not be used after this.
    m_varLogs.clear();
    m_depLogs.clear();
    m_children.clear();
    m_codePageId = 0;
}

uint32_t TWorkflowWorkletLog::getChildCount() const {
    return m_children.get() ? static_cast<uint32_t>(m_children.get()->entries()) : 0;
}

TRepTaskLog* TWorkflowWorkletLog::getChild(uint32_t i) const {
    // The range test also covers a missing list: its count is 0, so no index passes and the null
    // list is not dereferenced.
    return i < getChildCount() ? (*m_children.get())[i] : nullptr;
}

void TWorkflowWorkletLog::removeChildren() {
    m_children.clear();
}

int TWorkflowWorkletLog::addChild(TRepTaskLog* record) {
    Children* children = m_children.get();
    // On a 0 result nothing was taken, and the caller still owns the record. On 1 the list owns
    // it. No equal child is looked for, so a caller that wants each run once has to ask findChild
    // first.
    if (!children || record == nullptr || record == this) return 0;
    record->setParent(this);
    children->append(record);
    return 1;
}

int TWorkflowWorkletLog::findChild(const TRepTaskLog* record) const {
    if (record == nullptr || !m_children.get()) return 0;
    // Matches by value, so the record passed in can be a separate object that merely carries the
    // same ids and class.
    for (const TRepTaskLog* child : *m_children.get())
        if (*child == *record) return 1;
    return 0;
}

int TWorkflowWorkletLog::findTaskChild(uint32_t taskInstId, TRepTaskLog*& out) const {
    // Cleared first, so the caller gets null rather than an old pointer when nothing matches. Only
    // direct children are searched, and the first match wins.
    out = nullptr;
    if (!m_children.get()) return 0;
    for (TRepTaskLog* child : *m_children.get()) {
        if (child->getObjectId() == taskInstId) {
            out = child;
            return 1;
        }
    }
    return 0;
}

int TWorkflowWorkletLog::deepFindWorkletChild(uint32_t runId, TRepWorkletRunLog*& out) const {
    out = nullptr;
    // Depth first in list order, on a stack of our own: nesting may be deep.
    std::vector<TRepTaskLog*> pending;
    auto pushChildren = [&pending](const TWorkflowWorkletLog& run) {
        // Pushed last to first so that the first child is popped first: children A, B, C go on as
        // C, B, A. If A is a worklet, its own children then land on top and are visited before B.
        // Counting down to 1 and using i - 1 keeps the unsigned index from wrapping when there are
        // no children.
        for (uint32_t i = run.getChildCount(); i > 0; --i) pending.push_back(run.getChild(i - 1));
    };
    pushChildren(*this);
    while (!pending.empty()) {
        TRepTaskLog* record = pending.back();
        pending.pop_back();
        auto* worklet = dynamic_cast<TRepWorkletRunLog*>(record);
        // Records other than worklet runs have nothing to match and no children to follow here, so
        // they are dropped.
        if (worklet == nullptr) continue;
        if (worklet->getChildRunId() == runId) {
            out = worklet;
            return 1;
        }
        pushChildren(*worklet);
    }
    return 0;
}

void TWorkflowWorkletLog::addDependency(uint32_t fromTaskInstId, uint32_t toTaskInstId) {
    DepLogs* deps = m_depLogs.get();
    if (!deps) return;
    // A local link used only as the search key; the list receives a heap copy of it, and only when
    // no match is found.
    TRepWorkflowDepRunLog probe(getWorkflowId(), getWorkflowRunId(), getWorkletRunId(), fromTaskInstId,
                                toTaskInstId);
    if (!deps->isEmpty()) {
        // Links this record made all carry its run's ids, so the list sorts on the two instance
        // ids and a binary search answers; a list that also holds links of other runs (read from
        // an archive) is searched through.
        if (probe.parentEquals(*deps->first()) && probe.parentEquals(*deps->last())) {
            auto at = std::lower_bound(
                deps->begin(), deps->end(), &probe,
                [](const TRepWorkflowDepRunLog* a, const TRepWorkflowDepRunLog* b) { return *a < *b; });
            // lower_bound gives the first link not less than the probe, which need not be equal.
            // With links (1,2), (1,4), (3,4) and probe (1,3) it stops at (1,4), the test fails and
            // the new link is added.
            if (at != deps->end() && **at == probe) return;
        } else {
            // Only the two instance ids are compared here, so a link of another run between the
            // same two instances also counts as present.
            for (const TRepWorkflowDepRunLog* dep : *deps)
                if (dep->getFromTaskInstId() == fromTaskInstId && dep->getToTaskInstId() == toTaskInstId)
                    return;
        }
    }
    // Uses insert, where addChild uses append, because the binary search above depends on the
    // list's order.
    deps->insert(new TRepWorkflowDepRunLog(probe));
}

void TWorkflowWorkletLog::updateChild(const TRepTaskLog* record) {
    if (record == nullptr || !m_children.get()) return;
    for (TRepTaskLog* child : *m_children.get()) {
        // Only the first equal child is updated, through updateRunData, so its ids, its parent and
        // its own children stay. If none is equal, nothing happens.
        if (*child == *record) {
            child->updateRunData(*record);
            return;
        }
    }
}

// ---- TRepWorkletRunLog ----

void TRepWorkletRunLog::serialize(QvArchive& ar) const {
    TWorkflowWorkletLog::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::workletRun);
}

void TRepWorkletRunLog::deserialize(QvArchive& ar, TObject*) {
    TWorkflowWorkletLog::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::workletRun);
}

int TRepWorkletRunLog::operator==(const TLogNode& other) const {
    return runEquals(*this, other);
}

int TRepWorkletRunLog::operator<(const TLogNode& other) const {
    return runLess(*this, other);
}

void TRepWorkletRunLog::reset() {
    TWorkflowWorkletLog::reset();
    m_childRunId = m_workletRunId = m_taskInstId = m_taskId = m_masterServerId = 0;
    m_runMode = 1;
    m_masterServerName = QvUString();
}

// ---- TRepWorkflowRunLog ----

void TRepWorkflowRunLog::serialize(QvArchive& ar) const {
    TWorkflowWorkletLog::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::workflowRun);
}

void TRepWorkflowRunLog::deserialize(QvArchive& ar, TObject*) {
    TWorkflowWorkletLog::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::workflowRun);
}

int TRepWorkflowRunLog::operator<(const TLogNode& other) const {
    const TRepWorkflowRunLog* o = seswklogSameClass(*this, other);
    if (!o) return 0;
    const QvDate start = getStartTime(), otherStart = o->getStartTime();
    // The start time decides, then the end time; unlike TRepTaskLog's order, the workflow id plays
    // no part. Two runs that start at 10:00 and end at 10:05 and 10:20 sort in that order.
    if (start != otherStart) return start < otherStart ? 1 : 0;
    return getEndTime() < o->getEndTime() ? 1 : 0;
}

void TRepWorkflowRunLog::reset() {
    TWorkflowWorkletLog::reset();
    m_logFile = m_userName = m_serverNetworkName = QvUString();
    m_runType = m_serverNetworkId = 0;
}

// ---- TRepWorkflowDepRunLog ----

void TRepWorkflowDepRunLog::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::depRun);
}

void TRepWorkflowDepRunLog::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::depRun);
}

int TRepWorkflowDepRunLog::operator==(const TObject& other) const {
    const TRepWorkflowDepRunLog* o = seswklogSameClass(*this, other);
    return o && parentEquals(*o) && m_fromTaskInstId == o->m_fromTaskInstId &&
                   m_toTaskInstId == o->m_toTaskInstId
               ? 1
               : 0;
}

int TRepWorkflowDepRunLog::operator<(const TObject& other) const {
    const TRepWorkflowDepRunLog* o = seswklogSameClass(*this, other);
    if (!o) return 0;
    // The three run ids come before the two instance ids, which keeps the links of one run side by
    // side; addDependency relies on that. For example, (1, 5, 0, 2, 9) is less than (1, 5, 0, 3,
    // 1) because 2 < 3.
    return std::tie(m_workflowId, m_workflowRunId, m_workletRunId, m_fromTaskInstId, m_toTaskInstId) <
                   std::tie(o->m_workflowId, o->m_workflowRunId, o->m_workletRunId, o->m_fromTaskInstId,
                            o->m_toTaskInstId)
               ? 1
               : 0;
}

int TRepWorkflowDepRunLog::parentEquals(const TRepWorkflowDepRunLog& other) const {
    return m_workflowId == other.m_workflowId && m_workflowRunId == other.m_workflowRunId &&
                   m_workletRunId == other.m_workletRunId
               ? 1
               : 0;
}

int TRepWorkflowDepRunLog::parentLessThan(const TRepWorkflowDepRunLog& other) const {
    // Uses the same three leading ids in the same order as operator<, so both agree on how links
    // of different runs are placed.
    return std::tie(m_workflowId, m_workflowRunId, m_workletRunId) <
                   std::tie(other.m_workflowId, other.m_workflowRunId, other.m_workletRunId)
               ? 1
               : 0;
}

// ---- TRepWorkflowVarRunLog ----

void TRepWorkflowVarRunLog::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::varRun);
}

void TRepWorkflowVarRunLog::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::varRun);
}

int TRepWorkflowVarRunLog::operator==(const TObject& other) const {
    // The value is not compared: two records for the same variable in the same place are equal
    // even if one holds "1" and the other "2".
    const TRepWorkflowVarRunLog* o = seswklogSameClass(*this, other);
    return o && m_workflowId == o->m_workflowId && m_subjectId == o->m_subjectId &&
                   m_workflowRunId == o->m_workflowRunId && m_workletRunId == o->m_workletRunId &&
                   m_taskInstId == o->m_taskInstId && m_varName == o->m_varName
               ? 1
               : 0;
}

// ---- TRepSessWidgInstLogDetail ----

void TRepSessWidgInstLogDetail::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::sessWidgInstDetail);
}

void TRepSessWidgInstLogDetail::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::sessWidgInstDetail);
}

int TRepSessWidgInstLogDetail::operator==(const TObject& other) const {
    const TRepSessWidgInstLogDetail* o = seswklogSameClass(*this, other);
    // Compares every archived field, so a detail has no separate key: a change to any of the four
    // makes it a different detail.
    return o && m_connectionId == o->m_connectionId && m_srcWidgInstId == o->m_srcWidgInstId &&
                   m_locations == o->m_locations && m_locationsType == o->m_locationsType
               ? 1
               : 0;
}

// ---- TRepSessWidgInstLog ----

void TRepSessWidgInstLog::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::sessWidgInst);
}

void TRepSessWidgInstLog::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::sessWidgInst);
}

int TRepSessWidgInstLog::operator==(const TObject& other) const {
    const TRepSessWidgInstLog* o = seswklogSameClass(*this, other);
    // Only ids and the widget type count. Row counts, times, errors and names can differ between
    // equal records, as they do when one widget instance is logged at two moments.
    return o && m_workflowId == o->m_workflowId && m_workflowRunId == o->m_workflowRunId &&
                   m_workletRunId == o->m_workletRunId && m_subjectId == o->m_subjectId &&
                   m_taskId == o->m_taskId && m_taskInstId == o->m_taskInstId &&
                   m_partitionId == o->m_partitionId && m_sesWidgInstId == o->m_sesWidgInstId &&
                   m_widgetType == o->m_widgetType && m_groupId == o->m_groupId
               ? 1
               : 0;
}

// Assigning a new object takes every default from the class itself, so a field added later needs
// no line here.
void TRepSessWidgInstLog::reset() {
    *this = TRepSessWidgInstLog();
}

void TRepSessWidgInstLog::setDetails(const Details* source) {
    // A null source leaves the present details in place; it does not clear them. To empty the
    // list, pass an empty one.
    if (source == nullptr) return;
    // Copied before the own list is emptied: source may be that list.
    auto fresh = std::make_unique<Details>(source->entries() + 5);
    for (const TRepSessWidgInstLogDetail* from : *source) {
        // Each detail is rebuilt member by member, so the source keeps its own elements. A member
        // added to the class has to be copied here as well.
        auto* detail = new TRepSessWidgInstLogDetail;
        detail->setConnectionId(from->getConnectionId());
        detail->setLocations(from->getLocations());
        detail->setLocationsType(from->getLocationsType());
        detail->setSrcWidgInstId(from->getSrcWidgInstId());
        fresh->append(detail);
    }
    // Ownership of the finished list passes from the unique_ptr to m_details; the release is
    // needed so that it is not freed a second time.
    m_details.adopt(fresh.release());
}

QvDate TRepSessWidgInstLog::getStartTime() const {
    return dateOf(m_startTime);
}

void TRepSessWidgInstLog::setStartTime(const QvDate& time) {
    m_startTime = seswklogTextOf(time);
}

QvDate TRepSessWidgInstLog::getEndTime() const {
    return dateOf(m_endTime);
}

void TRepSessWidgInstLog::setEndTime(const QvDate& time) {
    m_endTime = seswklogTextOf(time);
}

// ---- TRepSessTaskLog ----

void TRepSessTaskLog::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::sessTask);
}

void TRepSessTaskLog::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::sessTask);
}

int TRepSessTaskLog::operator==(const TObject& other) const {
    const TRepSessTaskLog* o = seswklogSameClass(*this, other);
    // The ids of the session's place in the run decide; counts, errors and the widget logs do not.
    return o && m_workflowId == o->m_workflowId && m_workflowRunId == o->m_workflowRunId &&
                   m_workletRunId == o->m_workletRunId && m_subjectId == o->m_subjectId &&
                   m_taskInstId == o->m_taskInstId
               ? 1
               : 0;
}

void TRepSessTaskLog::reset() {
    *this = TRepSessTaskLog();
}

void TRepSessTaskLog::addWidgInstLog(TRepSessWidgInstLog* log) {
    if (log == nullptr) return;
    // A missing list is made on the spot, where addChild would refuse. The list owns the log from
    // here on, so the caller must not delete it.
    m_widgInstLogs.make(5).append(log);
}

void TRepSessTaskLog::setWidgInstLogs(WidgInstLogs* logs) {
    // Takes over the list itself, while setDetails copies its source. Passing the list already
    // held does nothing, because adopting it again would replace it with itself.
    if (logs != m_widgInstLogs.get()) m_widgInstLogs.adopt(logs);
}

// ---- TRepWorkflowCacheEntry ----

void TRepWorkflowCacheEntry::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::cacheEntry);
}

void TRepWorkflowCacheEntry::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::cacheEntry);
}

int TRepWorkflowCacheEntry::operator==(const TObject& other) const {
    const TRepWorkflowCacheEntry* o = seswklogSameClass(*this, other);
    // Type and instance name are left out, and operator< uses the same two ids, so equality and
    // order agree.
    return o && m_taskId == o->m_taskId && m_taskInstId == o->m_taskInstId ? 1 : 0;
}

int TRepWorkflowCacheEntry::operator<(const TObject& other) const {
    const TRepWorkflowCacheEntry* o = seswklogSameClass(*this, other);
    return o && std::tie(m_taskId, m_taskInstId) < std::tie(o->m_taskId, o->m_taskInstId) ? 1 : 0;
}

// ---- TRepWorkflowCacheLog ----

void TRepWorkflowCacheLog::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, TSeswkFields::cacheLog);
}

void TRepWorkflowCacheLog::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TSeswkFields::cacheLog);
}

int TRepWorkflowCacheLog::operator==(const TObject& other) const {
    const TRepWorkflowCacheLog* o = seswklogSameClass(*this, other);
    // The workflow run id does not count: the cache logs of two runs of the same workflow and
    // worklet are equal.
    return o && m_workflowId == o->m_workflowId && m_workletId == o->m_workletId ? 1 : 0;
}

int TRepWorkflowCacheLog::operator<(const TObject& other) const {
    const TRepWorkflowCacheLog* o = seswklogSameClass(*this, other);
    return o && std::tie(m_workflowId, m_workletId) < std::tie(o->m_workflowId, o->m_workletId) ? 1 : 0;
}

void TRepWorkflowCacheLog::reset() {
    m_workflowId = m_workletId = m_workflowRunId = 0;
    m_entries.clear();
    m_workletCaches.clear();
}

TRepWorkflowCacheLog* TRepWorkflowCacheLog::getWorkletCache(uint32_t workletId) const {
    // Looks through the direct worklet caches only, not those nested inside them, and returns the
    // first match. The list keeps ownership of the result.
    if (const WorkletCaches* caches = m_workletCaches.get())
        for (TRepWorkflowCacheLog* cache : *caches)
            if (cache->m_workletId == workletId) return cache;
    return nullptr;
}

int TRepWorkflowCacheLog::lookupCache(const TRepWorkflowCacheEntry& entry,
                                      TRepWorkflowCacheEntry*& out) const {
    out = nullptr;
    if (const Entries* entries = m_entries.get()) {
        for (TRepWorkflowCacheEntry* e : *entries) {
            // The entry serves as a key: only its task id and task instance id matter, and the
            // stored entry with the remaining fields comes back through out.
            if (*e == entry) {
                out = e;
                return 1;
            }
        }
    }
    return 0;
}
