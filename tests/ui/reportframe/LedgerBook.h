// A small book for the ledger report tests, firm 1 fiscal year 1 (2024, twelve
// monthly periods), with Arabic and English names:
//
//   1   Assets / الأصول (main)           2  Liabilities / الخصوم (main)
//     11  Cash / النقدية (main)             21  Capital / رأس المال     opening Cr 1,500
//       111 Cash box / الصندوق   opening Dr 1,000
//       112 Bank / البنك الأهلي
//     19  Other assets (main)           4  Revenue / الإيرادات (main)
//       110 Advances / سلف        opening Dr 500      41 Sales / المبيعات
//
// 110 lies under 19 although its code begins with 11: a report that takes
// a subtree by the code's prefix puts it under 11. Journal numbers restart
// in every period, as the journal editor numbers them: the Bank's lines in
// date order are journals 1, 2 (period 2), 1, 2 (period 3), so an order by
// journal number breaks its running balance.
#pragma once

#include <cstdint>
#include <string>

#include "ledger/Balances.h"
#include "ledger/Periods.h"
#include "platform/db/Connection.h"
#include "platform/db/DateTime.h"
#include "platform/db/Money.h"

namespace ledgerbook {

inline db::Money u(std::int64_t units) { return db::Money::fromUnits(units); }

struct BookLine {
  std::int64_t acc, counter;
  std::int64_t debit, credit;
};

inline void addAccount(db::Connection& c, std::int64_t id, std::int64_t parent, int level, bool main, int type,
                       const std::string& name, std::int64_t debit = 0, std::int64_t credit = 0) {
  c.exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_cost, Acc_type, "
         "Acc_count, Acc_level, Acc_close, Debits, Credits, Item_id) VALUES (1, 1, :Id, :Code, :Parent, :Name, :Main, "
         "0, :Type, 0, :Level, 0, :D, :C, 0)",
         {{"Id", id}, {"Code", std::to_string(id)}, {"Parent", parent}, {"Name", name}, {"Main", main ? 1 : 0},
          {"Type", type}, {"Level", level}, {"D", u(debit)}, {"C", u(credit)}});
}

// A journal with its header totals (journal-currency totals as given) and lines.
inline void addJournal(db::Connection& c, int period, int journal, int month, int day, const std::string& notes,
                       std::initializer_list<BookLine> lines, bool posted = true, std::int64_t fdebits = -1) {
  std::int64_t debits = 0, credits = 0;
  int dcount = 0, ccount = 0;
  const auto date = *db::DateTime::fromParts(2024, month, day);
  for (const BookLine& l : lines) {
    debits += l.debit;
    credits += l.credit;
    dcount += l.debit > 0;
    ccount += l.credit > 0;
    c.exec("INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Doc_id, Doc_serial, "
           "Remarks, Acc_id, Curr_id, FDebits, FCredits, Debits, Credits, Cost_id, Acc_2) VALUES (1, 1, :P, :J, "
           ":Date, 1, :Serial, NULL, :A, 1, :D, :C, :D, :C, 0, :A2)",
           {{"P", period}, {"J", journal}, {"Date", date}, {"Serial", "S" + std::to_string(journal)}, {"A", l.acc},
            {"D", u(l.debit)}, {"C", u(l.credit)}, {"A2", l.counter}});
  }
  c.exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Notes, Curr_id, Factor, "
         "FDebits, FCredits, Debits, Credits, DCount, CCount, Posted, User_id) VALUES (1, 1, :P, :J, :Date, :Notes, 1, "
         ":F, :FD, :C, :D, :C, :DC, :CC, :Posted, 1)",
         {{"P", period}, {"J", journal}, {"Date", date}, {"Notes", notes}, {"F", u(1)},
          {"FD", u(fdebits >= 0 ? fdebits : debits)}, {"D", u(debits)}, {"C", u(credits)}, {"DC", dcount},
          {"CC", ccount}, {"Posted", posted ? 1 : 0}});
  c.exec("INSERT INTO Journals_3 (Firm_id, Year_id, Period_id, Journal_id, Record_id, Doc_id, Doc_serial) VALUES "
         "(1, 1, :P, :J, 1, 1, :Serial)",
         {{"P", period}, {"J", journal}, {"Serial", "D" + std::to_string(period) + "-" + std::to_string(journal)}});
}

// The chart and the year, without journals; balances rebuilt.
inline void seedChart(db::Connection& c) {
  c.exec("UPDATE Firms SET Name_a = :N, Footer_text = :F WHERE Firm_id = 1",
         {{"N", "مؤسسة النور Noor Trading"}, {"F", "Riyadh - الرياض"}});
  c.exec("DELETE FROM Accounts WHERE Firm_id = 1 AND Year_id = 1");
  c.exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :S, :E)",
         {{"S", *db::DateTime::fromParts(2024, 1, 1)}, {"E", *db::DateTime::fromParts(2024, 12, 31)}});
  addAccount(c, 1, 0, 1, true, 1, "الأصول Assets");
  addAccount(c, 11, 1, 2, true, 1, "النقدية Cash");
  addAccount(c, 111, 11, 3, false, 1, "الصندوق Cash box", 1000);
  addAccount(c, 112, 11, 3, false, 1, "البنك الأهلي Bank");
  addAccount(c, 19, 1, 2, true, 1, "أصول أخرى Other assets");
  addAccount(c, 110, 19, 3, false, 1, "سلف Advances", 500);
  addAccount(c, 2, 0, 1, true, 2, "الخصوم Liabilities");
  addAccount(c, 21, 2, 2, false, 2, "رأس المال Capital", 0, 1500);
  addAccount(c, 4, 0, 1, true, 4, "الإيرادات Revenue");
  addAccount(c, 41, 4, 2, false, 4, "المبيعات Sales");
  GenerateFiscalPeriods(c, {1, 1});
  RollUpMainAccounts(c, {1, 1});
  // The opening is the start of each leaf's first period.
  c.exec("UPDATE Acc_Periods SET Debits_1 = (SELECT a.Debits FROM Accounts a WHERE a.Firm_id = 1 AND a.Year_id = 1 "
         "AND a.Acc_id = Acc_Periods.Acc_id), Credits_1 = (SELECT a.Credits FROM Accounts a WHERE a.Firm_id = 1 AND "
         "a.Year_id = 1 AND a.Acc_id = Acc_Periods.Acc_id) WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = 1");
}

inline void seed(db::Connection& c) {
  seedChart(c);
  addJournal(c, 1, 1, 1, 10, "بيع نقدي Cash sale", {{111, 41, 200, 0}, {41, 111, 0, 200}});
  addJournal(c, 2, 1, 2, 5, "إيداع Deposit", {{112, 111, 300, 0}, {111, 112, 0, 300}});
  addJournal(c, 2, 2, 2, 20, "سلفة Advance", {{110, 112, 50, 0}, {112, 110, 0, 50}}, false);
  addJournal(c, 3, 1, 3, 3, "بيع Sale", {{112, 41, 100, 0}, {41, 112, 0, 100}});
  // Balanced in the local currency, not in the journal's own.
  addJournal(c, 3, 2, 3, 15, "عملة Currency", {{112, 41, 70, 0}, {41, 112, 0, 70}}, false, 71);
  DoRebuild(c, {1, 1});
}

}  // namespace ledgerbook
