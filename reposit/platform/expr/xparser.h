#pragma once
// The expression parser: turns an expression text into a typed tree, resolving every name it
// meets through a parser context that the caller derives (ports, transformation calls, mapping
// variables, workflow variables), and writes the text back with references replaced. The
// language is described in docs/expression-language.md.
//
// Time and memory are linear in the text's length. Parentheses and argument lists nest at most
// XPARSER_MAX_NESTING deep, and no deeper than the calling thread's stack allows (a level that
// would eat into its last reserve fails the parse); a text longer than XPARSER_MAX_TEXT code units
// is refused.

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "reposit/platform/expr/xmetadata.h"
#include "reposit/platform/expr/xtype.h"
#include "reposit/platform/i18n/qvustring.h"

enum EXMode : int { XMODE_TRANSFORMATION = 0, XMODE_WORKFLOW = 1 };

// What the replacer is offered: a variable (port, mapping or workflow variable) or, when the
// replacer asks for them, the called name of a transformation call.
enum EXRefInfoType : int { XREFINFO_VARIABLE = 0, XREFINFO_WIDGET = 1 };

constexpr int XPARSER_MAX_NESTING = 256;
// Expressions are short; the bound keeps one parse's memory (a couple of hundred bytes a code unit
// at most, for a call with that many arguments) to tens of mebibytes.
constexpr size_t XPARSER_MAX_TEXT = size_t{256} << 10;

// Integer settings by key, as the caller keeps them.
class XConfigManagerBase {
  public:
    virtual ~XConfigManagerBase();
    // 0 with the value, or -1 when there is no setting for key.
    virtual int getIntValue(const char* key, int& value) const = 0;
};

// A mutex that a variable lookup may hand out with the variable it guards.
class XMutex {
  public:
    XMutex() = default;
    XMutex(const XMutex&) = delete;
    XMutex& operator=(const XMutex&) = delete;
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    int tryLock() { return m_mutex.try_lock() ? 1 : 0; }

  private:
    std::mutex m_mutex;
};

// The caller's side of a parse. Every lookup answers 0 when found, -1 otherwise; the base finds
// nothing. Names and qualifiers are valid only during the call. A qualifier list is an array of
// the written qualifiers, nearest first, ended by a null pointer (never null itself).
class XParserContext {
  public:
    XParserContext() = default;
    explicit XParserContext(int isWorkflowExpr) : m_isWorkflowExpr(isWorkflowExpr ? 1 : 0) {}
    XParserContext(const XParserContext&) = default;
    XParserContext& operator=(const XParserContext&) = default;
    virtual ~XParserContext();

    // Workflow expressions (1) resolve names with findWorkflowVar only; transformation
    // expressions (0) with findPort, findWidget and findMapVar.
    int getIsWorkflowExpr() const { return m_isWorkflowExpr; }

    // The deepest nesting of aggregate calls among the expressions parsed since the last reset.
    void resetCurrentWidgetAggLevel() { m_widgetAggLevel = 0; }
    int getCurrentWidgetAggLevel() const { return m_widgetAggLevel; }
    void noteWidgetAggLevel(int level) {
        if (level > m_widgetAggLevel) m_widgetAggLevel = level;
    }

    virtual int getClassId() const { return XCLASS_PARSER_CONTEXT; }
    virtual int isClass(int classId) const { return classId == XCLASS_PARSER_CONTEXT ? 1 : 0; }

    // Configuration: 0 with the value, or -1 to leave the parser's default (high precision: the
    // calling thread's mode; maximum decimal precision: 28 digits).
    [[nodiscard]] virtual int getConfigIsAscii(int& value);
    [[nodiscard]] virtual int getConfigIsHighPrecision(int& value);
    [[nodiscard]] virtual int getConfigDecMaxPrecision(int& value);
    [[nodiscard]] virtual int getConfigDebugPrintLevel(int& value);

    // Asked at each '$' where an operand may start: 1 when a variable token starts at start in
    // text, with end just past it; 0 otherwise. The base accepts "$$" and name characters for a
    // mapping variable; "$" or "$$", name characters and further ".name" parts for a workflow
    // variable (flag 1 for "$$", else 0; the parser does not read the flag).
    virtual int containsValidTokenMapVar(const QvUChar* text, int start, int& end);
    virtual int containsValidTokenWflowVar(const QvUChar* text, int start, int& end, int& flag);

    [[nodiscard]] virtual int findPort(const QvUChar* const* qualifiers, const QvUChar* name,
                                       XMetadataPort* port);
    // args: one description per argument, ended by a null pointer; the lookup may fill them. The
    // widget's argument slots are not set when it is called.
    [[nodiscard]] virtual int findWidget(const QvUChar* const* qualifiers, const QvUChar* name,
                                         XMetadataBase** args, XMetadataWidget* widget);
    [[nodiscard]] virtual int findMapVar(const QvUChar* name, XMetadataMapVar* var);
    [[nodiscard]] virtual int findWorkflowVar(const QvUChar* name, XMetadataWorkflowVar* var);

