#pragma once
// The archive: writes objects as tagged, self-describing fields and re-creates them by class id.
// The byte layout is described in docs/archive-format.md; both ends of a connection use it.
//
// Classes declare their blocks with a field table (qvfields.h); these are the calls it makes.
// Writing a class's block:                 Reading it back:
//     Base::serialize(ar);                     Base::deserialize(ar, nullptr);
//     ar.writeObjectBegin();                   ar.readObjectBegin();
//     ar.writeUInt(0, m_id);                   while (!ar.isEndOfObject()) {
//     ar.writeString(1, m_name);                   switch (ar.readTag()) {
//     ar.writeObjectEnd();                         case 0: m_id = ar.readUInt(); break;
//                                                  case 1: ar.readString(m_name); break;
//                                                  default: ar.skipField();
//                                                  }
//                                              }
//                                              ar.readObjectEnd();
//
// Ownership of objects that reading creates: every object read has exactly one owner.
//   - readRootObject hands out the root; the caller owns it.
//   - readOwnedObject claims the object it reads for the caller: a new object, or one first met
//     through a non-owning reference (readSharedObject). A claim on an object already claimed
//     (the root, a member, an element another list owns) or of a kind the caller does not hold
//     fails the read.
//   - readSharedObject refers without owning: a new object it meets waits for its owner to claim
//     it later in the same root; one that no owner claims by the end of the root is freed, and
//     the root fails to read.
//   - readObject is the older form: a new object is the caller's, a back-reference is not
//     (wasBackReference tells which).
//   - When reading fails part way, readRootObject deletes the root, which deletes what it owns,
//     then every other object it created that still exists, and returns null.
//   - readCString returns an array allocated with new[]; the caller frees it with delete[].

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/runtime/nebstack.h"
#include "reposit/platform/serial/tobject.h"

class TRepositoryBase;

// What the objects being read belong to, and how much of the graph a writer puts in full.
class QvArchContext {
  public:
    // rep: the repository that read objects belong to (not owned). serRefObjects: 1 to write
    // referenced objects in full, 0 to write them by reference only.
    explicit QvArchContext(TRepositoryBase* rep = nullptr, int serRefObjects = 1)
        : m_rep(rep), m_serRefObjects(serRefObjects) {}
    QvArchContext(const QvArchContext&) = default;
    QvArchContext& operator=(const QvArchContext&) = default;
    virtual ~QvArchContext() = default;

    TRepositoryBase* getRepBase() const { return m_rep; }
    void setRepBase(TRepositoryBase* rep) { m_rep = rep; }
    int getSerRefObjects() const { return m_serRefObjects; }
    void setSerRefObjects(int serRefObjects) { m_serRefObjects = serRefObjects ? 1 : 0; }

  private:
    TRepositoryBase* m_rep;
    int m_serRefObjects;
};

class QvArchive {
  public:
    enum Mode { modeLoad = 1, modeStore = 2 };

    // Item codes of the byte layout (docs/archive-format.md).
    enum : unsigned char {
        kInt32 = 0x01,
        kUInt32 = 0x02,
        kUInt16 = 0x03,
        kString = 0x04,
        kCString = 0x05,
        kObject = 0x06,
        kArray = 0x07,
        kBlockBegin = 0x0A,
        kBlockEnd = 0x0B,
        kFirstExtension = 0x10,  // 0x10..0x7F: a u32 length follows; readers skip them
        kLastExtension = 0x7F,
        // Extensions in use: a u32 length of 8, then the value, so that readers that predate
        // them pass over them.
        kInt64 = 0x10,
        kDouble = 0x11,
    };
    enum : unsigned char { kFormNull = 0, kFormNew = 1, kFormRef = 2 };
    static constexpr unsigned char kRootMark = 0x52;
    static constexpr unsigned char kVersion = 1;
    // The root's form byte follows the root mark and the version.
    static constexpr size_t kRootFormOffset = 2;
    // Nesting of objects inside objects that a reader accepts.
    static constexpr int kMaxDepth = 1000;
    // Stack a read keeps free below its deepest object: nesting that would eat into it fails the
    // read cleanly instead of overflowing a small thread stack. Sanitizers make frames larger.
    static constexpr size_t kStackReserve = NEB_STACK_RESERVE;

