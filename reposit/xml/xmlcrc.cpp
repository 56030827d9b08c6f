/*
 * Computes, writes and checks checksums over the attribute values of exported elements, and
 * computes checksums of whole files. TCRC runs the CRC over raw bytes; TCRCGen picks the
 * attributes that count, sorts them by name and feeds it their values as UTF-8. On export,
 * TCRCWriter walks the finished tree and stores a decimal CRC in each outermost element that
 * carries the checksum attribute. On import, TCRCChecker expects beginObject, then addElement for
 * each inner element, then isCRCValid. Both sides must feed the same elements in document order,
 * through the same selection and conversion, for their results to agree.
 */
#include "reposit/xml/xmlcrc.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/repository/repbase.h"

namespace {

constexpr unsigned kPolynomial = 0x04C11DB7u;

// Slice k holds the CRC of byte i followed by k zero bytes; slice 0 is the classic table. Eight
// slices let the loop take eight bytes per step.
constexpr std::array<std::array<unsigned, 256>, 8> makeSlices() {
    std::array<std::array<unsigned, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i) {
        // The byte enters at the top and is shifted out bit by bit. For i = 1, seven shifts give
        // 0x80000000 and the eighth pushes that bit out, leaving the polynomial itself,
        // 0x04C11DB7.
        unsigned c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : c << 1;
        t[0][i] = c;
    }
    // Appends one zero byte to the slice before. For byte 1, slice 1 is 0x04C11DB7 shifted to
    // 0xC11DB700 and combined with entry 4 of slice 0, 0x130476DC, which gives 0xD219C1DC.
    for (int k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
}
constexpr auto kSlices = makeSlices();

inline unsigned loadBigEndian(const unsigned char* p) {
    return (unsigned{p[0]} << 24) | (unsigned{p[1]} << 16) | (unsigned{p[2]} << 8) | unsigned{p[3]};
}

// The attributes that never count; "DUMMY" stands for every element.
struct SkipRow {
    const QvUChar* element;
    const QvUChar* attribute;
};
// The null attribute in the last row ends the loop in TCRCGen::initTables, so a new row goes
// before it. Changing the rows changes which values are hashed, and checksums already stored in
// documents may stop matching.
constexpr SkipRow kSkipTable[] = {
    {u"DUMMY", u"CRCVALUE"},
    {u"DUMMY", u"BUSINESSNAME"},
    {u"DUMMY", u"DESCRIPTION"},
    {u"DUMMY", nullptr},
};
constexpr std::u16string_view kAnyElement = u"DUMMY";
constexpr std::u16string_view kCrcAttribute = u"CRCVALUE";

// Case folding of one unit; ASCII, nearly every name in a document, without a library call.
inline QvUChar fold(QvUChar c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<QvUChar>(c + 32) : c;
    return qvUFoldCase(c);
}

// Case-insensitive three-way comparison of views.
[[nodiscard]] int compareNoCase(std::u16string_view a, std::u16string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const QvUChar fa = fold(a[i]);
        const QvUChar fb = fold(b[i]);
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The text up to its first terminator, as the conversion of a value sees it.
std::u16string_view untilTerminator(const QvUChar* text) {
    return text == nullptr ? std::u16string_view() : std::u16string_view(text, qvUStrlen(text));
}

// The value of the first attribute of that name ignoring case; empty when none.
QvUString xmlcrcAttributeValue(const TXMLElement* element, std::u16string_view name) {
    for (unsigned i = 0; i < element->getAttributeCount(); ++i) {
        const TXMLAttribute* attr = element->getAttribute(i);
        if (attr != nullptr && compareNoCase(attr->getName().view(), name) == 0) return attr->getValue();
    }
    return QvUString();
}

// The match is exact, case included, and the value does not matter: an empty attribute counts as
// present, which is how an element asks for a checksum.
int hasAttribute(const TXMLDOMNode* node, std::u16string_view name) {
    for (unsigned i = 0; i < node->getAttributeCount(); ++i)
        if (untilTerminator(node->getAttributeName(i)) == name) return 1;
    return 0;
}

// Appends text up to its terminator as UTF-8: its ASCII, nearly all of a document, unit by unit,
// and from the first other unit on, the library's conversion.
void xmlcrcAppendUtf8(std::string& out, const QvUChar* text) {
    if (text == nullptr) return;
    const QvUChar* p = text;
    for (; *p != 0 && *p < 0x80; ++p) out.push_back(static_cast<char>(*p));
    // The remainder goes over in one call, later ASCII included, so the two halves of a surrogate
    // pair stay together.
    if (*p != 0) qvU2MAppend(out, p, qvUStrlen(p));
}

QvUString formatCRC(unsigned crc) {
    return QvUString::format(u"%u", crc);
}

}  // namespace

// ---- TCRC ----

TCRC::TCRC() {
    clearCRC();
    initTables();
}

void TCRC::initTables() {
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : c << 1;
        m_table[i] = c;
    }
}

