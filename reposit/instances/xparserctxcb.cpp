/*
 * Answers the expression parser's questions by handing each to a function pointer installed
 * beforehand, then describes what came back in the parser's own metadata. Transformation lookups
 * receive m_widget as their context and the workflow lookup receives m_wflow, so the lookups and
 * the matching context have to be set before parsing starts. Port, mapping variable and workflow
 * variable lookups fail with -1 when their pointer is null or they find nothing. Ports and
 * workflow variables carry a typed reference to the found object into the parsed tree, and the
 * replacer at the end reads that reference back to produce the object's current text.
 */
#include "reposit/instances/xparserctxcb.h"

#include "reposit/mappings/tmapvar.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// A string workflow variable is described with this many characters.
constexpr int kWorkflowStringChars = 600;

// The run of characters at start that a variable token can be made of. The token rules look at
// nothing beyond it, so handing them this window keeps each question as short as its token.
QvUString tokenWindow(const QvUChar* text, int start) {
    // The scan relies on a terminating zero and on start lying within the text. From position 0 of
    // "$$a.b + 1" the window is "$$a.b", as the blank ends it; a start on a blank gives an empty
    // window.
    size_t end = static_cast<size_t>(start);
    while (text[end] != 0 && (text[end] == u'$' || text[end] == u'.' || qvIsVarNameChar(text[end]))) ++end;
    return QvUString(text + start, end - static_cast<size_t>(start));
}

}  // namespace

XParserContextCallback::XParserContextCallback(int isWorkflowExpr, XConfigManagerBase* configManager,
                                               int highPrecision)
    : XParserContext(isWorkflowExpr), m_configManager(configManager) {
    // The first argument is 0 for a workflow expression and 1 otherwise. Only the type system's
    // mode is set here: m_isHighPrecision keeps its default of 1 until initParserConfigs or
    // setWidgetCallbackInfo changes it.
    XType::initIsHighPrecisionMode(isWorkflowExpr ? 0 : 1, highPrecision);
}

XParserContextCallback::~XParserContextCallback() = default;

void XParserContextCallback::setCallbackFunctions(TRepFieldLookupFn field, TRepParamLookupFn param,
                                                  TRepFunctionLookupFn function, TRepLookupLookupFn lookup,
                                                  TRepWflowVarLookupFn workflowVar) {
    // All five are overwritten, and a null is stored as given, which is how one half of the
    // lookups gets switched off. The find methods test for it before they call.
    m_fieldLookup = field;
    m_paramLookup = param;
    m_functionLookup = function;
    m_lookupLookup = lookup;
    m_wflowVarLookup = workflowVar;
}

void XParserContextCallback::setWidgetCallback(TRepFieldLookupFn field, TRepParamLookupFn param,
                                               TRepFunctionLookupFn function, TRepLookupLookupFn lookup) {
    setCallbackFunctions(field, param, function, lookup, nullptr);
}

void XParserContextCallback::setWflowCallback(TRepWflowVarLookupFn workflowVar) {
    setCallbackFunctions(nullptr, nullptr, nullptr, nullptr, workflowVar);
}

void XParserContextCallback::setWidget(void* widget) {
    // The comparison has to come before the store. Setting the same instance again keeps the
    // aggregation level already gathered for it.
    if (widget != m_widget) resetCurrentWidgetAggLevel();
    m_widget = widget;
}

// The private step takes no arguments, so both flags are stored before it runs. High precision
// together with a workflow expression breaks a rule of this class and is asserted.
int XParserContextCallback::initParserConfigs(int isAscii, int isHighPrecision) {
    m_isAscii = isAscii;
    m_isHighPrecision = isHighPrecision;
    QVASSERT(!(getIsWorkflowExpr() && isHighPrecision));
    return initParserConfigsPv();
}

