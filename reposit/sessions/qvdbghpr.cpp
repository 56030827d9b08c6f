/*
 * Turns a mapping and the repository's extension definitions into the debugger configuration's
 * table records, carrying over what an earlier configuration held. createDebugConfigInfo drives
 * the work: it stores the config and the mapping in members that later steps read, makes the
 * tables, then the extensions, and last the default file names. Extensions take two passes,
 * because a source table receives a copy of its qualifier's extension and so has to wait until
 * that one is built. Old records are matched to fresh definitions by type, number or name; a match
 * keeps the old choice and the rest comes from the repository.
 */
#include "reposit/sessions/qvdbghpr.h"

#include <unordered_map>
#include <utility>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/utils/qvbasename.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"

namespace {

constexpr uint32_t kQvdbghprReader = 78;
constexpr uint32_t kQvdbghprWriter = 79;
constexpr uint32_t kQvdbghprTemplateExtension = 100;
constexpr uint32_t kQvdbghprLookupExtension = 103;
// The lookup attribute that says what the lookup reads, and the subtype each answer takes.
constexpr uint32_t kQvdbghprLookupSourceAttr = 7;
constexpr uint32_t kQvdbghprDatabaseLookup = 1000;
constexpr uint32_t kQvdbghprFlatFileLookup = 1001;
constexpr uint32_t kQvdbghprSessionConfigType = 72;
constexpr uint32_t kQvdbghprSessionConfigAttr = 3;
constexpr int kQvdbghprConfigParam = 1;
constexpr int32_t kQvdbghprFileNameAttr = 9;
// Source attributes whose scope has one of these bits take the source file's name as the base.
constexpr int32_t kQvdbghprSourceFileScope = 0x1 | 0x2;
// A first reservation for the containers that use it, not a limit: they grow past it.
constexpr size_t kQvdbghprHoldingCapacity = 64;

// The first table of the list with the key, taken out of it; null when none.
std::unique_ptr<QvTableInfo> qvdbghprTake(QvDebuggerHelper::TableList& list, uint32_t key) {
    // Null entries are stepped over. The table is moved out before the erase, since erasing first
    // would destroy it, and the return follows at once because the erase invalidates the iterator.
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it && (*it)->getKey() == key) {
            std::unique_ptr<QvTableInfo> taken = std::move(*it);
            list.erase(it);
            return taken;
        }
    return nullptr;
}

// Lends the table and leaves it in the list, unlike qvdbghprTake, so the pointer holds good for as
// long as the list keeps that entry.
QvTableInfo* qvdbghprFind(QvDebuggerHelper::TableList& list, uint32_t key) {
    for (const std::unique_ptr<QvTableInfo>& table : list)
        if (table && table->getKey() == key) return table.get();
    return nullptr;
}

}  // namespace

QvDebuggerHelper::QvDebuggerHelper(TRepositoryBase* repository) : m_repository(repository) {
    QVASSERT(repository != nullptr);
}

// ==== tables ====

void QvDebuggerHelper::collectInstances(const TLoaderMapping* mapping, InstanceList& targets,
                                        InstanceList& qualifiers, InstanceList& sources,
                                        InstanceList& lookups, InstanceList& customs) const {
    // Appends to out and clears nothing, which lets the loop below gather five qualifier types
    // into one list.
    auto collect = [mapping](uint32_t type, InstanceList& out) {
        RWTValOrderedVector<TWidgetInstance*> found;
        mapping->getInstancesOfType(found, type);
        for (TWidgetInstance* instance : found) out.push_back(instance);
    };
    collect(kSourceType, sources);
    collect(kTargetType, targets);
    for (uint32_t type : {kDSQType, kERPDSQType, kXMLDSQType, kSDKDSQType, kMQDSQType})
        collect(type, qualifiers);
    // A normalizer counts as a qualifier when it is a generated one. Any other normalizer is left
    // out of the lists and so gets no table.
    InstanceList normalizers;
    collect(kNormalizerType, normalizers);
    for (TWidgetInstance* normalizer : normalizers)
        if (normalizer != nullptr && normalizer->isGeneratedDSQ()) qualifiers.push_back(normalizer);
    collect(kLookupType, lookups);
    collect(kCustomType, customs);
}

int QvDebuggerHelper::createDebugConfigInfo(QvDebuggerConfig* config, uint32_t first, uint32_t second,
                                            TLoaderMapping* mapping) {
    QVASSERT(first != 0 && second != 0);
    if (!QVASSERT(config != nullptr)) return -1;
    m_config = config;
    // This refusal comes before the config's tables are taken, so a missing or invalid mapping
    // leaves the earlier tables where they are.
    if (mapping == nullptr || !mapping->isValid()) return -1;
    m_mapping = mapping;

    // The old tables move to holding, and generateDebugTables takes back those whose instance
    // still exists. Whatever remains, such as the table of a deleted instance, is freed when
    // holding goes out of scope.
    TableList holding = config->takeTables();
    // Adds the tables of one mapping in a fixed order: targets, qualifiers, sources, lookups,
    // customs. The mapplet id becomes part of each key, and 0 stands for instances placed directly
    // in the mapping.
    auto generateAll = [this, &holding](const TLoaderMapping* from, uint32_t mappletId) {
        InstanceList targets, qualifiers, sources, lookups, customs;
        collectInstances(from, targets, qualifiers, sources, lookups, customs);
        for (const InstanceList* list : {&targets, &qualifiers, &sources, &lookups, &customs})
            generateDebugTables(holding, *list, mappletId);
    };
    generateAll(mapping, 0);

    // The list of expanded mapplets is rebuilt so that ids no longer in the mapping drop out. With
    // 5 and 9 expanded before and mapplet instances 5 and 7 present now, the result is 5 alone: 9
    // is gone and 7 was not expanded. The clear matters because a moved-from vector has no
    // guaranteed content.
    const std::vector<uint32_t> expanded = std::move(config->getExpandedMapplets());
    config->getExpandedMapplets().clear();
    const std::unordered_set<uint32_t> wasExpanded(expanded.begin(), expanded.end());
    RWTValOrderedVector<TWidgetInstance*> mapplets;
    mapping->getInstancesOfType(mapplets, kMappletType);
    for (TWidgetInstance* instance : mapplets) {
        auto* mappletInstance = dynamic_cast<TMappletInstance*>(instance);
        auto* mapplet = mappletInstance != nullptr
                            ? dynamic_cast<TMappletWidget*>(mappletInstance->getWidget())
                            : nullptr;
        // A mapplet instance without a usable definition is reported and passed over; the
        // remaining ones still get their tables.
        if (!QVASSERT(mapplet != nullptr && mapplet->getMapping() != nullptr)) continue;
        generateAll(mapplet->getMapping(), mappletInstance->getObjectId());
        if (wasExpanded.count(mappletInstance->getObjectId()) != 0)
            config->getExpandedMapplets().push_back(mappletInstance->getObjectId());
    }
    // Extensions come before file names, because the names are written into attributes of those
    // extensions. A failure here turns the result into -1, but the file names are still set for
    // whatever extensions were built.
    const int result = createDefaultExtensions() == 0 ? -1 : 0;
    setupDefaultFilenames();
    return result;
}

