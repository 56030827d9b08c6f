#pragma once
// Files that implement or accompany a registered object of a plug-in: server and client
// libraries per operating system, validation libraries, help files, icons, auxiliary files and
// extension classes. The owning object keeps its entries in a list and fills in the owner and
// component members; an entry reads and writes its own "LIBRARY", "CLASS" and "AUXFILE" element.
//
// A name read from a plug-in document is only ever a bare file name: it may not carry a directory
// or drive, so whoever loads the file finds it in the host's plug-in directory and nowhere else.

#include <cstdint>

#include "reposit/object/reposobj.h"

template <class T>
struct QvField;

class TRepLibrary : public TRepositObject {
    QV_DECLARE_SERIAL(TRepLibrary)

  public:
    // Operating-system types.
    enum : uint32_t {
        OS_NT = 1000,
        OS_SOLARIS = 2000,
        OS_AIX = 2001,
        OS_HPUX = 2002,
        OS_DEC = 2003,
        OS_LINUX = 2004,
        OS_OS390 = 2005,
        OS_CLASS = 3000,  // a class entry; no name of its own
    };
    // Library kind bits.
    enum : uint32_t {
        LIB_AUXFILE = 1,
        LIB_VALIDATION = 256,
        LIB_SERVER = 512,
        LIB_CLIENT = 1024,
        LIB_HELP = 2048,
        LIB_REPAGENT = 4096,
        LIB_ICON13X13 = 8192,
        LIB_ICON16X16 = 16384,
        LIB_ICON30X30 = 32768,
    };

    TRepLibrary() = default;
    TRepLibrary(const TRepLibrary&) = default;
    TRepLibrary& operator=(const TRepLibrary&) = default;
    ~TRepLibrary() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Writes "LIBRARY" with the name, the system's name and the kind's name; the owner and
    // component are not written. 0.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads "LIBRARY", "CLASS" or "AUXFILE": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Reads an "AUXFILE" child into the context's current library list; other children are
    // dropped.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    void pluginOnPostCreate(TPluginImportContext* context) override;
    void bitwiseCopy(const TRepositObject* source) override;

    // Names compare ignoring case; 0 for an empty or unknown name.
    static uint32_t getOSTypeByName(const QvUString& name);
    // "UNKNOWN" for a value outside the table (the class value included).
    static QvUString getOSTypeName(uint32_t osType);
    static uint32_t getLibraryTypeByName(const QvUString& name);
    // The operating-system type of the running platform.
    static uint32_t getOSType();
    // 1 when name is a bare file name: no directory separator, no drive colon, not "." or "..".
    static int isBareFileName(const QvUString& name);

    uint32_t getOwnerType() const { return m_ownerType; }
    void setOwnerType(uint32_t type) { m_ownerType = type; }
    uint32_t getOwnerSubtype() const { return m_ownerSubtype; }
    void setOwnerSubtype(uint32_t subtype) { m_ownerSubtype = subtype; }
    uint32_t getOsType() const { return m_osType; }
    void setOsType(uint32_t osType) { m_osType = osType; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getLibType() const { return m_libType; }
    void setLibType(uint32_t libType) { m_libType = libType; }
    uint32_t getComponentId() const { return m_componentId; }
    void setComponentId(uint32_t id) { m_componentId = id; }
    uint32_t getComponentType() const { return m_componentType; }
    void setComponentType(uint32_t type) { m_componentType = type; }
    // Owner and component members at once.
    void setOwner(uint32_t ownerType, uint32_t ownerSubtype, uint32_t componentType, uint32_t componentId);

  private:
    static const QvField<TRepLibrary> s_fields[];

    uint32_t m_ownerType = 0;
    uint32_t m_ownerSubtype = 0;
    uint32_t m_osType = 0;
    QvUString m_name;
    uint32_t m_libType = 0;
    uint32_t m_componentId = 0;
    uint32_t m_componentType = 0;
};
