// The SOURCE element of a source of 1,000 and 10,000 fields, in pairs (bench/paired.h):
//   export: the element as XML text (the element tree, then the writer into a 16-bit string)
//           against writing the same text straight from the fields (bench/xmltext.h), the offsets
//           summed on the way as the export settles them; both documents are compared before the
//           rounds;
//   import: against reading the fields' attributes into plain records. The source is of a plug-in
//           database type, so import runs the plug-in validation too. Import appends each field
//           behind the last one imported, so both stay linear.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "bench/xmltext.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/sdkroot.h"
#include "reposit/source_target/tsource.h"
#include "reposit/xml/exphlp.h"
#include "tests/reposit/object/attr_testutil.h"
#include "tests/reposit/source_target/source_xml_host.h"

namespace {

// The test host with the source definitions' object type and its catalogue attributes, as a
// connected repository has them: an imported source takes its attributes from it.
class SourceTypeHost : public srcxml::SourceXmlHost {
  public:
    SourceTypeHost() {
        RWTPtrOrderedVector<TRepObjectAttr> pool;
        fillPoolFromCatalogue(pool);
        m_sourceType.reset(typeFromRow(typeRow(kSourceType)));
        TRepObjectAttr* root = nullptr;
        if (m_sourceType->makeTree(&pool, root) != 0) std::abort();
        pool.clearAndDestroy();
    }
    TRepObjectType* getObjectType(unsigned typeId) const override {
        return typeId == kSourceType ? m_sourceType.get() : srcxml::SourceXmlHost::getObjectType(typeId);
    }

  private:
    static constexpr unsigned kSourceType = 1;
    std::unique_ptr<TRepObjectType> m_sourceType;
};

struct XmlHost {
    SourceTypeHost repository;
    targettest::TargetCache cache{&repository};
};

XmlHost& xmlHost() {
    static XmlHost h;
    return h;
}

// The programming-interface module a host that takes plug-in types runs with: the interface of an
// object is a handle on it, which the plug-in validation passes on to the plug-in's library. The
// sources here are of a plug-in type, so that import runs that validation; the host registers no
// validation library for the type, so none is loaded.
class BenchSDKRoot : public SDKRoot {
    QV_DECLARE_SERIAL(BenchSDKRoot)

  public:
    IObject* getIObject() override { return reinterpret_cast<IObject*>(getRepositObject()); }
};
QV_IMPLEMENT_SERIAL(BenchSDKRoot, SDKRoot, CLASSID_SDKRoot)

// A source of n string fields, held by its definition.
std::unique_ptr<TRepDBD> makeSource(int n) {
    auto dbd = std::make_unique<TRepDBD>();
    dbd->changeReposit(&xmlHost().repository);
    dbd->setName(u"DBD");
    dbd->setDbType(srcxml::kTypeS, 0);
    auto* s = new TRepSource;
    s->changeReposit(&xmlHost().repository);
    s->setName(u"S");
    dbd->setSource(s);
    TSourceField* last = nullptr;
    for (int i = 0; i < n; ++i) {
        auto* f = new TSourceField;
        f->m_name = QvUString::format(u"FIELD_%d", i);
        f->m_nativeType = srcxml::kSString;
        f->m_dataType = 12;
        f->m_precision = 10;
        f->setParentTable(s);
        if (last == nullptr)
            s->setFirstField(f);
        else
            last->m_sibling = f;
        last = f;
    }
    if (dbd->assignIds(&xmlHost().cache) != 0) std::abort();  // a definition without ids measures nothing
    return dbd;
}

// The document's length, or 0 when the export failed.
size_t projectText(TRepSource& s, TXMLExportContext& context, std::u16string& out) {
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"FOLDER");
    if (s.exportXMLNode(&root, context, nullptr) != 0) return 0;
    benchxml::BufferStream stream(out);
    return doc.outputXMLFile(stream) == 0 ? out.size() : 0;
}

// The words the anchor writes for codes, taken once from the project's vocabulary: they are the
// document's data, not the work of writing it. A usage code without a word has no USAGE.
struct Words {
    std::unordered_map<uint32_t, std::u16string> nativeTypes, keyTypes, itemTypes, signs, databases;
    std::unordered_map<uint32_t, std::pair<bool, std::u16string>> usages;
    explicit Words(const TRepDBD& dbd) {
        NRTS* registry = xmlHost().repository.getDbTypeRegistry();
        databases.emplace(dbd.getDbType(), registry->getDBName(dbd.getDbType()).str());
        for (TTableField* t = dbd.getSource()->getFirstField(); t != nullptr; t = t->getSibling(nullptr)) {
            const auto* f = static_cast<const TSourceField*>(t);
            QvUString word;
            (void)registry->getNativeTypeName(f->m_nativeType, word);  // an unknown type shows as empty
            nativeTypes.emplace(f->m_nativeType, word.str());
            keyTypeToText(f->m_keyType, 1, word);
            keyTypes.emplace(f->m_keyType, word.str());
            fieldItemTypeToText(static_cast<int>(f->m_fieldType), word);
            itemTypes.emplace(f->m_fieldType, word.str());
            signFlagsToText(f->m_usage, word);
            signs.emplace(f->m_usage, word.str());
            const bool hasUsage = usageFlagsToText(f->m_usage, word) != 0;
            usages.emplace(f->m_usage, std::make_pair(hasUsage, word.str()));
        }
    }
};

