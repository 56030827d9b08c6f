// Validation of a source: its name and shortcut, every live field of its tree, its hidden fields,
// its database definition and its table attributes. Repairs that are safe (clipped texts, forced
// object types, cleared values) are made on the way; the first failing rule ends the check.

#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tsource.h"
#include "reposit/validation/vldhlper.h"

namespace {

// Message numbers for qvGetMsg, called directly or through fmt, which fills in one name.
// changeAttribute also hands MSG_ATTR_NOT_INTEGER, MSG_ATTR_BELOW and MSG_ATTR_ABOVE back as its
// result, so these must stay different from 0 and -1, its other two answers.
enum : int {
    MSG_ATTR_NOT_INTEGER = 12224,
    MSG_ATTR_BELOW = 12774,
    MSG_ATTR_ABOVE = 12775,
    TSRCVLD_MSG_SEPARATORS_LOG = 32400,
    TSRCVLD_MSG_SEPARATORS_TEXT = 32401,
    MSG_XML_NOT_ALLOWED = 32764,
    MSG_DBD_TYPE_UNKNOWN = 32765,
    MSG_DBD_KIND = 32766,
    MSG_DBD_SUBTYPE_UNKNOWN = 32767,
    MSG_DBD_SHORTCUT = 32769,
    TSRCVLD_MSG_FIELD_NUMBER = 32778,
    MSG_FIELD_NO_TABLE = 32779,
    MSG_FIELD_HIDDEN_MARK = 32780,
    MSG_FIELD_REDEFINES = 32781,
    MSG_FIELD_LEVEL = 32782,
    MSG_FIELD_PARENT_LEVEL = 32783,
    MSG_FIELD_OCCURS = 32784,
    MSG_FIELD_GROUP_EMPTY = 32785,
    MSG_FIELD_CHILD_MISSING = 32786,
    MSG_FIELD_TYPE_UNKNOWN = 32787,
    MSG_FIELD_TYPE_MISMATCH = 32788,
    MSG_FIELD_FIXED_PRECISION = 32789,
    MSG_FIELD_BAD = 32790,
    MSG_FIELD_PRECISION_HIGH = 32791,
    MSG_FIELD_PRECISION_LOW = 32792,
    MSG_FIELD_FIXED_SCALE = 32793,
    MSG_FIELD_SCALE = 32794,
    TSRCVLD_MSG_SHORTCUT_ID = 32795,
    TSRCVLD_MSG_SHORTCUT_KIND = 32796,
    MSG_OWNER_NAME = 32797,
    TSRCVLD_MSG_FIRST_FIELD = 32798,
    MSG_FIELD_CYCLE = 32799,
    MSG_HIDDEN_NOT_ALLOWED = 32800,
    MSG_GROUPS_NOT_ALLOWED = 32801,
    MSG_OWNER_NAME_LONG = 51136,
    MSG_EXTRA = 51306,
};

// A limit in bytes, not characters: getMaxCharsForBytes turns it into a character count for the
// repository before clip applies it.
constexpr int kTsrcvldDescriptionBytes = 1999;
constexpr size_t kMaxOwnerName = 79;
constexpr size_t kMaxRedefines = 79;
constexpr int kTsrcvldMaxPrecision = 104857600;
// Types strictly above this number also pass through callCustomValidateFunc; 200000 itself does
// not.
constexpr uint32_t kCustomTypes = 200000;
constexpr int32_t kShortcutSource = 25;
constexpr uint32_t kObjectTypeDbdShortcut = 22;
// Native datatype flags of the registry.
constexpr int kFlagFixedScaleA = 2;
constexpr int kFlagFixedPrecision = 4;
// Either this flag or kFlagFixedScaleA makes validateField demand exactly the registry's scale.
constexpr int kFlagFixedScaleB = 8;

// The table attributes of a source, by id.
struct SourceTableAttr {
    // Used directly as an index into the lookup array of validateAtts, so it has to lie between 1
    // and kAttrCount.
    uint32_t id;
    const char16_t* name;
};
constexpr SourceTableAttr kSourceTableAttrs[] = {
    {1, u"Select Option"},
    {2, u"SetID"},
    {3, u"Effective Date"},
    {4, u"Tree Name"},
    {5, u"Detail Table Name"},
    {6, u"Detail Field Name"},
    {7, u"Set ID"},
    {8, u"Set Table Name"},
    {9, u"Physical Table Name"},
    {10, u"Language Table Name"},
    {11, u"Set Control Value"},
    {12, u"Order By Ports"},
    {13, u"Tree Name"},
    {14, u"Set ID"},
    {15, u"Effective Date"},
    {16, u"Set Control Value"},
    {17, u"Import Vertical Tree Attributes"},
    {18, u"IDOC Type"},
    {19, u"Basic IDOC Type"},
    {20, u"Extension IDOC Type"},
    {21, u"Base Table Name"},
    {22, u"Search Specification"},
    {23, u"Sort Specification"},
    {24, u"Shift Sensitive Data Without Shift Code"},
    {25, u"Datetime Format"},
    {26, u"Thousand Separator"},
    {27, u"Decimal Separator"},
    {28, u"Owner Name"},
};
// The highest id in the table. validateAtts sizes its array as kAttrCount + 1 so that ids index it
// directly and slot 0 stays null; adding an attribute with id 29 without raising this would write
// past the array.
constexpr uint32_t kAttrCount = 28;
constexpr uint32_t kAttrOrderByPorts = 12;

QvUString fmt(int number, const QvUString& argument) {
    return QvUString::format(qvGetMsg(number).c_str(), argument.c_str());
}

// A negative limit means no limit and gives the text back whole. With a limit of 1999, a text of
// 1999 characters is kept and one of 2100 loses its last 101.
QvUString clip(const QvUString& text, int limit) {
    if (limit < 0 || text.length() <= static_cast<size_t>(limit)) return text;
    return text.subString(0, static_cast<size_t>(limit));
}

// The marks a rule gives an attribute; null attributes were reported when gathered.
void tsrcvldMark(TRepObjectAttr* a, int enable, int show, int use) {
    if (a == nullptr) return;
    // A zero argument leaves the mark as it stands rather than setting it. Passing 0 for enable
    // therefore keeps the disabled state that validateAtts gave the attribute beforehand.
    if (enable) a->setCheckState(TRepSourceTarget::kMarkDisabled, 0);
    if (show) a->setCheckState(TRepSourceTarget::kMarkHidden, 0);
    if (use) a->setUsed(1);
}

}  // namespace

