// TMainForm: layout, first show, login result, command dispatch, language,
// theme and database reset of the application's main form. See Main_Form.h.
#include "shell/Main_Form.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "core/session/ConnManager.h"
#include "core/session/DailyBackup.h"
#include "core/session/FormPrep.h"
#include "core/session/JobProgressForm.h"
#include "core/session/Jobs.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Registry.h"
#include "core/session/Rights.h"
#include "core/session/RightsCheck.h"
#include "core/session/ServerModule.h"
#include "platform/web/Application.h"
#include "platform/web/Session.h"
#include "shell/App_About.h"
#include "shell/SecLogin.h"

namespace {

// Buttons that run a procedure carry this tag; Menu_Click ignores the rest.
constexpr long long kRunTag = 100;

}  // namespace

// Built on first use and then shared by every session, so nothing in it may depend on one user.
// Each entry holds the control name, English text, Arabic text and procedure name. English comes
// first here, while text() takes the Arabic first. One procedure may sit in several groups, as
// CentersList does under sc_CentersList and st_CentersList, so the prefix keeps the control names
// distinct. An entry with an empty procedure needs its own click branch in build().
const std::vector<TMainMenuGroup>& MainMenuGroups() {
  static const std::vector<TMainMenuGroup> groups = {
      {"grpShortcuts", "", "",
       {{"sc_CentersList", "Cost centers", "مراكز التكلفة", "CentersList"},
        {"sc_AccTree", "Accounts", "دليل الحسابات", "AccTree"},
        {"sc_CurrencyList", "Currencies", "العملات", "CurrencyList"},
        {"sc_JournalList", "Journals", "قيود اليومية", "JournalList"},
        {"sc_SelectFirmYear", "Firm/year", "المنشأة/العام", "SelectFirmYear"},
        {"sc_AccCredits", "Credits", "سندات القبض", "AccCredits"},
        {"sc_AccDebits", "Debits", "سندات الصرف", "AccDebits"}}},
      {"grpSetupdata", "Setup data", "التجهيز",
       {{"st_FirmList", "Firms list", "قائمة الشركات", "FirmList"},
        {"st_FirmAllowed", "Allowed firms", "الشركات المتاحة", "FirmAllowed"},
        {"st_YearList", "Fiscal years", "السنوات المالية", "YearList"},
        {"st_SelectFirmYear", "Firm/year", "المنشأة/العام", "SelectFirmYear"},
        {"st_CentersList", "Cost centers", "إعداد مراكز التكلفة", "CentersList"},
        {"st_AccTree", "Accounts", "دليل الحسابات", "AccTree"},
        {"st_CurrencyList", "Currencies", "جدول العملات", "CurrencyList"},
        {"st_DocList", "Documents", "أنواع المستندات", "DocList"},
        {"st_AccClose", "Close account", "حسابات الإقفال", "AccClose"},
        {"st_Options", "Options", "خيارات التشغيل", "Options"},
        {"st_ShowBackupOptions", "Backup Options", "خيارات النسخ الاحتياطى", "ShowBackupOptions"}}},
      {"grpTransactions", "Transactions", "الاجراءات",
       {{"tr_JournalList", "Journals", "قيود اليومية", "JournalList"},
        {"tr_AccStarting", "Opening balances", "الأرصدة الافتتاحية", "AccStarting"},
        {"tr_JournalPost", "Normal/finalize journal", "إتاحة/إنهاء مراجعة القيود", "JournalPost"},
        {"tr_DoFindJournal", "Find journal", "البحث عن قيد", "DoFindJournal"},
        {"tr_AccCredits", "Payment", "سندات القبض", "AccCredits"},
        {"tr_AccDebits", "Outlay", "سندات الصرف", "AccDebits"}}},
      {"grpReports", "&Reports", "تقارير",
       {{"rp_Rep400", "Accounts", "دليل الحسابات", "Rep400"},
        {"rp_Rep401", "Opening balances", "الأرصدة الافتتاحية", "Rep401"},
        {"rp_PrintRep404", "Unbalanced journals", "القيود الغير متزنة", "PrintRep404"},
        {"rp_Rep411", "Journals under revision", "القيود التي تحت المراجعة", "Rep411"},
        {"rp_Rep405", "Cost centers reports", "تقارير مراكز التكلفة", "Rep405"},
        {"rp_Rep406", "GL reports", "تقارير دفتر الأستاذ", "Rep406"},
        {"rp_Rep408", "General ledger", "الأستاذ العام", "Rep408"},
        {"rp_Rep417", "Vouchers", "السندات المالية", "Rep417"},
        {"rp_Rep407", "Balances", "ميزان المراجعة", "Rep407"},
        {"rp_Rep410", "Profit and loss sheet", "قائمة الدخل", "Rep410"},
        {"rp_Rep412", "Balance sheet", "المركز المالي", "Rep412"},
        {"rp_Rep413", "Compund balance sheet", "ميزانية مدمجة", "Rep413"}}},
      {"grpGeneral", "General", "اعدادات عامة",
       {{"gn_CentersAllow", "Enable/disable cost center", "منع/إتاحة مراكز التكلفة", "CentersAllow"},
        {"gn_AccChange", "Change account code", "تغيير رقم حساب", "AccChange"},
        {"gn_PeriodClose", "Close fiscal period", "إقفال الفترة المالية", "PeriodClose"},
        {"gn_YearClose", "Close fiscal year", "إقفال السنة المالية", "YearClose"},
        {"gn_YearKill", "Delete fiscal year", "إلغاء عام مالي", "YearKill"},
        {"Fixarabicindb1", "Fix arabic in db", "اصلاح العربى فى قاعدة البيانات", ""},
        {"gn_ShowGroupSec", "Users", "بيانات المستخدمين", "ShowGroupSec"},
        {"N24", "About", "معلومات", ""}}},
      {"grpImportAccount", "Import Account ", "استيراد المحاسبة",
       {{"im_PharmacyBankEdit", "Pharmacy Bank", "بنوك الصيدليات", "PharmacyBankEdit"},
        {"im_PharmacyVendorEdit", "Pharmacy Vendor", "موردين الصيدليات", "PharmacyVendorEdit"},
        {"im_PharmacyCustEdit", "Pharmacy Customer", "عملاء الصيدليات", "PharmacyCustEdit"},
        {"im_PostPharmacyAccountTransActions", "Import Account Data from Pharmacy", "استيراد البيانات من الصيدليات",
         "PostPharmacyAccountTransActions"},
        {"im_StockBankEdit", "Stock Bank", "بنوك  المخازن", "StockBankEdit"},
        {"im_StockVendorEdit", "Stock Vendor", "موردين المخازن", "StockVendorEdit"},
        {"im_StockCustEdit", "Stock Customer", "عملاء المخازن", "StockCustEdit"},
        {"im_PostStockAccountTransActions", "Import Account Data from Stock", "استيراد البيانات من المخازن ",
         "PostStockAccountTransActions"},
        {"im_ShowBanksList", "Hotel Bank", "بنوك الفنادق", "ShowBanksList"},
        {"im_HotelCustList", "Hotel Customer", "عملاء الفنادق", "HotelCustList"},
        {"im_PostHotelAccountTransActions", "Import Account Data from Hotel", "استيراد البيانات من الفنادق ",
         "PostHotelAccountTransActions"}}},
  };
  return groups;
}

