// Session extensions: their attributes and partitions' attributes, default file names, override
// marks, validation, connection references in force per partition, errors and library names.

#include <memory>
#include <unordered_map>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvbasename.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsource.h"
#include "reposit/validation/vldhlper.h"

namespace {

// Names ending in _TEXT go to reportValidationError together with the number above them, as the
// longer half of a pair. The remaining numbers are format strings fetched with qvGetMsg, so the
// arguments at their call sites must match the catalog text in number and order.
enum : int {
    MSG_REQUIRED_EMPTY = 51285,
    MSG_OBJECT_PREFIX = 51306,
    MSG_PARTITION_INDEX = 51304,
    MSG_GROUP_EXACTLY_ONE = 32625,
    MSG_GROUP_EXACTLY_ONE_TEXT = 32626,
    MSG_GROUP_AT_MOST_ONE = 32623,
    MSG_GROUP_AT_MOST_ONE_TEXT = 32624,
    MSG_PARTITION_SUBTYPES = 32523,
    MSG_PARTITION_SUBTYPES_TEXT = 32524,
    MSG_PARTITION_CONNECTIONS = 61006,
    MSG_PARTITION_CONNECTIONS_TEXT = 61007,
    MSG_NO_SUCH_PARTITION = 32199,
    MSG_NOT_PARTITIONABLE = 32217,
};

// Group word: the low half names the group, the high half its rule.
constexpr uint32_t kGroupIdMask = 0xFFFF;
// The rule sits above the low 16 bits, so a word of 0x10003 puts an attribute in group 3 with
// exactly one member set, and 0x20003 puts it in group 3 with at most one.
constexpr uint32_t kExactlyOne = 0x10000;
constexpr uint32_t kAtMostOne = 0x20000;

// Status words of a node this code sets (0-based): the changed mark and the status mark.
constexpr int kChangedMark = 1;
constexpr int kStatusMark = 2;

constexpr int32_t kFileNameAttr = 9;
// Tested with "!= 0", so either bit alone is enough to make a source file name apply.
constexpr uint32_t kInstanceScopes = REP_SCOPE_DEFINITION | REP_SCOPE_INSTANCE;
constexpr uint32_t kTsesextnattrTargetType = 79;
constexpr uint32_t kRelationalReaderSubtype = 1000;
constexpr uint32_t kWriterRuleSubtype = 1002;
constexpr int kErrorNotification = 205;

// The flattened tree as an owned vector of borrowed nodes; empty for a null tree.
std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flatten(TRepObjectAttr* root) {
    // A null tree gives an empty vector rather than a null pointer, so callers can loop over the
    // result without a check. Deleting the vector leaves the nodes alone, as they still belong to
    // the tree.
    if (root == nullptr) return std::make_unique<RWTPtrOrderedVector<TRepObjectAttr>>();
    return std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>>(root->flattenTree());
}

// An instance name made safe to stand in a file name: no path separator and no "..".
QvUString fileSafeName(const QvUString& name) {
    QvUString out = name;
    // Separators go before the dots because removing one can bring two dots together: "a./.b"
    // becomes "a..b" here and "ab" after the loop. In the other order the ".." would survive.
    out.replaceAll(u"/", u"");
    out.replaceAll(u"\\", u"");
    while (out.contains(u"..")) out.replaceAll(u"..", u"");
    return out;
}

// The file part of the path of the source definition behind a session transformation instance;
// false, with an assertion, when the instance does not stand for a source.
bool sesextnSourceFileName(const TSessWidgetInstance* instance, QvUString& out) {
    // Every failure returns before out is written, so a caller that tests the result keeps the
    // value the attribute already had.
    TWidgetInstance* widget = instance != nullptr ? instance->getWidgetInstance() : nullptr;
    if (!QVASSERT(widget != nullptr && widget->getWidget() != nullptr && widget->getWidgetType() == 1))
        return false;
    const auto* source = dynamic_cast<const TRepSource*>(widget->getWidget());
    if (!QVASSERT(source != nullptr)) return false;
    out = Portable_baseName(source->getPathText());
    return true;
}

QvUString decimal(uint32_t n) {
    return QvUString::format(u"%u", n);
}

// The context of a message: the prefix and ":" when given, then the instance name.
QvUString contextText(const QvUChar* prefix, const QvUString& instanceName) {
    QvUString text;
    // A null prefix and an empty one are treated alike, so no message starts with a stray colon.
    // Prefix "S1" and instance "ORDERS" give "S1:ORDERS"; without a prefix the text is just
    // "ORDERS".
    if (prefix != nullptr && *prefix != 0) {
        text = prefix;
        text += u":";
    }
    text += instanceName;
    return text;
}

// The log wins: error is filled only when there is no log, and then its former text is replaced,
// not extended. With neither given the message is dropped.
void sesextnWriteMessage(const QvUString& text, zostream* log, QvUString* error) {
    if (log != nullptr) {
        *log << text << endl;
    } else if (error != nullptr) {
        *error = text;
    }
}

}  // namespace

// ==== attribute changes ====

