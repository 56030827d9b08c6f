// The external procedures, passive and active: their attribute and port rules, their qualifiers
// and their unconnected calls. The module, procedure and location they name are only checked as
// text; nothing here loads or runs them.

#include <string_view>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/transformations/widgcall.h"
#include "reposit/validation/vldhlper.h"

namespace {

// Where a check can answer on two channels it has two numbers: the _LOG one goes to the log and
// names the transformation as well, the _TEXT one fills the caller's error string.
enum : int {
    EXTPROCWIDG_MSG_RETURN_PORT_LOG = 12587,
    MSG_C_TYPE_LOG = 12588,
    MSG_NO_MODULE_LOG = 12608,
    MSG_NO_PROCEDURE_LOG = 12609,
    EXTPROCWIDG_MSG_KIND_NAME = 12611,
    EXTPROCWIDG_MSG_RETURN_PORT_NOT_LAST = 12660,
    MSG_NO_MODULE_TEXT = 12692,
    MSG_NO_PROCEDURE_TEXT = 12693,
    MSG_C_TYPE_TEXT = 12712,
    EXTPROCWIDG_MSG_MODULE_NOT_ASCII_TEXT = 12725,
    EXTPROCWIDG_MSG_MODULE_NOT_ASCII_LOG = 12726,
    MSG_PROCEDURE_NOT_ASCII_TEXT = 12727,
    MSG_PROCEDURE_NOT_ASCII_LOG = 12728,
    MSG_PORT_NOT_ASCII_TEXT = 12729,
    MSG_PORT_NOT_ASCII_LOG = 12730,
    EXTPROCWIDG_MSG_BAD_PORT_TYPE = 22149,
};

// The object types the two validateObj members demand of their own object; any other type ends
// them with 2 before a port is looked at.
enum : int { kWidgetPassive = 8, kWidgetActive = 50 };
// A return port proper: output and return, without input.
constexpr int kExtprocwidgReturnPort = 6;

// The C data types a module of the procedure interface can take.
constexpr uint32_t kProcInterfaceCTypes[] = {1002, 1003, 1005, 1006, 1007, 1014};

// A linear scan of the short table above. validateAtts asks it only when the type attribute is
// kTypeProcInterface, so ports of the other types may carry any C data type.
bool takesCType(uint32_t cType) {
    for (uint32_t allowed : kProcInterfaceCTypes)
        if (allowed == cType) return true;
    return false;
}

// The first port, deleted ones included, whose type the kind refuses gives 22149 and 2.
template <class Refuses>
int checkPortTypes(const TRepWidget& widget, zostream* log, QvUString* error, Refuses refuses) {
    using namespace widgetrules;
    // A missing port list counts as a list without ports and gives 0.
    TWidgetFieldList* ports = widget.getPorts();
    if (ports == nullptr) return 0;
    for (const TWidgetField* port : *ports) {
        // refuses is called once for each port, in list order, up to the first refusal. A
        // predicate may therefore keep state between ports, as the passive kind does to count its
        // return ports.
        if (!refuses(port->m_portType)) continue;
        reportLine(log, error, message(EXTPROCWIDG_MSG_BAD_PORT_TYPE, widget.getName(), port->m_name));
        return 2;
    }
    return 0;
}

// Turns the bool into the 1 or 0 that the marks of an attribute are stored as.
void extprocwidgMark(TRepObjectAttr* node, int which, bool on) {
    node->setCheckState(which, on ? 1 : 0);
}

}  // namespace

// ==== the passive kind ====

void TExternalProcWidget::bitwiseCopy(const TRepositObject* source) {
    // The cast lets through this class and those derived from it, the active kind included. A
    // source of another class, a null one or the object itself trips the assertion and leaves this
    // object unchanged.
    const auto* other = dynamic_cast<const TExternalProcWidget*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepWidget::bitwiseCopy(source);
}

// The string is a function-local static shared by all objects, so the pointer stays valid between
// calls and the caller must not free it.
const QvUString* TExternalProcWidget::getQualifier() const {
    static const QvUString qualifier(u":EXT");
    return &qualifier;
}

// Puts the qualifier and a dot before the base's name: a base name of "calc" comes out as
// ":EXT.calc".
QvUString TExternalProcWidget::getQualifiedName() const {
    return *getQualifier() + QvUString(u".") + TRepWidget::getQualifiedName();
}

int TExternalProcWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, kTracingLevel);
}

// Without an attribute tree, or without the attribute in it, the answer is 0, the same as for a
// passive procedure.
int TExternalProcWidget::getActive() const {
    using namespace widgetrules;
    TRepObjectAttr* node = m_attributes != nullptr ? m_attributes->find(kIsActive) : nullptr;
    return node != nullptr ? intValue(node) : 0;
}

