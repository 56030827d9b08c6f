#pragma once
// The scheduler: when a workflow runs. Its settings and their checks, identity and ids, storing,
// names, copies, revert, archive form and comparison.

#include <cstdint>
#include <typeinfo>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TDiffNODE;
class TRepSchedulerLogic;
class TRepCacheId;
class TRepAgentCache;
class TRepVersionProps;

// Run option bits of a scheduler.
enum : uint32_t {
    kRunOnDemand = 0x1,
    kRunOnce = 0x2,
    kRunEvery = 0x4,
    kRunCustomRepeat = 0x8,
    kRunOnServerInit = 0x10,
    kRunContinuously = 0x20,
};

class TRepScheduler : public TRepositObject {
    QV_DECLARE_SERIAL(TRepScheduler)

  public:
    TRepScheduler();
    // A scheduler owns its rules, version properties and cache key: copies go through copyObject
    // and createDeepCopy, never member-wise.
    TRepScheduler(const TRepScheduler&) = delete;
    TRepScheduler& operator=(const TRepScheduler&) = delete;
    ~TRepScheduler() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getObjectType() const override { return 69; }
    QvUString getObjectTypeName() const override;
    QvUString getDispName() const override { return m_name; }

    // Set by the repository's single-object pre-save check under versioning; reset clears it.
    int m_preSaveMarker = 0;

    uint32_t getObjectId() const override { return m_objectId; }
    virtual uint32_t getSchedulerId() const { return m_objectId; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    int isReusable() const override { return m_reusable; }
    // Schedulers are the same scheduler when they are of one class and have one id.
    int operator==(const TRepositObject& other) const override {
        return typeid(*this) == typeid(other) && other.getObjectId() == m_objectId ? 1 : 0;
    }
    int operator<(const TRepositObject& other) const override {
        return m_objectId < other.getObjectId() ? 1 : 0;
    }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) {
        m_name = name;
        tellRenamed();
    }
    uint32_t getCreateInfo() const { return m_createInfo; }
    void setCreateInfo(uint32_t flags) { m_createInfo = flags; }

    // Marks the scheduler new: 1.
    virtual int initNewScheduler();

    // Splits a duration in seconds into whole days, the remaining hours (0 to 23) and the
    // remaining minutes (0 to 59); leftover seconds are dropped.
    static void getDaysHoursMinutes(unsigned int seconds, int& days, int& hours, int& minutes);
    // Splits a stored "a/b/c/d/e" text into the date (the first three fields joined by "/") and
    // the time (the next two): 0, or -1 with both outputs untouched when a field is missing.
    [[nodiscard]] static int getParsedDateTime(const QvUString& stored, QvUString& date, QvUString& time);

    // Splits stored "MM/DD/YYYY/HH/MI": -1 when a part is missing or the year is not four long.
    [[nodiscard]] static int validateSchedulerTime(const QvUString& stored);
    // The month, day, hour and minute ranges of a stored date and time; a part that is missing or
    // 0 is not checked.
    [[nodiscard]] static int validateDateTime(const QvUString& stored);

    // 0 or -1; nothing is written, the arguments are there for the callers' interface.
    virtual int validateObj(void* stream, QvUString* text, const QvUString* name, int flag);
    int validateOnDemandSchedule() const { return 0; }
    [[nodiscard]] int validateOnServerInitSchedule() const;
    [[nodiscard]] int validateOnServerInit_RunOnce() const;
    [[nodiscard]] int validateOnServerInit_RunEvery() const;
    [[nodiscard]] int validateOnServerInit_CustomRepeat() const;
    [[nodiscard]] int validateEndOptions() const;
    // What the SCHEDULER element cannot carry, naming the scheduler and the setting; empty when
    // the export can write it. The save refuses what the export could not write.
    QvUString storeRefusal() const;
    // The rule limits that an imported custom-repeat schedule must keep: 0 or -1.
    [[nodiscard]] int validateCustomRepeat(void* stream, QvUString* text, int flag) const;

    unsigned getDaysForRunEvery() const { return m_runEveryInterval / 86400u; }
    unsigned getHoursForRunEvery() const { return (m_runEveryInterval % 86400u) / 3600u; }
    unsigned getMinutesForRunEvery() const { return (m_runEveryInterval % 3600u) / 60u; }

