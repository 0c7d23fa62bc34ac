// Screen rights, rights texts and the administration mask; see Rights.h.
#include "core/session/Rights.h"

#include <stdexcept>

#include "components/Utils.h"

namespace {

// Writing and reading share this one separator, and IsValidSecName refuses the same character in
// names.
constexpr std::string_view kSeparator = "|";

// Changes only the 26 ASCII letters, whatever the locale, and leaves the bytes of UTF-8 letters
// alone.
std::string upperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

const char* boolText(bool value) { return value ? "TRUE" : "FALSE"; }

// "-1" and "True" (any case) are true; "0", "False" and anything else false.
bool customerFlag(std::string_view text) { return text == "-1" || TextToBool(text); }

}  // namespace

// ---- Deciding ------------------------------------------------------------------

bool IsUserLoggedIn(const TzSecUserInfo& user) { return user.User_id > 0; }

// Login is tested first, then the first entry with the screen's key decides, so a later duplicate
// has no effect. Keys must match exactly, while the action may be in any letter case.
bool HasRight(const TzSecUserInfo& user, std::span<const TzSecUsersFormPreviliges> rights,
              std::string_view screenKey, std::string_view action) {
  if (!IsUserLoggedIn(user)) return false;
  for (const TzSecUsersFormPreviliges& entry : rights) {
    if (entry.ScreenKey != screenKey) continue;
    const std::string upper = upperAscii(action);
    if (upper == "OPEN") return entry.CanOperate;
    if (upper == "ADD") return entry.CanAdd;
    if (upper == "EDIT") return entry.CanEdit;
    if (upper == "DELETE") return entry.CanDel;
    // An action other than the four is refused on a listed screen.
    return false;
  }
  // Reached when no entry has the key: the list restricts only the screens it names.
  return true;
}

// Nullopt means allowed. The action tested comes from the refusal itself, so the text and the
// right it speaks of stay together.
std::optional<std::string> RefusalText(const TzSecUserInfo& user, std::span<const TzSecUsersFormPreviliges> rights,
                                       std::string_view screenKey, const RightRefusal& refusal, bool isArabic) {
  if (HasRight(user, rights, screenKey, refusal.action)) return std::nullopt;
  return std::string(isArabic ? refusal.arabic : refusal.english);
}

// ---- Names -----------------------------------------------------------------------

