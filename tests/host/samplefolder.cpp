#include "tests/host/samplefolder.h"

#include <memory>
#include <type_traits>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/source_target/keywordimpl.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refrepository.h"
#include "tests/support/linkrecords.h"

namespace samplefolder {

// The database types of the library's own catalogue: 1 holds tables, 2 files.
constexpr uint32_t kRelational = 1;
constexpr uint32_t kFiles = 2;
// A columnar store: the export writes a checksum for its sources, which an import then verifies.
constexpr uint32_t kColumns = 10;
constexpr uint32_t kQualifierType = 3;
constexpr uint32_t kSessionType = 68;
constexpr uint32_t kRelationalConnection = 73;
constexpr uint32_t kWorkletType = 70;
constexpr uint32_t kWorkflowType = 71;
using Ports = std::vector<std::pair<const QvUChar*, int>>;
constexpr int kIn = TTableField::PORT_INPUT;
constexpr int kOut = TTableField::PORT_OUTPUT;
constexpr int kInOut = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
// A lookup's port read from the table it looks up and handed on.
constexpr int kLookupOut = int{TLookupWidget::kPortLookup} | int{TTableField::PORT_OUTPUT};

QvUString numbered(const char* stem, unsigned n) {
    return QvUString((std::string(stem) + std::to_string(n)).c_str());
}

// What one build puts together before each save.
class Builder {
  public:
    Builder(TRefRepository& host, TFolderCacheManager& cache, SampleFolder& out, std::string& why,
            const SampleVariation* variation)
        : m_host(host), m_cache(cache), m_out(out), m_why(why), m_variation(variation) {}

    // Marks a new object new, unless the test's variation applies to it and leaves it unmarked;
    // the variation's name replaces the object's own first.
    void markNew(TRepositObject& made) {
        if (m_variation != nullptr && !m_varied && made.isReusable() &&
            made.getObjectType() == m_variation->kind) {
            m_varied = true;
            if (!m_variation->name.isEmpty()) rename(made, m_variation->name);
            if (m_variation->unmarked) {
                // A mapplet's status is its mapping's too.
                if (auto* mapplet = dynamic_cast<TMappletWidget*>(&made); mapplet && mapplet->getMapping())
                    mapplet->getMapping()->setNew(0);
                return;
            }
        }
        made.setNew(1);
    }

    // A source definition holding one source of that name with the given ports.
    TRepSource* source(const QvUString& dbdName, const QvUString& name, uint32_t dbType,
                       const std::vector<std::pair<const QvUChar*, const QvUChar*>>& ports) {
        std::unique_ptr<TRepDBD> dbd(new TRepDBD);
        dbd->changeReposit(&m_host);
        dbd->setName(dbdName);
        dbd->setDbType(dbType, 0);
        auto* made = new TRepSource;
        made->changeReposit(&m_host);
        dbd->setSource(made);  // the definition owns its source
        // Named as an editor names it: the physical name follows the name.
        if (made->iSetName(name, &m_cache, 0) != 0)
            return fail("the name of the source " + name.toUtf8() + ": " + made->getError().toUtf8());
        for (const auto& [port, type] : ports) {
            TTableField* field = nullptr;
            if (made->iCreateFieldAt(port, type, 10, 0, -1, field) != 0)
                return fail("a port of the source " + name.toUtf8() + ": " + made->getError().toUtf8());
        }
        giveAttributes(&m_host, *made);
        markNew(*made);
        if (m_cache.addDbd(dbd.get()) != TFolderCacheManager::kAddHeld)
            return fail("the folder's cache refused the source " + name.toUtf8());
        dbd.release();
        m_out.made.push_back(made);
        return made;
    }

    TRepTarget* target(const QvUString& name,
                       const std::vector<std::pair<const QvUChar*, const QvUChar*>>& ports) {
        std::unique_ptr<TRepTarget> made(new TRepTarget);
        made->changeReposit(&m_host);
        made->setName(name);
        if (made->changeDbType(kRelational) == 0)
            return fail<TRepTarget>("the database type of the target " + name.toUtf8());
        for (const auto& [port, type] : ports) {
            TTableField* field = nullptr;
            if (made->iCreateFieldAt(port, type, 10, 0, -1, field) != 0)
                return fail<TRepTarget>("a port of the target " + name.toUtf8() + ": " +
                                        made->getError().toUtf8());
        }
        giveAttributes(&m_host, *made.get());
        markNew(*made);
        if (m_cache.addTarget(made.get()) != TFolderCacheManager::kAddHeld)
            return fail<TRepTarget>("the folder's cache refused the target " + name.toUtf8());
        m_out.made.push_back(made.get());
        return made.release();
    }

