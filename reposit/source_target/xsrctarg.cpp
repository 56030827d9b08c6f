/*
 * Carries XML definitions between repository tables and the XML table model, and writes schema
 * declarations for tables that have no XML of their own. Reading goes through copyFromRepTable or
 * synchronize: the stored schema texts load an adapter, then buildTable turns groups and fields
 * into XML groups and columns. Writing goes through copyToRepTable, which stores the schema and
 * table texts and matches groups and fields by id. The source and target sides supply the field
 * classes, attribute numbers and field chain that the shared code reaches through virtual methods.
 * Conversion reads from a source and then writes to a target with the same object.
 */
#include "reposit/source_target/xsrctarg.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/stclassids.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/source_target/txmlinfo.h"

namespace {

// The database type of XML definitions.
constexpr uint32_t kXsrctargXMLDbType = 12;
// Precision and scale limits of repository fields; the precision limit stands for "unbounded".
constexpr int kXsrctargUnboundedPrecision = 104857600;
constexpr int kMaxScale = 65535;
constexpr uint32_t kClassIdFileDesc = 510;
// A column with this id has no repository field yet: copyToRepTable skips the lookup by id and
// creates a field, and the column takes that field's id after assignIds.
constexpr uint32_t kNewColumnId = static_cast<uint32_t>(-1);

// Null when there is no repository. The callers test for this and then fall back to a default type
// name or to type 0.
NRTS* xsrctargRegistryOf(TRepositoryBase* repository) {
    return repository != nullptr ? repository->getDbTypeRegistry() : nullptr;
}

// A missing attribute reads as empty text, the same as a field without an XML map, so the callers
// need no separate null case.
QvUString attrText(const TTableFieldAttr* attr) {
    return attr != nullptr ? attr->m_textValue : QvUString();
}

// Null when the class is not registered. The callers pass the result through dynamic_cast, which
// gives null for null, so their one check covers both an unknown class and a wrong one.
TObject* createByClassId(unsigned short id) {
    TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(id);
    return QVASSERT(rc != nullptr) ? rc->CreateObject() : nullptr;
}

// Walks from the back so that removeAt shifts only positions already visited. With lastOnly set,
// just the last entry of that kind goes; otherwise every entry of the kind does.
void xsrctargDeleteRecords(TRepXMLInfo* info, uint32_t kind, int lastOnly) {
    RWTPtrOrderedVector<TXMLMetaInfo>* list = info->getMetaInfos();
    for (size_t i = list->entries(); i-- > 0;) {
        if ((*list)[i]->m_kind != kind) continue;
        delete list->removeAt(i);
        if (lastOnly) return;
    }
}

// The entry belongs to info from addMetaInfo on, so nothing here frees it.
void addRecord(TRepXMLInfo* info, uint32_t kind, const QvUString& ns, const QvUString& text) {
    auto* entry = new TXMLMetaInfo;
    entry->m_kind = kind;
    entry->m_namespace = ns;
    entry->m_text = text;
    info->addMetaInfo(entry);
}

// The first match in list order, or null. The entry stays owned by the list, so the pointer ends
// with the entry's removal.
const TXMLMetaInfo* firstRecord(const TRepXMLInfo* info, uint32_t kind) {
    for (TXMLMetaInfo* entry : *info->getMetaInfos())
        if (entry->m_kind == kind) return entry;
    return nullptr;
}

// Needs m_precision already set, because the C datatype is worked out from it. The registry call
// returns 0 on success; otherwise both the native and the ODBC type become 0, and the C datatype
// is still computed from that 0.
void fieldDatatype(TTableField* field, TRepositoryBase* repository, const QvUString& xsdType) {
    unsigned nativeId = 0;
    int odbc = 0;
    NRTS* registry = xsrctargRegistryOf(repository);
    if (QVASSERT(registry != nullptr) &&
        registry->getNativeType(nativeId, kXsrctargXMLDbType, xsdType.c_str(), &odbc, 0) == 0) {
        field->m_nativeType = nativeId;
        field->m_dataType = odbc;
    } else {
        field->m_nativeType = 0;
        field->m_dataType = 0;
    }
    field->m_cDataType = CRTSGetCDatatype(field->m_dataType, 0, field->m_precision, 0, 1);
}

}  // namespace

// Templates for the type text that copyToRepField stores with a field; %s takes the type name, so
// a list type over T reads "list(T)".
const QvUString TXMLRepTable::COMPLEX_TYPE = u"complexType(%s)";
const QvUString TXMLRepTable::SIMPLE_TYPE = u"simpleType(%s)";
const QvUString TXMLRepTable::LIST_TYPE = u"list(%s)";
const QvUString TXMLRepTable::UNION_TYPE = u"union(%s)";

// ==== TXMLRepTable ====

TXMLRepTable::TXMLRepTable(TRepositoryBase* repository) : m_repository(repository) {
    m_removedColumnIds.reserve(64);
    m_removedGroupIds.reserve(64);
}

// The ids are noted before the base class takes the group away. buildTable reads both lists: it
// skips fields of a removed group and later drops foreign keys that point at a removed column.
void TXMLRepTable::removeGroup(TXMLGroup& group) {
    m_removedGroupIds.push_back(group.getGroupId());
    for (const auto& c : group.getAllColumns()) m_removedColumnIds.push_back(c->getColumnId());
    TXMLTable::removeGroup(group);
}

// Loads the adapter in a fixed order: the adapter text first, then one schema per namespace, and
// the tree last, since it is built from what was loaded. Returns 0 when there is no adapter entry
// or when one of the loading steps fails.
int TXMLRepTable::initializeAdapter(TXMLAdapter* adapter) {
    TRepXMLInfo* info = getTableInfo();
    if (!QVASSERT(info != nullptr) || adapter == nullptr) return 0;
    const TXMLMetaInfo* main = firstRecord(info, TXMLMetaInfo::KIND_ADAPTER);
    if (main == nullptr || !adapter->initialize(main->m_text)) return 0;
    for (TXMLMetaInfo* entry : *info->getMetaInfos()) {
        if (entry->m_kind != TXMLMetaInfo::KIND_SCHEMA) continue;
        // A schema entry without a namespace cannot be paired, so it is reported and passed over;
        // the other schemas still load.
        if (!QVASSERT(!entry->m_namespace.isEmpty())) continue;
        adapter->addNamespaceSchemaPair(entry->m_namespace, entry->m_text);
    }
    return adapter->createTreeStructure() ? 1 : 0;
}

// The adapter stays attached after the return, even when buildTable gives 0. It must therefore
// outlive this table or be detached, as convertSource does.
int TXMLRepTable::copyFromRepTable(TXMLAdapter* adapter) {
    if (!initializeAdapter(adapter)) return 0;
    setAdapter(adapter);
    return buildTable();
}

// The stored definition is loaded into a local adapter that serves only as input to the
// synchronize call. The columns are then built against the caller's adapter, which stays attached.
int TXMLRepTable::synchronize(TXMLAdapter* adapter) {
    TXMLRepositAdapter stored;
    if (adapter == nullptr || !initializeAdapter(&stored)) return 0;
    adapter->synchronize(stored);
    setAdapter(adapter);
    return buildTable();
}

// Only the input and output bits are carried over; other type flags of the repository group do not
// reach the XML group.
void TXMLRepTable::copyToGroup(TXMLGroup* xmlGroup, TTableGroup* group) {
    xmlGroup->setGroupId(group->getId());
    xmlGroup->setGroupName(group->getName());
    xmlGroup->setDescription(group->getDescription());
    xmlGroup->setGroupType(group->getTypeFlags() & (TXMLGroup::GROUP_INPUT | TXMLGroup::GROUP_OUTPUT));
}

