#pragma once

namespace orv {

// Asks Qt for the X11 platform first, with Wayland as the fallback, where an
// X server is named (DISPLAY) and the user chose no platform
// (QT_QPA_PLATFORM). Under a Wayland desktop the program then runs through
// XWayland, where it places its own windows: the main window centred on the
// desktop and each message centred over the window it belongs to, which a
// Wayland client cannot do. Without an X server Qt's own choice stands
// (Wayland where the compositor is named); a platform the user set always
// wins. Reads only variables Qt itself reads; call before the application
// object is made. Returns whether it set the choice, which the caller takes
// back (RestorePlatformChoice()) once the application object is made, so that
// programs started from Orvanto (the web browser) make their own.
bool PreferX11ThenWayland();
void RestorePlatformChoice();

} // namespace orv
