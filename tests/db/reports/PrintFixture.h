// One fixture for the report prints, run once per engine: an accounting
// database (testsupport::BooksDb) with two firms, two fiscal years, a journal and vouchers of every
// pay mode, the shipped templates in the data folder, and a headless web
// application whose sessions get the real session module, logged in, with
// Conn open on that database. The main form's buttons run the prints with the
// arguments the test put in `args`; `print` clicks one and hands back what the
// session was shown: the PDF of the report view, or a box. The data folder
// gets the templates the program carries, as the program's start gives them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "components/Dialogs.h"
#include "components/Utils.h"
#include "core/session/MainModule.h"
#include "core/session/Registry.h"
#include "core/session/ReportLoader.h"
#include "core/store/Schema.h"
#include "core/session/ShippedReports.h"
#include "platform/web/Application.h"
#include "platform/web/Controls.h"
#include "platform/web/Headless.h"
#include "reports/Registration.h"
#include "reports/Rep415_CollectingReceipt.h"
#include "reports/Rep416.h"
#include "reports/Rep_403.h"
#include "reports/Rep_417.h"
#include "tests/support/BooksDb.h"
#include "tests/ui/web/WebFixture.h"
#include "tests/unit/report/PdfTools.h"

namespace printtest {

namespace fs = std::filesystem;

// What a print showed.
struct Shown {
  fs::path pdf;         // the served PDF, copied out; empty when no report view
  std::string text;     // its pdftotext text without embedding marks
  std::string boxText;  // the box shown, if any
  int pages = 0;
};

// The arguments of the next print.
struct PrintArgs {
  std::int32_t firm = 1, year = 1, period = 3, journal = 1025;
  std::int32_t voucher = 1;
  bool collection = true;
  std::int32_t dateFrom = 20240101, dateTo = 20241231;
  std::string procedure;  // for btnProc
};

// What the next session's module starts with.
struct SessionSetup {
  bool arabic = true;
  bool loggedIn = true;
  std::int32_t firm = 1, year = 1;  // the current firm and fiscal year
  std::vector<TzSecUsersFormPreviliges> rights;  // empty: every screen allowed
};

inline SessionSetup inEnglish() {
  SessionSetup s;
  s.arabic = false;
  return s;
}
inline SessionSetup withoutUser() {
  SessionSetup s;
  s.loggedIn = false;
  return s;
}
inline SessionSetup withRights(std::vector<TzSecUsersFormPreviliges> rights, bool arabic = true) {
  SessionSetup s;
  s.rights = std::move(rights);
  s.arabic = arabic;
  return s;
}
inline SessionSetup atFirmYear(std::int32_t firm, std::int32_t year, bool arabic = true) {
  SessionSetup s;
  s.firm = firm;
  s.year = year;
  s.arabic = arabic;
  return s;
}
// A rights entry that refuses opening `screenKey` and allows the rest.
inline TzSecUsersFormPreviliges openRefused(std::string_view screenKey) {
  return {std::string(screenKey), "", "", false, true, true, true};
}

class PrintTest : public webtest::WebTest, public ::testing::WithParamInterface<db::Engine> {
protected:
  void SetUp() override {
    RegisterAccountingFunctions();
    books_ = std::make_unique<testsupport::BooksDb>(GetParam());
    program_ = books_->folder() / "program";
    fs::create_directories(program_ / "files");
    InitLibraryPaths(program_);
    InstallShippedReportTemplates(ShippedReportFiles(), program_ / "files");
    conn_ = books_->open();
    addBooks();
    RegisterReportsScreens(registries_);

    web::ApplicationConfig cfg = config();
    cfg.moduleFactory = [](web::Session& s) { return CreateUniMainModule(s); };
    cfg.onSessionStart = [this](web::Session& s) { startSession(s); };
    makeApp(cfg);
  }

  void TearDown() override {
    app.reset();
    conn_.reset();
    books_.reset();
  }

  db::Connection& db() { return *conn_; }
  fs::path reportsFolder() const { return program_ / "files" / "Reports"; }

  // Clicks `button` in a new session of `setup` and returns what it showed.
  Shown print(const char* button, const SessionSetup& setup = {}) {
    {
      std::lock_guard lock(m_);
      setup_ = setup;
    }
    auto b = browser();
    return clickAndCollect(*b, button);
  }

  // Clicks in an existing session.
  Shown clickAndCollect(web::HeadlessBrowser& b, const char* button) {
    const web::Reply r = b.click(button);
    EXPECT_TRUE(r.ok()) << webtest::describe(r);
    Shown shown;
    if (const web::ClientBox* box = b.box()) {
      shown.boxText = box->text;
      b.answer(web::BoxResult::Ok);
    }
    const web::ClientNode* frame = b.find("TFormUrlView", "URLFrame");
    if (!frame) return shown;
    const web::HttpResponse pdf = b.get(frame->text("url"));
    EXPECT_EQ(pdf.status, 200);
    shown.pdf = dir.path() / ("shown-" + std::to_string(++printed_) + ".pdf");
    std::ofstream(shown.pdf, std::ios::binary) << pdf.body;
    shown.text = reporttest::pdfPlainText(shown.pdf);
    shown.pages = reporttest::pdfPageCount(shown.pdf);
    b.close("TFormUrlView");
    return shown;
  }

