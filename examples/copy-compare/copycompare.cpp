// A host's second day: a host that keeps its objects in memory, each as an archive, builds and
// saves a mapping with two sources, a target and a mapplet in folder "Sales", copies the mapping
// with everything it uses into folder "Sales_Copy", and compares the two folders: first as copied
// (alike), then after one target field of the copy changed (exactly that field differs). Every step
// reads back what it stored and checks it by content; a step that fails says why and ends the
// program with 1, and so does any failed assertion the library reports.
//
//   copy_compare [--list-operations]
//
// It writes no file. --list-operations prints, after the run, each host operation the library
// called, one a line.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/compare/tmapdiff.h"
#include "reposit/compare/tobjdiff.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapfet.h"
#include "reposit/object/attrcatalog.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/robjects.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/widgfld.h"
#include "stubhost.h"

namespace {

int g_assertions = 0;
// The host operations the run reached, by name.
std::set<std::string> g_reached;

void countAssertion(const char* file, int line) {
    ++g_assertions;
    std::fprintf(stderr, "copy-compare: assertion at %s:%d\n", file, line);
}

int fail(const char* step, const std::string& why = std::string()) {
    std::fprintf(stderr, "copy-compare: %s failed%s%s\n", step, why.empty() ? "" : ": ", why.c_str());
    return 1;
}

constexpr uint32_t kTypeSource = 1;
constexpr uint32_t kTypeTarget = 2;
constexpr uint32_t kTypeMapping = 21;
constexpr uint32_t kTypeDefinition = 22;  // a source's database definition
constexpr uint32_t kKindWidget = 23;      // a transformation, as a fetch by kind asks for it
constexpr uint32_t kKindTarget = 24;      // a target, as a fetch by kind asks for it
constexpr uint32_t kTypeMapplet = 44;
constexpr uint32_t kRelational = 1;
constexpr unsigned kFolderA = 12, kFolderB = 13;

// A stored object comes back as saved, neither new nor modified: its archive was written while
// the save was under way.
void settle(TRepositObject* object) {
    object->changeStatus();
    if (auto* source = dynamic_cast<TRepSource*>(object); source != nullptr && source->getDBD() != nullptr)
        source->getDBD()->changeStatus();
}

}  // namespace

// The store, in memory: each saved object as its archive, found by kind and id, and the ids of the
// saved objects by folder, type and name.
class TCopyHost : public TStubHost {
  public:
    TCopyHost() {
        m_user = new TRepUser;  // the repository owns it
        m_user->setUserId(1);
        m_user->setUserName(u"Administrator");
    }

    int initDatabase(int, int) override { return reached("initDatabase", 0); }
    int Connect(const QvUString& name, zostream*, int, int, int, int, int, int) override {
        setRepName(name);
        m_connected = 1;
        return reached("Connect", 0);
    }
    int isConnected() override { return m_connected; }
    int reportMessage(int, int, unsigned number, ...) override {
        va_list args;
        va_start(args, number);
        QvUString text;
        text.vsprint(qvGetMsg(static_cast<int>(number)).c_str(), args);
        va_end(args);
        std::fprintf(stderr, "copy-compare: message %u %s\n", number, text.toUtf8().c_str());
        return reached("reportMessage", 0);
    }
    int postFormattedMessage(int, int, unsigned, ...) override { return reached("postFormattedMessage", 0); }
    int showMessage(unsigned number, const QvUChar* text, const QvUChar*) override {
        std::fprintf(stderr, "copy-compare: message %u %s\n", number,
                     text ? QvUString(text).toUtf8().c_str() : "");
        return reached("showMessage", 0);
    }
    TObject* createClientCompareObject() override { return nullptr; }
    TRepositoryBase* createRepositoryObject() override { return nullptr; }

