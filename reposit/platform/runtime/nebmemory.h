#pragma once
// Memory that is about to be filled.

#include <cstddef>

// Makes the pages under [data, data + size) present in one call to the system, for a large buffer
// just allocated and about to be written whole: a fresh buffer otherwise takes one fault per
// page as it is filled, and each costs more than the page it brings. Small buffers, pages only
// partly covered and systems without the call are left as they are.
void nebPrefault(void* data, size_t size);
