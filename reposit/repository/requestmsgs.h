#pragma once
// The generic request and reply between a client and the repository server, the reply that the
// server streams in parts, and the error report sent back in place of a result. The host gives
// the request and reply words their meaning; the library only carries them.

#include <cstdint>
#include <memory>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/object/basictypes.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repositmsgs.h"
#include "reposit/repository/usrthrid.h"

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

// ---- login and lock messages ----

class RConnectionRecord;
class RIntLockRecord;
class TRepTable;
class TRepShortCut;
class TRepositObject;

enum : unsigned short {
    CLASSID_RLoginMsg = 2004,
    CLASSID_RLockRequestMsg = 2005,
    CLASSID_RLockUsersMsg = 2006,
    CLASSID_RArchiveLogMsg = 2007,
    CLASSID_RBrowsrChildReqMsg = 2009,
    CLASSID_RDependencyReqMsg = 2014,
    CLASSID_RExpressionReqMsg = 2015,
    CLASSID_RMiscSessReqMsg = 2016,
    CLASSID_RTargLogReqMsg = 2017,
    CLASSID_RGenReqReplyMsg = 2018,
    CLASSID_RLoginReply = 2020,
    CLASSID_RMultiFindIdReq = 2021,
    CLASSID_RRepServerInfo = 141,
    CLASSID_RMultiFetchReq = 315,
    CLASSID_RMultiFetchReply = 316,
    CLASSID_RMultiFetchMsg = 317,
    CLASSID_RPreSaveChkElem = 318,
    CLASSID_RPreSaveChkReplyElem = 319,
    CLASSID_RPreSaveChkMsg = 320,
    CLASSID_RMultiUnlockReqElem = 321,
    CLASSID_RMultiUnlockMsg = 322,
    CLASSID_RMultiGetObjName = 323,
    CLASSID_RMultiNextSeq = 324,
};

// A client's login to a repository. The password (or key) travels in it; nothing in the library
// logs, dumps or shows it.
class RLoginMsg : public RTransport {
    QV_DECLARE_SERIAL(RLoginMsg)

  public:
    RLoginMsg() = default;
    // Every member but the connection options, which start at 0 in the copy.
    RLoginMsg(const RLoginMsg& other);
    // Both wipe the password they drop.
    RLoginMsg& operator=(const RLoginMsg& other);
    ~RLoginMsg() override;

    // Sets the seven members named, and the key flag and connection options to 0; the versions
    // and the server-process flag keep their values. Returns 0.
    int init(const QvUString& userID, const QvUString& passwd, const QvUString& appName,
             const QvUString& repositName, unsigned clientType, unsigned serverMode, unsigned sesOverridFlag);

    const QvUString* getUserID() const { return &m_userID; }
    const QvUString* getPasswd() const { return &m_passwd; }
    const QvUString* getAppName() const { return &m_appName; }
    const QvUString* getRepositName() const { return &m_repositName; }
    unsigned getServerMode() const { return m_serverMode; }
    unsigned getSesOverridFlag() const { return m_sesOverridFlag; }
    unsigned getClientType() const { return m_clientType; }
    unsigned getRepVersion() const { return m_repVersion; }
    unsigned getDataVersion() const { return m_dataVersion; }
    int getIsQvServer() const { return m_isQvServer; }
    int getPasswordIsKey() const { return m_passwordIsKey; }
    unsigned getCnxOptions() const { return m_cnxOptions; }
    void setRepVersion(unsigned v) { m_repVersion = v; }
    void setDataVersion(unsigned v) { m_dataVersion = v; }
    void setIsQvServer(int v) { m_isQvServer = v; }
    void setPasswordIsKey(int v) { m_passwordIsKey = v; }
    void setCnxOptions(unsigned v) { m_cnxOptions = v; }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    static const QvField<RLoginMsg> s_fields[];
    QvUString m_userID;
    QvUString m_passwd;
    QvUString m_appName;
    QvUString m_repositName;
    // The sender sets the numbers before sending; they start at 0 rather than unset.
    unsigned int m_serverMode = 0;
    unsigned int m_clientType = 0;
    unsigned int m_sesOverridFlag = 0;
    unsigned int m_repVersion = 0;
    unsigned int m_dataVersion = 0;
    int m_isQvServer = 0;
    int m_passwordIsKey = 0;
    unsigned int m_cnxOptions = 0;
};

