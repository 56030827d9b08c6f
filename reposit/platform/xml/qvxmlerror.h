#pragma once
// Parse problems and the handlers that receive them.

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlbase.h"

// One problem found while parsing: what, where (document id, line, column, counted from 1;
// 0 when unknown) and how severe.
class TXMLParseException {
  public:
    TXMLParseException() = default;
    TXMLParseException(TXMLBaseEnums::eErrorType type, const QvUString& message, const QvUString& systemId,
                       unsigned long line, unsigned long column);
    virtual ~TXMLParseException() = default;
    TXMLParseException(const TXMLParseException&) = default;
    TXMLParseException& operator=(const TXMLParseException&) = default;

    TXMLBaseEnums::eErrorType getType() const { return m_type; }
    const QvUString& getMessage() const { return m_message; }
    const QvUString& getSystemId() const { return m_systemId; }
    unsigned long getLineNumber() const { return m_line; }
    unsigned long getColumnNumber() const { return m_column; }

    // One line: severity, document, position and message, e.g.
    //   Error at file "a.xml", line 3, column 7: Unknown element 'FOO'
    // ("Fatal error" and "Warning" for the other severities; no file part for a document
    // without id).
    QvUString getFormattedMessage() const;

  private:
    TXMLBaseEnums::eErrorType m_type = TXMLBaseEnums::eErrError;
    QvUString m_message;
    QvUString m_systemId;
    unsigned long m_line = 0;
    unsigned long m_column = 0;
};

// Receives the problems of a parse. Recoverable errors (validation errors among them) come to
// exception; errors after which the document cannot be read on come to criticalException.
// The parser asks terminate after every problem: non-zero stops the parse. The parser's
// warnings are not reported.
class TXMLErrorHandler {
  public:
    virtual ~TXMLErrorHandler() = default;
    virtual void criticalException(const TXMLParseException& e) = 0;
    virtual void exception(const TXMLParseException& e) = 0;
    virtual int terminate() = 0;
    virtual void reset() = 0;
};

// Counts the problems and keeps the last one. A critical exception is recorded as such and
// then also passed to exception (through the virtual call), so a handler that overrides only
// exception sees every problem. terminate answers 1 once a critical exception was seen; plain
// errors let the parse go on, so every problem of a document is reported.
class TXMLDefaultErrorHandler : public TXMLErrorHandler {
  public:
    TXMLDefaultErrorHandler() = default;
    ~TXMLDefaultErrorHandler() override = default;
    TXMLDefaultErrorHandler(const TXMLDefaultErrorHandler&) = default;
    TXMLDefaultErrorHandler& operator=(const TXMLDefaultErrorHandler&) = default;

    void criticalException(const TXMLParseException& e) override;
    void exception(const TXMLParseException& e) override;
    int terminate() override { return m_criticalCount > 0 ? 1 : 0; }
    void reset() override;

    // Problems since the last reset, critical ones included.
    unsigned getErrorCount() const { return m_errorCount; }
    unsigned getCriticalCount() const { return m_criticalCount; }
    // The last problem; a default exception when there was none.
    const TXMLParseException& getLastException() const { return m_last; }

  private:
    unsigned m_errorCount = 0;
    unsigned m_criticalCount = 0;
    TXMLParseException m_last;
};
