/*
 * Implements the class records behind serialisable objects and the registry that finds a record by
 * id or by name. Registration objects enter records at load through registerClass and take them
 * out through unregisterClass when destroyed; both keep four indexes over the same records in
 * step, and the lookups only read them. An object reaches its record through the virtual
 * GetRuntimeClass, and kind tests then climb from that record to its bases. The registry holds
 * plain pointers, so a record must outlive its registration.
 */
#include "reposit/platform/serial/tobject.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "reposit/platform/serial/qvarchive.h"

// ---- TRuntimeClass ----

TObject* TRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

// Climbs from this record through the base-class functions and compares addresses, not names,
// unlike IsInstanceOf. The class counts as derived from itself. A part's record reports its
// primary as base, so it also counts as derived from the primary.
int TRuntimeClass::IsDerivedFrom(const TRuntimeClass* baseClass) const {
    if (!baseClass) return 0;
    // Bounded, so that a mistaken registration forming a loop cannot hang the caller.
    const TRuntimeClass* c = this;
    // At most 256 records are examined, this one included; a longer chain answers 0.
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
    // The base destructor runs last, so the archive is told of the address before the storage can
    // be reused for another object.
    QvArchive::forgetWrittenObject(this);
}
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

int TObject::IsInstanceOf(const TRuntimeClass* rtClass) const {
    const TRuntimeClass* mine = GetRuntimeClass();
    // strcmp needs two real strings, so a missing record or name answers 0 here.
    if (!rtClass || !mine || !rtClass->m_lpszClassName || !mine->m_lpszClassName) return 0;
    // Classes are told apart by name; one class record names itself.
    if (mine == rtClass) return 1;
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

// The entries of all and byIdAll are the source; byId and byName hold the one answer chosen from
// them. A record with id 0 appears in all and byName but in neither id map.
struct TobjectRegistry {
    struct Entry {
        TRuntimeClass* rtClass;
        bool secondary;
    };
    std::vector<Entry> all;                                          // registration order
    std::unordered_map<unsigned short, std::vector<Entry>> byIdAll;  // every record of an id
    std::unordered_map<unsigned short, TRuntimeClass*> byId;         // the record a lookup answers
    std::unordered_map<std::string_view, TRuntimeClass*> byName;     // the first record of a name
    // Set to false by a refused registration and not set back afterwards.
    bool valid = true;

    // The first primary record of the id, else the first completed one.
    void recompute(unsigned short id) {
        // Rebuilt from the whole bucket, so load order does not matter. If a part of id 417
        // registers before its primary, byId answers the part at first and switches to the primary
        // once that arrives; if the primary leaves first, the part answers again.
        TRuntimeClass* chosen = nullptr;
        auto bucket = byIdAll.find(id);
        if (bucket != byIdAll.end()) {
            for (const Entry& e : bucket->second)
                if (!e.secondary) {
                    chosen = e.rtClass;
                    break;
                }
            if (!chosen && !bucket->second.empty()) chosen = bucket->second.front().rtClass;
            // Must follow the line above, which still reads the bucket. Dropping empty buckets
            // keeps ids without records out of the map.
            if (bucket->second.empty()) byIdAll.erase(bucket);
        }
        if (chosen)
            byId[id] = chosen;
        else
            byId.erase(id);
    }
};

// Created on first use, so registrations from every file may run in any order; destroyed after
// the last registration object that used it.
TobjectRegistry& tobjectRegistry() {
    static TobjectRegistry r;
    return r;
}

}  // namespace

TRuntimeClass* QvRuntimeClassManager::getRuntimeClass(unsigned short classId) {
    if (classId == 0) return nullptr;
    TobjectRegistry& r = tobjectRegistry();
    auto it = r.byId.find(classId);
    return it == r.byId.end() ? nullptr : it->second;
}

TRuntimeClass* QvRuntimeClassManager::getRuntimeClass(const char* className) {
    if (!className) return nullptr;
    TobjectRegistry& r = tobjectRegistry();
    auto it = r.byName.find(className);
    return it == r.byName.end() ? nullptr : it->second;
}

