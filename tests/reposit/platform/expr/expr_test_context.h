#pragma once
// A parser context for the tests, derived from the real one: it resolves names from small tables
// and records every call the parser makes, so that tests see the call protocol.

#include <map>
#include <string>
#include <vector>

#include "reposit/platform/expr/xparser.h"

namespace exprtest {

// The caller's objects that references point at.
struct Port {
    std::string name;
    int cType = XTYPE_INTEGER;
    int chars = 0;
    int scale = 0;
    int portType = 1;
    int portId = 0;
};
struct WorkflowVar {
    std::string name;
    int cType = XTYPE_INTEGER;
};

constexpr int kPortRefClass = 4;
constexpr int kWorkflowVarRefClass = 5;

// Describes a port as the caller's table-field adapter does.
class PortAdapter : public XMetadataBase {
  public:
    explicit PortAdapter(const Port* port) : m_port(port) {}
    int getClassId() const override { return XCLASS_TABLE_FIELD_METADATA; }
    int getCDataTypeV() const override { return m_port->cType; }
    int getLengthV() const override { return m_port->chars; }
    int getScaleV() const override { return m_port->scale; }
    int getArgTypeV() const override { return m_port->portType; }

  private:
    const Port* m_port;
};

struct Call {
    std::string what;                     // "findPort", "findWidget", ...
    std::string name;                     // as passed
    std::vector<std::string> qualifiers;  // as passed, nearest first
    int numArgs = -1;                     // findWidget: the widget's getNumArgs
    int argsPassed = -1;                  // findWidget: entries before the null terminator
    int slotsUnset = -1;                  // findWidget: argument slots not yet set
};

std::string utf8(const QvUChar* s);

class TestContext : public XParserContext {
  public:
    explicit TestContext(int workflow = 0) : XParserContext(workflow) {}

    // Tables the lookups answer from, keyed by the name as the parser passes it; a port key
    // includes its qualifiers joined by '.' as written ("T.P", ":TD.T.P").
    std::map<std::string, Port> ports;
    std::map<std::string, WorkflowVar> workflowVars;
    std::map<std::string, int> mapVars;  // name -> C data type
    // Called names that resolve, and the return port each gives (none: no return port).
    std::map<std::string, const Port*> widgets;
    int highPrecisionAnswer = -1;  // -1: no answer
    int decMaxPrecisionAnswer = -1;

    std::vector<Call> calls;
    std::vector<std::string> tokenTests;  // "mapvar" / "wflowvar" at each ask

    int getConfigIsHighPrecision(int& value) override;
    int getConfigDecMaxPrecision(int& value) override;
    int containsValidTokenMapVar(const QvUChar* text, int start, int& end) override;
    int containsValidTokenWflowVar(const QvUChar* text, int start, int& end, int& flag) override;
    int findPort(const QvUChar* const* qualifiers, const QvUChar* name, XMetadataPort* port) override;
    int findWidget(const QvUChar* const* qualifiers, const QvUChar* name, XMetadataBase** args,
                   XMetadataWidget* widget) override;
    int findMapVar(const QvUChar* name, XMetadataMapVar* var) override;
    int findWorkflowVar(const QvUChar* name, XMetadataWorkflowVar* var) override;

    // Exposes the protected configuration hook.
    int applyConfigs() { return initParserConfigsPv(); }
};

// A parser owning a TestContext; parse() keeps the last tree and error.
class Harness {
  public:
    explicit Harness(int workflow = 0);
    ~Harness();
    TestContext& ctx() { return *m_ctx; }
    // 0 on success, with tree() set.
    int parse(const std::u16string& text);
    int parse(const char* text);
    XParsedTree* tree() { return m_tree; }
    const std::string& error() const { return m_error; }
    int resultType() const { return XParser::getResultCDataType(m_tree); }

  private:
    XParser m_parser;
    TestContext* m_ctx;
    XParsedTree* m_tree = nullptr;
    std::string m_error;
};

}  // namespace exprtest
