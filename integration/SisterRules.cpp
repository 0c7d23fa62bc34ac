// Posting rules of the sister systems: see SisterRules.h.
#include "integration/SisterRules.h"

#include "core/session/Settings.h"

#include <algorithm>

namespace {

// Turns one sister-system document into journal entries by table lookup. The document's kind picks
// a row of kRules, which names a debit account, a credit account and an amount for one or two
// journals. ApplySisterRule resolves those names through the link defaults and the parties' own
// accounts, while SisterNote fills in the text that the row's note number picks from kNotes. The
// document key, the link settings and the date condition are separate helpers that share nothing
// with the rules but the kind. The tables are constant, so no call depends on an earlier one.
struct NoteItem {
  int item;
  std::string_view arabic;
  std::string_view english;
};

// The notes of the posted journals. The worker writes the English text;
// the two adjustment items of stock have none and give their Arabic one.
constexpr NoteItem kNotes[] = {
    {8, "ترحيل سند قبض عميل رقم (@) من  (الفنادق)", "Post voucher collect  no. (@) from QuorvaneHotel."},
    {9, "ترحيل سند صرف عميل رقم (@) من (الفنادق)", "Post voucher outlay no. (@) from QuorvaneHotel."},
    {10, "ترحيل سند تسوية عميل رقم (@) من (الفنادق)", "Post voucher adjust no. (@) from QuorvaneHotel."},
    {11, "ترحيل فاتورة رقم (@) من (الفنادق)", "Post sales invoice no. (@) from QuorvaneHotel."},
    {200, "ترحيل فاتورة رقم (@) من فواتير مبيعات المخازن", "Post sales invoice no. (@) from stock."},
    {201, "ترحيل مرتجع مبيعات للفاتورة رقم (@) من المخازن.", "Post sales reject to invoice no. (@) from stock."},
    {202, "ترحيل فاتورة رقم ( @ ) من فواتير مشتريات المخازن.", "Post purchase invoices no. ( @ ) from stock."},
    {203, "ترحيل مرتجع مشتريات لفاتورة رقم (@) من المخازن.", "Post purchase reject to invoice no. (@) from stock."},
    {204, "ترحيل سند قبض عميل رقم (@) من المخازن.", "Post customer collect slip no. (@) from stock."},
    {205, "ترحيل سند صرف عميل رقم (@) من المخازن.", "Post customer outlay slip no. (@) from stock."},
    {206, "ترحيل سندات تسوية عملاء", ""},
    {207, "ترحيل سند قبض مورد رقم (@)من المخازن.", "Post vendor collect slip no. (@) from stock."},
    {208, "ترحيل سند صرف مورد رقم (@) من المخازن.", "Post vendor outlay slip no. (@) from stock."},
    {209, "ترحيل سندات تسوية موردين", ""},
};

// Which account a rule names.
enum class Acc { Cust, CustOwn, Sales, Cash, BankOwn, VendorOwn, Purchase };
// Which amount a journal carries.
enum class Amt { Amount, Credits, Debits };

// Accounts and amount are symbols here, so the table can be constant; ApplySisterRule puts in the
// real values for each document.
struct JournalRule {
  Amt amount;
  Acc debit, credit;
};

// `two` must be set for `second` to count: a defaulted `second` is not empty but reads as Amount
// from Cust to Cust, the first enumerators.
struct KindRule {
  SisterDocKind kind;
  int note;
  JournalRule first;
  bool two = false;
  JournalRule second{};
};

// One row per document kind, as the rule tables give them. The hotel's cash
// kinds and its adjustment use the default customers account; its bill and
// bank kinds look the customer's own account up; stock and pharmacy always do.
constexpr KindRule kRules[] = {
    {SisterDocKind::HotelBill, 11, {Amt::Amount, Acc::CustOwn, Acc::Sales}},
    {SisterDocKind::HotelReceiptCash, 8, {Amt::Credits, Acc::Cash, Acc::Cust}},
    {SisterDocKind::HotelReceiptBank, 8, {Amt::Credits, Acc::BankOwn, Acc::CustOwn}},
    {SisterDocKind::HotelPaymentCash, 9, {Amt::Debits, Acc::Cust, Acc::Cash}},
    {SisterDocKind::HotelPaymentBank, 9, {Amt::Debits, Acc::CustOwn, Acc::BankOwn}},
    {SisterDocKind::HotelAdjust, 10, {Amt::Credits, Acc::Cash, Acc::Cust}, true, {Amt::Debits, Acc::Cust, Acc::Cash}},
    {SisterDocKind::SalesInvoice, 200, {Amt::Amount, Acc::CustOwn, Acc::Sales}},
    {SisterDocKind::SalesReturn, 201, {Amt::Amount, Acc::Sales, Acc::CustOwn}},
    {SisterDocKind::PurchaseInvoice, 202, {Amt::Amount, Acc::Purchase, Acc::VendorOwn}},
    {SisterDocKind::PurchaseReturn, 203, {Amt::Amount, Acc::VendorOwn, Acc::Purchase}},
    {SisterDocKind::CustReceiptCash, 204, {Amt::Credits, Acc::Cash, Acc::CustOwn}},
    {SisterDocKind::CustReceiptBank, 204, {Amt::Credits, Acc::BankOwn, Acc::CustOwn}},
    {SisterDocKind::CustPaymentCash, 205, {Amt::Debits, Acc::CustOwn, Acc::Cash}},
    {SisterDocKind::CustPaymentBank, 205, {Amt::Debits, Acc::CustOwn, Acc::BankOwn}},
    {SisterDocKind::CustAdjust, 206, {Amt::Credits, Acc::Sales, Acc::CustOwn}, true,
     {Amt::Debits, Acc::CustOwn, Acc::Sales}},
    {SisterDocKind::VendReceiptCash, 207, {Amt::Credits, Acc::Cash, Acc::VendorOwn}},
    {SisterDocKind::VendReceiptBank, 207, {Amt::Credits, Acc::BankOwn, Acc::VendorOwn}},
    {SisterDocKind::VendPaymentCash, 208, {Amt::Debits, Acc::VendorOwn, Acc::Cash}},
    {SisterDocKind::VendPaymentBank, 208, {Amt::Debits, Acc::VendorOwn, Acc::BankOwn}},
    {SisterDocKind::VendAdjust, 209, {Amt::Credits, Acc::Purchase, Acc::VendorOwn}, true,
     {Amt::Debits, Acc::VendorOwn, Acc::Purchase}},
};

// Every kind needs its own row in kRules, because a kind that is not found gets the first row, the
// hotel bill.
const KindRule& ruleOf(SisterDocKind kind) {
  for (const KindRule& r : kRules)
    if (r.kind == kind) return r;
  return kRules[0];
}

// A stored 0 counts like a missing id. With accounts {7: 1205, 8: 0} and fallback 1200, id 7 gives
// 1205, while 8 and 9 give 1200. The fallback may itself be 0, which ApplySisterRule then refuses.
std::int64_t own(const std::map<std::int32_t, std::int64_t>& accounts, std::int32_t id, std::int64_t fallback) {
  auto it = accounts.find(id);
  return it == accounts.end() || it->second == 0 ? fallback : it->second;
}

}  // namespace

