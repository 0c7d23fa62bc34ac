// Screen rights: the decision with and without a logged-in user, the refusal
// texts, the user and rights texts and their round trip, refused names, and
// the administration mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Registrations.h"
#include "core/session/Rights.h"

namespace {

// The positive id is what makes this a logged-in user for HasRight; a default user and one with id
// -1 are denied everything.
TzSecUserInfo loggedInUser() {
  TzSecUserInfo user;
  user.User_id = 2;
  user.User_name = "admin";
  user.Parent_ID = 1;
  return user;
}

// The flags come in the order of the rights text: open, add, edit, delete. The captions stay
// unset, so a test that compares whole entries has to fill them in or clear them on the other
// side.
TzSecUsersFormPreviliges entry(std::string key, bool open, bool add, bool edit, bool del) {
  TzSecUsersFormPreviliges e;
  e.ScreenKey = std::move(key);
  e.CanOperate = open;
  e.CanAdd = add;
  e.CanEdit = edit;
  e.CanDel = del;
  return e;
}

// ---- HasRight ----------------------------------------------------------------------

TEST(CoreHasRight, FollowsTheFirstEntryOfTheExactKey) {
  TRegistries registries;
  RegisterAllScreens(registries);
  // The rights are read from text so that the duplicate Doc_List entry goes through the reader
  // too. Its first entry denies Open and its second grants it, so the expected false proves that
  // the first one decides.
  const std::vector<TzSecUsersFormPreviliges> rights =
      TextToRights("0|2|admin|1|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE",
                   "Acc_Tree|TRUE|FALSE|TRUE|FALSE|Doc_List|FALSE|TRUE|TRUE|TRUE|Doc_List|TRUE|TRUE|TRUE|TRUE",
                   registries, false)
          .rights;
  const TzSecUserInfo user = loggedInUser();

  struct Case {
    const char* label;
    const char* key;
    const char* action;
    bool expected;
  } cases[] = {
      {"open as written", "Acc_Tree", "Open", true},
      {"add in lower case", "Acc_Tree", "add", false},
      {"edit in upper case", "Acc_Tree", "EDIT", true},
      {"delete", "Acc_Tree", "Delete", false},
      {"unknown action", "Acc_Tree", "Print", false},
      {"empty action", "Acc_Tree", "", false},
      {"key in another case is not mentioned, so allowed", "acc_tree", "Add", true},
      {"key the rights do not mention", "Journal_Edit", "Delete", true},
      {"first of two entries of one key wins", "Doc_List", "Open", false},
      {"first entry's add", "Doc_List", "Add", true},
  };
  // Actions match in any case, keys only as written. An unlisted key is allowed, which is why
  // "acc_tree" may add although "Acc_Tree" may not. For a listed key, an action HasRight does not
  // know is refused.
  for (const Case& c : cases) EXPECT_EQ(HasRight(user, rights, c.key, c.action), c.expected) << c.label;
}

// The login check outranks the table: neither a granted key nor the rule that unmentioned keys are
// allowed helps a user who is not logged in.
TEST(CoreHasRight, DeniesEverythingWithoutALoggedInUser) {
  const std::vector<TzSecUsersFormPreviliges> rights = {entry("Acc_Tree", true, true, true, true)};
  TzSecUserInfo noUser;                 // a new session
  TzSecUserInfo negative = loggedInUser();
  negative.User_id = -1;

  struct Case {
    const char* label;
    const TzSecUserInfo* user;
    std::vector<TzSecUsersFormPreviliges> rights;
    const char* key;
    const char* action;
  } cases[] = {
      {"granted key", &noUser, rights, "Acc_Tree", "Open"},
      {"key the rights do not mention", &noUser, rights, "Doc_List", "Open"},
      {"empty rights table", &noUser, {}, "Acc_Tree", "Edit"},
      {"negative user id", &negative, rights, "Acc_Tree", "Open"},
  };
  for (const Case& c : cases) EXPECT_FALSE(HasRight(*c.user, c.rights, c.key, c.action)) << c.label;

  // The same rights with a user logged in.
  EXPECT_TRUE(HasRight(loggedInUser(), rights, "Acc_Tree", "Open"));
  // The same empty table refused this action above, so the missing user, not the missing entry,
  // was the reason.
  EXPECT_TRUE(HasRight(loggedInUser(), {}, "Acc_Tree", "Edit"));
}

// The refusal object selects both the right to look up and the pair of texts to choose from. With
// the entry below, add and delete give a text while edit and open give nullopt, unless no user is
// logged in.
TEST(CoreRefusalText, GivesTheSessionLanguageTextOnlyWhenRefused) {
  const std::vector<TzSecUsersFormPreviliges> rights = {entry("Journal_Edit", true, false, true, false)};
  const TzSecUserInfo user = loggedInUser();
  const TzSecUserInfo noUser;

  struct Case {
    const char* label;
    const TzSecUserInfo* user;
    const RightRefusal* refusal;
    bool isArabic;
    const char* expected;  // nullptr: allowed
  } cases[] = {
      {"add refused, English", &user, &AddRefusal, false, "Sorry, you are not permitted to add."},
      {"add refused, Arabic", &user, &AddRefusal, true, "عفواً ، ليس لديك صلاحية الإضافة."},
      {"delete refused, English", &user, &DeleteRefusal, false, "Sorry, you are not permitted to delete."},
      {"delete refused, Arabic", &user, &DeleteRefusal, true, "عفواً ، ليس لديك صلاحية الإلغاء"},
      {"edit allowed", &user, &EditRefusal, false, nullptr},
      {"open allowed", &user, &OpenRefusal, true, nullptr},
      {"open without a user, English", &noUser, &OpenRefusal, false, "You do not have permission to do this task"},
      {"edit without a user, Arabic", &noUser, &EditRefusal, true, "عفواً ، ليس لديك صلاحية التعديل."},
  };
  for (const Case& c : cases) {
    // Texts are compared character for character, so punctuation counts: the English open text and
    // the Arabic delete text end without a full stop, unlike the others here.
    const std::optional<std::string> text = RefusalText(*c.user, rights, "Journal_Edit", *c.refusal, c.isArabic);
    if (c.expected)
      EXPECT_EQ(text, std::optional<std::string>(c.expected)) << c.label;
    else
      EXPECT_EQ(text, std::nullopt) << c.label;
  }
}

// ---- Texts -------------------------------------------------------------------------

TEST(CoreRightsToText, WritesTheUserAndTheEntriesInOrder) {
  TzSecUserInfo user;
  user.User_id = 7;
  user.User_name = "sara";
  user.Parent_ID = 3;
  // Sets the first and the last of the six administration flags, so the user text must end in
  // TRUE, four times FALSE, then TRUE. A shifted or reversed order would be noticed.
  user.secUser.CanAddGroup = true;
  user.secUser.CanViewUserLog = true;

  struct Case {
    const char* label;
    bool isCustomer;
    std::vector<TzSecUsersFormPreviliges> rights;
    const char* userText;
    const char* rightsText;
  } cases[] = {
      {"no entries", false, {}, "0|7|sara|3|TRUE|FALSE|FALSE|FALSE|FALSE|TRUE", ""},
      {"one entry", false, {entry("Acc_Tree", true, false, true, false)},
       "0|7|sara|3|TRUE|FALSE|FALSE|FALSE|FALSE|TRUE", "Acc_Tree|TRUE|FALSE|TRUE|FALSE"},
      {"two entries, customer flag",
       true,
       {entry("Acc_Tree", true, false, true, false), entry("Doc_List", false, false, false, true)},
       "-1|7|sara|3|TRUE|FALSE|FALSE|FALSE|FALSE|TRUE",
       "Acc_Tree|TRUE|FALSE|TRUE|FALSE|Doc_List|FALSE|FALSE|FALSE|TRUE"},
  };
  for (const Case& c : cases) {
    // The flag becomes the first field of the user text, written as -1 for true and 0 for false,
    // not as TRUE or FALSE like the rights.
    user.ISCustomer = c.isCustomer;
    const RightsTexts texts = RightsToText(user, c.rights);
    EXPECT_EQ(texts.userText, c.userText) << c.label;
    EXPECT_EQ(texts.rightsText, c.rightsText) << c.label;
  }
}

// Whatever RightsToText accepts must come back unchanged from TextToRights: blanks around a name,
// an empty name, negative ids and keys the registry does not have. A case without entries cannot
// be listed here, because its empty text reads back as all screens.
TEST(CoreRightsToText, RoundTripsThroughTextToRights) {
  TRegistries registries;
  RegisterAllScreens(registries);

  auto user = [](bool customer, int32_t id, std::string name, int32_t group, int32_t mask) {
    TzSecUserInfo u;
    u.ISCustomer = customer;
    u.User_id = id;
    u.User_name = std::move(name);
    u.Parent_ID = group;
    // Fills the six flags from one number. The mixed case passes 1 + 8 + 32 = 41, which sets add
    // group, delete user and view user log.
    DecodeAdminRights(mask, u);
    return u;
  };
  struct Case {
    const char* label;
    TzSecUserInfo user;
    std::vector<TzSecUsersFormPreviliges> rights;
  } cases[] = {
      {"plain user", user(false, 2, "admin", 1, 63), {entry("Acc_Tree", true, false, true, false)}},
      {"Arabic name, mixed admin rights", user(false, 15, "محمد عبد الله", 4, 1 + 8 + 32),
       {entry("Journal_Edit", false, true, false, true), entry("Rep_403", true, true, false, false),
        entry("Mail_Sender", false, false, false, false)}},
      {"customer flag", user(true, 9, "o'neil@corp.example", 0, 0), {entry("Rep_400", false, false, false, false)}},
      {"empty name, key no longer registered", user(false, 3, "", 1, 16), {entry("Old_Screen", true, true, true, true)}},
      {"blanks around the name", user(false, 4, "  two  blanks  ", 1, 2), {entry("Doc_List", false, true, true, false)}},
      {"negative ids", user(false, -5, "x", -1, 4), {entry("Doc_List", true, false, false, false)}},
  };
  for (const Case& c : cases) {
    const RightsTexts texts = RightsToText(c.user, c.rights);
    const UserAndRights back = TextToRights(texts.userText, texts.rightsText, registries, false);
    EXPECT_EQ(back.user, c.user) << c.label;
    // Stops on a different count, as the loop below indexes both vectors with the same i.
    ASSERT_EQ(back.rights.size(), c.rights.size()) << c.label;
    for (size_t i = 0; i < c.rights.size(); ++i) {
      const TzSecUsersFormPreviliges& got = back.rights[i];
      const TzSecUsersFormPreviliges& want = c.rights[i];
      // Entries are compared by key and rights instead of as a whole, because reading fills the
      // captions from the registry while the entries written here have none.
      EXPECT_EQ(got.ScreenKey, want.ScreenKey) << c.label;
      EXPECT_EQ((std::vector<bool>{got.CanOperate, got.CanAdd, got.CanEdit, got.CanDel}),
                (std::vector<bool>{want.CanOperate, want.CanAdd, want.CanEdit, want.CanDel}))
          << c.label << " " << want.ScreenKey;
    }
  }
}

// No entries write an empty rights text, which reads back as every screen
// with every right: the same decisions, since an unmentioned key is allowed.
TEST(CoreRightsToText, NoEntriesReadBackAsEveryScreenAllowed) {
  TRegistries registries;
  RegisterAllScreens(registries);
  TzSecUserInfo user = loggedInUser();
  // The customer flag and a single administration bit are set so that the user half is seen to
  // survive, although the rights half comes back in another form.
  user.ISCustomer = true;
  DecodeAdminRights(8, user);

  const RightsTexts texts = RightsToText(user, {});
  const UserAndRights back = TextToRights(texts.userText, texts.rightsText, registries, false);
  EXPECT_EQ(back.user, user);
  EXPECT_EQ(back.rights.size(), registries.screens().size());
  for (const TzSecUsersFormPreviliges& e : back.rights)
    EXPECT_TRUE(e.CanOperate && e.CanAdd && e.CanEdit && e.CanDel) << e.ScreenKey;
}

// The bar separates the fields, so a name containing one would shift all that follow: "ali|admin"
// would read back as the name "ali" with "admin" in the place of the group, giving group 0.
// Control characters are refused in names and keys alike. An empty key is refused too, whereas an
// empty name is allowed.
TEST(CoreRightsToText, RefusesNamesAndKeysThatWouldBreakTheText) {
  struct Case {
    const char* label;
    // Has to be a std::string, since a plain character pointer would end at the NUL and the case
    // would test the valid name "ali".
    std::string name;
    std::string key;
  } cases[] = {
      {"bar in the name", "ali|admin", "Acc_Tree"},
      {"name that is a bar", "|", "Acc_Tree"},
      {"tab in the name", "ali\tadmin", "Acc_Tree"},
      {"line break in the name", "ali\r\nadmin", "Acc_Tree"},
      {"NUL in the name", std::string("ali\0x", 5), "Acc_Tree"},
      {"DEL in the name", "ali\x7f", "Acc_Tree"},
      {"C1 control (U+0085) in the name", "ali\xC2\x85", "Acc_Tree"},
      {"bar in a key", "ali", "Acc|Tree"},
      {"empty key", "ali", ""},
      {"line break in a key", "ali", "Acc_Tree\n"},
  };
  for (const Case& c : cases) {
    // Each case spoils either the name or the key and keeps the other valid, so the exception has
    // one possible cause.
    TzSecUserInfo user = loggedInUser();
    user.User_name = c.name;
    const std::vector<TzSecUsersFormPreviliges> rights = {entry(c.key, true, true, true, true)};
    EXPECT_THROW(RightsToText(user, rights), std::invalid_argument) << c.label;
  }
}

// In UTF-8 the C1 controls U+0080 to U+009F are the byte C2 followed by 80 to 9F, and the same
// lead byte also starts printable characters. The check must therefore look at the second byte: C2
// A9 passes, C2 9F does not.
TEST(CoreIsValidSecName, AcceptsOrdinaryNames) {
  struct Case {
    const char* label;
    std::string name;
    bool expected;
  } cases[] = {
      {"Latin", "admin", true},
      {"Arabic", "محمد عبد الله", true},
      {"apostrophe and at sign", "o'neil@corp.example", true},
      {"empty", "", true},
      {"letter with a C2 lead byte (U+00A9)", "\xC2\xA9 corp", true},
      {"bar", "a|b", false},
      {"escape", "a\x1b", false},
      {"U+009F", "\xC2\x9F", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidSecName(c.name), c.expected) << c.label;
}

// Reading never fails on odd input: missing fields and non-numeric ids become 0, empty or false. A
// right counts only when its field is TRUE in any case, so "no" is false, and the first case gives
// 1 + 2 + 16 = 19. The customer flag accepts -1 as well as True.
TEST(CoreTextToRights, ReadsTheUserTextFieldByField) {
  TRegistries registries;
  struct Case {
    const char* label;
    const char* userText;
    bool customer;
    int32_t id;
    const char* name;
    int32_t group;
    int32_t mask;  // the six rights as EncodeAdminRights gives them
  } cases[] = {
      {"customer -1, rights in any case", "-1|5|x|2|true|TRUE|false|FALSE|TrUe|no", true, 5, "x", 2, 1 + 2 + 16},
      {"customer True", "True|5|x|2|FALSE|FALSE|FALSE|FALSE|FALSE|TRUE", true, 5, "x", 2, 32},
      {"customer false text", "false|5|x|2", false, 5, "x", 2, 0},
      {"numbers that are not numbers", "0|abc|n|zz|TRUE", false, 0, "n", 0, 1},
      {"missing fields", "0|12", false, 12, "", 0, 0},
      {"empty", "", false, 0, "", 0, 0},
      {"empty name between bars", "0|3||1|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE", false, 3, "", 1, 63},
  };
  for (const Case& c : cases) {
    // Only the user half is looked at. The rights text names an unregistered key, so the empty
    // registry is enough here.
    const TzSecUserInfo user = TextToRights(c.userText, "x|TRUE|TRUE|TRUE|TRUE", registries, false).user;
    EXPECT_EQ(user.ISCustomer, c.customer) << c.label;
    EXPECT_EQ(user.User_id, c.id) << c.label;
    EXPECT_EQ(user.User_name, c.name) << c.label;
    EXPECT_EQ(user.Parent_ID, c.group) << c.label;
    EXPECT_EQ(EncodeAdminRights(user), c.mask) << c.label;
  }
}

// An entry takes five fields, and those missing at the end count as false, so "Acc_Tree|TRUE" may
// open and nothing else. A bar left over at the end starts no further entry. A text that is just a
// bar yields no entries, unlike the empty text, which grants all registered screens.
TEST(CoreTextToRights, ReadsEntriesUntilNothingOrOneBarIsLeft) {
  TRegistries registries;
  RegisterAllScreens(registries);
  struct Case {
    const char* label;
    const char* rightsText;
    std::vector<TzSecUsersFormPreviliges> expected;  // keys and rights only
  } cases[] = {
      {"two entries", "Acc_Tree|TRUE|FALSE|true|FALSE|Doc_List|FALSE|yes|FALSE|TRUE",
       {entry("Acc_Tree", true, false, true, false), entry("Doc_List", false, false, false, true)}},
      {"trailing bar", "Acc_Tree|TRUE|TRUE|TRUE|TRUE|", {entry("Acc_Tree", true, true, true, true)}},
      {"only a bar", "|", {}},
      {"cut short", "Acc_Tree|TRUE", {entry("Acc_Tree", true, false, false, false)}},
  };
  for (const Case& c : cases) {
    const std::vector<TzSecUsersFormPreviliges> rights = TextToRights("0|2|a|1", c.rightsText, registries, false).rights;
    ASSERT_EQ(rights.size(), c.expected.size()) << c.label;
    for (size_t i = 0; i < rights.size(); ++i) {
      // Works on a copy whose captions are cleared, because both keys are registered and the
      // reader has filled the captions in, while the expected entries have none.
      TzSecUsersFormPreviliges got = rights[i];
      got.ScreenNameA.clear();
      got.ScreenNameE.clear();
      EXPECT_EQ(got, c.expected[i]) << c.label << " entry " << i;
    }
  }
}

TEST(CoreTextToRights, TakesCaptionsFromTheRegistryInTheSessionLanguage) {
  TRegistries registries;
  RegisterAllScreens(registries);
  struct Case {
    const char* label;
    const char* key;
    bool isArabic;
    const char* caption;
  } cases[] = {
      {"English session", "Doc_List", false, "Setup Documents List"},
      {"Arabic session", "Doc_List", true, "إعداد قائمة أنواع المستندات"},
      {"key no longer registered", "Old_Screen", true, ""},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(c.key) + "|TRUE|TRUE|TRUE|TRUE";
    const std::vector<TzSecUsersFormPreviliges> rights = TextToRights("0|2|a|1", text, registries, c.isArabic).rights;
    ASSERT_EQ(rights.size(), 1u) << c.label;
    // Both caption fields receive the text of the session language, so in an English session
    // ScreenNameA holds the English caption as well. A key the registry does not know keeps its
    // rights and gets empty captions.
    EXPECT_EQ(rights[0].ScreenNameA, c.caption) << c.label;
    EXPECT_EQ(rights[0].ScreenNameE, c.caption) << c.label;
  }
}

TEST(CoreTextToRights, EmptyRightsTextGrantsEveryRegisteredScreen) {
  TRegistries registries;
  RegisterAllScreens(registries);
  const std::vector<TScreen_List> screens = registries.screens();
  // The session is Arabic, yet each entry is expected to carry the Arabic and the English caption
  // side by side. This differs from entries read out of a text, where one caption fills both
  // fields.
  const std::vector<TzSecUsersFormPreviliges> rights = TextToRights("0|2|a|1", "", registries, true).rights;

  ASSERT_EQ(rights.size(), screens.size());
  // Comparing by index also requires the entries to follow the order of the registry.
  for (size_t i = 0; i < screens.size(); ++i) {
    TzSecUsersFormPreviliges expected = entry(screens[i].Key, true, true, true, true);
    expected.ScreenNameA = screens[i].ScreenNameA;
    expected.ScreenNameE = screens[i].ScreenNameE;
    EXPECT_EQ(rights[i], expected) << screens[i].Key;
  }
  // The keys without a form are listed too, for the rights grid.
  const auto mail = std::find_if(rights.begin(), rights.end(),
                                 [](const TzSecUsersFormPreviliges& e) { return e.ScreenKey == "Mail_Sender"; });
  // Guards the two lines below, which dereference the iterator.
  ASSERT_NE(mail, rights.end());
  EXPECT_EQ(mail->ScreenNameE, "Mail Sender");
  EXPECT_EQ(mail->ScreenNameA, "مرسل الرسائل");
}

// ---- Administration mask -----------------------------------------------------------

TEST(CoreAdminRights, DecodeAndEncodeTheSixBits) {
  struct Case {
    const char* label;
    int32_t mask;
    // The values are positional, from add group to view user log in the order of the bits, so
    // reordering the struct's members would change what these rows mean.
    TzSecUsersPreviliges expected;
    // Kept apart from the mask because the two differ as soon as the mask has a bit above 32.
    int32_t encoded;
  } cases[] = {
      {"none", 0, {}, 0},
      {"add group", 1, {true, false, false, false, false, false}, 1},
      {"delete group", 2, {false, true, false, false, false, false}, 2},
      {"add user", 4, {false, false, true, false, false, false}, 4},
      {"delete user", 8, {false, false, false, true, false, false}, 8},
      {"edit rights", 16, {false, false, false, false, true, false}, 16},
      {"view user log", 32, {false, false, false, false, false, true}, 32},
      {"add group, add user, edit rights", 21, {true, false, true, false, true, false}, 21},
      {"all six", 63, {true, true, true, true, true, true}, 63},
      {"new database's administrators", 4095, {true, true, true, true, true, true}, 63},
      {"higher bit only", 64, {}, 0},
  };
  for (const Case& c : cases) {
    TzSecUserInfo user = loggedInUser();
    user.secUser = {true, true, true, true, true, true};  // every bit is written, not only the set ones
    DecodeAdminRights(c.mask, user);
    EXPECT_EQ(user.secUser, c.expected) << c.label;
    // Encodes the user that was just decoded, so the pair of calls is tested as a round trip
    // within the six bits.
    EXPECT_EQ(EncodeAdminRights(user), c.encoded) << c.label;
  }
}

}  // namespace
