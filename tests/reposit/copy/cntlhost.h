#pragma once
// A repository for the control-file readers' look-ups: it hands out label 7 and query 8 (stored
// under the names given) and knows two object types, mapping and session. Subclasses store what
// else they need, then call initObjectTree.

#include <utility>

#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/object/tobjtype.h"
#include "tests/host/refrepository.h"

class CntlLookupHost : public TRefRepository {
  public:
    CntlLookupHost(const QvUChar* name, const QvUChar* labelName, const QvUChar* queryName)
        : TRefRepository(name) {
        storeNamedObject(95, QvUString(labelName), 7);
        storeNamedObject(93, QvUString(queryName), 8);
    }
    int fetchLabel(unsigned id, TRepLabel*& label) override {
        label = id == 7 ? new TRepLabel : nullptr;
        return label ? 0 : -1;
    }
    int fetchQuery(unsigned id, TRepQuery*& query) override {
        query = id == 8 ? new TRepQuery : nullptr;
        return query ? 0 : -1;
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        for (const auto& [type, name] :
             {std::pair<unsigned, const QvUChar*>{21, u"Mapping"}, {68, u"Session"}}) {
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
