#pragma once
// The kitchen folder: the sample folder grown until it holds an object of every kind the library
// saves and exports, each with the optional parts teams set, for the tests that carry a whole
// folder through every service. It is a table: a row per kind and part, naming the object that
// carries it, so that a kind added later is one row (and, when the sample lacks it, one builder).

#include <cstdint>
#include <string>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"
#include "tests/host/samplefolder.h"

class TRepositObject;
class TRefRepository;

struct KitchenRow {
    const char* kind;  // what the object is
    const char* part;  // the optional part the row is about ("" for the kind alone)
    uint32_t type;     // the object type of the object that carries it
    const char* name;  // that object's name in the folder
};

struct KitchenFolder {
    std::vector<TRepositObject*> made;  // every top-level object saved, in save order
    unsigned folderId = 0;
};

// Every row, in the order the build makes their objects.
const std::vector<KitchenRow>& kitchenRows();

// Builds the kitchen folder named `folder` in `host` (opened, keeping objects) and saves every
// object through the folder's cache, which the host keeps as buildSampleFolder does. Returns 0,
// or -1 with `why` naming the row and what failed.
int buildKitchenFolder(TRefRepository& host, const QvUString& folder, KitchenFolder& out, std::string& why);

// The object of the folder that carries the row; null when the build made none.
TRepositObject* kitchenObject(const KitchenFolder& folder, const KitchenRow& row);

// "kind, part" (or the kind alone), for traces and messages.
std::string kitchenRowName(const KitchenRow& row);
