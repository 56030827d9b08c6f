// The difference records of the table-object comparer below the field level: groups, indexes,
// keywords, initialisation properties, object attributes, shortcuts, flat files, source
// instances and metadata extensions.

#include <memory>

#include "reposit/compare/tobjdiff.h"
#include "reposit/compare/tobjdiffpair.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/keywordimpl.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/trinprop.h"

namespace {

// Collapses the case-insensitive ordering result to 0 or 1, so callers can use it as a condition
// or return it directly. Texts that differ only in letter case, such as "Sales" and "SALES", give
// 0 and set no difference bit.
int tobjdiffrecDiffers(const QvUString& a, const QvUString& b) {
    return a.compareIgnoreCase(b) != 0 ? 1 : 0;
}

// The equality the record lists are searched with: both pairs complete and equal first names;
// otherwise a shared side with equal names. With bothSides, complete pairs need both names equal.
template <class T, class NameOf>
bool sameRecord(const T* a1, const T* a2, const T* b1, const T* b2, NameOf nameOf, bool bothSides) {
    // Complete pairs are settled here and never reach the one-sided tests below. With bothSides
    // false the second names are ignored, so (A, B) equals (A, C); with it true that pair is
    // unequal.
    if (a1 && a2 && b1 && b2) {
        if (tobjdiffrecDiffers(nameOf(a1), nameOf(b1))) return false;
        return !bothSides || !tobjdiffrecDiffers(nameOf(a2), nameOf(b2));
    }
    // At least one of the two records lacks a side here. The first side takes precedence: when
    // both records have it, its name decides and the second side is not looked at. So (A, null)
    // equals (A, B), whatever B is called.
    if (a1 && b1) return !tobjdiffrecDiffers(nameOf(a1), nameOf(b1));
    if (a2 && b2) return !tobjdiffrecDiffers(nameOf(a2), nameOf(b2));
    // No side is present in both records, for example (A, null) against (null, A). Two records
    // without any item also end here, so such a record does not even equal itself.
    return false;
}

// Gives an absent side an empty text, so textOf is never called with null. An empty result can
// therefore mean either a missing item or an item whose text is empty; the stored pointers tell
// the two apart.
template <class T, class TextOf>
void sideTexts(const T* a, const T* b, QvUString& first, QvUString& second, TextOf textOf) {
    first = a ? textOf(a) : QvUString();
    second = b ? textOf(b) : QvUString();
}

}  // namespace

// ---- groups ----

TGroupDiff::TGroupDiff(TTableGroup* group1, TTableGroup* group2) : m_group1(group1), m_group2(group2) {
    // Comparing during construction means the flag can be read as soon as the record exists. The
    // record keeps the two pointers it was given, and the name, description and expression getters
    // read through them later, so both groups must still exist when those are called.
    compare();
}

// Collects one bit per differing property instead of stopping at the first, so a caller can list
// everything that changed. A null side, including both sides null, sets only DIFF_MISSING and
// returns before either pointer is dereferenced.
int TGroupDiff::compare() {
    if (m_group1 == nullptr || m_group2 == nullptr) {
        m_groupDiffFlag |= DIFF_MISSING;
        return 1;
    }
    if (tobjdiffrecDiffers(m_group1->getName(), m_group2->getName())) m_groupDiffFlag |= DIFF_NAME;
    if (tobjdiffrecDiffers(m_group1->getDescription(), m_group2->getDescription()))
        m_groupDiffFlag |= DIFF_DESC;
    if (tobjdiffrecDiffers(m_group1->getExpression(), m_group2->getExpression()))
        m_groupDiffFlag |= DIFF_EXPR;
    // Only these three bits take part in the type comparison. Groups whose type flags differ in
    // some other bit are still reported as having the same type.
    const uint32_t typeBits =
        TTableGroup::GROUP_INPUT | TTableGroup::GROUP_OUTPUT | TTableGroup::GROUP_DEFAULT;
    if ((m_group1->getTypeFlags() & typeBits) != (m_group2->getTypeFlags() & typeBits))
        m_groupDiffFlag |= DIFF_TYPE;
    if (m_group1->getOrder() != m_group2->getOrder()) m_groupDiffFlag |= DIFF_ORDER;
    return m_groupDiffFlag != 0 ? 1 : 0;
}

