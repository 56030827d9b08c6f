#pragma once
// Helpers of the registry's tests: plug-in types made in memory, and a source or target
// definition of a chosen type, subtype and side.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/tdbtype.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tsrctarg.h"

namespace nrtstest {

// A plug-in database type with one data type per (offset, ODBC code, name) entry.
struct DataTypeRow {
    uint32_t offset;
    int32_t odbc;
    const char16_t* name;
};

inline TRepDBType* pluginType(uint32_t id, uint32_t baseId, std::initializer_list<DataTypeRow> rows,
                              uint32_t kind = 3, uint32_t info = 0) {
    auto* type = new TRepDBType(id);
    type->setName(QvUString(u"Plugin ") + QvUString(std::u16string(1, char16_t(u'A' + id % 26))));
    type->setBaseId(baseId);
    type->setUsage(kind);
    type->setInfoFlags(info);
    type->setPluginMark(1);
    uint32_t position = 0;
    for (const DataTypeRow& row : rows) {
        auto* dataType = new TRepDataType;
        dataType->setId(baseId + row.offset);
        dataType->setODBCTypeCode(row.odbc);
        dataType->setName(QvUString(row.name));
        dataType->setDBTypeId(id);
        dataType->setSeqNo(position++);
        type->getDataTypes().append(dataType);
    }
    return type;
}

// A definition whose type, subtype and side the test sets.
class TestDefinition : public TRepSourceTarget {
  public:
    TestDefinition(unsigned side, uint32_t type, uint32_t subType) : m_side(side), m_type(type), m_subType(subType) {}
    unsigned getNRTSSrcType() const override { return m_side; }
    uint32_t getDbType() const override { return m_type; }
    uint32_t getDbSubType() const override { return m_subType; }
    uint32_t getObjectType() const override { return m_side; }

    unsigned m_side;
    uint32_t m_type;
    uint32_t m_subType;
};

inline std::u16string typeText(NRTS& registry, unsigned nativeId, int precision, int scale, int* result = nullptr) {
    zostrstream out;
    const int r = registry.makeType(nativeId, precision, scale, out);
    if (result != nullptr) *result = r;
    return out.str().str();
}

}  // namespace nrtstest
