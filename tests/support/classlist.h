#pragma once
// The check every folder's class list gets: each class registered under its id, with its own name
// and its base's. A folder's test builds its rows from the list's macro:
//     expectClassesRegistered({REPOSIT_DBTYPE_CLASSES(CLASSLIST_ROW)});

#include <gtest/gtest.h>

#include <vector>

#include "reposit/platform/serial/tobject.h"

struct ClassListRow {
    const char* name;
    const char* base;
    unsigned short id;
};

#define CLASSLIST_ROW(ClassName, BaseName, classId) ClassListRow{#ClassName, #BaseName, classId},

// The runtime class of each row, in row order (null where none is registered), for a caller's
// further checks.
inline std::vector<TRuntimeClass*> expectClassesRegistered(const std::vector<ClassListRow>& rows) {
    std::vector<TRuntimeClass*> found;
    found.reserve(rows.size());
    for (const ClassListRow& row : rows) {
        SCOPED_TRACE(row.name);
        TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(row.id);
        found.push_back(rc);
        if (rc == nullptr) {
            ADD_FAILURE() << "no class is registered under " << row.id;
            continue;
        }
        EXPECT_STREQ(rc->getClassName(), row.name);
        if (rc->getBaseClass() == nullptr)
            ADD_FAILURE() << row.name << " has no base";
        else
            EXPECT_STREQ(rc->getBaseClass()->getClassName(), row.base);
    }
    return found;
}
