#pragma once
// A mapping builder for the validation tests: sources with their database definitions, targets,
// transformations of real kinds with their catalogue attributes, instances and links whose two
// records are peers; and a message catalogue whose texts show each message's number and
// arguments as "{n a,b}", so that a test reads back which messages were written.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/attr_testutil.h"
#include "tests/support/linkrecords.h"

namespace vkit {

// The C data type every port of these mappings carries: string.
constexpr uint32_t kStringCType = 1003;
constexpr int kInOut = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;

// Messages of mapping validation and how many arguments each takes.
inline void installCatalogue() {
    std::unordered_map<int, QvUString> table = {{32759, u"Mapping"}, {32760, u"mapping"}, {32761, u"Mapplet"},
                                                {32762, u"mapplet"}, {32757, u"joiner"},  {32758, u"lookup"}};
    const std::pair<int, int> messages[] = {
        {32709, 2}, {32710, 0}, {32711, 2}, {32712, 2}, {32716, 2}, {32717, 0}, {32718, 0}, {32735, 2},
        {32736, 1}, {32737, 1}, {32738, 0}, {32739, 0}, {32719, 0}, {32721, 1}, {32722, 1}, {32725, 4},
        {32726, 4}, {32856, 0}, {32727, 1}, {32728, 2}, {32729, 1}, {32730, 1}, {32731, 3}, {32755, 0},
        {32756, 0}, {32733, 3}, {32734, 1}, {12747, 1}, {32754, 3}, {32720, 1}, {32732, 1}, {32740, 1},
        {32741, 1}, {32742, 0}, {32743, 0}, {32744, 0}, {32745, 0}, {32746, 2}, {32747, 1}, {32748, 1},
        {32749, 1}, {32763, 0}, {32750, 0}, {32751, 1}, {32752, 1}, {32753, 0}, {12742, 1}, {12743, 1},
        {12744, 1}, {12745, 1}, {22120, 1}, {22121, 1}, {22201, 1}, {22202, 1}, {22166, 1}, {22168, 1},
        {22169, 1}, {32125, 0}, {12751, 1}, {12752, 1}, {12753, 1}, {51838, 2}, {51839, 2}, {12746, 0},
        {12748, 1}, {12749, 1}, {12750, 2}, {51450, 1}, {12755, 1}, {12756, 2}, {12757, 2}, {12758, 3},
    };
    for (const auto& [number, arguments] : messages) {
        std::u16string format = u"{" + std::u16string(QvUString::format(u"%d", number).c_str());
        for (int i = 0; i < arguments; ++i) format += i == 0 ? u" %s" : u",%s";
        table[number] = QvUString((format + u"}").c_str());
    }
    qvSetMsgCatalogue(std::move(table));
}

// The messages written, "{n args}" each, in order.
inline std::vector<std::string> written(const zostrstream& out) {
    std::vector<std::string> found;
    const std::string text = out.str().toUtf8();
    for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
        const size_t end = text.find('}', at);
        if (end == std::string::npos) break;
        found.push_back(text.substr(at + 1, end - at - 1));
    }
    return found;
}

// Only the numbers of the messages written.
inline std::vector<int> numbers(const zostrstream& out) {
    std::vector<int> found;
    for (const std::string& m : written(out)) found.push_back(std::stoi(m));
    return found;
}

inline int countOf(const zostrstream& out, int number) {
    int n = 0;
    for (int m : numbers(out)) n += m == number ? 1 : 0;
    return n;
}

// M is the mapping's class: a test may give one that records what the checks ask of it.
template <class M = TLoaderMapping>
class BasicKit {
  public:
    BasicKit() {
        repository.setDbTypeRegistry(&registry);
        mapping.changeReposit(&repository);
        mapping.setName(u"m_load");
        mapping.m_objectId = 7;
    }
    ~BasicKit() {
        mapping.setMappletWidget(nullptr);
        repository.setDbTypeRegistry(nullptr);
    }
    BasicKit(const BasicKit&) = delete;
    BasicKit& operator=(const BasicKit&) = delete;

    // A transformation of kind W with its catalogue attributes and n string ports of the type
    // bits given (ids 1, 2, ...). The kit keeps it.
    template <class W>
    W* widget(std::vector<int> ports = {kInOut}) {
        auto w = std::make_unique<W>();
        w->m_objectId = ++m_nextId;
        w->setName(QvUString::format(u"W%u", w->m_objectId));
        w->m_reusable = 0;
        if (auto tree = catalogueTree(w->getObjectType())) w->setAttributeTree(tree.release());
        uint32_t id = 0;
        for (int type : ports) {
            auto* p = new TWidgetField;
            p->m_fieldId = ++id;
            p->m_portOrder = id;
            p->m_name = QvUString::format(u"P%u", id);
            p->m_portType = type;
            p->m_cDataType = kStringCType;
            p->m_tableId = w->m_objectId;
            p->setParentWidget(w.get());
            w->addField(p);
        }
        W* raw = w.get();
        m_widgets.emplace_back(std::move(w));
        return raw;
    }

