// Unique object names: a wanted name is kept when no other object of its kind answers to it,
// else a number from 1 upwards is appended, keeping generated names under 80 characters.

#include "reposit/cache/cachemgr.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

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

namespace {

// Catalogue message written when a business name received a number.
constexpr int kMsgBusinessNameChanged = 60021;

// The common steps of a rename in place: the object's own name is emptied while the search runs,
// so that a look-up answered from the object's own cache entry does not see it; then the result is
// stored and the version properties follow it. 1 when a number was added.
template <class Object, class Rename>
int renameObject(TCacheManager* cache, Object* object, Rename rename) {
    if (!QVASSERT(object != nullptr)) return 0;
    QvUString name = object->getName();
    object->setName(QvUString());
    const int result = rename(name, object->getObjectId());
    object->setName(name);
    object->fixVersionProps();
    cache->objectKeysChanged(object);
    return result == 1 ? 1 : 0;
}

}  // namespace

int TCacheManager::makeNameUnique(TLoaderMapping* mapping) {
    return renameObject(this, mapping, [this](QvUString& name, unsigned ownId) {
        return renameUnique(name, ownId, [this](const QvUString& c) { return getMappingId(c, 0u, 0); });
    });
}

int TCacheManager::makeNameUnique(TRepTable* table, zostream* log) {
    if (!QVASSERT(table != nullptr)) return 0;
    const unsigned type = table->getObjectType();
    const unsigned ownId = table->getObjectId();
    NameLookup byName;
    NameLookup byBusinessName;
    if (type == CACHE_SOURCE) {
        auto* source = dynamic_cast<TRepSource*>(table);
        // Without its definition a source has no name space to be unique in.
        if (!QVASSERT(source != nullptr) || !QVASSERT(source->getDBD() != nullptr)) return 0;
        const QvUString dbdName = source->getDBD()->getName();
        byName = [this, dbdName](const QvUString& c) { return getSourceId(c, dbdName, 0); };
        byBusinessName = [this](const QvUString& c) {
            return getSourceIdFromBusinessName(c, nullptr, nullptr);
        };
    } else if (type == CACHE_TARGET) {
        byName = [this](const QvUString& c) { return getTargetId(c, 0); };
        byBusinessName = [this](const QvUString& c) { return getTargetIdFromBusinessName(c, nullptr); };
    } else if (type == CACHE_MAPPLET) {
        QVASSERT(dynamic_cast<TMappletWidget*>(table) != nullptr);
        byName = [this](const QvUString& c) { return getMappletId(c, 0u, 0); };
    } else {
        QVASSERT(dynamic_cast<TRepWidget*>(table) != nullptr);
        byName = [this, type](const QvUString& c) { return getWidgetId(c, type, 0); };
    }

    QvUString name = table->getName();
    table->setName(QvUString());
    int result = renameUnique(name, ownId, byName);
    table->setName(name);

    if (byBusinessName && !table->getBusinessName().isEmpty()) {
        // The result tells whether the business name received a number.
        const QvUString root = table->getBusinessName();
        QvUString businessName = root;
        table->setBusinessName(QvUString());
        result = renameUnique(businessName, ownId, byBusinessName);
        if (log != nullptr && !businessName.equalsIgnoreCase(root)) {
            QvUString text;
            text.sprint(qvGetMsg(kMsgBusinessNameChanged).c_str(), table->getObjectTypeName().c_str(),
                        table->getDispName().c_str(), root.c_str(), businessName.c_str());
            *log << text << endl;
        }
        table->setBusinessName(businessName);
    }
    table->fixVersionProps();
    objectKeysChanged(table);
    return result == 1 ? 1 : 0;
}

int TCacheManager::makeTaskNameUnique(TRepTask* task) {
    if (!QVASSERT(task != nullptr)) return 0;
    // Worklets and workflows have renames of their own; only a reusable task has a name to keep
    // unique in the folder.
    QVASSERT(task->isReusable());
    QVASSERT(task->getTaskType() != CACHE_WORKLET && task->getTaskType() != CACHE_WORKFLOW);
    const QvUString base = task->getDispName();
    task->setName(QvUString());
    task->setName(getUniqueTaskName(base, task->getTaskType(), task->getObjectId()));
    objectKeysChanged(task);
    if (task->getDispName() == base) return 0;
    task->fixVersionProps();
    return 1;
}

int TCacheManager::makeSessCfgNameUnique(TSessionConfig* config) {
    return renameObject(this, config, [this](QvUString& name, unsigned ownId) {
        return renameUnique(name, ownId, [this](const QvUString& c) { return getSessCfgId(c, 0); });
    });
}

int TCacheManager::makeSchedulerNameUnique(TRepScheduler* scheduler) {
    return renameObject(this, scheduler, [this](QvUString& name, unsigned ownId) {
        return renameUnique(name, ownId, [this](const QvUString& c) { return getSchedulerId(c, 0); });
    });
}

int TCacheManager::makeWorkflowNameUnique(TWorkflow* workflow) {
    return renameObject(this, workflow, [this](QvUString& name, unsigned ownId) {
        return renameUnique(name, ownId, [this](const QvUString& c) { return getWorkflowId(c, 0); });
    });
}

int TCacheManager::makeWorkletNameUnique(TWorkflow* worklet) {
    return renameObject(this, worklet, [this](QvUString& name, unsigned ownId) {
        return renameUnique(name, ownId, [this](const QvUString& c) { return getWorkletId(c, 0); });
    });
}
