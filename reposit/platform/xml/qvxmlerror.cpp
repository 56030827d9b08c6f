/*
 * Formats a parse problem as one line of text and keeps the default handler's counts and last
 * problem.
 */
#include "reposit/platform/xml/qvxmlerror.h"

TXMLParseException::TXMLParseException(TXMLBaseEnums::eErrorType type, const QvUString& message,
                                       const QvUString& systemId, unsigned long line, unsigned long column)
    : m_type(type), m_message(message), m_systemId(systemId), m_line(line), m_column(column) {}

QvUString TXMLParseException::getFormattedMessage() const {
    const QvUChar* severity = m_type == TXMLBaseEnums::eErrFatal     ? u"Fatal error"
                              : m_type == TXMLBaseEnums::eErrWarning ? u"Warning"
                                                                     : u"Error";
    QvUString out(severity);
    if (!m_systemId.isEmpty()) out += QvUString(u" at file \"") + m_systemId + u"\"";
    out += QvUString::format(u"%s line %lu, column %lu: ", m_systemId.isEmpty() ? u" at" : u",", m_line,
                             m_column);
    out += m_message;
    return out;
}

void TXMLDefaultErrorHandler::criticalException(const TXMLParseException& e) {
    ++m_criticalCount;
    // Counts the same problem in m_errorCount too and stores it in m_last, unless an override does
    // otherwise.
    exception(e);
}

void TXMLDefaultErrorHandler::exception(const TXMLParseException& e) {
    ++m_errorCount;
    m_last = e;
}

void TXMLDefaultErrorHandler::reset() {
    m_errorCount = 0;
    // With this back at zero, terminate answers 0 again.
    m_criticalCount = 0;
    m_last = TXMLParseException();
}
