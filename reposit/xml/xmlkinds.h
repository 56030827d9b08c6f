#pragma once
// Object kinds that XML import and export create or call but that live in later subsystems.
// Import creates them by class id through the runtime-class registry, so a kind takes part as
// soon as its class is registered. The few operations the XML machinery calls on them are
// reached through an entry each kind registers for its runtime class (one line in its .cpp);
// an entry found for a base class serves every class derived from it.

#include "reposit/platform/i18n/qvustring.h"

struct TRuntimeClass;
class TRepositObject;
class TCacheManager;

// Class ids of the kinds that import creates by element (permanent, as every archive carries).
enum eXmlKindClassId : unsigned short {
    XCLS_TSourceFieldAttr = 100,
    XCLS_TSourceField = 101,
    XCLS_TRepSource = 102,
    XCLS_TRepDBD = 103,
    XCLS_TSrcXMLInfo = 104,
    XCLS_TTableGroup = 108,
    XCLS_TRepXMLInfo = 109,
    XCLS_TTargetIndex = 110,
    XCLS_TTargetIndexFld = 111,
    XCLS_TTargetFieldAttr = 112,
    XCLS_TTargetField = 113,
    XCLS_TRepTarget = 114,
    XCLS_TTargXMLInfo = 115,
    XCLS_TRepObjectAttr = 135,
    XCLS_TRepShortCut = 137,
    XCLS_TMappletWidget = 212,
    XCLS_TWidgetField = 221,
    XCLS_TRepInitProp = 227,
    XCLS_TRepInitProps = 228,
    XCLS_TLoaderMapping = 280,
    XCLS_TERPProgramInfo = 281,
    XCLS_TMapVariable = 284,
    XCLS_TRepSAPStructureField = 287,
    XCLS_TRepSAPStructure = 288,
    XCLS_TRepSAPFuncParam = 289,
    XCLS_TRepSAPTableParam = 290,
    XCLS_TRepSAPFunction = 291,
    XCLS_TRepSAPFuncInstanceParamFld = 293,
    XCLS_TRepSAPFuncInstanceParam = 294,
    XCLS_TRepSAPTableInstanceParam = 295,
    XCLS_TRepSAPFunctionInstance = 296,
    XCLS_TRepSAPOutputPort = 297,
    XCLS_TRepSAPVariable = 298,
    XCLS_TRepSAPCodeBlock = 299,
    XCLS_TRepSAPProgramFlowObject = 300,
    XCLS_TRepSEBLJoin = 305,
    XCLS_TRepSEBLMVLinkRel = 306,
    XCLS_TRepSEBLMVLink = 307,
    XCLS_TRepSEBLLink = 308,
    XCLS_TRepSEBLInfo = 309,
    XCLS_TRepMMDMetaExt = 417,
    XCLS_TRepMMDMxtnDomain = 419,
    XCLS_TWidgetFieldAttrDef = 427,
    XCLS_TWidgetFieldAttr = 428,
    XCLS_TWidgetFieldDep = 429,
    XCLS_TSessWidgetGroup = 430,
    XCLS_TWorkflow = 502,
    XCLS_TSessionTask = 504,
    XCLS_TSessWidgetInstance = 505,
    XCLS_TRepSessionExtension = 506,
    XCLS_TWidgetPartition = 507,
    XCLS_TPartitionKeyRange = 508,
    XCLS_TSessFileRef = 511,
    XCLS_TWorkflowVariable = 513,
    XCLS_TWorkflowEvent = 514,
    XCLS_TSessionConfig = 526,
    XCLS_TRepCnxRef = 528,
    XCLS_TRepLibrary = 542,
    XCLS_TRepCnxType = 543,
    XCLS_TRepDbtyp2Extension = 544,
    XCLS_TRepCnxSubtype = 545,
    XCLS_TRepMultivaluedAttr = 546,
    XCLS_TRepScheduler = 548,
    XCLS_TRepSchedulerLogic = 549,
    XCLS_TConfigInstance = 551,
    XCLS_TComponentTaskInstance = 552,
    XCLS_TWidgtExtnAttr = 557,
    XCLS_TRepExtension2CnxAttr = 563,
    XCLS_TRepConection2ExtnAttr = 564,
    XCLS_TRepTmpl2Extension = 567,
    XCLS_TDescriptionValuePair = 610,
    XCLS_THashKey = 611,
    XCLS_TRepPlugin = 2102,
    XCLS_TRepFldAttr = 2103,
    XCLS_TRepDataType = 2104,
    XCLS_TRepKeyType = 2105,
    XCLS_TRepDBSubType = 2106,
    XCLS_TRepDBType = 2107,
    XCLS_TRepPluginCnx2Extn = 2108,
    XCLS_TRepDbtyp2WidgetAttr = 2110,
};

// The operations of a kind that the XML machinery calls. A null entry means the kind has no
// such operation.
struct TXmlKindOps {
    // Switches the object's immediate error display on (non-zero) or off.
    void (*enableErrorDisplay)(TRepositObject* object, int enable) = nullptr;
    // Gives a task or workflow the cache manager it takes ids and names from (borrowed).
    void (*setCacheManager)(TRepositObject* object, TCacheManager* cacheManager) = nullptr;
    // Makes a mapping a mapplet.
    void (*createMappletWidget)(TRepositObject* mapping) = nullptr;
    // 1 when the mapping is a mapplet.
    int (*isMapplet)(const TRepositObject* mapping) = nullptr;
    // The mapping's mapplet transformation (kept by the mapping), or null.
    TRepositObject* (*getMappletWidget)(const TRepositObject* mapping) = nullptr;
    // The field of a table with that id (kept by the table), or null.
    TRepositObject* (*getField)(const TRepositObject* table, unsigned fieldId) = nullptr;
};

// The entry of the class or of its nearest base class that has one; null when none has.
const TXmlKindOps* findXmlKindOps(const TRuntimeClass* rtClass);
const TXmlKindOps* findXmlKindOps(const TRepositObject* object);

// The registered runtime class of that id, or null while no class is registered under it.
const TRuntimeClass* getXmlKindClass(unsigned short classId);
// 1 when the object's class is, or derives from, the class registered under the id.
int isXmlKindOf(const TRepositObject* object, unsigned short classId);

// Enters an entry at load and removes it at unload. A later registration for the same class
// replaces the earlier one until it is removed.
class QvXmlKindOpsRegistration {
  public:
    QvXmlKindOpsRegistration(const TRuntimeClass* rtClass, const TXmlKindOps& ops);
    ~QvXmlKindOpsRegistration();
    QvXmlKindOpsRegistration(const QvXmlKindOpsRegistration&) = delete;
    QvXmlKindOpsRegistration& operator=(const QvXmlKindOpsRegistration&) = delete;
};
