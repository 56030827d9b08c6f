#pragma once
// The expression parser bound to one transformation instance: the instance, the stream the
// parse writes to and whether it writes. The parse itself comes with the expression checks;
// until then every parse is reported and fails.

#include "reposit/platform/i18n/qvustring.h"

class TWidgetInstance;
class TTableField;
class TRepObjectAttr;
class zostream;

class TRepWidgetInstanceParser {
  public:
    TRepWidgetInstanceParser() = default;
    TRepWidgetInstanceParser(const TRepWidgetInstanceParser&) = default;
    TRepWidgetInstanceParser& operator=(const TRepWidgetInstanceParser&) = default;
    virtual ~TRepWidgetInstanceParser() = default;

    // The instance is borrowed: it holds the parser.
    void setInstance(TWidgetInstance* instance) { m_instance = instance; }
    TWidgetInstance* getInstance() const { return m_instance; }
    void setOutput(zostream* stream, int on) {
        m_output = stream;
        m_outputOn = on;
    }

    // Each gives 0 when the parse succeeded, else -1.
    virtual int parseAll(zostream* log, int flag);
    virtual int parseAttribute(const QvUString& text, QvUString& outText, QvUString& outError,
                               TRepObjectAttr* attribute);
    virtual int parsePort(const QvUString& text, TTableField* port, QvUString& outText, QvUString& outError,
                          int flag);

  private:
    TWidgetInstance* m_instance = nullptr;  // not owned
    zostream* m_output = nullptr;           // not owned
    int m_outputOn = 0;
};
