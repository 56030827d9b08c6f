// The MAPPING and MAPPLET elements of the export document: what export writes for a mapping
// (its transformations, instances, connectors, target load order, variables, ERP information
// and metadata extensions) and how import rebuilds a mapping from them, element by element.

#include <array>
#include <memory>
#include <set>

#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/dimensional_erp/tsapfunc.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/dimensional_erp/tsapinfo.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widgdepids.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tfield.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/impreaders.h"
#include "reposit/xml/xmlelemhlp.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// The same numbers serve both directions: addElement writes by them, and handleElement compares
// them with the id of the element being read.
enum : int {
    LOADMAPXML_XE_CONNECTOR = 8,
    LOADMAPXML_XE_ERPINFO = 16,
    LOADMAPXML_XE_INSTANCE = 33,
    LOADMAPXML_XE_MAPDEPENDENCY = 38,
    LOADMAPXML_XE_MAPPING = 39,
    LOADMAPXML_XE_MAPPINGVARIABLE = 40,
    LOADMAPXML_XE_MAPPLET = 41,
    LOADMAPXML_XE_METADATAEXTENSION = 43,
    LOADMAPXML_XE_SAPCODEBLOCK = 66,
    LOADMAPXML_XE_SAPFUNCTION = 70,
    LOADMAPXML_XE_SAPFUNCTIONINSTANCE = 71,
    LOADMAPXML_XE_SAPOUTPUTPORT = 72,
    LOADMAPXML_XE_SAPPROGRAM = 73,
    LOADMAPXML_XE_SAPPROGRAMFLOWOBJECT = 74,
    LOADMAPXML_XE_SAPSTRUCTURE = 75,
    LOADMAPXML_XE_SAPVARIABLE = 79,
    LOADMAPXML_XE_TARGETLOADORDER = 107,
    LOADMAPXML_XE_TRANSFORMATION = 113,
};
enum : int {
    LOADMAPXML_XA_DESCRIPTION = 45,
    LOADMAPXML_XA_FROMFIELD = 88,
    LOADMAPXML_XA_FROMINSTANCE = 89,
    LOADMAPXML_XA_FROMINSTANCETYPE = 90,
    LOADMAPXML_XA_ISPROFILEMAPPING = 119,
    LOADMAPXML_XA_ISVALID = 131,
    LOADMAPXML_XA_NAME = 165,
    LOADMAPXML_XA_OBJECTVERSION = 173,
    LOADMAPXML_XA_ORDER = 181,
    LOADMAPXML_XA_TARGETINSTANCE = 317,
    LOADMAPXML_XA_TOFIELD = 331,
    LOADMAPXML_XA_TOINSTANCE = 332,
    LOADMAPXML_XA_TOINSTANCETYPE = 333,
    LOADMAPXML_XA_TYPE = 344,
    LOADMAPXML_XA_VERSIONNUMBER = 357,
    LOADMAPXML_XA_TRANSFORMATION_TYPE = 362,
};
enum : int {
    MSG_UNKNOWN_WIDGET_TYPE = 32004,
    MSG_CONNECTOR_PORTS = 32020,
    MSG_BAD_INSTANCE_TYPE = 32041,
    MSG_ASSIGN_IDS = 32053,
    MSG_NOT_ALLOWED_HERE = 32337,
};
enum : uint32_t {
    LOADMAPXML_WT_SOURCE = 1,
    LOADMAPXML_WT_TARGET = 2,
    LOADMAPXML_WT_MAPPLET = 44,
    WT_ERP_DSQ = 45,
    LOADMAPXML_WT_INPUT = 46,
    LOADMAPXML_WT_OUTPUT = 47,
};

using xmlhlp::addElement;
using xmlhlp::failImport;
using xmlhlp::msgText;

bool loadmapxmlIsLive(const TRepositObject* object) {
    return object != nullptr && !object->isDeleted();
}

// A live instance whose definition is live too.
bool isExportable(const TWidgetInstance* instance) {
    return loadmapxmlIsLive(instance) && loadmapxmlIsLive(instance->getWidget());
}

// The registry's display name of the instance's transformation type; empty when unknown.
QvUString loadmapxmlTypeDisplayName(TRepositoryBase* repository, uint32_t widgetType) {
    const TRepObjectType* type = repository != nullptr ? repository->getObjectType(widgetType) : nullptr;
    return type != nullptr ? type->getObjectName() : QvUString();
}

// Goes from the attribute id to its name and then to the value on the element being read. An id
// without a name gives an empty string, so callers test for emptiness and need no separate error
// path.
QvUString loadmapxmlAttributeValue(TImportContext* context, int attributeId) {
    const QvUString* name = getAttributeName(attributeId);
    return name != nullptr ? context->getAttrValue(*name) : QvUString();
}

// The ERP qualifiers placed directly in the mapping.
void erpQualifiersOf(const TLoaderMapping* mapping, RWTValOrderedVector<TERPDSQInstance*>& out) {
    // Results are appended without clearing out first; clearSAPFormNameAttr relies on that to
    // gather the qualifiers of several mappings in one vector. Qualifiers inside mapplets are not
    // descended into.
    for (TWidgetInstance* instance : mapping->m_widgetInstances)
        if (instance != nullptr && instance->getWidgetType() == WT_ERP_DSQ)
            if (auto* qualifier = dynamic_cast<TERPDSQInstance*>(instance)) out.append(qualifier);
}

// The mapping of a mapplet instance, or null.
TLoaderMapping* mappletMappingOf(const TWidgetInstance* instance) {
    auto* widget = dynamic_cast<TMappletWidget*>(instance->getWidget());
    return widget != nullptr ? widget->getMapping() : nullptr;
}

