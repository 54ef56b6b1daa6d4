// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <vector>

namespace bench {

// Median, 99th percentile and maximum of a set of measurements.
struct Summary {
    double median = 0;
    double p99 = 0;
    double max = 0;
};

// The median of an even count is the mean of the two middle values; p99 is
// the nearest rank. An empty set gives zeros.
Summary Summarize(std::vector<double> values);
double Median(std::vector<double> values);

} // namespace bench
