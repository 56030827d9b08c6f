// Feeds arbitrary attribute lists to the readers of metadata-extension elements: the value of an
// object document ("METADATAEXTENSION") and the domain and definition of a plug-in document
// ("MEDOMAIN", "MEDEFINITION"). The bytes become attributes: a byte picks a name from the ones
// the readers know (or an unknown one), the bytes up to the next zero byte are its value.
// How a byte picks a name (the readers' own, any of the vocabulary, or a free one) and how a
// value is decoded (UTF-8): tests/fuzz/fuzz_attributes.h.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/xml/impmgr.h"
#include "tests/consumer/tinyhost.cpp"
#include "tests/fuzz/fuzz_attributes.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr const QvUChar* kNames[] = {
    u"NAME",          u"VENDORNAME",   u"DOMAINNAME",      u"DATATYPE",         u"MAXLENGTH",
    u"VALUE",         u"DESCRIPTION",  u"DEFAULTVALUE",    u"DBTYPE",           u"OBJECTTYPE",
    u"TEMPLATEID",    u"ISSHAREREAD",  u"ISCLIENTVISIBLE", u"ID",               u"COMPONENTVERSION",
    u"CLIENTVISIBLE", u"KEY",          u"ACCESSWITHOUTKEY", u"UNKNOWN"};
constexpr size_t kMaxInput = 4096;

// The smallest host, supplying what a real host answers for plug-ins: none are registered.
class PluginlessHost : public TTinyHost {
  public:
    int getAllMMDPlugins(RWTPtrOrderedVector<TRepPlugin>*& plugins) override {
        plugins = nullptr;
        return 0;
    }
};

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
    PluginlessHost host;
    // Every reader looks types up in the host's object tree, as a real host builds it.
    (void)host.initObjectTree();  // the tiny host lists no object types: the readers meet an empty tree
    zostrstream log;

    TRepMMDMxtnDomain domain;
    QvUString version;
    // Any input is to be read without a crash; a refusal is an answer like any other.
    (void)domain.pluginReadElement(&host, &element.getXMLAttributes(), 12, nullptr, &log, version);
    TRepMMDMetaExt definition;
    // Any input is to be read without a crash; a refusal is an answer like any other.
    (void)definition.pluginReadElement(&host, &element.getXMLAttributes(), &domain, &log);

    TImportContext context(QvUString(u"METADATAEXTENSION"), 43, &element.getXMLAttributes(), nullptr, &host,
                           &log, nullptr, nullptr, 0);
    TRepMMDMetaExt value;
    value.enableErrorDisplay(0);
    // Any input is to be read without a crash; a refusal is an answer like any other.
    (void)value.constructUsing(&context);
    QvUString reason;
    uint32_t code = 0;
    // Any input is to be read without a crash; a refusal is an answer like any other.
    (void)value.validate(reason, code);
    return 0;
}