// Makes or refreshes one table for each instance. A table found in holding under the same key is
// reused, so its chosen extension type and its extension records survive, while the fields that
// describe the mapping are written again from the instance.
void QvDebuggerHelper::generateDebugTables(TableList& holding, const InstanceList& instances,
                                           uint32_t mappletId) {
    for (TWidgetInstance* instance : instances) {
        if (!QVASSERT(instance != nullptr && instance->getWidget() != nullptr)) continue;
        TRepTable* definition = instance->getWidget();
        const uint32_t key = QvTableInfo::makeKey(mappletId, instance->getObjectId());
        std::unique_ptr<QvTableInfo> table = qvdbghprTake(holding, key);
        if (!table) table = std::make_unique<QvTableInfo>(key, 0);
        // The plain pointer is taken before release hands the table to the config, and the rest of
        // the loop fills the table through it.
        QvTableInfo* record = table.get();
        m_config->addTableInfo(table.release());
        record->setWidgetType(instance->getWidgetType());
        record->setTableDefId(definition->getObjectId());
        RWTValOrderedVector<uint32_t> dbTypes;
        instance->getAllDbTypes(dbTypes);
        // The database types must be in place before setupValidExtensionTypes runs below, since
        // that method reads them from the table to list reader and writer choices.
        record->getDbTypes().assign(dbTypes.begin(), dbTypes.end());
        // A definition reached through a shortcut shows the shortcut's name; the table is named
        // after the object the shortcut refers to.
        const TRepShortCut* shortcut = definition->getShortcutObject();
        record->setParam(QvTableInfo::kDefinitionName,
                         shortcut != nullptr ? shortcut->m_name : definition->getName());
        // The name is looked up through m_mapping by key, so an instance inside a mapplet shows as
        // the mapplet's name, a dot and its own name.
        record->setParam(QvTableInfo::kInstanceName, getInstanceName(key));
        record->setParam(QvTableInfo::kGroupCount, QvUString::format(u"%d", definition->getGroupCount()));
        setupValidExtensionTypes(record, instance);
    }
}

// Fills the table's list of extension types the user may pick from, and settles which one is
// chosen. The instance's extension type decides how the repository is asked: per database type for
// readers and writers, per template for customs, per widget type for the rest.
void QvDebuggerHelper::setupValidExtensionTypes(QvTableInfo* table, TWidgetInstance* instance) {
    if (!QVASSERT(m_repository != nullptr && instance != nullptr && table != nullptr)) return;
    table->getExtnTypes().clear();
    const uint32_t extensionType = instance->getExtensionType();
    // An instance whose kind has no extension ends with an empty choice list, and its extension
    // records are not touched.
    if (extensionType == 0) return;
    int matched = 0;
    int isDefault = 0;
    RWTPtrOrderedVector<TExtensionType> subtypes;
    // Destroys the listed subtypes on every way out of the method, early returns included. The
    // table keeps its own QvTableExtnType values, so nothing in it refers to them afterwards.
    struct Owned {
        RWTPtrOrderedVector<TExtensionType>& list;
        ~Owned() { list.clearAndDestroy(); }
    } owned{subtypes};
    if (extensionType == kQvdbghprReader || extensionType == kQvdbghprWriter) {
        // Only the last database type's outcome counts.
        for (int dbType : table->getDbTypes()) {
            // The subtypes of the previous database type are freed before the next listing. Their
            // choices have already been added to the table, so the choices of several database
            // types build up there.
            subtypes.clearAndDestroy();
            // The debugger offers the choices that could be listed; a kind that cannot be
            // listed offers none, and the user picks from what is shown.
            (void)m_repository->listExtensionSubTypesForDbType(dbType, extensionType, subtypes);
            createQvDebugExtensions(table, subtypes, matched, isDefault);
        }
    } else if (extensionType == kQvdbghprTemplateExtension) {
        auto* widget = dynamic_cast<TRepWidget*>(instance->getWidget());
        if (!QVASSERT(widget != nullptr && instance->getWidgetType() == kCustomType)) return;
        const uint32_t templateId = widget->getObjectSubType();
        if (templateId == 0) return;
        (void)m_repository->listExtensionSubTypesForTemplate(templateId, subtypes);  // choices only, as above
        createQvDebugExtensions(table, subtypes, matched, isDefault);
    } else if (TRepObjectType::isWidget(instance->getWidgetType())) {
        (void)m_repository->listExtensionSubTypesForWidget(instance->getWidgetType(), subtypes);  // as above
        if (subtypes.isEmpty()) return;
        if (extensionType == kQvdbghprLookupExtension) {
            TRepObjectAttr* root = instance->getAttributeRoot(0);
            TRepObjectAttr* source = root != nullptr ? root->find(kQvdbghprLookupSourceAttr) : nullptr;
            QVASSERT(source != nullptr);
            // A lookup gets the one subtype that fits what it reads. The value "Flat File" selects
            // 1001; any other value, or a missing attribute, selects 1000.
            const uint32_t wanted = source != nullptr && source->getAttrValue() == u"Flat File"
                                        ? kQvdbghprFlatFileLookup
                                        : kQvdbghprDatabaseLookup;
            // Runs from the last index down, since a removal shifts the entries behind it. With
            // three entries i takes 2, 1 and 0; the test compares before it decrements, so the
            // unsigned index ends the loop correctly and an empty list is not entered.
            for (size_t i = subtypes.entries(); i-- > 0;)
                if (subtypes[i] == nullptr || subtypes[i]->getExtnSubType() != wanted)
                    delete subtypes.removeAt(i);
            // The link value has to be non-zero because createQvDebugExtensions takes it as the
            // mark of a default. With 0 a new lookup table would be left without a chosen
            // extension.
            QVASSERT(subtypes.entries() == 1 && subtypes[0]->getLinkValue() != 0);
        }
        createQvDebugExtensions(table, subtypes, matched, isDefault);
    } else {
        return;
    }
    // The earlier choice is no longer on offer, so its records are dropped here.
    // createExtensionObject then finds nothing to merge and builds the extension afresh from the
    // repository.
    if (!matched) table->getExtensions().clear();
}

