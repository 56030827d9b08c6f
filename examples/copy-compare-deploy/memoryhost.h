#pragma once
// The in-memory host of the copy-compare-deploy example, shared with the other examples that build
// on it: TCopyHost keeps every saved object as its archive, found by kind and id, and the ids of
// the saved objects by folder, type and name; it deploys a folder into a second repository of its
// kind. TBuilder makes and saves the folder "Sales" (two sources, a target, a mapplet and the
// mapping m_orders); FolderView reads it back through a new cache and tells it by content.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/compare/tmapdiff.h"
#include "reposit/compare/tobjdiff.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/deployment/depbind.h"
#include "reposit/deployment/depidpool.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/deployment/deprec.h"
#include "reposit/deployment/deptable.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapfet.h"
#include "reposit/object/attrcatalog.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/robjects.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/widgfld.h"
#include "stubhost.h"

constexpr uint32_t kTypeSource = 1;
constexpr uint32_t kTypeTarget = 2;
constexpr uint32_t kTypeMapping = 21;
constexpr uint32_t kTypeDefinition = 22;  // a source's database definition
constexpr uint32_t kKindWidget = 23;      // a transformation, as a fetch by kind asks for it
constexpr uint32_t kKindTarget = 24;      // a target, as a fetch by kind asks for it
constexpr uint32_t kTypeMapplet = 44;
constexpr uint32_t kRelational = 1;
constexpr unsigned kFolderA = 12, kFolderB = 13;

// A stored object comes back as saved, neither new nor modified: its archive was written while
// the save was under way.
inline void settle(TRepositObject* object) {
    object->changeStatus();
    if (auto* source = dynamic_cast<TRepSource*>(object); source != nullptr && source->getDBD() != nullptr)
        source->getDBD()->changeStatus();
}

// A deployment's tables and id sequences this host serves (see "The deployment table access").
constexpr int kSubjectTable = 0, kDefinitionTable = 1, kSourceFieldTable = 6, kSourceTable = 7,
              kTargetFieldTable = 8, kTargetTable = 9, kMappingTable = 13, kLinkTable = 16, kWidgetTable = 17,
              kInstanceTable = 20, kPortTable = 22;
constexpr int32_t kSeqSource = 1, kSeqSourceField = 2, kSeqTarget = 4, kSeqTargetField = 5, kSeqFolder = 6,
                  kSeqDefinition = 11, kSeqMapping = 12, kSeqWidget = 28;
// Ids numbered within their owner: a transformation's ports, a mapping's instances.
constexpr int32_t kSeqPort = 57, kSeqInstance = 58;

// The rows of a folder's objects, one table at a time: each integer cell described from the
// deployment's catalogue, so that the deployment knows which ids to renumber.
class DeployRows {
  public:
    DeployRows(std::map<int, std::vector<std::unique_ptr<bindInfo_t>>>& rows, std::string& why)
        : m_rows(rows), m_why(why) {}
    using Ints = std::initializer_list<std::pair<const char*, uint32_t>>;
    using Texts = std::initializer_list<std::pair<const char*, QvUString>>;

    // A row of the table with the cells named; every other cell 0 or empty.
    int add(int tableId, Ints ints, Texts texts) {
        DeployTable table;
        if (!deployTableEntry(tableId, table))
            return failed("table " + std::to_string(tableId) + " has no columns");
        auto row = std::make_unique<bindInfo_t>();
        row->init(static_cast<unsigned>(table.width(0)), static_cast<unsigned>(table.width(1)), 0);
        row->intCount = static_cast<uint32_t>(table.width(0));
        row->charCount = static_cast<uint32_t>(table.width(1));
        for (const DeployColumn& column : table.columns)
            if (column.text == 0 &&
                !deploySetDescriptor(tableId, column.name, row->intCols[table.index(column.name, 0)]))
                return failed("column " + column.name + " of table " + std::to_string(tableId) +
                              " has no facts");
        for (const auto& [name, value] : ints) {
            const int at = table.index(name, 0);
            if (at < 0)
                return failed(std::string("table ") + std::to_string(tableId) + " has no column " + name);
            row->intCols[at].value = value;
        }
        for (const auto& [name, value] : texts) {
            const int at = table.index(name, 1);
            if (at < 0)
                return failed(std::string("table ") + std::to_string(tableId) + " has no column " + name);
            row->charCols[at].set(value.c_str());
        }
        m_rows[tableId].push_back(std::move(row));
        return 0;
    }
    // A source's definition, the source and its fields. A definition of one relational source is
    // what this host makes.
    int definition(const TRepDBD& dbd, unsigned folder) {
        const TRepSource& source = *dbd.getSource();
        if (source.getNextSource() != nullptr || source.getFirstChildSource() != nullptr)
            return failed("its definition holds more than one source");
        const uint32_t id = source.getObjectId();
        if (add(kDefinitionTable,
                {{"DBDID", dbd.getObjectId()},
                 {"SUBJ_ID", folder},
                 {"ROOTID", id},
                 {"DBTYPE", source.getDbType()},
                 {"VERSION_NUMBER", 1}},
                {{"SRCNAM", source.getName()}, {"DBDNAM", dbd.getName()}}) != 0 ||
            add(kSourceTable,
                {{"SRC_ID", id},
                 {"SUBJ_ID", folder},
                 {"DBDID", dbd.getObjectId()},
                 {"VERSION_NUMBER", 1},
                 {"IS_VISIBLE", 1}},
                {{"SOURCE_NAME", source.getName()}}) != 0)
            return -1;
        return fields(source, kSourceFieldTable, "SRC_ID");
    }
    int target(const TRepTarget& target, unsigned folder) {
        if (target.getFirstIndex() != nullptr) return failed("its indexes are not deployed by this host");
        if (add(kTargetTable,
                {{"TARGET_ID", target.getObjectId()},
                 {"SUBJ_ID", folder},
                 {"VERSION_NUMBER", 1},
                 {"IS_VISIBLE", 1}},
                {{"TARGET_NAME", target.getName()}}) != 0)
            return -1;
        return fields(target, kTargetFieldTable, "TARGET_ID");
    }
    // A transformation and its ports.
    int transformation(const TRepWidget& widget, unsigned folder) {
        const uint32_t id = widget.getObjectId(), type = widget.getObjectType();
        if (add(kWidgetTable,
                {{"WIDGET_ID", id},
                 {"WIDGET_TYPE", type},
                 {"SUBJECT_ID", folder},
                 {"IS_REUSABLE", widget.m_reusable},
                 {"VERSION_NUMBER", 1},
                 {"IS_VISIBLE", 1}},
                {{"WIDGET_NAME", widget.getName()}}) != 0)
            return -1;
        RWTValOrderedVector<TTableField*> ports;
        if (widget.getAllFields(ports, 0) != 0) return failed("its ports cannot be listed");
        for (const TTableField* port : ports)
            if (port != nullptr && add(kPortTable,
                                       {{"WIDGET_ID", id},
                                        {"FIELD_ID", port->m_fieldId},
                                        {"VERSION_NUMBER", 1},
                                        {"WIDGET_TYPE", type},
                                        {"PORTTYPE", static_cast<uint32_t>(port->m_portType)}},
                                       {{"FIELD_NAME", port->m_name}}) != 0)
                return -1;
        return 0;
    }
    // A mapping (of the mapplet given, or 0), its instances with the transformations only it holds,
    // and its links, each once.
    int mapping(const TLoaderMapping& mapping, uint32_t mapplet, unsigned folder) {
        const uint32_t id = mapping.getObjectId();
        if (add(kMappingTable,
                {{"MAPPING_ID", id},
                 {"VERSION_NUMBER", 1},
                 {"SUBJECT_ID", folder},
                 {"REF_WIDGET_ID", mapplet},
                 {"IS_VISIBLE", 1}},
                {{"MAPPING_NAME", mapping.getName()}}) != 0)
            return -1;
        std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> links;
        for (const TWidgetInstance* instance : mapping.getWidgetInstances()) {
            if (instance == nullptr) continue;
            if (add(kInstanceTable,
                    {{"MAPPING_ID", id},
                     {"VERSION_NUMBER", 1},
                     {"INSTANCE_ID", instance->getObjectId()},
                     {"WIDGET_ID", instance->getWidgetId()},
                     {"WIDGET_TYPE", static_cast<uint32_t>(instance->getWidgetType())}},
                    {{"INSTANCE_NAME", instance->getInstanceName()}}) != 0)
                return -1;
            if (const auto* held = dynamic_cast<const TRepWidget*>(instance->getWidget());
                held != nullptr && !held->isReusable() && transformation(*held, folder) != 0)
                return -1;
            if (instance->getDependencies() == nullptr) continue;
            for (const TWidgetDependency* link : *instance->getDependencies())
                if (link != nullptr && link->m_fromInstanceId == instance->getObjectId() &&
                    links
                        .emplace(link->m_fromInstanceId, link->m_fromFieldId, link->m_toInstanceId,
                                 link->m_toFieldId)
                        .second &&
                    add(kLinkTable,
                        {{"MAPPING_ID", id},
                         {"VERSION_NUMBER", 1},
                         {"FROM_INSTANCE_ID", link->m_fromInstanceId},
                         {"FROM_FIELD_ID", link->m_fromFieldId},
                         {"TO_INSTANCE_ID", link->m_toInstanceId},
                         {"TO_FIELD_ID", link->m_toFieldId}},
                        {}) != 0)
                    return -1;
        }
        return 0;
    }
    // -1, with what failed before the reason given so far.
    int failed(const std::string& what) {
        m_why = what + (m_why.empty() ? "" : ": " + m_why);
        return -1;
    }

