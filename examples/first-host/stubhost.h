/*
 * Gives a repository host two layers to build on: a base whose overrides ignore their arguments
 * and return a fixed answer, and a working layer that replaces some of those with in-memory ones.
 * Calls arrive through the TRepositoryBase interface, and an operation the second layer does not
 * override falls back to the fixed answer of the first. The signed-on user, id counters and
 * connected flag belong to one host object, while the set of reached operations and the assertion
 * log are static and shared by the whole program. Call countAssertions before the run to be
 * watched, and printOperationsReached after it.
 */
#pragma once
// TStubHost: every operation TRepositoryBase declares "= 0" and the first host does not need, each
// answering "not stored" (-1) so that a caller that reaches one sees an ordinary failure; the
// existence checks answer 0 (not in the repository), as every such check answers 1 or 0. Kept by
// hand: when the interface gains a pure operation, the compiler names it as missing here; add it
// the same way. TExampleHost, after it: what every example host answers alike.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"

// The parameters are left unnamed, so no stub can read an argument, fill an output or keep a
// pointer. A caller must therefore look at the result before it uses an output, which still holds
// whatever it held before the call.
class TStubHost : public TRepositoryBase {
  public:
    // Success is 0 in the answers TExampleHost gives, so a caller that compares the result with 0
    // takes this value as a failure.
    static constexpr int kNotStored = -1;
    // The existence checks answer 1 or 0: this host stores none of those objects.
    static constexpr int kNotInRepository = 0;
    // Overriding the short forms below must not hide the longer ones.
    using TRepositoryBase::findSourceIdFromBusinessName;
    using TRepositoryBase::findTargetIdFromBusinessName;
    using TRepositoryBase::preSaveObjectType;
    int fetchFolder(unsigned, TRepFolder*) override { return kNotStored; }
    // The object handed in is neither stored nor deleted, here and in the other insert and update
    // stubs, so a refused save leaves it as it was.
    int insertFolder(TRepFolder*) override { return kNotStored; }
    // The result is an unsigned id, so -1 cannot signal failure here: with 32-bit unsigned it
    // would turn into 4294967295 and pass for an id. 0 is a value that TExampleHost's counters do
    // not start from, as they begin at 1.
    unsigned getSourceDBDId(unsigned) override { return 0; }
    int fetchAllServerObjects(unsigned, RWTPtrOrderedVector<TRepServerObject>&) override {
        return kNotStored;
    }
    // The pointer reference is not set to null on this failure. A caller that tests the pointer
    // instead of the result needs to have set it to null itself.
    int fetchServerObjectByName(const QvUString&, unsigned, TRepServerObject*&) override {
        return kNotStored;
    }
    int insertServerObject(TRepServerObject*) override { return kNotStored; }
    int deleteServerObject(TRepServerObject*, int) override { return kNotStored; }
    int fetchServerObject(unsigned, unsigned, TRepServerObject*&) override { return kNotStored; }
    int updateServerObject(TRepServerObject*, int) override { return kNotStored; }
    int findServerObjectId(const QvUString&, unsigned, unsigned&) override { return kNotStored; }
    int findServerNetworkId(const QvUString&, unsigned&) override { return kNotStored; }
    int insertServerNetwork(TRepServerNetwork*) override { return kNotStored; }
    int deleteServerNetwork(TRepServerNetwork*, int) override { return kNotStored; }
    int updateServerNetwork(TRepServerNetwork*) override { return kNotStored; }
    // 0 matters in this group because a caller may write the check as a plain condition: -1 is
    // nonzero, so "if (mappingExists(...))" would take the object as present.
    int mappingExists(unsigned, unsigned, unsigned) override { return kNotInRepository; }
    int sourceExists(unsigned, unsigned, unsigned) override { return kNotInRepository; }
    int targetExists(unsigned, unsigned, unsigned) override { return kNotInRepository; }
    int widgetExists(unsigned, unsigned, unsigned) override { return kNotInRepository; }
    int cubeExists(unsigned, unsigned, unsigned) override { return kNotInRepository; }
    int dimensionExists(unsigned, unsigned, unsigned) override { return kNotInRepository; }
    int mappletExists(unsigned, unsigned, unsigned) override { return kNotInRepository; }
    int taskExists(unsigned, unsigned, unsigned) override { return kNotInRepository; }
    int schedulerExists(unsigned, unsigned, unsigned) override { return kNotInRepository; }
    // Answers like the Exists checks above in spite of its different name: 1 or 0, with no failure
    // value.
    int isSessionConfigInRepository(unsigned, unsigned, unsigned) override { return kNotInRepository; }
    // Not counted among the existence checks, so it reports failure here. TExampleHost overrides
    // it with 0.
    int isFolderNew(unsigned) override { return kNotStored; }
    int fetchDefaultMapping(unsigned, TLoaderMapping*&) override { return kNotStored; }
    // The caller's list is left untouched rather than emptied, so failure shows in the result and
    // not in the number of entries. The same holds for the other list and fetch stubs that take a
    // vector.
    int listServers(RWTPtrOrderedVector<TGenericObject>&) override { return kNotStored; }
    int listFolderMappings(unsigned, RWTPtrOrderedVector<TGenericObject>&, int) override {
        return kNotStored;
    }
    int listConnections(RWTPtrOrderedVector<TGenericObject>&, unsigned, int) override { return kNotStored; }
    int insertDBD(TRepDBD*, int) override { return kNotStored; }
    int updateDBD(TRepDBD*) override { return kNotStored; }
    int insertTarget(TRepTarget*, int, int) override { return kNotStored; }
    int updateTarget(TRepTarget*) override { return kNotStored; }
    int fetchDependencyInfo(unsigned, unsigned, unsigned, int, TDependencyInfo*&) override {
        return kNotStored;
    }
    int fetchTask(unsigned, unsigned, unsigned, unsigned, TRepositObject*&, eQVShortCutMode) override {
        return kNotStored;
    }
    int fetchScheduler(unsigned, unsigned, unsigned, unsigned, TRepositObject*&, eQVShortCutMode) override {
        return kNotStored;
    }
    int fetchConnection(unsigned, TRepConnection*&) override { return kNotStored; }
    int fetchConnectionByName(const QvUString&, unsigned, TRepConnection*&) override { return kNotStored; }
    int fetchSessionConfig(unsigned, unsigned, unsigned, unsigned, unsigned, TRepositObject*&,
                           eQVShortCutMode) override {
        return kNotStored;
    }
    int fetchObjectOfType(unsigned, unsigned, unsigned, unsigned, unsigned, TRepositObject*&,
                          eQVShortCutMode) override {
        return kNotStored;
    }
    int fetchSessionTaskOnly(unsigned, unsigned, unsigned, unsigned, TSessionTask*&,
                             eQVShortCutMode) override {
        return kNotStored;
    }
    int fetchSessionInstanceInfo(unsigned, unsigned, unsigned, unsigned, unsigned, TSessionInstance*,
                                 TSessionInstanceInfo*&) override {
        return kNotStored;
    }
    int fetchSessionInstanceShallow(unsigned, unsigned, unsigned, unsigned, unsigned,
                                    TSessionInstance*) override {
        return kNotStored;
    }
    int fetchSessionInstanceDeep(unsigned, unsigned, unsigned, unsigned, unsigned,
                                 TSessionInstance*) override {
        return kNotStored;
    }
    // The three ids and the string passed by reference stay as the caller set them. Reading them
    // after a -1 gives the caller's old values, not a partial match.
    int findSourceId(const QvUString&, const QvUString&, unsigned&, unsigned&, unsigned&, QvUString&, int,
                     int, int) override {
        return kNotStored;
    }
    int findTargetId(const QvUString&, unsigned&, unsigned&, unsigned&, QvUString&, int, int, int) override {
        return kNotStored;
    }
    int findMappingId(const QvUString&, unsigned&, unsigned&, unsigned&, QvUString&, int, int, int) override {
        return kNotStored;
    }
    int findWidgetId(const QvUString&, unsigned, unsigned&, unsigned&, unsigned&, QvUString&, int, int,
                     int) override {
        return kNotStored;
    }
    int findMappletId(const QvUString&, unsigned&, unsigned&, unsigned&, QvUString&, int, int, int) override {
        return kNotStored;
    }
    // Overrides just the form with one name and one id. The longer overloads are visible through
    // the using-declaration at the top of the class and keep the behaviour of TRepositoryBase.
    int findSourceIdFromBusinessName(const QvUString&, unsigned&) override { return kNotStored; }
    int findTargetIdFromBusinessName(const QvUString&, unsigned&) override { return kNotStored; }
    int findTaskId(const QvUString&, unsigned, unsigned&, unsigned&, unsigned&, QvUString&, int,
                   int) override {
        return kNotStored;
    }
    int findSessionConfigId(const QvUString&, unsigned&, unsigned&, unsigned&, QvUString&, int,
                            int) override {
        return kNotStored;
    }
    int findSchedulerId(const QvUString&, unsigned&, unsigned&, unsigned&, QvUString&, int, int) override {
        return kNotStored;
    }
    int findConnectionId(const QvUString&, unsigned, unsigned&) override { return kNotStored; }
    int getDefaultSessionConfigId(unsigned, unsigned&, unsigned&, unsigned&) override { return kNotStored; }
    int findFKSourceDependencies(TRepSource*, RWTPtrOrderedVector<TGenericObject>&) override {
        return kNotStored;
    }
    int findFKTargetDependencies(TRepTarget*, RWTPtrOrderedVector<TGenericObject>&) override {
        return kNotStored;
    }
    int insertMapping(TLoaderMapping*, int) override { return kNotStored; }
    int updateMapping(TLoaderMapping*, int) override { return kNotStored; }
    int saveYgExprList(TLoaderMapping*) override { return kNotStored; }
    int saveYgExprList2(TLoaderMapping*) override { return kNotStored; }
    int insertWidget(TRepWidget*, int, int) override { return kNotStored; }
    int insertMapplet(TMappletWidget*, int) override { return kNotStored; }
    int saveMappingPart1(TLoaderMapping*) override { return kNotStored; }
    int saveMappingPart2(TLoaderMapping*) override { return kNotStored; }
    int insertScheduler(TRepScheduler*, int) override { return kNotStored; }
    int insertSessionConfig(TSessionConfig*, int, int) override { return kNotStored; }
    int insertConnection(TRepConnection*, int) override { return kNotStored; }
    int insertTask(TRepTask*, int, int) override { return kNotStored; }
    int deleteWidget(TRepWidget*, int) override { return kNotStored; }
    int deleteMapplet(TMappletWidget*, int) override { return kNotStored; }
    int updateMapplet(TMappletWidget*) override { return kNotStored; }
    int updateWidgets(RWTPtrOrderedVector<TRepWidget>&) override { return kNotStored; }
    int deleteConnection(TRepConnection*, int) override { return kNotStored; }
    int fetchMappingInfo(unsigned, unsigned, unsigned, eQVShortCutMode, int, unsigned,
                         TMapFetchInfo*&) override {
        return kNotStored;
    }
    // Returns an unsigned id like getSourceDBDId, and answers 0 for the same reason.
    unsigned getMappletWidgetId(unsigned) override { return 0; }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>&) override { return kNotStored; }
    int getObjectName(QvUString&, unsigned, unsigned, unsigned, unsigned, unsigned&) override {
        return kNotStored;
    }
    int getFolderNames(const RWTValOrderedVector<unsigned>&, RWTPtrOrderedVector<TGenericObject>&) override {
        return kNotStored;
    }
    // One failure stands for the whole batch: no reply is appended, so a caller must not pair
    // requests with replies by position after it.
    int multiGDRFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>&,
                          RWTPtrOrderedVector<RMultiFetchReply>&) override {
        return kNotStored;
    }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return kNotStored; }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return kNotStored; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return kNotStored; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return kNotStored; }
    // TExampleHost answers the attribute and category fetches above with success but leaves this
    // one and the two below it failing, so a host that needs plugins or database types has to
    // override them itself.
    int fetchMMDPlugins(RWTPtrOrderedVector<TRepPlugin>&) override { return kNotStored; }
    int getValidationPluginInfo(RWTPtrOrderedVector<TRepPlugin>&) override { return kNotStored; }
    int fetchMMDDBTypes(RWTPtrOrderedVector<TRepDBType>&) override { return kNotStored; }
    // No verdict list is created, so the pointer must not be read or deleted on the strength of
    // this call. TExampleHost replaces it with a version that allocates one.
    int multiPreSaveCheck(unsigned, RWTPtrOrderedVector<RPreSaveChkElem>&,
                          RWTPtrOrderedVector<RPreSaveChkReplyElem>*&) override {
        return kNotStored;
    }
    int saveProgramInfo(TLoaderMapping*) override { return kNotStored; }
    int updateProgramInfo(TLoaderMapping*) override { return kNotStored; }
    int insertRepositoryInfo(TObject*) override { return kNotStored; }
    int updateRepositoryInfo(TObject*) override { return kNotStored; }
    int deleteRepositoryInfo(const QvUString&) override { return kNotStored; }
    int fetchGroup(unsigned, int, TRepGroup*&, int, int) override { return kNotStored; }
    int fetchUser(unsigned, TRepUser*&) override { return kNotStored; }
    // Stays a failure in TExampleHost too, which looks users up by id alone: asking by name for
    // "Administrator" gives -1 although fetchUser(1) succeeds.
    int fetchUserByName(const QvUString&, TRepUser*&) override { return kNotStored; }
    int fetchFolderUsers(unsigned, RWTPtrOrderedVector<TRepUser>&) override { return kNotStored; }
    int fetchShortCuts(unsigned, RWTPtrOrderedVector<TRepShortCut>&) override { return kNotStored; }
    int fetchShortCut(unsigned, unsigned, unsigned, unsigned, TRepShortCut*&, int) override {
        return kNotStored;
    }
    int insertShortCut(TRepShortCut*, int, int) override { return kNotStored; }
    int updateShortCut(TRepShortCut*, int, int) override { return kNotStored; }
    int insertSourceShortCut(TRepDBD*, int, int) override { return kNotStored; }
    int updateSourceShortCut(TRepDBD*, int, int) override { return kNotStored; }
    // No lock is taken, so there is nothing to undo after this result. TExampleHost keeps this
    // refusal for single objects and answers just the batch calls, multiPreSaveCheck and
    // multiObjUnlock.
    int lockObject(TRepositObject*, int, int, RLockOptions*) override { return kNotStored; }
    int unlock(TRepositObject*, int) override { return kNotStored; }
    // -1 is a failure here and not a yes, yet it is nonzero. Callers have to tell it apart from a
    // positive answer by value; the same goes for hasObjectChanged.
    int hasChanged(TRepositObject*, int, int) override { return kNotStored; }
    int tryLockRepository(int, int) override { return kNotStored; }
    int unlockRepository(int) override { return kNotStored; }
    int hasObjectChanged(TRepositObject*, int, int) override { return kNotStored; }
    int fetchDimension(unsigned, unsigned, unsigned, TRepDimension*&, const void*, const void*, const void*,
                       const void*, int, int) override {
        return kNotStored;
    }
    int updateTask(TRepTask*) override { return kNotStored; }
    int updateConnection(TRepConnection*, const QvUString&) override { return kNotStored; }
    int updateScheduler(TRepScheduler*) override { return kNotStored; }
    int updateSessionConfig(TSessionConfig*) override { return kNotStored; }
    int fetchServerVariables(int, RWTPtrOrderedVector<TRepServerLocaleVar>&, int) override {
        return kNotStored;
    }
    int updatePermissions(TRepositObject*, RWTPtrOrderedVector<TPermField>&) override { return kNotStored; }
    int fetchPermissions(TRepositObject*, unsigned short, unsigned,
                         RWTPtrOrderedVector<TPermField>&) override {
        return kNotStored;
    }
    int insertTargetKeywords(unsigned, unsigned, RWTValOrderedVector<QvUString>&) override {
        return kNotStored;
    }
    int fetchTargetKeywords(unsigned, unsigned, RWTValOrderedVector<QvUString>&) override {
        return kNotStored;
    }
    int deleteTargetKeywords(unsigned, unsigned) override { return kNotStored; }
    int updateTargetKeywords(unsigned, unsigned, RWTValOrderedVector<QvUString>&) override {
        return kNotStored;
    }
    int insertSAPStructure(TRepSAPStructure*) override { return kNotStored; }
    int fetchSAPStructure(unsigned, const QvUString&, TRepSAPStructure*&, int, int) override {
        return kNotStored;
    }
    int fetchSAPStructureById(unsigned, unsigned, TRepSAPStructure*&, int, int) override {
        return kNotStored;
    }
    int countSAPIds(unsigned, const QvUString&, unsigned&) override { return kNotStored; }
    int insertSAPFunction(TRepSAPFunction*) override { return kNotStored; }
    int fetchSAPFunction(unsigned, unsigned, TRepSAPFunction*&, int, int, int) override { return kNotStored; }
    int fetchSAPProgramFlow(unsigned, unsigned, unsigned, RWTPtrOrderedVector<TObject>&, int, int, int,
                            int) override {
        return kNotStored;
    }
    int saveSAPProgramFlow(RWTPtrOrderedVector<TObject>&, unsigned, unsigned, unsigned) override {
        return kNotStored;
    }
    int fetchSAPInfoPart2(unsigned, unsigned, unsigned, RWTPtrOrderedVector<TObject>&, int) override {
        return kNotStored;
    }
    int saveSAPInfoPart2(RWTPtrOrderedVector<TObject>&, unsigned, unsigned, unsigned) override {
        return kNotStored;
    }
    int fetchSAPInfoPart3(unsigned, unsigned, unsigned, RWTPtrOrderedVector<TObject>&, int) override {
        return kNotStored;
    }
    int saveSAPInfoPart3(RWTPtrOrderedVector<TObject>&, unsigned, unsigned, unsigned) override {
        return kNotStored;
    }
    int fetchSAPInfoPart4(unsigned, unsigned, unsigned, RWTPtrOrderedVector<TObject>&, int) override {
        return kNotStored;
    }
    int saveSAPInfoPart4(RWTPtrOrderedVector<TObject>&, unsigned, unsigned, unsigned) override {
        return kNotStored;
    }
    int fetchSAPInfoPart5(unsigned, unsigned, unsigned, RWTPtrOrderedVector<TObject>&, int) override {
        return kNotStored;
    }
    int fetchSAPFunctionNames(unsigned, RWTPtrOrderedVector<TRepSAPFuncName>&) override { return kNotStored; }
    int fetchRefFieldInfo(int, unsigned, unsigned, unsigned, QvUString&, QvUString&, QvUString&) override {
        return kNotStored;
    }
    int insertBusComponent(TRepBusComponent*) override { return kNotStored; }
    int insertBCF(TRepBCF*, int) override { return kNotStored; }
    int updateBusComponent(TRepBusComponent*) override { return kNotStored; }
    int updateBCF(TRepBCF*) override { return kNotStored; }
    int deleteBusComponent(TRepBusComponent*) override { return kNotStored; }
    int deleteBCF(TRepBCF*, int, int) override { return kNotStored; }
    int postDeleteObject(TRepositObject*) override { return kNotStored; }
    // Neither the dependency list nor the graph is changed, in this and the other build stubs
    // below, so a graph that was empty before the call is still empty after it.
    int buildDepGraph(RWTPtrOrderedVector<TDependency>&, TDepConfig*, TDepGraph*, int) override {
        return kNotStored;
    }
    int findDeploymentGroupId(const QvUString&, unsigned&) override { return kNotStored; }
    int postDeployProcessing(unsigned) override { return kNotStored; }
    int buildDownwardDependency(RWTPtrOrderedVector<TDependency>&, TDepConfig*, TDepGraph*, int) override {
        return kNotStored;
    }
    int buildDependencyGraph(RWTPtrOrderedVector<TDependency>&, TDepConfig*, TDepGraph*,
                             RWTPtrOrderedVector<TDependencyMessage>*) override {
        return kNotStored;
    }
    int buildDependencyFromRepTables(RWTPtrOrderedVector<TDependency>&, TDepConfig*, TDepGraph*,
                                     TDependencyBuilder*, RWTPtrOrderedVector<TDependencyMessage>*) override {
        return kNotStored;
    }
    int buildNRParentGraph(RWTPtrOrderedVector<TDependency>&, TDepGraph*,
                           RWTPtrOrderedVector<TDependencyMessage>*) override {
        return kNotStored;
    }
    int fetchNRPath(TDependency*, RWTPtrOrderedVector<TDependency>&) override { return kNotStored; }
    int fetchAllPriSourceKeys(RWTPtrSortedVector<TPriKeys>&, unsigned) override { return kNotStored; }
    int fetchAllPriTargetKeys(RWTPtrSortedVector<TPriKeys>&, unsigned) override { return kNotStored; }
    int findFolderId(const QvUString&, unsigned&) override { return kNotStored; }
    int getFolderName(unsigned, QvUString&) override { return kNotStored; }
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>&) override { return kNotStored; }
    int fetchExtensionDbTypes(RWTPtrOrderedVector<TRepDbtyp2Extension>&) override { return kNotStored; }
    int fetchExtensionTemplates(RWTPtrOrderedVector<TRepTmpl2Extension>&) override { return kNotStored; }
    int fetchWidgetTypeExtensions(RWTPtrOrderedVector<TRepWidgetType2Extension>&) override {
        return kNotStored;
    }
    int fetchConnectionSubtypes(RWTPtrOrderedVector<TRepCnxSubtype>&) override { return kNotStored; }
    // TExampleHost does not override this one; the metadata-domain request it does answer is
    // getAllMMDDomains, with a list of its own.
    int fetchMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*&) override { return kNotStored; }
    int fetchMetaExtDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>&, int) override { return kNotStored; }
    int fetchMetaExtContainers(RWTPtrOrderedVector<TGenericObject>&) override { return kNotStored; }
    int fetchWorkflowPart(unsigned, unsigned, unsigned, TObject*&, eQVShortCutMode) override {
        return kNotStored;
    }
    int setWorkflowDeleted(TWorkflow*) override { return kNotStored; }
    int fetchWorkletHierarchy(unsigned, unsigned, TCacheWorkletHierarchy*&) override { return kNotStored; }
    // The one-argument form alone. Longer overloads are reached through the using-declaration
    // above and are not affected by this answer.
    int preSaveObjectType(unsigned) override { return kNotStored; }
    // The log record is dropped: nothing is written and the pointer is not kept. The other start
    // and end log stubs below do the same.
    int logWorkletStart(TRepWorkletLog*) override { return kNotStored; }
    int logTaskStart(TRepTaskLog*) override { return kNotStored; }
    int logWorkflowStart(TRepWorkflowLog*) override { return kNotStored; }
    int logSessWidgetEnd(TRepSessWidgInstLog*) override { return kNotStored; }
    int logSessionEnd(TRepSessTaskLog*) override { return kNotStored; }
    int logWorkletEnd(TRepWorkletLog*) override { return kNotStored; }
    int logTaskEnd(TRepTaskLog*) override { return kNotStored; }
    int logWorkflowEnd(TRepWorkflowLog*) override { return kNotStored; }
    int fetchMMDTemplates(RWTPtrOrderedVector<TRepTemplate>&) override { return kNotStored; }
    int fetchTemplate(unsigned, TRepTemplate*&) override { return kNotStored; }
    // Another question answered with -1, meaning that it could not be answered; as a plain
    // condition it would read as true.
    int hasPermissionsOnGlobalObjects() override { return kNotStored; }
    // *firstId is not written, so no id may be taken from it after this result. TExampleHost
    // supplies real ids for getNextSequence, while reserveSequenceIds stays as it is here.
    int getNextSequence(const char*, unsigned*, unsigned) override { return kNotStored; }
    int reserveSequenceIds(const char*, unsigned*, unsigned) override { return kNotStored; }
    // The return type is a pointer, so there is no room for -1: null is the whole answer and has
    // to be tested before use.
    TDeployTableAccess* getDeployTableAccess() override { return nullptr; }
    int deleteFolderContent(unsigned, const QvUString&, int, int) override { return kNotStored; }
    int postDeployGroup(unsigned, int, int, int, int) override { return kNotStored; }
    int copyObjectStep(int) override { return kNotStored; }
};

