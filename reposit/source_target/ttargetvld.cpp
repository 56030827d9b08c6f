// Validation of target definitions: the whole target, its columns against the database-type
// registry, its indexes, its XML information and the table attributes that depend on the
// database type. Every check stops at its first refusal.

#include <cinttypes>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/validation/vldhlper.h"

namespace {

// Most of these numbers reach qvGetMsg as format strings, usually filled with one object name by
// msgWith. The pairs ending in _LOG and _TEXT go together to the attribute reports, one number for
// the log and one for the error text. MSG_CACHE_BELOW, MSG_CACHE_ABOVE and
// TTARGETVLD_MSG_NOT_AN_INTEGER are not formatted here: changeAttribute returns them as bare
// numbers.
enum : int {
    MSG_NO_NATIVE_TYPE = 32787,
    MSG_ODBC_MISMATCH = 32788,
    TTARGETVLD_MSG_FIXED_PRECISION = 32789,
    MSG_BAD_FIELD = 32790,
    TTARGETVLD_MSG_PRECISION_ABOVE = 32791,
    MSG_PRECISION_BELOW = 32792,
    TTARGETVLD_MSG_FIXED_SCALE = 32793,
    TTARGETVLD_MSG_SCALE_RANGE = 32794,
    TTARGETVLD_MSG_SHORTCUT_KIND = 32796,
    TTARGETVLD_MSG_TYPE_WITHOUT_GROUPS = 32801,
    TTARGETVLD_MSG_BAD_INDEX = 32809,
    MSG_INDEX_WITHOUT_FIELDS = 32810,
    TTARGETVLD_MSG_FIELD_NUMBER = 32811,
    MSG_FIELD_PARENT = 32812,
    TTARGETVLD_MSG_SHORTCUT_ID = 32813,
    MSG_NOT_TARGET_TYPE = 32814,
    TTARGETVLD_MSG_FIRST_FIELD = 32815,
    MSG_TYPE_WITHOUT_XML = 32764,
    TTARGETVLD_MSG_SEPARATORS_LOG = 32400,
    TTARGETVLD_MSG_SEPARATORS_TEXT = 32401,
    TTARGETVLD_MSG_NOT_AN_INTEGER = 12224,
    MSG_CACHE_BELOW = 61051,
    MSG_CACHE_ABOVE = 61052,
    MSG_CACHE_NOT_NUMBER_LOG = 61053,
    MSG_CACHE_NOT_NUMBER_TEXT = 61054,
    MSG_CACHE_RANGE_LOG = 61055,
    MSG_CACHE_RANGE_TEXT = 61056,
};

// Attribute ids of a target's table attributes (position in the name table plus one).
enum : uint32_t {
    // validateAtts uses these ids directly as indexes into an array sized by the load scope id and
    // walks them from the first to the last. The ids must therefore stay contiguous, with the load
    // scope as the highest. One of its loops also spells some of them as plain numbers, so
    // renumbering here means changing that list too.
    TTARGETVLD_ATTR_REJECT_TRUNCATED = 1,
    TTARGETVLD_ATTR_UPDATE_OVERRIDE = 2,
    ATTR_TABLE_NAME_PREFIX = 3,
    TTARGETVLD_ATTR_DUPLICATE_GROUP_ROWS = 4,
    ATTR_DTD_REFERENCE = 5,
    TTARGETVLD_ATTR_PRE_SQL = 6,
    TTARGETVLD_ATTR_POST_SQL = 7,
    ATTR_DATETIME_FORMAT = 8,
    ATTR_THOUSAND_SEPARATOR = 9,
    ATTR_DECIMAL_SEPARATOR = 10,
    ATTR_ON_COMMIT = 11,
    ATTR_SEPARATE_DOCUMENTS = 12,
    TTARGETVLD_ATTR_ROOT_ELEMENT = 13,
    ATTR_CACHE_DIRECTORY = 14,
    ATTR_CACHE_SIZE = 15,
    TTARGETVLD_ATTR_LOAD_SCOPE = 16,
};

// A limit in bytes. It is turned into a number of characters for the repository at hand before any
// text is cut.
constexpr int kTtargetvldDescriptionBytes = 1999;
constexpr int kTargetMaxPrecision = 104857600;
// Replaces a registry scale of 0 in validateField, so that only the column's precision limits the
// scale there.
constexpr int kNoScaleLimit = 65535;
constexpr uint32_t kFlatFileType = 7;
constexpr uint32_t kWebServiceType = 9;
constexpr uint32_t kTtargetvldXMLType = 12;
constexpr uint32_t kXMLPluginType = 13;
constexpr int32_t kCacheSizeMin = 1000000;
// 281474976710655, which needs the 64-bit setter. It is below 2 to the power 53, so its conversion
// to double in changeAttribute is exact.
constexpr int64_t kCacheSizeMax = 0xFFFFFFFFFFFFLL;
constexpr int32_t kTtargetvldTargetShortcutType = 24;
// Database types above this are plug-in types with a validation library of their own.
constexpr uint32_t kPluginTypeFloor = 200000;
// Native-type flags of the registry.
constexpr int kFixedScaleA = 2;
// The flags are separate bits. Either of the two scale flags makes the scale fixed, while the
// precision has this single one.
constexpr int kFixedPrecision = 4;
constexpr int kFixedScaleB = 8;

// The message must hold exactly one string placeholder, since the argument is passed as a raw
// character pointer.
QvUString msgWith(int number, const QvUString& argument) {
    return QvUString::format(qvGetMsg(number).c_str(), argument.c_str());
}

// A negative limit means no cut at all, whereas 0 leaves an empty text. With a limit of 5, a text
// of 5 characters is returned whole and one of 6 loses its last.
QvUString ttargetvldCut(const QvUString& text, int limit) {
    if (limit < 0 || text.length() <= static_cast<size_t>(limit)) return text;
    return text.subString(0, static_cast<size_t>(limit));
}

// Returns f itself when it is live. To advance, a caller must pass the sibling, otherwise a loop
// would stay on the same column. The two index helpers below work the same way.
TTargetField* firstLiveField(TTargetField* f) {
    while (f != nullptr && f->isDeleted()) f = f->m_sibling;
    return f;
}

TTargetIndex* nextLiveIndex(TTargetIndex* i) {
    while (i != nullptr && i->isDeleted()) i = i->m_nextIndex;
    return i;
}

TTargetIndexFld* nextLiveIndexField(TTargetIndexFld* f) {
    while (f != nullptr && f->isDeleted()) f = f->m_nextIndexField;
    return f;
}

// Flags 2 and 3 to a, the used flag to b.
void ttargetvldMark(TRepObjectAttr* attr, int a, int b) {
    // Accepting null lets validateAtts mark attributes that the tree does not hold without testing
    // each one.
    if (attr == nullptr) return;
    attr->setCheckState(TRepSourceTarget::kMarkDisabled, a);
    attr->setCheckState(TRepSourceTarget::kMarkHidden, a);
    attr->setUsed(b);
}

}  // namespace

