/*
 * Turns the difference records of the library's two content comparers into lines of text.
 * compareStoredContents picks a comparer by the dynamic type of the first object; compareTables
 * and compareMappings run it, reject a failed run with -1, and hand the result to describeTable or
 * describeMapping. Those walk the result's lists and word each record through pairText and
 * bitsText. A Collector goes along with them, holding the name to put on each line and a reference
 * to the caller's vector, so lines are appended in the order the lists are walked. For an instance
 * in a mapping, describeMapping runs the table comparer again and reuses describeTable under a
 * longer name.
 */
#include "examples/roundtrip/contentcmp.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "reposit/compare/tmapdiff.h"
#include "reposit/compare/tobjdiff.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tloadgrp.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/keywordimpl.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"

namespace {

using BitNames = std::initializer_list<std::pair<uint32_t, const char*>>;
// pairText tests this one bit whatever the record type, so a record handed to it must use the top
// bit to say that one side is missing.
constexpr uint32_t kMissing = 0x80000000u;

// The names of the bits set in flags, with any bit the table does not name in hex.
std::string bitsText(uint32_t flags, BitNames names) {
    // Named bits come in table order, not bit order, and what remains follows in hex: with flags
    // 0x5 and a table that names only 0x1 as "name", the result is "name, bits 0x4". Flags of 0
    // give an empty string.
    std::string out;
    for (const auto& [bit, name] : names) {
        if ((flags & bit) == 0) continue;
        out += (out.empty() ? "" : ", ") + std::string(name);
        // Clearing the bit leaves in flags only what the table does not name, which is what the
        // hex part below prints.
        flags &= ~bit;
    }
    if (flags != 0) {
        // The longest text, "0x" with eight digits and the closing null, takes 11 bytes.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", flags);
        out += (out.empty() ? "" : ", ") + std::string("bits ") + hex;
    }
    return out;
}

// The choice is made at compile time, so a record type without getDispName still compiles: the
// call is discarded for a T that does not derive from TRepositObject. T has to be a complete type
// here for the base test to work, so the header that defines it must be included.
template <class T>
std::string nameOf(const T* item) {
    if (item == nullptr) return "?";
    if constexpr (std::is_base_of_v<TRepositObject, T>)
        return item->getDispName().toUtf8();
    else
        return "(unnamed)";
}

// One difference record of a pair: the item's name, and either the side it is missing from or
// the properties that differ.
template <class T>
std::string pairText(const char* kind, const T* first, const T* second, uint32_t flags, BitNames names) {
    // The original's name is used when both sides exist, so a renamed item is listed under its old
    // name.
    const std::string name = nameOf(first != nullptr ? first : second);
    // A missing side ends the text here, and other bits set beside it are not printed. The side is
    // told by which pointer is null. The self-check in roundtrip.cpp searches the printed lines
    // for "field NAME only in the original", so a change to this wording has to be made there too.
    if ((flags & kMissing) != 0)
        return std::string(kind) + " " + name +
               (first == nullptr ? " only in the copy" : " only in the original");
    return std::string(kind) + " " + name + ": " + bitsText(flags, names);
}

// Carries the heading and the destination of the lines through the describe functions. The vector
// is borrowed and must outlive the collector; several collectors may append to the same one.
struct Collector {
    std::string object;
    std::vector<ContentDifference>& out;
    // Each line gets its own copy of the object name. A line is unexpected unless the caller says
    // otherwise, so a newly added kind of difference fails the example's comparison by default.
    void add(std::string text, bool expected = false) { out.push_back({object, std::move(text), expected}); }
    // Calls each with a reference to every record of the list. A null list counts as an empty one
    // and null entries are passed over, so the callbacks below need no test of their own for
    // either.
    template <class List, class Each>
    void each(const List* list, Each each) {
        if (list == nullptr) return;
        for (const auto* record : *list)
            if (record != nullptr) each(*record);
    }
};

// Bits shared by ports, source and target fields and normalizer fields. Being a namespace-scope
// object, the list keeps its array for the whole run; the tables written inside calls last only
// until that call's statement ends, so bitsText must not keep hold of one.
const BitNames kFieldBits = {
    {TFieldDiff::DIFF_PHYS_OFFSET, "offset"},
    {TFieldDiff::DIFF_PHYS_LENGTH, "length"},
    {TFieldDiff::DIFF_NAME, "name"},
    {TFieldDiff::DIFF_LEVEL, "level"},
    {TFieldDiff::DIFF_OCCURS, "occurs"},
    {TFieldDiff::DIFF_DATATYPE, "data type"},
    {TFieldDiff::DIFF_PRECISION, "precision"},
    {TFieldDiff::DIFF_SCALE, "scale"},
    {TFieldDiff::DIFF_NULLABLE, "nullable"},
    {TFieldDiff::DIFF_PICTURE, "picture"},
    {TFieldDiff::DIFF_USAGE, "usage"},
    {TFieldDiff::DIFF_KEYTYPE, "key type"},
    {TFieldDiff::DIFF_PORTTYPE, "port type"},
    {TFieldDiff::DIFF_REDEFINES, "redefines"},
    {TFieldDiff::DIFF_PIVOT, "pivot"},
    {TFieldDiff::DIFF_XMLMAP, "XML map"},
    {TFieldDiff::DIFF_BUSNAME, "business name"},
    {TFieldDiff::DIFF_DESC, "description"},
    {TFieldDiff::DIFF_REFFIELD, "referenced field"},
    {TFieldDiff::DIFF_DEFAULT, "default value"},
    {TFieldDiff::DIFF_HIDDEN, "hidden"},
    {TFieldDiff::DIFF_EXPRESSION, "expression"},
    {TFieldDiff::DIFF_NORM_REF, "normalizer reference"},
    {TFieldDiff::DIFF_REFPORT, "referenced port"},
    {TFieldDiff::DIFF_SORTKEY, "sort key"},
    {TFieldDiff::DIFF_SORTKEY_DIR, "sort direction"},
    {TFieldDiff::DIFF_PORTFLAGS, "port flags"},
    {TFieldDiff::DIFF_FORMAT, "format"},
};

// Words the field records of one list, and under each field the records of its attributes. The
// kind is only the word that opens each line.
void describeFields(Collector& c, const char* kind, const RWTPtrOrderedVector<TFieldDiff>* fields) {
    c.each(fields, [&](const TFieldDiff& d) {
        if (d.m_fieldDiffFlag != 0) {
            std::string text = pairText(kind, d.m_field1, d.m_field2, d.m_fieldDiffFlag, kFieldBits);
            // The two expressions, so that a reader sees what changed.
            auto* widget1 = dynamic_cast<TRepWidget*>(d.m_table1);
            // A table that is not a TRepWidget casts to null, and the line then goes without the
            // expressions.
            auto* widget2 = dynamic_cast<TRepWidget*>(d.m_table2);
            // Both fields must exist because each expression is looked up by its own side's field
            // id; the two ids may differ between the copies.
            if ((d.m_fieldDiffFlag & TFieldDiff::DIFF_EXPRESSION) != 0 && widget1 != nullptr &&
                widget2 != nullptr && d.m_field1 != nullptr && d.m_field2 != nullptr)
                text += " (\"" + widget1->getExpression(d.m_field1->m_fieldId).toUtf8() +
                        "\" in the original, \"" + widget2->getExpression(d.m_field2->m_fieldId).toUtf8() +
                        "\" in the copy)";
            c.add(text);
        }
        // Done outside the test of the field's own flag, so a field that is otherwise alike still
        // has its differing attributes reported.
        c.each(d.m_fldAttrResults, [&](const TFldAttrDiff& a) {
            if (a.m_fldAttrDiffFlag == 0) return;
            // The second side's name is the fallback for an attribute that has none on the first,
            // as when only the copy holds it.
            const std::string& name =
                a.m_attrName1.isEmpty() ? a.m_attrName2.toUtf8() : a.m_attrName1.toUtf8();
            c.add(std::string(kind) + " " + nameOf(d.m_field1 ? d.m_field1 : d.m_field2) + " attribute " +
                  name + ": " +
                  bitsText(a.m_fldAttrDiffFlag, {{TFldAttrDiff::DIFF_NAME, "name"},
                                                 {TFldAttrDiff::DIFF_DESC, "description"},
                                                 {TFldAttrDiff::DIFF_VALUE, "value"},
                                                 {TFldAttrDiff::DIFF_MISSING, "missing on one side"}}));
        });
    });
}

// Words the metadata-extension domains and the values in them, for tables and mappings alike.
void describeDomains(Collector& c, const RWTPtrOrderedVector<TRepMMDMxtnDomainDiff>* domains) {
    c.each(domains, [&](const TRepMMDMxtnDomainDiff& d) {
        // With an empty name table, any bit other than the missing one is printed in hex.
        if (d.m_domainDiffFlag != 0)
            c.add(pairText("extension domain", d.m_domain1, d.m_domain2, d.m_domainDiffFlag, {}));
        // A domain with no flag of its own is still searched, since a single value in it may
        // differ.
        c.each(d.m_metaExtDiffs, [&](const TRepMMDMetaExtDiff& e) {
            if (e.m_metaExtDiffFlag == 0) return;
            c.add(pairText("extension value", e.m_metaExt1, e.m_metaExt2, e.m_metaExtDiffFlag,
                           {{TRepMMDMetaExtDiff::DIFF_NAME, "name"},
                            {TRepMMDMetaExtDiff::DIFF_DATATYPE, "data type"},
                            {TRepMMDMetaExtDiff::DIFF_VALUE, "value"},
                            {TRepMMDMetaExtDiff::DIFF_MAXLEN, "length"},
                            {TRepMMDMetaExtDiff::DIFF_REUSABLE, "reusable"},
                            {TRepMMDMetaExtDiff::DIFF_DESC, "description"}}));
        });
    });
}

// Shared by tables and mappings. A null record or one without flags adds nothing.
void describeShortcut(Collector& c, const TShortcutDiff* shortcut) {
    if (shortcut == nullptr || shortcut->m_shortcutDiffFlag == 0) return;
    const uint32_t flags = shortcut->m_shortcutDiffFlag;
    const std::string text =
        "shortcut: " + bitsText(flags, {{TShortcutDiff::DIFF_OBJECT, "object"},
                                        {TShortcutDiff::DIFF_FOLDER, "folder"},
                                        {TShortcutDiff::DIFF_REPOSITORY, "repository"},
                                        {TShortcutDiff::DIFF_MISSING, "missing on one side"}});
    // Expected only when the repository is the sole difference. If the folder differs as well, the
    // single line names both and counts as unexpected.
    c.add(text, flags == TShortcutDiff::DIFF_REPOSITORY);
}

// Words everything one run of the table comparer found. It serves whole objects through
// compareTables and the definitions behind a mapping's instances through describeMapping, so it
// must not assume that c.object is a plain object name.
void describeTable(Collector& c, const TDiffResults& r) {
    // The repository bit is split off so that it cannot hide or excuse another difference:
    // repository and name set together give one expected line and one unexpected line, "object:
    // name".
    const uint32_t repository = r.m_diffFlags & TDiffResults::DIFF_REPOSITORY;
    if (repository != 0) c.add("repository (the copy lives in another repository)", true);
    if (const uint32_t flags = r.m_diffFlags & ~repository; flags != 0)
        c.add("object: " + bitsText(flags, {{TDiffResults::DIFF_WIDGET_TYPE, "transformation type"},
                                            {TDiffResults::DIFF_NAME, "name"},
                                            {TDiffResults::DIFF_BUSNAME, "business name"},
                                            {TDiffResults::DIFF_OWNER, "owner"},
                                            {TDiffResults::DIFF_DESC, "description"},
                                            {TDiffResults::DIFF_DBTYPE, "database type"},
                                            {TDiffResults::DIFF_IBMCOMP, "IBM COMP"},
                                            {TDiffResults::DIFF_CODEPAGE, "code page"},
                                            {TDiffResults::DIFF_DBSUBTYPE, "database subtype"},
                                            {TDiffResults::DIFF_CONSTRAINT, "constraint"},
                                            {TDiffResults::DIFF_TABLE_OPTIONS, "table options"},
                                            {TDiffResults::DIFF_REUSABLE, "reusable"},
                                            {TDiffResults::DIFF_INST_NAME, "instance name"},
                                            {TDiffResults::DIFF_INST_DESC, "instance description"},
                                            {TDiffResults::DIFF_ASSOC_DSQ, "associated source qualifier"},
                                            {TDiffResults::DIFF_SHORTCUT, "shortcut"}}));
    // The shortcut and object lines are independent; the object flags can name a shortcut
    // difference while this call gives its details.
    describeShortcut(c, r.m_shortcutDiff);
    if (const TFlatFileDiff* file = r.m_flatFileDiff; file != nullptr && file->m_flatFileDiffFlag != 0) {
        if ((file->m_flatFileDiffFlag & TFlatFileDiff::DIFF_MISSING) != 0) {
            // The import gives a file source that arrives without a description the default one.
            TRepFileDesc defaults;
            // A description found only in the copy is compared with a freshly constructed one, and
            // no difference flag means the copy holds just the defaults. Such a line is expected.
            // One that differs from the defaults, or one found only in the original, stays
            // unexpected.
            const bool byDefault = file->m_file1 == nullptr &&
                                   TFlatFileDiff(&defaults, file->m_file2).getFlatFileDiffFlag() == 0;
            c.add(std::string("flat-file description only in ") +
                      (file->m_file1 == nullptr ? "the copy" : "the original") +
                      (byDefault ? ", the default one an import gives a file source without one" : ""),
                  byDefault);
        } else
            c.add("flat-file description: " +
                  bitsText(file->m_flatFileDiffFlag,
                           {{TFlatFileDiff::DIFF_DELIMITED, "delimited"},
                            {TFlatFileDiff::DIFF_SKIPROWS, "rows skipped"},
                            {TFlatFileDiff::DIFF_DELIMITERS, "delimiters"},
                            {TFlatFileDiff::DIFF_CONSECUTIVE, "consecutive delimiters"},
                            {TFlatFileDiff::DIFF_QUOTE, "quote"},
                            {TFlatFileDiff::DIFF_ESCAPE, "escape"},
                            {TFlatFileDiff::DIFF_KEEP_ESCAPE, "keep escape"},
                            {TFlatFileDiff::DIFF_CODEPAGE, "code page"},
                            {TFlatFileDiff::DIFF_NULL_KIND, "null kind"},
                            {TFlatFileDiff::DIFF_NULL_CHAR, "null character"},
                            {TFlatFileDiff::DIFF_NULL_REPEAT, "null repeat"},
                            {TFlatFileDiff::DIFF_LINE_SEQ, "line sequential"},
                            {TFlatFileDiff::DIFF_PAD_BYTES, "pad bytes"},
                            {TFlatFileDiff::DIFF_FLAG8, "flag 8"}}));
    }
    // The compare type changes only the word that opens the lines: "port" for 3, "field" for the
    // rest.
    describeFields(c, r.m_compareType == 3 ? "port" : "field", r.m_fieldDiffs);
    describeFields(c, "normalizer field", r.m_normalizerFieldDiffs);
    // From here on each list follows one pattern: records without flags are passed over, the
    // others go through pairText with the bit names of their own type. The same value may mean
    // different things in two record types, so the tables cannot be shared.
    c.each(r.m_groupDiffs, [&](const TGroupDiff& d) {
        if (d.m_groupDiffFlag != 0)
            c.add(pairText("group", d.m_group1, d.m_group2, d.m_groupDiffFlag,
                           {{TGroupDiff::DIFF_NAME, "name"},
                            {TGroupDiff::DIFF_DESC, "description"},
                            {TGroupDiff::DIFF_EXPR, "expression"},
                            {TGroupDiff::DIFF_TYPE, "type"},
                            {TGroupDiff::DIFF_ORDER, "order"}}));
    });
    c.each(r.m_objAttrDiffs, [&](const TRepObjAttrDiff& d) {
        if (d.m_objAttrDiffFlag != 0)
            c.add(pairText("attribute", d.m_attr1, d.m_attr2, d.m_objAttrDiffFlag,
                           {{TRepObjAttrDiff::DIFF_NAME, "name"},
                            {TRepObjAttrDiff::DIFF_VALUE, "value"},
                            {TRepObjAttrDiff::DIFF_COMMENTS, "comments"}}));
    });
    c.each(r.m_indexDiffs, [&](const TIndexDiff& d) {
        if (d.m_indexDiffBits != 0)
            c.add(pairText("index", d.m_index1, d.m_index2, d.m_indexDiffBits,
                           {{TIndexDiff::DIFF_NAME, "name"},
                            {TIndexDiff::DIFF_DESC, "description"},
                            {TIndexDiff::DIFF_UNIQUE, "unique"},
                            {TIndexDiff::DIFF_FIELDS, "fields"}}));
    });
    // No bits are named for keywords, so a keyword present on both sides shows its differences in
    // hex.
    c.each(r.m_keyWordDiffs, [&](const TKeyWordDiff& d) {
        if (d.m_keyWordDiffFlag != 0)
            c.add(pairText("keyword", d.m_keyWord1, d.m_keyWord2, d.m_keyWordDiffFlag, {}));
    });
    c.each(r.m_initPropDiffs, [&](const TRepInitPropDiff& d) {
        if (d.m_propDiffFlag != 0)
            c.add(pairText("property", d.m_prop1, d.m_prop2, d.m_propDiffFlag,
                           {{TRepInitPropDiff::DIFF_INDEX, "index"},
                            {TRepInitPropDiff::DIFF_NAME, "name"},
                            {TRepInitPropDiff::DIFF_VALUE, "value"},
                            {TRepInitPropDiff::DIFF_DESC, "description"},
                            {TRepInitPropDiff::DIFF_USERDEF, "user-defined"}}));
    });
    // Both lists hold the same record type and get the same wording, so a source instance recorded
    // in both is reported twice.
    for (const auto* list : {r.m_srcInstanceDiffs, r.m_assocSrcInstanceDiffs})
        c.each(list, [&](const TSourceInstanceDiff& d) {
            if (d.m_srcInstanceDiffFlag != 0)
                c.add(pairText("source instance", d.m_instance1, d.m_instance2, d.m_srcInstanceDiffFlag, {}));
        });
    describeDomains(c, r.m_domainDiffs);
}

// The instance's own name rather than that of its definition; "?" stands in for a null instance.
std::string instanceName(const TWidgetInstance* instance) {
    return instance != nullptr ? instance->getInstanceName().toUtf8() : "?";
}

// Words the result of the mapping comparer: the mapping itself, its shortcut, instances,
// variables, load groups and extension domains. The validity of each side is spelled out only when
// that bit is set and both mappings are there to ask.
void describeMapping(Collector& c, const TMapDiffResults& r) {
    if (r.m_mappingDiffFlag != 0)
        c.add("mapping: " +
              bitsText(r.m_mappingDiffFlag, {{TMapDiffResults::DIFF_NAME, "name"},
                                             {TMapDiffResults::DIFF_DESC, "description"},
                                             {TMapDiffResults::DIFF_VALID, "validity"}}) +
              ((r.m_mappingDiffFlag & TMapDiffResults::DIFF_VALID) != 0 && r.m_mapping1 != nullptr &&
                       r.m_mapping2 != nullptr
                   ? std::string(" (") + (r.m_mapping1->isValid() ? "valid" : "invalid") +
                         " in the original, " + (r.m_mapping2->isValid() ? "valid" : "invalid") +
                         " in the copy)"
                   : std::string()));
    describeShortcut(c, r.m_shortcutDiff);
    c.each(r.m_instanceDiffs, [&](const TInstanceDiff& d) {
        if (d.m_instanceDiffFlag == 0) return;
        // The original's instance names the line when there is one, else the copy's.
        const TWidgetInstance* one = d.m_instance1 != nullptr ? d.m_instance1 : d.m_instance2;
        if ((d.m_instanceDiffFlag & TInstanceDiff::DIFF_MISSING) != 0) {
            c.add("instance " + instanceName(one) +
                  (d.m_instance1 == nullptr ? " only in the copy" : " only in the original"));
            // A one-sided instance has no counterpart, so there are no links or definitions left
            // to compare.
            return;
        }
        // This line is unexpected in its own right, even if the nested comparison below finds only
        // a difference of repository.
        c.add("instance " + instanceName(one) + ": " +
              bitsText(d.m_instanceDiffFlag, {{TInstanceDiff::DIFF_DEFINITION, "definition"},
                                              {TInstanceDiff::DIFF_INPUT_LINKS, "input links"},
                                              {TInstanceDiff::DIFF_OUTPUT_LINKS, "output links"}}));
        // What differs in the two definitions, in full, where the comparer takes their kind.
        const TRepTable* definition = d.m_instance1 != nullptr ? d.m_instance1->getWidget() : nullptr;
        // 0 stands both for an instance without a definition and for a definition of a kind the
        // table comparer does not take; either way the line above is all that is reported.
        const uint32_t type =
            definition != nullptr ? TCompareTableObjects::getComparableType(definition->getObjectType()) : 0;
        // A type other than 0 already proves that m_instance1 and its definition exist, so only
        // the second instance is still tested.
        if ((d.m_instanceDiffFlag & TInstanceDiff::DIFF_DEFINITION) != 0 && type != 0 &&
            d.m_instance2 != nullptr) {
            // The comparer is given the two instances, not their definitions. It stays in scope
            // until describeTable has finished with the result.
            TCompareTableObjects definitions(type, d.m_instance1, d.m_instance2, 0);
            // No result is not an error here, unlike in compareTables: the "definition" line has
            // already recorded that the two differ.
            if (const TDiffResults* inner = definitions.compareObjects()) {
                // The nested collector writes to the same vector under a longer name. For an
                // instance SQ_ORDERS of m_orders the lines are headed "m_orders: instance
                // SQ_ORDERS".
                Collector nested{c.object + ": instance " + instanceName(one), c.out};
                describeTable(nested, *inner);
            }
        }
    });
    c.each(r.m_mapVarDiffs, [&](const TMapVarDiff& d) {
        if (d.m_varDiffFlag != 0)
            c.add(pairText("variable", d.m_variable1, d.m_variable2, d.m_varDiffFlag,
                           {{TMapVarDiff::DIFF_NAME, "name"},
                            {TMapVarDiff::DIFF_KIND, "kind"},
                            {TMapVarDiff::DIFF_DATATYPE, "data type"},
                            {TMapVarDiff::DIFF_PRECISION, "precision"},
                            {TMapVarDiff::DIFF_SCALE, "scale"},
                            {TMapVarDiff::DIFF_DESC, "description"},
                            {TMapVarDiff::DIFF_AGGREGATION, "aggregation"},
                            {TMapVarDiff::DIFF_DEFAULT, "default value"}}));
    });
    // Decided by the two pointers and m_sameOrder, not by a flag word. A group on one side only is
    // reported as such, and its order is not looked at.
    c.each(r.m_loadGroupDiffs, [&](const TLoadGroupDiff& d) {
        if (d.m_loadGroup1 == nullptr || d.m_loadGroup2 == nullptr)
            c.add("target load group only in " +
                  std::string(d.m_loadGroup1 == nullptr ? "the copy" : "the original"));
        else if (!d.m_sameOrder)
            c.add("target load order");
    });
    describeDomains(c, r.m_domainDiffs);
}

// Returns 1 when the comparison ran, with or without differences, and -1 with why set when it did
// not. Each failure test comes before describeTable, so a failed call appends nothing to the
// collector.
int compareTables(uint32_t type, TRepTable* mine, TRepTable* theirs, Collector& c, std::string& why) {
    // The callers cast the second object to the first one's type, so null here means that the cast
    // failed.
    if (theirs == nullptr) {
        why = "the copy of " + c.object + " is of another kind";
        return -1;
    }
    TCompareTableObjects comparer(type, mine, theirs, 0);
    const TDiffResults* results = comparer.compareObjects();
    if (results == nullptr) {
        why = "the table comparer gave no result for " + c.object;
        return -1;
    }
    // A result can exist although the extension domains were not read. It is rejected whole,
    // because describing it could pass off unread domains as equal.
    if (comparer.getDiffExceptionCode() != 0) {
        why = "the metadata-extension domains of " + c.object + " could not be read";
        return -1;
    }
    describeTable(c, *results);
    return 1;
}

// Follows the same contract as compareTables: 1 when compared, -1 with why set, and nothing
// appended on failure.
int compareMappings(TLoaderMapping* mine, TLoaderMapping* theirs, Collector& c, std::string& why) {
    // Null comes either from a failed cast of the second object or from a mapplet whose getMapping
    // gives none.
    if (mine == nullptr || theirs == nullptr) {
        why = c.object + " has no mapping on one side";
        return -1;
    }
    TCompareMappings comparer(mine, theirs);
    const TMapDiffResults* results = comparer.compareMappings();
    if (results == nullptr) {
        why = "the mapping comparer gave no result for " + c.object;
        return -1;
    }
    if (comparer.getDiffExceptionCode() != 0) {
        why = "the metadata-extension domains of " + c.object + " could not be read";
        return -1;
    }
    describeMapping(c, *results);
    return 1;
}

}  // namespace

