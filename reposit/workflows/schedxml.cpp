// The XML forms of a scheduler.

#include <initializer_list>
#include <iterator>
#include <utility>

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

// These ids are passed to getElementName for writing and compared with getElementId when reading,
// so they must agree with the vocabulary on both sides.
enum : int {
    kElemRecurring = 50,
    kElemStartOptions = 100,
    kSchedxmlElemTimer = 112,
};
enum : unsigned {
    kAttrDays = 37,
    kAttrHours = 102,
    kAttrMinutes = 160,
    kAttrStartDate = 291,
    kAttrStartTime = 296,
    kAttrTimerType = 330,
};

enum : int {
    kElemCustom = 9,
    kElemDailyFrequency = 11,
    kElemEndOptions = 15,
    kElemFilter = 22,
    kElemRepeat = 53,
    kElemScheduleInfo = 80,
    kElemScheduleOptions = 81,
    kElemScheduler = 82,
};
enum : unsigned {
    kAttrDay = 35,
    kAttrDayOfMonth = 36,
    kSchedxmlAttrDescription = 45,
    kAttrEndAfter = 60,
    kAttrEndOn = 61,
    kAttrEndType = 63,
    kAttrInterval = 116,
    kSchedxmlAttrName = 165,
    kAttrOccurrence = 174,
    kSchedxmlAttrReusable = 238,
    kAttrRunForever = 242,
    kAttrRunOnce = 245,
    kAttrScheduleType = 256,
    kSchedxmlAttrType = 344,
    kSchedxmlAttrVersionNumber = 357,
};
// Each number selects a format text through qvGetMsg, so the arguments at a call must match that
// text in number and order.
enum : int {
    kMsgRunForeverMissing = 32056,
    kSchedxmlMsgBadName = 32210,
    kSchedxmlMsgBadValue = 32225,
    kMsgRunForeverNo = 32233,
    kMsgBadDailyFrequency = 32235,
    kMsgFilterInDaily = 32237,
    kMsgBadFilter = 32238,
    kMsgFilterClash = 32239,
    kMsgBadEnd = 32250,
    kMsgInconsistent = 32251,
    kSchedxmlMsgDescriptionCut = 32262,
    kSchedxmlMsgNoIds = 32179,
    kSchedxmlMsgHeldOnce = 32246,
};
// Timer types by their TIMERTYPE words, in type order.
constexpr const char16_t* kTimerTypeNames[] = {
    u"START_AT_ABSOLUTE_TIME",
    u"START_AT_ABSOLUTE_VARIABLE",
    u"START_RELATIVE_TO_PREVIOUSTASK",
    u"START_RELATIVE_TO_PARENT_WORKFLOW",
    u"START_RELATIVE_TO_TOPLEVEL_WORKFLOW",
};
// Must equal the number of words in kTimerTypeNames. constructTimerUsing also uses it as its "no
// match" value, and the checks on types up to 4 in exportTimerXMLNode and corruptValidateTimer
// depend on the same count.
constexpr uint32_t kTimerTypes = 5;

// The name pointer is used without a check, so the id must be one the vocabulary knows. The new
// node is already attached to the parent when it is returned, so callers fill it in place.
TXMLNode addElement(TXMLNode* parent, int elementId) {
    return parent->addChild(TElement(*getElementName(elementId), nullptr));
}

// STARTOPTIONS with the date and the "HH:MI" time of a stored start: -1 when it cannot be split.
[[nodiscard]] int writeStartOptions(TXMLNode* parent, const QvUString& stored) {
    QvUString date, time;
    if (TRepScheduler::getParsedDateTime(stored, date, time) != 0) return -1;
    // The stored form keeps hour and minute apart with a slash, while the attribute uses a colon:
    // "09/30" becomes "09:30". handleStartOptions does the reverse.
    const size_t slash = time.find(u'/');
    if (!QVASSERT(slash != QvUString::npos)) return -1;
    time = time.subString(0, slash) + u":" + time.subString(slash + 1, time.length() - slash - 1);
    TXMLNode start = addElement(parent, kElemStartOptions);
    start.setAttribute(kAttrStartDate, date);
    start.setAttribute(kAttrStartTime, time);
    return 0;
}

// handleRecurringScheduleOption adds these three parts up again and refuses more than 365 days, 23
// hours or 59 minutes, so an interval split beyond those limits could not be read back.
void writeRecurring(TXMLNode* parent, const TRepScheduler& scheduler) {
    TXMLNode recurring = addElement(parent, kElemRecurring);
    recurring.setAttribute(kAttrDays, scheduler.getDaysForRunEvery());
    recurring.setAttribute(kAttrHours, scheduler.getHoursForRunEvery());
    recurring.setAttribute(kAttrMinutes, scheduler.getMinutesForRunEvery());
}

}  // namespace

// For a timer m_runOptions holds a type from 0 to 4, not the flag bits exportXMLNode tests. Type 0
// writes its start directly under the timer element, types 2 to 4 write an interval, and type 1
// has no child. The node is attached before its children are written, so it remains under the
// parent even when the start makes the result -1.
int TRepScheduler::exportTimerXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode timer = addElement(parent, kSchedxmlElemTimer);
    if (newNode != nullptr) *newNode = timer;
    if (QVASSERT(m_runOptions < kTimerTypes))
        timer.setAttribute(kAttrTimerType, QvUString(kTimerTypeNames[m_runOptions]));
    if (m_runOptions == 0) return writeStartOptions(&timer, m_startDateTime);
    if (m_runOptions >= 2 && m_runOptions <= 4) writeRecurring(&timer, *this);
    return 0;
}

