// Versions, labels and queries of the reference host. It keeps one version of each object, with
// its version-properties row (written with the object's save, see refobjects.cpp), applies labels
// to versions and keeps query criteria; the operations below, which a versioned repository
// supplies beyond that, are refused while it keeps objects, with a message naming the kind.

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "reposit/cache/foldcache.h"
#include "reposit/compare/cmpmgr.h"
#include "reposit/copy/rescflts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/export/depndcy.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refarchive.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"

int TRefRepository::insertEmptyVersion(RWTPtrOrderedVector<TRepMiniVersionProps>& versions, int deleted,
                                       int hostOption, const QvUChar* comment, QvUString& replyText) {
    const int rc = hostCall("insertEmptyVersion",
                            {std::to_string(versions.entries()), refArg(deleted), refArg(hostOption)});
    if (rc != 0 || !m_keepsObjects) return rc;
    replyText = QvUString();
    store().accepts("SELECT 1");
    const std::string text = QvUString(comment != nullptr ? comment : u"").toUtf8();
    return keepWhole("insertEmptyVersion", std::to_string(versions.entries()) + " versions", [&] {
        for (const TRepMiniVersionProps* version : versions) {
            if (version == nullptr) continue;
            if (store().exec(
                    "INSERT INTO OPB_VERSION_PROPS (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER, "
                    "IS_SHORTCUT, OBJECT_SUBTYPE, USER_ID, COMMENTS) VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
                    {int64_t{version->folderId}, int64_t{version->objectType}, int64_t{version->objectId},
                     int64_t{version->versionNumber} + 1, int64_t{version->isShortcut},
                     int64_t{getUser() != nullptr ? getUser()->getUserId() : 0u}, text}) != 0)
                return -1;
        }
        return 0;
    });
}

int TRefRepository::fetchLabel(unsigned id, TRepLabel*& label) {
    label = nullptr;
    const int rc = hostCall("fetchLabel", {refArg(id)});
    if (rc != 0 || !m_keepsObjects) return rc;
    store().accepts("SELECT 1");
    std::unique_ptr<TRepLabel> found;
    if (store().exec("SELECT LABEL_NAME FROM OPB_CM_LABEL WHERE LABEL_ID = ?", {int64_t{id}},
                     [&found, id](const RefSqlRow& row) {
                         found = std::make_unique<TRepLabel>();
                         found->setObjectId(id);
                         if (const auto* name = std::get_if<std::string>(&row[0]))
                             found->setObjectName(QvUString(name->c_str()));
                     }) != 0)
        return -1;
    if (found == nullptr) {
        setAppErrNo(220);
        setAppErrorStr(QvUString::format(u"There is no label %u.", id).c_str());
        return -1;
    }
    label = found.release();
    return 0;
}

