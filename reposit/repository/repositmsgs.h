#pragma once
// RTransport: the common base of every message that travels on its own between a client and the
// repository server. It carries no data; its archive block is always empty, and a receiver
// checks that a root object it read is a kind of RTransport before treating it as a message.
// Also the cube reply, one such message.

#include <memory>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/serial/tobject.h"

class QvArchive;

enum : unsigned short { CLASSID_RTransport = 2001 };

class RTransport : public TObject {
    QV_DECLARE_SERIAL(RTransport)

  public:
    RTransport() = default;
    RTransport(const RTransport&) = default;
    RTransport& operator=(const RTransport&) = default;
    ~RTransport() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
};

// ---- the cube reply ----

enum : unsigned short { CLASSID_RCubeReplyMsg = 2019 };

// A list of numbers, two lists of objects and one further object, each present or not. The
// message owns the lists, every object in them and the single object.
class RCubeReplyMsg : public RTransport {
    QV_DECLARE_SERIAL(RCubeReplyMsg)

  public:
    RCubeReplyMsg() = default;
    // The library never copies one; a copy would share the owned lists and object.
    RCubeReplyMsg(const RCubeReplyMsg&) = delete;
    RCubeReplyMsg& operator=(const RCubeReplyMsg&) = delete;
    ~RCubeReplyMsg() override;

    RWTValOrderedVector<unsigned int>* getNumbers() const { return m_numbers.get(); }
    RWTPtrOrderedVector<TObject>* getFirstList() const { return m_firstList.get(); }
    RWTPtrOrderedVector<TObject>* getSecondList() const { return m_secondList.get(); }
    TObject* getItem() const { return m_item; }
    // Each setter takes what it is given over (null removes the field); what the field held
    // before is deleted.
    void setNumbers(RWTValOrderedVector<unsigned int>* numbers);
    void setFirstList(RWTPtrOrderedVector<TObject>* list);
    void setSecondList(RWTPtrOrderedVector<TObject>* list);
    void setItem(TObject* item);

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    std::unique_ptr<RWTValOrderedVector<unsigned int>> m_numbers;
    std::unique_ptr<RWTPtrOrderedVector<TObject>> m_firstList;
    std::unique_ptr<RWTPtrOrderedVector<TObject>> m_secondList;
    TObject* m_item = nullptr;  // owned
};
