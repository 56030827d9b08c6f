/*
 * Turns the text of an expression into a typed tree and can write the text back with its
 * references replaced. XParser::parse hands a text to one XParseRun, whose Lexer supplies one
 * token of lookahead; operands and operators go onto two stacks, and reduce joins them into nodes,
 * checking operand types. Names, variables and transformation calls are resolved through the
 * caller's XParserContext while parsing, and the descriptions it fills live in the tree. The first
 * error ends the run. A context has to be set before parse is called, and the finished tree
 * belongs to the caller.
 */
#include "reposit/platform/expr/xparser.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <climits>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/runtime/neblog.h"
#include "reposit/platform/runtime/nebstack.h"

namespace {

// Digit limit in high-precision mode when the context gives none, or gives zero or less.
constexpr int kDefaultDecMaxPrecision = 28;
// Longest token text quoted in an error; longer ones are cut with "...".
constexpr size_t kQuoteMax = 40;
// Characters of TO_CHAR's result for a value that is not a string.
constexpr int kToCharChars = 40;
// Saturation of computed string sizes.
constexpr int kCharsMax = 1 << 30;

// Or-ing 0x20 maps 'A' (0x41) to 'a' (0x61), so one range test covers both cases, while '[' (0x5B)
// becomes 0x7B and falls outside it.
int isNameStart(QvUChar c) {
    if (c < 128) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
    return c == 0xFF3F || qvUIsAlpha(c);
}

// Answers 0 for the terminating null, which is what stops the unbounded loops in defaultMapVarEnd
// and defaultWflowVarEnd at the end of a text.
int isNameChar(QvUChar c) {
    if (c < 128) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '_';
    return c == 0xFF3F || qvUIsAlpha(c) || qvUIsAnyDigit(c);
}

// Code units of the name character at i, 0 when none is there. A letter or digit outside the
// Basic Multilingual Plane is a surrogate pair and counts whole; a lone surrogate is no letter.
size_t nameCharUnits(const QvUChar* text, size_t i, size_t len, int first) {
    const QvUChar c = text[i];
    if (U16_IS_LEAD(c) && i + 1 < len && U16_IS_TRAIL(text[i + 1])) {
        const UChar32 cp = U16_GET_SUPPLEMENTARY(c, text[i + 1]);
        return (u_isalpha(cp) || (!first && u_isdigit(cp))) ? 2 : 0;
    }
    return (first ? isNameStart(c) : isNameChar(c)) ? 1 : 0;
}

// End of the name characters from i on.
size_t nameEnd(const QvUChar* text, size_t i, size_t len) {
    // Advances by whole characters, so the end does not fall between the two halves of a letter's
    // surrogate pair.
    while (i < len) {
        const size_t w = nameCharUnits(text, i, len, 0);
        if (!w) break;
        i += w;
    }
    return i;
}

int isDigit(QvUChar c) {
    return c >= '0' && c <= '9';
}

// "$$" and name characters.
int defaultMapVarEnd(const QvUChar* text, int start, int& end) {
    // The text must end in a null, since no length is passed. The tests stop at the first
    // mismatch, so a lone '$' at the end reads the null after it and nothing beyond. For $$Rate+1
    // with start 0, end becomes 6; when the answer is 0, end is left as it was.
    const QvUChar* p = text + start;
    if (p[0] != '$' || p[1] != '$' || !isNameChar(p[2])) return 0;
    int i = start + 2;
    while (isNameChar(text[i])) ++i;
    end = i;
    return 1;
}

// "$" or "$$", name characters, then any ".name" parts.
int defaultWflowVarEnd(const QvUChar* text, int start, int& end, int& flag) {
    int i = start;
    if (text[i] != '$') return 0;
    ++i;
    // Tells the two forms apart: 0 for $name, 1 for $$name. It may already be written when the
    // answer turns out to be 0, whereas end is set on success alone.
    flag = 0;
    if (text[i] == '$') {
        ++i;
        flag = 1;
    }
    if (!isNameChar(text[i])) return 0;
    while (isNameChar(text[i])) ++i;
    // A dot is taken into the variable when a name character follows it: $load.Status is one
    // token, while in "$a." the dot stays outside and becomes a token of its own.
    while (text[i] == '.' && isNameChar(text[i + 1])) {
        ++i;
        while (isNameChar(text[i])) ++i;
    }
    end = i;
    return 1;
}

// Kinds of token. The order matters to isWordToken, which tests the range T_AND to T_FALSE, so the
// six keyword kinds have to stay together.
enum TokKind : unsigned char {
    T_END,
    T_INT,
    T_DEC,
    T_STRING,
    T_NAME,
    T_COLONNAME,
    T_VAR,
    T_LPAREN,
    T_RPAREN,
    T_COMMA,
    T_DOT,
    T_PLUS,
    T_MINUS,
    T_STAR,
    T_SLASH,
    T_PERCENT,
    T_CONCAT,
    T_EQ,
    T_NE,
    T_LT,
    T_LE,
    T_GT,
    T_GE,
    T_AND,
    T_OR,
    T_NOT,
    T_NULL,
    T_TRUE,
    T_FALSE,
    T_BAD,        // a character that starts no token
    T_BADSTRING,  // a string without its closing quote
    T_BADVAR,     // a '$' the context does not accept
};

// A piece of the text as half-open code unit offsets: in a+b the plus has start 1 and end 2.
struct Token {
    TokKind kind = T_END;
    unsigned start = 0;
    unsigned end = 0;
};

// The word is stored in capitals because equalsAsciiNoCase capitalises the text it compares, not
// the word.
struct Keyword {
    const char* word;
    TokKind kind;
};
constexpr Keyword kKeywords[] = {
    {"AND", T_AND}, {"OR", T_OR}, {"NOT", T_NOT}, {"NULL", T_NULL}, {"TRUE", T_TRUE}, {"FALSE", T_FALSE},
};
// Length of FALSE. The lexer skips the keyword search for longer names, so a longer keyword in the
// table is found only if this is raised with it.
constexpr size_t kLongestKeyword = 5;

// White space as qvUIsSpace has it, without a call for the ASCII characters.
inline int isSpace(QvUChar c) {
    if (c < 128) return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return qvUIsSpace(c);
}

// s needs no terminator, but word has to be null-terminated ASCII in capitals. Both must run out
// together: AN against AND stops with i at 2 and word[2] still 'D', so the answer is 0.
int equalsAsciiNoCase(const QvUChar* s, size_t len, const char* word) {
    size_t i = 0;
    for (; i < len && word[i]; ++i) {
        QvUChar c = s[i];
        if (c >= 'a' && c <= 'z') c = static_cast<QvUChar>(c - 32);
        if (c != static_cast<unsigned char>(word[i])) return 0;
    }
    return i == len && word[i] == 0;
}

// Keywords count as words after a dot, so a port named NULL can be reached as T.NULL even though
// NULL alone is a literal.
int isWordToken(TokKind k) {
    return k == T_NAME || (k >= T_AND && k <= T_FALSE);
}

// Which variable tokens a '$' may start.
enum VarRule { VAR_MAPPING, VAR_WORKFLOW, VAR_EITHER_DEFAULT };

// Cuts the text into tokens on demand, remembering the position after the last one. Unusable
// pieces (T_BAD, T_BADSTRING, T_BADVAR) are returned like other tokens, which leaves the error to
// the parser. The context is asked about a '$' under VAR_MAPPING and VAR_WORKFLOW.
class Lexer {
  public:
    Lexer(const QvUChar* text, size_t len, XParserContext* ctx, VarRule rule)
        : m_text(text), m_len(len), m_ctx(ctx), m_rule(rule) {}

