// TRepDesign: see Rep_Design.h.
#include "reports/Rep_Design.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "platform/report/Bidi.h"
#include "platform/report/Expression.h"
#include "platform/web/Abandon.h"
#include "reports/ReportRoad.h"
#include "shell/DialogKit.h"

namespace fs = std::filesystem;

namespace {
namespace repdesign {

// Lets a user open a report template as text, check it, preview it without data and save it back.
// Both ways of opening, from the list of reports or from the list of files, end in openInEditor,
// which sets the text and name_, the name that later checks and saves build their path from.
// Check, Preview and Save each start with parseOrFail, which loads the editor's text into Rep or
// ends the event with a message. Helpers in the namespace collect the fields a preview must offer
// and do the raw file reading and writing. Failures leave through ShowMsgAndAbort, so the code
// after such a call relies on it not returning.
constexpr MsgItem kMsg[] = {
    {100, "اسم ملف التقرير غير صحيح: @", "Invalid report file name: @"},
    {101, "لا يوجد ملف التقرير: @", "The report file does not exist: @"},
    {102, "لم يمكن قراءة ملف التقرير: @", "Can't read the report file: @"},
    {103, "تصميم التقرير سليم.", "The report design is valid."},
    {104, "خطأ في تصميم التقرير، سطر @: @", "Error in the report design, line @: @"},
    {105, "افتح تصميم تقرير أولاً.", "Open a report design first."},
    {106, "تم الحفظ، والنسخة السابقة في: @", "Saved; the previous version is in: @"},
    {107, "تم الحفظ.", "Saved."},
    {108, "لم يمكن حفظ ملف التقرير: @", "Can't save the report file: @"},
};
constexpr MsgItem kFx[] = {
    {1, "db", "Select * From sec_Functions Where Type_id=2 Order By Func_id", MsgTexts::Sql},
};
constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}, {"Fx", kFx}};

// The datasets and fields a template reads, so that a preview can bind each
// as an empty dataset with those fields.
using FieldsByDataSet = std::map<std::string, std::set<std::string>>;

// Dataset names are lowered so that "Items" and "items" share one entry; field names keep the
// spelling of the expression.
void noteFields(const report::Expr& root, FieldsByDataSet& out) {
  report::forEachNode(root, [&out](const report::Expr& e) {
    if (e.op == report::ExprOp::Field) out[report::lowerName(e.name)].insert(e.field);
  });
}

// Walks the bands and gathers names from four places: the band's own dataset and keys, its
// condition, the expressions in its memos, and its QR codes. An expression that does not parse
// adds nothing, and the walk goes on.
FieldsByDataSet previewFields(const report::Template& t) {
  FieldsByDataSet out;
  std::map<std::string, const report::Band*> bands;
  // Indexed before the main loop, so that a detail band finds its master wherever the two stand in
  // the template.
  for (const report::Band& b : t.bands) bands[report::lowerName(b.name)] = &b;
  for (const report::Band& b : t.bands) {
    // The bare subscript is there for its effect: it creates an entry with no fields, so a dataset
    // that is named but never read from is still bound.
    if (!b.dataSet.empty()) out[report::lowerName(b.dataSet)];
    for (const report::KeyLink& k : b.keys) {
      // Each key names a field on both sides. A band on "Lines" with detail field Doc_id and
      // master field Id, under a master band on "Docs", adds Doc_id to "lines" and Id to "docs".
      out[report::lowerName(b.dataSet)].insert(k.detailField);
      if (auto m = bands.find(report::lowerName(b.master)); m != bands.end())
        out[report::lowerName(m->second->dataSet)].insert(k.masterField);
    }
    if (!b.condition.empty()) {
      try {
        noteFields(*report::parseExpression(b.condition), out);
      } catch (const std::exception&) {
        // The render names the fault.
      }
    }
    for (const report::ReportObject& o : b.objects) {
      // A memo that does not allow expressions is plain text, so brackets in it must not be taken
      // for fields.
      if (const report::Memo* memo = o.memo(); memo && memo->allowExpressions) {
        try {
          for (const report::TextPart& part : report::parseMemoText(memo->text))
            if (part.expr) noteFields(*part.expr, out);
        } catch (const std::exception&) {
        }
      } else if (const report::QrCode* qr = o.qrCode(); qr && !qr->dataSet.empty()) {
        out[report::lowerName(qr->dataSet)].insert(qr->dataField);
      }
    }
  }
  return out;
}

