// Structural checks that mapping validation runs: XML sources and targets must be readable and
// writable, transaction-control transformations placed consistently, and a lookup with a dynamic
// cache must lie in a pipeline with its associated ports connected. Also the partitionable flags
// of the qualifiers. Each check writes only when it is given a log.

#include <memory>

#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlsrcvalidator.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/source_target/xsrctarg.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"

namespace {
// Widget type numbers, handed to getInstancesOfType or compared with getWidgetType.
// loadmaptlog.cpp keeps its own list with the same numbers for the kinds both use, so a change
// here has to be made there too.
enum : uint32_t {
    kLoadmapstructSource = 1,
    kLoadmapstructTarget = 2,
    kLoadmapstructLookup = 11,
    kLoadmapstructNormalizer = 14,
    kLoadmapstructMapplet = 44,
    kLoadmapstructMappletOutput = 47,
    kLoadmapstructMQQualifier = 56,
};
// The database type of XML source and target definitions.
constexpr uint32_t kLoadmapstructXMLDbType = 12;
// Tested with & against m_portType, so other bits may be set beside it: a port type of 10 passes,
// since 10 & 8 is 8, while a port type of 2 gives 0 and is passed over.
constexpr int kLookupPort = 8;

// A text that goes through QvUString::format is itself the format string, so the arguments at the
// call must fit its placeholders in number, order and type. The second halves 22153 and 32133
// differ in use: where a text is written straight to the log, it takes no arguments.
enum : int {
    MSG_XML_SOURCES = 61058,
    MSG_XML_TARGETS = 61059,
    MSG_XML_INCOMPATIBLE = 51418,
    MSG_XML_ADAPTER = 51442,
    MSG_XML_SOURCE_INVALID = 81404,
    MSG_TC_CONCATENATION = 32653,
    MSG_TC_ALL_OR_NONE = 32655,
    MSG_TC_INEFFECTIVE = 32668,
    MSG_DSQ_NOT_PARTITIONABLE = 22144,
    MSG_PARTITION_FLAGS = 22157,
    MSG_DYNAMIC_LOOKUP_PIPELINE = 22153,
    MSG_DYNAMIC_LOOKUP_PIPELINE_2 = 22154,
    MSG_DYNAMIC_LOOKUP_PORT = 32134,
    MSG_DYNAMIC_LOOKUP_PORT_2 = 32133,
};

QvUString loadmapstructMsg(int number) {
    return qvGetMsg(number);
}

// "[definition]: text".
QvUString incompatible(const QvUString& definitionName) {
    return QvUString::format(u"[%s]: %s", definitionName.c_str(),
                             loadmapstructMsg(MSG_XML_INCOMPATIBLE).c_str());
}

// The separator goes in front of each name but the first: A, B and C with u", " give "A, B, C",
// and an empty list gives an empty string. Entries are dereferenced without a test, so the list
// must hold no null.
QvUString joinNames(const RWTValOrderedVector<TWidgetInstance*>& instances, const QvUChar* separator) {
    QvUString out;
    for (size_t i = 0; i < instances.entries(); ++i) {
        if (i != 0) out += QvUString(separator);
        out += instances[i]->getInstanceName();
    }
    return out;
}
}  // namespace

// ---- XML sources and targets ----

