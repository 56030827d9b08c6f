/*
 * Writes graphs of objects into a byte buffer as tagged fields and reads them back. A writer
 * appends at m_size and patches a length once the bytes it covers are written. A reader moves
 * m_pos towards m_limit, which narrows while an array or an object is open; it takes a tag first,
 * then the value whose kind that tag left pending. Objects are known by their offset from the
 * start of the root, so shared and cyclic pointers become references back. An error sets m_failed,
 * and the root call then reports failure.
 */
#include "reposit/platform/serial/qvarchive.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/runtime/nebstack.h"

namespace {

// The archives of this thread that hold an identity table: objects destroyed while such an
// archive is still writing leave its table, so that their addresses can be reused by new objects
// without being mistaken for them. Usually empty or one archive.
thread_local std::vector<QvArchive*> t_writers;
// The archive reading a root on this thread, if any.
thread_local QvArchive* t_reader = nullptr;

// Makes an archive the current reader of this thread and puts the previous one back on exit, so
// that a read nested inside another leaves the outer one registered afterwards.
struct ReaderScope {
    explicit ReaderScope(QvArchive* a) : saved(t_reader) { t_reader = a; }
    ~ReaderScope() { t_reader = saved; }
    QvArchive* saved;
};

// Lengths and offsets are stored in 32 bits, so a writer may not grow past what they can express.
constexpr size_t kMaxArchive = std::numeric_limits<uint32_t>::max();
constexpr size_t kMinElement = 5;  // kind byte and four bytes: the smallest array element

// Tested before a kind byte from an archive is acted on: outside both ranges the length of the
// value cannot be known, so the reader can neither read it nor pass over it.
bool isValueKind(unsigned char k) {
    return (k >= QvArchive::kInt32 && k <= QvArchive::kArray) ||
           (k >= QvArchive::kFirstExtension && k <= QvArchive::kLastExtension);
}

}  // namespace

thread_local std::vector<QvArchive::ReadEntry> QvArchive::t_spareReadObjects;

QvArchive::~QvArchive() {
    // Takes this archive out of t_writers as well; left there, forgetWrittenObject would follow a
    // dangling pointer.
    clearWrittenObjects();
    // Kept for the next reader on this thread, so that each archive does not grow one anew.
    if (m_readObjects.capacity() > t_spareReadObjects.capacity()) {
        // Emptied before the swap, so that the next reader inherits capacity and no entries.
        m_readObjects.clear();
        t_spareReadObjects.swap(m_readObjects);
    }
}

void QvArchive::setStackFloor() {
    // An archive may pass from one thread to another between reads. A thread's handle is its
    // descriptor, which lives at the top of its stack, so one handle names one stack.
    static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));
    const auto self = static_cast<uintptr_t>(pthread_self());
    // The floor holds for one stack, so it is taken again only when another thread reads; root
    // after root on one thread costs a comparison.
    if (self == m_stackFloorThread) return;
    m_stackFloor = nebStackFloor(kStackReserve);
    m_stackFloorThread = self;
}

void QvArchive::forgetWrittenObject(const TObject* object) {
    for (QvArchive* w : t_writers)
        if (w->m_writtenObjects) w->m_writtenObjects->map.erase(object);
    // An entry left in the reader's table would let a later reference hand out a freed address, or
    // let deleteFailedRoot delete the object twice.
    if (t_reader) t_reader->noteDestroyed(object);
}

void QvArchive::rememberWrittenObject(const TObject* object, uint32_t offset, uint32_t* existing) {
    // The flag keeps this archive from entering t_writers twice; clearWrittenObjects resets it
    // together with the list.
    if (!m_tracked) {
        t_writers.push_back(this);
        m_tracked = true;
    }
    if (!m_writtenObjects) m_writtenObjects = std::make_unique<WriteIdentity>();
    // On a repeat try_emplace keeps the first offset, so later references name the object's first
    // record. A new object answers kNoOffset, which tells the caller to write it in full.
    auto [it, isNew] = m_writtenObjects->map.try_emplace(object, offset);
    *existing = isNew ? kNoOffset : it->second;
}

int QvArchive::wasWritten(const TObject* object) const {
    return object != nullptr && m_writtenObjects && m_writtenObjects->map.count(object) != 0 ? 1 : 0;
}

// Ends the scope of one root. Offsets count from m_rootStart, so an entry carried into the next
// root would name a record there that is not the object's own. A second call finds nothing to do.
void QvArchive::clearWrittenObjects() {
    m_writtenObjects.reset();
    if (!m_tracked) return;
    m_tracked = false;
    std::erase(t_writers, this);
}

bool QvArchive::initWriter(size_t initialSize, size_t reserved) {
    // Leaves room behind the reserved head: 100 bytes with 16 reserved stay 100, while 16 with 16
    // reserved become 80.
    size_t cap = initialSize > reserved ? initialSize : reserved + 64;
    if (cap > kMaxArchive) return false;
    m_written.reset(static_cast<unsigned char*>(std::malloc(cap)));
    if (!m_written) return false;
    m_buf = m_written.get();
    m_cap = cap;
    // malloc leaves the head undefined, and it is part of the bytes handed out even if the caller
    // never fills it in.
    std::memset(m_buf, 0, reserved);
    m_size = reserved;
    m_rootStart = reserved;
    return true;
}

