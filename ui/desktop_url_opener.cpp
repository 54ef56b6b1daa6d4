#include "ui/desktop_url_opener.h"

#include "platform/logging.h"

#include <QDesktopServices>
#include <QUrl>

namespace orv {

void DesktopUrlOpener::open(const std::string& url) {
    // The program goes on (and, after the update check, ends) either way.
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url))))
        qCWarning(LogUi, "no web browser opened %s", url.c_str());
}

} // namespace orv