// Null and deleted records are passed over, and an empty list counts as success. The first record
// that fails stops the rest, so the caller must treat -1 as an incomplete element.
template <class Record>
[[nodiscard]] int loadmapxmlExportLive(RWTPtrOrderedVector<Record>& records, TXMLNode* parent,
                                       TXMLExportContext& context) {
    for (Record* record : records)
        if (loadmapxmlIsLive(record) && record->exportXMLNode(parent, context, nullptr) != 0) return -1;
    return 0;
}

// The SAP data an ERP qualifier carries in the ERPINFO element.
[[nodiscard]] int exportQualifierSAPData(TERPDSQInstance* qualifier, TXMLNode* parent,
                                         TXMLExportContext& context) {
    TERPDSQProgramFlowInfo* flow = qualifier->getProgramFlowInfo();
    // A qualifier without a live program flow simply has nothing to write, which is success and
    // not a failure.
    if (!loadmapxmlIsLive(flow)) return 0;
    if (loadmapxmlExportLive(flow->m_variablePorts, parent, context) != 0) return -1;
    if (loadmapxmlExportLive(flow->m_structFieldPorts, parent, context) != 0) return -1;
    if (loadmapxmlExportLive(flow->m_variables, parent, context) != 0) return -1;
    return loadmapxmlExportLive(flow->m_flowObjects, parent, context);
}

// Used twice during export, first to decide whether an ERPINFO element is needed and then to
// choose the qualifiers written into it. Sharing the test keeps the two decisions in step.
bool qualifierHoldsSAPData(TERPDSQInstance* qualifier) {
    TERPDSQProgramFlowInfo* flow = qualifier->getProgramFlowInfo();
    return loadmapxmlIsLive(flow) && isExportable(qualifier);
}

// What tells a link's port apart: its id, or, for a port read from a document and not yet given
// an id, the port itself.
uint64_t portKey(const TTableField* resolved, uint32_t id) {
    if (resolved == nullptr || resolved->m_fieldId != 0)
        return resolved != nullptr ? resolved->m_fieldId : id;
    return reinterpret_cast<uintptr_t>(resolved) | (uint64_t(1) << 63);
}

// Whether a held link's end is that port.
bool samePort(const TTableField* resolved, uint32_t id, const TTableField* port) {
    // A resolved end is compared by address. An unresolved one is compared by id, and then id 0
    // matches nothing: several ports of a document can still have 0 at the same time and would
    // otherwise be taken for one another.
    return resolved != nullptr ? resolved == port : port->m_fieldId != 0 && id == port->m_fieldId;
}

// Sets the parent object of an export context for a scope, restoring the previous one.
class ParentObjectScope {
  public:
    ParentObjectScope(TXMLExportContext& context, TRepositObject* parent)
        : m_context(context), m_previous(context.getParentObject()) {
        context.setParentObject(parent);
    }
    // Restoring in the destructor covers the early error returns in exportXMLNode as well, so a
    // failed export does not leave the context pointing to this mapping.
    ~ParentObjectScope() { m_context.setParentObject(m_previous); }
    ParentObjectScope(const ParentObjectScope&) = delete;
    ParentObjectScope& operator=(const ParentObjectScope&) = delete;

  private:
    TXMLExportContext& m_context;
    TRepositObject* m_previous;
};

}  // namespace

// ==== export ====

void TLoaderMapping::setSAPFormNameAttr() {
    // A qualifier inside a mapplet is called once for each instance of that mapplet in this
    // mapping, with that instance's object id. The mapping's own qualifiers get 0 instead. The
    // walk goes one level down: mapplets nested in a mapplet are not entered.
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->getWidgetType() != LOADMAPXML_WT_MAPPLET) continue;
        TLoaderMapping* inner = mappletMappingOf(instance);
        if (inner == nullptr) continue;
        RWTValOrderedVector<TERPDSQInstance*> qualifiers(8);
        erpQualifiersOf(inner, qualifiers);
        for (TERPDSQInstance* qualifier : qualifiers) qualifier->setFormNameAttr(instance->getObjectId());
    }
    RWTValOrderedVector<TERPDSQInstance*> own(8);
    erpQualifiersOf(this, own);
    for (TERPDSQInstance* qualifier : own) qualifier->setFormNameAttr(0);
}

// Walks the same qualifiers as setSAPFormNameAttr and undoes it. They are collected first and
// cleared afterwards; a mapplet used by two instances can put the same qualifier in the list
// twice, so clearing has to bear repetition.
void TLoaderMapping::clearSAPFormNameAttr(int reset) {
    RWTValOrderedVector<TERPDSQInstance*> qualifiers(8);
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr && instance->getWidgetType() == LOADMAPXML_WT_MAPPLET)
            if (TLoaderMapping* inner = mappletMappingOf(instance)) erpQualifiersOf(inner, qualifiers);
    erpQualifiersOf(this, qualifiers);
    for (TERPDSQInstance* qualifier : qualifiers) qualifier->clearFormNameAttr(reset);
}

