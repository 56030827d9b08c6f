#pragma once
// The pairing shared by every list step of the table-object comparer: each item of the first
// list takes the first still unmatched item of the second list with the same key, in list order;
// what the second list keeps afterwards is paired with nothing. The second list is indexed by key
// once, so a step runs in time linear in its lists (on average) instead of rescanning the second
// list for every item of the first, with the very same pairs.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"

class TRepWidget;
class TTableField;

namespace tobjdiff {

// A transformation's port expressions and live ports by port id, answering as
// TRepWidget::getExpression and TRepWidget::getField do, each in constant time.
class PortLookup {
  public:
    explicit PortLookup(const TRepWidget* widget);
    QvUString expression(uint32_t portId) const;
    TTableField* port(uint32_t portId) const;

  private:
    QvUString m_firstExpression;  // what port id 0 answers
    std::unordered_map<uint32_t, QvUString> m_expressions;
    std::unordered_map<uint32_t, TTableField*> m_ports;
};

// How two items are told to be the same: by their ids, or by their names ignoring case.
enum class MatchBy { Id, Name };

// Calls visit(first, second) for every pair (second null when unmatched), then visit(null, second)
// for each unmatched item of the second list, in order. visit answers 1 when the record it built
// differs; the OR of the answers is returned, and in quick mode the walk stops once it is 1.
// idOf and nameOf give an item's id and name.
template <class A, class B, class IdOf, class NameOf, class Visit>
int pairLists(const std::vector<A*>& first, const std::vector<B*>& second, MatchBy by, int quick, IdOf idOf,
              NameOf nameOf, Visit visit) {
    struct Bucket {
        std::vector<size_t> positions;
        size_t next = 0;
        size_t take() { return next < positions.size() ? positions[next++] : static_cast<size_t>(-1); }
    };
    std::unordered_map<uint32_t, Bucket> byId;
    std::unordered_map<QvUString, Bucket, QvUStringNoCaseHash, QvUStringNoCaseEqual> byName;
    for (size_t j = 0; j < second.size(); ++j) {
        if (by == MatchBy::Id)
            byId[idOf(second[j])].positions.push_back(j);
        else
            byName[nameOf(second[j])].positions.push_back(j);
    }
    std::vector<char> taken(second.size(), 0);
    int result = 0;
    for (A* item : first) {
        size_t j = static_cast<size_t>(-1);
        if (by == MatchBy::Id) {
            auto it = byId.find(idOf(item));
            if (it != byId.end()) j = it->second.take();
        } else {
            auto it = byName.find(nameOf(item));
            if (it != byName.end()) j = it->second.take();
        }
        B* match = nullptr;
        if (j != static_cast<size_t>(-1)) {
            taken[j] = 1;
            match = second[j];
        }
        result |= visit(item, match) ? 1 : 0;
        if (quick && result) return result;
    }
    for (size_t j = 0; j < second.size(); ++j) {
        if (taken[j]) continue;
        result |= visit(static_cast<A*>(nullptr), second[j]) ? 1 : 0;
        if (quick && result) return result;
    }
    return result;
}

}  // namespace tobjdiff
