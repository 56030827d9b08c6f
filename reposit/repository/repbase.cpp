#include "reposit/repository/repbase.h"

#include <memory>
#include <new>
#include <string>

#include "reposit/mappings/loadmap.h"
#include "reposit/object/locvars.h"
#include "reposit/object/objverlkup.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/reppasswd.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/sdkrep.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"

// Reported by every body that only stands in for an operation the host (or a subclass) must
// supply: the call fails like any other failed repository operation, and the report names the
// operation the host left out.
#define REP_NOT_SUPPLIED() repNotSupplied(__func__)
// A stand-in that the owning subsystem's definition replaces at link time.
#define REP_WEAK __attribute__((weak))

// One mask for the whole process, not one per repository: an error recorded through one object is
// seen, and can be cleared, through any other. Being atomic, it can be changed from several
// threads without a data race, but it does not tell whose error it holds.
std::atomic<int> TRepositoryBase::m_lastErrorCode{0};
std::atomic<int> TRepositoryBase::m_bRepCacheON{0};
// Null until the host registers a function; createRepository reports and returns null as long as
// it is.
std::atomic<TRepositoryCreationFunc> TRepositoryBase::s_repositoryCreationFunc{nullptr};

namespace {
// Message numbers of this file.
constexpr int kRepbaseMsgGenericError = 12014;
constexpr int kMsgOperationStart = 12577;
// Added to an application error number to get the number of its message, so error 82 shows message
// 57082.
constexpr unsigned kAppErrorMessageBase = 57000;
}  // namespace

// Reports "TRepositoryBase::<operation> is not supplied by this host" through the assertion
// handler, with no line: the text is the place.
static void repNotSupplied(const char* operation) {
    // The text is thread-local so that the pointer given to the handler stays valid after this
    // function returns, and threads reporting at once do not overwrite each other. It holds until
    // the same thread's next report, which replaces it.
    thread_local std::string text;
    text = std::string("TRepositoryBase::") + operation + " is not supplied by this host";
    qvassert(text.c_str(), 0);
}

// ---- host hooks ----

void TRepositoryBase::registerRepCreateFunc(TRepositoryCreationFunc fn) {
    // A later registration replaces the earlier one, and registering null puts createRepository
    // back to its reporting failure.
    s_repositoryCreationFunc.store(fn);
}

TRepositoryBase* TRepositoryBase::createRepository(const QvUString& a, const QvUString& b, uint32_t c,
                                                   const QvUString& d, const QvUString& e, uint32_t f) {
    // The pointer is loaded once and the copy is both tested and called. Reading the atomic a
    // second time for the call could give null if another thread changed the registration in
    // between.
    TRepositoryCreationFunc fn = s_repositoryCreationFunc.load();
    if (fn == nullptr) {
        qvassert(
            "TRepositoryBase::createRepository: no creation function is registered; the host "
            "registers one with TRepositoryBase::registerRepCreateFunc",
            0);
        return nullptr;
    }
    return fn(a, b, c, d, e, f);
}

// ---- construction and destruction ----

TRepositoryBase::TRepositoryBase() : m_connectInfo2(u"Quarvelin") {
    // Both constructors leave the allocations to createOwnedParts, so a part added there exists
    // however the object was built.
    createOwnedParts();
}

TRepositoryBase::TRepositoryBase(const QvUChar* name) : m_connectInfo2(u"Quarvelin"), m_repositoryName(name) {
    createOwnedParts();
}

// Makes the parts that the destructor frees. The nothrow form turns an exhausted heap into a null
// pointer instead of an exception: the assertion reports it and construction goes on. Code that
// uses these pointers therefore has to allow for null, as the destructor does.
void TRepositoryBase::createOwnedParts() {
    // Starts at 0, which stands for this object as the sole holder: the count is of the holders
    // besides the one that looks at it. The destructor and Disconnect both read it that way.
    m_holderCount = new (std::nothrow) int(0);
    m_messageContext = new (std::nothrow) RepMessageContext(this, 0);
    QVASSERT(m_messageContext != nullptr);
    m_sessionExtensions = new (std::nothrow) RWTPtrOrderedVector<TRepSessionExtension>(64);
    QVASSERT(m_sessionExtensions != nullptr);
    m_extensionSubtypesByDbType = new (std::nothrow) RWTPtrOrderedVector<TRepDbtyp2Extension>(64);
    QVASSERT(m_extensionSubtypesByDbType != nullptr);
    m_extensionSubtypesByTemplate = new (std::nothrow) RWTPtrOrderedVector<TRepTmpl2Extension>(64);
    QVASSERT(m_extensionSubtypesByTemplate != nullptr);
    m_widgetTypeExtensions = new (std::nothrow) RWTPtrOrderedVector<TRepWidgetType2Extension>(64);
    QVASSERT(m_widgetTypeExtensions != nullptr);
    m_connectionSubtypes = new (std::nothrow) RWTPtrOrderedVector<TRepCnxSubtype>(64);
    QVASSERT(m_connectionSubtypes != nullptr);
}

// Frees the parts in steps, each pointer being tested before its list is emptied and set to null
// after its delete. A part that Disconnect has already released is null by now and is passed over.
TRepositoryBase::~TRepositoryBase() {
    destroyExtensionLists();
    if (m_reservedList52) m_reservedList52->clearAndDestroy();
    delete m_reservedList52;
    m_reservedList52 = nullptr;
    destroyUser();

    if (m_holderCount != nullptr) {
        // A nonzero count means that others still use the linked repositories, so this object only
        // takes itself off the count. With two holders the count is 1: the first to go makes it 0
        // and leaves everything alone, the second finds 0 and does the release.
        if (*m_holderCount != 0) {
            --*m_holderCount;
        } else {
            // Only an owner deletes the global repository and the children. Otherwise the child
            // list is emptied without deleting its entries, because they belong to someone else;
            // the list object itself goes in both cases.
            if (m_ownsLinkedRepositories == 1) {
                delete m_globalRepository;
                if (m_childRepositories) m_childRepositories->clearAndDestroy();
            } else if (m_childRepositories) {
                m_childRepositories->clear();
            }
            delete m_childRepositories;
            m_childRepositories = nullptr;
            delete m_holderCount;
        }
        m_globalRepository = nullptr;
        m_holderCount = nullptr;
    }

    // The definitions are made by initLocaleVariables and nobody else holds them.
    if (m_serverVariables) m_serverVariables->clearAndDestroy();
    delete m_serverVariables;
    m_serverVariables = nullptr;
    if (m_connectionSubtypes) m_connectionSubtypes->clearAndDestroy();
    delete m_connectionSubtypes;
    m_connectionSubtypes = nullptr;
    // Children added through this object are listed only; removed ones are kept until now.
    delete m_addedRepositories;
    m_addedRepositories = nullptr;
    // clearAndDestroy deletes the entries and delete then frees the list. The list of added
    // children above gets only the second step, so a repository must not be taken out of the one
    // and put in the other without a change of who owns it.
    if (m_removedChildRepositories) m_removedChildRepositories->clearAndDestroy();
    delete m_removedChildRepositories;
    m_removedChildRepositories = nullptr;
    wipePassword();

    destroyOwnedObjects();
    clearObjectTree();
    delete m_locale;
    m_locale = nullptr;
    // These two are let go without a delete: the destructor does not treat them as its own, so
    // whoever set them remains responsible for them.
    m_cacheManager = nullptr;
    m_clientPrivateStorage = nullptr;
    // The loop works on copies of the three pointers, so its deletes leave the members pointing at
    // freed lists until the line after the loop sets them to null. Nothing that reads these
    // members may come between the two.
    for (RWTPtrOrderedVector<TObject>* list : {m_reservedList66, m_reservedList67, m_reservedList68}) {
        if (list) list->clearAndDestroy();
        delete list;
    }
    m_reservedList66 = m_reservedList67 = m_reservedList68 = nullptr;
    // Deletes the table installed at this moment, which makes a table passed to setLookupTable the
    // repository's property.
    delete m_lookupTable;
    m_lookupTable = nullptr;
    // This is the wrapper that getIObject made and cached; it was given a pointer to this
    // repository, so it must not outlive it.
    delete m_iObject;
    m_iObject = nullptr;
    delete m_reservedObject65;
    m_reservedObject65 = nullptr;
    delete m_messageContext;
    m_messageContext = nullptr;
}