// Returns 1 when the type was recognised and 0 otherwise, without reporting a message of its own.
// The start or the interval comes later through handleElement, and corruptValidateTimer then
// checks that it suits the type.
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
    // Starts out of range, so a missing or unknown word is still out of range after the loop. A
    // match gives its place in the table: START_RELATIVE_TO_PREVIOUSTASK gives 2.
    uint32_t type = kTimerTypes;
    for (uint32_t i = 0; i < kTimerTypes; ++i)
        if (typeText.equalsIgnoreCase(QvUString(kTimerTypeNames[i]))) type = i;
    if (type == kTimerTypes) return 0;
    m_runOptions = type;
    m_reusable = 0;
    // Clears the record of elements already met, so that readOnce does not refuse the first child
    // of this element because of an earlier read.
    m_readOnce = 0;
    return 1;
}

// Gives 0 for a consistent timer and 2 for any other. An absolute time needs a start and no
// interval, the variable type needs neither, and the three relative types need an interval and no
// start.
int TRepScheduler::corruptValidateTimer() const {
    if (m_runOptions > 4) return 2;
    if (m_runOptions == 0) return !m_startDateTime.isEmpty() && m_runEveryInterval == 0 ? 0 : 2;
    if (m_runOptions == 1) return m_startDateTime.isEmpty() && m_runEveryInterval == 0 ? 0 : 2;
    return m_startDateTime.isEmpty() && m_runEveryInterval != 0 ? 0 : 2;
}

void TRepScheduler::onTimerPostCreate(int, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    // The check depends on values that only the child elements supply, so it has to come after
    // them. A failure marks the context without a message text.
    if (corruptValidateTimer() == 2) context->setError(1);
}

// ---- reading the children ----

namespace {

enum : int {
    kMsgMissingAttribute = 32193,
    kMsgBadRecurring = 32234,
    kSchedxmlMsgUnknownChild = 32244,
    kMsgBadStart = 32249,
    kMsgDecimalRecurring = 32290,
};
// With all three at their limit the interval is 31,536,000 + 82,800 + 3,540 = 31,622,340 seconds.
// The hour and minute limits also serve the daily frequency of a custom rule.
constexpr unsigned kMaxDays = 365, kMaxHours = 23, kMaxMinutes = 59;

// Reports the text and marks the context as failed in one step, so a handler only has to return
// its own 0 or null afterwards.
void importError(TImportContext* context, const QvUString& text) {
    context->reportError(text, 1);
    context->setError(1);
}

// An unknown id gives an empty string, which lets callers put the result into a message without a
// null check.
QvUString schedxmlAttributeName(unsigned id) {
    const QvUString* name = getAttributeName(static_cast<int>(id));
    return name != nullptr ? *name : QvUString();
}

// Declared ahead because handleElement needs it, while its body uses the message helper defined
// further down.
[[nodiscard]] bool readOnce(TImportContext* context, uint32_t& seen, const QvUString& kind,
                            const QvUString& name, std::initializer_list<unsigned> once);

}  // namespace

// Serves both timers and schedulers, since start options and recurring elements occur in both. It
// returns the object that takes what is nested in the element: this one, or the new rule for a
// CUSTOM element. CUSTOM is not in the held-once list; corruptValidate later refuses a count of
// rules other than one.
TRepositObject* TRepScheduler::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    // Each of these is held once: a second one would overwrite or add to what the first set.
    if (!readOnce(
            context, m_readOnce, getObjectTypeName(), m_name,
            {kElemScheduleInfo, kElemStartOptions, kElemScheduleOptions, kElemEndOptions, kElemRecurring}))
        return nullptr;
    int handled = 0;
    switch (context->getElementId()) {
        case kElemScheduleInfo:
            handled = handleScheduleInfo(context);
            break;
        case kElemStartOptions:
            handled = handleStartOptions(context);
            break;
        case kElemScheduleOptions:
            handled = handleScheduleOptions(context);
            break;
        case kElemEndOptions:
            handled = handleEndOptions(context);
            break;
        case kElemRecurring:
            handled = handleRecurringScheduleOption(context);
            break;
        case kElemCustom:
            return handleCustom(context);
        default:
            importError(context,
                        QvUString::format(qvGetMsg(kSchedxmlMsgUnknownChild).c_str(),
                                          context->getElementName().c_str(), getObjectTypeName().c_str()));
            return nullptr;
    }
    // Once a name is set, the object is returned even after a refused child, so the remaining
    // elements are still read and can report their own errors. The failure is kept in the context,
    // not in this result. Without a name, a refused child ends in null.
    return handled != 0 || !m_name.isEmpty() ? this : nullptr;
}