  private:
    // A source's or a target's fields, without keys: this host makes none.
    int fields(const TRepSourceTarget& table, int tableId, const char* owner) {
        RWTValOrderedVector<TTableField*> all;
        if (table.getAllFields(all, 0) != 0) return failed("its fields cannot be listed");
        for (const TTableField* field : all) {
            if (field == nullptr) continue;
            if (field->isPrimaryKey() || field->isForeignKey())
                return failed("its key " + field->m_name.toUtf8() + " is not deployed by this host");
            if (add(tableId,
                    {{"FLDID", field->m_fieldId}, {owner, table.getObjectId()}, {"VERSION_NUMBER", 1}},
                    {}) != 0)
                return -1;
        }
        return 0;
    }

    std::map<int, std::vector<std::unique_ptr<bindInfo_t>>>& m_rows;
    std::string& m_why;
};

// Old id to new id per sequence, from the id maps a deployment hands the target.
class DeployIds {
  public:
    explicit DeployIds(const RWTPtrOrderedVector<TSeqIdPool>& pools) {
        for (const TSeqIdPool* pool : pools) {
            if (pool == nullptr) continue;
            for (const sequenceIdInfo_t* entry : pool->idMap) {
                if (entry == nullptr || entry->newId == 0) continue;
                if (entry->oldParentId != 0)
                    m_within[pool->seqRow][{entry->oldParentId, entry->oldId}] = entry->newId;
                else
                    m_ids[pool->seqRow][entry->oldId] = entry->newId;
            }
        }
    }
    // The new id of old; old itself where the deployment gave it none (nothing else uses it).
    uint32_t map(int32_t sequence, uint32_t old) const {
        auto seq = m_ids.find(sequence);
        if (seq == m_ids.end()) return old;
        auto it = seq->second.find(old);
        return it == seq->second.end() ? old : it->second;
    }
    // The same for an id numbered within its owner, oldOwner the owner's old id. A new owner in
    // an empty target keeps the numbers within it, so the maps name none.
    uint32_t mapWithin(int32_t sequence, uint32_t oldOwner, uint32_t old) const {
        auto seq = m_within.find(sequence);
        if (seq == m_within.end()) return old;
        auto it = seq->second.find({oldOwner, old});
        return it == seq->second.end() ? old : it->second;
    }
    // Whether the maps give any id of the sequence numbered within its owner a new number.
    bool renumbersWithin(int32_t sequence) const {
        auto seq = m_within.find(sequence);
        if (seq != m_within.end())
            for (const auto& [key, now] : seq->second)
                if (now != key.second) return true;
        return false;
    }
    // The old id that became id; 0 when none did.
    uint32_t oldOf(int32_t sequence, uint32_t id) const {
        auto seq = m_ids.find(sequence);
        if (seq != m_ids.end())
            for (const auto& [old, now] : seq->second)
                if (now == id) return old;
        return 0;
    }

  private:
    std::map<int32_t, std::map<uint32_t, uint32_t>> m_ids;
    std::map<int32_t, std::map<std::pair<uint32_t, uint32_t>, uint32_t>> m_within;
};

// The fields of a carried source, target or transformation under its new id: their own ids and the
// ids by which they name each other. A source's and a target's fields are numbered across the
// repository, a transformation's ports within the transformation (oldTable).
inline void carryFields(TRepTable& table, uint32_t oldTable, uint32_t newTable, const DeployIds& ids) {
    const bool ports = dynamic_cast<const TRepWidget*>(&table) != nullptr;
    const int32_t sequence =
        dynamic_cast<const TRepSource*>(&table) != nullptr ? kSeqSourceField : kSeqTargetField;
    auto map = [&](uint32_t id) {
        if (id == 0) return id;
        return ports ? ids.mapWithin(kSeqPort, oldTable, id) : ids.map(sequence, id);
    };
    RWTValOrderedVector<TTableField*> fields;
    (void)table.getAllFields(fields, 1);  // an empty list carries nothing
    for (TTableField* field : fields) {
        if (field == nullptr) continue;
        field->m_fieldId = map(field->m_fieldId);
        field->m_nextFieldId = map(field->m_nextFieldId);
        if (field->m_tableId == oldTable) field->m_tableId = newTable;
    }
}

// A carried mapping under its new id in folder: the definitions it uses, its instances, what
// each runs, the transformations only it holds and its links' ports, as the maps number them.
inline void carryMapping(TLoaderMapping& mapping, const DeployIds& ids, unsigned folder) {
    const uint32_t oldMapping = mapping.m_objectId;
    mapping.m_objectId = ids.map(kSeqMapping, oldMapping);
    mapping.m_subjectId = folder;
    for (TRepDBD* definition : mapping.m_dbdList)
        if (definition != nullptr) definition->m_objectId = ids.map(kSeqDefinition, definition->m_objectId);
    // A link names the port at each end by the id the instance's definition gives it: what each
    // instance ran before it is renumbered, by its old id.
    std::map<uint32_t, std::pair<int, uint32_t>> ran;  // instance -> (kind, definition)
    std::set<TWidgetDependency*> links;
    for (TWidgetInstance* instance : mapping.getWidgetInstances()) {
        if (instance == nullptr) continue;
        ran[instance->getObjectId()] = {instance->getWidgetType(), instance->getWidgetId()};
        if (instance->getDependencies() != nullptr)
            for (TWidgetDependency* link : *instance->getDependencies())
                if (link != nullptr) links.insert(link);
    }
    auto port = [&](uint32_t instance, uint32_t field) {
        auto it = ran.find(instance);
        if (field == 0 || it == ran.end()) return field;
        const auto [kind, definition] = it->second;
        return kind == static_cast<int>(kTypeSource)   ? ids.map(kSeqSourceField, field)
               : kind == static_cast<int>(kTypeTarget) ? ids.map(kSeqTargetField, field)
                                                       : ids.mapWithin(kSeqPort, definition, field);
    };
    for (TWidgetDependency* link : links) {
        link->m_fromFieldId = port(link->m_fromInstanceId, link->m_fromFieldId);
        link->m_toFieldId = port(link->m_toInstanceId, link->m_toFieldId);
        link->m_fromInstanceId = ids.mapWithin(kSeqInstance, oldMapping, link->m_fromInstanceId);
        link->m_toInstanceId = ids.mapWithin(kSeqInstance, oldMapping, link->m_toInstanceId);
    }
    for (TWidgetInstance* instance : mapping.getWidgetInstances()) {
        if (instance == nullptr) continue;
        instance->setInstanceId(ids.mapWithin(kSeqInstance, oldMapping, instance->getObjectId()));
        const int kind = instance->getWidgetType();
        instance->setWidgetId(ids.map(kind == static_cast<int>(kTypeSource)   ? kSeqSource
                                      : kind == static_cast<int>(kTypeTarget) ? kSeqTarget
                                                                              : kSeqWidget,
                                      instance->getWidgetId()));
        // A transformation only the mapping holds travels inside it.
        if (auto* held = dynamic_cast<TRepWidget*>(instance->getWidget());
            held != nullptr && !held->isReusable()) {
            const uint32_t oldWidget = held->m_objectId;
            held->m_objectId = ids.map(kSeqWidget, oldWidget);
            held->m_subjectId = folder;
            carryFields(*held, oldWidget, held->m_objectId, ids);
        }
    }
}

// The store, in memory: each saved object as its archive, found by kind and id, and the ids of the
// saved objects by folder, type and name.
class TCopyHost : public TExampleHost {
  public:
    // The user signed on belongs to a group (TExampleHost): a deployed folder goes to the target's
    // current user and that user's first group.
    explicit TCopyHost(const char* program = "copy-compare-deploy") : TExampleHost(program) {}

    TRepositoryBase* createRepositoryObject() override { return nullptr; }

