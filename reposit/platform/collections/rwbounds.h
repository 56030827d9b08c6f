#pragma once
// The index error of the collection classes: the one exception that crosses the library's interface.

#include <cstddef>
#include <stdexcept>
#include <string>

// Position value meaning "not found" for the index searches of the collections.
inline constexpr size_t RW_NPOS = static_cast<size_t>(-1);

class RWBoundsErr : public std::out_of_range {
  public:
    explicit RWBoundsErr(const std::string& what) : std::out_of_range(what) {}
    // "index i out of range [0, n)" for an access at i into n entries.
    RWBoundsErr(size_t index, size_t entries)
        : std::out_of_range("index " + std::to_string(index) + " out of range [0, " +
                            std::to_string(entries) + ")") {}
};

namespace rwdetail {
inline void checkIndex(size_t index, size_t entries) {
    if (index >= entries) throw RWBoundsErr(index, entries);
}
}  // namespace rwdetail
