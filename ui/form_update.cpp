// Handlers of the update check: the update link posts the program version to
// the update service through the hidden browser, with the beat paused; the
// loaded page's answer either hands the download to the user's web browser
// and ends the program, or is reported and returns the link to idle.

#include "platform/logging.h"
#include "ui/metronom_form.h"
#include "ui/widgets/caption_label.h"
#include "update/answer_page.h"

namespace orv {
namespace {

// The request's header block, as the service has always received it.
constexpr char UpdateRequestHeaders[] = "Content-Type: application/x-www-form-urlencoded\n\r";

} // namespace

void TMetronomForm::attachUpdateHandlers() {
    connect(NyelvLabel, &CaptionLabel::clicked, this,
            [this] { handle([this] { NyelvLabelClick(); }); });
    services_.updateBrowser.setOnDocumentComplete(
        [this] { handle([this] { UpdateBrowserDocumentComplete(); }); });
}

void TMetronomForm::NyelvLabelClick() {
    engine_->PauseBeat();
    try {
        const std::string body = "version=" + state_.AppVersion;
        NyelvLabel->setCaption(uiText(26));
        NyelvLabel->setEnabled(false);
        const std::vector<std::uint8_t> postData(body.begin(), body.end());
        services_.updateBrowser.navigate(services_.updateUrl, postData, UpdateRequestHeaders);
    } catch (const std::exception& e) {
        services_.errors.report(e.what());
        endUpdateCheck();
    }
}

// Runs for every page the hidden browser loads, whatever started it.
void TMetronomForm::UpdateBrowserDocumentComplete() {
    try {
        const UpdateVerdict verdict = JudgeBodyOuterHtml(services_.updateBrowser.bodyOuterHtml());
        if (verdict == UpdateVerdict::Yes) {
            // The program ends whether or not the browser could be started;
            // the link stays as it is and the beat paused.
            try {
                services_.urls.open(services_.downloadUrl);
            } catch (const std::exception& e) {
                qCWarning(LogUi, "download address not opened: %s", e.what());
            }
            services_.quit();
            return;
        }
        const int message = verdict == UpdateVerdict::No ? 27 : 28;
        services_.dialogs.show(std::string(texts_.Text(message)), std::string(texts_.Text(25)),
                               MessageDialog::Ok);
    } catch (const std::exception& e) {
        services_.errors.report(e.what());
    }
    endUpdateCheck();
}

void TMetronomForm::endUpdateCheck() {
    NyelvLabel->setEnabled(true);
    try {
        NyelvLabel->setCaption(uiText(8));
    } catch (...) {
        // The beat resumes even when the link's caption text is missing.
        engine_->ResumeBeat();
        throw;
    }
    engine_->ResumeBeat();
}

} // namespace orv
