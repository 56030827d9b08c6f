// The custom transformation: its active and passive rules, templates, grouped input/output
// ports, the import of the older active external procedure, and its template's validation
// library.

#include <memory>

#include "reposit/object/template.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/transformations/widgcall.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlelemhlp.h"
#include "reposit/xml/xmliewrp.h"

using W = TMGExternalProcWidget;

namespace {

// The number selects the message text, so a changed value shows another message. A log message can
// wrap a finished text: CUSTOMWIDG_MSG_RETURN_PORT_LOG takes the transformation's name and the
// text of CUSTOMWIDG_MSG_RETURN_PORT_NOT_LAST.
enum : int {
    CUSTOMWIDG_MSG_RETURN_PORT_LOG = 12587,
    CUSTOMWIDG_MSG_KIND_NAME = 12611,
    CUSTOMWIDG_MSG_RETURN_PORT_NOT_LAST = 12660,
    MSG_ALREADY_GROUPED = 32291,
    MSG_GROUP_BOTH = 32294,
    MSG_GROUP_NEITHER = 32325,
    MSG_SECOND_DEFAULT_INPUT = 32326,
    MSG_SECOND_DEFAULT_OUTPUT = 32327,
    MSG_MODULE_EMPTY_LOG = 32674,
    MSG_MODULE_EMPTY_TEXT = 32675,
    CUSTOMWIDG_MSG_MODULE_NOT_ASCII_LOG = 32676,
    CUSTOMWIDG_MSG_MODULE_NOT_ASCII_TEXT = 32677,
    MSG_FUNCTION_EMPTY_LOG = 32678,
    MSG_FUNCTION_EMPTY_TEXT = 32679,
    MSG_FUNCTION_NOT_ASCII_LOG = 32680,
    MSG_FUNCTION_NOT_ASCII_TEXT = 32681,
    CUSTOMWIDG_MSG_NOT_INPUT_GROUP = 51414,
    CUSTOMWIDG_MSG_NOT_OUTPUT_GROUP = 51415,
    MSG_NO_INPUT_GROUP = 51416,
    MSG_NO_OUTPUT_GROUP = 51417,
    MSG_IS_ACTIVE_FIXED = 51443,
};

// Attribute numbers for the XML code: export sets the first, and import reads the second to
// recognise the older kind.
enum : int { CUSTOMWIDG_XA_CRCVALUE = 28, XA_TYPE = 344 };

// The kind a template's validation library is registered under.
constexpr uint32_t kTemplateIdKind = 512;
// Starting capacity of the group list, not a limit on the number of groups.
constexpr size_t kCustomwidgGroupRoom = 64;
constexpr int kCustomwidgReturnPort = 6;

// The groups that the conversion of an older active external procedure gives.
struct ConvertedGroup {
    const QvUChar* name;
    uint32_t id;
    uint32_t order;
    uint32_t type;
};
// The order of the rows matters: convertImportedAdvancedEP uses row 0 as the input group of the
// ports and row 1 as their output group. Both are default groups, one for each direction, which is
// the most checkImportedGroups accepts.
constexpr ConvertedGroup kConvertedGroups[] = {
    {u"InputGroup1", 1, 1, TTableGroup::GROUP_INPUT | TTableGroup::GROUP_DEFAULT},
    {u"OutputGroup1", 2, 2, TTableGroup::GROUP_OUTPUT | TTableGroup::GROUP_DEFAULT},
};

// Locks an attribute with two marks. validateAtts may lift the disabled mark again, but only while
// the fixed mark is absent, so setting both makes the lock last through later validations.
void fix(TRepObjectAttr* node) {
    using namespace widgetrules;
    node->setCheckState(kMarkFixed, 1);
    node->setCheckState(kMarkDisabled, 1);
}

int isFixed(const TRepObjectAttr* node) {
    using namespace widgetrules;
    return node->getCheckState(kMarkFixed) != 0 ? 1 : 0;
}

// A passive transformation's neutral value, marked when it had to be rewritten.
void forceValue(TRepObjectAttr* node, int value) {
    using namespace widgetrules;
    // An equal value returns early, so the changed mark appears only on a real rewrite. With 0
    // wanted, a stored 2 becomes "0" and is marked, while a stored 0 stays unmarked.
    if (intValue(node) == value) return;
    node->setValue(QvUString::format(u"%d", value));
    node->setCheckState(kMarkValueChanged, 1);
}

}  // namespace

W::TMGExternalProcWidget() {
    m_objectType = 97;
    // A list that is already there is kept, since replacing it would leak it.
    if (m_groups == nullptr) m_groups = new RWTPtrOrderedVector<TTableGroup>(kCustomwidgGroupRoom);
}