// ---- the form ---------------------------------------------------------------------

const ScreenDef TMainForm::Def{.formClass = "TMainForm", .right = OpenRight::None};

TMainForm::TMainForm(TUniMainModule& module, const TRegistries& registries)
    : ScreenForm(module, Def), registries_(registries) {
  setCaption(text(ArabicProgramTitle, EnglishProgramTitle));
  build();
}

// Zero or a negative User_id means nobody is logged in. The menu handlers test this on each click
// and do not rely on hidden buttons.
bool TMainForm::isLoggedIn() const { return module().UserInfo.User_id > 0; }

// Creates all controls once, from the constructor. The group panels must exist before the section
// buttons, because each button looks its panel up through Group(). Everything that needs a login
// starts hidden and is revealed by LoginResult.
void TMainForm::build() {
  header_ = add<web::Panel>("UniPanel1");
  header_->setAlign(web::Align::Top);
  header_->setStyleClass("w-appheader");
  logo_ = header_->add<web::Image>("UniImage2");
  // The logo is optional: a missing file leaves the image out.
  logo_->setVisible(false);
  {
    // Read in binary mode, so the image bytes reach the page unchanged. An empty file is treated
    // like a missing one.
    std::ifstream in(std::filesystem::path(module().ServerFolder) / "Imgs" / "LOGO.GIF", std::ios::binary);
    if (in) {
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!bytes.empty()) {
        logo_->setSource(web::ImageSource::fromBytes(bytes, "image/gif"));
        logo_->setVisible(true);
      }
    }
  }
  productName_ = header_->add<web::Label>("lblProductName", text(ArabicProgramTitle, EnglishProgramTitle));
  productName_->setStyleClass("w-product");
  firmNameLabel_ = header_->add<web::Label>("lblFirmName");
  userLabel_ = header_->add<web::Label>("lblUser");
  userLabel_->setStyleClass("w-user");
  btnLogin_ = header_->add<web::Button>("btnLogin", text("دخول ", "Log  in "));
  btnLogin_->clicked().connect([this] { btnLoginClick(); });
  // The caption names the language a click switches to: an Arabic session shows "English".
  btnLanguage_ = header_->add<web::Button>("UniSpeedButton1", text("English", "عربى"));
  btnLanguage_->clicked().connect([this] { UniSpeedButton1Click(); });
  themeLabel_ = header_->add<web::Label>("lblTheme", "Theme");
  themeCombo_ = header_->add<web::ComboBox>("ThemeComboBox");
  themeCombo_->changed().connect([this] { ThemeComboBoxChange(); });

  sectionBar_ = add<web::Panel>("pnlSections");
  sectionBar_->setAlign(web::Align::Top);
  sectionBar_->setStyleClass("w-navbar");
  sectionBar_->setVisible(false);

  web::Panel* firm = add<web::Panel>("pnlFirm");
  firm->setAlign(web::Align::Top);
  firm->setFlow(web::Flow::Column);
  firm->setStyleClass("w-firmcard");
  firmName2_ = firm->add<web::Label>("lblFirmName2");
  address_ = firm->add<web::Label>("lblAddress");
  phone_ = firm->add<web::Label>("lblPhone");
  fax_ = firm->add<web::Label>("lblFax");
  // Shows whatever Setup holds at construction. FirstShow fills the lines again once the settings
  // are loaded.
  FillFirmLines();

  // Section buttons by group (the shortcuts group has none).
  static constexpr std::pair<std::string_view, std::string_view> sectionButtons[] = {
      {"grpSetupdata", "btnc_Setupdata"},     {"grpReports", "btnc_Reports"},
      {"grpTransactions", "btnc_Transactions"}, {"grpGeneral", "btncbtn4"},
      {"grpImportAccount", "btnImportAccount"}};
  web::Panel* commands = add<web::Panel>("pnlCommands");
  commands->setAlign(web::Align::Client);
  commands->setFlow(web::Flow::Column);
  for (const TMainMenuGroup& group : MainMenuGroups()) {
    web::Panel* panel = commands->add<web::Panel>(std::string(group.Name), text(group.Arabic, group.English));
    panel->setStyleClass("w-tiles");
    // Hidden until ShowGroup picks one panel.
    panel->setVisible(false);
    groups_.push_back(panel);
    for (const TMainMenuItem& item : group.Items) {
      auto* button = panel->add<web::Button>(std::string(item.Name), text(item.Arabic, item.English));
      // The two entries without a procedure are recognised by control name, so renaming N24 or
      // Fixarabicindb1 in the table means changing it here too. Otherwise the button would fall
      // through to Menu_Click with an empty keyword.
      if (item.Name == "N24") {
        button->clicked().connect([this] { N24Click(); });
      } else if (item.Name == "Fixarabicindb1") {
        button->clicked().connect([this] { Fixarabicindb1Click(); });
      } else {
        // The tag and the help keyword are how Menu_Click learns what to run. For sc_AccTree the
        // keyword is "AccTree".
        button->setTag(kRunTag);
        button->setHelpKeyword(std::string(item.Proc));
        button->clicked().connect([this, button] { Menu_Click(*button); });
      }
    }
  }
  // Each group name listed in sectionButtons has to exist in MainMenuGroups(), because the caption
  // is read through the pointer found here. "grpReports" finds the reports entry for the caption
  // and, through Group(), the panel its button opens.
  for (const auto& [groupName, buttonName] : sectionButtons) {
    const TMainMenuGroup* group = nullptr;
    for (const TMainMenuGroup& g : MainMenuGroups())
      if (g.Name == groupName) group = &g;
    auto* button = sectionBar_->add<web::Button>(std::string(buttonName), text(group->Arabic, group->English));
    web::Panel* panel = Group(groupName);
    // Kept as a pair so that ShowGroup can mark the button whose panel is on show.
    sectionButtons_.emplace_back(button, panel);
    button->clicked().connect([this, panel] { ShowGroup(panel); });
  }
  auto* restart = sectionBar_->add<web::Image>("UniImage1");
  restart->setSource(SpeedButtonImage("Refresh"));
  restart->setHint(text("إعادة تشغيل الجلسة", "Restart the session"));
  restart->clicked().connect([this] { UniImage1Click(); });
}