// Continues from the current m_crc, so feeding bytes in several calls gives the same result as
// feeding them in one. Of 11 bytes, the first loop takes eight in one step and the second takes
// three.
void TCRC::genCRC(const char* bytes, unsigned length) {
    if (bytes == nullptr) return;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    unsigned crc = m_crc;
    for (; length >= 8; length -= 8, p += 8) {
        // The running CRC is folded into the first four bytes. Each byte is then looked up in the
        // slice for the number of bytes that follow it in this step: the first has seven after it
        // and uses slice 7, the last uses slice 0.
        const unsigned hi = loadBigEndian(p) ^ crc;
        const unsigned lo = loadBigEndian(p + 4);
        crc = kSlices[7][hi >> 24] ^ kSlices[6][(hi >> 16) & 0xFF] ^ kSlices[5][(hi >> 8) & 0xFF] ^
              kSlices[4][hi & 0xFF] ^ kSlices[3][lo >> 24] ^ kSlices[2][(lo >> 16) & 0xFF] ^
              kSlices[1][(lo >> 8) & 0xFF] ^ kSlices[0][lo & 0xFF];
    }
    for (; length > 0; --length, ++p) crc = (crc << 8) ^ m_table[(crc >> 24) ^ *p];
    m_crc = crc;
}

// ---- TCRCGen ----

TCRCGen::TCRCGen() {
    m_attributes.reserve(64);
    m_order.reserve(64);
    m_skipList.reserve(64);
    clearCRC();
    initTables();
}

TCRCGen::~TCRCGen() {
    clearCRC();
}

// Inserts each row at its sorted place, so the list reads BUSINESSNAME, CRCVALUE, DESCRIPTION
// whatever the table's order. Their lengths 12, 8 and 11 set those bits in m_skipLengths, making
// it 0x1900.
void TCRCGen::initTables() {
    for (const SkipRow* row = kSkipTable; row->attribute != nullptr; ++row) {
        std::pair<QvUString, QvUString> entry(QvUString(row->element), QvUString(row->attribute));
        auto at = m_skipList.begin();
        while (at != m_skipList.end()) {
            const int byElement = compareNoCase(at->first.view(), entry.first.view());
            if (byElement > 0 ||
                (byElement == 0 && compareNoCase(at->second.view(), entry.second.view()) > 0))
                break;
            ++at;
        }
        const size_t length = entry.second.length();
        // Shifting a 64-bit value by 64 or more is undefined, so longer names are noted in a flag.
        if (length >= 64)
            m_longSkipNames = 1;
        else
            m_skipLengths |= uint64_t{1} << length;
        m_skipList.insert(at, std::move(entry));
    }
}

void TCRCGen::clearCRC() {
    m_crc.clearCRC();
    // Until an element is fed again, the checker takes this as a sign that the current object
    // carries no checksum.
    m_started = 0;
}

int TCRCGen::isSkipped(std::u16string_view elementName, std::u16string_view attributeName) const {
    // Folding keeps lengths, so a name of a length no row has cannot match: most names stop here.
    const size_t length = attributeName.size();
    // "NAME" has four units and bit 4 is clear, so it leaves here. "DATATYPE" has eight, the
    // length of CRCVALUE, and goes on to the scan.
    if (length >= 64 ? !m_longSkipNames : !(m_skipLengths & (uint64_t{1} << length))) return 0;
    // The list holds a handful of rows: a scan that first compares lengths beats a search that
    // folds both names at every step.
    for (const auto& row : m_skipList) {
        if (row.second.length() != length || compareNoCase(row.second.view(), attributeName) != 0) continue;
        if (compareNoCase(row.first.view(), kAnyElement) == 0 ||
            compareNoCase(row.first.view(), elementName) == 0)
            return 1;
    }
    return 0;
}

void TCRCGen::addAttribute(std::u16string_view name, unsigned position) {
    // Elements carry a handful of attributes, so an insertion from the back is the cheapest sort.
    size_t at = m_attributes.size();
    while (at > 0 && compareNoCase(m_attributes[at - 1].first, name) > 0) --at;
    m_attributes.insert(m_attributes.begin() + static_cast<std::ptrdiff_t>(at), {name, position});
}

