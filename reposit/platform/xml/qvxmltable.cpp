#include "reposit/platform/xml/qvxmltable.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "reposit/platform/xml/qvxmlsax.h"

namespace {

// Custom column types the table registers for map texts start here, clear of the fixed types
// that subclasses use.
constexpr uint32_t kFirstCustomType = 0x100;

QvUString qvxmltableEscape(const QvUString& text) {
    QvUString out;
    for (QvUChar c : text.str()) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += u"&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// A decimal id of at most 32 bits; 0 for anything else.
int parseId(const QvUString& text, uint32_t& out) {
    if (text.isEmpty() || text.length() > 10) return 0;
    uint64_t v = 0;
    for (QvUChar c : text.str()) {
        if (c < u'0' || c > u'9') return 0;
        v = v * 10 + static_cast<uint64_t>(c - u'0');
    }
    if (v > std::numeric_limits<uint32_t>::max()) return 0;
    out = static_cast<uint32_t>(v);
    return 1;
}

const QvUString* attribute(const TXMLElement& element, const QvUChar* name) {
    for (unsigned i = 0; i < element.getAttributeCount(); ++i)
        if (element.getAttribute(i)->getName() == name) return &element.getAttribute(i)->getValue();
    return nullptr;
}

// Reads XMLTABLE / GROUP / COLUMN; any other shape fails the parse.
class DocumentReader : public TXMLSAXHandler {
  public:
    explicit DocumentReader(TXMLTableDocument& doc) : m_doc(doc) {}
    void startElement(const TXMLElement& element, const TXMLElementPath& path) override {
        const size_t level = path.entries();
        const QvUString& name = element.getName();
        if (level == 0 && name == u"XMLTABLE") return;
        if (level == 1 && name == u"GROUP") {
            TXMLTableDocument::Group group;
            const QvUString* id = attribute(element, u"ID");
            if (id == nullptr || !parseId(*id, group.id)) m_bad = true;
            m_doc.groups.push_back(group);
            return;
        }
        if (level == 2 && name == u"COLUMN" && !m_doc.groups.empty()) {
            TXMLTableDocument::Column column;
            const QvUString* id = attribute(element, u"ID");
            if (id == nullptr || !parseId(*id, column.id)) m_bad = true;
            uint32_t relationship = 1;
            if (const QvUString* r = attribute(element, u"RELATIONSHIP")) {
                if (!parseId(*r, relationship) || relationship > 16) m_bad = true;
            }
            column.relationship = static_cast<int>(relationship);
            m_doc.groups.back().columns.push_back(column);
            return;
        }
        m_bad = true;
    }
    int terminate() override { return m_bad ? 1 : 0; }
    bool m_bad = false;

  private:
    TXMLTableDocument& m_doc;
};

}  // namespace

// ==== column ====

TXMLSimpleTypeNode* TXMLColumn::getSimpleType() const {
    if (m_treeNode != nullptr) return m_treeNode->m_simpleType;
    return m_data.m_customSimpleType;
}

QvUString TXMLColumn::getComplexType() const {
    return m_treeNode != nullptr ? m_treeNode->m_complexTypeName : QvUString();
}

int TXMLColumn::hasComplexType() const {
    return m_treeNode != nullptr && (!m_treeNode->m_complexTypeName.isEmpty() || m_treeNode->m_localDerived) ? 1 : 0;
}

int TXMLColumn::isLocalDerivedComplexType() const {
    return m_treeNode != nullptr && m_treeNode->m_localDerived ? 1 : 0;
}

int TXMLColumn::analyzeXPath(const QvUString& path) {
    m_xpath = path;
    TXMLTable* table = m_group != nullptr ? m_group->getTable() : nullptr;
    TXMLAdapter* adapter = table != nullptr ? table->getAdapter() : nullptr;
    m_treeNode = adapter != nullptr ? adapter->resolveXPath(path) : nullptr;
    // A new column bound to a node becomes a tree column.
    if (m_treeNode != nullptr && m_data.m_type == 0) {
        m_data.m_type = XMLCOL_TREE;
        m_data.m_tree = 1;
    }
    return m_treeNode != nullptr ? 1 : 0;
}

void TXMLColumn::setReferencedPrimaryKey(TXMLColumn* column) {
    m_referencedColumn = column;
    if (column != nullptr) m_data.m_foreignId = column->getColumnId();
}

void TXMLColumn::setReferencedColumn(TXMLColumn* column) {
    m_referencedColumn = column;
    if (column != nullptr) m_data.m_referenceId = column->getColumnId();
}

void TXMLColumn::setColumnData(const TXMLColumnData& data, int apply) {
    m_data = data;
    if (apply && m_data.m_type != XMLCOL_TREE) m_treeNode = nullptr;
}

// ==== group ====

TXMLColumn* TXMLGroup::createColumn(const QvUChar* name, uint32_t id) {
    auto column = std::make_unique<TXMLColumn>();
    if (name != nullptr) column->m_name = name;
    column->m_id = id;
    column->m_group = this;
    m_columns.push_back(std::move(column));
    return m_columns.back().get();
}

void TXMLGroup::removeColumn(TXMLColumn* column) {
    if (m_table != nullptr) {
        for (const auto& g : m_table->m_groups)
            for (const auto& c : g->m_columns)
                if (c->m_referencedColumn == column) c->m_referencedColumn = nullptr;
    }
    auto it = std::find_if(m_columns.begin(), m_columns.end(), [&](const auto& c) { return c.get() == column; });
    if (it != m_columns.end()) m_columns.erase(it);
}

// ==== document ====

int TXMLTableDocument::parse(const QvUString& text) {
    groups.clear();
    const std::string bytes = TXMLWrapperHelper::getUTF_8Locale(text);
    if (bytes.size() > TXMLWrapperHelper::kMaxTextBytes) return 0;
    DocumentReader reader(*this);
    TXMLSAXModel parser;
    (void)parser.addSAXHandler(&reader);  // a new parser takes its first handler
    if (parser.parseBuffer(bytes.data(), bytes.size()) != 0 || reader.m_bad) {
        groups.clear();
        return 0;
    }
    return 1;
}

// ==== table ====

TXMLTable::TXMLTable() = default;
TXMLTable::~TXMLTable() = default;

TXMLTable::TXMLTable(const TXMLTable& other) {
    copyFrom(other);
}

TXMLTable& TXMLTable::operator=(const TXMLTable& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

void TXMLTable::copyFrom(const TXMLTable& other) {
    m_name = other.m_name;
    m_adapter = other.m_adapter;
    m_definitionType = other.m_definitionType;
    m_highestGroupId = other.m_highestGroupId;
    m_highestColumnId = other.m_highestColumnId;
    m_customMaps = other.m_customMaps;
    m_customTypes.clear();
    for (const auto& t : other.m_customTypes) m_customTypes.push_back(std::make_unique<TXMLSimpleTypeNode>(*t));
    auto mapType = [&](TXMLSimpleTypeNode* t) -> TXMLSimpleTypeNode* {
        for (size_t i = 0; i < other.m_customTypes.size(); ++i)
            if (other.m_customTypes[i].get() == t) return m_customTypes[i].get();
        return t;
    };
    m_groups.clear();
    for (const auto& g : other.m_groups) {
        auto group = std::make_unique<TXMLGroup>();
        group->m_id = g->m_id;
        group->m_name = g->m_name;
        group->m_description = g->m_description;
        group->m_type = g->m_type;
        group->m_table = this;
        for (const auto& c : g->m_columns) {
            auto column = std::make_unique<TXMLColumn>(*c);
            column->m_group = group.get();
            column->m_referencedColumn = nullptr;
            column->m_data.m_customSimpleType = mapType(c->m_data.m_customSimpleType);
            group->m_columns.push_back(std::move(column));
        }
        m_groups.push_back(std::move(group));
    }
    // References again by id, now that every column exists.
    for (const auto& g : other.m_groups)
        for (const auto& c : g->m_columns)
            if (c->m_referencedColumn != nullptr) {
                TXMLColumn* mine = findColumnById(c->m_id);
                if (mine != nullptr) mine->m_referencedColumn = findColumnById(c->m_referencedColumn->m_id);
            }
}

QvUString TXMLTable::getCustomColumnMap(uint32_t type) const {
    if (type >= kFirstCustomType && type - kFirstCustomType < m_customMaps.size())
        return m_customMaps[type - kFirstCustomType];
    return QvUString();
}

uint32_t TXMLTable::getCustomColumnType(const QvUString& map) {
    for (size_t i = 0; i < m_customMaps.size(); ++i)
        if (m_customMaps[i] == map) return kFirstCustomType + static_cast<uint32_t>(i);
    m_customMaps.push_back(map);
    return kFirstCustomType + static_cast<uint32_t>(m_customMaps.size() - 1);
}

void TXMLTable::removeGroup(TXMLGroup& group) {
    for (const auto& c : group.m_columns)
        for (const auto& g : m_groups)
            for (const auto& other : g->m_columns)
                if (other->m_referencedColumn == c.get()) other->m_referencedColumn = nullptr;
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const auto& g) { return g.get() == &group; });
    if (it != m_groups.end()) m_groups.erase(it);
}