int TRepSessionExtension::changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t attrId,
                                          TRepObjectAttr* root) {
    // QVASSERT yields the condition it checks, so the same expression both reports a broken
    // precondition and takes the early return.
    if (!QVASSERT(value != nullptr)) return -1;
    // A null root means the extension's own tree. A caller working on another tree has to pass it,
    // or the lookup by id searches the wrong one.
    if (root == nullptr) root = m_attributeRoot;
    if (!QVASSERT(root != nullptr)) return -1;
    // This runs before the lookup and the value check, so the valid flags are cleared even when
    // the change is then refused.
    root->clearValidFlags();
    if (attr == nullptr) attr = root->find(attrId);
    if (!QVASSERT(attr != nullptr)) return -1;
    const QvUString text(value);
    // A nonzero finding goes back to the caller unchanged, before any node is touched, so a
    // rejected value leaves the group as it was.
    if (const int finding = checkAttrValue(attr, text); finding != 0) return finding;

    const uint32_t group = attr->getGroupInfo();
    const QvUString old = attr->getAttrValue();
    // Group handling runs only for a real change. Writing "1" again to the member already set
    // skips it, and so is not refused by the exactly-one rule.
    if (group != 0 && !old.equalsIgnoreCase(text)) {
        bool zeroOthers = false;
        // Turning a member on turns the others off. With A at "1" and B at "0" in one group,
        // setting B first zeroes A in the loop below, then writes "1" to B at the end, leaving one
        // member set.
        if (old == QvUString(u"0")) {
            QVASSERT(text == QvUString(u"1"));
            zeroOthers = true;
        } else if (old == QvUString(u"1")) {
            QVASSERT(text == QvUString(u"0"));
            // Masking out the group id leaves the rule bits, which can be compared directly with
            // the two policy constants.
            const uint32_t policy = group & ~kGroupIdMask;
            // The only member set may not be unset: the group would be left with none.
            if (policy == kExactlyOne) return -1;
            if (QVASSERT(policy == kAtMostOne)) zeroOthers = true;
        } else {
            QVASSERT(false);
        }
        if (zeroOthers && m_attributeRoot != nullptr) {
            auto nodes = flatten(m_attributeRoot);
            for (TRepObjectAttr* node : *nodes) {
                // The whole group word is compared, rule bits included, and the node being changed
                // is skipped because its value is written after the loop.
                if (node == nullptr || node == attr || node->getGroupInfo() != group) continue;
                node->setValue(u"0");
                node->setCheckState(kChangedMark, 1);
                if (m_sessionInstance != nullptr) node->setModified(1);
            }
        }
    }
    attr->setValue(text);
    return 0;
}

// Puts an attribute of a session instance back to the given value. For a grouped attribute the
// whole group is first restored from the session's own extension, since resetting one member alone
// could leave two members set or none.
int TRepSessionExtension::revertAttribute(const QvUChar* value, int, TRepObjectAttr* attr, uint32_t attrId,
                                          TRepObjectAttr* root) {
    QVASSERT(m_sessionInstance != nullptr);
    if (!QVASSERT(value != nullptr)) return -1;
    if (root == nullptr) root = m_attributeRoot;
    if (!QVASSERT(root != nullptr)) return -1;
    root->clearValidFlags();
    if (attr == nullptr) attr = root->find(attrId);
    if (attr == nullptr) return -1;
    const QvUString text(value);
    const int finding = checkAttrValue(attr, text);
    if (finding != 0) return finding;
    const uint32_t group = attr->getGroupInfo();
    if (group != 0 && m_session != nullptr) {
        TRepSessionExtension* own = nullptr;
        // The session's counterpart is found by comparing extensions with operator==, not by
        // address, because this object belongs to the instance and is a different object from the
        // session's.
        for (TRepSessionExtension* candidate : m_session->getSessionExtensions())
            if (candidate != nullptr && *candidate == *this) {
                own = candidate;
                break;
            }
        if (QVASSERT(own != nullptr && own->m_attributeRoot != nullptr) && m_attributeRoot != nullptr) {
            auto nodes = flatten(m_attributeRoot);
            for (TRepObjectAttr* node : *nodes) {
                if (node == nullptr || node->getGroupInfo() != group) continue;
                // Nodes are paired by attribute id, so the two trees need not have the same order.
                // An id the session's tree lacks trips the assertion and leaves that node as it
                // is.
                const TRepObjectAttr* theirs = own->m_attributeRoot->find(node->getAttrId());
                if (!QVASSERT(theirs != nullptr)) continue;
                node->setValue(theirs->getAttrValue());
                node->setOverrideScope(theirs->getOverrideScope());
                node->setCheckState(kChangedMark, 1);
                // The restored value equals the session's, so the node stops counting as a change
                // of the instance's own, while the changed mark set above still records that it
                // was rewritten.
                node->setModified(0);
            }
        }
    }
    // Written after the group loop on purpose: the loop also visits attr and gives it the
    // session's value, so the caller's value has to come last to hold.
    attr->setValue(text);
    return finding;
}