// The order of the elements matters to the import. handleConnector and the TARGETLOADORDER case
// look instances up by name at the moment they are read, and ports are sought in the instances'
// definitions. Transformations therefore come before instances, and instances before connectors
// and load orders. A return of -1 leaves a partly written element behind.
int TLoaderMapping::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TRepositoryBase* repository = context.getReposit();
    TMappletWidget* mappletWidget = getMappletWidget();
    TXMLNode node = addElement(
        *parent, mappletWidget != nullptr ? LOADMAPXML_XE_MAPPLET : LOADMAPXML_XE_MAPPING, newNode);

    // Reached through a shortcut, the mapping is written as the object the shortcut refers to.
    QvUString name = m_name;
    QvUString description = m_description;
    if (m_shortcut != nullptr) {
        name = m_shortcut->m_name;
        description = m_shortcut->m_comments;
    }
    // Checked second on purpose: for a mapplet reached through its transformation's shortcut, that
    // shortcut's name and comments win over those of the mapping's own shortcut.
    if (mappletWidget != nullptr && mappletWidget->getShortcutObject() != nullptr) {
        name = mappletWidget->getShortcutObject()->m_name;
        description = mappletWidget->getShortcutObject()->m_comments;
    }
    node.setAttribute(LOADMAPXML_XA_NAME, name);
    node.setAttribute(LOADMAPXML_XA_DESCRIPTION, description);
    node.setBoolAttribute(LOADMAPXML_XA_ISVALID, m_valid != 0 ? 1 : 0);
    node.setAttribute(static_cast<unsigned>(LOADMAPXML_XA_OBJECTVERSION), getCurObjVersion());
    node.setAttribute(static_cast<unsigned>(LOADMAPXML_XA_VERSIONNUMBER), getVersionNumber(0));
    // Written only when set. The import likewise only ever switches the flag on, so a missing
    // attribute leaves the mapping as it was constructed.
    if (m_profileMapping != 0) node.setBoolAttribute(LOADMAPXML_XA_ISPROFILEMAPPING, 1);

    // The ERP qualifiers' attribute flags are renewed before any transformation is written, so
    // that the definitions go out with flags that fit their present state and not an earlier one.
    // The used flag is cleared first because validation sets flags on top of it.
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (!loadmapxmlIsLive(instance) || instance->getWidgetType() != WT_ERP_DSQ ||
            instance->getWidget() == nullptr)
            continue;
        TRepObjectAttr* attributes = instance->getWidget()->getAttributes();
        if (attributes == nullptr) continue;
        attributes->clearUsedFlag();
        // Run for the applicable and hidden flags it sets; the verdict is validation's.
        (void)instance->validateAtts(attributes, nullptr, nullptr, nullptr, 0, nullptr);
    }

    // Form names are needed only for a mapping, not a mapplet, that has ERP programs. They are put
    // on the qualifiers for the time the transformations are written and taken off again right
    // after.
    const bool namedForms = mappletWidget == nullptr && !m_erpPrograms.isEmpty();
    if (namedForms) setSAPFormNameAttr();
    auto writeTransformation = [&](TRepTable* definition) {
        return definition->exportXMLNode(&node, context, nullptr);
    };
    // Errors are recorded here instead of returned at once, because clearSAPFormNameAttr has to
    // run first. A direct return from the loops would leave the temporary form names on the
    // qualifiers.
    int failed = 0;
    // In this mode the context names the direct non-reusable dependencies, and just those are
    // written, in the order it gives them. Without a dependency object for the subject the list
    // stays empty and no transformation is written.
    if (context.isSkipNonReusables()) {
        TRepositObject* subject =
            mappletWidget != nullptr ? static_cast<TRepositObject*>(mappletWidget) : this;
        std::unique_ptr<TDependency> dependency(
            TDependency::createDependencyFromObject(subject, QV_RUNTIME_CLASS(TExportDep), 0, 0));
        RWTValOrderedVector<TDependency*> direct(16);
        if (dependency != nullptr) context.getDirectNRDeps(dependency.get(), direct);
        for (TDependency* nonReusable : direct) {
            if (failed || nonReusable == nullptr) continue;
            for (TRepTable* definition : m_usedObjects) {
                if (!loadmapxmlIsLive(definition) || definition->isReusable()) continue;
                // Both the id and the type must agree, since a match on the id alone could pick a
                // definition of another type that carries the same number.
                if (definition->getObjectId() != nonReusable->getObjectId() ||
                    definition->getObjectType() != nonReusable->getObjectType())
                    continue;
                if (writeTransformation(definition) != 0) {
                    failed = 1;
                    break;
                }
            }
        }
    } else {
        // Without the restriction, each live definition that is not reusable is written. Reusable
        // ones are left out of the mapping's element.
        for (TRepTable* definition : m_usedObjects) {
            if (!loadmapxmlIsLive(definition) || definition->isReusable()) continue;
            if (writeTransformation(definition) != 0) {
                failed = 1;
                break;
            }
        }
    }
    if (namedForms) clearSAPFormNameAttr(0);
    if (failed) return -1;

    if (mappletWidget != nullptr) {
        // The scope makes this mapping the parent object while the mapplet's transformation is
        // written, and the closing brace puts the former parent back before the instances follow.
        ParentObjectScope scope(context, this);
        // The caller's out node keeps the MAPPLET element, not this child of it.
        if (mappletWidget->exportXMLNode(&node, context, nullptr) != 0) return -1;
    }

    // Each link is held by both of its instances: one CONNECTOR per pair of peers.
    // Equal links join the same ports of the same instances; a set of them keeps large mappings
    // linear.
    RWTValOrderedVector<TWidgetDependency*> links(64);
    std::set<std::array<uint64_t, 4>> seen;
    for (TWidgetInstance* instance : m_widgetInstances) {
        // Instances and their links are gathered in one pass, but the links are written only after
        // the last instance, so that both ends of a CONNECTOR are already in the document.
        if (!isExportable(instance)) continue;
        if (instance->exportXMLNode(&node, context, nullptr) != 0) return -1;
        RWTPtrOrderedVector<TWidgetDependency>* own = instance->getDependencies();
        if (own == nullptr) continue;
        for (TWidgetDependency* link : *own) {
            if (!loadmapxmlIsLive(link)) continue;
            // The two halves of a link carry the same four values. A link from instance 3, port 7,
            // to instance 5, port 2, gives {3, 7, 5, 2} from either side, so the second insertion
            // fails and the link is listed once. The vector keeps the order of discovery, which
            // the sorted set alone would lose.
            const std::array<uint64_t, 4> key{
                link->m_fromInstanceId, portKey(link->getFromField(), link->m_fromFieldId),
                link->m_toInstanceId, portKey(link->getToField(), link->m_toFieldId)};
            if (seen.insert(key).second) links.append(link);
        }
    }
    for (TWidgetDependency* link : links) {
        TWidgetInstance* owner = link->getParent();
        TWidgetInstance* other = link->getPeer() != nullptr ? link->getPeer()->getParent() : nullptr;
        if (owner == nullptr || other == nullptr) continue;
        // The half that was kept may belong to either end, so the direction is taken from the
        // stored ids and not from the owner. If the half held by instance 5 says it comes from 3,
        // the owner is not the source and the peer's instance becomes from.
        TWidgetInstance* from = owner->getObjectId() == link->m_fromInstanceId ? owner : other;
        TWidgetInstance* to = from == owner ? other : owner;
        TRepTable* fromDefinition = from->getWidget();
        TRepTable* toDefinition = to->getWidget();
        if (fromDefinition == nullptr || toDefinition == nullptr) continue;
        // The port the link points to is preferred, since a port just read may have no id yet. The
        // stored id is the fallback, looked up in the instance's definition. A link with an end
        // that cannot be found either way is left out without failing the export.
        TTableField* fromField = link->getFromField() != nullptr
                                     ? link->getFromField()
                                     : fromDefinition->getField(link->m_fromFieldId);
        TTableField* toField =
            link->getToField() != nullptr ? link->getToField() : toDefinition->getField(link->m_toFieldId);
        if (fromField == nullptr || toField == nullptr) continue;
        TXMLNode connector = addElement(node, LOADMAPXML_XE_CONNECTOR, nullptr);
        connector.setAttribute(LOADMAPXML_XA_FROMINSTANCE, from->getInstanceName());
        connector.setAttribute(LOADMAPXML_XA_FROMINSTANCETYPE,
                               loadmapxmlTypeDisplayName(repository, from->getWidgetType()));
        connector.setAttribute(LOADMAPXML_XA_FROMFIELD, fromField->getDispName());
        connector.setAttribute(LOADMAPXML_XA_TOINSTANCE, to->getInstanceName());
        connector.setAttribute(LOADMAPXML_XA_TOFIELD, toField->getDispName());
        connector.setAttribute(LOADMAPXML_XA_TOINSTANCETYPE,
                               loadmapxmlTypeDisplayName(repository, to->getWidgetType()));
    }

    // Load orders are written for mappings alone; handleElement refuses target instances inside a
    // mapplet, so an order there would have nothing to refer to.
    if (mappletWidget == nullptr) {
        for (TWidgetInstance* instance : m_widgetInstances) {
            if (!isExportable(instance) || instance->getWidgetType() != LOADMAPXML_WT_TARGET) continue;
            auto* target = dynamic_cast<TTargetInstance*>(instance);
            if (target == nullptr) continue;
            TXMLNode order = addElement(node, LOADMAPXML_XE_TARGETLOADORDER, nullptr);
            order.setAttribute(LOADMAPXML_XA_TARGETINSTANCE, target->getInstanceName());
            order.setAttribute(static_cast<unsigned>(LOADMAPXML_XA_ORDER), target->getTargetLoadOrder());
        }
    }

    if (loadmapxmlExportLive(m_variables, &node, context) != 0) return -1;

    RWTValOrderedVector<TERPDSQInstance*> qualifiers(8);
    erpQualifiersOf(this, qualifiers);
    // The ERPINFO element is opened only if there is something to put in it. Reading one makes the
    // import create a TRepSAPInfo, so an empty element would give a plain mapping ERP information
    // it did not have.
    bool erpData = getSAPInfo() != nullptr || !m_erpPrograms.isEmpty();
    for (TERPDSQInstance* qualifier : qualifiers) erpData = erpData || qualifierHoldsSAPData(qualifier);
    // From here to the end of the method this mapping is the parent object, for the ERP records
    // and for the metadata extensions alike.
    ParentObjectScope scope(context, this);
    if (erpData) {
        TXMLNode erpInfo = addElement(node, LOADMAPXML_XE_ERPINFO, nullptr);
        if (TRepSAPInfo* sap = getSAPInfo()) {
            if (loadmapxmlExportLive(sap->m_functions, &erpInfo, context) != 0) return -1;
            if (loadmapxmlExportLive(sap->m_structures, &erpInfo, context) != 0) return -1;
        }
        for (TRepositObject* record : m_erpPrograms) {
            auto* program = dynamic_cast<TERPProgramInfo*>(record);
            if (!loadmapxmlIsLive(program)) continue;
            // The start value of -1 makes invalid the default: a program is marked valid only when
            // CompareDates returns 0 and outcome is 0 or more. The mark is set on the program
            // object itself, so exporting a mapping changes its programs.
            int outcome = -1;
            const int compared = CompareDates(program->m_installTime, getLastSaved(), outcome);
            program->setValid(compared == 0 && outcome >= 0 ? 1 : 0);
            if (program->exportXMLNode(&erpInfo, context, nullptr) != 0) return -1;
        }
        for (TERPDSQInstance* qualifier : qualifiers)
            if (qualifierHoldsSAPData(qualifier) && exportQualifierSAPData(qualifier, &erpInfo, context) != 0)
                return -1;
    }
    // Written for every mapping, not only with ERP information: the import reads them under any
    // mapping, and they must survive the round trip.
    if (setDefaultMetaExtVal(1) != 0) return -1;
    RWTValOrderedVector<TRepMMDMetaExt*> extensions(16);
    getAllMetaExtVals(extensions);
    for (TRepMMDMetaExt* extension : extensions)
        if (loadmapxmlIsLive(extension) && extension->exportXMLNode(&node, context, nullptr) != 0) return -1;
    return 0;
}

