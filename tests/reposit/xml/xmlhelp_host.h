#pragma once
// A repository for the XML helpers' tests: a few object types, a database-type registry that
// knows the names a test gives it, and message texts that show the number and the arguments.

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refrepository.h"

namespace xh {

// A registry that answers from a table of names; unknown names give NRTS::kUnknownType.
class TableNRTS : public NRTS {
  public:
    std::map<QvUString, unsigned> types;
    // Keyed by plain text: a pair of QvUString would compare through its pointer conversion.
    std::map<std::pair<unsigned, std::u16string>, unsigned> subtypes;
    unsigned getDBType(const QvUString& name, int) override {
        auto it = types.find(name);
        return it == types.end() ? kUnknownType : it->second;
    }
    unsigned getDbSubTypeFromName(unsigned dbType, const QvUString& name) override {
        auto it = subtypes.find({dbType, name.str()});
        return it == subtypes.end() ? kUnknownType : it->second;
    }
};

class HelperHost : public TRefRepository {
  public:
    TableNRTS registry;

    HelperHost() {
        registry.types = {{QvUString(u"Oracle"), 4},     {QvUString(u"Flat File"), 9},
                          {QvUString(u"SAP R3"), 10},    {QvUString(u"PeopleSoft"), 11},
                          {QvUString(u"Siebel"), 14},    {QvUString(u"XML"), 12},
                          {QvUString(u"Application"), 0}};
        setDbTypeRegistry(&registry);
        EXPECT_EQ(initObjectTree(), 0);
    }
    ~HelperHost() override { setDbTypeRegistry(nullptr); }

    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {{1, u"Source Definition"},
                                                            {2, u"Target Definition"},
                                                            {11, u"Lookup Procedure"},
                                                            {12, u"Joiner"},
                                                            {21, u"Mapping"},
                                                            {44, u"Mapplet"},
                                                            {45, u"Application Source Qualifier"},
                                                            {55, u"XML Source Qualifier"},
                                                            {97, u"Custom Transformation"},
                                                            {70, u"Worklet"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
};

// Installs "<n> %s %s ..." for each number so that a written message shows its number and
// arguments; removes them afterwards.
class MessageTexts {
  public:
    explicit MessageTexts(std::vector<std::pair<int, const QvUChar*>> texts) : m_texts(std::move(texts)) {
        for (const auto& [n, text] : m_texts) qvSetMsgText(n, QvUString(text));
    }
    ~MessageTexts() { qvSetMsgCatalogue({}); }
    MessageTexts(const MessageTexts&) = delete;
    MessageTexts& operator=(const MessageTexts&) = delete;

  private:
    std::vector<std::pair<int, const QvUChar*>> m_texts;
};

}  // namespace xh
