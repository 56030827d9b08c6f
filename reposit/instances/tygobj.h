#pragma once
// Metadata exchange: the expressions behind a mapping's target ports and targets, written in
// terms of the mapping's sources. TYgParser parses a port expression, a filter condition or a
// router group condition with lookups that follow each referenced port back through the links
// to where its data starts, and writes the text back with every reference replaced by that
// port's own resolved expression (kept on the port). TYgTargetFldExpr and TYgTargetTblExpr are
// the records in which the results travel, one per repository row.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

template <class T>
struct QvField;
class TRepParser;
class TWidgetInstance;
class TWidgetField;
class TFilterInstance;
class TTableGroup;

class TYgParser {
  public:
    // instance must belong to a mapping; it is borrowed.
    explicit TYgParser(TWidgetInstance* instance);
    // The parser is owned: a TYgParser is never copied.
    TYgParser(const TYgParser&) = delete;
    TYgParser& operator=(const TYgParser&) = delete;
    virtual ~TYgParser();

    // Each: 1 with the result stored, or 0 with the mapping's metadata-exchange error flag set.
    // The port's expression goes to the port.
    [[nodiscard]] int parse(TWidgetField* port);
    // The filter condition goes to the filter instance.
    int parse(TFilterInstance* filter);
    // The condition is resolved; where its text is kept is the host's affair.
    int parse(TTableGroup* group);

  private:
    // 0 with the rewritten text in out, or -1 with the mapping's error flag set.
    [[nodiscard]] int resolve(const QvUString& text, QvUString& out);

    TRepParser* m_parser = nullptr;         // owned
    TWidgetInstance* m_instance = nullptr;  // not owned
};

// The expression behind one target port of a mapping (a row of OPB_TARG_FLD_EXPR).
class TYgTargetFldExpr : public TRepositObject {
    QV_DECLARE_SERIAL(TYgTargetFldExpr)

  public:
    TYgTargetFldExpr() = default;
    TYgTargetFldExpr(const TYgTargetFldExpr&) = default;
    TYgTargetFldExpr& operator=(const TYgTargetFldExpr&) = default;
    ~TYgTargetFldExpr() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Records are never equal nor ordered: each row stands for itself.
    int operator==(const TRepositObject&) const override { return 0; }
    int operator<(const TRepositObject&) const override { return 0; }

    // 1 when there is no expression.
    int isEmpty() const { return m_transExpr.isEmpty() ? 1 : 0; }

    uint32_t m_mappingId = 0;
    uint32_t m_versionNumber = 0;
    uint32_t m_targetInstId = 0;
    uint32_t m_targetFieldId = 0;
    QvUString m_transExpr;
    QvUString m_userComment;

  private:
    static const QvField<TYgTargetFldExpr> s_fields[];
};

// The filter, group and SQL texts behind one target of a mapping (a row of OPB_TARG_TBL_EXPR).
class TYgTargetTblExpr : public TRepositObject {
    QV_DECLARE_SERIAL(TYgTargetTblExpr)

  public:
    TYgTargetTblExpr() = default;
    TYgTargetTblExpr(const TYgTargetTblExpr&) = default;
    TYgTargetTblExpr& operator=(const TYgTargetTblExpr&) = default;
    ~TYgTargetTblExpr() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    int operator==(const TRepositObject&) const override { return 0; }
    int operator<(const TRepositObject&) const override { return 0; }

    // 1 when none of the four texts is set.
    int isEmpty() const {
        return m_groupBy.isEmpty() && m_srcFilter.isEmpty() && m_condFilter.isEmpty() &&
                       m_sqlOverride.isEmpty()
                   ? 1
                   : 0;
    }

    uint32_t m_mappingId = 0;
    uint32_t m_versionNumber = 0;
    uint32_t m_targetInstId = 0;
    QvUString m_groupBy;
    QvUString m_srcFilter;
    QvUString m_condFilter;
    QvUString m_sqlOverride;

  private:
    static const QvField<TYgTargetTblExpr> s_fields[];
};
