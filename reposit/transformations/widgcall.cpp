/*
 * Decides whether one expression call fits a widget and hands the widget back if it does.
 * resolveWidgetCall screens the qualifier, gathers the ports that count as argument positions,
 * compares the counts, then walks arguments and ports side by side. The first mismatch ends the
 * walk with the result still null, and outputPortRefusal picks the message where the port gives a
 * value out. Messages go through say to the widget's trace log.
 */
#include "reposit/transformations/widgcall.h"

#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/expr/xmetadata.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/twidget.h"

namespace {

// Message numbers for qvGetMsg. Each text must fit the arguments of its format call: the count
// message gets kind, name, name, expected count and given count, a refusal gets kind, name and
// port name, and the acceptance gets kind and name.
enum : int {
    MSG_ARG_COUNT = 12564,
    MSG_INPUT_TAKES_OUTPUT = 12565,
    MSG_VALUE_TO_INPUT = 12566,
    MSG_VALUE_TO_INOUT = 12567,
    MSG_OUTPUT_TAKES_INPUT = 12568,
    MSG_OUTPUT_TAKES_INOUT = 12569,
    MSG_OUTPUT_TAKES_OUTPUT = 12570,
    MSG_OUTPUT_TAKES_RETURN = 12571,
    MSG_CALL_ACCEPTED = 12572,
};

// Port types as argument types report them.
enum : int { kWidgcallInput = 1, kWidgcallOutput = 2, kInOut = 3, kReturn = 6 };

void say(const TRepWidget& widget, const QvUString& text) {
    if (zostream* log = widget.getTraceLog()) *log << text;
}

// The message refusing an argument of that type for an output or input/output port; 0 accepts.
int outputPortRefusal(int argType) {
    switch (argType) {
        case kWidgcallInput:
            return MSG_OUTPUT_TAKES_INPUT;
        case kInOut:
            return MSG_OUTPUT_TAKES_INOUT;
        case kWidgcallOutput:
            return MSG_OUTPUT_TAKES_OUTPUT;
        case kReturn:
            return MSG_OUTPUT_TAKES_RETURN;
        default:
            return 0;
    }
}

}  // namespace

void resolveWidgetCall(const QvUChar* qualifier, const QvUChar* name, void** args, TRepWidget** result,
                       TRepWidget* widget, const QvUString& ownQualifier, const QvUString& kindText) {
    // Cleared ahead of the checks, so that each early return leaves the caller with null.
    if (result != nullptr) *result = nullptr;
    if (!QVASSERT(result != nullptr && widget != nullptr)) return;
    if (qualifier != nullptr && !ownQualifier.equalsIgnoreCase(QvUString(qualifier))) return;
    const QvUString called(name != nullptr ? name : u"");

    // The argument positions: the live ports without the return port, so that a deleted port
    // never binds an argument and the walk cannot pass the end.
    TWidgetField* returnPort = nullptr;
    widget->getReturnParam(returnPort);
    std::vector<TWidgetField*> positions;
    if (TWidgetFieldList* ports = widget->getPorts())
        for (TWidgetField* port : *ports)
            if (!port->isDeleted() && port != returnPort) positions.push_back(port);
    size_t given = 0;
    if (args != nullptr)
        while (args[given] != nullptr) ++given;
    // The counts must agree exactly: two live ports plus a return port take two arguments, so one
    // or three end here. The loop below relies on this when it indexes positions by argument.
    if (given != positions.size()) {
        say(*widget,
            QvUString::format(qvGetMsg(MSG_ARG_COUNT).c_str(), kindText.c_str(), called.c_str(),
                              called.c_str(), static_cast<int>(positions.size()), static_cast<int>(given)));
        return;
    }

    for (size_t i = 0; i < given; ++i) {
        auto* arg = static_cast<XMetadataBase*>(args[i]);
        TWidgetField* port = positions[i];
        const int argType = arg->getArgTypeV();
        const int portType = port->m_portType;
        int refusal = 0;
        // A plain value is refused at an input or input/output port; at the remaining ports it is
        // filled from the port's description.
        if (argType == XARGTYPE_NOT_A_PORT) {
            if (portType == kWidgcallInput)
                refusal = MSG_VALUE_TO_INPUT;
            else if (portType == kInOut)
                refusal = MSG_VALUE_TO_INOUT;
            else {
                TTblfldMetaData described(port, -1);
                // An argument takes any description from a port.
                (void)arg->copyFromV(&described);
            }
        } else if (portType == kWidgcallInput) {
            if (argType == kWidgcallOutput) refusal = MSG_INPUT_TAKES_OUTPUT;
        } else if (portType == kWidgcallOutput || portType == kInOut) {
            refusal = outputPortRefusal(argType);
        }
        if (refusal != 0) {
            say(*widget, QvUString::format(qvGetMsg(refusal).c_str(), kindText.c_str(), called.c_str(),
                                           port->m_name.c_str()));
            return;
        }
    }
    // Reached only when no position was refused.
    say(*widget, QvUString::format(qvGetMsg(MSG_CALL_ACCEPTED).c_str(), kindText.c_str(), called.c_str()));
    *result = widget;
}
