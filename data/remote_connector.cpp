#include "data/remote_connector.h"

#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"

namespace kv::data {
namespace {
constexpr uint32_t kCannotConnect = 11280;
}

std::vector<std::string> NoRemoteConnector::DatabaseNames(const RemoteEndpoint& server,
                                                          const RemoteLogin&) {
  throw EngineError(kCannotConnect, {server.Name()});
}

std::unique_ptr<Session> NoRemoteConnector::OpenSession(const std::string&,
                                                        const RemoteEndpoint& server,
                                                        const RemoteLogin&) {
  throw EngineError(kCannotConnect, {server.Name()});
}

}  // namespace kv::data
