// A workflow's own attribute rules, the report of fetched contents that no longer fit it, what it
// hands down to the tasks and instances it owns, and its deletion with its worklets.

#include <unordered_map>
#include <utility>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/wkltcache.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/workinfo.h"

namespace {

// Texts are refused only when longer than this: 600 characters pass and 601 do not. The limit is
// shared by the text, log file and log directory attributes.
constexpr size_t kTwattrMaxText = 600;
// The highest value of a signed 32-bit integer, used as the upper end of the range 0 to 2147483647
// for the log count and the number.
constexpr int32_t kTwattrMaxCount = 2147483647;
constexpr uint32_t kTwattrCommandType = 58;
constexpr uint32_t kTwattrOverrideFlags = 2;
// The one word accepted in place of an integer for the log count, compared as an exact match.
const QvUString kTwattrLogCountVariable(u"$QVWorkflowLogCount");

// These are the ids handed to find() on an attribute tree, and validateAtts also uses them
// directly as indexes into its array, so they must stay within 1 to 10.
enum : uint32_t {
    kTwattrText = 1,
    kTwattrLogFile = 2,
    kTwattrSaveMode = 3,
    kTwattrLogCount = 4,
    kTwattrLogDir = 5,
    kTwattrNumber = 6,
};

// The attribute marks: a disabled node is passed over by the rules that honour it, and its
// companion mark always moves with it.
enum : int {
    kTwattrMarkChanged = kTaskAttrRefresh,
    kTwattrMarkCompanion = kTaskAttrReadOnly,
    kTwattrMarkDisabled = kTaskAttrDisabled,
    kTwattrMarkFinal = 4,
};

// Names ending in Log go with a partner without that ending: validateAtts passes both to the error
// report, the first as the log message and the second as the error text. changeAttribute returns
// the partner, or one of the Change messages, as its result.
enum : int {
    kTwattrMsgTextLog = 32475,
    kTwattrMsgTextLong = 32467,
    kTwattrMsgFileLog = 32477,
    kTwattrMsgFileLong = 32469,
    kTwattrMsgPathLog = 32661,
    kTwattrMsgPath = 32662,
    kTwattrMsgDirLog = 32479,
    kTwattrMsgDirLong = 32471,
    kTwattrMsgSlashLog = 32490,
    kTwattrMsgSlash = 32491,
    kTwattrMsgModeLog = 32480,
    kTwattrMsgMode = 32481,
    kTwattrMsgCountLog = 32482,
    kTwattrMsgCount = 32483,
    kTwattrMsgCountWordLog = 32558,
    kTwattrMsgCountWord = 32559,
    kTwattrMsgChangeCount = 32472,
    kTwattrMsgChangeCountWord = 32403,
    kTwattrMsgChangeNumber = 32473,
    kTwattrMsgMissing = 32633,
    kTwattrMsgOverrides = 32639,
    kTwattrMsgCommands = 32640,
    kTwattrMsgLeaving = 32634,
    kTwattrMsgEntering = 32635,
    kTwattrMsgEmail = 32636,
    kTwattrMsgScheduler = 32637,
    kTwattrMsgServer = 32638,
};

// The root is a function-local static, so it is built on the first call and does not depend on the
// order in which static objects of other source files are set up. One value serves all workflows
// in the process.
QvUString& twattrLogRoot() {
    static QvUString root;
    return root;
}

// Both marks are set in one place so that callers cannot move one without the other. A null node
// is ignored, which lets callers pass the result of a lookup directly.
void twattrSetDisabled(TRepObjectAttr* node, int on) {
    if (node == nullptr) return;
    node->setCheckState(kTwattrMarkDisabled, on);
    node->setCheckState(kTwattrMarkCompanion, on);
}

bool twattrIsSlash(QvUChar c) {
    return c == u'/' || c == u'\\';
}

// Both separators count on every platform, and so does a colon in second place: "/logs", "\logs"
// and "C:logs" are absolute, while "logs/a" is relative.
bool twattrIsAbsolute(const QvUString& path) {
    if (path.isEmpty()) return false;
    if (twattrIsSlash(path[0])) return true;
    return path.length() >= 2 && path[1] == u':';
}

// A log path may not climb out of where the server writes logs: the file name never holds "..",
// the directory never has ".." as a part, and an absolute path lies below the host's log root.
bool twattrPathRefused(const QvUString& path, bool wholeText) {
    // With wholeText set, two dots in a row anywhere refuse the value, so "a..b" fails as a file
    // name. Without it only a complete part counts: "a..b/" passes as a directory and "a/../b/"
    // does not.
    const std::u16string_view text = path.view();
    if (wholeText) {
        if (text.find(u"..") != std::u16string_view::npos) return true;
    } else {
        size_t start = 0;
        // The bound includes the end of the text so that the part after the last separator is
        // examined as well. For "a/.." the parts are "a" and "..", and the second refuses the
        // path. For "a/" the last part is empty and harmless to take, since substr accepts a start
        // equal to the size.
        while (start <= text.size()) {
            size_t end = start;
            while (end < text.size() && !twattrIsSlash(text[end])) ++end;
            if (text.substr(start, end - start) == u"..") return true;
            start = end + 1;
        }
    }
    // The root test concerns absolute paths only, and only once a root has been set. Relative
    // paths are finished here, having passed the test for dots above.
    const QvUString& root = twattrLogRoot();
    if (root.isEmpty() || !twattrIsAbsolute(path)) return false;
    const std::u16string_view base = root.view();
    // The prefix is compared character by character, so case and the kind of slash must agree with
    // the root as it was set.
    if (text.size() < base.size() || text.substr(0, base.size()) != base) return true;
    // "/logs" must not admit "/logsmore": the root ends at a separator of the path.
    return text.size() > base.size() && !twattrIsSlash(base.back()) && !twattrIsSlash(text[base.size()]);
}

// The catalogue text for the message number serves as the format string, so its placeholders must
// fit three string arguments in the order given here.
QvUString twattrFormat(int message, const QvUString& a, const QvUString& b, const QvUString& c) {
    return QvUString::format(qvGetMsg(message).c_str(), a.c_str(), b.c_str(), c.c_str());
}

}  // namespace

