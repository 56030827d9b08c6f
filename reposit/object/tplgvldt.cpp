/*
 * Checks the plug-in definitions of an imported document against each other and against what the
 * repository has registered, and works out which registered records change or go. Duplicate and
 * reference rules search the document first, then lists that are fetched on demand and cached per
 * repository, where validators share them. A check returns 1 when its rule holds and 0 otherwise,
 * a failed fetch included. checkDuplicatePluginNameAndId leaves deletion marks on the cached
 * plug-ins, and the reference rules, fixComponentVersion and getRepPluginComponentsToDelete read
 * them, so it has to run before those.
 */
#include "reposit/object/tplgvldt.h"

#include <unicode/uchar.h>

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "reposit/dbtypes/tdbtype.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/template.h"
#include "reposit/object/textlink.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/xml/imphlp.h"

namespace {

// The display name of an object type for a message, or its number where the repository has no
// tree of object types to name it from.
QvUString plgvldtTypeName(TRepositoryBase* repository, uint32_t type) {
    // The tree is asked only when the repository exists and has one. If no entry comes back the
    // number itself becomes the text, so type 900 is shown as 900 and the message stays usable.
    const TRepObjectType* entry =
        repository != nullptr && repository->hasObjectTree() ? repository->getObjectType(type) : nullptr;
    return entry != nullptr ? entry->getObjectName() : QvUString::format(u"%u", type);
}

// Numbers that checkName resolves through qvGetMsg and formats itself; the later rules hand theirs
// to TXMLImpHelper::outputMsg.
enum : int {
    MSG_NAME_EMPTY = 58013,
    TPLGVLDT_MSG_NAME_TOO_LONG = 58014,
    MSG_NAME_BAD_FIRST = 58015,
    MSG_NAME_BAD_CHAR = 58016,
    MSG_NAME_RESERVED = 58018,
    MSG_NAME_NOT_ASCII = 58150,
};

// Counted in QvUChar units: 79 are accepted, 80 are refused.
constexpr size_t kTplgvldtMaxNameLength = 79;

// The part every set shares (29 characters).
constexpr QvUChar kCommonInvalid[] = u".+=~`!%^&*()[]{}'\";:?,<>\\|\t\r\n";
// Refused in first place only. The character is missing from kCommonInvalid, so a@b passes where
// @ab fails.
constexpr QvUChar kFirstInvalid[] = u"@";

// Compared with the whole name, ignoring case: null and Null are refused, NULLS passes. The length
// 14 is part of the type, so a further word does not compile until the number is raised.
constexpr std::array<const QvUChar*, 14> kTplgvldtReservedWords = {
    u"AND",   u"OR",        u"NOT",       u"PROC_RESULT", u"SPOUTPUT",  u"NULL",    u"TRUE",
    u"FALSE", u"DD_INSERT", u"DD_UPDATE", u"DD_DELETE",   u"DD_REJECT", u"SYSDATE", u"SESSSTARTTIME",
};

// A null stream silences the text but not the verdict: checkName still returns 0 for a bad name.
void writeMsg(zostream* stream, const QvUString& text) {
    if (stream != nullptr) *stream << text << endl;
}

QvUString charText(QvUChar c) {
    return QvUString(1, c);
}

// Accepts the ten ASCII digits alone, while u_isdigit in isFirstCharIllegal also takes the decimal
// digits of other scripts. partValue subtracts u'0' from whatever passes and depends on the
// narrower test.
bool tplgvldtIsAsciiDigit(QvUChar c) {
    return c >= u'0' && c <= u'9';
}

// Reads digits from index from up to, but not including, index to, and stops at the first other
// character: 12b gives 12 and an empty range gives 0. That keeps parseVersion usable on text that
// has not been through checkVersionFormat.
uint32_t partValue(const QvUString& text, size_t from, size_t to) {
    uint64_t n = 0;
    for (size_t i = from; i < to && i < text.length(); ++i) {
        if (!tplgvldtIsAsciiDigit(text[i])) break;
        n = n * 10 + static_cast<uint64_t>(text[i] - u'0');
        // Before each step n is at most 0xFFFFFFFF, so n * 10 + 9 fits in 64 bits and the first
        // value past 32 bits is caught: 4294967296 becomes 4294967295.
        if (n > 0xFFFFFFFFull) return 0xFFFFFFFFu;  // saturate rather than wrap
    }
    return static_cast<uint32_t>(n);
}

}  // namespace

// Starts from the shared set and adjusts it: 1 adds the space, 2 gives back the full stop, colon
// and backslash, 3 and 4 keep the set as it is, and other values add the hyphen. A space is
// therefore refused under set 1 alone, and a hyphen only under values that reach the default case.
void TPluginValidator::getInvalidChars(QvUString& out, int charSet) {
    out = kCommonInvalid;
    switch (charSet) {
        case 1:
            out += u' ';
            break;
        case 2:
            // Each of the three stands exactly once in kCommonInvalid, so one find and one remove
            // are enough. If one were taken out of the shared set, find would hand npos to remove,
            // so the two places have to change together.
            for (QvUChar c : {u'.', u':', u'\\'}) out.remove(out.find(c), 1);
            break;
        case 3:
        case 4:
            break;
        default:
            out += u'-';
            break;
    }
}

void TPluginValidator::getFirstInvalidChars(QvUString& out) {
    out = kFirstInvalid;
}

// Builds the set anew for each character asked about; checkName builds it once for a whole name
// instead.
int TPluginValidator::isCharIllegal(QvUChar c, int charSet) {
    QvUString set;
    getInvalidChars(set, charSet);
    return set.find(c) != QvUString::npos ? 1 : 0;
}

// Digits are judged by ICU's u_isdigit, which knows the decimal digits of other scripts too.
// Characters of the common set are not tested here; the loop in checkName starts at index 0 again
// and catches them.
int TPluginValidator::isFirstCharIllegal(QvUChar c) {
    return u_isdigit(c) || QvUString(kFirstInvalid).find(c) != QvUString::npos ? 1 : 0;
}

int TPluginValidator::isReservedWord(const QvUString& name) {
    for (const QvUChar* word : kTplgvldtReservedWords)
        if (name.equalsIgnoreCase(word)) return 1;
    return 0;
}

// Applies the rules in a fixed order and stops at the first that fails, so a name gets one message
// at most. Emptiness comes first because name[0] is read further down, and reserved words come
// last, on text known to be ASCII. For example 9abc fails on its first character, and a-b passes
// under set 1 but fails under set 0.
int TPluginValidator::checkName(const QvUString& name, zostream* stream, int charSet) {
    // A non-negative charSet is stored by the first call that finds m_charSet negative. From then
    // on the stored set is used and the charSet argument has no effect, so one validator keeps to
    // one set.
    if (m_charSet < 0) m_charSet = charSet;
    if (name.isEmpty()) {
        writeMsg(stream, qvGetMsg(MSG_NAME_EMPTY));
        return 0;
    }
    if (name.length() > kTplgvldtMaxNameLength) {
        writeMsg(stream, qvGetMsg(TPLGVLDT_MSG_NAME_TOO_LONG));
        return 0;
    }
    if (isFirstCharIllegal(name[0])) {
        writeMsg(stream, QvUString::format(qvGetMsg(MSG_NAME_BAD_FIRST).c_str(), charText(name[0]).c_str(),
                                           name.c_str()));
        return 0;
    }
    QvUString invalid;
    getInvalidChars(invalid, m_charSet);
    for (size_t i = 0; i < name.length(); ++i) {
        const QvUChar c = name[i];
        // Tested before the set lookup because the set lists ASCII characters only; an accented
        // letter would otherwise get through.
        if (c > 0x7F) {
            writeMsg(stream, QvUString::format(qvGetMsg(MSG_NAME_NOT_ASCII).c_str(), charText(c).c_str(),
                                               name.c_str()));
            return 0;
        }
        if (invalid.find(c) != QvUString::npos) {
            writeMsg(stream, QvUString::format(qvGetMsg(MSG_NAME_BAD_CHAR).c_str(), charText(c).c_str(),
                                               name.c_str()));
            return 0;
        }
    }
    if (isReservedWord(name)) {
        writeMsg(stream, QvUString::format(qvGetMsg(MSG_NAME_RESERVED).c_str(), name.c_str()));
        return 0;
    }
    return 1;
}

// Null is invalid but empty text is valid. Both are settled here, so TXMLImpHelper sees non-empty
// text only.
int TPluginValidator::isValidUInt(const QvUChar* text) {
    if (text == nullptr) return 0;
    if (*text == u'\0') return 1;
    return TXMLImpHelper::isValidUInt(QvUString(text));
}

// Checks the form and not the size: a minus is allowed at index 0 and ASCII digits anywhere, at
// any length, so text that passes can still be too large for a 32-bit number. Empty text passes,
// as in isValidUInt.
int TPluginValidator::isValidInteger(const QvUChar* text) {
    if (text == nullptr) return 0;
    for (size_t i = 0; text[i] != u'\0'; ++i) {
        if (i == 0 && text[i] == u'-') continue;
        if (!tplgvldtIsAsciiDigit(text[i])) return 0;
    }
    return 1;
}

// Accepts exactly three groups of ASCII digits separated by two stops. 1.2.3 passes; 1.2 has one
// stop too few, 1..3 meets a stop after a stop, and 1.2. ends on one, so these fail. The groups
// have no upper limit, since partValue saturates large ones.
int TPluginValidator::checkVersionFormat(const QvUChar* text) {
    if (text == nullptr) return 0;
    int stops = 0;
    QvUChar prev = u'\0';
    size_t i = 0;
    for (; text[i] != u'\0'; ++i) {
        const QvUChar c = text[i];
        if (c == u'.') {
            if (!tplgvldtIsAsciiDigit(prev)) return 0;  // leading stop or two in a row
            ++stops;
        } else if (!tplgvldtIsAsciiDigit(c)) {
            return 0;
        }
        prev = c;
    }
    return stops == 2 && tplgvldtIsAsciiDigit(prev) ? 1 : 0;
}

