// The screen kit; see Screen.h.
#include "core/session/Screen.h"

#include <exception>
#include <stdexcept>

#include "core/session/DataHelpers.h"
#include "core/session/FirmYear.h"
#include "core/session/FormPrep.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Rights.h"
#include "core/session/RightsCheck.h"
#include "platform/web/Abandon.h"
#include "platform/web/Session.h"

namespace {

// Captions of the navigator buttons by their action: the buttons show an
// icon and these words, so a user need not guess what an icon means.
struct NavCaption {
  NavAction action;
  std::string_view english;
  std::string_view arabic;
};
// addNavButton looks captions up here, so an action without a row gives a button with an empty
// caption and hint. Del and Delete are separate actions that share the same words.
constexpr NavCaption kNavCaptions[] = {
    {NavAction::Add, "Add", "إضافة"},        {NavAction::Edit, "Edit", "تعديل"},
    {NavAction::Save, "Save", "حفظ"},        {NavAction::Cancel, "Cancel", "تراجع"},
    {NavAction::Del, "Delete", "حذف"},       {NavAction::Delete, "Delete", "حذف"},
    {NavAction::First, "First", "الأول"},    {NavAction::Prior, "Previous", "السابق"},
    {NavAction::Next, "Next", "التالي"},     {NavAction::Last, "Last", "الأخير"},
};

// The refusal of the screen's right; true when the screen may open.
bool rightAllows(const TUniMainModule& module, const ScreenDef& def) {
  // Open and Edit refuse by throwing out of the Check routines, so a false result comes from the
  // silent rights, and the caller then ends quietly instead of showing a message.
  switch (def.right) {
    case OpenRight::None:
    case OpenRight::Anyone: return true;
    case OpenRight::Open: return CheckCanOpen(module, def.key);
    case OpenRight::Edit: return CheckCanEdit(module, def.key);
    case OpenRight::OpenSilent: return ModuleHasRight(module, def.key, "Open");
    case OpenRight::EditSilent: return ModuleHasRight(module, def.key, "Edit");
  }
  // Reached only by a value outside the listed ones, which is refused.
  return false;
}

bool refusesSilently(const ScreenDef& def) {
  return def.right == OpenRight::OpenSilent || def.right == OpenRight::EditSilent;
}

// Creates, prepares, shows and opens the screen's form.
// How the form starts: loaded, or (a dialog in a session without a user)
// closed at once as if cancelled, so that its continuation still gets it.
enum class Start { Loaded, Cancelled };

// The order matters: the session takes the form first, `configure` sets its fields before
// prepare() adapts it, and `done` is attached before anything can close the form. The caller must
// have checked that module.session() is not null.
void createAndShow(TUniMainModule& module, const ScreenDef& def, const ScreenFactory& make,
                   const ScreenConfigure& configure, const ScreenDone& done, Start start = Start::Loaded) {
  web::Session& session = *module.session();
  ScreenForm* form = session.addForm(make(module));
  if (configure) configure(*form);
  form->prepare();
  if (def.showing == Showing::Modal) {
    // The cast back to ScreenForm holds because the factory can return nothing else. `done` is
    // captured by copy, since the caller's reference may be gone when the form closes.
    form->showModal([done](web::Form& f, int result) {
      if (done) done(static_cast<ScreenForm*>(&f), result);
    });
  } else {
    if (done) form->closed().connect([form, done](int result) { done(form, result); });
    form->show();
  }
  // The close comes after showing, when `done` is already attached, so the continuation gets a
  // real form with mrCancel. FxOpen is skipped and nothing is loaded.
  if (start == Start::Cancelled) {
    form->close(web::mrCancel);
    return;
  }
  // An abandon must pass through to end the event, so it is caught ahead of the general handler.
  // Another standard exception becomes a message and leaves the form open, so `done` still waits
  // for its closing.
  try {
    form->FxOpen();
  } catch (const web::Abandon&) {
    throw;
  } catch (const std::exception& e) {
    ShowMsg(form, std::string(def.formClass) + ": " + e.what());
  }
}

}  // namespace

// ---- ScreenForm -------------------------------------------------------------------

ScreenForm::ScreenForm(TUniMainModule& module, const ScreenDef& def)
    : web::Form(ScreenFormName(def), std::string(def.formClass)), module_(module), def_(def) {
  // The form keeps references to the module and the ScreenDef, so both must outlive it. A
  // ScreenDef built as a local variable would dangle.
  setDirection(module_.IsArabic ? web::Direction::RightToLeft : web::Direction::LeftToRight);
  setFlow(web::Flow::Column);
  // Catalogues are made here, before the body of a subclass constructor runs, so that body may
  // already call catalogue() while it builds its controls.
  for (const CatalogueDecl& decl : def.catalogues) {
    catalogues_.push_back(
        std::make_unique<Tx60MsgHolder>(std::string(decl.name), std::string(def.formClass), decl.items));
    catalogues_.back()->UseLanguage(module_.IsArabic);
  }
}

