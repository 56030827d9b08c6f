#include "reposit/kit/widget.h"

namespace {
const char* const kText = "struct TGear { int teeth; };";
}

int TWidget::grow(int by) {
    if (by > 0) return REPOSIT_AWAITS("TWidget::spin"), -1;
    return -1;
}

int TWidget::spin() const {
    return REPOSIT_AWAITS("TGear"), 0;
}

// A call of the member is not its body.
int TWidget::turn(TGear* gear) {
    auto later = [this](int k) { return grow(k); };
    if (gear == nullptr) return later(1);
    return REPOSIT_AWAITS("TShape2"), -1;
}

// A free function that waits for its own body, and a call of it that is no body.
int parseList(const char* text) {
    return text != nullptr ? REPOSIT_AWAITS("parseList") : 0;
}

int readList(const char* text) {
    while (parseList(text)) {
        text = nullptr;
    }
    return 0;
}

// A nested class defined out of line is not its outer class.
struct TShape2::Corner {
    int angle = 90;
};