void W::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const W*>(source);
    // The check runs before the base copy, so a null, a foreign type or the object itself changes
    // nothing.
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepWidget::bitwiseCopy(source);
    m_importedAsAdvancedEP = other->m_importedAsAdvancedEP;
}

// ---- attributes ----

int W::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, kTracingLevel);
}

int W::getActive() const {
    using namespace widgetrules;
    TRepObjectAttr* node = attrOf(treeOf(*this, nullptr), kIsActive);
    // A missing attribute gives the same 0 as a stored 0, so a transformation without it counts as
    // passive.
    return node != nullptr ? intValue(node) : 0;
}

int W::getUpdateTransformation() const {
    using namespace widgetrules;
    TRepObjectAttr* node = attrOf(treeOf(*this, nullptr), kUpdateStrategy);
    return node != nullptr ? intValue(node) : 0;
}

// Goes straight to the attribute node, because setAttributeOf refuses a change of activity. Any
// non-zero argument is stored as 1, so 5 and 1 give the same text; without the attribute nothing
// happens.
void W::setActiveFlag(int active) {
    using namespace widgetrules;
    TRepObjectAttr* node = attrOf(treeOf(*this, nullptr), kIsActive);
    if (node == nullptr) return;
    node->setValue(QvUString(active != 0 ? u"1" : u"0"));
    node->setModified(1);
}

[[nodiscard]] int W::iSetAttribute(uint32_t number, const QvUString& name, int byName, int valueKind,
                                   const QvUString& value) {
    QvUString error;
    // Only a success marks the transformation as modified. A failure leaves that mark alone and
    // moves the collected text into setError.
    if (setAttributeOf(m_attributes, number, name, byName, valueKind, value, error) == 0) {
        setModified(1);
        return 0;
    }
    setError(error);
    return -1;
}

// Works on whichever tree is passed in and reports through error instead of setError, so the
// caller chooses where the reason goes. Returns 0 on success and -1 on failure.
[[nodiscard]] int W::setAttributeOf(TRepObjectAttr* tree, uint32_t number, const QvUString& name, int byName,
                                    int valueKind, const QvUString& value, QvUString& error) {
    if (!QVASSERT(tree != nullptr)) return -1;
    TRepObjectAttr* node = nullptr;
    if (!tree->canFindAttribute(number, name, byName, node, error) || !QVASSERT(node != nullptr)) return -1;
    // Activity decides the ports and groups the module was built for: only the import and
    // setActiveFlag change it.
    if (node->getAttrId() == kIsActive) {
        // The test uses the id of the node that was found, not the caller's number, so a request
        // by name is refused as well.
        error = qvGetMsg(MSG_IS_ACTIVE_FIXED);
        return -1;
    }
    if (node->iSetAttribute(valueKind, byName, value, error) != 0) return -1;
    // The mark comes after the value was accepted, so a refused value leaves the node unmarked.
    node->setModified(1);
    return 0;
}

// Has two modes. With copyValues non-zero, template values are written to the nodes of the same
// id; with 0 no value changes, and the nodes a client may not edit are fixed. Attributes the tree
// lacks are skipped, and the result is 0 on every path.
int W::mergeAttsFromTemplate(const TRepTemplate* pluginTemplate, TRepObjectAttr* root, int copyValues) {
    using namespace widgetrules;
    if (!QVASSERT(pluginTemplate != nullptr)) return 0;
    TRepObjectAttr* tree = treeOf(*this, root);
    const RWTPtrOrderedVector<TTemplateAttr>* attributes = pluginTemplate->getAttributes();
    if (tree == nullptr || attributes == nullptr) return 0;
    for (const TTemplateAttr* attribute : *attributes) {
        if (attribute == nullptr) continue;
        const uint32_t flags = attribute->getFlags();
        // The negative flag wins: an attribute with both flags set, or with neither, counts as not
        // editable and is fixed when copyValues is 0.
        const bool clientEditable = (flags & TTemplateAttr::FL_CLIENT_EDITABLE) != 0 &&
                                    (flags & TTemplateAttr::FL_NOT_CLIENT_EDITABLE) == 0;
        if (copyValues == 0 && clientEditable) continue;
        TRepObjectAttr* node = tree->find(attribute->getAttrId());
        if (node == nullptr) continue;
        if (copyValues != 0)
            node->setValue(attribute->getValue());
        else
            fix(node);
    }
    return 0;
}

[[nodiscard]] int W::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                     TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t found = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, found);
    // A null from beginChange ends the change with -1 before a value is set here.
    if (node == nullptr) return -1;
    node->setValue(QvUString(value));
    return 0;
}