void TXMLTable::reset() {
    m_groups.clear();
    m_customTypes.clear();
    m_customMaps.clear();
    m_highestGroupId = 0;
    m_highestColumnId = 0;
}

TXMLGroup* TXMLTable::createGroup(const QvUChar* name, uint32_t id) {
    auto group = std::make_unique<TXMLGroup>();
    if (name != nullptr) group->m_name = name;
    group->m_id = id;
    group->m_table = this;
    m_groups.push_back(std::move(group));
    return m_groups.back().get();
}

TXMLTreeNode* TXMLGroup::getViewRoot() const {
    for (const auto& column : m_columns) {
        TXMLTreeNode* node = column->getTreeNode();
        if (node == nullptr) continue;
        while (node->getParent() != nullptr) node = node->getParent();
        return node;
    }
    return nullptr;
}

TXMLTreeNode* TXMLGroup::getViewRow() const {
    // The row element's ancestors from the top, narrowed to the common part of each column's.
    std::vector<TXMLTreeNode*> common;
    bool first = true;
    for (const auto& column : m_columns) {
        TXMLTreeNode* node = column->getTreeNode();
        if (node == nullptr) continue;
        if (!node->isElement()) node = node->getParent();
        if (node == nullptr) continue;
        std::vector<TXMLTreeNode*> path;
        for (TXMLTreeNode* n = node; n != nullptr; n = n->getParent()) path.push_back(n);
        std::reverse(path.begin(), path.end());
        if (first) {
            common = std::move(path);
            first = false;
            continue;
        }
        size_t same = 0;
        while (same < common.size() && same < path.size() && common[same] == path[same]) ++same;
        common.resize(same);
        if (common.empty()) return nullptr;
    }
    return common.empty() ? nullptr : common.back();
}

