// The rules that look at how data flows between the instances of a mapping: stored-procedure
// orders, the data types of links, related sources, the wiring of joiners, the pipeline rules and
// the ports named in join and lookup conditions.

#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/validation/mappingvalidator.h"
#include "reposit/validation/vldmsg.h"

namespace {

// Numbers handed to vldmsg. The two MSG_KIND_ entries are not findings by themselves: their text
// is the word for the kind of transformation that MSG_CONDITION_PORT is filled with.
enum : int {
    MSG_SP_ORDER = 32719,
    MSG_LINK_DELETED_INSTANCE = 32721,
    MSG_LINK_MISSING_PORT = 32722,
    MSG_LINK_EXACT_TYPE = 32725,
    MSG_LINK_TYPE = 32726,
    MSG_LINK_TYPE_RANGE = 32856,
    MSG_SOURCES_UNRELATED = 32727,
    MSG_SOURCE_UNRELATED = 32728,
    MSG_JOINER_BOTH_MASTER = 32729,
    MSG_JOINER_NO_MASTER = 32730,
    MSG_JOINER_MIXED = 32731,
    MSG_CYCLE = 32755,
    MSG_ONE_OUTPUT = 32756,
    MSG_CONCATENATION = 32733,
    MSG_JOINER_SAME_PIPELINE = 32734,
    MSG_JOINER_INPUT_GROUPS = 12747,
    MSG_CONDITION_PORT = 32754,
    MSG_KIND_JOINER = 32757,
    MSG_KIND_LOOKUP = 32758,
};

enum : uint32_t {
    kLoadmapflowSource = 1,
    kLoadmapflowQualifier = 3,
    kProcedure = 6,
    kLookup = 11,
    kLoadmapflowJoiner = 12,
    kLoadmapflowNormalizer = 14,
    kLoadmapflowERPQualifier = 45,
    kLoadmapflowInput = 46,
    kLoadmapflowOutput = 47,
    kLoadmapflowXMLQualifier = 55,
    kLoadmapflowMQQualifier = 56,
    kLoadmapflowSDKQualifier = 84,
};
// Bit in a port's m_portType that puts a joiner port on the master side; a port without it counts
// as detail.
constexpr int kMasterPort = 0x40;

// Instances by id for one pass over every link.
std::unordered_map<uint32_t, TWidgetInstance*> indexById(const RWTValOrderedVector<TWidgetInstance*>& list) {
    std::unordered_map<uint32_t, TWidgetInstance*> index;
    index.reserve(list.entries());
    for (TWidgetInstance* i : list)
        if (i != nullptr) index.emplace(i->getObjectId(), i);
    return index;
}

TWidgetInstance* loadmapflowLookUp(const std::unordered_map<uint32_t, TWidgetInstance*>& index, uint32_t id) {
    auto it = index.find(id);
    return it == index.end() ? nullptr : it->second;
}

}  // namespace

int TLoaderMapping::validateStoredProcedureExecOrder(zostream* log) {
    // Orders in use per procedure type: target pre-load, target post-load, source pre-load,
    // source post-load. Normal procedures run row by row and have no order to clash.
    std::set<uint32_t> orders[6];
    bool clash = false;
    RWTValOrderedVector<TWidgetInstance*> procedures(8);
    getInstancesOfType(procedures, kProcedure);
    for (TWidgetInstance* instance : procedures) {
        auto* procedure = dynamic_cast<TSPInstance*>(instance);
        if (!QVASSERT(procedure != nullptr)) continue;
        const uint32_t type = procedure->getSPType(0);
        const uint32_t order = procedure->getExecOrder(0);
        // The filter must come before the array access: type indexes orders, which has six places,
        // and what passes is 1, 2, 4 or 5. Places 0 and 3 stay empty.
        if (type != 1 && type != 2 && type != 4 && type != 5) continue;
        // insert() reports false when the order is already taken within the type. Two procedures
        // of type 1 with order 3 clash, while one of type 1 and one of type 2 may both have order
        // 3. The message is written once after the loop, however many clashes there are.
        if (!orders[type].insert(order).second) clash = true;
    }
    if (clash) vldmsg::write(log, MSG_SP_ORDER);
    return clash ? 0 : 1;
}

