// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "store/away_from_ui_registry.h"

#include "platform/away_from_ui.h"

namespace orv {
namespace {

class AwayFromUiKey final : public RegistryKey {
public:
    explicit AwayFromUiKey(std::unique_ptr<RegistryKey> key)
        : key_(std::move(key)) {}
    ~AwayFromUiKey() override {
        try {
            RunAwayFromUi([this] { key_.reset(); });
        } catch (...) {
            // Closing never throws; a worker that cannot start closes here.
            key_.reset();
        }
    }
    AwayFromUiKey(const AwayFromUiKey&) = delete;
    AwayFromUiKey& operator=(const AwayFromUiKey&) = delete;

    std::vector<std::string> valueNames() override {
        return RunAwayFromUi([&] { return key_->valueNames(); });
    }
    bool valueExists(const std::string& name) override {
        return RunAwayFromUi([&] { return key_->valueExists(name); });
    }
    std::string readString(const std::string& name) override {
        return RunAwayFromUi([&] { return key_->readString(name); });
    }
    void writeString(const std::string& name, const std::string& text) override {
        RunAwayFromUi([&] { key_->writeString(name, text); });
    }
    void deleteValue(const std::string& name) override {
        RunAwayFromUi([&] { key_->deleteValue(name); });
    }
    std::optional<RawValue> readValue(const std::string& name) override {
        return RunAwayFromUi([&] { return key_->readValue(name); });
    }
    void writeValue(const std::string& name, const RawValue& value) override {
        RunAwayFromUi([&] { key_->writeValue(name, value); });
    }
    bool putString(std::string_view name, std::string_view text, bool replace) override {
        return RunAwayFromUi([&] { return key_->putString(name, text, replace); });
    }
    void beginBatch() override {
        RunAwayFromUi([&] { key_->beginBatch(); });
    }
    bool commitBatch() override {
        return RunAwayFromUi([&] { return key_->commitBatch(); });
    }
    void rollbackBatch() override {
        RunAwayFromUi([&] { key_->rollbackBatch(); });
    }

private:
    std::unique_ptr<RegistryKey> key_;
};

} // namespace

std::unique_ptr<RegistryKey> AwayFromUiRegistry::openKey(const std::string& path) {
    return std::make_unique<AwayFromUiKey>(RunAwayFromUi([&] { return registry_.openKey(path); }));
}

} // namespace orv
