#pragma once
// The multidimensional model (cubes, facts, dimensions, levels, hierarchies): class ids, object
// types and dependency kinds, and the few pieces of machinery the five families share: a pointer
// that holds what its holder made, the archive field of such a pointer, and the merge of an owned
// child list with a source list.
//
// The class ids are written into every archive and message; they are permanent and never
// renumbered.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/serial/qvreadfail.h"

#define REPOSIT_DIMENSIONAL_CLASSES(X)          \
    X(TRepCube, TRepositObject, 255)            \
    X(TRepCubeProperty, TRepositObject, 256)    \
    X(TRepFactLevelAssocn, TRepositObject, 257) \
    X(TRepDimension, TRepositObject, 258)       \
    X(TRepHierarchy, TRepositObject, 259)       \
    X(TRepCubeHierarchy, TRepHierarchy, 260)    \
    X(TRepLevelDependency, TRepositObject, 261) \
    X(TRepLevel, TRepositObject, 262)           \
    X(TRepLevelHierarchy, TRepLevel, 263)       \
    X(TRepLevelProperty, TRepositObject, 264)   \
    X(TRepFact, TRepositObject, 265)            \
    X(TRepFactProperty, TRepositObject, 266)

enum eDimClassId : unsigned short {
#define REPOSIT_DIM_CLASS_ID(ClassName, BaseName, id) CLASSID_##ClassName = id,
    REPOSIT_DIMENSIONAL_CLASSES(REPOSIT_DIM_CLASS_ID)
#undef REPOSIT_DIM_CLASS_ID
};

// Object types of the object-type catalogue.
enum : uint32_t {
    REP_OBJTYPE_CUBE = 30,
    REP_OBJTYPE_DIMENSION = 31,
    REP_OBJTYPE_LEVEL = 32,
    REP_OBJTYPE_HIERARCHY = 33,
    REP_OBJTYPE_FACT = 34,
};

// Dependency kinds a collector filters on: the targets of facts and level hierarchies, and the
// dimensions of a cube's hierarchies.
enum : uint32_t { DEP_DIMENSIONAL_TARGET = 0x200000, DEP_CUBE_DIMENSION = 0x400000 };

// Messages handed to the revert manager, which owns their texts.
enum : unsigned {
    DIM_REVERT_FAILED = 103,
    DIM_REVERT_GONE = 131,
    DIM_REVERT_CUBE_MISSING = 133,
    DIM_REVERT_CUBE_FETCH = 134,
    DIM_REVERT_DIM_MISSING = 135,
    DIM_REVERT_DIM_FETCH = 136,
    DIM_REVERT_NEW = 137,
    DIM_REVERT_GONE_TEMPORARY = 141,
};

// A pointer to an object that another owner keeps, or that this holder keeps: one an archive
// brought along new with the holder, or one the holder made. What it keeps goes with it unless
// release() handed it on.
template <class T>
class TDimHeldRef {
  public:
    TDimHeldRef() = default;
    TDimHeldRef(const TDimHeldRef&) = delete;
    TDimHeldRef& operator=(const TDimHeldRef&) = delete;
    ~TDimHeldRef() { delete m_kept; }

    T* get() const { return m_ptr; }
    int isHeld() const { return m_kept ? 1 : 0; }
    // Borrows object; what was kept before is freed unless it is object itself.
    void set(T* object) {
        if (m_kept && static_cast<void*>(m_ptr) != static_cast<void*>(object)) delete m_kept;
        m_kept = nullptr;
        m_ptr = object;
    }
    // Keeps object from now on.
    void hold(T* object) {
        set(object);
        m_kept = object;
    }
    // Gives up the object: a kept one becomes the caller's.
    T* release() {
        T* object = m_ptr;
        m_ptr = nullptr;
        m_kept = nullptr;
        return object;
    }
    void reset() { set(nullptr); }

  private:
    T* m_ptr = nullptr;
    // The same object as m_ptr when kept; held as the serialisable base, so that the holder's
    // header needs only a declaration of T.
    TObject* m_kept = nullptr;
};

// Removes the entries pred picks, keeping the order of the rest.
template <class E, class Pred>
void dimRemoveIf(RWTValOrderedVector<E>& list, Pred pred) {
    RWTValOrderedVector<E> rest(list.entries() + 1);
    for (const E& e : list)
        if (!pred(e)) rest.append(e);
    list.clear();
    for (const E& e : rest) list.append(e);
}

