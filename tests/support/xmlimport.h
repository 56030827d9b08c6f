#pragma once
// What the XML import and export tests share: an element copied out of a parsed document, a
// context that keeps what it reports, a driver that reads an element's children the way the import
// pass does (each child through its owner's handleElement, then the children of what that made),
// and an export document with one root.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/import/impfoldcache.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"

namespace ximport {

inline TXMLElement toElement(const TXMLNode& node) {
    std::unique_ptr<const TXMLElementLite> lite(node.getElement());
    TXMLElement element(lite->getName());
    for (unsigned i = 0; i < lite->getAttributeCount(); ++i)
        element.addAttribute(lite->getAttribute(i)->getName(), lite->getAttribute(i)->getValue());
    return element;
}

// A context that keeps what it reports, besides passing it on.
class RecordingContext : public TImportContext {
  public:
    using TImportContext::TImportContext;
    void reportError(const QvUString& text, int unused) override {
        errors->push_back(text.toUtf8());
        TImportContext::reportError(text, unused);
    }
    void reportWarning(const QvUString& text, int unused) override {
        warnings->push_back(text.toUtf8());
        TImportContext::reportWarning(text, unused);
    }
    std::vector<std::string>* errors = nullptr;
    std::vector<std::string>* warnings = nullptr;
};

class ImportDriver {
  public:
    // listObjects: the contexts see the objects read so far (the look-ups of later passes).
    ImportDriver(TRepositoryBase* repository, TCacheManager* cache, bool listObjects)
        : m_repository(repository),
          m_cache(cache),
          m_imported(repository, cache),
          m_listObjects(listObjects) {}
    ImportDriver(const ImportDriver&) = delete;
    ImportDriver& operator=(const ImportDriver&) = delete;
    // The objects are their test's: the list only points at them.
    virtual ~ImportDriver() { objects.clear(); }

    static TXMLElement toElement(const TXMLNode& node) { return ximport::toElement(node); }

    std::unique_ptr<RecordingContext> makeContext(const TXMLNode& node, TRepositObject* current) {
        m_elements.push_back(std::make_unique<TXMLElement>(toElement(node)));
        auto context = std::make_unique<RecordingContext>(
            m_elements.back()->getName(), 0, &m_elements.back()->getXMLAttributes(),
            m_listObjects ? &objects : nullptr, m_repository, &log, m_cache, nullptr, 0);
        context->setStoreDataMaps(&general, &fields);
        context->setCurrentObject(current);
        context->setCurrentMapping(currentMapping);
        context->errors = &errors;
        context->warnings = &warnings;
        return context;
    }

    RWTPtrOrderedVector<TRepositObject> objects;
    TXmlImpStoreDataMap general;
    TXmlImpStoreDataMap fields;
    zostrstream log;
    std::vector<std::string> errors, warnings;
    // The mapping being imported, handed on from each element's context to the next.
    TLoaderMapping* currentMapping = nullptr;
    int failed = 0;
    size_t maxDepth = 512;  // the parser's own nesting limit stands in here

  protected:
    // A child its owner kept for itself (handleElement returned the owner) has its own children
    // read by the owner too when intoOwner holds; otherwise they are passed over.
    void readChildren(const TXMLNode& node, TRepositObject* parent, bool intoOwner, size_t depth = 0) {
        if (depth > maxDepth) {
            failed = 1;
            return;
        }
        for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling()) {
            if (!c.isElementNode()) continue;
            auto context = makeContext(c, parent);
            TRepositObject* made = parent->handleElement(context.get());
            currentMapping = context->getCurrentMapping();
            failed |= context->getError();
            if (made != nullptr && (intoOwner || made != parent)) readChildren(c, made, intoOwner, depth + 1);
        }
    }

    // From here on the contexts read through an import folder cache in front of the test's, holding
    // what was read so far, as the later passes of an import do (they find referenced tables there).
    void beginLaterPasses() {
        for (TRepositObject* o : objects) m_imported.addObject(o);
        m_cache = &m_imported;
    }
    // The import folder cache only had them lent: it hands them back undeleted.
    void endLaterPasses() {
        RWTPtrOrderedVector<TRepositObject> lent;
        m_imported.getAllObjectsToDelete(lent);
        m_cache = m_imported.getTargetCacheMgr();
    }

    TRepositoryBase* m_repository;
    TCacheManager* m_cache;
    TImportFolderCache m_imported;

  private:
    bool m_listObjects;
    std::vector<std::unique_ptr<TXMLElement>> m_elements;
};

// An export document with one root.
struct XmlDoc {
    TXMLGenerate doc;
    TXMLNode root;
    explicit XmlDoc(const char16_t* rootName = u"FOLDER") { root = doc.addRootNode(rootName); }
    std::string text() {
        zostrstream out;
        // A text no test expects, so that a failed write fails the comparison.
        if (doc.outputXMLFile(out, &root) != 0) return "<the document could not be written>";
        return out.str().toUtf8();
    }
    TXMLNode first() const { return root.getFirstChild(); }
    // Appends an element with the attributes given as name, value pairs.
    static TXMLNode add(TXMLNode parent, const char16_t* name,
                        std::initializer_list<std::pair<const char16_t*, const char16_t*>> attributes) {
        TXMLNode node = parent.addChild(TElement(QvUString(name), nullptr));
        for (const auto& [n, v] : attributes) node.setAttribute(QvUString(n), QvUString(v));
        return node;
    }
    static std::string attr(const TXMLNode& node, const char16_t* name) {
        std::unique_ptr<const TXMLElementLite> lite(node.getElement());
        const QvUString* v = lite->getAttributeValue(QvUString(name));
        return v != nullptr ? v->toUtf8() : std::string("<absent>");
    }
    static std::vector<std::string> attrNames(const TXMLNode& node) {
        std::unique_ptr<const TXMLElementLite> lite(node.getElement());
        std::vector<std::string> out;
        for (unsigned i = 0; i < lite->getAttributeCount(); ++i)
            out.push_back(lite->getAttribute(i)->getName().toUtf8());
        return out;
    }
    static std::vector<std::string> childNames(const TXMLNode& node) {
        std::vector<std::string> out;
        for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling())
            out.push_back(QvUString(c.getName()).toUtf8());
        return out;
    }
    static TXMLNode child(const TXMLNode& node, size_t index) {
        TXMLNode c = node.getFirstChild();
        for (size_t i = 0; i < index && !c.isEmpty(); ++i) c = c.getNextSibling();
        return c;
    }
};

}  // namespace ximport
