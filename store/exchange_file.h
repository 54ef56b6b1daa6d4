// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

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
    // Where the next line starts, to come back to with seek().
    std::size_t position() const { return at_; }
    void seek(std::size_t position) { at_ = position; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

struct ExchangeEntry {
    std::string_view name;
    std::string_view value;
};

// The next name line with its value line; nothing at the end, or for a last
// line without a partner.
std::optional<ExchangeEntry> NextExchangeEntry(ExchangeLineReader& lines);

// Whether the bytes are an exchange file: their first line is exactly ZELK15.
bool IsExchangeFile(std::string_view bytes);

// Calls entry(name, value) for the line pairs after the first line, in file
// order; a last line without a partner is left out.
void ForEachExchangeEntry(
    std::string_view bytes,
    const std::function<void(const std::string& name, const std::string& value)>& entry);

// Whether an entry reads back from an exchange file as it was written: neither
// its name nor its value holds a line break (CR, LF) or a zero byte, and the
// registry takes both back (MaxValueNameLength, MaxValueTextLength).
bool ExchangeFileCarries(std::string_view name, std::string_view value);

// The bytes of an exchange file holding the named entries in the given order,
// with their values read from the key as stored (a missing value gives an
// empty line). An entry the file cannot carry (ExchangeFileCarries), which
// an earlier version of the program may have stored, is left out. Throws
// EInvalidDataType for a value that is not text.
std::string ExportEntries(RegistryKey& key, const std::vector<std::string>& names);

// Writes an export to the chosen file. A target that is there and is not a
// regular file (a FIFO, a device, a folder) is refused before anything is
// opened. A file is replaced whole or not at all: the bytes go into a new
// file beside it that takes its place once everything is on disk, so a
// failed write leaves the earlier file as it was. Where the folder cannot
// take a new file but the file itself is writable, the file is written in
// place; a file with more than one name (hard links) is written in place too,
// so that every name shows the new content. A write in place that fails may
// leave the file partly written. False when the file cannot be written.
bool WriteExchangeFile(const std::string& path, std::string_view bytes);

// The bytes of a file to import; nothing when it is larger than
// MaxImportFileSize. Throws EFOpenError naming the file when it cannot be read,
// with the path and the system's reason turned from the locale's encoding
// (file names are bytes, UTF-8 here) into Windows-1250, as every message is.
std::optional<std::string> ReadImportFile(const std::string& path);

// Stores the entries of an exchange file in the key (exchange_import.cpp): a
// name the key does not hold is written and reported through listed(); an
// existing one (in any letter case) is replaced only when overwrite is set.
// The writes run in one transaction, in the order of the names. When a write
// fails (the registry refuses a name longer than MaxValueNameLength or a
// value longer than MaxValueTextLength, or the disk is full), the import is
// done again in file order: the entries before the failing one are stored
// and reported, then its EFailedToSetData, naming it, is thrown; a failed
// commit is retried in smaller transactions until the first entry that
// cannot be stored is alone. Names are reported only once stored, in file
// order. Besides the file's bytes the import holds 8 bytes per pair and one
// bit per byte of the file.
void ImportEntries(RegistryKey& key, std::string_view bytes, bool overwrite,
                   const std::function<void(const std::string& name)>& listed);

} // namespace orv
