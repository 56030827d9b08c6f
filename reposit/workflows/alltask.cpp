/*
 * Gives the workflow task kinds their behaviour on top of TRepTask: archive blocks, attribute
 * rules, copying, XML and comparison. Macros produce what the kinds share, while the command and
 * assignment kinds also hold a list of value pairs, sorted by order, that passes through common
 * helpers for reading, writing, copying, export and comparison. Attribute rules work on the tree
 * handed in or, in validateAtts, on the task's own tree when none is given. Result codes differ by
 * family and must not be mixed: copying and validateAtts answer 1 for success, export answers 0,
 * and changeAttribute answers 0 or the number of the message that explains the refusal.
 */
#include "reposit/workflows/alltask.h"

#include <initializer_list>
#include <memory>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"

// ---- what every kind shares ----

#define REPOSIT_TASK_KIND_DEFINE(ClassName, id, taskType, word)                                          \
    QV_IMPLEMENT_SERIAL(ClassName, TRepTask, id)                                                         \
    const uint32_t ClassName::kTaskType = taskType;                                                      \
    QvUString ClassName::getObjectTypeName() const {                                                     \
        return QvUString(word);                                                                          \
    }                                                                                                    \
    int ClassName::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {                   \
        static const TObjConvert* const s_none = nullptr;                                                \
        table = s_none;                                                                                  \
        count = 0;                                                                                       \
        return 0;                                                                                        \
    }                                                                                                    \
    void ClassName::bitwiseCopy(const TRepositObject* source) {                                          \
        const auto* other = dynamic_cast<const ClassName*>(source);                                      \
        if (!QVASSERT(other != nullptr && other != this)) return;                                        \
        TRepTask::bitwiseCopy(source);                                                                   \
    }                                                                                                    \
    int ClassName::validateObj(TRepObjectAttr* attribute, zostream* log, QvUString* error,               \
                               const QvUChar* name, int flag) {                                          \
        const int result =                                                                               \
            TRepTask::validateObj(attribute, log, error, name != nullptr ? name : m_name.c_str(), flag); \
        if (keepsValidFlag()) return result;                                                             \
        setIsValidFlag(result == 0 ? 1 : 0);                                                             \
        return result;                                                                                   \
    }
// Expands the shared definitions for the kinds in the list. In validateObj a base result of 0
// means valid, the reverse of validateAtts, and is stored as valid flag 1 unless keepsValidFlag()
// answers nonzero; the result is returned either way.
REPOSIT_TASK_KINDS(REPOSIT_TASK_KIND_DEFINE)
#undef REPOSIT_TASK_KIND_DEFINE

namespace {

// The kinds without members have an empty block of their own; any tag met in it is skipped.
void writeEmptyBlock(QvArchive& ar) {
    // Written even with nothing inside, because readEmptyBlock expects a block at this point of
    // the archive.
    ar.writeObjectBegin();
    ar.writeObjectEnd();
}

// Read by hand: with no field to declare there is no table, only tags to skip.
void readEmptyBlock(QvArchive& ar) {
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    // The field behind a tag has to be skipped before the next tag is read, or its content would
    // be taken for a tag.
    while (ar.readNextTag(tag))
        (void)ar.skipField();  // the archive keeps the failure; the root read reports it
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// The tree a check or change works on; null root means the task's own tree. A kind whose type
// the repository defines no attributes for has none, and then has nothing to check.
TRepObjectAttr* ownTree(TRepTask& task, TRepObjectAttr* root) {
    return root != nullptr ? root : task.getAttributeRoot();
}

// A missing attribute, or a null root, trips the assertion and comes back as null, so a caller
// that goes on to use the result has to test it.
TRepObjectAttr* findAttr(TRepObjectAttr* root, uint32_t id) {
    TRepObjectAttr* found = root != nullptr ? root->find(id) : nullptr;
    QVASSERT(found != nullptr);
    return found;
}

// Read-only and disabled are switched together; inactive 0 makes the attribute editable again. A
// null attribute is passed over, so callers may hand in one the tree does not have.
void setInactive(TRepObjectAttr* attr, int inactive) {
    if (attr == nullptr) return;
    attr->setCheckState(kTaskAttrReadOnly, inactive);
    attr->setCheckState(kTaskAttrDisabled, inactive);
}

// The previous value is set along with the current one, so that the two agree after a reset.
void resetValue(TRepObjectAttr* attr, const QvUString& value) {
    if (attr == nullptr) return;
    attr->setValue(value);
    attr->setPrevValue(value);
}

// 1 when a path component of name is "..": a watched file must not climb out of where it is
// looked for.
int climbsOut(const QvUString& name) {
    const std::u16string_view text = name.view();
    size_t start = 0;
    // The name is split at both kinds of slash and each component is compared as a whole: "a/../b"
    // gives "a", then "..", and answers 1, while "a..b" is a single component and answers 0. The
    // <= lets the empty component after a trailing slash be looked at; the next start then lies
    // past the end and stops the loop.
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != u'/' && text[end] != u'\\') ++end;
        if (text.substr(start, end - start) == u"..") return 1;
        start = end + 1;
    }
    return 0;
}

