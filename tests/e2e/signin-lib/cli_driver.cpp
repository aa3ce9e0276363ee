// A desktop program that wires the sign-in flags the way the shell does, against a test service:
// with a flag it does the flag's work and exits; otherwise it prints "program started".
// SIGNIN_TEST_ORIGIN and SIGNIN_TEST_CA_FILE replace the build's origin and extra certificate.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "signin/default_config.h"
#include "velto/signin/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  velto::signin::SigninConfig config = velto::signin::default_signin_config();
  if (const char* origin = std::getenv("SIGNIN_TEST_ORIGIN")) config.origin = origin;
  if (const char* ca = std::getenv("SIGNIN_TEST_CA_FILE")) config.extra_ca_file = ca;
  velto::signin::run_signin_cli(args, config);
  std::puts("program started");
  return 0;
}