    Token next() {
        size_t i = m_pos;
        while (i < m_len && isSpace(m_text[i])) ++i;
        Token t;
        t.start = static_cast<unsigned>(i);
        // The position stays at the end, so further calls keep answering T_END.
        if (i >= m_len) {
            t.kind = T_END;
            t.end = t.start;
            m_pos = i;
            return t;
        }
        const QvUChar c = m_text[i];
        size_t j = i + 1;
        // The test yields the width of the first character, 1 or 2 units, and the scan for the
        // rest has to begin after the whole of it. A name becomes a keyword when the table matches
        // all of it: "or" is an operator, ORDER is a name.
        if (const size_t first = nameCharUnits(m_text, i, m_len, 1)) {
            j = nameEnd(m_text, i + first, m_len);
            t.kind = T_NAME;
            if (j - i <= kLongestKeyword)
                for (const Keyword& k : kKeywords)
                    if (equalsAsciiNoCase(m_text + i, j - i, k.word)) {
                        t.kind = k.kind;
                        break;
                    }
        } else if (isDigit(c) || (c == '.' && i + 1 < m_len && isDigit(m_text[i + 1]))) {
            while (j < m_len && isDigit(m_text[j])) ++j;
            // At most one point is taken: 12 is T_INT, while 1.5, .5 and "1." are T_DEC. For .5
            // the loop above has already read the fraction. A second point ends the token, so
            // 1.2.3 gives 1.2 and then .3. No exponent is read; 1e5 becomes 1 and the name e5.
            t.kind = T_INT;
            if (c == '.' || (j < m_len && m_text[j] == '.')) {
                if (c != '.') ++j;
                while (j < m_len && isDigit(m_text[j])) ++j;
                t.kind = T_DEC;
            }
        } else if (c == '\'') {
            // Counts as unterminated until a closing quote is found. Two quotes in a row are
            // content: in 'it''s' the scan jumps over the pair and ends at the last quote.
            t.kind = T_BADSTRING;
            while (j < m_len) {
                if (m_text[j] == '\'') {
                    if (j + 1 < m_len && m_text[j + 1] == '\'') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    t.kind = T_STRING;
                    break;
                }
                ++j;
            }
            // The scan has run to the end of the text by now; the token is cut back to the opening
            // quote.
            if (t.kind == T_BADSTRING) j = i + 1;
        } else if (c == ':' && i + 1 < m_len && nameCharUnits(m_text, i + 1, m_len, 1)) {
            // The colon belongs to the token, so in :A.F(x) the first name part reaches the
            // context as ":A".
            j = nameEnd(m_text, i + 1 + nameCharUnits(m_text, i + 1, m_len, 1), m_len);
            t.kind = T_COLONNAME;
        } else if (c == '$') {
            // varEnd answers i when there is no variable; the token then covers the '$' alone, so
            // that it still has a width.
            j = varEnd(i);
            t.kind = j > i ? T_VAR : T_BADVAR;
            if (j <= i) j = i + 1;
        } else {
            // The next character, or 0 at the end of the text, settles the operators of two
            // characters. A single '|' or '!' starts no token, and both <> and != give T_NE.
            const QvUChar d = j < m_len ? m_text[j] : 0;
            switch (c) {
                case '(':
                    t.kind = T_LPAREN;
                    break;
                case ')':
                    t.kind = T_RPAREN;
                    break;
                case ',':
                    t.kind = T_COMMA;
                    break;
                case '.':
                    t.kind = T_DOT;
                    break;
                case '+':
                    t.kind = T_PLUS;
                    break;
                case '-':
                    t.kind = T_MINUS;
                    break;
                case '*':
                    t.kind = T_STAR;
                    break;
                case '/':
                    t.kind = T_SLASH;
                    break;
                case '%':
                    t.kind = T_PERCENT;
                    break;
                case '=':
                    t.kind = T_EQ;
                    break;
                case '|':
                    t.kind = d == '|' ? T_CONCAT : T_BAD;
                    if (d == '|') ++j;
                    break;
                case '!':
                    t.kind = d == '=' ? T_NE : T_BAD;
                    if (d == '=') ++j;
                    break;
                case '<':
                    t.kind = T_LT;
                    if (d == '=' || d == '>') {
                        t.kind = d == '=' ? T_LE : T_NE;
                        ++j;
                    }
                    break;
                case '>':
                    t.kind = T_GT;
                    if (d == '=') {
                        t.kind = T_GE;
                        ++j;
                    }
                    break;
                default:
                    t.kind = T_BAD;
                    // Keep a surrogate pair whole so that the error quotes the character.
                    if (c >= 0xD800 && c < 0xDC00 && d >= 0xDC00 && d < 0xE000) ++j;
                    break;
            }
        }
        t.end = static_cast<unsigned>(j);
        m_pos = j;
        return t;
    }

  private:
    // End of the variable token at i, or i when there is none. The context's answer is checked
    // against the text: an end outside it counts as no token.
    size_t varEnd(size_t i) {
        // end starts at -1 so that a context which answers 1 without setting it is caught by the
        // test below. Answers other than 1 count as a refusal.
        int end = -1, flag = 0, ok = 0;
        const int start = static_cast<int>(i);
        if (m_rule == VAR_EITHER_DEFAULT) {
            // The mapping form is tried first; the workflow form then covers $name, which the
            // first refuses for want of a second '$'.
            ok = defaultMapVarEnd(m_text, start, end) || defaultWflowVarEnd(m_text, start, end, flag);
        } else if (m_rule == VAR_WORKFLOW) {
            ok = m_ctx->containsValidTokenWflowVar(m_text, start, end, flag);
        } else {
            ok = m_ctx->containsValidTokenMapVar(m_text, start, end);
        }
        if (ok != 1 || end <= start || static_cast<size_t>(end) > m_len) return i;
        return static_cast<size_t>(end);
    }

