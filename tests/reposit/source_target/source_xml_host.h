#pragma once
// What the source XML tests share: the XML target host with two more plug-in types for sources
// (S: groups, table and field attributes, key types and display formats; SAP: two subtypes under
// their current names), referenced-field answers with database-definition names, and an import
// driver that reads SOURCE elements the way the import pass does (constructUsing, each child
// through its owner's handleElement, pass 0 when the element ends, pass 8 at the end).

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/source_target/tsource.h"
#include "tests/reposit/source_target/target_xml_host.h"

namespace srcxml {

using namespace targetxml;

constexpr uint32_t kTypeS = 300020;
constexpr uint32_t kBaseS = 600500;
constexpr uint32_t kTypeSap = 300021;
enum : uint32_t { kSString = kBaseS + 1, kSDecimal = kBaseS + 2, kSDate = kBaseS + 3, kSNumber = kBaseS + 4 };

class SourceXmlHost : public XmlTargetHost {
  public:
    SourceXmlHost() {
        TRepDBType* s = nrtstest::pluginType(
            kTypeS, kBaseS, {{1, 12, u"STRING"}, {2, 3, u"DECIMAL"}, {3, 93, u"DATE"}, {4, 2, u"NUMBER"}}, 3,
            0);
        s->setName(u"Plugin S");
        s->setHasFlags(0x1 | 0x2 | 0x4 | 0x2000 | 0x100000);
        s->setInfoFlags(0x20);  // hidden fields allowed
        s->getDataTypes()[2]->setFlags(16);
        s->getDataTypes()[3]->setFlags(16 | 32);
        for (auto [id, isInt, name] :
             {std::tuple{kWidthAttr, 1, u"Width"}, std::tuple{kLabelAttr, 0, u"Label"}}) {
            auto* a = new TRepFldAttr(id);
            a->setName(QvUString(name));
            a->setUsage(3);
            a->setIsInt(isInt);
            s->getFldAttrs().append(a);
        }
        TRepDBType* sap = nrtstest::pluginType(kTypeSap, kBaseS + 100, {{1, 12, u"CHAR"}}, 3, 0);
        sap->setName(u"Plugin V");
        for (auto [id, name] :
             {std::pair{1u, u"SAP Transparent Table"}, std::pair{2u, u"SAP Cluster Table"}}) {
            auto* sub = new TRepDBSubType(id);
            sub->setName(QvUString(name));
            sub->setUsage(3);
            sap->getSubTypes().append(sub);
        }
        RWTPtrOrderedVector<TRepDBType> types;
        types.append(s);
        types.append(sap);
        registry.appendMMDDBTypes(types);
    }

    // Referenced columns by id: (column, table, database definition).
    int fetchRefFieldInfo(int, unsigned fieldId, unsigned, unsigned, QvUString& fieldName,
                          QvUString& tableName, QvUString& dbdName) override {
        auto it = sourceReferences.find(fieldId);
        if (it == sourceReferences.end()) return -1;
        std::tie(fieldName, tableName, dbdName) = it->second;
        return 0;
    }

    std::map<unsigned, std::tuple<QvUString, QvUString, QvUString>> sourceReferences;
};

class SourceImport : public ximport::ImportDriver {
  public:
    SourceImport(TRepositoryBase* repository, TCacheManager* cache) : ImportDriver(repository, cache, true) {}

    // Every SOURCE child of root, then pass 8 over them all. 0 when no context reported an error.
    int importDocument(const TXMLNode& root) {
        for (TXMLNode c = root.getFirstChild(); !c.isEmpty(); c = c.getNextSibling()) {
            if (!c.isElementNode()) continue;
            auto context = makeContext(c, nullptr);
            TRepositObject* object = context->createObject(context->getElementId(), 0);
            auto* source = dynamic_cast<TRepSource*>(object);
            if (source == nullptr) {
                delete object;
                failed = 1;
                continue;
            }
            const int built = source->constructUsing(context.get()) == 1 && !context->getError();
            keep(source);
            if (!built) {
                failed = 1;
                continue;
            }
            // A wrapper element the source keeps for itself has its children read by the source.
            readChildren(c, source, true);
            objects.append(source);
            auto post = makeContext(c, nullptr);
            source->onPostCreate(0, post.get());
            failed |= post->getError();
        }
        beginLaterPasses();
        for (TRepSource* source : importedSources()) {
            auto post = makeContext(root, nullptr);
            source->onPostCreate(8, post.get());
            failed |= post->getError();
        }
        endLaterPasses();
        return failed ? -1 : 0;
    }

    std::vector<TRepSource*> importedSources() const {
        std::vector<TRepSource*> out;
        for (TRepositObject* o : objects) out.push_back(static_cast<TRepSource*>(o));
        return out;
    }

    // A source made by import holds its definition, which holds it: the definition is kept.
    void keep(TRepSource* source) {
        if (source->getDBD() != nullptr)
            definitions.emplace_back(source->getDBD());
        else
            loose.emplace_back(source);
    }

    std::vector<std::unique_ptr<TRepDBD>> definitions;
    std::vector<std::unique_ptr<TRepSource>> loose;
};

}  // namespace srcxml
