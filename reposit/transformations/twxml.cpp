// The XML form of transformation definitions: the TRANSFORMATION element that export writes, how
// import rebuilds a transformation from it, and the FIELDDEPENDENCY element of port
// dependencies, which are resolved by port name once the whole element has been read.

#include <cstdarg>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "reposit/import/impfoldcache.h"
#include "reposit/object/template.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/impreaders.h"
#include "reposit/xml/xmlelemhlp.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// The children a transformation holds once, one bit each of its read-once mark.
enum : uint32_t {
    kTwxmlOnceFlatFile = 1,
};

// Element ids of the vocabulary.
enum : int {
    TWXML_XE_FIELDDEPENDENCY = 19,
    TWXML_XE_FLATFILE = 23,
    TWXML_XE_GROUP = 29,
    TWXML_XE_INITPROP = 31,
    TWXML_XE_METADATAEXTENSION = 43,
    TWXML_XE_TABLEATTRIBUTE = 101,
    TWXML_XE_TRANSFORMATION = 113,
    TWXML_XE_TRANSFORMFIELD = 114,
    TWXML_XE_TRANSFORMFIELDATTRDEF = 115,
};

// Attribute ids of the vocabulary.
enum : int {
    TWXML_XA_CRCVALUE = 28,
    TWXML_XA_DESCRIPTION = 45,
    TWXML_XA_EXPRESSION = 65,
    TWXML_XA_FIELDDEPENDENCY = 72,
    TWXML_XA_INPUTFIELD = 105,
    TWXML_XA_NAME = 165,
    TWXML_XA_OBJECTVERSION = 173,
    TWXML_XA_OUTPUTFIELD = 183,
    TWXML_XA_PARENT = 194,
    TWXML_XA_PARENT_TYPE = 197,
    TWXML_XA_REUSABLE = 238,
    TWXML_XA_TEMPLATEID = 324,
    TWXML_XA_TEMPLATENAME = 325,
    TWXML_XA_TYPE = 344,
    TWXML_XA_VERSIONNUMBER = 357,
};

enum : int {
    TWXML_MSG_GROUP_NOT_ADDED = 32029,
    TWXML_MSG_NO_INIT_PROP = 32035,
    MSG_KIND_WITHOUT_GROUPS = 32036,
    TWXML_MSG_IDS_FAILED = 32037,
    MSG_NOT_REUSABLE = 32122,
    MSG_GROUP_ORDER_USED = 32132,
    TWXML_MSG_MISSING_ATTRIBUTE = 32193,
    TWXML_MSG_NO_FLAT_FILE = 32267,
    MSG_TEMPLATE_ON_KIND = 32284,
    MSG_DEP_PORT_NOT_FOUND = 32318,
    MSG_DEP_NOT_INPUT = 32330,
    MSG_DEP_NOT_OUTPUT = 32331,
    MSG_PORT_PRESENT = 62021,
};

constexpr uint32_t kAppSourceQualifier = 45;
constexpr uint32_t kCustomTransformation = 97;
// Above this many ports, dependency names are looked up in a map built once per resolution.
constexpr size_t kPortMapThreshold = 100;
// Passed to the constructor of a dependency list that resolveXMLDependencies has to create.
constexpr size_t kTwxmlListRoom = 10;

using xmlhlp::addElement;
using xmlhlp::failImport;
using xmlhlp::msgText;

// A type the repository does not know, or a null repository, gives an empty name after the
// assertion, so the export itself does not stop here.
QvUString objectTypeName(TRepositoryBase* repository, uint32_t type) {
    const TRepObjectType* entry = repository != nullptr ? repository->getObjectType(type) : nullptr;
    if (!QVASSERT(entry != nullptr)) return QvUString();
    return entry->getObjectName();
}

// Removes the object from the list by identity: the list's own search compares expression ids.
void removeByIdentity(RWTPtrOrderedVector<TEvalObject>& list, const TEvalObject* object) {
    for (size_t i = 0; i < list.entries(); ++i)
        if (list[i] == object) {
            // Only the list entry goes; the object stays alive and the caller deletes it.
            // Returning at once also avoids going on with shifted indexes.
            list.removeAt(i);
            return;
        }
}

}  // namespace

// The pointers are borrowed from the transformation's lists, so the index holds good only while
// those lists and the deleted marks stay as they were when it was built.
struct TRepWidget::XmlExportIndex {
    std::unordered_map<uint32_t, TWidgetField*> ports;       // live ports by id, first wins
    std::unordered_map<uint32_t, TEvalObject*> expressions;  // live objects by output port, first wins
};

