// The lookup's tokenisers: its condition text, and the user's SQL override taken apart into the
// select keyword, one expression, AS and an alias per column, and the from clause. Nothing is
// kept between calls; the override is only split, never run or joined into other SQL.

#include <memory>
#include <string>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/transformations/allwidg1.h"

namespace {

using Tokens = RWTPtrOrderedVector<QvUString>;

void appendToken(Tokens& out, const QvUChar* begin, size_t length) {
    out.append(new QvUString(std::u16string(begin, length).c_str()));
}
void appendToken(Tokens& out, const QvUString& text) {
    out.append(new QvUString(text));
}

bool isConditionSpace(QvUChar c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\n';
}
bool allwidg1lkptokIsOperatorChar(QvUChar c) {
    return c == u'=' || c == u'<' || c == u'>' || c == u'!';
}

// The override's delimiters: with the comma (set A) between aliases, without it (set B) inside
// expressions, so that NVL(A,B) stays one expression.
constexpr QvUChar kDelimsWithComma[] = u" \n\t\v\b\r\f\a,";
constexpr QvUChar kDelimsNoComma[] = u" \n\t\v\b\r\f\a";

bool isOverrideSpace(QvUChar c) {
    // The null test keeps the terminator from counting as white space, whatever the search would
    // answer for it.
    return c != 0 && qvUStrchr(kDelimsNoComma, c) != nullptr;
}

// Whether text at p reads word (ASCII, ignoring case).
bool allwidg1lkptokStartsWithWord(const QvUChar* p, const char* word) {
    // The null test comes before the comparison, so the scan stops where the text ends even when
    // it is shorter than word. This is a prefix test: ASSET also starts with AS, so callers check
    // what follows.
    const size_t n = std::char_traits<char>::length(word);
    for (size_t i = 0; i < n; ++i)
        if (p[i] == 0 || qvUAStrnicmp(p + i, word + i, 1) != 0) return false;
    return true;
}

bool isWord(const QvUChar* token, const char* word) {
    return qvUStrlen(token) == std::char_traits<char>::length(word) &&
           allwidg1lkptokStartsWithWord(token, word);
}

}  // namespace

// A space or operator that ends a word is not consumed in the same pass: the word is appended,
// start moves up to the cursor, and the next pass meets the same character with nothing pending.
// A>=B gives A when the cursor is at 1, then >= as a pair, and B after the loop.
int TLookupWidget::getExprTokens(const QvUString& text, RWTPtrOrderedVector<QvUString>& out) {
    const QvUChar* s = text.c_str();
    const size_t n = text.length();
    size_t start = 0;
    size_t cursor = 0;
    while (cursor < n) {
        const QvUChar c = s[cursor];
        if (isConditionSpace(c)) {
            if (start == cursor) {
                ++start;
                ++cursor;
            } else {
                appendToken(out, s + start, cursor - start);
                start = cursor;
            }
        } else if (allwidg1lkptokIsOperatorChar(c)) {
            if (start == cursor) {
                // An operator character followed by > or = makes one token of two characters, so
                // <>, != and == stay whole while << gives two tokens. The length test keeps the
                // look-ahead inside the text.
                const bool pair = cursor + 1 < n && (s[cursor + 1] == u'>' || s[cursor + 1] == u'=');
                const size_t length = pair ? 2 : 1;
                appendToken(out, s + cursor, length);
                cursor += length;
                start = cursor;
            } else {
                appendToken(out, s + start, cursor - start);
                start = cursor;
            }
        } else {
            ++cursor;
        }
    }
    // The last word has nothing behind it to end it, so it is appended without a test. An empty
    // text, or one that ends in white space or an operator, gets an empty last token.
    appendToken(out, s + start, n - start);
    return 0;
}

int TLookupWidget::tokeniseLookupOverride(const QvUChar* text, RWTPtrOrderedVector<QvUString>* out,
                                          int mode) {
    // Mode 0 demands SELECT as the first word, writes AS in capitals and puts a space before each
    // expression; mode 1 takes whatever first word there is and keeps the user's spelling. Another
    // mode returns -1 with out untouched.
    if (mode == 0) return tokeniseLookupOverride712(text, out);
    if (mode == 1) return tokeniseLookupOverride711(text, out);
    return -1;
}

