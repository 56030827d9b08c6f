// The INSTANCE element of the export document: what export writes for an instance, and how
// import binds an instance read from it to its definition (held by the mapping, imported earlier
// in the document, or resolved in the target repository) and registers both with the mapping.

#include <memory>

#include "reposit/import/impfoldcache.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmlelemhlp.h"
#include "reposit/xml/xmliewrp.h"

namespace {

enum : int {
    WIDGINSTXML_XE_INITPROP = 31,
    WIDGINSTXML_XE_INSTANCE = 33,
    WIDGINSTXML_XE_TABLEATTRIBUTE = 101
};
enum : int {
    WIDGINSTXML_XA_DBDNAME = 38,
    WIDGINSTXML_XA_DESCRIPTION = 45,
    WIDGINSTXML_XA_NAME = 165,
    WIDGINSTXML_XA_REUSABLE = 238,
    WIDGINSTXML_XA_TYPE = 344,
    WIDGINSTXML_XA_TRANSFORMATION_NAME = 361,
    WIDGINSTXML_XA_TRANSFORMATION_TYPE = 362,
};
enum : int {
    WIDGINSTXML_MSG_NO_INIT_PROP = 32035,
    MSG_BAD_TYPE = 32041,
    MSG_USER_PROP_MISSING = 32048,
    MSG_NO_DEFINITION = 32050,
    MSG_DUPLICATE_INSTANCE = 32167,
    WIDGINSTXML_MSG_REJECTED_VALUE = 32107,
};

constexpr uint32_t kSource = 1;
constexpr uint32_t kTarget = 2;
constexpr uint32_t kWidginstxmlMapplet = 44;
constexpr uint32_t kAppSourceQualifier = 45;
// Import option: definitions that the document does not hold are resolved in the target
// repository.
constexpr unsigned kResolveInRepository = 2;
// Scope-word bits of a property that belongs in the element.
constexpr int32_t kPropertyScopeBits = 0x2 | 0x4;

using xmlhlp::addElement;
using xmlhlp::failImport;
using xmlhlp::msgText;

bool widginstxmlIsSourceOrTarget(uint32_t type) {
    return type == kSource || type == kTarget;
}

const QvUChar* widginstxmlTypeWord(uint32_t type) {
    switch (type) {
        case kSource:
            return u"SOURCE";
        case kTarget:
            return u"TARGET";
        case kWidginstxmlMapplet:
            return u"MAPPLET";
        default:
            return u"TRANSFORMATION";
    }
}

// The name of the source's database definition; empty when it has none.
QvUString dbdNameOf(const TRepTable* definition) {
    const auto* source = dynamic_cast<const TRepSource*>(definition);
    const TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
    return dbd != nullptr ? dbd->getName() : QvUString();
}

}  // namespace

// ==== export ====

int TWidgetInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TRepositoryBase* repository = context.getReposit();
    const TRepObjectType* type = repository != nullptr ? repository->getObjectType(getWidgetType()) : nullptr;
    if (!QVASSERT(type != nullptr) || !QVASSERT(m_widget != nullptr)) return -1;
    const uint32_t widgetType = getWidgetType();
    const auto* widget = dynamic_cast<const TRepWidget*>(m_widget);
    if (!widginstxmlIsSourceOrTarget(widgetType) && !QVASSERT(widget != nullptr)) return -1;
    if (widgetType == kSource)
        QVASSERT(dynamic_cast<const TRepSource*>(m_widget) != nullptr &&
                 static_cast<const TRepSource*>(m_widget)->getDBD() != nullptr);

    TXMLNode node = addElement(*parent, WIDGINSTXML_XE_INSTANCE, newNode);
    node.setAttribute(WIDGINSTXML_XA_NAME, m_name);
    node.setAttribute(WIDGINSTXML_XA_DESCRIPTION, m_description);
    node.setAttribute(WIDGINSTXML_XA_TRANSFORMATION_NAME, m_widget->getName());
    node.setAttribute(WIDGINSTXML_XA_TRANSFORMATION_TYPE, type->getObjectName());
    if (!widginstxmlIsSourceOrTarget(widgetType))
        node.setBoolAttribute(WIDGINSTXML_XA_REUSABLE, m_widget->isReusable() ? 1 : 0);
    node.setAttribute(WIDGINSTXML_XA_TYPE, QvUString(widginstxmlTypeWord(widgetType)));
    if (widgetType == kSource) node.setAttribute(WIDGINSTXML_XA_DBDNAME, dbdNameOf(m_widget));

    if (m_widget->isReusable() && !m_attributes.isNull()) {
        // Instances exported alike stay shared: the marks are set on a copy that is shared again.
        int written = 0;
        const int made = m_attributes.rewrite([&](TRepObjectAttr* tree) {
            tree->clearUsedFlag();
            // Run for the applicable and hidden flags it sets; the verdict is validation's.
            (void)validateAtts(tree, nullptr, nullptr, nullptr, 0, nullptr);
            std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(tree->flattenTree());
            if (all == nullptr) return;
            for (TRepObjectAttr* attribute : *all) {
                if (attribute == nullptr || !attribute->isUsed() || attribute->isDeleted()) continue;
                if (m_xmlSetAttributes.count(attribute->getAttrId()) == 0 && !attribute->isModified())
                    continue;
                if (attribute->exportXMLNode(&node, context, nullptr) != 0) {
                    written = -1;
                    return;
                }
            }
        });
        if (made != 0 || written != 0) return -1;
    }
    if (m_initProps && m_initProps->getProps() != nullptr) {
        for (TRepInitProp* prop : *m_initProps->getProps()) {
            // A deleted property would come back as a live one.
            if (prop == nullptr || prop->isDeleted()) continue;
            if (!prop->isModified() && (prop->m_propKind & kPropertyScopeBits) == 0) continue;
            if (prop->exportXMLNode(&node, context, nullptr) != 0) return -1;
        }
    }
    return 0;
}

