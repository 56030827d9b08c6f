#pragma once
// The SAX handler of one import pass. The import manager makes one per pass with the pass's
// kind mask, lets the parser read the whole document through it and destroys it afterwards.
//
// The handler ignores everything outside the selected folders and every top-level object whose
// kind is not in the mask. For each remaining top-level object it finds the lookup entry the
// lookup pass made, decides whether the object must be built at all (built earlier, failed,
// skipped or reused by the folder's copy), creates it through an import context, routes the
// object's child elements to it, runs its post-create step, adds it to the folder's import
// folder cache and hands it to the import object manager for copying.
//
// While objects read their XML they ask the handler (through their import context) for the
// objects they name; every answer is also recorded on the lookup entry's dependency child, so
// the copy knows the reference is satisfied. After pass 0 the manager runs fixPKFKRelations,
// after pass 5 of a full import fixForwardReferences.
//
// A handler without an import object manager runs a nested import: nothing is copied or saved
// and the copy graphs are left alone.
//
// The object stack is the handler's own; the store-data maps are the import manager's, so that
// imports on other threads (plug-in imports, refused or idle managers) never reach them.

#include <cstdint>
#include <map>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlsax.h"

class zostream;
class TImportContext;
class TImportFolderCache;
class TImportManager;
class TImportObjectManager;
class TLoaderMapping;
class TLookupFolder;
class TLookupObject;
class TRepositObject;
class TRepTask;
class TXMLErrorHandler;

class TImportHandler : public TXMLSAXHandler {
  public:
    // Modes of postCreate, handed to the object's onPostCreate.
    enum ePostCreateMode : int {
        ePostTopLevel = 0,     // the top-level object's element closed
        ePostChild = 1,        // a TRANSFORMATION or SESSION child closed
        ePostKeys = 8,         // primary-key/foreign-key repair after pass 0
        ePostForwardRefs = 32  // forward-reference repair after pass 5
    };

    // folders is the import manager's lookup folder list (borrowed, may be null); passCount is
    // kept for the record only; log may be null; manager is borrowed and must not be null.
    TImportHandler(RWTPtrOrderedVector<TLookupFolder>* folders, uint32_t passMask, unsigned passCount,
                   zostream* log, TImportManager* manager);
    TImportHandler(const TImportHandler&) = delete;
    TImportHandler& operator=(const TImportHandler&) = delete;
    ~TImportHandler() override;

    // ---- the parser's side ----
    void startElement(const TXMLElement& element, const TXMLElementPath& path) override;
    void endElement(const TXMLElement& element, const TXMLElementPath& path) override;
    // Non-zero stops the parse: a cancel (error bit 0x2000 on the manager), the parser's error
    // handler asking to stop, or the handler's own error code.
    int terminate() override;

    // ---- set by the import manager ----
    // Null (the default) makes the pass a nested import.
    void setImportObjectManager(TImportObjectManager* manager) { m_objectManager = manager; }
    TImportObjectManager* getImportObjectManager() const { return m_objectManager; }
    void setErrorHandler(TXMLErrorHandler* handler) { m_errorHandler = handler; }
    TImportManager* getImportManager() const { return m_manager; }
    uint32_t getPassMask() const { return m_passMask; }
    unsigned getPassCount() const { return m_passCount; }
    // Non-zero after the pass means it failed.
    int getErrorCode() const { return m_errorCode; }
    // 1 in a full import (an import object manager is set), 0 in a nested one.
    int isFullImport() const { return m_objectManager != nullptr ? 1 : 0; }

    // ---- repairs, run by the import manager after a pass; 0 or -1 ----
    // After pass 0: the sources and targets built in the dependent folders (every folder when
    // allFolders is non-zero, as in a nested import) settle their key relations.
    [[nodiscard]] int fixPKFKRelations(int allFolders);
    // After pass 5 of a full import: built workflows and worklets resolve their forward
    // references.
    [[nodiscard]] int fixForwardReferences();
    // Whether every repair that failed since the handler was made failed only its own object (left
    // it failed, listed with its message and out of the copy), so that the import may go on.
    bool repairsRefusedOnly() const { return !m_repairFailedWhole; }

    // ---- answers to the objects, through their import context; objects found are kept by the
    // import, null when none ----
    // A session configuration named by the current object.
    TRepositObject* lookupSessionConfig(const QvUString& name);
    // An object of the type that the current object names under dependency kind.
    TRepositObject* lookupObjectOfType(const QvUString& name, unsigned objectType, unsigned kind);
    // The definition behind an instance of the current mapping: from the import folder cache
    // with fromCache, else from the mapping that the current one replaces.
    TRepositObject* lookupInstanceObject(const QvUString& name, const QvUString& extraName,
                                         unsigned objectType, int fromCache);
    // A task (kind 4, 2048) or workflow (kind 1024) the current workflow names: from the import
    // folder cache with fromCache, else from the workflow that the current one replaces.
    TRepositObject* lookupObjectInFolder(const QvUString& name, const QvUString& parentName,
                                         unsigned objectType, int fromCache, unsigned kind);
    // The name under which a session's mapping is copied, into outName when known. Full import
    // only (0 otherwise); -1 when the document does not name the mapping.
    [[nodiscard]] int lookupSessionMapping(const QvUString& mappingName, const QvUString& sessionName,
                                           QvUString& outName);
    // Non-zero when the task's entry in the current folder is skipped by the copy (the
    // reference is dropped).
    int checkTaskReference(TRepTask* task);
    // Non-zero when the task's entry in the current folder is reused by the copy.
    int checkTaskInstanceReference(TRepTask* task);
    // Binds a reusable object made ahead of its own element (a worklet a workflow names first)
    // to its entry. 0, or -1 when it has no entry.
    [[nodiscard]] int bindImportedObject(TRepositObject* object);