bool IsValidSecName(std::string_view name) {
  // An empty name passes here, so RightsToText tests screen keys for emptiness on its own.
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F || name[i] == '|') return false;
    // U+0080..U+009F are written as C2 80..C2 9F.
    if (byte == 0xC2 && i + 1 < name.size()) {
      // Only the second byte tells these controls from printable characters: C2 85 is refused,
      // while C2 A0, the no-break space, passes.
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

// ---- Texts -----------------------------------------------------------------------

RightsTexts RightsToText(const TzSecUserInfo& user, std::span<const TzSecUsersFormPreviliges> rights) {
  // All names are checked before any text is built. A name such as "a|b" would otherwise read back
  // as two fields and shift the parent number and every right after it.
  if (!IsValidSecName(user.User_name))
    throw std::invalid_argument("user name holds \"|\" or a control character");
  for (const TzSecUsersFormPreviliges& entry : rights)
    // An empty first key would read back as a separator.
    if (entry.ScreenKey.empty() || !IsValidSecName(entry.ScreenKey))
      throw std::invalid_argument("screen key is empty or holds \"|\" or a control character");

  RightsTexts texts;
  std::string& head = texts.userText;
  // Fields have no labels, so their order is the format and must match the reads in TextToRights.
  // Customer 7 named "ab" with parent 2 starts "-1|7|ab|2|", followed by six TRUE or FALSE words.
  head += user.ISCustomer ? "-1" : "0";
  head += kSeparator;
  head += std::to_string(user.User_id);
  head += kSeparator;
  head += user.User_name;
  head += kSeparator;
  head += std::to_string(user.Parent_ID);
  for (bool right : {user.secUser.CanAddGroup, user.secUser.CanDelGroup, user.secUser.CanAddUser,
                     user.secUser.CanDelUser, user.secUser.CanEditPerm, user.secUser.CanViewUserLog}) {
    head += kSeparator;
    head += boolText(right);
  }

  std::string& list = texts.rightsText;
  for (const TzSecUsersFormPreviliges& entry : rights) {
    // Separators stand only between fields, so an entry is five fields such as
    // "Items|TRUE|FALSE|TRUE|FALSE" and the next key follows after one more separator.
    if (!list.empty()) list += kSeparator;
    list += entry.ScreenKey;
    for (bool right : {entry.CanOperate, entry.CanAdd, entry.CanEdit, entry.CanDel}) {
      list += kSeparator;
      list += boolText(right);
    }
  }
  return texts;
}

UserAndRights TextToRights(std::string_view userText, std::string_view rightsText, const TRegistries& registries,
                           bool isArabic) {
  UserAndRights result;
  TzSecUserInfo& user = result.user;
  // A working copy, because each token read is taken off its front; the order of the calls below
  // therefore decides which field gets which value.
  std::string head(userText);
  user.ISCustomer = customerFlag(GetToken(head, kSeparator));
  user.User_id = GetTokenInt(head, kSeparator);
  user.User_name = GetToken(head, kSeparator);
  user.Parent_ID = GetTokenInt(head, kSeparator);
  user.secUser.CanAddGroup = GetTokenBool(head, kSeparator);
  user.secUser.CanDelGroup = GetTokenBool(head, kSeparator);
  user.secUser.CanAddUser = GetTokenBool(head, kSeparator);
  user.secUser.CanDelUser = GetTokenBool(head, kSeparator);
  user.secUser.CanEditPerm = GetTokenBool(head, kSeparator);
  user.secUser.CanViewUserLog = GetTokenBool(head, kSeparator);

  // An empty text stands for full rights: every registered screen gets an entry with all four
  // rights, and here both captions are filled in their own language.
  if (rightsText.empty()) {
    for (const TScreen_List& screen : registries.screens()) {
      TzSecUsersFormPreviliges entry;
      entry.ScreenKey = screen.Key;
      entry.ScreenNameA = screen.ScreenNameA;
      entry.ScreenNameE = screen.ScreenNameE;
      entry.CanOperate = entry.CanAdd = entry.CanEdit = entry.CanDel = true;
      result.rights.push_back(std::move(entry));
    }
    return result;
  }

  // Every pass takes at least one byte off the text, so the loop ends.
  std::string rest(rightsText);
  // A lone separator left at the end also stops the loop, so it does not produce an entry with an
  // empty key.
  while (!rest.empty() && rest != kSeparator) {
    TzSecUsersFormPreviliges entry;
    entry.ScreenKey = GetToken(rest, kSeparator);
    // Both captions come from the one session-language lookup.
    entry.ScreenNameA = GetScreenName(registries, entry.ScreenKey, isArabic);
    entry.ScreenNameE = entry.ScreenNameA;
    entry.CanOperate = GetTokenBool(rest, kSeparator);
    entry.CanAdd = GetTokenBool(rest, kSeparator);
    entry.CanEdit = GetTokenBool(rest, kSeparator);
    entry.CanDel = GetTokenBool(rest, kSeparator);
    result.rights.push_back(std::move(entry));
  }
  return result;
}

// Does the same with the process-wide registries; the other overload lets a caller supply its own.
UserAndRights TextToRights(std::string_view userText, std::string_view rightsText, bool isArabic) {
  return TextToRights(userText, rightsText, ProcessRegistries(), isArabic);
}

// ---- Administration mask -----------------------------------------------------------

void DecodeAdminRights(int32_t mask, TzSecUserInfo& user) {
  // One bit for each right, and all six are assigned, so no earlier right survives. Mask 37 is 32
  // + 4 + 1 and grants CanViewUserLog, CanAddUser and CanAddGroup; higher bits are ignored.
  TzSecUsersPreviliges& rights = user.secUser;
  rights.CanAddGroup = (mask & 1) != 0;
  rights.CanDelGroup = (mask & 2) != 0;
  rights.CanAddUser = (mask & 4) != 0;
  rights.CanDelUser = (mask & 8) != 0;
  rights.CanEditPerm = (mask & 16) != 0;
  rights.CanViewUserLog = (mask & 32) != 0;
}

// The bit values must stay the same as in DecodeAdminRights. The result lies between 0 and 63, so
// higher bits of a decoded mask do not come back: 64 + 5 returns as 5.
int32_t EncodeAdminRights(const TzSecUserInfo& user) {
  const TzSecUsersPreviliges& rights = user.secUser;
  return (rights.CanAddGroup ? 1 : 0) | (rights.CanDelGroup ? 2 : 0) | (rights.CanAddUser ? 4 : 0) |
         (rights.CanDelUser ? 8 : 0) | (rights.CanEditPerm ? 16 : 0) | (rights.CanViewUserLog ? 32 : 0);
}