void TGroupDiff::getGroupDiffPtrs(TTableGroup*& first, TTableGroup*& second) const {
    first = m_group1;
    second = m_group2;
}

void TGroupDiff::getGroupDiffNames(QvUString& first, QvUString& second) const {
    sideTexts(m_group1, m_group2, first, second, [](const TTableGroup* g) { return g->getName(); });
}

void TGroupDiff::getGroupDiffDescriptions(QvUString& first, QvUString& second) const {
    sideTexts(m_group1, m_group2, first, second, [](const TTableGroup* g) { return g->getDescription(); });
}

void TGroupDiff::getGroupDiffExprs(QvUString& first, QvUString& second) const {
    sideTexts(m_group1, m_group2, first, second, [](const TTableGroup* g) { return g->getExpression(); });
}

// Uses the first-name rule of sameRecord: for two complete pairs the second group's name plays no
// part, and it counts only when a first group is absent from one of the records.
bool TGroupDiff::operator==(const TGroupDiff& o) const {
    return sameRecord<TTableGroup>(
        m_group1, m_group2, o.m_group1, o.m_group2, [](const TTableGroup* g) { return g->getName(); }, false);
}

// ---- indexes ----

namespace {
// The names of the live index fields, in chain order.
std::vector<QvUString> indexFieldNames(const TTargetIndex* index) {
    // Deleted fields stay in the chain and are skipped here, so an index with live field A and
    // deleted field B yields just {A} and matches an index that only ever had A.
    std::vector<QvUString> names;
    for (const TTargetIndexFld* f = index->getFirstIndexField(); f != nullptr; f = f->m_nextIndexField)
        if (!f->isDeleted()) names.push_back(f->m_name);
    return names;
}
}  // namespace

TIndexDiff::TIndexDiff(TTargetIndex* index1, TTargetIndex* index2, int quick)
    : m_index1(index1), m_index2(index2) {
    compare(quick);
}

// Runs the cheap property checks first and the field lists last. A null side, or both, ends the
// comparison at DIFF_MISSING because nothing else can be read.
int TIndexDiff::compare(int quick) {
    if (m_index1 == nullptr || m_index2 == nullptr) {
        m_indexDiffBits |= DIFF_MISSING;
        return 1;
    }
    if (tobjdiffrecDiffers(m_index1->m_name, m_index2->m_name)) m_indexDiffBits |= DIFF_NAME;
    if (tobjdiffrecDiffers(m_index1->m_description, m_index2->m_description)) m_indexDiffBits |= DIFF_DESC;
    // Both values are reduced to zero or non-zero before comparing, so 1 and 2 both count as
    // unique and do not differ.
    if ((m_index1->m_unique != 0) != (m_index2->m_unique != 0)) m_indexDiffBits |= DIFF_UNIQUE;
    // In quick mode one difference is enough, so the field name lists are not built. DIFF_FIELDS
    // may then be unset even though the fields differ too; only a full comparison gives the
    // complete set of bits.
    if (quick && m_indexDiffBits != 0) return 1;
    const std::vector<QvUString> names1 = indexFieldNames(m_index1);
    const std::vector<QvUString> names2 = indexFieldNames(m_index2);
    // Unequal lengths already prove a difference and keep the loop from running, which is what
    // makes indexing names2 with a bound taken from names1 valid.
    bool fieldsDiffer = names1.size() != names2.size();
    for (size_t i = 0; !fieldsDiffer && i < names1.size(); ++i)
        fieldsDiffer = tobjdiffrecDiffers(names1[i], names2[i]) != 0;
    if (fieldsDiffer) m_indexDiffBits |= DIFF_FIELDS;
    return m_indexDiffBits != 0 ? 1 : 0;
}

