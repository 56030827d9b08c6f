#pragma once
// The options of a folder comparison, the records the compare manager keeps of unpaired source
// objects, and the host's data-access object through which every compared list arrives.

#include <cstdint>

#include "reposit/deployment/deprec.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

class TRepositoryBase;
class zostream;

enum : unsigned short {
    CLASSID_RClientCompareObject = 721,
};

// The option interface of a comparison, with the two repositories it runs between (not owned).
class TCompareObjectManagerTemp : public TObject {
  public:
    TCompareObjectManagerTemp() = default;
    TCompareObjectManagerTemp(TRepositoryBase* source, TRepositoryBase* target)
        : sourceRepository(source), targetRepository(target) {}
    TCompareObjectManagerTemp(const TCompareObjectManagerTemp&) = default;
    TCompareObjectManagerTemp& operator=(const TCompareObjectManagerTemp&) = default;
    ~TCompareObjectManagerTemp() override;

    virtual int setCompareDirection(int direction) = 0;
    virtual int setDisplayOptions(unsigned bits, int set) = 0;
    virtual int setCompareObjects(unsigned bits, int set) = 0;
    virtual int getCompareDirection() const = 0;
    virtual unsigned getDisplayOptions() const = 0;
    virtual unsigned getCompareObjects() const = 0;
    virtual unsigned isCompareSources() const = 0;
    virtual unsigned isCompareTargets() const = 0;
    virtual unsigned isCompareWidgets() const = 0;
    virtual unsigned isCompareMappings() const = 0;
    virtual unsigned isCompareMapplets() const = 0;
    virtual unsigned isCompareSessions() const = 0;
    virtual unsigned isCompareSourceFields() const = 0;
    virtual unsigned isCompareTargetFields() const = 0;
    virtual unsigned isCompareWidgetFields() const = 0;
    virtual unsigned isCompareShortcuts() const = 0;
    virtual unsigned isCompareMappingVariables() const = 0;
    virtual unsigned isCompareInstances() const = 0;
    virtual unsigned isCompareInitProps() const = 0;
    virtual int isNoObjectSelected() const = 0;
    virtual unsigned isShowMatches() const = 0;
    virtual unsigned isShowDifferences() const = 0;
    virtual unsigned isShowOutdated() const = 0;
    virtual int isNoDisplaySelected() const = 0;
    virtual int isTwowayCompare() const = 0;
    virtual void setIsDeployFolders(int isDeployFolders, int nonReusableMode) = 0;
    // Only a compare manager resets id maps; here it is a caller error.
    virtual void resetAllSeqIds();
    // The options object that runs a comparison overrides it; here a caller error, -1.
    [[nodiscard]] virtual int compareFolders(unsigned sourceFolderId, const QvUString& sourceFolderName,
                                             unsigned targetFolderId, const QvUString& targetFolderName,
                                             zostream* log);

    TRepositoryBase* sourceRepository = nullptr;  // not owned
    TRepositoryBase* targetRepository = nullptr;  // not owned
};

// The options of a folder comparison and, after the run, its three counters. The repository
// handles are not archived: an object read back has none.
class RClientCompareObject : public TCompareObjectManagerTemp {
    QV_DECLARE_SERIAL(RClientCompareObject)

  public:
    enum : unsigned {
        kShowDifferences = 0x1,
        kShowMatches = 0x2,
        kShowOutdated = 0x4,
        kShortcuts = 0x1,
        kSources = 0x8,
        kTargets = 0x10,
        kWidgets = 0x20,
        kMapplets = 0x40,
        kMappings = 0x80,
        kSessions = 0x100,
        kWorkflows = 0x200,
        kSourceFields = 0x400,
        kTargetFields = 0x800,
        kWidgetFields = 0x1000,
        kInstances = 0x10000,
        kMappingVariables = 0x20000,
        kInitProps = 0x40000,
        kTasks = 0x80000,
        kWorklets = 0x100000,
        kSessionConfigs = 0x200000,
        kWorkflowVariables = 0x400000,
        kTaskInstances = 0x800000,
        kEvents = 0x1000000,
        kSessionComponents = 0x2000000,
        kSchedulers = 0x4000000,
        kAnyTask = kSessions | kWorkflows | kTasks | kWorklets,
    };