  PrintArgs args;

private:
  // Two firms; firm 1 has the years 2024 (1) and 2025 (2). Accounts and cost
  // centres of the same numbers carry other names in the other firm-years, so
  // a name from the wrong firm-year shows, and so does a repeated row.
  void addBooks() {
    const char* script[] = {
        "UPDATE Firms SET Name_a = 'شركة الأفق [فرع مسقط]' WHERE Firm_id = 1",
        "INSERT INTO Firms (Firm_id, Name_a) VALUES (2, 'Harbour Trading')",
        "INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed) VALUES "
        "(1, 1, '2024-01-01 00:00:00', '2024-12-31 00:00:00', 0), "
        "(1, 2, '2025-01-01 00:00:00', '2025-12-31 00:00:00', 0), "
        "(2, 1, '2024-01-01 00:00:00', '2024-12-31 00:00:00', 0)",
        "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type) VALUES "
        "(1, 1, 10206, '10206', 102, 'Bank Muscat - Current', 0, 1), "
        "(1, 2, 10201, '10201', 102, 'الخزينة', 0, 1), (1, 2, 401, '401', 4, 'إيرادات أخرى', 0, 4), "
        "(2, 1, 10201, '10201', 102, 'Cash of Harbour', 0, 1), (2, 1, 401, '401', 4, 'Sales of Harbour', 0, 4)",
        "INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a) VALUES "
        "(1, 1, 1, 'الإدارة'), (1, 2, 1, 'مركز الفرع'), (2, 1, 1, 'Harbour admin')",
        "INSERT INTO Table_01 (Curr_id, Factor, Name_a) VALUES (2, 0, 'دولار أمريكي')",
        "INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (7, 100, 'Salma Admin')",
    };
    for (const char* s : script) db().exec(s);
    db().exec("UPDATE Table_01 SET Factor = :F WHERE Curr_id = 2", {{"F", money("3.75")}});
    addJournal(1, 1, 3, 1025, "سداد دفعة مقدمة - Advance payment", "1400.2", "5250.75",
               {{10201, "دفعة نقدية", 1, "1000", "0", "3750", "0"},
                {10206, "Transfer ref 5521", 1, "400.2", "0", "1500.75", "0"},
                {401, "Sales income", 0, "0", "1400.2", "0", "5250.75"}});
    addJournal(1, 1, 3, 1026, "قيد فارغ", "0", "0", {});
    // The same identity in another firm must not print with the first.
    addJournal(2, 1, 3, 1025, "Harbour journal", "10", "37.5", {{10201, "Harbour line", 1, "10", "0", "37.5", "0"}});
    addJournal(1, 1, 3, 1027, "قيد سالب", "-10", "-37.5", {});

    struct Voucher {
      int type, id;
      std::int32_t date;
      const char* amount;
      std::int64_t acc, acc2;
      int cost, payMode;
      const char* checkId;
      std::int32_t checkDate;
      const char* bank;
      int cardType;
      const char* remarks;
      int deleted, posted;
    };
    const Voucher vouchers[] = {
        {0, 1, 20240305, "250", 10201, 401, 1, 0, nullptr, 0, nullptr, 0, "تحصيل دفعة من العميل", 0, 1},
        {0, 2, 20240101, "1250.75", 10202, 10204, 0, 1, "000123", 20240415, "Bank Muscat", 0, "Cheque 123", 0, 0},
        {0, 3, 20241231, "99.5", 10206, 401, 1, 2, "4111 1111", 20261231, nullptr, 1, "Card sale", 0, 0},
        {0, 4, 20250101, "10", 10201, 401, 0, 7, nullptr, 0, nullptr, 0, "Odd pay mode", 0, 0},
        {0, 5, 20240601, "40", 10201, 401, 0, 0, nullptr, 0, nullptr, 0, "ملغي بطلب العميل", 1, 0},
        {0, 6, 20250202, "-5", 10201, 401, 0, 0, nullptr, 0, nullptr, 0, "Negative", 0, 0},
        {1, 1, 20240310, "1234.5", 10201, 10204, 1, 0, nullptr, 0, nullptr, 0, "Office rent", 0, 0},
        {1, 2, 20241231, "600", 10202, 20201, 0, 1, "000777", 20240320, "National Bank", 0, "Supplier", 0, 1},
        {1, 3, 20240715, "45.25", 10206, 20201, 0, 2, "5500", 20270101, nullptr, 2, "Fuel", 0, 0},
    };
    for (const Voucher& v : vouchers) {
      const db::Money amount = money(v.amount);
      db().exec(
          "INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Debits, Credits, Acc_id, Acc2_id, Cost_id, "
          "Pay_mode, Check_id, Check_date, Check_bank, Card_type, Remarks, User_id, Deleted, Posted) VALUES "
          "(:T, :N, :D, :Dr, :Cr, :A1, :A2, :C, :P, :CI, :CD, :CB, :CT, :R, 7, :Del, :Pst)",
          {{"T", v.type},
           {"N", v.id},
           {"D", v.date},
           {"Dr", v.type == 1 ? amount : db::Money()},
           {"Cr", v.type == 0 ? amount : db::Money()},
           {"A1", v.acc},
           {"A2", v.acc2},
           {"C", v.cost},
           {"P", v.payMode},
           {"CI", v.checkId ? db::Value(v.checkId) : db::Value()},
           {"CD", v.checkDate},
           {"CB", v.bank ? db::Value(v.bank) : db::Value()},
           {"CT", v.cardType},
           {"R", v.remarks},
           {"Del", v.deleted},
           {"Pst", v.posted}});
    }
  }

