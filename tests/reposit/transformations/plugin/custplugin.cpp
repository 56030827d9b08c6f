// A template's validation library for the custom transformation's tests: it refuses every custom
// transformation with a code and a text of its own, or (VARIANT_accept) accepts every one.

#include "reposit/platform/utils/qvsdkcmn.h"

class IObject;

namespace {

int say(QvSDKString* message, const char16_t* text) {
    if (message == nullptr || message->assign == nullptr) return -1;
    size_t n = 0;
    while (text[n] != 0) ++n;
    return message->assign(message, text, n);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int getValidationPluginVersion(const IVersionImpl* expected,
                                                                      IVersionImpl* library) {
    if (expected == nullptr || library == nullptr) return 1;
    library->setVersion(1, 0, 0);
    return 0;
}

// The object is not looked at: the verdict and the text are the variant's.
__attribute__((visibility("default"))) int validateCustomTransformation(IObject*, QvSDKString* message) {
#if defined(VARIANT_accept)
    say(message, u"custom ok");
    return 0;
#else
    say(message, u"custom refused %s");
    return 5;
#endif
}

}  // extern "C"
