// Argon2id password hashes of user accounts.
#include "platform/secrets/Password.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using secrets::hashPassword;
using secrets::needsRehash;
using secrets::verifyPassword;

// A hash made with other parameters or the older Argon2 variant, as an
// earlier release or another tool might have stored.
std::string hashWith(std::string_view pw, unsigned long long ops, int alg) {
  char out[crypto_pwhash_STRBYTES];
  EXPECT_EQ(crypto_pwhash_str_alg(out, pw.data(), pw.size(), ops, crypto_pwhash_MEMLIMIT_INTERACTIVE, alg), 0);
  return out;
}

class Passwords : public ::testing::Test {
protected:
  // Hashing is the slow part; one hash per password serves every test.
  static void SetUpTestSuite() {
    stored_ = hashPassword("correct horse");
    storedArabic_ = hashPassword("كلمة سر");
    storedEmpty_ = hashPassword("");
  }
  static inline std::string stored_;
  static inline std::string storedArabic_;
  static inline std::string storedEmpty_;
};

TEST_F(Passwords, HashIsSaltedArgon2id) {
  EXPECT_TRUE(stored_.starts_with("$argon2id$")) << stored_;
  EXPECT_NE(hashPassword("correct horse"), stored_) << "two hashes of one password must differ by salt";
  EXPECT_EQ(stored_.find("correct horse"), std::string::npos);
}

TEST_F(Passwords, Verification) {
  const std::string argon2i = hashWith("old", crypto_pwhash_argon2i_OPSLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2I13);
  struct Case {
    const char* label;
    std::string stored;
    std::string password;
    bool expected;
  };
  const Case cases[] = {
      {"right password", stored_, "correct horse", true},
      {"wrong password", stored_, "correct horsE", false},
      {"prefix of the password", stored_, "correct", false},
      {"password with a trailing space", stored_, "correct horse ", false},
      {"empty password against a real hash", stored_, "", false},
      {"Arabic password", storedArabic_, "كلمة سر", true},
      {"Arabic, one letter off", storedArabic_, "كلمة سز", false},
      {"hash of the empty password", storedEmpty_, "", true},
      {"older Argon2i hash still verifies", argon2i, "old", true},
      {"empty stored value", "", "correct horse", false},
      {"empty stored value, empty password", "", "", false},
      {"letter-pair legacy value", "BGCGDG", "abc", false},
      {"clear-text legacy value", "correct horse", "correct horse", false},
      {"garbage", "$argon2id$garbage", "correct horse", false},
      {"hash cut short", stored_.substr(0, stored_.size() - 4), "correct horse", false},
      {"hash with a NUL inside", stored_ + std::string(1, '\0'), "correct horse", false},
  };
  for (const auto& c : cases) EXPECT_EQ(verifyPassword(c.stored, c.password), c.expected) << c.label;
}

TEST_F(Passwords, RehashWhenNotCurrentArgon2id) {
  struct Case {
    const char* label;
    std::string stored;
    bool expected;
  };
  const Case cases[] = {
      {"fresh hash", stored_, false},
      // What shipped programs hash with (test programs may link cheaper limits).
      {"the interactive limits",
       hashWith("x", crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13), false},
      {"stronger ops limit than ours",
       hashWith("x", crypto_pwhash_OPSLIMIT_INTERACTIVE + 1, crypto_pwhash_ALG_ARGON2ID13), true},
      {"Argon2i", hashWith("x", crypto_pwhash_argon2i_OPSLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2I13), true},
      {"empty", "", true},
      {"letter pairs", "BGCGDG", true},
      {"garbage with the prefix", "$argon2id$nonsense", true},
  };
  for (const auto& c : cases) EXPECT_EQ(needsRehash(c.stored), c.expected) << c.label;
}

// An unknown user or an empty stored value must cost about as much as a real
// check, else the answer time tells which user names exist.
TEST_F(Passwords, RefusalsCostOneHash) {
  // Thread CPU time, not wall time: what a refusal costs must not depend on
  // what else the machine runs while the test does.
  auto cpuSeconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  };
  auto fastest = [&](const std::function<void()>& f) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      const double t0 = cpuSeconds();
      f();
      best = std::min(best, cpuSeconds() - t0);
    }
    return best;
  };
  const double real = fastest([] { (void)verifyPassword(stored_, "wrong"); });
  struct Case {
    const char* label;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"empty stored value", [] { (void)verifyPassword("", "wrong"); }},
      {"garbage stored value", [] { (void)verifyPassword("BGCGDG", "wrong"); }},
      {"spendOneHash", [] { secrets::spendOneHash(); }},
  };
  for (const auto& c : cases) {
    const double t = fastest(c.run);
    EXPECT_GT(t, real / 3) << c.label << ": " << t << "s against " << real << "s for a real check";
    EXPECT_LT(t, real * 3) << c.label << ": " << t << "s against " << real << "s for a real check";
  }
}

// More callers than cores at once: every one gets its own right answer.
TEST_F(Passwords, MoreConcurrentChecksThanCoresAllAnswer) {
  const unsigned callers = 3 * std::max(1u, std::thread::hardware_concurrency());
  std::vector<int> answers(callers, -1);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < callers; ++i)
    threads.emplace_back([&answers, i] {
      switch (i % 3) {
        case 0: answers[i] = verifyPassword(stored_, "correct horse") ? 1 : 0; break;
        case 1: answers[i] = verifyPassword(stored_, "wrong horse") ? 1 : 0; break;
        default: answers[i] = verifyPassword("not a hash", "correct horse") ? 1 : 0; break;
      }
    });
  for (std::thread& t : threads) t.join();
  for (unsigned i = 0; i < callers; ++i) EXPECT_EQ(answers[i], i % 3 == 0 ? 1 : 0) << "caller " << i;
}

// A gate of N places: however many callers arrive at once, at most N hash
// at the same time, the others wait their turn, and every one is answered.
TEST_F(Passwords, AGateLetsAtMostItsPlacesHashAtOnceAndServesEveryCaller) {
  for (const unsigned places : {1u, 2u, 3u}) {
    SCOPED_TRACE("places " + std::to_string(places));
    secrets::HashGate gate(places);
    const unsigned callers = 4 * places;
    std::atomic<unsigned> inside{0}, most{0};
    std::vector<int> answers(callers, -1);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < callers; ++i)
      threads.emplace_back([&, i] {
        secrets::HashGate::Slot slot(gate);
        const unsigned now = ++inside;
        for (unsigned seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        answers[i] = verifyPassword(stored_, i % 2 == 0 ? "correct horse" : "wrong horse") ? 1 : 0;
        --inside;
      });
    for (std::thread& t : threads) t.join();
    EXPECT_LE(most.load(), places);
    // A hash lasts tens of milliseconds, so callers that queue at once fill every place.
    EXPECT_EQ(most.load(), places);
    for (unsigned i = 0; i < callers; ++i) EXPECT_EQ(answers[i], i % 2 == 0 ? 1 : 0) << "caller " << i;
    EXPECT_EQ(gate.waiting(), 0u);
  }
}

}  // namespace
