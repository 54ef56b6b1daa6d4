#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the update check's tests, in the
// test's own thread: it records every request it receives and answers each
// path from a table. With a TLS configuration it serves HTTPS.

#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <optional>
#include <vector>

namespace orv::test {

class TestHttpServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Accept the request and never answer it.
        bool silent = false;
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

    // Stops listening: a connection is refused from now on.
    void stop() { server_->close(); }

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

    static void respond(QTcpSocket& socket, const Response& response) {
        if (response.silent)
            return;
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
    int connections_ = 0;
};

} // namespace orv::test