// The direction bits are added to the flags the group already has and are not cleared here. A
// group that holds GROUP_OUTPUT and meets an input XML group ends with both bits.
void TXMLRepTable::copyToRepGroup(TTableGroup* group, TXMLGroup* xmlGroup) {
    group->setId(xmlGroup->getGroupId());
    group->setName(xmlGroup->getGroupName());
    group->setDescription(xmlGroup->getDescription());
    uint32_t bits = group->getTypeFlags();
    if (xmlGroup->isInputType()) bits |= TTableGroup::GROUP_INPUT;
    if (xmlGroup->isOutputType()) bits |= TTableGroup::GROUP_OUTPUT;
    group->setTypeFlags(bits);
}

// Builds groups, then columns, then the links between columns, because a link needs both ends to
// exist. The stored table text is applied in two parts: the groups before the fields are read, the
// columns after the links and highest ids are set. Returns 0 without a table or XML information,
// or when the stored text does not parse; the table has already been reset by then.
int TXMLRepTable::buildTable() {
    TRepTable* table = getRepTable();
    if (!QVASSERT(table != nullptr)) return 0;
    setTableName(table->getName());
    reset();
    buildHashNames();
    TRepXMLInfo* info = getTableInfo();
    if (!QVASSERT(info != nullptr)) return 0;
    // May be null or hold no text. The table is then built from the repository groups and fields
    // alone.
    const TXMLMetaInfo* stored = firstRecord(info, TXMLMetaInfo::KIND_TABLE);

    std::unordered_map<uint32_t, TXMLGroup*> groupsById;
    TTableGroupSortedVector sorted;
    table->sortGroups(sorted);
    for (TTableGroup* g : sorted) {
        TXMLGroup* xmlGroup = createGroup(nullptr, 0);
        copyToGroup(xmlGroup, g);
        // On a repeated group id emplace keeps the first group, so the fields of that id are
        // placed there.
        groupsById.emplace(g->getId(), xmlGroup);
    }

    TXMLTableDocument document;
    const int haveDocument = stored != nullptr && !stored->m_text.isEmpty();
    if (haveDocument) {
        if (!document.parse(stored->m_text)) return 0;
        initializeGroups(document, m_removedGroupIds);
    }

    // A set copy of the list, because the loop below looks up the group of each live field.
    const std::unordered_set<uint32_t> removedGroups(m_removedGroupIds.begin(), m_removedGroupIds.end());
    std::vector<TXMLColumn*> foreignKeys;
    std::vector<TXMLColumn*> references;
    std::unordered_map<uint32_t, TXMLColumn*> primaryKeys;
    std::unordered_map<uint32_t, TXMLColumn*> customs;
    for (TTableField* f = getFirstField(); f != nullptr; f = getSibling(f, nullptr)) {
        if (f->isDeleted()) continue;
        const uint32_t groupId = getGroupId(f);
        if (removedGroups.count(groupId) != 0) continue;
        // Every group is searched, so a field out of group order keeps its column.
        auto g = groupsById.find(groupId);
        if (g == groupsById.end()) continue;
        // The column is created in its group first and filled afterwards; if filling fails it has
        // to be taken out again.
        TXMLColumn* column = g->second->createColumn(nullptr, 0);
        if (!copyToColumn(column, f)) {
            // The field's XPath could not be resolved. Recording its id lets the foreign key steps
            // below tell a key whose target was removed from one whose target was not found at
            // all.
            m_removedColumnIds.push_back(f->m_fieldId);
            g->second->removeColumn(column);
            continue;
        }
        // The first matching test decides, so a column goes into at most one collection. A
        // generated key that is also a foreign key is handled as a foreign key, and a custom
        // column that refers to another one lands in references, not in customs.
        if (column->isForeignKey())
            foreignKeys.push_back(column);
        else if (column->isPrimaryKey())
            primaryKeys.emplace(column->getColumnId(), column);
        else if (column->isReference())
            references.push_back(column);
        else if (column->isCustom())
            customs.emplace(column->getColumnId(), column);
    }

    // A key whose primary key was removed is left to the relationship rule below.
    const std::unordered_set<uint32_t> removedBefore(m_removedColumnIds.begin(), m_removedColumnIds.end());
    // A key whose primary key was built is linked. One whose primary key is on the removed list
    // stays for the last pass. Any other is removed. With column 7 on the removed list and no
    // column 9 anywhere, a key to 7 stays for now and a key to 9 goes.
    for (TXMLColumn* column : foreignKeys) {
        auto pk = primaryKeys.find(column->getReferencedPrimaryKeyId());
        if (pk != primaryKeys.end()) {
            column->setReferencedPrimaryKey(pk->second);
        } else if (removedBefore.count(column->getReferencedPrimaryKeyId()) == 0) {
            // The id is read before the column leaves its group, and is added to the list so that
            // the last pass also sees keys that point at this one.
            m_removedColumnIds.push_back(column->getColumnId());
            column->getGroup()->removeColumn(column);
        }
    }
    // Only a custom column that is not itself a reference can be the target. When none has the id,
    // the reference is left unlinked.
    for (TXMLColumn* column : references) {
        auto target = customs.find(column->getColumnData().m_referenceId);
        if (target != customs.end()) column->setReferencedColumn(target->second);
    }

    setHighestGroupId();
    setHighestColumnId();
    // Comes after linking and after the highest ids are set, so the stored text is applied to
    // columns that are already in place.
    if (haveDocument) initializeColumns(document);

    if (!m_removedColumnIds.empty() || !m_removedGroupIds.empty()) {
        // Built anew, because the list may have grown since removedBefore was taken: the foreign
        // key loop adds to it.
        const std::unordered_set<uint32_t> removedColumns(m_removedColumnIds.begin(),
                                                          m_removedColumnIds.end());
        for (TXMLGroup* group : getAllGroups()) {
            const auto& columns = group->getAllColumns();
            // The columns vector is the group's own and shrinks with each removal; going from the
            // back keeps the positions still to visit valid.
            for (size_t i = columns.size(); i-- > 0;) {
                TXMLColumn* c = columns[i].get();
                // A foreign key goes with its removed primary key unless its relationship type is
                // 2, in which case the column is kept without it.
                if (c->isForeignKey() && removedColumns.count(c->getReferencedPrimaryKeyId()) != 0 &&
                    c->getRelationshipType() != 2)
                    group->removeColumn(c);
            }
        }
    }
    return 1;
}

