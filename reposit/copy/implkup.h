#pragma once
// The import lookup set: the folders into which the first reading of an import file sorts its
// lookup entries, the walk over a folder's entries, the decision whether a shortcut stays a
// shortcut, and the SAX handler of that first reading.
//
// The import file is outside input. The handler keeps nothing per element beyond a stack as deep
// as the element nesting (which the parser bounds), makes at most a few entries per element, and
// finds entries through indexes, so its memory and time grow linearly with the file.

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlsax.h"

class TRepositoryBase;
class TImportFolderCache;
class TImportManager;
class TCRCChecker;
class zostream;

class TLookupFolder {
  public:
    static constexpr size_t kBuckets = 64;
    static constexpr size_t kCounters = 16;

    TLookupFolder(const QvUString& repositoryName, const QvUString& folderName);
    // The folder owns its entries, which point back at it: it is never copied.
    TLookupFolder(const TLookupFolder&) = delete;
    TLookupFolder& operator=(const TLookupFolder&) = delete;
    virtual ~TLookupFolder();

    // Repository and folder names equal ignoring case.
    virtual int operator==(const TLookupFolder& other) const;
    int isSame(const QvUString& repositoryName, const QvUString& folderName) const;
    static uint32_t hashFunc(const TLookupFolder& folder);

    const QvUString& getName() const { return m_folderName; }
    const QvUString& getRepositoryName() const { return m_repositoryName; }
    const QvUString& getDestFolderName() const { return m_destFolderName; }
    const QvUString& getDestRepositoryName() const { return m_destRepositoryName; }
    void setDestRepositoryName(const QvUString& name) { m_destRepositoryName = name; }
    uint32_t getSubjectId() const { return m_subjectId; }
    uint32_t isDestShared() const { return m_destShared; }
    TImportFolderCache* getFolderCache() const { return m_folderCache; }
    // The copy that imports this folder; the folder takes the copy given, deleting the one before.
    TCopyObjects* getCopyObjects() const { return m_copyObjects.get(); }
    void setCopyObjects(TCopyObjects* copy);
    void setGDR(uint32_t global) { m_global = global; }
    uint32_t isGDR() const { return m_global; }
    int hasShortcuts() const { return m_shortcutCount != 0 ? 1 : 0; }
    int32_t getShortcutCount() const { return m_shortcutCount; }
    // The count of shortcuts pointing into the folder; never below 0.
    void incrementShortcutCount() { ++m_shortcutCount; }
    void decrementShortcutCount() {
        if (m_shortcutCount > 0) --m_shortcutCount;
    }
    uint32_t getObjectCount(size_t index) const;
    // Entries in the key set, reference-only ones included.
    size_t size() const { return m_index.size(); }

    // Name, type name and database name, in upper case.
    static QvUString getKey(const TLookupObject& entry);
    static QvUString makeKey(const QvUString& name, const QvUString& dbdName, const QvUString& typeName);

    // 0, or -1 when an entry of the same key is there. The folder takes the entry; the caller
    // sets the entry's folder.
    [[nodiscard]] int addObject(TLookupObject* entry);
    // Non-zero when the entry was taken out of the key set (it then belongs to the caller).
    int removeObject(TLookupObject* entry);
    TLookupObject* findObject(const TLookupObject& entry) const;
    TLookupObject* findObject(const QvUString& name, const QvUString& dbdName,
                              const QvUString& typeName) const;
    void incrementImportCount(const TLookupObject& entry);

    // Fetches the destination folder: its id and shared flag, or the repository's current
    // folder, not shared.
    void setDestFolderName(const QvUString& name, TRepositoryBase* repository, zostream* log);
    // The destination of another folder (names, folder id, shared flag), for a folder that
    // stands in for it.
    void takeDestination(const TLookupFolder& other) {
        m_destFolderName = other.m_destFolderName;
        m_destRepositoryName = other.m_destRepositoryName;
        m_subjectId = other.m_subjectId;
        m_destShared = other.m_destShared;
    }
    void setFolderCache(TImportFolderCache* cache);

    size_t getObjectsToProcess(RWTPtrOrderedVector<TLookupObject>& list) const;
    size_t getObjects(RWTPtrOrderedVector<TRepositObject>& list) const;
    int needToRegister() const;
    int isDependentFolder() const;
    size_t getVisibleObjectsCount() const;

    TLookupObject* getReferencedLkup(const QvUString& displayName, uint32_t objectType,
                                     uint32_t subType) const;
    // The folder takes the entry (once).
    void addReferencedLkup(TLookupObject* entry);
    void addToDeleteList(TLookupObject* entry);
    int isOnDeleteList(const TLookupObject* entry) const {
        return m_deleteSet.count(const_cast<TLookupObject*>(entry)) != 0 ? 1 : 0;
    }

    void clearSelections();
    // Deletes the folder's copy operation.
    void clearCopyObjects();
    // Hands entries that are neither selected nor dependent, with their non-reusable children,
    // to the caller, who deletes them. 0.
    int shrink(RWTPtrOrderedVector<TRepositObject>& list);
    // Hands every entry the folder reaches to the caller exactly once, for the caller to delete.
    void reset(RWTPtrOrderedVector<TRepositObject>& list);

