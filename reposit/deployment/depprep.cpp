// Preparing a deployment before any row is copied: collecting what the deployed folder or group
// depends on, checking names against the target, asking the host its decisions, matching and
// checking dependent folders, and deciding which dependent objects are copied or mapped.

#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/compare/cmpmgr.h"
#include "reposit/dbtypes/tprof.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/trepdgrp.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tplugin.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"

namespace {

// Local and global ids share one 32-bit answer: a folder of a global repository travels as its id
// plus 0x7FFFFFFF, so an answer above this value is global and is reduced by it. Global folder 5
// is sent as 2147483652 and comes back as 5, while local folder 5 stays 5. This holds only while
// local ids do not exceed 0x7FFFFFFF. The value must equal kMatchGlobalOffset, with which
// createSharedSubjNames and createOverrideNames encode the ids that getUserInput and
// doReplaceFolder decode with this one.
constexpr uint32_t kDepprepGlobalOffset = 0x7FFFFFFFu;
// Dialogues that repeat until the host gives an acceptable answer stop after this many rounds, so
// that a host that keeps answering the same way cannot hold the deployment forever.
constexpr int kMaxRounds = 100;

// Goes in front of the texts reportFailure sends. The two markers below precede messages after
// which the deployment still goes on. In compareCnxList a marker is joined to the message before
// formatting and so becomes part of the format string; it must hold no percent sign.
const QvUChar kDepprepErrorPrefix[] = u"ERR-RGBError: ";
const QvUChar kDepprepWarnMarker[] = u"ERR-WARN";
const QvUChar kErrorMarker[] = u"ERR-RGB";

// Numbers of the id pools, handed to pool(), mapId and setNewId. An old id is looked up within one
// pool, so the same number must be used wherever a kind of object is mapped; all five kinds of
// connection share kCnxSeq.
enum : int {
    kDepprepSubjSeq = 6,
    kDepprepServSeq = 30,
    kDepprepUserSeq = 31,
    kCnxSeq = 44,
    kDepprepLabelSeq = 51,
    kDepprepSrvNetSeq = 54
};
constexpr int kProfResSeq = 56;

QvUString depprepMsg(int n) {
    return qvGetMsg(n);
}

// The name a connection has in the target: its new one, else its own.
const QvUString& cnxTargetName(const cnxInfo_t& cnx) {
    return cnx.newName.isEmpty() ? cnx.name : cnx.newName;
}

// The text folded unit by unit, so that texts equal ignoring case give one key.
QvUString hashKey(const QvUString& text) {
    // Folding replaces each unit in place, so the key has the length of the text, and "Sales" and
    // "SALES" give the same key. Keys serve lookups only; messages show the names as they were
    // written.
    std::u16string folded(text.c_str(), text.length());
    for (char16_t& c : folded) c = qvUFoldCase(c);
    return QvUString(folded.c_str(), folded.size());
}

// Gives null for a null pointer and for a list entry of another class, so a caller must test the
// result before use.
TRepositObject* asObject(TObject* o) {
    return dynamic_cast<TRepositObject*>(o);
}

// The first connection of the type with that name (ignoring case) in list, or null.
TRepositObject* findCnx(const RWTPtrOrderedVector<TObject>* list, uint32_t cnxType, const QvUString& name) {
    // A list that was never loaded counts as empty, which lets checkCnxNames search without
    // testing its lists first.
    if (list == nullptr) return nullptr;
    for (TObject* o : *list) {
        TRepositObject* c = asObject(o);
        if (c && c->getObjectType() == cnxType && c->getDispName().equalsIgnoreCase(name)) return c;
    }
    return nullptr;
}

// Frees the entries before the list, since deleting the list alone would leave them behind. The
// pointer is taken by reference and reset to null, so that a member can be tested, destroyed again
// or refilled afterwards.
template <class T>
void depprepDestroyList(T*& list) {
    if (list) list->clearAndDestroy();
    delete list;
    list = nullptr;
}

// Formats in UTC through gmtime_r, so the text does not depend on the time zone of the machine: 0
// gives 01/01/1970 00:00:00. The buffer of 32 leaves room for the 19 characters of the format.
QvUString timeText(uint32_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    gmtime_r(&t, &parts);
    char buf[32];
    std::strftime(buf, sizeof buf, "%m/%d/%Y %H:%M:%S", &parts);
    return QvUString(buf);
}

}  // namespace

// ---- the host's table access: operations a deploying host supplies ----