// ---- log root ----

void TWorkflow::setLogRoot(const QvUString& root) {
    // The new root applies to later calls of validateAtts and changeAttribute on any workflow.
    // Values already stored are not looked at again here.
    twattrLogRoot() = root;
}

// The reference is to the shared string itself, so a later setLogRoot changes what the caller sees
// through it. Copy it to keep the old value.
const QvUString& TWorkflow::getLogRoot() {
    return twattrLogRoot();
}

// The kind is the attribute id, and only the log count takes a variable; the same name offered for
// another attribute gives 0.
int TWorkflow::isValidServerVariable(const QvUString& name, unsigned kind) {
    return kind == kTwattrLogCount && name == kTwattrLogCountVariable ? 1 : 0;
}

// ---- attribute rules ----

int TWorkflow::validateWorkletAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                                   const QvUChar*) {
    QVASSERT(isWorklet());
    // Worklets pass without a look at their attributes, since the log and save rules in
    // validateAtts are for workflows only.
    return 1;
}

int TWorkflow::validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* error, const QvUChar* unused,
                            uint32_t scope, const QvUChar* objectName) {
    // This has to come before the lookups below, which assert attributes that a workflow is
    // expected to carry.
    if (isWorklet()) return validateWorkletAtts(tree, log, error, unused, scope, objectName);
    // A null tree means the workflow's own attributes. If there are none either, there is nothing
    // to break a rule and the result is 1.
    if (tree == nullptr) tree = getAttributeRoot();
    if (tree == nullptr) return 1;
    // Eleven slots let an id serve as its own index; slot 0 stays null.
    TRepObjectAttr* a[11] = {nullptr};
    for (uint32_t id = 1; id <= 10; ++id) a[id] = tree->find(id);
    // Ids 1, 2 and 5 are left out because their rules below accept a missing node. Mode, count and
    // number are used without further tests, so a missing one ends the check with 0.
    for (uint32_t id : {3u, 4u, 6u, 7u, 8u, 9u, 10u}) QVASSERT(a[id] != nullptr);
    TRepObjectAttr* const mode = a[kTwattrSaveMode];
    TRepObjectAttr* const count = a[kTwattrLogCount];
    TRepObjectAttr* const number = a[kTwattrNumber];
    if (mode == nullptr || count == nullptr || number == nullptr) return 0;
    const int level = static_cast<int>(scope);
    TRepositoryBase* repository = getRepository();
    const bool enhanced = repository != nullptr && repository->getEnhancedSecurity() != 0;
    int result = 1;
    const QvUString name = getName();
    // A broken rule is recorded and the check goes on, so one run can report faults in several
    // attributes. Nothing later sets result back to 1.
    auto report = [&](int logMessage, int textMessage, const QvUChar* under) {
        reportValidationError(log, error, name.c_str(), logMessage, textMessage, under);
        result = 0;
    };

    // Enhanced security overrides what the user chose. It has to happen before the mode is read
    // below, so that the count and number are then disabled according to the forced mode "1" and
    // not the old one.
    if (enhanced) {
        mode->setValue(QvUString(u"1"));
        twattrSetDisabled(mode, 1);
        count->setValue(QvUString(u"0"));
    }
    // Only 0 and 1 move the marks. Another number leaves count and number as they were, and the
    // mode check further down deals with the value itself.
    const int modeValue = qvUToI(mode->getAttrValue().c_str());
    if (modeValue == 0) {
        twattrSetDisabled(count, 0);
        twattrSetDisabled(number, 0);
    } else if (modeValue == 1) {
        twattrSetDisabled(count, 1);
        twattrSetDisabled(number, 1);
    }
    if (TRepObjectAttr* text = a[kTwattrText]; text != nullptr && text->doValidate(level)) {
        if (text->getAttrValue().length() > kTwattrMaxText)
            report(kTwattrMsgTextLog, kTwattrMsgTextLong, objectName);
    }
    if (TRepObjectAttr* file = a[kTwattrLogFile]; file != nullptr && file->doValidate(level)) {
        // The tests run in order and at most one message is given for the value. An empty name
        // breaks neither rule, but under enhanced security it is filled in from the workflow's
        // name: "wf_load" gets "wf_load.log".
        const QvUString value = file->getAttrValue();
        if (value.length() > kTwattrMaxText)
            report(kTwattrMsgFileLog, kTwattrMsgFileLong, objectName);
        else if (twattrPathRefused(value, true))
            report(kTwattrMsgPathLog, kTwattrMsgPath, objectName);
        else if (enhanced && value.isEmpty())
            file->setValue(name + QvUString(u".log"));
    }
    if (TRepObjectAttr* dir = a[kTwattrLogDir]; dir != nullptr) {
        // Under enhanced security the directory goes back to the default held by the repository's
        // workflow type, and the node is disabled. If no default is found the present value stays,
        // still disabled. The rules below then apply to whatever value results.
        if (enhanced && repository != nullptr) {
            const TRepObjectType* type = repository->getObjectType(static_cast<unsigned>(kWorkflow));
            TRepObjectAttr* first = type != nullptr ? type->getFirstAttr() : nullptr;
            const TRepObjectAttr* fallback = first != nullptr ? first->find(kTwattrLogDir) : nullptr;
            if (QVASSERT(fallback != nullptr)) dir->setValue(fallback->getAttrValue());
            twattrSetDisabled(dir, 1);
        }
        if (dir->doValidate(level)) {
            // An empty directory is allowed, but any other must end in a separator: "logs/" passes
            // and "logs" is refused. The climb test comes last, so a path that fails both gets the
            // separator message.
            const QvUString value = dir->getAttrValue();
            if (value.length() > kTwattrMaxText)
                report(kTwattrMsgDirLog, kTwattrMsgDirLong, objectName);
            else if (!value.isEmpty() && !twattrIsSlash(value[value.length() - 1]))
                report(kTwattrMsgSlashLog, kTwattrMsgSlash, objectName);
            else if (twattrPathRefused(value, false))
                report(kTwattrMsgPathLog, kTwattrMsgPath, objectName);
        }
    }
    // The count means something only when the mode is 0, so it is checked after the mode has been
    // found valid and is ignored for mode 1.
    if (mode->doValidate(level) && count->doValidate(level)) {
        const QvUString modeText = mode->getAttrValue();
        // The text is compared rather than modeValue, so only "0" and "1" themselves pass; "01" is
        // refused although it converts to 1.
        if (modeText != QvUString(u"0") && modeText != QvUString(u"1")) {
            report(kTwattrMsgModeLog, kTwattrMsgMode, objectName);
        } else if (modeValue == 0) {
            const QvUString value = count->getAttrValue();
            if (isValidInteger(value.c_str())) {
                // validateAttrRange is given the log, the error text and both messages, so only
                // the result is set here; calling report as well would give the fault twice.
                if (validateAttrRange(count, 0, kTwattrMaxCount, kTwattrMsgCountLog, kTwattrMsgCount,
                                      name.c_str(), log, error, objectName) == 0)
                    result = 0;
            } else if (isValidServerVariable(value, kTwattrLogCount) == 0) {
                report(kTwattrMsgCountWordLog, kTwattrMsgCountWord, nullptr);
            }
        }
    }
    // Whatever the mode did to the number above, it leaves here disabled, marked final and unused.
    // This has to follow the mode step, which may just have enabled it.
    number->setCheckState(kTwattrMarkDisabled, 1);
    number->setCheckState(kTwattrMarkFinal, 1);
    number->setUsed(0);
    return result;
}

