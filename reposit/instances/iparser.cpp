/*
 * Runs the expressions of one transformation instance through the calling thread's transformation
 * parser and decides whether each result fits the place it is used in. The whole-instance pass
 * walks the ports, then the attributes, then the router groups; it goes on after a failure and
 * returns 0 if anything failed. The single checks stop at the first problem and hand back the
 * rewritten text and the warning only on success. All of them need m_instance, and the three parse
 * methods replace m_stream. The parser keeps the state of its last parse, so a reset precedes each
 * parse and results are read before the next.
 */
#include "reposit/instances/iparser.h"

#include <memory>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/cmnlkp.h"
#include "reposit/instances/tparser.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/validation/mappingvalidator.h"

namespace {

// Widget type numbers, compared with the plain integer value of getWidgetType or getObjectType.
constexpr int kIparserWidgetAggregator = 9;
constexpr int kWidgetLookup = 11;
constexpr int kWidgetJoiner = 12;
constexpr int kWidgetRouter = 15;
constexpr int kIparserWidgetRank = 26;
// Attributes holding conditions that are not expressions of the instance's ports.
constexpr uint32_t kLookupCondition = 5;
constexpr uint32_t kJoinCondition = 3;

// The two C data types with rules of their own: a date fits only a date port, and a null constant
// is accepted as the default value of a port of whatever type.
constexpr uint32_t kCTypeDate = 1007;
constexpr uint32_t kCTypeNull = 1020;

// The data type a result's C data type is named after, when the result is no port of its own.
struct CTypeName {
    // Compared with m_cDataType of the parser's result.
    uint32_t cDataType;
    // Handed to PRTSGetTypeName, which works on data types and not on C data types.
    int dataType;
};
// Several C data types share one name: 1003 and 1014 both give data type 12, and 1008 to 1013 as
// well as 1020 give 3. The search stops at the first match, so a C data type belongs in one row
// only.
constexpr CTypeName kResultTypeNames[] = {
    {1001, 5}, {1002, 4}, {1003, 12}, {1014, 12}, {1004, 7}, {1005, 8}, {1006, -2}, {1007, 11},
    {1008, 3}, {1009, 3}, {1010, 3},  {1011, 3},  {1012, 3}, {1013, 3}, {1020, 3},
};

// Result types an expression attribute refuses: it takes an integer.
constexpr uint32_t kAttrRefusedTypes[] = {1006, 1007, 1008, 1011};
// Fills the expected-type place in both attribute mismatch messages, where a port check would use
// portTypeName.
const QvUString kAttrExpectedType(u"integer");

}  // namespace

// The assertion only reports: a null is stored all the same, and the parsing methods then return 0
// at their own test of m_instance.
void TRepWidgetInstanceParser::setInstance(TWidgetInstance* instance) {
    QVASSERT(instance != nullptr);
    m_instance = instance;
}

// ---- helpers ----

TRepParser* TRepWidgetInstanceParser::threadParser() {
    // The assertion does not stop a null from being returned, so each caller tests the pointer
    // before using it.
    TRepParser* parser = TRepParserAccess::getGlobalParserAccess()->getParser(XMODE_TRANSFORMATION);
    QVASSERT(parser != nullptr);
    return parser;
}

// Gives null without an instance, and also when the instance's widget is not a TRepWidget, so
// callers must test the result.
TRepWidget* TRepWidgetInstanceParser::getWidget() const {
    return m_instance != nullptr ? dynamic_cast<TRepWidget*>(m_instance->getWidget()) : nullptr;
}

// Both the runtime class and the widget type have to agree. A TAggregateInstance whose widget type
// is 26 gives 0, and its expressions may then not use aggregate functions.
int TRepWidgetInstanceParser::isAggregator() const {
    return m_instance != nullptr && m_instance->IsKindOf(QV_RUNTIME_CLASS(TAggregateInstance)) &&
                   static_cast<int>(m_instance->getWidgetType()) == kIparserWidgetAggregator
               ? 1
               : 0;
}

int TRepWidgetInstanceParser::isRank() const {
    return m_instance != nullptr && static_cast<int>(m_instance->getWidgetType()) == kIparserWidgetRank ? 1
                                                                                                        : 0;
}