// Frees the four extension lists with their entries. The entries have to go first, since deleting
// a pointer list does not delete what its elements point to. Null lists are accepted and the
// members end as null, so a second call does nothing.
void TRepositoryBase::destroyExtensionLists() {
    // The entries the host filled in are the repository's.
    if (m_sessionExtensions) m_sessionExtensions->clearAndDestroy();
    delete m_sessionExtensions;
    m_sessionExtensions = nullptr;
    if (m_extensionSubtypesByDbType) m_extensionSubtypesByDbType->clearAndDestroy();
    if (m_extensionSubtypesByTemplate) m_extensionSubtypesByTemplate->clearAndDestroy();
    if (m_widgetTypeExtensions) m_widgetTypeExtensions->clearAndDestroy();
    delete m_extensionSubtypesByDbType;
    delete m_extensionSubtypesByTemplate;
    delete m_widgetTypeExtensions;
    m_extensionSubtypesByDbType = nullptr;
    m_extensionSubtypesByTemplate = nullptr;
    m_widgetTypeExtensions = nullptr;
}

// Has to run while the member still exists: members are destroyed after the destructor's body, so
// the destructor calls this from inside the body.
void TRepositoryBase::wipePassword() {
    wipeSecret(m_dbPassword);
}

// Setting the pointer to null is what lets both Disconnect and the destructor call this without
// deleting the user twice.
void TRepositoryBase::destroyUser() {
    delete m_user;
    m_user = nullptr;
}

// The two single objects and the list entries are deleted separately, so neither single object may
// also be an entry of the list, or it would be deleted twice. All three members end as null and
// the call can be repeated.
void TRepositoryBase::destroyOwnedObjects() {
    if (m_childInfoList) m_childInfoList->clearAndDestroy();
    delete m_childInfo;
    delete m_childInfo2;
    delete m_childInfoList;
    m_childInfo = nullptr;
    m_childInfo2 = nullptr;
    m_childInfoList = nullptr;
}

int TRepositoryBase::Disconnect() {
    return Disconnect(0);
}

// Does nothing and returns 0 when there is no connection. Otherwise it drops the user, and
// releases the linked repositories only when this object is the last holder (count 0) and owns
// them. An object that shares or merely lists them keeps its links. The flag has no influence.
int TRepositoryBase::Disconnect(int /*flag*/) {
    if (isConnected() == 0) return 0;
    destroyUser();
    m_reservedText72.clear();
    if (m_holderCount != nullptr && *m_holderCount == 0) {
        if (m_ownsLinkedRepositories == 1) {
            delete m_globalRepository;
            // The pointers released here must become null, because the destructor goes through the
            // same members again and would otherwise delete them a second time.
            m_globalRepository = nullptr;
            if (m_childRepositories) {
                m_childRepositories->clearAndDestroy();
                delete m_childRepositories;
                m_childRepositories = nullptr;
            }
        }
        *m_holderCount = 0;
    }
    return 0;
}

// The type and the parameter are recorded before the report, so both members hold the new values
// even though the call returns -1.
int TRepositoryBase::initDatabase(int dbType, int param) {
    m_databaseType = dbType;
    m_databaseParam = param;
    REP_NOT_SUPPLIED();
    return -1;
}

// Copies the name into the caller's string and returns that same string, so the call can stand
// inside an expression. The name is the one makeFolderCurrent stored last.
QvUString& TRepositoryBase::GetProjName(QvUString& out) const {
    out = m_projName;
    return out;
}

// Ownership changes hands in both directions. The new table will be deleted by this repository's
// destructor, and the previous one, which may be null, is now the caller's to delete. Installing
// null detaches the table without destroying it.
TObjVerLookup* TRepositoryBase::setLookupTable(TObjVerLookup* table) {
    TObjVerLookup* previous = m_lookupTable;
    m_lookupTable = table;
    return previous;
}

// Without a lookup table the answer is 0, so callers need not test for one first.
unsigned TRepositoryBase::getPeerClassVersion(unsigned index) const {
    return m_lookupTable ? m_lookupTable->getObjectVer(index) : 0;
}

// ---- error state ----

int TRepositoryBase::getLastError() {
    return m_lastErrorCode.load();
}

// Reads and clears in one atomic step. A separate load and store could lose an error bit that
// another thread sets between the two.
int TRepositoryBase::resetLastError() {
    return m_lastErrorCode.exchange(0);
}

// Adds the class to the mask instead of replacing it, and returns the mask as it was before. The
// application number follows the newest class alone: with 1 already set, setLastError(4) leaves
// the mask at 5, returns 1 and sets m_appErrNo to 148. Call resetLastError first when earlier bits
// should not remain.
int TRepositoryBase::setLastError(int cls) {
    int previous = m_lastErrorCode.fetch_or(cls);
    m_appErrNo = DBErrorToAppError(cls);
    return previous;
}

// Maps one error class to its application number by exact comparison. The argument must be a
// single class, not the accumulated mask: 1 gives 152 and 4 gives 148, but their combination 5
// matches no row and gives 63, as do 0, 256 and 512.
unsigned TRepositoryBase::DBErrorToAppError(int cls) {
    struct Row {
        int cls;
        unsigned appErrNo;
    };
    static constexpr Row kRows[] = {{1, 152}, {2, 80}, {4, 148}, {8, 151}, {16, 2}, {64, 2}};
    for (const Row& r : kRows)
        if (r.cls == cls) return r.appErrNo;
    return 63;
}