// Follows the same steps as the extension's version but without group handling: the other members
// of a group in the partition's tree keep their values.
int TExtnPartition::changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t attrId,
                                    TRepObjectAttr* root) {
    if (!QVASSERT(value != nullptr)) return -1;
    if (root == nullptr) root = m_attributeRoot;
    if (!QVASSERT(root != nullptr)) return -1;
    root->clearValidFlags();
    if (attr == nullptr) attr = root->find(attrId);
    if (!QVASSERT(attr != nullptr)) return -1;
    const QvUString text(value);
    if (const int finding = checkAttrValue(attr, text); finding != 0) return finding;
    attr->setValue(text);
    return 0;
}

// Gives the partition a tree of its own, copied from the extension's. It needs the owning
// extension and a nonzero partition id first, because the id is stamped on the copied nodes. If
// the extension has no tree, the partition's current one stays in place.
void TExtnPartition::setAttributes() {
    if (!QVASSERT(m_extension != nullptr && m_partitionId != 0)) return;
    TRepObjectAttr* own = m_extension->getAttributeRoot(0);
    if (own == nullptr) return;
    TRepObjectAttr* tree = own->copy();
    // The copy is stamped before it is installed, so the partition does not hold a tree still
    // carrying the extension's group ids.
    TSessionTask::assignGroupIds(tree, m_partitionId, REP_SCOPE_PARTITION);
    setAttributeRoot(tree);
}

// ==== default file names ====

void TRepSessionExtension::setupDefaultFilenames() {
    if (m_attributeRoot == nullptr) return;
    if (!QVASSERT(m_session != nullptr)) return;
    const TSessWidgetInstance* instance = m_session->getSessWidgetInstance(m_sessWidgInstId);
    if (!QVASSERT(instance != nullptr)) return;
    const QvUString base = fileSafeName(instance->getInstanceName()).toLower();
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> nodes(getAllAttributes());
    if (nodes == nullptr) return;
    // Targets, and extensions without file information, build names from the instance name. What
    // remains, a non-target extension with file information, takes the name from the path of its
    // source definition.
    const bool namesFromInstance = !hasFileInfo() || isTargetSessionExtension();
    for (TRepObjectAttr* node : *nodes) {
        // Modified or overridden nodes are left alone, which also makes a second call harmless.
        // Without this test, a name built as "t_orders.out" would be prefixed again and become
        // "t_orderst_orders.out".
        if (node == nullptr || node->getAttrType() != kFileNameAttr || node->isModified() ||
            node->getOverrideScope() != 0)
            continue;
        if (namesFromInstance) {
            QvUString name = base;
            if (node->getAttrScope() & REP_SCOPE_PARTITION) name += decimal(node->getAttrGroupId());
            // The attribute's existing value is kept as a suffix. Instance "T_Orders" with group
            // id 2 and the value ".out" gives "t_orders2.out" for a partition-scoped attribute,
            // and "t_orders.out" otherwise.
            name += node->getAttrValue();
            node->setValue(name);
        } else {
            QVASSERT(!m_session->getFileRefs().isEmpty());
            QvUString fileName;
            if (isSourceSessionExtension() && (node->getAttrScope() & kInstanceScopes) != 0 &&
                sesextnSourceFileName(instance, fileName))
                node->setValue(fileName);
        }
        // Set even when no file name was found and the value stayed the same, so a later call
        // passes over this node too.
        node->setModified(1);
    }
}

// The partition's form of the same defaults. It decides attribute by attribute: in a source
// extension, attributes with definition or instance scope take the source's file name, and those
// left over are built from the instance name.
void TExtnPartition::setupDefaultFilenames() {
    if (m_attributeRoot == nullptr || !QVASSERT(m_extension != nullptr)) return;
    QvUString instanceName;
    getSessWidgInstanceName(instanceName);
    const QvUString base = fileSafeName(instanceName).toLower();
    TSessionTask* session = m_extension->getSession();
    // May be null when the extension has no session. sesextnSourceFileName then returns false and
    // the node keeps its value.
    const TSessWidgetInstance* sourceInstance =
        session != nullptr ? session->getSessWidgetInstance(m_extension->getSessWidgInstId()) : nullptr;
    auto nodes = flatten(m_attributeRoot);
    for (TRepObjectAttr* node : *nodes) {
        if (node == nullptr || node->getAttrType() != kFileNameAttr || node->isModified() ||
            node->getOverrideScope() != 0)
            continue;
        if (m_extension->isSourceSessionExtension() && (node->getAttrScope() & kInstanceScopes) != 0) {
            QvUString fileName;
            if (sesextnSourceFileName(sourceInstance, fileName)) node->setValue(fileName);
        } else {
            QvUString name = base;
            // The partition's own id is used here, not the node's group id, so two partitions of
            // one instance get different names, such as "t_orders1.out" and "t_orders2.out".
            if (node->getAttrScope() & REP_SCOPE_PARTITION) name += decimal(m_partitionId);
            name += node->getAttrValue();
            node->setValue(name);
        }
        node->setModified(1);
    }
}

// ==== override marks ====