// validateAtts of a kind that only needs its attributes present, when it has a tree.
int requireAttributes(TRepTask& task, TRepObjectAttr* root, std::initializer_list<uint32_t> ids) {
    // The answer is 1 with or without a tree: a missing attribute shows through the assertion in
    // findAttr, not as a validation error.
    root = ownTree(task, root);
    if (root == nullptr) return 1;
    for (uint32_t id : ids) findAttr(root, id);
    return 1;
}

// Numbers that come as a name and the same name with Text go to reportValidationError together,
// the first as the log message and the second as the text message. The kMsgChange numbers are
// returned by changeAttribute, and the Node numbers label comparison nodes.
enum : int {
    kMsgFileNameEmpty = 32458,
    kMsgFileNameEmptyText = 32459,
    kMsgFileNameLong = 32460,
    kMsgFileNameLongText = 32461,
    kMsgEventNameEmpty = 32462,
    kMsgEventNameEmptyText = 32463,
    kMsgEventNameLong = 32464,
    kMsgEventNameLongText = 32465,
    kMsgRaiseNameEmpty = 32513,
    kMsgRaiseNameEmptyText = 32514,
    kMsgRaiseNameLong = 32515,
    kMsgRaiseNameLongText = 32516,
    kMsgChangeEmpty = 32517,
    kMsgChangeLong = 32518,
    kMsgChangeEventEmpty = 32519,
    kMsgChangeEventLong = 32520,
    kMsgFileNameClimbs = 32661,
    kMsgFileNameClimbsText = 32662,
    kMsgCommandNode = 22708,
    kMsgAssignmentNode = 22709,
    kMsgEventWaitNode = 22707,
};
// The element id by which handleElement tells a pair from the elements it leaves to TRepTask;
// createObject gets the same id to make the pair.
enum : int { kElemValuePair = 4 };

}  // namespace

// ---- the pair lists of the command and assignment tasks ----