// Returns null for an unknown name. Passed on to ShowGroup, that hides all the groups.
web::Panel* TMainForm::Group(std::string_view name) const {
  for (web::Panel* panel : groups_)
    if (panel->name() == name) return panel;
  return nullptr;
}

// Shows one panel and hides the others in the same pass, so two groups are not on show together.
// Null hides them all and clears every button mark. The shortcuts panel has no section button, so
// showing it leaves no button marked.
void TMainForm::ShowGroup(web::Panel* group) {
  for (web::Panel* panel : groups_) panel->setVisible(panel == group);
  for (const auto& [button, panel] : sectionButtons_) button->setStyleClass(panel == group ? "w-active" : "");
}

// Only copies values from Setup into the labels, so it can be repeated whenever the firm or its
// settings change. Setup must be up to date before the call.
void TMainForm::FillFirmLines() {
  // The firm's own texts may hold "&"; it marks no access letter in them.
  const TSetupDataRec& s = module().Setup;
  firmNameLabel_->setCaption(PlainCaption(s.FirmName));
  firmName2_->setCaption(text("اسم الشركة :", "Firm name :") + PlainCaption(s.FirmName));
  address_->setCaption(text("العنوان :", "Adress :") + PlainCaption(s.FirmInfo_Address));
  phone_->setCaption(text("الهاتف :", "Phone :") + PlainCaption(s.FirmInfo_Phone));
  fax_->setCaption(text("الفاكس :", "Fax :") + PlainCaption(s.FirmInfo_Fax));
}