// Checks one new value and stores it only if it is acceptable. The result is 0 when it was stored,
// a message number when a rule refused it, and -1 when the value or the attribute is missing.
// Unlike validateAtts, it writes nothing to a log and leaves showing the message to the caller.
int TWorkflow::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                               TRepObjectAttr* tree) {
    if (!QVASSERT(value != nullptr)) return -1;
    if (tree == nullptr) tree = getAttributeRoot();
    // The flags are cleared before the value is checked, so a refused change clears them too.
    if (tree != nullptr) tree->clearValidFlags();
    // The id is used only when no node is given. The switch below goes by the node's own id, so a
    // given node wins over a differing attributeId.
    if (attribute == nullptr) attribute = tree != nullptr ? tree->find(attributeId) : nullptr;
    if (!QVASSERT(attribute != nullptr)) return -1;
    const QvUString text(value);
    int message = 0;
    switch (attribute->getAttrId()) {
        case kTwattrText:
            if (text.length() > kTwattrMaxText) message = kTwattrMsgTextLong;
            break;
        case kTwattrLogFile:
            if (text.length() > kTwattrMaxText)
                message = kTwattrMsgFileLong;
            else if (twattrPathRefused(text, true))
                message = kTwattrMsgPath;
            break;
        case kTwattrLogDir:
            if (text.length() > kTwattrMaxText)
                message = kTwattrMsgDirLong;
            else if (!text.isEmpty() && !twattrIsSlash(text[text.length() - 1]))
                message = kTwattrMsgSlash;
            else if (twattrPathRefused(text, false))
                message = kTwattrMsgPath;
            break;
        case kTwattrLogCount:
            // An integer must lie in the range from 0 to the maximum. Text that is not an integer
            // is accepted only if it is the known server variable.
            if (isValidInteger(text.c_str()))
                message = checkAttrValueRange(attribute, 0, kTwattrMaxCount, text, kTwattrMsgChangeCount);
            else if (isValidServerVariable(text, kTwattrLogCount) == 0)
                message = kTwattrMsgChangeCountWord;
            break;
        case kTwattrNumber:
            message = checkAttrValueRange(attribute, 0, kTwattrMaxCount, text, kTwattrMsgChangeNumber);
            break;
        // The mode decides whether the count can be edited, so changing one adjusts the other in
        // the same tree. If the count is missing, the mode is still stored.
        case kTwattrSaveMode: {
            TRepObjectAttr* count = tree != nullptr ? tree->find(kTwattrLogCount) : nullptr;
            if (!QVASSERT(count != nullptr)) break;
            if (text == QvUString(u"0")) {
                twattrSetDisabled(count, 0);
                count->setCheckState(kTwattrMarkChanged, 1);
                count->setUsed(1);
                // Turning to mode 0 brings the count into use, and a count of "0" is raised to
                // "1". Any other count, such as "5", is kept.
                if (count->getAttrValue() == QvUString(u"0")) count->setValue(QvUString(u"1"));
            } else if (text == QvUString(u"1")) {
                // The count's value is left alone, so going back to mode 0 later finds the earlier
                // count again.
                twattrSetDisabled(count, 1);
                count->setCheckState(kTwattrMarkChanged, 1);
                count->setUsed(0);
            }
            break;
        }
        default:
            break;
    }
    // Every rule above leaves message at 0 when the value passes, and attributes without a rule of
    // their own arrive here with 0 as well.
    if (message == 0) attribute->setValue(text);
    return message;
}

