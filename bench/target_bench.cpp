// Targets of 1,000 and 10,000 fields: rebuilding the field list from rows in any order, assigning
// ids and chains, and copying the whole target, in pairs (bench/paired.h).
//   reorder:   against a hash map of the rows by id, followed from the first id along the next ids.
//   assignIds: against a bare loop over plain records that hands out the same ids and chains.
//   copy:      against copying plain records with the field's texts and numbers, one allocation
//              per field as the target's copy makes.
//   export:    the TARGET element as XML text (the element tree, then the writer into a 16-bit
//              string) against writing the same text straight from the fields (bench/xmltext.h);
//              both documents are compared before the rounds.
//   import:    against reading the elements' attributes into plain records; import appends each
//              column behind the last one, so both stay linear.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "bench/xmltext.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/xml/exphlp.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/source_target/target_xml_host.h"

namespace {

// The copy reads the target's database-type flags, so the repository has the registry a
// connected one has.
struct Host {
    Host() {
        repository.useSequences(1);
        repository.setUser(new TRepUser);
        repository.setProjId(3);
        repository.setDbTypeRegistry(&registry);
    }
    // Declared before the repository, which is handed its address: members are built in this order
    // and destroyed in reverse, so the registry outlives its user.
    NRTS registry;
    TRefRepository repository;
};

Host& host() {
    // Built on the first call and kept until the program ends, so the repository pointer stored in
    // each target stays good for as long as a benchmark holds that target.
    static Host h;
    return h;
}

// Appends n named fields and hands out no ids. A caller that needs ids or next ids must run
// assignIds itself, while BM_AssignIds starts from this state on purpose.
std::unique_ptr<TRepTarget> makeTarget(int n) {
    auto t = std::make_unique<TRepTarget>();
    t->changeReposit(&host().repository);
    // The anchor in BM_AssignIds writes this same 5 as the table id of its records.
    t->m_objectId = 5;
    t->setName(u"T");
    for (int i = 0; i < n; ++i) {
        auto* f = new TTargetField;
        f->m_name = QvUString::format(u"FIELD_%d", i);
        f->m_precision = 10;
        t->appendField(f);
    }
    return t;
}

// Rows as a fetch delivers them: ids and next ids set, in shuffled order.
std::vector<TTargetField*> shuffledRows(TRepTarget& t) {
    // The pointers are collected along the sibling chain before anything relinks it. They are
    // borrowed, since the target goes on holding the fields.
    std::vector<TTargetField*> rows;
    for (TTargetField* f = t.getFirstTargetField(); f != nullptr; f = f->m_sibling) rows.push_back(f);
    // A fixed seed gives the same shuffle in every run of one build, so timings can be compared
    // from run to run.
    std::mt19937 rng(7);
    std::shuffle(rows.begin(), rows.end(), rng);
    return rows;
}

// The rows by id, then the chain from the first id.
TTargetField* chainById(const std::vector<TTargetField*>& rows, uint32_t first) {
    // Gives back the head of the relinked chain, or null when no row has the first id. With rows
    // 3->0, 1->2 and 2->3 and first id 1, the walk visits 1, 2, 3 whatever the order of the rows.
    // If two rows share an id, emplace keeps the earlier one.
    std::unordered_map<uint32_t, TTargetField*> byId;
    byId.reserve(rows.size());
    for (TTargetField* row : rows) byId.emplace(row->m_fieldId, row);
    TTargetField* head = nullptr;
    TTargetField* last = nullptr;
    // The walk also ends at a next id that no row carries, so a gap cuts the chain short there.
    for (auto it = byId.find(first); it != byId.end(); it = byId.find(it->second->m_nextFieldId)) {
        TTargetField* f = it->second;
        // Drops the link from the previous chain. The next pass fills it in again, and the last
        // field keeps null, which ends the list.
        f->m_sibling = nullptr;
        (last ? last->m_sibling : head) = f;
        last = f;
        // A next id of 0 means the end. Stopping here saves one more look-up and keeps a row whose
        // own id is 0 from being joined on.
        if (f->m_nextFieldId == 0) break;
    }
    return head;
}

void BM_Reorder(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto t = makeTarget(n);
    if (t->assignIds(nullptr) != 0) state.SkipWithError("the target has no ids");
    // Taken after assignIds, because chainById finds its way by the field ids and next ids set
    // there.
    const std::vector<TTargetField*> rows = shuffledRows(*t);
    // The same pointers in the same shuffled order for the library side, so both sides face equal
    // input. Filling this vector stays outside the rounds.
    RWTValOrderedVector<TTargetField*> vector;
    for (TTargetField* f : rows) vector.append(f);
    // The number is the aim for the first side's time over the second's, here three times the
    // anchor.
    bench::Paired pair("target reorder, " + bench::sizeName(n) + " fields", 3.0);
    for (auto _ : state)
        pair.round([&] { t->reorder(vector); },
                   [&] { t->setFirstField(chainById(rows, t->m_firstFieldId)); });
    pair.report(state);
}

// Holds just what the id pass reads or writes. No record here is ever marked deleted, so that flag
// only makes the anchor pay for the same kind of test.
struct PlainField {
    uint32_t id = 0, next = 0, number = 0, table = 0;
    bool deleted = false;
};

void BM_AssignIds(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto t = makeTarget(n);
    std::vector<PlainField> plain(static_cast<size_t>(n));
    bench::Paired pair("target assignIds, " + bench::sizeName(n) + " fields", 1.5);
    for (auto _ : state) {
        // Ids go back to 0 before each round, outside both timed sides. Without this the anchor
        // would find every id already set after the first round and hand out none, so later rounds
        // would time different work.
        for (TTargetField* f = t->getFirstTargetField(); f != nullptr; f = f->m_sibling) f->m_fieldId = 0;
        for (PlainField& p : plain) p.id = 0;
        pair.round(
            [&] {
                if (t->assignFieldIds(nullptr) != 0) std::abort();
            },
            [&] {
                // Three fresh records end up with ids 1, 2, 3, numbers 1, 2, 3 and next ids 2, 3,
                // 0. Ids and numbers count separately, because a record that already has an id
                // gets a number but uses up no new id.
                uint32_t next = 1, number = 1;
                PlainField* previous = nullptr;
                for (PlainField& p : plain) {
                    p.table = 5;
                    if (p.id == 0 && !p.deleted) p.id = next++;
                    // Cleared first, then filled in when the following record has its id. The last
                    // record has no follower and keeps 0, the mark for the end of the chain.
                    p.next = 0;
                    p.number = number++;
                    if (previous) previous->next = p.id;
                    previous = &p;
                }
                benchmark::DoNotOptimize(plain.data());
            });
    }
    pair.report(state);
}

// A field's texts and numbers as a plain record of the same shape.
struct PlainCopy {
    // plainOf fills this record by position, so the order of the members here is the order of its
    // list. Swapping two members of one type still compiles and puts the values in the wrong
    // places.
    std::u16string name, ygExpression, businessName, description, pictureText, defaultValue, auxText,
        lookupName;
    int fieldKind, portType, dataType, precision, scale, auxNumber;
    uint32_t fieldId, tableId, nextFieldId, groupId, outputGroupId, kindFlags, compareFlags, nativeType,
        cDataType, nullType, refFieldId, auxValue, keyRefId, keyLink, keyFlags, fieldNumber;
};

PlainCopy plainOf(const TTargetField& f) {
    // Takes copies of the texts, so the record doesn't depend on the field once it is built. A
    // member added to PlainCopy needs its value at the same place in this list.
    return {f.m_name.str(),
            f.m_ygExpression.str(),
            f.m_businessName.str(),
            f.m_description.str(),
            f.m_pictureText.str(),
            f.m_defaultValue.str(),
            f.m_auxText.str(),
            f.m_lookupName.str(),
            f.m_fieldKind,
            f.m_portType,
            f.m_dataType,
            f.m_precision,
            f.m_scale,
            f.m_auxNumber,
            f.m_fieldId,
            f.m_tableId,
            f.m_nextFieldId,
            f.m_groupId,
            f.m_outputGroupId,
            f.m_kindFlags,
            f.m_compareFlags,
            f.m_nativeType,
            f.m_cDataType,
            f.m_nullType,
            f.m_refFieldId,
            f.m_auxValue,
            f.m_keyRefId,
            f.m_keyLink,
            f.m_keyFlags,
            f.m_fieldNumber};
}

void BM_Copy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto t = makeTarget(n);
    if (t->assignIds(nullptr) != 0) state.SkipWithError("the target has no ids");
    std::vector<PlainCopy> plain;
    // Records are made before the rounds, after the ids are set, so the anchor copies the same
    // numbers the target holds and pays nothing for the conversion.
    for (TTargetField* f = t->getFirstTargetField(); f != nullptr; f = f->m_sibling)
        plain.push_back(plainOf(*f));
    bench::Paired pair("target copy, " + bench::sizeName(n) + " fields", 3.0);
    for (auto _ : state)
        pair.round(
            [&] {
                // The copy belongs to this pointer and is freed at the end of the lambda. The
                // anchor's records die with their vector in the same way, so freeing counts on
                // both sides.
                std::unique_ptr<TRepositObject> copy(t->createDeepCopy(0, nullptr));
                benchmark::DoNotOptimize(copy.get());
            },
            [&] {
                std::vector<std::unique_ptr<PlainCopy>> copies;
                // Reserving up front leaves one allocation a record plus one for the pointers,
                // with no regrowth of the vector in the anchor's time.
                copies.reserve(plain.size());
                for (const PlainCopy& p : plain) copies.push_back(std::make_unique<PlainCopy>(p));
                benchmark::DoNotOptimize(copies.data());
            });
    pair.report(state);
}