size_t anchorText(const TRepDBD& dbd, const Words& words, std::u16string& out) {
    const TRepSource* s = dbd.getSource();
    benchxml::Text x(out);
    x.open(u"FOLDER");
    x.open(u"SOURCE");
    x.attribute(u"NAME", s->getName().str());
    x.attribute(u"DBDNAME", dbd.getName().str());
    x.attribute(u"BUSINESSNAME", s->getBusinessName().str());
    x.attribute(u"OBJECTVERSION", dbd.getCurObjVersion());
    x.attribute(u"DESCRIPTION", s->getDescription().str());
    x.attribute(u"OWNERNAME", s->m_ownerName.str());
    x.attribute(u"DATABASETYPE", words.databases.at(dbd.getDbType()));
    x.attribute(u"VERSIONNUMBER", s->getVersionNumber(0));
    uint32_t offset = 0, physicalOffset = 0, number = 0;
    for (const TTableField* t = s->getFirstField(); t != nullptr; t = t->getSibling(nullptr)) {
        const auto* f = static_cast<const TSourceField*>(t);
        x.open(u"SOURCEFIELD");
        x.attribute(u"NAME", f->m_name.str());
        x.attribute(u"BUSINESSNAME", f->m_businessName.str());
        x.attribute(u"DESCRIPTION", f->m_description.str());
        x.attribute(u"FIELDTYPE", words.itemTypes.at(f->m_fieldType));
        x.attribute(u"LEVEL", f->m_level);
        x.attribute(u"OFFSET", offset);
        x.attribute(u"LENGTH", f->m_length);
        x.attribute(u"PHYSICALOFFSET", physicalOffset);
        x.attribute(u"PHYSICALLENGTH", f->m_physicalLength);
        x.attribute(u"FIELDNUMBER", ++number);
        x.attribute(u"HIDDEN", f->m_hidden != 0 ? u"YES" : u"NO");
        x.attribute(u"OCCURS", f->m_occurs);
        x.attribute(u"PRECISION", static_cast<uint32_t>(f->m_precision));
        x.attribute(u"DATATYPE", words.nativeTypes.at(f->m_nativeType));
        x.attribute(u"KEYTYPE", words.keyTypes.at(f->m_keyType));
        const auto& usage = words.usages.at(f->m_usage);
        if (usage.first) x.attribute(u"USAGE", usage.second);
        x.attribute(u"USAGE_FLAGS", words.signs.at(f->m_usage));
        x.attribute(u"SCALE", static_cast<uint32_t>(f->m_scale));
        x.attribute(u"NULLABLE", f->m_nullType != 0 ? u"NOTNULL" : u"NULL");
        x.attribute(u"PICTURETEXT", f->m_pictureText.str());
        x.close();
        offset += f->m_length;
        physicalOffset += f->m_physicalLength;
    }
    x.close();
    x.close();
    return out.size();
}

void BM_Export(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto dbd = makeSource(n);
    TRepSource* s = dbd->getSource();
    TXMLExportContext context(&xmlHost().repository, nullptr, nullptr, nullptr);
    const Words words(*dbd);
    std::u16string ours, theirs;
    const size_t units = projectText(*s, context, ours);
    anchorText(*dbd, words, theirs);
    const std::string difference = benchxml::firstDifference(ours, theirs);
    if (units == 0 || !difference.empty()) {
        state.SkipWithError(units == 0 ? "export failed" : difference.c_str());
        return;
    }
    bench::Paired pair("source export to XML text vs direct text, " + bench::sizeName(n) + " fields", 2.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(projectText(*s, context, ours)); },
                   [&] { benchmark::DoNotOptimize(anchorText(*dbd, words, theirs)); });
    pair.report(state);
}

void BM_Import(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto dbd = makeSource(n);
    TXMLExportContext context(&xmlHost().repository, nullptr, nullptr, nullptr);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"FOLDER");
    // Timing only; the XML tests check the answer.
    (void)dbd->getSource()->exportXMLNode(&root, context, nullptr);
    struct Plain {
        std::u16string name, type;
        uint32_t precision = 0, number = 0;
    };
    bench::Paired pair("source import, " + bench::sizeName(n) + " fields", 4.0);
    for (auto _ : state)
        pair.round(
            [&] {
                srcxml::SourceImport import(&xmlHost().repository, &xmlHost().cache);
                benchmark::DoNotOptimize(import.importDocument(root));
            },
            [&] {
                std::vector<Plain> plain;
                for (TXMLNode c = root.getFirstChild().getFirstChild(); !c.isEmpty();
                     c = c.getNextSibling()) {
                    const TXMLElement element = targetxml::TargetImport::toElement(c);
                    Plain p;
                    for (unsigned i = 0; i < element.getXMLAttributes().entries(); ++i) {
                        const TXMLAttribute* a = element.getXMLAttributes()[i];
                        if (a->getName() == QvUString(u"NAME")) p.name = a->getValue().str();
                        if (a->getName() == QvUString(u"DATATYPE")) p.type = a->getValue().str();
                        if (a->getName() == QvUString(u"PRECISION"))
                            p.precision = qvUToUI(a->getValue().c_str());
                        if (a->getName() == QvUString(u"FIELDNUMBER"))
                            p.number = qvUToUI(a->getValue().c_str());
                    }
                    plain.push_back(std::move(p));
                }
                benchmark::DoNotOptimize(plain.data());
            });
    pair.report(state);
}

BENCHMARK(BM_Export)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
