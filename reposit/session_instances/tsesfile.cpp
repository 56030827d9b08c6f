/*
 * Holds the layout of a flat file, ties it to one instance of a session, and converts delimiter
 * texts between characters, decimal codes and hex bytes. TSessFileRef owns one TRepFileDesc,
 * passes copying, id handling and export on to it, and takes over its id as m_fileDescId. Export
 * leans on the converters: delimiters that need the hex form are decoded again by
 * doParseDelimiters before an element is added. Both classes keep their ids through copyObject;
 * setIds and assignIds give new ones. TSessionPersistentFileInfo stands apart, a comparable record
 * that owns a copy of its cache key.
 */
#include "reposit/session_instances/tsesfile.h"

#include <memory>
#include <string>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/HexBin.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/trepcache.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/xml/qvxmlinit.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/xmliewrp.h"

QV_IMPLEMENT_SERIAL(TRepFileDesc, TRepositObject, 510)
QV_IMPLEMENT_SERIAL(TSessFileRef, TRepositObject, 511)
// Recorded as the plain object it is: a record claiming the repository object as its base would
// let a kind check pass an object that has none of that class's state.
QV_IMPLEMENT_SERIAL(TSessionPersistentFileInfo, TObject, 565)

namespace {
// Ids of descriptions travel under this object type through a deep copy.
constexpr uint32_t kFileDescIdKind = 49;
constexpr char kFileSequence[] = "FILESSEQ";
// Hex delimiter texts are a few bytes; a longer one is not a delimiter list.
constexpr size_t kMaxHexDelimiters = 512;
}  // namespace

// ---- description ----

const QvField<TRepFileDesc> TRepFileDesc::s_fields[] = {
    {1, &TRepFileDesc::m_fileId},    {2, &TRepFileDesc::m_fileType},    {3, &TRepFileDesc::m_reserved3},
    {4, &TRepFileDesc::m_skipRows},  {5, &TRepFileDesc::m_nullChar},    {6, &TRepFileDesc::m_numericNullChar},
    {7, &TRepFileDesc::m_quoteKind}, {8, &TRepFileDesc::m_escapeChar},  {9, &TRepFileDesc::m_codePageId},
    {10, &TRepFileDesc::m_padBytes}, {12, &TRepFileDesc::m_delimiters}, {13, &TRepFileDesc::m_delimiterText},
    {14, &TRepFileDesc::m_flags},    {15, &TRepFileDesc::m_folderId},
};

void TRepFileDesc::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepFileDesc::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    // The repository is no archived field: it comes from the archive's context when there is one,
    // else m_repository stays as it was. setIds and assignIds refuse to work without it.
    if (ar.getContext() != nullptr) m_repository = ar.getContext()->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

namespace {
// The controls a document cannot carry as they are; tab, line feed, carriage return and the
// character 0 pass.
bool isUnwritableControl(QvUChar c) {
    return (c >= 1 && c <= 8) || c == 11 || c == 12 || (c >= 14 && c <= 31);
}

QvUString upperHex(const std::string& bytes) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    QvUString out;
    // High half of the byte first: 0x1F gives 1 and 15, so "1F". The bytes are taken as unsigned
    // char because a negative char would index before kDigits.
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}
}  // namespace