// Installs the look-ups of one export on the transformation and removes them on every way out.
class TRepWidget::XmlExportScope {
  public:
    // The earlier index is remembered, so a nested export of the same transformation puts the
    // outer index back instead of null.
    explicit XmlExportScope(TRepWidget& widget) : m_widget(widget), m_previous(widget.m_xmlIndex) {
        if (widget.m_ports != nullptr)
            for (TWidgetField* port : *widget.m_ports)
                if (port != nullptr && !port->isDeleted()) m_index.ports.emplace(port->m_fieldId, port);
        if (widget.m_evalObjects != nullptr)
            for (TEvalObject* object : *widget.m_evalObjects)
                if (object != nullptr && !object->isDeleted())
                    m_index.expressions.emplace(object->m_outputFieldId, object);
        // Set only after both maps are filled. The index lives inside the scope object, so that
        // object must last as long as the export that uses it.
        widget.m_xmlIndex = &m_index;
    }
    ~XmlExportScope() { m_widget.m_xmlIndex = m_previous; }
    XmlExportScope(const XmlExportScope&) = delete;
    XmlExportScope& operator=(const XmlExportScope&) = delete;

  private:
    TRepWidget& m_widget;
    XmlExportIndex* m_previous;
    XmlExportIndex m_index;
};

// While an export scope is active a miss in the index is final and gives null; at other times
// getField searches the port list.
TWidgetField* TRepWidget::xmlPortById(uint32_t portId) const {
    if (m_xmlIndex == nullptr) return static_cast<TWidgetField*>(getField(portId));
    auto it = m_xmlIndex->ports.find(portId);
    return it != m_xmlIndex->ports.end() ? it->second : nullptr;
}

// Both paths give the same answer, the first live object whose output port is portId; the index
// only saves the walk through the list for each port.
TEvalObject* TRepWidget::xmlExpressionFor(uint32_t portId) const {
    if (m_xmlIndex != nullptr) {
        auto it = m_xmlIndex->expressions.find(portId);
        return it != m_xmlIndex->expressions.end() ? it->second : nullptr;
    }
    if (m_evalObjects == nullptr) return nullptr;
    for (TEvalObject* object : *m_evalObjects)
        if (object != nullptr && !object->isDeleted() && object->m_outputFieldId == portId) return object;
    return nullptr;
}

// The pointer is compared by address and never followed, so the question can be asked even about
// an object that has already been deleted. During onPostCreate the prepared set answers instead of
// the list.
int TRepWidget::xmlOwnsEvalObject(const TEvalObject* object) const {
    if (object == nullptr) return 0;
    if (m_xmlLiveEvals != nullptr) return m_xmlLiveEvals->count(object) != 0 ? 1 : 0;
    if (m_evalObjects == nullptr) return 0;
    for (const TEvalObject* own : *m_evalObjects)
        if (own == object) return 1;
    return 0;
}

int TRepWidget::isSortDistinct() const {
    if (m_attributes == nullptr) return 0;
    // The cast makes the argument an unsigned id. A tree without this attribute counts as 0, just
    // like a value that reads as 0.
    TRepObjectAttr* distinct = m_attributes->find(static_cast<uint32_t>(4));
    return distinct != nullptr && qvUToI(distinct->getAttrValue().c_str()) != 0 ? 1 : 0;
}

// ==== export ====

