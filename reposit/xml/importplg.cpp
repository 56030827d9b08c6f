/*
 * Reads a plug-in definition document with a SAX parser and turns its plug-in elements into
 * records appended to the caller's list. doPluginImport prepares the document type, screens the
 * file and installs one handler for the parse; the handler builds a fresh context per element it
 * reads, lets the object of the enclosing element handle it, and keeps in its own members whatever
 * must last beyond one element. A record joins the list only when its closing tag has been
 * processed without error. The newly added records then go through checks on references,
 * authentication modules, component versions and referenced components, in that order. Those
 * checks mark a failing record with setError and leave it in the list, so later steps have to test
 * getError.
 */
#include "reposit/xml/importplg.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/template.h"
#include "reposit/object/textlink.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tplgvldt.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/qvdatadir.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlsax.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// The handler leaves these two elements out of its depth count, so an element directly inside them
// still arrives at depth 0 and is treated as top-level.
constexpr int kElemQuarvelin = 49;
constexpr int kElemRepository = 57;

enum : unsigned {
    MSG_PROGRESS = 32005,
    // Used in two ways: doPluginImport passes it to outputMsg when the parse fails, while
    // refuseDocument takes its text as a format and adds a reason behind it.
    IMPORTPLG_MSG_PARSE_FAILED = 32013,
    MSG_CODEPAGE_REFUSED = 32015,
    MSG_PARSER_SETUP = 32101,
    MSG_PLUGIN_FAILED = 32110,
    MSG_NO_CLASS = 58000,
    IMPORTPLG_MSG_DOC_CHECKS = 58056,
    MSG_AUTH_MODULE_NOT_ALONE = 57524,
    MSG_AUTH_MODULE_MIXED = 57525,
};

constexpr uint32_t kImportplgAuthenticationModuleKind = 2;

// Appended to the document type path only when that path turns out to be a folder; a path to a
// file is used as given.
constexpr const QvUChar* kPluginDtdName = u"plugin.dtd";

// The class each element of a plug-in definition becomes; "ATTRIBUTECATEGORY" becomes none.
struct ElementClassRow {
    int elementId;
    unsigned short classId;
};
// Element ids are unique here, class ids are not: 128, 147 and 150 all give class 542, and 144 and
// 146 both give 564. The element therefore cannot be told from the class of the object, and code
// that needs it has to ask the context for the element name or id.
constexpr ElementClassRow kElementClasses[] = {
    {125, 2102},  // PLUGIN: TRepPlugin
    {126, 2107},  // DBTYPE: TRepDBType
    {127, 506},   // EXTENSION: TRepSessionExtension
    {136, 545},   // CONNECTION: TRepCnxSubtype
    {137, 419},   // MEDOMAIN: TRepMMDMxtnDomain
    {148, 351},   // TEMPLATE: TRepTemplate
    {134, 544},   // DBTYPETOEXTENSION: TRepDbtyp2Extension
    {135, 2108},  // CONNECTIONTOEXTENSION: TRepPluginCnx2Extn
    {128, 542},   // LIBRARY: TRepLibrary
    {147, 542},   // CLASS: TRepLibrary
    {150, 542},   // AUXFILE: TRepLibrary
    {139, 2104},  // DATATYPE: TRepDataType
    {140, 2106},  // DBSUBTYPE: TRepDBSubType
    {141, 2105},  // KEYTYPE: TRepKeyType
    {142, 2103},  // FIELDATTR: TRepFldAttr
    {143, 2110},  // DBTYPETOWIDGETATTR: TRepDbtyp2WidgetAttr
    {1, 135},     // ATTRIBUTE: TRepObjectAttr
    {133, 546},   // MULTIVALUEATTRIBUTE: TRepMultivaluedAttr
    {7, 528},     // CONNECTIONREFERENCE: TRepCnxRef
    {130, 543},   // ALLOWEDCONNECTION: TRepCnxType
    {129, 544},   // ALLOWEDDBTYPE: TRepDbtyp2Extension
    {131, 567},   // ALLOWEDTEMPLATE: TRepTmpl2Extension
    {132, 557},   // TRANSFORMATIONATTRIBUTETOEXTENSION: TWidgtExtnAttr
    {144, 564},   // HIDDENEXTENSIONATTRIBUTE: TRepConection2ExtnAttr
    {145, 563},   // HIDDENCONNECTIONATTRIBUTETOEXTENSION: TRepExtension2CnxAttr
    {146, 564},   // HIDDENEXTENSIONATTRIBUTETOCONNECTION: TRepConection2ExtnAttr
    {138, 417},   // MEDEFINITION: TRepMMDMetaExt
    {149, 350},   // TEMPLATEATTRIBUTE: TTemplateAttr
};

