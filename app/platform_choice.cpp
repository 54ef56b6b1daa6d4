#include "app/platform_choice.h"

#include <QByteArray>
#include <QtGlobal>

namespace orv {

void PreferX11ThenWayland() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb;wayland"));
}

} // namespace orv