// ==== import ====

int TWidgetInstance::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getReposit();
    keyChanging();
    QvUString definitionName;
    QvUString dbdName;
    QvUString typeText;
    int reusable = 0;
    bool reusableGiven = false;
    QvUString unreadReusable;  // a value neither YES nor NO, read as NO
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case WIDGINSTXML_XA_NAME:
                m_name = value;
                break;
            case WIDGINSTXML_XA_DESCRIPTION:
                m_description = value;
                break;
            case WIDGINSTXML_XA_TRANSFORMATION_NAME:
                definitionName = value;
                break;
            case WIDGINSTXML_XA_DBDNAME:
                dbdName = value;
                break;
            case WIDGINSTXML_XA_TYPE:
                // Read but not used: the transformation type decides the kind.
                break;
            case WIDGINSTXML_XA_REUSABLE:
                reusable = attribute.getBoolValue() ? 1 : 0;
                reusableGiven = true;
                if (reusable == 0 && !value.equalsIgnoreCase(u"NO")) unreadReusable = value;
                break;
            case WIDGINSTXML_XA_TRANSFORMATION_TYPE: {
                // The kind made this instance of its class: a second one cannot change it.
                if (!typeText.isEmpty()) {
                    failImport(context, msgText(MSG_BAD_TYPE, value.c_str()));
                    return 0;
                }
                typeText = value;
                QvUString name = value;
                const TRepObjectType* type =
                    value.isEmpty() ? nullptr : TXMLImpHelper::findWidgetTypeByName(m_repository, name);
                if (type == nullptr) {
                    failImport(context, msgText(MSG_BAD_TYPE, value.c_str()));
                    return 0;
                }
                m_widgetType = static_cast<int32_t>(type->getObjectType());
                break;
            }
            default:
                break;
        }
    }

    if (!unreadReusable.isEmpty())
        context->reportWarning(
            QvUString::format(u"Instance: %s - ", m_name.c_str()) +
                msgText(WIDGINSTXML_MSG_REJECTED_VALUE, unreadReusable.c_str(), u"REUSABLE", u"NO"),
            1);

    // The enclosing MAPPING or MAPPLET element's import sets the mapping, or is the current object.
    if (m_mapping == nullptr) m_mapping = dynamic_cast<TLoaderMapping*>(context->getCurrentObject());
    if (!QVASSERT(m_mapping != nullptr)) {
        context->setError(1);
        return 0;
    }
    const uint32_t widgetType = getWidgetType();
    if (m_mapping->findInstanceByName(m_name, widgetType) != nullptr) {
        failImport(context, msgText(MSG_DUPLICATE_INSTANCE, typeText.c_str(), m_name.c_str()));
        return 0;
    }

    TRepTable* definition = nullptr;
    bool heldAlready = false;
    const unsigned options = context->getImportOptions();
    if (!reusableGiven || reusable == 0) {
        for (TRepTable* held : m_mapping->m_usedObjects) {
            if (held == nullptr || held->getObjectType() != widgetType ||
                !held->getName().equalsIgnoreCase(definitionName))
                continue;
            if (widgetType == kSource && !dbdNameOf(held).equalsIgnoreCase(dbdName)) continue;
            if (reusableGiven && held->isReusable()) continue;
            definition = held;
            heldAlready = true;
            break;
        }
        if (definition == nullptr) {
            if (!reusableGiven) {
                reusable = 1;
            } else if ((options & kResolveInRepository) == 0) {
                failImport(context, msgText(MSG_NO_DEFINITION, dbdName.c_str(), definitionName.c_str()));
                return 0;
            }
        }
    }
    if (definition == nullptr) {
        QVASSERT(dynamic_cast<TImportFolderCache*>(context->getCacheManager()) != nullptr);
        definition =
            dynamic_cast<TRepTable*>(context->getImportedObject(widgetType, definitionName, dbdName));
        // A reusable definition of the document that the copy reuses (a mapplet already stored,
        // imported with Reuse) is not built by the import: the stored one it stands on is found
        // through the mapping's dependency on it, which a definition that failed does not give.
        // Read outside an import run there is no copy to ask.
        if (definition == nullptr &&
            ((options & kResolveInRepository) != 0 || (reusable != 0 && context->getHandler() != nullptr)))
            definition = dynamic_cast<TRepTable*>(
                context->lookupInstanceObject(definitionName, dbdName, widgetType, reusable));
    }
    if (definition == nullptr) {
        failImport(context, msgText(MSG_NO_DEFINITION, dbdName.c_str(), definitionName.c_str()));
        return 0;
    }

    // A definition found in the mapping's list is held already; asking add again would match it
    // against another one whose id is not assigned yet either.
    if (!heldAlready && !m_mapping->add(definition)) {
        // The mapping holds an equal definition already: the instance uses the mapping's.
        for (TRepTable* held : m_mapping->m_usedObjects)
            if (held != nullptr && held->IsInstanceOf(definition->GetRuntimeClass()) &&
                held->getObjectId() == definition->getObjectId() &&
                held->getObjectType() == definition->getObjectType()) {
                definition = held;
                break;
            }
    }
    if (widgetType == kSource) {
        auto* source = dynamic_cast<TRepSource*>(definition);
        if (QVASSERT(source != nullptr && source->getDBD() != nullptr)) m_mapping->add(source->getDBD());
    }
    // The id comes first: the mapping tells instances apart by it.
    keyChanging();
    m_instanceId = m_mapping->nextInstanceId();
    m_mapping->add(this);
    setWidget(definition);
    setAttributes();
    setInitProps();
    if (TRepObjectAttr* tree = ownAttributes()) {
        tree->clearUsedFlag();
        // Run for the applicable and hidden flags it sets; the verdict is validation's.
        (void)validateAtts(tree, nullptr, nullptr, nullptr, 0, nullptr);
    }
    if (m_initProps) m_initProps->setHighestIndex(getFirstUserPropIndex());
    return 1;
}

