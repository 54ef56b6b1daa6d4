// Handlers of the saved configurations: save, load, delete, export and import.

#include "ui/metronom_form.h"

namespace orv {

void TMetronomForm::attachSavedConfigurationHandlers() {}

} // namespace orv
