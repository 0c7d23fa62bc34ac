/*
 * Supplies databases for tests on both engines: connection settings and disposable names on the
 * PostgreSQL server, and freshly built SQLite books. MadeDatabases keeps one administrative
 * connection open for its whole life, and its destructor uses it to drop each name it handed out.
 * The SQLite builders create the schema, upgrade it and then let the caller add rows.
 */
#include "tests/support/ServerDatabases.h"

#include "core/store/DBUpgrade.h"
#include "core/store/Schema.h"
#include "platform/db/Dialect.h"
#include "platform/secrets/Password.h"
#include "platform/secrets/Random.h"
#include "tests/support/PgTestServer.h"

#include <gtest/gtest.h>

namespace testsupport {

TMMConnectionSettings PgServerSettings(const std::filesystem::path& dataFolder) {
  const PgParams server = pgServerParams();
  TMMConnectionSettings s;
  s.InitConn();
  s.EngineType = etSQLServer;
  s.ConnectionType = dbctServer;
  s.DataFolder = dataFolder;
  // Without server parameters, the server name and user stay as InitConn left them.
  if (!server.empty()) {
    s.ServerName = server.at("host") + ":" + server.at("port");
    s.SQLUsr = server.at("user");
  }
  return s;
}

MadeDatabases::MadeDatabases() {
  db::ConnectParams p;
  p.engine = db::Engine::PostgreSQL;
  p.pg = pgServerParams();
  admin_ = db::Connection::open(p);
}

MadeDatabases::~MadeDatabases() {
  for (const std::string& n : names_) {
    // Caught per name, so one failed drop fails the test but neither escapes the destructor nor
    // keeps the remaining databases from being dropped.
    try {
      admin_->execRaw("DROP DATABASE IF EXISTS " + db::quoteIdentifier(n) + " WITH (FORCE)");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "cannot drop " << n << ": " << e.what();
    }
  }
}

std::string MadeDatabases::newName(std::string_view stem) {
  // Recorded before any database exists under it; IF EXISTS in the destructor covers a name that
  // was never used.
  names_.push_back(std::string(stem) + "_" + secrets::randomHex(4));
  return names_.back();
}

bool MadeDatabases::exists(const std::string& name) {
  return !admin_->query("SELECT 1 FROM pg_database WHERE datname = :n", {{"n", name}}).empty();
}

std::filesystem::path MakeSqliteBooks(const std::filesystem::path& folder,
                                      const std::function<void(db::Connection&)>& fill) {
  const std::filesystem::path file = folder / ("books_" + secrets::randomHex(4) + ".db");
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = file;
  p.create = true;
  auto conn = OpenAccountingConnection(p);
  CreateAccountingSchema(*conn);
  UpgradeDB(*conn);
  if (fill) fill(*conn);
  // Leaving write-ahead mode merges the log into the main file. It comes after `fill`, so the
  // caller's rows are in that file too.
  conn->queryRaw("PRAGMA journal_mode=DELETE");
  return file;
}

std::filesystem::path MakeSqliteBooksWithAdmin(const std::filesystem::path& folder, const std::string& password,
                                               const std::function<void(db::Connection&)>& fill) {
  return MakeSqliteBooks(folder, [&](db::Connection& c) {
    // Inserted before the caller's `fill`, which may therefore refer to user 2. 4095 sets the
    // lowest twelve bits of Features.
    c.exec("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (2, 1, 'Admin', :p, 4095)",
           {{"p", secrets::hashPassword(password)}});
    if (fill) fill(c);
  });
}

}  // namespace testsupport