// Adds the offered subtypes to the table's choices and picks one. The earlier choice wins if it is
// offered; otherwise a subtype with a non-zero link value is taken as the default. Both flags
// restart at 0 in each call, so a caller that loops sees the last call's outcome.
void QvDebuggerHelper::createQvDebugExtensions(QvTableInfo* table,
                                               const RWTPtrOrderedVector<TExtensionType>& subtypes,
                                               int& matched, int& isDefault) {
    matched = 0;
    isDefault = 0;
    // The choice is copied before the loop because setExtension changes it. Say B was chosen and
    // the offers are A with link value 1, then B: A is set as a default first, and B still matches
    // the copied name and replaces it.
    const uint32_t chosenType = table->getExtnType();
    const QvUString chosenName = table->getSubtypeName();
    for (const TExtensionType* subtype : subtypes) {
        if (!QVASSERT(subtype != nullptr)) continue;
        QvTableExtnType offered(subtype->getExtnType(), subtype->getExtnSubType(), subtype->getName(),
                                subtype->getLinkValue());
        if (offered.getType() == chosenType && offered.getName() == chosenName) {
            table->setExtension(offered.getType(), offered.getSubtype(), offered.getName());
            matched = 1;
        } else if (offered.getLinkValue() != 0 && !matched) {
            table->setExtension(offered.getType(), offered.getSubtype(), offered.getName());
            isDefault = 1;
        }
        std::vector<QvTableExtnType>& allowed = table->getExtnTypes();
        // The same subtype can be offered for more than one database type, so an offer equal to
        // one already listed is not added again.
        bool listed = false;
        for (const QvTableExtnType& existing : allowed) listed = listed || existing == offered;
        if (!listed) allowed.push_back(offered);
    }
}

// ==== extensions ====

int QvDebuggerHelper::createDefaultExtensions() {
    if (!QVASSERT(m_config != nullptr)) return 0;
    if (m_config->getTables().empty()) return 1;
    TableList holding;
    holding.reserve(kQvdbghprHoldingCapacity);
    // The order of the two calls is fixed: the first fills holding with the old source tables,
    // gives the other tables their extensions and records each qualifier's source keys, and the
    // second reads all three. If the first fails, the second is not run.
    return setupTableExtensions(holding) && setupSourceExtensions(holding) ? 1 : 0;
}

int QvDebuggerHelper::setupTableExtensions(TableList& holding) {
    holding.clear();
    for (const std::unique_ptr<QvTableInfo>& table : m_config->getTables()) {
        // A source table gets no extension of its own in this pass. Its old state is copied to
        // holding, so setupSourceExtensions can bring back the user's values after the records
        // here are cleared.
        if (isSourceExtension(table.get())) {
            holding.emplace_back(table->deepCopy());
            table->getExtensions().clear();
            continue;
        }
        createExtensionObject(table.get());
        // The keys are stored on the qualifier's table. setupSourceExtensions and
        // updateSourceExtension use them to reach the source tables.
        if (isDSQExtension(table.get())) getSourcesForDSQ(table->getSourceKeys(), table.get());
    }
    return 1;
}

// Gives each source a copy of the extension of the qualifier that reads it, marked with that
// qualifier's key. A source read by two qualifiers ends with two extensions, while its own chosen
// type is that of the qualifier handled last.
int QvDebuggerHelper::setupSourceExtensions(TableList& holding) {
    for (const std::unique_ptr<QvTableInfo>& qualifier : m_config->getTables()) {
        if (!isDSQExtension(qualifier.get())) continue;
        // A qualifier without an extension ends the whole pass with 0, which createDebugConfigInfo
        // reports as -1. It arises, for example, when the qualifier had no extension types to
        // choose from.
        if (qualifier->getExtensions().empty() || qualifier->getExtensions().front() == nullptr) return 0;
        const QvTableExtn& shared = *qualifier->getExtensions().front();
        for (uint32_t sourceKey : qualifier->getSourceKeys()) {
            QvTableInfo* source = m_config->getTableInfo(sourceKey);
            if (!QVASSERT(source != nullptr)) continue;
            auto copy = std::make_unique<QvTableExtn>(shared);
            copy->setOwnerKey(qualifier->getKey());
            // The pointer is taken before the copy moves into the source's list; the merge below
            // writes through it.
            QvTableExtn* fresh = copy.get();
            source->getExtensions().push_back(std::move(copy));
            source->setExtension(qualifier->getExtnType(), qualifier->getExtnSubtype(),
                                 qualifier->getSubtypeName());
            // Looks up the source's state from before this run. A source that is new to the
            // configuration has none and keeps the qualifier's values unchanged.
            const QvTableInfo* before = qvdbghprFind(holding, sourceKey);
            if (before == nullptr) continue;
            for (const std::unique_ptr<QvTableExtn>& earlier : before->getExtensions())
                if (earlier && earlier->getOwnerKey() == qualifier->getKey() &&
                    earlier->getType() == fresh->getType() && earlier->getName() == fresh->getName()) {
                    mergeSrcAttrs(*earlier, *fresh);
                    mergeSrcCnxRefs(*earlier, *fresh);
                    break;
                }
        }
    }
    return 1;
}

