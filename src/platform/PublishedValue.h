#pragma once

// The setter of a published value: stores the new value and announces it only when it differs, so that
// listeners hear each change once and never a repeat of the current value.

#include <QObject>
#include <utility>

// Stores `value` in `field` and, when it differs from what was there, emits `changed` on `object` (with the
// new value when the signal takes one). Says whether it changed.
template <class Object, class Field, class Value, class... SignalArgs>
bool publishChange(Object* object, Field& field, Value&& value, void (Object::*changed)(SignalArgs...)) {
    static_assert(sizeof...(SignalArgs) <= 1, "the signal carries nothing or the new value");
    if (field == value) {
        return false;
    }
    field = std::forward<Value>(value);
    if constexpr (sizeof...(SignalArgs) == 0) {
        emit(object->*changed)();
    } else {
        emit(object->*changed)(field);
    }
    return true;
}
