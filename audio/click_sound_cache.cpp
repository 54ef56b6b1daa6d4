// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "audio/click_sound_cache.h"

#include <algorithm>

namespace orv {

ClickSoundCache::ClickSoundCache(std::unique_ptr<ClickRendering> rendering, std::size_t budgetBytes)
    : renderer_(std::move(rendering))
    , budget_(budgetBytes)
    , worker_([this] { run(); }) {}

ClickSoundCache::~ClickSoundCache() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    changed_.notify_all();
    worker_.join();
}

void ClickSoundCache::preload() {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({{}, nullptr, true});
    }
    changed_.notify_all();
}

ClickSoundCache::Sound ClickSoundCache::find(const ClickKey& key) {
    std::lock_guard lock(mutex_);
    const auto it = sounds_.find(key);
    if (it == sounds_.end())
        return nullptr;
    recent_.splice(recent_.begin(), recent_, it->second.recent);
    return it->second.sound;
}

void ClickSoundCache::renderThen(const ClickKey& key, Then then) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_front({key, std::move(then)});
    }
    changed_.notify_all();
}

void ClickSoundCache::prefetch(const ClickKey& key) {
    {
        std::lock_guard lock(mutex_);
        if (sounds_.contains(key) || std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& job) {
                return !job.load && job.key == key;
            }))
            return;
        jobs_.push_back({key, nullptr});
    }
    changed_.notify_all();
}

void ClickSoundCache::waitIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return (jobs_.empty() && !busy_) || stopping_; });
}

std::size_t ClickSoundCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t ClickSoundCache::count() const {
    std::lock_guard lock(mutex_);
    return sounds_.size();
}

void ClickSoundCache::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto ready = [this] { return !jobs_.empty() || stopping_; };
        if (holding_ && !changed_.wait_for(lock, ReleaseAfter, ready)) {
            holding_ = false;
            lock.unlock();
            renderer_->release();
            lock.lock();
            continue;
        }
        changed_.wait(lock, ready);
        if (stopping_)
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        const auto found = sounds_.find(job.key);
        Sound sound = found != sounds_.end() ? found->second.sound : nullptr;
        const bool render = !job.load && !sound;
        lock.unlock();
        if (job.load)
            renderer_->load();
        else if (render)
            sound = renderer_->render(job.key);
        lock.lock();
        holding_ = holding_ || job.load || render;
        if (render && sound)
            store(job.key, sound);
        if (job.then) {
            lock.unlock();
            job.then(sound);
            lock.lock();
        }
        busy_ = false;
        changed_.notify_all();
    }
}

void ClickSoundCache::store(const ClickKey& key, const Sound& sound) {
    recent_.push_front(key);
    sounds_[key] = Entry{sound, recent_.begin()};
    bytes_ += sound->bytes();
    while (bytes_ > budget_ && recent_.size() > 1) {
        const auto oldest = sounds_.find(recent_.back());
        bytes_ -= oldest->second.sound->bytes();
        sounds_.erase(oldest);
        recent_.pop_back();
    }
}

} // namespace orv