    // An instance of kind K of the definition, placed in the mapping (which owns it).
    template <class K>
    K* place(const char* name, TRepTable* definition) {
        auto* instance = new K;
        instance->setWidget(definition);
        instance->setMapping(&mapping);
        instance->setInstanceId(mapping.nextInstanceId());
        instance->setInstanceName(QvUString(name));
        instance->changeReposit(&repository);
        if (definition->getAttributes() != nullptr) instance->setAttributes();
        mapping.add(instance);
        return instance;
    }

    // An instance of kind K with a new definition of kind W.
    template <class K, class W>
    K* make(const char* name, std::vector<int> ports = {kInOut}) {
        return place<K>(name, widget<W>(std::move(ports)));
    }

    // A source instance of a new source of the database type with `fields` string fields.
    TSourceInstance* source(const char* name, uint32_t dbType = 1, int fields = 1, int relational = -1) {
        auto dbd = std::make_unique<TRepDBD>();
        dbd->changeReposit(&repository);
        dbd->setDbType(dbType, 0);
        if (relational >= 0) dbd->setKind(relational ? TRepDBD::KIND_RELATIONAL : TRepDBD::KIND_OTHER);
        auto* def = new TRepSource;  // the DBD's
        def->changeReposit(&repository);
        def->m_objectId = ++m_nextId;
        def->setName(QvUString(name));
        if (auto tree = catalogueTree(1)) def->setAttributeTree(tree.release());
        dbd->setSource(def);
        TSourceField* last = nullptr;
        for (int i = 1; i <= fields; ++i) {
            auto* f = new TSourceField;
            f->m_fieldId = static_cast<uint32_t>(i);
            f->m_name = QvUString::format(u"F%d", i);
            f->m_cDataType = kStringCType;
            f->setParentTable(def);
            if (last == nullptr)
                def->setFirstField(f);
            else
                last->setSibling(f);
            last = f;
        }
        m_dbds.emplace_back(std::move(dbd));
        return place<TSourceInstance>(name, def);
    }

    // A target instance of a new target with one string column.
    TTargetInstance* target(const char* name, uint32_t dbType = 1) {
        auto def = std::make_unique<TRepTarget>();
        def->changeReposit(&repository);
        def->m_objectId = ++m_nextId;
        def->m_dbType = dbType;
        def->setName(QvUString(name));
        if (auto tree = catalogueTree(2)) def->setAttributeTree(tree.release());
        auto* column = new TTargetField;
        column->m_fieldId = 1;
        column->m_name = u"C1";
        column->m_cDataType = kStringCType;
        def->appendField(column);
        TRepTarget* raw = def.get();
        m_targets.emplace_back(std::move(def));
        return place<TTargetInstance>(name, raw);
    }

    // Links port from of a to port to of b (both records), neighbour lists rebuilt.
    void link(TWidgetInstance* a, TWidgetInstance* b, uint32_t from = 1, uint32_t to = 1) {
        linkrecords::add(a, from, b, to);
        a->prepareIOWidgetList(3);
        b->prepareIOWidgetList(3);
    }

    // source -> qualifier -> expression -> target, named with the prefix.
    struct Pipeline {
        TSourceInstance* source;
        TDataSrcQualInstance* qualifier;
        TExpressionInstance* expression;
        TTargetInstance* target;
    };
    Pipeline pipeline(const std::string& prefix = "") {
        Pipeline p{};
        p.source = source((prefix + "SRC").c_str());
        p.qualifier = make<TDataSrcQualInstance, TDataSrcQualWidget>((prefix + "SQ").c_str());
        p.expression = make<TExpressionInstance, TExpressionWidget>((prefix + "EXP").c_str());
        p.target = target((prefix + "TGT").c_str());
        link(p.source, p.qualifier);
        link(p.qualifier, p.expression);
        link(p.expression, p.target);
        return p;
    }

    // The definitions outlive the mapping, whose instances point at them.
    TRefRepository repository;
    NRTS registry;
    uint32_t m_nextId = 100;
    std::deque<std::unique_ptr<TRepTable>> m_widgets;
    std::deque<std::unique_ptr<TRepDBD>> m_dbds;
    std::deque<std::unique_ptr<TRepTarget>> m_targets;
    M mapping;
};

using Kit = BasicKit<>;

}  // namespace vkit
