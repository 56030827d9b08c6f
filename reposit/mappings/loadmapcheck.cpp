// The mapping's own cheap checks: its instances and their names, its variables, the program flow
// of its ERP source qualifiers, what a mapplet may hold, which instances may be linked and the
// port types at both ends of every link; and the invalidation references that explain why a
// mapping became invalid.

#include <cstdint>
#include <cstdlib>
#include <set>

#include "reposit/dbtypes/nrts.h"
#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/validation/vldhlper.h"

namespace {

// Widget types the checks tell apart.
enum : uint32_t {
    kLoadmapcheckSource = 1,
    kLoadmapcheckTarget = 2,
    kLoadmapcheckQualifier = 3,
    kStoredProcedure = 6,
    kSequence = 7,
    kLoadmapcheckNormalizer = 14,
    kLoadmapcheckERPQualifier = 45,
    kLoadmapcheckMappletInput = 46,
    kLoadmapcheckMappletOutput = 47,
    kLoadmapcheckXMLQualifier = 55,
    kLoadmapcheckMQQualifier = 56,
    kLoadmapcheckSDKQualifier = 84,
};

// Kind codes of the link rules.
enum : int {
    // A code reaches the caller through widgetTypeCheck's kind argument, and a caller without a
    // log may pass one back as the kind it tolerates. Two codes cover two rules each:
    // kKindOutOfSink also marks links out of a mapplet output, kKindIntoSource also links from a
    // source qualifier into a mapplet input.
    kKindOutOfSink = 1,
    kKindIntoSource = 2,
    kKindInputToOutput = 3,
    kKindIntoMQ = 4,
    kKindIntoXML = 5,
    kKindIntoSDK = 6,
    kKindRelational = 14,
    kKindVSAM = 17,
    kKindXML = 19,
    kKindSDK = 20,
    kKindMQ = 21,
};

// Numbers handed to qvGetMsg. The gap from 32837 to 32853 is not free: widgetTypeCheck and
// fieldTypeCheck use those numbers as literals.
enum : int {
    MSG_MAPPLET_VARIABLES = 32411,
    MSG_CORRUPT_FLOW = 32821,
    MSG_NOT_IN_MAPPLET = 32822,
    MSG_SOURCE_NOT_IN_MAPPLET = 32823,
    MSG_SEQUENCE_NOT_REUSABLE = 32824,
    MSG_PROCEDURE_TYPE = 32825,
    MSG_MAPPING_VARIABLES = 32826,
    MSG_BAD_VARIABLE_NAME = 32827,
    MSG_DUPLICATE_VARIABLE = 32828,
    MSG_BAD_PRECISION = 32829,
    LOADMAPCHECK_MSG_UNKNOWN_TYPE = 32830,
    LOADMAPCHECK_MSG_FIXED_PRECISION = 32831,
    LOADMAPCHECK_MSG_PRECISION_ABOVE = 32832,
    MSG_PRECISION_NOT_POSITIVE = 32833,
    LOADMAPCHECK_MSG_FIXED_SCALE = 32834,
    MSG_SCALE_ABOVE = 32835,
    MSG_INSTANCES = 32836,
    MSG_QUALIFIER_LINK = 32854,
    MSG_PORT_FED_TWICE = 32855,
    MSG_TYPE_WORD_MAPPING = 32760,
    MSG_TYPE_WORD_MAPPING_1 = 32759,
    MSG_TYPE_WORD_MAPPLET = 32762,
    MSG_TYPE_WORD_MAPPLET_1 = 32761,
};

// The one stored-procedure type a mapplet may hold: "Normal".
constexpr uint32_t kNormalProcedure = 3;
// An instance description is stored in at most this many bytes.
constexpr int kLoadmapcheckDescriptionBytes = 1999;
// The largest precision and scale a variable may take when its datatype sets none.
constexpr int kLoadmapcheckUnboundedPrecision = 104857600;
// Stands in when a datatype reports a maximum scale of 0, which mapvarCheck reads as no limit of
// its own.
constexpr int kUnboundedScale = 65535;
// Port type bit of an MQ message-id port; database type of an MQ source.
constexpr int kLoadmapcheckMessageIdPort = 0x200;
constexpr uint32_t kLoadmapcheckMQDbType = 13;

// With a null log the line is dropped, so the checks can report without testing the log; their
// result code does not depend on it.
void loadmapcheckLogLine(zostream* log, const QvUString& text) {
    if (log != nullptr) *log << text << endl;
}

// The second text follows the first with nothing put between them, so any separator has to come
// from the message texts.
void logTwo(zostream* log, const QvUString& first, const QvUString& second) {
    if (log != nullptr) *log << first << second << endl;
}

QvUString loadmapcheckMessage(int number) {
    return qvGetMsg(number);
}

// The stored text is used as a format string, so it must have a placeholder for exactly the one
// string argument passed here.
QvUString loadmapcheckMessage(int number, const QvUString& argument) {
    return QvUString::format(qvGetMsg(number).c_str(), argument.c_str());
}

// Null for a null instance, for one of another widget type, and for one that has the source type
// code but is not a TSourceInstance; callers test the one pointer for all three.
TSourceInstance* asSource(TWidgetInstance* instance) {
    return instance != nullptr && instance->getWidgetType() == kLoadmapcheckSource
               ? dynamic_cast<TSourceInstance*>(instance)
               : nullptr;
}

// The source definition a generated qualifier instance was made for, or null.
TRepTable* associatedSource(TWidgetInstance* instance) {
    TRepTable* definition = instance != nullptr ? instance->getWidget() : nullptr;
    return definition != nullptr ? definition->getAssociatedSource() : nullptr;
}

// Whether the qualifier's definition is bound to that MQ source qualifier instance.
bool boundToMQ(TWidgetInstance* qualifier, TWidgetInstance* mq) {
    // The binding is kept on the qualifier's definition but names the id of the MQ qualifier
    // instance, not of its definition. Both arguments must be non-null.
    auto* definition = dynamic_cast<TRepWidget*>(qualifier->getWidget());
    return definition != nullptr && definition->m_mqSourceQualifierId == mq->getObjectId();
}

}  // namespace

