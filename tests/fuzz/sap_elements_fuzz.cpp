// Feeds arbitrary attribute lists to the readers of the SAP elements of a mapping (structures,
// functions, their parameters, function instances with their bindings, variables, output ports,
// code blocks and program-flow steps), then writes whatever was accepted back out. The first byte
// picks the element; then a byte picks an attribute name from the ones the readers know (or an
// unknown one) and the bytes up to the next zero byte are its value.
// How a byte picks a name (the readers' own, any of the vocabulary, or a free one) and how a
// value is decoded (UTF-8): tests/fuzz/fuzz_attributes.h.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "reposit/dbtypes/nrts.h"
#include "reposit/dimensional_erp/tsapfunc.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/source_target/tfield.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/consumer/tinyhost.cpp"
#include "tests/fuzz/fuzz_attributes.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/reposit/dimensional_erp/sap_port.h"

namespace {

constexpr const QvUChar* kElements[] = {
    u"SAPSTRUCTURE",         u"SAPSTRUCTUREFIELD",     u"SAPFUNCTION",
    u"SAPFUNCPARAM",         u"SAPTABLEPARAM",         u"SAPFUNCTIONINSTANCE",
    u"SAPFUNCINSTANCEPARAM", u"SAPTABLEINSTANCEPARAM", u"SAPFUNCINSTANCEPARAMFLD",
    u"SAPVARIABLE",          u"SAPOUTPUTPORT",         u"SAPCODEBLOCK",
    u"SAPPROGRAMFLOWOBJECT"};
constexpr const QvUChar* kNames[] = {
    u"NAME",         u"DATATYPE",           u"PRECISION",  u"SCALE",
    u"ORDER",        u"DESCRIPTION",        u"TYPE",       u"SUBTYPE",
    u"DEF",          u"ISREFERENCE",        u"ISOPTIONAL", u"DEFAULTVALUE",
    u"FUNCTIONNAME", u"DSQINSTNAME",        u"VALUE",      u"VALUETYPE",
    u"VARDEF",       u"ISOUTPUTPORT",       u"PORTNAME",   u"FIELDNAME",
    u"VARNAME",      u"CODEBLOCK",          u"UNKNOWN",    u"REF_SOURCE_NAME",
    u"REF_DBD_NAME", u"REF_SOURCEINSTNAME", u"JOINBITMAP"};
constexpr size_t kMaxInput = 4096;

class FuzzHost : public TTinyHost {
  public:
    int getNextSequence(const char*, unsigned* firstId, unsigned) override {
        *firstId = 100;
        return 0;
    }
};

class FuzzWidget : public TERPDSQWidget {
  public:
    TTableField* getField(const QvUString& name) const override {
        return name == QvUString(u"PORT") ? const_cast<sap_test::TestPort*>(&port) : nullptr;
    }
    TTableField* getField(uint32_t id) const override {
        return id == 5 ? const_cast<sap_test::TestPort*>(&port) : nullptr;
    }
    sap_test::TestPort port{5, u"PORT"};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Any assertion this target's input reaches fails the run.
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    const QvUChar* elementName = kElements[data[0] % (sizeof(kElements) / sizeof(kElements[0]))];
    TXMLElement element{QvUString(elementName)};
    for (size_t i = 1; i < size;) {
        const QvUString name = fuzzattrs::readName(kNames, data, size, i);
        const QvUString value = fuzzattrs::readText(data, size, i);
        element.addAttribute(name, value);
    }

    FuzzHost host;
    NRTS registry;
    host.setDbTypeRegistry(&registry);
    TLoaderMapping mapping;
    mapping.changeReposit(&host);
    FuzzWidget widget;
    TERPDSQInstance dsq;
    dsq.setInstanceId(7);
    dsq.setInstanceName(u"SQ");
    dsq.setWidget(&widget);
    mapping.m_widgetInstances.append(&dsq);
    // The qualifier is this function's, not the mapping's.
    struct Release {
        TLoaderMapping& held;
        ~Release() { held.m_widgetInstances.clear(); }
    } release{mapping};

    TXmlImpStoreDataMap general, fields;
    zostrstream log;
    // A function the instance elements can name, and an instance for the bindings.
    TRepSAPFunction function(u"F", u"");
    general.add(&mapping, new TXmlImpStoreData(70, QvUString(), &function));
    TRepSAPFunctionInstance instance;
    instance.setFunction(&function);
    const QvUString name(elementName);
    TRepositObject* parent = &mapping;
    if (name == QvUString(u"SAPFUNCINSTANCEPARAM") || name == QvUString(u"SAPTABLEINSTANCEPARAM"))
        parent = &instance;

    TImportContext context(name, 0, &element.getXMLAttributes(), nullptr, &host, &log, nullptr, nullptr, 0);
    context.setStoreDataMaps(&general, &fields);
    context.setCurrentObject(parent);
    context.setCurrentMapping(&mapping);
    std::unique_ptr<TRepositObject> object(context.createObject(context.getElementId(), -1));
    if (object && object->constructUsing(&context) == 1) {
        TXMLGenerate doc;
        TXMLNode root = doc.addRootNode(u"ERPINFO");
        TXMLExportContext exportContext(&host, nullptr, nullptr, nullptr);
        exportContext.setParentObject(&mapping);
        // An object read from any bytes may fail to export; only a crash or a leak counts here.
        (void)object->exportXMLNode(&root, exportContext, nullptr);
    }
    // A child element handed to a parent of each kind that takes children.
    TRepSAPStructure structure;
    TRepSAPFunction other;
    TRepSAPFuncInstanceParam binding;
    for (TRepositObject* holder :
         {static_cast<TRepositObject*>(&structure), static_cast<TRepositObject*>(&other),
          static_cast<TRepositObject*>(&instance), static_cast<TRepositObject*>(&binding)}) {
        TImportContext childContext(name, 0, &element.getXMLAttributes(), nullptr, &host, &log, nullptr,
                                    nullptr, 0);
        childContext.setStoreDataMaps(&general, &fields);
        childContext.setCurrentMapping(&mapping);
        // As the import handler does: the holder is the current object while it takes a child.
        childContext.setCurrentObject(holder);
        holder->handleElement(&childContext);
    }
    host.setDbTypeRegistry(nullptr);
    return 0;
}
