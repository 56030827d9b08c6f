// The process-wide error class, the per-repository error details, how an application error number
// is turned into error state and a shown message, and the class added by errorMessage.

#include <gtest/gtest.h>

#include <optional>

#include "tests/host/refrepository.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"

namespace {

// Checks two levels of error state in TRepositoryBase: a word of class bits shared by the whole
// process, and the number, code, text and caption that a repository keeps for itself. Errors enter
// as a class through setLastError, or as an application error through handleError, and the tests
// read back the word, the details and the messages recorded as shown. The word is static and
// outlives r, so the fixture clears it before and after each test; otherwise bits from one test
// would reach the next.
class RepositoryErrors : public ::testing::Test {
  protected:
    void SetUp() override { TRepositoryBase::resetLastError(); }
    void TearDown() override { TRepositoryBase::resetLastError(); }
    TRefRepository r;
};

TEST_F(RepositoryErrors, ClassesAccumulateAndNameTheirApplicationError) {
    EXPECT_EQ(r.setLastError(512), 0);
    EXPECT_EQ(TRepositoryBase::getLastError(), 512);
    EXPECT_EQ(r.getAppErrNo(), 63u);
    // The return value is the word before the call; the new class is then ORed in: 512 | 4 = 516.
    EXPECT_EQ(r.setLastError(4), 512);
    EXPECT_EQ(TRepositoryBase::getLastError(), 516);
    // The number follows the class just passed, 4 giving 148, not the accumulated word.
    EXPECT_EQ(r.getAppErrNo(), 148u);
    EXPECT_EQ(TRepositoryBase::resetLastError(), 516);
    EXPECT_EQ(TRepositoryBase::getLastError(), 0);
}

TEST_F(RepositoryErrors, ClassToApplicationErrorTable) {
    // Combined bits match no single class: 6 is 2 | 4 and gives 63, not 80 or 148. 0 gives 63 as
    // well, so the result cannot tell that there was no error.
    const std::pair<int, unsigned> rows[] = {{1, 152}, {2, 80},   {4, 148},  {8, 151},    {16, 2}, {64, 2},
                                             {32, 63}, {256, 63}, {512, 63}, {65536, 63}, {6, 63}, {0, 63}};
    for (auto [cls, appErr] : rows) EXPECT_EQ(TRepositoryBase::DBErrorToAppError(cls), appErr) << cls;
}

TEST_F(RepositoryErrors, DetailsAreKeptPerRepositoryAndResetSeparately) {
    r.setAppErrorCodeStr(140, 77, u"gone", u"Title");
    EXPECT_EQ(r.getAppErrNo(), 140u);
    EXPECT_EQ(r.getMsgCode(), 77u);
    EXPECT_EQ(r.getAppErrorStr(), QvUString(u"gone"));
    EXPECT_EQ(r.getCaptionStr(), QvUString(u"Title"));
    r.setAppErrorStr(nullptr);
    EXPECT_TRUE(r.getAppErrorStr().isEmpty());
    // Puts a bit in the word first; with 0 there, the last check would pass even if
    // resetErrorState cleared it.
    r.setLastError(2);
    r.resetErrorState();
    EXPECT_EQ(r.getAppErrNo(), 0u);
    EXPECT_EQ(r.getMsgCode(), 0u);
    EXPECT_TRUE(r.getCaptionStr().isEmpty());
    EXPECT_EQ(TRepositoryBase::getLastError(), 2);  // the class word is not the repository's
}

struct Shown {
    unsigned number;
    std::optional<std::u16string> text;     // nullopt: shown with a null text
    std::optional<std::u16string> caption;  // nullopt: shown with no caption
};

struct HandleCase {
    unsigned appErrNo;
    const char16_t* text;
    int expectedClass;
    unsigned expectedAppErrNo;
    std::optional<Shown> shown;
};

TEST_F(RepositoryErrors, HandleErrorTable) {
    // A nonzero class replaces the application number with the one for that class: 81 gives class
    // 2 and ends as 80. With class 0 the number stays as passed. The shown number is 57000 plus
    // the application number for 3, 83, 84, 201 and 999, so 83 gives 57083; 4 uses the 31337
    // passed in, and 148, 220, 221 and 224 have numbers of their own.
    const HandleCase cases[] = {
        {0, u"t", 0, 0, std::nullopt},
        {22, u"t", 512, 63, std::nullopt},
        {1, u"t", 512, 63, std::nullopt},
        {32, u"t", 512, 63, std::nullopt},
        {3, u"t", 0, 3, Shown{57003, u"t", u""}},
        {4, u"body", 0, 4, Shown{31337, u"body", u"Caption"}},
        {81, u"t", 2, 80, std::nullopt},
        {83, u"", 2, 80, Shown{57083, std::nullopt, std::nullopt}},
        {84, u"t", 2, 80, Shown{57084, u"t", std::nullopt}},
        {148, u"t", 4, 148, Shown{12014, u"t", u""}},
        {152, u"t", 1, 152, std::nullopt},
        {201, u"t", 256, 63, Shown{57201, std::nullopt, std::nullopt}},
        {220, u"t", 0, 220, Shown{55035, u"t", u""}},
        {221, u"t", 0, 221, Shown{55036, u"t", u""}},
        {224, u"t", 0, 224, Shown{55054, u"t", u""}},
        {999, u"t", 0, 999, Shown{57999, u"t", std::nullopt}},
        {999, u"", 0, 999, Shown{57999, std::nullopt, std::nullopt}},
    };
    for (const HandleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "application error " << c.appErrNo << " text \""
                                        << QvUString(c.text).toUtf8() << "\"");
        // No row expects bit 8, so a leftover would fail the class check.
        r.setLastError(8);  // handleError starts from a clean class word
        r.clearShownMessages();
        r.handleError(c.appErrNo, 5, 31337, c.text, u"Caption");
        EXPECT_EQ(TRepositoryBase::getLastError(), c.expectedClass);
        EXPECT_EQ(r.getAppErrNo(), c.expectedAppErrNo);
        if (!c.shown) {
            EXPECT_TRUE(r.shownMessages().empty());
            continue;
        }
        // Fatal, because the next line indexes the list; a failure also skips the remaining rows.
        ASSERT_EQ(r.shownMessages().size(), 1u);
        const RefShownMessage& m = r.shownMessages()[0];
        EXPECT_EQ(m.number, c.shown->number);
        EXPECT_EQ(m.hasText, c.shown->text.has_value());
        if (c.shown->text) {
            EXPECT_EQ(m.text.str(), *c.shown->text);
        }
        EXPECT_EQ(m.hasCaption, c.shown->caption.has_value());
        if (c.shown->caption) {
            EXPECT_EQ(m.caption.str(), *c.shown->caption);
        }
    }
}