    // refused (when given) receives each shortcut dropped for want of its original, with why.
    void updateShortcutInfo(uint32_t passMask, zostream* log,
                            std::vector<std::pair<TLookupObject*, QvUString>>* refused = nullptr);

    // The key set's entries in its order: by bucket (the key's hashString modulo 64), then as
    // added. Reference-only entries included.
    template <class F>
    void forEachEntry(F&& f) const {
        for (const auto& bucket : m_buckets)
            for (TLookupObject* entry : bucket) f(entry);
    }

  private:
    friend class TLkupIterator;
    // Takes out of the key set every entry the predicate accepts, in one pass; returns them in
    // the key set's order.
    template <class P>
    std::vector<TLookupObject*> takeIf(P&& pred);

    QvUString m_folderName;
    QvUString m_destFolderName;
    QvUString m_repositoryName;
    QvUString m_destRepositoryName;
    uint32_t m_global = 0;
    int32_t m_shortcutCount = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_destShared = 0;
    uint32_t m_counts[kCounters] = {};
    TImportFolderCache* m_folderCache = nullptr;  // borrowed
    std::unique_ptr<TCopyObjects> m_copyObjects;
    // The key set: entries owned, one per key.
    std::vector<std::vector<TLookupObject*>> m_buckets;
    std::unordered_map<QvUString, TLookupObject*> m_index;
    // Owned entries outside the key set, in the order they came, each with its index.
    std::vector<TLookupObject*> m_referenced;
    std::unordered_map<QvUString, TLookupObject*>
        m_referencedIndex;  // first of a display name, type, subtype
    std::vector<TLookupObject*> m_deleteList;
    std::unordered_set<TLookupObject*> m_deleteSet;
};

// Walks a folder's key set in its order, passing over reference-only entries. The folder must not
// change during the walk.
class TLkupIterator {
  public:
    explicit TLkupIterator(const TLookupFolder& folder);
    TLkupIterator(const TLkupIterator&) = default;
    TLkupIterator& operator=(const TLkupIterator&) = default;
    ~TLkupIterator() = default;

    TLookupObject* next();
    // Entries in the key set, reference-only ones included.
    size_t entries() const { return m_folder->size(); }

  private:
    const TLookupFolder* m_folder;
    size_t m_bucket = 0;
    size_t m_position = 0;
};

// Asked by the lookup pass after every element: non-zero stops the pass.
class TLookupFeedback {
  public:
    TLookupFeedback() = default;
    TLookupFeedback(const TLookupFeedback&) = default;
    TLookupFeedback& operator=(const TLookupFeedback&) = default;
    virtual ~TLookupFeedback() = default;
    virtual int isCancelled() = 0;
};

using TLookupFolderList = RWTPtrOrderedVector<TLookupFolder>;

class TLookupHandler : public TXMLSAXHandler {
  public:
    // Error flags.
    enum : uint32_t {
        eCRCMismatch = 0x1,
        eDBTypeNotAllowed = 0x2,
        eDBTypeUnknown = 0x100,
        eCancelled = 0x2000,
        eCodePage = 0x4000,
        eStop = 0x8000,
        eBadObject = 0x10000,
    };

    // folders (the import manager's) and dbTypes are borrowed; dbTypes null switches the
    // database type check off.
    TLookupHandler(uint32_t importMask, TLookupFolderList* folders,
                   const RWTValOrderedVector<uint32_t>* dbTypes);
    TLookupHandler(const TLookupHandler&) = delete;
    TLookupHandler& operator=(const TLookupHandler&) = delete;
    ~TLookupHandler() override;

    void startElement(const TXMLElement& element, const TXMLElementPath& path) override;
    void endElement(const TXMLElement& element, const TXMLElementPath& path) override;
    int terminate() override;

    // All borrowed; each may be null.
    void setMessageStream(zostream* log) { m_log = log; }
    void setRepository(TRepositoryBase* repository) { m_repository = repository; }
    void setCodePage(const QvUString& codePage) { m_codePage = codePage; }
    void setDBTypeList(const RWTValOrderedVector<uint32_t>* dbTypes) { m_dbTypes = dbTypes; }
    void setFeedback(TLookupFeedback* feedback) { m_feedback = feedback; }
    void setErrorHandler(TXMLErrorHandler* handler) { m_errorHandler = handler; }
    // Makes the checksum checker unless import option 1 switches the check off.
    void setImportManager(TImportManager* manager);

    uint32_t getErrorFlags() const { return m_errorFlags; }
    const QvUString& getGlobalRepositoryName() const { return m_globalRepositoryName; }

  private:
    // One row of the references an element inside an object makes.
    struct ReferenceRule {
        uint32_t elementId;
        const QvUChar* nameAttr;
        const QvUChar* dbAttr;
        const QvUChar* typeAttr;
        uint32_t objectType;
        const QvUChar* reusableAttr;
        int inFolder;
        uint32_t kind;
        int instance;
    };
    static const ReferenceRule s_referenceRules[6];