    // A transformation of kind W with the ports given (ids 1, 2, ... in order).
    template <class W>
    std::unique_ptr<W> definition(const QvUString& name, bool reusable, const Ports& ports) {
        TRepositoryBase* host = &m_host;
        auto made = std::make_unique<W>();
        made->changeReposit(host);
        made->m_subjectId = host->getProjId();  // a folder cache holds only its folder's objects
        made->setName(name);
        made->m_reusable = reusable ? 1 : 0;
        // A new transformation draws its id as it is made, as an editor's does.
        if (made->assignIds(&m_cache) != 0) return nullptr;
        uint32_t id = 0;
        uint32_t expressionId = 1;  // 1 stays for a computed port's expression
        for (const auto& [portName, type] : ports) {
            if (port(*made, ++id, portName, type) != 0) {
                fail<W>("a port of " + name.toUtf8());
                return nullptr;
            }
            // An expression's pass-through port computes itself, as an editor writes it.
            if constexpr (std::is_same_v<W, TExpressionWidget>)
                if (type == kInOut) {
                    auto* pass = new TEvalObject(++expressionId, portName);
                    pass->m_outputFieldId = id;
                    pass->setParent(made.get());
                    made->addEval(pass);
                }
        }
        made->setHighestFieldId();
        giveAttributes(host, *made);
        markNew(*made);
        return made;
    }

    // A reusable expression: ORDER_ID passes through, TOTAL is computed from AMOUNT.
    TRepWidget* expression(const QvUString& name) {
        auto made = definition<TExpressionWidget>(
            name, true, {{u"ORDER_ID", kInOut}, {u"AMOUNT", kIn}, {u"TOTAL", kOut}});
        // An output port is worth only the expression that computes it.
        if (made != nullptr) {
            auto* total = new TEvalObject(1, u"AMOUNT");
            total->m_outputFieldId = 3;
            total->setParent(made.get());
            made->addEval(total);
        }
        if (made == nullptr || m_cache.addWidget(made.get()) != TFolderCacheManager::kAddHeld)
            return fail<TRepWidget>("the folder's cache refused the transformation " + name.toUtf8());
        m_out.made.push_back(made.get());
        return made.release();
    }

    // A copy of the kind's attribute tree, with the defaults, as a new object of the kind has.
    static void giveAttributes(TRepositoryBase* host, TRepTable& table) {
        if (table.getAttributes() != nullptr) return;
        if (const TRepObjectType* kind = host->getObjectType(table.getObjectType()))
            if (TRepObjectAttr* tree = kind->copy()) table.setAttributeTree(tree);
    }

    // An instance of kind I of the definition, placed in the mapping.
    template <class I>
    I* place(TLoaderMapping& mapping, TRepTable* definition, const QvUString& name) {
        auto* instance = new I;
        instance->setWidget(definition);
        instance->setMapping(&mapping);
        instance->setInstanceId(mapping.nextInstanceId());
        instance->setInstanceName(name);
        instance->changeReposit(&m_host);
        giveAttributes(&m_host, *definition);
        instance->setAttributes();
        instance->setInitProps();
        mapping.add(instance);
        return instance;
    }
    // A transformation only this mapping holds, with an instance of it.
    template <class I, class W>
    I* own(TLoaderMapping& mapping, const QvUString& name, const Ports& ports) {
        auto made = definition<W>(name, false, ports);
        if (made == nullptr) return fail<I>("no id for " + name.toUtf8());
        mapping.add(made.get());
        return place<I>(mapping, made.release(), name);
    }

    // Links the ports of the same names, one pair per name given.
    int link(TWidgetInstance* from, TWidgetInstance* to,
             const std::vector<std::pair<const QvUChar*, const QvUChar*>>& names) {
        for (const auto& [fromName, toName] : names) {
            TTableField* fromPort = from->getWidget()->getField(QvUString(fromName));
            TTableField* toPort = to->getWidget()->getField(QvUString(toName));
            if (fromPort == nullptr || toPort == nullptr) {
                m_why = "no port " + QvUString(fromPort == nullptr ? fromName : toName).toUtf8() + " on " +
                        (fromPort == nullptr ? from : to)->getInstanceName().toUtf8();
                return -1;
            }
            auto [out, in] = linkrecords::add(from, fromPort, to, toPort);
            if (out == nullptr || in == nullptr) {
                m_why =
                    "linking " + from->getInstanceName().toUtf8() + " to " + to->getInstanceName().toUtf8();
                return -1;
            }
        }
        from->prepareIOWidgetList(3);
        to->prepareIOWidgetList(3);
        return 0;
    }

