// The login form; see SecLogin.h for its states and invariants.
#include "shell/SecLogin.h"

#include <exception>

#include "core/session/ConnManager.h"
#include "core/session/DataHelpers.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "platform/web/Abandon.h"
#include "platform/web/Session.h"
#include "shell/LDAP/ADSI.h"
#include "shell/UserSecurity.h"

namespace {

// Catalogue Fx, and the form's fixed texts (Arabic, English).
constexpr MsgItem kFx[] = {
    {1, "اسم المستخدم  أو كلمة المرور غير صحيحة.", "Incorrect user name or password."},
};
// failAttempt looks up the catalogue by the name "Fx", so the two must match.
constexpr CatalogueDecl kCatalogues[] = {{"Fx", kFx}};

struct BiText {
  std::string_view arabic;
  std::string_view english;
};
constexpr BiText InvalidPassword{"كلمة السر غير صحيحة", "Invalid Password"};
constexpr BiText DomainRefused{"غير مسموح لك بالدخول لهذا النطاق", "You are not valid to log in this domain "};
constexpr BiText CapForm{"دخول المستخدم", "User login"};
constexpr BiText CapUser{"اسم المستخدم", "User name"};
constexpr BiText CapPassword{"كلمة المرور", "Password"};
constexpr BiText CapCurrentUser{"الاتصال عن طريق مستخدم الحالى", "Connect using a Current user"};
constexpr BiText CapOk{"موافق", "Ok"};
constexpr BiText CapCancel{"إهمال", "Cancel"};

// Arabic comes first in BiText and in LangText alike; swapping the order in one would show the
// wrong language.
std::string biText(const BiText& t) { return LangText(t.arabic, t.english); }

// Strips spaces, tabs and line breaks at both ends: " sara\n" gives "sara", and a text of blanks
// gives an empty string.
std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// Connects the form's directory interface to TADSI. Authenticate leaves the typed credentials in
// adsi_, so an instance belongs to one login attempt; loginThroughDirectory makes a new one
// through the factory and drops it on return.
class AdsiLoginDirectory : public TLoginDirectory {
public:
  std::string DefaultDomain() override { return adsi_.CurrentDomain(); }
  bool Authenticate(std::string_view domain, std::string_view account, std::string_view password) override {
    // Lookups bind as the typed account, so the directory checks the password.
    adsi_.SetUserName(std::string(account) + "@" + std::string(domain));
    adsi_.SetPassword(std::string(password));
    return adsi_.Authenticate2(domain, account, "");
  }

private:
  TADSI adsi_;
};

// The session's user and rights read again after a save elsewhere; false
// when the user can no longer log in.
bool ReloadSessionRights(TUniMainModule& m) {
  // succeed installs this function as RightsReload. It looks the account up by user id and returns
  // before changing anything when the account is no longer live, so the module's old user and
  // rights stay until the caller acts on false.
  auto security = TUserSecurity::CreateUser(m.Conn);
  const std::optional<RightsTexts> texts = security->GetLiveAccountInfo(m.UserInfo.User_id);
  if (!texts) return false;
  UserAndRights loaded = TextToRights(texts->userText, texts->rightsText, m.IsArabic);
  m.UserInfo = std::move(loaded.user);
  m.UserRights = std::move(loaded.rights);
  return true;
}

}  // namespace

std::unique_ptr<TLoginDirectory> MakeConfiguredLoginDirectory() { return std::make_unique<AdsiLoginDirectory>(); }

// The form requires no right to open, because no user is logged in yet whose rights could be
// checked.
const ScreenDef TSecLogin::Def{.formClass = "TSecLogin", .right = OpenRight::None, .catalogues = kCatalogues};

