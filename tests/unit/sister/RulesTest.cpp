// The posting rules as tables: every kind's accounts, amounts and notes for a
// party with an account of its own and one without, the refusals, and the
// stock date condition.
#include "integration/SisterRules.h"

#include <gtest/gtest.h>

namespace {

using db::Money;
using K = SisterDocKind;

// Keeps the tables short. The number is in the units of Money::fromUnits, and the tests compare
// amounts made the same way, so the scale does not matter here.
Money m(std::int64_t units) { return Money::fromUnits(units); }

// Defaults of the link; the parties numbered 1 have accounts of their own.
const LinkAccounts kLink{1, 1, 7, /*cust*/ 10204, /*sales*/ 401, /*cash*/ 10201, /*bank*/ 10202,
                         /*vendor*/ 20201, /*purchase*/ 301};
// The maps are customers, vendors and banks, each from number to account. Number 2 has no account
// in two ways: customer 2 is listed with account 0, while vendor 2 and bank 2 are not listed. Both
// ways must fall back to the defaults in kLink.
const PartyAccounts kParties{{{1, 10203}, {2, 0}}, {{1, 20102}}, {{1, 10302}}};

// The part of a CheckOutEntry that differs from kind to kind. Date and note are checked apart from
// it.
struct Journal {
  std::int64_t debit, credit;
  Money amount;
};

struct RuleCase {
  const char* label;
  K kind;
  std::int32_t party;  // customer, vendor and bank number of the document
  // In booking order, since the comparison is sensitive to order: an adjustment books its Credits
  // part first.
  std::vector<Journal> expected;
  // A null pointer means that the note is not checked in this case.
  const char* note;
};

// Turns the journals into one text such as "10203/401 " plus the amount and ";". One comparison
// then covers count, order, accounts and amounts, and a failure prints both lists in full.
std::string describe(const std::vector<CheckOutEntry>& js) {
  std::string out;
  for (const CheckOutEntry& j : js)
    out += std::to_string(j.debitAccount) + "/" + std::to_string(j.creditAccount) + " " + j.amount.toString() + ";";
  return out;
}

// Must build its text exactly as the overload above does, or equal journals would compare as
// different.
std::string describe(const std::vector<Journal>& js) {
  std::string out;
  for (const Journal& j : js)
    out += std::to_string(j.debit) + "/" + std::to_string(j.credit) + " " + j.amount.toString() + ";";
  return out;
}

TEST(SisterRulesTest, EveryKindBooksItsAccountsAndAmount) {
  // Documents: amount 60 (bills, invoices); vouchers Debits 40, Credits 100.
  const RuleCase cases[] = {
      {"hotel bill, own customer", K::HotelBill, 1, {{10203, 401, m(60)}}, "Post sales invoice no. (12) from QuorvaneHotel."},
      {"hotel bill, customer without account", K::HotelBill, 2, {{10204, 401, m(60)}}, nullptr},
      {"hotel cash receipt keeps the default customer", K::HotelReceiptCash, 1, {{10201, 10204, m(100)}},
       "Post voucher collect  no. (12) from QuorvaneHotel."},
      {"hotel bank receipt, own bank and customer", K::HotelReceiptBank, 1, {{10302, 10203, m(100)}}, nullptr},
      {"hotel bank receipt, defaults", K::HotelReceiptBank, 2, {{10202, 10204, m(100)}}, nullptr},
      {"hotel cash payment", K::HotelPaymentCash, 1, {{10204, 10201, m(40)}}, "Post voucher outlay no. (12) from QuorvaneHotel."},
      {"hotel bank payment", K::HotelPaymentBank, 1, {{10203, 10302, m(40)}}, nullptr},
      {"hotel adjustment: Credits then Debits", K::HotelAdjust, 1, {{10201, 10204, m(100)}, {10204, 10201, m(40)}},
       "Post voucher adjust no. (12) from QuorvaneHotel."},
      {"sales invoice", K::SalesInvoice, 1, {{10203, 401, m(60)}}, "Post sales invoice no. (12) from stock."},
      {"sales invoice, default customer", K::SalesInvoice, 2, {{10204, 401, m(60)}}, nullptr},
      {"sales return", K::SalesReturn, 1, {{401, 10203, m(60)}}, "Post sales reject to invoice no. (12) from stock."},
      {"purchase invoice", K::PurchaseInvoice, 1, {{301, 20102, m(60)}}, "Post purchase invoices no. ( 12 ) from stock."},
      {"purchase invoice, default vendor", K::PurchaseInvoice, 2, {{301, 20201, m(60)}}, nullptr},
      {"purchase return", K::PurchaseReturn, 1, {{20102, 301, m(60)}}, "Post purchase reject to invoice no. (12) from stock."},
      {"customer cash receipt", K::CustReceiptCash, 1, {{10201, 10203, m(100)}}, "Post customer collect slip no. (12) from stock."},
      {"customer bank receipt", K::CustReceiptBank, 1, {{10302, 10203, m(100)}}, nullptr},
      {"customer cash payment", K::CustPaymentCash, 1, {{10203, 10201, m(40)}}, "Post customer outlay slip no. (12) from stock."},
      {"customer bank payment", K::CustPaymentBank, 2, {{10204, 10202, m(40)}}, nullptr},
      {"customer adjustment", K::CustAdjust, 1, {{401, 10203, m(100)}, {10203, 401, m(40)}}, "ترحيل سندات تسوية عملاء"},
      {"vendor cash receipt", K::VendReceiptCash, 1, {{10201, 20102, m(100)}}, "Post vendor collect slip no. (12) from stock."},
      {"vendor bank receipt", K::VendReceiptBank, 1, {{10302, 20102, m(100)}}, nullptr},
      {"vendor cash payment", K::VendPaymentCash, 1, {{20102, 10201, m(40)}}, "Post vendor outlay slip no. (12) from stock."},
      {"vendor bank payment", K::VendPaymentBank, 2, {{20201, 10202, m(40)}}, nullptr},
      {"vendor adjustment", K::VendAdjust, 1, {{301, 20102, m(100)}, {20102, 301, m(40)}}, "ترحيل سندات تسوية موردين"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.label);
    SisterDocument d;
    d.kind = c.kind;
    d.number = 12;
    d.date = 20240315;
    // One number fills all three roles, and each kind picks the role it needs. Party 1 thus means
    // own accounts throughout and party 2 means defaults throughout.
    d.cust = d.vendor = d.bank = c.party;
    // The three amounts differ, so a rule that reads the wrong one shows up as a wrong sum: 60, 40
    // or 100.
    d.amount = m(60);
    d.debits = m(40);
    d.credits = m(100);
    const RuleResult r = ApplySisterRule(d, kLink, kParties);
    EXPECT_EQ(r.refusal, RuleRefusal::None);
    EXPECT_EQ(describe(r.journals), describe(c.expected));
    for (const CheckOutEntry& j : r.journals) {
      EXPECT_EQ(j.date, 20240315);
      if (c.note) {
        EXPECT_EQ(j.notes, c.note);
      }
    }
  }
}

TEST(SisterRulesTest, AnAdjustmentKeepsItsPartOfZero) {
  SisterDocument d;
  d.kind = K::HotelAdjust;
  d.number = 3;
  // The debits are left unset, so the second journal has an amount of zero. It is still booked,
  // and an adjustment keeps two journals: 100, then 0.
  d.credits = m(100);
  const RuleResult r = ApplySisterRule(d, kLink, kParties);
  ASSERT_EQ(r.journals.size(), 2u);
  EXPECT_EQ(r.journals[0].amount, m(100));
  EXPECT_TRUE(r.journals[1].amount.isZero());
}

TEST(SisterRulesTest, DocumentsThatCannotBeBookedAreRefusedWithTheirReason) {
  struct Case {
    const char* label;
    LinkAccounts link;
    K kind;
    Money amount;
    RuleRefusal refusal;
  };
  // Each changed link spoils one default account and keeps the rest of kLink, so the refusal can
  // come from that account alone.
  LinkAccounts noSales = kLink;
  noSales.sales = 0;
  LinkAccounts cashIsCustomer = kLink;
  // Cash and default customer are both 10204 now, so a hotel cash receipt would debit and credit
  // the same account.
  cashIsCustomer.cash = kLink.cust;
  LinkAccounts noPurchase = kLink;
  noPurchase.purchase = 0;
  const Case cases[] = {
      {"sales account 0", noSales, K::SalesInvoice, m(5), RuleRefusal::NoAccount},
      {"an adjustment whose second part has account 0", noSales, K::CustAdjust, m(5), RuleRefusal::NoAccount},
      {"cash and customers one account", cashIsCustomer, K::HotelReceiptCash, m(5), RuleRefusal::SameAccount},
      {"purchases account 0", noPurchase, K::VendAdjust, m(5), RuleRefusal::NoAccount},
      {"an amount below 0", kLink, K::SalesReturn, m(-5), RuleRefusal::NegativeAmount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SisterDocument d;
    d.kind = c.kind;
    // Party 2 has no accounts of its own, so the rule has to use the defaults changed above. An
    // own account of party 1 could hide the change.
    d.cust = d.vendor = d.bank = 2;
    // The amount goes into all three fields, so it reaches the rule whichever field the kind
    // reads.
    d.amount = d.debits = d.credits = c.amount;
    const RuleResult r = ApplySisterRule(d, c.link, kParties);
    EXPECT_EQ(r.refusal, c.refusal);
    // A refused document yields no journals at all, so an adjustment is not left half booked.
    EXPECT_TRUE(r.journals.empty());
  }
}

TEST(SisterRulesTest, HotelKeysCarryTheHotel) {
  SisterDocument a;
  a.kind = K::HotelBill;
  a.hotel = 1;
  a.number = 5;
  a.date = 20240101;
  a.cust = 1;
  // The copies differ from the first document in the hotel number alone. Two hotels may both have
  // a bill number 5, and with equal keys one would be taken for the other.
  SisterDocument b = a;
  b.hotel = 2;
  EXPECT_NE(a.key(), b.key());
  SisterDocument c = a;
  EXPECT_EQ(a.key(), c.key());
}

TEST(SisterRulesTest, TheDateConditionOfStockQueries) {
  // The condition holds parameter names and not the dates, so the caller has to bind the values
  // under these names.
  EXPECT_EQ(GetDateCriteria(20240101, 20240131, "Trans_a.Trans_date"), "Trans_a.Trans_date Between :DateFrom And :DateTo");
  EXPECT_EQ(GetDateCriteria(20240101, 0, "Trans_a.Trans_date"), "Trans_a.Trans_date = :DateFrom");
  // With just the second date given, the condition still names :DateFrom. A caller has to bind the
  // one date it has under that name, whichever side it came from.
  EXPECT_EQ(GetDateCriteria(0, 20240131, "Trans_a.Trans_date"), "Trans_a.Trans_date = :DateFrom");
}

}  // namespace
