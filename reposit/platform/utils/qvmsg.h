#pragma once
// The message catalogue: texts by message number. The texts live outside the library; the host
// installs them (a table, a lookup function, or both). Without a text for a number the text is
// "Message n". Installing and looking up may happen on any thread.

#include <unordered_map>

#include "reposit/platform/i18n/qvustring.h"

// Looks message n up in a host's own catalogue: 1 with the text in out, 0 when it has none.
using QvMsgLookupFunc = int (*)(int n, QvUString& out);

// The text of message n: the installed table's entry, else the lookup function's text, else
// "Message n".
QvUString qvGetMsg(int n);

// Replaces the installed table (an empty table removes it).
void qvSetMsgCatalogue(std::unordered_map<int, QvUString> table);
// Adds or replaces one entry of the installed table.
void qvSetMsgText(int n, const QvUString& text);
// Installs the lookup function consulted for numbers the table lacks (null removes it); returns
// the previous one.
QvMsgLookupFunc qvSetMsgLookup(QvMsgLookupFunc lookup);
