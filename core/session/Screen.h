// The screen kit: one way to build, register and open a screen.
//
// A screen is a ScreenForm subclass with a static ScreenDef: its screen key
// and registry captions, its procedure name, the right its open routine
// checks, whether it works on a firm and fiscal year, how many instances it
// may have, whether it shows modally, and its catalogue tables. It builds its
// controls in its constructor with the kit's layout pieces (a toolbar, field
// grids, group boxes, a work area, a button row) in the order and with the
// names of its screen, and names its handlers as its screen does.
//
//   registration (start-up thread)          open routine (a request thread)
//   RegisterScreen<T>(registries):          OpenScreen<T>():
//     AddScreen(key, captions)                no logged-in user     -> refused (a dialog: cancelled)
//     RegisterProc(proc, OpenScreen<T>)       right refused         -> refused (message or silent)
//     catalogues into the catalogue walk      Single and open       -> nothing more
//                                             firm/year needed      -> firm/year dialog first
//                                             create -> prepare() -> show -> FxOpen()
//
// Invariants:
//  1. A screen reaches its session module through the base (module()),
//     never through a global, and holds no database connection reference
//     across a question to the user: datasets ask the session connection
//     for one at each use.
//  2. Rights are checked on the server: by the open routine, by the
//     datasets' guards (their add, edit and delete permissions come from the
//     user's rights for the screen key), and by each handler that writes.
//  3. The datasets a screen adds live as long as the form and outlive its
//     controls (grids and data-aware edits point at them).
//  4. The navigator buttons follow their dataset's state and permissions:
//     they are set again before every reply the form is part of.
//  5. A dataset's write is one transaction that begins and ends inside the
//     post() or remove() that asks for it (DataSetDesc below); a screen holds
//     no transaction, so none outlives an event or waits on a question.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "components/MsgHolder.h"
#include "components/X60DataSet.h"
#include "core/session/Registry.h"
#include "platform/web/Controls.h"
#include "platform/web/Form.h"
#include "platform/web/Layout.h"

class TUniMainModule;
class ScreenForm;

// ---- a dataset's writes, declared --------------------------------------------
//
// What a screen's dataset does around its writes, declared once where the
// dataset is added (addDataSet(name, DataSetDesc)); the kit wires it to the
// dataset. A post or a delete then runs, within the one event that asks for
// it:
//
//   guards (rights, related data, posted row, the delete question)
//     -> beforePost / beforeDelete   the screen's checks and questions; no transaction yet
//     -> BEGIN
//          -> before(conn)           the domain writer's part before the row
//          -> the row's statement    or write(conn) in its place
//          -> after(conn)            the domain writer's part after the row
//     -> COMMIT
//     -> afterPost / afterDelete     the screen shows the result
//
// A throw between BEGIN and COMMIT rolls all of it back before the failure
// leaves post() or remove(), and the dataset stays as it was (an edit keeps
// its typing); a failure of a kind `messages` names is shown as that message
// of the screen's "Msg" catalogue. No transaction outlives the call, so none
// is held across an event or a question, and the screen holds none.
//
// The dataset reads and writes on the session connection unless `connection`
// names another (a sister system's database the screen opened): the row's
// statement, the writers and the transaction are then all on that one.
struct DataSetDesc {
  using Handler = std::function<void()>;
  using Writer = std::function<void(db::Connection& conn)>;
  using Connection = std::function<db::Connection&()>;
  struct FailureMessage {
    db::ErrorKind kind;
    int item;  // of the screen's "Msg" catalogue
  };

  // ---- guards (components/X60DataSet.h) ----
  // The delete asks to confirm, naming the row by these fields; none: no question.
  std::string_view confirmFieldA{}, confirmFieldE{};
  // The related-data check: the rows of `checkSql` (over `checkTable`, keyed
  // by the ";"-separated `checkFields`) refuse the actions of `checkMode`.
  Tx60CheckModeType checkMode = Tx60CheckModeType::cm_None;
  std::string_view checkTable{}, checkFields{}, checkSql{};
  // A row whose `postedField` is set is neither edited nor deleted; the refusal.
  std::string_view postedField{}, postedMsgA{}, postedMsgE{};
  // ---- rights: the Add, Edit and Delete rights of this screen key ("": the screen's own) ----
  std::string_view rightsKey{};
  // ---- the connection it reads and writes on ({}: the session's); it may
  // throw db::Error when the screen has none open ----
  Connection connection{};
  // ---- the screen's handlers of the dataset's moments ----
  Handler beforeInsert{}, onNewRecord{}, beforeEdit{}, beforePost{}, afterPost{}, afterCancel{}, beforeDelete{},
      afterDelete{}, afterScroll{}, onCalcFields{};
  // After a failed post, once its transaction is rolled back (the row stays
  // in Edit or Insert): the place to undo what the save set in the row.
  Handler onPostError{};
  // Before a data field takes a typed value (throwing refuses it), and after it did.
  std::function<void(std::string_view field, const db::Value& value)> onFieldValidate{};
  std::function<void(std::string_view field)> onFieldChange{};
  // ---- the domain writer, inside the write's transaction ----
  // `before` and `after` go with the row's own statement; `write` writes the
  // row itself in place of it (and takes neither).
  Writer before{}, write{}, after{};
  // ---- messages for a failed write ----
  std::vector<FailureMessage> messages{};
};