[[nodiscard]] int W::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString&,
                                  int mode, const QvUChar* prefix) {
    using namespace widgetrules;
    // Besides checking, this method changes the tree as it goes: it sets marks and, for a passive
    // transformation, rewrites values. It returns 1 when everything holds and 0 at the first
    // failure.
    TRepObjectAttr* tree = treeOf(*this, root);
    if (tree == nullptr) return 0;
    if (m_templateId != 0 && QVASSERT(m_repository != nullptr)) {
        TRepTemplate* fetched = nullptr;
        const int result = m_repository->fetchTemplate(m_templateId, fetched);
        std::unique_ptr<TRepTemplate> owned(fetched);  // the fetch hands the template to its caller
        // The merge has to come before the activity rules, because it sets the fixed marks that
        // isFixed tests below. If the fetch fails, validation goes on with the marks the tree
        // already has.
        if (result == 0 && owned != nullptr) mergeAttsFromTemplate(owned.get(), tree, 0);
    }
    TRepObjectAttr* active = attrOf(tree, kIsActive);
    TRepObjectAttr* scope = attrOf(tree, kTransformationScope);
    TRepObjectAttr* update = attrOf(tree, kUpdateStrategy);
    TRepObjectAttr* generate = attrOf(tree, kGenerateTransaction);
    TRepObjectAttr* repeatable = attrOf(tree, kOutputIsRepeatable);
    TRepObjectAttr* module = attrOf(tree, kModuleIdentifier);
    TRepObjectAttr* function = attrOf(tree, kFunctionIdentifier);
    if (active == nullptr || scope == nullptr || update == nullptr || generate == nullptr ||
        repeatable == nullptr || module == nullptr || function == nullptr)
        return 0;

    fix(active);
    // Only a value of exactly 1 is active. Then scope, update and transaction generation are
    // enabled, except where they carry the fixed mark. Any other value is passive: those three are
    // forced to 0, repeatable output to 1, and all four are locked.
    if (intValue(active) == 1) {
        for (TRepObjectAttr* node : {scope, update, generate})
            if (!isFixed(node)) node->setCheckState(kMarkDisabled, 0);
    } else {
        forceValue(scope, 0);
        forceValue(repeatable, 1);
        forceValue(update, 0);
        forceValue(generate, 0);
        for (TRepObjectAttr* node : {scope, repeatable, update, generate}) fix(node);
    }
    scope->setUsed(1);

    // Only the log's messages carry the name, and a definition outside a mapping has none.
    const QvUString name = log != nullptr ? getQualifiedName() : QvUString();
    // The first bad identifier ends the validation, so a wrong module hides a wrong function or a
    // misplaced return port until it is corrected.
    if (!checkIdentifier(module, mode, log, error, name, prefix, MSG_MODULE_EMPTY_LOG, MSG_MODULE_EMPTY_TEXT,
                         CUSTOMWIDG_MSG_MODULE_NOT_ASCII_LOG, CUSTOMWIDG_MSG_MODULE_NOT_ASCII_TEXT))
        return 0;
    if (!checkIdentifier(function, mode, log, error, name, prefix, MSG_FUNCTION_EMPTY_LOG,
                         MSG_FUNCTION_EMPTY_TEXT, MSG_FUNCTION_NOT_ASCII_LOG, MSG_FUNCTION_NOT_ASCII_TEXT))
        return 0;

    // A return port must be the last live port.
    if (m_ports == nullptr) return 1;
    // Positions count live ports only, as deleted ones are skipped before the counter moves. With
    // live ports input, return, output, last is 2 and lastReturn is 1, so the check fails; once
    // the output port is deleted both are 1 and it passes.
    long last = -1, lastReturn = -1, position = 0;
    for (const TWidgetField* port : *m_ports) {
        if (port->isDeleted()) continue;
        last = position;
        if (port->m_portType == kCustomwidgReturnPort) lastReturn = position;
        ++position;
    }
    if (lastReturn < 0 || lastReturn == last) return 1;
    const QvUString text = qvGetMsg(CUSTOMWIDG_MSG_RETURN_PORT_NOT_LAST);
    // Both receivers are optional: error gets the bare reason, and the log gets it wrapped with
    // the transformation's name.
    if (error != nullptr) *error = text;
    if (log != nullptr) *log << message(CUSTOMWIDG_MSG_RETURN_PORT_LOG, name, text);
    return 0;
}