TRepositObject* TRepScheduler::handleCustom(TImportContext* context) {
    // The custom bit comes from handleScheduleOptions, so SCHEDULEOPTIONS must have been read
    // before its CUSTOM child. On-demand and continuous schedulers take no rule at all.
    if (m_runOptions == 0 || (m_runOptions & (kRunOnDemand | kRunContinuously)) != 0 ||
        (m_runOptions & kRunCustomRepeat) == 0) {
        importError(context, QvUString::format(qvGetMsg(kMsgInconsistent).c_str(), m_name.c_str()));
        return nullptr;
    }
    TRepositObject* made = context->createObject(kElemCustom, -1);
    auto* logic = dynamic_cast<TRepSchedulerLogic*>(made);
    // An object of another type is deleted here because nothing else has taken it yet; deleting
    // null does nothing.
    if (logic == nullptr) {
        QVASSERT(made == nullptr);
        delete made;
        context->setError(1);
        return nullptr;
    }
    // Until it is appended the rule belongs to this function, so a failed construction must delete
    // it. After the append it must not be deleted here, since m_logics points to it.
    if (logic->constructUsing(context) != 1) {
        context->setError(1);
        delete logic;
        return nullptr;
    }
    m_logics.append(logic);
    return logic;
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
    // Separate flags tell a missing attribute from an empty one: an empty value goes on and is
    // refused as a bad start. When both are missing, the message names the date.
    if (!hasDate || !hasTime) {
        importError(context, QvUString::format(
                                 qvGetMsg(kMsgMissingAttribute).c_str(),
                                 schedxmlAttributeName(hasDate ? kAttrStartTime : kAttrStartDate).c_str(),
                                 context->getElementName().c_str()));
        return 0;
    }
    // Built before parsing because two different checks below report it.
    const QvUString badStart = QvUString::format(qvGetMsg(kMsgBadStart).c_str(), date.c_str(), time.c_str());
    QvDate parsed;
    const size_t colon = time.find(u':');
    // The parse checks that date and time are real; the colon is tested as well because the split
    // below cuts at its position.
    if (parsed.Set(date + u" " + time, QvUString(u"MM/DD/YYYY HH24:MI")) != 0 || colon == QvUString::npos) {
        importError(context, badStart);
        return 0;
    }
    // Joins everything with slashes: a time of "09:30" ends the stored text with "/09/30", the
    // form writeStartOptions takes apart.
    const QvUString stored =
        date + u"/" + time.subString(0, colon) + u"/" + time.subString(colon + 1, time.length() - colon - 1);
    if (validateSchedulerTime(stored) != 0) {
        importError(context, badStart);
        return 0;
    }
    // Assigned only after both checks, so a refused element leaves the earlier start as it was.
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
        // A decimal point does not refuse the element. The whole number from getULValue is used,
        // and a warning follows once the limits and the zero check have passed.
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
                          schedxmlAttributeName(kAttrDays).c_str(), schedxmlAttributeName(kAttrHours).c_str(),
                          schedxmlAttributeName(kAttrMinutes).c_str());
    // The limits also keep the sum within 32 bits.
    if (days > kMaxDays || hours > kMaxHours || minutes > kMaxMinutes) {
        importError(context, refused);
        return 0;
    }
    // One day, 2 hours and 30 minutes give 7200 + 86400 + 1800 = 95400 seconds.
    m_runEveryInterval = hours * 3600u + days * 86400u + minutes * 60u;
    // Attributes that are missing count as zero, so an element with none of the three ends here
    // too. An interval of zero would never move a repeating schedule forward.
    if (m_runEveryInterval == 0) {
        importError(context, refused);
        return 0;
    }
    if (decimal)
        context->reportNumberedWarning(
            kMsgDecimalRecurring, QvUString::format(qvGetMsg(kMsgDecimalRecurring).c_str(), m_name.c_str()));
    return 1;
}

// ---- the SCHEDULER element ----

namespace {
constexpr size_t kSchedxmlMaxDescription = 1999;
// A run count is a signed number: more cannot be kept without turning into "forever".
constexpr unsigned kMaxRunCount = 2147483647u;

// One row of a table that links an XML word to its flag bit. Export walks the rows and import
// looks words up in them, so both directions share one list.
struct NamedBit {
    const char16_t* name;
    uint32_t bit;
};
// Monday to Sunday at bits 16 to 22, the layout TBusinessScheduler scans. The row order matters,
// because the monthly export takes the first weekday that qualifies.
constexpr NamedBit kWeekdays[] = {
    {u"MONDAY", 0x10000},  {u"TUESDAY", 0x20000},   {u"WEDNESDAY", 0x40000}, {u"THURSDAY", 0x80000},
    {u"FRIDAY", 0x100000}, {u"SATURDAY", 0x200000}, {u"SUNDAY", 0x400000},
};
// Occurrence n sits at bit n, and LAST takes bit 5, which the scheduler reads as the last such
// weekday of the month. Bit 0 stays free because it marks the day-of-month mode.
constexpr NamedBit kOccurrences[] = {
    {u"FIRST", 0x2}, {u"SECOND", 0x4}, {u"THIRD", 0x8}, {u"FOURTH", 0x10}, {u"LAST", 0x20},
};

// Compares with ==, unlike the type words, which are matched without regard to case. A result of 0
// means "not found", since no row has an empty bit.
uint32_t bitOfName(const NamedBit* table, size_t count, const QvUString& name) {
    for (size_t i = 0; i < count; ++i)
        if (name == QvUString(table[i].name)) return table[i].bit;
    return 0;
}

// A bit qualifies when set and the rule selects days, or when clear and it skips them.
bool qualifies(uint32_t flags, uint32_t bit, int doSkip) {
    // With skipping on and only Monday's bit set, Tuesday to Sunday qualify and Monday does not.
    return ((flags & bit) != 0) == (doSkip == 0);
}

// Takes at most five arguments and drops further ones; unused places are filled with empty
// strings. Every argument is passed as text, so a message with a number in it, such as the one for
// a shortened description, has to call QvUString::format itself.
QvUString schedxmlFormatted(int messageNumber, std::initializer_list<QvUString> arguments) {
    const QvUString format = qvGetMsg(messageNumber);
    QvUString args[5];
    size_t i = 0;
    for (const QvUString& argument : arguments)
        if (i < 5) args[i++] = argument;
    return QvUString::format(format.c_str(), args[0].c_str(), args[1].c_str(), args[2].c_str(),
                             args[3].c_str(), args[4].c_str());
}

// False, with the element refused, when the element is one of those an object holds once and
// the object met it before; seen keeps one bit per element of once.
[[nodiscard]] bool readOnce(TImportContext* context, uint32_t& seen, const QvUString& kind,
                            const QvUString& name, std::initializer_list<unsigned> once) {
    const auto element = static_cast<unsigned>(context->getElementId());
    // The bit moves along with the list, so an element's bit depends on its place: the fifth one
    // uses 0x10. Calls that share one seen value must therefore pass the same list in the same
    // order.
    uint32_t bit = 1;
    for (unsigned id : once) {
        if (id == element) {
            if ((seen & bit) != 0) {
                importError(context,
                            schedxmlFormatted(kSchedxmlMsgHeldOnce, {context->getElementName(), kind, name}));
                return false;
            }
            seen |= bit;
            return true;
        }
        bit <<= 1;
    }
    // An element outside the list may occur any number of times and leaves no trace in seen.
    return true;
}

}  // namespace