// Rests on the enum's numbering: hotel kinds run from 1 to 6 and the others start at 11, so a new
// hotel kind must stay below 10.
bool IsHotelKind(SisterDocKind kind) { return static_cast<int>(kind) < 10; }
bool IsInvoiceKind(SisterDocKind kind) {
  return kind == SisterDocKind::SalesInvoice || kind == SisterDocKind::SalesReturn ||
         kind == SisterDocKind::PurchaseInvoice || kind == SisterDocKind::PurchaseReturn;
}
// Taken from the rule table, so the answer cannot drift from the number of journals
// ApplySisterRule builds.
bool IsAdjustKind(SisterDocKind kind) { return ruleOf(kind).two; }

// Hotel 2, number 15, date 45000, customer 7 gives "H2/15/45000/7"; the same numbers on a stock
// document with vendor 0 give "15/45000/7/0". The text is part of the unique posting record, so
// changing its order or separators would make recorded documents look new and book them again.
std::string SisterDocument::key() const {
  std::string k = std::to_string(number) + "/" + std::to_string(date) + "/" + std::to_string(cust);
  if (IsHotelKind(kind)) return "H" + std::to_string(hotel) + "/" + k;
  return k + "/" + std::to_string(vendor);
}

// The braces fill LinkAccounts by position: firm, year, user, cust, sales, cash, bank, vendor,
// purchase. Reordering that struct's int64 fields would swap accounts without a compile error.
// Hotels have no vendor or purchase account, hence the two zeros.
LinkAccounts LinkAccountsOf(const TSetupDataRec& s, SisterSystem system) {
  switch (system) {
    case SisterSystem::Hotel:
      return {s.AccHFirm_id, s.AccHYear_id, s.AccHUser, s.AccHCust, s.AccHSales, s.AccHCash, s.AccHBank, 0, 0};
    case SisterSystem::Stock:
      return {s.AccSTFirm_id, s.AccSTYear_id, s.AccSTUser, s.AccStCust, s.AccStSales,
              s.AccStCash,    s.AccStBank,    s.AccStVendor, s.AccStPurchase};
    // Pharmacy leaves the switch so that the return below it covers every remaining path.
    case SisterSystem::Pharmacy: break;
  }
  return {s.AccPhFirm_id, s.AccPhYear_id, s.AccPhUser, s.AccPhCust, s.AccPhSales,
          s.AccPhCash,    s.AccPhBank,    s.AccPhVendor, s.AccPhPurchase};
}

