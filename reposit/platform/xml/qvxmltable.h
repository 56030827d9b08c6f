#pragma once
// The XML table: the view of an XML schema as groups of columns. A column is bound to a node of
// the schema tree through an XPath (a tree column), or has no node and plays a role of its own
// (a generated key, a custom column such as the document or pass-through port). Key roles are
// characteristic bits with the referenced column's id in the column data.
//
// The table document (docs/xml-table-document.md) keeps what the repository's tables do not:
// the document order of groups and of their columns, and each column's relationship type.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlschema.h"

class TXMLTable;
class TXMLGroup;

// Column types and characteristics.
enum : uint32_t {
    XMLCOL_TREE = 1,
    XMLCOL_OUTPUT = 2,
    XMLCOL_INPUT = 4,
    XMLCOL_PRIMARY_KEY = 0x20000,
    XMLCOL_FOREIGN_KEY = 0x40000,
    XMLCOL_REFERENCE = 0x80000,
};

// What setColumnData applies: the base type word and the parts its bits call for.
struct TXMLColumnData {
    uint32_t m_type = 0;              // the column type
    uint32_t m_characteristics = 0;   // key and reference bits
    uint32_t m_customType = 0;        // custom part: the custom column type (0: none)
    uint32_t m_referenceId = 0;       // reference part: the referenced column's id
    uint32_t m_foreignId = 0;         // foreign-key part: the referenced primary key's id
    int m_link = 0;                   // link part: a generated key of an input column
    int m_tree = 0;                   // tree part: the column has a schema node
    TXMLSimpleTypeNode* m_customSimpleType = nullptr;  // the table's
};

class TXMLColumn {
  public:
    uint32_t getColumnId() const { return m_id; }
    void setColumnId(uint32_t id) { m_id = id; }
    const QvUString& getColumnName() const { return m_name; }
    void setColumnName(const QvUString& name) { m_name = name; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    int isNull() const { return m_null; }
    void setNull(int isNull) { m_null = isNull ? 1 : 0; }
    TXMLGroup* getGroup() const { return m_group; }

    // The tree node's simple type, or the registered custom one; null for element-only nodes.
    TXMLSimpleTypeNode* getSimpleType() const;
    // The complex type name of the tree node (empty when it has none).
    QvUString getComplexType() const;
    int hasComplexType() const;
    int isLocalDerivedComplexType() const;
    TXMLTreeNode* getTreeNode() const { return m_treeNode; }
    QvUString getXPathLiteral(int) const { return m_xpath; }
    // Binds the column to the node the path names in the table's adapter: non-zero when found.
    // A column without a type yet becomes a tree column.
    int analyzeXPath(const QvUString& path);

    uint32_t getColumnType() const { return m_data.m_type; }
    uint32_t getColumnCharacteristics() const { return m_data.m_characteristics; }
    int isPrimaryKey() const { return (m_data.m_characteristics & XMLCOL_PRIMARY_KEY) ? 1 : 0; }
    int isForeignKey() const { return (m_data.m_characteristics & XMLCOL_FOREIGN_KEY) ? 1 : 0; }
    int isReference() const { return (m_data.m_characteristics & XMLCOL_REFERENCE) ? 1 : 0; }
    int isCustom() const { return m_data.m_customType != 0 ? 1 : 0; }
    // A foreign key whose primary key is not (or no longer) in the table.
    int isDanglingForeignKey() const { return isForeignKey() && m_referencedColumn == nullptr ? 1 : 0; }
    int getRelationshipType() const { return m_relationshipType; }
    void setRelationshipType(int type) { m_relationshipType = type; }
    uint32_t getReferencedPrimaryKeyId() const { return m_data.m_foreignId; }
    TXMLColumn* getReferencedPrimaryKey() const { return isForeignKey() ? m_referencedColumn : nullptr; }
    void setReferencedPrimaryKey(TXMLColumn* column);
    // The column the reference part names, once resolved.
    TXMLColumn* getReferencedColumn() const { return isReference() ? m_referencedColumn : nullptr; }
    void setReferencedColumn(TXMLColumn* column);

    const TXMLColumnData& getColumnData() const { return m_data; }
    // Takes the data; with apply non-zero, the type decides what the column is bound to.
    void setColumnData(const TXMLColumnData& data, int apply);

  private:
    friend class TXMLGroup;
    friend class TXMLTable;
    uint32_t m_id = 0;
    QvUString m_name;
    QvUString m_description;
    int m_null = 0;
    int m_relationshipType = 1;
    TXMLColumnData m_data;
    QvUString m_xpath;
    TXMLTreeNode* m_treeNode = nullptr;        // the adapter's
    TXMLColumn* m_referencedColumn = nullptr;  // the table's
    TXMLGroup* m_group = nullptr;
};

class TXMLGroup {
  public:
    // Group types.
    enum : uint32_t { GROUP_INPUT = 1, GROUP_OUTPUT = 2 };

