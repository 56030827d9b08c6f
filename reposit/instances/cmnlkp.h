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

  private:
    static int isRankIndexPort(TTableField* port);
    // The first and second qualifiers, empty when missing.
    static void getQualifiers(const QvUChar* const* qualifiers, QvUString& q0, QvUString& q1);
    static int doGlobalSearch(TWidgetInstance* instance, const QvUString& q1);
    static int acceptFieldQualifier(const QvUString& qualifier);
    static int acceptFunctionQualifier(const QvUString& qualifier);
    static int prepareLocalField(TWidgetInstance* instance, TTableField* port);
    static int prepareField(TTableField** port, TWidgetInstance* instance,
                            const RWTValOrderedVector<TTableField*>& candidates,
                            const RWTValOrderedVector<TWidgetInstance*>& candidateInstances);
    static int prepareField(TWidgetInstance* instance, TTableField* port);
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
