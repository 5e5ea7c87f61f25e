#pragma once
// Owning reference to a GObject: unref on every way out.
#include <glib-object.h>

#include <utility>

namespace shell::gtk {

template <typename T>
class g_object_ptr {
 public:
  g_object_ptr() = default;
  // Takes over a reference the caller owns.
  explicit g_object_ptr(T* owned) : m_ptr(owned) {}
  static g_object_ptr ref(T* borrowed) {
    if (borrowed) g_object_ref(borrowed);
    return g_object_ptr(borrowed);
  }
  g_object_ptr(const g_object_ptr& other) : m_ptr(other.m_ptr) {
    if (m_ptr) g_object_ref(m_ptr);
  }
  g_object_ptr(g_object_ptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  g_object_ptr& operator=(g_object_ptr other) noexcept {
    std::swap(m_ptr, other.m_ptr);
    return *this;
  }
  ~g_object_ptr() {
    if (m_ptr) g_object_unref(m_ptr);
  }
  T* get() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

 private:
  T* m_ptr = nullptr;
};

}  // namespace shell::gtk