    // The object-type catalogue and its attributes: every kind the library knows, from its own
    // tables, so that each transformation kind has the attribute tree a new one copies.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& types) override {
        for (const RepositObjectTypes* row = g_objectTypes; row->objectType != 0; ++row) {
            auto* entry = new TRepObjectType;  // the caller's
            entry->setObjectTypeId(row->objectTypeId);
            entry->setObjectType(row->objectType);
            entry->setObjectName(QvUString(row->displayName));
            entry->setFirstAttrId(row->firstAttrId);
            types.append(entry);
        }
        return reached("fetchObjectTypes", 0);
    }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>& attributes) override {
        for (const RepositObjectAttributeTypes* row = g_attributeTypes; row->objectType != 0; ++row) {
            auto* node = new TRepObjectAttr;  // the caller's
            node->setObjectType(static_cast<int32_t>(row->objectType));
            node->setAttrId(row->attrId);
            node->setSiblingId(row->siblingId);
            node->setChildId(row->childId);
            node->setAttrType(row->attrType);
            node->setAttrDataType(row->dataType);
            node->setValue(QvUString(row->defaultValue));
            node->setAttrName(QvUString(row->attrName));
            node->setAttrScope(static_cast<int32_t>(row->scope));
            node->setFlags(static_cast<int32_t>(row->bitFlags) | TRepObjectAttr::FL_APPLICABLE);
            node->setVarPrefix(QvUString(row->varPrefix));
            node->setCategoryInfo(row->categoryId);
            node->setVersion(row->sinceVersion);
            attributes.append(node);
        }
        return reached("fetchObjectAttrs", 0);
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    // No metadata extensions: the repository's own list and a comparison's are empty.
    int getAllMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*& domains, int) override {
        domains = &m_domains;
        return reached("getAllMMDDomains", 0);
    }
    int fetchMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*&) override {
        return reached("fetchMMDDomains", 0);
    }

    // Ids: one counter per sequence name.
    int getNextSequence(const char* name, unsigned* firstId, unsigned count) override {
        reached("getNextSequence", 0);
        unsigned& next = m_sequences[name];
        if (next == 0) next = 1;
        *firstId = next;
        next += count;
        return 0;
    }
    int multiNextSeq(RWTPtrOrderedVector<RMultiNextSeq>& requests) override {
        reached("multiNextSeq", 0);
        for (RMultiNextSeq* r : requests)
            if (getNextSequence(r->getSeqName(), &r->firstId, r->count) != 0) return -1;
        return 0;
    }

    // Folders, kept as given.
    int insertFolder(TRepFolder* folder) override {
        m_folders[folder->getFolderId()] = *folder;
        return reached("insertFolder", 0);
    }
    int fetchFolder(unsigned id, TRepFolder* out) override {
        reached("fetchFolder", 0);
        auto it = m_folders.find(id);
        if (it == m_folders.end()) return -1;
        *out = it->second;
        return 0;
    }
    int isFolderNew(unsigned) override { return reached("isFolderNew", 0); }

    // No other client: every object may be saved and locked, and nothing changed behind it.
    int multiPreSaveCheck(unsigned, RWTPtrOrderedVector<RPreSaveChkElem>& checks,
                          RWTPtrOrderedVector<RPreSaveChkReplyElem>*& verdicts) override {
        reached("multiPreSaveCheck", 0);
        verdicts = new RWTPtrOrderedVector<RPreSaveChkReplyElem>;
        for (size_t i = 0; i < checks.entries(); ++i) verdicts->append(new RPreSaveChkReplyElem);
        return 0;
    }
    int multiObjUnlock(RWTPtrOrderedVector<TRepositObject>&, unsigned) override {
        return reached("multiObjUnlock", 0);
    }
    int lockObject(TRepositObject*, int, int, RLockOptions*) override { return reached("lockObject", 0); }
    int unlock(TRepositObject*, int) override { return reached("unlock", 0); }
    int hasObjectChanged(TRepositObject*, int, int) override { return reached("hasObjectChanged", 0); }

    // Saves: each object's archive under its kind and id, and its name in the folder it is saved
    // into (the repository's current folder).
    int insertDBD(TRepDBD* dbd, int) override { return reached("insertDBD", storeDefinition(dbd)); }
    int updateDBD(TRepDBD* dbd) override { return reached("updateDBD", storeDefinition(dbd)); }
    int insertTarget(TRepTarget* target, int, int) override {
        return reached("insertTarget",
                       store("target", kTypeTarget, target->getObjectId(), target->getName(), *target));
    }
    int updateTarget(TRepTarget* target) override {
        return reached("updateTarget",
                       store("target", kTypeTarget, target->getObjectId(), target->getName(), *target));
    }
    // A target's keywords are kept apart from it, replaced whole on every save.
    int insertTargetKeywords(unsigned id, unsigned, RWTValOrderedVector<QvUString>& words) override {
        m_keywords[id] = words;
        return reached("insertTargetKeywords", 0);
    }
    int updateTargetKeywords(unsigned id, unsigned, RWTValOrderedVector<QvUString>& words) override {
        m_keywords[id] = words;
        return reached("updateTargetKeywords", 0);
    }
    int fetchTargetKeywords(unsigned id, unsigned, RWTValOrderedVector<QvUString>& words) override {
        if (auto it = m_keywords.find(id); it != m_keywords.end())
            for (const QvUString& word : it->second) words.append(word);
        return reached("fetchTargetKeywords", 0);
    }
    int insertWidget(TRepWidget* widget, int, int) override {
        return reached("insertWidget", store("widget", widget->getObjectType(), widget->getObjectId(),
                                             widget->getName(), *widget));
    }
    int updateWidgets(RWTPtrOrderedVector<TRepWidget>& widgets) override {
        reached("updateWidgets", 0);
        for (TRepWidget* widget : widgets)
            if (store("widget", widget->getObjectType(), widget->getObjectId(), widget->getName(), *widget) !=
                0)
                return -1;
        return 0;
    }
    // A mapplet is kept whole; its mapping is also kept on its own, which a fetch of the mapplet
    // asks for by id.
    int insertMapplet(TMappletWidget* mapplet, int) override {
        return reached("insertMapplet", storeMapplet(mapplet));
    }
    int updateMapplet(TMappletWidget* mapplet) override {
        return reached("updateMapplet", storeMapplet(mapplet));
    }
    int insertMapping(TLoaderMapping* mapping, int) override {
        return reached("insertMapping", storeMapping(*mapping, true));
    }
    int updateMapping(TLoaderMapping* mapping, int) override {
        return reached("updateMapping", storeMapping(*mapping, true));
    }

    // Fetches, one reply per request in the requests' order: a definition (22) answers the source
    // it holds, a source (1) the same by the source's id, a target (2 or 24) the target, a
    // transformation (23) the transformation; a mapplet comes without its mapping, which the
    // library fetches by id. Anything else is not stored: status -1.
    int multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                          RWTPtrOrderedVector<RMultiFetchReply>& replies, TLoaderMapping*) override {
        reached("multiObjFetchOnly", 0);
        for (RMultiFetchReq* request : requests) {
            auto* reply = new RMultiFetchReply;
            replies.append(reply);
            std::unique_ptr<TObject> object;
            if (request->objectType == kTypeDefinition)
                object = load("dbd", request->objectId);
            else if (request->objectType == kTypeSource)
                object = load("dbd", getSourceDBDId(request->objectId));
            else if (request->objectType == kTypeTarget || request->objectType == kKindTarget)
                object = load("target", request->objectId);
            else if (request->objectType == kKindWidget)
                object = load("widget", request->objectId);
            if (auto* dbd = dynamic_cast<TRepDBD*>(object.get());
                dbd != nullptr && dbd->getSource() != nullptr) {
                object.release();  // the definition goes with the source that it owns
                reply->object = dbd->getSource();
            } else if (auto* table = dynamic_cast<TRepTable*>(object.get())) {
                object.release();
                reply->object = table;
            } else {
                reply->status = -1;
                continue;
            }
            settle(reply->object);
            if (auto* mapplet = dynamic_cast<TMappletWidget*>(reply->object))
                if (TLoaderMapping* inner = mapplet->getMapping()) {
                    mapplet->setMapping(nullptr);  // detaches only
                    if (inner->getMappletWidget() == mapplet) inner->setMappletWidget(nullptr);
                    delete inner;
                }
        }
        return 0;
    }
    unsigned getSourceDBDId(unsigned sourceId) override {
        reached("getSourceDBDId", 0);
        auto it = m_sourceDefinition.find(sourceId);
        return it == m_sourceDefinition.end() ? 0 : it->second;
    }
    unsigned getMappletWidgetId(unsigned mappingId) override {
        reached("getMappletWidgetId", 0);
        auto it = m_mappletOfMapping.find(mappingId);
        return it == m_mappletOfMapping.end() ? 0 : it->second;
    }
    // A mapping as one record: the mapping with its targets' instances, the definitions it uses by
    // id (the library fetches them), and the other instances in a list.
    int fetchMappingInfo(unsigned mappingId, unsigned, unsigned, eQVShortCutMode, int, unsigned,
                         TMapFetchInfo*& out) override {
        reached("fetchMappingInfo", 0);
        out = nullptr;
        std::unique_ptr<TObject> object = load("mapping", mappingId);
        auto* mapping = dynamic_cast<TLoaderMapping*>(object.get());
        if (mapping == nullptr) return -1;
        auto info = std::make_unique<TMapFetchInfo>();
        info->m_mapping = mapping;  // the record owns it from here
        object.release();
        settle(mapping);
        // The definitions travelled by id: the archive left one placeholder each.
        info->m_dbdIds = new RWTValOrderedVector<uint32_t>(mapping->m_dbdList.entries() + 1);
        for (TRepDBD* placeholder : mapping->m_dbdList) {
            info->m_dbdIds->append(placeholder->getObjectId());
            delete placeholder;
        }
        mapping->m_dbdList.clear();
        RWTValOrderedVector<TWidgetInstance*> all = mapping->m_widgetInstances.list();
        mapping->m_widgetInstances.clear();
        info->m_instances = new RWTPtrOrderedVector<TWidgetInstance>(all.entries() + 1);
        for (TWidgetInstance* instance : all) {
            if (instance == nullptr) continue;
            if (instance->getWidgetType() == kTypeTarget)
                mapping->add(instance);
            else
                info->m_instances->append(instance);
        }
        out = info.release();
        return 0;
    }
    // No shortcuts in this repository.
    int fetchShortCut(unsigned, unsigned, unsigned, unsigned, TRepShortCut*& shortcut, int) override {
        shortcut = nullptr;
        return reached("fetchShortCut", 0);
    }
    int fetchShortcutToObject(unsigned, unsigned, unsigned, int, TRepShortCut*& shortcut, int) override {
        shortcut = nullptr;
        return reached("fetchShortcutToObject", 0);
    }
    int fetchObjectNameById(QvUString&, unsigned, unsigned, unsigned, unsigned, int& found) override {
        found = 0;
        return reached("fetchObjectNameById", 0);
    }
    // No keys, so no table refers to another.
    int fetchFKSourceDependencies(TDependency*, RWTPtrOrderedVector<TDependency>&, int) override {
        return reached("fetchFKSourceDependencies", 0);
    }
    int fetchFKTargetDependencies(TDependency*, RWTPtrOrderedVector<TDependency>&, int) override {
        return reached("fetchFKTargetDependencies", 0);
    }

    // Look-ups by name in the current folder: 0 when nothing of that name is saved there. Sources
    // are found by their own name alone: this host makes no two sources of one name in a folder.
    int findSourceId(const QvUString& name, const QvUString&, unsigned& id, unsigned&, unsigned&, QvUString&,
                     int, int, int) override {
        id = findByName(kTypeSource, name);
        return reached("findSourceId", 0);
    }
    int findTargetId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int, int,
                     int) override {
        id = findByName(kTypeTarget, name);
        return reached("findTargetId", 0);
    }
    int findMappingId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int, int,
                      int) override {
        id = findByName(kTypeMapping, name);
        return reached("findMappingId", 0);
    }
    int findWidgetId(const QvUString& name, unsigned widgetType, unsigned& id, unsigned&, unsigned&,
                     QvUString&, int, int, int) override {
        id = findByName(widgetType, name);
        return reached("findWidgetId", 0);
    }
    int findMappletId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int, int,
                      int) override {
        id = findByName(kTypeMapplet, name);
        return reached("findMappletId", 0);
    }

  private:
    static int reached(const char* operation, int result) {
        g_reached.insert(operation);
        return result;
    }
    int storeDefinition(TRepDBD* dbd) {
        TRepSource* source = dbd->getSource();
        if (source == nullptr) return -1;
        m_sourceDefinition[source->getObjectId()] = dbd->getObjectId();
        return store("dbd", kTypeSource, source->getObjectId(), source->getName(), *dbd, dbd->getObjectId());
    }
    int storeMapplet(TMappletWidget* mapplet) {
        if (mapplet->getMapping() == nullptr) return -1;
        m_mappletOfMapping[mapplet->getMapping()->getObjectId()] = mapplet->getObjectId();
        return store("widget", kTypeMapplet, mapplet->getObjectId(), mapplet->getName(), *mapplet) != 0 ||
                       storeMapping(*mapplet->getMapping(), false) != 0
                   ? -1
                   : 0;
    }
    // The mapping as the library archives it for a peer: the definitions it uses by id, its
    // instances, links and the transformations only it holds whole.
    int storeMapping(const TLoaderMapping& mapping, bool named) {
        QvArchContext byId(this, 0);
        std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(4096, 0));
        if (!out) return -1;
        out->setArchContext(&byId);
        if (out->writeRootObject(&mapping) != 0) return -1;
        m_archives[{"mapping", mapping.getObjectId()}].assign(out->getBuffer(), out->getSize());
        if (named) remember(kTypeMapping, mapping.getObjectId(), mapping.getName());
        return 0;
    }
    // Writes the object whole under (kind, key), key defaulting to id; the name finds id.
    int store(const char* kind, uint32_t type, unsigned id, const QvUString& name, const TObject& object,
              unsigned key = 0) {
        std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(4096, 0));
        if (!out || out->writeRootObject(&object) != 0) return -1;
        m_archives[{kind, key != 0 ? key : id}].assign(out->getBuffer(), out->getSize());
        remember(type, id, name);
        return 0;
    }
    // A saved object is found by the name it was saved with; a rename forgets the old one.
    void remember(uint32_t type, unsigned id, const QvUString& name) {
        auto& names = m_names[type];
        auto& keys = m_nameOf[type];
        if (auto old = keys.find(id); old != keys.end()) names.erase(old->second);
        const std::pair<unsigned, std::string> key{getProjId(), name.toUtf8()};
        names[key] = id;
        keys[id] = key;
    }
    unsigned findByName(uint32_t type, const QvUString& name) {
        auto& names = m_names[type];
        auto it = names.find({getProjId(), name.toUtf8()});
        return it == names.end() ? 0 : it->second;
    }
    // A new object read from its archive, or null; the caller owns it.
    std::unique_ptr<TObject> load(const char* kind, unsigned id) {
        auto it = m_archives.find({kind, id});
        if (it == m_archives.end()) return nullptr;
        QvArchContext context(this);
        QvBufferArchive in(it->second.data(), it->second.size());  // reads without owning the bytes
        in.setArchContext(&context);
        std::unique_ptr<TObject> object(in.readRootObject());
        if (auto* read = dynamic_cast<TRepositObject*>(object.get())) read->changeReposit(this);
        return object;
    }

    int m_connected = 0;
    std::map<std::string, unsigned> m_sequences;
    std::map<unsigned, TRepFolder> m_folders;
    std::map<std::pair<std::string, unsigned>, std::string> m_archives;
    // Per type: (folder, name) -> id.
    std::map<uint32_t, std::map<std::pair<unsigned, std::string>, unsigned>> m_names;
    std::map<uint32_t, std::map<unsigned, std::pair<unsigned, std::string>>> m_nameOf;  // the reverse
    std::map<unsigned, RWTValOrderedVector<QvUString>> m_keywords;  // a target's id -> its keywords
    std::map<unsigned, unsigned> m_sourceDefinition;                // source id -> its definition's id
    std::map<unsigned, unsigned> m_mappletOfMapping;  // a mapplet's mapping id -> the mapplet's id
    RWTPtrOrderedVector<TRepMMDMxtnDomain> m_domains;
};