// The directory factory starts as the configured one and can be replaced through
// SetDirectoryFactory before a login. The child controls are created by add and reached through
// plain pointers, so they must not be deleted here.
TSecLogin::TSecLogin(TUniMainModule& module)
    : ScreenForm(module, Def), directoryFactory_(MakeConfiguredLoginDirectory) {
  setCaption(biText(CapForm));
  FormCap_ = add<web::Panel>("FormCap", biText(CapForm));
  FormCap_->setAlign(web::Align::Top);
  web::FieldGrid* fields = addFieldGrid(*this, "pnlFields");
  xuser_ = fields->add<web::Label>("xuser", biText(CapUser));
  XUserName_ = fields->add<web::Edit>("XUserName");
  xpassLabel_ = fields->add<web::Label>("xpassword", biText(CapPassword));
  XPassword_ = fields->add<web::Edit>("XPassword");
  XPassword_->setPassword(true);
  chbConnectCurrentUser_ = fields->add<web::CheckBox>("chbConnectCurrentUser", biText(CapCurrentUser));
  chbConnectCurrentUser_->setStyleClass("w-span-row");
  web::Panel* buttons = addButtonBar();
  btnCancel_ = buttons->add<web::Button>("btnCancel", biText(CapCancel));
  btnCancel_->setCancel(true);
  btnOk_ = buttons->add<web::Button>("btnOk", biText(CapOk));
  btnOk_->setDefault(true);  // Enter anywhere on the form acts as Ok
  btnOk_->clicked().connect([this] { btnOkClick(); });
  btnCancel_->clicked().connect([this] { btnCancelClick(); });
}

void TSecLogin::ShowLogin(std::function<void(int modalResult)> done) {
  // The connection, the empty fields and the attempt count must be ready before the form becomes
  // modal. done gets mrOk from succeed or mrCancel from failAttempt, and may be empty.
  UniFormShow();
  showModal([done = std::move(done)](web::Form&, int modalResult) {
    if (done) done(modalResult);
  });
}

void TSecLogin::UniFormShow() {
  TUniMainModule& m = module();
  // The login needs the database for its user lookup, so a closed connection is opened here, and
  // an upgrade runs just after a successful connect. An already open connection is used as it is.
  if (!m.Conn.Connected()) {
    if (ConnectSessionDatabase(m, isRightToLeft() ? BiDiMode::RightToLeft : BiDiMode::LeftToRight)) {
      m.UpgradeDatabase();
    }
  }
  // The security object is made again for the current connection. Clearing the fields and the
  // count matters because LoginForm can return a form that was shown before.
  m.UserSecurity = TUserSecurity::CreateUser(m.Conn);
  XUserName_->setText("");
  XPassword_->setText("");
  attemptsLeft_ = Attempts;
}

void TSecLogin::btnOkClick() {
  TUniMainModule& m = module();
  if (!m.UserSecurity) m.UserSecurity = TUserSecurity::CreateUser(m.Conn);
  std::string userName = XUserName_->text();
  const std::string password = XPassword_->text();
  // A password of blanks ends the click here without using an attempt. Trimming is for this test
  // alone; the login receives the password exactly as typed.
  if (trimmed(password).empty()) ShowMsgAndAbort(biText(InvalidPassword), this);

  // An "@" or the ticked box selects the directory: "sara@corp" goes there, while "sara" without
  // the tick is checked against the program's own users.
  if (userName.find('@') != std::string::npos || chbConnectCurrentUser_->isChecked()) {
    if (loginThroughDirectory(userName, password)) {
      // The field is read again because loginThroughDirectory has replaced its text with the full
      // "account@domain", the name under which the account is looked up. The local userName still
      // holds what was typed.
      succeed(XUserName_->text());
    } else {
      failAttempt();
    }
    return;
  }
  if (m.UserSecurity->Login_User(ToTransportForm(userName), ToTransportForm(password))) {
    succeed(userName);
  } else {
    failAttempt();
  }
}

