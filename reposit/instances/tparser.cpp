/*
 * Runs transformation and workflow expressions through a parser that belongs either to the calling
 * thread or to the whole process. A caller takes the access object from getGlobalParserAccess and
 * asks it for a parser of one mode; a parse then drops the previous result before making its own.
 * What the keep methods store lives in arrays of the access object, so pointers to it hold only
 * until the next outermost parse or a change of mode. Underneath, a locked registry hands out key
 * indexes, and each thread has a vector of values under those indexes that is cleaned up when the
 * thread ends.
 */
#include "reposit/instances/tparser.h"

#include <mutex>
#include <new>
#include <vector>

#include "reposit/instances/cmnlkp.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"

int TOptions::m_bIsSecurityEnabled = 1;
int TOptions::m_bSaveYGData = 0;

TOptions::~TOptions() = default;

// ---- thread-specific storage ----

namespace {

// Every key that holds an index, at its index; a freed key leaves its place empty.
struct TssKeyRegistry {
    std::mutex lock;
    std::vector<TssKey*> keys;
};

TssKeyRegistry& tparserRegistry() {
    // Made on first use and kept to the end of the process, so that threads ending late still
    // find it.
    static TssKeyRegistry* r = [] {
        auto* made = new TssKeyRegistry;
        made->keys.reserve(64);
        return made;
    }();
    return *r;
}

// The values of the calling thread, by key index. When the thread ends, each value still held
// is handed to its key's clean-up.
struct TssThreadValues {
    std::vector<void*> values;
    ~TssThreadValues();
};

thread_local TssThreadValues t_values;
// Set once the thread's values are gone: a key asked after that stores nothing.
thread_local bool t_valuesGone = false;

// Runs on the ending thread. The registry lock is not recursive and is held during each clean-up,
// so a clean-up must neither allocate nor destroy a key.
TssThreadValues::~TssThreadValues() {
    TssKeyRegistry& r = tparserRegistry();
    // Goes by index and reads the size again each time, because a clean-up calls setValue, which
    // may grow the vector.
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == nullptr) continue;
        // Held while the key cleans up, so that the key cannot be freed meanwhile.
        std::lock_guard<std::mutex> guard(r.lock);
        if (i < r.keys.size() && r.keys[i] != nullptr) r.keys[i]->cleanup();
    }
    t_valuesGone = true;
}

// One parse runs on the thread while this is above 0; a parse nested in another (as the
// metadata-exchange resolution does) must not free what the outer one still uses.
thread_local int t_parseDepth = 0;

// Tied to a scope so that the depth also drops when a parse returns early with -1; a depth left
// above 0 would keep reset from ever emptying the arrays again on this thread.
struct ParseDepth {
    ParseDepth() { ++t_parseDepth; }
    ~ParseDepth() { --t_parseDepth; }
    ParseDepth(const ParseDepth&) = delete;
    ParseDepth& operator=(const ParseDepth&) = delete;
};

// Used in per-thread mode only. The main thread's thread_local values are destroyed before static
// objects, so the key is still registered when they are cleaned up.
TssSlot<TRepParserAccess> s_accessSlot;

// Accepts null because the arrays are made only by initializeParser. The list itself stays and can
// be filled again; emptying it keeps a second call from deleting the same elements twice.
template <class T>
void destroyElements(RWTValOrderedVector<T*>* list) {
    if (list == nullptr) return;
    for (T* element : *list) delete element;
    list->clear();
}

}  // namespace

TssKey::~TssKey() {
    if (m_index < 0) return;
    TssKeyRegistry& r = tparserRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // The place is emptied rather than erased: erasing it would shift the later keys away from the
    // index each of them holds.
    r.keys[static_cast<size_t>(m_index)] = nullptr;
}

int TssKey::allocate() {
    if (m_index >= 0) return -1;
    TssKeyRegistry& r = tparserRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!QVASSERT(r.keys.size() < static_cast<size_t>(kMaxKeys))) return -1;
    // Room is made before the index is set, so an allocation that throws leaves the key without an
    // index, and push_back then has no need to allocate. With 64 keys in a capacity of 64, room is
    // reserved for 128 and the new key gets index 64.
    if (r.keys.size() == r.keys.capacity()) r.keys.reserve(r.keys.capacity() + 64);
    m_index = static_cast<int>(r.keys.size());
    r.keys.push_back(this);
    return 0;
}

void* TssKey::getValue() const {
    if (m_index < 0 || t_valuesGone) return nullptr;
    const std::vector<void*>& values = t_values.values;
    const auto i = static_cast<size_t>(m_index);
    return i < values.size() ? values[i] : nullptr;
}

