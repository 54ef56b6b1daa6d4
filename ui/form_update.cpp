// Handlers of the update check.

#include "ui/metronom_form.h"

namespace orv {

void TMetronomForm::attachUpdateHandlers() {}

} // namespace orv
