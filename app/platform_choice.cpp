#include "app/platform_choice.h"

#include <QByteArray>
#include <QtGlobal>

namespace orv {

bool PreferX11ThenWayland() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb;wayland"));
    return true;
}

void RestorePlatformChoice() {
    qunsetenv("QT_QPA_PLATFORM");
}

} // namespace orv
