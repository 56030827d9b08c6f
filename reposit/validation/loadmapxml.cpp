// Whether an XML target can be written from the ports a mapping links into it: the root element
// the target writes, and whether every group that receives data hangs below that root through
// key relations whose linked foreign keys have their primary keys linked too.

#include <deque>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlschema.h"
#include "reposit/platform/xml/qvxmltable.h"
#include "reposit/platform/xml/qvxmltargvalidator.h"
#include "reposit/source_target/xsrctarg.h"

namespace {

// Settles which root element an XML target writes and then checks that the linked columns can be
// placed under it. The validator gets the root name first, collects the ports that links enter,
// picks start groups from the root's view, turns foreign keys into directed edges between groups
// and walks them breadth first. A missing root ends the check at once, while key and reachability
// problems are logged one after another and lead to a single failing result at the end. The
// numbers here select the message texts for those reports.
enum : int {
    MSG_XML_NO_DEFAULT_ROOT = 81400,
    MSG_XML_ROOT_NO_COMMA = 81401,
    MSG_XML_ROOT_NAMESPACE = 81402,
    MSG_XML_ROOT_NOT_FOUND = 81403,
    MSG_XML_TARGET_INVALID = 81405,
    MSG_XML_TARGET_CHECK = 81406,
    MSG_XML_TARGET_ROOT = 81407,
    MSG_XML_TARGET_ROOT_FAILED = 81408,
    MSG_XML_START_GROUPS = 81409,
    MSG_XML_PK_NOT_LINKED = 81410,
    MSG_XML_GROUP_UNREACHABLE = 81411,
    MSG_XML_PK_UNUSED = 81412,
};
// Relationship kinds of a foreign key.
constexpr int kParentChild = 1;
constexpr int kReference = 2;
constexpr int kCrossTree = 4;

QvUString loadmapxmlMessage(int number) {
    return qvGetMsg(number);
}

}  // namespace

// Returns 0 with rootName set, or -1 with error set; the other output is left as it was. The
// setting is either the word Default or a namespace and a local name parted by a comma.
int TLoaderMapping::getXMLRootElement(const TXMLRepTable* table, const QvUString& rootSetting,
                                      QvUString& rootName, QvUString& error) {
    if (!QVASSERT(table != nullptr)) {
        error = loadmapxmlMessage(MSG_XML_NO_DEFAULT_ROOT);
        return -1;
    }
    const TXMLAdapter* adapter = table->getAdapter();
    auto nameOf = [&](const TXMLTreeNode& node) {
        return adapter != nullptr ? adapter->getQualifiedName(node) : node.getCompleteName();
    };
    if (rootSetting == QvUString(u"Default")) {
        // A group below another one (it has foreign keys) does not give the document its root.
        for (const TXMLGroup* group : table->getAllGroups()) {
            const TXMLTreeNode* root = group->getViewRoot();
            // The first group that passes all three tests gives the name, so the order of the
            // groups matters. The adapter's own roots are tried only when no group passes.
            if (root != nullptr && group->hasForeignKeyColumns() == 0 && root->isElement()) {
                rootName = nameOf(*root);
                return 0;
            }
        }
        if (adapter != nullptr)
            for (const auto& root : adapter->getRoots())
                if (root->isElement()) {
                    rootName = nameOf(*root);
                    return 0;
                }
        error = loadmapxmlMessage(MSG_XML_NO_DEFAULT_ROOT);
        return -1;
    }
    // A namespace may itself hold commas: the local name follows the last one.
    const std::u16string& text = rootSetting.str();
    // For "urn:a,b,Order" the last comma gives the namespace "urn:a,b" and the local name "Order";
    // searching from the front would cut the namespace short.
    const size_t comma = text.rfind(u',');
    if (comma == std::u16string::npos) {
        error = QvUString::format(loadmapxmlMessage(MSG_XML_ROOT_NO_COMMA).c_str(), rootSetting.c_str());
        return -1;
    }
    const QvUString ns(text.substr(0, comma).c_str());
    const QvUString local(text.substr(comma + 1).c_str());
    // A missing adapter ends in the same error as an unknown namespace, so past the next test the
    // adapter is known to be non-null and findRootNode can be called on it.
    const TXMLNamespacePrefixPair* pair = adapter != nullptr ? adapter->getNamespacePrefix(ns) : nullptr;
    if (pair == nullptr) {
        error = QvUString::format(loadmapxmlMessage(MSG_XML_ROOT_NAMESPACE).c_str(), ns.c_str());
        return -1;
    }
    // With prefix "po" and local name "Order" the name looked up is "po:Order"; with an empty
    // prefix it is just "Order".
    const QvUString expected = pair->m_prefix.isEmpty() ? local : pair->m_prefix + u":" + local;
    if (adapter->findRootNode(expected) == nullptr) {
        error = QvUString::format(loadmapxmlMessage(MSG_XML_ROOT_NOT_FOUND).c_str(), expected.c_str());
        return -1;
    }
    rootName = expected;
    return 0;
}

