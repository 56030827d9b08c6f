/*
 * Gives the serializable base class its run-time type records and keeps the process-wide registry
 * that finds a record by class id or class name. A registration object enters its record when it
 * is constructed and takes it out when it is destroyed. The registry keeps the entries in
 * registration order, and beside them a map that names the one record each nonzero id answers
 * with. Kind tests climb the base chain and compare record addresses, while the exact-class test
 * compares names.
 */
#include "serial/tobject.h"

#include <cstring>
#include <unordered_map>

#include "serial/qvarchive.h"

// ---- TRuntimeClass ----

TObject* TRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

// A record counts as derived from itself, because the walk starts with this record before it asks
// for a base.
int TRuntimeClass::IsDerivedFrom(const TRuntimeClass* baseClass) const {
    if (!baseClass) return 0;
    // Bounded, so that a mistaken registration forming a loop cannot hang the caller.
    const TRuntimeClass* c = this;
    // At most 256 records are compared, this one included, so a base 255 links up is still found
    // and one 256 links up is not.
    for (int steps = 0; c && steps < 256; ++steps) {
        if (c == baseClass) return 1;
        c = c->getBaseClass();
    }
    return 0;
}

// ---- TObject ----

TRuntimeClass TObject::classTObject = {"TObject", 0, nullptr, nullptr};

TRuntimeClass* TObject::GetRuntimeClass() const {
    return &classTObject;
}
TObject::~TObject() {
    // The derived parts are already gone when this runs, so the call can rely on the address but
    // not on derived state.
    QvArchive::forgetWrittenObject(this);
}
void TObject::serialize(QvArchive&) const {}
void TObject::deserialize(QvArchive&, TObject*) {}
int TObject::isRACachingSupported() const {
    return 0;
}
TRepCacheId* TObject::getCacheId() const {
    return nullptr;
}
void TObject::setRepCacheId(TRepAgentCache*, const TRepCacheId*) {}
void TObject::setObjectRACached(int) {}
int TObject::isObjectRACached() const {
    return 0;
}

// Two records with the same class name match here even when they are separate objects. IsKindOf
// would not match them, since it goes by address.
int TObject::IsInstanceOf(const TRuntimeClass* rtClass) const {
    const TRuntimeClass* mine = GetRuntimeClass();
    if (!rtClass || !mine || !rtClass->m_lpszClassName || !mine->m_lpszClassName) return 0;
    return std::strcmp(mine->m_lpszClassName, rtClass->m_lpszClassName) == 0 ? 1 : 0;
}

int TObject::IsKindOf(const TRuntimeClass* rtClass) const {
    const TRuntimeClass* mine = GetRuntimeClass();
    return mine ? mine->IsDerivedFrom(rtClass) : 0;
}

TObject* TObject::CreateObject() {
    return nullptr;
}
TRuntimeClass* TObject::_GetBaseClass() {
    return nullptr;
}

// ---- the registry ----

namespace {

// The map is derived from the list: whatever adds or removes an entry must bring the map in line.
// Records with id 0 stay in the list only.
struct Registry {
    struct Entry {
        TRuntimeClass* rtClass;
        bool secondary;
    };
    std::vector<Entry> all;                                   // registration order
    std::unordered_map<unsigned short, TRuntimeClass*> byId;  // the record a lookup answers
    // Turns false at the first registration without a record or a name, and is not set back.
    bool valid = true;