// Members of this class are destroyed before the web::Form base, so without this loop the datasets
// would be gone while the base still held controls pointing at them.
ScreenForm::~ScreenForm() {
  // Controls first: grids and data-aware edits point at the datasets.
  while (!children().empty()) removeChild(children().back().get());
}

bool ScreenForm::isArabic() const { return module_.IsArabic; }

// Arabic comes first here, while RightRefusal and NavCaption list English first. Both arguments
// have the same type, so a swapped call compiles and shows the wrong language.
std::string ScreenForm::text(std::string_view arabic, std::string_view english) const {
  return std::string(module_.IsArabic ? arabic : english);
}

Tx60MsgHolder& ScreenForm::catalogue(std::string_view name) {
  for (auto& holder : catalogues_)
    if (holder->Name() == name) return *holder;
  throw std::logic_error(std::string(def_.formClass) + " declares no catalogue " + std::string(name));
}

void ScreenForm::prepare() {
  // These pointers are borrowed; catalogues_ keeps ownership.
  std::vector<Tx60MsgHolder*> holders;
  for (auto& holder : catalogues_) holders.push_back(holder.get());
  PrepareForm(*this, true, holders);
  updateNavButtons();
}

Tx60ADODataSet& ScreenForm::addDataSet(std::string name) {
  auto ds = std::make_unique<Tx60ADODataSet>(std::move(name), this, module_.Conn.Source());
  SetDataSetRights(module_, *ds, def_.key);
  // The plain pointer stays valid when the vectors grow, because each dataset is allocated on its
  // own. For the same reason the returned reference lasts as long as the form.
  dataSetPtrs_.push_back(ds.get());
  dataSets_.push_back(std::move(ds));
  return *dataSets_.back();
}

Tx60ADODataSet& ScreenForm::addDataSet(std::string name, DataSetDesc desc) {
  // Checked before the dataset is added, so a wrong declaration leaves the form without a
  // half-wired one.
  if (desc.write && (desc.before || desc.after))
    throw std::logic_error(std::string(def_.formClass) +
                           ": a writer in place of the row's statement takes no before or after");
  Tx60ADODataSet& ds = addDataSet(std::move(name));
  // The shorter overload has already set the rights of the screen's own key; this call replaces
  // all three permissions.
  if (!desc.rightsKey.empty()) SetDataSetRights(module_, ds, desc.rightsKey);
  if (desc.connection) ds.setConnectionSource(desc.connection);
  // One field in either language is enough to turn the question on.
  ds._ConfirmDel = !desc.confirmFieldA.empty() || !desc.confirmFieldE.empty();
  ds._ConfirmFieldA = desc.confirmFieldA;
  ds._ConfirmFieldE = desc.confirmFieldE;
  ds._CheckMode = desc.checkMode;
  ds._CheckTable = desc.checkTable;
  ds._CheckFields = desc.checkFields;
  ds._CheckSQL = desc.checkSql;
  ds._PostedField = desc.postedField;
  ds._PostedMsg_a = desc.postedMsgA;
  ds._PostedMsg_e = desc.postedMsgE;

  db::DataSet::Events& on = ds.events();
  // An empty handler must stay empty: wrapped in a lambda it would look set, and calling it would
  // throw std::bad_function_call.
  auto handler = [](DataSetDesc::Handler h) -> db::DataSet::Handler {
    if (!h) return {};
    return [h = std::move(h)](db::DataSet&) { h(); };
  };
  on.beforeInsert = handler(std::move(desc.beforeInsert));
  on.onNewRecord = handler(std::move(desc.onNewRecord));
  on.beforeEdit = handler(std::move(desc.beforeEdit));
  on.beforePost = handler(std::move(desc.beforePost));
  on.afterPost = handler(std::move(desc.afterPost));
  on.afterCancel = handler(std::move(desc.afterCancel));
  on.beforeDelete = handler(std::move(desc.beforeDelete));
  on.afterDelete = handler(std::move(desc.afterDelete));
  on.afterScroll = handler(std::move(desc.afterScroll));
  on.onCalcFields = handler(std::move(desc.onCalcFields));
  if (desc.onFieldValidate)
    on.onFieldValidate = [h = std::move(desc.onFieldValidate)](db::DataSet&, std::string_view field,
                                                               const db::Value& value) { h(field, value); };
  if (desc.onFieldChange)
    on.onFieldChange = [h = std::move(desc.onFieldChange)](db::DataSet&, std::string_view field) { h(field); };

  // The row's own statement runs in the dataset's transaction (platform/db
  // opens it around the statement and its beforeWrite and afterWrite on the
  // dataset's connection, and ends it before post() or remove() returns); a
  // writer in place of the statement gets the kit's, on the same connection.
  DataSetDesc::Connection conn = desc.connection;
  // The connection is asked for at each write and not stored, so a writer gets the one that is
  // current at that moment.
  if (!conn) conn = [this]() -> db::Connection& { return module_.Conn.Database(); };
  auto writer = [conn](DataSetDesc::Writer w) -> db::DataSet::Handler {
    if (!w) return {};
    return [conn, w = std::move(w)](db::DataSet&) { w(conn()); };
  };
  on.beforeWrite = writer(std::move(desc.before));
  on.afterWrite = writer(std::move(desc.after));
  // The connection is fetched once, so the transaction and the writer share it. commit() comes
  // last: a throw from the writer skips it.
  if (desc.write) {
    on.write = [conn, w = std::move(desc.write)](db::DataSet&) {
      db::Connection& c = conn();
      db::Transaction tx(c);
      w(c);
      tx.commit();
    };
  }

  // This must be set before the messages block, which moves it into its own wrapper.
  on.onPostError = handler(std::move(desc.onPostError));
  if (!desc.messages.empty()) {
    // Runs inside the dataset's catch of the failure, after the rollback:
    // a failure the screen has a message for is shown as that message.
    auto failed = [this, messages = std::move(desc.messages)](db::DataSet&) {
      try {
        // Rethrows the failure being handled in order to learn its type. It is valid only while an
        // exception is active; called elsewhere it would end the program.
        throw;
      } catch (const db::Error& e) {
        // The abandon thrown for a match leaves this lambda, because a throw inside one handler is
        // not caught by the catch (...) beside it. With no matching kind the lambda returns and
        // the dataset goes on with the original failure.
        for (const DataSetDesc::FailureMessage& m : messages)
          if (e.kind() == m.kind) ShowMsgAndAbort(catalogue("Msg").GetItem(m.item), this);
      } catch (...) {
      }
    };
    on.onDeleteError = failed;
    // The screen's handler runs first, since failed() may throw and would then skip its undoing of
    // the row.
    on.onPostError = [failed, screen = std::move(on.onPostError)](db::DataSet& ds) {
      if (screen) screen(ds);
      failed(ds);
    };
  }
  return ds;
}

