// Target instances: the target's attributes as the instance (or its session) overrides them, the
// kind of database the target belongs to, validation, partitioning, and the update statement the
// target runs by default with the check of a user's override of it.

#include <memory>
#include <new>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/instattrread.h"
#include "reposit/instances/twinst.h"
#include "reposit/object/tattrobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/qvquote.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmltable.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/source_target/xsrctarg.h"

namespace {
// Attribute ids of a target.
enum : uint32_t {
    // These numbers are the keys under which attributes are looked up in the tree, so they have to
    // match the target's definition and cannot be closed up where they skip.
    INSTTARGET_ATTR_REJECT_TRUNCATED = 1,
    INSTTARGET_ATTR_UPDATE_OVERRIDE = 2,
    ATTR_TABLE_PREFIX = 3,
    INSTTARGET_ATTR_DUPLICATE_GROUP_ROWS = 4,
    INSTTARGET_ATTR_PRE_SQL = 6,
    INSTTARGET_ATTR_POST_SQL = 7,
    INSTTARGET_ATTR_DATETIME_FORMAT = 8,
    INSTTARGET_ATTR_THOUSAND_SEPARATOR = 9,
    INSTTARGET_ATTR_DECIMAL_SEPARATOR = 10,
    INSTTARGET_ATTR_ROOT_ELEMENT = 13,
    INSTTARGET_ATTR_LOAD_SCOPE = 16,
};

// Catalogue messages of the update override check.
enum : int {
    // The two port messages take the port's name. The keyword and table checks have two texts
    // each: the warning one when the caller collects warnings apart, the message one when the text
    // joins the port errors.
    MSG_UNLINKED_PORT = 12597,
    MSG_UNKNOWN_PORT = 12604,
    MSG_TABLE_WARNING = 12713,
    MSG_KEYWORD_WARNING = 12714,
    MSG_TABLE_MESSAGE = 12720,
    MSG_KEYWORD_MESSAGE = 12721,
};

// The reference prefix of a target port in update statements.
constexpr const QvUChar* kPortPrefix = u":TU.";
// Must equal the number of characters in kPortPrefix, since the scan both compares this many and
// skips this many to reach the port's name.
constexpr size_t kPortPrefixLength = 4;
// What separates the words of an override.
constexpr const QvUChar* kDelimiters = u"',()<>=+-*/ \t\n";
// Past this many port errors the scan may stop.
constexpr int kMaxReportedErrors = 10;
}  // namespace

void TTargetInstance::bitwiseCopy(const TRepositObject* source) {
    const TTargetInstance* copied = copyInstanceFields<TTargetInstance>(source);
    if (copied == nullptr) return;
    const TTargetInstance& other = *copied;
    m_targetLoadOrder = other.m_targetLoadOrder;
}

// Reports a missing or wrongly typed definition and returns null, so each caller tests the result
// and picks its own answer for that case.
TRepTarget* TTargetInstance::target() const {
    auto* definition = dynamic_cast<TRepTarget*>(m_widget);
    QVASSERT(definition != nullptr);
    return definition;
}

// ---- attributes ----

int TTargetInstance::rejectTruncatedOverflowedData(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, INSTTARGET_ATTR_REJECT_TRUNCATED);
}

QvUString TTargetInstance::getUpdateOverride(uint32_t partitionId) {
    return instattr::text(*this, partitionId, INSTTARGET_ATTR_UPDATE_OVERRIDE);
}

QvUString TTargetInstance::getTablePrefix(uint32_t partitionId) {
    return instattr::text(*this, partitionId, ATTR_TABLE_PREFIX);
}

QvUString TTargetInstance::getPreSQL(uint32_t partitionId) {
    return instattr::text(*this, partitionId, INSTTARGET_ATTR_PRE_SQL);
}

QvUString TTargetInstance::getPostSQL(uint32_t partitionId) {
    return instattr::text(*this, partitionId, INSTTARGET_ATTR_POST_SQL);
}

QvUString TTargetInstance::getDateTimeDisplayFormat(uint32_t partitionId) {
    return instattr::text(*this, partitionId, INSTTARGET_ATTR_DATETIME_FORMAT);
}

int TTargetInstance::isDateTimeFormatDefined(uint32_t partitionId) {
    // Asks for the same partition's format that the date and time getters below take apart; an
    // empty string is what counts as undefined.
    return getDateTimeDisplayFormat(partitionId).isEmpty() ? 0 : 1;
}

