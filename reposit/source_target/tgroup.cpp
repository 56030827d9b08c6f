/*
 * Models one group of a table's fields, with its id, order, name, description, expression and type
 * bits, and moves it to and from archives and XML. The group holds no list of its fields: it walks
 * the table's chain of fields and picks those that carry its id. Edits go through the table as
 * well, which creates, inserts and moves fields and receives error messages, so m_table must be
 * set before a group is edited. XML import fills the members directly and does not pass through
 * the checks that iSetName makes.
 */
#include "reposit/source_target/tgroup.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/stclassids.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/impreaders.h"
#include "reposit/xml/xmliewrp.h"

QV_IMPLEMENT_SERIAL(TTableGroup, TRepositObject, CLASSID_TTableGroup)

namespace {

enum : int {
    MSG_NO_TYPE = 32031,
    MSG_NO_NAME = 32193,
    MSG_DUP_GROUP = 51126,
    TGROUP_MSG_NO_FIELD = 51142,
    TGROUP_MSG_FIELD_DELETED = 51143,
    MSG_FIELD_NOT_IN_GROUP = 51146,
    TGROUP_MSG_BAD_INDEX = 51268,
};

// Vocabulary ids of the GROUP element's attributes.
enum : int {
    TGROUP_ATTR_DESCRIPTION = 45,
    ATTR_EXPRESSION = 65,
    TGROUP_ATTR_NAME = 165,
    ATTR_ORDER = 181,
    ATTR_TYPE = 344
};

// XML names of the type bits, in the order they are joined.
struct TypeWord {
    uint32_t bit;
    const QvUChar* word;
};
// Both getTypeText and constructUsing go by this table, so a type bit without a row here is
// neither exported nor recognised on import.
constexpr TypeWord kTgroupTypeWords[] = {
    {TTableGroup::GROUP_INPUT, u"INPUT"},
    {TTableGroup::GROUP_OUTPUT, u"OUTPUT"},
    {TTableGroup::GROUP_DEFAULT, u"DEFAULT"},
};

// A limit in bytes; iSetComments turns it into a character count for the repository at hand.
constexpr int kTgroupDescriptionBytes = 1999;

}  // namespace

// One list drives both writing and reading, so a member left out of it is not kept in the archive.
const QvField<TTableGroup> TTableGroup::s_fields[] = {
    qvRef<&TTableGroup::m_table>(0, qvIfNotEmpty),
    {1, &TTableGroup::m_groupId},
    {2, &TTableGroup::m_order},
    {3, &TTableGroup::m_name},
    {4, &TTableGroup::m_description},
    {5, &TTableGroup::m_expression},
    {6, &TTableGroup::m_typeFlags},
};

TTableGroup::TTableGroup() {
    reset();
}

void TTableGroup::reset() {
    m_groupId = m_order = m_typeFlags = 0;
    m_name.clear();
    m_description.clear();
    m_expression.clear();
    // Detaches the group: until a table is set again, the name checks and field operations fail.
    m_table = nullptr;
}

void TTableGroup::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Must mirror serialize: base class part first, then this class's block.
void TTableGroup::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Identity is the group id alone, so groups of two different tables with the same id compare
// equal. Name and content play no part.
int TTableGroup::operator==(const TRepositObject& other) const {
    auto* o = dynamic_cast<const TTableGroup*>(&other);
    return o != nullptr && other.IsInstanceOf(GetRuntimeClass()) && o->m_groupId == m_groupId ? 1 : 0;
}

// Sorts by m_order, not by the id used for equality: two groups with the same order are neither
// less than each other nor necessarily equal.
int TTableGroup::operator<(const TRepositObject& other) const {
    auto* o = dynamic_cast<const TTableGroup*>(&other);
    return o != nullptr && other.IsInstanceOf(GetRuntimeClass()) && m_order < o->m_order ? 1 : 0;
}

