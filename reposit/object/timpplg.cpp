#include "reposit/object/timpplg.h"

#include "reposit/object/tmmdobj.h"
#include "reposit/object/tplugin.h"

namespace {

template <class T>
void appendLive(const RWTPtrOrderedVector<T>& list, RWTPtrOrderedVector<T>& out) {
    for (T* object : list)
        if (object != nullptr && !object->isDeleted()) out.append(object);
}

}  // namespace

TImportedPlugin::TImportedPlugin(TRepPlugin* plugin) : m_plugin(plugin) {}

TImportedPlugin::~TImportedPlugin() {
    delete m_plugin;
    m_dbTypes.clearAndDestroy();
    m_extensions.clearAndDestroy();
    m_connections.clearAndDestroy();
    m_domains.clearAndDestroy();
    m_templates.clearAndDestroy();
    m_dbtyp2Extns.clearAndDestroy();
    m_cnx2Extns.clearAndDestroy();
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