    // An archive is used by one thread at a time, and destroyed on the thread that wrote with it.
    virtual ~QvArchive();
    QvArchive(const QvArchive&) = delete;
    QvArchive& operator=(const QvArchive&) = delete;

    int isLoading() const { return m_mode == modeLoad ? 1 : 0; }
    int isStoring() const { return m_mode == modeStore ? 1 : 0; }
    // 1 once reading met bytes it cannot accept or writing could not grow the buffer; it stays
    // set, and further reads give zero values.
    int isFailed() const { return m_failed ? 1 : 0; }

    // The context is not owned; null removes it.
    void setArchContext(QvArchContext* context) { m_context = context; }
    QvArchContext* getContext() const { return m_context; }
    // Whether referenced objects are written in full: the context's answer, 1 without a context.
    int getSerRefObjects() const { return m_context ? m_context->getSerRefObjects() : 1; }

    // ---- writing ----
    void writeObjectBegin() { put8(kBlockBegin); }
    void writeObjectEnd() { put8(kBlockEnd); }
    void writeInt(short tag, int value) { putField32(kInt32, tag, static_cast<uint32_t>(value)); }
    void writeUInt(short tag, unsigned int value) { putField32(kUInt32, tag, value); }
    void writeUShort(short tag, unsigned short value);
    void writeInt64(short tag, int64_t value);
    void writeDouble(short tag, double value);
    void writeString(short tag, const QvUString& text);
    // A null text is written as such and reads back as null.
    void writeCString(short tag, const char* text);
    // An object with its class id; a null pointer is written as null. An object already written
    // within the current root becomes a back-reference.
    void writeObject(short tag, const TObject* object);
    void writeObject(short tag, const TObject& object) { writeObject(tag, &object); }
    // Opens an array field; the handle names it for writeArrayEnd and patchArrayCount. The first
    // element starts at handle + 4.
    unsigned int writeArrayBegin(short tag, unsigned int count);
    void writeArrayElement(const TObject* object);
    void writeArrayElement(const TObject& object) { writeArrayElement(&object); }
    void writeArrayElement(const QvUString& text);
    void writeArrayUInt(unsigned int value);
    void writeArrayInt(int value);
    void writeArrayEnd(unsigned int handle);
    // Replaces the count written by writeArrayBegin.
    void patchArrayCount(unsigned int handle, unsigned int count);
    // Completes an object element that was left open when writeArrayElement returned (its
    // object writes more after returning): elementPos is where the element starts.
    void closeArrayElement(unsigned int elementPos);
    // Writes one root: its class id and its archive form. Object identity starts afresh for each
    // root. 0 on success, -1 when the object is null or the archive failed.
    [[nodiscard]] int writeRootObject(const TObject* object);

