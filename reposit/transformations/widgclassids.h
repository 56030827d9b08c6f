#pragma once
// The serialisable classes of the transformations: (class, base, class id), and the kinds with
// their widget types: (class, base, class id, widget type). The ids are written into every archive
// and message; they are permanent and never renumbered. Each class passes its id from here to its
// registration, and a test checks every registration against these lists.

#define REPOSIT_WIDGET_CLASSES(X)               \
    X(TWidgetField, TTableField, 221)           \
    X(TExprObject, TObject, 225)                \
    X(TRepWidget, TRepTable, 226)               \
    X(TRepInitProp, TRepositObject, 227)        \
    X(TRepInitProps, TRepositObject, 228)       \
    X(TEvalObject, TRepositObject, 253)         \
    X(TWidgetFieldAttrDef, TRepositObject, 427) \
    X(TWidgetFieldAttr, TRepositObject, 428)    \
    X(TWidgetFieldDep, TRepositObject, 429)

#define REPOSIT_WIDGET_KINDS(X)                                \
    X(TDataSrcQualWidget, TRepWidget, 203, 3)                  \
    X(TDataDrivenWidget, TRepWidget, 210, 4)                   \
    X(TExpressionWidget, TRepWidget, 204, 5)                   \
    X(TSPWidget, TRepWidget, 201, 6)                           \
    X(TSeqWidget, TRepWidget, 200, 7)                          \
    X(TExternalProcWidget, TRepWidget, 209, 8)                 \
    X(TAggregateWidget, TRepWidget, 207, 9)                    \
    X(TFilterWidget, TRepWidget, 206, 10)                      \
    X(TLookupWidget, TRepWidget, 202, 11)                      \
    X(TJoinerWidget, TRepWidget, 205, 12)                      \
    X(TNormalWidget, TRepWidget, 211, 14)                      \
    X(TRouterWidget, TRepWidget, 218, 15)                      \
    X(TRankWidget, TRepWidget, 208, 26)                        \
    X(TMappletWidget, TRepWidget, 212, 44)                     \
    X(TERPDSQWidget, TRepWidget, 213, 45)                      \
    X(TInputWidget, TRepWidget, 215, 46)                       \
    X(TOutputWidget, TRepWidget, 216, 47)                      \
    X(TActiveExternalProcWidget, TExternalProcWidget, 217, 50) \
    X(TXMLDSQWidget, TRepWidget, 214, 55)                      \
    X(TMQDSQWidget, TRepWidget, 219, 56)                       \
    X(TSorterWidget, TRepWidget, 415, 80)                      \
    X(TSDKDSQWidget, TRepWidget, 421, 84)                      \
    X(TTransControlWidget, TRepWidget, 423, 92)                \
    X(TMGExternalProcWidget, TRepWidget, 425, 97)

enum eWidgetClassId : unsigned short {
#define REPOSIT_WIDGET_CLASS_ID(ClassName, BaseName, id) CLASSID_##ClassName = id,
    REPOSIT_WIDGET_CLASSES(REPOSIT_WIDGET_CLASS_ID)
#undef REPOSIT_WIDGET_CLASS_ID
#define REPOSIT_WIDGET_KIND_ID(ClassName, BaseName, id, type) CLASSID_##ClassName = id,
        REPOSIT_WIDGET_KINDS(REPOSIT_WIDGET_KIND_ID)
#undef REPOSIT_WIDGET_KIND_ID
};
