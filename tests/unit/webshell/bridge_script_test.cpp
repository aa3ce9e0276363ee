#include "bridge_script.h"

#include <gtest/gtest.h>

namespace webshell::detail {
namespace {

std::size_t count(const std::string& s, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

TEST(BridgeScript, HoldsTheKeyOnlyInItsClosure) {
  const std::string key(64, 'c');
  const std::string script = make_bridge_script(key, true);
  EXPECT_EQ(count(script, key), 1u);
  EXPECT_NE(script.find("var KEY = \"" + key + "\";"), std::string::npos);
  // Both objects are defined non-writable (defineProperty without writable) and frozen.
  EXPECT_NE(script.find("define(w, '__WEBSHELL_INTERNALS__', { value: freeze("), std::string::npos);
  EXPECT_NE(script.find("define(w, '__WEBSHELL__'"), std::string::npos);
  EXPECT_EQ(script.find("w.__WEBSHELL"), std::string::npos);
}

TEST(BridgeScript, PublicObjectOnlyWithTheGlobalApi) {
  EXPECT_EQ(make_bridge_script(std::string(64, '0'), false).find("'__WEBSHELL__'"), std::string::npos);
  EXPECT_NE(make_bridge_script(std::string(64, '0'), false).find("'__WEBSHELL_INTERNALS__'"),
            std::string::npos);
}

TEST(BridgeScript, EventScriptCallsTheListenerRegistry) {
  EXPECT_EQ(make_event_script("velto://update-progress", R"({"received":1})"),
            "(function(i){if(i)i.dispatchEvent(\"velto://update-progress\",{\"received\":1});})"
            "(window.__WEBSHELL_INTERNALS__);");
}

}  // namespace
}  // namespace webshell::detail
