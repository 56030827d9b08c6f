// Object creation by element: which class an element id (and, for a few elements, a kind)
// stands for, and how a new object is prepared for import.

#include "reposit/import/impfoldcache.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlkinds.h"

namespace {

// How the class is chosen.
enum eChoice : unsigned char {
    kByClassId,     // the class id of the row
    kBySourceSide,  // kind 0: the row's class id, kind 1: the second id, other kinds: none
    kByXmlSide,     // kind 0: the row's class id, kind 1: the second id, other kinds: the third id
    kWidgetClass,   // the definition class of the kind's type
    kInstanceClass  // the instance class of the kind's type
};

// What is done to the new object.
enum : unsigned char {
    kNoPrep = 0,
    kErrorDisplayOff = 0x1,
    kSetCacheManager = 0x2,
    kMappletWidget = 0x4,
    kNotInDefaultFactory = 0x8,  // the library's default factory creates nothing for the element
};

struct CreationRow {
    int elementId;
    eChoice choice;
    unsigned short classId;
    unsigned short classId2;
    unsigned short classId3;
    unsigned char prep;
};

constexpr int kTaskInstanceElement = 109;
constexpr int kSessionTaskAlias = 18;
constexpr int kSessionTaskType = 68;

// Rows in element-id order; every id not listed creates nothing.
constexpr CreationRow kCreationTable[] = {
    {1, kByClassId, XCLS_TRepObjectAttr, 0, 0, kNoPrep},                            // ATTRIBUTE
    {4, kByClassId, XCLS_TDescriptionValuePair, 0, 0, kNoPrep},                     // VALUEPAIR
    {5, kByClassId, XCLS_TSessionConfig, 0, 0, kErrorDisplayOff},                   // CONFIG
    {6, kByClassId, XCLS_TConfigInstance, 0, 0, kNoPrep},                           // CONFIGREFERENCE
    {7, kByClassId, XCLS_TRepCnxRef, 0, 0, kNoPrep},                                // CONNECTIONREFERENCE
    {9, kByClassId, XCLS_TRepSchedulerLogic, 0, 0, kNoPrep},                        // CUSTOM
    {12, kByClassId, XCLS_TRepDBD, 0, 0, kNoPrep},                                  // DBD
    {18, kBySourceSide, XCLS_TSourceFieldAttr, XCLS_TTargetFieldAttr, 0, kNoPrep},  // FIELDATTRIBUTE
    {19, kByClassId, XCLS_TWidgetFieldDep, 0, 0, kNotInDefaultFactory},             // FIELDDEPENDENCY
    {23, kByClassId, XCLS_TSessFileRef, 0, 0, kNoPrep},                             // FLATFILE
    {29, kByClassId, XCLS_TTableGroup, 0, 0, kNoPrep},                              // GROUP
    {30, kByClassId, XCLS_THashKey, 0, 0, kNoPrep},                                 // HASHKEY
    {31, kByClassId, XCLS_TRepInitProp, 0, 0, kNoPrep},                             // INITPROP
    {32, kByClassId, XCLS_TRepInitProps, 0, 0, kNoPrep},                            // INITPROPS
    {33, kInstanceClass, 0, 0, 0, kErrorDisplayOff},                                // INSTANCE
    {35, kByClassId, XCLS_TPartitionKeyRange, 0, 0, kNoPrep},                       // KEYRANGE
    {39, kByClassId, XCLS_TLoaderMapping, 0, 0, kNoPrep},                           // MAPPING
    {40, kByClassId, XCLS_TMapVariable, 0, 0, kErrorDisplayOff},                    // MAPPINGVARIABLE
    {41, kByClassId, XCLS_TLoaderMapping, 0, 0, kMappletWidget},                    // MAPPLET
    {43, kByClassId, XCLS_TRepMMDMetaExt, 0, 0, kErrorDisplayOff},                  // METADATAEXTENSION
    {46, kByClassId, XCLS_TWidgetPartition, 0, 0, kNoPrep},                         // PARTITION
    {66, kByClassId, XCLS_TRepSAPCodeBlock, 0, 0, kNoPrep},                         // SAPCODEBLOCK
    {67, kByClassId, XCLS_TRepSAPFuncInstanceParam, 0, 0, kNoPrep},                 // SAPFUNCINSTANCEPARAM
    {68, kByClassId, XCLS_TRepSAPFuncInstanceParamFld, 0, 0, kNoPrep},              // SAPFUNCINSTANCEPARAMFLD
    {69, kByClassId, XCLS_TRepSAPFuncParam, 0, 0, kNoPrep},                         // SAPFUNCPARAM
    {70, kByClassId, XCLS_TRepSAPFunction, 0, 0, kNoPrep},                          // SAPFUNCTION
    {71, kByClassId, XCLS_TRepSAPFunctionInstance, 0, 0, kNoPrep},                  // SAPFUNCTIONINSTANCE
    {72, kByClassId, XCLS_TRepSAPOutputPort, 0, 0, kNoPrep},                        // SAPOUTPUTPORT
    {73, kByClassId, XCLS_TERPProgramInfo, 0, 0, kNoPrep},                          // SAPPROGRAM
    {74, kByClassId, XCLS_TRepSAPProgramFlowObject, 0, 0, kNoPrep},                 // SAPPROGRAMFLOWOBJECT
    {75, kByClassId, XCLS_TRepSAPStructure, 0, 0, kNoPrep},                         // SAPSTRUCTURE
    {76, kByClassId, XCLS_TRepSAPStructureField, 0, 0, kNoPrep},                    // SAPSTRUCTUREFIELD
    {77, kByClassId, XCLS_TRepSAPTableInstanceParam, 0, 0, kNoPrep},                // SAPTABLEINSTANCEPARAM
    {78, kByClassId, XCLS_TRepSAPTableParam, 0, 0, kNoPrep},                        // SAPTABLEPARAM
    {79, kByClassId, XCLS_TRepSAPVariable, 0, 0, kNoPrep},                          // SAPVARIABLE
    {82, kByClassId, XCLS_TRepScheduler, 0, 0, kErrorDisplayOff},                   // SCHEDULER
    {83, kByClassId, XCLS_TRepSEBLJoin, 0, 0, kNoPrep},                             // SEBLJOIN
    {84, kByClassId, XCLS_TRepSEBLLink, 0, 0, kNoPrep},                             // SEBLLINK
    {85, kByClassId, XCLS_TRepSEBLMVLink, 0, 0, kNoPrep},                           // SEBLMVLINK
    {86, kByClassId, XCLS_TRepSEBLMVLinkRel, 0, 0, kNoPrep},                        // SEBLMVLINKREL
    {87, kByClassId, XCLS_TRepSEBLInfo, 0, 0, kNoPrep},                             // SEBLSRCINFO
    {88, kByClassId, XCLS_TSessionTask, 0, 0, kSetCacheManager},                    // SESSION
    {89, kByClassId, XCLS_TComponentTaskInstance, 0, 0, kNoPrep},                   // SESSIONCOMPONENT
    {90, kByClassId, XCLS_TRepSessionExtension, 0, 0, kErrorDisplayOff},            // SESSIONEXTENSION
    {91, kByClassId, XCLS_TSessWidgetInstance, 0, 0, kNoPrep},                      // SESSTRANSFORMATIONINST
    {92, kByClassId, XCLS_TSessWidgetGroup, 0, 0, kNotInDefaultFactory},            // SESSTRANSFORMATIONGROUP
    {94, kByClassId, XCLS_TRepShortCut, 0, 0, kNoPrep},                             // SHORTCUT
    {95, kByClassId, XCLS_TRepSource, 0, 0, kErrorDisplayOff},                      // SOURCE
    {97, kByClassId, XCLS_TSourceField, 0, 0, kNoPrep},                             // SOURCEFIELD
    {101, kByClassId, XCLS_TRepObjectAttr, 0, 0, kNoPrep},                          // TABLEATTRIBUTE
    {102, kByClassId, XCLS_TRepTarget, 0, 0, kErrorDisplayOff},                     // TARGET
    {104, kByClassId, XCLS_TTargetField, 0, 0, kNoPrep},                            // TARGETFIELD
    {105, kByClassId, XCLS_TTargetIndex, 0, 0, kNoPrep},                            // TARGETINDEX
    {106, kByClassId, XCLS_TTargetIndexFld, 0, 0, kNoPrep},                         // TARGETINDEXFIELD
    {108, kWidgetClass, 0, 0, 0, kErrorDisplayOff},                                 // TASK
    {109, kInstanceClass, 0, 0, 0, kErrorDisplayOff},                               // TASKINSTANCE
    {112, kByClassId, XCLS_TRepScheduler, 0, 0, kErrorDisplayOff},                  // TIMER
    {113, kWidgetClass, 0, 0, 0, kErrorDisplayOff},                                 // TRANSFORMATION
    {114, kByClassId, XCLS_TWidgetField, 0, 0, kNoPrep},                            // TRANSFORMFIELD
    {115, kByClassId, XCLS_TWidgetFieldAttrDef, 0, 0, kNotInDefaultFactory},        // TRANSFORMFIELDATTRDEF
    {116, kByClassId, XCLS_TWidgetFieldAttr, 0, 0, kNotInDefaultFactory},           // TRANSFORMFIELDATTR
    {118, kByClassId, XCLS_TWorkflow, 0, 0, kNoPrep},                               // WORKLET
    {119, kByClassId, XCLS_TWorkflow, 0, 0, kSetCacheManager},                      // WORKFLOW
    {120, kByClassId, XCLS_TWorkflowEvent, 0, 0, kNoPrep},                          // WORKFLOWEVENT
    {122, kByClassId, XCLS_TWorkflowVariable, 0, 0, kNoPrep},                       // WORKFLOWVARIABLE
    {123, kByXmlSide, XCLS_TSrcXMLInfo, XCLS_TTargXMLInfo, XCLS_TRepXMLInfo, kNoPrep},  // XMLINFO
    {125, kByClassId, XCLS_TRepPlugin, 0, 0, kNoPrep},                                  // PLUGIN
    {126, kByClassId, XCLS_TRepDBType, 0, 0, kNoPrep},                                  // DBTYPE
    {127, kByClassId, XCLS_TRepSessionExtension, 0, 0, kNoPrep},                        // EXTENSION
    {128, kByClassId, XCLS_TRepLibrary, 0, 0, kNoPrep},                                 // LIBRARY
    {129, kByClassId, XCLS_TRepDbtyp2Extension, 0, 0, kNoPrep},                         // ALLOWEDDBTYPE
    {130, kByClassId, XCLS_TRepCnxType, 0, 0, kNoPrep},                                 // ALLOWEDCONNECTION
    {131, kByClassId, XCLS_TRepTmpl2Extension, 0, 0, kNotInDefaultFactory},             // ALLOWEDTEMPLATE
    {132, kByClassId, XCLS_TWidgtExtnAttr, 0, 0, kNoPrep},          // TRANSFORMATIONATTRIBUTETOEXTENSION
    {133, kByClassId, XCLS_TRepMultivaluedAttr, 0, 0, kNoPrep},     // MULTIVALUEATTRIBUTE
    {134, kByClassId, XCLS_TRepDbtyp2Extension, 0, 0, kNoPrep},     // DBTYPETOEXTENSION
    {135, kByClassId, XCLS_TRepPluginCnx2Extn, 0, 0, kNoPrep},      // CONNECTIONTOEXTENSION
    {136, kByClassId, XCLS_TRepCnxSubtype, 0, 0, kNoPrep},          // CONNECTION
    {137, kByClassId, XCLS_TRepMMDMxtnDomain, 0, 0, kNoPrep},       // MEDOMAIN
    {138, kByClassId, XCLS_TRepMMDMetaExt, 0, 0, kNoPrep},          // MEDEFINITION
    {139, kByClassId, XCLS_TRepDataType, 0, 0, kNoPrep},            // DATATYPE
    {140, kByClassId, XCLS_TRepDBSubType, 0, 0, kNoPrep},           // DBSUBTYPE
    {141, kByClassId, XCLS_TRepKeyType, 0, 0, kNoPrep},             // KEYTYPE
    {142, kByClassId, XCLS_TRepFldAttr, 0, 0, kNoPrep},             // FIELDATTR
    {143, kByClassId, XCLS_TRepDbtyp2WidgetAttr, 0, 0, kNoPrep},    // DBTYPETOWIDGETATTR
    {144, kByClassId, XCLS_TRepConection2ExtnAttr, 0, 0, kNoPrep},  // HIDDENEXTENSIONATTRIBUTE
    {145, kByClassId, XCLS_TRepExtension2CnxAttr, 0, 0, kNoPrep},   // HIDDENCONNECTIONATTRIBUTETOEXTENSION
    {146, kByClassId, XCLS_TRepConection2ExtnAttr, 0, 0, kNoPrep},  // HIDDENEXTENSIONATTRIBUTETOCONNECTION
    {147, kByClassId, XCLS_TRepLibrary, 0, 0, kNoPrep},             // CLASS
};

constexpr int kMaxElementId = 255;

// One slot per element id, so that a look-up is direct.
struct CreationIndex {
    const CreationRow* slots[kMaxElementId + 1] = {};
    constexpr CreationIndex() {
        for (const CreationRow& row : kCreationTable) slots[row.elementId] = &row;
    }
};
constexpr CreationIndex kCreationIndex;

const CreationRow* findRow(int elementId) {
    return (elementId < 0 || elementId > kMaxElementId) ? nullptr : kCreationIndex.slots[elementId];
}

// The runtime class for the row and kind; null when the pair names none or its class is not
// registered.
const TRuntimeClass* chooseClass(const CreationRow& row, int elementId, int kind) {
    switch (row.choice) {
        case kByClassId:
            return getXmlKindClass(row.classId);
        case kBySourceSide:
            if (kind == 0) return getXmlKindClass(row.classId);
            if (kind == 1) return getXmlKindClass(row.classId2);
            return nullptr;
        case kByXmlSide:
            if (kind == 0) return getXmlKindClass(row.classId);
            if (kind == 1) return getXmlKindClass(row.classId2);
            return getXmlKindClass(row.classId3);
        case kWidgetClass:
        case kInstanceClass: {
            int type = kind;
            if (elementId == kTaskInstanceElement && type == kSessionTaskAlias) type = kSessionTaskType;
            const TRuntimeClass* rtClass =
                row.choice == kWidgetClass
                    ? TRepObjectType::getWidgetRTClass(static_cast<uint32_t>(type))
                    : TRepObjectType::getWidgetInstRTClass(static_cast<uint32_t>(type));
            // The kind comes from the document: one that names no class is refused by the caller.
            return rtClass;
        }
    }
    return nullptr;
}

// Only repository objects come out of creation; anything else registered under the id is freed.
TRepositObject* instantiate(const TRuntimeClass* rtClass) {
    TObject* object = rtClass->CreateObject();
    if (object == nullptr) return nullptr;
    if (!object->IsKindOf(QV_RUNTIME_CLASS(TRepositObject))) {
        qvassert(__FILE__, __LINE__);
        delete object;
        return nullptr;
    }
    return static_cast<TRepositObject*>(object);
}

// Runs the steps of prep that the object's kind provides; a step the kind lacks is reported.
void prepare(TRepositObject* object, unsigned char prep, TImportContext* context) {
    const TXmlKindOps* ops = findXmlKindOps(object);
    if (prep & kErrorDisplayOff) {
        if (QVASSERT(ops != nullptr && ops->enableErrorDisplay != nullptr))
            ops->enableErrorDisplay(object, 0);
    }
    if (prep & kSetCacheManager) {
        TCacheManager* target = context != nullptr ? context->getTargetCacheManager() : nullptr;
        if (QVASSERT(target != nullptr) && QVASSERT(ops != nullptr && ops->setCacheManager != nullptr))
            ops->setCacheManager(object, target);
    }
    if (prep & kMappletWidget) {
        if (QVASSERT(ops != nullptr && ops->createMappletWidget != nullptr)) ops->createMappletWidget(object);
    }
}

bool hasTargetCache(const TImportContext* context) {
    const auto* folder =
        context != nullptr ? dynamic_cast<TImportFolderCache*>(context->getCacheManager()) : nullptr;
    return folder != nullptr && folder->getTargetCacheMgr() != nullptr;
}

TRepositObject* createByElement(int elementId, int kind, TImportContext* context, bool defaultFactory) {
    const CreationRow* row = findRow(elementId);
    if (row == nullptr) return nullptr;
    if (defaultFactory && (row->prep & kNotInDefaultFactory)) return nullptr;
    const TRuntimeClass* rtClass = chooseClass(*row, elementId, kind);
    if (rtClass == nullptr) return nullptr;
    unsigned char prep = row->prep & (kErrorDisplayOff | kSetCacheManager | kMappletWidget);
    if (defaultFactory) prep &= kMappletWidget;
    // A session or workflow takes its ids and tasks from the target folder's cache: read where
    // there is none (an object read on its own), it cannot be built, and the caller reports it.
    if ((prep & kSetCacheManager) && !hasTargetCache(context)) return nullptr;
    TRepositObject* object = instantiate(rtClass);
    if (prep == kNoPrep) return object;
    if (!QVASSERT(object != nullptr)) return nullptr;
    prepare(object, prep, context);
    return object;
}

class TDefaultClassFactory : public TClassFactory {
  public:
    TRepositObject* createObject(int elementId, int kind) override {
        return createByElement(elementId, kind, nullptr, true);
    }
};

}  // namespace

TRepositObject* TImportContext::createObject(int elementId, int kind) {
    return createByElement(elementId, kind, this, false);
}

namespace {
TDefaultClassFactory s_defaultFactory;  // made when the library loads
}  // namespace

TClassFactory* TClassFactory::getDefaultFactory() {
    return &s_defaultFactory;
}
