// Feeds arbitrary elements to the reader of source definitions: a SOURCE element and children of
// it (fields nested to any depth with their field attributes, groups, table attributes, the SEBL
// wrapper and its elements, XML information, flat files, metadata extensions), then the two
// import passes. The bytes become elements and attributes: a byte below 32 starts the next
// element (picked by the byte), any other byte picks an attribute name from the ones the readers
// know (or an unknown one), and the bytes up to the next zero byte are its value. A field element
// marked as nested goes to the last field made, the others to the source.
// How a byte picks a name (the readers' own, any of the vocabulary, or a free one) and how a
// value is decoded (UTF-8): tests/fuzz/fuzz_attributes.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/source_target/tsource.h"
#include "reposit/xml/impmgr.h"
#include "tests/fuzz/fuzz_attributes.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/fuzz/fuzz_import_host.h"

namespace {

struct Kind {
    const QvUChar* name;
    int nested;  // 1: under the last field made; 2: under the last SEBL information made
};
constexpr Kind kElements[] = {{u"SOURCEFIELD", 0},   {u"SOURCEFIELD", 1},   {u"FIELDATTRIBUTE", 1},
                              {u"GROUP", 0},         {u"TABLEATTRIBUTE", 0}, {u"ERPSRCINFO", 0},
                              {u"SEBLSRCINFO", 0},   {u"SEBLMVLINK", 2},    {u"SEBLMVLINKREL", 2},
                              {u"SEBLJOIN", 2},      {u"XMLINFO", 0},       {u"FLATFILE", 0},
                              {u"METADATAEXTENSION", 0}, {u"UNKNOWN", 0}};
constexpr const QvUChar* kNames[] = {
    u"NAME",           u"DBDNAME",        u"BUSINESSNAME",  u"DESCRIPTION",     u"DATABASETYPE",
    u"DATABASE_SUBTYPE", u"OBJECTVERSION", u"OWNERNAME",    u"IBMCOMP",         u"FIELDTYPE",
    u"LEVEL",          u"OFFSET",         u"LENGTH",        u"PHYSICALOFFSET",  u"PHYSICALLENGTH",
    u"FIELDNUMBER",    u"HIDDEN",         u"OCCURS",        u"GROUP",           u"REDEFINES",
    u"PRECISION",      u"DATATYPE",       u"KEYTYPE",       u"USAGE",           u"USAGE_FLAGS",
    u"SCALE",          u"NULLABLE",       u"PICTURETEXT",   u"REFERENCEDFIELD", u"REFERENCEDTABLE",
    u"REFERENCEDDBD",  u"SHIFTSTATE",     u"VALUE",         u"ORDER",           u"TYPE",
    u"MVLINK",         u"SRCMVLINK",      u"DESTMVLINK",    u"FIELD",           u"UNKNOWN"};
constexpr size_t kMaxInput = 8192;

struct Element {
    const Kind* kind = nullptr;
    TXMLElement attributes;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const Kind kSource{u"SOURCE", 0};
    std::vector<std::unique_ptr<Element>> elements;
    elements.push_back(std::make_unique<Element>());
    elements.back()->kind = &kSource;
    for (size_t i = 0; i < size;) {
        if (data[i] < 32) {
            elements.push_back(std::make_unique<Element>());
            elements.back()->kind = &kElements[data[i++] % (sizeof(kElements) / sizeof(kElements[0]))];
            continue;
        }
        const QvUString name = fuzzattrs::readName(kNames, data, size, i);
        const QvUString value = fuzzattrs::readText(data, size, i);
        elements.back()->attributes.addAttribute(name, value);
    }
    // The readers look object kinds up in the host's object tree.
    ImportFuzzHost host;
    zostrstream log;
    TXmlImpStoreDataMap general, fields;
    auto contextFor = [&](const Element& e, TRepositObject* current) {
        auto context = std::make_unique<TImportContext>(QvUString(e.kind->name), 0, &e.attributes.getXMLAttributes(),
                                                        nullptr, &host, &log, nullptr, nullptr, 0);
        context->setStoreDataMaps(&general, &fields);
        context->setCurrentObject(current);
        return context;
    };

    // A source made by import is held by the definition it makes.
    auto* source = new TRepSource;
    source->changeReposit(&host);
    source->enableErrorDisplay(0);
    auto top = contextFor(*elements.front(), nullptr);
    if (source->constructUsing(top.get()) == 1) {
        TRepositObject* lastField = nullptr;
        TRepositObject* lastInfo = nullptr;
        for (size_t k = 1; k < elements.size(); ++k) {
            const Kind& kind = *elements[k]->kind;
            TRepositObject* owner = source;
            if (kind.nested == 1 && lastField != nullptr) owner = lastField;
            if (kind.nested == 2 && lastInfo != nullptr) owner = lastInfo;
            auto context = contextFor(*elements[k], owner);
            TRepositObject* made = owner->handleElement(context.get());
            if (made == nullptr || made == owner) continue;
            if (QvUString(kind.name) == QvUString(u"SOURCEFIELD")) lastField = made;
            if (QvUString(kind.name) == QvUString(u"SEBLSRCINFO")) lastInfo = made;
        }
        auto pass = contextFor(*elements.front(), nullptr);
        source->onPostCreate(0, pass.get());
        source->onPostCreate(8, pass.get());
    }
    if (TRepDBD* dbd = source->getDBD())
        delete dbd;
    else
        delete source;
    return 0;
}