int TRepWidget::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // Returns 0, or -1 at the first part that fails. Elements written before the failure are not
    // taken back here.
    if (!QVASSERT(parent != nullptr)) return -1;
    TRepositoryBase* repository = context.getReposit();
    QVASSERT(repository != nullptr);
    // Must stand before any child is written: the dependencies find their ports through
    // xmlPortById, which uses this index.
    XmlExportScope scope(*this);
    TXMLNode node = addElement(*parent, TWXML_XE_TRANSFORMATION, newNode);
    const TRepShortCut* shortcut = getShortcutObject();
    // A shortcut is written under its own name and comments, while type, ports and the other parts
    // come from the transformation itself.
    node.setAttribute(TWXML_XA_NAME, shortcut != nullptr ? shortcut->m_name : m_name);
    node.setAttribute(TWXML_XA_OBJECTVERSION, getCurObjVersion());
    node.setAttribute(TWXML_XA_DESCRIPTION, shortcut != nullptr ? shortcut->m_comments : m_description);
    node.setAttribute(TWXML_XA_TYPE, objectTypeName(repository, getObjectType()));
    node.setBoolAttribute(TWXML_XA_REUSABLE, m_reusable != 0 ? 1 : 0);
    if (m_templateId != 0) {
        QVASSERT(getObjectType() == kCustomTransformation);
        node.setAttribute(TWXML_XA_TEMPLATEID, m_templateId);
        TRepTemplate* found = nullptr;
        // A template the repository does not know leaves the name out.
        if (repository != nullptr && repository->fetchTemplate(m_templateId, found) == 0 && found != nullptr)
            node.setAttribute(TWXML_XA_TEMPLATENAME, found->getTemplateName());
        // The fetched template belongs to this function; when none was found the pointer is null
        // and the delete does nothing.
        delete found;
    }
    node.setAttribute(TWXML_XA_VERSIONNUMBER, getVersionNumber(0));
    const QvUString parentName(parent->getName());
    // Written alone (no export graph), the transformation's place in its parent is not known and is
    // left out.
    if (!isReusable() && context.getGraph() != nullptr && parentName.equalsIgnoreCase(u"FOLDER")) {
        const QvUChar* path = context.getNRPath(this);
        const unsigned parentType = context.getNRParentType(this);
        // A path or parent type that cannot be found trips the assertion and leaves out just that
        // attribute; the export goes on.
        if (QVASSERT(path != nullptr)) node.setAttribute(TWXML_XA_PARENT, QvUString(path));
        if (QVASSERT(parentType != 0))
            node.setAttribute(TWXML_XA_PARENT_TYPE, objectTypeName(m_repository, parentType).toUpper());
    }
    // The enclosing mapping's checksum covers the qualifier's source binding.
    if (getObjectType() == kAppSourceQualifier &&
        (parentName == QvUString(u"MAPPING") || parentName == QvUString(u"MAPPLET")))
        parent->setAttribute(TWXML_XA_CRCVALUE, QvUString());

    if (m_groups != nullptr)
        for (TTableGroup* group : *m_groups)
            if (QVASSERT(group != nullptr) && group->exportXMLNode(&node, context, nullptr) != 0) return -1;
    if (m_ports != nullptr)
        for (TWidgetField* port : *m_ports)
            if (!port->isDeleted() && port->exportXMLNode(&node, context, nullptr) != 0) return -1;
    if (exportXMLTableAttributes(node, context) != 0) return -1;
    if (m_initProps != nullptr && m_initProps->exportXMLNode(&node, context, nullptr) != 0) return -1;
    // Without the repository's defaults the extension values written would be incomplete; a
    // transformation built outside any repository has none to read.
    if (m_repository != nullptr && setDefaultMetaExtVal(1) != 0) return -1;
    // Collected after the defaults have been set above, so that the list can include them.
    RWTValOrderedVector<TRepMMDMetaExt*> extensions;
    getAllMetaExtVals(extensions);
    for (TRepMMDMetaExt* extension : extensions) {
        if (!QVASSERT(extension != nullptr) || extension->isDeleted()) continue;
        if (extension->exportXMLNode(&node, context, nullptr) != 0) return -1;
    }
    if (m_fieldAttrDefs != nullptr)
        for (TWidgetFieldAttrDef* def : *m_fieldAttrDefs)
            if (QVASSERT(def != nullptr) && def->exportXMLNode(&node, context, nullptr) != 0) return -1;
    // Dependencies name their ports by text, and the import resolves them only after the whole
    // element has been read.
    if (exportXMLDependencies(node, context) != 0) return -1;
    // A transformation whose file format is missing from the document would import as another
    // transformation, so a description that writes nothing fails the export.
    if (m_flatFile != nullptr && usesFlatFile() && m_flatFile->exportFlatFileInfo(node, 0) != 0) return -1;
    return 0;
}

// Writes the attributes that are marked as used and not deleted. For the kind tested below the
// stored marks are taken as they are; for the others they are worked out afresh on a copy.
int TRepWidget::exportXMLTableAttributes(TXMLNode& node, TXMLExportContext& context) {
    if (m_attributes == nullptr) return 0;
    std::unique_ptr<TRepObjectAttr> settled;
    if (getObjectType() != kAppSourceQualifier) {
        // The rules settle the marks on a copy swapped in for the call, so that they see the
        // transformation as their own while the export changes nothing of it.
        settled.reset(m_attributes->copy());
        if (!QVASSERT(settled != nullptr)) return -1;
        // No return may be added between this line and the one that restores own: m_attributes
        // would be left pointing at the copy, which is freed when this function ends.
        TRepObjectAttr* own = m_attributes;
        const int modified = isModified();
        m_attributes = settled.get();
        // Old marks must go first, or an attribute that the rules no longer use would still be
        // written.
        m_attributes->clearUsedFlag();
        // Run for the used and shown flags: a value that does not validate is kept as stored.
        (void)validateAtts(m_attributes, nullptr, nullptr, QvUString(), 0, nullptr);
        m_attributes = own;
        // Running the rules can set or clear the modified flag, and an export must leave it as it
        // was.
        if (isModified() != modified) setModified(modified);
    }
    // The copy has to live until the loop is over, because the flattened list points at its nodes.
    TRepObjectAttr* tree = settled != nullptr ? settled.get() : m_attributes;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(tree->flattenTree());
    if (all == nullptr) return 0;
    for (TRepObjectAttr* attr : *all) {
        if (attr == nullptr || !attr->isUsed() || attr->isDeleted()) continue;
        if (attr->exportXMLNode(&node, context, nullptr) != 0) return -1;
    }
    return 0;
}

