// The login form through a headless browser, on both engines.
#include "tests/db/login/LoginFixture.h"
#include "tests/support/BooksDb.h"

#include "components/IntDate.h"

#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace logintest {
namespace {

// Stores accounts in the database, opens the login form in a headless browser and submits names
// and passwords through tryLogin, which returns the text of the box shown. Each test then looks at
// that text, at whether the form is still open, and at the outcome the form's continuation left in
// the fixture. The outcome appears when the form closes, so an empty one means the login is still
// undecided; tests that log in repeatedly clear it in between. The hash gate tests run logins on
// threads of their own, because a submit blocks until it is answered.
constexpr std::string_view kIncorrect = "Incorrect user name or password.";
// The space at the end belongs to the text, which the tests compare whole.
constexpr std::string_view kDomainRefused = "You are not valid to log in this domain ";

class LoginFormTest : public LoginTest {};

// Checks local passwords row by row, each row in a new browser session, so the failures of one row
// do not use up the attempts of the next.
TEST_P(LoginFormTest, LocalLoginTable) {
  // Expiry dates are set a year either side of today, so the expired and valid rows keep their
  // meaning whenever the test runs.
  const IntDate today = IntDate::today();
  // The group gets a working password of its own, so its refusal can come only from its being a
  // group.
  addAccount(kGroup, 0, "Clerks", secrets::hashPassword("group-pw"));
  addAccount(101, kGroup, "sara", secrets::hashPassword("s3cret"));
  addAccount(102, kGroup, "omar", secrets::hashPassword("p;select * from secUsers--"));
  addAccount(103, kGroup, "old", secrets::hashPassword("old-pw"), true, today.addYears(-1).number());
  addAccount(104, kGroup, "fresh", secrets::hashPassword("fresh-pw"), true, today.addYears(1).number());
  // Nothing is stored as this password, and that must not let a typed password through.
  addAccount(105, kGroup, "blank", "");

  struct Row {
    const char* label;
    std::string name;
    std::string password;
    std::int32_t loggedInAs;  // 0: refused
  };
  // The name matches in any letter case, but the password is compared exactly: "s3cret " with a
  // space at its end is refused.
  const Row rows[] = {
      {"right password", "sara", "s3cret", 101},
      {"name in another letter case", "SARA", "s3cret", 101},
      {"wrong password", "sara", "s3cret ", 0},
      {"password with ';' and 'select'", "omar", "p;select * from secUsers--", 102},
      {"a group with its own password", "Clerks", "group-pw", 0},
      {"name with a quote and '--'", "sara' --", "s3cret", 0},
      {"expired account", "old", "old-pw", 0},
      {"expiry date still ahead", "fresh", "fresh-pw", 104},
      {"empty stored password", "blank", "anything", 0},
      {"unknown user", "nobody", "s3cret", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The outcome of the previous row would otherwise still be there and make a refused login look
    // successful.
    clearOutcome();
    auto b = openLogin();
    const std::string shown = tryLogin(*b, row.name, row.password);
    if (row.loggedInAs != 0) {
      EXPECT_EQ(shown, "");
      EXPECT_FALSE(loginOpen(*b));
      auto o = outcome();
      ASSERT_TRUE(o.has_value());
      EXPECT_EQ(o->modalResult, web::mrOk);
      EXPECT_EQ(o->user.User_id, row.loggedInAs);
      EXPECT_EQ(o->user.Parent_ID, kGroup);
    } else {
      EXPECT_EQ(shown, kIncorrect);
      EXPECT_TRUE(loginOpen(*b)) << "one failure must leave the form open";
      EXPECT_FALSE(outcome().has_value());
    }
  }
}

// Three wrong passwords close the form as cancelled. Passwords that are empty or only spaces are
// turned away before they count, so five submits are needed here.
TEST_P(LoginFormTest, ThreeFailuresCloseTheFormAndAnEmptyPasswordIsNotAnAttempt) {
  addAccount(kGroup, 0, "Clerks", "");
  addAccount(101, kGroup, "sara", secrets::hashPassword("s3cret"));
  auto b = openLogin();
  EXPECT_EQ(tryLogin(*b, "sara", "   "), "Invalid Password");
  EXPECT_EQ(tryLogin(*b, "sara", ""), "Invalid Password");
  // First counted failure; the two submits before it got the other message and used no attempt.
  EXPECT_EQ(tryLogin(*b, "sara", "bad1"), kIncorrect);
  EXPECT_EQ(tryLogin(*b, "sara", "bad2"), kIncorrect);
  EXPECT_TRUE(loginOpen(*b)) << "two failures and two empty passwords leave one attempt";
  EXPECT_EQ(tryLogin(*b, "sara", "bad3"), kIncorrect);
  EXPECT_FALSE(loginOpen(*b));
  auto o = outcome();
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->modalResult, web::mrCancel);
  // The cancelled login leaves no user in the session module.
  EXPECT_EQ(o->user.User_id, 0);

  // The login button again gives three new attempts.
  clearOutcome();
  // Same browser session, new form: the count of failures belongs to the form, so it starts again
  // at zero.
  ASSERT_TRUE(b->click("btnLogin").ok());
  EXPECT_EQ(tryLogin(*b, "sara", "bad4"), kIncorrect);
  EXPECT_EQ(tryLogin(*b, "sara", "bad5"), kIncorrect);
  EXPECT_TRUE(loginOpen(*b));
  // The right password on the third try still logs in; two failures do not lock the account.
  EXPECT_EQ(tryLogin(*b, "sara", "s3cret"), "");
  ASSERT_TRUE(outcome().has_value());
  EXPECT_EQ(outcome()->modalResult, web::mrOk);
}

// The application caps the password hashes that run at once: a login that
// finds every place taken waits for one (not refused, not skipped), then
// logs in as usual.
TEST_P(LoginFormTest, LoginWaitsForAPlaceAtTheApplicationsHashGate) {
  addAccount(101, kGroup, "sara", secrets::hashPassword("s3cret"));
  auto b = openLogin();
  secrets::HashGate& gate = app->passwordHashes();
  // A deque grows at its end without moving the slots it already holds, so a slot need not be
  // movable.
  std::deque<secrets::HashGate::Slot> taken;
  for (unsigned i = 0; i < gate.atOnce(); ++i) taken.emplace_back(gate);

  std::string shown = "not answered";
  // The submit blocks while the gate is full, so it needs its own thread; the test thread must
  // stay free to watch the gate and release it.
  std::thread login([&] { shown = tryLogin(*b, "sara", "s3cret"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls until the login is seen waiting. The deadline turns a login that never reaches the gate
  // into a failed check instead of an endless loop.
  while (gate.waiting() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(gate.waiting(), 1u) << "the login's password check must wait at the application's gate";
  EXPECT_FALSE(outcome().has_value());

  // Releases the places. This must come before the join, since the login cannot finish while they
  // are held.
  taken.clear();
  login.join();
  EXPECT_EQ(shown, "");
  auto o = outcome();
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->user.User_id, 101);
}

// Logins waiting for a hash place stand aside from the handler pool: with as
// many of them waiting as the pool has threads, another session's events are
// still served and a new session still starts (they were answered "busy"
// while the waiting logins held every thread); the waiting logins then log in.
TEST_P(LoginFormTest, LoginsWaitingForAHashPlaceLeaveTheHandlerThreadsToOthers) {
  addAccount(101, kGroup, "sara", secrets::hashPassword("s3cret"));
  const unsigned threads = app->config().handlerThreads;
  std::vector<std::unique_ptr<web::HeadlessBrowser>> logins;
  // The forms are opened while the gate is still free, so later only the password checks have to
  // wait.
  for (unsigned i = 0; i < threads; ++i) logins.push_back(openLogin());
  auto other = browser();
  secrets::HashGate& gate = app->passwordHashes();
  std::deque<secrets::HashGate::Slot> taken;
  for (unsigned i = 0; i < gate.atOnce(); ++i) taken.emplace_back(gate);

  // Sized before the threads start: each writes its own element, and the vector must not
  // reallocate under them.
  std::vector<std::string> shown(threads, "not answered");
  std::vector<std::thread> waiting;
  for (unsigned i = 0; i < threads; ++i)
    waiting.emplace_back([&, i] { shown[i] = tryLogin(*logins[i], "sara", "s3cret"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits for every login, not just the first: with fewer waiting than there are threads, a free
  // thread could serve the others and the test would prove nothing.
  while (gate.waiting() < threads && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(gate.waiting(), threads);

  const web::Reply opened = other->click("btnLogin");
  EXPECT_EQ(opened.status, "ok") << "another session's event while every login waits for a hash place";
  EXPECT_TRUE(loginOpen(*other));
  // Built directly on the application so that the reply to its start can be checked.
  web::HeadlessBrowser newcomer(*app);
  EXPECT_EQ(newcomer.start().status, "ok") << "a new session while every login waits for a hash place";
  // Confirms that both replies above came while the gate was still full, not after some login had
  // finished.
  EXPECT_EQ(gate.waiting(), threads) << "the logins still wait";

  taken.clear();
  for (auto& t : waiting) t.join();
  for (unsigned i = 0; i < threads; ++i) {
    EXPECT_EQ(shown[i], "") << "login " << i;
    EXPECT_FALSE(loginOpen(*logins[i])) << "login " << i;
  }
  // The logins share one outcome, so this is the one written last; they all use the same account,
  // so the order does not matter.
  auto o = outcome();
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->user.User_id, 101);
}

// An old stored value is accepted once by its exact password and then replaced by a hash. A failed
// try must not trigger the replacement.
TEST_P(LoginFormTest, LegacyLetterPairPasswordLogsInOnceAndIsRehashed) {
  addAccount(kGroup, 0, "Clerks", "");
  addAccount(101, kGroup, "legacy", secrets::encodeLetterPairs("old-Pass1"));
  {
    auto b = openLogin();
    EXPECT_EQ(tryLogin(*b, "legacy", "old-pass1"), kIncorrect) << "letter case counts";
    EXPECT_EQ(storedPassword(101), secrets::encodeLetterPairs("old-Pass1")) << "a failure leaves the value";
    EXPECT_EQ(tryLogin(*b, "legacy", "old-Pass1"), "");
    EXPECT_FALSE(loginOpen(*b));
  }
  // Read again after the successful login, which should have rewritten the row.
  const std::string stored = storedPassword(101);
  EXPECT_TRUE(stored.starts_with("$argon2id$")) << stored;
  EXPECT_TRUE(secrets::verifyPassword(stored, "old-Pass1"));
  // The letter pairs of the password no longer work as a password.
  auto b = openLogin();
  // The stored text itself is typed as the password here, so a plain comparison with the old value
  // would show up.
  EXPECT_EQ(tryLogin(*b, "legacy", secrets::encodeLetterPairs("old-Pass1")), kIncorrect);
  EXPECT_EQ(tryLogin(*b, "legacy", "old-Pass1"), "");
}

TEST_P(LoginFormTest, RightsAreFilledAndTheSessionGetsANewId) {
  addAccount(kGroup, 0, "Clerks", "");
  // Features 1 + 32 = 33 must switch on adding groups and viewing the user log, and leave deleting
  // groups off.
  addAccount(101, kGroup, "sara", secrets::hashPassword("s3cret"), false, 0, 1 + 32);
  // Features 1 + 4 = 5 for this screen must give operate and edit, but neither add nor delete.
  db().exec("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (101, 1, 'Acc_Tree', 1 + 4)");
  auto b = openLogin();
  // The cookie carries the session id; it is kept to tell a failed attempt, which leaves it, from
  // a login, which changes it.
  const std::string before = b->cookie();
  EXPECT_EQ(tryLogin(*b, "sara", "wrong"), kIncorrect);
  EXPECT_EQ(b->cookie(), before) << "a failed attempt keeps the session id";
  EXPECT_EQ(tryLogin(*b, "sara", "s3cret"), "");
  EXPECT_NE(b->cookie(), before);
  // The session goes on under its new id.
  EXPECT_TRUE(b->click("btnLogin").ok());
  EXPECT_TRUE(loginOpen(*b));

  // The form opened again just above has not closed, so this is still the outcome of the first
  // login.
  auto o = outcome();
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->user.User_name, "sara");
  EXPECT_TRUE(o->user.secUser.CanAddGroup);
  EXPECT_FALSE(o->user.secUser.CanDelGroup);
  EXPECT_TRUE(o->user.secUser.CanViewUserLog);
  ASSERT_EQ(o->rights.size(), 1u);
  EXPECT_EQ(o->rights[0].ScreenKey, "Acc_Tree");
  EXPECT_TRUE(o->rights[0].CanOperate);
  EXPECT_FALSE(o->rights[0].CanAdd);
  EXPECT_TRUE(o->rights[0].CanEdit);
  EXPECT_FALSE(o->rights[0].CanDel);
}

// One failure and one success must give two log rows. An unknown name has no account, so its row
// carries user id 0.
TEST_P(LoginFormTest, EveryAttemptWritesItsLogRow) {
  addAccount(kGroup, 0, "Clerks", "");
  addAccount(101, kGroup, "sara", secrets::hashPassword("s3cret"));
  auto b = openLogin();
  EXPECT_EQ(tryLogin(*b, "nobody", "x"), kIncorrect);
  EXPECT_EQ(tryLogin(*b, "sara", "s3cret"), "");
  struct Row {
    const char* label;
    std::int32_t userId;
    std::string remark;
  };
  // The remarks are matched to the letter, including the two spaces in the success text.
  const Row rows[] = {
      {"failure of an unknown name", 0, "Log in Failed of User Name :nobody"},
      {"success", 101, "Log in  success of User Name :sara"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(count("SELECT COUNT(*) FROM secLog WHERE User_id = :Id AND OP_Remarks = :R",
                    {{"Id", row.userId}, {"R", row.remark}}),
              1);
  }
  // The total shows that neither attempt wrote a second row with some other text.
  EXPECT_EQ(count("SELECT COUNT(*) FROM secLog"), 2);
}

// A name with '@', or the current-user box, sends the password to the directory. Its consent is
// not enough: the name must also have an account here, which is why bob is refused with the other
// message.
TEST_P(LoginFormTest, DirectoryLoginTable) {
  addAccount(kGroup, 0, "Clerks", "");
  addAccount(101, kGroup, "ali@corp.example", "");
  // The local hash is valid, so the refusal of "local-pw" shows that it does not stand in for the
  // directory's answer.
  addAccount(102, kGroup, "carl@corp.example", secrets::hashPassword("local-pw"));
  {
    // The fake directory reads this state under the same mutex when a login calls it, so the test
    // locks it too.
    std::lock_guard lock(directory_->mutex);
    directory_->accounts["ali@corp.example"] = "dir;select pw";
    directory_->accounts["bob@corp.example"] = "bob-pw";
    directory_->accounts["carl@corp.example"] = "carl-dir";
  }
  struct Row {
    const char* label;
    std::string name;
    std::string password;
    bool currentUserBox;
    std::string expectedBox;      // "" for none
    std::int32_t loggedInAs;      // 0: not logged in
    DirectoryCall expectedCall;   // domain "" when the directory must not be asked
  };
  const Row rows[] = {
      {"'@' name, ';' and 'select' in the password", "ali@corp.example", "dir;select pw", false, "", 101,
       {"corp.example", "ali", "dir;select pw"}},
      {"wrong directory password", "ali@corp.example", "nope", false, std::string(kDomainRefused), 0,
       {"corp.example", "ali", "nope"}},
      {"local password of a directory account", "carl@corp.example", "local-pw", false,
       std::string(kDomainRefused), 0, {"corp.example", "carl", "local-pw"}},
      {"accepted by the directory but no account here", "bob@corp.example", "bob-pw", false,
       std::string(kIncorrect), 0, {"corp.example", "bob", "bob-pw"}},
      {"current-user box sends the typed name", "ali", "dir;select pw", true, "", 101,
       {"corp.example", "ali", "dir;select pw"}},
      {"current-user box without a password", "ali", "", true, "Invalid Password", 0, {"", "", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    clearOutcome();
    {
      std::lock_guard lock(directory_->mutex);
      // Calls from the row before would spoil the count of exactly one.
      directory_->calls.clear();
    }
    auto b = openLogin();
    EXPECT_EQ(tryLogin(*b, row.name, row.password, row.currentUserBox), row.expectedBox);
    {
      std::lock_guard lock(directory_->mutex);
      // An empty expected domain stands for no call: an empty password is turned away before the
      // directory is asked.
      if (row.expectedCall.domain.empty()) {
        EXPECT_TRUE(directory_->calls.empty());
      } else {
        ASSERT_EQ(directory_->calls.size(), 1u);
        EXPECT_EQ(directory_->calls[0].domain, row.expectedCall.domain);
        EXPECT_EQ(directory_->calls[0].account, row.expectedCall.account);
        EXPECT_EQ(directory_->calls[0].password, row.expectedCall.password);
      }
    }
    auto o = outcome();
    if (row.loggedInAs != 0) {
      ASSERT_TRUE(o.has_value());
      EXPECT_EQ(o->modalResult, web::mrOk);
      EXPECT_EQ(o->user.User_id, row.loggedInAs);
    } else {
      EXPECT_FALSE(o.has_value());
      EXPECT_TRUE(loginOpen(*b));
    }
  }
}

TEST_P(LoginFormTest, DirectoryRefusalsUseNoAttempt) {
  addAccount(kGroup, 0, "Clerks", "");
  addAccount(101, kGroup, "ali@corp.example", "");
  auto b = openLogin();
  // Four refusals are one more than the three wrong passwords that would close the form. The
  // directory has no accounts in this test, so it refuses whatever is typed.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tryLogin(*b, "ali@corp.example", "wrong"), kDomainRefused);
  EXPECT_TRUE(loginOpen(*b));
  EXPECT_EQ(count("SELECT COUNT(*) FROM secLog"), 0) << "a refused domain check never reaches the accounts";
}

// Runs each test of the suite on both engines, with a new fixture and database every time.
TEST_ON_BOTH_ENGINES(LoginFormTest);

}  // namespace
}  // namespace logintest
