#pragma once
// Expression parsers and how each thread reaches its own. A TRepParser wraps the library's
// parser with the lookups of the common expression lookups, the last result and its error and
// warning texts; a TRepParserAccess holds one parser and the objects the lookups make up while
// a parse runs. Each thread has its own access object by default, owned by a thread-specific
// slot that frees it when the thread ends; a host may choose one access object for the process.
// TOptions holds process-wide options the host sets.

#include <atomic>
#include <memory>

#include "reposit/instances/xparserctxcb.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/expr/xparser.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/runtime/nebguard.h"
#include "reposit/platform/runtime/nebthread.h"

class TTableField;
class TRepWidget;
class TMapVariable;

class TOptions {
  public:
    TOptions() = default;
    TOptions(const TOptions&) = default;
    TOptions& operator=(const TOptions&) = default;
    virtual ~TOptions();

    // Non-zero while repository security is on; new objects then grant nothing to everyone.
    static int m_bIsSecurityEnabled;
    // Non-zero when the mapping check also builds the mapping's field graph and target
    // dependencies.
    static int m_bSaveYGData;
};

// ---- thread-specific storage ----

// A key under which every thread keeps a value of its own. A thread that ends while it still
// holds a value has the key clean it up, so nothing a thread stored outlives it.
class TssKey {
  public:
    // Indexes are never reused, so a value left behind by a freed key is never taken for
    // another key's.
    static constexpr int kMaxKeys = 1088;

    TssKey() = default;
    TssKey(const TssKey&) = delete;
    TssKey& operator=(const TssKey&) = delete;
    // Frees the index; values threads still hold under it are no longer cleaned up.
    virtual ~TssKey();

    // Enters the key in the process-wide registry: 0, or -1 when it has an index already or
    // the index space is exhausted (asserted).
    [[nodiscard]] int allocate();
    int isAllocated() const { return m_index >= 0 ? 1 : 0; }
    // The calling thread's value, null when it has none.
    void* getValue() const;
    // 0, or -1 without an index or after the thread's storage is gone.
    [[nodiscard]] int setValue(void* value);
    // Cleans up the calling thread's value.
    virtual void cleanup() = 0;

  private:
    int m_index = -1;
};

// The key of a slot of T*: the clean-up deletes the thread's object.
template <class T>
class TssTypedKey : public TssKey {
  public:
    ~TssTypedKey() override = default;
    void cleanup() override {
        delete static_cast<T*>(getValue());
        (void)setValue(nullptr);  // fails only when the thread's storage is gone already
    }
};

// One thread-specific T* (each thread's object owned by the slot through its key). The key is
// made on first use; the reads and writes that other threads may race with go through the slot's
// mutex.
template <class T>
class TssSlot {
  public:
    TssSlot() = default;
    // Makes the key at once and stores value for the constructing thread.
    explicit TssSlot(T* value) {
        QVASSERT(makeKey() == 0);
        lockedWrite(value);
    }
    TssSlot(const TssSlot&) = delete;
    TssSlot& operator=(const TssSlot&) = delete;
    ~TssSlot() = default;

    T* lockedRead() {
        NEBGuard guard(m_mutex);
        return m_keyMade.load() ? static_cast<T*>(m_key.getValue()) : nullptr;
    }
    // Only for the calling thread's own value; makes the key when needed.
    T* unlockedRead() {
        // -1: another thread made the key first (a key that cannot be made is asserted).
        if (!m_keyMade.load()) (void)makeKey();
        return static_cast<T*>(m_key.getValue());
    }
    // Stores value for the calling thread and hands back the value it replaces.
    T* lockedWrite(T* value) {
        // -1: another thread made the key first (a key that cannot be made is asserted).
        if (!m_keyMade.load()) (void)makeKey();
        NEBGuard guard(m_mutex);
        T* old = static_cast<T*>(m_key.getValue());
        QVASSERT(m_key.setValue(value) == 0);
        return old;
    }
    // 0 when this call made the key, -1 when it was made already (or cannot be).
    [[nodiscard]] int makeKey() {
        NEBGuard guard(m_keyMutex);
        if (m_keyMade.load()) return -1;
        if (m_key.allocate() != 0) return -1;
        m_keyMade.store(1);
        return 0;
    }

  private:
    NEBThreadMutex m_mutex;
    // Making the key takes the key registry's lock, and a thread that ends holds that lock while
    // its values are cleaned up, which may read a slot: a mutex of its own for making the key
    // keeps the two locks in one order.
    NEBThreadMutex m_keyMutex;
    std::atomic<int> m_keyMade{0};
    TssTypedKey<T> m_key;
};

// ---- parsers ----

class TRepParser {
  public:
    TRepParser() = default;
    // A parser owns its library parser, result and result port.
    TRepParser(const TRepParser&) = delete;
    TRepParser& operator=(const TRepParser&) = delete;
    virtual ~TRepParser();

    // Makes the library parser, its context and the result port for mode: 1, or 0 when an
    // object could not be made.
    int init(EXMode mode);
    // The library parser's context (made, in this parser's mode, when missing).
    XParserContextCallback* getParserContext();
    // Forgets the last result and texts; for the access object's parser outside any running
    // parse, also frees what the lookups made for the previous parse. 0.
    int reset();
    // Transformation expression of the instance context: 0, or -1 with the reason in getError.
    [[nodiscard]] int parse(const QvUChar* text, void* context);
    // Workflow expression of the task instance context: 0, or -1. With numericOrNull, it is set
    // to 1 when the result is numeric or null, else 0.
    [[nodiscard]] int parseWflw(const QvUChar* text, void* context, int* numericOrNull);
    int hasGroupFunctions() const;
    int isConstant() const;
    // The last result written back with every port (workflow variable) named by the name
    // lookups; empty without a result. 0.
    int getExprString(QvUString& out);
    int getWkfwExprString(QvUString& out);
    const QvUString& getError() const { return m_error; }
    const QvUString& getWarning() const { return m_warning; }
    // The description of the last result, or null.
    XMetadata* getResultMetadata() const;
    // Describes the last result on the result port: 0, or -1 without one.
    [[nodiscard]] int setResultTableField();
    // The C data type of the last result, -1 without one.
    int getExprCDataType() const;
    // The result port, or null without a result.
    TTableField* getExpressionType() const;
    EXMode getParserMode() const { return m_mode; }