void TRepSessionExtension::updateOverrideScope(uint32_t scope) {
    // Anything other than the session scope is treated as the lower level: the extension's tree
    // gets 4 or 1, and the partitions' trees get 20 or 16.
    const bool instanceLevel = scope == REP_SCOPE_SESSION;
    if (m_attributeRoot != nullptr) m_attributeRoot->updateTreeWithOverrideScope(instanceLevel ? 4 : 1);
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr) reference->updateOverrideScope(scope);
    for (TExtnPartition* partition : *m_partitions)
        if (partition != nullptr) partition->updateOverrideScope(instanceLevel ? 20 : 16, scope | 0x10);
}

// Both scopes have 0x10 added here, so a caller may pass them with or without that bit. Passing 20
// stays 20, and passing 4 becomes 20.
void TExtnPartition::updateOverrideScope(uint32_t attrScope, uint32_t refScope) {
    if (m_attributeRoot != nullptr)
        m_attributeRoot->updateTreeWithOverrideScope(static_cast<int32_t>(attrScope | 0x10));
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr) reference->updateOverrideScope(refScope | 0x10);
}

// Called once a node's value has been set. It refreshes the override marks, carries the value into
// the partitions' copies where needed, and records the change on the owner. When a session
// instance exists the change is recorded there and the session is not marked.
void TRepSessionExtension::attributeSet(TRepObjectAttr* node, uint32_t partitionId) {
    if (!QVASSERT(node != nullptr)) return;
    updateOverrideScope(REP_SCOPE_SESSION);
    // Each partition keeps a copy of the extension's tree: a value of the extension's own is the one
    // its partitions hold too, as they are given it when they are made or read.
    if (partitionId == 0 && (node->getAttrScope() & REP_SCOPE_PARTITION) == 0 && m_partitions != nullptr)
        for (TExtnPartition* partition : *m_partitions)
            if (partition != nullptr && partition->getAttributeRoot(0) != nullptr)
                if (TRepObjectAttr* copy = partition->getAttributeRoot(0)->find(node->getAttrId()))
                    copy->setValue(node->getAttrValue());
    if (m_sessionInstance != nullptr)
        m_sessionInstance->markOverridden();
    else if (m_session != nullptr)
        m_session->setModified(1);
}

// Partitions have no bookkeeping of their own; the extension does it for them. A nonzero
// partitionId keeps the new value from being copied to the other partitions.
void TExtnPartition::attributeSet(TRepObjectAttr* node, uint32_t partitionId) {
    if (QVASSERT(m_extension != nullptr)) m_extension->attributeSet(node, partitionId);
}

// ==== validation ====

int TRepSessionExtension::validateExtnAttrs(TRepObjectAttr* root, zostream* log, QvUString* error,
                                            const QvUChar* prefix, uint32_t scope,
                                            const QvUChar* partitionName) {
    // Returns 1 when the tree is valid and 0 when it is not, so a missing session or instance
    // counts as a failure. The partitions also come through here with their own trees, which is
    // why the root is a parameter.
    if (!QVASSERT(m_session != nullptr)) return 0;
    const TSessWidgetInstance* instance = m_session->getSessWidgetInstance(m_sessWidgInstId);
    if (!QVASSERT(instance != nullptr)) return 0;
    const QvUString context = contextText(prefix, instance->getInstanceName());
    const uint32_t level = getAttrRefLevel();
    int result = 1;
    auto nodes = flatten(root);
    for (TRepObjectAttr* node : *nodes) {
        // A deleted node, one at another reference level, or one that does not ask for validation
        // in this scope is passed over and cannot fail the tree.
        if (node == nullptr || node->isDeleted() || node->getRefLevel() != level ||
            !node->doValidate(static_cast<int>(scope)))
            continue;
        // The loop goes on after a failure, so one run can report several empty attributes.
        if (!validateRequiredAttr(node, MSG_REQUIRED_EMPTY, 0, context, log, error, scope, partitionName))
            result = 0;
    }
    return result;
}

