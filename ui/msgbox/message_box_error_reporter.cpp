// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/msgbox/message_box_error_reporter.h"

#include "core/application.h"
#include "ui/msgbox/active_form.h"
#include "ui/widgets/shown_text.h"

#include <QMessageBox>

namespace orv {

void MessageBoxErrorReporter::report(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle),
                    ShownText(ErrorReportText(text)), QMessageBox::Ok, ActiveForm());
    box.setObjectName(QStringLiteral("ErrorReport"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace orv
