// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Splitting stored configuration texts: any bytes, split at "," as a load
// does and at the first byte as delimiter. Fields never hold more bytes than
// the text, and there is at most one field more than the text has bytes.

#include "store/split_delimited.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> fields;
    for (const char delimiter : {',', size > 0 ? text[0] : ','}) {
        orv::SplitDelimited(delimiter, text, fields);
        std::size_t bytes = 0;
        for (const std::string& field : fields)
            bytes += field.size();
        if (bytes > size || fields.size() > size + 1)
            std::abort();
    }
    return 0;
}
