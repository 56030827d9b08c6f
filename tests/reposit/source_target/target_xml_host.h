#pragma once
// What the target validation and XML tests share: the target test host with one more plug-in
// type that has groups, table attributes, field attributes, display formats and indexes, the
// target attribute tree as the repository hands it out, referenced-field answers for export, and
// an import driver that reads TARGET elements the way the import pass does (constructUsing, each
// child through its owner's handleElement, pass 0 when the element ends, pass 8 at the end).

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/reposit/source_target/target_host.h"

namespace targetxml {

using namespace targettest;

constexpr uint32_t kTypeX = 300010;
constexpr uint32_t kBaseX = 600300;
enum : uint32_t { kString = kBaseX + 1, kDecimal = kBaseX + 2, kDate = kBaseX + 3, kNumber = kBaseX + 4 };
constexpr uint32_t kWidthAttr = 7;  // integer field attribute "Width"
constexpr uint32_t kLabelAttr = 9;  // text field attribute "Label"

// The table attributes of a target, by id.
inline const char16_t* const kAttrNames[] = {
    u"Reject Truncated/Overflowed rows",
    u"Update Override",
    u"Table Name Prefix",
    u"Duplicate Group Row Handling",
    u"DTD Reference",
    u"Pre SQL",
    u"Post SQL",
    u"Datetime Format",
    u"Thousand Separator",
    u"Decimal Separator",
    u"On Commit",
    u"Output 2nd level groups as separate XML documents",
    u"Root Element",
    u"Cache Directory",
    u"Cache Size",
    u"Load Scope",
};

// A fresh attribute tree of the sixteen target attributes (owned by the caller).
inline TRepObjectAttr* attributeTree() {
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (uint32_t id = 1; id <= 16; ++id) {
        auto* a = new TRepObjectAttr;
        a->setObjectType(2);
        a->setAttrId(id);
        a->setAttrName(QvUString(kAttrNames[id - 1]));
        if (last == nullptr)
            first = a;
        else
            last->setNext(a);
        last = a;
    }
    return first;
}

class XmlTargetHost : public TargetHost {
  public:
    XmlTargetHost() {
        TRepDBType* x = nrtstest::pluginType(
            kTypeX, kBaseX, {{1, 12, u"STRING"}, {2, 3, u"DECIMAL"}, {3, 93, u"DATE"}, {4, 2, u"NUMBER"}}, 3, 0x400000);
        x->setHasFlags(0x1 | 0x2 | 0x4 | 0x100000);
        x->getDataTypes()[2]->setFlags(16);
        x->getDataTypes()[3]->setFlags(16 | 32);
        for (auto [id, isInt, name] : {std::tuple{kWidthAttr, 1, u"Width"}, std::tuple{kLabelAttr, 0, u"Label"}}) {
            auto* a = new TRepFldAttr(id);
            a->setName(QvUString(name));
            a->setUsage(2);
            a->setIsInt(isInt);
            x->getFldAttrs().append(a);
        }
        RWTPtrOrderedVector<TRepDBType> types;
        types.append(x);
        registry.appendMMDDBTypes(types);
        m_targetType.setObjectType(2);
        m_targetType.setObjectName(u"Target Definition");
        m_targetType.setFirstAttr(attributeTree());
    }

    TRepObjectType* getObjectType(unsigned typeId) const override {
        return typeId == 2 ? const_cast<TRepObjectType*>(&m_targetType) : TargetHost::getObjectType(typeId);
    }
    // Referenced columns by id: (column, table).
    int fetchRefFieldInfo(int, unsigned fieldId, unsigned, unsigned, QvUString& fieldName, QvUString& tableName,
                          QvUString&) override {
        auto it = references.find(fieldId);
        if (it == references.end()) return -1;
        fieldName = it->second.first;
        tableName = it->second.second;
        return 0;
    }

    std::map<unsigned, std::pair<QvUString, QvUString>> references;

  private:
    TRepObjectType m_targetType;
};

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

class TargetImport {
  public:
    TargetImport(TRepositoryBase* repository, TCacheManager* cache) : m_repository(repository), m_cache(cache) {}
    ~TargetImport() { objects.clear(); }

    // Every TARGET child of root, then pass 8 over them all. 0 when no context reported an error.
    int importDocument(const TXMLNode& root) {
        for (TXMLNode c = root.getFirstChild(); !c.isEmpty(); c = c.getNextSibling()) {
            if (!c.isElementNode()) continue;
            auto context = makeContext(c, nullptr);
            TRepositObject* object = context->createObject(context->getElementId(), 1);
            auto* target = dynamic_cast<TRepTarget*>(object);
            if (target == nullptr) {
                delete object;
                failed = 1;
                continue;
            }
            targets.emplace_back(target);
            if (target->constructUsing(context.get()) != 1 || context->getError()) {
                failed = 1;
                continue;
            }
            readChildren(c, target);
            objects.append(target);
            auto post = makeContext(c, nullptr);
            target->onPostCreate(0, post.get());
            failed |= post->getError();
        }
        for (TRepTarget* target : importedTargets()) {
            auto post = makeContext(root, nullptr);
            target->onPostCreate(8, post.get());
            failed |= post->getError();
        }
        return failed ? -1 : 0;
    }

    std::vector<TRepTarget*> importedTargets() const {
        std::vector<TRepTarget*> out;
        for (TRepositObject* o : objects) out.push_back(static_cast<TRepTarget*>(o));
        return out;
    }

    std::unique_ptr<RecordingContext> makeContext(const TXMLNode& node, TRepositObject* parent) {
        m_elements.push_back(std::make_unique<TXMLElement>(toElement(node)));
        auto context = std::make_unique<RecordingContext>(m_elements.back()->getName(), 0,
                                                          &m_elements.back()->getXMLAttributes(), &objects,
                                                          m_repository, &log, m_cache, nullptr, 0);
        context->setStoreDataMaps(&general, &fields);
        context->setCurrentObject(parent);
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

    RWTPtrOrderedVector<TRepositObject> objects;  // the targets read, for the look-ups of pass 8
    std::vector<std::unique_ptr<TRepTarget>> targets;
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
    TCacheManager* m_cache;
    std::vector<std::unique_ptr<TXMLElement>> m_elements;
};

// The document text of an export: one root holding the elements the targets wrote.
struct ExportDoc {
    TXMLGenerate doc;
    TXMLNode root;
    ExportDoc() { root = doc.addRootNode(u"FOLDER"); }
    std::string text() {
        zostrstream out;
        doc.outputXMLFile(out, &root);
        return out.str().toUtf8();
    }
    TXMLNode first() const { return root.getFirstChild(); }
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
};

}  // namespace targetxml
