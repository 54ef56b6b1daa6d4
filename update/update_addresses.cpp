// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "update/update_addresses.h"

namespace orv {

const char* UpdateServiceUrl() {
    return ORVANTO_UPDATE_URL;
}

const char* DownloadUrl() {
    return ORVANTO_DOWNLOAD_URL;
}

} // namespace orv
