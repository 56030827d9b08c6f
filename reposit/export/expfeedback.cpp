/*
 * Turns the numbered events of a running export into lines of text and running totals. The object
 * form wraps its object in a temporary dependency record, and an analysis message is mapped to an
 * event code; both then go through the virtual record form. There the code picks the counter to
 * raise and the text to build, and one shared exit writes the line if there is a stream and the
 * line is not empty.
 */
#include "reposit/export/expfeedback.h"

#include "reposit/object/reposobj.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"

namespace {

constexpr int kFeedbackExportStarts = 62015;
constexpr int kFeedbackFolder = 62016;
constexpr int kFeedbackFetching = 62017;
constexpr int kFeedbackWriting = 62018;
constexpr int kFeedbackNotFetched = 62019;
constexpr int kFeedbackFinished = 62020;
constexpr int kFeedbackRepository = 62040;
constexpr int kFeedbackNoName = 12710;

QvUString feedbackNameOrPlaceholder(const QvUString* name) {
    return (name != nullptr && !name->isEmpty()) ? *name : qvGetMsg(kFeedbackNoName);
}

}  // namespace

void TExportFeedBack::updateProgress(int kind, TRepositObject* object, QvUString* typeText) {
    if (!QVASSERT(object != nullptr)) return;
    // The record lives on the stack, so a receiver must not keep its pointer after the call
    // returns.
    TDepObject record(object->getSubjectId(0), object->getObjectType(), object->getObjectId(),
                      object->getVersionNumber(0));
    record.setObjectName(object->getDispName());
    if (typeText != nullptr) record.setObjectTypeText(*typeText);
    updateProgress(kind, &record, 0, QvUString());
}

void TExportFeedBack::updateDependencyMessage(const TDependencyMessage* message) {
    if (!QVASSERT(message != nullptr)) return;
    // Any other severity goes out as code 0, which the stream feedback neither counts nor writes.
    int kind = 0;
    if (message->getMessageKind() == 1)
        kind = 12;
    else if (message->getMessageKind() == 2)
        kind = 11;
    updateProgress(kind, static_cast<TDependency*>(nullptr), 0, message->getMessageText());
}

TExportStreamFeedBack::TExportStreamFeedBack(TRepositoryBase* repository, zostream* messages)
    : m_messages(messages), m_repository(repository) {}

void TExportStreamFeedBack::updateProgress(int kind, TDependency* dependency, int, const QvUString& text) {
    QvUString line;
    // The object's type and name as codes 6 and 8 show them.
    auto typeAndName = [&](int message) {
        // A missing record still gives a line, with an empty type and the placeholder as its name.
        if (!QVASSERT(dependency != nullptr)) {
            line.sprint(qvGetMsg(message).c_str(), u"", qvGetMsg(kFeedbackNoName).c_str());
            return;
        }
        QvUString typeName;
        if (m_repository != nullptr)
            typeName = TDependency::getObjectTypeName(dependency->getObjectType(), m_repository);
        const QvUString name = feedbackNameOrPlaceholder(&dependency->getObjectName());
        line.sprint(qvGetMsg(message).c_str(), typeName.c_str(), name.c_str());
    };
    switch (kind) {
        case 1:
            line = qvGetMsg(kFeedbackExportStarts);
            break;
        case 3:
            if (m_repository != nullptr)
                line.sprint(qvGetMsg(kFeedbackRepository).c_str(), m_repository->getRepName().c_str());
            break;
        case 5:
            line.sprint(qvGetMsg(kFeedbackFolder).c_str(), feedbackNameOrPlaceholder(&text).c_str());
            break;
        case 6:
            typeAndName(kFeedbackFetching);
            break;
        // A failed fetch in the export manager sends this code and then code 10, so that one
        // object raises m_errors by two.
        case 7: {
            ++m_errors;
            const QvUString name =
                feedbackNameOrPlaceholder(dependency != nullptr ? &dependency->getObjectName() : nullptr);
            line.sprint(qvGetMsg(kFeedbackNotFetched).c_str(), name.c_str(),
                        feedbackNameOrPlaceholder(&text).c_str());
            break;
        }
        case 8:
            typeAndName(kFeedbackWriting);
            break;
        // Counts only: the line for this object was already written at code 8.
        case 9:
            ++m_exported;
            break;
        // The error counts even when its text is empty and no line appears.
        case 10:
            ++m_errors;
            if (!text.isEmpty()) line.sprint(u"Error: %s", text.c_str());
            break;
        case 11:
            ++m_warnings;
            if (!text.isEmpty()) line.sprint(u"Warning: %s", text.c_str());
            break;
        // The manager sends 13 and 14 with empty text, which leaves the line empty and writes
        // nothing.
        case 12:
        case 13:
        case 14:
            line = text;
            break;
        // The totals are not reset here, so a feedback used for a second export reports the sum of
        // both.
        case 15:
            line.sprint(qvGetMsg(kFeedbackFinished).c_str(), m_exported, m_errors, m_warnings);
            break;
        default:
            break;
    }
    if (m_messages != nullptr && !line.isEmpty()) *m_messages << line << endl;
}
