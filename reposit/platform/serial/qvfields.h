#pragma once
// A class's archive block declared once, as a table with one line per field, from which its
// block is written, read and skipped:
//
//     const QvField<TFoo> TFoo::s_fields[] = {
//         {0, &TFoo::m_status},                          // int            -> int32
//         {1, &TFoo::m_flags, qvAsInt},                  // unsigned, written as int32
//         {2, &TFoo::m_lastSaved},                       // QvUString
//         {3, &TFoo::m_comment, qvIfNotEmpty},           // left out when empty (or zero, or null)
//         qvField<&TFoo::m_privileges>(4),               // embedded object, read in place
//         qvField<&TFoo::m_child>(5, qvIfNotEmpty),      // TBar*: owned, claims what it reads
//         qvRef<&TFoo::m_parent>(6),                     // TBar*: refers, never owns
//         qvRefs<&TFoo::m_peers>(11, qvIfNotEmpty),      // RWTValOrderedVector<TBar*>: refers
//         qvField<&TFoo::m_users>(7),                    // RWTPtrOrderedVector<TRepUser>: owned
//         qvField<&TFoo::m_reasons>(8, qvIfNotEmpty),    // RWTValOrderedVector<QvUString>
//         qvField<&TFoo::m_ids>(12, qvIfNotEmpty),       // unique_ptr<RWTValOrderedVector<int>>
//         qvCounted<&TFoo::m_table, &TFoo::m_count>(9),  // unique_ptr<uint32_t[]> and its count
//         qvAppendOwned<&TFoo::m_values>(13),            // RWTValOrderedVector<TBar*>*: owned, appended
//         {10, &TFoo::m_retired, qvReadOnly},            // accepted, never written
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
// Fields are written in table order, which is the order the bytes keep; tags need not ascend.
// A field written only when something holds takes .when(predicate); one whose written value
// needs logic takes .writtenBy(function) and is still read as its kind. qvReadBlock takes a
// handler for the tags the table does not hold (it returns true when it consumed the value).
//
// Ownership on reading: an owned pointer or list releases what it held, then claims what it
// reads (QvArchive::readOwnedObject), so a back-reference to an object another owner holds, or
// an object of another kind, fails the read. A reference (qvRef, qvRefs) claims nothing, so an
// object it meets must be claimed by its owner elsewhere in the same root. Texts, vectors and
// counted arrays are replaced, not appended to (but for qvAppendOwned, which appends); a list of references
// held through a unique_ptr is made, sized by the count read, only when its field is present.
//
// The functions need the table's size, so define serialize and deserialize after the table's
// definition (in the .cpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/serial/qvarchive.h"

// Fails a read from inside a field, for readers that meet bytes they must refuse (a second owner,
// a repeated block, a reference of another kind) after the field's header was taken: what is left
// of the field is passed over, then one value more than there is is asked for, so the archive
// ends failed whatever stood behind.
inline void qvFailRead(QvArchive& ar) {
    while (!ar.isFailed())
        if (ar.skipField() != 0) break;
    if (!ar.isFailed()) ar.readUInt();
}

