/*
 * Builds a folder that holds one object for each row of a table, on top of a sample folder, and
 * gives callers the rows, their names and the objects. A row pairs a description with a builder,
 * or with null when the sample folder already has the object. The builders share one Grow, which
 * carries the host, the folder's cache, the list of objects made and the reason of a failure. A
 * builder finds earlier objects by type and name, makes or changes its own, hands new ones to the
 * cache and saves. The rows therefore run in table order, and the first failure ends the build.
 */
#include "tests/host/kitchenfolder.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/keywordimpl.h"
#include "reposit/source_target/tfield.h"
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
#include "reposit/workflows/ttaskval.h"
#include "reposit/workflows/ttimer.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refrepository.h"
#include "tests/support/linkrecords.h"

namespace kitchenfolder {

// These numbers are compared with getObjectType in find and kitchenObject, so a constant that
// differs from what the class reports makes its row fail as missing. kWorklet also decides in
// addFlow which cache call takes the flow.
constexpr uint32_t kSource = 1, kTarget = 2, kExpression = 5, kAggregator = 9, kFilter = 10, kMapping = 21,
                   kMapplet = 44, kSorter = 80, kSession = 68, kScheduler = 69, kWorklet = 70, kWorkflow = 71,
                   kSessionConfig = 72, kConnection = 73;

// What the builders of the rows share: the folder's cache (the sample's, which the host keeps)
// and what was made so far.
class Grow {
  public:
    Grow(TRefRepository& host, TFolderCacheManager& cache, KitchenFolder& out, std::string& why)
        : m_host(host), m_cache(cache), m_out(out), m_why(why) {}

    TRefRepository& host() { return m_host; }
    TFolderCacheManager& cache() { return m_cache; }

    // Keeps the first reason only. A helper that fails deep down records its text, and callers
    // further up can call this again or just return -1 without hiding the cause. The result is -1
    // so that a builder can return the call itself.
    int fail(const std::string& why) {
        if (m_why.empty()) m_why = why;
        return -1;
    }

    // Sees just what is in the made list: the sample's objects and those handed to made(). Parts
    // that belong to one mapping or workflow, such as FIL_KEEP, are not in it. The first match
    // wins, and the type is compared as well because a name alone need not be unique across kinds.
    TRepositObject* find(uint32_t type, const char16_t* name) const {
        for (TRepositObject* object : m_out.made)
            if (object->getObjectType() == type && object->getDispName() == QvUString(name)) return object;
        // No reason is recorded here; the caller reports what it lacks.
        return nullptr;
    }

    // Call this before save, so that the check for ids there covers the new object too.
    void made(TRepositObject* object) { m_out.made.push_back(object); }

    // Saves what the cache holds that is new or changed.
    int save(const std::string& what) {
        // The log is the fallback for the reason: the host's own error text is preferred, and the
        // log is used when that text is empty.
        zostrstream log;
        if (m_cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0) {
            const QvUString error = m_host.getError();
            return fail("saving " + what + ": " + (error.isEmpty() ? log.str() : error).toUtf8());
        }
        // A return of 0 from the save is not enough: each object made so far, not just the latest,
        // must have an id other than 0. Later rows refer to these objects by id.
        for (const TRepositObject* object : m_out.made)
            if (object->getObjectId() == 0)
                return fail("saving " + what + " gave " + object->getDispName().toUtf8() + " no id");
        return 0;
    }

    // A stored object of the folder under its write lock, for a row that adds a part to it.
    template <class T>
    T* locked(uint32_t type, const char16_t* name) {
        // The cast gives null both for a missing object and for one of another class, so the two
        // cases share one message.
        auto* object = dynamic_cast<T*>(find(type, name));
        if (object == nullptr) {
            fail("the folder holds no " + QvUString(name).toUtf8());
            return nullptr;
        }
        // Here 1 means success, unlike the save and assignIds calls, where 0 does.
        if (m_cache.writeLock(object) != 1) {
            fail("locking " + QvUString(name).toUtf8() + " for writing");
            return nullptr;
        }
        return object;
    }

