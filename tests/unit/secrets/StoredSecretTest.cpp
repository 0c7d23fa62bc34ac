// The stored-credentials key file, sealing, and reading the older stored forms.
#include "platform/secrets/StoredSecret.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/secrets/SecretKey.h"
#include "platform/secrets/Sodium.h"
#include "tests/support/TempDir.h"

namespace stored_secret_test {

namespace fs = std::filesystem;
using secrets::SecretKey;
using secrets::StoredForm;


// Tests stored credentials from the key file up. SecretKey::loadOrCreate must create one private
// key per program folder and reuse it, refusing files it cannot use; seal and open must then
// round-trip text under that key and reject changed values; readStoredSecret must tell sealed
// values from letter pairs and clear text. The helpers write files, read their modes, and take a
// sealed value apart into bytes and back so that single bytes can be altered.
void writeFile(const fs::path& p, const std::string& data) {
  std::ofstream f(p, std::ios::binary);
  f << data;
}

// Keeps the permission bits together with set-user, set-group and sticky, so an extra special bit
// also fails a comparison with 0600 or 0700. If stat fails, the zeroed structure yields mode 0.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The Base64 body of a sealed value as bytes, and back; lets a test damage it.
std::vector<unsigned char> boxOf(const std::string& sealed) {
  const std::string b64 = sealed.substr(secrets::sealedPrefix.size());
  // Decoded bytes take about three quarters of the Base64 length, so this buffer is large enough;
  // len then gives the real size.
  std::vector<unsigned char> bin(b64.size());
  std::size_t len = 0;
  // No characters are set to be ignored and no end pointer is passed, so the decoder reports an
  // error unless the whole text is valid Base64.
  EXPECT_EQ(sodium_base642bin(bin.data(), bin.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  bin.resize(len);
  return bin;
}

std::string sealedFromBox(const std::vector<unsigned char>& bin) {
  std::string out(sodium_base64_ENCODED_LEN(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bin.data(), bin.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating NUL, which must not become part of the stored text.
  out.resize(out.size() - 1);
  return std::string(secrets::sealedPrefix) + out;
}

// --- key file --------------------------------------------------------------

TEST(SecretKeyFile, CreatedPrivateAtFirstUseAndReusedAfter) {
  testsupport::TempDir home;
  const fs::path file = SecretKey::keyFilePath(home.path());
  EXPECT_EQ(file, home.path() / "private" / "secret.key");
  ASSERT_FALSE(fs::exists(file));

  // The first key lives only inside this lambda. The later open must therefore work with a key
  // read back from disk.
  const std::string sealed = [&] {
    const SecretKey first = SecretKey::loadOrCreate(home.path());
    return secrets::seal(first, "db-password");
  }();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(modeOf(home.path() / "private"), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
  const std::string bytesOnDisk = testsupport::ReadFile(file);
  EXPECT_EQ(bytesOnDisk.size(), SecretKey::size);
  // Only the key is left behind, no temporary file of its creation.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path() / "private"), fs::directory_iterator()), 1);

  const SecretKey second = SecretKey::loadOrCreate(home.path());
  EXPECT_EQ(testsupport::ReadFile(file), bytesOnDisk) << "the second load must not replace the key";
  EXPECT_EQ(secrets::open(second, sealed), "db-password");
}

TEST(SecretKeyFile, ModesHoldUnderAPermissiveUmask) {
  testsupport::TempDir home;
  // With a umask of 0 the system strips no permission bits, so the modes must come from the key
  // code itself. The umask belongs to the whole process and is put back before the checks.
  const mode_t old = ::umask(0);
  const SecretKey key = SecretKey::loadOrCreate(home.path());
  ::umask(old);
  EXPECT_EQ(modeOf(home.path() / "private"), 0700u);
  EXPECT_EQ(modeOf(SecretKey::keyFilePath(home.path())), 0600u);
}

TEST(SecretKeyFile, WrongSizeIsRefusedAndLeftAlone) {
  struct Case {
    const char* label;
    std::string content;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"one byte short", std::string(SecretKey::size - 1, 'k')},
      {"one byte long", std::string(SecretKey::size + 1, 'k')},
  };
  for (const auto& c : cases) {
    testsupport::TempDir home;
    fs::create_directory(home.path() / "private");
    const fs::path file = SecretKey::keyFilePath(home.path());
    writeFile(file, c.content);
    // A plain try block is used because the message matters too: it must name the file and its
    // actual size, such as "0 bytes" for the empty file.
    try {
      (void)SecretKey::loadOrCreate(home.path());
      ADD_FAILURE() << c.label << ": loaded a key file of the wrong size";
    } catch (const secrets::SecretError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(file.string()), std::string::npos) << c.label << ": " << what;
      EXPECT_NE(what.find(std::to_string(c.content.size()) + " bytes"), std::string::npos) << c.label << ": " << what;
    }
    // Replacing the key would make values already sealed under the old one impossible to open.
    EXPECT_EQ(testsupport::ReadFile(file), c.content) << c.label << ": a bad key file must not be overwritten";
  }
}

TEST(SecretKeyFile, UnusablePlacesAreRefused) {
  struct Case {
    const char* label;
    // Sets up the obstacle in a fresh folder; programFolder then picks the path handed to
    // loadOrCreate, which differs from that folder only in the first case.
    void (*prepare)(const fs::path& home);
    fs::path (*programFolder)(const fs::path& home);
  };
  const Case cases[] = {
      {"program folder missing", [](const fs::path&) {}, [](const fs::path& h) { return h / "absent"; }},
      {"private is a file", [](const fs::path& h) { writeFile(h / "private", "x"); },
       [](const fs::path& h) { return h; }},
      {"key file is a folder",
       [](const fs::path& h) { fs::create_directories(h / "private" / "secret.key"); },
       [](const fs::path& h) { return h; }},
  };
  for (const auto& c : cases) {
    testsupport::TempDir home;
    c.prepare(home.path());
    EXPECT_THROW((void)SecretKey::loadOrCreate(c.programFolder(home.path())), secrets::SecretError) << c.label;
  }
}

TEST(SecretKeyFile, ConcurrentFirstStartsAgreeOnOneKey) {
  testsupport::TempDir home;
  constexpr int threads = 8;
  // Sized before the threads start, so nothing is reallocated and each thread writes only its own
  // element without a lock.
  std::vector<std::string> sealed(threads);
  std::vector<std::string> errors(threads);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      // An exception that left the thread function would end the whole test program, so its text
      // is kept and checked after the join.
      try {
        const SecretKey key = SecretKey::loadOrCreate(home.path());
        sealed[i] = secrets::seal(key, "v" + std::to_string(i));
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (auto& t : pool) t.join();
  // This is the key that stayed on disk. A thread that had gone on with a different one would have
  // sealed a value that does not open here.
  const SecretKey key = SecretKey::loadOrCreate(home.path());
  for (int i = 0; i < threads; ++i) {
    EXPECT_EQ(errors[i], "") << "thread " << i;
    EXPECT_EQ(secrets::open(key, sealed[i]), "v" + std::to_string(i)) << "thread " << i << " used another key";
  }
}

TEST(SecretKeyFile, MovedFromKeyIsRefused) {
  testsupport::TempDir home;
  // Not const, since it is moved from below. The emptied key must refuse to seal, while the key
  // that took over its content still works.
  SecretKey key = SecretKey::loadOrCreate(home.path());
  const SecretKey taken = std::move(key);
  EXPECT_THROW((void)secrets::seal(key, "x"), secrets::SecretError);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(secrets::open(taken, secrets::seal(taken, "x")), "x");
}

// --- seal and open ---------------------------------------------------------

class Sealing : public ::testing::Test {
protected:
  // Must stay declared before key_, whose initialiser reads this path; members are initialised in
  // declaration order.
  testsupport::TempDir home_;
  SecretKey key_ = SecretKey::loadOrCreate(home_.path());
};

TEST_F(Sealing, RoundTrips) {
  struct Case {
    const char* label;
    std::string plain;
  };
  const Case cases[] = {
      {"empty", ""},
      {"ascii", "P@ssw0rd;Server=x"},
      {"Arabic UTF-8", "كلمة المرور السرية"},
      {"NUL and high bytes", std::string("a\0b\xFF", 4)},
      {"long", std::string(5000, 'z')},
      {"looks like letter pairs", "BGCGDG"},
      {"looks sealed", "enc1:AAAA"},
  };
  for (const auto& c : cases) {
    const std::string sealed = secrets::seal(key_, c.plain);
    EXPECT_TRUE(sealed.starts_with("enc1:")) << c.label;
    // Searching for an empty string succeeds at position 0, so the check would fail for the empty
    // case.
    if (!c.plain.empty()) {
      EXPECT_EQ(sealed.find(c.plain), std::string::npos) << c.label << ": plain text visible in the stored form";
    }
    EXPECT_EQ(secrets::open(key_, sealed), c.plain) << c.label;
  }
}

TEST_F(Sealing, StoredFormIsPaddedBase64OfNonceAndBox) {
  const std::string sealed = secrets::seal(key_, "abc");
  const std::string body = sealed.substr(5);
  EXPECT_EQ(body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(body.size() % 4, 0u);
  // For "abc" this is a 24-byte nonce, a 16-byte tag and 3 bytes of ciphertext, 43 in all, which
  // padded Base64 writes as 60 characters.
  EXPECT_EQ(boxOf(sealed).size(), crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + 3);
}

TEST_F(Sealing, SameValueSealsDifferentlyEachTime) {
  const std::string a = secrets::seal(key_, "same");
  const std::string b = secrets::seal(key_, "same");
  EXPECT_NE(a, b);
  const auto boxA = boxOf(a);
  const auto boxB = boxOf(b);
  ASSERT_GE(boxA.size(), crypto_secretbox_NONCEBYTES);
  ASSERT_GE(boxB.size(), crypto_secretbox_NONCEBYTES);
  // Compares just the leading nonce bytes. Under one key a repeated nonce repeats the keystream,
  // which would reveal how two sealed texts relate.
  EXPECT_FALSE(std::equal(boxA.begin(), boxA.begin() + crypto_secretbox_NONCEBYTES, boxB.begin()))
      << "nonce reused";
}

TEST_F(Sealing, DamagedOrForeignValuesAreRefused) {
  const std::string good = secrets::seal(key_, "the secret");
  const auto box = boxOf(good);
  // Works on a copy, so the cases do not add up. Position 0 falls in the nonce, 24 in the tag and
  // the last byte in the ciphertext.
  auto flipped = [&](std::size_t at) {
    auto b = box;
    b[at] ^= 0x01;
    return sealedFromBox(b);
  };
  // Encodes the shortened bytes afresh, so the Base64 is valid and the refusal has to come from
  // checking the box.
  auto cut = [&](std::size_t keep) { return sealedFromBox({box.begin(), box.begin() + keep}); };

  testsupport::TempDir otherHome;
  const SecretKey otherKey = SecretKey::loadOrCreate(otherHome.path());

  struct Case {
    const char* label;
    std::string stored;
  };
  // The box of this 10-character text has 50 bytes. Cut to 40 it has the shape of a sealed empty
  // text, yet its tag was made for the longer one and must not match; at 39 it cannot hold a nonce
  // and a tag. The Base64 form ends in one padding sign, which the mid-group case removes.
  const Case cases[] = {
      {"bit flipped in the nonce", flipped(0)},
      {"bit flipped in the tag", flipped(crypto_secretbox_NONCEBYTES)},
      {"bit flipped in the ciphertext", flipped(box.size() - 1)},
      {"last byte cut off", cut(box.size() - 1)},
      {"only nonce and tag", cut(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)},
      {"shorter than nonce and tag", cut(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES - 1)},
      {"Base64 text cut mid-group", good.substr(0, good.size() - 1)},
      {"not Base64", "enc1:!!!!not base64!!!!"},
      {"stray space", "enc1: " + good.substr(5)},
      {"empty body", "enc1:"},
      {"prefix missing", good.substr(5)},
      {"other prefix", "enc2:" + good.substr(5)},
      {"sealed under another key", secrets::seal(otherKey, "the secret")},
  };
  for (const auto& c : cases) EXPECT_EQ(secrets::open(key_, c.stored), std::nullopt) << c.label;
}

// --- reading the stored forms ---------------------------------------------

TEST_F(Sealing, ReadStoredSecretTellsTheFormsApart) {
  testsupport::TempDir otherHome;
  const SecretKey otherKey = SecretKey::loadOrCreate(otherHome.path());
  struct Case {
    const char* label;
    std::string stored;
    std::string value;
    StoredForm form;
    bool needsResave;
  };
  // "ABC" uses only pair letters but has an odd length, so it must be returned whole as clear
  // text; decoding it would drop a letter. Both older forms ask to be saved again. An unreadable
  // value does not, since its empty result would overwrite what is stored.
  const Case cases[] = {
      {"sealed", secrets::seal(key_, "pw1"), "pw1", StoredForm::Sealed, false},
      {"sealed Arabic", secrets::seal(key_, "سر"), "سر", StoredForm::Sealed, false},
      {"letter pairs", "BGCGDG", "abc", StoredForm::LetterPairs, true},
      {"clear text", "hunter2", "hunter2", StoredForm::ClearText, true},
      {"clear, odd letters A..P", "ABC", "ABC", StoredForm::ClearText, true},
      {"clear, lower-case letters", "bgcgdg", "bgcgdg", StoredForm::ClearText, true},
      {"clear Arabic", "كلمة", "كلمة", StoredForm::ClearText, true},
      {"empty", "", "", StoredForm::ClearText, true},
      {"sealed under another key", secrets::seal(otherKey, "pw1"), "", StoredForm::Unreadable, false},
      {"damaged sealed", "enc1:AAAA", "", StoredForm::Unreadable, false},
  };
  for (const auto& c : cases) {
    const auto read = secrets::readStoredSecret(key_, c.stored);
    EXPECT_EQ(read.value, c.value) << c.label;
    // An empty stored text and an unreadable one both give an empty value, so the form is what
    // separates them.
    EXPECT_EQ(read.form, c.form) << c.label;
    EXPECT_EQ(read.isReadable(), c.form != StoredForm::Unreadable) << c.label;
    EXPECT_EQ(read.needsResave(), c.needsResave) << c.label;
  }
}

}  // namespace
