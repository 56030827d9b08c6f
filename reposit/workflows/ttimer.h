#pragma once
// The timer task: waits until a point in time before the workflow goes on. Its setting lives in a
// scheduler of its own (not reusable, named "TimerScheduler") whose run-option word holds the
// timer type, whose start holds an absolute time and whose run-every interval holds an offset.

#include "reposit/workflows/alltask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/wfclassids.h"

class TTimerTask : public TRepTask {
    REPOSIT_TASK_KIND_COMMON(TTimerTask)

    // Timer types, kept in the scheduler's run-option word.
    enum : uint32_t {
        kAbsoluteTime = 0,
        kAbsoluteVariable = 1,
        kAfterPreviousTask = 2,
        kAfterParentWorkflow = 3,
        kAfterTopLevelWorkflow = 4,
    };

    // Null only after an import refused the TIMER element.
    TRepScheduler* getScheduler() const { return m_scheduler; }
    // The setting as a text; relative is 1 for an offset, 0 for an absolute time or variable.
    QvUString formatTimerTime(int& relative) const;

    // ---- forwarded to the scheduler ----
    void setCreateInfo(uint32_t bits) override;
    [[nodiscard]] int assignIds(TCacheManager* cache) override;
    // Also a timer setting its TIMER element could not carry back: no scheduler, a type out of
    // range, an absolute start without a start date and time, an offset under a minute.
    QvUString storeRefusal() const override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) override;
    [[nodiscard]] int setIds(TDeepCopy* copier, uint32_t flags) override;
    [[nodiscard]] int countIds(TRepositObject* other, TDeepCopy* copier, int unused, int addShift,
                               int removeShift) override;
    void changeReposit(TRepositoryBase* repository) override;
    void changeStatus() override;
    void setParentLocked(int locked) override;
    void setVersionNumber(uint32_t version, int own) override;

    // ---- XML and comparison ----
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    TRepositObject* handleElement(TImportContext* context) override;
    void onPostCreate(int phase, TImportContext* context) override;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int withVersion) override;

  private:
    static const QvField<TTimerTask> s_fields[];
    TRepScheduler* m_scheduler = nullptr;  // owned
    bool m_timerRead = false;              // a TIMER element was read into the task
};