// ==== import ====

int TLoaderMapping::constructUsing(TImportContext* context) {
    // Returns 1 when the mapping is ready to take its children and 0 when it is refused;
    // handleElement treats its own objects by the same rule. Attributes missing from the document
    // leave their members as they are.
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getReposit();
    // Set before the attributes are read, so a document without an object version counts as
    // version 1. The same value is the fallback for the attribute below. onPostCreate later
    // converts from this version to the current one.
    setCurObjVersion(1);
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        switch (attribute.getAttributeID()) {
            case LOADMAPXML_XA_DESCRIPTION:
                m_description = attribute.getValue();
                break;
            case LOADMAPXML_XA_ISPROFILEMAPPING:
                if (attribute.getBoolValue()) m_profileMapping = 1;
                break;
            case LOADMAPXML_XA_ISVALID:
                m_valid = attribute.getBoolValue() ? 1 : 0;
                break;
            case LOADMAPXML_XA_NAME:
                m_name = attribute.getValue();
                break;
            case LOADMAPXML_XA_OBJECTVERSION:
                setCurObjVersion(readUnsignedAttribute(context, attribute, getCurObjVersion()));
                break;
            default:
                break;
        }
    }
    // The mapplet transformation made with this mapping stands for it until the document's own
    // replaces it: each holds the other, so that whichever of the two the import or a cache
    // deletes takes the other with it.
    if (m_mappletWidget != nullptr && m_mappletWidget->getMapping() == this &&
        m_readMappletWidget == nullptr && m_shortcut == nullptr) {
        m_mappletWidget->adoptMapping(this);
        m_readMappletWidget = m_mappletWidget;
    }
    // The name can be checked only now, once the attributes have been read. Plain mappings are not
    // checked at this point.
    if (isMapplet()) {
        QvUString reason;
        if (!checkGeneralName(m_name, LOADMAPXML_WT_MAPPLET, reason, -1, nullptr, 0)) {
            failImport(context, reason);
            return 0;
        }
    }
    if (m_repository != nullptr) {
        const uint32_t project = m_repository->getProjId();
        // When the mapping is reached through a shortcut, the shortcut is what belongs to the
        // current project, so the project id goes there and the mapping's own subject stays
        // unchanged.
        if (m_shortcut != nullptr)
            m_shortcut->m_subjectId = project;
        else
            m_subjectId = project;
    }
    if (assignIds(context->getCacheManager()) != 0) {
        failImport(context, msgText(MSG_ASSIGN_IDS));
        return 0;
    }
    if (setDefaultMetaExtVal(0) != 0) {
        failImport(context, QvUString::format(u"Mapping %s: its metadata extension defaults cannot be read",
                                              m_name.c_str()));
        return 0;
    }
    // The target cache is reached through the import's folder cache. If either is missing, the
    // assertion reports it and the import goes on with the cache manager left as it was.
    auto* folderCache = dynamic_cast<TImportFolderCache*>(context->getCacheManager());
    if (QVASSERT(folderCache != nullptr) && QVASSERT(folderCache->getTargetCacheMgr() != nullptr))
        setCacheManager(folderCache->getTargetCacheMgr());
    // Done last, when nothing can fail any more, so that a refused mapping does not become the
    // current one. onPostCreate sets it back to null once the mapping is complete.
    context->setCurrentMapping(this);
    return 1;
}