    void setFieldLookupFunc(TRepFieldLookupFn f) { m_fieldLookup = f; }
    void setFunctionLookupFunc(TRepFunctionLookupFn f) { m_functionLookup = f; }
    void setNameLookupFunc(TRepNameLookupFn f) { m_nameLookup = f; }
    void setBufferInitFunc(TRepBufferInitFn f) { m_bufferInit = f; }
    void setLookupLookupFunc(TRepLookupLookupFn f) { m_lookupLookup = f; }
    void setParameterLookupFunc(TRepParamLookupFn f) { m_paramLookup = f; }
    void setWflowVarParamLookup(TRepWflowVarLookupFn f) { m_wflowVarLookup = f; }

  private:
    friend class TRepParserAccess;

    XParser* m_parser = nullptr;          // owned
    XParsedTree* m_result = nullptr;      // owned
    TTableField* m_resultPort = nullptr;  // owned
    TRepFieldLookupFn m_fieldLookup = nullptr;
    TRepFunctionLookupFn m_functionLookup = nullptr;
    TRepNameLookupFn m_nameLookup = nullptr;
    TRepBufferInitFn m_bufferInit = nullptr;
    TRepLookupLookupFn m_lookupLookup = nullptr;
    TRepParamLookupFn m_paramLookup = nullptr;
    TRepWflowVarLookupFn m_wflowVarLookup = nullptr;
    TRepWflowNameLookupFn m_wflowNameLookup = nullptr;
    QvUString m_error;
    QvUString m_warning;
    EXMode m_mode = XMODE_TRANSFORMATION;

    // Frees the library parser, its context, the result and the result port.
    void release();
};

class TRepParserAccess {
  public:
    TRepParserAccess() = default;
    // An access object owns its parser and everything in its arrays.
    TRepParserAccess(const TRepParserAccess&) = delete;
    TRepParserAccess& operator=(const TRepParserAccess&) = delete;
    ~TRepParserAccess();

    // Chooses per-thread (non-zero) or process-wide (0) storage and makes sure the calling
    // thread, or the process, has an access object.
    static void init(int perThread);
    // The calling thread's access object, or the process's; made when missing. Never null.
    static TRepParserAccess* getGlobalParserAccess();
    // Deletes the calling thread's access object, or the process's, and forgets it.
    static void destroy();
    // The storage mode last chosen: non-zero per thread, 0 process-wide.
    [[nodiscard]] static int getStorageMode() { return s_storageMode.load(std::memory_order_relaxed); }

    // Makes the parser (when missing) and the arrays, and installs the common lookups: 1, or 0.
    [[nodiscard]] int initializeParser(EXMode mode);
    // The parser for mode, made anew (and the arrays emptied) when the current one is of the
    // other mode; null when it cannot be made.
    TRepParser* getParser(EXMode mode);
    // Empties and deletes the arrays, then deletes the parser.
    void deleteParser();
    // Deletes every object of the four arrays.
    void clearParserArrays();
    // Deletes the name strings; the placeholder arrays are expected empty.
    void clearNameLookupArray();

    // ---- what the lookups make; each call takes the object over ----
    // A kept copy of text (valid until the arrays are cleared), or null without arrays.
    const QvUString* keepNameString(const QvUString& text);
    // The object once kept, or null (the object deleted) without arrays.
    TRepWidget* keepPlaceholderWidget(TRepWidget* widget);
    TTableField* keepPlaceholderPort(TTableField* port);
    TMapVariable* keepPlaceholderMapVar(TMapVariable* variable);
    // The placeholder port carrying that lookup name, or null.
    TTableField* findPlaceholderPort(const QvUString& lookupName) const;

    const RWTValOrderedVector<QvUString*>* getNameStrings() const { return m_nameStrings.get(); }
    const RWTValOrderedVector<TRepWidget*>* getPlaceholderWidgets() const { return m_widgets.get(); }
    const RWTValOrderedVector<TTableField*>* getPlaceholderPorts() const { return m_ports.get(); }
    const RWTValOrderedVector<TMapVariable*>* getPlaceholderMapVars() const { return m_mapVars.get(); }
    TRepParser* peekParser() const { return m_parser; }

  private:
    friend class TRepParser;
    // The access object already made for the caller, without making one.
    static TRepParserAccess* peekGlobalParserAccess();

    std::unique_ptr<RWTValOrderedVector<QvUString*>> m_nameStrings;
    std::unique_ptr<RWTValOrderedVector<TRepWidget*>> m_widgets;
    // Placeholder ports, and the per-parse copies of target ports that name their instance.
    std::unique_ptr<RWTValOrderedVector<TTableField*>> m_ports;
    std::unique_ptr<RWTValOrderedVector<TMapVariable*>> m_mapVars;
    TRepParser* m_parser = nullptr;  // owned

    static std::atomic<int> s_storageMode;
    static std::atomic<TRepParserAccess*> s_processAccess;
};
