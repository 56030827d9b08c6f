// The XML forms of a scheduler.

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

enum : int {
    kElemRecurring = 50,
    kElemStartOptions = 100,
    kElemTimer = 112,
};
enum : unsigned {
    kAttrDays = 37,
    kAttrHours = 102,
    kAttrMinutes = 160,
    kAttrStartDate = 291,
    kAttrStartTime = 296,
    kAttrTimerType = 330,
};

// Timer types by their TIMERTYPE words, in type order.
constexpr const char16_t* kTimerTypeNames[] = {
    u"START_AT_ABSOLUTE_TIME",
    u"START_AT_ABSOLUTE_VARIABLE",
    u"START_RELATIVE_TO_PREVIOUSTASK",
    u"START_RELATIVE_TO_PARENT_WORKFLOW",
    u"START_RELATIVE_TO_TOPLEVEL_WORKFLOW",
};
constexpr uint32_t kTimerTypes = 5;

TXMLNode addElement(TXMLNode* parent, int elementId) {
    return parent->addChild(TElement(*getElementName(elementId), nullptr));
}

// STARTOPTIONS with the date and the "HH:MI" time of a stored start: -1 when it cannot be split.
int writeStartOptions(TXMLNode* parent, const QvUString& stored) {
    QvUString date, time;
    if (TRepScheduler::getParsedDateTime(stored, date, time) != 0) return -1;
    const size_t slash = time.find(u'/');
    if (!QVASSERT(slash != QvUString::npos)) return -1;
    time = time.subString(0, slash) + u":" + time.subString(slash + 1, time.length() - slash - 1);
    TXMLNode start = addElement(parent, kElemStartOptions);
    start.setAttribute(kAttrStartDate, date);
    start.setAttribute(kAttrStartTime, time);
    return 0;
}

void writeRecurring(TXMLNode* parent, const TRepScheduler& scheduler) {
    TXMLNode recurring = addElement(parent, kElemRecurring);
    recurring.setAttribute(kAttrDays, scheduler.getDaysForRunEvery());
    recurring.setAttribute(kAttrHours, scheduler.getHoursForRunEvery());
    recurring.setAttribute(kAttrMinutes, scheduler.getMinutesForRunEvery());
}

}  // namespace

int TRepScheduler::exportTimerXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode timer = addElement(parent, kElemTimer);
    if (newNode != nullptr) *newNode = timer;
    if (QVASSERT(m_runOptions < kTimerTypes))
        timer.setAttribute(kAttrTimerType, QvUString(kTimerTypeNames[m_runOptions]));
    if (m_runOptions == 0) return writeStartOptions(&timer, m_startDateTime);
    if (m_runOptions >= 2 && m_runOptions <= 4) writeRecurring(&timer, *this);
    return 0;
}

int TRepScheduler::constructTimerUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    if (!QVASSERT(repository != nullptr)) return 0;
    m_repository = repository;
    QvUString typeText;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        if (reader.getAttributeID() == static_cast<int>(kAttrTimerType)) typeText = reader.getValue();
    }
    uint32_t type = kTimerTypes;
    for (uint32_t i = 0; i < kTimerTypes; ++i)
        if (typeText.equalsIgnoreCase(QvUString(kTimerTypeNames[i]))) type = i;
    if (type == kTimerTypes) return 0;
    m_runOptions = type;
    m_reusable = 0;
    return 1;
}

int TRepScheduler::corruptValidateTimer() const {
    if (m_runOptions > 4) return 2;
    if (m_runOptions == 0) return !m_startDateTime.isEmpty() && m_runEveryInterval == 0 ? 0 : 2;
    if (m_runOptions == 1) return m_startDateTime.isEmpty() && m_runEveryInterval == 0 ? 0 : 2;
    return m_startDateTime.isEmpty() && m_runEveryInterval != 0 ? 0 : 2;
}

void TRepScheduler::onTimerPostCreate(int, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    if (corruptValidateTimer() == 2) context->setError(1);
}

// ---- reading the children ----

