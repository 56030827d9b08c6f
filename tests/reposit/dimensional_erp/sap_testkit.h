#pragma once
// SAP metadata over the reference host: a repository whose sequences hand out consecutive ids
// and whose type registry holds our own native datatypes of the SAP database type; a mapping with
// one ERP source qualifier whose transformation has named ports; and an import driver that
// runs elements through constructUsing and handleElement the way the import pass does, with the
// mapping as parent object and as the mapping being imported.

#include <memory>
#include <string>
#include <vector>

#include "reposit/dimensional_erp/tsapfunc.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/source_target/tfield.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/dimensional_erp/sap_port.h"
#include "tests/reposit/dimensional_erp/sap_registry.h"
#include "tests/support/xmlimport.h"

namespace sap_test {

constexpr uint32_t kFolderId = 3;
constexpr uint32_t kRepositoryId = 9;
constexpr uint32_t kDsqInstanceId = 7;

class SapRepository : public TRefRepository {
  public:
    SapRepository() {
        setProjId(kFolderId);
        setDbTypeRegistry(registry.get());
    }
    ~SapRepository() override { setDbTypeRegistry(nullptr); }

    int getNextSequence(const char* name, unsigned* firstId, unsigned count) override {
        const int rc = TRefRepository::getNextSequence(name, firstId, count);
        if (rc == 0) {
            *firstId = next;
            next += count;
        }
        return rc;
    }
    unsigned getRepositID() const override { return kRepositoryId; }

    std::unique_ptr<NRTS> registry = makeSapRegistry();
    unsigned next = 100;
};

class TestDsqWidget : public TERPDSQWidget {
  public:
    TTableField* getField(const QvUString& name) const override {
        for (const auto& port : ports)
            if (port->getDispName() == name) return port.get();
        return nullptr;
    }
    TTableField* getField(uint32_t id) const override {
        for (const auto& port : ports)
            if (port->m_fieldId == id) return port.get();
        return nullptr;
    }
    std::vector<std::unique_ptr<TestPort>> ports;
};

// The mapping the import pass is reading, which it hands to every element's context.
inline TLoaderMapping*& importedMapping() {
    static TLoaderMapping* mapping = nullptr;
    return mapping;
}

// The mapping with its qualifier "SQ_SAP" (instance id 7) and the ports PORT_A (11), PORT_B (12).
struct MappingFixture {
    SapRepository repository;
    TLoaderMapping mapping;
    TERPDSQInstance dsq;
    TestDsqWidget widget;

    MappingFixture() {
        mapping.changeReposit(&repository);
        mapping.m_subjectId = kFolderId;
        mapping.m_objectId = 40;
        widget.ports.push_back(std::make_unique<TestPort>(11, u"PORT_A"));
        widget.ports.push_back(std::make_unique<TestPort>(12, u"PORT_B"));
        dsq.setInstanceId(kDsqInstanceId);
        dsq.setInstanceName(u"SQ_SAP");
        dsq.setWidget(&widget);
        dsq.setMapping(&mapping);
        mapping.m_widgetInstances.append(&dsq);
        importedMapping() = &mapping;
    }
    ~MappingFixture() {
        importedMapping() = nullptr;
        mapping.m_widgetInstances.clear();  // the fixture owns the qualifier
    }
};

// Runs elements the way the import pass does. The objects it makes belong to whoever takes
// them; what an element's parent did not take is kept here and freed with the driver.
class ImportDriver {
  public:
    explicit ImportDriver(TRepositoryBase* repository) : m_repository(repository) {}