bool ScreenForm::openDataSet(Tx60ADODataSet& dataSet, std::string_view statement, bool readOnly) {
  // Without a connection the dataset is left as it was, rows included.
  if (!IsSessionConnected(module_)) return false;
  if (dataSet.isActive()) dataSet.close();
  const bool opened = OpenFormDataSet(module_, dataSet, readOnly, statement);
  // Runs after a failed open too, because the dataset may have been closed just above.
  updateNavButtons();
  return opened;
}

void ScreenForm::updateNavButtons() { UpdateNavButtons(*this, dataSetPtrs_); }

void ScreenForm::syncBeforeRender() {
  // Whatever a handler did to a dataset, the buttons the browser gets match it.
  updateNavButtons();
}

// ---- layout --------------------------------------------------------------------------

web::Panel* ScreenForm::addToolbar(web::Container& parent, std::string name) {
  auto* bar = parent.add<web::Panel>(std::move(name));
  bar->setAlign(web::Align::Top);
  bar->setFlow(web::Flow::Row);
  bar->setStyleClass("w-toolbar");
  return bar;
}

web::Panel* ScreenForm::addButtonBar(std::string name) {
  auto* bar = add<web::Panel>(std::move(name));
  bar->setAlign(web::Align::Bottom);
  bar->setFlow(web::Flow::Row);
  bar->setStyleClass("w-buttonbar");
  return bar;
}

web::FieldGrid* ScreenForm::addFieldGrid(web::Container& parent, std::string name, int columns) {
  return parent.add<web::FieldGrid>(std::move(name), columns);
}

web::Panel* ScreenForm::addGroupBox(web::Container& parent, std::string name, std::string caption) {
  auto* box = parent.add<web::Panel>(std::move(name), std::move(caption));
  box->setFlow(web::Flow::Column);
  box->setStyleClass("w-groupbox");
  return box;
}

web::Panel* ScreenForm::addWorkArea(web::Container& parent, std::string name) {
  auto* area = parent.add<web::Panel>(std::move(name));
  area->setAlign(web::Align::Client);
  area->setFlow(web::Flow::Column);
  area->setStyleClass("w-workarea");
  return area;
}