// A null source, one of another type and the group itself are refused, leaving this object as it
// was. The copy keeps the source's table and id, so it compares equal to the source and finds the
// same fields.
void TTableGroup::bitwiseCopy(const TRepositObject* source) {
    auto* o = dynamic_cast<const TTableGroup*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_table = o->m_table;
    m_groupId = o->m_groupId;
    m_order = o->m_order;
    m_name = o->m_name;
    m_description = o->m_description;
    m_expression = o->m_expression;
    m_typeFlags = o->m_typeFlags;
}

// Input and output bits together give "INPUT/OUTPUT". No bits give an empty text, which
// constructUsing would reject as a missing type.
QvUString TTableGroup::getTypeText() const {
    QvUString text;
    for (const TypeWord& t : kTgroupTypeWords) {
        if ((m_typeFlags & t.bit) == 0) continue;
        if (!text.isEmpty()) text += u"/";
        text += t.word;
    }
    return text;
}

// ---- fields of the group ----

int TTableGroup::getGroupFields(RWTValOrderedVector<TTableField*>* out, int liveOnly) const {
    if (out == nullptr) return -1;
    if (!QVASSERT(m_table != nullptr)) return -1;
    out->clear();
    for (TTableField* f = m_table->getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
        // A field belongs to the group through either id; one that matches on both is still added
        // once.
        if (f->m_groupId != m_groupId && f->m_outputGroupId != m_groupId) continue;
        if (liveOnly && f->isDeleted()) continue;
        out->append(f);
    }
    return 0;
}

// Appends to the caller's list without clearing it, so the returned count includes entries that
// were already there. Deleted fields are left out.
int TTableGroup::getPrimaryKeyFields(RWTValOrderedVector<TTableField*>& out) const {
    RWTValOrderedVector<TTableField*> fields;
    if (getGroupFields(&fields, 1) == 0)
        for (TTableField* f : fields)
            if (f->isPrimaryKey()) out.append(f);
    return static_cast<int>(out.entries());
}

int TTableGroup::getForeignKeyFields(RWTValOrderedVector<TTableField*>& out) const {
    RWTValOrderedVector<TTableField*> fields;
    if (getGroupFields(&fields, 1) == 0)
        for (TTableField* f : fields)
            if (f->isForeignKey()) out.append(f);
    return static_cast<int>(out.entries());
}

// ---- names ----

int TTableGroup::checkGroupName(const QvUString& name) {
    if (!QVASSERT(m_table != nullptr)) return 0;
    QvUString reason;
    const uint32_t type = m_table->getObjectType();
    // The reserved word test runs only after the general one has passed, so the reason handed to
    // the table comes from the first test that fails.
    if (!checkGeneralName(name, type, reason, static_cast<int>(m_table->getDbType()), m_table->getRepository(), 0) ||
        !checkReservedWord(name, type, reason)) {
        m_table->setError(reason);
        return 0;
    }
    const uint32_t holder = m_table->getGroupId(name);
    // An id of 0 means the name is free. Finding the group's own id is allowed too, so setting a
    // name it already has is no duplicate.
    if (holder != 0 && holder != m_groupId) {
        m_table->setError(QvUString::format(qvGetMsg(MSG_DUP_GROUP).c_str(), name.c_str()));
        return 0;
    }
    return 1;
}

int TTableGroup::canChangeGroupName(const QvUString& name, int) {
    if (!QVASSERT(m_table != nullptr)) return 0;
    // checkGroupName only ever sets an error, so an old one is cleared first; otherwise it would
    // still be there after a name that passes.
    m_table->clearError();
    return checkGroupName(name);
}

// Returns 0 for success and -1 for failure, the opposite sense of the 1 and 0 that the checks
// return. A refused name leaves m_name as it was.
int TTableGroup::iSetName(const QvUString& name) {
    if (!canChangeGroupName(name, 1)) return -1;
    m_name = name;
    markTableChanged();
    return 0;
}