// What the example hosts answer alike: the user signed on (user 1, "Administrator", in group 1,
// "Administrators": a deployed folder goes to the target's current user and that user's first
// group) and the same user and group by id; connecting; the messages the library shows, written to
// stderr under the program's name, a reported one formatted through the message catalogue; no
// extra attributes and no metadata extensions; ids from one counter per sequence name, asked one
// at a time or in a list; and saves that no other client holds back. Each operation answered here
// or through reached() is recorded by name for the hosts that list what a run reached.
class TExampleHost : public TStubHost {
  public:
    // program names the host in its messages; it must outlive the host.
    explicit TExampleHost(const char* program) : m_program(program) {
        // A record separate from those fetchUser hands out, so a caller that deletes a fetched
        // user does not touch the one signed on. Both are filled from the same constants and
        // therefore agree on id and name.
        m_user = new TRepUser;  // the repository owns it
        m_user->setUserId(kUserId);
        m_user->setUserName(kUserName);
        // Gives the user the group that work on deployed folders looks for. It is added once,
        // here, and uses the same id and name that fetchGroup returns, so a lookup by this group's
        // id succeeds.
        m_user->addGroup(new TRepGroup(kGroupId, kGroupName));
    }

    int initDatabase(int, int) override { return reached("initDatabase", 0); }
    // There is no failure path and no check of the name: whatever is passed becomes the repository
    // name and the host counts as connected. The stream and the numeric arguments are ignored.
    int Connect(const QvUString& name, zostream*, int, int, int, int, int, int) override {
        setRepName(name);
        m_connected = 1;
        return reached("Connect", 0);
    }
    // 0 until Connect has run and 1 from then on, as nothing in this class sets the flag back. The
    // query itself is not recorded among the reached operations.
    int isConnected() override { return m_connected; }
    // A message arrives as its number and arguments; its text is the catalogue's format of them.
    int reportMessage(int, int, unsigned number, ...) override {
        // The variable arguments start after number, the last named parameter, as va_start
        // requires. They must match in count and type the placeholders of the catalogue text for
        // that number, since the format is chosen at run time and the compiler cannot check it.
        va_list args;
        va_start(args, number);
        QvUString text;
        // The catalogue takes a signed number, hence the cast. The text is built before va_end
        // because the argument list may not be read after it.
        text.vsprint(qvGetMsg(static_cast<int>(number)).c_str(), args);
        va_end(args);
        // The formatted text goes in as an argument of a fixed format, so a percent sign inside
        // the message is printed as it is and not taken as a placeholder.
        std::fprintf(stderr, "%s: message %u %s\n", m_program, number, text.toUtf8().c_str());
        return reached("reportMessage", 0);
    }
    // Records the call but neither reads the variable arguments nor writes anything, unlike
    // reportMessage.
    int postFormattedMessage(int, int, unsigned, ...) override { return reached("postFormattedMessage", 0); }
    // Takes text that is already complete, so the message catalogue is not consulted. The second
    // text argument is ignored.
    int showMessage(unsigned number, const QvUChar* text, const QvUChar*) override {
        // A null text prints as an empty string, since QvUString is built only when there is
        // something to convert. The temporaries made in the conditional live until the whole
        // fprintf call ends, so the character pointer stays valid while it is printed; storing it
        // in a variable first would break that.
        std::fprintf(stderr, "%s: message %u %s\n", m_program, number,
                     text ? QvUString(text).toUtf8().c_str() : "");
        return reached("showMessage", 0);
    }
    // Null tells the caller that this host has no such object. The call is not recorded.
    TObject* createClientCompareObject() override { return nullptr; }

