#pragma once
// While a session's element is read, its mapping's instances by object type and name ignoring
// case: each of a mapping's thousands of SESSTRANSFORMATIONINST elements then finds its mapping
// instance with one probe instead of a walk of the whole mapping. The session builds the index on
// its first instance element and drops it when it is complete or destroyed. An index answers only
// for the session, mapping and instance count it was built for; otherwise the caller searches the
// mapping itself. One index per thread, as one session's element is read at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/i18n/qvustring.h"

class TSessionTask;

class TSessMappingIndex {
  public:
    // Builds the index for session over mapping unless it is already built for them.
    static void begin(const TSessionTask* session, const TLoaderMapping* mapping) {
        State& state = current();
        if (session == nullptr || mapping == nullptr) return;
        if (state.session == session && state.mapping == mapping &&
            state.count == mapping->m_widgetInstances.entries())
            return;
        state.index.clear();
        state.index.reserve(mapping->m_widgetInstances.entries());
        // The first of equal keys stays, as the mapping's own search finds it.
        for (TWidgetInstance* instance : mapping->m_widgetInstances)
            if (instance != nullptr)
                state.index.emplace(key(instance->getInstanceName(), instance->getObjectType()), instance);
        state.session = session;
        state.mapping = mapping;
        state.count = mapping->m_widgetInstances.entries();
    }
    // Drops the index when it is the session's.
    static void end(const TSessionTask* session) {
        State& state = current();
        if (state.session != session) return;
        state.index.clear();
        state.session = nullptr;
        state.mapping = nullptr;
        state.count = 0;
    }
    // The mapping's instance of that name and object type; covered is false when no index answers
    // for the session and mapping (the caller then searches the mapping).
    static TWidgetInstance* find(const TSessionTask* session, const TLoaderMapping* mapping,
                                 const QvUString& name, uint32_t objectType, bool& covered) {
        const State& state = current();
        covered = session != nullptr && state.session == session && state.mapping == mapping &&
                  mapping != nullptr && state.count == mapping->m_widgetInstances.entries();
        if (!covered) return nullptr;
        auto found = state.index.find(key(name, objectType));
        return found != state.index.end() ? found->second : nullptr;
    }

  private:
    struct State {
        const TSessionTask* session = nullptr;
        const TLoaderMapping* mapping = nullptr;
        size_t count = 0;
        std::unordered_map<std::u16string, TWidgetInstance*> index;
    };
    static State& current() {
        thread_local State state;
        return state;
    }
    static std::u16string key(const QvUString& name, uint32_t objectType) {
        std::u16string k;
        k.reserve(name.length() + 2);
        k.push_back(static_cast<char16_t>(objectType & 0xFFFF));
        k.push_back(static_cast<char16_t>(objectType >> 16));
        for (size_t i = 0; i < name.length(); ++i) k.push_back(qvUFoldCase(name.c_str()[i]));
        return k;
    }
};
