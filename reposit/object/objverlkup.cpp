#include "reposit/object/objverlkup.h"

#include <algorithm>
#include <new>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/objclassids.h"
#include "reposit/platform/serial/qvarchive.h"

QV_IMPLEMENT_SERIAL(TObjVerLookup, TObject, CLASSID_TObjVerLookup)

namespace {

enum : short { TAG_TABLE = 1, TAG_COUNT = 2 };

}  // namespace

TObjVerLookup::TObjVerLookup(const TObjVerLookup& other) : TObject(other) {
    *this = other;
}

TObjVerLookup& TObjVerLookup::operator=(const TObjVerLookup& other) {
    if (this == &other) return *this;
    TObject::operator=(other);
    std::unique_ptr<uint32_t[]> table;
    if (other.m_table) {
        table.reset(new (std::nothrow) uint32_t[other.m_count]);
        if (!QVASSERT(table != nullptr)) return *this;
        std::copy_n(other.m_table.get(), other.m_count, table.get());
    }
    m_table = std::move(table);
    m_count = other.m_count;
    return *this;
}

TObjVerLookup::~TObjVerLookup() {
    m_count = 0;
}

TObjVerLookup* TObjVerLookup::getLookupSingleton() {
    // Made on first use (safe on any thread) and freed at unload.
    static const std::unique_ptr<TObjVerLookup> s_objVerTable = [] {
        std::unique_ptr<TObjVerLookup> lookup(new (std::nothrow) TObjVerLookup);
        if (QVASSERT(lookup != nullptr)) lookup->initTable();
        return lookup;
    }();
    return s_objVerTable.get();
}

void TObjVerLookup::initTable() {
    m_table.reset(new (std::nothrow) uint32_t[kTableSize]);
    if (!QVASSERT(m_table != nullptr)) {
        m_count = 0;
        return;
    }
    m_count = kTableSize;
    std::fill_n(m_table.get(), kTableSize, 1u);
    m_table[0] = 0;
    m_table[105] = 0;
}

uint32_t TObjVerLookup::getObjectVer(uint32_t objectType) const {
    // A count without a table (a peer sent the count alone) gives the default as well.
    if (m_table && objectType < m_count) return m_table[objectType];
    return 1;
}

void TObjVerLookup::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    if (m_table) {
        unsigned int handle = ar.writeArrayBegin(TAG_TABLE, m_count);
        for (uint32_t i = 0; i < m_count; ++i) ar.writeArrayUInt(m_table[i]);
        ar.writeArrayEnd(handle);
    }
    ar.writeUInt(TAG_COUNT, m_count);
    ar.writeObjectEnd();
}

void TObjVerLookup::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // Hand-written: the count travels apart from the table and is checked against it after.
    uint32_t tableEntries = m_table ? m_count : 0;
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    while (!ar.isEndOfObject()) {
        switch (ar.readTag()) {
            case TAG_TABLE: {
                // The archive never reports more elements than its bytes can hold.
                const unsigned int n = ar.readArrayCount();
                std::unique_ptr<uint32_t[]> table(new (std::nothrow) uint32_t[n ? n : 1]);
                if (!QVASSERT(table != nullptr)) break;
                for (unsigned int i = 0; i < n; ++i) table[i] = ar.readUInt();
                m_table = std::move(table);
                tableEntries = n;
                break;
            }
            case TAG_COUNT:
                m_count = ar.readUInt();
                break;
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
                break;
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
    // A count beyond the table read would index past it; the table's own size holds.
    if (m_table && m_count > tableEntries) m_count = tableEntries;
}
