// The code page check of a session instance against a server: which side's code page must reach
// the other's for each kind of connection and file, under which rule, in which message, and that
// only the first problem is told. The code pages are the platform's: 7-bit ASCII reaches Latin1
// but not back; Latin1 and its Windows variant pass only the loose rule; UTF-8 reaches neither.

#include <gtest/gtest.h>

#include <string>

#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsesfile.h"
#include "tests/host/refassert.h"
#include "tests/reposit/session_instances/sesinstcnxkit.h"

namespace {

constexpr uint32_t kSicpAscii = QvLocaleManager::eASCII;
constexpr uint32_t kSicpLatin1 = QvLocaleManager::eLatin1;
constexpr uint32_t kSicpWindows = QvLocaleManager::eMS1252;
constexpr uint32_t kSicpUTF8 = QvLocaleManager::eUTF8;
constexpr uint32_t kSicpUnknown = 99999;

enum class SicpItem { Reader, SourceFile, Lookup, Writer, TargetFile, SourceValue };

struct SicpFixture : sicnxkit::Fixture {
    SicpFixture() { server.Init(u"srv", 0, u"", 0, 0, 1, kSicpAscii); }
    void serverCodePage(uint32_t codePage) { server.Init(u"srv", 0, u"", 0, 0, 1, codePage); }
    void add(SicpItem item, uint32_t codePage) {
        const unsigned id = ++next;
        switch (item) {
            case SicpItem::Reader:
                extension(TRepSessionExtension::kReader, id, 0, {cache("R", 73, id, codePage)});
                break;
            case SicpItem::Writer:
                extension(TRepSessionExtension::kWriter, id, 0, {cache("W", 73, id, codePage)}, 2);
                break;
            case SicpItem::Lookup:
                widget(id, TSessionTask::kLookupType, 1, 0, u"lkp", sicnxkit::node(7, u"1"));
                extension(TRepSessionExtension::kLookupExtension, id, 0, {cache("L", 73, id, codePage)});
                break;
            case SicpItem::SourceValue:
                cache("S", 73, id, codePage);
                attr(7)->setValue(u"Relational:S");
                break;
            case SicpItem::SourceFile:
            case SicpItem::TargetFile: {
                const bool source = item == SicpItem::SourceFile;
                widget(id, source ? 1 : 2, 1, 0, source ? u"SRC" : u"TGT");
                auto* description = new TRepFileDesc;
                description->setFileType(source ? 1 : 2);
                description->setCodePageId(static_cast<int>(codePage));
                auto* reference = new TSessFileRef;
                reference->setSessWidgInstId(id);
                reference->setFileDesc(description);
                session.getFileRefs().insert(reference);
                break;
            }
        }
    }
    TRepServerInfo server;
    unsigned next = 0;
};

}  // namespace

TEST(SessionInstanceCodePages, EachKindOfItemMeetsTheServerFromItsOwnSide) {
    struct Case {
        SicpItem item;
        uint32_t itemCodePage;
        uint32_t serverCodePage;
        const char* message;  // empty: compatible
    };
    const Case cases[] = {
        // Read data goes into the server: the item's code page must reach the server's.
        {SicpItem::Reader, kSicpLatin1, kSicpAscii, "12734[R|srv]"},
        {SicpItem::Reader, kSicpAscii, kSicpLatin1, ""},
        {SicpItem::SourceFile, kSicpLatin1, kSicpAscii, "51077[SRC|srv]"},
        {SicpItem::SourceFile, kSicpAscii, kSicpLatin1, ""},
        // Written data comes out of it: the server's must reach the item's, strictly.
        {SicpItem::Writer, kSicpAscii, kSicpLatin1, "12737[srv|W]"},
        {SicpItem::Writer, kSicpLatin1, kSicpAscii, ""},
        {SicpItem::Writer, kSicpWindows, kSicpLatin1, "12737[srv|W]"},
        {SicpItem::TargetFile, kSicpAscii, kSicpLatin1, "51078[srv|TGT]"},
        {SicpItem::TargetFile, kSicpWindows, kSicpLatin1, "51078[srv|TGT]"},
        // Lookups and the instance's own connections pass the loose rule.
        {SicpItem::Lookup, kSicpWindows, kSicpLatin1, ""},
        {SicpItem::Lookup, kSicpLatin1, kSicpUTF8, "12736[L|srv]"},
        {SicpItem::SourceValue, kSicpWindows, kSicpLatin1, ""},
        {SicpItem::SourceValue, kSicpLatin1, kSicpUTF8, "12736[S|srv]"},
        // An unknown code page on either side.
        {SicpItem::Reader, kSicpUnknown, kSicpAscii, "12784"},
        {SicpItem::TargetFile, kSicpAscii, kSicpUnknown, "12784"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.item)) + " " + std::to_string(c.itemCodePage) + " " +
                     std::to_string(c.serverCodePage));
        SicpFixture f;
        f.serverCodePage(c.serverCodePage);
        f.add(c.item, c.itemCodePage);
        QvUString message(u"kept");
        EXPECT_EQ(f.instance.validateCodePages(&f.server, eServerModeCodePage, &message),
                  *c.message ? -1 : 0);
        EXPECT_EQ(message.toUtf8(), *c.message ? c.message : "kept");
    }
}

TEST(SessionInstanceCodePages, OnlyTheFirstProblemIsToldAndOnlyInItsMode) {
    SicpFixture f;
    f.add(SicpItem::TargetFile, kSicpUTF8);
    f.add(SicpItem::Writer, kSicpUTF8);
    f.serverCodePage(kSicpLatin1);
    QvUString message;
    // The writers are checked before the target files.
    EXPECT_EQ(f.instance.validateCodePages(&f.server, eServerModeCodePage, &message), 0);
    f.add(SicpItem::Reader, kSicpUTF8);
    f.add(SicpItem::TargetFile, kSicpAscii);
    EXPECT_EQ(f.instance.validateCodePages(&f.server, eServerModeCodePage, &message), -1);
    EXPECT_EQ(message.toUtf8(), "12734[R|srv]");
    for (int mode : {0, 1, 3}) {
        QvUString untouched(u"kept");
        EXPECT_EQ(f.instance.validateCodePages(&f.server, static_cast<EServerMode>(mode), &untouched), 0);
        EXPECT_EQ(untouched.toUtf8(), "kept");
    }
    QvUString untouched(u"kept");
    EXPECT_EQ(f.instance.validateCodePages(nullptr, eServerModeCodePage, &untouched), -1);
    EXPECT_EQ(untouched.toUtf8(), "kept");
}

TEST(SessionInstanceCodePages, AConnectionWithoutACodePageAndAFailedCollectorAreNotChecked) {
    SicpFixture f;
    f.extension(TRepSessionExtension::kReader, 40, 0, {f.cache("Ftp", 75, 40, kSicpUnknown)});
    // "$Source" names no connection: its collector fails and contributes nothing.
    f.attr(7)->setValue(u"$Source");
    QvUString message(u"kept");
    EXPECT_EQ(f.instance.validateCodePages(&f.server, eServerModeCodePage, &message), 0);
    EXPECT_EQ(message.toUtf8(), "kept");
}