    // The object-type catalogue and its attributes: every kind the library knows, from its own
    // tables, so that each transformation kind has the attribute tree a new one copies.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& types) override {
        for (const RepositObjectTypes* row = g_objectTypes; row->objectType != 0; ++row) {
            auto* entry = new TRepObjectType;  // the caller's
            entry->setObjectTypeId(row->objectTypeId);
            entry->setObjectType(row->objectType);
            entry->setObjectName(QvUString(row->displayName));
            entry->setFirstAttrId(row->firstAttrId);
            types.append(entry);
        }
        return reached("fetchObjectTypes", 0);
    }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>& attributes) override {
        for (const RepositObjectAttributeTypes* row = g_attributeTypes; row->objectType != 0; ++row) {
            auto* node = new TRepObjectAttr;  // the caller's
            node->setObjectType(static_cast<int32_t>(row->objectType));
            node->setAttrId(row->attrId);
            node->setSiblingId(row->siblingId);
            node->setChildId(row->childId);
            node->setAttrType(row->attrType);
            node->setAttrDataType(row->dataType);
            node->setValue(QvUString(row->defaultValue));
            node->setAttrName(QvUString(row->attrName));
            node->setAttrScope(static_cast<int32_t>(row->scope));
            node->setFlags(static_cast<int32_t>(row->bitFlags) | TRepObjectAttr::FL_APPLICABLE);
            node->setVarPrefix(QvUString(row->varPrefix));
            node->setCategoryInfo(row->categoryId);
            node->setVersion(row->sinceVersion);
            attributes.append(node);
        }
        return reached("fetchObjectAttrs", 0);
    }
    // No metadata extensions: a comparison's list is empty, as the repository's own (TExampleHost).
    int fetchMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*&) override {
        return reached("fetchMMDDomains", 0);
    }

    // Ids come from TExampleHost's counters. A deployment reserves the ids of what it writes in
    // blocks; this counter never refuses.
    int reserveSequenceIds(const char* name, unsigned* firstId, unsigned count) override {
        reached("reserveSequenceIds", 0);
        return getNextSequence(name, firstId, count);
    }

    // Folders, kept as given.
    int insertFolder(TRepFolder* folder) override {
        m_store.folders[folder->getFolderId()] = *folder;
        return reached("insertFolder", 0);
    }
    int fetchFolder(unsigned id, TRepFolder* out) override {
        reached("fetchFolder", 0);
        auto it = m_store.folders.find(id);
        if (it == m_store.folders.end()) return -1;
        *out = it->second;
        return 0;
    }

    // No other client: every object may be saved (TExampleHost) and locked, and nothing changed
    // behind it.
    int lockObject(TRepositObject*, int, int, RLockOptions*) override { return reached("lockObject", 0); }
    int unlock(TRepositObject*, int) override { return reached("unlock", 0); }
    int hasObjectChanged(TRepositObject*, int, int) override { return reached("hasObjectChanged", 0); }

    // Saves: each object's archive under its kind and id, and its name in the folder it is saved
    // into (the repository's current folder).
    int insertDBD(TRepDBD* dbd, int) override { return reached("insertDBD", storeDefinition(dbd)); }
    int updateDBD(TRepDBD* dbd) override { return reached("updateDBD", storeDefinition(dbd)); }
    int insertTarget(TRepTarget* target, int, int) override {
        return reached("insertTarget",
                       store("target", kTypeTarget, target->getObjectId(), target->getName(), *target));
    }
    int updateTarget(TRepTarget* target) override {
        return reached("updateTarget",
                       store("target", kTypeTarget, target->getObjectId(), target->getName(), *target));
    }
    // A target's keywords are kept apart from it, replaced whole on every save.
    int insertTargetKeywords(unsigned id, unsigned, RWTValOrderedVector<QvUString>& words) override {
        m_store.keywords[id] = words;
        return reached("insertTargetKeywords", 0);
    }
    int updateTargetKeywords(unsigned id, unsigned, RWTValOrderedVector<QvUString>& words) override {
        m_store.keywords[id] = words;
        return reached("updateTargetKeywords", 0);
    }
    int fetchTargetKeywords(unsigned id, unsigned, RWTValOrderedVector<QvUString>& words) override {
        if (auto it = m_store.keywords.find(id); it != m_store.keywords.end())
            for (const QvUString& word : it->second) words.append(word);
        return reached("fetchTargetKeywords", 0);
    }
    int insertWidget(TRepWidget* widget, int, int) override {
        return reached("insertWidget", store("widget", widget->getObjectType(), widget->getObjectId(),
                                             widget->getName(), *widget));
    }
    int updateWidgets(RWTPtrOrderedVector<TRepWidget>& widgets) override {
        reached("updateWidgets", 0);
        for (TRepWidget* widget : widgets)
            if (store("widget", widget->getObjectType(), widget->getObjectId(), widget->getName(), *widget) !=
                0)
                return -1;
        return 0;
    }
    // A mapplet is kept whole; its mapping is also kept on its own, which a fetch of the mapplet
    // asks for by id.
    int insertMapplet(TMappletWidget* mapplet, int) override {
        return reached("insertMapplet", storeMapplet(mapplet));
    }
    int updateMapplet(TMappletWidget* mapplet) override {
        return reached("updateMapplet", storeMapplet(mapplet));
    }
    int insertMapping(TLoaderMapping* mapping, int) override {
        return reached("insertMapping", storeMapping(*mapping, true));
    }
    int updateMapping(TLoaderMapping* mapping, int) override {
        return reached("updateMapping", storeMapping(*mapping, true));
    }

    // Fetches, one reply per request in the requests' order: a definition (22) answers the source
    // it holds, a source (1) the same by the source's id, a target (2 or 24) the target, a
    // transformation (23) the transformation; a mapplet comes without its mapping, which the
    // library fetches by id. Anything else is not stored: status -1.
    int multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                          RWTPtrOrderedVector<RMultiFetchReply>& replies, TLoaderMapping*) override {
        reached("multiObjFetchOnly", 0);
        for (RMultiFetchReq* request : requests) {
            auto* reply = new RMultiFetchReply;
            replies.append(reply);
            std::unique_ptr<TObject> object;
            if (request->objectType == kTypeDefinition)
                object = load("dbd", request->objectId);
            else if (request->objectType == kTypeSource)
                object = load("dbd", getSourceDBDId(request->objectId));
            else if (request->objectType == kTypeTarget || request->objectType == kKindTarget)
                object = load("target", request->objectId);
            else if (request->objectType == kKindWidget)
                object = load("widget", request->objectId);
            if (auto* dbd = dynamic_cast<TRepDBD*>(object.get());
                dbd != nullptr && dbd->getSource() != nullptr) {
                object.release();  // the definition goes with the source that it owns
                reply->object = dbd->getSource();
            } else if (auto* table = dynamic_cast<TRepTable*>(object.get())) {
                object.release();
                reply->object = table;
            } else {
                reply->status = -1;
                continue;
            }
            settle(reply->object);
            if (auto* mapplet = dynamic_cast<TMappletWidget*>(reply->object))
                if (TLoaderMapping* inner = mapplet->getMapping()) {
                    mapplet->setMapping(nullptr);  // detaches only
                    if (inner->getMappletWidget() == mapplet) inner->setMappletWidget(nullptr);
                    delete inner;
                }
        }
        return 0;
    }
    unsigned getSourceDBDId(unsigned sourceId) override {
        reached("getSourceDBDId", 0);
        auto it = m_store.sourceDefinition.find(sourceId);
        return it == m_store.sourceDefinition.end() ? 0 : it->second;
    }
    unsigned getMappletWidgetId(unsigned mappingId) override {
        reached("getMappletWidgetId", 0);
        auto it = m_store.mappletOfMapping.find(mappingId);
        return it == m_store.mappletOfMapping.end() ? 0 : it->second;
    }
    // A mapping as one record: the mapping with its targets' instances, the definitions it uses by
    // id (the library fetches them), and the other instances in a list.
    int fetchMappingInfo(unsigned mappingId, unsigned, unsigned, eQVShortCutMode, int, unsigned,
                         TMapFetchInfo*& out) override {
        reached("fetchMappingInfo", 0);
        out = nullptr;
        std::unique_ptr<TObject> object = load("mapping", mappingId);
        auto* mapping = dynamic_cast<TLoaderMapping*>(object.get());
        if (mapping == nullptr) return -1;
        auto info = std::make_unique<TMapFetchInfo>();
        info->m_mapping = mapping;  // the record owns it from here
        object.release();
        settle(mapping);
        // The definitions travelled by id: the archive left one placeholder each.
        info->m_dbdIds = new RWTValOrderedVector<uint32_t>(mapping->m_dbdList.entries() + 1);
        for (TRepDBD* placeholder : mapping->m_dbdList) {
            info->m_dbdIds->append(placeholder->getObjectId());
            delete placeholder;
        }
        mapping->m_dbdList.clear();
        RWTValOrderedVector<TWidgetInstance*> all = mapping->m_widgetInstances.list();
        mapping->m_widgetInstances.clear();
        info->m_instances = new RWTPtrOrderedVector<TWidgetInstance>(all.entries() + 1);
        for (TWidgetInstance* instance : all) {
            if (instance == nullptr) continue;
            if (instance->getWidgetType() == kTypeTarget)
                mapping->add(instance);
            else
                info->m_instances->append(instance);
        }
        out = info.release();
        return 0;
    }
    // No shortcuts in this repository.
    int fetchShortCut(unsigned, unsigned, unsigned, unsigned, TRepShortCut*& shortcut, int) override {
        shortcut = nullptr;
        return reached("fetchShortCut", 0);
    }
    int fetchShortcutToObject(unsigned, unsigned, unsigned, int, TRepShortCut*& shortcut, int) override {
        shortcut = nullptr;
        return reached("fetchShortcutToObject", 0);
    }
    int fetchObjectNameById(QvUString&, unsigned, unsigned, unsigned, unsigned, int& found) override {
        found = 0;
        return reached("fetchObjectNameById", 0);
    }
    // No keys, so no table refers to another.
    int fetchFKSourceDependencies(TDependency*, RWTPtrOrderedVector<TDependency>&, int) override {
        return reached("fetchFKSourceDependencies", 0);
    }
    int fetchFKTargetDependencies(TDependency*, RWTPtrOrderedVector<TDependency>&, int) override {
        return reached("fetchFKTargetDependencies", 0);
    }

    // Look-ups by name in the current folder: 0 when nothing of that name is saved there. Sources
    // are found by their own name alone: this host makes no two sources of one name in a folder.
    int findSourceId(const QvUString& name, const QvUString&, unsigned& id, unsigned&, unsigned&, QvUString&,
                     int, int, int) override {
        id = findByName(kTypeSource, name);
        return reached("findSourceId", 0);
    }
    int findTargetId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int, int,
                     int) override {
        id = findByName(kTypeTarget, name);
        return reached("findTargetId", 0);
    }
    int findMappingId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int, int,
                      int) override {
        id = findByName(kTypeMapping, name);
        return reached("findMappingId", 0);
    }
    int findWidgetId(const QvUString& name, unsigned widgetType, unsigned& id, unsigned&, unsigned&,
                     QvUString&, int, int, int) override {
        id = findByName(widgetType, name);
        return reached("findWidgetId", 0);
    }
    int findMappletId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int, int,
                      int) override {
        id = findByName(kTypeMapplet, name);
        return reached("findMappletId", 0);
    }

    // ---- Deployment ----
    // A deployment copies rows of the repository's tables, and this host keeps each object whole.
    // As a source it serves, for each object of the folder, the rows that carry the object's ids
    // (its own, its fields', its instances' and links'), so that the deployment numbers them anew
    // for the target. As a target it keeps the folder's row and, once the deployment hands it the
    // id maps, carries the source's objects over whole with every id inside them renumbered
    // through those maps. It deploys a folder into a repository that does not hold it yet, and
    // only the kinds this example makes; anything else fails the deployment with its name.
    TDeployTableAccess* getDeployTableAccess() override;  // after the access, below
    // No other client: the folder and the target repository are free to lock.
    int lock(TRepositObject*, int, RLockOptions*) override { return reached("lock", 0); }
    int lockSubtree(unsigned, int) override { return reached("lockSubtree", 0); }
    int unlockSubtree(unsigned, int) override { return reached("unlockSubtree", 0); }
    int lockRepository(int) override { return reached("lockRepository", 0); }
    int unlockRepository(int) override { return reached("unlockRepository", 0); }
    void setDeployFlag(int) override { reached("setDeployFlag", 0); }
    // No connections and no metadata-extension definitions to carry along.
    int listGlobalObjects(RWTPtrOrderedVector<TObject>&, RWTPtrOrderedVector<TObject>&, int, int,
                          int) override {
        return reached("listGlobalObjects", 0);
    }
    int fetchMetaExtDefinitions(int, int, RWTPtrOrderedVector<TRepMMDMetaExt>&) override {
        return reached("fetchMetaExtDefinitions", 0);
    }

    // The repository a deployment into this one reads the objects it carries from.
    void deployFrom(TCopyHost* source) { m_deploySource = source; }
    const std::map<unsigned, TRepFolder>& folders() const { return m_store.folders; }

    // A deployment's rows, by table id.
    using Rows = std::map<int, std::vector<std::unique_ptr<bindInfo_t>>>;
    // The rows of the folder's objects: 0, or -1 with why naming what cannot be served.
    int folderRows(unsigned folder, Rows& rows, std::string& why) {
        auto held = m_store.folders.find(folder);
        if (held == m_store.folders.end()) {
            why = "folder " + std::to_string(folder) + " is not in repository " + getRepName().toUtf8();
            return -1;
        }
        DeployRows out(rows, why);
        if (out.add(kSubjectTable, {{"SUBJ_ID", folder}, {"OWNER_ID", m_user->getUserId()}, {"GROUP_ID", 1}},
                    {{"SUBJ_NAME", held->second.getFolderName()}}) != 0)
            return -1;
        for (const auto& [type, names] : m_store.names)
            for (const auto& [key, id] : names) {
                if (key.first != folder) continue;
                if (type == kTypeSource) {
                    std::unique_ptr<TObject> read = load("dbd", getSourceDBDId(id));
                    auto* dbd = dynamic_cast<TRepDBD*>(read.get());
                    if (dbd == nullptr || dbd->getSource() == nullptr || out.definition(*dbd, folder) != 0)
                        return out.failed("source " + key.second);
                } else if (type == kTypeTarget) {
                    std::unique_ptr<TObject> read = load("target", id);
                    auto* target = dynamic_cast<TRepTarget*>(read.get());
                    if (target == nullptr || out.target(*target, folder) != 0)
                        return out.failed("target " + key.second);
                } else if (type == kTypeMapplet) {
                    std::unique_ptr<TObject> read = load("widget", id);
                    auto* mapplet = dynamic_cast<TMappletWidget*>(read.get());
                    if (mapplet == nullptr || mapplet->getMapping() == nullptr ||
                        out.transformation(*mapplet, folder) != 0 ||
                        out.mapping(*mapplet->getMapping(), id, folder) != 0)
                        return out.failed("mapplet " + key.second);
                } else if (type == kTypeMapping) {
                    std::unique_ptr<TObject> read = load("mapping", id);
                    auto* mapping = dynamic_cast<TLoaderMapping*>(read.get());
                    if (mapping == nullptr || out.mapping(*mapping, 0, folder) != 0)
                        return out.failed("mapping " + key.second);
                } else if (const int served = kindRows(type, id, out, folder); served == 1) {
                    why = "folder " + held->second.getFolderName().toUtf8() + " holds " + key.second +
                          " of object type " + std::to_string(type) + ", a kind this host does not deploy";
                    return -1;
                } else if (served != 0) {
                    return out.failed("object " + key.second + " of type " + std::to_string(type));
                }
            }
        return 0;
    }

    // A deployment into this repository keeps everything it writes, or nothing.
    void beginDeployment() { m_beforeDeployment = std::make_unique<Store>(m_store); }
    void endDeployment(bool keep) {
        if (!keep && m_beforeDeployment) m_store = std::move(*m_beforeDeployment);
        m_beforeDeployment.reset();
    }
    // The deployed folder, from its row.
    int keepDeployedFolder(const bindInfo_t& row) {
        const int id = deployRowColumn(kSubjectTable, "SUBJ_ID"),
                  name = deployRowColumn(kSubjectTable, "SUBJ_NAME", 1);
        if (id < 0 || name < 0 || static_cast<uint32_t>(id) >= row.intCount ||
            static_cast<uint32_t>(name) >= row.charCount)
            return -1;
        TRepFolder folder;
        folder.setFolderId(row.intCols[id].value);
        folder.setFolderName(QvUString(row.charCols[name].text ? row.charCols[name].text : u""));
        // A deployed folder goes to the target's current user.
        folder.setOwnerId(getUser()->getUserId());
        return insertFolder(&folder);
    }
    // The source folder's objects carried into the deployed folder under the ids the deployment
    // gave them: 0, or -1 with why naming the object.
    int carryDeployedFolder(unsigned folder, const DeployIds& ids, std::string& why) {
        TCopyHost* from = m_deploySource;
        const unsigned sourceFolder = ids.oldOf(kSeqFolder, folder);
        if (from == nullptr || sourceFolder == 0) {
            why = "repository " + getRepName().toUtf8() + " does not know where folder " +
                  std::to_string(folder) + " came from";
            return -1;
        }
        // The carried objects are named in the deployed folder, where they are saved.
        const unsigned current = getProjId();
        setProjId(folder);
        const int result = carryEach(*from, sourceFolder, folder, ids, why);
        setProjId(current);
        return result;
    }

    // The tables whose rows a deployment into this repository may bring: those of the kinds it
    // deploys.
    virtual bool keepsRowsOf(int tableId) const {
        static const std::set<int> served = {kSubjectTable,  kDefinitionTable,  kSourceFieldTable,
                                             kSourceTable,   kTargetFieldTable, kTargetTable,
                                             kMappingTable,  kLinkTable,        kWidgetTable,
                                             kInstanceTable, kPortTable};
        return served.count(tableId) != 0;
    }

  protected:
    // A host that keeps more kinds serves their rows and carries them over: 0, -1 when the
    // object of that kind cannot be served or carried, 1 when type is none of its kinds.
    virtual int kindRows(uint32_t, unsigned, DeployRows&, unsigned) { return 1; }
    virtual int carryKind(TCopyHost&, uint32_t, unsigned, unsigned, const DeployIds&) { return 1; }

    // Each object of the source folder, read from the source's archive, renumbered and saved here.
    int carryEach(TCopyHost& from, unsigned sourceFolder, unsigned folder, const DeployIds& ids,
                  std::string& why) {
        for (const auto& [type, names] : from.m_store.names)
            for (const auto& [key, oldId] : names) {
                if (key.first != sourceFolder) continue;
                const std::string name = key.second;
                int result = -1;
                if (type == kTypeSource) {
                    std::unique_ptr<TObject> read = from.load("dbd", from.getSourceDBDId(oldId));
                    auto* dbd = dynamic_cast<TRepDBD*>(read.get());
                    if (TRepSource* source = dbd ? dbd->getSource() : nullptr) {
                        dbd->m_objectId = ids.map(kSeqDefinition, dbd->m_objectId);
                        dbd->m_subjectId = folder;
                        source->m_objectId = ids.map(kSeqSource, oldId);
                        source->m_subjectId = folder;
                        source->m_dbdId = dbd->m_objectId;
                        carryFields(*source, oldId, source->m_objectId, ids);
                        result = storeDefinition(dbd);
                    }
                } else if (type == kTypeTarget) {
                    std::unique_ptr<TObject> read = from.load("target", oldId);
                    if (auto* target = dynamic_cast<TRepTarget*>(read.get())) {
                        target->m_objectId = ids.map(kSeqTarget, oldId);
                        target->m_subjectId = folder;
                        carryFields(*target, oldId, target->m_objectId, ids);
                        if (auto words = from.m_store.keywords.find(oldId);
                            words != from.m_store.keywords.end())
                            m_store.keywords[target->m_objectId] = words->second;
                        result = store("target", kTypeTarget, target->m_objectId, target->getName(), *target);
                    }
                } else if (type == kTypeMapplet) {
                    std::unique_ptr<TObject> read = from.load("widget", oldId);
                    auto* mapplet = dynamic_cast<TMappletWidget*>(read.get());
                    if (TLoaderMapping* inner = mapplet ? mapplet->getMapping() : nullptr) {
                        mapplet->m_objectId = ids.map(kSeqWidget, oldId);
                        mapplet->m_subjectId = folder;
                        carryFields(*mapplet, oldId, mapplet->m_objectId, ids);
                        mapplet->m_assocSourceId = ids.map(kSeqMapping, mapplet->m_assocSourceId);
                        carryMapping(*inner, ids, folder);
                        result = storeMapplet(mapplet);
                    }
                } else if (type == kTypeMapping) {
                    std::unique_ptr<TObject> read = from.load("mapping", oldId);
                    if (auto* mapping = dynamic_cast<TLoaderMapping*>(read.get())) {
                        carryMapping(*mapping, ids, folder);
                        result = storeMapping(*mapping, true);
                    }
                } else if (result = carryKind(from, type, oldId, folder, ids); result == 1) {
                    why = name + " of object type " + std::to_string(type) +
                          " is a kind this host does not deploy";
                    return -1;
                }
                if (result != 0) {
                    why = "cannot carry " + name + " of object type " + std::to_string(type) +
                          " into folder " + std::to_string(folder);
                    return -1;
                }
            }
        return 0;
    }
    int storeDefinition(TRepDBD* dbd) {
        TRepSource* source = dbd->getSource();
        if (source == nullptr) return -1;
        m_store.sourceDefinition[source->getObjectId()] = dbd->getObjectId();
        return store("dbd", kTypeSource, source->getObjectId(), source->getName(), *dbd, dbd->getObjectId());
    }
    int storeMapplet(TMappletWidget* mapplet) {
        if (mapplet->getMapping() == nullptr) return -1;
        m_store.mappletOfMapping[mapplet->getMapping()->getObjectId()] = mapplet->getObjectId();
        return store("widget", kTypeMapplet, mapplet->getObjectId(), mapplet->getName(), *mapplet) != 0 ||
                       storeMapping(*mapplet->getMapping(), false) != 0
                   ? -1
                   : 0;
    }
    // The mapping as the library archives it for a peer: the definitions it uses by id, its
    // instances, links and the transformations only it holds whole.
    int storeMapping(const TLoaderMapping& mapping, bool named) {
        QvArchContext byId(this, 0);
        std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(4096, 0));
        if (!out) return -1;
        out->setArchContext(&byId);
        if (out->writeRootObject(&mapping) != 0) return -1;
        m_store.archives[{"mapping", mapping.getObjectId()}].assign(out->getBuffer(), out->getSize());
        if (named) remember(kTypeMapping, mapping.getObjectId(), mapping.getName());
        return 0;
    }
    // Writes the object whole under (kind, key), key defaulting to id; the name finds id.
    int store(const char* kind, uint32_t type, unsigned id, const QvUString& name, const TObject& object,
              unsigned key = 0) {
        std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(4096, 0));
        if (!out || out->writeRootObject(&object) != 0) return -1;
        m_store.archives[{kind, key != 0 ? key : id}].assign(out->getBuffer(), out->getSize());
        remember(type, id, name);
        return 0;
    }
    // A saved object is found by the name it was saved with; a rename forgets the old one.
    void remember(uint32_t type, unsigned id, const QvUString& name) {
        auto& names = m_store.names[type];
        auto& keys = m_store.nameOf[type];
        if (auto old = keys.find(id); old != keys.end()) names.erase(old->second);
        const std::pair<unsigned, std::string> key{getProjId(), name.toUtf8()};
        names[key] = id;
        keys[id] = key;
    }
    unsigned findByName(uint32_t type, const QvUString& name) {
        auto& names = m_store.names[type];
        auto it = names.find({getProjId(), name.toUtf8()});
        return it == names.end() ? 0 : it->second;
    }
    // A new object read from its archive, or null; the caller owns it.
    std::unique_ptr<TObject> load(const char* kind, unsigned id) {
        auto it = m_store.archives.find({kind, id});
        if (it == m_store.archives.end()) return nullptr;
        QvArchContext context(this);
        QvBufferArchive in(it->second.data(), it->second.size());  // reads without owning the bytes
        in.setArchContext(&context);
        std::unique_ptr<TObject> object(in.readRootObject());
        if (auto* read = dynamic_cast<TRepositObject*>(object.get())) read->changeReposit(this);
        return object;
    }

    // What the repository keeps; a deployment into it keeps all it writes or none of it.
    struct Store {
        std::map<unsigned, TRepFolder> folders;
        std::map<std::pair<std::string, unsigned>, std::string> archives;
        // Per type: (folder, name) -> id.
        std::map<uint32_t, std::map<std::pair<unsigned, std::string>, unsigned>> names;
        std::map<uint32_t, std::map<unsigned, std::pair<unsigned, std::string>>> nameOf;  // the reverse
        std::map<unsigned, RWTValOrderedVector<QvUString>> keywords;  // a target's id -> its keywords
        std::map<unsigned, unsigned> sourceDefinition;                // source id -> its definition's id
        std::map<unsigned, unsigned> mappletOfMapping;  // a mapplet's mapping id -> the mapplet's id
    };
    Store m_store;
    std::unique_ptr<Store> m_beforeDeployment;  // what a deployment that fails brings back
    TCopyHost* m_deploySource = nullptr;        // where a deployment into this one reads its objects
};

