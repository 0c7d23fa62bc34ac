// The posting worker: see SisterPosting.h.
#include "integration/SisterPosting.h"

#include "components/LogFile.h"
#include "core/session/DataHelpers.h"
#include "core/store/Schema.h"
#include "ledger/Balances.h"

#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace {

// A pass that could not start; tried again after a wait.
struct PassNotStarted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr db::FieldType kMoney = db::FieldType::Money;

struct KindQuery {
  SisterDocKind kind;
  int type;             // Voucher_type / Trans_type
  int payFrom, payTo;   // pay method range (vouchers)
};

// The kinds a run record asks for, in posting order.
std::vector<KindQuery> kindsOf(const TTreadRec& r, SisterSystem system) {
  using K = SisterDocKind;
  std::vector<KindQuery> out;
  if (system == SisterSystem::Hotel) {
    if (r.Sales_Invoices) out.push_back({K::HotelBill, 0, 0, 0});
    if (r.Customers_payment) {
      out.push_back({K::HotelReceiptCash, 0, 0, 0});
      out.push_back({K::HotelReceiptBank, 0, 1, 2});
    }
    if (r.Customers_outlay) {
      out.push_back({K::HotelPaymentCash, 1, 0, 0});
      out.push_back({K::HotelPaymentBank, 1, 1, 2});
    }
    if (r.Customers_adjust) out.push_back({K::HotelAdjust, 2, 0, 0});
    return out;
  }
  if (r.C1Sales_Invoices) out.push_back({K::SalesInvoice, 7, 0, 0});
  if (r.C2Sales_rejections) out.push_back({K::SalesReturn, 8, 0, 0});
  if (r.c3Customers_payment) {
    out.push_back({K::CustReceiptCash, 0, 0, 0});
    out.push_back({K::CustReceiptBank, 0, 1, 2});
  }
  if (r.c4Customers_outlay) {
    out.push_back({K::CustPaymentCash, 1, 0, 0});
    out.push_back({K::CustPaymentBank, 1, 1, 2});
  }
  if (r.c5Customers_adjust) out.push_back({K::CustAdjust, 2, 0, 0});
  if (r.c6Purchase_Invoices) out.push_back({K::PurchaseInvoice, 5, 0, 0});
  if (r.c7Purchase_rejections) out.push_back({K::PurchaseReturn, 6, 0, 0});
  if (r.c9Vendors_payment) {
    out.push_back({K::VendReceiptCash, 5, 0, 0});
    out.push_back({K::VendReceiptBank, 5, 1, 2});
  }
  if (r.c8Vendors_outlay) {
    out.push_back({K::VendPaymentCash, 6, 0, 0});
    out.push_back({K::VendPaymentBank, 6, 1, 2});
  }
  if (r.c10Vendors_adjust) out.push_back({K::VendAdjust, 7, 0, 0});
  return out;
}

bool isVendorVoucher(SisterDocKind k) {
  return k == SisterDocKind::VendReceiptCash || k == SisterDocKind::VendReceiptBank ||
         k == SisterDocKind::VendPaymentCash || k == SisterDocKind::VendPaymentBank || k == SisterDocKind::VendAdjust;
}

