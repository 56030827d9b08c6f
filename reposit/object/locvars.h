#pragma once
// Server variables: tokens such as "$QVRootDir" that stand in repository objects for a
// setting each server gives its own value; the fixed table of them with their defaults, the
// operations that find a token in a text, and the object that carries one variable's value for
// one server. Also the lock-listing record that hosts fill.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/serial/qvfields.h"

class QvArchive;
class TRepCacheId;
class TRepAgentCache;

class TRepServerLocaleVar : public TRepositObject {
    QV_DECLARE_SERIAL(TRepServerLocaleVar)

  public:
    // The variable's number in the table, 1 to 15; 0 ends the table.
    enum tagCardinalityType : uint32_t {
        eNone = 0,
        eRootDir = 1,
        eSessionLogDir,
        eBadFileDir,
        eCacheDir,
        eTargetFileDir,
        eSourceFileDir,
        eExtProcDir,
        eTempDir,
        eSuccessEmailUser,
        eFailureEmailUser,
        eSessionLogCount,
        eSessionErrorThreshold,
        eWorkflowLogDir,
        eWorkflowLogCount,
        eLookupFileDir,
    };

    TRepServerLocaleVar() = default;
    // A copy starts outside the agent cache and without a key: a key has one owner.
    TRepServerLocaleVar(const TRepServerLocaleVar& other);
    // Assigns the values; the target keeps its own key and cache state.
    TRepServerLocaleVar& operator=(const TRepServerLocaleVar& other);
    ~TRepServerLocaleVar() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int isRACachingSupported() const override { return 1; }
    TRepCacheId* getCacheId() const override { return m_cacheId; }
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }

    // Same class, same server and same variable.
    int operator==(const TRepositObject& other) const override;
    // Assigns the values of source; the SDK wrapper and the agent-cache key stay this object's.
    void bitwiseCopy(const TRepositObject* source) override;

    // ---- token operations over the table, for the rows of one server type ----
    // 1 when text holds a variable name at start (ignoring case; the first row in table order
    // wins), with its length and number; else 0 with both 0.
    static int containsValidTokenSyntax(const QvUString& text, size_t start, size_t& length, uint32_t& number,
                                        uint32_t serverType);
    // 1 when the whole text is one variable name.
    static int isValidTokenSyntax(const QvUString& text, uint32_t& number, uint32_t serverType);
    // The first variable name in text at or after start: the token as written, its position and
    // number, and 1; else 0 with an empty token and zeros.
    static int findValidTokenSyntax(const QvUString& text, size_t start, QvUString& token, size_t& position,
                                    uint32_t& number, uint32_t serverType);
    // The name of variable number for the server type; 0, or -1 with an empty name.
    [[nodiscard]] static int getVariableName(uint32_t number, QvUString& name, uint32_t serverType);

    uint32_t getServerId() const { return m_serverId; }
    void setServerId(uint32_t id) { m_serverId = id; }
    uint32_t getVarId() const { return m_varId; }
    void setVarId(uint32_t id) { m_varId = id; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getValue() const { return m_value; }
    void setValue(const QvUString& value) { m_value = value; }
    int isUserDefined() const { return m_isUserDefined; }
    void setUserDefined(int userDefined) { m_isUserDefined = userDefined; }
    uint32_t getServerType() const { return m_serverType; }
    void setServerType(uint32_t type) { m_serverType = type; }
    uint16_t getReservedShort() const { return m_reservedShort; }
    void setReservedShort(uint16_t v) { m_reservedShort = v; }

  private:
    void copyValues(const TRepServerLocaleVar& other);

    uint32_t m_serverId = 0;
    uint32_t m_varId = 0;
    QvUString m_name;
    QvUString m_value;
    int32_t m_isUserDefined = 0;
    uint32_t m_serverType = 0;
    uint16_t m_reservedShort = 8;
    TRepCacheId* m_cacheId = nullptr;  // owned
    int32_t m_raCached = 0;

    static const QvField<TRepServerLocaleVar> s_fields[];
};

// One row of the server-variable table.
struct RepositServerLocaleVariables {
    uint32_t sinceVersion;  // repository version in which the variable appeared
    uint32_t serverType;
    TRepServerLocaleVar::tagCardinalityType cardinality;
    const char* varName;       // the token, "$" included
    const char* defaultValue;  // empty where there is none
};

// The fifteen variables in table order, then a row with cardinality 0.
extern const RepositServerLocaleVariables g_localeVariables[16];

// A record hosts use when they list locks; the library gives it no meaning.
class TListLockInfo {
  public:
    TListLockInfo() = default;
    TListLockInfo(const TListLockInfo&) = default;
    TListLockInfo& operator=(const TListLockInfo&) = default;
    ~TListLockInfo() = default;

    // Numbers 1 to 5 equal and texts 1 to 3 equal ignoring case.
    bool operator==(const TListLockInfo& other) const;
    // Ignoring case by texts 7, 4, 5, 6, 8, 1, 2, 3.
    bool operator<(const TListLockInfo& other) const;

    uint32_t m_number1 = 0;
    uint32_t m_number2 = 0;
    uint32_t m_number3 = 0;
    uint32_t m_number4 = 0;
    uint32_t m_number5 = 0;
    QvUString m_text1;
    QvUString m_text2;
    QvUString m_text3;
    uint32_t m_number6 = 0;
    QvUString m_text4;
    QvUString m_text5;
    QvUString m_text6;
    QvUString m_text7;
    QvUString m_text8;
    uint32_t m_number7 = 0;
};