// Text that is too long is cut, not refused: with a limit of 600 characters, a text of 700 keeps
// its first 600. A negative limit means no cut.
int TTableGroup::iSetComments(const QvUString& text) {
    QVASSERT(m_table != nullptr);
    m_description = text;
    const int limit =
        getMaxCharsForBytes(kTgroupDescriptionBytes, m_table ? m_table->getRepository() : m_repository);
    if (limit >= 0 && m_description.length() > static_cast<size_t>(limit))
        m_description = m_description.subString(0, static_cast<size_t>(limit));
    markTableChanged();
    return 0;
}

void TTableGroup::markTableChanged() const {
    // A group's edit is its table's change: the save writes it.
    if (m_table != nullptr) m_table->setModified(1);
}

// ---- editing fields inside the group ----

int TTableGroup::isFieldValid(const TTableField* field) {
    if (!QVASSERT(m_table != nullptr)) return 0;
    if (field == nullptr) {
        m_table->setError(TGROUP_MSG_NO_FIELD);
        return 0;
    }
    if (field->isDeleted()) {
        m_table->setError(TGROUP_MSG_FIELD_DELETED);
        return 0;
    }
    if (field->m_groupId != m_groupId && field->m_outputGroupId != m_groupId) {
        m_table->setError(MSG_FIELD_NOT_IN_GROUP);
        return 0;
    }
    return 1;
}

// -1 stands for the end of the group and passes even when the group has no live fields. With three
// live fields, 0, 1 and 2 pass as well.
int TTableGroup::isFieldIndexValid(int index) {
    if (index == -1) return 1;
    RWTValOrderedVector<TTableField*> live;
    if (!QVASSERT(getGroupFields(&live, 1) == 0)) return 0;
    if (index >= 0 && static_cast<size_t>(index) < live.entries()) return 1;
    m_table->setError(QvUString::format(qvGetMsg(TGROUP_MSG_BAD_INDEX).c_str(), index));
    return 0;
}

int TTableGroup::iCreateField(const QvUString& name, const QvUString& dataType, unsigned precision, int scale,
                              TTableField*& out) {
    out = nullptr;
    if (!QVASSERT(m_table != nullptr)) return -1;
    TTableField* field = nullptr;
    if (m_table->iNewField(field) != 0) return -1;
    if (!QVASSERT(field != nullptr)) return -1;
    // Both ids are set, so getGroupFields will find the field whichever of the two it compares.
    field->m_groupId = field->m_outputGroupId = m_groupId;
    if (isInputGroup()) field->m_portType |= TTableField::PORT_INPUT;
    if (isOutputGroup()) field->m_portType |= TTableField::PORT_OUTPUT;
    if (field->iSetName(name) != 0 || field->iSetDataType(dataType, precision, scale) != 0 ||
        m_table->iInsertGroupedTableField(field, -1) != 0) {
        // The insert has not succeeded, so the new field is still this method's to free.
        delete field;
        return -1;
    }
    // From here on the field is in the table and is not deleted: if initIDs fails, the result is
    // -1 but out already points to the field.
    out = field;
    return field->initIDs() != 0 ? -1 : 0;
}

int TTableGroup::iDeleteField(TTableField*& field) {
    if (!isFieldValid(field)) return -1;
    RWTValOrderedVector<TTableField*> all;
    // isFieldValid compares ids only, which a field of another table could share; this looks for
    // the very pointer among the table's own fields.
    if (getGroupFields(&all, 0) != 0 || !all.contains(field)) return -1;
    // The field is only marked, and stays in the table's chain. Clearing the caller's pointer
    // keeps it from being used as a live field.
    field->setDeleted(1);
    field = nullptr;
    return 0;
}