// The lock types of the repository's lock manager and their names.
class RLKMLockType {
  public:
    enum eLockType : int {
        eInvalid = 0,
        eInUse = 1,
        eWriteIntent = 2,
        eExecute = 4,
        eShared = 5,
        eExclusive = 6,
        eSubtreeShare = 7,
        eSubtreeExclusive = 8,
        eSubtreeIntentShared = 9,
        eSubtreeIntentExclusive = 10,
        eSubtreeWriteIntent = 11,
        eSubtreeIntentWrite = 12,
    };

    explicit RLKMLockType(eLockType type = eInvalid) : m_lockType(type) {}
    RLKMLockType(const RLKMLockType&) = default;
    RLKMLockType& operator=(const RLKMLockType&) = default;
    eLockType getLockType() const { return m_lockType; }

    // The name of type; a code outside 1..12 gives the name of code 0. The texts are built once,
    // on first use, and live as long as the process.
    static const QvUString& getLockTypeString(eLockType type);
    static const char* getLockTypeASCIIString(eLockType type);

  private:
    eLockType m_lockType;
};

class RLockRequestMsg : public RTransport {
    QV_DECLARE_SERIAL(RLockRequestMsg)

  public:
    RLockRequestMsg() = default;
    RLockRequestMsg(const RLockRequestMsg&) = default;
    RLockRequestMsg& operator=(const RLockRequestMsg&) = default;
    ~RLockRequestMsg() override;

    // Sets the identity, the lock type and the request flag; the further numbers keep their
    // values. Returns 0.
    int init(const RObjectID& objectID, RLKMLockType::eLockType lockType, int requestFlag);

    const RObjectID& getObjectID() const { return m_objectID; }
    RLKMLockType::eLockType getLockType() const { return static_cast<RLKMLockType::eLockType>(m_lockType); }
    int getRequestFlag() const { return m_requestFlag; }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int value4 = 0;  // set by the host before sending
    int value5 = 0;

  private:
    static const QvField<RLockRequestMsg> s_fields[];
    RObjectID m_objectID;
    unsigned int m_lockType = 0;
    int m_requestFlag = -1;
};

// The answer that lists lock records and the connections of the users who hold them. The lists
// and every record in them are the message's; a reader that keeps a record removes it first.
class RLockUsersMsg : public RTransport {
    QV_DECLARE_SERIAL(RLockUsersMsg)

  public:
    RLockUsersMsg();
    // Nothing copies this answer; refusing a copy keeps one owner per record.
    RLockUsersMsg(const RLockUsersMsg&) = delete;
    RLockUsersMsg& operator=(const RLockUsersMsg&) = delete;
    ~RLockUsersMsg() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    RWTPtrOrderedVector<RConnectionRecord> connections;
    RWTPtrOrderedVector<RIntLockRecord> lockRecords;

  private:
    static const QvField<RLockUsersMsg> s_fields[];
};

class RArchiveLogMsg : public RTransport {
    QV_DECLARE_SERIAL(RArchiveLogMsg)

  public:
    RArchiveLogMsg() = default;
    explicit RArchiveLogMsg(const QvUString& text) : text(text) {}
    RArchiveLogMsg(const RArchiveLogMsg&) = default;
    RArchiveLogMsg& operator=(const RArchiveLogMsg&) = default;
    ~RArchiveLogMsg() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    QvUString text;

  private:
    static const QvField<RArchiveLogMsg> s_fields[];
};

// ---- browse and request messages ----
// Numbers only; the host and the server give them their meaning. Fields a constructor leaves
// unset start at 0.

class RBrowsrChildReqMsg : public RTransport {
    QV_DECLARE_SERIAL(RBrowsrChildReqMsg)

  public:
    RBrowsrChildReqMsg() = default;
    RBrowsrChildReqMsg(RObjectID id, unsigned a, int b) : objectID(std::move(id)), value2(a), value4(b) {}
    RBrowsrChildReqMsg(RObjectID id, unsigned a, int b, unsigned c)
        : objectID(std::move(id)), value2(a), value3(c), value4(b) {}
    RBrowsrChildReqMsg(const RBrowsrChildReqMsg&) = default;
    RBrowsrChildReqMsg& operator=(const RBrowsrChildReqMsg&) = default;
    ~RBrowsrChildReqMsg() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The object whose children are asked for; valueN is written under tag N.
    RObjectID objectID;
    unsigned int value2 = 0;
    unsigned int value3 = 0;
    int value4 = 0;
    unsigned int value5 = 0;
    unsigned int value6 = 0;

