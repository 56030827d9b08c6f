#pragma once
// The hosts the import fuzz targets read documents against: the tiny consumer host, with the
// object kinds the import passes look names up in, a database-type registry, and no attributes.

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/repository/requestmsgs.h"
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

// The import host as a repository that single objects are read into: a user signed on (a
// definition read on its own names that user) and ids drawn from named sequences, each counting on
// from 1 as a repository's sequences do, so that workflows, worklets and their task instances get
// the ids their readers ask for.
class LiteImportHost : public ImportFuzzHost {
  public:
    LiteImportHost() {
        m_user = new TRepUser;
        m_user->setUserId(1);
        m_user->setUserName(QvUString(u"fuzz"));
    }
    int getNextSequence(const char* sequenceName, unsigned* firstId, unsigned count) override {
        return draw(sequenceName, firstId, count);
    }
    int reserveSequenceIds(const char* sequenceName, unsigned* firstId, unsigned count) override {
        return draw(sequenceName, firstId, count);
    }
    int multiNextSeq(RWTPtrOrderedVector<RMultiNextSeq>& requests) override {
        for (RMultiNextSeq* request : requests) {
            unsigned first = 0;
            if (request == nullptr || draw(request->getSeqName(), &first, request->count) != 0) return -1;
            request->firstId = first;
        }
        return 0;
    }

  private:
    int draw(const char* sequenceName, unsigned* firstId, unsigned count) {
        if (sequenceName == nullptr || firstId == nullptr) return -1;
        unsigned& next = m_sequences.try_emplace(sequenceName, 1u).first->second;
        if (count > ~0u - next) return -1;  // the sequence is used up
        *firstId = next;
        next += count;
        return 0;
    }
    std::map<std::string, unsigned> m_sequences;
};
