#pragma once
// Object queries: a named, secured object whose criteria find object versions; the criteria
// records; the result rows the host answers a query with; and the descriptions of the query
// language (parameters, their operators and inputs) that the repository serves, against which a
// query is validated. No SQL is made from criteria here: the host stores and runs them, with every
// value as data.

#include <cstdint>
#include <memory>
#include <vector>

#include "reposit/object/basictypes.h"
#include "reposit/object/tsecobj.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvfields.h"

class TDeepCopy;

// ---- descriptions of the query language ----

// A select-list entry (name and a number as text), or a named value a query may use as "$name".
class TQryNameValPair : public TObject {
    QV_DECLARE_SERIAL(TQryNameValPair)

  public:
    TQryNameValPair() = default;
    TQryNameValPair(const QvUString& name, const QvUString& value) : m_name(name), m_value(value) {}
    TQryNameValPair(const TQryNameValPair&) = default;
    TQryNameValPair& operator=(const TQryNameValPair&) = default;
    ~TQryNameValPair() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Names compare ignoring case.
    virtual int operator==(const TQryNameValPair& other) const;
    virtual int operator<(const TQryNameValPair& other) const;

    void set(const QvUString& name, const QvUString& value) {
        m_name = name;
        m_value = value;
    }
    // A new pair owned by the caller.
    TQryNameValPair* createDeepCopy() const { return new TQryNameValPair(*this); }
    const QvUString& getName() const { return m_name; }
    const QvUString& getValue() const { return m_value; }

  private:
    QvUString m_name;
    QvUString m_value;

    static const QvField<TQryNameValPair> s_fields[];
};

// One input of an operator: the kind of value it takes and its limits.
class TQryInputDesc : public TObject {
    QV_DECLARE_SERIAL(TQryInputDesc)

  public:
    enum : uint32_t { kSelectList = 1, kDate = 2, kString = 3, kInteger = 4 };
    enum : uint32_t { kValidateMax = 1, kValidateDate = 2, kValidateMin = 4 };

    TQryInputDesc() = default;
    // Copies own a deep copy of the name-value list.
    TQryInputDesc(const TQryInputDesc& other);
    TQryInputDesc& operator=(const TQryInputDesc& other);
    ~TQryInputDesc() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // 1 when an entry of the name-value list has that name, ignoring case.
    int containsNameValue(const QvUString& name) const;
    int isValidateMax() const { return (m_validationFlags & kValidateMax) ? 1 : 0; }
    int isValidateDate() const { return (m_validationFlags & kValidateDate) ? 1 : 0; }
    int isValidateMin() const { return (m_validationFlags & kValidateMin) ? 1 : 0; }

    QvUString m_name;
    uint32_t m_valueKind = 0;
    uint32_t m_maxValue = 0;
    uint32_t m_validationFlags = 0;
    RWTPtrOrderedVector<TQryNameValPair> m_nameValues;  // owned, with its entries
    uint32_t m_minValue = 0;
    uint32_t m_valueFlags = 0;

  private:
    static const QvField<TQryInputDesc> s_fields[];
};

// An operator of a parameter. Its inputs are referenced: those a host sets stay the host's; those
// the operator read from an archive are its own, shared with its copies and freed with the last.
class TQryParamOp : public TObject {
    QV_DECLARE_SERIAL(TQryParamOp)

  public:
    enum : uint32_t { kSingleValue = 1, kMultiValue = 2, kSingleInput = 4, kTwoInput = 8, kThreeInput = 16 };

    TQryParamOp() = default;
    TQryParamOp(const TQryParamOp&) = default;
    TQryParamOp& operator=(const TQryParamOp&) = default;
    ~TQryParamOp() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    virtual int operator==(const TQryParamOp& other) const { return m_operatorId == other.m_operatorId; }
    virtual int operator<(const TQryParamOp& other) const { return m_operatorId < other.m_operatorId; }

