#pragma once

#include "store/registry.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The exchange file (.zelk) carries saved configurations between computers:
// the line "ZELK15", then per entry a name line and a value line, each line
// (the last one too) ended by CR LF, in Windows-1250, nothing else.
inline constexpr std::string_view ExchangeMagic = "ZELK15";

// An import file larger than this is refused before it is read.
inline constexpr std::size_t MaxImportFileSize = std::size_t{16} * 1024 * 1024;

// Reads the lines of an exchange file's bytes one at a time, without copying:
// the text ends at its first zero byte; a line ends at CR LF, LF or CR; a line
// end after the last line is optional. Every line counts, empty ones too, and
// none is trimmed.
class ExchangeLineReader {
public:
    explicit ExchangeLineReader(std::string_view bytes);
    // The next line, or nothing at the end of the text.
    std::optional<std::string_view> next();

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// Whether the bytes are an exchange file: their first line is exactly ZELK15.
bool IsExchangeFile(std::string_view bytes);

// Calls entry(name, value) for the line pairs after the first line, in file
// order; a last line without a partner is left out.
void ForEachExchangeEntry(
    std::string_view bytes,
    const std::function<void(const std::string& name, const std::string& value)>& entry);

// The bytes of an exchange file holding the named entries in the given order,
// with their values read from the key as stored (a missing value gives an
// empty line). Throws EInvalidDataType for a value that is not text.
std::string ExportEntries(RegistryKey& key, const std::vector<std::string>& names);

// Writes the file whole or not at all: into a new file beside it that takes
// the file's place only once everything is on disk, so a failed or
// interrupted write leaves the earlier file as it was. False when the file
// cannot be created or written.
bool WriteExchangeFile(const std::string& path, std::string_view bytes);

// The bytes of a file to import; nothing when it is larger than
// MaxImportFileSize. Throws EFOpenError naming the file when it cannot be read.
std::optional<std::string> ReadImportFile(const std::string& path);

// Stores the entries of an exchange file in the key, in one transaction: a
// name the key does not hold is written and reported through listed(); an
// existing one (in any letter case) is replaced only when overwrite is set.
// When a write fails, the entries before it are committed and reported, then
// its EFailedToSetData is thrown; names are reported only once stored.
void ImportEntries(RegistryKey& key, std::string_view bytes, bool overwrite,
                   const std::function<void(const std::string& name)>& listed);

} // namespace orv
