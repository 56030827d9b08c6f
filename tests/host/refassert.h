#pragma once
// Records failed-assertion reports for the life of the scope instead of printing them, so a test
// can check that misuse was reported (and how often). Restores the previous handler afterwards.

#include <string>
#include <vector>

#include "reposit/platform/assert/qvassert.h"

struct RefAssertReport {
    std::string file;
    int line = 0;
};

class RefAssertScope {
  public:
    RefAssertScope();
    ~RefAssertScope();
    RefAssertScope(const RefAssertScope&) = delete;
    RefAssertScope& operator=(const RefAssertScope&) = delete;

    size_t count() const;
    const std::vector<RefAssertReport>& reports() const;
    // Where each report came from, "file:line" one per line: what a failed check prints.
    std::string sites() const;
    void clear();

  private:
    QvAssertHandler m_previous;
};