void TExternalProcWidget::functionLookup(const QvUChar* qualifier, const QvUChar* name, void** args,
                                         TRepWidget** result) {
    resolveWidgetCall(qualifier, name, args, result, this, *getQualifier(),
                      qvGetMsg(EXTPROCWIDG_MSG_KIND_NAME));
}

// Checks in a fixed order and stops at the first failure: the four attributes, module, procedure,
// port names, then C types and the place of the return port. Gives 1 or 0. It also writes to the
// tree: the runtime location may be cleared, disabled or enabled, and that stays so when a later
// check fails. When one of the four attributes is missing the answer is 0 with no message.
[[nodiscard]] int TExternalProcWidget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                                    const QvUString& name, int mode, const QvUChar* prefix) {
    using namespace widgetrules;
    TRepObjectAttr* tree = treeOf(*this, root);
    TRepObjectAttr* type = attrOf(tree, kType);
    TRepObjectAttr* module = attrOf(tree, kModule);
    TRepObjectAttr* procedure = attrOf(tree, kProcedure);
    TRepObjectAttr* location = attrOf(tree, kRuntimeLocation);
    if (type == nullptr || module == nullptr || procedure == nullptr || location == nullptr) return 0;

    // A COM component is found without a runtime location.
    const int kind = intValue(type);
    // The location is adjusted only when the mode covers both attributes, since its state is
    // derived from the type.
    if (type->doValidate(mode) != 0 && location->doValidate(mode) != 0) {
        if (kind == kTypeCOM) {
            // Clears the value only on the step from enabled to disabled; a location that is
            // already disabled keeps its value and marks.
            if (location->getCheckState(kMarkDisabled) == 0) {
                location->setValue(QvUString());
                extprocwidgMark(location, kMarkDisabled, true);
            }
        } else {
            extprocwidgMark(location, kMarkDisabled, false);
        }
    }

    // The || stops at the first refusal, so a bad module leaves the procedure unchecked and one
    // call reports one of them at most.
    if (!checkIdentifier(module, mode, log, error, name, prefix, MSG_NO_MODULE_LOG, MSG_NO_MODULE_TEXT,
                         EXTPROCWIDG_MSG_MODULE_NOT_ASCII_LOG, EXTPROCWIDG_MSG_MODULE_NOT_ASCII_TEXT) ||
        !checkIdentifier(procedure, mode, log, error, name, prefix, MSG_NO_PROCEDURE_LOG,
                         MSG_NO_PROCEDURE_TEXT, MSG_PROCEDURE_NOT_ASCII_LOG, MSG_PROCEDURE_NOT_ASCII_TEXT))
        return 0;

    if (m_ports == nullptr) return 1;
    for (const TWidgetField* port : *m_ports) {
        // Deleted ports are passed over here and in the loop below, so their names and types
        // cannot fail the transformation.
        if (port->isDeleted() || isAsciiText(port->m_name)) continue;
        // A log takes this message alone; error is filled only when there is no log. The two
        // checks further down fill both.
        if (log != nullptr)
            *log << message(MSG_PORT_NOT_ASCII_LOG, name, name, port->m_name);
        else if (error != nullptr)
            *error = message(MSG_PORT_NOT_ASCII_TEXT, port->m_name);
        return 0;
    }

    // A caller that passes neither channel gets its 1 here, before the C types and the return port
    // are looked at. Those two checks run only for a caller that gives a log or an error string.
    if (log == nullptr && error == nullptr) return 1;
    // Positions count live ports from 1, so 0 in lastReturn means that no return port was seen.
    int position = 0;
    int last = 0;
    int lastReturn = 0;
    for (const TWidgetField* port : *m_ports) {
        if (port->isDeleted()) continue;
        last = ++position;
        // The whole type must equal 6, so a return port that also takes input does not count as
        // one here.
        if (port->m_portType == kExtprocwidgReturnPort) lastReturn = position;
        // For types other than the procedure interface the loop goes on only to find the
        // positions.
        if (kind != kTypeProcInterface || takesCType(port->m_cDataType)) continue;
        if (error != nullptr) *error = message(MSG_C_TYPE_TEXT, port->m_name);
        if (log != nullptr) *log << message(MSG_C_TYPE_LOG, name, port->m_name) << endl;
        return 0;
    }
    // With an input, a return port and an output, lastReturn is 2 and last is 3, which is refused.
    // With the return port at the end both are 3 and the check passes, as it does when a deleted
    // port follows it.
    if (lastReturn != 0 && lastReturn != last) {
        const QvUString notLast = qvGetMsg(EXTPROCWIDG_MSG_RETURN_PORT_NOT_LAST);
        if (error != nullptr) *error = notLast;
        if (log != nullptr) *log << message(EXTPROCWIDG_MSG_RETURN_PORT_LOG, name, notLast);
        return 0;
    }
    return 1;
}

