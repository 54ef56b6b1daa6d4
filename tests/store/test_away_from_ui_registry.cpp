// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The window's registry: every call made on the UI thread (opening a key,
// each read and write, closing it) runs on another thread, with its result
// and its error coming back; calls made off the UI thread run in place.

#include "core/errors.h"
#include "store/away_from_ui_registry.h"

#include <QTest>
#include <map>
#include <mutex>
#include <thread>

using namespace orv;

namespace {

// A registry in memory that notes the thread of every call.
class ThreadNotingRegistry final : public Registry {
public:
    std::vector<std::pair<std::string, std::thread::id>> calls;
    std::map<std::string, std::string> values;

    void note(const std::string& call) {
        const std::lock_guard lock(mutex_);
        calls.emplace_back(call, std::this_thread::get_id());
    }

    std::unique_ptr<RegistryKey> openKey(const std::string&) override {
        note("open");
        return std::make_unique<Key>(*this);
    }

private:
    class Key final : public RegistryKey {
    public:
        explicit Key(ThreadNotingRegistry& registry)
            : registry_(registry) {}
        ~Key() override { registry_.note("close"); }
        Key(const Key&) = delete;
        Key& operator=(const Key&) = delete;

        std::vector<std::string> valueNames() override {
            registry_.note("names");
            return {};
        }
        bool valueExists(const std::string& name) override {
            registry_.note("exists");
            return registry_.values.count(name) > 0;
        }
        std::string readString(const std::string& name) override {
            registry_.note("read");
            if (name == "Number")
                throw EInvalidDataType(name);
            return registry_.values[name];
        }
        void writeString(const std::string& name, const std::string& text) override {
            registry_.note("write");
            registry_.values[name] = text;
        }
        void deleteValue(const std::string& name) override {
            registry_.note("delete");
            throw EFailedToSetData(name);
        }
        std::optional<RawValue> readValue(const std::string&) override { return std::nullopt; }
        void writeValue(const std::string& name, const RawValue&) override {
            throw EFailedToSetData(name);
        }
        void beginBatch() override {}
        bool commitBatch() override { return true; }
        void rollbackBatch() override {}

    private:
        ThreadNotingRegistry& registry_;
    };

    std::mutex mutex_;
};

} // namespace

class AwayFromUiRegistryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void callsOnTheUiThreadRunElsewhere() {
        ThreadNotingRegistry inner;
        AwayFromUiRegistry registry(inner);
        {
            const auto key = registry.openKey("Key");
            key->writeString("Rock", "4,4,120,0");
            QCOMPARE(key->readString("Rock"), std::string("4,4,120,0"));
            QVERIFY(key->valueExists("Rock"));
            QVERIFY_THROWS_EXCEPTION(EInvalidDataType, key->readString("Number"));
            QVERIFY_THROWS_EXCEPTION(EFailedToSetData, key->deleteValue("Rock"));
        }
        const std::vector<std::string> expected{"open", "write",  "read", "exists",
                                                "read", "delete", "close"};
        QCOMPARE(inner.calls.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(inner.calls[i].first, expected[i]);
            QVERIFY2(inner.calls[i].second != std::this_thread::get_id(), expected[i].c_str());
        }
    }

    void callsOffTheUiThreadRunInPlace() {
        ThreadNotingRegistry inner;
        AwayFromUiRegistry registry(inner);
        std::thread::id worker;
        std::thread([&] {
            worker = std::this_thread::get_id();
            registry.openKey("Key")->writeString("Rock", "4,4,120,0");
        }).join();
        QCOMPARE(inner.calls.size(), std::size_t{3});
        for (const auto& [call, thread] : inner.calls)
            QVERIFY2(thread == worker, call.c_str());
    }
};

QTEST_GUILESS_MAIN(AwayFromUiRegistryTest)
#include "test_away_from_ui_registry.moc"
