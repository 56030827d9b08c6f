/*
 * Writes a listing of repository objects to a stream as separated columns, and stores and loads
 * the node tree behind it. The graph owns its root nodes and each node owns its children, so
 * deleting the graph deletes all that was inserted. printAll fills one state object with the
 * stream, separators, verbosity and type names, then hands it to each root's printSubtree, where
 * the node's class decides the columns. Only task nodes descend to their children; they share the
 * stack of parent names in that state and must leave it as they found it. Serialization runs from
 * base to derived, so reads must keep the order of the writes.
 */
#include "reposit/primitives/tnamegph.h"

#include <array>

#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/primclassids.h"

QV_IMPLEMENT_SERIAL(TNameGraph, TObject, CLASSID_TNameGraph)
// A name node is a dependency record in its members only: its class record names TObject as its
// base, so that no kind-of test takes it for one.
QV_IMPLEMENT_SERIAL(TNameNode, TObject, CLASSID_TNameNode)
QV_IMPLEMENT_SERIAL(TNameNodeFolder, TNameNode, CLASSID_TNameNodeFolder)
QV_IMPLEMENT_SERIAL(TNameNodeTask, TNameNode, CLASSID_TNameNodeTask)
QV_IMPLEMENT_SERIAL(TNameNodeWidget, TNameNode, CLASSID_TNameNodeWidget)
QV_IMPLEMENT_SERIAL(TNameNodeMap, TNameNode, CLASSID_TNameNodeMap)
QV_IMPLEMENT_SERIAL(TNameNodeSessConfig, TNameNode, CLASSID_TNameNodeSessConfig)
QV_IMPLEMENT_SERIAL(TNameNodeCMGlobal, TNameNode, CLASSID_TNameNodeCMGlobal)
QV_IMPLEMENT_SERIAL(TNameNodeScheduler, TNameNode, CLASSID_TNameNodeScheduler)
QV_IMPLEMENT_SERIAL(TNameNodeCubeDim, TNameNode, CLASSID_TNameNodeCubeDim)

namespace {

// These values are compared with getObjectType(), and those passed to typeName() also serve as
// positions in the name table.
constexpr uint32_t kSourceDefinition = 1;
constexpr uint32_t kTargetDefinition = 2;
constexpr uint32_t kSession = 68;
constexpr uint32_t kWorkflow = 71;
// Used only as a print type: it selects every childless task node except sessions, where any other
// print type must equal the node's own type.
constexpr uint32_t kTnamegphTaskKinds = 82;
constexpr uint32_t kQuery = 93;
constexpr uint32_t kDeploymentGroup = 94;
constexpr uint32_t kLabel = 95;

// These words go into the listing as they stand, so changing one changes the output for whatever
// reads it.
const QvUString s_reusable(u"reusable");
const QvUString s_nonReusable(u"non-reusable");
const QvUString s_shortcut(u"shortcut");
const QvUString s_static(u"static");
const QvUString s_dynamic(u"dynamic");
const QvUString s_shared(u"shared");
const QvUString s_personal(u"personal");
const QvUString s_multipleVersions(u"multiple_versions_allowed");
const QvUString s_singleVersion(u"single_version_allowed");
const QvUString s_checkedOut(u"checkedout");
const QvUString s_deleted(u"deleted");
constexpr QvUChar kPathChar = u'.';

// The catalogue's display names as the listing shows them: blanks become '_', all lower case.
const std::array<QvUString, PrintHelperStruct::kTypeNames>& typeNames() {
    // Built on the first call and kept for the life of the program, so the pointer printAll takes
    // from it stays valid.
    static const std::array<QvUString, PrintHelperStruct::kTypeNames> s_names = [] {
        std::array<QvUString, PrintHelperStruct::kTypeNames> names;
        // The catalogue has no count; a row whose objectType is 0 ends it.
        for (const RepositObjectTypes* row = g_objectTypes; row->objectType != 0; ++row) {
            // A type too large for the table or without a display name is skipped; a position
            // never filled stays an empty string.
            if (row->objectType >= names.size() || row->displayName == nullptr) continue;
            QvUString name(row->displayName);
            name.replaceAll(QvUString(u" "), QvUString(u"_"));
            // The type number is the position, so rows may come in any order and a later row for
            // the same type replaces an earlier one. "Source Definition" would become
            // "source_definition".
            names[row->objectType] = name.toLower();
        }
        return names;
    }();
    return s_names;
}

}  // namespace