    // The mapplet: its input feeds a cleaning expression that feeds its output.
    TMappletWidget* mapplet(const QvUString& name) {
        auto made = std::make_unique<TMappletWidget>();
        made->changeReposit(&m_host);
        made->m_subjectId = m_host.getProjId();
        made->setName(name);
        made->m_reusable = 1;
        giveAttributes(&m_host, *made);
        auto* inner = new TLoaderMapping;
        made->adoptMapping(inner);  // the mapplet owns it
        inner->changeReposit(&m_host);
        inner->setSubjectId(m_host.getProjId());
        inner->setName(name);
        auto* input =
            own<TInputInstance, TInputWidget>(*inner, u"IN", {{u"ORDER_ID", kOut}, {u"AMOUNT", kOut}});
        auto* clean = own<TExpressionInstance, TExpressionWidget>(
            *inner, u"EXP_CLEAN", {{u"ORDER_ID", kInOut}, {u"AMOUNT", kInOut}});
        auto* output =
            own<TOutputInstance, TOutputWidget>(*inner, u"OUT", {{u"ORDER_ID", kIn}, {u"AMOUNT", kIn}});
        const std::vector<std::pair<const QvUChar*, const QvUChar*>> both = {{u"ORDER_ID", u"ORDER_ID"},
                                                                             {u"AMOUNT", u"AMOUNT"}};
        if (link(input, clean, both) != 0 || link(clean, output, both) != 0) return nullptr;
        inner->setNew(1);
        inner->setModified(1);
        markNew(*made);
        if (made->assignIds(&m_cache) != 0) return fail<TMappletWidget>("no id for " + name.toUtf8());
        if (m_cache.addMapplet(made.get()) != TFolderCacheManager::kAddHeld)
            return fail<TMappletWidget>("the folder's cache refused the mapplet " + name.toUtf8());
        m_out.made.push_back(made.get());
        return made.release();
    }

    // A mapping from the source through its qualifier, the expression, a lookup and the mapplet
    // to the target.
    TLoaderMapping* mapping(const QvUString& name, TRepSource* source, TRepTarget* target,
                            TRepWidget* expression, TMappletWidget* mapplet) {
        auto made = std::make_unique<TLoaderMapping>();
        made->changeReposit(&m_host);
        made->setSubjectId(m_host.getProjId());
        made->setName(name);
        TLoaderMapping& m = *made;
        m.add(source->getDBD());
        for (TRepTable* shared : std::initializer_list<TRepTable*>{source, target, expression, mapplet})
            m.add(shared);
        auto* from = place<TSourceInstance>(m, source, source->getName());
        const Ports qualifierPorts = {{u"ORDER_ID", kInOut}, {u"AMOUNT", kInOut}};
        auto qualifierDefinition =
            definition<TDataSrcQualWidget>(QvUString(u"SQ_") + source->getName(), false, qualifierPorts);
        if (qualifierDefinition == nullptr) return fail<TLoaderMapping>("no id for the qualifier");
        // A qualifier reads its source's columns as they are typed.
        if (qualifierDefinition->getPorts() != nullptr)
            for (TWidgetField* port : *qualifierDefinition->getPorts())
                if (port->iSetDataType(u"decimal", 10, 0) != 0)
                    return fail<TLoaderMapping>("the type of a port of the qualifier");
        qualifierDefinition->m_assocSourceId = source->getObjectId();
        qualifierDefinition->setAssociatedSource(source);
        m.add(qualifierDefinition.get());
        auto* qualifier =
            place<TDataSrcQualInstance>(m, qualifierDefinition.get(), qualifierDefinition->getName());
        qualifierDefinition.release();
        auto* total = place<TExpressionInstance>(m, expression, expression->getName());
        auto* lookup = own<TLookupInstance, TLookupWidget>(
            m, u"LKP_ORDERS", {{u"IN_ORDER_ID", kIn}, {u"ORDER_ID", kLookupOut}});
        auto* clean = place<TMappletInstance>(m, mapplet, mapplet->getName());
        auto* to = place<TTargetInstance>(m, target, target->getName());
        const std::vector<std::pair<const QvUChar*, const QvUChar*>> both = {{u"ORDER_ID", u"ORDER_ID"},
                                                                             {u"AMOUNT", u"AMOUNT"}};
        // Every transformation feeds the target: the lookup hands on the order it found, the
        // mapplet the cleaned amount, and the expression totals them.
        if (link(from, qualifier, both) != 0 ||
            link(qualifier, lookup, {{u"ORDER_ID", u"IN_ORDER_ID"}}) != 0 ||
            link(qualifier, clean, mappletInputs(*mapplet)) != 0 ||
            link(lookup, total, {{u"ORDER_ID", u"ORDER_ID"}}) != 0 ||
            link(clean, total, mappletOutputs(*mapplet, u"AMOUNT")) != 0 ||
            link(total, to, {{u"ORDER_ID", u"ORDER_ID"}, {u"TOTAL", u"TOTAL"}}) != 0)
            return nullptr;
        // A lookup looks something up: its table and the condition it matches rows on.
        // The instance took its settings from the definition when it was placed: both say so.
        if (setAttribute(lookup->getWidget()->getAttributes(), u"Lookup table name", u"ORDERS") != 0 ||
            setAttribute(lookup->getWidget()->getAttributes(), u"Lookup condition",
                         u"ORDER_ID = IN_ORDER_ID") != 0 ||
            setAttribute(lookup->getAttributes(), u"Lookup table name", u"ORDERS") != 0 ||
            setAttribute(lookup->getAttributes(), u"Lookup condition", u"ORDER_ID = IN_ORDER_ID") != 0)
            return fail<TLoaderMapping>("the lookup's attributes in " + name.toUtf8());
        markNew(*made);
        if (made->assignIds(&m_cache) != 0) return fail<TLoaderMapping>("no id for " + name.toUtf8());
        if (m_cache.addMapping(made.get()) != TFolderCacheManager::kAddHeld)
            return fail<TLoaderMapping>("the folder's cache refused the mapping " + name.toUtf8());
        m_out.made.push_back(made.get());
        return made.release();
    }

