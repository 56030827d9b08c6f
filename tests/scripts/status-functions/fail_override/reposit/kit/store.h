#pragma once

class TBase {
  public:
    virtual ~TBase() = default;
    [[nodiscard]] virtual int revert(int flags);
};

// The override answers only 0, but a call through this class must be checked too.
class TDerived : public TBase {
  public:
    int revert(int flags) override { return flags * 0; }
};