int TLoaderMapping::checkLinkDataTypes(zostream* log) {
    // A null stream checks silently: the verdict never depends on it.
    int result = 1;
    const auto index = indexById(m_widgetInstances.list());
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (!QVASSERT(instance != nullptr && instance->getDependencies() != nullptr)) continue;
        for (TWidgetDependency* link : *instance->getDependencies()) {
            // A link may be held at both ends, so it is checked from its sending end alone;
            // otherwise a finding could be written twice.
            if (link == nullptr || loadmapflowLookUp(index, link->m_fromInstanceId) != instance) continue;
            TWidgetInstance* to = loadmapflowLookUp(index, link->m_toInstanceId);
            if (!QVASSERT(to != nullptr && instance->getWidget() != nullptr && to->getWidget() != nullptr))
                continue;
            TTableField* fromPort = instance->getWidget()->getField(link->m_fromFieldId);
            TTableField* toPort = to->getWidget()->getField(link->m_toFieldId);
            // The two ends are judged apart, so one link can bring two findings. Deletion is
            // tested first, and a deleted instance is not also reported for a missing port at that
            // end.
            if (instance->isDeleted()) {
                vldmsg::write(log, MSG_LINK_DELETED_INSTANCE, instance->getInstanceName());
                result = 0;
            } else if (fromPort == nullptr) {
                vldmsg::write(log, MSG_LINK_MISSING_PORT, instance->getInstanceName());
                result = 0;
            }
            if (to->isDeleted()) {
                vldmsg::write(log, MSG_LINK_DELETED_INSTANCE, instance->getInstanceName());
                result = 0;
            } else if (toPort == nullptr) {
                vldmsg::write(log, MSG_LINK_MISSING_PORT, to->getInstanceName());
                result = 0;
            }
            // After the first finding no more types are compared; broken ends are still named.
            if (result != 1 || instance->getWidgetType() == kLoadmapflowInput ||
                to->getWidgetType() == kLoadmapflowOutput)
                continue;
            // Reaching this point means result is still 1, so neither instance is deleted and both
            // ports are non-null, as the code below needs. Since result stays 0 once set, one
            // broken link ends the type comparison for the links after it too.
            int exactType = 0, badRange = 0;
            // The check answers 0 for a mismatch and tells its nature through the two flags. A
            // range problem gets its own line before the line that names the ports; exactType
            // picks the wording of that second line.
            if (TMappingValidator::checkDataTypes(fromPort, toPort, exactType, badRange) == 0) {
                result = 0;
                if (badRange) vldmsg::write(log, MSG_LINK_TYPE_RANGE);
                vldmsg::write(log, exactType ? MSG_LINK_EXACT_TYPE : MSG_LINK_TYPE,
                              instance->getInstanceName(), fromPort->m_name, to->getInstanceName(),
                              toPort->m_name);
            }
        }
    }
    return result;
}

void TLoaderMapping::validateAppSQ(TWidgetInstance*, QvUString&, int& ok, zostream*) {
    ok = 1;
}

void TLoaderMapping::validateSDKSQ(TWidgetInstance*, QvUString&, int& ok, zostream*) {
    ok = 1;
}

