#pragma once
// The wrapper that connects a repository to an outside programming interface. The library's own
// wrapper has no interface to offer; a module that provides one registers its wrapper class under
// the same class id, and the repository creates whichever class is registered on first use.

#include "reposit/platform/serial/tobject.h"

class IRepository;
class TRepositoryBase;

enum : unsigned short { CLASSID_SDKRep = 619 };

class SDKRep : public TObject {
    QV_DECLARE_SERIAL(SDKRep)

  public:
    SDKRep() = default;
    // A copy would be a second wrapper claiming the same repository.
    SDKRep(const SDKRep&) = delete;
    SDKRep& operator=(const SDKRep&) = delete;
    // Unhooks itself from the repository it wraps; reports a wrapper that wraps nothing or that
    // the repository does not know as its own.
    ~SDKRep() override;

    // Wrappers are never archived: both report and do nothing.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The repository's interface; the library's own wrapper has none: reported, null.
    virtual IRepository* getIObject();

    TRepositoryBase* getRepository() const { return m_repository; }
    // Set by the repository that keeps this wrapper (not owned).
    void setRepository(TRepositoryBase* repository) { m_repository = repository; }

  private:
    TRepositoryBase* m_repository = nullptr;  // not owned
};