// ---- the whole target ----

int TRepTarget::validate(TCacheManager* cacheManager, QvUString& error, int checkNames) {
    // Validation also repairs: texts are cut, and some ids and types are reset on the way, so the
    // target may be changed even when 0 is returned. The old error is cleared first because the
    // checks leave their reason on the table, from where it is copied into error.
    clearError();
    if (!canChangeTableName(m_name, checkNames, cacheManager)) {
        error = getError();
        return 0;
    }
    // An empty business name is allowed, and a given one is checked only when the caller asks for
    // name checks.
    if (checkNames != 0 && !m_businessName.isEmpty() && !canChangeBName(m_businessName, cacheManager)) {
        error = getError();
        return 0;
    }
    // The same character limit serves the description, the shortcut's comments, the table options
    // and the constraint.
    const int limit = getMaxCharsForBytes(kTtargetvldDescriptionBytes, m_repository);
    m_description = ttargetvldCut(m_description, limit);
    if (m_shortcut != nullptr) {
        // A shortcut that points at another object is refused, while a wrong shortcut type or a
        // leftover database id is simply put right below. The reference kind cannot be derived
        // from the target, so anything but local or global is refused.
        if (m_shortcut->m_objectId != m_objectId) {
            error = msgWith(TTARGETVLD_MSG_SHORTCUT_ID, m_name);
            return 0;
        }
        if (m_shortcut->m_shortcutType != kTtargetvldTargetShortcutType)
            m_shortcut->m_shortcutType = kTtargetvldTargetShortcutType;
        m_shortcut->m_comments = ttargetvldCut(m_shortcut->m_comments, limit);
        if (m_shortcut->m_dbdId != 0) m_shortcut->m_dbdId = 0;
        if (m_shortcut->m_referenceType != TRepShortCut::REF_LOCAL &&
            m_shortcut->m_referenceType != TRepShortCut::REF_GLOBAL) {
            error = msgWith(TTARGETVLD_MSG_SHORTCUT_KIND, m_shortcut->m_name);
            return 0;
        }
    }
    m_tableOptions = ttargetvldCut(m_tableOptions, limit);
    m_constraint = ttargetvldCut(m_constraint, limit);

    NRTS* registry = m_repository != nullptr ? m_repository->getDbTypeRegistry() : nullptr;
    if (!QVASSERT(registry != nullptr)) return 0;
    if (!registry->isTargetDBType(m_dbType, 0)) {
        error = msgWith(MSG_NOT_TARGET_TYPE, m_name);
        return 0;
    }
    // For a type without indexes the stored first id is dropped. The comparison further down then
    // refuses the target if a live index with a non-zero id is still in the list, so such indexes
    // must be marked deleted before this point.
    if (!registry->dbTypeInfoAllowsIndex(m_dbType, 0, 2) && m_firstIndexId != 0) m_firstIndexId = 0;

    // Only live columns and indexes are checked: a column added and deleted before the first
    // save never got a number and must not block the save.
    if (TTargetField* first = firstLiveField(m_firstField); first != nullptr && first->m_fieldId != m_firstFieldId) {
        // The stored first id must name the first live column. With a deleted column 5 followed by
        // live column 7, m_firstFieldId has to be 7.
        error = msgWith(TTARGETVLD_MSG_FIRST_FIELD, first->m_name);
        return 0;
    }
    // validateField leaves its reason on the table, so it is copied out before the loop is left.
    for (TTargetField* f = firstLiveField(m_firstField); f != nullptr; f = firstLiveField(f->m_sibling)) {
        if (!validateField(f, 0)) {
            error = getError();
            return 0;
        }
    }
    // The same rule as for columns: the stored id must name the first live index, not a deleted
    // one ahead of it.
    if (TTargetIndex* first = nextLiveIndex(m_firstIndex); first != nullptr && first->m_indexId != m_firstIndexId) {
        error = msgWith(TTARGETVLD_MSG_BAD_INDEX, first->m_name);
        return 0;
    }
    for (TTargetIndex* i = nextLiveIndex(m_firstIndex); i != nullptr; i = nextLiveIndex(i->m_nextIndex)) {
        if (!isIndexValid(i)) {
            error = getError();
            return 0;
        }
    }
    if (m_flatFile != nullptr && !isFileInfoValid()) {
        error = getError();
        return 0;
    }
    // Holding a group list is itself an error when hasGroups denies groups to this target. The
    // content of the groups is checked only after that.
    if (m_groups != nullptr && !hasGroups()) {
        error = qvGetMsg(TTARGETVLD_MSG_TYPE_WITHOUT_GROUPS);
        return 0;
    }
    if (!areGroupsValid(0)) {
        error = getError();
        return 0;
    }
    if (m_xmlInfo != nullptr && !NRTSDbTypeInfoHasXMLInfo(this)) {
        error = qvGetMsg(MSG_TYPE_WITHOUT_XML);
        return 0;
    }
    // Called for its effect of clearing the link value. The result is always 1 and needs no test.
    isXMLInfoValid();
    if (QVASSERT(m_keywords != nullptr)) {
        for (TKeyWord* k : *m_keywords) {
            if (!QVASSERT(k != nullptr)) continue;
            // The rename rule is applied to the text the keyword already has, so stored keywords
            // obey the same rule as edited ones.
            if (!canChangeKeywordName(k, k->m_text)) {
                error = getError();
                return 0;
            }
        }
    }
    // Runs last, once the general checks have passed, and hands error straight to the plug-in
    // check. Any non-zero answer counts as valid and is reduced to 1.
    if (NRTS::isTruePluginDBType(m_dbType) || m_dbType == kXMLPluginType)
        return validatePluginOnImport(error) != 0 ? 1 : 0;
    return 1;
}

