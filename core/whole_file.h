// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orv {

// The whole content of a regular file, read with one open. Throws EFOpenError
// naming the full path and the system's reason when the file cannot be opened
// or read. The open never waits (a FIFO without a writer is refused at once),
// anything but a regular file is refused, and no more than the size the file
// had when it was opened is read, so a device that never ends cannot fill the
// memory.
std::string ReadWholeFile(const std::string& path);

// The same, but a file larger than maxSize bytes is not read: nothing comes
// back, with the same errors for a file that cannot be opened.
std::optional<std::string> ReadWholeFileUpTo(const std::string& path, std::size_t maxSize);

// The path as the user should see it in an error: absolute.
std::string FullPath(const std::string& path);

} // namespace orv
