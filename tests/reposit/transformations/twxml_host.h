#pragma once
// What the XML tests of transformations share: a host whose object-type catalogue names every
// transformation kind, small kind subclasses with the answers a test needs, an import driver
// that reads a TRANSFORMATION element the way the import pass does (constructUsing, each child
// through its owner's handleElement, then onPostCreate), and an export document.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "reposit/import/impfoldcache.h"
#include "reposit/object/template.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refrepository.h"

namespace twxml {

inline constexpr std::pair<unsigned, const char16_t*> kTypeNames[] = {
    {3, u"Source Qualifier"},
    {4, u"Update Strategy"},
    {5, u"Expression"},
    {6, u"Stored Procedure"},
    {7, u"Sequence"},
    {8, u"External Procedure"},
    {9, u"Aggregator"},
    {10, u"Filter"},
    {11, u"Lookup Procedure"},
    {12, u"Joiner"},
    {14, u"Normalizer"},
    {15, u"Router"},
    {21, u"Mapping"},
    {26, u"Rank"},
    {44, u"Mapplet"},
    {45, u"Application Source Qualifier"},
    {46, u"Input Transformation"},
    {47, u"Output Transformation"},
    {50, u"Advanced External Procedure"},
    {55, u"XML Source Qualifier"},
    {56, u"MQ Source Qualifier"},
    {80, u"Sorter"},
    {84, u"App Multi-Group Source Qualifier"},
    {92, u"Transaction Control"},
    {97, u"Custom Transformation"},
};

class WidgetXmlHost : public TRefRepository {
  public:
    WidgetXmlHost() : TRefRepository(u"REP") { initObjectTree(); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        for (const auto& [type, name] : kTypeNames) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    // Template 7 is known as "JavaTx"; every other id has none.
    int fetchTemplate(unsigned id, TRepTemplate*& out) override {
        out = nullptr;
        if (id == 7) {
            out = new TRepTemplate;
            out->setTemplateName(u"JavaTx");
        }
        return 0;
    }
};

// A kind with the answers a test sets, and port and definition ids as the repository's id
// assignment hands them out.
template <class Kind>
class TestKind : public Kind {
  public:
    int assignIds(TCacheManager*) override {
        for (TWidgetField* port : *this->getPorts())
            if (port->m_fieldId == 0) port->m_fieldId = this->nextFieldId();
        uint32_t highest = 0;
        if (TWidgetFieldAttrDefList* defs = this->getFieldAttrDefs()) {
            for (TWidgetFieldAttrDef* def : *defs) highest = std::max(highest, def->m_attrId);
            for (TWidgetFieldAttrDef* def : *defs)
                if (def->m_attrId == 0) def->m_attrId = ++highest;
        }
        return 0;
    }
    int hasGroups() const override { return groups; }
    void setId(uint32_t id) { this->m_objectId = id; }
    void addDependency(uint32_t inputPortId, uint32_t outputPortId) {
        if (this->m_fieldDeps == nullptr) this->m_fieldDeps = new TWidgetFieldDepList(10);
        auto* dep = new TWidgetFieldDep;
        dep->m_inputFieldId = inputPortId;
        dep->m_outputFieldId = outputPortId;
        this->m_fieldDeps->insert(dep);
    }
    int hasDynamicLookupCache() const override { return dynamic; }
    int groups = 0;
    int dynamic = 0;
};

// A context that keeps what it reports.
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

class WidgetImport {
  public:
    explicit WidgetImport(TRepositoryBase* repository)
        : m_repository(repository), m_target(repository, nullptr), m_cache(repository, &m_target) {}

    // Reads the element into widget, then the pass. 0 when no step marked the import failed.
    int read(TRepWidget& widget, const TXMLNode& element, int pass = 0) {
        auto context = makeContext(element, nullptr);
        if (widget.constructUsing(context.get()) != 1 || context->getError()) return -1;
        readChildren(element, &widget);
        auto post = makeContext(element, nullptr);
        widget.onPostCreate(pass, post.get());
        failed |= post->getError();
        return failed ? -1 : 0;
    }

    std::unique_ptr<RecordingContext> makeContext(const TXMLNode& node, TRepositObject* current) {
        m_elements.push_back(std::make_unique<TXMLElement>(toElement(node)));
        auto context = std::make_unique<RecordingContext>(m_elements.back()->getName(), 0,
                                                          &m_elements.back()->getXMLAttributes(), nullptr,
                                                          m_repository, &log, &m_cache, nullptr, 0);
        context->setStoreDataMaps(&general, &fields);
        context->setCurrentObject(current);
        context->errors = &errors;
        context->warnings = &warnings;
        return context;
    }

    static TXMLElement toElement(const TXMLNode& node) {
        std::unique_ptr<const TXMLElementLite> lite(node.getElement());
        TXMLElement element(lite->getName());
        for (unsigned i = 0; i < lite->getAttributeCount(); ++i)
            element.addAttribute(lite->getAttribute(i)->getName(), lite->getAttribute(i)->getValue());
        return element;
    }

    TXmlImpStoreDataMap general;
    TXmlImpStoreDataMap fields;
    zostrstream log;
    std::vector<std::string> errors, warnings;
    int failed = 0;

  private:
    void readChildren(const TXMLNode& node, TRepositObject* parent) {
        for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling()) {
            if (!c.isElementNode()) continue;
            auto context = makeContext(c, parent);
            TRepositObject* made = parent->handleElement(context.get());
            failed |= context->getError();
            if (made != nullptr && made != parent) readChildren(c, made);
        }
    }

    TRepositoryBase* m_repository;
    TImportFolderCache m_target;
    TImportFolderCache m_cache;
    std::vector<std::unique_ptr<TXMLElement>> m_elements;
};

// An export document with one root.
struct Doc {
    TXMLGenerate doc;
    TXMLNode root;
    explicit Doc(const char16_t* rootName = u"FOLDER") { root = doc.addRootNode(rootName); }
    std::string text() {
        zostrstream out;
        doc.outputXMLFile(out, &root);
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
        for (unsigned i = 0; i < lite->getAttributeCount(); ++i) out.push_back(lite->getAttribute(i)->getName().toUtf8());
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

}  // namespace twxml
