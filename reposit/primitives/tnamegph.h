#pragma once
// The name graph: the result of an object listing, a forest of name nodes (one per listed
// object) that a producer outside the library fills and a consumer prints as records, tersely or
// verbosely, with its own column separator and record terminator.
//
//   TNameGraph            the top-level nodes, in order
//   TNameNode             a listed object: a dependency record plus what the listing shows
//     TNameNodeFolder, TNameNodeTask, TNameNodeWidget, TNameNodeMap, TNameNodeSessConfig,
//     TNameNodeCMGlobal, TNameNodeScheduler, TNameNodeCubeDim   one kind per object family
//
// The graph owns its top-level nodes and each node its children.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/primitives/tdepobj.h"

template <class T>
struct QvField;
class zostream;

// The state of one print run.
struct PrintHelperStruct {
    static constexpr uint32_t kTypeNames = 105;

    zostream* m_stream = nullptr;
    uint32_t m_verbose = 0;  // 1 selects verbose records
    QvUString m_columnSeparator;
    QvUString m_endOfRecord;
    const QvUString* m_typeNames = nullptr;  // kTypeNames names, indexed by object type
    // The names of the task nodes on the way down to the record being printed.
    RWTValOrderedVector<const QvUString*> m_parentNames{8};

    // The type's name; empty for a type the table has no row for.
    const QvUString& typeName(uint32_t objectType) const;
};

class TNameNode : public TDepObject {
    QV_DECLARE_SERIAL(TNameNode)

  public:
    TNameNode() = default;
    TNameNode(const TNameNode&) = delete;
    TNameNode& operator=(const TNameNode&) = delete;
    // Destroys every child.
    ~TNameNode() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    void setSubjectName(const QvUString& name) override { m_subjectName = name; }

    // ---- virtual operations after the record's, in slot order ----
    // Writes the node's records; a plain name node is never printed.
    virtual void printSubtree(PrintHelperStruct& state);
    // 2: the listed version is checked out.
    virtual void setVisible(uint32_t visible) { m_visible = visible; }
    // 9 and 10: the listed version is deleted.
    virtual void setVersionStatus(uint32_t status) { m_versionStatus = status; }
    virtual void setRepositoryName(const QvUString& name) { m_repositoryName = name; }
    // Only the kinds that show a parent name have one.
    virtual void setParentName(const QvUString& name);

    // The children, created on first use; the node owns them.
    RWTPtrOrderedVector<TNameNode>* getChildren();
    // Appends child, which the node then owns.
    void insert(TNameNode* child);

  protected:
    // The repository and folder names of a verbose record, each followed by the separator.
    void printVerbosePrefix(PrintHelperStruct& state) const;
    // The version, "deleted" and checkedout / shortcut of a verbose record.
    void printVerboseStatus(PrintHelperStruct& state, bool checkedOut, bool shortcut) const;
    uint32_t visible() const { return m_visible; }

  private:
    static const QvField<TNameNode> s_fields[];

    RWTPtrOrderedVector<TNameNode>* m_childNodes = nullptr;  // owned, with its nodes
    QvUString m_subjectName;
    uint32_t m_visible = 0;
    uint32_t m_versionStatus = 0;
    QvUString m_repositoryName;  // shown, never archived
};

class TNameNodeFolder : public TNameNode {
    QV_DECLARE_SERIAL(TNameNodeFolder)

  public:
    TNameNodeFolder() = default;
    void printSubtree(PrintHelperStruct& state) override;
};

class TNameNodeTask : public TNameNode {
    QV_DECLARE_SERIAL(TNameNodeTask)

  public:
    TNameNodeTask() = default;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    void setIsReusable(int on) override { m_isReusable = on; }
    void printSubtree(PrintHelperStruct& state) override;
    void setParentName(const QvUString& name) override { m_parentName = name; }
    // The object type the listing asked for.
    void setPrintType(uint32_t type) { m_printType = type; }

