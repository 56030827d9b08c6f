#pragma once
// What the reference host's own files share, beside its class: the archives it keeps objects whole
// as, and how it names an object in a refusal. Not part of what a host supplies.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"

class RefSqlStore;
class TLoaderMapping;
class TObject;
class TRefRepository;
class TRepositObject;
class TRepositoryBase;

// The kinds of a session and of a session configuration.
constexpr unsigned kRefSessionType = 68;
constexpr unsigned kRefSessionConfigType = 72;

// The archive kept under kind and id, of that version (0: the latest kept), read back into
// repository rep (none: no context); null when none is kept (found, when given, says whether one
// was) or it cannot be read.
std::unique_ptr<TObject> refReadArchive(RefSqlStore& store, const char* kind, unsigned id,
                                        TRepositoryBase* rep, int* found = nullptr, unsigned version = 0);
// Keeps bytes, the archive of object, under kind and id. In a versioned repository a versioned
// object's archive is kept under its version, and that version's state is recorded: a version
// not kept before is checked out by its saver; a checked-in version is refused (a change is a new
// version). 0, or -1 with the store's error saying why.
int refPutArchive(RefSqlStore& store, const char* kind, unsigned id, const TObject& object, const char* bytes,
                  size_t size);
// 1 once versioning is turned on in the store, else 0; -1 when that cannot be read.
int refStoreVersioned(RefSqlStore& store);
// Makes the kept version of object the latest, checked in, as a version that arrives by a
// deployment is (nothing in a repository without versioning). 0 or -1.
int refCheckInKept(RefSqlStore& store, const TRepositObject& object);
// A writer sized for the archives this thread wrote last.
std::unique_ptr<QvBufferArchive> refNewArchiveWriter();
// Writes object as the root of ar (from refNewArchiveWriter); 0, or -1 when it cannot be written.
int refWriteRoot(QvBufferArchive* ar, const TObject& object);
// Keeps object's archive under kind and id; 0, or -1 when it cannot be written or kept.
int refKeepArchive(RefSqlStore& store, const char* kind, unsigned id, const TObject& object);
// An object's archive form, as the store keeps it: false when it cannot be written.
bool refWriteArchive(const TObject& object, std::vector<char>& bytes);
// Keeps a mapping's archive as the library writes it for a peer (shared definitions by id).
int refKeepMappingArchive(TRefRepository& host, TLoaderMapping& mapping);
// A stored object comes back as saved: the new and modified marks its archive carried go.
void refSettleFetched(TRepositObject* object);
// Every row of every table of the store, table by table in row order, archives by size and hash:
// what a test compares before and after a write that must leave the store as it was.
std::string refStoreDump(RefSqlStore& store);
// An object as a refusal names it: its kind, id and name.
std::string refDescribe(const TRepositObject* object);

// An archive form read back as the repository reads it: a T of its own, or null.
template <class T>
T* refReadAs(std::vector<char>& bytes, TRepositoryBase* rep) {
    QvArchContext context(rep);
    QvBufferArchive in(bytes.data(), bytes.size());
    in.setArchContext(&context);
    std::unique_ptr<TObject> read(in.readRootObject());
    auto* object = dynamic_cast<T*>(read.get());
    if (object != nullptr) read.release();
    return object;
}