// Runs once the form is on show: fills the theme list, sets the language, then connects and
// prepares the database. The order after connecting is upgrade, backup, settings, firm lines.
void TMainForm::FirstShow() {
  const auto& themes = session().application().config().themes;
  themeCombo_->setItems(themes);
  for (std::size_t i = 0; i < themes.size(); ++i)
    if (themes[i] == session().theme()) themeCombo_->setItemIndex(static_cast<int>(i));
  // A session theme that is not in the configured list shows as the first entry. With no themes
  // configured the index stays negative, which ThemeComboBoxChange ignores.
  if (themeCombo_->itemIndex() < 0 && !themes.empty()) themeCombo_->setItemIndex(0);

  // Language 1 is Arabic and 0 is English, the same mapping UniSpeedButton1Click uses.
  module().siLangDispatcher1.ActiveLanguage = module().IsArabic ? 1 : 0;
  // A session that is already connected skips the upgrade, backup and settings steps and keeps the
  // firm lines build() filled.
  if (module().Conn.Connected()) return;
  if (ConnectSessionDatabase(module(), module().IsArabic ? BiDiMode::RightToLeft : BiDiMode::LeftToRight)) {
    // An upgrade that has to run is shown first; the backup and the settings
    // follow it.
    module().UpgradeDatabase([this](bool ok) {
      // A failed upgrade is written to the log and the remaining steps still run.
      if (!ok) AppendLog("UpgradeDatabase: " + module().LastError);
      StartDailyBackup();
      // The settings are loaded before FillFirmLines, which would otherwise show the old values of
      // Setup.
      module().LoadSettings(0);
      FillFirmLines();
    });
    // The callback refreshes the firm lines itself, so the call below is left for the case where
    // connecting failed.
    return;
  }
  FillFirmLines();
}