TXMLColumn* TXMLGroup::getPrimaryKeyColumn() const {
    for (const auto& column : m_columns)
        if (column->isPrimaryKey()) return column.get();
    return nullptr;
}

std::vector<TXMLColumn*> TXMLGroup::getForeignKeyColumns() const {
    std::vector<TXMLColumn*> out;
    for (const auto& column : m_columns)
        if (column->isForeignKey()) out.push_back(column.get());
    return out;
}

int TXMLGroup::hasForeignKeyColumns() const {
    for (const auto& column : m_columns)
        if (column->isForeignKey()) return 1;
    return 0;
}

std::vector<TXMLGroup*> TXMLTable::getAllGroups() const {
    std::vector<TXMLGroup*> out;
    out.reserve(m_groups.size());
    for (const auto& g : m_groups) out.push_back(g.get());
    return out;
}

TXMLGroup* TXMLTable::findGroupById(uint32_t id) const {
    for (const auto& g : m_groups)
        if (g->m_id == id) return g.get();
    return nullptr;
}

TXMLColumn* TXMLTable::findColumnById(uint32_t id) const {
    for (const auto& g : m_groups)
        for (const auto& c : g->m_columns)
            if (c->m_id == id) return c.get();
    return nullptr;
}

void TXMLTable::setHighestGroupId() {
    m_highestGroupId = 0;
    for (const auto& g : m_groups) m_highestGroupId = std::max(m_highestGroupId, g->m_id);
}

