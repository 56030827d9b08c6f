#pragma once
// Shared pieces of the tests of deployment groups, labels and queries: a reference host that
// names object types, a cache manager that hands out ids of its own, and catalogue texts that
// show each message's number and arguments.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refrepository.h"

namespace depobj_test {

// A reference host that knows the display names of the object types a test gives it.
class TypedHost : public TRefRepository {
  public:
    void nameType(unsigned type, const QvUString& name) {
        auto entry = std::make_unique<TRepObjectType>();
        entry->setObjectType(type);
        entry->setObjectName(name);
        m_types[type] = std::move(entry);
    }
    TRepObjectType* getObjectType(unsigned type) const override {
        auto it = m_types.find(type);
        return it == m_types.end() ? nullptr : it->second.get();
    }

  private:
    std::map<unsigned, std::unique_ptr<TRepObjectType>> m_types;
};

// A cache manager whose sequences answer `next` (or fail with -1 when `fail` is set), keeping the
// names asked for.
class SequenceCache : public TCacheManager {
  public:
    TRepositoryBase* getRepository() const override { return nullptr; }
    int getNextSequence(const char* name, unsigned* first, unsigned count) override {
        asked.emplace_back(name ? name : "");
        counts.push_back(count);
        if (fail) return -1;
        *first = next;
        return 0;
    }
    std::vector<std::string> asked;
    std::vector<unsigned> counts;
    unsigned next = 900;
    bool fail = false;
};

// Catalogue texts: the number, then the arguments, so a test compares exactly what was formed.
class MessageTexts {
  public:
    MessageTexts() {
        const std::pair<int, const char16_t*> texts[] = {
            {32494, u"32494"},
            {32496, u"32496 %c"},
            {32497, u"32497 %c"},
            {32498, u"32498"},
            {32500, u"32500"},
            {32502, u"32502 %s"},
            {32503, u"32503 %s %s"},
            {32994, u"32994"},
            {12014, u"12014"},
            {22540, u"22540 %s"},
            {22541, u"22541 %s %s"},
            {22542, u"private"},
            {22543, u"public"},
            {22544, u"other"},
            {22545, u"New Query"},
            {51360, u"51360 %s"},
            {51361, u"51361 %s"},
            {51362, u"51362 %s"},
            {51363, u"51363 %s"},
            {51375, u"51375 %s"},
            {51376, u"51376 %s"},
            {22600, u"22600 %s"},
            {22601, u"22601 %s"},
            {22602, u"22602 %s %s"},
            {22603, u"22603 %s %s %d %s"},
            {22619, u"22619 %s %s"},
            {22620, u"22620 %s"},
            {22669, u"22669 %s %s %d %s"},
            {12710, u"(undescribed)"},
            {22518, u"[22518 %s]"},
            {22519, u"[22519 %d]"},
            {22520, u"|"},
            {22521, u"[22521]"},
            {22522, u"[22522]"},
            {22523, u"[22523]"},
            {22524, u"[22524 %d %d]"},
            {22525, u"[22525 %d]"},
            {22526, u"[22526 %d]"},
            {22527, u"[22527 %s]"},
            {22528, u"[22528 %s %u]"},
            {22529, u"[22529 %s %u]"},
            {22530, u"[22530 %s %u]"},
            {22531, u"[22531 %s %u]"},
            {22532, u"[22532]"},
            {22533, u"<%d %s>"},
            {22534, u"[22534]"},
            {22535, u"{%s}"},
            {22536, u"(invalid %s)"},
            {22537, u"(valid %s)"},
            {22550, u"[22550 %s]"},
            {62028, u"62028:"},
            {32307, u"32307 %s %s"},
        };
        for (const auto& [n, text] : texts) qvSetMsgText(n, QvUString(text));
    }
    ~MessageTexts() { qvSetMsgCatalogue({}); }
};

inline std::string utf8(const QvUString& s) {
    return s.toUtf8();
}

}  // namespace depobj_test