    // Borrowed, not copied: the text has to outlive the lexer, and needs a null after its m_len
    // units because the default '$' scans get no length.
    const QvUChar* m_text;
    size_t m_len;
    size_t m_pos = 0;
    XParserContext* m_ctx;
    VarRule m_rule;
};

const char16_t* typeName(int code) {
    switch (code) {
        case XTYPE_SMALLINT:
            return u"small integer";
        case XTYPE_INTEGER:
            return u"integer";
        case XTYPE_STRING:
            return u"string";
        case XTYPE_REAL:
            return u"real";
        case XTYPE_DOUBLE:
            return u"double";
        case XTYPE_BINARY:
            return u"binary";
        case XTYPE_DATE:
            return u"date";
        case XTYPE_NSTRING:
            return u"wide string";
        case XTYPE_NULL:
            return u"NULL";
        default:
            return XType(code).isDecimal() ? u"decimal" : u"unknown type";
    }
}

// NULL passes as a number here and as a string in isStrOrNull, so a bare NULL fits either kind of
// operand.
int isNumOrNull(int code) {
    return XType(code).isNumeric(1) || code == XTYPE_NULL;
}
int isStrOrNull(int code) {
    return XType(code).isString(1) || code == XTYPE_NULL;
}
// The test subtracts so that a sum beyond the limit is not formed at all; b must not be negative.
// Adding 1073741820 and 10 gives the limit, 1073741824.
int addChars(int a, int b) {
    return (a > kCharsMax - b) ? kCharsMax : a + b;
}

// The number type two numeric (or NULL) operands combine to.
int numericResult(int a, int b) {
    // The order of the tests decides. NULL gives way to the other side, REAL with REAL stays REAL,
    // and a floating type with any other number makes DOUBLE. After those lines both sides are
    // integers or decimals: two decimals take the larger code, a decimal beats an integer, and two
    // integers give INTEGER even when both are SMALLINT.
    if (a == XTYPE_NULL) return b;
    if (b == XTYPE_NULL) return a;
    const XType ta(a), tb(b);
    if (a == XTYPE_REAL && b == XTYPE_REAL) return XTYPE_REAL;
    if (!ta.isInteger() && !ta.isDecimal()) return XTYPE_DOUBLE;
    if (!tb.isInteger() && !tb.isDecimal()) return XTYPE_DOUBLE;
    if (ta.isDecimal() || tb.isDecimal())
        return ta.isDecimal() && tb.isDecimal() ? (a > b ? a : b) : (ta.isDecimal() ? a : b);
    return XTYPE_INTEGER;
}

// What an argument has to be. A_ANY is 0, so the places a kBuiltins row leaves out of args default
// to it.
enum ArgRule : unsigned char { A_ANY, A_NUM, A_STR, A_STRNUM };
// Where the result type comes from: the row's own code, the first argument, the decimal type of
// the current mode, the two IIF branches combined, or a string for TO_CHAR.
enum ResultRule : unsigned char { R_FIXED, R_ARG0, R_MODEDEC, R_IIF, R_TOCHAR };

// One row tells makeBuiltin how to check and type a call. args has three places, so maxArgs may
// not exceed 3. The result step reads arguments without a test, so R_ARG0 and R_TOCHAR need
// minArgs of at least 1 and R_IIF at least 2.
struct Builtin {
    const char* name;
    int minArgs;
    int maxArgs;
    ArgRule args[3];
    ResultRule result;
    int code;
    unsigned char aggregate;
    unsigned char varying;  // a value that changes between evaluations: never constant
};

// The built-in functions, found by name ignoring case.
constexpr Builtin kBuiltins[] = {
    {"AVG", 1, 1, {A_NUM}, R_MODEDEC, 0, 1, 0},
    {"COUNT", 1, 1, {A_ANY}, R_FIXED, XTYPE_INTEGER, 1, 0},
    {"ERROR", 1, 1, {A_STR}, R_FIXED, XTYPE_NULL, 0, 0},
    {"IIF", 2, 3, {A_NUM, A_ANY, A_ANY}, R_IIF, 0, 0, 0},
    {"ISNULL", 1, 1, {A_ANY}, R_FIXED, XTYPE_INTEGER, 0, 0},
    {"LENGTH", 1, 1, {A_STR}, R_FIXED, XTYPE_INTEGER, 0, 0},
    {"LOWER", 1, 1, {A_STR}, R_ARG0, 0, 0, 0},
    {"MAX", 1, 1, {A_ANY}, R_ARG0, 0, 1, 0},
    {"MIN", 1, 1, {A_ANY}, R_ARG0, 0, 1, 0},
    {"SUM", 1, 1, {A_NUM}, R_ARG0, 0, 1, 0},
    {"SYSDATE", 0, 0, {}, R_FIXED, XTYPE_DATE, 0, 1},
    {"TO_CHAR", 1, 1, {A_ANY}, R_TOCHAR, XTYPE_STRING, 0, 0},
    {"TO_DATE", 1, 2, {A_STR, A_STR}, R_FIXED, XTYPE_DATE, 0, 0},
    {"TO_INTEGER", 1, 1, {A_STRNUM}, R_FIXED, XTYPE_INTEGER, 0, 0},
    {"UPPER", 1, 1, {A_STR}, R_ARG0, 0, 0, 0},
};

// Null means that no built-in has the name, which parseCall treats as a transformation call or, in
// a workflow expression, as an error.
const Builtin* findBuiltin(const QvUString& name) {
    for (const Builtin& b : kBuiltins)
        if (equalsAsciiNoCase(name.c_str(), name.length(), b.name)) return &b;
    return nullptr;
}

const char16_t* argRuleName(ArgRule r) {
    switch (r) {
        case A_NUM:
            return u"a number";
        case A_STR:
            return u"a string";
        case A_STRNUM:
            return u"a string or a number";
        default:
            return u"a value";
    }
}

// Judges by the type code alone. NULL passes each rule, so LENGTH(NULL) is accepted.
int argFits(ArgRule r, int code) {
    switch (r) {
        case A_NUM:
            return isNumOrNull(code);
        case A_STR:
            return isStrOrNull(code);
        case A_STRNUM:
            return isNumOrNull(code) || isStrOrNull(code);
        default:
            return 1;
    }
}

struct OpInfo {
    EXOperator op;
    int prec;
};

// Binary operators by token, with their precedence (0: not a binary operator).
OpInfo binaryOp(TokKind k) {
    // Higher numbers bind tighter: in a || b + c the + (6) is joined before the || (5). Precedence
    // 0 is what ends the loop in parseExpression, so real operators start at 1.
    switch (k) {
        case T_OR:
            return {XOP_OR, 1};
        case T_AND:
            return {XOP_AND, 2};
        case T_EQ:
            return {XOP_EQ, 4};
        case T_NE:
            return {XOP_NE, 4};
        case T_LT:
            return {XOP_LT, 4};
        case T_LE:
            return {XOP_LE, 4};
        case T_GT:
            return {XOP_GT, 4};
        case T_GE:
            return {XOP_GE, 4};
        case T_CONCAT:
            return {XOP_CONCAT, 5};
        case T_PLUS:
            return {XOP_ADD, 6};
        case T_MINUS:
            return {XOP_SUB, 6};
        case T_STAR:
            return {XOP_MUL, 7};
        case T_SLASH:
            return {XOP_DIV, 7};
        case T_PERCENT:
            return {XOP_MOD, 7};
        default:
            return {XOP_NONE, 0};
    }
}
// Between AND (2) and the comparisons (4), so NOT a = b AND c reads as (NOT (a = b)) AND c.
constexpr int kNotPrec = 3;
// Above the binary operators, so -a * b negates a before multiplying.
constexpr int kSignPrec = 8;

const char16_t* opSymbol(EXOperator op) {
    switch (op) {
        case XOP_OR:
            return u"OR";
        case XOP_AND:
            return u"AND";
        case XOP_NOT:
            return u"NOT";
        case XOP_EQ:
            return u"=";
        case XOP_NE:
            return u"<>";
        case XOP_LT:
            return u"<";
        case XOP_LE:
            return u"<=";
        case XOP_GT:
            return u">";
        case XOP_GE:
            return u">=";
        case XOP_CONCAT:
            return u"||";
        case XOP_ADD:
        case XOP_POS:
            return u"+";
        case XOP_SUB:
        case XOP_NEG:
            return u"-";
        case XOP_MUL:
            return u"*";
        case XOP_DIV:
            return u"/";
        case XOP_MOD:
            return u"%";
        default:
            return u"?";
    }
}

// The qualifiers of a dotted name for the context: the parts before the last, nearest first, then
// a null. Names of up to kInline parts need no allocation.
class Qualifiers {
  public:
    // For A.B.C the list is B, A, null; the last part, C, is passed to the context separately.
    // parts must hold at least one name and stay unchanged while this object is used, because the
    // pointers lead into its strings.
    explicit Qualifiers(const std::vector<QvUString>& parts) {
        const size_t n = parts.size();
        const QvUChar** out = m_inline;
        if (n > kInline) {
            m_heap.resize(n);
            out = m_heap.data();
        }
        size_t k = 0;
        // The decrement inside the test skips the last part and still ends properly after index 0,
        // although the index is unsigned.
        for (size_t i = n - 1; i-- > 0;) out[k++] = parts[i].c_str();
        out[k] = nullptr;
        m_data = out;
    }
    // Copying is barred because m_data may point into the object's own m_inline, and a copy would
    // go on pointing at the original.
    Qualifiers(const Qualifiers&) = delete;
    Qualifiers& operator=(const Qualifiers&) = delete;
    const QvUChar* const* data() const { return m_data; }

  private:
    static constexpr size_t kInline = 8;
    const QvUChar* m_inline[kInline];
    std::vector<const QvUChar*> m_heap;
    const QvUChar** m_data = m_inline;
};

QvUString joinParts(const std::vector<QvUString>& parts) {
    QvUString s;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) s.append(u'.');
        s.append(parts[i]);
    }
    return s;
}

// One quoted name or token for an error text, cut when long.
QvUString quoted(std::u16string_view text) {
    QvUString s(u"'");
    if (text.size() > kQuoteMax) {
        // A cut between the two halves of a pair would leave a lone high surrogate.
        const size_t cut = U16_IS_LEAD(text[kQuoteMax - 1]) ? kQuoteMax - 1 : kQuoteMax;
        s.append(QvUString(text.substr(0, cut)));
        s.append(QvUString(u"..."));
    } else {
        s.append(QvUString(text));
    }
    s.append(u'\'');
    return s;
}

}  // namespace

// One parse: the lexer, the tree under construction and the operator and operand stacks that
// let the expression grammar run without recursion; only parentheses and argument lists recurse,
// and they are bounded by XPARSER_MAX_NESTING and by the stack the calling thread has left.
class XParseRun {
  public:
    XParseRun(XParserContext* ctx, const QvUChar* text, size_t len)
        : m_ctx(ctx),
          m_workflow(ctx->getIsWorkflowExpr() ? 1 : 0),
          m_text(text),
          m_len(len),
          m_lex(text, len, ctx, m_workflow ? VAR_WORKFLOW : VAR_MAPPING) {}