    // A relational connection, saved at once: connections belong to the repository, not to the
    // folder's cache.
    TRepConnection* connection(const QvUString& name) {
        auto made = std::make_unique<TRepConnection>();
        made->changeReposit(&m_host);
        made->setObjectType(kRelationalConnection);
        made->setSubType(TRefRepository::kRelationalSubtype);
        made->setName(name);
        made->setUserName(u"orders");
        made->setConnectString(u"orders_db");
        // Its settings, with the defaults of its kind, as a new connection has them.
        made->setAttributes();
        zostrstream log;
        if (made->assignIds(&m_cache) != 0 || made->insertRep(&log) != 0)
            return fail<TRepConnection>("saving the connection " + name.toUtf8() + ": " + log.str().toUtf8());
        m_out.made.push_back(made.get());
        TRepConnection* kept = made.get();
        m_host.holdObject(std::move(made));
        return kept;
    }

    // The folder's default session configuration, saved at once: every session of the folder
    // starts from it.
    TSessionConfig* sessionConfig(const QvUString& name) {
        auto made = std::make_unique<TSessionConfig>();
        made->changeReposit(&m_host);
        made->setName(name);
        made->setDefault(1);
        made->initNewSessionConfig();
        zostrstream log;
        if (made->assignIds(&m_cache) != 0 || made->insertRep(&log) != 0)
            return fail<TSessionConfig>("saving the session configuration " + name.toUtf8() + ": " +
                                        log.str().toUtf8());
        m_out.made.push_back(made.get());
        TSessionConfig* kept = made.get();
        m_host.holdObject(std::move(made));
        return kept;
    }

    // A session over the mapping: an instance for each of the mapping's, bound to it by id.
    TSessionTask* session(const QvUString& name, TLoaderMapping* mapping) {
        auto made = std::make_unique<TSessionTask>();
        made->changeReposit(&m_host);
        made->m_taskType = kSessionType;
        made->setName(name);
        made->setReusable(1);
        made->setSubjectId(m_host.getProjId());
        made->setAttributes();
        // A session runs its mapping with the mapplets expanded, as opening it binds it; the
        // mapping keeps that form.
        TLoaderMapping* expanded = mapping->getExpandedMapping(1);
        if (expanded == nullptr) return fail<TSessionTask>("expanding the mapping of " + name.toUtf8());
        made->setMapping(expanded);
        made->setMappingId(mapping->getObjectId());
        uint32_t lastId = 0;
        for (TWidgetInstance* instance : expanded->getWidgetInstances()) {
            auto* bound =
                new TSessWidgetInstance(++lastId, instance->getInstanceName(), instance->getWidgetType());
            bound->changeReposit(&m_host);
            bound->setWidgetInstance(instance);
            // Bound to its mapping instance by id, as the session binds its own: opening the
            // session matches its stored parts to the mapping's instances by these.
            bound->setSessionTask(made.get());
            bound->setMappingId(mapping->getObjectId());
            bound->setWidgetInstId(instance->getObjectId());
            bound->setWidgetId(instance->getWidgetId());
            bound->setSessionInstanceId(lastId);
            if (instance->getAttributes() != nullptr) bound->setAttributes();
            made->addSessWidgetInstance(bound);
        }
        made->fixWidgetInstances();
        markNew(*made);
        if (made->assignIds(&m_cache) != 0) return fail<TSessionTask>("no id for " + name.toUtf8());
        if (m_cache.addTask(made.get()) != TFolderCacheManager::kAddHeld)
            return fail<TSessionTask>("the folder's cache refused the session " + name.toUtf8());
        m_out.made.push_back(made.get());
        return made.release();
    }

