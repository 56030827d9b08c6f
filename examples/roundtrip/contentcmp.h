#pragma once
// The example's comparison of two stored copies of one object through the library's content
// comparers: the table-object comparer for sources, targets and transformations, the mapping
// comparer for mappings and mapplets. Every difference becomes one line; a difference that only
// says the two copies live in different repositories is expected, since an import or a deployment
// puts its copy in a repository of its own, and is counted apart.

#include <string>
#include <vector>

class TRepositObject;

struct ContentDifference {
    std::string object;  // the compared object's name
    std::string text;    // what differs
    bool expected = false;
};

// Compares `mine` with `theirs` (the same object read from two repositories) and appends every
// difference to `out`. Objects of other kinds are not compared: 0 and nothing appended. Returns 1
// when the kind was compared, -1 with `why` set when a comparer could not run.
int compareStoredContents(TRepositObject* mine, TRepositObject* theirs, std::vector<ContentDifference>& out,
                          std::string& why);