void TCRCGen::takeOrder(std::vector<unsigned>& order) {
    order.clear();
    for (const auto& attr : m_attributes) order.push_back(attr.second);
    // The views point into the element just examined, so they must not be kept for the next one.
    m_attributes.clear();
}

template <class ValueAt>
void TCRCGen::feedValues(const std::vector<unsigned>& order, ValueAt valueAt) {
    // The values follow each other in one run of the CRC, so they are converted into one buffer
    // and fed at once.
    m_bytes.clear();
    // Nothing separates the values, and a null one adds nothing. Putting in a separator would
    // alter the checksums that stored documents are checked against.
    for (unsigned i : order) xmlcrcAppendUtf8(m_bytes, valueAt(i));
    m_crc.genCRC(m_bytes.data(), static_cast<unsigned>(m_bytes.size()));
}

void TCRCGen::computeCRC(TXMLNode node) {
    const TXMLDOMNode* dom = node.getDOMNode();
    if (dom == nullptr || !node.isElementNode()) return;
    computeNodeCRC(dom, false);
}

void TCRCGen::computeNodeCRC(const TXMLDOMNode* dom, bool shapeKnown) {
    m_started = 1;
    const unsigned count = dom->getAttributeCount();
    // Comparing addresses is enough because equal names within one document share an interned
    // text. A difference in element, count or any single name makes the order be worked out
    // afresh.
    bool same = shapeKnown && m_shape.element == dom->getName() && m_shape.names.size() == count;
    for (unsigned i = 0; same && i < count; ++i) same = m_shape.names[i] == dom->getAttributeName(i);
    if (!same) {
        m_shape.element = dom->getName();
        m_shape.names.resize(count);
        const std::u16string_view elementName =
            dom->getName() ? std::u16string_view(dom->getName(), dom->getNameLength())
                           : std::u16string_view();
        for (unsigned i = 0; i < count; ++i) {
            m_shape.names[i] = dom->getAttributeName(i);
            // Names are the document's interned texts and carry their length.
            const std::u16string_view name(dom->getAttributeName(i), dom->getAttributeNameLength(i));
            if (!isSkipped(elementName, name)) addAttribute(name, i);
        }
        // With attributes NAME, DESCRIPTION and DATATYPE at positions 0, 1 and 2, DESCRIPTION is
        // skipped and DATATYPE sorts before NAME, so the positions kept are 2, 0. A following
        // element of the same shape reuses them.
        takeOrder(m_shape.counted);
    }
    feedValues(m_shape.counted, [dom](unsigned i) { return dom->getAttributeValue(i); });
}

void TCRCGen::computeCRC(const TXMLElement* element) {
    if (!QVASSERT(element != nullptr)) return;
    m_started = 1;
    const std::u16string_view elementName = element->getName().view();
    for (unsigned i = 0; i < element->getAttributeCount(); ++i) {
        const TXMLAttribute* attr = element->getAttribute(i);
        // A null attribute gets no position, so the lambda below can use what getAttribute returns
        // for each position kept.
        if (!QVASSERT(attr != nullptr)) continue;
        if (!isSkipped(elementName, attr->getName().view())) addAttribute(attr->getName().view(), i);
    }
    takeOrder(m_order);
    feedValues(m_order, [element](unsigned i) { return element->getAttribute(i)->getValue().c_str(); });
}

void TCRCGen::computeSubtreeCRC(TXMLNode node) {
    TXMLDOMNode* top = node.getDOMNode();
    if (top == nullptr) return;
    TXMLGenerate* doc = node.getGenerator();
    TXMLDOMNode* at = top;
    // The shape held may stem from another document, so the first element has to work out its own.
    bool shapeKnown = false;
    while (at != nullptr) {
        if (TXMLNode(at, doc).isElementNode()) {
            computeNodeCRC(at, shapeKnown);
            shapeKnown = true;
        }
        if (at->getFirstChild() != nullptr) {
            at = at->getFirstChild();
            continue;
        }
        while (at != top && at->getNextSibling() == nullptr) at = at->getParent();
        // Climbing stops at top, so its own siblings are not entered. For a top with children A
        // and B, where A holds A1, the order is top, A, A1, B.
        at = at == top ? nullptr : at->getNextSibling();
    }
}

void TCRCGen::genCRC(const QvUChar* text, unsigned /*length*/) {
    if (!QVASSERT(text != nullptr)) return;
    m_bytes.clear();
    qvU2MAppend(m_bytes, text, qvUStrlen(text));
    m_crc.genCRC(m_bytes.data(), static_cast<unsigned>(m_bytes.size()));
}

