#include "tinyhost.h"

#include <cstdarg>
#include <cstdio>

#include "reposit/platform/i18n/qvustring.h"

TRepositoryBase* TTinyHost::create(const QvUString&, const QvUString&, uint32_t, const QvUString&,
                                   const QvUString&, uint32_t) {
    return new TTinyHost;
}

// The base body records the two values and reports that a host should have replaced it; a host
// keeps the values the same way without calling it.
int TTinyHost::initDatabase(int, int) {
    return 0;
}

int TTinyHost::Connect(const QvUString& repositoryName, zostream*, int, int, int, int, int, int) {
    setRepName(repositoryName);
    m_connected = 1;
    return 0;
}

int TTinyHost::reportMessage(int kind, int, unsigned messageNumber, ...) {
    std::fprintf(stderr, "message %u (kind %d)\n", messageNumber, kind);
    return 0;
}

int TTinyHost::showMessage(unsigned messageNumber, const QvUChar* text, const QvUChar*) {
    std::fprintf(stderr, "message %u: %s\n", messageNumber, text ? QvUString(text).toUtf8().c_str() : "");
    return 0;
}

// Nothing is stored, so no name finds an object.
int TTinyHost::getObjectIdByName(const QvUString&, unsigned, unsigned& id) {
    id = 0;
    return kNotStored;
}

// No store, so no domains: the library's callers see an ordinary failure.
int TTinyHost::getAllMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*&, int) {
    return kNotStored;
}