int TRepFileDesc::exportFlatFileInfo(TXMLNode& parent, int flag) const {
    bool plain = true;
    for (size_t i = 0; i < m_delimiterText.length() && plain; ++i)
        plain = !isUnwritableControl(m_delimiterText[i]);
    QvUString binary;
    if (!plain) {
        const QvLocale* locale = QvLocale::getGlobalLocale();
        if (!QVASSERT(locale != nullptr)) return -1;
        binary = upperHex(locale->fromUnicode(m_delimiterText.c_str(), m_delimiterText.length()));
        // Readers take each byte as one delimiter character: delimiters the code page writes
        // otherwise (in several bytes, or as another code) would come back changed, so they are
        // refused rather than written.
        QvUString back;
        // Decoding the hex text again is the test. Code 1 written as the byte 01 gives "01" and
        // decodes to code 1, which matches. A character the code page writes in two bytes decodes
        // to two characters and differs. More than 256 bytes fail too, as doParseDelimiters takes
        // at most 512 digits.
        if (doParseDelimiters(binary, back, 1) != 1 || back != m_delimiterText) return -1;
    }

    TXMLNode node = parent.addChild(TElement(QvUString(u"FLATFILE"), nullptr));
    if (node.isEmpty()) return -1;
    node.setULAttribute(u"SKIPROWS", m_skipRows);
    node.setAttribute(u"QUOTE_CHARACTER", quoteCharacterToText(m_quoteKind));
    if (plain)
        node.setAttribute(u"DELIMITERS", m_delimiterText);
    else
        node.setAttribute(u"DELIMITERS_IN_BINARY", binary);

    // NULL_CHARACTER holds either a number or a character, and NULLCHARTYPE tells which. With
    // kNullCharNumeric set and m_numericNullChar 42 the text is "42" and the type BINARY; without
    // it the default '*' is written as itself with type ASCII. A character of 0 leaves the text
    // empty.
    const bool binaryNull = (m_flags & kNullCharNumeric) != 0;
    QvUString nullText;
    if (binaryNull)
        nullText = QvUString::format(u"%u", m_numericNullChar);
    else if (m_nullChar != 0)
        nullText += static_cast<QvUChar>(m_nullChar);
    node.setAttribute(u"NULL_CHARACTER", nullText);
    QvUString escape;
    if (m_escapeChar != 0) escape += static_cast<QvUChar>(m_escapeChar);
    node.setAttribute(u"ESCAPE_CHARACTER", escape);

    const QvLocaleManager* manager = getLocaleManager();
    const QvCodePageInfo* page =
        manager != nullptr ? manager->getCodePageInfo(static_cast<int>(m_codePageId)) : nullptr;
    // An unknown code page, or no manager at all, trips the assertion but does not fail the
    // export: CODEPAGE is then written empty.
    node.setAttribute(u"CODEPAGE", QVASSERT(page != nullptr) ? page->getName() : QvUString());
    node.setULAttribute(u"PADBYTES", m_padBytes);
    node.setBoolAttribute(u"CONSECDELIMITERSASONE", getMask(kConsecutiveDelimitersAsOne));
    node.setBoolAttribute(u"STRIPTRAILINGBLANKS", getMask(kStripTrailingBlanks));
    node.setBoolAttribute(u"KEEPESCAPECHAR", getMask(kKeepEscapeChar));
    node.setBoolAttribute(u"REPEATABLE", getMask(kNullCharRepeated));
    node.setAttribute(u"NULLCHARTYPE", QvUString(binaryNull ? u"BINARY" : u"ASCII"));
    node.setBoolAttribute(u"DELIMITED", getMask(kDelimited));
    node.setBoolAttribute(u"LINESEQUENTIAL", getMask(kLineSequential));
    if (flag == 0) node.setBoolAttribute(u"SHIFTSENSITIVEDATA", getMask(kShiftSensitive));
    return 0;
}

void TRepFileDesc::setFileType(uint32_t type) {
    QVASSERT(type != 0);
    if (type == 1 || type == 2) m_fileType = type;
}

TRepositObject* TRepFileDesc::createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) {
    auto* copy = dynamic_cast<TRepFileDesc*>(GetRuntimeClass()->CreateObject());
    if (!QVASSERT(copy != nullptr)) return nullptr;
    // The id has to be in place before copyObject runs, because copyObject keeps the id of the
    // object it fills, not that of its source.
    copy->m_fileId = m_fileId;
    if (copy->copyObject(this, flags, copyEngine) == 1) return copy;
    delete copy;
    return nullptr;
}

int TRepFileDesc::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(dynamic_cast<TRepFileDesc*>(source) != nullptr && source != this)) return 0;
    // bitwiseCopy assigns every member, the id among them, so the id is set aside and put back
    // whatever the base step did, even when it failed. The folder is guarded only in
    // replaceObject.
    const uint32_t id = m_fileId;
    const int done = TRepositObject::copyObject(source, flags, copyEngine);
    m_fileId = id;
    return done != 0 ? 1 : 0;
}

int TRepFileDesc::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(dynamic_cast<TRepFileDesc*>(source) != nullptr && source != this)) return 0;
    const uint32_t id = m_fileId, folder = m_folderId;
    const int done = TRepositObject::replaceObject(source, flags, copyEngine);
    m_fileId = id;
    m_folderId = folder;
    return done != 0 ? 1 : 0;
}