void TIndexDiff::getDiffIndexPtrs(TTargetIndex*& first, TTargetIndex*& second) const {
    first = m_index1;
    second = m_index2;
}

bool TIndexDiff::operator==(const TIndexDiff& o) const {
    return sameRecord<TTargetIndex>(
        m_index1, m_index2, o.m_index1, o.m_index2, [](const TTargetIndex* i) { return i->m_name; }, false);
}

// ---- keywords ----

TKeyWordDiff::TKeyWordDiff(TKeyWord* keyword1, TKeyWord* keyword2)
    : m_keyWord1(keyword1), m_keyWord2(keyword2) {
    compare();
}

// The text is the one property compared here, so a keyword record ends with either DIFF_MISSING,
// DIFF_TEXT or no difference from this call.
int TKeyWordDiff::compare() {
    if (m_keyWord1 == nullptr || m_keyWord2 == nullptr) {
        m_keyWordDiffFlag |= DIFF_MISSING;
        return 1;
    }
    if (tobjdiffrecDiffers(m_keyWord1->getText(), m_keyWord2->getText())) m_keyWordDiffFlag |= DIFF_TEXT;
    return m_keyWordDiffFlag != 0 ? 1 : 0;
}

void TKeyWordDiff::getDiffPairNames(QvUString& first, QvUString& second) const {
    sideTexts(m_keyWord1, m_keyWord2, first, second, [](const TKeyWord* k) { return k->getText(); });
}

// Complete pairs must agree in both texts here. The text is the keyword's whole compared content,
// so (A, B) and (A, C) stay separate records.
bool TKeyWordDiff::operator==(const TKeyWordDiff& o) const {
    return sameRecord<TKeyWord>(
        m_keyWord1, m_keyWord2, o.m_keyWord1, o.m_keyWord2, [](const TKeyWord* k) { return k->getText(); },
        true);
}

// ---- initialisation properties ----

TRepInitPropDiff::TRepInitPropDiff(TRepInitProp* prop1, TRepInitProp* prop2)
    : m_prop1(prop1), m_prop2(prop2) {
    compare();
}

// Checks every property even after a difference is found, so the flag describes the full change.
// The index is compared as well as the name, so a property that merely moved to another index is
// reported with DIFF_INDEX.
int TRepInitPropDiff::compare() {
    if (m_prop1 == nullptr || m_prop2 == nullptr) {
        m_propDiffFlag |= DIFF_MISSING;
        return 1;
    }
    if (m_prop1->m_index != m_prop2->m_index) m_propDiffFlag |= DIFF_INDEX;
    if (tobjdiffrecDiffers(m_prop1->m_name, m_prop2->m_name)) m_propDiffFlag |= DIFF_NAME;
    if (tobjdiffrecDiffers(m_prop1->m_value, m_prop2->m_value)) m_propDiffFlag |= DIFF_VALUE;
    if (tobjdiffrecDiffers(m_prop1->m_description, m_prop2->m_description)) m_propDiffFlag |= DIFF_DESC;
    // The stored word marks built-in properties; user-defined is its negation.
    if ((m_prop1->m_builtIn != 0) != (m_prop2->m_builtIn != 0)) m_propDiffFlag |= DIFF_USERDEF;
    return m_propDiffFlag != 0 ? 1 : 0;
}

void TRepInitPropDiff::getRepInitPropDiffPtrs(TRepInitProp*& first, TRepInitProp*& second) const {
    first = m_prop1;
    second = m_prop2;
}

void TRepInitPropDiff::getRepInitPropDiffNames(QvUString& first, QvUString& second) const {
    sideTexts(m_prop1, m_prop2, first, second, [](const TRepInitProp* p) { return p->m_name; });
}

void TRepInitPropDiff::getRepInitPropDiffValues(QvUString& first, QvUString& second) const {
    sideTexts(m_prop1, m_prop2, first, second, [](const TRepInitProp* p) { return p->m_value; });
}

