// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "core/errors.h"

namespace orv {

EListError::EListError(int index)
    : Error("List index out of bounds (" + std::to_string(index) + ")")
    , index_(index) {}

EConvertError::EConvertError(const std::string& text)
    : Error("'" + text + "' is not a valid integer value") {}

EFOpenError::EFOpenError(const std::string& path, const std::string& reason)
    : Error("Cannot open file \"" + path + "\". " + reason) {}

EInvalidDataType::EInvalidDataType(const std::string& name)
    : Error("Invalid data type for '" + NameInError(name) + "'") {}

EFailedToSetData::EFailedToSetData(const std::string& name)
    : Error("Failed to set data for '" + NameInError(name) + "'") {}

ERangeError::ERangeError(std::int64_t value)
    : Error("Value " + std::to_string(value) + " is out of range") {}

EOutOfResources::EOutOfResources()
    : Error("Not enough timers available") {}

} // namespace orv
