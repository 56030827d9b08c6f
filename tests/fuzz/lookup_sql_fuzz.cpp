// Feeds arbitrary text to the lookup's tokenisers: the SQL override in both grammars, and the
// condition tokenisers of the lookup and the joiner. The texts come from documents and users, so
// nothing may crash, leak or read out of bounds, and:
//   - the condition's tokens put together are the text without its white space;
//   - an override that the current grammar takes starts with SELECT and ends with the FROM
//     clause, with an expression, AS and an alias for each column between them.
//
// Input: one control byte (bit 0: the older grammar as well), then the text as UTF-8.
// Bounds: the input's size (kMaxInput); every tokeniser is a single pass over the text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 16384;

using fuzzcommon::check;

bool isConditionSpace(QvUChar c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\n';
}

bool startsWithIgnoringCase(const QvUString& text, const char* word) {
    for (size_t i = 0; word[i]; ++i) {
        if (i >= text.length()) return false;
        QvUChar c = text[i];
        if (c >= u'a' && c <= u'z') c = static_cast<QvUChar>(c - u'a' + u'A');
        if (c != static_cast<QvUChar>(word[i])) return false;
    }
    return true;
}

struct Tokens {
    RWTPtrOrderedVector<QvUString> list;
    ~Tokens() { list.clearAndDestroy(); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const uint8_t control = data[0];
    // Texts come from attributes and never hold a zero unit.
    const QvUString decoded = qvM2U(reinterpret_cast<const char*>(data) + 1, size - 1);
    QvUString text;
    for (QvUChar c : decoded.view())
        if (c != 0) text += QvUString(1, c);

    {
        Tokens tokens;
        check(TLookupWidget::getExprTokens(text, tokens.list) == 0, "condition tokens");
        QvUString joined, expected;
        for (const QvUString* token : tokens.list) joined += *token;
        for (QvUChar c : text.view())
            if (!isConditionSpace(c)) expected += QvUString(1, c);
        check(joined == expected, "condition tokens put together are the text without its spaces");
    }
    {
        Tokens tokens;
        TJoinerWidget::getExprTokens(text, &tokens.list);
        check(!tokens.list.isEmpty(), "the joiner's last token is always there");
    }

    const QvUString& override = text;
    {
        Tokens tokens;
        if (TLookupWidget::tokeniseLookupOverride(override.c_str(), &tokens.list, 0) == 0) {
            const size_t n = tokens.list.entries();
            check(n >= 5 && (n - 2) % 3 == 0, "SELECT, three tokens a column, FROM");
            check(startsWithIgnoringCase(*tokens.list[0], "SELECT "), "the first token is SELECT");
            check(startsWithIgnoringCase(*tokens.list[n - 1], "FROM"), "the last token is the FROM clause");
            for (size_t i = 2; i + 1 < n; i += 3)
                check(tokens.list[i]->length() == 2 && startsWithIgnoringCase(*tokens.list[i], "AS"),
                      "AS between expression and alias");
        }
    }
    if (control & 1) {
        Tokens tokens;
        if (TLookupWidget::tokeniseLookupOverride(override.c_str(), &tokens.list, 1) == 0)
            check(tokens.list.entries() >= 2, "the older grammar gives a select and a from clause");
    }
    Tokens refused;
    check(TLookupWidget::tokeniseLookupOverride(override.c_str(), &refused.list, 2) == -1,
          "other modes fail");
    return 0;
}