// Runs one member getter of TImportedPlugin over the records and gathers the results in out.
// Records in error are left out, which is how the objects of a failed plug-in vanish from the
// document's lists once they are collected again. A null list gives an empty out.
template <class T, class Getter>
void collectFromRecords(const RWTPtrOrderedVector<TImportedPlugin>* plugins, RWTPtrOrderedVector<T>& out,
                        Getter get) {
    out.clear();
    if (plugins == nullptr) return;
    for (const TImportedPlugin* record : *plugins)
        if (record != nullptr && !record->getError()) (record->*get)(out);
}

// The document's plug-ins fail or pass together on authentication modules: a plug-in that
// provides one provides nothing else, and one cannot be registered beside plug-ins without.
void checkAuthenticationModules(RWTPtrOrderedVector<TImportedPlugin>& records, zostream* stream,
                                unsigned& failed) {
    std::vector<char> provides(records.entries(), 0);
    bool any = false;
    // Stays true only if every record is an error-free provider of authentication modules. A null
    // record or one already in error clears it too, so a plug-in that failed in checkReferences
    // counts here as one without modules.
    bool all = true;
    for (size_t i = 0; i < records.entries(); ++i) {
        TImportedPlugin* record = records[i];
        if (record == nullptr || record->getError() || record->getPlugin() == nullptr) {
            all = false;
            continue;
        }
        // Counts the templates of the authentication module kind; the dynamic_cast also passes
        // over null entries in the list.
        size_t modules = 0;
        for (const TRepositObject* object : record->getTemplateList()) {
            const auto* pluginTemplate = dynamic_cast<const TRepTemplate*>(object);
            if (pluginTemplate != nullptr &&
                pluginTemplate->getTemplateKind() == kImportplgAuthenticationModuleKind)
                ++modules;
        }
        if (modules == 0) {
            all = false;
            continue;
        }
        const RWTPtrOrderedVector<TRepPluginComponent>* components = record->getPlugin()->getComponents();
        // The plug-in is alone with its modules when it declares exactly as many components as it
        // has module templates. With 2 such templates and 3 components, 3 differs from 2 and the
        // plug-in fails. The comparison holds only while the list has nothing but the plug-in's
        // own declarations, so it must run before addReferencedComponents extends that list.
        if (components == nullptr || components->entries() != modules) {
            record->setError(1);
            TXMLImpHelper::outputMsg(stream, MSG_AUTH_MODULE_NOT_ALONE,
                                     record->getPlugin()->getName().c_str());
            ++failed;
            all = false;
            continue;
        }
        any = true;
    }
    // No providers at all is fine, and so is a document of nothing but providers; only a mixture
    // goes on. One valid provider beside one ordinary plug-in gives any true and all false, so
    // both are marked and failed grows by 2.
    if (!any || all) return;
    // Said on the console as well, so that an operator sees it whatever the host does with the
    // message stream.
    const QvUString text = qvGetMsg(MSG_AUTH_MODULE_MIXED);
    std::fputs((text.toUtf8() + "\n").c_str(), stdout);
    std::fflush(stdout);
    if (stream != nullptr) *stream << text << endl;
    // Providers and ordinary plug-ins are failed alike. Records already in error are passed over
    // so that failed counts a plug-in once.
    for (TImportedPlugin* record : records)
        if (record != nullptr && !record->getError()) {
            record->setError(1);
            ++failed;
        }
}