    // ---- reading ----
    // 0, or -1 when no block begins here.
    [[nodiscard]] int readObjectBegin() {
        if (plainState() && m_pos < m_limit && m_buf[m_pos] == kBlockBegin) {
            ++m_pos;
            return 0;
        }
        return readObjectBeginSlow();
    }
    // 1 at the end of the block (and after a failure).
    int isEndOfObject() {
        if (plainState()) return (m_pos >= m_limit || m_buf[m_pos] == kBlockEnd) ? 1 : 0;
        return isEndOfObjectSlow();
    }
    // Skips fields left unread, then the end marker; 0 or -1.
    [[nodiscard]] int readObjectEnd() {
        if (plainState() && m_pos < m_limit && m_buf[m_pos] == kBlockEnd) {
            ++m_pos;
            return 0;
        }
        return readObjectEndSlow();
    }
    // isEndOfObject and readTag in one step: 1 with the next field's tag in tag, 0 at the end of
    // the block (and after a failure).
    int readNextTag(short& tag) {
        if (plainState() && m_limit - m_pos >= 3) {
            unsigned char k = m_buf[m_pos];
            if (k >= kInt32 && k <= kArray) {
                tag = static_cast<short>(load16(m_buf + m_pos + 1));
                m_pos += 3;
                m_pendingKind = k;
                return 1;
            }
        }
        if (isEndOfObject()) return 0;
        tag = readTag();
        return m_failed ? 0 : 1;
    }
    // For the field-table reader: the unread bytes up to the end of the current object when no
    // value is announced and no array is open; false otherwise.
    bool peekPlain(const unsigned char*& p, size_t& avail) const {
        if (!plainState()) return false;
        p = m_buf + m_pos;
        avail = m_limit - m_pos;
        return true;
    }
    // Passes over n of the bytes peekPlain gave (a whole field).
    void skipPlain(size_t n) { m_pos += n; }
    // The next field's tag; its value is read next by the matching read, or skipped.
    short readTag() {
        if (plainState() && m_limit - m_pos >= 3) {
            unsigned char k = m_buf[m_pos];
            if (k >= kInt32 && k <= kArray) {
                short tag = static_cast<short>(load16(m_buf + m_pos + 1));
                m_pos += 3;
                m_pendingKind = k;
                return tag;
            }
        }
        return readTagSlow();
    }
    // Values of the field just announced by readTag, or the next array element. A signed and an
    // unsigned read of one 32-bit field give the same bits; a 16-bit field widens. A value of
    // another kind is skipped and reads as 0 (or empty), leaving the archive usable.
    int readInt() { return static_cast<int>(readNumber()); }
    unsigned int readUInt() { return readNumber(); }
    unsigned short readUShort() { return static_cast<unsigned short>(readNumber()); }
    // A 64-bit field; a 32-bit or 16-bit one widens (int32 with its sign).
    int64_t readInt64();
    double readDouble();
    QvUString readString();
    [[nodiscard]] int readString(QvUString& text);  // 0, or -1 leaving text as it was
    char* readCString();                            // new[]; null for a null text or a failure
    // A new object created by its class id (owned by the caller), a back-reference to one read
    // earlier in this root (see above), or null.
    TObject* readObject();
    // 1 when the last readObject gave back an object already read in this root (a
    // back-reference, not owned by this caller); 0 when it gave a new object or null.
    int wasBackReference() const { return m_lastWasRef ? 1 : 0; }
    // Claims the object read for the caller: a new object of class `kind` or one registered as
    // derived from it (any class when kind is null), or one that a non-owning reference met
    // first. A second claim or another kind is a fault of the bytes: the read fails and null
    // is returned (what was made is freed with the failed root).
    TObject* readOwnedObject(const TRuntimeClass* kind);
    template <class T>
    T* readOwnedObject(const TRuntimeClass* kind) {
        TObject* object = readOwnedObject(kind);
        T* typed = dynamic_cast<T*>(object);
        if (object && !typed) refuseOwned(object);
        return typed;
    }
    // Refers to the object read without owning it. A new one waits for its owner's claim later
    // in this root; kind as for readOwnedObject.
    TObject* readSharedObject(const TRuntimeClass* kind);
    // Claims for the caller an object of this root that only non-owning references have met so
    // far, once the caller has seen that no owner the bytes name will come for it: 1 when claimed
    // now, 0 when it has an owner already or this root did not read it.
    [[nodiscard]] int claimMet(const TObject* object);
    // Reads an object into one the caller already holds (a data member). 0 on success or when a
    // null was written (object unchanged); -1 when the value is a back-reference or no object
    // (skipped, object unchanged). An object of another class than the member's fails the
    // archive: the bytes were not written for this reader.
    [[nodiscard]] int readEmbeddedObject(TObject* object);
    [[nodiscard]] int readEmbeddedObject(TObject& object) { return readEmbeddedObject(&object); }
    // The element count of the array field just announced; the elements follow. Never more than
    // the bytes present can hold.
    unsigned int readArrayCount();
    // Skips the field just announced (or the next array element), whatever its kind. 0 or -1.
    [[nodiscard]] int skipField();
    // The next root object, owned by the caller; null when there is none or the bytes are not a
    // valid archive (then nothing read is left behind).
    TObject* readRootObject();

