#include "window_registry.h"

#include "window_state.h"

namespace webshell::detail {

bool WindowRegistry::insert(const std::shared_ptr<WindowState>& window) {
  std::lock_guard lock(mu_);
  return windows_.try_emplace(window->label, window).second;
}

void WindowRegistry::erase(const WindowState& window) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(window.label);
  if (it != windows_.end() && it->second.get() == &window) windows_.erase(it);
}

std::shared_ptr<WindowState> WindowRegistry::find(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<WindowState>> WindowRegistry::list() const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<WindowState>> out;
  out.reserve(windows_.size());
  for (const auto& [label, w] : windows_) out.push_back(w);
  return out;
}

}  // namespace webshell::detail
