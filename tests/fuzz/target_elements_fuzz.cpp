// Feeds arbitrary elements to the reader of target definitions: a TARGET element and children of
// it (columns with their field attributes, indexes with their fields, keywords, groups, table
// attributes), then the two import passes. The bytes become elements and attributes: a byte
// below 32 starts the next element (picked by the byte), any other byte picks an attribute name
// from the ones the readers know (or an unknown one), and the bytes up to the next zero byte are
// its value.
// How a byte picks a name (the readers' own, any of the vocabulary, or a free one) and how a
// value is decoded (UTF-8): tests/fuzz/fuzz_attributes.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/xml/impmgr.h"
#include "tests/fuzz/fuzz_attributes.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/fuzz/fuzz_import_host.h"

namespace {

constexpr const QvUChar* kElements[] = {u"TARGETFIELD", u"FIELDATTRIBUTE", u"TARGETINDEX", u"TARGETINDEXFIELD",
                                        u"KEYWORD",     u"GROUP",          u"TABLEATTRIBUTE", u"XMLINFO",
                                        u"FLATFILE",    u"UNKNOWN"};
constexpr const QvUChar* kNames[] = {
    u"NAME",        u"BUSINESSNAME", u"DESCRIPTION", u"DATATYPE",        u"KEYTYPE",   u"PRECISION",
    u"SCALE",       u"FIELDNUMBER",  u"NULLABLE",    u"PICTURETEXT",     u"GROUP",     u"REFERENCEDFIELD",
    u"REFERENCEDTABLE", u"VALUE",    u"UNIQUE",      u"ORDER",           u"TYPE",      u"TABLETYPE",
    u"DATABASETYPE", u"OBJECTVERSION", u"CONSTRAINT", u"TABLEOPTIONS",   u"UNKNOWN"};
constexpr size_t kMaxInput = 8192;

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
    if (size > kMaxInput) return 0;
    std::vector<std::unique_ptr<Element>> elements;
    elements.push_back(std::make_unique<Element>());
    elements.back()->name = u"TARGET";
    for (size_t i = 0; i < size;) {
        if (data[i] < 32) {
            elements.push_back(std::make_unique<Element>());
            elements.back()->name = kElements[data[i++] % (sizeof(kElements) / sizeof(kElements[0]))];
            continue;
        }
        const QvUString name = fuzzattrs::readName(kNames, data, size, i);
        const QvUString value = fuzzattrs::readText(data, size, i);
        elements.back()->attributes.addAttribute(name, value);
    }
    // A host that knows the object kinds, as a real one does: a target's attributes come from its
    // kind's entry.
    ImportFuzzHost host;
    zostrstream log;
    TXmlImpStoreDataMap general, fields;
    auto contextFor = [&](const Element& e) {
        auto context = std::make_unique<TImportContext>(e.name, 0, &e.attributes.getXMLAttributes(), nullptr, &host,
                                                        &log, nullptr, nullptr, 0);
        context->setStoreDataMaps(&general, &fields);
        return context;
    };

    TRepTarget target;
    target.changeReposit(&host);
    target.enableErrorDisplay(0);
    auto top = contextFor(*elements.front());
    if (target.constructUsing(top.get()) == 1) {
        // Each element goes to the last object that took a child of the matching kind.
        TRepositObject* lastColumn = nullptr;
        TRepositObject* lastIndex = nullptr;
        for (size_t k = 1; k < elements.size(); ++k) {
            auto context = contextFor(*elements[k]);
            const QvUString& name = elements[k]->name;
            TRepositObject* owner = &target;
            if (name == QvUString(u"FIELDATTRIBUTE") && lastColumn != nullptr) owner = lastColumn;
            if (name == QvUString(u"TARGETINDEXFIELD") && lastIndex != nullptr) owner = lastIndex;
            TRepositObject* made = owner->handleElement(context.get());
            if (name == QvUString(u"TARGETFIELD") && made != nullptr && made != &target) lastColumn = made;
            if (name == QvUString(u"TARGETINDEX") && made != nullptr) lastIndex = made;
        }
        auto pass = contextFor(*elements.front());
        target.onPostCreate(0, pass.get());
        target.onPostCreate(8, pass.get());
    }
    return 0;
}
