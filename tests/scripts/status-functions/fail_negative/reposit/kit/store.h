#pragma once

class TKit {
  public:
    // Answers -1 when it cannot load, and is not marked.
    int load();
};