// Binary mode keeps the line endings as they are on disk. An empty file gives an empty string, not
// an error; a failed open or read throws, and openInEditor turns that into a message.
std::string readWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.generic_string());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + file.generic_string());
  return text.str();
}

// Writes `text` to `tmp`; false when it could not be written whole.
bool writeWhole(const fs::path& tmp, const std::string& text) {
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return false;
  // Each step has its own statement so that fclose runs even after a failed write. Flush and close
  // count too, because buffered bytes may meet a full disk only then.
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool flushed = std::fflush(f) == 0;
  const bool closed = std::fclose(f) == 0;
  return written && flushed && closed;
}

// A file name, line number or the parser's English reason inside an Arabic
// message keeps its own order ("<band/>" and "Rep417.xml" no longer come out
// reversed around the Arabic words).
std::string leftToRightValue(bool arabic, std::string_view value) {
  return arabic ? report::isolateLeftToRight(value) : std::string(value);
}

}  // namespace repdesign
}  // namespace

// The ranges are spelled out in ASCII, so the locale has no say. Dots and slashes are refused,
// which stops "../Rep417" and also "Rep417.xml": the extension is added by the callers.
bool IsDesignerTemplateName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

const ScreenDef TRepDesign::Def{
    .formClass = "TRepDesign",
    .key = "Rep_Design",
    .english = "Edit reports design",
    .arabic = "التعديل في تصاميم التقارير",
    .proc = "RepDesign",
    .right = OpenRight::Open,
    .instances = Instances::Single,
    .showing = Showing::Modal,
    .catalogues = repdesign::kCatalogues,
};

TRepDesign::TRepDesign(TUniMainModule& module)
    : ScreenForm(module, Def), Msg_(catalogue("Msg")), Fx_(catalogue("Fx")), db_(addDataSet("db")) {
  setCaption(text(Def.arabic, Def.english));
  setSize(900, 640);

  web::Panel* tools = addToolbar(*this, "pnlTools");
  tools->add<web::Button>("btnDesign", text("تصميم", "Design"))->clicked().connect([this] { btnDesignClick(); });
  OD = tools->add<web::ComboBox>("OD");
  tools->add<web::Button>("btnFile", text("ملف", "File"))->clicked().connect([this] { btnFileClick(); });

  web::Panel* list = add<web::Panel>("pnlList");
  list->setAlign(web::Align::Top);
  list->setHeight(160);
  G = list->add<web::Grid>("G", &db_);
  G->setAlign(web::Align::Client);
  G->setReadOnly(true);
  G->addColumn("Func_id", "#", "#", 60);
  G->addColumn("Desc_a", "الوصف", "Arabic description", 300);
  G->addColumn("Desc_e", "الوصف باللغة الإنجليزية", "Description", 300);
  // The list is the screen's main road: Enter or a double click designs the
  // report the list stands on.
  G->keyPressed().connect([this](web::KeyEvent& key, int) {
    if (!key.is("Enter")) return;
    key.handled = true;
    btnDesignClick();
  });
  G->doubleClicked().connect([this](int) { btnDesignClick(); });

  web::Panel* editor = addWorkArea(*this, "pnlEditor");
  lblFile_ = editor->add<web::Label>("lblFile");
  lblFile_->setStyleClass("w-code");
  edtTemplate = editor->add<web::Memo>("edtTemplate");
  edtTemplate->setAlign(web::Align::Client);
  // Without wrapping, a row on the screen is a line of the text, so the line number in message 104
  // can be found by eye.
  edtTemplate->setWordWrap(false);
  edtTemplate->setStyleClass("w-code");
  // Stays read-only until openInEditor has loaded a file, so nothing can be typed that has no name
  // to be saved under.
  edtTemplate->setReadOnly(true);

  web::Panel* buttons = addButtonBar();
  buttons->add<web::Button>("btnCheck", text("فحص", "Check"))->clicked().connect([this] { btnCheckClick(); });
  buttons->add<web::Button>("btnPreview", text("معاينة", "Preview"))->clicked().connect([this] { btnPreviewClick(); });
  buttons->add<web::Button>("btnSave", text("حفظ", "Save"))->clicked().connect([this] { btnSaveClick(); });
  addCloseButton(*buttons, "btnClose");
}