void TRepFileDesc::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TRepFileDesc*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    *this = *o;  // the base part keeps this object's own SDK link
}

int TRepFileDesc::countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    // With a source, the pair handed over is the source's id and this object's; with none, or one
    // of another class, it is this object's id and 0. setIds later asks for the new id under the
    // same kind, so both must use kFileDescIdKind.
    const auto* o = dynamic_cast<const TRepFileDesc*>(source);
    if (o != nullptr)
        copyEngine->addIds(kFileDescIdKind, o->m_fileId, m_fileId, a, b);
    else
        copyEngine->addIds(kFileDescIdKind, m_fileId, 0, a, b);
    return 1;
}

int TRepFileDesc::setIds(TDeepCopy* copyEngine, uint32_t) {
    if (!QVASSERT(copyEngine != nullptr) || !QVASSERT(m_repository != nullptr)) return 0;
    m_fileId = copyEngine->getNewObjectId(kFileDescIdKind, m_fileId);
    m_folderId = m_repository->getProjId();
    return 1;
}

int TRepFileDesc::assignIds(TCacheManager* cacheManager) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // The folder is refreshed even for a description that already has its id. The sequence value
    // goes through a local variable, so a failed draw leaves m_fileId at 0 and a later call can
    // try again.
    m_folderId = m_repository->getProjId();
    if (m_fileId != 0) return 0;
    unsigned id = 0;
    const int failed = cacheManager != nullptr ? cacheManager->getNextSequence(kFileSequence, &id, 1)
                                               : m_repository->getNextSequence(kFileSequence, &id, 1);
    if (failed != 0) return -1;
    m_fileId = id;
    return 0;
}

// ---- file reference ----

const QvField<TSessFileRef> TSessFileRef::s_fields[] = {
    {1, &TSessFileRef::m_fileDescId},
    {2, &TSessFileRef::m_sessWidgInstId},
    qvField<&TSessFileRef::m_pFileDesc>(3, qvIfNotEmpty),
};

TSessFileRef::~TSessFileRef() {
    delete m_pFileDesc;
}

void TSessFileRef::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TSessFileRef::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

int TSessFileRef::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode*) {
    // The reference has no element of its own: its description's stands in the parent. A
    // session instance written without it would import with other file settings, so a
    // description that cannot be written fails the session's export.
    if (!QVASSERT(parent != nullptr && m_pFileDesc != nullptr)) return -1;
    return m_pFileDesc->exportFlatFileInfo(*parent, 1) != 0 ? -1 : 0;
}

int TSessFileRef::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TSessFileRef*>(&other);
    return o != nullptr && o->m_fileDescId == m_fileDescId && o->m_sessWidgInstId == m_sessWidgInstId ? 1 : 0;
}

// Orders by instance id alone, while operator== also compares the description id. Two references
// with instance 5 and descriptions 7 and 8 are therefore neither less than nor equal to each
// other.
int TSessFileRef::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TSessFileRef*>(&other);
    return o != nullptr && m_sessWidgInstId < o->m_sessWidgInstId ? 1 : 0;
}

void TSessFileRef::setFileDesc(TRepFileDesc* desc) {
    // Setting the description already held must do nothing: going on would delete it and then keep
    // the freed pointer. Setting null frees the old description but leaves m_fileDescId at its
    // last value.
    if (desc == m_pFileDesc) return;
    delete m_pFileDesc;
    m_pFileDesc = desc;
    if (desc != nullptr) m_fileDescId = desc->getFileId();
}

TRepositObject* TSessFileRef::createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) {
    auto* copy = dynamic_cast<TSessFileRef*>(GetRuntimeClass()->CreateObject());
    if (!QVASSERT(copy != nullptr)) return nullptr;
    copy->m_fileDescId = m_fileDescId;
    copy->m_sessWidgInstId = m_sessWidgInstId;
    if (copy->copyObject(this, flags, copyEngine) == 1) return copy;
    delete copy;
    return nullptr;
}

