// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "core/whole_file.h"

#include "core/errors.h"
#include "core/file_descriptor.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

[[noreturn]] void FailToOpen(const std::string& path, const std::string& reason) {
    throw EFOpenError(FullPath(path), reason);
}

// The error number comes in by value, so later calls that change errno cannot alter the reason.
[[noreturn]] void FailToOpen(const std::string& path, int error) {
    FailToOpen(path, std::strerror(error));
}

} // namespace

std::string FullPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.string();
}

std::string ReadWholeFile(const std::string& path) {
    // Where size_t is as wide as off_t, no file size exceeds this limit, so the optional holds a
    // value.
    return *ReadWholeFileUpTo(path, std::numeric_limits<std::size_t>::max());
}

std::optional<std::string> ReadWholeFileUpTo(const std::string& path, std::size_t maxSize) {
    // O_NOCTTY keeps a terminal opened by mistake from becoming the controlling one before the
    // type check refuses it.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        FailToOpen(path, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        FailToOpen(path, errno);
    if (S_ISDIR(info.st_mode))
        FailToOpen(path, EISDIR);
    if (!S_ISREG(info.st_mode))
        FailToOpen(path, "It is not a regular file.");

    // With maxSize 10, a 10-byte file is still read and an 11-byte one is not.
    if (static_cast<std::uintmax_t>(info.st_size) > maxSize)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    // One read may return less than asked: for 10 bytes, 4 and then 6 bring got to 10.
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            FailToOpen(path, errno);
        if (n == 0)
            break; // the file shrank since it was opened
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes left unfilled when the file shrank.
    bytes.resize(got);
    return bytes;
}

} // namespace orv