// Builds the scheduler element with its schedule info, and below that the start, schedule and end
// options, as far as the run options call for them. The result is 0, or -1 when the scheduler is
// refused or a part cannot be written; in the second case the nodes already added stay under the
// parent.
int TRepScheduler::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    // What the element could not carry is named in the export's messages, before any of it is added.
    if (const QvUString why = storeRefusal(); !why.isEmpty()) {
        context << why;
        return -1;
    }
    TXMLNode scheduler = addElement(parent, kElemScheduler);
    if (newNode != nullptr) *newNode = scheduler;
    scheduler.setAttribute(kSchedxmlAttrName, m_name);
    scheduler.setAttribute(kSchedxmlAttrDescription, m_description);
    scheduler.setBoolAttribute(kSchedxmlAttrReusable, m_reusable);
    scheduler.setAttribute(kSchedxmlAttrVersionNumber, getVersionNumber(0));
    TXMLNode info = addElement(&scheduler, kElemScheduleInfo);
    // On-demand and continuous schedulers have no start, end or repeat, so their element is
    // complete here. corruptValidate asks for the same on import.
    if (m_runOptions & kRunOnDemand) {
        info.setAttribute(kAttrScheduleType, QvUString(u"ONDEMAND"));
        return 0;
    }
    if (m_runOptions & kRunContinuously) {
        info.setAttribute(kAttrScheduleType, QvUString(u"CONTINUOUS"));
        return 0;
    }
    // Does not return like the two cases above: starting with the server is combined with a start
    // and a kind of repeat, which are written below.
    if (m_runOptions & kRunOnServerInit) info.setAttribute(kAttrScheduleType, QvUString(u"ONSERVERINIT"));
    if (writeStartOptions(&info, m_startDateTime) != 0) return -1;
    TXMLNode options = addElement(&info, kElemScheduleOptions);
    // A single run needs no end, so the function returns before an ENDOPTIONS element is added.
    if (m_runOptions & kRunOnce) {
        options.setAttribute(kAttrScheduleType, QvUString(u"ONCE"));
        return 0;
    }
    // Added before the schedule options are filled, which works because that node is already in
    // place; its attributes and children can still be set further down.
    TXMLNode end = addElement(&info, kElemEndOptions);
    if (m_endOption == 0) {
        // Only the date is written. The time part is dropped because handleEndOptions always
        // stores 23:59 for an end date.
        QvUString date, time;
        if (getParsedDateTime(m_endDateTime, date, time) != 0) return -1;
        end.setAttribute(kAttrEndType, QvUString(u"ENDON"));
        end.setAttribute(kAttrEndOn, date);
    } else if (m_endOption == 1) {
        end.setAttribute(kAttrEndType, QvUString(u"ENDAFTER"));
        end.setAttribute(kAttrEndAfter, QvUString::format(u"%d", m_runCount));
    } else if (m_endOption == 2) {
        end.setAttribute(kAttrEndType, QvUString(u"RUNFOREVER"));
        end.setBoolAttribute(kAttrRunForever, 1);
    }
    if (m_runOptions & kRunEvery) {
        options.setAttribute(kAttrScheduleType, QvUString(u"RECURRING"));
        writeRecurring(&options, *this);
    } else if (m_runOptions & kRunCustomRepeat) {
        options.setAttribute(kAttrScheduleType, QvUString(u"CUSTOM"));
        for (TRepSchedulerLogic* logic : m_logics)
            if (!QVASSERT(logic != nullptr) || logic->exportXMLNode(&options, context, nullptr) != 0)
                return -1;
    }
    return 0;
}

