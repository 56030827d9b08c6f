#pragma once
// Filter criteria and node information that the repository server and its clients exchange inside
// other archives. The library carries them; the programs that exchange them give them meaning.

#include <array>
#include <cstdint>
#include <memory>

#include "reposit/object/basictypes.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

enum : unsigned short {
    CLASSID_RFilterMsg = 1040,
    CLASSID_RNodeDepFilterMsg = 1041,
    CLASSID_RTimeFilterMsg = 1042,
    CLASSID_RNodeSpecificInfo = 1043,
};

// Fourteen optional lists of objects, known by their tags, and one optional object (tag 8). The
// message owns every list, every element and the object.
class RFilterMsg : public TObject {
    QV_DECLARE_SERIAL(RFilterMsg)

  public:
    // The list tags, in the order the lists are written and merged.
    static constexpr std::array<short, 14> kListTags{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14};
    static constexpr short kObjectTag = 8;

    RFilterMsg() = default;
    // Copies would share the owned lists; the lists move between messages only by appendMsg.
    RFilterMsg(const RFilterMsg&) = delete;
    RFilterMsg& operator=(const RFilterMsg&) = delete;
    ~RFilterMsg() override;

    // The list under tag (still the message's), or null when there is none or tag is no list tag.
    RWTPtrOrderedVector<TObject>* getList(short tag) const;
    // The message takes list over (null removes the list); a list it held goes with its elements.
    // 0; -1 (reported) when tag is no list tag, and list stays the caller's.
    [[nodiscard]] int setList(short tag, RWTPtrOrderedVector<TObject>* list);
    TObject* getObject() const { return m_object; }
    // Takes object over; the one held before is deleted.
    void setObject(TObject* object);

    // Moves every list of other into this message: appended to a list this message has, taken
    // whole where it has none. other keeps its tag-8 object and no lists. Nothing for null.
    void appendMsg(RFilterMsg* other);

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    using List = RWTPtrOrderedVector<TObject>;
    static int slotOf(short tag);

    std::array<std::unique_ptr<List>, 14> m_lists;
    TObject* m_object = nullptr;  // owned
    static const QvField<RFilterMsg> s_fields[];
};

// An optional list of integers, owned by the message until removeVector hands it out.
class RNodeDepFilterMsg : public TObject {
    QV_DECLARE_SERIAL(RNodeDepFilterMsg)

  public:
    RNodeDepFilterMsg() = default;
    // A copy gets a list of its own.
    RNodeDepFilterMsg(const RNodeDepFilterMsg& other);
    RNodeDepFilterMsg& operator=(const RNodeDepFilterMsg& other);
    ~RNodeDepFilterMsg() override;

    RWTValOrderedVector<int>* getVector() const { return m_list.get(); }
    // Takes list over (null removes the list).
    void setVector(RWTValOrderedVector<int>* list) { m_list.reset(list); }
    // The list, now the caller's, or null; the message holds none afterwards.
    RWTValOrderedVector<int>* removeVector() { return m_list.release(); }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    std::unique_ptr<RWTValOrderedVector<int>> m_list;
    static const QvField<RNodeDepFilterMsg> s_fields[];
};

class RTimeFilterMsg : public TObject {
    QV_DECLARE_SERIAL(RTimeFilterMsg)

  public:
    RTimeFilterMsg() = default;
    RTimeFilterMsg(const RTimeFilterMsg&) = default;
    RTimeFilterMsg& operator=(const RTimeFilterMsg&) = default;
    ~RTimeFilterMsg() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    QvUString text;

  private:
    static const QvField<RTimeFilterMsg> s_fields[];
};

class RNodeSpecificInfo : public TObject {
    QV_DECLARE_SERIAL(RNodeSpecificInfo)

  public:
    RNodeSpecificInfo() = default;
    RNodeSpecificInfo(const RNodeSpecificInfo&) = default;
    RNodeSpecificInfo& operator=(const RNodeSpecificInfo&) = default;
    ~RNodeSpecificInfo() override;

    void setUIntData1(uint32_t value) { m_value.setVal(value); }
    uint32_t getUIntData1() const { return m_value.getVal(); }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    static const QvField<RNodeSpecificInfo> s_fields[];
    QvUInteger m_value;
};
