#pragma once
// The sample folder: a small but complete folder of objects of most kinds, built in a reference
// repository and saved through the library's own save path, for the example program, the
// end-to-end tests and the benchmarks.

#include <cstdint>
#include <string>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"

class TFolderCacheManager;
class TRepositObject;
class TRefRepository;

struct SampleFolder {
    std::vector<TRepositObject*> made;  // every top-level object saved, in save order
    unsigned folderId = 0;
};

// A change a test makes to the first reusable object of one kind as the build makes it, just
// before it is marked new: a name in place of its own, and whether it is left without setNew(1).
struct SampleVariation {
    uint32_t kind = 0;  // object type; 0 for none
    QvUString name;     // empty: the sample's own
    bool unmarked = false;
};

// Builds the sample folder named `folder` in `host` (a TRefRepository already opened and
// connected on its database) and saves every object. `mappings` extra copies (0 = only the
// base set) each add a mapping with its own source, target and session (the size flag).
// Returns 0, or -1 with `why` set.
//
// The base set: a relational source "ORDERS", a flat-file source "ORDERS_FILE", a columnar
// source "ORDERS_COLS" (its export carries a checksum), a target
// "ORDERS_OUT", a reusable expression "EXP_TOTAL", a mapplet "MPLT_CLEAN", a mapping "m_orders"
// with a source qualifier, an expression, a lookup and the mapplet; a session "s_m_orders" over
// it with 2 partitions and a relational connection "Conn_Orders"; a worklet "wl_orders" holding
// the session; a workflow "wf_orders" with a scheduler and its own Start task, linked to a run of
// the worklet, which runs twice, the second run under the condition "$wl_orders.Status = 1".
//
// The objects belong to the folder's cache, which the host keeps until the next build or until it
// is destroyed; `made` points into it. The folder is made when the host has none of that name.
int buildSampleFolder(TRefRepository& host, const QvUString& folder, unsigned mappings, SampleFolder& out,
                      std::string& why, const SampleVariation* variation = nullptr);

// Readies `host` (opened, with the folder `folderId` already made) for an import of the whole
// sample folder, as an administrator would: it gets the relational connection "Conn_Orders" the
// sessions name (connections are the repository's, not the folder's) and a default session
// configuration of its own, "folder_default_config" unless another name is given. Returns 0, or -1
// with `why` set.
int prepareSampleImportTarget(TRefRepository& host, unsigned folderId, std::string& why,
                              const QvUString& configName = u"folder_default_config");

// The stored counterpart of a sample object in the cache's folder, found by its kind and name and
// fetched through the cache (which owns it); null when there is none.
TRepositObject* fetchSampleCounterpart(TFolderCacheManager& cache, const TRepositObject* object);