// Stores a new value in one attribute and keeps the runtime location in step when that attribute
// is the type. Gives 0, or -1 when beginChange finds no attribute to change, in which case nothing
// is stored here.
[[nodiscard]] int TExternalProcWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute,
                                                       uint32_t number, TRepObjectAttr* root) {
    using namespace widgetrules;
    // beginChange receives this as its last argument, and the test for kType below reads it
    // afterwards instead of number.
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    if (which == kType) {
        TRepObjectAttr* location = attrOf(root, kRuntimeLocation);
        if (location != nullptr) {
            // The new type is read from value, because the node still holds the old one until the
            // end of the method.
            if (qvUToI(value) == kTypeCOM) {
                // Choosing COM again while the location is disabled touches neither its value nor
                // its marks.
                if (location->getCheckState(kMarkDisabled) == 0) {
                    location->setValue(QvUString());
                    extprocwidgMark(location, kMarkDisabled, true);
                    extprocwidgMark(location, kMarkValueChanged, true);
                }
            } else {
                // Leaving COM enables the location but does not bring back the value that was
                // cleared. The changed mark is set even if the location was enabled before.
                extprocwidgMark(location, kMarkDisabled, false);
                extprocwidgMark(location, kMarkValueChanged, true);
            }
        }
    }
    node->setValue(value);
    return 0;
}

// Gives 2 for a wrong object type, without a message, and for a refused port type, with one.
// Otherwise the base's validation decides the result.
int TExternalProcWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error,
                                     const QvUString& name, int flag) {
    using namespace widgetrules;
    if (getObjectType() != kWidgetPassive) return 2;
    int returnPorts = 0;
    // returnPorts is captured by reference and grows as checkPortTypes walks the list, which is
    // how a rule about the whole list fits into a test of one port.
    const int found = checkPortTypes(*this, log, error, [&returnPorts](int type) {
        const bool isReturn = (type & TWidgetField::PORT_RETURN) != 0;
        if (isReturn) ++returnPorts;
        // Refuses a type of 0, a bit outside the three known ones, a return port without output,
        // and each return port after the first: a lone port of type 6 passes, a second one raises
        // the count to 2 and is reported.
        return type == 0 || (type & ~(kIn | kOut | TWidgetField::PORT_RETURN)) != 0 ||
               (isReturn && (type & kOut) == 0) || returnPorts > 1;
    });
    if (found != 0) return found;
    return TRepWidget::validateObj(root, log, error, name, flag);
}

// ==== the active kind ====

void TActiveExternalProcWidget::bitwiseCopy(const TRepositObject* source) {
    // Narrower than the passive kind's test: a passive source is refused here. The base copy is
    // then called directly, without going through the passive kind.
    const auto* other = dynamic_cast<const TActiveExternalProcWidget*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepWidget::bitwiseCopy(source);
}

// An active procedure has an empty qualifier; the pointer is to a shared static, so callers can
// read it without a null test.
const QvUString* TActiveExternalProcWidget::getQualifier() const {
    static const QvUString qualifier;
    return &qualifier;
}

// Goes past the passive kind's version to the base, so the name gets no ":EXT." in front.
QvUString TActiveExternalProcWidget::getQualifiedName() const {
    return TRepWidget::getQualifiedName();
}

// No unconnected call resolves to an active procedure. The result is set to null so that the
// caller does not go on with an old pointer.
void TActiveExternalProcWidget::functionLookup(const QvUChar*, const QvUChar*, void**, TRepWidget** result) {
    if (result != nullptr) *result = nullptr;
}

// Runs the passive kind's checks with mode 0 and no prefix, whatever the caller passed for them.
int TActiveExternalProcWidget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                            const QvUString& name, int, const QvUChar*) {
    using namespace widgetrules;
    const int result = TExternalProcWidget::validateAtts(root, log, error, name, 0, nullptr);
    // Done whether or not the checks passed, and without effect on the result: the attribute is
    // forced to "1" and then disabled and hidden. The passive kind's getActive reads this same
    // attribute.
    if (TRepObjectAttr* active = attrOf(treeOf(*this, root), kIsActive)) {
        active->setValue(QvUString(u"1"));
        extprocwidgMark(active, kMarkDisabled, true);
        extprocwidgMark(active, kMarkHidden, true);
    }
    return result;
}

int TActiveExternalProcWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error,
                                           const QvUString& name, int flag) {
    using namespace widgetrules;
    if (getObjectType() != kWidgetActive) return 2;
    // The lambda keeps no count, unlike the passive kind's: a type only has to be non-zero and lie
    // within kInOut.
    const int found =
        checkPortTypes(*this, log, error, [](int type) { return type == 0 || (type & ~kInOut) != 0; });
    if (found != 0) return found;
    return TRepWidget::validateObj(root, log, error, name, flag);
}