// Reads the unposted documents of one kind.
void readKind(db::Connection& sister, const KindQuery& q, const TTreadRec& r, SisterSystem system,
              std::int32_t hotel, std::vector<SisterDocument>& out) {
  db::Params p;
  std::string sql;
  const bool hotelDates = r.DateFrom > 0 && r.DateTo > 0;
  if (q.kind == SisterDocKind::HotelBill) {
    sql = "SELECT Bill_id, Cust_id, Bill_date, Total_Cost FROM Bills_a WHERE Posted = 0 AND Deleted = 0 "
          "AND Checked_out <> 0 AND Hotel_Id = :Hotel";
    if (hotelDates) sql += " AND Bill_date BETWEEN :DateFrom AND :DateTo";
    sql += " ORDER BY Bill_id";
  } else if (system == SisterSystem::Hotel) {
    sql = "SELECT Voucher_id, Cust_id, Voucher_date, Bank_id, Debits AS DebitsSum, Credits AS CreditsSum "
          "FROM Vouchers WHERE Hotel_Id = :Hotel AND Pay_Method BETWEEN :Pay1 AND :Pay2 AND Voucher_type = :Type "
          "AND Posted = 0 AND Deleted = 0";
    if (hotelDates) sql += " AND Voucher_date BETWEEN :DateFrom AND :DateTo";
    sql += " ORDER BY Voucher_id";
  } else if (IsInvoiceKind(q.kind)) {
    sql = "SELECT Trans_id, Trans_date, Cust_id, Vendor_id, SUM(Net_cost) AS Net_costSum FROM Trans_a "
          "WHERE Trans_type = :Type AND Posted = 0 AND Deleted = 0";
    if (r.C0Daterange) sql += " AND " + GetDateCriteria(r.DateFrom, r.DateTo, "Trans_date");
    sql += " GROUP BY Trans_id, Trans_date, Cust_id, Vendor_id ORDER BY Trans_id, Trans_date, Cust_id, Vendor_id";
  } else {
    sql = std::string("SELECT Trans_id, Trans_date, Cust_id, Vendor_id, bank_id, Debits AS DebitsSum, Credits AS "
                      "CreditsSum FROM Vouchers WHERE Pay_mode BETWEEN :Pay1 AND :Pay2 AND Trans_type = :Type AND "
                      "Posted = 0 AND Deleted = 0 AND ") +
          (isVendorVoucher(q.kind) ? "Vendor_id > 0" : "Cust_id > 0");
    if (r.C0Daterange) sql += " AND " + GetDateCriteria(r.DateFrom, r.DateTo, "Trans_date");
    sql += " ORDER BY Trans_id";
  }
  // Only the markers a statement names may be bound.
  auto bind = [&](const char* name, db::Value v) {
    if (sql.find(std::string(":") + name) != std::string::npos) p.set(name, std::move(v));
  };
  bind("Hotel", hotel);
  bind("Pay1", q.payFrom);
  bind("Pay2", q.payTo);
  bind("Type", q.type);
  bind("DateFrom", r.DateFrom);
  bind("DateTo", r.DateTo);
  const db::RecordSet rs =
      sister.query(sql, p, {{"Total_Cost", kMoney}, {"Net_costSum", kMoney}, {"DebitsSum", kMoney}, {"CreditsSum", kMoney}});
  for (auto row : rs) {
    SisterDocument d;
    d.kind = q.kind;
    d.hotel = hotel;
    auto num = [&](const char* c) { return static_cast<std::int32_t>(row[c].asInt()); };
    if (q.kind == SisterDocKind::HotelBill) {
      d.number = num("Bill_id");
      d.cust = num("Cust_id");
      d.date = num("Bill_date");
      d.amount = row["Total_Cost"].asMoney();
    } else if (system == SisterSystem::Hotel) {
      d.number = num("Voucher_id");
      d.cust = num("Cust_id");
      d.date = num("Voucher_date");
      d.bank = num("Bank_id");
      d.debits = row["DebitsSum"].asMoney();
      d.credits = row["CreditsSum"].asMoney();
    } else {
      d.number = num("Trans_id");
      d.date = num("Trans_date");
      d.cust = num("Cust_id");
      d.vendor = num("Vendor_id");
      if (IsInvoiceKind(q.kind)) {
        d.amount = row["Net_costSum"].asMoney();
      } else {
        d.bank = num("bank_id");
        d.debits = row["DebitsSum"].asMoney();
        d.credits = row["CreditsSum"].asMoney();
      }
    }
    out.push_back(d);
  }
}

