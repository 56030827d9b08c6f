// The comparisons of what paired objects own: fields of sources and targets, ports of
// transformations and mapplets, initialisation properties, and the variables and instances of
// mappings and mapplets. A list-level member fetches the elements of both folders once and hands
// each owner pair to an element-level member, which merges the two sorted lists in one pass.

#include <algorithm>

#include "reposit/compare/cmpmgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"

namespace {

// Above this many ids a list is not handed to the host: it fetches the whole folder instead.
constexpr size_t kMaxListedIds = 32;

// The object kind of what an instance stands for: source, target or transformation.
int stoodForKind(uint32_t instanceType) {
    // These are the id-map kinds under which the folder-level passes record sources (1), targets
    // (4) and transformations (28); an instance type other than 1 and 2 falls to 28.
    return instanceType == 1 ? 1 : instanceType == 2 ? 4 : 28;
}

}  // namespace

// One list-level member: its fetches, messages, owner ids and element comparison.
struct TCompareManager::ElementPass {
    using FolderFetch = int (*)(ICompareFetcher&, unsigned folderId, ElemMap&, int mode,
                                const RWTValOrderedVector<unsigned>* ids, int isMapplet);
    using OwnerFetch = int (*)(ICompareFetcher&, unsigned ownerId, unsigned version, ElemList&);
    using Compare = int (*)(TCompareManager&, unsigned sourceOwner, unsigned targetOwner, ElemList&,
                            ElemList&);
    int heading, mappletHeading;
    int trailer, mappletTrailer;  // 0: none
    // Mapplets' variables and instances belong to the mapplet's mapping, named by the group ids.
    bool mappletOwnedByGroup;
    bool initProps;  // framed by two messages; only transformations that carry the properties
    // Fills a map of owners, each with its element list, for one folder. For the source folder,
    // mode and ids come from chooseElementFetchMode; for the target folder they are 0 and null.
    FolderFetch folderFetch;
    OwnerFetch ownerFetch;
    Compare compare;
};

// Decides how the source folder's elements are read. bulkIds are the owners meant for one
// folder-wide fetch, perObjectIds those that are read one by one later. Mode 3 needs no folder
// fetch, 0 reads the folder without a list, 1 hands over perObjectIds and 2 bulkIds; a list that
// is handed over has 1 to 32 ids. With 5 per-object and 100 bulk ids the answer is 1, with none
// and 100 it is 0, with 40 and 10 it is 2.
int TCompareManager::chooseElementFetchMode(const RWTValOrderedVector<unsigned>& perObjectIds,
                                            const RWTValOrderedVector<unsigned>& bulkIds,
                                            const RWTValOrderedVector<unsigned>*& list) {
    const size_t a = perObjectIds.entries(), b = bulkIds.entries();
    list = nullptr;
    if (b == 0) return 3;
    if (b > kMaxListedIds && (a == 0 || a > kMaxListedIds)) return 0;
    // Within the limit the shorter list wins, and a tie goes to bulkIds: 3 against 10 gives mode
    // 1, 10 against 10 gives mode 2.
    if (b > kMaxListedIds || (a != 0 && a < b)) {
        list = &perObjectIds;
        return 1;
    }
    list = &bulkIds;
    return 2;
}

// Binary search by owner id and version, which needs the map sorted by secObjsInfo's own
// less-than. The entry found stays the map's; null means that the fetch brought nothing for this
// owner version.
secObjsInfo* TCompareManager::findOwner(const ElemMap& map, unsigned ownerId, unsigned ownerVersion) {
    const secObjsInfo key(ownerId, ownerVersion, 0);
    secObjsInfo* const* begin = map.data();
    secObjsInfo* const* end = begin + map.entries();
    auto it = std::lower_bound(begin, end, &key,
                               [](const secObjsInfo* a, const secObjsInfo* b) { return *a < *b; });
    return it != end && **it == key ? *it : nullptr;
}

