// The file part of a path, whichever separator the system that wrote it used.

#include "reposit/platform/utils/qvbasename.h"

#include <gtest/gtest.h>

namespace {

TEST(PortableBaseName, TakesTheTextAfterTheLastSlashOrBackslash) {
    const struct {
        const char16_t* path;
        const char16_t* base;
    } cases[] = {
        {u"C:\\Program Files\\Loader\\TPUMP.EXE", u"TPUMP.EXE"},
        {u"/usr/local/bin/tpump", u"tpump"},
        {u"/opt/a\\b/c\\tpump64", u"tpump64"},  // both separators in one path
        {u"tpump", u"tpump"},                   // no separator: the whole text
        {u"", u""},
        {u"/opt/bin/", u""},  // a folder has no file part
        {u"\\", u""},
        {u"dir/.profile", u".profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QvUString(c.path).toUtf8());
        EXPECT_EQ(Portable_baseName(QvUString(c.path)).toUtf8(), QvUString(c.base).toUtf8());
    }
}

}  // namespace