int TSessFileRef::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TSessFileRef*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    const uint32_t descId = m_fileDescId, instanceId = m_sessWidgInstId;
    if (TRepositObject::copyObject(source, flags, copyEngine) != 1) return 0;
    m_fileDescId = descId;
    m_sessWidgInstId = instanceId;
    // A source without a description trips the assertion but still counts as copied: this
    // reference then keeps the description it had.
    if (!QVASSERT(o->m_pFileDesc != nullptr)) return 1;
    auto* desc = dynamic_cast<TRepFileDesc*>(o->m_pFileDesc->createDeepCopy(flags, copyEngine));
    delete m_pFileDesc;
    m_pFileDesc = desc;
    return 1;
}

void TSessFileRef::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TSessFileRef*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_fileDescId = o->m_fileDescId;
    m_sessWidgInstId = o->m_sessWidgInstId;
}

void TSessFileRef::changeReposit(TRepositoryBase* repository) {
    TRepositObject::changeReposit(repository);
    if (QVASSERT(m_pFileDesc != nullptr)) m_pFileDesc->changeReposit(repository);
}

int TSessFileRef::countIds(TRepositObject* source, TDeepCopy* copyEngine, int, int, int) {
    auto* o = dynamic_cast<TSessFileRef*>(source);
    if (source != nullptr && !QVASSERT(o != nullptr)) return 0;
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    return copyEngine->countIds(m_pFileDesc, o != nullptr ? o->m_pFileDesc : nullptr, 1, 0, 0, 0);
}

int TSessFileRef::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (!QVASSERT(copyEngine != nullptr) || !QVASSERT(m_pFileDesc != nullptr)) return 0;
    // The description must be renumbered first, and its new id is then read back. In the other
    // order the reference would go on naming the old id.
    if (copyEngine->setIds(m_pFileDesc, flags) == 0) return 0;
    m_fileDescId = m_pFileDesc->getFileId();
    return 1;
}

int TSessFileRef::assignIds(TCacheManager* cacheManager) {
    // Unlike in setIds, having no description is no failure here: there is nothing to number and
    // m_fileDescId stays.
    if (m_pFileDesc == nullptr) return 0;
    if (m_pFileDesc->assignIds(cacheManager) != 0) return -1;
    m_fileDescId = m_pFileDesc->getFileId();
    return 0;
}

// ---- delimiter texts ----

int getSequenceValue(const QvUString& text, int& position) {
    const int at = position;
    int digits[3] = {0, 0, 0};
    int read = 0;
    // Never past the end of the text: the escape may be cut short.
    for (int i = 1; i <= 3 && at + i < static_cast<int>(text.length()); ++i) {
        const QvUChar one[2] = {text[static_cast<size_t>(at + i)], 0};
        digits[i - 1] = qvUToI(one);
        ++read;
    }
    // The position moves by four, the backslash and three digits, even when the text ended sooner.
    // It may then lie beyond the end, which getActualDelimString's loop takes as the end of the
    // text. A backslash as the last character reads no digit and gives 92, the code of the
    // backslash itself.
    position = at + 4;
    if (read == 0) return 92;
    // Octal from the last two digits: \011 gives 8 * 1 + 1 = 9, a tab, and \040 gives 8 * 4 + 0 =
    // 32, a space and the highest value accepted. \000 gives 0 and \041 gives 33, and both come
    // back as -1.
    const int value = 8 * digits[1] + digits[2];
    return value >= 1 && value <= 32 ? value : -1;
}

int getActualDelimString(const QvUString& text, QvUString& result) {
    result.clear();
    // Characters gather in a local string, so a bad escape late in the text leaves no half result.
    // getSequenceValue moves i itself; a plain character moves it by one. For a\011b the result is
    // a, tab, b.
    std::u16string out;
    for (int i = 0; i < static_cast<int>(text.length());) {
        if (text[static_cast<size_t>(i)] == u'\\') {
            const int value = getSequenceValue(text, i);
            if (value < 0) {
                result.clear();
                return 0;
            }
            out += static_cast<char16_t>(value);
        } else {
            out += text[static_cast<size_t>(i++)];
        }
    }
    result = QvUString(out.c_str());
    return 1;
}

