// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstddef>

namespace orv {

// Reads exactly size bytes from the descriptor, going on after a signal;
// false when it ends or fails first.
bool ReadFully(int fd, void* data, std::size_t size);

// Writes exactly size bytes to the descriptor, going on after a signal;
// false when it fails first.
bool WriteFully(int fd, const void* data, std::size_t size);

} // namespace orv