  private:
    static const QvField<RBrowsrChildReqMsg> s_fields[];
};

class RDependencyReqMsg : public RTransport {
    QV_DECLARE_SERIAL(RDependencyReqMsg)

  public:
    RDependencyReqMsg() = default;
    RDependencyReqMsg(int a, unsigned v) : value1(a), value3(v) {}
    RDependencyReqMsg(int a, int b, unsigned v) : value1(a), value2(b), value3(v) {}
    RDependencyReqMsg(const RDependencyReqMsg&) = default;
    RDependencyReqMsg& operator=(const RDependencyReqMsg&) = default;
    ~RDependencyReqMsg() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int value1 = 0;
    int value2 = 0;
    unsigned int value3 = 0;

  private:
    static const QvField<RDependencyReqMsg> s_fields[];
};

class RExpressionReqMsg : public RTransport {
    QV_DECLARE_SERIAL(RExpressionReqMsg)

  public:
    RExpressionReqMsg() = default;
    explicit RExpressionReqMsg(int a) : value1(a) {}
    RExpressionReqMsg(const RExpressionReqMsg&) = default;
    RExpressionReqMsg& operator=(const RExpressionReqMsg&) = default;
    ~RExpressionReqMsg() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int value1 = 0;

  private:
    static const QvField<RExpressionReqMsg> s_fields[];
};

class RMiscSessReqMsg : public RTransport {
    QV_DECLARE_SERIAL(RMiscSessReqMsg)

  public:
    RMiscSessReqMsg() = default;
    RMiscSessReqMsg(int a, int b) : value1(a), value2(b) {}
    RMiscSessReqMsg(int a, int b, int c) : value1(a), value2(b), value3(c) {}
    RMiscSessReqMsg(const RMiscSessReqMsg&) = default;
    RMiscSessReqMsg& operator=(const RMiscSessReqMsg&) = default;
    ~RMiscSessReqMsg() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int value1 = 0;
    int value2 = 0;
    int value3 = 0;

  private:
    static const QvField<RMiscSessReqMsg> s_fields[];
};

class RTargLogReqMsg : public RTransport {
    QV_DECLARE_SERIAL(RTargLogReqMsg)

  public:
    RTargLogReqMsg() = default;
    // The fifth argument goes to tag 6 and the sixth to tag 5: senders rely on that order.
    RTargLogReqMsg(int a, int b, int c, int d, int e, int f)
        : value1(a), value2(b), value3(c), value4(d), value5(f), value6(e) {}
    RTargLogReqMsg(const RTargLogReqMsg&) = default;
    RTargLogReqMsg& operator=(const RTargLogReqMsg&) = default;
    ~RTargLogReqMsg() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // valueN is written under tag N.
    int value1 = 0;
    int value2 = 0;
    int value3 = 0;
    int value4 = 0;
    int value5 = 0;
    int value6 = 0;

  private:
    static const QvField<RTargLogReqMsg> s_fields[];
};

// ---- generic request-reply and server information ----

// Objects of any kind in numbered slots. An owning record (always so after reading) deletes its
// objects; objects lent by the agent cache always go back to that cache.
class RGenReqReplyMsg : public TObject {
    QV_DECLARE_SERIAL(RGenReqReplyMsg)

  public:
    explicit RGenReqReplyMsg(unsigned capacity = 10, int ownership = 0);
    // The library never copies one; a copy would share the slots' objects.
    RGenReqReplyMsg(const RGenReqReplyMsg&) = delete;
    RGenReqReplyMsg& operator=(const RGenReqReplyMsg&) = delete;
    ~RGenReqReplyMsg() override;