[[nodiscard]] int doParseDelimiters(const QvUString& text, QvUString& result, int hexadecimal) {
    if (hexadecimal != 0) {
        // Whole bytes of hex digits only; the bytes are characters up to the first NUL.
        if (text.length() % 2 != 0 || text.length() > kMaxHexDelimiters) {
            result.clear();
            return 0;
        }
        for (size_t i = 0; i < text.length(); ++i)
            if (!((text[i] >= u'0' && text[i] <= u'9') || (text[i] >= u'a' && text[i] <= u'f') ||
                  (text[i] >= u'A' && text[i] <= u'F'))) {
                result.clear();
                return 0;
            }
        // The library must be started first, because its start sets fgMemoryManager.
        // decodeToXMLByte is called without a manager and so allocates from that one, which is why
        // the buffer goes back to it and not to delete.
        qvXMLInitialize();
        XMLByte* decoded = xercesc::HexBin::decodeToXMLByte(text.c_str());
        if (decoded == nullptr) {
            result.clear();
            return 0;
        }
        std::u16string out;
        for (size_t i = 0; i < text.length() / 2 && decoded[i] != 0; ++i)
            out += static_cast<char16_t>(decoded[i]);
        xercesc::XMLPlatformUtils::fgMemoryManager->deallocate(decoded);
        result = QvUString(out.c_str());
        return 1;
    }
    QvUString characters;
    if (getActualDelimString(text, characters) == 0) {
        result.clear();
        return 0;
    }
    // Each character becomes its decimal code and a comma, and a final 0 ends the list: ;| gives
    // 59,124,0 and an empty text adds 0 alone. The codes are added to what result already holds,
    // while the hex branch replaces it, so a caller wanting only this text passes an empty result.
    for (size_t i = 0; i < characters.length(); ++i)
        result += QvUString::format(u"%d,", static_cast<int>(characters[i]));
    result += QvUString(u"0");
    return 1;
}

int isCodepageValidForFlatFileSource(const QvLocale* locale, EFlatfileSourceType sourceType,
                                     EFlatfileFormatType formatType) {
    if (!QVASSERT(locale != nullptr)) return 0;
    if (sourceType != 0 || formatType != 0) return 1;
    const QvCodePageInfo* page = locale->getCodePageInfo();
    // A locale without code page information counts as not ASCII-based, so it is refused when its
    // characters take one byte.
    const int asciiBased = page != nullptr ? page->isAsciiBased() : 0;
    return asciiBased == 0 && locale->getMaxMBCSBytesPerChar() == 1 ? 0 : 1;
}

// ---- persistent file information ----

const QvField<TSessionPersistentFileInfo> TSessionPersistentFileInfo::s_fields[] = {
    {1, &TSessionPersistentFileInfo::m_key1}, {2, &TSessionPersistentFileInfo::m_key2},
    {3, &TSessionPersistentFileInfo::m_key3}, {4, &TSessionPersistentFileInfo::m_key4},
    {5, &TSessionPersistentFileInfo::m_name}, {6, &TSessionPersistentFileInfo::m_number},
};

TSessionPersistentFileInfo::~TSessionPersistentFileInfo() {
    delete m_pCacheId;
}

void TSessionPersistentFileInfo::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TSessionPersistentFileInfo::deserialize(QvArchive& ar, TObject* parent) {
    TObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

bool TSessionPersistentFileInfo::operator==(const TSessionPersistentFileInfo& o) const {
    return m_key1 == o.m_key1 && m_key2 == o.m_key2 && m_key3 == o.m_key3 && m_key4 == o.m_key4 &&
           m_name == o.m_name && m_number == o.m_number;
}

bool TSessionPersistentFileInfo::operator<(const TSessionPersistentFileInfo& o) const {
    if (m_key1 != o.m_key1) return m_key1 < o.m_key1;
    if (m_key2 != o.m_key2) return m_key2 < o.m_key2;
    if (m_key3 != o.m_key3) return m_key3 < o.m_key3;
    if (m_key4 != o.m_key4) return m_key4 < o.m_key4;
    if (m_name != o.m_name) return m_name < o.m_name;
    return m_number < o.m_number;
}

void TSessionPersistentFileInfo::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* key) {
    // This test comes before the arguments are checked, so once a key is held, a later call
    // changes nothing, even one with null arguments.
    if (m_pCacheId != nullptr) return;
    if (!QVASSERT(cache != nullptr && key != nullptr)) return;
    m_pCacheId = new TRepCacheId(*key);
    m_pCacheId->setRepCache(cache);
}
