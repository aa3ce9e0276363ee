#include "main/panel_url.h"

#include "velto/build_settings.h"

namespace velto {

const std::string& PANEL_URL() {
  static const std::string url =
      std::string("https://") + settings::PLATFORM_HOST + "/app/ko-sketch?standalone=1&sv=1.1.0.10";
  return url;
}

}  // namespace velto