// Leaves the table with one extension of its chosen type, or with none if there is no choice or no
// definition. An old record of the same type and name is merged; the other old records are freed
// when the method returns.
void QvDebuggerHelper::createExtensionObject(QvTableInfo* table) {
    if (!QVASSERT(table != nullptr && m_repository != nullptr)) return;
    std::vector<std::unique_ptr<QvTableExtn>> aside = std::move(table->getExtensions());
    table->getExtensions().clear();
    if (table->getExtnTypes().empty()) return;
    // The id is new on each build, also for a merged record. Copies for the source tables are
    // therefore made after this step, as updateSourceExtension finds them by this id.
    const uint32_t extensionId = nextExtensionId();
    TRepSessionExtension* definition =
        m_repository->getExtensionObject(table->getExtnType(), table->getExtnSubtype());
    if (!QVASSERT(definition != nullptr)) return;
    // Merging and converting set a default connection on the extension's references. They are
    // given this local copy to work on, not the repository's definition.
    TRepSessionExtension copy;
    copy.changeReposit(m_repository);
    if (copy.copyObject(definition, 0, nullptr) != 1) return;
    std::unique_ptr<QvTableExtn> record;
    // The probe carries just the type and the name, the two values by which an old record is
    // recognised.
    QvTableExtn probe;
    probe.setType(copy.getExtnType());
    probe.setName(copy.getName());
    for (auto it = aside.begin(); it != aside.end(); ++it)
        if (*it && **it == probe) {
            record = std::move(*it);
            aside.erase(it);
            break;
        }
    if (record) {
        mergeExtn(record.get(), &copy);
    } else {
        record = std::make_unique<QvTableExtn>();
        record->setType(copy.getExtnType());
        record->setName(copy.getName());
        record->setDescription(copy.getDescription());
        deepExtnConv(record.get(), &copy);
    }
    // Set for merged and new records alike, since mergeExtn touches neither the subtype nor the
    // id.
    record->setSubtype(copy.getExtnSubType());
    record->setExtnId(extensionId);
    table->getExtensions().push_back(std::move(record));
}

// Switches a table to another subtype of its current extension type and returns 0, or -1 when
// refused. The attributes and connection references are rebuilt from the new definition, so values
// entered for the old subtype are not carried over.
int QvDebuggerHelper::changeExtensionType(QvTableInfo* table, uint32_t subtype) {
    if (!QVASSERT(table != nullptr)) return -1;
    // A source's extension is a copy of its qualifier's, so it cannot be changed on its own; the
    // change has to be made on the qualifier.
    if (isSourceExtension(table)) return -1;
    TRepSessionExtension* definition =
        m_repository != nullptr ? m_repository->getExtensionObject(table->getExtnType(), subtype) : nullptr;
    if (!QVASSERT(definition != nullptr)) return -1;
    table->setExtnSubtype(subtype);
    table->setSubtypeName(definition->getName());
    if (!QVASSERT(!table->getExtensions().empty() && table->getExtensions().front() != nullptr)) return -1;
    // The record is changed in place and keeps its extension id. updateSourceExtension depends on
    // that to find the matching copies on the sources.
    QvTableExtn* extension = table->getExtensions().front().get();
    extension->setType(definition->getExtnType());
    extension->setSubtype(definition->getExtnSubType());
    extension->setName(definition->getName());
    extension->setDescription(definition->getDescription());
    TRepSessionExtension copy;
    copy.changeReposit(m_repository);
    if (copy.copyObject(definition, 0, nullptr) == 1) deepExtnConv(extension, &copy);
    // File names are set before the sources are updated, so that the copies receive the finished
    // names.
    setupDefaultFilenamesForExtn(table, extension);
    if (isDSQExtension(table)) updateSourceExtension(table);
    return 0;
}

// Passes a changed qualifier extension on to the sources it reads. The copy is found by extension
// id and not by position, because a source may also hold extensions that came from other
// qualifiers.
void QvDebuggerHelper::updateSourceExtension(QvTableInfo* qualifier) {
    if (qualifier->getExtensions().empty() || qualifier->getExtensions().front() == nullptr) return;
    const QvTableExtn& shared = *qualifier->getExtensions().front();
    for (uint32_t sourceKey : qualifier->getSourceKeys()) {
        QvTableInfo* source = m_config != nullptr ? m_config->getTableInfo(sourceKey) : nullptr;
        if (!QVASSERT(source != nullptr)) continue;
        for (const std::unique_ptr<QvTableExtn>& extension : source->getExtensions())
            if (extension && extension->getExtnId() == shared.getExtnId()) {
                extension->deepExtnCopy(shared);
                source->setExtnSubtype(extension->getSubtype());
                source->setSubtypeName(extension->getName());
            }
    }
}

// ==== default file names ====

void QvDebuggerHelper::setupDefaultFilenames() {
    if (m_config == nullptr) return;
    for (const std::unique_ptr<QvTableInfo>& table : m_config->getTables())
        for (const std::unique_ptr<QvTableExtn>& extension : table->getExtensions())
            if (QVASSERT(extension != nullptr)) setupDefaultFilenamesForExtn(table.get(), extension.get());
}