// Any nonzero form picks the second wording of the type word. The text comes from the message
// catalogue and is meant for display, as in widgetCheck's heading line.
QvUString TLoaderMapping::getType(int form) const {
    if (isMapplet()) return qvGetMsg(form != 0 ? MSG_TYPE_WORD_MAPPLET_1 : MSG_TYPE_WORD_MAPPLET);
    return qvGetMsg(form != 0 ? MSG_TYPE_WORD_MAPPING_1 : MSG_TYPE_WORD_MAPPING);
}

// The link check runs even when the basic checks failed, so one run logs findings of both. A
// result of 2 means an error, 1 a warning and 0 no finding. The two unnamed parameters are not
// read.
int TLoaderMapping::validateObject(zostream* log, QvUString& /*message*/, int /*flag*/) {
    int result = 0;
    if (const int r = basicCheck(log); r != 0) result = r;
    if (const int r = linkCheck(log); r != 0) result = r;
    // A mapping already known to be broken gets no pipeline findings on top.
    if ((result & 2) == 0) {
        // pipelineCheck needs a place for its text, but that text is not handed on to the caller;
        // the result code and the log are what remain.
        QvUString scratch;
        if (const int r = pipelineCheck(scratch, log, 1); r != 0) result = r;
    }
    return result;
}

// None of these checks stops the next one, so the log can show instance, variable and program flow
// findings together. mappletCheck asserts that it is given a mapplet, hence the test before it.
int TLoaderMapping::basicCheck(zostream* log) {
    int result = 0;
    if (const int r = widgetCheck(log); r != 0) result = r;
    if (const int r = mapvarCheck(log); r != 0) result = r;
    if (const int r = checkProgramFlow(log); r != 0) result = r;
    if (isMapplet())
        if (const int r = mappletCheck(log); r != 0) result = r;
    return result;
}