int TRepScheduler::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    if (!QVASSERT(repository != nullptr)) return 0;
    m_repository = repository;
    // The run options must start at zero because handleScheduleOptions only adds bits to them; a
    // value left from before would mix two schedules.
    m_runOptions = 0;
    m_runEveryInterval = 0;
    m_auxOption = 0;
    m_readOnce = 0;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (reader.getAttributeID()) {
            case kSchedxmlAttrDescription:
                m_description = reader.getValue();
                break;
            case kSchedxmlAttrName:
                m_name = reader.getValue();
                break;
            case kSchedxmlAttrReusable:
                m_reusable = reader.getBoolValue();
                break;
            default:
                break;
        }
    }
    const QvUString& element = context->getElementName();
    if (m_name.isEmpty()) {
        importError(context, schedxmlFormatted(kMsgMissingAttribute,
                                               {schedxmlAttributeName(kSchedxmlAttrName), element}));
        return 0;
    }
    // A description that is too long is cut to 1999 characters with a warning, and the import goes
    // on.
    if (m_description.length() > kSchedxmlMaxDescription) {
        m_description = m_description.subString(0, kSchedxmlMaxDescription);
        context->reportWarning(QvUString::format(qvGetMsg(kSchedxmlMsgDescriptionCut).c_str(), m_name.c_str(),
                                                 static_cast<int>(kSchedxmlMaxDescription), element.c_str()),
                               1);
    }
    TCacheManager* cache = context->getCacheManager();
    // Only a result of 1 accepts the name. The ids are assigned after that, so a refused name
    // takes none.
    if (checkSchedulerName(m_name, 0, cache) == 1) {
        // An object read on its own has no folder cache: its ids then come from the repository.
        // Ids it cannot have fail the element, as they do for the other tasks.
        if (assignIds(cache) != 0) {
            importError(context, schedxmlFormatted(kSchedxmlMsgNoIds,
                                                   {schedxmlAttributeName(kSchedxmlAttrName), m_name}));
            return 0;
        }
        m_runOptions = 0;
        return 1;
    }
    importError(context, schedxmlFormatted(kSchedxmlMsgBadName, {m_name, element}));
    return 0;
}

// Sets the run options outright, while handleScheduleOptions adds to them. SCHEDULEINFO must
// therefore come first, or it would wipe the kind of repeat; the assertion checks for this.
int TRepScheduler::handleScheduleInfo(TImportContext* context) {
    QVASSERT(m_runOptions == 0);
    const QvUString type = context->getAttrValue(schedxmlAttributeName(kAttrScheduleType));
    // The type is optional here: a scheduler that runs from its start options alone has none.
    if (type.isEmpty()) return 1;
    if (type.equalsIgnoreCase(QvUString(u"ONDEMAND")))
        m_runOptions = kRunOnDemand;
    else if (type.equalsIgnoreCase(QvUString(u"ONSERVERINIT")))
        m_runOptions = kRunOnServerInit;
    else if (type.equalsIgnoreCase(QvUString(u"CONTINUOUS")))
        m_runOptions = kRunContinuously;
    else {
        importError(context, schedxmlFormatted(kSchedxmlMsgBadValue,
                                               {type, schedxmlAttributeName(kAttrScheduleType)}));
        return 0;
    }
    return 1;
}

// Adds the kind of repeat to what SCHEDULEINFO set, so ONSERVERINIT followed by RECURRING leaves
// both bits on. Unlike there, a missing type is an error.
int TRepScheduler::handleScheduleOptions(TImportContext* context) {
    const QvUString type = context->getAttrValue(schedxmlAttributeName(kAttrScheduleType));
    if (type.isEmpty()) {
        importError(context,
                    schedxmlFormatted(kMsgMissingAttribute,
                                      {schedxmlAttributeName(kAttrScheduleType), context->getElementName()}));
        return 0;
    }
    if (type.equalsIgnoreCase(QvUString(u"ONCE")))
        m_runOptions |= kRunOnce;
    else if (type.equalsIgnoreCase(QvUString(u"RECURRING")))
        m_runOptions |= kRunEvery;
    else if (type.equalsIgnoreCase(QvUString(u"CUSTOM")))
        m_runOptions |= kRunCustomRepeat;
    else {
        importError(context, schedxmlFormatted(kSchedxmlMsgBadValue,
                                               {type, schedxmlAttributeName(kAttrScheduleType)}));
        return 0;
    }
    return 1;
}

