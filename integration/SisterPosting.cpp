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

// Where one family of documents lies in a sister database: what a selection
// reads and filters on, and what a mark names.
struct DocTable {
  const char* table;
  const char* number;  // the document number's column
  const char* date;
  const char* type;    // the kind's type column; nullptr: none (bills)
  const char* pay;     // the pay method's column; nullptr: none
  const char* bank;    // the bank's column; nullptr: none
  const char* amount;  // what the amount is; nullptr: the voucher's Debits and Credits
  const char* filter;  // a further condition of the family, or nullptr
  bool hotel;          // rows carry Hotel_Id (and no vendor)
  bool grouped;        // invoice lines, summed per invoice
};

constexpr DocTable kBills{"Bills_a", "Bill_id", "Bill_date", nullptr, nullptr, nullptr, "Total_Cost",
                          "Checked_out <> 0", true, false};
constexpr DocTable kHotelVouchers{"Vouchers", "Voucher_id", "Voucher_date", "Voucher_type", "Pay_Method", "Bank_id",
                                  nullptr, nullptr, true, false};
constexpr DocTable kInvoices{"Trans_a", "Trans_id", "Trans_date", "Trans_type", nullptr, nullptr, "SUM(Net_cost)",
                             nullptr, false, true};
constexpr DocTable kVouchers{"Vouchers", "Trans_id", "Trans_date", "Trans_type", "Pay_mode", "bank_id", nullptr, nullptr,
                             false, false};

// Whose stock or pharmacy voucher a kind takes (its party must be above 0).
enum class Party { Any, Customer, Vendor };

// One kind of document: the run record's box that asks for it, its family,
// its type and pay method (cash: 0, else 1-2).
struct KindSource {
  SisterDocKind kind;
  bool TTreadRec::*wanted;
  const DocTable* from;
  int type;
  bool cash;
  Party party;
};

// In posting order.
constexpr KindSource kKinds[] = {
    {SisterDocKind::HotelBill, &TTreadRec::Sales_Invoices, &kBills, 0, true, Party::Any},
    {SisterDocKind::HotelReceiptCash, &TTreadRec::Customers_payment, &kHotelVouchers, 0, true, Party::Any},
    {SisterDocKind::HotelReceiptBank, &TTreadRec::Customers_payment, &kHotelVouchers, 0, false, Party::Any},
    {SisterDocKind::HotelPaymentCash, &TTreadRec::Customers_outlay, &kHotelVouchers, 1, true, Party::Any},
    {SisterDocKind::HotelPaymentBank, &TTreadRec::Customers_outlay, &kHotelVouchers, 1, false, Party::Any},
    {SisterDocKind::HotelAdjust, &TTreadRec::Customers_adjust, &kHotelVouchers, 2, true, Party::Any},
    {SisterDocKind::SalesInvoice, &TTreadRec::C1Sales_Invoices, &kInvoices, 7, true, Party::Any},
    {SisterDocKind::SalesReturn, &TTreadRec::C2Sales_rejections, &kInvoices, 8, true, Party::Any},
    {SisterDocKind::CustReceiptCash, &TTreadRec::c3Customers_payment, &kVouchers, 0, true, Party::Customer},
    {SisterDocKind::CustReceiptBank, &TTreadRec::c3Customers_payment, &kVouchers, 0, false, Party::Customer},
    {SisterDocKind::CustPaymentCash, &TTreadRec::c4Customers_outlay, &kVouchers, 1, true, Party::Customer},
    {SisterDocKind::CustPaymentBank, &TTreadRec::c4Customers_outlay, &kVouchers, 1, false, Party::Customer},
    {SisterDocKind::CustAdjust, &TTreadRec::c5Customers_adjust, &kVouchers, 2, true, Party::Customer},
    {SisterDocKind::PurchaseInvoice, &TTreadRec::c6Purchase_Invoices, &kInvoices, 5, true, Party::Any},
    {SisterDocKind::PurchaseReturn, &TTreadRec::c7Purchase_rejections, &kInvoices, 6, true, Party::Any},
    {SisterDocKind::VendReceiptCash, &TTreadRec::c9Vendors_payment, &kVouchers, 5, true, Party::Vendor},
    {SisterDocKind::VendReceiptBank, &TTreadRec::c9Vendors_payment, &kVouchers, 5, false, Party::Vendor},
    {SisterDocKind::VendPaymentCash, &TTreadRec::c8Vendors_outlay, &kVouchers, 6, true, Party::Vendor},
    {SisterDocKind::VendPaymentBank, &TTreadRec::c8Vendors_outlay, &kVouchers, 6, false, Party::Vendor},
    {SisterDocKind::VendAdjust, &TTreadRec::c10Vendors_adjust, &kVouchers, 7, true, Party::Vendor},
};

