#pragma once
// Privilege sets of users and groups: two words of repository-wide abilities each.

#include <cstdint>

#include "reposit/object/reposobj.h"

template <class T>
struct QvField;

class QvArchive;
class TObject;

// One row of a privilege description list. A list ends with a row whose words are 0 and whose
// name is empty.
struct TPrivDesc {
    uint32_t m_privileges1;
    uint32_t m_privileges2;
    const char* m_name;
};

class TRepPrivileges : public TRepositObject {
    QV_DECLARE_SERIAL(TRepPrivileges)

  public:
    // Every new set holds exactly the public privileges.
    static constexpr uint32_t kPublicPrivileges = 0x4E;
    static constexpr uint32_t kAllPrivileges = 0xFFFFFFFF;

    TRepPrivileges() = default;
    // Member-wise, except that each set keeps its own SDK wrapper (as the base does).
    TRepPrivileges(const TRepPrivileges&) = default;
    TRepPrivileges& operator=(const TRepPrivileges&) = default;
    ~TRepPrivileges() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Adds the bits to both words.
    void setPrivilege(uint32_t word1, uint32_t word2) {
        m_privileges1 |= word1;
        m_privileges2 |= word2;
    }
    // Clears the bits of both words.
    void removePrivilege(uint32_t word1, uint32_t word2) {
        m_privileges1 &= ~word1;
        m_privileges2 &= ~word2;
    }
    // 1 when every given bit is set in the chosen word: word 1 for wordNumber 1, else word 2.
    int isAllowed(uint32_t bits, int wordNumber) const {
        const uint32_t word = wordNumber == 1 ? m_privileges1 : m_privileges2;
        return (word & bits) == bits ? 1 : 0;
    }
    uint32_t getPrivileges1() const { return m_privileges1; }
    uint32_t getPrivileges2() const { return m_privileges2; }

    // The first row of the full list and of the public list; both end with an empty row.
    static const TPrivDesc* getPrivilegesList() { return s_privDesc; }
    static const TPrivDesc* getPublicPrivilegesList() { return s_publicPrivDesc; }

    static const TPrivDesc s_privDesc[];
    static const TPrivDesc s_publicPrivDesc[];

  private:
    static const QvField<TRepPrivileges> s_fields[];
    uint32_t m_privileges1 = kPublicPrivileges;
    uint32_t m_privileges2 = 0;
};
