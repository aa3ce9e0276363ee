// The application's side of a page's permission request, on a request object of the test's
// own that records how the engine would be answered.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <mutex>
#include <thread>
#include <vector>

#include "shell_internal.h"
#include "ui_thread.h"

namespace webshell::detail {
namespace {

struct Answer {
  bool allowed;
  std::thread::id thread;
  bool operator==(const Answer& o) const { return allowed == o.allowed && thread == o.thread; }
};

std::mutex answers_mu;
std::vector<Answer> answers;

void note(bool allowed) {
  std::lock_guard lock(answers_mu);
  answers.push_back({allowed, std::this_thread::get_id()});
}

std::vector<Answer> take_answers() {
  std::lock_guard lock(answers_mu);
  return std::exchange(answers, {});
}

}  // namespace
}  // namespace webshell::detail

extern "C" {
typedef struct {
  GObject parent_instance;
} TestRequest;
typedef struct {
  GObjectClass parent_class;
} TestRequestClass;

static void test_request_iface_init(WebKitPermissionRequestIface* iface) {
  iface->allow = [](WebKitPermissionRequest*) { webshell::detail::note(true); };
  iface->deny = [](WebKitPermissionRequest*) { webshell::detail::note(false); };
}

G_DEFINE_TYPE_WITH_CODE(TestRequest, test_request, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(WEBKIT_TYPE_PERMISSION_REQUEST, test_request_iface_init))

static void test_request_class_init(TestRequestClass*) {}
static void test_request_init(TestRequest*) {}
}

namespace webshell::detail {
namespace {

GObjectPtr<WebKitPermissionRequest> new_request() {
  return GObjectPtr<WebKitPermissionRequest>(
      WEBKIT_PERMISSION_REQUEST(g_object_new(test_request_get_type(), nullptr)));
}

TEST(PermissionRequest, AnsweredOnceAndDeniedWhenDroppedUnanswered) {
  enum class Act { drop, allow, deny, allow_then_deny, deny_then_allow, moved_away };
  struct Case {
    Act act;
    std::vector<bool> answers;
  };
  const std::vector<Case> cases = {
      {Act::drop, {false}},
      {Act::allow, {true}},
      {Act::deny, {false}},
      {Act::allow_then_deny, {true}},
      {Act::deny_then_allow, {false}},
      {Act::moved_away, {false}},  // answered once, by its new owner's drop
  };
  for (const Case& c : cases) {
    std::vector<Answer> seen;
    std::thread::id ui_id;
    ASSERT_TRUE(run_on_ui([&] {
      ui_id = std::this_thread::get_id();
      {
        PermissionRequest request = make_permission_request(new_request().get(), "https://a.example/");
        EXPECT_EQ(request.page(), "https://a.example/");
        EXPECT_EQ(request.kind(), PermissionKind::other);
        switch (c.act) {
          case Act::drop: break;
          case Act::allow: request.allow(); break;
          case Act::deny: request.deny(); break;
          case Act::allow_then_deny:
            request.allow();
            request.deny();
            break;
          case Act::deny_then_allow:
            request.deny();
            request.allow();
            break;
          case Act::moved_away: {
            PermissionRequest owner = std::move(request);
            EXPECT_TRUE(take_answers().empty()) << "answered by a move";
            break;
          }
        }
      }
      seen = take_answers();
    }));
    std::vector<Answer> expected;
    for (bool allowed : c.answers) expected.push_back({allowed, ui_id});
    EXPECT_EQ(seen, expected) << "case " << static_cast<int>(c.act);
  }
}

TEST(PermissionRequest, AssigningOverAnUnansweredRequestDeniesIt) {
  std::vector<Answer> seen;
  ASSERT_TRUE(run_on_ui([&] {
    PermissionRequest first = make_permission_request(new_request().get(), "https://a.example/");
    PermissionRequest second = make_permission_request(new_request().get(), "https://b.example/");
    first = std::move(second);
    seen = take_answers();
    EXPECT_EQ(first.page(), "https://b.example/");
    first.allow();
    ASSERT_EQ(take_answers().size(), 1u);
  }));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].allowed);
}

// A handler may keep the request and answer it later, from another thread: the request keeps
// the engine's object alive, and the answer reaches it on the UI thread.
TEST(PermissionRequest, AnsweredOrDroppedElsewhereReachesTheEngineOnTheUiThread) {
  for (bool allow : {true, false}) {
    std::optional<PermissionRequest> kept;
    GObject* object = nullptr;
    ASSERT_TRUE(run_on_ui([&] {
      GObjectPtr<WebKitPermissionRequest> request = new_request();
      object = G_OBJECT(request.get());
      g_object_add_weak_pointer(object, reinterpret_cast<gpointer*>(&object));
      kept.emplace(make_permission_request(request.get(), ""));
    }));
    ASSERT_NE(object, nullptr) << "the request holds no reference of its own";
    std::thread([&] {
      if (allow) kept->allow();
      kept.reset();
    }).join();
    std::thread::id ui_id;
    ASSERT_TRUE(run_on_ui([&] { ui_id = std::this_thread::get_id(); }));
    EXPECT_EQ(take_answers(), (std::vector<Answer>{{allow, ui_id}}));
    EXPECT_EQ(object, nullptr) << "the engine's object was kept after the answer";
  }
}

}  // namespace
}  // namespace webshell::detail
