#pragma once
// Row buffers of a deployment: one repository row as three arrays of typed column values
// (integer, text and date, in the column order of the table's SELECT text), serialisable so that
// rows cross between source, library and target. Each column carries bind descriptors that are
// sent with the first write of a batch only. And the state of one table fetch.

#include <cstdint>
#include <memory>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/qvdate.h"

template <class T>
struct QvField;

enum : unsigned short {
    CLASSID_bindInfo_t = 711,
    CLASSID_intParams_t = 714,
    CLASSID_cparams_t = 715,
    CLASSID_tparams_t = 716,
};

// No repository table has more columns of one kind than a row can hold.
constexpr unsigned kMaxBindColumns = 45;

class intParams_t : public TObject {
    QV_DECLARE_SERIAL(intParams_t)

  public:
    intParams_t() = default;
    intParams_t(const intParams_t&) = default;
    intParams_t& operator=(const intParams_t&) = default;
    ~intParams_t() override;
    // Writing clears sendBind: after the first write of a batch only the value travels.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t value = 0;
    int32_t bindInfo = 0;
    short bind3 = 0;
    short bind4 = 0;
    short bind5 = 0;
    mutable int32_t sendBind = 0;
    static const QvField<intParams_t> s_fields[];
};

class cparams_t : public TObject {
    QV_DECLARE_SERIAL(cparams_t)

  public:
    cparams_t() = default;
    cparams_t(const cparams_t& o);
    cparams_t& operator=(const cparams_t& o);
    ~cparams_t() override;
    // Copies text (not null) into the buffer, reallocating to its length plus one only when the
    // buffer is smaller.
    void set(const QvUChar* value);
    void freeText();
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    QvUChar* text = nullptr;  // owned, NUL-terminated; null when empty
    int32_t bindInfo = 0;
    int32_t capacity = 0;
    int32_t bind4 = 0;
    int32_t bind5 = 0;
    short bind6 = 0;
    mutable int32_t sendBind = 0;
    static const QvField<cparams_t> s_fields[];
};

class tparams_t : public TObject {
    QV_DECLARE_SERIAL(tparams_t)

  public:
    tparams_t() = default;
    tparams_t(const tparams_t&) = default;
    tparams_t& operator=(const tparams_t&) = default;
    ~tparams_t() override;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    QvDate date;
    int32_t bindInfo = 0;
    int32_t length = 0;  // 16 once a date was read
    int32_t bind4 = 0;
    int32_t bind5 = 0;
    short bind6 = 0;
    mutable int32_t sendBind = 0;
    static const QvField<tparams_t> s_fields[];
};

// One row. Equal only to itself.
class bindInfo_t : public TObject {
    QV_DECLARE_SERIAL(bindInfo_t)

  public:
    bindInfo_t() = default;
    bindInfo_t(const bindInfo_t& o);
    // Values only (integers, texts, dates); the descriptors stay. Counts must match (reported);
    // only the columns present in both are copied.
    bindInfo_t& operator=(const bindInfo_t& o);
    ~bindInfo_t() override;

    int operator==(const bindInfo_t& o) const { return this == &o; }
    // Room for the given columns of each kind (at most kMaxBindColumns each); counts stay 0.
    void init(unsigned intColumns, unsigned charColumns, unsigned dateColumns);
    // Room for the columns of a repository table as its catalogue record gives them (its text
    // columns, and its other columns as either integers or dates); 0, or -1 for an unknown table.
    [[nodiscard]] int init(unsigned tableId);
    // Frees the texts of the columns in use, then resetFirst.
    void reset();
    // The next write carries the bind descriptors again.
    void resetFirst();
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    std::unique_ptr<intParams_t[]> intCols;
    std::unique_ptr<cparams_t[]> charCols;
    std::unique_ptr<tparams_t[]> dateCols;
    uint32_t intCount = 0;
    uint32_t charCount = 0;
    uint32_t dateCount = 0;
    uint32_t intCapacity = 0;
    uint32_t charCapacity = 0;
    uint32_t dateCapacity = 0;
};

// The state of one table fetch. Not serialisable.
class TFetchCallbackInfo : public TObject {
  public:
    using RowHandler = int (*)(TFetchCallbackInfo* info, unsigned rows);
    TFetchCallbackInfo() = default;
    TFetchCallbackInfo(const TFetchCallbackInfo&) = default;
    TFetchCallbackInfo& operator=(const TFetchCallbackInfo&) = default;
    ~TFetchCallbackInfo() override;

    RowHandler callback = nullptr;
    int32_t state = 0;  // 1 before the first fetch; the host sets 4 when no rows are left
    int32_t batchSize = 0;
    void* owner = nullptr;  // the engine that receives the rows; not owned
    int32_t hostValue1 = 0;
    int32_t hostValue2 = 0;
    int32_t hostValue3 = 0;
};