namespace {

using Ports = std::vector<std::pair<const QvUChar*, int>>;
using Names = std::vector<std::pair<const QvUChar*, const QvUChar*>>;
constexpr int kIn = TTableField::PORT_INPUT;
constexpr int kOut = TTableField::PORT_OUTPUT;
constexpr int kInOut = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
const QvUChar* const kNumber = u"NUMBER(p) UNSIGNED";

// The folder's objects as the first save makes them; the cache owns what it holds.
class TBuilder {
  public:
    TBuilder(TCopyHost& host, TFolderCacheManager& cache) : m_host(host), m_cache(cache) {}
    std::string why;

    // Saves what the cache holds that is new or changed.
    int save(const char* what) {
        zostrstream log;
        if (m_cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) == 0) return 0;
        why = std::string("saving ") + what + ": " + log.str().toUtf8() + " " + m_host.getError().toUtf8();
        return -1;
    }

    // A relational source with numeric fields, in a definition of its own.
    TRepSource* source(const QvUChar* definition, const QvUChar* name,
                       std::initializer_list<const QvUChar*> fields) {
        std::unique_ptr<TRepDBD> dbd(new TRepDBD);
        dbd->changeReposit(&m_host);
        dbd->setName(definition);
        dbd->setDbType(kRelational, 0);
        auto* made = new TRepSource;
        made->changeReposit(&m_host);
        dbd->setSource(made);  // the definition owns the source
        TTableField* field = nullptr;
        if (made->iSetName(name, &m_cache, 0) != 0) return failed<TRepSource>(made->getError());
        for (const QvUChar* f : fields)
            if (made->iCreateFieldAt(f, kNumber, 10, 0, -1, field) != 0)
                return failed<TRepSource>(made->getError());
        attributes(*made);
        made->setNew(1);
        if (m_cache.addDbd(dbd.get()) != TFolderCacheManager::kAddHeld)
            return failed<TRepSource>(QvUString(u"the cache refused the source"));
        dbd.release();
        return made;
    }