void TPluginValidator::parseVersion(const QvUString& text, uint32_t& major, uint32_t& minor,
                                    uint32_t& patch) {
    const size_t first = text.find(u'.');
    const size_t second = first == QvUString::npos ? QvUString::npos : text.find(u'.', first + 1);
    major = partValue(text, 0, first == QvUString::npos ? text.length() : first);
    minor = first == QvUString::npos
                ? 0
                : partValue(text, first + 1, second == QvUString::npos ? text.length() : second);
    patch = second == QvUString::npos ? 0 : partValue(text, second + 1, text.length());
}

// Compares the parts as numbers and lets the first difference decide: 8.10.0 against 8.9.5 gives
// 1, where a comparison as text would say the opposite. Empty input asserts and returns 0, the
// same value as equal versions, so fixComponentVersion sorts out empty ones before it calls.
int TPluginValidator::compareVersion(const QvUString& a, const QvUString& b) {
    if (!QVASSERT(!a.isEmpty() && !b.isEmpty())) return 0;
    uint32_t va[3];
    uint32_t vb[3];
    parseVersion(a, va[0], va[1], va[2]);
    parseVersion(b, vb[0], vb[1], vb[2]);
    for (int i = 0; i < 3; ++i)
        if (va[i] != vb[i]) return va[i] > vb[i] ? 1 : -1;
    return 0;
}

// ==== the caches of registered objects ====

namespace {

// Several reference rules have two numbers for one failure, such as MSG_LINK_EXTN_UNKNOWN and
// MSG_LINK_EXTN_GONE. The second is chosen when replace is set, because the target may then be
// registered and still be about to go.
enum : unsigned {
    MSG_DUP_PLUGIN_NAME = 58022,
    MSG_DUP_PLUGIN_ID = 58023,
    MSG_DUP_CNX_NAME = 58024,
    MSG_DUP_CNX_ID = 58025,
    MSG_DUP_EXTN_NAME = 58032,
    MSG_DUP_EXTN_ID = 58033,
    MSG_LINK_EXTN_UNKNOWN = 58045,
    MSG_LINK_EXTN_GONE = 58088,
    MSG_CNX_LINK_EXTN_UNKNOWN = 58046,
    MSG_CNX_LINK_EXTN_GONE = 58089,
    MSG_EXTN_DBTYPE_UNKNOWN = 58051,
    MSG_EXTN_DBTYPE_GONE = 58090,
    MSG_EXTN_CNX_UNKNOWN = 58052,
    MSG_EXTN_CNX_GONE = 58091,
    MSG_NO_CNX_NUMBER = 58053,
    MSG_HIDDEN_NOT_EXTN_ATTR = 58130,
    MSG_HIDDEN_NOT_EXTN_ATTR_OF_CNX = 58134,
    MSG_CNX_ALREADY_ALLOWED = 58135,
    MSG_LIB_AUX_SAME_AS_MAIN = 58027,
    MSG_DUP_DOMAIN_NAME = 58041,
    MSG_DUP_DOMAIN_ID = 58042,
    TPLGVLDT_MSG_DOC_CHECKS = 58056,
    MSG_DUP_DBTYPE_NAME = 58066,
    MSG_DUP_DBTYPE_ID = 58067,
    MSG_DBTYPE_OTHER_VENDOR = 58068,
    MSG_DUP_DATATYPE_ID = 58069,
    MSG_DATATYPE_ID_RANGE = 58071,
    MSG_DUP_SUBTYPE_ID = 58072,
    MSG_DUP_SUBTYPE_NAME = 58073,
    MSG_DUP_FLDATTR_ID = 58074,
    MSG_DUP_FLDATTR_NAME = 58075,
    MSG_DUP_KEYTYPE_NAME = 58076,
    TPLGVLDT_MSG_BAD_DEFAULT_SUBTYPE = 58078,
    MSG_CANNOT_UNREGISTER = 58080,
    MSG_INTERNAL_DATATYPE_ALONE = 58101,
    MSG_TOO_FEW_ODBC_TYPES = 58102,
    MSG_EDIT_WITHOUT_HAS = 58105,
    MSG_FIXED_FIELDS = 58106,
    MSG_DOMAIN_DBTYPE_MISSING = 58126,
    MSG_DOMAIN_DBTYPE_MISSING_REPLACING = 58127,
    MSG_VENDOR_NAME_TAKEN = 58148,
    MSG_JAVA_LIBRARY = 58170,
    MSG_NO_LIBRARY = 58171,
    MSG_CLASS_NOT_JAVA = 58172,
    MSG_DUP_TEMPLATE_NAME = 58178,
    MSG_DUP_TEMPLATE_ID = 58179,
    MSG_DUP_TEMPLATE_ATTR = 58183,
    MSG_MISSING_TEMPLATE_ATTR = 58184,
    MSG_TWO_AUTH_MODULES = 58185,
    MSG_AUTH_MODULE_REGISTERED = 58186,
    MSG_DUP_LIBRARY = 58187,
    MSG_DUP_AUXFILE = 58188,
    MSG_VERSION_NOT_NEWER = 58189,
    MSG_VERSION_NEWER = 58190,
    MSG_PROTECTED_PLUGIN = 58197,
    MSG_WIDGET_VALUE_TWICE = 58202,
    MSG_WIDGET_ATTR_TWICE = 58204,
};

// Database types with ids up to this one are built in and always present.
constexpr uint32_t kLastBuiltInDBType = 16;
// The ODBC SQL types a database type must map.
constexpr size_t kODBCSQLTypeCount = 24;
// The template kind of which a document may bring one, and that only while none is registered;
// checkDuplicateTemplateNameIdType enforces it.
constexpr uint32_t kTplgvldtAuthenticationModuleKind = 2;
// Bit in the flags of a g_templateAttrTable row. A row without it names an attribute that a
// template of that kind has to carry.
constexpr uint32_t kTemplateAttrOptional = 4;

// The structure and edit words: each edit bit needs its structure bit.
struct FlagPairRow {
    uint32_t hasBit;
    const QvUChar* hasName;
    uint32_t editBit;
    const QvUChar* editName;
};
// The two bits of a row belong to different words and need not be equal: 0x2000 is HASKEYTYPE in
// the structure word but EDITBUSINESSNAME in the edit word. Each must be tested against its own
// word.
constexpr FlagPairRow kFlagPairs[] = {
    {0x1, u"HASGROUPS", 0x1, u"EDITGROUPS"},
    {0x4, u"HASFIELDATTRS", 0x4, u"EDITFIELDATTRS"},
    {0x2000, u"HASKEYTYPE", 0x800, u"EDITKEYTYPE"},
    {0x4000, u"HASNULLTYPE", 0x1000, u"EDITNULLTYPE"},
    {0x8000, u"HASBUSINESSNAME", 0x2000, u"EDITBUSINESSNAME"},
    {0x80000, u"HASFLATFILE", 0x80000, u"EDITFLATFILE"},
};
// Bit of the info word that switches on the kFixedFieldCapabilities check in validateFlags.
constexpr uint32_t kInfoFixedFields = 0x8;
// Capabilities a database type with fixed fields must have. Their bits are stored inverted: a
// set bit means the capability is absent.
struct TplgvldtCapabilityRow {
    uint32_t absentBit;
    const QvUChar* name;
};
constexpr TplgvldtCapabilityRow kFixedFieldCapabilities[] = {
    {0x8000, u"CANADDNEWSOURCEFIELD"},
    {0x10000, u"CANADDNEWTARGETFIELD"},
    {0x200, u"CANCOPYFIELDSTO"},
};

// As a function-local static the mutex is constructed on first use, so it is ready even for a call
// made during static initialisation. One mutex serves the lists of all repositories. It is not
// recursive: code that runs with it held, such as currentLists, must not lock it again.
std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
}

template <class T>
void destroyCache(RWTPtrOrderedVector<T>*& cache) {
    // The pointer is taken by reference and set to null afterwards, so a getter that looks at it
    // next sees an unfetched list. A list that was not fetched is null already and is left alone.
    if (cache == nullptr) return;
    cache->clearAndDestroy();
    delete cache;
    cache = nullptr;
}

}  // namespace

// One repository's fetched lists, each null until first needed.
class TPluginRegisteredLists {
  public:
    TPluginRegisteredLists() = default;
    // The destructor frees raw pointers, so a copy would free the same lists a second time.
    // Sharing goes through shared_ptr instead.
    TPluginRegisteredLists(const TPluginRegisteredLists&) = delete;
    TPluginRegisteredLists& operator=(const TPluginRegisteredLists&) = delete;
    ~TPluginRegisteredLists() {
        destroyCache(extensions);
        destroyCache(plugins);
        destroyCache(connections);
        destroyCache(domains);
        destroyCache(templates);
        destroyCache(dbTypes);
    }

    // Null means not fetched yet. Once a pointer is set, the getter returns that list as it is,
    // even when empty, without asking the repository again.
    RWTPtrOrderedVector<TRepPlugin>* plugins = nullptr;
    RWTPtrOrderedVector<TRepCnxSubtype>* connections = nullptr;
    RWTPtrOrderedVector<TRepMMDMxtnDomain>* domains = nullptr;
    RWTPtrOrderedVector<TRepTemplate>* templates = nullptr;
    RWTPtrOrderedVector<TRepDBType>* dbTypes = nullptr;
    RWTPtrOrderedVector<TRepSessionExtension>* extensions = nullptr;
};

