// The two engine implementations of Connection, opened by Connection::open.
// Internal to the data layer.
#pragma once

#include "platform/db/Connection.h"

#include <memory>

namespace db::engines {

std::unique_ptr<Connection> openSqlite(const ConnectParams& params);
std::unique_ptr<Connection> openPostgres(const ConnectParams& params);

}  // namespace db::engines
