// The application's main form TMainForm: the whole page of every session.
// A header (logo, product name, login, language, theme), the section bar and
// the command groups that only a logged-in user sees, and the firm lines.
//
//   created --FirstShow--> connected (or not: the firm lines keep their
//   prefixes) --login OK--> logged in (section bar, shortcuts group)
//
// Invariants:
//  1. Before a successful login no section button and no command group is
//     visible, so the browser cannot click them (hidden controls take no
//     events); a refused login hides them again.
//  2. A command button runs only through Menu_Click, which runs nothing
//     without a logged-in user (User_id > 0) even when the button is
//     visible; otherwise it runs the button's help keyword (else its hint)
//     through the named-procedure registry, whose "not registered" text
//     reaches the user through ShowMsg.
//  3. FirstShow connects only a session whose connection is still closed.
//  4. The form lives on its session's handler thread like every form.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/Screen.h"
#include "platform/web/Controls.h"
#include "platform/web/MessageBox.h"

class TRegistries;
class TUniMainModule;

// One command button of a group: captions and the procedure it runs
// (empty for the two buttons the form handles itself).
struct TMainMenuItem {
  std::string_view Name;
  std::string_view English;
  std::string_view Arabic;
  std::string_view Proc;
};

// One command group with its section caption and its buttons.
struct TMainMenuGroup {
  std::string_view Name;
  std::string_view English;
  std::string_view Arabic;
  std::vector<TMainMenuItem> Items;
};

// The six groups, shortcuts first.
const std::vector<TMainMenuGroup>& MainMenuGroups();


inline constexpr std::string_view FixArabicConfirmEn = "Fix arbic in database";
inline constexpr std::string_view FixArabicConfirmAr = "سيتم اعادة ضبط اللغة فى قاعدة البيانات ";
inline constexpr std::string_view UserLoggedInEn = "User logged in :";
inline constexpr std::string_view UserLoggedInAr = "تم دخول المستخدم :";

class TMainForm : public ScreenForm {
public:
  static const ScreenDef Def;

  // Opens the login form modally; its continuation hands the modal result
  // to LoginResult. Replaceable so that the login form can be left out.
  using LoginOpener = std::function<void(TMainForm&)>;

  // `registries` runs the command buttons (the process registries in the
  // program). `module` must outlive the form (it belongs to the same session).
  TMainForm(TUniMainModule& module, const TRegistries& registries);

  // The first show: theme list, language, then (when the session connection
  // is closed) connect, upgrade, start the daily backup, load the settings
  // and fill the firm lines.
  void FirstShow();

  // The login form's result: mrOk shows the section bar, the user line and
  // the shortcuts group; anything else hides them and clears the user line.
  void LoginResult(int modalResult);

  void setLoginOpener(LoginOpener opener) { loginOpener_ = std::move(opener); }

  // The shared click handler of the command buttons.
  void Menu_Click(web::Button& button);
  // Hides every command group and shows `group` (nullptr: none).
  void ShowGroup(web::Panel* group);

  web::Panel* Group(std::string_view name) const;

  // Shows the firm's name, address, phone and fax of the session's settings
  // record (again after the current firm changed).
  void FillFirmLines();

private:
  void build();
  void btnLoginClick();
  void UniSpeedButton1Click();
  void ThemeComboBoxChange();
  void UniImage1Click();
  void N24Click();
  void Fixarabicindb1Click();
  // The daily backup after the upgrade: started as a job, followed by a
  // small progress window.
  void StartDailyBackup();
  bool isLoggedIn() const;

  const TRegistries& registries_;
  LoginOpener loginOpener_;

  web::Panel* header_ = nullptr;
  web::Image* logo_ = nullptr;
  web::Label* productName_ = nullptr;
  web::Button* btnLogin_ = nullptr;
  web::Button* btnLanguage_ = nullptr;
  web::Label* themeLabel_ = nullptr;
  web::ComboBox* themeCombo_ = nullptr;
  web::Label* userLabel_ = nullptr;
  web::Label* firmNameLabel_ = nullptr;
  web::Panel* sectionBar_ = nullptr;
  web::Label* firmName2_ = nullptr;
  web::Label* address_ = nullptr;
  web::Label* phone_ = nullptr;
  web::Label* fax_ = nullptr;
  std::vector<web::Panel*> groups_;
  std::vector<std::pair<web::Button*, web::Panel*>> sectionButtons_;
};

// The firm lines of the session's main form follow the settings record; a
// session whose main form is not a TMainForm changes nothing.
void ShowCurrentFirm(web::Session& session);

// The program's login opener: the login form, shown modally, hands its
// result to LoginResult.
void OpenMainLogin(TMainForm& form);

// Creates the session's main form, runs its first show and shows it as the
// page: the onSessionStart of the web application. The session must have a
// TUniMainModule.
void ShowMainForm(web::Session& session);
// The same with other registries and login opener (tests).
TMainForm& ShowMainForm(web::Session& session, const TRegistries& registries,
                        TMainForm::LoginOpener loginOpener = {});