// ==== the whole source ====

int TRepSource::validate(TCacheManager* cache, QvUString& error, int checkBusinessName) {
    // Cleared first so that a message from an earlier check cannot be reported for this one.
    // Repairs made before a failing rule stay in place. Some failures below, such as those of
    // isDBDValid and the hidden fields, return 0 without filling error, so a caller that finds it
    // empty has to ask getError().
    m_lastError.clear();
    if (!canChangeTableName(m_name, checkBusinessName, cache)) {
        error = m_lastError;
        return 0;
    }
    // An empty business name is allowed and skips the check, as does a caller that passes 0.
    if (checkBusinessName && !m_businessName.isEmpty() && !canChangeBName(m_businessName, cache)) {
        error = m_lastError;
        return 0;
    }
    const int descriptionLimit = getMaxCharsForBytes(kTsrcvldDescriptionBytes, m_repository);
    m_description = clip(m_description, descriptionLimit);
    if (m_shortcut != nullptr) {
        // A shortcut shares the object id of its source and, further down, the id of its database
        // definition. A difference is refused, whereas the shortcut type is simply overwritten.
        if (m_shortcut->m_objectId != m_objectId) {
            error = fmt(TSRCVLD_MSG_SHORTCUT_ID, m_name);
            return 0;
        }
        m_shortcut->m_shortcutType = kShortcutSource;
        if (m_shortcut->m_dbdId != m_dbdId) {
            error = fmt(MSG_DBD_KIND, m_name);
            return 0;
        }
        m_shortcut->m_comments = clip(m_shortcut->m_comments, descriptionLimit);
        if (m_shortcut->m_referenceType != TRepShortCut::REF_LOCAL &&
            m_shortcut->m_referenceType != TRepShortCut::REF_GLOBAL) {
            error = fmt(TSRCVLD_MSG_SHORTCUT_KIND, m_shortcut->m_name);
            return 0;
        }
    }
    if (m_ownerName.length() > kMaxOwnerName) {
        error = fmt(MSG_OWNER_NAME, m_name);
        return 0;
    }
    // Every live field of the tree, in pre-order; a deleted field (and what lies below it) is
    // passed over, and a field met twice is a cycle in the links.
    TSourceField* first = m_firstField;
    while (first != nullptr && first->isDeleted()) first = first->m_sibling;
    if (first != nullptr) {
        // The stored id has to name the first live field, not a deleted head of the list. If field
        // 1 is deleted and field 2 follows it, m_firstFieldId must be 2.
        if (first->m_fieldId != m_firstFieldId) {
            error = fmt(TSRCVLD_MSG_FIRST_FIELD, first->m_name);
            return 0;
        }
        std::unordered_set<const TSourceField*> visited(64);
        // The walk keeps its own stack instead of recursing, and starts at the head even when that
        // is deleted, because the head's sibling link leads to the live fields.
        std::vector<TSourceField*> pending{m_firstField};
        while (!pending.empty()) {
            TSourceField* f = pending.back();
            pending.pop_back();
            if (!visited.insert(f).second) {
                error = qvGetMsg(MSG_FIELD_CYCLE);
                return 0;
            }
            // The sibling goes on the stack before the child, so the child is taken first. For A
            // with child B and sibling C, the order is A, B, C. It is also pushed before the
            // deleted test, or a deleted field would cut off everything behind it.
            if (f->m_sibling != nullptr) pending.push_back(f->m_sibling);
            if (f->isDeleted()) continue;
            if (validateField(f, 0) == 0) {
                error = m_lastError;
                return 0;
            }
            if (f->m_firstChild != nullptr) pending.push_back(f->m_firstChild);
        }
    }
    if (!isDBDValid()) return 0;
    // For a type without this setting the value is forced to 1, so that a stored 0 does not
    // survive.
    if (m_ibmComp == 0 && !NRTSDbTypeHasIBMComp(this)) m_ibmComp = 1;
    if (m_hiddenFields != nullptr && !m_hiddenFields->isEmpty()) {
        if (!NRTSDbTypeInfoCanHaveHiddenFields(this)) {
            error = qvGetMsg(MSG_HIDDEN_NOT_ALLOWED);
            return 0;
        }
        // Hidden fields live in their own list outside the tree, so the walk above does not reach
        // them. The 1 tells validateField to demand the hidden mark.
        for (TSourceField* f : *m_hiddenFields)
            if (validateField(f, 1) == 0) return 0;
    }
    if (m_flatFile != nullptr && !isFileInfoValid()) return 0;
    if (m_groups != nullptr && !m_groups->isEmpty() && !NRTSDbTypeHasGroups(this)) {
        error = qvGetMsg(MSG_GROUPS_NOT_ALLOWED);
        return 0;
    }
    if (!areGroupsValid(0)) {
        error = m_lastError;
        return 0;
    }
    if (m_xmlInfo != nullptr && !NRTSDbTypeInfoHasXMLInfo(this)) {
        error = qvGetMsg(MSG_XML_NOT_ALLOWED);
        return 0;
    }
    // Called for its reset of m_linkValue; the answer is the same in every case.
    isXMLInfoValid();
    const uint32_t type = getDbType();
    if (type > kCustomTypes) {
        QvUString pluginError;
        // Here a nonzero answer means failure, the reverse of the other checks in this method.
        if (callCustomValidateFunc(getIObject(), getObjectType(), type, 2, pluginError, m_repository) != 0) return 0;
    }
    if (NRTS::isTruePluginDBType(type) || type == 13) {
        if (!validatePluginOnImport(error)) return 0;
    }
    return 1;
}

