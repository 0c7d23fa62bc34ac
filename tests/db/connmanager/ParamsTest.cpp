// Connection parameters built by the manager (credentials only where they
// belong, never in the description), private connections that fail silently,
// and the comment stripper of SQL scripts.
#include "tests/db/connmanager/ConnManagerFixture.h"

#include <optional>
#include <string>
#include <vector>

namespace connmanager {
namespace {

// Keeps a missing key apart from one with an empty value. The difference matters to the cases
// below, where a parameter has to be left out entirely and not passed as empty text.
std::optional<std::string> keyOf(const db::ConnectParams& p, const std::string& key) {
  auto it = p.pg.find(key);
  if (it == p.pg.end()) return std::nullopt;
  return it->second;
}

TEST(ConnManagerParams, CredentialsOnlyWithoutIntegratedSecurity) {
  struct Case {
    const char* label;
    const char* server;
    const char* user;
    bool integrated;
    const char* password;
    // nullopt means that the key must not be in the parameters at all.
    std::optional<std::string> host, port, userKey, passwordKey;
  };
  // The server text is split into host and port: "db.example:6543" gives "db.example" and "6543",
  // and without a port the key is left out. For "[::1]:5433" the brackets mark where the address
  // ends, so its own colons do not count, and they are dropped from the host. An empty user or
  // password is omitted just as integrated security omits both.
  const Case cases[] = {
      {"login with user and password", "db.example:6543", "clerk", false, "s3cret", "db.example", "6543", "clerk",
       "s3cret"},
      {"integrated security drops both", "db.example:6543", "clerk", true, "s3cret", "db.example", "6543",
       std::nullopt, std::nullopt},
      {"integrated, no port", "db.example", "clerk", true, "s3cret", "db.example", std::nullopt, std::nullopt,
       std::nullopt},
      {"empty password left to libpq", "db.example", "clerk", false, "", "db.example", std::nullopt, "clerk",
       std::nullopt},
      {"bracketed IPv6 with port", "[::1]:5433", "", false, "", "::1", "5433", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const db::ConnectParams p = TQELAdoConnection::GetSQLConnectionStr(c.server, c.user, c.integrated, "books",
                                                                       c.password);
    EXPECT_EQ(p.engine, db::Engine::PostgreSQL);
    EXPECT_EQ(keyOf(p, "dbname"), "books");
    EXPECT_EQ(keyOf(p, "host"), c.host);
    EXPECT_EQ(keyOf(p, "port"), c.port);
    EXPECT_EQ(keyOf(p, "user"), c.userKey);
    EXPECT_EQ(keyOf(p, "password"), c.passwordKey);
  }
}

// The description is empty both without settings and with settings whose engine is etNone. Once an
// engine is set it names server and database, which a user needs to recognise the connection, but
// neither user nor password.
TEST(ConnManagerParams, DescriptionNeverHoldsCredentials) {
  TUniMainModule module;
  TQELAdoConnection manager(module);
  EXPECT_EQ(manager.GetSpecificConnection(), "") << "no settings yet";

  manager.ConnectionSettings = std::make_unique<TMMConnectionSettings>();
  // A reference to the object the manager owns: the assignments below change what the manager sees
  // without handing it new settings.
  TMMConnectionSettings& s = *manager.ConnectionSettings;
  s.InitConn();
  EXPECT_EQ(manager.GetSpecificConnection(), "") << "etNone";
  s.EngineType = etSQLServer;
  s.ServerName = "db.example:6543";
  s.DatabaseName = "books";
  s.SQLUsr = "clerk_user";
  s.SQlpasswrd = "s3cret-pass";
  const std::string d = manager.GetSpecificConnection();
  EXPECT_NE(d.find("db.example:6543"), std::string::npos) << d;
  EXPECT_NE(d.find("books"), std::string::npos) << d;
  EXPECT_EQ(d.find("s3cret-pass"), std::string::npos) << d;
  EXPECT_EQ(d.find("clerk_user"), std::string::npos) << d;
}

// Failure of these factories is a null pointer, with no exception reaching the caller, so the
// result must be tested before use. The missing file is checked again afterwards because SQLite
// can create a file on open.
TEST(ConnManagerParams, PrivateConnectionsFailSilently) {
  testsupport::TempDir dir;
  EXPECT_EQ(TQELAdoConnection::GetAccessADOConnection(dir.path() / "missing.db", "pw"), nullptr)
      << "a missing file is never created";
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.db"));

  const testsupport::PgParams server = testsupport::pgServerParams();
  // The lines below read the host, port and user with at(), which throws on a missing key, so the
  // test stops here when no server is set up.
  ASSERT_FALSE(server.empty());
  const std::string hostPort = server.at("host") + ":" + server.at("port");
  EXPECT_EQ(TQELAdoConnection::GetSQLADOConnection(hostPort, server.at("user"), false, "no_such_database_here", ""),
            nullptr);
  std::unique_ptr<Tx11AdoConnection> ok =
      TQELAdoConnection::GetSQLADOConnection(hostPort, server.at("user"), false, "postgres", "");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->Connected());
  // Asking the server itself proves that the time limit took effect on the connection and was not
  // just put into the parameters.
  EXPECT_EQ(ok->Database().query("SHOW statement_timeout").scalar().toText(), "100s");
}

TEST(StripSQLComments, RemovesBlockAndLineComments) {
  struct Case {
    const char* label;
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"block and line comment on one line, next line kept", "SELECT a /* one */ FROM t // two\nSELECT b",
       "SELECT a  FROM t \nSELECT b"},
      {"line comment ends at CR", "x // c\r\ny", "x \r\ny"},
      {"line comment at the end", "x // to the end", "x "},
      {"block spanning lines", "a/*\nb\n*/c", "ac"},
      {"two blocks", "/*1*/a/*2*/b", "ab"},
      {"nested block leaves the outer closing", "a /* x /* y */ z */ b", "a  z */ b"},
      {"unclosed block stays", "a /* never closed", "a /* never closed"},
      {"closing before opening stays", "a */ b /* c", "a */ b /* c"},
      {"closing before and after opening", "a */ b /* c */ d", "a */ b  d"},
      {"shared star closes", "a/*/b", "ab"},
      {"dash comments untouched", "a -- not a comment\nb", "a -- not a comment\nb"},
      {"slashes inside a literal start a comment", "SELECT 'http://x' AS u\nFROM t", "SELECT 'http:\nFROM t"},
      {"block removal may not join slashes into a comment first", "a / /**/ / b", "a /  / b"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripSQLComments(c.script), c.expected) << c.label;
}

}  // namespace
}  // namespace connmanager
