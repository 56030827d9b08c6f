#pragma once
// What an XML import is to do: per source folder of the import file its destination and the
// entries selected, a type filter, options, a label and check-in comments, and the conflict
// rules. A client fills it itself or from an import control file; the import reads it while it
// runs, and doImport runs a whole unattended import with it.
//
// The control file is outside input: its tree comes from the one bounded control-file builder,
// validated against the document type the host installed (served from the directory it names,
// no other entity opened), and the reader walks no deeper than the vocabulary nests. Reading
// never creates anything in the repository.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/copy/implkup.h"
#include "reposit/copy/rescflts.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TCacheManager;
class TControlImportContext;
class TImportObjects;
class TLookupObject;
class TRepFolder;
class TRepLabel;
class TRepQuery;
class TRepositoryBase;
class TXMLDOMModel;
class TXMLDOMNode;
class zostream;

// One source folder of the import file: its destination and what is selected in it.
class TImportFldrInfo {
  public:
    // folder is borrowed; null for a folder named only by a control file so far.
    explicit TImportFldrInfo(TLookupFolder* folder);
    // The selection names entries the lookup folder owns: never copied.
    TImportFldrInfo(const TImportFldrInfo&) = delete;
    TImportFldrInfo& operator=(const TImportFldrInfo&) = delete;
    virtual ~TImportFldrInfo() = default;

    // Both names equal ignoring case.
    virtual int operator==(const TImportFldrInfo& other) const;

    // The lookup folder's names once there is one.
    QvUString getFolderName() const;
    QvUString getRepositoryName() const;
    void setFolderName(const QvUString& name) { m_folderName = name; }
    void setRepositoryName(const QvUString& name) { m_repositoryName = name; }
    const QvUString& getDestFolderName() const { return m_destFolderName; }
    const QvUString& getDestRepositoryName() const { return m_destRepositoryName; }
    // The import selection holding the info finds it by its destination from then on.
    void setDestFolderName(const QvUString& name);
    void setDestRepositoryName(const QvUString& name);
    TCacheManager* getTargetCacheMgr() const { return m_targetCacheMgr; }
    void setTargetCacheMgr(TCacheManager* cache) { m_targetCacheMgr = cache; }
    TLookupFolder* getLookupFolder() const { return m_lookupFolder; }
    void setLookupFolder(TLookupFolder* folder) { m_lookupFolder = folder; }

    size_t size() const { return m_selection.size(); }
    size_t getSelObjectsCount() const { return m_selection.size(); }
    const std::vector<TLookupObject*>& getSelection() const { return m_selection; }
    int isDependentFolder() const { return m_dependentFolder; }
    int isSelectAll() const { return m_selectAll; }
    // Selects every entry of the lookup folder for itself (with mask, only those of its kinds).
    void markSelectAll(uint32_t mask = 0xFFFFFFFFu);
    // Adds the entry once: for itself (dependent 0) or as a dependency of what is selected.
    void addToSelList(TLookupObject* entry, int dependent);
    void clearAllSelections();
    // Puts the lookup folder's copy back to its initial state.
    void clearConflictResolutions();
    // The import dependents of what is selected join their folders' selections as dependencies.
    void addDependentObjects(TImportObjects& objects);
    // The folders of the import dependents of the selection, local or global by repository name.
    void getDependentFolders(RWTValOrderedVector<QvUString>& local, RWTValOrderedVector<QvUString>& global,
                             const QvUString& globalName) const;

  private:
    friend class TImportObjects;

    TLookupFolder* m_lookupFolder;            // borrowed
    std::vector<TLookupObject*> m_selection;  // borrowed from the lookup folders
    std::unordered_set<const TLookupObject*> m_selected;
    int m_selectAll = 0;
    int m_dependentFolder = 1;
    QvUString m_destFolderName;
    QvUString m_destRepositoryName;
    QvUString m_folderName;
    QvUString m_repositoryName;
    TCacheManager* m_targetCacheMgr = nullptr;  // borrowed
    // The selection that holds the info and indexes it by destination (borrowed; null for an
    // info of its own), and the info's place among those it made.
    TImportObjects* m_owner = nullptr;
    uint64_t m_order = 0;
};

