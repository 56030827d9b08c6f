// Ids of a transformation and its deep copy: the ids a new transformation draws before its save,
// the engine's count and set passes, the copy of everything a transformation owns, the status
// reset after a save and the port dependencies.

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "reposit/cache/cachemgr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"

namespace {

// Id sequences: their numbers in the engine's maps and their names in the repository.
constexpr uint32_t kSeqSource = 1;
constexpr uint32_t kTwcopySeqSourceField = 2;
constexpr uint32_t kSeqExpression = 27;
constexpr uint32_t kSeqWidget = 28;
constexpr uint32_t kSeqFile = 49;
constexpr const char* kSeqNameWidget = "WIDGETSEQ";
constexpr const char* kSeqNameExpression = "EXPRSEQ";
// Ports are a sub-sequence of the transformation's entry.
constexpr uint32_t kSubSeqPorts = 1000;
// Copy flag: ids stay as they are.
constexpr uint32_t kCopyKeepIds = 0x100000;

// Initial capacity of the port, added-port and evaluation lists that a copy creates.
constexpr size_t kTwcopyAddedRoom = 64;
constexpr size_t kDepRoom = 10;

using PortsByName = std::unordered_map<QvUString, TWidgetField*, QvUStringNoCaseHash, QvUStringNoCaseEqual>;

// The first live port of each name, ignoring case, as a scan from the front would find it.
PortsByName livePortsByName(const TWidgetFieldList* ports) {
    // emplace leaves an existing key alone, so of live ports "Amt" and "AMT" the one nearer the
    // front is kept. The map points at ports the list still owns; a null list gives an empty map.
    PortsByName index;
    if (ports == nullptr) return index;
    index.reserve(ports->entries());
    for (TWidgetField* p : *ports)
        if (!p->isDeleted()) index.emplace(p->m_name, p);
    return index;
}

}  // namespace

// ---- ids outside a copy ----

int TRepWidget::assignIds(TCacheManager* cacheManager) {
    // The transformation's own id must be settled first, because ports and evaluation objects
    // store it as their owner's id. Ids that are already non-zero are kept, so a repeated call
    // draws only what is missing.
    if (!QVASSERT(m_repository != nullptr)) return -1;
    if (m_shortcut != nullptr) {
        // A shortcut's project id comes from the repository the shortcut names, not from the one
        // this object is in.
        if (TRepositoryBase* repository = m_shortcut->getRepository(); QVASSERT(repository != nullptr))
            m_shortcut->m_subjectId = repository->getProjId();
    } else {
        m_subjectId = m_repository->getProjId();
    }
    if (m_objectId == 0) {
        QVASSERT(m_shortcut == nullptr);
        if (drawSequence(cacheManager, m_repository, kSeqNameWidget, 1, m_objectId) != 0) {
            // Back to 0, the mark for "no id yet", so that a later call draws again.
            m_objectId = 0;
            return -1;
        }
        // A saved root object not marked new would look fetched: the save refuses it.
        if (!isNew() && isReusable()) setUnstoredOwnId(1);
    }
    if (m_versionNumber == 0) setVersionNumber(1, 0);
    if (m_shortcut != nullptr && m_shortcut->assignIds(nullptr) != 0) return -1;
    fixVersionProps();
    if (m_flatFile != nullptr) {
        // The file needs its repository before it can get ids, and its file id can be taken over
        // only after that.
        m_flatFile->changeReposit(m_repository);
        if (m_flatFile->assignIds(nullptr) != 0) return -1;
        m_fileId = m_flatFile->getFileId();
        m_flatFile->setFolderId(m_subjectId);
    } else {
        m_fileId = 0;
    }
    assignWidgetFieldIds(cacheManager);
    // Evaluation objects left without ids cannot be saved: the failed draw fails the whole.
    const int evals = assignEvalIds(cacheManager);
    // Groups and attribute definitions are still numbered when the draw for evaluation objects has
    // failed; the failure is reported at the end.
    if (m_groups != nullptr && !m_groups->isEmpty()) assignWidgetGroupIds(cacheManager);
    if (m_fieldAttrDefs != nullptr) assignFieldAttrDefIds(cacheManager);
    return evals == 0 ? 0 : -1;
}

