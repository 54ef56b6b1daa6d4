#include "ui/desktop_url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace orv {

void DesktopUrlOpener::open(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

} // namespace orv