    // The first primary in registration order wins, then the first secondary. With a secondary S
    // and primaries P and Q left under one id, P is chosen; once P and Q are gone, S is; with none
    // left the id is dropped.
    void recompute(unsigned short id) {
        TRuntimeClass* primary = nullptr;
        TRuntimeClass* secondary = nullptr;
        for (const Entry& e : all) {
            if (e.rtClass->m_wClassId != id) continue;
            if (!e.secondary && !primary) primary = e.rtClass;
            if (e.secondary && !secondary) secondary = e.rtClass;
        }
        TRuntimeClass* chosen = primary ? primary : secondary;
        if (chosen)
            byId[id] = chosen;
        else
            byId.erase(id);
    }
};

// Created on first use, so registrations from every file may run in any order; destroyed after
// the last registration object that used it.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

TRuntimeClass* QvRuntimeClassManager::getRuntimeClass(unsigned short classId) {
    if (classId == 0) return nullptr;
    Registry& r = registry();
    auto it = r.byId.find(classId);
    return it == r.byId.end() ? nullptr : it->second;
}

TRuntimeClass* QvRuntimeClassManager::getRuntimeClass(const char* className) {
    if (!className) return nullptr;
    // Unlike the id look-up, this takes the first record of that name in registration order and
    // gives a primary no preference.
    for (const auto& e : registry().all)
        if (e.rtClass->m_lpszClassName && std::strcmp(e.rtClass->m_lpszClassName, className) == 0)
            return e.rtClass;
    return nullptr;
}

int QvRuntimeClassManager::isInValidState() {
    return registry().valid ? 1 : 0;
}

std::vector<TRuntimeClass*> QvRuntimeClassManager::getRegisteredClasses() {
    std::vector<TRuntimeClass*> out;
    for (const auto& e : registry().all) out.push_back(e.rtClass);
    return out;
}

void QvRuntimeClassManager::registerClass(TRuntimeClass* rtClass, bool secondary) {
    Registry& r = registry();
    if (!rtClass || !rtClass->m_lpszClassName) {
        r.valid = false;
        return;
    }
    r.all.push_back({rtClass, secondary});
    if (rtClass->m_wClassId == 0) return;
    auto it = r.byId.find(rtClass->m_wClassId);
    if (it == r.byId.end()) {
        r.byId.emplace(rtClass->m_wClassId, rtClass);
    } else if (!secondary) {
        // A primary always wins over records completed from it, whichever registered first.
        bool currentIsSecondary = false;
        for (const auto& e : r.all)
            if (e.rtClass == it->second) currentIsSecondary = e.secondary;
        if (currentIsSecondary) it->second = rtClass;
    }
}

void QvRuntimeClassManager::unregisterClass(TRuntimeClass* rtClass) {
    Registry& r = registry();
    // Searched from the newest entry, and one entry goes per call, so a record registered twice
    // needs two removals.
    for (auto it = r.all.end(); it != r.all.begin();) {
        --it;
        if (it->rtClass == rtClass) {
            r.all.erase(it);
            // Must follow the erase, or the departing record could be chosen again for its id.
            if (rtClass->m_wClassId != 0) r.recompute(rtClass->m_wClassId);
            return;
        }
    }
}

// ---- QvRunTimeRegistration ----

QvRunTimeRegistration::QvRunTimeRegistration(TRuntimeClass* rtClass, bool secondary)
    : m_class(rtClass), m_registered(true) {
    QvRuntimeClassManager::registerClass(rtClass, secondary);
}

// Completes a secondary record before registering it. The id has to be copied first, because
// registerClass files the record under it; without a primary the id is 0 and only a search by name
// finds the record.
QvRunTimeRegistration::QvRunTimeRegistration(TRuntimeClass* rtClass, TObject* (*createFn)(),
                                             TRuntimeClass* (*baseFn)(), const TRuntimeClass* primary)
    : m_class(rtClass), m_registered(true) {
    // The primary's record is constant-initialised, so its id is already there.
    rtClass->m_wClassId = primary ? primary->m_wClassId : 0;
    rtClass->m_pfnCreateObject = createFn;
    rtClass->m_pfnGetBaseClass = baseFn;
    QvRuntimeClassManager::registerClass(rtClass, true);
}

QvRunTimeRegistration::~QvRunTimeRegistration() {
    if (!m_registered) return;
    m_registered = false;
    // A registration that was refused left no entry, so the search finds nothing to remove.
    QvRuntimeClassManager::unregisterClass(m_class);
}