// Rules of a field; combine with |.
enum QvFieldWhen : unsigned char {
    qvAlways = 0,
    qvIfNotEmpty = 1,  // written only when not empty, zero or null
    qvReadOnly = 2,    // accepted when read, never written
    qvAsInt = 4,       // an unsigned member written as an int32 field
    qvAsUInt = 8,      // a signed member written as a uint32 field
};
constexpr QvFieldWhen operator|(QvFieldWhen a, QvFieldWhen b) {
    return static_cast<QvFieldWhen>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// What a field of a kind the table cannot hold as a plain member needs: its write, read and
// emptiness test, made for one member by the helpers below.
template <class T>
struct QvFieldOps {
    void (*write)(QvArchive& ar, const T& obj, short tag);
    void (*read)(QvArchive& ar, T& obj);
    bool (*isEmpty)(const T& obj);
};

template <class T>
struct QvField {
    enum Kind : unsigned char { kInt, kUInt, kUShort, kString, kShort, kBool, kInt64, kDouble, kOps };

    constexpr QvField(short t, int T::*p, QvFieldWhen w = qvAlways) : tag(t), kind(kInt), rules(w), pInt(p) {}
    constexpr QvField(short t, unsigned int T::*p, QvFieldWhen w = qvAlways)
        : tag(t), kind(kUInt), rules(w), pUInt(p) {}
    constexpr QvField(short t, unsigned short T::*p, QvFieldWhen w = qvAlways)
        : tag(t), kind(kUShort), rules(w), pUShort(p) {}
    constexpr QvField(short t, short T::*p, QvFieldWhen w = qvAlways)
        : tag(t), kind(kShort), rules(w), pShort(p) {}
    constexpr QvField(short t, bool T::*p, QvFieldWhen w = qvAlways)
        : tag(t), kind(kBool), rules(w), pBool(p) {}
    constexpr QvField(short t, int64_t T::*p, QvFieldWhen w = qvAlways)
        : tag(t), kind(kInt64), rules(w), pInt64(p) {}
    constexpr QvField(short t, double T::*p, QvFieldWhen w = qvAlways)
        : tag(t), kind(kDouble), rules(w), pDouble(p) {}
    constexpr QvField(short t, QvUString T::*p, QvFieldWhen w = qvAlways)
        : tag(t), kind(kString), rules(w), pString(p) {}
    constexpr QvField(short t, const QvFieldOps<T>* o, QvFieldWhen w = qvAlways)
        : tag(t), kind(kOps), rules(w), ops(o) {}

    // Written only when pred(obj) holds.
    constexpr QvField when(bool (*pred)(const T&)) const {
        QvField f = *this;
        f.predicate = pred;
        return f;
    }
    // Written by fn (which writes this tag itself); read as the field's kind.
    constexpr QvField writtenBy(void (*fn)(QvArchive&, const T&, short)) const {
        QvField f = *this;
        f.writer = fn;
        return f;
    }

    short tag;
    Kind kind;
    QvFieldWhen rules;
    bool (*predicate)(const T&) = nullptr;
    void (*writer)(QvArchive&, const T&, short) = nullptr;
    union {  // the member, by kind
        int T::*pInt;
        unsigned int T::*pUInt;
        unsigned short T::*pUShort;
        short T::*pShort;
        bool T::*pBool;
        int64_t T::*pInt64;
        double T::*pDouble;
        QvUString T::*pString;
        const QvFieldOps<T>* ops;
    };
};

// ---- members that need code of their own type ----

namespace qvfields_detail {

template <class M>
struct Member;
template <class C, class V>
struct Member<V C::*> {
    using Class = C;
    using Value = V;
};

template <class V>
struct IsPtrVector : std::false_type {};
template <class E>
struct IsPtrVector<RWTPtrOrderedVector<E>> : std::true_type {
    using Element = E;
};

template <class V>
struct IsValVector : std::false_type {};
template <class E>
struct IsValVector<RWTValOrderedVector<E>> : std::true_type {
    using Element = E;
};

// The class record of a serialisable class, for the kind check of what an owner claims.
template <class C>
const TRuntimeClass* classOf() {
    if constexpr (requires { C::staticRuntimeClass(); })
        return C::staticRuntimeClass();
    else
        return nullptr;  // any class
}

template <class E>
void writeArrayValue(QvArchive& ar, const E& e) {
    if constexpr (std::is_same_v<E, QvUString>)
        ar.writeArrayElement(e);
    else if constexpr (std::is_signed_v<E>)
        ar.writeArrayInt(static_cast<int>(e));
    else
        ar.writeArrayUInt(static_cast<unsigned int>(e));
}

template <class E>
E readArrayValue(QvArchive& ar) {
    if constexpr (std::is_same_v<E, QvUString>)
        return ar.readString();
    else if constexpr (std::is_signed_v<E>)
        return static_cast<E>(ar.readInt());
    else
        return static_cast<E>(ar.readUInt());
}

// An owned pointer list's elements, claimed one by one; a refused claim fails the read.
template <class E>
void readOwnedElements(QvArchive& ar, RWTPtrOrderedVector<E>& list) {
    const unsigned int n = ar.readArrayCount();
    for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
        if (E* e = ar.readOwnedObject<E>(classOf<E>())) list.append(e);
}

template <class E>
void writeObjectElements(QvArchive& ar, short tag, const RWTPtrOrderedVector<E>& list) {
    const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list.entries()));
    for (const E* e : list) ar.writeArrayElement(e);
    ar.writeArrayEnd(handle);
}

