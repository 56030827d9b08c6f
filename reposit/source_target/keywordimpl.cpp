/*
 * Holds a keyword's text with its own id and its target's id, saves and loads them as a tagged
 * field block behind the base object's data, and compares keywords by id or by text.
 */
#include "reposit/source_target/keywordimpl.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/source_target/stclassids.h"

QV_IMPLEMENT_SERIAL(TKeyWord, TObject, CLASSID_TKeyWord)

const QvField<TKeyWord> TKeyWord::s_fields[] = {
    {0, &TKeyWord::m_text},
    {1, &TKeyWord::m_keywordId},
    {2, &TKeyWord::m_targetId},
};

TKeyWord::TKeyWord(const QvUString& text, uint32_t targetId, uint32_t keywordId)
    : m_text(text), m_keywordId(keywordId), m_targetId(targetId) {
    QVASSERT(!text.isEmpty());
}

void TKeyWord::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TKeyWord::deserialize(QvArchive& ar, TObject* parent) {
    TObject::deserialize(ar, parent);
    qvReadBlock(ar, *this, s_fields);
}

int TKeyWord::operator==(const TKeyWord& other) const {
    // Equal ids decide before target or text is looked at, so two keywords that both still have
    // the default id 0 compare equal.
    if (m_keywordId == other.m_keywordId) return 1;
    return m_targetId == other.m_targetId && m_text.equalsIgnoreCase(other.m_text) ? 1 : 0;
}

int TKeyWord::operator<(const TKeyWord& other) const {
    return m_text.compareIgnoreCase(other.m_text) > 0 ? 1 : 0;
}
