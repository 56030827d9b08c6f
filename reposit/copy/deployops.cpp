/*
 * Fills in one borrowed question record of a deployment and lists its items to a log; with a null
 * record the operations do nothing. The folder selections work as a pair on one override list:
 * selectSharedFolder() marks the entry it matched as used, and selectOverrideFolder() looks only
 * at used entries, so it has to run second. Report text goes from the stream's put() through
 * putText() and overflow() into a put area, from where drain() hands it to write(), which blanks
 * the markers and converts the rest to the locale's code page. Generated names depend on static
 * state shared by all instances.
 */
#include "reposit/copy/deployops.h"

#include "reposit/deployment/depmsg.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"

namespace {

// Only the base is cut to this length; the date and the counter are added afterwards and so stay
// whole.
constexpr size_t kMaxBaseLength = 68;
constexpr int kCopyInProgressKind = 15;
// Bits tested in an item's flag against the folder type of an override: flag 32 passes for a local
// folder only, flag 96 (64 + 32) for both types.
constexpr uint32_t kGlobalFolderMask = 64;
constexpr uint32_t kLocalFolderMask = 32;
constexpr int kInputBit = 1;

// The report markers and what replaces them.
struct DeployopsMarker {
    std::u16string_view text;
};
constexpr DeployopsMarker kReportMarkers[] = {{u"ERR-RGB"}, {u"ERR-WARN"}};

// The arguments must match the placeholders of the message text in number and order, which nothing
// checks here. Their c_str() pointers are used within this one expression, so temporaries may be
// passed.
template <class... A>
QvUString deployopsMessage(int number, const A&... args) {
    return QvUString::format(qvGetMsg(number).c_str(), args.c_str()...);
}

// Accepts a null log, so that operations which also set an answer can list and decide in one loop
// without testing it.
void deployopsLine(zostream* log, const QvUString& text) {
    if (log) *log << text << endl;
}

// The -1 makes generateName() fall back to a name without a date.
[[nodiscard]] int deployopsLocalDate(QvUString& date) {
    QvDate today;
    today.SetToNow();
    today.Get(date, QvUString(u"mm/dd/yyyy"));
    return date.isEmpty() ? -1 : 0;
}

// Every marker replaced by as many blanks, in one pass.
std::u16string deployopsBlankMarkers(std::u16string_view text) {
    // The result is as long as the input, so columns in a report line keep their place: "ERR-WARN:
    // x" becomes eight blanks followed by ": x".
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        // A quick test that spares most characters the marker loop. It relies on each marker
        // starting with E; a marker with another first letter would not be found.
        if (text[i] == u'E') {
            for (const DeployopsMarker& marker : kReportMarkers)
                if (text.substr(i, marker.text.size()) == marker.text) {
                    out.append(marker.text.size(), u' ');
                    i += marker.text.size();
                    replaced = true;
                    break;
                }
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

// How many code units at the end of text could still become a marker or a surrogate pair.
size_t deployopsOpenTail(std::u16string_view text) {
    // A high surrogate occurs in no marker, so a text that ends in one has nothing else to hold
    // back.
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) return 1;
    // Looks for the longest proper prefix of a marker that ends the text. For "see ERR-R" the
    // first marker matches with n = 5, and the second then tries only 7 and 6 and leaves the 5. A
    // complete marker is not held back, since write() can replace it at once.
    size_t longest = 0;
    for (const DeployopsMarker& marker : kReportMarkers)
        for (size_t n = marker.text.size() - 1; n > longest; --n)
            if (text.size() >= n && text.substr(text.size() - n) == marker.text.substr(0, n)) {
                longest = n;
                break;
            }
    return longest;
}

}  // namespace

QvUString TDeployOperations::m_currentDate;
QvUString TDeployOperations::m_currentSubjName;
unsigned TDeployOperations::m_counter = 0;
TDeployOperations::DateSource TDeployOperations::s_dateSource = nullptr;

TDeployOperations::TDeployOperations(OBJMGR_NOTIFY* notify) : m_pNotify(notify) {
    QVASSERT(notify);
}

TDeployOperations::DateSource TDeployOperations::setDateSource(DateSource source) {
    const DateSource previous = s_dateSource;
    s_dateSource = source;
    return previous;
}

// A negative value is stored as its unsigned equivalent, so -1 is recorded as 4294967295.
void TDeployOperations::answer(int value) {
    if (m_pNotify) m_pNotify->answer = static_cast<uint32_t>(value);
}

void TDeployOperations::setAdvanceMode() {
    answer(1);
}

// Builds base_date_counter. On one day, "Fin" asked for twice gives counters 1 and 2, and "Ops"
// after it starts at 1 again, because just the last base is remembered.
QvUString TDeployOperations::generateName(const QvUString& base) {
    const QvUString cut = base.length() > kMaxBaseLength ? base.subString(0, kMaxBaseLength) : base;
    QvUString date;
    const int dated = (s_dateSource ? s_dateSource : &deployopsLocalDate)(date);
    // Without a date the counter still moves on, so that "Fin_4" is followed by "Fin_5". The
    // remembered date and base stay as they were.
    if (dated != 0) {
        ++m_counter;
        return QvUString::format(u"%s_%d", cut.c_str(), static_cast<int>(m_counter));
    }
    // A new date is tested first: it restarts the counter even when the base is the same as
    // before.
    if (!date.equalsIgnoreCase(m_currentDate)) {
        m_currentDate = date;
        m_counter = 1;
    } else if (!cut.equalsIgnoreCase(m_currentSubjName)) {
        m_counter = 1;
    } else {
        ++m_counter;
    }
    // Stores the cut base, not the full one, because the comparison above also uses the cut form.
    // Two long bases that differ only after the cut share one counter.
    m_currentSubjName = cut;
    return QvUString::format(u"%s_%s_%d", cut.c_str(), m_currentDate.c_str(), static_cast<int>(m_counter));
}

void TDeployOperations::setNewName(const QvUString& newName, zostream* log) {
    if (!m_pNotify || m_pNotify->items.isEmpty()) return;
    auto& items = m_pNotify->items;
    QvUString chosen;
    // Means that the requested name is taken over as the choice, not that it is in use: a match
    // among the existing folders sets it back to false.
    bool taken = false;
    if (!newName.isEmpty()) {
        taken = true;
        for (size_t i = 1; i < items.entries(); ++i)
            if (items[i]->name.equalsIgnoreCase(newName)) {
                taken = false;
                break;
            }
        if (taken) chosen = newName;
    }
    if (!taken) {
        // The generated name starts from the requested name if that one collided, and from the
        // first item's own name if none was requested.
        chosen = generateName(newName.isEmpty() ? items[0]->name : newName);
        deployopsLine(log, deployopsMessage(22647, chosen));
    }
    items[0]->name = chosen;
}

void TDeployOperations::setLabels(const QvUString& srcLabelName, uint32_t targLabelId, int srcMoveLabel,
                                  int targMoveLabel, TRepositoryBase* repository, zostream* log) {
    if (!m_pNotify) return;
    unsigned srcLabelId = 0;
    if (!srcLabelName.isEmpty() && repository) {
        if (repository->findLabelIdByName(srcLabelName.c_str(), srcLabelId) != 0) {
            // Resets whatever the failed lookup may have left, so the record gets 0 as the source
            // label. The failure is logged, and the target label and both move flags are still
            // set.
            srcLabelId = 0;
            deployopsLine(log, deployopsMessage(32879, srcLabelName, repository->getRepName()));
        }
    }
    auto& items = m_pNotify->items;
    if (items.entries() > 1) {
        items[0]->id = srcLabelId;
        items[0]->flag = srcMoveLabel;
        items[1]->id = targLabelId;
        items[1]->flag = targMoveLabel;
    }
}

void TDeployOperations::listAndSetServer(const QvUString& serverName, zostream* log, int listSource) {
    if (!m_pNotify) return;
    const auto& items = m_pNotify->items;
    if (listSource) {
        deployopsLine(log, u"Source repository registered servers:");
        for (const newName_t* item : items) deployopsLine(log, item->name);
    }
    deployopsLine(log, u"Target repository servers:");
    uint32_t found = 0;
    for (const newName_t* item : items) {
        // Items without a newName are neither listed nor compared, so an empty serverName matches
        // nothing and the answer is 0.
        if (item->newName.isEmpty()) continue;
        deployopsLine(log, item->newName);
        if (item->newName.equalsIgnoreCase(serverName)) found = item->id;
    }
    // Stored even when nothing matched, which overwrites an earlier answer with 0.
    m_pNotify->answer = found;
}

void TDeployOperations::listAndSetReplacedFolder(const QvUString& folderName, zostream* log) {
    if (!m_pNotify) return;
    const auto& items = m_pNotify->items;
    deployopsLine(log, u"Existing folders detected in target repository:");
    uint32_t found = 0;
    // Item 0 is the folder being deployed, not an existing one, so the list starts at 1.
    for (size_t i = 1; i < items.entries(); ++i) {
        deployopsLine(log, items[i]->name);
        if (!folderName.isEmpty() && items[i]->name.equalsIgnoreCase(folderName)) found = items[i]->id;
    }
    m_pNotify->answer = found;
}

// Answers with the id of the first item that an unused override names as its source folder. Items
// are the outer loop, so their order decides before the order of the overrides. A non-zero all
// drops the test of the folder type but not that of the name.
void TDeployOperations::selectSharedFolder(TDeployOverrideList* overrides, int all) {
    if (!m_pNotify) return;
    m_pNotify->answer = 0;
    if (!overrides) return;
    for (const newName_t* item : m_pNotify->items)
        for (TDeployOverrideFolder* entry : *overrides) {
            if (entry->isUsed()) continue;
            const uint32_t mask =
                entry->getSrcFolderType() == kDeployGlobalFolder ? kGlobalFolderMask : kLocalFolderMask;
            if (item->name.equalsIgnoreCase(entry->getSrcFolderName()) &&
                (all || (static_cast<uint32_t>(item->flag) & mask))) {
                m_pNotify->answer = item->id;
                // Uses up the entry, so that a later call with the same list goes on to another
                // override.
                entry->setUsed(1);
                return;
            }
        }
}

// The counterpart for the target side: it compares target names and types, skips item 0 and leaves
// the entries unchanged, so repeating the call gives the same answer.
void TDeployOperations::selectOverrideFolder(TDeployOverrideList* overrides, int all) {
    if (!m_pNotify) return;
    m_pNotify->answer = 0;
    if (!overrides) return;
    const auto& items = m_pNotify->items;
    for (size_t i = 1; i < items.entries(); ++i)
        for (const TDeployOverrideFolder* entry : *overrides) {
            if (!entry->isUsed()) continue;
            const uint32_t mask =
                entry->getTargFolderType() == kDeployGlobalFolder ? kGlobalFolderMask : kLocalFolderMask;
            if (items[i]->name.equalsIgnoreCase(entry->getTargFolderName()) &&
                (all || (static_cast<uint32_t>(items[i]->flag) & mask))) {
                m_pNotify->answer = items[i]->id;
                return;
            }
        }
}

// Items that no override names keep their flags. If several overrides name the same target folder,
// the last one in the list decides.
void TDeployOperations::getOverrideOptions(TDeployOverrideList* overrides) {
    if (!m_pNotify || !overrides || overrides->isEmpty()) return;
    for (newName_t* item : m_pNotify->items)
        for (const TDeployOverrideFolder* entry : *overrides)
            if (item->name.equalsIgnoreCase(entry->getTargFolderName()))
                item->flags = static_cast<int32_t>(entry->isManuallyModified());
}

void TDeployOperations::compareFolders(zostream* log) {
    if (m_pNotify) m_pNotify->logStream = log;
}

void TDeployOperations::copyInProgress(zostream* log) {
    // A record without a text has nothing to say.
    if (m_pNotify && m_pNotify->kind == kCopyInProgressKind && m_pNotify->text)
        deployopsLine(log, QvUString(m_pNotify->text));
}

void TDeployOperations::listConnections(const QvUChar* header, zostream* log) {
    if (!m_pNotify || !log) return;
    deployopsLine(log, header);
    for (const newName_t* item : m_pNotify->items) {
        const uint32_t flag = static_cast<uint32_t>(item->flag);
        const uint32_t flags = static_cast<uint32_t>(item->flags);
        // The order of the tests matters. With bit 1 of flag clear, flags is not looked at.
        // Otherwise bit 4 of flags outranks the rest: flags 6 gives message 32874, flags 3 gives
        // 32875, flags 2 gives 32876, and flags 1 gives 32877 because bit 2 is clear.
        QvUString status;
        if (!(flag & 1u))
            status = qvGetMsg(32873);
        else if (flags & 4u)
            status = deployopsMessage(32874, item->newName);
        else if (!(flags & 2u))
            status = qvGetMsg(32877);
        else if (flags & 1u)
            status = qvGetMsg(32875);
        else
            status = deployopsMessage(32876, item->newName);
        QvUString line = item->name;
        if (!status.isEmpty()) line += QvUString::format(u" (%s)", status.c_str());
        deployopsLine(log, line);
    }
}

void TDeployOperations::listFolders(const QvUChar* header, zostream* log) {
    if (!m_pNotify || !log) return;
    deployopsLine(log, header);
    for (const newName_t* item : m_pNotify->items) deployopsLine(log, item->name);
}

void TDeployOperations::listDBConnections(zostream* log) {
    listConnections(u"Database Connections:", log);
}
void TDeployOperations::listFTPConnections(zostream* log) {
    listConnections(u"FTP Connections:", log);
}
void TDeployOperations::listExternalLoaders(zostream* log) {
    listConnections(u"External Loaders:", log);
}
void TDeployOperations::listMQConnections(zostream* log) {
    listConnections(u"MQ Connections:", log);
}
void TDeployOperations::listAppConnections(zostream* log) {
    listConnections(u"MQ Connections:", log);
}
void TDeployOperations::listLocalSharedFolders(zostream* log) {
    listFolders(u"Depending local shared folders:", log);
}
void TDeployOperations::listGlobalSharedFolders(zostream* log) {
    listFolders(u"Depending global shared folders:", log);
}
void TDeployOperations::listOutdatedSharedFolders(zostream* log) {
    listFolders(u"Depending outdated folders:", log);
}

void TDeployOperations::listPlugins(zostream* log) {
    if (!m_pNotify || !log) return;
    deployopsLine(log, u"Plugins:");
    // The message takes newName first and name second.
    for (const newName_t* item : m_pNotify->items)
        deployopsLine(log, deployopsMessage(32878, item->newName, item->name));
}

// ---- TDeployFileBuf ----

TDeployFileBuf::TDeployFileBuf(const QvLocale* locale)
    : m_locale(locale                        ? *locale
               : QvLocale::getGlobalLocale() ? *QvLocale::getGlobalLocale()
                                             : QvLocale(QvLocaleManager::eUTF8)) {}

TDeployFileBuf::~TDeployFileBuf() {
    // No one is left to tell: a caller that needs the report whole syncs or flushes it first.
    (void)close();
}

int TDeployFileBuf::open(const QvUString& fileName, int mode, const QvLocale* locale) {
    // A second open is refused and leaves the file already in use untouched.
    if (m_file) return 0;
    // Binary mode, so that the C library does not alter the bytes of the converted text. Of the
    // mode bits only zios::app has an effect here.
    FILE* file = fopen(fileName.toUtf8().c_str(), (mode & zios::app) ? "ab" : "wb");
    if (!file) return 0;
    m_file = file;
    m_ownsFile = true;
    if (locale) m_locale = *locale;
    return 1;
}

int TDeployFileBuf::attach(FILE* file, const QvLocale* locale) {
    if (!file || m_file) return 0;
    m_file = file;
    // Keeps close() from closing the caller's file; it is still synced there.
    m_ownsFile = false;
    if (locale) m_locale = *locale;
    return 1;
}

int TDeployFileBuf::close() {
    // Makes a second close harmless: the stream's destructor closes the buffer, and the buffer's
    // own destructor then does so again.
    if (!m_file) return 0;
    // Must come before fclose(), as it still writes to the file. A failure is remembered, but the
    // file is closed and the state cleared all the same.
    int rc = sync();
    if (m_ownsFile && fclose(m_file) != 0) rc = -1;
    m_file = nullptr;
    m_ownsFile = false;
    m_put.clear();
    return rc;
}

int TDeployFileBuf::write(std::u16string_view text) {
    if (text.empty()) return 0;
    // Sees only the text of this call, so a marker split over two calls would pass unchanged;
    // drain() avoids this by holding back an open tail. The replacement runs before the conversion
    // because the markers are compared as 16-bit text.
    const std::u16string blanked = deployopsBlankMarkers(text);
    m_bytes.clear();
    m_bytes.reserve(blanked.size());
    m_locale.appendFromUnicode(m_bytes, blanked.data(), blanked.size());
    if (!m_bytes.empty() && fwrite(m_bytes.data(), 1, m_bytes.size(), m_file) != m_bytes.size()) return -1;
    return 0;
}

int TDeployFileBuf::drain(bool keepTail) {
    if (!m_file) return -1;
    // With 4096 characters waiting that end in "ERR-W", keep is 5 and 4091 are written. At most 7
    // characters are held back, so a full put area always gets room.
    const size_t keep = keepTail ? deployopsOpenTail(m_put) : 0;
    const size_t n = m_put.size() - keep;
    int rc = write(std::u16string_view(m_put).substr(0, n));
    if (rc == 0 && fflush(m_file) != 0) rc = -1;
    // Runs after a failed write too: that text is dropped rather than written again by the next
    // sync, which could repeat a part already in the file.
    m_put.erase(0, n);
    return rc;
}

int TDeployFileBuf::sync() {
    // Holds nothing back: after a sync the put area is empty, even if its end could have become a
    // marker.
    return drain(false);
}

int TDeployFileBuf::overflow(QvUChar c) {
    if (!m_file) return -1;
    // The area is emptied when the next character finds it full, not when it fills up. If that
    // fails, c is not taken.
    if (m_put.size() >= kBufferSize && drain(true) != 0) return -1;
    m_put.push_back(c);
    return 1;
}

int TDeployFileBuf::putText(std::u16string_view text) {
    // Stops at the first character that is refused; those before it have already been passed on.
    for (QvUChar c : text)
        if (overflow(c) != 1) return -1;
    return 1;
}

// ---- TDeployFileStream ----

TDeployFileStream::TDeployFileStream(const QvLocale* locale) : m_buf(locale) {}

TDeployFileStream::~TDeployFileStream() {
    // No one is left to tell: flush() first marks the stream bad when the report cannot be written.
    (void)m_buf.close();
}

void TDeployFileStream::open(const QvUString& fileName, const QvLocale* locale, int mode,
                             int /*protection*/) {
    if (mode & kInputBit) {
        // A report file is only ever written.
        QVASSERT(!"a report file opens for output only");
        mode &= ~kInputBit;
    }
    // An already open stream is marked bad too, yet its buffer keeps the first file.
    if (m_buf.is_open() || !m_buf.open(fileName, mode | zios::out, locale)) {
        setBad();
        return;
    }
    resetState();
}

void TDeployFileStream::attach(FILE* file, const QvLocale* locale) {
    if (!m_buf.attach(file, locale)) {
        setBad();
        return;
    }
    resetState();
}

bool TDeployFileStream::put(std::u16string_view text) {
    return m_buf.putText(text) == 1;
}

zostream& TDeployFileStream::flush() {
    // A stream without a file is not marked bad here, although sync() itself would return -1.
    if (m_buf.is_open() && m_buf.sync() != 0) setBad();
    return *this;
}