// Checks in a fixed order: required attributes of the extension, then of its partitions, then the
// reader's connection attribute, then the group rules. After that it adjusts attributes that
// depend on connections. The result is 1 for valid and 0 for invalid, the reverse of validateObj.
int TRepSessionExtension::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                       const QvUChar* prefix, uint32_t scope, const QvUChar* partitionName) {
    if (root == nullptr) root = m_attributeRoot;
    int result = validateExtnAttrs(root, log, error, prefix, scope, partitionName);
    for (TExtnPartition* partition : *m_partitions)
        if (partition != nullptr && !partition->validateAtts(nullptr, log, error, prefix, 0, nullptr))
            result = 0;

    if (!m_partitions->isEmpty() && m_extnSubType == kRelationalReaderSubtype) {
        // The first partition stands for the rest here: attribute 2 is looked up in its tree
        // alone, and an empty value there fails the extension.
        TExtnPartition* first = (*m_partitions)[0];
        TRepObjectAttr* tree = first != nullptr ? first->getAttributeRoot(0) : nullptr;
        TRepObjectAttr* connectionAttr = tree != nullptr ? tree->find(2) : nullptr;
        if (QVASSERT(connectionAttr != nullptr) && connectionAttr->getRefLevel() == getAttrRefLevel() &&
            connectionAttr->getAttrValue().isEmpty()) {
            result = 0;
            QvUString instanceName;
            first->getSessWidgInstanceName(instanceName);
            QvUString text;
            // The partition name is optional, so the text starts out empty and the object prefix
            // is put in front only when a name was given.
            if (partitionName != nullptr)
                text = QvUString::format(qvGetMsg(MSG_OBJECT_PREFIX).c_str(), partitionName);
            text +=
                QvUString::format(qvGetMsg(MSG_REQUIRED_EMPTY).c_str(), connectionAttr->getAttrName().c_str(),
                                  contextText(prefix, instanceName).c_str());
            sesextnWriteMessage(text, log, error);
        }
    }

    // Groups: each group once, its members counted in one pass over the tree.
    if (result == 1 && m_attributeRoot != nullptr) {
        // Reached only while nothing has failed so far, so a group error does not show up beside a
        // missing required value.
        auto nodes = flatten(m_attributeRoot);
        struct Group {
            uint32_t word;
            uint32_t setCount;
            QvUString names;
        };
        std::vector<Group> groups;
        // Maps a group id to an index in the vector. An index stays correct when push_back moves
        // the elements, which a stored pointer would not.
        std::unordered_map<uint32_t, size_t> byId;
        for (TRepObjectAttr* node : *nodes) {
            if (node == nullptr || node->getGroupInfo() == 0) continue;
            const uint32_t id = node->getGroupInfo() & kGroupIdMask;
            // groups.size() is the position the new group will take if the id is new. For a known
            // id emplace keeps the old index, and that member joins the existing entry.
            auto [at, fresh] = byId.emplace(id, groups.size());
            if (fresh) groups.push_back({node->getGroupInfo(), 0, QvUString()});
            Group& g = groups[at->second];
            QVASSERT((g.word & ~kGroupIdMask) == (node->getGroupInfo() & ~kGroupIdMask));
            // Only the exact text "1" counts as set. Two set members in a group with word 0x20004
            // give a count of 2 and fail the at-most-one rule; a count of 0 passes that rule but
            // fails exactly-one.
            if (node->getAttrValue() == QvUString(u"1")) ++g.setCount;
            g.names += u"'";
            g.names += node->getAttrName();
            g.names += u"' ";
        }
        for (const Group& g : groups) {
            const uint32_t policy = g.word & ~kGroupIdMask;
            if (policy == kExactlyOne && g.setCount != 1) {
                reportValidationError(log, error, g.names.c_str(), MSG_GROUP_EXACTLY_ONE,
                                      MSG_GROUP_EXACTLY_ONE_TEXT, nullptr);
                result = 0;
            } else if (policy == kAtMostOne && g.setCount > 1) {
                reportValidationError(log, error, g.names.c_str(), MSG_GROUP_AT_MOST_ONE,
                                      MSG_GROUP_AT_MOST_ONE_TEXT, nullptr);
                result = 0;
            }
            // Stops at the first broken group, so a single group error is reported per run.
            if (result != 1) break;
        }
    }

    validateAttrsBasedOnCnx();

    if (root != nullptr && root->getObjectType() == kTsesextnattrTargetType &&
        root->getObjectSubType() == kWriterRuleSubtype) {
        for (uint32_t id : {3u, 4u}) {
            TRepObjectAttr* node = root->find(id);
            if (!QVASSERT(node != nullptr)) continue;
            // For this target subtype, a numeric zero in attribute 3 or 4 marks the node and takes
            // it out of use. The result is unaffected, so a zero here is not a validation error.
            if (qvUToI(node->getAttrValue().c_str()) == 0) {
                node->setCheckState(kStatusMark, 1);
                node->setUsed(0);
            }
        }
    }
    return result;
}

// Returns an empty name when there are fewer than two partitions, as naming the single one would
// add nothing to a message. Callers turn the empty name into a null pointer.
QvUString TExtnPartition::nameForMessages() const {
    if (m_extension == nullptr || m_extension->getNumberOfPartitions() < 2) return QvUString();
    return m_extension->getPartitionName(m_partitionId);
}

// Ignores the root, scope and partition name it is given: it checks its own tree with scope 1 and
// its own name. The extension supplies the rules, so both kinds of tree are judged alike.
int TExtnPartition::validateAtts(TRepObjectAttr*, zostream* log, QvUString* error, const QvUChar* prefix,
                                 uint32_t, const QvUChar*) {
    if (!QVASSERT(m_extension != nullptr)) return 0;
    const QvUString name = nameForMessages();
    return m_extension->validateExtnAttrs(m_attributeRoot, log, error, prefix, 1,
                                          name.isEmpty() ? nullptr : name.c_str());
}

