// Unique object names: a wanted name is kept when no other object of its kind answers to it,
// else a number from 1 upwards is appended, keeping generated names under 80 characters.

#include "reposit/cache/cachemgr.h"
#include "reposit/platform/assert/qvassert.h"

namespace {

// The numbered form of a name: the base and the number with no separator (X1, X2, ...).
const QvUString s_numberedNameFormat(u"%s%d");

QvUString numbered(const QvUString& root, unsigned number) {
    QvUString text;
    text.sprint(s_numberedNameFormat.c_str(), root.c_str(), static_cast<int>(number));
    return text;
}

}  // namespace

QvUString TCacheManager::uniqueName(const QvUString& baseName, unsigned exceptId, const NameLookup& lookup,
                                    unsigned& tries) {
    QvUString candidate = baseName;
    QvUString root = baseName;
    unsigned number = 1;
    unsigned id = lookup(candidate);
    while (id != 0 && id != exceptId) {
        if (number > kMaxUniqueNameTries) {
            qvassert(__FILE__, __LINE__);
            tries = 0;
            return QvUString();
        }
        candidate = numbered(root, number);
        // A long root loses characters from its end until the numbered form fits, and stays
        // shortened for the numbers that follow.
        while (candidate.length() >= kMaxGeneratedNameLength && !root.isEmpty()) {
            root = root.subString(0, root.length() - 1);
            candidate = numbered(root, number);
        }
        id = lookup(candidate);
        ++number;
    }
    tries = number;
    return candidate;
}

int TCacheManager::renameUnique(QvUString& name, unsigned ownId, const NameLookup& lookup) {
    unsigned tries = 0;
    QvUString unique = uniqueName(name, ownId, lookup, tries);
    if (tries == 0) return -1;
    name = unique;
    return tries > 1 ? 1 : 0;
}

QvUString TCacheManager::getUniqueObjectName(const QvUString& baseName, const QvUString* dbdName,
                                             unsigned objectType, unsigned subtype, unsigned exceptId) {
    unsigned tries = 0;
    return uniqueName(
        baseName, exceptId,
        [&](const QvUString& candidate) { return getObjectId(candidate, objectType, subtype, dbdName); },
        tries);
}

QvUString TCacheManager::getUniqueSourceName(const QvUString& baseName, const QvUString* dbdName,
                                             unsigned exceptId) {
    return getUniqueObjectName(baseName, dbdName, CACHE_SOURCE, 0, exceptId);
}

QvUString TCacheManager::getUniqueTargetName(const QvUString& baseName, unsigned exceptId) {
    return getUniqueObjectName(baseName, nullptr, CACHE_TARGET, 0, exceptId);
}

QvUString TCacheManager::getUniqueWidgetName(const QvUString& baseName, unsigned widgetType,
                                             unsigned exceptId) {
    return getUniqueObjectName(baseName, nullptr, widgetType, widgetType, exceptId);
}

QvUString TCacheManager::getUniqueMappingName(const QvUString& baseName, unsigned exceptId) {
    return getUniqueObjectName(baseName, nullptr, CACHE_MAPPING, 0, exceptId);
}

QvUString TCacheManager::getUniqueTaskName(const QvUString& baseName, unsigned taskType, unsigned exceptId) {
    return getUniqueObjectName(baseName, nullptr, taskType, 0, exceptId);
}

QvUString TCacheManager::getUniqueWorkletName(const QvUString& baseName, unsigned exceptId) {
    return getUniqueObjectName(baseName, nullptr, CACHE_WORKLET, 0, exceptId);
}

QvUString TCacheManager::getUniqueWorkflowName(const QvUString& baseName, unsigned exceptId) {
    return getUniqueObjectName(baseName, nullptr, CACHE_WORKFLOW, 0, exceptId);
}

QvUString TCacheManager::getUniqueSessCfgName(const QvUString& baseName, unsigned exceptId) {
    return getUniqueObjectName(baseName, nullptr, CACHE_SESSION_CONFIG, 0, exceptId);
}

QvUString TCacheManager::getUniqueSchedulerName(const QvUString& baseName, unsigned exceptId) {
    return getUniqueObjectName(baseName, nullptr, CACHE_SCHEDULER, 0, exceptId);
}

QvUString TCacheManager::getUniqueBusinessName(const QvUString& baseName, int isSource) {
    if (baseName.isEmpty()) return QvUString();
    // No object is excepted: whoever holds the business name makes it taken.
    auto taken = [&](const QvUString& candidate) {
        return isSource ? getSourceIdFromBusinessName(candidate, nullptr, nullptr)
                        : getTargetIdFromBusinessName(candidate, nullptr);
    };
    QvUString candidate = baseName;
    unsigned number = 1;
    while (taken(candidate) != 0) {
        if (number > kMaxUniqueNameTries) {
            qvassert(__FILE__, __LINE__);
            return QvUString();
        }
        candidate = numbered(baseName, number);
        // Cut from the whole base each time, just enough for this number to fit.
        if (candidate.length() >= kMaxGeneratedNameLength) {
            const size_t excess = candidate.length() - (kMaxGeneratedNameLength - 1);
            const size_t keep = baseName.length() > excess ? baseName.length() - excess : 0;
            candidate = numbered(baseName.subString(0, keep), number);
            QVASSERT(candidate.length() < kMaxGeneratedNameLength);
        }
        ++number;
    }
    return candidate;
}

// ---- renaming objects in place ----
// Each rename reads and writes its object's name and id, and ends with the object's
// fixVersionProps: the object classes come with their own subsystems, so these stay reporting
// placeholders that leave the object alone until then.

int TCacheManager::makeNameUnique(TLoaderMapping* /*mapping*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TCacheManager::makeNameUnique(TRepTable* /*table*/, zostream* /*log*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TCacheManager::makeTaskNameUnique(TRepTask* /*task*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TCacheManager::makeSessCfgNameUnique(TSessionConfig* /*config*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TCacheManager::makeSchedulerNameUnique(TRepScheduler* /*scheduler*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TCacheManager::makeWorkflowNameUnique(TWorkflow* /*workflow*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TCacheManager::makeWorkletNameUnique(TWorkflow* /*worklet*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}
