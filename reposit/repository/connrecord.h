#pragma once
// One client connection to the repository server as the server lists it: its identity, a number
// and six texts that the host and the server agree on, and the proxy users acting through it.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/repository/usrthrid.h"

template <class T>
struct QvField;
template <class T>
struct QvFieldOps;

enum : unsigned short { CLASSID_RConnectionRecord = 2012 };

class RConnectionRecord : public TObject {
    QV_DECLARE_SERIAL(RConnectionRecord)

  public:
    RConnectionRecord();
    // Copies every member, the proxy list included.
    RConnectionRecord(const RConnectionRecord& other) = default;
    // Copies the identity, the number and the six texts; the proxy list stays as it was.
    RConnectionRecord& operator=(const RConnectionRecord& other);
    ~RConnectionRecord() override;

    // A null text leaves its member as it was; text7 and text8 are not touched.
    void set(const RUserThreadID& userThreadID, unsigned short shortField, const QvUString* text3,
             const QvUString* text4, const QvUString* text5, const QvUString* text6,
             RWTValOrderedVector<RProxyUserInfo> proxyUsers);

    const RUserThreadID& getUserThreadID() const { return m_userThreadID; }
    unsigned short getShortField() const { return m_shortField; }
    const RWTValOrderedVector<RProxyUserInfo>& getProxyUsers() const { return m_proxyUsers; }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Set by the host directly.
    QvUString text3;
    QvUString text4;
    QvUString text5;
    QvUString text6;
    QvUString text7;
    QvUString text8;

  private:
    static const QvField<RConnectionRecord> s_fields[];
    static const QvFieldOps<RConnectionRecord> s_proxyOps;
    static void writeProxyUsers(QvArchive& ar, const RConnectionRecord& record, short tag);
    static void readProxyUsers(QvArchive& ar, RConnectionRecord& record);
    static bool noProxyUsers(const RConnectionRecord& record);

    RUserThreadID m_userThreadID;
    unsigned short m_shortField = 0;
    RWTValOrderedVector<RProxyUserInfo> m_proxyUsers;
};