void TXMLTable::setHighestColumnId() {
    m_highestColumnId = 0;
    for (const auto& g : m_groups)
        for (const auto& c : g->m_columns)
            if (c->m_id != static_cast<uint32_t>(-1)) m_highestColumnId = std::max(m_highestColumnId, c->m_id);
}

void TXMLTable::initializeGroups(const TXMLTableDocument& document, const std::vector<uint32_t>& removedGroupIds) {
    std::vector<std::unique_ptr<TXMLGroup>> ordered;
    for (const auto& stored : document.groups) {
        if (std::find(removedGroupIds.begin(), removedGroupIds.end(), stored.id) != removedGroupIds.end()) continue;
        auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const auto& g) { return g && g->m_id == stored.id; });
        if (it == m_groups.end()) continue;
        ordered.push_back(std::move(*it));
    }
    for (auto& g : m_groups)
        if (g && std::find(removedGroupIds.begin(), removedGroupIds.end(), g->m_id) == removedGroupIds.end())
            ordered.push_back(std::move(g));
    m_groups = std::move(ordered);
}

void TXMLTable::initializeColumns(const TXMLTableDocument& document) {
    for (const auto& stored : document.groups) {
        TXMLGroup* group = findGroupById(stored.id);
        if (group == nullptr) continue;
        std::unordered_map<uint32_t, size_t> at;
        for (size_t i = 0; i < group->m_columns.size(); ++i) at.emplace(group->m_columns[i]->m_id, i);
        std::vector<std::unique_ptr<TXMLColumn>> ordered;
        for (const auto& sc : stored.columns) {
            auto it = at.find(sc.id);
            if (it == at.end() || !group->m_columns[it->second]) continue;
            group->m_columns[it->second]->m_relationshipType = sc.relationship;
            ordered.push_back(std::move(group->m_columns[it->second]));
        }
        for (auto& c : group->m_columns)
            if (c) ordered.push_back(std::move(c));
        group->m_columns = std::move(ordered);
    }
}

TXMLSimpleTypeNode* TXMLTable::registerCustomSimpleType(const QvUString& name, int precision, int scale) {
    auto t = std::make_unique<TXMLSimpleTypeNode>();
    t->m_name = name;
    const TXMLXSDTypeMap* map = TXMLAdapter::getXSDSimpleTypeMap(name);
    t->m_builtIn = map != nullptr ? 1 : 0;
    t->m_xsdParent = map != nullptr ? QvUString(map->name) : TXMLWrapperHelper::getXSIString();
    t->m_precision = precision;
    t->m_scale = scale;
    m_customTypes.push_back(std::move(t));
    return m_customTypes.back().get();
}

// ==== writer ====

int TXMLTableWriter::outputMetaTableDocument() {
    QvUString& s = m_text;
    s = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XMLTABLE NAME=\"" +
        qvxmltableEscape(m_table.getTableName()) + u"\">\n";
    for (TXMLGroup* g : m_table.getAllOrderedGroups()) {
        QvUString line;
        line.sprint(u"<GROUP ID=\"%u\" NAME=\"%s\">\n", g->getGroupId(),
                    qvxmltableEscape(g->getGroupName()).c_str());
        s += line;
        for (const auto& c : g->getAllColumns()) {
            line.sprint(u"<COLUMN ID=\"%u\" RELATIONSHIP=\"%d\"/>\n", c->getColumnId(), c->getRelationshipType());
            s += line;
        }
        s += u"</GROUP>\n";
    }
    s += u"</XMLTABLE>\n";
    return 1;
}