// Here 0 means valid, the opposite of validateAtts. The workflow check runs even when the base
// check has failed, so its findings also reach the log, and its failure is added as the lowest
// bit. The valid mark is set from both results together.
int TWorkflow::validateObj(TRepObjectAttr* tree, zostream* log, QvUString* error, const QvUChar* name,
                           int flag) {
    int result = TRepTask::validateObj(tree, log, error, name, flag);
    if (validateWorkflow(log) == 0) result |= 1;
    setValid(result == 0 ? 1 : 0);
    return result;
}

// Hands out the reasons that concern other objects and skips those that point back at this
// workflow. The pointers are appended as they are, so the entries are still the ones in
// m_invalidateRefs and the caller must not free them. A new workflow, or one without a list, adds
// nothing and still returns 0.
int TWorkflow::gatherInvltReasons(RWTValOrderedVector<TInvalidateRef*>* out) {
    if (!QVASSERT(out != nullptr)) return -1;
    if (isNew() || !m_invalidateRefs) return 0;
    const TInvalidateRef self(this);
    for (TInvalidateRef* ref : *m_invalidateRefs)
        if (ref != nullptr && ref->ofSameObject(self) == 0) out->append(ref);
    return 0;
}

int TWorkflow::canChangeName(const QvUString& name, TCacheManager* cache, zostream*, QvUString*) {
    if (!QVASSERT(cache != nullptr)) return 0;
    // Worklets and workflows are looked up separately, so a name is tested only against objects of
    // the same kind. A non-zero id means the name is taken.
    const unsigned id = isWorklet() ? cache->getWorkletId(name, 0) : cache->getWorkflowId(name, 0);
    return id != 0 ? 0 : 1;
}

