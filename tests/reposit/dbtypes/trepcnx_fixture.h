#pragma once
// A reference repository that knows the connection types and a table of connection subtypes, and
// the attribute nodes the connection tests build trees from.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refrepository.h"

namespace cnx_test {

// One node: object type, subtype, id and value; scope 1 (object level) unless given.
inline TRepObjectAttr* attr(int objectType, uint32_t subType, uint32_t id, const QvUString& value,
                            int32_t scope = REP_SCOPE_DEFINITION, TRepObjectAttr* next = nullptr) {
    // The name is derived from the id, so id 4 becomes "Attr4". The node is a bare heap
    // allocation, and whoever receives it must take it over.
    auto* node = new TRepObjectAttr;
    node->setObjectType(objectType);
    node->setObjectSubType(subType);
    node->setAttrId(id);
    node->setAttrName(QvUString::format(u"Attr%u", id));
    node->setValue(value);
    node->setAttrScope(scope);
    node->setNext(next);
    return node;
}

// Chains the nodes in order; the first is the root.
inline TRepObjectAttr* chain(std::vector<TRepObjectAttr*> nodes) {
    // Writing the bound as i + 1 < size keeps an empty vector from wrapping around. The last
    // node's next pointer is left as it was.
    for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i]->setNext(nodes[i + 1]);
    return nodes.empty() ? nullptr : nodes.front();
}

class CnxHost : public TRefRepository {
  public:
    // The object tree is initialised in the constructor body, where the overrides below already
    // apply to virtual calls. A failure is recorded with EXPECT because a fatal ASSERT cannot be
    // used in a constructor.
    CnxHost() { EXPECT_EQ(initObjectTree(), 0); }

    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {{73, u"Relational"},
                                                            {74, u"Application"},
                                                            {75, u"FTP"},
                                                            {76, u"External Loader"},
                                                            {77, u"Queue"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(name);
            out.append(entry);
        }
        return 0;
    }
    // The subtypes added with addSubtype, handed over once.
    int fetchConnectionSubtypes(RWTPtrOrderedVector<TRepCnxSubtype>& out) override {
        // Rows from the base class come first. Emptying the queue afterwards means a second fetch
        // appends none of these pointers again.
        TRefRepository::fetchConnectionSubtypes(out);
        for (TRepCnxSubtype* subtype : m_subtypes) out.append(subtype);
        m_subtypes.clear();
        return 0;
    }
    int getNextSequence(const char* name, unsigned* firstId, unsigned count) override {
        const int result = TRefRepository::getNextSequence(name, firstId, count);
        // The base class's id is replaced on success alone, so its failures still reach the
        // caller. A test that leaves nextId unset gets 0.
        if (result == 0) *firstId = nextId;
        return result;
    }
    int findConnectionId(const QvUString& name, unsigned objectType, unsigned& id) override {
        const int result = TRefRepository::findConnectionId(name, objectType, id);
        if (result == 0) id = foundId;
        return result;
    }

    // The subtype (type, subtype) with property bits, waiver attribute and attribute tree.
    TRepCnxSubtype* addSubtype(uint32_t type, uint32_t subType, uint32_t bits, uint32_t waiverId = 0,
                               TRepObjectAttr* tree = nullptr) {
        auto* subtype = new TRepCnxSubtype(type, subType);
        subtype->setBitOptions(bits);
        subtype->setUserNameAttrId(waiverId);
        subtype->setAttributes(tree);
        m_subtypes.push_back(subtype);
        return subtype;
    }

    unsigned nextId = 0;
    unsigned foundId = 0;

  private:
    std::vector<TRepCnxSubtype*> m_subtypes;
};

inline TRepLibrary* library(uint32_t osType, uint32_t libType, const QvUString& name) {
    auto* lib = new TRepLibrary;
    lib->setOsType(osType);
    lib->setLibType(libType);
    lib->setName(name);
    return lib;
}

inline std::string utf8(const QvUString& s) {
    return s.toUtf8();
}

// Catalogue texts that show each message's number and arguments.
inline void installCnxMessages() {
    const std::pair<int, const char16_t*> texts[] = {
        {32502, u"32502 %s"},    {32525, u"32525 %s"},    {32526, u"32526 %s"},    {32527, u"32527 %s"},
        {32528, u"32528 %s"},    {32538, u"32538 %s %s"}, {32539, u"32539 %s %s"}, {32540, u"32540 %s %s"},
        {32541, u"32541 %s"},    {51083, u"51083 %s %s"}, {51084, u"51084 %s %s"}, {51085, u"51085 %s %s"},
        {51086, u"51086 %s %s"}, {51087, u"51087 %s %s"}, {51088, u"51088 %s %s"}, {51285, u"51285 %s %s"},
        {51306, u"[%s] "},       {51326, u"51326 %s %s"}, {51327, u"51327 %s %s"},
    };
    // Text 51306 ends in a space and has no number, so a prefix "pre" shows up as "[pre] "
    // directly before the message it introduces.
    for (const auto& [n, text] : texts) qvSetMsgText(n, text);
}

}  // namespace cnx_test