namespace dimdetail {

// Reads an object the holder may keep: a back-reference borrows what its owner read earlier; a
// new object is kept. Another kind, or a second value for a reference already read, fails the
// read without freeing anything a borrower might point at.
template <class P>
void readHeld(QvArchive& ar, TDimHeldRef<P>& ref) {
    if (ref.get()) {
        qvFailRead(ar);
        return;
    }
    TObject* object = ar.readObject();
    const bool borrowed = ar.wasBackReference() != 0;
    if (!object) return;
    P* typed = dynamic_cast<P*>(object);
    if (!typed) {
        if (!borrowed) delete object;
        qvFailRead(ar);
        return;
    }
    if (borrowed)
        ref.set(typed);
    else
        ref.hold(typed);
}

template <auto M>
struct HeldOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    static void write(QvArchive& ar, const T& obj, short tag) { ar.writeObject(tag, (obj.*M).get()); }
    static void read(QvArchive& ar, T& obj) { readHeld(ar, obj.*M); }
    static bool isEmpty(const T& obj) { return (obj.*M).get() == nullptr; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// A list of borrowed object pointers, written as an object array; reading replaces it with the
// objects read, each a back-reference or one a later owner claims.
template <auto M>
struct RefListOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    using V = typename qvfields_detail::Member<decltype(M)>::Value;
    using E = std::remove_pointer_t<typename qvfields_detail::IsValVector<V>::Element>;
    static void write(QvArchive& ar, const T& obj, short tag) {
        const V& list = obj.*M;
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list.entries()));
        for (const E* e : list) ar.writeArrayElement(e);
        ar.writeArrayEnd(handle);
    }
    static void read(QvArchive& ar, T& obj) {
        V& list = obj.*M;
        list.clear();
        const unsigned int n = ar.readArrayCount();
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
            TObject* o = ar.readSharedObject(qvfields_detail::classOf<E>());
            E* typed = dynamic_cast<E*>(o);
            if (o && !typed) {
                qvFailRead(ar);
                return;
            }
            if (QVASSERT(typed != nullptr)) list.append(typed);
        }
    }
    static bool isEmpty(const T& obj) { return (obj.*M).isEmpty(); }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// The merge that every replace of the family runs on an owned child list: afterwards list holds
// the source's children in the source's order; a child equal to one already there (by the
// child's operator==) keeps its object and is replaced in place, any other is made by make.
// key gives a number that equal children share (what their operator== compares), so that a
// source child is compared only with the old children of its key: lists of thousands of
// children merge in linear time. What no source child matched is handed to leftover. make
// returns null to skip a child; adopt sets a kept (after its replace) or new child's parent. 1,
// or 0 when a kept child's replace failed (the list is whole all the same).
template <class C, class Key, class Make, class Adopt, class Leftover>
[[nodiscard]] int replaceChildList(RWTPtrOrderedVector<C>& list, const RWTPtrOrderedVector<C>& source,
                                   Key key, Make make, Adopt adopt, Leftover leftover) {
    std::vector<C*> old;
    old.reserve(list.entries());
    for (C* c : list) old.push_back(c);
    list.clear();
    // The old children of each key, in list order, so that the first equal one is kept.
    std::unordered_map<uint64_t, std::vector<size_t>> byKey;
    byKey.reserve(old.size());
    for (size_t i = 0; i < old.size(); ++i)
        if (old[i] != nullptr) byKey[static_cast<uint64_t>(key(old[i]))].push_back(i);
    int result = 1;
    for (C* s : source) {
        if (!QVASSERT(s != nullptr)) continue;
        C* kept = nullptr;
        auto found = byKey.find(static_cast<uint64_t>(key(s)));
        if (found != byKey.end()) {
            std::vector<size_t>& slots = found->second;
            for (size_t k = 0; k < slots.size(); ++k) {
                if (*old[slots[k]] == *s) {
                    kept = old[slots[k]];
                    old[slots[k]] = nullptr;
                    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
            }
        }
        if (kept) {
            // A child that cannot take the source's state fails the replace; it stays listed.
            if (kept->replaceObject(s, 0, nullptr) == 0) result = 0;
            adopt(kept);
            list.append(kept);
            continue;
        }
        C* made = make(s);
        if (!made) continue;
        adopt(made);
        list.append(made);
    }
    for (C* c : old)
        if (c) leftover(c);
    return result;
}

// A key of several ids for replaceChildList: equal ids give equal keys.
inline uint64_t childKey(std::initializer_list<uint32_t> ids) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t id : ids) h = (h ^ id) * 1099511628211ull;
    return h;
}

// The highest id among the list's entries (0 for an empty list).
template <class List, class Id>
uint32_t highestId(const List& list, Id id) {
    uint32_t highest = 0;
    for (const auto* e : list)
        if (e && id(e) > highest) highest = id(e);
    return highest;
}

}  // namespace dimdetail

