/*
 * Carries database rows as three typed column arrays, for integers, texts and dates, and moves
 * them through an archive. A row is sized with init, which leaves the counts at zero, and only
 * columns below both count and capacity are copied, reset or written. Writing a row writes its
 * columns through a shared helper that sends the value each time but the column's descriptors only
 * while sendBind is set. That flag is cleared by the write itself, so resetFirst or reset must run
 * before descriptors are to travel again.
 */
#include "reposit/deployment/depbind.h"

#include <cstring>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/reptables.h"

// Plain records register TObject as their runtime base: none of them is a repository object.
QV_IMPLEMENT_SERIAL(bindInfo_t, TObject, CLASSID_bindInfo_t)
QV_IMPLEMENT_SERIAL(intParams_t, TObject, CLASSID_intParams_t)
QV_IMPLEMENT_SERIAL(cparams_t, TObject, CLASSID_cparams_t)
QV_IMPLEMENT_SERIAL(tparams_t, TObject, CLASSID_tparams_t)

namespace {

// The date travels as a text of one fixed format, so that every end reads it alike.
const QvUString& dateFormat() {
    static const QvUString format(u"yyyy/mm/dd hh24:mi:ss");
    return format;
}

// Writes tag 1 (first entry), then, when the column's descriptors are due, the rest of the
// table, and marks them sent.
template <class T, size_t N>
void writeColumn(QvArchive& ar, const T& column, const QvField<T> (&fields)[N]) {
    // The column is const here, yet the write changes it: sendBind drops to 0. After one write of
    // tags 1 to 5, the next write of the same integer column holds tag 1 alone.
    ar.writeObjectBegin();
    qvWriteField(ar, column, fields[0]);
    if (column.sendBind) {
        column.sendBind = 0;
        for (size_t i = 1; i < N; ++i) qvWriteField(ar, column, fields[i]);
    }
    ar.writeObjectEnd();
}

// Carries the text as a string, since the column holds a raw buffer that it owns; reading goes
// through set so that buffer and capacity stay in step.
struct CharTextOps {
    static void write(QvArchive& ar, const cparams_t& c, short tag) {
        ar.writeString(tag, QvUString(c.text));
    }
    static void read(QvArchive& ar, cparams_t& c) {
        QvUString value;
        // A failed read leaves the column's earlier text in place.
        if (ar.readString(value) == 0) c.set(value.c_str());
    }
    static bool isEmpty(const cparams_t&) { return false; }
    static constexpr QvFieldOps<cparams_t> ops{&write, &read, &isEmpty};
};

struct DateOps {
    static void write(QvArchive& ar, const tparams_t& t, short tag) {
        QvUString text;
        t.date.Get(text, dateFormat());
        ar.writeString(tag, text);
    }
    static void read(QvArchive& ar, tparams_t& t) {
        QvUString text;
        if (ar.readString(text) != 0) return;
        (void)t.date.Set(text, dateFormat());  // a text that does not read leaves the zero date
        // The length is no entry in the field table, so the reader fills it in itself. It is set
        // even when the text did not parse as a date, but not when the string could not be read.
        t.length = 16;
    }
    static bool isEmpty(const tparams_t&) { return false; }
    static constexpr QvFieldOps<tparams_t> ops{&write, &read, &isEmpty};
};

template <class T>
std::unique_ptr<T[]> columns(unsigned n) {
    // The extra element keeps the array non-null for a count of zero: 0 columns give 1 element, 3
    // give 4. Callers record n + 1 as the capacity.
    return std::unique_ptr<T[]>(new T[n + 1]);
}

template <class T>
void writeColumns(QvArchive& ar, short tag, const std::unique_ptr<T[]>& cols, uint32_t count,
                  uint32_t capacity) {
    // A row without an array writes no tag at all, while an allocated array with a count of 0 is
    // written as an empty one.
    if (!cols) return;
    const uint32_t n = count < capacity ? count : capacity;
    const unsigned int handle = ar.writeArrayBegin(tag, n);
    for (uint32_t i = 0; i < n; ++i) ar.writeArrayElement(&cols[i]);
    ar.writeArrayEnd(handle);
}

// The array just announced, in place of what the row held. A count above the column limit, or an
// element that is not a column of this kind, fails the read.
template <class T>
void readColumns(QvArchive& ar, std::unique_ptr<T[]>& cols, uint32_t& count, uint32_t& capacity) {
    const unsigned int n = ar.readArrayCount();
    if (ar.isFailed()) return;
    // The limit is checked before the allocation, so a count from the stream never sizes an
    // oversized array, and the row keeps its old columns on this path.
    if (n > kMaxBindColumns) {
        qvFailRead(ar);
        return;
    }
    cols = columns<T>(n);
    capacity = n + 1;
    count = 0;
    for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
        if (ar.readEmbeddedObject(&cols[i]) != 0) {
            qvFailRead(ar);
            return;
        }
        // The count rises only after an element was read, so it never covers unread ones: if the
        // third of five fails, the count stays at 2.
        count = i + 1;
    }
}

}  // namespace