int TRepWidget::exportXMLDependencies(TXMLNode& node, TXMLExportContext& context) {
    if (m_fieldDeps == nullptr) return 0;
    TRepositObject* previous = context.getParentObject();
    // A dependency holds only port ids, so it needs this parent to turn them into names. The
    // previous parent is put back on both ways out.
    context.setParentObject(this);
    for (TWidgetFieldDep* dep : *m_fieldDeps) {
        if (!QVASSERT(dep != nullptr)) continue;
        // The result is the other way round from the other elements: here 0 means failure and 1
        // success.
        if (dep->exportXMLNode(&node, context) == 0) {
            context.setParentObject(previous);
            return -1;
        }
    }
    context.setParentObject(previous);
    return 0;
}

int TWidgetFieldDep::exportXMLNode(TXMLNode* parent, TXMLExportContext& context) {
    auto* widget = dynamic_cast<TRepWidget*>(context.getParentObject());
    if (!QVASSERT(parent != nullptr) || !QVASSERT(widget != nullptr)) return 0;
    // Both ports are looked up before the element is added, so a failure leaves no half-written
    // dependency behind.
    TWidgetField* input = widget->xmlPortById(m_inputFieldId);
    TWidgetField* output = widget->xmlPortById(m_outputFieldId);
    // A dependency on a port that is gone has nothing true to write.
    if (!QVASSERT(input != nullptr) || !QVASSERT(output != nullptr)) return 0;
    TXMLNode node = addElement(*parent, TWXML_XE_FIELDDEPENDENCY, nullptr);
    node.setAttribute(TWXML_XA_INPUTFIELD, input->m_name);
    node.setAttribute(TWXML_XA_OUTPUTFIELD, output->m_name);
    return 1;
}

// ==== import ====

int TRepWidget::constructUsing(TImportContext* context) {
    // Reads the element's own attributes and prepares the object for its children. Returns 1 if it
    // can be used, and 0 after a refusal has been reported.
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    // Done first, so that the object belongs to the context's repository before its types and
    // defaults are looked up.
    if (repository != m_repository) changeReposit(repository);
    // Version 1 applies to a document that gives no object version; an attribute read in the loop
    // below replaces it.
    setCurObjVersion(1);
    // Attributes may come in any order, so the rules that join several of them, such as template
    // and kind, wait until the loop is over.
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case TWXML_XA_NAME:
                m_name = value;
                break;
            case TWXML_XA_DESCRIPTION:
                m_description = value;
                break;
            case TWXML_XA_OBJECTVERSION:
                setCurObjVersion(readUnsignedAttribute(context, attribute, getCurObjVersion()));
                break;
            case TWXML_XA_REUSABLE:
                m_reusable = attribute.getBoolValue() ? 1 : 0;
                break;
            case TWXML_XA_TEMPLATEID:
                m_templateId = readUnsignedAttribute(context, attribute, m_templateId);
                break;
            case TWXML_XA_TYPE: {
                // A copy, because the look-up may change the name it is given; comparing it with
                // value afterwards shows whether the document used an old name.
                QvUString typeName = value;
                const TRepObjectType* type = TXMLImpHelper::findWidgetTypeByName(repository, typeName);
                // The object was created before its type was read, so a document type that does
                // not match its class is refused.
                if (type == nullptr || type->getObjectType() != getObjectType()) {
                    failImport(context, QvUString(u"Error : Invalid Widget Type\n"));
                    return 0;
                }
                // Set to 1 only if the look-up replaced the name and the document had this exact
                // old name, ignoring case; any other type name sets it to 0.
                m_xmlOldTypeName =
                    typeName != value && value.equalsIgnoreCase(u"Advanced External Procedure") ? 1 : 0;
                break;
            }
            default:
                break;
        }
    }
    if (m_templateId != 0 && getObjectType() != kCustomTransformation) {
        failImport(context, msgText(MSG_TEMPLATE_ON_KIND, m_name.c_str()));
        return 0;
    }
    if (canBeReusable() != 1) {
        failImport(context, msgText(MSG_NOT_REUSABLE, m_name.c_str()));
        return 0;
    }
    // Must run before the children are read, since handleElement drops a table attribute when
    // there is no attribute tree to receive it.
    setAttributes();
    if (setDefaultMetaExtVal(0) != 0) {
        failImport(context,
                   QvUString::format(u"Transformation %s: its metadata extension defaults cannot be read",
                                     m_name.c_str()));
        return 0;
    }
    // This works on the object's own tree, whereas the export settles the marks on a copy.
    if (!isGeneratedDSQ() && m_attributes != nullptr) {
        m_attributes->clearUsedFlag();
        // Run for the used and shown flags: a value that does not validate is kept as stored.
        (void)validateAtts(m_attributes, nullptr, nullptr, QvUString(), 0, nullptr);
    }
    // Set before any child element is read, because importXMLInitProp draws the indexes of new
    // properties from this list.
    if (m_initProps != nullptr) m_initProps->setHighestIndex(20);
    return 1;
}

