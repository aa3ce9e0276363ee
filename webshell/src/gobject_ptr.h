// Owning pointers for GLib, GObject and WebKit objects, and signal handlers that own their data.
#pragma once

#include <glib-object.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace webshell::detail {

// A unique_ptr that frees with the given GLib function (g_free, g_bytes_unref, ...).
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

template <class T>
using GObjectPtr = Owned<T, g_object_unref>;

// Takes over a reference the caller already holds.
template <class T>
GObjectPtr<T> adopt(T* p) {
  return GObjectPtr<T>(p);
}
// Adds a reference of its own.
template <class T>
GObjectPtr<T> retain(T* p) {
  if (p) g_object_ref(p);
  return GObjectPtr<T>(p);
}

using GCharPtr = Owned<char, g_free>;
using GErrorPtr = Owned<GError, g_error_free>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GStrvPtr = Owned<gchar*, g_strfreev>;
using GListPtr = Owned<GList, g_list_free>;  // the list only, not its elements
using GPtrArrayPtr = Owned<GPtrArray, g_ptr_array_unref>;

// Hands a container of bytes (std::string, std::vector<std::uint8_t>) to a GBytes without a
// copy; the container goes with the last reference.
template <class Container>
GBytesPtr take_bytes(Container&& bytes) {
  using C = std::decay_t<Container>;
  auto* holder = new C(std::forward<Container>(bytes));
  return GBytesPtr(g_bytes_new_with_free_func(
      holder->data(), holder->size(), [](gpointer p) { delete static_cast<C*>(p); }, holder));
}

namespace signal_detail {

template <class F, class R, class... Args>
struct Handler {
  static R call(Args... args, gpointer data) { return (*static_cast<F*>(data))(args...); }
  static void destroy(gpointer data, GClosure*) { delete static_cast<F*>(data); }
};

template <class F, class Member>
struct HandlerOf;
template <class F, class C, class R, class... Args>
struct HandlerOf<F, R (C::*)(Args...) const> {
  using type = Handler<F, R, Args...>;
};
template <class F, class C, class R, class... Args>
struct HandlerOf<F, R (C::*)(Args...)> {
  using type = Handler<F, R, Args...>;
};

}  // namespace signal_detail

// Connects a callable to a signal of the instance. Its parameters are the signal's C
// parameters without the trailing user data (the instance first), its result the signal's;
// spell them out, as the signal is called through them unchecked. The callable is moved into
// the handler and destroyed by GLib when the handler is disconnected or the instance finalised.
template <class Instance, class F>
gulong connect(Instance* instance, const char* signal, F callable) {
  using Handler = typename signal_detail::HandlerOf<F, decltype(&F::operator())>::type;
  return g_signal_connect_data(instance, signal, G_CALLBACK(&Handler::call), new F(std::move(callable)),
                               &Handler::destroy, GConnectFlags(0));
}

}  // namespace webshell::detail
