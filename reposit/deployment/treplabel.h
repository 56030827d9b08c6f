#pragma once
// Label references: one application of a label to one object version. The version-property part
// identifies the labelled version; the label's own data grows here with the deployment code.

#include "reposit/object/tverprop.h"
#include "reposit/platform/collections/rwtordvec.h"

enum : unsigned short { CLASSID_TRepLabelRef = 6013 };

class TRepLabelRef : public TRepVersionProps {
    QV_DECLARE_SERIAL(TRepLabelRef)

  public:
    TRepLabelRef() = default;
    TRepLabelRef(const TRepLabelRef& other) = default;
    ~TRepLabelRef() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // A new reference of this runtime class equal to this one, owned by the caller.
    TRepVersionProps* createDeepCopy() override;
    void bitwiseCopy(const TRepVersionProps* source) override;

    // Takes the identity and texts of the labelled version from props; the label references of
    // the version-property part are dropped.
    void initializeBaseDataMembers(const TRepVersionProps* props);
    // Replaces the target's references (deleting them) by deep copies of the source's, in order.
    static void copyLabelRefsList(const RWTPtrOrderedVector<TRepLabelRef>* source,
                                  RWTPtrOrderedVector<TRepLabelRef>* target);
};