bool QvArchive::restartWriter(size_t reserved) {
    if (!checkStoring()) return false;
    clearWrittenObjects();
    // Cleared before ensure is called, because grow refuses to work on a failed archive.
    m_failed = false;
    m_size = 0;
    if (!ensure(reserved)) return false;
    std::memset(m_buf, 0, reserved);
    m_size = reserved;
    m_rootStart = reserved;
    return true;
}

// With owned empty the archive only borrows data, which must then outlive it. Otherwise data
// points into owned, and the archive frees it.
void QvArchive::initReader(std::unique_ptr<char[]> owned, const char* data, size_t size, size_t start) {
    m_owned = std::move(owned);
    m_buf = reinterpret_cast<unsigned char*>(const_cast<char*>(data));
    m_size = size;
    m_cap = size;  // full: any write attempt goes to grow(), which refuses on a reader
    // Reading begins behind any reserved head: with 16 bytes reserved, the first root is looked
    // for at byte 16.
    m_pos = start;
    m_limit = size;
    m_rootStart = start;
    // Takes over the table that an earlier reader on this thread left behind emptied.
    m_readObjects.swap(t_spareReadObjects);
}

// ---- writing ----

bool QvArchive::checkStoring() {
    if (m_mode == modeStore) return true;
    QVASSERT(m_mode == modeStore);
    return false;
}

bool QvArchive::grow(size_t n) {
    if (!checkStoring() || m_failed) return false;
    size_t want = m_size + n;
    // The second test catches a sum that wrapped round. The failure lasts until restartWriter
    // clears it.
    if (want > kMaxArchive || want < m_size) {
        m_failed = true;
        return false;
    }
    // Doubling keeps copies few: from 64, a want of 300 ends at 512. Past half the maximum the
    // capacity jumps to the maximum itself, so the product cannot overflow and the loop ends.
    size_t cap = m_cap ? m_cap : 64;
    while (cap < want) cap = cap > kMaxArchive / 2 ? kMaxArchive : cap * 2;
    // The old block stays valid (and owned) when realloc fails.
    auto* bigger = static_cast<unsigned char*>(std::realloc(m_written.get(), cap));
    if (!bigger) {
        m_failed = true;
        return false;
    }
    (void)m_written.release();
    // realloc has already dealt with the old block, so its pointer had to be released first, or
    // reset would free it a second time.
    m_written.reset(bigger);
    m_buf = bigger;
    m_cap = cap;
    return true;
}

void QvArchive::putFieldHead(unsigned char kind, short tag) {
    if (!ensure(3)) return;
    m_buf[m_size] = kind;
    store16(m_buf + m_size + 1, static_cast<uint16_t>(tag));
    m_size += 3;
}

// Kind, tag, a length of 8, then the value with its low half first: 3 + 4 + 8 = 15 bytes. The
// length lets skipValue pass over the value like any other that carries one.
void QvArchive::putField64(unsigned char kind, short tag, uint64_t value) {
    if (!ensure(15)) return;
    unsigned char* p = m_buf + m_size;
    p[0] = kind;
    store16(p + 1, static_cast<uint16_t>(tag));
    store32(p + 3, 8);
    store32(p + 7, static_cast<uint32_t>(value));
    store32(p + 11, static_cast<uint32_t>(value >> 32));
    m_size += 15;
}

void QvArchive::writeInt64(short tag, int64_t value) {
    putField64(kInt64, tag, static_cast<uint64_t>(value));
}

void QvArchive::writeDouble(short tag, double value) {
    // The bit pattern is stored, so negative zero and infinities come back exactly.
    putField64(kDouble, tag, std::bit_cast<uint64_t>(value));
}

void QvArchive::writeUShort(short tag, unsigned short value) {
    if (!ensure(5)) return;
    unsigned char* p = m_buf + m_size;
    p[0] = kUInt16;
    store16(p + 1, static_cast<uint16_t>(tag));
    store16(p + 3, value);
    m_size += 5;
}

void QvArchive::putStringBody(const QvUString& text) {
    size_t n = text.length();
    // Compared by division, so that 4 + 2 * n cannot wrap. The stored length counts 16-bit units,
    // not bytes.
    if (n > (kMaxArchive - 4) / 2) {
        m_failed = true;
        return;
    }
    if (!ensure(4 + 2 * n)) return;
    store32(m_buf + m_size, static_cast<uint32_t>(n));
    m_size += 4;
    const QvUChar* s = text.c_str();
    // The archive is little-endian, so hosts of that order copy the units as they stand and others
    // convert them one by one.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(m_buf + m_size, s, 2 * n);
    } else {
        for (size_t i = 0; i < n; ++i) store16(m_buf + m_size + 2 * i, s[i]);
    }
    m_size += 2 * n;
}

void QvArchive::writeString(short tag, const QvUString& text) {
    putFieldHead(kString, tag);
    putStringBody(text);
}