void TMainForm::StartDailyBackup() {
  // A null job means there is no backup to follow, so no window opens.
  std::shared_ptr<Job> backup = module().RunDailyBackup();
  if (!backup) return;
  // The page goes on at once; a small window follows the job and reports a
  // failure when it ends.
  const bool arabic = module().IsArabic;
  // The language is captured by value, so a failure is reported in the language the backup started
  // with. The callback also keeps the form's pointer and needs the form to exist when the job
  // ends.
  ShowJobProgress(session(), std::move(backup), text("النسخ الاحتياطي اليومي", "Daily backup"), arabic,
                  [this, arabic](const JobProgress& end) {
                    if (end.state == JobState::Failed) ShowMsg(this, BackupFailureText(end.message, arabic));
                  });
}

// Any result other than mrOk returns the form to its logged-out look: no section bar, no user name
// and no group. This also applies when a login dialog opened over a logged-in form is cancelled.
void TMainForm::LoginResult(int modalResult) {
  const bool ok = modalResult == web::mrOk;
  sectionBar_->setVisible(ok);
  if (ok) {
    // PlainCaption keeps an "&" in the user name from being read as an access letter.
    userLabel_->setCaption(text(UserLoggedInAr, UserLoggedInEn) + PlainCaption(module().UserInfo.User_name));
    ShowGroup(Group("grpShortcuts"));
  } else {
    userLabel_->setCaption({});
    ShowGroup(nullptr);
  }
}

// The opener is handed in by ShowMainForm. Without one the button does nothing.
void TMainForm::btnLoginClick() {
  if (loginOpener_) loginOpener_(*this);
}

// Shared handler of the procedure buttons. The login check relies on ShowMsgAndAbort not coming
// back, since the procedure call follows it directly. After a refusal the current group therefore
// stays on show.
void TMainForm::Menu_Click(web::Button& button) {
  if (button.tag() == kRunTag || button.tag() == 300) {
    if (!isLoggedIn()) {
      ShowMsgAndAbort(text(OpenRefusal.arabic, OpenRefusal.english), this);
    }
    // The help keyword names the procedure, and a blank or all-space keyword falls back to the
    // button's hint. If both are blank nothing is run, and the form just goes back to the
    // shortcuts.
    std::string name = button.helpKeyword();
    if (name.find_first_not_of(' ') == std::string::npos) name = button.hint();
    if (name.find_first_not_of(' ') != std::string::npos) {
      // The name is looked up in the registries given to the constructor. The callback shows a
      // message from the call over this form.
      CallProc(registries_, name, [this](const std::string& message) { ShowMsg(this, message); });
    }
  }
  // Reached after the call and also for buttons with another tag, so a handled click ends on the
  // shortcuts group.
  ShowGroup(Group("grpShortcuts"));
}

