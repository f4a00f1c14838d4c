/*
 * Polls a lister for the current audio inputs on a timer and emits inputsChanged when the list
 * differs from the last one seen. start() takes a baseline first, so a tick reports only a real
 * change.
 */
#include "editor/InputDeviceWatcher.h"

#include "platform/AudioDevices.h"

InputDeviceWatcher::InputDeviceWatcher(QObject* parent, Lister lister)
    : QObject(parent), m_list(lister ? std::move(lister) : Lister(&InputDeviceWatcher::currentInputs)) {
    connect(&m_timer, &QTimer::timeout, this, &InputDeviceWatcher::check);
}

QList<InputDeviceWatcher::Input> InputDeviceWatcher::currentInputs() {
    QList<Input> inputs;
    try {
        for (const AudioDeviceInfo& device : AudioDevices::devices()) {
            if (device.inputChannels > 0) {
                inputs.append(Input{device.id, device.name, device.inputChannels});
            }
        }
    } catch (const std::exception&) {
        // A sound server that cannot be asked lists nothing; its return is a change.
    }
    return inputs;
}

void InputDeviceWatcher::start(int intervalMilliseconds) {
    m_inputs = m_list();
    m_timer.start(intervalMilliseconds);
}

void InputDeviceWatcher::stop() {
    m_timer.stop();
}

bool InputDeviceWatcher::check() {
    QList<Input> now = m_list();
    // The lists are compared element by element in order, so a reordering also counts as a change.
    if (now == m_inputs) {
        return false;
    }
    m_inputs = std::move(now);
    emit inputsChanged();
    return true;
}
