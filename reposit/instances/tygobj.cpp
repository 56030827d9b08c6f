/*
 * Rewrites port expressions, filter conditions and group conditions so that each port reference is
 * replaced by the text resolved for that port. TYgParser parses a text with TRepCommonLkup
 * callbacks installed; ygFieldLookup turns a name of the instance's own into a port through
 * action, which follows the links left and, when it ends on a computed port, runs another
 * TYgParser on it first. Results stay in m_ygExpression, where ygNameLookup finds them. Marks in
 * an instance's parse field list stop circular references, and m_marker spares a resolved port a
 * second parse.
 */
#include "reposit/instances/tygobj.h"

#include <memory>
#include <new>
#include <set>
#include <utility>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/cmnlkp.h"
#include "reposit/instances/tparser.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"

QV_IMPLEMENT_SERIAL(TYgTargetFldExpr, TRepositObject, 303)
QV_IMPLEMENT_SERIAL(TYgTargetTblExpr, TRepositObject, 304)

namespace {

const QvUString kTygobjTargetQualifier(u":TD");
const QvUString kNullText(u"NULL");

// Tests one bit of the port type, so a port that combines input with another direction counts as
// input too.
int tygobjIsInputPort(const TTableField* port) {
    return (port->m_portType & TTableField::PORT_INPUT) ? 1 : 0;
}

// 1 when the instance's link list holds a record whose from port is port: the mark that port is
// being (or has been) resolved.
int hasResolutionMark(const TWidgetInstance* instance, const TTableField* port) {
    const RWTPtrOrderedVector<InstFld>* records = instance->getParseFieldList();
    // Without a list nothing can have been marked yet.
    if (records == nullptr) return 0;
    for (const InstFld* record : *records)
        if (record != nullptr && record->m_fromField == port) return 1;
    return 0;
}

}  // namespace

// ---- records ----

const QvField<TYgTargetFldExpr> TYgTargetFldExpr::s_fields[] = {
    {0, &TYgTargetFldExpr::m_mappingId},     {1, &TYgTargetFldExpr::m_targetInstId},
    {2, &TYgTargetFldExpr::m_targetFieldId}, {3, &TYgTargetFldExpr::m_transExpr},
    {4, &TYgTargetFldExpr::m_userComment},   {5, &TYgTargetFldExpr::m_versionNumber},
};

