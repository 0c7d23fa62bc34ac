// The body of the twin voucher screens, receipts (Acc_Credits, "AccCredits")
// and payments (Acc_Debits, "AccDebits"): one voucher of table Vouchers at a
// time, of the screen's type, saved, deleted, posted into the ledger and
// printed.
//
//   db (the vouchers)  browsing --Add--> inserting --Save--> browsing
//                      browsing --typing--> editing --Save / Cancel--> browsing
//   a voucher          unposted --Post to journals (PostVoucher)--> posted
//                      posted: read only, cannot be deleted, posts nothing
//
// Invariants:
//  1. Posting posts the stored voucher: a voucher being typed is saved
//     first, and the claim, the journal and its balances commit in one
//     transaction (Vouchers.h).
//  2. A save or delete of a voucher claims the stored row as unposted and
//     not deleted in its own transaction: a voucher posted meanwhile by
//     another session is refused (6), never changed.
//  3. A new voucher's number is taken again inside its save's transaction
//     while it is still the number offered, under the type's numbering lock
//     (LockVoucherNumbers), which also guards the check of a typed number.
//  4. Rights: Open to see the screen; Add, Edit and Delete of the dataset
//     from the screen key; posting needs Edit.
#pragma once

#include "core/session/Screen.h"
#include "ledger/Vouchers.h"

#include <cstdint>
#include <span>
#include <string_view>

// The numbered texts both screens share (catalogue "Msg").
extern const std::span<const MsgItem> VoucherMessages;
// Items 2 and 3 of both screens' "Fx": the current firm's and year's cost
// centres and accounts, the lookups of the names beside the numbers.
inline constexpr std::string_view VoucherCostCentersSql =
    "Select Cost_id, Name_a As CostName From Table_02 Where Firm_id = :Firm_id And Year_id = :Year_id Order By Cost_id";
inline constexpr std::string_view VoucherAccountsSql =
    "Select Acc_id, Acc_code, Name_a From Accounts Where Firm_id = :Firm_id And Year_id = :Year_id Order By Acc_code";

class TVoucherScreen : public ScreenForm {
public:
  // `printProc`: the registered print routine taking the voucher number.
  TVoucherScreen(TUniMainModule& module, const ScreenDef& def, VoucherType type, std::string_view printProc);

  void FxOpen() override;
  // The screen came to the front again (web::Form::activated()).
  void FormActivate();
  void dbNewRecord();
  void dbBeforeEdit();
  void dbBeforePost();
  void dbBeforeDelete();
  void dbBeforeWrite(db::Connection& conn);
  void dbAfterScroll();
  void dbAfterCancel();
  void dbFieldChange(std::string_view field);
  void btnPostClick();
  void btnPrintClick();
  void PickAccount(bool second);
  void PickCostCenter();
  void PickDate(bool cheque);

  VoucherType type() const { return type_; }

private:
  void openLookups();
  // Enables and shows the panels by the current voucher's posted state and
  // pay mode.
  void showPostedState();
  // Refuses (6) when the stored voucher is posted or deleted, claiming its
  // row for the running transaction.
  void claimStoredVoucher();
  bool editVoucher();
  std::string_view amountField() const { return VoucherAmountField(type_); }

  VoucherType type_;
  std::string_view printProc_;
  Tx60MsgHolder& Msg_;
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db_;
  Tx60ADODataSet& Q_;
  Tx60ADODataSet& Q2_;
  Tx60ADODataSet& QPay_;
  Tx60ADODataSet& QCard_;
  web::Panel* pnlVoucher_ = nullptr;
  web::Panel* pnlCheck_ = nullptr;
  web::Panel* pnlCard_ = nullptr;
  web::Panel* pnlNotes_ = nullptr;
  web::Button* btnPost_ = nullptr;
  web::Control* xAcc_id_ = nullptr;
  web::Control* xAcc2_id_ = nullptr;
  // The number offered to a new voucher; taken again at its save while unchanged.
  std::int32_t autoNumber_ = 0;
};
