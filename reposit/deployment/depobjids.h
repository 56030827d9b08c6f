#pragma once
// The serialisable classes of deployment groups, labels and queries: (class, base, class id). The
// ids are written into every archive and message; they are permanent and never renumbered. Each
// class passes its id from here to its registration in its .cpp, and a test checks every
// registration against this list.

#define REPOSIT_DEPLOY_OBJECT_CLASSES(X)               \
    X(TRepQuery, TRepSecuredObject, 6003)              \
    X(TRepQueryParam, TObject, 6004)                   \
    X(TRepQueryResult, TRepFatVersionProps, 6005)      \
    X(TQryParam, TObject, 6006)                        \
    X(TQryParamOp, TObject, 6007)                      \
    X(TQryNameValPair, TObject, 6008)                  \
    X(TQryInputDesc, TObject, 6009)                    \
    X(TRepDeploymentGroup, TRepSecuredObject, 6010)    \
    X(TRepDeploymentGroupRef, TRepVersionProps, 6011)  \
    X(TRepLabel, TRepSecuredObject, 6012)              \
    X(TRepLabelRef, TRepVersionProps, 6013)            \
    X(TRepApplyStatus, TRepFatVersionProps, 6014)      \
    X(TRepDeployedDepGroup, TRepDeploymentGroup, 6021) \
    X(TRepDepGroupHistory, TObject, 6022)              \
    X(TRepDepGroupHistDetail, TObject, 6023)

enum eDeployObjectClassId : unsigned short {
#define REPOSIT_DEPLOY_OBJECT_CLASS_ID(ClassName, BaseName, id) CLASSID_##ClassName = id,
    REPOSIT_DEPLOY_OBJECT_CLASSES(REPOSIT_DEPLOY_OBJECT_CLASS_ID)
#undef REPOSIT_DEPLOY_OBJECT_CLASS_ID
};