struct XmlHost {
    // Must stay ahead of the cache, which is built with this repository's address and has to be
    // destroyed before it.
    targetxml::XmlTargetHost repository;
    targettest::TargetCache cache{&repository};
};

XmlHost& xmlHost() {
    static XmlHost h;
    return h;
}

// Unlike makeTarget, this sets a database type and native types, which the export writes out as
// words, and it assigns the ids itself, so the benchmarks can export the result at once.
std::unique_ptr<TRepTarget> makeXmlTarget(int n) {
    auto t = std::make_unique<TRepTarget>();
    t->changeReposit(&xmlHost().repository);
    t->m_dbType = targetxml::kTypeX;
    t->setName(u"T");
    t->setKeywordsFetched(1);
    for (int i = 0; i < n; ++i) {
        auto* f = new TTargetField;
        f->m_name = QvUString::format(u"FIELD_%d", i);
        f->m_nativeType = targetxml::kString;
        f->m_dataType = 12;
        f->m_precision = 10;
        t->appendField(f);
    }
    // Aborts rather than skips, because no benchmark state is at hand here to report to.
    if (t->assignIds(nullptr) != 0) std::abort();  // a target without ids measures nothing
    return t;
}

// The document's length, or 0 when the export failed.
size_t projectText(TRepTarget& t, TXMLExportContext& context, std::u16string& out) {
    // Builds a new element tree on each call, exports the target below the FOLDER root and then
    // writes the tree into out. A failure in either step gives 0, which can't be mistaken for a
    // written document, as that has at least its root element.
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"FOLDER");
    if (t.exportXMLNode(&root, context, nullptr) != 0) return 0;
    benchxml::BufferStream stream(out);
    return doc.outputXMLFile(stream) == 0 ? out.size() : 0;
}

