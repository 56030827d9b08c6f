#pragma once
// The import context: the one argument every repository object's XML import operations
// receive. The import pass builds one per element it hands to an object; through it the object
// reads the element, reaches the repository, the import folder cache and the handler that
// resolves references, reports problems, parks data until every object exists, and creates its
// children by element (createObject).
//
// One import runs at a time per parser. The mapping being imported is kept per thread, so
// imports on different threads do not see each other's mapping.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlelement.h"

class zostream;
class TRepositoryBase;
class TRepositObject;
class TCacheManager;
class TImportFeedBack;
class TImportHandler;
class TImportedReposit;
class TLoaderMapping;
class TRepTask;
class TWorkflow;
class TRepFileDesc;
class TRepObjectAttr;
class TRepTable;
class IRepositAttrObject;

// One datum parked under an object until post-creation: the vocabulary id it comes from (0 for
// none), a text and a value of the reader's choosing.
class TXmlImpStoreData {
  public:
    TXmlImpStoreData() = default;
    TXmlImpStoreData(int id, const QvUString& text, int value) : m_id(id), m_text(text), m_value(value) {}
    // A datum that stands for an object imported elsewhere in the document (borrowed: the
    // import keeps it alive until the owner's post-creation step takes it).
    TXmlImpStoreData(int id, const QvUString& text, TRepositObject* object)
        : m_id(id), m_text(text), m_object(object) {}
    TXmlImpStoreData(const TXmlImpStoreData&) = default;
    TXmlImpStoreData& operator=(const TXmlImpStoreData&) = default;
    virtual ~TXmlImpStoreData() = default;

    // Same id, texts equal ignoring case, same value.
    int operator==(const TXmlImpStoreData& other) const;

    int getId() const { return m_id; }
    const QvUString& getText() const { return m_text; }
    int getValue() const { return m_value; }
    TRepositObject* getObject() const { return m_object; }

  private:
    int m_id = 0;
    QvUString m_text;
    int m_value = 0;
    TRepositObject* m_object = nullptr;  // borrowed
};

using TXmlImpStoreDataList = RWTPtrOrderedVector<TXmlImpStoreData>;

// Data parked per object, found by the object's address. The map owns the lists and the data in
// them; each object's data stay in the order they were parked.
class TXmlImpStoreDataMap {
  public:
    TXmlImpStoreDataMap() = default;
    TXmlImpStoreDataMap(const TXmlImpStoreDataMap&) = delete;
    TXmlImpStoreDataMap& operator=(const TXmlImpStoreDataMap&) = delete;
    ~TXmlImpStoreDataMap() { clearAndDestroy(); }

    // Appends the datum (the map takes it) to the object's list.
    void add(const TRepositObject* object, TXmlImpStoreData* datum);
    // The object's list (kept by the map), or null.
    TXmlImpStoreDataList* find(const TRepositObject* object) const;
    size_t entries() const { return m_entries.size(); }
    // Deletes every list and every datum.
    void clearAndDestroy();

  private:
    // The address divided by 8 and scattered by the golden-ratio constant, in 32 bits.
    struct Hash {
        size_t operator()(const TRepositObject* object) const {
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object) / 8) * 0x9E3779B1u;
        }
    };
    std::unordered_map<const TRepositObject*, std::unique_ptr<TXmlImpStoreDataList>, Hash> m_entries;
};

// Creates an empty object for an element id and a kind; the object belongs to the caller, null
// when the pair names no class.
class TClassFactory {
  public:
    TClassFactory() = default;
    TClassFactory(const TClassFactory&) = default;
    TClassFactory& operator=(const TClassFactory&) = default;
    virtual ~TClassFactory() = default;

    virtual TRepositObject* createObject(int elementId, int kind) = 0;

    // The library's factory: the context's table without the elements of field dependencies,
    // session transformation groups, transformation field attributes and allowed templates, and
    // without preparing objects for import beyond making mapplets. Lives as long as the library.
    static TClassFactory* getDefaultFactory();
};

class TImportContext {
  public:
    // The import pass's form. attributes and objects are borrowed (the parsed element and the
    // creator keep them); repository serves as target repository too. The handler, the two maps,
    // the current object, the folder and repository names are set by the creator afterwards.
    TImportContext(const QvUString& elementName, unsigned elementId, const TXMLAttributeList* attributes,
                   RWTPtrOrderedVector<TRepositObject>* objects, TRepositoryBase* repository, zostream* log,
                   TCacheManager* cache, TImportFeedBack* feedback, int prefixLogLines);
    // The form that takes a class factory; repository and factory must not be null (reported).
    TImportContext(TRepositoryBase* repository, const QvUString& elementName,
                   const TXMLAttributeList* attributes, TClassFactory* factory,
                   RWTPtrOrderedVector<TRepositObject>* objects, const QvUString& repositoryName,
                   const QvUString& folderName, TRepositoryBase* targetRepository,
                   TImportedReposit* importedRepository, zostream* log, TCacheManager* cache);
    TImportContext(const TImportContext&) = default;
    TImportContext& operator=(const TImportContext&) = default;
    virtual ~TImportContext();