template <class V>
struct IsHeld : std::false_type {};
template <class X>
struct IsHeld<std::unique_ptr<X>> : std::true_type {
    using List = X;
};

// A whole list of objects or of numbers and texts, written as one array field.
template <class L>
void writeList(QvArchive& ar, short tag, const L& list) {
    if constexpr (IsPtrVector<L>::value) {
        writeObjectElements(ar, tag, list);
    } else {
        static_assert(IsValVector<L>::value, "no archive kind for this member type");
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list.entries()));
        for (const auto& e : list) writeArrayValue(ar, e);
        ar.writeArrayEnd(handle);
    }
}

// The array field just announced, in place of what the list held.
template <class L>
void readList(QvArchive& ar, L& list) {
    if constexpr (IsPtrVector<L>::value) {
        list.clearAndDestroy();
        readOwnedElements(ar, list);
    } else {
        using E = typename IsValVector<L>::Element;
        list.clear();
        // The archive never reports more elements than its bytes can hold.
        const unsigned int n = ar.readArrayCount();
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) list.append(readArrayValue<E>(ar));
    }
}

// A value the holder owns, by its type: an embedded object, an owned 8-bit text, an owned object
// pointer, a list held directly, through an owned pointer or through a unique_ptr (a held list is
// written only when there is one, and made when its field is read).
template <class V>
struct ValueOps {
    static void write(QvArchive& ar, const V& v, short tag) {
        if constexpr (std::is_base_of_v<TObject, V>) {
            ar.writeObject(tag, &v);
        } else if constexpr (std::is_same_v<V, char*>) {
            ar.writeCString(tag, v);
        } else if constexpr (std::is_pointer_v<V>) {
            using P = std::remove_pointer_t<V>;
            if constexpr (std::is_base_of_v<TObject, P>) {
                ar.writeObject(tag, v);
            } else {
                static_assert(IsPtrVector<P>::value, "an owned pointer to a list of objects");
                if (v) writeObjectElements(ar, tag, *v);
            }
        } else if constexpr (IsHeld<V>::value) {
            if (v) writeList(ar, tag, *v);
        } else {
            writeList(ar, tag, v);
        }
    }

    static void read(QvArchive& ar, V& v) {
        if constexpr (std::is_base_of_v<TObject, V>) {
            // A member cannot become another object: a null leaves it as it is, and a reference
            // or a value that is no object is not what the writer of this member writes, so the
            // read fails.
            if (ar.readEmbeddedObject(v) != 0) qvFailRead(ar);
        } else if constexpr (std::is_same_v<V, char*>) {
            char* text = ar.readCString();
            delete[] v;
            v = text;
        } else if constexpr (std::is_pointer_v<V>) {
            using P = std::remove_pointer_t<V>;
            if constexpr (std::is_base_of_v<TObject, P>) {
                P* fresh = ar.readOwnedObject<P>(classOf<P>());
                if (v != fresh) delete v;
                v = fresh;
            } else {
                // The list and its elements are the holder's.
                if (!v) v = new P;
                readList(ar, *v);
            }
        } else if constexpr (IsHeld<V>::value) {
            if (!v) v = std::make_unique<typename IsHeld<V>::List>();
            readList(ar, *v);
        } else {
            readList(ar, v);
        }
    }