int TRepWidget::assignWidgetFieldIds(TCacheManager*) {
    if (m_ports == nullptr) return 0;
    for (TWidgetField* port : *m_ports) {
        if (!QVASSERT(port != nullptr)) continue;
        if (port->m_fieldId == 0) port->m_fieldId = nextFieldId();
        // The owner's id is refreshed on every port, also on those that had an id. The attributes
        // come last because the port's own id must be fixed by then.
        port->m_tableId = m_objectId;
        port->assignFieldIdToAttrs();
    }
    return 0;
}

// Counts the objects without an id and draws the ids in one request. With five objects, two of
// them at 0, and a draw that yields 301, those two get 301 and 302 in list order.
int TRepWidget::assignEvalIds(TCacheManager* cacheManager) {
    if (m_evalObjects == nullptr) return 0;
    unsigned missing = 0;
    for (TEvalObject* e : *m_evalObjects) {
        // Done for every object before the early return, so the owner's id is right even when no
        // id has to be drawn.
        e->m_widgetId = m_objectId;
        if (e->m_expressionId == 0) ++missing;
    }
    if (missing == 0) return 0;
    if (!QVASSERT(m_repository != nullptr || cacheManager != nullptr)) return -1;
    uint32_t next = 0;
    if (drawSequence(cacheManager, m_repository, kSeqNameExpression, missing, next) != 0) return -1;
    for (TEvalObject* e : *m_evalObjects)
        if (e->m_expressionId == 0) e->m_expressionId = next++;
    return 0;
}

int TRepWidget::assignWidgetGroupIds(TCacheManager*) {
    if (m_groups == nullptr) return 0;
    for (TTableGroup* group : *m_groups) {
        if (!QVASSERT(group != nullptr)) continue;
        if (group->getId() == 0) group->setId(nextGroupId());
        group->setTable(this);
    }
    return 0;
}

// An attribute id is simply the position in the list, rewritten at each call: three definitions
// get 0, 1 and 2, deleted ones included. Taking one out therefore shifts the ids of those behind
// it at the next call.
int TRepWidget::assignFieldAttrDefIds(TCacheManager*) {
    if (m_fieldAttrDefs == nullptr) return 0;
    uint32_t position = 0;
    for (TWidgetFieldAttrDef* def : *m_fieldAttrDefs) def->m_attrId = position++;
    return 0;
}

// ---- the engine's count pass ----

int TRepWidget::countIds(TRepositObject* source, TDeepCopy* copyEngine, int fileArg, int toGlobal,
                         int toLocal) {
    // Tells the engine which old id goes with which new one, for setIds to ask for later. With a
    // source, its ids are paired with this object's. Without one, this object's id is entered with
    // 0 as its partner, except for a shortcut, which is paired with itself.
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    TRepWidget* from = nullptr;
    if (source != nullptr) {
        from = dynamic_cast<TRepWidget*>(source);
        if (!QVASSERT(from != nullptr)) return 0;
    } else if (m_shortcut != nullptr) {
        from = this;
        // Both direction flags are passed by address, so the calls below work with whatever values
        // they have after this one.
        copyEngine->shouldRemoveShortcut(this, &toGlobal, &toLocal);
    }
    if (from != nullptr)
        copyEngine->addIds(kSeqWidget, from->getObjectId(), getObjectId(), toGlobal, toLocal);
    else
        copyEngine->addIds(kSeqWidget, getObjectId(), 0, toGlobal, toLocal);
    // The file is counted without a source, even when the transformation has one.
    if (m_flatFile != nullptr && m_flatFile->countIds(nullptr, copyEngine, fileArg, toGlobal, toLocal) == 0)
        return 0;
    if (countFieldIds(from, copyEngine) == 0) return 0;
    return countEvalIds(from, copyEngine, fileArg, toGlobal, toLocal);
}

