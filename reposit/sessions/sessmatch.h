#pragma once
// The counterparts of session transformation instances in another list, by the rule of
// TSessionTask::findFetchedSessWidgInst, found through a hash table: merging and reporting look
// up every instance of a mapping, and a mapping may hold thousands.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/sessions/tswdgnst.h"

class TSessWidgInstIndex {
  public:
    // byId: match by widget type and mapping-instance id; else by widget type, name and mapplet
    // name. The list must outlive the index and stay unchanged while it is used.
    TSessWidgInstIndex(const RWTPtrSortedVector<TSessWidgetInstance>& list, int byId) : m_byId(byId != 0) {
        m_index.reserve(list.entries());
        // The first of equal keys stays, as a search in list order would find it.
        for (TSessWidgetInstance* candidate : list)
            if (candidate != nullptr) m_index.emplace(key(candidate), candidate);
    }
    TSessWidgetInstance* find(const TSessWidgetInstance* instance) const {
        if (instance == nullptr) return nullptr;
        auto found = m_index.find(key(instance));
        return found != m_index.end() ? found->second : nullptr;
    }

  private:
    std::u16string key(const TSessWidgetInstance* instance) const {
        std::u16string k;
        auto put = [&k](uint32_t n) {
            k.push_back(static_cast<char16_t>(n & 0xFFFF));
            k.push_back(static_cast<char16_t>(n >> 16));
        };
        put(instance->getWidgetType());
        if (m_byId) {
            put(instance->getWidgetInstId());
            return k;
        }
        // The name's length keeps a name and a mapplet name from running into each other.
        const QvUString& name = instance->getInstanceName();
        put(static_cast<uint32_t>(name.length()));
        k.append(name.c_str(), name.length());
        const QvUString& mapplet = instance->getMappletInstName();
        k.append(mapplet.c_str(), mapplet.length());
        return k;
    }

    bool m_byId;
    std::unordered_map<std::u16string, TSessWidgetInstance*> m_index;
};

// While a pass matches instances with a list of previous ones by name, that list's index, so that
// each instance's look-up is one probe. A scope registers the index on its thread for the list it
// was built from and drops it when it ends; an inner scope over another list registers nothing.
// The list must stay unchanged while the scope lasts.
class TSessWidgInstPreviousScope {
  public:
    explicit TSessWidgInstPreviousScope(const RWTPtrSortedVector<TSessWidgetInstance>* list) {
        State& state = current();
        if (list == nullptr || state.list != nullptr) return;
        state.index.emplace(*list, 0);
        state.list = list;
        m_active = true;
    }
    ~TSessWidgInstPreviousScope() {
        if (!m_active) return;
        State& state = current();
        state.list = nullptr;
        state.index.reset();
    }
    TSessWidgInstPreviousScope(const TSessWidgInstPreviousScope&) = delete;
    TSessWidgInstPreviousScope& operator=(const TSessWidgInstPreviousScope&) = delete;

    // The index of list by name, or null when no scope of this thread covers it.
    static const TSessWidgInstIndex* indexFor(const RWTPtrSortedVector<TSessWidgetInstance>* list) {
        const State& state = current();
        return list != nullptr && state.list == list ? &*state.index : nullptr;
    }

  private:
    struct State {
        const RWTPtrSortedVector<TSessWidgetInstance>* list = nullptr;
        std::optional<TSessWidgInstIndex> index;
    };
    static State& current() {
        thread_local State state;
        return state;
    }
    bool m_active = false;
};