  static db::Money money(const char* text) { return db::Money::parseOrThrow(text); }

  struct Line {
    std::int64_t acc;
    const char* remarks;
    int cost;
    const char *fDebit, *fCredit, *debit, *credit;
  };

  void addJournal(int firm, int year, int period, int journal, const char* notes, const char* fTotal,
                  const char* total, const std::vector<Line>& lines) {
    db().exec(
        "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Notes, Curr_id, Factor, "
        "FDebits, FCredits, Debits, Credits, DCount, CCount, Posted, User_id, User_date) VALUES "
        "(:F, :Y, :P, :J, '2024-03-05 00:00:00', :Notes, 2, :Factor, :FT, :FT, :T, :T, 2, 1, 0, 7, "
        "'2024-03-06 09:41:00')",
        {{"F", firm}, {"Y", year}, {"P", period}, {"J", journal}, {"Notes", notes}, {"Factor", money("3.75")},
         {"FT", money(fTotal)}, {"T", money(total)}});
    for (const Line& l : lines)
      db().exec(
          "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Doc_id, Doc_serial, "
          "Remarks, Acc_id, Curr_id, FDebits, FCredits, Debits, Credits, Cost_id, Acc_2) VALUES "
          "(:F, :Y, :P, :J, '2024-03-05 00:00:00', 1, 'INV-77', :R, :A, 2, :FD, :FC, :D, :C, :Cost, 0)",
          {{"F", firm}, {"Y", year}, {"P", period}, {"J", journal}, {"R", l.remarks}, {"A", l.acc},
           {"FD", money(l.fDebit)}, {"FC", money(l.fCredit)}, {"D", money(l.debit)}, {"C", money(l.credit)},
           {"Cost", l.cost}});
  }

  void startSession(web::Session& s) {
    SessionSetup setup;
    {
      std::lock_guard lock(m_);
      setup = setup_;
    }
    auto* module = s.moduleAs<TUniMainModule>();
    ASSERT_NE(module, nullptr);
    module->Conn.SetConnectParams(books_->params());
    module->Conn.Open();
    module->IsArabic = setup.arabic;
    module->LoadSettings(0);
    module->Setup.Firm_id = setup.firm;
    module->Setup.Year_id = setup.year;
    module->Setup.FirmName = "Settings Firm";
    module->Setup.FirmInfo_Phone = "24555010";
    if (setup.loggedIn) {
      module->UserInfo.User_id = 7;
      module->UserInfo.User_name = "Salma Admin";
    }
    module->UserRights = setup.rights;
    EXPECT_EQ(fs::path(module->DataFolder / "Reports"), reportsFolder());

    auto* form = s.createForm<web::Form>("MainForm", "TMainForm");
    auto button = [form](const char* name, std::function<void()> action) {
      form->add<web::Button>(name, name)->clicked().connect(std::move(action));
    };
    button("btnJournal", [this] {
      PrintJournalVoucher(args.firm, args.year, args.period, 1, args.journal);
    });
    button("btnPreview", [this] {
      PrintJournalVoucher(args.firm, args.year, args.period, 0, args.journal);
    });
    button("btnCollecting", [this] { PrintCollectingReceipt(args.voucher); });
    button("btnOutlay", [this] { PrintOutlayReceipt(args.voucher); });
    button("btnVouchers", [this] { PrintVouchersReport(args.collection, args.dateFrom, args.dateTo); });
    button("btnProc", [this] {
      CallProc(registries_, args.procedure, [](const std::string& text) { ErrorBox(text); });
    });
    // Which print holders the session keeps after its prints.
    auto* holders = form->add<web::Label>("lblHolders");
    button("btnHolders", [&s, holders] {
      std::string kept;
      for (const char* name : {"Rep403", "Rep415", "Rep416"})
        if (s.findForm(name)) kept += std::string(kept.empty() ? "" : " ") + name;
      holders->setCaption(kept);
    });
    form->showMain();
  }

  std::unique_ptr<testsupport::BooksDb> books_;
  fs::path program_;
  std::unique_ptr<db::Connection> conn_;
  TRegistries registries_;
  std::mutex m_;
  SessionSetup setup_;
  int printed_ = 0;
};

// Occurrences of `needle` in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size())) ++n;
  return n;
}

}  // namespace printtest
