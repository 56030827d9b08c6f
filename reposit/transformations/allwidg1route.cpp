// The router: its groups' output ports, regenerated from the input ports, and its group rules.

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/transformations/fldnameuniq.h"
#include "reposit/xml/impmgr.h"

namespace {

// Gives the output groups of a router their own copies of its live input ports, and checks that
// groups and ports still match. updatePorts does the generating: getInputPorts collects the
// inputs, getUpdatedPorts makes a candidate for each output group and input, and a candidate
// either updates a matching old port or becomes a new one. An output port is tied to its input by
// the input's field id, held in m_kindFlags, so replaceFields has to translate that id after a
// copy. onPostCreate runs the generation in phase 2 of an import.
enum : uint32_t { ROUTER_TRACING = 1 };

enum : int {
    MSG_NO_INPUT_TEXT = 12699,
    MSG_NO_OUTPUT_GROUP_LOG = 12785,
    MSG_NO_DEFAULT_GROUP_LOG = 12786,
    MSG_DEFAULT_GROUPS_LOG = 12787,
    MSG_GROUP_PORTS_LOG = 12788,
    MSG_NO_OUTPUT_GROUP_TEXT = 12789,
    MSG_NO_DEFAULT_GROUP_TEXT = 12790,
    MSG_DEFAULT_GROUPS_TEXT = 12791,
    MSG_GROUP_PORTS_TEXT = 12792,
    ALLWIDG1ROUTE_MSG_NO_INPUT_LOG = 12793,
    MSG_NO_INPUT_GROUP_LOG = 12883,
    MSG_NO_INPUT_GROUP_TEXT = 12884,
    MSG_INPUT_GROUPS_LOG = 12885,
    MSG_INPUT_GROUPS_TEXT = 12886,
    ALLWIDG1ROUTE_MSG_BAD_PORT_TYPE = 22149,
};

constexpr size_t kAllwidg1routeGroupRoom = 64;
constexpr const QvUChar* kInputGroupName = u"INPUT";

// An output port is known by its group and the input port it copies.
using PortKey = uint64_t;
// The group id fills the high 32 bits and the port id the low 32, so different pairs cannot share
// a key: group 3 and input port 7 give 3 * 2^32 + 7 = 12884901895. The cast must come before the
// shift, as shifting a 32-bit value by 32 is undefined.
PortKey allwidg1routeKeyOf(uint32_t groupId, uint32_t inputPortId) {
    return (static_cast<uint64_t>(groupId) << 32) | inputPortId;
}
PortKey allwidg1routeKeyOf(const TWidgetField* port) {
    return allwidg1routeKeyOf(port->m_groupId, port->m_kindFlags);
}

void allwidg1routeReport(zostream* log, QvUString* error, const QvUString& logText,
                         const QvUString& textText) {
    if (log != nullptr)
        *log << logText;
    else if (error != nullptr)
        *error = textText;
}

}  // namespace

TRouterWidget::TRouterWidget() {
    m_objectType = 15;
    if (m_groups == nullptr) m_groups = new RWTPtrOrderedVector<TTableGroup>(kAllwidg1routeGroupRoom);
}

void TRouterWidget::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TRouterWidget*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepWidget::bitwiseCopy(source);
}

int TRouterWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, ROUTER_TRACING);
}

[[nodiscard]] int TRouterWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute,
                                                 uint32_t number, TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    node->setValue(value);
    return 0;
}

void TRouterWidget::onPostCreate(int phase, TImportContext* context) {
    TRepWidget::onPostCreate(phase, context);
    // Ports are generated only in phase 2 and only while the import has no error, so a failed
    // import is left as it is.
    if (context == nullptr || context->getError() != 0 || phase != 2) return;
    TCacheManager* cacheManager = context->getCacheManager();
    // updatePorts has reported why; a router left with stale ports must not import as a success.
    if (QVASSERT(cacheManager != nullptr) && updatePorts(cacheManager) != 0) context->setError(1);
}

// ---- port generation ----