TRepositObject* TRepWidget::handleElement(TImportContext* context) {
    // Takes one child element and returns the object that now stands for it, or null if nothing
    // was kept. A newly created object either passes to a list of this transformation or is
    // deleted before the return.
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    if (elementId == TWXML_XE_TABLEATTRIBUTE) {
        if (m_attributes == nullptr) return nullptr;
        // The attribute's name and value as the import context reads them: the last of each.
        QvUString name, value;
        for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
            const TXMLAttribute* attribute = context->getAttribute(i);
            if (attribute == nullptr) continue;
            if (attribute->getName() == u"NAME") name = attribute->getValue();
            if (attribute->getName() == u"VALUE") value = attribute->getValue();
        }
        // A document's attribute without a name sets nothing; the rest of the element is read.
        if (name.isEmpty()) {
            context->reportWarning(
                msgText(TWXML_MSG_MISSING_ATTRIBUTE, u"NAME", context->getElementName().c_str()), 1);
            return nullptr;
        }
        // Held in a local variable so that the pointer from c_str() stays valid throughout the
        // call.
        const QvUString typeName = getObjectTypeName();
        return context->handleTableAttribute(m_attributes, name, value, this, nullptr, 0, 0, typeName.c_str(),
                                             m_name.c_str()) != nullptr
                   ? this
                   : nullptr;
    }
    if (elementId == TWXML_XE_FLATFILE) {
        // One file description per transformation: a second would take the place of the first.
        if (!readOnce(context, kTwxmlOnceFlatFile)) return nullptr;
        if (usesFlatFile())
            if (TRepFileDesc* desc = context->createFlatFile(0)) setFlatFileObject(desc);
        // Reached with null when the kind uses no flat file or no description was created. It is
        // only a warning: onPostCreate later gives a kind that needs one a new description.
        if (m_flatFile == nullptr) {
            context->reportNumberedWarning(
                TWXML_MSG_NO_FLAT_FILE,
                QvUString::format(qvGetMsg(TWXML_MSG_NO_FLAT_FILE).c_str(), m_name.c_str()));
            return nullptr;
        }
        return m_flatFile;
    }
    TRepositObject* object = context->createObject(elementId, 2);
    if (object == nullptr) return nullptr;
    // Set only for port elements. It also decides the clean-up below, since a port may have left
    // data and expressions behind that a plain delete would miss.
    auto* port = elementId == TWXML_XE_TRANSFORMFIELD ? dynamic_cast<TWidgetField*>(object) : nullptr;
    if (port != nullptr) port->setParentWidget(this);
    TRepositObject* previous = context->getCurrentObject();
    // Children find their owner through the current object; TWidgetFieldDep::constructUsing, for
    // one, saves its data under it. It is put back before the result is tested, so no return skips
    // that.
    context->setCurrentObject(this);
    const int read = object->constructUsing(context);
    context->setCurrentObject(previous);
    if (read != 1) {
        context->setError(1);
        if (port != nullptr)
            discardXMLPort(context, port);
        else
            delete object;
        return nullptr;
    }
    // Each case hands the object on. A break means that it was not of the expected class, and it
    // is then deleted after the switch.
    switch (elementId) {
        case TWXML_XE_TRANSFORMFIELD:
            return importXMLPort(context, object);
        case TWXML_XE_GROUP:
            return importXMLGroup(context, object);
        case TWXML_XE_INITPROP:
            return importXMLInitProp(context, object);
        case TWXML_XE_METADATAEXTENSION: {
            auto* extension = dynamic_cast<TRepMMDMetaExt*>(object);
            if (!QVASSERT(extension != nullptr)) break;
            extension->setMxObjectType(getObjectType());
            TRepMMDMetaExt* kept = handleMetaExt(context, extension);  // takes the extension either way
            // An extension that comes back marked as deleted is taken off the list again, and the
            // caller gets null instead of a pointer to it.
            if (kept != nullptr && kept->isDeleted()) {
                // kept is the entry handleMetaExt just listed, so it is there to delete.
                (void)deleteMetaExtVal(kept);
                return nullptr;
            }
            return kept;
        }
        case TWXML_XE_TRANSFORMFIELDATTRDEF: {
            auto* def = dynamic_cast<TWidgetFieldAttrDef*>(object);
            if (!QVASSERT(def != nullptr)) break;
            // Repeated names and orders are refused later, when validate runs at the end of
            // onPostCreate.
            addFieldAttrDef(def);
            return def;
        }
        case TWXML_XE_FIELDDEPENDENCY: {
            auto* dep = dynamic_cast<TWidgetFieldDep*>(object);
            if (!QVASSERT(dep != nullptr)) break;
            // Kept here until its ports are resolved, so that a failed import frees it.
            m_xmlPendingDeps.emplace_back(dep);
            return dep;
        }
        default:
            break;
    }
    delete object;
    return nullptr;
}

