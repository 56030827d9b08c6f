#pragma once
// The object-version lookup: for each object type, the class version its objects are written in.
// The repository and the copy code compare it with a peer's to decide whether objects must be
// converted.

#include <cstdint>
#include <memory>

#include "reposit/platform/serial/tobject.h"

class TObjVerLookup : public TObject {
    QV_DECLARE_SERIAL(TObjVerLookup)

  public:
    // Object types with an entry of their own; types from this on are written in version 1.
    static constexpr uint32_t kTableSize = 106;

    TObjVerLookup() = default;
    // Copies never share a table.
    TObjVerLookup(const TObjVerLookup& other);
    TObjVerLookup& operator=(const TObjVerLookup& other);
    ~TObjVerLookup() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The process-wide lookup, made and filled on first call; it lives until unload.
    static TObjVerLookup* getLookupSingleton();

    // Fills the table with this library's class versions.
    void initTable();
    // The class version of an object type: its entry when the type is in the table, else 1.
    uint32_t getObjectVer(uint32_t objectType) const;
    uint32_t getCount() const { return m_count; }

  private:
    std::unique_ptr<uint32_t[]> m_table;  // null when empty
    uint32_t m_count = 0;
};