class TImportObjects {
  public:
    // Import options.
    enum : uint32_t {
        kApplyLabel = 0x200,
        kCheckIn = 0x400,
        kRetainGeneratedValue = 0x8000,
        kNoSAPProgram = 0x10000,
        kApplyDefaultConnection = 0x40000,
    };
    static constexpr uint32_t kAllKinds = 0xFFFFFFFFu;
    // How deep the reader walks below the document element.
    static constexpr int kMaxControlDepth = 8;

    TImportObjects();
    // Folder infos and rules are owned: never copied.
    TImportObjects(const TImportObjects&) = delete;
    TImportObjects& operator=(const TImportObjects&) = delete;
    ~TImportObjects();

    // Reads the control file, validated against dtdPath (the file, or a directory holding
    // "importcntl.dtd"). 0, or -1 after a message; what was read before a failure stays.
    [[nodiscard]] int readFromFile(const QvUString& fileName, const QvUString& dtdPath,
                                   TRepositoryBase* repository, zostream* stream);
    // A whole unattended import of xmlFile. 0, or the import's failure (-1 when nothing is selected).
    [[nodiscard]] int doImport(const QvUString& xmlFile, const QvUString& dtdDirectory,
                               TRepositoryBase* repository, uint32_t typeFilter, zostream* stream);
    // The part of doImport after the lookup pass: checks the folder map and selects the kinds of
    // typeFilter (0: all). 0, or -1 after a message (32311 when nothing is selected).
    [[nodiscard]] int selectForUnattendedImport(TRepositoryBase* repository, uint32_t typeFilter,
                                                zostream* stream);
    [[nodiscard]] int writeToFile(const QvUString&) { return -1; }

    // The lookup filter of an unattended import for a type filter.
    static uint32_t getLookupFilterForSilentMode(uint32_t filter);

    // ---- selection ----
    void addToImport(TLookupObject* entry);
    void markSelectAll();
    void markSelectAllInRepo(const QvUString& repositoryName, uint32_t mask);
    void clearAllSelections();
    int isEmpty() const;
    // Each lookup folder joins the info of its names, made when missing.
    void initialize(const TLookupFolderList& folders);
    void synchronize();
    // Gives each lookup folder with a selection its checked destination and its conflict records:
    // 0, or -1 after 32309, 32304 or 32310 when a destination may not be used.
    [[nodiscard]] int applySelectedObjects(const TLookupFolderList& folders, TRepositoryBase* repository,
                                           zostream* stream = nullptr);
    unsigned getSelectedFolders(RWTValOrderedVector<QvUString>& local,
                                RWTValOrderedVector<QvUString>& global);
    unsigned getSelectedFolders(RWTValOrderedVector<TImportFldrInfo*>& local,
                                RWTValOrderedVector<TImportFldrInfo*>& global);
    // The infos in the order they were made.
    const std::list<std::unique_ptr<TImportFldrInfo>>& getFolderInfos() const { return m_folderInfos; }
    // Checks every info's destination: 0, or -1 after the first message.
    [[nodiscard]] int validateFoldermap(TRepositoryBase* repository, zostream* stream);

    // ---- folder map ----
    void setFolderAssoc(const QvUString& sourceRepository, const QvUString& targetRepository,
                        const QvUString& sourceFolder, const QvUString& targetFolder);
    TImportFldrInfo* getFolderInfo(const QvUString& repository, const QvUString& folder) const;
    TImportFldrInfo* getFolderInfoByDest(const QvUString& repository, const QvUString& folder) const;
    void removeFolderInfo(const QvUString& repository, const QvUString& folder);
    void clearAllFolderInfo();

    // ---- rules ----
    void applyLabelConflict(const QvUString& label, uint32_t resolution, uint32_t flags);
    // Takes query.
    void applyQueryConflict(TRepQuery* query, uint32_t resolution, uint32_t flags);
    void applyObjectTypeConflict(uint32_t type, uint32_t resolution, uint32_t flags);
    void applySpecificObjectConflict(uint32_t resolution, const QvUString& repository,
                                     const QvUString& folder, uint32_t folderId, const QvUString& name,
                                     uint32_t type, uint32_t subType, const QvUString& dbdName);
    void applyDefaultConflict(uint32_t resolution);
    TApplyConflicts* getApplyConflicts() const { return m_conflicts.get(); }
    void resetApplyConflicts() { m_conflicts->reset(); }
    void clearConflictResolutionRules();