  private:
    static const QvField<TNameNodeTask> s_fields[];
    virtual void printTaskSubtree(PrintHelperStruct& state, uint32_t level, uint32_t printType);

    uint32_t m_printType = 0;
    int m_isReusable = 1;
    QvUString m_parentName;  // never archived
};

class TNameNodeWidget : public TNameNode {
    QV_DECLARE_SERIAL(TNameNodeWidget)

  public:
    TNameNodeWidget() = default;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    void printSubtree(PrintHelperStruct& state) override;
    void setIsShortcut(int on) override { m_isShortcut = on; }
    void setIsReusable(int on) override { m_isReusable = on; }
    void setGroupName(const QvUString& name) override { m_parentName = name; }
    void setParentName(const QvUString& name) override { m_parentName = name; }

  private:
    static const QvField<TNameNodeWidget> s_fields[];

    QvUString m_parentName;
    int m_isShortcut = 0;
    int m_isReusable = 1;
};

class TNameNodeMap : public TNameNode {
    QV_DECLARE_SERIAL(TNameNodeMap)

  public:
    TNameNodeMap() = default;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    void printSubtree(PrintHelperStruct& state) override;
    void setIsShortcut(int on) override { m_isShortcut = on; }

    int m_extraValue = 0;  // carried and filled by the producer; nothing here reads it

  private:
    static const QvField<TNameNodeMap> s_fields[];

    int m_isShortcut = 0;
};

class TNameNodeSessConfig : public TNameNode {
    QV_DECLARE_SERIAL(TNameNodeSessConfig)

  public:
    TNameNodeSessConfig() = default;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    void printSubtree(PrintHelperStruct& state) override;

    int m_extraValue = 0;  // carried and filled by the producer; nothing here reads it

  private:
    static const QvField<TNameNodeSessConfig> s_fields[];
};

class TNameNodeScheduler : public TNameNode {
    QV_DECLARE_SERIAL(TNameNodeScheduler)

  public:
    TNameNodeScheduler() = default;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    void printSubtree(PrintHelperStruct& state) override;
    void setIsReusable(int on) override { m_isReusable = on; }
    void setParentName(const QvUString& name) override { m_parentName = name; }

  private:
    static const QvField<TNameNodeScheduler> s_fields[];

    QvUString m_parentName;
    int m_isReusable = 1;
};

class TNameNodeCubeDim : public TNameNode {
    QV_DECLARE_SERIAL(TNameNodeCubeDim)

  public:
    TNameNodeCubeDim() = default;
    void printSubtree(PrintHelperStruct& state) override;
};

// A query, deployment group or label.
class TNameNodeCMGlobal : public TNameNode {
    QV_DECLARE_SERIAL(TNameNodeCMGlobal)

  public:
    TNameNodeCMGlobal() = default;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    void printSubtree(PrintHelperStruct& state) override;

    // Filled by the producer and carried by the archive.
    QvUString m_firstDetail;
    QvUString m_secondDetail;
    uint32_t m_kindFlag = 0;  // deployment group: 0 static; query: 1 shared; label: 1 multiple versions

  private:
    static const QvField<TNameNodeCMGlobal> s_fields[];
};

class TNameGraph : public TObject {
    QV_DECLARE_SERIAL(TNameGraph)

  public:
    TNameGraph();
    TNameGraph(const TNameGraph&) = delete;
    TNameGraph& operator=(const TNameGraph&) = delete;
    // Destroys every node.
    ~TNameGraph() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Appends node at the top level; the graph then owns it.
    void insert(TNameNode* node);
    int isEmpty() const;
    // One record per listed object, then endOfListing. verbose 1 selects verbose records.
    void printAll(zostream* stream, uint32_t verbose, const QvUString& columnSeparator,
                  const QvUString& endOfRecord, const QvUString& endOfListing);

  private:
    static const QvField<TNameGraph> s_fields[];

    RWTPtrOrderedVector<TNameNode>* m_rootNodes;  // owned, with its nodes
};