TEST_F(RepositoryErrors, ServerErrorMessageIsHandledThroughItsFields) {
    RErrorMsg msg;
    msg.set(4, 9, 31337, u"body", u"Caption");
    // This bit must be gone afterwards: handleError replaces the word, and application error 4 has
    // class 0.
    r.setLastError(2);
    r.handleError(&msg);
    EXPECT_EQ(TRepositoryBase::getLastError(), 0);
    EXPECT_EQ(r.getAppErrNo(), 4u);
    ASSERT_EQ(r.shownMessages().size(), 1u);
    EXPECT_EQ(r.shownMessages()[0].number, 31337u);
    EXPECT_EQ(r.shownMessages()[0].text, QvUString(u"body"));
    EXPECT_EQ(r.shownMessages()[0].caption, QvUString(u"Caption"));

    // An application error with an empty text is shown with a null one.
    RErrorMsg empty(83, 0, u"");
    r.clearShownMessages();
    r.handleError(&empty);
    EXPECT_EQ(TRepositoryBase::getLastError(), 2);
    ASSERT_EQ(r.shownMessages().size(), 1u);
    EXPECT_EQ(r.shownMessages()[0].number, 57083u);
    EXPECT_FALSE(r.shownMessages()[0].hasText);

    // No message changes nothing.
    r.clearShownMessages();
    r.handleError(static_cast<const RErrorMsg*>(nullptr));
    // 2 and 80 are what error 83 left behind, so a null message does not even clear the old state.
    EXPECT_EQ(TRepositoryBase::getLastError(), 2);
    EXPECT_EQ(r.getAppErrNo(), 80u);
    EXPECT_TRUE(r.shownMessages().empty());
}

TEST_F(RepositoryErrors, ErrorMessageAlwaysAddsClassFour) {
    for (int before : {0, 4, 512}) {
        // Without this the 4 from the first round would remain, and the 512 round would reach 516
        // even if errorMessage added nothing.
        TRepositoryBase::resetLastError();
        if (before) r.setLastError(before);
        r.clearShownMessages();
        r.errorMessage(u"broken");
        // Unlike handleError, errorMessage keeps earlier bits: 512 becomes 516 and 4 stays 4.
        EXPECT_EQ(TRepositoryBase::getLastError(), before | 4) << before;
        EXPECT_EQ(r.getAppErrNo(), 148u);
        ASSERT_EQ(r.shownMessages().size(), 1u);
        EXPECT_EQ(r.shownMessages()[0].number, 12014u);
        EXPECT_EQ(r.shownMessages()[0].text, QvUString(u"broken"));
        EXPECT_TRUE(r.shownMessages()[0].hasCaption);
        EXPECT_TRUE(r.shownMessages()[0].caption.isEmpty());
    }
}

TEST_F(RepositoryErrors, ClassWordIsSharedByEveryRepository) {
    TRefRepository other;
    r.setLastError(16);
    other.setLastError(1);
    EXPECT_EQ(TRepositoryBase::getLastError(), 17);
    EXPECT_EQ(r.getAppErrNo(), 2u);
    EXPECT_EQ(other.getAppErrNo(), 152u);
}

}  // namespace
