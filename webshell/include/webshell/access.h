// Access check: which commands a page may call, by window label and page address.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "webshell/url/glob.h"
#include "webshell/url/pattern.h"
#include "webshell/url/url.h"

namespace webshell {

struct LocalContext {};
struct RemoteContext {
  url::UrlPattern pattern;
  std::string source;  // the text the pattern was compiled from
};
using GrantContext = std::variant<LocalContext, RemoteContext>;

struct CommandGrant {
  std::vector<url::Glob> windows;
  std::vector<url::Glob> webviews;
  GrantContext context;
};

struct AccessControl {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  bool app_acl = true;  // the application's own commands are under the rules too

  // The first grant that admits the call, or none. `local` says whether the page is one of the
  // shell's own (decided by the bridge from the page's address).
  const CommandGrant* check(std::string_view command, std::string_view window_label,
                            std::string_view webview_label, const url::Url& page, bool local) const;
};

}  // namespace webshell
