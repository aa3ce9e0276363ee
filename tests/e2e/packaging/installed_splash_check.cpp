// Starts an installed program as a user of a fresh account would (no locale, the shared
// sign-in off) and checks that its splash window shows, with the English title and the window
// class that the desktop entry names.
//
// usage: installed-splash-check <program> <window class>
#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>

#include "process.h"
#include "x11_windows.h"

using namespace velto::test;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <program> <window class>\n", argv[0]);
    return 2;
  }
  const std::string program = argv[1], expected_class = argv[2];
  if (!display_available()) {
    std::fprintf(stderr, "installed-splash-check: no X display on $DISPLAY\n");
    return 1;
  }
  LaunchOptions options;
  options.env["VELTO_SHARED_SIGNIN"] = "0";
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) options.env[var] = std::nullopt;
  Process app(program, options);

  // The splash is the program's 640 x 400 window; the main window stays hidden while the panel
  // loads (it cannot here: the platform is out of reach, which the splash does not need).
  std::optional<WindowInfo> splash;
  wait_until(
      [&] {
        for (auto& w : viewable_windows_of_pid(app.pid()))
          if (w.width == 640 && w.height == 400) splash = w;
        return splash.has_value() || !app.running();
      },
      120s);
  if (!splash) {
    std::fprintf(stderr, "installed-splash-check: no splash window\n%s\n", app.describe().c_str());
    return 1;
  }
  std::printf("splash window: %s\n", splash->describe().c_str());

  int failures = 0;
  if (splash->name != "Mirelo Sketchpad") {
    std::fprintf(stderr, "installed-splash-check: title \"%s\", not \"Mirelo Sketchpad\"\n",
                 splash->name.c_str());
    ++failures;
  }
  auto wm_class = run_command({"xprop", "-id", std::to_string(splash->id), "WM_CLASS"});
  std::smatch m;
  static const std::regex pattern(R"re(WM_CLASS\(STRING\) = "[^"]*", "([^"]*)")re");
  std::string text = wm_class ? wm_class->out : "";
  if (!std::regex_search(text, m, pattern)) {
    std::fprintf(stderr, "installed-splash-check: no WM_CLASS on the splash: %s\n", text.c_str());
    ++failures;
  } else if (m[1] != expected_class) {
    std::fprintf(stderr, "installed-splash-check: window class \"%s\", the desktop entry says \"%s\"\n",
                 m[1].str().c_str(), expected_class.c_str());
    ++failures;
  } else {
    std::printf("window class: %s\n", m[1].str().c_str());
  }
  return failures == 0 ? 0 : 1;
}