    TRepTarget* target(const QvUChar* name, std::initializer_list<const QvUChar*> fields) {
        std::unique_ptr<TRepTarget> made(new TRepTarget);
        made->changeReposit(&m_host);
        made->changeDbType(kRelational);
        TTableField* field = nullptr;
        if (made->iSetName(name, &m_cache, 0) != 0) return failed<TRepTarget>(made->getError());
        for (const QvUChar* f : fields)
            if (made->iCreateFieldAt(f, kNumber, 10, 0, -1, field) != 0)
                return failed<TRepTarget>(made->getError());
        attributes(*made);
        made->setNew(1);
        if (m_cache.addTarget(made.get()) != TFolderCacheManager::kAddHeld)
            return failed<TRepTarget>(QvUString(u"the cache refused the target"));
        return made.release();
    }

    // A transformation of kind W that only one mapping holds, with the ports given (ids 1, 2, ...);
    // an expression's pass-through port computes itself.
    template <class W>
    std::unique_ptr<W> transformation(const QvUString& name, const Ports& ports, const QvUChar* dataType) {
        auto made = std::make_unique<W>();
        made->changeReposit(&m_host);
        made->m_subjectId = m_host.getProjId();
        made->setName(name);
        made->m_reusable = 0;
        if (made->assignIds(&m_cache) != 0) return nullptr;
        uint32_t id = 0, expressionId = 0;
        for (const auto& [portName, portType] : ports) {
            auto* port = new TWidgetField;
            port->m_fieldId = ++id;
            port->m_name = portName;
            port->m_portType = portType;
            port->m_portOrder = id;
            port->m_tableId = made->getObjectId();
            port->setParentWidget(made.get());
            made->addField(port);
            if (port->iSetDataType(dataType, 10, 0) != 0) return nullptr;
            if constexpr (std::is_same_v<W, TExpressionWidget>)
                if (portType == kInOut) {
                    auto* pass = new TEvalObject(++expressionId, portName);
                    pass->m_outputFieldId = id;
                    pass->setParent(made.get());
                    made->addEval(pass);
                }
        }
        made->setHighestFieldId();
        attributes(*made);
        made->setNew(1);
        return made;
    }

    // An instance of kind I of the definition, placed in the mapping, which owns it.
    template <class I>
    I* place(TLoaderMapping& mapping, TRepTable* definition, const QvUString& name) {
        auto* instance = new I;
        instance->setWidget(definition);
        instance->setMapping(&mapping);
        instance->setInstanceId(mapping.nextInstanceId());
        instance->setInstanceName(name);
        instance->changeReposit(&m_host);
        attributes(*definition);
        instance->setAttributes();
        instance->setInitProps();
        mapping.add(instance);
        return instance;
    }
    // A transformation only this mapping holds, and its instance.
    template <class I, class W>
    I* own(TLoaderMapping& mapping, const QvUString& name, const Ports& ports, const QvUChar* dataType) {
        auto made = transformation<W>(name, ports, dataType);
        if (made == nullptr) return failed<I>(QvUString(u"no ids or port types for ") + name);
        mapping.add(made.get());
        return place<I>(mapping, made.release(), name);
    }