// The value being replaced is not freed; that is left to the caller, which is why lockedWrite
// hands the old one back.
int TssKey::setValue(void* value) {
    if (m_index < 0 || t_valuesGone) return -1;
    std::vector<void*>& values = t_values.values;
    const auto i = static_cast<size_t>(m_index);
    // A vector reaches only as far as the highest index the thread has stored under. A first value
    // under index 3 grows it to 4 places, the other three null; storing null past the end needs no
    // growth, since getValue already gives null there.
    if (i >= values.size()) {
        if (value == nullptr) return 0;
        values.resize(i + 1, nullptr);
    }
    values[i] = value;
    return 0;
}

// ---- TRepParser ----

TRepParser::~TRepParser() {
    release();
}

void TRepParser::release() {
    delete m_result;
    m_result = nullptr;
    delete m_parser;
    m_parser = nullptr;
    delete m_resultPort;
    m_resultPort = nullptr;
}

int TRepParser::init(EXMode mode) {
    m_mode = mode;
    // Makes init repeatable: the former parser, result and port go first, so pointers taken from
    // them earlier no longer hold. The lookup functions are left as they were.
    release();
    m_resultPort = new (std::nothrow) TWidgetField;
    if (m_resultPort == nullptr) return 0;
    m_parser = new (std::nothrow) XParser;
    if (m_parser == nullptr) return 0;
    auto* context = new (std::nothrow) XParserContextCallback(mode == XMODE_WORKFLOW ? 1 : 0, nullptr, 1);
    if (context == nullptr) return 0;
    // From here the context goes with the library parser, which is why release has no delete for
    // it.
    m_parser->setParserContext(context, 1);
    return 1;
}

XParserContextCallback* TRepParser::getParserContext() {
    if (m_parser == nullptr) init(m_mode);
    if (!QVASSERT(m_parser != nullptr)) return nullptr;
    return static_cast<XParserContextCallback*>(m_parser->getParserContext());
}

int TRepParser::reset() {
    delete m_result;
    m_result = nullptr;
    m_error.clear();
    m_warning.clear();
    // Traced: an outer parse resets at depth 0 and then runs at depth 1, so a parse nested in it
    // finds 1 here and leaves the arrays alone. Back at 0, the next outermost parse empties them.
    if (t_parseDepth == 0) {
        TRepParserAccess* access = TRepParserAccess::peekGlobalParserAccess();
        // Only the parser held by the current access object may empty the arrays; a parser made on
        // its own, or one already detached by deleteParser, leaves them untouched.
        if (access != nullptr && access->m_parser == this) access->clearParserArrays();
    }
    return 0;
}

int TRepParser::parse(const QvUChar* text, void* context) {
    QVASSERT(m_fieldLookup != nullptr && m_functionLookup != nullptr && m_bufferInit != nullptr &&
             m_lookupLookup != nullptr && m_paramLookup != nullptr);
    // Done before getParserContext, which would make a missing parser in whatever mode was set
    // last.
    if (m_parser == nullptr) init(XMODE_TRANSFORMATION);
    QVASSERT(m_mode == XMODE_TRANSFORMATION);
    XParserContextCallback* callback = getParserContext();
    if (callback == nullptr) return -1;
    // The callbacks and the instance are set again for each parse, since the context outlives a
    // single parse and would otherwise still carry those of the previous one.
    callback->setWidgetCallback(m_fieldLookup, m_paramLookup, m_functionLookup, nullptr);
    callback->setWidget(context);
    reset();
    {
        ParseDepth depth;
        if (m_parser->parse(text, &m_result, m_error, m_warning) != 0) return -1;
    }
    QVASSERT(setResultTableField() == 0);
    return 0;
}

// When the parse fails, numericOrNull is not written, so test the return value first. Unlike
// parse, this does not describe the result on the result port; setResultTableField does that on
// request.
int TRepParser::parseWflw(const QvUChar* text, void* context, int* numericOrNull) {
    QVASSERT(m_wflowVarLookup != nullptr);
    // A new TRepParser starts in transformation mode, so without this call getParserContext would
    // build a context of the wrong kind.
    if (m_parser == nullptr) init(XMODE_WORKFLOW);
    QVASSERT(m_mode == XMODE_WORKFLOW);
    XParserContextCallback* callback = getParserContext();
    if (callback == nullptr) return -1;
    callback->setWflowCallback(m_wflowVarLookup);
    callback->setWflow(context);
    reset();
    {
        ParseDepth depth;
        if (m_parser->parse(text, &m_result, m_error, m_warning) != 0) return -1;
    }
    if (numericOrNull != nullptr) {
        const XMetadata* metadata = getResultMetadata();
        *numericOrNull = 0;
        if (QVASSERT(metadata != nullptr)) {
            const XType type = metadata->getDataType();
            *numericOrNull = (type.isNumeric(1) || type.isNull()) ? 1 : 0;
        }
    }
    return 0;
}