int TLoaderMapping::validateXMLSources(zostream* log) {
    // Returns 0 when no XML source fails and -1 at the first that does, leaving later ones
    // unchecked. The steps for one source build on each other: the compatibility test, the copy
    // into an XML table, then the validator over that copy. A null log silences the messages but
    // does not change the result.
    RWTValOrderedVector<TWidgetInstance*> sources;
    getInstancesOfType(sources, kLoadmapstructSource);
    bool announced = false;
    for (TWidgetInstance* instance : sources) {
        auto* sourceInstance = dynamic_cast<TSourceInstance*>(instance);
        if (!QVASSERT(sourceInstance != nullptr)) continue;
        auto* source = dynamic_cast<TRepSource*>(instance->getWidget());
        if (!QVASSERT(source != nullptr)) continue;
        // A source without a database definition is passed over before its database type is asked
        // for.
        if (source->getDBD() == nullptr || source->getDbType() != kLoadmapstructXMLDbType) continue;
        // The heading is written once, ahead of the first XML source, so a mapping that has none
        // leaves the log untouched.
        if (!announced && log != nullptr)
            *log << QvUString::format(loadmapstructMsg(MSG_XML_SOURCES).c_str(), getType(0).c_str(),
                                      getName().c_str())
                 << endl;
        announced = true;
        if (source->isXMLInfoCompatible() == 0) {
            if (log != nullptr) *log << incompatible(source->getName()) << endl;
            return -1;
        }
        // The table and the adapter are locals of the loop body, so each source is copied into a
        // fresh pair and nothing carries over from the one before.
        TXMLSourceRepTable table(instance->getRepository());
        table.setRepTable(source);
        TXMLRepositAdapter adapter;
        // Has to succeed before the validator runs, because the validator is given both the table
        // and the adapter used here.
        if (table.copyFromRepTable(&adapter) == 0) {
            if (log != nullptr) *log << loadmapstructMsg(MSG_XML_ADAPTER) << endl;
            return -1;
        }
        if (TXMLSrcValidator(&table, &adapter).isValid(nullptr, 0) == 0) {
            if (log != nullptr)
                *log << QvUString::format(loadmapstructMsg(MSG_XML_SOURCE_INVALID).c_str(),
                                          instance->getInstanceName().c_str())
                     << endl;
            return -1;
        }
    }
    return 0;
}

// Follows the same path as validateXMLSources, with the same results: 0, or -1 at the first
// failure. It differs at the end, where the copied table is wrapped in a metadata object and
// passed to validateXMLRepTable.
int TLoaderMapping::validateXMLTargets(zostream* log) {
    RWTValOrderedVector<TWidgetInstance*> targets;
    getInstancesOfType(targets, kLoadmapstructTarget);
    bool announced = false;
    for (TWidgetInstance* instance : targets) {
        if (!QVASSERT(instance != nullptr)) continue;
        auto* target = dynamic_cast<TRepTarget*>(instance->getWidget());
        if (!QVASSERT(target != nullptr)) continue;
        if (target->getDbType() != kLoadmapstructXMLDbType) continue;
        if (!announced && log != nullptr)
            *log << QvUString::format(loadmapstructMsg(MSG_XML_TARGETS).c_str(), getType(0).c_str(),
                                      getName().c_str())
                 << endl;
        announced = true;
        if (target->isXMLInfoCompatible() == 0) {
            if (log != nullptr) *log << incompatible(target->getName()) << endl;
            return -1;
        }
        TXMLTargetRepTable table(instance->getRepository());
        table.setRepTable(target);
        TXMLRepositAdapter adapter;
        if (table.copyFromRepTable(&adapter) == 0) {
            if (log != nullptr) *log << loadmapstructMsg(MSG_XML_ADAPTER) << endl;
            return -1;
        }
        QVXMLTargetMetadataInfo info(&table, instance);
        // The log is handed on to this call, so a failure here returns without a message of its
        // own. Only -1 counts as a failure.
        if (validateXMLRepTable(&info, log, 1) == -1) return -1;
    }
    return 0;
}

// ---- transaction control ----

