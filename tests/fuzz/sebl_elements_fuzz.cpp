// Feeds arbitrary children of SEBLSRCINFO to a business-component info the way import does:
// each child handed to the info's handleElement, then the binding pass against a small source,
// then the info written back out and read again. Input: records of one byte that picks the
// element (a known one or another), one byte for the attribute count, then per attribute a byte
// that picks its name and the bytes up to the next zero byte as its value.
// How a byte picks a name (the readers' own, any of the vocabulary, or a free one) and how a
// value is decoded (UTF-8): tests/fuzz/fuzz_attributes.h.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "reposit/dbtypes/nrts.h"
#include "reposit/dimensional_erp/tseblbcimpl.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/consumer/tinyhost.cpp"
#include "tests/fuzz/fuzz_attributes.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr const QvUChar* kElements[] = {u"SEBLJOIN",      u"SEBLLINK",    u"SEBLMVLINK",
                                        u"SEBLMVLINKREL", u"SEBLSRCINFO", u"SOURCEFIELD"};
constexpr const QvUChar* kNames[] = {u"NAME",      u"PKTABLE",    u"FKTABLE",    u"OUTERJOINREL", u"SRCCOL",
                                     u"DESTCOL",   u"BCNAME",     u"MVLINK",     u"DESTLINK",     u"DESTBC",
                                     u"SRCFIELD",  u"PRIMARYID",  u"PARENTBC",   u"CHILDBC",      u"FIELD",
                                     u"SRCMVLINK", u"DESTMVLINK", u"INTERTABLE", u"UNKNOWN"};
constexpr const QvUChar* kFields[] = {u"A", u"B", u"C"};
constexpr size_t kMaxInput = 4096;

template <class T, size_t N>
const T& pick(const T (&table)[N], uint8_t byte) {
    return table[byte % N];
}

// A source with the fields A, B and C.
std::unique_ptr<TRepSource> makeSource() {
    auto source = std::make_unique<TRepSource>();
    TSourceField* last = nullptr;
    uint32_t id = 0;
    for (const QvUChar* name : kFields) {
        auto* f = new TSourceField;
        f->m_name = name;
        f->m_fieldId = ++id;
        if (last)
            last->m_sibling = f;
        else
            source->setFirstField(f);
        last = f;
    }
    return source;
}

void importChild(TRepSEBLInfo& info, const TXMLElement& element, TTinyHost& host, TRepSource* source,
                 TXmlImpStoreDataMap& general, TXmlImpStoreDataMap& fields, zostream& log) {
    TImportContext context(element.getName(), 0, &element.getXMLAttributes(), nullptr, &host, &log, nullptr,
                           nullptr, 0);
    context.setStoreDataMaps(&general, &fields);
    context.setCurrentObject(source);
    info.handleElement(&context);
}

void bind(TRepSEBLInfo& info, TTinyHost& host, TRepSource* source, TXmlImpStoreDataMap& general,
          TXmlImpStoreDataMap& fields, zostream& log) {
    const TXMLElement element{QvUString(u"SEBLSRCINFO")};
    TImportContext context(element.getName(), 0, &element.getXMLAttributes(), nullptr, &host, &log, nullptr,
                           nullptr, 0);
    context.setStoreDataMaps(&general, &fields);
    context.setCurrentObject(source);
    info.onPostCreate(8, &context);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    // A real host has a database-type registry, which a SOURCEFIELD child is read against.
    static NRTS registry;
    TTinyHost host;
    host.setDbTypeRegistry(&registry);
    auto source = makeSource();
    TRepSEBLInfo info;
    TXmlImpStoreDataMap general, fields;
    zostrstream log;
    for (size_t i = 0; i < size;) {
        TXMLElement element{QvUString(pick(kElements, data[i++]))};
        const unsigned count = i < size ? data[i++] % 8u : 0u;
        for (unsigned a = 0; a < count && i < size; ++a) {
            const QvUString name = fuzzattrs::readName(kNames, data, size, i);
            const QvUString value = fuzzattrs::readText(data, size, i);
            element.addAttribute(name, value);
        }
        importChild(info, element, host, source.get(), general, fields, log);
    }
    bind(info, host, source.get(), general, fields, log);

    // What was accepted is written, read back and bound again.
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"ERPSRCINFO");
    TXMLExportContext exportContext(&host, nullptr, nullptr, nullptr);
    exportContext.setParentObject(source.get());
    TXMLNode node;
    if (info.exportXMLNode(&root, exportContext, &node) != 0 || node.isEmpty()) return 0;
    TRepSEBLInfo again;
    TXmlImpStoreDataMap general2, fields2;
    for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling()) {
        if (!c.isElementNode()) continue;
        std::unique_ptr<const TXMLElementLite> lite(c.getElement());
        TXMLElement element(lite->getName());
        for (unsigned a = 0; a < lite->getAttributeCount(); ++a)
            element.addAttribute(lite->getAttribute(a)->getName(), lite->getAttribute(a)->getValue());
        importChild(again, element, host, source.get(), general2, fields2, log);
    }
    bind(again, host, source.get(), general2, fields2, log);
    std::unique_ptr<TRepSEBLInfo> copy(again.deepCopy());
    if (copy) copy->updateMVLinks(source.get());
    return 0;
}