    // ---- used by the handler and the repairs, public for the import code around them ----
    // Fails the object of entry (the current top-level entry when null): reports it, marks the
    // entry failed, deletes the object unless an import folder cache holds it, and ends the
    // current object. result is set to null.
    void failObject(TRepositObject*& result, TLookupObject* entry);
    // Code 0 fails the current object only, 1 stops the pass.
    void setErrorState(int code);
    // Runs object's onPostCreate (mode) with a context for folder; 0, or -1 after failObject.
    [[nodiscard]] int postCreate(TLookupFolder* folder, TRepositObject* object, int mode,
                                 const TXMLAttributeList& attributes, TLookupObject* entry);
    // The open child objects below the top-level one, for messages: "type< name > " joined by
    // " --> "; 0 when there is nothing to tell.
    int getObjectPath(QvUString& out) const;
    // The shortcut of a SHORTCUT entry (kept by the caller), or null after setErrorState (0).
    TRepositObject* createShortcut(TLookupObject* entry);

    // Whether a warning of the message number is written: the first kWarningsShown of each
    // number in the pass are; the others are counted, and the handler says how many when it goes.
    static constexpr unsigned kWarningsShown = 5;
    bool admitWarning(unsigned messageNumber);
    // An error reported while the current top-level object is built, noted for its entry with
    // the manager, which names the first one when the object is refused.
    void noteError(const QvUString& text);

    // The lookup entry that the handler is building (null outside an object or after a
    // failure), and the current lookup folder (null outside a selected folder).
    TLookupObject* getCurrentTopLevelEntry() const { return m_topEntry; }
    TLookupFolder* getCurrentFolder() const { return m_folder; }

  private:
    void noteRepairFailure(const TLookupObject* entry);
    [[nodiscard]] int handleContainerElement(int elementId, const TXMLAttributeList& attributes);
    void startObjectElement(const TXMLElement& element, int elementId);
    int startTopLevelObject(TImportContext& context, int elementId, TRepositObject*& object);
    void startChildObject(TImportContext& context, int elementId, TRepositObject*& object);
    void endTopLevelObject(TRepositObject* object, const TXMLElement& element);
    int isInPass(const TLookupObject& entry) const;
    int completeLookup(TLookupObject* entry);
    TLookupObject* bindChildLookup(TLookupObject* entry, TRepositObject* object, int elementId);
    void restoreReplacedObject(TRepositObject* object);
    [[nodiscard]] int bindShortcutInstances(TLookupObject* entry, TRepositObject* shortcut);
    // Binds a found object to its dependency entry; with registerInGraph (full import) also in
    // the folder's copy graph; reuses the node and clears lookup option 0x4.
    void bindFound(TLookupObject* dependency, TRepositObject* object, int registerInGraph);
    // The object the current top-level object replaces in the target (mapping or workflow).
    TRepositObject* replacedObject(TLookupObject* entry);
    TImportFolderCache* folderCache(TLookupFolder* folder, int create) const;
    void fillContext(TImportContext& context, TLookupFolder* folder);

    QvUString m_repositoryName;
    uint32_t m_passMask = 0;
    unsigned m_passCount = 0;
    int m_errorCode = 0;
    bool m_repairFailedWhole = false;
    int m_building = 0;
    int m_depth = 0;
    zostream* m_log = nullptr;  // borrowed
    int m_failed = 0;
    TImportManager* m_manager = nullptr;                      // borrowed
    TLookupObject* m_topEntry = nullptr;                      // borrowed
    TLookupObject* m_entry = nullptr;                         // borrowed
    TLookupFolder* m_folder = nullptr;                        // borrowed
    RWTPtrOrderedVector<TLookupFolder>* m_folders = nullptr;  // borrowed
    std::vector<TLookupObject*> m_entryStack;                 // borrowed entries
    TImportObjectManager* m_objectManager = nullptr;          // borrowed
    std::vector<int> m_recordedOptions;
    std::vector<TLookupObject*> m_recordedEntries;  // borrowed
    TXMLErrorHandler* m_errorHandler = nullptr;     // borrowed
    // The mapping being read, handed from one element's context to the next.
    TLoaderMapping* m_currentMapping = nullptr;  // borrowed
    // Warnings given in the pass, by message number.
    std::map<unsigned, unsigned long long> m_warnings;
    // The objects of the open elements of the current top-level object (borrowed).
    std::vector<TRepositObject*> m_objectStack;
};
