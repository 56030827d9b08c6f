#pragma once
// Small doubles for the comparison row tests: parts whose compareDiff appends one row that says
// who was compared with whom, how, and with which flag, so that a test reads the pairing from
// the row labels.

#include <string>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"

namespace cmptest {

inline std::string utf8(const QvUString& text) {
    return text.toUtf8();
}

// "self>other t<node type> f<flag>", "-" for no other.
inline QvUString callText(const TRepositObject* self, const TRepositObject* other, unsigned char nodeType,
                          int flag) {
    std::string text = utf8(self->getDispName()) + ">" +
                       (other != nullptr ? utf8(other->getDispName()) : "-") + " t" +
                       std::to_string(nodeType) + " f" + std::to_string(flag);
    return QvUString(text.c_str());
}

// A part of kind B whose comparison appends one row labelled with the call.
template <class B>
class Scripted : public B {
  public:
    using B::B;
    int answer = 0;
    int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results, unsigned char nodeType,
                    int flag) override {
        results.append(new TDiffNODE(callText(this, other, nodeType, flag), 0));
        return answer;
    }
};

class ScriptedInstance : public TTaskInstance {
  public:
    ScriptedInstance(uint32_t id, uint32_t type, const char* name) {
        setObjectId(id);
        setObjectType(type);
        setObjectName(QvUString(name));
    }
    int compareInstances(TTaskInstance* other, RWTPtrOrderedVector<TDiffNODE>& results,
                         unsigned char nodeType, int matchById) override {
        results.append(new TDiffNODE(callText(this, other, nodeType, matchById), 0));
        return 0;
    }
};

class ScriptedLogic : public TRepSchedulerLogic {
  public:
    explicit ScriptedLogic(const char* name) : m_name(name) {}
    QvUString getDispName() const override { return m_name; }
    int answer = 0;
    int compareDiff(TRepSchedulerLogic* other, TDiffNODE* parent, unsigned char nodeType, int flag) override {
        parent->addChild(callText(this, other, nodeType, flag), 0);
        return answer;
    }

  private:
    QvUString m_name;
};

// The labels of a list of rows, in order.
inline std::vector<std::string> labels(const RWTPtrOrderedVector<TDiffNODE>* rows) {
    std::vector<std::string> out;
    if (rows == nullptr) return out;
    for (const TDiffNODE* row : *rows) out.push_back(utf8(row->getLabel()));
    return out;
}

inline std::vector<std::string> values(const RWTValOrderedVector<QvUString>& list) {
    std::vector<std::string> out;
    for (const QvUString& text : list) out.push_back(utf8(text));
    return out;
}

inline std::string msg(int number) {
    return "Message " + std::to_string(number);
}

// Owns the rows a comparer appended.
struct Rows {
    RWTPtrOrderedVector<TDiffNODE> list;
    ~Rows() { list.clearAndDestroy(); }
    RWTPtrOrderedVector<TDiffNODE>* ptr() { return &list; }
    TDiffNODE* operator[](size_t i) { return list[i]; }
};

}  // namespace cmptest