// Fills the column from the field and returns 0 only when the XPath in the field's map cannot be
// analyzed. The cases are tried in the order custom, generated key, mapped tree column; a field
// that fits none keeps its direction as type. Key bits are added afterwards. For example, a
// generated key on an input field without a map gets type XMLCOL_INPUT, link 1, an integer type
// and XMLCOL_PRIMARY_KEY.
int TXMLRepTable::copyToColumn(TXMLColumn* column, TTableField* field) {
    column->setColumnId(field->m_fieldId);
    column->setColumnName(field->m_name);
    column->setDescription(field->m_description);
    column->setNull(isNullField(field));
    // A field that is not an input field counts as output; there is no third state.
    const uint32_t direction = field->isInputField() ? XMLCOL_INPUT : XMLCOL_OUTPUT;

    const QvUString map = getXMLMap(field);
    const int custom = isCustomField(field);
    const int reference = isReferenceField(field);

    TXMLColumnData data;
    data.m_type = direction;
    // Registers the simple type for the field and puts it into data, which is captured by
    // reference. The lambda has to run before setColumnData hands data to the column.
    auto registerType = [&](const QvUString& fallback) {
        QvUString typeName;
        unsigned nativeId = 0;
        NRTS* registry = xsrctargRegistryOf(m_repository);
        // A type the registry does not know leaves the name empty, and the fallback names it.
        if (getNativeDatatype(field, nativeId) == 0 && nativeId != 0 && registry != nullptr)
            (void)registry->getNativeTypeName(nativeId, typeName);
        if (typeName.isEmpty()) typeName = fallback;
        // The repository's limit value stands for "no limit" and is turned into the wrapper's
        // infinite value. A field precision of 104857600 becomes infinite, while 20 stays 20.
        const int precision = field->m_precision == kXsrctargUnboundedPrecision
                                  ? TXMLWrapperHelper::getInfiniteValue()
                                  : field->m_precision;
        data.m_customSimpleType = registerCustomSimpleType(typeName, precision, field->m_scale);
    };
    if (custom) {
        // For a custom column the map is a marker starting with "$", not an XPath, and the marker
        // decides the column type in place of the direction.
        data.m_type = getCustomColumnType(map);
        data.m_customType = data.m_type;
        if (reference) {
            // A reference registers no simple type of its own; it only notes the id of the field
            // it refers to, which buildTable resolves once all columns exist.
            data.m_characteristics |= XMLCOL_REFERENCE;
            data.m_referenceId = getReferencedReferenceFieldId(field);
        } else {
            registerType(TXMLWrapperHelper::getXSIString());
        }
    } else if (isGeneratedKeyField(field)) {
        data.m_type = direction;
        // Only an input key is given the link mark and a registered type; an output key gets just
        // its direction and the primary key bit.
        if (field->isInputField()) {
            data.m_link = 1;
            registerType(TXMLWrapperHelper::getXSIInteger());
        }
        data.m_characteristics = XMLCOL_PRIMARY_KEY;
    } else if (!map.isEmpty()) {
        // A plain map is an XPath, so the column belongs to the schema tree. Its type is replaced
        // here, and the path itself is analyzed at the end of the method.
        data.m_type = XMLCOL_TREE;
        data.m_characteristics = 0;
        data.m_tree = 1;
    }
    // The primary key test comes first, so a field that reports both keys is marked as a primary
    // key and gets no referenced id.
    if (isPrimaryKeyField(field)) {
        data.m_characteristics |= XMLCOL_PRIMARY_KEY;
    } else if (isForeignKeyField(field)) {
        data.m_characteristics |= XMLCOL_FOREIGN_KEY;
        // A foreign key with an XPath stays a tree column; only one without any map takes the
        // direction as its type.
        if (!custom && map.isEmpty()) data.m_type = direction;
        data.m_foreignId = getReferencedPrimaryKeyFieldId(field);
    }
    // The data must be in the column before analyzeXPath works on it. Custom columns and columns
    // without a map have no path to analyze and are done at this point.
    column->setColumnData(data, 1);
    if (custom || map.isEmpty()) return 1;
    return column->analyzeXPath(map) ? 1 : 0;
}

// The reverse of copyToColumn, for both matched and new fields. The field id is not touched: a
// matched field keeps its own and a new one gets it from assignIds. The references to other fields
// are also left to copyToRepTable, which fills them in once ids are known.
void TXMLRepTable::copyToRepField(TTableField* field, TXMLColumn* column) {
    field->m_name = column->getColumnName();
    field->m_description = column->getDescription();
    // A column outside any group is stored with group id 0.
    setGroupId(field, column->getGroup() != nullptr ? column->getGroup()->getGroupId() : 0);

    TXMLSimpleTypeNode* simple = column->getSimpleType();
    if (simple == nullptr) {
        // Precision and scale are set before setDatatype in both branches, because the C datatype
        // is derived from the precision. A column without a simple type is stored as an integer.
        field->m_precision = 0;
        field->m_scale = 0;
        setDatatype(field, TXMLWrapperHelper::getXSIInteger());
    } else {
        // A larger precision is cut to 104857600, the value copyToColumn reads back as infinite.
        // The scale is capped at 65535 in the same way.
        field->m_precision = std::min(simple->getPrecision(), kXsrctargUnboundedPrecision);
        field->m_scale = std::min(simple->getScale(), kMaxScale);
        // A list or union has no single atomic parent type, so its values are stored as a string.
        setDatatype(field, simple->isAtomicVariety() ? simple->getXSDParentName()
                                                     : TXMLWrapperHelper::getXSIString());
    }
    setNullField(field, column->isNull());

    const uint32_t type = column->getColumnType();
    // An empty map is written on purpose, so that a field which was a tree or custom column before
    // does not keep its old map and get read back as one.
    if (type == XMLCOL_TREE)
        setXMLMap(field, column->getXPathLiteral(1));
    else if (column->isCustom())
        setXMLMap(field, getCustomColumnMap(type));
    else
        setXMLMap(field, QvUString());

    QvUString text;
    if (column->hasComplexType()) {
        QvUString name = column->getComplexType();
        // A type derived locally is shown by the tree node above the column, in angle brackets. A
        // parent named Order gives "complexType(<Order>)", and a missing parent gives
        // "complexType(<>)".
        if (column->isLocalDerivedComplexType()) {
            TXMLTreeNode* parent = column->getTreeNode()->getParent();
            name = u"<" + (parent != nullptr ? parent->getCompleteName() : QvUString()) + u">";
        }
        text.sprint(COMPLEX_TYPE.c_str(), name.c_str());
    } else if (simple == nullptr) {
        text.sprint(SIMPLE_TYPE.c_str(), TXMLWrapperHelper::getXSIInteger().c_str());
    } else {
        // Union is tested first, then list; any other simple type uses the plain template around
        // the name of its global parent.
        const QvUString parent = simple->getGlobalParentName();
        const QvUString& format = simple->isUnionVariety()  ? UNION_TYPE
                                  : simple->isListVariety() ? LIST_TYPE
                                                            : SIMPLE_TYPE;
        text.sprint(format.c_str(), parent.c_str());
    }
    setXMLDatatype(field, text);

    uint32_t bits = column->getColumnType() | column->getColumnCharacteristics();
    // A foreign key without a target loses the direction bits together with the key bit. If the
    // direction bits stayed, setFieldType would take the field for a generated key.
    if (column->isDanglingForeignKey()) bits &= ~(XMLCOL_FOREIGN_KEY | XMLCOL_INPUT | XMLCOL_OUTPUT);
    setFieldType(field, bits);
}