void QvArchive::writeCString(short tag, const char* text) {
    putFieldHead(kCString, tag);
    if (!text) {
        if (ensure(4)) {
            // All ones stands for a null pointer, which keeps it apart from an empty text of
            // length 0. The test on n below keeps real lengths under this value.
            store32(m_buf + m_size, 0xFFFFFFFFu);
            m_size += 4;
        }
        return;
    }
    size_t n = std::strlen(text);
    if (n >= kMaxArchive) {
        m_failed = true;
        return;
    }
    if (!ensure(4 + n)) return;
    store32(m_buf + m_size, static_cast<uint32_t>(n));
    std::memcpy(m_buf + m_size + 4, text, n);
    m_size += 4 + n;
}

// [u32 length][form]...: the length is patched once the object is written. An object already
// written in this root becomes a reference to the offset of its record.
void QvArchive::writeObjectValue(const TObject* object) {
    // Covers the length word and the form byte together, which is why the form bytes of a null and
    // of a reference need no further ensure.
    if (!ensure(5)) return;
    size_t lenPos = m_size;
    m_size += 4;
    if (!object) {
        m_buf[m_size++] = kFormNull;
    } else {
        uint32_t existing;
        // Remembered before serialize runs, so that an object reached again through its own
        // members becomes a reference and the recursion ends. The offset is that of the form byte,
        // the place readObjectValue calls formPos.
        rememberWrittenObject(object, static_cast<uint32_t>(m_size - m_rootStart), &existing);
        if (existing != kNoOffset) {
            m_buf[m_size++] = kFormRef;
            if (ensure(4)) {
                store32(m_buf + m_size, existing);
                m_size += 4;
            }
        } else {
            const TRuntimeClass* rc = object->GetRuntimeClass();
            unsigned short id = rc ? rc->m_wClassId : 0;
            // A class without an id cannot be re-created by the reader.
            if (!QVASSERT(id != 0)) m_failed = true;
            if (ensure(3)) {
                m_buf[m_size] = kFormNew;
                store16(m_buf + m_size + 1, id);
                m_size += 3;
            }
            object->serialize(*this);
        }
    }
    // Counts what follows the length word: 1 for a null, 5 for a reference (form and offset).
    // After a failure the bytes may be incomplete, so nothing is patched.
    if (!m_failed) store32(m_buf + lenPos, static_cast<uint32_t>(m_size - lenPos - 4));
}

void QvArchive::writeObject(short tag, const TObject* object) {
    if (!checkStoring()) return;
    putFieldHead(kObject, tag);
    writeObjectValue(object);
}

// The handle is the position of the count word. Seen from it, the kind byte lies at -7, the tag at
// -6 and the length at -4. The length stays 0 until writeArrayEnd fills it in, and a returned 0
// means that no array was opened.
unsigned int QvArchive::writeArrayBegin(short tag, unsigned int count) {
    if (!checkStoring()) return 0;
    putFieldHead(kArray, tag);
    if (!ensure(8)) return 0;
    store32(m_buf + m_size, 0);
    size_t handle = m_size + 4;
    store32(m_buf + handle, count);
    m_size += 8;
    return static_cast<unsigned int>(handle);
}

void QvArchive::writeArrayElement(const TObject* object) {
    if (!checkStoring()) return;
    // An element has a kind byte but no tag, since its place in the array identifies it.
    put8(kObject);
    writeObjectValue(object);
}

void QvArchive::writeArrayElement(const QvUString& text) {
    put8(kString);
    putStringBody(text);
}

void QvArchive::writeArrayUInt(unsigned int value) {
    putElement32(kUInt32, value);
}
void QvArchive::writeArrayInt(int value) {
    putElement32(kInt32, static_cast<uint32_t>(value));
}

void QvArchive::writeArrayEnd(unsigned int handle) {
    if (!checkStoring() || m_failed) return;
    // A handle of 0 from a refused begin stops at the lower bound, and the kind byte seven places
    // back must be that of an array, or unrelated bytes would be overwritten.
    if (!QVASSERT(handle >= 7 && size_t(handle) + 4 <= m_size && m_buf[handle - 7] == kArray)) return;
    // The count word is part of the length: an empty array stores 4, and one of two 32-bit
    // integers 4 + 2 * 5 = 14.
    store32(m_buf + handle - 4, static_cast<uint32_t>(m_size - handle));
}

// Serves a caller that learns the number of elements only after writing them. The length is left
// alone, so writeArrayEnd is still needed.
void QvArchive::patchArrayCount(unsigned int handle, unsigned int count) {
    if (!checkStoring() || m_failed) return;
    if (!QVASSERT(handle >= 7 && size_t(handle) + 4 <= m_size && m_buf[handle - 7] == kArray)) return;
    store32(m_buf + handle, count);
}

// Closes an object element whose bytes were written piece by piece. elementPos is its kind byte;
// the length word follows at +1 and counts from +5.
void QvArchive::closeArrayElement(unsigned int elementPos) {
    if (!checkStoring() || m_failed) return;
    if (!QVASSERT(size_t(elementPos) + 5 <= m_size && m_buf[elementPos] == kObject)) return;
    store32(m_buf + elementPos + 1, static_cast<uint32_t>(m_size - elementPos - 5));
}