// Works in three steps: check the type the element names, deal with elements that need no object
// of their own, then create the object, let it read itself and hand it to its owner. The result is
// the new object, the mapping itself for elements without one, or null when nothing was taken in.
TRepositObject* TLoaderMapping::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    TRepositoryBase* repository = context->getReposit();

    int kind = 2;
    QvUString typeName;
    if (elementId == LOADMAPXML_XE_TRANSFORMATION || elementId == LOADMAPXML_XE_INSTANCE) {
        const bool transformation = elementId == LOADMAPXML_XE_TRANSFORMATION;
        // The two elements name the transformation type in different attributes: TYPE on a
        // TRANSFORMATION, TRANSFORMATION_TYPE on an INSTANCE. An empty value is refused like an
        // unknown one.
        QvUString text = loadmapxmlAttributeValue(
            context, transformation ? LOADMAPXML_XA_TYPE : LOADMAPXML_XA_TRANSFORMATION_TYPE);
        // A copy of the text as the document gave it, so the error message quotes the user's
        // spelling whatever the look-up does with text.
        const QvUString given = text;
        const TRepObjectType* type =
            text.isEmpty() ? nullptr : TXMLImpHelper::findWidgetTypeByName(repository, text);
        if (type == nullptr) {
            failImport(context, transformation
                                    ? msgText(MSG_UNKNOWN_WIDGET_TYPE, given.c_str(),
                                              loadmapxmlAttributeValue(context, LOADMAPXML_XA_NAME).c_str())
                                    : msgText(MSG_BAD_INSTANCE_TYPE, given.c_str()));
            return nullptr;
        }
        kind = static_cast<int>(type->getObjectType());
        typeName = type->getObjectName();
        // Sources and targets are defined by elements of their own: an instance of one runs a
        // definition of that class, which a TRANSFORMATION element cannot give.
        const bool definitionKind =
            kind == static_cast<int>(LOADMAPXML_WT_SOURCE) || kind == static_cast<int>(LOADMAPXML_WT_TARGET);
        // What is refused depends on the element and the container. A source or target
        // TRANSFORMATION is refused everywhere. A mapplet further refuses target instances but
        // accepts Input and Output. A plain mapping refuses Input and Output in both elements, and
        // type 44 as a TRANSFORMATION; the same 44 as an INSTANCE passes, which is how a mapping
        // uses a mapplet.
        const bool forbidden = (transformation && definitionKind) ||
                               (isMapplet() ? kind == static_cast<int>(LOADMAPXML_WT_TARGET)
                                            : (transformation && kind == static_cast<int>(LOADMAPXML_WT_MAPPLET)) ||
                                                  kind == static_cast<int>(LOADMAPXML_WT_INPUT) ||
                                                  kind == static_cast<int>(LOADMAPXML_WT_OUTPUT));
        if (forbidden) {
            failImport(context, msgText(MSG_NOT_ALLOWED_HERE, m_name.c_str(),
                                        context->getElementName().c_str(), typeName.c_str()));
            return nullptr;
        }
    }

    switch (elementId) {
        case LOADMAPXML_XE_CONNECTOR:
            return handleConnector(context);
        case LOADMAPXML_XE_MAPDEPENDENCY:
            return this;
        case LOADMAPXML_XE_ERPINFO:
            // Creates the holder for the functions and structures that follow. Those cases return
            // null when there is no holder, so this element has to be read before them. A holder
            // that exists already is kept with its contents.
            if (getSAPInfo() == nullptr) setSAPInfo(new TRepSAPInfo(this));
            return this;
        case LOADMAPXML_XE_TARGETLOADORDER: {
            const QvUString name = loadmapxmlAttributeValue(context, LOADMAPXML_XA_TARGETINSTANCE);
            auto* target = dynamic_cast<TTargetInstance*>(findInstanceByName(name, LOADMAPXML_WT_TARGET));
            // The target instance must have been read before its load order. An unknown name, or
            // one of another type, drops the order by returning null, with no message from here.
            if (target == nullptr) return nullptr;
            target->setTargetLoadOrder(
                qvUToUI(loadmapxmlAttributeValue(context, LOADMAPXML_XA_ORDER).c_str()));
            return this;
        }
        default:
            break;
    }

    // Until an owner has taken the object, the unique_ptr holds it, so each plain return of null
    // below deletes it. A branch that stores the raw pointer must also call release, or the stored
    // pointer would dangle.
    std::unique_ptr<TRepositObject> object(context->createObject(elementId, kind));
    if (object == nullptr) return nullptr;
    // An instance needs its mapping before it reads itself, because constructUsing places it in
    // that mapping's list.
    if (elementId == LOADMAPXML_XE_INSTANCE)
        if (auto* instance = dynamic_cast<TWidgetInstance*>(object.get())) instance->setMapping(this);
    if (object->constructUsing(context) != 1) {
        context->setError(1);
        // A failed instance may already stand in m_widgetInstances. In that case ownership is
        // given up here, since deleting it would leave a dangling entry that the mapping would use
        // again later. An instance not in the list is deleted by the unique_ptr.
        if (elementId == LOADMAPXML_XE_INSTANCE) {
            // An instance that got as far as the mapping's list belongs to the mapping now.
            for (TWidgetInstance* held : m_widgetInstances)
                if (held == object.get()) {
                    object.release();
                    break;
                }
        }
        return nullptr;
    }

    switch (elementId) {
        case LOADMAPXML_XE_MAPPINGVARIABLE:
            m_variables.append(object.get());
            return object.release();
        case LOADMAPXML_XE_METADATAEXTENSION: {
            auto* extension = dynamic_cast<TRepMMDMetaExt*>(object.get());
            if (!QVASSERT(extension != nullptr)) return nullptr;
            extension->setMxObjectType(kObjectType);
            // The mapping takes the value, keeping, merging or dropping it.
            return handleMetaExt(context, static_cast<TRepMMDMetaExt*>(object.release()));
        }
        case LOADMAPXML_XE_SAPFUNCTION:
        case LOADMAPXML_XE_SAPSTRUCTURE: {
            TRepSAPInfo* sap = getSAPInfo();
            if (sap == nullptr) return nullptr;
            // The created object's own class picks the list, not the element id. An object of
            // neither class is dropped when the method returns.
            if (auto* function = dynamic_cast<TRepSAPFunction*>(object.get())) {
                sap->m_functions.append(function);
                return object.release();
            }
            if (auto* structure = dynamic_cast<TRepSAPStructure*>(object.get())) {
                sap->m_structures.append(structure);
                return object.release();
            }
            return nullptr;
        }
        case LOADMAPXML_XE_SAPPROGRAM:
            m_erpPrograms.append(object.get());
            return object.release();
        case LOADMAPXML_XE_TRANSFORMATION: {
            auto* definition = dynamic_cast<TRepTable*>(object.get());
            if (!QVASSERT(definition != nullptr)) return nullptr;
            auto* mapplet = dynamic_cast<TMappletWidget*>(definition);
            if (isMapplet() && kind == static_cast<int>(LOADMAPXML_WT_MAPPLET) && mapplet != nullptr) {
                // The document's mapplet transformation stands for this mapping from now on.
                TMappletWidget* old = getMappletWidget();
                if (old != nullptr) {
                    for (size_t i = 0; i < m_usedObjects.entries(); ++i)
                        if (m_usedObjects[i] == old) {
                            m_usedObjects.removeAt(i);
                            break;
                        }
                    // The old transformation is cut loose completely before the delete. It may
                    // have adopted this mapping in constructUsing, so deleting it with the link in
                    // place would delete the mapping being read. The entry in m_usedObjects and
                    // both members are cleared as well, so none is left pointing to freed memory.
                    if (old->getMapping() == this) old->setMapping(nullptr);
                    setMappletWidget(nullptr);
                    if (old == m_readMappletWidget) m_readMappletWidget = nullptr;
                    delete old;
                }
                // Released only after the old transformation is gone; from here the mapplet and
                // this mapping hold each other.
                object.release();
                // The folder's caches hold a mapplet by its transformation: deleting that
                // transformation must take this mapping with it.
                mapplet->adoptMapping(this);
                setMappletWidget(mapplet);
                m_readMappletWidget = mapplet;
                m_mappletWidgetId = mapplet->getObjectId();
                mapplet->m_reusable = 1;
                mapplet->setName(m_name);
                return mapplet;
            }
            // Not through add: the document's transformations get their ids only when the pass
            // completes them, so until then they would all look equal.
            m_usedObjects.append(definition);
            return object.release();
        }
        case LOADMAPXML_XE_INSTANCE:
            // constructUsing has placed it in the mapping.
            return object.release();
        case LOADMAPXML_XE_SAPCODEBLOCK:
        case LOADMAPXML_XE_SAPFUNCTIONINSTANCE:
        case LOADMAPXML_XE_SAPOUTPUTPORT:
        case LOADMAPXML_XE_SAPPROGRAMFLOWOBJECT:
        case LOADMAPXML_XE_SAPVARIABLE:
            // These attach themselves to their qualifier while reading.
            return object.release();
        default:
            return nullptr;
    }
}

