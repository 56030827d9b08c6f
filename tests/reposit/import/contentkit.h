// The end-to-end import tests' comparison of an original object with its imported counterpart
// through the library's content comparers: the table-object comparer for sources, targets and
// transformations, the mapping comparer for mappings and for the mapping inside a mapplet. What
// an import changes by design is not a difference: the repository the copy lives in, a renamed
// copy's own name, and the default flat-file description a file source without one is given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "reposit/compare/tmapdiff.h"
#include "reposit/compare/tobjdiff.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"

namespace e2e {

struct ContentCheck {
    std::string object;
    bool renamed = false;
    std::vector<std::string> out;

    void add(const std::string& what, uint32_t flags) {
        if (flags == 0) return;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", flags);
        out.push_back(object + ": " + what + " " + hex);
    }
    template <class List, class Each>
    void each(const List* list, Each each) {
        if (list == nullptr) return;
        for (const auto* record : *list)
            if (record != nullptr) each(*record);
    }
    void shortcut(const TShortcutDiff* diff) {
        if (diff != nullptr && diff->m_shortcutDiffFlag != TShortcutDiff::DIFF_REPOSITORY)
            add("shortcut", diff->m_shortcutDiffFlag);
    }
    void domains(const RWTPtrOrderedVector<TRepMMDMxtnDomainDiff>* list) {
        each(list, [&](const TRepMMDMxtnDomainDiff& d) {
            add("extension domain", d.m_domainDiffFlag);
            each(d.m_metaExtDiffs,
                 [&](const TRepMMDMetaExtDiff& e) { add("extension value", e.m_metaExtDiffFlag); });
        });
    }
    void fields(const char* kind, const RWTPtrOrderedVector<TFieldDiff>* list) {
        each(list, [&](const TFieldDiff& d) {
            const TTableField* one = d.m_field1 != nullptr ? d.m_field1 : d.m_field2;
            const std::string name =
                std::string(kind) + " " + (one != nullptr ? one->getDispName().toUtf8() : "?");
            add(name, d.m_fieldDiffFlag);
            each(d.m_fldAttrResults,
                 [&](const TFldAttrDiff& a) { add(name + " attribute", a.m_fldAttrDiffFlag); });
        });
    }

    void table(const TDiffResults& r) {
        uint32_t ignored = TDiffResults::DIFF_REPOSITORY | (renamed ? TDiffResults::DIFF_NAME : 0u);
        // The shortcut bit stands for the shortcut record, looked at on its own.
        add("object", r.m_diffFlags & ~(ignored | TDiffResults::DIFF_SHORTCUT));
        shortcut(r.m_shortcutDiff);
        if (const TFlatFileDiff* file = r.m_flatFileDiff; file != nullptr && file->m_flatFileDiffFlag != 0) {
            // A file source that arrives without a description gets the default one.
            TRepFileDesc defaults;
            const bool byDefault = (file->m_flatFileDiffFlag & TFlatFileDiff::DIFF_MISSING) != 0 &&
                                   file->m_file1 == nullptr &&
                                   TFlatFileDiff(&defaults, file->m_file2).getFlatFileDiffFlag() == 0;
            if (!byDefault) add("flat-file description", file->m_flatFileDiffFlag);
        }
        fields(r.m_compareType == 3 ? "port" : "field", r.m_fieldDiffs);
        fields("normalizer field", r.m_normalizerFieldDiffs);
        each(r.m_groupDiffs, [&](const TGroupDiff& d) { add("group", d.m_groupDiffFlag); });
        each(r.m_objAttrDiffs, [&](const TRepObjAttrDiff& d) { add("attribute", d.m_objAttrDiffFlag); });
        each(r.m_indexDiffs, [&](const TIndexDiff& d) { add("index", d.m_indexDiffBits); });
        each(r.m_keyWordDiffs, [&](const TKeyWordDiff& d) { add("keyword", d.m_keyWordDiffFlag); });
        each(r.m_initPropDiffs, [&](const TRepInitPropDiff& d) { add("property", d.m_propDiffFlag); });
        for (const auto* list : {r.m_srcInstanceDiffs, r.m_assocSrcInstanceDiffs})
            each(list,
                 [&](const TSourceInstanceDiff& d) { add("source instance", d.m_srcInstanceDiffFlag); });
        domains(r.m_domainDiffs);
    }

