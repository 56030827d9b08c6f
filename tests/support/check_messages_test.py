#!/usr/bin/env python3
"""The catalogue check itself: a number passed through a function of the library's own (a member
that logs an object, a lambda, a wrapper of a wrapper), set in a variable before the look-up or
picked from a table of rows needs its text as much as one passed to the look-up directly."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_messages  # noqa: E402

SOURCE = """
#include "reposit/kind/log.h"
void TLog::logObject(int message, TRepositObject* object) {
    *m_stream << QvUString::format(qvGetMsg(message).c_str(), object->name().c_str());
}
static QvUString line(int number) { return qvGetMsg(number); }
static QvUString twice(const QvUString& prefix, int which) { return prefix + line(which); }
void TLog::run(int result) {
    logObject(60010, m_object);
    auto report = [&](int code, int number) { m_text = qvGetMsg(number); };
    report(1, 32842);
    m_text = twice(u"x", 12859);
    int closing = 12436;
    if (result == 0) closing = 12435;
    m_text = line(closing);
    m_text = qvGetMsg(1);  // below the catalogue's range
}
"""
# Numbers kept in tables and emitted later: a column of an array of rows whose struct another file
# declares, a column of an unnamed struct's rows, a constant row given by member names, a row of
# rows, an array of numbers reached through a pointer, and a choice between a wrapper's parameters.
HEADER = """
struct Step { int kind; int heading, closing; };
struct Pair { int ok; int fail; };
"""
TABLES = """
#include "reposit/kind/step.h"
const Step kSteps[] = {{1, 41001, 41002}, {2, 41003, 41004}};
constexpr Pair kSaved{.ok = 41005, .fail = 41006};
struct Lists { Pair first; Pair second; };
constexpr Lists kLists{{41007, 41008}, {41009, 41010}};
static QvUString either(bool good, int okMessage, int failMessage) {
    return qvGetMsg(good ? okMessage : failMessage);
}
void TLog::steps(int result) {
    for (const Step& step : kSteps) m_text = qvGetMsg(step.heading) + qvGetMsg(step.closing);
    const struct {
        bool failed;
        int logMessage;
    } rules[] = {{result == 0, 41011}, {result != 0, 41012}};
    for (const auto& rule : rules) m_text = qvGetMsg(rule.logMessage);
    m_text = qvGetMsg(result == 0 ? kSaved.ok : kSaved.fail);
    m_text = qvGetMsg(kLists.second.fail);
    static const int kAnd[2] = {41013, 41014};
    static const int kOr[2] = {41015, 41016};
    const int* texts = result == 0 ? kAnd : kOr;
    m_text = qvGetMsg(texts[1]);
    m_text = either(result == 0, 41017, 41018);
}
"""
# The first pair of kLists is never emitted and needs no text.
ALL = [60010, 32842, 12859, 12436, 12435] + [n for n in range(41001, 41019) if n not in (41007, 41008)]


class MessagesCheck(unittest.TestCase):
    def problems(self, numbers):
        with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as root:
            os.makedirs(os.path.join(root, "reposit", "kind"))
            for name, text in (("log.cpp", SOURCE), ("step.h", HEADER), ("table.cpp", TABLES)):
                with open(os.path.join(root, "reposit", "kind", name), "w") as f:
                    f.write(text)
            catalogue = os.path.join(root, "messages.cat")
            with open(catalogue, "w") as f:
                f.write("".join(f"{n}\ttext %s\n" for n in numbers))
            return check_messages.problems(root, catalogue)

    def test_every_number_with_a_text_passes(self):
        self.assertEqual(self.problems(ALL), [])

    def test_each_number_without_a_text_is_named(self):
        for missing in ALL:
            with self.subTest(missing=missing):
                found = self.problems([n for n in ALL if n != missing])
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"message {missing} has no text", found[0])


def problems_in(name, source, texts):
    """The check's findings for one source file of the library and a catalogue of texts by number."""
    with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as root:
        os.makedirs(os.path.join(root, "reposit", "kind"))
        with open(os.path.join(root, "reposit", "kind", name), "w") as f:
            f.write(source)
        catalogue = os.path.join(root, "messages.cat")
        with open(catalogue, "w") as f:
            f.write("".join(f"{n}\t{text}\n" for n, text in texts.items()))
        return check_messages.problems(root, catalogue)


