// Linked into every test program: the tests compare message numbers and the arguments formatted
// into them, so a number without an entry the test installed reads "Message n", not the library's
// own text. A test of those texts turns them on for its own run.
#include "reposit/platform/utils/qvmsg.h"

namespace {

[[maybe_unused]] const int s_previous = qvUseDefaultMsgTexts(0);

}  // namespace