    // Opens the saved session whole, as an editor does: its extensions are built from the
    // mapping and each reference takes the default connection of its kind. The qualifier's
    // pipeline is then given a second partition. Saved again, the session names that connection,
    // so that whatever carries the session carries it too.
    int openPartitionAndConnect(TSessionTask& session) {
        const std::string name = session.getName().toUtf8();
        if (m_cache.writeLock(&session) == 0) {
            m_why = "locking the session " + name + " for writing";
            return -1;
        }
        if (session.deepFetch(0) != 0) {
            m_why = "opening the session " + name + ": " + m_host.getError().toUtf8();
            return -1;
        }
        // The qualifier's pipeline runs in two partitions.
        TSessWidgetInstance* qualifier = nullptr;
        for (TSessWidgetInstance* instance : session.getSessWidgetInstances())
            if (instance != nullptr && instance->getWidgetType() == kQualifierType) qualifier = instance;
        QvUString refused;
        uint32_t partitionId = 0;
        if (qualifier == nullptr || qualifier->canAddPartition(refused) == 0 ||
            qualifier->addPartition(partitionId) != 0) {
            m_why = "a second partition for the qualifier of " + name + ": " + refused.toUtf8();
            return -1;
        }
        session.setModified(1);
        return 0;
    }

    TRepScheduler* scheduler(const QvUString& name) {
        auto made = std::make_unique<TRepScheduler>();
        made->changeReposit(&m_host);
        made->setName(name);
        made->m_subjectId = m_host.getProjId();
        // Started by hand: a schedule that runs at set times needs a start time.
        made->m_runOptions = kRunOnDemand;
        markNew(*made);
        if (made->assignIds(&m_cache) != 0) return fail<TRepScheduler>("no id for " + name.toUtf8());
        if (m_cache.addScheduler(made.get()) != TFolderCacheManager::kAddHeld)
            return fail<TRepScheduler>("the folder's cache refused the scheduler " + name.toUtf8());
        m_out.made.push_back(made.get());
        return made.release();
    }

    // A workflow (or worklet, by kind) that runs each task given, in order, one instance each;
    // with a start, its own Start task runs first, linked to the first of them.
    TWorkflow* flow(const QvUString& name, uint32_t kind, const std::vector<TRepTask*>& tasks,
                    TRepScheduler* scheduler, bool withStart = false) {
        auto made = std::make_unique<TWorkflow>(name.c_str(), 0);
        made->changeReposit(&m_host);
        made->m_taskType = kind;
        made->setReusable(1);
        made->setSubjectId(m_host.getProjId());
        made->setFetched(1);  // built whole: its contents are all here
        // The scheduler is the cache's: the cache lets go of it before the workflow goes.
        made->m_scheduler = scheduler;
        if (scheduler != nullptr) made->m_schedulerId = scheduler->getObjectId();
        TTaskInstance* previous = nullptr;
        uint32_t instanceId = 0;
        if (withStart) {
            // Not reusable: the workflow owns it, and it is saved and read back with the workflow.
            auto* start = new TStartWorkflowTask;
            start->changeReposit(&m_host);
            start->setReusable(0);
            if (made->add(start) != 1) {
                delete start;
                made->m_scheduler = nullptr;  // not this workflow's to delete
                return fail<TWorkflow>("no start task in " + name.toUtf8());
            }
            if (start->initNewTask() != 1) {
                made->m_scheduler = nullptr;
                return fail<TWorkflow>("no new start task in " + name.toUtf8());
            }
            start->setName(QvUString(u"Start"));
            auto* instance = new TStartWorkflowInstance;
            instance->setObjectId(++instanceId);
            instance->setObjectType(start->getObjectType());
            instance->setWorkflow(made.get());
            instance->setTask(start);
            instance->setObjectName(made->getUniqueInstanceName(start->getDispName()));
            instance->changeReposit(&m_host);
            made->addTaskInstance(instance);
            previous = instance;
        }
        for (TRepTask* task : tasks) {
            // The tasks are reusable and the folder's cache holds them: the instances refer to them.
            TTaskInstance* instance = task->getObjectType() == kSessionType   ? new TSessionInstance
                                      : task->getObjectType() == kWorkletType ? new TWorkletInstance
                                                                              : new TTaskInstance;
            instance->setObjectId(++instanceId);
            instance->setObjectType(task->getObjectType());
            instance->setWorkflow(made.get());
            instance->setTask(task);
            instance->setObjectName(made->getUniqueInstanceName(task->getDispName()));
            instance->changeReposit(&m_host);
            made->addTaskInstance(instance);
            if (previous != nullptr) {
                TTaskDependency* link = nullptr;
                TWorkflow::createLink(previous, instance, &link, nullptr);
                if (link == nullptr || link->getCondition() == nullptr) {
                    made->m_scheduler = nullptr;  // not this workflow's to delete
                    return fail<TWorkflow>("no link in " + name.toUtf8());
                }
                if (dynamic_cast<TStartWorkflowInstance*>(previous) != nullptr) {
                    previous = instance;  // the start's link runs its task unconditionally
                    continue;
                }
                // The next task runs only once the one before it has succeeded: its status, an
                // integer in the workflow language, which names no status, reads 1.
                link->getCondition()->setConditionText(QvUString(u"$") + previous->getObjectName() +
                                                       QvUString(u".Status = 1"));
            }
            previous = instance;
        }
        made->setupDefaultVariables();
        markNew(*made);
        const int added = made->assignIds(&m_cache) != 0 ? TFolderCacheManager::kAddFailed
                          : kind == kWorkletType         ? m_cache.addWorklet(made.get())
                                                         : m_cache.addWorkflow(made.get());
        if (added != TFolderCacheManager::kAddHeld) {
            made->m_scheduler = nullptr;  // not this workflow's to delete
            return fail<TWorkflow>("the folder's cache refused " + name.toUtf8());
        }
        m_out.made.push_back(made.get());
        return made.release();
    }