void TRepositoryBase::setAppErrorStr(const QvUChar* text) {
    m_appErrorStr = text;
}

void TRepositoryBase::setCaptionStr(const QvUChar* text) {
    m_captionStr = text;
}

void TRepositoryBase::setAppErrorCodeStr(unsigned appErrNo, unsigned msgCode, const QvUChar* text,
                                         const QvUChar* caption) {
    setAppErrNo(appErrNo);
    setMsgCode(msgCode);
    setAppErrorStr(text);
    setCaptionStr(caption);
}

// Clears this object's texts and numbers only. The shared last-error mask keeps its bits until
// resetLastError is called.
void TRepositoryBase::resetErrorState() {
    m_appErrorStr.clear();
    m_captionStr.clear();
    m_appErrNo = 0;
    m_msgCode = 0;
}

// Unpacks the message and passes it to the overload below. A null message is ignored and leaves
// the error state as it was. The two strings are locals that live until that call returns, which
// keeps the c_str pointers valid for its whole length.
void TRepositoryBase::handleError(const RErrorMsg* errorMsg) {
    if (errorMsg == nullptr) return;
    unsigned appErrNo = 0, code2 = 0, msgCode = 0;
    QvUString text, text2;
    errorMsg->get(appErrNo, code2, msgCode, text, text2);
    handleError(appErrNo, code2, msgCode, text.c_str(), text2.c_str());
}

// Records and shows an error in one go. The number selects a table row, and the row decides which
// class enters the last-error mask and which message form appears. For 82, message 57082 is shown,
// the mask becomes 2 and m_appErrNo ends as 80, since setLastError derives it from the class.
// code2 is not used.
void TRepositoryBase::handleError(unsigned appErrNo, unsigned /*code2*/, unsigned msgCode,
                                  const QvUChar* text, const QvUChar* text2) {
    // What an application error number sets and shows; rows are tried in order, the last one
    // catches every other number.
    enum class Shown {
        Nothing,
        AppMsgEmptyCaption,    // m, text, empty caption
        MsgCodeWithCaption,    // message code, text, text2 as caption
        AppMsgTextOrNull,      // m, text (null when empty), no caption
        FixedMsgEmptyCaption,  // fixed number, text, empty caption
        AppMsgBare,            // m, no text, no caption
    };
    // cls 0 means that no class is recorded. fixedMsg is read only for FixedMsgEmptyCaption and is
    // 0 in the other rows.
    struct Row {
        unsigned appErrNo;
        int cls;
        Shown shown;
        unsigned fixedMsg;
    };
    // The search stops at the first match, so a second row for the same number would have no
    // effect. A number that needs no special treatment needs no row.
    static constexpr Row kRows[] = {
        {0, 0, Shown::Nothing, 0},
        {1, 512, Shown::Nothing, 0},
        {2, 512, Shown::Nothing, 0},
        {20, 512, Shown::Nothing, 0},
        {21, 512, Shown::Nothing, 0},
        {22, 512, Shown::Nothing, 0},
        {23, 512, Shown::Nothing, 0},
        {24, 512, Shown::Nothing, 0},
        {30, 512, Shown::Nothing, 0},
        {31, 512, Shown::Nothing, 0},
        {32, 512, Shown::Nothing, 0},
        {3, 0, Shown::AppMsgEmptyCaption, 0},
        {4, 0, Shown::MsgCodeWithCaption, 0},
        {81, 2, Shown::Nothing, 0},
        {82, 2, Shown::AppMsgTextOrNull, 0},
        {83, 2, Shown::AppMsgTextOrNull, 0},
        {84, 2, Shown::AppMsgTextOrNull, 0},
        {148, 4, Shown::FixedMsgEmptyCaption, kRepbaseMsgGenericError},
        {152, 1, Shown::Nothing, 0},
        {201, 256, Shown::AppMsgBare, 0},
        {220, 0, Shown::FixedMsgEmptyCaption, 55035},
        {221, 0, Shown::FixedMsgEmptyCaption, 55036},
        {224, 0, Shown::FixedMsgEmptyCaption, 55054},
    };
    // For numbers without a row: no class is recorded, so the mask stays cleared, and the message
    // is the number plus the base. Error 5 shows message 57005.
    static constexpr Row kOther = {0, 0, Shown::AppMsgTextOrNull, 0};

    // The mask is cleared first so that it describes this error alone; setLastError only adds
    // bits, and older ones would otherwise remain. As the mask is shared, this also drops what
    // other repository objects had recorded.
    resetLastError();
    setAppErrNo(appErrNo);
    const unsigned m = appErrNo + kAppErrorMessageBase;

    const Row* row = &kOther;
    for (const Row& r : kRows) {
        if (r.appErrNo == appErrNo) {
            row = &r;
            break;
        }
    }
    // Class 0 must not reach setLastError: it would leave the mask alone but still overwrite the
    // application number with 63, the value for an unmatched class.
    if (row->cls != 0) setLastError(row->cls);

    // Turns an empty text into null, so the AppMsgTextOrNull form treats a missing text and an
    // empty one alike. The other forms pass the text on as it came.
    const QvUChar* textOrNull = (text != nullptr && text[0] != u'\0') ? text : nullptr;
    switch (row->shown) {
        case Shown::Nothing:
            break;
        case Shown::AppMsgEmptyCaption:
            showMessage(m, text, u"");
            break;
        case Shown::MsgCodeWithCaption:
            showMessage(msgCode, text, text2);
            break;
        case Shown::AppMsgTextOrNull:
            showMessage(m, textOrNull, nullptr);
            break;
        case Shown::FixedMsgEmptyCaption:
            showMessage(row->fixedMsg, text, u"");
            break;
        case Shown::AppMsgBare:
            showMessage(m, nullptr, nullptr);
            break;
    }
}

// ---- host channel: status text and operation bracketing ----

void TRepositoryBase::errorMessage(const QvUChar* text) {
    // Shows the same message and records the same class as handleError does for number 148, but
    // without clearing the mask first: class 4 joins the bits already there, and m_appErrNo
    // becomes 148.
    showMessage(kRepbaseMsgGenericError, text, u"");
    setLastError(4);
}

// The text travels as an integer parameter, which works because a long is as wide as a pointer on
// the platforms this code is built for. The receiver gets the bare address, so the text has to
// stay valid at least until the send returns.
void TRepositoryBase::statusMessage(const QvUChar* text) {
    SendRepMessage(eRepMsgStatusText, 2, reinterpret_cast<long>(text), m_messageContext);
}

// Sends the status text before the start message, so the text is in place when the operation
// begins. Pair each call with EndRepOp, which clears the text and sends the matching end.
void TRepositoryBase::StartRepOp(const QvUChar* text) {
    SendRepMessage(eRepMsgStatusText, 2, reinterpret_cast<long>(text), m_messageContext);
    SendRepMessage(eRepMsgOpStart, 0, 0, m_messageContext);
}