// Returns a reference, so the fallback is a static empty string that outlives the call. An unknown
// type yields an empty column and the record keeps its shape.
const QvUString& PrintHelperStruct::typeName(uint32_t objectType) const {
    static const QvUString s_none;
    QVASSERT(objectType < kTypeNames);
    if (m_typeNames == nullptr || objectType >= kTypeNames) return s_none;
    return m_typeNames[objectType];
}

// ---- TNameNode ----

const QvField<TNameNode> TNameNode::s_fields[] = {
    qvField<&TNameNode::m_childNodes>(1, qvIfNotEmpty),
    {2, &TNameNode::m_subjectName},
    {3, &TNameNode::m_visible},
    {4, &TNameNode::m_versionStatus},
};

// Children are deleted with their parent, and theirs in turn, so a node may be in one list only
// and must come from new.
TNameNode::~TNameNode() {
    if (m_childNodes != nullptr) m_childNodes->clearAndDestroy();
    delete m_childNodes;
}

// The base part goes first, then this class's block; deserialize reads them in the same order, and
// the two must change together.
void TNameNode::serialize(QvArchive& ar) const {
    TDepObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TNameNode::deserialize(QvArchive& ar, TObject*) {
    TDepObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Reached only when a class does not override it, since this level has no columns of its own to
// print.
void TNameNode::printSubtree(PrintHelperStruct&) {
    REPOSIT_BASE_DEFAULT();
}

void TNameNode::setParentName(const QvUString&) {
    REPOSIT_BASE_DEFAULT();
}

// Makes the list on first use, so even a walk over a leaf leaves an empty list behind. Null comes
// back only when the allocation fails, which callers check for.
RWTPtrOrderedVector<TNameNode>* TNameNode::getChildren() {
    if (m_childNodes == nullptr) m_childNodes = new (std::nothrow) RWTPtrOrderedVector<TNameNode>(16);
    QVASSERT(m_childNodes != nullptr);
    return m_childNodes;
}

// The node owns the child from here on. When the child is null or there is no list, nothing is
// added and the caller gets no sign of it.
void TNameNode::insert(TNameNode* child) {
    RWTPtrOrderedVector<TNameNode>* children = getChildren();
    if (children != nullptr && QVASSERT(child != nullptr)) children->append(child);
}

// Only a verbosity of exactly 1 adds these columns; 2 prints the same as 0. An empty name drops
// its separator too, so the number of leading columns varies from node to node.
void TNameNode::printVerbosePrefix(PrintHelperStruct& state) const {
    if (state.m_verbose != 1) return;
    zostream& out = *state.m_stream;
    if (!m_repositoryName.isEmpty()) out << m_repositoryName << state.m_columnSeparator;
    if (!m_subjectName.isEmpty()) out << m_subjectName << state.m_columnSeparator;
}

// Each item brings its separator in front, so it must follow the object name directly and the
// caller adds the end of record. The caller also decides what counts as checked out, because the
// kinds judge it differently.
void TNameNode::printVerboseStatus(PrintHelperStruct& state, bool checkedOut, bool shortcut) const {
    if (state.m_verbose != 1) return;
    zostream& out = *state.m_stream;
    out << state.m_columnSeparator << static_cast<unsigned int>(getVersionNumber());
    // Both status values are listed as deleted; every other value adds no column.
    if (m_versionStatus == 9 || m_versionStatus == 10) out << state.m_columnSeparator << s_deleted;
    if (checkedOut) out << state.m_columnSeparator << s_checkedOut;
    if (shortcut) out << state.m_columnSeparator << s_shortcut;
}

// ---- the kinds ----

void TNameNodeFolder::printSubtree(PrintHelperStruct& state) {
    *state.m_stream << getObjectName() << state.m_endOfRecord;
}

// Field numbers start again at 1 in each class, because each class writes its own block after its
// base's.
const QvField<TNameNodeTask> TNameNodeTask::s_fields[] = {
    {1, &TNameNodeTask::m_printType},
    {2, &TNameNodeTask::m_isReusable},
};

void TNameNodeTask::serialize(QvArchive& ar) const {
    TNameNode::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TNameNodeTask::deserialize(QvArchive& ar, TObject*) {
    TNameNode::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Prints either the workflow itself as one record or the matching leaves beneath the node,
// depending on m_printType.
void TNameNodeTask::printSubtree(PrintHelperStruct& state) {
    // The prefix stands once for the whole tree, before whatever records follow.
    printVerbosePrefix(state);
    const uint32_t type = getObjectType();
    // A workflow asked for as such is printed here even when it has children, which the walk below
    // would descend into instead of printing.
    if (m_printType == type && type == kWorkflow) {
        *state.m_stream << state.typeName(type) << state.m_columnSeparator << getObjectName();
        printVerboseStatus(state, visible() == 2, false);
        *state.m_stream << state.m_endOfRecord;
        return;
    }
    // The root's print type is passed down, so the m_printType of the descendants plays no part.
    printTaskSubtree(state, 1, m_printType);
}

// Only nodes without children print a record; a node with children just adds its name to the path.
// For a workflow wf holding a node wl that holds a leaf s1, the stack is wf, wl when s1 is
// reached, and its path reads wf.wl.s1.
void TNameNodeTask::printTaskSubtree(PrintHelperStruct& state, uint32_t level, uint32_t printType) {
    RWTPtrOrderedVector<TNameNode>* children = getChildren();
    if (children != nullptr && !children->isEmpty()) {
        // The stack holds the address of the name, not a copy, so the node must stay unchanged
        // until the matching removeLast.
        state.m_parentNames.append(&getObjectName());
        for (TNameNode* child : *children) {
            auto* task = dynamic_cast<TNameNodeTask*>(child);
            if (QVASSERT(task != nullptr)) task->printTaskSubtree(state, level + 1, printType);
        }
        // Takes off exactly the name added above, so that the next sibling sees the same path and
        // printAll finds the stack empty again.
        state.m_parentNames.removeLast();
        return;
    }
    const uint32_t type = getObjectType();
    // With a print type of 82 a leaf of type 71 passes and one of type 68 does not; with a print
    // type of 68 only leaves of type 68 pass.
    if (type != printType && !(printType == kTnamegphTaskKinds && type != kSession)) return;
    zostream& out = *state.m_stream;
    out << state.typeName(type) << state.m_columnSeparator;
    // Below the root a leaf always reads as non-reusable, since it is listed as an instance within
    // its parents.
    out << ((level == 1 && m_isReusable) ? s_reusable : s_nonReusable) << state.m_columnSeparator;
    if (!state.m_parentNames.isEmpty()) {
        // The walked path takes precedence; the stored parent name serves only a root leaf, for
        // which the stack is empty.
        for (const QvUString* name : state.m_parentNames) out << *name << kPathChar;
    } else if (!m_isReusable && !m_parentName.isEmpty()) {
        out << m_parentName << kPathChar;
    }
    out << getObjectName();
    // A leaf that is not reusable is never marked as checked out here, whatever its visible()
    // value.
    printVerboseStatus(state, m_isReusable && visible() == 2, false);
    out << state.m_endOfRecord;
}

const QvField<TNameNodeWidget> TNameNodeWidget::s_fields[] = {
    {1, &TNameNodeWidget::m_parentName},
    {2, &TNameNodeWidget::m_isShortcut},
    {3, &TNameNodeWidget::m_isReusable},
};

void TNameNodeWidget::serialize(QvArchive& ar) const {
    TNameNode::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TNameNodeWidget::deserialize(QvArchive& ar, TObject*) {
    TNameNode::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Sources and targets have a fixed word in place of the type name and no reusable column, so their
// records are one column shorter than those of other types.
void TNameNodeWidget::printSubtree(PrintHelperStruct& state) {
    zostream& out = *state.m_stream;
    printVerbosePrefix(state);
    const uint32_t type = getObjectType();
    if (type == kSourceDefinition) {
        out << QvUString(u"source") << state.m_columnSeparator;
        // A source is qualified by its parent name whenever it has one, whereas the other types
        // below need to be non-reusable as well.
        if (!m_parentName.isEmpty()) out << m_parentName << kPathChar;
    } else if (type == kTargetDefinition) {
        out << QvUString(u"target") << state.m_columnSeparator;
    } else {
        out << state.typeName(type) << state.m_columnSeparator;
        out << (m_isReusable ? s_reusable : s_nonReusable) << state.m_columnSeparator;
        if (!m_isReusable && !m_parentName.isEmpty()) out << m_parentName << kPathChar;
    }
    out << getObjectName();
    printVerboseStatus(state, m_isReusable && visible() == 2, m_isShortcut != 0);
    out << state.m_endOfRecord;
}

const QvField<TNameNodeMap> TNameNodeMap::s_fields[] = {
    {1, &TNameNodeMap::m_extraValue},
    // Read with either read of a 32-bit field: both give the same bits.
    {2, &TNameNodeMap::m_isShortcut},
};

void TNameNodeMap::serialize(QvArchive& ar) const {
    TNameNode::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TNameNodeMap::deserialize(QvArchive& ar, TObject*) {
    TNameNode::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Unlike the widget's, the checked-out mark here depends on visible() alone, as this class has no
// reusable flag.
void TNameNodeMap::printSubtree(PrintHelperStruct& state) {
    printVerbosePrefix(state);
    *state.m_stream << state.typeName(getObjectType()) << state.m_columnSeparator << getObjectName();
    printVerboseStatus(state, visible() == 2, m_isShortcut != 0);
    *state.m_stream << state.m_endOfRecord;
}

const QvField<TNameNodeSessConfig> TNameNodeSessConfig::s_fields[] = {
    {1, &TNameNodeSessConfig::m_extraValue},
};

void TNameNodeSessConfig::serialize(QvArchive& ar) const {
    TNameNode::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TNameNodeSessConfig::deserialize(QvArchive& ar, TObject*) {
    TNameNode::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

void TNameNodeSessConfig::printSubtree(PrintHelperStruct& state) {
    printVerbosePrefix(state);
    *state.m_stream << state.typeName(getObjectType()) << state.m_columnSeparator << getObjectName();
    printVerboseStatus(state, visible() == 2, false);
    *state.m_stream << state.m_endOfRecord;
}

const QvField<TNameNodeScheduler> TNameNodeScheduler::s_fields[] = {
    {1, &TNameNodeScheduler::m_parentName},
    {2, &TNameNodeScheduler::m_isReusable},
};

void TNameNodeScheduler::serialize(QvArchive& ar) const {
    TNameNode::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TNameNodeScheduler::deserialize(QvArchive& ar, TObject*) {
    TNameNode::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// The parent name qualifies only a non-reusable object; a reusable one is listed by its bare name
// even if a parent name is stored.
void TNameNodeScheduler::printSubtree(PrintHelperStruct& state) {
    zostream& out = *state.m_stream;
    printVerbosePrefix(state);
    out << state.typeName(getObjectType()) << state.m_columnSeparator;
    out << (m_isReusable ? s_reusable : s_nonReusable) << state.m_columnSeparator;
    if (!m_isReusable && !m_parentName.isEmpty()) out << m_parentName << kPathChar;
    out << getObjectName();
    printVerboseStatus(state, m_isReusable && visible() == 2, false);
    out << state.m_endOfRecord;
}

void TNameNodeCubeDim::printSubtree(PrintHelperStruct& state) {
    printVerbosePrefix(state);
    *state.m_stream << state.typeName(getObjectType()) << state.m_columnSeparator << getObjectName();
    printVerboseStatus(state, visible() == 2, false);
    *state.m_stream << state.m_endOfRecord;
}

const QvField<TNameNodeCMGlobal> TNameNodeCMGlobal::s_fields[] = {
    {1, &TNameNodeCMGlobal::m_firstDetail},
    {2, &TNameNodeCMGlobal::m_secondDetail},
    {3, &TNameNodeCMGlobal::m_kindFlag},
};

void TNameNodeCMGlobal::serialize(QvArchive& ar) const {
    TNameNode::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TNameNodeCMGlobal::deserialize(QvArchive& ar, TObject*) {
    TNameNode::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Has neither the verbose prefix nor the version status. Both details are written even when empty,
// so a record has four columns, or five when a kind word is added.
void TNameNodeCMGlobal::printSubtree(PrintHelperStruct& state) {
    zostream& out = *state.m_stream;
    const uint32_t type = getObjectType();
    out << state.typeName(type) << state.m_columnSeparator << getObjectName() << state.m_columnSeparator;
    if (state.m_verbose == 1) {
        const QvUString* kind = nullptr;
        // The flag is tested differently per type: a value of 2 gives dynamic for a deployment
        // group, but personal for a query and a single version for a label. Other types leave kind
        // null and get no extra column.
        if (type == kDeploymentGroup) kind = m_kindFlag == 0 ? &s_static : &s_dynamic;
        if (type == kQuery) kind = m_kindFlag == 1 ? &s_shared : &s_personal;
        if (type == kLabel) kind = m_kindFlag == 1 ? &s_multipleVersions : &s_singleVersion;
        if (kind != nullptr) out << *kind << state.m_columnSeparator;
    }
    out << m_firstDetail << state.m_columnSeparator << m_secondDetail << state.m_endOfRecord;
}

// ---- TNameGraph ----

const QvField<TNameGraph> TNameGraph::s_fields[] = {
    qvField<&TNameGraph::m_rootNodes>(1, qvIfNotEmpty),
};

// The allocation does not throw, so the list can be null after construction; the methods that use
// it test for that.
TNameGraph::TNameGraph() : m_rootNodes(new (std::nothrow) RWTPtrOrderedVector<TNameNode>(64)) {
    QVASSERT(m_rootNodes != nullptr);
}

TNameGraph::~TNameGraph() {
    if (m_rootNodes != nullptr) m_rootNodes->clearAndDestroy();
    delete m_rootNodes;
}

void TNameGraph::serialize(QvArchive& ar) const {
    qvWriteBlock(ar, *this, s_fields);
}

void TNameGraph::deserialize(QvArchive& ar, TObject*) {
    qvReadBlock(ar, *this, s_fields);
}

// The graph takes ownership on success. A refused node is not stored, so it still belongs to the
// caller.
void TNameGraph::insert(TNameNode* node) {
    if (!QVASSERT(m_rootNodes != nullptr) || !QVASSERT(node != nullptr)) return;
    m_rootNodes->append(node);
}

// A graph without a list counts as empty, the same as one whose list has no nodes.
int TNameGraph::isEmpty() const {
    return (m_rootNodes == nullptr || m_rootNodes->isEmpty()) ? 1 : 0;
}

// Roots are printed in the order of insertion. The end-of-listing text is written even when there
// are no roots, so a reader can tell an empty listing from one cut short.
void TNameGraph::printAll(zostream* stream, uint32_t verbose, const QvUString& columnSeparator,
                          const QvUString& endOfRecord, const QvUString& endOfListing) {
    if (!QVASSERT(stream != nullptr)) return;
    PrintHelperStruct state;
    state.m_stream = stream;
    state.m_verbose = verbose;
    state.m_columnSeparator = columnSeparator;
    state.m_endOfRecord = endOfRecord;
    state.m_typeNames = typeNames().data();
    if (m_rootNodes != nullptr) {
        for (TNameNode* node : *m_rootNodes) {
            // Each root must start with an empty stack, or its leaves would be listed under
            // another root's path.
            QVASSERT(state.m_parentNames.isEmpty());
            if (QVASSERT(node != nullptr)) node->printSubtree(state);
        }
    }
    *stream << endOfListing;
    QVASSERT(state.m_parentNames.isEmpty());
}
