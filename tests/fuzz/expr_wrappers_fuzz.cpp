// Feeds arbitrary text to the expression parser through the repository's wrappers: the thread's
// transformation and workflow parsers (TRepParser), the checks of a transformation instance and of
// a workflow task instance, and the context callbacks (XParserContextCallback) through which the
// parser finds ports, mapping parameters, transformation calls and workflow variables. The
// objects are a small mapping (an expression transformation with ports of three types and an
// instance of it, and a mapping parameter) and a workflow (three variables and a task instance).
// Whatever the text, nothing may crash, leak or read out of bounds, and a text that a check passes
// is written back as a text that passes the same check.
//
// Input: one control byte, then the text as UTF-8. Control bits 0-2 pick the check:
//   0 one port's expression, 1 an expression attribute, 2 a default value, 3 the whole instance
//   with the text as its output port's expression, 4 one workflow expression, 5 the whole task
//   instance with the text as an attribute and a link condition; 6 and 7 as 0 and 4 with the
//   results reported to the host.
// Bit 3: a number is required (workflow checks). Bit 4: high precision.
// Bounds: the input's size (kMaxInput) and the parser's own nesting limit; each check parses the
// text at most a few times.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/iparser.h"
#include "reposit/instances/taskparser.h"
#include "reposit/instances/tparser.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/vars/svarparam.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/consumer/tinyhost.cpp"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 8192;

using fuzzcommon::check;

// Messages are the checks' output, expected by the thousand: none reaches the console.
class QuietHost : public TTinyHost {
  public:
    int reportMessage(int, int, unsigned, ...) override { return 0; }
    int showMessage(unsigned, const QvUChar*, const QvUChar*) override { return 0; }
};

// Finds the workflow's variables by "$$" and name.
class WorkflowVars : public SVarParamManager {
  public:
    int workflowVariableLookup(const QvUString& name, TObject* workflow, TObject*, TObject*& out) override {
        out = nullptr;
        auto* flow = dynamic_cast<TWorkflow*>(workflow);
        if (flow == nullptr) return -1;
        for (TWorkflowVariable* v : flow->getVariables())
            if (QvUString(u"$$") + v->getName() == name) {
                out = v;
                return 0;
            }
        return -1;
    }
};

TWidgetField* addPort(TRepWidget* widget, const char16_t* name, uint32_t id, int type, uint32_t cType) {
    auto* p = new TWidgetField;
    p->m_name = QvUString(name);
    p->m_fieldId = id;
    p->m_portType = type;
    p->m_cDataType = cType;
    p->m_dataType = cType == 1003 ? 12 : cType == 1007 ? 11 : 4;
    widget->addField(p);
    p->setParentTable(widget);
    widget->setHighestFieldId();
    return p;
}

// The mapping side: an expression transformation EXP with ports IN (integer), S (string),
// D (date), V (integer variable) and OUT (integer output), its instance E, a string parameter
// $$P and a variable $$M that keeps a maximum.
struct MappingSide {
    QuietHost host;
    TLoaderMapping mapping{u"m", 1};
    TExpressionWidget* widget = new TExpressionWidget;
    TWidgetField* out = nullptr;
    TWidgetField* in = nullptr;
    TExpressionInstance* instance = new TExpressionInstance;
    zostrstream trace;

    MappingSide() {
        mapping.changeReposit(&host);
        mapping.createVarParamManager(nullptr);
        widget->setName(QvUString(u"EXP"));
        widget->m_objectId = 101;
        mapping.add(widget);
        in = addPort(widget, u"IN", 1, TTableField::PORT_INPUT, 1002);
        addPort(widget, u"S", 2, TTableField::PORT_INPUT, 1003);
        addPort(widget, u"D", 3, TTableField::PORT_INPUT, 1007);
        addPort(widget, u"V", 4, 0x20, 1002);
        out = addPort(widget, u"OUT", 5, TTableField::PORT_OUTPUT, 1002);
        instance->setInstanceName(QvUString(u"E"));
        instance->setInstanceId(mapping.nextInstanceId());
        instance->setMapping(&mapping);
        instance->changeReposit(&host);
        instance->setWidget(widget);
        instance->setAttributes();
        mapping.add(instance);
        instance->setTraceStream(&trace);
        // A string parameter and an aggregating variable.
        addVariable(u"$$P", 1003, 1, TMapVariable::AGG_NONE);
        addVariable(u"$$M", 1002, 0, TMapVariable::AGG_MAX);
    }
    void addVariable(const char16_t* name, uint32_t cType, int isParameter, uint32_t aggregation) {
        auto* variable = new TMapVariable;
        variable->m_name = QvUString(name);
        variable->m_cDataType = cType;
        variable->m_precision = 20;
        variable->m_isParameter = isParameter;
        variable->m_aggregation = aggregation;
        mapping.m_variables.append(variable);
    }
    // The thread's parser forgets its last result, whose references are this mapping's ports.
    ~MappingSide() {
        TRepParserAccess* access = TRepParserAccess::getGlobalParserAccess();
        if (TRepParser* parser = access->peekParser()) parser->reset();
        access->clearParserArrays();
    }
    MappingSide(const MappingSide&) = delete;
    MappingSide& operator=(const MappingSide&) = delete;
};

