// How the shared dialogs and pickers open: each picker routine creates its
// dialog in the calling session, sets the dialog's fields, prepares it and
// shows it modally; when it closes, the caller's continuation receives the
// dialog and its modal result (web::mrOk or web::mrCancel) and reads the
// dialog's result fields on OK. The dialog is freed after the continuation.
//
//   T& dialog = CreateDialog<T>();        // in the session of the calling event
//   dialog.Field = ...;                   // what the picker routine sets up
//   ShowDialog(dialog, std::move(done));  // prepare, show modally, load (FxOpen)
//
// Invariants:
//  1. A dialog that needs a logged-in user closes at once with Cancel in a
//     session without one: the continuation still runs, with mrCancel, and
//     the dialog loads nothing.
//  2. The continuation runs once, after the event that closed the dialog;
//     the dialog's fields are still readable then.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "core/session/Screen.h"
#include "platform/web/Grid.h"
#include "platform/web/Session.h"

// A dialog's continuation: the dialog and its modal result.
template <class T>
using DialogDone = std::function<void(T& dialog, int modalResult)>;

enum class DialogUser { Required, NotRequired };

// The module of the session whose event the calling thread serves. Throws
// std::logic_error off a session's event (a fault of the caller).
TUniMainModule& DialogModule();
// The session of that module.
web::Session& DialogSession(TUniMainModule& module);

// Prepares `form`, shows it modally with `done` as its continuation and runs
// its open step (FxOpen), or closes it at once (invariant 1).
void ShowDialogForm(ScreenForm& form, std::function<void(ScreenForm&, int)> done, DialogUser user);

template <class T>
T& CreateDialog() {
  TUniMainModule& module = DialogModule();
  return *DialogSession(module).addForm(std::make_unique<T>(module));
}

template <class T>
void ShowDialog(T& dialog, DialogDone<T> done, DialogUser user = DialogUser::Required) {
  ShowDialogForm(
      dialog,
      [done = std::move(done)](ScreenForm& form, int result) {
        if (done) done(static_cast<T&>(form), result);
      },
      user);
}

// ---- layout pieces the dialogs share -----------------------------------------------

struct DialogButtons {
  web::Panel* bar = nullptr;
  web::Button* ok = nullptr;
  web::Button* cancel = nullptr;
};
// The OK and Cancel buttons at the dialog's foot: OK is the default button
// (Enter) and runs `ok`; Cancel is the cancel button (Escape) and closes the
// dialog with mrCancel.
DialogButtons AddOkCancelButtons(ScreenForm& form, std::string okName, std::string okCaption, std::string cancelName,
                                 std::string cancelCaption, std::function<void()> ok);

// A read-only grid over `dataSet` taking the dialog's free space. Enter
// without a modifier and a double click on a row run `accept`.
web::Grid* AddPickerGrid(ScreenForm& form, std::string name, db::DataSet& dataSet, std::function<void()> accept);

// Opens `dataSet` read-only over `statement` (its parameters set before). A
// failure is logged and shown as `prefix` + ": " + the error text, and the
// dataset stays closed. True when it opened.
bool OpenPickerData(ScreenForm& form, db::DataSet& dataSet, std::string_view statement, std::string_view prefix);