// ---- TFileCRCGen ----

int TFileCRCGen::computeCRC(const QvUString& path) {
    FILE* file = std::fopen(qvU2M(path).c_str(), "rb");
    if (file == nullptr) return -1;
    // Read in pieces so a large file needs no buffer of its size; a carriage return at the end of
    // a piece waits for the next one to see whether a line feed follows.
    char in[65536];
    // One byte larger than the input, because a carriage return held over from the piece before
    // may come out ahead of a full piece.
    char out[sizeof in + 1];
    unsigned long long dropped = 0;
    bool pendingCR = false;
    size_t got = 0;
    while ((got = std::fread(in, 1, sizeof in, file)) > 0) {
        size_t n = 0;
        for (size_t i = 0; i < got; ++i) {
            const char c = in[i];
            // Settles the held carriage return before looking at the current byte. A file of a,
            // CR, LF, b feeds a, LF, b and later one zero, four bytes in all. In CR, CR, LF the
            // first carriage return is kept and the second dropped.
            if (pendingCR) {
                if (c == '\n')
                    ++dropped;
                else
                    out[n++] = '\r';
                pendingCR = false;
            }
            if (c == '\r')
                pendingCR = true;
            else
                out[n++] = c;
        }
        m_crc.genCRC(out, static_cast<unsigned>(n));
    }
    // Must be read before fclose ends the stream. After a read error the pieces already fed remain
    // in m_crc, so clear it before computing another checksum.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return -1;
    // A carriage return that ends the file has no line feed after it and therefore counts.
    if (pendingCR) m_crc.genCRC("\r", 1);
    static const char zeros[4096] = {};
    while (dropped > 0) {
        // For 5000 dropped bytes the loop feeds 4096 zeros and then 904.
        const unsigned n = dropped < sizeof zeros ? static_cast<unsigned>(dropped) : sizeof zeros;
        m_crc.genCRC(zeros, n);
        dropped -= n;
    }
    return 0;
}

// ---- TCRCWriter ----

TCRCWriter::TCRCWriter(TRepositoryBase* repository, zostream* log) : m_log(log), m_repository(repository) {}

TCRCWriter::~TCRCWriter() {
    m_log = nullptr;
    m_repository = nullptr;
}

int TCRCWriter::writeCRCValues(TXMLNode root) {
    TXMLDOMNode* top = root.getDOMNode();
    if (!QVASSERT(top != nullptr)) return 0;
    TXMLGenerate* doc = root.getGenerator();
    TXMLDOMNode* at = top;
    while (at != nullptr) {
        bool descend = true;
        if (hasAttribute(at, kCrcAttribute)) {
            m_generator.clearCRC();
            m_generator.computeSubtreeCRC(TXMLNode(at, doc));
            // Storing the result does not disturb it: CRCVALUE is on the skip list, so a second
            // run over an unchanged tree writes the same text.
            TXMLNode(at, doc).setAttribute(QvUString(kCrcAttribute), formatCRC(m_generator.getCRC()));
            m_generator.clearCRC();
            // The subtree has been hashed as a whole, so the walk goes on past it; a nested
            // element with the attribute keeps the text it had.
            descend = false;
        }
        if (descend && at->getFirstChild() != nullptr) {
            at = at->getFirstChild();
            continue;
        }
        while (at != top && at->getNextSibling() == nullptr) at = at->getParent();
        at = at == top ? nullptr : at->getNextSibling();
    }
    return 0;
}

// ---- TCRCChecker ----

TCRCChecker::TCRCChecker(TRepositoryBase* repository, zostream* log) : m_log(log), m_repository(repository) {}

TCRCChecker::~TCRCChecker() {
    m_log = nullptr;
    m_repository = nullptr;
}

void TCRCChecker::reset() {
    m_generator.clearCRC();
    m_stored.clear();
    m_missingMessage.clear();
    m_mappingMark = 0;
}

int TCRCChecker::beginObject(const TXMLElement* element) {
    reset();
    if (!QVASSERT(element != nullptr)) return 0;
    m_stored = xmlcrcAttributeValue(element, kCrcAttribute);
    if (!m_stored.isEmpty()) {
        // From here the generator counts as started, which sends addElement and isCRCValid down
        // their checksum paths.
        m_generator.computeCRC(element);
        return 1;
    }
    if (needsCRC(element)) {
        m_missingMessage = reportMissing(xmlcrcAttributeValue(element, u"NAME"), element->getName());
        return 0;
    }
    // A mapping or mapplet without a checksum is not refused yet. The mark makes addElement watch
    // for a transformation that would have required one.
    if (element->getName().equalsIgnoreCase(u"MAPPING") || element->getName().equalsIgnoreCase(u"MAPPLET"))
        m_mappingMark = 1;
    return 1;
}