int TRepScheduler::handleEndOptions(TImportContext* context) {
    // Kept as text because the end type decides which of them counts, and because the messages
    // quote a value as it was written. Values that do not belong to the chosen type are ignored.
    QvUString endAfter, endOn, endType, runForever;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (reader.getAttributeID()) {
            case kAttrEndAfter:
                endAfter = reader.getValue();
                break;
            case kAttrEndOn:
                endOn = reader.getValue();
                break;
            case kAttrEndType:
                endType = reader.getValue();
                break;
            case kAttrRunForever:
                runForever = reader.getValue();
                break;
            default:
                break;
        }
    }
    const QvUString& element = context->getElementName();
    if (endType.isEmpty()) {
        importError(context,
                    schedxmlFormatted(kMsgMissingAttribute, {schedxmlAttributeName(kAttrEndType), element}));
        return 0;
    }
    if (endType.equalsIgnoreCase(QvUString(u"ENDON"))) {
        if (endOn.isEmpty()) {
            importError(context, schedxmlFormatted(kMsgMissingAttribute,
                                                   {schedxmlAttributeName(kAttrEndOn), element}));
            return 0;
        }
        m_endOption = 0;
        QvDate parsed;
        // The end is the last minute of the given day, so runs on that day still take place.
        const QvUString stored = endOn + u"/23/59";
        if (parsed.Set(endOn, QvUString(u"MM/DD/YYYY")) != 0 || validateSchedulerTime(stored) != 0) {
            importError(context, schedxmlFormatted(kMsgBadEnd, {endOn}));
            return 0;
        }
        m_endDateTime = stored;
        return 1;
    }
    if (endType.equalsIgnoreCase(QvUString(u"ENDAFTER"))) {
        unsigned value = 0;
        // Reads the attribute again as a number, which only this end type needs; endAfter keeps
        // the text for the message.
        for (unsigned i = 0; i < count; ++i) {
            TXmlImpAttribute reader(context->getAttribute(i));
            if (reader.getAttributeID() == static_cast<int>(kAttrEndAfter)) value = reader.getULValue();
        }
        if (value > kMaxRunCount) {
            importError(context, schedxmlFormatted(kSchedxmlMsgBadValue,
                                                   {endAfter, schedxmlAttributeName(kAttrEndAfter)}));
            return 0;
        }
        m_runCount = static_cast<int>(value);
        // Zero stands for both a missing attribute and a written 0, and both are reported as
        // missing.
        if (m_runCount == 0) {
            importError(context, schedxmlFormatted(kMsgMissingAttribute,
                                                   {schedxmlAttributeName(kAttrEndAfter), element}));
            return 0;
        }
        m_endOption = 1;
        return 1;
    }
    if (endType.equalsIgnoreCase(QvUString(u"RUNFOREVER"))) {
        if (runForever.isEmpty()) {
            importError(context,
                        schedxmlFormatted(kMsgRunForeverMissing, {schedxmlAttributeName(kAttrRunForever)}));
            return 0;
        }
        // RUNFOREVER as the end type together with a value of NO contradicts itself, so the
        // message quotes both attributes and the scheduler's name.
        if (runForever.equalsIgnoreCase(QvUString(u"NO"))) {
            importError(context,
                        schedxmlFormatted(kMsgRunForeverNo,
                                          {schedxmlAttributeName(kAttrEndType), endType,
                                           schedxmlAttributeName(kAttrRunForever), runForever, m_name}));
            return 0;
        }
        m_endOption = 2;
        return 1;
    }
    importError(context,
                schedxmlFormatted(kSchedxmlMsgBadValue, {endType, schedxmlAttributeName(kAttrEndType)}));
    return 0;
}

// Gives 0 when the fields fit together and 2 when they do not. It relies on all child elements
// having been read, because each handler sees only its own part and cannot tell whether another
// one is missing.
int TRepScheduler::corruptValidate() const {
    // The start mode may be empty or exactly one of the three values; two of them together match
    // none and are refused.
    const uint32_t k = m_runOptions & 0x31u;
    if (k != 0 && k != kRunOnServerInit && k != kRunOnDemand && k != kRunContinuously) return 2;
    if (k == kRunOnDemand || k == kRunContinuously)
        return m_startDateTime.isEmpty() && m_endDateTime.isEmpty() && m_logics.isEmpty() ? 0 : 2;
    if (m_startDateTime.isEmpty()) return 2;
    // Exactly one kind of repeat must be set. None at all fails here too, which catches a
    // scheduler that has a start but no SCHEDULEOPTIONS.
    const uint32_t kind = m_runOptions & 0xEu;
    if (kind != kRunOnce && kind != kRunEvery && kind != kRunCustomRepeat) return 2;
    if (kind == kRunOnce) return m_endDateTime.isEmpty() && m_logics.isEmpty() ? 0 : 2;
    // The end option says which field must be filled: 0 needs an end date, 1 a run count above
    // zero, and 2 needs neither.
    const bool endValid = (m_endOption == 0 && !m_endDateTime.isEmpty()) ||
                          (m_endOption == 1 && m_runCount > 0) || m_endOption == 2;
    if (!endValid) return 2;
    if (kind == kRunEvery) return m_runEveryInterval != 0 ? 0 : 2;
    // handleCustom appends a rule for each CUSTOM element it accepts, so this is where a missing
    // or a second one is caught.
    if (m_logics.entries() != 1 || m_logics[0] == nullptr) return 2;
    return validateCustomRepeat(nullptr, nullptr, 0) == 0 ? 0 : 2;
}

void TRepScheduler::onPostCreate(int, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    // Contradictions between child elements first show here, once everything has been read, and
    // are reported under the scheduler's name.
    if (corruptValidate() == 2) importError(context, schedxmlFormatted(kMsgInconsistent, {m_name}));
}

// ---- the CUSTOM element of a rule ----

uint32_t TRepSchedulerLogic::getWeekDayFlagFromXMLAttributeName(const QvUString& name) {
    return bitOfName(kWeekdays, std::size(kWeekdays), name);
}

uint32_t TRepSchedulerLogic::getWeekNumberFlagFromXMLAttributeName(const QvUString& name) {
    return bitOfName(kOccurrences, std::size(kOccurrences), name);
}