int QvArchive::writeRootObject(const TObject* object) {
    if (!checkStoring() || !object || m_failed) return -1;
    const TRuntimeClass* rc = object->GetRuntimeClass();
    unsigned short id = rc ? rc->m_wClassId : 0;
    if (!QVASSERT(id != 0)) return -1;
    clearWrittenObjects();
    // Several roots may follow one another in an archive. Each starts its own offsets here, so a
    // reference stays within its root.
    m_rootStart = m_size;
    if (ensure(5)) {
        m_buf[m_size] = kRootMark;
        m_buf[m_size + 1] = kVersion;
        m_buf[m_size + 2] = kFormNew;
        store16(m_buf + m_size + 3, id);
        m_size += 5;
    }
    uint32_t existing;
    // A root has no length word, so its form byte has a fixed offset. It is remembered before
    // serialize, so that members pointing back to the root are written as references.
    rememberWrittenObject(object, static_cast<uint32_t>(kRootFormOffset), &existing);
    object->serialize(*this);
    clearWrittenObjects();
    return m_failed ? -1 : 0;
}

// ---- reading ----

void QvArchive::fail() {
    m_failed = true;
    m_pendingKind = 0;
    // With no bytes left before the limit, a loop over fields or elements ends on damaged input
    // instead of reading on.
    m_pos = m_limit;
}

// Brings the reader to the next field: it passes over a value whose tag was taken but which was
// never read, then leaves an open array together with its unread elements.
void QvArchive::settle() {
    if (m_pendingKind) {
        unsigned char k = m_pendingKind;
        m_pendingKind = 0;
        skipValue(k);
    }
    if (m_inArray) {
        m_inArray = false;
        if (!m_failed) m_pos = m_arrEnd;
        // After a failure m_pos stands at the inner limit, so once the outer limit is back it has
        // to move there too.
        m_limit = m_arrOuterLimit;
        if (m_failed) m_pos = m_limit;
    }
}

unsigned char QvArchive::takeElementKindSlow() {
    if (!m_inArray || m_arrRemaining == 0 || m_failed) {
        // Asking beyond the count or outside an array fails a reader. On a writer it only answers
        // 0, so that a misplaced read does not spoil what was written.
        if (!m_failed && m_mode == modeLoad) fail();
        return 0;
    }
    if (!need(1)) return 0;
    unsigned char k = m_buf[m_pos++];
    --m_arrRemaining;
    if (!isValueKind(k)) {
        fail();
        return 0;
    }
    return k;
}

// Takes 16-bit and 32-bit numbers alike, so a field written in one width can be read in the other.
// Another kind is passed over and gives 0, and the fields after it stay readable.
uint32_t QvArchive::readNumberSlow(unsigned char kind) {
    if (kind == kInt32 || kind == kUInt32) {
        if (!need(4)) return 0;
        uint32_t v = load32(m_buf + m_pos);
        m_pos += 4;
        return v;
    }
    if (kind == kUInt16) {
        if (!need(2)) return 0;
        uint32_t v = load16(m_buf + m_pos);
        m_pos += 2;
        return v;
    }
    if (kind) skipValue(kind);
    return 0;
}

bool QvArchive::read64(uint64_t& value) {
    if (!need(12)) return false;
    // The kind promises eight bytes, so any other length means damaged bytes and fails the read.
    if (load32(m_buf + m_pos) != 8) {
        fail();
        return false;
    }
    value = uint64_t(load32(m_buf + m_pos + 4)) | (uint64_t(load32(m_buf + m_pos + 8)) << 32);
    m_pos += 12;
    return true;
}

int64_t QvArchive::readInt64() {
    unsigned char k = takeValueKind();
    uint64_t v = 0;
    if (k == kInt64) return read64(v) ? static_cast<int64_t>(v) : 0;
    // Sign-extended: a stored -1 arrives as 0xFFFFFFFF and would otherwise read as 4294967295.
    if (k == kInt32) return static_cast<int32_t>(readNumberSlow(k));
    return readNumberSlow(k);
}

double QvArchive::readDouble() {
    unsigned char k = takeValueKind();
    uint64_t v = 0;
    if (k == kDouble) return read64(v) ? std::bit_cast<double>(v) : 0.0;
    // Integers are not converted: such a field is passed over and reads as 0.
    if (k) skipValue(k);
    return 0;
}

bool QvArchive::skipValue(unsigned char kind) {
    size_t n = 0;
    switch (kind) {
        case kInt32:
        case kUInt32:
            n = 4;
            break;
        case kUInt16:
            n = 2;
            break;
        case kString: {
            if (!need(4)) return false;
            uint32_t units = load32(m_buf + m_pos);
            m_pos += 4;
            // Divided rather than doubled, because with a 32-bit size_t a count of 0x80000001
            // would double to 2 and pass the test.
            if (units > (m_limit - m_pos) / 2) {
                fail();
                return false;
            }
            n = size_t(units) * 2;
            break;
        }
        case kCString: {
            if (!need(4)) return false;
            uint32_t len = load32(m_buf + m_pos);
            m_pos += 4;
            n = len == 0xFFFFFFFFu ? 0 : len;
            break;
        }
        // The 64-bit numbers come here too, with their stored length of 8. An extension this
        // reader does not understand can be passed over by its length in the same way.
        default:
            if (!isValueKind(kind)) {  // objects, arrays and extensions carry their length
                fail();
                return false;
            }
            if (!need(4)) return false;
            n = load32(m_buf + m_pos);
            m_pos += 4;
            break;
    }
    if (!need(n)) return false;
    m_pos += n;
    return true;
}