// Puts a base name in front of each unmodified file name attribute, whose value serves as the
// ending. For an instance Orders and three attributes with the value .out, the results are
// orders.out, orders1.out and orders2.out. The counter runs on across the attributes of one
// extension and starts again at 1 for the next.
void QvDebuggerHelper::setupDefaultFilenamesForExtn(QvTableInfo* table, QvTableExtn* extension) {
    if (!QVASSERT(table != nullptr && extension != nullptr)) return;
    std::unordered_set<std::u16string> given;
    given.reserve(kQvdbghprHoldingCapacity);
    uint32_t counter = 1;
    // The instance name is a name, not a path: separators and parent steps are taken out so that
    // a default file name stays inside the run's directory.
    QvUString instanceBase = table->getParamValue(QvTableInfo::kInstanceName).toLower();
    std::u16string cleaned;
    for (QvUChar c : instanceBase.str())
        if (c != u'/' && c != u'\\') cleaned.push_back(c);
    // Separators are removed before this search, because taking them out can bring two dots
    // together: "./." becomes "..". The search starts over after each erase for the same reason,
    // so "a....b" becomes "a..b" and then "ab".
    for (size_t at = cleaned.find(u".."); at != std::u16string::npos; at = cleaned.find(u".."))
        cleaned.erase(at, 2);
    instanceBase = QvUString(cleaned.c_str());
    for (const std::unique_ptr<QvRepObjectAttr>& attribute : extension->getAttrs()) {
        // mergeAttr marks the records it carries over as modified, and this test passes over them.
        // Without it a value such as orders.out, kept from an earlier run, would get the base name
        // a second time.
        if (!attribute || attribute->getModified() != 0 || attribute->getAttrType() != kQvdbghprFileNameAttr)
            continue;
        QvUString base = instanceBase;
        if (isSourceExtension(table) && (attribute->getScope() & kQvdbghprSourceFileScope) != 0) {
            uint32_t mappletId = 0;
            TWidgetInstance* instance = getInstance(table->getKey(), 1, mappletId);
            auto* source = instance != nullptr ? dynamic_cast<TRepSource*>(instance->getWidget()) : nullptr;
            // If the source definition cannot be reached, this is reported and the cleaned
            // instance name stays as the base.
            if (QVASSERT(source != nullptr)) base = Portable_baseName(source->getPathText());
        }
        const QvUString value = attribute->getValue();
        QvUString name = base + value;
        // Raised until the name is new, so no two attributes share one.
        while (given.count(name.str()) != 0) name = base + QvUString::format(u"%u", counter++) + value;
        attribute->setValue(name);
        given.insert(name.str());
    }
}

// ==== records from the repository's objects ====

void QvDebuggerHelper::convert(QvRepObjectAttr* record, const TRepObjectAttr* node) {
    if (!QVASSERT(record != nullptr && node != nullptr)) return;
    record->setGroupId(node->getAttrGroupId());
    record->setAttrId(node->getAttrId());
    record->setAttrType(node->getAttrType());
    record->setDataType(node->getAttrDataType());
    // A password value is kept as the node holds it: encoded.
    record->setValue(node->getAttrValue());
    record->setName(node->getAttrName());
    record->setComments(node->getComments());
    // The position in this array is the word index handed to setWord, so the order has to agree
    // with the record's own word indexes. Inserting an entry in the middle would shift every word
    // after it.
    const int32_t words[QvRepObjectAttr::kWordCount] = {
        node->getAttrScope(),   node->getOverrideScope(),
        node->isValid(),        node->getCheckState(0),
        node->getCheckState(1), node->getCheckState(2),
        node->getCheckState(3), node->getCheckState(4),
        node->getAux(),         static_cast<int32_t>(node->getGroupInfo()),
        node->getMinValue(),    node->getMaxValue(),
    };
    for (int i = 0; i < QvRepObjectAttr::kWordCount; ++i) record->setWord(i, words[i]);
    record->setTailWord(0, static_cast<int32_t>(node->getCategoryInfo()));
    record->setTailWord(QvRepObjectAttr::kRefLevel, static_cast<int32_t>(node->getRefLevel()));
    record->setTailWord(2, static_cast<int32_t>(node->getVersion()));
    record->setFlags(node->getFlags());
    record->setVarPrefix(node->getVarPrefix());
    // The list is emptied first because mergeAttr passes in records that are already filled; their
    // values would otherwise appear twice. A node without multiple values leaves it empty.
    record->getMultiValues().clear();
    if (const TRepMultiValueList* values = node->getMultiValues())
        for (const TRepMultivaluedAttr* value : *values)
            if (value != nullptr) record->getMultiValues().emplace_back(value->getIndex(), value->getValue());
}

// Refreshes a kept record from the definition while its value and name stay. It also marks the
// record as modified, which keeps setupDefaultFilenamesForExtn from changing the value.
void QvDebuggerHelper::mergeAttr(QvRepObjectAttr* record, const TRepObjectAttr* node) {
    if (!QVASSERT(record != nullptr)) return;
    const QvUString value = record->getValue();
    const QvUString name = record->getName();
    convert(record, node);
    record->setValue(value);
    record->setName(name);
    record->setModified(1);
}

void QvDebuggerHelper::convert(QvTableCnxRef* record, TRepCnxRef* reference) {
    if (!QVASSERT(record != nullptr && reference != nullptr)) return;
    // Comes first because it may put a default connection on the reference, and the connection's
    // name is read from the reference further down.
    setDefaultConnection(reference);
    record->setCnxNumber(reference->getConnectionNumber());
    record->setRefName(reference->getName());
    record->setRequired(reference->getIsRequired());
    record->setSecondText(reference->getVarPrefix());
    record->setCnxId(reference->getConnectionId());
    record->setVariable(reference->getVariable());
    record->setCnxType(reference->getConnectionType());
    record->setCnxSubtype(reference->getConnectionSubType());
    record->setRefLevel(reference->getReferenceLevel());
    record->setFlags(reference->getFlags());
    if (reference->getConnection() != nullptr) record->setCnxName(reference->getConnection()->getDispName());
    record->getCnxTypes().clear();
    if (QVASSERT(reference->getAllowedTypes() != nullptr))
        for (const TRepCnxType* type : *reference->getAllowedTypes())
            if (QVASSERT(type != nullptr))
                record->getCnxTypes().emplace_back(type->getCnxType(), type->getCnxSubtype(),
                                                   type->getBitOptions());
}

