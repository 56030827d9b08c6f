#pragma once
// What the library and a plug-in library exchange across the plug-in boundary: a version and a
// message text. Both are plain structures with a fixed layout, so that a plug-in built apart
// from the library (and without linking it) reads and fills them.

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct IVersionImpl {
    uint32_t m_major = 0;
    uint32_t m_minor = 0;
    uint32_t m_patch = 0;

    void setVersion(uint32_t major, uint32_t minor, uint32_t patch) {
        m_major = major;
        m_minor = minor;
        m_patch = patch;
    }
    // 1 when a component of version other serves a caller expecting this version: the same
    // major, and a (minor, patch) not below this one's.
    int isCompatibleWithComponent(const IVersionImpl& other) const {
        if (other.m_major != m_major) return 0;
        if (other.m_minor != m_minor) return other.m_minor > m_minor ? 1 : 0;
        return other.m_patch >= m_patch ? 1 : 0;
    }
};
static_assert(std::is_standard_layout_v<IVersionImpl>);

// A text the library owns and a plug-in fills through assign (16-bit units, length in units; a
// longer text is cut at kMaxUnits). The plug-in never frees it.
struct QvSDKString {
    static constexpr size_t kMaxUnits = 4096;
    void* m_owner;
    // 0 done, -1 refused (no string or no text).
    int (*assign)(QvSDKString* self, const char16_t* text, size_t length);
};
static_assert(std::is_standard_layout_v<QvSDKString>);
