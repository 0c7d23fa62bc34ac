// TGeneralOptions: see Settings_General.h.
#include "shell/Settings_General.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "components/IniFile.h"
#include "components/Utils.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "shell/DialogKit.h"
#include "platform/web/Controls.h"
#include "platform/report/PictureCheck.h"
#include "platform/web/PageControl.h"

// Edits the program options on a working copy: FxOpen reloads the module's Setup into copy_ and
// fills the controls, and btnOkClick reads them back, saves the settings table and then writes the
// INI file. The logo is the exception, since an upload or a clear changes the module's Setup at
// once as well. keptLogo_ holds the name to return to, and the closed handler restores it and
// deletes uploads that were not kept. The mail and SharePoint pages take part in loading and
// saving although their controls are hidden. The printer list comes from running lpstat on the
// server.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// INI section of the printer and scanner choice; FxOpen reads from it and btnOkClick writes to it,
// so both must use the same name.
constexpr std::string_view kGenSetting = "GenSetting";

// Looks through PATH in order and returns the first lpstat that is a regular, executable file.
// With "/usr/local/bin:/usr/bin" it tries /usr/local/bin/lpstat, then /usr/bin/lpstat, and gives
// nullopt if neither fits. The fallback list applies only when PATH is not set at all.
std::optional<fs::path> findLpstat() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / "lpstat";
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    // Without a further colon the last entry has just been tried, so rest becomes empty and ends
    // the loop; substr(colon + 1) with npos would wrap round to 0 and repeat that entry forever.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return std::nullopt;
}

// Binary mode keeps picture bytes unchanged. A file that cannot be opened gives an empty string,
// not an error, so callers have to treat empty as unreadable.
std::string readWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Strips spaces and tabs only. For "  HP 1 " the first kept index is 2 and the last is 5, so 5 - 2
// + 1 = 4 characters remain: "HP 1". Text made of blanks alone returns early, because first would
// be npos.
std::string trimmedText(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

}  // namespace

// Runs "lpstat -e" and returns one name per non-blank output line. A missing program, a failed
// pipe or spawn, or a non-zero exit gives an empty list, so the dialog still opens without
// printers. The call blocks until lpstat ends.
std::vector<std::string> ServerPrinters() {
  std::vector<std::string> printers;
  const std::optional<fs::path> lpstat = findLpstat();
  if (!lpstat) return printers;
  int fds[2];
  // Both ends close on exec, so the child does not hold on to them. The copy that dup2 makes as
  // descriptor 1 does not inherit the flag and stays open as the child's output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return printers;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input and error output go to /dev/null, so lpstat cannot wait for the server's input and its
  // error messages stay out of the list.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string program = lpstat->string();
  // posix_spawn takes non-const pointers but does not change the strings, hence the casts. The
  // array must end with a null pointer, and program must outlive the call.
  std::array<char*, 3> argv{const_cast<char*>(program.c_str()), const_cast<char*>("-e"), nullptr};
  pid_t pid = 0;
  // Gets the full path found above, since posix_spawn does not search PATH itself. It returns an
  // error number directly, so 0 means the child was started.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write end is closed right after this, before reading: read reports end of file
  // only when no write end is left open, and otherwise the loop below would never finish.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string output;
  if (spawned == 0) {
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
    // Waiting comes after reading to the end; the other way round, a child whose output filled the
    // pipe would block while the parent waited for it. waitpid also reaps the child, so no zombie
    // stays behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Output from a failed or killed lpstat may be incomplete, so it is dropped as a whole.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) output.clear();
  }
  ::close(fds[0]);
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (std::string name = trimmedText(line); !name.empty()) printers.push_back(std::move(name));
  return printers;
}

