#pragma once
// TLoadGroup: one target load-order group of a mapping, a set of source-qualifier-like
// instances and the targets they reach. All targets of a group share one load order.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TLoaderMapping;
class TWidgetInstance;

class TLoadGroup : public TRepositObject {
    QV_DECLARE_SERIAL(TLoadGroup)

  public:
    // Groups without an ordered target sort after every ordered one.
    static constexpr uint32_t kUnordered = 999999;

    TLoadGroup() = default;
    // The mapping is borrowed and must not be null.
    explicit TLoadGroup(TLoaderMapping* mapping);
    TLoadGroup(const TLoadGroup&) = default;
    TLoadGroup& operator=(const TLoadGroup&) = default;
    ~TLoadGroup() override = default;

    // The mapping and the instances are referred to: the mapping owns them.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // By the smallest target load order (recomputed from the mapping's graph).
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;

    uint32_t getMinTargetOrder();
    // The qualifiers' names joined by ",".
    void getName(QvUString& out) const;
    int contains(const TWidgetInstance* instance) const;
    void insert(TWidgetInstance* instance) { m_qualifiers.append(instance); }
    [[nodiscard]] int remove(TWidgetInstance* instance);
    // Recomputes the targets downstream of the qualifiers.
    void getTargets();
    void setTargetOrder(uint32_t order);
    // Takes the other group's qualifiers that this group does not hold yet.
    void append(const TLoadGroup* other);
    void clear() { m_qualifiers.clear(); }

    int isPartitionable() const { return m_partitionable; }
    void setPartitionable(int on) { m_partitionable = on; }
    TLoaderMapping* getMapping() const { return m_mapping; }
    void setMapping(TLoaderMapping* mapping) { m_mapping = mapping; }
    // Neither list owns its instances.
    const RWTValOrderedVector<TWidgetInstance*>& getQualifiers() const { return m_qualifiers; }
    const RWTValOrderedVector<TWidgetInstance*>& getTargetList() const { return m_targets; }
    int32_t getCarriedWord() const { return m_carried; }
    void setCarriedWord(int32_t word) { m_carried = word; }

  private:
    TLoaderMapping* m_mapping = nullptr;  // not owned
    int32_t m_partitionable = 0;
    RWTValOrderedVector<TWidgetInstance*> m_qualifiers{5};
    RWTValOrderedVector<TWidgetInstance*> m_targets{5};
    int32_t m_carried = 0;
};
