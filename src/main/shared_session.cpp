#include "main/shared_session.h"

#include "signin/signed_out_watch.h"
#include "signin/startup_handoff.h"
#include "velto/signin/switch.h"

namespace velto {

std::string start_shared_session(const std::string& start_address) {
  return signin::start_shared_session(start_address);
}

bool shared_signin_enabled() { return signin::shared_signin_enabled(); }

void register_signed_out_watch(webshell::Window main, std::string start_address) {
  signin::register_signed_out_watch(std::move(main), std::move(start_address));
}

}  // namespace velto