    // ---- messages (the text, and an argument that is not used; callers pass 1) ----
    virtual void reportInfo(const QvUString& text, int unused);
    virtual void reportWarning(const QvUString& text, int unused);
    // A warning of the given message number: within one pass the first few of each number are
    // written, and the pass says at its end how many more it left out.
    void reportNumberedWarning(unsigned messageNumber, const QvUString& text);
    virtual void reportError(const QvUString& text, int unused);

    // ---- element and attributes ----
    // The element name's vocabulary id; 165 for a name outside the vocabulary (or none).
    int getElementId() const;
    const QvUString& getElementName() const { return m_elementName; }
    unsigned getAttributeCount() const;
    // Null past the end.
    TXMLAttribute* getAttribute(unsigned index) const;
    // The value of the first attribute whose name equals name ignoring case; empty when none.
    QvUString getAttrValue(const QvUString& name) const;

    // ---- what the creator fills in ----
    TRepositoryBase* getReposit() const { return m_repository; }
    TRepositoryBase* getTargetReposit() const { return m_targetRepository; }
    TRepositObject* getCurrentObject() const { return m_currentObject; }
    void setCurrentObject(TRepositObject* object) { m_currentObject = object; }
    const QvUString& getFolderName() const { return m_folderName; }
    void setFolderName(const QvUString& name) { m_folderName = name; }
    const QvUString& getRepositoryName() const { return m_repositoryName; }
    void setRepositoryName(const QvUString& name) { m_repositoryName = name; }
    TCacheManager* getCacheManager() const { return m_cache; }
    // Whether the context reads into an import run's folder cache, which alone knows the options,
    // the objects the import brought so far and the target folder's entries: objects read on their
    // own have none.
    bool hasImportFolder() const;
    int isPrefixLogLines() const { return m_prefixLogLines; }
    zostream* getMessageStream() const { return m_log; }
    TImportFeedBack* getFeedBack() const { return m_feedback; }
    TImportedReposit* getImportedReposit() const { return m_importedRepository; }
    TImportHandler* getHandler() const { return m_handler; }
    void setHandler(TImportHandler* handler) { m_handler = handler; }
    TClassFactory* getClassFactory() const { return m_classFactory; }
    RWTPtrOrderedVector<TRepositObject>* getObjects() const { return m_objects; }
    // The two maps belong to the import pass.
    void setStoreDataMaps(TXmlImpStoreDataMap* general, TXmlImpStoreDataMap* fields) {
        m_generalData = general;
        m_fieldData = fields;
    }

    // ---- errors ----
    // Every failing reader sets 1; the creator reads it after each call.
    void setError(int code) { m_error = code; }
    int getError() const { return m_error; }

    // ---- options and look-ups (the import pass supplies the bodies that reach its cache and
    // handler) ----
    unsigned getImportOptions() const;
    // The object of that type and name imported so far (kept by the cache), or null.
    TRepositObject* getImportedObject(unsigned objectType, const QvUString& name, const QvUString& dbdName);
    // The source imported so far; with import option 2, else the handler's answer.
    TRepositObject* getImportedSource(const QvUString& name, const QvUString& dbdName);
    // The definition the handler resolves in the target repository, or null.
    TRepositObject* lookupInstanceObject(const QvUString& name, const QvUString& dbdName, unsigned objectType,
                                         int reusable);
    // The handler's answers (each asserts a handler; objects are kept by the import, null when
    // none): binds a new object to its look-up entry (0, or -1 when it has none); resolves a
    // session configuration, an object of a type under a dependency kind (optionMask), an object
    // by folder (folderName: the parent the entry is listed under; options non-zero: from the
    // import folder cache; optionMask: the dependency kind); the name under which a session's
    // mapping is copied (0, -1 when the document does not name it); whether a referenced
    // reusable task is skipped by the copy (non-zero: drop the reference, 0: keep it); whether a
    // task instance's task is reused (non-zero); 1 in a full import, 0 in a nested one.
    [[nodiscard]] int bindImportedObject(TRepositObject* object);
    TRepositObject* lookupSessionConfig(const QvUString& name);
    TRepositObject* lookupObjectOfType(const QvUString& name, unsigned objectType, unsigned optionMask);
    TRepositObject* lookupObjectInFolder(const QvUString& name, QvUString& folderName, unsigned objectType,
                                         unsigned options, unsigned optionMask);
    // The mapping a session names, through the handler: 0 with outName its name (empty when it is
    // the name given), -1 when the handler resolves none.
    [[nodiscard]] int lookupSessionMapping(const QvUString& mappingName, const QvUString& sessionName,
                                           QvUString& outName);
    int checkTaskReference(TRepTask* task);
    int checkTaskInstanceReference(TRepTask* task);
    int getHandlerFlag() const;
    // A worklet that a workflow names before its definition: a reusable placeholder the cache
    // keeps and the handler binds to its entry, or null (with the error set when the name or
    // the cache refuses it; without a message when the copy skips the worklet).
    TRepTask* constructFwdReferenceWorklet(const QvUString& name);
    // Hands an existing worklet to the handler to be bound to its entry.
    void constructFwdReferenceWorklet(TWorkflow* worklet);
    // The cache manager of the target folder that new tasks and workflows take ids from.
    TCacheManager* getTargetCacheManager() const;

