#pragma once
// A small mapping builder for the graph, neighbour and load-order tests: definitions with ports
// (and port groups where asked), instances of any kind placed in one mapping, and links whose two
// records are peers, as a fetched mapping has them.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <memory>
#include <vector>

#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refrepository.h"
#include "tests/support/linkrecords.h"

namespace mapkit {

inline QvUString numberText(uint32_t n) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n != 0);
    return QvUString(digits.c_str());
}

// A transformation whose ports come in groups.
class GroupedWidget : public TRepWidget {
  public:
    using TRepWidget::TRepWidget;
    int hasGroups() const override { return 1; }
};

// One port: its type bits and its input and output groups.
struct Port {
    int type = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
    uint32_t in = 0;
    uint32_t out = 0;
};

class MappingKit {
  public:
    MappingKit() { mapping.changeReposit(&repository); }

    // A definition of the widget type with the ports given (ids 1, 2, ...) and, for a grouped
    // one, a group per id met (input groups unless only output ports carry it).
    TRepWidget* define(uint32_t widgetType, const std::vector<Port>& ports, bool grouped = false) {
        const uint32_t id = ++m_nextDefinition;
        std::unique_ptr<TRepWidget> def(grouped ? new GroupedWidget(u"def", id, widgetType, 1)
                                                : new TRepWidget(u"def", id, widgetType, 1));
        uint32_t fieldId = 0;
        for (const Port& p : ports) {
            auto* port = new TWidgetField;
            port->m_fieldId = ++fieldId;
            port->m_name = QvUString(u"P") + numberText(fieldId);
            port->m_portType = p.type;
            port->m_groupId = p.in;
            port->m_outputGroupId = p.out;
            port->m_tableId = id;
            def->addField(port);
            port->setParentTable(def.get());
        }
        if (grouped) {
            std::vector<uint32_t> made;
            for (const Port& p : ports)
                for (uint32_t g : {p.in, p.out}) {
                    if (g == 0 || std::find(made.begin(), made.end(), g) != made.end()) continue;
                    made.push_back(g);
                    auto* group = new TTableGroup;
                    group->setId(g);
                    group->setName(QvUString(u"G") + numberText(g));
                    group->setTypeFlags(g == p.in ? TTableGroup::GROUP_INPUT : TTableGroup::GROUP_OUTPUT);
                    def->addGroup(group);
                }
        }
        m_definitions.emplace_back(std::move(def));
        return m_definitions.back().get();
    }

    // An instance of kind K bound to def and placed in the mapping.
    template <class K = TWidgetInstance>
    K* place(const char* name, TRepWidget* def) {
        auto* instance = new K;
        instance->setWidget(def);
        instance->setMapping(&mapping);
        instance->setInstanceId(mapping.nextInstanceId());
        instance->setInstanceName(wide(name));
        instance->changeReposit(&repository);
        mapping.add(instance);
        return instance;
    }

    // An instance of kind K with a fresh definition of the widget type and ports.
    template <class K = TWidgetInstance>
    K* make(const char* name, uint32_t widgetType, const std::vector<Port>& ports = {Port{}},
            bool grouped = false) {
        return place<K>(name, define(widgetType, ports, grouped));
    }

    // The two peer records of a link between port ids; neighbour lists rebuilt at both ends.
    void link(TWidgetInstance* a, uint32_t fromField, TWidgetInstance* b, uint32_t toField) {
        linkrecords::add(a, fromField, b, toField);
        EXPECT_EQ(a->prepareIOWidgetList(3), 0);
        EXPECT_EQ(b->prepareIOWidgetList(3), 0);
    }
    void link(TWidgetInstance* a, TWidgetInstance* b) { link(a, 1, b, 1); }

    // The names of the instances of a list, joined by spaces.
    static std::string names(const RWTValOrderedVector<TWidgetInstance*>& list) {
        std::string out;
        for (TWidgetInstance* i : list) out += (out.empty() ? "" : " ") + narrow(i->getInstanceName());
        return out;
    }
    static std::string names(const RWTValOrderedVector<TNode*>& list) {
        std::string out;
        for (TNode* n : list) out += (out.empty() ? "" : " ") + narrow(n->getGroupName());
        return out;
    }
    static QvUString wide(const char* text) {
        std::u16string out;
        for (const char* c = text; *c != 0; ++c) out += static_cast<char16_t>(*c);
        return QvUString(out.c_str());
    }
    static std::string narrow(const QvUString& text) {
        std::string out;
        for (size_t i = 0; i < text.length(); ++i) out += static_cast<char>(text[i]);
        return out;
    }

    TRefRepository repository;
    std::deque<std::unique_ptr<TRepWidget>> m_definitions;
    TLoaderMapping mapping;

  private:
    uint32_t m_nextDefinition = 100;
};

}  // namespace mapkit
