/*
 * Converts the prepared report from Windows-1250 and waits until the box is dismissed, showing
 * plain text so that markup characters stay literal.
 */
#include "message_box_error_reporter.h"

#include "text_codec.h"

#include <QApplication>
#include <QMessageBox>

namespace orv {

void MessageBoxErrorReporter::report(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle),
                    FromCp1250(ErrorReportText(text)), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace orv