int TRepParser::hasGroupFunctions() const {
    return m_result != nullptr ? m_result->hasGroupFunctions() : 0;
}

int TRepParser::isConstant() const {
    return m_result != nullptr ? m_result->isConstant() : 0;
}

int TRepParser::getExprString(QvUString& out) {
    out.clear();
    if (m_result == nullptr || m_result->getTree() == nullptr) return 0;
    XRefReplacerCallback replacer(m_nameLookup, 0);
    // The name lookups rename variables only and ask for no transformation call, the one kind
    // they refuse: the rewrite cannot fail.
    (void)m_result->getTree()->getExprWithRefReplaced(out, &replacer);
    return 0;
}

int TRepParser::getWkfwExprString(QvUString& out) {
    out.clear();
    if (m_result == nullptr || m_result->getTree() == nullptr) return 0;
    XRefReplacerCallback replacer(m_wflowNameLookup, 1);
    (void)m_result->getTree()->getExprWithRefReplaced(out, &replacer);  // as above
    return 0;
}

// The description is reached through the last result's tree, so ask for it again after a further
// parse or reset.
XMetadata* TRepParser::getResultMetadata() const {
    if (m_result == nullptr || m_result->getTree() == nullptr) return nullptr;
    return m_result->getTree()->getRootMetadataPtr();
}

int TRepParser::setResultTableField() {
    const XMetadata* metadata = getResultMetadata();
    if (metadata == nullptr || m_resultPort == nullptr) return -1;
    XParserContextCallback::xMetadataToTableField(metadata, m_resultPort);
    return 0;
}

int TRepParser::getExprCDataType() const {
    return XParser::getResultCDataType(m_result);
}

// Tests the result and not the port, because the port outlives a reset and may still describe an
// earlier expression.
TTableField* TRepParser::getExpressionType() const {
    return m_result != nullptr ? m_resultPort : nullptr;
}

// ---- TRepParserAccess ----

std::atomic<int> TRepParserAccess::s_storageMode{1};
std::atomic<TRepParserAccess*> TRepParserAccess::s_processAccess{nullptr};

TRepParserAccess::~TRepParserAccess() {
    deleteParser();
}

void TRepParserAccess::init(int perThread) {
    // Set first, since peekGlobalParserAccess and destroy choose the storage by it. An access
    // object already made in the other storage is not carried over.
    s_storageMode.store(perThread, std::memory_order_relaxed);
    TRepParserAccess* access = nullptr;
    if (perThread != 0) {
        if (s_accessSlot.unlockedRead() == nullptr) {
            auto* made = new TRepParserAccess;
            s_accessSlot.lockedWrite(made);
            // Not stored (no key could be had): nothing else would ever free it.
            if (!QVASSERT(s_accessSlot.unlockedRead() == made)) delete made;
        }
        access = s_accessSlot.lockedRead();
    } else {
        if (s_processAccess.load() == nullptr) {
            auto* made = new TRepParserAccess;
            TRepParserAccess* expected = nullptr;
            // Two threads may both get here with an object of their own. The exchange lets one in;
            // the other deletes its own, and both then load the same winner.
            if (!s_processAccess.compare_exchange_strong(expected, made)) delete made;
        }
        access = s_processAccess.load();
        QVASSERT(access != nullptr);
    }
    QVASSERT(access != nullptr);
}

TRepParserAccess* TRepParserAccess::peekGlobalParserAccess() {
    return getStorageMode() != 0 ? s_accessSlot.lockedRead() : s_processAccess.load();
}

TRepParserAccess* TRepParserAccess::getGlobalParserAccess() {
    const int mode = getStorageMode();
    TRepParserAccess* access = peekGlobalParserAccess();
    if (access == nullptr) {
        // Made in the storage in use: a process-wide host never falls back to thread storage.
        init(mode);
        access = peekGlobalParserAccess();
    }
    QVASSERT(access != nullptr);
    return access;
}

void TRepParserAccess::destroy() {
    if (getStorageMode() != 0) {
        // Reaches the calling thread's object only; other threads keep theirs until they call this
        // or end.
        delete s_accessSlot.lockedRead();
        s_accessSlot.lockedWrite(nullptr);
    } else {
        // The pointer is swapped out before the delete, so two simultaneous calls cannot delete
        // the same object. No thread may still be using the shared object or its parser.
        delete s_processAccess.exchange(nullptr);
    }
}

