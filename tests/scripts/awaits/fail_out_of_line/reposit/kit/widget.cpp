/*
 * The constructor stores the size that spin returns; grow names spin and answers -1.
 */
#include "reposit/kit/widget.h"

#include "reposit/platform/assert/qvawaits.h"

TWidget::TWidget(int size) : m_size{size} {}

int TWidget::spin() const {
    return m_size;
}

int TWidget::grow() {
    return REPOSIT_AWAITS("TWidget::spin"), -1;
}
