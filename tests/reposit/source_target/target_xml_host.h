#pragma once
// What the target validation and XML tests share: the target test host with one more plug-in
// type that has groups, table attributes, field attributes, display formats and indexes, the
// target attribute tree as the repository hands it out, referenced-field answers for export, and
// an import driver that reads TARGET elements the way the import pass does (constructUsing, each
// child through its owner's handleElement, pass 0 when the element ends, pass 8 at the end).

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/reposit/source_target/target_host.h"
#include "tests/support/xmlimport.h"

namespace targetxml {

using namespace targettest;

constexpr uint32_t kTypeX = 300010;
constexpr uint32_t kBaseX = 600300;
enum : uint32_t { kString = kBaseX + 1, kDecimal = kBaseX + 2, kDate = kBaseX + 3, kNumber = kBaseX + 4 };
constexpr uint32_t kWidthAttr = 7;  // integer field attribute "Width"
constexpr uint32_t kLabelAttr = 9;  // text field attribute "Label"

// The table attributes of a target, by id.
inline const char16_t* const kAttrNames[] = {
    u"Reject Truncated/Overflowed rows",
    u"Update Override",
    u"Table Name Prefix",
    u"Duplicate Group Row Handling",
    u"DTD Reference",
    u"Pre SQL",
    u"Post SQL",
    u"Datetime Format",
    u"Thousand Separator",
    u"Decimal Separator",
    u"On Commit",
    u"Output 2nd level groups as separate XML documents",
    u"Root Element",
    u"Cache Directory",
    u"Cache Size",
    u"Load Scope",
};

// A fresh attribute tree of the sixteen target attributes (owned by the caller).
inline TRepObjectAttr* attributeTree() {
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (uint32_t id = 1; id <= 16; ++id) {
        auto* a = new TRepObjectAttr;
        a->setObjectType(2);
        a->setAttrId(id);
        a->setAttrName(QvUString(kAttrNames[id - 1]));
        if (last == nullptr)
            first = a;
        else
            last->setNext(a);
        last = a;
    }
    return first;
}

class XmlTargetHost : public TargetHost {
  public:
    XmlTargetHost() {
        TRepDBType* x = nrtstest::pluginType(
            kTypeX, kBaseX, {{1, 12, u"STRING"}, {2, 3, u"DECIMAL"}, {3, 93, u"DATE"}, {4, 2, u"NUMBER"}}, 3,
            0x400000);
        x->setHasFlags(0x1 | 0x2 | 0x4 | 0x100000);
        x->getDataTypes()[2]->setFlags(16);
        x->getDataTypes()[3]->setFlags(16 | 32);
        for (auto [id, isInt, name] :
             {std::tuple{kWidthAttr, 1, u"Width"}, std::tuple{kLabelAttr, 0, u"Label"}}) {
            auto* a = new TRepFldAttr(id);
            a->setName(QvUString(name));
            a->setUsage(2);
            a->setIsInt(isInt);
            x->getFldAttrs().append(a);
        }
        RWTPtrOrderedVector<TRepDBType> types;
        types.append(x);
        registry.appendMMDDBTypes(types);
        m_targetType.setObjectType(2);
        m_targetType.setObjectName(u"Target Definition");
        m_targetType.setFirstAttr(attributeTree());
    }

    TRepObjectType* getObjectType(unsigned typeId) const override {
        return typeId == 2 ? const_cast<TRepObjectType*>(&m_targetType) : TargetHost::getObjectType(typeId);
    }
    // Referenced columns by id: (column, table).
    int fetchRefFieldInfo(int, unsigned fieldId, unsigned, unsigned, QvUString& fieldName,
                          QvUString& tableName, QvUString&) override {
        auto it = references.find(fieldId);
        if (it == references.end()) return -1;
        fieldName = it->second.first;
        tableName = it->second.second;
        return 0;
    }

    std::map<unsigned, std::pair<QvUString, QvUString>> references;

  private:
    TRepObjectType m_targetType;
};

using ximport::RecordingContext;

class TargetImport : public ximport::ImportDriver {
  public:
    TargetImport(TRepositoryBase* repository, TCacheManager* cache) : ImportDriver(repository, cache, true) {}

    // Every TARGET child of root, then pass 8 over them all. 0 when no context reported an error.
    int importDocument(const TXMLNode& root) {
        for (TXMLNode c = root.getFirstChild(); !c.isEmpty(); c = c.getNextSibling()) {
            if (!c.isElementNode()) continue;
            auto context = makeContext(c, nullptr);
            TRepositObject* object = context->createObject(context->getElementId(), 1);
            auto* target = dynamic_cast<TRepTarget*>(object);
            if (target == nullptr) {
                delete object;
                failed = 1;
                continue;
            }
            targets.emplace_back(target);
            if (target->constructUsing(context.get()) != 1 || context->getError()) {
                failed = 1;
                continue;
            }
            readChildren(c, target, false);
            objects.append(target);
            auto post = makeContext(c, nullptr);
            target->onPostCreate(0, post.get());
            failed |= post->getError();
        }
        beginLaterPasses();
        for (TRepTarget* target : importedTargets()) {
            auto post = makeContext(root, nullptr);
            target->onPostCreate(8, post.get());
            failed |= post->getError();
        }
        endLaterPasses();
        return failed ? -1 : 0;
    }

    std::vector<TRepTarget*> importedTargets() const {
        std::vector<TRepTarget*> out;
        for (TRepositObject* o : objects) out.push_back(static_cast<TRepTarget*>(o));
        return out;
    }

    std::vector<std::unique_ptr<TRepTarget>> targets;
};

// The document text of an export: one root holding the elements the targets wrote.
using ExportDoc = ximport::XmlDoc;

}  // namespace targetxml
