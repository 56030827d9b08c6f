#pragma once
// Helpers for the message tests: whole messages to bytes and back through the root-object calls,
// the tags of one block, and a writer that puts arbitrary blocks under any class id (to feed the
// readers bytes that a newer, older or hostile peer would send).

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/tobject.h"

namespace msgs_test {

using Bytes = std::vector<char>;

inline Bytes toBytes(QvBufferArchive& w) {
    return Bytes(w.getBuffer(), w.getBuffer() + w.getSize());
}

// The root form of object.
inline Bytes writeRoot(const TObject& object) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    if (!w || w->writeRootObject(&object) != 0) return {};
    return toBytes(*w);
}

// The root read back from bytes, or null.
inline std::unique_ptr<TObject> readRoot(const Bytes& bytes) {
    char* copy = new char[bytes.size() ? bytes.size() : 1];
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    std::unique_ptr<QvBufferArchive> r(
        QvBufferArchive::newInstance(copy, static_cast<unsigned int>(bytes.size()), 0));
    if (!r) return nullptr;
    return std::unique_ptr<TObject>(r->readRootObject());
}

template <class T>
T* as(const std::unique_ptr<TObject>& object) {
    return dynamic_cast<T*>(object.get());
}

// The tags of block number `level` (0: the first block after the root part) of object's own
// archive form, in the order written.
inline std::vector<short> blockTags(const TObject& object, int level) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    object.serialize(*w);
    QvBufferArchive r(w->getBuffer(), w->getSize());
    for (int i = 0; i < level; ++i) {
        (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
        (void)r.readObjectEnd();    // the archive keeps the failure; the root read reports it
    }
    std::vector<short> tags;
    (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
    while (!r.isEndOfObject()) {
        tags.push_back(r.readTag());
        (void)r.skipField();  // the archive keeps the failure; the root read reports it
    }
    (void)r.readObjectEnd();  // the archive keeps the failure; the root read reports it
    return tags;
}

// Writes whatever `body` writes, under class id `classId`, as if it were an object of that class.
class ScriptedObject : public TObject {
  public:
    ScriptedObject(unsigned short classId, std::function<void(QvArchive&)> body)
        : m_record{"ScriptedObject", classId, nullptr, nullptr}, m_body(std::move(body)) {}
    TRuntimeClass* GetRuntimeClass() const override { return &m_record; }
    void serialize(QvArchive& ar) const override { m_body(ar); }

  private:
    mutable TRuntimeClass m_record;
    std::function<void(QvArchive&)> m_body;
};

inline Bytes writeScripted(unsigned short classId, std::function<void(QvArchive&)> body) {
    return writeRoot(ScriptedObject(classId, std::move(body)));
}

// An empty block, as the transport level of every message writes it.
inline void emptyBlock(QvArchive& ar) {
    ar.writeObjectBegin();
    ar.writeObjectEnd();
}

}  // namespace msgs_test