namespace {

// Guarded by cacheMutex.
std::unordered_map<const TRepositoryBase*, std::shared_ptr<TPluginRegisteredLists>>& listsByRepository() {
    // The key is the address of a repository that the map does not own. Entries stay until
    // cleanValidator empties the map.
    static std::unordered_map<const TRepositoryBase*, std::shared_ptr<TPluginRegisteredLists>> lists;
    return lists;
}

// Returns the first component with that type and id, whether the plug-in owns it or merely refers
// to it. findDeclared adds the ownership test, so the choice between the two decides whether a
// mere reference counts.
const TRepPluginComponent* findComponent(const TRepPlugin& plugin, uint32_t componentType,
                                         uint32_t componentId) {
    if (plugin.getComponents() == nullptr) return nullptr;
    for (const TRepPluginComponent* component : *plugin.getComponents())
        if (component != nullptr && component->getComponentType() == componentType &&
            component->getComponentId() == componentId)
            return component;
    return nullptr;
}

// Ownership is tested on the first match only: a plug-in that lists the same type and id twice is
// judged by the earlier entry.
const TRepPluginComponent* findDeclared(const TRepPlugin& plugin, uint32_t componentType,
                                        uint32_t componentId) {
    const TRepPluginComponent* component = findComponent(plugin, componentType, componentId);
    return component != nullptr && component->getIsOwner() ? component : nullptr;
}

// The extension of the list with that type and subtype, or null.
const TRepSessionExtension* findExtension(const RWTPtrOrderedVector<TRepositObject>& extensions,
                                          uint32_t type, uint32_t subtype) {
    // The list holds mixed repository objects. The cast skips elements of other classes and null
    // elements alike, since a dynamic_cast of null gives null.
    for (const TRepositObject* object : extensions) {
        const auto* extension = dynamic_cast<const TRepSessionExtension*>(object);
        if (extension != nullptr && extension->getExtnType() == type &&
            extension->getExtnSubType() == subtype)
            return extension;
    }
    return nullptr;
}

}  // namespace

// Finds or creates the entry of this repository; the caller must hold cacheMutex, because the map
// is shared. The entry is also kept in m_heldLists, so list pointers this validator has handed out
// stay valid when cleanValidator empties the map. The next call after that creates a new entry,
// and the validator then holds both.
TPluginRegisteredLists* TPluginValidator::currentLists() {
    if (!QVASSERT(m_repository != nullptr)) return nullptr;
    std::shared_ptr<TPluginRegisteredLists>& slot = listsByRepository()[m_repository];
    if (!slot) slot = std::make_shared<TPluginRegisteredLists>();
    // Comparing with the last held entry avoids another push on each getter call while the slot
    // stays the same.
    if (m_heldLists.empty() || m_heldLists.back() != slot) m_heldLists.push_back(slot);
    return slot.get();
}

// Fetches on first use and returns the cached list afterwards; the getters below follow the same
// pattern. The lock is held during the fetch, so two threads cannot both fill the list, and the
// fetch must not call back into a getter, as the same thread cannot take the mutex twice. The lock
// ends on return and does not guard the elements while the rules read or mark them.
RWTPtrOrderedVector<TRepPlugin>* TPluginValidator::repPlugins() {
    std::lock_guard<std::mutex> guard(cacheMutex());
    TPluginRegisteredLists* lists = currentLists();
    if (lists == nullptr) return nullptr;
    if (lists->plugins != nullptr) return lists->plugins;
    lists->plugins = new RWTPtrOrderedVector<TRepPlugin>;
    if (m_repository->fetchMMDPlugins(*lists->plugins) == -1) {
        // Frees whatever a failed fetch had delivered so far. The emptied list stays in the slot,
        // so this call returns null and later calls return the empty list.
        lists->plugins->clearAndDestroy();
        return nullptr;
    }
    return lists->plugins;
}

RWTPtrOrderedVector<TRepCnxSubtype>* TPluginValidator::repConnections() {
    std::lock_guard<std::mutex> guard(cacheMutex());
    TPluginRegisteredLists* lists = currentLists();
    if (lists == nullptr) return nullptr;
    if (lists->connections != nullptr) return lists->connections;
    lists->connections = new RWTPtrOrderedVector<TRepCnxSubtype>;
    if (m_repository->fetchConnectionSubtypes(*lists->connections) == -1) {
        lists->connections->clearAndDestroy();
        return nullptr;
    }
    return lists->connections;
}

RWTPtrOrderedVector<TRepMMDMxtnDomain>* TPluginValidator::repDomains() {
    std::lock_guard<std::mutex> guard(cacheMutex());
    TPluginRegisteredLists* lists = currentLists();
    if (lists == nullptr) return nullptr;
    if (lists->domains != nullptr) return lists->domains;
    lists->domains = new RWTPtrOrderedVector<TRepMMDMxtnDomain>;
    // A separate pointer is passed because the call may point it at a list of its own; comparing
    // it with the cached one afterwards shows whether that happened.
    RWTPtrOrderedVector<TRepMMDMxtnDomain>* list = lists->domains;
    const int fetched = m_repository->fetchMMDDomains(list);
    // The host fills the list it was given; another list handed back is taken over as well.
    if (list != lists->domains && list != nullptr) {
        for (TRepMMDMxtnDomain* domain : *list) lists->domains->append(domain);
        // clear() lets go of the pointers without destroying the domains, which the cached list
        // has just taken over. Only the foreign vector itself is deleted.
        list->clear();
        delete list;
    }
    if (fetched == -1) {
        lists->domains->clearAndDestroy();
        return nullptr;
    }
    return lists->domains;
}

RWTPtrOrderedVector<TRepTemplate>* TPluginValidator::repTemplates() {
    std::lock_guard<std::mutex> guard(cacheMutex());
    TPluginRegisteredLists* lists = currentLists();
    if (lists == nullptr) return nullptr;
    if (lists->templates != nullptr) return lists->templates;
    lists->templates = new RWTPtrOrderedVector<TRepTemplate>;
    // Any nonzero result counts as failure here and for the database types, while the fetches of
    // plug-ins, connections, domains and extensions are tested for -1.
    if (m_repository->fetchMMDTemplates(*lists->templates) != 0) {
        lists->templates->clearAndDestroy();
        return nullptr;
    }
    return lists->templates;
}

RWTPtrOrderedVector<TRepDBType>* TPluginValidator::repDBTypes() {
    std::lock_guard<std::mutex> guard(cacheMutex());
    TPluginRegisteredLists* lists = currentLists();
    if (lists == nullptr) return nullptr;
    if (lists->dbTypes != nullptr) return lists->dbTypes;
    lists->dbTypes = new RWTPtrOrderedVector<TRepDBType>;
    if (m_repository->fetchMMDDBTypes(*lists->dbTypes) != 0) {
        // Fetched again by the next rule that needs it.
        destroyCache(lists->dbTypes);
        return nullptr;
    }
    return lists->dbTypes;
}

RWTPtrOrderedVector<TRepSessionExtension>* TPluginValidator::repExtensions() {
    std::lock_guard<std::mutex> guard(cacheMutex());
    TPluginRegisteredLists* lists = currentLists();
    if (lists == nullptr) return nullptr;
    if (lists->extensions != nullptr) return lists->extensions;
    lists->extensions = new RWTPtrOrderedVector<TRepSessionExtension>;
    if (m_repository->fetchSessionExtensions(*lists->extensions) == -1) {
        lists->extensions->clearAndDestroy();
        return nullptr;
    }
    return lists->extensions;
}

void TPluginValidator::cleanValidator() {
    // Lists a live validator still holds are freed with it.
    std::unordered_map<const TRepositoryBase*, std::shared_ptr<TPluginRegisteredLists>> dropped;
    {
        // The map is swapped out under the lock, but dropped lives in the outer scope. The lists
        // are therefore destroyed after the lock is released, and other threads do not wait while
        // the objects are freed.
        std::lock_guard<std::mutex> guard(cacheMutex());
        dropped.swap(listsByRepository());
    }
}

// Returns the vendor of the first plug-in in list order that lists the component, as its owner or
// not, and 0 when none does. The duplicate rules compare this with the importing vendor, so for a
// nonzero vendor an id that no plug-in lists counts as somebody else's.
uint32_t TPluginValidator::findVendorId(uint32_t componentType, uint32_t id,
                                        const RWTPtrOrderedVector<TRepPlugin>& plugins) {
    for (const TRepPlugin* plugin : plugins)
        if (plugin != nullptr && findComponent(*plugin, componentType, id) != nullptr)
            return plugin->getVendorId();
    return 0;
}

uint32_t TPluginValidator::findVendorIdByDomain(uint32_t id, const RWTPtrOrderedVector<TRepPlugin>& plugins) {
    return findVendorId(TRepPluginComponent::COMP_MEDOMAIN, id, plugins);
}

uint32_t TPluginValidator::findVendorIdByTemplateType(uint32_t id,
                                                      const RWTPtrOrderedVector<TRepPlugin>& plugins) {
    return findVendorId(TRepPluginComponent::COMP_TEMPLATE, id, plugins);
}

// Gives 1 when at least one registered plug-in owns the component and each of its owners carries
// the deletion mark. With owner A marked and owner B not, the component survives; with both marked
// it goes. The marks come from checkDuplicatePluginNameAndId, so the answer means something only
// after that has run for the document's plug-ins.
int TPluginValidator::toBeDeleted(uint32_t componentType, uint32_t id) {
    const RWTPtrOrderedVector<TRepPlugin>* plugins = repPlugins();
    if (plugins == nullptr) return 0;
    int declared = 0;
    for (const TRepPlugin* plugin : *plugins) {
        if (plugin == nullptr || findDeclared(*plugin, componentType, id) == nullptr) continue;
        if (!plugin->isDeleted()) return 0;
        declared = 1;
    }
    return declared;
}

// Counts the owners among one vendor's registered plug-ins. getComponentsToUnregisterHlpr relies
// on it to keep a component that a second plug-in of the same vendor declares as well.
int TPluginValidator::hasMultiOwners(uint32_t vendorId, uint32_t componentType, uint32_t componentId) {
    const RWTPtrOrderedVector<TRepPlugin>* plugins = repPlugins();
    if (plugins == nullptr) return 0;
    int owners = 0;
    for (const TRepPlugin* plugin : *plugins)
        if (plugin != nullptr && plugin->getVendorId() == vendorId &&
            findDeclared(*plugin, componentType, componentId) != nullptr)
            ++owners;
    return owners > 1 ? 1 : 0;
}

// ==== duplicate and consistency rules ====

