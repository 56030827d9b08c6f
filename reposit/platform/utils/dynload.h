#pragma once
// Dynamic libraries loaded by bare file name from one directory the caller names, and unloaded
// with the loader.

#include <string>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvsdkcmn.h"

class DynLoadLib {
  public:
    DynLoadLib() = default;
    DynLoadLib(const DynLoadLib&) = delete;
    DynLoadLib& operator=(const DynLoadLib&) = delete;
    ~DynLoadLib() { unload(); }

    // Loads fileName from directory: 0, or -1 (nothing loaded) when the directory is not an
    // absolute path, the name is not bare (a separator, "." or ".."), or the load fails.
    [[nodiscard]] int load(const QvUString& directory, const QvUString& fileName);
    // The exported symbol, or null.
    void* getFunctionAddr(const char* name) const;
    void unload();
    int isLoaded() const { return m_handle != nullptr ? 1 : 0; }

  private:
    void* m_handle = nullptr;
};

// A message text a plug-in may fill, owned here.
class QvSDKStringHolder {
  public:
    QvSDKStringHolder();
    QvSDKStringHolder(const QvSDKStringHolder&) = delete;
    QvSDKStringHolder& operator=(const QvSDKStringHolder&) = delete;

    QvSDKString* get() { return &m_string; }
    const QvUString& getText() const { return m_text; }

  private:
    [[nodiscard]] static int assign(QvSDKString* self, const char16_t* text, size_t length);
    QvSDKString m_string;
    QvUString m_text;
};
