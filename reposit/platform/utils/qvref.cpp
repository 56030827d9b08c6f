#include "reposit/platform/utils/qvref.h"

// Out of line so that the class has one home for its virtual table.
QvRef::~QvRef() = default;