// Fetches the source elements in the chosen mode and the target elements of the whole folder, then
// walks the paired targets and compares each pair's lists. Needs the partner fields that pairKind
// sets; a target without a partner gets no heading and no element lines. Returns -1 on a failed
// fetch or comparison, with both maps freed and, if a fetch was at fault, the fetcher's error
// copied.
int TCompareManager::runElementPass(const ElementPass& pass, RWTPtrSortedVector<objectInfo>& targets,
                                    RWTValOrderedVector<unsigned>& perObjectIds,
                                    RWTValOrderedVector<unsigned>& bulkIds, int isMapplet) {
    if (!QVASSERT(sourceFetcher != nullptr && targetFetcher != nullptr)) return -1;
    if (pass.initProps) appendMessage(12889);
    const RWTValOrderedVector<unsigned>* list = nullptr;
    const int mode = chooseElementFetchMode(perObjectIds, bulkIds, list);
    ElemMap sourceMap(64), targetMap(64);
    auto fail = [&](const ICompareFetcher& fetcher) {
        copyFetcherError(fetcher);
        sourceMap.clearAndDestroy();
        targetMap.clearAndDestroy();
        return -1;
    };
    // In mode 3 sourceMap stays empty and the loop below falls back on reading single owners.
    // Folder fetches count as failed on -1 only, the owner fetch further down on any non-zero
    // answer.
    if (mode != 3 && pass.folderFetch(*sourceFetcher, sourceFolderId, sourceMap, mode, list, isMapplet) == -1)
        return fail(*sourceFetcher);
    if (pass.folderFetch(*targetFetcher, targetFolderId, targetMap, 0, nullptr, isMapplet) == -1)
        return fail(*targetFetcher);

    const bool byGroup = isMapplet && pass.mappletOwnedByGroup;
    const int heading = isMapplet ? pass.mappletHeading : pass.heading;
    const int trailer = isMapplet ? pass.mappletTrailer : pass.trailer;
    ElemList empty(1);
    for (objectInfo* target : targets) {
        if (!QVASSERT(target != nullptr)) continue;
        if (target->objectId == 0 || target->partnerId == 0) continue;
        if (pass.initProps && target->objectType != 8 && target->objectType != 50 && target->objectType != 97)
            continue;
        append(QvUString::format(qvGetMsg(heading).c_str(), target->name.c_str()));
        // For a mapplet's variables and instances the owner is its mapping, so both ids are
        // switched, while the versions stay those of the mapplet records. recordMappletPair has
        // stored partnerGroupId for this.
        const unsigned sourceOwner = byGroup ? target->partnerGroupId : target->partnerId;
        const unsigned targetOwner = byGroup ? target->groupId : target->objectId;
        secObjsInfo* targetEntry = findOwner(targetMap, targetOwner, target->versionNumber);
        // An owner without an entry has no elements, so each source element is then reported as
        // not found.
        ElemList& targetElements = targetEntry ? targetEntry->elements : empty;
        int rc = 0;
        if (secObjsInfo* sourceEntry = findOwner(sourceMap, sourceOwner, target->partnerVersion)) {
            rc = pass.compare(*this, sourceOwner, targetOwner, sourceEntry->elements, targetElements);
        } else if (target->skipFetch) {
            // skipFetch says that the source was on the bulk list. The bulk fetch brought no entry
            // for it, so its list is taken as empty without asking the host again.
            rc = pass.compare(*this, sourceOwner, targetOwner, empty, targetElements);
        } else {
            // These elements belong to this block and not to sourceMap, so they are freed here,
            // before the comparison's answer is looked at.
            ElemList fetched(64);
            if (pass.ownerFetch(*sourceFetcher, sourceOwner, target->partnerVersion, fetched) != 0) {
                fetched.clearAndDestroy();
                return fail(*sourceFetcher);
            }
            rc = pass.compare(*this, sourceOwner, targetOwner, fetched, targetElements);
            fetched.clearAndDestroy();
        }
        if (rc != 0) {
            sourceMap.clearAndDestroy();
            targetMap.clearAndDestroy();
            return -1;
        }
        if (trailer) appendMessage(trailer);
    }
    sourceMap.clearAndDestroy();
    targetMap.clearAndDestroy();
    if (pass.initProps) appendMessage(12872);
    return 0;
}

// ---- the list-level members ----