// Applies the mapping validator's general rule first and then narrows it for dates. A date port
// (1007) with a result of 1003 gives 0 even if the validator accepts the pair, while a result of
// 1020 passes both date tests and gives 1. A missing port or result never fits.
int TRepWidgetInstanceParser::checkTypes(const TTableField* port, const TTableField* result) {
    if (port == nullptr || result == nullptr) return 0;
    int notTransformationType = 0;
    if (!TMappingValidator::checkDataTypes(port, result, notTransformationType)) return 0;
    // A null result is let through here because a date port can hold a null.
    if (port->m_cDataType == kCTypeDate && result->m_cDataType != kCTypeDate &&
        result->m_cDataType != kCTypeNull)
        return 0;
    // The reverse direction has no exception for null: a date result needs a port whose C data
    // type is 1007 too.
    if (result->m_cDataType == kCTypeDate && port->m_cDataType != kCTypeDate) return 0;
    return 1;
}

QvUString TRepWidgetInstanceParser::portTypeName(const TTableField* port) {
    QvUString name;
    if (port != nullptr)
        (void)PRTSGetTypeName(port->m_dataType, name);  // for a message: an unknown type names none
    return name;
}

// Finds the type name to show for a parse result. A null result gives an empty name, so a mismatch
// message can still be written when the parser has no type to offer.
QvUString TRepWidgetInstanceParser::foundTypeName(const TTableField* result) {
    QvUString name;
    if (result == nullptr) return name;
    // A nonzero field id marks a result that is itself a port, so its own data type is named. A
    // computed result has id 0 and goes through the table: C data type 1001 leads to data type 5.
    if (result->m_fieldId != 0) {
        (void)PRTSGetTypeName(result->m_dataType, name);  // as above
        return name;
    }
    int dataType = 0;
    bool known = false;
    for (const CTypeName& row : kResultTypeNames)
        if (row.cDataType == result->m_cDataType) {
            dataType = row.dataType;
            known = true;
            break;
        }
    // A C data type absent from the table is reported, but the method goes on with data type 0 so
    // that the caller still gets its message out.
    if (!known) qvassert(__FILE__, __LINE__);
    (void)PRTSGetTypeName(dataType, name);  // as above
    return name;
}

// Decides by exclusion: a result of 1007 is refused, while one of 1002 or 1020 passes because the
// refused list does not hold it. The attribute serves only the assertion, so callers test its type
// before they call.
int TRepWidgetInstanceParser::checkAttrExprTypes(const TRepObjectAttr* attribute,
                                                 const TTableField* result) const {
    QVASSERT(attribute != nullptr && attribute->getAttrType() == REP_ATTR_EXPRESSION);
    if (result == nullptr) return 0;
    for (uint32_t refused : kAttrRefusedTypes)
        if (result->m_cDataType == refused) return 0;
    return 1;
}

void TRepWidgetInstanceParser::writeLine(const QvUString& text) const {
    if (m_stream != nullptr) *m_stream << text << endl;
}

QvUString TRepWidgetInstanceParser::messageText(int message, const QvUString& a, const QvUString& b,
                                                const QvUString& c, const QvUString& d) {
    // Every message gets four texts, so that a catalogue text never reads an argument it was
    // not given; those it does not name are ignored.
    QvUString text;
    // The texts are matched to the catalogue text by position. The pass puts the instance name
    // first and the port, attribute or group name second; the single checks mostly pass the type
    // names alone.
    text.sprint(qvGetMsg(message).c_str(), a.c_str(), b.c_str(), c.c_str(), d.c_str());
    return text;
}

void TRepWidgetInstanceParser::writeMessage(int message, const QvUString& a, const QvUString& b,
                                            const QvUString& c, const QvUString& d) const {
    // Testing the stream here avoids the catalogue lookup and the formatting when nothing would be
    // written.
    if (m_stream != nullptr) writeLine(messageText(message, a, b, c, d));
}

// There is no fallback between the two ways out: a text meant for the host is dropped without an
// instance, and a line is dropped without a stream. Callers that need a fallback choose toHost
// accordingly.
void TRepWidgetInstanceParser::report(int toHost, const QvUString& text) const {
    if (toHost) {
        if (m_instance != nullptr) m_instance->displayError(text);
    } else {
        writeLine(text);
    }
}

// Tests one bit of the port type, so a port that has the input bit among others is skipped as
// well. Skipping concerns the expression only; parse still checks the default value of such a
// port.
int TRepWidgetInstanceParser::skipField(TRepWidget* transformation, TTableField* port) const {
    return (port->m_portType & TTableField::PORT_INPUT) || transformation->isRankIndex(port->m_fieldId) ? 1
                                                                                                        : 0;
}