// The right the open routine checks for the screen key.
enum class OpenRight {
  None,        // a dialog: no screen right (a logged-in user is still needed)
  Anyone,      // a dialog that needs no logged-in user either (the calendar)
  Open,        // "Open", refused with the refusal message
  OpenSilent,  // "Open", refused without a message
  Edit,        // "Edit", refused with the refusal message
  EditSilent,  // "Edit", refused without a message
};

// How many forms of the screen a session may have.
enum class Instances {
  PerCall,  // a new form at every call of the open routine
  Single,   // a call while one is open does nothing more
};

enum class Showing { Modeless, Modal };

// One catalogue table of a screen: its component name ("Msg", "Fx") and items.
struct CatalogueDecl {
  std::string_view name;
  std::span<const MsgItem> items;
};

struct ScreenDef {
  std::string_view formClass{};  // the form's class (its data-form); the form's name is the class without its "T"
  std::string_view key{};        // screen key; "" for a dialog without one
  std::string_view english{};    // registry captions, byte for byte; both empty:
  std::string_view arabic{};     //   the key is registered elsewhere or not at all
  std::string_view proc{};       // registered procedure name; "" for none
  OpenRight right = OpenRight::Open;
  bool firmYear = false;  // needs a valid current firm and fiscal year before it opens
  Instances instances = Instances::PerCall;
  Showing showing = Showing::Modeless;
  std::span<const CatalogueDecl> catalogues{};
};

// What the open routine hands back when the form closes (or, with a null
// form and mrCancel, when it refused to open the screen without a message).
using ScreenDone = std::function<void(ScreenForm* form, int modalResult)>;

class ScreenForm : public web::Form {
public:
  ScreenForm(TUniMainModule& module, const ScreenDef& def);
  ~ScreenForm() override;

  const ScreenDef& def() const { return def_; }
  TUniMainModule& module() const { return module_; }
  bool isArabic() const;
  // The text of the session language.
  std::string text(std::string_view arabic, std::string_view english) const;
  // A catalogue of the screen by its declared name. Throws std::logic_error
  // for a name the ScreenDef does not declare (a fault of the screen's code).
  Tx60MsgHolder& catalogue(std::string_view name);

  // Adapts the form to its session (PrepareForm with every catalogue) and
  // sets the navigator buttons; the open routine calls it once the
  // constructor has built the form.
  void prepare();
  // The screen's open step, run by the open routine after the form is shown:
  // opens its datasets. A failure other than an abandon shows the form's
  // name, ": " and the error text; the form stays open.
  virtual void FxOpen() {}

  // ---- datasets --------------------------------------------------------------
  // A dataset of the form on the session connection, its add, edit and
  // delete permissions from the user's rights for the screen key; the
  // navigator buttons follow it.
  Tx60ADODataSet& addDataSet(std::string name);
  // The same with its writes declared (see DataSetDesc above).
  Tx60ADODataSet& addDataSet(std::string name, DataSetDesc desc);
  std::span<Tx60ADODataSet* const> dataSets() const { return dataSetPtrs_; }
  // (Re)opens a dataset of the form over `statement`; false after the
  // failure was shown (OpenDataSet's message).
  bool openDataSet(Tx60ADODataSet& dataSet, std::string_view statement, bool readOnly = false);
  void updateNavButtons();

