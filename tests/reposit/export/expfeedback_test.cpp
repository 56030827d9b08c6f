// The export's stream feedback (what it counts and writes per progress code) and the export
// trace (its switch and its record format).

#include "reposit/export/expfeedback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/export/expmgr.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "tests/host/refassert.h"

namespace {

// Catalogue texts that show the number and every argument, so a line tells which message it was.
void installFeedbackCatalogue() {
    // The bare number tells which message was written. The %s and %d slots tell which arguments
    // reached it and in what order.
    qvSetMsgText(62015, QvUString(u"62015"));
    qvSetMsgText(62016, QvUString(u"62016 %s"));
    qvSetMsgText(62017, QvUString(u"62017 %s %s"));
    qvSetMsgText(62018, QvUString(u"62018 %s %s"));
    qvSetMsgText(62019, QvUString(u"62019 %s %s"));
    qvSetMsgText(62020, QvUString(u"62020 %d %d %d"));
    qvSetMsgText(12710, QvUString(u"<none>"));
}

// Splits the stream's text at each newline and drops the newline: "a\nb" and "a\nb\n" both give
// {a, b}. An empty stream gives no lines at all, which is how the tests recognise that a code
// wrote nothing.
std::vector<std::string> feedbackLines(const zostrstream& out) {
    std::vector<std::string> lines;
    std::string text = out.str().toUtf8();
    size_t start = 0;
    for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    // Keeps a last line that has no newline. The test on start stops text ending in a newline from
    // adding an empty line.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Restores the process-wide trace settings after each test.
class ExportTraceTest : public ::testing::Test {
  protected:
    // Runs after a failed assertion too. The stream a test sets is a local of its body, so a
    // pointer left here would outlive it and reach the next test.
    void TearDown() override {
        TExportManager::setTraceOn(0);
        TExportManager::setTraceStream(nullptr);
    }
};

}  // namespace

TEST(ExportStreamFeedBack, WithoutStreamCodesCountAndNothingIsWritten) {
    TExportStreamFeedBack feedback(nullptr, nullptr);
    TExportDep record(3, 21, 9, 1);
    // Codes 7 and 10 both count as errors, giving 2. The two 9s count as exported objects and the
    // three 11s as warnings.
    for (int code : {7, 9, 9, 10, 11, 11, 11}) feedback.updateProgress(code, &record, 0, QvUString(u"x"));
    EXPECT_EQ(feedback.getErrors(), 2u);
    EXPECT_EQ(feedback.getObjectsExported(), 2u);
    EXPECT_EQ(feedback.getWarnings(), 3u);
    EXPECT_EQ(feedback.getMessageStream(), nullptr);
}

TEST(ExportStreamFeedBack, EachCodeWritesItsLine) {
    installFeedbackCatalogue();
    TExportDep named(3, 21, 9, 1);
    named.setObjectName(QvUString(u"m_load"));
    struct Case {
        int code;
        bool withRecord;
        const char16_t* text;
        const char* line;  // null: nothing written
    };
    // For codes 6 and 8 the type name comes before the object name, so an empty type leaves two
    // blanks: "62017 %s %s" becomes "62017  m_load". Code 7 puts the object name first, then the
    // text passed in.
    const Case cases[] = {
        {1, false, u"", "62015"},
        {2, false, u"ignored", nullptr},
        {3, false, u"", nullptr},  // no repository set
        {5, false, u"Folder1", "62016 Folder1"},
        {5, false, u"", "62016 <none>"},
        {6, true, u"", "62017  m_load"},  // no repository: empty type name
        {7, true, u"F", "62019 m_load F"},
        {7, false, u"", "62019 <none> <none>"},
        {8, true, u"", "62018  m_load"},
        {9, true, u"", nullptr},
        {10, false, u"bad", "Error: bad"},
        {10, false, u"", nullptr},
        {11, false, u"careful", "Warning: careful"},
        {12, false, u"plain", "plain"},
        {13, false, u"", nullptr},
        {14, false, u"t14", "t14"},
        {99, false, u"x", nullptr},
    };
    for (const Case& c : cases) {
        // A new stream and feedback for each case, so the lines read back belong to that code
        // alone.
        zostrstream out;
        TExportStreamFeedBack feedback(nullptr, &out);
        feedback.updateProgress(c.code, c.withRecord ? &named : nullptr, 0, QvUString(c.text));
        const std::vector<std::string> lines = feedbackLines(out);
        if (c.line == nullptr) {
            EXPECT_TRUE(lines.empty()) << "code " << c.code;
        } else {
            // Must be an ASSERT: lines[0] below needs an element to exist. A failure here ends the
            // whole table, not just this case.
            ASSERT_EQ(lines.size(), 1u) << "code " << c.code;
            EXPECT_EQ(lines[0], c.line) << "code " << c.code;
        }
    }
}

TEST(ExportStreamFeedBack, FinishReportsTheThreeCounters) {
    installFeedbackCatalogue();
    zostrstream out;
    TExportStreamFeedBack feedback(nullptr, &out);
    TExportDep record(3, 21, 9, 1);
    for (int i = 0; i < 3; ++i) feedback.updateProgress(9, &record, 0, QvUString());
    feedback.updateProgress(7, &record, 0, QvUString(u"F"));
    feedback.updateProgress(11, nullptr, 0, QvUString(u"w"));
    // Code 15 writes the totals gathered by the calls before it: three 9s, one 7 and one 11 give
    // "62020 3 1 1", with exported objects first.
    feedback.updateProgress(15, nullptr, 0, QvUString());
    const std::vector<std::string> lines = feedbackLines(out);
    ASSERT_FALSE(lines.empty());
    // Codes 7 and 11 may write lines of their own before the totals, so only the last line is
    // compared.
    EXPECT_EQ(lines.back(), "62020 3 1 1");
}

// The first argument decides the outcome: 2 is written with the "Warning: " prefix and raises the
// warning counter, 1 is written as plain text, and 3 is dropped. The message number does not
// appear in the output.
TEST(ExportStreamFeedBack, DependencyMessagesGoOutBySeverity) {
    zostrstream out;
    TExportStreamFeedBack feedback(nullptr, &out);
    TDependencyMessage warning(2, 62033, u"twice");
    TDependencyMessage note(1, 62011, u"deleted");
    TDependencyMessage other(3, 1, u"dropped");
    feedback.updateDependencyMessage(&warning);
    feedback.updateDependencyMessage(&note);
    feedback.updateDependencyMessage(&other);
    EXPECT_EQ(feedbackLines(out), (std::vector<std::string>{"Warning: twice", "deleted"}));
    EXPECT_EQ(feedback.getWarnings(), 1u);
}

TEST(ExportStreamFeedBack, ObjectFormReportsTheObjectAsARecord) {
    struct Recording : TExportFeedBack {
        // Overrides the record form only. The object form in the base class is expected to end up
        // here, with a record made from the object's id, display name and type text.
        void updateProgress(int kind, TDependency* record, int, const QvUString&) override {
            kinds.push_back(kind);
            if (record != nullptr)
                seen.push_back(record->getObjectName().toUtf8() + "/" + record->getObjectTypeName().toUtf8() +
                               "/" + std::to_string(record->getObjectId()));
        }
        std::vector<int> kinds;
        std::vector<std::string> seen;
    };
    struct Named : TRepositObject {
        uint32_t getObjectId() const override { return 41; }
        uint32_t getObjectType() const override { return 23; }
        QvUString getDispName() const override { return QvUString(u"exp_1"); }
    };
    Recording feedback;
    Named object;
    QvUString typeText(u"Custom");
    // The qualified name is needed because the override in Recording hides the base class's other
    // overloads. The record form is still reached through virtual dispatch.
    feedback.TExportFeedBack::updateProgress(8, &object, &typeText);
    feedback.TExportFeedBack::updateProgress(9, &object, nullptr);
    EXPECT_EQ(feedback.kinds, (std::vector<int>{8, 9}));
    // The null type text of the second call gives an empty middle part, "exp_1//41".
    EXPECT_EQ(feedback.seen, (std::vector<std::string>{"exp_1/Custom/41", "exp_1//41"}));
    RefAssertScope asserts;
    feedback.TExportFeedBack::updateProgress(8, static_cast<TRepositObject*>(nullptr), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
    // A null object raises one assertion and is not passed on, so the count stays at the two
    // earlier calls.
    EXPECT_EQ(feedback.kinds.size(), 2u);
}

TEST_F(ExportTraceTest, TheSwitchCountsOnlyForTheExportRecordClass) {
    struct Case {
        int on;
        const TRuntimeClass* recordClass;
        int expected;
    };
    // The answer is 1 only when the switch is on and the class is TExportDep itself. A null class
    // or another record class gives 0 even with the switch on.
    const Case cases[] = {
        {1, nullptr, 0},
        {1, QV_RUNTIME_CLASS(TExportDep), 1},
        {0, QV_RUNTIME_CLASS(TExportDep), 0},
        {1, QV_RUNTIME_CLASS(TDepObject), 0},
        {1, QV_RUNTIME_CLASS(TRevertDep), 0},
    };
    for (const Case& c : cases) {
        TExportManager::setTraceOn(c.on);
        EXPECT_EQ(TExportManager::isTraceOn(c.recordClass), c.expected)
            << (c.recordClass ? c.recordClass->m_lpszClassName : "null") << " on=" << c.on;
    }
}

TEST_F(ExportTraceTest, RecordsHaveTheirLinesAndStatusOnlyWhenGiven) {
    zostrstream out;
    TExportManager::setTraceStream(&out);
    TExportManager::traceProcess(QvUString(u"X"), 3, QvUString(u"f"), QvUString(u"s"));
    TExportManager::traceProcess(QvUString(u"Y"), 0, QvUString(u"g"), QvUString());
    // Each record ends with a blank line. An empty status leaves out the whole Status line, as the
    // second record shows.
    EXPECT_EQ(out.str().toUtf8(),
              "Class: X,  Index: 3,  Function: f\nStatus: s\n\nClass: Y,  Index: 0,  Function: g\n\n");
    TExportManager::setTraceStream(nullptr);
    TExportManager::traceProcess(QvUString(u"Z"), 1, QvUString(u"h"), QvUString(u"t"));
    // No earlier record contains a capital Z, so finding one would mean the record sent after the
    // stream was taken away still arrived.
    EXPECT_EQ(out.str().toUtf8().find("Z"), std::string::npos);
}

// Each value type keeps its own sequence: 6 follows 4 and 5 although a string was added in
// between.
TEST(ExportTraceParameters, ValuesComeBackInTheOrderAdded) {
    ExportTraceParameters_t params;
    params.addUInts({4, 5});
    params.addStrings({QvUString(u"a")});
    params.addUInts({6});
    params.addInts({-1});
    EXPECT_EQ(params.nextUInt(), 4u);
    EXPECT_EQ(params.nextUInt(), 5u);
    EXPECT_EQ(params.nextUInt(), 6u);
    EXPECT_EQ(params.nextString().toUtf8(), "a");
    EXPECT_EQ(params.nextInt(), -1);
    RefAssertScope asserts;
    // Reading past the end gives 0 or an empty string and raises one assertion each time, hence
    // the count of 2.
    EXPECT_EQ(params.nextUInt(), 0u);
    EXPECT_TRUE(params.nextString().isEmpty());
    EXPECT_EQ(asserts.count(), 2u);
}
