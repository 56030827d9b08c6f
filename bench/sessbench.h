#pragma once
// Mappings and sessions for the mapping and session measures. MappingParts makes a mapping's
// definitions, instances and links over a repository; the Host below adds a reader 5 and a writer 7
// for database type 1, a default session configuration and the attribute tables of sessions and
// configurations; Fixture is a chain mapping of about n instances (a source, its qualifier, a
// chain of expressions, a target) with sessions built for it, their stored parts, and sessions
// merged from those parts.

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refrepository.h"

namespace sessbench {

constexpr uint32_t kStringCType = 1003;
constexpr int kInOut = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;

// A chain of attributes (id, value), owned by the caller.
inline TRepObjectAttr* attrs(std::initializer_list<std::pair<uint32_t, const QvUChar*>> rows) {
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (const auto& [id, value] : rows) {
        auto* node = new TRepObjectAttr;
        node->setAttrId(id);
        // Distinct names: an export document names its attributes and an import finds them by name.
        node->setAttrName(QvUString::format(u"Attribute %u", id));
        node->setAttrType(REP_ATTR_BOOLEAN);
        node->setAttrDataType(REP_ATTR_DT_NUMBER);
        node->setValue(value);
        node->setFlags(TRepObjectAttr::FL_APPLICABLE);
        if (last != nullptr)
            last->setNext(node);
        else
            first = node;
        last = node;
    }
    return first;
}

// A mapping's parts over a repository of type Repository: definitions (a source in a DBD, a
// target, and transformations with one port each but for the two-input expression; the expression
// definitions are shared, as reusable transformations are), instances of them, and links between
// their ports. A measure says how definitions and instances get their attributes by overriding
// describe and attribute.
template <class Repository>
class MappingParts {
  public:
    MappingParts() {
        repository.setDbTypeRegistry(&registry);
        mapping = std::make_unique<TLoaderMapping>(u"m_bench", 1);
        mapping->changeReposit(&repository);
    }
    virtual ~MappingParts() {
        mapping.reset();
        repository.setDbTypeRegistry(nullptr);
    }
    MappingParts(const MappingParts&) = delete;
    MappingParts& operator=(const MappingParts&) = delete;

    Repository repository;
    NRTS registry;
    std::deque<std::unique_ptr<TRepTable>> definitions;
    std::deque<std::unique_ptr<TRepDBD>> dbds;
    std::unique_ptr<TLoaderMapping> mapping;

  protected:
    // A new definition of the given object type, before its instances are placed.
    virtual void describe(TRepTable&, uint32_t /*objectType*/) {}
    // A placed instance of the definition, before the mapping takes it.
    virtual void attribute(TWidgetInstance&, TRepTable&) {}