void TRepInitPropDiff::getRepInitPropDiffDescriptions(QvUString& first, QvUString& second) const {
    sideTexts(m_prop1, m_prop2, first, second, [](const TRepInitProp* p) { return p->m_description; });
}

// Complete pairs are matched by the first property's name alone; differing values or descriptions
// do not make two records unequal.
bool TRepInitPropDiff::operator==(const TRepInitPropDiff& o) const {
    return sameRecord<TRepInitProp>(
        m_prop1, m_prop2, o.m_prop1, o.m_prop2, [](const TRepInitProp* p) { return p->m_name; }, false);
}

// ---- object attributes ----

TRepObjAttrDiff::TRepObjAttrDiff(TRepObjectAttr* attr1, TRepObjectAttr* attr2)
    : m_attr1(attr1), m_attr2(attr2) {
    compare();
}

// Compares name, value and comments, with the value rule depending on the attribute types. The
// types themselves get no bit: a type change shows up only if the value texts differ as well.
int TRepObjAttrDiff::compare() {
    if (m_attr1 == nullptr || m_attr2 == nullptr) {
        m_objAttrDiffFlag |= DIFF_MISSING;
        return 1;
    }
    // Clears earlier bits once both sides are known to exist, so a repeated call reports only what
    // this pass finds.
    m_objAttrDiffFlag = 0;
    if (tobjdiffrecDiffers(m_attr1->getAttrName(), m_attr2->getAttrName())) m_objAttrDiffFlag |= DIFF_NAME;
    const QvUString value1 = m_attr1->getAttrValue(), value2 = m_attr2->getAttrValue();
    // When both attributes are boolean, their values are compared as integers, so two spellings
    // that convert to the same number are equal. If just one side is boolean, the texts are
    // compared instead.
    if (m_attr1->getAttrType() == kBooleanType && m_attr2->getAttrType() == kBooleanType) {
        if (qvUToI(value1.c_str()) != qvUToI(value2.c_str())) m_objAttrDiffFlag |= DIFF_VALUE;
    } else if (tobjdiffrecDiffers(value1, value2)) {
        m_objAttrDiffFlag |= DIFF_VALUE;
    }
    if (tobjdiffrecDiffers(m_attr1->getComments(), m_attr2->getComments()))
        m_objAttrDiffFlag |= DIFF_COMMENTS;
    return m_objAttrDiffFlag != 0 ? 1 : 0;
}

bool TRepObjAttrDiff::operator==(const TRepObjAttrDiff& o) const {
    return sameRecord<TRepObjectAttr>(
        m_attr1, m_attr2, o.m_attr1, o.m_attr2, [](const TRepObjectAttr* a) { return a->getAttrName(); },
        false);
}

// ---- shortcuts ----

TShortcutDiff::TShortcutDiff(TRepShortCut* shortcut1, TRepShortCut* shortcut2)
    : m_shortcut1(shortcut1), m_shortcut2(shortcut2) {
    compare();
}

// Two absent shortcuts count as equal, unlike two absent groups or keywords: having no shortcut on
// either side is no difference. Just one absent shortcut sets DIFF_MISSING.
int TShortcutDiff::compare() {
    if (m_shortcut1 == nullptr && m_shortcut2 == nullptr) return 0;
    if (m_shortcut1 == nullptr || m_shortcut2 == nullptr) {
        m_shortcutDiffFlag |= DIFF_MISSING;
        return 1;
    }
    // The name, folder and repository are checked independently, so a shortcut pointing to the
    // same object name in another folder sets DIFF_FOLDER alone.
    if (tobjdiffrecDiffers(m_shortcut1->m_name, m_shortcut2->m_name)) m_shortcutDiffFlag |= DIFF_OBJECT;
    if (tobjdiffrecDiffers(m_shortcut1->m_refFolderName, m_shortcut2->m_refFolderName))
        m_shortcutDiffFlag |= DIFF_FOLDER;
    if (tobjdiffrecDiffers(m_shortcut1->m_refRepositoryName, m_shortcut2->m_refRepositoryName))
        m_shortcutDiffFlag |= DIFF_REPOSITORY;
    return m_shortcutDiffFlag != 0 ? 1 : 0;
}