// ---- columns ----

const QvField<intParams_t> intParams_t::s_fields[] = {
    {1, &intParams_t::value}, {2, &intParams_t::bindInfo}, {3, &intParams_t::bind3},
    {4, &intParams_t::bind4}, {5, &intParams_t::bind5},
};

intParams_t::~intParams_t() = default;

void intParams_t::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    writeColumn(ar, *this, s_fields);
}

void intParams_t::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// The value must stay the first entry, because writeColumn sends entry 0 every time and the others
// only with the descriptors.
const QvField<cparams_t> cparams_t::s_fields[] = {
    {1, &CharTextOps::ops}, {2, &cparams_t::bindInfo}, {4, &cparams_t::bind4},
    {5, &cparams_t::bind5}, {6, &cparams_t::bind6},
};

// The text is copied into a buffer of the new column's own. Capacity is not taken from the source:
// set derives it from the text, so "abc" gives 4 whatever the source had.
cparams_t::cparams_t(const cparams_t& o)
    : TObject(o), bindInfo(o.bindInfo), bind4(o.bind4), bind5(o.bind5), bind6(o.bind6), sendBind(o.sendBind) {
    if (o.text) set(o.text);
}

cparams_t& cparams_t::operator=(const cparams_t& o) {
    // Without this check set would copy the buffer onto itself, which memcpy does not allow.
    if (this == &o) return *this;
    if (o.text)
        set(o.text);
    else
        freeText();
    bindInfo = o.bindInfo;
    bind4 = o.bind4;
    bind5 = o.bind5;
    bind6 = o.bind6;
    sendBind = o.sendBind;
    return *this;
}

cparams_t::~cparams_t() {
    freeText();
}

// Clearing pointer and capacity together makes a second call harmless and forces the next set to
// allocate.
void cparams_t::freeText() {
    delete[] text;
    text = nullptr;
    capacity = 0;
}

// Capacity counts characters including the terminator, and the buffer grows but never shrinks
// here. Starting empty, "abc" allocates 4, "ab" then needs 3 and reuses them, and "abcdef" needs 7
// and gets a new buffer. The value must not point into this column's own text, as the old buffer
// is deleted before the copy.
void cparams_t::set(const QvUChar* value) {
    if (!QVASSERT(value != nullptr)) return;
    const size_t need = qvUStrlen(value) + 1;
    if (text == nullptr || static_cast<size_t>(capacity) < need) {
        delete[] text;
        text = new QvUChar[need];
        capacity = static_cast<int32_t>(need);
    }
    std::memcpy(text, value, need * sizeof(QvUChar));
}

void cparams_t::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    writeColumn(ar, *this, s_fields);
}

void cparams_t::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

const QvField<tparams_t> tparams_t::s_fields[] = {
    {1, &DateOps::ops},     {2, &tparams_t::bindInfo}, {4, &tparams_t::bind4},
    {5, &tparams_t::bind5}, {6, &tparams_t::bind6},
};

tparams_t::~tparams_t() = default;

void tparams_t::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    writeColumn(ar, *this, s_fields);
}

void tparams_t::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// ---- rows ----

bindInfo_t::bindInfo_t(const bindInfo_t& o)
    : TObject(o), intCount(o.intCount), charCount(o.charCount), dateCount(o.dateCount) {
    // The new array is sized by the count, not by the source's capacity: a count of 2 gives a
    // capacity of 3. Whole columns are assigned, so a text column brings its descriptors and
    // sendBind flag along.
    if (o.intCols) {
        intCols = columns<intParams_t>(intCount);
        intCapacity = intCount + 1;
        for (uint32_t i = 0; i < intCount && i < o.intCapacity; ++i) intCols[i] = o.intCols[i];
    }
    if (o.charCols) {
        charCols = columns<cparams_t>(charCount);
        charCapacity = charCount + 1;
        for (uint32_t i = 0; i < charCount && i < o.charCapacity; ++i) charCols[i] = o.charCols[i];
    }
    if (o.dateCols) {
        dateCols = columns<tparams_t>(dateCount);
        dateCapacity = dateCount + 1;
        for (uint32_t i = 0; i < dateCount && i < o.dateCapacity; ++i) dateCols[i] = o.dateCols[i];
    }
}

