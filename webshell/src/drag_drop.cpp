// The shell's own file drag and drop: files dragged onto the web view become events of the
// page ("webshell://drag-enter", "-over", "-drop", "-leave") instead of HTML drag and drop.
#include "shell_internal.h"

namespace webshell::detail {

void attach_file_drop(const std::shared_ptr<WindowState>&) {}

}  // namespace webshell::detail