PartyAccounts readParties(db::Connection& sister, SisterSystem system, std::int32_t hotel) {
  PartyAccounts parties;
  auto fill = [&](std::map<std::int32_t, std::int64_t>& into, const std::string& sql, const db::Params& p) {
    for (auto row : sister.query(sql, p))
      into[static_cast<std::int32_t>(row[0].asInt())] = row[1].isNull() ? 0 : row[1].asInt();
  };
  if (system == SisterSystem::Hotel) {
    fill(parties.customers, "SELECT Cust_id, Acc_Cust_ID FROM Customers WHERE Hotel_Id = :H", {{"H", hotel}});
    fill(parties.banks, "SELECT Bank_id, Acc_Bank_ID FROM Banks WHERE Hotel_Id = :H", {{"H", hotel}});
  } else {
    fill(parties.customers, "SELECT Cust_id, Acc_Cust_ID FROM Customers", {});
    fill(parties.vendors, "SELECT Vendor_id, Acc_Vendor_ID FROM Vendors", {});
    fill(parties.banks, "SELECT Bank_id, Acc_Bank_ID FROM Banks", {});
  }
  return parties;
}

// Marks one document posted, by the columns its selection named.
void markDocument(db::Connection& sister, const SisterDocument& d) {
  const int kind = static_cast<int>(d.kind);
  using K = SisterDocKind;
  if (d.kind == K::HotelBill) {
    sister.exec("UPDATE Bills_a SET Posted = 1 WHERE Deleted = 0 AND Posted = 0 AND Checked_out <> 0 AND "
                "Hotel_Id = :H AND Bill_id = :Id AND Bill_date = :D AND Cust_id = :C",
                {{"H", d.hotel}, {"Id", d.number}, {"D", d.date}, {"C", d.cust}});
    return;
  }
  const bool cash = d.kind == K::HotelReceiptCash || d.kind == K::HotelPaymentCash || d.kind == K::HotelAdjust ||
                    d.kind == K::CustReceiptCash || d.kind == K::CustPaymentCash || d.kind == K::CustAdjust ||
                    d.kind == K::VendReceiptCash || d.kind == K::VendPaymentCash || d.kind == K::VendAdjust;
  if (IsHotelKind(d.kind)) {
    const int type = kind <= 3 ? 0 : kind <= 5 ? 1 : 2;
    sister.exec(std::string("UPDATE Vouchers SET Posted = 1 WHERE Deleted = 0 AND Posted = 0 AND Hotel_Id = :H AND "
                            "Voucher_type = :T AND ") +
                    (cash ? "Pay_Method = 0" : "Pay_Method > 0") +
                    " AND Voucher_date = :D AND Voucher_id = :Id AND Cust_id = :C",
                {{"H", d.hotel}, {"T", type}, {"D", d.date}, {"Id", d.number}, {"C", d.cust}});
    return;
  }
  if (IsInvoiceKind(d.kind)) {
    const int type = d.kind == K::SalesInvoice ? 7 : d.kind == K::SalesReturn ? 8 : d.kind == K::PurchaseInvoice ? 5 : 6;
    sister.exec("UPDATE Trans_a SET Posted = 1 WHERE Deleted = 0 AND Posted = 0 AND Trans_type = :T AND "
                "Trans_id = :Id AND Trans_date = :D AND Cust_id = :C AND Vendor_id = :V",
                {{"T", type}, {"Id", d.number}, {"D", d.date}, {"C", d.cust}, {"V", d.vendor}});
    return;
  }
  const bool vendor = isVendorVoucher(d.kind);
  int type = 0;
  switch (d.kind) {
    case K::CustPaymentCash: case K::CustPaymentBank: type = 1; break;
    case K::CustAdjust: type = 2; break;
    case K::VendReceiptCash: case K::VendReceiptBank: type = 5; break;
    case K::VendPaymentCash: case K::VendPaymentBank: type = 6; break;
    case K::VendAdjust: type = 7; break;
    default: type = 0; break;
  }
  sister.exec(std::string("UPDATE Vouchers SET Posted = 1 WHERE Deleted = 0 AND Posted = 0 AND Trans_type = :T AND ") +
                  (vendor ? "Vendor_id = :P" : "Cust_id = :P") + " AND " +
                  (cash ? "Pay_mode = 0" : "Pay_mode > 0") + " AND Trans_date = :D AND Trans_id = :Id",
              {{"T", type}, {"P", vendor ? d.vendor : d.cust}, {"D", d.date}, {"Id", d.number}});
}

