/*
 * Two small serializable value classes, each pairing a numeric id with one more detail: a thread
 * id or a user name. Both start out zeroed or empty, can be refilled through set or reset through
 * clear, and copy member by member. They differ in equality: the first compares both of its
 * numbers, the second its id alone.
 */
#pragma once
// Who a connection to the repository server is: the repository user and the server thread that
// serves it, and the proxy users acting through that connection.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

// The forward declaration is enough because the field tables are only declared in the classes; the
// source file that defines them includes the full template.
template <class T>
struct QvField;

// These numbers are passed to QV_IMPLEMENT_SERIAL as the class ids, so the two must stay distinct.
enum : unsigned short { CLASSID_RUserThreadID = 2013, CLASSID_RProxyUserInfo = 2024 };

class RUserThreadID : public TObject {
    QV_DECLARE_SERIAL(RUserThreadID)

  public:
    RUserThreadID() = default;
    RUserThreadID(uint32_t repUserID, uint32_t threadID) : m_repUserID(repUserID), m_threadID(threadID) {}
    RUserThreadID(const RUserThreadID&) = default;
    RUserThreadID& operator=(const RUserThreadID&) = default;
    ~RUserThreadID() override;

    void set(uint32_t repUserID, uint32_t threadID) {
        m_repUserID = repUserID;
        m_threadID = threadID;
    }
    // Gives the same state as default construction, so a cleared object equals a new one.
    void clear() { set(0, 0); }
    uint32_t getRepUserID() const { return m_repUserID; }
    void setRepUserID(uint32_t id) { m_repUserID = id; }
    uint32_t getThreadID() const { return m_threadID; }
    void setThreadID(uint32_t id) { m_threadID = id; }

    // Both numbers must match: user 5 on thread 10 differs from user 5 on thread 11.
    int operator==(const RUserThreadID& other) const {
        return m_repUserID == other.m_repUserID && m_threadID == other.m_threadID ? 1 : 0;
    }
    int operator!=(const RUserThreadID& other) const { return *this == other ? 0 : 1; }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    static const QvField<RUserThreadID> s_fields[];
    uint32_t m_repUserID = 0;
    uint32_t m_threadID = 0;
};

class RProxyUserInfo : public TObject {
    QV_DECLARE_SERIAL(RProxyUserInfo)

  public:
    RProxyUserInfo() = default;
    // userName: null gives an empty name.
    RProxyUserInfo(uint32_t userId, const QvUChar* userName);
    RProxyUserInfo(const RProxyUserInfo&) = default;
    RProxyUserInfo& operator=(const RProxyUserInfo&) = default;
    ~RProxyUserInfo() override;

    void set(uint32_t userId, const QvUChar* userName);
    void clear();
    uint32_t getUserId() const { return m_userId; }
    const QvUString& getUserName() const { return m_userName; }

    // The id alone identifies a proxy user; names are not compared.
    int operator==(const RProxyUserInfo& other) const { return m_userId == other.m_userId ? 1 : 0; }
    // Follows the id-only equality above, so id 7 with two different names gives 0 here.
    int operator!=(const RProxyUserInfo& other) const { return *this == other ? 0 : 1; }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    // Static and shared by all instances; as a member it can name the private fields below.
    static const QvField<RProxyUserInfo> s_fields[];
    uint32_t m_userId = 0;
    QvUString m_userName;
};
