// The sister-posting database tests share this: the books of firm 1, year 1
// (2024, twelve monthly periods) with the posting records' table, sister
// databases of the fixture scripts on the same engine as the books (or on
// the other one), run records that link them, and a summary of the books
// that two runs can be compared by (journal numbers aside).
#pragma once

#include "core/store/Schema.h"
#include "integration/SisterPosting.h"
#include "ledger/Balances.h"
#include "ledger/Periods.h"
#include "tests/support/BooksDb.h"
#include "tests/support/SisterDb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sistertest {

using db::Money;
inline Money u(std::int64_t units) { return Money::fromUnits(units); }

inline std::int64_t scalarOf(db::Connection& c, const std::string& sql, const db::Params& p = {}) {
  return c.query(sql, p).scalar().asInt();
}

class SisterTest : public testsupport::BothEngines {
protected:
  void SetUp() override {
    BothEngines::SetUp();
    db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :Start, :End)",
              {{"Start", *db::DateTime::fromParts(2024, 1, 1)}, {"End", *db::DateTime::fromParts(2024, 12, 31)}});
    ASSERT_EQ(GenerateFiscalPeriods(db(), {1, 1}), 12u);
    CreateSisterPostingsTable(db());
    CreateJobClaimsTable(db());
    folder_ = books().folder() / "sister";
    std::filesystem::create_directories(folder_);
  }

  // A sister database of the fixture, on the books' engine unless told.
  std::unique_ptr<testsupport::SisterDb> sister(const std::string& fixture, std::optional<db::Engine> engine = {},
                                                const std::string& fileName = "") {
    return std::make_unique<testsupport::SisterDb>(engine.value_or(GetParam()), fixture, folder_, fileName);
  }

  // The linked entry that reaches a sister database.
  static TdbConnectionList entryOf(const testsupport::SisterDb& s, std::int32_t id, std::int32_t hotel = 0) {
    return testsupport::LinkedEntry(s, id, hotel);
  }

  // A run record of the system with every kind chosen and no date range,
  // the link on, firm 1, year 1, user 7, and the link's default accounts:
  // customers 10204, sales 401, cash 10201, bank 10202, vendors 20201,
  // purchases 301.
  TTreadRec record(SisterSystem system, const std::vector<TdbConnectionList>& entries) {
    TTreadRec r;
    r.puser_ID_ = 1;
    r.StartPath = books().folder();
    r.DataFolder = folder_;
    TSetupDataRec& s = r.Setup_Options;
    const std::string list = ConnListToText(dbConLsts{entries});
    switch (system) {
      case SisterSystem::Hotel:
        r.IsHotel = true;
        s.ISLinkToHotel = true;
        s.LinkToHotelConnStr = list;
        s.AccHFirm_id = 1, s.AccHYear_id = 1, s.AccHUser = 7;
        s.AccHCust = 10204, s.AccHSales = 401, s.AccHCash = 10201, s.AccHBank = 10202;
        r.Sales_Invoices = r.Customers_payment = r.Customers_outlay = r.Customers_adjust = true;
        break;
      case SisterSystem::Stock:
      case SisterSystem::Pharmacy: {
        const bool stock = system == SisterSystem::Stock;
        r.IsStock = stock;
        r.ISPharmacy = !stock;
        (stock ? s.ISLinkToStock : s.ISLinkToPharmacy) = true;
        (stock ? s.LinkTostockConnStr : s.LinkToPharmacyConnStr) = list;
        if (stock) {
          s.AccSTFirm_id = 1, s.AccSTYear_id = 1, s.AccSTUser = 7;
          s.AccStCust = 10204, s.AccStSales = 401, s.AccStCash = 10201, s.AccStBank = 10202;
          s.AccStVendor = 20201, s.AccStPurchase = 301;
        } else {
          s.AccPhFirm_id = 1, s.AccPhYear_id = 1, s.AccPhUser = 7;
          s.AccPhCust = 10204, s.AccPhSales = 401, s.AccPhCash = 10201, s.AccPhBank = 10202;
          s.AccPhVendor = 20201, s.AccPhPurchase = 301;
        }
        r.C1Sales_Invoices = r.C2Sales_rejections = r.c3Customers_payment = r.c4Customers_outlay =
            r.c5Customers_adjust = r.c6Purchase_Invoices = r.c7Purchase_rejections = r.c8Vendors_outlay =
                r.c9Vendors_payment = r.c10Vendors_adjust = true;
        break;
      }
    }
    return r;
  }

  static WorkerOptions quick() {
    WorkerOptions o;
    o.attempts = 1;
    o.retryWait = std::chrono::milliseconds(0);
    return o;
  }

  SisterPostingReport post(const TTreadRec& r, WorkerOptions o = quick()) { return TWorker(r, o).Execute(db()); }

  // The books as two runs over the same documents must leave them, whatever
  // numbers the journals took: each account's movement per period, the
  // records (without journal numbers), the journal count, and the headers
  // whose lines do not balance them.
  std::string summary() { return summary(db()); }
  static std::string summary(db::Connection& c) {
    std::string out = testsupport::DumpTables(c, {"Acc_Periods"});
    const db::RecordSet lines = c.query(
        "SELECT Period_id, Acc_id, SUM(Debits) AS D, SUM(Credits) AS C, COUNT(*) AS N FROM Journals_2 "
        "GROUP BY Period_id, Acc_id ORDER BY Period_id, Acc_id",
        {}, {{"D", db::FieldType::Money}, {"C", db::FieldType::Money}});
    for (auto r : lines)
      out += "line " + r[0].toText() + " " + r[1].toText() + " " + r[2].asMoney().toString() + "/" +
             r[3].asMoney().toString() + " x" + r[4].toText() + "\n";
    const db::RecordSet recs = c.query(
        "SELECT Sys, Source_db, Doc_kind, Doc_key, Part, Amount, CASE WHEN Journal_id = 0 THEN 0 ELSE 1 END AS J "
        "FROM Sister_Postings ORDER BY Sys, Source_db, Doc_kind, Doc_key, Part");
    for (auto r : recs)
      out += "rec " + r[0].toText() + " " + r[2].toText() + " " + r[3].toText() + " " + r[4].toText() + " " +
             r[5].asMoney().toString() + " " + r[6].toText() + "\n";
    out += "journals " + std::to_string(scalarOf(c, "SELECT COUNT(*) FROM Journals_1")) + "\n";
    out += "unbalanced " + std::to_string(scalarOf(c, 
        "SELECT COUNT(*) FROM Journals_1 h WHERE h.Debits <> h.Credits OR h.Debits <> (SELECT SUM(l.Debits) FROM "
        "Journals_2 l WHERE l.Firm_id = h.Firm_id AND l.Year_id = h.Year_id AND l.Period_id = h.Period_id AND "
        "l.Journal_id = h.Journal_id) OR h.Credits <> (SELECT SUM(l.Credits) FROM Journals_2 l WHERE l.Firm_id = "
        "h.Firm_id AND l.Year_id = h.Year_id AND l.Period_id = h.Period_id AND l.Journal_id = h.Journal_id)")) + "\n";
    out += "records without journal " + std::to_string(scalarOf(c, 
        "SELECT COUNT(*) FROM Sister_Postings s WHERE s.Journal_id <> 0 AND NOT EXISTS (SELECT 1 FROM Journals_1 h "
        "WHERE h.Firm_id = s.Firm_id AND h.Year_id = s.Year_id AND h.Period_id = s.Period_id AND h.Journal_id = "
        "s.Journal_id)")) + "\n";
    return out;
  }

  // Journals, records and balances back to none.
  void clearBooks() {
    db().exec("DELETE FROM Journals_2");
    db().exec("DELETE FROM Journals_1");
    db().exec("DELETE FROM Sister_Postings");
    DoRebuild(db(), {1, 1});
  }

  const std::filesystem::path& folder() const { return folder_; }

private:
  std::filesystem::path folder_;
};

}  // namespace sistertest
