#pragma once
// The task: the common base of every task kind (commands, e-mails, sessions, worklets,
// workflows, ...). Only what the dependency records read is here so far; the task reaches them
// through the repository object's virtual operations (type, id, folder, version, visibility,
// reference time, version properties), which each task kind supplies.

#include "reposit/object/tmmdobj.h"

class TRepTask : public TExtensibleObject {
  public:
    TRepTask() = default;
    TRepTask(const TRepTask&) = default;
    TRepTask& operator=(const TRepTask&) = default;
    ~TRepTask() override = default;

    // Set by the repository's single-object pre-save check under versioning; reset clears it.
    int m_preSaveMarker = 0;

    // Cleared when a referenced object is dropped.
    int isValid() const { return m_isValid; }
    void setValid(int valid) { m_isValid = valid; }

  private:
    int m_isValid = 1;
};
