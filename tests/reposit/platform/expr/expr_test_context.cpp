/*
 * Answers the parser's name lookups from in-memory tables and logs each request, so that a test
 * can check both the outcome and the questions asked. A find method first appends a Call to the
 * log, then searches its table; it returns -1 for an absent name, or fills the metadata object it
 * was given and returns 0. Harness joins a parser to such a context: a test fills the tables
 * through ctx(), calls parse(), then reads the tree, the error and the logs. The logs are not
 * cleared between parses.
 */
#include "tests/reposit/platform/expr/expr_test_context.h"

namespace exprtest {

std::string utf8(const QvUChar* s) {
    return QvUString(s).toUtf8();
}

namespace {
// Returns the table key and fills quals on the way. Qualifiers arrive nearest first, so they are
// joined backwards: {"T", ":TD"} with the name "P" gives ":TD." + "T." + "P".
std::string joinKey(const QvUChar* const* qualifiers, const QvUChar* name, std::vector<std::string>& quals) {
    for (const QvUChar* const* q = qualifiers; *q; ++q) quals.push_back(utf8(*q));
    std::string key;
    for (auto it = quals.rbegin(); it != quals.rend(); ++it) key += *it + ".";
    return key + utf8(name);
}
}  // namespace

int TestContext::getConfigIsHighPrecision(int& value) {
    if (highPrecisionAnswer < 0) return -1;
    value = highPrecisionAnswer;
    return 0;
}

int TestContext::getConfigDecMaxPrecision(int& value) {
    if (decMaxPrecisionAnswer < 0) return -1;
    value = decMaxPrecisionAnswer;
    return 0;
}

int TestContext::containsValidTokenMapVar(const QvUChar* text, int start, int& end) {
    tokenTests.push_back("mapvar");
    return XParserContext::containsValidTokenMapVar(text, start, end);
}

int TestContext::containsValidTokenWflowVar(const QvUChar* text, int start, int& end, int& flag) {
    tokenTests.push_back("wflowvar");
    return XParserContext::containsValidTokenWflowVar(text, start, end, flag);
}

int TestContext::findPort(const QvUChar* const* qualifiers, const QvUChar* name, XMetadataPort* port) {
    Call c;
    c.what = "findPort";
    c.name = utf8(name);
    const std::string key = joinKey(qualifiers, name, c.qualifiers);
    calls.push_back(c);
    auto it = ports.find(key);
    if (it == ports.end()) return -1;
    PortAdapter adapter(&it->second);
    // The reference points at the map entry itself. std::map does not move entries on insertion,
    // so it holds until the entry is erased or the context goes.
    port->setPt(&adapter, it->second.portId, QvRef(kPortRefClass, &it->second), 1);
    return 0;
}

int TestContext::findWidget(const QvUChar* const* qualifiers, const QvUChar* name, XMetadataBase** args,
                            XMetadataWidget* widget) {
    Call c;
    c.what = "findWidget";
    c.name = utf8(name);
    const std::string key = joinKey(qualifiers, name, c.qualifiers);
    c.numArgs = widget->getNumArgs();
    c.argsPassed = 0;
    while (args[c.argsPassed]) ++c.argsPassed;
    c.slotsUnset = 0;
    // Counted before the copies below fill the slots, so the log shows them as the parser handed
    // them over.
    for (int i = 0; i < widget->getNumArgs(); ++i) c.slotsUnset += widget->getArgMetadata(i)->isSet() ? 0 : 1;
    calls.push_back(c);
    auto it = widgets.find(key);
    if (it == widgets.end()) return -1;
    for (int i = 0; i < widget->getNumArgs(); ++i)
        XMetadata::copyMetadata(args[i], widget->getArgMetadata(i));
    // A null table entry still resolves the name; the return port is then left unset.
    if (const Port* ret = it->second) {
        PortAdapter adapter(ret);
        widget->getRetPortMetadata()->setPt(&adapter, ret->portId,
                                            QvRef(kPortRefClass, const_cast<Port*>(ret)), 1);
        widget->markRetPortMetadataSet();
    }
    return 0;
}

int TestContext::findMapVar(const QvUChar* name, XMetadataMapVar* var) {
    Call c;
    c.what = "findMapVar";
    c.name = utf8(name);
    calls.push_back(c);
    auto it = mapVars.find(c.name);
    if (it == mapVars.end()) return -1;
    var->setDataType(it->second, 1);
    var->setMapVarType(XMAPVAR_VARIABLE);
    return 0;
}

int TestContext::findWorkflowVar(const QvUChar* name, XMetadataWorkflowVar* var) {
    Call c;
    c.what = "findWorkflowVar";
    c.name = utf8(name);
    calls.push_back(c);
    auto it = workflowVars.find(c.name);
    if (it == workflowVars.end()) return -1;
    var->setDataType(it->second.cType, 1);
    var->setRef(QvRef(kWorkflowVarRefClass, &it->second));
    return 0;
}

Harness::Harness(int workflow) : m_ctx(new TestContext(workflow)) {
    m_parser.setParserContext(m_ctx, 1);
}

Harness::~Harness() {
    delete m_tree;
}

int Harness::parse(const std::u16string& text) {
    delete m_tree;
    // Reset so that the destructor cannot delete the old tree a second time if the parser leaves
    // the pointer alone.
    m_tree = nullptr;
    QvUString error, warning;
    const int rc = m_parser.parse(text.c_str(), &m_tree, error, warning);
    m_error = error.toUtf8();
    return rc;
}

int Harness::parse(const char* text) {
    return parse(QvUString(text).str());
}

}  // namespace exprtest