struct TTaskKindArchive {
    // The array goes under tag 1, the one tag readPairs takes up. Its length is written ahead of
    // the elements, so the loop must write every pair of the list; pairs marked deleted are
    // therefore included, unlike in exportPairs.
    static void writePairs(QvArchive& ar, const TDescriptionValuePairList& list) {
        ar.writeObjectBegin();
        const unsigned int handle = ar.writeArrayBegin(1, static_cast<unsigned int>(list.entries()));
        for (const TDescriptionValuePair* pair : list) ar.writeArrayElement(pair);
        ar.writeArrayEnd(handle);
        ar.writeObjectEnd();
    }
    // Read by hand: the list stays sorted by order, so each pair read is inserted in its place,
    // which a field table's replacing or appending list cannot do; a repeated field frees nothing
    // already read.
    static void readPairs(QvArchive& ar, TDescriptionValuePairList& list) {
        QVASSERT(ar.isLoading());
        (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
        short tag = 0;
        while (ar.readNextTag(tag)) {
            // Tags other than 1 are skipped, so a block with further fields can still be read.
            if (tag != 1) {
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
                continue;
            }
            const unsigned int n = ar.readArrayCount();
            // The count comes from the archive, so the loop also stops at the first failure and
            // does not run on through a damaged count. An element that yields no pair is left out;
            // the others pass to the list, which owns them.
            for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
                if (auto* pair = ar.readOwnedObject<TDescriptionValuePair>(
                        TDescriptionValuePair::staticRuntimeClass()))
                    list.insert(pair);
        }
        (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
    }
};

namespace {

// The target list must be empty on entry, which is why the replaceObject methods clear it first.
// The constant 1 is the success value that copyObject and replaceObject hand on.
[[nodiscard]] int copyPairs(TDescriptionValuePairList& own, const TDescriptionValuePairList& source) {
    QVASSERT(own.isEmpty());
    TDescriptionValuePair::copyDescriptionValuePairs(&source, &own, 0);
    return 1;
}

// A VALUEPAIR child: a new pair numbered after those already read.
TRepositObject* readPairElement(TRepTask& task, TImportContext* context, TDescriptionValuePairList& list) {
    TRepositObject* made = context->createObject(kElemValuePair, -1);
    if (made == nullptr) {
        context->setError(1);
        return nullptr;
    }
    // Holds the new object until its type is confirmed, so that a failed construction or a wrong
    // type frees it on return. Only after the cast is it released to the list.
    std::unique_ptr<TRepositObject> owned(made);
    if (made->constructUsing(context) != 1) {
        context->setError(1);
        return nullptr;
    }
    auto* pair = dynamic_cast<TDescriptionValuePair*>(made);
    if (!QVASSERT(pair != nullptr)) {
        context->setError(1);
        return nullptr;
    }
    owned.release();
    // The list is sorted by order, so the number has to be set before the insert: with two pairs
    // already read, the new one gets 3 and goes to the end.
    pair->setOrder(static_cast<int32_t>(list.entries()) + 1);
    list.insert(pair);
    return &task;
}

[[nodiscard]] int exportPairs(TXMLNode& taskNode, TXMLExportContext& context,
                              const TDescriptionValuePairList& list) {
    // Pairs marked deleted stay in the list but are not exported. The first pair that fails ends
    // the export with -1.
    for (TDescriptionValuePair* pair : list)
        if (!pair->isDeleted() && pair->exportXMLNode(&taskNode, context, nullptr) != 0) return -1;
    return 0;
}

// The pair node of a comparison: kept when it received rows.
int comparePairs(TDescriptionValuePairList& own, TDescriptionValuePairList* other, unsigned messageId,
                 RWTPtrOrderedVector<TDiffNODE>& results, unsigned char kind, int withVersion) {
    auto node = std::make_unique<TDiffNODE>(messageId, TDiffNODE::NONE);
    int result = 0;
    if (other != nullptr) {
        // The other's list is compared through a copy of its pointers, which stay its own.
        TDescriptionValuePairList theirs(other->entries() + 1);
        for (TDescriptionValuePair* pair : *other) theirs.insert(pair);
        result = TDiffNODE::compareDescriptionValuePairs(own, theirs, node.get(), withVersion);
        // Lets go of the borrowed pointers without deleting the pairs, as clearAndDestroy would;
        // the other task still owns them.
        theirs.clear();
    } else if (!own.isEmpty()) {
        // With no other task, an empty list stands in for the missing side. The kind tells which
        // side the own pairs belong to: for SECOND they are passed second, otherwise first.
        TDescriptionValuePairList none(1);
        result = kind == TDiffNODE::SECOND
                     ? TDiffNODE::compareDescriptionValuePairs(none, own, node.get(), 0)
                     : TDiffNODE::compareDescriptionValuePairs(own, none, node.get(), 0);
    }
    // Release hands the node to results; a node without rows stays with the unique_ptr and is
    // freed on return.
    if (node->getChildList() != nullptr && !node->getChildList()->isEmpty()) results.append(node.release());
    return result;
}

}  // namespace

// ---- the kinds: construction and archive ----

#define REPOSIT_TASK_KIND_PLAIN(ClassName)                        \
    ClassName::ClassName() {                                      \
        m_taskType = kTaskType;                                   \
        setCurObjVersion(1);                                      \
    }                                                             \
    ClassName::~ClassName() = default;                            \
    void ClassName::serialize(QvArchive& ar) const {              \
        TRepTask::serialize(ar);                                  \
        writeEmptyBlock(ar);                                      \
    }                                                             \
    void ClassName::deserialize(QvArchive& ar, TObject* parent) { \
        TRepTask::deserialize(ar, parent);                        \
        readEmptyBlock(ar);                                       \
    }
// These kinds add no data of their own to the archive. Both methods handle the TRepTask part first
// and the empty block second, and that order has to stay the same in the two.
REPOSIT_TASK_KIND_PLAIN(TEmailTask)
REPOSIT_TASK_KIND_PLAIN(TDecisionTask)
REPOSIT_TASK_KIND_PLAIN(TEventWaitTask)
REPOSIT_TASK_KIND_PLAIN(TEventRaiseTask)
REPOSIT_TASK_KIND_PLAIN(TStartWorkflowTask)
REPOSIT_TASK_KIND_PLAIN(TStopWorkflowTask)
REPOSIT_TASK_KIND_PLAIN(TAbortWorkflowTask)
REPOSIT_TASK_KIND_PLAIN(TControlWorkflowTask)
#undef REPOSIT_TASK_KIND_PLAIN

#define REPOSIT_TASK_KIND_WITH_PAIRS(ClassName)                   \
    ClassName::ClassName() {                                      \
        m_taskType = kTaskType;                                   \
        setCurObjVersion(1);                                      \
    }                                                             \
    ClassName::~ClassName() = default;                            \
    void ClassName::serialize(QvArchive& ar) const {              \
        TRepTask::serialize(ar);                                  \
        TTaskKindArchive::writePairs(ar, m_pairs.list());         \
    }                                                             \
    void ClassName::deserialize(QvArchive& ar, TObject* parent) { \
        TRepTask::deserialize(ar, parent);                        \
        TTaskKindArchive::readPairs(ar, m_pairs.list());          \
    }
REPOSIT_TASK_KIND_WITH_PAIRS(TCommandTask)
REPOSIT_TASK_KIND_WITH_PAIRS(TAssignmentTask)
#undef REPOSIT_TASK_KIND_WITH_PAIRS

// ---- attribute rules ----

[[nodiscard]] int TCommandTask::validateAtts(TRepObjectAttr* root, zostream*, QvUString*, const QvUChar*,
                                             uint32_t, const QvUChar*) {
    return requireAttributes(*this, root, {1});
}
[[nodiscard]] int TEmailTask::validateAtts(TRepObjectAttr* root, zostream*, QvUString*, const QvUChar*,
                                           uint32_t, const QvUChar*) {
    return requireAttributes(*this, root, {1, 2, 3});
}
[[nodiscard]] int TDecisionTask::validateAtts(TRepObjectAttr* root, zostream*, QvUString*, const QvUChar*,
                                              uint32_t, const QvUChar*) {
    return requireAttributes(*this, root, {1});
}
[[nodiscard]] int TAssignmentTask::validateAtts(TRepObjectAttr* root, zostream*, QvUString*, const QvUChar*,
                                                uint32_t, const QvUChar*) {
    return requireAttributes(*this, root, {1});
}

// Attribute 1 selects the mode: nonzero watches a file and checks the file name in attribute 2,
// zero waits for an event and checks its name in attribute 4. The call also alters the tree, since
// attributes the chosen mode does not use are made inactive and reset. It answers 0 after a
// reported error or when one of the five attributes is missing, otherwise 1.
[[nodiscard]] int TEventWaitTask::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                               const QvUChar* objectName, uint32_t scope,
                                               const QvUChar* prefix) {
    root = ownTree(*this, root);
    if (root == nullptr) return 1;
    // Indexed by attribute id, so slot 0 stays unused.
    TRepObjectAttr* a[6] = {nullptr};
    for (uint32_t id = 1; id <= 5; ++id) a[id] = findAttr(root, id);
    if (a[1] == nullptr || a[2] == nullptr || a[3] == nullptr || a[4] == nullptr || a[5] == nullptr) return 0;
    // When the switch is not to be validated in this scope, the check passes and the tree stays
    // untouched.
    if (!a[1]->doValidate(static_cast<int>(scope))) return 1;
    int result = 1;
    auto report = [&](int logMessage, int textMessage) {
        reportValidationError(log, error, objectName, logMessage, textMessage, prefix);
        result = 0;
    };
    if (qvUToI(a[1]->getAttrValue().c_str()) != 0) {
        setInactive(a[5], 1);
        resetValue(a[5], QvUString(u"0"));
        // The tests form one chain, so at most one error is reported for the file name: empty
        // first, then too long, then climbing out. A name of exactly kMaxEventNameLength
        // characters still passes the length test.
        const QvUString file = a[2]->getAttrValue();
        if (file.isEmpty())
            report(kMsgFileNameEmpty, kMsgFileNameEmptyText);
        else if (file.length() > kMaxEventNameLength)
            report(kMsgFileNameLong, kMsgFileNameLongText);
        else if (climbsOut(file))
            report(kMsgFileNameClimbs, kMsgFileNameClimbsText);
    } else {
        // The file attributes are reset before attribute 4 is asked whether it needs validating,
        // so they are cleared even when the event name is not checked in this scope.
        setInactive(a[2], 1);
        resetValue(a[2], QvUString());
        setInactive(a[3], 1);
        resetValue(a[3], QvUString(u"0"));
        if (a[4]->doValidate(static_cast<int>(scope))) {
            const QvUString event = a[4]->getAttrValue();
            if (event.isEmpty())
                report(kMsgEventNameEmpty, kMsgEventNameEmptyText);
            else if (event.length() > kMaxEventNameLength)
                report(kMsgEventNameLong, kMsgEventNameLongText);
        }
    }
    return result;
}

int TEventWaitTask::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                    TRepObjectAttr* root) {
    // Turns the arguments into the attribute to change; null means there is none to change and
    // gives -1, which no message number can be confused with.
    attribute = TRepTask::attributeToChange(value, attribute, attributeId, root);
    if (attribute == nullptr) return -1;
    const QvUString text(value);
    // The root attribute holds the file-watch switch.
    const int watchesFile = qvUToI(root->getAttrValue().c_str()) != 0 ? 1 : 0;
    int result = 0;
    switch (attribute->getAttrId()) {
        case 1: {
            TRepObjectAttr* a[6] = {nullptr};
            for (uint32_t id = 2; id <= 5; ++id) a[id] = root->find(id);
            QVASSERT(a[5] != nullptr);
            // Taken from the new text, because root keeps the old value until setValue at the end.
            // Changing "1" to "0" gives switchOff 1: attributes 2 and 3 become inactive, 4 and 5
            // become active. Each of the four is also marked for refresh.
            const int switchOff = qvUToI(text.c_str()) == 0 ? 1 : 0;
            for (uint32_t id = 2; id <= 5; ++id) {
                if (a[id] == nullptr) continue;
                a[id]->setCheckState(kTaskAttrRefresh, 1);
                setInactive(a[id], id <= 3 ? switchOff : 1 - switchOff);
            }
            break;
        }
        case 2:
            // In event mode the file name is not in use and validateAtts blanks it, so an empty or
            // overlong one is let through here.
            if (watchesFile) {
                if (text.isEmpty())
                    result = kMsgChangeEmpty;
                else if (text.length() > kMaxEventNameLength)
                    result = kMsgChangeLong;
            }
            // A name that climbs out is refused whatever the switch: it would be kept for later.
            if (result == 0 && climbsOut(text)) result = kMsgFileNameClimbsText;
            break;
        case 4:
            // An empty event name is refused only when no file is watched, an overlong one in both
            // modes.
            if (text.isEmpty() && !watchesFile)
                result = kMsgChangeEventEmpty;
            else if (text.length() > kMaxEventNameLength)
                result = kMsgChangeEventLong;
            break;
        default:
            break;
    }
    // The single place where the value is stored: a refused one leaves the attribute as it was,
    // and the caller gets the message number.
    if (result == 0) attribute->setValue(text);
    return result;
}