// Bit 1 of flags rewrites the adapter and schema entries; bit 2 rewrites the table entry, the
// groups and the fields. Conversion passes 3 for both. Returns 0 without a table or XML
// information, or when assignIds fails; by then the groups and the field chain have already been
// changed.
int TXMLRepTable::copyToRepTable(uint32_t flags) {
    TRepTable* table = getRepTable();
    if (!QVASSERT(table != nullptr)) return 0;
    table->changeReposit(m_repository);
    if (table->getAttributes() == nullptr) table->setAttributes();
    table->setName(getTableName());
    TRepXMLInfo* info = getTableInfo();
    if (info == nullptr) info = createTableInfo();
    if (!QVASSERT(info != nullptr)) return 0;

    if (flags & 1) {
        // The adapter and schema entries are replaced as a set, so a schema whose namespace is no
        // longer used does not stay behind.
        xsrctargDeleteRecords(info, TXMLMetaInfo::KIND_ADAPTER, 0);
        xsrctargDeleteRecords(info, TXMLMetaInfo::KIND_SCHEMA, 0);
        if (QVASSERT(getAdapter() != nullptr)) {
            TXMLAdapterWriter writer(*getAdapter(), 39);
            writer.outputSchemaDocument();
            addRecord(info, TXMLMetaInfo::KIND_ADAPTER, QvUString(), writer.getMetaStream());
            for (const auto& [prefix, text] : writer.getAllStreamsPairs()) {
                // The same rule as on reading: initializeAdapter skips schema entries without a
                // namespace, so none are written.
                if (!QVASSERT(!prefix.isEmpty())) continue;
                addRecord(info, TXMLMetaInfo::KIND_SCHEMA, prefix, text);
            }
        }
    }
    if ((flags & 2) == 0) return 1;

    xsrctargDeleteRecords(info, TXMLMetaInfo::KIND_TABLE, 1);
    TXMLTableWriter tableWriter(*this);
    tableWriter.outputMetaTableDocument();
    addRecord(info, TXMLMetaInfo::KIND_TABLE, QvUString(), tableWriter.getMetaStream());

    // Groups: matched by id, the rest removed or created, then in document order.
    const std::vector<TXMLGroup*> ordered = getAllOrderedGroups();
    // Used to find the XML group for each repository group. The pointers in ordered remain valid
    // through the whole method, as no XML group is removed here.
    std::unordered_map<uint32_t, TXMLGroup*> xmlById;
    for (TXMLGroup* g : ordered) xmlById.emplace(g->getGroupId(), g);
    std::unordered_map<TXMLGroup*, TTableGroup*> repOf;
    if (RWTPtrOrderedVector<TTableGroup>* groups = table->getGroups()) {
        for (size_t i = groups->entries(); i-- > 0;) {
            TTableGroup* g = (*groups)[i];
            auto match = xmlById.find(g->getId());
            // A repository group is reused for the first XML group with its id. Since the walk
            // starts at the back, the later of two repository groups sharing an id is kept and the
            // earlier one deleted.
            if (match != xmlById.end() && repOf.count(match->second) == 0) {
                copyToRepGroup(g, match->second);
                repOf.emplace(match->second, g);
            } else {
                delete groups->removeAt(i);
            }
        }
    }
    for (TXMLGroup* xg : ordered) {
        if (repOf.count(xg) != 0) continue;
        TTableGroup* g = createTableGroup(xg);
        if (!QVASSERT(g != nullptr)) continue;
        table->addGroup(g);
        // Copying after the group has been added makes the XML group's id, name and description
        // the final ones.
        copyToRepGroup(g, xg);
        repOf.emplace(xg, g);
    }
    // Fetched again, because the first call may have given null for a table whose first groups
    // were added in the loop above.
    if (RWTPtrOrderedVector<TTableGroup>* groups = table->getGroups()) {
        // The groups must survive the clear: repOf still points to them and the loop appends the
        // same objects again. Orders start at 1, so three groups get 1, 2 and 3 in document order.
        groups->clear();
        uint32_t order = 0;
        for (TXMLGroup* xg : ordered) {
            auto it = repOf.find(xg);
            if (it == repOf.end()) continue;
            it->second->setOrder(++order);
            groups->append(it->second);
        }
    }

    // Fields: existing ones by id, new ones for new columns, surplus ones marked deleted.
    std::vector<TTableField*> oldChain;
    // Fields that were deleted earlier are kept apart. They must not be matched by id, yet they
    // still have to end up in the new chain.
    std::vector<TTableField*> deletedAlready;
    std::unordered_map<uint32_t, TTableField*> byId;
    for (TTableField* f = getFirstField(); f != nullptr; f = getSibling(f, nullptr)) {
        if (f->isDeleted()) {
            deletedAlready.push_back(f);
        } else {
            oldChain.push_back(f);
            byId.emplace(f->m_fieldId, f);
        }
    }
    // The chain is cut only now that both vectors hold its fields; from here until relinking, the
    // vectors are the only way to reach them.
    resetAllFields();
    std::vector<TTableField*> chain;
    std::vector<std::pair<TXMLColumn*, TTableField*>> newColumns;
    // Columns whose field may need the id of another field. They are resolved at the end, when new
    // fields have ids too.
    std::vector<std::pair<TXMLColumn*, TTableField*>> keyColumns;
    // Keyed by the column and not by its id, because new columns all carry the same placeholder id
    // until assignIds has run.
    std::unordered_map<const TXMLColumn*, TTableField*> fieldOf;
    // Fields taken by a column; every other live one (unsaved ones sharing id 0 too) stays in the
    // chain as surplus, so none is lost.
    std::unordered_set<TTableField*> used;
    for (TXMLGroup* xg : ordered) {
        for (const auto& c : xg->getAllColumns()) {
            TXMLColumn* column = c.get();
            TTableField* field = nullptr;
            auto match =
                column->getColumnId() != kNewColumnId ? byId.find(column->getColumnId()) : byId.end();
            if (match != byId.end()) {
                field = match->second;
                // A field serves one column. A second column with the same id no longer finds it
                // and gets a new field.
                byId.erase(match);
                used.insert(field);
                copyToRepField(field, column);
            } else {
                field = createTableField(column);
                if (!QVASSERT(field != nullptr)) continue;
                field->setParentTable(table);
                copyToRepField(field, column);
                newColumns.emplace_back(column, field);
            }
            fieldOf.emplace(column, field);
            if (column->isPrimaryKey() || column->isForeignKey() || column->isReference() ||
                column->isCustom())
                keyColumns.emplace_back(column, field);
            chain.push_back(field);
        }
    }
    // Surplus fields keep their old order behind the live ones, then the deleted ones.
    for (TTableField* f : oldChain) {
        if (used.count(f) != 0) continue;
        // Surplus fields are marked and stay in the chain; they are not freed here.
        f->setDeleted(1);
        chain.push_back(f);
    }
    chain.insert(chain.end(), deletedAlready.begin(), deletedAlready.end());
    // addTableField clears each field's old sibling before it links it, so the chain has to be
    // built strictly from front to back. The first call passes null and sets the head.
    TTableField* previous = nullptr;
    for (TTableField* f : chain) {
        addTableField(f, previous);
        previous = f;
    }

    // Any result other than 0 is a failure. The call must come after relinking, since the new
    // fields belong to the table only through the chain.
    if (table->assignIds(nullptr) != 0) {
        qvassert(__FILE__, __LINE__);
        return 0;
    }
    // The placeholder id is replaced by the id of the field, so the next write finds this field
    // instead of creating another one.
    for (auto& [column, field] : newColumns) column->setColumnId(field->m_fieldId);
    if (!newColumns.empty()) {
        setHighestColumnId();
        for (TXMLGroup* xg : ordered)
            for (const auto& c : xg->getAllColumns()) {
                // The target is the same column as before, but its id may just have changed;
                // setting the link again makes it with the new id.
                if (TXMLColumn* pk = c->getReferencedPrimaryKey()) c->setReferencedPrimaryKey(pk);
                if (TXMLColumn* ref = c->getReferencedColumn()) c->setReferencedColumn(ref);
            }
    }
    // Writes the ids of the referenced fields. If a new primary key field was given id 12, the
    // foreign key field now stores 12 in m_refFieldId. The reference test comes first, and primary
    // keys and plain custom columns pass through without a change.
    for (auto& [column, field] : keyColumns) {
        if (column->isReference()) {
            auto target = fieldOf.find(column->getReferencedColumn());
            if (target != fieldOf.end()) setReferencedReferenceId(field, target->second->m_fieldId);
        } else if (column->isForeignKey() && !column->isDanglingForeignKey()) {
            auto target = fieldOf.find(column->getReferencedPrimaryKey());
            if (target != fieldOf.end()) setReferencedPrimaryKeyId(field, target->second->m_fieldId);
        }
    }
    return 1;
}

