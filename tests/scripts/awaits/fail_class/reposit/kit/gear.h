/*
 * TGear adds a tooth count, starting at 0, to an empty base.
 */
#pragma once
class TBase {};
class TGear final : public TBase {
  public:
    int teeth = 0;
};