// ==== one field ====

int TRepSource::validateField(TTableField* field, int hiddenPass) {
    // Returns 1 for a usable field and 0 for a refused one. The base class rules run first, then
    // those for all sources, then the layout rules of type 0, then the datatype rules. The field
    // is also normalized on the way, so a call can change it; a null field passes.
    if (field == nullptr) return 1;
    if (!TRepTable::validateField(field, hiddenPass)) return 0;
    auto* f = dynamic_cast<TSourceField*>(field);
    if (!QVASSERT(f != nullptr && m_dbd != nullptr)) return 0;
    const uint32_t type = getDbType();
    // Types 0 and 7 alone keep this value, which the XML export writes as the shift state.
    if (type != 0 && type != 7) f->m_kindFlags = 0;
    auto fail = [&](int number) {
        setError(fmt(number, f->m_name));
        return 0;
    };
    if (f->m_fieldNumber == 0) return fail(TSRCVLD_MSG_FIELD_NUMBER);
    if (f->getParentTable() == nullptr) return fail(MSG_FIELD_NO_TABLE);
    f->m_linkedObject = nullptr;
    // The mark must agree with the list the field was found in: 0 for the tree, 1 for the hidden
    // fields.
    if (f->m_hidden != hiddenPass) return fail(MSG_FIELD_HIDDEN_MARK);
    if (type == 0) {
        if (f->m_redefines.length() > kMaxRedefines) return fail(MSG_FIELD_REDEFINES);
        // The level is unsigned, so this signed view turns away values from 2147483648 upwards.
        // The occurs count below is tested in the same way.
        if (static_cast<int32_t>(f->m_level) < 0) return fail(MSG_FIELD_LEVEL);
        // A child must lie strictly deeper than its parent: under a parent of level 5, level 10
        // passes and level 5 fails.
        if (f->m_parentField != nullptr && !(f->m_parentField->m_level < f->m_level)) return fail(MSG_FIELD_PARENT_LEVEL);
        if (static_cast<int32_t>(f->m_occurs) < 0) {
            setError(MSG_FIELD_OCCURS);
            return 0;
        }
        // An elementary item cannot have children, so a leftover child id is dropped. A group must
        // have one, and the id has to lead to a field of this source.
        if (f->m_fieldType == TSourceField::ITEM_ELEMENT && f->m_childFieldId != 0) f->m_childFieldId = 0;
        if (f->m_fieldType == TSourceField::ITEM_GROUP && f->m_childFieldId == 0) return fail(MSG_FIELD_GROUP_EMPTY);
        if (f->m_childFieldId != 0 && getField(f->m_childFieldId) == nullptr) return fail(MSG_FIELD_CHILD_MISSING);
        // A group has no datatype of its own. Its type values are zeroed and it leaves here,
        // before the registry lookups that are meant for elementary items.
        if (f->m_fieldType == TSourceField::ITEM_GROUP) {
            f->m_dataType = 0;
            f->m_nativeType = f->m_cDataType = 0;
            f->m_precision = f->m_scale = 0;
            f->m_nullType = f->m_refFieldId = f->m_pictureId = 0;
            return 1;
        }
        // An elementary item of a record layout keeps its place in the tree: its parent link is
        // what the layout passes walk.
        f->m_fieldType = TSourceField::ITEM_ELEMENT;
    } else {
        // Outside type 0 the fields form a flat list, so each becomes an elementary item without a
        // parent, whatever was stored.
        f->m_fieldType = TSourceField::ITEM_ELEMENT;
        f->m_parentField = nullptr;
        noteTableFieldLinks();
    }
    NRTS* registry = m_repository != nullptr ? m_repository->getDbTypeRegistry() : nullptr;
    if (!QVASSERT(registry != nullptr)) return 0;
    QvUString nativeName;
    int odbcType = 0, precision = 0, scale = 0;
    // These registry calls answer 0 on success. One failing lookup is enough to treat the native
    // type as unknown.
    if (registry->getNativeTypeName(f->m_nativeType, nativeName) != 0 ||
        registry->getODBCDataType(f->m_nativeType, odbcType) != 0 ||
        registry->getPrecision(f->m_nativeType, precision) != 0)
        return fail(MSG_FIELD_TYPE_UNKNOWN);
    if (f->m_dataType != odbcType) return fail(MSG_FIELD_TYPE_MISMATCH);
    const int native = static_cast<int>(f->m_nativeType);
    // A native type with fixed precision must carry exactly the registry's value. Otherwise the
    // range is 1 to 104857600, except for type 12, whose precision is not checked.
    if (!registry->isFlagSet(native, kFlagFixedPrecision)) {
        if (type != 12) {
            if (f->m_precision > kTsrcvldMaxPrecision) {
                setError(fmt(MSG_FIELD_BAD, f->m_name) +
                         QvUString::format(qvGetMsg(MSG_FIELD_PRECISION_HIGH).c_str(), kTsrcvldMaxPrecision));
                return 0;
            }
            if (f->m_precision < 1) {
                setError(fmt(MSG_FIELD_BAD, f->m_name) + qvGetMsg(MSG_FIELD_PRECISION_LOW));
                return 0;
            }
        }
    } else if (f->m_precision != precision) {
        return fail(MSG_FIELD_FIXED_PRECISION);
    }
    if (registry->getScale(f->m_nativeType, scale) != 0) return fail(MSG_FIELD_TYPE_UNKNOWN);
    const int absScale = std::abs(f->m_scale);
    if (!registry->isFlagSet(native, kFlagFixedScaleB) && !registry->isFlagSet(native, kFlagFixedScaleA)) {
        // A registry scale of 0 sets no limit of its own and is read as 65535. The sign is
        // ignored: with precision 10, a scale of -4 passes this rule, while 12 fails because it
        // exceeds the precision.
        const int limit = scale == 0 ? 65535 : scale;
        if (!(absScale <= f->m_precision && absScale <= limit)) {
            setError(fmt(MSG_FIELD_BAD, f->m_name) + qvGetMsg(MSG_FIELD_SCALE));
            return 0;
        }
    } else if (absScale != scale) {
        return fail(MSG_FIELD_FIXED_SCALE);
    }
    return f->canChangeNulltype(f->m_nullType) ? 1 : 0;
}