// Uses m_instance without a test, so the caller must have checked it. A missing mapping is
// reported and adds nothing, and it does not turn a good expression into a failure.
void TRepWidgetInstanceParser::buildAdjacencyList(TTableField* port) {
    TLoaderMapping* mapping = m_instance->getMapping();
    if (!QVASSERT(mapping != nullptr)) return;
    mapping->buildAdjacencyList(port, m_instance);
}

// ---- the whole-instance pass ----

int TRepWidgetInstanceParser::parse(zostream* stream, int verbose) {
    if (!QVASSERT(m_instance != nullptr)) return 0;
    // Done before the parser is fetched, and kept after the pass ends: stream must outlive later
    // calls that still write to it.
    setOutputStream(stream, verbose != 0 ? 1 : 0);
    TRepParser* parser = threadParser();
    if (parser == nullptr) return 0;
    TRepWidget* transformation = getWidget();
    if (!QVASSERT(transformation != nullptr) || !QVASSERT(transformation->getPorts() != nullptr)) return 0;

    // Drops to 0 at the first failure and is never raised again, so one call reports the problems
    // of all ports, attributes and groups.
    int result = 1;
    for (TWidgetField* port : *transformation->getPorts()) {
        if (!QVASSERT(port != nullptr) || port->isDeleted()) continue;
        if (!skipField(transformation, port)) {
            // Each parse of a port gets its own pair of initializeForParsing and cleanUpObjects.
            // The adjacency list is built inside the pair, and only for an expression that passed
            // its checks, so that a rejected one adds no dependencies.
            m_instance->initializeForParsing(nullptr);
            if (parseExpression(parser, transformation, port))
                buildAdjacencyList(port);
            else
                result = 0;
            m_instance->cleanUpObjects(0);
        }
        // Stands outside the skipField test because input ports have no expression to parse here
        // but can have a default value.
        m_instance->initializeForParsing(nullptr);
        if (!parseDefaultValue(parser, port)) result = 0;
        m_instance->cleanUpObjects(0);
    }
    // One pair encloses both the attributes and the groups, unlike the ports, which get a pair for
    // each parse.
    m_instance->initializeForParsing(nullptr);
    if (!parseAttributes(parser)) result = 0;
    if (!parseGroupExpressions(parser)) result = 0;
    m_instance->cleanUpObjects(0);
    return result;
}

int TRepWidgetInstanceParser::parseExpression(TRepParser* parser, TRepWidget* transformation,
                                              TTableField* port) {
    const QvUChar* expression = TRepCommonLkup::getExpression(transformation, port->m_fieldId);
    // A port without an expression counts as correct. The rank index test repeats the one in
    // skipField, so the method also holds when it is called without that filter.
    if (expression == nullptr || transformation->isRankIndex(port->m_fieldId)) return 1;
    const QvUString& instanceName = m_instance->getInstanceName();
    parser->reset();
    // The parser returns 0 for success, the opposite of the methods here, which return 1.
    if (parser->parse(expression, m_instance) != 0) {
        writeMessage(MSG_PASS_PARSE_FAILED, instanceName, port->m_name);
        writeLine(parser->getError());
        return 0;
    }
    int result = 1;
    QvUString rewritten;
    parser->getExprString(rewritten);
    const TTableField* found = parser->getExpressionType();
    // A mismatch does not return at once, but it clears result and so suppresses the aggregate
    // checks: a port gets either a type message or aggregate messages, not both.
    if (!checkTypes(port, found)) {
        result = 0;
        writeMessage(MSG_PASS_TYPE_MISMATCH, instanceName, port->m_name, portTypeName(port),
                     foundTypeName(found));
    }
    // Whether a stream is set decides only whether these are written, never the result.
    if (result && parser->hasGroupFunctions()) {
        // In an aggregator the three tests are independent, so a port that is both a variable and
        // a group-by port gets two messages. Elsewhere an aggregate function is wrong on whatever
        // port it stands, and one message is enough.
        if (isAggregator()) {
            if (TRepCommonLkup::isVariablePort(port)) {
                writeMessage(MSG_PASS_AGGREGATE_IN_VARIABLE, instanceName, port->m_name);
                result = 0;
            }
            if (TRepCommonLkup::isGroupBy(port)) {
                writeMessage(MSG_PASS_AGGREGATE_IN_GROUP_BY, instanceName, port->m_name);
                result = 0;
            }
            if (TRepCommonLkup::isRankPort(port)) {
                writeMessage(MSG_PASS_AGGREGATE_IN_RANK, instanceName, port->m_name);
                result = 0;
            }
        } else {
            writeMessage(MSG_PASS_AGGREGATE_NOT_ALLOWED, instanceName, port->m_name);
            result = 0;
        }
    }
    if (result && m_verbose) writeMessage(MSG_PASS_PARSED, instanceName, port->m_name);
    return result;
}