// The directory checks the typed account and password; a refusal abandons
// the click without using an attempt. True when the account so accepted is
// a user of this system.
bool TSecLogin::loginThroughDirectory(const std::string& userName, const std::string& password) {
  std::unique_ptr<TLoginDirectory> directory;
  try {
    // A factory that throws and one that returns null end alike: the user sees the domain refusal,
    // and the log keeps the exception's text.
    directory = directoryFactory_ ? directoryFactory_() : nullptr;
  } catch (const std::exception& e) {
    AppendLog(std::string("Login directory: ") + e.what());
  }
  if (!directory) ShowMsgAndAbort(biText(DomainRefused), this);

  // The first "@" splits the name: "sara@corp" gives "sara" and "corp". Without an "@", substr
  // takes the whole text as the account. Both "sara" and "sara@" use the default domain, while
  // "@corp" has no account and is refused.
  const auto at = userName.find('@');
  const std::string account = trimmed(userName.substr(0, at));
  std::string domain = at == std::string::npos ? std::string() : trimmed(userName.substr(at + 1));
  if (domain.empty()) domain = directory->DefaultDomain();
  // The empty tests come first, so the directory is not asked about an incomplete name.
  if (account.empty() || domain.empty() || !directory->Authenticate(domain, account, password)) {
    ShowMsgAndAbort(biText(DomainRefused), this);
  }
  const std::string fullName = account + "@" + domain;
  XUserName_->setText(fullName);
  // No password is passed, since the directory has already checked it. False means the account is
  // unknown to this system, which btnOkClick counts as a failed attempt.
  return module().UserSecurity->Login_DirectoryUser(ToTransportForm(fullName));
}

void TSecLogin::succeed(const std::string& userName) {
  TUniMainModule& m = module();
  // Read before the rights: a save while they are read makes them read again.
  m.RightsReadAt = RightsGeneration();
  const RightsTexts texts = m.UserSecurity->GetAccountInfo(userName);
  // The previous user's data is cleared before parsing, so if TextToRights throws, no earlier
  // rights remain in the session.
  m.UserInfo = TzSecUserInfo{};
  m.UserRights.clear();
  UserAndRights loaded = TextToRights(texts.userText, texts.rightsText, m.IsArabic);
  m.UserInfo = std::move(loaded.user);
  m.UserRights = std::move(loaded.rights);
  m.RightsReload = ReloadSessionRights;
  // Needs the user id assigned above, so it must follow the move into UserInfo.
  m.LoadSettings(m.UserInfo.User_id);
  AppendLog("Login: Emp ID: " + userName);
  // A failure here is logged and the login goes on.
  try {
    InitDBType(m.DataFolder);
  } catch (const std::exception& e) {
    AppendLog(std::string("InitDBType: ") + e.what());
  }
  // The session gets a new id as it becomes a logged-in one, so the id used before login no longer
  // leads to it. This precedes close, which hands mrOk to the continuation.
  session().regenerateId();
  close(web::mrOk);
}

void TSecLogin::failAttempt() {
  ShowMsg(this, catalogue("Fx").GetItem(1));
  // With one attempt left, a failure brings the count to 0 and closes the form as cancelled;
  // otherwise it stays open for another try.
  if (--attemptsLeft_ < 1) close(web::mrCancel);
}

TSecLogin* LoginForm() {
  web::Session* s = web::Session::current();
  if (s == nullptr) throw std::logic_error("LoginForm outside a session's event");
  // A login form that is already open is reused, so a session does not stack two of them. One that
  // is closing cannot be shown again, so a new form is created and prepared instead.
  if (auto* existing = dynamic_cast<TSecLogin*>(s->findForm(ScreenFormName(TSecLogin::Def)));
      existing != nullptr && !existing->isClosing()) {
    return existing;
  }
  TUniMainModule* module = s->moduleAs<TUniMainModule>();
  if (module == nullptr) throw std::logic_error("the login form needs the session module");
  TSecLogin* form = s->createForm<TSecLogin>(*module);
  form->prepare();
  return form;
}

void ShowLoginForm(std::function<void(int modalResult)> done, LoginDirectoryFactory directory) {
  TSecLogin* form = LoginForm();
  // Set before ShowLogin so that the first click already uses it. An empty factory leaves the
  // form's current one in place.
  if (directory) form->SetDirectoryFactory(std::move(directory));
  form->ShowLogin(std::move(done));
}