    // ---- parked data ----
    // The map takes the datum; one that cannot be parked is freed. Data from "REFERENCEDFIELD"
    // and "SRCFIELD" go to the field map.
    int saveData(TRepositObject* object, TXmlImpStoreData* datum);
    // The data parked under the object (kept by the map), or null. Source and target fields and
    // multi-value link relations read the field map.
    TXmlImpStoreDataList* retrieveData(TRepositObject* object);

    // ---- creation ----
    // A new, empty object for the element id and kind, prepared for import; owned by the caller,
    // null when the pair names no class.
    TRepositObject* createObject(int elementId, int kind);
    // Not available: reports and gives null.
    TRepositObject* createFlatFileInfo();

    // ---- elements the context reads itself (xml/impreaders.cpp) ----
    // A new flat-file description (owned by the caller) from the current "FLATFILE" element, or
    // null with the context error set to 1. ignoreShiftSensitive skips "SHIFTSENSITIVEDATA".
    TRepFileDesc* createFlatFile(int ignoreShiftSensitive);
    // Reads the current "TABLEATTRIBUTE" element into the attribute tree root (the owner's). At
    // most one of table and owner is given; they validate the value. With trackChanges the
    // attribute is marked modified when its value changed; with keepReference its reference
    // value is left as it was. The two context texts, when both given, prefix every warning.
    // The attribute filled (kept by the tree), or null when the name is unknown or dropped.
    TRepObjectAttr* handleTableAttribute(TRepObjectAttr* root, TRepTable* table, IRepositAttrObject* owner,
                                         int trackChanges, int keepReference, const QvUChar* contextType,
                                         const QvUChar* contextName);
    TRepObjectAttr* handleTableAttribute(TRepObjectAttr* root, const QvUString& name, const QvUString& value,
                                         TRepTable* table, IRepositAttrObject* owner, int trackChanges,
                                         int keepReference, const QvUChar* contextType,
                                         const QvUChar* contextName);
    // Validates and stores the value in the given attribute; a rejected value leaves it unchanged
    // and is reported as a warning. Returns the attribute.
    TRepObjectAttr* handleTableAttribute(TRepObjectAttr* root, TRepObjectAttr* attribute,
                                         const QvUString& name, const QvUString& value, TRepTable* table,
                                         IRepositAttrObject* owner, int trackChanges, int keepReference,
                                         const QvUChar* contextType, const QvUChar* contextName);
    // Renames, in place, the attribute names of older documents for the owner's object type; a
    // name renamed to the empty text is dropped.
    static void mapAttributeName(int ownerObjectType, QvUString& name);

    // The mapping or mapplet being imported: a mapping sets itself on its context when it starts
    // reading and clears it when done. It belongs to the context, so two imports never see each
    // other's mapping; the import pass hands it on from one element's context to the next (a
    // copied context carries it).
    TLoaderMapping* getCurrentMapping() const { return m_currentMapping; }
    void setCurrentMapping(TLoaderMapping* mapping) { m_currentMapping = mapping; }

  private:
    // The log line of a message, with its prefix when asked; then a line end and a flush.
    void writeLog(const QvUString& text);
    // Hands a message to the feedback (1 information, 2 warning, 3 error); 1 when delivered.
    int sendToFeedBack(int entry, const QvUString& text);
    // The handler's description of the position being read; 0 when it has none.
    int describePosition(QvUString& out) const;
    void composeProblem(int messageNumber, const QvUString& text, QvUString& out) const;

    TRepositoryBase* m_repository = nullptr;     // borrowed
    TLoaderMapping* m_currentMapping = nullptr;  // borrowed
    TRepositObject* m_currentObject = nullptr;   // borrowed
    QvUString m_elementName;
    unsigned m_elementId = 0;
    QvUString m_folderName;
    QvUString m_repositoryName;
    TCacheManager* m_cache = nullptr;  // borrowed
    int m_prefixLogLines = 0;
    TRepositoryBase* m_targetRepository = nullptr;     // borrowed
    zostream* m_log = nullptr;                         // borrowed
    TImportFeedBack* m_feedback = nullptr;             // borrowed
    TImportedReposit* m_importedRepository = nullptr;  // borrowed
    TXmlImpStoreDataMap* m_generalData = nullptr;      // borrowed from the import pass
    TXmlImpStoreDataMap* m_fieldData = nullptr;        // borrowed from the import pass
    const TXMLAttributeList* m_attributes = nullptr;   // borrowed from the parsed element
    TImportHandler* m_handler = nullptr;               // borrowed
    TClassFactory* m_classFactory = nullptr;           // borrowed
    int m_error = 0;
    RWTPtrOrderedVector<TRepositObject>* m_objects = nullptr;  // borrowed; carried for the creator
};