// Checks in a fixed order: the text must parse, then be constant, then have a fitting type. The
// first failure ends the check, so a port gets at most one kind of default value message.
int TRepWidgetInstanceParser::parseDefaultValue(TRepParser* parser, TTableField* port) {
    if (!QVASSERT(parser != nullptr) || !QVASSERT(port != nullptr) ||
        !QVASSERT(dynamic_cast<TWidgetField*>(port) != nullptr))
        return 0;
    parser->reset();
    // No default value is a valid state, not a failure.
    if (port->m_defaultValue.isEmpty()) return 1;
    const QvUString& instanceName = m_instance->getInstanceName();
    if (parser->parse(port->m_defaultValue.c_str(), m_instance) != 0) {
        writeMessage(MSG_PASS_DEFAULT_PARSE_FAILED, instanceName, port->m_name);
        writeLine(parser->getError());
        return 0;
    }
    if (!parser->isConstant()) {
        writeMessage(MSG_DEFAULT_NOT_CONSTANT, instanceName, port->m_name);
        return 0;
    }
    const TTableField* found = parser->getExpressionType();
    // A null constant skips the type check, so it is accepted even where checkTypes would refuse
    // it. A result without a type does enter: checkTypes returns 0 for it, and the message shows
    // an empty found type.
    if (found == nullptr || found->m_cDataType != kCTypeNull) {
        if (!checkTypes(port, found)) {
            writeMessage(MSG_PASS_DEFAULT_TYPE_MISMATCH, instanceName, port->m_name, portTypeName(port),
                         foundTypeName(found));
            return 0;
        }
    }
    if (m_verbose) writeMessage(MSG_PASS_DEFAULT_PARSED, instanceName, port->m_name);
    return 1;
}

int TRepWidgetInstanceParser::parseAttributes(TRepParser* parser) {
    if (!QVASSERT(m_instance != nullptr)) return 0;
    const TRepObjectAttr* root = nullptr;
    // In a mapping the attributes are read through the instance; an instance outside a mapping has
    // its transformation's own attributes checked instead.
    if (m_instance->getMapping() != nullptr) {
        root = m_instance->readAttributes();
    } else {
        TRepTable* transformation = m_instance->getWidget();
        if (!QVASSERT(transformation != nullptr)) return 0;
        root = transformation->getAttributes();
    }
    // Without an attribute tree there is nothing that could fail.
    if (root == nullptr) return 1;
    const std::vector<const TRepObjectAttr*> attributes = root->flattenTree();

    const int type = static_cast<int>(m_instance->getWidgetType());
    const QvUString& instanceName = m_instance->getInstanceName();
    int result = 1;
    for (const TRepObjectAttr* attribute : attributes) {
        if (!QVASSERT(attribute != nullptr)) continue;
        // The attribute id counts only together with the widget type: id 5 is skipped for a lookup
        // (11) and id 3 for a joiner (12), while id 5 of a joiner is still parsed if it is an
        // expression.
        if ((type == kWidgetLookup && attribute->getAttrId() == kLookupCondition) ||
            (type == kWidgetJoiner && attribute->getAttrId() == kJoinCondition))
            continue;
        if (attribute->getAttrType() != REP_ATTR_EXPRESSION) continue;
        parser->reset();
        const QvUString text = attribute->getAttrValue();
        if (text.isEmpty()) continue;
        if (parser->parse(text.c_str(), m_instance) != 0) {
            result = 0;
            writeMessage(MSG_ATTR_PARSE_FAILED, instanceName, attribute->getAttrName());
            writeLine(parser->getError());
            continue;
        }
        const TTableField* found = parser->getExpressionType();
        // Kept apart from result, so that an attribute that fits still gets its success message
        // after an earlier one has failed.
        const int fits = checkAttrExprTypes(attribute, found);
        if (!fits) {
            result = 0;
            writeMessage(MSG_PASS_ATTR_TYPE_MISMATCH, instanceName, attribute->getAttrName(),
                         kAttrExpectedType, foundTypeName(found));
        }
        QvUString rewritten;
        parser->getExprString(rewritten);
        if (fits && m_verbose) writeMessage(MSG_ATTR_PARSED, instanceName, attribute->getAttrName());
    }
    return result;
}

