#pragma once
// The message catalogue: texts by message number. The library carries a text for every number it
// emits, which the package also installs as "<prefix>/share/reposit/messages.cat"; the host may
// install texts of its own over them (a table, a lookup function, or both). Without a text for a
// number the text is "Message n". Installing and looking up may happen on any thread.

#include <string_view>
#include <unordered_map>

#include "reposit/platform/i18n/qvustring.h"

// Looks message n up in a host's own catalogue: 1 with the text in out, 0 when it has none.
using QvMsgLookupFunc = int (*)(int n, QvUString& out);

// The text of message n: the installed table's entry, else the lookup function's text, else the
// library's own text (see qvUseDefaultMsgTexts), else "Message n".
QvUString qvGetMsg(int n);

// Replaces the installed table (an empty table removes it; the library's own texts stay).
void qvSetMsgCatalogue(std::unordered_map<int, QvUString> table);
// Adds or replaces one entry of the installed table.
void qvSetMsgText(int n, const QvUString& text);
// Installs the lookup function consulted for numbers the table lacks (null removes it); returns
// the previous one.
QvMsgLookupFunc qvSetMsgLookup(QvMsgLookupFunc lookup);

// Whether qvGetMsg falls back on the library's own texts (1, the default) or goes straight to
// "Message n" (0), for a host that serves every text itself or a test that compares numbers and
// arguments only. Returns the previous setting.
int qvUseDefaultMsgTexts(int use);

// The library's own text of message n, empty when it has none. The texts compiled into the
// library, each replaced by the installed catalogue file's entry for its number when that entry
// takes the same arguments (an entry whose conversions differ would read arguments the callers
// never pass, and is ignored).
QvUString qvDefaultMsgText(int n);

// Reads catalogue text: one entry a line, the number, a tab and the text (UTF-8, printf-style as
// qvGetMsg's callers format it); a line that does not start with a digit is a comment. Entries
// are added to out, a later line of one number replacing an earlier one. Returns the number of
// entries read, or -1 when a line that starts with a digit is not an entry.
[[nodiscard]] int qvParseMsgCatalogue(std::string_view text, std::unordered_map<int, QvUString>& out);

// The conversions a format text takes, in order, each as its length modifier and conversion
// letter ("s", "d", "lu", ...; "*" for a width or precision taken from the arguments), joined by
// commas: two texts that give the same answer take the same arguments.
std::string qvMsgConversions(const QvUString& format);
