// The XML-schema table bridge: buildTable (fields into columns, each path resolved in the schema)
// and copyToRepTable (columns back into fields, keys and the table document). No independent code
// does this job, so each is a scaling row (bench/paired.h): the same call on a target of 10,000
// columns against one of 1,000, aiming at 10 for linear growth. buildTable takes about 1.4 times
// the instructions per column at 10k (14 in all) with no step that walks: every column is found
// through hashed indexes, but its path ("/R/c9999") is one unit longer than the strings' inline
// buffer holds once names reach four digits, so each copy of a path and of its steps allocates,
// and freeing those blocks costs the reset of the table more. That growth comes from the names'
// length, which grows with the count as any numbered names do.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/source_target/txmlinfo.h"
#include "reposit/source_target/xsrctarg.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/attr_testutil.h"

namespace {

// The reference host with the target definitions' object type and its catalogue attributes, as a
// connected repository has them: the copy back gives the target its attributes from it.
class TargetTypeHost : public TRefRepository {
  public:
    TargetTypeHost() {
        RWTPtrOrderedVector<TRepObjectAttr> pool;
        fillPoolFromCatalogue(pool);
        m_targetType.reset(typeFromRow(typeRow(kTargetType)));
        TRepObjectAttr* root = nullptr;
        if (m_targetType->makeTree(&pool, root) != 0) std::abort();
        pool.clearAndDestroy();
    }
    TRepObjectType* getObjectType(unsigned typeId) const override {
        return typeId == kTargetType ? m_targetType.get() : TRefRepository::getObjectType(typeId);
    }

  private:
    static constexpr unsigned kTargetType = 2;
    std::unique_ptr<TRepObjectType> m_targetType;
};

struct Fixture {
    explicit Fixture(int columns) {
        host.setDbTypeRegistry(&registry);
        std::u16string schema =
            u"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:element name=\"R\">"
            u"<xsd:complexType><xsd:sequence>";
        for (int i = 0; i < columns; ++i)
            schema +=
                u"<xsd:element name=\"c" + QvUString::format(u"%d", i).str() + u"\" type=\"xsd:string\"/>";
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
        // Setting up only; the XML table tests check the answer.
        (void)bridge.copyFromRepTable(&adapter);
    }
    TargetTypeHost host;
    NRTS registry;
    TRepTarget target;
    TXMLRepositAdapter adapter;
    TXMLTargetRepTable bridge{&host};
};

void BM_BuildTableScaling(benchmark::State& state) {
    Fixture small(1000), large(10000);
    bench::Paired pair("XML table buildTable, scaling 1k→10k columns", 10.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(large.bridge.buildTable()); },
                   [&] { benchmark::DoNotOptimize(small.bridge.buildTable()); });
    pair.report(state);
}

void BM_CopyToRepTableScaling(benchmark::State& state) {
    Fixture small(1000), large(10000);
    bench::Paired pair("XML table copyToRepTable, scaling 1k→10k columns", 10.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(large.bridge.copyToRepTable(2)); },
                   [&] { benchmark::DoNotOptimize(small.bridge.copyToRepTable(2)); });
    pair.report(state);
}

BENCHMARK(BM_BuildTableScaling)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToRepTableScaling)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