// Pairs ports by name, ignoring case: "Amount" with id 7 here and "AMOUNT" with id 3 in the source
// are entered as 3 to 7. A port without a namesake is paired with its own id, 7 to 7. Having no
// ports is a success.
int TRepWidget::countFieldIds(TRepositObject* source, TDeepCopy* copyEngine) {
    if (!QVASSERT(copyEngine != nullptr) || m_ports == nullptr) return 1;
    auto* from = dynamic_cast<TRepWidget*>(source);
    const PortsByName theirs = livePortsByName(from != nullptr ? from->m_ports : nullptr);
    // Port ids are filed under the source's transformation id, or under this one's when there is
    // no source. setIds looks them up under the id held before the change.
    const uint32_t parent = from != nullptr ? from->getObjectId() : getObjectId();
    for (TWidgetField* port : *m_ports) {
        if (port->isDeleted()) continue;
        uint32_t oldId = port->m_fieldId;
        if (auto hit = theirs.find(port->m_name); hit != theirs.end()) oldId = hit->second->m_fieldId;
        copyEngine->addSubSequenceId(kSeqWidget, parent, kSubSeqPorts, oldId, port->m_fieldId);
    }
    return 1;
}

int TRepWidget::countEvalIds(TRepositObject* source, TDeepCopy* copyEngine, int, int toGlobal, int toLocal) {
    if (!QVASSERT(copyEngine != nullptr) || m_evalObjects == nullptr) return 1;
    auto* from = dynamic_cast<TRepWidget*>(source);
    // Without a source there is nothing to match, so each live object's own id is entered with 0
    // as its partner.
    if (from == nullptr) {
        for (TEvalObject* e : *m_evalObjects)
            if (!e->isDeleted()) copyEngine->addIds(kSeqExpression, e->m_expressionId, 0, toGlobal, toLocal);
        return 1;
    }
    // The source's evaluation object of a port: the first with that output port id.
    const PortsByName theirs = livePortsByName(from->m_ports);
    std::unordered_map<uint32_t, TEvalObject*> theirEvals;
    if (from->m_evalObjects != nullptr)
        for (TEvalObject* e : *from->m_evalObjects) theirEvals.emplace(e->m_outputFieldId, e);
    std::unordered_map<uint32_t, TWidgetField*> ownById;
    if (m_ports != nullptr)
        for (TWidgetField* p : *m_ports)
            if (!p->isDeleted()) ownById.emplace(p->m_fieldId, p);
    // Port ids can differ between the two transformations, so the match goes through the port's
    // name. An object here on output port 7, "Total", leads to the source's port "Total", say id
    // 3, and then to the source's first object on port 3; the two expression ids are entered as a
    // pair. A break in that chain is reported and the object passed over.
    for (TEvalObject* e : *m_evalObjects) {
        if (e->isDeleted()) continue;
        auto own = ownById.find(e->m_outputFieldId);
        if (!QVASSERT(own != ownById.end())) continue;
        auto port = theirs.find(own->second->m_name);
        if (!QVASSERT(port != theirs.end())) continue;
        auto match = theirEvals.find(port->second->m_fieldId);
        if (!QVASSERT(match != theirEvals.end())) continue;
        copyEngine->addIds(kSeqExpression, match->second->m_expressionId, e->m_expressionId, toGlobal,
                           toLocal);
    }
    return 1;
}

// ---- the engine's set pass ----