int QvArchive::readObjectBeginSlow() {
    if (!QVASSERT(m_mode == modeLoad) || m_failed) return -1;
    settle();
    if (!need(1)) return -1;
    if (m_buf[m_pos] != kBlockBegin) {
        fail();
        return -1;
    }
    ++m_pos;
    return 0;
}

int QvArchive::isEndOfObjectSlow() {
    if (m_failed || m_mode != modeLoad) return 1;
    if (m_pendingKind || m_inArray) settle();
    // Reaching the limit counts as an end, so a loop over fields stops even where the closing mark
    // is missing; readObjectEnd then answers -1.
    return (m_pos >= m_limit || m_buf[m_pos] == kBlockEnd) ? 1 : 0;
}

int QvArchive::readObjectEndSlow() {
    if (m_failed || m_mode != modeLoad) return -1;
    settle();
    // Fields that the reader left unread are passed over.
    while (!m_failed) {
        if (!need(1)) return -1;
        unsigned char k = m_buf[m_pos];
        if (k == kBlockEnd) {
            ++m_pos;
            return 0;
        }
        // The three bytes are kind and tag. skipValue checks the value itself, and a failure there
        // ends the loop through m_failed.
        if (!isValueKind(k) || !need(3)) {
            fail();
            return -1;
        }
        m_pos += 3;
        skipValue(k);
    }
    return -1;
}

short QvArchive::readTagSlow() {
    if (m_failed || m_mode != modeLoad) return 0;
    if (m_pendingKind || m_inArray) settle();
    if (!need(3)) return 0;
    unsigned char k = m_buf[m_pos];
    if (!isValueKind(k)) {
        fail();
        return 0;
    }
    short tag = static_cast<short>(load16(m_buf + m_pos + 1));
    m_pos += 3;
    // Kept for the read call that follows. If the caller does not know the tag and moves on,
    // settle uses the kind to pass over the value.
    m_pendingKind = k;
    return tag;
}

// On -1 text keeps its old value, since it is cleared only after kind and length have been
// checked.
int QvArchive::readString(QvUString& text) {
    unsigned char k = takeValueKind();
    if (k != kString) {
        if (k) skipValue(k);
        return -1;
    }
    if (!need(4)) return -1;
    uint32_t units = load32(m_buf + m_pos);
    m_pos += 4;
    if (units > (m_limit - m_pos) / 2) {
        fail();
        return -1;
    }
    std::u16string& s = text.str();
    s.clear();
    // units has been checked against the bytes at hand, so a false length cannot ask for more
    // memory than the archive itself could fill.
    s.reserve(units);
    // The units go through a small buffer that stays in cache rather than through a zero-filled
    // string: a text of a megabyte is then written once, not twice. The bytes need not be aligned.
    constexpr size_t kStep = 1024;
    QvUChar step[kStep];
    const unsigned char* from = m_buf + m_pos;
    for (size_t left = units; left > 0;) {
        const size_t n = left < kStep ? left : kStep;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(step, from, n * 2);
        } else {
            for (size_t i = 0; i < n; ++i) step[i] = load16(from + 2 * i);
        }
        s.append(step, n);
        from += n * 2;
        left -= n;
    }
    m_pos += size_t(units) * 2;
    return 0;
}

QvUString QvArchive::readString() {
    QvUString s;
    (void)readString(s);  // a field of another kind reads as empty
    return s;
}

// The caller owns the result and frees it with delete[]. A stored null, a field of another kind
// and a failed read all give null; only the last sets m_failed.
char* QvArchive::readCString() {
    unsigned char k = takeValueKind();
    if (k != kCString) {
        if (k) skipValue(k);
        return nullptr;
    }
    if (!need(4)) return nullptr;
    uint32_t len = load32(m_buf + m_pos);
    m_pos += 4;
    if (len == 0xFFFFFFFFu) return nullptr;
    if (!need(len)) return nullptr;
    char* out = new (std::nothrow) char[size_t(len) + 1];
    if (!out) {
        fail();
        return nullptr;
    }
    std::memcpy(out, m_buf + m_pos, len);
    out[len] = '\0';
    m_pos += len;
    return out;
}

unsigned int QvArchive::readArrayCount() {
    unsigned char k = takeValueKind();
    if (k != kArray) {
        if (k) skipValue(k);
        return 0;
    }
    // An array directly inside an array is never written.
    if (m_inArray) {
        fail();
        return 0;
    }
    if (!need(8)) return 0;
    uint32_t len = load32(m_buf + m_pos);
    size_t countPos = m_pos + 4;
    // The length includes the count word, so anything under 4 could not even hold that.
    if (len < 4 || len > m_limit - countPos) {
        fail();
        return 0;
    }
    uint32_t count = load32(m_buf + countPos);
    size_t end = countPos + len;
    // Bounds the count by the bytes present: a length of 24 admits at most (24 - 4) / 5 = 4
    // elements, so callers can size storage by the result.
    if (count > (len - 4) / kMinElement) {
        fail();
        return 0;
    }
    m_pos = countPos + 4;
    m_inArray = true;
    m_arrRemaining = count;
    m_arrEnd = end;
    // The limit narrows to the array, so that no element reads beyond it; settle puts the outer
    // one back.
    m_arrOuterLimit = m_limit;
    m_limit = end;
    return count;
}

