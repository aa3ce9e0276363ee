// Where an end-to-end test keeps its files, and what it knows about the test build.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto::test {

// The test's own folder: $VELTO_E2E_DIR (made fresh by the harness for each test), else a new
// temporary folder.
const std::string& e2e_dir();

// A fresh home for one start of a program under test: HOME, the XDG folders, TMPDIR and a
// private XDG_RUNTIME_DIR, all new folders under e2e_dir(). `label` names the folder.
std::map<std::string, std::optional<std::string>> fresh_home_env(const std::string& label);

// The program under test: $VELTO_PROGRAM, else `built_in`.
std::string program_path_or(const char* built_in);
#ifdef VELTO_PROGRAM_PATH
// The path the driver was built with (velto_e2e_driver gives it).
static inline std::string program_path() { return program_path_or(VELTO_PROGRAM_PATH); }
#endif

// The port of the test build's platform host ($VELTO_TEST_PORT, else the build's).
int test_port();
// The test build's platform host ("app.velto.localhost:<port>") and panel address.
std::string platform_host();
std::string panel_url();
// "https://<platform host>" followed by `path`.
std::string platform_url(const std::string& path);

// Calls recorded by the harness's stand-ins for outside programs (spd-say, pkexec, ...):
// one argument list per call, in order.
std::vector<std::vector<std::string>> recorded_calls(const std::string& program);
// What the stand-in for `program` answers from now on.
void set_stand_in_result(const std::string& program, int status, const std::string& out = "");

}  // namespace velto::test
