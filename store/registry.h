// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Value types as the registry numbers them.
enum class ValueType : std::uint32_t {
    None = 0,
    Sz = 1,       // text, stored with its terminating zero
    ExpandSz = 2, // text with unexpanded references; read like Sz
    Binary = 3,
    Dword = 4,
};

struct RawValue {
    ValueType type;
    std::string data;
    bool operator==(const RawValue&) const = default;
};

// What the registry stores at most: a value name of 16,383 bytes, and value
// data of 1 MiB, a text of 1 MiB with its terminating zero. A write beyond
// either fails as any failed write does.
inline constexpr std::size_t MaxValueNameLength = 16383;
inline constexpr std::size_t MaxValueTextLength = std::size_t{1} << 20;
inline constexpr std::size_t MaxValueDataSize = MaxValueTextLength + 1;

// One open key of the per-user registry, for the length of one operation; the
// key closes when the object goes. Names and data are Windows-1250 bytes;
// names are unique without regard to case, and a stored name keeps the case it
// was first written with. A key that could not be opened or created behaves as
// an empty key whose writes fail.
//
// Threads: a registry and its keys may be used from any thread, one call at a
// time; a key may pass from one thread to another between calls.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;

    virtual std::vector<std::string> valueNames() = 0;
    // Whether a value of that name exists, whatever its type.
    virtual bool valueExists(const std::string& name) = 0;
    // The text of a text value up to its first zero byte; "" for a missing
    // value. Throws EInvalidDataType for a value of another type.
    virtual std::string readString(const std::string& name) = 0;
    // Creates or replaces the value as text. Throws EFailedToSetData.
    virtual void writeString(const std::string& name, const std::string& text) = 0;
    // Removes the value; a missing value is no error, but a removal that
    // fails on an open key throws EFailedToSetData and leaves the value.
    virtual void deleteValue(const std::string& name) = 0;

    // A value with its type, as stored; nothing when missing.
    virtual std::optional<RawValue> readValue(const std::string& name) = 0;
    // Creates or replaces a value of any type. Throws EFailedToSetData.
    virtual void writeValue(const std::string& name, const RawValue& value) = 0;

    // Writes the text under a name the key does not hold, or over the value
    // it holds when replace is set; else leaves the stored value. True when
    // the value was created. Throws EFailedToSetData when the write fails.
    virtual bool putString(std::string_view name, std::string_view text, bool replace) {
        const std::string ownName(name);
        const bool exists = valueExists(ownName);
        if (!exists || replace)
            writeString(ownName, std::string(text));
        return !exists;
    }

    // Runs the writes that follow in one transaction until commitBatch(), so
    // that many writes cost one commit. Writes in a batch are seen by this
    // key at once and by others after the commit. A write that fails inside
    // the batch throws as always and leaves the batch open. commitBatch()
    // returns true when every write of the batch that did not throw is
    // stored, false when none of them is (the store gave the batch up, or the
    // commit failed). When the batch cannot start, each write runs on its own
    // and commitBatch() returns true. rollbackBatch() ends the batch storing
    // none of it, as does closing the key with an open batch.
    virtual void beginBatch() = 0;
    virtual bool commitBatch() = 0;
    virtual void rollbackBatch() = 0;
};

// The per-user registry: opens a key, creating it and its parents when missing.
class Registry {
public:
    virtual ~Registry() = default;
    // Never fails: a key that cannot be opened comes back as an unopened key.
    virtual std::unique_ptr<RegistryKey> openKey(const std::string& path) = 0;
};

} // namespace orv