    uint32_t getGroupId() const { return m_id; }
    void setGroupId(uint32_t id) { m_id = id; }
    const QvUString& getGroupName() const { return m_name; }
    void setGroupName(const QvUString& name) { m_name = name; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    void setGroupType(uint32_t type) { m_type = type; }
    uint32_t getGroupType() const { return m_type; }
    int isInputType() const { return (m_type & GROUP_INPUT) ? 1 : 0; }
    int isOutputType() const { return (m_type & GROUP_OUTPUT) ? 1 : 0; }
    // A new column at the end; id -1 (as an unsigned) means "to be assigned".
    TXMLColumn* createColumn(const QvUChar* name, uint32_t id);
    // Removes and frees the column; references to it from other columns are cleared.
    void removeColumn(TXMLColumn* column);
    // The columns in document order; the group owns them.
    const std::vector<std::unique_ptr<TXMLColumn>>& getAllColumns() const { return m_columns; }
    TXMLTable* getTable() const { return m_table; }
    // The document root the group's rows live under: the top-level element above the first
    // column bound to the schema tree; null when no column is bound. The adapter's.
    TXMLTreeNode* getViewRoot() const;
    // The element whose occurrences give the group's rows: the nearest element that lies at or
    // above every bound column's element (an attribute column counts as its element); null when
    // no column is bound or the columns lie in different documents. The adapter's.
    TXMLTreeNode* getViewRow() const;
    // The first primary key column, or null.
    TXMLColumn* getPrimaryKeyColumn() const;
    // The foreign key columns in column order.
    std::vector<TXMLColumn*> getForeignKeyColumns() const;
    int hasForeignKeyColumns() const;

  private:
    friend class TXMLTable;
    uint32_t m_id = 0;
    QvUString m_name;
    QvUString m_description;
    uint32_t m_type = 0;
    std::vector<std::unique_ptr<TXMLColumn>> m_columns;
    TXMLTable* m_table = nullptr;
};

// An element named by its namespace and its own name.
struct TXMLNamespaceContentPair {
    QvUString m_namespace;
    QvUString m_content;
    bool operator==(const TXMLNamespaceContentPair& other) const {
        return m_namespace == other.m_namespace && m_content == other.m_content;
    }
};

// The stored table document, read (bounded, with the platform parser) into plain records.
struct TXMLTableDocument {
    struct Column {
        uint32_t id = 0;
        int relationship = 1;
    };
    struct Group {
        uint32_t id = 0;
        std::vector<Column> columns;
    };
    std::vector<Group> groups;
    // Parses text: 1, or 0 for a text that is too large, too deep or not a table document.
    [[nodiscard]] int parse(const QvUString& text);
};

class TXMLTable {
  public:
    TXMLTable();
    virtual ~TXMLTable();
    // The groups, columns and registered types are copied; the adapter is shared (not owned).
    TXMLTable(const TXMLTable& other);
    TXMLTable& operator=(const TXMLTable& other);

    // The map text of a custom column type, and the type of a map text (registered on first
    // use); the mid-stream tables add their own fixed types.
    virtual QvUString getCustomColumnMap(uint32_t type) const;
    virtual uint32_t getCustomColumnType(const QvUString& map);
    virtual QvUString getColumnPrefix() const { return QvUString(); }
    // Frees the group and its columns.
    virtual void removeGroup(TXMLGroup& group);

    void setTableName(const QvUString& name) { m_name = name; }
    const QvUString& getTableName() const { return m_name; }
    // Drops every group and registered type; the adapter stays.
    void reset();
    void buildHashNames() {}
    // A new group at the end of the document order.
    TXMLGroup* createGroup(const QvUChar* name, uint32_t id);
    std::vector<TXMLGroup*> getAllGroups() const;
    std::vector<TXMLGroup*> getAllOrderedGroups() const { return getAllGroups(); }
    TXMLGroup* findGroupById(uint32_t id) const;
    TXMLColumn* findColumnById(uint32_t id) const;
    void setHighestGroupId();
    void setHighestColumnId();
    uint32_t getCurrentGroupId() const { return m_highestGroupId; }
    uint32_t getCurrentColumnId() const { return m_highestColumnId; }
    // Applies a stored document: groups and columns follow its order (those it does not name
    // keep theirs, after the named ones); groups of the removed ids are dropped.
    void initializeGroups(const TXMLTableDocument& document, const std::vector<uint32_t>& removedGroupIds);
    void initializeColumns(const TXMLTableDocument& document);
    // A simple type owned by the table for a column without a schema node.
    TXMLSimpleTypeNode* registerCustomSimpleType(const QvUString& name, int precision, int scale);
    TXMLAdapter* getAdapter() const { return m_adapter; }
    // Not owned.
    void setAdapter(TXMLAdapter* adapter) { m_adapter = adapter; }
    void setDefinitionType(int type) { m_definitionType = type; }
    int getDefinitionType() const { return m_definitionType; }

  protected:
    friend class TXMLGroup;
    QvUString m_name;
    std::vector<std::unique_ptr<TXMLGroup>> m_groups;
    std::vector<std::unique_ptr<TXMLSimpleTypeNode>> m_customTypes;
    std::vector<QvUString> m_customMaps;  // custom column type 0x100 + i
    TXMLAdapter* m_adapter = nullptr;
    int m_definitionType = 0;
    uint32_t m_highestGroupId = 0;
    uint32_t m_highestColumnId = 0;

  private:
    void copyFrom(const TXMLTable& other);
};

// Writes the table document.
class TXMLTableWriter {
  public:
    explicit TXMLTableWriter(const TXMLTable& table) : m_table(table) {}
    int outputMetaTableDocument();
    const QvUString& getMetaStream() const { return m_text; }

  private:
    const TXMLTable& m_table;
    QvUString m_text;
};