    template <class W>
    W* widget(std::vector<int> ports = {kInOut}) {
        auto w = std::make_unique<W>();
        w->m_objectId = ++m_nextId;
        w->setName(u"W");
        describe(*w, w->getObjectType());
        uint32_t id = 0;
        for (int type : ports) {
            auto* p = new TWidgetField;
            p->m_fieldId = ++id;
            p->m_portOrder = id;
            p->m_name = id == 1 ? QvUString(u"P1") : QvUString(u"P2");
            p->m_portType = type;
            p->m_cDataType = kStringCType;
            p->m_tableId = w->m_objectId;
            p->setParentWidget(w.get());
            w->addField(p);
        }
        W* raw = w.get();
        definitions.emplace_back(std::move(w));
        return raw;
    }
    // The expression definition with one input port, or the one with two.
    TRepWidget* expression(int inputs = 1) {
        TRepWidget*& def = inputs == 1 ? m_oneInput : m_twoInputs;
        if (def == nullptr)
            def = inputs == 1 ? widget<TExpressionWidget>() : widget<TExpressionWidget>({kInOut, kInOut});
        return def;
    }
    template <class K>
    K* place(TRepTable* definition) {
        auto* instance = new K;
        instance->setWidget(definition);
        instance->setMapping(mapping.get());
        instance->setInstanceId(mapping->nextInstanceId());
        instance->setInstanceName(QvUString::format(u"I%u", instance->getObjectId()));
        instance->changeReposit(&repository);
        attribute(*instance, *definition);
        mapping->add(instance);
        return instance;
    }
    void link(TWidgetInstance* a, TWidgetInstance* b, uint32_t from = 1, uint32_t to = 1) {
        TTableField* fromPort = a->getWidget()->getField(from);
        TTableField* toPort = b->getWidget()->getField(to);
        auto* out = new TWidgetDependency(a->getObjectId(), from, b->getObjectId(), to, a);
        auto* in = new TWidgetDependency(*out);
        in->setParent(b);
        for (TWidgetDependency* d : {out, in}) {
            d->setFromField(fromPort);
            d->setToField(toPort);
        }
        out->setPeer(in);
        in->setPeer(out);
        a->addDependency(out);
        b->addDependency(in);
    }
    TWidgetInstance* sourceInstance() {
        auto dbd = std::make_unique<TRepDBD>();
        dbd->changeReposit(&repository);
        dbd->setDbType(1, 0);
        auto* def = new TRepSource;  // the DBD's
        def->changeReposit(&repository);
        def->m_objectId = ++m_nextId;
        def->setName(u"SRC");
        describe(*def, 1);
        auto* field = new TSourceField;
        field->m_fieldId = 1;
        field->m_name = u"F1";
        field->m_cDataType = kStringCType;
        field->setParentTable(def);
        def->setFirstField(field);
        dbd->setSource(def);
        dbds.emplace_back(std::move(dbd));
        return place<TSourceInstance>(def);
    }
    TWidgetInstance* targetInstance() {
        auto def = std::make_unique<TRepTarget>();
        def->changeReposit(&repository);
        def->m_objectId = ++m_nextId;
        def->m_dbType = 1;
        def->setName(u"TGT");
        describe(*def, 2);
        auto* column = new TTargetField;
        column->m_fieldId = 1;
        column->m_name = u"C1";
        column->m_cDataType = kStringCType;
        def->appendField(column);
        TRepTarget* raw = def.get();
        definitions.emplace_back(std::move(def));
        return place<TTargetInstance>(raw);
    }

