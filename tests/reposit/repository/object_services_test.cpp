// Repository object services: the REPOSITORY element of an export, the connection-subtype
// look-up and the object-type look-up by name.

#include <gtest/gtest.h>

#include <map>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/locvars.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Only type 3 has a name here, so "Oracle-like" in an exported element shows that the text came
// from this registry.
class NamedTypes : public NRTS {
  public:
    QvUString getDBName(unsigned dbType) override { return dbType == 3 ? QvUString(u"Oracle-like") : QvUString(); }
};

class ServiceRepository : public TRefRepository {
  public:
    explicit ServiceRepository(const QvUChar* name) : TRefRepository(name) {}
    void setCodePage(int codePage) { m_codePage = codePage; }
    void setDatabaseType(int type) { m_databaseType = type; }

    // Entries the next fills hand out; each fill takes the front batch.
    std::vector<std::vector<std::pair<unsigned, unsigned>>> fills;
    // The base call comes first because it records the call that the tests count and supplies the
    // result. An empty batch is used up like a full one, which lets a test make the first fetch
    // bring nothing and the second bring entries.
    int fetchConnectionSubtypes(RWTPtrOrderedVector<TRepCnxSubtype>& out) override {
        const int result = TRefRepository::fetchConnectionSubtypes(out);
        if (fills.empty()) return result;
        for (auto [type, subtype] : fills.front()) {
            auto* entry = new TRepCnxSubtype;
            entry->setCnxType(type);
            entry->setCnxSubtype(subtype);
            out.append(entry);
        }
        fills.erase(fills.begin());
        return result;
    }
    // Both types are handed out on each call, in id order, and the base fetch is not called, so
    // this one leaves no call record of its own.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        for (auto [id, name] : std::map<unsigned, const char16_t*>{{1, u"Source"}, {2, u"Target"}}) {
            auto* type = new TRepObjectType;
            type->setObjectType(id);
            type->setObjectName(name);
            out.append(type);
        }
        return 0;
    }
};

// Gathers the attributes in a map keyed by name, so comparisons do not depend on the order they
// were written in. The element from getElement is the caller's to free, hence the unique_ptr.
std::map<std::u16string, std::u16string> attributes(const TXMLNode& node) {
    std::unique_ptr<const TXMLElementLite> element(node.getElement());
    std::map<std::u16string, std::u16string> out;
    for (unsigned i = 0; i < element->getAttributeCount(); ++i)
        out[element->getAttribute(i)->getName().str()] = element->getAttribute(i)->getValue().str();
    return out;
}

TEST(RepositoryExport, WritesNameTypeCodePageAndVersion) {
    NamedTypes types;
    ServiceRepository repo(u"Main");
    repo.setDbTypeRegistry(&types);
    repo.setDatabaseType(3);
    repo.setCodePage(QvLocaleManager::eUTF8);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"ROOT");
    TXMLNode made;
    TXMLNode* out = &made;
    // The third argument lets the caller receive the new node: out points to made, which the
    // export fills. The later exports pass null and find the node through the root instead.
    ASSERT_EQ(repo.exportXMLNode(&root, nullptr, &out), 0);
    ASSERT_EQ(made.isEmpty(), 0);
    EXPECT_EQ(QvUString(made.getName()), QvUString(u"REPOSITORY"));
    EXPECT_TRUE(made.getParent() == root);
    const std::map<std::u16string, std::u16string> expected = {
        {u"NAME", u"Main"}, {u"DATABASETYPE", u"Oracle-like"}, {u"CODEPAGE", u"UTF-8"}, {u"VERSION", u"162"}};
    EXPECT_EQ(attributes(made), expected);

    // With a global repository the element names it.
    ServiceRepository global(u"Central");
    ServiceRepository local(u"East");
    local.setDbTypeRegistry(&types);
    local.setCodePage(QvLocaleManager::eUTF8);
    local.setGlobalRepository(&global);
    // The global repository is a local variable of this test, so the other one must be told not to
    // free it.
    local.setOwnsLinkedRepositories(0);
    EXPECT_EQ(local.exportXMLNode(&root, nullptr, nullptr), 0);
    // The first export already put a REPOSITORY element under the same root, so the second one is
    // its next sibling.
    TXMLNode second = root.getFirstChild().getNextSibling();
    EXPECT_EQ(attributes(second).at(u"PARENTREPOSITORY"), u"Central");
    local.setGlobalRepository(nullptr);
}