namespace {

enum : int {
    kMsgMissingAttribute = 32193,
    kMsgBadRecurring = 32234,
    kMsgUnknownChild = 32244,
    kMsgBadStart = 32249,
    kMsgDecimalRecurring = 32290,
};
constexpr unsigned kMaxDays = 365, kMaxHours = 23, kMaxMinutes = 59;

void importError(TImportContext* context, const QvUString& text) {
    context->reportError(text, 1);
    context->setError(1);
}

QvUString attributeName(unsigned id) {
    const QvUString* name = getAttributeName(static_cast<int>(id));
    return name != nullptr ? *name : QvUString();
}

}  // namespace

TRepositObject* TRepScheduler::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    int handled = 0;
    switch (context->getElementId()) {
        case kElemStartOptions:
            handled = handleStartOptions(context);
            break;
        case kElemRecurring:
            handled = handleRecurringScheduleOption(context);
            break;
        default:
            importError(context,
                        QvUString::format(qvGetMsg(kMsgUnknownChild).c_str(),
                                          context->getElementName().c_str(), getObjectTypeName().c_str()));
            return nullptr;
    }
    return handled != 0 || !m_name.isEmpty() ? this : nullptr;
}

int TRepScheduler::handleStartOptions(TImportContext* context) {
    QvUString date, time;
    bool hasDate = false, hasTime = false;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        if (reader.getAttributeID() == static_cast<int>(kAttrStartDate)) {
            date = reader.getValue();
            hasDate = true;
        } else if (reader.getAttributeID() == static_cast<int>(kAttrStartTime)) {
            time = reader.getValue();
            hasTime = true;
        }
    }
    if (!hasDate || !hasTime) {
        importError(context,
                    QvUString::format(qvGetMsg(kMsgMissingAttribute).c_str(),
                                      attributeName(hasDate ? kAttrStartTime : kAttrStartDate).c_str(),
                                      context->getElementName().c_str()));
        return 0;
    }
    const QvUString badStart = QvUString::format(qvGetMsg(kMsgBadStart).c_str(), date.c_str(), time.c_str());
    QvDate parsed;
    const size_t colon = time.find(u':');
    if (parsed.Set(date + u" " + time, QvUString(u"MM/DD/YYYY HH24:MI")) != 0 || colon == QvUString::npos) {
        importError(context, badStart);
        return 0;
    }
    const QvUString stored =
        date + u"/" + time.subString(0, colon) + u"/" + time.subString(colon + 1, time.length() - colon - 1);
    if (validateSchedulerTime(stored) != 0) {
        importError(context, badStart);
        return 0;
    }
    m_startDateTime = stored;
    return 1;
}

int TRepScheduler::handleRecurringScheduleOption(TImportContext* context) {
    unsigned days = 0, hours = 0, minutes = 0;
    bool decimal = false;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        const int id = reader.getAttributeID();
        if (id != static_cast<int>(kAttrDays) && id != static_cast<int>(kAttrHours) &&
            id != static_cast<int>(kAttrMinutes))
            continue;
        if (reader.hasDecimalPt()) decimal = true;
        const unsigned value = reader.getULValue();
        if (id == static_cast<int>(kAttrDays))
            days = value;
        else if (id == static_cast<int>(kAttrHours))
            hours = value;
        else
            minutes = value;
    }
    const QvUString refused =
        QvUString::format(qvGetMsg(kMsgBadRecurring).c_str(), context->getElementName().c_str(),
                          attributeName(kAttrDays).c_str(), attributeName(kAttrHours).c_str(),
                          attributeName(kAttrMinutes).c_str());
    // The limits also keep the sum within 32 bits.
    if (days > kMaxDays || hours > kMaxHours || minutes > kMaxMinutes) {
        importError(context, refused);
        return 0;
    }
    m_runEveryInterval = hours * 3600u + days * 86400u + minutes * 60u;
    if (m_runEveryInterval == 0) {
        importError(context, refused);
        return 0;
    }
    if (decimal) context->reportWarning(qvGetMsg(kMsgDecimalRecurring), 1);
    return 1;
}