  private:
    // References, not copies: what the constructor was given must outlive this object, and
    // m_out.made grows in the caller's own KitchenFolder while the rows run.
    TRefRepository& m_host;
    TFolderCacheManager& m_cache;
    KitchenFolder& m_out;
    std::string& m_why;
};

// A copy of the kind's attribute tree with its defaults, as a new object of the kind has.
void giveAttributes(TRepositoryBase& host, TRepTable& table) {
    // A table that has its tree keeps it, so a second call changes nothing. That happens for a
    // mapping's own transformations, which get a tree in transformation() and pass through here
    // again in placeIn. A kind the host does not know, or one without a tree, leaves the table as
    // it is.
    if (table.getAttributes() != nullptr) return;
    if (const TRepObjectType* kind = host.getObjectType(table.getObjectType()))
        if (TRepObjectAttr* tree = kind->copy()) table.setAttributeTree(tree);
}

// ---- targets ----

// A new target of the database type with the columns given, each of the type given; each column
// is handed to `column` as it is made. Added to the folder's cache and saved.
template <class Column>
int target(Grow& grow, const char16_t* name, uint32_t dbType, const char16_t* type,
           std::initializer_list<const char16_t*> columns, Column column,
           const std::function<void(TRepTarget&)>& parts = nullptr) {
    // The name is converted once, up front, because the messages below need it, the last of them
    // after the pointer has been released.
    const std::string named = QvUString(name).toUtf8();
    auto made = std::make_unique<TRepTarget>();
    made->changeReposit(&grow.host());
    made->setName(name);
    // This call reports failure with 0, the reverse of iCreateFieldAt below. It comes before the
    // columns because their type names are given in terms of this database type.
    if (made->changeDbType(dbType) == 0) return grow.fail("the database type of " + named);
    for (const char16_t* port : columns) {
        TTableField* field = nullptr;
        // Both the return value and the pointer are checked, since the column callback is handed a
        // reference to the field.
        if (made->iCreateFieldAt(port, type, 10, 0, -1, field) != 0 || field == nullptr)
            return grow.fail("a field of " + named + ": " + made->getError().toUtf8());
        column(*field, QvUString(port));
    }
    // Runs after the loop, so that an index added here can name columns that already exist. An
    // empty function, the default, is skipped.
    if (parts) parts(*made);
    giveAttributes(grow.host(), *made);
    made->setNew(1);
    // The unique_ptr owns the target until the cache answers kAddHeld. On a refusal it deletes the
    // target; after acceptance it must let go, or the object the cache holds would be deleted at
    // the end of this function.
    if (grow.cache().addTarget(made.get()) != TFolderCacheManager::kAddHeld)
        return grow.fail("the folder's cache refused the target " + named);
    grow.made(made.release());
    return grow.save("the target " + named);
}

// A target with every part a table keeps beside its fields: a key, an index over it, a keyword,
// business names and descriptions.
int targetWithKeyIndexAndKeyword(Grow& grow) {
    const auto column = [](TTableField& field, const QvUString& port) {
        field.m_businessName = QvUString(u"Order ") + port;
        field.m_description = u"as the order gives it";
        // Only this column becomes the key; AMOUNT gets just its business name, "Order AMOUNT",
        // and the description.
        if (port == QvUString(u"ORDER_ID")) {
            field.setPrimaryKey(1);
            field.m_nullType = 1;  // a key is never null
        }
    };
    const auto parts = [](TRepTarget& made) {
        made.setBusinessName(u"Orders, whole");
        made.setDescription(u"every part a target keeps");
        auto* index = new TTargetIndex;  // the target's
        index->m_name = u"IDX_ORDERS_FULL";
        index->m_unique = 1;
        index->m_description = u"by order";
        // The index refers to its column by name, so this text must stay equal to the ORDER_ID in
        // the column list below.
        auto* key = new TTargetIndexFld;  // the index's
        key->m_name = u"ORDER_ID";
        index->appendIndexField(key);
        made.appendIndex(index);
        made.getKeywords()->append(new TKeyWord(QvUString(u"kitchen"), 0, 0));
    };
    // m_kitchen links into this target by the names ORDER_ID and AMOUNT, so renaming either column
    // here breaks chain().
    return target(grow, u"ORDERS_FULL", 1, u"NUMBER(p) UNSIGNED", {u"ORDER_ID", u"AMOUNT"}, column, parts);
}

// A target that writes a file.
int fileTarget(Grow& grow) {
    // The callback does nothing and no parts are given: the columns stay as iCreateFieldAt makes
    // them.
    return target(grow, u"ORDERS_OUT_FILE", 2, u"STRING", {u"ORDER_ID", u"TOTAL"},
                  [](TTableField&, const QvUString&) {});
}

// ---- transformations ----

// What a kind's editor adds to the ports of a new transformation of the kind.
enum class Ports { plain, computed, sortedByTheFirst };

// A new transformation of kind W, reusable or not, with an ORDER_ID and an AMOUNT port that
// each pass on what comes in; null with the reason kept.
template <class W>
std::unique_ptr<W> transformation(Grow& grow, const char16_t* name, bool isReusable, Ports ports) {
    // Held by a unique_ptr so that each early return below deletes the half-built transformation
    // together with the ports it has taken.
    auto made = std::make_unique<W>();
    made->changeReposit(&grow.host());
    made->m_subjectId = grow.host().getProjId();
    made->setName(name);
    made->m_reusable = isReusable ? 1 : 0;
    made->setDescription(isReusable ? u"a reusable one of its kind" : u"one mapping's own");
    // A new transformation draws its id as it is made, as an editor's does.
    if (made->assignIds(&grow.cache()) != 0) {
        grow.fail("no id for " + QvUString(name).toUtf8());
        return nullptr;
    }
    // Counts up before use, so ORDER_ID gets 1 and AMOUNT gets 2. The same number serves as field
    // id and as port order.
    uint32_t id = 0;
    for (const char16_t* portName : {u"ORDER_ID", u"AMOUNT"}) {
        auto* field = new TWidgetField;  // the transformation's
        field->m_fieldId = ++id;
        field->m_name = portName;
        field->m_portType = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
        field->m_portOrder = id;
        // Relies on assignIds having run above; before that call there would be no drawn id to
        // copy into the port.
        field->m_tableId = made->getObjectId();
        field->setParentWidget(made.get());
        // The port joins the transformation before its type is set, so the failure return just
        // below does not leave it without an owner.
        made->addField(field);
        if (field->iSetDataType(u"string", 10, 0) != 0) {
            grow.fail("a port of " + QvUString(name).toUtf8());
            return nullptr;
        }
        // A port handed on computes itself, as an editor writes it.
        if (ports == Ports::computed) {
            // The expression text is the port's own name: for AMOUNT the object is built with id 2
            // and the text AMOUNT, so its value passes through unchanged. The output field id ties
            // it to the same port.
            auto* pass = new TEvalObject(id, portName);  // the transformation's
            pass->m_outputFieldId = id;
            pass->setParent(made.get());
            made->addEval(pass);
        }
        // With id 1 this is ORDER_ID alone. The flag is or-ed in, so other bits of m_kindFlags
        // stay.
        if (ports == Ports::sortedByTheFirst && id == 1) field->m_kindFlags |= 0x1;  // the sort key
    }
    // Comes after the loop, when both ports are in and the highest id in use is 2.
    made->setHighestFieldId();
    giveAttributes(grow.host(), *made);
    made->setNew(1);
    return made;
}

// Makes a shared transformation of kind W and leaves it with the folder's cache. A null from
// transformation() already has its reason in grow, so only -1 is passed up. As in target(),
// ownership moves to the cache only once it answers kAddHeld.
template <class W>
int reusable(Grow& grow, const char16_t* name, Ports ports) {
    auto made = transformation<W>(grow, name, true, ports);
    if (made == nullptr) return -1;
    if (grow.cache().addWidget(made.get()) != TFolderCacheManager::kAddHeld)
        return grow.fail("the folder's cache refused " + QvUString(name).toUtf8());
    grow.made(made.release());
    return grow.save(QvUString(name).toUtf8());
}

// The names in this builder and the next two appear again in rows() and in everyKindMapping, which
// looks them up by text; change them together.
int filter(Grow& grow) {
    return reusable<TFilterWidget>(grow, u"FIL_ORDERS", Ports::plain);
}
int aggregator(Grow& grow) {
    return reusable<TAggregateWidget>(grow, u"AGG_ORDERS", Ports::computed);
}
// The sort key goes on the first port, ORDER_ID, since a sorter needs at least one port to sort
// by.
int sorter(Grow& grow) {
    return reusable<TSorterWidget>(grow, u"SRT_ORDERS", Ports::sortedByTheFirst);
}

// ---- mappings ----

// The sample mapping gains a variable of its own.
int mappingVariable(Grow& grow) {
    // The mapping is already in the made list, so this builder changes it in place under the write
    // lock and never calls made().
    auto* mapping = grow.locked<TLoaderMapping>(kMapping, u"m_orders");
    if (mapping == nullptr) return -1;
    int dataType = 0;
    // Done before the variable is allocated: from the new below to the append nothing returns
    // early, so the plain pointer cannot be lost.
    if (PRTSGetDataType(dataType, QvUString(u"string")) != 0) return grow.fail("no data type string");
    auto* variable = new TMapVariable;  // the mapping's
    variable->m_name = u"$$LastRun";
    variable->m_description = u"when the mapping last ran";
    variable->m_defaultValue = u"never";
    variable->m_dataType = static_cast<uint32_t>(dataType);
    variable->m_precision = 20;
    variable->m_aggregation = TMapVariable::AGG_MAX;
    variable->m_mappingId = mapping->getObjectId();
    // The mapping hands out the number, which keeps it apart from those of variables it already
    // has.
    variable->m_variableId = mapping->nextMapVarInstanceId();
    mapping->m_variables.append(variable);
    // Nothing new was added to the cache, so this mark is what tells the save that the mapping
    // changed.
    mapping->setModified(1);
    return grow.save("the variable of m_orders");
}

// An instance of kind I of the definition, placed in the mapping.
template <class I>
I* placeIn(Grow& grow, TLoaderMapping& mapping, TRepTable* definition) {
    // The order matters: the definition is set and has its attribute tree before the instance sets
    // up its own attributes, and the instance joins the mapping last, when it is complete. The
    // instance takes the definition's name, so the shared filter appears as FIL_ORDERS in
    // messages.
    auto* instance = new I;  // the mapping's
    instance->setWidget(definition);
    instance->setMapping(&mapping);
    instance->setInstanceId(mapping.nextInstanceId());
    instance->setInstanceName(definition->getName());
    instance->changeReposit(&grow.host());
    giveAttributes(grow.host(), *definition);
    instance->setAttributes();
    instance->setInitProps();
    mapping.add(instance);
    return instance;
}

// A transformation of kind W only this mapping holds, with an instance of kind I of it.
template <class I, class W>
I* ownIn(Grow& grow, TLoaderMapping& mapping, const char16_t* name, Ports ports) {
    auto made = transformation<W>(grow, name, false, ports);
    if (made == nullptr) return nullptr;
    // The mapping takes the definition here, and the release on the next line gives up the
    // unique_ptr's claim, so exactly one owner remains. Doing only one of the two would delete the
    // transformation twice or leak it.
    mapping.add(made.get());
    return placeIn<I>(grow, mapping, made.release());
}

// Links each instance's ORDER_ID and AMOUNT to the next one's.
int chain(Grow& grow, const std::vector<TWidgetInstance*>& instances) {
    // Written as i + 1 < size() because size() - 1 would wrap round on an empty list. None or one
    // instance means no links; the eleven of m_kitchen give ten pairs and, with two ports each,
    // twenty links.
    for (size_t i = 0; i + 1 < instances.size(); ++i) {
        TWidgetInstance* from = instances[i];
        TWidgetInstance* to = instances[i + 1];
        // A null is a transformation that ownIn could not make. Its reason is already kept, which
        // lets the caller fill the whole list without checking each entry.
        if (from == nullptr || to == nullptr) return -1;
        for (const char16_t* port : {u"ORDER_ID", u"AMOUNT"}) {
            // Ports are matched by name on the definitions, so each member of the chain, the
            // source and the target included, must have both an ORDER_ID and an AMOUNT.
            TTableField* fromPort = from->getWidget()->getField(QvUString(port));
            TTableField* toPort = to->getWidget()->getField(QvUString(port));
            if (fromPort == nullptr || toPort == nullptr)
                return grow.fail("no port " + QvUString(port).toUtf8() + " between " +
                                 from->getInstanceName().toUtf8() + " and " + to->getInstanceName().toUtf8());
            auto [out, in] = linkrecords::add(from, fromPort, to, toPort);
            if (out == nullptr || in == nullptr)
                return grow.fail("linking " + from->getInstanceName().toUtf8() + " to " +
                                 to->getInstanceName().toUtf8());
        }
        // Refreshed once both links of the pair exist. An instance in the middle of the chain
        // comes through twice, first as the receiving end and then as the sending end.
        from->prepareIOWidgetList(3);
        to->prepareIOWidgetList(3);
    }
    return 0;
}

// A mapping that runs the source through its own qualifier, a filter, sorter and expression of its
// own and the reusable filter, aggregator and sorter, into the target with every part.
int everyKindMapping(Grow& grow) {
    // Each of the five is looked up and cast, so a missing object and one of the wrong class both
    // end in the single message below. Four of them come from earlier rows of the table; ORDERS is
    // the sample's.
    auto* source = dynamic_cast<TRepSource*>(grow.find(kSource, u"ORDERS"));
    auto* target = dynamic_cast<TRepTarget*>(grow.find(kTarget, u"ORDERS_FULL"));
    auto* sharedFilter = dynamic_cast<TRepWidget*>(grow.find(kFilter, u"FIL_ORDERS"));
    auto* sharedAggregator = dynamic_cast<TRepWidget*>(grow.find(kAggregator, u"AGG_ORDERS"));
    auto* sharedSorter = dynamic_cast<TRepWidget*>(grow.find(kSorter, u"SRT_ORDERS"));
    if (source == nullptr || target == nullptr || sharedFilter == nullptr || sharedAggregator == nullptr ||
        sharedSorter == nullptr)
        return grow.fail("the folder lacks what m_kitchen uses");
    auto made = std::make_unique<TLoaderMapping>();
    made->changeReposit(&grow.host());
    made->setSubjectId(grow.host().getProjId());
    made->setName(u"m_kitchen");
    made->setDescription(u"every kind of transformation, reusable and not");
    TLoaderMapping& m = *made;
    m.add(source->getDBD());
    // The element type is spelled out because a bare braced list of pointers to different classes
    // gives the compiler no common type to deduce.
    for (TRepTable* used :
         std::initializer_list<TRepTable*>{source, target, sharedFilter, sharedAggregator, sharedSorter})
        m.add(used);
    auto* from = placeIn<TSourceInstance>(grow, m, source);
    // Made ahead of the list below, since its ports must be retyped before chain() links them.
    auto* qualifier = ownIn<TDataSrcQualInstance, TDataSrcQualWidget>(grow, m, u"SQ_KITCHEN", Ports::plain);
    if (qualifier == nullptr) return -1;
    // A qualifier reads its source's columns as they are typed.
    auto* reads = dynamic_cast<TDataSrcQualWidget*>(qualifier->getWidget());
    if (reads == nullptr || reads->getPorts() == nullptr) return grow.fail("the qualifier of m_kitchen");
    // transformation() typed both ports as string, so each is set again to decimal here.
    for (TWidgetField* port : *reads->getPorts())
        if (port->iSetDataType(u"decimal", 10, 0) != 0) return grow.fail("a port of SQ_KITCHEN");
    // The qualifier keeps its source both as an id and as a pointer; set the two together so that
    // they name the same source.
    reads->m_assocSourceId = source->getObjectId();
    reads->setAssociatedSource(source);
    // The list is the order of the data flow, as chain() links neighbours. Braced initialisers are
    // evaluated from left to right, so instance ids are drawn in this order too.
    const std::vector<TWidgetInstance*> instances = {
        from,
        qualifier,
        ownIn<TFilterInstance, TFilterWidget>(grow, m, u"FIL_KEEP", Ports::plain),
        placeIn<TFilterInstance>(grow, m, sharedFilter),
        placeIn<TAggregateInstance>(grow, m, sharedAggregator),
        ownIn<TAggregateInstance, TAggregateWidget>(grow, m, u"AGG_OWN", Ports::computed),
        placeIn<TSorterInstance>(grow, m, sharedSorter),
        ownIn<TSorterInstance, TSorterWidget>(grow, m, u"SRT_OWN", Ports::sortedByTheFirst),
        ownIn<TExpressionInstance, TExpressionWidget>(grow, m, u"EXP_OWN", Ports::computed),
        ownIn<TDataDrivenInstance, TDataDrivenWidget>(grow, m, u"UPD_OWN", Ports::plain),
        placeIn<TTargetInstance>(grow, m, target),
    };
    if (chain(grow, instances) != 0) return -1;
    made->setNew(1);
    // Drawn once the mapping has all its contents, whereas a transformation needs its id first,
    // for its ports.
    if (made->assignIds(&grow.cache()) != 0) return grow.fail("no id for m_kitchen");
    if (grow.cache().addMapping(made.get()) != TFolderCacheManager::kAddHeld)
        return grow.fail("the folder's cache refused the mapping m_kitchen");
    grow.made(made.release());
    return grow.save("m_kitchen");
}

// ---- sessions ----

// The sample session, write-locked and opened whole; null, with the reason given to grow, when not.
TSessionTask* openSampleSession(Grow& grow) {
    // A null from locked() has its reason kept already. The fetch follows the lock and brings in
    // the instances and components that the two callers walk through.
    auto* session = grow.locked<TSessionTask>(kSession, u"s_m_orders");
    if (session == nullptr) return nullptr;
    if (session->deepFetch(0) != 0) {
        grow.fail("opening s_m_orders: " + grow.host().getError().toUtf8());
        return nullptr;
    }
    return session;
}

// The sample session sets a value of its own, and one over its expression's, as a team tunes a run.
int sessionOverride(Grow& grow) {
    TSessionTask* session = openSampleSession(grow);
    if (session == nullptr) return -1;
    TSessWidgetInstance* expression = nullptr;
    // The loop does not stop at a match, so the last instance named EXP_TOTAL would be the one
    // used.
    for (TSessWidgetInstance* instance : session->getSessWidgetInstances())
        if (instance != nullptr && instance->getInstanceName() == QvUString(u"EXP_TOTAL"))
            expression = instance;
    if (expression == nullptr) return grow.fail("s_m_orders runs no EXP_TOTAL");
    QvUString error;
    // The same kind of call is made at two levels: here on the session's instance of one
    // transformation, and below on the session itself. Both values are passed as text.
    if (expression->iSetAttrValue(0, u"Tracing Level", 1, 0, 1, u"4", error) != 0)
        return grow.fail("the tracing level of EXP_TOTAL in s_m_orders: " + error.toUtf8());
    if (session->iSetAttrValue(0, u"Commit Interval", 1, 0, 1, u"5000", error) != 0)
        return grow.fail("the commit interval of s_m_orders: " + error.toUtf8());
    // Marks the session as changed for both settings; the instance belongs to it and is not marked
    // separately.
    session->setModified(1);
    return grow.save("the override of s_m_orders");
}

// The sample session runs a command task of its own before it starts.
int preSessionCommand(Grow& grow) {
    TSessionTask* session = openSampleSession(grow);
    if (session == nullptr) return -1;
    // Null when no component of this type is found or when it is of another class; either way the
    // row stops before a task is made.
    auto* component = dynamic_cast<TComponentTaskInstance*>(TComponentInstance::findComponentByType(
        TComponentInstance::kPreSessionCommand, &session->getComponents()));
    if (component == nullptr) return grow.fail("s_m_orders has no pre-session command");
    auto task = std::make_unique<TCommandTask>();
    task->changeReposit(&grow.host());
    // Success is 1 here, as it is for setTask further down.
    if (task->initNewTask() != 1) return grow.fail("a new command task for s_m_orders");
    task->setName(u"cmd_pre_orders");
    task->m_reusable = 0;
    task->addCommand(new TDescriptionValuePair(1, u"stage", u"touch /tmp/orders.ready"));
    if (task->assignIds(&grow.cache()) != 0) return grow.fail("no id for the pre-session command");
    // A plain pointer is kept because release() empties the unique_ptr, while setTask still needs
    // the task once the session's list has taken it.
    TCommandTask* kept = task.get();
    session->getComponentTasks().append(task.release());
    if (component->setTask(kept) != 1) return grow.fail("the pre-session command of s_m_orders");
    // The session's own choice, as the editor marks one: what keeps it when the session is read back.
    component->m_overrideScope |= 2;
    // The component and the session that holds it are each marked, so that the save finds the
    // change at both levels.
    component->setModified(1);
    session->setModified(1);
    return grow.save("the pre-session command of s_m_orders");
}

// ---- schedulers ----

// A reusable scheduler that repeats by one rule from a start time, with no end.
int customScheduler(Grow& grow, const char16_t* name, uint32_t logicType, uint32_t weekly, uint32_t monthly) {
    auto made = std::make_unique<TRepScheduler>();
    made->changeReposit(&grow.host());
    made->setName(name);
    made->m_subjectId = grow.host().getProjId();
    made->m_runOptions = kRunCustomRepeat;
    made->m_startDateTime = u"03/07/2005/09/05";
    made->m_endOption = 2;
    // One rule carries both masks; the caller passes 0 for the one its logic type does not use.
    // Nothing returns between this new and the append, so the scheduler is certain to get it.
    auto* rule = new TRepSchedulerLogic;  // the scheduler's
    rule->m_logicType = logicType;
    rule->m_frequency = 1;
    rule->m_weeklyFlags = weekly;
    rule->m_monthlyFlags = monthly;
    made->m_logics.append(rule);
    made->setNew(1);
    if (made->assignIds(&grow.cache()) != 0) return grow.fail("no id for " + QvUString(name).toUtf8());
    if (grow.cache().addScheduler(made.get()) != TFolderCacheManager::kAddHeld)
        return grow.fail("the folder's cache refused the scheduler " + QvUString(name).toUtf8());
    grow.made(made.release());
    return grow.save(QvUString(name).toUtf8());
}

int dailyScheduler(Grow& grow) {
    // A daily rule names no days, so both masks are 0; with a frequency of 1 it repeats every day.
    return customScheduler(grow, u"sch_daily", TRepSchedulerLogic::kDaily, 0, 0);
}
// Monday and Thursday.
int weeklyScheduler(Grow& grow) {
    // The two flags are bits 16 and 19, three places apart as Monday and Thursday are three days
    // apart. Together they make 0x90000.
    return customScheduler(grow, u"sch_weekly", TRepSchedulerLogic::kWeekly, 0x10000 | 0x80000, 0);
}
// Bit 0 says the days are days of the month; bit n is day n.
int monthlyScheduler(Grow& grow) {
    // Bit 31 for day 31 and bit 0 for the mode give 0x80000001. The shifted 1 is unsigned because
    // bit 31 is the sign bit of a 32-bit int.
    return customScheduler(grow, u"sch_monthly", TRepSchedulerLogic::kMonthly, 0, 0x1u | (1u << 31));
}

// ---- worklets and workflows ----

// A reusable workflow or worklet, new, whole and empty, on the scheduler given (the cache's).
std::unique_ptr<TWorkflow> newFlow(Grow& grow, const char16_t* name, uint32_t kind,
                                   TRepScheduler* scheduler) {
    auto made = std::make_unique<TWorkflow>(name, 0);
    made->changeReposit(&grow.host());
    // One class serves both kinds; the callers pass kWorkflow or kWorklet.
    made->m_taskType = kind;
    made->setReusable(1);
    made->setSubjectId(grow.host().getProjId());
    made->setDescription(u"runs a part of the folder");
    made->setFetched(1);  // built whole: its contents are all here
    // Borrowed, not owned: the scheduler stays the cache's. The id is set beside it only when
    // there is one, so a worklet made with null keeps its default id.
    made->m_scheduler = scheduler;
    if (scheduler != nullptr) made->m_schedulerId = scheduler->getObjectId();
    return made;
}

// An instance of task in flow, named as given.
template <class I>
I* place(Grow& grow, TWorkflow& flow, TRepTask* task, const QvUString& name) {
    auto* instance = new I;  // the workflow's
    // The new id is the highest in use plus one: 1 in an empty flow, and 6 when the ids are 1, 2
    // and 5. Counting the instances instead would give 4 there and could later run into the 5.
    uint32_t lastId = 0;
    for (const TTaskInstance* each : flow.getTaskInstances()) lastId = std::max(lastId, each->getObjectId());
    instance->setObjectId(lastId + 1);
    instance->setObjectType(task->getObjectType());
    instance->setWorkflow(&flow);
    // The task is set before setAttributes, and the instance joins the flow only after both.
    instance->setTask(task);
    instance->setObjectName(name);
    instance->changeReposit(&grow.host());
    instance->setAttributes();
    flow.addTaskInstance(instance);
    return instance;
}

// A task of the workflow's own, of the kind T, run by one instance of the kind I.
template <class T, class I>
I* own(Grow& grow, TWorkflow& flow, const char16_t* name, std::unique_ptr<T> task = nullptr) {
    // A caller that wants commands or assignments in the task passes it in filled; for the others
    // an empty one is made here.
    if (task == nullptr) task = std::make_unique<T>();
    task->changeReposit(&grow.host());
    if (task->initNewTask() != 1) {
        grow.fail("a new task " + QvUString(name).toUtf8());
        return nullptr;
    }
    task->setName(name);
    task->m_reusable = 0;
    if (task->assignIds(&grow.cache()) != 0) {
        grow.fail("no id for " + QvUString(name).toUtf8());
        return nullptr;
    }
    // Taken before release() empties the unique_ptr, because the instance must point at the task
    // after the flow has taken it.
    T* kept = task.get();
    flow.add(task.release());
    // The instance gets the task's name, and link conditions use that name: "$cmd_notify.Status"
    // refers to the instance made for cmd_notify.
    return place<I>(grow, flow, kept, name);
}

// Links from to to, run when the condition holds (none: always).
int linkRuns(Grow& grow, TTaskInstance* from, TTaskInstance* to, const char16_t* condition) {
    // Accepts the result of own() or place() unchecked: a null means that a reason is already
    // kept, so only -1 goes back.
    if (from == nullptr || to == nullptr) return -1;
    TTaskDependency* link = nullptr;
    TWorkflow::createLink(from, to, &link, nullptr);
    // The link comes back through the pointer, so that is what is tested. Its condition must exist
    // as well, since the text is written into it.
    if (link == nullptr || link->getCondition() == nullptr)
        return grow.fail("no link from " + from->getObjectName().toUtf8());
    // With null the condition stays as createLink made it.
    if (condition != nullptr) link->getCondition()->setConditionText(QvUString(condition));
    return 0;
}

// Sets an attribute of a task's tree by id.
int setTaskAttribute(Grow& grow, TRepTask* task, uint32_t id, const char16_t* value) {
    // The error text is read from the task, not from the host as in save().
    if (task->changeAttribute(value, nullptr, id, task->getAttributeRoot()) != 0)
        return grow.fail("attribute " + std::to_string(id) + " of " + task->getDispName().toUtf8() + ": " +
                         task->getError().toUtf8());
    return 0;
}

int addFlow(Grow& grow, std::unique_ptr<TWorkflow> made) {
    // Copied now because made is empty after the release below, while the last save still needs
    // the name.
    const std::string name = made->getDispName().toUtf8();
    made->setupDefaultVariables();
    made->setNew(1);
    // A failed assignIds is turned into kAddFailed, so that it and a refusal by the cache share
    // the one clean-up below. The flow is offered to the cache only if it has its ids.
    const int added = made->assignIds(&grow.cache()) != 0 ? TFolderCacheManager::kAddFailed
                      : made->getObjectType() == kWorklet ? grow.cache().addWorklet(made.get())
                                                          : grow.cache().addWorkflow(made.get());
    if (added != TFolderCacheManager::kAddHeld) {
        made->m_scheduler = nullptr;  // the cache's, not this workflow's to delete
        return grow.fail("the folder's cache refused " + name);
    }
    grow.made(made.release());
    return grow.save(name);
}

// A variable of the flow's own, named without the "$$" it is written with.
int userVariable(Grow& grow, TWorkflow& flow, const char16_t* name, const char16_t* type,
                 const char16_t* value) {
    int dataType = 0;
    if (PRTSGetDataType(dataType, QvUString(type)) != 0)
        return grow.fail("no data type " + QvUString(type).toUtf8());
    // Numbered by count: the first variable in an empty list gets 1. This holds as long as
    // variables are only added.
    auto variable = std::make_unique<TWorkflowVariable>(
        static_cast<uint32_t>(flow.getVariables().entries() + 1), QvUString(name));
    variable->m_description = u"set by the team";
    variable->m_defaultValue = value;
    variable->setDataType(static_cast<uint32_t>(dataType));
    // The flow owns the variable only when this returns 1; otherwise the unique_ptr still holds it
    // and deletes it.
    if (flow.addUserDefinedVariables(variable.get()) != 1)
        return grow.fail("the variable " + QvUString(name).toUtf8() + " of " + flow.getDispName().toUtf8());
    variable.release();  // the flow's
    return 0;
}

// A worklet that runs the sample's worklet, one nested in the other, with a variable of its own.
int nestedWorklet(Grow& grow) {
    auto* inner = dynamic_cast<TWorkflow*>(grow.find(kWorklet, u"wl_orders"));
    if (inner == nullptr) return grow.fail("the folder holds no worklet wl_orders");
    auto made = newFlow(grow, u"wl_outer", kWorklet, nullptr);
    if (userVariable(grow, *made, u"Region", u"string", u"EU") != 0) return -1;
    auto* start = own<TStartWorkflowTask, TStartWorkflowInstance>(grow, *made, u"start_outer");
    // place() reads the flow and the task at once, so it is skipped when there is no start;
    // linkRuns then turns either null into -1.
    auto* run = start != nullptr ? place<TWorkletInstance>(grow, *made, inner, u"wl_orders") : nullptr;
    if (linkRuns(grow, start, run, nullptr) != 0) return -1;
    return addFlow(grow, std::move(made));
}

// A workflow with a task of every small kind, each run after the one before on a condition, a
// variable and an event of its own, and the nested worklet run twice.
int everyTaskWorkflow(Grow& grow) {
    auto* outer = dynamic_cast<TWorkflow*>(grow.find(kWorklet, u"wl_outer"));
    auto* weekly = dynamic_cast<TRepScheduler*>(grow.find(kScheduler, u"sch_weekly"));
    if (outer == nullptr || weekly == nullptr) return grow.fail("the folder lacks wl_outer or sch_weekly");
    auto made = newFlow(grow, u"wf_kitchen", kWorkflow, weekly);
    // Declared as Loaded and used in the assignment below as $$Loaded, the written form.
    if (userVariable(grow, *made, u"Loaded", u"integer", u"0") != 0) return -1;
    // The raise and wait tasks below name this event by its text, so the three spellings of
    // orders_loaded must agree.
    made->addEvent(new TWorkflowEvent(1, QvUString(u"orders_loaded")));

    auto* start = own<TStartWorkflowTask, TStartWorkflowInstance>(grow, *made, u"start");
    auto command = std::make_unique<TCommandTask>();
    command->addCommand(new TDescriptionValuePair(1, u"notify", u"echo loaded"));
    auto* cmd = own<TCommandTask, TCommandInstance>(grow, *made, u"cmd_notify", std::move(command));
    auto* decide = own<TDecisionTask, TDecisionInstance>(grow, *made, u"dec_loaded");
    auto assignment = std::make_unique<TAssignmentTask>();
    assignment->addAssignment(new TDescriptionValuePair(1, u"$$Loaded", u"1"));
    auto* assign =
        own<TAssignmentTask, TAssignmentInstance>(grow, *made, u"asg_loaded", std::move(assignment));
    auto* raise = own<TEventRaiseTask, TEventRaiseInstance>(grow, *made, u"evr_loaded");
    auto* wait = own<TEventWaitTask, TEventWaitInstance>(grow, *made, u"evw_loaded");
    auto* timer = own<TTimerTask, TTimerInstance>(grow, *made, u"tmr_pause");
    auto* mail = own<TEmailTask, TEmailInstance>(grow, *made, u"eml_done");
    // Checked together: own() keeps its reason when it fails, and the first reason stays even if
    // later tasks fail as well.
    if (start == nullptr || cmd == nullptr || decide == nullptr || assign == nullptr || raise == nullptr ||
        wait == nullptr || timer == nullptr || mail == nullptr)
        return -1;
    // Attribute ids are counted per kind: the event's name is attribute 1 of the raising task but
    // attribute 4 of the waiting one.
    if (setTaskAttribute(grow, decide->getTask(), 1, u"$cmd_notify.Status = SUCCEEDED") != 0 ||
        setTaskAttribute(grow, raise->getTask(), 1, u"orders_loaded") != 0 ||
        setTaskAttribute(grow, wait->getTask(), 4, u"orders_loaded") != 0 ||
        setTaskAttribute(grow, mail->getTask(), 1, u"ops@example.com") != 0 ||
        setTaskAttribute(grow, mail->getTask(), 2, u"orders loaded") != 0 ||
        setTaskAttribute(grow, mail->getTask(), 3, u"the orders are in") != 0)
        return -1;
    // Five minutes after the task before it.
    auto* pause = dynamic_cast<TTimerTask*>(timer->getTask());
    if (pause == nullptr || pause->getScheduler() == nullptr) return grow.fail("the timer has no setting");
    pause->getScheduler()->m_runOptions = TTimerTask::kAfterPreviousTask;
    // In seconds: 300 / 60 is the five minutes.
    pause->getScheduler()->m_runEveryInterval = 300;
    auto* first = place<TWorkletInstance>(grow, *made, outer, u"wl_outer");
    // Asked for after the first instance is in the flow, so the name returned differs from
    // wl_outer. The condition "$wl_outer.Status" below can then mean only the first run.
    auto* second = place<TWorkletInstance>(grow, *made, outer, made->getUniqueInstanceName(u"wl_outer"));
    // Two branches leave start. One runs command, decision, assignment and event raise; the other
    // runs event wait, timer, the worklet twice and then the e-mail. They meet only through the
    // event. The first link that fails stops the rest.
    if (linkRuns(grow, start, cmd, nullptr) != 0 ||
        linkRuns(grow, cmd, decide, u"$cmd_notify.Status = SUCCEEDED") != 0 ||
        linkRuns(grow, decide, assign, u"$dec_loaded.Condition = TRUE") != 0 ||
        linkRuns(grow, assign, raise, nullptr) != 0 || linkRuns(grow, start, wait, nullptr) != 0 ||
        linkRuns(grow, wait, timer, nullptr) != 0 || linkRuns(grow, timer, first, nullptr) != 0 ||
        linkRuns(grow, first, second, u"$wl_outer.Status = SUCCEEDED") != 0 ||
        linkRuns(grow, second, mail, nullptr) != 0)
        return -1;
    return addFlow(grow, std::move(made));
}

// ---- the table ----

struct Row {
    // What callers see of the row; kitchenRows() copies this part and leaves the builder out.
    KitchenRow row;
    int (*build)(Grow&);  // null: the sample folder's own object
};

// Put a new row after the rows whose objects its builder looks up. Type and name must equal those
// of the object built, as they are checked after each row. An object may have several rows:
// s_m_orders has three, the first for the sample's session and the others for what is added to it.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {{"source", "relational", kSource, "ORDERS"}, nullptr},
        {{"source", "flat file", kSource, "ORDERS_FILE"}, nullptr},
        {{"source", "columnar, with a checksum", kSource, "ORDERS_COLS"}, nullptr},
        {{"target", "key", kTarget, "ORDERS_OUT"}, nullptr},
        {{"target", "keyword", kTarget, "ORDERS_ARCHIVE"}, nullptr},
        {{"target", "key, index, keyword, business names, descriptions and a column never null", kTarget,
          "ORDERS_FULL"},
         &targetWithKeyIndexAndKeyword},
        {{"target", "flat file", kTarget, "ORDERS_OUT_FILE"}, &fileTarget},
        {{"transformation", "reusable expression", kExpression, "EXP_TOTAL"}, nullptr},
        {{"transformation", "reusable filter", kFilter, "FIL_ORDERS"}, &filter},
        {{"transformation", "reusable aggregator", kAggregator, "AGG_ORDERS"}, &aggregator},
        {{"transformation", "reusable sorter", kSorter, "SRT_ORDERS"}, &sorter},
        {{"mapplet", "input, expression and output", kMapplet, "MPLT_CLEAN"}, nullptr},
        {{"mapping", "qualifier, own expression and lookup, reusable expression, mapplet", kMapping,
          "m_orders"},
         nullptr},
        {{"mapping", "variable", kMapping, "m_orders"}, &mappingVariable},
        {{"mapping",
          "own qualifier, filter, aggregator, sorter, expression and update strategy, reusable filter, "
          "aggregator and sorter",
          kMapping, "m_kitchen"},
         &everyKindMapping},
        {{"connection", "relational", kConnection, "Conn_Orders"}, nullptr},
        {{"session configuration", "the folder's default", kSessionConfig, "default_session_config"},
         nullptr},
        {{"session", "two partitions, a connection and a configuration", kSession, "s_m_orders"}, nullptr},
        {{"session", "values of its own, one over a transformation's", kSession, "s_m_orders"},
         &sessionOverride},
        {{"session", "a pre-session command of its own", kSession, "s_m_orders"}, &preSessionCommand},
        {{"scheduler", "on demand", kScheduler, "sch_orders"}, nullptr},
        {{"scheduler", "daily", kScheduler, "sch_daily"}, &dailyScheduler},
        {{"scheduler", "weekly on two days", kScheduler, "sch_weekly"}, &weeklyScheduler},
        {{"scheduler", "monthly on day 31", kScheduler, "sch_monthly"}, &monthlyScheduler},
        {{"worklet", "a session", kWorklet, "wl_orders"}, nullptr},
        {{"worklet", "a nested worklet after a start task, a variable", kWorklet, "wl_outer"},
         &nestedWorklet},
        {{"workflow", "a worklet run twice, linked on a condition", kWorkflow, "wf_orders"}, nullptr},
        {{"workflow",
          "start, command, decision, assignment, event raise and wait, timer, e-mail, a nested worklet run "
          "twice, a variable, an event and linked conditions",
          kWorkflow, "wf_kitchen"},
         &everyTaskWorkflow},
    };
    return table;
}

}  // namespace kitchenfolder

