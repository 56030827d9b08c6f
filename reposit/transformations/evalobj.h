#pragma once
// Evaluation objects: the expressions of a transformation, each computing one output port. Only
// the members the transformation's queries and id shifts read are here so far; the archive form,
// copy and the expression pieces come with the expression objects.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepWidget;

class TEvalObject : public TRepositObject {
  public:
    // Expression types the transformation's queries tell apart.
    enum : int { EXPR_GROUPBY = 46, EXPR_RANKINDEX = 66 };

    TEvalObject() = default;
    TEvalObject(const TEvalObject&) = delete;
    TEvalObject& operator=(const TEvalObject&) = delete;
    ~TEvalObject() override = default;

    uint32_t getObjectId() const override { return m_expressionId; }

    uint32_t m_expressionId = 0;
    QvUString m_expression;
    int m_exprType = 1;
    uint32_t m_widgetId = 0;
    uint32_t m_outputFieldId = 0;
    QvUString m_exprDescription;
    TRepWidget* m_parent = nullptr;  // the owning transformation, not owned
};

// A port dependency: an output port that depends on an input port. Only its ids and order are
// here so far.
class TWidgetFieldDep : public TRepositObject {
  public:
    TWidgetFieldDep() = default;
    TWidgetFieldDep(const TWidgetFieldDep&) = delete;
    TWidgetFieldDep& operator=(const TWidgetFieldDep&) = delete;
    ~TWidgetFieldDep() override = default;

    // By output port id, then input port id.
    int operator<(const TRepositObject& other) const override {
        const auto* o = dynamic_cast<const TWidgetFieldDep*>(&other);
        if (o == nullptr) return 0;
        return m_outputFieldId != o->m_outputFieldId ? (m_outputFieldId < o->m_outputFieldId ? 1 : 0)
                                                     : (m_inputFieldId < o->m_inputFieldId ? 1 : 0);
    }

    uint32_t m_outputFieldId = 0;
    uint32_t m_inputFieldId = 0;
};