// This and the next three getters each read and split the format string afresh and hand out one
// part of it. The return value is the status of the split, and the out parameter is written
// whatever that status is.
int TTargetInstance::getDateTimeAdjustableWidth(int& adjustable, uint32_t partitionId) {
    const instattr::DateTimeParts parts = instattr::dateTimeParts(getDateTimeDisplayFormat(partitionId));
    adjustable = parts.adjustable;
    return parts.result;
}

int TTargetInstance::getDateTimeFieldWidth(unsigned& width, uint32_t partitionId) {
    const instattr::DateTimeParts parts = instattr::dateTimeParts(getDateTimeDisplayFormat(partitionId));
    width = parts.width;
    return parts.result;
}

int TTargetInstance::getDateTimePadBytes(unsigned& padBytes, uint32_t partitionId) {
    const instattr::DateTimeParts parts = instattr::dateTimeParts(getDateTimeDisplayFormat(partitionId));
    padBytes = parts.padBytes;
    return parts.result;
}

int TTargetInstance::getDateTimeFormat(QvUString& format, uint32_t partitionId) {
    const instattr::DateTimeParts parts = instattr::dateTimeParts(getDateTimeDisplayFormat(partitionId));
    format = parts.format;
    return parts.result;
}

QvUString TTargetInstance::getThousandsSeparator(uint32_t partitionId) {
    // The last argument is what sets the two getters apart: 1 for the thousands separator, 0 for
    // the decimal one.
    return instattr::separator(*this, partitionId, INSTTARGET_ATTR_THOUSAND_SEPARATOR, 1);
}

QvUString TTargetInstance::getDecimalSeparator(uint32_t partitionId) {
    return instattr::separator(*this, partitionId, INSTTARGET_ATTR_DECIMAL_SEPARATOR, 0);
}

QvUString TTargetInstance::getXMLRootElementAttr(uint32_t partitionId) {
    return instattr::text(*this, partitionId, INSTTARGET_ATTR_ROOT_ELEMENT);
}

int TTargetInstance::getLoadScope(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, INSTTARGET_ATTR_LOAD_SCOPE);
}

// ---- database type ----

int TTargetInstance::isXMLTarget() {
    TRepTarget* definition = target();
    // A missing definition, already reported by target(), counts as not XML; the BW and MQ checks
    // below answer the same way.
    return definition != nullptr && definition->getDbType() == instattr::kXMLType ? 1 : 0;
}

int TTargetInstance::isBWTarget() {
    TRepTarget* definition = target();
    return definition != nullptr && definition->getDbType() == instattr::kBWType ? 1 : 0;
}

int TTargetInstance::isMQTarget() {
    TRepTarget* definition = target();
    return definition != nullptr && definition->getDbType() == instattr::kMQType ? 1 : 0;
}

void TTargetInstance::getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const {
    out.clear();
    if (TRepTarget* definition = target()) out.append(definition->getDbType());
}

// Returns -1 when the target is not XML or its tables cannot be built, with out left empty, and 0
// otherwise. A 0 with an empty list is possible, when no group has an element for its root.
int TTargetInstance::getAllXMLRootElements(RWTValOrderedVector<TXMLNamespaceContentPair>& out) {
    out.clear();
    TRepTarget* definition = target();
    if (definition == nullptr || definition->getDbType() != instattr::kXMLType) return -1;
    // The instance's own repository comes first; the definition's serves an instance that has
    // none.
    TXMLTargetRepTable table(m_repository != nullptr ? m_repository : definition->getRepository());
    table.setRepTable(definition);
    TXMLRepositAdapter adapter;
    if (!table.copyFromRepTable(&adapter)) return -1;
    // These pointers lead into nodes reached through table, so they are good only while it lives.
    // The names are copied into out before the method returns.
    std::vector<const TXMLTreeNode*> kept;
    for (const TXMLGroup* group : table.getAllGroups()) {
        const TXMLTreeNode* root = group->getViewRoot();
        // A missing root is reported and skipped, while a root that is an attribute is passed over
        // quietly, as it cannot be a document's root element.
        if (!QVASSERT(root != nullptr) || root->m_isAttribute) continue;
        // A document has few roots: a look through those kept is enough.
        bool seen = false;
        // Roots are compared as nodes, not by name. Three groups of which two share a root node
        // give two pairs, but two separate nodes with equal names are both listed.
        for (const TXMLTreeNode* k : kept) seen = seen || k == root;
        if (!seen) kept.push_back(root);
    }
    for (const TXMLTreeNode* root : kept)
        out.append(TXMLNamespaceContentPair{root->m_namespace, root->getName()});
    return 0;
}