int TRepWidgetInstanceParser::parseGroupExpressions(TRepParser* parser) {
    if (!QVASSERT(m_instance != nullptr)) return 0;
    TRepTable* transformation = m_instance->getWidget();
    if (!QVASSERT(transformation != nullptr)) return 0;
    // Group conditions are checked for routers only; for other transformations this step passes.
    if (static_cast<int>(transformation->getObjectType()) != kWidgetRouter) return 1;
    RWTPtrOrderedVector<TTableGroup>* groups = transformation->getGroups();
    if (!QVASSERT(groups != nullptr)) return 0;

    const QvUString& instanceName = m_instance->getInstanceName();
    int result = 1;
    for (TTableGroup* group : *groups) {
        if (!QVASSERT(group != nullptr)) continue;
        // These groups have no condition to check: rows reach the default and input groups without
        // one, and a deleted group no longer counts.
        if (group->isDefaultGroup() || group->isInputGroup() || group->isDeleted()) continue;
        if (group->getExpression().isEmpty()) continue;
        parser->reset();
        // Parsing is the whole test for a group: no result type is compared, so a condition that
        // parses passes.
        if (parser->parse(group->getExpression().c_str(), m_instance) != 0) {
            result = 0;
            writeMessage(MSG_GROUP_PARSE_FAILED, instanceName, group->getName());
            writeLine(parser->getError());
            continue;
        }
        QvUString rewritten;
        parser->getExprString(rewritten);
        if (m_verbose) writeMessage(MSG_GROUP_PARSED, instanceName, group->getName());
    }
    return result;
}

// ---- single checks ----

int TRepWidgetInstanceParser::parse(const QvUChar* text, TRepWidget* transformation, TTableField* port,
                                    QvUString* outText, QvUString& outWarning, int toHost) {
    // Checks one port expression in the order parse, type, aggregate use, and returns at the first
    // failure. The output arguments are written only at the end, so after a 0 they keep the values
    // the caller gave them.
    TRepParser* parser = threadParser();
    if (parser == nullptr || !QVASSERT(text != nullptr)) return 0;
    if (!QVASSERT(port != nullptr) || !QVASSERT(transformation != nullptr) ||
        !QVASSERT(dynamic_cast<TWidgetField*>(port) != nullptr))
        return 0;
    parser->reset();
    if (!QVASSERT(m_instance != nullptr)) return 0;
    // Replaces a stream set earlier through setOutputStream, while m_verbose stays as it was and
    // has no influence on this check.
    m_stream = m_instance->getTraceStream();
    // Failures follow the instance's flag and success follows toHost, so the two can go different
    // ways in one call.
    const int failuresToHost = m_instance->getHostMessageFlag();

    if (parser->parse(text, m_instance) != 0) {
        report(failuresToHost, parser->getError());
        return 0;
    }
    const TTableField* found = parser->getExpressionType();
    QVASSERT(dynamic_cast<TRepWidget*>(port->getParentTable()) != nullptr);
    if (!checkTypes(port, found)) {
        report(failuresToHost, messageText(MSG_TYPE_MISMATCH, portTypeName(port), foundTypeName(found)));
        return 0;
    }
    QvUString rewritten;
    parser->getExprString(rewritten);
    if (parser->hasGroupFunctions()) {
        if (!isAggregator()) {
            report(failuresToHost, messageText(MSG_AGGREGATE_NOT_ALLOWED));
            return 0;
        }
        // The port being edited, when the caller's parse context is one of the transformation's
        // ports.
        TTableField* edited = nullptr;
        // Finds the port by comparing addresses, and never reads through the parse context. A
        // context that is something other than a port of this transformation matches none, edited
        // stays null and the variable and group-by tests are passed over.
        if (TRepWidget* widget = getWidget(); widget != nullptr && widget->getPorts() != nullptr)
            for (TWidgetField* candidate : *widget->getPorts())
                if (candidate != nullptr && static_cast<void*>(candidate) == m_instance->getParseContext())
                    edited = candidate;
        if (edited != nullptr && TRepCommonLkup::isVariablePort(edited)) {
            report(failuresToHost, messageText(MSG_AGGREGATE_IN_VARIABLE));
            return 0;
        }
        if (edited != nullptr && TRepCommonLkup::isGroupBy(edited)) {
            report(failuresToHost, messageText(MSG_AGGREGATE_IN_GROUP_BY));
            return 0;
        }
    }
    if (toHost)
        report(1, messageText(MSG_PARSED));
    else
        writeLine(messageText(MSG_PARSED));
    outWarning = parser->getWarning();
    if (outText != nullptr) *outText = rewritten;
    return 1;
}

