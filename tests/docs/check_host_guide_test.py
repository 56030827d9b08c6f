#!/usr/bin/env python3
"""The host-guide check itself: a guide that lists an operation with another type, another
parameter name or a missing parameter fails, as do an unlisted and a stale operation."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_host_guide  # noqa: E402

HEADER = """
class TRepositoryBase {
  public:
    // Fills graph.
    virtual int buildDepGraph(RWTPtrOrderedVector<TDependency>& dependencies, TDepConfig* config,
                              TDepGraph* graph, int flag) = 0;
    virtual unsigned getSourceDBDId(unsigned sourceId) const = 0;
    virtual int withBody(int x) { return x; }
};
"""


def guide(*lines, prose="`buildDepGraph` and `getSourceDBDId`"):
    return prose + "\n\n" + check_host_guide.LIST_HEADING + "\n\n```\n" + "\n".join(lines) + "\n```\n"


GOOD = (
    "int buildDepGraph(RWTPtrOrderedVector<TDependency>& dependencies, TDepConfig* config, TDepGraph* graph, int flag);",
    "unsigned getSourceDBDId(unsigned sourceId) const;",
)


class HostGuideCheck(unittest.TestCase):
    def test_a_guide_listing_every_declaration_passes(self):
        self.assertEqual(check_host_guide.problems(HEADER, guide(*GOOD)), [])

    def test_a_declaration_may_run_over_several_lines(self):
        wrapped = GOOD[0].replace(", TDepGraph*", ",\n    TDepGraph*")
        self.assertEqual(check_host_guide.problems(HEADER, guide(wrapped, GOOD[1])), [])

    def test_each_difference_is_named(self):
        cases = {
            "parameter type": GOOD[0].replace("int flag", "unsigned flag"),
            "parameter name": GOOD[0].replace("int flag", "int mode"),
            "missing parameter": GOOD[0].replace(", int flag", ""),
            "return type": GOOD[0].replace("int buildDepGraph", "unsigned buildDepGraph"),
            "pointer for reference": GOOD[0].replace("TDependency>& dependencies", "TDependency>* dependencies"),
        }
        for what, line in cases.items():
            with self.subTest(what):
                found = check_host_guide.problems(HEADER, guide(line, GOOD[1]))
                self.assertEqual(len(found), 1, found)
                self.assertIn("buildDepGraph", found[0])
        found = check_host_guide.problems(HEADER, guide(GOOD[0], GOOD[1].replace(" const", "")))
        self.assertEqual(len(found), 1, found)

    def test_unlisted_unnamed_and_stale_operations_fail(self):
        self.assertTrue(check_host_guide.problems(HEADER, guide(GOOD[0])))
        self.assertTrue(check_host_guide.problems(HEADER, guide(*GOOD, prose="`buildDepGraph`")))
        stale = guide(*GOOD, "int withBody(int x);")
        self.assertEqual(check_host_guide.problems(HEADER, stale),
                         ["host guide lists withBody, which is not a pure operation"])


if __name__ == "__main__":
    unittest.main()
