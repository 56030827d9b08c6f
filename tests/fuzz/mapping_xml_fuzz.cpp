// Feeds arbitrary elements to the reader of MAPPING and MAPPLET elements: the first byte picks a
// mapping or a mapplet, then the mapping reads its own element and each child (transformations
// and their ports, instances, connectors, target load order, variables, ERP information,
// extensions), its completion pass, and a mapping that read back is exported again. The bytes
// become elements and attributes: a byte below 32 starts the next element (picked by the byte),
// any other byte picks an attribute name from the ones the readers know (or an unknown one), and
// the bytes up to the next zero byte are its value.
// How a byte picks a name (the readers' own, any of the vocabulary, or a free one) and how a
// value is decoded (UTF-8): tests/fuzz/fuzz_attributes.h.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "reposit/import/impfoldcache.h"
#include "reposit/import/importmgr.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/consumer/tinyhost.cpp"
#include "tests/fuzz/fuzz_attributes.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr const QvUChar* kElements[] = {
    u"TRANSFORMATION",  u"TRANSFORMFIELD", u"INSTANCE",   u"CONNECTOR",         u"TARGETLOADORDER",
    u"MAPPINGVARIABLE", u"ERPINFO",        u"SAPPROGRAM", u"METADATAEXTENSION", u"MAPDEPENDENCY",
    u"SAPFUNCTION",     u"SAPSTRUCTURE",   u"UNKNOWN"};
constexpr const QvUChar* kNames[] = {u"NAME",
                                     u"DESCRIPTION",
                                     u"TYPE",
                                     u"REUSABLE",
                                     u"ISVALID",
                                     u"OBJECTVERSION",
                                     u"ISPROFILEMAPPING",
                                     u"VERSIONNUMBER",
                                     u"TRANSFORMATION_NAME",
                                     u"TRANSFORMATION_TYPE",
                                     u"DBDNAME",
                                     u"FROMINSTANCE",
                                     u"FROMINSTANCETYPE",
                                     u"FROMFIELD",
                                     u"TOINSTANCE",
                                     u"TOINSTANCETYPE",
                                     u"TOFIELD",
                                     u"TARGETINSTANCE",
                                     u"ORDER",
                                     u"DATATYPE",
                                     u"PRECISION",
                                     u"SCALE",
                                     u"PORTTYPE",
                                     u"DEFAULTVALUE",
                                     u"AGGFUNCTION",
                                     u"ISEXPRESSIONVARIABLE",
                                     u"USERDEFINED",
                                     u"INSTALLTIME",
                                     u"HOSTNAME",
                                     u"PROGRAMTYPE",
                                     u"VENDORNAME",
                                     u"DOMAINNAME",
                                     u"VALUE",
                                     u"MAXLENGTH",
                                     u"UNKNOWN"};
constexpr size_t kMaxInput = 8192;

constexpr std::pair<unsigned, const char16_t*> kTypes[] = {
    {1, u"Source Definition"},
    {2, u"Target Definition"},
    {3, u"Source Qualifier"},
    {5, u"Expression"},
    {10, u"Filter"},
    {44, u"Mapplet"},
    {45, u"Application Source Qualifier"},
    {46, u"Input Transformation"},
    {47, u"Output Transformation"},
};

// The smallest host, with the catalogue of transformation types that names resolve against.
class TypedHost : public TTinyHost {
  public:
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        for (const auto& [type, name] : kTypes) {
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
    // No plug-ins are registered.
    int getAllMMDPlugins(RWTPtrOrderedVector<TRepPlugin>*& plugins) override {
        plugins = nullptr;
        return 0;
    }
};

struct Element {
    QvUString name;
    TXMLElement attributes;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const bool mapplet = (data[0] & 1) != 0;
    std::vector<std::unique_ptr<Element>> elements;
    elements.push_back(std::make_unique<Element>());
    elements.back()->name = mapplet ? u"MAPPLET" : u"MAPPING";
    for (size_t i = 1; i < size;) {
        if (data[i] < 32) {
            elements.push_back(std::make_unique<Element>());
            elements.back()->name = kElements[data[i++] % (sizeof(kElements) / sizeof(kElements[0]))];
            continue;
        }
        const QvUString name = fuzzattrs::readName(kNames, data, size, i);
        const QvUString value = fuzzattrs::readText(data, size, i);
        elements.back()->attributes.addAttribute(name, value);
    }
    TypedHost host;
    // Every reader looks types up in the host's object tree, as a real host builds it.
    if (host.initObjectTree() != 0) std::abort();  // the harness is broken, not the input
    TImportFolderCache target(&host, nullptr);
    TImportFolderCache cache(&host, &target);
    // The readers take the import's options from its manager, as in a real import.
    TImportManager manager;
    cache.setImportManager(&manager);
    zostrstream log;
    TXmlImpStoreDataMap general, fields;
    TLoaderMapping* importing = nullptr;  // handed on from context to context, as the pass does
    auto contextFor = [&](const Element& e, TRepositObject* current) {
        auto context = std::make_unique<TImportContext>(e.name, 0, &e.attributes.getXMLAttributes(), nullptr,
                                                        &host, &log, &cache, nullptr, 0);
        context->setStoreDataMaps(&general, &fields);
        context->setCurrentObject(current);
        context->setCurrentMapping(importing);
        return context;
    };

    auto mapping = std::make_unique<TLoaderMapping>();
    if (mapplet) mapping->createMappletWidget();
    // The mapplet transformation made here is nobody's; one the document brings in its place is
    // the mapping's, and the import has freed the first.
    struct Release {
        std::unique_ptr<TLoaderMapping>& mapping;
        TMappletWidget* original;
        ~Release() {
            if (original != nullptr && mapping->getMappletWidget() == original) {
                mapping->setMappletWidget(nullptr);
                original->setMapping(nullptr);
                delete original;
            }
        }
    } release{mapping, mapping->getMappletWidget()};
    auto top = contextFor(*elements.front(), nullptr);
    if (mapping->constructUsing(top.get()) != 1) return 0;
    importing = top->getCurrentMapping();
    // Ports go to the last transformation read; everything else to the mapping.
    TRepositObject* lastTransformation = nullptr;
    for (size_t k = 1; k < elements.size(); ++k) {
        const QvUString& name = elements[k]->name;
        TRepositObject* owner = mapping.get();
        if (name == QvUString(u"TRANSFORMFIELD")) {
            if (lastTransformation == nullptr) continue;
            owner = lastTransformation;
        }
        auto context = contextFor(*elements[k], owner);
        TRepositObject* made = owner->handleElement(context.get());
        if (name == QvUString(u"TRANSFORMATION") && made != nullptr) lastTransformation = made;
    }
    auto pass = contextFor(*elements.front(), nullptr);
    mapping->onPostCreate(0, pass.get());
    // An import saves and exports only what its completion pass accepted.
    if (pass->getError()) return 0;
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"FOLDER");
    TXMLExportContext exportContext(&host, nullptr, nullptr, nullptr);
    // An object read from any bytes may fail to export; only a crash or a leak counts here.
    (void)mapping->exportXMLNode(&root, exportContext, nullptr);
    return 0;
}