// ---- flat files ----

TFlatFileDiff::TFlatFileDiff(TRepFileDesc* file1, TRepFileDesc* file2) : m_file1(file1), m_file2(file2) {
    compare();
}

// Compares the settings common to all files first, then only those that apply to the shared
// layout, delimited or not. Two absent descriptions are equal; one absent description is
// DIFF_MISSING.
int TFlatFileDiff::compare() {
    if (m_file1 == nullptr && m_file2 == nullptr) return 0;
    if (m_file1 == nullptr || m_file2 == nullptr) {
        m_flatFileDiffFlag |= DIFF_MISSING;
        return 1;
    }
    // Flag-word bits of the description.
    constexpr uint32_t kNullAsNumber = 0x1, kFurtherSetting = 0x8;
    const TRepFileDesc& a = *m_file1;
    const TRepFileDesc& b = *m_file2;
    // A reference to the member, not a copy, so bits set before the early return below are kept.
    uint32_t& f = m_flatFileDiffFlag;
    if (a.getSkipRows() != b.getSkipRows()) f |= DIFF_SKIPROWS;
    if (a.getCodePageId() != b.getCodePageId()) f |= DIFF_CODEPAGE;
    // Once the layouts differ, the two files have no common set of layout settings to compare, so
    // the check stops here. Skip-row and code-page bits found above stay set: a differing code
    // page and layout give DIFF_CODEPAGE and DIFF_DELIMITED together.
    if (a.isDelimited() != b.isDelimited()) {
        f |= DIFF_DELIMITED;
        return 1;
    }
    if (a.isDelimited()) {
        if (tobjdiffrecDiffers(a.getDelimiterText(), b.getDelimiterText())) f |= DIFF_DELIMITERS;
        if (a.isConsecutiveDelim() != b.isConsecutiveDelim()) f |= DIFF_CONSECUTIVE;
        if (a.getQuoteKind() != b.getQuoteKind()) f |= DIFF_QUOTE;
        if (a.getEscapeChar() != b.getEscapeChar()) f |= DIFF_ESCAPE;
        if (a.isKeepEscapeChar() != b.isKeepEscapeChar()) f |= DIFF_KEEP_ESCAPE;
    } else {
        // Reduces the flag bit to 0 or 1 on each side. The null character is held either as a
        // number or as a character, and this decides which getter is the right one.
        const int number1 = (a.getFlags() & kNullAsNumber) ? 1 : 0;
        const int number2 = (b.getFlags() & kNullAsNumber) ? 1 : 0;
        // If one side uses a number and the other a character, only the kind is reported, since
        // the two values are not comparable. If the kinds agree, number1 speaks for both sides and
        // selects the getter used on each.
        if (number1 != number2) {
            f |= DIFF_NULL_KIND;
        } else if (number1 ? a.getNumericNullChar() != b.getNumericNullChar()
                           : a.getNullChar() != b.getNullChar()) {
            f |= DIFF_NULL_CHAR;
        }
        if (a.isNullCharRepeated() != b.isNullCharRepeated()) f |= DIFF_NULL_REPEAT;
        if (a.isLineSequential() != b.isLineSequential()) f |= DIFF_LINE_SEQ;
        if (a.getPadBytes() != b.getPadBytes()) f |= DIFF_PAD_BYTES;
        if ((a.getFlags() & kFurtherSetting) != (b.getFlags() & kFurtherSetting)) f |= DIFF_FLAG8;
    }
    return f != 0 ? 1 : 0;
}

// ---- source instances ----

TSourceInstanceDiff::TSourceInstanceDiff(TSourceInstance* instance1, TSourceInstance* instance2)
    : m_instance1(instance1), m_instance2(instance2) {
    // Unlike the other records, compare() here returns its result without touching the flag, so
    // the constructor has to store it. The flag is just 0 or 1: a missing instance and a differing
    // name look the same, and the pointers are needed to tell which it was.
    m_srcInstanceDiffFlag = static_cast<uint32_t>(compare());
}

