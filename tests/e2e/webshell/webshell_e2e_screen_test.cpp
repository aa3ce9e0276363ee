// End-to-end tests that read the screen or move the pointer. They run on a display of their
// own, so that no other test's window covers theirs.
#include "e2e_fixture.h"

namespace webshell_e2e {
namespace {

TEST_F(ShellE2E, WindowAttributesReachTheWindowSystem) {
  serve("/plain.html", "await report('plain', {});");
  json w = {{"label", "main"},    {"page", base() + "/plain.html"}, {"size", {640, 400}},
            {"resizable", false}, {"decorations", false},           {"title", "Attributes"}};
  json s = scenario({w});
  s["windows"][0]["always_on_top"] = true;
  s["windows"][0]["skip_taskbar"] = true;
  s["windows"][0]["centered"] = true;
  s["windows"][0]["background"] = {0, 0, 0, 255};
  Process& host = start(s);
  report("plain");
  std::optional<velto::test::WindowInfo> win;
  ASSERT_TRUE(velto::test::wait_until(
      [&] {
        auto all = velto::test::viewable_windows_of_pid(host.pid());
        if (all.size() == 1) win = all[0];
        return win && win->width == 640 && win->height == 400;
      },
      10s))
      << (win ? win->describe() : "no window");
  EXPECT_EQ(win->name, "Attributes");
  EXPECT_TRUE(win->undecorated()) << win->describe();
  for (const char* state : {"ABOVE", "SKIP_TASKBAR", "SKIP_PAGER"})
    EXPECT_TRUE(win->has_state(state)) << state << " " << win->describe();
  auto screen = velto::test::screen_size();
  ASSERT_TRUE(screen);
  EXPECT_NEAR(win->x + win->width / 2, screen->width / 2, 2) << win->describe();
  EXPECT_NEAR(win->y + win->height / 2, screen->height / 2, 40) << win->describe();
  // Windows without an icon of their own carry the default one.
  auto icon = velto::test::run_command(
      {"xprop", "-id", std::to_string(win->id), "-f", "_NET_WM_ICON", "32x", " $0+", "_NET_WM_ICON"},
      10s);
  ASSERT_TRUE(icon && icon->status.success());
  // Width, height, then the pixels as ARGB: the red square.
  EXPECT_NE(icon->out.find(" 0x20, 0x20, 0xffff0000, 0xffff0000"), std::string::npos)
      << icon->out.substr(0, 200);
  // The page paints nothing, so the web view's own background shows.
  auto pixel = velto::test::window_pixel(win->id, 320, 200);
  ASSERT_TRUE(pixel);
  EXPECT_EQ(pixel->r + pixel->g + pixel->b, 0);
}

// Presses on the source window, moves to the target in steps and lets go, as a user would.
void drag_with_pointer(const velto::test::WindowInfo& from, const velto::test::WindowInfo& to) {
  auto run = [](std::vector<std::string> argv) {
    auto r = velto::test::run_command(argv, 10s);
    ASSERT_TRUE(r && r->status.success()) << argv[1];
  };
  const int fx = from.x + from.width / 2, fy = from.y + from.height / 2;
  const int tx = to.x + to.width / 2, ty = to.y + to.height / 2;
  run({"xdotool", "mousemove", "--sync", std::to_string(fx), std::to_string(fy)});
  run({"xdotool", "mousedown", "1"});
  for (int i = 1; i <= 20; ++i) {
    run({"xdotool", "mousemove", std::to_string(fx + (tx - fx) * i / 20),
         std::to_string(fy + (ty - fy) * i / 20)});
    std::this_thread::sleep_for(50ms);
  }
  for (int i = 0; i < 4; ++i) {
    run({"xdotool", "mousemove", std::to_string(tx + i), std::to_string(ty)});
    std::this_thread::sleep_for(100ms);
  }
  run({"xdotool", "mouseup", "1"});
}

TEST_F(ShellE2E, FileDropsBecomeShellEventsOnlyWithTheHandlerOn) {
  serve("/drop.html", R"(
  const mode = new URLSearchParams(location.search).get('mode');
  const seen = [];
  for (const e of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'])
    await __WEBSHELL__.event.listen('webshell://' + e, ev => {
      if (e === 'drag-over' && seen.length && seen[seen.length - 1].event === e) return;
      seen.push({event: e, payload: ev.payload});
    });
  for (const e of ['dragenter', 'drop']) document.addEventListener(e, ev => {
    ev.preventDefault();
    seen.push({event: 'html-' + e, files: ev.dataTransfer ? ev.dataTransfer.types.includes('Files') : null});
  });
  document.addEventListener('dragover', ev => ev.preventDefault());
  await call('test.drag_source', {paths: ['/tmp/a.txt', '/tmp/b c.txt']});
  await report('drop-ready-' + mode, {});
  while (!(await fetch(REPORT.replace('__report', 'go-' + mode))).ok) await sleep(100);
  await sleep(500);
  report('drop-' + mode, {seen});
)",
        "<div style=\"position:fixed;inset:0\"></div>");
  for (const std::string mode : {"on", "off"}) {
    SCOPED_TRACE(mode);
    Process& host = start(scenario({{{"label", "main"},
                                     {"page", base() + "/drop.html?mode=" + mode},
                                     {"size", {400, 300}},
                                     {"drag_drop", mode == "on"}}}));
    report("drop-ready-" + mode);
    std::optional<velto::test::WindowInfo> source, target;
    ASSERT_TRUE(velto::test::wait_until(
        [&] {
          for (const auto& w : velto::test::viewable_windows_of_pid(host.pid()))
            (w.name == "drag source" ? source : target) = w;
          return source && target;
        },
        10s));
    drag_with_pointer(*source, *target);
    server_->route("GET", "/go-" + mode, Response::json(true));
    json seen = report("drop-" + mode)["seen"];
    std::vector<std::string> events;
    for (const auto& e : seen) events.push_back(e["event"]);
    if (mode == "on") {
      ASSERT_EQ(events, (std::vector<std::string>{"drag-enter", "drag-over", "drag-drop"}))
          << seen.dump();
      const json paths = {"/tmp/a.txt", "/tmp/b c.txt"};
      EXPECT_EQ(seen[0]["payload"]["paths"], paths);
      EXPECT_EQ(seen[2]["payload"]["paths"], paths);
      EXPECT_NEAR(seen[2]["payload"]["position"]["x"].get<int>(), 200, 10);
      EXPECT_NEAR(seen[2]["payload"]["position"]["y"].get<int>(), 150, 10);
    } else {
      EXPECT_EQ(events, (std::vector<std::string>{"html-dragenter", "html-drop"})) << seen.dump();
    }
    host_.reset();
  }
}

}  // namespace
}  // namespace webshell_e2e
