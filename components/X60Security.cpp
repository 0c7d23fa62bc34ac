// Tx60Security and Tx60AdoSecurity: see X60Security.h.
#include "components/X60Security.h"

#include "components/Dialogs.h"
#include "components/X60AdoConnection.h"
#include "platform/web/Session.h"

#include <utility>

// The token is a shared cell holding this object's address. Copies of it may outlive the
// component, which is why holders test the cell's content.
Tx60Security::Tx60Security(std::string name, std::string ownerName)
    : name_(std::move(name)), ownerName_(std::move(ownerName)), token_(std::make_shared<Tx60Security*>(this)) {}

// Writes into the shared cell, so every holder sees null at once, without being notified.
Tx60Security::~Tx60Security() { *token_ = nullptr; }

bool Tx60Security::read(bool value, std::string_view arabic, std::string_view english) const {
  if (!value && ShowError) {
    // The main form follows the session language; off a session nothing shows.
    const web::Session* s = web::Session::current();
    BiDiErrorBox(arabic, english, s && s->isRightToLeft() ? BiDiMode::RightToLeft : BiDiMode::LeftToRight);
  }
  return value;
}

bool Tx60Security::CanOpen() const {
  return read(open_, "عفواً ليس لديك صلاحية تشغيل هذه الوظيفة.", "Sorry, you don't have permissions.");
}
bool Tx60Security::CanAdd() const {
  return read(add_, "عفواً ليس لديك صلاحية الإضافة.", "Sorry, you don't have Add permission.");
}
bool Tx60Security::CanEdit() const {
  return read(edit_, "عفواً ليس لديك صلاحية التعديل.", "Sorry, you don't have Edit permission.");
}
bool Tx60Security::CanDel() const {
  return read(del_, "عفواً ليس لديك صلاحية الإلغاء.", "Sorry, you don't have Delete permission.");
}

Tx60AdoSecurity::Tx60AdoSecurity(std::string name, std::string ownerName)
    : Tx60Security(std::move(name), std::move(ownerName)) {}

// Leaving the list happens here, before the base destructor clears the token, so the component's
// own token still points at it while Unregister runs.
Tx60AdoSecurity::~Tx60AdoSecurity() { SetConnection(nullptr); }

// Two tests are needed: no cell means none was set, and a cell holding null means the connection
// is gone.
Tx60AdoConnection* Tx60AdoSecurity::Connection() const { return connection_ ? *connection_ : nullptr; }

void Tx60AdoSecurity::SetConnection(Tx60AdoConnection* connection) {
  // The old connection is reached through Connection(), so one already destroyed is skipped.
  if (Tx60AdoConnection* old = Connection()) old->Unregister(this);
  connection_.reset();
  if (!connection) return;
  connection_ = connection->token_;
  connection->Register(Token());
}