// Together with setWidgetCallbackInfo this carries the transformation setup from one context to
// another. The workflow lookup and its context are not part of the record, hence the assert on
// both sides.
void XParserContextCallback::getWidgetCallbackInfo(XWidgetCallbackInfo& info) const {
    QVASSERT(!getIsWorkflowExpr());
    info.m_configManager = m_configManager;
    info.m_widget = m_widget;
    info.m_fieldLookup = m_fieldLookup;
    info.m_functionLookup = m_functionLookup;
    info.m_lookupLookup = m_lookupLookup;
    info.m_paramLookup = m_paramLookup;
    info.m_isAscii = m_isAscii;
    info.m_isHighPrecision = m_isHighPrecision;
}

void XParserContextCallback::setWidgetCallbackInfo(const XWidgetCallbackInfo& info) {
    QVASSERT(!getIsWorkflowExpr());
    m_configManager = info.m_configManager;
    // Stored directly and not through setWidget, so the aggregation level is not reset by this
    // call.
    m_widget = info.m_widget;
    m_fieldLookup = info.m_fieldLookup;
    m_functionLookup = info.m_functionLookup;
    m_lookupLookup = info.m_lookupLookup;
    m_paramLookup = info.m_paramLookup;
    m_isAscii = info.m_isAscii;
    m_isHighPrecision = info.m_isHighPrecision;
}

// ---- configuration ----

int XParserContextCallback::getConfigIsAscii(int& value) {
    value = m_isAscii;
    return 0;
}

int XParserContextCallback::getConfigIsHighPrecision(int& value) {
    value = m_isHighPrecision;
    return 0;
}

int XParserContextCallback::getConfigDecMaxPrecision(int& value) {
    // A missing configuration manager and any nonzero answer from it both become -1, so the caller
    // has one failure value to test.
    if (m_configManager == nullptr) return -1;
    return m_configManager->getIntValue("MaxDecimalPrecision", value) == 0 ? 0 : -1;
}

int XParserContextCallback::getConfigDebugPrintLevel(int& value) {
    if (m_configManager == nullptr) return -1;
    return m_configManager->getIntValue("QvxDebugPrintLevel", value) == 0 ? 0 : -1;
}

// ---- tokens ----

int XParserContextCallback::containsValidTokenMapVar(const QvUChar* text, int start, int& end) {
    if (text == nullptr || start < 0) return 0;
    size_t length = 0;
    if (!TMapVariable::containsValidTokenSyntax(tokenWindow(text, start), 0, length)) return 0;
    // The window starts at 0, so its length is shifted back into the full text: a token of 5
    // characters at start 10 gives end 15, one past its last character. Without a match end is
    // left untouched.
    end = start + static_cast<int>(length);
    return 1;
}

int XParserContextCallback::containsValidTokenWflowVar(const QvUChar* text, int start, int& end, int& flag) {
    if (text == nullptr || start < 0) return 0;
    size_t length = 0;
    // The flag goes straight to the syntax check, which may write it even when there is no match,
    // while end is written only on a match.
    if (!TWorkflowVariable::containsValidTokenSyntax(tokenWindow(text, start), 0, length, flag)) return 0;
    end = start + static_cast<int>(length);
    return 1;
}

// ---- lookups ----

int XParserContextCallback::findPort(const QvUChar* const* qualifiers, const QvUChar* name,
                                     XMetadataPort* port) {
    if (m_fieldLookup == nullptr || port == nullptr) return -1;
    TTableField* found = nullptr;
    // The lookup's signature demands these three outputs. They are received and dropped, because
    // only the port is needed here.
    void* buffer1 = nullptr;
    short* buffer2 = nullptr;
    void* buffer3 = nullptr;
    m_fieldLookup(m_widget, qualifiers, name, &found, &buffer1, &buffer2, &buffer3);
    if (found == nullptr) return -1;
    tableFieldToXMetadataPort(found, port, 1);
    return 0;
}

