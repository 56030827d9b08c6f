/*
 * Wraps the standard mutex and thread classes behind int results, and keeps a started thread in a
 * map under its id until it is joined.
 */
#include "reposit/platform/runtime/nebthread.h"

#include <system_error>

int NEBThreadMutex::acquire() {
    try {
        m_mutex.lock();
    } catch (const std::system_error&) {
        return -1;
    }
    return 0;
}

int NEBThreadMutex::release() {
    m_mutex.unlock();
    return 0;
}

NEBThreadManager::~NEBThreadManager() {
    for (auto& [id, entry] : m_threads) {
        if (entry->thread.joinable()) entry->thread.join();
    }
}

NEBThreadManager* NEBThreadManager::instance() {
    static NEBThreadManager manager;
    return &manager;
}

int NEBThreadManager::spawn(NEBThreadFunc func, void* arg, NEBThreadId* id) {
    if (!func) return -1;
    auto entry = std::make_unique<Entry>();
    Entry* raw = entry.get();
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        // The lambda keeps a raw pointer to the Entry, which lives on the heap: moving its
        // unique_ptr into the map, or out of it in join, leaves that address valid.
        raw->thread = std::thread([raw, func, arg] { raw->result = func(arg); });
    } catch (const std::system_error&) {
        return -1;
    }
    NEBThreadId newId = m_nextId++;
    m_threads.emplace(newId, std::move(entry));
    if (id) *id = newId;
    return 0;
}

int NEBThreadManager::join(NEBThreadId id, void** status) {
    std::unique_ptr<Entry> entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_threads.find(id);
        if (it == m_threads.end()) return -1;
        entry = std::move(it->second);
        m_threads.erase(it);
    }
    // Waited for outside the lock, so that other threads can spawn and join meanwhile.
    if (entry->thread.joinable()) entry->thread.join();
    if (status) *status = entry->result;
    return 0;
}
