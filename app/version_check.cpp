#include "app/version_check.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace kv::app {

namespace {

// A version number is a few digits; anything longer is not our file.
constexpr qint64 kMaxBodyBytes = 4096;

}  // namespace

std::optional<QByteArray> FetchPublishedVersion(const QUrl& server, int timeoutMs) {
  QUrl url = server;
  url.setPath(kVersionFilePath);
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) return std::nullopt;

  // The system's proxy settings, as a browser would use them.
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, "Karvelin_Viewer");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setTransferTimeout(timeoutMs);
  QNetworkReply* reply = network.get(request);

  QEventLoop loop;
  bool tooLarge = false;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
    if (received > kMaxBodyBytes) {
      tooLarge = true;
      reply->abort();
    }
  });
  QTimer::singleShot(timeoutMs, &loop, [reply] { reply->abort(); });
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

  std::optional<QByteArray> body;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // The loop also ends when the program quits: only a finished reply counts.
  if (reply->isFinished() && reply->error() == QNetworkReply::NoError && !tooLarge && status < 400)
    body = reply->readAll().left(kMaxBodyBytes);
  delete reply;
  return body;
}

QString VersionCheckMessage(int64_t programNumber, const std::optional<QByteArray>& published) {
  const QString failed = "Het is niet gelukt om de versie informatie op te halen!";
  if (!published) return failed;
  // A file saved with a line break after the number is still that number.
  QByteArray text = published->trimmed();
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);  // saved as UTF-8 with a mark
  bool ok = false;
  const qlonglong number = text.toLongLong(&ok);
  if (!ok) return failed;
  return number > programNumber ? QString("Er is een nieuwe versie beschikbaar!")
                                : QString("U gebruikt de laatste versie!");
}

}  // namespace kv::app
