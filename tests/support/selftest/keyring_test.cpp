// The keyring wrapper: a Secret Service of the test's own, unlocked, in a fresh home.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "e2e_env.h"
#include "process.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

TEST(HarnessKeyring, StoresAndFindsASecretInAKeyringOfItsOwn) {
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(home, e2e_dir() + "/keyring/home");

  auto missing = run_command({"secret-tool", "lookup", "service", "velto-harness", "username", "u"});
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->status.success()) << "a fresh keyring holds nothing";

  auto store = run_command(
      {"secret-tool", "store", "--label=harness", "service", "velto-harness", "username", "u"}, 10s,
      {.input = std::string("s3cret")});
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->status.success()) << store->err;
  auto found = run_command({"secret-tool", "lookup", "service", "velto-harness", "username", "u"});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->status.success()) << found->err;
  EXPECT_EQ(found->out, "s3cret\n");
  EXPECT_TRUE(std::filesystem::exists(home + "/.local/share/keyrings"));
}

}  // namespace
}  // namespace velto::test