void TRepWidget::discardXMLPort(TImportContext* context, TWidgetField* port) {
    // The port may already have joined an expression and parked data; neither may outlive it.
    if (TXmlImpStoreDataList* data = context->retrieveData(port)) {
        // Only entries saved under the expression id are followed to an evaluation object; the
        // others are just dropped with the list.
        for (TXmlImpStoreData* datum : *data) {
            if (datum == nullptr || datum->getId() != TWXML_XA_EXPRESSION || m_evalObjects == nullptr)
                continue;
            auto* object = dynamic_cast<TEvalObject*>(datum->getObject());
            if (object == nullptr) continue;
            // The list entry must go before the object does, or m_evalObjects would keep a pointer
            // to freed memory.
            removeByIdentity(*m_evalObjects, object);
            delete object;
        }
        // The saved data are emptied while the port still exists, as they were parked for this
        // port alone.
        data->clearAndDestroy();
    }
    delete port;
}

// Takes over the port: it ends up in m_ports, or it is discarded together with what it parked and
// the import is marked as failed.
TRepositObject* TRepWidget::importXMLPort(TImportContext* context, TRepositObject* object) {
    auto* port = dynamic_cast<TWidgetField*>(object);
    if (!QVASSERT(port != nullptr) || !QVASSERT(m_ports != nullptr)) {
        context->setError(1);
        delete object;
        return nullptr;
    }
    if (!port->checkFieldName(nullptr)) {
        failImport(context, getError());
        discardXMLPort(context, port);
        return nullptr;
    }
    // Ports are numbered in document order from 1: with three ports listed, the next one gets 4.
    // The number must be set before the comparison below, which looks at the port as a whole.
    port->m_portOrder = static_cast<uint32_t>(m_ports->entries()) + 1;
    // A port ordered after the last one cannot equal any listed port, so the import appends
    // without searching the list.
    const bool appends = m_ports->isEmpty() || *(*m_ports)[m_ports->entries() - 1] < *port;
    if (appends) {
        m_ports->insert(port);
    } else if (!addField(port)) {
        failImport(context, msgText(MSG_PORT_PRESENT, port->m_name.c_str()));
        discardXMLPort(context, port);
        return nullptr;
    }
    return port;
}

TRepositObject* TRepWidget::importXMLGroup(TImportContext* context, TRepositObject* object) {
    auto* group = dynamic_cast<TTableGroup*>(object);
    if (!QVASSERT(group != nullptr)) {
        context->setError(1);
        delete object;
        return nullptr;
    }
    group->setTable(this);
    // Order 0 is no group's: such a group is not added.
    const bool ordered = group->getOrder() != 0;
    // The tests run from left to right, so addGroup is called only for a kind with groups and a
    // non-zero order that is still free.
    if (hasGroups() && ordered && getGroupFromOrder(group->getOrder()) == nullptr && addGroup(group)) {
        // The id is drawn only after the group has been accepted.
        group->setId(nextGroupId());
        return group;
    }
    // The same conditions are tested again to choose the message. A second group with order 2 gets
    // the order message, while a group with order 0 gets the general one.
    if (!hasGroups())
        failImport(context, msgText(MSG_KIND_WITHOUT_GROUPS, m_name.c_str(), group->getName().c_str()));
    else if (ordered && getGroupFromOrder(group->getOrder()) != nullptr)
        failImport(context, msgText(MSG_GROUP_ORDER_USED, m_name.c_str(), group->getName().c_str()));
    else
        failImport(context, msgText(TWXML_MSG_GROUP_NOT_ADDED, group->getName().c_str()));
    delete group;
    return nullptr;
}