    XParsedTree* run(QvUString& error);

  private:
    // An operator waiting for its right operand. pos is where an error is reported and, for a
    // prefix operator, where its node begins.
    struct PendingOp {
        EXOperator op;
        int prec;
        unsigned pos;
        unsigned char prefix;
    };

    void advance() {
        // Keeps the end of the token being left. parseName uses it as the end of a name, since the
        // lookahead token may already lie beyond white space.
        m_prevEnd = m_tok.end;
        m_tok = m_lex.next();
    }
    std::u16string_view span(unsigned start, unsigned end) const {
        return std::u16string_view(m_text + start, end - start);
    }
    QvUString describe(const Token& t) const {
        switch (t.kind) {
            case T_END:
                return QvUString(u"end of text");
            case T_BADSTRING:
                return QvUString(u"a string with no closing quote");
            case T_BADVAR:
                return quoted(span(t.start, t.end)) + u" that is no variable";
            default:
                return quoted(span(t.start, t.end));
        }
    }
    // Records the first error; always answers null so that callers can return it.
    XNode* fail(unsigned pos, const QvUString& found, const QvUString& expected) {
        // Offsets count from 0 but the message counts from 1: an error at offset 4 is shown as 5.
        if (m_error.isEmpty())
            m_error = qvUSprintf(u"%d: found %s, expected %s", static_cast<int>(pos) + 1, found.c_str(),
                                 expected.c_str());
        return nullptr;
    }
    XNode* failAt(const Token& t, const char16_t* expected) { return fail(t.start, describe(t), expected); }

    XNode* newNode(EXNodeKind kind, unsigned start, unsigned end) {
        // Nodes refer to each other by plain pointers, so m_nodes must be a container that leaves
        // its elements in place as it grows.
        XNode& n = m_tree->m_nodes.emplace_back();
        n.m_kind = kind;
        n.m_start = start;
        n.m_end = end;
        return &n;
    }
    static void setType(XNode* n, int code, int scale, int chars) {
        n->m_code = code;
        n->m_scale = scale;
        n->m_chars = chars;
    }
    static void setTypeFrom(XNode* n, const XMetadata& m) {
        setType(n, m.getDataType().getCode(), m.getScale(), m.getNumCharsMax());
    }
    // Links children in order under parent; the constant flag and aggregate depth follow them.
    static void adopt(XNode* parent, XNode* const* children, size_t count) {
        // One child that is not constant makes the parent not constant, and the depth is the
        // largest among the children. Without children the parent comes out constant with depth 0,
        // so callers that know otherwise clear the flag after this call.
        XNode* prev = nullptr;
        int constant = 1;
        unsigned short depth = 0;
        for (size_t i = 0; i < count; ++i) {
            XNode* c = children[i];
            (prev ? prev->m_nextSibling : parent->m_firstChild) = c;
            prev = c;
            constant &= c->m_constant;
            if (c->m_aggDepth > depth) depth = c->m_aggDepth;
        }
        parent->m_constant = static_cast<unsigned char>(constant);
        parent->m_aggDepth = depth;
    }
    // Each level of parentheses or arguments recurses, and unoptimised or sanitized frames are
    // large: the thread's stack, not only the level count, bounds the nesting.
    int enterNesting(const Token& open) {
        // The caller lowers m_depth again after the closing parenthesis. On a failure it stays
        // raised, which has no effect because the run ends there.
        if (++m_depth > XPARSER_MAX_NESTING) {
            fail(open.start, QvUString(u"nesting deeper than 256 levels"), QvUString(u"at most 256 levels"));
            return 0;
        }
        if (nebStackExhausted(m_stackFloor)) {
            fail(open.start, QvUString(u"nesting deeper than this thread's stack allows"),
                 QvUString(u"fewer levels"));
            return 0;
        }
        return 1;
    }

    XNode* parseExpression();
    XNode* parseOperand();
    XNode* parseName();
    XNode* parseCall(unsigned start, unsigned nameEnd, std::vector<QvUString>& parts, int colon);
    XNode* makeLiteral(const Token& t);
    XNode* resolveName(unsigned start, unsigned end, std::vector<QvUString>& parts);
    XNode* resolveVariable(const Token& t);
    XNode* makeBuiltin(const Builtin& b, unsigned start, unsigned end, unsigned namePos,
                       std::vector<XNode*>& args);
    XNode* makeWidgetCall(unsigned start, unsigned end, std::vector<QvUString>& parts,
                          std::vector<XNode*>& args, size_t refIndex);
    XNode* reduce();
    // The node takes the description the context gave; what names the reference and is built
    // only when the description is refused.
    template <class What>
    XNode* checkDescribed(XNode* n, unsigned pos, What what, const XMetadata& m) {
        // The node keeps a pointer to m and no copy, so m has to be an object stored in the tree
        // at an address that does not change.
        if (!m.getDataType().isCDataType())
            return fail(pos, qvUSprintf(u"%s of data type %d", what().c_str(), m.getDataType().getCode()),
                        QvUString(u"a data type the parser knows"));
        setTypeFrom(n, m);
        n->m_meta = &m;
        return n;
    }
    // Type of results that need a fraction, such as 1.5, AVG(x) or the quotient of two integers.
    int decimalCode() const { return m_highPrecision ? XTYPE_DECIMAL : XTYPE_DOUBLE; }

    XParserContext* m_ctx;
    int m_workflow;
    const QvUChar* m_text;
    size_t m_len;
    // Has to stay declared after m_workflow: members are initialised in declaration order, and the
    // constructor picks the variable rule from that value.
    Lexer m_lex;
    // The lookahead: read but not yet consumed. run fills it before the first parsing call.
    Token m_tok;
    unsigned m_prevEnd = 0;
    int m_depth = 0;
    // Taken on the thread that builds the run, so the parse has to happen on that same thread.
    uintptr_t m_stackFloor = nebStackFloor();
    int m_highPrecision = 0;
    int m_decMaxPrecision = kDefaultDecMaxPrecision;
    int m_hasGroupFunctions = 0;
    QvUString m_error;
    std::unique_ptr<XTree> m_tree;
    // This stack and m_vals are shared by the nesting levels; a call of parseExpression works
    // above the sizes it finds on entry.
    std::vector<PendingOp> m_ops;
    std::vector<XNode*> m_vals;
    // Name parts by nesting level; a deque, so that growing it keeps the lists in use in place.
    std::deque<std::vector<QvUString>> m_parts;
};

namespace {
// The reference list of the last large tree deleted on this thread, emptied, so that the next
// large parse does not grow a fresh one through a chain of copies into untouched memory.
constexpr size_t kMaxSpareRefBytes = size_t{8} << 20;
// None once the thread's list is destroyed: a tree held by another thread-local object may be
// deleted after it while the thread ends, and must then free its list itself.
thread_local bool t_spareRefsGone = false;  // trivially destroyed: readable to the end
template <class Ref>
struct SpareRefs {
    std::vector<Ref> refs;
    // The body runs before refs itself is destroyed, so a tree deleted from then on is turned away
    // by spareRefs.
    ~SpareRefs() { t_spareRefsGone = true; }
};
template <class Ref>
std::vector<Ref>* spareRefs() {
    // Has to be read before s_refs is touched, because the object may not be used after its
    // destruction.
    if (t_spareRefsGone) return nullptr;
    static thread_local SpareRefs<Ref> s_refs;
    return &s_refs.refs;
}
}  // namespace