int TPluginValidator::checkDuplicatePluginNameAndId(uint32_t vendorId, uint32_t pluginId,
                                                    const QvUString& vendorName, const QvUString& pluginName,
                                                    const RWTPtrOrderedVector<TRepPlugin>& documentPlugins,
                                                    int& replaces, int replace, int allowProtected,
                                                    zostream* stream) {
    // Cleared before any return, so the caller can read it even when the result is 0. It becomes 1
    // once a registered plug-in is to give way.
    replaces = 0;
    for (const TRepPlugin* other : documentPlugins) {
        if (other == nullptr) continue;
        // Within one vendor both the plug-in name and the plug-in id must be free. Across vendors
        // only the vendor names are compared, because one vendor name must not stand for two
        // vendor ids; equal plug-in ids of different vendors are allowed.
        if (other->getVendorId() == vendorId) {
            if (other->getName().equalsIgnoreCase(pluginName)) {
                TXMLImpHelper::outputMsg(stream, MSG_DUP_PLUGIN_NAME, pluginName.c_str(),
                                         other->getVendorName().c_str());
                return 0;
            }
            if (other->getPluginId() == pluginId) {
                TXMLImpHelper::outputMsg(stream, MSG_DUP_PLUGIN_ID, pluginId, pluginName.c_str());
                return 0;
            }
        } else if (other->getVendorName().equalsIgnoreCase(vendorName)) {
            TXMLImpHelper::outputMsg(stream, MSG_VENDOR_NAME_TAKEN, vendorName.c_str(), vendorId,
                                     other->getVendorId());
            return 0;
        }
    }
    RWTPtrOrderedVector<TRepPlugin>* registered = repPlugins();
    if (registered == nullptr) return 0;
    for (TRepPlugin* other : *registered) {
        if (other == nullptr) continue;
        if (other->getVendorId() != vendorId) {
            if (other->getVendorName().equalsIgnoreCase(vendorName)) {
                TXMLImpHelper::outputMsg(stream, MSG_VENDOR_NAME_TAKEN, vendorName.c_str(), vendorId,
                                         other->getVendorId());
                return 0;
            }
            continue;
        }
        // The id is tested before the name because a plug-in being replaced may keep its name, and
        // the continue below skips the name rule for it. Example: vendor 5 has plug-in 7
        // registered. Importing 5 and 7 without replace gives MSG_DUP_PLUGIN_ID; with replace the
        // registered one is marked and the loop goes on to the other plug-ins.
        if (other->getPluginId() == pluginId) {
            if (!replace) {
                TXMLImpHelper::outputMsg(stream, MSG_DUP_PLUGIN_ID, pluginId, pluginName.c_str());
                return 0;
            }
            if (other->isProtected() && !allowProtected) {
                TXMLImpHelper::outputMsg(stream, MSG_PROTECTED_PLUGIN, pluginId);
                return 0;
            }
            // The mark is set on the cached object, which other validators using the same lists
            // see too. toBeDeleted, fixComponentVersion, findPluginOwnedComponent and
            // getRepPluginComponentsToDelete read it.
            other->setDeleted(1);
            replaces = 1;
            continue;
        }
        if (other->getName().equalsIgnoreCase(pluginName)) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_PLUGIN_NAME, pluginName.c_str(),
                                     other->getVendorName().c_str());
            return 0;
        }
    }
    return 1;
}

// Within the document the name and the pair of type and subtype must both be new, whatever replace
// says. Among the registered extensions the pair is tested first, so with replace the extension
// being taken over is skipped together with its name. A different registered extension with that
// name is still refused.
int TPluginValidator::checkDuplicateExtnNameAndId(uint32_t type, uint32_t subtype, const QvUString& name,
                                                  const RWTPtrOrderedVector<TRepositObject>& extensions,
                                                  zostream* stream, int replace) {
    for (const TRepositObject* object : extensions) {
        const auto* other = dynamic_cast<const TRepSessionExtension*>(object);
        if (other == nullptr) continue;
        if (other->getName().equalsIgnoreCase(name)) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_EXTN_NAME, name.c_str());
            return 0;
        }
        if (other->getExtnType() == type && other->getExtnSubType() == subtype) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_EXTN_ID, subtype, name.c_str());
            return 0;
        }
    }
    const RWTPtrOrderedVector<TRepSessionExtension>* registered = repExtensions();
    if (registered == nullptr) return 0;
    for (const TRepSessionExtension* other : *registered) {
        if (other == nullptr) continue;
        if (other->getExtnType() == type && other->getExtnSubType() == subtype) {
            // A replacing plug-in takes over the extension it registered before.
            if (replace) continue;
            TXMLImpHelper::outputMsg(stream, MSG_DUP_EXTN_ID, subtype, name.c_str());
            return 0;
        }
        if (other->getName().equalsIgnoreCase(name)) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_EXTN_NAME, name.c_str());
            return 0;
        }
    }
    return 1;
}

// Searches the connection subtypes of the document's records, then the registered ones. Within the
// document a repeated key or name is refused outright. A registered key may come back if the
// plug-in found for it has the importing vendor, which lets a vendor register its own subtype
// again; the name of that registered entry is then not compared.
int TPluginValidator::checkDuplicateCnxNameAndId(uint32_t vendorId, uint32_t type, uint32_t subtype,
                                                 const QvUString& name,
                                                 const RWTPtrOrderedVector<TImportedPlugin>* records,
                                                 zostream* stream) {
    if (records != nullptr)
        for (const TImportedPlugin* record : *records) {
            // Records that already failed are left out, so their definitions cannot cause further
            // clashes.
            if (record == nullptr || record->getError()) continue;
            RWTPtrOrderedVector<TRepositObject> connections;
            record->getMMDCnxs(connections);
            for (const TRepositObject* object : connections) {
                const auto* kind = dynamic_cast<const TRepCnxSubtype*>(object);
                if (kind == nullptr) continue;
                if (kind->getCnxType() == type && kind->getCnxSubtype() == subtype) {
                    TXMLImpHelper::outputMsg(stream, MSG_DUP_CNX_ID, subtype, name.c_str());
                    return 0;
                }
                if (kind->getName().equalsIgnoreCase(name)) {
                    TXMLImpHelper::outputMsg(stream, MSG_DUP_CNX_NAME, name.c_str());
                    return 0;
                }
            }
        }
    const RWTPtrOrderedVector<TRepCnxSubtype>* registered = repConnections();
    if (registered == nullptr) return 0;
    const RWTPtrOrderedVector<TRepPlugin>* plugins = nullptr;
    for (const TRepCnxSubtype* kind : *registered) {
        if (kind == nullptr) continue;
        const bool sameKeys = kind->getCnxType() == type && kind->getCnxSubtype() == subtype;
        if (sameKeys) {
            // The plug-in list is fetched only when the first equal key turns up, and is reused
            // for the rest of the loop. If the fetch fails the owner cannot be told, so the check
            // ends with 0.
            if (plugins == nullptr && (plugins = repPlugins()) == nullptr) return 0;
            // type is an object type number while plug-ins store their components under component
            // types, so it is translated before the lookup.
            if (findVendorId(TRepPlugin::getComponentType(type), subtype, *plugins) != vendorId) {
                TXMLImpHelper::outputMsg(stream, MSG_DUP_CNX_ID, subtype, name.c_str());
                return 0;
            }
        } else if (kind->getName().equalsIgnoreCase(name)) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_CNX_NAME, name.c_str());
            return 0;
        }
    }
    return 1;
}

// Works like checkDuplicateCnxNameAndId, with a single id as the key. Example: domain 12
// registered by vendor 5 is accepted again from vendor 5, even under a new name that no other
// domain uses, and is refused from vendor 6 with MSG_DUP_DOMAIN_ID.
int TPluginValidator::checkDuplicateDomainNameAndId(
    uint32_t vendorId, uint32_t domainId, const QvUString& name,
    const RWTPtrOrderedVector<TRepMMDMxtnDomain>& documentDomains, zostream* stream) {
    for (const TRepMMDMxtnDomain* domain : documentDomains) {
        if (domain == nullptr) continue;
        if (domain->getDomainId() == domainId) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_DOMAIN_ID, domainId, name.c_str());
            return 0;
        }
        if (domain->getName().equalsIgnoreCase(name)) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_DOMAIN_NAME, name.c_str());
            return 0;
        }
    }
    const RWTPtrOrderedVector<TRepMMDMxtnDomain>* registered = repDomains();
    if (registered == nullptr) return 0;
    const RWTPtrOrderedVector<TRepPlugin>* plugins = nullptr;
    for (const TRepMMDMxtnDomain* domain : *registered) {
        if (domain == nullptr) continue;
        if (domain->getDomainId() == domainId) {
            if (plugins == nullptr && (plugins = repPlugins()) == nullptr) return 0;
            if (findVendorIdByDomain(domainId, *plugins) != vendorId) {
                TXMLImpHelper::outputMsg(stream, MSG_DUP_DOMAIN_ID, domainId, name.c_str());
                return 0;
            }
        } else if (domain->getName().equalsIgnoreCase(name)) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_DOMAIN_NAME, name.c_str());
            return 0;
        }
    }
    return 1;
}

