#pragma once
// The reference host's message callback: records every message the library sends to the host,
// with the text of status (201) and message-box (205) messages copied while it is valid, and
// answers scripted results. Creation-information requests (220) are answered from the recorder's
// settings, as a host would.

#include <map>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/repository/callback.h"

struct RefHostMessage {
    short code = 0;
    long arg1 = 0;
    long arg2 = 0;
    bool viaContextCallback = false;
    const RepMessageContext* context = nullptr;
    QvUString text;  // 201 and 205: the text the second argument pointed at
};

class RefMessageRecorder {
  public:
    static int plainCallback(short code, long arg1, long arg2);
    static int contextCallback(short code, long arg1, long arg2, const RepMessageContext* context);

    static const std::vector<RefHostMessage>& messages();
    static std::vector<short> codes();
    static void clear();
    // The answer every later message of code gets (0 unless set); cleared by reset.
    static void setAnswer(short code, int answer);
    // What 220 writes: the client kind into an int, or the application name into a buffer of
    // 102 characters. Unset, the host leaves both alone.
    static void setClientKind(int kind);
    static void setApplicationName(const QvUString& name);
    // Forgets messages, answers and creation information.
    static void reset();
};

// Registers the recorder's plain callback for the life of the scope and removes it afterwards,
// so a failing test does not leave a callback behind for the next one.
class RefCallbackScope {
  public:
    RefCallbackScope();
    ~RefCallbackScope();
    RefCallbackScope(const RefCallbackScope&) = delete;
    RefCallbackScope& operator=(const RefCallbackScope&) = delete;
};
