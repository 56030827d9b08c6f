#pragma once
// The expression checks of one transformation instance: every port expression, default value,
// expression attribute and router group condition of the instance parsed with the calling
// thread's transformation parser, each problem reported as a numbered catalogue message; and
// the checks of one expression, attribute or default value that a client runs while a user
// edits it.

#include "reposit/platform/i18n/qvustring.h"

class TWidgetInstance;
class TTableField;
class TRepWidget;
class TRepObjectAttr;
class TRepParser;
class zostream;

class TRepWidgetInstanceParser {
  public:
    // Catalogue messages of the checks.
    enum : int {
        MSG_ATTR_PARSE_FAILED = 32956,
        MSG_ATTR_PARSED = 32957,
        MSG_GROUP_PARSE_FAILED = 32958,
        MSG_GROUP_PARSED = 32959,
        MSG_TYPE_MISMATCH = 32960,
        MSG_AGGREGATE_NOT_ALLOWED = 32961,
        MSG_AGGREGATE_IN_VARIABLE = 32962,
        MSG_AGGREGATE_IN_GROUP_BY = 32963,
        MSG_PARSED = 32964,
        MSG_ATTR_AGGREGATE_NOT_ALLOWED = 32965,
        MSG_DEFAULT_NOT_CONSTANT = 32966,
        MSG_DEFAULT_TYPE_MISMATCH = 32967,
        MSG_DEFAULT_PARSED = 32968,
        MSG_PASS_DEFAULT_PARSE_FAILED = 32969,
        MSG_PASS_DEFAULT_TYPE_MISMATCH = 32971,
        MSG_PASS_DEFAULT_PARSED = 32972,
        MSG_PASS_PARSE_FAILED = 32973,
        MSG_PASS_TYPE_MISMATCH = 32974,
        MSG_PASS_AGGREGATE_NOT_ALLOWED = 32975,
        MSG_PASS_AGGREGATE_IN_VARIABLE = 32976,
        MSG_PASS_AGGREGATE_IN_GROUP_BY = 32977,
        MSG_PASS_AGGREGATE_IN_RANK = 32978,
        MSG_PASS_PARSED = 32979,
        MSG_ATTR_TYPE_MISMATCH = 32995,
        MSG_PASS_ATTR_TYPE_MISMATCH = 32996,
    };

    TRepWidgetInstanceParser() = default;
    // instance is borrowed: it holds the parser.
    explicit TRepWidgetInstanceParser(TWidgetInstance* instance) : m_instance(instance) {}
    TRepWidgetInstanceParser(const TRepWidgetInstanceParser&) = default;
    TRepWidgetInstanceParser& operator=(const TRepWidgetInstanceParser&) = default;
    ~TRepWidgetInstanceParser() = default;

    // Reported when instance is null.
    void setInstance(TWidgetInstance* instance);
    void resetInstance() { m_instance = nullptr; }
    TWidgetInstance* getInstance() const { return m_instance; }
    // stream is borrowed and may be null; with verbose on, successes are written too.
    void setOutputStream(zostream* stream, int verbose) {
        m_stream = stream;
        m_verbose = verbose;
    }

    // Every expression, default value, expression attribute and router group condition of the
    // instance: 1 when all parse and fit, else 0. The messages go to stream when one is given.
    [[nodiscard]] int parse(zostream* stream, int verbose);
    // One expression for port of transformation. Failures go to the host (host-message flag
    // set) or the instance's trace stream; success is told to the host when toHost is set.
    // outText, when given, receives the rewritten text. 1 or 0.
    [[nodiscard]] int parse(const QvUChar* text, TRepWidget* transformation, TTableField* port,
                            QvUString* outText, QvUString& outWarning, int toHost);
    // One attribute expression. 1 or 0.
    [[nodiscard]] int parse(const QvUChar* text, QvUString* outText, QvUString& outWarning,
                            TRepObjectAttr* attribute);
    // One default value of port, with the given parser; every message goes to the host. 1 or 0.
    int parseDefaultValue(TRepParser* parser, const QvUChar* text, TTableField* port, QvUString* outText,
                          QvUString& outWarning);

  private:
    int parseAttributes(TRepParser* parser);
    int parseGroupExpressions(TRepParser* parser);
    int parseDefaultValue(TRepParser* parser, TTableField* port);
    int parseExpression(TRepParser* parser, TRepWidget* transformation, TTableField* port);
    // 1 when an expression attribute may take the result, else 0.
    int checkAttrExprTypes(const TRepObjectAttr* attribute, const TTableField* result) const;
    void buildAdjacencyList(TTableField* port);
    // Ports whose expressions the pass does not parse: inputs and rank indexes.
    int skipField(TRepWidget* transformation, TTableField* port) const;
    TRepWidget* getWidget() const;
    int isAggregator() const;
    int isRank() const;

    // The thread's transformation parser, reported when there is none.
    static TRepParser* threadParser();
    // 1 when a port may take the result.
    static int checkTypes(const TTableField* port, const TTableField* result);
    static QvUString portTypeName(const TTableField* port);
    static QvUString foundTypeName(const TTableField* result);
    // The catalogue text of message formatted with the texts given.
    static QvUString messageText(int message, const QvUString& a = QvUString(),
                                 const QvUString& b = QvUString(), const QvUString& c = QvUString(),
                                 const QvUString& d = QvUString());
    // Writes a line to the stream (nothing without one).
    void writeLine(const QvUString& text) const;
    void writeMessage(int message, const QvUString& a = QvUString(), const QvUString& b = QvUString(),
                      const QvUString& c = QvUString(), const QvUString& d = QvUString()) const;
    // To the host when toHost, else as a line on the stream.
    void report(int toHost, const QvUString& text) const;

    TWidgetInstance* m_instance = nullptr;  // not owned
    zostream* m_stream = nullptr;           // not owned
    int m_verbose = 1;
};
