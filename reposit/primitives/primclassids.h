#pragma once
// The serialisable classes of the copy, comparison and dependency primitives: (class, base, class
// id). The ids are written into every archive and message; they are permanent and never
// renumbered. Each class passes its id from here to its registration in its .cpp, and a test
// checks every registration against this list.

#define REPOSIT_PRIMITIVE_CLASSES(X)            \
    X(TNameGraph, TObject, 628)                 \
    X(TNameNode, TObject, 629)                  \
    X(TNameNodeFolder, TNameNode, 630)          \
    X(TNameNodeTask, TNameNode, 631)            \
    X(TNameNodeWidget, TNameNode, 632)          \
    X(TNameNodeMap, TNameNode, 633)             \
    X(TNameNodeSessConfig, TNameNode, 634)      \
    X(TNameNodeCMGlobal, TNameNode, 635)        \
    X(TNameNodeScheduler, TNameNode, 636)       \
    X(TNameNodeCubeDim, TNameNode, 637)         \
    X(TDependency, TObject, 6050)               \
    X(TDepObject, TDependency, 6051)            \
    X(TExportDep, TDepObject, 6052)             \
    X(TLabelDep, TVerPropDep, 6053)             \
    X(TVerPropDep, TDependency, 6054)           \
    X(TDepContainer, TObject, 6055)             \
    X(TGraphNode, TObject, 6056)                \
    X(TDepGraph, TDepContainer, 6057)           \
    X(TFlatList, TDepContainer, 6058)           \
    X(TDepConfig, TObject, 6059)                \
    X(TExportConfig, TDepConfig, 6060)          \
    X(TLabelConfig, TDepConfig, 6061)           \
    X(TDeploymentGroupConfig, TDepConfig, 6062) \
    X(TExportNode, TGraphNode, 6063)            \
    X(TRevertDep, TDepObject, 6064)             \
    X(TDependencyMessage, TObject, 6068)        \
    X(TDeployGroupDep, TVerPropDep, 6077)       \
    X(TQueryDep, TVerPropDep, 6078)             \
    X(TQueryMultiVerDep, TQueryDep, 6079)       \
    X(TQuerySingleVerDep, TQueryDep, 6080)

enum ePrimClassId : unsigned short {
#define REPOSIT_PRIMITIVE_CLASS_ID(ClassName, BaseName, id) CLASSID_##ClassName = id,
    REPOSIT_PRIMITIVE_CLASSES(REPOSIT_PRIMITIVE_CLASS_ID)
#undef REPOSIT_PRIMITIVE_CLASS_ID
};
