// Opening the shared dialogs; see DialogKit.h.
#include "shell/DialogKit.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Rights.h"
#include "platform/web/Abandon.h"

// Builds the parts that the modal pickers have in common: the button bar, the read-only grid and
// the guarded opening of its dataset. A picker adds the first two in its constructor and gives
// both the same accept routine, so the OK button, Enter and a double click take one path.
// OpenPickerData belongs in the picker's FxOpen, after the parameters are set, and its result
// tells whether there is data to go on with.
DialogButtons AddOkCancelButtons(ScreenForm& form, std::string okName, std::string okCaption, std::string cancelName,
                                 std::string cancelCaption, std::function<void()> ok) {
  web::Panel* bar = form.addButtonBar();
  DialogButtons buttons;
  buttons.bar = bar;
  buttons.cancel = bar->add<web::Button>(std::move(cancelName), std::move(cancelCaption));
  buttons.cancel->setCancel(true);
  buttons.cancel->clicked().connect([&form] { form.close(web::mrCancel); });
  buttons.ok = bar->add<web::Button>(std::move(okName), std::move(okCaption));
  buttons.ok->setDefault(true);
  buttons.ok->clicked().connect(std::move(ok));
  return buttons;
}

web::Grid* AddPickerGrid(ScreenForm& form, std::string name, db::DataSet& dataSet, std::function<void()> accept) {
  // The panel's name is built before `name` is moved into the grid, as the object expression is
  // evaluated ahead of the arguments: "G" gives the grid G inside pnlG.
  web::Grid* grid = form.addWorkArea(form, "pnl" + name)->add<web::Grid>(std::move(name), &dataSet);
  grid->setAlign(web::Align::Client);
  grid->setReadOnly(true);
  grid->keyPressed().connect([accept](web::KeyEvent& key, int) {
    if (!key.is("Enter")) return;
    // The key is marked before accept runs, since accept may leave by an exception; an unmarked
    // Enter could go on to the default button as well.
    key.handled = true;
    accept();
  });
  grid->doubleClicked().connect([accept](int) { accept(); });
  return grid;
}

bool OpenPickerData(ScreenForm& form, db::DataSet& dataSet, std::string_view statement, std::string_view prefix) {
  if (dataSet.isActive()) dataSet.close();
  dataSet.setCommandText(std::string(statement));
  dataSet.setReadOnly(true);
  try {
    dataSet.open();
    form.updateNavButtons();
    return true;
  } catch (const web::Abandon&) {
    // An abandoned event is no database failure, so it passes on without being logged or shown.
    // This handler has to stand before the general one, which could otherwise take it.
    throw;
  } catch (const std::exception& e) {
    const std::string message = std::string(prefix) + ": " + e.what();
    AppendLog(message);
    ShowMsg(&form, message);
    return false;
  }
}