// A refused instance name ends the check at once with 2, leaving later instances unchecked, while
// a finding from an instance's own validation lets the loop go on. The check is not read-only: it
// shortens descriptions that are too long.
int TLoaderMapping::widgetCheck(zostream* log) {
    if (log != nullptr)
        loadmapcheckLogLine(
            log, QvUString::format(qvGetMsg(MSG_INSTANCES).c_str(), getType(0).c_str(), m_name.c_str()));
    // The limit is in bytes but length() counts UTF-16 units, so the limit is converted for this
    // repository once, before the loop.
    const size_t maxChars =
        static_cast<size_t>(getMaxCharsForBytes(kLoadmapcheckDescriptionBytes, m_repository));
    int result = 0;
    // Every instance's duplicate check reads the names once, instead of each walking them all.
    const TInstanceNameSpaces spaces(m_widgetInstances.list());
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        QVASSERT(instance->getWidget() != nullptr);
        // The prepared name spaces cover this mapping's list, so they serve only an instance that
        // names this mapping as its own; any other is asked through canChangeInstanceName.
        const int nameOk = instance->getMapping() == this
                               ? instance->checkInstanceName(instance->getInstanceName(), spaces)
                               : instance->canChangeInstanceName(instance->getInstanceName(), 1);
        if (!nameOk) {
            if (log != nullptr)
                loadmapcheckLogLine(log, QvUString(u"Error in ") + instance->getInstanceName() + u": " +
                                             instance->getError());
            return 2;
        }
        // A longer description cannot be stored: it is cut, never split inside a character.
        const QvUString& description = instance->getDescription();
        if (description.length() > maxChars) {
            // Suppose the limit is 10 units and unit 9 is the first half of a surrogate pair: its
            // second half would be cut off, so keep drops to 9 and the whole character goes.
            size_t keep = maxChars;
            if (keep > 0 && description[keep - 1] >= 0xD800 && description[keep - 1] <= 0xDBFF) --keep;
            instance->setDescription(QvUString(description.str().substr(0, keep)));
        }
        QvUString scratch;
        if (const int r = instance->validateObject(log, scratch, 0); r != 0) result = r;
    }
    return result;
}

// mapvarCheck relies on two things here: a nonzero return means the datatype is unknown, and a
// maximum of 0 means the type sets no limit.
int TLoaderMapping::getTypePrecision(int dataType, int& maximum) const {
    return PRTSGetPrecision(dataType, maximum);
}

// Read by mapvarCheck in the same way as getTypePrecision: nonzero for an unknown datatype, a
// maximum of 0 for no limit.
int TLoaderMapping::getTypeScale(int dataType, int& maximum) const {
    return PRTSGetScale(dataType, maximum);
}