// The references of each plug-in to the objects of the others and of the repository. A plug-in
// that fails takes its objects out of the document, so the sweep repeats until nothing changes.
void checkReferences(TPluginValidator& validator, RWTPtrOrderedVector<TImportedPlugin>& records, int replace,
                     zostream* stream, unsigned& failed) {
    RWTPtrOrderedVector<TRepositObject> dbTypes, connections, extensions;
    RWTPtrOrderedVector<TRepMMDMxtnDomain> domains;
    // Gathers the document-wide lists again from the records still without error. It must run
    // after each setError, or other plug-ins would go on matching objects of a plug-in that has
    // failed.
    auto rebuild = [&] {
        collectFromRecords(&records, dbTypes, &TImportedPlugin::getMMDDBTypes);
        collectFromRecords(&records, connections, &TImportedPlugin::getMMDCnxs);
        collectFromRecords(&records, extensions, &TImportedPlugin::getMMDExtns);
        collectFromRecords(&records, domains, &TImportedPlugin::getMMDDomains);
    };
    rebuild();
    // The bound is enough because a sweep that leads to another one has failed at least one
    // record: with 3 records, at most 3 sweeps can change anything. If the first record refers to
    // an extension of the second and the second fails in sweep 1, the first is checked again in
    // sweep 2 against lists without that extension.
    for (size_t sweep = 0; sweep < records.entries(); ++sweep) {
        bool changed = false;
        for (TImportedPlugin* record : records) {
            if (record == nullptr || record->getError()) continue;
            RWTPtrOrderedVector<TRepositObject> dbLinks, cnxLinks, ownExtensions;
            RWTPtrOrderedVector<TRepMMDMxtnDomain> ownDomains;
            record->getMMDDbtyp2Extns(dbLinks);
            record->getMMDCnx2Extns(cnxLinks);
            record->getMMDExtns(ownExtensions);
            record->getMMDDomains(ownDomains);
            // The checks stop at the first that fails, so the later ones do not run for that
            // record in this sweep.
            if (validator.checkDbtyp2Extn(dbLinks, extensions, stream, replace) &&
                validator.checkCnx2Extn(cnxLinks, extensions, stream, replace) &&
                validator.checkExtnDbtypeAndCnx(ownExtensions, dbTypes, connections, stream, replace) &&
                validator.checkDomainDbtype(ownDomains, dbTypes, stream, replace))
                continue;
            record->setError(1);
            // Rebuilding at once, not at the end of the sweep, lets the records that follow in
            // this same sweep see the reduced lists.
            rebuild();
            TXMLImpHelper::outputMsg(stream, MSG_PLUGIN_FAILED, record->getPlugin()->getName().c_str());
            ++failed;
            changed = true;
        }
        if (!changed) break;
    }
}

}  // namespace

// Works in two passes per plug-in: first it gathers component references from extensions, domains
// and link objects, then it resolves each through the validator and lists those that are neither
// the plug-in's own nor listed yet. Records in error are left untouched.
void addReferencedComponents(TPluginValidator& validator, RWTPtrOrderedVector<TImportedPlugin>& records,
                             int replace, zostream*, unsigned&) {
    struct Reference {
        uint32_t componentType;
        uint32_t componentId;
    };
    for (TImportedPlugin* record : records) {
        if (record == nullptr || record->getError() || record->getPlugin() == nullptr) continue;
        TRepPlugin& plugin = *record->getPlugin();
        std::vector<Reference> references;
        RWTPtrOrderedVector<TRepositObject> extensions;
        record->getMMDExtns(extensions);
        for (const TRepositObject* object : extensions) {
            const auto* extension = dynamic_cast<const TRepSessionExtension*>(object);
            if (extension == nullptr) continue;
            // From an extension the references go to the other side: the database types it allows
            // and, through its connection references, the connection types it allows.
            if (const auto* allowedDbTypes = extension->getAllowedDbTypes())
                for (const TRepDbtyp2Extension* link : *allowedDbTypes)
                    if (link != nullptr)
                        references.push_back({TRepPluginComponent::COMP_DBTYPE, link->getDbType()});
            if (const auto* cnxRefs = extension->getCnxRefs())
                for (const TRepCnxRef* reference : *cnxRefs)
                    if (reference != nullptr)
                        for (const TRepCnxType* allowed : *reference->getAllowedTypes())
                            if (allowed != nullptr)
                                references.push_back({TRepPlugin::getComponentType(allowed->getCnxType()),
                                                      allowed->getCnxSubtype()});
        }
        for (const TRepMMDMxtnDomain* domain : record->getDomainList()) {
            // The domains come straight from the record's own list, so deleted ones have to be
            // filtered out here.
            if (domain == nullptr || domain->isDeleted() || domain->getDefs() == nullptr) continue;
            for (const TRepMMDMetaExt* def : *domain->getDefs())
                if (def != nullptr && (def->getMxObjectType() == 1 || def->getMxObjectType() == 2) &&
                    def->getDbType() >= 0)
                    references.push_back(
                        {TRepPluginComponent::COMP_DBTYPE, static_cast<uint32_t>(def->getDbType())});
        }
        // Of a link between a database type and an extension, only the extension end is recorded
        // as a reference.
        for (const TRepositObject* object : record->getDbtyp2ExtnList())
            if (const auto* link = dynamic_cast<const TRepDbtyp2Extension*>(object))
                references.push_back(
                    {TRepPlugin::getComponentType(link->getExtType()), link->getExtSubtype()});
        // Here it is the connection end of the link that is recorded, not the extension.
        for (const TRepositObject* object : record->getCnx2ExtnList())
            if (const auto* link = dynamic_cast<const TRepPluginCnx2Extn*>(object))
                references.push_back(
                    {TRepPlugin::getComponentType(link->getCnxType()), link->getCnxSubtype()});

        for (const Reference& reference : references) {
            TRepPluginComponent* declared = nullptr;
            // Two results matter: the return value says whether a declaration was found, and
            // declared is set only when it belongs to some plug-in other than this one. All
            // records are passed in, so a plug-in of the same document can be the one that
            // declares the component.
            const int found = validator.findPluginOwnedComponent(
                plugin.getVendorId(), plugin.getPluginId(), reference.componentType, reference.componentId,
                records, declared, replace);
            if (found && declared == nullptr) continue;  // the plug-in's own
            // A found declaration supplies type, id and version, which need not equal the type and
            // id of the reference. Without one, the reference's own type and id are listed with
            // version 1.0.0.
            const uint32_t type = found ? declared->getComponentType() : reference.componentType;
            const uint32_t id = found ? declared->getComponentId() : reference.componentId;
            // A plug-in lists each component once, whoever declares it.
            bool listed = false;
            // Compared after resolving, and against the list as it stands now, so additions made
            // for earlier references count. If two extensions allow the same database type of
            // another plug-in, the first reference adds the component and the second finds it
            // listed.
            for (const TRepPluginComponent* component : *plugin.getComponents())
                listed = listed || (component != nullptr && component->getComponentType() == type &&
                                    component->getComponentId() == id);
            if (listed) continue;
            // Fails only for a null component.
            (void)plugin.addComponent(new TRepPluginComponent(
                type, id, found ? declared->getComponentVersion() : QvUString(u"1.0.0"), 0));
        }
    }
}