# Wrappers that pass the arguments after the number on to the format: a pack, C varargs handed on
# as a va_list through a cast, and an overload whose number stands elsewhere.
FORWARDING = """
static QvUString formatV(unsigned number, va_list args) {
    QvUString text;
    text.vsprint(qvGetMsg(static_cast<int>(number)).c_str(), args);
    return text;
}
void say(zostream* log, unsigned number, ...) {
    va_list args;
    va_start(args, number);
    *log << formatV(number, args);
    va_end(args);
}
void say(zostream* log, TFeedback* feedback, int kind, unsigned number, ...) {
    va_list args;
    va_start(args, number);
    *log << formatV(number, args);
    va_end(args);
}
template <class... Args>
int refuse(TContext* context, int number, Args... args) {
    say(context->log(), number, args...);
    return 0;
}
void TReader::read() {
    refuse(m_context, 43001, m_name.c_str());
    refuse(m_context, 43002, m_name.c_str(), m_type.c_str());
    say(m_log, 43003, m_id, 200000);
    say(m_log, m_feedback, 2, 43004, m_name.c_str());
}
"""


class ForwardedArguments(unittest.TestCase):
    def problems(self, texts):
        return problems_in("reader.cpp", FORWARDING, texts)

    def test_a_text_that_takes_what_each_call_passes_passes(self):
        texts = {43001: "one %s", 43002: "two %s, %s", 43003: "ids %u, %u", 43004: "named %s"}
        self.assertEqual(self.problems(texts), [])

    def test_a_text_that_drops_or_lacks_an_argument_is_named(self):
        for number, text in ((43001, "none"), (43002, "one %s"), (43003, "three %u %u %u"), (43004, "none")):
            with self.subTest(number=number):
                texts = {43001: "one %s", 43002: "two %s, %s", 43003: "ids %u, %u", 43004: "named %s"}
                texts[number] = text
                found = self.problems(texts)
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"message {number} takes", found[0])


# A check that formats its log text with the value it checked and its caller's text with nothing
# of the caller's, reached through a lambda and a function of its own.
CHECKS = """
int reportValidationError(zostream* log, QvUString* error, const QvUChar* value, int logMessage,
                          int textMessage, const QvUChar* objectName) {
    if (log != nullptr) *log << QvUString::format(qvGetMsg(logMessage).c_str(), value);
    else *error = QvUString::format(qvGetMsg(textMessage).c_str(), value);
    return 1;
}
static int range(zostream* log, QvUString* error, int logMessage, int textMessage) {
    return reportValidationError(log, error, u"EXP", logMessage, textMessage, nullptr);
}
void TExpr::validate(zostream* log, QvUString* error) {
    auto fail = [&](int logMessage, int textMessage) {
        reportValidationError(log, error, m_name.c_str(), logMessage, textMessage, nullptr);
    };
    fail(44001, 44002);
    range(log, error, 44003, 44004);
}
"""


class CheckedValues(unittest.TestCase):
    def problems(self, texts):
        return problems_in("checks.cpp", CHECKS, texts)

    def test_a_log_text_must_name_the_value_and_a_callers_text_may(self):
        good = {44001: "no input: %s", 44002: "no input", 44003: "range: %s", 44004: "range: %s"}
        self.assertEqual(self.problems(good), [])
        for number, text in ((44001, "no input"), (44003, "range"), (44004, "range: %s %s")):
            with self.subTest(number=number):
                found = self.problems({**good, number: text})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"message {number} takes", found[0])


if __name__ == "__main__":
    unittest.main()
