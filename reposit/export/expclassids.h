#pragma once
// The serialisable classes of the export side: (class, base, class id). The ids are written into
// every archive and message; they are permanent and never renumbered. Each class passes its id
// from here to its registration in its .cpp, and a test checks every registration against this
// list.

#define REPOSIT_EXPORT_CLASSES(X)    \
    X(TDependencyInfo, TObject, 561) \
    X(TDependencyObj, TObject, 562)

enum eExportClassId : unsigned short {
#define REPOSIT_EXPORT_CLASS_ID(ClassName, BaseName, id) CLASSID_##ClassName = id,
    REPOSIT_EXPORT_CLASSES(REPOSIT_EXPORT_CLASS_ID)
#undef REPOSIT_EXPORT_CLASS_ID
};
