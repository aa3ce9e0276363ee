#include "main/window_commands.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/child_process.h"
#include "main/panel_url.h"
#include "main/script_literal.h"

namespace velto {
namespace {

CommandResult from_status(const webshell::Status& s) {
  if (s.ok()) return CommandResult::ok();
  return CommandResult::fail(s.error().message);
}

double clamp_dimension(std::optional<double> value, double fallback, double least, double greatest) {
  return std::min(greatest, std::max(least, value.value_or(fallback)));
}

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

std::optional<WindowOp> parse_window_op(std::string_view op) {
  static constexpr std::array<std::pair<std::string_view, WindowOp>, 7> ops = {{
      {"size", WindowOp::Size},
      {"framed", WindowOp::Framed},
      {"frameless", WindowOp::Frameless},
      {"fullscreen", WindowOp::Fullscreen},
      {"close", WindowOp::Close},
      {"front", WindowOp::Front},
      {"maximize", WindowOp::Maximize},
  }};
  for (const auto& [name, value] : ops) {
    if (name == op) return value;
  }
  return std::nullopt;
}

webshell::LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height) {
  return {clamp_dimension(width, 1280, 320, 7680), clamp_dimension(height, 800, 240, 4320)};
}

webshell::LogicalSize new_window_size(std::optional<double> width, std::optional<double> height) {
  return {clamp_dimension(width, 1280, 480, 7680), clamp_dimension(height, 800, 360, 4320)};
}

std::string clean_window_label(const std::optional<std::string>& label) {
  const std::string_view given = label ? std::string_view(*label) : DEFAULT_WINDOW_LABEL;
  std::string out;
  for (char c : given) {
    if (out.size() == MAX_LABEL_LENGTH) break;
    if (is_label_char(c)) out.push_back(c);
  }
  if (out.empty()) out = DEFAULT_WINDOW_LABEL;
  return out;
}

std::string default_window_title(const std::optional<std::string>& title) {
  return title ? *title : std::string(DEFAULT_EXTRA_WINDOW_TITLE);
}

std::variant<webshell::url::Url, AddressRefusal> check_panel_address(std::string_view panel_url,
                                                                     std::string_view url) {
  auto panel = webshell::url::parse_url(panel_url);
  if (!panel) return AddressRefusal::NoPanelAddress;
  auto parsed = webshell::url::parse_url(url);
  if (!parsed) return AddressRefusal::BadAddress;
  auto host = webshell::url::url_host(*parsed);
  auto panel_host = webshell::url::url_host(*panel);
  if (parsed->scheme != "https" || !host || !panel_host || *host != *panel_host) {
    return AddressRefusal::ForeignHost;
  }
  return std::move(*parsed);
}

std::string extra_window_script(std::string_view panel_url, std::string_view bridge_script) {
  std::string script = "window.__VT_PANEL_URL=";
  script += quote_literal(panel_url);
  script += ";\n";
  script += bridge_script;
  return script;
}

CommandResult velto_window_ctl(const webshell::Window& window, std::string_view op,
                               std::optional<double> width, std::optional<double> height) {
  const auto parsed = parse_window_op(op);
  if (!parsed) return CommandResult::fail("velto_window_ctl: unknown op");
  switch (*parsed) {
    case WindowOp::Size: {
      const webshell::LogicalSize size = window_ctl_size(width, height);
      // Back to a normal window first, or the new size would not show.
      (void)webshell::set_window_fullscreen(window, false);
      (void)webshell::unmaximize_window(window);
      if (auto s = webshell::set_window_size(window, size); !s) return from_status(s);
      (void)webshell::center_window(window);
      return CommandResult::ok();
    }
    case WindowOp::Framed: return from_status(webshell::set_window_decorations(window, true));
    case WindowOp::Frameless: return from_status(webshell::set_window_decorations(window, false));
    case WindowOp::Fullscreen: return from_status(webshell::set_window_fullscreen(window, true));
    case WindowOp::Close: return from_status(webshell::close_window(window));
    case WindowOp::Front:
      (void)webshell::show_window(window);
      return from_status(webshell::focus_window(window));
    case WindowOp::Maximize: return from_status(webshell::maximize_window(window));
  }
  return CommandResult::fail("velto_window_ctl: unknown op");
}

CommandResult velto_open_window(const webshell::App& app, std::string_view url,
                                std::optional<double> width, std::optional<double> height,
                                std::optional<std::string> label, std::optional<std::string> title,
                                std::string_view bridge_script) {
  auto checked = check_panel_address(PANEL_URL(), url);
  if (const auto* refusal = std::get_if<AddressRefusal>(&checked)) {
    switch (*refusal) {
      case AddressRefusal::NoPanelAddress:
        return CommandResult::fail("velto_open_window: no panel address");
      case AddressRefusal::BadAddress: return CommandResult::fail("velto_open_window: bad address");
      case AddressRefusal::ForeignHost:
        return CommandResult::fail("velto_open_window: foreign host refused");
    }
  }
  const webshell::url::Url& address = std::get<webshell::url::Url>(checked);
  std::string window_label = clean_window_label(label);

  // An open window of that label only comes to the front; it keeps its page, size and title.
  if (auto existing = webshell::find_webview_window(app, window_label)) {
    (void)webshell::show_window(*existing);
    (void)webshell::focus_window(*existing);
    return CommandResult::ok();
  }

  webshell::WindowDescription description =
      webshell::new_window_description(std::move(window_label), address.href(), true);
  description.title = default_window_title(title);
  description.inner_size = new_window_size(width, height);
  description.focus = true;
  // The global names the panel's own address, never the requested one.
  const std::string panel_text = webshell::url::parse_url(PANEL_URL())->href();
  webshell::add_init_script(description, extra_window_script(panel_text, bridge_script));

  auto built = webshell::build_window(app, std::move(description));
  if (!built) return CommandResult::fail(built.error().message);
  (void)webshell::focus_window(*built);  // posted behind the creation
  return CommandResult::ok();
}

CommandResult velto_open_app_window(std::string_view url) {
  auto checked = check_panel_address(PANEL_URL(), url);
  if (const auto* refusal = std::get_if<AddressRefusal>(&checked)) {
    switch (*refusal) {
      case AddressRefusal::NoPanelAddress:
        return CommandResult::fail("velto_open_app_window: no panel address");
      case AddressRefusal::BadAddress: return CommandResult::fail("bad address");
      case AddressRefusal::ForeignHost: return CommandResult::fail("foreign host refused");
    }
  }
  auto exe = current_exe_path();
  if (!exe) return CommandResult::fail(exe.error().message);
  Command c = new_command(*exe);
  add_command_arg(c, std::get<webshell::url::Url>(checked).href());
  if (auto started = spawn_command(c); !started) return CommandResult::fail(started.error().message);
  return CommandResult::ok();
}

}  // namespace velto