    void mapping(const TMapDiffResults& r) {
        add("mapping", r.m_mappingDiffFlag & ~(renamed ? TMapDiffResults::DIFF_NAME : 0u));
        shortcut(r.m_shortcutDiff);
        each(r.m_instanceDiffs, [&](const TInstanceDiff& d) {
            const TWidgetInstance* one = d.m_instance1 != nullptr ? d.m_instance1 : d.m_instance2;
            const std::string name = "instance " + (one != nullptr ? one->getInstanceName().toUtf8() : "?");
            uint32_t flags = d.m_instanceDiffFlag;
            // What differs in the two definitions, in full: under a renamed copy its definitions
            // may be renamed copies too, and their names are then all that differs.
            if ((flags & TInstanceDiff::DIFF_DEFINITION) != 0 && d.m_instance1 != nullptr &&
                d.m_instance2 != nullptr) {
                ContentCheck nested{object + ": " + name, renamed, {}};
                nested.definitions(d.m_instance1->getWidget(), d.m_instance2->getWidget());
                if (renamed && nested.out.empty()) flags &= ~TInstanceDiff::DIFF_DEFINITION;
                out.insert(out.end(), nested.out.begin(), nested.out.end());
            }
            add(name, flags);
        });
        each(r.m_mapVarDiffs, [&](const TMapVarDiff& d) { add("variable", d.m_varDiffFlag); });
        each(r.m_loadGroupDiffs, [&](const TLoadGroupDiff& d) {
            add("target load group",
                d.m_loadGroup1 == nullptr || d.m_loadGroup2 == nullptr || !d.m_sameOrder);
        });
        domains(r.m_domainDiffs);
    }

    void tables(uint32_t type, TRepTable* mine, TRepTable* theirs) {
        if (theirs == nullptr) return out.push_back(object + ": the copy is of another kind");
        TCompareTableObjects comparer(type, mine, theirs, 0);
        const TDiffResults* results = comparer.compareObjects();
        if (results == nullptr || comparer.getDiffExceptionCode() != 0)
            return out.push_back(object + ": the table comparer gave no result");
        table(*results);
    }
    void definitions(TRepTable* mine, TRepTable* theirs) {
        if (mine == nullptr || theirs == nullptr)
            return out.push_back(object + ": no definition on one side");
        const uint32_t type = TCompareTableObjects::getComparableType(mine->getObjectType());
        tables(type != 0 ? type : uint32_t{TCompareTableObjects::CMP_WIDGETS}, mine, theirs);
    }
    void mappings(TLoaderMapping* mine, TLoaderMapping* theirs) {
        if (mine == nullptr || theirs == nullptr) return out.push_back(object + ": no mapping on one side");
        TCompareMappings comparer(mine, theirs);
        const TMapDiffResults* results = comparer.compareMappings();
        if (results == nullptr || comparer.getDiffExceptionCode() != 0)
            return out.push_back(object + ": the mapping comparer gave no result");
        mapping(*results);
    }
};

// One line per difference the comparers find between an original and its imported copy, beyond
// what the import changes by design; a copy named apart from its original is `renamed`. Objects
// of other kinds give one line saying they were not compared.
inline std::vector<std::string> contentDifferences(TRepositObject* mine, TRepositObject* theirs,
                                                   bool renamed) {
    ContentCheck c{mine != nullptr ? mine->getDispName().toUtf8() : std::string("?"), renamed, {}};
    if (mine == nullptr || theirs == nullptr) {
        c.out.push_back(c.object + ": missing");
    } else if (auto* source = dynamic_cast<TRepSource*>(mine)) {
        c.tables(TCompareTableObjects::CMP_SOURCES, source, dynamic_cast<TRepSource*>(theirs));
    } else if (auto* target = dynamic_cast<TRepTarget*>(mine)) {
        c.tables(TCompareTableObjects::CMP_TARGETS, target, dynamic_cast<TRepTarget*>(theirs));
    } else if (auto* mapplet = dynamic_cast<TMappletWidget*>(mine)) {
        auto* other = dynamic_cast<TMappletWidget*>(theirs);
        c.tables(TCompareTableObjects::CMP_WIDGETS, mapplet, other);
        if (other != nullptr) c.mappings(mapplet->getMapping(), other->getMapping());
    } else if (auto* widget = dynamic_cast<TRepWidget*>(mine)) {
        c.tables(TCompareTableObjects::CMP_WIDGETS, widget, dynamic_cast<TRepWidget*>(theirs));
    } else if (auto* mapping = dynamic_cast<TLoaderMapping*>(mine)) {
        c.mappings(mapping, dynamic_cast<TLoaderMapping*>(theirs));
    } else {
        c.out.push_back(c.object + ": not a kind the content comparers take");
    }
    return c.out;
}

}  // namespace e2e
