#pragma once
// A reference repository whose access table is a list of entries kept per object, and whose
// current user the test chooses.

#include <map>
#include <memory>
#include <vector>

#include "tests/host/refrepository.h"
#include "reposit/object/trepperm.h"
#include "reposit/object/trepuser.h"

class SecRepository : public TRefRepository {
  public:
    ~SecRepository() override {
        delete m_user;
        m_user = nullptr;
    }

    // Rows of the access table of one object.
    void grant(const TRepositObject* object, uint16_t userType, uint32_t userId, uint32_t permissions) {
        m_rows[object].push_back(TPermField(userType, userId, permissions));
    }
    void failFetches(int fail) { m_failFetch = fail; }
    // The repository takes the user.
    void setCurrentUser(TRepUser* user) {
        delete m_user;
        m_user = user;
    }
    int fetchCount() const { return m_fetches; }
    void setAuthenModule(int kind) { m_authenModuleKind = kind; }

    int fetchPermissions(TRepositObject* object, unsigned short userType, unsigned userId,
                         RWTPtrOrderedVector<TPermField>& out) override {
        ++m_fetches;
        if (m_failFetch) {
            // A host may have made entries before it failed; they are the caller's to destroy.
            out.append(new TPermField(3, 0, 7));
            return -1;
        }
        auto it = m_rows.find(object);
        if (it == m_rows.end()) return 0;
        for (const TPermField& row : it->second) {
            if ((userType == 0xFFFF || row.getUserType() == userType) &&
                (userId == 0xFFFFFFFF || row.getUserId() == userId))
                out.append(new TPermField(row));
        }
        return 0;
    }

  private:
    std::map<const TRepositObject*, std::vector<TPermField>> m_rows;
    int m_failFetch = 0;
    int m_fetches = 0;
};
