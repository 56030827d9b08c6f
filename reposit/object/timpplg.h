#pragma once
// One plug-in read from a plug-in definition document: the plug-in and every object its element
// declares, filed by kind. The record owns all of it.
//
// The kinds whose classes belong to later subsystems (extensions and their links) are held as
// repository objects; each list holds objects of its one kind only.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"

class TRepositObject;
class TRepPlugin;
class TRepMMDMxtnDomain;

class TImportedPlugin {
  public:
    // Takes the plug-in.
    explicit TImportedPlugin(TRepPlugin* plugin);
    // Deletes the plug-in and every object in every list.
    ~TImportedPlugin();
    // Each record owns what it holds, so records are not copied.
    TImportedPlugin(const TImportedPlugin&) = delete;
    TImportedPlugin& operator=(const TImportedPlugin&) = delete;

    // Same plug-in object.
    int operator==(const TImportedPlugin& other) const { return m_plugin == other.m_plugin ? 1 : 0; }

    int getError() const { return m_error; }
    void setError(int error) { m_error = error; }

    TRepPlugin* getPlugin() const { return m_plugin; }
    // Appends the plug-in, when there is one.
    void getPlugin(RWTPtrOrderedVector<TRepPlugin>& out) const;

    // The lists themselves (kept by the record); the record owns what is appended.
    RWTPtrOrderedVector<TRepositObject>& getDBTypeList() { return m_dbTypes; }
    RWTPtrOrderedVector<TRepositObject>& getExtensionList() { return m_extensions; }
    RWTPtrOrderedVector<TRepositObject>& getConnectionList() { return m_connections; }
    RWTPtrOrderedVector<TRepMMDMxtnDomain>& getDomainList() { return m_domains; }
    RWTPtrOrderedVector<TRepositObject>& getTemplateList() { return m_templates; }
    RWTPtrOrderedVector<TRepositObject>& getDbtyp2ExtnList() { return m_dbtyp2Extns; }
    RWTPtrOrderedVector<TRepositObject>& getCnx2ExtnList() { return m_cnx2Extns; }
    RWTPtrOrderedVector<TRepositObject>& getTmpl2ExtnList() { return m_tmpl2Extns; }

    // Append the objects of the kind that are not marked deleted (borrowed).
    void getMMDDBTypes(RWTPtrOrderedVector<TRepositObject>& out) const;
    void getMMDExtns(RWTPtrOrderedVector<TRepositObject>& out) const;
    void getMMDCnxs(RWTPtrOrderedVector<TRepositObject>& out) const;
    void getMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>& out) const;
    void getMMDTemplates(RWTPtrOrderedVector<TRepositObject>& out) const;
    // Append every link (borrowed).
    void getMMDDbtyp2Extns(RWTPtrOrderedVector<TRepositObject>& out) const;
    void getMMDTmpl2Extns(RWTPtrOrderedVector<TRepositObject>& out) const;
    void getMMDCnx2Extns(RWTPtrOrderedVector<TRepositObject>& out) const;

    // The object of this record that a component record stands for (borrowed); null for a type
    // without objects here or when none has that key.
    TRepositObject* getComponentObject(uint32_t componentType, uint32_t componentId) const;

  private:
    TRepPlugin* m_plugin;  // owned
    RWTPtrOrderedVector<TRepositObject> m_dbTypes;
    RWTPtrOrderedVector<TRepositObject> m_extensions;
    RWTPtrOrderedVector<TRepositObject> m_connections;
    RWTPtrOrderedVector<TRepMMDMxtnDomain> m_domains;
    RWTPtrOrderedVector<TRepositObject> m_templates;
    RWTPtrOrderedVector<TRepositObject> m_dbtyp2Extns;
    RWTPtrOrderedVector<TRepositObject> m_cnx2Extns;
    RWTPtrOrderedVector<TRepositObject> m_tmpl2Extns;
    int m_error = 0;
};