// Refreshes a kept connection reference. The allowed types follow the definition in any case; the
// connection stays the user's if the repository still has one with that name and type, and
// otherwise falls back to the reference's own.
void QvDebuggerHelper::mergeCnxRef(QvTableCnxRef* record, TRepCnxRef* reference) {
    if (!QVASSERT(record != nullptr && reference != nullptr)) return;
    setDefaultConnection(reference);
    record->getCnxTypes().clear();
    if (reference->getAllowedTypes() != nullptr)
        for (const TRepCnxType* type : *reference->getAllowedTypes())
            if (type != nullptr)
                record->getCnxTypes().emplace_back(type->getCnxType(), type->getCnxSubtype(),
                                                   type->getBitOptions());
    std::unique_ptr<TRepConnection> named(checkConnection(record->getCnxName(), record->getCnxType()));
    if (named) {
        // The connection is recognised by name and type, so its id and subtype are read again: one
        // deleted and created anew under the same name would carry another id.
        record->setCnxId(named->getObjectId());
        record->setCnxSubtype(named->getObjectSubType());
    } else {
        record->setCnxNumber(reference->getConnectionNumber());
        record->setRefName(reference->getName());
        record->setCnxId(reference->getConnectionId());
        record->setVariable(reference->getVariable());
        record->setCnxType(reference->getConnectionType());
        record->setCnxSubtype(reference->getConnectionSubType());
        // The name is emptied when the reference has no connection, so the record does not go on
        // showing one that could not be found.
        record->setCnxName(reference->getConnection() != nullptr ? reference->getConnection()->getDispName()
                                                                 : QvUString());
    }
    record->setRequired(reference->getIsRequired());
    record->setSecondText(reference->getVarPrefix());
    record->setRefLevel(reference->getReferenceLevel());
}

// Rebuilds the record's two lists in the extension's order, reusing old records where they match.
// With old references 1 A and 2 B and new ones 2 B and 3 C, B is merged, C is converted, and A is
// freed on return.
void QvDebuggerHelper::mergeExtn(QvTableExtn* record, TRepSessionExtension* extension) {
    if (!QVASSERT(record != nullptr && extension != nullptr)) return;
    std::vector<std::unique_ptr<QvTableCnxRef>> oldRefs = std::move(record->getCnxRefs());
    record->getCnxRefs().clear();
    if (extension->getCnxRefs() != nullptr)
        for (TRepCnxRef* reference : *extension->getCnxRefs()) {
            if (!QVASSERT(reference != nullptr)) continue;
            std::unique_ptr<QvTableCnxRef> kept;
            for (auto it = oldRefs.begin(); it != oldRefs.end(); ++it)
                if (*it && (*it)->getCnxNumber() == reference->getConnectionNumber() &&
                    (*it)->getRefName() == reference->getName()) {
                    kept = std::move(*it);
                    // The used entry leaves the old list, so a second reference with the same
                    // number and name cannot match it again.
                    oldRefs.erase(it);
                    break;
                }
            if (kept) {
                mergeCnxRef(kept.get(), reference);
            } else {
                kept = std::make_unique<QvTableCnxRef>();
                convert(kept.get(), reference);
            }
            record->getCnxRefs().push_back(std::move(kept));
        }
    // Old attribute records by name, so that a long list is matched in one pass.
    std::vector<std::unique_ptr<QvRepObjectAttr>> oldAttrs = std::move(record->getAttrs());
    record->getAttrs().clear();
    // Names may repeat, hence a multimap from name to position in oldAttrs. The positions stay
    // valid because entries of oldAttrs are moved out but not erased.
    std::unordered_multimap<std::u16string, size_t> byName;
    for (size_t i = 0; i < oldAttrs.size(); ++i)
        if (oldAttrs[i]) byName.emplace(oldAttrs[i]->getName().str(), i);
    TRepObjectAttr* root = extension->getAttributeRoot(0);
    if (root == nullptr) return;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(root->flattenTree());
    if (!flat) return;
    for (const TRepObjectAttr* node : *flat) {
        if (!QVASSERT(node != nullptr)) continue;
        std::unique_ptr<QvRepObjectAttr> kept;
        auto range = byName.equal_range(node->getAttrName().str());
        // The list size stands for no match. Among old records of the same name the lowest unused
        // position is taken, as the map promises no order. With two old records at 2 and 5, the
        // first node takes 2, the second 5, and a third gets a new record.
        size_t best = oldAttrs.size();
        for (auto it = range.first; it != range.second; ++it)
            if (oldAttrs[it->second] && it->second < best) best = it->second;
        if (best < oldAttrs.size()) {
            kept = std::move(oldAttrs[best]);
            mergeAttr(kept.get(), node);
        } else {
            kept = std::make_unique<QvRepObjectAttr>();
            convert(kept.get(), node);
        }
        record->getAttrs().push_back(std::move(kept));
    }
}

// Carries just the values over, matched by name; everything else stays as copied from the
// qualifier. If the earlier extension repeats a name, its first value is used for each fresh
// attribute of that name, since emplace does not replace an entry.
void QvDebuggerHelper::mergeSrcAttrs(const QvTableExtn& earlier, QvTableExtn& fresh) {
    std::unordered_map<std::u16string, const QvRepObjectAttr*> byName;
    for (const std::unique_ptr<QvRepObjectAttr>& attribute : earlier.getAttrs())
        if (attribute) byName.emplace(attribute->getName().str(), attribute.get());
    for (const std::unique_ptr<QvRepObjectAttr>& attribute : fresh.getAttrs()) {
        if (!attribute) continue;
        auto it = byName.find(attribute->getName().str());
        if (it != byName.end()) attribute->setValue(it->second->getValue());
    }
}

// Brings back the user's connection on a source's fresh copy. References are paired by number and
// name, and the first pair settles it: if the repository no longer has that connection, the one
// copied from the qualifier stays.
void QvDebuggerHelper::mergeSrcCnxRefs(const QvTableExtn& earlier, QvTableExtn& fresh) {
    for (const std::unique_ptr<QvTableCnxRef>& reference : fresh.getCnxRefs()) {
        if (!reference) continue;
        for (const std::unique_ptr<QvTableCnxRef>& before : earlier.getCnxRefs()) {
            if (!before || before->getCnxNumber() != reference->getCnxNumber() ||
                before->getRefName() != reference->getRefName())
                continue;
            std::unique_ptr<TRepConnection> named(
                checkConnection(before->getCnxName(), before->getCnxType()));
            if (named) {
                reference->setCnxName(before->getCnxName());
                reference->setCnxType(before->getCnxType());
                reference->setCnxId(named->getObjectId());
                reference->setCnxSubtype(named->getObjectSubType());
            }
            break;
        }
    }
}

