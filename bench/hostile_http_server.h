// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace bench {

// An HTTP server on 127.0.0.1 in a thread of its own, so that what it costs
// is not counted on the UI thread it is measured against. It reads each
// request whole and then answers:
// - Endless: status 200 with a chunked body that never ends (64 KiB chunks
//   of markup) until the client goes away;
// - Page: status 200 with the given page and its length.
class HostileHttpServer {
public:
    enum class Answer { Endless, Page };

    explicit HostileHttpServer(Answer answer, std::string page = {});
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;

    // The address of path on this server.
    std::string url(const std::string& path) const;
    // Body bytes sent so far.
    std::int64_t sent() const { return sent_; }

private:
    void run();
    void serve(int client);
    bool send(int client, const char* data, std::size_t size);

    const Answer answer_;
    const std::string page_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<std::int64_t> sent_ = 0;
    std::thread thread_;
};

} // namespace bench