TRepObjectAttr* expressionAttribute(const QvUString& value) {
    auto* attribute = new TRepObjectAttr;
    attribute->setAttrType(REP_ATTR_EXPRESSION);
    attribute->setAttrName(QvUString(u"A"));
    attribute->setValue(value);
    return attribute;
}

void checkPort(MappingSide& side, const QvUString& text, int toHost) {
    side.instance->setHostMessageFlag(toHost);
    side.instance->initializeForParsing(nullptr);
    QvUString written, warning;
    TRepWidgetInstanceParser& parser = side.instance->getParser();
    if (parser.parse(text.c_str(), side.widget, side.out, &written, warning, toHost) != 1) return;
    QvUString again;
    check(parser.parse(written.c_str(), side.widget, side.out, &again, warning, toHost) == 1,
          "a port expression written back passes again");
}

void checkTransformation(const QvUString& text, int which) {
    MappingSide side;
    switch (which) {
        case 0:
            checkPort(side, text, 0);
            break;
        case 6:
            checkPort(side, text, 1);
            break;
        case 1: {
            TRepObjectAttr* attribute = expressionAttribute(text);
            side.widget->setAttributeTree(attribute);
            QvUString written, error;
            side.instance->initializeForParsing(nullptr);
            // Only a crash is a finding: an expression the parser rejects is expected input.
            (void)side.instance->parse(text, written, error, attribute);
            break;
        }
        case 2: {
            QvUString written, error;
            side.instance->initializeForParsing(nullptr);
            // Only a crash is a finding: an expression the parser rejects is expected input.
            (void)side.instance->parseDefaultValue(text, side.in, written, error);
            break;
        }
        default: {
            auto* eval = new TEvalObject(1, text.c_str());
            eval->m_outputFieldId = 5;
            eval->m_exprType = TEvalObject::EXPR_GENERAL;
            eval->setParent(side.widget);
            side.widget->addEval(eval);
            zostrstream log;
            // Only a crash is a finding: an expression the parser rejects is expected input.
            (void)side.instance->parse(&log, 1);
            break;
        }
    }
}

void checkWorkflow(const QvUString& text, int which, int numericRequired) {
    QuietHost host;
    TWorkflow workflow;
    workflow.createVarParamManager(nullptr);
    const struct {
        uint32_t id;
        const char16_t* name;
        uint32_t type;
    } variables[] = {{1, u"COUNT", 1002}, {2, u"LABEL", 1003}, {3, u"START", 1007}};
    for (const auto& v : variables) {
        auto* variable = new TWorkflowVariable(v.id, QvUString(v.name), 0);
        variable->m_converterType = v.type;
        // Written back under the name the lookup finds, so that a written text reads again.
        variable->m_lookupName = QvUString(u"$$") + QvUString(v.name);
        workflow.addVariable(variable);
    }
    TRepTask task;
    task.m_taskType = which == 5 ? 58 : 59;
    TTaskInstance instance;
    instance.setObjectId(7);
    instance.setObjectName(QvUString(u"T"));
    instance.setTask(&task);
    instance.setWorkflow(&workflow);
    if (which == 7) instance.setHostMessageFlag(1);
    if (which == 5) {
        task.setAttributeRoot(expressionAttribute(text));
        auto* link = new TTaskDependency;
        link->m_fromInstanceId = 7;
        link->m_toInstanceId = 8;
        link->setCondition(new TWorkflowExpr(text));
        instance.addDependency(link);
        zostrstream log;
        // Any answer will do here: only that it stops cleanly counts.
        (void)instance.parse(&log, 1, numericRequired, 0, 0);
    } else {
        QvUString written, message;
        if (instance.parse(text, &written, &message, numericRequired) == 1) {
            QvUString again;
            check(instance.parse(written, &again, &message, numericRequired) == 1,
                  "a workflow expression written back passes again");
        }
    }
    TRepParserAccess* access = TRepParserAccess::getGlobalParserAccess();
    if (TRepParser* parser = access->peekParser()) parser->reset();
    access->clearParserArrays();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    SVarParamManager::registerFactory(QvUString(u"qvrepvar.dll"),
                                      [] { return static_cast<SVarParamManager*>(new WorkflowVars); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const uint8_t control = data[0];
    const QvUString decoded = qvM2U(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Expressions are attribute texts: they never hold a zero unit.
    const QvUString text(decoded.c_str());
    XType::initIsHighPrecisionMode(1, (control & 16) ? 1 : 0);
    const int which = control & 7;
    if (which == 4 || which == 5 || which == 7)
        checkWorkflow(text, which, (control & 8) ? 1 : 0);
    else
        checkTransformation(text, which);
    return 0;
}