    // The qualifier's ports by name against the mapplet's input ports of the same inner name.
    std::vector<std::pair<const QvUChar*, const QvUChar*>> mappletInputs(const TMappletWidget& mapplet) {
        std::vector<std::pair<const QvUChar*, const QvUChar*>> pairs;
        m_names.clear();
        if (mapplet.getPorts() == nullptr) return pairs;
        for (const TWidgetField* port : *mapplet.getPorts())
            if ((port->m_portType & TTableField::PORT_INPUT) != 0 && !port->isDeleted())
                m_names.push_back(port->m_name);
        for (const QvUString& portName : m_names)
            for (const QvUChar* wanted : {u"ORDER_ID", u"AMOUNT"})
                if (portName.str().find(wanted) != std::u16string::npos)
                    pairs.push_back({wanted, portName.c_str()});
        return pairs;
    }

    // The mapplet's output port of the given inner name against the port of the same name.
    std::vector<std::pair<const QvUChar*, const QvUChar*>> mappletOutputs(const TMappletWidget& mapplet,
                                                                          const QvUChar* wanted) {
        std::vector<std::pair<const QvUChar*, const QvUChar*>> pairs;
        m_names.clear();
        if (mapplet.getPorts() == nullptr) return pairs;
        for (const TWidgetField* port : *mapplet.getPorts())
            if ((port->m_portType & TTableField::PORT_OUTPUT) != 0 && !port->isDeleted() &&
                port->m_name.str().find(wanted) != std::u16string::npos)
                m_names.push_back(port->m_name);
        for (const QvUString& portName : m_names) pairs.push_back({portName.c_str(), wanted});
        return pairs;
    }

    // Saves what the cache holds that is new or changed; 0 or -1 with the reason.
    int save(const char* what) {
        zostrstream log;
        if (m_cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0) {
            const QvUString error = m_host.getError();
            m_why = std::string("saving ") + what + ": " + (error.isEmpty() ? log.str() : error).toUtf8();
            return -1;
        }
        for (const TRepositObject* object : m_out.made)
            if (object->getObjectId() == 0) {
                m_why = std::string("saving ") + what + " gave " + object->getDispName().toUtf8() + " no id";
                return -1;
            }
        return 0;
    }

    template <class T = TRepSource>
    T* fail(const std::string& why) {
        if (m_why.empty()) m_why = why;
        return nullptr;
    }

  private:
    // Sets the value of the attribute of that name among the object's own; -1 when it has none.
    static int setAttribute(TRepObjectAttr* first, const QvUChar* name, const QvUChar* value) {
        for (TRepObjectAttr* attribute = first; attribute != nullptr; attribute = attribute->getNext())
            if (attribute->getAttrName() == QvUString(name)) {
                attribute->setValue(QvUString(value));
                return 0;
            }
        return -1;
    }

    // Every port carries a data type: a port without one cannot travel through an exported file.
    static int port(TRepWidget& widget, uint32_t id, const QvUChar* name, int type) {
        auto* field = new TWidgetField;
        field->m_fieldId = id;
        field->m_name = name;
        field->m_portType = type;
        field->m_portOrder = id;
        field->m_tableId = widget.getObjectId();
        field->setParentWidget(&widget);
        widget.addField(field);
        return field->iSetDataType(u"string", 10, 0);
    }

    static void rename(TRepositObject& made, const QvUString& name) {
        if (auto* mapplet = dynamic_cast<TMappletWidget*>(&made); mapplet != nullptr && mapplet->getMapping())
            mapplet->getMapping()->setName(name);
        if (auto* table = dynamic_cast<TRepTable*>(&made))
            table->setName(name);
        else if (auto* task = dynamic_cast<TRepTask*>(&made))
            task->setName(name);
        else if (auto* mapping = dynamic_cast<TLoaderMapping*>(&made))
            mapping->setName(name);
        else if (auto* scheduler = dynamic_cast<TRepScheduler*>(&made))
            scheduler->setName(name);
    }

    std::vector<QvUString> m_names;  // the texts mappletInputs hands out point into it
    TRefRepository& m_host;
    TFolderCacheManager& m_cache;
    SampleFolder& m_out;
    std::string& m_why;
    const SampleVariation* m_variation;
    bool m_varied = false;
};

}  // namespace samplefolder