  // ---- layout ------------------------------------------------------------------
  // A row of tool and navigator buttons along the top of `parent`.
  web::Panel* addToolbar(web::Container& parent, std::string name);
  // The button row at the foot of the form; the default button goes last.
  web::Panel* addButtonBar(std::string name = "pnlButtons");
  // Caption and control pairs in aligned rows.
  web::FieldGrid* addFieldGrid(web::Container& parent, std::string name, int columns = 1);
  // A framed group with a caption.
  web::Panel* addGroupBox(web::Container& parent, std::string name, std::string caption);
  // The area that takes the space left (a grid, a tree, a page control).
  web::Panel* addWorkArea(web::Container& parent, std::string name);
  // A caption label and a control of type T in a field grid; returns the control.
  template <class T, class... A>
  T* addField(web::FieldGrid& grid, std::string labelName, std::string caption, A&&... args) {
    grid.add<web::Label>(std::move(labelName), std::move(caption));
    return grid.add<T>(std::forward<A>(args)...);
  }
  // A navigator button ("btn_Save_db1": its action and its dataset) with the
  // action's caption, following its dataset's state and permissions; its
  // click runs the shared navigator action, or `own` (given the button) for a
  // screen that does that action its own way.
  web::Button* addNavButton(web::Container& parent, std::string name,
                            std::function<void(web::Button&)> own = {});
  // A button that closes the form.
  web::Button* addCloseButton(web::Container& parent, std::string name = "btn_Close");

protected:
  void syncBeforeRender() override;

private:
  TUniMainModule& module_;
  const ScreenDef& def_;
  std::vector<std::unique_ptr<Tx60MsgHolder>> catalogues_;
  std::vector<std::unique_ptr<Tx60ADODataSet>> dataSets_;
  std::vector<Tx60ADODataSet*> dataSetPtrs_;
};

// Makes a screen's form for the module.
using ScreenFactory = std::function<std::unique_ptr<ScreenForm>(TUniMainModule& module)>;
// Called with the new form after it was made and before it is prepared and shown.
using ScreenConfigure = std::function<void(ScreenForm& form)>;

// The open routine of a screen for the session whose event the calling
// thread serves (see the diagram above). Refusals with a message abandon
// the event; a silent refusal calls done(nullptr, mrCancel).
void OpenScreenForm(const ScreenDef& def, const ScreenFactory& make, const ScreenConfigure& configure = {},
                    const ScreenDone& done = {});

template <class T>
void OpenScreen(std::function<void(T&)> configure = {}, std::function<void(T*, int)> done = {}) {
  OpenScreenForm(
      T::Def, [](TUniMainModule& module) -> std::unique_ptr<ScreenForm> { return std::make_unique<T>(module); },
      configure ? ScreenConfigure([configure](ScreenForm& f) { configure(static_cast<T&>(f)); }) : ScreenConfigure{},
      done ? ScreenDone([done](ScreenForm* f, int r) { done(static_cast<T*>(f), r); }) : ScreenDone{});
}

// The open routine of T with its form shown modally, a new form at every
// call, and `done` run when it closes (the openers that another screen calls
// and waits for, such as the journal editor's lists).
template <class T>
void OpenScreenModal(std::function<void(T*, int)> done) {
  static const ScreenDef modal = [] {
    ScreenDef d = T::Def;
    d.showing = Showing::Modal;
    d.instances = Instances::PerCall;
    return d;
  }();
  OpenScreenForm(
      modal, [](TUniMainModule& module) -> std::unique_ptr<ScreenForm> { return std::make_unique<T>(module); }, {},
      done ? ScreenDone([done](ScreenForm* f, int r) { done(static_cast<T*>(f), r); }) : ScreenDone{});
}

// A dialog's continuation: the dialog and its modal result (web::mrOk or
// web::mrCancel). The dialog is freed after it returns.
template <class T>
using DialogDone = std::function<void(T& dialog, int modalResult)>;

// The open routine of a dialog (a modal ScreenDef): `configure` sets the
// dialog's fields before it is prepared and loaded, and `done` gets the dialog
// and its modal result when it closes, once, after the event that closed it.
// A dialog whose right is None opens in a session without a logged-in user
// too and closes at once with Cancel, loading nothing, so `done` still runs.
template <class T>
void OpenDialog(std::function<void(T&)> configure, DialogDone<T> done) {
  static_assert(std::is_base_of_v<ScreenForm, T>);
  OpenScreenForm(
      T::Def, [](TUniMainModule& module) -> std::unique_ptr<ScreenForm> { return std::make_unique<T>(module); },
      configure ? ScreenConfigure([configure](ScreenForm& f) { configure(static_cast<T&>(f)); }) : ScreenConfigure{},
      done ? ScreenDone([done](ScreenForm* f, int r) {
        if (f) done(static_cast<T&>(*f), r);
      })
           : ScreenDone{});
}

// Whether the session has a current firm and fiscal year that exist.
bool HasValidFirmYear(TUniMainModule& module);

// Registers what a screen's ScreenDef names: its key with its captions (when
// given), its procedure (the open routine) and its catalogue tables.
void RegisterScreenDef(TRegistries& registries, const ScreenDef& def, std::function<void()> open);

template <class T>
void RegisterScreen(TRegistries& registries) {
  RegisterScreenDef(registries, T::Def, [] { OpenScreen<T>(); });
}

// The name a screen's form has in its session: the class without its "T"
// ("TMainForm" -> "MainForm").
std::string ScreenFormName(const ScreenDef& def);

// A text shown as a caption with its "&" kept as they are: doubled, so that
// none marks an access letter (names and other data in labels).
std::string PlainCaption(std::string_view text);
