// The posting rules of the sister systems: which journals one document of a
// hotel, stock or pharmacy database becomes. Pure functions of the document,
// the link settings and the parties' own accounts; nothing here touches a
// database, so every rule is tested as a table.
//
// Invariants:
//  1. A document gives one journal, or two for an adjustment (its Credits
//     part, then its Debits part); a part whose amount is 0 stays in the
//     result with amount 0 and is booked as nothing.
//  2. A document whose accounts are 0, or equal on one journal, or whose
//     amount is below 0, is refused as a whole with its reason; none of its
//     parts is booked. Whether the accounts are leaves of the target year,
//     and whether its period is open, the journal writer checks.
#pragma once

#include "integration/SisterLinks.h"
#include "ledger/JournalWrite.h"
#include "platform/db/Money.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct TSetupDataRec;

// The kinds of documents, one per row of the rule tables; the number is
// stored with each posting record.
enum class SisterDocKind : std::int16_t {
  HotelBill = 1,
  HotelReceiptCash = 2,
  HotelReceiptBank = 3,
  HotelPaymentCash = 4,
  HotelPaymentBank = 5,
  HotelAdjust = 6,
  SalesInvoice = 11,
  SalesReturn = 12,
  PurchaseInvoice = 13,
  PurchaseReturn = 14,
  CustReceiptCash = 15,
  CustReceiptBank = 16,
  CustPaymentCash = 17,
  CustPaymentBank = 18,
  CustAdjust = 19,
  VendReceiptCash = 20,
  VendReceiptBank = 21,
  VendPaymentCash = 22,
  VendPaymentBank = 23,
  VendAdjust = 24,
};

bool IsHotelKind(SisterDocKind kind);
bool IsInvoiceKind(SisterDocKind kind);  // stock/pharmacy Trans_a groups
bool IsAdjustKind(SisterDocKind kind);

// One document as read from a sister database.
struct SisterDocument {
  SisterDocKind kind = SisterDocKind::HotelBill;
  std::int32_t hotel = 0;   // Hotel_Id (hotel documents)
  std::int32_t number = 0;  // Bill_id, Voucher_id or Trans_id
  std::int32_t date = 0;    // integer date
  std::int32_t cust = 0;
  std::int32_t vendor = 0;
  std::int32_t bank = 0;
  db::Money amount;   // bills and invoices: Total_Cost or Sum(Net_cost)
  db::Money debits;   // vouchers
  db::Money credits;  // vouchers

  // The document's key within its database and kind: the columns its mark
  // names, with the hotel. Two documents of one database and kind share it
  // only when they are the same document.
  std::string key() const;
};

// Where a system's journals go and its default accounts (0: none).
struct LinkAccounts {
  std::int32_t firm = 0, year = 0, user = 0;
  std::int64_t cust = 0, sales = 0, cash = 0, bank = 0, vendor = 0, purchase = 0;
};
LinkAccounts LinkAccountsOf(const TSetupDataRec& setup, SisterSystem system);

// The parties' own accounts in one sister database (id -> account; an
// account 0 or a missing id gives the default).
struct PartyAccounts {
  std::map<std::int32_t, std::int64_t> customers, vendors, banks;
};

enum class RuleRefusal { None, NoAccount, SameAccount, NegativeAmount };

struct RuleResult {
  RuleRefusal refusal = RuleRefusal::None;
  std::vector<CheckOutEntry> journals;  // in writing order; empty when refused
};

// The journals of one document.
RuleResult ApplySisterRule(const SisterDocument& doc, const LinkAccounts& link, const PartyAccounts& parties);

// The note of a journal: the catalogue item of the kind, its first "@"
// replaced by the document number (an item without "@" stays as it is).
std::string SisterNote(SisterDocKind kind, std::int32_t number);
// The catalogue text of a note item (8-11 hotel, 200-209 stock).
std::string_view SisterNoteItem(int item, bool arabic);

// The date condition of the stock and pharmacy queries, with markers
// :DateFrom and :DateTo: "field = :DateFrom" when either date is 0 or less,
// else "field Between :DateFrom And :DateTo".
std::string GetDateCriteria(std::int32_t from, std::int32_t to, std::string_view field);
