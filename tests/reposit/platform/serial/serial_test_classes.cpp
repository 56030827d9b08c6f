#include "tests/reposit/platform/serial/serial_test_classes.h"

#include <cstring>

QV_IMPLEMENT_SERIAL(TstLeaf, TObject, 60001)
QV_IMPLEMENT_SERIAL(TstBase, TObject, 60010)
QV_IMPLEMENT_SERIAL(TstMid, TstBase, 60011)
QV_IMPLEMENT_SERIAL(TstTop, TstMid, 60012)
QV_IMPLEMENT_SERIAL(TstNode, TObject, 60020)
QV_IMPLEMENT_SERIAL(TstFlex, TObject, 60030)
QV_IMPLEMENT_SERIAL(TstVec, TObject, 60040)
QV_IMPLEMENT_SERIAL_PART(TstVecPart, TstVec)
QV_IMPLEMENT_SERIAL(TstReply, TObject, 60041)
QV_IMPLEMENT_SERIAL_PART(TstReplyPart, TstReply)

namespace {
void deleteAll(std::vector<TObject*>& v) {
    for (TObject* o : v) delete o;
    v.clear();
}

// An owned element: a back-reference cannot be owned a second time and is dropped.
TObject* readOwned(QvArchive& ar) {
    TObject* o = ar.readObject();
    return ar.wasBackReference() ? nullptr : o;
}

void readOwnedList(QvArchive& ar, std::vector<TObject*>& list) {
    unsigned int n = ar.readArrayCount();
    deleteAll(list);
    list.reserve(n);
    for (unsigned int i = 0; i < n; ++i)
        if (TObject* o = readOwned(ar)) list.push_back(o);
}
}  // namespace

// ---- TstLeaf ----

const QvField<TstLeaf> TstLeaf::s_fields[] = {
    {0, &TstLeaf::m_int},
    {1, &TstLeaf::m_uint},
    {2, &TstLeaf::m_ushort},
    {3, &TstLeaf::m_text},
    {4, &TstLeaf::m_note, qvIfNotEmpty},
};

TstLeaf::~TstLeaf() {
    delete[] m_ctext;
}

void TstLeaf::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    qvWriteFields(ar, *this, s_fields);
    if (m_ctext) ar.writeCString(5, m_ctext);
    ar.writeObjectEnd();
}

void TstLeaf::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields, [&](short tag) {
        if (tag != 5) return false;
        delete[] m_ctext;
        m_ctext = ar.readCString();
        return true;
    });
}

// ---- the chain ----

