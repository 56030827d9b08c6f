// The Input and Output transformations of a mapplet's mapping, and how a mapplet port finds the
// instance it stands for and the input port that feeds it.

#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"

namespace {

enum : int { ALLWIDG1IO_MSG_BAD_PORT_TYPE = 22149 };
// The same two numbers are compared with getObjectType in the kinds' validateObj and with an
// instance's getWidgetType in findGroupInstance, so both look-ups must keep agreeing on them.
enum : uint32_t { kAllwidg1ioInputType = 46, kAllwidg1ioOutputType = 47 };

// The first port (deleted ones too) whose type is not exactly allowed gives 22149: 2, else 0.
int checkPortType(const TRepWidget& widget, int allowed, zostream* log, QvUString* error) {
    using namespace widgetrules;
    TWidgetFieldList* ports = widget.getPorts();
    // A transformation without a port list has nothing to object to and passes.
    if (ports == nullptr) return 0;
    for (TWidgetField* port : *ports) {
        // The whole type value is compared, not one bit of it: a port that carries the allowed
        // direction plus another flag is refused too.
        if (port->m_portType == allowed) continue;
        reportLine(log, error, message(ALLWIDG1IO_MSG_BAD_PORT_TYPE, widget.getName(), port->m_name));
        // The search ends at the first bad port, so one call reports at most one of them. The 2
        // matches what validateObj returns for a wrong object type.
        return 2;
    }
    return 0;
}

// Shared body of both kinds' changeAttribute: beginChange picks the attribute node to change, and
// the value goes into it without a range or format check. Returns -1 with nothing stored here when
// there is no node, else 0.
[[nodiscard]] int storeUnchanged(TRepWidget& widget, const QvUChar* value, TRepObjectAttr* attribute,
                                 uint32_t number, TRepObjectAttr* root) {
    using namespace widgetrules;
    // beginChange needs a variable for the attribute number it settles on. Neither kind treats one
    // attribute differently from another, so the result is not read afterwards.
    uint32_t found = number;
    TRepObjectAttr* node = beginChange(widget, value, attribute, number, root, found);
    if (node == nullptr) return -1;
    node->setValue(value);
    return 0;
}

}  // namespace

// An Input transformation passes values into the mapplet: its ports are outputs. An Output
// transformation receives them: its ports are inputs.
#define REPOSIT_MAPPLET_IO_KIND(ClassName, widgetType, allowedPortType)                                      \
    void ClassName::bitwiseCopy(const TRepositObject* source) {                                              \
        const auto* o = dynamic_cast<const ClassName*>(source);                                              \
        if (!QVASSERT(o != nullptr && o != this)) return;                                                    \
        TRepWidget::bitwiseCopy(source);                                                                     \
    }                                                                                                        \
    int ClassName::validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUString&, int,               \
                                const QvUChar*) {                                                            \
        return 1;                                                                                            \
    }                                                                                                        \
    int ClassName::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name, \
                               int flag) {                                                                   \
        if (getObjectType() != (widgetType)) return 2;                                                       \
        if (checkPortType(*this, (allowedPortType), log, error) != 0) return 2;                              \
        return TRepWidget::validateObj(root, log, error, name, flag);                                        \
    }                                                                                                        \
    int ClassName::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,         \
                                   TRepObjectAttr* root) {                                                   \
        return storeUnchanged(*this, value, attribute, number, root);                                        \
    }
// For the Input kind, type 46 goes with output ports: a port of type kIn makes validateObj report
// 22149 and return 2 before the common validation runs. The Output kind mirrors this with 47 and
// kIn. Both accept their attributes unconditionally, since validateAtts returns 1 without looking
// at them.
REPOSIT_MAPPLET_IO_KIND(TInputWidget, kAllwidg1ioInputType, widgetrules::kOut)
REPOSIT_MAPPLET_IO_KIND(TOutputWidget, kAllwidg1ioOutputType, widgetrules::kIn)
#undef REPOSIT_MAPPLET_IO_KIND

// ---- a mapplet's port groups ----

TWidgetInstance* TMappletWidget::findGroupInstance(const TTableField* port) const {
    if (!QVASSERT(port != nullptr)) return nullptr;
    // A mapplet port stands for one Input or Output port: both group ids name its instance.
    if (!QVASSERT(port->m_groupId == port->m_outputGroupId && port->m_groupId != 0)) return nullptr;
    // The instances are searched in the mapplet's own mapping, so without one no group can be
    // resolved and the result is null.
    if (!QVASSERT(m_mapping != nullptr)) return nullptr;
    for (TWidgetInstance* instance : m_mapping->m_widgetInstances) {
        if (instance == nullptr) continue;
        const uint32_t type = instance->getWidgetType();
        // The type is tested along with the id, so an instance of another kind that has the same
        // object id is passed over. With group id 5, only an Input or Output instance whose object
        // id is 5 matches.
        if ((type == kAllwidg1ioInputType || type == kAllwidg1ioOutputType) &&
            instance->getObjectId() == port->m_groupId)
            return instance;
    }
    // Null also stands for a group id that no Input or Output instance carries; getGroupName turns
    // it into a 0 result.
    return nullptr;
}

// Returns 1 with both texts taken from the instance behind the port's group. On 0 neither name nor
// description has been touched, so the caller must test the result before using them.
int TMappletWidget::getGroupName(const TTableField* port, QvUString& name, QvUString& description) const {
    TWidgetInstance* instance = findGroupInstance(port);
    if (instance == nullptr) return 0;
    name = instance->getInstanceName();
    description = instance->getDescription();
    return 1;
}

// Goes from an output port to the input port paired with it in two searches: first the pair by its
// output side, then the port by the pair's input side. With a pair of output instance 7, port 2
// and input instance 5, port 1, a port with m_outputGroupId 7 and m_kindFlags 2 leads to the one
// with m_groupId 5 and m_kindFlags 1.
TTableField* TMappletWidget::getCorrespondingInputField(const TTableField* port) const {
    if (!QVASSERT(port != nullptr)) return nullptr;
    if (!m_ioFieldPairs || m_ports == nullptr) return nullptr;
    const TMappletIOFldPair* pair = nullptr;
    // In these comparisons m_kindFlags serves as the port id within its instance. Instance and
    // port id must both match, and the first matching pair is used.
    for (const TMappletIOFldPair* candidate : *m_ioFieldPairs)
        if (candidate->getOutputInstanceId() == port->m_outputGroupId &&
            candidate->getOutputPortId() == port->m_kindFlags) {
            pair = candidate;
            break;
        }
    if (pair == nullptr) return nullptr;
    // The input side is matched through m_groupId, whereas the output side above used
    // m_outputGroupId.
    for (TWidgetField* input : *m_ports)
        if (input->m_groupId == pair->getInputInstanceId() && input->m_kindFlags == pair->getInputPortId())
            return input;
    // A pair was found, but its input port is not in the mapplet's port list.
    return nullptr;
}
