// Transformations of 1,000 and 10,000 ports: the deep copy, the replacement of one by another
// matched by port name, and the identity test, in pairs (bench/paired.h).
//   copy:        against copying plain records holding the same names and numbers.
//   replace:     against matching plain records by case-folded name through a hash map and
//                taking over their values, leftovers marked deleted.
//   isIdentical: against comparing the plain records pairwise from the end.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refrepository.h"

namespace {

// Builds transformations in memory, derives plain records from them and times the same operation
// on both forms. makeWidget sets ids, names and order by arithmetic, plainOf reads the finished
// widget, and the plain functions do the anchor's half of a round. Set-up stays ahead of the timed
// loop, so a round holds only the operation and the release of what it made. Copy and identity
// rounds start from the same plain input each time, while replacement rounds work on the result of
// the round before.
TRefRepository& host() {
    // Made on the first call and kept until the program ends, so the pointer handed to each widget
    // stays good.
    static TRefRepository repository;
    return repository;
}

constexpr uint32_t kType = 5;

// Ports PORT_<i> in order; every tenth feeds an expression. upper: the names in capitals,
// reversed: the ports in reverse order.
std::unique_ptr<TRepWidget> makeWidget(int n, uint32_t id, bool upper, bool reversed) {
    auto w = std::make_unique<TRepWidget>(u"W", id, kType, 1);
    w->changeReposit(&host());
    for (int i = 0; i < n; ++i) {
        // The id and the name follow k, the port order follows i. With n = 1000 and reversed set,
        // the first port added is port_999 with id 1000 and order 1.
        const int k = reversed ? n - 1 - i : i;
        auto* p = new TWidgetField;
        p->m_fieldId = static_cast<uint32_t>(k + 1);
        p->m_name = QvUString::format(upper ? u"PORT_%d" : u"port_%d", k);
        p->m_portType = 3;
        p->m_precision = 10;
        p->m_portOrder = static_cast<uint32_t>(i + 1);
        p->m_tableId = id;
        p->setParentWidget(w.get());
        w->addField(p);
    }
    // Runs after the port loop because getField has to find the output port by its id. For n =
    // 1000 this makes 100 expressions, on the ports with ids 1, 11, 21 up to 991.
    for (int k = 0; k < n; k += 10) {
        auto* e = new TEvalObject;
        e->m_expressionId = static_cast<uint32_t>(k + 1);
        e->m_outputFieldId = static_cast<uint32_t>(k + 1);
        e->m_expression = QvUString::format(u"port_%d + 1", k);
        e->m_widgetId = id;
        e->m_parent = w.get();
        e->m_outputPorts->append(dynamic_cast<TWidgetField*>(w->getField(static_cast<uint32_t>(k + 1))));
        w->getEvalObjects()->append(e);
    }
    w->setHighestFieldId();
    return w;
}

// The anchor's transformation: plain records.
struct PlainPort {
    std::u16string name, description, defaultValue;
    uint32_t id = 0, order = 0, tableId = 0;
    int type = 0, precision = 0, scale = 0;
    bool deleted = false;
};
struct PlainExpr {
    std::u16string text;
    uint32_t id = 0, port = 0;
};
struct PlainWidget {
    std::vector<std::unique_ptr<PlainPort>> ports;
    std::vector<std::unique_ptr<PlainExpr>> exprs;
};

// Copies the text out, so the records don't depend on the widget afterwards. Description, default
// value, scale and the deleted mark keep their initial values, as makeWidget doesn't set them
// either.
PlainWidget plainOf(const TRepWidget& w) {
    PlainWidget out;
    for (const TWidgetField* p : *w.getPorts()) {
        auto r = std::make_unique<PlainPort>();
        r->name = p->m_name.str();
        r->id = p->m_fieldId;
        r->order = p->m_portOrder;
        r->tableId = p->m_tableId;
        r->type = p->m_portType;
        r->precision = p->m_precision;
        out.ports.push_back(std::move(r));
    }
    for (const TEvalObject* e : *w.getEvalObjects())
        out.exprs.push_back(std::make_unique<PlainExpr>(
            PlainExpr{e->m_expression.str(), e->m_expressionId, e->m_outputFieldId}));
    return out;
}

PlainWidget plainCopy(const PlainWidget& w) {
    PlainWidget out;
    out.ports.reserve(w.ports.size());
    for (const auto& p : w.ports) out.ports.push_back(std::make_unique<PlainPort>(*p));
    for (const auto& e : w.exprs) out.exprs.push_back(std::make_unique<PlainExpr>(*e));
    return out;
}

// Folds one 16-bit unit at a time, so the length never changes.
std::u16string folded(const std::u16string& s) {
    std::u16string out(s);
    for (char16_t& c : out) c = qvUFoldCase(c);
    return out;
}

// The result takes the order of theirs, then the leftovers. If mine holds a, b, c with ids 1, 2, 3
// and theirs holds C, A, the outcome is C (id 3, order 1), A (id 1, order 2) and b (id 2, order 3,
// deleted).
void plainReplace(PlainWidget& mine, const PlainWidget& theirs) {
    std::unordered_map<std::u16string, std::vector<size_t>> byName;
    std::vector<char> taken(mine.ports.size(), 0);
    for (size_t i = 0; i < mine.ports.size(); ++i) byName[folded(mine.ports[i]->name)].push_back(i);
    std::vector<std::unique_ptr<PlainPort>> placed;
    uint32_t order = 1;
    for (const auto& p : theirs.ports) {
        auto it = byName.find(folded(p->name));
        std::unique_ptr<PlainPort> port;
        // Ports whose names fold alike share one list and are used up from the front, so the first
        // in mine goes to the first in theirs; once the list is empty, a further one counts as
        // new.
        if (it != byName.end() && !it->second.empty()) {
            const size_t i = it->second.front();
            it->second.erase(it->second.begin());
            // The move below leaves this slot null, and the mark keeps the leftover loop from
            // dereferencing it.
            taken[i] = 1;
            // Saved first, because the assignment of the whole record overwrites the id as well.
            const uint32_t id = mine.ports[i]->id;
            port = std::move(mine.ports[i]);
            *port = *p;
            port->id = id;
        } else {
            port = std::make_unique<PlainPort>(*p);
            // Zero marks a port that had no counterpart in mine.
            port->id = 0;
        }
        port->order = order++;
        placed.push_back(std::move(port));
    }
    for (size_t i = 0; i < mine.ports.size(); ++i)
        if (!taken[i]) {
            mine.ports[i]->deleted = true;
            mine.ports[i]->order = order++;
            placed.push_back(std::move(mine.ports[i]));
        }
    // Has to wait for the leftover loop, which still takes records out of the old vector.
    mine.ports = std::move(placed);
    // Expressions follow their port, found by the id it now has.
    std::unordered_map<uint32_t, size_t> exprByPort;
    // emplace keeps the first expression when several name one port. The look-up works across both
    // widgets because makeWidget gives port k the id k + 1 in each: port_10 is 11 on both sides.
    for (size_t i = 0; i < mine.exprs.size(); ++i) exprByPort.emplace(mine.exprs[i]->port, i);
    for (const auto& e : theirs.exprs) {
        auto it = exprByPort.find(e->port);
        if (it != exprByPort.end()) mine.exprs[it->second]->text = e->text;
    }
}

bool plainIdentical(const PlainWidget& a, const PlainWidget& b) {
    if (a.ports.size() != b.ports.size()) return false;
    // The test comes before the decrement, so the unsigned index stops after 0 and an empty list
    // is skipped.
    for (size_t i = a.ports.size(); i-- > 0;) {
        const PlainPort& x = *a.ports[i];
        const PlainPort& y = *b.ports[i];
        // Ids and table ids are left out, since the two widgets compared carry different table
        // ids, 12 and 13.
        if (folded(x.name) != folded(y.name) || x.type != y.type || x.precision != y.precision ||
            x.order != y.order)
            return false;
    }
    if (a.exprs.size() != b.exprs.size()) return false;
    for (size_t i = 0; i < a.exprs.size(); ++i)
        if (folded(a.exprs[i]->text) != folded(b.exprs[i]->text)) return false;
    return true;
}

void BM_Copy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto w = makeWidget(n, 12, false, false);
    const PlainWidget plain = plainOf(*w);
    bench::Paired pair("transformation copy, " + bench::sizeName(static_cast<size_t>(n)) + " ports", 6.0);
    for (auto _ : state)
        pair.round(
            [&] {
                // The smart pointer frees the copy inside the lambda, so release is timed here
                // just as it is for the plain copy.
                std::unique_ptr<TRepositObject> copy(w->createDeepCopy(0, nullptr));
                benchmark::DoNotOptimize(copy.get());
            },
            [&] {
                PlainWidget copy = plainCopy(plain);
                benchmark::DoNotOptimize(copy.ports.data());
            });
    pair.report(state);
}