// ==== the database definition ====

int TRepSource::isDBDValid() {
    // Returns 1 or 0 and leaves the message through setError, since it has no error argument. Like
    // validate, it repairs texts and shortcut values before later rules are tested.
    NRTS* registry = m_repository != nullptr ? m_repository->getDbTypeRegistry() : nullptr;
    if (!QVASSERT(m_dbd != nullptr && m_dbd->m_source != nullptr && registry != nullptr)) return 0;
    TRepDBD& dbd = *m_dbd;
    TRepSource* root = dbd.m_source;
    if (!canChangeDBDName(dbd.m_name)) return 0;
    if (registry->getDBName(dbd.m_dbType).isEmpty()) {
        setError(fmt(MSG_DBD_TYPE_UNKNOWN, dbd.m_name));
        return 0;
    }
    if (dbd.m_kind != TRepDBD::KIND_OTHER && dbd.m_kind != TRepDBD::KIND_RELATIONAL) {
        setError(fmt(MSG_DBD_KIND, root->m_name));
        return 0;
    }
    // Subtype 0 is accepted without a lookup; another subtype must have a name under this very
    // database type.
    if (dbd.m_dbSubType != 0 && registry->getDBSubTypeName(dbd.m_dbType, dbd.m_dbSubType).isEmpty()) {
        setError(fmt(MSG_DBD_SUBTYPE_UNKNOWN, dbd.m_name));
        return 0;
    }
    if (NRTSDbTypeHasFlatFileInfo(this)) {
        dbd.m_flatFileText = clip(dbd.m_flatFileText, static_cast<int>(TRepDBD::kMaxFlatFileText));
    } else if (!dbd.m_flatFileText.isEmpty()) {
        dbd.m_flatFileText.clear();
    }
    TRepShortCut* dbdShortcut = dbd.m_shortcut;
    // The definition and its source must both be shortcuts or both be plain; a mixture is refused
    // below.
    const bool rootIsShortcut = root->m_shortcut != nullptr;
    if (dbdShortcut != nullptr && rootIsShortcut) {
        if (dbdShortcut->m_objectId != dbd.m_objectId) {
            setError(fmt(MSG_DBD_SHORTCUT, dbd.m_name));
            return 0;
        }
        dbdShortcut->m_shortcutType = static_cast<int32_t>(kObjectTypeDbdShortcut);
        dbdShortcut->m_comments =
            clip(dbdShortcut->m_comments, getMaxCharsForBytes(kTsrcvldDescriptionBytes, m_repository));
        // Unlike a source's shortcut, which must carry the id of its definition, the definition's
        // own shortcut refers to none.
        dbdShortcut->m_dbdId = 0;
        if (dbdShortcut->m_referenceType != TRepShortCut::REF_LOCAL &&
            dbdShortcut->m_referenceType != TRepShortCut::REF_GLOBAL) {
            setError(fmt(MSG_DBD_SHORTCUT, dbd.m_name));
            return 0;
        }
    } else if ((dbdShortcut != nullptr) != rootIsShortcut) {
        setError(fmt(MSG_DBD_SHORTCUT, dbd.m_name));
        return 0;
    }
    return 1;
}