std::string recordKey(SisterDocKind kind, const std::string& key) {
  return std::to_string(static_cast<int>(kind)) + "#" + key;
}

bool linkOn(const TSetupDataRec& s, SisterSystem system) {
  switch (system) {
    case SisterSystem::Hotel: return s.ISLinkToHotel;
    case SisterSystem::Stock: return s.ISLinkToStock;
    case SisterSystem::Pharmacy: break;
  }
  return s.ISLinkToPharmacy;
}

// The journal numbering of the posting user: per period when the user's
// "Journal_id" setting is a number other than 0, else through the year.
JournalNumbering numberingOf(db::Connection& books, std::int32_t user) {
  const db::RecordSet rs = books.query(
      "SELECT Setting_value FROM Settings WHERE lower(Setting_name) = 'journal_id' AND User_ID = :U", {{"U", user}});
  for (auto row : rs) {
    if (row[0].isNull()) continue;
    std::string t = row[0].toText();
    try {
      if (std::stoi(t) != 0) return JournalNumbering::PerPeriod;
    } catch (const std::exception&) {
    }
  }
  return JournalNumbering::PerYear;
}

std::optional<LeftReason> leftReasonOf(CheckOutOutcome o) {
  switch (o) {
    case CheckOutOutcome::SameAccount: return LeftReason::SameAccount;
    case CheckOutOutcome::NotLeafAccount: return LeftReason::NotLeafAccount;
    case CheckOutOutcome::NoPeriod: return LeftReason::NoPeriod;
    case CheckOutOutcome::ClosedPeriod: return LeftReason::ClosedPeriod;
    case CheckOutOutcome::BadAmount: return LeftReason::NegativeAmount;
    default: return std::nullopt;
  }
}

LeftReason leftReasonOf(RuleRefusal r) {
  switch (r) {
    case RuleRefusal::SameAccount: return LeftReason::SameAccount;
    case RuleRefusal::NegativeAmount: return LeftReason::NegativeAmount;
    default: return LeftReason::NoAccount;
  }
}

void sleepUnlessCancelled(std::chrono::milliseconds wait, const WorkerHooks& hooks) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    if (hooks.cancelled && hooks.cancelled()) throw JobCancelled();
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(wait, std::chrono::milliseconds(50)));
  }
}

}  // namespace

std::optional<SisterSystem> SystemOf(const TTreadRec& rec) {
  if (rec.IsStock) return SisterSystem::Stock;
  if (rec.ISPharmacy) return SisterSystem::Pharmacy;
  if (rec.IsHotel) return SisterSystem::Hotel;
  return std::nullopt;
}

std::string LeftReasonText(LeftReason reason, bool arabic) {
  switch (reason) {
    case LeftReason::NoAccount: return arabic ? "حساب غير محدد" : "an account is not set";
    case LeftReason::SameAccount: return arabic ? "الحساب المدين هو الدائن" : "debit and credit are one account";
    case LeftReason::NegativeAmount: return arabic ? "مبلغ سالب" : "the amount is below 0";
    case LeftReason::NotLeafAccount:
      return arabic ? "الحساب ليس حسابا فرعيا في السنة" : "an account is no leaf account of the year";
    case LeftReason::NoPeriod: return arabic ? "التاريخ خارج فترات السنة" : "the date lies in no period of the year";
    case LeftReason::ClosedPeriod: return arabic ? "الفترة مغلقة" : "the period is closed";
  }
  return {};
}

std::string TWorker::ClosingText(const SisterPostingReport& r, bool arabic) {
  if (r.allPosted()) return arabic ? "تم ترحيل السجلات بنجاح" : "Records posted successfully";
  std::string text = arabic ? "تم ترحيل " + std::to_string(r.marked) + " من " + std::to_string(r.found) + " سجل."
                            : "Posted " + std::to_string(r.marked) + " of " + std::to_string(r.found) + " records.";
  for (const auto& [reason, n] : r.left)
    text += "\n" + LeftReasonText(reason, arabic) + ": " + std::to_string(n);
  if (r.skippedDatabases > 0)
    text += arabic ? "\nقواعد بيانات تعذر فتحها: " + std::to_string(r.skippedDatabases)
                   : "\nLinked databases that could not be opened: " + std::to_string(r.skippedDatabases);
  return text;
}