const std::vector<KitchenRow>& kitchenRows() {
    // Filled on the first call and kept until the program ends, so the returned reference stays
    // valid. The order is that of rows().
    static const std::vector<KitchenRow> table = [] {
        std::vector<KitchenRow> out;
        for (const kitchenfolder::Row& row : kitchenfolder::rows()) out.push_back(row.row);
        return out;
    }();
    return table;
}

std::string kitchenRowName(const KitchenRow& row) {
    // The row for the target ORDERS_ARCHIVE reads "target, keyword (ORDERS_ARCHIVE)"; with an
    // empty part the comma goes too. The part is dereferenced, so it may be empty but not null.
    return std::string(row.kind) + (*row.part != '\0' ? std::string(", ") + row.part : std::string()) + " (" +
           row.name + ")";
}

// Rows that share a type and a name give the same object, so the three rows of s_m_orders all lead
// to one session. The result is null when the folder has none.
TRepositObject* kitchenObject(const KitchenFolder& folder, const KitchenRow& row) {
    const QvUString name(row.name);
    for (TRepositObject* object : folder.made)
        if (object->getObjectType() == row.type && object->getDispName() == name) return object;
    return nullptr;
}

int buildKitchenFolder(TRefRepository& host, const QvUString& folder, KitchenFolder& out, std::string& why) {
    using namespace kitchenfolder;
    // Clears what an earlier build left. After a failure the structure still lists what was made
    // up to that point.
    out = KitchenFolder{};
    SampleFolder sample;
    if (buildSampleFolder(host, folder, 0, sample, why) != 0) return -1;
    out.made = sample.made;
    out.folderId = sample.folderId;
    // Fetched straight after the sample is built, while the cache held last is still the sample's.
    // The builders must use this one, since it holds the objects they look up and lock.
    TFolderCacheManager* cache = host.lastHeldCache();  // the sample's, which holds its objects
    if (cache == nullptr) {
        why = "the host keeps no cache of the folder";
        return -1;
    }
    // Must come before the first builder: new transformations, mappings, schedulers and flows read
    // getProjId for the folder they belong to.
    host.setProjId(out.folderId);
    Grow grow(host, *cache, out, why);
    for (const Row& row : rows()) {
        if (row.build != nullptr && row.build(grow) != 0) {
            // Puts the row in front of the reason, as in "scheduler, daily (sch_daily): no id for
            // sch_daily". The right side is built in full before why is overwritten.
            why = kitchenRowName(row.row) + ": " + (why.empty() ? std::string("not built") : why);
            return -1;
        }
        // Checked for rows without a builder too, so an object absent from the sample folder, or
        // one built under another name, is reported at its own row and not by a later one that
        // needs it.
        if (kitchenObject(out, row.row) == nullptr) {
            why = kitchenRowName(row.row) + ": the folder holds no such object";
            return -1;
        }
    }
    return 0;
}
