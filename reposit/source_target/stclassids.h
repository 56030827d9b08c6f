#pragma once
// The serialisable classes of the source and target definitions: (class, base, class id). The ids
// are written into every archive and message; they are permanent and never renumbered. Each class
// passes its id from here to its registration in its .cpp, and a test checks every registration
// against this list.

#define REPOSIT_SRCTARG_CLASSES(X)                 \
    X(TTableFieldAttr, TRepositObject, 105)        \
    X(TTableField, TRepositObject, 106)            \
    X(TRepTable, TExtensibleObject, 107)           \
    X(TTableGroup, TRepositObject, 108)            \
    X(TRepXMLInfo, TRepositObject, 109)            \
    X(TRepSourceTarget, TRepTable, 142)            \
    X(TXMLMetaInfo, TRepositObject, 147)           \
    X(TSourceFieldAttr, TTableFieldAttr, 100)      \
    X(TSourceField, TTableField, 101)              \
    X(TRepSource, TRepSourceTarget, 102)           \
    X(TRepDBD, TRepositObject, 103)                \
    X(TTargetIndex, TRepositObject, 110)           \
    X(TTargetIndexFld, TRepositObject, 111)        \
    X(TTargetFieldAttr, TTableFieldAttr, 112)      \
    X(TTargetField, TTableField, 113)              \
    X(TRepTarget, TRepSourceTarget, 114)           \
    X(TTargXMLInfo, TRepXMLInfo, 115)              \
    X(TKeyWord, TObject, 134)                      \
    X(TSrcXMLInfo, TRepXMLInfo, 104)

enum eSrcTargClassId : unsigned short {
#define REPOSIT_SRCTARG_CLASS_ID(ClassName, BaseName, id) CLASSID_##ClassName = id,
    REPOSIT_SRCTARG_CLASSES(REPOSIT_SRCTARG_CLASS_ID)
#undef REPOSIT_SRCTARG_CLASS_ID
};
