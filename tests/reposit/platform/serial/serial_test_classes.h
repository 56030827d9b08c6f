#pragma once
// Small serialisable classes that exercise the archive; shared by the tests and the fuzz target.
// Class ids 60001.. are reserved for them.

#include <memory>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

// Every plain kind, through a field table, plus an 8-bit text written by hand.
class TstLeaf : public TObject {
    QV_DECLARE_SERIAL(TstLeaf)
  public:
    TstLeaf() = default;
    ~TstLeaf() override;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int m_int = 7;
    unsigned int m_uint = 8;
    unsigned short m_ushort = 9;
    QvUString m_text = u"ctor";
    QvUString m_note;         // written only when not empty
    char* m_ctext = nullptr;  // owned, new[]
    static const QvField<TstLeaf> s_fields[];
};

// A three-level chain: each level writes one block with tag 0.
class TstBase : public TObject {
    QV_DECLARE_SERIAL(TstBase)
  public:
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    int m_base = 0;
};
class TstMid : public TstBase {
    QV_DECLARE_SERIAL(TstMid)
  public:
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    int m_mid = 0;
};
class TstTop : public TstMid {
    QV_DECLARE_SERIAL(TstTop)
  public:
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    int m_top = 0;
};

// A graph node: owns its children (tag 1, array) and its embedded leaf (tag 3); refers to a peer
// without owning it (tag 2), so the peer may be written as a back-reference.
class TstNode : public TObject {
    QV_DECLARE_SERIAL(TstNode)
  public:
    ~TstNode() override;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    unsigned int m_id = 0;
    std::vector<TObject*> m_children;  // owned
    TObject* m_peer = nullptr;         // not owned, unless read in full here (then also in m_ownedPeer)
    std::unique_ptr<TObject> m_ownedPeer;
    TstLeaf m_leaf;  // embedded
    std::vector<unsigned int> m_numbers;
    std::vector<int> m_signed;
    std::vector<QvUString> m_texts;
};

// A class whose writer can be told to add fields of every kind the reader does not know, to
// reorder its known fields and to leave some out. It reads tags 1 to 3 only.
class TstFlex : public TObject {
    QV_DECLARE_SERIAL(TstFlex)
  public:
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int m_a = -1;
    QvUString m_b = u"unset";
    unsigned int m_c = 99;
    // Writer options (not archived).
    bool m_writeExtras = false;
    bool m_reverse = false;
    bool m_omitB = false;
};

// A vector of owned objects under tag 1, and its writer-side part, which streams its elements.
class TstVec : public TObject {
    QV_DECLARE_SERIAL(TstVec)
  public:
    ~TstVec() override;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    std::vector<TObject*> m_items;  // owned
};
class TstVecPart : public TstVec {
    QV_DECLARE_SERIAL(TstVecPart)
  public:
    // Opens the block and the array, and leaves both open.
    void serialize(QvArchive& ar) const override;
    // Closes them once count elements have been appended.
    void postserialize(QvArchive& ar, unsigned int count) const;
    mutable unsigned int m_handle = 0;
};

// A reply: two words and an owned list under tag 7; its part writes the list in parts.
class TstReply : public TObject {
    QV_DECLARE_SERIAL(TstReply)
  public:
    ~TstReply() override;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    unsigned int m_word1 = 0;
    unsigned int m_word2 = 0;
    std::vector<TObject*> m_objects;  // owned
};
class TstReplyPart : public TstReply {
    QV_DECLARE_SERIAL(TstReplyPart)
  public:
    void serialize(QvArchive& ar) const override;
    void postserialize(QvArchive& ar, unsigned int count) const;
    TstVecPart m_part;
    mutable unsigned int m_handle = 0;
};