// Replaces the record's attributes and connection references with new ones made from the
// extension. Unlike mergeExtn it keeps no earlier value, which suits a new record or a change of
// subtype.
void QvDebuggerHelper::deepExtnConv(QvTableExtn* record, TRepSessionExtension* extension) {
    if (!QVASSERT(record != nullptr && extension != nullptr)) return;
    record->cleanAttrList();
    if (TRepObjectAttr* root = extension->getAttributeRoot(0)) {
        // The unique_ptr frees the flattened vector; the nodes in it still belong to the
        // extension's tree.
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(root->flattenTree());
        if (flat)
            for (const TRepObjectAttr* node : *flat) {
                auto attribute = std::make_unique<QvRepObjectAttr>();
                convert(attribute.get(), node);
                record->getAttrs().push_back(std::move(attribute));
            }
    }
    record->cleanCnxRefList();
    if (extension->getCnxRefs() != nullptr)
        for (TRepCnxRef* reference : *extension->getCnxRefs()) {
            auto made = std::make_unique<QvTableCnxRef>();
            convert(made.get(), reference);
            record->getCnxRefs().push_back(std::move(made));
        }
}

// ==== connections ====

int QvDebuggerHelper::setDefaultConnection(TRepCnxRef* reference) {
    if (!QVASSERT(reference != nullptr && m_repository != nullptr)) return 0;
    // The default types stay the reference's.
    RWTPtrSortedVector<TRepCnxType> defaults;
    reference->getDefaultCnxTypes(defaults);
    uint32_t listedType = 0;
    RWTPtrOrderedVector<TGenericObject> connections;
    struct OwnedList {
        RWTPtrOrderedVector<TGenericObject>& list;
        ~OwnedList() { list.clearAndDestroy(); }
    } ownedConnections{connections};
    for (const TRepCnxType* type : defaults) {
        if (type == nullptr) continue;
        // Connections are listed per type, so neighbouring defaults that differ just in subtype
        // share one listing. An empty listing is asked for again.
        if (type->getCnxType() != listedType || connections.isEmpty()) {
            listedType = type->getCnxType();
            connections.clearAndDestroy();
            // A proposal only: a kind whose connections cannot be listed proposes none, and the
            // user sets the connection by hand.
            (void)m_repository->listConnections(connections, listedType, 0);
        }
        for (const TGenericObject* listed : connections) {
            if (listed == nullptr) continue;
            bool isDefault = false;
            // The connection is compared with all the defaults, not just the current one, so the
            // order of the listing decides among several that fit.
            for (const TRepCnxType* other : defaults)
                isDefault =
                    isDefault || (other != nullptr && other->getCnxType() == listed->getObjectType() &&
                                  other->getCnxSubtype() == listed->getObjectSubType());
            if (!isDefault) continue;
            TRepConnection* connection = nullptr;
            // The first fitting connection settles the matter. If it cannot be fetched, the
            // reference is given null and 0 is returned, without trying the next one.
            if (m_repository->fetchConnection(listed->id, connection) != 0) {
                delete connection;
                connection = nullptr;
            }
            // The reference keeps pointing at the connection after this method returns, so it is
            // stored in m_fetchedConnections and not freed here.
            if (connection != nullptr) m_fetchedConnections.emplace_back(connection);
            reference->setRefObject(connection);
            return connection != nullptr ? 1 : 0;
        }
    }
    return 0;
}

// Fetches a connection by name and type; the caller must free the result. Null means an empty
// name, type 0 or a failed fetch, so the callers use it as the test for whether a connection still
// exists.
TRepConnection* QvDebuggerHelper::checkConnection(const QvUString& name, uint32_t connectionType) {
    if (!QVASSERT(m_repository != nullptr)) return nullptr;
    if (name.isEmpty() || connectionType == 0) return nullptr;
    TRepConnection* connection = nullptr;
    if (m_repository->fetchConnectionByName(name, connectionType, connection) != 0) {
        delete connection;
        return nullptr;
    }
    return connection;
}

// Fills in the record from the named connection. If none is found, the record is left exactly as
// it was.
void QvDebuggerHelper::getConnectionInfo(const QvUString& name, uint32_t connectionType,
                                         QvTableCnxRef* record) {
    if (!QVASSERT(record != nullptr)) return;
    std::unique_ptr<TRepConnection> connection(checkConnection(name, connectionType));
    if (!connection) return;
    record->setCnxId(connection->getObjectId());
    record->setCnxSubtype(connection->getObjectSubType());
    record->setCnxType(connection->getObjectType());
    record->setCnxName(connection->getDispName());
}

// Replaces the list with one new record per subtype of the connection type; the records pass to
// the list's holder. The subtype goes into objectType and the connection type into objectSubType,
// so readers must take them that way round. The list is emptied first, and a failed listing does
// not leave old entries behind.
void QvDebuggerHelper::listConnectionSubTypes(uint32_t connectionType,
                                              RWTPtrOrderedVector<TGenericObject>& list) {
    list.clearAndDestroy();
    if (!QVASSERT(m_repository != nullptr)) return;
    RWTPtrOrderedVector<TRepCnxSubtype> subtypes;
    // A list shown for choosing: a kind that cannot be listed shows none.
    (void)m_repository->listConnectionSubTypes(connectionType, subtypes);
    for (const TRepCnxSubtype* subtype : subtypes) {
        if (subtype == nullptr || subtype->getCnxType() != connectionType) continue;
        auto* record = new TGenericObject;
        record->objectType = subtype->getCnxSubtype();
        record->objectSubType = subtype->getCnxType();
        record->name = subtype->getName();
        list.append(record);
    }
    subtypes.clearAndDestroy();
}