const KindSource& sourceOf(SisterDocKind kind) {
  for (const KindSource& k : kKinds)
    if (k.kind == kind) return k;
  throw std::logic_error("a document kind without its source");
}

// The kinds a run record asks for, in posting order.
std::vector<const KindSource*> kindsOf(const TTreadRec& r, SisterSystem system) {
  std::vector<const KindSource*> out;
  for (const KindSource& k : kKinds)
    if (IsHotelKind(k.kind) == (system == SisterSystem::Hotel) && r.*k.wanted) out.push_back(&k);
  return out;
}

// The conditions a selection and a mark share: the family's, the hotel, the
// type, the party of a voucher.
std::string kindConditions(const KindSource& k) {
  const DocTable& t = *k.from;
  std::string where = "Posted = 0 AND Deleted = 0";
  if (t.filter) where += std::string(" AND ") + t.filter;
  if (t.hotel) where += " AND Hotel_Id = :Hotel";
  if (t.type) where += std::string(" AND ") + t.type + " = :Type";
  if (k.party == Party::Customer) where += " AND Cust_id > 0";
  if (k.party == Party::Vendor) where += " AND Vendor_id > 0";
  return where;
}

// Reads the unposted documents of one kind.
void readKind(db::Connection& sister, const KindSource& k, const TTreadRec& r, std::int32_t hotel,
              std::vector<SisterDocument>& out) {
  const DocTable& t = *k.from;
  const std::string number = t.number, date = t.date;
  std::string sql = "SELECT " + number + " AS Num, " + date + " AS DocDate, Cust_id AS Cust";
  if (!t.hotel) sql += ", Vendor_id AS Vendor";
  if (t.bank) sql += std::string(", ") + t.bank + " AS Bank";
  sql += t.amount ? std::string(", ") + t.amount + " AS Amount" : ", Debits AS DebitsSum, Credits AS CreditsSum";
  sql += " FROM " + std::string(t.table) + " WHERE " + kindConditions(k);
  if (t.pay) sql += std::string(" AND ") + t.pay + " BETWEEN :Pay1 AND :Pay2";
  if (t.hotel) {
    if (r.DateFrom > 0 && r.DateTo > 0) sql += " AND " + date + " BETWEEN :DateFrom AND :DateTo";
  } else if (r.C0Daterange) {
    sql += " AND " + GetDateCriteria(r.DateFrom, r.DateTo, date);
  }
  if (t.grouped) sql += " GROUP BY " + number + ", " + date + ", Cust_id, Vendor_id";
  sql += " ORDER BY " + number + (t.grouped ? ", " + date + ", Cust_id, Vendor_id" : "");
  db::Params p;
  // Only the markers a statement names may be bound.
  auto bind = [&](const char* name, db::Value v) {
    if (sql.find(std::string(":") + name) != std::string::npos) p.set(name, std::move(v));
  };
  bind("Hotel", hotel);
  bind("Pay1", k.cash ? 0 : 1);
  bind("Pay2", k.cash ? 0 : 2);
  bind("Type", k.type);
  bind("DateFrom", r.DateFrom);
  bind("DateTo", r.DateTo);
  const db::RecordSet rs = sister.query(sql, p, {{"Amount", kMoney}, {"DebitsSum", kMoney}, {"CreditsSum", kMoney}});
  for (auto row : rs) {
    auto num = [&](const char* c) { return static_cast<std::int32_t>(row[c].asInt()); };
    SisterDocument d;
    d.kind = k.kind;
    d.hotel = hotel;
    d.number = num("Num");
    d.date = num("DocDate");
    d.cust = num("Cust");
    if (!t.hotel) d.vendor = num("Vendor");
    if (t.bank) d.bank = num("Bank");
    if (t.amount) {
      d.amount = row["Amount"].asMoney();
    } else {
      d.debits = row["DebitsSum"].asMoney();
      d.credits = row["CreditsSum"].asMoney();
    }
    out.push_back(d);
  }
}

