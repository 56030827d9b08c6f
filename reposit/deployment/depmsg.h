#pragma once
// The deployment message callback: everything a deployment or folder comparison shows or asks
// goes to the host through one process-wide function, questions and notices as OBJMGR_NOTIFY
// records whose items are newName_t. With the starter that hands a deployment to the target
// repository and the small helpers shared with the host.

#include <cstdint>
#include <memory>
#include <vector>

#include "reposit/deployment/depidpool.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

class TRepositoryBase;
class zostream;
class existingSubjectInfo_t;
class subjectInfo_t;
template <class T>
struct QvField;

enum : unsigned short { CLASSID_newName_t = 708, CLASSID_OBJMGR_NOTIFY = 718 };

// Message codes of the callback.
enum : short {
    DEPMSG_REPORT = 201,
    DEPMSG_NOTIFY = 295,
    DEPMSG_COMPARE_COUNTS = 297,
    DEPMSG_END = 300,
    DEPMSG_COMPARE_SUMMARY = 301,
    DEPMSG_COMPARE_TEXT = 302,
};

// One item of a question.
class newName_t : public TObject {
    QV_DECLARE_SERIAL(newName_t)

  public:
    newName_t() = default;
    newName_t(const newName_t&) = default;
    newName_t& operator=(const newName_t&) = default;
    ~newName_t() override;

    int operator==(const newName_t& o) const { return id == o.id && flag == o.flag; }
    // An item whose flag alone has bit 0x40 sorts last; otherwise by name, ignoring case.
    bool operator<(const newName_t& o) const;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t id = 0;
    QvUString name;
    QvUString newName;
    int32_t flag = 0;
    int32_t flags = 0;

  private:
    static const QvField<newName_t> s_fields[];
};

// A question or notice, and the host's reply.
class OBJMGR_NOTIFY : public TObject {
    QV_DECLARE_SERIAL(OBJMGR_NOTIFY)

  public:
    OBJMGR_NOTIFY() = default;
    OBJMGR_NOTIFY(const OBJMGR_NOTIFY& o);
    OBJMGR_NOTIFY& operator=(const OBJMGR_NOTIFY& o);
    ~OBJMGR_NOTIFY() override;

    // Replaces text by a copy of value (null: none).
    void setText(const QvUChar* value);
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int32_t kind = 0;
    int32_t cancel = 0;
    uint32_t answer = 0;
    QvUChar* text = nullptr;  // owned, null when absent
    uint32_t objectId = 0;
    int32_t objectType = 0;
    uint32_t destId = 0;
    int32_t destType = 0;
    uint32_t subjectType = 0;
    RWTPtrOrderedVector<newName_t> items{5};  // owned
    TRepositoryBase* repository = nullptr;    // not owned
    zostream* logStream = nullptr;            // not owned; a control-file host's comparison log

  private:
    static const QvField<OBJMGR_NOTIFY> s_fields[];
};

// The host's callback: code, integer, payload, repository, reply slot. The payload stays the
// sender's; a reply the host puts in the slot becomes the sender's.
using DeployMessageFP = int (*)(short code, int value, TObject* payload, TRepositoryBase* repository,
                                TObject*& reply);
// Stores the callback (null removes it). Process-wide, set before any deployment runs.
void setDeployMessageFP(DeployMessageFP callback);
// The callback's result, or -1 without touching reply when none is installed.
int sendDeployMessage(short code, int value, TObject* payload, TRepositoryBase* repository, TObject*& reply);
// Sends notice as code 295 and takes the host's reply: 0 with reply set, or -1 (reply null) when
// there is none or it is not an OBJMGR_NOTIFY (such a reply is freed).
[[nodiscard]] int sendDeployNotice(OBJMGR_NOTIFY& notice, std::unique_ptr<OBJMGR_NOTIFY>& reply);

// The old-to-new id maps a deployment started through it receives, one per seqMap row 0 to 61.
class RObjectManager {
  public:
    static constexpr unsigned kMaps = 62;
    RObjectManager();
    RObjectManager(const RObjectManager& o);
    RObjectManager& operator=(const RObjectManager& o);
    ~RObjectManager();

    // Deletes every entry of every map; 0.
    int resetAllSeqIds();
    // Empties the maps and lets the target repository run the deployment into them; its result,
    // or -1 (reported) without a target.
    [[nodiscard]] int copyObject(int destType, unsigned destId, int objectType, unsigned objectId,
                                 TRepositoryBase* source, TRepositoryBase* target, unsigned value);
    RWTPtrSortedVector<sequenceIdInfo_t>& map(unsigned row) { return m_maps[row]; }

  private:
    void copyFrom(const RObjectManager& o);
    std::vector<RWTPtrSortedVector<sequenceIdInfo_t>> m_maps;  // entries owned
};

// 1 when both handles denote the same repository (a null one is reported and gives 0).
int isSameRepository(const TRepositoryBase* a, const TRepositoryBase* b);
// The connection type a prefixed name carries (73 "Relational:", 74 "Application:", else 0) and
// the name without its prefix.
int parseCnxName(const QvUString& full, QvUString& name);
// The first record of list whose id is id, or null.
existingSubjectInfo_t* findExistingInfo(const RWTPtrOrderedVector<existingSubjectInfo_t>& list, unsigned id);
subjectInfo_t* findSubjInfo(const RWTPtrOrderedVector<subjectInfo_t>& list, unsigned id);