    // Releases the objects held, then starts afresh with capacity empty slots.
    void reset(unsigned capacity, int ownership);
    void setObjectOwnership(int ownership) { m_ownership = ownership; }
    // Stores object in slot index, growing the record when index is past its capacity. An object
    // already in the slot is replaced without being released. 0; -1 (reported) for an index too
    // large to grow to.
    [[nodiscard]] int insertObjectAt(unsigned index, TObject* object);
    // The slot's object (still the record's), or null: past the capacity, empty, or not of kind.
    TObject* getObjectAt(unsigned index, const TRuntimeClass* kind) const;
    // As getObjectAt, but the object leaves its slot and the caller owns it.
    TObject* removeObjectAt(unsigned index, const TRuntimeClass* kind);

    unsigned getCapacity() const { return m_capacity; }
    unsigned getUsedCount() const { return m_usedCount; }
    int getOwnership() const { return m_ownership; }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    void releaseObjects();
    void fillVectorWithNull();

    RWTValOrderedVector<TObject*> m_slots;
    unsigned int m_capacity = 0;
    int m_ownership = 0;
    unsigned int m_usedCount = 0;
};

// The details of a repository agent, carried for the host.
class RRepServerInfo : public TObject {
    QV_DECLARE_SERIAL(RRepServerInfo)

  public:
    RRepServerInfo() = default;
    RRepServerInfo(const RRepServerInfo&) = default;
    RRepServerInfo& operator=(const RRepServerInfo&) = default;
    ~RRepServerInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // textN and valueN are written under tag N.
    QvUString text1;
    QvUString text2;
    unsigned int value3 = 0;
    QvUString text4;
    QvUString text5;
    QvUString text6;
    unsigned int value7 = 0;
    unsigned int value8 = 0;

  private:
    static const QvField<RRepServerInfo> s_fields[];
};

// ---- multi-object fetch and login reply ----

// One element of a multi-object fetch: which object, where, which version, as of when, under
// which lock and shortcut rules.
class RMultiFetchReq : public TObject {
    QV_DECLARE_SERIAL(RMultiFetchReq)

  public:
    RMultiFetchReq() = default;
    RMultiFetchReq(const RMultiFetchReq&) = default;
    RMultiFetchReq& operator=(const RMultiFetchReq&) = default;
    ~RMultiFetchReq() override;

    // The eight numbers to 0; the text stays.
    void clear();

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    unsigned int subjectId = 0;
    unsigned int objectId = 0;
    unsigned int versionNumber = 0;
    unsigned int objectType = 0;
    unsigned int shortcutMode = 0;
    QvUString text;
    unsigned int lockType = 0;
    unsigned int objectSubType = 0;
    unsigned int utcRefTime = 0;

  private:
    static const QvField<RMultiFetchReq> s_fields[];
};

// One answer of a multi-object fetch. It owns its object, shortcut and error; a caller that keeps
// one clears the field before deleting the reply.
class RMultiFetchReply : public TObject {
    QV_DECLARE_SERIAL(RMultiFetchReply)

  public:
    RMultiFetchReply() = default;
    // The library never copies one; a copy would share the owned objects.
    RMultiFetchReply(const RMultiFetchReply&) = delete;
    RMultiFetchReply& operator=(const RMultiFetchReply&) = delete;
    // Objects lent by the agent cache go back to it; the rest are deleted.
    ~RMultiFetchReply() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int status = 0;
    TRepTable* object = nullptr;      // owned
    TRepShortCut* shortcut = nullptr;  // owned
    RErrorMsg* error = nullptr;       // owned

  private:
    void releaseObject();
    void releaseShortcut();
};

// A whole request list and a whole reply list; the message owns both and their elements.
class RMultiFetchMsg : public TObject {
    QV_DECLARE_SERIAL(RMultiFetchMsg)

  public:
    RMultiFetchMsg() = default;
    RMultiFetchMsg(const RMultiFetchMsg&) = delete;
    RMultiFetchMsg& operator=(const RMultiFetchMsg&) = delete;
    ~RMultiFetchMsg() override;

    // Forgets both lists without deleting them: the caller took them over.
    void clear();
    RWTPtrOrderedVector<RMultiFetchReq>* getRequests() const { return m_requests.get(); }
    RWTPtrOrderedVector<RMultiFetchReply>* getReplies() const { return m_replies.get(); }
    // The message takes list over (null removes it); a list it held is deleted with its elements.
    void setRequests(RWTPtrOrderedVector<RMultiFetchReq>* list);
    void setReplies(RWTPtrOrderedVector<RMultiFetchReply>* list);

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    std::unique_ptr<RWTPtrOrderedVector<RMultiFetchReq>> m_requests;
    std::unique_ptr<RWTPtrOrderedVector<RMultiFetchReply>> m_replies;
};

