/*
 * Keeps the nodes of a port graph in a repeatable order and stores what walks over that graph
 * collect in them. The edge, dependency and propagation sets are all sorted by fieldNodeLess
 * through TFieldNodeOrder, so the ids it reads must not change while a node sits in a set. The
 * kind queries work by casting the node's instance. Attribute records are held in a plain vector
 * instead, where insertPropAttr uses TPropagateAttributes::operator== to drop duplicates and
 * getPropAttrObject expects exactly one survivor.
 */
#include "reposit/validation/tfieldnode.h"

#include <algorithm>
#include <functional>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/transformations/allwidg1.h"

bool fieldNodeLess(const TTableField* portA, const TWidgetInstance* instanceA, const TTableField* portB,
                   const TWidgetInstance* instanceB) {
    // A null instance or port counts as id 0, so port 7 of instance 3 sorts after the
    // instance-level node of 3 and before port 1 of instance 4.
    const uint32_t idA = instanceA != nullptr ? instanceA->getObjectId() : 0;
    const uint32_t idB = instanceB != nullptr ? instanceB->getObjectId() : 0;
    if (idA != idB) return idA < idB;
    const uint32_t portIdA = portA != nullptr ? portA->m_fieldId : 0;
    const uint32_t portIdB = portB != nullptr ? portB->m_fieldId : 0;
    if (portIdA != portIdB) return portIdA < portIdB;
    // std::less gives a total order over unrelated pointers, where the built-in < does not.
    if (instanceA != instanceB) return std::less<const TWidgetInstance*>()(instanceA, instanceB);
    return std::less<const TTableField*>()(portA, portB);
}

bool TFieldNodeOrder::operator()(const TFieldNode* a, const TFieldNode* b) const {
    return fieldNodeLess(a->m_field, a->m_instance, b->m_field, b->m_instance);
}

// Only this node's side is recorded; the matching back edge on the other node needs its own
// insertBedge call.
void TFieldNode::insertFedge(TFieldNode* node) {
    if (node != nullptr) m_fedges.insert(node);
}

void TFieldNode::insertBedge(TFieldNode* node) {
    if (node != nullptr) m_bedges.insert(node);
}

void TFieldNode::setConnector(TConnector* connector) {
    if (QVASSERT(connector != nullptr)) m_connector = connector;
}

int TFieldNode::isSource() const {
    return dynamic_cast<TSourceInstance*>(m_instance) != nullptr ? 1 : 0;
}
int TFieldNode::isTarget() const {
    return dynamic_cast<TTargetInstance*>(m_instance) != nullptr ? 1 : 0;
}
int TFieldNode::isInput() const {
    return dynamic_cast<TInputInstance*>(m_instance) != nullptr ? 1 : 0;
}
int TFieldNode::isOutput() const {
    return dynamic_cast<TOutputInstance*>(m_instance) != nullptr ? 1 : 0;
}

int TFieldNode::isSourceMapplet() const {
    // A null instance fails this cast too, so the getWidget call below is never reached without an
    // instance.
    if (dynamic_cast<TMappletInstance*>(m_instance) == nullptr) return 0;
    auto* mapplet = dynamic_cast<TMappletWidget*>(m_instance->getWidget());
    return mapplet != nullptr && mapplet->isSource() ? 1 : 0;
}

void TFieldNode::insertInDependencyList(TFieldNode* node) {
    if (QVASSERT(node != nullptr)) m_dependencyList.insert(node);
}

void TFieldNode::insertInPropagationList(TFieldNode* node) {
    if (QVASSERT(node != nullptr)) m_propagationList.insert(node);
}

void TFieldNode::insertPropAttr(TPropagateAttributes* attrs) {
    if (!QVASSERT(attrs != nullptr)) return;
    // The held entry's options decide the comparison, not those of attrs, so options must be set
    // before insertion to have an effect.
    for (const TPropagateAttributes* held : m_propAttrList)
        if (*held == *attrs) return;
    m_propAttrList.push_back(attrs);
}

TPropagateAttributes* TFieldNode::getPropAttrObject() const {
    if (!QVASSERT(m_propAttrList.size() == 1)) return nullptr;
    return m_propAttrList.front();
}

TPropagateAttributes::TPropagateAttributes(TTableField* port) : m_field(port) {
    if (QVASSERT(port != nullptr)) m_dataType = port->m_dataType;
}

bool TPropagateAttributes::operator==(const TPropagateAttributes& other) const {
    if (getPropagateName()) return false;
    const TTableField* a = m_field;
    const TTableField* b = other.m_field;
    if (a == nullptr || b == nullptr) return a == b;
    // Attributes whose option is off are skipped: with only data type and scale on, ports
    // differing just in precision are equal. With no options at all, any two non-null ports are
    // equal.
    if (getPropagateDataType() && a->m_dataType != b->m_dataType) return false;
    if (getPropagatePrecision() && a->m_precision != b->m_precision) return false;
    if (getPropagateScale()) return a->m_scale == b->m_scale;
    return true;
}

bool TPropagateAttributes::operator<(const TPropagateAttributes& other) const {
    const TTableField* a = m_field;
    const TTableField* b = other.m_field;
    if (a == nullptr || b == nullptr) return false;
    if (getPropagateName()) return a->m_name < b->m_name;
    // Attributes rank as data type, precision, scale; with all three on, type 5 precision 10 comes
    // before type 5 precision 12 whatever the scales.
    if (getPropagateDataType() && a->m_dataType != b->m_dataType) return a->m_dataType < b->m_dataType;
    if (getPropagatePrecision() && a->m_precision != b->m_precision) return a->m_precision < b->m_precision;
    if (getPropagateScale()) return a->m_scale < b->m_scale;
    return false;
}