// Stops at the first bad variable, so the log names one variable at most. For each variable the
// order is name syntax, duplicate name, precision, then scale, and the scale test relies on the
// precision having passed.
int TLoaderMapping::mapvarCheck(zostream* log) {
    if (log != nullptr)
        loadmapcheckLogLine(
            log, loadmapcheckMessage(isMapplet() ? MSG_MAPPLET_VARIABLES : MSG_MAPPING_VARIABLES, m_name));
    std::set<std::u16string> seen;
    for (TRepositObject* object : m_variables) {
        auto* variable = dynamic_cast<TMapVariable*>(object);
        if (!QVASSERT(variable != nullptr)) continue;
        const QvUString& name = variable->m_name;
        if (!TMapVariable::isValidTokenSyntax(name)) {
            loadmapcheckLogLine(log, loadmapcheckMessage(MSG_BAD_VARIABLE_NAME, name));
            return 2;
        }
        // Names differing in letter case are different variables.
        if (!seen.insert(name.str()).second) {
            loadmapcheckLogLine(log, loadmapcheckMessage(MSG_DUPLICATE_VARIABLE, name));
            return 2;
        }
        // The stored value is read as a signed 32-bit number, so a bit pattern of 0xFFFFFFFF
        // counts as -1 and is refused as not positive instead of passing for a huge precision.
        const int64_t precision = static_cast<int32_t>(variable->m_precision);
        if (!variable->canChangePrecision(precision)) {
            logTwo(log, loadmapcheckMessage(MSG_BAD_PRECISION, name), variable->getError());
            return 2;
        }
        const int dataType = static_cast<int>(variable->m_dataType);
        int maxPrecision = 0;
        if (getTypePrecision(dataType, maxPrecision) != 0) {
            loadmapcheckLogLine(log, loadmapcheckMessage(LOADMAPCHECK_MSG_UNKNOWN_TYPE, name));
            return 2;
        }
        // A type with a fixed precision accepts that one value: if it is 10, then 9 is refused
        // just as 11 is.
        if (PRTSIsFlagSet(dataType, PRTS_FIXED_PRECISION)) {
            if (precision != maxPrecision) {
                loadmapcheckLogLine(log, loadmapcheckMessage(LOADMAPCHECK_MSG_FIXED_PRECISION, name));
                return 2;
            }
        } else {
            // A maximum of 0 must be replaced before the comparison, or each positive precision
            // would look too large.
            if (maxPrecision == 0) maxPrecision = kLoadmapcheckUnboundedPrecision;
            if (precision > maxPrecision) {
                logTwo(log, loadmapcheckMessage(MSG_BAD_PRECISION, name),
                       QvUString::format(qvGetMsg(LOADMAPCHECK_MSG_PRECISION_ABOVE).c_str(), maxPrecision));
                return 2;
            }
            if (precision <= 0) {
                logTwo(log, loadmapcheckMessage(MSG_BAD_PRECISION, name),
                       loadmapcheckMessage(MSG_PRECISION_NOT_POSITIVE));
                return 2;
            }
        }
        // The sign is dropped, so a scale of -3 is checked as 3. The 64-bit llabs matters for the
        // smallest 32-bit value, whose magnitude does not fit in 32 bits.
        const int64_t scale = std::llabs(static_cast<int32_t>(variable->m_scale));
        int maxScale = 0;
        if (getTypeScale(dataType, maxScale) != 0) {
            loadmapcheckLogLine(log, loadmapcheckMessage(LOADMAPCHECK_MSG_UNKNOWN_TYPE, name));
            return 2;
        }
        if (PRTSIsFlagSet(dataType, PRTS_FIXED_SCALE | 8u)) {
            if (scale != maxScale) {
                loadmapcheckLogLine(log, loadmapcheckMessage(LOADMAPCHECK_MSG_FIXED_SCALE, name));
                return 2;
            }
        } else {
            if (maxScale == 0) maxScale = kUnboundedScale;
            // The scale is bound by the variable's own precision as well as by its type: with
            // precision 10, a scale of 12 is refused even where the type would allow 15.
            if (scale > precision || scale > maxScale) {
                logTwo(log, loadmapcheckMessage(MSG_BAD_PRECISION, name),
                       QvUString::format(qvGetMsg(MSG_SCALE_ABOVE).c_str(), static_cast<int>(scale)));
                return 2;
            }
        }
    }
    return 0;
}

// Each corrupt flow is logged under its instance name and the loop goes on. A qualifier without a
// program flow has nothing to check and passes.
int TLoaderMapping::checkProgramFlow(zostream* log) {
    int result = 0;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->getWidgetType() != kLoadmapcheckERPQualifier) continue;
        auto* qualifier = dynamic_cast<TERPDSQInstance*>(instance);
        if (!QVASSERT(qualifier != nullptr)) continue;
        TERPDSQProgramFlowInfo* flow = qualifier->getProgramFlowInfo();
        if (flow == nullptr || flow->isCorrupted() == 0) continue;
        loadmapcheckLogLine(log, loadmapcheckMessage(MSG_CORRUPT_FLOW, qualifier->getInstanceName()));
        result = 2;
    }
    return result;
}