    // A debugging line of the given level: written to the runtime log when the configured debug
    // print level reaches it.
    virtual void LogDebug(int level, const QvUString& text);

  protected:
    // Applies the context's configuration to the calling thread (its high-precision mode): 0,
    // or -1 when the context gives no high-precision setting.
    [[nodiscard]] int initParserConfigsPv();

    int m_isWorkflowExpr = 0;

  private:
    int m_widgetAggLevel = 0;
};

enum EXNodeKind : unsigned char {
    XNODE_LITERAL,
    XNODE_PORT,
    XNODE_MAPVAR,
    XNODE_WFLOWVAR,
    XNODE_FUNCTION,  // a built-in function
    XNODE_WIDGET,    // a call the context resolved to a transformation
    XNODE_UNARY,
    XNODE_BINARY,
};

enum EXOperator : unsigned char {
    XOP_NONE,
    XOP_OR,
    XOP_AND,
    XOP_NOT,
    XOP_EQ,
    XOP_NE,
    XOP_LT,
    XOP_LE,
    XOP_GT,
    XOP_GE,
    XOP_CONCAT,
    XOP_ADD,
    XOP_SUB,
    XOP_MUL,
    XOP_DIV,
    XOP_MOD,
    XOP_NEG,
    XOP_POS,
};

// One node of a parsed expression. Its span is the text it was parsed from, 0-based code units
// [start, end). Operands and arguments are the children, in text order.
class XNode {
  public:
    EXNodeKind getKind() const { return m_kind; }
    EXOperator getOperator() const { return m_op; }
    int getStart() const { return static_cast<int>(m_start); }
    int getEnd() const { return static_cast<int>(m_end); }
    const XNode* getFirstChild() const { return m_firstChild; }
    const XNode* getNextSibling() const { return m_nextSibling; }
    XType getType() const { return XType(m_code); }
    int getScale() const { return m_scale; }
    int getNumCharsMax() const { return m_chars; }
    int isConstant() const { return m_constant; }
    // The description object of a variable or call node (the one the context filled), and of
    // the root; null for other nodes.
    const XMetadata* getMetadata() const { return m_meta; }

  private:
    friend class XTree;
    friend class XParseRun;
    EXNodeKind m_kind = XNODE_LITERAL;
    EXOperator m_op = XOP_NONE;
    unsigned char m_constant = 0;
    unsigned short m_aggDepth = 0;
    int m_code = XTYPE_UNSET;
    int m_scale = 0;
    int m_chars = 0;
    unsigned m_start = 0;
    unsigned m_end = 0;
    XNode* m_firstChild = nullptr;
    XNode* m_nextSibling = nullptr;
    const XMetadata* m_meta = nullptr;
};

// What the replacer is told about one reference.
class XRefInfo {
  public:
    explicit XRefInfo(const XNode* node) : m_node(node) {}
    const XNode* getNode() const { return m_node; }

  private:
    const XNode* m_node;
};

// Supplies replacement text for references when a tree is written back.
class XRefReplacer {
  public:
    XRefReplacer() = default;
    XRefReplacer(const XRefReplacer&) = default;
    XRefReplacer& operator=(const XRefReplacer&) = default;
    virtual ~XRefReplacer();
    // 0 with replaced set to 1 and the text in out, or replaced 0 to keep the text as written;
    // -1 fails the rewrite. The base keeps every reference.
    [[nodiscard]] virtual int replace(const XRefInfo& info, EXRefInfoType kind, QvUString& out,
                                      int& replaced);
    // Non-zero when transformation calls are offered too (kind XREFINFO_WIDGET, the called name).
    virtual int expectWidgetRef();
};