// Returns 0 when the target can be written, otherwise -1. The log is optional and has no influence
// on the result.
int TLoaderMapping::validateXMLRepTable(QVXMLMetadataInfo* info, zostream* log, int flag) {
    if (!QVASSERT(info != nullptr)) return -1;
    TXMLRepTable* table = info->getXMLTable();
    TWidgetInstance* instance = info->getInstance();
    if (!QVASSERT(table != nullptr && instance != nullptr)) return -1;
    auto write = [log](const QvUString& text) {
        if (log != nullptr) *log << text << endl;
    };
    const QvUString& instanceName = instance->getInstanceName();
    // With flag 0 the table's own validity check is left out and only the link checks below are
    // made.
    if (flag != 0 && TXMLTargValidator(table, table->getAdapter()).isValid(nullptr, 0) == 0) {
        write(QvUString::format(loadmapxmlMessage(MSG_XML_TARGET_INVALID).c_str(), instanceName.c_str()));
        return -1;
    }
    write(QvUString::format(loadmapxmlMessage(MSG_XML_TARGET_CHECK).c_str(), instanceName.c_str()));

    QvUString rootName;
    QvUString error;
    if (getXMLRootElement(table, info->getRootElementName(), rootName, error) != 0) {
        write(QvUString::format(loadmapxmlMessage(MSG_XML_TARGET_ROOT_FAILED).c_str(), error.c_str()));
        return -1;
    }
    write(QvUString::format(loadmapxmlMessage(MSG_XML_TARGET_ROOT).c_str(), rootName.c_str()));
    const TXMLAdapter* adapter = table->getAdapter();
    // Without a root node the start loop does not run, no group is reached, and each group with a
    // linked column is reported as unreachable.
    const TXMLTreeNode* root = adapter != nullptr ? adapter->findRootNode(rootName) : nullptr;

    // The ports that links enter, gathered once so that each column is a look-up.
    std::unordered_set<uint32_t> linkedPorts;
    {
        RWTValOrderedVector<TWidgetDependency*> entering;
        instance->getInputDependencies(&entering);
        for (const TWidgetDependency* link : entering)
            if (link != nullptr) linkedPorts.insert(link->m_toFieldId);
    }
    // A column counts as linked when its id equals the target field id of an entering dependency,
    // so column ids and port ids must be the same numbers.
    auto linked = [&](const TXMLColumn* column) { return linkedPorts.count(column->getColumnId()) != 0; };

    const std::vector<TXMLGroup*> groups = table->getAllGroups();
    // Edges, start groups and reached marks all use positions in groups; this map leads from a
    // parent group back to its position.
    std::map<const TXMLGroup*, size_t> indexOf;
    for (size_t i = 0; i < groups.size(); ++i) indexOf.emplace(groups[i], i);

    // Start groups: the root group ends the search; before it, every group of the root's view
    // that does not hang below another group of that view.
    const TXMLGroup* rootGroup = nullptr;
    // Stays false when the root group has no primary key or is not found. The edge rules below
    // read it, so the start search must be finished first.
    bool rootKeyLinked = false;
    std::vector<size_t> start;
    for (size_t i = 0; i < groups.size() && root != nullptr; ++i) {
        const TXMLGroup* group = groups[i];
        if (group->getViewRoot() != root) continue;
        if (group->getViewRow() == root) {
            rootGroup = group;
            const TXMLColumn* key = group->getPrimaryKeyColumn();
            rootKeyLinked = key != nullptr && linked(key);
            start.push_back(i);
            break;
        }
        bool below = false;
        for (const TXMLColumn* fk : group->getForeignKeyColumns()) {
            const TXMLColumn* pk = fk->getReferencedPrimaryKey();
            const TXMLGroup* parent = pk != nullptr ? pk->getGroup() : nullptr;
            // Only a parent-child key to a different group of the same view puts this group below
            // another. A key to itself or into another view leaves it a start group.
            if ((fk->getRelationshipType() & kParentChild) != 0 && parent != nullptr && parent != group &&
                parent->getViewRoot() == root)
                below = true;
        }
        if (!below) start.push_back(i);
    }
    if (log != nullptr) {
        // One line: the message, then the names.
        *log << loadmapxmlMessage(MSG_XML_START_GROUPS);
        for (size_t i : start) *log << groups[i]->getGroupName() << u"   ";
        *log << endl;
    }

    // The key graph: one node per group, each edge once.
    bool failed = false;
    std::vector<std::vector<size_t>> edges(groups.size());
    std::set<std::pair<size_t, size_t>> madeEdges;
    auto edge = [&](size_t from, size_t to) {
        // A key made of two columns asks for the same edge twice; the set lets only the first
        // through.
        if (madeEdges.insert({from, to}).second) edges[from].push_back(to);
    };
    std::unordered_set<const TXMLColumn*> referenced;
    for (size_t g = 0; g < groups.size(); ++g) {
        const TXMLGroup* group = groups[g];
        for (const TXMLColumn* fk : group->getForeignKeyColumns()) {
            const TXMLColumn* pk = fk->getReferencedPrimaryKey();
            const TXMLGroup* parent = pk != nullptr ? pk->getGroup() : nullptr;
            auto found = parent != nullptr ? indexOf.find(parent) : indexOf.end();
            // A foreign key whose primary key or parent group is not found in this table is
            // asserted on and passed over: it makes no edge and does not fail the check.
            if (!QVASSERT(found != indexOf.end())) continue;
            const size_t h = found->second;
            // Recorded even when the foreign key is not linked, since the warning at the end asks
            // only whether some foreign key names the primary key.
            referenced.insert(pk);
            const bool fkLinked = linked(fk);
            // The loop goes on after this failure and the edge is still made, so the group is not
            // reported as unreachable merely because of the unlinked primary key.
            if (fkLinked && !linked(pk)) {
                write(QvUString::format(loadmapxmlMessage(MSG_XML_PK_NOT_LINKED).c_str(),
                                        fk->getColumnName().c_str(), group->getGroupName().c_str(),
                                        pk->getColumnName().c_str(), parent->getGroupName().c_str()));
                failed = true;
            }
            const int type = fk->getRelationshipType();
            const TXMLTreeNode* row = group->getViewRow();
            // Tells whether the foreign key's node and the group's row lie under the same top
            // node. A cross-tree key for which this holds is treated like a reference below.
            const bool sameTree = fk->getTreeNode() != nullptr && row != nullptr &&
                                  fk->getTreeNode()->getTopNode() == row->getTopNode();
            // Parent-child edges lead down from parent to child. They normally need a linked
            // foreign key, but a child of the root group also gets its edge when the root's
            // primary key is not linked.
            if (type == kParentChild && (fkLinked || (parent == rootGroup && !rootKeyLinked))) {
                edge(h, g);
            } else if (fkLinked && type == kCrossTree && !sameTree) {
                // A key that crosses trees can be followed from either side, so reaching one group
                // reaches the other.
                edge(h, g);
                edge(g, h);
            } else if (fkLinked && (type == kReference || (type == kCrossTree && sameTree))) {
                // A reference leads only from the referring group to the one it names: if an order
                // group refers to a currency group, reaching orders reaches currencies but not the
                // reverse.
                edge(g, h);
            }
        }
    }

    // Groups reachable from the start groups.
    std::vector<char> reached(groups.size(), 0);
    std::deque<size_t> work;
    for (size_t i : start)
        if (!reached[i]) {
            reached[i] = 1;
            work.push_back(i);
        }
    while (!work.empty()) {
        const size_t at = work.front();
        work.pop_front();
        for (size_t next : edges[at])
            if (!reached[next]) {
                // Marking a group when it is queued, not when it is taken out, keeps it from being
                // queued twice and lets the walk end on cycles such as the two-way edges above.
                reached[next] = 1;
                work.push_back(next);
            }
    }

    for (size_t g = 0; g < groups.size(); ++g) {
        const TXMLGroup* group = groups[g];
        bool used = false;
        // One linked column is enough to make a group count. Groups that receive no data are
        // skipped, even if they cannot be reached.
        for (const auto& column : group->getAllColumns()) used = used || linked(column.get());
        if (!used) continue;
        if (!reached[g]) {
            write(QvUString::format(loadmapxmlMessage(MSG_XML_GROUP_UNREACHABLE).c_str(),
                                    group->getGroupName().c_str()));
            failed = true;
            // An unreachable group gets that one message; its primary key is not looked at as
            // well.
            continue;
        }
        // A key that no link fills and no foreign key names: a warning, not a failure.
        const TXMLColumn* key = group->getPrimaryKeyColumn();
        if (key != nullptr && !linked(key) && referenced.count(key) == 0)
            write(QvUString::format(loadmapxmlMessage(MSG_XML_PK_UNUSED).c_str(),
                                    key->getColumnName().c_str(), group->getGroupName().c_str()));
    }
    // Failed is set by an unlinked primary key or an unreachable group, so all such problems are
    // in the log before -1 is returned.
    return failed ? -1 : 0;
}
