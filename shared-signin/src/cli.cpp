#include "velto/signin/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "velto/signin/store.h"

namespace velto::signin {

std::optional<int> signin_cli_status(const std::vector<std::string>& args, const SigninConfig& config) {
  const auto has = [&args](const char* flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
  };
  const bool state = has("--velto-signin-state");
  const bool signout = has("--velto-signout");
  if (!state && !signout) return std::nullopt;

  const SigninStore store = make_signin_store(config);
  if (state) {
    // A keyring failure reads as signed out: the query never fails.
    const bool signed_in = read_shared_record(store).kind == RecordReadKind::Record;
    std::printf("shared sign-in: %s\n", signed_in ? "signed in" : "signed out");
    return 0;
  }
  const auto result = sign_out_everywhere(store);
  if (!result) {
    std::fprintf(stderr, "shared sign-in: sign-out failed (%s)\n", result.error().code().c_str());
    return 2;
  }
  std::printf("shared sign-in: signed out (%s)\n", result.value() ? "record removed" : "no record");
  return 0;
}

void run_signin_cli(const std::vector<std::string>& args, const SigninConfig& config) {
  if (const auto status = signin_cli_status(args, config)) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(*status);
  }
}

void run_signin_cli(int argc, char** argv, const SigninConfig& config) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i)
    if (argv[i]) args.emplace_back(argv[i]);
  run_signin_cli(args, config);
}

}  // namespace velto::signin