    RClientCompareObject() = default;
    RClientCompareObject(TRepositoryBase* source, TRepositoryBase* target)
        : TCompareObjectManagerTemp(source, target) {}
    RClientCompareObject(const RClientCompareObject&) = default;
    RClientCompareObject& operator=(const RClientCompareObject&) = default;
    ~RClientCompareObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // 1 or 2 is stored and answers 1; any other value changes nothing and answers 0.
    int setCompareDirection(int direction) override;
    // A non-zero set ORs the bits in, zero clears them; 1.
    int setDisplayOptions(unsigned bits, int set) override;
    int setCompareObjects(unsigned bits, int set) override;
    int getCompareDirection() const override { return compareDirection; }
    unsigned getDisplayOptions() const override { return displayOptions; }
    unsigned getCompareObjects() const override { return compareObjects; }
    // Each test answers the masked bits.
    unsigned isCompareSources() const override { return compareObjects & kSources; }
    unsigned isCompareTargets() const override { return compareObjects & kTargets; }
    unsigned isCompareWidgets() const override { return compareObjects & kWidgets; }
    unsigned isCompareMappings() const override { return compareObjects & kMappings; }
    unsigned isCompareMapplets() const override { return compareObjects & kMapplets; }
    unsigned isCompareSessions() const override { return compareObjects & kSessions; }
    unsigned isCompareSourceFields() const override { return compareObjects & kSourceFields; }
    unsigned isCompareTargetFields() const override { return compareObjects & kTargetFields; }
    unsigned isCompareWidgetFields() const override { return compareObjects & kWidgetFields; }
    unsigned isCompareShortcuts() const override { return compareObjects & kShortcuts; }
    unsigned isCompareMappingVariables() const override { return compareObjects & kMappingVariables; }
    unsigned isCompareInstances() const override { return compareObjects & kInstances; }
    unsigned isCompareInitProps() const override { return compareObjects & kInitProps; }
    int isNoObjectSelected() const override { return compareObjects == 0 ? 1 : 0; }
    unsigned isShowMatches() const override { return displayOptions & kShowMatches; }
    unsigned isShowDifferences() const override { return displayOptions & kShowDifferences; }
    unsigned isShowOutdated() const override { return displayOptions & kShowOutdated; }
    int isNoDisplaySelected() const override { return (displayOptions & 0x7) == 0 ? 1 : 0; }
    int isTwowayCompare() const override { return compareDirection == 2 ? 1 : 0; }
    void setIsDeployFolders(int deployFolders, int nonReusable) override {
        isDeployFolders = deployFolders;
        nonReusableMode = nonReusable;
    }
    // Hands the request to the target repository's compareFolders: -1 when that answers -1, else 0.
    [[nodiscard]] int compareFolders(unsigned sourceFolderId, const QvUString& sourceFolderName,
                                     unsigned targetFolderId, const QvUString& targetFolderName,
                                     zostream* log) override;

    unsigned isCompareWorkflow() const { return compareObjects & kWorkflows; }
    unsigned isCompareTask() const { return compareObjects & kTasks; }
    unsigned isCompareWorklet() const { return compareObjects & kWorklets; }
    unsigned isCompareSessionConfig() const { return compareObjects & kSessionConfigs; }
    unsigned isCompareWrkflwVar() const { return compareObjects & kWorkflowVariables; }
    unsigned isCompareTaskinst() const { return compareObjects & kTaskInstances; }
    unsigned isCompareEvent() const { return compareObjects & kEvents; }
    unsigned isCompareSessionComponent() const { return compareObjects & kSessionComponents; }
    unsigned isCompareScheduler() const { return compareObjects & kSchedulers; }
    unsigned isCompareAnyTask() const { return compareObjects & kAnyTask; }

    int32_t matches = 0;
    int32_t notFound = 0;
    int32_t outdated = 0;
    int32_t isDeployFolders = 0;
    int32_t nonReusableMode = 0;
    QvUString notFoundTag{u"ERR-RGB"};
    QvUString outdatedTag{u"ERR-WARN"};
    QvUString matchTag{u"CMP-MAT"};
    uint32_t displayOptions = 0;
    int32_t compareDirection = 1;
    uint32_t compareObjects = 0;

  private:
    static const QvField<RClientCompareObject> s_fields[];
};