// ---- one column ----

int TRepTarget::validateField(TTableField* field, int flag) {
    // The checks run from general to specific: the base table's rules, the native type, precision,
    // scale, null type, and last what only target columns have. A null column counts as valid.
    if (field == nullptr) return 1;
    if (!TRepTable::validateField(field, flag)) return 0;
    NRTS* registry = m_repository != nullptr ? m_repository->getDbTypeRegistry() : nullptr;
    if (!QVASSERT(registry != nullptr)) return 0;
    const unsigned native = field->m_nativeType;
    QvUString typeName;
    int odbc = -1;
    // Both look-ups must succeed: the type's name is not used afterwards, but a native type
    // without one is refused as unknown.
    if (registry->getNativeTypeName(native, typeName) == -1 || registry->getODBCDataType(native, odbc) == -1) {
        setError(msgWith(MSG_NO_NATIVE_TYPE, field->m_name));
        return 0;
    }
    // The column stores its ODBC type beside the native type, and the two must agree with the
    // registry's mapping.
    if (odbc != field->m_dataType) {
        setError(msgWith(MSG_ODBC_MISMATCH, field->m_name));
        return 0;
    }
    int precision = 0;
    if (registry->getPrecision(native, precision) != 0) {
        setError(msgWith(MSG_NO_NATIVE_TYPE, field->m_name));
        return 0;
    }
    // A type with free precision accepts 1 to 104857600, except in XML targets, where neither
    // bound applies. A type with fixed precision must carry exactly the registry's value, in XML
    // targets too.
    if (!registry->isFlagSet(static_cast<int>(native), kFixedPrecision)) {
        if (m_dbType != kTtargetvldXMLType) {
            if (field->m_precision > kTargetMaxPrecision) {
                setError(msgWith(MSG_BAD_FIELD, field->m_name) +
                         QvUString::format(qvGetMsg(TTARGETVLD_MSG_PRECISION_ABOVE).c_str(), kTargetMaxPrecision));
                return 0;
            }
            if (field->m_precision < 1) {
                setError(msgWith(MSG_BAD_FIELD, field->m_name) + qvGetMsg(MSG_PRECISION_BELOW));
                return 0;
            }
        }
    } else if (field->m_precision != precision) {
        setError(msgWith(TTARGETVLD_MSG_FIXED_PRECISION, field->m_name));
        return 0;
    }
    int scale = 0;
    if (registry->getScale(native, scale) != 0) {
        setError(msgWith(MSG_NO_NATIVE_TYPE, field->m_name));
        return 0;
    }
    // Only the size of the scale matters: -2 is judged like 2.
    const int absScale = field->m_scale < 0 ? -field->m_scale : field->m_scale;
    if (!registry->isFlagSet(static_cast<int>(native), kFixedScaleB) &&
        !registry->isFlagSet(static_cast<int>(native), kFixedScaleA)) {
        // Both limits apply. With precision 10 and registry scale 0, a scale of 10 passes and 11
        // is refused; with registry scale 4, 5 is already refused. An XML column may have got here
        // with precision 0, and then only scale 0 passes.
        const int registryScale = scale == 0 ? kNoScaleLimit : scale;
        if (absScale > field->m_precision || absScale > registryScale) {
            setError(msgWith(MSG_BAD_FIELD, field->m_name) + qvGetMsg(TTARGETVLD_MSG_SCALE_RANGE));
            return 0;
        }
    } else if (absScale != scale) {
        setError(msgWith(TTARGETVLD_MSG_FIXED_SCALE, field->m_name));
        return 0;
    }
    if (!field->canChangeNulltype(field->m_nullType)) return 0;
    // The field number is read through the target's own column type, so a table field of another
    // class cannot pass.
    auto* column = dynamic_cast<TTargetField*>(field);
    if (!QVASSERT(column != nullptr)) return 0;
    // A number of 0 means that the column was never given its place.
    if (column->m_fieldNumber == 0) {
        setError(msgWith(TTARGETVLD_MSG_FIELD_NUMBER, field->m_name));
        return 0;
    }
    if (column->getParentTable() == nullptr) {
        setError(msgWith(MSG_FIELD_PARENT, field->m_name));
        return 0;
    }
    return 1;
}

