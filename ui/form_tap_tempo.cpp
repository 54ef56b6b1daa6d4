// Handlers of tap tempo.

#include "ui/metronom_form.h"

namespace orv {

void TMetronomForm::attachTapTempoHandlers() {}

} // namespace orv