TRepositObject* TRepWidget::importXMLInitProp(TImportContext* context, TRepositObject* object) {
    auto* prop = dynamic_cast<TRepInitProp*>(object);
    // A kind without properties has nowhere to put one: the element is refused, not guessed at.
    if (m_initProps == nullptr || prop == nullptr) {
        failImport(context, msgText(TWXML_MSG_NO_INIT_PROP, prop != nullptr ? prop->m_name.c_str() : u""));
        delete object;
        return nullptr;
    }
    // A built-in property must already be in the list. Only its value is taken over, and the
    // existing entry is returned because the one just read is deleted.
    if (prop->m_builtIn != 0) {
        TRepInitProp* existing = m_initProps->findByName(prop->m_name);
        if (existing == nullptr) {
            failImport(context, msgText(TWXML_MSG_NO_INIT_PROP, prop->m_name.c_str()));
            delete prop;
            return nullptr;
        }
        existing->m_value = prop->m_value;
        delete prop;
        return existing;
    }
    // Number and index are given before the insertion, so the list receives a complete entry.
    prop->m_propId = m_initProps->getNextId();
    prop->m_index = m_initProps->getNextIndex();
    if (!m_initProps->insert(prop)) {
        context->setError(1);
        delete prop;
        return nullptr;
    }
    return prop;
}

// Only reads and stores the two names. Ports are not looked up yet, since their elements may come
// later in the document and their ids are assigned only in onPostCreate.
int TWidgetFieldDep::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    const QvUString input = context->getAttrValue(*getAttributeName(TWXML_XA_INPUTFIELD));
    if (input.isEmpty()) {
        failImport(context,
                   msgText(TWXML_MSG_MISSING_ATTRIBUTE, getAttributeName(TWXML_XA_INPUTFIELD)->c_str(),
                           context->getElementName().c_str()));
        return 0;
    }
    const QvUString output = context->getAttrValue(*getAttributeName(TWXML_XA_OUTPUTFIELD));
    if (output.isEmpty()) {
        failImport(context,
                   msgText(TWXML_MSG_MISSING_ATTRIBUTE, getAttributeName(TWXML_XA_OUTPUTFIELD)->c_str(),
                           context->getElementName().c_str()));
        return 0;
    }
    TRepositObject* owner = context->getCurrentObject();
    if (!QVASSERT(owner != nullptr)) {
        context->setError(1);
        return 0;
    }
    // Ports IN1 and OUT1 are stored as "IN1@OUT1". The entry refers to this object, while the
    // transformation's pending list is what owns it.
    context->saveData(owner,
                      new TXmlImpStoreData(TWXML_XA_FIELDDEPENDENCY, input + QvUString(u"@") + output, this));
    return 1;
}

// Finishes the import in a fixed order: description, version, ids, dependencies, ports,
// extensions, validation. The ports are called in every phase, but dependencies, extensions and
// validation only in phases 0 and 1. An error ends it early.
void TRepWidget::onPostCreate(int phase, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    if (!QVASSERT(m_repository != nullptr)) {
        context->setError(1);
        return;
    }
    if (m_flatFile == nullptr && usesFlatFile()) {
        auto* desc = new TRepFileDesc;
        desc->setRepository(m_repository);
        setFlatFileObject(desc);
    }
    if (convertVersionTo(getClassVersion()) != 0) {
        context->setError(1);
        return;
    }
    // Must come before the dependencies are resolved, because they copy the ports' ids.
    if (assignIds(context->getCacheManager()) != 0) {
        failImport(context, msgText(TWXML_MSG_IDS_FAILED, m_name.c_str()));
        return;
    }
    const bool ownPass = phase == 0 || phase == 1;
    if (ownPass && resolveXMLDependencies(context) != 0) return;
    if (m_ports != nullptr) {
        // The ports check their parked expressions against this set rather than the list.
        std::unordered_set<const TEvalObject*> live;
        if (m_evalObjects != nullptr) {
            live.reserve(m_evalObjects->entries());
            for (const TEvalObject* object : *m_evalObjects) live.insert(object);
        }
        // Points at a local set, so it must be null again before this block ends. That is why the
        // loop below leaves with break instead of return.
        m_xmlLiveEvals = &live;
        for (TWidgetField* port : *m_ports) {
            port->onPostCreate(phase, context);
            if (context->getError()) break;
        }
        m_xmlLiveEvals = nullptr;
        if (context->getError()) return;
    }
    if (!ownPass) return;
    RWTValOrderedVector<TRepMMDMetaExt*> extensions;
    getAllMetaExtVals(extensions);
    if (!extensions.isEmpty()) {
        // The extensions see this transformation as the current object, as they did while being
        // read; the previous one is put back after the loop.
        TRepositObject* previous = context->getCurrentObject();
        context->setCurrentObject(this);
        for (TRepMMDMetaExt* extension : extensions)
            if (QVASSERT(extension != nullptr)) extension->onPostCreate(phase, context);
        context->setCurrentObject(previous);
    }
    // Comes last, so that it judges the transformation with its ids, dependencies and ports in
    // place.
    validateImported(context);
}