int TRepWidgetInstanceParser::parse(const QvUChar* text, QvUString* outText, QvUString& outWarning,
                                    TRepObjectAttr* attribute) {
    TRepParser* parser = threadParser();
    if (parser == nullptr || !QVASSERT(text != nullptr)) return 0;
    parser->reset();
    if (!QVASSERT(m_instance != nullptr)) return 0;
    m_stream = m_instance->getTraceStream();
    // Without a trace stream the failures go to the host even when the flag is clear, since report
    // would otherwise drop them.
    const int toHost = m_instance->getHostMessageFlag() || m_stream == nullptr ? 1 : 0;

    if (parser->parse(text, m_instance) != 0) {
        report(toHost, parser->getError());
        return 0;
    }
    const TTableField* found = parser->getExpressionType();
    // The type is tested only when the caller names an attribute of the expression kind; with a
    // null attribute the text only has to parse and respect the aggregate rule.
    if (attribute != nullptr && attribute->getAttrType() == REP_ATTR_EXPRESSION &&
        !checkAttrExprTypes(attribute, found)) {
        report(toHost, messageText(MSG_ATTR_TYPE_MISMATCH, kAttrExpectedType, foundTypeName(found)));
        return 0;
    }
    QvUString rewritten;
    parser->getExprString(rewritten);
    if (parser->hasGroupFunctions() && !isAggregator()) {
        report(toHost, messageText(MSG_ATTR_AGGREGATE_NOT_ALLOWED));
        return 0;
    }
    // Success is told only when the flag itself is set; a missing stream alone, which is enough to
    // send failures to the host, does not bring this message.
    if (m_instance->getHostMessageFlag()) report(1, messageText(MSG_PARSED));
    outWarning = parser->getWarning();
    if (outText != nullptr) *outText = rewritten;
    return 1;
}

int TRepWidgetInstanceParser::parseDefaultValue(TRepParser* parser, const QvUChar* text, TTableField* port,
                                                QvUString* outText, QvUString& outWarning) {
    // The cast also refuses a null port, so port can be used below without another test.
    if (!QVASSERT(parser != nullptr) || !QVASSERT(text != nullptr) ||
        !QVASSERT(dynamic_cast<TWidgetField*>(port) != nullptr))
        return 0;
    parser->reset();
    if (!QVASSERT(m_instance != nullptr)) return 0;
    // Uses the parser given by the caller and leaves m_stream alone, as its messages do not go
    // there.
    if (parser->parse(text, m_instance) != 0) {
        report(1, parser->getError());
        return 0;
    }
    QvUString rewritten;
    parser->getExprString(rewritten);
    // The catalogue text may name the instance and port, as the pass's message of that number does.
    if (!parser->isConstant()) {
        report(1, messageText(MSG_DEFAULT_NOT_CONSTANT, m_instance->getInstanceName(), port->m_name));
        return 0;
    }
    const TTableField* found = parser->getExpressionType();
    // The same rule as in the pass: a null constant needs no type check, and a result without a
    // type fails it.
    if (found == nullptr || found->m_cDataType != kCTypeNull) {
        QVASSERT(dynamic_cast<TRepWidget*>(port->getParentTable()) != nullptr);
        if (!checkTypes(port, found)) {
            report(1, messageText(MSG_DEFAULT_TYPE_MISMATCH, portTypeName(port), foundTypeName(found)));
            return 0;
        }
    }
    report(1, messageText(MSG_DEFAULT_PARSED));
    // Reached only when every check passed, so a caller can rely on the warning and text belonging
    // to an accepted value.
    outWarning = parser->getWarning();
    if (outText != nullptr) *outText = rewritten;
    return 1;
}