// A call with a qualifier or a name goes to the function lookup and must be found. One with
// neither goes to the lookup lookup if that is installed, and otherwise just has its arguments
// copied. An empty name counts as no name, so null qualifiers with "" take the second way.
int XParserContextCallback::findWidget(const QvUChar* const* qualifiers, const QvUChar* name,
                                       XMetadataBase** args, XMetadataWidget* widget) {
    if (widget == nullptr) return -1;
    const int n = widget->getNumArgs();
    TRepWidget* found = nullptr;
    const bool hasQualifiers = qualifiers != nullptr && qualifiers[0] != nullptr;
    const bool hasName = name != nullptr && *name != 0;
    if (hasQualifiers || hasName) {
        if (m_functionLookup == nullptr) return -1;
        void* buffer = nullptr;
        m_functionLookup(m_widget, qualifiers, name, args, &found, &buffer);
        if (found == nullptr) return -1;
    } else if (m_lookupLookup != nullptr) {
        void* buffer = nullptr;
        if (m_lookupLookup(m_widget, args, &buffer) != 0) return -1;
    }
    // The copy follows the lookups because they get the arguments in a form they can change. It
    // ends at the first null argument or at the widget's own count: with a count of 3 and
    // arguments a, b, null, two are copied.
    for (int i = 0; i < n && args != nullptr && args[i] != nullptr; ++i)
        XMetadata::copyMetadata(args[i], widget->getArgMetadata(i));
    // Only the function lookup supplies a definition, so an unnamed call succeeds here without
    // return port metadata.
    if (found == nullptr) return 0;
    TWidgetField* returnPort = nullptr;
    // A definition without a return port is still a success; the return metadata then stays
    // unmarked.
    if (found->getReturnParam(returnPort) == 0 && returnPort != nullptr) {
        tableFieldToXMetadataPort(returnPort, widget->getRetPortMetadata(), 1);
        widget->markRetPortMetadataSet();
    }
    return 0;
}

int XParserContextCallback::findMapVar(const QvUChar* name, XMetadataMapVar* var) {
    if (m_paramLookup == nullptr || var == nullptr) return -1;
    const TMapVariable* found = nullptr;
    int aggContext = 0;
    void* buffers[4] = {nullptr, nullptr, nullptr, nullptr};
    XMutex* mutex = nullptr;
    m_paramLookup(m_widget, name, &found, &aggContext, &buffers[0], &buffers[1], &buffers[2], &buffers[3],
                  &mutex);
    if (found == nullptr) return -1;
    const int cType = static_cast<int>(found->m_cDataType);
    const int precision = static_cast<int>(found->m_precision);
    if (var->hasUgdInfo()) {
        var->setDataType60(cType);
        var->setNumCharsMax60(precision);
    }
    // The type is set before the string test below, which asks the variable for it. The precision
    // serves as a character count, and setNumCharsMax gets it for strings only.
    var->setDataType(cType, 1);
    var->setScale(static_cast<int>(found->m_scale));
    if (var->getDataType().isString(1)) var->setNumCharsMax(precision);
    var->setIsAggContext(aggContext);
    EXMapVarType type = XMAPVAR_VARIABLE;
    // Being a parameter outranks the aggregation: a parameter with AGG_MAX is reported as
    // XMAPVAR_PARAMETER. An aggregation not listed here leaves XMAPVAR_VARIABLE.
    if (found->m_isParameter) {
        type = XMAPVAR_PARAMETER;
    } else if (found->m_aggregation == TMapVariable::AGG_COUNT) {
        type = XMAPVAR_COUNT;
    } else if (found->m_aggregation == TMapVariable::AGG_MAX) {
        type = XMAPVAR_MAX;
    } else if (found->m_aggregation == TMapVariable::AGG_MIN) {
        type = XMAPVAR_MIN;
    }
    var->setMapVarType(type);
    return 0;
}

