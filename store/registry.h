#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

// One open key of the per-user registry, for the length of one operation; the
// key closes when the object goes. Names and data are Windows-1250 bytes;
// names are unique without regard to case, and a stored name keeps the case it
// was first written with. A key that could not be opened or created behaves as
// an empty key whose writes fail.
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
    // Removes the value; a missing value is no error.
    virtual void deleteValue(const std::string& name) = 0;

    // A value with its type, as stored; nothing when missing.
    virtual std::optional<RawValue> readValue(const std::string& name) = 0;
    // Creates or replaces a value of any type. Throws EFailedToSetData.
    virtual void writeValue(const std::string& name, const RawValue& value) = 0;

    // Runs the writes that follow in one transaction until commitBatch(), so
    // that many writes cost one commit. Writes in a batch are seen by this
    // key at once and by others after the commit. commitBatch() throws
    // EFailedToSetData naming failedName when the commit fails; then none of
    // the batch is stored. A key closed with an open batch commits it.
    virtual void beginBatch() = 0;
    virtual void commitBatch(const std::string& failedName) = 0;
};

// The per-user registry: opens a key, creating it and its parents when missing.
class Registry {
public:
    virtual ~Registry() = default;
    // Never fails: a key that cannot be opened comes back as an unopened key.
    virtual std::unique_ptr<RegistryKey> openKey(const std::string& path) = 0;
};

} // namespace orv