int TXMLRepTable::isPrimaryKeyField(TTableField* field) const {
    return field->isPrimaryKey();
}
int TXMLRepTable::isForeignKeyField(TTableField* field) const {
    return field->isForeignKey();
}
int TXMLRepTable::isGeneratedKeyField(TTableField* field) const {
    return field->isGeneratedPrimaryKey();
}
// A null type of 0 means the field accepts nulls. setNullField writes 0 or 1 to match, and
// leafOccurrence reads the same member.
int TXMLRepTable::isNullField(TTableField* field) const {
    return field->m_nullType == 0 ? 1 : 0;
}
// The empty test must come first, since the first character is read right after it.
int TXMLRepTable::isCustomField(TTableField* field) const {
    const QvUString map = getXMLMap(field);
    return !map.isEmpty() && map.str()[0] == u'$' ? 1 : 0;
}
uint32_t TXMLRepTable::getReferencedPrimaryKeyFieldId(TTableField* field) const {
    return field->m_refFieldId;
}
uint32_t TXMLRepTable::getGroupId(TTableField* field) const {
    return field->m_groupId;
}
// Gives 0 on success and -1 when there is no registry or no matching type. Without a registry the
// id is left untouched, so callers set it to 0 beforehand.
int TXMLRepTable::getNativeDatatype(TTableField* field, unsigned& id) const {
    NRTS* registry = xsrctargRegistryOf(m_repository);
    if (registry == nullptr) return -1;
    return registry->getBestNativeType(field->m_dataType, kXsrctargXMLDbType, id, nullptr) == 0 ? 0 : -1;
}
// Clears all four roles first, so a field that changes from one kind of key to another does not
// keep the old mark.
void TXMLRepTable::setFieldType(TTableField* field, uint32_t bits) {
    setPrimaryKeyField(field, 0);
    setForeignKeyField(field, 0);
    setGeneratedKeyField(field, 0);
    setReferenceField(field, 0);
    // A direction bit without the foreign key bit means a generated key, and it wins over the
    // plain primary key. XMLCOL_INPUT with XMLCOL_PRIMARY_KEY marks only a generated key;
    // XMLCOL_INPUT with XMLCOL_FOREIGN_KEY marks only a foreign key.
    if ((bits & (XMLCOL_OUTPUT | XMLCOL_INPUT)) && !(bits & XMLCOL_FOREIGN_KEY))
        setGeneratedKeyField(field, 1);
    else if (bits & XMLCOL_PRIMARY_KEY)
        setPrimaryKeyField(field, 1);
    if (bits & XMLCOL_FOREIGN_KEY) setForeignKeyField(field, 1);
    if (bits & XMLCOL_REFERENCE) setReferenceField(field, 1);
}
void TXMLRepTable::setPrimaryKeyField(TTableField* field, int on) {
    field->setPrimaryKey(on);
}
void TXMLRepTable::setForeignKeyField(TTableField* field, int on) {
    field->setForeignKey(on);
}
void TXMLRepTable::setGeneratedKeyField(TTableField* field, int on) {
    field->setGeneratedPrimaryKey(on);
}
void TXMLRepTable::setNullField(TTableField* field, int on) {
    field->m_nullType = on ? 0 : 1;
}
void TXMLRepTable::setReferencedPrimaryKeyId(TTableField* field, uint32_t id) {
    field->m_refFieldId = id;
}
// Both group members are kept equal, whichever side the field is on.
void TXMLRepTable::setGroupId(TTableField* field, uint32_t id) {
    field->m_groupId = id;
    field->m_outputGroupId = id;
}

// ==== the two sides ====

const unsigned short TXMLSourceSide::kFieldClassId = CLASSID_TSourceField;
// The attribute numbers for the XML map and the type text differ between the sides. A source field
// has to be read with the source numbers even while a target is being built.
const uint32_t TXMLSourceSide::kMapAttr = 6;
const uint32_t TXMLSourceSide::kTypeAttr = 21;
// Initial flags of a newly created group: output for a source, input for a target. copyToRepGroup
// adds to them.
const uint32_t TXMLSourceSide::kGroupFlags = TTableGroup::GROUP_OUTPUT;
const uint32_t TXMLSourceSide::kDefinitionType = 1;

const unsigned short TXMLTargetSide::kFieldClassId = CLASSID_TTargetField;
const uint32_t TXMLTargetSide::kMapAttr = 1;
const uint32_t TXMLTargetSide::kTypeAttr = 4;
const uint32_t TXMLTargetSide::kGroupFlags = TTableGroup::GROUP_INPUT;
const uint32_t TXMLTargetSide::kDefinitionType = 2;

// The classes are looked up once. A class that is not registered shows only later, when
// createTableGroup or createTableField asserts and returns null.
template <class Side>
TXMLSideRepTable<Side>::TXMLSideRepTable(TRepositoryBase* repository) : TXMLRepTable(repository) {
    m_groupClass = QvRuntimeClassManager::getRuntimeClass(CLASSID_TTableGroup);
    m_fieldClass = QvRuntimeClassManager::getRuntimeClass(Side::kFieldClassId);
    setDefinitionType(Side::kDefinitionType);
}

// Makes sure the table has a file description before the shared copy runs. An existing one is left
// as it is; a new one takes the repository's code page, or 0 without a repository.
template <class Side>
int TXMLSideRepTable<Side>::copyToRepTable(uint32_t flags) {
    if (!QVASSERT(m_table != nullptr)) return 0;
    if (m_table->getFlatFileObject() == nullptr) {
        auto* file = dynamic_cast<TRepFileDesc*>(createByClassId(kClassIdFileDesc));
        if (QVASSERT(file != nullptr)) {
            file->setRepository(m_repository);
            file->changeReposit(m_repository);
            file->setCodePageId(m_repository != nullptr ? m_repository->getCodePage() : 0);
            file->setFileType(Side::kDefinitionType);
            m_table->setFlatFileObject(file);
        }
    }
    return TXMLRepTable::copyToRepTable(flags);
}

// Creates an empty group for this side and does not use the XML group; the caller adds it to the
// table and copies the values.
template <class Side>
TTableGroup* TXMLSideRepTable<Side>::createTableGroup(TXMLGroup*) {
    if (!QVASSERT(m_table != nullptr && m_groupClass != nullptr)) return nullptr;
    auto* group = dynamic_cast<TTableGroup*>(m_groupClass->CreateObject());
    if (group == nullptr) return nullptr;
    group->setTable(m_table);
    group->changeReposit(m_table->getRepository());
    group->setTypeFlags(Side::kGroupFlags);
    return group;
}

// The table, repository and attributes are set up before the caller copies the column, as
// copyToRepField writes two of its values through field attributes. The field is not in the
// table's chain yet.
template <class Side>
TTableField* TXMLSideRepTable<Side>::createTableField(TXMLColumn*) {
    if (!QVASSERT(m_table != nullptr && m_fieldClass != nullptr)) return nullptr;
    auto* field = dynamic_cast<Field*>(m_fieldClass->CreateObject());
    if (field == nullptr) return nullptr;
    field->setParentTable(m_table);
    field->changeReposit(m_table->getRepository());
    field->initializeAttrs();
    return field;
}

// The new information is handed to the table at once, so getTableInfo finds it from then on.
template <class Side>
TRepXMLInfo* TXMLSideRepTable<Side>::createTableInfo() {
    if (!QVASSERT(m_table != nullptr)) return nullptr;
    auto* info = new typename Side::Info;
    info->changeReposit(m_repository);
    m_table->setXMLInfo(info);
    return info;
}

// Drops only the head of the chain. The caller must already hold the fields, as copyToRepTable
// does in its vectors.
template <class Side>
void TXMLSideRepTable<Side>::resetAllFields() {
    if (QVASSERT(m_table != nullptr)) m_table->setFirstField(nullptr);
}

template <class Side>
void TXMLSideRepTable<Side>::addTableField(TTableField* field, TTableField* previous) {
    auto* f = dynamic_cast<Field*>(field);
    if (!QVASSERT(f != nullptr && m_table != nullptr)) return;
    // Without this the field would keep pointing at its old neighbour, and a field moved to the
    // end could lead back into the chain.
    f->setSibling(nullptr);
    if (previous == nullptr) {
        m_table->setFirstField(f);
        return;
    }
    auto* p = dynamic_cast<Field*>(previous);
    if (QVASSERT(p != nullptr)) p->setSibling(f);
}

template <class Side>
TRepTable* TXMLSideRepTable<Side>::getRepTable() const {
    return m_table;
}

template <class Side>
QvUString TXMLSideRepTable<Side>::getXMLMap(TTableField* field) const {
    auto* f = dynamic_cast<Field*>(field);
    return QVASSERT(f != nullptr) ? attrText(f->getFieldAttr(Side::kMapAttr)) : QvUString();
}