int QvArchive::skipField() {
    if (m_failed || m_mode != modeLoad) return -1;
    unsigned char k = takeValueKind();
    if (!k) return -1;
    return skipValue(k) ? 0 : -1;
}

// claim says who will free the object. kClaimNew claims it only if this call creates it, kClaimAny
// also claims one that a reference leads to, and kClaimNone leaves it for another read to claim.
TObject* QvArchive::readObjectAs(Claim claim, const TRuntimeClass* kind) {
    // Reset first, so that a null answer does not carry the flag of an earlier reference.
    m_lastWasRef = false;
    unsigned char k = takeValueKind();
    if (k != kObject) {
        if (k) skipValue(k);
        return nullptr;
    }
    if (m_inRoot) return readObjectValue(nullptr, nullptr, claim, kind);
    // Read outside a root: objects destroyed meanwhile must still leave the list of objects read.
    ReaderScope scope(this);
    m_inRoot = true;
    setStackFloor();
    TObject* obj = readObjectValue(nullptr, nullptr, claim, kind);
    m_inRoot = false;
    return obj;
}

TObject* QvArchive::readObject() {
    return readObjectAs(kClaimNew, nullptr);
}

TObject* QvArchive::readOwnedObject(const TRuntimeClass* kind) {
    return readObjectAs(kClaimAny, kind);
}

// Claims nothing: unless another read claims the object before the root ends, readRootObject
// fails.
TObject* QvArchive::readSharedObject(const TRuntimeClass* kind) {
    return readObjectAs(kClaimNone, kind);
}

// The bytes name an object the caller cannot hold: a fault of the bytes, not of the caller, so
// the read fails (the caller sees null) with no misuse report.
void QvArchive::refuseOwned(TObject*) {
    fail();
}

int QvArchive::readEmbeddedObject(TObject* object) {
    if (!QVASSERT(object != nullptr)) {
        (void)skipField();  // the answer below says the read failed
        return -1;
    }
    unsigned char k = takeValueKind();
    if (k != kObject) {
        if (k) skipValue(k);
        return -1;
    }
    // Becomes 0 when the body was read without failure or the record is a null, which leaves the
    // member as it was. A reference to an earlier record keeps it at -1 without failing the
    // archive.
    int result = -1;
    if (!m_inRoot) setStackFloor();
    readObjectValue(object, &result, kClaimNew, nullptr);
    return result;
}

TObject* QvArchive::readObjectValue(TObject* into, int* embeddedResult, Claim claim,
                                    const TRuntimeClass* kind) {
    if (!need(5)) return nullptr;
    uint32_t len = load32(m_buf + m_pos);
    m_pos += 4;
    if (len < 1 || len > m_limit - m_pos) {
        fail();
        return nullptr;
    }
    // The end comes from the stored length, so the next field is found however much of the record
    // the object reads.
    size_t objEnd = m_pos + len;
    size_t formPos = m_pos;
    unsigned char form = m_buf[m_pos++];
    if (form == kFormNull) {
        m_pos = objEnd;
        if (embeddedResult) *embeddedResult = 0;
        return nullptr;
    }
    if (form == kFormRef) {
        if (objEnd - m_pos < 4) {
            fail();
            return nullptr;
        }
        uint32_t offset = load32(m_buf + m_pos);
        // Only an object whose record lies before this reference can be referred to.
        if (size_t(offset) >= formPos - m_rootStart) {
            fail();
            return nullptr;
        }
        m_pos = objEnd;
        // The binary search needs rising offsets. They rise because an object is registered before
        // its body, and so before the objects nested in it.
        auto it = std::lower_bound(m_readObjects.begin(), m_readObjects.end(), offset,
                                   [](const ReadEntry& e, uint32_t o) { return e.offset < o; });
        // An object inside a field this reader skipped reads as null. An embedded member cannot
        // become another object; the member keeps its values.
        // An object destroyed since it was read reads as null too.
        if (it == m_readObjects.end() || it->offset != offset || !it->object || into) return nullptr;
        m_lastWasRef = true;
        if (kind && !it->object->IsKindOf(kind)) {
            fail();
            return nullptr;
        }
        if (claim == kClaimAny) {
            // One owner per object: only an object that a reference met first may be claimed.
            if (it->claimed) {
                fail();
                return nullptr;
            }
            it->claimed = true;
        }
        return it->object;
    }
    if (form != kFormNew || objEnd - m_pos < 2) {
        fail();
        return nullptr;
    }
    unsigned short classId = load16(m_buf + m_pos);
    m_pos += 2;
    // Checked on the class before anything is created, so an object of an unwanted class is not
    // constructed at all.
    if (kind && !into) {
        const TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(classId);
        if (!rc || !rc->IsDerivedFrom(kind)) {
            fail();
            return nullptr;
        }
    }
    TObject* obj = readObjectBody(into, classId, formPos, objEnd, claim != kClaimNone);
    if (embeddedResult && obj && !m_failed) *embeddedResult = 0;
    return obj;
}