// A reusable source object without a counterpart in the target, or one side of a deferred worklet
// pair; claimed at most once by an instance that refers to it.
class reusableObjInfo_t {
  public:
    reusableObjInfo_t(uint32_t objectId, uint32_t versionNumber)
        : objectId(objectId), versionNumber(versionNumber) {}
    reusableObjInfo_t(uint32_t objectId, const QvUString& name, uint32_t versionNumber)
        : name(name), objectId(objectId), versionNumber(versionNumber) {}
    reusableObjInfo_t(const reusableObjInfo_t&) = default;
    reusableObjInfo_t& operator=(const reusableObjInfo_t&) = default;

    int operator==(const reusableObjInfo_t& o) const { return objectId == o.objectId; }
    bool operator<(const reusableObjInfo_t& o) const { return objectId < o.objectId; }

    QvUString name;
    uint32_t objectId = 0;
    uint32_t versionNumber = 0;
    int32_t claimed = 0;
};

// The host's data-access object of a folder comparison for one repository. Every fetch appends
// new records that the list then owns; a failure answers -1 and keeps a number and a text.
class ICompareFetcher {
  public:
    explicit ICompareFetcher(TRepositoryBase* repository) : m_repository(repository) {}
    ICompareFetcher(const ICompareFetcher&) = delete;
    ICompareFetcher& operator=(const ICompareFetcher&) = delete;
    virtual ~ICompareFetcher();