int TSourceInstanceDiff::compare() {
    if (m_instance1 == nullptr || m_instance2 == nullptr) return 1;
    return tobjdiffrecDiffers(m_instance1->getInstanceName(), m_instance2->getInstanceName());
}

void TSourceInstanceDiff::getDiffPairNames(QvUString& first, QvUString& second) const {
    sideTexts(m_instance1, m_instance2, first, second,
              [](const TSourceInstance* i) { return i->getInstanceName(); });
}

// Both instance names must match for complete pairs, so two records sharing only their first
// instance remain distinct.
bool TSourceInstanceDiff::operator==(const TSourceInstanceDiff& o) const {
    return sameRecord<TSourceInstance>(
        m_instance1, m_instance2, o.m_instance1, o.m_instance2,
        [](const TSourceInstance* i) { return i->getInstanceName(); }, true);
}

// ---- metadata-extension values ----

TRepMMDMetaExtDiff::TRepMMDMetaExtDiff(TRepMMDMetaExt* value1, TRepMMDMetaExt* value2)
    : m_metaExt1(value1), m_metaExt2(value2) {
    compare();
}

// Two absent values are equal and one absent value is DIFF_MISSING. TRepMMDMxtnDomainDiff relies
// on the latter: unmatched values become records with a null side, and their non-zero flag is what
// gets them counted.
int TRepMMDMetaExtDiff::compare() {
    if (m_metaExt1 == nullptr && m_metaExt2 == nullptr) return 0;
    if (m_metaExt1 == nullptr || m_metaExt2 == nullptr) {
        m_metaExtDiffFlag |= DIFF_MISSING;
        return 1;
    }
    const TRepMMDMetaExt& a = *m_metaExt1;
    const TRepMMDMetaExt& b = *m_metaExt2;
    if (tobjdiffrecDiffers(a.getName(), b.getName())) m_metaExtDiffFlag |= DIFF_NAME;
    if (a.getDatatype() != b.getDatatype()) m_metaExtDiffFlag |= DIFF_DATATYPE;
    if (tobjdiffrecDiffers(a.getValue(), b.getValue())) m_metaExtDiffFlag |= DIFF_VALUE;
    if (a.getMaxLength() != b.getMaxLength()) m_metaExtDiffFlag |= DIFF_MAXLEN;
    // Only zero against non-zero matters, so different non-zero values do not count as a change.
    if ((a.getIsReusable() != 0) != (b.getIsReusable() != 0)) m_metaExtDiffFlag |= DIFF_REUSABLE;
    if (tobjdiffrecDiffers(a.getDescription(), b.getDescription())) m_metaExtDiffFlag |= DIFF_DESC;
    return m_metaExtDiffFlag != 0 ? 1 : 0;
}

void TRepMMDMetaExtDiff::getTRepMMDMetaExtPtrs(TRepMMDMetaExt*& first, TRepMMDMetaExt*& second) const {
    first = m_metaExt1;
    second = m_metaExt2;
}

bool TRepMMDMetaExtDiff::operator==(const TRepMMDMetaExtDiff& o) const {
    return sameRecord<TRepMMDMetaExt>(
        m_metaExt1, m_metaExt2, o.m_metaExt1, o.m_metaExt2,
        [](const TRepMMDMetaExt* v) { return v->getName(); }, true);
}

// ---- metadata-extension domains ----

namespace {
// Starting capacity of the record vector, not a limit on the number of values; the vector grows
// when more are appended.
constexpr size_t kMetaExtCapacity = 64;
}

// Stores the table pair and allocates an empty record list, but compares nothing. The caller must
// run compare() with mappingMode 0, which is the mode that reads m_table1 and m_table2.
TRepMMDMxtnDomainDiff::TRepMMDMxtnDomainDiff(TRepTable* table1, TRepTable* table2, TRepMMDMxtnDomain* domain1,
                                             TRepMMDMxtnDomain* domain2)
    : m_domain1(domain1),
      m_domain2(domain2),
      m_metaExtDiffs(new RWTPtrOrderedVector<TRepMMDMetaExtDiff>(kMetaExtCapacity)),
      m_table1(table1),
      m_table2(table2) {
    QVASSERT(table1 != nullptr && table2 != nullptr);
}

