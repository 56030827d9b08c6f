// Feeds arbitrary elements to the reader of transformation definitions: a TRANSFORMATION element
// of a kind the first byte picks, children of it (ports with their overrides, groups, port
// attribute definitions, dependencies, properties, extensions, table attributes, a normalizer's
// record fields), then the transformation's own pass and two later ones. The bytes become elements
// and attributes: a byte
// below 32 starts the next element (picked by the byte), any other byte picks an attribute name
// from the ones the readers know (or an unknown one), and the bytes up to the next zero byte are
// its value. A transformation that read back is exported again, under FOLDER, with the export's
// record of the mapping a non-reusable one belongs to.
// The host answers as a real one does: the library's object types with their attribute trees, a
// database-type registry, no plug-ins, and the interface module a client loads.
// How a byte picks a name (the readers' own, any of the vocabulary, or a free one) and how a
// value is decoded (UTF-8): tests/fuzz/fuzz_attributes.h.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/importmgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/sdkroot.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/consumer/tinyhost.cpp"
#include "tests/fuzz/fuzz_attributes.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/reposit/object/attr_testutil.h"

namespace {

constexpr const QvUChar* kElements[] = {
    u"TRANSFORMFIELD", u"TRANSFORMFIELDATTR", u"TRANSFORMFIELDATTRDEF", u"FIELDDEPENDENCY", u"GROUP",
    u"INITPROP",       u"METADATAEXTENSION",  u"TABLEATTRIBUTE",        u"FLATFILE",        u"SOURCEFIELD",
    u"UNKNOWN"};
constexpr const QvUChar* kNames[] = {u"NAME",
                                     u"DESCRIPTION",
                                     u"DATATYPE",
                                     u"SCALE",
                                     u"DEFAULTVALUE",
                                     u"PORTTYPE",
                                     u"PRECISION",
                                     u"PICTURETEXT",
                                     u"GROUP",
                                     u"OUTPUTGROUP",
                                     u"REF_FIELD",
                                     u"REF_SOURCE_FIELD",
                                     u"MAPPLETGROUP",
                                     u"REF_INSTANCETYPE",
                                     u"ISSORTKEY",
                                     u"SORTDIRECTION",
                                     u"SEQUENCE_GENERATOR_VALUE",
                                     u"EXPRESSION",
                                     u"EXPRESSIONTYPE",
                                     u"EXPRESSION_DESCRIPTION",
                                     u"IGNORE_NULL_INPUTS",
                                     u"IGNORE_IN_COMPARE",
                                     u"INPUTFIELD",
                                     u"OUTPUTFIELD",
                                     u"VALUE",
                                     u"TYPE",
                                     u"ORDER",
                                     u"USERDEFINED",
                                     u"REUSABLE",
                                     u"TEMPLATEID",
                                     u"OBJECTVERSION",
                                     u"ISVSAM_NORMALIZER",
                                     u"REF_SOURCE_NAME",
                                     u"REF_DBD_NAME",
                                     u"LEVEL",
                                     u"OCCURS",
                                     u"REDEFINES",
                                     u"KEYTYPE",
                                     u"UNKNOWN"};
constexpr size_t kMaxInput = 8192;
constexpr unsigned kMappingType = 21;

const std::function<TRepWidget*()> kKinds[] = {
    [] { return new TExpressionWidget; },   [] { return new TLookupWidget; },
    [] { return new TSorterWidget; },       [] { return new TRouterWidget; },
    [] { return new TXMLDSQWidget; },       [] { return new TRankWidget; },
    [] { return new TAggregateWidget; },    [] { return new TMGExternalProcWidget; },
    [] { return new TDataSrcQualWidget; },  [] { return new TMappletWidget; },
    [] { return new TERPDSQWidget; },       [] { return new TNormalWidget; },
    [] { return new TMQDSQWidget; },        [] { return new TSDKDSQWidget; },
    [] { return new TExternalProcWidget; },
};

struct Element {
    QvUString name;
    TXMLElement attributes;
};

// The smallest host, supplying what a real host answers for plug-ins (none are registered), the
// object-type catalogue with each kind's attribute tree, and a database-type registry.
class PluginlessHost : public TTinyHost {
  public:
    PluginlessHost() {
        setDbTypeRegistry(&m_registry);
        // Every reader looks types up in the host's object tree, as a real host builds it.
        if (initObjectTree() != 0) std::abort();  // the harness is broken, not the input
    }
    ~PluginlessHost() override { setDbTypeRegistry(nullptr); }
    int getAllMMDPlugins(RWTPtrOrderedVector<TRepPlugin>*& plugins) override {
        plugins = nullptr;
        return 0;
    }
    int fetchPluginLibraries(unsigned, unsigned, unsigned, unsigned,
                             RWTPtrOrderedVector<TRepLibrary>&) override {
        return 0;
    }
    // Copies of the library's catalogue, each kind with its tree already made.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        for (const TRepObjectType* entry : catalogue()) out.append(new TRepObjectType(*entry));
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }

