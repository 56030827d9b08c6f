#pragma once
// One condition of a lookup: a lookup port, an operator and an input port. A plain record, never
// stored; lists of them belong to whoever builds them.

#include "reposit/platform/i18n/qvustring.h"

class TTableField;

class TLUCondition {
  public:
    TLUCondition() = default;
    TLUCondition(TTableField* input, TTableField* lookup, const QvUString& op)
        : m_inputField(input), m_lookupField(lookup), m_operator(op) {}
    TLUCondition(const TLUCondition&) = default;
    TLUCondition& operator=(const TLUCondition&) = default;
    ~TLUCondition() = default;

    // Same ports (by identity) and the same operator text.
    bool operator==(const TLUCondition& other) const {
        return m_inputField == other.m_inputField && m_lookupField == other.m_lookupField &&
               m_operator == other.m_operator;
    }

    TTableField* getInputField() const { return m_inputField; }
    TTableField* getLookupField() const { return m_lookupField; }
    QvUString getOperator() const { return m_operator; }
    void setInputField(TTableField* field) { m_inputField = field; }
    void setLookupField(TTableField* field) { m_lookupField = field; }
    void setOperator(const QvUString& op) { m_operator = op; }

  private:
    TTableField* m_inputField = nullptr;   // not owned
    TTableField* m_lookupField = nullptr;  // not owned
    QvUString m_operator;
};