TWidgetField* TRouterWidget::createOutPort(const TWidgetField* input, uint32_t groupId) {
    using namespace widgetrules;
    QVASSERT(groupId != 0);
    if (!QVASSERT(input != nullptr)) return nullptr;
    // The caller takes ownership: updatePorts either puts the port into m_ports or frees it after
    // copying its values to an existing port.
    auto* port = new TWidgetField;
    port->m_portType = kOut;
    port->m_description = input->m_description;
    port->m_name = input->m_name;
    port->m_defaultValue = input->m_defaultValue;
    port->m_dataType = input->m_dataType;
    port->m_cDataType = input->m_cDataType;
    port->m_precision = input->m_precision;
    port->m_scale = input->m_scale;
    port->m_portOrder = input->m_portOrder;
    port->m_tableId = m_objectId;
    port->setParentWidget(this);
    port->m_groupId = groupId;
    port->m_outputGroupId = groupId;
    // The link back to the input port, which the port keys and replaceFields rely on. The zero
    // field id set next means that no id has been drawn yet.
    port->m_kindFlags = input->m_fieldId;
    port->m_fieldId = 0;
    return port;
}

void TRouterWidget::copyPortChanges(const TWidgetField* generated, TWidgetField* existing) {
    if (!QVASSERT(generated != nullptr && existing != nullptr)) return;
    QVASSERT(generated->m_groupId == existing->m_groupId &&
             generated->m_outputGroupId == existing->m_outputGroupId &&
             generated->m_kindFlags == existing->m_kindFlags);
    // The existing port keeps its own field id and description. Its name goes back to the input's
    // plain name, so updatePorts must make it unique again afterwards.
    existing->m_defaultValue = generated->m_defaultValue;
    existing->m_groupId = generated->m_groupId;
    existing->m_outputGroupId = generated->m_outputGroupId;
    existing->m_precision = generated->m_precision;
    existing->m_scale = generated->m_scale;
    existing->m_dataType = generated->m_dataType;
    existing->m_cDataType = generated->m_cDataType;
    existing->m_name = generated->m_name;
}

void TRouterWidget::getUpdatedPorts(const RWTValOrderedVector<TWidgetField*>* inputs,
                                    RWTValOrderedVector<TWidgetField*>* made,
                                    const TTableGroupSortedVector* groups) {
    if (!QVASSERT(inputs != nullptr && made != nullptr && groups != nullptr)) return;
    // The result is the full product of groups and inputs: 2 live groups and 3 live inputs append
    // 6 ports, the first group's 3 before the second's.
    for (const TTableGroup* group : *groups) {
        if (group->isDeleted()) continue;
        for (const TWidgetField* input : *inputs) {
            if (input->isDeleted()) continue;
            if (TWidgetField* port = createOutPort(input, group->getId())) made->append(port);
        }
    }
}

TTableGroup* TRouterWidget::createInputGroup(TCacheManager* cacheManager) {
    auto* group = new TTableGroup;
    group->setName(kInputGroupName);
    group->setTypeFlags(TTableGroup::GROUP_INPUT);
    group->setId(0);
    group->setOrder(0);
    group->setTable(this);
    if (!QVASSERT(addGroup(group) == 1)) {
        delete group;
        return nullptr;
    }
    // addGroup has accepted the group by now, so a failed id assignment marks it deleted instead
    // of freeing it.
    if (assignIds(cacheManager) != 0) {
        group->setDeleted(1);
        return nullptr;
    }
    group->setNew(1);
    return group;
}

// The first input group in the list wins. If there is none, one is created, so this call can add a
// group and draw ids; it returns null when that fails.
TTableGroup* TRouterWidget::getInputGroup(TCacheManager* cacheManager) {
    if (m_groups != nullptr)
        for (TTableGroup* group : *m_groups)
            if (group->isInputGroup()) return group;
    TTableGroup* group = createInputGroup(cacheManager);
    QVASSERT(group != nullptr);
    return group;
}

int TRouterWidget::getInputPorts(RWTValOrderedVector<TWidgetField*>* list, TCacheManager* cacheManager) {
    if (!QVASSERT(list != nullptr)) return 0;
    const TTableGroup* group = getInputGroup(cacheManager);
    if (m_ports != nullptr) {
        for (TWidgetField* port : *m_ports) {
            if (port->isDeleted() || !port->isInputField()) continue;
            // A port still at group 0 joins the input group here, under both group ids, so that
            // validateAtts counts it there. Without an input group it stays at 0.
            if (port->m_groupId == 0 && group != nullptr) {
                port->m_groupId = group->getId();
                port->m_outputGroupId = group->getId();
            }
            list->append(port);
        }
    }
    return static_cast<int>(list->entries());
}

