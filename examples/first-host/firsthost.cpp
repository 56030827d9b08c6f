// A first host: a repository kept in memory that creates a folder, a relational source with two
// fields and a target, saves them, archives the target to bytes and back, exports the source to
// XML text and reads that text back into a new source. Every step that fails says why and ends
// the program with 1; so does any failed assertion the library reports.

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "stubhost.h"

namespace {

int fail(const char* step, const QvUString& why = QvUString()) {
    std::fprintf(stderr, "first-host: %s failed%s%s\n", step, why.isEmpty() ? "" : ": ",
                 why.toUtf8().c_str());
    return 1;
}

}  // namespace

// The store: the folder and the names of what was saved; ids, the user, messages and the rest that
// every example host answers alike come from TExampleHost.
class TFirstHost : public TExampleHost {
  public:
    // Step 2: the user that objects are created and saved by is set by TExampleHost; the
    // repository owns it.
    TFirstHost() : TExampleHost("first-host") {}
    static TRepositoryBase* create(const QvUString&, const QvUString&, uint32_t, const QvUString&,
                                   const QvUString&, uint32_t) {
        return new TFirstHost;
    }

    TRepositoryBase* createRepositoryObject() override { return new TFirstHost; }

    // The object-type catalogue that initObjectTree reads: sources (1) and targets (2), with no
    // extra attributes. Objects made by an import take their attribute set from it.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& types) override {
        for (uint32_t type : {1u, 2u}) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectTypeId(type);
            types.append(entry);
        }
        return 0;
    }

    // The folder: kept as given, handed back by id.
    int insertFolder(TRepFolder* folder) override {
        m_folder = *folder;
        return 0;
    }
    int fetchFolder(unsigned id, TRepFolder* out) override {
        if (id != m_folder.getFolderId()) return -1;
        *out = m_folder;
        return 0;
    }

    // Saves: this store keeps only the names; a real one writes the objects' rows.
    int insertDBD(TRepDBD* dbd, int) override {
        saved.push_back("source " + dbd->getSource()->getName().toUtf8());
        return 0;
    }
    int insertTarget(TRepTarget* target, int, int) override {
        saved.push_back("target " + target->getName().toUtf8());
        return 0;
    }

    std::vector<std::string> saved;

  private:
    TRepFolder m_folder;
};

// Reads one exported element back into a new object: the element makes the object, each child
// element goes to the object that owns it, then the object completes itself.
static TRepositObject* importElement(TRepositoryBase* repository, TCacheManager* cache, const TXMLNode& node,
                                     zostream& log) {
    std::vector<std::unique_ptr<TXMLElement>> elements;
    auto contextFor = [&](const TXMLNode& n, TRepositObject* current) {
        std::unique_ptr<const TXMLElementLite> lite(n.getElement());
        elements.push_back(std::make_unique<TXMLElement>(lite->getName()));
        for (unsigned i = 0; i < lite->getAttributeCount(); ++i)
            elements.back()->addAttribute(lite->getAttribute(i)->getName(),
                                          lite->getAttribute(i)->getValue());
        auto context = std::make_unique<TImportContext>(elements.back()->getName(), 0,
                                                        &elements.back()->getXMLAttributes(), nullptr,
                                                        repository, &log, cache, nullptr, 0);
        context->setCurrentObject(current);
        return context;
    };
    // A source read from XML makes its definition, which then owns it: freeing means freeing that.
    auto discard = [](TRepositObject* object) {
        auto* source = dynamic_cast<TRepSource*>(object);
        if (source != nullptr && source->getDBD() != nullptr)
            delete source->getDBD();
        else
            delete object;
        return nullptr;
    };
    auto top = contextFor(node, nullptr);
    TRepositObject* object = top->createObject(top->getElementId(), 0);
    if (object == nullptr) return nullptr;
    if (object->constructUsing(top.get()) != 1 || top->getError()) return discard(object);
    for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling()) {
        if (!c.isElementNode()) continue;
        auto context = contextFor(c, object);
        object->handleElement(context.get());
        if (context->getError()) return discard(object);
    }
    for (int phase : {0, 8}) {
        auto context = contextFor(node, nullptr);
        object->onPostCreate(phase, context.get());
        if (context->getError()) return discard(object);
    }
    return object;
}

