// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orv::testing {

// A listening Unix socket at path with nothing behind it (a sound server's
// socket without the server), closed and removed when it goes.
class BoundSocket {
public:
    explicit BoundSocket(const QString& path)
        : fd_(socket(AF_UNIX, SOCK_STREAM, 0))
        , name_(QFile::encodeName(path)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name_.constData(),
                    std::min(sizeof(address.sun_path) - 1, std::size_t(name_.size())));
        bound_ = fd_ >= 0 &&
                 bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                 listen(fd_, 1) == 0;
    }
    ~BoundSocket() {
        if (fd_ >= 0)
            ::close(fd_);
        if (bound_)
            unlink(name_.constData());
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool bound() const { return bound_; }

private:
    int fd_;
    QByteArray name_;
    bool bound_ = false;
};

} // namespace orv::testing