int TLoaderMapping::checkThatSourcesAreRelated(zostream* log) {
    int result = 1;
    RWTValOrderedVector<TWidgetInstance*> qualifiers(16);
    getInstancesOfType(qualifiers, kLoadmapflowQualifier);
    for (TWidgetInstance* instance : qualifiers) {
        auto* qualifier = dynamic_cast<TDataSrcQualInstance*>(instance);
        if (!QVASSERT(qualifier != nullptr)) continue;
        // A query or join the user wrote relates the sources in its own way.
        if (!qualifier->getSQLOverride().isEmpty() || !qualifier->getJoin().isEmpty()) continue;
        RWTValOrderedVector<TSourceInstance*> sources = qualifier->getSourceList();
        if (sources.entries() < 2) continue;
        RWTValOrderedVector<TLink> links(16);
        getPKFKlinks(sources, links);
        // Having no links at all is reported once for the qualifier, rather than once per source,
        // and ends the function there; the qualifiers not yet reached are not examined.
        if (links.isEmpty()) {
            vldmsg::write(log, MSG_SOURCES_UNRELATED, qualifier->getInstanceName());
            return 0;
        }
        // A source passes if its definition stands at either end of some link. With sources A, B
        // and C and one link between A and B, C is reported. With links A to B and C to D, the
        // four sources pass: the test asks for a link, not for one connected whole.
        std::unordered_set<const TRepTable*> related;
        for (const TLink& link : links) {
            related.insert(link.m_pkTable);
            related.insert(link.m_fkTable);
        }
        for (TSourceInstance* source : sources) {
            if (!QVASSERT(source != nullptr)) continue;
            if (related.count(source->getSource()) != 0) continue;
            vldmsg::write(log, MSG_SOURCE_UNRELATED, source->getInstanceName(), qualifier->getInstanceName());
            result = 0;
        }
    }
    RWTValOrderedVector<TWidgetInstance*> erp(8);
    getInstancesOfType(erp, kLoadmapflowERPQualifier);
    for (TWidgetInstance* instance : erp) {
        auto* qualifier = dynamic_cast<TERPDSQInstance*>(instance);
        if (!QVASSERT(qualifier != nullptr)) continue;
        QVASSERT(!qualifier->getSourceList().isEmpty());
        QvUString text;
        int ok = 0;
        validateAppSQ(qualifier, text, ok, log);
        if (!ok) result = 0;
    }
    RWTValOrderedVector<TWidgetInstance*> sdk(8);
    getInstancesOfType(sdk, kLoadmapflowSDKQualifier);
    for (TWidgetInstance* instance : sdk) {
        auto* qualifier = dynamic_cast<TSDKDSQInstance*>(instance);
        if (!QVASSERT(qualifier != nullptr)) continue;
        qualifier->getSourceList();
        QVASSERT(qualifier->getSourceInstances().entries() == 1);
        QvUString text;
        int ok = 0;
        validateSDKSQ(qualifier, text, ok, log);
        if (!ok) result = 0;
    }
    return result;
}

int TLoaderMapping::checkJoinerInputs(zostream* log) {
    int result = 1;
    RWTValOrderedVector<TWidgetInstance*> joiners(8);
    getInstancesOfType(joiners, kLoadmapflowJoiner);
    for (TWidgetInstance* joiner : joiners) {
        const RWTValOrderedVector<TWidgetInstance*>* inputs = joiner->getInputWidgetList();
        if (!QVASSERT(inputs != nullptr)) continue;
        // The master and detail test needs a pair. A joiner with another number of inputs is
        // passed over here without a finding; checkJoinerNumberOfInputGroups reports on the number
        // of groups.
        if (inputs->entries() != 2) continue;
        int ok = 1;
        // Filled by checkOutputsToJoiner, one entry per input. The values 1 and 0, in either
        // order, are the legal pair; 1 and 1 means both feed the master side, 0 and 0 that neither
        // does.
        int feedsMaster[2] = {0, 0};
        for (size_t k = 0; k < 2; ++k) {
            TWidgetInstance* input = (*inputs)[k];
            if (!QVASSERT(input != nullptr)) {
                ok = 0;
                continue;
            }
            if (!checkOutputsToJoiner(input, joiner, log, feedsMaster[k])) ok = 0;
        }
        // The ok test keeps a joiner whose input was already found mixed from getting a second
        // message, based on a flag that was not filled in.
        if (ok && feedsMaster[0] && feedsMaster[1]) {
            vldmsg::write(log, MSG_JOINER_BOTH_MASTER, joiner->getInstanceName());
            ok = 0;
        } else if (ok && !feedsMaster[0] && !feedsMaster[1]) {
            vldmsg::write(log, MSG_JOINER_NO_MASTER, joiner->getInstanceName());
            ok = 0;
        }
        if (!ok) result = 0;
    }
    return result;
}

