/*
 * Filters the device layer's listing down to usable inputs, picks which input to select after a
 * new listing, names it for display, and switches a capture engine's input. setInputDevice lists
 * again through inputDevices, so it accepts only an id the current backend lists as a probed
 * device with input channels, and only while the engine is stopped.
 */
#include "platform/AudioDeviceManager.h"

namespace AudioDeviceManager {

QList<AudioInputDevice> inputDevicesFrom(const QList<AudioDeviceInfo>& devices) {
    QList<AudioInputDevice> result;
    for (const AudioDeviceInfo& info : devices) {
        if (info.id == 0 || !info.probed || info.inputChannels < 1) {
            continue; // channels unreadable, or an output-only device
        }
        AudioInputDevice device;
        device.id = info.id;
        // A device with id 7 and an empty name is shown as "Device 7".
        device.name = info.name.isEmpty() ? QStringLiteral("Device %1").arg(info.id) : info.name;
        device.channels = info.inputChannels;
        result.append(device);
    }
    return result;
}

QList<AudioInputDevice> inputDevices() {
    try {
        // Any std::exception from the listing gives an empty list, so setInputDevice then refuses
        // every id as unknownDevice.
        return inputDevicesFrom(AudioDevices::devices());
    } catch (const std::exception&) {
        return {};
    }
}

void setInputDevice(quint32 deviceId, AudioInputEngine* engine) {
    if (!engine) {
        throw DomainError(ErrorDomains::corvale, 3, QStringLiteral("入力ユニットを取得できません"));
    }
    // refuse always throws. The status's integer is both the error code and the number in the
    // text: captureRunning gives code 2 and "(2)".
    const auto refuse = [](AudioDeviceStatus status) {
        const int code = int(status);
        throw DomainError(ErrorDomains::audioDeviceStatus, code,
                          QStringLiteral("入力デバイスを切り替えられません (%1)").arg(code));
    };
    // The running check comes before the listing, so a running capture is refused even when the id
    // is also unknown.
    if (engine->isRunning()) {
        refuse(AudioDeviceStatus::captureRunning);
    }
    const QList<AudioInputDevice> devices = inputDevices();
    const bool listed = std::any_of(devices.begin(), devices.end(),
                                    [&](const AudioInputDevice& d) { return d.id == deviceId; });
    if (deviceId == 0 || !listed) {
        refuse(AudioDeviceStatus::unknownDevice);
    }
    engine->selectDevice(deviceId);
}

quint32 chooseInputDevice(const QList<AudioInputDevice>& devices, quint32 selectedId,
                          quint32 systemDefaultId) {
    if (selectedId != 0) {
        for (const AudioInputDevice& device : devices) {
            if (device.id == selectedId) {
                return selectedId;
            }
        }
    }
    // The system default is returned without checking that it is listed. With devices {5, 9}:
    // selected 3 and default 9 gives 9; selected 3 and default 0 gives 5.
    if (systemDefaultId != 0) {
        return systemDefaultId;
    }
    return devices.isEmpty() ? 0 : devices.first().id;
}

QString inputDeviceName(const QList<AudioInputDevice>& devices, quint32 selectedId) {
    for (const AudioInputDevice& device : devices) {
        if (device.id == selectedId) {
            return device.name;
        }
    }
    return QStringLiteral("既定の入力デバイス");
}

} // namespace AudioDeviceManager
