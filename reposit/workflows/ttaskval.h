#pragma once
// Description/value pairs: one named entry with a value and a comment (a command line of a command
// task, an assignment of an assignment task, an override of either on an instance), and the
// operations on the lists of them that tasks and instances keep sorted by order number. Also the
// small value holder exported for hosts.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TDescriptionValuePair;

// A list of pairs sorted by order number; the holder owns the pairs.
using TDescriptionValuePairList = RWTPtrSortedVector<TDescriptionValuePair>;

class TDescriptionValuePair : public TRepositObject {
    QV_DECLARE_SERIAL(TDescriptionValuePair)

  public:
    TDescriptionValuePair() = default;
    TDescriptionValuePair(int32_t order, const QvUString& name) : m_order(order), m_name(name) {}
    TDescriptionValuePair(int32_t order, const QvUString& name, const QvUString& value)
        : m_value(value), m_order(order), m_name(name) {}
    // A pair holds texts and numbers only: a copy is whole.
    TDescriptionValuePair(const TDescriptionValuePair&) = default;
    TDescriptionValuePair& operator=(const TDescriptionValuePair&) = default;
    ~TDescriptionValuePair() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Pairs with one order number are the same entry of two lists; they sort by it.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    QvUString getDispName() const override { return m_name; }
    // Same comments and value, ignoring case (name and order are not compared).
    [[nodiscard]] int isIdentical(TRepositObject* other, int& sameKind) override;
    // "VALUEPAIR" under parent: NAME, VALUE, and COMMENTS when there are comments. 0.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Reads COMMENTS, NAME and VALUE; an empty name or value is a warning (32191). Marks the pair
    // modified; its owner gives the order. 1.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // Every field but the SDK wrapper, which stays this pair's.
    void bitwiseCopy(const TRepositObject* source) override;
    // One node labelled with the name, holding the value and comment lines. 0.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int matchNames) override;
    // A modified pair takes the scope.
    virtual void updateOverrideScope(uint32_t scope);

    int32_t getOrder() const { return m_order; }
    void setOrder(int32_t order) { m_order = order; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    // The value the name stands for: a command line, an assigned expression, an overriding variable.
    const QvUString& getValue() const { return m_value; }
    void setValue(const QvUString& value) { m_value = value; }
    const QvUString& getComments() const { return m_comments; }
    void setComments(const QvUString& comments) { m_comments = comments; }
    uint32_t getOverrideScope() const { return m_overrideScope; }
    void setOverrideScope(uint32_t scope) { m_overrideScope = scope; }

    // ---- lists ----
    // Deep copies of source's pairs into the empty target; clearModified clears each copy's
    // modified mark.
    static void copyDescriptionValuePairs(const TDescriptionValuePairList* source,
                                          TDescriptionValuePairList* target, int clearModified);
    // Each target pair takes the contents of the source pair of its order, when there is one.
    static void replaceDescriptionValuePairs(TDescriptionValuePairList* target,
                                             const TDescriptionValuePairList* source);
    // The same, only from source pairs that are modified or whose override scope shares a bit
    // with flags.
    static void replaceDescriptionValuePairs(TDescriptionValuePairList* target,
                                             const TDescriptionValuePairList* source, uint32_t flags);
    // 1 when both lists hold pairs of the same orders, pairwise identical; else 0.
    [[nodiscard]] static int areValueDescriptionsIdentical(const TDescriptionValuePairList* first,
                                                           const TDescriptionValuePairList* second);
    // The pair of that order in list (kept by the list), or null.
    static TDescriptionValuePair* findByOrder(const TDescriptionValuePairList& list, int32_t order);
    // The pair is one an instance keeps for itself: modified, or overridden at a level of flags.
    int isOverridden(uint32_t flags) const { return isModified() || (m_overrideScope & flags) != 0 ? 1 : 0; }
    // Takes the contents of source, order kept.
    void takeContents(const TDescriptionValuePair& source);

  private:
    static const QvField<TDescriptionValuePair> s_fields[];

    QvUString m_comments;
    QvUString m_value;
    int32_t m_order = 0;
    uint32_t m_overrideScope = 0;
    QvUString m_name;
};

// Three texts and seven words a host keeps beside a pair; the library only copies and compares
// them.
class TValuePairHolder : public TRepositObject {
  public:
    TValuePairHolder() = default;
    TValuePairHolder(const TValuePairHolder&) = default;
    TValuePairHolder& operator=(const TValuePairHolder&) = default;
    ~TValuePairHolder() override = default;

    // The first word and the third to seventh; the second word and the texts do not count.
    int operator==(const TRepositObject& other) const override;

    QvUString m_texts[3];
    uint32_t m_words[7] = {0, 0, 0, 0, 0, 0, 0};
};