// The words the anchor writes for codes, taken once from the project's vocabulary: they are the
// document's data, not the work of writing it.
struct Words {
    // anchorText looks words up with at(), which throws for a code that isn't in the map. A Words
    // object must therefore be built from the target it is used with, after that target's types
    // and key flags are set.
    std::unordered_map<uint32_t, std::u16string> nativeTypes, keyTypes, databases;
    explicit Words(TRepTarget& t) {
        NRTS* registry = xmlHost().repository.getDbTypeRegistry();
        databases.emplace(t.m_dbType, registry->getDBName(t.m_dbType).str());
        // Every field is visited, but emplace keeps one entry for each code, so fields that share
        // a type share its word.
        for (TTargetField* f = t.getFirstTargetField(); f != nullptr; f = f->m_sibling) {
            QvUString word;
            (void)registry->getNativeTypeName(f->m_nativeType, word);  // an unknown type shows as empty
            nativeTypes.emplace(f->m_nativeType, word.str());
            keyTypeToText(f->m_keyFlags, 2, word);
            keyTypes.emplace(f->m_keyFlags, word.str());
        }
    }
};

// Element names, attributes and their order have to match the export exactly. BM_Export compares
// the two texts before timing, so a change to the exported attributes must be repeated here or the
// benchmark is skipped.
size_t anchorText(const TRepTarget& t, const Words& words, std::u16string& out) {
    benchxml::Text x(out);
    x.open(u"FOLDER");
    x.open(u"TARGET");
    x.attribute(u"NAME", t.getName().str());
    x.attribute(u"BUSINESSNAME", t.getBusinessName().str());
    x.attribute(u"OBJECTVERSION", t.getCurObjVersion());
    x.attribute(u"DESCRIPTION", t.getDescription().str());
    x.attribute(u"CONSTRAINT", t.getConstraint().str());
    x.attribute(u"TABLEOPTIONS", t.getTableOptions().str());
    // Codes become words by a map look-up, so the cost of the registry's own naming falls on the
    // export side alone.
    x.attribute(u"DATABASETYPE", words.databases.at(t.m_dbType));
    x.attribute(u"VERSIONNUMBER", t.getVersionNumber(0));
    for (const TTargetField* f = t.getFirstTargetField(); f != nullptr; f = f->m_sibling) {
        x.open(u"TARGETFIELD");
        x.attribute(u"NAME", f->m_name.str());
        x.attribute(u"BUSINESSNAME", f->m_businessName.str());
        x.attribute(u"DESCRIPTION", f->m_description.str());
        x.attribute(u"DATATYPE", words.nativeTypes.at(f->m_nativeType));
        x.attribute(u"KEYTYPE", words.keyTypes.at(f->m_keyFlags));
        x.attribute(u"PRECISION", f->m_precision);
        x.attribute(u"SCALE", f->m_scale);
        x.attribute(u"FIELDNUMBER", f->m_fieldNumber);
        // Any null type other than 0 is written as NOTNULL, and 0 as NULL.
        x.attribute(u"NULLABLE", f->m_nullType != 0 ? u"NOTNULL" : u"NULL");
        x.attribute(u"PICTURETEXT", f->m_pictureText.str());
        x.close();
    }
    // Closes TARGET, and the next call closes FOLDER, in the reverse order of opening.
    x.close();
    x.close();
    return out.size();
}