// The mapping counterpart of the table constructor: compare() must then be called with a non-zero
// mappingMode, so that it reads the mapping pair set here.
TRepMMDMxtnDomainDiff::TRepMMDMxtnDomainDiff(TLoaderMapping* mapping1, TLoaderMapping* mapping2,
                                             TRepMMDMxtnDomain* domain1, TRepMMDMxtnDomain* domain2)
    : m_domain1(domain1),
      m_domain2(domain2),
      m_metaExtDiffs(new RWTPtrOrderedVector<TRepMMDMetaExtDiff>(kMetaExtCapacity)),
      m_mapping1(mapping1),
      m_mapping2(mapping2) {
    QVASSERT(mapping1 != nullptr && mapping2 != nullptr);
}

// The domain record owns both the vector and the records in it. Deleting the vector alone would
// leave the records behind, because it holds plain pointers, so they are destroyed first.
TRepMMDMxtnDomainDiff::~TRepMMDMxtnDomainDiff() {
    m_metaExtDiffs->clearAndDestroy();
    delete m_metaExtDiffs;
}

// Compares the domain names, picks the two objects that carry the extension values, and hands over
// to compareMMDMetaExts. Outside the quick exit the return value comes from the extension values
// alone; a differing domain name is recorded in m_domainDiffFlag.
int TRepMMDMxtnDomainDiff::compare(int quick, int mappingMode) {
    if (m_domain1 != nullptr && m_domain2 != nullptr) {
        // Assigned rather than OR-ed, so a repeated call replaces the earlier result. With one
        // domain absent there is no name to compare and the flag is left as it was.
        m_domainDiffFlag = tobjdiffrecDiffers(m_domain1->getName(), m_domain2->getName()) ? 1u : 0u;
        if (quick && m_domainDiffFlag == 1) return 1;
    }
    TExtensibleObject* object1 = nullptr;
    TExtensibleObject* object2 = nullptr;
    if (mappingMode) {
        if (!QVASSERT(m_mapping1 != nullptr && m_mapping2 != nullptr)) return 0;
        // For a mapplet the extension values are read from its mapplet widget rather than from the
        // mapping object. The first mapping decides the route for both, hence the check that the
        // second is a mapplet too.
        if (m_mapping1->isMapplet()) {
            QVASSERT(m_mapping2->isMapplet());
            object1 = m_mapping1->getMappletWidget();
            object2 = m_mapping2->getMappletWidget();
        } else {
            object1 = m_mapping1;
            object2 = m_mapping2;
        }
    } else {
        object1 = m_table1;
        object2 = m_table2;
    }
    return compareMMDMetaExts(object1, object2, quick);
}

// Builds a record for the pair and stores it whether or not it differs, so after a full comparison
// the list holds equal pairs as well. result is the caller's running count of differing records.
// The return value only says whether to stop: it is 1 in quick mode once anything differs and 0 in
// full mode throughout.
int TRepMMDMxtnDomainDiff::appendRecord(TRepMMDMetaExt* value1, TRepMMDMetaExt* value2, int quick,
                                        int& result) {
    auto* record = new TRepMMDMetaExtDiff(value1, value2);
    m_metaExtDiffs->append(record);
    if (record->getTRepMMDMetaExtFlag() != 0) ++result;
    return quick && result != 0 ? 1 : 0;
}

