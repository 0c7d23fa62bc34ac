// The named-procedure registry, the registry of two-argument procedures and
// the screen registry: screens are opened by name, rights are kept per screen
// key, and the rights editor lists every registered screen.
//
// Invariants:
//  1. Entries are kept in registration order and never removed; lookups take
//     the first match, so a later duplicate is never found.
//  2. Procedure names compare without regard to the case of A-Z only; screen
//     keys compare exactly.
//  3. Every registry is filled on the start-up thread and then frozen
//     (FreezeRegistries from main() once every registration has run); a
//     registration after the freeze throws std::logic_error. Reads take a
//     shared lock, so any number of request threads may read at once.
//  4. A procedure runs without any registry lock held, so it may itself call
//     CallProc or read the screen registry.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "components/MsgHolder.h"
#include "components/Utils.h"
#include "platform/db/Value.h"

// One entry of the named-procedure registry.
struct ProcListItemRec {
  std::string Proc_Name;
  std::function<void()> Proc_Ptr;
};

// One entry of the registry of two-argument procedures. A two-argument
// registration fills Proc2 only; the other slots stay empty.
struct ProcListItemRec2 {
  std::string Proc_Name;
  std::function<void()> Proc;
  std::function<void(const db::Value&)> Proc1;
  std::function<void(const db::Value&, const db::Value&)> Proc2;
};

// One entry of the screen registry. Captions are kept byte for byte, with
// their leading, trailing and double blanks.
struct TScreen_List {
  std::string Key;
  std::string ScreenNameE;
  std::string ScreenNameA;

  friend bool operator==(const TScreen_List&, const TScreen_List&) = default;
};

using ProcedureV = std::function<void(const db::Value&, const db::Value&)>;

// The firm and fiscal-year dialog as screens that need a current firm and
// year open it: shows the dialog and calls `chosen` once a firm and year
// were chosen (never on Cancel).
using FirmYearDialog = std::function<void(std::function<void()> chosen)>;

class TUniMainModule;

// The forms of the database's life, which live in the shell: the
// new-connection wizard the connection manager offers (in the reading order
// `mode`), and the upgrade form the session module shows before an upgrade
// (`then` hears whether the upgrade succeeded).
using ConnectionWizard = std::function<void(TUniMainModule& module, BiDiMode mode)>;
using UpgradeForm = std::function<void(TUniMainModule& module, std::function<void(bool ok)> then)>;

// Shows an error text in the caller's session (the message routine of the
// session's main form). An empty hook shows nothing.
using ShowErrorHook = std::function<void(const std::string&)>;

// "The specified procedure [" + name + "] not registered."
std::string NotRegisteredText(std::string_view name);

// The three registries together. The process has one (ProcessRegistries());
// tests build their own.
class TRegistries {
public:
  // Appends an entry. Throws std::logic_error after freeze().
  void registerProc(std::string_view name, std::function<void()> procedure);
  void registerProcV(std::string_view name, ProcedureV procedure);
  void addScreen(std::string_view key, std::string_view englishCaption, std::string_view arabicCaption);
  // The catalogue tables of a registered screen, for the catalogue walk.
  void addCatalogue(std::string_view owner, std::string_view name, std::span<const MsgItem> items);
  // The dialog that screens needing a firm and year open first.
  void setFirmYearDialog(FirmYearDialog dialog);
  void setConnectionWizard(ConnectionWizard wizard);
  void setUpgradeForm(UpgradeForm form);

  // Refuses every later registration.
  void freeze();
  bool isFrozen() const;

  // The procedure of the first entry whose name equals `name` ignoring the
  // case of A-Z; std::nullopt when there is none.
  std::optional<std::function<void()>> findProc(std::string_view name) const;
  std::optional<ProcedureV> findProcV(std::string_view name) const;
  // The first entry whose key equals `key` exactly.
  std::optional<TScreen_List> findScreen(std::string_view key) const;

  // Copies in registration order.
  std::vector<TScreen_List> screens() const;
  std::vector<std::string> procNames() const;
  std::vector<std::string> procVNames() const;
  CatalogueList catalogues() const;
  FirmYearDialog firmYearDialog() const;
  ConnectionWizard connectionWizard() const;
  UpgradeForm upgradeForm() const;

private:
  void requireOpen() const;  // caller holds the unique lock

  mutable std::shared_mutex mutex_;
  bool frozen_ = false;
  std::vector<ProcListItemRec> procs_;
  std::vector<ProcListItemRec2> procsV_;
  std::vector<TScreen_List> screens_;
  CatalogueList catalogues_;
  FirmYearDialog firmYearDialog_;
  ConnectionWizard connectionWizard_;
  UpgradeForm upgradeForm_;
};

// The process's registries, alive until the process ends.
TRegistries& ProcessRegistries();

// Registration into the process's registries (start-up thread only).
void RegisterProc(std::string_view name, std::function<void()> procedure);
void RegisterProcV(std::string_view name, ProcedureV procedure);
void AddScreen(std::string_view key, std::string_view englishCaption, std::string_view arabicCaption);
// Called by main() after the last registration and before serving.
void FreezeRegistries();

// Runs the first registered procedure whose name equals `name` ignoring the
// case of A-Z, in the calling thread. When none is registered, hands
// NotRegisteredText(name) to `showError` and returns false; the caller's
// event goes on. Exceptions of the procedure (an abandoned event) pass through.
bool CallProc(const TRegistries& registries, std::string_view name, const ShowErrorHook& showError);
bool CallProc(std::string_view name, const ShowErrorHook& showError);

// The same over the registry of two-argument procedures; the values are
// passed in their order (for "DoRebuild": firm, then fiscal year).
bool CallProcV(const TRegistries& registries, std::string_view name, const db::Value& first,
               const db::Value& second, const ShowErrorHook& showError);
bool CallProcV(std::string_view name, const db::Value& first, const db::Value& second,
               const ShowErrorHook& showError);

// The caption of the screen whose key equals `key` exactly: the Arabic one
// when `isArabic`, else the English one; empty for an unknown key.
std::string GetScreenName(const TRegistries& registries, std::string_view key, bool isArabic);
std::string GetScreenName(std::string_view key, bool isArabic);
