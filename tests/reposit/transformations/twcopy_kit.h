/*
 * Builds small transformations inside a self-contained host so that tests can follow ids and
 * ownership. The host is ready for use once constructed, and its recorded calls show which
 * sequences were drawn. Ports must be added before evaluation objects, because an evaluation
 * object looks up its output port by id as it is created. A test that adds ports by hand calls
 * setHighestFieldId afterwards, as the widget builder does. The list readers at the end return
 * names, ids and orders in list order, ready for comparison with a literal vector.
 */
#pragma once
// What the id, copy, replace, save and revert tests of transformations share: a reference
// repository that hands out real sequence blocks, a cache and a revert manager that record what
// they are asked, and builders of transformations with ports and evaluation objects.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refrepository.h"

namespace twkit {

constexpr uint32_t kExpression = 5;  // a plain kind every test can use

class WidgetHost : public TRefRepository {
  public:
    WidgetHost() {
        // Tests expect 41 again as the subject id of objects that take their ids in this host.
        setProjId(41);
        setRepositoryId(77);
        // Each sequence starts at 1000 on its own, so a transformation and its first evaluation
        // object can both receive 1000.
        useSequences(1000);
        setUser(new TRepUser);
        // Virtual calls made while this body runs already reach the fetch overrides below, so the
        // tree can be built here. Overrides in a class derived from WidgetHost would not be
        // reached yet.
        EXPECT_EQ(initObjectTree(), 0);
    }
    // Supplies the two object types the host knows, one of them the kind used by the widget
    // builder. The entries are handed over through the vector, and 0 means success.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        for (const auto& [type, name] : {std::pair<unsigned, const QvUChar*>{kExpression, u"Expression"},
                                         std::pair<unsigned, const QvUChar*>{44, u"Mapplet"}}) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    // The attribute fetches succeed with nothing added, so the host has object types but no
    // attributes.
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    // The sequence requests, as name:count.
    std::vector<std::string> draws() const {
        std::vector<std::string> out;
        // Argument 0 is the sequence name including its quotes and argument 2 the count, so a
        // request for two ids reads "EXPRSEQ":2. Other recorded calls are passed over.
        for (const RefCall& call : calls())
            if (call.name == "getNextSequence") out.push_back(call.args[0] + ":" + call.args[2]);
        return out;
    }
};

class WidgetCache : public TCacheManager {
  public:
    explicit WidgetCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    // The answer is whatever the test put into nameUsed, regardless of the object asked about.
    unsigned isNameUsed(TRepositObject*) override { return nameUsed; }
    TRepSource* getSource(unsigned id, unsigned, unsigned, int, int, int) override {
        // Records the id asked for and then returns the one preset source, whatever that id is.
        // Tests judge the request by this list, not by the result.
        sourcesAsked.push_back(id);
        return source;
    }

    unsigned nameUsed = 0;
    TRepSource* source = nullptr;  // not owned
    std::vector<unsigned> sourcesAsked;

  private:
    TRepositoryBase* m_repository;
};

class RecordingRevert : public TRevertManager {
  public:
    // Warnings and errors go into the same list in order of arrival, and their texts are dropped,
    // so a code alone does not tell which of the two it was.
    void reportWarning(unsigned code, const QvUString&) override { codes.push_back(code); }
    void reportError(unsigned code, const QvUString&) override { codes.push_back(code); }
    void setRevertedObject(TRepositObject* o) override { reverted.push_back(o); }
    int isRevertedObject(TRepositObject* o) override {
        // Compares addresses, so an equal copy of a reverted object does not count as reverted.
        for (TRepositObject* r : reverted)
            if (r == o) return 1;
        return 0;
    }
    TCacheManager* getCacheManager() override { return cache; }
    TDepGraph* getDepGraph() override { return graph; }

    std::vector<unsigned> codes;
    std::vector<TRepositObject*> reverted;
    // Null until a test sets it. Neither this pointer nor the graph is freed here, so both remain
    // the test's responsibility.
    TCacheManager* cache = nullptr;
    TDepGraph* graph = nullptr;
};

inline TWidgetField* addCopyPort(TRepWidget& w, uint32_t id, const QvUString& name, uint32_t order,
                                 int type = 3) {
    auto* p = new TWidgetField;
    p->m_fieldId = id;
    p->m_name = name;
    p->m_portType = type;
    p->m_portOrder = order;
    // Copies the id the transformation has now. If that is still 0, the port keeps 0 until ids are
    // assigned.
    p->m_tableId = w.getObjectId();
    p->setParentWidget(&w);
    w.addField(p);
    return p;
}

inline TEvalObject* addCopyEval(TRepWidget& w, uint32_t id, uint32_t portId, const QvUString& text) {
    auto* e = new TEvalObject;
    e->m_expressionId = id;
    e->m_outputFieldId = portId;
    e->m_expression = text;
    e->m_widgetId = w.getObjectId();
    e->m_parent = &w;
    // Makes sure there is a list to append to in case the constructor left none.
    if (e->m_outputPorts == nullptr) e->m_outputPorts = new RWTValOrderedVector<TWidgetField*>(2);
    // The port is linked only if the id finds one in the transformation. With port id 0 the
    // evaluation object simply gets an empty list.
    if (auto* port = dynamic_cast<TWidgetField*>(w.getField(portId))) e->m_outputPorts->append(port);
    w.getEvalObjects()->append(e);
    return e;
}

// An expression transformation in host with ports named in order (ids 1, 2, ...).
inline std::unique_ptr<TRepWidget> widget(TRepositoryBase* host, uint32_t id,
                                          std::initializer_list<const char16_t*> ports) {
    auto w = std::make_unique<TRepWidget>(u"W", id, kExpression, 1);
    w->changeReposit(host);
    uint32_t n = 0;
    for (const char16_t* name : ports) {
        // Counts before use, so the first name gets id 1 and order 1: IN, OUT become ports 1 and
        // 2.
        ++n;
        addCopyPort(*w, n, name, n);
    }
    // Done after all ports are in, so that ports numbered later continue above them.
    w->setHighestFieldId();
    return w;
}

// Port names in list order, a deleted one marked with '*', and their ids and orders.
inline std::vector<std::u16string> portNames(const TRepWidget& w) {
    std::vector<std::u16string> out;
    for (const TWidgetField* p : *w.getPorts()) out.push_back(p->m_name.str() + (p->isDeleted() ? u"*" : u""));
    return out;
}
inline std::vector<uint32_t> portIds(const TRepWidget& w) {
    std::vector<uint32_t> out;
    for (const TWidgetField* p : *w.getPorts()) out.push_back(p->m_fieldId);
    return out;
}
inline std::vector<uint32_t> portOrders(const TRepWidget& w) {
    std::vector<uint32_t> out;
    for (const TWidgetField* p : *w.getPorts()) out.push_back(p->m_portOrder);
    return out;
}

}  // namespace twkit
