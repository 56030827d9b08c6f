// The reference host's writing operations of kinds it does not keep: while it keeps objects, each
// is refused with a message naming the kind, so that a caller never takes nothing done for done.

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

#include "reposit/copy/rescflts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/export/depndcy.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refarchive.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"

int TRefRepository::insertServerObject(TRepServerObject* object) {
    return refusedKind("insertServerObject", {refArg(object)}, "servers");
}

int TRefRepository::deleteServerObject(TRepServerObject* object, int flag) {
    return refusedKind("deleteServerObject", {refArg(object), refArg(flag)}, "servers");
}

int TRefRepository::updateServerObject(TRepServerObject* object, int flag) {
    return refusedKind("updateServerObject", {refArg(object), refArg(flag)}, "servers");
}

int TRefRepository::insertServerNetwork(TRepServerNetwork* network) {
    return refusedKind("insertServerNetwork", {refArg(network)}, "server networks");
}

int TRefRepository::deleteServerNetwork(TRepServerNetwork* network, int flag) {
    return refusedKind("deleteServerNetwork", {refArg(network), refArg(flag)}, "server networks");
}

int TRefRepository::updateServerNetwork(TRepServerNetwork* network) {
    return refusedKind("updateServerNetwork", {refArg(network)}, "server networks");
}

int TRefRepository::saveYgExprList(TLoaderMapping* mapping) {
    return refusedKind("saveYgExprList", {refArg(mapping)}, "a mapping's metadata exchange lists");
}

int TRefRepository::saveYgExprList2(TLoaderMapping* mapping) {
    return refusedKind("saveYgExprList2", {refArg(mapping)}, "a mapping's metadata exchange lists");
}

int TRefRepository::saveMappingPart1(TLoaderMapping* mapping) {
    return refusedKind(
        "saveMappingPart1", {refArg(mapping)},
        "a mapping saved in parts (it keeps a mapping whole, as insertMapping and updateMapping give it)");
}

int TRefRepository::saveMappingPart2(TLoaderMapping* mapping) {
    return refusedKind(
        "saveMappingPart2", {refArg(mapping)},
        "a mapping saved in parts (it keeps a mapping whole, as insertMapping and updateMapping give it)");
}

int TRefRepository::saveProgramInfo(TLoaderMapping* mapping) {
    return refusedKind("saveProgramInfo", {refArg(mapping)}, "a mapping's ERP program information");
}

int TRefRepository::updateProgramInfo(TLoaderMapping* mapping) {
    return refusedKind("updateProgramInfo", {refArg(mapping)}, "a mapping's ERP program information");
}

int TRefRepository::insertRepositoryInfo(TObject* info) {
    return refusedKind("insertRepositoryInfo", {refArg(info)}, "repository information");
}

int TRefRepository::updateRepositoryInfo(TObject* info) {
    return refusedKind("updateRepositoryInfo", {refArg(info)}, "repository information");
}

int TRefRepository::deleteRepositoryInfo(const QvUString& repositoryName) {
    return refusedKind("deleteRepositoryInfo", {refArg(repositoryName)}, "repository information");
}

int TRefRepository::updatePermissions(TRepositObject* object, RWTPtrOrderedVector<TPermField>& permissions) {
    return refusedKind("updatePermissions", {refArg(object), refArg(permissions)},
                       "changes of permissions (a folder keeps the rights it was made with)");
}

int TRefRepository::updateObjectPermissions(TRepUser* user, TRepositObject* object,
                                            RWTPtrOrderedVector<TPermField>& permissions) {
    const int rc = hostCall("updateObjectPermissions", {refArg(user), refArg(object), refArg(permissions)});
    constexpr unsigned kFirstDeployKind = 93, kLastDeployKind = 96;
    if (user != nullptr && object != nullptr && object->getObjectType() >= kFirstDeployKind &&
        object->getObjectType() <= kLastDeployKind && !user->isSuperUser() &&
        user->getUserId() != object->getOwnerId()) {
        setAppErrorStr(u"Only the owner or an administrator may change the permissions.");
        return -1;
    }
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("updateObjectPermissions",
                   "changes of permissions (a folder keeps the rights it was made with)");
}

int TRefRepository::insertSAPStructure(TRepSAPStructure* structure) {
    return refusedKind("insertSAPStructure", {refArg(structure)}, "ERP structures");
}

int TRefRepository::insertSAPFunction(TRepSAPFunction* function) {
    return refusedKind("insertSAPFunction", {refArg(function)}, "ERP functions");
}

int TRefRepository::insertBusComponent(TRepBusComponent* component) {
    return refusedKind("insertBusComponent", {refArg(component)}, "business components");
}

int TRefRepository::insertBCF(TRepBCF* folder, int flag) {
    return refusedKind("insertBCF", {refArg(folder), refArg(flag)}, "business component folders");
}

int TRefRepository::updateBusComponent(TRepBusComponent* component) {
    return refusedKind("updateBusComponent", {refArg(component)}, "business components");
}

int TRefRepository::updateBCF(TRepBCF* folder) {
    return refusedKind("updateBCF", {refArg(folder)}, "business component folders");
}