// Here arabic is the language being switched to. From an Arabic session it is false, so
// ActiveLanguage becomes 0 and IsArabic false. Both are set before SetLanguage is called with the
// same value.
void TMainForm::UniSpeedButton1Click() {
  const bool arabic = !module().IsArabic;
  module().siLangDispatcher1.ActiveLanguage = arabic ? 1 : 0;
  module().IsArabic = arabic;
  module().SetLanguage(arabic);
}

// A negative index means no entry is selected, and the session keeps its theme.
void TMainForm::ThemeComboBoxChange() {
  const int index = themeCombo_->itemIndex();
  if (index >= 0) session().setTheme(themeCombo_->items()[static_cast<std::size_t>(index)]);
}

void TMainForm::UniImage1Click() { module().RestartSession(); }

// Does not go through Menu_Click, so it repeats the login check itself. It also leaves the current
// group on show and does not return to the shortcuts.
void TMainForm::N24Click() {
  if (!isLoggedIn()) ShowMsgAndAbort(text(OpenRefusal.arabic, OpenRefusal.english), this);
  ShowAppAbout(session());
}

// The checks run from cheap to final: login, delete rights on both tables, the database's own
// refusal, then the user's confirmation. Each of them must stop the handler, because the reset
// follows with no further test.
void TMainForm::Fixarabicindb1Click() {
  if (!isLoggedIn()) ShowMsgAndAbort(text(OpenRefusal.arabic, OpenRefusal.english), this);
  // The reset deletes rows of the chart of accounts and of the firms list,
  // and only a database without books may lose them.
  CheckCanDelete(module(), "Acc_Tree");
  CheckCanDelete(module(), "Firm_List");
  // A returned text is the reason the reset is not possible. Asking for it before the question
  // spares the user from confirming something that would then be refused.
  if (std::optional<std::string> refusal = module().ResetRefusal()) ShowMsgAndAbort(*refusal, this);
  web::MessageBox box = YesNoQuestion(text(FixArabicConfirmAr, FixArabicConfirmEn), module().IsArabic);
  // Anything but an explicit Yes ends here with nothing reset, including any other way the box can
  // be closed.
  if (session().ask(std::move(box)) != web::BoxResult::Yes) return;
  if (!module().ResetDatabase()) ShowMsgAndAbort(module().LastError, this);
}

// Lets other screens refresh the firm lines without holding the main form. If the session's main
// form is absent or of another type, the call does nothing.
void ShowCurrentFirm(web::Session& session) {
  if (auto* main = dynamic_cast<TMainForm*>(session.mainForm())) main->FillFirmLines();
}

// The callback holds the form by reference, so the form has to outlive the login dialog.
void OpenMainLogin(TMainForm& form) {
  ShowLoginForm([&form](int modalResult) { form.LoginResult(modalResult); });
}

// ---- session start ------------------------------------------------------------------

TMainForm& ShowMainForm(web::Session& session, const TRegistries& registries, TMainForm::LoginOpener loginOpener) {
  // The form reads its settings, user and connection from this module, so a session without one is
  // a programming error and throws before any form is created.
  auto* module = session.moduleAs<TUniMainModule>();
  if (!module) throw std::logic_error("ShowMainForm: the session has no TUniMainModule");
  TMainForm* form = session.createForm<TMainForm>(*module, registries);
  // Set before the form is shown, so the login button works from the first click.
  form->setLoginOpener(std::move(loginOpener));
  form->prepare();
  form->showMain();
  // FirstShow comes last because it may open upgrade and backup windows, which belong over a main
  // form that is already on show.
  form->FirstShow();
  return *form;
}

// The normal start, with the process-wide registries and the real login dialog. The longer
// overload lets a caller supply its own.
void ShowMainForm(web::Session& session) { ShowMainForm(session, ProcessRegistries(), OpenMainLogin); }
