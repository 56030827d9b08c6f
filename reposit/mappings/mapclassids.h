#pragma once
// The serialisable classes of mappings and their records: (class, base, class id). The ids are
// written into every archive and message; they are permanent and never renumbered. Each class
// passes its id from here to its registration in its .cpp, and a test checks every registration
// against this list.

// The mapping's records and variables.
#define REPOSIT_MAPPING_RECORD_CLASSES(X)              \
    X(TMappletInstanceRef, TObject, 279)               \
    X(TERPProgramInfo, TRepositObject, 281)            \
    X(TSessionVariable, TRepositObject, 282)           \
    X(TMapVariablePersistValue, TRepositObject, 283)   \
    X(TMapVariable, TRepositObject, 284)               \
    X(TMapTargetInfo, TRepositObject, 285)             \
    X(TMapOptions, TRepositObject, 286)                \
    X(TMapFetchInfo, TObject, 313)                     \
    X(TWidgetInstInfo, TObject, 314)                   \
    X(TSessVariable, TRepositObject, 398)

enum eMapRecordClassId : unsigned short {
#define REPOSIT_MAPREC_CLASS_ID(ClassName, BaseName, id) CLASSID_##ClassName = id,
    REPOSIT_MAPPING_RECORD_CLASSES(REPOSIT_MAPREC_CLASS_ID)
#undef REPOSIT_MAPREC_CLASS_ID
};
