#pragma once
// The generic request and reply between a client and the repository server, the reply that the
// server streams in parts, and the error report sent back in place of a result. The host gives
// the request and reply words their meaning; the library only carries them.

#include <cstdint>
#include <memory>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/object/basictypes.h"
#include "reposit/repository/repositmsgs.h"

enum : unsigned short { CLASSID_RRequestMsg = 2002, CLASSID_RReplyMsg = 2003, CLASSID_RErrorMsg = 2008 };

// The object list of a request or reply. It exists only once something is inserted or a list
// field is read, so a message without one writes no list at all. It owns its elements.
class RMsgObjectList {
  public:
    RMsgObjectList() = default;
    RMsgObjectList(const RMsgObjectList&) = delete;
    RMsgObjectList& operator=(const RMsgObjectList&) = delete;
    // Deletes every element, then the list.
    ~RMsgObjectList();

    // Takes ownership of object.
    void insert(TObject* object);
    // Borrowed element; null without a list; RWBoundsErr at or past the count.
    TObject* get(unsigned index) const;
    // The element leaves the list and the caller owns it; null without a list; RWBoundsErr at or
    // past the count.
    TObject* removeAt(unsigned index);
    unsigned count() const { return m_list ? static_cast<unsigned>(m_list->entries()) : 0; }
    // Forgets the elements without deleting them: whoever holds them keeps them.
    void clear();

    // The list as an array field under tag; nothing when there is no list.
    void write(QvArchive& ar, short tag) const;
    // The array field just announced replaces the list's elements.
    void read(QvArchive& ar);

  private:
    void destroyElements();

    std::unique_ptr<RWTValOrderedVector<TObject*>> m_list;
};

class RRequestMsg : public RTransport {
    QV_DECLARE_SERIAL(RRequestMsg)

  public:
    RRequestMsg() = default;
    // The message owns its objects; nothing copies a request, so a copy is refused rather than
    // leaving two owners of one list.
    RRequestMsg(const RRequestMsg&) = delete;
    RRequestMsg& operator=(const RRequestMsg&) = delete;
    ~RRequestMsg() override;

    // Appends object; the message owns it from now on.
    void insertTObject(TObject* object) { m_objects.insert(object); }
    TObject* getTObject(unsigned index) const { return m_objects.get(index); }
    // Takes the element out; the caller owns it.
    TObject* removeTObjectAt(unsigned index) { return m_objects.removeAt(index); }
    unsigned numTObjects() const { return m_objects.count(); }
    void clearTObjects() { m_objects.clear(); }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    unsigned int word1 = 0;
    unsigned int word2 = 0;
    unsigned int word3 = 0;
    unsigned int word4 = 0;

  private:
    RMsgObjectList m_objects;
};

class RReplyMsg : public RTransport {
    QV_DECLARE_SERIAL(RReplyMsg)

  public:
    RReplyMsg() = default;
    // As for the request: a reply owns its objects and is never copied.
    RReplyMsg(const RReplyMsg&) = delete;
    RReplyMsg& operator=(const RReplyMsg&) = delete;
    ~RReplyMsg() override;

    // Appends object; the message owns it from now on.
    void insertTObject(TObject* object) { m_objects.insert(object); }
    TObject* getTObject(unsigned index) const { return m_objects.get(index); }
    // Takes the element out; the caller owns it.
    TObject* removeTObject(unsigned index) { return m_objects.removeAt(index); }
    unsigned numTObjects() const { return m_objects.count(); }
    void clearTObjects() { m_objects.clear(); }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    unsigned int word1 = 0;
    unsigned int word2 = 0;
    unsigned int word3 = 0;
    unsigned int word4 = 0;
    unsigned int word5 = 0;
    unsigned int word6 = 0;

  private:
    RMsgObjectList m_objects;
};

// A reply written in parts: serialize writes the words and opens a one-element list holding an
// object vector; the writer then appends the result objects straight to the archive as they are
// produced; postserialize fixes the counts and closes everything. It is written under the
// reply's class id, so the receiver reads an ordinary RReplyMsg whose only object is a
// QvObjVecObj holding the results.
class RReplyMsgPart : public RReplyMsg {
    QV_DECLARE_SERIAL(RReplyMsgPart)

  public:
    RReplyMsgPart() = default;
    RReplyMsgPart(const RReplyMsgPart&) = delete;
    RReplyMsgPart& operator=(const RReplyMsgPart&) = delete;
    ~RReplyMsgPart() override;

    // Leaves the reply's block, its list and the vector inside it open.
    void serialize(QvArchive& ar) const override;
    // count: the objects appended to the archive since serialize.
    void postserialize(QvArchive& ar, unsigned count) const;

  private:
    // Handle of the reply's list; meaningful only between serialize and postserialize.
    mutable unsigned int m_arrayHandle = 0;
    mutable QvObjVecObjPart m_partVector;
};

class RErrorMsg : public RTransport {
    QV_DECLARE_SERIAL(RErrorMsg)

  public:
    RErrorMsg() = default;
    RErrorMsg(unsigned appErrno, unsigned code2, const QvUString& text1);
    RErrorMsg(const RErrorMsg&) = default;
    RErrorMsg& operator=(const RErrorMsg&) = default;
    ~RErrorMsg() override;

    // Each form assigns exactly the fields it names.
    void set(unsigned appErrno, unsigned code2);
    void set(unsigned appErrno, unsigned code2, const QvUString& text1);
    void set(unsigned appErrno, unsigned code2, unsigned code3, const QvUString& text1,
             const QvUString& text2);
    // The numbers are always copied out; a text only when this message's text is not empty, so an
    // empty text leaves the caller's string as it was.
    void get(unsigned& appErrno, unsigned& code2, QvUString& text1, QvUString& text2) const;
    void get(unsigned& appErrno, unsigned& code2, unsigned& code3, QvUString& text1, QvUString& text2) const;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    friend struct RErrorMsgFields;

    unsigned int m_appErrno = 0;
    unsigned int m_code2 = 0;
    unsigned int m_code3 = 0;  // for application error 4: the number of the message to show
    QvUString m_text1;
    QvUString m_text2;
};