// The server's answer to a login, carried for the host.
class RLoginReply : public TObject {
    QV_DECLARE_SERIAL(RLoginReply)

  public:
    RLoginReply() = default;
    RLoginReply(const RLoginReply&) = default;
    RLoginReply& operator=(const RLoginReply&) = default;
    ~RLoginReply() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // valueN and textN are written under tag N; the rest start at 0 rather than unset.
    unsigned int value1 = 0;
    RUserThreadID userThreadID;  // tag 2
    unsigned int value3 = 0;
    int value4 = 0;  // written unsigned, read signed: the same 32 bits
    unsigned int value5 = 0;
    unsigned int value6 = 0;
    int value7 = 0;
    QvUString text8;
    int value9 = 0;  // as value4
    unsigned int value11 = 0;
    unsigned int value12 = 0;

  private:
    static const QvField<RLoginReply> s_fields[];
};

// ---- pre-save check, unlock, name, sequence and find ----

// One object about to be saved, as the server needs it to check the save.
class RPreSaveChkElem : public TObject {
    QV_DECLARE_SERIAL(RPreSaveChkElem)

  public:
    RPreSaveChkElem() = default;
    RPreSaveChkElem(const RPreSaveChkElem&) = default;
    RPreSaveChkElem& operator=(const RPreSaveChkElem&) = default;
    ~RPreSaveChkElem() override;

    void clear();
    // Fills the element from object for saveAction; what is missing is reported and the element
    // keeps what it could take. 1 when filled, 0 for a null object.
    [[nodiscard]] int init(TRepositObject* object, unsigned saveAction);

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    unsigned int objectId = 0;
    unsigned int objectType = 0;
    unsigned int saveAction = 0;
    int isShortcut = 0;
    QvUString name;
    QvUString dbdName;
    QvUString businessName;
    QvUString lastSaved;
    unsigned int kindValue = 0;
    unsigned int versionNumber = 0;
    int isInvalidated = 0;
    unsigned int objectSubType = 0;

  private:
    static const QvField<RPreSaveChkElem> s_fields[];
};

// The server's verdict on one pre-save check.
class RPreSaveChkReplyElem : public TObject {
    QV_DECLARE_SERIAL(RPreSaveChkReplyElem)

  public:
    RPreSaveChkReplyElem() = default;
    RPreSaveChkReplyElem(const RPreSaveChkReplyElem&) = default;
    RPreSaveChkReplyElem& operator=(const RPreSaveChkReplyElem&) = default;
    ~RPreSaveChkReplyElem() override;

    void clear();

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    unsigned int replyValue = 0;
    unsigned int resultCode = 0;
    QvUString replyText;
    QvUString message;

  private:
    static const QvField<RPreSaveChkReplyElem> s_fields[];
};

// Checks and verdicts, the verdict at position i answering the check at position i. The message
// owns both lists and their elements.
class RPreSaveChkMsg : public TObject {
    QV_DECLARE_SERIAL(RPreSaveChkMsg)

  public:
    RPreSaveChkMsg() = default;
    RPreSaveChkMsg(const RPreSaveChkMsg&) = delete;
    RPreSaveChkMsg& operator=(const RPreSaveChkMsg&) = delete;
    ~RPreSaveChkMsg() override;

    RWTPtrOrderedVector<RPreSaveChkElem>* getChecks() const { return m_checks.get(); }
    RWTPtrOrderedVector<RPreSaveChkReplyElem>* getVerdicts() const { return m_verdicts.get(); }
    // The message takes list over (null removes it); a list it held is deleted with its elements.
    void setChecks(RWTPtrOrderedVector<RPreSaveChkElem>* list);
    void setVerdicts(RWTPtrOrderedVector<RPreSaveChkReplyElem>* list);

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    unsigned int value1 = 0;
    unsigned int value2 = 0;

