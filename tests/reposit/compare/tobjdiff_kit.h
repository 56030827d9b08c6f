/*
 * Builds the repository objects that comparer tests feed to TCompareTableObjects, entirely in
 * memory. A DiffHost comes first: it registers two database types, and the builders attach their
 * objects to it through changeReposit. A source, target or transformation is then made with its
 * id, and fields, ports, indexes or expressions are hung on it one by one. Child builders copy the
 * owner's object id at the moment of the call, so the owner must have its final id beforehand.
 * After a comparison, treeIsEmpty tells whether the result holds any listed difference.
 */
#pragma once
// What the table-object comparer tests share: a reference repository that knows two plug-in
// database types whose capabilities the tests choose and that lists metadata-extension domains,
// and builders of sources, targets and transformations with their fields and ports.

#include <memory>
#include <vector>

#include "reposit/compare/tobjdiff.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/tdbtype.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/dbtypes/nrts_testing.h"

namespace tobjdiffkit {

// Two plug-in types for sources and targets: the first supports every gated field property, the
// second all of them except occurs.
constexpr uint32_t kAllCapsType = 310001;
constexpr uint32_t kNoOccursType = 310002;
// Combined, the mask is 0x1720F8. The second type gets it with 0x10 cleared, 0x1720E8, so the
// capabilities of the two types differ in that single bit.
constexpr uint32_t kFieldCaps =
    0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x2000 | 0x10000 | 0x20000 | 0x40000 | 0x100000;

class DiffHost : public TRefRepository {
  public:
    // The types get their capability flags and enter the registry before setDbTypeRegistry passes
    // its address on, so nobody sees a half-filled registry.
    explicit DiffHost(const QvUChar* name) : TRefRepository(name) {
        RWTPtrOrderedVector<TRepDBType> types;
        TRepDBType* all = nrtstest::pluginType(kAllCapsType, 710000, {{1, 12, u"PSTRING"}});
        all->setHasFlags(kFieldCaps);
        TRepDBType* noOccurs = nrtstest::pluginType(kNoOccursType, 710100, {{1, 12, u"PSTRING"}});
        noOccurs->setHasFlags(kFieldCaps & ~0x10u);
        types.append(all);
        types.append(noOccurs);
        registry.appendMMDDBTypes(types);
        setDbTypeRegistry(&registry);
    }
    // The registry member is destroyed after this body has run, so its address is withdrawn here
    // first. The domain vector holds plain pointers and does not delete its elements by itself,
    // hence clearAndDestroy.
    ~DiffHost() override {
        setDbTypeRegistry(nullptr);
        domains.clearAndDestroy();
    }
    DiffHost(const DiffHost&) = delete;
    DiffHost& operator=(const DiffHost&) = delete;

    // Hands out copies of the domains the test put in `domains`, or fails when asked to.
    int fetchMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*& out) override {
        // A requested failure returns before out is touched, so the caller's list stays as it was,
        // null included.
        if (failDomains) return -1;
        // A list is created when the caller passes none; an existing one keeps its entries and the
        // copies go behind them.
        if (out == nullptr) out = new RWTPtrOrderedVector<TRepMMDMxtnDomain>;
        for (TRepMMDMxtnDomain* d : domains) {
            // The caller gets fresh objects because the originals are deleted in the destructor;
            // handing those out would give them two owners.
            auto* copy = new TRepMMDMxtnDomain;
            copy->setName(d->getName());
            copy->setDomainId(d->getDomainId());
            copy->setVendorId(d->getVendorId());
            out->append(copy);
        }
        return 0;
    }

    NRTS registry;
    // Tests append heap objects here and leave them to the host, which deletes them at its end.
    RWTPtrOrderedVector<TRepMMDMxtnDomain> domains;
    bool failDomains = false;
};

// A source held by its own database definition.
struct SourceBox {
    // Owns the definition and, through it, keeps the source reachable; the source member beside it
    // is a plain pointer that the box itself does not delete.
    std::unique_ptr<TRepDBD> dbd;
    TRepSource* source = nullptr;
};

inline SourceBox makeSource(DiffHost& host, const QvUString& name, uint32_t objectId, uint32_t dbType) {
    SourceBox box;
    box.dbd = std::make_unique<TRepDBD>();
    box.dbd->changeReposit(&host);
    box.dbd->setName(u"DBD");
    // The database type is set on the definition, whereas makeTarget writes it into the target
    // itself.
    box.dbd->setDbType(dbType, 0);
    box.source = new TRepSource;
    box.source->changeReposit(&host);
    box.source->setName(name);
    box.source->enableErrorDisplay(0);
    box.source->m_objectId = objectId;
    box.dbd->setSource(box.source);
    return box;
}