void BM_Export(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto t = makeXmlTarget(n);
    TXMLExportContext context(&xmlHost().repository, nullptr, nullptr, nullptr);
    const Words words(*t);
    std::u16string ours, theirs;
    // One untimed run of each side fills both strings for the comparison. The rounds then reuse
    // the same context and strings.
    const size_t units = projectText(*t, context, ours);
    anchorText(*t, words, theirs);
    const std::string difference = benchxml::firstDifference(ours, theirs);
    // A failed export is reported first, since its text would also differ from the anchor's and
    // the difference would hide the real cause. Returning here keeps unequal work from being
    // timed.
    if (units == 0 || !difference.empty()) {
        state.SkipWithError(units == 0 ? "export failed" : difference.c_str());
        return;
    }
    bench::Paired pair("target export to XML text vs direct text, " + bench::sizeName(n) + " columns", 2.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(projectText(*t, context, ours)); },
                   [&] { benchmark::DoNotOptimize(anchorText(*t, words, theirs)); });
    pair.report(state);
}

void BM_Import(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto t = makeXmlTarget(n);
    TXMLExportContext context(&xmlHost().repository, nullptr, nullptr, nullptr);
    TXMLGenerate doc;
    // The tree is exported once and then only read: both sides of each round start from this root,
    // so building the document isn't part of the import's time.
    TXMLNode root = doc.addRootNode(u"FOLDER");
    // Timing only; the XML tests check the answer.
    (void)t->exportXMLNode(&root, context, nullptr);
    // Keeps four attributes of a column. The anchor is a plain reading of the tree, not a second
    // importer, and builds no target or fields.
    struct Plain {
        std::u16string name, type;
        uint32_t precision = 0, number = 0;
    };
    bench::Paired pair("target import, " + bench::sizeName(n) + " columns", 4.0);
    for (auto _ : state)
        pair.round(
            [&] {
                // A new importer each round, so nothing it holds itself carries over. The
                // repository and cache are the shared ones from xmlHost.
                targetxml::TargetImport import(&xmlHost().repository, &xmlHost().cache);
                benchmark::DoNotOptimize(import.importDocument(root));
            },
            [&] {
                std::vector<Plain> plain;
                // The first step down goes from FOLDER to TARGET, the second to its first column,
                // and the siblings are the remaining columns. At n = 1000 the loop makes 1000
                // records.
                for (TXMLNode c = root.getFirstChild().getFirstChild(); !c.isEmpty();
                     c = c.getNextSibling()) {
                    // The node is turned into an element within the timed part, so the anchor pays
                    // for fetching the attributes as well as for reading them.
                    const TXMLElement element = targetxml::TargetImport::toElement(c);
                    Plain p;
                    for (unsigned i = 0; i < element.getXMLAttributes().entries(); ++i) {
                        const TXMLAttribute* a = element.getXMLAttributes()[i];
                        // Each attribute is tested against all four names, in whatever order the
                        // attributes come. Others, such as SCALE, are passed over, and a missing
                        // one leaves the record's default.
                        if (a->getName() == QvUString(u"NAME")) p.name = a->getValue().str();
                        if (a->getName() == QvUString(u"DATATYPE")) p.type = a->getValue().str();
                        if (a->getName() == QvUString(u"PRECISION"))
                            p.precision = qvUToUI(a->getValue().c_str());
                        if (a->getName() == QvUString(u"FIELDNUMBER"))
                            p.number = qvUToUI(a->getValue().c_str());
                    }
                    // Moving hands the two texts over without copying them. p is made anew for the
                    // next column, so nothing is left from this one.
                    plain.push_back(std::move(p));
                }
                benchmark::DoNotOptimize(plain.data());
            });
    pair.report(state);
}

// Each benchmark runs at two sizes ten times apart. Work that stays linear takes about ten times
// as long at the larger one, so a step that grows faster shows up as a worse ratio to its anchor
// there.
BENCHMARK(BM_Reorder)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignIds)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
