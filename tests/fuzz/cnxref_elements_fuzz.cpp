// Feeds arbitrary attribute lists to the readers of connection-reference elements: the plug-in
// definition's CONNECTIONREFERENCE and the ATTRIBUTE children of an export document's. The bytes
// become attributes: a byte picks a name from the ones the readers know (or an unknown one), the
// bytes up to the next zero byte are its value.
// How a byte picks a name (the readers' own, any of the vocabulary, or a free one) and how a
// value is decoded (UTF-8): tests/fuzz/fuzz_attributes.h.

#include <cstddef>
#include <cstdint>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/importplg.h"
#include "tests/consumer/tinyhost.cpp"
#include "tests/fuzz/fuzz_attributes.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr const QvUChar* kNames[] = {
    u"NAME",          u"CONNECTIONNUMBER",   u"REFERENCELEVEL",       u"ISSESSIONOVERRIDABLE",
    u"ISREQUIRED",    u"ISPARTITIONOVERRIDABLE", u"ISSESSIONVARSALLOWED", u"ISVARPREFIXALLOWED",
    u"ISVARFULLNAMEALLOWED", u"VARIABLEPREFIX", u"ISDATACONNECTION",  u"ISSERVERVARSALLOWED",
    u"PARTITIONNAME", u"VALUE",              u"UNKNOWN"};
constexpr size_t kMaxInput = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    TXMLElement element;
    for (size_t i = 0; i < size;) {
        const QvUString name = fuzzattrs::readName(kNames, data, size, i);
        const QvUString value = fuzzattrs::readText(data, size, i);
        element.addAttribute(name, value);
    }
    TTinyHost host;
    zostrstream log;

    TRepSessionExtension extension;
    extension.setExtnType(data != nullptr && size > 0 && (data[0] & 1) ? 78 : 79, 300001);
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    TPluginImportContext plugin(&host, QvUString(u"CONNECTIONREFERENCE"), &element.getXMLAttributes(), &plugins,
                                &log);
    plugin.setParent(&extension);
    TRepCnxRef defined;
    (void)defined.pluginConstructUsing(&plugin);  // any answer: the fuzzer looks for crashes and leaks

    auto* node = new TRepObjectAttr;
    node->setAttrName(u"Attr1");
    node->setAttrId(1);
    TRepCnxRef reference;
    reference.setRepository(&host);
    reference.setAttributeRoot(node);
    TImportContext context(QvUString(u"ATTRIBUTE"), 1, &element.getXMLAttributes(), nullptr, &host, &log, nullptr,
                           nullptr, 0);
    context.setCurrentObject(&reference);
    reference.setExtension(&extension);
    reference.handleElement(&context);
    reference.setExtension(nullptr);
    return 0;
}
