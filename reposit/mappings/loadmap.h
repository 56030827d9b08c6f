#pragma once
// A mapping or mapplet. Only what the copy passes read so far: its transformation instances, the
// mapping as stored before mapplets were expanded into it, and whether it is a mapplet.

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"

class TWidgetInstance;

class TLoaderMapping : public TRepositObject {
  public:
    TLoaderMapping() = default;
    TLoaderMapping(const TLoaderMapping&) = default;
    TLoaderMapping& operator=(const TLoaderMapping&) = default;
    ~TLoaderMapping() override = default;

    // The unexpanded mapping is borrowed; may be null.
    TLoaderMapping* getUnexpandedMapping() { return m_unexpandedMapping; }
    void setUnexpandedMapping(TLoaderMapping* mapping) { m_unexpandedMapping = mapping; }
    int isMapplet() const { return m_isMapplet; }
    void setMapplet(int mapplet) { m_isMapplet = mapplet ? 1 : 0; }

    // In instance order; the instances are borrowed here.
    RWTValOrderedVector<TWidgetInstance*> m_widgetInstances{10};

  protected:
    TLoaderMapping* m_unexpandedMapping = nullptr;
    int m_isMapplet = 0;
};