    static bool isEmpty(const V& v) {
        if constexpr (std::is_base_of_v<TObject, V>)
            return false;
        else if constexpr (std::is_pointer_v<V> || IsHeld<V>::value)
            return v == nullptr;
        else
            return v.isEmpty();
    }
};

template <auto M>
struct Ops {
    using T = typename Member<decltype(M)>::Class;
    using V = typename Member<decltype(M)>::Value;
    static void write(QvArchive& ar, const T& obj, short tag) { ValueOps<V>::write(ar, obj.*M, tag); }
    static void read(QvArchive& ar, T& obj) { ValueOps<V>::read(ar, obj.*M); }
    static bool isEmpty(const T& obj) { return ValueOps<V>::isEmpty(obj.*M); }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// A non-owning reference: written like any object, read without a claim.
template <auto M>
struct RefOps {
    using T = typename Member<decltype(M)>::Class;
    using P = std::remove_pointer_t<typename Member<decltype(M)>::Value>;
    static void write(QvArchive& ar, const T& obj, short tag) { ar.writeObject(tag, obj.*M); }
    static void read(QvArchive& ar, T& obj) {
        TObject* o = ar.readSharedObject(classOf<P>());
        obj.*M = dynamic_cast<P*>(o);
        if (o && !(obj.*M)) qvFailRead(ar);  // the record's kind said otherwise
    }
    static bool isEmpty(const T& obj) { return obj.*M == nullptr; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// A list of non-owning references: a RWTValOrderedVector<P*>, held directly or through a
// unique_ptr (made when the field is read, with the count as its capacity). An element of
// another kind fails the read.
template <auto M>
struct RefsOps {
    using T = typename Member<decltype(M)>::Class;
    using V = typename Member<decltype(M)>::Value;
    static constexpr bool kHeld = !IsValVector<V>::value;
    template <class X, bool held>
    struct ListOf {
        using type = X;
    };
    template <class X>
    struct ListOf<X, true> {
        using type = typename X::element_type;
    };
    using List = typename ListOf<V, kHeld>::type;
    static_assert(IsValVector<List>::value, "a list of object pointers, or a unique_ptr to one");

    static List* list(V& v) {
        if constexpr (kHeld)
            return v.get();
        else
            return &v;
    }
    static const List* list(const V& v) {
        if constexpr (kHeld)
            return v.get();
        else
            return &v;
    }
    static void write(QvArchive& ar, const T& obj, short tag) {
        const List* l = list(obj.*M);
        const unsigned int handle = ar.writeArrayBegin(tag, l ? static_cast<unsigned int>(l->entries()) : 0);
        if (l)
            for (const auto* e : *l) ar.writeArrayElement(e);
        ar.writeArrayEnd(handle);
    }
    static void read(QvArchive& ar, T& obj) {
        using P = std::remove_pointer_t<typename IsValVector<List>::Element>;
        V& v = obj.*M;
        // The archive never reports more elements than its bytes can hold.
        const unsigned int n = ar.readArrayCount();
        if constexpr (kHeld) {
            if (!v) v = std::make_unique<List>(n);
        }
        List* l = list(v);
        l->clear();
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
            TObject* o = ar.readSharedObject(classOf<P>());
            P* e = dynamic_cast<P*>(o);
            if (o && !e) {
                qvFailRead(ar);
                return;
            }
            if (e) l->append(e);
        }
    }
    static bool isEmpty(const T& obj) {
        const List* l = list(obj.*M);
        if constexpr (kHeld)
            return l == nullptr;
        else
            return l->isEmpty();
    }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// A list of owned objects held as an owned RWTValOrderedVector<P*>*: written only when there is
// one. Reading makes it, with the count as its capacity, when there is none, and appends what it
// reads, each element claimed, to what the list already holds (a holder that gathers several
// archives keeps every element it owns, so nothing leaks or is released twice).
template <auto M>
struct AppendOwnedOps {
    using T = typename Member<decltype(M)>::Class;
    using List = std::remove_pointer_t<typename Member<decltype(M)>::Value>;
    using P = std::remove_pointer_t<typename IsValVector<List>::Element>;
    static_assert(std::is_base_of_v<TObject, P>, "an owned pointer to a value vector of object pointers");
    static void write(QvArchive& ar, const T& obj, short tag) {
        const List* l = obj.*M;
        if (!l) return;
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(l->entries()));
        for (const P* e : *l) ar.writeArrayElement(e);
        ar.writeArrayEnd(handle);
    }
    static void read(QvArchive& ar, T& obj) {
        // The archive never reports more elements than its bytes can hold.
        const unsigned int n = ar.readArrayCount();
        List*& l = obj.*M;
        if (!l) l = new List(n);
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
            if (P* e = ar.readOwnedObject<P>(classOf<P>())) l->append(e);
    }
    static bool isEmpty(const T& obj) { return obj.*M == nullptr; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// An array held as a pointer and a count member.
template <auto A, auto N>
struct CountedOps {
    using T = typename Member<decltype(A)>::Class;
    using E = std::remove_extent_t<typename Member<decltype(A)>::Value::element_type>;
    static void write(QvArchive& ar, const T& obj, short tag) {
        const unsigned int count = obj.*A ? static_cast<unsigned int>(obj.*N) : 0;
        const unsigned int handle = ar.writeArrayBegin(tag, count);
        for (unsigned int i = 0; i < count; ++i) writeArrayValue(ar, (obj.*A)[i]);
        ar.writeArrayEnd(handle);
    }
    static void read(QvArchive& ar, T& obj) {
        // Sized by the count the archive checked against its bytes.
        const unsigned int n = ar.readArrayCount();
        std::unique_ptr<E[]> table(new E[n ? n : 1]);
        for (unsigned int i = 0; i < n; ++i) table[i] = readArrayValue<E>(ar);
        obj.*A = std::move(table);
        obj.*N = n;
    }
    static bool isEmpty(const T& obj) { return !(obj.*A) || obj.*N == 0; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// One element of a member array (a C array or std::array), as a field of its own: a number or
// text, or any value ValueOps holds.
template <auto A, size_t I>
struct ItemOps {
    using T = typename Member<decltype(A)>::Class;
    using E = std::remove_cvref_t<decltype(std::declval<typename Member<decltype(A)>::Value&>()[0])>;
    static constexpr bool kPlain = std::is_arithmetic_v<E> || std::is_same_v<E, QvUString>;
    static void write(QvArchive& ar, const T& obj, short tag) {
        const E& e = (obj.*A)[I];
        if constexpr (!kPlain)
            ValueOps<E>::write(ar, e, tag);
        else if constexpr (std::is_same_v<E, QvUString>)
            ar.writeString(tag, e);
        else if constexpr (std::is_signed_v<E>)
            ar.writeInt(tag, static_cast<int>(e));
        else
            ar.writeUInt(tag, static_cast<unsigned int>(e));
    }
    static void read(QvArchive& ar, T& obj) {
        E& e = (obj.*A)[I];
        if constexpr (!kPlain)
            ValueOps<E>::read(ar, e);
        else if constexpr (std::is_same_v<E, QvUString>)
            (void)ar.readString(e);  // a field of another kind is skipped, leaving it as it was
        else
            e = readArrayValue<E>(ar);
    }
    static bool isEmpty(const T& obj) {
        if constexpr (!kPlain)
            return ValueOps<E>::isEmpty((obj.*A)[I]);
        else if constexpr (std::is_same_v<E, QvUString>)
            return (obj.*A)[I].isEmpty();
        else
            return (obj.*A)[I] == 0;
    }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

}  // namespace qvfields_detail

// A member whose kind its type gives: a plain number or text, an embedded object, an owned
// object pointer, an owned pointer list or a value vector of numbers or texts (each held
// directly, through an owned pointer or through a unique_ptr), or an owned 8-bit text (char*,
// new[]).
template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> qvField(short tag,
                                                                                QvFieldWhen w = qvAlways) {
    using V = typename qvfields_detail::Member<decltype(M)>::Value;
    if constexpr (std::is_arithmetic_v<V> || std::is_same_v<V, QvUString>)
        return {tag, M, w};
    else
        return {tag, &qvfields_detail::Ops<M>::ops, w};
}

// A non-owning object pointer.
template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> qvRef(short tag,
                                                                              QvFieldWhen w = qvAlways) {
    return {tag, &qvfields_detail::RefOps<M>::ops, w};
}

// A list of non-owning object pointers (RWTValOrderedVector<P*>, or a unique_ptr to one). With
// qvIfNotEmpty a held list is left out only when there is none, a plain one when it is empty.
template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> qvRefs(short tag,
                                                                               QvFieldWhen w = qvAlways) {
    return {tag, &qvfields_detail::RefsOps<M>::ops, w};
}

// A list of owned objects held as an owned RWTValOrderedVector<P*>*, appended to when read.
template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> qvAppendOwned(
    short tag, QvFieldWhen w = qvAlways) {
    return {tag, &qvfields_detail::AppendOwnedOps<M>::ops, w};
}

// An array of numbers held as std::unique_ptr<E[]> A and its element count N.
template <auto A, auto N>
constexpr QvField<typename qvfields_detail::Member<decltype(A)>::Class> qvCounted(short tag,
                                                                                  QvFieldWhen w = qvAlways) {
    return {tag, &qvfields_detail::CountedOps<A, N>::ops, w};
}

// Element I of the member array A (C array or std::array), of any kind qvField takes.
template <auto A, size_t I>
constexpr QvField<typename qvfields_detail::Member<decltype(A)>::Class> qvItem(short tag,
                                                                               QvFieldWhen w = qvAlways) {
    return {tag, &qvfields_detail::ItemOps<A, I>::ops, w};
}

// ---- writing ----

template <class T>
void qvWriteField(QvArchive& ar, const T& obj, const QvField<T>& f) {
    using F = QvField<T>;
    if (f.rules & qvReadOnly) return;
    if (f.predicate && !f.predicate(obj)) return;
    if (f.writer) {
        f.writer(ar, obj, f.tag);
        return;
    }
    const bool skipEmpty = (f.rules & qvIfNotEmpty) != 0;
    switch (f.kind) {
        case F::kInt: {
            const int v = obj.*f.pInt;
            if (skipEmpty && v == 0) return;
            if (f.rules & qvAsUInt)
                ar.writeUInt(f.tag, static_cast<unsigned int>(v));
            else
                ar.writeInt(f.tag, v);
            break;
        }
        case F::kUInt: {
            const unsigned int v = obj.*f.pUInt;
            if (skipEmpty && v == 0) return;
            if (f.rules & qvAsInt)
                ar.writeInt(f.tag, static_cast<int>(v));
            else
                ar.writeUInt(f.tag, v);
            break;
        }
        case F::kUShort:
            if (skipEmpty && obj.*f.pUShort == 0) return;
            ar.writeUShort(f.tag, obj.*f.pUShort);
            break;
        case F::kShort:
            if (skipEmpty && obj.*f.pShort == 0) return;
            ar.writeUShort(f.tag, static_cast<unsigned short>(obj.*f.pShort));
            break;
        case F::kBool:
            if (skipEmpty && !(obj.*f.pBool)) return;
            ar.writeInt(f.tag, obj.*f.pBool ? 1 : 0);
            break;
        case F::kInt64:
            if (skipEmpty && obj.*f.pInt64 == 0) return;
            ar.writeInt64(f.tag, obj.*f.pInt64);
            break;
        case F::kDouble:
            if (skipEmpty && obj.*f.pDouble == 0) return;
            ar.writeDouble(f.tag, obj.*f.pDouble);
            break;
        case F::kString:
            if (skipEmpty && (obj.*f.pString).isEmpty()) return;
            ar.writeString(f.tag, obj.*f.pString);
            break;
        case F::kOps:
            if (skipEmpty && f.ops->isEmpty(obj)) return;
            f.ops->write(ar, obj, f.tag);
            break;
    }
}

template <class T>
void qvWriteFields(QvArchive& ar, const T& obj, std::span<const QvField<T>> fields) {
    for (const QvField<T>& f : fields) qvWriteField(ar, obj, f);
}

// ---- reading ----

// The table entry for tag, or null.
template <class T>
const QvField<T>* qvFindField(std::span<const QvField<T>> fields, short tag) {
    for (const QvField<T>& f : fields)
        if (f.tag == tag) return &f;
    return nullptr;
}

// Reads the value just announced into the field's member.
template <class T>
void qvReadValue(QvArchive& ar, T& obj, const QvField<T>& f) {
    using F = QvField<T>;
    switch (f.kind) {
        case F::kInt:
            obj.*f.pInt = ar.readInt();
            break;
        case F::kUInt:
            obj.*f.pUInt = ar.readUInt();
            break;
        case F::kUShort:
            obj.*f.pUShort = ar.readUShort();
            break;
        case F::kShort:
            obj.*f.pShort = static_cast<short>(ar.readUShort());
            break;
        case F::kBool:
            obj.*f.pBool = ar.readInt() != 0;
            break;
        case F::kInt64:
            obj.*f.pInt64 = ar.readInt64();
            break;
        case F::kDouble:
            obj.*f.pDouble = ar.readDouble();
            break;
        case F::kString:
            (void)ar.readString(obj.*f.pString);  // a field of another kind is skipped, leaving it as it was
            break;
        case F::kOps:
            f.ops->read(ar, obj);
            break;
    }
}

// Reads the value announced for tag into its member; false when the table has no such tag (the
// value is then still unread).
template <class T>
bool qvReadField(QvArchive& ar, short tag, T& obj, std::span<const QvField<T>> fields) {
    const QvField<T>* f = qvFindField(fields, tag);
    if (!f) return false;
    qvReadValue(ar, obj, *f);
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
    using F = QvField<T>;
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    // Fields usually arrive in table order: the entry after the last one read is tried first,
    // and a run of 32-bit numbers in that order is taken straight from the bytes.
    size_t next = 0;
    const size_t count = fields.size();
    for (;;) {
        const unsigned char* p;
        size_t avail;
        // This loop is the field table's own reader, so no table can declare it. The run is read
        // from local copies of the position and the bytes left, and the archive moves past it
        // once: the stores into obj would otherwise make the compiler reload and store the
        // archive's position for every field.
        if (next < count && ar.peekPlain(p, avail)) {
            const unsigned char* const start = p;
            while (next < count && avail >= 7) {
                const F& f = fields[next];
                if ((f.kind != F::kInt && f.kind != F::kUInt) ||
                    (p[0] != QvArchive::kInt32 && p[0] != QvArchive::kUInt32) ||
                    static_cast<short>(p[1] | (p[2] << 8)) != f.tag)
                    break;
                const uint32_t v =
                    uint32_t(p[3]) | (uint32_t(p[4]) << 8) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 24);
                if (f.kind == F::kInt)
                    obj.*f.pInt = static_cast<int>(v);
                else
                    obj.*f.pUInt = v;
                p += 7;
                avail -= 7;
                ++next;
            }
            ar.skipPlain(static_cast<size_t>(p - start));
        }
        short tag = 0;
        if (!ar.readNextTag(tag)) break;
        const F* f = next < count && fields[next].tag == tag ? &fields[next] : qvFindField(fields, tag);
        if (f) {
            qvReadValue(ar, obj, *f);
            next = static_cast<size_t>(f - fields.data()) + 1;
        } else if (!other(tag)) {
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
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
