/*
 * A flag, flipped before each hook runs, turns repeated or nested calls into no-ops.
 */
#include "ui/dialogs/DialogView.h"

namespace ovistra {

void DialogView::markAppeared() {
    if (onScreen_) {
        return;
    }
    onScreen_ = true;
    appeared();
}

void DialogView::markDisappeared() {
    if (!onScreen_) {
        return;
    }
    onScreen_ = false;
    disappeared();
}

}  // namespace ovistra
