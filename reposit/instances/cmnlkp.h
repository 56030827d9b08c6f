#pragma once
// The lookups every expression parser calls: ports, transformation calls, mapping variables and
// workflow variables, resolved against the transformation instance (or task instance) being
// parsed, and the names written back for ports and workflow variables. A name that refers to a
// port of another instance of the mapping gives the instance an input port mirroring it, with
// an InstFld record of the implicit link. Outside a mapping the lookups make placeholders, kept
// by the calling thread's parser access, so that a free-standing transformation still parses.

#include "reposit/instances/xparserctxcb.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TWidgetInstance;
class TTableField;
class TRepWidget;
class TRepTable;
class TMapVariable;
class TWorkflowVariable;
class XMetadataBase;
class XMutex;

class TRepCommonLkup {
  public:
    // ---- callbacks installed in the parser ----
    static void fieldLookup(void* context, const QvUChar* const* qualifiers, const QvUChar* name,
                            TTableField** port, void** buffer1, short** buffer2, void** buffer3);
    static void functionLookup(void* context, const QvUChar* const* qualifiers, const QvUChar* name,
                               XMetadataBase** args, TRepWidget** widget, void** buffer);
    static void nameLookup(TTableField* port, QvUString& text);
    static void widgetParmBufferInit(void* context, void* array1, void* array2, void** buffer1,
                                     void** buffer2);
    static int lookup35FunctionLookup(void* context, XMetadataBase** args, void** buffer);
    static void paramLookup(void* context, const QvUChar* name, const TMapVariable** variable,
                            int* aggContext, void** buffer1, void** buffer2, void** buffer3, void** buffer4,
                            XMutex** mutex);
    static void wkflwVarParamLkup(void* context, const QvUChar* name, const TWorkflowVariable** variable,
                                  void** buffer1, void** buffer2);
    static void wkflwNameLookup(const TWorkflowVariable* variable, QvUString& text);

    // The text of the expression that computes the port (any, for port id 0), or null. The
    // text stays the transformation's.
    static const QvUChar* getExpression(TRepWidget* widget, uint32_t portId);
    // Port classification by the transformation's expression objects and the port type.
    static int isVariablePort(TTableField* port);
    static int isGroupBy(TTableField* port);
    static int isRankPort(TTableField* port);
    static int isJoinSizePort(TTableField* port);

    // ---- metadata exchange: the lookups of the metadata-exchange parser ----
    // A port referred to stands for its origin: following its incoming links to the port where
    // the data starts, resolved (once) to that port's own expression in terms of the sources.
    static void ygFieldLookup(void* context, const QvUChar* const* qualifiers, const QvUChar* name,
                              TTableField** port, void** buffer1, short** buffer2, void** buffer3);
    static void ygFunctionLookup(void* context, const QvUChar* const* qualifiers, const QvUChar* name,
                                 XMetadataBase** args, TRepWidget** widget, void** buffer);
    static void ygParamLookup(void* context, const QvUChar* name, const TMapVariable** variable,
                              int* aggContext, void** buffer1, void** buffer2, void** buffer3, void** buffer4,
                              XMutex** mutex);
    // The port's resolved expression, or its name as a target column.
    static void ygNameLookup(TTableField* port, QvUString& text);
    // The port and instance where following the incoming links from port ends; both null when
    // nothing enters port.
    static void moveLeft(TTableField* port, TWidgetInstance* instance, TTableField*& originPort,
                         TWidgetInstance*& originInstance);
    // 1 when the search for port stops at the origin (or, without one, at port itself).
    static int terminateSearch(TWidgetInstance* originInstance, TTableField* originPort,
                               TWidgetInstance* instance, TTableField* port);
    // The first port upstream of port (by its incoming links) with a description: 1 with it and
    // its instance in the outs, or 0.
    static int findFirstComment(TTableField* port, TWidgetInstance* instance, TTableField*& outPort,
                                TWidgetInstance*& outInstance);

  private:
    // The port a metadata-exchange reference to port stands for, resolved; null when it cannot be.
    static TTableField* action(TWidgetInstance* instance, TTableField* port);
    static void assembleName(TRepTable* table, TTableField* port, QvUString& text);

    static int isRankIndexPort(TTableField* port);
    // The first and second qualifiers, empty when missing.
    static void getQualifiers(const QvUChar* const* qualifiers, QvUString& q0, QvUString& q1);
    static int doGlobalSearch(TWidgetInstance* instance, const QvUString& q1);
    static int acceptFieldQualifier(const QvUString& qualifier);
    static int acceptFunctionQualifier(const QvUString& qualifier);
    [[nodiscard]] static int prepareLocalField(TWidgetInstance* instance, TTableField* port);
    [[nodiscard]] static int prepareField(TTableField** port, TWidgetInstance* instance,
                                          const RWTValOrderedVector<TTableField*>& candidates,
                                          const RWTValOrderedVector<TWidgetInstance*>& candidateInstances);
    [[nodiscard]] static int prepareField(TWidgetInstance* instance, TTableField* port);
    static TTableField* findFieldWithSameOrigin(TWidgetInstance* candidateInstance,
                                                TTableField* candidatePort, TWidgetInstance* instance);
    static int giveUniqueName(TWidgetInstance* instance, TTableField* port);
    static int findName(const RWTValOrderedVector<QvUString>& names, const QvUString& name);
    static TRepWidget* createDummyWidget();
    static void getFieldNames(TRepTable* widget, RWTValOrderedVector<QvUString>& names);
    static int isTargetType(const QvUString& qualifier, TWidgetInstance* instance);
    // The per-parse copy of a target instance's port that names the instance when written back.
    static TTableField* targetPortOfInstance(TWidgetInstance* instance, TTableField* port);

    int m_unused = 0;
};
