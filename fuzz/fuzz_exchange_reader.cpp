// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Reading an exchange file handed to the import: any bytes go through the
// check of the first line, the line reader and the import of the pairs into
// a key held in memory that compares names as the registry does. Lines never
// hold a line break or a zero byte, and the key ends up with no more entries
// than the file has pairs.

#include "store/exchange_file.h"
#include "store/name_fold.h"

#include <cstdint>
#include <cstdlib>
#include <map>

namespace {

class MemoryKey final : public orv::RegistryKey {
public:
    std::map<std::string, std::pair<std::string, orv::RawValue>> values; // by folded name

    std::vector<std::string> valueNames() override {
        std::vector<std::string> names;
        for (const auto& [folded, entry] : values)
            names.push_back(entry.first);
        return names;
    }
    bool valueExists(const std::string& name) override {
        return values.count(orv::FoldName(name)) > 0;
    }
    std::string readString(const std::string& name) override {
        const auto value = readValue(name);
        return value ? value->data.substr(0, value->data.find('\0')) : std::string();
    }
    void writeString(const std::string& name, const std::string& text) override {
        writeValue(name, {orv::ValueType::Sz, text + '\0'});
    }
    void deleteValue(const std::string& name) override { values.erase(orv::FoldName(name)); }
    std::optional<orv::RawValue> readValue(const std::string& name) override {
        const auto at = values.find(orv::FoldName(name));
        return at == values.end() ? std::nullopt : std::optional(at->second.second);
    }
    void writeValue(const std::string& name, const orv::RawValue& value) override {
        auto [at, added] = values.try_emplace(orv::FoldName(name), name, value);
        if (!added)
            at->second.second = value;
    }
    void beginBatch() override {}
    bool commitBatch() override { return true; }
    void rollbackBatch() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t lines = 0;
    orv::ExchangeLineReader reader(bytes);
    while (const auto line = reader.next()) {
        if (line->find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
            std::abort();
        ++lines;
    }
    if (!orv::IsExchangeFile(bytes))
        return 0;
    MemoryKey key;
    std::size_t listed = 0;
    orv::ImportEntries(key, bytes, size % 2 == 0, [&](const std::string&) { ++listed; });
    if (listed != key.values.size() || 2 * listed > lines)
        std::abort();
    return 0;
}
