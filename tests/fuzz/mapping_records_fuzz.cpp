// Feeds arbitrary attribute lists to the readers of a mapping's variables (MAPPINGVARIABLE), ERP
// programs (SAPPROGRAM) and instances (INSTANCE, as an expression or as an MQ source qualifier,
// whose association is resolved once the element is read), then writes whatever was accepted back
// out. The first byte picks the element; then a byte picks an attribute name from the ones the readers
// know (or an unknown one) and the bytes up to the next zero byte are its value.
// How a byte picks a name (the readers' own, any of the vocabulary, or a free one) and how a
// value is decoded (UTF-8): tests/fuzz/fuzz_attributes.h.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "reposit/import/impfoldcache.h"
#include "reposit/import/importmgr.h"
#include "reposit/instances/allinst1.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/consumer/tinyhost.cpp"
#include "tests/fuzz/fuzz_attributes.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr const QvUChar* kNames[] = {u"NAME",
                                     u"DESCRIPTION",
                                     u"DEFAULTVALUE",
                                     u"DATATYPE",
                                     u"PRECISION",
                                     u"SCALE",
                                     u"AGGFUNCTION",
                                     u"USERDEFINED",
                                     u"ISPARAM",
                                     u"PROGRAMTYPE",
                                     u"INSTALLTIME",
                                     u"HOSTNAME",
                                     u"USERNAME",
                                     u"CLIENTSPACE",
                                     u"ISVALID",
                                     u"TRANSFORMATION_NAME",
                                     u"TRANSFORMATION_TYPE",
                                     u"REUSABLE",
                                     u"TYPE",
                                     u"DBDNAME",
                                     u"ASSOCIATED_DSQ",
                                     u"ASSOCIATED_DSQ_TYPE",
                                     u"UNKNOWN"};
constexpr size_t kMaxInput = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    const int which = data[0] % 4;
    const bool variable = which == 0;
    const bool mqQualifier = which == 3;
    const bool instance = which == 2 || mqQualifier;
    const QvUString elementName(variable ? u"MAPPINGVARIABLE" : instance ? u"INSTANCE" : u"SAPPROGRAM");
    TXMLElement element{elementName};
    for (size_t i = 1; i < size;) {
        const QvUString name = fuzzattrs::readName(kNames, data, size, i);
        const QvUString value = fuzzattrs::readText(data, size, i);
        element.addAttribute(name, value);
    }

    TTinyHost host;
    // Every reader looks types up in the host's object tree, as a real host builds it.
    (void)host.initObjectTree();  // the tiny host lists no object types: the readers meet an empty tree
    // The readers take the import's options and what it brought from its folder cache and manager,
    // as in a real import.
    TImportFolderCache target(&host, nullptr);
    TImportFolderCache cache(&host, &target);
    TImportManager manager;
    cache.setImportManager(&manager);
    TLoaderMapping mapping;
    zostrstream log;
    TImportContext context(elementName,
                           variable   ? 40
                           : instance ? 33
                                      : 73,
                           &element.getXMLAttributes(), nullptr, &host, &log, &cache, nullptr, 0);
    context.setCurrentObject(&mapping);
    std::unique_ptr<TRepositObject> object;
    if (variable) {
        auto* v = new TMapVariable;
        v->enableErrorDisplay(0);
        object.reset(v);
    } else if (instance) {
        TWidgetInstance* i =
            mqQualifier ? static_cast<TWidgetInstance*>(new TMQDSQInstance) : new TExpressionInstance;
        i->enableErrorDisplay(0);
        object.reset(i);
    } else {
        object.reset(new TERPProgramInfo);
    }
    TRepositObject* read = object.get();
    if (read->constructUsing(&context) == 1) {
        // The mapping took the instance.
        if (instance) object.release();
        read->onPostCreate(2, &context);
        TXMLGenerate doc;
        TXMLNode root = doc.addRootNode(u"MAPPING");
        TXMLExportContext exportContext(&host, nullptr, nullptr, nullptr);
        // An object read from any bytes may fail to export; only a crash or a leak counts here.
        (void)read->exportXMLNode(&root, exportContext, nullptr);
    }
    return 0;
}
