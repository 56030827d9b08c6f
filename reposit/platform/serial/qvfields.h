#pragma once
// A class's plain fields declared once, as a table of (tag, member), from which its block is
// written and read:
//
//     const QvField<TFoo> TFoo::s_fields[] = {
//         {0, &TFoo::m_status},                  // int       -> writeInt / readInt
//         {4, &TFoo::m_changeCount},             // unsigned  -> writeUInt / readUInt
//         {5, &TFoo::m_kind},                    // unsigned short
//         {2, &TFoo::m_lastSaved},               // QvUString
//         {7, &TFoo::m_comment, qvIfNotEmpty},   // left out when empty
//     };
//     void TFoo::serialize(QvArchive& ar) const {
//         TBar::serialize(ar);
//         qvWriteBlock(ar, *this, s_fields);
//     }
//     void TFoo::deserialize(QvArchive& ar, TObject*) {
//         TBar::deserialize(ar, nullptr);
//         qvReadBlock(ar, *this, s_fields);      // unknown tags are skipped
//     }
//
// The functions need the table's size, so define serialize and deserialize after the table's
// definition (in the .cpp). Fields are written in table order. Where a block also holds objects or arrays,
// write them after qvWriteFields between the markers yourself, and pass qvReadBlock a handler that reads the
// tags the table does not hold (it returns true when it consumed the value).

#include <cstddef>
#include <span>
#include <utility>

#include "reposit/platform/serial/qvarchive.h"

enum QvFieldWhen : unsigned char { qvAlways = 0, qvIfNotEmpty = 1 };

template <class T>
struct QvField {
    enum Kind : unsigned char { kInt, kUInt, kUShort, kString };

    constexpr QvField(short t, int T::*p) : tag(t), kind(kInt), pInt(p) {}
    constexpr QvField(short t, unsigned int T::*p) : tag(t), kind(kUInt), pUInt(p) {}
    constexpr QvField(short t, unsigned short T::*p) : tag(t), kind(kUShort), pUShort(p) {}
    constexpr QvField(short t, QvUString T::*p, QvFieldWhen w = qvAlways)
        : tag(t), kind(kString), when(w), pString(p) {}

    short tag;
    Kind kind;
    QvFieldWhen when = qvAlways;
    union {  // the member, by kind
        int T::*pInt;
        unsigned int T::*pUInt;
        unsigned short T::*pUShort;
        QvUString T::*pString;
    };
};

template <class T>
void qvWriteFields(QvArchive& ar, const T& obj, std::span<const QvField<T>> fields) {
    for (const QvField<T>& f : fields) {
        switch (f.kind) {
            case QvField<T>::kInt:
                ar.writeInt(f.tag, obj.*f.pInt);
                break;
            case QvField<T>::kUInt:
                ar.writeUInt(f.tag, obj.*f.pUInt);
                break;
            case QvField<T>::kUShort:
                ar.writeUShort(f.tag, obj.*f.pUShort);
                break;
            case QvField<T>::kString:
                if (f.when == qvAlways || !(obj.*f.pString).isEmpty()) ar.writeString(f.tag, obj.*f.pString);
                break;
        }
    }
}

// The table entry for tag, or null. Tables usually number their tags densely from the first
// entry's tag, which is tried first.
template <class T>
const QvField<T>* qvFindField(std::span<const QvField<T>> fields, short tag) {
    if (fields.empty()) return nullptr;
    size_t guess = static_cast<size_t>(tag - fields[0].tag);
    if (guess < fields.size() && fields[guess].tag == tag) return &fields[guess];
    for (const QvField<T>& f : fields)
        if (f.tag == tag) return &f;
    return nullptr;
}

// Reads the value announced for tag into its member; false when the table has no such tag (the
// value is then still unread).
template <class T>
bool qvReadField(QvArchive& ar, short tag, T& obj, std::span<const QvField<T>> fields) {
    const QvField<T>* f = qvFindField(fields, tag);
    if (!f) return false;
    switch (f->kind) {
        case QvField<T>::kInt:
            obj.*f->pInt = ar.readInt();
            break;
        case QvField<T>::kUInt:
            obj.*f->pUInt = ar.readUInt();
            break;
        case QvField<T>::kUShort:
            obj.*f->pUShort = ar.readUShort();
            break;
        case QvField<T>::kString:
            ar.readString(obj.*f->pString);
            break;
    }
    return true;
}

// One whole block: begin marker, the table's fields, end marker.
template <class T>
void qvWriteBlock(QvArchive& ar, const T& obj, std::span<const QvField<T>> fields) {
    ar.writeObjectBegin();
    qvWriteFields(ar, obj, fields);
    ar.writeObjectEnd();
}

// One whole block: the table's tags into their members, other tags to other(tag) when given
// (true when it read the value), the rest skipped. Members whose tags are missing keep their
// values.
template <class T, class Other>
void qvReadBlock(QvArchive& ar, T& obj, std::span<const QvField<T>> fields, Other&& other) {
    ar.readObjectBegin();
    short tag = 0;
    while (ar.readNextTag(tag)) {
        if (qvReadField(ar, tag, obj, fields)) continue;
        if (!other(tag)) ar.skipField();
    }
    ar.readObjectEnd();
}

template <class T>
void qvReadBlock(QvArchive& ar, T& obj, std::span<const QvField<T>> fields) {
    qvReadBlock(ar, obj, fields, [](short) { return false; });
}

// Array forms, so that a table passes as it is declared.
template <class T, size_t N>
void qvWriteFields(QvArchive& ar, const T& obj, const QvField<T> (&fields)[N]) {
    qvWriteFields(ar, obj, std::span<const QvField<T>>(fields, N));
}
template <class T, size_t N>
bool qvReadField(QvArchive& ar, short tag, T& obj, const QvField<T> (&fields)[N]) {
    return qvReadField(ar, tag, obj, std::span<const QvField<T>>(fields, N));
}
template <class T, size_t N>
void qvWriteBlock(QvArchive& ar, const T& obj, const QvField<T> (&fields)[N]) {
    qvWriteBlock(ar, obj, std::span<const QvField<T>>(fields, N));
}
template <class T, size_t N>
void qvReadBlock(QvArchive& ar, T& obj, const QvField<T> (&fields)[N]) {
    qvReadBlock(ar, obj, std::span<const QvField<T>>(fields, N));
}
template <class T, size_t N, class Other>
void qvReadBlock(QvArchive& ar, T& obj, const QvField<T> (&fields)[N], Other&& other) {
    qvReadBlock(ar, obj, std::span<const QvField<T>>(fields, N), std::forward<Other>(other));
}