// The table access a deployment reads and writes this host's repository through. A folder
// deployment asks a source for its folders, the folder's rows and what else the folder depends
// on (here nothing: no connections, servers, plugins, shortcuts, shared folders or logs), and a
// target for its folders, then writes the rows into it between beginDeploy and endDeploy and hands
// it the id maps (storeIdMaps), where this host carries the objects over whole.
class TCopyDeployAccess : public TDeployTableAccess {
  public:
    explicit TCopyDeployAccess(TCopyHost& host) : TDeployTableAccess(&host), m_host(host) {}

    int listSubjects(int global, RWTPtrOrderedVector<existingSubjectInfo_t>& out) override {
        reached("listSubjects");
        if (global != 0) return 0;  // no shared folders of a global repository
        for (const auto& [id, folder] : m_host.folders()) {
            auto* entry = new existingSubjectInfo_t;  // the caller's
            entry->id = id;
            entry->name = folder.getFolderName();
            out.append(entry);
        }
        return 0;
    }
    int getTableRowCount(int, int, unsigned subjectId, int, unsigned& count,
                         const RWTValOrderedVector<int32_t>&) override {
        reached("getTableRowCount");
        count = 0;
        if (rowsOf(subjectId) != 0) return -1;
        for (const auto& [table, rows] : m_rows) count += static_cast<unsigned>(rows.size());
        return 0;
    }
    // Each batch of the table's rows, offered to the deployment one by one; hostValue1 keeps the
    // place between batches.
    int fetchTableRows(int, int, int, int, unsigned subjectId, RWTPtrOrderedVector<bindInfo_t>& rows,
                       TFetchCallbackInfo& info, int tableId) override {
        reached("fetchTableRows");
        if (rowsOf(subjectId) != 0) return -1;
        auto* manager = static_cast<TDeployManager*>(info.owner);
        const auto& stored = m_rows[tableId];
        const size_t from = info.state == 1 ? 0 : static_cast<size_t>(info.hostValue1);
        const size_t batch = info.batchSize > 0 ? static_cast<size_t>(info.batchSize) : stored.size();
        const size_t to = std::min(stored.size(), from + batch);
        for (size_t i = from; i < to; ++i) {
            auto row = std::make_unique<bindInfo_t>(*stored[i]);
            const int skip = manager != nullptr ? manager->skipItems(tableId, row.get(), 0) : 0;
            if (skip < 0) return failed("the deployment refused a row of table " + std::to_string(tableId));
            if (skip == 0) rows.append(row.release());
        }
        info.hostValue1 = static_cast<int32_t>(to);
        info.state = to >= stored.size() ? 4 : 2;
        if (info.callback != nullptr && to > from &&
            info.callback(&info, static_cast<unsigned>(to - from)) != 0)
            return -2;
        return 0;
    }
    int initBindInfo(int tableId, bindInfo_t& row, int) override {
        reached("initBindInfo");
        const int ints = deployRowWidth(tableId, 0), texts = deployRowWidth(tableId, 1);
        row.init(static_cast<unsigned>(ints), static_cast<unsigned>(texts), 0);
        row.intCount = static_cast<uint32_t>(ints);
        row.charCount = static_cast<uint32_t>(texts);
        return 0;
    }
    // The target keeps the folder's row; the objects arrive whole with the id maps. Rows of a
    // table this host does not serve would be lost, so they fail the deployment.
    int insertTableRows(int tableId, RWTPtrOrderedVector<bindInfo_t>& rows, TDeployManager*) override {
        reached("insertTableRows");
        if (rows.isEmpty()) return 0;
        if (!m_host.keepsRowsOf(tableId))
            return failed("rows of table " + std::to_string(tableId) + " are not kept by this host");
        if (tableId == kSubjectTable)
            for (const bindInfo_t* row : rows)
                if (row != nullptr && m_host.keepDeployedFolder(*row) != 0)
                    return failed("cannot keep the deployed folder");
        return 0;
    }
    int storeIdMaps(unsigned folderId, RWTPtrOrderedVector<TSeqIdPool>& pools) override {
        reached("storeIdMaps");
        std::string why;
        return m_host.carryDeployedFolder(folderId, DeployIds(pools), why) == 0 ? 0 : failed(why);
    }
    int beginDeploy() override {
        reached("beginDeploy");
        m_host.beginDeployment();
        return 0;
    }
    int endDeploy(int success) override {
        reached("endDeploy");
        m_host.endDeployment(success == 1);
        return 0;
    }
    int getDeployStartTime(QvUString& text, unsigned& utc) override {
        reached("getDeployStartTime");
        const std::time_t now = std::time(nullptr);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%m/%d/%Y %H:%M:%S", std::gmtime(&now));
        text = QvUString(buffer);
        utc = static_cast<unsigned>(now);
        return 0;
    }
    // The folder's own name in the target, found or not.
    int findFolderByName(const QvUString& name, int, const QvUString&, uint32_t& id, int& found) override {
        reached("findFolderByName");
        found = 0;
        for (const auto& [folderId, folder] : m_host.folders())
            if (folder.getFolderName().equalsIgnoreCase(name)) {
                id = folderId;
                found = 1;
            }
        return 0;
    }
    // The folder to copy, offered under its own name.
    int getCopySubjInfo(uint32_t folderId, const QvUString&, TCopySubjInfo& out) override {
        reached("getCopySubjInfo");
        auto it = m_host.folders().find(folderId);
        if (it == m_host.folders().end())
            return failed("folder " + std::to_string(folderId) + " is not here");
        out.name = it->second.getFolderName();
        out.isFound = 1;
        auto* item = new newName_t;  // the record's
        item->id = folderId;
        item->name = out.name;
        out.items.append(item);
        return 0;
    }
    int recordDeployInfo(const RWTPtrOrderedVector<subjectInfo_t>&, const RWTValOrderedVector<uint32_t>&,
                         const QvUString&, const QvUString&, unsigned, unsigned) override {
        return reached("recordDeployInfo");
    }
    void noteDeployedFolders(const RWTValOrderedVector<uint32_t>&) override {
        reached("noteDeployedFolders");
    }
    int updateDeployedMappings(RWTValOrderedVector<QvUString>&, RWTValOrderedVector<QvUString>&) override {
        return reached("updateDeployedMappings");
    }
    int updateDeployedSessions(RWTValOrderedVector<QvUString>&, RWTValOrderedVector<QvUString>&) override {
        return reached("updateDeployedSessions");
    }