QvUString TRepSchedulerLogic::makeFilterString(const QvUString& dayOfMonth, const QvUString& day,
                                               const QvUString& occurrence) {
    QvUString text;
    // Holds pointers to the three texts so that they are not copied. The order fixes the message:
    // day of month, day, occurrence, each as "name = value " and left out when empty.
    const std::pair<unsigned, const QvUString*> parts[] = {
        {kAttrDayOfMonth, &dayOfMonth}, {kAttrDay, &day}, {kAttrOccurrence, &occurrence}};
    for (const auto& [id, value] : parts)
        if (!value->isEmpty()) text += schedxmlAttributeName(id) + u" = " + *value + u" ";
    return text;
}

// Writes the rule as a CUSTOM element with its daily frequency and its repeat, and the chosen days
// as FILTER children of the repeat. Days are always written as selected ones: for a skipping rule
// qualifies turns the choice round, and no attribute mentions the skipping.
int TRepSchedulerLogic::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return 0;
    TXMLNode custom = addElement(parent, kElemCustom);
    if (newNode != nullptr) *newNode = custom;
    TXMLNode daily = addElement(&custom, kElemDailyFrequency);
    // An interval of zero means one run on each chosen day, which has its own attribute, since
    // import refuses zero hours with zero minutes.
    if (m_dailyInterval == 0) {
        daily.setBoolAttribute(kAttrRunOnce, 1);
    } else {
        // 5400 seconds become 1 hour and 30 minutes. Seconds short of a full minute are dropped,
        // as the element has no place for them.
        const unsigned hours = m_dailyInterval / 3600u;
        daily.setAttribute(kAttrHours, hours);
        daily.setAttribute(kAttrMinutes, (m_dailyInterval - hours * 3600u) / 60u);
    }
    TXMLNode repeat = addElement(&custom, kElemRepeat);
    repeat.setAttribute(kAttrInterval, m_frequency);
    repeat.setAttribute(kSchedxmlAttrType, getLogicTypeName());
    if (m_logicType == kWeekly) {
        for (const NamedBit& day : kWeekdays)
            if (qualifies(m_weeklyFlags, day.bit, m_doSkip))
                addElement(&repeat, kElemFilter).setAttribute(kAttrDay, QvUString(day.name));
    } else if (m_logicType == kMonthly && (m_monthlyFlags & 0x1u) != 0) {
        // Day d sits at bit d. Bit 0 is the mode flag and is not a day, so the loop starts at 1.
        for (unsigned d = 1; d <= 31; ++d)
            if (qualifies(m_monthlyFlags, 1u << d, m_doSkip))
                addElement(&repeat, kElemFilter).setAttribute(kAttrDayOfMonth, d);
    } else if (m_logicType == kMonthly) {
        // Every FILTER of such a rule carries the same weekday, because handleSchedulerLogicFilter
        // refuses a second one.
        const NamedBit* weekday = nullptr;
        for (const NamedBit& day : kWeekdays)
            if (weekday == nullptr && qualifies(m_monthlyFlags, day.bit, m_doSkip)) weekday = &day;
        for (const NamedBit& occurrence : kOccurrences) {
            if (!qualifies(m_monthlyFlags, occurrence.bit, m_doSkip)) continue;
            TXMLNode filter = addElement(&repeat, kElemFilter);
            filter.setAttribute(kAttrOccurrence, QvUString(occurrence.name));
            filter.setAttribute(kAttrDay, weekday != nullptr ? QvUString(weekday->name) : QvUString());
        }
    }
    return 0;
}

int TRepSchedulerLogic::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    QVASSERT(repository != nullptr);
    m_repository = repository;
    m_readOnce = 0;
    return 1;
}

// Takes the elements nested in CUSTOM. The handlers' results are not used: a refused element has
// already marked the context, and returning this lets the rest of the rule be read.
TRepositObject* TRepSchedulerLogic::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    // The rule's frequency and repeat are held once; its filters may be many.
    const QvUString* custom = getElementName(kElemCustom);
    // A rule has no name of its own, so the message for a repeated element shows the CUSTOM
    // element's name and leaves the other place empty.
    if (!readOnce(context, m_readOnce, custom != nullptr ? *custom : QvUString(), QvUString(),
                  {kElemDailyFrequency, kElemRepeat}))
        return nullptr;
    switch (context->getElementId()) {
        case kElemDailyFrequency:
            handleSchedulerLogicDailyFrequency(context);
            return this;
        case kElemRepeat:
            handleSchedulerLogicRepeat(context);
            return this;
        case kElemFilter:
            // Filters are checked against the logic type, which handleSchedulerLogicRepeat sets,
            // so they have to come after the REPEAT element.
            handleSchedulerLogicFilter(context);
            return this;
        default:
            importError(context, schedxmlFormatted(kSchedxmlMsgUnknownChild,
                                                   {context->getElementName(), getObjectTypeName()}));
            return nullptr;
    }
}

int TRepSchedulerLogic::handleSchedulerLogicDailyFrequency(TImportContext* context) {
    unsigned hours = 0, minutes = 0;
    QvUString runOnce;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        if (reader.getAttributeID() == static_cast<int>(kAttrHours))
            hours = reader.getULValue();
        else if (reader.getAttributeID() == static_cast<int>(kAttrMinutes))
            minutes = reader.getULValue();
        else if (reader.getAttributeID() == static_cast<int>(kAttrRunOnce))
            runOnce = reader.getValue();
    }
    // YES overrides any hours and minutes given beside it. Without it, the two numbers must form
    // an interval above zero and below a day.
    if (runOnce.equalsIgnoreCase(QvUString(u"YES"))) {
        m_dailyInterval = 0;
        return 1;
    }
    // Counts past a day would wrap the product: they are refused like a zero interval.
    if (hours > kMaxHours || minutes > kMaxMinutes || hours * 3600u + minutes * 60u == 0) {
        importError(context, schedxmlFormatted(kMsgBadDailyFrequency,
                                               {context->getElementName(), schedxmlAttributeName(kAttrHours),
                                                schedxmlAttributeName(kAttrMinutes)}));
        return 0;
    }
    m_dailyInterval = hours * 3600u + minutes * 60u;
    return 1;
}

