#include "reposit/export/trevmgr.h"

void TRevertManager::reportWarning(unsigned, const QvUString&) {}