// Finds both ends by name and type, then their ports by name, and joins them with two linked
// halves. A connector that cannot be resolved is reported as a warning and left out, so it does
// not fail the import; the result is then null. A repeated connector counts as handled and returns
// the mapping.
TLoaderMapping* TLoaderMapping::handleConnector(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    TRepositoryBase* repository = context->getReposit();
    const QvUString fromField = loadmapxmlAttributeValue(context, LOADMAPXML_XA_FROMFIELD);
    const QvUString fromName = loadmapxmlAttributeValue(context, LOADMAPXML_XA_FROMINSTANCE);
    QvUString fromType = loadmapxmlAttributeValue(context, LOADMAPXML_XA_FROMINSTANCETYPE);
    const QvUString toField = loadmapxmlAttributeValue(context, LOADMAPXML_XA_TOFIELD);
    const QvUString toName = loadmapxmlAttributeValue(context, LOADMAPXML_XA_TOINSTANCE);
    QvUString toType = loadmapxmlAttributeValue(context, LOADMAPXML_XA_TOINSTANCETYPE);

    // The spelling from the document is set aside before the look-up gets the variable, so the
    // warning can quote it. The other end does the same.
    const QvUString fromTypeGiven = fromType;
    const TRepObjectType* fromKind = TXMLImpHelper::findWidgetTypeByName(repository, fromType);
    if (fromKind == nullptr) {
        context->reportWarning(QvUString(u"Error : Invalid From Instance Type : ") + fromTypeGiven +
                                   QvUString(u" ...Ignoring connector"),
                               1);
        return nullptr;
    }
    const QvUString toTypeGiven = toType;
    const TRepObjectType* toKind = TXMLImpHelper::findWidgetTypeByName(repository, toType);
    if (toKind == nullptr) {
        context->reportWarning(QvUString(u"Error : Invalid To Instance Type : ") + toTypeGiven +
                                   QvUString(u" ...Ignoring connector"),
                               1);
        return nullptr;
    }

    // The type is part of the search, so instances that share a name but differ in type are not
    // mixed up. Instances read after this connector are not found.
    TWidgetInstance* from = findInstanceByName(fromName, fromKind->getObjectType());
    TWidgetInstance* to = findInstanceByName(toName, toKind->getObjectType());
    TTableField* fromPort = nullptr;
    TTableField* toPort = nullptr;
    // Missing instances, empty field names and unknown ports end in the same warning: the ports
    // simply stay null unless each condition holds. The tests on the instances come first because
    // their definitions are used right after.
    if (from != nullptr && to != nullptr && !fromField.isEmpty() && !toField.isEmpty() &&
        from->getWidget() != nullptr && to->getWidget() != nullptr) {
        fromPort = from->getWidget()->getField(fromField);
        toPort = to->getWidget()->getField(toField);
    }
    if (fromPort == nullptr || toPort == nullptr) {
        context->reportWarning(msgText(MSG_CONNECTOR_PORTS, fromField.c_str(), fromName.c_str(),
                                       toField.c_str(), toName.c_str()),
                               1);
        return nullptr;
    }
    // Ports read from this document get their ids only when the pass completes their
    // transformations: a repeated connector is told by its ports, not by ids.
    if (from->getDependencies() == nullptr || to->getDependencies() == nullptr) return nullptr;
    // Searching one side is enough, since a link is entered in the lists of both instances
    // together.
    for (TWidgetDependency* held : *from->getDependencies())
        if (held != nullptr && held->m_toInstanceId == to->getObjectId() &&
            samePort(held->getFromField(), held->m_fromFieldId, fromPort) &&
            samePort(held->getToField(), held->m_toFieldId, toPort))
            return this;
    // Both halves say the same thing in the same direction and differ in the instance they belong
    // to. For a connector from 3 to 5, each has 3 as its from end and 5 as its to end, out being
    // held by 3 and in by 5. The port ids passed here may still be 0.
    auto* out = new TWidgetDependency(from->getObjectId(), fromPort->m_fieldId, to->getObjectId(),
                                      toPort->m_fieldId, from);
    auto* in = new TWidgetDependency(from->getObjectId(), fromPort->m_fieldId, to->getObjectId(),
                                     toPort->m_fieldId, to);
    for (TWidgetDependency* link : {out, in}) {
        // The pointers carry the link until the ports have ids: samePort and portKey work from
        // them, and onPostCreate uses them to fill in the ids.
        link->setFromField(fromPort);
        link->setToField(toPort);
    }
    // The peers are tied before either half is listed. Export reaches the instance at the other
    // end through the peer and leaves out a link that has none.
    out->setPeer(in);
    in->setPeer(out);
    from->getDependencies()->append(out);
    to->getDependencies()->append(in);
    return this;
}