    // Links port to port, by the names of the instances' definitions' ports.
    int link(TWidgetInstance* from, TWidgetInstance* to, const Names& names) {
        for (const auto& [fromName, toName] : names) {
            TTableField* p = from->getWidget()->getField(QvUString(fromName));
            TTableField* q = to->getWidget()->getField(QvUString(toName));
            if (p == nullptr || q == nullptr) {
                why = "no port " + QvUString(p == nullptr ? fromName : toName).toUtf8();
                return -1;
            }
            auto* out = new TWidgetDependency(from->getObjectId(), p->m_fieldId, to->getObjectId(),
                                              q->m_fieldId, from);
            auto* in = new TWidgetDependency(*out);
            in->setParent(to);
            for (TWidgetDependency* d : {out, in}) {
                d->setFromField(p);
                d->setToField(q);
            }
            out->setPeer(in);
            in->setPeer(out);
            const int took = from->addDependency(out);
            if (!took) delete out;
            if (!to->addDependency(in)) delete in;
            if (!took) {
                why = "linking " + from->getInstanceName().toUtf8() + " to " + to->getInstanceName().toUtf8();
                return -1;
            }
        }
        from->prepareIOWidgetList(3);
        to->prepareIOWidgetList(3);
        return 0;
    }

    // The mapplet: its input feeds a cleaning expression that feeds its output.
    TMappletWidget* mapplet(const QvUChar* name) {
        auto made = std::make_unique<TMappletWidget>();
        made->changeReposit(&m_host);
        made->m_subjectId = m_host.getProjId();
        made->setName(name);
        made->m_reusable = 1;
        attributes(*made);
        auto* inner = new TLoaderMapping;
        made->adoptMapping(inner);  // the mapplet owns it
        inner->changeReposit(&m_host);
        inner->setSubjectId(m_host.getProjId());
        inner->setName(name);
        auto* input = own<TInputInstance, TInputWidget>(*inner, u"IN",
                                                        {{u"ORDER_ID", kOut}, {u"AMOUNT", kOut}}, u"string");
        auto* clean = own<TExpressionInstance, TExpressionWidget>(
            *inner, u"EXP_CLEAN", {{u"ORDER_ID", kInOut}, {u"AMOUNT", kInOut}}, u"string");
        auto* output = own<TOutputInstance, TOutputWidget>(*inner, u"OUT",
                                                           {{u"ORDER_ID", kIn}, {u"AMOUNT", kIn}}, u"string");
        const Names both = {{u"ORDER_ID", u"ORDER_ID"}, {u"AMOUNT", u"AMOUNT"}};
        if (input == nullptr || clean == nullptr || output == nullptr || link(input, clean, both) != 0 ||
            link(clean, output, both) != 0)
            return nullptr;
        inner->setNew(1);
        inner->setModified(1);
        made->setNew(1);
        if (made->assignIds(&m_cache) != 0)
            return failed<TMappletWidget>(QvUString(u"no id for the mapplet"));
        if (m_cache.addMapplet(made.get()) != TFolderCacheManager::kAddHeld)
            return failed<TMappletWidget>(QvUString(u"the cache refused the mapplet"));
        return made.release();
    }

    // The mapplet's ports whose names hold the words given, in the direction asked; the mapplet
    // names its ports as it is saved.
    Names mappletPorts(const TMappletWidget& mapplet, int direction, bool toMapplet) {
        Names pairs;
        if (mapplet.getPorts() == nullptr) return pairs;
        for (const TWidgetField* port : *mapplet.getPorts())
            if ((port->m_portType & direction) != 0 && !port->isDeleted())
                for (const QvUChar* word : {u"ORDER_ID", u"AMOUNT"})
                    if (port->m_name.str().find(word) != std::u16string::npos) {
                        m_kept.push_back(port->m_name);
                        pairs.push_back(toMapplet ? std::pair{word, m_kept.back().c_str()}
                                                  : std::pair{m_kept.back().c_str(), word});
                    }
        return pairs;
    }

    // The mapping: ORDERS through its qualifier and the mapplet into ORDERS_OUT, and the credit of
    // CUSTOMERS through its qualifier into the same target.
    TLoaderMapping* mapping(const QvUChar* name, TRepSource* orders, TRepSource* customers,
                            TRepTarget* target, TMappletWidget* clean) {
        auto made = std::make_unique<TLoaderMapping>();
        made->changeReposit(&m_host);
        made->setSubjectId(m_host.getProjId());
        made->setName(name);
        TLoaderMapping& m = *made;
        for (TRepSource* source : {orders, customers}) m.add(source->getDBD());
        for (TRepTable* shared : std::initializer_list<TRepTable*>{orders, customers, target, clean})
            m.add(shared);
        std::vector<TWidgetInstance*> qualifiers;
        for (TRepSource* source : {orders, customers}) {
            auto* from = place<TSourceInstance>(m, source, source->getName());
            Ports ports;
            Names names;
            for (TTableField* f = source->getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
                m_kept.push_back(f->getDispName());
                ports.push_back({m_kept.back().c_str(), kInOut});
                names.push_back({m_kept.back().c_str(), m_kept.back().c_str()});
            }
            auto definition =
                transformation<TDataSrcQualWidget>(QvUString(u"SQ_") + source->getName(), ports, u"decimal");
            if (definition == nullptr) return failed<TLoaderMapping>(QvUString(u"no ids for a qualifier"));
            definition->m_assocSourceId = source->getObjectId();
            definition->setAssociatedSource(source);
            m.add(definition.get());
            auto* qualifier = place<TDataSrcQualInstance>(m, definition.get(), definition->getName());
            definition.release();
            if (link(from, qualifier, names) != 0) return nullptr;
            qualifiers.push_back(qualifier);
        }
        auto* cleaned = place<TMappletInstance>(m, clean, clean->getName());
        auto* to = place<TTargetInstance>(m, target, target->getName());
        if (link(qualifiers[0], cleaned, mappletPorts(*clean, kIn, true)) != 0 ||
            link(cleaned, to, mappletPorts(*clean, kOut, false)) != 0 ||
            link(qualifiers[1], to, {{u"CREDIT", u"CREDIT"}}) != 0)
            return nullptr;
        made->setNew(1);
        if (made->assignIds(&m_cache) != 0)
            return failed<TLoaderMapping>(QvUString(u"no id for the mapping"));
        if (m_cache.addMapping(made.get()) != TFolderCacheManager::kAddHeld)
            return failed<TLoaderMapping>(QvUString(u"the cache refused the mapping"));
        return made.release();
    }

