// What the party-form tests share: books with fiscal year 1 of firm 1 and
// the posting account 99001 under the main account 990, and the session's
// side of a test (its data folder, the box it shows, its open forms), the
// sister database's (a count, a dump) and the faults put into a form's own
// connection.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/MainModule.h"
#include "integration/PartyForm.h"
#include "platform/web/Session.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/SisterDb.h"

namespace partyformtest {

class PartyFormTest : public testsupport::ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    addFiscalYear2024();
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
              "VALUES (1, 1, 990, '990', 0, 'Parties', 1, 1)");
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) "
              "VALUES (1, 1, 99001, '99001', 990, 'Party one', 0, 1)");
  }

  // The session's data folder, where linked database files must lie.
  std::filesystem::path dataFolder(web::HeadlessBrowser& b) {
    std::filesystem::path folder;
    run(b, [&](TUniMainModule& m) { folder = m.DataFolder; });
    return folder;
  }
  // The open forms of type T of the session, oldest first.
  template <class T>
  std::vector<T*> formsOf(web::HeadlessBrowser& b) {
    std::vector<T*> found;
    run(b, [&](TUniMainModule&) {
      for (web::Form* f : web::Session::current()->forms())
        if (auto* p = dynamic_cast<T*>(f)) found.push_back(p);
    });
    return found;
  }
  // The newest open form of type T (null: none).
  template <class T>
  T* newestForm(web::HeadlessBrowser& b) {
    const std::vector<T*> found = formsOf<T>(b);
    return found.empty() ? nullptr : found.back();
  }
  std::string boxText(web::HeadlessBrowser& b) { return b.box() ? b.box()->text : ""; }
  // Opens the screen of `procedure` and connects its form to the last entry
  // of its list, both without a box.
  void openAndConnect(web::HeadlessBrowser& b, const std::string& procedure) {
    ASSERT_TRUE(openScreen(b, procedure).ok());
    ASSERT_EQ(boxText(b), "");
    ASSERT_TRUE(b.click("x11SpeedButton1").ok());
    ASSERT_EQ(boxText(b), "");
  }
  // Moves the form to the row whose `field` holds `number`.
  void moveToRow(web::HeadlessBrowser& b, TPartyForm* form, const char* field, std::int64_t number) {
    ASSERT_NE(form, nullptr);
    run(b, [&](TUniMainModule&) { ASSERT_TRUE(form->Db().locate(field, db::Value(number))); });
  }

  // A count (or any integer) of the sister database; -1 for null.
  static std::int64_t scalar(db::Connection& c, const std::string& sql, const db::Params& p = {}) {
    const db::Value v = c.query(sql, p).scalar();
    return v.isNull() ? -1 : v.asInt();
  }
  // Every row of `sql`, as text, to compare before and after.
  static std::string dump(db::Connection& c, const std::string& sql) {
    std::string all;
    const db::RecordSet rows = c.query(sql);
    for (const auto& r : rows.rows()) {
      for (const db::Value& v : r) all += v.toText() + "|";
      all += "\n";
    }
    return all;
  }

  // Fails the `failAt`-th statement of the form's connection from now on,
  // counting in `seen` (0: no statement fails).
  void failStatement(web::HeadlessBrowser& b, TPartyForm* form, int failAt, int& seen) {
    seen = 0;
    run(b, [&](TUniMainModule&) {
      if (failAt == 0) {
        form->Connection()->Database().setStatementHook({});
        return;
      }
      form->Connection()->Database().setStatementHook([&seen, failAt](std::string_view) {
        if (++seen == failAt) throw db::Error(db::ErrorKind::General, "injected");
      });
    });
  }
  // Fails the 1st, 2nd, ... statement of the form's connection in `act`
  // (after `prepare`, whose statements are not counted) until a run of `act`
  // leaves no box; after each run that failed (and said so) no transaction
  // is left open, and `afterFailure` checks that nothing changed and readies
  // the form for the next. Returns
  // the number of the run that went through (0: none did).
  int failEachStatement(web::HeadlessBrowser& b, TPartyForm* form, const std::function<void()>& prepare,
                        const std::function<void()>& act, const std::function<void()>& afterFailure) {
    int seen = 0;
    for (int failAt = 1; failAt < 40; ++failAt) {
      SCOPED_TRACE(failAt);
      prepare();
      if (HasFatalFailure()) return 0;
      failStatement(b, form, failAt, seen);
      act();
      const bool failed = b.box() != nullptr;
      dismissBoxes(b);
      failStatement(b, form, 0, seen);
      if (HasFatalFailure()) return 0;
      if (!failed) return failAt;
      run(b, [&](TUniMainModule& m) {
        EXPECT_FALSE(form->Connection()->Database().inTransaction()) << "the failed write ended its transaction";
        EXPECT_FALSE(m.Conn.Database().inTransaction()) << "nor was one begun on the books";
      });
      afterFailure();
      if (HasFatalFailure()) return 0;
    }
    ADD_FAILURE() << "no run went through";
    return 0;
  }

  // Fails every statement of the form's connection that holds `text`, with
  // `error` ("" : none fails any more).
  void failStatementsWith(web::HeadlessBrowser& b, TPartyForm* form, std::string text, std::string error) {
    run(b, [&](TUniMainModule&) {
      if (text.empty()) {
        form->Connection()->Database().setStatementHook({});
        return;
      }
      form->Connection()->Database().setStatementHook([text, error](std::string_view sql) {
        if (sql.find(text) != std::string_view::npos) throw db::Error(db::ErrorKind::General, error);
      });
    });
  }
  // Fails every count of `table` on the form's connection ("count failed").
  void failCounts(web::HeadlessBrowser& b, TPartyForm* form, const std::string& table) {
    failStatementsWith(b, form, "COUNT(*) FROM " + table, "count failed");
  }
  void unhook(web::HeadlessBrowser& b, TPartyForm* form) { failStatementsWith(b, form, "", ""); }
};

}  // namespace partyformtest