// Adds a rule on the kind to those on id and name: an authentication module is refused when the
// document or the repository already has one. In the registered pass an equal id from the same
// vendor does not end the work on that entry, so the kind rule still applies to it.
int TPluginValidator::checkDuplicateTemplateNameIdType(uint32_t vendorId, uint32_t templateId,
                                                       const QvUString& name, uint32_t kind,
                                                       const RWTPtrOrderedVector<TRepositObject>& templates,
                                                       zostream* stream) {
    for (const TRepositObject* object : templates) {
        const auto* other = dynamic_cast<const TRepTemplate*>(object);
        if (other == nullptr) continue;
        if (other->getTemplateId() == templateId) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_TEMPLATE_ID, templateId, name.c_str());
            return 0;
        }
        if (other->getTemplateName().equalsIgnoreCase(name)) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_TEMPLATE_NAME, name.c_str());
            return 0;
        }
        if (kind == kTplgvldtAuthenticationModuleKind &&
            other->getTemplateKind() == kTplgvldtAuthenticationModuleKind) {
            TXMLImpHelper::outputMsg(stream, MSG_TWO_AUTH_MODULES, name.c_str(),
                                     other->getTemplateName().c_str());
            return 0;
        }
    }
    const RWTPtrOrderedVector<TRepTemplate>* registered = repTemplates();
    if (registered == nullptr) return 0;
    const RWTPtrOrderedVector<TRepPlugin>* plugins = nullptr;
    for (const TRepTemplate* other : *registered) {
        if (other == nullptr) continue;
        if (other->getTemplateId() == templateId) {
            if (plugins == nullptr && (plugins = repPlugins()) == nullptr) return 0;
            if (findVendorIdByTemplateType(templateId, *plugins) != vendorId) {
                TXMLImpHelper::outputMsg(stream, MSG_DUP_TEMPLATE_ID, templateId, name.c_str());
                return 0;
            }
        }
        if (kind == kTplgvldtAuthenticationModuleKind &&
            other->getTemplateKind() == kTplgvldtAuthenticationModuleKind) {
            TXMLImpHelper::outputMsg(stream, MSG_AUTH_MODULE_REGISTERED, name.c_str(),
                                     other->getTemplateName().c_str());
            return 0;
        }
        // Leaving out the equal id keeps a vendor's own template from clashing with the name it is
        // already registered under.
        if (other->getTemplateId() != templateId && other->getTemplateName().equalsIgnoreCase(name)) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_TEMPLATE_NAME, name.c_str());
            return 0;
        }
    }
    return 1;
}

// Names are compared within the document only. Among the registered database types the id alone
// decides, and an equal id passes when the plug-in found for it belongs to the importing vendor.
int TPluginValidator::checkDuplicateDBTypeNameAndId(uint32_t vendorId, uint32_t id, const QvUString& name,
                                                    const RWTPtrOrderedVector<TImportedPlugin>* records,
                                                    zostream* stream) {
    if (records != nullptr)
        for (const TImportedPlugin* record : *records) {
            if (record == nullptr || record->getError()) continue;
            RWTPtrOrderedVector<TRepositObject> dbTypes;
            record->getMMDDBTypes(dbTypes);
            for (const TRepositObject* object : dbTypes) {
                const auto* other = dynamic_cast<const TRepDBType*>(object);
                if (other == nullptr) continue;
                if (other->getName().equalsIgnoreCase(name)) {
                    TXMLImpHelper::outputMsg(stream, MSG_DUP_DBTYPE_NAME, name.c_str());
                    return 0;
                }
                if (other->getId() == id) {
                    TXMLImpHelper::outputMsg(stream, MSG_DUP_DBTYPE_ID, id, other->getName().c_str());
                    return 0;
                }
            }
        }
    const RWTPtrOrderedVector<TRepDBType>* registered = repDBTypes();
    if (registered == nullptr) return 0;
    const RWTPtrOrderedVector<TRepPlugin>* plugins = nullptr;
    for (const TRepDBType* other : *registered) {
        if (other == nullptr || other->getId() != id) continue;
        if (plugins == nullptr && (plugins = repPlugins()) == nullptr) return 0;
        if (findVendorId(TRepPluginComponent::COMP_DBTYPE, id, *plugins) != vendorId) {
            TXMLImpHelper::outputMsg(stream, MSG_DBTYPE_OTHER_VENDOR, id, other->getName().c_str());
            return 0;
        }
    }
    return 1;
}

int TPluginValidator::checkDBSubTypeNameAndId(const std::vector<TPluginSubTypeInfo>& subtypes,
                                              uint32_t defaultSubTypeId, const QvUString& dbTypeName,
                                              zostream* stream) {
    // Id 0 means that no default is named. Any other value must be among the listed subtypes:
    // default 3 with subtypes 1 and 2 is refused, and so is a nonzero default with an empty list.
    if (defaultSubTypeId != 0) {
        bool found = false;
        for (const TPluginSubTypeInfo& subtype : subtypes) found = found || subtype.id == defaultSubTypeId;
        if (!found) {
            TXMLImpHelper::outputMsg(stream, TPLGVLDT_MSG_BAD_DEFAULT_SUBTYPE, defaultSubTypeId,
                                     dbTypeName.c_str());
            return 0;
        }
    }
    std::unordered_set<uint32_t> ids;
    // Hash and equality both ignore case and have to agree. With a hash that minds case, Blue and
    // BLUE could land in different buckets and both be accepted.
    std::unordered_set<QvUString, QvUStringNoCaseHash, QvUStringNoCaseEqual> names;
    for (const TPluginSubTypeInfo& subtype : subtypes) {
        if (!ids.insert(subtype.id).second) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_SUBTYPE_ID, subtype.id, subtype.name.c_str());
            return 0;
        }
        if (!names.insert(subtype.name).second) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_SUBTYPE_NAME, subtype.name.c_str());
            return 0;
        }
    }
    return 1;
}

int TPluginValidator::checkDuplicateFldAttrNameAndId(const std::vector<TPluginFldAttrInfo>& attributes,
                                                     zostream* stream) {
    std::unordered_set<uint32_t> ids;
    // A name may be used once per type: Owner of type 1 and owner of type 2 pass, but a further
    // OWNER of type 1 is refused. The comparator orders by name without case and then by type, so
    // two pairs that match in both are the same element to the set. Ids, in contrast, must be
    // unique across all types.
    std::set<std::pair<QvUString, uint32_t>,
             bool (*)(const std::pair<QvUString, uint32_t>&, const std::pair<QvUString, uint32_t>&)>
        names([](const std::pair<QvUString, uint32_t>& a, const std::pair<QvUString, uint32_t>& b) {
            const int byName = a.first.compareIgnoreCase(b.first);
            return byName != 0 ? byName < 0 : a.second < b.second;
        });
    for (const TPluginFldAttrInfo& attribute : attributes) {
        if (!ids.insert(attribute.id).second) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_FLDATTR_ID, attribute.id, attribute.name.c_str());
            return 0;
        }
        if (!names.insert({attribute.name, attribute.type}).second) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_FLDATTR_NAME, attribute.name.c_str());
            return 0;
        }
    }
    return 1;
}

int TPluginValidator::checkDuplicateKeyTypeName(const std::vector<TPluginKeyTypeInfo>& keyTypes,
                                                zostream* stream) {
    // Keeps one set of names per keyKind, created by operator[] on first use, so the same name may
    // appear under two kinds but not twice under one.
    std::map<uint32_t, std::unordered_set<QvUString, QvUStringNoCaseHash, QvUStringNoCaseEqual>> byKind;
    for (const TPluginKeyTypeInfo& keyType : keyTypes)
        if (!byKind[keyType.keyKind].insert(keyType.name).second) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_KEYTYPE_NAME, keyType.name.c_str());
            return 0;
        }
    return 1;
}

// Compares each entry with the one just before it, so the input must have equal attributes and
// equal values next to each other: values A, A, B are reported because the two A are neighbours.
// The loops go on after a message, so one call reports each such repetition before it returns 0.
int TPluginValidator::checkDbtyp2WidgetAttrIdAndValues(const std::vector<TPluginWidgetAttrInfo>& attributes,
                                                       zostream* stream) {
    int result = 1;
    for (size_t i = 0; i < attributes.size(); ++i) {
        const TPluginWidgetAttrInfo& attribute = attributes[i];
        if (i > 0 && attributes[i - 1].objectType == attribute.objectType &&
            attributes[i - 1].attrId == attribute.attrId) {
            TXMLImpHelper::outputMsg(stream, MSG_WIDGET_ATTR_TWICE,
                                     attribute.objectType == 1 ? u"Source" : u"Target", attribute.attrId);
            result = 0;
        }
        for (size_t v = 1; v < attribute.values.size(); ++v)
            if (attribute.values[v] == attribute.values[v - 1]) {
                TXMLImpHelper::outputMsg(stream, MSG_WIDGET_VALUE_TWICE, attribute.attrId,
                                         attribute.values[v].c_str());
                result = 0;
            }
    }
    return result;
}

// A group may have one main library and auxiliary files with distinct names, none of them named
// like the main one. Both branches make the cross check, so the order of the list does not matter:
// a.dll as main and as auxiliary gives MSG_LIB_AUX_SAME_AS_MAIN either way round. Names are
// compared exactly, case included. No list means nothing to refuse.
int TPluginValidator::checkDuplicateLibs(const RWTPtrOrderedVector<TRepLibrary>* libraries,
                                         const QvUString& ownerName, zostream* stream) {
    if (libraries == nullptr) return 1;
    // Libraries of one owner, system and kind (the auxiliary mark aside) are grouped, so that the
    // pairs come from one pass even over long lists.
    using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
    struct Group {
        bool hasMain = false;
        std::set<std::u16string> mainNames;
        std::set<std::u16string> auxNames;
    };
    std::map<Key, Group> groups;
    for (const TRepLibrary* library : *libraries) {
        if (library == nullptr) continue;
        const bool aux = (library->getLibType() & TRepLibrary::LIB_AUXFILE) != 0;
        // Clearing LIB_AUXFILE puts an auxiliary file into the group of its main library. The
        // system is part of the key, so the same file name for two systems does not clash.
        const Key key{
            library->getOwnerType(),     library->getOwnerSubtype(),
            library->getComponentType(), library->getComponentId(),
            library->getOsType(),        library->getLibType() & ~uint32_t(TRepLibrary::LIB_AUXFILE)};
        Group& group = groups[key];
        const std::u16string& fileName = library->getName().str();
        if (!aux) {
            if (group.hasMain) {
                TXMLImpHelper::outputMsg(stream, MSG_DUP_LIBRARY, ownerName.c_str());
                return 0;
            }
            group.hasMain = true;
            if (group.auxNames.count(fileName) != 0) {
                TXMLImpHelper::outputMsg(stream, MSG_LIB_AUX_SAME_AS_MAIN, library->getName().c_str(),
                                         ownerName.c_str());
                return 0;
            }
            // Holds one name at most, because a second main library of the group has already
            // returned above.
            group.mainNames.insert(fileName);
        } else {
            if (!group.auxNames.insert(fileName).second) {
                TXMLImpHelper::outputMsg(stream, MSG_DUP_AUXFILE, library->getName().c_str(),
                                         ownerName.c_str());
                return 0;
            }
            if (group.mainNames.count(fileName) != 0) {
                TXMLImpHelper::outputMsg(stream, MSG_LIB_AUX_SAME_AS_MAIN, library->getName().c_str(),
                                         ownerName.c_str());
                return 0;
            }
        }
    }
    return 1;
}

