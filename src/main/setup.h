// The setup hook: the two windows, their scripts, the media policy and the background threads.
#pragma once

#include <string>

#include "webshell/shell.h"

namespace velto {

struct SetupCaptures {
  std::string title;
  std::string start_address;
};

webshell::Status app_setup(SetupCaptures captures, const webshell::App& app);

// The two windows' initialization scripts.
std::string splash_init_script(const std::string& boot_language);
std::string main_init_script(const std::string& start_address, const std::string& boot_language);

// The two window descriptions.
webshell::WindowDescription splash_window_description(const std::string& title,
                                                      const std::string& boot_language);
webshell::WindowDescription main_window_description(const std::string& title,
                                                    const std::string& page_address,
                                                    const std::string& start_address,
                                                    const std::string& boot_language);

}  // namespace velto