// ==== table attributes ====

int TRepSource::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString&, int mode,
                             const QvUChar* extra) {
    // Works in two steps: every known attribute is first disabled, hidden and mostly unused, then
    // the database type and subtype open the ones that apply. Attributes outside those stay
    // closed. A null root means the source's own tree.
    TRepObjectAttr* tree = root != nullptr ? root : m_attributes;
    const bool foreign = root != nullptr && root != m_attributes;
    if (!QVASSERT(tree != nullptr)) return 0;
    TRepObjectAttr* a[kAttrCount + 1] = {};
    for (const SourceTableAttr& entry : kSourceTableAttrs) {
        TRepObjectAttr* node = tree->find(entry.id, 0);
        if (!QVASSERT(node != nullptr)) continue;
        a[entry.id] = node;
        node->setCheckState(kMarkDisabled, 1);
        node->setCheckState(kMarkHidden, 1);
        // Attributes 21 to 23 keep their used mark, and the branch for type 14 shows them without
        // touching it either.
        if (entry.id < 21 || entry.id > 23) node->setUsed(0);
    }
    if (a[kAttrOrderByPorts] != nullptr) {
        a[kAttrOrderByPorts]->setMinValue(0);
        a[kAttrOrderByPorts]->setMaxValue(2147483647);
        a[kAttrOrderByPorts]->setMaxValue64(2147483647);
    }
    int result = NRTSDbTypeValidateAtts(this, tree) ? 1 : 0;
    if (m_dbd == nullptr) return result;
    const uint32_t type = m_dbd->m_dbType, subType = m_dbd->m_dbSubType;
    // Some attributes can be edited only in a tree other than the source's own; within its own
    // tree they are shown but stay disabled.
    const int inForeign = foreign ? 1 : 0;
    if (m_dbd->isRelational() && !NRTS::isTruePluginDBType(type)) tsrcvldMark(a[28], 1, 1, 1);
    switch (type) {
    case 10:
        if (subType == 3 || subType == 4) {
            for (uint32_t id : {2u, 3u, 11u}) tsrcvldMark(a[id], 1, 1, 1);
            for (uint32_t id : {4u, 5u, 6u}) tsrcvldMark(a[id], 0, 1, 1);
        } else if (subType == 9) {
            for (uint32_t id : {13u, 14u, 15u, 16u, 17u}) tsrcvldMark(a[id], inForeign, 1, 1);
        } else {
            for (uint32_t id : {9u, 10u}) tsrcvldMark(a[id], 0, 1, 1);
        }
        break;
    case 11:
        // Takes back what the relational rule above may just have opened, so this has to run after
        // it.
        if (a[28] != nullptr) {
            a[28]->setCheckState(kMarkDisabled, 1);
            a[28]->setCheckState(kMarkHidden, 1);
            a[28]->setUsed(0);
        }
        if (subType == 5) {
            for (uint32_t id : {5u, 6u, 7u, 8u}) tsrcvldMark(a[id], 0, 1, 1);
        } else if (subType == 12) {
            for (uint32_t id : {18u, 19u, 20u}) tsrcvldMark(a[id], inForeign, 1, 1);
        } else {
            for (uint32_t id : {1u, 12u}) tsrcvldMark(a[id], 1, 1, 1);
        }
        break;
    case 14:
        tsrcvldMark(a[21], 0, 1, 0);
        if (subType == 11) {
            tsrcvldMark(a[22], 0, 1, 0);
            tsrcvldMark(a[23], 0, 1, 0);
        }
        break;
    case 7: {
        if (a[25] != nullptr) a[25]->setCheckState(kMarkReadOnly, 1);
        for (uint32_t id : {25u, 26u, 27u}) tsrcvldMark(a[id], 1, 1, 1);
        TRepObjectAttr* thousand = a[26];
        TRepObjectAttr* decimal = a[27];
        // The separators are compared only when each one is valid by itself. A comma for both
        // thousands and decimals makes the result 0.
        if (thousand != nullptr && decimal != nullptr && thousand->doValidate(mode) && decimal->doValidate(mode) &&
            thousand->getAttrValue() == decimal->getAttrValue()) {
            const QvUString more = extra != nullptr ? QvUString::format(qvGetMsg(MSG_EXTRA).c_str(), extra) : QvUString();
            // A log takes precedence: error is filled only when there is no log, and with neither
            // the failure shows in the result alone.
            if (log != nullptr)
                *log << QvUString::format(qvGetMsg(TSRCVLD_MSG_SEPARATORS_LOG).c_str(),
                                          m_instanceName.c_str())
                     << more;
            else if (error != nullptr)
                *error = qvGetMsg(TSRCVLD_MSG_SEPARATORS_TEXT) + more;
            result = 0;
        }
        break;
    }
    default:
        break;
    }
    return result;
}

