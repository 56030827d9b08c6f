#pragma once
// The parser context that the library's expression parser calls back while it parses an
// expression of a transformation instance or of a workflow task instance: it holds the current
// instance and the lookups the parser access installed, answers the parser's configuration
// questions and describes found ports, mapping variables and workflow variables to the parser.
// The reference replacer works the other way: it supplies the text of each reference when a
// parsed expression is written back.

#include "reposit/platform/expr/xparser.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvref.h"

class TTableField;
class TRepWidget;
class TMapVariable;
class TWorkflowVariable;

// The lookups, as installed in every parser. Contexts are the instance (a TWidgetInstance) or
// the task instance (a TTaskInstance) being parsed; qualifier lists are null-terminated, nearest
// qualifier first. Each lookup clears its outputs and sets them when it finds something.
using TRepFieldLookupFn = void (*)(void* context, const QvUChar* const* qualifiers, const QvUChar* name,
                                   TTableField** port, void** buffer1, short** buffer2, void** buffer3);
using TRepFunctionLookupFn = void (*)(void* context, const QvUChar* const* qualifiers, const QvUChar* name,
                                      XMetadataBase** args, TRepWidget** widget, void** buffer);
using TRepNameLookupFn = void (*)(TTableField* port, QvUString& text);
using TRepBufferInitFn = void (*)(void* context, void* array1, void* array2, void** buffer1, void** buffer2);
using TRepLookupLookupFn = int (*)(void* context, XMetadataBase** args, void** buffer);
using TRepParamLookupFn = void (*)(void* context, const QvUChar* name, const TMapVariable** variable,
                                   int* aggContext, void** buffer1, void** buffer2, void** buffer3,
                                   void** buffer4, XMutex** mutex);
using TRepWflowVarLookupFn = void (*)(void* context, const QvUChar* name, const TWorkflowVariable** variable,
                                      void** buffer1, void** buffer2);
using TRepWflowNameLookupFn = void (*)(const TWorkflowVariable* variable, QvUString& text);

// How references travel inside the parser.
constexpr int XREF_CLASS_PORT = 4;
constexpr int XREF_CLASS_WORKFLOW_VAR = 5;
using TPortRef = QvTypedRef<TTableField, XREF_CLASS_PORT>;
using TWorkflowVarRef = QvTypedRef<TWorkflowVariable, XREF_CLASS_WORKFLOW_VAR>;

// The transformation half of a context, as one record.
struct XWidgetCallbackInfo {
    XConfigManagerBase* m_configManager = nullptr;  // not owned
    void* m_widget = nullptr;                       // not owned
    TRepFieldLookupFn m_fieldLookup = nullptr;
    TRepFunctionLookupFn m_functionLookup = nullptr;
    TRepLookupLookupFn m_lookupLookup = nullptr;
    TRepParamLookupFn m_paramLookup = nullptr;
    int m_isAscii = 1;
    int m_isHighPrecision = 1;
};

class XParserContextCallback : public XParserContext {
  public:
    // Also sets the calling thread's high-precision mode (never on for a workflow context).
    explicit XParserContextCallback(int isWorkflowExpr = 0, XConfigManagerBase* configManager = nullptr,
                                    int highPrecision = 0);
    XParserContextCallback(const XParserContextCallback&) = default;
    XParserContextCallback& operator=(const XParserContextCallback&) = default;
    ~XParserContextCallback() override;

    // Each sets its own lookups and clears the others.
    void setWidgetCallback(TRepFieldLookupFn field, TRepParamLookupFn param, TRepFunctionLookupFn function,
                           TRepLookupLookupFn lookup);
    void setWflowCallback(TRepWflowVarLookupFn workflowVar);
    void setCallbackFunctions(TRepFieldLookupFn field, TRepParamLookupFn param, TRepFunctionLookupFn function,
                              TRepLookupLookupFn lookup, TRepWflowVarLookupFn workflowVar);

    // A new instance context resets the aggregation level the parser keeps for it.
    void setWidget(void* widget);
    void setWflow(void* taskInstance) { m_wflow = taskInstance; }
    void* getWidget() const { return m_widget; }
    void* getWflow() const { return m_wflow; }
    XConfigManagerBase* getConfigManager() const { return m_configManager; }

    // Stores both flags and applies them to the calling thread: 0, or -1.
    [[nodiscard]] int initParserConfigs(int isAscii, int isHighPrecision);
    void getWidgetCallbackInfo(XWidgetCallbackInfo& info) const;
    void setWidgetCallbackInfo(const XWidgetCallbackInfo& info);

    static void tableFieldToXMetadataPort(TTableField* field, XMetadataPort* port, int withReference);
    static void xMetadataToTableField(const XMetadata* metadata, TTableField* field);

    [[nodiscard]] int getConfigIsAscii(int& value) override;
    [[nodiscard]] int getConfigIsHighPrecision(int& value) override;
    [[nodiscard]] int getConfigDecMaxPrecision(int& value) override;
    [[nodiscard]] int getConfigDebugPrintLevel(int& value) override;
    int containsValidTokenMapVar(const QvUChar* text, int start, int& end) override;
    int containsValidTokenWflowVar(const QvUChar* text, int start, int& end, int& flag) override;
    [[nodiscard]] int findPort(const QvUChar* const* qualifiers, const QvUChar* name,
                               XMetadataPort* port) override;
    [[nodiscard]] int findWidget(const QvUChar* const* qualifiers, const QvUChar* name, XMetadataBase** args,
                                 XMetadataWidget* widget) override;
    [[nodiscard]] int findMapVar(const QvUChar* name, XMetadataMapVar* var) override;
    [[nodiscard]] int findWorkflowVar(const QvUChar* name, XMetadataWorkflowVar* var) override;

  private:
    XConfigManagerBase* m_configManager = nullptr;  // not owned
    void* m_widget = nullptr;                       // not owned
    TRepFieldLookupFn m_fieldLookup = nullptr;
    TRepFunctionLookupFn m_functionLookup = nullptr;
    TRepLookupLookupFn m_lookupLookup = nullptr;
    TRepParamLookupFn m_paramLookup = nullptr;
    void* m_wflow = nullptr;  // not owned
    TRepWflowVarLookupFn m_wflowVarLookup = nullptr;
    int m_isAscii = 1;
    int m_isHighPrecision = 1;
};

// Names each port (or, with the workflow flag, each workflow variable) of a tree being written
// back through the name lookup it was given.
class XRefReplacerCallback : public XRefReplacer {
  public:
    // Any function pointer type, converted back by the workflow flag.
    using AnyFn = void (*)();

    XRefReplacerCallback() = default;
    XRefReplacerCallback(TRepNameLookupFn nameLookup, int isWorkflow);
    XRefReplacerCallback(TRepWflowNameLookupFn nameLookup, int isWorkflow);
    XRefReplacerCallback(const XRefReplacerCallback&) = default;
    XRefReplacerCallback& operator=(const XRefReplacerCallback&) = default;
    ~XRefReplacerCallback() override;

    void setCallback(TRepNameLookupFn nameLookup) { m_callback = reinterpret_cast<AnyFn>(nameLookup); }
    void setCallback(TRepWflowNameLookupFn nameLookup) { m_callback = reinterpret_cast<AnyFn>(nameLookup); }

    // Kind other than a variable: -1, nothing written.
    [[nodiscard]] int replace(const XRefInfo& info, EXRefInfoType kind, QvUString& out,
                              int& replaced) override;
    int expectWidgetRef() override { return 0; }

  private:
    AnyFn m_callback = nullptr;
    int m_isWorkflow = 0;
};