// Resets attributes whose value is settled by the kind of connection in use. It changes nodes
// rather than judging them, and returns 1 on each path, so the result carries no verdict.
int TRepSessionExtension::validateAttrsBasedOnCnx() {
    if (m_session == nullptr || m_attributeRoot == nullptr || m_hiddenAttrs->isEmpty()) return 1;
    TRepSessionExtension* definition =
        m_repository != nullptr ? m_repository->getExtensionObject(m_extnType, m_extnSubType) : nullptr;
    if (!QVASSERT(definition != nullptr && definition->m_attributeRoot != nullptr)) return 1;
    auto nodes = flatten(m_attributeRoot);
    for (TRepObjectAttr* node : *nodes) {
        if (node == nullptr || node->isDeleted()) continue;
        for (const TRepConection2ExtnAttr* link : *m_hiddenAttrs) {
            if (link == nullptr || link->getAttrId() != node->getAttrId()) continue;
            QVASSERT(link->getExtType() == m_extnType && link->getExtSubtype() == m_extnSubType);
            // A link applies when at least one of the extension's references has the same
            // connection type and subtype; one match among several references is enough.
            bool served = false;
            for (const TRepCnxRef* reference : *m_cnxRefs)
                served =
                    served || (reference != nullptr && reference->getConnectionType() == link->getCnxType() &&
                               reference->getConnectionSubType() == link->getCnxSubtype());
            if (!served) continue;
            // The value comes from the repository's definition for the same extension type and
            // subtype, replacing whatever the session held in this attribute.
            const TRepObjectAttr* fixed = definition->m_attributeRoot->find(node->getAttrId());
            if (!QVASSERT(fixed != nullptr)) continue;
            node->setValue(fixed->getAttrValue());
            node->setModified(1);
            node->setCheckState(kStatusMark, 1);
        }
    }
    return 1;
}

int TRepSessionExtension::validateObj(TRepObjectAttr*, zostream* log, QvUString* error, const QvUChar* prefix,
                                      int flag) {
    // Turns the result around: validateAtts returns 1 for valid, while here 0 means valid and
    // errors are gathered with |=. Leaving out the conversion would report good extensions as bad.
    int result = validateAtts(m_attributeRoot, log, error, prefix, REP_SCOPE_INSTANCE, nullptr) ? 0 : 1;
    const uint32_t level = getAttrRefLevel();
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && reference->getReferenceLevel() == level)
            result |= reference->validateObj(nullptr, log, error, prefix, flag, REP_SCOPE_INSTANCE, nullptr);
    // This adds the partitions' connection references only, because their attributes were already
    // checked through validateAtts above.
    for (TExtnPartition* partition : *m_partitions)
        if (partition != nullptr) result |= partition->validateObj(nullptr, log, error, prefix, flag);

    // What follows compares the partitions with one another, so it needs at least two. The first
    // is the yardstick: with subtypes 101, 101 and 104, only the third is reported.
    if (m_partitions->entries() < 2 || (*m_partitions)[0] == nullptr) return result;
    const QvUString context = m_session != nullptr ? getObjectName() : m_name;
    const TExtnPartition* first = (*m_partitions)[0];
    for (const TRepCnxRef* reference : *first->getCnxRefs()) {
        if (reference == nullptr) continue;
        const TRepConnection* connection = reference->getConnection();
        bool oneForAll = false;
        if (connection != nullptr)
            for (const TRepCnxType* allowed : *reference->getAllowedTypes())
                if (allowed != nullptr && allowed->getCnxType() == connection->getObjectType() &&
                    allowed->getCnxSubtype() == connection->getObjectSubType()) {
                    // The bit is read from the allowed type that matches the connection in use. If
                    // no type matches or no connection is loaded, the partitions may use different
                    // connections.
                    oneForAll = (allowed->getBitOptions() & 0x02) != 0;
                    break;
                }
        QVASSERT(m_session != nullptr);
        for (size_t i = 1; i < m_partitions->entries(); ++i) {
            const TExtnPartition* other = (*m_partitions)[i];
            if (other == nullptr) continue;
            // Matched by connection number rather than position, since the partitions' lists need
            // not be in the same order.
            const TRepCnxRef* theirs =
                TRepCnxRef::getCnxRefByCnxNumber(reference->getConnectionNumber(), other->getCnxRefs());
            if (!QVASSERT(theirs != nullptr)) continue;
            if (theirs->getConnectionSubType() != reference->getConnectionSubType()) {
                reportValidationError(log, error, context.c_str(), MSG_PARTITION_SUBTYPES,
                                      MSG_PARTITION_SUBTYPES_TEXT, nullptr);
                if (log != nullptr) *log << endl;
                result |= 1;
            }
            // oneForAll can be true only when the first partition's connection is not null, so
            // connection can be dereferenced here without another test. Sharing is judged by
            // object id, not by pointer.
            if (oneForAll && theirs->getConnection() != nullptr &&
                theirs->getConnection()->getObjectId() != connection->getObjectId()) {
                reportValidationError(log, error, context.c_str(), MSG_PARTITION_CONNECTIONS,
                                      MSG_PARTITION_CONNECTIONS_TEXT, nullptr);
                if (log != nullptr) *log << endl;
                result |= 1;
            }
        }
    }
    return result;
}

// Returns 0 for valid, like the extension's version, and 1 when there is no extension to take the
// reference level from.
int TExtnPartition::validateObj(TRepObjectAttr*, zostream* log, QvUString* error, const QvUChar* prefix,
                                int flag) {
    if (!QVASSERT(m_extension != nullptr)) return 1;
    const uint32_t level = m_extension->getAttrRefLevel();
    const QvUString name = nameForMessages();
    int result = 0;
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && reference->getReferenceLevel() == level)
            result |= reference->validateObj(nullptr, log, error, prefix, flag, REP_SCOPE_DEFINITION,
                                             name.isEmpty() ? nullptr : name.c_str());
    return result;
}