RuleResult ApplySisterRule(const SisterDocument& doc, const LinkAccounts& link, const PartyAccounts& parties) {
  const KindRule& rule = ruleOf(doc.kind);
  auto account = [&](Acc a) -> std::int64_t {
    switch (a) {
      case Acc::Cust: return link.cust;
      case Acc::CustOwn: return own(parties.customers, doc.cust, link.cust);
      case Acc::Sales: return link.sales;
      case Acc::Cash: return link.cash;
      case Acc::BankOwn: return own(parties.banks, doc.bank, link.bank);
      case Acc::VendorOwn: return own(parties.vendors, doc.vendor, link.vendor);
      case Acc::Purchase: return link.purchase;
    }
    // Not reached for a named account; a 0 would be refused below as NoAccount.
    return 0;
  };
  auto amount = [&](Amt a) {
    switch (a) {
      case Amt::Amount: return doc.amount;
      case Amt::Credits: return doc.credits;
      case Amt::Debits: return doc.debits;
    }
    return db::Money();
  };
  RuleResult out;
  const std::string note = SisterNote(doc.kind, doc.number);
  // The first journal comes before the second, so an adjustment gives its Credits part, then its
  // Debits part. The null pointer stands for a kind with one journal.
  for (const JournalRule* j : {&rule.first, rule.two ? &rule.second : nullptr}) {
    if (!j) continue;
    CheckOutEntry e;
    e.date = doc.date;
    e.notes = note;
    e.debitAccount = account(j->debit);
    e.creditAccount = account(j->credit);
    e.amount = amount(j->amount);
    RuleRefusal refusal = RuleRefusal::None;
    // The zero test comes first, so two missing accounts are reported as NoAccount and not as
    // SameAccount. An amount of exactly 0 passes and its journal stays in the result.
    if (e.debitAccount == 0 || e.creditAccount == 0) refusal = RuleRefusal::NoAccount;
    else if (e.debitAccount == e.creditAccount) refusal = RuleRefusal::SameAccount;
    else if (e.amount < db::Money()) refusal = RuleRefusal::NegativeAmount;
    // Returns a fresh result, dropping a journal already built. An adjustment with credits 50 and
    // debits -10 builds its first part, fails on the second and yields no journals at all.
    if (refusal != RuleRefusal::None) return {refusal, {}};
    out.journals.push_back(std::move(e));
  }
  return out;
}

// The view points into the constant table and stays valid for the whole run. An unknown item gives
// an empty view, just as items 206 and 209 do in English.
std::string_view SisterNoteItem(int item, bool arabic) {
  for (const NoteItem& n : kNotes)
    if (n.item == item) return arabic ? n.arabic : n.english;
  return {};
}

// Number 15 on a sales invoice gives "Post sales invoice no. (15) from stock." Customer and vendor
// adjustments fall back to their Arabic text, which has no "@", so their notes carry no number.
std::string SisterNote(SisterDocKind kind, std::int32_t number) {
  const int item = ruleOf(kind).note;
  std::string text(SisterNoteItem(item, false));
  if (text.empty()) text = std::string(SisterNoteItem(item, true));
  const std::size_t at = text.find('@');
  if (at != std::string::npos) text.replace(at, 1, std::to_string(number));
  return text;
}

// The single-date form has no :DateTo marker, so the caller's parameters must suit both forms. The
// field goes into the SQL text as given and must therefore be a column name.
std::string GetDateCriteria(std::int32_t from, std::int32_t to, std::string_view field) {
  if (from <= 0 || to <= 0) return std::string(field) + " = :DateFrom";
  return std::string(field) + " Between :DateFrom And :DateTo";
}
