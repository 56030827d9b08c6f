#pragma once
// Initialisation properties: named text values a transformation hands to the module that runs
// it when it starts. Built-in properties have indexes up to 20, user properties above. Used by
// transformations and by their instances in mappings.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

template <class T>
struct QvField;

class TRepInitProp : public TRepositObject {
    QV_DECLARE_SERIAL(TRepInitProp)

  public:
    // Bits of the kind word: taken over from the transformation; keeps the instance's own value
    // (set, with the first, when the repository merges fetched instance values).
    enum : int32_t { KIND_FROM_WIDGET = 0x1, KIND_OWN_VALUE = 0x2, KIND_FETCHED = 6 };
    static constexpr int kEditFlagCount = 5;

    TRepInitProp() = default;
    TRepInitProp(uint32_t index, const QvUString& name, const QvUString& value);
    TRepInitProp(const TRepInitProp&) = default;
    TRepInitProp& operator=(const TRepInitProp&) = default;
    ~TRepInitProp() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getObjectId() const override { return m_propId; }
    // Another property (or one derived) with the same id.
    int operator==(const TRepositObject& other) const override;
    // By index; 0 against another class.
    int operator<(const TRepositObject& other) const override;
    // Every member of other but the SDK wrapper.
    void bitwiseCopy(const TRepositObject* source) override;
    // Adds an INITPROP element under parent; 0.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Takes NAME, VALUE, DESCRIPTION and USERDEFINED (the negation of the built-in mark); 1.
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    void clearEditFlags();
    // Clears the new and modified status; a deleted property is marked saved.
    void clearPropStatus();

    uint32_t m_propId = 0;
    uint32_t m_index = 0;
    QvUString m_name;
    QvUString m_value;
    QvUString m_description;
    uint32_t m_builtIn = 0;
    int32_t m_propKind = KIND_FROM_WIDGET;
    int32_t m_editFlags[kEditFlagCount] = {0, 0, 0, 0, 0};

  private:
    static const QvField<TRepInitProp> s_fields[];
};

using TRepInitPropList = RWTPtrOrderedVector<TRepInitProp>;

// A list of properties in insertion order; it owns them.
class TRepInitProps : public TRepositObject {
    QV_DECLARE_SERIAL(TRepInitProps)

  public:
    TRepInitProps();
    // The list is owned: an independent duplicate comes from copy().
    TRepInitProps(const TRepInitProps&) = delete;
    TRepInitProps& operator=(const TRepInitProps&) = delete;
    ~TRepInitProps() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Every property, deleted ones included.
    int length() const;
    // Takes prop unless a property with its id is listed (deleted ones included): 1 when taken;
    // 0 when not, and the caller keeps it.
    [[nodiscard]] int insert(TRepInitProp* prop);
    // The first live property with that name ignoring case; null when none.
    TRepInitProp* findByName(const QvUString& name) const;
    TRepInitProp* findByName(const QvUString* name) const;
    // The first property with that index (id), deleted or not; null when none.
    TRepInitProp* findByIndex(uint32_t index) const;
    TRepInitProp* findById(uint32_t id) const;
    // The counter becomes the largest of itself, n and every property's index (id).
    void setHighestIndex(uint32_t n);
    uint32_t getNextIndex() { return ++m_highestIndex; }
    void setHighestId(uint32_t n);
    uint32_t getNextId() { return ++m_highestId; }
    void clearStatusFlags();
    // An independent deep copy, owned by the caller; null on failure.
    TRepInitProps* copy();
    // Members of other but the SDK wrapper and the list, which stay this object's.
    void bitwiseCopy(const TRepositObject* source) override;
    // Appends deep copies of every property of source, deleted ones included. 1, or 0.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes source's members and replaces its own properties with copies of source's. 1.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Writes an INITPROP element under parent for every live property: 0, or -1.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // 1 when every property of first has a live one of the same name (ignoring case) and the
    // same value (exactly) in second; properties only second holds are not looked at.
    static int areInitPropsIdentical(const TRepInitProps* first, const TRepInitProps* second);

    // The list itself; never null after construction unless allocation failed.
    const TRepInitPropList* getProps() const { return m_props; }
    // Takes every property out; the caller owns them.
    RWTValOrderedVector<TRepInitProp*> takeAll();

  private:
    static const QvField<TRepInitProps> s_fields[];
    struct Archive;

    TRepInitPropList* m_props = nullptr;  // owned, with its properties
    uint32_t m_highestIndex = 0;
    uint32_t m_highestId = 0;
};