void TWidgetInstance::onPostCreate(int, TImportContext*) {
    // Most instances hold their definition's defaults: alike trees are kept once.
    m_attributes.share();
}

TRepositObject* TWidgetInstance::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr) || !QVASSERT(m_widget != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    if (elementId == WIDGINSTXML_XE_TABLEATTRIBUTE) {
        if (!widginstxmlIsSourceOrTarget(getWidgetType()) && !m_widget->isReusable()) return nullptr;
        // The qualifier of an application source reads its attributes with its own rules.
        if (getWidgetType() != kAppSourceQualifier) {
            TRepObjectAttr* tree = ownAttributes();
            if (tree == nullptr) return nullptr;
            TRepObjectAttr* attribute =
                context->handleTableAttribute(tree, m_widget, nullptr, 0, 0, u"instance", m_name.c_str());
            if (attribute == nullptr) return nullptr;
            m_xmlSetAttributes.insert(attribute->getAttrId());
        }
        return this;
    }
    std::unique_ptr<TRepositObject> object(context->createObject(elementId, 2));
    if (object == nullptr) return nullptr;
    if (object->constructUsing(context) != 1) {
        context->setError(1);
        return nullptr;
    }
    if (elementId != WIDGINSTXML_XE_INITPROP || !m_initProps) return nullptr;
    auto* read = dynamic_cast<TRepInitProp*>(object.get());
    if (!QVASSERT(read != nullptr)) return nullptr;
    TRepInitProp* own = m_initProps->findByName(read->m_name);
    if (read->m_builtIn != 0) {
        if (own == nullptr) {
            failImport(context, msgText(WIDGINSTXML_MSG_NO_INIT_PROP, read->m_name.c_str()));
            return nullptr;
        }
        own->m_value = read->m_value;
        own->setModified(1);
        return own;
    }
    if (own == nullptr) {
        context->reportWarning(msgText(MSG_USER_PROP_MISSING, read->m_name.c_str(), m_name.c_str()), 1);
        return nullptr;
    }
    own->m_value = read->m_value;
    own->setModified(1);
    return nullptr;
}