    // 3, 2 or 1 by the largest input flag set; 0 without one.
    unsigned getInputCount() const;
    int hasSingleValue() const { return (m_flags & kSingleValue) ? 1 : 0; }
    int hasMultiValue() const { return (m_flags & kMultiValue) ? 1 : 0; }
    int hasSingleInput() const { return (m_flags & kSingleInput) ? 1 : 0; }
    int hasTwoInput() const { return (m_flags & kTwoInput) ? 1 : 0; }
    int hasThreeInput() const { return (m_flags & kThreeInput) ? 1 : 0; }
    // Points the inputs at other descriptions, for a copy whose owner copied them.
    void remapInputs(const std::vector<std::pair<const TQryInputDesc*, TQryInputDesc*>>& map);

    uint32_t m_operatorId = 0;
    QvUString m_name;
    uint32_t m_flags = 0;
    RWTValOrderedVector<TQryInputDesc*> m_inputDescs;  // not owned

  private:
    // What this operator (and its copies) read from archives.
    std::shared_ptr<std::vector<std::unique_ptr<TQryInputDesc>>> m_readInputs;
};

// A parameter of the query language.
class TQryParam : public TObject {
    QV_DECLARE_SERIAL(TQryParam)

  public:
    TQryParam() = default;
    // Copies own deep copies of both lists; copied operators refer to the copy's own inputs.
    TQryParam(const TQryParam& other);
    TQryParam& operator=(const TQryParam& other);
    ~TQryParam() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    virtual int operator==(const TQryParam& other) const { return m_paramId == other.m_paramId; }
    virtual int operator<(const TQryParam& other) const { return m_paramId < other.m_paramId; }

    // 16 and 17 are the logical parameters, which take no operator.
    int isLogicalParam() const { return (m_paramId == 16 || m_paramId == 17) ? 1 : 0; }
    int isOpValidForParamType(uint32_t operatorId) const;
    // Takes ownership of the operator, kept in operator-id order.
    void insertOperator(TQryParamOp* op) { m_operators.insert(op); }

    uint32_t m_paramId = 0;
    QvUString m_name;
    QvUString m_extraText;
    RWTPtrOrderedVector<TQryInputDesc> m_inputDescs;  // owned, with its entries
    RWTPtrSortedVector<TQryParamOp> m_operators;      // owned, with its entries

  private:
    void copyLists(const TQryParam& other);
    static const QvField<TQryParam> s_fields[];
};

// ---- a query's criteria and results ----

class TRepQueryParam : public TObject {
    QV_DECLARE_SERIAL(TRepQueryParam)

  public:
    TRepQueryParam() = default;
    // Copies own deep copies of the value lists.
    TRepQueryParam(const TRepQueryParam& other);
    TRepQueryParam& operator=(const TRepQueryParam& other);
    ~TRepQueryParam() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Criteria compare by their position alone.
    virtual int operator==(const TRepQueryParam& other) const { return m_sequence == other.m_sequence; }
    virtual int operator<(const TRepQueryParam& other) const { return m_sequence < other.m_sequence; }

    // ---- validation: 1 valid, 0 not; messages go to m_errorText; saveOk says whether the
    // criterion may be saved as it is. ----
    // Full form: against the parameter's description and the chosen operator's.
    virtual int validate(const TQryParam* param, const TQryParamOp* op, int& saveOk,
                         const RWTPtrSortedVector<TQryNameValPair>* namedValues);
    // Finds the operator in the description, then the full form.
    [[nodiscard]] virtual int validate(const TQryParam* param, int& saveOk,
                                       const RWTPtrSortedVector<TQryNameValPair>* namedValues);
    // Starts the messages afresh, finds the description (its name goes to paramName), then the
    // description form without named values.
    virtual int validate(const RWTPtrOrderedVector<TQryParam>* params, QvUString& paramName, int& saveOk);
    int validateInputsForDateParam(const TQryParam* param, const TQryParamOp* op, int& saveOk);
    int validateValues(const TQryInputDesc* desc, const RWTValOrderedVector<QvUString>* values);
    int validateValue(const TQryInputDesc* desc, const QvUString& value);
    int validateSelectListValue(const TQryInputDesc* desc, const QvUString& value);
    int validateDateValue(const TQryInputDesc* desc, const QvUString& value);
    int validateStringValue(const TQryInputDesc* desc, const QvUString& value);
    int validateIntegerValue(const TQryInputDesc* desc, const QvUString& value);