    // One element read with constructUsing into a new object of its class (the top of a
    // subtree): null when creation or construction failed.
    TRepositObject* construct(const TXMLElement& element, TRepositObject* parent) {
        auto context = makeContext(element, parent);
        TRepositObject* object = context->createObject(context->getElementId(), -1);
        if (!object) return nullptr;
        if (object->constructUsing(context.get()) != 1) {
            failed = 1;
            delete object;
            return nullptr;
        }
        failed |= context->getError();
        return object;
    }
    // One child element handed to its parent's handleElement.
    TRepositObject* child(const TXMLElement& element, TRepositObject* parent) {
        auto context = makeContext(element, parent);
        TRepositObject* object = parent->handleElement(context.get());
        failed |= context->getError();
        return object;
    }
    // An exported subtree read back: its top through construct(), every child through its
    // parent's handleElement, depth first. The top, or null.
    TRepositObject* importTree(const TXMLNode& node, TRepositObject* parent) {
        const TXMLElement element = toElement(node);
        TRepositObject* top = construct(element, parent);
        if (top) readChildren(node, top);
        return top;
    }

    std::unique_ptr<TImportContext> makeContext(const TXMLElement& element, TRepositObject* parent) {
        m_elements.push_back(std::make_unique<TXMLElement>(element));
        auto context =
            std::make_unique<TImportContext>(element.getName(), 0, &m_elements.back()->getXMLAttributes(),
                                             nullptr, m_repository, &log, nullptr, nullptr, 0);
        context->setStoreDataMaps(&general, &fields);
        context->setCurrentObject(parent);
        context->setCurrentMapping(importedMapping());
        return context;
    }

    static TXMLElement toElement(const TXMLNode& node) { return ximport::toElement(node); }

    // The data parked under an object, as (id, object) pairs.
    std::vector<std::pair<int, TRepositObject*>> parked(TRepositObject* owner) {
        std::vector<std::pair<int, TRepositObject*>> out;
        if (const TXmlImpStoreDataList* list = general.find(owner))
            for (const TXmlImpStoreData* d : *list) out.emplace_back(d->getId(), d->getObject());
        return out;
    }

    TXmlImpStoreDataMap general;
    TXmlImpStoreDataMap fields;
    zostrstream log;
    int failed = 0;

  private:
    void readChildren(const TXMLNode& node, TRepositObject* parent) {
        for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling()) {
            if (!c.isElementNode()) continue;
            TRepositObject* made = child(toElement(c), parent);
            if (made) readChildren(c, made);
        }
    }

    TRepositoryBase* m_repository;
    std::vector<std::unique_ptr<TXMLElement>> m_elements;
};

// An element with attributes given as name/value pairs.
inline TXMLElement element(const QvUString& name,
                           std::initializer_list<std::pair<const char16_t*, const char16_t*>> attrs) {
    TXMLElement e(name);
    for (const auto& [n, v] : attrs) e.addAttribute(QvUString(n), QvUString(v));
    return e;
}

// A document to export into, with a root to hang elements under.
struct ExportDoc {
    TXMLGenerate doc;
    TXMLNode root;
    ExportDoc() { root = doc.addRootNode(u"ERPINFO"); }
    TXMLNode first() const { return root.getFirstChild(); }
    // The attribute value of the node, or null.
    static std::unique_ptr<QvUString> attr(const TXMLNode& node, const char16_t* name) {
        std::unique_ptr<const TXMLElementLite> lite(node.getElement());
        const QvUString* v = lite->getAttributeValue(QvUString(name));
        return v ? std::make_unique<QvUString>(*v) : nullptr;
    }
    // The attribute names of the node, in order.
    static std::vector<std::string> attrNames(const TXMLNode& node) {
        return ximport::XmlDoc::attrNames(node);
    }
    static std::vector<std::string> childNames(const TXMLNode& node) {
        std::vector<std::string> out;
        for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling())
            if (c.isElementNode()) out.push_back(QvUString(c.getName()).toUtf8());
        return out;
    }
};

// Catalogue texts that show the number and the arguments.
inline void installMessages() {
    for (int n : {12969, 32152, 32153, 32154, 32155, 32157, 32158, 32159, 32160, 32161, 32162, 32163, 32165})
        qvSetMsgText(n, QvUString::format(u"%d", n));
    for (int n : {32074, 32079, 32156, 32164}) qvSetMsgText(n, QvUString::format(u"%d %%s", n));
    qvSetMsgText(32174, u"32174 %s %s %s %s");
}

}  // namespace sap_test
