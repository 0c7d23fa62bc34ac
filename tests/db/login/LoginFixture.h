// One fixture for the login tests, run once per engine: an accounting
// database with its schema and a few accounts, and a headless web
// application whose sessions get the real session module with its Conn open
// on that database. The main form's "btnLogin" opens the login form with a
// fake directory; what the login left in the module is kept for the test.
#pragma once

#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "core/session/MainModule.h"
#include "core/store/Schema.h"
#include "platform/secrets/LetterPairs.h"
#include "platform/secrets/Password.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/Headless.h"
#include "shell/SecLogin.h"
#include "shell/UserSecurity.h"
#include "tests/support/BooksDb.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/ui/web/WebFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace logintest {

namespace fs = std::filesystem;

// What one call of the directory received.
struct DirectoryCall {
  std::string domain;
  std::string account;
  std::string password;
};

// The accounts the fake directory accepts ("account@domain" -> password),
// and every call it got.
struct FakeDirectoryState {
  std::mutex mutex;
  std::map<std::string, std::string> accounts;
  std::string defaultDomain = "corp.example";
  std::vector<DirectoryCall> calls;
};

class FakeDirectory : public TLoginDirectory {
public:
  explicit FakeDirectory(std::shared_ptr<FakeDirectoryState> state) : state_(std::move(state)) {}
  std::string DefaultDomain() override {
    std::lock_guard lock(state_->mutex);
    return state_->defaultDomain;
  }
  bool Authenticate(std::string_view domain, std::string_view account, std::string_view password) override {
    std::lock_guard lock(state_->mutex);
    state_->calls.push_back({std::string(domain), std::string(account), std::string(password)});
    auto it = state_->accounts.find(std::string(account) + "@" + std::string(domain));
    return it != state_->accounts.end() && it->second == password;
  }

private:
  std::shared_ptr<FakeDirectoryState> state_;
};

// What the login's continuation saw in the session module.
struct LoginOutcome {
  int modalResult = -1;
  TzSecUserInfo user;
  std::vector<TzSecUsersFormPreviliges> rights;
};

class LoginTest : public webtest::WebTest, public ::testing::WithParamInterface<db::Engine> {
protected:
  static constexpr std::int32_t kGroup = 100;

  void SetUp() override {
    RegisterAccountingFunctions();
    program_ = dir.path() / "program";
    fs::create_directories(program_ / "files");
    InitLibraryPaths(program_);
    books_ = std::make_unique<testsupport::BooksDb>(GetParam(), false);
    params_ = books_->params();
    conn_.SetConnectParams(params_);
    conn_.Open();
    CreateAccountingSchema(conn_.Database());
    params_.create = false;

    web::ApplicationConfig cfg = config();
    cfg.moduleFactory = [](web::Session& s) { return CreateUniMainModule(s); };
    cfg.onSessionStart = [this](web::Session& s) {
      auto* module = s.moduleAs<TUniMainModule>();
      ASSERT_NE(module, nullptr);
      module->Conn.SetConnectParams(params_);
      module->Conn.Open();
      auto* form = s.createForm<web::Form>("MainForm", "TMainForm");
      form->add<web::Button>("btnLogin", "Login")->clicked().connect([this] {
        auto state = directory_;
        ShowLoginForm(
            [this](int modalResult) {
              LoginOutcome o;
              o.modalResult = modalResult;
              o.user = UniMainModule()->UserInfo;
              o.rights = UniMainModule()->UserRights;
              std::lock_guard lock(mutex_);
              outcome_ = std::move(o);
            },
            [state] { return std::make_unique<FakeDirectory>(state); });
      });
      form->showMain();
    };
    makeApp(cfg);
  }

  void TearDown() override {
    app.reset();
    conn_.Close();
  }

  bool isPg() const { return GetParam() == db::Engine::PostgreSQL; }
  db::Connection& db() { return conn_.Database(); }
  Tx11AdoConnection& conn() { return conn_; }

  // Adds an account row; `parent` 0 makes a group.
  void addAccount(std::int32_t id, std::int32_t parent, const std::string& name, const std::string& storedPass,
                  bool expires = false, std::int32_t expireDate = 0, std::int32_t features = 4095) {
    db().exec(
        "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features, Expires, Expire_date) "
        "VALUES (:Id, :Parent, :Name, :Pass, :Features, :Expires, :Date)",
        {{"Id", id},
         {"Parent", parent},
         {"Name", name},
         {"Pass", storedPass},
         {"Features", features},
         {"Expires", expires ? 1 : 0},
         {"Date", expireDate}});
  }
  std::string storedPassword(std::int32_t id) {
    auto v = db().query("SELECT User_pass FROM secUsers WHERE User_id = :Id", {{"Id", id}}).scalar();
    return v.toText();
  }
  std::int64_t count(const std::string& sql, const db::Params& p = {}) { return db().query(sql, p).scalar().asInt(); }

  // Opens the login form in a browser of its own session.
  std::unique_ptr<web::HeadlessBrowser> openLogin() {
    auto b = browser();
    EXPECT_TRUE(b->click("btnLogin").ok());
    EXPECT_NE(b->form("TSecLogin"), nullptr);
    return b;
  }
  // Types the name and password, ticks the box when asked, clicks Ok; the
  // text of the box it showed ("" when none), the box answered.
  std::string tryLogin(web::HeadlessBrowser& b, const std::string& name, const std::string& password,
                       bool currentUser = false) {
    b.type("XUserName", name);
    b.type("XPassword", password);
    b.type("chbConnectCurrentUser", currentUser ? "true" : "false");
    const web::Reply r = b.click("btnOk");
    EXPECT_TRUE(r.ok()) << webtest::describe(r);
    std::string shown;
    if (b.box() != nullptr) {
      shown = b.box()->text;
      b.answer(web::BoxResult::Ok);
    }
    return shown;
  }
  bool loginOpen(const web::HeadlessBrowser& b) const { return b.form("TSecLogin") != nullptr; }

  std::optional<LoginOutcome> outcome() {
    std::lock_guard lock(mutex_);
    return outcome_;
  }
  void clearOutcome() {
    std::lock_guard lock(mutex_);
    outcome_.reset();
  }

  std::shared_ptr<FakeDirectoryState> directory_ = std::make_shared<FakeDirectoryState>();

private:
  fs::path program_;
  db::ConnectParams params_;
  std::unique_ptr<testsupport::BooksDb> books_;
  Tx11AdoConnection conn_{"Conn"};
  std::mutex mutex_;
  std::optional<LoginOutcome> outcome_;
};


}  // namespace logintest