// Works like listConnectionSubTypes, with the same field layout, but passes over subtypes that are
// not SQL types.
void QvDebuggerHelper::listSqlConnectionSubTypes(uint32_t connectionType,
                                                 RWTPtrOrderedVector<TGenericObject>& list) {
    list.clearAndDestroy();
    if (!QVASSERT(m_repository != nullptr)) return;
    RWTPtrOrderedVector<TRepCnxSubtype> subtypes;
    (void)m_repository->listConnectionSubTypes(connectionType, subtypes);  // shown for choosing, as above
    for (const TRepCnxSubtype* subtype : subtypes) {
        if (subtype == nullptr || subtype->getCnxType() != connectionType || !subtype->isSQLType()) continue;
        auto* record = new TGenericObject;
        record->objectType = subtype->getCnxSubtype();
        record->objectSubType = subtype->getCnxType();
        record->name = subtype->getName();
        list.append(record);
    }
    subtypes.clearAndDestroy();
}

// ==== mapping and configuration ====

TLoaderMapping* QvDebuggerHelper::fetchMapping(uint32_t mappingId, uint32_t folderId) {
    if (!QVASSERT(m_repository != nullptr)) return nullptr;
    const unsigned savedFolder = m_repository->getProjId();
    m_repository->setProjId(folderId);
    TLoaderMapping* mapping = nullptr;
    if (m_repository->fetchMapping(mappingId, 0, 0, mapping, 1, nullptr, 1, 0) != 0) {
        delete mapping;
        mapping = nullptr;
    }
    m_repository->setProjId(savedFolder);
    return mapping;
}

// Copies one attribute of a session configuration into the debugger config's parameters. Returns 0
// when the configuration cannot be fetched or is of another kind. A missing attribute is reported,
// leaves the parameter unchanged and still returns 1.
int QvDebuggerHelper::updateSessCfgAttr(uint32_t configId) {
    if (!QVASSERT(m_repository != nullptr && m_config != nullptr)) return 0;
    TRepositObject* fetched = nullptr;
    if (m_repository->fetchSessionConfig(m_config->getFolderId(), configId, kQvdbghprSessionConfigType, 0, 0,
                                         fetched, 3) != 0) {
        delete fetched;
        return 0;
    }
    // Frees the fetched object on each return below; config is a view of the same object and must
    // not be deleted.
    std::unique_ptr<TRepositObject> owned(fetched);
    auto* config = dynamic_cast<TSessionConfig*>(fetched);
    if (config == nullptr) return 0;
    TRepObjectAttr* root = config->getAttributeRoot(0);
    TRepObjectAttr* attribute = root != nullptr ? root->find(kQvdbghprSessionConfigAttr) : nullptr;
    if (QVASSERT(attribute != nullptr))
        m_config->setCfgParam(kQvdbghprConfigParam, attribute->getAttrValue());
    return 1;
}

// Finds the instance for a table key, whose upper 16 bits hold the mapplet instance's id and lower
// 16 bits the id inside it. Key 0x00030007 means instance 7 in mapplet instance 3; with descend 0
// the result is mapplet instance 3 itself. A key below 0x10000 is a plain instance id.
TWidgetInstance* QvDebuggerHelper::getInstance(uint32_t key, int descend, uint32_t& mappletId) const {
    mappletId = key >> 16;
    if (!QVASSERT(m_mapping != nullptr)) return nullptr;
    if (mappletId != 0) {
        TWidgetInstance* outer = m_mapping->getWidgetInstance(mappletId);
        if (outer != nullptr && outer->getWidgetType() == kMappletType) {
            if (!descend) return outer;
            auto* mapplet = dynamic_cast<TMappletWidget*>(outer->getWidget());
            if (!QVASSERT(mapplet != nullptr && mapplet->getMapping() != nullptr)) return nullptr;
            return mapplet->getMapping()->getWidgetInstance(key & 0xFFFFu);
        }
    }
    // Also reached when the upper half names no mapplet instance. The whole key is then taken as
    // one instance id, which covers ids above 0xFFFF.
    return m_mapping->getWidgetInstance(key);
}

QvUString QvDebuggerHelper::getInstanceName(uint32_t key) const {
    uint32_t mappletId = 0;
    TWidgetInstance* instance = getInstance(key, 1, mappletId);
    if (instance == nullptr) return QvUString();
    if (mappletId != 0) {
        uint32_t unused = 0;
        // The second lookup stops at the mapplet. If the key turned out to be one large id, both
        // lookups give the same instance, and the comparison below keeps its name from being
        // doubled.
        TWidgetInstance* mapplet = getInstance(key, 0, unused);
        if (mapplet != nullptr && mapplet != instance)
            return mapplet->getInstanceName() + u"." + instance->getInstanceName();
    }
    return instance->getInstanceName();
}

// Collects the table keys of the sources a qualifier reads, replacing what was in keys. The keys
// stay empty when the instance is not found or is not of a qualifier type.
void QvDebuggerHelper::getSourcesForDSQ(std::vector<uint32_t>& keys, const QvTableInfo* table) const {
    keys.clear();
    if (!QVASSERT(table != nullptr)) return;
    uint32_t mappletId = 0;
    TWidgetInstance* instance = getInstance(table->getKey(), 1, mappletId);
    if (instance == nullptr) return;
    // A source lies in the same mapplet as its qualifier, so its key is made with the qualifier's
    // mapplet id. A null source is reported and adds no key.
    auto add = [&keys, mappletId](const TWidgetInstance* source) {
        if (QVASSERT(source != nullptr))
            keys.push_back(QvTableInfo::makeKey(mappletId, source->getObjectId()));
    };
    const uint32_t type = instance->getWidgetType();
    if (type == kDSQType) {
        if (auto* qualifier = dynamic_cast<TDataSrcQualInstance*>(instance))
            for (const TSourceInstance* source : qualifier->getSourceInstances()) add(source);
    } else if (type == kERPDSQType) {
        if (auto* qualifier = dynamic_cast<TERPDSQInstance*>(instance))
            for (const TSourceInstance* source : qualifier->getSourceInstances()) add(source);
    } else if (type == kNormalizerType || type == kXMLDSQType || type == kMQDSQType || type == kSDKDSQType) {
        // These kinds have one associated source, found by searching a mapping. The instance's own
        // mapping is used first, because for an instance inside a mapplet the outer mapping does
        // not hold its source.
        TLoaderMapping* owner = instance->getMapping() != nullptr ? instance->getMapping() : m_mapping;
        add(owner->getSourceFromAssociatedDSQInstance(instance, type));
    }
}