// ---- indexes ----

int TRepTarget::isIndexValid(TTargetIndex* index) {
    if (index == nullptr) return 1;
    const QvUString bad = msgWith(TTARGETVLD_MSG_BAD_INDEX, index->m_name);
    // The index's stored ids and its pointers are checked against each other, because reorder and
    // reorderIndexes rebuild the lists from those ids. The owner's id comes first.
    if (index->m_targetId != m_objectId) {
        setError(bad);
        return 0;
    }
    if (!canChangeIndexName(index, index->m_name)) return 0;
    // A zero first id is refused before the chain is looked at, so an index whose fields have no
    // ids yet cannot pass.
    if (index->m_firstIndexFieldId == 0) {
        setError(bad);
        return 0;
    }
    index->m_description =
        ttargetvldCut(index->m_description, getMaxCharsForBytes(kTtargetvldDescriptionBytes, m_repository));
    if (index->m_target == nullptr) {
        setError(bad);
        return 0;
    }
    // The stored next id must name the next live index. If index 3 is followed by deleted 4 and
    // live 6, its m_nextIndexId must be 6. When no live index follows, the stored id is not
    // compared.
    if (TTargetIndex* next = nextLiveIndex(index->m_nextIndex); next != nullptr && next->m_indexId != index->m_nextIndexId) {
        setError(bad);
        return 0;
    }
    TTargetIndexFld* first = nextLiveIndexField(index->getFirstIndexField());
    // An index whose fields are all marked deleted counts as one without fields.
    if (first == nullptr) {
        setError(msgWith(MSG_INDEX_WITHOUT_FIELDS, index->m_name));
        return 0;
    }
    if (first->m_indexFieldId != index->m_firstIndexFieldId) {
        setError(bad);
        return 0;
    }
    for (TTargetIndexFld* f = first; f != nullptr; f = nextLiveIndexField(f->m_nextIndexField))
        if (!isIndexFieldValid(index, f)) return 0;
    return 1;
}

