#pragma once
// Instances of the joiner, aggregator, rank and external procedure kinds over definitions with
// the catalogue's default attributes, placed in one mapping, and sessions that bind them with
// partitions of their own.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/sessions/tswdgnst.h"
#include "tests/reposit/mappings/mapgraphkit.h"
#include "tests/reposit/transformations/kinds_testutil.h"

namespace instkit {

using PortList = RWTValOrderedVector<TTableField*>;
using Types = std::vector<std::pair<uint32_t, uint32_t>>;

// A kind's definition with the catalogue tree of its type; the kit owns it.
template <class W>
W* defineKind(mapkit::MappingKit& kit) {
    auto w = kinds::make<W>();
    W* raw = w.get();
    kit.m_definitions.emplace_back(std::move(w));
    return raw;
}

// An instance of kind K of the definition, with its own copy of the definition's attributes.
template <class K>
K* placeKind(mapkit::MappingKit& kit, const char* name, TRepWidget* def) {
    K* instance = kit.place<K>(name, def);
    instance->setAttributes();
    return instance;
}

// A session instance for the instance: its own tree and partitions 10, 20, ... with trees of
// their own, all copies of the catalogue's for the type.
struct Session {
    Session(TWidgetInstance* instance, uint32_t type, int partitions) {
        session =
            std::make_unique<TSessWidgetInstance>(instance->getObjectId(), instance->getInstanceName(), type);
        session->setAttributeRoot(catalogueTree(type).release());
        for (int i = 1; i <= partitions; ++i) {
            auto* partition = new TWidgetPartition(10 * i, u"p");
            partition->setAttributeRoot(catalogueTree(type).release());
            session->addPartition(partition);
        }
        instance->setSessionAttrObject(session.get());
    }
    // The attribute of the partition at an index.
    TRepObjectAttr* attr(uint32_t index, uint32_t id) const {
        return session->getAttributeRoot(session->getPartitionId(index))->find(id);
    }
    std::unique_ptr<TSessWidgetInstance> session;
};

inline Types types(const RWTValOrderedVector<TPartitionType>& list) {
    Types out;
    for (const TPartitionType& t : list) out.emplace_back(t.m_type, t.m_bDefault);
    return out;
}

inline std::string names(const PortList* ports) {
    if (ports == nullptr) return "null";
    std::string out;
    for (const TTableField* p : *ports) out += (out.empty() ? "" : " ") + kinds::utf8(p->m_name);
    return out;
}

inline void setOwn(TWidgetInstance* instance, uint32_t id, const QvUString& value) {
    TRepObjectAttr* node = instance->getAttributes()->find(id);
    ASSERT_NE(node, nullptr) << id;
    node->setValue(value);
}

}  // namespace instkit