[[nodiscard]] int TEventRaiseTask::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                                const QvUChar* objectName, uint32_t scope,
                                                const QvUChar* prefix) {
    root = ownTree(*this, root);
    if (root == nullptr) return 1;
    TRepObjectAttr* name = findAttr(root, 1);
    if (name == nullptr) return 0;
    // As in the wait task, a name that is not to be validated in this scope counts as passed.
    if (!name->doValidate(static_cast<int>(scope))) return 1;
    const QvUString event = name->getAttrValue();
    if (event.isEmpty()) {
        reportValidationError(log, error, objectName, kMsgRaiseNameEmpty, kMsgRaiseNameEmptyText, prefix);
        return 0;
    }
    if (event.length() > kMaxEventNameLength) {
        reportValidationError(log, error, objectName, kMsgRaiseNameLong, kMsgRaiseNameLongText, prefix);
        return 0;
    }
    return 1;
}

int TEventRaiseTask::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                     TRepObjectAttr* root) {
    attribute = TRepTask::attributeToChange(value, attribute, attributeId, root);
    if (attribute == nullptr) return -1;
    const QvUString text(value);
    // Only attribute 1 has rules here; other attributes take the text as given. A refusal returns
    // ahead of setValue, so the old name stays.
    if (attribute->getAttrId() == 1) {
        if (text.isEmpty()) return kMsgChangeEmpty;
        if (text.length() > kMaxEventNameLength) return kMsgChangeLong;
    }
    attribute->setValue(text);
    return 0;
}