    // 1 with identical 1 when every compared setting and every rule (in order) agree.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;

    // ---- version data ----
    void setVersionNumber(uint32_t version, int own) override;
    uint32_t getVersionNumber(int) const override { return m_versionNumber; }
    uint32_t getIsVisible(int) const override { return m_isVisible; }
    void setIsVisible(uint32_t visible, int) override { m_isVisible = visible; }
    uint32_t getVersionStatus(int) const override { return m_versionStatus; }
    void setVersionStatus(uint32_t status, int) override { m_versionStatus = status; }
    void setUTCLastSavedTime(uint32_t time, int) override { m_utcLastSaved = time; }
    uint32_t getUTCLastSavedTime(int) const override { return m_utcLastSaved; }
    TRepVersionProps* getVersionProps(int) const override { return m_versionProps; }
    void setUTCRefTime(uint32_t time, int) override { m_utcRefTime = time; }
    uint32_t getUTCRefTime(int) const override { return m_utcRefTime; }
    int isObjectVersioned() const override { return 1; }
    void setLastSaved(const QvUString& lastSaved) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

    // ---- agent cache ----
    TRepCacheId* getCacheId() const override { return m_cacheId; }
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }
    int getRACacheIdFlags() const { return sGetRACacheIdFlags(m_versionProps != nullptr ? 1 : 0); }
    static int sGetRACacheIdFlags(int flag) { return flag != 0 ? 1 : 0; }

    // ---- persistence and ids ----
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    [[nodiscard]] int assignIds(TCacheManager* cache) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copier, int, int, int) override;
    [[nodiscard]] int setIds(TDeepCopy* copier, uint32_t flags) override;

    // ---- copies and revert ----
    // The receiver keeps its rules, version properties, cache key and SDK wrapper.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) override;
    [[nodiscard]] int revert(TRevertManager* manager, uint32_t flags) override;

    // ---- names (1 acceptable, else 0 with the reason in the error text) ----
    [[nodiscard]] int checkSchedulerName(const QvUString& name, int checkDuplicates, TCacheManager* cache);
    [[nodiscard]] int canChangeSchedulerName(const QvUString& name, int checkDuplicates,
                                             TCacheManager* cache);
    int checkReservedWord(const QvUString& name);
    [[nodiscard]] int checkDuplicateSchedulerName(const QvUString& name, TCacheManager* cache);
    [[nodiscard]] int getSchedulerId(const QvUString& name, TCacheManager* cache, uint32_t& id,
                                     uint32_t& version, uint32_t& extra, QvUString* foundName);
    const QvUString& getError() const { return m_errorText; }
    void setError(int messageNumber);
    void setError(const QvUString& text);
    void clearError() { m_errorText.clear(); }
    void displayError();
    void enableErrorDisplay(int enable) { m_displayErrors = enable; }
    int isErrorDisplayEnabled() const { return m_displayErrors; }

    // ---- the SCHEDULER element ----
    // 0 written, -1 with storeRefusal's reason in the context when it cannot be written (nothing
    // is added then).
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // Reports an inconsistent scheduler once.
    void onPostCreate(int phase, TImportContext* context) override;
    int handleScheduleInfo(TImportContext* context);
    int handleScheduleOptions(TImportContext* context);
    int handleEndOptions(TImportContext* context);
    // A CUSTOM element: the new rule, kept by the scheduler, or null when refused.
    TRepositObject* handleCustom(TImportContext* context);
    // 0 consistent, 2 not.
    int corruptValidate() const;

    // ---- the TIMER element of a timer task, whose runOptions hold the timer type 0 to 4 ----
    // 0 written, -1 when the start cannot be split; the element goes back through newNode.
    [[nodiscard]] int exportTimerXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode);
    // 1 for a known TIMERTYPE, else 0 without a message.
    int constructTimerUsing(TImportContext* context);
    // Marks the context failed when the settings do not fit the timer type.
    void onTimerPostCreate(int phase, TImportContext* context);
    // 0 consistent, 2 not.
    int corruptValidateTimer() const;
    // The children of the scheduler's elements: this scheduler, or null when refused.
    TRepositObject* handleElement(TImportContext* context) override;
    // 1 accepted, 0 refused (reported to the context, which is marked failed).
    int handleStartOptions(TImportContext* context);
    int handleRecurringScheduleOption(TImportContext* context);

    // ---- comparison ----
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int withVersion) override;

    uint32_t m_objectId = 0;   // from "SCHEDULERSEQ"
    uint32_t m_subjectId = 0;  // the folder
    int m_reusable = 1;
    QvUString m_startDateTime;
    QvUString m_endDateTime;
    uint32_t m_runOptions = 0;
    int m_endOption = 0;
    uint32_t m_runEveryInterval = 0;
    int m_runCount = 0;
    int m_auxOption = 0;
    uint32_t m_auxFlags = 0;
    QvUString m_description;
    RWTPtrOrderedVector<TRepSchedulerLogic> m_logics{5};  // owned
    uint32_t m_versionNumber = 0;
    uint32_t m_versionStatus = 0;
    uint32_t m_isVisible = 0;
    uint32_t m_utcLastSaved = 0;
    uint32_t m_utcRefTime = 0;
    // While the element is read: the children it may hold once that were met, one bit each.
    uint32_t m_readOnce = 0;

  private:
    static const QvField<TRepScheduler> s_fields[];
    void copyPlain(const TRepScheduler& source);
    void clearLogics();

    QvUString m_name;
    uint32_t m_createInfo = 0;
    QvUString m_errorText;
    int m_displayErrors = 1;
    TRepVersionProps* m_versionProps = nullptr;  // owned
    TRepCacheId* m_cacheId = nullptr;            // owned
    int m_raCached = 0;
};

