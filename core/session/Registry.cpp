// The procedure and screen registries; see Registry.h.
#include "core/session/Registry.h"

#include <stdexcept>

namespace {

// Keeps named procedures, two-argument procedures and screens in vectors, plus a few single-slot
// hooks and a catalogue list, all guarded by one shared mutex. Registration takes the exclusive
// lock, checks the frozen flag and then stores, so start-up code must register before freeze().
// Lookups take the shared lock and hand back copies, which stay usable after the lock is gone.
// CallProc and CallProcV build on those copies: look up, release, then run or report the missing
// name. The free functions without a registries argument forward to the single process-wide
// instance.
char registryLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal but for the case of A-Z; every other byte must match exactly, so
// accented and Arabic letters are never folded.
bool sameTextAscii(std::string_view a, std::string_view b) {
  // Equal lengths are required before the loop, because it indexes both views with the bounds of
  // `a` alone.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (registryLowerAscii(a[i]) != registryLowerAscii(b[i])) return false;
  return true;
}

}  // namespace

std::string NotRegisteredText(std::string_view name) {
  return "The specified procedure [" + std::string(name) + "] not registered.";
}

// ---- TRegistries -------------------------------------------------------------

void TRegistries::requireOpen() const {
  // Reads frozen_ directly: calling isFrozen() here would lock mutex_ a second time in the same
  // thread, which std::shared_mutex does not allow.
  if (frozen_) throw std::logic_error("registries are frozen: register before the server starts");
}

void TRegistries::registerProc(std::string_view name, std::function<void()> procedure) {
  std::unique_lock lock(mutex_);
  // The check runs under the same exclusive lock as the append, so a freeze cannot slip in between
  // the two. A throw leaves the list unchanged, and the lock is released on unwinding.
  requireOpen();
  procs_.push_back({std::string(name), std::move(procedure)});
}

void TRegistries::registerProcV(std::string_view name, ProcedureV procedure) {
  std::unique_lock lock(mutex_);
  requireOpen();
  ProcListItemRec2 entry;
  entry.Proc_Name = std::string(name);
  entry.Proc2 = std::move(procedure);
  procsV_.push_back(std::move(entry));
}

void TRegistries::addScreen(std::string_view key, std::string_view englishCaption, std::string_view arabicCaption) {
  std::unique_lock lock(mutex_);
  requireOpen();
  // Duplicates are accepted here: adding a key twice makes screens() list it twice, while
  // findScreen returns the first. RegisterRemainingScreenKeys therefore asks findScreen before it
  // adds.
  screens_.push_back({std::string(key), std::string(englishCaption), std::string(arabicCaption)});
}

void TRegistries::addCatalogue(std::string_view owner, std::string_view name, std::span<const MsgItem> items) {
  std::unique_lock lock(mutex_);
  requireOpen();
  catalogues_.add(owner, name, items);
}

void TRegistries::setFirmYearDialog(FirmYearDialog dialog) {
  std::unique_lock lock(mutex_);
  requireOpen();
  // A single slot, not a list: a second call before the freeze replaces the first dialog, whereas
  // a repeated procedure name leaves the earlier entry in effect.
  firmYearDialog_ = std::move(dialog);
}

void TRegistries::setConnectionWizard(ConnectionWizard wizard) {
  std::unique_lock lock(mutex_);
  requireOpen();
  connectionWizard_ = std::move(wizard);
}

void TRegistries::setUpgradeForm(UpgradeForm form) {
  std::unique_lock lock(mutex_);
  requireOpen();
  upgradeForm_ = std::move(form);
}

CatalogueList TRegistries::catalogues() const {
  std::shared_lock lock(mutex_);
  return catalogues_;
}

FirmYearDialog TRegistries::firmYearDialog() const {
  std::shared_lock lock(mutex_);
  return firmYearDialog_;
}

ConnectionWizard TRegistries::connectionWizard() const {
  std::shared_lock lock(mutex_);
  return connectionWizard_;
}

UpgradeForm TRegistries::upgradeForm() const {
  std::shared_lock lock(mutex_);
  return upgradeForm_;
}

void TRegistries::freeze() {
  std::unique_lock lock(mutex_);
  // Nothing in this class sets the flag back, so freezing is final; a repeated call changes
  // nothing.
  frozen_ = true;
}

bool TRegistries::isFrozen() const {
  std::shared_lock lock(mutex_);
  return frozen_;
}