// Turns the saved name pairs into dependencies between port ids. Returns 0 when done or when
// nothing was saved, and -1 at the first bad pair; dependencies added before that stay in
// m_fieldDeps.
int TRepWidget::resolveXMLDependencies(TImportContext* context) {
    TXmlImpStoreDataList* data = context->retrieveData(this);
    if (data == nullptr) return 0;
    // 100 ports still use getField and 101 use the map. A true result also means that m_ports is
    // not null, which the look-up below relies on.
    const bool useMap = m_ports != nullptr && m_ports->entries() > kPortMapThreshold;
    std::unordered_map<QvUString, TWidgetField*> byName;
    bool mapBuilt = false;
    auto find = [&](const QvUString& name) -> TWidgetField* {
        if (!useMap) return static_cast<TWidgetField*>(getField(name));
        if (!mapBuilt) {
            byName.reserve(m_ports->entries());
            // Emplace keeps the first live port of a name, and deleted ports cannot be found
            // through the map.
            for (TWidgetField* port : *m_ports)
                if (!port->isDeleted()) byName.emplace(port->m_name, port);
            mapBuilt = true;
        }
        auto it = byName.find(name);
        return it != byName.end() ? it->second : nullptr;
    };
    size_t next = 0;  // the pending dependencies come in the order their data were saved
    for (const TXmlImpStoreData* datum : *data) {
        if (datum == nullptr || datum->getId() != TWXML_XA_FIELDDEPENDENCY) continue;
        std::unique_ptr<TWidgetFieldDep> dep;
        // Normally the match is at next itself, so each datum takes one step. If the orders differ
        // the search goes on, and next stays where it is until its own entry is taken. Entries
        // already moved out are null and are skipped.
        for (size_t k = next; k < m_xmlPendingDeps.size() && dep == nullptr; ++k) {
            if (m_xmlPendingDeps[k] == nullptr || m_xmlPendingDeps[k].get() != datum->getObject()) continue;
            dep = std::move(m_xmlPendingDeps[k]);
            if (k == next) ++next;
        }
        // Resolved by an earlier pass.
        if (dep == nullptr) continue;
        const QvUString& key = datum->getText();
        // For "IN1@OUT1" the position is 3, giving IN1 before the sign and OUT1 after it.
        const size_t at = key.find(u'@');
        if (!QVASSERT(at != QvUString::npos)) continue;
        const QvUString inputName = key.subString(0, at);
        const QvUString outputName = key.subString(at + 1);
        TWidgetField* input = find(inputName);
        // A bit test, so a port that is both input and output is accepted on either side.
        if (input == nullptr || (input->m_portType & TTableField::PORT_INPUT) == 0) {
            failImport(context, msgText(input == nullptr ? MSG_DEP_PORT_NOT_FOUND : MSG_DEP_NOT_INPUT,
                                        inputName.c_str()));
            return -1;
        }
        TWidgetField* output = find(outputName);
        if (output == nullptr || (output->m_portType & TTableField::PORT_OUTPUT) == 0) {
            failImport(context, msgText(output == nullptr ? MSG_DEP_PORT_NOT_FOUND : MSG_DEP_NOT_OUTPUT,
                                        outputName.c_str()));
            return -1;
        }
        dep->m_inputFieldId = input->m_fieldId;
        dep->m_outputFieldId = output->m_fieldId;
        // The list is created only when there is a first dependency to put in it.
        if (m_fieldDeps == nullptr) m_fieldDeps = new TWidgetFieldDepList(kTwxmlListRoom);
        // Ownership is released only here, so each earlier return or continue frees the dependency
        // instead of leaking it.
        m_fieldDeps->insert(dep.release());
    }
    return 0;
}

void TRepWidget::validateImported(TImportContext* context) {
    auto* folderCache = dynamic_cast<TImportFolderCache*>(context->getCacheManager());
    // Names have to be free in the folder the import writes to, so validation uses the target's
    // cache manager, not the import's own.
    TCacheManager* target = folderCache != nullptr ? folderCache->getTargetCacheMgr() : nullptr;
    if (!QVASSERT(target != nullptr)) {
        context->setError(1);
        return;
    }
    QvUString text;
    // Not every failure in validate fills the text; the error kept by the transformation then
    // stands in.
    if (validate(target, &text, nullptr, 0) != 1) {
        failImport(context, text.isEmpty() ? getError() : text);
        return;
    }
    text.clear();
    const int result = validateObj(nullptr, nullptr, &text, QvUString(), 1);
    // A refusal by the kind's rules is a warning and the transformation stays in the import. Bad
    // attribute data, result 2, fail it on the next line.
    if (result & 1) context->reportWarning(text, 1);
    if (result & 2) failImport(context, text);
}