// The default text lives in a local string that is gone once this returns, so a receiver that
// wants to keep it has to copy it while it handles the message.
void TRepositoryBase::StartRepOp() {
    QvUString text = qvGetMsg(kMsgOperationStart);
    StartRepOp(text.c_str());
}

// Closes what StartRepOp opened. It sends its two messages whether or not a start went before and
// keeps no count, so pairing and nesting are up to the callers.
void TRepositoryBase::EndRepOp() {
    // An empty status text clears what the start put up.
    SendRepMessage(eRepMsgStatusText, 2, reinterpret_cast<long>(u""), m_messageContext);
    SendRepMessage(eRepMsgOpEnd, 0, 0, m_messageContext);
}

// ---- operations the host must supply: the call fails after a report ----

int TRepositoryBase::reconnect() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::stopServer() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::checkUniqueRepServer() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::unCheckUniqueRepServer() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::listConnectionSubTypes(unsigned /*connectionType*/,
                                            RWTPtrOrderedVector<TRepCnxSubtype>& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchSource(unsigned /*id*/, unsigned /*version*/, unsigned /*refTime*/,
                                 TRepSource*& /*out*/, eQVShortCutMode /*mode*/, unsigned /*lockType*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteDBD(TRepDBD* /*dbd*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeDBD(TRepVersionProps* /*props*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteTarget(TRepTarget* /*target*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeTarget(TRepVersionProps* /*props*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

// Both overloads report the plain name purgeTarget, because __func__ carries no parameter types.
// The report alone does not tell which of the two a host has left out; the same holds for the
// other overloaded operations here.
int TRepositoryBase::purgeTarget(TRepTarget* /*target*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteMapping(TLoaderMapping* /*mapping*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::connectRepository(const QvUString& /*repositoryName*/, zostream* /*log*/, int, int, int, int,
                                       int, int) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getProjInfo(unsigned /*folderId*/, TRepFolder* /*folder*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteTask(TRepTask* /*task*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteScheduler(TRepScheduler* /*scheduler*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteSessionConfig(TSessionConfig* /*config*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeScheduler(TRepVersionProps* /*props*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeScheduler(TRepScheduler* /*scheduler*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeSessionConfig(TRepVersionProps* /*props*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeSessionConfig(TSessionConfig* /*config*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& /*requests*/,
                                       RWTPtrOrderedVector<RMultiFetchReply>& /*replies*/,
                                       TLoaderMapping* /*mapping*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchChildShortCuts(TRepositoryBase* /*repository*/, TRepDBD* /*dbd*/,
                                         TRepSource* /*source*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::setupMappingAttrValues(unsigned /*instanceId*/, RWTPtrOrderedVector<TAttrValue>& /*values*/,
                                            RWTPtrOrderedVector<TRepObjectAttr>& /*attributes*/,
                                            int /*flag*/, int /*flag2*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::multiFindObjectId(RWTPtrSortedVector<RMultiFindIdReq>& /*requests*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::makeNamesUnique(RWTPtrSortedVector<RMultiFindIdReq>& /*requests*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchFKSourceDependencies(TDependency* /*record*/,
                                               RWTPtrOrderedVector<TDependency>& /*records*/,
                                               int /*hostOption*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchFKTargetDependencies(TDependency* /*record*/,
                                               RWTPtrOrderedVector<TDependency>& /*records*/,
                                               int /*hostOption*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

// Neither name nor found is written by this body, so found has no meaning unless the call returned
// 0.
int TRepositoryBase::fetchObjectNameById(QvUString& /*name*/, unsigned /*objectType*/, unsigned /*objectId*/,
                                         unsigned /*version*/, unsigned /*folderId*/, int& /*found*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchShortcutToObject(unsigned /*objectId*/, unsigned /*kind*/, unsigned /*version*/,
                                           int /*hostOption*/, TRepShortCut*& /*shortcut*/,
                                           int /*hostOption2*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::insertNormalField(TRepWidget* /*widget*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchMMDPluginsByVendor(unsigned /*vendorId*/,
                                             RWTPtrOrderedVector<TRepPlugin>& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getAllMMDPlugins(RWTPtrOrderedVector<TRepPlugin>*& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getAllMMDDBTypes(RWTPtrOrderedVector<TRepDBType>*& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getAllMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*& /*out*/, int /*filter*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::findSourceIdFromBusinessName(const QvUString& /*businessName*/, QvUString& /*name*/,
                                                  QvUString& /*dbdName*/, unsigned& /*id*/,
                                                  unsigned& /*spare*/, unsigned& /*spare2*/, int /*option*/,
                                                  int /*option2*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::findTargetIdFromBusinessName(const QvUString& /*businessName*/, QvUString& /*name*/,
                                                  unsigned& /*id*/, unsigned& /*spare*/, unsigned& /*spare2*/,
                                                  int /*option*/, int /*option2*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::multiObjUnlock(RWTPtrOrderedVector<TRepositObject>& /*objects*/, unsigned /*lockType*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteOrphanedWFLogs() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchSequenceValues(TRepWidget* /*widget*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchSeqSequenceValues(TRepWidget* /*widget*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::updateShortCuts() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::updateLocalShortcutRepId() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteShortCut(TRepShortCut* /*shortcut*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeShortCut(TRepVersionProps* /*props*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeShortCut(TRepShortCut* /*shortcut*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeSourceShortCut(TRepDBD* /*dbd*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

// The failure value -1 is nonzero, so a plain truth test would read it as a yes. Compare with the
// expected value instead, as fetchSession does when it tests taskExists against 1. isCheckedOut
// and isVersionExist fail in the same way.
int TRepositoryBase::shortcutExists(unsigned /*id*/, unsigned /*version*/, unsigned /*refTime*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::lockSubtree(unsigned /*folderId*/, int /*lockType*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::unlockSubtree(unsigned /*folderId*/, int /*lockType*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteDimension(TRepDimension* /*dimension*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteCube(TRepCube* /*cube*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeDimension(TRepVersionProps* /*props*/, int /*flag*/, int /*flag2*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeDimension(TRepDimension* /*dimension*/, int /*flag*/, int /*flag2*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeCube(TRepVersionProps* /*props*/, int /*flag*/, int /*flag2*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeCube(TRepCube* /*cube*/, int /*flag*/, int /*flag2*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::insertSAPFunctionInstance(TRepSAPFunctionInstance* /*instance*/, unsigned /*folderId*/,
                                               unsigned /*mappingId*/, unsigned /*version*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::turnOnVersioning() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchVersionProps(unsigned /*folderId*/, unsigned /*objectId*/, unsigned /*objectType*/,
                                       int /*flag*/, TRepVersionProps*& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchFatVersionProps(unsigned /*folderId*/, unsigned /*objectId*/,
                                          unsigned /*objectType*/, int /*flag*/, TRepVersionProps*& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::insertVersionProps(TRepVersionProps* /*props*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::updateVersionProps(TRepVersionProps* /*props*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteVersionProps(TRepVersionProps* /*props*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::listAllVersions(unsigned /*folderId*/, unsigned /*objectId*/, unsigned /*objectType*/,
                                     RWTPtrOrderedVector<TRepVersionProps>& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getLatestVersionNumber(unsigned /*folderId*/, unsigned /*objectId*/,
                                            unsigned /*objectType*/, int /*flag*/, unsigned& /*version*/,
                                            int /*flag2*/, int /*flag3*/, unsigned* /*out2*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getPrevVersionNumber(unsigned /*folderId*/, unsigned /*objectId*/,
                                          unsigned /*objectType*/, unsigned /*version*/,
                                          unsigned& /*prevVersion*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::isCheckedOut(TRepositObject* /*object*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::markDeleted(TRepositObject* /*object*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::findPersistCheckOuts(RWTPtrOrderedVector<TRepVersionProps>& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

// The replies pointer is left untouched on failure, so there is no per-object result to read and
// nothing to free.
int TRepositoryBase::multiCheckIn(RWTPtrOrderedVector<TRepVersionProps>& /*props*/,
                                  RWTPtrOrderedVector<RMultiVersioningReply>*& /*replies*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::multiUnCheckout(RWTPtrOrderedVector<TRepVersionProps>& /*props*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::multiPurgeObj(RWTPtrOrderedVector<TRepVersionProps>& /*props*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::multiChangeStatus(RWTPtrOrderedVector<TRepVersionProps>& /*props*/, int /*status*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::multiGetVersionsToFetch(unsigned /*folderId*/, unsigned /*objectType*/,
                                             RWTValOrderedVector<unsigned>& /*ids*/,
                                             RWTValOrderedVector<unsigned>& /*versions*/,
                                             unsigned /*refTime*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getCheckOutInfo(TRepositObject* /*object*/, TRepVersionProps*& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::insertEmptyVersion(RWTPtrOrderedVector<TRepMiniVersionProps>& /*props*/, int /*flag*/,
                                        int /*flag2*/, const QvUChar* /*comment*/, QvUString& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::unCheckout(TRepositObject* /*object*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::unDelete(TRepositObject* /*object*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::isVersionExist(unsigned /*objectId*/, unsigned /*objectType*/, unsigned /*version*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getObjectIdByName(const QvUString& /*name*/, unsigned /*objectType*/, unsigned& /*id*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::findDeletedByName(const QvUString& /*name*/, unsigned /*objectType*/, unsigned& /*id*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeSource(TRepVersionProps* /*props*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeWidget(TRepVersionProps* /*props*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeMapping(TRepVersionProps* /*props*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeMapplet(TRepVersionProps* /*props*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::purgeTask(TRepVersionProps* /*props*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::insertQuery(TRepQuery* /*query*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::updateQuery(TRepQuery* /*query*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteQuery(TRepQuery* /*query*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchQuery(unsigned /*id*/, TRepQuery*& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::findQueryIdbyName(const QvUChar* /*name*/, unsigned& /*id*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::listAllQueries(RWTPtrOrderedVector<TRepQuery>& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getQueryCriteria(unsigned /*selector*/, RWTPtrOrderedVector<TQryParam>& /*params*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::refreshQueryCriteria(unsigned /*selector*/, RWTPtrSortedVector<TQryParam>& /*params*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::findDeploymentGroupIdByName(const QvUChar* /*name*/, unsigned& /*id*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

// The result list is not emptied or filled here: entries the caller had in it are still there
// after the failure and must not be taken for matches.
int TRepositoryBase::executeQuery(TRepQuery* /*query*/, RWTPtrOrderedVector<TRepVersionProps>& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchLabel(unsigned /*id*/, TRepLabel*& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::insertLabel(TRepLabel* /*label*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::updateLabel(TRepLabel* /*label*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteLabel(TRepLabel* /*label*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::findLabelIdByName(const QvUChar* /*name*/, unsigned& /*id*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::listAllUsers(RWTPtrOrderedVector<TRepUser>& /*users*/, int, int) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::listGlobalObjects(RWTPtrOrderedVector<TObject>& /*list1*/,
                                       RWTPtrOrderedVector<TObject>& /*list2*/, int, int, int) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchMetaExtDefinitions(int, int, RWTPtrOrderedVector<TRepMMDMetaExt>& /*definitions*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::listAllLabels(RWTPtrOrderedVector<TRepLabel>& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::deleteLabelRefs(TRepLabel* /*label*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getLabelsByObject(unsigned /*folderId*/, unsigned /*objectType*/, unsigned /*objectId*/,
                                       unsigned /*version*/, RWTPtrOrderedVector<TRepLabel>& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::applyLabel(TRepLabel* /*label*/, const QvUChar* /*comment*/,
                                RWTPtrOrderedVector<TRepVersionProps>& /*props*/,
                                RWTValOrderedVector<unsigned>& /*numbers*/,
                                RWTPtrOrderedVector<TRepApplyStatus>*& /*out*/, unsigned /*flags*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::previewLabel(TRepLabel* /*label*/, RWTPtrOrderedVector<TRepVersionProps>& /*props*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::viewDependency(RWTPtrOrderedVector<TDependency>& /*list*/, TDepConfig* /*config*/,
                                    TDepGraph* /*graph*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getLabelReferences(unsigned /*folderId*/, unsigned /*objectType*/, unsigned /*objectId*/,
                                        unsigned /*version*/, RWTPtrOrderedVector<TRepLabelRef>& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getNRParentPath(TDependency* /*dependency*/, RWTPtrOrderedVector<TDependency>& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchNRWletForDiff(unsigned /*parentId*/, unsigned /*version*/,
                                        RWTPtrOrderedVector<TRepVersionProps>& /*list*/,
                                        unsigned /*compareVersion*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::preSaveObjectType(RWTPtrOrderedVector<TRepTask>& /*worklets*/,
                                       RWTValOrderedVector<unsigned>& /*results*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

// Null is the failure value here, as there is no status to return. A caller has to test the copy
// before using it.
TRepositObject* TRepositoryBase::deepCopy(TRepositObject* /*object*/) {
    REP_NOT_SUPPLIED();
    return nullptr;
}

TRepositoryBase* TRepositoryBase::deepCopyRepository() {
    REP_NOT_SUPPLIED();
    return nullptr;
}

int TRepositoryBase::listAllUserConnections(RWTPtrOrderedVector<TGenericObject>& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::killUserConnection(unsigned /*connectionId*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::updateSeqCurrentValue(const char* /*sequenceName*/, unsigned /*value*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getServerObject(unsigned /*id*/, unsigned /*objectType*/, TRepServerObject*& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getValidVersionProps(RWTPtrOrderedVector<TRepVersionProps>& /*props*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getVersionPropIds(RWTPtrOrderedVector<TRepVersionProps>& /*props*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchLastSessTaskInstanceLog(unsigned /*folderId*/, unsigned /*workflowId*/,
                                                  unsigned /*instanceId*/, TRepSessTaskLog*& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::sendNotification(int /*code*/, int /*kind*/, const QvUChar* /*text*/, ...) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::sendNotification(RWTPtrOrderedVector<TRepositObject>& /*objects*/, int /*kind*/,
                                      int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::sendNotification(TRepositObject* /*object*/, int /*kind*/, int /*flag*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::enableNotifications() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::disableAllNotifications() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::exchangeLookupTable() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::getRepAgentDetails(QvUString& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::GetSystemDate(QvUString& /*out*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

// The type that initDatabase recorded is not consulted, so -1 comes back even after a type has
// been stored.
int TRepositoryBase::getRepositDbType() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::setDateFormat(const QvUString& /*format*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

void* TRepositoryBase::getConnectorObject() {
    REP_NOT_SUPPLIED();
    return nullptr;
}

void TRepositoryBase::setDBPoolElem(void* /*element*/) {
    REP_NOT_SUPPLIED();
}

void* TRepositoryBase::removeDBPoolElem() {
    REP_NOT_SUPPLIED();
    return nullptr;
}

// Neither credential is read or stored, and the message is not written. The assertion report is
// the only explanation of the failure.
int TRepositoryBase::login(const QvUString& /*user*/, const QvUString& /*password*/, QvUString& /*message*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::logOut() {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::listFolders(RWTPtrOrderedVector<TRepFolder>& /*folders*/, int /*hostOption*/) {
    REP_NOT_SUPPLIED();
    return 0;
}

int TRepositoryBase::findFolderIdByName(const QvUChar* /*name*/, unsigned& /*id*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::fetchFolderById(unsigned /*folderId*/, TRepFolder* /*folder*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::findObjectConflicts(TApplyConflicts& /*conflicts*/) {
    return -1;
}

int TRepositoryBase::getCnxMessage(QvUString& /*out*/) {
    return -1;
}

// There is no return value, so the report is the only sign that no cleanup was done for the
// thread.
void TRepositoryBase::perThreadCleanUp() {
    REP_NOT_SUPPLIED();
}

int TRepositoryBase::multiNextSeq(RWTPtrOrderedVector<RMultiNextSeq>& /*requests*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::copyObjectDeploy(unsigned /*destType*/, unsigned /*destId*/, unsigned /*objectType*/,
                                      unsigned /*objectId*/, int /*value*/, TRepositoryBase* /*source*/,
                                      RWTPtrSortedVector<sequenceIdInfo_t>* /*sequenceInfo*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

void TRepositoryBase::setDeployFlag(int /*flag*/) {
    REP_NOT_SUPPLIED();
}

// Another quiet refusal: -1 tells the caller that the attribute was not taken, and no report is
// raised.
int TRepositoryBase::setCnxAttr(int /*attr*/, const QvUString& /*value*/) {
    return -1;
}

int TRepositoryBase::compareFolders(unsigned /*folderId1*/, const QvUString& /*folderName1*/,
                                    unsigned /*folderId2*/, const QvUString& /*folderName2*/,
                                    zostream* /*log*/, TRepositoryBase* /*other*/,
                                    RClientCompareObject* /*compareObject*/, TCompareManager* /*manager*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

ICompareFetcher* TRepositoryBase::createCompareFetcher() {
    REP_NOT_SUPPLIED();
    return nullptr;
}

int TRepositoryBase::backupRepository(const QvUString& /*fileName*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::copyRepository(const QvUString& /*target*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

int TRepositoryBase::setProxyUser(const QvUString& /*user*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

// The libraries list is left as passed in, so an empty list after -1 does not mean that the
// plug-in has no libraries.
int TRepositoryBase::fetchPluginLibraries(unsigned /*pluginId*/, unsigned /*idKind*/, unsigned /*libraryType*/,
                                          unsigned /*osType*/, RWTPtrOrderedVector<TRepLibrary>& /*libraries*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

QvUString TRepositoryBase::getPluginDirectory() const {
    return QvUString();
}

int TRepositoryBase::updateObjectPermissions(TRepUser* /*user*/, TRepositObject* /*object*/,
                                             RWTPtrOrderedVector<TPermField>& /*permissions*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

// ---- operations whose bodies live with the subsystems that own the object kinds they serve.
// These weak definitions stand in until those bodies are linked into the library: each reports
// what it waits for and fails. ----

// ---- session fetch helpers ----

namespace {
enum : int {
    kRepbaseMsgInvalidMapping = 51340,
    kRepbaseMsgNoMapping = 51341,
    kRepbaseMsgMergeFailed = 51342,
};
// The object type handed to getLatestVersionNumber when the version of a session's mapping is
// wanted.
constexpr unsigned kRepbaseMappingType = 21;

void repbaseLogMessage(zostream* log, const QvUString& text) {
    // Callers pass their log on unchecked; a null log simply means that the message is dropped.
    if (log == nullptr) return;
    *log << text << endl;
}

// The stored parts of the session, merged into it (withMapping: against its mapping): 0 or -1.
[[nodiscard]] int repbaseMergeStoredParts(TRepositoryBase* repository, unsigned id, unsigned version,
                                          unsigned folderId, TSessionTask* session, eQVShortCutMode mode,
                                          zostream* log, int withMapping) {
    // Fetches the stored parts and merges them into the session. fetchSessionInfo takes the folder
    // id first, while this helper takes it after id and version; the parameters are all unsigned,
    // so a mix-up would compile without complaint. Only a failed merge writes to the log here; a
    // failed fetch just returns -1.
    TSessionInfo* fetched = nullptr;
    const int result = repository->fetchSessionInfo(folderId, id, version, mode, fetched);
    // Takes charge before the result is looked at, so an info object handed back along with an
    // error is deleted as well.
    std::unique_ptr<TSessionInfo> info(fetched);
    if (result != 0) return -1;
    if (!QVASSERT(info != nullptr)) return -1;
    // Reads the parts from the info without taking it over: the unique_ptr still deletes the info
    // object when the function returns, so the session must not keep a pointer to it.
    if (session->mergeSessionInfo(info.get(), 1, withMapping) == 0) {
        // Checked only when the merge was made against a mapping; fetchSessionWithoutMapping
        // passes 0 and skips it.
        if (withMapping != 0) session->checkShortcutInvltReasons();
        return 0;
    }
    repbaseLogMessage(log, qvGetMsg(kRepbaseMsgMergeFailed));
    return -1;
}
}  // namespace

// Loads a session in one of two ways. With a null session the task is fetched and a new object is
// handed out; with a given one the task only has to exist, and the object is completed in place.
// Zero for id or folderId fails at once. On failure a new object is deleted and session is null
// again, while the caller's own object survives, possibly changed.
int TRepositoryBase::fetchSession(unsigned id, unsigned version, unsigned refTime, unsigned folderId,
                                  TSessionTask*& session, eQVShortCutMode mode, zostream* log) {
    if (id == 0 || folderId == 0) return -1;
    bool created = false;
    if (session == nullptr) {
        TRepositObject* task = nullptr;
        const int result = fetchTask(folderId, id, version, refTime, task, mode);
        // The cast gives null both for a missing task and for a task of another class. The branch
        // below then deletes whatever came back, which is harmless for null, so a task that is not
        // a session does not leak.
        auto* fetched = dynamic_cast<TSessionTask*>(task);
        if (result != 0 || fetched == nullptr) {
            delete task;
            return -1;
        }
        session = fetched;
        // Remembers who made the object. Without it the failure path could not tell a session made
        // here, which it must delete, from one the caller still holds.
        created = true;
    } else if (taskExists(id, 0, 0) != 1) {
        return -1;
    }
    // Must come before fetchSessionComplete, which rejects a session whose getRepository is null.
    session->changeReposit(this);
    if (log != nullptr) session->setOutputStream(log);
    // Passes the version the session itself reports, not the version argument, so the stored parts
    // are looked up for the object actually in hand.
    if (fetchSessionComplete(id, session->getVersionNumber(0), folderId, session, mode, log) != -1) return 0;
    if (created) {
        delete session;
        session = nullptr;
    }
    return -1;
}

// Completes a session that already belongs to a repository: it fetches the mapping if the session
// has none, then merges the stored parts against it. A mapping already present is used as it is.
// The result is 0 or -1, and the session stays with the caller either way.
int TRepositoryBase::fetchSessionComplete(unsigned id, unsigned version, unsigned folderId,
                                          TSessionTask* session, eQVShortCutMode mode, zostream* log) {
    if (id == 0 || folderId == 0) return -1;
    if (!QVASSERT(session != nullptr && session->getRepository() != nullptr)) return -1;
    if (session->getMapping() == nullptr) {
        const unsigned refTime = session->getChildMaxLastSaved(session->getParentRefTime());
        unsigned mappingVersion = 0;
        // The version is asked for only when there is a reference time and versioning is enabled;
        // otherwise mappingVersion stays 0 and fetchMapping gets that. When it is asked for, an
        // answer of 0 counts as not found even if the call itself succeeded.
        if (refTime != 0 && isVersioningEnabled() != 0 &&
            (getLatestVersionNumber(folderId, session->getMappingId(), kRepbaseMappingType,
                                    static_cast<int>(refTime), mappingVersion, 1, 0, nullptr) != 0 ||
             mappingVersion == 0)) {
            repbaseLogMessage(log, qvGetMsg(kRepbaseMsgNoMapping));
            return -1;
        }
        TLoaderMapping* mapping =
            session->fetchMapping(folderId, session->getMappingId(), mappingVersion, refTime);
        if (mapping == nullptr) {
            repbaseLogMessage(log, qvGetMsg(kRepbaseMsgNoMapping));
            return -1;
        }
        // The session receives the mapping before its validity is tested, so the failure path
        // below must not delete it. The pointer stays usable here for the name in the message.
        session->takeFetchedMapping(mapping);
        if (mapping->isValid() == 0) {
            repbaseLogMessage(log, QvUString::format(qvGetMsg(kRepbaseMsgInvalidMapping).c_str(),
                                                     mapping->getName().c_str()));
            return -1;
        }
    }
    return repbaseMergeStoredParts(this, id, version, folderId, session, mode, log, 1);
}

// For callers that need the stored parts but not the mapping. It has the same preconditions as
// fetchSessionComplete, but never fetches a mapping, so a missing or invalid one does not make it
// fail.
int TRepositoryBase::fetchSessionWithoutMapping(unsigned id, unsigned version, unsigned folderId,
                                                TSessionTask* session, eQVShortCutMode mode, zostream* log) {
    if (id == 0 || folderId == 0) return -1;
    if (!QVASSERT(session != nullptr && session->getRepository() != nullptr)) return -1;
    return repbaseMergeStoredParts(this, id, version, folderId, session, mode, log, 0);
}

int TRepositoryBase::fetchSessionInfo(unsigned /*folderId*/, unsigned /*id*/, unsigned /*version*/,
                                      eQVShortCutMode /*mode*/, TSessionInfo*& /*info*/) {
    REP_NOT_SUPPLIED();
    return -1;
}

namespace {
// The last-error bits that abort a fetch rather than mark a reference to a deleted object.
constexpr int kRepbaseHardFailureMask = 0x1031E;
}  // namespace

// Loads a session instance with its session. With a null instance a new one is built from the
// stored data and its task; otherwise the caller's object is refreshed and must already have a
// session. A new instance is handed out only after every step has succeeded, so on failure the
// pointer stays null. key2 and refTime may be 0; the other keys may not.
int TRepositoryBase::fetchSessionInstance(unsigned folderId, unsigned key1, unsigned key2, unsigned refTime,
                                          unsigned key3, TSessionInstance*& instance, zostream* log) {
    if (folderId == 0 || key1 == 0 || key3 == 0) return -1;
    std::unique_ptr<TSessionInstance> created;
    if (instance == nullptr) {
        created = std::make_unique<TSessionInstance>();
        // Has to come before fetchTask, because the task id and version passed there are read from
        // the instance filled here.
        if (fetchSessionInstanceDeep(folderId, key1, key2, refTime, key3, created.get()) != 0) return -1;
        TRepositObject* task = nullptr;
        if (fetchTask(folderId, created->getTaskId(), created->getTaskVersion(), refTime, task,
                      static_cast<eQVShortCutMode>(1)) != 0)
            return -1;
        auto* fetched = dynamic_cast<TSessionTask*>(task);
        if (fetched == nullptr) {
            delete task;
            return -1;
        }
        // From here on the session belongs to the new instance and is no longer deleted
        // separately. The attribute merge needs it in place, so the order of these two steps
        // matters.
        created->adoptSession(fetched);
        if (created->mergeAttributesFromTask() != 0) return -1;
    }
    TSessionInstance* target = created != nullptr ? created.get() : instance;
    target->changeReposit(this);
    TSessionTask* session = target->getSession();
    if (!QVASSERT(session != nullptr)) return -1;
    if (log != nullptr) session->setOutputStream(log);
    if (session->deepFetch(0) == -1) return -1;
    // Copies what deepFetch has just loaded into the session, so it cannot move above that call.
    // It also has to precede the stored instance info, which is merged on top of these copies.
    target->copyComponentsExtensionsFromSession();
    int result = 0;
    if (session->isReusable() != 0) {
        // The host answers from the instance, whose session lists the extensions it asks about.
        TSessionInstanceInfo* info = nullptr;
        // All three conditions must hold for 0: the host answered, it gave an info object, and the
        // merge went through. The info is deleted afterwards in each case, so the merge must not
        // leave the instance pointing into it.
        result = fetchSessionInstanceInfo(folderId, key1, key2, refTime, key3, target, info) == 0 &&
                         info != nullptr && target->mergeSessionInfoToInstance(info) == 0
                     ? 0
                     : -1;
        delete info;
    }
    // Giving up the unique_ptr is the last step; any earlier return deletes the new instance and
    // leaves the caller's pointer null.
    if (result == 0 && created != nullptr) instance = created.release();
    return result;
}

// Fills an instance the caller already has, without the deepFetch of the session that
// fetchSessionInstance does. The instance must not have been fetched before and must hold a
// session. If that session is not reusable there is nothing to merge and 0 is returned at once. A
// failure part way leaves the parts bound so far in the instance.
int TRepositoryBase::shallowFetchSessionInstance(unsigned folderId, unsigned key1, unsigned key2, unsigned refTime,
                                                 unsigned key3, TSessionInstance*& instance, zostream* /*log*/) {
    if (folderId == 0 || key1 == 0 || key3 == 0) return -1;
    if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->isFetched() != 1)) return -1;
    instance->changeReposit(this);
    TSessionTask* session = instance->getSession();
    if (!QVASSERT(session != nullptr)) return -1;
    if (session->isReusable() == 0) return 0;
    if (!QVASSERT(instance->getTaskId() != 0)) return -1;
    if (fetchSessionInstanceShallow(folderId, key1, key2, refTime, key3, instance) != 0) return -1;
    TSessionInstanceInfo* fetched = nullptr;
    if (fetchSessionInstanceInfo(folderId, key1, key2, refTime, key3, instance, fetched) != 0) {
        delete fetched;
        return -1;
    }
    std::unique_ptr<TSessionInstanceInfo> info(fetched);
    // The instance must start with no components and no extensions, because the loops below add
    // without looking for duplicates.
    if (!QVASSERT(info != nullptr && instance->getComponents().isEmpty() && instance->getExtensions().isEmpty()))
        return -1;
    // Each part moves to the instance as it is bound, so a hard failure leaves nothing owned twice.
    RWTPtrSortedVector<TComponentInstance>& components = info->getComponents();
    while (!components.isEmpty()) {
        // Taking the first element out each time keeps the sorted order and guarantees that the
        // loop ends, even when a null entry is reported and skipped.
        TComponentInstance* component = components.removeAt(0);
        if (!QVASSERT(component != nullptr)) continue;
        component->m_session = session;
        instance->addComponent(component);
        // A zero id means that the component refers to nothing, so it is complete once it has been
        // added.
        if (component->m_refObjectId == 0) continue;
        TRepositObject* object = session->getComponent(component->m_refObjectId, component->m_componentType);
        // The session's own components are tried first, and the repository is asked only for what
        // is missing. If that fails, the error mask decides: class 4 is in the hard-failure mask
        // and ends the call, while class 1 is not, since 1 & 0x1031E is 0. The loop then goes on
        // and the component keeps no reference object.
        if (object == nullptr &&
            session->fetchComponent(component->m_refObjectId, component->m_refObjectVersion,
                                    session->getChildMaxLastSaved(session->getParentRefTime()),
                                    component->m_componentType, object) != 0 &&
            (getLastError() & kRepbaseHardFailureMask) != 0)
            return -1;
        // Reached with null after a soft failure, or with an object that lacks this interface.
        // Both are reported and leave the reference unset without ending the fetch.
        if (auto* referred = dynamic_cast<IRepositAttrObject*>(object); QVASSERT(referred != nullptr))
            component->setRefObject(referred);
    }
    RWTPtrSortedVector<TRepSessionExtension>& extensions = info->getExtensions();
    while (!extensions.isEmpty()) {
        TRepSessionExtension* extension = extensions.removeAt(0);
        if (!QVASSERT(extension != nullptr)) continue;
        // The session has to be set before getConnections is called below, and adding the
        // extension first means the instance already holds it if a hard failure returns.
        extension->setSession(session);
        instance->addExtension(extension);
        // As with the components: a connection the host cannot give is soft, a hard failure ends
        // the fetch.
        if (extension->getConnections() != 0 && (getLastError() & kRepbaseHardFailureMask) != 0)
            return -1;
    }
    return 0;
}

// The host's repository answers this one. One that cannot tell is taken to hold the mapplet:
// nothing is thrown away on a guess.
int TRepositoryBase::isMappletStored(unsigned /*widgetId*/, unsigned /*version*/, unsigned /*refTime*/) {
    REP_NOT_SUPPLIED();
    return 1;
}

// Whichever class is registered under the wrapper's id at the first call supplies the wrapper.
IRepository* TRepositoryBase::getIObject() {
    // The wrapper is made on first use and kept. If creation fails nothing is stored, so the next
    // call tries again, and a class registered in the meantime is then found.
    if (!m_iObject) {
        const TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(CLASSID_SDKRep);
        TObject* created = rc ? rc->CreateObject() : nullptr;
        SDKRep* wrapper = dynamic_cast<SDKRep*>(created);
        if (!QVASSERT(wrapper != nullptr)) {
            // An object was made but is not an SDKRep: it has no other holder, so it is deleted
            // here. With no registered class this deletes null, which does nothing.
            delete created;
            return nullptr;
        }
        m_iObject = wrapper;
        wrapper->setRepository(this);
    }
    SDKRep* wrapper = dynamic_cast<SDKRep*>(m_iObject);
    return wrapper ? wrapper->getIObject() : nullptr;
}

// Loads the server variables afresh and returns 0 for success or 1 for failure, not the -1 used by
// the fetch calls around it. The list is made once and then reused.
int TRepositoryBase::initLocaleVariables() {
    if (m_serverVariables == nullptr) m_serverVariables = new RWTPtrOrderedVector<TRepServerLocaleVar>(14);
    if (!QVASSERT(m_serverVariables != nullptr)) return 1;
    // Deletes the definitions from an earlier call, so that a repeated call replaces them and does
    // not append a second set. Pointers to the old definitions are invalid from here on, even if
    // the fetch then fails.
    m_serverVariables->clearAndDestroy();
    return fetchServerVariables(0, *m_serverVariables, 0) != 0 ? 1 : 0;
}

// Copies the folder's properties into the repository, so the folder object may be destroyed
// afterwards and later changes to it are not seen. The id comes from the caller and is not
// compared with the folder, so both must describe the same one.
void TRepositoryBase::makeFolderCurrent(unsigned folderId, const TRepFolder& folder) {
    setProjId(folderId);
    m_projName = folder.getFolderName();
    m_projShared = static_cast<int>(folder.getShared());
    m_projOwnerId = folder.getOwnerId();
    m_projGroupId = folder.getGroupId();
    m_projPermissions = folder.getPermissions();
    m_projExtraPermissions = folder.getFolderAttr();
}

#undef REP_NOT_SUPPLIED
#undef REP_WEAK