int buildSampleFolder(TRefRepository& host, const QvUString& folder, unsigned mappings, SampleFolder& out,
                      std::string& why, const SampleVariation* variation) {
    using namespace samplefolder;
    out = SampleFolder{};
    why.clear();
    if (!host.keepsObjects()) {
        why = "the host keeps no objects: open it first";
        return -1;
    }
    unsigned folderId = 0;
    if (host.findFolderIdByName(folder.c_str(), folderId) != 0) {
        why = "looking the folder up: " + host.getError().toUtf8();
        return -1;
    }
    if (folderId == 0) {
        folderId = host.unusedFolderId();
        TRepFolder record;
        record.setFolderId(folderId);
        record.setFolderName(folder);
        if (host.insertFolder(&record) != 0) {
            why = "making the folder " + folder.toUtf8();
            return -1;
        }
    }
    out.folderId = folderId;
    host.setProjId(folderId);
    auto owned = std::make_unique<TFolderCacheManager>(&host, folderId, 0);
    TFolderCacheManager& cache = *owned;
    host.holdCache(std::move(owned));
    if (cache.connect() != 0) {
        why = "opening the folder " + folder.toUtf8();
        return -1;
    }
    Builder build(host, cache, out, why, variation);

    // The definitions and the reusable transformation, saved first: the mapplet and the mappings
    // refer to them by id.
    const std::vector<std::pair<const QvUChar*, const QvUChar*>> numbers = {
        {u"ORDER_ID", u"NUMBER(p) UNSIGNED"}, {u"AMOUNT", u"NUMBER(p) UNSIGNED"}};
    const std::vector<std::pair<const QvUChar*, const QvUChar*>> totals = {
        {u"ORDER_ID", u"NUMBER(p) UNSIGNED"}, {u"TOTAL", u"NUMBER(p) UNSIGNED"}};
    std::vector<std::pair<TRepSource*, TRepTarget*>> pairs;
    TRepSource* orders = build.source(u"ORDERS_DB", u"ORDERS", kRelational, numbers);
    if (orders == nullptr) return -1;
    if (!build.source(u"OrdersFile", u"ORDERS_FILE", kFiles,
                      {{u"ORDER_ID", u"STRING"}, {u"AMOUNT", u"STRING"}}))
        return -1;
    if (!build.source(u"ORDERS_COLS_DB", u"ORDERS_COLS", kColumns, {{u"ORDER_ID", u"VALUE"}})) return -1;
    TRepTarget* ordersOut = build.target(u"ORDERS_OUT", totals);
    if (ordersOut == nullptr) return -1;
    // The target's key.
    TTableField* orderKey = nullptr;
    RWTValOrderedVector<TTableField*> fields;
    if (ordersOut->getAllFields(fields, 0) == 0)
        for (TTableField* field : fields)
            if (field != nullptr && field->getDispName() == QvUString(u"ORDER_ID")) orderKey = field;
    if (orderKey == nullptr) {
        why = "the target ORDERS_OUT has no field ORDER_ID";
        return -1;
    }
    orderKey->setPrimaryKey(1);
    pairs.emplace_back(orders, ordersOut);
    // A target no mapping writes, found by its keyword: a copy of a mapping never brings it, so the
    // copies of m_orders still meet only definitions they can reuse.
    TRepTarget* archive = build.target(u"ORDERS_ARCHIVE", totals);
    if (archive == nullptr) return -1;
    archive->getKeywords()->append(new TKeyWord(QvUString(u"orders"), 0, 0));
    TRepWidget* total = build.expression(u"EXP_TOTAL");
    if (total == nullptr) return -1;
    for (unsigned n = 1; n <= mappings; ++n) {
        TRepSource* source =
            build.source(numbered("ORDERS_DB_", n), numbered("ORDERS_", n), kRelational, numbers);
        TRepTarget* target = source ? build.target(numbered("ORDERS_OUT_", n), totals) : nullptr;
        if (target == nullptr) return -1;
        pairs.emplace_back(source, target);
    }
    if (build.save("the definitions") != 0) return -1;

    // The mapplet is saved before the mappings: its ports are made as it is saved.
    TMappletWidget* clean = build.mapplet(u"MPLT_CLEAN");
    if (clean == nullptr || build.save("the mapplet") != 0) return -1;

    std::vector<TLoaderMapping*> mappingsMade;
    // Each mapping is saved as it is made: a new mapping has no id until then, and the cache takes
    // one new mapping at a time.
    for (size_t n = 0; n < pairs.size(); ++n) {
        const QvUString name =
            n == 0 ? QvUString(u"m_orders") : numbered("m_orders_", static_cast<unsigned>(n));
        TLoaderMapping* mapping = build.mapping(name, pairs[n].first, pairs[n].second, total, clean);
        if (mapping == nullptr || build.save("a mapping") != 0) return -1;
        mappingsMade.push_back(mapping);
    }

    if (build.connection(u"Conn_Orders") == nullptr) return -1;
    if (build.sessionConfig(u"default_session_config") == nullptr) return -1;
    std::vector<TRepTask*> sessions;
    for (size_t n = 0; n < mappingsMade.size(); ++n) {
        const QvUString name = QvUString(u"s_") + mappingsMade[n]->getName();
        TSessionTask* session = build.session(name, mappingsMade[n]);
        if (session == nullptr || build.save("a session") != 0) return -1;
        if (build.openPartitionAndConnect(*session) != 0 || build.save("a session's connections") != 0)
            return -1;
        sessions.push_back(session);
    }

    // The worklet runs the base set's session; the workflow, on its scheduler, runs the worklet
    // twice, the second run linked to the first.
    TRepScheduler* schedule = build.scheduler(u"sch_orders");
    if (schedule == nullptr || build.save("the scheduler") != 0) return -1;
    TWorkflow* worklet = build.flow(u"wl_orders", kWorkletType, {sessions.front()}, nullptr);
    if (worklet == nullptr || build.save("the worklet") != 0) return -1;
    if (build.flow(u"wf_orders", kWorkflowType, {worklet, worklet}, schedule, true) == nullptr ||
        build.save("the workflow") != 0)
        return -1;
    return 0;
}