TObject* QvArchive::readObjectBody(TObject* into, unsigned short classId, size_t formPos, size_t objEnd,
                                   bool claimed) {
    // Two bounds on nesting: a fixed number of levels, and the stack actually left, which may run
    // out sooner on a small thread stack or with large frames.
    if (m_depth >= kMaxDepth || stackExhausted()) {
        fail();
        return nullptr;
    }
    TObject* obj = into;
    if (into) {
        const TRuntimeClass* rc = into->GetRuntimeClass();
        // The member already exists with its own class, so the bytes must name exactly that one; a
        // derived class will not do.
        if (!rc || rc->m_wClassId != classId) {
            fail();
            return nullptr;
        }
    } else {
        TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(classId);
        obj = rc ? rc->CreateObject() : nullptr;
        if (!obj) {
            fail();
            return nullptr;
        }
    }
    // Known before its body, so that cycles close on it.
    registerRead(obj, formPos, into == nullptr, claimed);

    // The object reads within its own bytes, with no array of the enclosing block open.
    size_t savedLimit = m_limit;
    bool savedInArray = m_inArray;
    uint32_t savedRemaining = m_arrRemaining;
    size_t savedArrEnd = m_arrEnd;
    size_t savedOuter = m_arrOuterLimit;
    m_limit = objEnd;
    m_inArray = false;
    ++m_depth;
    obj->deserialize(*this, nullptr);
    --m_depth;
    // A tag whose value the body left unread belongs to the inner record. Kept, it would make the
    // enclosing object skip bytes of its own.
    m_pendingKind = 0;
    m_inArray = savedInArray;
    m_arrRemaining = savedRemaining;
    m_arrEnd = savedArrEnd;
    m_arrOuterLimit = savedOuter;
    m_limit = savedLimit;
    // Objects read inside the body may have set the flag, while this one was created or embedded,
    // not referred to.
    m_lastWasRef = false;
    // Blocks of levels this reader does not know are passed over.
    m_pos = m_failed ? m_limit : objEnd;
    // Returned even after a failure, so that the caller can store it and free it when the failed
    // root is deleted.
    return obj;
}

TObject* QvArchive::readRootObject() {
    if (!QVASSERT(m_mode == modeLoad) || m_failed) return nullptr;
    m_pendingKind = 0;
    m_inArray = false;
    m_limit = m_size;
    m_depth = 0;
    endRootRead();
    // Null without m_failed set tells the caller that the archive has ended, not that it is
    // damaged.
    if (m_pos >= m_size) return nullptr;  // no further root
    if (!need(5) || m_buf[m_pos] != kRootMark || m_buf[m_pos + 1] != kVersion ||
        m_buf[m_pos + 2] != kFormNew) {
        fail();
        return nullptr;
    }
    unsigned short classId = load16(m_buf + m_pos + 3);
    m_rootStart = m_pos;
    m_pos += 5;
    TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(classId);
    TObject* obj = rc ? rc->CreateObject() : nullptr;
    if (!obj) {
        fail();
        return nullptr;
    }
    // Stays in force through deleteFailedRoot below, so that objects destroyed there still clear
    // their entries through noteDestroyed.
    ReaderScope scope(this);
    // Nested object reads see this flag and join the root's scope instead of opening one of their
    // own.
    m_inRoot = true;
    setStackFloor();
    registerRead(obj, m_rootStart + kRootFormOffset, true, true);
    ++m_depth;
    obj->deserialize(*this, nullptr);
    --m_depth;
    // Passing over what the root left unread can itself fail, so it is done before the result is
    // judged.
    settle();
    m_inRoot = false;
    // An object that only references reached has no owner to free it.
    if (!m_failed && hasUnclaimed()) fail();
    if (m_failed) {
        deleteFailedRoot(obj);
        obj = nullptr;
    }
    // The next root counts its offsets anew, and the objects read now belong to the caller.
    endRootRead();
    return obj;
}

// Maps addresses to entries, leaving out objects already gone. It is built on first need, so a
// read that destroys nothing and claims nothing by address does not pay for it.
void QvArchive::activateEntryIndex() {
    if (m_entryIndexActive) return;
    m_entryIndexActive = true;
    m_entryIndex.reserve(m_readObjects.size());
    for (size_t i = 0; i < m_readObjects.size(); ++i)
        if (m_readObjects[i].object) m_entryIndex[m_readObjects[i].object] = i;
}

void QvArchive::noteDestroyed(const TObject* object) {
    activateEntryIndex();
    auto it = m_entryIndex.find(object);
    if (it == m_entryIndex.end()) return;
    // The entry itself stays, because removing it would shift the positions stored in
    // m_entryIndex. A later reference to it reads as null.
    m_readObjects[it->second].object = nullptr;
    m_entryIndex.erase(it);
}