namespace {

// The checks after reading, on the records read from the document fileName.
void runChecksAfterReading(RWTPtrOrderedVector<TImportedPlugin>& records, const QvUString& fileName,
                           TRepositoryBase* repository, int replace, zostream* stream, unsigned& failed) {
    if (records.isEmpty()) return;
    if (stream != nullptr) *stream << endl;
    TXMLImpHelper::outputMsg(stream, IMPORTPLG_MSG_DOC_CHECKS, fileName.c_str());
    TPluginValidator validator(repository);
    checkReferences(validator, records, replace, stream, failed);
    checkAuthenticationModules(records, stream, failed);
    validator.fixComponentVersion(records, replace, stream);
    addReferencedComponents(validator, records, replace, stream, failed);
}

// Message 32013 naming the document, and why it is not read, as one line.
void refuseDocument(zostream* stream, const QvUString& fileName, const QvUString& why) {
    if (stream == nullptr) return;
    QvUString line;
    line.sprint(qvGetMsg(IMPORTPLG_MSG_PARSE_FAILED).c_str(), fileName.c_str());
    line += u": ";
    line += why;
    *stream << line << endl;
}

// Why the document may not be read, or empty when it may. A plug-in definition is a small regular
// file; anything else (far larger, a device, a pipe) is refused before it is read.
QvUString whyNotRead(const QvUString& fileName) {
    std::error_code error;
    const std::filesystem::path path(fileName.toUtf8());
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) return QvUString::format(u"it cannot be read (%hs)", error.message().c_str());
    if (!std::filesystem::is_regular_file(status)) return QvUString(u"not a regular file");
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return QvUString::format(u"it cannot be read (%hs)", error.message().c_str());
    // The limit is inclusive: a document of exactly 16777216 bytes (16 << 20) is read, one byte
    // more is refused.
    if (size > TPluginImportManager::kMaxPluginDocumentBytes)
        return QvUString::format(
            u"it has %llu bytes, more than the %llu a plug-in definition document may have",
            static_cast<unsigned long long>(size),
            static_cast<unsigned long long>(TPluginImportManager::kMaxPluginDocumentBytes));
    return QvUString();
}

// The SAX handler of plug-in definition documents. It owns the record of the plug-in being read
// until the plug-in ends; a record still open when the handler goes (a parse that stopped inside
// a plug-in) is deleted with it.
class TPluginImportHandler : public TXMLSAXHandler {
  public:
    TPluginImportHandler(TRepositoryBase* repository, RWTPtrOrderedVector<TImportedPlugin>* plugins,
                         zostream* stream)
        : m_repository(repository), m_plugins(plugins), m_stream(stream) {}
    ~TPluginImportHandler() override { delete m_current; }
    TPluginImportHandler(const TPluginImportHandler&) = delete;
    TPluginImportHandler& operator=(const TPluginImportHandler&) = delete;

