#pragma once
// Mappings of qualifiers, joiners, custom transformations and targets for the hang-detection
// and execution-order tests, and a hand-built hang-detection graph where a test needs a shape
// (a loop) that links would not give.

#include <gtest/gtest.h>

#include <string>

#include "reposit/instances/allinst1.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/reposit/instances/instkinds_kit.h"

namespace hangkit {

using mapkit::MappingKit;
using mapkit::Port;

constexpr int kIn = TTableField::PORT_INPUT;
constexpr int kOut = TTableField::PORT_OUTPUT;
constexpr uint32_t kSorted = 15;  // the joiner's sorted-input attribute

struct Kit {
    MappingKit kit;
    TLoaderMapping& mapping = kit.mapping;

    TDataSrcQualInstance* qualifier(const char* name) {
        return kit.make<TDataSrcQualInstance>(name, 3, {Port{kOut}});
    }
    TTargetInstance* target(const char* name, uint32_t order = 1) {
        auto* t = kit.make<TTargetInstance>(name, 2, {Port{kIn}});
        t->setTargetLoadOrder(order);
        return t;
    }
    // Master port 1, detail port 2, output port 3.
    TJoinerInstance* joiner(const char* name, bool sorted) {
        auto* def = instkit::defineKind<TJoinerWidget>(kit);
        kinds::addPort(*def, u"M", TJoinerInstance::kMasterPort | kIn);
        kinds::addPort(*def, u"D", kIn);
        kinds::addPort(*def, u"O", kOut);
        auto* j = instkit::placeKind<TJoinerInstance>(kit, name, def);
        instkit::setOwn(j, kSorted, sorted ? u"1" : u"0");
        return j;
    }
    // An active custom transformation: input port 1 in group 1, input port 2 in group 2,
    // output port 3.
    TMGExternalProcInstance* custom(const char* name, bool inputsBlock) {
        using W = TMGExternalProcWidget;
        auto* def = instkit::defineKind<W>(kit);
        kinds::addPort(*def, u"I1", kIn)->m_groupId = 1;
        kinds::addPort(*def, u"I2", kIn)->m_groupId = 2;
        kinds::addPort(*def, u"O", kOut);
        for (uint32_t g : {1u, 2u}) {
            auto* group = new TTableGroup;
            group->setId(g);
            group->setName(u"G");
            group->setTypeFlags(TTableGroup::GROUP_INPUT);
            def->addGroup(group);
        }
        auto* c = instkit::placeKind<TMGExternalProcInstance>(kit, name, def);
        instkit::setOwn(c, W::kIsActive, u"1");
        instkit::setOwn(c, W::kInputsMustBlock, inputsBlock ? u"1" : u"0");
        return c;
    }
    // Both sides of a joiner, or both groups of a custom transformation, then into a target.
    void feed(TWidgetInstance* two, TWidgetInstance* first, TWidgetInstance* second,
              TWidgetInstance* target) {
        kit.link(first, 1, two, 1);
        kit.link(second, 1, two, 2);
        kit.link(two, 3, target, 1);
    }
};

// Whole-instance nodes and edges of a hang-detection graph made by hand.
struct HandGraph {
    TGraph graph{1};
    TNode* node(TWidgetInstance* instance) {
        auto* n = new TNode(instance, 0, 1);
        n->setGroupName(instance->getInstanceName());
        graph.addNode(n);
        return n;
    }
    static void edge(TNode* from, TNode* to) {
        from->insertFedge(to);
        to->insertBedge(from);
    }
};

inline std::string text(const zostrstream& log) {
    return MappingKit::narrow(log.str());
}

}  // namespace hangkit
