// The windows of the application by label. A label is taken from the moment a window is
// registered until it is destroyed; registering a taken label fails, also when threads race.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {
class WindowState;
}

namespace webshell::detail {

class WindowRegistry {
 public:
  // false when the label is taken.
  bool insert(const std::shared_ptr<WindowState>& window);
  // Removes the entry of this label only while it still is this window.
  void erase(const WindowState& window);
  std::shared_ptr<WindowState> find(std::string_view label) const;
  std::vector<std::shared_ptr<WindowState>> list() const;  // in label order

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows_;
};

}  // namespace webshell::detail