XParsedTree* XParseRun::run(QvUString& error) {
    // The new tree takes the spare list at once. If the run fails, the tree goes with it and
    // ~XTree can hand the list back.
    m_tree.reset(new XTree());
    if (std::vector<XTree::Ref>* spare = spareRefs<XTree::Ref>()) m_tree->m_refs.swap(*spare);
    // Checked before the first token is read, because offsets into the text are kept in unsigned
    // and int values.
    if (m_len > XPARSER_MAX_TEXT) {
        fail(0, qvUSprintf(u"a text of %llu code units", static_cast<unsigned long long>(m_len)),
             qvUSprintf(u"at most %llu", static_cast<unsigned long long>(XPARSER_MAX_TEXT)));
        error = m_error;
        return nullptr;
    }
    int value = 0;
    // High precision holds when XType's mode is on and the context does not answer 0 for it. The
    // context can thus turn it off for this run but not on; if it returns non-zero, XType's mode
    // stands.
    m_highPrecision = XType::isHighPrecisionMode();
    if (m_ctx->getConfigIsHighPrecision(value) == 0 && !value) m_highPrecision = 0;
    if (m_ctx->getConfigDecMaxPrecision(value) == 0 && value > 0) m_decMaxPrecision = value;

    m_tree->m_text = QvUString(m_text, m_len);
    advance();
    XNode* root = parseExpression();
    // A complete expression may still be followed by other text: in "a b" the expression ends
    // before b, which is reported here.
    if (root && m_tok.kind != T_END) root = failAt(m_tok, u"an operator or end of text");
    if (!root) {
        error = m_error;
        return nullptr;
    }
    XTree& tree = *m_tree;
    tree.m_root = root;
    // A root with its own description (a port, variable or call) is copied, so its reference
    // reaches the tree's root description too. Other roots, such as a + 1, have none; one is built
    // from the node's type and the node is pointed at it.
    if (root->m_meta) {
        XMetadata::copyMetadata(root->m_meta, &tree.m_rootMeta);
    } else {
        tree.m_rootMeta.setDataType(root->m_code, 1);
        tree.m_rootMeta.setScale(root->m_scale);
        tree.m_rootMeta.setNumCharsMax(root->m_chars);
        root->m_meta = &tree.m_rootMeta;
    }
    // Reached after a successful parse, so the context does not hear of the depth of a text that
    // failed.
    m_ctx->noteWidgetAggLevel(root->m_aggDepth);
    auto* parsed = new XParsedTree();
    parsed->m_tree = std::move(m_tree);
    parsed->m_hasGroupFunctions = m_hasGroupFunctions;
    parsed->m_isConstant = root->m_constant;
    return parsed;
}

// Operators at one nesting level, by precedence, with explicit stacks: a long flat text costs
// heap, never stack.
XNode* XParseRun::parseExpression() {
    // The bases mark where this level begins on the shared stacks. For 2 * (a + b) the inner call
    // starts with 2 and * already stacked and has to leave them alone.
    const size_t opBase = m_ops.size();
    const size_t valBase = m_vals.size();
    for (;;) {
        // Prefix operators are stacked without reducing anything, since they have no left operand.
        // They come off innermost first: in - - a the second sign is applied before the first.
        while (m_tok.kind == T_NOT || m_tok.kind == T_MINUS || m_tok.kind == T_PLUS) {
            if (m_tok.kind == T_NOT)
                m_ops.push_back({XOP_NOT, kNotPrec, m_tok.start, 1});
            else
                m_ops.push_back({m_tok.kind == T_MINUS ? XOP_NEG : XOP_POS, kSignPrec, m_tok.start, 1});
            advance();
        }
        XNode* operand = parseOperand();
        if (!operand) return nullptr;
        m_vals.push_back(operand);
        const OpInfo bin = binaryOp(m_tok.kind);
        if (!bin.prec) break;
        // Joins what binds at least as tightly before the new operator is stacked. The >= groups
        // equal operators to the left: 10 - 4 - 3 is (10 - 4) - 3. In a + b * c the + (6) stays
        // stacked, since * has 7.
        while (m_ops.size() > opBase && m_ops.back().prec >= bin.prec)
            if (!reduce()) return nullptr;
        m_ops.push_back({bin.op, bin.prec, m_tok.start, 0});
        advance();
    }
    while (m_ops.size() > opBase)
        if (!reduce()) return nullptr;
    // A binary operator takes two values and leaves one, so after the last reduction a single
    // value is left above the base.
    if (!QVASSERT(m_vals.size() == valBase + 1)) return fail(m_tok.start, describe(m_tok), u"an operand");
    XNode* result = m_vals.back();
    m_vals.pop_back();
    return result;
}

XNode* XParseRun::parseOperand() {
    switch (m_tok.kind) {
        case T_INT:
        case T_DEC:
        case T_STRING:
        case T_NULL:
        case T_TRUE:
        case T_FALSE: {
            // Copied because advance overwrites m_tok with the next token.
            const Token t = m_tok;
            advance();
            return makeLiteral(t);
        }
        case T_VAR: {
            const Token t = m_tok;
            advance();
            return resolveVariable(t);
        }
        case T_NAME:
        case T_COLONNAME:
            return parseName();
        // Parentheses make no node of their own; the inner node is returned and its span leaves
        // them out.
        case T_LPAREN: {
            if (!enterNesting(m_tok)) return nullptr;
            advance();
            XNode* inner = parseExpression();
            if (!inner) return nullptr;
            if (m_tok.kind != T_RPAREN) return failAt(m_tok, u"an operator or ')'");
            --m_depth;
            advance();
            return inner;
        }
        default:
            return failAt(m_tok, u"an operand");
    }
}

XNode* XParseRun::makeLiteral(const Token& t) {
    XNode* n = newNode(XNODE_LITERAL, t.start, t.end);
    n->m_constant = 1;
    switch (t.kind) {
        case T_NULL:
            setType(n, XTYPE_NULL, 0, 0);
            return n;
        case T_TRUE:
        case T_FALSE:
            setType(n, XTYPE_INTEGER, 0, 0);
            return n;
        case T_STRING: {
            int chars = 0;
            // Counts the code units between the quotes, a doubled quote as one: 'it''s' gives 4.
            for (unsigned i = t.start + 1; i + 1 < t.end; ++i) {
                if (m_text[i] == '\'') ++i;  // a doubled quote stands for one
                ++chars;
            }
            setType(n, XTYPE_STRING, 0, chars);
            return n;
        }
        default:
            break;
    }
    // Numbers: digits of the whole part (leading zeros do not count) and of the fraction.
    unsigned i = t.start;
    while (i < t.end && m_text[i] == '0') ++i;
    // For 007.50 the zeros are skipped, leaving intDigits 1 and fracDigits 2. A plain 0 has
    // intDigits 0 and value 0 and so becomes an INTEGER.
    int intDigits = 0, fracDigits = 0;
    int64_t value = 0;
    for (; i < t.end && m_text[i] != '.'; ++i) {
        ++intDigits;
        // Stops growing once past INT_MAX, so the product stays within 64 bits however long the
        // number is, and the value still tests as too large.
        if (value <= INT_MAX) value = value * 10 + (m_text[i] - '0');
    }
    if (i < t.end) fracDigits = static_cast<int>(t.end - i - 1);
    // 2147483647 is an INTEGER, 2147483648 takes decimalCode(). The sign is a separate operator,
    // so the digits of -2147483648 are judged on their own and are too large as well.
    if (t.kind == T_INT && intDigits <= 10 && value <= INT_MAX) {
        setType(n, XTYPE_INTEGER, 0, 0);
        return n;
    }
    // Digits of the fraction count in full, trailing zeros included. Outside high-precision mode
    // there is no limit on them, and the literal is a DOUBLE with scale 0.
    if (m_highPrecision && intDigits + fracDigits > m_decMaxPrecision)
        return fail(t.start, qvUSprintf(u"a number of %d digits", intDigits + fracDigits),
                    qvUSprintf(u"at most %d digits", m_decMaxPrecision));
    setType(n, decimalCode(), m_highPrecision ? fracDigits : 0, 0);
    return n;
}

