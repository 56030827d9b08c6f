/*
 * The widget keeps one size, set at construction; its members are defined elsewhere.
 */
#pragma once
class TWidget {
  public:
    TWidget(int size);
    int spin() const;
    int grow();

  private:
    int m_size;
};