int TLoaderMapping::validateTCWidgets(zostream* log) {
    // Unlike the XML checks, this one goes on after a fault, so a single run can report all three
    // findings. The first two turn the result into -1; the third is only reported.
    int result = 0;
    RWTValOrderedVector<TNode*> offenders;
    // Any result other than 1 fails the mapping. The offending graph nodes are turned into their
    // widget instances, because the message lists instance names.
    if (m_graph.checkTCWidgetConcatenation(offenders) != 1) {
        result = -1;
        RWTValOrderedVector<TWidgetInstance*> instances;
        for (TNode* n : offenders) instances.append(n->getInstance());
        if (log != nullptr)
            *log << QvUString::format(loadmapstructMsg(MSG_TC_CONCATENATION).c_str(),
                                      joinNames(instances, u", ").c_str());
    }
    RWTValOrderedVector<TWidgetInstance*> targets;
    getInstancesOfType(targets, isMapplet() ? kLoadmapstructMappletOutput : kLoadmapstructTarget);
    int index = -1;
    // In a mapplet the outputs may differ: the mapping that uses it decides.
    const int mixed = m_graph.isAllOrNoneTCWidgets(targets, index) == 1 && !isMapplet();
    // The index is the position in targets that the graph call picked out. It starts at -1 so that
    // a call which leaves it alone fails this range test; with three targets, only 0 to 2 pass.
    if (mixed && QVASSERT(index >= 0 && static_cast<size_t>(index) < targets.entries())) {
        TWidgetInstance* target = targets[static_cast<size_t>(index)];
        // The type is needed for its name in the message and nothing else. Without a repository,
        // or for a type it does not know, the name stays empty and the result still becomes -1.
        TRepObjectType* type =
            getRepository() != nullptr ? getRepository()->getObjectType(target->getWidgetType()) : nullptr;
        QVASSERT(type != nullptr);
        const QvUString typeName = type != nullptr ? type->getObjectName() : QvUString();
        if (log != nullptr)
            *log << QvUString::format(loadmapstructMsg(MSG_TC_ALL_OR_NONE).c_str(), typeName.c_str(),
                                      target->getInstanceName().c_str());
        result = -1;
    }
    RWTValOrderedVector<TWidgetInstance*> ineffective;
    // The call stands left of the &&, so it is made even without a log. Its count does not touch
    // the result: a mapping with ineffective transformations still passes if the two checks above
    // did.
    if (getAllInEffectiveTCWidgets(ineffective) > 0 && log != nullptr)
        *log << QvUString::format(loadmapstructMsg(MSG_TC_INEFFECTIVE).c_str(), getObjectTypeName().c_str(),
                                  joinNames(ineffective, u", ").c_str());
    return result;
}

// ---- dynamic lookups ----

int TLoaderMapping::validateDynamicLookUp(zostream* log) {
    // The search ends at the first fault, and two variables carry the outcome to the end. No
    // offender means success, an offender without a port means a lookup outside a pipeline, and an
    // offender with a port means that this port is not connected.
    RWTValOrderedVector<TWidgetInstance*> lookups;
    getInstancesOfType(lookups, kLoadmapstructLookup);
    TWidgetInstance* offender = nullptr;
    TTableField* offendingPort = nullptr;
    for (TWidgetInstance* instance : lookups) {
        if (!QVASSERT(instance != nullptr)) continue;
        auto* lookup = dynamic_cast<TLookupInstance*>(instance);
        if (lookup == nullptr || lookup->isDynLookupCache(0) == 0) continue;
        // Tested before the ports: a lookup outside a pipeline is reported as such, whatever its
        // connections are.
        if (m_graph.isWidgetInPipeline(instance) == 0) {
            offender = instance;
            break;
        }
        // Comes before the isWidgetFieldConnected calls below, which ask about the connections
        // this sets up.
        instance->initializeWidgetConnections();
        TRepTable* definition = instance->getWidget();
        if (!QVASSERT(definition != nullptr)) continue;
        // Handed to each getSibling call of one walk over the fields, so it lives outside the loop
        // and starts at 0 again for the next lookup.
        unsigned cookie = 0;
        for (TTableField* f = definition->getFirstField(); f != nullptr && offender == nullptr;
             f = f->getSibling(&cookie)) {
            auto* port = dynamic_cast<TWidgetField*>(f);
            if (!QVASSERT(port != nullptr) || port->isDeleted()) continue;
            // For a lookup port, m_kindFlags is used as the id of its associated port, and 0 means
            // it has none. A port with m_portType 8 and m_kindFlags 5 leads to field 5, and it is
            // the connection of field 5 that is tested, not that of the port itself.
            if ((port->m_portType & kLookupPort) == 0 || port->m_kindFlags == 0) continue;
            TTableField* associated = definition->getField(port->m_kindFlags);
            if (!QVASSERT(associated != nullptr)) continue;
            if (instance->isWidgetFieldConnected(associated) == 0) {
                offender = instance;
                offendingPort = associated;
            }
        }
        if (offender != nullptr) break;
    }
    if (offender == nullptr) return 0;
    if (log != nullptr) {
        if (offendingPort == nullptr)
            *log << QvUString::format(loadmapstructMsg(MSG_DYNAMIC_LOOKUP_PIPELINE).c_str(),
                                      offender->getInstanceName().c_str())
                 << loadmapstructMsg(MSG_DYNAMIC_LOOKUP_PIPELINE_2);
        else
            *log << QvUString::format(loadmapstructMsg(MSG_DYNAMIC_LOOKUP_PORT).c_str(),
                                      offender->getInstanceName().c_str(), offendingPort->m_name.c_str())
                 << loadmapstructMsg(MSG_DYNAMIC_LOOKUP_PORT_2);
    }
    return -1;
}