int TCompareManager::compareSourceFields(RWTPtrSortedVector<objectInfo>& targets,
                                         RWTValOrderedVector<unsigned>& perObjectIds,
                                         RWTValOrderedVector<unsigned>& bulkIds) {
    // The values fill ElementPass in the order of its fields. The lambdas capture nothing, so they
    // convert to its plain function pointers, and they hide that the fetcher's members differ in
    // their arguments. The folder fetch drops the mapplet flag, which is 0 for this member anyway.
    static const ElementPass pass{12806,
                                  12806,
                                  0,
                                  0,
                                  false,
                                  false,
                                  [](ICompareFetcher& f, unsigned folder, ElemMap& map, int mode,
                                     const RWTValOrderedVector<unsigned>* ids,
                                     int) { return f.fetchSourceFields(folder, map, mode, ids, 0); },
                                  [](ICompareFetcher& f, unsigned owner, unsigned version, ElemList& list) {
                                      return f.fetchSourceFields(owner, version, list);
                                  },
                                  [](TCompareManager& m, unsigned, unsigned, ElemList& s, ElemList& t) {
                                      return m.compareSource(s, t);
                                  }};
    return runElementPass(pass, targets, perObjectIds, bulkIds, 0);
}

int TCompareManager::compareTargetFields(RWTPtrSortedVector<objectInfo>& targets,
                                         RWTValOrderedVector<unsigned>& perObjectIds,
                                         RWTValOrderedVector<unsigned>& bulkIds) {
    static const ElementPass pass{12815,
                                  12815,
                                  0,
                                  0,
                                  false,
                                  false,
                                  [](ICompareFetcher& f, unsigned folder, ElemMap& map, int mode,
                                     const RWTValOrderedVector<unsigned>* ids,
                                     int) { return f.fetchTargetFields(folder, map, mode, ids, 0); },
                                  [](ICompareFetcher& f, unsigned owner, unsigned version, ElemList& list) {
                                      return f.fetchTargetFields(owner, version, list);
                                  },
                                  [](TCompareManager& m, unsigned, unsigned, ElemList& s, ElemList& t) {
                                      return m.compareTarget(s, t);
                                  }};
    return runElementPass(pass, targets, perObjectIds, bulkIds, 0);
}

int TCompareManager::compareWidgetFields(RWTPtrSortedVector<objectInfo>& targets,
                                         RWTValOrderedVector<unsigned>& perObjectIds,
                                         RWTValOrderedVector<unsigned>& bulkIds, int isMapplet) {
    // Ports are owned by the mapplet itself, not by its mapping, so mappletOwnedByGroup is false
    // even though this member also runs for mapplets. The id lists must therefore hold mapplet
    // ids, as mappletElements passes them.
    static const ElementPass pass{12825,
                                  12825,
                                  51312,
                                  51312,
                                  false,
                                  false,
                                  [](ICompareFetcher& f, unsigned folder, ElemMap& map, int mode,
                                     const RWTValOrderedVector<unsigned>* ids, int mapplet) {
                                      // The mapplet flag comes last here, after the constant 0;
                                      // the fetches for variables and instances take it before the
                                      // 0.
                                      return f.fetchWidgetFields(folder, map, mode, ids, 0, mapplet);
                                  },
                                  [](ICompareFetcher& f, unsigned owner, unsigned version, ElemList& list) {
                                      return f.fetchWidgetFields(owner, version, list, 0);
                                  },
                                  [](TCompareManager& m, unsigned so, unsigned to, ElemList& s, ElemList& t) {
                                      return m.compareWidget(so, to, s, t);
                                  }};
    return runElementPass(pass, targets, perObjectIds, bulkIds, isMapplet);
}