// ==== connections ====

namespace {
// The session's connection with the id, fetched when it is not loaded yet; null when that fails.
TRepConnection* sessionConnection(TSessionTask& session, uint32_t id) {
    // The session's loaded connections are tried first, so a fetch happens only for an id it does
    // not hold yet.
    if (TRepConnection* loaded = session.getConnection(id)) return loaded;
    TRepConnection* fetched = nullptr;
    if (session.fetchConnection(id, fetched) != 0) return nullptr;
    return fetched;
}
}  // namespace

// Attaches connection objects to the references that carry a connection id, the extension's own
// first and then the partitions'. It stops with -1 at the first connection that cannot be had;
// references handled before that keep their objects.
int TRepSessionExtension::getConnections() {
    if (!QVASSERT(m_cnxRefs != nullptr && m_session != nullptr)) return -1;
    for (TRepCnxRef* reference : *m_cnxRefs) {
        if (reference == nullptr || reference->getConnectionId() == 0) continue;
        TRepConnection* connection = sessionConnection(*m_session, reference->getConnectionId());
        if (connection == nullptr) return -1;
        reference->setConnectionObject(connection);
    }
    for (TExtnPartition* partition : *m_partitions) {
        if (partition == nullptr) continue;
        for (TRepCnxRef* reference : *partition->getCnxRefs()) {
            if (reference == nullptr || reference->getConnectionId() == 0) continue;
            TRepConnection* connection = sessionConnection(*m_session, reference->getConnectionId());
            if (connection == nullptr) return -1;
            reference->setConnectionObject(connection);
            if (reference->getOwnAttributeRoot() == nullptr) continue;
            // A partition's overriding connection tells the base reference which kind it is.
            TRepCnxRef* base = TRepCnxRef::getCnxRefByCnxNumber(reference->getConnectionNumber(), m_cnxRefs);
            // Only a base reference without a connection is filled in, so the first suitable
            // partition decides. If partitions 1 and 2 bring ids 7 and 9, the base takes 7 and the
            // second finds it already set.
            if (!QVASSERT(base != nullptr) || base->getConnectionId() != 0) continue;
            base->setConnectionId(reference->getConnectionId());
            base->setConnectionType(reference->getConnectionType());
            base->setConnectionSubType(reference->getConnectionSubType());
            base->setRepository(reference->getRepository());
            base->setConnectionObject(connection);
            base->clearVariable();
            // The attributes are made last, once the id and type copied above are in place, and
            // only if the base has none of its own.
            if (base->getOwnAttributeRoot() == nullptr && base->getConnectionId() != 0 &&
                base->getConnectionType() != 0)
                base->setAttributes();
        }
    }
    return 0;
}

// Collects the references in force for one partition, in the order of the extension's list. The
// caller owns the returned vector and must delete it, but not the references in it, which stay
// with the extension or the partition.
RWTPtrOrderedVector<TRepCnxRef>* TRepSessionExtension::getRepCnxRef(uint32_t partitionId) {
    auto* out = new RWTPtrOrderedVector<TRepCnxRef>(8);
    const TExtnPartition* partition = nullptr;
    if (partitionId != 0) {
        partition = getExtnPartition(partitionId);
        if (!QVASSERT(partition != nullptr)) return out;
    }
    for (TRepCnxRef* reference : *m_cnxRefs) {
        if (reference == nullptr) continue;
        // A reference that partitions cannot override is taken from the extension for any
        // partition id. An overridable one is replaced by the partition's reference with the same
        // number, and is left out when the id is 0.
        if ((reference->getFlags() & TRepCnxRef::kPartitionOverridable) == 0) {
            out->append(reference);
            continue;
        }
        if (partition == nullptr) continue;
        for (TRepCnxRef* theirs : *partition->getCnxRefs())
            if (theirs != nullptr && theirs->getConnectionNumber() == reference->getConnectionNumber()) {
                QVASSERT((theirs->getFlags() & TRepCnxRef::kPartitionOverridable) != 0);
                out->append(theirs);
            }
    }
    return out;
}