// A nonzero answer keeps the shared validateObj from storing its result. The flag of a task that
// is not reusable thus stays as it was, while a reusable one has it updated.
int TEventRaiseTask::keepsValidFlag() const {
    return isReusable() ? 0 : 1;
}

// ---- command and assignment: copy, XML, comparison ----

int TCommandTask::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) {
    auto* other = dynamic_cast<TCommandTask*>(source);
    // Tested before the base class copies anything, so a source of another kind, or the task
    // itself, leaves this task unchanged.
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    if (TRepTask::copyObject(source, flags, copier) == 0) return 0;
    return copyPairs(m_pairs.list(), other->m_pairs.list());
}

int TCommandTask::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) {
    auto* other = dynamic_cast<TCommandTask*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    if (TRepTask::replaceObject(source, flags, copier) == 0) return 0;
    // The old pairs go only after the base replacement has succeeded. The self test above is vital
    // here: if source and target were the same task, this would delete the very pairs that are
    // copied next.
    m_pairs.list().clearAndDestroy();
    return copyPairs(m_pairs.list(), other->m_pairs.list());
}

int TAssignmentTask::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) {
    auto* other = dynamic_cast<TAssignmentTask*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    if (TRepTask::copyObject(source, flags, copier) == 0) return 0;
    return copyPairs(m_pairs.list(), other->m_pairs.list());
}