  private:
    // A copy of the kind's attribute tree, with its defaults, as a new object of the kind has.
    void attributes(TRepTable& table) {
        if (table.getAttributes() != nullptr) return;
        if (const TRepObjectType* kind = m_host.getObjectType(table.getObjectType()))
            if (TRepObjectAttr* tree = kind->copy()) table.setAttributeTree(tree);
    }
    template <class T>
    T* failed(const QvUString& reason) {
        if (why.empty()) why = reason.toUtf8();
        return nullptr;
    }

    TCopyHost& m_host;
    TFolderCacheManager& m_cache;
    std::deque<QvUString> m_kept;  // the port names handed out point into it
};

// The fields of a table: name, data type and precision of each, in order.
std::string fieldsOf(const TRepTable& table) {
    std::string out;
    RWTValOrderedVector<TTableField*> fields;
    if (table.getAllFields(fields, 0) != 0) return "(no fields)";
    for (const TTableField* f : fields)
        out += " " + f->getDispName().toUtf8() + ":" + std::to_string(f->m_dataType) + ":" +
               std::to_string(f->m_precision);
    return out;
}

// A mapping by content: each instance with its definition's name, and each link from port to port.
std::string mappingText(const TLoaderMapping& mapping) {
    std::set<std::string> lines;
    for (TWidgetInstance* instance : mapping.getWidgetInstances()) {
        const TRepTable* definition = instance->getWidget();
        lines.insert("instance " + instance->getInstanceName().toUtf8() + " of " +
                     (definition ? definition->getDispName().toUtf8() : std::string("(none)")));
        RWTValOrderedVector<TWidgetDependency*> out;
        instance->getOutputDependencies(&out);
        for (const TWidgetDependency* d : out) {
            const TWidgetInstance* to = d->getDependentInstance(d->m_toInstanceId);
            lines.insert("link " + instance->getInstanceName().toUtf8() + "." +
                         (d->getFromField() ? d->getFromField()->getDispName().toUtf8() : "?") + " > " +
                         (to ? to->getInstanceName().toUtf8() : "?") + "." +
                         (d->getToField() ? d->getToField()->getDispName().toUtf8() : "?"));
        }
    }
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

// The objects of a folder that the mapping uses, read through a new cache of that folder.
struct FolderView {
    TRepSource* orders = nullptr;
    TRepSource* customers = nullptr;
    TRepTarget* target = nullptr;
    TMappletWidget* mapplet = nullptr;
    TLoaderMapping* mapping = nullptr;
    // The folder by content, ids left out.
    std::string text() const {
        return "source ORDERS" + fieldsOf(*orders) + "\nsource CUSTOMERS" + fieldsOf(*customers) +
               "\ntarget ORDERS_OUT" + fieldsOf(*target) + "\nmapplet MPLT_CLEAN" + fieldsOf(*mapplet) +
               "\n" + mappingText(*mapplet->getMapping()) + "mapping m_orders\n" + mappingText(*mapping);
    }
};

int readFolder(TCopyHost& host, TFolderCacheManager& cache, FolderView& view, std::string& why) {
    const unsigned folder = cache.getSubjectId();
    const unsigned project = host.getProjId();
    host.setProjId(folder);  // look-ups by name ask the current folder
    const unsigned orders = cache.getSourceId(u"ORDERS", u"ORDERS_DB", 0),
                   customers = cache.getSourceId(u"CUSTOMERS", u"CUSTOMERS_DB", 0),
                   target = cache.getTargetId(u"ORDERS_OUT", 0),
                   mapplet = cache.getMappletId(u"MPLT_CLEAN", folder, 0),
                   mapping = cache.getMappingId(u"m_orders", folder, 0);
    view.orders = orders ? cache.getSource(orders, 0, 0, 0, 1, 1) : nullptr;
    view.customers = customers ? cache.getSource(customers, 0, 0, 0, 1, 1) : nullptr;
    view.target = target ? cache.getTarget(target, 0, 0, 0, 1, 1) : nullptr;
    view.mapplet = mapplet ? cache.getMapplet(mapplet, 0, 0, 0, 1, 1) : nullptr;
    view.mapping = mapping ? cache.getMapping(mapping, 0, 0, 0, 1, 1) : nullptr;
    host.setProjId(project);
    const std::pair<const void*, const char*> found[] = {{view.orders, "source ORDERS"},
                                                         {view.customers, "source CUSTOMERS"},
                                                         {view.target, "target ORDERS_OUT"},
                                                         {view.mapplet, "mapplet MPLT_CLEAN"},
                                                         {view.mapping, "mapping m_orders"}};
    for (const auto& [object, name] : found)
        if (object == nullptr) {
            why = std::string(name) + " is not in folder " + std::to_string(folder) + ": " +
                  host.getError().toUtf8();
            return -1;
        }
    if (view.mapplet->getMapping() == nullptr) {
        why = "the mapplet MPLT_CLEAN came without its mapping";
        return -1;
    }
    return 0;
}

// What differs between two tables, one line per part; empty when they are alike.
std::string tableDifferences(TRepTable* first, TRepTable* second) {
    TCompareTableObjects compare(TCompareTableObjects::getComparableType(first->getObjectType()), first,
                                 second, 0);
    const TDiffResults* diff = compare.compareObjects();
    if (diff == nullptr) return "the comparison gave no result";
    std::string out;
    if (diff->m_diffFlags != 0) out += " object flags " + std::to_string(diff->m_diffFlags);
    auto each = [&out](const char* part, const auto* list, auto flag) {
        if (list == nullptr) return;
        for (const auto* record : *list)
            if (flag(*record) != 0)
                out += std::string(" ") + part + " flags " + std::to_string(flag(*record));
    };
    if (diff->m_fieldDiffs != nullptr)
        for (const TFieldDiff* record : *diff->m_fieldDiffs)
            if (record->getTFieldDiffFlag() != 0) {
                QvUString one, two;
                record->getDiffFieldNames(one, two);
                out += " field " + (one.isEmpty() ? two : one).toUtf8() + " flags " +
                       std::to_string(record->getTFieldDiffFlag());
            }
    each("group", diff->m_groupDiffs, [](const TGroupDiff& r) { return r.getTGroupDiffFlag(); });
    each("index", diff->m_indexDiffs, [](const TIndexDiff& r) { return r.getIndexDiffBits(); });
    each("keyword", diff->m_keyWordDiffs, [](const TKeyWordDiff& r) { return r.getDiffFlag(); });
    each("property", diff->m_initPropDiffs,
         [](const TRepInitPropDiff& r) { return r.getTRepInitPropDiffFlag(); });
    each("attribute", diff->m_objAttrDiffs, [](const TRepObjAttrDiff& r) { return r.getObjAttrDiffFlag(); });
    each("domain", diff->m_domainDiffs,
         [](const TRepMMDMxtnDomainDiff& r) { return r.getTRepMMDMxtnDomainDiffFlag(); });
    return out;
}

// What differs between two mappings: the mapping's own flags and each instance pair that differs.
std::string mappingDifferences(TLoaderMapping* first, TLoaderMapping* second) {
    TCompareMappings compare(first, second);
    const TMapDiffResults* diff = compare.compareMappings();
    if (diff == nullptr || diff->m_instanceDiffs == nullptr) return "the comparison gave no result";
    std::string out;
    if (diff->m_mappingDiffFlag != 0) out += " mapping flags " + std::to_string(diff->m_mappingDiffFlag);
    for (const TInstanceDiff* pair : *diff->m_instanceDiffs)
        if (pair->getInstanceDiffFlag() != 0) {
            const TWidgetInstance* named = pair->m_instance1 ? pair->m_instance1 : pair->m_instance2;
            out += " instance " + (named ? named->getInstanceName().toUtf8() : std::string("?")) + " flags " +
                   std::to_string(pair->getInstanceDiffFlag());
        }
    return out;
}

// Every pair of the two folders' objects, named, with what differs; empty when all are alike.
std::string folderDifferences(const FolderView& a, const FolderView& b) {
    std::string out;
    const std::pair<const char*, std::string> pairs[] = {
        {"source ORDERS", tableDifferences(a.orders, b.orders)},
        {"source CUSTOMERS", tableDifferences(a.customers, b.customers)},
        {"target ORDERS_OUT", tableDifferences(a.target, b.target)},
        {"mapplet MPLT_CLEAN", tableDifferences(a.mapplet, b.mapplet)},
        {"the mapplet's mapping", mappingDifferences(a.mapplet->getMapping(), b.mapplet->getMapping())},
        {"mapping m_orders", mappingDifferences(a.mapping, b.mapping)}};
    for (const auto& [name, differences] : pairs)
        if (!differences.empty()) out += std::string(out.empty() ? "" : ";") + " " + name + ":" + differences;
    return out;
}

// A repository with folders "Sales" and "Sales_Copy".
std::unique_ptr<TCopyHost> openRepository(const QvUChar* name, NRTS& registry, std::string& why) {
    auto host = std::make_unique<TCopyHost>();
    host->setDbTypeRegistry(&registry);
    if (host->initDatabase(0, 0) != 0 || host->Connect(name, nullptr, 0, 0, 0, 1, 1, 0) != 0 ||
        host->initObjectTree() != 0) {
        why = "cannot set up the repository";
        return nullptr;
    }
    for (auto [id, folderName] : {std::pair{kFolderA, u"Sales"}, std::pair{kFolderB, u"Sales_Copy"}}) {
        TRepFolder folder;
        folder.setFolderId(id);
        folder.setFolderName(folderName);
        if (host->insertFolder(&folder) != 0) {
            why = "cannot make a folder";
            return nullptr;
        }
    }
    host->setProjId(kFolderA);
    return host;
}

}  // namespace

