/*
 * Logs each message the library sends and answers it from a script, both held in one static state.
 * The plain and the context callback feed the same function, which stores the message first and
 * then picks the answer. A test sets answers after a scope is opened, because opening one resets
 * the state before registering the plain callback; closing it unregisters first and then resets.
 */
#include "tests/host/refcallback.h"

#include <algorithm>
#include <optional>

namespace {
struct RecorderState {
    std::vector<RefHostMessage> messages;
    std::map<short, int> answers;
    std::optional<int> clientKind;
    std::optional<QvUString> applicationName;
};

RecorderState& state() {
    static RecorderState s;
    return s;
}

// Capacity of the caller's buffer in characters, terminator included.
constexpr size_t kApplicationNameChars = 102;

int record(short code, long arg1, long arg2, bool viaContext, const RepMessageContext* context) {
    RecorderState& s = state();
    RefHostMessage m;
    m.code = code;
    m.arg1 = arg1;
    m.arg2 = arg2;
    m.viaContextCallback = viaContext;
    m.context = context;
    // Only for these two codes is arg2 read as a text pointer; for others just its number is kept.
    if ((code == eRepMsgStatusText || code == eRepMsgBox) && arg2 != 0)
        m.text = QvUString(reinterpret_cast<const QvUChar*>(arg2));
    s.messages.push_back(m);

    // The client kind is tried first and returns at once, so arg2 is not looked at then. When
    // neither setting applies, the request falls through to the scripted answers like any other
    // code.
    if (code == eRepMsgCreateInfo) {
        if (arg1 != 0 && s.clientKind) {
            *reinterpret_cast<int*>(arg1) = *s.clientKind;
            return *s.clientKind;
        }
        if (arg2 != 0 && s.applicationName) {
            QvUChar* buffer = reinterpret_cast<QvUChar*>(arg2);
            // One place is held back for the terminator: a name of 150 characters is cut to 101,
            // and the zero goes to index 101.
            size_t n = std::min(s.applicationName->length(), kApplicationNameChars - 1);
            for (size_t i = 0; i < n; ++i) buffer[i] = (*s.applicationName)[i];
            buffer[n] = u'\0';
            return 1;
        }
    }
    auto it = s.answers.find(code);
    return it != s.answers.end() ? it->second : 0;
}
}  // namespace

int RefMessageRecorder::plainCallback(short code, long arg1, long arg2) {
    return record(code, arg1, arg2, false, nullptr);
}

int RefMessageRecorder::contextCallback(short code, long arg1, long arg2, const RepMessageContext* context) {
    return record(code, arg1, arg2, true, context);
}

const std::vector<RefHostMessage>& RefMessageRecorder::messages() {
    return state().messages;
}

std::vector<short> RefMessageRecorder::codes() {
    std::vector<short> out;
    for (const RefHostMessage& m : state().messages) out.push_back(m.code);
    return out;
}

void RefMessageRecorder::clear() {
    state().messages.clear();
}

void RefMessageRecorder::setAnswer(short code, int answer) {
    state().answers[code] = answer;
}

void RefMessageRecorder::setClientKind(int kind) {
    state().clientKind = kind;
}

void RefMessageRecorder::setApplicationName(const QvUString& name) {
    state().applicationName = name;
}

void RefMessageRecorder::reset() {
    state() = RecorderState{};
}

RefCallbackScope::RefCallbackScope() {
    RefMessageRecorder::reset();
    RegisterRepCallback(&RefMessageRecorder::plainCallback);
}

RefCallbackScope::~RefCallbackScope() {
    UnRegisterRepCallback(&RefMessageRecorder::plainCallback);
    RefMessageRecorder::reset();
}