TRepCnxRef* TRepSessionExtension::getRepCnxRef(const QvUString& partitionName, uint32_t connectionNumber,
                                               const QvUString& contextName, QvUString& error) {
    // An empty partition name searches the extension's own references; a name switches the search
    // to that partition's list.
    const RWTPtrOrderedVector<TRepCnxRef>* list = m_cnxRefs;
    if (!partitionName.isEmpty()) {
        const TExtnPartition* chosen = nullptr;
        for (const TExtnPartition* partition : *m_partitions)
            if (partition != nullptr && partition->getName().equalsIgnoreCase(partitionName)) {
                chosen = partition;
                break;
            }
        if (chosen == nullptr) {
            error = QvUString::format(qvGetMsg(MSG_NO_SUCH_PARTITION).c_str(), partitionName.c_str(),
                                      contextName.c_str());
            return nullptr;
        }
        list = chosen->getCnxRefs();
    }
    for (TRepCnxRef* reference : *list) {
        if (reference == nullptr || reference->getConnectionNumber() != connectionNumber) continue;
        // The overridable flag matters only when a partition was named: asking a partition for a
        // reference it cannot override is an error, while the same request without a name
        // succeeds.
        if (partitionName.isEmpty() || (reference->getFlags() & TRepCnxRef::kPartitionOverridable) != 0)
            return reference;
        error = QvUString::format(qvGetMsg(MSG_NOT_PARTITIONABLE).c_str(), partitionName.c_str(),
                                  contextName.c_str());
        return nullptr;
    }
    // No reference has this number. The error text is left as the caller passed it, so null alone
    // does not mean a message was set.
    return nullptr;
}

int TRepSessionExtension::iGetAttribute(uint32_t attrId, const QvUString& name, int byName,
                                        uint32_t partitionIndex, int valueKind, QvUString& out) {
    // The index counts from 0 and is checked before getPartitionId turns it into an id: with 3
    // partitions, 0 to 2 are accepted and 3 is reported as out of range.
    if (partitionIndex >= getNumberOfPartitions()) {
        setError(QvUString::format(qvGetMsg(MSG_PARTITION_INDEX).c_str(), partitionIndex));
        return -1;
    }
    QvUString error;
    if (iGetAttrValue(attrId, name, byName, getPartitionId(partitionIndex), valueKind, out, error) != 0) {
        setError(error);
        return -1;
    }
    return 0;
}

// Presence in the link list makes an attribute visible: a matching widget type and attribute id
// returns 0, and anything not listed is hidden. A missing list hides the attribute as well.
int TRepSessionExtension::isWidgetAttrHiddenForExtension(uint32_t widgetTypeId, uint32_t attrId) const {
    if (!QVASSERT(m_widgetAttrs != nullptr)) return 1;
    for (const TWidgtExtnAttr* link : *m_widgetAttrs)
        if (link != nullptr && link->getWidgetTypeId() == widgetTypeId && link->getAttributeId() == attrId)
            return 0;
    return 1;
}

// ==== library names ====

namespace {
// One row per platform. Supporting another osType means adding a row, because a lookup that finds
// none trips an assertion in getLibraryName.
struct PlatformLibraries {
    uint32_t osType;
    const QvUChar* sdkWriter;
    const QvUChar* java;
};
constexpr PlatformLibraries kPlatformLibraries[] = {
    {1000, u"qvwrtsdk.dll", u"qvjsdk.dll"},
    {2000, u"libqvwrtsdk.so", u"libqvjsdk.so"},
    {2001, u"libqvwrtsdk.a", u"libqvjsdk.a"},
    {2002, u"libqvwrtsdk.sl", u"libqvjsdk.sl"},
    {2003, u"", u""},
    {2004, u"libqvwrtsdk.so", u"libqvjsdk.so"},
};
constexpr uint32_t kServerLibrary = 512;

const PlatformLibraries* platformLibraries(uint32_t osType) {
    for (const PlatformLibraries& row : kPlatformLibraries)
        if (row.osType == osType) return &row;
    return nullptr;
}
}  // namespace

QvUString TRepSessionExtension::getLibraryName(uint32_t osType, uint32_t level) const {
    // The level picks the library: for a writer, level 1 is the SDK library and level 2 the Java
    // one, while a reader's Java library is at level 1. The two flags therefore cannot both be
    // true.
    const bool sdkWriter = isSDKPlugin() && m_extnType == kWriter && level == 1;
    const bool javaLibrary = isJavaPlugin() != 0 &&
                             ((m_extnType == kReader && level == 1) || (m_extnType == kWriter && level == 2));
    if (sdkWriter || javaLibrary) {
        const PlatformLibraries* row = platformLibraries(osType);
        if (!QVASSERT(row != nullptr)) return QvUString();
        return QvUString(sdkWriter ? row->sdkWriter : row->java);
    }
    // Other combinations use the libraries registered with the extension. The first one matching
    // the platform and the server type is taken and its directory dropped; no match gives an empty
    // name without an assertion.
    if (!QVASSERT(m_libraries != nullptr)) return QvUString();
    for (const TRepLibrary* library : *m_libraries)
        if (library != nullptr && library->getOsType() == osType && library->getLibType() == kServerLibrary)
            return Portable_baseName(library->getName());
    return QvUString();
}

// ==== errors ====

void TRepSessionExtension::setError(int messageNumber) {
    setError(qvGetMsg(messageNumber));
}

void TRepSessionExtension::setError(const QvUString& text) {
    // The text is stored whether or not it is displayed, so with display switched off the error
    // can still be read from the object.
    m_error = text;
    if (m_displayErrors) displayError(m_error);
}

void TRepSessionExtension::displayError(const QvUString& text) const {
    // An empty text sends no notification, so clearing the error through setError stays silent
    // even when display is on.
    if (text.isEmpty()) return;
    SendRepMessage(kErrorNotification, 0, reinterpret_cast<long>(text.c_str()),
                   m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
}