// ---- validation ----

int TTargetInstance::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar*,
                                  int mode, const QvUChar* name2) {
    if (root == nullptr) root = ownAttributes();
    if (!QVASSERT(root != nullptr)) return 0;
    // Only reports that the attributes are incomplete; validation goes on.
    QVASSERT(readAttributes() != nullptr &&
             readAttributes()->find(INSTTARGET_ATTR_UPDATE_OVERRIDE) != nullptr &&
             readAttributes()->find(INSTTARGET_ATTR_DUPLICATE_GROUP_ROWS) != nullptr);
    TRepTarget* definition = target();
    if (definition == nullptr) return 0;
    // The plug-in is asked only when there is a log for its text, and a type equal to the floor is
    // not a plug-in's. A refusal becomes 0 here, the failure value of this method.
    if (definition->getDbType() > instattr::kPluginTypeFloor && log != nullptr) {
        QvUString message;
        const int refused = instattr::runPluginValidation(*this, *definition, message);
        *log << message;
        if (refused != 0) return 0;
    }
    // The definition is given the instance's own name; the name passed by the caller is not used.
    if (definition->validateAtts(root, log, error, m_name, mode, name2) == 0) return 0;
    TRepObjectAttr* rootElement = root->find(INSTTARGET_ATTR_ROOT_ELEMENT);
    // The assertion stands first, so a tree without the root element attribute is reported for
    // targets of other types too.
    if (QVASSERT(rootElement != nullptr) && definition->getDbType() == instattr::kXMLType) {
        // The document needs its root element: always shown, enabled and in use.
        rootElement->setCheckState(TRepSourceTarget::kMarkDisabled, 0);
        rootElement->setCheckState(TRepSourceTarget::kMarkHidden, 0);
        rootElement->setUsed(1);
        rootElement->setCheckState(TRepSourceTarget::kMarkReadOnly, 1);
    }
    // With no warning string, complaints about the keyword or the table join the ordinary message.
    // With no count or ids, the linked ports found are not handed out.
    return validateUpdateOverride(root, log, error, nullptr, nullptr, nullptr);
}

int TTargetInstance::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                 int flag) {
    TRepTarget* definition = target();
    // A missing definition, reported by target(), skips only the plug-in's part; the base
    // validation still runs.
    if (definition != nullptr && definition->getDbType() > instattr::kPluginTypeFloor) {
        QvUString message;
        const int refused = instattr::runPluginValidation(*this, *definition, message);
        if (log != nullptr)
            *log << message;
        else if (error != nullptr)
            *error = message;
        // The plug-in's own non-zero code is returned, unlike validateAtts, which turns a refusal
        // into 0.
        if (refused != 0) return refused;
    }
    return TWidgetInstance::validateObj(root, log, error, name, flag);
}

// ---- partitioning ----

int TTargetInstance::canPartitionUpstream(TWidgetInstance*) {
    // The answer is the session's: the instance must be bound into one.
    TSessWidgetInstance* session =
        m_sessionAttrObject != nullptr
            ? dynamic_cast<TSessWidgetInstance*>(m_sessionAttrObject->getRepositObject())
            : nullptr;
    // Reported before the XML check, so an XML target outside a session is reported too, although
    // its answer does not depend on one.
    QVASSERT(session != nullptr);
    // An XML target refuses whatever the session's extension would say.
    if (isXMLTarget()) return 0;
    // From here on each missing piece, be it session, task or extension, answers 1. The source
    // qualifiers differ in one case: an extension that is named but not found makes them refuse.
    if (session == nullptr) return 1;
    TSessionTask* task = session->getSessionTask();
    if (!QVASSERT(task != nullptr)) return 1;
    if (session->getExtensionId() == 0) return 1;
    TRepSessionExtension* extension =
        task->getSessionExtension(session->getSessionInstanceId(), session->getExtensionId());
    if (!QVASSERT(extension != nullptr)) return 1;
    // Passed on as it comes, including a value below 0, which the source qualifiers take to mean
    // that the extension cannot tell.
    return extension->isPartitionable();
}

void TTargetInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId,
                                             int a, int b, int c) {
    // Without a list there is nothing to fill: making one here would only leave it unfreed.
    if (list == nullptr) return;
    if (!QVASSERT(m_widget != nullptr)) return;
    const uint32_t type = m_widget->getDbType();
    NRTS* registry = instattr::registry(*this);
    QVASSERT(registry != nullptr);
    // Can be non-zero only when registry is not null, so the next condition may use registry
    // without a test of its own.
    const int plugin = registry != nullptr && registry->isPluginDbType(type);
    // A plug-in type that is not relational gets pass through and nothing else; a relational
    // plug-in goes on to the base list but is kept from database partitioning below.
    if (plugin && !registry->isDBTypeRelational(type)) {
        list->append(TPartitionType(TPartitionType::kPassThrough, 1));
        return;
    }
    // The base choices come first and database partitioning is added after them. A table type of 3
    // has the bit (3 & 2 is 2) and one of 4 does not; all three numbers must also be 0.
    TWidgetInstance::getValidPartitionTypes(list, groupId, a, b, c);
    // The table type's value-2 bit lets the database split the rows itself.
    if ((getTableType() & 2) != 0 && a == 0 && b == 0 && c == 0 && !plugin)
        list->append(TPartitionType(TPartitionType::kDatabase, 0));
}

// ---- the update statement ----

int TTargetInstance::isPortLinked(uint32_t fieldId) const {
    // The list is handed over to this method, and the unique_ptr frees it on return. A null list
    // and an empty one both mean that nothing feeds the port.
    std::unique_ptr<RWTValOrderedVector<TWidgetDependency*>> links(getInputDependencies(fieldId, 0));
    return links != nullptr && !links->isEmpty() ? 1 : 0;
}

// Example: target T with prefix P, linked key ID and linked columns A and B gives UPDATE P.T SET A
// = :TU.A, B = :TU.B WHERE ID = :TU.ID when referenceForm is non-zero. With 0 each reference is a
// question mark; those carry no names, so values go by position, the SET list first and then the
// keys.
QvUString TTargetInstance::GetDefaultUpdateSql(int referenceForm, unsigned quoting) {
    QvUString sql(u"UPDATE ");
    TRepTarget* definition = target();
    if (definition == nullptr) return sql;
    // The statement is built for the target as a whole, so the prefix is read for partition 0.
    const QvUString prefix = getTablePrefix(0);
    if (!prefix.isEmpty()) {
        sql += addQuotesIfNeeded(prefix, quoting);
        sql += u".";
    }
    sql += addQuotesIfNeeded(definition->getName(), quoting);
    sql += u" SET ";

    // The linked ports, keys apart; each link is looked up once.
    std::vector<const TTargetField*> columns, keys;
    // Walks the fields in sibling order, which fixes the order of the columns in the statement. A
    // field with no link appears in neither list.
    for (const TTargetField* f = definition->getFirstTargetField(); f != nullptr; f = f->m_sibling) {
        if (!isPortLinked(f->m_fieldId)) continue;
        (f->isPrimaryKey() ? keys : columns).push_back(f);
    }
    auto assignment = [&](const TTargetField* f) {
        const QvUString name = addQuotesIfNeeded(f->m_name, quoting);
        sql += name;
        if (referenceForm != 0) {
            sql += u" = ";
            sql += kPortPrefix;
            sql += name;
        } else {
            sql += u" = ?";
        }
    };
    // A row whose only linked ports are its keys still needs a SET list: the keys set themselves.
    const std::vector<const TTargetField*>& set = columns.empty() ? keys : columns;
    for (size_t i = 0; i < set.size(); ++i) {
        if (i > 0) sql += u", ";
        assignment(set[i]);
    }
    // The first key opens the WHERE and later ones are joined by AND. Without a linked key the
    // loop adds nothing and the statement ends after its SET list.
    for (size_t i = 0; i < keys.size(); ++i) {
        sql += i == 0 ? u" WHERE " : u" AND ";
        assignment(keys[i]);
    }
    return sql;
}