    // An empty name switches the code page test off: startElement then accepts the document
    // whatever its CODEPAGE attribute says.
    void setCodePageName(const QvUString& name) { m_codePageName = name; }
    void setFlags(int replaceRegistered, int allowProtected) {
        m_replaceRegistered = replaceRegistered;
        m_allowProtected = allowProtected;
    }
    // Counts top-level elements of any kind, including those without a class and those refused, so
    // doPluginImport has to subtract both to get the successes.
    unsigned getPluginsSeen() const { return m_seen; }
    unsigned getFailed() const { return m_failed; }
    // Top-level elements passed over because no class stands for them.
    unsigned getUnclassed() const { return m_unclassed; }
    int isAccepting() const { return m_accepting; }

    // Tracks the document with a depth count and a stack of objects. At depth 0 an element opens a
    // new plug-in; deeper ones are handed to the object on top of the stack, and what that object
    // returns becomes the parent for the next level. The object is always borrowed below the top
    // level; only the record in m_current is owned.
    void startElement(const TXMLElement& element, const TXMLElementPath&) override {
        const int elementId = getElementIdByName(element.getName());
        if (elementId == kElemRepository && !m_codePageName.isEmpty()) {
            const QvUString codePage =
                TXMLImpHelper::getXmlAttrValue(QvUString(u"CODEPAGE"), element.getXMLAttributes());
            // A mismatch is recorded, not thrown: the parser keeps delivering events, and
            // m_accepting makes both callbacks ignore them.
            if (!TXMLImpHelper::isCodePageCompatible(codePage, m_codePageName)) {
                m_accepting = 0;
                TXMLImpHelper::outputMsg(m_stream, MSG_CODEPAGE_REFUSED, codePage.c_str(),
                                         m_codePageName.c_str());
            }
            return;
        }
        if (!m_accepting || elementId == kElemQuarvelin || elementId == kElemRepository) return;

        TPluginImportContext context(m_repository, element.getName(), &element.getXMLAttributes(), m_plugins,
                                     m_stream);
        context.setReplaceRegistered(m_replaceRegistered);
        context.setAllowProtected(m_allowProtected);
        const QvUString lowerName = element.getName().toLower();
        TRepositObject* produced = nullptr;

        if (m_depth > 0) {
            // Counted even inside a refused top-level element, so that its closing tag can be
            // recognised. A refused element with two nested levels goes 1, 2, 3 and back to 0, and
            // only then can the next element start a plug-in.
            ++m_depth;
            if (!m_active) return;
            TRepositObject* top = m_stack.empty() ? nullptr : m_stack.back();
            // A null top means the enclosing element produced no object or the plug-in has failed.
            // The element is then passed over without an error, and so is everything inside it.
            if (!m_skipping && top != nullptr && m_current != nullptr) {
                context.setParent(top);
                context.setImportedPlugin(m_current);
                // The context lives for one element only, so the current connection reference and
                // library list are handed in here and taken back after the call.
                context.setCurrentCnxRef(m_cnxRef);
                context.setCurrentLibList(m_libList);
                m_currentName = context.getAttrValue(QvUString(u"NAME"));
                TXMLImpHelper::outputMsg(m_stream, MSG_PROGRESS, lowerName.c_str(), m_currentName.c_str());
                produced = top->pluginHandleElement(&context);
                if (context.getError()) {
                    failCurrent(m_currentName.isEmpty() ? lowerName : m_currentName);
                    produced = nullptr;
                } else {
                    // Only non-null values are taken back, so a handler that clears one of these
                    // in its context does not clear it for the following elements; they last until
                    // the plug-in ends or fails.
                    if (context.getCurrentCnxRef() != nullptr) m_cnxRef = context.getCurrentCnxRef();
                    if (context.getCurrentLibList() != nullptr) m_libList = context.getCurrentLibList();
                }
            }
        } else {
            // Both flags are reset here because the previous top-level element may have been
            // refused or have failed halfway.
            m_active = 1;
            m_skipping = 0;
            m_depth = 1;
            ++m_seen;
            m_currentName = context.getAttrValue(QvUString(u"NAME"));
            if (m_stream != nullptr) *m_stream << endl;
            TXMLImpHelper::outputMsg(m_stream, MSG_PROGRESS, lowerName.c_str(), m_currentName.c_str());
            // The unique_ptr frees the object on the refusal path below; ownership moves on only
            // once the plug-in has been accepted.
            std::unique_ptr<TRepositObject> object(context.createObject(elementId));
            if (!object) {
                TXMLImpHelper::outputMsg(m_stream, MSG_NO_CLASS, lowerName.c_str(), m_currentName.c_str());
                if (m_stream != nullptr) m_stream->flush();
                // Depth stays at 1 while m_active is 0, so the children are counted but not read,
                // and endElement finds nothing to finish.
                m_active = 0;
                ++m_unclassed;
                return;
            }
            object->changeReposit(m_repository);
            // Only a plug-in may stand at the top. A document may put any element there, which
            // would read itself without the owner and the plug-in record it needs: it is refused
            // like a bad plug-in, unread.
            const int isPlugin = object->IsKindOf(QV_RUNTIME_CLASS(TRepPlugin));
            // Success takes both a return value of 1 and a context without error. The kind test
            // stands first so that the short circuit keeps any other object from reading itself,
            // and it also makes the static_cast to TRepPlugin below valid.
            const int accepted =
                isPlugin && object->pluginConstructUsing(&context) == 1 && !context.getError();
            if (!accepted) {
                m_active = 0;
                TXMLImpHelper::outputMsg(m_stream, MSG_PLUGIN_FAILED,
                                         (m_currentName.isEmpty() ? lowerName : m_currentName).c_str());
                ++m_failed;
                return;
            }
            object->setNew(1);
            // Taken before release() empties the pointer. It becomes the bottom entry of the
            // stack, which endElement later compares with the plug-in of the record.
            produced = object.get();
            m_current = new TImportedPlugin(static_cast<TRepPlugin*>(object.release()));
        }
        // Null is pushed as well: while a top-level element is active the stack holds one entry
        // per counted element, which keeps the single pop in endElement matched to its push.
        if (m_active && m_depth > 0) m_stack.push_back(produced);
    }

