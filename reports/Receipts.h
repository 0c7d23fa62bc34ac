// The collecting and outlay receipts: the print that both voucher screens
// share. A receipt is one voucher of table Vouchers on its template, with the
// current firm's name and the amount in words.
//
//   PrintReceipt(kind, n) --> [right check] --> holder found or made (hidden)
//     --> voucher opened --> not found: message, stop
//     --> template by pay mode loaded (mirrored for English sessions)
//     --> _NumToWords, _FirmName --> PDF shown --> holder freed or kept
//
// Invariants:
//  1. Exactly one receipt per voucher: the names (accounts, cost centre) are
//     those of the session's current firm and fiscal year, each looked up by
//     its full key, so no name lookup can repeat the voucher's row.
//  2. A voucher number that does not exist shows a not-found message and
//     prints nothing; an amount without words shows the refusal and prints
//     nothing.
//  3. Values reach the statement only as bound parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/session/ReportData.h"
#include "core/session/ReportLoader.h"
#include "core/session/Screen.h"
#include "platform/db/DataSet.h"

// Item 1 of both holders' catalogues: one voucher of the type ":Trans_type"
// with its names. The account and cost-centre names are those of the firm
// ":Firm_id" and fiscal year ":Year_id" (the session's current ones).
inline constexpr std::string_view ReceiptVoucherSql =
    "Select Vouchers.*, Table_02.Name_a As CostName, secUsers.User_name, LCCard.Name_a As CardTypeA, "
    "LCCard.Name_e As CardTypeE, A1.Name_a As AccName, A2.Name_a As AccName2 "
    "From Vouchers "
    "Left Join Table_02 On Table_02.Firm_id = :Firm_id And Table_02.Year_id = :Year_id "
    "And Table_02.Cost_id = Vouchers.Cost_id "
    "Left Join secUsers On secUsers.User_id = Vouchers.User_id "
    "Left Join LCCard On LCCard.Item_id = Vouchers.Card_type "
    "Left Join Accounts A1 On A1.Firm_id = :Firm_id And A1.Year_id = :Year_id And A1.Acc_id = Vouchers.Acc_id "
    "Left Join Accounts A2 On A2.Firm_id = :Firm_id And A2.Year_id = :Year_id And A2.Acc_id = Vouchers.Acc2_id "
    "Where Vouchers.Trans_type = :Trans_type And Vouchers.Trans_id = :Trans_id";
// Item 100: the voucher asked for does not exist.
inline constexpr std::string_view ReceiptNotFoundArabic = "السند رقم (@) غير موجود.";
inline constexpr std::string_view ReceiptNotFoundEnglish = "Voucher number (@) does not exist.";

// What tells the two receipts apart.
struct ReceiptKind {
  const ScreenDef& def;  // the holder's; its key's Open right is checked when its right is Open
  int transType;         // Vouchers.Trans_type
  std::string_view amountField;  // the amount printed in words
  bool freeAfterPrint;
  // The template for a voucher's pay mode; empty when there is none.
  std::string (*templateFor)(std::int64_t payMode);
};

// The holder form of a receipt print: its catalogue, dataset and report
// component. Never shown while printing.
class TReceiptHolder : public ScreenForm {
public:
  TReceiptHolder(TUniMainModule& module, const ScreenDef& def, std::string_view caption);

  Tx60MsgHolder& Fx;
  std::unique_ptr<db::DataSet> dbx;            // the voucher with its names
  std::unique_ptr<DataSetReportData> dbxView;  // dbx as the report reads it
  ReportComponent Rep;
};

using ReceiptHolderFactory = std::unique_ptr<TReceiptHolder> (*)(TUniMainModule& module);

// Prints the receipt of voucher `number` in the calling session: the right
// check of `kind`, then the session's holder (made hidden by `make` when
// there is none) opens the voucher and shows its PDF. Throws
// std::logic_error off a session's event.
void PrintReceipt(const ReceiptKind& kind, ReceiptHolderFactory make, std::int32_t number);
