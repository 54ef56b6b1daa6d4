// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the update check's tests, in the
// test's own thread: it records every request it receives and answers each
// path from a table. With a TLS configuration it serves HTTPS. An endless
// answer is written by a thread of its own, as fast as the client takes it,
// so that only the client's reading holds it back.

#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orv::test {

class TestHttpServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Accept the request and leave it unanswered until answerHeld().
        bool held = false;
        // Non-empty: the answer has no length and never ends: the body and
        // then this again and again, until the client goes away (plain HTTP
        // only). In chunked transfer coding, or else with the connection's
        // end as the answer's end.
        QByteArray endlessChunk;
        bool chunked = true;
        // The test's thread, which is also the window's, is kept busy from the
        // start of the endless answer until the client stops taking it or
        // BusyLimit bytes went out.
        bool busyWhileSending = false;
    };

    static constexpr qint64 BusyLimit = qint64{64} << 20;

    // What the writer of an endless answer has done so far.
    struct Endless {
        // Bytes of the answer's content the client's side took, chunk
        // framing not counted.
        qint64 sent = 0;
        // The client closed the connection.
        bool closed = false;
        // What the client took while the test's thread was kept busy.
        qint64 sentWhileBusy = 0;
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray raw;
    };

    explicit TestHttpServer(std::optional<QSslConfiguration> tls = std::nullopt) {
        if (tls) {
            auto ssl = std::make_unique<QSslServer>();
            ssl->setSslConfiguration(*tls);
            server_ = std::move(ssl);
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        server_->listen(QHostAddress::LocalHost);
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(),
                         [this] { acceptAll(); });
        tls_ = tls.has_value();
    }

    // The address of path on this server.
    QString url(const QString& path) const {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(server_->serverPort())
            .arg(path);
    }

    // The port it listens on.
    quint16 port() const { return server_->serverPort(); }

    // Answers path from now on.
    void answer(const QByteArray& path, Response response) { routes_[path] = std::move(response); }

    // An answer with status 200 and this body.
    void answer(const QByteArray& path, const QByteArray& body) {
        answer(path, WithStatus(200, body));
    }

    static Response WithStatus(int status, const QByteArray& body) {
        Response response;
        response.status = status;
        response.body = body;
        return response;
    }

    ~TestHttpServer() {
        for (const auto& writer : writers_) {
            writer->stop = true;
            ::shutdown(writer->fd, SHUT_RDWR);
        }
        for (const auto& writer : writers_) {
            writer->thread.join();
            ::close(writer->fd);
        }
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // Answers every request held so far.
    void answerHeld(const Response& response) {
        for (const QPointer<QTcpSocket>& socket : std::exchange(held_, {})) {
            if (socket)
                respond(*socket, response);
        }
    }

    // Stops listening: a connection is refused from now on.
    void stop() { server_->close(); }

    // The first endless answer's writer so far (none before it started).
    Endless endless() const {
        if (writers_.empty())
            return {};
        const auto& writer = *writers_.front();
        return {writer.sent.load(), writer.closed.load(), writer.sentWhileBusy};
    }

    const std::vector<Request>& requests() const { return requests_; }
    int connections() const { return connections_; }

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray received;
    };

    void acceptAll() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            ++connections_;
            auto connection = std::make_shared<Connection>(Connection{socket, {}});
            QObject::connect(socket, &QIODevice::readyRead, socket,
                             [this, connection] { read(*connection); });
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            read(*connection);
        }
    }

    void read(Connection& connection) {
        if (!connection.socket)
            return;
        connection.received += connection.socket->readAll();
        const qsizetype end = connection.received.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = connection.received.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] =
                    lines[i].mid(colon + 1).trimmed();
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (connection.received.size() < end + 4 + length)
            return;
        request.body = connection.received.mid(end + 4, length);
        request.raw = connection.received.left(end + 4 + length);
        connection.received.remove(0, end + 4 + length);
        requests_.push_back(request);
        respond(*connection.socket, routes_.value(request.path, WithStatus(404, "Not found")));
    }

    // Writes an endless answer on a descriptor of its own, so that the
    // socket object in the test's thread may close its own at any time.
    struct EndlessWriter {
        int fd = -1;
        std::atomic<bool> stop = false;
        std::atomic<qint64> sent = 0;
        std::atomic<bool> closed = false;
        // How long (ms) the client's side has been full without taking more.
        std::atomic<qint64> fullFor = 0;
        qint64 sentWhileBusy = 0;
        std::mutex mutex;
        std::condition_variable progressed;
        std::thread thread;

        void notify() {
            { const std::lock_guard lock(mutex); }
            progressed.notify_all();
        }

        // Sends all of bytes; false when the client went away or the server
        // is stopping.
        bool send(const QByteArray& bytes, bool content) {
            using Clock = std::chrono::steady_clock;
            qsizetype done = 0;
            auto fullSince = Clock::now();
            while (done < bytes.size()) {
                if (stop)
                    return false;
                const ssize_t n =
                    ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    done += n;
                    if (content)
                        sent += n;
                    fullFor = 0;
                    fullSince = Clock::now();
                    notify();
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    return false;
                pollfd wait{fd, POLLOUT, 0};
                ::poll(&wait, 1, 10);
                fullFor =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - fullSince)
                        .count();
                notify();
            }
            return true;
        }

        void run(const QByteArray& head, const QByteArray& first, const QByteArray& chunk,
                 bool chunked) {
            const auto content = [&](const QByteArray& data) {
                if (!chunked)
                    return send(data, true);
                return send(QByteArray::number(data.size(), 16) + "\r\n", false) &&
                       send(data, true) && send(QByteArrayLiteral("\r\n"), false);
            };
            bool ok = send(head, false);
            if (ok && !first.isEmpty())
                ok = content(first);
            while (ok)
                ok = content(chunk);
            closed = !stop;
            notify();
        }

        // Blocks the calling thread until this writer has sent limit bytes,
        // or has found the client's side full for quiet (the client stopped
        // reading), or the client went away.
        void waitUntilSentOrHeldBack(qint64 limit, std::chrono::milliseconds quiet) {
            std::unique_lock lock(mutex);
            progressed.wait(
                lock, [&] { return sent >= limit || closed || fullFor.load() >= quiet.count(); });
            sentWhileBusy = sent;
        }
    };

    void startEndless(QTcpSocket& socket, const Response& response) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        head += "Content-Type: text/html\r\n";
        head += response.chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        head += "\r\n";
        auto writer = std::make_unique<EndlessWriter>();
        writer->fd = ::fcntl(static_cast<int>(socket.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        EndlessWriter* w = writer.get();
        w->thread =
            std::thread([w, head, first = response.body, chunk = response.endlessChunk,
                         chunked = response.chunked] { w->run(head, first, chunk, chunked); });
        writers_.push_back(std::move(writer));
        if (response.busyWhileSending)
            w->waitUntilSentOrHeldBack(BusyLimit, std::chrono::milliseconds(300));
    }

    void respond(QTcpSocket& socket, const Response& response) {
        if (response.held) {
            held_.emplace_back(&socket);
            return;
        }
        if (!response.endlessChunk.isEmpty()) {
            startEndless(socket, response);
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        out += "Content-Type: text/html\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        out += "\r\n" + response.body;
        socket.write(out);
        socket.disconnectFromHost();
    }

    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    QMap<QByteArray, Response> routes_;
    std::vector<Request> requests_;
    std::vector<QPointer<QTcpSocket>> held_;
    int connections_ = 0;
    std::vector<std::unique_ptr<EndlessWriter>> writers_;
};

} // namespace orv::test
