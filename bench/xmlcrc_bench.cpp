// TCRCWriter filling the checksums of an export tree of 100,000 elements, against a bare CRC loop
// over the same attribute-value bytes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/paired.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/xml/xmlcrc.h"
#include "reposit/xml/xmliewrp.h"

namespace {

// Builds one in-memory export tree and times two project paths over its attribute values against a
// plain table-driven CRC. buildTree makes the tree and hashedBytes flattens its counted values
// into one string, both before any timing starts. The first benchmark runs the writer over the
// whole tree, so its ratio includes walking nodes and reaching the values; the second feeds the
// flat string to the engine alone. The gap between the two rows is therefore the cost of
// everything in the writer except the hashing.
constexpr unsigned kSources = 1000;
// 1000 sources times (1 source + 99 fields) gives the 100,000; the FOLDER root is not counted.
constexpr unsigned kFieldsPerSource = 99;  // with the sources: 100,000 elements

// Sources with their fields, attributes set in export order (not name order), each source with
// an empty checksum for the writer to fill.
std::unique_ptr<TXMLGenerate> buildTree() {
    auto doc = std::make_unique<TXMLGenerate>();
    TXMLNode folder = doc->addRootNode(u"FOLDER");
    folder.setAttribute(QvUString(u"NAME"), QvUString(u"Sales"));
    for (unsigned s = 0; s < kSources; ++s) {
        TXMLNode source = folder.addChild(TElement(QvUString(u"SOURCE"), nullptr));
        // Empty values still give the writer an attribute to visit, though they add nothing to the
        // hashed bytes.
        source.setAttribute(QvUString(u"BUSINESSNAME"), QvUString());
        source.setAttribute(QvUString(u"DATABASETYPE"), QvUString(u"Oracle"));
        source.setAttribute(QvUString(u"DBDNAME"), QvUString(u"ora_prod"));
        source.setAttribute(QvUString(u"DESCRIPTION"), QvUString(u"Customer master, daily load"));
        source.setAttribute(QvUString(u"NAME"), QvUString::format(u"SRC_CUSTOMER_%u", s));
        source.setAttribute(QvUString(u"OBJECTVERSION"), QvUString(u"1"));
        source.setAttribute(QvUString(u"OWNERNAME"), QvUString(u"SALES_OWNER"));
        source.setAttribute(QvUString(u"VERSIONNUMBER"), QvUString(u"1"));
        source.setAttribute(QvUString(u"CRCVALUE"), QvUString());
        for (unsigned f = 0; f < kFieldsPerSource; ++f) {
            TXMLNode field = source.addChild(TElement(QvUString(u"SOURCEFIELD"), nullptr));
            field.setAttribute(QvUString(u"BUSINESSNAME"), QvUString());
            field.setAttribute(QvUString(u"DATATYPE"), QvUString(u"varchar2"));
            field.setAttribute(QvUString(u"DESCRIPTION"), QvUString(u"Column of the customer table"));
            field.setAttribute(QvUString(u"FIELDNUMBER"), QvUString::format(u"%u", f + 1));
            field.setAttribute(QvUString(u"KEYTYPE"), QvUString(u"NOT A KEY"));
            field.setAttribute(QvUString(u"LENGTH"), QvUString(u"40"));
            field.setAttribute(QvUString(u"NAME"), QvUString::format(u"CUSTOMER_COLUMN_%u", f));
            field.setAttribute(QvUString(u"NULLABLE"), QvUString(u"NULL"));
            field.setAttribute(QvUString(u"PICTURETEXT"), QvUString());
            field.setAttribute(QvUString(u"PRECISION"), QvUString(u"40"));
            field.setAttribute(QvUString(u"SCALE"), QvUString(u"0"));
        }
    }
    return doc;
}

// The bytes the writer hashes: every counted attribute value under each source.
std::string hashedBytes(TXMLGenerate& doc) {
    std::string bytes;
    for (TXMLNode s = doc.getRootNode().getFirstChild(); !s.isEmpty(); s = s.getNextSibling()) {
        // Visits the source itself, then steps down to its first field and on along the siblings.
        // It goes one level below the source and no deeper, which is enough for the two-level tree
        // buildTree makes; fields with children of their own would need a real descent here.
        for (TXMLNode n = s; !n.isEmpty(); n = n == s ? n.getFirstChild() : n.getNextSibling()) {
            const TXMLDOMNode* dom = n.getDOMNode();
            for (unsigned i = 0; i < dom->getAttributeCount(); ++i) {
                const QvUString name(dom->getAttributeName(i));
                // CRCVALUE has to stay out because it holds the result: the byte string is taken
                // once, while the writer runs again each round.
                if (name == u"CRCVALUE" || name == u"DESCRIPTION" || name == u"BUSINESSNAME") continue;
                bytes += qvU2M(dom->getAttributeValue(i));
            }
        }
    }
    return bytes;
}

// The classic byte-at-a-time CRC of the same variant.
struct BareCRC {
    unsigned table[256];
    BareCRC() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i << 24;
            // Works from the top bit down, one shift per input bit. For i = 1 the set bit reaches
            // the top after seven shifts and the eighth replaces it with the polynomial, so
            // table[1] is 0x04C11DB7.
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            table[i] = c;
        }
    }
    unsigned run(const std::string& bytes) const {
        unsigned crc = 0xFFFFFFFFu;
        // The unsigned char matters: a negative char would push the index outside the 256 entries.
        // With a first byte of 0xFF the index is 0xFF ^ 0xFF = 0, and crc becomes 0xFFFFFF00.
        // Empty input returns the initial value.
        for (unsigned char b : bytes) crc = (crc << 8) ^ table[(crc >> 24) ^ b];
        return crc;
    }
};

