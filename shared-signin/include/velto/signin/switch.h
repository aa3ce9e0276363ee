// The environment switch of the shared sign-in.
#pragma once

namespace velto::signin {

// Off only when VELTO_SHARED_SIGNIN is valid UTF-8 and exactly "0" once trimmed of white space.
// Read afresh at every call.
bool shared_signin_enabled();

}  // namespace velto::signin