int TAssignmentTask::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) {
    auto* other = dynamic_cast<TAssignmentTask*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    if (TRepTask::replaceObject(source, flags, copier) == 0) return 0;
    // Empties the list for copyPairs, which asserts that it is empty; as in the command task, this
    // waits for the base class to succeed.
    m_pairs.list().clearAndDestroy();
    return copyPairs(m_pairs.list(), other->m_pairs.list());
}

int TCommandTask::isIdentical(TRepositObject* other, int& sameKind) {
    auto* command = dynamic_cast<TCommandTask*>(other);
    if (!QVASSERT(command != nullptr)) return 0;
    // Set once the type is confirmed; an object of another kind answers 0 with sameKind untouched.
    // The pairs are compared only if the base class finds the rest identical.
    sameKind = 1;
    return TRepTask::isIdentical(other, sameKind) && TDescriptionValuePair::areValueDescriptionsIdentical(
                                                         &m_pairs.list(), &command->m_pairs.list())
               ? 1
               : 0;
}

void TCommandTask::changeStatus() {
    TRepTask::changeStatus();
    // Each pair carries a status of its own, which the base call does not reach through this list.
    for (TDescriptionValuePair* pair : m_pairs.list()) pair->clearStatus();
}

// The scope passed in is not used: pairs get scope 1, the same that mergeValueDesc gives to the
// new or modified pairs it copies.
void TCommandTask::updateOverrideScope(uint32_t) {
    for (TDescriptionValuePair* pair : m_pairs.list()) pair->updateOverrideScope(1);
}