int W::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name, int flag) {
    if (m_templateId != 0) {
        QvUString text;
        // The template's validation comes first and a non-zero verdict is final, so the general
        // checks run only after 0. The text is passed on whatever the verdict, but to one
        // receiver: error gets it only when there is no log.
        const int verdict = callTemplateValidation(getIObject(), text);
        if (log != nullptr)
            *log << text;
        else if (error != nullptr)
            *error = text;
        if (verdict != 0) return verdict;
    }
    return TRepWidget::validateObj(root, log, error, name, flag);
}

int W::callTemplateValidation(IObject* object, QvUString& text) const {
    // validateObj reads this 0 as no objection.
    if (m_templateId == 0) return 0;
    // The library is the one registered for the template in the repository; nothing the
    // transformation carries names it.
    return callCustomValidateFunc(object, getObjectType(), m_templateId, kTemplateIdKind, text, m_repository);
}

// ---- expressions ----

void W::functionLookup(const QvUChar* qualifier, const QvUChar* name, void** args, TRepWidget** result) {
    resolveWidgetCall(qualifier, name, args, result, this, *getQualifier(),
                      qvGetMsg(CUSTOMWIDG_MSG_KIND_NAME));
}

const QvUString* W::getQualifier() const {
    // Being static, the string outlives the call and is shared by all instances, so callers may
    // keep the pointer but must not delete it.
    static const QvUString qualifier;
    return &qualifier;
}

QvUString W::getQualifiedName() const {
    return *getQualifier() + TRepWidget::getQualifiedName();
}

// ---- groups and ports ----

[[nodiscard]] int W::iValidateOrderForGroup(const TTableGroupSortedVector& groups, uint32_t position) const {
    using namespace widgetrules;
    // Tells whether a group may be placed at a position counted from 1: 1 allows it, 0 refuses it,
    // and -1 means there is no such place. The first place and the one after the last group are
    // allowed at once, since no two neighbours are parted there.
    const size_t count = groups.entries();
    if (position == 1 || position == count + 1) return 1;
    if (count < 2) return -1;
    // Beyond one past the last group there are no two groups around the position either.
    if (position == 0 || position > count + 1) return -1;
    // The checks above leave positions 2 to count, so both indexes exist. With three groups and
    // position 2, these are the groups at indexes 0 and 1.
    const TTableGroup* before = groups[position - 2];
    const TTableGroup* at = groups[position - 1];
    RWTValOrderedVector<TTableField*> ports;
    if (before->getGroupFields(&ports, 1) != 0 || ports.isEmpty()) return 1;
    // Only the last port of the earlier group is examined. If it is an in/out port that also names
    // the following group, it spans the border, and a group placed there would come between its
    // two groups. An earlier group without ports has nothing to part.
    const TTableField* last = ports[ports.entries() - 1];
    const bool inOut = (last->m_portType & kInOut) == kInOut;
    if (inOut && (last->m_groupId == at->getId() || last->m_outputGroupId == at->getId())) return 0;
    return 1;
}

[[nodiscard]] int W::iCreateIOField(const QvUString& name, const QvUString& dataType, unsigned precision,
                                    int scale, TTableGroup* inputGroup, TTableGroup* outputGroup,
                                    int position, TTableField*& out) {
    using namespace widgetrules;
    // Cleared first, so that a failing call leaves the caller with null and not an old pointer.
    // The groups are then checked before a port is made, so a refusal has nothing to undo.
    out = nullptr;
    if (inputGroup == nullptr) {
        setError(message(MSG_NO_INPUT_GROUP, name));
        return -1;
    }
    if (outputGroup == nullptr) {
        setError(message(MSG_NO_OUTPUT_GROUP, name));
        return -1;
    }
    if (!inputGroup->isInputGroup()) {
        setError(message(CUSTOMWIDG_MSG_NOT_INPUT_GROUP, name, inputGroup->getName()));
        return -1;
    }
    if (!outputGroup->isOutputGroup()) {
        setError(message(CUSTOMWIDG_MSG_NOT_OUTPUT_GROUP, name, outputGroup->getName()));
        return -1;
    }
    TTableField* made = nullptr;
    if (iNewField(made) != 0 || made == nullptr) return -1;
    // The port is owned here until the insert succeeds, so a refused name, data type or position
    // deletes it. The release further down then keeps the inserted port alive.
    std::unique_ptr<TTableField> port(made);
    port->m_groupId = inputGroup->getId();
    port->m_outputGroupId = outputGroup->getId();
    port->m_portType |= kInOut;
    // Each failing step leaves its reason on the transformation.
    if (port->iSetName(name) != 0 || port->iSetDataType(dataType, precision, scale) != 0 ||
        iInsertGroupedTableField(port.get(), position) != 0)
        return -1;
    out = port.release();
    return 0;
}