  private:
    // The object types of the library's tables with the trees their attribute rows make, as a
    // host reads them from its store; made once, since making the trees costs more than a run.
    static const RWTPtrOrderedVector<TRepObjectType>& catalogue() {
        static const auto* const entries = [] {
            auto* made = new RWTPtrOrderedVector<TRepObjectType>;
            RWTPtrOrderedVector<TRepObjectAttr> pool;
            fillPoolFromCatalogue(pool);
            for (const RepositObjectTypes* row = g_objectTypes; row->objectType != 0; ++row) {
                TRepObjectType* entry = typeFromRow(*row);
                TRepObjectAttr* root = nullptr;
                // The built-in catalogue always makes its trees: anything else is no input's fault.
                if (entry->makeTree(&pool, root) != 0) std::abort();
                made->append(entry);
            }
            pool.clearAndDestroy();
            return made;
        }();
        return *entries;
    }

    NRTS m_registry;
};

// The interface module a real client loads with the library: its wrapper hands out a handle on the
// object it wraps. No validation library is registered, so the handle is never used.
class ModuleRoot : public SDKRoot {
  public:
    IObject* getIObject() override { return reinterpret_cast<IObject*>(getRepositObject()); }
};
TObject* createModuleRoot() {
    return new ModuleRoot;
}
TRuntimeClass* sdkRootClass() {
    return QV_RUNTIME_CLASS(SDKRoot);
}
TRuntimeClass g_moduleRootClass{"ModuleRoot", CLASSID_SDKRoot, &createModuleRoot, &sdkRootClass};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    // Registered after the library's own wrapper, so the module's is the one made.
    static QvRunTimeRegistration moduleRoot(&g_moduleRootClass);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    std::unique_ptr<TRepWidget> widget(kKinds[data[0] % (sizeof(kKinds) / sizeof(kKinds[0]))]());
    std::vector<std::unique_ptr<Element>> elements;
    elements.push_back(std::make_unique<Element>());
    elements.back()->name = u"TRANSFORMATION";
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
    PluginlessHost host;
    TImportFolderCache target(&host, nullptr);
    TImportFolderCache cache(&host, &target);
    // The readers take the import's options from its manager, as in a real import.
    TImportManager manager;
    cache.setImportManager(&manager);
    zostrstream log;
    TXmlImpStoreDataMap general, fields;
    auto contextFor = [&](const Element& e, TRepositObject* current) {
        auto context = std::make_unique<TImportContext>(e.name, 0, &e.attributes.getXMLAttributes(), nullptr,
                                                        &host, &log, &cache, nullptr, 0);
        context->setStoreDataMaps(&general, &fields);
        context->setCurrentObject(current);
        return context;
    };

    widget->enableErrorDisplay(0);
    auto top = contextFor(*elements.front(), nullptr);
    if (widget->constructUsing(top.get()) != 1) return 0;
    // Overrides go to the last port read; everything else to the transformation.
    TRepositObject* lastPort = nullptr;
    for (size_t k = 1; k < elements.size(); ++k) {
        const QvUString& name = elements[k]->name;
        TRepositObject* owner = widget.get();
        if (name == QvUString(u"TRANSFORMFIELDATTR") && lastPort != nullptr) owner = lastPort;
        auto context = contextFor(*elements[k], owner);
        TRepositObject* made = owner->handleElement(context.get());
        if (name == QvUString(u"TRANSFORMFIELD") && made != nullptr) lastPort = made;
    }
    auto pass = contextFor(*elements.front(), nullptr);
    widget->onPostCreate(0, pass.get());
    auto later = contextFor(*elements.front(), nullptr);
    widget->onPostCreate(2, later.get());
    // The pass in which the application source qualifier sets its table attributes.
    auto tableAttributes = contextFor(*elements.front(), nullptr);
    widget->onPostCreate(16, tableAttributes.get());
    if (!pass->getError()) {
        // A non-reusable transformation is exported under FOLDER only with the export's record of
        // the mapping that holds it, as the export's dependency graph gives it.
        TDepGraph graph;
        auto* mapping = new TExportDep(1, kMappingType, 1, 1);
        auto* record = new TExportDep(widget->getSubjectId(1), widget->getObjectType(), widget->getObjectId(),
                                      widget->getVersionNumber(1));
        // Two records of different types in an empty graph: both are taken.
        fuzzcommon::check(graph.addObject(mapping, nullptr) == 0 && graph.addObject(record, mapping) == 0,
                          "the export graph takes the transformation's records");
        record->setNRPath(QvUString(u"m_fuzz.") + widget->getName());
        record->setNRParentType(kMappingType);
        TXMLGenerate doc;
        TXMLNode root = doc.addRootNode(u"FOLDER");
        TXMLExportContext exportContext(&host, nullptr, &graph, nullptr);
        // An object read from any bytes may fail to export; only a crash or a leak counts here.
        (void)widget->exportXMLNode(&root, exportContext, nullptr);
    }
    return 0;
}