int TCommandTask::canChangeName(const QvUString& name, TCacheManager* cache) {
    if (!QVASSERT(cache != nullptr)) return 0;
    // An id of 0 is read as no task of this type having the name, which leaves it free to take.
    return cache->getTaskId(name, kTaskType, 0) == 0 ? 1 : 0;
}

TRepositObject* TCommandTask::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    if (context->getElementId() == kElemValuePair) return readPairElement(*this, context, m_pairs.list());
    TRepositObject* result = TRepTask::handleElement(context);
    // Without an error the answer is this task, whatever the base class returned; with one, the
    // base result is passed on.
    return context->getError() ? result : this;
}

void TCommandTask::onPostCreate(int phase, TImportContext* context) {
    TRepTask::onPostCreate(phase, context);
    if (context == nullptr) return;
    // The lines are shown to whoever imports them, so that nothing runs unseen later.
    context->reportInfo(QvUString::format(u"%s %s", getObjectTypeName().c_str(), m_name.c_str()), 1);
    // A pair named cmd1 with the value "echo hi" is reported as "cmd1: echo hi". The value goes in
    // as an argument and not as the format, so a percent sign in a command is shown as it stands.
    for (const TDescriptionValuePair* pair : m_pairs.list())
        context->reportInfo(QvUString::format(u"%s: %s", pair->getName().c_str(), pair->getValue().c_str()),
                            1);
}

TRepositObject* TAssignmentTask::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    if (context->getElementId() == kElemValuePair) return readPairElement(*this, context, m_pairs.list());
    TRepositObject* result = TRepTask::handleElement(context);
    return context->getError() ? result : this;
}

int TCommandTask::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // A local node takes the result of the base export, because the pairs need it as their parent
    // even when the caller passes no newNode.
    TXMLNode task;
    if (TRepTask::exportXMLNode(parent, context, &task) != 0) return -1;
    // Handed over before the pairs are exported, so the caller has it even if a pair then fails
    // with -1.
    if (newNode != nullptr) *newNode = task;
    return exportPairs(task, context, m_pairs.list());
}

int TAssignmentTask::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    TXMLNode task;
    if (TRepTask::exportXMLNode(parent, context, &task) != 0) return -1;
    if (newNode != nullptr) *newNode = task;
    return exportPairs(task, context, m_pairs.list());
}

int TCommandTask::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                              unsigned char kind, int withVersion) {
    if (TRepTask::compareDiff(other, results, kind, withVersion) != 0) return -1;
    auto* command = dynamic_cast<TCommandTask*>(other);
    // A null other is allowed and means there is no counterpart; comparePairs then sets the pairs
    // against an empty list. An object of another kind is an error.
    if (other != nullptr && !QVASSERT(command != nullptr)) return -1;
    if (compareTaskAttributes(command, results, kind) != 0) return -1;
    return comparePairs(m_pairs.list(), command != nullptr ? &command->m_pairs.list() : nullptr,
                        kMsgCommandNode, results, kind, withVersion);
}

int TAssignmentTask::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                 unsigned char kind, int withVersion) {
    auto* assignment = dynamic_cast<TAssignmentTask*>(other);
    if (other != nullptr && !QVASSERT(assignment != nullptr)) return -1;
    return comparePairs(m_pairs.list(), assignment != nullptr ? &assignment->m_pairs.list() : nullptr,
                        kMsgAssignmentNode, results, kind, withVersion);
}

int TEmailTask::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                            unsigned char kind, int withVersion) {
    if (TRepTask::compareDiff(other, results, kind, withVersion) != 0) return -1;
    auto* email = dynamic_cast<TEmailTask*>(other);
    if (other != nullptr && !QVASSERT(email != nullptr)) return -1;
    return compareTaskAttributes(email, results, kind);
}

int TEventWaitTask::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                unsigned char kind, int withVersion) {
    if (TRepTask::compareDiff(other, results, kind, withVersion) != 0) return -1;
    if (compareTaskAttributes(dynamic_cast<TRepTask*>(other), results, kind) != 0) return -1;
    // Unlike the pair nodes, this one carries no rows and is added whenever the two steps above
    // succeed.
    results.append(new TDiffNODE(static_cast<unsigned>(kMsgEventWaitNode), TDiffNODE::NONE));
    return 0;
}

