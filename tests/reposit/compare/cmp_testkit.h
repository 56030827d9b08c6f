#pragma once
// What a comparison sends to the host's deployment callback, recorded for the compare tests.

#include <string>
#include <vector>

#include "reposit/deployment/depmsg.h"
#include "reposit/object/basictypes.h"
#include "reposit/platform/i18n/qvustring.h"

namespace cmp_test {

struct Sent {
    short code = 0;
    int value = 0;
    bool isText = false;
    QvUString text;
    int number = 0;
    TRepositoryBase* repository = nullptr;
};

inline std::vector<Sent>& sent() {
    static std::vector<Sent> messages;
    return messages;
}

inline int record(short code, int value, TObject* payload, TRepositoryBase* repository, TObject*&) {
    Sent s;
    s.code = code;
    s.value = value;
    s.repository = repository;
    if (auto* text = dynamic_cast<QvUStringObj*>(payload)) {
        s.isText = true;
        s.text = text->getVal();
    } else if (auto* number = dynamic_cast<QvInteger*>(payload)) {
        s.number = number->getVal();
    }
    sent().push_back(s);
    return 0;
}

// Installs the recorder for one test and removes it afterwards.
class Recorder {
  public:
    Recorder() {
        sent().clear();
        setDeployMessageFP(&record);
    }
    ~Recorder() {
        setDeployMessageFP(nullptr);
        sent().clear();
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    const std::vector<Sent>& messages() const { return sent(); }
    // Every text of code 302 joined, in the order sent.
    QvUString report() const {
        QvUString all;
        for (const Sent& s : sent())
            if (s.code == 302) all += s.text;
        return all;
    }
};

}  // namespace cmp_test
