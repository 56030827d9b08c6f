#pragma once
// The wrapper that connects a repository object to an outside programming interface, made on the
// object's first request. As for the repository's wrapper, the library's own class offers no
// interface; a module that provides one registers its class under the same class id.

#include "reposit/platform/serial/tobject.h"

class IObject;
class TRepositObject;

enum : unsigned short { CLASSID_SDKRoot = 618 };

class SDKRoot : public TObject {
    QV_DECLARE_SERIAL(SDKRoot)

  public:
    SDKRoot() = default;
    // A copy would be a second wrapper claiming the same object.
    SDKRoot(const SDKRoot&) = delete;
    SDKRoot& operator=(const SDKRoot&) = delete;
    // Unhooks itself from the object it wraps; reports a wrapper that wraps nothing or that the
    // object does not know as its own.
    ~SDKRoot() override;

    // Wrappers are never archived: both report and do nothing.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The object's interface; the library's own wrapper has none: reported, null.
    virtual IObject* getIObject();

    TRepositObject* getRepositObject() const { return m_object; }
    // Set by the object that keeps this wrapper (not owned).
    void setRepositObject(TRepositObject* object) { m_object = object; }

  private:
    TRepositObject* m_object = nullptr;  // not owned
};
