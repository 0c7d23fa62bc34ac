// Receipt and payment vouchers; see Vouchers.h.
#include "ledger/Vouchers.h"

#include <cassert>
#include <string>

namespace {
// The key space of the voucher numbering locks (beside the firm-year locks').
constexpr std::int32_t kVoucherLockSpace = 0x5643;
}  // namespace

// The name is spliced into the SELECT of PostVoucher, since a column cannot be a bound parameter.
// It is one of two fixed literals, so no typed text gets into the statement.
std::string_view VoucherAmountField(VoucherType type) {
  return type == VoucherType::Receipt ? "Credits" : "Debits";
}

// The maximum is taken over the type's rows whatever their Deleted flag, so a voucher merely
// marked deleted keeps its number, and gaps are not filled: with 1, 2 and 5 stored the result is
// 6. MaxVoucherNumber is not applied here. The result stays unique only while the caller holds
// LockVoucherNumbers.
std::int32_t NextVoucherNumber(db::Connection& conn, VoucherType type) {
  // MAX without a GROUP BY gives one row even for an empty table, holding null, which the next
  // step turns into 1.
  const db::Value top =
      conn.query("SELECT MAX(Trans_id) FROM Vouchers WHERE Trans_type = :T", {{"T", static_cast<std::int32_t>(type)}})
          .scalar();
  return top.isNull() ? 1 : static_cast<std::int32_t>(top.asInt() + 1);
}

void LockVoucherNumbers(db::Connection& conn, VoucherType type) {
  assert(!conn.isIdle());
  if (conn.engine() != db::Engine::PostgreSQL) return;
  // The lock has two keys, the space and the type, so receipts and payments do not wait for each
  // other.
  conn.query("SELECT 1 AS Locked FROM (SELECT pg_advisory_xact_lock(:Space, :Key)) AS l",
             {{"Space", kVoucherLockSpace}, {"Key", static_cast<std::int32_t>(type)}});
}

bool PostVoucher(db::Connection& conn, const CheckOutRules& rules, VoucherType type, std::int32_t number,
                 HelperSink& sink, CheckOutResult* result) {
  // Stands in when the caller passes no result, so the code below can write to `out` without
  // testing for null.
  CheckOutResult local;
  CheckOutResult& out = result ? *result : local;
  out = {};
  const db::Params key{{"T", static_cast<std::int32_t>(type)}, {"I", number}};
  try {
    db::Transaction tx(conn);
    // The claim: a second poster (another session) finds nothing to update.
    if (conn.exec("UPDATE Vouchers SET Posted = 1 WHERE Trans_type = :T AND Trans_id = :I AND Deleted = 0 AND Posted = 0",
                  key) != 1) {
      out.outcome = CheckOutOutcome::NotPostable;
      sink.LastError = "the voucher is deleted, posted already or gone";
      return false;
    }
    const db::RecordSet rs = conn.query("SELECT Trans_date, Cost_id, Remarks, Acc_id, Acc2_id, " +
                                            std::string(VoucherAmountField(type)) +
                                            " AS Amount FROM Vouchers WHERE Trans_type = :T AND Trans_id = :I",
                                        key, {{"Amount", db::FieldType::Money}});
    // Throwing here skips the commit, so the claim just made is undone and the handler below
    // reports Failed.
    if (rs.empty()) throw db::Error(db::ErrorKind::General, "the claimed voucher cannot be read");
    const db::Row& r = rs.rows().front();
    auto intOf = [](const db::Value& v) { return v.isNull() ? std::int64_t{0} : v.asInt(); };
    CheckOutEntry entry;
    entry.date = static_cast<std::int32_t>(intOf(r[0]));
    entry.cost = static_cast<std::int32_t>(intOf(r[1]));
    entry.notes = r[2].toText();
    entry.debitAccount = intOf(r[3]);
    entry.creditAccount = intOf(r[4]);
    entry.amount = r[5].isNull() ? db::Money() : r[5].asMoney();
    if (!CheckOutJournal(conn, rules, entry, sink, &out)) return false;  // the claim rolls back with it
    tx.commit();
    return true;
  } catch (const std::exception& e) {
    // Clears whatever CheckOutJournal had already put into the result, so a failure carries no
    // half-filled details.
    out = {};
    out.outcome = CheckOutOutcome::Failed;
    sink.LastError = e.what();
    sink.Log("PostVoucher: " + sink.LastError);
    return false;
  }
}
