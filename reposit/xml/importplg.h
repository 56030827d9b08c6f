#pragma once
// Import of plug-in definition documents. TPluginImportManager parses the document with the XML
// import parser and builds one TImportedPlugin per "PLUGIN" element, whose objects each read
// themselves through a TPluginImportContext; nothing is written to the repository: the caller
// registers the records it gets back.
//
// The document comes from outside: it is read only up to kMaxPluginDocumentBytes, its document
// type comes only from the host's file, every other entity is refused, and the parser bounds
// entity expansion and nesting.

#include <cstddef>

#include "reposit/import/importmgr.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlelement.h"

class zostream;
class TRepositoryBase;
class TRepositObject;
class TRepPlugin;
class TRepMMDMxtnDomain;
class TRepCnxRef;
class TRepLibrary;
class TImportedPlugin;
class TPluginValidator;

// What every object reading a plug-in element gets. It owns nothing it points to.
class TPluginImportContext {
  public:
    // repository must not be null (reported). attributes (may be null), plugins (the records
    // finished so far) and stream (may be null) are borrowed.
    TPluginImportContext(TRepositoryBase* repository, const QvUString& elementName,
                         const TXMLAttributeList* attributes, RWTPtrOrderedVector<TImportedPlugin>* plugins,
                         zostream* stream);
    TPluginImportContext(const TPluginImportContext&) = default;
    TPluginImportContext& operator=(const TPluginImportContext&) = default;
    virtual ~TPluginImportContext();

    // Writes the text and a line end, and flushes, when there is a stream.
    TPluginImportContext& operator<<(const QvUString& text);

    // A new object (owned by the caller) of the class the element stands for; null for an
    // element without one, or while that class is not registered.
    TRepositObject* createObject(int elementId) const;
    // The vocabulary id of the element name; the unknown id for any other name.
    int getElementId() const;
    unsigned getAttributeCount() const;
    const TXMLAttribute* getAttribute(unsigned index) const;
    // The value of the first attribute of that name ignoring case; empty when none.
    QvUString getAttrValue(const QvUString& name) const;

    // Empty the list, then append from the records finished so far (borrowed): every plug-in, or
    // the live objects of one kind of every record without error.
    void getPlugins(RWTPtrOrderedVector<TRepPlugin>& out) const;
    void getMMDDBTypes(RWTPtrOrderedVector<TRepositObject>& out) const;
    void getMMDConnections(RWTPtrOrderedVector<TRepositObject>& out) const;
    void getMMDExtensions(RWTPtrOrderedVector<TRepositObject>& out) const;
    void getMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>& out) const;
    void getMMDTemplates(RWTPtrOrderedVector<TRepositObject>& out) const;

    void setError(int error) { m_error = error; }
    int getError() const { return m_error; }

    TRepositoryBase* getRepository() const { return m_repository; }
    TRepositObject* getParent() const { return m_parent; }
    void setParent(TRepositObject* parent) { m_parent = parent; }
    const QvUString& getElementName() const { return m_elementName; }
    zostream* getMessageStream() const { return m_stream; }
    const TXMLAttributeList* getAttributes() const { return m_attributes; }
    const QvUString& getComponentVersion() const { return m_componentVersion; }
    void setComponentVersion(const QvUString& version) { m_componentVersion = version; }
    TImportedPlugin* getImportedPlugin() const { return m_importedPlugin; }
    void setImportedPlugin(TImportedPlugin* record) { m_importedPlugin = record; }
    TRepCnxRef* getCurrentCnxRef() const { return m_currentCnxRef; }
    void setCurrentCnxRef(TRepCnxRef* reference) { m_currentCnxRef = reference; }
    RWTPtrOrderedVector<TRepLibrary>* getCurrentLibList() const { return m_currentLibList; }
    void setCurrentLibList(RWTPtrOrderedVector<TRepLibrary>* list) { m_currentLibList = list; }
    RWTPtrOrderedVector<TImportedPlugin>* getImportedPlugins() const { return m_plugins; }
    int getReplaceRegistered() const { return m_replaceRegistered; }
    void setReplaceRegistered(int replace) { m_replaceRegistered = replace; }
    int getReplacesRegistered() const { return m_replacesRegistered; }
    void setReplacesRegistered(int replaces) { m_replacesRegistered = replaces; }
    int getAllowProtected() const { return m_allowProtected; }
    void setAllowProtected(int allow) { m_allowProtected = allow; }

  private:
    TRepositoryBase* m_repository;
    TRepositObject* m_parent = nullptr;
    QvUString m_elementName;
    zostream* m_stream;
    const TXMLAttributeList* m_attributes;
    QvUString m_componentVersion;
    TImportedPlugin* m_importedPlugin = nullptr;
    TRepCnxRef* m_currentCnxRef = nullptr;
    RWTPtrOrderedVector<TRepLibrary>* m_currentLibList = nullptr;
    RWTPtrOrderedVector<TImportedPlugin>* m_plugins;
    int m_replaceRegistered = 0;
    int m_replacesRegistered = 0;
    int m_allowProtected = 0;
    int m_error = 0;
};

class TPluginImportManager : public TImportManager {
  public:
    // The largest plug-in definition document read; a larger one is refused unread, saying so.
    static constexpr size_t kMaxPluginDocumentBytes = size_t(16) << 20;

    // dtdPath: the plug-in document type file, a folder that holds "plugin.dtd", or empty for the
    // one the package installed beside the library. repository must not be null (reported);
    // repository and stream are borrowed.
    TPluginImportManager(const QvUString& importFileName, const QvUString& dtdPath,
                         TRepositoryBase* repository, zostream* stream);
    TPluginImportManager(const TPluginImportManager&) = delete;
    TPluginImportManager& operator=(const TPluginImportManager&) = delete;
    ~TPluginImportManager() override;

    // Reads the document into records appended to plugins (the caller owns them from then on),
    // then checks this document's records together: references across them, authentication
    // modules, component versions against the registered plug-ins, and referenced components.
    // 0 when the document was read and its code page accepted; the set-up's or the parse's
    // result when either failed; -1 when the code page was refused. succeeded and failed count
    // the plug-ins; a plug-in that fails does not change the result, and one that fails in the
    // checks after reading stays in the list with its error set. The registered plug-ins are
    // read once per process: the caller ends its registration with
    // TPluginValidator::cleanValidator.
    [[nodiscard]] int doPluginImport(RWTPtrOrderedVector<TImportedPlugin>& plugins, int replaceRegistered,
                                     int allowProtected, unsigned& succeeded, unsigned& failed);
};

// The last of the checks after reading: each plug-in of a record without error lists, besides what
// it declares, the components it refers to, with the version of whichever plug-in declares them.
// A plug-in that cannot be completed gets its error set, message 32110 naming it on the stream (may
// be null) and one more in failed.
void addReferencedComponents(TPluginValidator& validator, RWTPtrOrderedVector<TImportedPlugin>& records,
                             int replace, zostream* stream, unsigned& failed);