  private:
    std::unique_ptr<RWTPtrOrderedVector<RPreSaveChkElem>> m_checks;
    std::unique_ptr<RWTPtrOrderedVector<RPreSaveChkReplyElem>> m_verdicts;
};

class RMultiUnlockReqElem : public TObject {
    QV_DECLARE_SERIAL(RMultiUnlockReqElem)

  public:
    RMultiUnlockReqElem() = default;
    RMultiUnlockReqElem(const RMultiUnlockReqElem&) = default;
    RMultiUnlockReqElem& operator=(const RMultiUnlockReqElem&) = default;
    ~RMultiUnlockReqElem() override;

    // Equal when the identities are (versions aside).
    int operator==(const RMultiUnlockReqElem& other) const { return id == other.id; }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    RObjectID id;
    unsigned int unlockValue = 0;

  private:
    static const QvField<RMultiUnlockReqElem> s_fields[];
};

class RMultiUnlockMsg : public TObject {
    QV_DECLARE_SERIAL(RMultiUnlockMsg)

  public:
    RMultiUnlockMsg() = default;
    RMultiUnlockMsg(const RMultiUnlockMsg&) = delete;
    RMultiUnlockMsg& operator=(const RMultiUnlockMsg&) = delete;
    ~RMultiUnlockMsg() override;

    // Forgets both lists without deleting them: the caller took them over.
    void clear();
    RWTPtrOrderedVector<RMultiUnlockReqElem>* getElements() const { return m_elements.get(); }
    RWTValOrderedVector<unsigned int>* getValues() const { return m_values.get(); }
    // The message takes list over (null removes it); a list it held is deleted with its elements.
    void setElements(RWTPtrOrderedVector<RMultiUnlockReqElem>* list);
    void setValues(RWTValOrderedVector<unsigned int>* list);

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    std::unique_ptr<RWTPtrOrderedVector<RMultiUnlockReqElem>> m_elements;
    std::unique_ptr<RWTValOrderedVector<unsigned int>> m_values;
};

class RMultiGetObjName : public TObject {
    QV_DECLARE_SERIAL(RMultiGetObjName)

  public:
    RMultiGetObjName() = default;
    RMultiGetObjName(const RMultiGetObjName&) = default;
    RMultiGetObjName& operator=(const RMultiGetObjName&) = default;
    ~RMultiGetObjName() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    QvUString name;
    unsigned int nameValue = 0;

  private:
    static const QvField<RMultiGetObjName> s_fields[];
};

// A request for count consecutive new ids of a named sequence; the server answers firstId.
class RMultiNextSeq : public TObject {
    QV_DECLARE_SERIAL(RMultiNextSeq)

  public:
    RMultiNextSeq() = default;
    RMultiNextSeq(const char* seqName, unsigned count);
    // The library never copies one; the name buffer has one owner.
    RMultiNextSeq(const RMultiNextSeq&) = delete;
    RMultiNextSeq& operator=(const RMultiNextSeq&) = delete;
    ~RMultiNextSeq() override;

    // Copies name (reported when null, which leaves no name).
    void setSeqName(const char* name);
    // The name, or null when none was set; the record's.
    const char* getSeqName() const { return m_seqName; }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    unsigned int count = 0;
    unsigned int firstId = 0;

  private:
    static const QvField<RMultiNextSeq> s_fields[];
    char* m_seqName = nullptr;  // owned, new[]
};

// One element of a sorted list with which a client finds object ids by name or has names made
// unique. Ordered by folder, type, name and extra name (names ignoring case); the found id and the
// business name take no part in order or equality.
class RMultiFindIdReq : public TObject {
    QV_DECLARE_SERIAL(RMultiFindIdReq)

  public:
    RMultiFindIdReq() = default;
    // The business name stays empty in the copy.
    RMultiFindIdReq(const RMultiFindIdReq& other);
    RMultiFindIdReq& operator=(const RMultiFindIdReq&) = default;
    ~RMultiFindIdReq() override;

    int operator==(const RMultiFindIdReq& other) const;
    int operator<(const RMultiFindIdReq& other) const;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    unsigned int subjectId = 0;
    unsigned int objectId = 0;
    unsigned int objectType = 0;
    QvUString name;
    QvUString extraName;
    QvUString businessName;

  private:
    static const QvField<RMultiFindIdReq> s_fields[];
};