int TRepWidget::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (!QVASSERT(copyEngine != nullptr) || !QVASSERT(m_repository != nullptr)) return 0;
    // Objects that keep their ids, or that the engine lists as appended, reused or replaced, are
    // left wholly unchanged, and that is a success.
    if ((flags & kCopyKeepIds) != 0 || copyEngine->isAppendedObject(this) ||
        copyEngine->isReusedOrReplacedObject(this))
        return 1;
    // Kept because m_objectId is overwritten next, while the port ids are filed in the engine
    // under the old id.
    const uint32_t oldId = m_objectId;
    m_objectId = copyEngine->getNewObjectId(kSeqWidget, oldId);
    if (m_shortcut != nullptr) {
        TRepositoryBase* repository = m_shortcut->getRepository();
        if (QVASSERT(repository != nullptr)) {
            // The project id is left alone for an object that is itself part of a shortcut; the id
            // and the reference type are still updated.
            if (!m_partOfShortcut) m_shortcut->m_subjectId = repository->getProjId();
            m_shortcut->m_objectId = m_objectId;
            // The kind of reference follows from the new id alone: above kShortcutIdBase is
            // global, the base itself and anything below is local.
            m_shortcut->m_referenceType =
                m_objectId > kShortcutIdBase ? TRepShortCut::REF_GLOBAL : TRepShortCut::REF_LOCAL;
        }
    } else if (!m_partOfShortcut) {
        m_subjectId = m_repository->getProjId();
    }
    if (isGeneratedDSQ()) {
        QVASSERT(m_assocSourceId != 0);
        // A generated source qualifier points at a source, whose id may have changed in the same
        // copy. Its ports follow suit in setFieldIds.
        m_assocSourceId = copyEngine->getNewObjectId(kSeqSource, m_assocSourceId);
    }
    if (m_ports != nullptr && !m_ports->isEmpty()) {
        if (setFieldIds(copyEngine, flags) == 0) return 0;
        if (m_firstFieldId != 0) {
            // Stays 0 when the engine has no entry to write, so the first-port reference is then
            // cleared and does not keep the old id.
            uint32_t mapped = 0;
            copyEngine->getNewSubSequenceId(kSeqWidget, oldId, kSubSeqPorts, m_firstFieldId, &mapped);
            m_firstFieldId = mapped;
        }
    }
    if (m_evalObjects != nullptr && !m_evalObjects->isEmpty() && setEvalIds(copyEngine, flags) == 0) return 0;
    // Mapped even when no file object is attached, since the id can be held without one.
    m_fileId = copyEngine->getNewObjectId(kSeqFile, m_fileId);
    if (m_flatFile != nullptr && m_flatFile->setIds(copyEngine, flags) == 0) return 0;
    fixVersionProps();
    return 1;
}

// Changes what the ports refer to, not their own ids. It must run after the transformation has its
// new id, which is copied into each port.
int TRepWidget::setFieldIds(TDeepCopy* copyEngine, uint32_t) {
    if (m_ports == nullptr) return 1;
    const bool generated = isGeneratedDSQ() != 0;
    for (TWidgetField* port : *m_ports) {
        port->m_tableId = m_objectId;
        if (generated)
            port->m_refSourceFieldId =
                copyEngine->getNewObjectId(kTwcopySeqSourceField, port->m_refSourceFieldId);
    }
    return 1;
}

int TRepWidget::setEvalIds(TDeepCopy* copyEngine, uint32_t) {
    if (m_evalObjects == nullptr) return 1;
    for (TEvalObject* e : *m_evalObjects) {
        // Asks with the old expression id, the value countEvalIds entered, so running this twice
        // would look up an id that is already new.
        e->m_expressionId = copyEngine->getNewObjectId(kSeqExpression, e->m_expressionId);
        e->m_widgetId = m_objectId;
    }
    return 1;
}

// ---- the copy ----