int TRepSchedulerLogic::handleSchedulerLogicRepeat(TImportContext* context) {
    QvUString intervalText, typeText;
    unsigned frequency = 0;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        if (reader.getAttributeID() == static_cast<int>(kAttrInterval)) {
            intervalText = reader.getValue();
            frequency = reader.getULValue();
        } else if (reader.getAttributeID() == static_cast<int>(kSchedxmlAttrType)) {
            typeText = reader.getValue();
        }
    }
    m_frequency = frequency;
    m_logicType = getLogicType(typeText);
    // YEARLY is a type getLogicType can return, but rules read from XML may not use it, so it is
    // refused like an unknown word.
    if (m_logicType == 0 || m_logicType == kYearly) {
        importError(context, schedxmlFormatted(kSchedxmlMsgBadValue,
                                               {typeText, schedxmlAttributeName(kSchedxmlAttrType)}));
        return 0;
    }
    // A frequency of 0 covers a missing or zero interval. It would give no next date, as the
    // calculation needs at least 1.
    if (m_frequency == 0) {
        importError(context, schedxmlFormatted(kSchedxmlMsgBadValue,
                                               {intervalText, schedxmlAttributeName(kAttrInterval)}));
        return 0;
    }
    return 1;
}

// Adds one filter to the rule's flags, so several filters build up a set. The first monthly filter
// decides whether the rule counts days of the month or occurrences of a weekday, and later ones
// must keep to that.
int TRepSchedulerLogic::handleSchedulerLogicFilter(TImportContext* context) {
    QvUString day, dayOfMonthText, occurrence;
    unsigned dayOfMonth = 0;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (reader.getAttributeID()) {
            case kAttrDay:
                day = reader.getValue();
                break;
            case kAttrDayOfMonth:
                dayOfMonthText = reader.getValue();
                dayOfMonth = reader.getULValue();
                break;
            case kAttrOccurrence:
                occurrence = reader.getValue();
                break;
            default:
                return 0;
        }
    }
    // Quotes the whole filter in the message and returns 0, so each check below can report and
    // leave in a single statement.
    auto filterError = [&](int messageNumber) {
        importError(context,
                    schedxmlFormatted(messageNumber, {makeFilterString(dayOfMonthText, day, occurrence)}));
        return 0;
    };
    // A daily rule runs by its frequency alone, so any filter in it is an error.
    if (m_logicType == kDaily) {
        importError(context,
                    schedxmlFormatted(
                        kMsgFilterInDaily,
                        {getElementName(kElemRepeat) != nullptr ? *getElementName(kElemRepeat) : QvUString(),
                         schedxmlAttributeName(kSchedxmlAttrType), getLogicTypeName()}));
        return 0;
    }
    if (m_logicType == kWeekly) {
        if (dayOfMonth != 0 || !occurrence.isEmpty()) return filterError(kMsgBadFilter);
        m_weeklyFlags |= getWeekDayFlagFromXMLAttributeName(day);
        return 1;
    }
    if (m_logicType != kMonthly) return 0;
    // No flags yet means this is the first filter, and a day of the month sets bit 0 as the mode.
    // Day 15 then gives 0x8001. The mode bit is essential because the ranges overlap: day 20 uses
    // 0x100000, which is also Friday's bit.
    if (m_monthlyFlags == 0 && dayOfMonth != 0) {
        if (!day.isEmpty()) return filterError(kMsgBadFilter);
        m_monthlyFlags = 0x1u;
    }
    if (m_monthlyFlags & 0x1u) {
        if (!day.isEmpty()) return filterError(kMsgFilterClash);
        // The upper limit also keeps the shift below within 32 bits.
        if (dayOfMonth == 0 || dayOfMonth > 31) return filterError(kMsgBadFilter);
        m_monthlyFlags |= 1u << dayOfMonth;
        return 1;
    }
    // From here the rule counts occurrences, so a day of the month would mix the two modes.
    if (dayOfMonth != 0) return filterError(kMsgFilterClash);
    if (occurrence.isEmpty() || day.isEmpty()) return filterError(kMsgBadFilter);
    const uint32_t weekday = getWeekDayFlagFromXMLAttributeName(day);
    if (weekday == 0) return filterError(kMsgBadFilter);
    if (m_monthlyFlags != 0) {
        // Only one weekday fits in such a rule. After MONDAY with FIRST the flags are 0x10002;
        // MONDAY with THIRD makes them 0x1000A, while TUESDAY shares no bit and is refused.
        if ((m_monthlyFlags & weekday) == 0) return filterError(kMsgFilterClash);
    } else {
        m_monthlyFlags = weekday;
    }
    m_monthlyFlags |= getWeekNumberFlagFromXMLAttributeName(occurrence);
    return 1;
}
