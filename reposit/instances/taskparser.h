#pragma once
// The expression checks of one task instance of a workflow: its expression attributes, the
// conditions of the links that leave it, the assignments of an assignment task and the
// parameters of a worklet, parsed with the calling thread's workflow parser. Each problem is a
// numbered catalogue message, written to the stream when one is set; whether an item passed
// never depends on the stream.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class TTaskInstance;
class TRepTask;
class TRepParser;
class zostream;

class TRepTaskInstanceParser {
  public:
    TRepTaskInstanceParser() = default;
    // The instance is borrowed: it holds the parser.
    explicit TRepTaskInstanceParser(TTaskInstance* instance) : m_instance(instance) {}
    TRepTaskInstanceParser(const TRepTaskInstanceParser&) = default;
    TRepTaskInstanceParser& operator=(const TRepTaskInstanceParser&) = default;
    ~TRepTaskInstanceParser() = default;

    void setInstance(TTaskInstance* instance);
    void resetInstance() { m_instance = nullptr; }
    TTaskInstance* getInstance() const { return m_instance; }
    // Where messages go (not owned, may be null), and whether successes are reported too.
    void setOutputStream(zostream* stream, int verbose);

    // The whole pass: the expression attributes (with the assignments or parameters), unless
    // skipAttributes, and the conditions of the links that leave the instance, unless
    // skipDependencies. With numericRequired the attributes and assignments must give numbers
    // (or NULL). 1 when everything parsed, else 0.
    [[nodiscard]] int parse(zostream* stream, int verbose, int numericRequired, int skipDependencies,
                            int skipAttributes);
    // One expression, as a client checks it while it is edited: 1 with the expression written
    // back with the workflow names in outText (when given) and the success message in outMessage
    // (when given); else 0, with a parse error in outMessage. Messages also go to the host when
    // the instance's host-message flag is set.
    [[nodiscard]] int parse(const QvUString& text, QvUString* outText, QvUString* outMessage,
                            int numericRequired);
    // One expression reported to the instance's message stream, or to the host when the
    // instance's host-message flag is set or it has no stream: 1 with the expression written
    // back in outText and the parser's warning in outWarning (each when given), else 0.
    int parseExpression(TRepParser* parser, const QvUChar* text, QvUString* outText, QvUString* outWarning);

    // Steps of the pass; each 1 when every item parsed, else 0.
    int parseAttributes(TRepParser* parser, int numericRequired);
    int parseDependencies(TRepParser* parser);
    int parseAssignmentTask(TRepParser* parser, int numericRequired);
    // numericRequired is not read: parameters name variables, they are not parsed.
    int parseWorkletTask(TRepParser* parser, int numericRequired);

  private:
    TRepTask* getTask() const;
    // Writes the catalogue message number with its texts, then (when given) detail, each on a
    // line of its own; nothing without a stream.
    template <class... Texts>
    void report(int number, const QvUString* detail, const Texts&... texts) const;
    void sendToHost(const QvUString& text) const;

    TTaskInstance* m_instance = nullptr;  // not owned
    zostream* m_stream = nullptr;         // not owned
    int m_verbose = 1;
};