template <class Side>
TRepXMLInfo* TXMLSideRepTable<Side>::getTableInfo() {
    return m_table != nullptr ? m_table->getXMLInfo() : nullptr;
}

template <class Side>
TTableField* TXMLSideRepTable<Side>::getFirstField() const {
    return m_table != nullptr ? m_table->getFirstField() : nullptr;
}

template <class Side>
TTableField* TXMLSideRepTable<Side>::getSibling(TTableField* field, unsigned* index) const {
    return field->getSibling(index);
}

// Reference fields are not supported on these sides, so a call is reported and 0 returned.
template <class Side>
uint32_t TXMLSideRepTable<Side>::getReferencedReferenceFieldId(TTableField*) const {
    qvassert(__FILE__, __LINE__);
    return 0;
}

// Takes the type stored in the field instead of searching the registry, and reports success in
// every case. A stored 0 is treated as unknown by copyToColumn, which then uses its fallback name.
template <class Side>
int TXMLSideRepTable<Side>::getNativeDatatype(TTableField* field, unsigned& id) const {
    id = field->m_nativeType;
    return 0;
}

// A table of the other side's class leaves m_table null and is reported; passing null is allowed
// and detaches the table.
template <class Side>
void TXMLSideRepTable<Side>::setRepTable(TRepTable* table) {
    m_table = dynamic_cast<Table*>(table);
    QVASSERT(table == nullptr || m_table != nullptr);
}

// The cast only checks that the field belongs to this side; the work is the same for both.
template <class Side>
void TXMLSideRepTable<Side>::setDatatype(TTableField* field, const QvUString& xsdType) {
    if (QVASSERT(dynamic_cast<Field*>(field) != nullptr)) fieldDatatype(field, m_repository, xsdType);
}

// An empty map is stored as empty text, which getXMLMap returns just as it does for a missing
// attribute.
template <class Side>
void TXMLSideRepTable<Side>::setXMLMap(TTableField* field, const QvUString& map) {
    auto* f = dynamic_cast<Field*>(field);
    if (QVASSERT(f != nullptr)) f->setFieldAttr(Side::kMapAttr, TTableFieldAttr::VALUE_TEXT, 0, map);
}

template <class Side>
void TXMLSideRepTable<Side>::setXMLDatatype(TTableField* field, const QvUString& text) {
    auto* f = dynamic_cast<Field*>(field);
    if (QVASSERT(f != nullptr)) f->setFieldAttr(Side::kTypeAttr, TTableFieldAttr::VALUE_TEXT, 0, text);
}

// Switching off is accepted because setFieldType clears every role on each call; only switching on
// is reported.
template <class Side>
void TXMLSideRepTable<Side>::setReferenceField(TTableField*, int on) {
    QVASSERT(!on);
}

template <class Side>
void TXMLSideRepTable<Side>::setReferencedReferenceId(TTableField*, uint32_t) {
    qvassert(__FILE__, __LINE__);
}

// The template bodies are in this file, so another side would need its own line here to link.
template class TXMLSideRepTable<TXMLSourceSide>;
template class TXMLSideRepTable<TXMLTargetSide>;

// Sets the source's own values, then passes on to the side's version and from there to the shared
// copy. The database definition is created only when the source has none.
int TXMLSourceRepTable::copyToRepTable(uint32_t flags) {
    if (!QVASSERT(m_table != nullptr)) return 0;
    m_table->m_spareText4 = getTableName();
    m_table->m_spareText3 = u"data.xml";
    m_table->m_physicalName = u"data.xml";
    if (m_table->getDBD() == nullptr) {
        auto* dbd = dynamic_cast<TRepDBD*>(createByClassId(CLASSID_TRepDBD));
        if (QVASSERT(dbd != nullptr)) {
            dbd->changeReposit(m_repository);
            dbd->setDbType(kXsrctargXMLDbType, 0);
            dbd->setName(u"XML_File");
            dbd->setSource(m_table);
            // A definition made for a source that is itself new must carry the same mark.
            if (m_table->isNew()) dbd->setNew(1);
        }
    }
    return TXMLSideRepTable::copyToRepTable(flags);
}

// A target keeps its database type in the table itself, while a source keeps it in a separate
// definition object.
int TXMLTargetRepTable::copyToRepTable(uint32_t flags) {
    if (!QVASSERT(m_table != nullptr)) return 0;
    m_table->m_dbType = kXsrctargXMLDbType;
    return TXMLSideRepTable::copyToRepTable(flags);
}

// ==== converting a source ====

TRepTable* TXMLTargetConvertRepTable::getRepTable() const {
    // While m_readingFromSource is set, this method, getTableInfo and getFirstField all answer
    // from the source, so the shared buildTable reads it without knowing. They have to switch
    // together.
    return m_readingFromSource ? static_cast<TRepTable*>(m_convertedSource)
                               : TXMLTargetRepTable::getRepTable();
}

TRepXMLInfo* TXMLTargetConvertRepTable::getTableInfo() {
    if (m_readingFromSource) return m_convertedSource != nullptr ? m_convertedSource->getXMLInfo() : nullptr;
    return TXMLTargetRepTable::getTableInfo();
}

TTableField* TXMLTargetConvertRepTable::getFirstField() const {
    if (m_readingFromSource)
        return m_convertedSource != nullptr ? m_convertedSource->getFirstField() : nullptr;
    return TXMLTargetRepTable::getFirstField();
}

// Uses the source's attribute number and class regardless of the phase. The callers are
// copyToColumn and isCustomField, which work on source fields while the table is being built.
QvUString TXMLTargetConvertRepTable::getXMLMap(TTableField* field) const {
    auto* f = dynamic_cast<TSourceField*>(field);
    return QVASSERT(f != nullptr) ? attrText(f->getFieldAttr(TXMLSourceSide::kMapAttr)) : QvUString();
}

TTableField* TXMLTargetConvertRepTable::getSibling(TTableField* field, unsigned* index) const {
    return field->getSibling(index);
}

// Runs in two phases around the flag: it builds the columns from the source, then writes them with
// both parts (3) into the target table set earlier. The flag must be cleared before writing, or
// the copy would go into the source. Returns 0 when either phase fails.
int TXMLTargetConvertRepTable::convertSource(TRepSource* source) {
    TXMLRepositAdapter adapter;
    m_convertedSource = source;
    m_readingFromSource = 1;
    const int built = copyFromRepTable(&adapter);
    m_readingFromSource = 0;
    const int result = built ? copyToRepTable(3) : 0;
    // The adapter ends here; the table must not keep it.
    setAdapter(nullptr);
    return result;
}

// ==== C datatype of a column ====

namespace {
// Maps one flag of an XSD type to a C datatype. Since the first match wins, the order of the table
// is part of the rule.
struct CTypeRule {
    uint32_t flag;
    unsigned cType;
};
// First match wins; 0x100 is decided by the wide-decimal flag and the precision.
const CTypeRule kCTypeRules[] = {
    {0x80, 1002}, {0x100, 0}, {0x200, 1005}, {0x400, 1001}, {0x800, 1014}, {0x1000, 1007}, {0x2000, 1006},
};
}  // namespace

// Gives 1022 when the column or its simple type is missing, when the type is unknown, or when no
// rule matches.
unsigned TXMLRepTableHelper::getCType(const TXMLColumn* column, int wideDecimal) {
    const TXMLSimpleTypeNode* simple = column != nullptr ? column->getSimpleType() : nullptr;
    if (simple == nullptr) return 1022;
    const TXMLXSDTypeMap* map = TXMLAdapter::getXSDSimpleTypeMap(simple->getXSDParentName());
    if (!QVASSERT(map != nullptr)) return 1022;
    for (const CTypeRule& rule : kCTypeRules) {
        if ((map->flags & rule.flag) == 0) continue;
        // With wideDecimal set, precision 18 gives 1009 and precision 19 gives 1010; without it
        // the result is 1005 whatever the precision.
        if (rule.flag == 0x100) return wideDecimal ? (simple->getPrecision() > 18 ? 1010 : 1009) : 1005;
        return rule.cType;
    }
    return 1022;
}