web::Button* ScreenForm::addNavButton(web::Container& parent, std::string name,
                                      std::function<void(web::Button&)> own) {
  // The name is parsed before it is moved into the button. A name that does not parse still gives
  // a button, only without caption or hint.
  const std::optional<NavButtonName> nav = ParseNavButtonName(name, false);
  std::string caption;
  if (nav)
    for (const NavCaption& c : kNavCaptions)
      if (c.action == nav->action) caption = text(c.arabic, c.english);
  auto* button = parent.add<web::Button>(std::move(name), caption);
  button->setSpeed(true);
  button->setHint(caption);
  // `own` replaces the shared action and does not add to it. The shared one reads dataSetPtrs_ at
  // the click, so datasets added after the button are included.
  if (own)
    button->clicked().connect([button, own = std::move(own)] { own(*button); });
  else
    button->clicked().connect([this, button] { NavButtonClick(*this, *button, dataSetPtrs_); });
  return button;
}

web::Button* ScreenForm::addCloseButton(web::Container& parent, std::string name) {
  auto* button = parent.add<web::Button>(std::move(name), text("إغلاق", "Close"));
  button->setSpeed(true);
  button->setCancel(true);
  button->clicked().connect([this] { close(web::mrCancel); });
  return button;
}

// ---- opening -------------------------------------------------------------------------

bool HasValidFirmYear(TUniMainModule& module) {
  const std::int32_t firm = module.CurrentFirm();
  const std::int32_t year = module.CurrentYear();
  // A firm or year of 0 or less is rejected before any query is made.
  if (firm <= 0 || year <= 0 || !IsSessionConnected(module)) return false;
  return DbCount(module, "Fiscal_Years", FirmYearCriteria(firm, year)) > 0;
}

void OpenScreenForm(const ScreenDef& def, const ScreenFactory& make, const ScreenConfigure& configure,
                    const ScreenDone& done) {
  TUniMainModule* module = UniMainModule();
  // The session is tested as well because the Single check and createAndShow dereference it.
  if (module == nullptr || module->session() == nullptr)
    throw std::logic_error("a screen opens only inside a session's event");
  // Unlike a refusal with a message, this returns normally, so the code that called the open
  // routine goes on.
  auto refuseQuietly = [&] {
    if (done) done(nullptr, web::mrCancel);
  };
  if (!IsUserLoggedIn(module->UserInfo) && def.right != OpenRight::Anyone) {
    // A dialog without a user closes as if cancelled (a modal one that has a
    // continuation opens and closes at once, so the continuation gets it); a
    // screen says why it stays shut.
    if (def.right == OpenRight::None && def.showing == Showing::Modal && done)
      return createAndShow(*module, def, make, configure, done, Start::Cancelled);
    // Without a user, OpenSilent, EditSilent and a None dialog not handled above end in
    // done(nullptr, mrCancel), while Open and Edit go on to the message, which abandons the event.
    if (refusesSilently(def) || def.right == OpenRight::None) return refuseQuietly();
    ShowMsgAndAbort(module->LangText(OpenRefusal.arabic, OpenRefusal.english));
  }
  if (!rightAllows(*module, def)) return refuseQuietly();
  if (def.instances == Instances::Single) {
    // A form that is already closing does not count, so the screen can be opened again at once.
    // When one is open, neither `configure` nor `done` is called.
    if (web::Form* open = module->session()->findForm(ScreenFormName(def)); open && !open->isClosing()) return;
  }
  if (def.firmYear && !HasValidFirmYear(*module)) {
    FirmYearDialog dialog = ProcessRegistries().firmYearDialog();
    if (!dialog) {
      ShowMsgAndAbort(module->LangText(IllegalFiscalYearArabic, IllegalFiscalYearEnglish));
    }
    TUniMainModule* m = module;
    // The continuation may run after this function has returned, so the callbacks are copied.
    // `def` is captured by reference and must therefore have static lifetime, as T::Def and the
    // static copy in OpenScreenModal do.
    dialog([m, &def, make, configure, done] { createAndShow(*m, def, make, configure, done); });
    return;
  }
  createAndShow(*module, def, make, configure, done);
}

void RegisterScreenDef(TRegistries& registries, const ScreenDef& def, std::function<void()> open) {
  // One caption is enough to register the key; with both empty it is skipped, while the procedure
  // and catalogues below are still registered.
  if (!def.key.empty() && !(def.english.empty() && def.arabic.empty()))
    registries.addScreen(def.key, def.english, def.arabic);
  if (!def.proc.empty()) registries.registerProc(def.proc, std::move(open));
  for (const CatalogueDecl& decl : def.catalogues) registries.addCatalogue(def.formClass, decl.name, decl.items);
}

std::string ScreenFormName(const ScreenDef& def) {
  std::string_view name = def.formClass;
  // The size test keeps a class named just "T" from ending up with an empty name. The constructor
  // and the Single lookup both use this result, so they must keep agreeing on it.
  if (name.size() > 1 && name.front() == 'T') name.remove_prefix(1);
  return std::string(name);
}

// "A & B" becomes "A && B". Apply it once only, as a second pass would give four. Working byte by
// byte is fine for UTF-8, where "&" never occurs inside a longer character.
std::string PlainCaption(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}
