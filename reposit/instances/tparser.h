#pragma once
// Process-wide options that the host sets before clients work.

class TOptions {
  public:
    TOptions() = default;
    TOptions(const TOptions&) = default;
    TOptions& operator=(const TOptions&) = default;
    virtual ~TOptions();

    // Non-zero while repository security is on; new objects then grant nothing to everyone.
    static int m_bIsSecurityEnabled;
};
