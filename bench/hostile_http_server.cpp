// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "hostile_http_server.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr int PollMs = 100;
constexpr std::size_t ChunkBytes = 64 * 1024;

bool Wait(int fd, short events) {
    pollfd watched{fd, events, 0};
    return poll(&watched, 1, PollMs) == 1;
}

} // namespace

HostileHttpServer::HostileHttpServer(Answer answer, std::string page)
    : answer_(answer)
    , page_(std::move(page)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) < 0 ||
        listen(listener_, 8) < 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

HostileHttpServer::~HostileHttpServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string HostileHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HostileHttpServer::run() {
    while (!stopping_) {
        if (!Wait(listener_, POLLIN))
            continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        serve(client);
        ::close(client);
    }
}

bool HostileHttpServer::send(int client, const char* data, std::size_t size) {
    while (size > 0) {
        if (stopping_)
            return false;
        if (!Wait(client, POLLOUT))
            continue;
        const ssize_t n = ::send(client, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void HostileHttpServer::serve(int client) {
    // The request: its header block and as many body bytes as it announces.
    std::string request;
    std::size_t end = std::string::npos;
    std::size_t length = 0;
    while (!stopping_) {
        if (end != std::string::npos && request.size() >= end + 4 + length)
            break;
        if (!Wait(client, POLLIN))
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
        if (end == std::string::npos && (end = request.find("\r\n\r\n")) != std::string::npos) {
            const std::size_t field = request.find("Content-Length:");
            if (field != std::string::npos && field < end)
                length = std::stoul(request.substr(field + 15));
        }
    }
    if (answer_ == Answer::Page) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                 std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n";
        if (send(client, head.data(), head.size()) && send(client, page_.data(), page_.size()))
            sent_ += static_cast<std::int64_t>(page_.size());
        return;
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n";
    if (!send(client, head.data(), head.size()))
        return;
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", ChunkBytes);
    std::string chunk = size;
    for (std::size_t i = 0; i < ChunkBytes / 8; ++i)
        chunk += "<p>more ";
    chunk += "\r\n";
    while (send(client, chunk.data(), chunk.size()))
        sent_ += static_cast<std::int64_t>(ChunkBytes);
}

} // namespace bench