// Runs through all its rules whatever it finds, so that the log lists what has to leave the
// mapplet. Rules about a widget type as a whole give one line per type; rules about single
// instances give one line per instance.
int TLoaderMapping::mappletCheck(zostream* log) {
    QVASSERT(isMapplet());
    int result = 0;
    auto holds = [this](uint32_t widgetType) {
        for (TWidgetInstance* instance : m_widgetInstances)
            if (instance != nullptr && instance->getWidgetType() == widgetType) return true;
        return false;
    };
    // Without a repository, or for a type the repository does not know, the name is empty and the
    // message is still logged.
    auto typeName = [this](uint32_t widgetType) {
        TRepObjectType* type = m_repository != nullptr ? m_repository->getObjectType(widgetType) : nullptr;
        return QVASSERT(type != nullptr) ? type->getObjectName() : QvUString();
    };
    // Ten targets in a mapplet give one message, since only the presence of the type is asked.
    auto refuseKind = [&](uint32_t widgetType) {
        if (!holds(widgetType)) return;
        loadmapcheckLogLine(log, loadmapcheckMessage(MSG_NOT_IN_MAPPLET, typeName(widgetType)));
        result = 2;
    };
    refuseKind(kLoadmapcheckNormalizer);
    refuseKind(kLoadmapcheckTarget);
    // Without a registry the qualifier type of a source cannot be found, so the loop below asserts
    // and passes over each source.
    NRTS* registry = m_repository != nullptr ? m_repository->getDbTypeRegistry() : nullptr;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->getWidgetType() != kLoadmapcheckSource) continue;
        auto* source = dynamic_cast<TSourceInstance*>(instance);
        if (!QVASSERT(source != nullptr)) continue;
        auto* definition = dynamic_cast<TRepSource*>(source->getWidget());
        if (!QVASSERT(definition != nullptr) || !QVASSERT(registry != nullptr)) continue;
        const uint32_t dbType = definition->getDbType();
        // Asks which qualifier type belongs to the source's database type. A source is reported if
        // that would be a normalizer or an XML qualifier, whether or not such a qualifier is
        // present in the mapplet.
        const unsigned qualifierType = registry->dbTypeGetDsqWidgetType(dbType, 0, 0);
        if (qualifierType != kLoadmapcheckNormalizer && qualifierType != kLoadmapcheckXMLQualifier) continue;
        loadmapcheckLogLine(log, loadmapcheckMessage(MSG_SOURCE_NOT_IN_MAPPLET, registry->getDBName(dbType)));
        // A VSAM source is only a warning: its normalizer may come from the mapping around it.
        result = source->isVSAM() ? 1 : 2;
    }
    refuseKind(kLoadmapcheckXMLQualifier);
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->getWidgetType() != kSequence) continue;
        TRepTable* definition = instance->getWidget();
        if (!QVASSERT(definition != nullptr) || definition->isReusable()) continue;
        // The message carries no instance name, so two offending sequences produce the same line
        // twice.
        loadmapcheckLogLine(log, loadmapcheckMessage(MSG_SEQUENCE_NOT_REUSABLE));
        result = 2;
    }
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->getWidgetType() != kStoredProcedure) continue;
        auto* definition = dynamic_cast<TSPWidget*>(instance->getWidget());
        // An instance whose definition is not a TSPWidget is passed over after the assertion,
        // because its procedure type cannot be read.
        if (!QVASSERT(definition != nullptr) || definition->getSPType() == kNormalProcedure) continue;
        loadmapcheckLogLine(log, loadmapcheckMessage(MSG_PROCEDURE_TYPE));
        result = 2;
    }
    return result;
}

