/*
 * Tests AudioDeviceManager against the virtual audio backend. VirtualAudio::setDevices scripts the
 * device list, and refresh repeats the recorder's sequence of listing devices, choosing one and
 * naming it. A parameterised suite checks which devices are listed and which is chosen. The
 * InputSwitch tests move an AudioInputEngine between a 2-channel default and an 8-channel device,
 * check the errors thrown for refused switches, and try to start on a vanished device. Each
 * fixture selects the virtual backend in SetUp and resets both VirtualAudio and the backend in
 * TearDown, so scripted devices do not carry into later tests.
 */
#include "platform/AudioDeviceManager.h"

#include "platform/VirtualAudio.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// Builds one scripted device that prefers 48000 Hz. The cases below show that a device with probed
// false is left out of the input list.
VirtualAudioDevice device(quint32 id, const QString& name, int inputs, int outputs = 0,
                          bool isDefaultInput = false, bool probed = true) {
    VirtualAudioDevice d;
    d.info.id = id;
    d.info.name = name;
    d.info.inputChannels = inputs;
    d.info.outputChannels = outputs;
    d.info.isDefaultInput = isDefaultInput;
    d.info.probed = probed;
    d.info.preferredSampleRate = 48000;
    return d;
}

// What the recorder keeps after refreshing its device list.
struct Refreshed {
    QList<AudioInputDevice> availableDevices;
    quint32 selectedDeviceID = 0;
    QString inputDeviceName;
};

// The chosen id comes from the listed inputs, the previous selection and the backend's default
// input id. The name is looked up in that same list, so a chosen id that is not listed gets the
// fallback name.
Refreshed refresh(quint32 selectedDeviceID) {
    Refreshed r;
    r.availableDevices = AudioDeviceManager::inputDevices();
    r.selectedDeviceID = AudioDeviceManager::chooseInputDevice(r.availableDevices, selectedDeviceID,
                                                               AudioDevices::defaultInputDeviceId());
    r.inputDeviceName = AudioDeviceManager::inputDeviceName(r.availableDevices, r.selectedDeviceID);
    return r;
}

struct ListingCase {
    const char* label;
    QList<VirtualAudioDevice> script;
    quint32 selectedBefore;
    QList<AudioInputDevice> expectedDevices;
    quint32 expectedSelected;
    QString expectedName;
};

// Lets gtest print a failing parameter by its label instead of its raw bytes.
void PrintTo(const ListingCase& c, std::ostream* out) {
    *out << c.label;
}

const QString defaultName = QStringLiteral("既定の入力デバイス");

class InputDeviceListing : public ::testing::TestWithParam<ListingCase> {
protected:
    void SetUp() override { AudioDevices::setBackend(AudioBackend::virtualDevices); }
    void TearDown() override {
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
};

} // namespace

TEST_P(InputDeviceListing, followsTheListingAndChoiceRules) {
    const ListingCase& c = GetParam();
    VirtualAudio::setDevices(c.script);
    const Refreshed r = refresh(c.selectedBefore);
    EXPECT_EQ(r.availableDevices, c.expectedDevices);
    EXPECT_EQ(r.selectedDeviceID, c.expectedSelected);
    EXPECT_EQ(r.inputDeviceName, c.expectedName);
}

// Each case's label also becomes the test name through the final lambda. Listed entries are {id,
// name, input channels}. The last two cases show two things: a reported default is chosen even
// when it is not listed (id 14, unprobed), and its name then falls back to defaultName, just as
// when nothing is chosen (id 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, InputDeviceListing,
    ::testing::Values(ListingCase{"outputOnlyIsLeftOutAndAllInputChannelsCount",
                                  {device(3, "Speakers", 0, 2), device(4, "Interface", 4, 4, true),
                                   device(5, "USB Mic", 1)},
                                  4,
                                  {{4, "Interface", 4}, {5, "USB Mic", 1}},
                                  4,
                                  "Interface"},
                      ListingCase{"unreadableNameBecomesDeviceAndId",
                                  {device(7, "", 2, 0, true)},
                                  0,
                                  {{7, "Device 7", 2}},
                                  7,
                                  "Device 7"},
                      ListingCase{"deviceWhoseChannelsCannotBeReadIsSkipped",
                                  {device(8, "Busy", 2, 0, false, false), device(9, "Mic", 1, 0, true)},
                                  0,
                                  {{9, "Mic", 1}},
                                  9,
                                  "Mic"},
                      ListingCase{"noSelectionTakesTheSystemDefault",
                                  {device(10, "First", 2), device(11, "Default", 2, 0, true)},
                                  0,
                                  {{10, "First", 2}, {11, "Default", 2}},
                                  11,
                                  "Default"},
                      ListingCase{"aListedSelectionIsKept",
                                  {device(10, "First", 2), device(11, "Default", 2, 0, true)},
                                  10,
                                  {{10, "First", 2}, {11, "Default", 2}},
                                  10,
                                  "First"},
                      ListingCase{"aVanishedSelectionIsReplacedByTheDefault",
                                  {device(10, "First", 2), device(11, "Default", 2, 0, true)},
                                  42,
                                  {{10, "First", 2}, {11, "Default", 2}},
                                  11,
                                  "Default"},
                      ListingCase{
                          "withoutADefaultTheFirstListedDeviceIsChosen",
                          {device(3, "Speakers", 0, 2), device(12, "Second", 2), device(13, "Third", 2)},
                          42,
                          {{12, "Second", 2}, {13, "Third", 2}},
                          12,
                          "Second"},
                      ListingCase{"noInputsButAReportedDefaultSelectsTheDefault",
                                  {device(3, "Speakers", 0, 2), device(14, "Unplugging", 2, 0, true, false)},
                                  0,
                                  {},
                                  14,
                                  defaultName},
                      ListingCase{"noDevicesAtAll", {}, 5, {}, 0, defaultName}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.label); });

class InputSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        // With manual pace, the test drives delivery by calling step() on the stream.
        VirtualAudio::setPace(VirtualPace::manual);
        VirtualAudio::setDevices({device(20, "Stereo", 2, 0, true), device(21, "Eight", 8)});
    }
    void TearDown() override {
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
};

TEST_F(InputSwitch, switchesTheEngineInputForItsNextStart) {
    AudioInputEngine engine;
    // Id 0 means no explicit choice, so the format is that of the default device 20, with 2
    // channels.
    EXPECT_EQ(engine.deviceId(), 0u);
    EXPECT_EQ(engine.inputFormat().channels, 2) << "until switched, the system default input";
    AudioDeviceManager::setInputDevice(21, &engine);
    EXPECT_EQ(engine.deviceId(), 21u);
    EXPECT_EQ(engine.inputFormat().channels, 8);

    int channelsSeen = 0;
    engine.start([&](const AudioBufferView& buffer, qint64) { channelsSeen = buffer.channelCount; });
    ASSERT_TRUE(engine.isRunning());
    ASSERT_NE(engine.stream(), nullptr);
    EXPECT_EQ(engine.stream()->deviceName(), QStringLiteral("Eight"));
    EXPECT_EQ(engine.stream()->format().bufferFrames, 4096);
    // stream() hands out a const pointer. Under the virtual backend it points to a
    // VirtualAudioStream, whose step() delivers one buffer to the callback.
    const_cast<VirtualAudioStream*>(dynamic_cast<const VirtualAudioStream*>(engine.stream()))->step();
    EXPECT_EQ(channelsSeen, 8);
    engine.stop();
    EXPECT_FALSE(engine.isRunning());
}

TEST_F(InputSwitch, refusalsCarryTheirCodeAndText) {
    try {
        // A null engine is refused with the app's own error domain and code 3, even though device
        // 20 exists.
        AudioDeviceManager::setInputDevice(20, nullptr);
        FAIL();
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), QStringLiteral("Corvale"));
        EXPECT_EQ(error.code(), 3);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("入力ユニットを取得できません"));
    }

    AudioInputEngine engine;
    // Both id 0 and an id that no device has are refused as unknownDevice.
    for (quint32 id : {quint32(0), quint32(99)}) {
        try {
            AudioDeviceManager::setInputDevice(id, &engine);
            FAIL() << "accepted device " << id;
        } catch (const DomainError& error) {
            EXPECT_EQ(error.domain(), ErrorDomains::audioDeviceStatus);
            EXPECT_EQ(error.code(), int(AudioDeviceStatus::unknownDevice));
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("入力デバイスを切り替えられません (1)"));
        }
    }
    EXPECT_EQ(engine.deviceId(), 0u) << "a refused switch leaves the choice as it was";

    // Nothing was switched, so the capture starts on device 20. The switch refused while it runs
    // leaves the stream on that device.
    engine.start({});
    try {
        AudioDeviceManager::setInputDevice(21, &engine);
        FAIL() << "switched a running capture";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.code(), int(AudioDeviceStatus::captureRunning));
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("入力デバイスを切り替えられません (2)"));
    }
    EXPECT_EQ(engine.stream()->deviceId(), 20u);
}

TEST_F(InputSwitch, aChosenDeviceThatVanishedCannotStart) {
    AudioInputEngine engine;
    AudioDeviceManager::setInputDevice(21, &engine);
    // The engine keeps id 21 after that device disappears instead of falling back to the default.
    // Its format therefore reads as invalid, and start throws deviceNotFound.
    VirtualAudio::setDevices({device(20, "Stereo", 2, 0, true)});
    EXPECT_FALSE(engine.inputFormat().isValid());
    try {
        engine.start({});
        FAIL();
    } catch (const AudioDeviceError& error) {
        EXPECT_EQ(error.errorCode(), AudioDeviceErrorCode::deviceNotFound);
    }
    EXPECT_FALSE(engine.isRunning());
}