    // Nothing of these kinds here: empty answers.
    int fetchShortcutIds(int, unsigned, RWTPtrOrderedVector<scInfo_t>&) override {
        return reached("fetchShortcutIds");
    }
    int listServers(RWTPtrOrderedVector<serverInfo_t>&) override { return reached("listServers"); }
    int listServerNetworks(RWTPtrOrderedVector<TObject>&) override { return reached("listServerNetworks"); }
    int listProfileResources(RWTPtrOrderedVector<TObject>&) override {
        return reached("listProfileResources");
    }
    int getMapVarPersistedValues(int, uint32_t, int, RWTValOrderedVector<uint32_t>&) override {
        return reached("getMapVarPersistedValues");
    }
    int hasWfVarPersistedValues(int, uint32_t, int, int& flag) override {
        return none(flag, "hasWfVarPersistedValues");
    }
    int hasProgramInfo(int, uint32_t, int, int& flag) override { return none(flag, "hasProgramInfo"); }
    int hasDependencyInfo(int, uint32_t, int, int& flag) override { return none(flag, "hasDependencyInfo"); }
    int hasWfSessLogs(int, uint32_t, int, int& flag) override { return none(flag, "hasWfSessLogs"); }
    int hasGlobalReferences(uint32_t, int, int, int& flag) override {
        return none(flag, "hasGlobalReferences");
    }
    int getDependentFolders(uint32_t, int, int, RWTPtrOrderedVector<subjectInfo_t>&,
                            RWTValOrderedVector<uint32_t>&, RWTPtrOrderedVector<skipInfo_t>*&) override {
        return reached("getDependentFolders");
    }
    int getDependentConnections(uint32_t, int, int, RWTPtrOrderedVector<cnxInfo_t>&) override {
        return reached("getDependentConnections");
    }
    int getDependentPlugins(int, uint32_t, int, RWTPtrOrderedVector<TRepPlugin>&) override {
        return reached("getDependentPlugins");
    }
    int getDependentServers(uint32_t, int, int, RWTPtrOrderedVector<serverInfo_t>&) override {
        return reached("getDependentServers");
    }
    int getDependentServerNetworks(uint32_t, int, int, RWTPtrOrderedVector<TObject>&) override {
        return reached("getDependentServerNetworks");
    }
    int getDependentProfResources(uint32_t, int, int, RWTPtrOrderedVector<profResourceInfo_t>&) override {
        return reached("getDependentProfResources");
    }
    int getMetaExtContainers(int, uint32_t, int, RWTPtrOrderedVector<MetaExtKey_t>&,
                             RWTPtrOrderedVector<ObjDbAssoc_t>&) override {
        return reached("getMetaExtContainers");
    }
    int updateFromMapplets(int, const RWTValOrderedVector<uint32_t>&,
                           RWTPtrOrderedVector<subjectInfo_t>&) override {
        return reached("updateFromMapplets");
    }
    int getGlobalMappletRefs(const RWTValOrderedVector<uint32_t>&,
                             RWTPtrOrderedVector<skipInfo_t>&) override {
        return reached("getGlobalMappletRefs");
    }