int TCRCChecker::addElement(const TXMLElement* element) {
    if (!QVASSERT(element != nullptr)) return 0;
    if (m_generator.isCRCStarted()) {
        m_generator.computeCRC(element);
        return 1;
    }
    // A mapping that holds a source qualifier of an application source is exported with a
    // checksum; one without it has been edited.
    if (m_mappingMark && element->getName().equalsIgnoreCase(u"TRANSFORMATION")) {
        // Unlike beginObject, this path writes no message; the rejection shows in the return value
        // alone.
        const QvUString type = xmlcrcAttributeValue(element, u"TYPE");
        if (type.equalsIgnoreCase(u"Application Source Qualifier") ||
            type.equalsIgnoreCase(u"ERP Source Qualifier"))
            return 0;
    }
    return 1;
}

int TCRCChecker::isCRCValid() {
    // No element was fed, so there is no checksum to compare. Missing ones that are required are
    // refused earlier, in beginObject or addElement.
    if (!m_generator.isCRCStarted()) return 1;
    return formatCRC(m_generator.getCRC()).equalsIgnoreCase(m_stored);
}

int TCRCChecker::needsCRC(const TXMLElement* element) {
    if (!QVASSERT(element != nullptr) || !QVASSERT(m_repository != nullptr)) return 0;
    NRTS* registry = m_repository->getDbTypeRegistry();
    if (!QVASSERT(registry != nullptr)) return 0;
    const QvUString& name = element->getName();
    if (name.equalsIgnoreCase(u"SOURCE")) {
        // Type 12 demands a checksum on sources and targets alike, type 11 on sources only, and
        // type 9 on targets only.
        const unsigned type = registry->getDBType(xmlcrcAttributeValue(element, u"DATABASETYPE"), 0);
        return type == 0 || (type >= 10 && type <= 14) ? 1 : 0;
    }
    if (name.equalsIgnoreCase(u"TARGET")) {
        const unsigned type = registry->getDBType(xmlcrcAttributeValue(element, u"DATABASETYPE"), 0);
        return type == 9 || type == 12 || type == 13 ? 1 : 0;
    }
    if (name.equalsIgnoreCase(u"TRANSFORMATION")) {
        const TRepObjectType* type = m_repository->getObjectType(xmlcrcAttributeValue(element, u"TYPE"));
        if (type == nullptr || type->getObjectType() != 97) return 0;
        const int templateId = qvUToI(xmlcrcAttributeValue(element, u"TEMPLATEID").c_str());
        return templateId == 302001 || templateId == 302002 ? 1 : 0;
    }
    return 0;
}

void TCRCChecker::write(const QvUString& text) {
    if (m_log != nullptr) *m_log << text << endl;
}

QvUString TCRCChecker::reportMissing(const QvUString& name, const QvUString& elementName) {
    QvUString text;
    if (elementName.equalsIgnoreCase(u"SOURCE") || elementName.equalsIgnoreCase(u"TARGET"))
        text = QvUString::format(qvGetMsg(32115).c_str(), elementName.c_str(), name.c_str());
    else if (elementName.equalsIgnoreCase(u"MAPPING") || elementName.equalsIgnoreCase(u"MAPPLET"))
        text = QvUString::format(qvGetMsg(32116).c_str(), name.c_str());
    else
        text = QvUString::format(qvGetMsg(32117).c_str(), elementName.c_str(), name.c_str());
    write(text);
    return text;
}

QvUString TCRCChecker::reportMismatch(const QvUString& name, unsigned objectType) {
    QvUString text;
    if (objectType == 21 || objectType == 44) {
        text = QvUString::format(qvGetMsg(32116).c_str(), name.c_str());
    } else {
        // Stays empty when the repository, the type number or the type's description is absent;
        // the message is written all the same.
        QvUString typeName;
        if (QVASSERT(m_repository != nullptr) && QVASSERT(objectType != 0)) {
            const TRepObjectType* type = m_repository->getObjectType(objectType);
            if (QVASSERT(type != nullptr)) typeName = type->getObjectName();
        }
        // Types 1, 2, 24 and 25 share one message; another type, 97 for instance, gets 32117.
        const int number =
            objectType == 1 || objectType == 2 || objectType == 24 || objectType == 25 ? 32115 : 32117;
        text = QvUString::format(qvGetMsg(number).c_str(), typeName.c_str(), name.c_str());
    }
    write(text);
    return text;
}
