#pragma once
// The database-type registry: one per repository, answering which database types, subtypes and
// data types exist and what they can do. Only the questions the XML machinery asks are here so
// far; their bodies come with the registry's catalogue objects and, until then, report the call
// and answer failure.

#include "reposit/platform/i18n/qvustring.h"

class NRTS {
  public:
    // The id returned for a name the registry does not know.
    static constexpr unsigned kUnknownType = 0xFFFFFFFFu;
    // Data-type flags: has a display format, and that format is numeric.
    static constexpr int kFlagDisplayFormat = 16;
    static constexpr int kFlagNumericFormat = 32;

    NRTS() = default;
    NRTS(const NRTS&) = default;
    NRTS& operator=(const NRTS&) = default;
    virtual ~NRTS() = default;

    // The id of the database type of that name; ids 0 to 16 are the built-in types.
    virtual unsigned getDBType(const QvUString& name, int unused);
    // The id of the named subtype of a database type.
    virtual unsigned getDbSubTypeFromName(unsigned dbType, const QvUString& name);
    // 1 when the data type has the flag.
    virtual int isFlagSet(int dataType, int flag);
    // The database type's display name; empty when unknown.
    virtual QvUString getDBName(unsigned dbType);
    // Non-zero when the type is known and usable on that side (1 sources, 2 targets).
    virtual int isDBTypeValid(unsigned dbType, int side);
    virtual int isDBSubTypeValid(unsigned dbType, unsigned subType, int side);
    // Non-zero for a plug-in database type.
    virtual int isPluginDbType(unsigned dbType);
    // Non-zero when the plug-in type defines the data type, respectively the field attribute.
    virtual int isDataTypeValid(unsigned dbType, unsigned dataType);
    virtual int isFldAttrValid(unsigned dbType, unsigned subType, unsigned attrId, int side);

    // Set once the agent cache holds the registry: it then takes no further plug-in types.
    void setHeldByAgentCache(int held) { m_heldByAgentCache = held; }
    int isHeldByAgentCache() const { return m_heldByAgentCache; }

  private:
    int m_heldByAgentCache = 0;
};