    // Undoes one startElement, and on the closing tag of the plug-in itself runs its final step
    // and gives the record away.
    void endElement(const TXMLElement& element, const TXMLElementPath&) override {
        const int elementId = getElementIdByName(element.getName());
        if (elementId == kElemQuarvelin || elementId == kElemRepository) return;
        // Starts were not counted once the code page was refused, so neither are the ends.
        if (!m_accepting || m_depth == 0) return;
        --m_depth;
        if (!m_active) return;
        TRepositObject* popped = nullptr;
        if (!m_stack.empty()) {
            popped = m_stack.back();
            m_stack.pop_back();
        }
        // Inner elements need nothing more than the pop. A plug-in that failed inside was already
        // reported, counted and deleted by failCurrent, so its closing tag ends here too.
        if (m_depth != 0 || m_skipping) return;
        if (!QVASSERT(m_current != nullptr && popped == m_current->getPlugin())) return;

        // This context has no element name and no attributes, so getAttrValue returns empty for
        // any name during pluginOnPostCreate.
        TPluginImportContext context(m_repository, QvUString(), nullptr, m_plugins, m_stream);
        context.setReplaceRegistered(m_replaceRegistered);
        context.setAllowProtected(m_allowProtected);
        context.setParent(popped);
        context.setImportedPlugin(m_current);
        popped->pluginOnPostCreate(&context);
        TImportedPlugin* record = m_current;
        // Cleared before the outcome is known: from here on the record is either deleted below or
        // in the caller's list, and the handler's destructor must not delete it again.
        m_current = nullptr;
        forgetCarried();
        if (context.getError()) {
            // The message comes before the delete because the name is read from the record.
            TXMLImpHelper::outputMsg(m_stream, MSG_PLUGIN_FAILED, record->getPlugin()->getName().c_str());
            delete record;
            ++m_failed;
        } else {
            m_plugins->append(record);
        }
    }

  private:
    // A failure inside the plug-in: drop everything read for it and pass over the rest of it.
    void failCurrent(const QvUString& name) {
        m_skipping = 1;
        delete m_current;
        // Must be null after the delete, or the destructor would free the record a second time.
        m_current = nullptr;
        // The open objects went with the record; the stack keeps only the count of open elements.
        for (TRepositObject*& entry : m_stack) entry = nullptr;
        forgetCarried();
        TXMLImpHelper::outputMsg(m_stream, MSG_PLUGIN_FAILED, name.c_str());
        ++m_failed;
    }
    // The carried pointers point into the record that just went to the caller or was deleted.
    void forgetCarried() {
        m_cnxRef = nullptr;
        m_libList = nullptr;
    }