    // Writing: 1 when object was written earlier in this root, so that writing it again gives a
    // back-reference to it.
    int wasWritten(const TObject* object) const;
    // Called by every TObject's destructor. Object identity on writing: forgets the object, so
    // that a new object at the same address is written in full. Reading a root: notes that the
    // object is gone, so that later references to it read as null.
    static void forgetWrittenObject(const TObject* object);

  protected:
    explicit QvArchive(Mode mode) : m_mode(mode), m_loading(mode == modeLoad) {}

    // Writing: an empty buffer with reserved leading bytes (zeroed). false on allocation failure.
    bool initWriter(size_t initialSize, size_t reserved);
    // Writing: empty again, keeping the buffer. false on a reader or on allocation failure.
    bool restartWriter(size_t reserved);
    // Reading: over owned or borrowed bytes, starting at offset start.
    void initReader(std::unique_ptr<char[]> owned, const char* data, size_t size, size_t start);

    char* bufferData() { return reinterpret_cast<char*>(m_buf); }
    const unsigned char* bytes() const { return m_buf; }
    size_t dataSize() const { return m_size; }

  private:
    // Writing helpers.
    bool grow(size_t need);
    bool ensure(size_t n) {
        if (m_cap - m_size >= n) return true;
        return grow(n);
    }
    void put8(unsigned char v) {
        if (!ensure(1)) return;
        m_buf[m_size++] = v;
    }
    static void store16(unsigned char* p, uint16_t v) {
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
    }
    static void store32(unsigned char* p, uint32_t v) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(p, &v, 4);
        } else {
            p[0] = static_cast<unsigned char>(v);
            p[1] = static_cast<unsigned char>(v >> 8);
            p[2] = static_cast<unsigned char>(v >> 16);
            p[3] = static_cast<unsigned char>(v >> 24);
        }
    }
    static uint16_t load16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
    static uint32_t load32(const unsigned char* p) {
        if constexpr (std::endian::native == std::endian::little) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        } else {
            return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        }
    }
    void putField32(unsigned char kind, short tag, uint32_t value) {
        if (!ensure(7)) return;
        unsigned char* p = m_buf + m_size;
        p[0] = kind;
        store16(p + 1, static_cast<uint16_t>(tag));
        store32(p + 3, value);
        m_size += 7;
    }
    void putElement32(unsigned char kind, uint32_t value) {
        if (!ensure(5)) return;
        unsigned char* p = m_buf + m_size;
        p[0] = kind;
        store32(p + 1, value);
        m_size += 5;
    }
    void putFieldHead(unsigned char kind, short tag);
    void putField64(unsigned char kind, short tag, uint64_t value);
    void putStringBody(const QvUString& text);
    void writeObjectValue(const TObject* object);
    static constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
    // Enters object into the identity table; existing gets its earlier offset, or kNoOffset.
    void rememberWrittenObject(const TObject* object, uint32_t offset, uint32_t* existing);
    void clearWrittenObjects();
    bool checkStoring();

    // Reading helpers.
    // Loading, no fault, no value announced and unread, no array open: the common case, which
    // the inline reads handle themselves.
    bool plainState() const { return m_loading && !m_failed && !m_pendingKind && !m_inArray; }
    [[nodiscard]] int readObjectBeginSlow();
    int isEndOfObjectSlow();
    [[nodiscard]] int readObjectEndSlow();
    short readTagSlow();
    void fail();
    bool need(size_t n) {
        if (m_limit - m_pos >= n) return true;
        fail();
        return false;
    }
    // Closes an array whose elements were not all read and skips a value announced but not read.
    void settle();
    // The kind of the value to read next: the one readTag announced, or the next array
    // element's. 0 when there is none.
    unsigned char takeValueKind() {
        if (m_pendingKind) {
            unsigned char k = m_pendingKind;
            m_pendingKind = 0;
            return k;
        }
        return takeElementKind();
    }
    unsigned char takeElementKind() {
        if (m_inArray && m_arrRemaining && !m_failed && m_pos < m_limit) {
            unsigned char k = m_buf[m_pos];
            if (k >= kInt32 && k <= kArray) {
                ++m_pos;
                --m_arrRemaining;
                return k;
            }
        }
        return takeElementKindSlow();
    }
    unsigned char takeElementKindSlow();
    uint32_t readNumber() {
        unsigned char k = takeValueKind();
        if ((k == kInt32 || k == kUInt32) && m_limit - m_pos >= 4) {
            uint32_t v = load32(m_buf + m_pos);
            m_pos += 4;
            return v;
        }
        return readNumberSlow(k);
    }
    uint32_t readNumberSlow(unsigned char kind);
    [[nodiscard]] bool read64(uint64_t& value);  // an int64 or double extension's value
    bool skipValue(unsigned char kind);
    // The steps of reading one object run once per object and are called only from inside the
    // library: hidden from its exported symbols, so that they are called directly, or inlined,
    // rather than through the symbol table.
    // into: read into this object (embedded) instead of creating one; embeddedResult gets the
    // outcome for that case.
    enum Claim : unsigned char { kClaimNew, kClaimAny, kClaimNone };
    [[gnu::visibility("hidden")]] TObject* readObjectValue(TObject* into, int* embeddedResult, Claim claim,
                                                           const TRuntimeClass* kind);
    TObject* readObjectAs(Claim claim, const TRuntimeClass* kind);
    void refuseOwned(TObject* fresh);
    __attribute__((always_inline)) bool stackExhausted() const { return nebStackExhausted(m_stackFloor); }
    [[gnu::visibility("hidden")]] void setStackFloor();
    [[gnu::visibility("hidden")]] TObject* readObjectBody(TObject* into, unsigned short classId,
                                                          size_t formPos, size_t objEnd, bool claimed);

    Mode m_mode;
    bool m_loading;  // m_mode == modeLoad, in a type that stores to members cannot alias
    bool m_failed = false;
    QvArchContext* m_context = nullptr;

    std::unique_ptr<char[]> m_owned;  // the bytes, when a reading archive owns them
    // A writer's bytes come from malloc so that growing can realloc: a large buffer then moves
    // by remapping its pages instead of copying them and faulting in a fresh set.
    struct FreeBytes {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, FreeBytes> m_written;
    unsigned char* m_buf = nullptr;
    size_t m_cap = 0;   // writing: allocated bytes
    size_t m_size = 0;  // bytes written, or bytes readable

    // Reading state. m_limit bounds every read: the end of the data, of the object or of the
    // array being read.
    size_t m_pos = 0;
    size_t m_limit = 0;
    unsigned char m_pendingKind = 0;
    bool m_inArray = false;
    uint32_t m_arrRemaining = 0;
    size_t m_arrEnd = 0;
    size_t m_arrOuterLimit = 0;
    int m_depth = 0;
    // Objects read in this root, by the offset of their record from the root's start; offsets
    // only grow as reading goes on, so the vector is sorted.
    struct ReadEntry {
        TObject* object;
        uint32_t offset;
        bool created;  // by this archive (not a member read in place)
        bool claimed;  // has its owner
    };
    std::vector<ReadEntry> m_readObjects;
    static thread_local std::vector<ReadEntry> t_spareReadObjects;
    bool m_lastWasRef = false;
    bool m_inRoot = false;       // a root or a top-level object is being read
    uintptr_t m_stackFloor = 0;  // reading below this address would eat the stack reserve
    // Objects destroyed while a root is being read (a class replacing a list it read earlier,
    // cleaning up after a failure) get their entry cleared, so that no reference resolves to them
    // and cleanup does not free them twice. The index from address to entry is built on the
    // first such destruction only; an ordinary read never needs it.
    std::unordered_map<const TObject*, size_t> m_entryIndex;
    bool m_entryIndexActive = false;
    void registerRead(TObject* object, size_t formPos, bool created, bool claimed) {
        m_readObjects.push_back({object, static_cast<uint32_t>(formPos - m_rootStart), created, claimed});
        if (m_entryIndexActive) m_entryIndex[object] = m_readObjects.size() - 1;
    }
    void noteDestroyed(const TObject* object);
    // The index from address to entry, built from the entries at its first use.
    void activateEntryIndex();
    void endRootRead();
    bool hasUnclaimed() const;
    void deleteFailedRoot(TObject* root);
    size_t m_rootStart = 0;  // where the current root begins (reading and writing)

    // Writing identity: object address -> offset of its record from the root's start.
    // Its nodes come from a pool that lives as long as the root is being written.
    struct WriteIdentity {
        std::pmr::monotonic_buffer_resource pool;
        std::pmr::unordered_map<const TObject*, uint32_t> map{&pool};
    };
    std::unique_ptr<WriteIdentity> m_writtenObjects;
    bool m_tracked = false;  // listed among this thread's writers
    // The thread whose stack m_stackFloor was taken from (0: none yet): reads on that thread keep
    // the floor instead of asking the thread library again for every object.
    uintptr_t m_stackFloorThread = 0;
};

