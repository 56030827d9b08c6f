#!/usr/bin/env python3
"""The catalogue check itself: a number passed through a function of the library's own (a member
that logs an object, a lambda, a wrapper of a wrapper) or set in a variable before the look-up
needs its text as much as one passed to the look-up directly."""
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
ALL = [60010, 32842, 12859, 12436, 12435]


class MessagesCheck(unittest.TestCase):
    def problems(self, numbers):
        with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as root:
            os.makedirs(os.path.join(root, "reposit", "kind"))
            with open(os.path.join(root, "reposit", "kind", "log.cpp"), "w") as f:
                f.write(SOURCE)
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


if __name__ == "__main__":
    unittest.main()
