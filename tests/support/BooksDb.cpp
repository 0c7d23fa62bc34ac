#include "tests/support/BooksDb.h"

#include "core/store/Schema.h"
#include "platform/db/Error.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sstream>

namespace testsupport {

namespace {

// A database with the schema starts as a copy of one that the creation script
// made once per test program and engine: running the script for every test
// cost more than most tests. A child process of a test leaves with _exit, so
// only the test program itself removes these at its end.
const std::filesystem::path& SqliteSchemaTemplate() {
  static const TempDir dir;
  static const std::filesystem::path file = [] {
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = dir.path() / "schema.db";
    p.create = true;
    CreateAccountingSchema(*OpenAccountingConnection(p));  // closed here, so the file is whole
    return p.file;
  }();
  return file;
}

const std::string& PgSchemaTemplate() {
  static const FreshPgDatabase pg;
  static const std::string name = [] {
    db::ConnectParams p;
    p.engine = db::Engine::PostgreSQL;
    p.pg = pg.params();
    CreateAccountingSchema(*OpenAccountingConnection(p));  // closed here: a template has no connection
    return pg.name();
  }();
  return name;
}

}  // namespace

struct FaultPlan::State {
  mutable std::mutex mutex;
  int failAt = 0;
  int seen = 0;
};

FaultPlan::FaultPlan() : state_(std::make_shared<State>()) {}

db::StatementHook FaultPlan::hook() const {
  return [state = state_](std::string_view) {
    std::lock_guard lock(state->mutex);
    ++state->seen;
    if (state->failAt > 0 && state->seen == state->failAt)
      throw db::Error(db::ErrorKind::General, "injected failure");
  };
}

void FaultPlan::failAt(int n) {
  std::lock_guard lock(state_->mutex);
  state_->failAt = n;
  state_->seen = 0;
}

int FaultPlan::count() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

BooksDb::BooksDb(db::Engine engine, bool withSchema) {
  params_.engine = engine;
  if (engine == db::Engine::SQLite) {
    params_.file = dir_.path() / "books.db";
    params_.create = true;
    if (withSchema) std::filesystem::copy_file(SqliteSchemaTemplate(), params_.file);
  } else {
    pg_ = std::make_unique<FreshPgDatabase>(withSchema ? PgSchemaTemplate() : std::string());
    params_.pg = pg_->params();
  }
  params_.statementHook = faults_.hook();
}

BooksDb::~BooksDb() = default;

std::unique_ptr<db::Connection> BooksDb::open() const { return OpenAccountingConnection(params_); }

void BothEngines::SetUp() {
  books_ = std::make_unique<BooksDb>(GetParam(), withSchema());
  conn_ = books_->open();
}

void BothEngines::TearDown() {
  conn_.reset();
  books_.reset();
}

void BothEngines::run(const std::string& script) {
  auto r = db().runScript(script);
  ASSERT_TRUE(r.ok) << r.error << "\nin: " << r.failedStatement;
}

std::int64_t BothEngines::count(const std::string& sql, const db::Params& params) {
  return db().query(sql, params).scalar().asInt();
}

std::string engineTestName(const ::testing::TestParamInfo<db::Engine>& info) { return db::engineName(info.param); }

std::string DumpTables(db::Connection& conn, const std::vector<std::string>& tables) {
  std::ostringstream out;
  for (const std::string& table : tables) {
    // Whole rows, sorted as text, so the dump does not depend on the plan.
    std::vector<std::string> lines;
    const db::RecordSet rows = conn.query("SELECT * FROM " + table);
    for (const db::Row& row : rows.rows()) {
      std::string line;
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c) line += '|';
        line += row[c].isNull() ? "<null>" : row[c].toText();
      }
      lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    out << "== " << table << " (" << lines.size() << ")\n";
    for (const auto& l : lines) out << l << '\n';
  }
  return out.str();
}

std::string DumpBooks(db::Connection& conn) { return DumpTables(conn, AccountingTableNames()); }

int FailEachStatement(FaultPlan& plan, const std::function<void()>& action,
                      const std::function<void(int n)>& afterFailure) {
  constexpr int kMaxStatements = 100000;  // a writer that never ends is a fault of its own
  int n = 1;
  for (; n <= kMaxStatements; ++n) {
    plan.failAt(n);
    try {
      action();
    } catch (...) {
      // The writer's own caller would have shown the failure; the state is what counts.
    }
    const bool reached = plan.count() >= n;
    plan.failAt(0);
    if (!reached) break;
    afterFailure(n);
  }
  EXPECT_LE(n, kMaxStatements) << "the action never ran through";
  return n - 1;
}

}  // namespace testsupport