int QvRuntimeClassManager::isInValidState() {
    return tobjectRegistry().valid ? 1 : 0;
}

std::vector<TRuntimeClass*> QvRuntimeClassManager::getRegisteredClasses() {
    // The caller gets its own list, which later registrations do not change, but the records in it
    // are still the registered ones.
    std::vector<TRuntimeClass*> out;
    for (const auto& e : tobjectRegistry().all) out.push_back(e.rtClass);
    return out;
}

void QvRuntimeClassManager::registerClass(TRuntimeClass* rtClass, bool secondary) {
    TobjectRegistry& r = tobjectRegistry();
    if (!rtClass || !rtClass->m_lpszClassName) {
        r.valid = false;
        return;
    }
    r.all.push_back({rtClass, secondary});
    // try_emplace leaves an existing name alone, so the first record keeps it. The key is a view
    // of the record's own characters, which must stay in place while the entry exists.
    r.byName.try_emplace(rtClass->m_lpszClassName, rtClass);
    if (rtClass->m_wClassId == 0) return;
    r.byIdAll[rtClass->m_wClassId].push_back({rtClass, secondary});
    r.recompute(rtClass->m_wClassId);
}

void QvRuntimeClassManager::unregisterClass(TRuntimeClass* rtClass) {
    TobjectRegistry& r = tobjectRegistry();
    // Removal runs in reverse order of registration, so the record is usually the last one.
    auto last = [rtClass](std::vector<TobjectRegistry::Entry>& v) {
        for (auto it = v.end(); it != v.begin();) {
            --it;
            if (it->rtClass == rtClass) return it;
        }
        return v.end();
    };
    auto it = last(r.all);
    // A record that registerClass refused was not entered, so it leaves here, before its possibly
    // null name is used below.
    if (it == r.all.end()) return;
    r.all.erase(it);
    auto named = r.byName.find(rtClass->m_lpszClassName);
    if (named != r.byName.end() && named->second == rtClass) {
        // The entry is erased rather than overwritten because its key views the departing record's
        // name. The next record of that name, in registration order, then takes over with its own
        // key.
        r.byName.erase(named);
        for (const auto& e : r.all)
            if (std::strcmp(e.rtClass->m_lpszClassName, rtClass->m_lpszClassName) == 0) {
                r.byName.emplace(e.rtClass->m_lpszClassName, e.rtClass);
                break;
            }
    }
    // The id must be the same as at registration, since it selects the bucket to remove from.
    unsigned short id = rtClass->m_wClassId;
    if (id == 0) return;
    auto bucket = r.byIdAll.find(id);
    if (bucket != r.byIdAll.end()) {
        auto e = last(bucket->second);
        if (e != bucket->second.end()) bucket->second.erase(e);
    }
    r.recompute(id);
}

// ---- QvRunTimeRegistration ----

QvRunTimeRegistration::QvRunTimeRegistration(TRuntimeClass* rtClass, bool secondary)
    : m_class(rtClass), m_registered(true) {
    QvRuntimeClassManager::registerClass(rtClass, secondary);
}

QvRunTimeRegistration::QvRunTimeRegistration(TRuntimeClass* rtClass, TObject* (*createFn)(),
                                             TRuntimeClass* (*baseFn)(), const TRuntimeClass* primary)
    : m_class(rtClass), m_registered(true) {
    // The primary's record is constant-initialised, so its id is already there.
    rtClass->m_wClassId = primary ? primary->m_wClassId : 0;
    // The record must be complete before registerClass, which files it under the id it holds at
    // that moment.
    rtClass->m_pfnCreateObject = createFn;
    rtClass->m_pfnGetBaseClass = baseFn;
    QvRuntimeClassManager::registerClass(rtClass, true);
}

QvRunTimeRegistration::~QvRunTimeRegistration() {
    if (!m_registered) return;
    m_registered = false;
    QvRuntimeClassManager::unregisterClass(m_class);
}
