#pragma once
// Quoting of database names put into statement text the library builds for the host (update and
// look-up statements). A name from a definition can hold any character, so anything that is not
// a plain identifier is wrapped in double quotes with embedded quotes doubled; it then stays one
// name whatever it holds and cannot change the statement around it.

#include "reposit/platform/i18n/qvustring.h"

// How addQuotesIfNeeded treats a plain identifier: left as it is, or quoted all the same (for a
// database whose plain names would otherwise fold case).
enum : unsigned {
    QV_QUOTE_WHEN_NEEDED = 0,
    QV_QUOTE_ALWAYS = 1,
};

// True for a name of ASCII letters, digits, '_', '$' and '#' that does not begin with a digit,
// '$' or '#': such a name reads as one word in any statement.
bool isPlainIdentifier(const QvUString& name);

// The name as it goes into a statement: quoted with its quotes doubled unless it is a plain
// identifier and quoting is QV_QUOTE_WHEN_NEEDED. An empty name comes back quoted (""), so a
// missing name cannot silently merge the words around it.
QvUString addQuotesIfNeeded(const QvUString& name, unsigned quoting);

// Undoes addQuotesIfNeeded: a text wrapped in double quotes loses them and its doubled quotes
// become single; any other text comes back unchanged.
QvUString stripQuotes(const QvUString& text);
