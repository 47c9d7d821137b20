// "Controleren op updates...": the maker publishes the number of the latest
// viewer as a text file on a web server; the check compares it with this
// program's own number (major * 1000000 + minor * 1000 + release).
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

namespace kv::app {

// Where the published number lives on the maker's server.
inline constexpr char kVersionFilePath[] = "/karvelin/versionviewer.txt";

// Fetches the published version text from `server` (scheme, host and port;
// the path is kVersionFilePath), always from the server itself, never from
// a cache. Nothing when the server cannot be reached, answers with an
// error status or takes longer than `timeoutMs`. Only the network is
// served meanwhile: no input reaches the program.
std::optional<QByteArray> FetchPublishedVersion(const QUrl& server, int timeoutMs = 15000);

// The message of the check for this program's number and the fetched text
// (nothing: the fetch failed).
QString VersionCheckMessage(int64_t programNumber, const std::optional<QByteArray>& published);

}  // namespace kv::app
