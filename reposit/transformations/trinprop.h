#pragma once
// Initialisation properties of a transformation and of its instances in mappings. Only what the
// folder cache's propagation reads and writes is here so far.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepInitProp : public TRepositObject {
  public:
    // Bits of the flag word: taken over from the transformation; keeps the instance's own value.
    enum : uint32_t { kFromWidget = 0x1, kKeepOwnValue = 0x2 };

    TRepInitProp() = default;
    TRepInitProp(const TRepInitProp&) = default;
    TRepInitProp& operator=(const TRepInitProp&) = default;
    ~TRepInitProp() override = default;

    uint32_t getObjectId() const override { return m_id; }
    // Properties are kept in position order.
    int operator<(const TRepositObject& other) const override {
        const auto* prop = dynamic_cast<const TRepInitProp*>(&other);
        return prop != nullptr && m_position < prop->m_position ? 1 : 0;
    }
    // A plain copy, owned by the caller.
    TRepositObject* createDeepCopy(uint32_t /*flags*/, TDeepCopy* /*copyEngine*/) override {
        return new TRepInitProp(*this);
    }
    void clearEditFlags() { m_editFlags = 0; }

    uint32_t m_id = 0;
    uint32_t m_position = 0;
    QvUString m_name;
    QvUString m_value;
    QvUString m_description;
    uint32_t m_flags = 0;
    uint32_t m_editFlags = 0;
};

// A list of properties sorted by position; it owns them.
class TRepInitProps {
  public:
    TRepInitProps() = default;
    TRepInitProps(const TRepInitProps&) = delete;
    TRepInitProps& operator=(const TRepInitProps&) = delete;
    ~TRepInitProps() { m_props.clearAndDestroy(); }

    // The property with that id, or null; it stays the list's.
    TRepInitProp* findById(unsigned id) const {
        for (TRepInitProp* prop : m_props)
            if (prop != nullptr && prop->m_id == id) return prop;
        return nullptr;
    }
    // Clears the status word of every property.
    void clearStatusFlags() {
        for (TRepInitProp* prop : m_props)
            if (prop != nullptr) prop->clearStatus();
    }
    // Places prop (which the list then owns) by its position, after those of equal position.
    void insert(TRepInitProp* prop) { m_props.insert(prop); }
    // Takes every property out; the caller owns them.
    RWTValOrderedVector<TRepInitProp*> takeAll() {
        RWTValOrderedVector<TRepInitProp*> all(m_props.entries());
        for (TRepInitProp* prop : m_props) all.append(prop);
        m_props.clear();
        return all;
    }
    const RWTPtrSortedVector<TRepInitProp>& getProps() const { return m_props; }

  private:
    RWTPtrSortedVector<TRepInitProp> m_props{10};
};
