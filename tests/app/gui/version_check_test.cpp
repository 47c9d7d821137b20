// The version check against a web server of the test's own on 127.0.0.1.
#include "app/version_check.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <optional>

using namespace kv::app;

namespace {

// Answers every request with one fixed status and body, or not at all.
class PublishedVersionServer : public QObject {
 public:
  // Status line sent after "HTTP/1.1 "; a test changes it before fetching, for example to "404 Not
  // Found" to make the server refuse.
  QByteArray status = "200 OK";
  QByteArray body;
  // When false, requests are read but never answered, so the client has to give up on its own time
  // limit.
  bool answer = true;
  // The complete header block of the last answered request, kept so the tests can check the path
  // and headers the fetch sent.
  QByteArray lastRequest;

  PublishedVersionServer() {
    // Port 0 lets the system choose a free port; Url() reads the chosen port back through
    // serverPort().
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // Takes every pending connection in turn, because one newConnection signal can stand for
      // several.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // Bytes pile up over readyRead calls until the blank line that ends the HTTP headers has
          // arrived; request_ is shared by all sockets of this server.
          request_ += socket->readAll();
          if (!request_.contains("\r\n\r\n") || !answer) return;
          lastRequest = request_;
          request_.clear();
          // Content-Length comes from body.size(), and Connection: close is sent, so the client
          // knows where the answer ends.
          socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QUrl Url() const { return QUrl(QString("http://127.0.0.1:%1").arg(server_.serverPort())); }
  // Closing the listener makes later connections to a URL saved earlier fail, which stands for an
  // unreachable server.
  void Stop() { server_.close(); }

 private:
  QTcpServer server_;
  QByteArray request_;
};

}  // namespace

class VersionCheckTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The test's server is local: a proxy of the machine must not stand
    // between.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy"})
      qunsetenv(name);
  }

  void messages_data() {
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<QByteArray>("published");
    QTest::addColumn<QString>("message");
    const QString latest = "U gebruikt de laatste versie!";
    const QString newer = "Er is een nieuwe versie beschikbaar!";
    const QString failed = "Het is niet gelukt om de versie informatie op te halen!";
    QTest::newRow("same") << true << QByteArray("2001004") << latest;
    QTest::newRow("newer") << true << QByteArray("2001005") << newer;
    // A published number below the running version still gives the "latest version" text, not the
    // "new version" one.
    QTest::newRow("older test build") << true << QByteArray("2000999") << latest;
    // A trailing CR LF after the number is accepted and compared as the number alone.
    QTest::newRow("line break after it") << true << QByteArray("2001005\r\n") << newer;
    QTest::newRow("empty body") << true << QByteArray() << failed;
    QTest::newRow("no number") << true << QByteArray("<html>") << failed;
    QTest::newRow("not fetched") << false << QByteArray() << failed;
  }

  // For program version 2.1.4 (2001004, whatever the build).
  void messages() {
    QFETCH(bool, fetched);
    QFETCH(QByteArray, published);
    QFETCH(QString, message);
    std::optional<QByteArray> body;
    // An empty optional stands for a fetch that returned nothing; the published column is ignored
    // in that row.
    if (fetched) body = published;
    QCOMPARE(VersionCheckMessage(2001004, body), message);
  }

  void fetchesTheFileFromTheServer() {
    PublishedVersionServer server;
    server.body = "2001005";
    QCOMPARE(FetchPublishedVersion(server.Url()), std::optional<QByteArray>("2001005"));
    // The fetch appends a fixed path to the given server URL and sends an HTTP/1.1 GET.
    QVERIFY(server.lastRequest.startsWith("GET /karvelin/versionviewer.txt HTTP/1.1\r\n"));
    QVERIFY(server.lastRequest.contains("User-Agent: Karvelin_Viewer\r\n"));
  }

  // Every way of not getting the number is a failed fetch, never a hang.
  void failures() {
    {
      PublishedVersionServer server;
      server.status = "404 Not Found";
      server.body = "Not Found";
      QVERIFY(!FetchPublishedVersion(server.Url()));
    }
    {
      PublishedVersionServer server;
      // The test expects a body this large to count as a failed fetch, even though it is all
      // digits.
      server.body = QByteArray(100000, '9');  // not a version file
      QVERIFY(!FetchPublishedVersion(server.Url()));
    }
    {
      PublishedVersionServer server;
      QUrl url = server.Url();
      server.Stop();
      QVERIFY(!FetchPublishedVersion(url));
    }
    {
      PublishedVersionServer server;
      server.answer = false;
      QElapsedTimer timer;
      timer.start();
      // The second argument sets a shorter limit; the timer then checks that a server that never
      // answers ends the fetch well inside 5000 ms.
      QVERIFY(!FetchPublishedVersion(server.Url(), 500));
      QVERIFY(timer.elapsed() < 5000);
    }
    // A URL that is not http fails without any server involved.
    QVERIFY(!FetchPublishedVersion(QUrl("file:///etc")));
  }
};

QTEST_GUILESS_MAIN(VersionCheckTest)
#include "version_check_test.moc"