// Returns 0 when the value is stored, -1 when the value, tree or attribute is missing, and
// otherwise the number of the message to show. A refused value leaves the old one in place, though
// the valid flags of the tree are already cleared.
int TRepSource::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                TRepObjectAttr* root) {
    TRepObjectAttr* tree = root != nullptr ? root : m_attributes;
    if (!QVASSERT(value != nullptr && tree != nullptr)) return -1;
    tree->clearValidFlags();
    if (attribute == nullptr) attribute = tree->find(attributeId, 0);
    if (!QVASSERT(attribute != nullptr)) return -1;
    if (attribute->getAttrId() == kAttrOrderByPorts) {
        if (!isValidInteger(value)) return MSG_ATTR_NOT_INTEGER;
        const int64_t lower = attribute->getMinValue(), upper = attribute->getMaxValue64();
        // Equal bounds mean that no range is set. With the bounds 0 and 2147483647 from
        // validateAtts, -1 is below, 2147483648 is above and 2147483647 is accepted.
        if (lower != upper) {
            const double number = qvUStrtod(value, nullptr);
            if (number < static_cast<double>(lower)) return MSG_ATTR_BELOW;
            if (number > static_cast<double>(upper)) return MSG_ATTR_ABOVE;
        }
    }
    attribute->setValue(QvUString(value));
    return 0;
}

// ==== XML information, shift data, owner name ====

int TRepSource::isXMLInfoValid() {
    if (m_xmlInfo != nullptr) m_xmlInfo->m_linkValue = 0;
    return 1;
}

int TRepSource::isXMLInfoCompatible() const {
    return m_xmlInfo != nullptr ? m_xmlInfo->isCurrentVersion() : 0;
}

int TRepSource::isShiftSensitiveWithoutShiftData() const {
    // A source without a definition counts as type 0 here. For types other than 0 and 7 the answer
    // is 0 even when the file description is shift sensitive.
    const uint32_t type = m_dbd != nullptr ? m_dbd->m_dbType : 0;
    if ((type != 0 && type != 7) || m_flatFile == nullptr) return 0;
    return m_flatFile->isShiftSensitive();
}

int TRepSource::canChangeOwnerName(const QvUString& name) {
    // The same bound as in validate: 79 characters pass and 80 are refused.
    if (name.length() < kMaxOwnerName + 1) return 1;
    setError(MSG_OWNER_NAME_LONG);
    return 0;
}
