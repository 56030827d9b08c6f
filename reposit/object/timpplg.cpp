/*
 * Keeps the objects read for one plug-in together, lends them out by kind, and finds one by
 * component type and id. Whoever reads the document fills the lists through the header's
 * accessors, and from then on the record owns the entries. The getters copy pointers into the
 * caller's list, so these pointers die with the record. Looking up a component picks the list from
 * the component type and then compares the id that this kind of object carries.
 */
#include "reposit/object/timpplg.h"

#include "reposit/dbtypes/tdbtype.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/template.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/session_instances/tsesextn.h"

namespace {

// Skips null entries and objects marked deleted. The output is appended to and not cleared, so a
// caller can gather several kinds or records into one list.
template <class T>
void appendLive(const RWTPtrOrderedVector<T>& list, RWTPtrOrderedVector<T>& out) {
    for (T* object : list)
        if (object != nullptr && !object->isDeleted()) out.append(object);
}

}  // namespace

TImportedPlugin::TImportedPlugin(TRepPlugin* plugin) : m_plugin(plugin) {}

TImportedPlugin::~TImportedPlugin() {
    // A record without a plug-in needs no test here, because deleting a null pointer does nothing.
    delete m_plugin;
    m_dbTypes.clearAndDestroy();
    m_extensions.clearAndDestroy();
    m_connections.clearAndDestroy();
    m_domains.clearAndDestroy();
    m_templates.clearAndDestroy();
    m_dbtyp2Extns.clearAndDestroy();
    m_cnx2Extns.clearAndDestroy();
    m_tmpl2Extns.clearAndDestroy();
}

void TImportedPlugin::getPlugin(RWTPtrOrderedVector<TRepPlugin>& out) const {
    if (m_plugin != nullptr) out.append(m_plugin);
}

void TImportedPlugin::getMMDDBTypes(RWTPtrOrderedVector<TRepositObject>& out) const {
    appendLive(m_dbTypes, out);
}
void TImportedPlugin::getMMDExtns(RWTPtrOrderedVector<TRepositObject>& out) const {
    appendLive(m_extensions, out);
}
void TImportedPlugin::getMMDCnxs(RWTPtrOrderedVector<TRepositObject>& out) const {
    appendLive(m_connections, out);
}
void TImportedPlugin::getMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>& out) const {
    appendLive(m_domains, out);
}
void TImportedPlugin::getMMDTemplates(RWTPtrOrderedVector<TRepositObject>& out) const {
    appendLive(m_templates, out);
}

// The three link getters apply no filter, unlike appendLive: a link marked deleted is handed out
// too, so a caller that wants live links must test them itself.
void TImportedPlugin::getMMDDbtyp2Extns(RWTPtrOrderedVector<TRepositObject>& out) const {
    for (TRepositObject* link : m_dbtyp2Extns) out.append(link);
}
void TImportedPlugin::getMMDTmpl2Extns(RWTPtrOrderedVector<TRepositObject>& out) const {
    for (TRepositObject* link : m_tmpl2Extns) out.append(link);
}
void TImportedPlugin::getMMDCnx2Extns(RWTPtrOrderedVector<TRepositObject>& out) const {
    for (TRepositObject* link : m_cnx2Extns) out.append(link);
}

// The first match in list order wins. Deleted objects are found as well, since no branch asks
// isDeleted.
TRepositObject* TImportedPlugin::getComponentObject(uint32_t componentType, uint32_t componentId) const {
    switch (componentType) {
        case TRepPluginComponent::COMP_MEDOMAIN:
            for (TRepMMDMxtnDomain* domain : m_domains)
                if (domain != nullptr && domain->getDomainId() == componentId) return domain;
            return nullptr;
        case TRepPluginComponent::COMP_RELATIONAL_CNX:
        case TRepPluginComponent::COMP_APPLICATION_CNX:
        case TRepPluginComponent::COMP_FTP_CNX:
        case TRepPluginComponent::COMP_LOADER_CNX:
        case TRepPluginComponent::COMP_QUEUE_CNX: {
            // Five component types share the connection list, so the subtype alone is ambiguous:
            // two entries may both have subtype 3 under different connection types. The component
            // type is therefore turned into an object type and both numbers must match.
            const uint32_t objectType = TRepPlugin::getObjectType(componentType);
            for (TRepositObject* object : m_connections) {
                // The list holds base pointers. The cast gives null for a null entry or another
                // class, and such an entry is passed over.
                auto* kind = dynamic_cast<TRepCnxSubtype*>(object);
                if (kind != nullptr && kind->getCnxType() == objectType &&
                    kind->getCnxSubtype() == componentId)
                    return kind;
            }
            return nullptr;
        }
        case TRepPluginComponent::COMP_TEMPLATE:
            for (TRepositObject* object : m_templates) {
                auto* pluginTemplate = dynamic_cast<TRepTemplate*>(object);
                if (pluginTemplate != nullptr && pluginTemplate->getTemplateId() == componentId)
                    return pluginTemplate;
            }
            return nullptr;
        case TRepPluginComponent::COMP_DBTYPE:
            for (TRepositObject* object : m_dbTypes) {
                auto* dbType = dynamic_cast<TRepDBType*>(object);
                if (dbType != nullptr && dbType->getId() == componentId) return dbType;
            }
            return nullptr;
        case TRepPluginComponent::COMP_READER:
        case TRepPluginComponent::COMP_WRITER:
        case TRepPluginComponent::COMP_TEMPLATE_EXTENSION: {
            // Readers, writers and template extensions lie in one list, so type and subtype are
            // compared together here too.
            const uint32_t objectType = TRepPlugin::getObjectType(componentType);
            for (TRepositObject* object : m_extensions) {
                auto* extension = dynamic_cast<TRepSessionExtension*>(object);
                if (extension != nullptr && extension->getExtnType() == objectType &&
                    extension->getExtnSubType() == componentId)
                    return extension;
            }
            return nullptr;
        }
        default:
            return nullptr;
    }
}