void BM_CRCWriterExportTree(benchmark::State& state) {
    std::unique_ptr<TXMLGenerate> doc = buildTree();
    const std::string bytes = hashedBytes(*doc);
    const BareCRC bare;
    TCRCWriter writer(nullptr, nullptr);
    bench::Paired pair("CRC writer, 100k elements", 3.0);
    for (auto _ : state) {
        pair.round([&] { benchmark::DoNotOptimize(writer.writeCRCValues(doc->getRootNode())); },
                   [&] { benchmark::DoNotOptimize(bare.run(bytes)); });
    }
    pair.report(state);
    // For this tree about 4.58 MB.
    state.counters["value_MB"] = static_cast<double>(bytes.size()) / 1e6;
    // Must follow pair.report, which supplies project_ms and anchor_ms; read earlier, the counters
    // would be zero and the division meaningless.
    state.counters["project_MB_s"] =
        static_cast<double>(bytes.size()) / 1e6 / (state.counters["project_ms"] / 1e3);
    state.counters["anchor_MB_s"] =
        static_cast<double>(bytes.size()) / 1e6 / (state.counters["anchor_ms"] / 1e3);
}
BENCHMARK(BM_CRCWriterExportTree)->Iterations(21)->Unit(benchmark::kMillisecond);

// The engine alone over the same bytes, to show where the writer's time goes.
void BM_CRCEngineSameBytes(benchmark::State& state) {
    std::unique_ptr<TXMLGenerate> doc = buildTree();
    const std::string bytes = hashedBytes(*doc);
    const BareCRC bare;
    bench::Paired pair("CRC engine over the value bytes of 100k elements", 1.0);
    for (auto _ : state) {
        pair.round(
            [&] {
                // A new engine each round, matching run(), which also starts over from its initial
                // value.
                TCRC crc;
                crc.genCRC(bytes.data(), static_cast<unsigned>(bytes.size()));
                benchmark::DoNotOptimize(crc.getCRC());
            },
            [&] { benchmark::DoNotOptimize(bare.run(bytes)); });
    }
    pair.report(state);
    state.counters["project_MB_s"] =
        static_cast<double>(bytes.size()) / 1e6 / (state.counters["project_ms"] / 1e3);
}
BENCHMARK(BM_CRCEngineSameBytes)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace
