// The administrator's "encrypt-secret" command.
#include "platform/secrets/EncryptSecretCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/secrets/SecretKey.h"
#include "platform/secrets/StoredSecret.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the command with string streams in place of the console and checks its exit code, output
// and error text. A success returns 0 and prints one sealed line, which is opened again with the
// key from the same folder; a failure returns 1, prints nothing to the output and explains itself
// on the error stream without showing the value.
TEST(EncryptSecretCommand, PrintsASealedLineThatOpensToTheInput) {
  struct Case {
    const char* label;
    std::string input;
    std::string value;
  };
  const Case cases[] = {
      {"one line", "s3cret\n", "s3cret"},
      {"Windows line break", "s3cret\r\n", "s3cret"},
      {"no line break at the end", "s3cret", "s3cret"},
      {"only the first line", "first\nsecond\n", "first"},
      {"inner spaces kept", " a b \n", " a b "},
      {"empty line", "\n", ""},
      {"Arabic", "كلمة السر\n", "كلمة السر"},
  };
  testsupport::TempDir home;
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(secrets::encryptSecretCommand(home.path(), in, out, err), 0) << c.label << ": " << err.str();
    EXPECT_EQ(err.str(), "") << c.label;
    const std::string printed = out.str();
    ASSERT_TRUE(printed.ends_with("\n")) << c.label;
    const std::string stored = printed.substr(0, printed.size() - 1);
    EXPECT_EQ(stored.find('\n'), std::string::npos) << c.label;
    // Loaded after the command has run, from the folder it was given, so opening succeeds if the
    // command sealed under the key kept there.
    const auto key = secrets::SecretKey::loadOrCreate(home.path());
    EXPECT_EQ(secrets::open(key, stored), c.value) << c.label;
  }
}

TEST(EncryptSecretCommand, FailuresGoToErrWithoutTheValue) {
  testsupport::TempDir home;
  struct Case {
    const char* label;
    std::filesystem::path programFolder;
    std::string input;
  };
  // Input with no line at all is an error, unlike the lone line break in the test above, which
  // seals an empty value.
  const Case cases[] = {
      {"no input at all", home.path(), ""},
      {"program folder missing", home.path() / "absent", "topsecret\n"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(secrets::encryptSecretCommand(c.programFolder, in, out, err), 1) << c.label;
    EXPECT_EQ(out.str(), "") << c.label;
    EXPECT_TRUE(err.str().starts_with("encrypt-secret: ")) << c.label << ": " << err.str();
    EXPECT_EQ(err.str().find("topsecret"), std::string::npos) << c.label;
  }
}

}  // namespace