int TLoaderMapping::checkOutputsToJoiner(TWidgetInstance* input, TWidgetInstance* joiner, zostream* log,
                                         int& feedsMaster) {
    if (!QVASSERT(input != nullptr && joiner != nullptr) || !QVASSERT(joiner->getWidget() != nullptr))
        return 0;
    int sawMaster = 0, sawDetail = 0;
    if (input->getDependencies() != nullptr) {
        for (TWidgetDependency* link : *input->getDependencies()) {
            if (link == nullptr || link->m_toInstanceId != joiner->getObjectId()) continue;
            QVASSERT(link->m_fromInstanceId == input->getObjectId());
            TTableField* port = joiner->getWidget()->getField(link->m_toFieldId);
            if (!QVASSERT(port != nullptr)) continue;
            const bool master = (port->m_portType & kMasterPort) != 0;
            // For a master port the question is whether a detail port was seen before, and the
            // reverse for a detail port. With links to master, master, detail, the third one finds
            // sawMaster set and is the port named in the message.
            if (master ? sawDetail : sawMaster) {
                if (log != nullptr)
                    *log << vldmsg::text(MSG_JOINER_MIXED, input->getInstanceName(),
                                         joiner->getInstanceName(), port->m_name)
                         << u"\n";
                return 0;
            }
            (master ? sawMaster : sawDetail) = 1;
        }
    }
    // Set on success only, so after a mixed input the caller's value stays as it was. An input
    // without links to this joiner returns 1 and counts as not feeding the master.
    feedsMaster = sawMaster;
    return 1;
}

int TLoaderMapping::pipelineCheck(QvUString& text, zostream* log, int rebuildGraph) {
    int result = 0;
    // The checks below read m_graph. A caller passing 0 must have built the graph already and not
    // changed the mapping since.
    if (rebuildGraph) buildGraph(1, 0, 1);
    // Later checks still run after a finding, so the log gets what each has to say. text is shared
    // and overwritten, so it ends with the last finding. The result is 0 for none and 2 otherwise.
    if (cycleCheck(text, log)) result = 2;
    if (oneDSQOutput(text, log)) result = 2;
    RWTValOrderedVector<TNode*> nodes(8);
    if (activeConcatenation(nodes, text, log)) result = 2;
    if (activeJoinerConcatenation(nodes, text, log)) result = 2;
    RWTValOrderedVector<TWidgetInstance*> joiners(8);
    getInstancesOfType(joiners, kLoadmapflowJoiner);
    if (!joiners.isEmpty() && findJoinerWithSameSource(joiners, text, log) != nullptr) result = 2;
    return result;
}

int TLoaderMapping::cycleCheck(QvUString& text, zostream* log) {
    if (!m_graph.hasCycle()) return 0;
    text = vldmsg::text(MSG_CYCLE);
    vldmsg::writeLine(log, MSG_CYCLE);
    return 1;
}

int TLoaderMapping::oneDSQOutput(QvUString& text, zostream* log) {
    RWTValOrderedVector<TWidgetInstance*> sources(16);
    getInstancesOfType(sources, kLoadmapflowSource);
    int answer = 0;
    for (TWidgetInstance* instance : sources) {
        auto* source = dynamic_cast<TSourceInstance*>(instance);
        if (!QVASSERT(source != nullptr)) continue;
        if (!source->isVSAM() && !source->isXML() && !source->isMQ()) continue;
        const RWTValOrderedVector<TWidgetInstance*>* outputs = source->getOutputWidgetList();
        if (outputs == nullptr || outputs->entries() <= 1) continue;
        if (log != nullptr || answer == 0) text = vldmsg::text(MSG_ONE_OUTPUT);
        vldmsg::writeLine(log, MSG_ONE_OUTPUT);
        answer = 2;
    }
    return answer;
}

int TLoaderMapping::activeConcatenation(RWTValOrderedVector<TNode*>& nodes, QvUString& text, zostream* log) {
    // The message reads nodes[0] to nodes[2], so fewer than three nodes count as no finding.
    if (!m_graph.activeConcatenation(nodes) || nodes.entries() < 3) return 0;
    text = vldmsg::text(MSG_CONCATENATION, nodes[0]->getGroupName(), nodes[1]->getGroupName(),
                        nodes[2]->getGroupName());
    if (log != nullptr) *log << text << endl;
    return 1;
}

