// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "platform/msg_sound.h"

#include "core/application.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>
#include <canberra.h>
#include <optional>

namespace orv {
namespace {

struct CanberraCalls {
    decltype(&ca_context_create) create;
    decltype(&ca_context_destroy) destroy;
    decltype(&ca_context_change_props) changeProps;
    decltype(&ca_context_play) play;
};

template <typename Function> Function Resolve(QLibrary& library, const char* name) {
    return reinterpret_cast<Function>(library.resolve(name));
}

// libcanberra, loaded at the first sound and kept (most runs never sound, and
// the library brings its sound-file decoders); none when it is not there.
const CanberraCalls* Canberra() {
    static const std::optional<CanberraCalls> calls = []() -> std::optional<CanberraCalls> {
        QLibrary library(QStringLiteral("canberra"), 0);
        const CanberraCalls loaded{
            Resolve<decltype(&ca_context_create)>(library, "ca_context_create"),
            Resolve<decltype(&ca_context_destroy)>(library, "ca_context_destroy"),
            Resolve<decltype(&ca_context_change_props)>(library, "ca_context_change_props"),
            Resolve<decltype(&ca_context_play)>(library, "ca_context_play")};
        if (!loaded.create || !loaded.destroy || !loaded.changeProps || !loaded.play)
            return std::nullopt;
        return loaded;
    }();
    return calls ? &*calls : nullptr;
}

const char* EventSoundFor(unsigned type) {
    switch (static_cast<MsgBoxIcon>(type)) {
    case MsgBoxIcon::Hand:
        return "dialog-error";
    case MsgBoxIcon::Question:
        return "dialog-question";
    case MsgBoxIcon::Exclamation:
        return "dialog-warning";
    case MsgBoxIcon::Asterisk:
        return "dialog-information";
    case MsgBoxIcon::None:
        break;
    }
    return "bell";
}

// The resource file of a sound name, or empty when the program has none.
QString FindSoundResource(const QString& name) {
    const QDir sounds(QStringLiteral(":/sounds"));
    const QString wanted = name + QStringLiteral(".wav");
    for (const QString& entry : sounds.entryList(QDir::Files)) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return sounds.filePath(entry);
    }
    return {};
}

} // namespace

CanberraMsgSound::CanberraMsgSound() = default;

CanberraMsgSound::~CanberraMsgSound() {
    if (context_)
        Canberra()->destroy(context_);
}

// Loads the library and connects to the sound service at the first sound, so
// that a program that never sounds does neither.
ca_context* CanberraMsgSound::context() {
    const CanberraCalls* canberra = Canberra();
    if (!context_ && canberra && canberra->create(&context_) == CA_SUCCESS) {
        canberra->changeProps(context_, CA_PROP_APPLICATION_NAME, ApplicationTitle, nullptr);
    }
    return context_;
}

void CanberraMsgSound::MessageBeep(unsigned type) {
    if (ca_context* c = context())
        Canberra()->play(c, 0, CA_PROP_EVENT_ID, EventSoundFor(type), nullptr);
}

void CanberraMsgSound::PlayFile(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    if (ca_context* c = context())
        Canberra()->play(c, 0, CA_PROP_MEDIA_FILENAME, file.constData(), nullptr);
}

void CanberraMsgSound::PlayResource(const QString& name) {
    const QString resource = FindSoundResource(name);
    if (resource.isEmpty())
        return;
    if (!resources_)
        resources_ = std::make_unique<QTemporaryDir>();
    if (!resources_->isValid())
        return;
    const QString copy = resources_->filePath(QFileInfo(resource).fileName().toLower());
    if (!QFile::exists(copy) && !QFile::copy(resource, copy))
        return;
    PlayFile(copy);
}

} // namespace orv