int TRepMMDMxtnDomainDiff::compareMMDMetaExts(TExtensibleObject* object1, TExtensibleObject* object2,
                                              int quick) {
    if (!QVASSERT(object1 != nullptr && object2 != nullptr)) return 0;
    // Drops the records of an earlier run before any of the returns below, so no stale records
    // remain when both domains turn out to be null or have no values.
    m_metaExtDiffs->clearAndDestroy();
    int result = 0;
    RWTValOrderedVector<TRepMMDMetaExt*> values1, values2;
    if (m_domain1 == nullptr && m_domain2 == nullptr) return 0;
    // With just one domain there is nothing to pair, so each of its values is recorded against
    // null on the other side. Three values give a result of 3 in full mode; in quick mode the loop
    // breaks after the first, giving 1.
    if (m_domain1 == nullptr || m_domain2 == nullptr) {
        const bool firstOnly = m_domain1 != nullptr;
        TRepMMDMxtnDomain* domain = firstOnly ? m_domain1 : m_domain2;
        RWTValOrderedVector<TRepMMDMetaExt*>& values = firstOnly ? values1 : values2;
        TCompareTableObjects::getMetaExtValList(firstOnly ? object1 : object2, domain->getDomainId(),
                                                domain->getVendorId(), values);
        for (TRepMMDMetaExt* value : values)
            if (appendRecord(firstOnly ? value : nullptr, firstOnly ? nullptr : value, quick, result)) break;
        return result;
    }
    // Each list is fetched with its own domain's ids, so the two domains may carry different ids
    // and their values are still paired by name afterwards.
    TCompareTableObjects::getMetaExtValList(object1, m_domain1->getDomainId(), m_domain1->getVendorId(),
                                            values1);
    TCompareTableObjects::getMetaExtValList(object2, m_domain2->getDomainId(), m_domain2->getVendorId(),
                                            values2);
    // Different counts mean at least one value must stay unmatched, so quick mode can answer
    // without pairing. No records are built in that case; only the return value is meaningful.
    if (quick && values1.entries() != values2.entries()) return 1;
    if (values1.entries() == 0 && values2.entries() == 0) return 0;
    // The value lists hold client-visible values only, so every first-side value qualifies.
    const std::vector<TRepMMDMetaExt*> first(values1.begin(), values1.end());
    const std::vector<TRepMMDMetaExt*> second(values2.begin(), values2.end());
    auto name = [](const TRepMMDMetaExt* v) { return v->getName(); };
    // Needed only to satisfy the template: pairLists does not call it when matching by name.
    auto noId = [](const TRepMMDMetaExt*) { return 0u; };
    // With first {A, B} and second {b, C} the records are (A, null), (B, b) and (null, C). If B
    // and b agree in everything else, result is 2. In quick mode the walk ends after (A, null)
    // with result 1. The return value of pairLists is dropped because result already holds the
    // count.
    tobjdiff::pairLists(first, second, tobjdiff::MatchBy::Name, quick, noId, name,
                        [&](TRepMMDMetaExt* a, TRepMMDMetaExt* b) {
                            // pairLists wants to know whether this one record differs. The return
                            // value of appendRecord cannot tell it, being 0 in full mode even for
                            // a difference, so the change in the count is used instead.
                            int before = result;
                            appendRecord(a, b, quick, result);
                            return result != before ? 1 : 0;
                        });
    return result;
}

void TRepMMDMxtnDomainDiff::getMMDMxtnDomainPtrs(TRepMMDMxtnDomain*& first,
                                                 TRepMMDMxtnDomain*& second) const {
    first = m_domain1;
    second = m_domain2;
}

void TRepMMDMxtnDomainDiff::getDomainDiffNames(QvUString& first, QvUString& second) const {
    sideTexts(m_domain1, m_domain2, first, second, [](const TRepMMDMxtnDomain* d) { return d->getName(); });
}

// Both domain names must match for complete pairs. Neither the extension records nor the tables or
// mappings being compared take part in the equality.
bool TRepMMDMxtnDomainDiff::operator==(const TRepMMDMxtnDomainDiff& o) const {
    return sameRecord<TRepMMDMxtnDomain>(
        m_domain1, m_domain2, o.m_domain1, o.m_domain2,
        [](const TRepMMDMxtnDomain* d) { return d->getName(); }, true);
}