int TLoaderMapping::activeJoinerConcatenation(RWTValOrderedVector<TNode*>& nodes, QvUString& text,
                                              zostream* log) {
    if (!m_graph.activeJoinerConcatenation(nodes) || nodes.entries() < 3) return 0;
    text = vldmsg::text(MSG_CONCATENATION, nodes[0]->getGroupName(), nodes[1]->getGroupName(),
                        nodes[2]->getGroupName());
    if (log != nullptr) *log << text << endl;
    return 1;
}

TWidgetInstance* TLoaderMapping::findJoinerWithSameSource(RWTValOrderedVector<TWidgetInstance*> joiners,
                                                          QvUString& text, zostream* log) {
    if (!QVASSERT(!joiners.isEmpty())) return nullptr;
    for (TWidgetInstance* instance : joiners) {
        auto* joiner = dynamic_cast<TJoinerInstance*>(instance);
        if (!QVASSERT(joiner != nullptr)) continue;
        // A joiner for which isSortMergeConcurrent() holds is exempt from the rule. The first
        // joiner that breaks it ends the search, so one message is written however many there are.
        if (joiner->isSortMergeConcurrent()) continue;
        if (legalJoinerInputSources(joiner)) continue;
        text = vldmsg::text(MSG_JOINER_SAME_PIPELINE, joiner->getInstanceName());
        if (log != nullptr) *log << text << endl;
        return joiner;
    }
    return nullptr;
}

int TLoaderMapping::legalJoinerInputSources(TJoinerInstance* joiner) {
    if (!QVASSERT(joiner != nullptr)) return 1;
    RWTValOrderedVector<TNode*> inputs(4);
    m_graph.getInputInstances(joiner, inputs);
    // With fewer than two inputs there is no pair to share an origin, so the joiner passes; this
    // also makes inputs[0] and inputs[1] below valid.
    if (inputs.entries() < 2) return 1;
    RWTValSortedVector<int> qualifierKinds(8);
    for (int kind : {int(kLoadmapflowQualifier), int(kLoadmapflowERPQualifier), int(kLoadmapflowXMLQualifier),
                     int(kLoadmapflowMQQualifier), int(kLoadmapflowSDKQualifier)})
        qualifierKinds.insert(kind);
    // Where each input's rows come from: the nearest joiners upstream, else the qualifiers.
    auto origins = [&](TNode* node) {
        std::unordered_set<const TNode*> out;
        // A joiner feeding this one directly is its own origin, and what lies above it is not
        // examined.
        if (node->getInstance() != nullptr && node->getInstance()->getWidgetType() == kLoadmapflowJoiner) {
            out.insert(node);
            return out;
        }
        RWTValOrderedVector<TNode*> found(16);
        m_graph.getNodesUpstream(node, found, static_cast<int>(kLoadmapflowJoiner), 0, 0, 1);
        // Qualifiers are asked for when no joiner is found upstream, so a joiner hides the
        // qualifiers behind it. A normalizer counts as an origin as well, but just when its
        // definition answers isGeneratedDSQ().
        if (found.isEmpty()) {
            m_graph.getNodesUpstream(node, found, qualifierKinds, 0, 0, 1);
            RWTValOrderedVector<TNode*> normalizers(8);
            if (node->getInstance() != nullptr)
                m_graph.getNodesUpstream(node->getInstance(), normalizers,
                                         static_cast<int>(kLoadmapflowNormalizer), 0, 0, 1);
            for (TNode* n : normalizers)
                if (n->getInstance() != nullptr && n->getInstance()->getWidget() != nullptr &&
                    n->getInstance()->getWidget()->isGeneratedDSQ())
                    found.append(n);
        }
        for (TNode* n : found) out.insert(n);
        return out;
    };
    // The inputs are legal when their origins do not overlap. {Q1} and {Q2} pass and give 1; {Q1,
    // Q2} and {Q2} share Q2 and give 0, because both inputs then draw on one pipeline. Nodes are
    // compared by pointer, so both sets must come from the same graph.
    const auto first = origins(inputs[0]);
    const auto second = origins(inputs[1]);
    for (const TNode* n : first)
        if (second.count(n) != 0) return 0;
    return 1;
}

