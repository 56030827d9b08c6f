#pragma once
// Attribute nodes and type entries built from the exported catalogues, the way a host fills them
// from its attribute and object-type rows.

#include <cstdlib>
#include <memory>

#include "reposit/object/attrcatalog.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"

inline TRepObjectAttr* attrFromRow(const RepositObjectAttributeTypes& row) {
    auto* node = new TRepObjectAttr;
    node->setObjectType(static_cast<int32_t>(row.objectType));
    node->setAttrId(row.attrId);
    node->setSiblingId(row.siblingId);
    node->setChildId(row.childId);
    node->setAttrType(row.attrType);
    node->setAttrDataType(row.dataType);
    node->setValue(QvUString(row.defaultValue));
    node->setAttrName(QvUString(row.attrName));
    node->setAttrScope(static_cast<int32_t>(row.scope));
    node->setFlags(static_cast<int32_t>(row.bitFlags) | TRepObjectAttr::FL_APPLICABLE);
    node->setVarPrefix(QvUString(row.varPrefix));
    node->setCategoryInfo(row.categoryId);
    node->setVersion(row.sinceVersion);
    return node;
}

// Every catalogue row as a loose node, in table order.
inline void fillPoolFromCatalogue(RWTPtrOrderedVector<TRepObjectAttr>& pool) {
    for (const RepositObjectAttributeTypes* row = g_attributeTypes; row->objectType != 0; ++row)
        pool.append(attrFromRow(*row));
}

inline TRepObjectType* typeFromRow(const RepositObjectTypes& row) {
    auto* entry = new TRepObjectType;
    entry->setObjectTypeId(row.objectTypeId);
    entry->setObjectType(row.objectType);
    entry->setObjectName(QvUString(row.displayName));
    entry->setFirstAttrId(row.firstAttrId);
    return entry;
}

inline const RepositObjectTypes& typeRow(uint32_t type) {
    for (const RepositObjectTypes* row = g_objectTypes;; ++row)
        if (row->objectTypeId == type || row->objectTypeId == 0) return *row;
}

// A tree of one type built from the whole catalogue; null when the type has no tree.
inline std::unique_ptr<TRepObjectAttr> catalogueTree(uint32_t type) {
    RWTPtrOrderedVector<TRepObjectAttr> pool;
    fillPoolFromCatalogue(pool);
    std::unique_ptr<TRepObjectType> entry(typeFromRow(typeRow(type)));
    TRepObjectAttr* root = nullptr;
    // The built-in catalogue always makes its trees (the benches share this helper, without gtest).
    if (entry->makeTree(&pool, root) != 0) std::abort();
    pool.clearAndDestroy();
    return std::unique_ptr<TRepObjectAttr>(entry->copy());
}