// Completes a mapping whose elements have all been read. The order is binding: convert the
// version, let definitions and then instances complete, copy the new port ids into the links,
// finish the extensions, regenerate, validate, and last give out the variable manager and parent
// ids. Each failure sets the context's error and stops the rest.
void TLoaderMapping::onPostCreate(int, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    // A mapping that stands for a shortcut, its own or that of its mapplet transformation, is not
    // completed here, and the steps below are all skipped.
    if (m_shortcut != nullptr) return;
    if (m_mappletWidget != nullptr && m_mappletWidget->getShortcutObject() != nullptr) return;
    // An export always writes a mapplet's own transformation inside it, and reading that one names
    // it after the mapplet. Without it the transformation made with the mapping would stand in
    // unnamed and outside any repository, and could be neither written nor saved.
    if (isMapplet() && m_mappletWidget->getName().isEmpty()) {
        failImport(context,
                   QvUString::format(u"Mapplet %s has no TRANSFORMATION of type Mapplet", m_name.c_str()));
        return;
    }
    // Runs before any child is completed, so that the steps below work on a mapping in the current
    // version and not in the one the document was written in.
    if (convertVersionTo(getClassVersion()) != 0) {
        context->setError(1);
        return;
    }
    // Definitions go before the instances because the ports belong to them: an instance completed
    // first would meet ports still without ids. The error flag is checked after each one, as
    // onPostCreate returns nothing.
    for (TRepTable* definition : m_usedObjects) {
        if (definition == nullptr) continue;
        definition->onPostCreate(2, context);
        if (context->getError()) return;
    }
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr) continue;
        instance->onPostCreate(2, context);
        if (context->getError()) return;
    }
    // The ports have their ids now: the links read from connectors take them over.
    widgdepids::linkIdsChanged();
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->getDependencies() == nullptr) continue;
        for (TWidgetDependency* link : *instance->getDependencies()) {
            if (link == nullptr) continue;
            // A link made by handleConnector may hold port id 0. If completing the definition gave
            // the port id 12, the link now gets 12 as well. Both halves are visited, since each is
            // in the list of its own instance. An end without a resolved port keeps the id it had.
            if (link->getFromField() != nullptr) link->m_fromFieldId = link->getFromField()->m_fieldId;
            if (link->getToField() != nullptr) link->m_toFieldId = link->getToField()->m_fieldId;
        }
    }
    RWTValOrderedVector<TRepMMDMetaExt*> extensions(16);
    getAllMetaExtVals(extensions);
    // The extensions are completed with this mapping as the current object. The former one is kept
    // and put back, because the caller's element is still being worked on.
    TRepositObject* current = context->getCurrentObject();
    context->setCurrentObject(this);
    for (TRepMMDMetaExt* extension : extensions)
        if (extension != nullptr) extension->onPostCreate(0, context);
    context->setCurrentObject(current);
    if (!TXMLImpHelper::regenerateWidgetsAndLinks(this, context)) {
        context->setError(1);
        return;
    }
    // Has to follow the regeneration, so that the pointers are set for the instances and links as
    // that step leaves them.
    setWidgetDependencyPointers();
    QvUString message;
    // Only the bit worth 2 rejects the mapping. A result of 1 gives 1 & 2 = 0 and the import goes
    // on; 2 or 3 stops it. Validation stands after the links have their ids and pointers, since it
    // judges the finished mapping.
    if (validateObject(context->getMessageStream(), message, 1) & 2) {
        context->setError(1);
        return;
    }
    // A second round for the ERP qualifiers, after validation. The flags are renewed as on export,
    // then the definition is completed with 16 in place of the 2 used above, and last the instance
    // sets its attributes from it.
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->getWidgetType() != WT_ERP_DSQ ||
            instance->getWidget() == nullptr)
            continue;
        TRepTable* definition = instance->getWidget();
        if (TRepObjectAttr* attributes = definition->getAttributes()) {
            attributes->clearUsedFlag();
            // Run for the applicable and hidden flags it sets; the verdict is validation's.
            (void)instance->validateAtts(attributes, nullptr, nullptr, nullptr, 0, nullptr);
        }
        definition->onPostCreate(16, context);
        if (context->getError()) return;
        instance->setAttributes();
    }
    context->setCurrentMapping(nullptr);
    // A mapping without a manager is still imported: the result is ignored and null is passed for
    // the error text, so a failure to make one goes unreported here.
    createVarParamManager(nullptr);
    // Comes last so that the parent id and version reach the children that the earlier steps may
    // have added or replaced.
    propagateParentID(getMappingId(), getVersionNumber(0), 0);
}