// ---- merge report ----

int TWorkflow::reportMergeDiff(TWorkflowInfo* info, TDeepCopy*) {
    // Compares the instances that were fetched with those the workflow holds now, and describes
    // each fetched one that is gone together with its links. Returns 1 if any is gone and 0
    // otherwise, also when there is no fetched list to compare.
    if (!QVASSERT(info != nullptr) || info->getInstances() == nullptr) return 0;
    zostream* log = m_outputStream;
    // Indexes instead of a scan of every list for every instance reported.
    std::unordered_map<uint32_t, TTaskInstance*> held;
    held.reserve(m_taskInstances.entries());
    for (TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr) held.emplace(instance->getObjectId(), instance);
    // A merge that kept every fetched instance has nothing to report: the link tables below are
    // made only for an instance that went missing.
    bool anyMissing = false;
    for (const TTaskInstance* instance : *info->getInstances())
        if (instance != nullptr && held.count(instance->getObjectId()) == 0) {
            anyMissing = true;
            break;
        }
    if (!anyMissing) return 0;
    std::unordered_map<uint32_t, TTaskInstance*> fetched;
    for (TTaskInstance* instance : *info->getInstances())
        if (instance != nullptr) fetched.emplace(instance->getObjectId(), instance);
    // Each link is filed under both of its ends. The vectors only borrow the links from info,
    // which must outlive this call.
    std::unordered_map<uint32_t, std::vector<const TTaskDependency*>> leaving, entering;
    if (info->getLinks() != nullptr)
        for (const TTaskDependency* link : *info->getLinks()) {
            if (link == nullptr) continue;
            leaving[link->getFromInstanceId()].push_back(link);
            entering[link->getToInstanceId()].push_back(link);
        }
    auto linkLine = [&](int message, const TTaskInstance& other, const TTaskDependency& link) {
        if (log == nullptr) return;
        const TWorkflowExpr* condition = link.getCondition();
        // A link without a condition is still reported, with an empty text in place of the
        // condition.
        QVASSERT(condition != nullptr);
        *log << twattrFormat(message, other.getObjectTypeName(), other.getObjectName(),
                             condition != nullptr ? condition->getConditionText() : QvUString())
             << endl;
    };
    int changed = 0;
    for (TTaskInstance* instance : *info->getInstances()) {
        if (instance == nullptr || held.count(instance->getObjectId()) != 0) continue;
        changed = 1;
        // Without a log there is no text to build, but changed has already been set, so the result
        // does not depend on logging.
        if (log == nullptr) continue;
        QvUString text = twattrFormat(kTwattrMsgMissing, instance->getObjectTypeName(),
                                      instance->getObjectName(), instance->getObjectTypeName());
        if (TRepTask::hasOverrides(instance->getAttributeRoot(), kTwattrOverrideFlags) != 0)
            text += qvGetMsg(kTwattrMsgOverrides);
        // The object type is tested first, so the cast is tried only on instances that claim to be
        // commands and a failed cast is worth an assertion.
        if (instance->getObjectType() == kTwattrCommandType) {
            const auto* command = dynamic_cast<const TCommandInstance*>(instance);
            if (QVASSERT(command != nullptr) &&
                TCommandTask::hasOverrides(&command->getCommands(), kTwattrOverrideFlags) != 0)
                text += qvGetMsg(kTwattrMsgCommands);
        }
        *log << text << endl;
        const uint32_t id = instance->getObjectId();
        // The far end is looked up among the fetched instances first, so a link to another lost
        // instance can still be named. The workflow's present instances are the second choice.
        if (auto out = leaving.find(id); out != leaving.end())
            for (const TTaskDependency* link : out->second) {
                auto to = fetched.find(link->getToInstanceId());
                TTaskInstance* other = to != fetched.end() ? to->second : nullptr;
                if (other == nullptr)
                    if (auto mine = held.find(link->getToInstanceId()); mine != held.end())
                        other = mine->second;
                if (other != nullptr) linkLine(kTwattrMsgLeaving, *other, *link);
            }
        // Here only instances still held are named. For a link from A to B with both gone, A's
        // leaving list has already printed it, and looking among the fetched ones here would print
        // it again.
        if (auto in = entering.find(id); in != entering.end())
            for (const TTaskDependency* link : in->second)
                if (auto from = held.find(link->getFromInstanceId()); from != held.end())
                    linkLine(kTwattrMsgEntering, *from->second, *link);
    }
    return changed;
}