fs::path TRepDesign::folder() const { return ReportTemplatesFolder(module().DataFolder); }

void TRepDesign::FxOpen() {
  // Without sec_Functions the list stays empty and "File" still works.
  OpenPickerData(*this, db_, Fx_.GetStrE(1), ScreenFormName(Def));
  fillFiles();
  if (db_.isActive() && db_.recordCount() > 0) G->setFocus();
}

// The set sorts the names, as a directory is walked in no particular order.
void TRepDesign::fillFiles() {
  OD->clearItems();
  std::set<std::string> names;
  std::error_code ec;
  // The error_code forms of the iterator and of increment do not throw on file system errors: a
  // missing or unreadable folder ends the loop, and the box holds what was found so far.
  for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    // A backup such as "Rep417.xml.bak" has the extension ".bak" and so is not offered, nor is a
    // leftover ".tmp".
    if (p.extension() == ReportTemplateExtension && IsDesignerTemplateName(p.stem().string()))
      names.insert(p.stem().string());
  }
  for (const std::string& name : names) OD->addItem(name);
  if (!names.empty()) OD->setItemIndex(0);
}

// The whole file is read before any member changes, so after a failed read the editor still holds
// the earlier template under its own name.
void TRepDesign::openInEditor(const fs::path& file) {
  std::string text;
  try {
    text = repdesign::readWhole(file);
  } catch (const std::exception& e) {
    AppendLog(std::string("RepDesign: ") + e.what());
    ShowMsgAndAbort(Msg_.GetItem(102, {repdesign::leftToRightValue(isArabic(), file.filename().string())}), this);
  }
  // Only the stem is kept, "Rep417" for Rep417.xml; parseOrFail and btnSaveClick add the folder
  // and the extension again.
  name_ = file.stem().string();
  edtTemplate->setText(std::move(text));
  edtTemplate->setReadOnly(false);
  lblFile_->setCaption(file.filename().string());
}

// Builds the template name from the current row, so Func_id 417 opens "Rep417". An empty or
// unopened list makes the click do nothing.
void TRepDesign::btnDesignClick() {
  if (!db_.isActive() || db_.recordCount() == 0) return;
  const std::string name = "Rep" + std::to_string(FieldAsInt(db_, "Func_id"));
  const ReportSessionInfo info = ReportSessionOf(module());
  // The loader picks the English variant for an English session and shows
  // its own message when nothing loads.
  if (!LoadReport(Rep, name, info)) return;
  // Takes the file the loader settled on, not the name asked for, so that a later save goes to the
  // language variant being edited.
  openInEditor(Rep.fileName());
}

void TRepDesign::btnFileClick() {
  const int i = OD->itemIndex();
  if (i < 0) return;
  OpenTemplateFile(OD->items().at(static_cast<std::size_t>(i)));
}

// The name is checked before a path is built from it. An error from is_regular_file, such as a
// folder that can't be read, is reported like a missing file.
void TRepDesign::OpenTemplateFile(std::string_view name) {
  if (!IsDesignerTemplateName(name)) ShowMsgAndAbort(Msg_.GetItem(100, {repdesign::leftToRightValue(isArabic(), name)}), this);
  const fs::path file = folder() / (std::string(name) + std::string(ReportTemplateExtension));
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) ShowMsgAndAbort(Msg_.GetItem(101, {repdesign::leftToRightValue(isArabic(), file.filename().string())}), this);
  openInEditor(file);
}