  private:
    uint32_t m_nextId = 100;
    TRepWidget* m_oneInput = nullptr;
    TRepWidget* m_twoInputs = nullptr;
};

// A reader 5 and a writer 7 for database type 1, both the default, a folder whose default
// session configuration can be fetched, and the attribute tables of sessions, configurations,
// commands and e-mails.
class Host : public TRefRepository {
  public:
    Host() {
        useSequences(300);
        if (initObjectTree() != 0) std::abort();  // the harness is broken, not the input
        // Every session attribute that validation reads, with values it accepts; 2 and 3 (the log
        // file and its directory) and 7 and 8 (the source and target connections) hold texts.
        TRepObjectAttr* session = attrs({{1, u"0"},
                                         {2, u"s.log"},
                                         {3, u"/tmp/"},
                                         {4, u"0"},
                                         {5, u"0"},
                                         {6, u"0"},
                                         {7, u""},
                                         {8, u""},
                                         {9, u"0"},
                                         {10, u"0"},
                                         {11, u"0"},
                                         {12, u"0"},
                                         {13, u"1"},
                                         {14, u"10000"},
                                         {15, u"0"},
                                         {16, u"0"},
                                         {101, u"12000000"},
                                         {103, u"0"},
                                         {104, u"0"}});
        for (TRepObjectAttr* a = session; a != nullptr; a = a->getNext())
            if (a->getAttrId() == 2 || a->getAttrId() == 3 || a->getAttrId() == 7 || a->getAttrId() == 8) {
                a->setAttrType(REP_ATTR_PROPERTY);
                a->setAttrDataType(REP_ATTR_DT_TEXT);
            }
        getObjectType(68)->setFirstAttr(session);
        getObjectType(72)->setFirstAttr(attrs({{3, u"0"},
                                               {5, u"0"},
                                               {6, u"0"},
                                               {102, u"0"},
                                               {103, u"0"},
                                               {202, u"0"},
                                               {208, u"0"},
                                               {209, u"0"},
                                               {210, u"0"},
                                               {211, u"0"},
                                               {221, u"0"},
                                               {222, u"0"},
                                               {223, u"0"},
                                               {224, u"0"},
                                               {225, u"0"}}));
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        for (uint32_t type : {1u, 2u, 3u, 5u, 58u, 65u, 68u, 72u}) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectTypeId(type);
            entry->setObjectName(QvUString::format(u"T%u", type));
            out.append(entry);
        }
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
        for (auto [type, subtype] : {std::pair{78u, 5u}, std::pair{79u, 7u}}) {
            auto* e = new TRepSessionExtension;
            e->setExtnType(type, subtype);
            e->setName(QvUString::format(u"E%u", subtype));
            out.append(e);
        }
        return 0;
    }
    int fetchExtensionDbTypes(RWTPtrOrderedVector<TRepDbtyp2Extension>& out) override {
        for (auto [type, subtype] : {std::pair{78u, 5u}, std::pair{79u, 7u}}) {
            auto* link = new TRepDbtyp2Extension;
            link->setDbType(1);
            link->setExtType(type);
            link->setExtSubtype(subtype);
            link->setBitOptions(1);
            out.append(link);
        }
        return 0;
    }
    // The folder's default configuration, found by name and handed out by id as stored.
    int getDefaultSessionConfigId(unsigned, unsigned& configId, unsigned&, unsigned&) override {
        configId = config().getObjectId();
        return 0;
    }
    int findSessionConfigId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int,
                            int) override {
        if (!name.equalsIgnoreCase(config().getName())) return -1;
        id = config().getObjectId();
        return 0;
    }
    int fetchSessionConfig(unsigned, unsigned id, unsigned, unsigned, unsigned, TRepositObject*& out,
                           eQVShortCutMode) override {
        out = id == config().getObjectId() ? config().createDeepCopy(0, nullptr) : nullptr;
        return out != nullptr ? 0 : -1;
    }
    static constexpr const QvUChar* kConfigName = u"default_session_config";

  private:
    TSessionConfig& config() {
        if (m_config == nullptr) {
            m_config = std::make_unique<TSessionConfig>();
            m_config->changeReposit(this);
            m_config->setName(kConfigName);
            m_config->setDefault(1);
            if (m_config->assignIds(nullptr) != 0) std::abort();  // nothing to measure without an id
            m_config->setAttributes();
        }
        return *m_config;
    }
    std::unique_ptr<TSessionConfig> m_config;
};

// A chain mapping of about n instances, each with the attributes its definition gives.
class Fixture : public MappingParts<Host> {
  public:
    static constexpr uint32_t kSourceTableAttributes = 28;
    explicit Fixture(size_t n) {
        mapping->setValid(1);
        TWidgetInstance* source = sourceInstance();
        TWidgetInstance* head = place<TDataSrcQualInstance>(widget<TDataSrcQualWidget>());
        link(source, head);
        while (mapping->m_widgetInstances.entries() + 1 < n) {
            TWidgetInstance* next = place<TExpressionInstance>(expression());
            link(head, next);
            head = next;
        }
        link(head, targetInstance());
        for (TWidgetInstance* i : mapping->m_widgetInstances) i->prepareIOWidgetList(3);
    }