int main(int argc, char** argv) {
    const bool listOperations = argc > 1 && std::strcmp(argv[1], "--list-operations") == 0;
    if (argc > 2 || (argc == 2 && !listOperations)) {
        std::fprintf(stderr, "usage: copy_compare [--list-operations]\n");
        return 2;
    }
    qvSetAssertHandler(&countAssertion);
    NRTS registry;  // declared first: it outlives the repositories that borrow it
    std::string why;
    std::unique_ptr<TCopyHost> host = openRepository(u"Original", registry, why);
    if (!host) return fail("opening the repository", why);

    // Step 1: the mapping, its two sources, its target and its mapplet, saved into "Sales":
    // definitions first, then the mapplet (its ports are made as it is saved), then the mapping.
    {
        TFolderCacheManager cache(host.get(), kFolderA, 0);
        if (cache.connect() != 0) return fail("opening folder Sales");
        TBuilder build(*host, cache);
        TRepSource* orders = build.source(u"ORDERS_DB", u"ORDERS", {u"ORDER_ID", u"AMOUNT"});
        TRepSource* customers =
            orders ? build.source(u"CUSTOMERS_DB", u"CUSTOMERS", {u"CUSTOMER_ID", u"CREDIT"}) : nullptr;
        TRepTarget* target =
            customers ? build.target(u"ORDERS_OUT", {u"ORDER_ID", u"AMOUNT", u"CREDIT"}) : nullptr;
        if (target == nullptr || build.save("the sources and the target") != 0)
            return fail("making the sources and the target", build.why);
        TMappletWidget* clean = build.mapplet(u"MPLT_CLEAN");
        if (clean == nullptr || build.save("the mapplet") != 0) return fail("making the mapplet", build.why);
        if (build.mapping(u"m_orders", orders, customers, target, clean) == nullptr ||
            build.save("the mapping") != 0)
            return fail("making the mapping", build.why);
    }
    TFolderCacheManager folderA(host.get(), kFolderA, 0);
    if (folderA.connect() != 0) return fail("opening folder Sales");
    FolderView a;
    if (readFolder(*host, folderA, a, why) != 0) return fail("reading folder Sales back", why);
    const std::string saved = a.text();
    for (const char* expected :
         {"source ORDERS ORDER_ID:", "source CUSTOMERS CUSTOMER_ID:", "target ORDERS_OUT ORDER_ID:",
          "instance ORDERS of ORDERS", "instance CUSTOMERS of CUSTOMERS", "instance SQ_ORDERS of SQ_ORDERS",
          "instance SQ_CUSTOMERS of SQ_CUSTOMERS", "instance MPLT_CLEAN of MPLT_CLEAN",
          "instance ORDERS_OUT of ORDERS_OUT", "link ORDERS.AMOUNT > SQ_ORDERS.AMOUNT",
          "link CUSTOMERS.CREDIT > SQ_CUSTOMERS.CREDIT", "link SQ_CUSTOMERS.CREDIT > ORDERS_OUT.CREDIT",
          "link SQ_ORDERS.AMOUNT > MPLT_CLEAN.AMOUNT", "link IN.AMOUNT > EXP_CLEAN.AMOUNT",
          "link EXP_CLEAN.AMOUNT > OUT.AMOUNT", "> ORDERS_OUT.AMOUNT"})
        if (saved.find(expected) == std::string::npos)
            return fail("reading folder Sales back", std::string("no \"") + expected + "\" in:\n" + saved);
    std::printf("copy-compare: saved into Sales and read back:\n%s", saved.c_str());

    // Step 2: the mapping copied into "Sales_Copy" with everything it uses, unattended, and saved
    // there. The copies have ids of their own and the same content.
    {
        TFolderCacheManager from(host.get(), kFolderA, 0), into(host.get(), kFolderB, 0);
        if (from.connect() != 0 || into.connect() != 0) return fail("opening the folders of the copy");
        TCopyObjects copy;
        copy.setSourceRepository(host.get());
        copy.setTargetRepository(host.get());
        copy.setSourceCopyCacheMgr(&from);
        copy.setTargetCopyCacheMgr(&into);
        copy.setRunMode(TCopyObjects::RunUnattended);
        zostrstream log;
        copy.setOutputStream(&log);
        RWTPtrOrderedVector<TGenericObject> items;
        auto* item = new TGenericObject;  // the list's
        item->id = a.mapping->getObjectId();
        item->objectSubType = kTypeMapping;
        item->name = a.mapping->getName();
        items.append(item);
        const int result = copy.copyObjects(items);
        items.clearAndDestroy();
        if (result != TCopyObjects::CopyDone)
            return fail("copying m_orders into Sales_Copy", "result " + std::to_string(result) + ": " +
                                                                log.str().toUtf8() + " " +
                                                                copy.getLastError().toUtf8());
        if (into.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
            return fail("saving the copy in Sales_Copy",
                        log.str().toUtf8() + " " + host->getError().toUtf8());
    }
    TFolderCacheManager folderB(host.get(), kFolderB, 0);
    if (folderB.connect() != 0) return fail("opening folder Sales_Copy");
    FolderView b;
    if (readFolder(*host, folderB, b, why) != 0) return fail("reading the copy in Sales_Copy", why);
    const std::pair<const TRepositObject*, const TRepositObject*> copies[] = {{a.orders, b.orders},
                                                                              {a.customers, b.customers},
                                                                              {a.target, b.target},
                                                                              {a.mapplet, b.mapplet},
                                                                              {a.mapping, b.mapping}};
    for (const auto& [original, copied] : copies)
        if (copied->getObjectId() == original->getObjectId() || copied->getSubjectId(1) != kFolderB)
            return fail("copying m_orders into Sales_Copy",
                        original->getDispName().toUtf8() + " was not copied: id " +
                            std::to_string(copied->getObjectId()) + " in folder " +
                            std::to_string(copied->getSubjectId(1)));
    if (b.text() != saved)
        return fail("copying m_orders into Sales_Copy",
                    "the copy reads\n" + b.text() + "instead of\n" + saved);
    std::printf(
        "copy-compare: m_orders, its sources, target and mapplet copied into Sales_Copy with new "
        "ids and the same content\n");

    // Step 3: the two folders compared pair by pair: as copied, nothing differs. Then one field of
    // the copy's target changes (its precision, under the target's write lock) and is saved: read
    // back, exactly that field of the target differs, and in the mappings exactly the instance of
    // that target.
    if (const std::string differences = folderDifferences(a, b); !differences.empty())
        return fail("comparing Sales and Sales_Copy", "the copy differs:" + differences);
    std::printf("copy-compare: Sales and Sales_Copy compared: no difference\n");
    {
        TFolderCacheManager cache(host.get(), kFolderB, 0);
        if (cache.connect() != 0) return fail("opening folder Sales_Copy");
        TRepTarget* target = cache.getTarget(b.target->getObjectId(), 0, 0, 0, 1, 1);
        TTableField* amount = target ? target->getField(QvUString(u"AMOUNT")) : nullptr;
        if (amount == nullptr) return fail("changing the copy", "no field AMOUNT in the copy of ORDERS_OUT");
        if (cache.writeLock(target) != 1)
            return fail("changing the copy", "the write lock of ORDERS_OUT was refused");
        if (amount->iSetDataType(kNumber, 12, 0) != 0)
            return fail("changing the copy", "AMOUNT refused precision 12: " + target->getError().toUtf8());
        zostrstream log;
        if (cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
            return fail("saving the changed copy", log.str().toUtf8() + " " + host->getError().toUtf8());
    }
    TFolderCacheManager changedFolder(host.get(), kFolderB, 0);
    if (changedFolder.connect() != 0) return fail("opening folder Sales_Copy");
    FolderView changed;
    if (readFolder(*host, changedFolder, changed, why) != 0) return fail("reading the changed copy", why);
    const std::string expected =
        " target ORDERS_OUT: field AMOUNT flags " + std::to_string(TFieldDiff::DIFF_PRECISION) +
        "; mapping m_orders: instance ORDERS_OUT flags " + std::to_string(TInstanceDiff::DIFF_DEFINITION);
    if (const std::string differences = folderDifferences(a, changed); differences != expected)
        return fail("comparing Sales and the changed Sales_Copy",
                    "expected" + expected + "\nreported" + (differences.empty() ? " nothing" : differences));
    std::printf("copy-compare: after the change, Sales and Sales_Copy differ in exactly:%s\n",
                expected.c_str());

    if (listOperations)
        for (const std::string& name : g_reached) std::printf("operation %s\n", name.c_str());
    if (g_assertions != 0) return fail("the run", "the library reported assertions");
    return 0;
}
