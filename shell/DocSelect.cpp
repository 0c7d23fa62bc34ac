// TDocSelect: see DocSelect.h.
#include "shell/DocSelect.h"

#include "core/session/Messages.h"

namespace {
namespace docselect {

// Lists the document types in order of number and returns the chosen one as text. The constructor
// ties the grid to the dataset, FxOpen fills it, and the button, Enter and double click all run
// btn_OkClick. That copies the current row's number to SelectedDoc before closing, so the
// continuation needs only the field.
constexpr MsgItem kMsg[] = {
    {100, "لاتوجد سجلات.", "No records."},
    {101, "نوع السند غير صحيح.", "Incorrect document."},
};
constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}};

// The second grid column finds its data by the alias DocName, so the two names have to change
// together.
constexpr std::string_view kDocuments = "Select Doc_id, Name_a As DocName From Table_04 Order By Doc_id";

}  // namespace docselect
}  // namespace

const ScreenDef TDocSelect::Def{
    .formClass = "TDocSelect",
    .right = OpenRight::None,
    .showing = Showing::Modal,
    .catalogues = docselect::kCatalogues,
};

TDocSelect::TDocSelect(TUniMainModule& module)
    : ScreenForm(module, Def), Msg_(catalogue("Msg")), db_(addDataSet("db")) {
  setCaption(text("اختيار نوع المستند", " Seelct document"));
  setSize(420, 400);
  web::Grid* grid = AddPickerGrid(*this, "G", db_, [this] { btn_OkClick(); });
  grid->addColumn("Doc_id", "#", "#", 60);
  grid->addColumn("DocName", "نوع المستند", "Document", 280);
  AddOkCancelButtons(*this, "btn_Ok", text("موافق", "Ok"), "btn_Cancel", text("إهمال", "Cancel"),
                     [this] { btn_OkClick(); });
}

void TDocSelect::FxOpen() { openDataSet(db_, docselect::kDocuments, true); }

void TDocSelect::btn_OkClick() {
  // An inactive dataset, as after a failed opening, is refused like an empty list; the abort keeps
  // the field from being read without a row.
  if (!db_.isActive() || db_.recordCount() == 0) ShowMsgAndAbort(Msg_.GetItem(101), this);
  SelectedDoc = VarToTextDef(db_.field("Doc_id"));
  close(web::mrOk);
}

void SelectDocument(DocumentDone done) {
  OpenDialog<TDocSelect>({}, std::move(done));
}
