// Running the PostgreSQL client tools (pg_dump, pg_restore) for a database
// of the server engine.
//
// Invariants:
//  1. The tool is started with an argument vector, never through a shell;
//     where it connects comes from PGHOST, PGPORT, PGDATABASE, PGUSER (never
//     read as a connection string), and any PG* variable of our own
//     environment is left out, so only the given parameters apply.
//  2. A password reaches the tool only through a temporary password file of
//     mode 0600, deleted when the tool has ended; never on a command line or
//     in the environment.
//  3. A cancelled run ends the tool (SIGTERM to the child we started) and
//     reports failure.
#pragma once

#include "platform/db/Connection.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PgToolResult {
  bool ok = false;
  bool cancelled = false;
  int exitCode = -1;
  std::string error;  // the tool's standard error (cut to a few KB), or why it could not run
};

// The tool's program: the newest /usr/lib/postgresql/<version>/bin/<name>,
// else <name> found on PATH; nullopt when there is none.
std::optional<std::filesystem::path> FindPgTool(std::string_view name);

// Runs the PostgreSQL tool `name` with `args` against the server and
// database of `params` (a PostgreSQL ConnectParams). `cancelled` is polled
// while it runs. Never throws.
PgToolResult RunPgTool(std::string_view name, const std::vector<std::string>& args, const db::ConnectParams& params,
                       const std::function<bool()>& cancelled = {});
