// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace bench {

// Frames at which sound begins after at least 10 ms of exact silence, in a
// mono recording at rate frames per second (between clicks a metronome's
// stream carries exact zeros).
std::vector<std::int64_t> Onsets(const std::vector<float>& samples, int rate);

// One click found in a recording: its place on the beat grid (beat k of the
// run) and the frame where it begins.
struct PlacedClick {
    std::int64_t beat = 0;
    std::int64_t frame = 0;
};

// Pairs each tick of a program that reports its nominal times (steady clock,
// ns) with the onset nearest to where the last pair of the run puts it
// (within 0.45 of the interval, so that a click moved off the grid is still
// found and counted off it): the end of a run is settled, its first clicks
// may wait for the server. framesPerNs and firstFrameNs map a nominal time to
// a frame of the recording. Each tick's note has its own lead-in (frames from
// where the note starts to its onset in the recording, leadIns, 0 where not
// given); a placed click's frame is where its note starts.
std::vector<PlacedClick> PairWithTicks(const std::vector<std::int64_t>& onsets,
                                       const std::vector<std::int64_t>& ticksNs,
                                       const std::vector<std::int64_t>& leadIns,
                                       std::int64_t intervalNs, double framesPerNs,
                                       double firstFrameNs);

// Places onsets of a program that reports nothing (the peer) on a grid of
// intervalFrames, counted back from the last onset; an onset that falls on a
// beat already taken is left out and counted in stray.
std::vector<PlacedClick> PlaceOnGrid(const std::vector<std::int64_t>& onsets,
                                     std::int64_t intervalFrames, int* stray);

// What one run's clicks show, in frames unless named otherwise.
struct GridFigures {
    std::size_t found = 0;
    // Beats between the first and the last click found that have no click.
    std::int64_t missingInside = 0;
    // |frames between two clicks of consecutive beats - intervalFrames|.
    double intervalErrorMedian = 0, intervalErrorP99 = 0, intervalErrorMax = 0;
    // Offset of a click = its frame - beat x intervalFrames; the run's grid is
    // the median offset. Clicks more than one frame from it are off the grid.
    std::int64_t offGrid = 0;
    // The first ten of them: beat, and frames from the grid.
    std::vector<std::pair<std::int64_t, double>> firstOffGrid;
    std::int64_t spread = 0; // max - min offset
    // Median offset of the last ten clicks - of the first ten.
    double drift = 0;
};

GridFigures Measure(const std::vector<PlacedClick>& clicks, std::int64_t intervalFrames);

} // namespace bench