// The archive over memory: a writer growing its own buffer, or a reader over given bytes.
class QvBufferArchive : public QvArchive {
  public:
    // A writing archive with initialSize bytes of room and `reserved` zeroed leading bytes (room
    // for a header that the caller fills in later); null when allocation fails.
    static QvBufferArchive* newInstance(unsigned int initialSize, unsigned int reserved);
    // A reading archive that takes over buffer (allocated with new char[]) and frees it with
    // itself; reading starts after `reserved` bytes. Null when buffer is null or reserved > size
    // (the buffer is then freed).
    static QvBufferArchive* newInstance(char* buffer, unsigned int size, unsigned int reserved);
    // A reading archive over bytes it does not own; they must outlive it.
    QvBufferArchive(const void* data, size_t size);

    // A writer starts over for its next root: what it wrote is forgotten, its buffer is kept, and
    // `reserved` zeroed leading bytes come first again. 0, or -1 on a reader or when memory ran
    // out.
    [[nodiscard]] int restart(unsigned int reserved) { return restartWriter(reserved) ? 0 : -1; }

    // The whole buffer, reserved bytes included.
    char* getBuffer() { return bufferData(); }
    unsigned int getSize() const { return static_cast<unsigned int>(dataSize()); }

  private:
    explicit QvBufferArchive(Mode mode) : QvArchive(mode) {}
};

// The archive over a file: a reader loads the whole file; a writer collects the bytes and writes
// them out when closed or destroyed.
class QvFileArchive : public QvArchive {
  public:
    enum { modeRead = 1, modeWrite = 2 };
    // mode: modeRead or modeWrite (the file is created or truncated now). flag: reserved, 0.
    // Null when the file cannot be opened or read.
    static QvFileArchive* newInstance(const char* fileName, int mode, int flag = 0);
    ~QvFileArchive() override;
    // Writes the collected bytes out (writer); 0, or -1 when writing failed. Idempotent.
    [[nodiscard]] int close();

  private:
    explicit QvFileArchive(Mode mode) : QvArchive(mode) {}
    std::FILE* m_file = nullptr;
};
