#pragma once
// A host's import feedback that records every call in order, and can ask to cancel.

#include <string>
#include <utility>
#include <vector>

#include "reposit/import/impfeedback.h"

class RefImportFeedBack : public TImportFeedBack {
  public:
    // (call, text); statuses are recorded as "status" with the number as text.
    std::vector<std::pair<std::string, QvUString>> calls;
    std::vector<int> statuses;
    int total = -1;
    int progress = 0;
    int cancel = 0;

    void setTotalCount(int count) override { total = count; }
    void incrementProgress(int step) override { progress += step; }
    void updateStatus(int status, TLookupObject*) override {
        statuses.push_back(status);
        calls.emplace_back("status", QvUString(std::to_string(status).c_str()));
    }
    void showMessage(QvUString text) override { calls.emplace_back("message", text); }
    void showError(QvUString text) override { calls.emplace_back("error", text); }
    void showWarning(QvUString text) override { calls.emplace_back("warning", text); }
    int hasUserCancelled() override { return cancel; }

    std::vector<QvUString> texts(const std::string& call) const {
        std::vector<QvUString> out;
        for (const auto& [name, text] : calls)
            if (name == call) out.push_back(text);
        return out;
    }
};
