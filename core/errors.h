// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// The error kinds the program raises. Their texts are the ones the user sees in
// the standard error report; texts are 8-bit (Windows-1250) like everything else.
namespace orv {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reading a list entry that is not there, e.g. a missing UI text.
class EListError : public Error {
public:
    explicit EListError(int index);
    int index() const { return index_; }

private:
    int index_;
};

// A text that is not a whole number by the integer conversion rules.
class EConvertError : public Error {
public:
    explicit EConvertError(const std::string& text);
};

// A file that cannot be opened; names the full path and the system's reason.
class EFOpenError : public Error {
public:
    EFOpenError(const std::string& path, const std::string& reason);
};

// A stored value of the wrong type.
// A stored value's name as an error names it: cut to MaxNameInError bytes. A
// name the store refuses may be megabytes long, and the error travels between
// threads and into a message that shows a few thousand characters at most; a
// name the store holds (16,383 bytes at most) is never cut.
inline constexpr std::size_t MaxNameInError = 16384;
inline std::string NameInError(const std::string& name) {
    return name.substr(0, MaxNameInError);
}

class EInvalidDataType : public Error {
public:
    explicit EInvalidDataType(const std::string& name);
};

// A stored value that could not be written.
class EFailedToSetData : public Error {
public:
    explicit EFailedToSetData(const std::string& name);
};

// A control refused a value outside its range, such as a bar indicator
// maximum below its minimum 0.
class ERangeError : public Error {
public:
    explicit ERangeError(std::int64_t value);
};

// The system refused a timer.
class EOutOfResources : public Error {
public:
    EOutOfResources();
};

} // namespace orv