int TRefRepository::applyLabel(TRepLabel* label, const QvUChar* comment,
                               RWTPtrOrderedVector<TRepVersionProps>& versions,
                               RWTValOrderedVector<unsigned>&,
                               RWTPtrOrderedVector<TRepApplyStatus>*& failures, unsigned applyFlags) {
    failures = nullptr;
    const int rc =
        hostCall("applyLabel", {refArg(label), std::to_string(versions.entries()), refArg(applyFlags)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (label == nullptr) return refuse("applyLabel", "it was given no label");
    store().accepts("SELECT 1");
    const std::string text = QvUString(comment != nullptr ? comment : u"").toUtf8();
    return keepWhole(
        "applyLabel",
        "label " + std::to_string(label->getObjectId()) + " \"" + label->getDispName().toUtf8() + "\" on " +
            std::to_string(versions.entries()) + " versions",
        [&] {
            for (const TRepVersionProps* version : versions) {
                if (version == nullptr) continue;
                if (store().exec("INSERT INTO OPB_CM_LABEL_REF (SUBJECT_ID, LABEL_ID, OBJECT_ID, "
                                 "OBJECT_TYPE, VERSION_NUMBER, "
                                 "USER_ID, COMMENTS) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                 {int64_t{version->getSubjectId()}, int64_t{label->getObjectId()},
                                  int64_t{version->getObjectId()}, int64_t{version->getObjectType()},
                                  int64_t{version->getVersionNumber()},
                                  int64_t{getUser() != nullptr ? getUser()->getUserId() : 0u}, text}) != 0)
                    return -1;
            }
            return 0;
        });
}

// ---- deployment groups, labels and queries ----

void TRefRepository::storeNamedObject(unsigned objectType, const QvUString& name, unsigned id, int scope) {
    m_namedObjects.push_back(NamedObject{objectType, name, id, scope});
}

int TRefRepository::findNamed(const char* operation, unsigned objectType, const QvUChar* name, unsigned& id,
                              int scope) {
    const int rc = hostCall(operation, {refArg(name), refArg(id), refArg(scope)});
    if (rc != 0) return rc;
    id = 0;
    const QvUString wanted(name);
    for (const NamedObject& o : m_namedObjects)
        if (o.objectType == objectType && o.scope == scope && o.name.equalsIgnoreCase(wanted)) {
            id = o.id;
            break;
        }
    return 0;
}

int TRefRepository::findDeploymentGroupIdByName(const QvUChar* name, unsigned& id) {
    return findNamed("findDeploymentGroupIdByName", 94, name, id, 0);
}

int TRefRepository::findLabelIdByName(const QvUChar* name, unsigned& id) {
    return findNamed("findLabelIdByName", 95, name, id, 0);
}

int TRefRepository::findQueryIdbyName(const QvUChar* name, unsigned& id, int scope) {
    return findNamed("findQueryIdbyName", 93, name, id, scope);
}

int TRefRepository::getQueryCriteria(unsigned selector, RWTPtrOrderedVector<TQryParam>& params) {
    const int rc = hostCall("getQueryCriteria", {refArg(selector), refArg(params)});
    if (rc != 0) return rc;
    if (auto it = m_queryCriteria.find(selector); it != m_queryCriteria.end())
        for (const auto& param : it->second) params.append(new TQryParam(*param));
    return 0;
}

int TRefRepository::refreshQueryCriteria(unsigned selector, RWTPtrSortedVector<TQryParam>& params) {
    const int rc = hostCall("refreshQueryCriteria", {refArg(selector), refArg(params)});
    if (rc != 0) return rc;
    std::vector<std::shared_ptr<TQryParam>> kept;
    kept.reserve(params.entries());
    for (const TQryParam* param : params)
        if (param) kept.push_back(std::make_shared<TQryParam>(*param));
    m_queryCriteria[selector] = std::move(kept);
    return 0;
}

int TRefRepository::purgeDBD(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeDBD", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeTarget(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeTarget", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeTarget(TRepTarget* target, int flag) {
    return refusedKind("purgeTarget", {refArg(target), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeScheduler(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeScheduler", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeScheduler(TRepScheduler* scheduler, int flag) {
    return refusedKind("purgeScheduler", {refArg(scheduler), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeSessionConfig(TRepVersionProps* versionProps) {
    return refusedKind("purgeSessionConfig", {refArg(versionProps)}, "purged versions");
}

int TRefRepository::purgeSessionConfig(TSessionConfig* config, int flag) {
    return refusedKind("purgeSessionConfig", {refArg(config), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeShortCut(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeShortCut", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeShortCut(TRepShortCut* shortcut, int flag) {
    return refusedKind("purgeShortCut", {refArg(shortcut), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeSourceShortCut(TRepDBD* dbd, int flag) {
    return refusedKind("purgeSourceShortCut", {refArg(dbd), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeDimension(TRepVersionProps* versionProps, int flag, int flag2) {
    return refusedKind("purgeDimension", {refArg(versionProps), refArg(flag), refArg(flag2)},
                       "purged versions");
}

int TRefRepository::purgeDimension(TRepDimension* dimension, int flag, int flag2) {
    return refusedKind("purgeDimension", {refArg(dimension), refArg(flag), refArg(flag2)}, "purged versions");
}

int TRefRepository::purgeCube(TRepVersionProps* versionProps, int flag, int flag2) {
    return refusedKind("purgeCube", {refArg(versionProps), refArg(flag), refArg(flag2)}, "purged versions");
}

int TRefRepository::purgeCube(TRepCube* cube, int flag, int flag2) {
    return refusedKind("purgeCube", {refArg(cube), refArg(flag), refArg(flag2)}, "purged versions");
}

int TRefRepository::purgeSource(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeSource", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeWidget(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeWidget", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeMapping(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeMapping", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeMapplet(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeMapplet", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::purgeTask(TRepVersionProps* versionProps, int flag) {
    return refusedKind("purgeTask", {refArg(versionProps), refArg(flag)}, "purged versions");
}

int TRefRepository::insertVersionProps(TRepVersionProps* versionProps) {
    return refusedKind("insertVersionProps", {refArg(versionProps)},
                       "version properties apart from the save of their object");
}

int TRefRepository::updateVersionProps(TRepVersionProps* versionProps) {
    return refusedKind("updateVersionProps", {refArg(versionProps)},
                       "version properties apart from the save of their object");
}

int TRefRepository::deleteVersionProps(TRepVersionProps* versionProps) {
    return refusedKind("deleteVersionProps", {refArg(versionProps)},
                       "version properties apart from the save of their object");
}

int TRefRepository::markDeleted(TRepositObject* object) {
    return refusedKind("markDeleted", {refArg(object)},
                       "deleted versions (a delete removes an object whole)");
}

int TRefRepository::unDelete(TRepositObject* object) {
    return refusedKind("unDelete", {refArg(object)}, "deleted versions (a delete removes an object whole)");
}

int TRefRepository::insertQuery(TRepQuery* query) {
    return refusedKind("insertQuery", {refArg(query)}, "queries");
}

int TRefRepository::updateQuery(TRepQuery* query) {
    return refusedKind("updateQuery", {refArg(query)}, "queries");
}

int TRefRepository::deleteQuery(TRepQuery* query) {
    return refusedKind("deleteQuery", {refArg(query)}, "queries");
}

int TRefRepository::insertLabel(TRepLabel* label) {
    return refusedKind("insertLabel", {refArg(label)},
                       "labels of its own making (a label's row comes with the repository)");
}

int TRefRepository::updateLabel(TRepLabel* label) {
    return refusedKind("updateLabel", {refArg(label)},
                       "labels of its own making (a label's row comes with the repository)");
}

int TRefRepository::deleteLabel(TRepLabel* label) {
    return refusedKind("deleteLabel", {refArg(label)},
                       "labels of its own making (a label's row comes with the repository)");
}

int TRefRepository::deleteLabelRefs(TRepLabel* label) {
    return refusedKind("deleteLabelRefs", {refArg(label)},
                       "labels of its own making (a label's row comes with the repository)");
}
