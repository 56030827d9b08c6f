#pragma once
// The catalogue of built-in attributes of the transformation, source, target, loader and queue
// object types, and of the small task kinds. The library exports it for clients and hosts; the
// definitions it works with arrive from the repository as attribute nodes whose fields mirror
// these columns.

#include <cstdint>

struct RepositObjectAttributeTypes {
    uint32_t sinceVersion;  // repository version in which the attribute appeared
    uint32_t objectType;
    uint32_t attrId;     // unique within the object type
    uint32_t siblingId;  // next attribute of the type's chain; 0 ends it
    uint32_t childId;
    int32_t attrType;
    int32_t dataType;
    const char* defaultValue;  // empty, never null, where there is no default
    const char* attrName;
    uint32_t commentMsgId;
    uint32_t scope;     // 1 definition, 2 instance, 4 session, 16 partition
    uint32_t bitFlags;  // 4 server variables allowed, 8 extension attribute
    const char* varPrefix;
    uint32_t categoryId;  // 0 none, else a category of g_categories
};

// 248 attribute rows of the release's kinds and 13 of the small task kinds (58 to 67), grouped
// by object type, then a row whose objectType is 0.
extern const RepositObjectAttributeTypes g_attributeTypes[];