// The index counts live fields, while the table's iMoveField takes a field of the chain or null as
// the position. With live fields A, B, C, moving A to 2 passes the sibling after C, and moving C
// to 0 passes A.
int TTableGroup::iMoveField(TTableField* field, int index) {
    if (!isFieldValid(field) || !isFieldIndexValid(index)) return -1;
    RWTValOrderedVector<TTableField*> live;
    if (getGroupFields(&live, 1) != 0) return -1;
    if (!QVASSERT(m_table != nullptr)) return -1;
    if (index == -1) {
        TTableField* last = live.entries() ? live[live.entries() - 1] : nullptr;
        return m_table->iMoveField(field, last ? last->getSibling(nullptr) : nullptr);
    }
    int own = -1;
    TTableField* target = nullptr;
    for (size_t i = 0; i < live.entries(); ++i) {
        if (live[i] == field) own = static_cast<int>(i);
        if (static_cast<int>(i) == index) {
            target = live[i];
            // Stopping here means own is set only if the field stands at or before the index,
            // which is how the code below tells a move towards the end from one towards the start.
            break;
        }
    }
    if (own == index) return 0;
    // Moving towards the end places the field after the one at the index.
    if (own >= 0 && target != nullptr) target = target->getSibling(nullptr);
    return m_table->iMoveField(field, target);
}

// ---- XML ----

int TTableGroup::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode child = parent->addChild(TElement(QvUString(u"GROUP"), nullptr));
    if (newNode != nullptr) *newNode = child;
    child.setAttribute(QvUString(u"NAME"), m_name);
    child.setAttribute(QvUString(u"DESCRIPTION"), m_description);
    child.setAttribute(QvUString(u"ORDER"), QvUString::format(u"%d", static_cast<int>(m_order)));
    child.setAttribute(QvUString(u"TYPE"), getTypeText());
    // The expression is the only attribute left out when empty; the others are written even
    // without a value.
    if (!m_expression.isEmpty()) child.setAttribute(QvUString(u"EXPRESSION"), m_expression);
    return 0;
}

// Returns 1 when the group is usable and 0 otherwise. Attributes may come in any order, so they
// are gathered first and checked after the loop.
int TTableGroup::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    QvUString order;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (reader.getAttributeID()) {
            case TGROUP_ATTR_NAME:
                m_name = reader.getValue();
                break;
            case TGROUP_ATTR_DESCRIPTION:
                m_description = reader.getValue();
                break;
            case ATTR_EXPRESSION:
                m_expression = reader.getValue();
                break;
            case ATTR_ORDER:
                order = reader.getValue();
                break;
            case ATTR_TYPE: {
                const QvUString type = reader.getValue().toUpper();
                // Each word is looked for anywhere in the upper-cased text, so the separator and
                // the order of words do not matter, and unknown words are ignored. Bits are added
                // to m_typeFlags, which therefore has to start at 0, as reset leaves it.
                for (const TypeWord& t : kTgroupTypeWords)
                    if (type.contains(QvUString(t.word))) m_typeFlags |= t.bit;
                break;
            }
            default:
                break;
        }
    }
    // Checked before the order and type because their messages name the group.
    if (m_name.isEmpty()) {
        context->reportError(
            QvUString::format(qvGetMsg(MSG_NO_NAME).c_str(), u"NAME", context->getElementName().c_str()), 1);
        context->setError(1);
        return 0;
    }
    const QvUString detail = QvUString(u"GROUP ") + m_name;
    // The text has to pass as an unsigned number before it is converted and stored in m_order.
    if (!isValidUnsignedText(context, order, QvUString(u"ORDER"), detail.c_str(), 0)) return 0;
    m_order = static_cast<uint32_t>(qvUToUI(order.c_str()));
    // Reached both when TYPE is absent and when it holds none of the known words.
    if (m_typeFlags == 0) {
        context->reportError(QvUString::format(qvGetMsg(MSG_NO_TYPE).c_str(), m_name.c_str()), 1);
        context->setError(1);
        return 0;
    }
    return 1;
}