int TLookupWidget::tokeniseLookupOverride712(const QvUChar* text, RWTPtrOrderedVector<QvUString>* out) {
    if (!QVASSERT(text != nullptr) || !QVASSERT(out != nullptr)) return -1;
    // strtok writes into the copy; offsets in it are offsets in text.
    std::u16string work(text);
    QvUChar* buffer = work.data();
    QvUChar* state = nullptr;
    const QvUChar* delims = kDelimsWithComma;
    // The next token, with the delimiters behind it skipped by the same set.
    auto next = [&](QvUChar* from) -> QvUChar* {
        // strtok puts a null behind the token and leaves state after it. Skipping the delimiters
        // at once moves state to the next text to be read, where the from clause is later picked
        // up.
        QvUChar* token = qvUStrtok(from, delims, &state);
        if (token != nullptr) state += qvUStrspn(state, delims);
        return token;
    };

    const QvUChar* first = next(buffer);
    if (first == nullptr || !isWord(first, "SELECT")) return -1;

    QvUString select(u"SELECT ");
    const QvUChar* open = qvUStrstr(state, u"/*");
    const QvUChar* close = qvUStrstr(state, u"*/");
    if ((open == nullptr) != (close == nullptr)) return -1;
    QvUChar* from = state;
    if (close != nullptr) {
        const size_t end = static_cast<size_t>(close - buffer) + 2;
        const size_t here = static_cast<size_t>(state - buffer);
        select += QvUString(std::u16string(text + here, end - here).c_str());
        from = buffer + end;
    }
    appendToken(*out, select);
    delims = kDelimsNoComma;

    enum { EXPRESSION = 1, ALIAS = 2, DONE = 3 };
    int phase = EXPRESSION;
    long expressionStart = -1;
    bool sawAs = false;
    QvUString fromClause;
    for (QvUChar* token = next(from); token != nullptr && phase != DONE; token = next(nullptr)) {
        const size_t offset = static_cast<size_t>(token - buffer);
        if (isWord(token, "FROM")) {
            // FROM is accepted once an AS and its alias have been read; straight after AS it is
            // refused rather than taken as an alias.
            if (phase != EXPRESSION || !sawAs) return -1;
            fromClause = QvUString(token) + QvUString(u" ") + QvUString(text + (state - buffer));
            phase = DONE;
        } else if (isWord(token, "AS")) {
            if (phase != EXPRESSION || expressionStart < 0) return -1;
            // Up to, not including, the one delimiter just before AS.
            const size_t start = static_cast<size_t>(expressionStart);
            // In SELECT A + 1 AS B the expression starts at 7 and AS is at 13, so the length is 13
            // - 1 - 7 = 5, which is A + 1. With two spaces before AS, one would stay at the end.
            const size_t length = offset >= start + 1 ? offset - 1 - start : 0;
            appendToken(*out, QvUString(u" ") + QvUString(std::u16string(text + start, length).c_str()));
            appendToken(*out, QvUString(u"AS"));
            expressionStart = -1;
            sawAs = true;
            phase = ALIAS;
            // The alias has to be cut with the comma set, or B,C would read as one word. The other
            // set returns right after the alias, so that commas inside the next expression do not
            // split it.
            delims = kDelimsWithComma;
        } else if (phase == ALIAS) {
            appendToken(*out, QvUString(token));
            phase = EXPRESSION;
            delims = kDelimsNoComma;
        } else if (expressionStart < 0) {
            expressionStart = static_cast<long>(offset);
        }
    }
    // A text that ends before FROM is a failure. By then out already holds tokens, so a caller can
    // use the list only after a return of 0.
    if (phase != DONE || fromClause.isEmpty()) return -1;
    appendToken(*out, fromClause);
    return 0;
}

int TLookupWidget::tokeniseLookupOverride711(const QvUChar* text, RWTPtrOrderedVector<QvUString>* out) {
    if (!QVASSERT(text != nullptr) || !QVASSERT(out != nullptr)) return -1;
    const size_t n = qvUStrlen(text);
    size_t p = 0;
    auto skipSpace = [&] {
        while (p < n && isOverrideSpace(text[p])) ++p;
    };
    auto slice = [&](size_t begin, size_t end) { appendToken(*out, text + begin, end - begin); };
    auto fromHere = [&](size_t at) {
        // The four letters have matched before text[at + 4] is read, so that index is at most the
        // terminator, which is no white space.
        return allwidg1lkptokStartsWithWord(text + at, "FROM") && isOverrideSpace(text[at + 4]);
    };

    skipSpace();
    if (p >= n) return -1;
    const size_t firstWord = p;
    while (p < n && !isOverrideSpace(text[p])) ++p;
    if (p >= n) return -1;
    bool firstPending = true;
    skipSpace();
    if (p >= n) return -1;

    while (p < n) {
        if (fromHere(p)) {
            if (firstPending) slice(firstWord, p);
            firstPending = false;
            break;
        }
        // The next AS with white space on both sides.
        size_t as = p;
        while (as + 2 < n &&
               !(as >= 1 && isOverrideSpace(text[as - 1]) && allwidg1lkptokStartsWithWord(text + as, "AS") &&
                 isOverrideSpace(text[as + 2])))
            ++as;
        if (as + 2 >= n) return -1;
        // The expression ends at its last character that is not white space; an empty one is no
        // column.
        size_t end = as;
        while (end > p && isOverrideSpace(text[end - 1])) --end;
        if (end <= p) return -1;
        size_t begin = p;
        if (firstPending) {
            // The first expression is the last word before its AS; what precedes it stays with the
            // first token. In SELECT DISTINCT A AS B FROM T, AS is at 18, end is 17 and lastWord
            // is 16, so the first two tokens are SELECT DISTINCT, with its trailing space, and A.
            size_t lastWord = end;
            while (lastWord > p && !isOverrideSpace(text[lastWord - 1])) --lastWord;
            slice(firstWord, lastWord);
            begin = lastWord;
            firstPending = false;
        }
        slice(begin, end);
        slice(as, as + 2);
        p = as + 2;
        skipSpace();
        if (p >= n) return -1;
        const size_t alias = p;
        while (p < n && !isOverrideSpace(text[p]) && text[p] != u',') ++p;
        if (p >= n) return -1;
        slice(alias, p);
        skipSpace();
        if (p >= n) return -1;
        if (text[p] == u',')
            ++p;
        else if (!fromHere(p))
            return -1;
        skipSpace();
    }
    // FROM, one white space and one more character make six, as in FROM T. A comma that ends the
    // text arrives here with n - p at 0 and fails too.
    if (n - p < 6) return -1;
    slice(p, n);
    return 0;
}