// Neither target is rebuilt between rounds. After the first one plainMine already has the capitals
// and the reversed order, yet each name still matches, so it stays at n ports with no leftovers.
void BM_ReplaceByName(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto mine = makeWidget(n, 12, false, false);
    auto theirs = makeWidget(n, 13, true, true);
    PlainWidget plainMine = plainOf(*mine);
    const PlainWidget plainTheirs = plainOf(*theirs);
    bench::Paired pair(
        "transformation replace by name, " + bench::sizeName(static_cast<size_t>(n)) + " ports", 4.0);
    for (auto _ : state)
        pair.round(
            [&] {
                // Stops the run on any other result, so that a refused replacement is not timed as
                // a fast one.
                if (mine->replaceFields(theirs.get(), 0, nullptr) != 1) std::abort();
                mine->replaceEvals(theirs.get(), 0, nullptr);
            },
            [&] { plainReplace(plainMine, plainTheirs); });
    pair.report(state);
}

// The inputs agree in all that plainIdentical compares, so it has no early exit and walks every
// port and expression.
void BM_IsIdentical(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto a = makeWidget(n, 12, false, false);
    auto b = makeWidget(n, 13, false, false);
    const PlainWidget plainA = plainOf(*a), plainB = plainOf(*b);
    bench::Paired pair("transformation isIdentical, " + bench::sizeName(static_cast<size_t>(n)) + " ports",
                       4.0);
    for (auto _ : state)
        pair.round(
            [&] {
                int compatible = 1;
                benchmark::DoNotOptimize(a->isIdentical(b.get(), compatible));
            },
            [&] { benchmark::DoNotOptimize(plainIdentical(plainA, plainB)); });
    pair.report(state);
}

}  // namespace

// A fixed count of 15 rounds replaces the library's own choice of how long to run.
BENCHMARK(BM_Copy)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceByName)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsIdentical)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