// Elements at stable addresses, allocated a block at a time (blocks grow to 1024 elements), so that
// a large tree costs few allocations. Full-size blocks outlive their tree: emptied, they wait on
// this thread's spares for the next large tree, which then neither allocates them nor touches
// fresh pages (a tree of 100k nodes would otherwise fault its memory in anew on every parse).
template <class T>
class XBlockList {
  public:
    XBlockList() = default;
    XBlockList(const XBlockList&) = delete;
    XBlockList& operator=(const XBlockList&) = delete;
    ~XBlockList() {
        std::vector<std::vector<T>>* spare = spares();
        if (!spare) return;
        for (std::vector<T>& block : m_blocks) {
            if (block.capacity() != kFullBlock || spare->size() >= kMaxSpareBlocks) continue;
            block.clear();
            spare->push_back(std::move(block));
        }
    }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (m_blocks.empty() || m_blocks.back().size() == m_blocks.back().capacity()) {
            const size_t cap =
                m_blocks.empty()
                    ? 16
                    : (m_blocks.back().capacity() < 512 ? m_blocks.back().capacity() * 2 : kFullBlock);
            std::vector<std::vector<T>>* spare = spares();
            if (cap == kFullBlock && spare && !spare->empty()) {
                m_blocks.push_back(std::move(spare->back()));
                spare->pop_back();
            } else {
                m_blocks.emplace_back();
                m_blocks.back().reserve(cap);
            }
        }
        // Within the reserved capacity: no element ever moves.
        return m_blocks.back().emplace_back(std::forward<Args>(args)...);
    }

  private:
    static constexpr size_t kFullBlock = 1024;
    // At most 8 MiB of spare blocks per element type and thread.
    static constexpr size_t kMaxSpareBlocks = (size_t{8} << 20) / (kFullBlock * sizeof(T)) + 1;
    // None once the thread's spares are destroyed: a tree held by another thread-local object
    // may be deleted after them while the thread ends, and must then free its blocks itself.
    struct Spares {
        std::vector<std::vector<T>> blocks;
        ~Spares() { gone() = true; }
    };
    static bool& gone() {
        static thread_local bool s_gone = false;  // trivially destroyed: readable to the end
        return s_gone;
    }
    static std::vector<std::vector<T>>* spares() {
        if (gone()) return nullptr;
        static thread_local Spares s_spares;
        return &s_spares.blocks;
    }

    std::vector<std::vector<T>> m_blocks;
};

class XTree {
  public:
    XTree(const XTree&) = delete;
    XTree& operator=(const XTree&) = delete;
    ~XTree();

    const XNode* getRoot() const { return m_root; }
    // The description of the result.
    XMetadata* getRootMetadataPtr() { return &m_rootMeta; }
    const XMetadata* getRootMetadataPtr() const { return &m_rootMeta; }
    const QvUString& getText() const { return m_text; }
    // Writes the text with each reference offered to the replacer (left to right); a replaced
    // reference's whole span takes the replacement, in parentheses unless it is one name, number
    // or quoted literal. Null replacer: the text as written. 0, or -1 (out empty) when the
    // replacer fails.
    [[nodiscard]] int getExprWithRefReplaced(QvUString& out, XRefReplacer* replacer) const;

  private:
    friend class XParseRun;
    XTree() = default;

    struct Ref {
        unsigned start;
        unsigned end;
        EXRefInfoType kind;
        const XNode* node;
    };

    QvUString m_text;
    XNode* m_root = nullptr;
    XMetadata m_rootMeta;
    XBlockList<XNode> m_nodes;
    XBlockList<XMetadataPort> m_ports;
    XBlockList<XMetadataWidget> m_widgets;
    XBlockList<XMetadataMapVar> m_mapVars;
    XBlockList<XMetadataWorkflowVar> m_wflowVars;
    std::vector<Ref> m_refs;  // in text order
};

// The result of a successful parse; the caller deletes it.
class XParsedTree {
  public:
    XParsedTree(const XParsedTree&) = delete;
    XParsedTree& operator=(const XParsedTree&) = delete;
    virtual ~XParsedTree();

    XTree* getTree() { return m_tree.get(); }
    const XTree* getTree() const { return m_tree.get(); }
    // 1 when an aggregate function is called anywhere in the expression.
    int hasGroupFunctions() const { return m_hasGroupFunctions; }
    // 1 when the value does not depend on any row: literals, operators and non-aggregate
    // built-ins over constants.
    int isConstant() const { return m_isConstant; }

  private:
    friend class XParseRun;
    XParsedTree() = default;
    std::unique_ptr<XTree> m_tree;
    int m_hasGroupFunctions = 0;
    int m_isConstant = 0;
};

class XParser {
  public:
    XParser() = default;
    XParser(const XParser&) = delete;
    XParser& operator=(const XParser&) = delete;
    ~XParser();

    // takeOwnership non-zero hands the context over: the parser deletes it when it is replaced or
    // the parser is destroyed, and the caller never frees it.
    void setParserContext(XParserContext* context, int takeOwnership);
    XParserContext* getParserContext() const { return m_context; }

    // 0 with a new tree in *tree, or non-zero with *tree null and the reason in error: its
    // 1-based position (code units), what was found and what was expected. The warning text is
    // emptied.
    [[nodiscard]] int parse(const QvUChar* text, XParsedTree** tree, QvUString& error, QvUString& warning);

    // The C data type of the result (1001-1014 or 1020); -1 without a tree.
    static int getResultCDataType(const XParsedTree* tree);
    static int isNodePortVar(const XNode* node);
    static int isNodeWflowVar(const XNode* node);
    static const XMetadata* getNodeMetadataConstPtr(const XNode* node);

  private:
    XParserContext* m_context = nullptr;
    int m_ownsContext = 0;
};
