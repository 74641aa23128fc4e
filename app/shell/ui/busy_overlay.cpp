/*
 * Counts nested shows, ignores unmatched hides and signals only changes of visibility.
 */
#include "shell/ui/busy_overlay.h"

void BusyOverlay::show() {
    if (++m_count == 1)
        emit visibleChanged();
}

void BusyOverlay::hide() {
    if (m_count == 0)
        return;
    if (--m_count == 0)
        emit visibleChanged();
}
