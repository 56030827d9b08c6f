/*
 * Gives tests objects whose every answer they choose, and tools that take written archives apart.
 * Object getters read a plain data struct at each call, so a test sets that struct and then hands
 * the object to the code under test. An object is written to a byte vector and read back, with the
 * archive living just for that call. One walker finds where each field of those bytes begins and
 * ends, and the helpers that list, cut or insert fields rely on its offsets.
 */
#pragma once
// What the dependency-record tests share: a repository that knows a few object types, objects
// whose version data a test sets, and archive helpers.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "tests/host/refrepository.h"

namespace deptest {

// A repository whose object-type registry names 1, 2, 21 and 68.
class TypedRepository : public TRefRepository {
  public:
    // A failed set-up is recorded as a test failure but construction goes on, since gtest's ASSERT
    // macros cannot be used in a constructor.
    TypedRepository() { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        // Tests rely on the gaps too: type 99 is not listed, so its name comes out as "*Unknown
        // Object Type*".
        const std::pair<unsigned, const QvUChar*> rows[] = {
            {1, u"Source Definition"}, {2, u"Target Definition"}, {21, u"Mapping"}, {68, u"Session"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
};

// The version data a repository object answers, as a test sets it.
struct ObjectData {
    // The defaults let a test brace just the leading values. The id comes before the folder here,
    // while TDepObject's constructor takes folder, type, id, version.
    ObjectData(uint32_t type_ = 0, uint32_t id_ = 0, uint32_t folder_ = 0, uint32_t version_ = 0,
               uint32_t visibility_ = 0, uint32_t utcRefTime_ = 0, uint32_t utcLastSaved_ = 0,
               int reusable_ = 0, QvUString name_ = QvUString(), TRepShortCut* shortcut_ = nullptr,
               TRepVersionProps* props_ = nullptr)
        : type(type_),
          id(id_),
          folder(folder_),
          version(version_),
          visibility(visibility_),
          utcRefTime(utcRefTime_),
          utcLastSaved(utcLastSaved_),
          reusable(reusable_),
          name(std::move(name_)),
          shortcut(shortcut_),
          props(props_) {}
    uint32_t type = 0;
    uint32_t id = 0;
    uint32_t folder = 0;
    uint32_t version = 0;
    uint32_t visibility = 0;
    uint32_t utcRefTime = 0;
    uint32_t utcLastSaved = 0;
    int reusable = 0;
    QvUString name;
    // Left null, a record asked for as a shortcut cannot be made.
    TRepShortCut* shortcut = nullptr;   // not owned
    TRepVersionProps* props = nullptr;  // not owned
};

// A real object class with the version data a test gives it.
template <class Base>
class Configured : public Base {
  public:
    ObjectData d;
    uint32_t getObjectType() const override { return d.type; }
    uint32_t getObjectId() const override { return d.id; }
    // The int argument is ignored here and in the getters below, so one value answers whatever is
    // asked.
    uint32_t getSubjectId(int) const override { return d.folder; }
    uint32_t getVersionNumber(int) const override { return d.version; }
    uint32_t getIsVisible(int) const override { return d.visibility; }
    uint32_t getUTCRefTime(int) const override { return d.utcRefTime; }
    uint32_t getUTCLastSavedTime(int) const override { return d.utcLastSaved; }
    int isReusable() const override { return d.reusable; }
    QvUString getDispName() const override { return d.name; }
    TRepShortCut* getShortcutObject() const override { return d.shortcut; }
    TRepVersionProps* getVersionProps(int) const override { return d.props; }
    // Base is a template parameter, so without this-> the compiler would not look for m_repository
    // in it.
    void setRepositoryForTest(TRepositoryBase* repository) { this->m_repository = repository; }
};

using TestObject = Configured<TRepositObject>;
using TestTarget = Configured<TRepTarget>;
using TestTask = Configured<TRepTask>;

class TestTaskInstance : public TTaskInstance {
  public:
    explicit TestTaskInstance(uint32_t id, TRepTask* task = nullptr) {
        m_instanceId = id;
        setTask(task);
    }
};

using Bytes = std::vector<char>;

inline Bytes writeRoot(const TObject& object) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    // A failed write gives an empty vector, in which rootFields finds no field.
    if (ar->writeRootObject(&object) != 0) return {};
    return Bytes(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

inline std::unique_ptr<TObject> readRoot(const Bytes& bytes) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    return std::unique_ptr<TObject>(ar.readRootObject());
}

template <class T>
std::unique_ptr<T> roundTrip(const T& object) {
    std::unique_ptr<TObject> back = readRoot(writeRoot(object));
    T* typed = dynamic_cast<T*>(back.get());
    // Ownership moves to the result only if the type fits; otherwise back deletes the object and
    // the caller gets null.
    if (typed) back.release();
    return std::unique_ptr<T>(typed);
}

// What a dump writes.
template <class Record>
QvUString dump(Record& record, TRepositoryBase* repository, uint32_t indent) {
    zostrstream out;
    record.writeObject(&out, repository, indent);
    return out.str();
}

}  // namespace deptest

namespace deptest {

// One field of a root written by writeRoot: its class block (base block first), tag and bytes.
struct FieldAt {
    size_t block;
    short tag;
    // Position of the kind byte, so begin to end spans the whole field, header included.
    size_t begin;
    size_t end;
};

inline std::vector<FieldAt> rootFields(const Bytes& bytes) {
    auto u32 = [&](size_t at) {
        // Low byte first. The cast to uint8_t comes before widening, as a signed char of 0x80 or
        // more would otherwise spread its sign bit.
        return uint32_t(uint8_t(bytes[at])) | (uint32_t(uint8_t(bytes[at + 1])) << 8) |
               (uint32_t(uint8_t(bytes[at + 2])) << 16) | (uint32_t(uint8_t(bytes[at + 3])) << 24);
    };
    std::vector<FieldAt> fields;
    size_t block = 0;
    size_t at = 5;  // root mark, version, form, class id
    while (at < bytes.size() && bytes[at] == 0x0A) {
        ++at;
        while (at < bytes.size() && bytes[at] != 0x0B) {
            const uint8_t kind = uint8_t(bytes[at]);
            const size_t begin = at;
            const short tag = short(uint8_t(bytes[at + 1]) | (uint8_t(bytes[at + 2]) << 8));
            at += 3;
            // Kinds 1 and 2 carry four bytes and kind 3 two. Kind 4 counts two-byte units: a count
            // of 6 takes 3 + 4 + 12 = 19 bytes in all. Other kinds count bytes.
            if (kind == 0x01 || kind == 0x02)
                at += 4;
            else if (kind == 0x03)
                at += 2;
            else if (kind == 0x04)
                at += 4 + 2 * size_t(u32(at));
            else
                at += 4 + size_t(u32(at));
            fields.push_back({block, tag, begin, at});
        }
        ++at;
        // An empty block is counted too, so TDepObject's own fields are in block 1, after the
        // empty block 0.
        ++block;
    }
    return fields;
}

// The tags of one class block.
inline std::vector<short> blockTags(const Bytes& bytes, size_t block) {
    // Stays empty both for a block without fields and for one that does not exist.
    std::vector<short> tags;
    for (const FieldAt& f : rootFields(bytes))
        if (f.block == block) tags.push_back(f.tag);
    return tags;
}

// The bytes with the field of that tag taken out of that block.
inline Bytes withoutField(const Bytes& bytes, size_t block, short tag) {
    for (const FieldAt& f : rootFields(bytes)) {
        if (f.block != block || f.tag != tag) continue;
        // Blocks end at a mark and carry no length, so nothing else needs adjusting after the cut.
        Bytes out(bytes.begin(), bytes.begin() + long(f.begin));
        out.insert(out.end(), bytes.begin() + long(f.end), bytes.end());
        return out;
    }
    // With no such field the bytes come back unchanged.
    return bytes;
}

// The bytes with a field inserted before the first field of that block.
inline Bytes withFieldFirst(const Bytes& bytes, size_t block, const Bytes& field) {
    for (const FieldAt& f : rootFields(bytes)) {
        // An empty block yields no entry to insert before, so it leaves the bytes as they were.
        if (f.block != block) continue;
        Bytes out(bytes.begin(), bytes.begin() + long(f.begin));
        out.insert(out.end(), field.begin(), field.end());
        out.insert(out.end(), bytes.begin() + long(f.begin), bytes.end());
        return out;
    }
    return bytes;
}

}  // namespace deptest