int TRefRepository::deleteBusComponent(TRepBusComponent* component) {
    return refusedKind("deleteBusComponent", {refArg(component)}, "business components");
}

int TRefRepository::deleteBCF(TRepBCF* folder, int flag, int flag2) {
    return refusedKind("deleteBCF", {refArg(folder), refArg(flag), refArg(flag2)},
                       "business component folders");
}

int TRefRepository::setWorkflowDeleted(TWorkflow* workflow) {
    return refusedKind("setWorkflowDeleted", {refArg(workflow)},
                       "a workflow's deleted mark apart from its save");
}

int TRefRepository::logWorkletStart(TRepWorkletLog* log) {
    return refusedKind("logWorkletStart", {refArg(log)}, "run logs");
}

int TRefRepository::logTaskStart(TRepTaskLog* log) {
    return refusedKind("logTaskStart", {refArg(log)}, "run logs");
}

int TRefRepository::logWorkflowStart(TRepWorkflowLog* log) {
    return refusedKind("logWorkflowStart", {refArg(log)}, "run logs");
}

int TRefRepository::logSessWidgetEnd(TRepSessWidgInstLog* log) {
    return refusedKind("logSessWidgetEnd", {refArg(log)}, "run logs");
}

int TRefRepository::logSessionEnd(TRepSessTaskLog* log) {
    return refusedKind("logSessionEnd", {refArg(log)}, "run logs");
}

int TRefRepository::logWorkletEnd(TRepWorkletLog* log) {
    return refusedKind("logWorkletEnd", {refArg(log)}, "run logs");
}

int TRefRepository::logTaskEnd(TRepTaskLog* log) {
    return refusedKind("logTaskEnd", {refArg(log)}, "run logs");
}

int TRefRepository::logWorkflowEnd(TRepWorkflowLog* log) {
    return refusedKind("logWorkflowEnd", {refArg(log)}, "run logs");
}

int TRefRepository::deleteChildRepository(TRepositoryBase* child) {
    // Without kept objects the interface's own body runs, over the scripted operations it calls.
    if (!m_keepsObjects) return TRepositoryBase::deleteChildRepository(child);
    const int rc = hostCall("deleteChildRepository", {refArg(child)});
    return rc != 0 ? rc : notKept("deleteChildRepository", "repository information");
}

int TRefRepository::updateConnectionInfo() {
    // Without kept objects the interface's own body runs, over the scripted operations it calls.
    if (!m_keepsObjects) return TRepositoryBase::updateConnectionInfo();
    const int rc = hostCall("updateConnectionInfo", {});
    return rc != 0 ? rc : notKept("updateConnectionInfo", "repository information");
}

int TRefRepository::updateShortCuts() {
    return refusedKind("updateShortCuts", {}, "shortcuts' references to other repositories");
}

int TRefRepository::updateLocalShortcutRepId() {
    return refusedKind("updateLocalShortcutRepId", {}, "shortcuts' references to other repositories");
}

int TRefRepository::deleteSourceShortCut(TRepDBD* dbd, int flag) {
    // Without kept objects the interface's own body runs, over the scripted operations it calls.
    if (!m_keepsObjects) return TRepositoryBase::deleteSourceShortCut(dbd, flag);
    const int rc = hostCall("deleteSourceShortCut", {refArg(dbd), refArg(flag)});
    return rc != 0 ? rc : notKept("deleteSourceShortCut", "shortcuts to sources");
}

int TRefRepository::insertNormalField(TRepWidget* widget) {
    return refusedKind("insertNormalField", {refArg(widget)},
                       "a normalizer's field rows apart from its save");
}

int TRefRepository::deleteOrphanedWFLogs() {
    return refusedKind("deleteOrphanedWFLogs", {}, "run logs");
}

int TRefRepository::deleteDimension(TRepDimension* dimension, int flag) {
    return refusedKind("deleteDimension", {refArg(dimension), refArg(flag)}, "dimensions");
}

int TRefRepository::deleteCube(TRepCube* cube, int flag) {
    return refusedKind("deleteCube", {refArg(cube), refArg(flag)}, "cubes");
}

int TRefRepository::updateSeqCurrentValue(const char* sequenceName, unsigned currentValue) {
    return refusedKind(
        "updateSeqCurrentValue", {refArg(sequenceName), refArg(currentValue)},
        "a sequence's value set from outside (ids are only drawn, so that no two handles draw one id)");
}

int TRefRepository::copyObjectDeploy(unsigned destType, unsigned destId, unsigned objectType,
                                     unsigned objectId, int handedThrough, TRepositoryBase* source,
                                     RWTPtrSortedVector<sequenceIdInfo_t>* sequenceInfo) {
    return refusedKind("copyObjectDeploy",
                       {refArg(destType), refArg(destId), refArg(objectType), refArg(objectId),
                        refArg(handedThrough), refArg(source), refArg(sequenceInfo)},
                       "a deployment run by the repository itself (the library's table steps deploy)");
}

int TRefRepository::copyRepository(const QvUString& target) {
    return refusedKind("copyRepository", {refArg(target)}, "copies of the whole repository");
}