    // The user and the group by id: those signed on, and no others. The record is the caller's.
    int fetchUser(unsigned id, TRepUser*& user) override {
        // Recorded before the id is checked, so a lookup that fails also appears in the list of
        // reached operations. The value reached() returns is not used here.
        reached("fetchUser", 0);
        // Leaves user untouched on a miss: fetchUser(1) gives a new record and 0, fetchUser(2)
        // gives -1 and whatever pointer the caller had.
        if (id != kUserId) return kNotStored;
        // A new record on each successful call, carrying id and name but no group; the signed-on
        // user built in the constructor does have one.
        user = new TRepUser;
        user->setUserId(kUserId);
        user->setUserName(kUserName);
        return 0;
    }
    int fetchGroup(unsigned id, int, TRepGroup*& group, int, int) override {
        reached("fetchGroup", 0);
        // As in fetchUser, a miss leaves the output pointer alone. The other numeric arguments
        // have no influence on the answer.
        if (id != kGroupId) return kNotStored;
        group = new TRepGroup(kGroupId, kGroupName);
        return 0;
    }

    // No extra attributes in the object-type catalogue, no metadata extensions: an empty list of
    // the repository's own.
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    // Success with nothing appended tells the caller to go on with an empty set, where the stub's
    // -1 would stop it. The four attribute and category fetches return directly instead of through
    // reached(), so they are missing from the printed list.
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    // Hands out the address of a member, not a copy: the pointer is valid as long as this host
    // lives, and the caller must not delete it. Repeated calls give the same list.
    int getAllMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*& domains, int) override {
        domains = &m_domains;
        return reached("getAllMMDDomains", 0);
    }

    // Ids: one counter per sequence name, asked one at a time or in a list.
    int getNextSequence(const char* name, unsigned* firstId, unsigned count) override {
        // name must not be null, because it becomes a std::string key below, and firstId must
        // point to a writable value.
        reached("getNextSequence", 0);
        // Indexing the map creates the counter with 0 on the first use of a name. The reference
        // lets the steps below change the stored counter directly.
        unsigned& next = m_sequences[name];
        // 0 marks a counter not yet used, so ids start at 1 and 0 stays free to mean no id.
        if (next == 0) next = 1;
        *firstId = next;
        // Reserves the range from *firstId to *firstId + count - 1. On a new name, a count of 3
        // returns 1 and leaves 4; a following count of 1 returns 4 and leaves 5. A count of 0
        // returns the next id without reserving it, so the following call gets the same one.
        next += count;
        return 0;
    }
    // Fills in firstId of the requests in list order. Two requests for one new name with counts 2
    // and 3 get 1 and 3, and the counter is left at 6. An empty list succeeds.
    int multiNextSeq(RWTPtrOrderedVector<RMultiNextSeq>& requests) override {
        reached("multiNextSeq", 0);
        // Goes through the virtual getNextSequence, so a derived host that overrides it changes
        // both ways of asking, and both names are recorded. If such an override fails, the loop
        // stops there and the ranges already given out stay reserved.
        for (RMultiNextSeq* r : requests)
            if (getNextSequence(r->getSeqName(), &r->firstId, r->count) != 0) return kNotStored;
        return 0;
    }

    // Replaces the stub's -1 with 0 whatever the folder id, so the caller gets an answer instead
    // of a failure.
    int isFolderNew(unsigned) override { return reached("isFolderNew", 0); }
    // No other client: every object may be saved (one verdict per object, result 0) and there is
    // nothing to release. The verdict list is the caller's.
    int multiPreSaveCheck(unsigned, RWTPtrOrderedVector<RPreSaveChkElem>& checks,
                          RWTPtrOrderedVector<RPreSaveChkReplyElem>*& verdicts) override {
        reached("multiPreSaveCheck", 0);
        // Overwrites the caller's pointer without deleting what it pointed to. With no checks the
        // result is still a list, an empty one, and not null.
        verdicts = new RWTPtrOrderedVector<RPreSaveChkReplyElem>;
        // Appends one default-built verdict for each check, so the two lists have equal length and
        // verdict i belongs to check i: three checks give three verdicts.
        for (size_t i = 0; i < checks.entries(); ++i) verdicts->append(new RPreSaveChkReplyElem);
        return 0;
    }
    int multiObjUnlock(RWTPtrOrderedVector<TRepositObject>&, unsigned) override {
        return reached("multiObjUnlock", 0);
    }

    // The library reports a misuse through the assertion handler and goes on; a host that wants to
    // know counts the reports (an example fails its run on any one) and writes each under the
    // program's name, which must outlive the run.
    static void countAssertions(const char* program) {
        // Set before the handler is installed, so that a report arriving at once already has the
        // name to print. Only the pointer is kept.
        assertionLog().program = program;
        // The lambda captures nothing and finds its state through the static assertionLog(), which
        // makes the count one for the program and not one per host. It returns normally, so the
        // code that reported goes on. Calling countAssertions again changes the name but does not
        // reset the count.
        qvSetAssertHandler([](const char* file, int line) {
            ++assertionLog().count;
            std::fprintf(stderr, "%s: assertion at %s:%d\n", assertionLog().program, file, line);
        });
    }
    // Stays 0 if countAssertions was not called, because nothing else raises the count; 0 means no
    // misuse only when the handler was installed before the run.
    static int assertionsReported() { return assertionLog().count; }

    // The one option of the examples that list what they reached, "--list-operations": 1 when it
    // is given, 0 when nothing is, and -1 (after the usage line on stderr) for anything else.
    static int listOperationsOption(int argc, char** argv, const char* executable) {
        if (argc == 1) return 0;
        if (argc == 2 && std::strcmp(argv[1], "--list-operations") == 0) return 1;
        std::fprintf(stderr, "usage: %s [--list-operations]\n", executable);
        return -1;
    }
    // Each host operation the run reached, one a line: "operation <name>".
    static void printOperationsReached() {
        // The set is sorted and holds a name once, so the output does not depend on the order or
        // number of calls. It goes to stdout while messages and assertions go to stderr, so the
        // list can be captured apart from them.
        for (const std::string& name : operationsReached()) std::printf("operation %s\n", name.c_str());
    }

    // The host operations the run reached, by name, over every host of the program.
    static std::set<std::string>& operationsReached() {
        // Built on first use, so it is ready whenever the first host records something. Being
        // returned by reference, it can also be changed or cleared by the caller.
        static std::set<std::string> operations;
        return operations;
    }
    // Records the operation and passes its result on.
    static int reached(const char* operation, int result) {
        // Recording a name again has no effect. The name is plain text typed at the call site, so
        // renaming a method does not change what is listed.
        operationsReached().insert(operation);
        return result;
    }

  private:
    struct AssertionLog {
        // An empty string rather than null, so that it can be printed with %s even before a
        // program name is set.
        const char* program = "";
        int count = 0;
    };
    static AssertionLog& assertionLog() {
        // One object for the whole program even when several source files include this header,
        // because a member function defined in its class is inline and shares its static locals.
        static AssertionLog log;
        return log;
    }
    // The user and the group have the same number but are looked up separately: fetchUser compares
    // with the first, fetchGroup with the second.
    static constexpr unsigned kUserId = 1, kGroupId = 1;
    static constexpr const QvUChar* kUserName = u"Administrator";
    static constexpr const QvUChar* kGroupName = u"Administrators";
    // A borrowed pointer that the host neither copies nor frees.
    const char* m_program;
    int m_connected = 0;
    // Holds the next id to give out for each name. It belongs to the host object, so two hosts in
    // one program both start at 1 and can give out equal ids.
    std::map<std::string, unsigned> m_sequences;
    // Nothing in this class adds to it, so getAllMMDDomains shows an empty list unless someone
    // appends through the pointer it hands out.
    RWTPtrOrderedVector<TRepMMDMxtnDomain> m_domains;
};