// The two cases exclude each other. A Java implementation has exactly one library, whose system is
// OS_CLASS; any other needs at least one library and none with OS_CLASS. A null list counts as
// empty and fails in both cases.
int TPluginValidator::checkLibAndClass(const RWTPtrOrderedVector<TRepLibrary>* libraries,
                                       int implementedInJava, const QvUString& ownerName, zostream* stream) {
    const size_t count = libraries != nullptr ? libraries->entries() : 0;
    if (implementedInJava) {
        if (count != 1 || (*libraries)[0] == nullptr ||
            (*libraries)[0]->getOsType() != TRepLibrary::OS_CLASS) {
            TXMLImpHelper::outputMsg(stream, MSG_JAVA_LIBRARY, ownerName.c_str());
            return 0;
        }
        return 1;
    }
    if (count == 0) {
        TXMLImpHelper::outputMsg(stream, MSG_NO_LIBRARY, ownerName.c_str());
        return 0;
    }
    for (const TRepLibrary* library : *libraries)
        if (library != nullptr && library->getOsType() == TRepLibrary::OS_CLASS) {
            TXMLImpHelper::outputMsg(stream, MSG_CLASS_NOT_JAVA, ownerName.c_str());
            return 0;
        }
    return 1;
}

// Reports each duplicate and each missing attribute before it returns 0, so one run shows the
// whole list. Required are the table rows of this kind without the optional bit. An attribute that
// the table does not list for the kind is not reported.
int TPluginValidator::checkTemplateAttrs(const RWTPtrOrderedVector<TTemplateAttr>* attributes,
                                         const QvUString& templateName, uint32_t kind, zostream* stream) {
    int result = 1;
    std::unordered_set<uint32_t> present;
    if (attributes != nullptr)
        for (const TTemplateAttr* attribute : *attributes) {
            if (attribute == nullptr) continue;
            if (!present.insert(attribute->getAttrId()).second) {
                TXMLImpHelper::outputMsg(stream, MSG_DUP_TEMPLATE_ATTR, attribute->getAttrName().c_str(),
                                         templateName.c_str());
                result = 0;
            }
        }
    // A row with templateKind 0 ends the table, so 0 cannot be used as a real kind.
    for (const TTemplateAttrRow* row = g_templateAttrTable; row->templateKind != 0; ++row) {
        if (row->templateKind != kind || (row->flags & kTemplateAttrOptional) != 0) continue;
        if (present.count(row->attrId) == 0) {
            TXMLImpHelper::outputMsg(stream, MSG_MISSING_TEMPLATE_ATTR, row->name, templateName.c_str());
            result = 0;
        }
    }
    return result;
}

// Stops at the first broken rule. Example: editFlags 0x800 is EDITKEYTYPE and needs HASKEYTYPE,
// 0x2000, in hasFlags; with hasFlags 0x5 it is missing and MSG_EDIT_WITHOUT_HAS is written.
int TPluginValidator::validateFlags(const QvUString& dbTypeName, uint32_t hasFlags, uint32_t editFlags,
                                    uint32_t infoFlags, zostream* stream) {
    for (const FlagPairRow& row : kFlagPairs)
        if ((editFlags & row.editBit) != 0 && (hasFlags & row.hasBit) == 0) {
            TXMLImpHelper::outputMsg(stream, MSG_EDIT_WITHOUT_HAS, dbTypeName.c_str(), row.hasName,
                                     row.editName);
            return 0;
        }
    // The capability bits are inverted, so a set bit is the failure here. infoFlags 0x208 means
    // fixed fields without CANCOPYFIELDSTO and is refused, while 0x8 alone passes. Without the
    // fixed-fields bit the capabilities are not looked at.
    if ((infoFlags & kInfoFixedFields) != 0)
        for (const TplgvldtCapabilityRow& row : kFixedFieldCapabilities)
            if ((infoFlags & row.absentBit) != 0) {
                TXMLImpHelper::outputMsg(stream, MSG_FIXED_FIELDS, dbTypeName.c_str(), u"FIXEDFIELDS",
                                         row.name);
                return 0;
            }
    return 1;
}

// Runs four rules in turn and returns at the first failure: ids inside the block, plain ids
// unique, each internally convertible type paired with a plain one, and enough distinct ODBC
// types.
int TPluginValidator::validateDatatype(const std::vector<TPluginDataTypeInfo>& dataTypes, uint32_t baseId,
                                       const QvUString& dbTypeName, zostream* stream) {
    // A database type has a block of 100 ids from baseId: for base 300 the ids 300 to 399 pass and
    // 400 fails. The sum is made in 64 bits, because a base near the 32-bit limit would wrap to a
    // small end and refuse its own block.
    const uint64_t end = uint64_t(baseId) + 100;
    for (const TPluginDataTypeInfo& dataType : dataTypes)
        if (dataType.id < baseId || dataType.id >= end) {
            TXMLImpHelper::outputMsg(stream, MSG_DATATYPE_ID_RANGE, dataType.id, dataType.name.c_str());
            return 0;
        }
    // The plain ids are collected in full before the next loop reads them, since an internally
    // convertible type may stand ahead of the plain type whose id it shares. Merging the two loops
    // would make the result depend on the order. Convertible types may share an id among
    // themselves.
    std::unordered_set<uint32_t> plainIds;
    for (const TPluginDataTypeInfo& dataType : dataTypes)
        if (!dataType.internallyConvertible && !plainIds.insert(dataType.id).second) {
            TXMLImpHelper::outputMsg(stream, MSG_DUP_DATATYPE_ID, dataType.id, dataType.name.c_str());
            return 0;
        }
    for (const TPluginDataTypeInfo& dataType : dataTypes)
        if (dataType.internallyConvertible && plainIds.count(dataType.id) == 0) {
            TXMLImpHelper::outputMsg(stream, MSG_INTERNAL_DATATYPE_ALONE, dataType.name.c_str());
            return 0;
        }
    // Counts distinct odbcType values and returns once 24 are reached. Types that map to the same
    // ODBC type count once, so 30 data types spread over 20 ODBC types fail.
    std::unordered_set<int32_t> odbcTypes;
    for (const TPluginDataTypeInfo& dataType : dataTypes) {
        odbcTypes.insert(dataType.odbcType);
        if (odbcTypes.size() >= kODBCSQLTypeCount) return 1;
    }
    TXMLImpHelper::outputMsg(stream, MSG_TOO_FEW_ODBC_TYPES, dbTypeName.c_str());
    return 0;
}

// ==== references across the document's plug-ins ====

int TPluginValidator::checkDbtyp2Extn(const RWTPtrOrderedVector<TRepositObject>& links,
                                      const RWTPtrOrderedVector<TRepositObject>& documentExtensions,
                                      zostream* stream, int replace) {
    for (const TRepositObject* object : links) {
        const auto* link = dynamic_cast<const TRepDbtyp2Extension*>(object);
        if (!QVASSERT(link != nullptr)) return 0;
        // The document is asked first. An extension it brings itself settles the link whatever
        // happens to a registered one, and the repository's list is not needed for it.
        if (findExtension(documentExtensions, link->getExtType(), link->getExtSubtype()) != nullptr) continue;
        const RWTPtrOrderedVector<TRepSessionExtension>* registered = repExtensions();
        if (registered == nullptr) return 0;
        bool found = false;
        for (const TRepSessionExtension* extension : *registered)
            found = found || (extension != nullptr && extension->getExtnType() == link->getExtType() &&
                              extension->getExtnSubType() == link->getExtSubtype());
        // A registered extension that the replacing import is about to remove does not count.
        if (found && replace &&
            toBeDeleted(TRepPlugin::getComponentType(link->getExtType()), link->getExtSubtype()))
            found = false;
        if (found) continue;
        TXMLImpHelper::outputMsg(stream, replace ? MSG_LINK_EXTN_GONE : MSG_LINK_EXTN_UNKNOWN,
                                 link->getExtType(), link->getExtSubtype());
        return 0;
    }
    return 1;
}

namespace {
// Whether the extension's attribute chain holds the attribute id.
bool hasExtensionAttribute(const TRepSessionExtension& extension, uint32_t attrId) {
    // The const_cast serves to call getAttributeRoot on a const extension; nothing is changed
    // through it. The walk follows getNext until it ends in null.
    for (const TRepObjectAttr* node = const_cast<TRepSessionExtension&>(extension).getAttributeRoot(0);
         node != nullptr; node = node->getNext())
        if (node->getAttrId() == attrId) return true;
    return false;
}
}  // namespace