// The type of mine alone selects the branch, and theirs is then cast to that same type; a pair of
// unlike kinds thus ends as -1, not as a list of differences.
int compareStoredContents(TRepositObject* mine, TRepositObject* theirs, std::vector<ContentDifference>& out,
                          std::string& why) {
    // Built before the null test because the message below takes its name from it; a null first
    // object is called "?".
    Collector c{mine != nullptr ? mine->getDispName().toUtf8() : std::string("?"), out};
    if (mine == nullptr || theirs == nullptr) {
        why = "nothing to compare for " + c.object;
        return -1;
    }
    if (auto* source = dynamic_cast<TRepSource*>(mine))
        return compareTables(TCompareTableObjects::CMP_SOURCES, source, dynamic_cast<TRepSource*>(theirs), c,
                             why);
    if (auto* target = dynamic_cast<TRepTarget*>(mine))
        return compareTables(TCompareTableObjects::CMP_TARGETS, target, dynamic_cast<TRepTarget*>(theirs), c,
                             why);
    // A mapplet's ports, then the mapping inside it.
    if (auto* mapplet = dynamic_cast<TMappletWidget*>(mine)) {
        // Null if theirs is not a mapplet. compareTables answers that with -1, so the mapping step
        // below is reached only with both mapplets at hand.
        auto* other = dynamic_cast<TMappletWidget*>(theirs);
        // Port differences already appended stay in out if the mapping comparison then fails, so
        // on -1 the caller may find a partial list.
        if (compareTables(TCompareTableObjects::CMP_WIDGETS, mapplet, other, c, why) < 0) return -1;
        // The result of this second step is returned alone, so a mapplet counts as one compared
        // object in a caller that adds up the results, although two comparers ran.
        return compareMappings(mapplet->getMapping(), other != nullptr ? other->getMapping() : nullptr, c,
                               why);
    }
    // Mapplets have returned by now. This test must stay below theirs, or a mapplet that also
    // passes this cast would have its ports compared and its mapping left out.
    if (auto* widget = dynamic_cast<TRepWidget*>(mine))
        return compareTables(TCompareTableObjects::CMP_WIDGETS, widget, dynamic_cast<TRepWidget*>(theirs), c,
                             why);
    if (auto* mapping = dynamic_cast<TLoaderMapping*>(mine))
        return compareMappings(mapping, dynamic_cast<TLoaderMapping*>(theirs), c, why);
    // Another kind of object is not a failure: 0 leaves both why and the caller's count of
    // compared objects as they were.
    return 0;
}