int TRepTarget::isIndexFieldValid(TTargetIndex* index, TTargetIndexFld* field) {
    if (field == nullptr) return 1;
    // The reason for a refusal is left on the table by the name check, and isIndexValid passes the
    // 0 on without adding its own.
    return canChangeIndexFieldName(index, field, field->m_name);
}

// ---- XML information ----

int TRepTarget::isXMLInfoValid() {
    if (m_xmlInfo != nullptr && m_xmlInfo->m_linkValue != 0) m_xmlInfo->m_linkValue = 0;
    return 1;
}

int TRepTarget::isXMLInfoCompatible() {
    // A target without XML information is reported as not compatible.
    return m_xmlInfo != nullptr ? m_xmlInfo->isCurrentVersion() : 0;
}

// ---- table attributes ----

int TRepTarget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& /*unused*/,
                             int mode, const QvUChar* objectName) {
    // A null root means the table's own attributes. The marks go onto whichever tree is used, so a
    // caller can check an edited tree without touching the table's own.
    if (root == nullptr) root = m_attributes;
    if (!QVASSERT(root != nullptr)) return 0;
    // A failure only sets this to 0 and the work goes on, because the later marks are needed
    // whatever the outcome. It must not be set back to 1.
    int result = 1;
    TRepObjectAttr* attrs[TTARGETVLD_ATTR_LOAD_SCOPE + 1] = {};
    for (uint32_t id = TTARGETVLD_ATTR_REJECT_TRUNCATED; id <= TTARGETVLD_ATTR_LOAD_SCOPE; ++id) {
        // This attribute is not looked up, so its slot stays null and no mark reaches it.
        if (id == ATTR_SEPARATE_DOCUMENTS) continue;
        attrs[id] = root->find(id);
        QVASSERT(attrs[id] != nullptr);
    }
    // First a common starting state, in which nearly everything is disabled and hidden; the
    // branches on the database type then open what applies. The used flag is left alone for this
    // group, whereas the group after it has it cleared as well.
    for (uint32_t id : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 10u, 11u, 13u}) {
        if (attrs[id] == nullptr) continue;
        attrs[id]->setCheckState(kMarkDisabled, 1);
        attrs[id]->setCheckState(kMarkHidden, 1);
    }
    for (uint32_t id : {TTARGETVLD_ATTR_PRE_SQL, ATTR_CACHE_DIRECTORY, ATTR_CACHE_SIZE})
        ttargetvldMark(attrs[id], 1, 0);
    // The limits are set before the range check in the XML branch, which reads them back from the
    // attribute.
    if (attrs[ATTR_CACHE_SIZE] != nullptr) {
        attrs[ATTR_CACHE_SIZE]->setMinValue(kCacheSizeMin);
        attrs[ATTR_CACHE_SIZE]->setMaxValue64(kCacheSizeMax);
    }
    ttargetvldMark(attrs[TTARGETVLD_ATTR_LOAD_SCOPE], 0, 1);

    // This call stands between the common marks and the branches below, so where both set the same
    // mark, the branch has the last word.
    if (NRTSDbTypeValidateAtts(this, root) == 0) result = 0;

    if (m_dbType == kWebServiceType) {
        if (TRepObjectAttr* a = attrs[TTARGETVLD_ATTR_UPDATE_OVERRIDE]) {
            // The hidden mark is not touched here, unlike with ttargetvldMark, and the stored
            // value is emptied along with the used flag.
            a->setCheckState(kMarkDisabled, 1);
            a->setUsed(0);
            a->setValue(QvUString());
        }
        ttargetvldMark(attrs[TTARGETVLD_ATTR_DUPLICATE_GROUP_ROWS], 1, 0);
        ttargetvldMark(attrs[ATTR_DTD_REFERENCE], 1, 0);
    } else if (m_dbType == kTtargetvldXMLType) {
        ttargetvldMark(attrs[TTARGETVLD_ATTR_UPDATE_OVERRIDE], 1, 0);
        if (attrs[TTARGETVLD_ATTR_UPDATE_OVERRIDE] != nullptr)
            attrs[TTARGETVLD_ATTR_UPDATE_OVERRIDE]->setValue(QvUString());
        ttargetvldMark(attrs[TTARGETVLD_ATTR_DUPLICATE_GROUP_ROWS], 0, 1);
        ttargetvldMark(attrs[ATTR_DTD_REFERENCE], 0, 1);
        ttargetvldMark(attrs[ATTR_ON_COMMIT], 0, 1);
        ttargetvldMark(attrs[TTARGETVLD_ATTR_ROOT_ELEMENT], 1, 0);
        ttargetvldMark(attrs[ATTR_CACHE_DIRECTORY], 0, 1);
        ttargetvldMark(attrs[ATTR_CACHE_SIZE], 0, 1);
        if (attrs[TTARGETVLD_ATTR_LOAD_SCOPE] != nullptr) {
            const QvUString onCommit =
                attrs[ATTR_ON_COMMIT] != nullptr ? attrs[ATTR_ON_COMMIT]->getAttrValue() : QvUString();
            // The load scope follows the on-commit value: "1" or any other non-zero integer stores
            // 1, while "0" or a text that is no integer stores 2. The text is tested before it is
            // converted. A load scope set by hand is overwritten at each validation of an XML
            // target.
            const int perCommit = isValidInteger(onCommit.c_str()) && qvUToI(onCommit.c_str()) != 0;
            attrs[TTARGETVLD_ATTR_LOAD_SCOPE]->setValue(QvUString::format(u"%d", perCommit ? 1 : 2));
        }
        if (TRepObjectAttr* size = attrs[ATTR_CACHE_SIZE]) {
            const QvUString text = size->getAttrValue();
            if (isValidInteger64(text.c_str())) {
                // Equal limits mean that no range is set, so the value is then accepted as long as
                // it is an integer.
                if (size->getMinValue() != size->getMaxValue64() &&
                    !validateAttrRange64(size, size->getMinValue(), size->getMaxValue64(), MSG_CACHE_RANGE_LOG,
                                         MSG_CACHE_RANGE_TEXT, m_instanceName.c_str(), log, error, objectName))
                    result = 0;
            } else {
                reportValidationError(log, error, m_instanceName.c_str(), MSG_CACHE_NOT_NUMBER_LOG,
                                      MSG_CACHE_NOT_NUMBER_TEXT, objectName);
                result = 0;
            }
        }
    } else if (m_dbType == kFlatFileType) {
        if (TRepObjectAttr* a = attrs[ATTR_DATETIME_FORMAT]) {
            // The format is shown and marked used but stays read-only, which is why the marks are
            // set one by one instead of through ttargetvldMark.
            a->setCheckState(kMarkReadOnly, 1);
            a->setCheckState(kMarkDisabled, 0);
            a->setCheckState(kMarkHidden, 0);
            a->setUsed(1);
        }
        ttargetvldMark(attrs[ATTR_THOUSAND_SEPARATOR], 0, 1);
        ttargetvldMark(attrs[ATTR_DECIMAL_SEPARATOR], 0, 1);
        TRepObjectAttr* thousands = attrs[ATTR_THOUSAND_SEPARATOR];
        TRepObjectAttr* decimal = attrs[ATTR_DECIMAL_SEPARATOR];
        // The separators are compared only when both attributes ask to be validated in this mode.
        // Two equal texts, such as a comma in each, are refused because the digits of a number
        // could then not be told from its fraction.
        if (thousands != nullptr && decimal != nullptr && thousands->doValidate(mode) && decimal->doValidate(mode) &&
            thousands->getAttrValue() == decimal->getAttrValue()) {
            reportValidationError(log, error, m_instanceName.c_str(), TTARGETVLD_MSG_SEPARATORS_LOG,
                                  TTARGETVLD_MSG_SEPARATORS_TEXT, objectName);
            result = 0;
        }
    } else if (m_dbType != kXMLPluginType && !NRTS::isTruePluginDBType(m_dbType)) {
        // The remaining types get their SQL and loading attributes opened here. Plug-in types and
        // type 13 match no branch and keep the marks they had after the registry's call.
        for (uint32_t id : {TTARGETVLD_ATTR_REJECT_TRUNCATED, TTARGETVLD_ATTR_UPDATE_OVERRIDE,
                            TTARGETVLD_ATTR_PRE_SQL, TTARGETVLD_ATTR_POST_SQL, ATTR_TABLE_NAME_PREFIX})
            ttargetvldMark(attrs[id], 0, 1);
    }
    return result;
}