// Handles each instance in two roles: as the start of links to its output neighbours, where widget
// types are compared, and as the end of links, where ports are compared. A link's ports are thus
// looked at from its receiving side.
int TLoaderMapping::linkCheck(zostream* log) {
    int result = 0;
    for (TWidgetInstance* from : m_widgetInstances) {
        if (!QVASSERT(from != nullptr)) continue;
        (void)from->prepareIOWidgetList(3);
        if (const RWTValOrderedVector<TWidgetInstance*>* outputs = from->getOutputWidgetList()) {
            for (TWidgetInstance* to : *outputs) {
                if (!QVASSERT(to != nullptr)) continue;
                const uint32_t toType = to->getWidgetType();
                if (toType == kLoadmapcheckQualifier || toType == kLoadmapcheckERPQualifier) {
                    TSourceInstance* source = asSource(from);
                    // A qualifier may be fed by the MQ qualifier it is bound to, or by a source
                    // that is not VSAM, XML or MQ. An SDK source passes this test but is still
                    // refused by widgetTypeCheck, which wants an SDK qualifier behind it.
                    const bool allowed =
                        (from->getWidgetType() == kLoadmapcheckMQQualifier && boundToMQ(to, from)) ||
                        (source != nullptr && !source->isVSAM() && !source->isXML() && !source->isMQ());
                    if (!allowed) {
                        result = 2;
                        loadmapcheckLogLine(log, loadmapcheckMessage(MSG_QUALIFIER_LINK));
                    }
                }
                QvUString scratch;
                int kind = 0;
                // The last argument tolerates nothing, since the kind codes start at 1.
                if (widgetTypeCheck(from, to, scratch, log, kind, 0) != 0) result = 2;
            }
        }
        // The markers sit on the definition's ports, which several instances may share. They must
        // be cleared before this instance's links are walked, or a mark left by another instance
        // or an earlier check would look like a second link into the port.
        reset_all_fields_qvspvt(from);
        RWTPtrOrderedVector<TWidgetDependency>* links = from->getDependencies();
        if (!QVASSERT(links != nullptr)) continue;
        for (size_t i = links->entries(); i-- > 0;) {
            TWidgetDependency* link = (*links)[i];
            // The list can also hold links that end at another instance; those are skipped here
            // and met when that instance's turn comes.
            if (link == nullptr || link->m_toInstanceId != from->getObjectId()) continue;
            TTableField* fromPort = link->getFromField();
            TTableField* toPort = link->getToField();
            if (!QVASSERT(fromPort != nullptr && toPort != nullptr)) continue;
            QvUString scratch;
            if (fieldTypeCheck(fromPort, toPort, scratch, log) != 0) result = 2;
            // The marker holds the port that already feeds this one. If A.x and then B.y are
            // linked to C.p, the backward loop marks C.p with B.y and reports the port when it
            // comes to A.x.
            if (toPort->m_marker != nullptr) {
                result = 2;
                loadmapcheckLogLine(log, loadmapcheckMessage(MSG_PORT_FED_TWICE));
            }
            toPort->m_marker = fromPort;
        }
    }
    return result;
}

// With a log, each broken rule is written and makes the result 2, whatever kind is tolerated.
// Without one, a broken rule of the tolerated kind leaves the result at 0. As rules are tested in
// turn, kind and text can be overwritten by a later one, so they describe the last rule reported,
// not the first.
int TLoaderMapping::widgetTypeCheck(TWidgetInstance* from, TWidgetInstance* to, QvUString& text,
                                    zostream* log, int& kind, int tolerated) {
    int result = 0;
    kind = 0;
    // For example, with no log and tolerated set to 14, a relational source linked to a wrong type
    // sets kind to 14 and fills text, yet the result stays 0; the same call with a log returns 2.
    auto report = [&](int code, int number) {
        kind = code;
        text = qvGetMsg(number);
        if (log != nullptr) {
            loadmapcheckLogLine(log, text);
            result = 2;
        } else if (result == 0 && kind != tolerated) {
            result = 2;
        }
    };
    if (!QVASSERT(from != nullptr && to != nullptr)) return 0;
    const uint32_t fromType = from->getWidgetType(), toType = to->getWidgetType();
    TSourceInstance* source = asSource(from);
    if (source != nullptr) {
        TRepTable* definition = from->getWidget();
        // The type alone is not enough: the qualifier must have been made for this very
        // definition, compared by address.
        auto qualifiesSource = [&](uint32_t qualifierType) {
            return toType == qualifierType && associatedSource(to) == definition;
        };
        if (source->isVSAM()) {
            if (toType == kLoadmapcheckNormalizer && associatedSource(to) != definition)
                report(kKindVSAM, 32837);
            else if (toType != kLoadmapcheckNormalizer)
                kind = kKindVSAM;
        } else if (source->isXML()) {
            if (!qualifiesSource(kLoadmapcheckXMLQualifier)) report(kKindXML, 32838);
        } else if (source->isSDK()) {
            if (!qualifiesSource(kLoadmapcheckSDKQualifier)) report(kKindSDK, 32839);
        } else if (source->isMQ()) {
            if (!qualifiesSource(kLoadmapcheckMQQualifier)) report(kKindMQ, 32840);
        } else if (toType != kLoadmapcheckQualifier && toType != kLoadmapcheckERPQualifier) {
            report(kKindRelational, 32841);
        }
    }
    if (fromType == kLoadmapcheckTarget) report(kKindOutOfSink, 32842);
    if (fromType == kLoadmapcheckMappletOutput) {
        // Reported to the caller only: the mapplet's own check speaks for it in the log.
        kind = kKindOutOfSink;
        if (result == 0 && kind != tolerated) {
            text = qvGetMsg(32843);
            result = 2;
        }
    }
    if (toType == kLoadmapcheckSource) report(kKindIntoSource, 32844);
    // Shares its code with the rule above, so a caller that tolerates links into a source
    // tolerates this one too.
    if (from->isDSQWidget() && toType == kLoadmapcheckMappletInput) report(kKindIntoSource, 32845);
    TSourceInstance* sourceInto = source;
    // Speaks for links that do not start at an MQ source; an MQ source linked to a qualifier made
    // for another definition was already reported above.
    if (toType == kLoadmapcheckMQQualifier && (sourceInto == nullptr || !sourceInto->isMQ()))
        report(kKindIntoMQ, 32846);
    if (toType == kLoadmapcheckXMLQualifier) {
        // An XML qualifier has two lawful feeders: the MQ qualifier it is bound to, or an XML
        // source.
        const bool fed = fromType == kLoadmapcheckMQQualifier ? boundToMQ(to, from)
                                                              : sourceInto != nullptr && sourceInto->isXML();
        if (!fed) report(kKindIntoXML, 32847);
    }
    if (toType == kLoadmapcheckSDKQualifier && (sourceInto == nullptr || !sourceInto->isSDK()))
        report(kKindIntoSDK, 32848);
    if (fromType == kLoadmapcheckMappletInput && toType == kLoadmapcheckMappletOutput)
        report(kKindInputToOutput, 32849);
    return result;
}

