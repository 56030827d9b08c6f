#pragma once
// Keywords of a target definition: free texts with an id, owned by the target's keyword vector.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

template <class T>
struct QvField;

class TKeyWord : public TObject {
    QV_DECLARE_SERIAL(TKeyWord)

  public:
    TKeyWord() = default;
    // A keyword needs a text (reported when empty).
    TKeyWord(const QvUString& text, uint32_t targetId, uint32_t keywordId);
    TKeyWord(const TKeyWord&) = default;
    TKeyWord& operator=(const TKeyWord&) = default;
    ~TKeyWord() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Equal ids, or one owning target and texts equal ignoring case.
    int operator==(const TKeyWord& other) const;
    // 1 when this text is greater than the other's ignoring case: the order runs backwards, and
    // nothing sorts by it.
    int operator<(const TKeyWord& other) const;

    const QvUString& getText() const { return m_text; }
    void setText(const QvUString& text) { m_text = text; }
    uint32_t getKeywordId() const { return m_keywordId; }
    void setKeywordId(uint32_t id) { m_keywordId = id; }
    uint32_t getTargetId() const { return m_targetId; }
    void setTargetId(uint32_t id) { m_targetId = id; }

    QvUString m_text;
    uint32_t m_keywordId = 0;  // sequence "KEYWORDSEQ"
    uint32_t m_targetId = 0;

  private:
    static const QvField<TKeyWord> s_fields[];
};