void TYgTargetFldExpr::serialize(QvArchive& ar) const {
    // The base part precedes the field block, and deserialize must keep that order. Both
    // directions use s_fields, so a field added to the table is written and read alike.
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TYgTargetFldExpr::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

const QvField<TYgTargetTblExpr> TYgTargetTblExpr::s_fields[] = {
    {0, &TYgTargetTblExpr::m_mappingId},     {1, &TYgTargetTblExpr::m_targetInstId},
    {2, &TYgTargetTblExpr::m_groupBy},       {3, &TYgTargetTblExpr::m_srcFilter},
    {4, &TYgTargetTblExpr::m_condFilter},    {5, &TYgTargetTblExpr::m_sqlOverride},
    {6, &TYgTargetTblExpr::m_versionNumber},
};

void TYgTargetTblExpr::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TYgTargetTblExpr::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// ---- TYgParser ----

TYgParser::TYgParser(TWidgetInstance* instance) : m_instance(instance) {
    QVASSERT(instance != nullptr);
    m_parser = new (std::nothrow) TRepParser;
    // After a failed allocation m_parser stays null; the object can still be destroyed, and each
    // parse call then returns 0.
    if (!QVASSERT(m_parser != nullptr)) return;
    m_parser->init(XMODE_TRANSFORMATION);
    // These callbacks must be in place before the first parse. They receive the instance handed to
    // TRepParser::parse as their context and cast it back, so that argument has to be a
    // TWidgetInstance.
    m_parser->setFieldLookupFunc(&TRepCommonLkup::ygFieldLookup);
    m_parser->setFunctionLookupFunc(&TRepCommonLkup::ygFunctionLookup);
    m_parser->setNameLookupFunc(&TRepCommonLkup::ygNameLookup);
    m_parser->setBufferInitFunc(&TRepCommonLkup::widgetParmBufferInit);
    m_parser->setLookupLookupFunc(&TRepCommonLkup::lookup35FunctionLookup);
    m_parser->setParameterLookupFunc(&TRepCommonLkup::ygParamLookup);
    // The lookups keep the names and placeholders they make in the thread's parser access,
    // which has its arrays only once its own parser was made.
    TRepParserAccess* access = TRepParserAccess::getGlobalParserAccess();
    if (access != nullptr && access->getNameStrings() == nullptr) access->getParser(XMODE_TRANSFORMATION);
}

TYgParser::~TYgParser() {
    delete m_parser;
}

// The error flag is set on the mapping, so a failure inside a nested parse stays visible there
// even though the callers on the way out see only 0 or a null port.
int TYgParser::resolve(const QvUString& text, QvUString& out) {
    if (m_parser->parse(text.c_str(), m_instance) != 0) {
        TLoaderMapping* mapping = m_instance->getMapping();
        if (QVASSERT(mapping != nullptr)) mapping->m_metaExchangeError = 1;
        return -1;
    }
    m_parser->getExprString(out);
    return 0;
}

// Stores the result on the port itself, which is how an outer expression that refers to this port
// gets its text. The port must belong to the definition of m_instance, since its expression is
// looked up there by field id.
int TYgParser::parse(TWidgetField* port) {
    if (!QVASSERT(port != nullptr) || m_parser == nullptr || m_instance == nullptr) return 0;
    m_parser->reset();
    auto* widget = dynamic_cast<TRepWidget*>(m_instance->getWidget());
    if (!QVASSERT(widget != nullptr)) return 0;
    const QvUChar* expression = TRepCommonLkup::getExpression(widget, port->m_fieldId);
    // A missing expression is reported but then handled like an empty one.
    QVASSERT(expression != nullptr);
    const QvUString text(expression != nullptr ? expression : u"");
    // A port with nothing to compute takes its default value as its text, unparsed.
    if (text.isEmpty()) {
        port->m_ygExpression = port->m_defaultValue;
        return 1;
    }
    // An expression that is just the port's own name would refer to itself. For example, port
    // TOTAL with the expression "total" gets the text NULL, since case is ignored.
    if (text.equalsIgnoreCase(port->m_name)) {
        port->m_ygExpression = kNullText;
        return 1;
    }
    QvUString resolved;
    if (resolve(text, resolved) != 0) return 0;
    port->m_ygExpression = resolved;
    return 1;
}

int TYgParser::parse(TFilterInstance* filter) {
    if (!QVASSERT(filter != nullptr) || m_parser == nullptr || m_instance == nullptr) return 0;
    m_parser->reset();
    const QvUString condition = filter->getFilterQuery(0);
    // A filter without a condition succeeds and leaves m_ygCondition as it was.
    if (condition.isEmpty()) return 1;
    QvUString resolved;
    if (resolve(condition, resolved) != 0) return 0;
    // A filter is expected to be resolved once; text left from an earlier run is reported, then
    // replaced.
    QVASSERT(filter->m_ygCondition.isEmpty());
    filter->m_ygCondition = resolved;
    return 1;
}

int TYgParser::parse(TTableGroup* group) {
    if (!QVASSERT(group != nullptr) || m_parser == nullptr || m_instance == nullptr) return 0;
    // Default and input groups are accepted without looking at their expression.
    if (group->isDefaultGroup() || group->isInputGroup()) return 1;
    m_parser->reset();
    if (!QVASSERT(m_instance->getWidget() != nullptr)) return 0;
    if (!QVASSERT(!group->getExpression().isEmpty())) return 1;
    QvUString resolved;
    // The rewritten text is dropped here. What remains is the success value and the expressions
    // that the lookups stored on the referenced ports.
    return resolve(group->getExpression(), resolved) == 0 ? 1 : 0;
}

// ---- the metadata-exchange lookups ----

void TRepCommonLkup::ygFieldLookup(void* context, const QvUChar* const* qualifiers, const QvUChar* name,
                                   TTableField** port, void** buffer1, short** buffer2, void** buffer3) {
    auto* instance = static_cast<TWidgetInstance*>(context);
    if (!QVASSERT(instance != nullptr && port != nullptr)) return;
    *port = nullptr;
    // The buffers are optional, and those given are cleared and stay null.
    if (buffer1 != nullptr) *buffer1 = nullptr;
    if (buffer2 != nullptr) *buffer2 = nullptr;
    if (buffer3 != nullptr) *buffer3 = nullptr;
    TRepTable* transformation = instance->getWidget();
    if (!QVASSERT(transformation != nullptr) || name == nullptr) return;
    transformation->setTraceLog(nullptr);
    QvUString q0, q1;
    getQualifiers(qualifiers, q0, q1);

    // No qualifier, or the instance's own name in either case, means a port of this
    // transformation: within EXP1, both PRICE and exp1.PRICE arrive here.
    if (q0.isEmpty() || q0.equalsIgnoreCase(instance->getInstanceName())) {
        auto* widget = dynamic_cast<TRepWidget*>(transformation);
        if (widget == nullptr) return;
        TTableField* found = nullptr;
        void* extra1 = nullptr;
        void* extra2 = nullptr;
        widget->fieldLookup(nullptr, name, &found, &extra1, &extra2);
        // The port handed back may belong to another instance, because action returns the place
        // where the data starts.
        if (found != nullptr) *port = action(instance, found);
    } else if (acceptFieldQualifier(q1)) {
        TLoaderMapping* mapping = instance->getMapping();
        if (!QVASSERT(mapping != nullptr)) return;
        const QvUChar* pair[2] = {q0.c_str(), q1.c_str()};
        RWTValOrderedVector<TTableField*> candidates(4);
        RWTValOrderedVector<TWidgetInstance*> candidateInstances(4);
        mapping->fieldLookup(pair, QvUString(name), instance, &candidates, &candidateInstances);
        // A port found through the mapping is taken as it is, without action, and the first
        // candidate wins.
        if (!candidates.isEmpty()) *port = candidates[0];
    }
}

void TRepCommonLkup::moveLeft(TTableField* port, TWidgetInstance* instance, TTableField*& originPort,
                              TWidgetInstance*& originInstance) {
    originPort = nullptr;
    originInstance = nullptr;
    if (port == nullptr || instance == nullptr) return;
    // Links that run in a circle (a mapping not yet checked) end the walk where it comes back.
    std::set<std::pair<const TWidgetInstance*, const TTableField*>> seen{{instance, port}};
    TTableField* from = nullptr;
    TWidgetInstance* fromInstance = nullptr;
    // The origin moves only after a step that reached a new pair. With links C to B to A, starting
    // at A gives C; if A and B feed each other, it gives B. Without a left link both outputs stay
    // null.
    while (instance->getLeftFieldInfo(port, from, fromInstance) && seen.insert({fromInstance, from}).second) {
        originPort = port = from;
        originInstance = instance = fromInstance;
    }
}

int TRepCommonLkup::terminateSearch(TWidgetInstance* originInstance, TTableField* originPort,
                                    TWidgetInstance* instance, TTableField* port) {
    // Answers 1 when the port reached is to be used as it stands, and 0 when its expression must
    // be parsed first. An origin, if there is one, is judged in place of the starting port.
    if (originInstance != nullptr) {
        TRepTable* table = originInstance->getWidget();
        if (!QVASSERT(table != nullptr && originPort != nullptr)) return 1;
        auto* widget = dynamic_cast<TRepWidget*>(table);
        if (widget == nullptr || dynamic_cast<TInputWidget*>(widget) != nullptr ||
            tygobjIsInputPort(originPort))
            return 1;
        const QvUChar* expression = getExpression(widget, originPort->m_fieldId);
        // Null ends the search, while an empty expression does not: it goes on to be parsed and
        // yields the default value.
        if (expression == nullptr) return 1;
        // An origin that merely repeats its own name has nothing further to resolve.
        return QvUString(expression).equalsIgnoreCase(originPort->m_name) ? 1 : 0;
    }
    // moveLeft sets both origin outputs or neither.
    QVASSERT(originPort == nullptr);
    if (!QVASSERT(instance != nullptr && port != nullptr)) return 1;
    TRepTable* table = instance->getWidget();
    if (!QVASSERT(table != nullptr)) return 1;
    auto* widget = dynamic_cast<TRepWidget*>(table);
    // Unlike the origin case, an expression equal to the port's name does not stop here, so an
    // unlinked port of that kind is parsed and becomes NULL.
    if (widget == nullptr || dynamic_cast<TInputWidget*>(widget) != nullptr || tygobjIsInputPort(port) ||
        widget->isRankIndex(port->m_fieldId) || getExpression(widget, port->m_fieldId) == nullptr)
        return 1;
    return hasResolutionMark(instance, port);
}

TTableField* TRepCommonLkup::action(TWidgetInstance* instance, TTableField* port) {
    if (!QVASSERT(instance != nullptr && port != nullptr)) return nullptr;
    TTableField* originPort = nullptr;
    TWidgetInstance* originInstance = nullptr;
    moveLeft(port, instance, originPort, originInstance);
    if (terminateSearch(originInstance, originPort, instance, port))
        return originPort != nullptr ? originPort : port;
    // From here on the origin is the port to resolve, together with its own instance, whose
    // definition holds the expression.
    if (originPort != nullptr) {
        port = originPort;
        instance = originInstance;
    }
    // The marker is set only after a successful parse, so m_ygExpression is already filled.
    if (port->m_marker == port) return port;
    // A search that comes back to a port being resolved stops there, as it does for the port the
    // search started from.
    if (hasResolutionMark(instance, port)) return port;
    RWTPtrOrderedVector<InstFld>* records = instance->getParseFieldList();
    if (!QVASSERT(records != nullptr)) return nullptr;
    auto* widgetPort = dynamic_cast<TWidgetField*>(port);
    if (!QVASSERT(widgetPort != nullptr)) return nullptr;
    // The mark must be in the list before parsing starts. With A = B + 1 and B = A * 2, resolving
    // A marks A, then marks B, then meets A again and stops; without the mark the recursion would
    // not end.
    records->append(new InstFld{nullptr, port, nullptr, nullptr, nullptr});
    // A separate parser is needed because an outer one may be in the middle of its own text, and
    // because names in this expression are resolved against this port's instance.
    TYgParser parser(instance);
    if (!parser.parse(widgetPort)) return nullptr;
    port->m_marker = port;
    return port;
}

// Finds the nearest port to the left that has a description. The starting port's own description
// is not considered, and the pair set ends circular links as in moveLeft.
int TRepCommonLkup::findFirstComment(TTableField* port, TWidgetInstance* instance, TTableField*& outPort,
                                     TWidgetInstance*& outInstance) {
    outPort = nullptr;
    outInstance = nullptr;
    if (port == nullptr || instance == nullptr) return 0;
    std::set<std::pair<const TWidgetInstance*, const TTableField*>> seen{{instance, port}};
    TTableField* from = nullptr;
    TWidgetInstance* fromInstance = nullptr;
    while (instance->getLeftFieldInfo(port, from, fromInstance) && seen.insert({fromInstance, from}).second) {
        port = from;
        instance = fromInstance;
        if (!port->m_description.isEmpty()) {
            outPort = port;
            outInstance = instance;
            return 1;
        }
    }
    return 0;
}

// A target port is named by its place, such as :TD.ORDERS.AMOUNT; a port of another table gives
// its stored expression, which may be empty.
void TRepCommonLkup::assembleName(TRepTable* table, TTableField* port, QvUString& text) {
    if (dynamic_cast<TRepTarget*>(table) != nullptr)
        text = QvUString::format(u"%s.%s.%s", kTygobjTargetQualifier.c_str(), table->getName().c_str(),
                                 port->m_name.c_str());
    else
        text = port->m_ygExpression;
}

void TRepCommonLkup::ygNameLookup(TTableField* port, QvUString& text) {
    if (!QVASSERT(port != nullptr)) return;
    QvUString made;
    auto* widget = dynamic_cast<TRepWidget*>(port->getParentTable());
    // A computed port gives its resolved text, so it must have been through action before the
    // expression is written out.
    if (widget != nullptr && !tygobjIsInputPort(port) && getExpression(widget, port->m_fieldId) != nullptr)
        made = port->m_ygExpression;
    else
        assembleName(port->getParentTable(), port, made);
    TRepParserAccess::getGlobalParserAccess()->keepNameString(made);
    text = made;
}

void TRepCommonLkup::ygFunctionLookup(void* context, const QvUChar* const* qualifiers, const QvUChar* name,
                                      XMetadataBase** args, TRepWidget** widget, void** buffer) {
    if (!QVASSERT(context != nullptr && widget != nullptr && args != nullptr)) return;
    *widget = nullptr;
    if (buffer != nullptr) *buffer = nullptr;
    const QvUString called(name);
    QvUString q0, q1;
    getQualifiers(qualifiers, q0, q1);
    // A qualifier that is not accepted leaves the widget null, so the function counts as not
    // found.
    if (!q0.isEmpty() && !acceptFunctionQualifier(q0)) return;
    // The function is not looked up: a placeholder carries its name through the parse, with the
    // qualifier in front if there is one, such as LIB.CALC.
    TRepWidget* placeholder = createDummyWidget();
    placeholder->m_callName = q0.isEmpty() ? called : q0 + u"." + called;
    *widget = TRepParserAccess::getGlobalParserAccess()->keepPlaceholderWidget(placeholder);
}

void TRepCommonLkup::ygParamLookup(void* context, const QvUChar* name, const TMapVariable** variable,
                                   int* aggContext, void** buffer1, void** buffer2, void** buffer3,
                                   void** buffer4, XMutex** mutex) {
    // Parameters and variables need no treatment of their own here and go through the common
    // lookup.
    paramLookup(context, name, variable, aggContext, buffer1, buffer2, buffer3, buffer4, mutex);
}
