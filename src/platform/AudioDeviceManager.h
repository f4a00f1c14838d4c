#pragma once

// The audio input devices and the choice of a capture engine's input.
//
// Devices are named by an id that stays the same while the process runs (the device layer keeps it across
// listings, also when the backend renumbers its devices); 0 means no device. Every operation runs on the
// main thread; the capture is stopped while its input is switched, so a capture callback never runs across a
// change of the input format.

#include "platform/AudioDevices.h"

#include <QList>
#include <QString>

// One audio input device.
struct AudioInputDevice {
    quint32 id = 0;
    QString name;     // "Device " + id when the name cannot be read
    int channels = 0; // all input channels of the device
    bool operator==(const AudioInputDevice&) const = default;
};

// The status of a refused input switch (domain ErrorDomains::audioDeviceStatus).
enum class AudioDeviceStatus {
    unknownDevice = 1, // no input device with that id
    captureRunning = 2 // the capture must be stopped first
};

namespace AudioDeviceManager {

// The input devices, in the order the backend lists them: devices with at least one input channel whose
// channels could be read. Never fails: a failure of the backend gives fewer or no devices.
QList<AudioInputDevice> inputDevices();
// The same rules over a given device list.
QList<AudioInputDevice> inputDevicesFrom(const QList<AudioDeviceInfo>& devices);

// Makes `deviceId` the input of `engine` for its next start. Throws DomainError: domain "Corvale", code 3,
// "入力ユニットを取得できません" when there is no engine; domain AudioDeviceStatus with the status as code
// and "入力デバイスを切り替えられません (<status>)" when the id names no input device or the capture runs.
void setInputDevice(quint32 deviceId, AudioInputEngine* engine);

// The device to select after a new listing: `selectedId` when it is not 0 and still listed; else the
// system's default input when that is not 0; else the first listed device; else 0.
quint32 chooseInputDevice(const QList<AudioInputDevice>& devices, quint32 selectedId,
                          quint32 systemDefaultId);
// The name shown for the selected device: its listed name, or "既定の入力デバイス" when it is not listed.
QString inputDeviceName(const QList<AudioInputDevice>& devices, quint32 selectedId);

} // namespace AudioDeviceManager