namespace dimdetail {
// An owned object of any class.
template <auto M>
struct AnyOwnedOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    static void write(QvArchive& ar, const T& obj, short tag) { ar.writeObject(tag, obj.*M); }
    static void read(QvArchive& ar, T& obj) {
        // A second value would free the first, which something read since may point at.
        if (obj.*M != nullptr) {
            qvFailRead(ar);
            return;
        }
        obj.*M = ar.readOwnedObject(nullptr);
    }
    static bool isEmpty(const T& obj) { return obj.*M == nullptr; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};
// An owned list; what is read is appended, so that nothing already read (and perhaps pointed
// at by what was read since) is freed by a repeated field.
template <auto M>
struct OwnedListOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    static void write(QvArchive& ar, const T& obj, short tag) {
        qvfields_detail::writeObjectElements(ar, tag, obj.*M);
    }
    static void read(QvArchive& ar, T& obj) { qvfields_detail::readOwnedElements(ar, obj.*M); }
    static bool isEmpty(const T& obj) { return (obj.*M).isEmpty(); }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// Version properties: the constructor's are replaced by the first read; a second read fails, as
// it would free what was read before.
template <auto M, auto Read>
struct VersionPropsOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    using P = std::remove_pointer_t<typename qvfields_detail::Member<decltype(M)>::Value>;
    static void write(QvArchive& ar, const T& obj, short tag) { ar.writeObject(tag, obj.*M); }
    static void read(QvArchive& ar, T& obj) {
        if (obj.*Read) {
            qvFailRead(ar);
            return;
        }
        obj.*Read = true;
        P* fresh = ar.readOwnedObject<P>(qvfields_detail::classOf<P>());
        // A null leaves the constructor's, as when the tag is absent.
        if (!fresh) return;
        delete (obj.*M);
        obj.*M = fresh;
    }
    static bool isEmpty(const T& obj) { return obj.*M == nullptr; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};
}  // namespace dimdetail

// An owned list, always written (every object keeps its lists).
template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> qvDimOwnedList(short tag) {
    return {tag, &dimdetail::OwnedListOps<M>::ops, qvAlways};
}

// Owned version properties, with the member that notes they were read.
template <auto M, auto Read>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> qvDimVersionProps(short tag) {
    return {tag, &dimdetail::VersionPropsOps<M, Read>::ops, qvIfNotEmpty};
}

// An owned object of any class, written only when set.
template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> qvDimAttached(short tag) {
    return {tag, &dimdetail::AnyOwnedOps<M>::ops, qvIfNotEmpty};
}

// A held reference written only when set.
template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> qvDimHeld(short tag) {
    return {tag, &dimdetail::HeldOps<M>::ops, qvIfNotEmpty};
}

// A list of borrowed pointers; every object keeps its lists, so each is always written.
template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> qvDimRefList(short tag) {
    return {tag, &dimdetail::RefListOps<M>::ops, qvAlways};
}

// ---- the lock/validate and last-saved queries of cubes and dimensions ----

// What is streamed after a literal of a lock/validate query.
enum eDimLockValue : unsigned char {
    kValObjectId,
    kValObjectType,
    kValSubjectId,
    kValVersionId,
    kValRepositId,
    kValOwnType,  // the kind's own object type, as a constant
    kValVersionType,
    kValFolderType,
    kValRepositType,
};
struct TDimLockLiteral {
    const QvUChar* literal;
    eDimLockValue value;
};

// Streams each literal followed by its value into query; 0, or -1 without a repository.
int dimBuildLockQuery(const TRepositObject& object, const TDimLockLiteral* literals, size_t count,
                      QvUString& query, int flag);
// Formats the last-saved query: head, the kind's object type, the shared tail, with the
// object's id, folder and the user id twice over. 0.
int dimBuildLastSavedQuery(const QvUChar* head, uint32_t objectType, const RObjectID& id, uint32_t userId,
                           QvUString& query);

// ---- the business-component metadata of sources: (class, base, class id) ----
// Each class passes its id from here to its registration in its .cpp, and a test checks every
// registration against this list.
#define REPOSIT_SEBL_CLASSES(X)               \
    X(TRepSEBLJoin, TRepositObject, 305)      \
    X(TRepSEBLMVLinkRel, TRepositObject, 306) \
    X(TRepSEBLMVLink, TRepositObject, 307)    \
    X(TRepSEBLLink, TRepositObject, 308)      \
    X(TRepSEBLInfo, TRepositObject, 309)

enum eSEBLClassId : unsigned short {
#define REPOSIT_SEBL_CLASS_ID(ClassName, BaseName, id) CLASSID_##ClassName = id,
    REPOSIT_SEBL_CLASSES(REPOSIT_SEBL_CLASS_ID)
#undef REPOSIT_SEBL_CLASS_ID
};
