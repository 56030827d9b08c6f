#include "reposit/export/trevmgr.h"

void TRevertManager::reportWarning(unsigned, const QvUString&) {}

void TRevertManager::reportError(unsigned, const QvUString&) {}

void TRevertManager::setRevertedObject(TRepositObject*) {}

int TRevertManager::isRevertedObject(TRepositObject*) {
    return 0;
}

int TRevertManager::confirmRevert(uint32_t, const QvUString&) {
    return 1;
}

int TRevertManager::isFatalError() {
    return 0;
}

void TRevertManager::setErrorCode(unsigned) {}

TCacheManager* TRevertManager::getCacheManager() {
    return nullptr;
}

TDepGraph* TRevertManager::getDepGraph() {
    return nullptr;
}

void TRevertManager::fixUIAfterRevert(TRepositObject*, TRepositObject*) {}