// Parses the text as it stands in the editor, saved or not. On success Rep holds the parsed
// template, which btnPreviewClick then uses.
void TRepDesign::parseOrFail() {
  if (name_.empty()) ShowMsgAndAbort(Msg_.GetItem(105), this);
  const fs::path file = folder() / (name_ + std::string(ReportTemplateExtension));
  if (Rep.loadFromText(edtTemplate->text(), file)) return;
  // TemplateError texts are "<file>, line <n>: <reason>".
  std::string line = "0", reason = Rep.lastError();
  if (const std::size_t at = reason.find(", line "); at != std::string::npos) {
    const std::size_t colon = reason.find(": ", at);
    if (colon != std::string::npos) {
      line = reason.substr(at + 7, colon - at - 7);
      reason = reason.substr(colon + 2);
    }
  }
  ShowMsgAndAbort(Msg_.GetItem(104, {repdesign::leftToRightValue(isArabic(), line), repdesign::leftToRightValue(isArabic(), reason)}), this);
}

void TRepDesign::btnCheckClick() {
  parseOrFail();
  ShowInfoAndAbort(Msg_.GetItem(103), this);
}

void TRepDesign::btnPreviewClick() {
  parseOrFail();
  const ReportSessionInfo info = ReportSessionOf(module());
  SetReportFirmVariables(Rep, info);
  // Declared before the guard below because locals are destroyed in reverse order: Rep must drop
  // its bindings while these datasets still exist. The guard also covers an exception from the
  // render.
  std::vector<std::unique_ptr<report::TableDataSet>> empty;
  struct Unbind {
    ReportComponent& rep;
    ~Unbind() { rep.unbindDataSets(); }
  } unbind{Rep};
  for (const auto& [name, fields] : repdesign::previewFields(Rep.templ())) {
    // Field names but no rows: expressions find the fields they refer to, while there is no record
    // to print.
    empty.push_back(std::make_unique<report::TableDataSet>(std::vector<std::string>(fields.begin(), fields.end())));
    Rep.bindDataSet(name, *empty.back());
  }
  // Names that only the report's own form would answer print empty.
  Rep.setValueCallback([](std::string_view) { return std::optional<report::Value>(report::Value::text("")); });
  ShowReport(Rep, info);
}

// The right and the parse come first, before the disk is touched. The text then goes to a
// temporary file, the old file is copied to the backup, and a rename puts the new one in place.
void TRepDesign::btnSaveClick() {
  CheckCanEdit(module(), Def.key);
  parseOrFail();
  const fs::path file = folder() / (name_ + std::string(ReportTemplateExtension));
  const fs::path backup = fs::path(file.string() + ".bak");
  // Kept beside the target so that the rename stays within one folder and need not move data
  // between file systems.
  const fs::path tmp = fs::path(file.string() + ".tmp");
  std::error_code ec;
  // Remembered now, since after the rename the file exists in either case, and the closing message
  // depends on whether there was a previous version.
  const bool hadFile = fs::is_regular_file(file, ec);
  // Removes the temporary file, logs the technical reason and shows the user only the file name.
  // It ends the event, so the steps below need no return after it.
  auto fail = [&](const std::string& why) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    AppendLog("RepDesign: " + file.generic_string() + ": " + why);
    ShowMsgAndAbort(Msg_.GetItem(108, {repdesign::leftToRightValue(isArabic(), file.filename().string())}), this);
  };
  if (!repdesign::writeWhole(tmp, edtTemplate->text())) fail("cannot write " + tmp.filename().string());
  // A copy, not a move, leaves the template in place until the rename. The backup is overwritten
  // at each save, so it holds one version back, not a history.
  if (hadFile && !fs::copy_file(file, backup, fs::copy_options::overwrite_existing, ec)) fail(ec.message());
  fs::rename(tmp, file, ec);
  if (ec) fail(ec.message());
  ShowInfoAndAbort(hadFile ? Msg_.GetItem(106, {repdesign::leftToRightValue(isArabic(), backup.filename().string())}) : Msg_.GetItem(107), this);
}