int TCompareManager::compareWidgetInitProps(RWTPtrSortedVector<objectInfo>& targets,
                                            RWTValOrderedVector<unsigned>& perObjectIds,
                                            RWTValOrderedVector<unsigned>& bulkIds) {
    // With initProps true the pass is wrapped in messages 12889 and 12872 and lets only object
    // types 8, 50 and 97 through.
    static const ElementPass pass{12871,
                                  12871,
                                  0,
                                  0,
                                  false,
                                  true,
                                  [](ICompareFetcher& f, unsigned folder, ElemMap& map, int mode,
                                     const RWTValOrderedVector<unsigned>* ids,
                                     int) { return f.fetchInitProps(folder, map, mode, ids, 0); },
                                  [](ICompareFetcher& f, unsigned owner, unsigned version, ElemList& list) {
                                      return f.fetchInitProps(owner, version, list);
                                  },
                                  [](TCompareManager& m, unsigned so, unsigned to, ElemList& s, ElemList& t) {
                                      return m.compareInitProps(so, to, s, t);
                                  }};
    return runElementPass(pass, targets, perObjectIds, bulkIds, 0);
}

int TCompareManager::compareMappingVariables(RWTPtrSortedVector<objectInfo>& targets,
                                             RWTValOrderedVector<unsigned>& perObjectIds,
                                             RWTValOrderedVector<unsigned>& bulkIds, int isMapplet) {
    // With mappletOwnedByGroup set, the id lists of a mapplet run have to hold mapping ids, the
    // ones recordMappletPair puts in mappingPerObjectIds and mappingBulkIds. Mapplets differ from
    // mappings in the heading only.
    static const ElementPass pass{12887,
                                  12910,
                                  12888,
                                  12888,
                                  true,
                                  false,
                                  [](ICompareFetcher& f, unsigned folder, ElemMap& map, int mode,
                                     const RWTValOrderedVector<unsigned>* ids, int mapplet) {
                                      return f.fetchMappingVariables(folder, map, mode, ids, mapplet, 0);
                                  },
                                  [](ICompareFetcher& f, unsigned owner, unsigned version, ElemList& list) {
                                      return f.fetchMappingVariables(owner, version, list);
                                  },
                                  [](TCompareManager& m, unsigned so, unsigned to, ElemList& s, ElemList& t) {
                                      return m.compareMappingVariables(so, to, s, t);
                                  }};
    return runElementPass(pass, targets, perObjectIds, bulkIds, isMapplet);
}

int TCompareManager::compareInstances(RWTPtrSortedVector<objectInfo>& targets,
                                      RWTValOrderedVector<unsigned>& perObjectIds,
                                      RWTValOrderedVector<unsigned>& bulkIds, int isMapplet) {
    static const ElementPass pass{12873,
                                  12875,
                                  12874,
                                  12876,
                                  true,
                                  false,
                                  [](ICompareFetcher& f, unsigned folder, ElemMap& map, int mode,
                                     const RWTValOrderedVector<unsigned>* ids, int mapplet) {
                                      return f.fetchMappingInstances(folder, map, mode, ids, mapplet, 0);
                                  },
                                  [](ICompareFetcher& f, unsigned owner, unsigned version, ElemList& list) {
                                      return f.fetchMappingInstances(owner, version, list);
                                  },
                                  [](TCompareManager& m, unsigned so, unsigned to, ElemList& s, ElemList& t) {
                                      return m.compareMappingInstances(so, to, s, t);
                                  }};
    return runElementPass(pass, targets, perObjectIds, bulkIds, isMapplet);
}

// ---- the element merge ----

void TCompareManager::elementMatched(int number, const QvUString& name, bool line) {
    // options.matches is also raised by pairKind, so the total covers objects and their elements.
    // The batcher gets the running total rather than a step, and gets it even when no line is
    // written.
    options.matches++;
    (void)batcher.setCount(297, 6002, options.matches);  // a known sub-code: it cannot fail
    if (line && options.isShowMatches())
        append(options.matchTag + QvUString::format(qvGetMsg(number).c_str(), name.c_str()));
}

void TCompareManager::elementNotFound(int number, const QvUString& name) {
    options.notFound++;
    (void)batcher.setCount(297, 6001, options.notFound);  // a known sub-code: it cannot fail
    if (options.isShowDifferences())
        append(options.notFoundTag + QvUString::format(qvGetMsg(number).c_str(), name.c_str()));
}