int TRouterWidget::updatePorts(TCacheManager* cacheManager) {
    using namespace widgetrules;
    // Nothing has changed yet when this returns -1, whereas a -1 from assignIds further down comes
    // after the port list was partly rebuilt.
    if (!QVASSERT(cacheManager != nullptr && m_ports != nullptr && m_groups != nullptr)) return -1;

    TTableGroupSortedVector outputGroups;
    std::vector<TTableGroup*> renamingGroups;
    for (TTableGroup* group : *m_groups) {
        if (group->isDeleted()) continue;
        if (group->isOutputGroup()) outputGroups.insert(group);
        if (!group->isInputGroup()) renamingGroups.push_back(group);
    }
    // Renaming follows the group id and not the group order, so moving a group does not change
    // whose ports are renamed first.
    std::stable_sort(renamingGroups.begin(), renamingGroups.end(),
                     [](const TTableGroup* a, const TTableGroup* b) { return a->getId() < b->getId(); });

    // This copy keeps the old ports reachable once m_ports is emptied. getInputPorts reads
    // m_ports, so it too has to run before the clear.
    const std::vector<TWidgetField*> snapshot(m_ports->begin(), m_ports->end());
    RWTValOrderedVector<TWidgetField*> inputs;
    getInputPorts(&inputs, cacheManager);
    m_ports->clear();
    for (TWidgetField* port : snapshot) port->setNew(0);

    RWTValOrderedVector<TWidgetField*> candidates;
    getUpdatedPorts(&inputs, &candidates, &outputGroups);

    uint32_t order = 0;
    for (TWidgetField* input : inputs) {
        // The order number runs on through the whole method: with 2 inputs and 2 output groups the
        // inputs get 1 and 2, the first group's ports 3 and 4, the second's 5 and 6, and deleted
        // ports follow from 7.
        input->m_portOrder = ++order;
        m_ports->insert(input);
    }

    // An existing output port of the same group and input port takes each candidate's changes
    // and stays; the first one in list order wins.
    struct Waiting {
        // Positions in snapshot of the ports that share one key; next is the first of them not yet
        // handed to a candidate.
        std::vector<size_t> at;
        size_t next = 0;
    };
    std::unordered_map<PortKey, Waiting> existing;
    existing.reserve(snapshot.size());
    for (size_t i = 0; i < snapshot.size(); ++i) {
        const TWidgetField* port = snapshot[i];
        if (!port->isDeleted() && port->m_portType != kIn) existing[allwidg1routeKeyOf(port)].at.push_back(i);
    }
    std::vector<char> taken(snapshot.size(), 0);
    // Owns the candidates whose values went into an existing port, so they are freed on the early
    // returns as well.
    std::vector<std::unique_ptr<TWidgetField>> discarded;
    std::unordered_map<PortKey, std::vector<TWidgetField*>> kept;
    kept.reserve(candidates.entries());
    for (TWidgetField* candidate : candidates) {
        TWidgetField* keep = candidate;
        auto it = existing.find(allwidg1routeKeyOf(candidate));
        // Suppose ports 11 and 15 both copy input 7 for group 3: the single candidate for that key
        // takes 11 and next becomes 1, so 15 stays unclaimed and is marked deleted below.
        if (it != existing.end() && it->second.next < it->second.at.size()) {
            const size_t i = it->second.at[it->second.next++];
            taken[i] = 1;
            keep = snapshot[i];
            QVASSERT(candidate->m_fieldId == 0);
            copyPortChanges(candidate, keep);
            discarded.emplace_back(candidate);
        } else {
            candidate->setNew(1);
        }
        kept[allwidg1routeKeyOf(keep)].push_back(keep);
    }

    // Group by group in group order, input port by input port; ids are drawn once for all the
    // ports that still lack one, which numbers them in this same order.
    bool needIds = false;
    std::unordered_set<PortKey> placed;
    for (const TTableGroup* group : outputGroups) {
        for (const TWidgetField* input : inputs) {
            const PortKey key = allwidg1routeKeyOf(group->getId(), input->m_fieldId);
            auto it = kept.find(key);
            // placed lets a key through once, so a repeated group or input id cannot insert the
            // same port twice.
            if (it == kept.end() || !placed.insert(key).second) continue;
            for (TWidgetField* port : it->second) {
                port->m_portOrder = ++order;
                m_ports->insert(port);
                needIds = needIds || port->m_fieldId == 0;
            }
        }
    }
    if (needIds && assignIds(cacheManager) != 0) return -1;

    TFieldNameIndex names;
    // Output ports carry their input's name at this point, so clashes are the normal case. The
    // names of all listed ports go into the index before the first rename, so that a new name can
    // be checked against ports whose turn comes later.
    for (const TWidgetField* port : *m_ports) names.add(port);
    for (const TTableGroup* group : renamingGroups) {
        for (const TWidgetField* input : inputs) {
            auto it = kept.find(allwidg1routeKeyOf(group->getId(), input->m_fieldId));
            if (it == kept.end()) continue;
            for (TWidgetField* port : it->second) names.makeUnique(port, true);
        }
    }

    // What no group and input port claims any more stays, deleted, for the save to remove.
    needIds = false;
    for (size_t i = 0; i < snapshot.size(); ++i) {
        TWidgetField* port = snapshot[i];
        // Skipped are the ports already back in the list: claimed outputs and live inputs. Ports
        // deleted before this call come through here again and so stay in the list.
        if (taken[i] || (port->m_portType == kIn && !port->isDeleted())) continue;
        port->setDeleted(1);
        port->m_portOrder = ++order;
        m_ports->insert(port);
        // Deleted ports are named last, so their names are not yet in the index while the live
        // ports are renamed.
        names.makeUnique(port, false);
        needIds = needIds || port->m_fieldId == 0;
    }
    if (needIds && assignIds(cacheManager) != 0) return -1;

    discarded.clear();
    setModified(1);
    return 0;
}