// The attributes are written one after another as their values are found. Code page -7 has no
// name, so the export stops there with -1. The element stays in the document with the two
// attributes written before, and VERSION is not reached.
TEST(RepositoryExport, UnknownCodePageFailsAfterNameAndType) {
    NamedTypes types;
    ServiceRepository repo(u"Main");
    repo.setDbTypeRegistry(&types);
    repo.setDatabaseType(3);
    repo.setCodePage(-7);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"ROOT");
    EXPECT_EQ(repo.exportXMLNode(&root, nullptr, nullptr), -1);
    const auto written = attributes(root.getFirstChild());
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(written.count(u"NAME"), 1u);
    EXPECT_EQ(written.count(u"DATABASETYPE"), 1u);
}

// The list is filled on demand: a look-up that finds it empty fetches once. The first call gets
// the empty batch and answers null. The second fetches again and receives three entries. After
// that a miss such as 75, 1 answers null without a third fetch.
TEST(ConnectionSubtypes, FillOncePerCallUntilEntriesCome) {
    ServiceRepository repo(u"Main");
    repo.fills = {{}, {{73, 1}, {73, 2}, {74, 2}}};
    EXPECT_EQ(repo.getConnectionObject(73, 2), nullptr);
    EXPECT_EQ(repo.callCount("fetchConnectionSubtypes"), 1);
    TRepCnxSubtype* found = repo.getConnectionObject(74, 2);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getCnxType(), 74u);
    EXPECT_EQ(repo.callCount("fetchConnectionSubtypes"), 2);
    // Both numbers must match. The entry 73, 1 comes earlier in the list, so a search by type
    // alone would return subtype 1 here.
    EXPECT_EQ(repo.getConnectionObject(73, 2)->getCnxSubtype(), 2u);
    EXPECT_EQ(repo.getConnectionObject(75, 1), nullptr);
    EXPECT_EQ(repo.callCount("fetchConnectionSubtypes"), 2);
}

// initObjectTree loads the types, so it has to run before the look-ups. The last check compares
// pointers: the look-ups by name and by id must lead to the same entry, not to equal ones.
TEST(ObjectTypes, LookUpByNameIgnoresCase) {
    ServiceRepository repo(u"Main");
    ASSERT_EQ(repo.initObjectTree(), 0);
    TRepObjectType* source = repo.getObjectType(QvUString(u"SOURCE"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getObjectType(), 1u);
    EXPECT_EQ(repo.getObjectType(QvUString(u"tArGeT")), repo.getObjectType(2u));
}

}  // namespace

namespace {

// Hands out `count` definitions per fetch and answers `result`; the repository keeps the list.
class VariableRepository : public TRefRepository {
  public:
    VariableRepository() : TRefRepository(u"vars") {}
    using TRepositoryBase::initLocaleVariables;
    // Opens the list held by the base class, so the tests can count what a load left in it.
    const RWTPtrOrderedVector<TRepServerLocaleVar>* variables() const { return m_serverVariables; }
    int count = 0;
    int result = 0;
    // The definitions are appended whatever the result is, so a test can combine a failing fetch
    // with entries already in the list. The answer is the member result, not that of the base
    // call.
    int fetchServerVariables(int flag, RWTPtrOrderedVector<TRepServerLocaleVar>& out, int flag2) override {
        TRefRepository::fetchServerVariables(flag, out, flag2);
        for (int i = 0; i < count; ++i) {
            auto* var = new TRepServerLocaleVar;
            var->setVarId(static_cast<uint32_t>(i + 1));
            out.append(var);
        }
        return result;
    }
};

}  // namespace

// Runs four loads on one repository: three entries, then one, then a failure with none, then a
// failure with two. The fetch answers -1 on failure, but initLocaleVariables turns that into 1.
TEST(ServerVariables, EachLoadReplacesTheDefinitionsAndAFailedFetchAnswersOne) {
    VariableRepository rep;
    rep.count = 3;
    EXPECT_EQ(rep.initLocaleVariables(), 0);
    ASSERT_NE(rep.variables(), nullptr);
    EXPECT_EQ(rep.variables()->entries(), 3u);
    rep.count = 1;
    EXPECT_EQ(rep.initLocaleVariables(), 0);
    EXPECT_EQ(rep.variables()->entries(), 1u);  // the earlier three are gone, not appended to
    rep.count = 0;
    rep.result = -1;
    EXPECT_EQ(rep.initLocaleVariables(), 1);
    EXPECT_EQ(rep.variables()->entries(), 0u);
    // result is still -1, so this load fails after the fetch has appended two definitions. Freeing
    // them is thereby tested for a failed load as well.
    rep.count = 2;
    // The repository frees what it holds when it goes (the leak check of the sanitizer build).
    EXPECT_EQ(rep.initLocaleVariables(), 1);
}