int TLoaderMapping::checkJoinerNumberOfInputGroups(zostream* log) {
    QVASSERT(getRepository() != nullptr);
    int result = 1;
    RWTValOrderedVector<TWidgetInstance*> joiners(8);
    getInstancesOfType(joiners, kLoadmapflowJoiner);
    for (TWidgetInstance* joiner : joiners) {
        // This reads m_graph as it stands, so the graph must be built before the call. A joiner
        // missing from the graph trips the assertion below and does not change the result.
        TNode* node = m_graph.findNode(joiner, nullptr, TNode::NoGroup);
        if (!QVASSERT(node != nullptr)) continue;
        if (node->getBcount() == 2) continue;
        vldmsg::write(log, MSG_JOINER_INPUT_GROUPS, joiner->getInstanceName());
        result = 0;
    }
    return result;
}

int TLoaderMapping::isInputFieldConnected(const TTableField* port,
                                          const RWTValOrderedVector<TWidgetDependency*>* links) const {
    if (!QVASSERT(port != nullptr && links != nullptr)) return 0;
    // Only the receiving port's id is compared, not the instance, so the caller must pass the
    // incoming links of a single instance; field ids from different definitions could coincide.
    for (TWidgetDependency* link : *links)
        if (link != nullptr && link->m_toFieldId == port->m_fieldId) return 1;
    return 0;
}

int TLoaderMapping::checkJoinerLkupConditionInputPortCnxs(zostream* log) {
    QVASSERT(getRepository() != nullptr);
    int result = 1;
    RWTValOrderedVector<TWidgetInstance*> instances(16);
    getInstancesOfType(instances, kLoadmapflowJoiner);
    getInstancesOfType(instances, kLookup);
    for (TWidgetInstance* instance : instances) {
        const bool joiner = instance->getWidgetType() == kLoadmapflowJoiner;
        TRepTable* definition = instance->getWidget();
        const TRepObjectAttr* attributes = instance->readAttributes();
        if (!QVASSERT(attributes != nullptr && definition != nullptr)) continue;
        QvUString condition;
        if (joiner) {
            auto* j = dynamic_cast<TJoinerInstance*>(instance);
            if (!QVASSERT(j != nullptr)) continue;
            condition = j->getJoinCondition(0);
        } else {
            auto* l = dynamic_cast<TLookupInstance*>(instance);
            if (!QVASSERT(l != nullptr)) continue;
            condition = l->getLookupCondition(0);
        }
        // The vector holds pointers and does not delete them itself, hence clearAndDestroy at the
        // end of the round. The checks that skip an instance stand before the tokens are made;
        // skipping the instance after that point would leak them.
        RWTPtrOrderedVector<QvUString> tokens(16);
        if (joiner)
            TJoinerWidget::getExprTokens(condition, &tokens);
        else
            TLookupWidget::getExprTokens(condition, tokens);
        const QvUString kind = vldmsg::text(joiner ? MSG_KIND_JOINER : MSG_KIND_LOOKUP);
        RWTValOrderedVector<TWidgetDependency*> links(16);
        instance->getInputDependencies(&links);
        // Groups of four: port, operator, port, conjunction. A lookup's first port is its own.
        for (size_t i = 0; i < tokens.entries(); ++i) {
            // In `A = B AND C = D` the tokens stand at 0 to 6. A joiner has its ports checked at
            // 0, 2, 4 and 6; a lookup at 2 and 6, because 0 and 4 name its own ports, which need
            // no incoming link.
            const size_t position = i % 4;
            if (!(position == 2 || (position == 0 && joiner))) continue;
            const QvUString* token = tokens[i];
            if (token == nullptr || token->isEmpty()) continue;
            TTableField* port = definition->getField(*token);
            if (port != nullptr && isInputFieldConnected(port, &links)) continue;
            // A name that matches no port still makes the result 0, but without a message, since
            // the message takes the port's name from the definition.
            result = 0;
            if (port != nullptr)
                vldmsg::write(log, MSG_CONDITION_PORT, kind, instance->getInstanceName(), port->m_name);
        }
        tokens.clearAndDestroy();
    }
    return result;
}