    TRepositoryBase* m_repository;                    // borrowed
    RWTPtrOrderedVector<TImportedPlugin>* m_plugins;  // borrowed
    zostream* m_stream;                               // borrowed
    QvUString m_codePageName;
    int m_replaceRegistered = 0;
    int m_allowProtected = 0;
    unsigned m_seen = 0;
    unsigned m_failed = 0;
    unsigned m_unclassed = 0;
    // Not set back to 1 once cleared, so a handler serves a single document; doPluginImport makes
    // a new one for each call.
    int m_accepting = 1;
    // Open elements counted from the current top-level element, which is 1; 0 means between
    // plug-ins.
    size_t m_depth = 0;
    // Set when a plug-in that was accepted fails further in. The stack is still maintained then,
    // unlike with m_active at 0, where elements are merely counted.
    int m_skipping = 0;
    // Zero while inside a top-level element that had no class or was refused at its start; nothing
    // was pushed for it, so nothing is popped.
    int m_active = 0;
    QvUString m_currentName;
    std::vector<TRepositObject*> m_stack;  // borrowed: the object of each open element, or null
    TImportedPlugin* m_current = nullptr;  // owned until the plug-in ends
    TRepCnxRef* m_cnxRef = nullptr;
    RWTPtrOrderedVector<TRepLibrary>* m_libList = nullptr;
};

}  // namespace

// ==== context ====

TPluginImportContext::TPluginImportContext(TRepositoryBase* repository, const QvUString& elementName,
                                           const TXMLAttributeList* attributes,
                                           RWTPtrOrderedVector<TImportedPlugin>* plugins, zostream* stream)
    : m_repository(repository),
      m_elementName(elementName),
      m_stream(stream),
      m_attributes(attributes),
      m_plugins(plugins) {
    QVASSERT(repository != nullptr);
}

TPluginImportContext::~TPluginImportContext() = default;

TPluginImportContext& TPluginImportContext::operator<<(const QvUString& text) {
    if (m_stream != nullptr) {
        *m_stream << text;
        endl(*m_stream);
    }
    return *this;
}

// Looks the id up in the table and asks the runtime class registry for an instance. Null has
// several causes: no row for the id, a class that is not registered, a creation that gave nothing,
// or an object of the wrong kind.
TRepositObject* TPluginImportContext::createObject(int elementId) const {
    for (const ElementClassRow& row : kElementClasses) {
        if (row.elementId != elementId) continue;
        const TRuntimeClass* rtClass = QvRuntimeClassManager::getRuntimeClass(row.classId);
        if (rtClass == nullptr) return nullptr;
        TObject* object = rtClass->CreateObject();
        if (object == nullptr) return nullptr;
        // Only repository objects come out of creation; anything else under the id is freed.
        if (!QVASSERT(object->IsKindOf(QV_RUNTIME_CLASS(TRepositObject)))) {
            delete object;
            return nullptr;
        }
        return static_cast<TRepositObject*>(object);
    }
    return nullptr;
}

int TPluginImportContext::getElementId() const {
    return getElementIdByName(m_elementName);
}

// A context made without attributes, like the one used at the end of a plug-in, reports 0, so a
// loop up to this count never calls getAttribute.
unsigned TPluginImportContext::getAttributeCount() const {
    return m_attributes != nullptr ? static_cast<unsigned>(m_attributes->entries()) : 0;
}

const TXMLAttribute* TPluginImportContext::getAttribute(unsigned index) const {
    return m_attributes != nullptr ? (*m_attributes)[index] : nullptr;
}

QvUString TPluginImportContext::getAttrValue(const QvUString& name) const {
    return m_attributes != nullptr ? TXMLImpHelper::getXmlAttrValue(name, *m_attributes) : QvUString();
}

// Unlike the getters below, this one does not test getError, so plug-ins that failed in the checks
// of an earlier import are included if their records are still in the list.
void TPluginImportContext::getPlugins(RWTPtrOrderedVector<TRepPlugin>& out) const {
    out.clear();
    if (m_plugins == nullptr) return;
    for (const TImportedPlugin* record : *m_plugins)
        if (record != nullptr) record->getPlugin(out);
}

void TPluginImportContext::getMMDDBTypes(RWTPtrOrderedVector<TRepositObject>& out) const {
    collectFromRecords(m_plugins, out, &TImportedPlugin::getMMDDBTypes);
}
void TPluginImportContext::getMMDConnections(RWTPtrOrderedVector<TRepositObject>& out) const {
    collectFromRecords(m_plugins, out, &TImportedPlugin::getMMDCnxs);
}
void TPluginImportContext::getMMDExtensions(RWTPtrOrderedVector<TRepositObject>& out) const {
    collectFromRecords(m_plugins, out, &TImportedPlugin::getMMDExtns);
}
void TPluginImportContext::getMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>& out) const {
    collectFromRecords(m_plugins, out, &TImportedPlugin::getMMDDomains);
}
void TPluginImportContext::getMMDTemplates(RWTPtrOrderedVector<TRepositObject>& out) const {
    collectFromRecords(m_plugins, out, &TImportedPlugin::getMMDTemplates);
}