// Tests both ends without stopping at the first fault. Each is logged, while text keeps the last
// one.
int TLoaderMapping::fieldTypeCheck(TTableField* from, TTableField* to, QvUString& text, zostream* log) {
    int result = 0;
    auto report = [&](const QvUString& line) {
        text = line;
        loadmapcheckLogLine(log, line);
        result = 2;
    };
    if (!QVASSERT(from != nullptr && to != nullptr)) return 0;
    if ((from->m_portType & TTableField::PORT_OUTPUT) == 0) report(qvGetMsg(32850));
    if ((to->m_portType & TTableField::PORT_INPUT) == 0) report(qvGetMsg(32851));
    const bool fromMessageId = (from->m_portType & kLoadmapcheckMessageIdPort) != 0;
    const bool toMessageId = (to->m_portType & kLoadmapcheckMessageIdPort) != 0;
    TRepTable* fromTable = from->getParentTable();
    TRepTable* toTable = to->getParentTable();
    // A message-id input accepts another message-id port, or any port of a source whose database
    // type is MQ.
    if (toMessageId && !fromMessageId) {
        const bool mqSource = fromTable != nullptr && fromTable->getObjectType() == kLoadmapcheckSource &&
                              fromTable->getDbType() == kLoadmapcheckMQDbType;
        if (!mqSource) report(qvGetMsg(32852));
    }
    // Returns what was found so far, not 0, so that faults in the port directions survive a
    // missing parent table.
    if (!QVASSERT(fromTable != nullptr && toTable != nullptr)) return result;
    const uint32_t toTableType = toTable->getObjectType();
    // From an MQ qualifier to one of these four types, both ends must be message-id ports. An
    // ordinary port linked to a message-id port therefore breaks the previous rule and this one,
    // and text ends up with this one's message.
    if (fromTable->getObjectType() == kLoadmapcheckMQQualifier &&
        (toTableType == kLoadmapcheckQualifier || toTableType == kLoadmapcheckXMLQualifier ||
         toTableType == kLoadmapcheckSDKQualifier || toTableType == kLoadmapcheckNormalizer) &&
        !(fromMessageId && toMessageId))
        report(QvUString::format(qvGetMsg(32853).c_str(), fromTable->getDispName().c_str(),
                                 toTable->getDispName().c_str()));
    return result;
}