    int isLogicalParam() const { return (m_paramId == 16 || m_paramId == 17) ? 1 : 0; }
    // A new criterion owned by the caller, with copies of every value list.
    TRepQueryParam* createDeepCopy() const;
    // Inserts a deep copy of every source criterion into the empty target.
    static void copyQueryParamList(const RWTPtrSortedVector<TRepQueryParam>* source,
                                   RWTPtrSortedVector<TRepQueryParam>* target);

    uint32_t m_paramId = 0;
    uint32_t m_sequence = 0;
    uint32_t m_extraValue = 0;
    uint32_t m_operatorId = 0;
    RWTPtrOrderedVector<QvUStringVector> m_valueLists;  // owned: one list of values per input
    QvUString m_errorText;

  private:
    void appendMessage(int message, ...);
};

// Replaces each "$name" value that the input declares by the supplied value of that name (ignoring
// case). 0 when every such value was resolved; else non-zero with message 22550 naming the last
// value that was not.
[[nodiscard]] int resolveNamedValues(const TQryInputDesc* desc, RWTValOrderedVector<QvUString>* values,
                                     const RWTPtrSortedVector<TQryNameValPair>* namedValues,
                                     QvUString& message);

// One object version a query found. Its texts and flags belong to this record alone: they are not
// archived, and a deep copy starts without them.
class TRepQueryResult : public TRepFatVersionProps {
    QV_DECLARE_SERIAL(TRepQueryResult)

  public:
    using VersionList = RWTPtrSortedVector<TRepVersionProps>;

    TRepQueryResult() = default;
    // Copies the texts and flags too, and gives the copy its own versions.
    TRepQueryResult(const TRepQueryResult& other);
    ~TRepQueryResult() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    void reset() override;
    TRepVersionProps* createDeepCopy() override;
    void replaceObject(const TRepVersionProps* source) override;
    void copyObject(const TRepVersionProps* source) override;
    using TRepFatVersionProps::operator=;
    using TRepVersionProps::operator<;
    // By object type, object id, folder and version.
    virtual int operator<(const TRepQueryResult& other) const;
    // The base's values, texts and flags; the versions stay this result's.
    virtual TRepQueryResult& operator=(const TRepQueryResult& other);

    // Inserts a deep copy of every source result into the empty target.
    static void copyQueryResultList(const RWTPtrSortedVector<TRepQueryResult>* source,
                                    RWTPtrSortedVector<TRepQueryResult>* target);

    const QvUString& getObjComments() const { return m_objComments; }
    void setObjComments(const QvUString& text) { m_objComments = text; }
    const QvUString& getBizName() const { return m_bizName; }
    void setBizName(const QvUString& name) { m_bizName = name; }
    int getValid() const { return m_valid; }
    void setValid(int valid) { m_valid = valid; }
    int getInvalidated() const { return m_invalidated; }
    void setInvalidated(int invalidated) { m_invalidated = invalidated; }
    // The further versions (owned by the result); null when it has none.
    VersionList* getVersions() const { return m_versions; }
    // Takes ownership of the list; the previous one is deleted.
    void setVersions(VersionList* versions);

  private:
    void deleteVersions();

    QvUString m_objComments;
    QvUString m_bizName;
    int m_valid = 0;
    int m_invalidated = 0;
    VersionList* m_versions = nullptr;  // owned, with its entries

    static const QvField<TRepQueryResult> s_fields[];
};

class TRepQuery : public TRepSecuredObject {
    QV_DECLARE_SERIAL(TRepQuery)

