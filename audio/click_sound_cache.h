// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/click_rendering.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace orv {

// Rendered notes, each rendered once on a worker thread of its own and kept
// while there is room: at most budgetBytes (the least recently played go
// first; a sound still playing stays alive with its player until it ends).
// Once the worker has had nothing to do for ReleaseAfter, the rendering lets
// go of what it holds (the helper process or the loaded SoundFont).
//
// Threads: every public function may be called from any thread and returns
// at once, except waitIdle() and the destructor, which wait for the render in
// progress (a few ms; the first render also loads the SoundFont, about 50 ms).
// Callbacks given to renderThen() run on the worker thread.
class ClickSoundCache {
public:
    using Sound = std::shared_ptr<const ClickSound>;
    using Then = std::function<void(Sound)>;

    static constexpr std::chrono::milliseconds ReleaseAfter{2000};

    ClickSoundCache(std::unique_ptr<ClickRendering> rendering, std::size_t budgetBytes);
    ~ClickSoundCache();
    ClickSoundCache(const ClickSoundCache&) = delete;
    ClickSoundCache& operator=(const ClickSoundCache&) = delete;

    // Starts loading the SoundFont on the worker, so that the first note does
    // not wait for it.
    void preload();
    // The rendered sound when there is one (and marks it recently played).
    Sound find(const ClickKey& key);
    // Renders the note before any render asked for ahead, then calls then with
    // it (nothing for velocity 0 or without a SoundFont).
    void renderThen(const ClickKey& key, Then then);
    // Renders the note when the worker has nothing more urgent to do.
    void prefetch(const ClickKey& key);
    // Waits until every render asked for so far is done.
    void waitIdle();

    std::size_t bytes() const;
    std::size_t count() const;

private:
    struct Job {
        ClickKey key;
        Then then;
        bool load = false;
    };
    struct Entry {
        Sound sound;
        std::list<ClickKey>::iterator recent;
    };

    void run();
    void store(const ClickKey& key, const Sound& sound);

    const std::unique_ptr<ClickRendering> renderer_;
    const std::size_t budget_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    bool holding_ = false; // the rendering has been used since its last release
    std::map<ClickKey, Entry> sounds_;
    std::list<ClickKey> recent_; // most recently played first
    std::size_t bytes_ = 0;

    std::thread worker_;
};

} // namespace orv