int TDeployTableAccess::findFolderByName(const QvUString&, int, const QvUString&, uint32_t&, int&) {
    // Each of these defaults answers -1 and not an empty result. The callers take a non-zero
    // result as a failure, so a host that leaves an operation out stops the step that needs it,
    // where an empty result would read as "nothing found" and let the deployment go on.
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::listServers(RWTPtrOrderedVector<serverInfo_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::listServerNetworks(RWTPtrOrderedVector<TObject>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::listProfileResources(RWTPtrOrderedVector<TObject>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
// The last argument carries the id of a folder that stands in the way, 0 meaning none.
// getUserInput refuses the deployment of a group for any other value and looks the id up in the
// target's folder list to name it.
int TDeployTableAccess::checkTargetFolders(const RWTValOrderedVector<uint32_t>&, uint32_t&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getMapVarPersistedValues(int, uint32_t, int, RWTValOrderedVector<uint32_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::hasWfVarPersistedValues(int, uint32_t, int, int&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::hasProgramInfo(int, uint32_t, int, int&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::hasDependencyInfo(int, uint32_t, int, int&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::hasWfSessLogs(int, uint32_t, int, int&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
// The last argument may come back with a list of references, which the caller then owns:
// findDependentGlobalSubjects takes its entries over and resets the pointer, and the other callers
// destroy what is left. It can be set on entry too, because the folder walks call this repeatedly
// with one pointer.
int TDeployTableAccess::getDependentFolders(uint32_t, int, int, RWTPtrOrderedVector<subjectInfo_t>&,
                                            RWTValOrderedVector<uint32_t>&,
                                            RWTPtrOrderedVector<skipInfo_t>*&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
// Both results are flags, and doReplaceFolder gives up the replacement when either is non-zero,
// each with a message of its own.
int TDeployTableAccess::checkReplaceFolder(uint32_t, int&, int&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getDependentConnections(uint32_t, int, int, RWTPtrOrderedVector<cnxInfo_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getDependentPlugins(int, uint32_t, int, RWTPtrOrderedVector<TRepPlugin>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getDependentServers(uint32_t, int, int, RWTPtrOrderedVector<serverInfo_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getDependentServerNetworks(uint32_t, int, int, RWTPtrOrderedVector<TObject>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getDependentProfResources(uint32_t, int, int,
                                                  RWTPtrOrderedVector<profResourceInfo_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
// Answers only yes or no, so that findDependentGlobalSubjects can end early and call
// getGlobalReferences just when there is something to collect.
int TDeployTableAccess::hasGlobalReferences(uint32_t, int, int, int&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getGlobalReferences(uint32_t, int, int, RWTPtrOrderedVector<skipInfo_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getGlobalDependentFolders(RWTPtrOrderedVector<skipInfo_t>&,
                                                  RWTPtrOrderedVector<subjectInfo_t>&,
                                                  RWTValOrderedVector<uint32_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getMetaExtContainers(int, uint32_t, int, RWTPtrOrderedVector<MetaExtKey_t>&,
                                             RWTPtrOrderedVector<ObjDbAssoc_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::updateFromMapplets(int, const RWTValOrderedVector<uint32_t>&,
                                           RWTPtrOrderedVector<subjectInfo_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getGlobalMappletRefs(const RWTValOrderedVector<uint32_t>&,
                                             RWTPtrOrderedVector<skipInfo_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::updateFromGlobalMapplets(RWTPtrOrderedVector<skipInfo_t>&,
                                                 RWTPtrOrderedVector<subjectInfo_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getCopySubjInfo(uint32_t, const QvUString&, TCopySubjInfo&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getCopyDGroupInfo(uint32_t, TCopyDGroupInfo&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::markDGroup(uint32_t, uint32_t) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getDGroupVersions(uint32_t, RWTPtrOrderedVector<TRepVersionProps>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::getDGroupSubjects(uint32_t, RWTPtrOrderedVector<subjectInfo_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
// An empty text means no conflict. Any other text is put into the message with which
// copyDGroupCheck refuses the group.
int TDeployTableAccess::findDGroupConflict(uint32_t, QvUString&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}

// ---- small helpers ----

int TDeployManager::askHost(OBJMGR_NOTIFY& q, int kind, int minusOneOnly, uint32_t& answer,
                            RWTPtrOrderedVector<newName_t>* replyItems) {
    // Sends one question and returns 0 for an accepted reply, -1 when the notice failed and -2
    // when the host cancelled. answer is written only on 0. copyPreCheck returns the code of
    // getUserInput unchanged, so its caller can tell a cancel from an error.
    q.kind = kind;
    q.repository = m_tgtAccess ? m_tgtAccess->getRepository() : nullptr;
    std::unique_ptr<OBJMGR_NOTIFY> reply;
    const int rc = sendDeployNotice(q, reply);
    // The items are freed whether or not the sending worked, so that one q can be filled again for
    // the next question. The other fields keep their values, and a caller must set subjectType and
    // answer again where the next question needs different ones.
    q.items.clearAndDestroy();
    if (rc != 0) return -1;
    // With minusOneOnly just a cancel of exactly -1 refuses, and other values pass as answered;
    // without it any non-zero value refuses. A cancel of 1 is therefore -2 for question 20 but an
    // accepted reply for question 36.
    if (minusOneOnly ? reply->cancel == -1 : reply->cancel != 0) return -2;
    answer = reply->answer;
    if (replyItems) {
        // The records change owner: they go to the caller's list, and the reply's list is then
        // cleared without destroying them. The caller has to call clearAndDestroy on its list,
        // also when it rejects the answer.
        for (newName_t* item : reply->items) replyItems->append(item);
        reply->items.clear();
    }
    return 0;
}

// Sends the present setting as the proposed answer and brings the host's reply down to 0 or 1. yes
// is written only on success, so after an error or a cancel it still holds the answer to an
// earlier question. A yesMsg of 0 leaves out the report for both answers.
int TDeployManager::askYesNo(OBJMGR_NOTIFY& q, int kind, uint32_t sent, int& yes, int yesMsg, int noMsg) {
    q.answer = sent;
    uint32_t answer = 0;
    const int rc = askHost(q, kind, 0, answer);
    if (rc != 0) return rc;
    yes = answer != 0 ? 1 : 0;
    if (yesMsg != 0) reportInfo(depprepMsg(yes ? yesMsg : noMsg).c_str(), 1);
    return 0;
}

// Records the error without reporting it and returns -1, so that a caller can leave with "return
// failInternal(...)".
int TDeployManager::failInternal(const QvUString& text) {
    m_appErrNo = 220;
    m_appErrMsg = text;
    return -1;
}

// The host sees the text with the error prefix, while the stored error message keeps the plain
// text.
int TDeployManager::reportFailure(const QvUString& text) {
    reportInfo((QvUString(kDepprepErrorPrefix) + text).c_str(), 1);
    return failInternal(text);
}

// Enters a dependent object in the list of things to copy. The entry is provisional: the compare
// steps take it out again through takeOutOfCopy when an object of the target is used instead.
// m_subjects owns the record.
void TDeployManager::addDependentSubject(int objectType, uint32_t id, const QvUString& name) {
    auto* subject = new dependentItem_t;
    subject->destType = 9;
    subject->destId = 0;
    subject->objectId = id;
    subject->objectType = objectType;
    subject->name = name;
    m_subjects.append(subject);
}

// Turns a planned copy into a mapping: the subject is freed and its id is paired with newId in the
// pool. Only the first subject of that type and id is removed, and without one nothing is mapped.
// The result, 1 or 0, tells the caller which of the two happened.
int TDeployManager::takeOutOfCopy(int subjectType, uint32_t id, uint32_t newId, int seqType,
                                  uint32_t idFlags) {
    for (size_t i = 0; i < m_subjects.entries(); ++i) {
        dependentItem_t* s = m_subjects[i];
        if (s->objectType != subjectType || s->objectId != id) continue;
        delete m_subjects.removeAt(i);
        mapId(seqType, id, newId, idFlags);
        return 1;
    }
    return 0;
}

// Pairs a source id with its id in the target. A sequence type without a pool is passed over. A
// newId of 0 is stored like any other value; compareServerNetworks files a source network that way
// when the target has none of its name.
void TDeployManager::mapId(int seqType, uint32_t oldId, uint32_t newId, uint32_t idFlags) {
    TSeqIdPool* p = pool(seqType);
    if (p == nullptr) return;
    if (sequenceIdInfo_t* old = p->idMap.find(oldId, 0)) {
        // An object is decided once; a later decision replaces the earlier one.
        old->newId = newId;
        old->idFlags = idFlags;
        return;
    }
    auto* entry = new sequenceIdInfo_t;
    entry->oldId = oldId;
    entry->newId = newId;
    entry->idFlags = idFlags;
    p->idMap.insert(entry);
}

// ---- dependent objects ----

int TDeployManager::checkDependencies(int objectType, uint32_t objectId) {
    // The order matters: findDependentLocalSubjects may leave references in m_globalSkipInfos,
    // which findDependentGlobalSubjects then uses up. findDependentConnections also reads
    // m_srcCnxList, so fetchAllGlobalObjects must have run before this method, as copyPreCheck
    // arranges. The first step that fails ends the walk with its code.
    int rc = 0;
    if ((rc = findDependentPlugins(objectType, objectId)) != 0) return rc;
    if ((rc = setContainersForMetaExts(objectType, objectId)) != 0) return rc;
    if ((rc = findDependentConnections(objectType, objectId)) != 0) return rc;
    if ((rc = findDependentServers(objectType, objectId)) != 0) return rc;
    if ((rc = findDependentLocalSubjects(objectType, objectId)) != 0) return rc;
    if ((rc = findDependentGlobalSubjects(objectType, objectId)) != 0) return rc;
    if ((rc = findDependentServerNetworks(objectType, objectId)) != 0) return rc;
    return findDependentProfResources(objectType, objectId);
}

namespace {
// The cases are single bits, but the switch compares the whole value: 4 gives "reader", while a
// combination such as 5 falls to "unknown".
const char* pluginKindWord(uint32_t kind) {
    switch (kind) {
        case 1:
            return "domain";
        case 2:
            return "database";
        case 4:
            return "reader";
        case 8:
            return "writer";
        case 16:
            return "relational connection";
        case 32:
            return "application connection";
        case 64:
            return "ftp connection";
        case 128:
            return "external loader connection";
        case 256:
            return "mqueue connection";
        default:
            return "unknown";
    }
}
}  // namespace

// Leaves in m_dependentPlugins just what the target lacks. A plug-in without an equal there is
// kept whole; one with an equal is kept only with the components whose kind the target's plug-in
// does not have. getUserInput shows the list to the host as question 59. Within one repository
// nothing can be lacking, and the method returns before touching the list.
int TDeployManager::findDependentPlugins(int objectType, uint32_t objectId) {
    if (isSameRepo()) return 0;
    m_dependentPlugins.clearAndDestroy();
    RWTPtrOrderedVector<TRepPlugin> source(8), target(8);
    if (m_srcAccess->getDependentPlugins(objectType, objectId, m_deployMode, source) != 0) {
        source.clearAndDestroy();
        return accessFailed(m_srcAccess);
    }
    if (source.isEmpty()) return 0;
    // Error 140 is let through: the comparison goes on with the list as it stands, and if that is
    // empty every source plug-in counts as lacking. Any other error of the target ends the step.
    if (m_tgtRepository->fetchMMDPlugins(target) != 0 && m_tgtRepository->getAppErrNo() != 140) {
        source.clearAndDestroy();
        target.clearAndDestroy();
        m_appErrNo = m_tgtRepository->getAppErrNo();
        m_appErrMsg = m_tgtRepository->getAppErrorStr();
        return -1;
    }
    // The walk runs backwards because removeAt(i) moves up the entries behind i. A removed plug-in
    // belongs to m_dependentPlugins from then on, and what stays in source is freed at the end.
    for (size_t i = source.entries(); i-- > 0;) {
        TRepPlugin* plugin = source[i];
        TRepPlugin* match = nullptr;
        for (TRepPlugin* t : target)
            if (*t == *plugin) {
                match = t;
                break;
            }
        if (match == nullptr) {
            m_dependentPlugins.append(source.removeAt(i));
            reportInfo((QvUString(kErrorMarker) + QvUString::format(depprepMsg(51181).c_str(),
                                                                    plugin->getName().c_str(),
                                                                    plugin->getVendorName().c_str()))
                           .c_str(),
                       1);
            continue;
        }
        RWTPtrOrderedVector<TRepPluginComponent>* comps = plugin->getComponents();
        if (comps) {
            // Kinds are compared, not single components. If the source plug-in has kinds 4 and 8
            // and its equal in the target has kind 4, the component of kind 4 is deleted and the
            // one of kind 8 stays and is reported as "writer".
            std::unordered_set<uint32_t> present;
            if (RWTPtrOrderedVector<TRepPluginComponent>* have = match->getComponents())
                for (TRepPluginComponent* c : *have) present.insert(c->getComponentType());
            for (size_t k = comps->entries(); k-- > 0;) {
                const uint32_t kind = (*comps)[k]->getComponentType();
                if (present.count(kind)) {
                    delete comps->removeAt(k);
                } else {
                    reportInfo((QvUString(kErrorMarker) +
                                QvUString::format(depprepMsg(51311).c_str(), plugin->getName().c_str(),
                                                  QvUString(pluginKindWord(kind)).c_str()))
                                   .c_str(),
                               1);
                }
            }
        }
        // A plug-in with no component list, or with none left after the removal above, is complete
        // in the target; it stays in source and is freed there.
        if (comps && !comps->isEmpty()) m_dependentPlugins.append(source.removeAt(i));
    }
    source.clearAndDestroy();
    target.clearAndDestroy();
    return 0;
}

// Reads the object's container associations into m_objDbAssocs, then lists the extension
// definitions of the source and of the target, each as a key of object type, database type and
// template id with its name. On a failure the error is taken from the repository that failed, and
// the sets filled so far stay in the members.
int TDeployManager::setContainersForMetaExts(int objectType, uint32_t objectId) {
    if (isSameRepo()) return 0;
    QVASSERT(m_objDbAssocs.isEmpty());
    RWTPtrOrderedVector<MetaExtKey_t> keys(64);
    if (m_srcAccess->getMetaExtContainers(objectType, objectId, m_deployMode, keys, m_objDbAssocs) != 0) {
        keys.clearAndDestroy();
        return accessFailed(m_srcAccess);
    }
    keys.clearAndDestroy();
    // set is a reference to the member pointer itself, so the list created inside the loop lands
    // in m_srcMetaExtContainers or m_tgtMetaExtContainers and not in a copy of the pointer.
    struct Side {
        TRepositoryBase* repository;
        RWTPtrOrderedVector<MetaExtKey_t>*& set;
    } sides[] = {{m_srcRepository, m_srcMetaExtContainers}, {m_tgtRepository, m_tgtMetaExtContainers}};
    for (Side& side : sides) {
        QVASSERT(side.set == nullptr);
        depprepDestroyList(side.set);
        side.set = new RWTPtrOrderedVector<MetaExtKey_t>(64);
        RWTPtrOrderedVector<TRepMMDMetaExt> definitions(16);
        const int rc = side.repository->fetchMetaExtDefinitions(1, 1, definitions);
        if (rc == 0)
            for (TRepMMDMetaExt* d : definitions) {
                auto* key = new MetaExtKey_t;
                key->firstKey = d->getMxObjectType();
                key->secondKey = static_cast<uint32_t>(d->getDbType());
                key->thirdKey = d->getTemplateId();
                key->name = d->getName();
                side.set->append(key);
            }
        definitions.clearAndDestroy();
        if (rc != 0) {
            m_appErrNo = side.repository->getAppErrNo();
            m_appErrMsg = side.repository->getAppErrorStr();
            return -1;
        }
    }
    return 0;
}

int TDeployManager::findDependentConnections(int objectType, uint32_t objectId) {
    trace("findDependentConnections");
    if (!QVASSERT(objectId != 0)) return -1;
    RWTPtrOrderedVector<cnxInfo_t> found(16);
    if (m_srcAccess->getDependentConnections(objectId, objectType, m_deployMode, found) != 0) {
        found.clearAndDestroy();
        return accessFailed(m_srcAccess);
    }
    // Each row ties a connection type to its list, its heading and the subject type under which it
    // is copied; a connection of a type without a row is left out. Type 75 goes to m_ftpCnxs and
    // becomes a subject of type 12, the number with which compareFtpConnections looks for it
    // again. The subject types here and in the compare methods must therefore agree.
    struct Category {
        uint32_t cnxType;
        RWTPtrOrderedVector<cnxInfo_t>& list;
        int heading;
        int subjectType;
    } categories[] = {{73, m_dbCnxs, 12410, 11},
                      {75, m_ftpCnxs, 12411, 12},
                      {76, m_loaderCnxs, 12412, 13},
                      {77, m_queueCnxs, 12861, 16},
                      {74, m_appCnxs, 12412, 17}};
    for (Category& c : categories) {
        reportInfo(depprepMsg(c.heading).c_str(), 1);
        const size_t before = c.list.entries();
        for (cnxInfo_t* cnx : found)
            if (cnx->cnxType == c.cnxType && !c.list.contains(cnx)) c.list.append(new cnxInfo_t(*cnx));
        // Only the connections added now become subjects, so that each is deployed once.
        for (size_t i = before; i < c.list.entries(); ++i) {
            cnxInfo_t* cnx = c.list[i];
            // isFound needs the id, type and subtype to agree with an entry of m_srcCnxList;
            // presence in m_srcCnxList2 alone does not count. compareCnxList later takes a
            // connection without isFound out of the copy and maps it to 0xFFFFFFFF.
            if (m_srcCnxList) {
                for (TObject* o : *m_srcCnxList) {
                    TRepositObject* g = asObject(o);
                    if (g && g->getObjectId() == cnx->id && g->getObjectType() == cnx->cnxType &&
                        g->getObjectSubType() == cnx->cnxSubtype) {
                        cnx->isFound = 1;
                        break;
                    }
                }
            }
            addDependentSubject(c.subjectType, cnx->id, cnx->name);
        }
    }
    // The category lists hold copies, so everything in found can be freed, including connections
    // that had no category.
    found.clearAndDestroy();
    return 0;
}

int TDeployManager::findDependentServers(int objectType, uint32_t objectId) {
    trace("findDependentServers");
    reportInfo(depprepMsg(12413).c_str(), 1);
    RWTPtrOrderedVector<serverInfo_t> found(8);
    if (m_srcAccess->getDependentServers(objectId, objectType, m_deployMode, found) != 0) {
        found.clearAndDestroy();
        return accessFailed(m_srcAccess);
    }
    // A server already known is freed here, and a new one changes owner. found is then emptied
    // with clear(), since destroying its entries would free servers that m_dependentServers holds.
    for (serverInfo_t* server : found) {
        if (m_dependentServers.contains(server))
            delete server;
        else
            m_dependentServers.append(server);
    }
    found.clear();
    for (serverInfo_t* server : m_dependentServers) addDependentSubject(10, server->id, server->name);
    return 0;
}

// The list lives until compareServerNetworks frees it and resets the pointer, which is why the
// pointer is expected to be null here. It is matched there only when session logs are copied, a
// decision that getUserInput has yet to make at this point.
int TDeployManager::findDependentServerNetworks(int objectType, uint32_t objectId) {
    trace("findDependentServerNetworks");
    QVASSERT(m_srcServerNetworks == nullptr);
    depprepDestroyList(m_srcServerNetworks);
    m_srcServerNetworks = new RWTPtrOrderedVector<TObject>(8);
    if (m_srcAccess->getDependentServerNetworks(objectId, objectType, m_deployMode, *m_srcServerNetworks) !=
        0)
        return accessFailed(m_srcAccess);
    return 0;
}

int TDeployManager::findDependentLocalSubjects(int objectType, uint32_t objectId) {
    trace("findDependentLocalSubjects");
    if (!QVASSERT(objectId != 0)) return -1;
    reportInfo(depprepMsg(12414).c_str(), 1);
    RWTValOrderedVector<uint32_t> mapplets(16);
    const int third = objectType == 1 ? m_deployMode : isSameRepo();
    if (m_srcAccess->getDependentFolders(objectId, objectType, third, m_localDepSubjects, mapplets,
                                         m_globalSkipInfos) != 0)
        return accessFailed(m_srcAccess);
    // Both updates work on m_localDepSubjects with the mapplet ids that the query above has just
    // delivered, so they have to follow it. The first asks the source itself, the second its
    // global repository.
    if (updateLastSavedFromLocalMapplets(mapplets, 0) != 0) return -1;
    if (updateLastSavedFromGlobalMapplets(mapplets) != 0) return -1;
    return 0;
}

// Collects for the deployment itself: the folders go to m_globalDepSubjects, and references that
// findDependentLocalSubjects left in m_globalSkipInfos are used up. The last two arguments keep
// the check for a global repository on and read from the source.
int TDeployManager::findDependentGlobalSubjects(int objectType, uint32_t objectId) {
    return findDependentGlobalSubjects(objectType, objectId, m_globalDepSubjects, m_globalSkipInfos, 0, 1);
}

// Works in two stages: a delivers the references to global objects, and g the folders behind them.
// References handed in through skipInfos are added, after which that list is gone and the pointer
// null. With noGlobalCheck set, the test for a source global repository and the mapplet update are
// left out, because the update works on m_globalDepSubjects and not on list; folder analysis calls
// it that way with lists of its own.
int TDeployManager::findDependentGlobalSubjects(int objectType, uint32_t objectId,
                                                RWTPtrOrderedVector<subjectInfo_t>& list,
                                                RWTPtrOrderedVector<skipInfo_t>*& skipInfos,
                                                int noGlobalCheck, int fromSource) {
    trace("findDependentGlobalSubjects1");
    reportInfo(depprepMsg(12417).c_str(), 1);
    TDeployTableAccess* a = fromSource ? m_srcAccess : m_tgtAccess;
    // With m_isLocalToGlobal set, the target's own access finds the folders behind the source's
    // references, otherwise m_srcGlobalAccess does. findAllDependentFolders chooses in the same
    // way, and the two must agree.
    TDeployTableAccess* g =
        fromSource ? (m_isLocalToGlobal ? m_tgtAccess : m_srcGlobalAccess) : m_tgtGlobalAccess;
    // References already at hand prove that there are some, so hasGlobalReferences is asked only
    // when skipInfos is null or empty.
    int refs = skipInfos && !skipInfos->isEmpty() ? 1 : 0;
    if (!refs && a->hasGlobalReferences(objectId, objectType, m_deployMode, refs) != 0)
        return accessFailed(a);
    if (!refs) {
        reportInfo(depprepMsg(12418).c_str(), 1);
        return 0;
    }
    trace("findDependentGlobalSubjects2");
    RWTPtrOrderedVector<skipInfo_t> references(16);
    if (a->getGlobalReferences(objectId, objectType, m_deployMode, references) != 0) {
        references.clearAndDestroy();
        return accessFailed(a);
    }
    if (skipInfos) {
        // references takes the records over; clear() then empties the old list without freeing
        // them. From here on each way out has to destroy references.
        for (skipInfo_t* s : *skipInfos) references.append(s);
        skipInfos->clear();
        delete skipInfos;
        skipInfos = nullptr;
    }
    if (references.isEmpty()) return 0;
    // A source without a global repository is reported but is no error: the references are dropped
    // and the result is 0. With noGlobalCheck this test is left out, and a missing g fails the
    // call instead.
    if (m_srcRepository->getGlobalRepository() == nullptr && !noGlobalCheck) {
        reportInfo(depprepMsg(12419).c_str(), 1);
        references.clearAndDestroy();
        return 0;
    }
    if (g == nullptr) {
        references.clearAndDestroy();
        return failInternal(
            u"Internal error: global references exist, but no global repository is available!");
    }
    trace("findDependentGlobalSubjects3");
    RWTValOrderedVector<uint32_t> mapplets(16);
    const int rc = g->getGlobalDependentFolders(references, list, mapplets);
    references.clearAndDestroy();
    if (rc != 0) return accessFailed(g);
    if (!noGlobalCheck && updateLastSavedFromLocalMapplets(mapplets, 1) != 0) return -1;
    return 0;
}

// global picks both the access and the list that is brought up to date: m_srcGlobalAccess with
// m_globalDepSubjects, or m_srcAccess with m_localDepSubjects. No global repository means nothing
// to do, while a global repository that has no access is an error.
int TDeployManager::updateLastSavedFromLocalMapplets(const RWTValOrderedVector<uint32_t>& ids, int global) {
    trace("updateLastSavedFromLocalMapplets");
    if (global && m_srcRepository->getGlobalRepository() == nullptr) return 0;
    TDeployTableAccess* a = global ? m_srcGlobalAccess : m_srcAccess;
    if (a == nullptr) return failInternal(u"Internal error: no global repository is available!");
    if (a->updateFromMapplets(global, ids, global ? m_globalDepSubjects : m_localDepSubjects) != 0)
        return accessFailed(a);
    return 0;
}

// Asks the source which global objects the given mapplets refer to and has the global repository
// update m_localDepSubjects from them. Without such references nothing more is needed. With even
// one, a missing global repository fails the step, unlike in findDependentGlobalSubjects, which
// only reports it.
int TDeployManager::updateLastSavedFromGlobalMapplets(const RWTValOrderedVector<uint32_t>& ids) {
    trace("updateLastSavedFromGlobalMapplets1");
    RWTPtrOrderedVector<skipInfo_t> references(16);
    if (m_srcAccess->getGlobalMappletRefs(ids, references) != 0) {
        references.clearAndDestroy();
        return accessFailed(m_srcAccess);
    }
    if (references.isEmpty()) return 0;
    if (m_srcRepository->getGlobalRepository() == nullptr || m_srcGlobalAccess == nullptr) {
        references.clearAndDestroy();
        reportInfo(depprepMsg(12422).c_str(), 1);
        return failInternal(depprepMsg(12422));
    }
    trace("updateLastSavedFromGlobalMapplets2");
    const int rc = m_srcGlobalAccess->updateFromGlobalMapplets(references, m_localDepSubjects);
    references.clearAndDestroy();
    return rc != 0 ? accessFailed(m_srcGlobalAccess) : 0;
}

// Profile resources are collected for folders only; a group returns before the query. Entries from
// before this call already have their subjects, so only those behind the old end of the list are
// added.
int TDeployManager::findDependentProfResources(int objectType, uint32_t objectId) {
    if (objectType != 1) return 0;
    trace("findDependentProfResources");
    reportInfo(depprepMsg(51404).c_str(), 1);
    const size_t before = m_profResources.entries();
    if (m_srcAccess->getDependentProfResources(objectId, objectType, m_deployMode, m_profResources) != 0)
        return accessFailed(m_srcAccess);
    for (size_t i = before; i < m_profResources.entries(); ++i)
        addDependentSubject(21, m_profResources[i]->id, m_profResources[i]->name);
    return 0;
}

// ---- names ----

int TDeployManager::fetchAndCheckUsers() {
    if (!QVASSERT(m_srcRepository != nullptr && m_tgtRepository != nullptr)) return -1;
    RWTPtrOrderedVector<TRepUser> source(16), target(16);
    int rc = m_srcRepository->listAllUsers(source, 0, 0);
    if (rc == 0) rc = m_tgtRepository->listAllUsers(target, 0, 0);
    if (rc == 0) {
        // The first target user of each folded name, so that each source user is matched in log n.
        std::unordered_map<QvUString, TRepUser*> byName;
        for (TRepUser* u : target) byName.emplace(hashKey(u->getUserName()), u);
        for (TRepUser* u : source) {
            auto it = byName.find(hashKey(u->getUserName()));
            if (it == byName.end()) continue;
            // An id the pool already holds is left alone, so an earlier decision outlasts this
            // one. A new entry names the target user in presetId and keeps newId at 0. A source
            // user without a namesake gets no entry.
            if (TSeqIdPool* p = pool(kDepprepUserSeq)) {
                if (p->idMap.find(u->getObjectId(), 0)) continue;
                auto* entry = new sequenceIdInfo_t;
                entry->oldId = u->getObjectId();
                entry->newId = 0;
                entry->presetId = it->second->getObjectId();
                p->idMap.insert(entry);
                reportInfo(QvUString::format(u"User %s is mapped to user %s of the target repository.",
                                             u->getUserName().c_str(), it->second->getUserName().c_str())
                               .c_str(),
                           1);
            }
        }
    }
    source.clearAndDestroy();
    target.clearAndDestroy();
    return rc != 0 ? -1 : 0;
}

// Maps source labels to target labels; copyPreCheck calls it in mode 9 only. Within one repository
// a label maps to itself, otherwise to the label of the same name ignoring case, and one without a
// namesake stays unmapped. Labels with id 0 are skipped on both sides. A failing setNewId does not
// end the loop: rc keeps the -1, the other labels are still handled and both lists are freed.
int TDeployManager::fetchAndCheckLabels() {
    if (!QVASSERT(m_srcRepository != nullptr && m_tgtRepository != nullptr)) return -1;
    RWTPtrOrderedVector<TRepLabel> source(16), target(16);
    if (m_srcRepository->listAllLabels(source) != 0) {
        source.clearAndDestroy();
        return -1;
    }
    if (source.isEmpty()) return 0;
    int rc = 0;
    if (isSameRepo()) {
        for (TRepLabel* l : source)
            if (l->getObjectId() != 0 && setNewId(kDepprepLabelSeq, l->getObjectId(), l->getObjectId()) != 0)
                rc = -1;
    } else if ((rc = m_tgtRepository->listAllLabels(target)) == 0 && !target.isEmpty()) {
        std::unordered_map<QvUString, TRepLabel*> byName;
        for (TRepLabel* l : target)
            if (l->getObjectId() != 0) byName.emplace(hashKey(l->getObjectName()), l);
        for (TRepLabel* l : source) {
            if (l->getObjectId() == 0) continue;
            auto it = byName.find(hashKey(l->getObjectName()));
            if (it == byName.end()) continue;
            if (setNewId(kDepprepLabelSeq, l->getObjectId(), it->second->getObjectId()) != 0) rc = -1;

            reportInfo(QvUString::format(u"Label %s is mapped to label %s of the target repository.",
                                         l->getObjectName().c_str(), it->second->getObjectName().c_str())
                           .c_str(),
                       1);
        }
    }
    source.clearAndDestroy();
    target.clearAndDestroy();
    return rc != 0 ? -1 : 0;
}

// Loads the connection lists that findDependentConnections, checkCnxNames and createUniqueCnxName
// read, so it has to run before them. Existing lists are destroyed first, so that a second run
// does not add to them. Within one repository the target lists are not loaded, and those methods
// use the source's lists in their place.
int TDeployManager::fetchAllGlobalObjects() {
    depprepDestroyList(m_srcCnxList);
    depprepDestroyList(m_srcCnxList2);
    m_srcCnxList = new RWTPtrOrderedVector<TObject>(64);
    m_srcCnxList2 = new RWTPtrOrderedVector<TObject>(64);
    if (m_srcRepository->listGlobalObjects(*m_srcCnxList, *m_srcCnxList2, 0, 4, 0) != 0) return -1;
    if (isSameRepo()) return 0;
    depprepDestroyList(m_tgtCnxList);
    depprepDestroyList(m_tgtCnxList2);
    m_tgtCnxList = new RWTPtrOrderedVector<TObject>(64);
    m_tgtCnxList2 = new RWTPtrOrderedVector<TObject>(64);
    if (m_tgtRepository->listGlobalObjects(*m_tgtCnxList, *m_tgtCnxList2, 0, 4, 0) != 0) return -1;
    return 0;
}

// Looks up in the target what the deployment wants to bring along. The ids and marks recorded here
// are what getUserInput shows and compareConflicts decides on, so it runs before both. Folder
// names are checked only when a folder is deployed, not for a group.
int TDeployManager::checkNames(int destType, uint32_t destId, int objectType, uint32_t) {
    if (objectType == 1)
        for (subjectInfo_t* s : m_subjectInfos)
            if (checkSubjectNames(s, destType, destId) != 0) return -1;
    for (cnxInfo_t* c : m_dbCnxs)
        if (checkDatabaseNames(c, destType, destId) != 0) return -1;
    for (cnxInfo_t* c : m_queueCnxs)
        if (checkMQConnNames(c, destType, destId) != 0) return -1;
    for (cnxInfo_t* c : m_ftpCnxs)
        if (checkFtpNames(c, destType, destId) != 0) return -1;
    for (cnxInfo_t* c : m_loaderCnxs)
        if (checkLoaderNames(c, destType, destId) != 0) return -1;
    for (cnxInfo_t* c : m_appCnxs)
        if (checkErpCnxNames(c, destType, destId) != 0) return -1;
    if (checkServerNames(destType) != 0) return -1;
    if (checkServerNetworkNames(destType) != 0) return -1;
    return checkProfResourceNames(destType);
}

// Without found, a name the target has is recorded in matchId and m_existingSubjects, which makes
// getUserInput ask for a new name. With found, the method only answers whether the name is taken
// and leaves the record alone; getUserInput tests each proposed name that way. *found is not
// written for a free name, so the caller must set it to 0 first.
int TDeployManager::checkSubjectNames(subjectInfo_t* subject, int destType, uint32_t, int* found) {
    if (!QVASSERT(subject != nullptr)) return -1;
    QVASSERT(destType == 9);
    trace("checkSubjectNames");
    const QvUString& name = subject->newName.isEmpty() ? subject->name : subject->newName;
    uint32_t id = 0;
    int exists = 0;
    if (m_tgtAccess->findFolderByName(name, m_isReplaceFolder, subject->replaceName, id, exists) != 0)
        return accessFailed(m_tgtAccess);
    if (!exists) return 0;
    if (found) {
        *found = 1;
        return 0;
    }
    subject->matchId = id;
    bool listed = false;
    // The check can run more than once for a folder, so it is listed by pointer a single time. The
    // list only borrows the record; checkNames passes entries of m_subjectInfos, which go on being
    // used there.
    for (subjectInfo_t* s : m_existingSubjects) listed = listed || s == subject;
    if (!listed) m_existingSubjects.append(subject);
    return 0;
}

// Shared by the five connection checks. The connection's name is looked up among target
// connections of its type, first in the main list and, only without a hit there, in the second.
// With found it just sets *found on a hit; otherwise it records the hit in cnx for compareCnxList
// and, where needed, gives the connection a new name.
int TDeployManager::checkCnxNames(cnxInfo_t* cnx, int destType, int* found) {
    if (!QVASSERT(cnx != nullptr)) return -1;
    QVASSERT(destType == 9);
    const QvUString& name = cnx->newName.isEmpty() ? cnx->name : cnx->newName;
    RWTPtrOrderedVector<TObject>* first = isSameRepo() ? m_srcCnxList : m_tgtCnxList;
    RWTPtrOrderedVector<TObject>* second = isSameRepo() ? m_srcCnxList2 : m_tgtCnxList2;
    // Queue and FTP connections have no subtype that could make a same-named one another connection.
    const bool bySubtype = cnx->cnxType != 77 && cnx->cnxType != 75;
    // For a connection of subtype 3, a namesake of subtype 3 in the main list gives same 1 and
    // conflict 0, and one of subtype 4 gives same 0 and conflict 1. A namesake found only in the
    // second list gives 0 and 0, though its id is still recorded as targetId.
    int same = 0, conflict = 0;
    TRepositObject* hit = findCnx(first, cnx->cnxType, name);
    if (hit) {
        same = !bySubtype || hit->getObjectSubType() == cnx->cnxSubtype ? 1 : 0;
        conflict = bySubtype && !same ? 1 : 0;
    } else {
        hit = findCnx(second, cnx->cnxType, name);
    }
    if (hit == nullptr) return 0;
    if (found) {
        *found = 1;
        return 0;
    }
    cnx->targetId = hit->getObjectId();
    cnx->isSame = same;
    if (bySubtype) cnx->isConflict = conflict;
    // A connection that exists in the source but cannot use the target's namesake will be created
    // beside it and needs a name of its own. One without isFound is taken out of the copy later,
    // so it gets none.
    if (cnx->isFound && (!same || conflict)) createUniqueCnxName(*cnx);
    return 0;
}

int TDeployManager::checkDatabaseNames(cnxInfo_t* cnx, int destType, uint32_t, int* found) {
    return checkCnxNames(cnx, destType, found);
}
int TDeployManager::checkErpCnxNames(cnxInfo_t* cnx, int destType, uint32_t, int* found) {
    return checkCnxNames(cnx, destType, found);
}
int TDeployManager::checkLoaderNames(cnxInfo_t* cnx, int destType, uint32_t, int* found) {
    return checkCnxNames(cnx, destType, found);
}
int TDeployManager::checkMQConnNames(cnxInfo_t* cnx, int destType, uint32_t, int* found) {
    return checkCnxNames(cnx, destType, found);
}
int TDeployManager::checkFtpNames(cnxInfo_t* cnx, int destType, uint32_t, int* found) {
    return checkCnxNames(cnx, destType, found);
}

void TDeployManager::createUniqueCnxName(cnxInfo_t& cnx) {
    // Within one repository the target's lists are the source's.
    RWTPtrOrderedVector<TObject>* first = m_tgtCnxList ? m_tgtCnxList : m_srcCnxList;
    RWTPtrOrderedVector<TObject>* second = m_tgtCnxList ? m_tgtCnxList2 : m_srcCnxList2;
    // Every name the candidate could take, so that each candidate is tested in constant time.
    std::unordered_set<QvUString> taken;
    // Both lists count, because checkCnxNames finds a namesake in either. Connections of other
    // types are left out, as the name lookup goes by type as well.
    for (RWTPtrOrderedVector<TObject>* list : {first, second})
        if (list)
            for (TObject* o : *list)
                if (TRepositObject* c = asObject(o); c && c->getObjectType() == cnx.cnxType)
                    taken.insert(hashKey(c->getDispName()));
    // The plain name is tried first, then the base with a counter; the counter is put on the base
    // and not on the last candidate. If "Ora" and "Ora1" are taken, the result is "Ora2", not
    // "Ora11".
    QvUString base = cnx.name;
    QvUString candidate = base;
    for (int counter = 1; taken.count(hashKey(candidate)); ++counter) {
        candidate = QvUString::format(u"%s%d", base.c_str(), counter);
        // A numbered name must stay below 80 units, so the base is cut at its end until it fits: a
        // base of 79 units with "1" makes 80, so the base shrinks to 78 and the candidate has 79.
        // The shortened name may be taken too and goes back to the test of the outer loop, and
        // later counters go on with the shorter base.
        while (candidate.length() >= 80 && !base.isEmpty()) {
            base = base.subString(0, base.length() - 1);
            candidate = QvUString::format(u"%s%d", base.c_str(), counter);
        }
    }
    cnx.newName = candidate;
}

int TDeployManager::checkServerNames(int) {
    trace("checkServerNames");
    m_targetServers.clearAndDestroy();
    if (m_tgtAccess->listServers(m_targetServers) != 0) return accessFailed(m_tgtAccess);
    if (m_targetServers.isEmpty()) return 0;
    std::unordered_map<QvUString, serverInfo_t*> byName;
    for (serverInfo_t* t : m_targetServers) byName.emplace(hashKey(t->name), t);
    for (serverInfo_t* d : m_dependentServers) {
        auto it = byName.find(hashKey(d->name));
        if (it == byName.end()) continue;
        // The id has to be set before the copy is made, because compareServers maps each matched
        // server by the targetId of the copy.
        d->targetId = it->second->id;
        if (!m_matchedServers.contains(d)) m_matchedServers.append(new serverInfo_t(*d));
    }
    return 0;
}

// Only loads the target's networks. The matching by name waits for compareServerNetworks, when it
// is known whether session logs are copied, and the list is freed there.
int TDeployManager::checkServerNetworkNames(int destType) {
    QVASSERT(destType == 9);
    trace("checkServerNetworkNames");
    QVASSERT(m_tgtServerNetworks == nullptr);
    depprepDestroyList(m_tgtServerNetworks);
    m_tgtServerNetworks = new RWTPtrOrderedVector<TObject>(8);
    if (m_tgtAccess->listServerNetworks(*m_tgtServerNetworks) != 0) return accessFailed(m_tgtAccess);
    return 0;
}

int TDeployManager::checkProfResourceNames(int destType) {
    QVASSERT(destType == 9);
    QVASSERT(m_tgtProfResources == nullptr);
    if (!QVASSERT(m_tgtAccess != nullptr)) return -1;
    depprepDestroyList(m_tgtProfResources);
    m_tgtProfResources = new RWTPtrOrderedVector<TObject>(8);
    if (m_tgtAccess->listProfileResources(*m_tgtProfResources) != 0) return accessFailed(m_tgtAccess);
    // The last target resource of each (type, name) wins, as a walk over all of them would leave it.
    std::unordered_map<QvUString, uint32_t> last;
    // The key joins the type and the folded name, so that resources of different types may share a
    // name. The colon keeps type 1 with name "2x", which gives "1:2x", apart from type 12 with
    // name "x", which gives "12:x".
    for (TObject* o : *m_tgtProfResources)
        if (auto* r = dynamic_cast<profResourceInfo_t*>(o))
            last[QvUString::format(u"%u:", r->resourceType) + hashKey(r->name)] = r->id;
    for (profResourceInfo_t* r : m_profResources) {
        auto it = last.find(QvUString::format(u"%u:", r->resourceType) + hashKey(r->name));
        if (it != last.end()) r->targetId = it->second;
    }
    return 0;
}

// ---- questions to the host ----

int TDeployManager::matchAllDependentFolders(RWTPtrOrderedVector<subjectInfo_t>& local,
                                             RWTPtrOrderedVector<subjectInfo_t>& global) {
    // Each folder list is held against the target's local folders and then its global ones.
    // findMatchingFolders keeps the better match, so a global folder replaces a local one only if
    // it wins by the rules there. The zeros choose mode 0, the one for dependent folders, which
    // also checks whether a copy has fallen behind.
    if (findMatchingFolders(local, m_targetLocalSubjects, 0, 0, 0) != 0) return -1;
    if (findMatchingFolders(local, m_targetGlobalSubjects, 0, 0, 0) != 0) return -1;
    if (findMatchingFolders(global, m_targetLocalSubjects, 0, 0, 0) != 0) return -1;
    if (findMatchingFolders(global, m_targetGlobalSubjects, 0, 0, 0) != 0) return -1;
    return 0;
}

namespace {
// The record belongs to the list it is appended to; for the items of a question askHost frees it
// after sending.
newName_t* item(const QvUString& name, uint32_t id = 0) {
    auto* n = new newName_t;
    n->name = name;
    n->id = id;
    return n;
}
}  // namespace

// Holds the whole dialogue with the host. The order matters: replacing must be known before the
// retain questions, and the name dialogue comes after doReplaceFolder, which can settle a clash of
// names. checkNames must have run, since the known names, connection marks and matched servers
// come from it. One q serves nearly all questions. Each non-zero result of a question put directly
// to the host ends the dialogue, except in the override dialogue, where a cancel only goes back to
// the folder list.
int TDeployManager::getUserInput(int destType, uint32_t destId, int objectType, uint32_t objectId) {
    QVASSERT(objectType == 1 || objectType == 20);
    const bool folder = objectType == 1;
    const int same = isSameRepo();
    OBJMGR_NOTIFY q;
    q.objectId = objectId;
    q.objectType = objectType;
    q.destId = destId;
    q.destType = destType;
    q.cancel = 0;
    uint32_t answer = 0;
    int rc = 0, yes = 0, replacing = 0;
    auto addSubjectOf = [&](int type) {
        auto* subject = new dependentItem_t;
        subject->destId = destId;
        subject->destType = destType;
        subject->objectId = objectId;
        subject->objectType = type;
        m_subjects.append(subject);
    };

    if (folder) {
        m_isReplaceFolder = 0;
        if (!m_subjectInfos.isEmpty()) {
            subjectInfo_t* f = m_subjectInfos[0];
            m_subjectName = m_targetFolderName = f->name;
            // A replacement is offered only for a folder with a global id and a target that has
            // local folders. Without a replacement m_isReplaceFolder stays 0 and the retain
            // questions further down are left out.
            if (!f->globalId.isEmpty() && !m_targetLocalSubjects.isEmpty() && (rc = doReplaceFolder(f)) != 0)
                return rc;
        }
        replacing = m_isReplaceFolder;
    } else {
        if ((!m_localDepSubjects.isEmpty() || !m_globalDepSubjects.isEmpty()) &&
            matchAllDependentFolders(m_localDepSubjects, m_globalDepSubjects) != 0)
            return -1;
        if ((rc = selIncrDepObjsFolders(objectId)) != 0) return rc;
        uint32_t blocking = 0;
        if (m_tgtAccess->checkTargetFolders(m_dgrpFolderIds, blocking) != 0) return accessFailed(m_tgtAccess);
        if (blocking != 0) {
            // The id is the host's answer; one its folder list does not name is named by its id.
            existingSubjectInfo_t* t = findExistingInfo(m_targetLocalSubjects, blocking);
            const QvUString name = t != nullptr ? t->name : QvUString(std::to_string(blocking).c_str());
            return reportFailure(QvUString::format(depprepMsg(22621).c_str(), name.c_str()));
        }
        // A group counts as replacing, so the host is asked what to retain in the target without a
        // question like the one doReplaceFolder puts for a single folder.
        replacing = 1;
        q.subjectType = 20;
        q.answer = 0;
        q.items.append(item(m_srcRepository->getRepName()));
        q.items.append(item(m_tgtRepository->getRepName()));
        RWTPtrOrderedVector<newName_t> labels(2);
        rc = askHost(q, 65, 0, answer, &labels);
        // The first item of the reply describes the source's label and the second the target's, in
        // the order in which the two repository names were sent. A reply with fewer than two items
        // leaves the label members as they were.
        if (rc == 0 && labels.entries() >= 2) {
            m_srcLabelId = labels[0]->id;
            m_srcMoveLabel = labels[0]->flag;
            m_tgtLabelId = labels[1]->id;
            m_tgtMoveLabel = labels[1]->flag;
        }
        labels.clearAndDestroy();
        if (rc != 0) return rc;
        // The source labels the members only once the target has kept them, when a label it
        // cannot read could no longer undo anything: it must be readable before the copy.
        if (m_srcLabelId != 0) {
            TRepLabel* fetched = nullptr;
            const int fetchRc = m_srcRepository->fetchLabel(m_srcLabelId, fetched);
            const std::unique_ptr<TRepLabel> label(fetched);
            if (fetchRc != 0 || label == nullptr) {
                m_appErrNo = m_srcRepository->getAppErrNo();
                m_appErrMsg = m_srcRepository->getAppErrorStr();
                if (m_appErrMsg.isEmpty())
                    m_appErrMsg = QvUString::format(u"Label %u of repository %s cannot be read.",
                                                    m_srcLabelId, m_srcRepository->getRepName().c_str());
                return -1;
            }
        }
        // copyDGroupCheck sets m_dgrpClearForced when the group carries a non-zero groupValue. The
        // host then has no choice about clearing the group, and question 66 is not put.
        if (!m_dgrpClearForced) {
            q.subjectType = 20;
            q.answer = 0;
            if ((rc = askHost(q, 66, 0, answer)) != 0) return rc;
            m_clearSrcDepGrp = static_cast<int>(answer);
        }
    }

    // Plug-ins the target lacks.
    if (!same && !m_dependentPlugins.isEmpty()) {
        q.subjectType = static_cast<uint32_t>(objectType);
        for (TObject* o : m_dependentPlugins)
            if (auto* p = dynamic_cast<TRepPlugin*>(o)) {
                newName_t* n = item(p->getDescription());
                n->newName = p->getVendorName();
                q.items.append(n);
            }
        if ((rc = askHost(q, 59, 0, answer)) != 0) return rc;
    }

    // Persisted values of mapping and workflow variables.
    trace("getUserInput2");
    m_mapPersistedValues.clear();
    if (m_srcAccess->getMapVarPersistedValues(objectType, objectId, m_deployMode, m_mapPersistedValues) != 0)
        return accessFailed(m_srcAccess);
    q.subjectType = static_cast<uint32_t>(objectType);
    // Without any such values in the source, the setting is forced to 0 whatever it was before, so
    // the retain question below does not come up either.
    if (!m_mapPersistedValues.isEmpty()) {
        if ((rc = askYesNo(q, 52, m_copyMapVarPerVals, yes, 12961, 12962)) != 0) return rc;
        m_copyMapVarPerVals = yes;
    } else {
        m_copyMapVarPerVals = 0;
        reportInfo(depprepMsg(12963).c_str(), 1);
    }
    // Retaining is asked about only when values are copied over something that is replaced and the
    // setting is still off; a setting already at 1 is taken as decided. The workflow variables
    // below follow the same rule.
    if (replacing && m_copyMapVarPerVals == 1 && m_retainMapVarPerVals == 0) {
        if ((rc = askYesNo(q, 51, m_retainMapVarPerVals, yes, 12964, 12965)) != 0) return rc;
        m_retainMapVarPerVals = yes;
    }
    trace("getUserInputWFPV");
    int flag = 0;
    if (m_srcAccess->hasWfVarPersistedValues(objectType, objectId, m_deployMode, flag) != 0)
        return accessFailed(m_srcAccess);
    if (flag) {
        if ((rc = askYesNo(q, 55, m_copyWfVarPerVals, yes, 51168, 51169)) != 0) return rc;
        m_copyWfVarPerVals = yes;
    } else {
        m_copyWfVarPerVals = 0;
        reportInfo(depprepMsg(51170).c_str(), 1);
    }
    if (replacing && m_copyWfVarPerVals == 1 && m_retainWfVarPerVals == 0) {
        if ((rc = askYesNo(q, 54, m_retainWfVarPerVals, yes, 51171, 51172)) != 0) return rc;
        m_retainWfVarPerVals = yes;
    }
    if (replacing && m_retainGeneratedVal == 0) {
        if ((rc = askYesNo(q, 34, 1, yes, 12966, 12967)) != 0) return rc;
        m_retainGeneratedVal = yes;
    }
    if (replacing) {
        if ((rc = askYesNo(q, 67, 1, yes, 32698, 32699)) != 0) return rc;
        m_retainServerNetVals = yes;
    }

    // A new name for a folder whose name the target has.
    if (folder && !m_existingSubjects.isEmpty()) {
        // m_existingSubjects still has an entry here only when checkSubjectNames found the name in
        // the target and doReplaceFolder did not settle the clash by replacing that folder.
        subjectInfo_t* f = m_subjectInfos.isEmpty() ? m_existingSubjects[0] : m_subjectInfos[0];
        // The names the target already refused: the same answer again would only be refused again.
        std::unordered_set<std::u16string> refused;
        uint32_t attempt = 0;
        for (int again = 1; again; ++attempt) {
            if (attempt >= static_cast<uint32_t>(kMaxRounds))
                return failInternal(
                    QvUString::format(u"No new name for folder %s was accepted.", f->name.c_str()));
            q.subjectType = 1;
            // The number of the attempt goes out as the proposed answer, so a host sees 0 with the
            // first question and a higher number when its last name was not accepted.
            q.answer = attempt;
            q.items.append(item(f->name));
            for (existingSubjectInfo_t* t : m_targetLocalSubjects) q.items.append(item(t->name));
            RWTPtrOrderedVector<newName_t> names(1);
            rc = askHost(q, 1, 0, answer, &names);
            if (rc != 0) {
                names.clearAndDestroy();
                return rc;
            }
            // The reply is the host's: one without a name is its fault, not a misuse of the library.
            if (names.isEmpty())
                return failInternal(QvUString::format(qvGetMsg(22683).c_str(), f->name.c_str()));
            f->newName = names[0]->name;
            names.clearAndDestroy();
            // No name keeps the folder's own.
            const QvUString& answered = f->newName.isEmpty() ? f->name : f->newName;
            if (refused.count(std::u16string(answered.c_str())) != 0)
                return failInternal(QvUString::format(
                    u"No new name for folder %s was accepted: the host answered %s again, which the target "
                    u"repository has, and is not asked once more.",
                    f->name.c_str(), answered.c_str()));
            int taken = 0;
            if (checkSubjectNames(f, destType, destId, &taken) != 0) return -1;
            // An empty answer is asked again even though it stands for the folder's own name,
            // which goes into refused. For folder "Sales" an empty answer followed by "Sales", or
            // by another empty one, therefore ends the dialogue with an error. refused compares
            // exactly, so "sales" would be checked against the target again.
            again = taken || f->newName.isEmpty();
            if (again) refused.insert(std::u16string(answered.c_str()));
            if (!again) m_targetFolderName = f->newName;
        }
    }

    // The folder stays read-only in its record only if the host says yes; otherwise the mark is
    // cleared before anything is copied.
    if (folder && !m_subjectInfos.isEmpty() && m_subjectInfos[0]->isReadOnly) {
        q.subjectType = 1;
        if ((rc = askYesNo(q, 31, 1, yes, 0, 0)) != 0) return rc;
        if (!yes) m_subjectInfos[0]->isReadOnly = 0;
    }

    // What the target has of the connections used.
    if (!same) {
        struct Notice {
            RWTPtrOrderedVector<cnxInfo_t>& list;
            int kind;
            uint32_t subjectType;
            bool bySubtype;
        } notices[] = {{m_dbCnxs, 21, 11, true},
                       {m_queueCnxs, 50, 16, false},
                       {m_ftpCnxs, 29, 12, false},
                       {m_loaderCnxs, 30, 13, true},
                       {m_appCnxs, 53, 17, true}};
        for (Notice& n : notices) {
            if (n.list.isEmpty()) continue;
            q.subjectType = n.subjectType;
            for (cnxInfo_t* c : n.list) {
                newName_t* i = item(c->name);
                i->flag = c->isFound ? 1 : 0;
                i->newName = c->newName;
                // The flags add up: 1 for the same connection, then 4 for a conflict or else 2 for
                // any namesake. The same connection gives 3, a namesake of another subtype 4, a
                // namesake known only from the second list 2, and a connection the target lacks 0.
                i->flags = c->isSame ? 1 : 0;
                if (n.bySubtype && c->isConflict)
                    i->flags += 4;
                else if (c->targetId != 0)
                    i->flags += 2;
                q.items.append(i);
            }
            if ((rc = askHost(q, n.kind, 0, answer)) != 0) return rc;
        }
    }

    // The target server that stands in for the source's servers.
    uint32_t chosen = 0;
    int kind = 0;
    const size_t nd = m_dependentServers.entries(), nt = m_targetServers.entries();
    if (!same && nd != m_matchedServers.entries() && nd != 0 && nt != 0) {
        if (nd > 1) kind = 22;
        if (nt > 1)
            kind = 23;
        else
            chosen = m_targetServers[0]->id;
    }
    if (kind != 0) {
        q.subjectType = 10;
        q.answer = chosen;
        // Dependent and target servers are set side by side by position only; a shared row does
        // not mean that they match. 2 dependents and 3 targets give two full rows and a third with
        // an empty source name.
        for (size_t i = 0; i < nd; ++i) {
            newName_t* n = item(m_dependentServers[i]->name);
            if (i < nt) {
                n->newName = m_targetServers[i]->name;
                n->id = m_targetServers[i]->id;
            }
            q.items.append(n);
        }
        for (size_t i = nd; i < nt; ++i) {
            newName_t* n = item(QvUString(), m_targetServers[i]->id);
            n->newName = m_targetServers[i]->name;
            q.items.append(n);
        }
        if ((rc = askHost(q, kind, 0, answer)) != 0) return rc;
        chosen = answer;
    }
    // Every server subject gets the chosen server, also those with a namesake. That is harmless to
    // them because compareServers first takes the matched ones out with their own target ids and
    // uses this one for the rest.
    for (size_t i = m_subjects.entries(); i-- > 0;)
        if (m_subjects[i]->objectType == 10) m_subjects[i]->targetId = chosen;

    // Dependent folders.
    const bool dependents = !m_localDepSubjects.isEmpty() || !m_globalDepSubjects.isEmpty();
    // For a group the matching was done at the start, before selIncrDepObjsFolders, so only a
    // folder needs it here.
    if (folder && dependents && matchAllDependentFolders(m_localDepSubjects, m_globalDepSubjects) != 0)
        return -1;
    // Without the advanced mode the matches are final now and can be analysed. In the advanced
    // mode the host may still change them, so the analysis waits until it accepts the list with
    // the answer 0.
    if (!m_isAdvanceMode && (rc = doFolderAnalysis(objectType, objectId)) != 0) return rc;
    displayOutdatedSubjectInfo();
    if (!m_isAdvanceMode && !same) {
        // Three notices: local folders without a match, global folders without one, and matched
        // folders of both lists that have fallen behind. The ids go out without the global offset;
        // in the last notice a global folder is told by the addition to its name. A notice with
        // nothing to list is not sent.
        for (int k : {24, 25, 26}) {
            if (k != 26) {
                for (subjectInfo_t* s : k == 24 ? m_localDepSubjects : m_globalDepSubjects)
                    if (s->matchId == 0) q.items.append(item(s->name, s->id));
            } else {
                for (subjectInfo_t* s : m_localDepSubjects)
                    if (s->matchId != 0 && s->isOutOfDate) q.items.append(item(s->name, s->id));
                for (subjectInfo_t* s : m_globalDepSubjects)
                    if (s->matchId != 0 && s->isOutOfDate)
                        q.items.append(item(s->name + QvUString(u" (Global)"), s->id));
            }
            if (q.items.isEmpty()) continue;
            if ((rc = askHost(q, k, 0, answer)) != 0) return rc;
        }
    }
    if (m_isAdvanceMode && dependents) {
        // Each round shows the folder pairs as question 37. The answer 0 accepts them, any other
        // names the source folder whose match is to change, and question 38 offers the target
        // folders for it. A cancel of 37 ends the deployment, while a cancel of 38 or its answer 0
        // only goes back to the list.
        for (int round = 0;; ++round) {
            if (round >= kMaxRounds)
                return failInternal(
                    QvUString::format(u"The shared folders of %s were not settled.", m_subjectName.c_str()));
            q.items.clearAndDestroy();
            if (createSharedSubjNames(q.items) != 0) return -1;
            if (q.items.isEmpty()) break;
            q.cancel = 0;
            if ((rc = askHost(q, 37, 1, answer)) != 0) return rc;
            if (answer == 0) {
                if ((rc = doFolderAnalysis(objectType, objectId)) != 0) return rc;
                break;
            }
            subjectInfo_t* d = answer > kDepprepGlobalOffset
                                   ? findSubjInfo(m_globalDepSubjects, answer - kDepprepGlobalOffset)
                                   : findSubjInfo(m_localDepSubjects, answer);
            if (d == nullptr) return failInternal(u"Internal error: folder to override not found!");
            if (createOverrideNames(q.items, d, 0, 0, 1, 0) != 0) return -1;
            q.cancel = 0;
            rc = askHost(q, 38, 1, answer);
            if (rc == -1) return -1;
            if (rc == -2 || answer == 0) continue;
            existingSubjectInfo_t* t =
                answer > kDepprepGlobalOffset
                    ? findExistingInfo(m_targetGlobalSubjects, answer - kDepprepGlobalOffset)
                    : findExistingInfo(m_targetLocalSubjects, answer);
            if (t == nullptr) return failInternal(u"New folder to use not found!");
            int related = 0, outOfDate = 0, sameFolder = 0;
            if (getRelationshipInfo(d, t, related, outOfDate, sameFolder, 0) != 0) return -1;
            // A folder that does not stem from d, or has fallen behind it, has to pass a
            // comparison first. compareTwoSubjects records the match itself if the host accepts,
            // so nothing more is set here; if the host declines, the earlier matchId stays.
            if (!related || outOfDate) {
                if (compareTwoSubjects(d, t, 0) != 0) return -1;
                continue;
            }
            d->isSameFolder = sameFolder;
            if (sameFolder) QVASSERT(d->id == t->id);
            d->matchId = t->id;
            d->matchDeployTime = t->deployTimeText;
            d->isOutOfDate = 0;
            d->matchIsGlobal = t->isGlobal;
            // The new match was taken without a comparison. One kept from an earlier choice would
            // describe another target folder, and createSharedSubjNames would still show it in the
            // row's flags.
            delete d->compareManager;
            d->compareManager = nullptr;
        }
    }

    // What else travels with the objects.
    trace("getUserInput5");
    // The assignment in the argument yields flag itself, which is then passed by reference. It
    // sets flag back to 0 first, so that an access that writes only on a hit does not leave the
    // answer of the previous query standing.
    if (m_srcAccess->hasProgramInfo(objectType, objectId, m_deployMode, flag = 0) != 0)
        return accessFailed(m_srcAccess);
    if (flag) {
        if ((rc = askYesNo(q, 33, 1, yes, 0, 0)) != 0) return rc;
        if (yes) {
            addSubjectOf(14);
            m_copyProgramInfo = 1;
        }
    }
    trace("getUserInputADep");
    if (m_srcAccess->hasDependencyInfo(objectType, objectId, m_deployMode, flag = 0) != 0)
        return accessFailed(m_srcAccess);
    if (flag) {
        if ((rc = askYesNo(q, 58, 1, yes, 0, 0)) != 0) return rc;
        if (yes) addSubjectOf(19);
    }
    if (folder) {
        m_retainWfSessLogs = 0;
        m_copyWfSessLogs = 0;
        trace("getUserInputLogs");
        if (m_srcAccess->hasWfSessLogs(objectType, objectId, m_deployMode, flag = 0) != 0)
            return accessFailed(m_srcAccess);
        q.subjectType = 18;
        if (flag) {
            if ((rc = askYesNo(q, 57, m_copyWfSessLogs, yes, 51173, 51174)) != 0) return rc;
            m_copyWfSessLogs = yes;
            if (yes) addSubjectOf(18);
        } else {
            reportInfo(depprepMsg(51175).c_str(), 1);
        }
        if (flag && replacing && !m_copyWfSessLogs && !m_retainWfSessLogs) {
            q.subjectType = 18;
            if ((rc = askYesNo(q, 56, m_retainWfSessLogs, yes, 51176, 51234)) != 0) return rc;
            m_retainWfSessLogs = yes;
            if (yes) m_copyWfSessLogs = 0;
        }
    }
    return 0;
}

// ---- dependent folder analysis, comparison and replacement ----

int TDeployManager::mergeAndGatherFolders(RWTPtrOrderedVector<subjectInfo_t>& list,
                                          RWTPtrOrderedVector<existingSubjectInfo_t>& targetLocal,
                                          RWTPtrOrderedVector<existingSubjectInfo_t>& targetGlobal,
                                          int isLocal) {
    // list holds freshly read records that know nothing of the choices made so far, so the match
    // is taken over from the known record of the same id. The target folder behind each match is
    // then gathered once. Whether it goes to targetLocal or targetGlobal depends on where the
    // match lies, not on where the source folder lies.
    RWTPtrOrderedVector<subjectInfo_t>& own = isLocal ? m_localDepSubjects : m_globalDepSubjects;
    for (subjectInfo_t* s : list) {
        if (subjectInfo_t* known = findSubjInfo(own, s->id)) {
            s->matchId = known->matchId;
            s->matchIsGlobal = known->matchIsGlobal;
            s->matchDeployTime = known->matchDeployTime;
        }
        if (s->matchId == 0) continue;
        existingSubjectInfo_t* t =
            findExistingInfo(s->matchIsGlobal ? m_targetGlobalSubjects : m_targetLocalSubjects, s->matchId);
        RWTPtrOrderedVector<existingSubjectInfo_t>& out = s->matchIsGlobal ? targetGlobal : targetLocal;
        if (t && findExistingInfo(out, t->id) == nullptr) out.append(t);
    }
    return 0;
}

int TDeployManager::doFolderAnalysis(int objectType, uint32_t objectId) {
    // Makes sure that the target folders this deployment will use do not include one folder twice
    // or two copies of one source folder. It reads the dependents into records of its own, applies
    // the matches already chosen, adds the folders the matched ones depend on within the target,
    // and then compares global ids. Without dependents there is nothing to check.
    if (m_localDepSubjects.isEmpty() && m_globalDepSubjects.isEmpty()) return 0;
    // L and G are new records; TL and TG point into the target's folder lists.
    RWTPtrOrderedVector<subjectInfo_t> local(16), global(16);
    RWTPtrOrderedVector<existingSubjectInfo_t> tl(16), tg(16);
    RWTValOrderedVector<uint32_t> mapplets(16);
    RWTPtrOrderedVector<skipInfo_t>* skip = nullptr;
    // Frees the records on each way out. skip may be null by then, since
    // findDependentGlobalSubjects uses the list up, and depprepDestroyList accepts that. tl and tg
    // are left out because their entries belong to the member lists.
    struct Cleanup {
        RWTPtrOrderedVector<subjectInfo_t>& a;
        RWTPtrOrderedVector<subjectInfo_t>& b;
        RWTPtrOrderedVector<skipInfo_t>*& skip;
        ~Cleanup() {
            a.clearAndDestroy();
            b.clearAndDestroy();
            depprepDestroyList(skip);
        }
    } cleanup{local, global, skip};

    int rc = 0;
    if (!m_localDepSubjects.isEmpty() &&
        m_srcAccess->getDependentFolders(objectId, objectType, m_deployMode, local, mapplets, skip) != 0)
        return accessFailed(m_srcAccess);
    if (!m_globalDepSubjects.isEmpty() &&
        (rc = findDependentGlobalSubjects(objectType, objectId, global, skip, 1, 1)) != 0)
        return rc;
    if (matchAllDependentFolders(local, global) != 0) return -1;
    if (mergeAndGatherFolders(local, tl, tg, 1) != 0 || mergeAndGatherFolders(global, tl, tg, 0) != 0)
        return -1;

    // The target folders the used ones depend on are used too.
    std::unordered_set<uint32_t> inTl, inTg;
    for (existingSubjectInfo_t* t : tl) inTl.insert(t->id);
    for (existingSubjectInfo_t* t : tg) inTg.insert(t->id);
    // tl grows while it is walked: a folder found through tl[i] is appended and visited later in
    // its turn. The sets admit each folder once, which ends the walk even when folders depend on
    // one another in a circle. New global folders go to tg, which is walked in the same way below.
    for (size_t i = 0; i < tl.entries(); ++i) {
        RWTPtrOrderedVector<subjectInfo_t> deps(8), globalDeps(8);
        mapplets.clear();
        rc = m_tgtAccess->getDependentFolders(tl[i]->id, 1, m_deployMode, deps, mapplets, skip);
        if (rc == 0) {
            for (subjectInfo_t* d : deps)
                if (existingSubjectInfo_t* t = findExistingInfo(m_targetLocalSubjects, d->id);
                    t && inTl.insert(t->id).second)
                    tl.append(t);
            // The last argument 0 turns to the target: its access gives the references and its
            // global access the folders. The references that the call above left in skip are used
            // up here.
            rc = findDependentGlobalSubjects(1, tl[i]->id, globalDeps, skip, 1, 0);
            if (rc == 0)
                for (subjectInfo_t* d : globalDeps)
                    if (existingSubjectInfo_t* t = findExistingInfo(m_targetGlobalSubjects, d->id);
                        t && inTg.insert(t->id).second)
                        tg.append(t);
        } else {
            (void)accessFailed(m_tgtAccess);  // keeps the target's error; rc is answered below
        }
        deps.clearAndDestroy();
        globalDeps.clearAndDestroy();
        if (rc != 0) return rc;
    }
    depprepDestroyList(skip);
    for (size_t i = 0; i < tg.entries() && m_tgtGlobalAccess; ++i) {
        RWTPtrOrderedVector<subjectInfo_t> deps(8);
        mapplets.clear();
        rc = m_tgtGlobalAccess->getDependentFolders(tg[i]->id, 1, m_deployMode, deps, mapplets, skip);
        if (rc == 0)
            for (subjectInfo_t* d : deps)
                if (existingSubjectInfo_t* t = findExistingInfo(m_targetGlobalSubjects, d->id);
                    t && inTg.insert(t->id).second)
                    tg.append(t);
        deps.clearAndDestroy();
        depprepDestroyList(skip);
        if (rc != 0) return accessFailed(m_tgtGlobalAccess);
    }

    // No two used target folders may be one folder or copies of one source folder. The first
    // offending pair (i before j) is found in one pass: for each j the earliest i that clashes.
    for (existingSubjectInfo_t* t : tg) tl.append(t);
    std::unordered_map<QvUString, size_t> firstGid, firstSgid;
    size_t bestI = SIZE_MAX, bestJ = 0;
    bool bestSameId = false;
    // With A of global id g1, and B and C both of source global id g1, j = 1 finds A through
    // firstGid and records the pair A, B. For j = 2 the nearest find is B, then A through
    // firstGid, so i is again 0; that is not below bestI, and the pair A, B stays.
    for (size_t j = 0; j < tl.entries(); ++j) {
        const QvUString& gid = tl[j]->globalId;
        const QvUString& sgid = tl[j]->sourceGlobalId;
        size_t i = SIZE_MAX;
        bool sameId = false;
        auto consider = [&](const std::unordered_map<QvUString, size_t>& map, const QvUString& key,
                            bool ids) {
            if (key.isEmpty()) return;
            auto it = map.find(key);
            if (it != map.end() && (it->second < i || (it->second == i && ids))) {
                i = it->second;
                sameId = sameId || ids;
            }
        };
        consider(firstGid, gid, true);
        consider(firstSgid, sgid, false);  // equal source global ids
        consider(firstGid, sgid, false);   // j is a copy of i
        consider(firstSgid, gid, false);   // i is a copy of j
        if (i != SIZE_MAX && i < bestI) {
            bestI = i;
            bestJ = j;
            bestSameId = sameId && tl[i]->globalId == gid;
        }
        // emplace keeps the first index stored for an id, which is the earliest partner a later
        // folder can have. The entries are made after the tests, so that a folder whose two ids
        // are equal does not clash with itself.
        if (!gid.isEmpty()) firstGid.emplace(gid, j);
        if (!sgid.isEmpty()) firstSgid.emplace(sgid, j);
    }
    if (bestI == SIZE_MAX) return 0;
    const QvUChar* a = tl[bestI]->name.c_str();
    const QvUChar* b = tl[bestJ]->name.c_str();
    return failInternal(
        bestSameId
            ? QvUString::format(u"Cannot deploy. Two folders (%s and %s) have same global ids.", a, b)
            : QvUString::format(u"Cannot deploy. Two copies (%s and %s) of same dependent source folder "
                                u"exist. Use override dialog in the advanced mode to override one of these "
                                u"folders to other.",
                                a, b));
}

void TDeployManager::displayOutdatedSubjectInfo() {
    for (int isGlobal = 0; isGlobal < 2; ++isGlobal) {
        for (subjectInfo_t* s : isGlobal ? m_globalDepSubjects : m_localDepSubjects) {
            // An index outside the dependencies means that no single change is known to name, and
            // the folder is passed over. The whole method only informs: a name that cannot be read
            // ends it without an error.
            if (!s->isOutOfDate || s->outOfDateIndex < 0 ||
                static_cast<size_t>(s->outOfDateIndex) >= s->dependencies.entries())
                continue;
            const subjDependencyObj_t* d = s->dependencies[static_cast<size_t>(s->outOfDateIndex)];
            TRepositoryBase* rep = m_srcRepository;
            uint32_t id = d->objectId, parent = d->parentId;
            // Above the offset the object lives in the source's global repository, so the offset
            // is taken off and the name is read there. The parent is adjusted only together with
            // its object.
            if (id > kDepprepGlobalOffset) {
                id -= kDepprepGlobalOffset;
                if (parent > kDepprepGlobalOffset) parent -= kDepprepGlobalOffset;
                rep = rep ? rep->getGlobalRepository() : nullptr;
            }
            if (rep == nullptr) return;
            QvUString parentName, name;
            unsigned spare = 0;
            if (parent != 0 && rep->getObjectName(parentName, 21, parent, 0, s->id, spare) != 0) return;
            if (rep->getObjectName(name, d->objectType, id, 0, s->id, spare) != 0) return;
            const QvUChar* word = d->objectType == 1 || d->objectType == 25   ? u"source"
                                  : d->objectType == 2 || d->objectType == 24 ? u"target"
                                  : d->objectType == 21                       ? u"mapping"
                                  : d->objectType == 44                       ? u"mapplet"
                                                                              : u"transformation";
            const QvUString when = timeText(d->changeTime);
            const QvUString text =
                parent != 0
                    ? QvUString::format(depprepMsg(isGlobal ? 12947 : 12945).c_str(), word, name.c_str(),
                                        parentName.c_str(), s->name.c_str(), when.c_str(),
                                        s->matchDeployTime.c_str())
                    : QvUString::format(depprepMsg(isGlobal ? 12948 : 12946).c_str(), word, name.c_str(),
                                        s->name.c_str(), when.c_str(), s->matchDeployTime.c_str());
            reportInfo(text.c_str(), 1);
        }
    }
}

// Compares d with t in three notices: 0 announces it, 40 asks before it and 42 asks for the
// verdict. The result is 0 also when the host declines; a null d->compareManager then tells this
// from an accepted comparison, and doReplaceFolder relies on that. Only acceptance records t as
// the match. The manager belongs to d, so an earlier one is deleted first.
int TDeployManager::compareTwoSubjects(subjectInfo_t* d, existingSubjectInfo_t* t, int isReplace) {
    if (!QVASSERT(d != nullptr && t != nullptr)) return -1;
    delete d->compareManager;
    d->compareManager = nullptr;
    TRepositoryBase* source = m_srcAccess->getRepository();
    if (d->isGlobal && (source = source ? source->getGlobalRepository() : nullptr) == nullptr)
        return failInternal(u"Internal error: dependent shared folder is in GDR, but no GDR is available!");
    TRepositoryBase* target = m_tgtAccess->getRepository();
    if (t->isGlobal && (target = target ? target->getGlobalRepository() : nullptr) == nullptr)
        return failInternal(
            u"Internal error: new dependent shared folder is in GDR, but no GDR is available!");
    auto* manager = new TCompareManager(source, target);
    d->compareManager = manager;
    auto dropManager = [d] {
        delete d->compareManager;
        d->compareManager = nullptr;
    };

    OBJMGR_NOTIFY q;
    q.objectId = d->id;
    // Builds the pair anew for each of the three notices, because askHost frees the items after
    // sending. In a replacement 256 marks the source folder and 512 the target; otherwise 64
    // stands for global and 32 for local, as in the folder lists of createSharedSubjNames.
    auto fill = [&] {
        newName_t* n = item(d->name, d->id);
        n->flag = isReplace ? 256 : d->isGlobal ? 64 : 32;
        n->newName = t->name;
        n->flags = isReplace ? 512 : t->isGlobal ? 64 : 32;
        q.items.append(n);
    };
    uint32_t answer = 0;
    fill();
    // Announces the comparison; the reply says nothing, but a host that cannot be told fails it.
    if (askHost(q, 0, 1, answer) == -1) return -1;
    fill();
    q.objectType = 1;
    q.answer = 0;
    int rc = askHost(q, 40, 1, answer);
    if (rc == -1) return -1;
    if (rc == -2) {
        dropManager();
        return 0;
    }
    manager->setCompareDirection(1);
    manager->setDisplayOptions(1, 1);
    manager->setDisplayOptions(2, 1);
    manager->setDisplayOptions(4, 1);
    manager->setIsDeployFolders(1, isReplace);
    manager->setDeployMsgRep(m_tgtAccess->getRepository());
    manager->setCompareObjects(0xFFBF3FFFu, 1);
    if (target->compareFolders(d->id, d->name, t->id, t->name, nullptr, source, &manager->getOptions(),
                               manager) == -1)
        return reportFailure(
            QvUString::format(u"Failed to compare folders %s and %s", d->name.c_str(), t->name.c_str()));
    fill();
    rc = askHost(q, 42, 1, answer);
    if (rc != 0) {
        dropManager();
        return rc == -1 ? -1 : 0;
    }
    // isOutOfDate is left as it was. The comparison kept in d is what makes even an outdated match
    // count as offered in createSharedSubjNames.
    d->matchIsGlobal = t->isGlobal;
    d->matchId = t->id;
    d->isSameFolder = 0;
    return 0;
}

// Lets the host pick a local target folder for f to replace and then checks that this folder may
// be replaced. The answer 0 ends the choice without a replacement. A folder that stems from f is
// compared only if the host wants it, through question 60. An unrelated one must be compared, and
// if the host declines that comparison, the choice is offered again.
int TDeployManager::doReplaceFolder(subjectInfo_t* f) {
    if (!QVASSERT(f != nullptr)) return -1;
    OBJMGR_NOTIFY q;
    q.objectType = 1;
    q.objectId = f->id;
    existingSubjectInfo_t* r = nullptr;
    uint32_t answer = 0;
    int rc = 0;
    for (int round = 0;; ++round) {
        if (round >= kMaxRounds) {
            q.items.clearAndDestroy();
            return failInternal(
                QvUString::format(u"No target folder to replace by folder %s was settled.", f->name.c_str()));
        }
        q.items.clearAndDestroy();
        if (createOverrideNames(q.items, f, 1, 1, 0, 0) != 0) return -1;
        // Flag 4 marks the very folder f itself, which cannot replace itself. Removing from the
        // back keeps the indexes still to be visited valid.
        for (size_t i = q.items.entries(); i-- > 0;)
            if (q.items[i]->flag & 4) delete q.items.removeAt(i);
        bool ask = false;
        // Entry 0 is f, so real candidates start at 1. The advanced mode asks as soon as there is
        // one candidate; otherwise the question comes only if a candidate carries flag 1, meaning
        // that an earlier deployment links it to f.
        if (m_isAdvanceMode) {
            ask = q.items.entries() > 1;
        } else {
            for (size_t i = 1; i < q.items.entries() && !ask; ++i) ask = (q.items[i]->flag & 1) != 0;
        }
        if (!ask) break;
        q.answer = 0;
        if ((rc = askHost(q, 36, 1, answer)) != 0) return rc;
        if (answer == 0) break;
        if (answer > kDepprepGlobalOffset) {
            QVASSERT(!"a global folder is never replaced");
            r = findExistingInfo(m_targetGlobalSubjects, answer - kDepprepGlobalOffset);
        } else {
            r = findExistingInfo(m_targetLocalSubjects, answer);
        }
        if (r == nullptr) return failInternal(u"Internal error: folder to replace not found!");
        int related = 0, outOfDate = 0, sameFolder = 0;
        if (getRelationshipInfo(f, r, related, outOfDate, sameFolder, 1) != 0) return -1;
        bool compare = !related || outOfDate;
        if (!compare) {
            QVASSERT(sameFolder == 0);
            q.cancel = 0;
            q.answer = 0;
            if ((rc = askHost(q, 60, 0, answer)) != 0) return rc;
            compare = answer != 0;
        }
        if (compare) {
            if (compareTwoSubjects(f, r, 1) != 0) return -1;
            if (f->compareManager == nullptr) continue;
        } else {
            delete f->compareManager;
            f->compareManager = nullptr;
            // Without a comparison the folder itself is paired with the one it replaces right
            // here. With one, d->compareManager stays in the record and no pair is made at this
            // point.
            if (setNewId(kDepprepSubjSeq, f->id, r->id) != 0) return -1;
        }
        m_isReplaceFolder = 1;
        f->replaceId = r->id;
        f->replaceName = r->name;
        f->replaceGlobalId = r->globalId;
        f->newName = r->name;
        f->replaceState = static_cast<int32_t>(r->state);
        reportInfo(QvUString::format(depprepMsg(12960).c_str(), r->name.c_str(), f->name.c_str()).c_str(), 1);
        m_targetFolderName = f->newName;
        r->isUsed = 1;
        // Replacing settles the clash of names, so the entry is removed and getUserInput does not
        // ask for a new name. The record is not deleted, since f is still in use through
        // m_subjectInfos.
        if (!m_existingSubjects.isEmpty()) {
            m_existingSubjects.removeAt(0);
            QVASSERT(m_existingSubjects.isEmpty());
        }
        break;
    }
    q.items.clearAndDestroy();
    if (!m_isReplaceFolder) return 0;
    if (r == nullptr) r = findExistingInfo(m_targetLocalSubjects, f->replaceId);
    if (r && r->state == 2)
        return reportFailure(QvUString::format(depprepMsg(22607).c_str(), m_targetFolderName.c_str()));
    int blocked = 0, kept = 0;
    if (m_tgtAccess->checkReplaceFolder(f->replaceId, blocked, kept) != 0) return accessFailed(m_tgtAccess);
    if (blocked)
        return reportFailure(QvUString::format(depprepMsg(22608).c_str(), m_targetFolderName.c_str()));
    if (kept) return reportFailure(QvUString::format(depprepMsg(22609).c_str(), m_targetFolderName.c_str()));
    return 0;
}

int TDeployManager::findAllDependentFolders(int, uint32_t, RWTPtrOrderedVector<subjectInfo_t>& local,
                                            RWTPtrOrderedVector<subjectInfo_t>& global) {
    // Extends both lists until they hold each folder reachable from those already in them. The
    // lists are walked by index because they grow meanwhile, and the sets admit each id once, so
    // circles end. Local folders come first, as they can add global ones, while the global walk
    // adds only global ones. After an error the lists keep what was found so far.
    RWTPtrOrderedVector<skipInfo_t>* skip = nullptr;
    RWTValOrderedVector<uint32_t> mapplets(16);
    std::unordered_set<uint32_t> seenLocal, seenGlobal;
    for (subjectInfo_t* s : local) seenLocal.insert(s->id);
    for (subjectInfo_t* s : global) seenGlobal.insert(s->id);
    // Appends the records of found not yet in list; the others are freed.
    auto absorb = [](RWTPtrOrderedVector<subjectInfo_t>& found, RWTPtrOrderedVector<subjectInfo_t>& list,
                     std::unordered_set<uint32_t>& seen) {
        for (subjectInfo_t* s : found) {
            if (seen.insert(s->id).second)
                list.append(s);
            else
                delete s;
        }
        found.clear();
    };
    int rc = 0;
    for (size_t i = 0; i < local.entries() && rc == 0; ++i) {
        RWTPtrOrderedVector<subjectInfo_t> found(8), foundGlobal(8);
        rc = m_srcAccess->getDependentFolders(local[i]->id, 1, m_deployMode, found, mapplets, skip);
        if (rc != 0) (void)accessFailed(m_srcAccess);  // keeps the source's error; rc is answered
        // Runs after a failure too, so that records delivered before the error pass to the list or
        // are freed.
        absorb(found, local, seenLocal);
        if (rc == 0) rc = findDependentGlobalSubjects(1, local[i]->id, foundGlobal, skip, 1, 1);
        absorb(foundGlobal, global, seenGlobal);
    }
    TDeployTableAccess* g = m_isLocalToGlobal ? m_tgtAccess : m_srcGlobalAccess;
    for (size_t i = 0; i < global.entries() && rc == 0 && g; ++i) {
        RWTPtrOrderedVector<subjectInfo_t> found(8);
        rc = g->getDependentFolders(global[i]->id, 1, m_deployMode, found, mapplets, skip);
        if (rc != 0) (void)accessFailed(g);  // keeps the access's error; rc is answered

        absorb(found, global, seenGlobal);
    }
    depprepDestroyList(skip);
    return rc;
}

// ---- pre-checks ----

int TDeployManager::copyPreCheck(int destType, uint32_t destId, int objectType, uint32_t objectId) {
    // Runs the preparation in the order in which the steps feed each other: target folders and
    // connections, dependents, names, the host's decisions, then the final mapping. A folder is
    // set up from here through copySubjectCheck. copyDGroupCheck is not called here, so for a
    // group m_subjects and m_subjectInfos must be filled already. The results are 0, -1 for an
    // error and -2 for a cancel.
    m_targetLocalSubjects.clearAndDestroy();
    m_targetGlobalSubjects.clearAndDestroy();
    if (listAllSubjects(m_targetLocalSubjects, 0) != 0) return -1;
    // A group cannot be deployed without a folder in the target, and within one repository a
    // single folder is not enough either.
    if (objectType == 20 &&
        (m_targetLocalSubjects.isEmpty() || (isSameRepo() && m_targetLocalSubjects.entries() == 1)))
        return failInternal(depprepMsg(22610));
    if (listAllSubjects(m_targetGlobalSubjects, 1) != 0 || fetchAllGlobalObjects() != 0) return -1;
    int rc = 0;
    if (objectType == 1) {
        if ((rc = copySubjectCheck(destType, destId, objectType, objectId)) != 0) return rc;
        if (m_deployMode != 1 && (rc = fetchAndCheckUsers()) != 0) return rc;
        if (m_deployMode == 9 && (rc = fetchAndCheckLabels()) < 0) return rc;
    } else {
        if ((rc = checkDependencies(objectType, objectId)) != 0) return rc;
        // n folders of the group need at least n target folders that are not in state 2, and the g
        // of them that are also dependent folders need as many writable ones. 3 folders against 2
        // usable ones fail, and so do 3 against 5 when g is 2 and only 1 is writable.
        unsigned n = static_cast<unsigned>(m_subjectInfos.entries()), g = 0, t = 0, s = 0;
        for (subjectInfo_t* d : m_localDepSubjects) g += (d->flags & 1) ? 1 : 0;
        for (existingSubjectInfo_t* e : m_targetLocalSubjects)
            if (e->state != 2) {
                ++t;
                s += e->isShared ? 1 : 0;
            }
        if (t < n || s < g) return reportFailure(QvUString::format(depprepMsg(22650).c_str(), n, t, g, s));
    }
    if (checkNames(destType, destId, objectType, objectId) != 0) return -1;
    if ((rc = getUserInput(destType, destId, objectType, objectId)) != 0) return rc;
    return compareConflicts(objectType, destId, destType, objectId) != 0 ? -1 : 0;
}

int TDeployManager::copySubjectCheck(int destType, uint32_t destId, int objectType, uint32_t objectId) {
    QVASSERT(objectType == 1 && objectId != 0);
    trace("copySubjectCheck");
    m_subjects.clearAndDestroy();
    TCopySubjInfo info;
    if (m_srcAccess->getCopySubjInfo(objectId, m_tgtRepository->getRepName(), info) != 0)
        return accessFailed(m_srcAccess);
    if (info.isFound != 1) return failInternal(depprepMsg(12409));
    auto* subject = new dependentItem_t;
    subject->destType = destType;
    subject->destId = destId;
    subject->objectId = objectId;
    subject->objectType = 1;
    subject->name = info.name;
    m_subjects.append(subject);
    auto* folder = new subjectInfo_t;
    folder->id = objectId;
    folder->name = info.name;
    folder->globalId = info.globalId;
    folder->isReadOnly = (info.folderFlags & 1) ? 1 : 0;
    folder->isShared = info.count > 0 ? 1 : 0;
    m_subjectInfos.append(folder);

    OBJMGR_NOTIFY q;
    q.destType = 9;
    q.destId = destId;
    q.objectType = 1;
    q.objectId = objectId;
    q.subjectType = 1;
    q.answer = static_cast<uint32_t>(m_isAdvanceMode);
    q.cancel = 0;
    for (newName_t* n : info.items) q.items.append(new newName_t(*n));
    RWTPtrOrderedVector<newName_t> got(4);
    uint32_t answer = 0;
    int rc = askHost(q, 20, 0, answer, &got);
    // Whether anything came back has to be noted before the items are freed. Their content is not
    // used, but a reply without any item ends the check with -1.
    const bool noItems = got.isEmpty();
    got.clearAndDestroy();
    if (rc != 0) return rc;
    if (noItems) return -1;
    m_isAdvanceMode = answer != 0 ? 1 : 0;

    const int srcVersioned = m_srcRepository->isVersioningEnabled();
    // The host may choose the mode only when both repositories keep versions; otherwise it is 1.
    // Answers 0 and 9 stand and any other becomes 1, so from here on the mode is one of these
    // three. It has to be settled before checkDependencies, whose queries take it as an argument.
    if (srcVersioned && m_tgtRepository->isVersioningEnabled()) {
        q.subjectType = 1;
        q.answer = static_cast<uint32_t>(m_deployMode);
        if ((rc = askHost(q, 61, 0, answer)) != 0) return rc;
        m_deployMode = answer == 0 ? 0 : answer == 9 ? 9 : 1;
        if (m_deployMode == 9)
            reportInfo(u"INTERNAL: All versions of all objects in source folder will be copied.", 1);
        else
            reportInfo(depprepMsg(m_deployMode == 1 ? 22651 : 22652).c_str(), 1);
    } else {
        m_deployMode = 1;
    }
    if (m_deployMode != 9 && srcVersioned && info.warningFlag)
        reportInfo((QvUString(kDepprepWarnMarker) + depprepMsg(22648)).c_str(), 1);
    return checkDependencies(1, objectId) != 0 ? -1 : 0;
}

int TDeployManager::copyDGroupCheck(int destType, uint32_t destId, int objectType, uint32_t objectId) {
    QVASSERT(objectType == 20 && objectId != 0);
    if (!QVASSERT(m_srcAccess != nullptr && m_tgtAccess != nullptr)) return -1;
    trace("copyDGroupCheck");
    m_subjects.clearAndDestroy();
    TCopyDGroupInfo info;
    if (m_srcAccess->getCopyDGroupInfo(objectId, info) != 0) return accessFailed(m_srcAccess);
    if (info.groupId == 0) return failInternal(depprepMsg(22653));
    auto* subject = new dependentItem_t;
    subject->destType = destType;
    subject->destId = destId;
    subject->objectId = objectId;
    subject->objectType = 20;
    subject->name = info.name;
    m_subjects.append(subject);

    // A non-zero groupValue makes clearing the group compulsory, which getUserInput sees in
    // m_dgrpClearForced, and has the source mark the group. Within one repository the lock is left
    // as it is.
    if (info.groupValue != 0) {
        if (!isSameRepo()) {
            // The group changes hands from its own lock to the deployment's; a group whose lock
            // cannot be changed is not deployed at all.
            TRepDeploymentGroup group;
            group.setObjectId(objectId);
            if (m_srcRepository->unlock(&group, 5) != 0 ||
                m_srcRepository->lockObject(&group, 6, 0, nullptr) != 0) {
                m_appErrNo = m_srcRepository->getAppErrNo();
                m_appErrMsg = m_srcRepository->getAppErrorStr();
                return -1;
            }
        }
        m_dgrpClearForced = 1;
        if (m_srcAccess->markDGroup(objectId, info.groupValue) != 0) return accessFailed(m_srcAccess);
    }

    OBJMGR_NOTIFY q;
    newName_t* n = item(info.name, objectId);
    n->newName = m_tgtRepository->getRepName();
    q.items.append(n);
    q.cancel = 0;
    q.destType = 9;
    q.destId = destId;
    q.objectType = 20;
    q.objectId = objectId;
    q.subjectType = 20;
    q.answer = static_cast<uint32_t>(m_isAdvanceMode);
    uint32_t answer = 0;
    int rc = askHost(q, 62, 0, answer);
    if (rc != 0) return rc;
    m_isAdvanceMode = answer != 0 ? 1 : 0;

    m_subjectName = info.name;
    if (m_dgrpVersions == nullptr) m_dgrpVersions = new RWTPtrOrderedVector<TRepVersionProps>(64);
    if (m_srcAccess->getDGroupVersions(objectId, *m_dgrpVersions) != 0) return accessFailed(m_srcAccess);
    if (m_srcAccess->getDGroupSubjects(objectId, m_subjectInfos) != 0) return accessFailed(m_srcAccess);
    // A group without folders passes here and no conflict is looked for; copyPreCheck counts its
    // folders as 0.
    if (m_subjectInfos.isEmpty()) return 0;
    QvUString conflict;
    if (m_srcAccess->findDGroupConflict(objectId, conflict) != 0) return accessFailed(m_srcAccess);
    if (conflict.isEmpty()) return 0;
    return reportFailure(QvUString::format(depprepMsg(22618).c_str(), conflict.c_str()));
}

// ---- comparison of dependent objects ----

int TDeployManager::compareConflicts(int objectType, uint32_t destId, int type, uint32_t id) {
    using Step = int (TDeployManager::*)(int, uint32_t, int, uint32_t);
    // Each step turns what checkNames and the host decided into action: an object that the target
    // supplies leaves m_subjects and is mapped, and the others stay to be copied.
    // compareServerNetworks also frees its two lists, so it has to stay in the table even if
    // nothing is mapped. The first failure ends the run.
    static const Step steps[] = {
        &TDeployManager::compareDatabases,       &TDeployManager::compareMQConnections,
        &TDeployManager::compareFtpConnections,  &TDeployManager::compareServers,
        &TDeployManager::compareExternalLoaders, &TDeployManager::compareErpCnxs,
        &TDeployManager::compareServerNetworks,  &TDeployManager::compareProfResources};
    for (Step step : steps)
        if ((this->*step)(objectType, destId, type, id) != 0) return -1;
    return 0;
}

// messages: not found in the source's global objects, the same connection, a conflict (0: no such
// rule), a same-named target connection, none.
int TDeployManager::compareCnxList(RWTPtrOrderedVector<cnxInfo_t>& list, int subjectType,
                                   const int messages[5]) {
    for (cnxInfo_t* c : list) {
        QvUString text;
        const uint32_t n = c->targetId;
        // The order of the tests decides. Not found in the source's global objects comes first:
        // the connection leaves the copy and maps to 0xFFFFFFFF. The same connection leaves it too
        // and maps to the target's. In the other three cases the subject stays and is copied,
        // under newName if createUniqueCnxName gave one. Without a conflict message, a conflict is
        // reported as a mere namesake.
        if (!c->isFound) {
            text = QvUString(kDepprepWarnMarker) + depprepMsg(messages[0]);
            const int taken = takeOutOfCopy(subjectType, c->id, 0xFFFFFFFFu, kCnxSeq, 0);
            if (subjectType == 11) QVASSERT(taken);
        } else if (c->isSame) {
            QVASSERT(n != 0);
            text = depprepMsg(messages[1]);
            const int taken = takeOutOfCopy(subjectType, c->id, n, kCnxSeq, 0);
            if (subjectType == 11) QVASSERT(taken);
        } else if (c->isConflict && messages[2] != 0) {
            text = QvUString(kDepprepWarnMarker) + depprepMsg(messages[2]);
        } else if (n != 0) {
            text = QvUString(kDepprepWarnMarker) + depprepMsg(messages[3]);
        } else {
            text = depprepMsg(messages[4]);
        }
        reportInfo(QvUString::format(text.c_str(), c->name.c_str(), cnxTargetName(*c).c_str()).c_str(), 1);
    }
    return 0;
}

int TDeployManager::compareDatabases(int, uint32_t, int, uint32_t) {
    static const int messages[5] = {12935, 12862, 51348, 12936, 12863};
    return compareCnxList(m_dbCnxs, 11, messages);
}

int TDeployManager::compareFtpConnections(int, uint32_t, int, uint32_t) {
    static const int messages[5] = {12937, 12864, 0, 12938, 12865};
    return compareCnxList(m_ftpCnxs, 12, messages);
}

int TDeployManager::compareExternalLoaders(int, uint32_t, int, uint32_t) {
    static const int messages[5] = {12939, 12868, 51346, 12940, 12869};
    return compareCnxList(m_loaderCnxs, 13, messages);
}

int TDeployManager::compareErpCnxs(int, uint32_t, int, uint32_t) {
    static const int messages[5] = {51180, 51177, 51347, 51178, 51179};
    return compareCnxList(m_appCnxs, 17, messages);
}

int TDeployManager::compareMQConnections(int, uint32_t, int, uint32_t) {
    for (cnxInfo_t* c : m_queueCnxs) {
        // Queue connections go by targetId alone: as they are not told apart by subtype, a
        // namesake in the target is used as it is, and neither isFound nor isSame is looked at.
        const int msgNo = c->targetId != 0 ? 12866 : 12867;
        if (c->targetId != 0) takeOutOfCopy(16, c->id, c->targetId, kCnxSeq, 0);
        reportInfo(
            QvUString::format(depprepMsg(msgNo).c_str(), c->name.c_str(), cnxTargetName(*c).c_str()).c_str(),
            1);
    }
    return 0;
}

int TDeployManager::compareServers(int, uint32_t, int, uint32_t) {
    // The order of the two passes matters. Servers with a namesake are taken out first and mapped
    // to it with flag 0x40; those left are mapped to the server chosen in getUserInput without
    // that flag. Reversed, the chosen server would claim the matched ones as well. Afterwards no
    // server remains to be copied.
    for (serverInfo_t* s : m_matchedServers) takeOutOfCopy(10, s->id, s->targetId, kDepprepServSeq, 0x40);
    for (size_t i = m_subjects.entries(); i-- > 0;) {
        if (m_subjects[i]->objectType != 10) continue;
        dependentItem_t* subject = m_subjects.removeAt(i);
        mapId(kDepprepServSeq, subject->objectId, subject->targetId, 0);
        delete subject;
    }
    return 0;
}

int TDeployManager::compareServerNetworks(int, uint32_t, int, uint32_t) {
    QVASSERT(m_srcServerNetworks != nullptr && m_tgtServerNetworks != nullptr);
    // The networks are mapped only when session logs are copied. One without a namesake is still
    // entered, with 0 as its new id. Both lists are freed in either case, since
    // findDependentServerNetworks and checkServerNetworkNames expect null pointers on the next
    // run.
    if (m_copyWfSessLogs && m_srcServerNetworks && m_tgtServerNetworks) {
        std::unordered_map<QvUString, uint32_t> byName;
        for (TObject* o : *m_tgtServerNetworks)
            if (TRepositObject* t = asObject(o)) byName.emplace(hashKey(t->getDispName()), t->getObjectId());
        for (TObject* o : *m_srcServerNetworks)
            if (TRepositObject* s = asObject(o)) {
                auto it = byName.find(hashKey(s->getDispName()));
                mapId(kDepprepSrvNetSeq, s->getObjectId(), it == byName.end() ? 0 : it->second, 0);
            }
    }
    depprepDestroyList(m_srcServerNetworks);
    depprepDestroyList(m_tgtServerNetworks);
    return 0;
}

int TDeployManager::compareProfResources(int, uint32_t, int, uint32_t) {
    // A resource for which checkProfResourceNames found a partner of the same type and name is
    // mapped to it and not copied; one without stays in m_subjects.
    for (profResourceInfo_t* r : m_profResources) {
        const int msgNo = r->targetId != 0 ? 51405 : 51406;
        if (r->targetId != 0) QVASSERT(takeOutOfCopy(21, r->id, r->targetId, kProfResSeq, 0));
        const QvUString typeName = TGlobalProfResource::getObjectTypeName(r->resourceType).toLower();
        reportInfo(QvUString::format(depprepMsg(msgNo).c_str(), typeName.c_str(), r->name.c_str()).c_str(),
                   1);
    }
    return 0;
}

// ---- folder matching ----
// Pairing the folders a deployment reads with the folders of the target: which target folder an
// earlier deployment filled from a source folder, whether that copy has fallen behind the source,
// and which pairing each source folder keeps. Field readings of the target folder records:
// isShared is "writable", state 2 a folder of the kind a group may not use, tag10Value "excluded",
// isMatched and matchedFolderIds the claim of a dependent folder's match; deployTime is the change
// stamp and deployTimeText the deployed time.

namespace {

// Must keep the value of kDepprepGlobalOffset, because ids encoded with this constant are decoded
// with that one.
constexpr uint32_t kMatchGlobalOffset = 0x7FFFFFFFu;

// The sequence type fills the upper 32 bits and the id the lower ones, so two different pairs
// cannot give the same key: type 1 with id 5 gives 0x100000005.
uint64_t matchRowKey(uint32_t seqType, uint32_t oldId) {
    return (static_cast<uint64_t>(seqType) << 32) | oldId;
}

// The cached map rows of a source folder in a target folder, or null.
existingSubjIdMap* matchCachedMaps(existingSubjectInfo_t* target, uint32_t srcFolderId, int32_t srcIsGlobal) {
    for (existingSubjIdMap* map : target->idMaps)
        if (map != nullptr && map->srcFolderId == srcFolderId && map->srcIsGlobal == srcIsGlobal) return map;
    return nullptr;
}

// The sequence a group's shortcut records map through, by the type of the object they refer to.
uint32_t matchShortcutSequence(uint32_t refType) {
    // A result of 0 means that no sequence is known; checkDGrpReplaceFolderOutofDate then leaves
    // such shortcuts out of its check. Types 23 and 44 map through the same sequence.
    switch (refType) {
        case 21:
            return 12;
        case 23:
        case 44:
            return 28;
        case 24:
            return 4;
        case 25:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

// A target without access to a global repository simply has no global folders, and the list stays
// as it is. Missing access to the target itself is an error.
int TDeployManager::listAllSubjects(RWTPtrOrderedVector<existingSubjectInfo_t>& list, int global) {
    trace("listAllSubjects");
    TDeployTableAccess* access = global ? m_tgtGlobalAccess : m_tgtAccess;
    if (access == nullptr) {
        if (global) return 0;
        QVASSERT(access != nullptr);
        return failInternal(u"The target repository cannot be reached for its folders.");
    }
    if (access->listSubjects(global, list) != 0) return accessFailed(access);
    return 0;
}

// Decides whether target was filled from folder and whether the two are one folder. Mode 0, for
// dependent folders, also checks whether the copy has fallen behind. Mode 1, for replacing,
// ignores deployments made by a group and makes no such check. Mode 2 makes the check by objects,
// and only if the link comes from a group deployment. outOfDate is never set for the same folder.
int TDeployManager::getRelationshipInfo(subjectInfo_t* folder, existingSubjectInfo_t* target, int& related,
                                        int& outOfDate, int& sameFolder, unsigned mode) {
    related = outOfDate = sameFolder = 0;
    if (!QVASSERT(folder != nullptr && target != nullptr)) return -1;
    int direct = 0;
    if (!target->sourceGlobalId.isEmpty() && target->sourceGlobalId == folder->globalId) related = direct = 1;
    if (!related && !target->deployHistory.isEmpty()) {
        TRepositoryBase* repository = m_srcRepository;
        if (folder->isGlobal) {
            repository = m_srcRepository ? m_srcRepository->getGlobalRepository() : nullptr;
            if (!QVASSERT(repository != nullptr)) return -1;
        }
        const QvUString identity = repository ? repository->getConnectInfo2() : QvUString();
        // Folder id, repository and global id must all agree, as an id alone could belong to
        // another repository. The first record that fits decides, and later ones are not looked
        // at.
        for (const existingSubjDeployInfo_t* h : target->deployHistory) {
            if (h == nullptr || h->srcFolderId != folder->id || !(h->srcRepository == identity) ||
                !(h->srcGlobalId == folder->globalId))
                continue;
            direct = h->byGroup == 0 ? 1 : 0;
            related = (mode == 1 && h->byGroup != 0) ? 0 : 1;
            break;
        }
    }
    // Equal ids are not enough: the places of both folders must fit the direction of the
    // deployment. Within one repository, two local folders or two global ones are the same, but a
    // local and a global one with equal ids are not.
    if (folder->id == target->id && folder->globalId == target->globalId) {
        int same = 0;
        if (m_isSameRepo)
            same = (folder->isGlobal != 0) == (target->isGlobal != 0);
        else if (m_isGlobalToLocal) {
            QVASSERT(!folder->isGlobal);
            same = target->isGlobal != 0;
        } else if (m_isLocalToGlobal)
            same = folder->isGlobal != 0;
        else if (m_isAcrossLocals)
            same = folder->isGlobal && target->isGlobal;
        if (same) related = sameFolder = 1;
    }
    if (!related || sameFolder || mode == 1) return 0;
    if (mode == 0) return checkDependentFolderOutofDate(folder, target, outOfDate);
    if (mode == 2 && !direct) return checkDGrpReplaceFolderOutofDate(folder, target, outOfDate);
    return 0;
}

// Looks for a change that the target has not received. If the target was deployed at 150, a folder
// last changed at 100 is current without any read. For a folder changed at 200, a dependency
// changed at 120 is skipped; one changed at 180 is outdated if its map row is missing or stamped
// 170, but not if it is stamped 190. The first such dependency is kept in outOfDateIndex for
// displayOutdatedSubjectInfo.
int TDeployManager::checkDependentFolderOutofDate(subjectInfo_t* folder, existingSubjectInfo_t* target,
                                                  int& flag) {
    flag = 0;
    if (!QVASSERT(folder != nullptr && target != nullptr)) return -1;
    if (folder->lastChangeTime < target->deployTime) return 0;
    existingSubjIdMap* maps = matchCachedMaps(target, folder->id, folder->isGlobal);
    if (maps == nullptr) {
        auto* fresh = new existingSubjIdMap(folder->id, folder->isGlobal);
        // Marks the rows as read for this check only. checkDGrpReplaceFolderOutofDate reads such a
        // set again before it relies on it, because there a missing row means something.
        fresh->readForCheck = 1;
        if (readIDMaps(folder, target->id, folder->isGlobal, target->isGlobal, fresh->pools, fresh->ids, 1,
                       nullptr, nullptr) != 0) {
            // The failed set is freed and never enters the cache, so the next check reads again.
            fresh->pools.clearAndDestroy();
            delete fresh;
            return -1;
        }
        target->idMaps.append(fresh);
        maps = fresh;
    }
    // Built on the first change that needs it: most checks end on the stamps alone.
    std::unordered_map<uint64_t, const TIdPool*> rows;
    bool indexed = false;
    for (size_t i = 0; i < folder->dependencies.entries(); ++i) {
        const subjDependencyObj_t* change = folder->dependencies[i];
        if (change == nullptr || change->changeTime < target->deployTime) continue;
        if (!indexed) {
            rows.reserve(maps->pools.entries());
            for (const TIdPool* row : maps->pools)
                if (row != nullptr) rows.emplace(matchRowKey(row->seqType, row->oldId), row);
            indexed = true;
        }
        // The map rows hold plain ids, so the offset of a global object is taken off before the
        // lookup.
        const uint32_t id =
            change->objectId > kMatchGlobalOffset ? change->objectId - kMatchGlobalOffset : change->objectId;
        auto found = rows.find(matchRowKey(change->seqType, id));
        if (found == rows.end() || found->second->deployTime < change->changeTime) {
            flag = 1;
            folder->outOfDateIndex = static_cast<int32_t>(i);
            break;
        }
    }
    return 0;
}

int TDeployManager::checkDGrpReplaceFolderOutofDate(subjectInfo_t* folder, existingSubjectInfo_t* target,
                                                    int& flag) {
    flag = 0;
    if (!QVASSERT(folder != nullptr && target != nullptr)) return -1;
    // Needs the folder's objects listed by type and at least one recorded deployment of the
    // target; an empty type list would find nothing missing and pass the copy as current.
    if (!QVASSERT(folder->typeLists != nullptr && !folder->typeLists->isEmpty() &&
                  !target->deployHistory.isEmpty()))
        return -1;
    existingSubjIdMap* maps = matchCachedMaps(target, folder->id, 0);
    const bool fresh = maps == nullptr;
    if (fresh) {
        maps = new existingSubjIdMap(folder->id, 0);
        target->idMaps.append(maps);
    }
    if (fresh || maps->readForCheck) {
        maps->pools.clearAndDestroy();
        maps->ids.clear();
        // Stays marked until a complete read succeeds, so that a failed read is never taken as complete.
        maps->readForCheck = 1;
        if (readIDMaps(folder, target->id, 0, 0, maps->pools, maps->ids, 0, nullptr, nullptr) != 0) return -1;
        maps->readForCheck = 0;
    }
    // Only the presence of a row counts here, not its time stamp: a single object of the folder
    // that has no row in the target makes the copy outdated.
    std::unordered_set<uint64_t> rows;
    rows.reserve(maps->pools.entries());
    for (const TIdPool* row : maps->pools)
        if (row != nullptr) rows.insert(matchRowKey(row->seqType, row->oldId));
    for (objectType_t* kind : *folder->typeLists) {
        if (kind == nullptr) continue;
        // For shortcuts the sequence is worked out from the type they refer to and stored in the
        // record, so later checks find it ready. A kind that still has no sequence cannot be
        // looked up and is passed over; it does not make the copy outdated.
        if (kind->seqType == 0 && kind->typeKey == 20) kind->seqType = matchShortcutSequence(kind->subKey);
        if (kind->seqType == 0) continue;
        for (uint32_t id : kind->ids)
            if (rows.count(matchRowKey(kind->seqType, id)) == 0) {
                flag = 1;
                return 0;
            }
    }
    return 0;
}

// Gives each folder its best partner among targets and may be called again with another list,
// since an earlier match stays and has to be beaten. mode is handed to getRelationshipInfo.
// skipSame passes over the folder itself, and acceptUnwritable lets in targets that are not
// writable, except for folders with flag 0x2.
int TDeployManager::findMatchingFolders(RWTPtrOrderedVector<subjectInfo_t>& folders,
                                        RWTPtrOrderedVector<existingSubjectInfo_t>& targets, int skipSame,
                                        int acceptUnwritable, unsigned mode) {
    for (subjectInfo_t* folder : folders) {
        if (!QVASSERT(folder != nullptr)) continue;
        // A folder with flag 0x1 is itself being deployed, so it gets no match here;
        // createSharedSubjNames reads its match from the deployed record instead.
        if (folder->flags & 0x1) {
            folder->matchIsGlobal = 0;
            continue;
        }
        if (folder->isSameFolder) continue;
        for (existingSubjectInfo_t* target : targets) {
            if (!QVASSERT(target != nullptr)) continue;
            if (mode == 2 && target->state == 2) continue;
            if (!target->isShared && !(acceptUnwritable && !(folder->flags & 0x2))) continue;
            if (target->tag10Value) continue;
            int related = 0, outOfDate = 0, same = 0;
            if (getRelationshipInfo(folder, target, related, outOfDate, same, mode) != 0) return -1;
            if (!related) continue;
            // The folder itself outranks any match found before and also ends the search: take is
            // forced below, the loop breaks, and a later call skips the folder by isSameFolder.
            if (same) {
                if (skipSame) continue;
                folder->isSameFolder = 1;
                folder->matchId = 0;
            } else if (m_isSameRepo && mode == 2) {
                bool linked = false;
                for (const subjectInfo_t* dep : m_localDepSubjects)
                    if (dep != nullptr && dep->id == target->id &&
                        dep->relatedFolderIds.contains(folder->id)) {
                        linked = true;
                        break;
                    }
                if (linked) continue;
            }
            bool take = false;
            // A current copy beats one that has fallen behind, whatever their dates. Between two
            // of the same standing the later deployed time wins, and a known time beats an empty
            // one. With a match of 03/01 in place, a target of 05/01 of equal standing takes over,
            // while one of the same date does not, so the first found stays on a tie.
            if (folder->matchId == 0 || same)
                take = true;
            else if (folder->isOutOfDate != outOfDate)
                take = folder->isOutOfDate != 0;
            else if (folder->matchDeployTime.isEmpty())
                take = !target->deployTimeText.isEmpty();
            else if (!target->deployTimeText.isEmpty()) {
                int outcome = 0;
                if (CompareDates(target->deployTimeText, folder->matchDeployTime, outcome) != 0) {
                    m_appErrNo = 220;
                    m_appErrMsg = qvGetMsg(12416);
                    return -1;
                }
                take = outcome > 0;
            }
            if (take) {
                folder->matchId = target->id;
                folder->matchDeployTime = target->deployTimeText;
                folder->matchIsGlobal = target->isGlobal;
                folder->isOutOfDate = outOfDate;
                if (mode == 0) {
                    target->isMatched = 1;
                    target->matchedFolderIds = &folder->relatedFolderIds;
                }
            }
            if (same) break;
        }
    }
    return 0;
}

namespace {

existingSubjectInfo_t* matchFindTarget(const RWTPtrOrderedVector<existingSubjectInfo_t>& list, uint32_t id) {
    for (existingSubjectInfo_t* t : list)
        if (t != nullptr && t->id == id) return t;
    return nullptr;
}

}  // namespace

// Builds the rows of question 37: one for each dependent folder, with the target folder it is
// paired with, if any. The list is emptied first and the rows belong to the caller. If nothing
// depends on a shared folder the list stays empty, which ends the dialogue in getUserInput.
int TDeployManager::createSharedSubjNames(RWTPtrOrderedVector<newName_t>& list) {
    list.clearAndDestroy();
    for (int global = 0; global < 2; ++global) {
        for (subjectInfo_t* folder : global ? m_globalDepSubjects : m_localDepSubjects) {
            if (!QVASSERT(folder != nullptr)) continue;
            // A local folder that is also deployed speaks through its deployed record.
            const subjectInfo_t* record = folder;
            if (!global && (folder->flags & 0x1)) {
                record = nullptr;
                for (const subjectInfo_t* s : m_subjectInfos)
                    if (s != nullptr && s->id == folder->id) {
                        record = s;
                        break;
                    }
                if (!QVASSERT(record != nullptr && (record->flags & 0x2))) record = folder;
            }
            auto* entry = new newName_t;
            entry->name = folder->name;
            entry->id = global ? folder->id + kMatchGlobalOffset : folder->id;
            entry->flag = global ? 0x40 : 0x20;
            // A match that has fallen behind counts only once a comparison was accepted for it.
            // Otherwise the row names no target folder and its flags are not set, so the host sees
            // the folder as still open.
            const bool offered =
                record->matchId != 0 && !(record->isOutOfDate && record->compareManager == nullptr);
            if (offered) {
                // The low bits tell the standing: 0x4 same folder, 0x2 outdated, 0x1 current. A
                // current match in a local target folder gives 0x1 + 0x20 = 0x21; an outdated one
                // accepted after a comparison gives 0x2 + 0x8 + 0x20 = 0x2A. 0x10 is added when
                // the record carries flag 0x1 or 0x2.
                int flags = record->isSameFolder ? 0x4 : record->isOutOfDate ? 0x2 : 0x1;
                if (record->compareManager != nullptr) flags |= 0x8;
                flags |= record->matchIsGlobal ? 0x40 : 0x20;
                if (record->flags & 0x3) flags |= 0x10;
                entry->flags = flags;
                const existingSubjectInfo_t* match = matchFindTarget(
                    record->matchIsGlobal ? m_targetGlobalSubjects : m_targetLocalSubjects, record->matchId);
                if (match != nullptr) entry->newName = match->name;
            }
            list.append(entry);
        }
    }
    return 0;
}

// Lists the target folders the host may choose for folder. The first row is always folder itself,
// so doReplaceFolder counts its candidates from index 1. localOnly leaves out the target's global
// folders, writableOnly those not writable, and dropSame a local entry that is folder itself.
// Excluded targets are never listed.
int TDeployManager::createOverrideNames(RWTPtrOrderedVector<newName_t>& list, subjectInfo_t* folder,
                                        unsigned mode, int localOnly, int writableOnly, int dropSame) {
    if (!QVASSERT(folder != nullptr)) return -1;
    list.clearAndDestroy();
    auto* first = new newName_t;
    first->name = folder->name;
    first->id = folder->id;
    if (folder->isShared) first->flag = folder->isGlobal ? 0x40 : 0x20;
    list.append(first);
    // The current choice is known by the matched folder's own place, so that a match in the
    // target's global repository is recognised whichever repository the source folder lives in.
    const uint32_t chosen = folder->matchIsGlobal ? folder->matchId + kMatchGlobalOffset : folder->matchId;
    for (int global = 0; global < 2; ++global) {
        if (global && localOnly) break;
        const int dropping = global ? 0 : dropSame;
        for (existingSubjectInfo_t* target : global ? m_targetGlobalSubjects : m_targetLocalSubjects) {
            if (!QVASSERT(target != nullptr)) continue;
            if ((writableOnly && !target->isShared) || target->tag10Value) continue;
            if (mode == 2 && (target->state == 2 || (target->matchedFolderIds != nullptr &&
                                                     target->matchedFolderIds->contains(folder->id))))
                continue;
            auto* entry = new newName_t;
            entry->name = target->name;
            entry->id = target->id;
            if (target->isShared) {
                entry->flag = target->isGlobal ? 0x40 : 0x20;
                // Encoded so that the host's answer alone tells a global folder from a local one
                // with the same id; the first row keeps its plain id, as it is not a target.
                if (target->isGlobal) entry->id = target->id + kMatchGlobalOffset;
            }
            int related = 0, outOfDate = 0, same = 0;
            // The row is not in the list yet and has to be freed here; the rows already appended
            // stay with the caller.
            if (getRelationshipInfo(folder, target, related, outOfDate, same, mode) != 0) {
                delete entry;
                return -1;
            }
            if (same) {
                if (dropping) {
                    delete entry;
                    continue;
                }
                entry->flag |= 0x4;
            } else if (related)
                entry->flag |= outOfDate ? 0x2 : 0x1;
            // Here 0x4 stands in flags and marks the present choice, whereas 0x4 in flag marks the
            // same folder. The encoded ids are compared, so local folder 7 is not taken for global
            // folder 7.
            if (entry->id == chosen) entry->flags = 0x4;
            list.append(entry);
        }
    }
    return 0;
}
