#pragma once
// The host both import fuzz targets read documents against: the tiny consumer host, with the
// object kinds the import passes look names up in, a database-type registry, and no attributes.

#include <cstdlib>
#include <utility>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tobjtype.h"
#include "tests/consumer/tinyhost.cpp"

class ImportFuzzHost : public TTinyHost {
  public:
    ImportFuzzHost() {
        setDbTypeRegistry(&m_registry);
        if (initObjectTree() != 0) std::abort();  // the harness is broken, not the input
    }
    ~ImportFuzzHost() override { setDbTypeRegistry(nullptr); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {{1, u"Source Definition"},
                                                            {2, u"Target Definition"},
                                                            {11, u"Lookup Procedure"},
                                                            {21, u"Mapping"},
                                                            {44, u"Mapplet"},
                                                            {58, u"Command"},
                                                            {65, u"Email"},
                                                            {68, u"Session"},
                                                            {69, u"Scheduler"},
                                                            {70, u"Worklet"},
                                                            {71, u"Workflow"},
                                                            {72, u"Session Config"},
                                                            {97, u"Custom Transformation"}};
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
    // No plug-ins are registered, as in a repository that has none: a document's extensions
    // are looked up against an empty list.
    int getAllMMDPlugins(RWTPtrOrderedVector<TRepPlugin>*& plugins) override {
        plugins = nullptr;
        return 0;
    }

  private:
    NRTS m_registry;
};