// For a line whose text is already formatted, name included; it must not go through format again,
// since a percent sign in the name would be read as a placeholder.
void TCompareManager::elementNotFoundText(const QvUString& text) {
    options.notFound++;
    (void)batcher.setCount(297, 6001, options.notFound);  // a known sub-code: it cannot fail
    if (options.isShowDifferences()) append(options.notFoundTag + text);
}

// Both lists are sorted by object type and name; the target position only moves forward, so a
// pass is linear in the two lengths. byType: only elements of one object type pair.
int TCompareManager::mergeByName(ElemList& sources, ElemList& targets, bool byType,
                                 const std::function<int(secObjElem& source, secObjElem& target)>& pair,
                                 const std::function<void(secObjElem& source)>& alone) {
    // Example: with sources a, c and targets A, b, C, a pairs with A, c steps over b and pairs
    // with C, and b is left for the caller to find through matchedBy. Without byType only names
    // are compared, so they must ascend through the whole list, ignoring case.
    const size_t n = targets.entries();
    size_t j = 0;
    for (secObjElem* source : sources) {
        if (!QVASSERT(source != nullptr)) continue;
        secObjElem* partner = nullptr;
        while (j < n) {
            secObjElem* target = targets[j];
            if (!QVASSERT(target != nullptr)) {
                ++j;
                continue;
            }
            // A difference in type is settled before the names are looked at: a lower source type
            // ends the search, a lower target type is stepped over for good.
            if (byType) {
                if (source->objectType < target->objectType) break;
                if (target->objectType < source->objectType) {
                    ++j;
                    continue;
                }
            }
            const int c = source->name.compareIgnoreCase(target->name);
            // The target sorts after this source, so it is kept for the next source.
            if (c < 0) break;
            // Taken or passed, the target is used up: of two sources with one name, a single
            // target pairs with the first and the second goes to alone.
            ++j;
            if (c == 0) {
                partner = target;
                break;
            }
        }
        if (!partner) {
            alone(*source);
        } else if (pair(*source, *partner) != 0) {
            return -1;
        }
    }
    return 0;
}

// One element-level member: its messages, id-map kind and when a match gets a line.
struct TCompareManager::FieldKind {
    // Says when a match gets its own line: outside a folder deployment, within one only, or in
    // both cases. The count does not depend on it.
    enum MatchLine { kOutsideDeployment, kInDeployment, kAlways };
    int match, notFound, twoWay;
    const QvUChar* twoWayText;  // used instead of twoWay when set
    // Kind under which setNewId records the pair; 10001, the instances, also makes the merge
    // compare object types.
    int kind;
    bool parents;  // the owner ids are recorded as parent ids
    MatchLine line;
};

// Shared body of the element comparisons. Merges the lists, counts and records each pair, marks
// the target through matchedBy, and then, in a two-way comparison, reports the targets still at 0.
// The owner ids matter only when k.parents is set. extra runs last for a pair, and a non-zero
// answer from it ends the merge with -1 before the two-way lines.
int TCompareManager::mergeFields(const FieldKind& k, unsigned sourceOwner, unsigned targetOwner,
                                 ElemList& sources, ElemList& targets,
                                 const std::function<int(secObjElem&, secObjElem&)>& extra) {
    // Example: with isDeployFolders 1, matching fields and ports are counted without a line, while
    // variables and instances get theirs if matches are shown at all.
    const bool line =
        k.line == FieldKind::kAlways ||
        (k.line == FieldKind::kInDeployment ? options.isDeployFolders != 0 : options.isDeployFolders == 0);
    auto pair = [&](secObjElem& source, secObjElem& target) {
        elementMatched(k.match, source.name, line);
        if (k.parents) {
            // An instance record also carries the id of what it stands for, held in elementKind,
            // and its object type.
            const bool instance = k.kind == 10001;
            setNewId(k.kind, source.elementId, target.elementId, source.name.c_str(), sourceOwner,
                     targetOwner, 0, instance ? source.elementKind : 0, instance ? source.objectType : 0);
        } else {
            setNewId(k.kind, source.elementId, target.elementId, source.name.c_str());
        }
        // The two-way loop reads 0 as unpaired, so this depends on source element ids being
        // non-zero.
        target.matchedBy = source.elementId;
        return extra ? extra(source, target) : 0;
    };
    auto alone = [&](secObjElem& source) { elementNotFound(k.notFound, source.name); };
    if (mergeByName(sources, targets, k.kind == 10001, pair, alone) != 0) return -1;
    if (!options.isTwowayCompare()) return 0;
    for (secObjElem* target : targets) {
        if (!target || target->matchedBy != 0) continue;
        if (k.twoWayText)
            elementNotFoundText(QvUString::format(k.twoWayText, target->name.c_str()));
        else
            elementNotFound(k.twoWay, target->name);
    }
    return 0;
}