// Markers are cleared for definitions that are transformations, targets or sources; any other kind
// is left as it is.
void TLoaderMapping::reset_all_fields_qvspvt(TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return;
    TRepTable* definition = instance->getWidget();
    if (!QVASSERT(definition != nullptr)) return;
    if (dynamic_cast<TRepWidget*>(definition) == nullptr &&
        dynamic_cast<TRepTarget*>(definition) == nullptr && dynamic_cast<TRepSource*>(definition) == nullptr)
        return;
    RWTValOrderedVector<TTableField*> ports(64);
    (void)definition->getAllFields(ports, 1);
    for (TTableField* port : ports)
        if (port != nullptr) port->m_marker = nullptr;
}

// ---- invalidation reasons ----

int TLoaderMapping::gatherInvltReasons(RWTValOrderedVector<TInvalidateRef*>* list, uint32_t since,
                                       int firstOnly, int restrictKinds) {
    // A null list is a caller's error and gives -1; a new mapping has no reasons and gives 0 with
    // nothing appended. The list receives plain pointers to references owned elsewhere, so it must
    // not outlive the mapping or destroy its entries.
    if (list == nullptr) return -1;
    if (isNew()) return 0;
    // A restrictKinds of 0 lets everything through. Otherwise a reference must concern a mapping
    // or carry a nonzero flag.
    auto admitted = [&](const TInvalidateRef* ref) {
        return restrictKinds == 0 || ref->getObjectType() == kObjectType || ref->getFlag() != 0;
    };
    if (RWTPtrSortedVector<TInvalidateRef>* refs = getInvalidateRefs()) {
        const TInvalidateRef self(this);
        for (TInvalidateRef* ref : *refs) {
            if (ref == nullptr) continue;
            if (ref->ofSameObject(self)) {
                // The mapping's own earlier save only explains a state seen since then.
                if (since == 0 || ref->getUTCLastSaved() <= since) continue;
                // In firstOnly mode the mapping's own reference counts only if the mapping is
                // itself a shortcut.
                if (firstOnly && getShortcutObject() == nullptr) continue;
            }
            if (!admitted(ref)) continue;
            list->append(ref);
            if (firstOnly) return 0;
        }
    }
    const uint32_t ownSaved = getUTCLastSavedTime(1);
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        TRepTable* definition = instance->getWidget();
        if (!QVASSERT(definition != nullptr)) continue;
        RWTPtrSortedVector<TInvalidateRef>* refs = definition->getInvalidateRefs();
        if (refs == nullptr) continue;
        const uint32_t definitionSaved = definition->getUTCLastSavedTime(1);
        for (TInvalidateRef* ref : *refs) {
            if (ref == nullptr) continue;
            const uint32_t cause = ref->getUTCLastSaved();
            // Say the definition was saved at 100 and the mapping at 200. With since 0, a cause at
            // 150 counts because it is later than 100, while one at 90 does not. With the
            // definition saved at 200 and since 120, the cause at 150 counts because it is later
            // than 120.
            const bool counts = cause > definitionSaved || (since == 0 ? cause > ownSaved : cause > since);
            if (!counts) continue;
            // In firstOnly mode the search is for a reason that came through a shortcut, so
            // definitions without one are passed over.
            if (firstOnly && definition->getShortcutObject() == nullptr) continue;
            if (!admitted(ref)) continue;
            list->append(ref);
            if (firstOnly) return 0;
        }
    }
    return 0;
}

// Asks for the first reason with since 0, which excludes the mapping's own references, so a hit
// means that a definition used through a shortcut has changed. The mapping is then marked
// modified, unless the repository is a server's.
void TLoaderMapping::checkShortcutInvltReasons() {
    RWTValOrderedVector<TInvalidateRef*> reasons(64);
    const int gathered = gatherInvltReasons(&reasons, 0, 1, 0);
    QVASSERT(gathered == 0);
    if (m_repository != nullptr && m_repository->isServer() == 0 && !reasons.isEmpty()) setModified(1);
}
