#pragma once

#include <functional>
#include <utility>

namespace orvantel {

// A handle through which a child view reads one field of the document state and writes it back.
// A write goes through the field's own setter, so it is announced like any other assignment.
template <typename T>
class Binding {
public:
    Binding() = default;
    Binding(std::function<T()> get, std::function<void(const T&)> set) : get_(std::move(get)), set_(std::move(set)) {}

    T get() const { return get_(); }
    void set(const T& value) const { set_(value); }
    bool isValid() const { return get_ && set_; }

private:
    std::function<T()> get_;
    std::function<void(const T&)> set_;
};

} // namespace orvantel
