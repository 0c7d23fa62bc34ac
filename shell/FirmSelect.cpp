// TFirmSelect: see FirmSelect.h.
#include "shell/FirmSelect.h"

#include "core/session/MainModule.h"
#include "core/session/Messages.h"

namespace {
namespace firmselect {

// Lists the firms linked to the session's user and returns the number of the chosen one. FxOpen
// binds the user's id, opens the dataset through OpenPickerData and reports an empty list.
// Accepting a row by button, Enter or double click runs btn_OkClick, which stores SelectedFirm and
// closes.
constexpr MsgItem kFx[] = {
    {1, "",
     "Select User_Firms.Firm_id, Firms.Name_a From User_Firms Inner Join Firms On User_Firms.Firm_id = Firms.Firm_id "
     "Where User_Firms.User_id = :User_id Order By User_Firms.Firm_id",
     MsgTexts::Sql},
};
constexpr MsgItem kMsg[] = {
    {100, "لاتوجد سجلات للشركات أو المنشآت أو لم يتم تحديد سجلات متاحة للاستخدام.",
     "No firms records exist or no firms permissioned for the user."},
};
constexpr CatalogueDecl kCatalogues[] = {{"Fx", kFx}, {"Msg", kMsg}};

}  // namespace firmselect
}  // namespace

const ScreenDef TFirmSelect::Def{
    .formClass = "TFirmSelect",
    .right = OpenRight::None,
    .showing = Showing::Modal,
    .catalogues = firmselect::kCatalogues,
};

TFirmSelect::TFirmSelect(TUniMainModule& module)
    : ScreenForm(module, Def), Fx_(catalogue("Fx")), Msg_(catalogue("Msg")), DB_(addDataSet("DB")) {
  setCaption(text(" اختيار شركة أو منشأة", " Select Company or Firm"));
  setSize(460, 400);
  web::Grid* grid = AddPickerGrid(*this, "G", DB_, [this] { btn_OkClick(); });
  grid->addColumn("Firm_id", "#", "#", 60);
  grid->addColumn("Name_a", "اسم الشركة", "Firm name", 320);
  AddOkCancelButtons(*this, "btn_Ok", text("موافق", "Ok"), "btn_Cancel", text("إهمال", "Cancel"),
                     [this] { btn_OkClick(); });
}

void TFirmSelect::FxOpen() {
  // The parameter has to be set first, because OpenPickerData opens the dataset at once.
  DB_.params().set("User_id", module().UserInfo.User_id);
  // The statement is kept in the item's English text and the Arabic one is empty, so it is read
  // with GetStrE whatever the session's language. A failure has already been shown, and returning
  // here keeps message 100 for a list that really is empty.
  if (!OpenPickerData(*this, DB_, Fx_.GetStrE(1), ScreenFormName(Def))) return;
  if (DB_.recordCount() == 0) ShowMsgAndAbort(Msg_.GetItem(100), this);
}

void TFirmSelect::btn_OkClick() {
  // Without a row the result is 0 and the dialog still closes with mrOk, so a caller has to test
  // for 0 before using the number.
  SelectedFirm = DB_.isActive() && DB_.recordCount() > 0 ? static_cast<std::int32_t>(FieldAsInt(DB_, "Firm_id")) : 0;
  close(web::mrOk);
}

void SelectFirm(FirmSelectDone done) {
  OpenDialog<TFirmSelect>({}, std::move(done));
}