XNode* XParseRun::resolveVariable(const Token& t) {
    const QvUString name(span(t.start, t.end));
    XNode* n = nullptr;
    // The description is created in the tree and filled by the context there, so that the node can
    // point at it. After a failed lookup the slot stays unused, but the whole tree is dropped with
    // the run.
    if (m_workflow) {
        XMetadataWorkflowVar& var = m_tree->m_wflowVars.emplace_back();
        if (m_ctx->findWorkflowVar(name.c_str(), &var) != 0)
            return fail(t.start, QvUString(u"unresolved variable ") + quoted(name.view()),
                        QvUString(u"a workflow variable the context knows"));
        n = checkDescribed(
            newNode(XNODE_WFLOWVAR, t.start, t.end), t.start, [&] { return quoted(name.view()); }, var);
    } else {
        XMetadataMapVar& var = m_tree->m_mapVars.emplace_back();
        if (m_ctx->findMapVar(name.c_str(), &var) != 0)
            return fail(t.start, QvUString(u"unresolved variable ") + quoted(name.view()),
                        QvUString(u"a mapping variable the context knows"));
        n = checkDescribed(
            newNode(XNODE_MAPVAR, t.start, t.end), t.start, [&] { return quoted(name.view()); }, var);
    }
    // Variables are resolved as they are read, which keeps this list in text order;
    // getExprWithRefReplaced depends on that.
    if (n) m_tree->m_refs.push_back({t.start, t.end, XREFINFO_VARIABLE, n});
    return n;
}

XNode* XParseRun::parseName() {
    const unsigned start = m_tok.start;
    const int colon = m_tok.kind == T_COLONNAME;
    // One list of parts per nesting level, kept from name to name: a name's parts stay in use
    // while its call's arguments, one level deeper, are parsed.
    if (m_parts.size() <= static_cast<size_t>(m_depth)) m_parts.resize(static_cast<size_t>(m_depth) + 1);
    std::vector<QvUString>& parts = m_parts[static_cast<size_t>(m_depth)];
    parts.clear();
    parts.emplace_back(span(m_tok.start, m_tok.end));
    advance();
    // The lexer skips white space, so A . B is the same name as A.B. In A.5 it reads .5 as a
    // number, so the name ends at A and the number is reported as out of place.
    while (m_tok.kind == T_DOT) {
        advance();
        if (!isWordToken(m_tok.kind)) return failAt(m_tok, u"a name after '.'");
        parts.emplace_back(span(m_tok.start, m_tok.end));
        advance();
    }
    const unsigned nameEnd = m_prevEnd;
    if (colon && parts.size() < 2)
        return fail(start, quoted(parts[0].view()),
                    QvUString(u"a qualified name such as ") + parts[0] + u".NAME");
    if (m_tok.kind == T_LPAREN) return parseCall(start, nameEnd, parts, colon);
    return resolveName(start, nameEnd, parts);
}

XNode* XParseRun::resolveName(unsigned start, unsigned end, std::vector<QvUString>& parts) {
    XNode* n = nullptr;
    if (m_workflow) {
        // A workflow variable is looked up by the whole dotted name as one string, a port by its
        // qualifiers and its last part.
        const QvUString name = joinParts(parts);
        XMetadataWorkflowVar& var = m_tree->m_wflowVars.emplace_back();
        if (m_ctx->findWorkflowVar(name.c_str(), &var) != 0)
            return fail(start, QvUString(u"unresolved name ") + quoted(name.view()),
                        QvUString(u"a workflow variable the context knows"));
        n = checkDescribed(
            newNode(XNODE_WFLOWVAR, start, end), start, [&] { return quoted(name.view()); }, var);
    } else {
        const Qualifiers qualifiers(parts);
        XMetadataPort& port = m_tree->m_ports.emplace_back();
        if (m_ctx->findPort(qualifiers.data(), parts.back().c_str(), &port) != 0)
            return fail(start, QvUString(u"unresolved name ") + quoted(joinParts(parts).view()),
                        QvUString(u"a port the context knows"));
        n = checkDescribed(
            newNode(XNODE_PORT, start, end), start,
            [&] { return QvUString(u"port ") + quoted(joinParts(parts).view()); }, port);
    }
    if (n) m_tree->m_refs.push_back({start, end, XREFINFO_VARIABLE, n});
    return n;
}

XNode* XParseRun::parseCall(unsigned start, unsigned nameEnd, std::vector<QvUString>& parts, int colon) {
    // Built-ins match a single unqualified name. In a mapping, T.SUM(x) therefore goes to the
    // context, and qualifying is the way to reach a transformation that is named like a built-in.
    const Builtin* builtin = (!colon && parts.size() == 1) ? findBuiltin(parts[0]) : nullptr;
    if (!builtin && m_workflow)
        return fail(start, QvUString(u"a call of ") + quoted(joinParts(parts).view()),
                    QvUString(u"a built-in function"));
    // The called name comes before its arguments in the text, so its place among the references
    // is taken now.
    const size_t refIndex = m_tree->m_refs.size();
    // The entry is remembered by index, not by pointer, because the arguments add references of
    // their own and may move the list. Its node is null until makeWidgetCall fills it in.
    if (!builtin) m_tree->m_refs.push_back({start, nameEnd, XREFINFO_WIDGET, nullptr});
    if (!enterNesting(m_tok)) return nullptr;
    advance();
    std::vector<XNode*> args;
    // An empty list is accepted, as in SYSDATE(). After a comma an argument has to follow, so
    // F(a,) fails for want of an operand.
    if (m_tok.kind != T_RPAREN) {
        for (;;) {
            XNode* arg = parseExpression();
            if (!arg) return nullptr;
            args.push_back(arg);
            if (m_tok.kind != T_COMMA) break;
            advance();
        }
    }
    if (m_tok.kind != T_RPAREN) return failAt(m_tok, u"an operator, ',' or ')'");
    const unsigned end = m_tok.end;
    --m_depth;
    advance();
    if (builtin) return makeBuiltin(*builtin, start, end, start, args);
    return makeWidgetCall(start, end, parts, args, refIndex);
}

XNode* XParseRun::makeBuiltin(const Builtin& b, unsigned start, unsigned end, unsigned namePos,
                              std::vector<XNode*>& args) {
    const int count = static_cast<int>(args.size());
    const QvUString name(b.name);
    // Comes first because it keeps the index into b.args below its three places and guarantees the
    // arguments the result step reads.
    if (count < b.minArgs || count > b.maxArgs) {
        const QvUString expected = b.minArgs == b.maxArgs ? qvUSprintf(u"%d", b.minArgs)
                                                          : qvUSprintf(u"%d to %d", b.minArgs, b.maxArgs);
        return fail(namePos, qvUSprintf(u"%d arguments to %s", count, name.c_str()),
                    expected + u" arguments");
    }
    for (int i = 0; i < count; ++i) {
        if (!argFits(b.args[i], args[static_cast<size_t>(i)]->m_code))
            return fail(args[static_cast<size_t>(i)]->m_start,
                        qvUSprintf(u"%s as argument %d of %s", typeName(args[static_cast<size_t>(i)]->m_code),
                                   i + 1, name.c_str()),
                        QvUString(argRuleName(b.args[i])));
    }
    XNode* n = newNode(XNODE_FUNCTION, start, end);
    adopt(n, args.data(), args.size());
    const XNode* a0 = count ? args[0] : nullptr;
    switch (b.result) {
        case R_FIXED:
            setType(n, b.code, 0, 0);
            break;
        case R_ARG0:
            setType(n, a0->m_code, a0->m_scale, a0->m_chars);
            break;
        case R_MODEDEC:
            setType(n, decimalCode(), 0, 0);
            break;
        case R_TOCHAR:
            setType(n, XTYPE_STRING, 0, XType(a0->m_code).isString(1) ? a0->m_chars : kToCharChars);
            break;
        case R_IIF: {
            const XNode* x = args[1];
            // A missing third argument counts as NULL, so IIF(c, 'ab') is a string of 2
            // characters. A NULL branch takes the other's type, equal types stay, numbers combine
            // through numericResult, and a mix of string types becomes NSTRING. Length and scale
            // are the larger of the two: IIF(c, 'ab', 'abcde') has 5 characters.
            const int yc = count > 2 ? args[2]->m_code : XTYPE_NULL;
            const int yChars = count > 2 ? args[2]->m_chars : 0;
            const int yScale = count > 2 ? args[2]->m_scale : 0;
            const int xc = x->m_code;
            int code;
            if (xc == XTYPE_NULL || yc == XTYPE_NULL || xc == yc)
                code = xc == XTYPE_NULL ? yc : xc;
            else if (isNumOrNull(xc) && isNumOrNull(yc))
                code = numericResult(xc, yc);
            else if (isStrOrNull(xc) && isStrOrNull(yc))
                code = XTYPE_NSTRING;
            else
                return fail(namePos, qvUSprintf(u"branches of %s and %s", typeName(xc), typeName(yc)),
                            QvUString(u"branches of one kind"));
            setType(n, code, x->m_scale > yScale ? x->m_scale : yScale,
                    x->m_chars > yChars ? x->m_chars : yChars);
            break;
        }
    }
    // SYSDATE has no arguments, so adopt has marked it constant.
    if (b.varying) n->m_constant = 0;
    // An aggregate adds one level to the deepest of its arguments: SUM(x) has depth 1, MAX(SUM(x))
    // has 2. COUNT(1) is not constant although its argument is.
    if (b.aggregate) {
        n->m_constant = 0;
        n->m_aggDepth = static_cast<unsigned short>(n->m_aggDepth + 1);
        m_hasGroupFunctions = 1;
    }
    return n;
}