void TstBase::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeInt(0, m_base);
    ar.writeObjectEnd();
}
void TstBase::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    while (!ar.isEndOfObject()) {
        if (ar.readTag() == 0)
            m_base = ar.readInt();
        else
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}
void TstMid::serialize(QvArchive& ar) const {
    TstBase::serialize(ar);
    ar.writeObjectBegin();
    ar.writeInt(0, m_mid);
    ar.writeObjectEnd();
}
void TstMid::deserialize(QvArchive& ar, TObject*) {
    TstBase::deserialize(ar, nullptr);
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    while (!ar.isEndOfObject()) {
        if (ar.readTag() == 0)
            m_mid = ar.readInt();
        else
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}
void TstTop::serialize(QvArchive& ar) const {
    TstMid::serialize(ar);
    ar.writeObjectBegin();
    ar.writeInt(0, m_top);
    ar.writeObjectEnd();
}
void TstTop::deserialize(QvArchive& ar, TObject*) {
    TstMid::deserialize(ar, nullptr);
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    while (!ar.isEndOfObject()) {
        if (ar.readTag() == 0)
            m_top = ar.readInt();
        else
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- TstNode ----

TstNode::~TstNode() {
    deleteAll(m_children);
}

void TstNode::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeUInt(0, m_id);
    unsigned int h = ar.writeArrayBegin(1, static_cast<unsigned int>(m_children.size()));
    for (const TObject* c : m_children) ar.writeArrayElement(c);
    ar.writeArrayEnd(h);
    if (m_peer) ar.writeObject(2, m_peer);
    ar.writeObject(3, m_leaf);
    if (!m_numbers.empty()) {
        h = ar.writeArrayBegin(4, static_cast<unsigned int>(m_numbers.size()));
        for (unsigned int n : m_numbers) ar.writeArrayUInt(n);
        ar.writeArrayEnd(h);
    }
    if (!m_signed.empty()) {
        h = ar.writeArrayBegin(5, static_cast<unsigned int>(m_signed.size()));
        for (int n : m_signed) ar.writeArrayInt(n);
        ar.writeArrayEnd(h);
    }
    if (!m_texts.empty()) {
        h = ar.writeArrayBegin(6, static_cast<unsigned int>(m_texts.size()));
        for (const QvUString& t : m_texts) ar.writeArrayElement(t);
        ar.writeArrayEnd(h);
    }
    ar.writeObjectEnd();
}

void TstNode::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    while (!ar.isEndOfObject()) {
        switch (ar.readTag()) {
            case 0:
                m_id = ar.readUInt();
                break;
            case 1:
                readOwnedList(ar, m_children);
                break;
            case 2:
                m_peer = ar.readObject();
                // A peer written in full here was not written elsewhere: this node keeps it.
                if (m_peer && !ar.wasBackReference()) m_ownedPeer.reset(m_peer);
                break;
            case 3:
                // A refused value leaves the leaf as it was; what the archive does then is under test.
                (void)ar.readEmbeddedObject(m_leaf);
                break;
            case 4: {
                unsigned int n = ar.readArrayCount();
                m_numbers.clear();
                m_numbers.reserve(n);
                for (unsigned int i = 0; i < n; ++i) m_numbers.push_back(ar.readUInt());
                break;
            }
            case 5: {
                unsigned int n = ar.readArrayCount();
                m_signed.clear();
                m_signed.reserve(n);
                for (unsigned int i = 0; i < n; ++i) m_signed.push_back(ar.readInt());
                break;
            }
            case 6: {
                unsigned int n = ar.readArrayCount();
                m_texts.clear();
                m_texts.reserve(n);
                for (unsigned int i = 0; i < n; ++i) m_texts.push_back(ar.readString());
                break;
            }
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- TstFlex ----

void TstFlex::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    if (m_writeExtras) {
        // Fields of every kind that the reader does not know, before and between known ones.
        ar.writeInt(90, 1);
        ar.writeUInt(91, 2);
        ar.writeUShort(92, 3);
        ar.writeString(93, u"unknown text");
        ar.writeCString(94, "unknown bytes");
        TstLeaf leaf;
        ar.writeObject(95, leaf);
    }
    if (m_reverse) {
        ar.writeUInt(3, m_c);
        if (!m_omitB) ar.writeString(2, m_b);
        ar.writeInt(1, m_a);
    } else {
        ar.writeInt(1, m_a);
        if (m_writeExtras) {
            TstNode nested;  // a nested object with arrays of every element kind
            nested.m_children.push_back(new TstLeaf);
            nested.m_numbers = {1, 2};
            nested.m_signed = {-1};
            nested.m_texts = {u"x"};
            ar.writeObject(96, nested);
            unsigned int h = ar.writeArrayBegin(97, 2);
            ar.writeArrayElement(nested);  // already written: a back-reference inside an unknown field
            ar.writeArrayElement(u"t");
            ar.writeArrayEnd(h);
            h = ar.writeArrayBegin(98, 3);
            for (unsigned int i = 0; i < 3; ++i) ar.writeArrayUInt(i);
            ar.writeArrayEnd(h);
        }
        if (!m_omitB) ar.writeString(2, m_b);
        ar.writeUInt(3, m_c);
    }
    if (m_writeExtras) ar.writeInt(-5, 5);  // negative tags are tags too
    ar.writeObjectEnd();
}

void TstFlex::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    while (!ar.isEndOfObject()) {
        switch (ar.readTag()) {
            case 1:
                m_a = ar.readInt();
                break;
            case 2:
                (void)ar.readString(m_b);  // a field of another kind is skipped, leaving it as it was
                break;
            case 3:
                m_c = ar.readUInt();
                break;
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- TstVec and its part ----

TstVec::~TstVec() {
    deleteAll(m_items);
}

void TstVec::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    unsigned int h = ar.writeArrayBegin(1, static_cast<unsigned int>(m_items.size()));
    for (const TObject* o : m_items) ar.writeArrayElement(o);
    ar.writeArrayEnd(h);
    ar.writeObjectEnd();
}

void TstVec::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    while (!ar.isEndOfObject()) {
        if (ar.readTag() != 1) {
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
            continue;
        }
        readOwnedList(ar, m_items);
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

void TstVecPart::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    m_handle = ar.writeArrayBegin(1, 0);
}

void TstVecPart::postserialize(QvArchive& ar, unsigned int count) const {
    ar.patchArrayCount(m_handle, count);
    ar.writeArrayEnd(m_handle);
    ar.writeObjectEnd();
}

// ---- TstReply and its part ----

TstReply::~TstReply() {
    deleteAll(m_objects);
}

void TstReply::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeUInt(1, m_word1);
    ar.writeUInt(2, m_word2);
    unsigned int h = ar.writeArrayBegin(7, static_cast<unsigned int>(m_objects.size()));
    for (const TObject* o : m_objects) ar.writeArrayElement(o);
    ar.writeArrayEnd(h);
    ar.writeObjectEnd();
}

void TstReply::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    while (!ar.isEndOfObject()) {
        switch (ar.readTag()) {
            case 1:
                m_word1 = ar.readUInt();
                break;
            case 2:
                m_word2 = ar.readUInt();
                break;
            case 7:
                readOwnedList(ar, m_objects);
                break;
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

void TstReplyPart::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeUInt(1, m_word1);
    ar.writeUInt(2, m_word2);
    m_handle = ar.writeArrayBegin(7, 0);
    ar.writeArrayElement(m_part);
}

void TstReplyPart::postserialize(QvArchive& ar, unsigned int count) const {
    m_part.postserialize(ar, count);
    ar.patchArrayCount(m_handle, 1);
    ar.closeArrayElement(m_handle + 4);
    ar.writeArrayEnd(m_handle);
    ar.writeObjectEnd();
}