    // A folder that replaces one the target holds is not deployed by this host.
    int getDependentFieldIds(int, unsigned, RWTValOrderedVector<uint32_t>&) override {
        return unsupported("getDependentFieldIds");
    }
    int retainWfSessLogsOf(unsigned) override { return unsupported("retainWfSessLogsOf"); }

  private:
    static int reached(const char* operation) { return TExampleHost::reached(operation, 0); }
    static int none(int& flag, const char* operation) {
        flag = 0;
        return reached(operation);
    }
    int failed(const std::string& why) {
        setError(220, QvUString(why.c_str()));
        return -1;
    }
    int unsupported(const char* operation) {
        reached(operation);
        return failed(std::string(operation) +
                      " is not served by this host: it deploys into an empty repository only");
    }
    // The folder's rows, made once per deployment.
    int rowsOf(unsigned folder) {
        if (m_rowsFolder == folder) return 0;
        m_rows.clear();
        std::string why;
        if (m_host.folderRows(folder, m_rows, why) != 0) return failed(why);
        m_rowsFolder = folder;
        return 0;
    }

    TCopyHost& m_host;
    TCopyHost::Rows m_rows;
    unsigned m_rowsFolder = 0;
};

inline TDeployTableAccess* TCopyHost::getDeployTableAccess() {
    reached("getDeployTableAccess", 0);
    return new TCopyDeployAccess(*this);  // the deployment's
}

using Ports = std::vector<std::pair<const QvUChar*, int>>;
using Names = std::vector<std::pair<const QvUChar*, const QvUChar*>>;
constexpr int kIn = TTableField::PORT_INPUT;
constexpr int kOut = TTableField::PORT_OUTPUT;
constexpr int kInOut = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
const QvUChar* const kNumber = u"NUMBER(p) UNSIGNED";

// The folder's objects as the first save makes them; the cache owns what it holds.
class TBuilder {
  public:
    TBuilder(TCopyHost& host, TFolderCacheManager& cache) : m_host(host), m_cache(cache) {}
    std::string why;

