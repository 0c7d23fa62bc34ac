// TGeneralSearch: see GeneralSearch.h.
#include "shell/GeneralSearch.h"

#include <cmath>

#include "core/session/Messages.h"

// Runs a SELECT statement given by the caller and returns the key and display text of the chosen
// row. ShowGeneralSearch hands over the statement, the two field names and the two titles before
// FxOpen opens the data. The grid gets its columns only then, because the fields are known only
// from the opened statement. Each way of accepting, F12 included, ends in btnOkClick, which fills
// SelectedKey and SelectedText.
const ScreenDef TGeneralSearch::Def{
    .formClass = "TGeneralSearch",
    .right = OpenRight::None,
    .showing = Showing::Modal,
};

TGeneralSearch::TGeneralSearch(TUniMainModule& module) : ScreenForm(module, Def), dbgen_(addDataSet("dbgen")) {
  setCaption(text("شاشة البحث", "General search"));
  setSize(GridWidth + 40, 460);
  GValueList_ = AddPickerGrid(*this, "GValueList", dbgen_, [this] { btnOkClick(); });
  GValueList_->setWidth(GridWidth);
  const DialogButtons buttons = AddOkCancelButtons(*this, "btnOk", text("موافق", "Ok"), "btnCancel",
                                                   text("إهمال", "Cancel"), [this] { btnOkClick(); });
  buttons.ok->setHint(text("F12/ُEnter  موافق", "F12/Enter"));
  buttons.cancel->setHint(text("إهمال [ESC]", "[ESC]"));
  keyPressed().connect([this](web::KeyEvent& key) {
    if (!key.is("F12")) return;
    key.handled = true;
    btnOkClick();
  });
}

void TGeneralSearch::FxOpen() {
  // The grid stays empty after a failure; OK then returns 0 and "0".
  if (!OpenPickerData(*this, dbgen_, SearchSQL, "DatabaseError")) return;
  const auto& fields = dbgen_.fields();
  // The columns share the grid's width equally: 3 fields get 160 each, while 7 get 69 each, 483 in
  // all through rounding. The test for no fields avoids a division by zero.
  const int width = fields.empty() ? 0 : static_cast<int>(std::lround(double(GridWidth) / double(fields.size())));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The caller's titles go by position, not by KeyField or DisplayField, so the statement should
    // select the key first and the text second. Later columns are titled with their field names.
    const std::string& title = i == 0 ? KeyTitle : (i == 1 ? NameTitle : fields[i].name);
    GValueList_->addColumn(fields[i].name, title, title, width);
  }
}

void TGeneralSearch::btnOkClick() {
  const bool hasRow = dbgen_.isActive() && dbgen_.recordCount() > 0;
  // A field name that the statement does not return counts as Null instead of being looked up, and
  // so ends like a missing row.
  const db::Value key = hasRow && dbgen_.hasField(KeyField) ? dbgen_.field(KeyField) : db::Value();
  const db::Value shown = hasRow && dbgen_.hasField(DisplayField) ? dbgen_.field(DisplayField) : db::Value();
  SelectedKey = static_cast<std::int32_t>(VarToInt(key));
  SelectedText = VarToTextDef(shown);
  close(web::mrOk);
}

void ShowGeneralSearch(GeneralSearchDone done, std::string statement, std::string keyField, std::string displayField,
                       std::string keyTitle, std::string nameTitle) {
  // The strings are moved out of this function's parameters, so the configure step can serve one
  // opening only.
  OpenDialog<TGeneralSearch>(
      [&](TGeneralSearch& search) {
        search.SearchSQL = std::move(statement);
        search.KeyField = std::move(keyField);
        search.DisplayField = std::move(displayField);
        search.KeyTitle = std::move(keyTitle);
        search.NameTitle = std::move(nameTitle);
      },
      std::move(done));
}
