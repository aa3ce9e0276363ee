#include "gobject_ptr.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace webshell::detail {
namespace {

// What a handler holds: alive while the handler's data is.
struct Token {};

TEST(Connect, CallsTheCallableWithTheSignalsArguments) {
  GObjectPtr<GSimpleAction> action(g_simple_action_new("act", G_VARIANT_TYPE_INT32));
  std::vector<std::int32_t> seen;
  GSimpleAction* instance = nullptr;
  connect(action.get(), "activate", [&](GSimpleAction* a, GVariant* parameter) {
    instance = a;
    seen.push_back(g_variant_get_int32(parameter));
  });
  g_action_activate(G_ACTION(action.get()), g_variant_new_int32(7));
  g_action_activate(G_ACTION(action.get()), g_variant_new_int32(-2));
  EXPECT_EQ(instance, action.get());
  EXPECT_EQ(seen, (std::vector<std::int32_t>{7, -2}));
}

TEST(Connect, GivesTheCallablesResultToTheSignal) {
  GObjectPtr<GApplication> app(g_application_new("io.velto.gobject-ptr-test", G_APPLICATION_NON_UNIQUE));
  connect(app.get(), "handle-local-options", [](GApplication*, GVariantDict*) -> gint { return 42; });
  GVariantDict* options = g_variant_dict_new(nullptr);
  gint result = -1;
  g_signal_emit_by_name(app.get(), "handle-local-options", options, &result);
  g_variant_dict_unref(options);
  EXPECT_EQ(result, 42);
}

TEST(Connect, TheCallableGoesWithItsHandler) {
  enum class End { disconnected, finalised };
  for (End end : {End::disconnected, End::finalised}) {
    GObjectPtr<GSimpleAction> action(g_simple_action_new("act", nullptr));
    auto token = std::make_shared<Token>();
    const std::weak_ptr<Token> watch = token;
    int calls = 0;
    const gulong id =
        connect(action.get(), "activate",
                [&calls, token = std::move(token)](GSimpleAction*, GVariant*) { ++calls; });
    ASSERT_NE(id, 0u);
    g_action_activate(G_ACTION(action.get()), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(watch.expired()) << "the handler's data went while the handler is connected";
    if (end == End::disconnected) {
      g_signal_handler_disconnect(action.get(), id);
      EXPECT_TRUE(watch.expired()) << "kept after the disconnect";
      g_action_activate(G_ACTION(action.get()), nullptr);
      EXPECT_EQ(calls, 1) << "called after the disconnect";
    } else {
      action.reset();
      EXPECT_TRUE(watch.expired()) << "kept after the instance was finalised";
    }
  }
}

TEST(TakeBytes, KeepsTheContainersStorageUntilTheLastReference) {
  std::vector<std::uint8_t> pixels(4096, 0xab);
  const std::uint8_t* storage = pixels.data();
  GBytesPtr bytes = take_bytes(std::move(pixels));
  gsize size = 0;
  EXPECT_EQ(g_bytes_get_data(bytes.get(), &size), storage);
  EXPECT_EQ(size, 4096u);
  GBytesPtr second(g_bytes_ref(bytes.get()));
  bytes.reset();
  EXPECT_EQ(static_cast<const std::uint8_t*>(g_bytes_get_data(second.get(), nullptr))[4095], 0xab);

  GBytesPtr text = take_bytes(std::string("not found"));
  const auto* chars = static_cast<const char*>(g_bytes_get_data(text.get(), &size));
  EXPECT_EQ(std::string(chars, size), "not found");
}

}  // namespace
}  // namespace webshell::detail