// ---- copy ----

int TRouterWidget::replaceFields(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    using namespace widgetrules;
    // After the base has replaced the fields, the output ports still hold field ids of the
    // source's inputs in m_kindFlags. The rest of the method turns these into ids of this router's
    // own ports.
    if (TRepWidget::replaceFields(source, flags, copyEngine) == 0) return 0;
    const auto* from = dynamic_cast<const TRouterWidget*>(source);
    if (!QVASSERT(from != nullptr && from->getPorts() != nullptr && m_ports != nullptr)) return 0;
    std::unordered_map<uint32_t, const TWidgetField*> theirs;
    for (const TWidgetField* port : *from->getPorts())
        if (!port->isDeleted()) theirs.emplace(port->m_fieldId, port);
    std::unordered_map<uint32_t, const TWidgetField*> oursById;
    std::unordered_map<QvUString, const TWidgetField*> oursByName;
    for (const TWidgetField* port : *m_ports) {
        if (port->isDeleted()) continue;
        oursById.emplace(port->m_fieldId, port);
        oursByName.emplace(port->m_name, port);
    }
    const bool byId = (flags & REPLACE_BY_ID) != 0;
    for (TWidgetField* port : *m_ports) {
        if (port->isDeleted()) continue;
        if (port->m_kindFlags == 0) {
            // Only input ports refer to no other port.
            QVASSERT((port->m_portType & kIn) != 0);
            continue;
        }
        auto source = theirs.find(port->m_kindFlags);
        if (source == theirs.end()) continue;
        const TWidgetField* match = nullptr;
        // By id, the match has the same id as the source's port, so m_kindFlags keeps its value
        // and the lookup only confirms that the port exists here. By name the number can change:
        // if input 4 is called A in the source and A has id 9 here, outputs that pointed to 4 now
        // point to 9.
        if (byId) {
            auto it = oursById.find(source->second->m_fieldId);
            if (it != oursById.end()) match = it->second;
        } else {
            auto it = oursByName.find(source->second->m_name);
            if (it != oursByName.end()) match = it->second;
        }
        if (QVASSERT(match != nullptr)) port->m_kindFlags = match->m_fieldId;
    }
    return 1;
}

