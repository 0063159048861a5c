/*
 * Serves map tiles to a test from inside its own process, driven by Qt signals, so nothing is
 * answered unless the event loop runs. Bytes gather per socket until a blank line completes a
 * request head, which is logged and then either answered or parked, depending on the hold flag.
 * Releasing answers what is parked; a connection that closes while parked is listed as closed
 * unanswered.
 */
#pragma once
// A tile server on 127.0.0.1 for the map tests: answers GET /{z}/{x}/{y}.png with a PNG of one
// colour per tile, cacheable, and records what it was asked. While holding it answers nothing, so a
// test can watch requests being aborted (their connections close unanswered).

#include <map>
#include <vector>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace zavix::platform::test {

// Lets a test work out the colour to expect. Channels stay within 20 to 219: z 1, x 2, y 3 gives
// red 133, green 46, blue 68.
inline QColor tileColour(int z, int x, int y) {
  return QColor((x * 53 + z * 7) % 200 + 20, (y * 71 + z * 13) % 200 + 20, (z * 29 + x * 5 + y * 3) % 200 + 20);
}

// PNG is lossless, so the decoded pixels keep the exact colour.
inline QByteArray tilePng(int z, int x, int y) {
  QImage image(256, 256, QImage::Format_RGB32);
  image.fill(tileColour(z, x, y));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class TileServer : public QObject {
 public:
  struct Request {
    QString path;
    QByteArray userAgent;
  };

  TileServer() {
    // Port 0 lets the system pick a free port, which urlTemplate then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One signal can stand for several waiting connections, so the queue is drained.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
          const auto it = held_.find(socket);
          if (it != held_.end()) {
            closedUnanswered.push_back(it->second);
            held_.erase(it);
          }
          buffers_.erase(socket);
          // Deletion is deferred because this runs inside the socket's own signal.
          socket->deleteLater();
        });
      }
    });
  }

  ~TileServer() override {
    // The sockets' handlers use the members, which go before the sockets would.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
      // Cut off first, because deleting a connected socket can emit disconnected and run the
      // handler above.
      socket->disconnect(this);
      delete socket;
    }
  }

  bool listening() const { return server_.isListening(); }
  QString urlTemplate() const {
    return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(server_.serverPort());
  }
  int heldCount() const { return static_cast<int>(held_.size()); }

  // Answers everything held and everything asked from now on.
  void release() {
    hold = false;
    // Emptied before answering, so a socket that closes afterwards is not counted as unanswered.
    auto held = std::move(held_);
    held_.clear();
    for (const auto& [socket, path] : held) answer(socket, path);
  }

  bool hold = false;
  std::vector<Request> requests;
  std::vector<QString> closedUnanswered;  // paths whose connection closed before an answer

 private:
  void readFrom(QTcpSocket* socket) {
    // A head may arrive in pieces, or several at once: the remainder waits here for the next read.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    for (;;) {
      const qsizetype end = buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = buffer.left(end);
      buffer.remove(0, end + 4);
      const QList<QByteArray> lines = head.split('\n');
      // value() yields an empty string for a missing part, so a malformed request line ends in a
      // 404.
      const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
      Request r;
      r.path = QString::fromLatin1(requestLine.value(1));
      for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "user-agent") r.userAgent = line.mid(colon + 1).trimmed();
      }
      // Logged before the hold check, so parked requests appear here too.
      requests.push_back(r);
      if (hold)
        held_[socket] = r.path;
      else
        answer(socket, r.path);
    }
  }

  void answer(QTcpSocket* socket, const QString& path) {
    static const QRegularExpression tile(QStringLiteral("^/(\\d+)/(\\d+)/(\\d+)\\.png$"));
    const auto m = tile.match(path);
    QByteArray response;
    if (m.hasMatch()) {
      const QByteArray body = tilePng(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
      response = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=86400\r\n"
                 "Last-Modified: Tue, 01 Dec 2026 00:00:00 GMT\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body;
    } else {
      response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    }
    // The connection stays open; Content-Length tells the client where the answer ends.
    socket->write(response);
  }

  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffers_;
  std::map<QTcpSocket*, QString> held_;
};

}  // namespace zavix::platform::test