int XParserContextCallback::findWorkflowVar(const QvUChar* name, XMetadataWorkflowVar* var) {
    if (m_wflowVarLookup == nullptr || var == nullptr) return -1;
    const TWorkflowVariable* found = nullptr;
    void* buffer1 = nullptr;
    void* buffer2 = nullptr;
    m_wflowVarLookup(m_wflow, name, &found, &buffer1, &buffer2);
    if (found == nullptr) return -1;
    const int cType = static_cast<int>(found->m_converterType);
    if (var->hasUgdInfo()) var->setDataType60(cType);
    var->setDataType(cType, 1);
    var->setScale(0);
    if (var->getDataType().isString(1)) var->setNumCharsMax(kWorkflowStringChars);
    // The parser only reads the variable through the reference.
    var->setRef(TWorkflowVarRef(const_cast<TWorkflowVariable*>(found)));
    return 0;
}

// ---- conversions ----

void XParserContextCallback::tableFieldToXMetadataPort(TTableField* field, XMetadataPort* port,
                                                       int withReference) {
    if (!QVASSERT(field != nullptr && port != nullptr)) return;
    TTblfldMetaData adapter(field, -1);
    // Without the reference the port is described but cannot be traced back to its field, so the
    // replacer would leave its text alone.
    const QvRef ref = withReference ? QvRef(TPortRef(field)) : QvRef();
    port->setPt(&adapter, static_cast<int>(field->m_fieldId), ref, 1);
}

// The way back from metadata to a field covers type, port type, scale and precision; name and id
// are not touched. A string of 40 characters gives precision 40, while a type that is neither
// string nor binary gives 0.
void XParserContextCallback::xMetadataToTableField(const XMetadata* metadata, TTableField* field) {
    if (!QVASSERT(metadata != nullptr && field != nullptr)) return;
    const XType type = metadata->getDataType();
    field->m_cDataType = static_cast<uint32_t>(type.toCDataType(1));
    field->m_portType = metadata->getArgType();
    field->m_scale = metadata->getScale();
    field->m_precision =
        (type.isString(1) || type.isBinary()) ? static_cast<int>(metadata->getNumCharsMax()) : 0;
}

// ---- the reference replacer ----

XRefReplacerCallback::XRefReplacerCallback(TRepNameLookupFn nameLookup, int isWorkflow)
    : m_callback(reinterpret_cast<AnyFn>(nameLookup)), m_isWorkflow(isWorkflow) {}

// The workflow flag must agree with the pointer type, since replace uses it to choose the cast
// back, and a call through the wrong function type is undefined. The setCallback overloads change
// the pointer but not the flag.
XRefReplacerCallback::XRefReplacerCallback(TRepWflowNameLookupFn nameLookup, int isWorkflow)
    : m_callback(reinterpret_cast<AnyFn>(nameLookup)), m_isWorkflow(isWorkflow) {}

XRefReplacerCallback::~XRefReplacerCallback() = default;

int XRefReplacerCallback::replace(const XRefInfo& info, EXRefInfoType kind, QvUString& out, int& replaced) {
    if (kind != XREFINFO_VARIABLE) return -1;
    const XNode* node = info.getNode();
    // Cleared only after the kind test, so a -1 leaves it as the caller had it. A return of 0 with
    // replaced still 0 means that the text stays as written.
    replaced = 0;
    if (!(m_isWorkflow ? XParser::isNodeWflowVar(node) : XParser::isNodePortVar(node))) return 0;
    const XMetadata* metadata = XParser::getNodeMetadataConstPtr(node);
    const QvRef ref = metadata != nullptr ? metadata->getRef() : QvRef();
    // A node whose reference is not of the expected class keeps the text as written.
    if (m_isWorkflow) {
        const TWorkflowVarRef variable(ref);
        auto callback = reinterpret_cast<TRepWflowNameLookupFn>(m_callback);
        if (callback == nullptr || variable.get() == nullptr) return 0;
        callback(variable.get(), out);
    } else {
        const TPortRef port(ref);
        auto callback = reinterpret_cast<TRepNameLookupFn>(m_callback);
        if (callback == nullptr || port.get() == nullptr) return 0;
        callback(port.get(), out);
    }
    replaced = 1;
    return 0;
}