// Appends a field after the last child of parent (the top level when parent is null).
inline TSourceField* addSourceField(TRepSource* source, const QvUString& name, uint32_t id,
                                    TSourceField* parent = nullptr) {
    // Neither name nor id is checked for duplicates, so a test can build any clash it wants.
    auto* f = new TSourceField;
    f->m_name = name;
    f->m_fieldId = id;
    f->setParentTable(source);
    f->m_tableId = source->m_objectId;
    f->m_parentField = parent;
    // Siblings form a linked list, started by the parent's m_firstChild or by the source's first
    // field. For an empty source the cast of a null pointer gives null, which leads to the branch
    // that sets the head.
    TSourceField* first =
        parent != nullptr ? parent->m_firstChild : dynamic_cast<TSourceField*>(source->getFirstField());
    if (first == nullptr) {
        if (parent != nullptr)
            parent->m_firstChild = f;
        else
            source->setFirstField(f);
    } else {
        while (first->m_sibling != nullptr) first = first->m_sibling;
        first->m_sibling = f;
    }
    // A field turns into a group as soon as it gets a child; repeating this for later children
    // changes nothing.
    if (parent != nullptr) parent->m_fieldType = TSourceField::ITEM_GROUP;
    return f;
}

inline std::unique_ptr<TRepTarget> makeTarget(DiffHost& host, const QvUString& name, uint32_t objectId,
                                              uint32_t dbType = kAllCapsType) {
    auto target = std::make_unique<TRepTarget>();
    target->changeReposit(&host);
    target->setName(name);
    target->enableErrorDisplay(0);
    target->m_objectId = objectId;
    target->m_dbType = dbType;
    return target;
}

inline TTargetField* addTargetField(TRepTarget& target, const QvUString& name, uint32_t id) {
    auto* f = new TTargetField;
    f->m_name = name;
    f->m_fieldId = id;
    f->m_tableId = target.m_objectId;
    target.appendField(f);
    return f;
}

// Index fields refer to target fields by name alone, and nothing here checks that the target has a
// field so named.
inline TTargetIndex* addIndex(TRepTarget& target, const QvUString& name, uint32_t id,
                              std::initializer_list<const char16_t*> fields) {
    auto* index = new TTargetIndex;
    index->m_name = name;
    index->m_indexId = id;
    for (const char16_t* f : fields) {
        auto* field = new TTargetIndexFld;
        field->m_name = f;
        index->appendIndexField(field);
    }
    target.appendIndex(index);
    return index;
}

template <class W>
std::unique_ptr<W> makeWidget(DiffHost& host, const QvUString& name, uint32_t objectId) {
    auto widget = std::make_unique<W>();
    widget->changeReposit(&host);
    widget->setName(name);
    widget->enableErrorDisplay(0);
    widget->m_objectId = objectId;
    return widget;
}

// Ports get ids 1, 2, ... in the order added.
inline TWidgetField* addPort(TRepWidget& w, const QvUString& name, int portType = 3) {
    auto* p = new TWidgetField;
    // The id is taken from the port count before addField raises it, so the first port gets 1 and
    // the second 2. The port order is set to the same number.
    p->m_fieldId = static_cast<uint32_t>(w.getPorts()->entries() + 1);
    p->m_portOrder = p->m_fieldId;
    p->m_name = name;
    p->m_portType = portType;
    p->m_tableId = w.getObjectId();
    p->setParentWidget(&w);
    w.addField(p);
    return p;
}

// Appends a new expression on each call and ties it to the port by id, so the port must have been
// numbered by addPort first.
inline void setExpression(TRepWidget& w, const TWidgetField* port, const QvUString& text) {
    auto* e = new TEvalObject;
    e->m_expressionId = static_cast<uint32_t>(w.howManyExpressions() + 1);
    e->m_outputFieldId = port->m_fieldId;
    e->m_exprType = 1;
    e->m_expression = text;
    e->m_parent = &w;
    w.addEval(e);
}

// A list that was not created counts as empty, which spares callers a null check.
template <class T>
size_t entries(const RWTPtrOrderedVector<T>* list) {
    return list != nullptr ? list->entries() : 0;
}

// Every list of a tree is empty.
inline bool treeIsEmpty(const TDiffResults& r) {
    // The sizes are added up, so a single entry anywhere makes the sum nonzero. m_diffFlags is
    // left out: a result can carry flags and still count as empty here, which the quick-mode test
    // relies on.
    return entries(r.m_fieldDiffs) + entries(r.m_groupDiffs) + entries(r.m_objAttrDiffs) +
                   entries(r.m_indexDiffs) + entries(r.m_keyWordDiffs) + entries(r.m_initPropDiffs) +
                   entries(r.m_normalizerFieldDiffs) + entries(r.m_srcInstanceDiffs) +
                   entries(r.m_assocSrcInstanceDiffs) + entries(r.m_domainDiffs) ==
               0 &&
           r.m_shortcutDiff == nullptr && r.m_flatFileDiff == nullptr;
}

}  // namespace tobjdiffkit