int TRepTarget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& instanceName,
                            int flag) {
    // The bound is exclusive: 200000 itself goes straight to the table's validation.
    if (m_dbType > kPluginTypeFloor) {
        QvUString text;
        const int custom = callCustomValidateFunc(getIObject(), getObjectType(), m_dbType, 2, text, m_repository);
        // The text is handed over even when the custom validation succeeds, and error is replaced
        // rather than added to. With a log given, error stays untouched.
        if (log != nullptr)
            *log << text;
        else if (error != nullptr)
            *error = text;
        // A non-zero answer ends the validation, so the table's own checks run only after a 0.
        if (custom != 0) return custom;
    }
    return TRepTable::validateObj(root, log, error, instanceName, flag);
}

int TRepTarget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                TRepObjectAttr* root) {
    if (!QVASSERT(value != nullptr)) return -1;
    if (root == nullptr) root = m_attributes;
    if (!QVASSERT(root != nullptr)) return -1;
    // Cleared before the new value is judged, so the flags are reset even when the change is then
    // refused.
    root->clearValidFlags();
    if (attribute == nullptr) {
        attribute = root->find(attributeId);
        if (!QVASSERT(attribute != nullptr)) return -1;
    }
    // Looked up for every change, both to refresh its limits and to recognise it below by its
    // address, whether the caller gave the attribute or only its id. A given attribute must
    // therefore belong to root.
    TRepObjectAttr* cacheSize = root->find(ATTR_CACHE_SIZE);
    if (QVASSERT(cacheSize != nullptr)) {
        cacheSize->setMinValue(kCacheSizeMin);
        cacheSize->setMaxValue64(kCacheSizeMax);
    }
    int result = 0;
    // Only the cache size is judged here; other attributes take the value as it comes.
    if (attribute == cacheSize) {
        if (!isValidInteger64(value)) {
            result = TTARGETVLD_MSG_NOT_AN_INTEGER;
        } else if (attribute->getMinValue() != attribute->getMaxValue64()) {
            // Both limits are allowed values: "999999" gives 61051, while "1000000" is stored.
            const double number = qvUStrtod(value, nullptr);
            if (number < static_cast<double>(attribute->getMinValue()))
                result = MSG_CACHE_BELOW;
            else if (number > static_cast<double>(attribute->getMaxValue64()))
                result = MSG_CACHE_ABOVE;
        }
    }
    // A refused value is not stored, so the attribute keeps the one it had.
    if (result == 0) attribute->setValue(QvUString(value));
    return result;
}