  public:
    enum : uint32_t { kObjectType = 93 };
    enum : uint32_t { kPublic = 1, kPrivate = 2 };
    using ParamList = RWTPtrSortedVector<TRepQueryParam>;
    using ResultList = RWTPtrSortedVector<TRepQueryResult>;

    TRepQuery();
    // Copies own deep copies of the criteria and results.
    TRepQuery(const TRepQuery& other);
    TRepQuery& operator=(const TRepQuery& other);
    ~TRepQuery() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    uint32_t getObjectType() const override { return kObjectType; }
    QvUString getObjectTypeName() const override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Every member but the lists, which stay this query's.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    [[nodiscard]] int updatePermissions(RWTPtrOrderedVector<TPermField>& permissions, zostream* log) override;
    int checkReservedWord(const QvUString& name) override;

    virtual int operator==(const TRepQuery& other) const { return getObjectId() == other.getObjectId(); }
    virtual int operator<(const TRepQuery& other) const { return getObjectId() < other.getObjectId(); }
    // Gives the query its default name.
    virtual void makeName();

    // A new query (owned by the caller) with the source's contents and a fresh object's state;
    // null when the copy failed.
    static TRepQuery* copyObjectWithoutLock(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine);

    uint32_t getQueryType() const { return m_queryType; }
    void setQueryType(uint32_t type) { m_queryType = type; }
    int isPublicQuery() const { return m_queryType == kPublic ? 1 : 0; }
    int isPrivateQuery() const { return m_queryType == kPrivate ? 1 : 0; }
    QvUString getQueryTypeName() const;
    const QvUString& getCreateTime() const { return m_createTime; }
    void setCreateTime(const QvUString& time) { m_createTime = time; }
    uint32_t getExtraValue() const { return m_extraValue; }
    void setExtraValue(uint32_t value) { m_extraValue = value; }
    void setAllowSave(int allow) { m_allowSave = allow; }
    int canSaveQuery() const { return m_allowSave; }

    // ---- names ----
    int canChangeQueryName(const QvUString& name, int checkDuplicates, uint32_t scope);
    int checkQueryName(const QvUString& name, int checkDuplicates, uint32_t scope);
    int checkGeneralName(const QvUString& name, QvUString& reason) const;
    // 1 when no other stored query has the name in the scope; 0 with the error set (22540, or
    // 22541 naming the type under a scope), also when the lookup failed.
    int checkDuplicateQueryName(const QvUString& name, uint32_t scope);

    // ---- criteria and results (owned by the query) ----
    void insertQueryParam(TRepQueryParam* param);
    // Takes out the first criterion with the same position, not deleting it: the caller owns what
    // is returned (null when none had the position).
    TRepQueryParam* removeQueryParam(const TRepQueryParam* param);
    unsigned getQueryParamCount() const { return static_cast<unsigned>(m_params.entries()); }
    const ParamList& getParams() const { return m_params; }
    const ResultList& getResults() const { return m_results; }
    void insertQueryResult(TRepQueryResult* result) { m_results.insert(result); }

    // Checks the name, the comments and every criterion against the descriptions; sets whether the
    // query may be saved and writes the report. 1 valid, 0 not.
    int validate(const RWTPtrOrderedVector<TQryParam>* params, int addSummary, QvUString& report);

    // ---- look-ups in a list of descriptions (linear, first match wins) ----
    static TQryParam* getQueryParamDetails(const RWTPtrOrderedVector<TQryParam>* params, uint32_t paramId);
    static TQryParamOp* getOperatorDetails(const RWTPtrOrderedVector<TQryParam>* params, uint32_t paramId,
                                           uint32_t operatorId);
    static TQryParamOp* getOperatorDetails(const TQryParam* param, uint32_t operatorId);

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    uint32_t m_queryType = kPrivate;
    QvUString m_createTime;
    uint32_t m_extraValue = 0;
    ParamList m_params;    // owned, with its entries
    ResultList m_results;  // owned, with its entries
    int m_allowSave = 1;

    static const TObjConvert* s_pObjConvArray;
    static const QvField<TRepQuery> s_fields[];
};