int TWorkflow::reportMergeDiff(TShallowWorkflowInfo* before, TDeepCopy*) {
    if (!QVASSERT(before != nullptr)) return 0;
    zostream* log = m_outputStream;
    const uint32_t folder = getSubjectId(1);
    int changed = 0;
    // Each reason names the child that was lost: the one the workflow named before the fetch.
    auto record = [&](int message, TRepositObject& lost) {
        const QvUString text = qvGetMsg(message);
        if (log != nullptr) *log << text << endl;
        setInvalidateReason(text, &lost, 0);
    };
    if (before->m_suspensionEmailId != m_emailTaskId) {
        // Only id, type and folder are filled in, which is what identifies the lost task; its name
        // is not known here and stays empty.
        TRepTask lost(QvUString(), before->m_suspensionEmailId, kEmailTask, 0);
        lost.setSubjectId(folder);
        record(kTwattrMsgEmail, lost);
        changed = 1;
    }
    if (before->m_schedulerId != m_schedulerId) {
        TRepScheduler lost;
        lost.m_objectId = before->m_schedulerId;
        lost.m_subjectId = folder;
        record(kTwattrMsgScheduler, lost);
        changed = 1;
    }
    if (before->m_serverId != m_serverId) {
        TRepServerInfo lost;
        lost.setServerId(before->m_serverId);
        record(kTwattrMsgServer, lost);
    }
    return changed;
}

// ---- handing down ----

void TWorkflow::updateLastSavedTime(const QvUString& lastSaved) {
    TRepTask::updateLastSavedTime(lastSaved);
    for (TRepTask* task : m_tasks) {
        // Reusable tasks and worklets are left out, so only tasks that belong to this workflow
        // alone take its save time, and of those only the ones changed or new.
        if (task == nullptr || task->isReusable() != 0 || task->getObjectType() == kWorklet) continue;
        if (task->isModified() || task->isNew()) task->updateLastSavedTime(lastSaved);
    }
    if (m_scheduler != nullptr && m_scheduler->isReusable() == 0 &&
        (m_scheduler->isModified() || m_scheduler->isNew()))
        m_scheduler->setLastSaved(lastSaved);
    for (TTaskInstance* instance : m_taskInstances) {
        if (instance == nullptr) continue;
        // Instances take the time whether or not they were changed, unlike the tasks and the
        // scheduler above.
        instance->setLastSaved(lastSaved);
        // A session instance hands the text on to the tasks its overriding components hold.
        instance->updateLastSavedTime(lastSaved);
    }
    // Variables that are not new keep the time they already had.
    for (TWorkflowVariable* variable : m_variables)
        if (variable != nullptr && variable->m_isNewVariable != 0) variable->setLastSaved(lastSaved);
}