TRepositObject* fetchSampleCounterpart(TFolderCacheManager& cache, const TRepositObject* object) {
    if (const auto* source = dynamic_cast<const TRepSource*>(object)) {
        const unsigned id = cache.getSourceId(source->getName(), source->getDBD()->getName(), 0);
        return id == 0 ? nullptr : cache.getSource(id, 0, 0, 0, 1, 1);
    }
    if (const auto* target = dynamic_cast<const TRepTarget*>(object)) {
        const unsigned id = cache.getTargetId(target->getName(), 0);
        return id == 0 ? nullptr : cache.getTarget(id, 0, 0, 0, 1, 1);
    }
    if (const auto* flow = dynamic_cast<const TWorkflow*>(object)) {
        // A workflow comes with what its instances run; a worklet's session instances would need
        // their stored instance rows, which this host does not keep, so a worklet comes alone.
        if (flow->getObjectType() == 70) {
            const unsigned id = cache.getWorkletId(flow->getName(), 0);
            return id == 0 ? nullptr : cache.getWorklet(id, 0, 0, 0, 1, 1, 0);
        }
        const unsigned id = cache.getWorkflowId(flow->getName(), 0);
        return id == 0 ? nullptr : cache.getWorkflow(id, 0, 0, 0, 1, 1, 1);
    }
    if (const auto* scheduler = dynamic_cast<const TRepScheduler*>(object)) {
        const unsigned id = cache.getSchedulerId(scheduler->getDispName(), 0);
        return id == 0 ? nullptr : cache.getScheduler(id, 0, 0, 0, 1, 1);
    }
    if (const auto* session = dynamic_cast<const TSessionTask*>(object)) {
        const unsigned id = cache.getTaskId(session->getName(), session->getObjectType(), 0);
        return id == 0 ? nullptr : cache.getTask(id, 0, 0, 0, 1, 1, 0);
    }
    if (const auto* mapplet = dynamic_cast<const TMappletWidget*>(object)) {
        const unsigned id = cache.getMappletId(mapplet->getName(), 0, 0);
        return id == 0 ? nullptr : cache.getMapplet(id, 0, 0, 0, 1, 1);
    }
    if (const auto* mapping = dynamic_cast<const TLoaderMapping*>(object)) {
        const unsigned id = cache.getMappingId(mapping->getName(), 0, 0);
        return id == 0 ? nullptr : cache.getMapping(id, 0, 0, 0, 1, 1);
    }
    if (const auto* widget = dynamic_cast<const TRepWidget*>(object)) {
        const unsigned id = cache.getWidgetId(widget->getName(), widget->getObjectType(), 0);
        return id == 0 ? nullptr : cache.getWidget(id, 0, 0, 0, 1, 1);
    }
    return nullptr;
}

int prepareSampleImportTarget(TRefRepository& host, unsigned folderId, std::string& why,
                              const QvUString& configName) {
    using namespace samplefolder;
    why.clear();
    if (!host.keepsObjects()) {
        why = "the host keeps no objects: open it first";
        return -1;
    }
    host.setProjId(folderId);
    TFolderCacheManager cache(&host, folderId, 0);
    if (cache.connect() != 0) {
        why = "opening the folder " + std::to_string(folderId);
        return -1;
    }
    SampleFolder made;  // what the builder lists here is the host's, not a sample's
    Builder build(host, cache, made, why, nullptr);
    if (build.connection(u"Conn_Orders") == nullptr) return -1;
    // Not the name of the one imported: an imported configuration never becomes the default,
    // so one of the same name would meet it as a conflict.
    if (build.sessionConfig(configName) == nullptr) return -1;
    return 0;
}