// Each link must name an extension that the document brings or that stays registered. The
// extension then has to pass up to three tests: one from the document must not already allow the
// connection, the connection number must occur among its references, and each hidden attribute
// must be in its attribute chain.
int TPluginValidator::checkCnx2Extn(const RWTPtrOrderedVector<TRepositObject>& links,
                                    const RWTPtrOrderedVector<TRepositObject>& documentExtensions,
                                    zostream* stream, int replace) {
    for (TRepositObject* object : links) {
        auto* link = dynamic_cast<TRepPluginCnx2Extn*>(object);
        if (!QVASSERT(link != nullptr)) return 0;
        const TRepSessionExtension* extension =
            findExtension(documentExtensions, link->getExtType(), link->getExtSubtype());
        // Settled before the registered list is searched, because the rule on connections already
        // allowed applies to the document's own extensions alone. A registered extension may list
        // the connection without the link being refused.
        const bool fromDocument = extension != nullptr;
        if (!fromDocument) {
            const RWTPtrOrderedVector<TRepSessionExtension>* registered = repExtensions();
            if (registered == nullptr) return 0;
            for (const TRepSessionExtension* candidate : *registered)
                if (candidate != nullptr && candidate->getExtnType() == link->getExtType() &&
                    candidate->getExtnSubType() == link->getExtSubtype()) {
                    extension = candidate;
                    break;
                }
            // A registered extension that the replacing import is about to remove does not count.
            if (extension != nullptr && replace &&
                toBeDeleted(TRepPlugin::getComponentType(link->getExtType()), link->getExtSubtype()))
                extension = nullptr;
        }
        if (extension == nullptr) {
            TXMLImpHelper::outputMsg(stream, replace ? MSG_CNX_LINK_EXTN_GONE : MSG_CNX_LINK_EXTN_UNKNOWN,
                                     link->getExtType(), link->getExtSubtype());
            return 0;
        }
        const RWTPtrOrderedVector<TRepCnxRef>* references = extension->getCnxRefs();
        if (fromDocument && references != nullptr)
            for (const TRepCnxRef* reference : *references)
                for (const TRepCnxType* allowed : *reference->getAllowedTypes())
                    if (allowed != nullptr && allowed->getCnxType() == link->getCnxType() &&
                        allowed->getCnxSubtype() == link->getCnxSubtype()) {
                        TXMLImpHelper::outputMsg(stream, MSG_CNX_ALREADY_ALLOWED, link->getCnxType(),
                                                 link->getCnxSubtype(), extension->getName().c_str());
                        return 0;
                    }
        // Stays false for an extension without connection references, so a link to it fails
        // whatever number it carries.
        bool numbered = false;
        if (references != nullptr)
            for (const TRepCnxRef* reference : *references)
                numbered = numbered ||
                           (reference != nullptr && reference->getConnectionNumber() == link->getCnxNumber());
        if (!numbered) {
            TXMLImpHelper::outputMsg(stream, MSG_NO_CNX_NUMBER, link->getCnxNumber(),
                                     extension->getName().c_str());
            return 0;
        }
        for (const TRepConection2ExtnAttr* hidden : link->getHiddenExtnAttrs())
            if (hidden != nullptr && !hasExtensionAttribute(*extension, hidden->getAttrId())) {
                TXMLImpHelper::outputMsg(
                    stream, MSG_HIDDEN_NOT_EXTN_ATTR, hidden->getAttrId(),
                    plgvldtTypeName(m_repository, link->getExtType()).c_str(), link->getExtSubtype(),
                    plgvldtTypeName(m_repository, link->getCnxType()).c_str(), link->getCnxSubtype());
                return 0;
            }
    }
    return 1;
}

// Checks two sets of references for each extension: its allowed database types and the connection
// types that its connection references allow. A target must come from the document or be
// registered and stay so. The first one not found ends the check.
int TPluginValidator::checkExtnDbtypeAndCnx(const RWTPtrOrderedVector<TRepositObject>& extensions,
                                            const RWTPtrOrderedVector<TRepositObject>& documentDBTypes,
                                            const RWTPtrOrderedVector<TRepositObject>& documentConnections,
                                            zostream* stream, int replace) {
    for (const TRepositObject* object : extensions) {
        const auto* extension = dynamic_cast<const TRepSessionExtension*>(object);
        if (!QVASSERT(extension != nullptr)) return 0;
        if (const auto* allowedDbTypes = extension->getAllowedDbTypes())
            for (const TRepDbtyp2Extension* link : *allowedDbTypes) {
                // Built-in database types are always there.
                if (link == nullptr || link->getDbType() <= kLastBuiltInDBType) continue;
                bool known = false;
                for (const TRepositObject* d : documentDBTypes) {
                    const auto* dbType = dynamic_cast<const TRepDBType*>(d);
                    known = known || (dbType != nullptr && dbType->getId() == link->getDbType());
                }
                if (!known) {
                    const RWTPtrOrderedVector<TRepDBType>* registered = repDBTypes();
                    if (registered == nullptr) return 0;
                    for (const TRepDBType* dbType : *registered)
                        known = known || (dbType != nullptr && dbType->getId() == link->getDbType());
                    // Asked only about a registered match. A type that the document defines itself
                    // stays known even when the plug-in that registered it before is being
                    // replaced.
                    if (known && replace && toBeDeleted(TRepPluginComponent::COMP_DBTYPE, link->getDbType()))
                        known = false;
                }
                if (!known) {
                    TXMLImpHelper::outputMsg(stream, replace ? MSG_EXTN_DBTYPE_GONE : MSG_EXTN_DBTYPE_UNKNOWN,
                                             link->getDbType(), extension->getName().c_str());
                    return 0;
                }
            }
        const RWTPtrOrderedVector<TRepCnxRef>* references = extension->getCnxRefs();
        // Hidden attributes are tested per allowed connection further down, so an extension
        // without references skips them as well.
        if (references == nullptr) continue;
        for (const TRepCnxRef* reference : *references) {
            if (reference == nullptr) continue;
            for (const TRepCnxType* allowed : *reference->getAllowedTypes()) {
                if (allowed == nullptr) continue;
                bool known = false;
                for (const TRepositObject* c : documentConnections) {
                    const auto* kind = dynamic_cast<const TRepCnxSubtype*>(c);
                    known = known || (kind != nullptr && kind->getCnxType() == allowed->getCnxType() &&
                                      kind->getCnxSubtype() == allowed->getCnxSubtype());
                }
                if (!known) {
                    const RWTPtrOrderedVector<TRepCnxSubtype>* registered = repConnections();
                    if (registered == nullptr) return 0;
                    for (const TRepCnxSubtype* kind : *registered)
                        known = known || (kind != nullptr && kind->getCnxType() == allowed->getCnxType() &&
                                          kind->getCnxSubtype() == allowed->getCnxSubtype());
                    if (known && replace &&
                        toBeDeleted(TRepPlugin::getComponentType(allowed->getCnxType()),
                                    allowed->getCnxSubtype()))
                        known = false;
                }
                if (!known) {
                    TXMLImpHelper::outputMsg(stream, replace ? MSG_EXTN_CNX_GONE : MSG_EXTN_CNX_UNKNOWN,
                                             allowed->getCnxSubtype(), extension->getName().c_str());
                    return 0;
                }
                // The list covers all connections of the extension, so entries for another
                // connection are passed over before the attribute lookup and tested when that
                // connection's turn comes. The extension's own type and subtype must match too.
                for (const TRepConection2ExtnAttr* hidden : *extension->getHiddenAttrs())
                    if (hidden != nullptr && hidden->getCnxType() == allowed->getCnxType() &&
                        hidden->getCnxSubtype() == allowed->getCnxSubtype() &&
                        hidden->getExtType() == extension->getExtnType() &&
                        hidden->getExtSubtype() == extension->getExtnSubType() &&
                        !hasExtensionAttribute(*extension, hidden->getAttrId())) {
                        TXMLImpHelper::outputMsg(
                            stream, MSG_HIDDEN_NOT_EXTN_ATTR_OF_CNX, hidden->getAttrId(),
                            plgvldtTypeName(m_repository, hidden->getExtType()).c_str(),
                            hidden->getExtSubtype(),
                            plgvldtTypeName(m_repository, hidden->getCnxType()).c_str(),
                            hidden->getCnxSubtype());
                        return 0;
                    }
            }
        }
    }
    return 1;
}

// Uses the same search as the extension rule: the document's database types first, then the
// registered ones less those about to go when replace is set.
int TPluginValidator::checkDomainDbtype(const RWTPtrOrderedVector<TRepMMDMxtnDomain>& domains,
                                        const RWTPtrOrderedVector<TRepositObject>& documentDBTypes,
                                        zostream* stream, int replace) {
    for (const TRepMMDMxtnDomain* domain : domains) {
        if (domain == nullptr || domain->getDefs() == nullptr) continue;
        for (const TRepMMDMetaExt* def : *domain->getDefs()) {
            // Negative stands for every database type; the built-in ones are always there.
            if (def == nullptr || def->getDbType() <= static_cast<int32_t>(kLastBuiltInDBType)) continue;
            // The value is above 16 here, so the conversion keeps it. The comparison before it has
            // to be signed: as an unsigned number -1 would be 4294967295 and would be looked up as
            // a real id.
            const auto id = static_cast<uint32_t>(def->getDbType());
            bool found = false;
            for (const TRepositObject* object : documentDBTypes) {
                const auto* dbType = dynamic_cast<const TRepDBType*>(object);
                found = found || (dbType != nullptr && dbType->getId() == id);
            }
            if (!found) {
                const RWTPtrOrderedVector<TRepDBType>* registered = repDBTypes();
                if (registered == nullptr) return 0;
                for (const TRepDBType* dbType : *registered)
                    found = found || (dbType != nullptr && dbType->getId() == id);
                if (found && replace && toBeDeleted(TRepPluginComponent::COMP_DBTYPE, id)) found = false;
            }
            if (!found) {
                TXMLImpHelper::outputMsg(stream,
                                         replace ? MSG_DOMAIN_DBTYPE_MISSING_REPLACING : MSG_DOMAIN_DBTYPE_MISSING,
                                         id, def->getName().c_str(), domain->getName().c_str());
                return 0;
            }
        }
    }
    return 1;
}

// ==== registration ====