// ---- XML ----

[[nodiscard]] int W::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    TXMLNode node;
    if (TRepWidget::exportXMLNode(parent, context, &node) != 0) return -1;
    // For these two templates the node gets one more attribute, set before the node is handed out
    // through newNode.
    if (m_templateId == kXMLReaderTemplate || m_templateId == kXMLWriterTemplate)
        node.setAttribute(CUSTOMWIDG_XA_CRCVALUE, QvUString());
    if (newNode != nullptr) *newNode = node;
    return 0;
}

[[nodiscard]] int W::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    // The older kind is recognised by its type name, ignoring case. The flag only records this;
    // onPostCreate does the conversion later.
    if (context->getAttrValue(xmlhlp::attrName(XA_TYPE)).equalsIgnoreCase(QvUString(W::kOlderKindName)))
        m_importedAsAdvancedEP = 1;
    if (TRepWidget::constructUsing(context) != 1) return 0;
    // A catalogue without the attribute leaves nothing to set.
    if (m_attributes != nullptr)
        m_attributes->setAttrValue(static_cast<uint32_t>(kTransformationScope), u"2");
    return 1;
}

void W::onPostCreate(int phase, TImportContext* context) {
    TRepWidget::onPostCreate(phase, context);
    if (context == nullptr || context->getError()) return;
    // The conversion runs only in phase 0 and clears the flag when it completes, so later phases
    // check the groups it made. Transformations that are not of the older kind are checked in each
    // phase.
    if (phase == 0 && m_importedAsAdvancedEP == 1)
        convertImportedAdvancedEP(context);
    else
        checkImportedGroups(context);
}

void W::convertImportedAdvancedEP(TImportContext* context) {
    // The conversion makes the groups itself with fixed ids 1 and 2, so it must start from an
    // empty list; groups that are already present fail the import.
    if (m_groups != nullptr && !m_groups->isEmpty()) {
        xmlhlp::failImport(context, xmlhlp::msgText(MSG_ALREADY_GROUPED, m_name.c_str()));
        return;
    }
    if (m_ports == nullptr || m_ports->isEmpty()) return;
    for (const ConvertedGroup& row : kConvertedGroups) {
        auto* group = new TTableGroup;
        group->setName(QvUString(row.name));
        group->setId(row.id);
        group->setOrder(row.order);
        group->setTypeFlags(row.type);
        group->setTable(this);
        group->changeReposit(m_repository);
        addGroup(group);
    }
    // Later groups take ids after these.
    setHighestGroupId();
    for (TWidgetField* port : *m_ports) {
        // Both ids are set whatever the port's direction: 1 as input group and 2 as output group.
        port->m_groupId = kConvertedGroups[0].id;
        port->m_outputGroupId = kConvertedGroups[1].id;
    }
    if (m_attributes != nullptr) {
        // Written directly to the tree, because setAttributeOf would refuse the change of
        // activity.
        m_attributes->setAttrValue(static_cast<uint32_t>(kIsActive), u"1");
        m_attributes->setAttrValue(static_cast<uint32_t>(kTransformationScope), u"2");
    }
    m_importedAsAdvancedEP = 0;
}

void W::checkImportedGroups(TImportContext* context) {
    if (m_ports == nullptr || m_ports->isEmpty() || m_groups == nullptr || m_groups->isEmpty()) return;
    bool defaultInput = false, defaultOutput = false;
    for (const TTableGroup* group : *m_groups) {
        if (group == nullptr) continue;
        // A group must have exactly one direction. Both or neither fails the import, and the first
        // offending group ends the check.
        const int input = group->isInputGroup(), output = group->isOutputGroup();
        int refusal = 0;
        if (input && output)
            refusal = MSG_GROUP_BOTH;
        else if (!input && !output)
            refusal = MSG_GROUP_NEITHER;
        if (refusal != 0) {
            xmlhlp::failImport(context, xmlhlp::msgText(refusal, group->getName().c_str(), m_name.c_str()));
            return;
        }
        if (!group->isDefaultGroup()) continue;
        // The reference picks the flag for the group's direction, so one test serves both. Of two
        // default input groups, the first sets defaultInput and the second finds it set and fails
        // the import; one default in each direction passes.
        bool& seen = input ? defaultInput : defaultOutput;
        if (seen) {
            xmlhlp::failImport(context,
                               xmlhlp::msgText(input ? MSG_SECOND_DEFAULT_INPUT : MSG_SECOND_DEFAULT_OUTPUT,
                                               m_name.c_str()));
            return;
        }
        seen = true;
    }
}
