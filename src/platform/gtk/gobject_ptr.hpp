#pragma once
// Owning handles for GObjects and other GLib values, the taking of what a
// call puts in an out-parameter (a GError), and signal connections whose
// handlers are checked against their signal's type. The owners the
// backend's files share are here; one that a single file needs is made
// there, with Owned<> or as a class of its own (a bus name, an exported
// D-Bus object).

#include <gio/gio.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace korvel::gtk {

// Owner of a pointer that one function releases. For types whose library
// this header need not know, such as Owned<WebKitUserScript,
// webkit_user_script_unref>.
template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* p) const {
    if (p) Release(p);
  }
};
template <typename T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to an object someone else owns.
template <typename T>
GObjectPtr<T> ref(T* p) {
  return GObjectPtr<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
// Any block from g_malloc, such as an array of borrowed strings.
template <typename T>
using GMemPtr = std::unique_ptr<T, GFreeDeleter>;

using GStrvPtr = Owned<gchar*, g_strfreev>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Hands a GLib call the out-parameter of an owner and makes the owner take
// what the call put there, once the call's full expression is done:
//   GErrorPtr error;
//   GObjectPtr<GDBusConnection> bus(g_bus_get_sync(..., out(error)));
// (std::out_ptr, which GCC 12's library does not have yet.)
template <typename T, typename Deleter>
class OutParameter {
 public:
  explicit OutParameter(std::unique_ptr<T, Deleter>& owner) : owner_(owner) {}
  ~OutParameter() { owner_.reset(raw_); }
  OutParameter(const OutParameter&) = delete;
  OutParameter& operator=(const OutParameter&) = delete;
  operator T**() && { return &raw_; }

 private:
  std::unique_ptr<T, Deleter>& owner_;
  T* raw_ = nullptr;
};
template <typename T, typename Deleter>
OutParameter<T, Deleter> out(std::unique_ptr<T, Deleter>& owner) {
  return OutParameter<T, Deleter>(owner);
}

struct GVariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Owns a new value that may still be floating, such as one from
// g_variant_new(); a floating one would otherwise be taken by the first
// call it is passed to.
inline GVariantPtr sink(GVariant* v) { return GVariantPtr(v ? g_variant_ref_sink(v) : nullptr); }

using GVariantIterPtr = Owned<GVariantIter, g_variant_iter_free>;
using GDBusNodeInfoPtr = Owned<GDBusNodeInfo, g_dbus_node_info_unref>;
using GMainLoopPtr = Owned<GMainLoop, g_main_loop_unref>;

// A source attached to the default main context, by its id; removed when
// the owner goes unless it has already run its course (release()).
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(SourceId&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  SourceId& operator=(SourceId&& o) noexcept {
    if (this != &o) reset(std::exchange(o.id_, 0));
    return *this;
  }
  ~SourceId() { reset(); }
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;

  void reset(guint id = 0) {
    if (id_ != 0) g_source_remove(id_);
    id_ = id;
  }
  // For a source whose callback answered G_SOURCE_REMOVE: GLib has removed it.
  void release() { id_ = 0; }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

// A signal by its (detailed) name, with its handler's C type as the
// library documents it: emitted on an Instance, returning Return, passing
// Args between the instance and the user data.
template <typename Instance, typename Return, typename... Args>
struct Signal {
  const char* name;
};

namespace detail {

// The handler GObject calls, of the signal's exact C type; it hands the
// user data on as the type it was given as.
template <auto Handler, typename Data, typename Instance, typename Return, typename... Args>
Return typed_handler(Instance* instance, Args... args, gpointer data) {
  if constexpr (std::is_void_v<Data>) {
    return Handler(instance, args...);
  } else {
    return Handler(instance, args..., static_cast<Data*>(data));
  }
}

template <auto Handler, typename Data, typename Instance, typename Return, typename... Args>
GCallback callback_for(const Signal<Instance, Return, Args...>&) {
  if constexpr (std::is_void_v<Data>) {
    static_assert(std::is_same_v<decltype(Handler), Return (*)(Instance*, Args...)>,
                  "the handler does not have the signal's type");
  } else {
    static_assert(std::is_same_v<decltype(Handler), Return (*)(Instance*, Args..., Data*)>,
                  "the handler does not have the signal's type");
  }
  // The one cast GObject's API asks for, of a function of the signal's type.
  return reinterpret_cast<GCallback>(&typed_handler<Handler, Data, Instance, Return, Args...>);
}

}  // namespace detail

// Connects Handler, a function of the signal's type whose last parameter is
// `data`'s type, to `signal` of `instance`, which is of the signal's
// instance type. A handler of another type does not compile.
template <auto Handler, typename Instance, typename Return, typename... Args, typename Data>
gulong connect(std::type_identity_t<Instance>* instance,
               const Signal<Instance, Return, Args...>& signal, Data* data,
               GConnectFlags flags = G_CONNECT_DEFAULT) {
  return g_signal_connect_data(instance, signal.name, detail::callback_for<Handler, Data>(signal),
                               data, nullptr, flags);
}

// The same for a handler that takes no user data.
template <auto Handler, typename Instance, typename Return, typename... Args>
gulong connect(std::type_identity_t<Instance>* instance,
               const Signal<Instance, Return, Args...>& signal,
               GConnectFlags flags = G_CONNECT_DEFAULT) {
  return g_signal_connect_data(instance, signal.name, detail::callback_for<Handler, void>(signal),
                               nullptr, nullptr, flags);
}

// Connected for as long as the object `data` lives (g_signal_connect_object).
template <auto Handler, typename Instance, typename Return, typename... Args, typename Data>
gulong connect_object(std::type_identity_t<Instance>* instance,
                      const Signal<Instance, Return, Args...>& signal, Data* data,
                      GConnectFlags flags = G_CONNECT_DEFAULT) {
  return g_signal_connect_object(instance, signal.name, detail::callback_for<Handler, Data>(signal),
                                 data, flags);
}

}  // namespace korvel::gtk