int TRepWidget::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    // The order of the parts matters: ports are copied before evaluation objects, which find their
    // output ports among the new ones. A failure returns 0 at once and leaves the parts copied so
    // far in this object, for its owner to dispose of.
    auto* from = dynamic_cast<TRepWidget*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    // The member-wise part of the table copy leaves the owned lists alone (bitwiseCopy).
    if (TRepTable::copyObject(source, flags, copyEngine) == 0) return 0;
    // Drops the present properties first, so a source without any leaves this object without any
    // too.
    setInitProps(nullptr);
    if (from->m_initProps != nullptr) {
        TRepositObject* made = from->m_initProps->createDeepCopy(flags, copyEngine);
        auto* props = dynamic_cast<TRepInitProps*>(made);
        if (!QVASSERT(props != nullptr)) {
            delete made;
            return 0;
        }
        m_initProps = props;
    }
    if (from->m_ports != nullptr && !from->m_ports->isEmpty() && copyFields(from, flags, copyEngine) == 0)
        return 0;
    if (from->m_evalObjects != nullptr && !from->m_evalObjects->isEmpty() &&
        copyEvals(from, flags, copyEngine) == 0)
        return 0;
    if (from->m_fieldAttrDefs != nullptr && copyWidgetFieldAttrDef(from, flags, copyEngine) == 0) return 0;
    if (from->m_fieldDeps != nullptr && !from->m_fieldDeps->isEmpty()) {
        QVASSERT(m_fieldDeps == nullptr || m_fieldDeps->isEmpty());
        copyWidgetFieldDependencies(from->m_fieldDeps);
    }
    return 1;
}

int TRepWidget::copyFields(TRepWidget* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source->m_ports != nullptr)) return 0;
    if (m_ports == nullptr) m_ports = new TWidgetFieldList(kTwcopyAddedRoom);
    // Both objects holding the same list would make the loop below add to the list it is walking.
    if (!QVASSERT(m_ports != source->m_ports)) return 0;
    std::unordered_set<const TWidgetField*> added;
    // The source's added ports are pointers into its own list. Gathering them in a set lets each
    // copied port be tested quickly and its copy entered in this object's added list.
    if (source->m_addedPorts != nullptr)
        added.insert(source->m_addedPorts->begin(), source->m_addedPorts->end());
    for (TWidgetField* port : *source->m_ports) {
        // Needs a source whose ports are fully numbered and attached, as after assignIds; a single
        // port with id 0 stops the copy.
        if (!QVASSERT(port != nullptr && port->m_fieldId != 0 && port->m_tableId != 0 &&
                      port->getParentWidget() != nullptr))
            return 0;
        TRepositObject* made = port->createDeepCopy(flags, copyEngine);
        auto* copy = dynamic_cast<TWidgetField*>(made);
        if (!QVASSERT(copy != nullptr)) {
            delete made;
            return 0;
        }
        copy->setParentWidget(this);
        // Deleted ports come along: they stay until the copy is saved.
        m_ports->insert(copy);
        if (added.count(port) != 0) {
            if (m_addedPorts == nullptr) m_addedPorts = new TWidgetFieldRefList(kTwcopyAddedRoom);
            // A second reference to a port that m_ports already holds, not another copy.
            m_addedPorts->append(copy);
        }
    }
    return 1;
}

int TRepWidget::copyEvals(TRepWidget* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source->m_evalObjects != nullptr)) return 0;
    if (m_evalObjects == nullptr) m_evalObjects = new TEvalObjectList(kTwcopyAddedRoom);
    // The first port of each id, as the evaluation object's own look-up finds it.
    std::unordered_map<uint32_t, TWidgetField*> portsById;
    if (m_ports != nullptr) {
        portsById.reserve(m_ports->entries());
        for (TWidgetField* p : *m_ports) portsById.emplace(p->m_fieldId, p);
    }
    for (TEvalObject* e : *source->m_evalObjects) {
        if (!QVASSERT(e != nullptr && e->GetRuntimeClass() != nullptr)) return 0;
        // Created through the source object's runtime class, so a derived kind of evaluation
        // object keeps its kind in the copy.
        TObject* made = e->GetRuntimeClass()->CreateObject();
        auto* copy = dynamic_cast<TEvalObject*>(made);
        if (!QVASSERT(copy != nullptr)) {
            delete made;
            return 0;
        }
        copy->m_parent = this;
        // Its output ports are looked up among this transformation's, copied just before.
        if (copy->copyObject(e, flags, copyEngine, &portsById) == 0) {
            // Not yet in the list, so it has to be freed here.
            delete copy;
            return 0;
        }
        m_evalObjects->append(copy);
    }
    return 1;
}