// The parties' own accounts: one table each, the hotel's rows by hotel.
struct PartyTable {
  const char* table;
  const char* id;
  const char* account;
  std::map<std::int32_t, std::int64_t> PartyAccounts::*into;
  bool hotelToo;
};

constexpr PartyTable kParties[] = {
    {"Customers", "Cust_id", "Acc_Cust_ID", &PartyAccounts::customers, true},
    {"Vendors", "Vendor_id", "Acc_Vendor_ID", &PartyAccounts::vendors, false},
    {"Banks", "Bank_id", "Acc_Bank_ID", &PartyAccounts::banks, true},
};

PartyAccounts readParties(db::Connection& sister, SisterSystem system, std::int32_t hotel) {
  const bool isHotel = system == SisterSystem::Hotel;
  PartyAccounts parties;
  for (const PartyTable& t : kParties) {
    if (isHotel && !t.hotelToo) continue;
    std::string sql = std::string("SELECT ") + t.id + ", " + t.account + " FROM " + t.table;
    db::Params p;
    if (isHotel) {
      sql += " WHERE Hotel_Id = :H";
      p.set("H", hotel);
    }
    for (auto row : sister.query(sql, p))
      (parties.*t.into)[static_cast<std::int32_t>(row[0].asInt())] = row[1].isNull() ? 0 : row[1].asInt();
  }
  return parties;
}

// Marks one document posted, by the columns its selection named.
void markDocument(db::Connection& sister, const SisterDocument& d) {
  const KindSource& k = sourceOf(d.kind);
  const DocTable& t = *k.from;
  std::string sql = std::string("UPDATE ") + t.table + " SET Posted = 1 WHERE " + kindConditions(k);
  if (t.pay) sql += std::string(" AND ") + t.pay + (k.cash ? " = 0" : " > 0");
  sql += std::string(" AND ") + t.number + " = :Id AND " + t.date + " = :Day";
  db::Params p{{"Id", d.number}, {"Day", d.date}};
  if (k.party != Party::Vendor) {
    sql += " AND Cust_id = :Cust";
    p.set("Cust", d.cust);
  }
  if (k.party == Party::Vendor || t.grouped) {
    sql += " AND Vendor_id = :Vendor";
    p.set("Vendor", d.vendor);
  }
  if (t.hotel) p.set("Hotel", d.hotel);
  if (t.type) p.set("Type", k.type);
  sister.exec(sql, p);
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

// Runs one step of a batch until it returns true: after a database failure
// the step is logged and tried again after a short wait, `attempts` times in
// all (then the run fails with its reason); a step that returns false made
// progress of its own and is tried again at once, uncounted.
void retried(const WorkerOptions& o, const WorkerHooks& hooks, const std::function<void(const std::string&)>& log,
             const std::function<bool()>& step) {
  for (int attempt = 1;;) {
    try {
      if (step()) return;
    } catch (const db::Error& e) {
      log(std::string("PostTrans: ") + e.what());
      if (attempt++ >= o.attempts) throw std::runtime_error(e.what());
      sleepUnlessCancelled(std::min(o.retryWait, std::chrono::milliseconds(1000)), hooks);
    }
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
  const std::vector<const KindSource*> kinds = kindsOf(rec_, *system);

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
        for (const KindSource* k : kinds) readKind(*sister, *k, rec_, hotel, docs);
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
        const auto log = [this](const std::string& line) { WriteLog(line); };
        retried(options_, hooks, log, [&] {
          batch = {};
          toMark.clear();
          newlyRecorded.clear();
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
            return false;
          }
          tx.commit();
          return true;
        });
        for (std::string& k : newlyRecorded) recorded.insert(std::move(k));
        batch.booked = static_cast<std::int64_t>(newlyRecorded.size());
        // The marks, in one short transaction of the sister database. A
        // failure leaves the documents recorded and unmarked: the next run
        // only marks them.
        retried(options_, hooks, log, [&] {
          db::Transaction tx(*sister);
          for (const SisterDocument* d : toMark) markDocument(*sister, *d);
          tx.commit();
          return true;
        });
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