int main() {
    TExampleHost::countAssertions("first-host");  // any misuse the library reports fails the run
    NRTS registry;  // the database-type registry: declared first, it outlives what borrows it
    // Step 1: the creation function, then the repository, initialised and connected. The
    // repository made by createRepository is the caller's.
    TRepositoryBase::registerRepCreateFunc(&TFirstHost::create);
    std::unique_ptr<TRepositoryBase> created(TRepositoryBase::createRepository(u"", u"", 0, u"", u"", 0));
    auto* rep = dynamic_cast<TFirstHost*>(created.get());
    if (!rep || rep->initDatabase(0, 0) != 0 || rep->Connect(u"Demo", nullptr, 0, 0, 0, 1, 1, 0) != 0)
        return fail("connecting");
    // Step 3: the database-type registry (the host's; the repository only borrows it) and the
    // object-type catalogue, read through the host's fetchObjectTypes and friends.
    rep->setDbTypeRegistry(&registry);
    if (rep->initObjectTree() != 0) return fail("reading the object types");

    // Step 4: a folder, and the cache that holds the folder's objects and saves them.
    constexpr unsigned kFolderId = 12;
    TRepFolder folder;
    folder.setFolderId(kFolderId);
    folder.setFolderName(u"Sales");
    // A folder is its maker's: one without an owner is read-only for every user but the superuser.
    folder.setOwnerId(rep->getUser()->getUserId());
    if (rep->insertFolder(&folder) != 0) return fail("creating the folder");
    TFolderCacheManager cache(rep, kFolderId, 0);
    if (cache.connect() != 0) return fail("opening the folder");

    // Step 5: a relational source (database type 1) with two fields. Every new object gets the
    // repository before anything else; the definition owns its source, and the cache owns both
    // once it holds them.
    constexpr uint32_t kRelational = 1;
    std::unique_ptr<TRepDBD> dbd(new TRepDBD);
    dbd->changeReposit(rep);
    dbd->setName(u"ORDERS_DB");
    dbd->setDbType(kRelational, 0);
    auto* source = new TRepSource;
    source->changeReposit(rep);
    dbd->setSource(source);  // the definition owns the source from here
    // The name is checked against the definition's database type, so it comes after setSource.
    if (source->iSetName(u"ORDERS", &cache, 0) != 0) return fail("naming the source", source->getError());
    TTableField* field = nullptr;
    if (source->iCreateFieldAt(u"ORDER_ID", u"NUMBER(p) UNSIGNED", 10, 0, -1, field) != 0 ||
        source->iCreateFieldAt(u"CUSTOMER", u"SHAREDNAME", 20, 0, -1, field) != 0)
        return fail("adding the source's fields", source->getError());
    source->setNew(1);  // the source, not only its definition, is what the save looks at
    if (cache.addDbd(dbd.get()) != TFolderCacheManager::kAddHeld) return fail("holding the source");
    dbd.release();  // held: the cache owns it now

    // A target of the same type with one field, made the same way.
    std::unique_ptr<TRepTarget> held(new TRepTarget);
    TRepTarget* target = held.get();
    target->changeReposit(rep);
    if (target->changeDbType(kRelational) == 0) return fail("giving the target its database type");
    if (target->iSetName(u"ORDERS_OUT", &cache, 0) != 0) return fail("naming the target", target->getError());
    if (target->iCreateFieldAt(u"ORDER_ID", u"NUMBER(p) UNSIGNED", 10, 0, -1, field) != 0)
        return fail("adding the target's field", target->getError());
    target->setNew(1);
    if (cache.addTarget(target) != TFolderCacheManager::kAddHeld) return fail("holding the target");
    held.release();

    // Step 6: the save. Non-zero, with the object and the reason in the log and in getError().
    zostrstream saveLog;
    if (cache.saveModifiedData(&saveLog, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
        return fail("saving", rep->getError().isEmpty() ? saveLog.str() : rep->getError());
    if (rep->saved.size() != 2) return fail("saving", u"the store did not receive both objects");

    // Step 7: the target to bytes and back; the archive context names the repository that the
    // objects read belong to. The object read is the caller's.
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(1024, 0));
    if (!out || out->writeRootObject(target) != 0) return fail("archiving the target");
    QvArchContext context(rep);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    in.setArchContext(&context);
    std::unique_ptr<TObject> read(in.readRootObject());
    auto* copy = dynamic_cast<TRepTarget*>(read.get());
    if (!copy || copy->getName() != target->getName() || copy->getObjectId() != target->getObjectId())
        return fail("reading the target back");

    // Step 8: the source as XML text, then that text read into a new source.
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"FOLDER");
    TXMLExportContext exportContext(rep, nullptr, nullptr, nullptr);
    zostrstream xml;
    if (source->exportXMLNode(&root, exportContext, nullptr) != 0 || doc.outputXMLFile(xml, &root) != 0)
        return fail("exporting the source");
    const std::string text = xml.str().toUtf8();
    const std::string path = "first-host-source.xml";
    std::ofstream(path, std::ios::binary) << text;
    TXMLGenerate parsed;
    if (parsed.createDOMTree(QvUString(path.c_str())) != 0) return fail("parsing the exported text");
    std::remove(path.c_str());
    zostrstream importLog;
    TRepositObject* imported = importElement(rep, &cache, parsed.getRootNode().getFirstChild(), importLog);
    if (imported == nullptr) return fail("reading the XML back", importLog.str());
    auto* again = static_cast<TRepSource*>(imported);      // a SOURCE element makes a source
    std::unique_ptr<TRepDBD> againOwner(again->getDBD());  // the definition made by import owns its source
    std::string fields;
    for (TTableField* f = again->getFirstField(); f != nullptr; f = f->getSibling(nullptr))
        fields += " " + f->getDispName().toUtf8();
    if (again->getName() != source->getName() || fields != " ORDER_ID CUSTOMER")
        return fail("reading the XML back", QvUString(("another source:" + fields).c_str()));

    if (rep->Disconnect() != 0) return fail("disconnecting");
    if (TExampleHost::assertionsReported() != 0) return fail("the run", u"the library reported assertions");
    std::printf(
        "first-host: saved %s and %s; target archived in %zu bytes and read back; the source as "
        "XML, read back with fields%s:\n%s\n",
        rep->saved[0].c_str(), rep->saved[1].c_str(), static_cast<size_t>(out->getSize()), fields.c_str(),
        text.c_str());
    return 0;
}