// ---- rules ----

[[nodiscard]] int TRouterWidget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                              const QvUString&, int, const QvUChar*) {
    using namespace widgetrules;
    if (!QVASSERT(treeOf(*this, root) != nullptr && m_ports != nullptr)) return 0;
    // Only the log's messages carry the name, and a definition outside a mapping has none.
    const QvUString qualified = log != nullptr ? getQualifiedName() : QvUString();
    int inputs = 0;
    std::unordered_map<uint32_t, int> perGroup;
    for (const TWidgetField* port : *m_ports) {
        if (port->isDeleted()) continue;
        if ((port->m_portType & kIn) != 0) ++inputs;
        // A port counts once for its group and again only when its output group differs, so a port
        // with two equal ids is not counted double.
        ++perGroup[port->m_groupId];
        if (port->m_outputGroupId != port->m_groupId) ++perGroup[port->m_outputGroupId];
    }
    // Past this check inputs is above 0, so a live group without ports is bound to fail the count
    // at the end.
    if (inputs == 0) {
        allwidg1routeReport(log, error, message(ALLWIDG1ROUTE_MSG_NO_INPUT_LOG, qualified),
                            message(MSG_NO_INPUT_TEXT));
        return 0;
    }
    int defaults = 0, inputGroups = 0, outputGroups = 0;
    if (m_groups != nullptr) {
        for (const TTableGroup* group : *m_groups) {
            if (group->isDeleted()) continue;
            // The default test comes first, so a default group counts as neither input nor output.
            // A router with just an input and a default group therefore fails for lack of an
            // output group.
            if (group->isDefaultGroup())
                ++defaults;
            else if (group->isInputGroup())
                ++inputGroups;
            else
                ++outputGroups;
        }
    }
    const struct {
        bool failed;
        int logMessage, textMessage;
    } rules[] = {{outputGroups == 0, MSG_NO_OUTPUT_GROUP_LOG, MSG_NO_OUTPUT_GROUP_TEXT},
                 {defaults == 0, MSG_NO_DEFAULT_GROUP_LOG, MSG_NO_DEFAULT_GROUP_TEXT},
                 {inputGroups == 0, MSG_NO_INPUT_GROUP_LOG, MSG_NO_INPUT_GROUP_TEXT},
                 {defaults > 1, MSG_DEFAULT_GROUPS_LOG, MSG_DEFAULT_GROUPS_TEXT},
                 {inputGroups > 1, MSG_INPUT_GROUPS_LOG, MSG_INPUT_GROUPS_TEXT}};
    // The order of the table decides what is reported, since the first failed rule ends the check:
    // with both output and default groups absent, only the output group is named.
    for (const auto& rule : rules) {
        if (!rule.failed) continue;
        allwidg1routeReport(log, error, message(rule.logMessage, qualified), message(rule.textMessage));
        return 0;
    }
    if (m_groups != nullptr) {
        for (const TTableGroup* group : *m_groups) {
            if (group->isDeleted()) continue;
            auto it = perGroup.find(group->getId());
            // Each live group, the input group included, must hold as many ports as there are
            // inputs: with 3 inputs, a group with 2 ports fails. A group id absent from the map
            // counts as 0.
            if ((it != perGroup.end() ? it->second : 0) == inputs) continue;
            allwidg1routeReport(log, error, message(MSG_GROUP_PORTS_LOG, qualified, group->getName()),
                                message(MSG_GROUP_PORTS_TEXT, group->getName()));
            return 0;
        }
    }
    return 1;
}

int TRouterWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                               int flag) {
    using namespace widgetrules;
    if (getObjectType() != 15) return 2;
    if (m_ports != nullptr) {
        for (const TWidgetField* port : *m_ports) {
            // The comparison is exact, so a port that is both input and output (3) is refused, and
            // deleted ports are checked too. The base validation runs only after every port has
            // passed.
            if (port->m_portType == kIn || port->m_portType == kOut) continue;
            reportLine(log, error, message(ALLWIDG1ROUTE_MSG_BAD_PORT_TYPE, m_name, port->m_name));
            return 2;
        }
    }
    return TRepWidget::validateObj(root, log, error, name, flag);
}
