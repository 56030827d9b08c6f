#pragma once
// Object queries and their results. Only the result row, as far as the query dependency records
// write it, is here so far.

#include "reposit/object/tverprop.h"
#include "reposit/platform/i18n/qvustring.h"

// One object version that a query found: its full version properties and a few fields of the
// object.
class TRepQueryResult : public TRepFatVersionProps {
  public:
    TRepQueryResult() = default;
    TRepQueryResult(const TRepQueryResult&) = default;
    ~TRepQueryResult() override = default;

    const QvUString& getObjComments() const { return m_objComments; }
    void setObjComments(const QvUString& text) { m_objComments = text; }
    const QvUString& getBizName() const { return m_bizName; }
    void setBizName(const QvUString& name) { m_bizName = name; }
    int getValid() const { return m_valid; }
    void setValid(int valid) { m_valid = valid; }
    int getInvalidated() const { return m_invalidated; }
    void setInvalidated(int invalidated) { m_invalidated = invalidated; }

  private:
    QvUString m_objComments;
    QvUString m_bizName;
    int m_valid = 0;
    int m_invalidated = 0;
};