std::optional<std::function<void()>> TRegistries::findProc(std::string_view name) const {
  std::shared_lock lock(mutex_);
  // Linear scan from the front, so "OPENLIST" finds an entry "OpenList" and the earliest match
  // wins. The result can hold an empty function if one was registered, which differs from nullopt.
  for (const ProcListItemRec& entry : procs_)
    if (sameTextAscii(entry.Proc_Name, name)) return entry.Proc_Ptr;
  return std::nullopt;
}

std::optional<ProcedureV> TRegistries::findProcV(std::string_view name) const {
  std::shared_lock lock(mutex_);
  for (const ProcListItemRec2& entry : procsV_)
    if (sameTextAscii(entry.Proc_Name, name)) return entry.Proc2;
  return std::nullopt;
}

std::optional<TScreen_List> TRegistries::findScreen(std::string_view key) const {
  std::shared_lock lock(mutex_);
  // Byte comparison, unlike the procedure lookups: "acc_tree" does not find "Acc_Tree".
  for (const TScreen_List& entry : screens_)
    if (entry.Key == key) return entry;
  return std::nullopt;
}

std::vector<TScreen_List> TRegistries::screens() const {
  std::shared_lock lock(mutex_);
  return screens_;
}

std::vector<std::string> TRegistries::procNames() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> names;
  names.reserve(procs_.size());
  for (const ProcListItemRec& entry : procs_) names.push_back(entry.Proc_Name);
  return names;
}

std::vector<std::string> TRegistries::procVNames() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> names;
  names.reserve(procsV_.size());
  for (const ProcListItemRec2& entry : procsV_) names.push_back(entry.Proc_Name);
  return names;
}

// ---- The process's registries ----------------------------------------------------

TRegistries& ProcessRegistries() {
  // Lives until static destruction; the server has stopped its request
  // threads by then.
  static TRegistries registries;
  // The first call constructs the instance, and C++ makes that initialisation thread-safe, so
  // registration does not depend on the order of static objects in other units.
  return registries;
}

void RegisterProc(std::string_view name, std::function<void()> procedure) {
  ProcessRegistries().registerProc(name, std::move(procedure));
}

void RegisterProcV(std::string_view name, ProcedureV procedure) {
  ProcessRegistries().registerProcV(name, std::move(procedure));
}

void AddScreen(std::string_view key, std::string_view englishCaption, std::string_view arabicCaption) {
  ProcessRegistries().addScreen(key, englishCaption, arabicCaption);
}

void FreezeRegistries() { ProcessRegistries().freeze(); }

// ---- Calls and captions -------------------------------------------------------------

bool CallProc(const TRegistries& registries, std::string_view name, const ShowErrorHook& showError) {
  // The copy is called after the lock is released (invariant 4).
  std::optional<std::function<void()>> procedure = registries.findProc(name);
  if (!procedure) {
    if (showError) showError(NotRegisteredText(name));
    return false;
  }
  // A registered but empty function is skipped, since calling it would throw
  // std::bad_function_call. The name was found, so the result is still true and no error is shown.
  if (*procedure) (*procedure)();
  return true;
}

bool CallProc(std::string_view name, const ShowErrorHook& showError) {
  return CallProc(ProcessRegistries(), name, showError);
}

bool CallProcV(const TRegistries& registries, std::string_view name, const db::Value& first,
               const db::Value& second, const ShowErrorHook& showError) {
  // findProcV has released its shared lock on return, so the procedure can use the registries
  // without locking the mutex twice in one thread.
  std::optional<ProcedureV> procedure = registries.findProcV(name);
  if (!procedure) {
    if (showError) showError(NotRegisteredText(name));
    return false;
  }
  if (*procedure) (*procedure)(first, second);
  return true;
}

bool CallProcV(std::string_view name, const db::Value& first, const db::Value& second,
               const ShowErrorHook& showError) {
  return CallProcV(ProcessRegistries(), name, first, second, showError);
}

std::string GetScreenName(const TRegistries& registries, std::string_view key, bool isArabic) {
  std::optional<TScreen_List> screen = registries.findScreen(key);
  // An unknown key gives the same empty text as a screen registered with an empty caption; callers
  // that must tell them apart need findScreen.
  if (!screen) return {};
  return isArabic ? screen->ScreenNameA : screen->ScreenNameE;
}

std::string GetScreenName(std::string_view key, bool isArabic) {
  return GetScreenName(ProcessRegistries(), key, isArabic);
}
