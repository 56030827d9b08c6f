#pragma once
// The work behind the repository's extension-subtype listings and two small tree walks, written
// once over the element classes they serve. The repository's members call these with its own
// lists and fill operations; the element classes provide the accessors used here.
//
// Extension definitions: getObjectType(), getObjectSubType(), getName().
// Extension links:       getExtType(), getExtSubtype(), getBitOptions().
// Results:               default-constructible, with setObjectType, setObjectSubType, setName,
//                        setBitOptions.

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"

namespace repext {

// A list is filled from the host on first use: it must exist, and while it is empty every use
// asks the host again. A non-zero answer from the host fails the caller.
template <class T, class Fill>
[[nodiscard]] int ensureFilled(RWTPtrOrderedVector<T>* list, Fill&& fill) {
    if (!QVASSERT(list != nullptr)) return -1;
    if (list->isEmpty() && fill(*list) != 0) return -1;
    return 0;
}

template <class Result, class Definition>
Result* makeResult(const Definition& definition, unsigned bitOptions) {
    Result* r = new Result();
    r->setObjectType(definition.getObjectType());
    r->setObjectSubType(definition.getObjectSubType());
    r->setName(definition.getName());
    r->setBitOptions(bitOptions);
    return r;
}

// Every definition of one extension object type, in list order.
template <class Result, class Definition, class FillDefinitions>
[[nodiscard]] int listDefinitions(RWTPtrOrderedVector<Result>& out,
                                  RWTPtrOrderedVector<Definition>* definitions,
                                  FillDefinitions&& fillDefinitions, unsigned objectType) {
    out.clearAndDestroy();
    if (ensureFilled(definitions, fillDefinitions) != 0) return -1;
    for (const Definition* d : *definitions) {
        if (!QVASSERT(d != nullptr)) continue;
        if (d->getObjectType() == objectType) out.append(makeResult<Result>(*d, 0));
    }
    return 0;
}

// One result for every link that matches, named after the extension definition it points at and
// carrying the link's option bits. The caller's list is emptied first, whatever follows.
template <class Result, class Definition, class Link, class FillDefinitions, class FillLinks, class Match,
          class FindDefinition>
[[nodiscard]] int listLinked(RWTPtrOrderedVector<Result>& out, RWTPtrOrderedVector<Definition>* definitions,
                             FillDefinitions&& fillDefinitions, RWTPtrOrderedVector<Link>* links,
                             FillLinks&& fillLinks, Match&& match, FindDefinition&& findDefinition) {
    out.clearAndDestroy();
    if (ensureFilled(definitions, fillDefinitions) != 0) return -1;
    if (ensureFilled(links, fillLinks) != 0) return -1;
    for (const Link* link : *links) {
        if (!QVASSERT(link != nullptr)) continue;
        if (!match(*link)) continue;
        const Definition* definition = findDefinition(link->getExtType(), link->getExtSubtype());
        if (!QVASSERT(definition != nullptr)) continue;
        out.append(makeResult<Result>(*definition, link->getBitOptions()));
    }
    return 0;
}

// The extension object type of template extensions: the only kind a template lists.
inline constexpr unsigned kTemplateExtensionType = 100;

// Database-type links (getDbType()) of one database type and extension object type.
template <class Result, class Definition, class Link, class FillDefinitions, class FillLinks,
          class FindDefinition>
[[nodiscard]] int listForDbType(RWTPtrOrderedVector<Result>& out,
                                RWTPtrOrderedVector<Definition>* definitions,
                                FillDefinitions&& fillDefinitions, RWTPtrOrderedVector<Link>* links,
                                FillLinks&& fillLinks, FindDefinition&& findDefinition, unsigned dbType,
                                unsigned extensionType) {
    return listLinked(
        out, definitions, fillDefinitions, links, fillLinks,
        [&](const Link& l) { return l.getDbType() == dbType && l.getExtType() == extensionType; },
        findDefinition);
}

// Template links (getTemplateId()) of one template; links of any other extension type are passed over.
template <class Result, class Definition, class Link, class FillDefinitions, class FillLinks,
          class FindDefinition>
[[nodiscard]] int listForTemplate(RWTPtrOrderedVector<Result>& out,
                                  RWTPtrOrderedVector<Definition>* definitions,
                                  FillDefinitions&& fillDefinitions, RWTPtrOrderedVector<Link>* links,
                                  FillLinks&& fillLinks, FindDefinition&& findDefinition,
                                  unsigned templateId) {
    return listLinked(
        out, definitions, fillDefinitions, links, fillLinks,
        [&](const Link& l) {
            return l.getExtType() == kTemplateExtensionType && l.getTemplateId() == templateId;
        },
        findDefinition);
}

// Transformation-type links (getWidgetType()) of one transformation type.
template <class Result, class Definition, class Link, class FillDefinitions, class FillLinks,
          class FindDefinition>
[[nodiscard]] int listForWidget(RWTPtrOrderedVector<Result>& out,
                                RWTPtrOrderedVector<Definition>* definitions,
                                FillDefinitions&& fillDefinitions, RWTPtrOrderedVector<Link>* links,
                                FillLinks&& fillLinks, FindDefinition&& findDefinition, unsigned widgetType) {
    return listLinked(
        out, definitions, fillDefinitions, links, fillLinks,
        [&](const Link& l) { return l.getWidgetType() == widgetType; }, findDefinition);
}

// Hangs every component and sub-folder that names folder as its parent under it, then does the
// same for each sub-folder through recurse (the repository's virtual slot). A null element of
// either list fails; children attached before a failure stay attached.
//   Folder:    getId(), getParentId(), attachChild(Folder*), attachChild(Component*)
//   Component: getFolderId()
template <class Folder, class Component, class Recurse>
[[nodiscard]] int organizeSubTree(Folder* folder, RWTPtrOrderedVector<Folder>& folders,
                                  RWTPtrOrderedVector<Component>& components, Recurse&& recurse) {
    if (folder == nullptr) return 0;
    for (Component* c : components) {
        if (c == nullptr) return -1;
        if (c->getFolderId() == folder->getId()) folder->attachChild(c);
    }
    for (Folder* f : folders) {
        if (f == nullptr) return -1;
        if (f->getParentId() != folder->getId()) continue;
        folder->attachChild(f);
        if (recurse(f, folders, components) != 0) return -1;
    }
    return 0;
}

// Visits a source tree depth first, each source's next source (and everything below it) before
// its child source. Iterative, so a long chain of sources cannot exhaust the stack. Stops at the
// first non-zero answer of visit and returns it.
//   Source: getNextSource(), getChildSource()
template <class Source, class Visit>
int walkSources(Source* first, Visit&& visit) {
    RWTPtrOrderedVector<Source> pending;
    if (first) pending.append(first);
    while (!pending.isEmpty()) {
        Source* s = pending.removeLast();
        if (int rc = visit(s); rc != 0) return rc;
        if (Source* child = s->getChildSource()) pending.append(child);
        if (Source* next = s->getNextSource()) pending.append(next);
    }
    return 0;
}

}  // namespace repext
