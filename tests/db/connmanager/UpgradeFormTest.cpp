// The upgrade form of a session: a database below the current version shows
// "DBUpgrade" with its progress bar until the upgrade has run; the session's
// next step follows once it has. A current database shows nothing.
#include "tests/db/connmanager/ConnManagerFixture.h"

#include "core/store/DBUpgrade.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

namespace connmanager {
namespace {

// SetUp() prepares a database with the accounting schema and a start that requests the upgrade. A
// test then only picks the stored version and starts sessions.
class UpgradeFormTest : public ConnManagerTest {
protected:
  // Both are written by the upgrade's callback on an application thread and read by the test
  // thread. The counter runs across the sessions of one test and is not reset between them.
  std::atomic<int> continued{0};
  std::atomic<bool> upgradeOk{false};

  void SetUp() override {
    // The base comes first because dataSource() and configure() work on what it prepares.
    ConnManagerTest::SetUp();
    settings_ = dataSource("upgrading_books");
    configure(settings_);
    auto conn = db::Connection::open(AccountingConnectParams(settings_));
    CreateAccountingSchema(*conn);
    atStart_ = [this](TUniMainModule& m) {
      // The callback stands for the session's next step. It may run long after this call has
      // returned, which the counter makes visible.
      m.UpgradeDatabase([this](bool ok) {
        upgradeOk = ok;
        ++continued;
      });
    };
  }

  std::string storedVersion() {
    // A new connection for each read shows what is committed in the database, not the state of the
    // session's own connection.
    auto conn = db::Connection::open(AccountingConnectParams(settings_));
    return ReadSystemSetting(*conn, 1, "Version", "");
  }
  void storeVersion(const std::string& version) {
    auto conn = db::Connection::open(AccountingConnectParams(settings_));
    SaveSystemSetting(*conn, 1, "Version", version);
  }

  TMMConnectionSettings settings_;
};

TEST_P(UpgradeFormTest, AnOlderDatabaseShowsTheFormWhileItsUpgradeRuns) {
  storeVersion("5.0.4");
  StartOutcome o;
  auto b = startSession(o);
  ASSERT_TRUE(o.result);
  const web::ClientForm* form = b->form("TDBUpgrade");
  ASSERT_NE(form, nullptr) << "the form is on the page before the upgrade runs";
  EXPECT_EQ(form->root.text("caption"), "DBUpgrade");
  const web::ClientNode* prog = b->find("TDBUpgrade", "Prog");
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(prog->type, "progress");
  EXPECT_EQ(prog->integer("position"), 0);
  EXPECT_EQ(continued.load(), 0) << "the session waits for the upgrade";
  EXPECT_EQ(storedVersion(), "5.0.4");

  const web::ClientNode* timer = b->find("TDBUpgrade", "TimerRun");
  ASSERT_NE(timer, nullptr);
  // The test browser fires no timers of its own, so the upgrade starts only when this event is
  // posted. That gives a steady moment for the checks above. The event names form and control by
  // the ids the page received and carries the session's token and next sequence number.
  const web::Reply r = b->postEvent(nlohmann::json{{"type", "timer"},
                                                   {"form", timer->formId},
                                                   {"control", timer->id},
                                                   {"csrf", b->csrf()},
                                                   {"seq", b->nextSeq()}}
                                        .dump());
  ASSERT_TRUE(r.ok()) << r.body;
  EXPECT_EQ(b->form("TDBUpgrade"), nullptr) << "the form closes when the upgrade is done";
  EXPECT_EQ(continued.load(), 1);
  EXPECT_TRUE(upgradeOk);
  EXPECT_EQ(storedVersion(), std::string(CurrentDatabaseVersion));

  StartOutcome again;
  auto next = startSession(again);
  EXPECT_EQ(next->form("TDBUpgrade"), nullptr) << "a current database shows nothing";
  // Now 2: one call from the upgraded session and one from this session, which needed no timer
  // event.
  EXPECT_EQ(continued.load(), 2) << "and goes on at once";
}

TEST_ON_BOTH_ENGINES(UpgradeFormTest);

}  // namespace
}  // namespace connmanager