// ==== manager ====

TPluginImportManager::TPluginImportManager(const QvUString& importFileName, const QvUString& dtdPath,
                                           TRepositoryBase* repository, zostream* stream)
    : TImportManager(importFileName, dtdPath) {
    QVASSERT(repository != nullptr);
    setTargetReposit(repository);
    setMessageStream(stream);
}

TPluginImportManager::~TPluginImportManager() = default;

// Each stage returns early when it fails: document type, parser set-up, file screening, then the
// parse. Results from initParser and from the parser are passed on unchanged, while refusals
// decided here give -1.
int TPluginImportManager::doPluginImport(RWTPtrOrderedVector<TImportedPlugin>& plugins, int replaceRegistered,
                                         int allowProtected, unsigned& succeeded, unsigned& failed) {
    // Cleared first so that an early return leaves both counts at 0.
    succeeded = 0;
    failed = 0;
    zostream* stream = getMessageStream();
    TRepositoryBase* repository = getTargetReposit();
    if (!QVASSERT(repository != nullptr)) return -1;
    QvUString dtdPath = getDTDPath();
    dtdPath.strip();
    m_parser.setMessageStream(stream);
    // No document type named: the one the package installed beside the library.
    if (dtdPath.isEmpty()) dtdPath = qvInstalledDataDir();
    if (dtdPath.isEmpty()) {
        TXMLImpHelper::outputMsg(stream, MSG_PARSER_SETUP,
                                 u"(no document type named, and no installed package beside the library "
                                 u"to take plugin.dtd from)");
        return -1;
    }
    // A folder stands for its plug-in document type, never for the export document's beside it.
    std::error_code dtdError;
    if (std::filesystem::is_directory(std::filesystem::path(dtdPath.toUtf8()), dtdError)) {
        // The path cannot be empty at this point, so the last character exists. Both "/a/b" and
        // "/a/b/" become "/a/b/plugin.dtd". A path that does not exist is no folder and goes to
        // initParser as it is, which then decides.
        if (dtdPath[dtdPath.length() - 1] != u'/') dtdPath += u"/";
        dtdPath += kPluginDtdName;
    }
    if (const int setUp = initParser(dtdPath); setUp != 0) {
        TXMLImpHelper::outputMsg(stream, MSG_PARSER_SETUP, dtdPath.c_str());
        return setUp;
    }

    const QvUString& fileName = getImportFileName();
    if (!QVASSERT(!fileName.isEmpty())) {
        refuseDocument(stream, fileName, QvUString(u"no document named"));
        return -1;
    }
    if (const QvUString why = whyNotRead(fileName); !why.isEmpty()) {
        refuseDocument(stream, fileName, why);
        return -1;
    }

    auto handler = std::make_unique<TPluginImportHandler>(repository, &plugins, stream);
    // An unknown code page of the repository gives an empty name, and with it no comparison
    // against the document.
    const QvCodePageInfo* codePage = getLocaleManager()->getCodePageInfo(repository->getCodePage());
    handler->setCodePageName(codePage != nullptr ? codePage->getName() : QvUString());
    handler->setFlags(replaceRegistered, allowProtected);

    // Marks where this document's records begin. With 2 records already in the list and 3 added by
    // the parse, firstNew is 2 and the checks get entries 2, 3 and 4.
    const size_t firstNew = plugins.entries();
    int parsed = m_parser.addHandler(handler.get());
    if (parsed == 0) {
        parsed = m_parser.parse(fileName);
        // Fails only for a handler the parser no longer holds: nothing is left pointing at it.
        (void)m_parser.removeHandler(handler.get());
    }
    // Both counts are still 0 on this return, and the checks do not run. Records finished before
    // the parse stopped are already in plugins and belong to the caller.
    if (parsed != 0) {
        TXMLImpHelper::outputMsg(stream, IMPORTPLG_MSG_PARSE_FAILED, fileName.c_str());
        return parsed;
    }

    // Records an earlier import left in the list were checked then.
    RWTPtrOrderedVector<TImportedPlugin> fresh;
    for (size_t i = firstNew; i < plugins.entries(); ++i) fresh.append(plugins[i]);
    unsigned failedAfter = 0;
    runChecksAfterReading(fresh, fileName, repository, replaceRegistered, stream, failedAfter);
    failed = handler->getFailed() + failedAfter;
    // An element passed over for want of a class was not imported: it is not a success either.
    succeeded = handler->getPluginsSeen() - failed - handler->getUnclassed();
    return handler->isAccepting() ? 0 : -1;
}
