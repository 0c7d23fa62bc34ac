// Receipt and payment vouchers (table Vouchers): their types, numbers and
// the posting of a saved voucher into the ledger as a two-line journal.
//
// Invariants:
//  1. A voucher is posted from its stored row, never from what a screen
//     holds: its claim (Posted 0 -> 1 on exactly one row that is not
//     deleted), its journal and that journal's balances commit together in
//     one transaction, so two sessions posting one voucher make one journal
//     and a failure anywhere leaves the voucher unposted and the books as
//     they were.
//  2. Voucher numbers (Trans_id, a small integer) run per type across all
//     firms and years: 1..MaxVoucherNumber.
#pragma once

#include "core/session/DataHelpers.h"
#include "ledger/JournalWrite.h"
#include "platform/db/Connection.h"

#include <cstdint>
#include <string_view>

enum class VoucherType : std::int32_t { Receipt = 0, Payment = 1 };

inline constexpr std::int32_t MaxVoucherNumber = 32767;

// The amount column of the type: Credits on a receipt, Debits on a payment.
std::string_view VoucherAmountField(VoucherType type);

// The highest Trans_id of the type plus 1; 1 when there is none.
std::int32_t NextVoucherNumber(db::Connection& conn, VoucherType type);

// Takes the type's numbering lock until the open transaction ends, so that
// sessions saving new vouchers of one type number and check one after the
// other. PostgreSQL: an advisory transaction lock; SQLite: nothing to do,
// the write transaction holds the database. Precondition: a transaction is
// open on conn.
void LockVoucherNumbers(db::Connection& conn, VoucherType type);

// Posts stored voucher (type, number) into the rules' firm and year (see the
// invariants): debit Acc_id, credit Acc2_id, the amount of the type, the
// voucher's date, cost centre and remarks, through CheckOutJournal. A
// voucher that is deleted, already posted or missing posts nothing
// (NotPostable). Never throws: false with the reason in `result` and its
// text in the sink's LastError.
bool PostVoucher(db::Connection& conn, const CheckOutRules& rules, VoucherType type, std::int32_t number,
                 HelperSink& sink, CheckOutResult* result = nullptr);