// ---- overrides of instances ----

int TCommandTask::mergeValueDesc(const TDescriptionValuePairList* source, TDescriptionValuePairList* target,
                                 uint32_t flags, int& changed) {
    // Brings target in line with source, matching by order. With source orders 1, 2, 3 and target
    // orders 2, 4, the pair 4 is removed, 2 takes the source contents unless overridden, and
    // copies of 1 and 3 are added. The answer is 0 when the merge ran and 1 when a list is null.
    // changed is only ever set, so the caller has to initialise it.
    if (source == nullptr || target == nullptr) {
        QVASSERT(source == nullptr && target == nullptr);
        return 1;
    }
    // The source pairs not yet matched; a flag per source pair keeps the walk n log n.
    std::vector<char> matched(source->entries(), 0);
    // A binary search for the first pair of that order, so source must be sorted by order. With
    // orders 1, 3, 5, a search for 3 ends at index 1; a search for 4 ends at index 2, where 5 does
    // not match, and gives RW_NPOS.
    auto sourceIndex = [&](int32_t order) -> size_t {
        size_t low = 0, high = source->entries();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if ((*source)[mid]->getOrder() < order)
                low = mid + 1;
            else
                high = mid;
        }
        return low < source->entries() && (*source)[low]->getOrder() == order ? low : RW_NPOS;
    };
    // Runs from the back, so that removing a pair does not shift those still to be visited.
    for (size_t i = target->entries(); i-- > 0;) {
        TDescriptionValuePair* pair = (*target)[i];
        const size_t at = sourceIndex(pair->getOrder());
        // A source pair serves one target pair only: a second target pair of the same order finds
        // it taken and is removed.
        if (at != RW_NPOS && !matched[at]) {
            matched[at] = 1;
            // An overridden pair keeps its own contents but still counts as matched, so no second
            // copy of it is added below.
            if (!pair->isOverridden(flags)) pair->takeContents(*(*source)[at]);
        } else {
            delete target->removeAt(i);
            changed = 1;
        }
    }
    // Runs after the removals, so the copies added here are not examined by that loop. They are
    // deep copies, and source keeps its own pairs.
    for (size_t i = 0; i < source->entries(); ++i) {
        if (matched[i]) continue;
        auto* copy = dynamic_cast<TDescriptionValuePair*>((*source)[i]->createDeepCopy(0, nullptr));
        if (!QVASSERT(copy != nullptr)) continue;
        // The copy does not carry over the new or modified mark; a pair that had one gets override
        // scope 1 in its place.
        if (copy->isModified() || copy->isNew()) {
            copy->setNew(0);
            copy->setModified(0);
            copy->setOverrideScope(1);
        }
        target->insert(copy);
    }
    return 0;
}

int TCommandTask::updateOverridenCmdValues(const TDescriptionValuePairList* source,
                                           TDescriptionValuePairList* target, uint32_t flags, int& changed) {
    if (source == nullptr || target == nullptr) {
        QVASSERT(source == nullptr && target == nullptr);
        return 1;
    }
    // Refreshes only what target already has: unlike mergeValueDesc it neither adds nor removes
    // pairs. A source pair without a partner of the same order just sets changed, and an
    // overridden partner keeps its contents.
    for (const TDescriptionValuePair* pair : *source) {
        TDescriptionValuePair* own = TDescriptionValuePair::findByOrder(*target, pair->getOrder());
        if (own == nullptr) {
            changed = 1;
            continue;
        }
        if (!own->isOverridden(flags)) own->takeContents(*pair);
    }
    return 0;
}

int TCommandTask::hasOverrides(const TDescriptionValuePairList* list, uint32_t flags) {
    // A missing list counts as one without overrides; otherwise the first overridden pair settles
    // the answer.
    if (list == nullptr) return 0;
    for (const TDescriptionValuePair* pair : *list)
        if (pair->isOverridden(flags)) return 1;
    return 0;
}
