#pragma once
// Every status function here is marked; the rest answer numbers that say no success or failure.

class TPart {
  public:
    virtual ~TPart() = default;
    // A copy step in the 1 / 0 convention: an override gives up when the base's step fails.
    [[nodiscard]] virtual int setIds(int flags);
    [[nodiscard]] virtual int load();
    int count() const { return m_count; }
    int isEmpty() const { return m_count == 0 ? 1 : 0; }
    int compare(const TPart& other) const;

  protected:
    int m_count = 0;
};

class TWheel : public TPart {
  public:
    [[nodiscard]] int setIds(int flags) override;
    [[nodiscard]] int load() override { return m_count > 3 ? -1 : 0; }
    [[nodiscard]] int store();
};

[[nodiscard]] int storeAll(TWheel& wheel);
