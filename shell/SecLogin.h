// The login form TSecLogin: signs a user of the session in with a local
// account or with a directory account ("user@domain" with a secUsers user of
// that name), fills the session module's UserInfo and UserRights, and closes
// with OK; three failed sign-ins close it with Cancel.
//
// How the main form opens it and reads the result:
//
//     ShowLoginForm([&mainForm](int modalResult) { mainForm.LoginResult(modalResult); });
//
// The callback runs once, after the form closed: web::mrOk after a successful
// login (UniMainModule()->UserInfo and UserRights are filled, the settings
// are loaded for the user, the browser session has a new id), web::mrCancel
// after Cancel, the close button or three failures (the session stays
// without a logged-in user). LoginForm() gives the session's login form
// itself, created on first use.
//
//   shown (3 attempts, edits empty)
//     --Ok, empty password-------------> shown, no attempt used ("Invalid Password")
//     --Ok, directory refuses----------> shown, no attempt used (domain message)
//     --Ok, wrong name or password-----> shown, one attempt fewer; at 0 --> closed Cancel
//     --Ok, accepted-------------------> closed OK
//     --Cancel-------------------------> closed Cancel
//
// Invariants:
//  1. The typed name and password reach the service only as bound values:
//     "@" in names and ";" or "select" in passwords are ordinary characters.
//  2. A name with "@", or any name with "Connect using a Current user"
//     ticked, is a directory login: the directory checks the typed name and
//     password, and the local password plays no part. The server process's
//     own account is never used to log anyone in.
//  3. Every attempt that reaches the service writes its secLog row.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/session/Screen.h"
#include "platform/web/Controls.h"

class TUniMainModule;

// The directory as the login needs it; TADSI in production, a fake in tests.
class TLoginDirectory {
public:
  virtual ~TLoginDirectory() = default;
  // The domain of a name typed without one ("" when none is configured).
  virtual std::string DefaultDomain() = 0;
  // True when the directory accepts `account` of `domain` with `password`
  // and the account is neither disabled nor locked out.
  virtual bool Authenticate(std::string_view domain, std::string_view account, std::string_view password) = 0;
};

using LoginDirectoryFactory = std::function<std::unique_ptr<TLoginDirectory>()>;

// The directory of "Tallorix.ini" (TADSI).
std::unique_ptr<TLoginDirectory> MakeConfiguredLoginDirectory();

class TSecLogin : public ScreenForm {
public:
  static const ScreenDef Def;
  static constexpr int Attempts = 3;

  explicit TSecLogin(TUniMainModule& module);

  // Shows the form modally after UniFormShow; `done` gets the modal result.
  void ShowLogin(std::function<void(int modalResult)> done);
  // The directory used by a domain login (default: the configured one).
  void SetDirectoryFactory(LoginDirectoryFactory factory) { directoryFactory_ = std::move(factory); }

  // Connects the session when needed, makes the session's user security
  // service, empties the edits and restores the attempts.
  void UniFormShow();
  void btnOkClick();
  void btnCancelClick() { close(web::mrCancel); }

  int AttemptsLeft() const { return attemptsLeft_; }

private:
  bool loginThroughDirectory(const std::string& userName, const std::string& password);
  void succeed(const std::string& userName);
  void failAttempt();

  web::Panel* FormCap_ = nullptr;
  web::Label* xuser_ = nullptr;
  web::Label* xpassLabel_ = nullptr;
  web::Edit* XUserName_ = nullptr;
  web::Edit* XPassword_ = nullptr;
  web::CheckBox* chbConnectCurrentUser_ = nullptr;
  web::Button* btnOk_ = nullptr;
  web::Button* btnCancel_ = nullptr;

  int attemptsLeft_ = Attempts;
  LoginDirectoryFactory directoryFactory_;
};

// The session's login form, created on first use. Precondition: called on
// the thread serving a session's event.
TSecLogin* LoginForm();

// LoginForm()->ShowLogin(done), with `directory` as its directory when given.
void ShowLoginForm(std::function<void(int modalResult)> done, LoginDirectoryFactory directory = {});
