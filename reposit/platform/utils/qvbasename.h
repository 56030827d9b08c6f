#pragma once
// The file part of a path text, whichever system wrote the path.

#include "reposit/platform/i18n/qvustring.h"

// The text after the last '/' or '\' (both separate, so a path written on either system gives its
// file name); the whole text when it has neither, empty when it ends in a separator.
QvUString Portable_baseName(const QvUString& path);