    [[nodiscard]] virtual int fetchNonReusableWidgetIds(unsigned folderId,
                                                        RWTValOrderedVector<unsigned>& ids) = 0;
    [[nodiscard]] virtual int fetchNonReusableTaskIds(unsigned folderId,
                                                      RWTValOrderedVector<unsigned>& ids) = 0;
    [[nodiscard]] virtual int fetchNonReusableSchedulers(unsigned folderId,
                                                         RWTValOrderedVector<unsigned>& ids) = 0;
    // Owned elements come in two forms. The folder form fills one entry per owner version of the
    // folder, the owners chosen by mode (0 every owner, 1 every owner except those of ids, 2 only
    // those of ids; ids is null for mode 0) and answers -1 on failure; the per-object form fills
    // the elements of one owner version and fails with any non-zero answer. The trailing int
    // arguments the comparison passes as 0 are reserved.
    [[nodiscard]] virtual int fetchSourceFields(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map,
                                                int mode, const RWTValOrderedVector<unsigned>* ids,
                                                int reserved) = 0;
    [[nodiscard]] virtual int fetchSourceFields(unsigned ownerId, unsigned version,
                                                RWTPtrSortedVector<secObjElem>& list) = 0;
    [[nodiscard]] virtual int fetchSources(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchSources(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchTargetFields(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map,
                                                int mode, const RWTValOrderedVector<unsigned>* ids,
                                                int reserved) = 0;
    [[nodiscard]] virtual int fetchTargetFields(unsigned ownerId, unsigned version,
                                                RWTPtrSortedVector<secObjElem>& list) = 0;
    [[nodiscard]] virtual int fetchTargets(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchTargets(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchWidgetFields(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map,
                                                int mode, const RWTValOrderedVector<unsigned>* ids,
                                                int reserved, int isMapplet) = 0;
    [[nodiscard]] virtual int fetchWidgetFields(unsigned ownerId, unsigned version,
                                                RWTPtrSortedVector<secObjElem>& list, int reserved) = 0;
    [[nodiscard]] virtual int fetchWidgets(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchWidgets(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchMappings(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchMappings(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchMapplets(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchMapplets(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchShortcuts(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchShortcuts(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchSourceShortcuts(unsigned folderId,
                                                   RWTPtrSortedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchSourceShortcuts(unsigned folderId,
                                                   RWTPtrOrderedVector<objectInfo>& list) = 0;
    // One mapping or mapplet (global 1 when the id named an object of the global repository, the
    // id then already reduced), the folder form, and the per-object form.
    [[nodiscard]] virtual int fetchMappingInstances(unsigned mappingId, unsigned version, int isMapplet,
                                                    int global, RWTPtrOrderedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchMappingInstances(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map,
                                                    int mode, const RWTValOrderedVector<unsigned>* ids,
                                                    int isMapplet, int reserved) = 0;
    [[nodiscard]] virtual int fetchMappingInstances(unsigned ownerId, unsigned version,
                                                    RWTPtrSortedVector<secObjElem>& list) = 0;
    [[nodiscard]] virtual int fetchMappingVariables(unsigned mappingId, unsigned version, int isMapplet,
                                                    int global, RWTPtrOrderedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchMappingVariables(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map,
                                                    int mode, const RWTValOrderedVector<unsigned>* ids,
                                                    int isMapplet, int reserved) = 0;
    [[nodiscard]] virtual int fetchMappingVariables(unsigned ownerId, unsigned version,
                                                    RWTPtrSortedVector<secObjElem>& list) = 0;
    [[nodiscard]] virtual int fetchInitProps(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map,
                                             int mode, const RWTValOrderedVector<unsigned>* ids,
                                             int reserved) = 0;
    [[nodiscard]] virtual int fetchInitProps(unsigned ownerId, unsigned version,
                                             RWTPtrSortedVector<secObjElem>& list) = 0;
    // Tasks and what the task comparison reads below them: folder forms fill one entry per owner
    // version of the folder, per-owner forms the elements of one owner version.
    [[nodiscard]] virtual int fetchTasks(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchTasks(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchTaskInstances(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) = 0;
    [[nodiscard]] virtual int fetchTaskInstances(unsigned ownerId, unsigned version,
                                                 RWTPtrSortedVector<secObjElem>& list) = 0;
    [[nodiscard]] virtual int fetchWorkflowTasks(unsigned folderId,
                                                 RWTPtrSortedVector<wrkflwTaskInfo>& list) = 0;
    // Completes a record whose workflow id and version are set.
    [[nodiscard]] virtual int fetchWorkflowTask(wrkflwTaskInfo& record) = 0;
    [[nodiscard]] virtual int fetchEvents(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) = 0;
    [[nodiscard]] virtual int fetchEvents(unsigned ownerId, unsigned version,
                                          RWTPtrSortedVector<secObjElem>& list) = 0;
    [[nodiscard]] virtual int fetchWorkflowVariables(unsigned folderId,
                                                     RWTPtrSortedVector<secObjsInfo>& map) = 0;
    [[nodiscard]] virtual int fetchWorkflowVariables(unsigned ownerId, unsigned version,
                                                     RWTPtrSortedVector<secObjElem>& list) = 0;
    [[nodiscard]] virtual int fetchSessWidgetInstances(unsigned folderId,
                                                       RWTPtrSortedVector<secObjsInfo>& map) = 0;
    [[nodiscard]] virtual int fetchSessWidgetInstances(unsigned ownerId, unsigned version,
                                                       RWTPtrSortedVector<secObjElem>& list) = 0;
    [[nodiscard]] virtual int fetchSessionComponents(unsigned folderId,
                                                     RWTPtrSortedVector<secObjsInfo>& map) = 0;
    [[nodiscard]] virtual int fetchSessionComponents(unsigned ownerId, unsigned version,
                                                     RWTPtrSortedVector<secObjElem>& list) = 0;
    // Keyed by the session instance and the version of the workflow or worklet that holds it.
    [[nodiscard]] virtual int fetchSessionInstComponents(unsigned folderId,
                                                         RWTPtrSortedVector<secObjsInfo>& map) = 0;
    [[nodiscard]] virtual int fetchSessionInstComponents(unsigned instanceId, unsigned ownerVersion,
                                                         RWTPtrSortedVector<secObjElem>& list) = 0;
    [[nodiscard]] virtual int fetchNonSessionComponents(unsigned folderId,
                                                        RWTPtrOrderedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchSchedulers(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchSchedulers(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchSessionConfigs(unsigned folderId,
                                                  RWTPtrSortedVector<objectInfo>& list) = 0;
    [[nodiscard]] virtual int fetchSessionConfigs(unsigned folderId,
                                                  RWTPtrOrderedVector<objectInfo>& list) = 0;
    // Makes the fetcher of a global repository usable; 0 or -1.
    virtual int connect() = 0;

    TRepositoryBase* getRepository() const { return m_repository; }
    unsigned getAppErrNo() const { return m_appErrNo; }
    const QvUString& getAppErrMsg() const { return m_appErrMsg; }

  protected:
    void setAppError(unsigned number, const QvUString& text) {
        m_appErrNo = number;
        m_appErrMsg = text;
    }

    TRepositoryBase* m_repository;  // not owned
    unsigned m_appErrNo = 0;
    QvUString m_appErrMsg;
};
