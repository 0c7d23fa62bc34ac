// The pieces the shared dialogs and pickers share. A picker routine opens its
// dialog through the screen kit's open routine (OpenDialog in
// core/session/Screen.h): it sets the dialog's fields in the configure step,
// and the caller's continuation receives the dialog and its modal result
// (web::mrOk or web::mrCancel) and reads the dialog's result fields on OK.
//
//   OpenDialog<TAccSelect>([&](TAccSelect& d) { d.AccFirm = firm; ... }, std::move(done));
//
// Invariants:
//  1. A dialog that needs a logged-in user closes at once with Cancel in a
//     session without one: the continuation still runs, with mrCancel, and
//     the dialog loads nothing (the calendar's right, Anyone, needs no user).
//  2. The continuation runs once, after the event that closed the dialog;
//     the dialog's fields are still readable then.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/session/Screen.h"
#include "platform/web/Grid.h"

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