XNode* XParseRun::makeWidgetCall(unsigned start, unsigned end, std::vector<QvUString>& parts,
                                 std::vector<XNode*>& args, size_t refIndex) {
    // The context sees copies of the arguments' descriptions, so that what it writes into them
    // never changes the tree's types.
    std::vector<XMetadata> copies(args.size());
    // Closed by a null so that the context can find the end. The pointers lead to the local
    // copies, so they are valid during findWidget and not after this method returns.
    std::vector<XMetadataBase*> argv;
    argv.reserve(args.size() + 1);
    for (size_t i = 0; i < args.size(); ++i) {
        const XNode* a = args[i];
        if (a->m_meta) {
            XMetadata::copyMetadata(a->m_meta, &copies[i]);
        } else {
            copies[i].setDataType(a->m_code, 1);
            copies[i].setScale(a->m_scale);
            copies[i].setNumCharsMax(a->m_chars);
        }
        argv.push_back(&copies[i]);
    }
    argv.push_back(nullptr);
    const Qualifiers qualifiers(parts);

    XMetadataWidget& widget = m_tree->m_widgets.emplace_back(static_cast<int>(args.size()));
    if (m_ctx->findWidget(qualifiers.data(), parts.back().c_str(), argv.data(), &widget) != 0)
        return fail(start, QvUString(u"unresolved function ") + quoted(joinParts(parts).view()),
                    QvUString(u"a function the context knows"));
    XNode* n = newNode(XNODE_WIDGET, start, end);
    adopt(n, args.data(), args.size());
    // Has to follow adopt, which marks a call constant when its arguments are constant or when it
    // has none.
    n->m_constant = 0;
    // A call without a return port gives no value.
    int code = XTYPE_NULL, scale = 0, chars = 0;
    if (widget.isRetPortMetadataSet()) {
        const XMetadataPort& ret = *widget.getRetPortMetadata();
        if (!ret.getDataType().isCDataType())
            return fail(start,
                        qvUSprintf(u"a return port of data type %d for %s", ret.getDataType().getCode(),
                                   joinParts(parts).c_str()),
                        QvUString(u"a data type the parser knows"));
        code = ret.getDataType().getCode();
        scale = ret.getScale();
        chars = ret.getNumCharsMax();
    }
    // The call's own description becomes that of the returned value, because the node's m_meta
    // points at it and run copies it when the call is the root.
    widget.setDataType(code, 1);
    widget.setScale(scale);
    widget.setNumCharsMax(chars);
    setType(n, code, scale, chars);
    n->m_meta = &widget;
    m_tree->m_refs[refIndex].node = n;
    return n;
}

// Takes the top operator and its operands off the stacks and puts the joined node back. The
// operands have to be stacked already, which parseExpression ensures by calling this after it has
// pushed one. Null means that the operand types do not fit and the error is set.
XNode* XParseRun::reduce() {
    const PendingOp op = m_ops.back();
    m_ops.pop_back();
    if (op.prefix) {
        XNode* a = m_vals.back();
        m_vals.pop_back();
        const int ac = a->m_code;
        if (!isNumOrNull(ac))
            return fail(op.pos, qvUSprintf(u"%s operand of %s", typeName(ac), opSymbol(op.op)),
                        QvUString(u"a number"));
        XNode* n = newNode(XNODE_UNARY, op.pos, a->m_end);
        n->m_op = op.op;
        adopt(n, &a, 1);
        // NOT gives an INTEGER. A sign keeps the operand's type and scale, so -1.25 keeps scale 2
        // in high-precision mode.
        if (op.op == XOP_NOT)
            setType(n, XTYPE_INTEGER, 0, 0);
        else
            setType(n, ac, a->m_scale, 0);
        m_vals.push_back(n);
        return n;
    }
    XNode* kids[2];
    // The right operand was pushed last and so comes off first.
    kids[1] = m_vals.back();
    m_vals.pop_back();
    kids[0] = m_vals.back();
    m_vals.pop_back();
    const XNode* a = kids[0];
    const XNode* b = kids[1];
    const int ac = a->m_code, bc = b->m_code;
    const XType at(ac), bt(bc);
    int code = XTYPE_UNSET, chars = 0;
    const int scale = a->m_scale > b->m_scale ? a->m_scale : b->m_scale;
    const char16_t* expected = u"numbers";
    switch (op.op) {
        case XOP_OR:
        case XOP_AND:
            if (isNumOrNull(ac) && isNumOrNull(bc)) code = XTYPE_INTEGER;
            break;
        case XOP_EQ:
        case XOP_NE:
        case XOP_LT:
        case XOP_LE:
        case XOP_GT:
        case XOP_GE:
            expected = u"values of one kind";
            // NULL compares with each type. Otherwise both sides have to be of one kind: two
            // numbers, two strings, two dates or two binaries. 'a' = 1 is refused.
            if (ac == XTYPE_NULL || bc == XTYPE_NULL || (isNumOrNull(ac) && isNumOrNull(bc)) ||
                (at.isString(1) && bt.isString(1)) || (at.isDate() && bt.isDate()) ||
                (at.isBinary() && bt.isBinary()))
                code = XTYPE_INTEGER;
            break;
        case XOP_CONCAT:
            expected = u"strings";
            // One wide operand makes the result wide. A literal NULL adds no characters, so 'ab'
            // || NULL has 2.
            if (isStrOrNull(ac) && isStrOrNull(bc)) {
                code = (ac == XTYPE_NSTRING || bc == XTYPE_NSTRING) ? XTYPE_NSTRING : XTYPE_STRING;
                chars = addChars(a->m_chars, b->m_chars);
            }
            break;
        case XOP_ADD:
        case XOP_SUB:
            expected = u"numbers, or a date and a number";
            // A date plus or minus a number is a date, and so is a number plus a date. A number
            // minus a date is refused.
            if (isNumOrNull(ac) && isNumOrNull(bc))
                code = numericResult(ac, bc);
            else if ((at.isDate() && isNumOrNull(bc)) || (op.op == XOP_ADD && isNumOrNull(ac) && bt.isDate()))
                code = XTYPE_DATE;
            break;
        case XOP_DIV:
            if (isNumOrNull(ac) && isNumOrNull(bc)) {
                code = numericResult(ac, bc);
                // 7 / 2 is therefore DECIMAL in high-precision mode and DOUBLE otherwise, not an
                // INTEGER.
                if (XType(code).isInteger()) code = decimalCode();
            }
            break;
        default:  // * and %
            if (isNumOrNull(ac) && isNumOrNull(bc)) code = numericResult(ac, bc);
            break;
    }
    // XTYPE_UNSET still in place means that no case above accepted the operands.
    if (code == XTYPE_UNSET)
        return fail(op.pos,
                    qvUSprintf(u"%s and %s operands of %s", typeName(ac), typeName(bc), opSymbol(op.op)),
                    QvUString(expected));
    XNode* n = newNode(XNODE_BINARY, a->m_start, b->m_end);
    n->m_op = op.op;
    adopt(n, kids, 2);
    // Scale is kept for decimals alone: 1.25 + 2.5 in high-precision mode has the larger one, 2.
    setType(n, code, XType(code).isDecimal() ? scale : 0, chars);
    m_vals.push_back(n);
    return n;
}

// ---- the library's classes ----