int TRepParserAccess::initializeParser(EXMode mode) {
    if (m_parser == nullptr) {
        m_parser = new (std::nothrow) TRepParser;
        if (m_parser == nullptr) return 0;
    }
    // Arrays that exist already are kept, with their contents.
    if (!m_nameStrings) m_nameStrings.reset(new (std::nothrow) RWTValOrderedVector<QvUString*>(10));
    if (!QVASSERT(m_nameStrings != nullptr)) return 0;
    if (!m_widgets) m_widgets.reset(new (std::nothrow) RWTValOrderedVector<TRepWidget*>(5));
    if (!QVASSERT(m_widgets != nullptr)) return 0;
    if (!m_ports) m_ports.reset(new (std::nothrow) RWTValOrderedVector<TTableField*>(10));
    if (!QVASSERT(m_ports != nullptr)) return 0;
    if (!m_mapVars) m_mapVars.reset(new (std::nothrow) RWTValOrderedVector<TMapVariable*>(10));
    if (!QVASSERT(m_mapVars != nullptr)) return 0;
    if (m_parser->init(mode) == 0) return 0;
    // Lookups for both modes are installed whatever the mode. A later init of the same parser does
    // not clear them.
    m_parser->m_fieldLookup = &TRepCommonLkup::fieldLookup;
    m_parser->m_functionLookup = &TRepCommonLkup::functionLookup;
    m_parser->m_nameLookup = &TRepCommonLkup::nameLookup;
    m_parser->m_bufferInit = &TRepCommonLkup::widgetParmBufferInit;
    m_parser->m_lookupLookup = &TRepCommonLkup::lookup35FunctionLookup;
    m_parser->m_paramLookup = &TRepCommonLkup::paramLookup;
    m_parser->m_wflowVarLookup = &TRepCommonLkup::wkflwVarParamLkup;
    m_parser->m_wflowNameLookup = &TRepCommonLkup::wkflwNameLookup;
    return 1;
}

TRepParser* TRepParserAccess::getParser(EXMode mode) {
    if (m_parser == nullptr) return initializeParser(mode) ? m_parser : nullptr;
    // A change of mode invalidates the parser pointer returned before and every kept object.
    // Asking for workflow mode while a transformation parser exists deletes that parser with its
    // arrays and builds new ones.
    if (m_parser->getParserMode() != mode) {
        deleteParser();
        if (!initializeParser(mode)) return nullptr;
    }
    return m_parser;
}

void TRepParserAccess::deleteParser() {
    // Must precede the resets below: the arrays hold plain pointers, so freeing an array alone
    // would leak its elements.
    clearParserArrays();
    m_nameStrings.reset();
    m_widgets.reset();
    m_ports.reset();
    m_mapVars.reset();
    if (m_parser != nullptr) {
        // Detached first, so that its reset does not come back to these arrays.
        TRepParser* parser = m_parser;
        m_parser = nullptr;
        parser->reset();
        delete parser;
    }
}

void TRepParserAccess::clearParserArrays() {
    destroyElements(m_nameStrings.get());
    destroyElements(m_widgets.get());
    destroyElements(m_ports.get());
    destroyElements(m_mapVars.get());
}

void TRepParserAccess::clearNameLookupArray() {
    destroyElements(m_nameStrings.get());
    QVASSERT(m_widgets == nullptr || m_widgets->isEmpty());
    QVASSERT(m_ports == nullptr || m_ports->isEmpty());
    QVASSERT(m_mapVars == nullptr || m_mapVars->isEmpty());
}

// Each string is allocated on its own, so growth of the array does not move strings handed out
// earlier.
const QvUString* TRepParserAccess::keepNameString(const QvUString& text) {
    if (!QVASSERT(m_nameStrings != nullptr)) return nullptr;
    auto* kept = new QvUString(text);
    m_nameStrings->append(kept);
    return kept;
}

// Takes ownership even when it fails, so the caller must go on with the returned pointer and not
// the one it passed in.
TRepWidget* TRepParserAccess::keepPlaceholderWidget(TRepWidget* widget) {
    if (!QVASSERT(m_widgets != nullptr)) {
        delete widget;
        return nullptr;
    }
    m_widgets->append(widget);
    return widget;
}

TTableField* TRepParserAccess::keepPlaceholderPort(TTableField* port) {
    if (!QVASSERT(m_ports != nullptr)) {
        delete port;
        return nullptr;
    }
    m_ports->append(port);
    return port;
}

TMapVariable* TRepParserAccess::keepPlaceholderMapVar(TMapVariable* variable) {
    if (!QVASSERT(m_mapVars != nullptr)) {
        delete variable;
        return nullptr;
    }
    m_mapVars->append(variable);
    return variable;
}

TTableField* TRepParserAccess::findPlaceholderPort(const QvUString& lookupName) const {
    // An empty name never matches; otherwise it would find the first port that has no lookup name.
    // Among ports with equal names, the one kept first is returned.
    if (m_ports == nullptr || lookupName.isEmpty()) return nullptr;
    for (TTableField* port : *m_ports)
        if (port != nullptr && port->m_lookupName == lookupName) return port;
    return nullptr;
}