void TWorkflow::updateOverrideScope(uint32_t) {
    // The argument is ignored and 0 is handed down to the owned tasks and to all instances,
    // including instances of reusable tasks.
    for (TRepTask* task : m_tasks)
        if (task != nullptr && task->isReusable() == 0 && task->getObjectType() != kWorklet)
            task->updateOverrideScope(0);
    for (TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr) instance->updateOverrideScope(0);
}

void TWorkflow::updateSessionSourceTargetPartitions() {
    for (TTaskInstance* instance : m_taskInstances) {
        // Testing the type first makes a failed cast an error worth asserting, not an ordinary
        // case.
        if (instance == nullptr || instance->getTaskType() != TSessionTask::kSessionType) continue;
        auto* session = dynamic_cast<TSessionTask*>(instance->getTask());
        if (!QVASSERT(session != nullptr)) continue;
        // A session known only by its header holds no parts to count: its stored totals stand.
        if (session->isReusable() != 0 || session->getMappingId() == 0 || session->isFetched() != 1) continue;
        session->setTotalSourceTargetPartitions();
    }
}

int TWorkflow::insertRep(zostream* log) {
    // The totals must be brought up to date before the base class inserts the workflow, otherwise
    // the old ones would be written. updateRep keeps the same order.
    updateSessionSourceTargetPartitions();
    return TRepTask::insertRep(log);
}

int TWorkflow::updateRep(zostream* log) {
    updateSessionSourceTargetPartitions();
    return TRepTask::updateRep(log);
}

void TWorkflow::setVersionNumber(uint32_t version, int own) {
    TRepTask::setVersionNumber(version, own);
    for (TTaskInstance* instance : m_taskInstances) {
        if (instance == nullptr) continue;
        const TRepTask* task = instance->getTask();
        // Only a task owned by this workflow gives its instance a version of its own. For a
        // reusable task, a worklet or a missing task the instance gets 0.
        const bool ownTask = task != nullptr && task->isReusable() == 0 && task->getObjectType() != kWorklet;
        instance->setTaskVersion(ownTask ? task->getVersionNumber(0) : 0);
        instance->setVersionNumber(version, own);
    }
}

void TWorkflow::propagateParentID(uint32_t parentId, uint32_t parentVersion, int force) {
    for (TRepTask* task : m_tasks) {
        // Non-reusable worklets are included here, unlike in updateOverrideScope, and the call on
        // each task carries the same parent further down.
        if (task == nullptr || task->isReusable() != 0) continue;
        task->setParentId(parentId);
        // The parent id is set on every owned task, but the version only on those changed or new,
        // so an untouched task keeps the parent version it had. A non-zero force sets it on all of
        // them.
        if (force != 0 || task->isModified() || task->isNew()) task->setParentVersion(parentVersion);
        task->propagateParentID(parentId, parentVersion, force);
    }
}

void TWorkflow::propagateRefTime(uint32_t refTime) {
    for (TRepTask* task : m_tasks) {
        if (task == nullptr || task->isReusable() != 0) continue;
        task->setUTCRefTime(refTime, 0);
        task->propagateRefTime(refTime);
    }
}

// ---- deletion ----