// ==== the table adapter ====

TXMLTableAdapter::TXMLTableAdapter() {
    m_builtByCode = 1;
}

// A valid name comes back unchanged. Otherwise each character that is not allowed, and the colon,
// becomes "_": "Order Line" gives "Order_Line". If the result still cannot start a name, "_" goes
// in front, so "1st" gives "_1st".
QvUString TXMLTableAdapter::getValidElementName(const QvUString& name) {
    if (TXMLWrapperHelper::isValidNCName(name)) return name;
    QvUString out = name;
    for (QvUChar& c : out.str())
        if (c == u':' || !TXMLWrapperHelper::isValidNameChar(c)) c = u'_';
    // A name cannot start with a digit, "." or "-"; the schema would not load.
    if (!TXMLWrapperHelper::isValidNCName(out)) out = u"_" + out;
    return out;
}

// Counts up from 1 and always appends to the cleaned base, not to the previous try. With "ID" and
// "ID1" taken, "ID" becomes "ID2".
QvUString TXMLTableAdapter::uniqueName(const QvUString& name, const std::vector<QvUString>& taken) {
    const QvUString base = getValidElementName(name);
    QvUString candidate = base;
    for (unsigned n = 1; std::find(taken.begin(), taken.end(), candidate) != taken.end(); ++n) {
        candidate = base;
        QvUString suffix;
        suffix.sprint(u"%u", n);
        candidate += suffix;
    }
    return candidate;
}

// The name is reserved as it is handed out, so each call gives a different one. Elements and types
// share the list, and callers that want one name for both must call once and reuse the result.
QvUString TXMLTableAdapter::globalName(const QvUString& name) {
    QvUString unique = uniqueName(name, m_globalNames);
    m_globalNames.push_back(unique);
    return unique;
}

// Names need to differ only within one parent, so two types can each have a child of the same
// name. The parent is an index into m_complexDecls, and references already added there count as
// taken.
QvUString TXMLTableAdapter::childName(const QvUString& name, int parent) {
    std::vector<QvUString> taken;
    for (const auto& c : m_complexDecls[static_cast<size_t>(parent)].children) taken.push_back(c.name);
    return uniqueName(name, taken);
}

// In a COBOL layout an occurrence count other than 0 makes the element repeat, whatever its null
// type. Otherwise a field that accepts nulls is optional.
int TXMLTableAdapter::leafOccurrence(TTableField* field, int cobol) const {
    if (cobol) {
        auto* f = dynamic_cast<TSourceField*>(field);
        if (f != nullptr && f->m_occurs != 0) return eXMLOccursMany;
    }
    return field->m_nullType != 0 ? eXMLOccursOne : eXMLOccursOptional;
}

// Returns the name of a built-in type, or of a new anonymous type declared for this field. Each
// call may add a declaration, so it is called once per leaf.
QvUString TXMLTableAdapter::fieldType(TTableField* field) {
    QvUString name;
    NRTS* registry = xsrctargRegistryOf(m_repository);
    unsigned nativeId = 0;
    if (registry != nullptr &&
        registry->getBestNativeType(field->m_dataType, kXsrctargXMLDbType, nativeId, nullptr) == 0)
        (void)registry->getNativeTypeName(nativeId, name);  // unknown: the default name below

    if (name.isEmpty()) name = TXMLWrapperHelper::getXSIString();
    const TXMLXSDTypeMap* map = getXSDSimpleTypeMap(name);
    // A type name without a map entry is reported and treated as a string.
    if (!QVASSERT(map != nullptr)) {
        name = TXMLWrapperHelper::getXSIString();
        map = getXSDSimpleTypeMap(name);
    }
    // Without flag 1 the built-in type is used as it stands. With it a restricted type is
    // declared, and flag 2 decides on the scale: precision 10 and scale 2 give 10 and 2 when both
    // flags are set, but 10 and -1 with flag 1 alone.
    if ((map->flags & 1) == 0) return QvUString(map->name);
    TXMLAnonSimpleDecl anon;
    anon.name = getNextAnonymousSimpleTypeName();
    // Reserved like any global name, so that a table or field declared later cannot take it.
    m_globalNames.push_back(anon.name);
    anon.base = map->name;
    anon.precision = field->m_precision;
    anon.scale = (map->flags & 2) ? field->m_scale : -1;
    m_anonSimpleDecls.push_back(anon);
    return anon.name;
}

// Collects declarations in the member lists, from which the base class then builds the tree. The
// lists are cleared first, so the adapter can be used again. Returns 0 for an empty table list.
int TXMLTableAdapter::createTreeStructure(const RWTValOrderedVector<TRepTable*>& tables,
                                          const QvUChar* rootName) {
    if (tables.entries() == 0) return 0;
    m_complexDecls.clear();
    m_elementDecls.clear();
    m_anonSimpleDecls.clear();
    m_globalNames.clear();
    m_builtByCode = 1;
    // The registry for the type names comes from the first table's repository. Without one the
    // fields fall back to the string type.
    m_repository = tables[0] != nullptr ? tables[0]->getRepository() : nullptr;

    enum { kTables, kGroups, kCobol } mode = kTables;
    TRepTable* chosen = nullptr;
    for (size_t i = 0; i < tables.entries(); ++i) {
        TRepTable* t = tables[i];
        if (t == nullptr) continue;
        // The first table with groups or with database type 0 decides the mode, and only that
        // table is used. When none is found, all the tables are built together. Groups are tested
        // first, so a table with both is handled by its groups.
        if (t->hasGroups()) {
            mode = kGroups;
            chosen = t;
            break;
        }
        if (t->getDbType() == 0) {
            mode = kCobol;
            chosen = t;
            break;
        }
    }
    std::vector<QvUString> top;
    QvUString root = rootName != nullptr ? QvUString(rootName) : QvUString();
    int haveRoot = rootName != nullptr;
    if (mode == kGroups) {
        createTreeGroupStructure(chosen, top);
    } else if (mode == kCobol) {
        auto* source = dynamic_cast<TRepSource*>(chosen);
        if (QVASSERT(source != nullptr)) createTreeVSAMStructure(source, top);
        // A COBOL source without a given root name uses its own. An empty top list means a single
        // record that already serves as the root.
        if (!haveRoot && !top.empty() && source != nullptr) {
            root = source->getName();
            haveRoot = 1;
        }
    } else {
        createTreeTableStructure(tables, top);
    }
    if (haveRoot && !top.empty()) {
        // Goes through the reserved names, so a root called ORDERS next to a table called ORDERS
        // becomes ORDERS1.
        const QvUString name = globalName(root);
        TXMLComplexDecl type;
        type.name = name;
        for (const QvUString& element : top) {
            TXMLDeclChild ref;
            ref.kind = TXMLDeclChild::eElementRef;
            ref.name = element;
            // COBOL records appear once under the root, while tables and groups may repeat any
            // number of times.
            ref.occurrence = mode == kCobol ? eXMLOccursOne : eXMLOccursAny;
            type.children.push_back(ref);
        }
        m_complexDecls.push_back(type);
        TXMLElementDecl element;
        element.name = name;
        element.complexType = name;
        m_elementDecls.push_back(element);
    }
    // The tree is read from the written schema, so that it is the same as after a reload.
    return TXMLAdapter::createTreeStructure();
}