    uint32_t importOptions() const;
    void startObject(const TXMLElement& element, uint32_t elementId, uint32_t importBit);
    void startChild(const TXMLElement& element, uint32_t elementId);
    int isSelected(const TXMLElement& element, uint32_t importBit, uint32_t elementId) const;
    void handleRepositoryElement(uint32_t elementId, const TXMLAttributeList& attributes);
    int checkCodePage(const TXMLAttributeList& attributes);
    int checkObjectVersion(uint32_t elementId, TLookupObject* entry, const TXMLAttributeList& attributes);
    uint32_t checkDBType(TLookupObject* entry, const TXMLAttributeList& attributes);
    TLookupObject* addToFolder(TLookupObject* entry);
    // A referenced entry into the current folder: the entry of its key already there, the new one
    // added, or null when the folder refuses it. The current entry stays the object being read.
    TLookupObject* addReferenceToFolder(TLookupObject* entry);
    // Adds entry to folder: 0, or -1 with the refusal reported and the document marked bad (the
    // caller still owns entry then).
    [[nodiscard]] int keepInFolder(TLookupFolder* folder, TLookupObject* entry);
    int handleShortcut(TImportContext* context, TLookupObject*& entry);
    TLookupObject* resolveReferences(TLookupObject* entry, uint32_t elementId,
                                     const TXMLAttributeList& attributes);
    TLookupObject* handleWorkflowTask(uint32_t elementId, TLookupObject* workflow,
                                      const TXMLAttributeList& attributes);
    TLookupObject* handleTaskInstance(uint32_t elementId, TLookupObject* workflow,
                                      const TXMLAttributeList& attributes);
    TLookupObject* handleMappingInstance(uint32_t elementId, TLookupObject* mapping,
                                         const TXMLAttributeList& attributes);
    void handleSessionMapping(TLookupObject* session, const TXMLAttributeList& attributes);
    void handleSessionTask(uint32_t elementId, TLookupObject* instance, const TXMLAttributeList& attributes);
    TLookupFolder* findFolder(const QvUString& repositoryName, const QvUString& folderName);
    TLookupFolder* findOrAddFolder(const QvUString& repositoryName, const QvUString& folderName);
    // Writes the message; of each number the first kMessagesShown only, the others are counted
    // and summed up when the handler goes.
    void reportMessage(uint32_t number, const QvUString& a, const QvUString& b = QvUString());
    static constexpr unsigned long long kMessagesShown = 5;
    void stopAndDrop();
    // The import manager's bounds on one import: the document's size once, before its first
    // element is read further (or, where a stream cannot tell it, the bytes read so far at each
    // element), each element, and each top-level object element, and the heap these counts
    // estimate. 0 when within them; otherwise
    // the pass is stopped with a message.
    int checkDocumentSize();
    [[nodiscard]] int countElement();
    [[nodiscard]] int countObject();
    // The import's estimate of its heap from the counts so far, against the manager's heap bound.
    [[nodiscard]] int checkHeapEstimate();
    // One more met of what a bound counts (elements or objects, the word for the message).
    [[nodiscard]] int countAgainst(unsigned long long& count, unsigned long long limit, const QvUChar* what);
    void refuseImport(const QvUString& why);

    uint32_t m_errorFlags = 0;
    std::map<uint32_t, unsigned long long> m_messagesGiven;  // by message number
    QvUString m_codePage;
    QvUString m_repositoryName;
    TRepositoryBase* m_repository = nullptr;    // borrowed
    zostream* m_log = nullptr;                  // borrowed
    TLookupFeedback* m_feedback = nullptr;      // borrowed
    TLookupObject* m_currentEntry = nullptr;    // borrowed from its folder
    TLookupFolder* m_currentFolder = nullptr;   // borrowed from the folder list
    TImportManager* m_importManager = nullptr;  // borrowed
    int32_t m_depth = 0;
    uint32_t m_importMask;
    int32_t m_skip = 0;
    TLookupFolderList* m_folders;                    // borrowed
    const RWTValOrderedVector<uint32_t>* m_dbTypes;  // borrowed
    std::vector<TLookupObject*> m_stack;             // entries borrowed from their folders
    uint32_t m_count = 0;
    QvUString m_globalRepositoryName;
    TXMLErrorHandler* m_errorHandler = nullptr;  // borrowed
    std::unique_ptr<TCRCChecker> m_crcChecker;
    // The folder list by repository and folder name in upper case, for as many folders as it
    // holds; rebuilt when the list changed behind the handler.
    std::unordered_map<QvUString, TLookupFolder*> m_folderIndex;
    size_t m_indexedFolders = 0;
    bool m_loggedNoChecksum = false;
    bool m_sizeChecked = false;
    bool m_countBytesRead = false;      // the stream could not tell its size
    unsigned long long m_elements = 0;  // elements met
    unsigned long long m_objects = 0;   // top-level object elements met
};