// Lets a holder become the owner of an object it first received unclaimed. 1 means that it now
// owns the object; 0 that the object has an owner already, is not in the table, or the read has
// failed.
int QvArchive::claimMet(const TObject* object) {
    if (object == nullptr || m_failed || m_mode != modeLoad) return 0;
    activateEntryIndex();
    auto it = m_entryIndex.find(object);
    if (it == m_entryIndex.end()) return 0;
    ReadEntry& entry = m_readObjects[it->second];
    if (entry.claimed) return 0;
    entry.claimed = true;
    return 1;
}

bool QvArchive::hasUnclaimed() const {
    // An object destroyed during the read needs no owner, so its emptied entry does not count.
    for (const ReadEntry& e : m_readObjects)
        if (e.object && !e.claimed) return true;
    return false;
}

void QvArchive::endRootRead() {
    m_readObjects.clear();
    m_entryIndex.clear();
    m_entryIndexActive = false;
}

void QvArchive::deleteFailedRoot(TObject* root) {
    // Frees what the root owns as well, and those objects clear their entries as they go.
    delete root;
    // What the root did not own. First the objects no one claimed: an owner may be met after
    // what it owns (a reference reads the owned object first), so claimed objects wait until
    // every unclaimed owner has freed what it holds; deleting an owner clears the entries of
    // what it owned. Then what was claimed but never handed on.
    for (bool claimed : {false, true}) {
        // Each entry is looked at afresh, since deleting one object may have emptied entries
        // further on.
        for (size_t i = 0; i < m_readObjects.size(); ++i) {
            const ReadEntry& e = m_readObjects[i];
            // created leaves out embedded members, which are part of another object and go with
            // it.
            if (e.created && e.object && e.claimed == claimed) delete e.object;
        }
    }
}

// ---- QvBufferArchive ----

QvBufferArchive* QvBufferArchive::newInstance(unsigned int initialSize, unsigned int reserved) {
    std::unique_ptr<QvBufferArchive> a(new (std::nothrow) QvBufferArchive(modeStore));
    if (!a || !a->initWriter(initialSize, reserved)) return nullptr;
    return a.release();
}

QvBufferArchive* QvBufferArchive::newInstance(char* buffer, unsigned int size, unsigned int reserved) {
    // Takes the buffer over at once, so it is freed on the failing returns too. It must come from
    // new[].
    std::unique_ptr<char[]> owned(buffer);
    if (!buffer || reserved > size) return nullptr;
    std::unique_ptr<QvBufferArchive> a(new (std::nothrow) QvBufferArchive(modeLoad));
    if (!a) return nullptr;
    a->initReader(std::move(owned), buffer, size, reserved);
    return a.release();
}

QvBufferArchive::QvBufferArchive(const void* data, size_t size) : QvArchive(modeLoad) {
    // The bytes are borrowed and must outlive the archive. Null data reads as an empty archive
    // whatever size says.
    initReader(nullptr, static_cast<const char*>(data), data ? size : 0, 0);
}

// ---- QvFileArchive ----

QvFileArchive* QvFileArchive::newInstance(const char* fileName, int mode, int /*flag*/) {
    if (!fileName || (mode != modeRead && mode != modeWrite)) return nullptr;
    if (mode == modeWrite) {
        std::unique_ptr<QvFileArchive> a(new (std::nothrow) QvFileArchive(modeStore));
        // The memory is obtained before the file is opened, because opening for writing empties
        // it: a failed allocation leaves the old contents in place.
        if (!a || !a->initWriter(4096, 0)) return nullptr;
        a->m_file = std::fopen(fileName, "wb");
        if (!a->m_file) return nullptr;
        return a.release();
    }
    std::FILE* f = std::fopen(fileName, "rb");
    if (!f) return nullptr;
    std::unique_ptr<char[]> data;
    size_t size = 0;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long end = ok ? std::ftell(f) : -1;
    // The size has to be known and within the format's limit before memory is asked for.
    ok = ok && end >= 0 && size_t(end) <= kMaxArchive && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        size = size_t(end);
        data.reset(new (std::nothrow) char[size ? size : 1]);
        ok = data && std::fread(data.get(), 1, size, f) == size;
    }
    std::fclose(f);
    if (!ok) return nullptr;
    std::unique_ptr<QvFileArchive> a(new (std::nothrow) QvFileArchive(modeLoad));
    if (!a) return nullptr;
    // Taken before the call, since the order in which arguments are evaluated is not fixed and the
    // move could empty data first.
    const char* raw = data.get();
    a->initReader(std::move(data), raw, size, 0);
    return a.release();
}

int QvFileArchive::close() {
    if (!m_file) return 0;
    // The bytes reach the file only here. A failed archive writes none, which leaves the file
    // empty.
    bool ok = !isFailed() && std::fwrite(bytes(), 1, dataSize(), m_file) == dataSize();
    // fclose stands first so that it runs even after a failed write. It also flushes, so a full
    // disk may show only in its answer.
    ok = (std::fclose(m_file) == 0) && ok;
    // Makes a further call, the destructor's included, return 0 without touching the file.
    m_file = nullptr;
    return ok ? 0 : -1;
}

QvFileArchive::~QvFileArchive() {
    (void)close();  // a writer that cares closes first, to learn the answer
}
