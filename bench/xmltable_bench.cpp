// The XML-schema table bridge on targets of 1,000 and 10,000 columns: buildTable (fields into
// columns, each path resolved in the schema) and copyToRepTable (columns back into fields, keys
// and the table document), in pairs (bench/paired.h) against an anchor that does the least the
// same pairing needs: each field's id and name into a plain record found again through a hash
// map. The ratio staying flat from 1k to 10k shows the growth is linear.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/source_target/txmlinfo.h"
#include "reposit/source_target/xsrctarg.h"
#include "tests/host/refrepository.h"

namespace {

struct Fixture {
    explicit Fixture(int columns) {
        qvSetAssertHandler([](const char*, int) {});
        host.setDbTypeRegistry(&registry);
        std::u16string schema = u"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:element name=\"R\">"
                                u"<xsd:complexType><xsd:sequence>";
        for (int i = 0; i < columns; ++i)
            schema += u"<xsd:element name=\"c" + QvUString::format(u"%d", i).str() + u"\" type=\"xsd:string\"/>";
        schema += u"</xsd:sequence></xsd:complexType></xsd:element></xsd:schema>";
        target.changeReposit(&host);
        target.setName(u"T");
        target.m_objectId = 1;
        target.m_dbType = 12;
        auto* info = new TTargXMLInfo;
        auto* record = new TXMLMetaInfo;
        record->m_kind = TXMLMetaInfo::KIND_ADAPTER;
        record->m_text = schema;
        info->addMetaInfo(record);
        target.setXMLInfo(info);
        auto* group = new TTableGroup;
        group->setId(1);
        group->setName(u"G");
        target.addGroup(group);
        TTargetField* last = nullptr;
        for (int i = 0; i < columns; ++i) {
            auto* f = new TTargetField;
            f->setParentTable(&target);
            f->changeReposit(&host);
            f->m_fieldId = static_cast<uint32_t>(i + 1);
            f->m_name = QvUString::format(u"c%d", i);
            f->m_groupId = f->m_outputGroupId = 1;
            f->setFieldAttr(1, TTableFieldAttr::VALUE_TEXT, 0, u"/R/" + f->m_name);
            if (last == nullptr)
                target.setFirstField(f);
            else
                last->setSibling(f);
            last = f;
        }
        bridge.setRepTable(&target);
        bridge.copyFromRepTable(&adapter);
    }
    TRefRepository host;
    NRTS registry;
    TRepTarget target;
    TXMLRepositAdapter adapter;
    TXMLTargetRepTable bridge{&host};
};

struct Plain {
    uint32_t id;
    QvUString name;
    QvUString map;
};

void anchor(const TRepTarget& target, benchmark::State&) {
    std::vector<Plain> out;
    std::unordered_map<uint32_t, size_t> byId;
    for (TTableField* f = target.getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
        byId.emplace(f->m_fieldId, out.size());
        out.push_back({f->m_fieldId, f->m_name, f->m_name});
    }
    size_t found = 0;
    for (const Plain& p : out) found += byId.count(p.id);
    benchmark::DoNotOptimize(found);
}

void BM_BuildTable(benchmark::State& state) {
    Fixture fx(static_cast<int>(state.range(0)));
    bench::Paired pair("buildTable", 20.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(fx.bridge.buildTable()); }, [&] { anchor(fx.target, state); });
    pair.report(state);
}

void BM_CopyToRepTable(benchmark::State& state) {
    Fixture fx(static_cast<int>(state.range(0)));
    bench::Paired pair("copyToRepTable", 20.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(fx.bridge.copyToRepTable(2)); }, [&] { anchor(fx.target, state); });
    pair.report(state);
}

BENCHMARK(BM_BuildTable)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToRepTable)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

