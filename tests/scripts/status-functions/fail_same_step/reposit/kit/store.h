#pragma once

class TBase {
  public:
    virtual ~TBase() = default;
    // Answers 1 always here; the override's use of it says it is a step that can fail.
    virtual int fixDependencies(int engine);
};

class TDerived : public TBase {
  public:
    [[nodiscard]] int fixDependencies(int engine) override;
};
