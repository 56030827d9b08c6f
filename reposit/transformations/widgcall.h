#pragma once
// Unconnected calls in expressions: whether a call such as :SP.PROC(a, b) fits the ports of the
// transformation it names, and which of its arguments receive the output ports' descriptions.
// Shared by the kinds that can be called this way under a qualifier of their own.

#include "reposit/platform/i18n/qvustring.h"

class TRepWidget;

// qualifier: the call's qualifier, or null when it has none; name: the called instance's name;
// args: the argument descriptions, a null-terminated array whose elements are XMetadataBase
// objects (null for no arguments); result: set to widget when the call fits, else to null;
// ownQualifier: the kind's qualifier (":SP", ":EXT"); kindText: the kind's name in the messages.
//
// A call under another qualifier (ignoring case) is none of this kind's business and is left
// without a word. Otherwise the arguments are matched, in order, against the live ports other
// than the return port; an argument that is no port takes the description of an output port.
// Each finding, and the acceptance, goes as a message to the widget's trace stream (none without
// one) and never changes the outcome.
void resolveWidgetCall(const QvUChar* qualifier, const QvUChar* name, void** args, TRepWidget** result,
                       TRepWidget* widget, const QvUString& ownQualifier, const QvUString& kindText);