void TWorkflow::addAllNonReusableWorklets(TWorkflow* workflow, TCacheWorkletHierarchy* node) {
    if (!QVASSERT(node != nullptr)) return;
    // A stack of (worklet, node) instead of one call per level.
    std::vector<std::pair<TWorkflow*, TCacheWorkletHierarchy*>> pending{{workflow, node}};
    // The time is worked out once from this object and used for worklets at every level, not
    // recalculated for each owner.
    const unsigned refTime = getChildMaxLastSaved(getParentRefTime());
    while (!pending.empty()) {
        auto [owner, at] = pending.back();
        pending.pop_back();
        if (owner != nullptr) {
            const std::unique_ptr<TaskList> tasks = owner->getAllNonReusableTasks();
            for (TRepTask* task : *tasks) {
                if (task == nullptr || task->getObjectType() != kWorklet) continue;
                auto* worklet = dynamic_cast<TWorkflow*>(task);
                // The tree may already hold worklets that were fetched from the repository;
                // testing the id keeps the same one from being added twice.
                if (!QVASSERT(worklet != nullptr) || at->isChild(worklet->getObjectId()) != 0) continue;
                auto* child = new TCacheWorkletHierarchy;
                child->initialize(worklet);
                // Once added, the node belongs to the tree. A null result means it was not taken,
                // so it has to be freed here.
                if (at->addChildNode(child) == nullptr) delete child;
            }
        }
        std::vector<std::pair<TWorkflow*, TCacheWorkletHierarchy*>> children;
        // This runs after the additions above, so it covers both the nodes that were there before
        // and the new ones.
        for (TRepWFlowHierarchy* c = at->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
            auto* child = dynamic_cast<TCacheWorkletHierarchy*>(c);
            if (!QVASSERT(child != nullptr)) continue;
            // A node with no worklet attached is looked up in the cache. If that finds none, the
            // pair is still pushed with a null owner: no tasks are read for it, but the nodes
            // already below it are visited.
            TWorkflow* worklet = child->getAttachedWorkflow();
            if (worklet == nullptr && m_cacheManager != nullptr)
                worklet = m_cacheManager->getWorklet(child->getId(), 0, refTime, 1, 1, 1, 0);
            children.emplace_back(worklet, child);
        }
        // Children are taken in order: the first goes on the stack last.
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
    }
}

int TWorkflow::setWorkflowDeleted(int deep) {
    setDeleted(1);
    if (isWorklet() && isReusable() == 0) m_workflowDeleted = 1;
    // Without deep only this object is marked. The walk below relies on that when it marks each
    // worklet singly.
    if (deep == 0) return 1;
    std::unique_ptr<TCacheWorkletHierarchy> tree;
    // A saved workflow starts from the hierarchy held in the repository. A new one has nothing
    // stored there, so its tree starts as a single node for itself.
    if (!isNew()) {
        TRepositoryBase* repository = getRepository();
        if (!QVASSERT(repository != nullptr)) return 0;
        TCacheWorkletHierarchy* fetched = nullptr;
        const int status = repository->fetchWorkletHierarchy(getSubjectId(1), getTaskId(), fetched);
        // The pointer is taken over before the status is tested, so a tree handed back along with
        // a failure is freed too.
        tree.reset(fetched);
        if (status != 0) return 0;
    } else {
        tree = std::make_unique<TCacheWorkletHierarchy>();
        tree->initialize(this);
    }
    if (!QVASSERT(tree != nullptr)) return 0;
    // The fetched tree knows only what was saved. This adds the worklets that so far exist only in
    // memory, so that they are marked as well.
    addAllNonReusableWorklets(this, tree.get());
    std::vector<TRepWFlowHierarchy*> pending;
    pending.reserve(64);
    auto pushChildren = [&](TRepWFlowHierarchy* node) {
        for (TRepWFlowHierarchy* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling())
            pending.push_back(c);
    };
    pushChildren(tree.get());
    while (!pending.empty()) {
        TRepWFlowHierarchy* node = pending.back();
        pending.pop_back();
        TWorkflow* worklet =
            m_cacheManager != nullptr ? m_cacheManager->getWorklet(node->getId(), 0, 0, 1, 0, 0, 0) : nullptr;
        if (worklet == nullptr) {
            // A worklet the cache does not return cannot be marked, but its children may be, so
            // the walk goes on below it.
            pushChildren(node);
        } else if (worklet->isReusable() == 0) {
            // The 0 keeps the call from fetching and walking a hierarchy of its own; this loop
            // reaches the nested worklets. A reusable worklet is neither marked nor entered, since
            // other workflows may use it.
            worklet->setWorkflowDeleted(0);
            pushChildren(node);
        }
    }
    return 1;
}