TWorker::TWorker(TTreadRec rec, WorkerOptions options) : rec_(std::move(rec)), options_(std::move(options)) {}

void TWorker::WriteLog(const std::string& line) const {
  try {
    AppendLogLine(rec_.StartPath / "Tallorix.LOG", EscapeLogText(line));
  } catch (const std::exception&) {
    // The log is a help, not part of the run.
  }
}

SisterPostingReport TWorker::Execute(db::Connection& books, const WorkerHooks& hooks) {
  for (int attempt = 1;; ++attempt) {
    try {
      return runPass(books, hooks);
    } catch (const PassNotStarted& e) {
      WriteLog(std::string("PostTrans: ") + e.what());
      if (attempt >= options_.attempts) throw std::runtime_error(e.what());
      sleepUnlessCancelled(options_.retryWait, hooks);
    }
  }
}

SisterPostingReport TWorker::runPass(db::Connection& books, const WorkerHooks& hooks) {
  SisterPostingReport report;
  const std::optional<SisterSystem> system = SystemOf(rec_);
  if (!system) return report;
  const TSetupDataRec& setup = rec_.Setup_Options;
  if (!linkOn(setup, *system)) throw PassNotStarted("the link to the system is off");
  const ConnListRead list = ReadConnList(LinkListText(setup, *system));
  if (!list.ok) throw PassNotStarted("the list of linked databases cannot be read: " + list.error);
  const LinkAccounts link = LinkAccountsOf(setup, *system);
  const std::vector<KindQuery> kinds = kindsOf(rec_, *system);

  std::string lastError;
  HelperSink sink{lastError, rec_.StartPath / "Tallorix.LOG"};
  CheckOutRules rules;
  std::int64_t total = 0, position = 0;
  auto progress = [&] {
    if (hooks.progress) hooks.progress(total, position);
  };
  // Also when this run wrote nothing: a run broken off after its journals
  // and before its rebuild left the mark for the next one.
  auto rebuild = [&] {
    if (IsFinalsRebuildNeeded(books, {link.firm, link.year})) {
      DoRebuild(books, {link.firm, link.year});
      ++report.rebuilds;
    }
  };
  try {
    try {
      rules = {link.firm, link.year, link.user, numberingOf(books, link.user), BalanceUpkeep::MarkOnly};
    } catch (const db::Error& e) {
      throw PassNotStarted(std::string("the accounting database cannot be read: ") + e.what());
    }
    for (const TdbConnectionList& entry : list.list.ConList) {
      if (hooks.cancelled && hooks.cancelled()) throw JobCancelled();
      std::string why;
      std::optional<db::ConnectParams> params = SisterConnectParams(entry, rec_.DataFolder, &why);
      if (!params) {
        WriteLog("GetVelmoDB:" + why);
        ++report.skippedDatabases;
        continue;
      }
      params->statementHook = options_.sisterHook;
      std::unique_ptr<db::Connection> sister;
      std::vector<SisterDocument> docs;
      PartyAccounts parties;
      const std::int32_t hotel = *system == SisterSystem::Hotel ? entry.Hotel_ID : 0;
      try {
        sister = db::Connection::open(*params);
        parties = readParties(*sister, *system, hotel);
        for (const KindQuery& q : kinds) readKind(*sister, q, rec_, *system, hotel, docs);
      } catch (const std::exception& e) {
        WriteLog(std::string("GetVelmoDB:") + e.what());
        ++report.skippedDatabases;
        continue;
      }
      report.found += static_cast<std::int64_t>(docs.size());
      total += static_cast<std::int64_t>(docs.size());
      progress();
      // Nothing unposted: the records need not be read (a second pass over a
      // large database would read every record for nothing).
      if (docs.empty()) continue;
      const std::string source = SisterDatabaseIdentity(*params);
      const int sys = static_cast<int>(*system);
      // What this database has recorded already (runs of one system do not overlap;
      // an overlapping run is caught by the records' key).
      std::unordered_set<std::string> recorded;
      auto readRecorded = [&] {
        recorded.clear();
        for (auto row : books.query("SELECT Doc_kind, Doc_key FROM Sister_Postings WHERE Sys = :S AND Source_db = :Db "
                                    "AND Part = 1",
                                    {{"S", sys}, {"Db", source}}))
          recorded.insert(recordKey(static_cast<SisterDocKind>(row[0].asInt()), row[1].toText()));
      };
      readRecorded();

      for (std::size_t start = 0; start < docs.size(); start += options_.batchSize) {
        if (hooks.cancelled && hooks.cancelled()) throw JobCancelled();
        const std::size_t end = std::min(docs.size(), start + options_.batchSize);
        SisterPostingReport batch;
        std::vector<const SisterDocument*> toMark;
        std::vector<std::string> newlyRecorded;
        for (int attempt = 1;; ++attempt) {
          batch = {};
          toMark.clear();
          newlyRecorded.clear();
          try {
            db::Transaction tx(books);
            CheckOutBatch journals;  // the writer's checks and numbers, read once under the lock
            bool overlapped = false;
            for (std::size_t i = start; i < end; ++i) {
              const SisterDocument& d = docs[i];
              const std::string key = d.key();
              if (recorded.count(recordKey(d.kind, key))) {
                ++batch.markOnly;
                toMark.push_back(&d);
                continue;
              }
              const RuleResult rule = ApplySisterRule(d, link, parties);
              if (rule.refusal != RuleRefusal::None) {
                ++batch.left[leftReasonOf(rule.refusal)];
                continue;
              }
              // A part of amount 0 books no journal (the writer refuses it) and
              // is recorded with journal 0.
              std::vector<CheckOutEntry> entries;
              for (const CheckOutEntry& j : rule.journals)
                if (!j.amount.isZero()) entries.push_back(j);
              std::vector<JournalRecType> written;
              CheckOutOutcome outcome = CheckOutOutcome::Failed;
              if (!CheckOutJournals(books, rules, entries, sink, journals, written, &outcome)) {
                const std::optional<LeftReason> refused = leftReasonOf(outcome);
                if (!refused) throw db::Error(db::ErrorKind::General, "CheckOutJournals: " + lastError);
                ++batch.left[*refused];
                continue;
              }
              // The document's records in one statement; a key recorded by
              // another run meanwhile (the guard was off) takes no row.
              std::string sql =
                  "INSERT INTO Sister_Postings (Sys, Source_db, Doc_kind, Doc_key, Part, Firm_id, Year_id, Period_id, "
                  "Journal_id, Amount, User_id) VALUES ";
              db::Params p{{"S", sys}, {"Db", source}, {"K", static_cast<int>(d.kind)}, {"Key", key},
                           {"U", rec_.puser_ID_}};
              std::size_t next = 0;
              for (std::size_t part = 0; part < rule.journals.size(); ++part) {
                const db::Money amount = rule.journals[part].amount;
                const JournalRecType j = amount.isZero() ? JournalRecType{link.firm, link.year, 0, 0} : written[next++];
                const std::string n = std::to_string(part + 1);
                sql += (part ? ", " : "") + std::string("(:S, :Db, :K, :Key, ") + n + ", :F" + n + ", :Y" + n +
                       ", :P" + n + ", :J" + n + ", :M" + n + ", :U)";
                p.set("F" + n, j.Firm_id);
                p.set("Y" + n, j.Year_id);
                p.set("P" + n, j.Period_id);
                p.set("J" + n, j.Journal_id);
                p.set("M" + n, amount);
              }
              sql += " ON CONFLICT (Sys, Source_db, Doc_kind, Doc_key, Part) DO NOTHING";
              if (books.exec(sql, p) != static_cast<std::int64_t>(rule.journals.size())) {
                overlapped = true;
                break;
              }
              newlyRecorded.push_back(recordKey(d.kind, key));
              toMark.push_back(&d);
            }
            if (overlapped) {
              // Another run recorded a document of this batch: its journals
              // stand, so this batch is made again from the records as they
              // are now, and that document is only marked.
              tx.rollback();
              const std::size_t before = recorded.size();
              readRecorded();
              if (recorded.size() <= before)
                throw db::Error(db::ErrorKind::General, "Sister_Postings: a record was refused but none is there");
              --attempt;
              continue;
            }
            tx.commit();
            break;
          } catch (const db::Error& e) {
            WriteLog(std::string("PostTrans: ") + e.what());
            if (attempt >= options_.attempts) throw std::runtime_error(e.what());
            sleepUnlessCancelled(std::min(options_.retryWait, std::chrono::milliseconds(1000)), hooks);
          }
        }
        for (std::string& k : newlyRecorded) recorded.insert(std::move(k));
        batch.booked = static_cast<std::int64_t>(newlyRecorded.size());
        // The marks, in one short transaction of the sister database. A
        // failure leaves the documents recorded and unmarked: the next run
        // only marks them.
        for (int attempt = 1;; ++attempt) {
          try {
            db::Transaction tx(*sister);
            for (const SisterDocument* d : toMark) markDocument(*sister, *d);
            tx.commit();
            break;
          } catch (const db::Error& e) {
            WriteLog(std::string("PostTrans: ") + e.what());
            if (attempt >= options_.attempts) throw std::runtime_error(e.what());
            sleepUnlessCancelled(std::min(options_.retryWait, std::chrono::milliseconds(1000)), hooks);
          }
        }
        batch.marked = static_cast<std::int64_t>(toMark.size());
        report.booked += batch.booked;
        report.markOnly += batch.markOnly;
        report.marked += batch.marked;
        for (const auto& [reason, n] : batch.left) report.left[reason] += n;
        position += static_cast<std::int64_t>(end - start);
        progress();
      }
    }
  } catch (...) {
    // What was written stays booked: its balances are rebuilt before the run ends.
    try {
      rebuild();
    } catch (const std::exception& e) {
      WriteLog(std::string("PostTrans: rebuild: ") + e.what());
    }
    throw;
  }
  rebuild();
  return report;
}

