// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "click_grid.h"

#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace bench {

std::vector<std::int64_t> Onsets(const std::vector<float>& samples, int rate) {
    std::vector<std::int64_t> onsets;
    std::int64_t silent = rate;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f) {
            if (silent >= rate / 100)
                onsets.push_back(static_cast<std::int64_t>(i));
            silent = 0;
        } else {
            ++silent;
        }
    }
    return onsets;
}

std::vector<PlacedClick> PairWithTicks(const std::vector<std::int64_t>& onsets,
                                       const std::vector<std::int64_t>& ticksNs,
                                       const std::vector<std::int64_t>& leadIns,
                                       std::int64_t intervalNs, double framesPerNs,
                                       double firstFrameNs) {
    std::vector<PlacedClick> placed;
    if (onsets.empty() || ticksNs.empty())
        return placed;
    const double window = 0.45 * double(intervalNs) * framesPerNs;
    auto frameOf = [&](std::int64_t ns) { return (double(ns) - firstFrameNs) * framesPerNs; };
    const auto leadIn = [&](std::size_t i) { return i < leadIns.size() ? leadIns[i] : 0; };
    const double shift =
        double(onsets.back()) - frameOf(ticksNs.back()) - double(leadIn(ticksNs.size() - 1));
    std::size_t j = 0;
    for (std::size_t i = 0; i < ticksNs.size(); ++i) {
        const std::int64_t tick = ticksNs[i];
        const double expected = frameOf(tick) + shift + double(leadIn(i));
        while (j < onsets.size() && double(onsets[j]) < expected - window)
            ++j;
        if (j < onsets.size() && std::fabs(double(onsets[j]) - expected) < window) {
            const auto beat = static_cast<std::int64_t>(
                std::llround(double(tick - ticksNs.front()) / double(intervalNs)));
            placed.push_back({beat, onsets[j] - leadIn(i)});
            ++j;
        }
    }
    return placed;
}

std::vector<PlacedClick> PlaceOnGrid(const std::vector<std::int64_t>& onsets,
                                     std::int64_t intervalFrames, int* stray) {
    *stray = 0;
    if (onsets.empty())
        return {};
    const std::int64_t last = onsets.back();
    // beat -> the onset nearest to its place
    std::map<std::int64_t, std::int64_t> byBeat;
    auto distance = [&](std::int64_t beat, std::int64_t frame) {
        return std::llabs(frame - last - beat * intervalFrames);
    };
    for (const std::int64_t frame : onsets) {
        const auto beat =
            static_cast<std::int64_t>(std::llround(double(frame - last) / double(intervalFrames)));
        const auto [place, added] = byBeat.try_emplace(beat, frame);
        if (!added) {
            ++*stray;
            if (distance(beat, frame) < distance(beat, place->second))
                place->second = frame;
        }
    }
    std::vector<PlacedClick> placed;
    const std::int64_t first = byBeat.begin()->first;
    for (const auto& [beat, frame] : byBeat)
        placed.push_back({beat - first, frame});
    return placed;
}

GridFigures Measure(const std::vector<PlacedClick>& clicks, std::int64_t intervalFrames) {
    GridFigures figures;
    figures.found = clicks.size();
    if (clicks.empty())
        return figures;
    figures.missingInside =
        clicks.back().beat - clicks.front().beat + 1 - static_cast<std::int64_t>(clicks.size());
    std::vector<double> errors, offsets;
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        offsets.push_back(double(clicks[i].frame - clicks[i].beat * intervalFrames));
        if (i > 0 && clicks[i].beat == clicks[i - 1].beat + 1)
            errors.push_back(
                std::fabs(double(clicks[i].frame - clicks[i - 1].frame - intervalFrames)));
    }
    const Summary summary = Summarize(errors);
    figures.intervalErrorMedian = summary.median;
    figures.intervalErrorP99 = summary.p99;
    figures.intervalErrorMax = summary.max;
    const double grid = Median(offsets);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (std::fabs(offsets[i] - grid) <= 1.0)
            continue;
        if (++figures.offGrid <= 10)
            figures.firstOffGrid.emplace_back(clicks[i].beat, offsets[i] - grid);
    }
    const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
    figures.spread = static_cast<std::int64_t>(*high - *low);
    const std::size_t ends = std::min<std::size_t>(10, offsets.size());
    figures.drift = Median({offsets.end() - static_cast<std::ptrdiff_t>(ends), offsets.end()}) -
                    Median({offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(ends)});
    return figures;
}

} // namespace bench
