#include "main/app_main.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "main/dispatcher.h"
#include "main/language.h"
#include "main/setup.h"
#include "main/start_address.h"
#include "signin/default_config.h"
#include "velto/signin/cli.h"
#include "velto/build_settings.h"
#include "webshell/shell.h"

namespace velto {
namespace {

// The context is built on a thread of its own with an 8 MiB stack; start-up waits for it.
AppContext create_app_context() {
  struct Job {
    std::optional<AppContext> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  pthread_t tid;
  const int rc = pthread_create(
      &tid, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->result.emplace(app_context(embedded_asset_table()));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) webshell::fatal("unable to create thread with 8MiB stack");
  pthread_join(tid, nullptr);
  return std::move(*job.result);
}

}  // namespace

void app_main(int argc, char** argv) {
  AppContext context = create_app_context();

  std::vector<std::string> args(argv, argv + argc);
  signin::run_signin_cli(args, signin::default_signin_config());

  apply_webkit_env_defaults();
  SetupCaptures captures{window_title(), choose_start_address(args)};
  args.clear();

  webshell::ShellBuilder builder;
  configure_shell(context, builder);
  builder.extra_ca_file = settings::EXTRA_CA_FILE;
  builder.invoke_handler = app_invoke_handler;
  builder.setup = [captures = std::move(captures)](const webshell::App& app) mutable {
    return app_setup(std::move(captures), app);
  };
  const int status = webshell::run_shell(std::move(builder));
  // Command tasks and plain threads are detached and may still run: no static may be
  // destroyed under them.
  webshell::exit_process(status);
}

}  // namespace velto
