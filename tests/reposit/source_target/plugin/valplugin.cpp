// A validation library for the plug-in call's tests, built in several variants: each variant
// leaves out or changes one thing the caller checks.

#include <cstring>

#include "reposit/platform/utils/qvsdkcmn.h"

class IObject;

namespace {

#if defined(VARIANT_newmajor)
[[maybe_unused]] constexpr uint32_t kMajor = 2, kMinor = 0, kPatch = 0;
#elif defined(VARIANT_newerminor)
[[maybe_unused]] constexpr uint32_t kMajor = 1, kMinor = 3, kPatch = 0;
#else
[[maybe_unused]] constexpr uint32_t kMajor = 1, kMinor = 0, kPatch = 0;
#endif

int say(QvSDKString* message, const char16_t* text) {
    if (message == nullptr || message->assign == nullptr) return -1;
    size_t n = 0;
    while (text[n] != 0) ++n;
    return message->assign(message, text, n);
}

}  // namespace

extern "C" {

#if !defined(VARIANT_noversion)
__attribute__((visibility("default"))) int getValidationPluginVersion(const IVersionImpl* expected,
                                                                      IVersionImpl* library) {
    if (expected == nullptr || library == nullptr) return 1;
#if defined(VARIANT_versionfails)
    return 3;
#else
    library->setVersion(kMajor, kMinor, kPatch);
    return 0;
#endif
}
#endif

#if !defined(VARIANT_notarget)
// Refuses every target, with a message that would misbehave if anyone used it as a format.
__attribute__((visibility("default"))) int validateTarget(IObject* object, QvSDKString* message) {
    say(message, object != nullptr ? u"target refused %s %n" : u"no object");
    return 7;
}
#endif

__attribute__((visibility("default"))) int validateSource(IObject*, QvSDKString* message) {
    say(message, u"");
    return 0;
}

}  // extern "C"