// Copies values only: counts, descriptors and sendBind flags of the target stay as they were. The
// target must therefore already be bound with the same column counts as the source.
bindInfo_t& bindInfo_t::operator=(const bindInfo_t& o) {
    if (this == &o) return *this;
    QVASSERT(intCount == o.intCount && charCount == o.charCount && dateCount == o.dateCount);
    // The smallest of both counts and both capacities bounds each loop. Counts 3 and 2 with
    // capacities 4 and 3 copy 2 columns.
    auto common = [](uint32_t a, uint32_t aCap, uint32_t b, uint32_t bCap) {
        uint32_t n = a < b ? a : b;
        n = n < aCap ? n : aCap;
        return n < bCap ? n : bCap;
    };
    for (uint32_t i = 0, n = common(intCount, intCapacity, o.intCount, o.intCapacity); i < n; ++i)
        intCols[i].value = o.intCols[i].value;
    for (uint32_t i = 0, n = common(charCount, charCapacity, o.charCount, o.charCapacity); i < n; ++i) {
        if (o.charCols[i].text)
            charCols[i].set(o.charCols[i].text);
        else
            charCols[i].freeText();
    }
    for (uint32_t i = 0, n = common(dateCount, dateCapacity, o.dateCount, o.dateCapacity); i < n; ++i)
        dateCols[i].date = o.dateCols[i].date;
    return *this;
}

bindInfo_t::~bindInfo_t() = default;

void bindInfo_t::init(unsigned intColumns, unsigned charColumns, unsigned dateColumns) {
    QVASSERT(intColumns <= kMaxBindColumns && charColumns <= kMaxBindColumns &&
             dateColumns <= kMaxBindColumns);
    // Capacities are cut to the limit as well as asserted, so an excessive request yields
    // kMaxBindColumns columns.
    intCapacity = intColumns < kMaxBindColumns ? intColumns : kMaxBindColumns;
    charCapacity = charColumns < kMaxBindColumns ? charColumns : kMaxBindColumns;
    dateCapacity = dateColumns < kMaxBindColumns ? dateColumns : kMaxBindColumns;
    // At least one element is allocated, so a kind with no columns still has a non-null array,
    // with capacity 0, and is written as an empty array.
    intCols.reset(new intParams_t[intCapacity ? intCapacity : 1]);
    charCols.reset(new cparams_t[charCapacity ? charCapacity : 1]);
    dateCols.reset(new tparams_t[dateCapacity ? dateCapacity : 1]);
    intCount = charCount = dateCount = 0;
}

// Sizes the row from the catalogue entry of a table. An id outside the catalogue returns -1 before
// anything in the row changes.
int bindInfo_t::init(unsigned tableId) {
    if (!QVASSERT(tableId < kRepTableCount)) return -1;
    unsigned text = 0, other = 0;
    // A length of 0 ends the list, a positive one marks a text column and a negative one any
    // other. Lengths 20, -1, -1, 0 give 1 text and 2 others, hence room for 2 integers, 1 text and
    // 2 dates.
    for (int32_t length : RepTableInfo[tableId].columnLength) {
        if (length == 0) break;
        ++(length > 0 ? text : other);
    }
    // The catalogue tells text columns from the rest only: a non-text column may be bound as an
    // integer or as a date, so both arrays get room for all of them.
    init(other, text, other);
    return 0;
}

// Only the texts are released; counts, arrays and the integer and date values stay.
void bindInfo_t::reset() {
    for (uint32_t i = 0; i < charCount && i < charCapacity; ++i) charCols[i].freeText();
    resetFirst();
}

// Makes the next write of each bound column carry its descriptors again, which a receiver that has
// not yet had them needs. Values are untouched.
void bindInfo_t::resetFirst() {
    for (uint32_t i = 0; i < intCount && i < intCapacity; ++i) intCols[i].sendBind = 1;
    for (uint32_t i = 0; i < charCount && i < charCapacity; ++i) charCols[i].sendBind = 1;
    for (uint32_t i = 0; i < dateCount && i < dateCapacity; ++i) dateCols[i].sendBind = 1;
}

void bindInfo_t::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    writeColumns(ar, 1, intCols, intCount, intCapacity);
    writeColumns(ar, 2, charCols, charCount, charCapacity);
    writeColumns(ar, 3, dateCols, dateCount, dateCapacity);
    ar.writeObjectEnd();
}

// Read by hand: the three column arrays are counted against their capacities and the bytes left,
// which a field table's fixed fields cannot say.
void bindInfo_t::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    // Arrays may come in any order, and one whose tag does not arrive keeps what the row held
    // before. Unknown tags are skipped, so extra fields do not disturb the known ones.
    while (!ar.isFailed() && ar.readNextTag(tag)) {
        if (tag == 1)
            readColumns(ar, intCols, intCount, intCapacity);
        else if (tag == 2)
            readColumns(ar, charCols, charCount, charCapacity);
        else if (tag == 3)
            readColumns(ar, dateCols, dateCount, dateCapacity);
        else
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

TFetchCallbackInfo::~TFetchCallbackInfo() = default;
