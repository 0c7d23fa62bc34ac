// The refusal routines (see RightsCheck.h).
#include "core/session/RightsCheck.h"

#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/Rights.h"
#include "components/X60DataSet.h"

#include <cctype>

namespace {

// A null module is judged as noUser, whose User_id of 0 makes HasRight refuse, and the text is
// then the English one since isArabic stays false. A true result is the only normal return.
bool check(const TUniMainModule* module, std::string_view screenKey, const RightRefusal& refusal) {
  static const TzSecUserInfo noUser;
  const TzSecUserInfo& user = module ? module->UserInfo : noUser;
  // An empty table would allow every screen to a logged-in user, so a null module is refused
  // through noUser and not through its missing rights.
  std::span<const TzSecUsersFormPreviliges> rights;
  if (module) rights = module->UserRights;
  const bool isArabic = module && module->IsArabic;
  std::optional<std::string> text = RefusalText(user, rights, screenKey, refusal, isArabic);
  if (!text) return true;
  // ShowMsgAndAbort leaves by throwing, which is why no return follows it.
  ShowMsgAndAbort(*text);
}

// `upper` must already be in capitals, since only `text` is folded: "Edit" matches "EDIT" but
// would not match "Edit". The cast keeps bytes above 127 from reaching toupper as negative values,
// which is undefined.
bool equalsUpperCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
  return true;
}

void checkRelatedData(const TUniMainModule* module, Tx60ADODataSet& dataSet, std::string_view screenKey,
                      std::string_view action) {
  const bool isArabic = module && module->IsArabic;
  // The null test must stay first, because the right-hand side dereferences the module.
  if (!module || !ModuleHasRight(*module, screenKey, "Delete"))
    ShowLocalizedErrorAndAbort(isArabic ? OpenRefusal.arabic : OpenRefusal.english);
  using CM = Tx60CheckModeType;
  const CM mode = dataSet._CheckMode;
  // The mode must cover the action: "edit" counts under cm_Edit or cm_All but not under cm_Delete.
  // An action other than these two never counts, so it passes once the right is held.
  const bool counts = (equalsUpperCase(action, "EDIT") && (mode == CM::cm_Edit || mode == CM::cm_All)) ||
                      (equalsUpperCase(action, "DELETE") && (mode == CM::cm_Delete || mode == CM::cm_All));
  // The related rows are counted only when the mode covers the action.
  if (counts && dataSet.RelatedRowCount() > 0)
    ShowLocalizedErrorAndAbort(isArabic ? Tx60ADODataSet::RelatedTextA : Tx60ADODataSet::RelatedTextE);
}

}  // namespace

bool CheckCanOpen(const TUniMainModule& module, std::string_view screenKey) {
  return check(&module, screenKey, OpenRefusal);
}
bool CheckCanAdd(const TUniMainModule& module, std::string_view screenKey) {
  return check(&module, screenKey, AddRefusal);
}
bool CheckCanEdit(const TUniMainModule& module, std::string_view screenKey) {
  return check(&module, screenKey, EditRefusal);
}
bool CheckCanDelete(const TUniMainModule& module, std::string_view screenKey) {
  return check(&module, screenKey, DeleteRefusal);
}

// These overloads hand the pointer straight to check, because UniMainModule() may be null and must
// not be dereferenced here.
bool CheckCanOpen(std::string_view screenKey) { return check(UniMainModule(), screenKey, OpenRefusal); }
bool CheckCanAdd(std::string_view screenKey) { return check(UniMainModule(), screenKey, AddRefusal); }
bool CheckCanEdit(std::string_view screenKey) { return check(UniMainModule(), screenKey, EditRefusal); }
bool CheckCanDelete(std::string_view screenKey) { return check(UniMainModule(), screenKey, DeleteRefusal); }

bool ModuleHasRight(const TUniMainModule& module, std::string_view screenKey, std::string_view action) {
  return HasRight(module.UserInfo, module.UserRights, screenKey, action);
}

void SetDataSetRights(const TUniMainModule& module, Tx60ADODataSet& dataSet, std::string_view screenKey) {
  // The flags are a snapshot: a later change of the user or the rights reaches the dataset only
  // through another call.
  dataSet._AllowDel = ModuleHasRight(module, screenKey, "Delete");
  dataSet._AllowEdit = ModuleHasRight(module, screenKey, "Edit");
  dataSet._AllowAdd = ModuleHasRight(module, screenKey, "Add");
}

void SetDataSetRights(Tx60ADODataSet& dataSet, std::string_view screenKey) {
  if (const TUniMainModule* module = UniMainModule()) {
    SetDataSetRights(*module, dataSet, screenKey);
  } else {
    dataSet._AllowDel = dataSet._AllowEdit = dataSet._AllowAdd = false;
  }
}

void CheckRelatedData(const TUniMainModule& module, Tx60ADODataSet& dataSet, std::string_view screenKey,
                      std::string_view action) {
  checkRelatedData(&module, dataSet, screenKey, action);
}

void CheckRelatedData(Tx60ADODataSet& dataSet, std::string_view screenKey, std::string_view action) {
  checkRelatedData(UniMainModule(), dataSet, screenKey, action);
}