    // Saves what the cache holds that is new or changed.
    int save(const char* what) {
        zostrstream log;
        if (m_cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) == 0) return 0;
        why = std::string("saving ") + what + ": " + log.str().toUtf8() + " " + m_host.getError().toUtf8();
        return -1;
    }

    // A relational source with numeric fields, in a definition of its own.
    TRepSource* source(const QvUChar* definition, const QvUChar* name,
                       std::initializer_list<const QvUChar*> fields) {
        std::unique_ptr<TRepDBD> dbd(new TRepDBD);
        dbd->changeReposit(&m_host);
        dbd->setName(definition);
        dbd->setDbType(kRelational, 0);
        auto* made = new TRepSource;
        made->changeReposit(&m_host);
        dbd->setSource(made);  // the definition owns the source
        TTableField* field = nullptr;
        if (made->iSetName(name, &m_cache, 0) != 0) return failed<TRepSource>(made->getError());
        for (const QvUChar* f : fields)
            if (made->iCreateFieldAt(f, kNumber, 10, 0, -1, field) != 0)
                return failed<TRepSource>(made->getError());
        attributes(*made);
        made->setNew(1);
        if (m_cache.addDbd(dbd.get()) != TFolderCacheManager::kAddHeld)
            return failed<TRepSource>(QvUString(u"the cache refused the source"));
        dbd.release();
        return made;
    }

    TRepTarget* target(const QvUChar* name, std::initializer_list<const QvUChar*> fields) {
        std::unique_ptr<TRepTarget> made(new TRepTarget);
        made->changeReposit(&m_host);
        if (made->changeDbType(kRelational) == 0)
            return failed<TRepTarget>(QvUString(u"the target could not take its database type"));
        TTableField* field = nullptr;
        if (made->iSetName(name, &m_cache, 0) != 0) return failed<TRepTarget>(made->getError());
        for (const QvUChar* f : fields)
            if (made->iCreateFieldAt(f, kNumber, 10, 0, -1, field) != 0)
                return failed<TRepTarget>(made->getError());
        attributes(*made);
        made->setNew(1);
        if (m_cache.addTarget(made.get()) != TFolderCacheManager::kAddHeld)
            return failed<TRepTarget>(QvUString(u"the cache refused the target"));
        return made.release();
    }

    // A transformation of kind W that only one mapping holds, with the ports given (ids 1, 2, ...);
    // an expression's pass-through port computes itself.
    template <class W>
    std::unique_ptr<W> transformation(const QvUString& name, const Ports& ports, const QvUChar* dataType) {
        auto made = std::make_unique<W>();
        made->changeReposit(&m_host);
        made->m_subjectId = m_host.getProjId();
        made->setName(name);
        made->m_reusable = 0;
        if (made->assignIds(&m_cache) != 0) return nullptr;
        uint32_t id = 0, expressionId = 0;
        for (const auto& [portName, portType] : ports) {
            auto* port = new TWidgetField;
            port->m_fieldId = ++id;
            port->m_name = portName;
            port->m_portType = portType;
            port->m_portOrder = id;
            port->m_tableId = made->getObjectId();
            port->setParentWidget(made.get());
            made->addField(port);
            if (port->iSetDataType(dataType, 10, 0) != 0) return nullptr;
            if constexpr (std::is_same_v<W, TExpressionWidget>)
                if (portType == kInOut) {
                    auto* pass = new TEvalObject(++expressionId, portName);
                    pass->m_outputFieldId = id;
                    pass->setParent(made.get());
                    made->addEval(pass);
                }
        }
        made->setHighestFieldId();
        attributes(*made);
        made->setNew(1);
        return made;
    }

    // An instance of kind I of the definition, placed in the mapping, which owns it.
    template <class I>
    I* place(TLoaderMapping& mapping, TRepTable* definition, const QvUString& name) {
        auto* instance = new I;
        instance->setWidget(definition);
        instance->setMapping(&mapping);
        instance->setInstanceId(mapping.nextInstanceId());
        instance->setInstanceName(name);
        instance->changeReposit(&m_host);
        attributes(*definition);
        instance->setAttributes();
        instance->setInitProps();
        mapping.add(instance);
        return instance;
    }
    // A transformation only this mapping holds, and its instance.
    template <class I, class W>
    I* own(TLoaderMapping& mapping, const QvUString& name, const Ports& ports, const QvUChar* dataType) {
        auto made = transformation<W>(name, ports, dataType);
        if (made == nullptr) return failed<I>(QvUString(u"no ids or port types for ") + name);
        mapping.add(made.get());
        return place<I>(mapping, made.release(), name);
    }

    // Links port to port, by the names of the instances' definitions' ports.
    int link(TWidgetInstance* from, TWidgetInstance* to, const Names& names) {
        for (const auto& [fromName, toName] : names) {
            TTableField* p = from->getWidget()->getField(QvUString(fromName));
            TTableField* q = to->getWidget()->getField(QvUString(toName));
            if (p == nullptr || q == nullptr) {
                why = "no port " + QvUString(p == nullptr ? fromName : toName).toUtf8();
                return -1;
            }
            auto* out = new TWidgetDependency(from->getObjectId(), p->m_fieldId, to->getObjectId(),
                                              q->m_fieldId, from);
            auto* in = new TWidgetDependency(*out);
            in->setParent(to);
            for (TWidgetDependency* d : {out, in}) {
                d->setFromField(p);
                d->setToField(q);
            }
            out->setPeer(in);
            in->setPeer(out);
            const int took = from->addDependency(out);
            if (!took) delete out;
            if (!to->addDependency(in)) delete in;
            if (!took) {
                why = "linking " + from->getInstanceName().toUtf8() + " to " + to->getInstanceName().toUtf8();
                return -1;
            }
        }
        from->prepareIOWidgetList(3);
        to->prepareIOWidgetList(3);
        return 0;
    }

    // The mapplet: its input feeds a cleaning expression that feeds its output.
    TMappletWidget* mapplet(const QvUChar* name) {
        auto made = std::make_unique<TMappletWidget>();
        made->changeReposit(&m_host);
        made->m_subjectId = m_host.getProjId();
        made->setName(name);
        made->m_reusable = 1;
        attributes(*made);
        auto* inner = new TLoaderMapping;
        made->adoptMapping(inner);  // the mapplet owns it
        inner->changeReposit(&m_host);
        inner->setSubjectId(m_host.getProjId());
        inner->setName(name);
        auto* input = own<TInputInstance, TInputWidget>(*inner, u"IN",
                                                        {{u"ORDER_ID", kOut}, {u"AMOUNT", kOut}}, u"string");
        auto* clean = own<TExpressionInstance, TExpressionWidget>(
            *inner, u"EXP_CLEAN", {{u"ORDER_ID", kInOut}, {u"AMOUNT", kInOut}}, u"string");
        auto* output = own<TOutputInstance, TOutputWidget>(*inner, u"OUT",
                                                           {{u"ORDER_ID", kIn}, {u"AMOUNT", kIn}}, u"string");
        const Names both = {{u"ORDER_ID", u"ORDER_ID"}, {u"AMOUNT", u"AMOUNT"}};
        if (input == nullptr || clean == nullptr || output == nullptr || link(input, clean, both) != 0 ||
            link(clean, output, both) != 0)
            return nullptr;
        inner->setNew(1);
        inner->setModified(1);
        made->setNew(1);
        if (made->assignIds(&m_cache) != 0)
            return failed<TMappletWidget>(QvUString(u"no id for the mapplet"));
        if (m_cache.addMapplet(made.get()) != TFolderCacheManager::kAddHeld)
            return failed<TMappletWidget>(QvUString(u"the cache refused the mapplet"));
        return made.release();
    }

    // The mapplet's ports whose names hold the words given, in the direction asked; the mapplet
    // names its ports as it is saved.
    Names mappletPorts(const TMappletWidget& mapplet, int direction, bool toMapplet) {
        Names pairs;
        if (mapplet.getPorts() == nullptr) return pairs;
        for (const TWidgetField* port : *mapplet.getPorts())
            if ((port->m_portType & direction) != 0 && !port->isDeleted())
                for (const QvUChar* word : {u"ORDER_ID", u"AMOUNT"})
                    if (port->m_name.str().find(word) != std::u16string::npos) {
                        m_kept.push_back(port->m_name);
                        pairs.push_back(toMapplet ? std::pair{word, m_kept.back().c_str()}
                                                  : std::pair{m_kept.back().c_str(), word});
                    }
        return pairs;
    }

    // The mapping: ORDERS through its qualifier and the mapplet into ORDERS_OUT, and the credit of
    // CUSTOMERS through its qualifier into the same target. Without CUSTOMERS (null), the one
    // pipeline alone: a mapping that validates, which a session can run.
    TLoaderMapping* mapping(const QvUChar* name, TRepSource* orders, TRepSource* customers,
                            TRepTarget* target, TMappletWidget* clean) {
        auto made = std::make_unique<TLoaderMapping>();
        made->changeReposit(&m_host);
        made->setSubjectId(m_host.getProjId());
        made->setName(name);
        TLoaderMapping& m = *made;
        std::vector<TRepSource*> sources = {orders};
        if (customers != nullptr) sources.push_back(customers);
        for (TRepSource* source : sources) m.add(source->getDBD());
        for (TRepSource* source : sources) m.add(source);
        for (TRepTable* shared : std::initializer_list<TRepTable*>{target, clean}) m.add(shared);
        std::vector<TWidgetInstance*> qualifiers;
        for (TRepSource* source : sources) {
            auto* from = place<TSourceInstance>(m, source, source->getName());
            Ports ports;
            Names names;
            for (TTableField* f = source->getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
                m_kept.push_back(f->getDispName());
                ports.push_back({m_kept.back().c_str(), kInOut});
                names.push_back({m_kept.back().c_str(), m_kept.back().c_str()});
            }
            auto definition =
                transformation<TDataSrcQualWidget>(QvUString(u"SQ_") + source->getName(), ports, u"decimal");
            if (definition == nullptr) return failed<TLoaderMapping>(QvUString(u"no ids for a qualifier"));
            definition->m_assocSourceId = source->getObjectId();
            definition->setAssociatedSource(source);
            m.add(definition.get());
            auto* qualifier = place<TDataSrcQualInstance>(m, definition.get(), definition->getName());
            definition.release();
            if (link(from, qualifier, names) != 0) return nullptr;
            qualifiers.push_back(qualifier);
        }
        auto* cleaned = place<TMappletInstance>(m, clean, clean->getName());
        auto* to = place<TTargetInstance>(m, target, target->getName());
        if (link(qualifiers[0], cleaned, mappletPorts(*clean, kIn, true)) != 0 ||
            link(cleaned, to, mappletPorts(*clean, kOut, false)) != 0 ||
            (customers != nullptr && link(qualifiers[1], to, {{u"CREDIT", u"CREDIT"}}) != 0))
            return nullptr;
        made->setNew(1);
        if (made->assignIds(&m_cache) != 0)
            return failed<TLoaderMapping>(QvUString(u"no id for the mapping"));
        if (m_cache.addMapping(made.get()) != TFolderCacheManager::kAddHeld)
            return failed<TLoaderMapping>(QvUString(u"the cache refused the mapping"));
        return made.release();
    }

  private:
    // A copy of the kind's attribute tree, with its defaults, as a new object of the kind has.
    void attributes(TRepTable& table) {
        if (table.getAttributes() != nullptr) return;
        if (const TRepObjectType* kind = m_host.getObjectType(table.getObjectType()))
            if (TRepObjectAttr* tree = kind->copy()) table.setAttributeTree(tree);
    }
    template <class T>
    T* failed(const QvUString& reason) {
        if (why.empty()) why = reason.toUtf8();
        return nullptr;
    }

    TCopyHost& m_host;
    TFolderCacheManager& m_cache;
    std::deque<QvUString> m_kept;  // the port names handed out point into it
};

// The fields of a table: name, data type and precision of each, in order.
inline std::string fieldsOf(const TRepTable& table) {
    std::string out;
    RWTValOrderedVector<TTableField*> fields;
    if (table.getAllFields(fields, 0) != 0) return "(no fields)";
    for (const TTableField* f : fields)
        out += " " + f->getDispName().toUtf8() + ":" + std::to_string(f->m_dataType) + ":" +
               std::to_string(f->m_precision);
    return out;
}