    // ---- options ----
    uint32_t getImportOptions() const { return m_importOptions; }
    void setImportOptions(uint32_t bits) { m_importOptions |= bits; }
    uint32_t getTypeFilter() const { return m_typeFilter; }
    // label stays the caller's.
    void applyLabelOnImport(TRepLabel* label) { m_label = label; }
    TRepLabel* getLabelOnImport() const { return m_label; }
    void checkInAfterImport(const QvUString& comments) { m_checkInComments = comments; }
    const QvUString& getCheckInComments() const { return m_checkInComments; }
    const QvUString& getGlobalRepositoryName() const { return m_globalRepositoryName; }
    void setGlobalRepositoryName(const QvUString& name) { m_globalRepositoryName = name; }

  private:
    friend class TImportFldrInfo;
    static std::u16string folderKey(const QvUString& repository, const QvUString& folder);
    // The destination index follows every change of an info's destination names.
    void indexDestination(TImportFldrInfo* info);
    void unindexDestination(TImportFldrInfo* info);
    TImportFldrInfo* addFolderInfo(const QvUString& repository, const QvUString& folder,
                                   TLookupFolder* lookup);
    // The repository that holds a destination repository name: the given one, or its global
    // repository (connected if need be); null after 32309.
    static TRepositoryBase* destinationRepository(TRepositoryBase* repository, const QvUString& name,
                                                  zostream* stream);
    // Whether the destination folder may take the import: 0, or -1 after 32304 or 32310.
    [[nodiscard]] static int checkDestination(TRepositoryBase* holder, const QvUString& repositoryName,
                                              const QvUString& folderName, int global, zostream* stream);

    // ---- the control file ----
    [[nodiscard]] int handleElement(TXMLDOMModel& model, TXMLDOMNode* node, TRepositoryBase* repository,
                                    zostream* stream, int depth);
    [[nodiscard]] int readImportParams(TControlImportContext& context, TRepositoryBase* repository);
    [[nodiscard]] int readFolderMap(TControlImportContext& context, TRepositoryBase* repository);
    [[nodiscard]] int readTypeFilter(TControlImportContext& context);
    [[nodiscard]] int readLabelObject(TControlImportContext& context, TRepositoryBase* repository);
    [[nodiscard]] int readQueryObject(TControlImportContext& context, TRepositoryBase* repository);
    [[nodiscard]] int readTypeObject(TControlImportContext& context, TRepositoryBase* repository);
    [[nodiscard]] int readSpecificObject(TControlImportContext& context, TRepositoryBase* repository);

    std::unique_ptr<TApplyConflicts> m_conflicts;
    TRepLabel* m_label = nullptr;             // borrowed, or m_ownedLabel
    std::unique_ptr<TRepLabel> m_ownedLabel;  // the label a control file named
    QvUString m_checkInComments;
    uint32_t m_importOptions = 0;
    uint32_t m_typeFilter = 0;
    QvUString m_globalRepositoryName;
    // A list, so that an import that drops most of 100,000 folders drops each in constant time
    // and the infos made while the selection is walked leave the walk's place valid. The key is
    // the source names as given when the info was made: they never change afterwards.
    using FolderInfoList = std::list<std::unique_ptr<TImportFldrInfo>>;
    std::unordered_map<std::u16string, FolderInfoList::iterator> m_folderInfoIndex;
    FolderInfoList m_folderInfos;
    // The infos by destination names, each name pair's infos in the order they were made, so that
    // a look-up by destination answers the first as a walk of the list would; a control file with
    // 100,000 folder maps looks each one up before it adds it.
    std::unordered_map<std::u16string, std::map<uint64_t, TImportFldrInfo*>> m_destinationIndex;
    uint64_t m_infosMade = 0;
};