int TRepWidget::copyWidgetFieldAttrDef(TRepWidget* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source->m_fieldAttrDefs != nullptr &&
                  source->m_fieldAttrDefs != m_fieldAttrDefs))
        return 0;
    // The list is made only when the source has entries; with an empty source the loop does not
    // run and a null list here is not touched.
    if (!source->m_fieldAttrDefs->isEmpty() && m_fieldAttrDefs == nullptr)
        m_fieldAttrDefs = new TWidgetFieldAttrDefList(source->m_fieldAttrDefs->entries());
    for (TWidgetFieldAttrDef* def : *source->m_fieldAttrDefs) {
        // Unlike ports, deleted definitions are left behind.
        if (def->isDeleted()) continue;
        TRepositObject* made = def->createDeepCopy(flags, copyEngine);
        auto* copy = dynamic_cast<TWidgetFieldAttrDef*>(made);
        if (!QVASSERT(copy != nullptr)) {
            delete made;
            return 0;
        }
        m_fieldAttrDefs->append(copy);
    }
    return 1;
}

// Every pair becomes a new object, so the two transformations share none and can each delete their
// own.
void TRepWidget::copyWidgetFieldDependencies(const TWidgetFieldDepList* source) {
    if (source == nullptr || source->isEmpty()) return;
    if (m_fieldDeps == nullptr) m_fieldDeps = new TWidgetFieldDepList(kDepRoom);
    // Ports keep their ids in a copy, so the ids are taken over as they are.
    for (const TWidgetFieldDep* dep : *source) m_fieldDeps->insert(new TWidgetFieldDep(*dep));
}

// ---- after a save ----

void TRepWidget::changeStatus() {
    TRepTable::changeStatus();
    if (m_ports != nullptr)
        for (TWidgetField* port : *m_ports) {
            port->setNew(0);
            port->setModified(0);
            // A deleted port is marked saved but stays in the list; taking it out is not done
            // here.
            if (port->isDeleted()) port->setSaved(1);
        }
    if (m_initProps != nullptr) m_initProps->clearStatusFlags();
}

// ---- port dependencies ----

void TRepWidget::addWidgetFieldDependency(uint32_t outputFieldId, uint32_t inputFieldId) {
    if (m_fieldDeps == nullptr) m_fieldDeps = new TWidgetFieldDepList(kDepRoom);
    auto dep = std::make_unique<TWidgetFieldDep>();
    dep->m_outputFieldId = outputFieldId;
    dep->m_inputFieldId = inputFieldId;
    // Ownership stays with dep until the pair is known to be new, so a duplicate is reported and
    // freed on return.
    if (!QVASSERT(!m_fieldDeps->contains(dep.get()))) return;
    m_fieldDeps->insert(dep.release());
}

void TRepWidget::removeWidgetFieldDependency(uint32_t outputFieldId, uint32_t inputFieldId) {
    if (m_fieldDeps == nullptr) return;
    // The probe carries the two ids to search by. The list hands back the matching pair it held,
    // which is a different object and must be deleted here; a pair that is not listed is reported
    // and nothing changes.
    TWidgetFieldDep probe;
    probe.m_outputFieldId = outputFieldId;
    probe.m_inputFieldId = inputFieldId;
    TWidgetFieldDep* held = m_fieldDeps->remove(&probe);
    if (!QVASSERT(held != nullptr)) return;
    delete held;
}
