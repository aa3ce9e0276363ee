// The program's entry routine.
#pragma once

namespace velto {

[[noreturn]] void app_main(int argc, char** argv);

}  // namespace velto
