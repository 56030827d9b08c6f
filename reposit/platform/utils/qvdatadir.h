#pragma once
// Where the package keeps the data files a host reads through the library (the document type
// files): the folder that the install rules place beside the library, found from the library's
// own location so that a package moved or installed under another prefix still finds it.

#include "reposit/platform/i18n/qvustring.h"

// The installed data folder ("<prefix>/share/reposit"), or an empty text when the library does
// not run from an installed package (from a build tree, for one).
QvUString qvInstalledDataDir();
