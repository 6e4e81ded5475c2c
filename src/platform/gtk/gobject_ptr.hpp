#pragma once
// Owning handles for GObjects and other GLib values. The backend and its
// tests release nothing by hand; every owner is here.

#include <gio/gio.h>

#include <memory>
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

}  // namespace korvel::gtk
