#pragma once
// The serialisable classes of the database types: (class, base, class id). The ids are written
// into every archive and message; they are permanent and never renumbered. Each class passes its
// id from here to its registration in its .cpp, and a test checks every registration against
// this list.

#define REPOSIT_DBTYPE_CLASSES(X)                     \
    X(TRepFldAttr, TRepositObject, 2103)              \
    X(TRepDataType, TRepositObject, 2104)             \
    X(TRepKeyType, TRepositObject, 2105)              \
    X(TRepDBSubType, TRepositObject, 2106)            \
    X(TRepDBType, TRepositObject, 2107)               \
    X(TRepDbtyp2WidgetAttr, TRepositObject, 2110)

enum eDBTypeClassId : unsigned short {
#define REPOSIT_DBTYPE_CLASS_ID(ClassName, BaseName, id) CLASSID_##ClassName = id,
    REPOSIT_DBTYPE_CLASSES(REPOSIT_DBTYPE_CLASS_ID)
#undef REPOSIT_DBTYPE_CLASS_ID
};