// The settings of one schedule (how often, from when, until when).
class TRepSchedulerLogic : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSchedulerLogic)

  public:
    TRepSchedulerLogic() = default;
    TRepSchedulerLogic(const TRepSchedulerLogic&) = default;
    TRepSchedulerLogic& operator=(const TRepSchedulerLogic&) = default;
    ~TRepSchedulerLogic() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    void bitwiseCopy(const TRepositObject* source) override;

    enum : uint32_t { kDaily = 1, kWeekly = 2, kMonthly = 4, kYearly = 8 };

    // The type named (case-insensitively), 0 for none.
    static uint32_t getLogicType(const QvUString& name);
    // The name of a type; an unknown type asserts and gives an empty text.
    static QvUString getLogicTypeName(uint32_t type);
    virtual QvUString getLogicTypeName() const { return getLogicTypeName(m_logicType); }

    // Rules are never equal as objects; isIdentical compares their settings.
    int operator==(const TRepositObject&) const override { return 0; }
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;

    int m_doSkip = 0;
    uint32_t m_logicType = kDaily;
    uint32_t m_frequency = 1;
    uint32_t m_dailyInterval = 0;
    uint32_t m_weeklyFlags = 0;
    uint32_t m_monthlyFlags = 0;
    // While the element is read: the children it may hold once that were met, one bit each.
    uint32_t m_readOnce = 0;

    using TRepositObject::compareDiff;
    // ---- the CUSTOM element under SCHEDULEOPTIONS ----
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;
    // 1 accepted, 0 refused.
    int handleSchedulerLogicDailyFrequency(TImportContext* context);
    int handleSchedulerLogicRepeat(TImportContext* context);
    int handleSchedulerLogicFilter(TImportContext* context);
    // The weekday or occurrence bit a name stands for; 0 for any other name.
    static uint32_t getWeekDayFlagFromXMLAttributeName(const QvUString& name);
    static uint32_t getWeekNumberFlagFromXMLAttributeName(const QvUString& name);
    // "DAYOFMONTH = v DAY = v OCCURRENCE = v ", each part only when its value is not empty.
    static QvUString makeFilterString(const QvUString& dayOfMonth, const QvUString& day,
                                      const QvUString& occurrence);

    // Adds the rows of these settings and other's (null when one-sided) under parent: 0.
    [[nodiscard]] virtual int compareDiff(TRepSchedulerLogic* other, TDiffNODE* parent,
                                          unsigned char nodeType, int flag);

  private:
    static const QvField<TRepSchedulerLogic> s_fields[];
};
