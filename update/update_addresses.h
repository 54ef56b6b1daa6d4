// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

namespace orv {

// The update service the check posts to, and the new program file a "YES"
// sends the user to. Set when the program is built (ORVANTO_UPDATE_URL,
// ORVANTO_DOWNLOAD_URL); nothing at run time changes them.
const char* UpdateServiceUrl();
const char* DownloadUrl();

} // namespace orv