    std::unique_ptr<TSessionTask> create() {
        auto session = std::make_unique<TSessionTask>();
        session->changeReposit(&repository);
        session->m_taskType = TSessionTask::kSessionType;
        // A new task has its attributes before its parts are built; a fetched one brings them.
        session->setAttributes();
        // Setting up only; the session tests check the answer.
        (void)session->createDefaultSession(1, 23, mapping.get());
        return session;
    }
    // The parts of a freshly built session, as a fetch hands them over.
    std::unique_ptr<TSessionInfo> stored() {
        std::unique_ptr<TSessionTask> session = create();
        auto info = std::make_unique<TSessionInfo>();
        for (TSessWidgetInstance* i : session->getSessWidgetInstances())
            info->getSessWidgetInstances().insert(i);
        session->getSessWidgetInstances().clear();
        for (TRepSessionExtension* e : session->getSessionExtensions())
            info->getSessionExtensions().insert(e);
        session->getSessionExtensions().clear();
        for (TSessFileRef* r : session->getFileRefs()) info->getFileRefs().insert(r);
        session->getFileRefs().clear();
        return info;
    }
    std::unique_ptr<TSessionTask> merge(TSessionInfo* info) {
        auto session = std::make_unique<TSessionTask>();
        session->changeReposit(&repository);
        session->m_taskType = TSessionTask::kSessionType;
        // A new task has its attributes before its parts are built; a fetched one brings them.
        session->setAttributes();
        session->setMapping(mapping.get());
        // A merge that fails measures nothing.
        if (session->mergeSessionInfo(info, 0, 1) != 0) std::abort();
        return session;
    }

  protected:
    // Source and target definitions have the table attributes every such table carries, and a
    // source qualifier those its instances validate, as their types give them.
    void describe(TRepTable& definition, uint32_t objectType) override {
        if (objectType == 3) {
            // A source qualifier's: the query, join, filter, sorted ports, tracing, distinct,
            // partitionable, pre- and post-SQL.
            TRepObjectAttr* tree = attrs({{1, u""},
                                          {2, u""},
                                          {3, u""},
                                          {4, u"0"},
                                          {5, u"1"},
                                          {6, u"0"},
                                          {7, u"1"},
                                          {8, u""},
                                          {9, u""}});
            for (TRepObjectAttr* a = tree; a != nullptr; a = a->getNext())
                if (a->getAttrValue().isEmpty()) {
                    a->setAttrType(REP_ATTR_SQL);
                    a->setAttrDataType(REP_ATTR_DT_TEXT);
                }
            definition.setAttributeTree(tree);
            return;
        }
        if (objectType == 2) {
            // A target's: rejecting truncated rows, the update override, the table prefix, and
            // the others every relational target carries; 12 belongs to XML targets only.
            TRepObjectAttr* tree = attrs({{1, u"0"},
                                          {2, u""},
                                          {3, u""},
                                          {4, u"0"},
                                          {5, u""},
                                          {6, u""},
                                          {7, u""},
                                          {8, u""},
                                          {9, u""},
                                          {10, u""},
                                          {11, u"0"},
                                          {13, u""},
                                          {14, u""},
                                          {15, u"1000000"},
                                          {16, u"0"}});
            for (TRepObjectAttr* a = tree; a != nullptr; a = a->getNext())
                if (a->getAttrValue().isEmpty()) {
                    a->setAttrType(REP_ATTR_PROPERTY);
                    a->setAttrDataType(REP_ATTR_DT_TEXT);
                }
            definition.setAttributeTree(tree);
            return;
        }
        if (objectType != 1) return;
        TRepObjectAttr* first = nullptr;
        TRepObjectAttr* last = nullptr;
        for (uint32_t id = 1; id <= kSourceTableAttributes; ++id) {
            TRepObjectAttr* node = attrs({{id, u""}});
            node->setAttrType(REP_ATTR_PROPERTY);
            node->setAttrDataType(REP_ATTR_DT_TEXT);
            if (last != nullptr)
                last->setNext(node);
            else
                first = node;
            last = node;
        }
        definition.setAttributeTree(first);
    }
    void attribute(TWidgetInstance& instance, TRepTable& definition) override {
        if (definition.getAttributes() == nullptr) definition.setAttributeTree(attrs({{900, u"0"}}));
        instance.setAttributes();
    }
};

}  // namespace sessbench
