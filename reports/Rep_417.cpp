// The vouchers report; see Rep_417.h.
#include "reports/Rep_417.h"

#include <stdexcept>

#include "components/MsgHolder.h"
#include "core/MainModule.h"
#include "core/ReportData.h"
#include "platform/report/Value.h"
#include "reports/ReportRoad.h"

namespace {

constexpr MsgItem kRep417Fx[] = {
    {1, "db",
     "Select Vouchers.*, Table_02.Name_a As CostName, secUsers.User_name, LCCard.Name_a As CardTypeA, "
     "LCCard.Name_e As CardTypeE, LVType.Name_a As TransTypeNameA, LVType.Name_e As TransTypeNameE, "
     "A1.Name_a As AccName, A2.Name_a As AccName2 "
     "From Vouchers "
     "Left Join Table_02 On Table_02.Firm_id = :Firm_id And Table_02.Year_id = :Year_id "
     "And Table_02.Cost_id = Vouchers.Cost_id "
     "Left Join secUsers On secUsers.User_id = Vouchers.User_id "
     "Left Join LCCard On LCCard.Item_id = Vouchers.Card_type "
     "Left Join LVType On LVType.Item_id = Vouchers.Trans_type "
     "Left Join Accounts A1 On A1.Firm_id = :Firm_id And A1.Year_id = :Year_id And A1.Acc_id = Vouchers.Acc_id "
     "Left Join Accounts A2 On A2.Firm_id = :Firm_id And A2.Year_id = :Year_id "
     "And A2.Acc_id = Vouchers.Acc2_id "
     "Where Vouchers.Trans_type = :TransType And Vouchers.Trans_date Between :Date1 And :Date2 "
     "Order By Vouchers.Trans_date, Vouchers.Trans_id",
     MsgTexts::Sql},
    {10, "سند قبض", "Collection"},
    {11, "سند صرف", "Outlay"},
};

constexpr CatalogueDecl kRep417Catalogues[] = {{"Fx", kRep417Fx}};

std::string dateText(std::int32_t date) {
  try {
    return report::formatDate(report::Value::intDate(date), "dd/mm/yyyy");
  } catch (const report::ReportError&) {
    return std::to_string(date);  // not a calendar date: its digits
  }
}

}  // namespace

const ScreenDef Rep417PrintDef{
    .formClass = "TRep417",
    .right = OpenRight::None,
    .catalogues = kRep417Catalogues,
};

void PrintVouchersReport(bool collection, std::int32_t dateFrom, std::int32_t dateTo) {
  TUniMainModule* module = UniMainModule();
  if (!module || !module->session()) throw std::logic_error("PrintVouchersReport: not on a session's event");
  Tx60MsgHolder Fx("Fx", std::string(Rep417PrintDef.formClass), kRep417Fx);
  Fx.UseLanguage(module->IsArabic);

  const std::unique_ptr<db::DataSet> db = OpenReportDataSet(*module, Fx.GetSql(1),
                                                            {{"TransType", collection ? 0 : 1},
                                                             {"Date1", dateFrom},
                                                             {"Date2", dateTo},
                                                             {"Firm_id", module->CurrentFirm()},
                                                             {"Year_id", module->CurrentYear()}});
  const ReportSessionInfo info = ReportSessionOf(*module);
  ReportComponent rep;
  if (!LoadSessionReport(rep, "Rep417", info, Mirroring::ForEnglish)) return;
  rep.setVariable("_FirmName", ReportFirmName(*module, module->CurrentFirm()));
  rep.setVariable("_VoucherKind", Fx.GetItem(collection ? 10 : 11));
  rep.setVariable("_DateFrom", dateText(dateFrom));
  rep.setVariable("_DateTo", dateText(dateTo));
  const DataSetReportData rows(*db);
  rep.bindDataSet("db", rows);
  ShowReport(rep, info);
}