void TPluginValidator::fixComponentVersion(RWTPtrOrderedVector<TImportedPlugin>& records, int replace,
                                           zostream* stream) {
    // Brings the versions of the imported components into line with those held by registered
    // plug-ins of the same vendor, with the higher version winning on both sides. With nothing
    // registered, or after a failed fetch, the imported versions stay as they are.
    RWTPtrOrderedVector<TRepPlugin>* registered = repPlugins();
    if (registered == nullptr || registered->isEmpty()) return;
    for (TImportedPlugin* record : records) {
        if (record == nullptr || record->getError() || record->getPlugin() == nullptr) continue;
        const TRepPlugin& plugin = *record->getPlugin();
        if (plugin.getComponents() == nullptr) continue;
        for (TRepPluginComponent* component : *plugin.getComponents()) {
            if (component == nullptr) continue;
            TRepositObject* object =
                record->getComponentObject(component->getComponentType(), component->getComponentId());
            int compared = 0;
            bool seen = false;
            for (TRepPlugin* other : *registered) {
                if (other == nullptr || other->getVendorId() != plugin.getVendorId()) continue;
                // Plug-ins that are being replaced take no part in the comparison. This is why
                // checkDuplicatePluginNameAndId must have set its marks before this runs.
                if (replace && other->isDeleted()) continue;
                TRepPluginComponent* held = const_cast<TRepPluginComponent*>(
                    findComponent(*other, component->getComponentType(), component->getComponentId()));
                // Versions are checked on reading; an empty one (a record written without) is not
                // compared.
                if (held == nullptr || held->getComponentVersion().isEmpty() ||
                    component->getComponentVersion().isEmpty())
                    continue;
                seen = true;
                compared = compareVersion(component->getComponentVersion(), held->getComponentVersion());
                // An equal version counts as not newer. Imported 1.2.0 against held 1.3.0 raises
                // the imported component to 1.3.0; imported 2.0.0 goes to the other branch and
                // raises the held one instead.
                if (compared <= 0) {
                    component->setComponentVersion(held->getComponentVersion());
                    // When replacing, a plug-in that merely refers to the component does not
                    // settle the matter, and the loop goes on to the next holder. Otherwise the
                    // imported object is marked deleted, as the repository already has a version
                    // at least as new, and the search ends.
                    if (!(replace && !held->getIsOwner())) {
                        if (object != nullptr) object->setDeleted(1);
                        break;
                    }
                } else {
                    // Changes the cached plug-in; getRepUpdateNeededPlugins later finds it by the
                    // modified mark. There is no break, because several plug-ins of the vendor may
                    // hold the component and each needs the new version.
                    held->setComponentVersion(component->getComponentVersion());
                    other->setModified(1);
                }
            }
            // Writes one message per component, based on the last comparison made. A component for
            // which no version was compared stays silent.
            if (seen)
                TXMLImpHelper::outputMsg(stream, compared <= 0 ? MSG_VERSION_NOT_NEWER : MSG_VERSION_NEWER,
                                         object != nullptr ? object->getDispName().c_str() : u"",
                                         plugin.getName().c_str());
        }
    }
}

// The result says whether an owner was met, and found says where. 1 with found null means that the
// plug-in asked about owns the component in this document; 1 with found set points to the
// declaration met; 0 means no owner or a failed fetch. The document's records are searched before
// the registered plug-ins. found points into a record or the cache and must not be deleted.
int TPluginValidator::findPluginOwnedComponent(uint32_t vendorId, uint32_t pluginId, uint32_t componentType,
                                               uint32_t componentId,
                                               const RWTPtrOrderedVector<TImportedPlugin>& records,
                                               TRepPluginComponent*& found, int replace) {
    found = nullptr;
    for (const TImportedPlugin* record : records) {
        if (record == nullptr || record->getError() || record->getPlugin() == nullptr) continue;
        const TRepPlugin& plugin = *record->getPlugin();
        const TRepPluginComponent* declared = findDeclared(plugin, componentType, componentId);
        if (declared == nullptr) continue;
        if (plugin.getVendorId() != vendorId || plugin.getPluginId() != pluginId)
            found = const_cast<TRepPluginComponent*>(declared);
        return 1;
    }
    const RWTPtrOrderedVector<TRepPlugin>* registered = repPlugins();
    if (registered == nullptr) return 0;
    for (const TRepPlugin* plugin : *registered) {
        if (plugin == nullptr || (replace && plugin->isDeleted())) continue;
        const TRepPluginComponent* declared = findDeclared(*plugin, componentType, componentId);
        if (declared == nullptr) continue;
        // Vendor and plug-in id are not compared for registered owners, so found is set here even
        // when the owner is the plug-in asked about.
        found = const_cast<TRepPluginComponent*>(declared);
        return 1;
    }
    return 0;
}

// Hands out the cached plug-ins themselves, not copies, so the receiver must not destroy them.
// fixComponentVersion sets the modified mark, so this belongs after it.
void TPluginValidator::getRepUpdateNeededPlugins(RWTPtrOrderedVector<TRepPlugin>& out) {
    RWTPtrOrderedVector<TRepPlugin>* registered = repPlugins();
    if (registered == nullptr) return;
    for (TRepPlugin* plugin : *registered)
        if (plugin != nullptr && plugin->isModified()) out.append(plugin);
}

// Collects one registered plug-in and the components to be removed with it. An id of 0, an
// unregistered plug-in and a protected one all give the same message and -1; a failed fetch gives
// -1 without a message. The refusals come before the append, so the collector is untouched in
// those cases.
int TPluginValidator::getComponentsToUnregister(uint32_t vendorId, uint32_t pluginId,
                                                TPluginCollector& collector, zostream* stream) {
    if (vendorId == 0 || pluginId == 0) {
        TXMLImpHelper::outputMsg(stream, MSG_CANNOT_UNREGISTER, vendorId, pluginId);
        return -1;
    }
    RWTPtrOrderedVector<TRepPlugin>* registered = repPlugins();
    if (registered == nullptr) return -1;
    TRepPlugin* plugin = nullptr;
    for (TRepPlugin* candidate : *registered)
        if (candidate != nullptr && candidate->getVendorId() == vendorId &&
            candidate->getPluginId() == pluginId) {
            plugin = candidate;
            break;
        }
    if (plugin == nullptr || plugin->isProtected()) {
        TXMLImpHelper::outputMsg(stream, MSG_CANNOT_UNREGISTER, vendorId, pluginId);
        return -1;
    }
    collector.getPlugins().append(plugin);
    return getComponentsToUnregisterHlpr(collector);
}

// The counterpart for a replacing import: gathers the plug-ins marked by
// checkDuplicatePluginNameAndId instead of one chosen by id. Without such marks it adds no
// plug-ins.
void TPluginValidator::getRepPluginComponentsToDelete(TPluginCollector& collector) {
    RWTPtrOrderedVector<TRepPlugin>* registered = repPlugins();
    if (registered == nullptr) return;
    for (TRepPlugin* plugin : *registered)
        if (plugin != nullptr && plugin->isDeleted()) collector.getPlugins().append(plugin);
    getComponentsToUnregisterHlpr(collector);
}

// Turns each component owned by the collected plug-ins into a new object that carries just its
// key, enough to say what is to be removed; the full definitions are not read. It goes through all
// plug-ins in the collector, so a second call on the same collector would add the same components
// again.
int TPluginValidator::getComponentsToUnregisterHlpr(TPluginCollector& collector) {
    for (const TRepPlugin* plugin : collector.getPlugins()) {
        if (plugin == nullptr || plugin->getComponents() == nullptr) continue;
        for (const TRepPluginComponent* component : *plugin->getComponents()) {
            if (component == nullptr || !component->getIsOwner()) continue;
            const uint32_t type = component->getComponentType();
            const uint32_t id = component->getComponentId();
            // A component that two plug-ins of the vendor own stays: removing it with one of them
            // would take it away from the other.
            if (hasMultiOwners(plugin->getVendorId(), type, id)) continue;
            switch (type) {
                case TRepPluginComponent::COMP_MEDOMAIN: {
                    auto* domain = new TRepMMDMxtnDomain;
                    domain->setVendorId(plugin->getVendorId());
                    domain->setDomainId(id);
                    collector.getDomains().append(domain);
                    break;
                }
                case TRepPluginComponent::COMP_RELATIONAL_CNX:
                case TRepPluginComponent::COMP_APPLICATION_CNX:
                case TRepPluginComponent::COMP_FTP_CNX:
                case TRepPluginComponent::COMP_LOADER_CNX:
                case TRepPluginComponent::COMP_QUEUE_CNX:
                    // getObjectType translates the component type back into the object type number
                    // that connection subtypes and extensions are keyed by.
                    collector.getConnections().append(
                        new TRepCnxSubtype(TRepPlugin::getObjectType(type), id));
                    break;
                case TRepPluginComponent::COMP_TEMPLATE: {
                    auto* pluginTemplate = new TRepTemplate;
                    pluginTemplate->setTemplateId(id);
                    collector.getTemplates().append(pluginTemplate);
                    break;
                }
                case TRepPluginComponent::COMP_DBTYPE:
                    collector.getDBTypes().append(new TRepDBType(id));
                    break;
                case TRepPluginComponent::COMP_READER:
                case TRepPluginComponent::COMP_WRITER:
                case TRepPluginComponent::COMP_TEMPLATE_EXTENSION: {
                    auto* extension = new TRepSessionExtension;
                    extension->setExtnType(TRepPlugin::getObjectType(type), id);
                    collector.getExtensions().append(extension);
                    break;
                }
                // Other component types add nothing to the collector.
                default:
                    break;
            }
        }
    }
    return 0;
}

// ==== collector ====

TPluginCollector::TPluginCollector(int ownsContents) : m_ownsContents(ownsContents) {}

TPluginCollector::~TPluginCollector() {
    // The plug-ins belong to the validator's cache.
    m_plugins.clear();
    // Without ownership the objects in the remaining lists are left to the caller.
    // getComponentsToUnregisterHlpr fills those lists with objects made by new, so a collector
    // that passes through it with 0 here needs someone else to free them.
    if (!m_ownsContents) return;
    m_dbTypes.clearAndDestroy();
    m_extensions.clearAndDestroy();
    m_connections.clearAndDestroy();
    m_domains.clearAndDestroy();
    m_templates.clearAndDestroy();
    m_dbtyp2Extns.clearAndDestroy();
    m_tmpl2Extns.clearAndDestroy();
    m_cnx2Extns.clearAndDestroy();
}