XConfigManagerBase::~XConfigManagerBase() = default;

XParserContext::~XParserContext() = default;

// -1 stands for no setting. run, LogDebug and initParserConfigsPv test the return value before
// they use the number passed back.
int XParserContext::getConfigIsAscii(int&) {
    return -1;
}
int XParserContext::getConfigIsHighPrecision(int&) {
    return -1;
}
int XParserContext::getConfigDecMaxPrecision(int&) {
    return -1;
}
int XParserContext::getConfigDebugPrintLevel(int&) {
    return -1;
}

int XParserContext::containsValidTokenMapVar(const QvUChar* text, int start, int& end) {
    if (!text || start < 0) return 0;
    return defaultMapVarEnd(text, start, end);
}

int XParserContext::containsValidTokenWflowVar(const QvUChar* text, int start, int& end, int& flag) {
    if (!text || start < 0) return 0;
    return defaultWflowVarEnd(text, start, end, flag);
}

// Non-zero means not found. A context that overrides none of the four lookups can still serve
// expressions made of literals and built-in functions.
int XParserContext::findPort(const QvUChar* const*, const QvUChar*, XMetadataPort*) {
    return -1;
}
int XParserContext::findWidget(const QvUChar* const*, const QvUChar*, XMetadataBase**, XMetadataWidget*) {
    return -1;
}
int XParserContext::findMapVar(const QvUChar*, XMetadataMapVar*) {
    return -1;
}
int XParserContext::findWorkflowVar(const QvUChar*, XMetadataWorkflowVar*) {
    return -1;
}

void XParserContext::LogDebug(int level, const QvUString& text) {
    int configured = 0;
    // A message is posted when the configured level is at least its own: with 2 configured, levels
    // 1 and 2 pass and 3 does not. Without a configured level nothing is posted.
    if (getConfigDebugPrintLevel(configured) == 0 && configured >= level)
        NEBLogCallback::post(NEB_LOG_DEBUG, text);
}

// Hands the context's high-precision setting to XType, whose mode run reads when a parse starts,
// so this belongs before the parse it is meant for. When the context gives no setting it returns
// -1 and leaves XType alone.
int XParserContext::initParserConfigsPv() {
    int highPrecision = 0;
    if (getConfigIsHighPrecision(highPrecision) != 0) return -1;
    XType::initIsHighPrecisionMode(m_isWorkflowExpr ? 0 : 1, highPrecision);
    return 0;
}

XRefReplacer::~XRefReplacer() = default;

int XRefReplacer::replace(const XRefInfo&, EXRefInfoType, QvUString&, int& replaced) {
    replaced = 0;
    return 0;
}

int XRefReplacer::expectWidgetRef() {
    return 0;
}

XTree::~XTree() {
    std::vector<Ref>* spare = spareRefs<Ref>();
    // Keeps the larger of the two lists, within the byte limit. clear retains the capacity, and
    // after the swap the smaller list is freed together with m_refs.
    if (spare && m_refs.capacity() > spare->capacity() &&
        m_refs.capacity() * sizeof(Ref) <= kMaxSpareRefBytes) {
        m_refs.clear();
        spare->swap(m_refs);
    }
}

namespace {
// 1 when text reads as one operand that needs no parentheses: a literal, a variable token or a
// (qualified) name.
int isSingleOperand(const QvUString& text) {
    // Judged by token kinds alone: T.X and 'abc' are single operands, while -1, a + b and F(x) are
    // not. The null context is allowed because varEnd does not use it under VAR_EITHER_DEFAULT.
    Lexer lex(text.c_str(), text.length(), nullptr, VAR_EITHER_DEFAULT);
    Token t = lex.next();
    switch (t.kind) {
        case T_INT:
        case T_DEC:
        case T_STRING:
        case T_NULL:
        case T_TRUE:
        case T_FALSE:
        case T_VAR:
            return lex.next().kind == T_END;
        case T_NAME:
        case T_COLONNAME: {
            const int colon = t.kind == T_COLONNAME;
            int dots = 0;
            // Steps over pairs of dot and name and stops at the token after them, which has to be
            // the end of the text. A colon name needs at least one dot, as in parseName.
            for (t = lex.next(); t.kind == T_DOT; t = lex.next()) {
                if (!isWordToken(lex.next().kind)) return 0;
                ++dots;
            }
            return t.kind == T_END && (!colon || dots > 0);
        }
        default:
            return 0;
    }
}
}  // namespace

int XTree::getExprWithRefReplaced(QvUString& out, XRefReplacer* replacer) const {
    out.clear();
    if (!replacer) {
        out = m_text;
        return 0;
    }
    // When this is 0, the names of called transformations are passed over, though references
    // inside their arguments are still offered.
    const int widgets = replacer->expectWidgetRef();
    // Written in place: a caller rewriting one expression after another reuses the room of the
    // last result instead of growing a fresh text each time.
    std::u16string& result = out.str();
    result.reserve(m_text.length());
    const std::u16string& text = m_text.str();
    size_t pos = 0;
    for (const Ref& ref : m_refs) {
        if (!ref.node || (ref.kind == XREFINFO_WIDGET && !widgets)) continue;
        QvUString with;
        int replaced = 0;
        // A failure discards the partial text, so the caller gets an empty out with the -1.
        if (replacer->replace(XRefInfo(ref.node), ref.kind, with, replaced) != 0) {
            result.clear();
            return -1;
        }
        // pos does not move for a reference left alone, so the next append, or the last one,
        // carries its text along unchanged.
        if (replaced != 1) continue;
        result.append(text, pos, ref.start - pos);
        // Parentheses keep the surrounding operators from splitting the new text: putting b + c
        // for a in a * 2 gives (b + c) * 2, while a single operand such as T.X goes in bare.
        if (isSingleOperand(with)) {
            result.append(with.str());
        } else {
            result.push_back(u'(');
            result.append(with.str());
            result.push_back(u')');
        }
        pos = ref.end;
    }
    result.append(text, pos, std::u16string::npos);
    return 0;
}

XParsedTree::~XParsedTree() = default;

XParser::~XParser() {
    if (m_ownsContext) delete m_context;
}

// Deletes the previous context if it was owned and is not the one passed in. Passing the same
// context again just settles ownership anew, so takeOwnership 0 returns it to the caller. Null is
// allowed; parse then fails until a context is set.
void XParser::setParserContext(XParserContext* context, int takeOwnership) {
    if (m_ownsContext && m_context != context) delete m_context;
    m_context = context;
    m_ownsContext = (context && takeOwnership) ? 1 : 0;
}

// Returns 0 with a tree that the caller has to delete, or -1 with error filled in. After a -1,
// *tree is null, provided tree itself was given. warning is cleared and receives no text here.
int XParser::parse(const QvUChar* text, XParsedTree** tree, QvUString& error, QvUString& warning) {
    error.clear();
    warning.clear();
    if (!QVASSERT(tree)) {
        error = u"1: found no place for the result, expected a tree pointer";
        return -1;
    }
    *tree = nullptr;
    if (!m_context) {
        error = u"1: found no parser context, expected one set with setParserContext";
        return -1;
    }
    // A null text is parsed as an empty one and fails with "1: found end of text, expected an
    // operand".
    if (!text) text = u"";
    XParseRun run(m_context, text, qvUStrlen(text));
    XParsedTree* parsed = run.run(error);
    if (!parsed) return -1;
    *tree = parsed;
    return 0;
}

int XParser::getResultCDataType(const XParsedTree* tree) {
    if (!tree || !tree->getTree()) return -1;
    return tree->getTree()->getRootMetadataPtr()->getDataType().toCDataType(1);
}

int XParser::isNodePortVar(const XNode* node) {
    return (node && node->getKind() == XNODE_PORT) ? 1 : 0;
}

int XParser::isNodeWflowVar(const XNode* node) {
    return (node && node->getKind() == XNODE_WFLOWVAR) ? 1 : 0;
}

// Null also for an inner node without a description of its own, such as a + b in (a + b) * c. The
// root has one in any case, because run supplies it.
const XMetadata* XParser::getNodeMetadataConstPtr(const XNode* node) {
    return node ? node->getMetadata() : nullptr;
}