// Splits the override into words and checks each :TU. reference against the target's fields and
// their links. Returns 0 only for port errors or when the check cannot be made; a missing UPDATE
// or table name yields text but no failure. The early returns leave count and ids unwritten, so
// the caller should set them beforehand.
int TTargetInstance::validateUpdateOverride(TRepObjectAttr* root, zostream* log, QvUString* error,
                                            QvUString* warning, int* count, int** ids) {
    if (root == nullptr) root = ownAttributes();
    QVASSERT(root != nullptr);
    // The override is always the instance's own, whatever tree is being validated.
    const TRepObjectAttr* override =
        readAttributes() != nullptr ? readAttributes()->find(INSTTARGET_ATTR_UPDATE_OVERRIDE) : nullptr;
    if (!QVASSERT(override != nullptr)) return 1;
    const QvUString text = override->getAttrValue();
    // An empty override means the user gave no statement of his own, so there is nothing to check.
    if (text.isEmpty()) return 1;
    TRepTarget* definition = target();
    if (definition == nullptr) return 0;

    // The tokenizer writes terminators into the text it splits, so it works on a copy. The size
    // covers the text and its terminator with one character to spare.
    std::unique_ptr<QvUChar[]> work(new (std::nothrow) QvUChar[text.length() + 2]);
    if (!work) return 0;
    std::copy(text.c_str(), text.c_str() + text.length() + 1, work.get());

    const TRepShortCut* shortcut = definition->getShortcutObject();
    // A target used through a shortcut is expected in the override under the shortcut's name.
    const QvUString table = shortcut != nullptr ? shortcut->m_name : definition->getName();

    QvUString message;
    std::vector<int> referenced;
    referenced.reserve(20);
    int errors = 0;
    bool keywordSeen = false, tableSeen = false;
    QvUChar* state = nullptr;
    int index = 0;
    // For UPDATE T SET A = :TU.A the words are UPDATE, T, SET, A and :TU.A. Colon and dot are not
    // delimiters, so a reference stays in one piece. The continue statements below still run
    // ++index, so it counts every word, and only words 0 and 1 are tested as keyword and table.
    for (QvUChar* raw = qvUStrtok(work.get(), kDelimiters, &state); raw != nullptr;
         raw = qvUStrtok(nullptr, kDelimiters, &state), ++index) {
        const QvUString token = stripQuotes(QvUString(raw));
        if (index == 0 && qvUStricmp(token.c_str(), u"UPDATE") == 0) keywordSeen = true;
        if (index == 1 && qvUStricmp(token.c_str(), table.c_str()) == 0) tableSeen = true;
        if (token.length() < kPortPrefixLength ||
            qvUStrnicmp(token.c_str(), kPortPrefix, kPortPrefixLength) != 0)
            continue;
        const QvUString port(token.c_str() + kPortPrefixLength);
        // A bare :TU. leaves an empty name, which is treated as an unknown port without asking the
        // definition.
        const TTableField* field = port.isEmpty() ? nullptr : definition->getField(port);
        if (field != nullptr) {
            if (isPortLinked(field->m_fieldId)) {
                // A port referenced twice is entered twice; the list follows the statement and not
                // the set of ports.
                referenced.push_back(static_cast<int>(field->m_fieldId));
                continue;
            }
            ++errors;
            message += QvUString::format(qvGetMsg(MSG_UNLINKED_PORT).c_str(), port.c_str());
            // The test is strict, so the scan stops at the eleventh error and not the tenth, and
            // only for a caller that wants the error text.
            if (errors > kMaxReportedErrors && error != nullptr) break;
        } else {
            ++errors;
            message += QvUString::format(qvGetMsg(MSG_UNKNOWN_PORT).c_str(), port.c_str());
            // A caller that passes count is after the list of ports, so unknown names do not cut
            // the scan short for it.
            if (errors > kMaxReportedErrors && error != nullptr && count == nullptr) break;
        }
    }

    // Not added to errors: a statement that opens with another word is remarked on but can still
    // pass.
    if (!keywordSeen) {
        if (warning != nullptr)
            *warning += qvGetMsg(MSG_KEYWORD_WARNING);
        else
            message += qvGetMsg(MSG_KEYWORD_MESSAGE);
    }
    if (!tableSeen) {
        const QvUString& name = definition->getName();
        if (warning != nullptr)
            *warning += QvUString::format(qvGetMsg(MSG_TABLE_WARNING).c_str(), name.c_str());
        else
            message += QvUString::format(qvGetMsg(MSG_TABLE_MESSAGE).c_str(), name.c_str());
    }
    if (log != nullptr) *log << message;
    // Replaces what the string held, with an empty text if nothing was found, whereas warning is
    // added to.
    if (error != nullptr) *error = message;
    // The array comes from new[] and passes to the caller, who must release it with delete[], even
    // when count is 0. A count given without ids is not filled.
    if (ids != nullptr && QVASSERT(count != nullptr)) {
        *count = static_cast<int>(referenced.size());
        *ids = new int[referenced.size()];
        std::copy(referenced.begin(), referenced.end(), *ids);
    }
    return errors == 0 ? 1 : 0;
}