// Works in two passes. All types, elements and field ids are declared first, so that a foreign key
// can point to a table later in the list; the second pass adds the children.
int TXMLTableAdapter::createTreeTableStructure(const RWTValOrderedVector<TRepTable*>& tables,
                                               std::vector<QvUString>& top) {
    const size_t n = tables.entries();
    std::vector<size_t> typeOf(n);
    std::vector<QvUString> elementOf(n);
    std::unordered_map<uint32_t, size_t> tableOfField;
    for (size_t i = 0; i < n; ++i) {
        const QvUString name = globalName(tables[i]->getName());
        TXMLComplexDecl type;
        type.name = name;
        m_complexDecls.push_back(type);
        typeOf[i] = m_complexDecls.size() - 1;
        TXMLElementDecl element;
        element.name = name;
        element.complexType = name;
        m_elementDecls.push_back(element);
        elementOf[i] = name;
        for (TTableField* f = tables[i]->getFirstField(); f != nullptr; f = f->getSibling(nullptr))
            if (f->m_fieldId != 0) tableOfField.emplace(f->m_fieldId, i);
    }
    std::vector<int> nested(n, 0);
    for (size_t i = 0; i < n; ++i) {
        for (TTableField* f = tables[i]->getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
            if (f->isDeleted()) continue;
            // A foreign key is followed only if the field it refers to belongs to one of the
            // listed tables; otherwise it becomes an ordinary leaf below.
            auto owner = f->isForeignKey() && f->m_refFieldId != 0 ? tableOfField.find(f->m_refFieldId)
                                                                   : tableOfField.end();
            if (owner != tableOfField.end()) {
                // The relation is turned round: the table holding the key becomes a repeating
                // child of the table it refers to. If ORDERS refers to CUSTOMERS, the CUSTOMERS
                // type gets a reference to ORDERS, ORDERS leaves the top level, and the key field
                // itself gets no leaf.
                TXMLDeclChild ref;
                ref.kind = TXMLDeclChild::eElementRef;
                ref.name = elementOf[i];
                ref.occurrence = eXMLOccursAny;
                m_complexDecls[typeOf[owner->second]].children.push_back(ref);
                nested[i] = 1;
                continue;
            }
            TXMLDeclChild leaf;
            leaf.name = childName(f->m_name, static_cast<int>(typeOf[i]));
            leaf.occurrence = leafOccurrence(f, 0);
            leaf.simpleType = fieldType(f);
            m_complexDecls[typeOf[i]].children.push_back(leaf);
        }
    }
    // Tables that were not placed under another one remain at the top, in list order.
    for (size_t i = 0; i < n; ++i)
        if (!nested[i]) top.push_back(elementOf[i]);
    return 1;
}

// Does for the groups of one table what createTreeTableStructure does for several tables: each
// group gets a type and an element first, and the fields are placed afterwards.
int TXMLTableAdapter::createTreeGroupStructure(TRepTable* table, std::vector<QvUString>& top) {
    RWTPtrOrderedVector<TTableGroup>* groups = table->getGroups();
    const size_t n = groups != nullptr ? groups->entries() : 0;
    std::vector<size_t> typeOf(n);
    std::vector<QvUString> elementOf(n);
    std::unordered_map<uint32_t, size_t> indexOfGroup;
    for (size_t i = 0; i < n; ++i) {
        const QvUString name = globalName((*groups)[i]->getName());
        TXMLComplexDecl type;
        type.name = name;
        m_complexDecls.push_back(type);
        typeOf[i] = m_complexDecls.size() - 1;
        TXMLElementDecl element;
        element.name = name;
        element.complexType = name;
        m_elementDecls.push_back(element);
        elementOf[i] = name;
        indexOfGroup.emplace((*groups)[i]->getId(), i);
    }
    // A foreign key names a field and not a group, so the way to the parent group leads through
    // the referenced field's group id. Deleted fields are left out and cannot be a target.
    std::unordered_map<uint32_t, TTableField*> fieldsById;
    for (TTableField* f = table->getFirstField(); f != nullptr; f = f->getSibling(nullptr))
        if (!f->isDeleted()) fieldsById.emplace(f->m_fieldId, f);
    std::vector<int> nested(n, 0);
    for (size_t i = 0; i < n; ++i) {
        RWTValOrderedVector<TTableField*> fields;
        // A group's field list fails only for a group without its table, which is a misuse report.
        (void)(*groups)[i]->getGroupFields(&fields, 1);
        for (size_t k = 0; k < fields.entries(); ++k) {
            TTableField* f = fields[k];
            if (f->isForeignKey()) {
                nested[i] = 1;
                auto ref = fieldsById.find(f->m_refFieldId);
                TTableGroup* refGroup =
                    ref != fieldsById.end() ? table->getGroup(ref->second->m_groupId) : nullptr;
                auto at = refGroup != nullptr ? indexOfGroup.find(refGroup->getId()) : indexOfGroup.end();
                if (at != indexOfGroup.end()) {
                    // The group holding the key becomes a repeating child of the group that owns
                    // the referenced field, and the key itself gets no leaf.
                    TXMLDeclChild child;
                    child.kind = TXMLDeclChild::eElementRef;
                    child.name = elementOf[i];
                    child.occurrence = eXMLOccursAny;
                    m_complexDecls[typeOf[at->second]].children.push_back(child);
                    continue;
                }
            }
            TXMLDeclChild leaf;
            leaf.name = childName(f->m_name, static_cast<int>(typeOf[i]));
            leaf.occurrence = leafOccurrence(f, 0);
            leaf.simpleType = fieldType(f);
            m_complexDecls[typeOf[i]].children.push_back(leaf);
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (!nested[i]) top.push_back(elementOf[i]);
    return 1;
}

// Each record at the top of the layout becomes a global element; createElementDecl adds everything
// below it.
int TXMLTableAdapter::createTreeVSAMStructure(TRepSource* source, std::vector<QvUString>& top) {
    for (TTableField* f = source->getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
        auto* field = dynamic_cast<TSourceField*>(f);
        if (field == nullptr || field->isDeleted()) continue;
        top.push_back(createElementDecl(field, -1));
    }
    // A single record can be the root itself. Emptying the list keeps createTreeStructure from
    // wrapping it in another element.
    if (top.size() == 1) top.clear();
    return 1;
}

// Declares one field and then its children by recursion. A parent of -1 makes a global element;
// otherwise the value is the index of the complex type that takes the child. Returns the element
// name actually used, which may differ from the field name.
QvUString TXMLTableAdapter::createElementDecl(TSourceField* field, int parent) {
    // Record layouts are bounded in depth when they are built; this walk follows them.
    const int occurrence = leafOccurrence(field, 1);
    // A global element must differ from all reserved names, a child only from its siblings.
    const QvUString name = parent < 0 ? globalName(field->m_name) : childName(field->m_name, parent);
    QvUString complexName;
    int self = -1;
    if (field->getChild() != nullptr) {
        // Elements and types are apart in a schema: a global element names its type after itself.
        complexName = parent < 0 ? name : globalName(field->m_name);
        TXMLComplexDecl type;
        type.name = complexName;
        m_complexDecls.push_back(type);
        // Kept as an index and not as a pointer, because the recursion adds to m_complexDecls and
        // may move its elements.
        self = static_cast<int>(m_complexDecls.size() - 1);
    }
    // Only a field without children has a simple type. Calling fieldType for a record as well
    // could leave an unused anonymous type behind.
    const QvUString simple = complexName.isEmpty() ? fieldType(field) : QvUString();
    if (parent < 0) {
        TXMLElementDecl element;
        element.name = name;
        element.complexType = complexName;
        element.simpleType = simple;
        element.occurrence = occurrence;
        m_elementDecls.push_back(element);
    } else {
        TXMLDeclChild child;
        child.name = name;
        child.complexType = complexName;
        child.simpleType = simple;
        child.occurrence = occurrence;
        m_complexDecls[static_cast<size_t>(parent)].children.push_back(child);
    }
    // The field is attached to its own parent before its children are visited, so the declarations
    // follow the order of the layout.
    if (self >= 0) {
        for (TTableField* c = field->getChild(); c != nullptr; c = c->getSibling(nullptr)) {
            auto* child = dynamic_cast<TSourceField*>(c);
            if (child != nullptr && !child->isDeleted()) createElementDecl(child, self);
        }
    }
    return name;
}