int TCompareManager::compareSource(ElemList& sources, ElemList& targets) {
    // Positional values: match, notFound, twoWay, twoWayText, kind, parents, line. Field ids are
    // recorded without their owners, so 0 is passed for both.
    static const FieldKind k{12799, 12800, 12800, nullptr, 2, false, FieldKind::kOutsideDeployment};
    return mergeFields(k, 0, 0, sources, targets, nullptr);
}

int TCompareManager::compareTarget(ElemList& sources, ElemList& targets) {
    // This kind brings its own two-way text, so the 0 in place of a message number is not looked
    // up.
    static const FieldKind k{12808,
                             12809,
                             0,
                             u"No match found for target table field: %s. \n",
                             5,
                             false,
                             FieldKind::kOutsideDeployment};
    return mergeFields(k, 0, 0, sources, targets, nullptr);
}

int TCompareManager::compareWidget(unsigned sourceOwnerId, unsigned targetOwnerId, ElemList& sources,
                                   ElemList& targets) {
    static const FieldKind k{12817, 12819, 12819, nullptr, 10000, true, FieldKind::kOutsideDeployment};
    return mergeFields(k, sourceOwnerId, targetOwnerId, sources, targets, nullptr);
}

int TCompareManager::compareInitProps(unsigned sourceOwnerId, unsigned targetOwnerId, ElemList& sources,
                                      ElemList& targets) {
    static const FieldKind k{12881, 12882, 12882, nullptr, 10003, true, FieldKind::kOutsideDeployment};
    return mergeFields(k, sourceOwnerId, targetOwnerId, sources, targets, nullptr);
}

int TCompareManager::compareMappingVariables(unsigned sourceOwnerId, unsigned targetOwnerId,
                                             ElemList& sources, ElemList& targets) {
    static const FieldKind k{12879, 12880, 12880, nullptr, 10002, true, FieldKind::kInDeployment};
    return mergeFields(k, sourceOwnerId, targetOwnerId, sources, targets, nullptr);
}

int TCompareManager::compareMappingInstances(unsigned sourceOwnerId, unsigned targetOwnerId,
                                             ElemList& sources, ElemList& targets) {
    // Pairs instances by type and name, then lets standsFor record the objects behind them. Kind
    // 10001 makes mergeByName pair equal object types only, so the kind worked out from the source
    // holds for the target too.
    static const FieldKind k{12877, 12878, 12878, nullptr, 10001, true, FieldKind::kAlways};
    auto standsFor = [this](secObjElem& source, secObjElem& target) {
        const int kind = stoodForKind(source.objectType);
        // Outside non-reusable mode each pair maps the object behind the source instance to the
        // one behind the target; elementKind is that object's id.
        if (!options.nonReusableMode) {
            setNewId(kind, source.elementKind, target.elementKind, source.name.c_str());
            return 0;
        }
        // Only transformations defined inside the mappings travel with them.
        if (kind != 28 || !isNonReusable(kTargetWidgets, target.elementKind)) return 0;
        // The target's transformation is known to be non-reusable at this point. The source's must
        // be so as well, or matchSrcRWidget must accept its id and name; otherwise the instance
        // pair stands but no ids are recorded for the transformations.
        if (isNonReusable(kSourceWidgets, source.elementKind) ||
            matchSrcRWidget(source.elementKind, source.name))
            setNewId(kind, source.elementKind, target.elementKind, source.name.c_str());
        return 0;
    };
    return mergeFields(k, sourceOwnerId, targetOwnerId, sources, targets, standsFor);
}
