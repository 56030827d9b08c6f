#pragma once

class TKit {
  public:
    [[nodiscard]] int load();
    // Gives up when load fails, answering 0 / 1: a status all the same.
    int save();
};