// A mapping by content: each instance with its definition's name, and each link from port to port.
inline std::string mappingText(const TLoaderMapping& mapping) {
    std::set<std::string> lines;
    for (TWidgetInstance* instance : mapping.getWidgetInstances()) {
        const TRepTable* definition = instance->getWidget();
        lines.insert("instance " + instance->getInstanceName().toUtf8() + " of " +
                     (definition ? definition->getDispName().toUtf8() : std::string("(none)")));
        RWTValOrderedVector<TWidgetDependency*> out;
        instance->getOutputDependencies(&out);
        for (const TWidgetDependency* d : out) {
            const TWidgetInstance* to = d->getDependentInstance(d->m_toInstanceId);
            lines.insert("link " + instance->getInstanceName().toUtf8() + "." +
                         (d->getFromField() ? d->getFromField()->getDispName().toUtf8() : "?") + " > " +
                         (to ? to->getInstanceName().toUtf8() : "?") + "." +
                         (d->getToField() ? d->getToField()->getDispName().toUtf8() : "?"));
        }
    }
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

// The objects of a folder that the mapping uses, read through a new cache of that folder.
struct FolderView {
    TRepSource* orders = nullptr;
    TRepSource* customers = nullptr;
    TRepTarget* target = nullptr;
    TMappletWidget* mapplet = nullptr;
    TLoaderMapping* mapping = nullptr;
    // The folder by content, ids left out.
    std::string text() const {
        return "source ORDERS" + fieldsOf(*orders) + "\nsource CUSTOMERS" + fieldsOf(*customers) +
               "\ntarget ORDERS_OUT" + fieldsOf(*target) + "\nmapplet MPLT_CLEAN" + fieldsOf(*mapplet) +
               "\n" + mappingText(*mapplet->getMapping()) + "mapping m_orders\n" + mappingText(*mapping);
    }
};

// 0 when each object read back is there and the mapplet came with its mapping, else -1 with why
// naming the first that is missing and the host's error.
template <size_t N>
int missingFromFolder(const std::pair<const void*, const char*> (&found)[N], unsigned folder, TCopyHost& host,
                      std::string& why, const TMappletWidget* mapplet) {
    for (const auto& [object, name] : found)
        if (object == nullptr) {
            why = std::string(name) + " is not in folder " + std::to_string(folder) + ": " +
                  host.getError().toUtf8();
            return -1;
        }
    if (mapplet->getMapping() == nullptr) {
        why = "the mapplet MPLT_CLEAN came without its mapping";
        return -1;
    }
    return 0;
}

inline int readFolder(TCopyHost& host, TFolderCacheManager& cache, FolderView& view, std::string& why) {
    const unsigned folder = cache.getSubjectId();
    const unsigned project = host.getProjId();
    host.setProjId(folder);  // look-ups by name ask the current folder
    const unsigned orders = cache.getSourceId(u"ORDERS", u"ORDERS_DB", 0),
                   customers = cache.getSourceId(u"CUSTOMERS", u"CUSTOMERS_DB", 0),
                   target = cache.getTargetId(u"ORDERS_OUT", 0),
                   mapplet = cache.getMappletId(u"MPLT_CLEAN", folder, 0),
                   mapping = cache.getMappingId(u"m_orders", folder, 0);
    view.orders = orders ? cache.getSource(orders, 0, 0, 0, 1, 1) : nullptr;
    view.customers = customers ? cache.getSource(customers, 0, 0, 0, 1, 1) : nullptr;
    view.target = target ? cache.getTarget(target, 0, 0, 0, 1, 1) : nullptr;
    view.mapplet = mapplet ? cache.getMapplet(mapplet, 0, 0, 0, 1, 1) : nullptr;
    view.mapping = mapping ? cache.getMapping(mapping, 0, 0, 0, 1, 1) : nullptr;
    host.setProjId(project);
    const std::pair<const void*, const char*> found[] = {{view.orders, "source ORDERS"},
                                                         {view.customers, "source CUSTOMERS"},
                                                         {view.target, "target ORDERS_OUT"},
                                                         {view.mapplet, "mapplet MPLT_CLEAN"},
                                                         {view.mapping, "mapping m_orders"}};
    return missingFromFolder(found, folder, host, why, view.mapplet);
}

// What differs between two tables, one line per part; empty when they are alike.
inline std::string tableDifferences(TRepTable* first, TRepTable* second) {
    TCompareTableObjects compare(TCompareTableObjects::getComparableType(first->getObjectType()), first,
                                 second, 0);
    const TDiffResults* diff = compare.compareObjects();
    if (diff == nullptr) return "the comparison gave no result";
    std::string out;
    if (diff->m_diffFlags != 0) out += " object flags " + std::to_string(diff->m_diffFlags);
    auto each = [&out](const char* part, const auto* list, auto flag) {
        if (list == nullptr) return;
        for (const auto* record : *list)
            if (flag(*record) != 0)
                out += std::string(" ") + part + " flags " + std::to_string(flag(*record));
    };
    if (diff->m_fieldDiffs != nullptr)
        for (const TFieldDiff* record : *diff->m_fieldDiffs)
            if (record->getTFieldDiffFlag() != 0) {
                QvUString one, two;
                record->getDiffFieldNames(one, two);
                out += " field " + (one.isEmpty() ? two : one).toUtf8() + " flags " +
                       std::to_string(record->getTFieldDiffFlag());
            }
    each("group", diff->m_groupDiffs, [](const TGroupDiff& r) { return r.getTGroupDiffFlag(); });
    each("index", diff->m_indexDiffs, [](const TIndexDiff& r) { return r.getIndexDiffBits(); });
    each("keyword", diff->m_keyWordDiffs, [](const TKeyWordDiff& r) { return r.getDiffFlag(); });
    each("property", diff->m_initPropDiffs,
         [](const TRepInitPropDiff& r) { return r.getTRepInitPropDiffFlag(); });
    each("attribute", diff->m_objAttrDiffs, [](const TRepObjAttrDiff& r) { return r.getObjAttrDiffFlag(); });
    each("domain", diff->m_domainDiffs,
         [](const TRepMMDMxtnDomainDiff& r) { return r.getTRepMMDMxtnDomainDiffFlag(); });
    return out;
}

// What differs between two mappings: the mapping's own flags and each instance pair that differs.
inline std::string mappingDifferences(TLoaderMapping* first, TLoaderMapping* second) {
    TCompareMappings compare(first, second);
    const TMapDiffResults* diff = compare.compareMappings();
    if (diff == nullptr || diff->m_instanceDiffs == nullptr) return "the comparison gave no result";
    std::string out;
    if (diff->m_mappingDiffFlag != 0) out += " mapping flags " + std::to_string(diff->m_mappingDiffFlag);
    for (const TInstanceDiff* pair : *diff->m_instanceDiffs)
        if (pair->getInstanceDiffFlag() != 0) {
            const TWidgetInstance* named = pair->m_instance1 ? pair->m_instance1 : pair->m_instance2;
            out += " instance " + (named ? named->getInstanceName().toUtf8() : std::string("?")) + " flags " +
                   std::to_string(pair->getInstanceDiffFlag());
        }
    return out;
}

// Every pair of the two folders' objects, named, with what differs; empty when all are alike.
inline std::string folderDifferences(const FolderView& a, const FolderView& b) {
    std::string out;
    const std::pair<const char*, std::string> pairs[] = {
        {"source ORDERS", tableDifferences(a.orders, b.orders)},
        {"source CUSTOMERS", tableDifferences(a.customers, b.customers)},
        {"target ORDERS_OUT", tableDifferences(a.target, b.target)},
        {"mapplet MPLT_CLEAN", tableDifferences(a.mapplet, b.mapplet)},
        {"the mapplet's mapping", mappingDifferences(a.mapplet->getMapping(), b.mapplet->getMapping())},
        {"mapping m_orders", mappingDifferences(a.mapping, b.mapping)}};
    for (const auto& [name, differences] : pairs)
        if (!differences.empty()) out += std::string(out.empty() ? "" : ";") + " " + name + ":" + differences;
    return out;
}

// A deployment's questions, answered as an unattended run does: go on, keeping each name offered.
inline int goOn(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    auto* question = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    if (code != DEPMSG_NOTIFY || question == nullptr) return 0;
    auto* answer = new OBJMGR_NOTIFY;  // the deployment's
    for (const newName_t* item : question->items) answer->items.append(new newName_t(*item));
    reply = answer;
    return 0;
}

// Folder sourceFolder of from deployed into the repository into, every question answered as goOn
// does; folder is then the deployed folder, found in into by its name. 0, or -1 with why.
inline int deployFolder(TCopyHost& from, TCopyHost& into, unsigned sourceFolder, const QvUString& name,
                        unsigned& folder, std::string& why) {
    into.deployFrom(&from);
    setDeployMessageFP(&goOn);
    TDeployManager manager;
    const int result = manager.copyObject(9, 0, 1, sourceFolder, &from, &into, 0);
    setDeployMessageFP(nullptr);
    if (result != 0) {
        why = "result " + std::to_string(result) + ": " + manager.getAppErrMsg().toUtf8();
        return -1;
    }
    folder = 0;
    for (const auto& [id, kept] : into.folders())
        if (kept.getFolderName() == name) folder = id;
    if (folder == 0) {
        why = "it holds no folder " + name.toUtf8();
        return -1;
    }
    return 0;
}

// A repository of the host kind given (TCopyHost or one derived from it), with folders "Sales" and
// "Sales_Copy" unless it is to start empty.
template <class Host = TCopyHost>
std::unique_ptr<Host> openRepository(const QvUChar* name, NRTS& registry, std::string& why,
                                     bool empty = false) {
    auto host = std::make_unique<Host>();
    host->setDbTypeRegistry(&registry);
    host->setCodePage(QvLocaleManager::eUTF8);  // a deployment checks that the two agree
    if (host->initDatabase(0, 0) != 0 || host->Connect(name, nullptr, 0, 0, 0, 1, 1, 0) != 0 ||
        host->initObjectTree() != 0) {
        why = "cannot set up the repository";
        return nullptr;
    }
    if (empty) return host;
    for (auto [id, folderName] : {std::pair{kFolderA, u"Sales"}, std::pair{kFolderB, u"Sales_Copy"}}) {
        TRepFolder folder;
        folder.setFolderId(id);
        folder.setFolderName(folderName);
        // A folder is its maker's: one without an owner is read-only for every user but the superuser.
        folder.setOwnerId(host->getUser()->getUserId());
        // and its maker's first group's, which an export names on the folder's line.
        if (!host->getUser()->getGroups().isEmpty())
            folder.setGroupId(host->getUser()->getGroups()[0]->getId());
        if (host->insertFolder(&folder) != 0) {
            why = "cannot make a folder";
            return nullptr;
        }
    }
    host->setProjId(kFolderA);
    return host;
}
