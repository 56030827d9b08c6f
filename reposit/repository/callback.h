#pragma once
// The host message channel: one host-installed callback through which the library reports
// status, brackets long operations, asks message-box questions and requests creation
// information. Codes and their two arguments are the contract with the host:
//   200 the callback has just been registered        (0, 0)
//   201 status text                                  (2, text)
//   202 a long repository operation starts           (0, 0)
//   203 the long repository operation has ended      (0, 0)
//   205 message box                                  (style or 0, text)        -> the answer
//   220 creation information                         (int* or 0, buffer or 0)  -> value written
// An argument that carries a text or a result is an address, so both arguments are pointer-wide.

class TRepositoryBase;

// Accompanies every host message; the library creates one per repository and only passes it on.
class RepMessageContext {
  public:
    explicit RepMessageContext(TRepositoryBase* repository = nullptr, long value = 0)
        : m_repository(repository), m_value(value) {}
    TRepositoryBase* getRepository() const { return m_repository; }
    long getValue() const { return m_value; }

    TRepositoryBase* m_repository;
    long m_value;
};

enum eRepMessageCode : short {
    eRepMsgRegistered = 200,
    eRepMsgStatusText = 201,
    eRepMsgOpStart = 202,
    eRepMsgOpEnd = 203,
    eRepMsgBox = 205,
    eRepMsgCreateInfo = 220,
};

using RepCallbackFunc = int (*)(short code, long arg1, long arg2);
using RepContextCallbackFunc = int (*)(short code, long arg1, long arg2, const RepMessageContext* context);

extern "C" {
int RegisterRepCallback(RepCallbackFunc callback);
int UnRegisterRepCallback(RepCallbackFunc callback);
int SendRepMessage(short code, long arg1, long arg2, const RepMessageContext* context);
int NotifyMessage(short code, long arg1, long arg2, const RepMessageContext* context);
}

// The context kinds cannot share the C names' linkage (C has no overloading), so they are
// ordinary C++ overloads of the same entry points.
int RegisterRepCallback(RepContextCallbackFunc callback, const RepMessageContext* context);
int UnRegisterRepCallback(RepContextCallbackFunc callback);

// Runs before every dispatch; non-zero would veto the message.
int preSendRepMessage(short code, long arg1, long arg2);

// The watchdog's thread-manager status poll, run before each 202. This build has no watchdog
// library; a host may install its own poll (null removes it). Returns the previous one.
using QvxwdStatusFunc = int (*)();
QvxwdStatusFunc qvxwdSetThreadMgrStatus(QvxwdStatusFunc poll);
int qvxwdThreadMgrStatus();