std::string SisterJobKind(SisterSystem system) {
  switch (system) {
    case SisterSystem::Hotel: return "SisterPosting.Hotel";
    case SisterSystem::Stock: return "SisterPosting.Stock";
    case SisterSystem::Pharmacy: break;
  }
  return "SisterPosting.Pharmacy";
}

JobStart StartSisterPosting(JobManager& jobs, TTreadRec rec, db::ConnectParams books, WorkerOptions options) {
  const SisterSystem system = SystemOf(rec).value_or(SisterSystem::Hotel);
  JobDef def;
  def.kind = SisterJobKind(system);
  switch (system) {
    case SisterSystem::Hotel:
      def.captionEnglish = "Hotel posting";
      def.captionArabic = "ترحيل الفنادق";
      break;
    case SisterSystem::Stock:
      def.captionEnglish = "Stock posting";
      def.captionArabic = "ترحيل المخازن";
      break;
    case SisterSystem::Pharmacy:
      def.captionEnglish = "Pharmacy posting";
      def.captionArabic = "ترحيل الصيدليات";
      break;
  }
  def.exclusive = true;
  def.database = std::move(books);
  const bool arabic = rec.IsArabic;
  return jobs.start(def, [worker = TWorker(std::move(rec), std::move(options)), arabic](JobContext& ctx) mutable {
    WorkerHooks hooks;
    hooks.progress = [&](std::int64_t total, std::int64_t position) {
      ctx.setTotal(total);
      ctx.setPosition(position);
    };
    hooks.cancelled = [&] { return ctx.isCancelRequested(); };
    const SisterPostingReport report = worker.Execute(ctx.connection(), hooks);
    ctx.setResultMessage(TWorker::ClosingText(report, arabic));
  });
}
