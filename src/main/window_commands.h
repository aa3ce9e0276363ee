// Window commands of the panels: the caller's own window, extra windows on the panel's host,
// and a second instance of the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/command_result.h"
#include "webshell/shell.h"
#include "webshell/url/url.h"

namespace velto {

inline constexpr std::string_view DEFAULT_WINDOW_LABEL = "velto-game";
inline constexpr std::string_view DEFAULT_EXTRA_WINDOW_TITLE = "ولتو";
inline constexpr std::size_t MAX_LABEL_LENGTH = 48;

enum class WindowOp { Size, Framed, Frameless, Fullscreen, Close, Front, Maximize };
// Exact, case-sensitive; none for an unknown op.
std::optional<WindowOp> parse_window_op(std::string_view op);

// "size" of velto_window_ctl: default 1280 x 800, at least 320 x 240, at most 7680 x 4320.
webshell::LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height);
// A new extra window: default 1280 x 800, at least 480 x 360, at most 7680 x 4320.
webshell::LogicalSize new_window_size(std::optional<double> width, std::optional<double> height);

// ASCII letters, digits, "_" and "-" kept in order, at most 48; "velto-game" when none is left.
std::string clean_window_label(const std::optional<std::string>& label);
// The title argument when present (even empty), else the platform's Persian name.
std::string default_window_title(const std::optional<std::string>& title);

enum class AddressRefusal { NoPanelAddress, BadAddress, ForeignHost };
// The address parsed on its own (no base), accepted only as https on the panel's host
// (port not compared).
std::variant<webshell::url::Url, AddressRefusal> check_panel_address(std::string_view panel_url,
                                                                     std::string_view url);

// The initialization script of an extra window.
std::string extra_window_script(std::string_view panel_url, std::string_view bridge_script);

// Command bodies. velto_window_ctl and velto_open_window run off the UI thread; their window
// operations are posted to the UI loop in order.
CommandResult velto_window_ctl(const webshell::Window& window, std::string_view op,
                               std::optional<double> width, std::optional<double> height);
CommandResult velto_open_window(const webshell::App& app, std::string_view url,
                                std::optional<double> width, std::optional<double> height,
                                std::optional<std::string> label, std::optional<std::string> title,
                                std::string_view bridge_script);
CommandResult velto_open_app_window(std::string_view url);

}  // namespace velto
