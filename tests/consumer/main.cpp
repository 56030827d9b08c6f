// Registers the tiny host, creates a repository through the library, and round-trips a folder
// through the archive. Exits 0 when everything read back matches.

#include <cstdio>
#include <memory>

#include "reposit/object/tfolder.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tinyhost.h"

// Returns 1 so that main can report a failure and exit with it in one statement.
static int fail(const char* what) {
    std::fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

int main() {
    // Must come before createRepository, which has no host to create until this function is
    // registered.
    TRepositoryBase::registerRepCreateFunc(&TTinyHost::create);
    std::unique_ptr<TRepositoryBase> rep(TRepositoryBase::createRepository(u"", u"", 0, u"", u"", 0));
    if (!rep) return fail("no repository created");
    if (rep->Connect(u"Demo", nullptr, 0, 0, 0, 0, 0, 0) != 0 || !rep->isConnected())
        return fail("connect failed");

    TRepFolder folder;
    folder.setFolderId(12);
    folder.setFolderName(u"Sales");

    QvArchContext context(rep.get());
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    if (!out || out->writeRootObject(&folder) != 0) return fail("writing the folder failed");
    // Reads straight from the writer's buffer; out is declared earlier and so is destroyed after
    // this archive.
    QvBufferArchive in(out->getBuffer(), out->getSize());
    in.setArchContext(&context);
    std::unique_ptr<TObject> read(in.readRootObject());
    // The cast gives null both when nothing was read and when the object is of another class, so
    // one check covers both. The object stays owned by read.
    auto* back = dynamic_cast<TRepFolder*>(read.get());
    if (!back) return fail("reading the folder failed");
    if (back->getFolderId() != 12 || back->getFolderName() != QvUString(u"Sales"))
        return fail("the folder read back differs");

    if (rep->Disconnect() != 0) return fail("disconnecting failed");
    std::printf("consumer: folder %s archived in %zu bytes and read back\n",
                back->getFolderName().toUtf8().c_str(), static_cast<size_t>(out->getSize()));
    return 0;
}
