// The refusal routines of the screens: whether the session's user may open a
// screen, or add, edit or delete its rows; when not, the refusal is shown in
// the session language and the event is abandoned.
//
// Invariants:
//  1. The decision is HasRight's (core/Rights.h): nothing is allowed to a
//     session without a logged-in user, a screen the rights do not mention is.
//  2. A refused routine never returns: it queues the box and throws
//     web::Abandon, so the handler stops with datasets and forms unchanged.
#pragma once

#include <string_view>

class TUniMainModule;
class Tx60ADODataSet;

// True when the module's user may do the action on the screen; otherwise the
// refusal's text (by the module's language) through ShowMsgAndAbort.
bool CheckCanOpen(const TUniMainModule& module, std::string_view screenKey);
bool CheckCanAdd(const TUniMainModule& module, std::string_view screenKey);
bool CheckCanEdit(const TUniMainModule& module, std::string_view screenKey);
bool CheckCanDelete(const TUniMainModule& module, std::string_view screenKey);

// The same for the session whose event the calling thread serves; refused
// when there is none.
bool CheckCanOpen(std::string_view screenKey);
bool CheckCanAdd(std::string_view screenKey);
bool CheckCanEdit(std::string_view screenKey);
bool CheckCanDelete(std::string_view screenKey);

// Whether the module's user may do the action ("Open", "Add", "Edit",
// "Delete") on the screen; false without a logged-in user.
bool ModuleHasRight(const TUniMainModule& module, std::string_view screenKey, std::string_view action);

// Gives a form's dataset its add, edit and delete permissions (_AllowAdd,
// _AllowEdit, _AllowDel) from the module's user's rights for the screen.
void SetDataSetRights(const TUniMainModule& module, Tx60ADODataSet& dataSet, std::string_view screenKey);
// The same for the session whose event the calling thread serves; nothing
// is allowed when there is none.
void SetDataSetRights(Tx60ADODataSet& dataSet, std::string_view screenKey);

// The guard a screen calls before it lets the current row be edited
// (`action` "Edit") or deleted ("Delete"), any letter case:
//  1. without the user's Delete right on the screen, for either action:
//     "You do not have permission to do this task";
//  2. when the dataset's _CheckMode covers the action and rows of
//     _CheckTable refer to the current row (counted as the dataset's own
//     related-data check counts them): "Can't edit or delete current record
//     because there is related data exists.".
// A refusal shows its text in the session language and abandons the event;
// otherwise the guard returns.
void CheckRelatedData(const TUniMainModule& module, Tx60ADODataSet& dataSet, std::string_view screenKey,
                      std::string_view action);
// The same for the session whose event the calling thread serves; refused
// when there is none.
void CheckRelatedData(Tx60ADODataSet& dataSet, std::string_view screenKey, std::string_view action);