// Decides by the leading bytes, not by a file name, and returns an empty string for anything else,
// including empty input. It says nothing about the rest of the data; a new upload is examined by
// WholePictureType instead.
std::string PictureTypeOf(std::string_view head) {
  if (head.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (head.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "image/gif";
  return {};
}

const ScreenDef TGeneralOptions::Def{
    .formClass = "TGeneralOptions",
    .key = "Settings_General",
    .proc = "Options",
    .right = OpenRight::OpenSilent,
    .showing = Showing::Modal,
};

// Builds the controls and connects the handlers; apart from captions and limits it sets no values,
// which FxOpen does from the settings.
TGeneralOptions::TGeneralOptions(TUniMainModule& module) : ScreenForm(module, Def) {
  setCaption(text("اعدادت عامة", "  Program options"));
  setSize(640, 600);
  auto* title = addToolbar(*this, "pnlTitle");
  title->add<web::Label>("lblTitle", text("اعدادت عامة", "Setup options"))->setBold(true);

  auto* pages = addWorkArea(*this, "pnlPages")->add<web::PageControl>("pgOptions");
  pages->setAlign(web::Align::Client);

  web::TabSheet* firm = pages->addPage("tsFirm", text("بيانات المنشأة", "Firm setup"));
  web::FieldGrid* firmFields = addFieldGrid(*firm, "pnlFirm");
  firmFields->setAlign(web::Align::Top);
  edtFirmName_ = addField<web::Edit>(*firmFields, "lblFirmName", text(" اسم المنشأة", " Firm name"), "edtFirmName");
  edtFirmName_->setMaxLength(100);
  edtAddress_ = addField<web::Edit>(*firmFields, "lblAddress", text(" العنوان", " Address"), "edtAddress");
  edtAddress_->setMaxLength(250);
  edtPhone_ = addField<web::Edit>(*firmFields, "lblPhone", text(" رقم الهاتف", " Phone"), "edtPhone");
  edtPhone_->setMaxLength(50);
  edtFax_ = addField<web::Edit>(*firmFields, "lblFax", text(" رقم الفاكس", " Fax"), "edtFax");
  edtFax_->setMaxLength(50);

  web::TabSheet* general = pages->addPage("tsGeneral", text("خيارات عامة", "General Options"));
  web::FieldGrid* devices = addFieldGrid(*general, "pnlDevices");
  devices->setAlign(web::Align::Top);
  cbPrinter_ = addField<web::ComboBox>(*devices, "lblPrinter", text("الطابعة الافتراضية :", "Default Printer :"),
                                       "cbPrinter");
  cbScanner_ = addField<web::ComboBox>(*devices, "lblScanner", text("الماسح الضوئى :", "Scanner :"), "cbScanner");
  rgJournal_ = general->add<web::RadioGroup>("rgJournal", "  Auto-numbering journals  ");
  rgJournal_->setAlign(web::Align::Top);
  // The order matters: index 1 is stored as Journal_id 1 and every other index as 0, in
  // btnOkClick, and FxOpen maps it back the same way.
  rgJournal_->setItems({"As fiscal year", "As fiscal period"});
  rgJournal_->setColumns(2);
  web::Panel* currency = addGroupBox(*general, "grpCurrency", "  Basic currency names  ");
  currency->setAlign(web::Align::Top);
  web::FieldGrid* currFields = addFieldGrid(*currency, "pnlCurr", 2);
  const std::array<const char*, 4> currCaptions{"Single", "Double", "Sum 1", "Sum 2"};
  // currCaptions has four entries, so curr_ must not grow beyond four without more captions. The
  // control names count from 0 here, while the auditor edits below count from 1.
  for (std::size_t i = 0; i < curr_.size(); ++i)
    curr_[i] = addField<web::Edit>(*currFields, "lblCurr" + std::to_string(i), currCaptions[i],
                                   "edtCurr" + std::to_string(i));
  web::Panel* auditors = addGroupBox(*general, "grpAuditors", "  Journal auditors  ");
  auditors->setFlow(web::Flow::Row);
  auditors->setAlign(web::Align::Top);
  for (std::size_t i = 0; i < auditor_.size(); ++i)
    auditor_[i] = auditors->add<web::Edit>("edtAuditor" + std::to_string(i + 1));
  web::Panel* logo = addGroupBox(*general, "grpLogo", text("الشعار", "Logo"));
  logo->setFlow(web::Flow::Row);
  logo->setAlign(web::Align::Top);
  Img1_ = logo->add<web::Image>("Img1");
  Img1_->setSize(120, 80);
  Img1_->setStretch(true);
  logo->add<web::Button>("btn_Img1", text("اضافة لوجو", "Add Logo"))->clicked().connect([this] { btn_Img1Click(); });
  logo->add<web::Button>("btn_Clear1", text("مسح", "Clear"))->clicked().connect([this] { btn_Clear1Click(); });
  UniFileUpload1_ = add<web::FileUpload>("UniFileUpload1");
  // Filters by extension only; the content is examined in UniFileUpload1Completed once the file
  // has arrived.
  UniFileUpload1_->setFilter("*.png;*.jpg;*.jpeg;*.gif");
  // 2 * 1024 * 1024 = 2,097,152 bytes, that is 2 MiB.
  UniFileUpload1_->setMaxSize(2u * 1024 * 1024);
  UniFileUpload1_->completed().connect([this](const web::UploadedFile& f) { UniFileUpload1Completed(f); });

  // Kept hidden with their panels, as the screen has always had them.
  web::TabSheet* mail = pages->addPage("tsMail", text("مرسل الايميل ", "Mail Sender"));
  chMailSender_ = mail->add<web::CheckBox>("chMailSender", text("تفعيل مرسل الايميل", "Allow mail sender"));
  chMailSender_->setAlign(web::Align::Top);
  chMailSender_->setVisible(false);
  web::FieldGrid* mailFields = addFieldGrid(*mail, "pnlMail");
  // The same grid under a second pointer, kept so that fillHiddenPages can enable or disable the
  // whole panel.
  pnlMail_ = mailFields;
  pnlMail_->setAlign(web::Align::Top);
  pnlMail_->setVisible(false);
  edtMailFrom_ = addField<web::Edit>(*mailFields, "lblMailFrom", "From", "edtMailFrom");
  edtMailHost_ = addField<web::Edit>(*mailFields, "lblMailHost", "Host", "edtMailHost");
  edtMailPort_ = addField<web::Edit>(*mailFields, "lblMailPort", "Port", "edtMailPort");
  edtMailPassword_ = addField<web::Edit>(*mailFields, "lblMailPassword", "Password", "edtMailPassword");
  edtMailPassword_->setPassword(true);
  edtMailBCC_ = addField<web::Edit>(*mailFields, "lblMailBCC", "BCC", "edtMailBCC");
  edtMailCC_ = addField<web::Edit>(*mailFields, "lblMailCC", "CC", "edtMailCC");
  chMailAutomatic_ = mailFields->add<web::CheckBox>("chMailAutomatic", text("ارسال تلقائي", "Automatic"));
  tmSendTime_ = addField<web::TimePicker>(*mailFields, "lblSendTime", "Send Time", "tmSendTime");

  web::TabSheet* sharePoint = pages->addPage("tsSharePoint", "Sharepoint ");
  chSharePoint_ = sharePoint->add<web::CheckBox>("chSharePoint", text("تفعيل شيربوينت", "Allow SharePoint"));
  chSharePoint_->setAlign(web::Align::Top);
  chSharePoint_->setVisible(false);
  web::FieldGrid* spFields = addFieldGrid(*sharePoint, "pnlSharePoint");
  pnlSharePoint_ = spFields;
  pnlSharePoint_->setAlign(web::Align::Top);
  pnlSharePoint_->setVisible(false);
  edtSPSiteUrl_ = addField<web::Edit>(*spFields, "lblSPSiteUrl", "SharePoint Site Url :", "edtSPSiteUrl");
  edtSPDomain_ = addField<web::Edit>(*spFields, "lblSPDomain", "User Domain :", "edtSPDomain");
  edtSPUserName_ = addField<web::Edit>(*spFields, "lblSPUserName", "User Name:", "edtSPUserName");
  edtSPPassword_ = addField<web::Edit>(*spFields, "lblSPPassword", "Password :", "edtSPPassword");
  edtSPPassword_->setPassword(true);
  edtSPUploadFolder_ = addField<web::Edit>(*spFields, "lblSPUploadFolder", "Upload Folder name :", "edtSPUploadFolder");

  AddOkCancelButtons(*this, "btnOk", text("موافق", "Ok"), "btnCancel", text("إهمال", "Cancel"),
                     [this] { btnOkClick(); });
  // Runs after OK as well as Cancel. On Cancel keptLogo_ is still the name loaded by FxOpen, so a
  // logo tried out in the dialog is undone; on OK it is already the saved one. `this->` is needed
  // because the constructor's parameter `module` hides the method of that name.
  closed().connect([this](int) {
    this->module().Setup.LogoPath = keptLogo_;
    dropUploads();
  });
}

TGeneralOptions::~TGeneralOptions() { dropUploads(); }

// Deletes this dialog's uploads except the logo in use. After uploading A and then B, OK removes A
// and keeps B, while Cancel removes both. Failed deletions are ignored, and clearing the list
// makes the later call from the destructor do nothing.
void TGeneralOptions::dropUploads() {
  for (const std::string& name : uploaded_) {
    if (name == keptLogo_) continue;
    std::error_code ec;
    fs::remove(ProgramFolder() / "files" / name, ec);
  }
  uploaded_.clear();
}

// Fills the mail and SharePoint controls from copy_. takeHiddenPages reads the same controls back
// on OK, so a field left out here would be saved as whatever its control holds.
void TGeneralOptions::fillHiddenPages() {
  chMailSender_->setChecked(copy_.AllowMailSender);
  pnlMail_->setEnabled(copy_.AllowMailSender);
  edtMailFrom_->setText(copy_.Mail_SenderAdress);
  edtMailHost_->setText(copy_.Mail_Host);
  edtMailPort_->setText(std::to_string(copy_.Mail_Port));
  edtMailPassword_->setText({});  // never sent; empty keeps the stored one
  edtMailBCC_->setText(copy_.Mail_BCC);
  edtMailCC_->setText(copy_.Mail_CC);
  chMailAutomatic_->setChecked(copy_.Mail_Automatic);
  web::TimeOfDay at;
  // The time is set only if both numbers were read: "08:30" gives hour 8 and minute 30, while an
  // empty or malformed text leaves the picker as it was.
  if (std::sscanf(copy_.Mail_sendTime.c_str(), "%d:%d", &at.hour, &at.minute) == 2) tmSendTime_->setTime(at);
  tmSendTime_->setEnabled(copy_.Mail_Automatic);
  chSharePoint_->setChecked(copy_.AllowSharePoint);
  pnlSharePoint_->setEnabled(copy_.AllowSharePoint);
  edtSPSiteUrl_->setText(copy_.SP_MainSiteUrl);
  edtSPDomain_->setText(copy_.SpUser_DOMAIN);
  edtSPUserName_->setText(copy_.SP_USERNAME);
  // Left empty like the mail password, and takeHiddenPages takes an empty box to mean no change.
  edtSPPassword_->setText({});
  edtSPUploadFolder_->setText(copy_.Upload_File_FolderName);
}

// Checks the port before copying any mail or SharePoint field, so a bad number stops OK before
// this group of values is half taken over.
void TGeneralOptions::takeHiddenPages() {
  int port = 0;
  const std::string portText = trimmedText(edtMailPort_->text());
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The whole text must be one integer: "25x" stops early and leaves end short of the text's end,
  // while empty text or a number too large for int sets ec.
  if (ec != std::errc() || end != portText.data() + portText.size())
    ShowMsgAndAbort("'" + portText + "' is not a valid integer value", this);
  copy_.AllowMailSender = chMailSender_->isChecked();
  copy_.Mail_SenderAdress = edtMailFrom_->text();
  copy_.Mail_Host = edtMailHost_->text();
  copy_.Mail_Port = port;
  // FxOpen never shows the stored password, so an empty box means it was not retyped and the
  // loaded one stays in copy_.
  if (!edtMailPassword_->text().empty()) copy_.Mail_SenderPassword = edtMailPassword_->text();
  copy_.Mail_BCC = edtMailBCC_->text();
  copy_.Mail_CC = edtMailCC_->text();
  copy_.Mail_Automatic = chMailAutomatic_->isChecked();
  char at[8];
  // Writes the form that fillHiddenPages reads back, for example hour 8 and minute 5 as "08:05".
  // The remainders keep each number to two digits, so the text and its terminator fit the eight
  // bytes.
  std::snprintf(at, sizeof at, "%02d:%02d", tmSendTime_->time().hour % 100, tmSendTime_->time().minute % 100);
  copy_.Mail_sendTime = at;
  copy_.AllowSharePoint = chSharePoint_->isChecked();
  copy_.SP_MainSiteUrl = edtSPSiteUrl_->text();
  copy_.SpUser_DOMAIN = edtSPDomain_->text();
  copy_.SP_USERNAME = edtSPUserName_->text();
  if (!edtSPPassword_->text().empty()) copy_.SP_PASSWORD = edtSPPassword_->text();
  copy_.Upload_File_FolderName = edtSPUploadFolder_->text();
}

// Reloads the user's settings into the module first and copies them afterwards, so the dialog
// starts from the stored values and not from what the session had in memory.
void TGeneralOptions::FxOpen() {
  const std::int32_t user = module().UserInfo.User_id;
  module().LoadSettings(user);
  copy_ = module().Setup;
  const IniFile ini(IniFileName());
  // The items must be set before the index, because the range check below uses count().
  cbPrinter_->setItems(ServerPrinters());
  const int printer = ini.readInteger(kGenSetting, "DPrinterIndex", -1);
  // The stored value is a position in the list: with three printers 2 selects the last, while 5,
  // or -1 from a missing key, selects none.
  cbPrinter_->setItemIndex(printer >= 0 && printer < cbPrinter_->count() ? printer : -1);
  cbScanner_->setItemIndex(-1);  // the server offers no scanners
  rgJournal_->setItemIndex(copy_.Journal_id == 1 ? 1 : 0);
  edtFirmName_->setText(copy_.FirmName);
  edtAddress_->setText(copy_.FirmInfo_Address);
  edtPhone_->setText(copy_.FirmInfo_Phone);
  edtFax_->setText(copy_.FirmInfo_Fax);
  for (std::size_t i = 0; i < curr_.size(); ++i) curr_[i]->setText(copy_.Curr[i]);
  for (std::size_t i = 0; i < auditor_.size(); ++i) auditor_[i]->setText(copy_.Auditor[i]);
  fillHiddenPages();
  // Remembers the stored logo before the user can change it; the closed handler goes back to this
  // name unless OK replaces it.
  keptLogo_ = copy_.LogoPath;
  showLogo();
}

// Shows the picture named in copy_, which may be a new upload that is not saved yet. With no name
// the image is emptied; a name that is turned down, or a file without a known picture type, leaves
// the image as it is.
void TGeneralOptions::showLogo() {
  if (copy_.LogoPath.empty()) {
    Img1_->setSource({});
    return;
  }
  // The stored name is ours, but the table could hold anything: only a bare
  // file name inside files/ is read.
  const fs::path name(copy_.LogoPath);
  // The last test is needed for the name "..", which has no parent path and equals its own
  // filename, so the first two tests let it through.
  if (name.has_parent_path() || name.filename() != name || copy_.LogoPath.find("..") != std::string::npos) return;
  const std::string bytes = readWholeFile(ProgramFolder() / "files" / name);
  // The type comes from the bytes, so an extension that does not match the content makes no
  // difference.
  const std::string type = PictureTypeOf(bytes);
  if (!type.empty()) Img1_->setSource(web::ImageSource::fromBytes(bytes, type));
}

// Only opens the upload; the chosen file arrives later in UniFileUpload1Completed.
void TGeneralOptions::btn_Img1Click() { UniFileUpload1_->execute(); }

// Clears the name in the working copy and in the live Setup but deletes no file, so Cancel can
// still bring the old logo back from keptLogo_.
void TGeneralOptions::btn_Clear1Click() {
  copy_.LogoPath.clear();
  module().Setup.LogoPath.clear();
  Img1_->setSource({});
}

// Examines the whole content, copies the file into files/ under a new name and shows it. Each
// failure returns before copy_ or Setup is touched, so the current logo stays.
void TGeneralOptions::UniFileUpload1Completed(const web::UploadedFile& file) {
  const std::string type = report::WholePictureType(readWholeFile(file.path));
  if (type.empty()) {
    ShowMsg(this, text("الملف ليس صورة PNG أو JPEG أو GIF", "The file is not a PNG, JPEG or GIF picture."));
    return;
  }
  // The extension follows the detected type and not the uploaded name, which is not used for the
  // stored file at all.
  const std::string extension = type == "image/png" ? ".png" : type == "image/jpeg" ? ".jpg" : ".gif";
  const fs::path folder = ProgramFolder() / "files";
  const std::string name = NewGuidName(extension);
  std::error_code ec;
  // An existing folder is not an error here. The copy is tried only if this step succeeded, so the
  // one check below covers both steps.
  fs::create_directories(folder, ec);
  if (!ec) fs::copy_file(file.path, folder / name, ec);
  if (ec) {
    AppendLog("UniFileUpload1Completed: " + ec.message());
    return;  // the previous picture stays
  }
  // Recorded once the copy exists, so that dropUploads can delete it if the dialog is cancelled or
  // another picture replaces it.
  uploaded_.push_back(name);
  copy_.LogoPath = name;
  // The live Setup changes before OK; the closed handler sets it back to keptLogo_ if the dialog
  // is not saved.
  module().Setup.LogoPath = name;
  showLogo();
}

// Works in a fixed order: controls into copy_, then the settings table, then the INI file, then
// close. A bad port or a failed save abandons the event before the later steps, and the form stays
// open.
void TGeneralOptions::btnOkClick() {
  copy_.Journal_id = rgJournal_->itemIndex() == 1 ? 1 : 0;
  copy_.FirmName = edtFirmName_->text();
  copy_.FirmInfo_Address = edtAddress_->text();
  copy_.FirmInfo_Phone = edtPhone_->text();
  copy_.FirmInfo_Fax = edtFax_->text();
  for (std::size_t i = 0; i < curr_.size(); ++i) copy_.Curr[i] = curr_[i]->text();
  for (std::size_t i = 0; i < auditor_.size(); ++i) copy_.Auditor[i] = auditor_[i]->text();
  takeHiddenPages();

  // Starts from the module's current Setup and not from copy_, so settings that this dialog does
  // not edit keep their present values. A new field in the dialog has to be added to the list
  // below too, or it will not be saved.
  TSetupDataRec setup = module().Setup;
  setup.Journal_id = copy_.Journal_id;
  setup.FirmName = copy_.FirmName;
  setup.FirmInfo_Address = copy_.FirmInfo_Address;
  setup.FirmInfo_Phone = copy_.FirmInfo_Phone;
  setup.FirmInfo_Fax = copy_.FirmInfo_Fax;
  setup.Curr = copy_.Curr;
  setup.Auditor = copy_.Auditor;
  setup.LogoPath = copy_.LogoPath;
  setup.AllowMailSender = copy_.AllowMailSender;
  setup.Mail_SenderAdress = copy_.Mail_SenderAdress;
  setup.Mail_Host = copy_.Mail_Host;
  setup.Mail_Port = copy_.Mail_Port;
  setup.Mail_SenderPassword = copy_.Mail_SenderPassword;
  setup.Mail_BCC = copy_.Mail_BCC;
  setup.Mail_CC = copy_.Mail_CC;
  setup.Mail_Automatic = copy_.Mail_Automatic;
  setup.Mail_sendTime = copy_.Mail_sendTime;
  setup.AllowSharePoint = copy_.AllowSharePoint;
  setup.SP_MainSiteUrl = copy_.SP_MainSiteUrl;
  setup.SpUser_DOMAIN = copy_.SpUser_DOMAIN;
  setup.SP_USERNAME = copy_.SP_USERNAME;
  setup.SP_PASSWORD = copy_.SP_PASSWORD;
  setup.Upload_File_FolderName = copy_.Upload_File_FolderName;
  // The table first, whole or not at all: a failure keeps the form open with
  // everything typed, and the INI file as it was.
  std::string error;
  if (!module().SaveSettingsWhole(setup, module().UserInfo.User_id, module().DeptID, error))
    ShowMsgAndAbort(text("لم يتم حفظ الإعدادات: ", "The settings were not saved: ") + error, this);
  // Must happen between the save and the close: the closed handler restores keptLogo_ and deletes
  // other uploads, so with the old name here it would undo the new logo and delete its file.
  keptLogo_ = copy_.LogoPath;

  const IniFile ini(IniFileName());
  const int printer = cbPrinter_->itemIndex();
  // Without a selection the name is written empty and the index as -1, which FxOpen reads back as
  // no printer.
  ini.writeString(kGenSetting, "DPrinter", printer >= 0 ? trimmedText(cbPrinter_->text()) : std::string());
  ini.writeInteger(kGenSetting, "DPrinterIndex", printer);
  ini.writeString(kGenSetting, "Scanner", trimmedText(cbScanner_->text()));
  // FxOpen reads neither scanner key and always starts this box without a selection, so the index
  // is -1 unless one was made since.
  ini.writeInteger(kGenSetting, "ScannerIndex", cbScanner_->itemIndex());
  close(web::mrOk);
}