// ---- partition flags ----

void TLoaderMapping::initializeDSQPartitionFlags(zostream* log) {
    // The order of the loops matters. Normalizers and mapplets that do not act as qualifiers are
    // set to 0 first, and the qualifiers come last, so an instance found in two lists keeps the
    // value from the last loop. The flags are set with or without a log.
    RWTValOrderedVector<TWidgetInstance*> qualifiers, normalizers, mapplets;
    getAllDSQInstances(qualifiers);
    getInstancesOfType(normalizers, kLoadmapstructNormalizer);
    getInstancesOfType(mapplets, kLoadmapstructMapplet);
    for (TWidgetInstance* n : normalizers)
        if (n->getWidget() != nullptr && n->getWidget()->isGeneratedDSQ() == 0)
            setQualifierPartitionFlag(n, 0);
    for (TWidgetInstance* m : mapplets) {
        // An instance that is not a TMappletInstance counts as no source and is handled like a
        // mapplet that is none.
        auto* mapplet = dynamic_cast<TMappletInstance*>(m);
        if (mapplet == nullptr || mapplet->isSource() == 0) setQualifierPartitionFlag(m, 0);
    }
    for (TWidgetInstance* q : qualifiers) {
        if (!QVASSERT(q != nullptr) || !QVASSERT(q->getWidget() != nullptr)) continue;
        // Each qualifier starts as partitionable, which also overwrites a 0 left from an earlier
        // run. The flag is taken back below if the qualifier is tied to another one.
        setQualifierPartitionFlag(q, 1);
        auto* widget = dynamic_cast<TRepWidget*>(q->getWidget());
        // The tie can be recorded in two places: on the instance of an MQ qualifier, as a nonzero
        // associated instance id, or on the definition of a widget of whatever type, as a nonzero
        // m_mqSourceQualifierId. Either one is enough.
        const bool associated =
            (q->getWidgetType() == kLoadmapstructMQQualifier && q->getAssociatedInstanceId() != 0) ||
            (widget != nullptr && widget->m_mqSourceQualifierId != 0);
        if (!associated) continue;
        if (log != nullptr)
            *log << QvUString::format(loadmapstructMsg(MSG_DSQ_NOT_PARTITIONABLE).c_str(),
                                      q->getInstanceName().c_str());
        setQualifierPartitionFlag(q, 0);
    }
}

// Sets the flag of each listed qualifier to 0 and gathers the names for one message at the end.
// Null entries are skipped, and a list that yields no name writes nothing. The flags change even
// when there is no log.
void TLoaderMapping::setPartitionFlags(const RWTValOrderedVector<TWidgetInstance*>& qualifiers,
                                       zostream* log) {
    QvUString names;
    for (size_t i = 0; i < qualifiers.entries(); ++i) {
        TWidgetInstance* q = qualifiers[i];
        if (!QVASSERT(q != nullptr)) continue;
        setQualifierPartitionFlag(q, 0);
        names += q->getInstanceName();
        if (i + 1 < qualifiers.entries()) names += QvUString(u" ,");
    }
    if (!names.isEmpty() && log != nullptr)
        *log << QvUString::format(loadmapstructMsg(MSG_PARTITION_FLAGS).c_str(), names.c_str());
}

int TLoaderMapping::setIsValidBasedOnPartitions(const RWTValOrderedVector<TWidgetInstance*>& qualifiers,
                                                zostream*) {
    for (TWidgetInstance* q : qualifiers) {
        QVASSERT(q != nullptr);
        qvassert(__FILE__, __LINE__);
    }
    return 0;
}
