#pragma once

// The fixture of the camera tests: the camera engine over two FFmpeg test cameras of 320 × 240, and the
// files a test made, removed afterwards.

#include "cameras/CameraCaptureEngine.h"
#include "platform/CameraBackend.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class TwoTestCameras : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("ZS_TEST_CAMERA_SIZE", "320x240");
        qputenv("ZS_TEST_CAMERAS", "2");
        setCameraBackend(CameraBackendKind::test);
        engine = std::make_unique<CameraCaptureEngine>();
        engine->refreshCameras();
        ASSERT_EQ(engine->availableCameras().size(), 2);
    }
    void TearDown() override {
        engine.reset();
        setCameraBackend(std::nullopt);
        for (const QString& f : made) {
            QFile::remove(f);
        }
    }
    QString id(int i) const { return engine->availableCameras().at(i).id; }

    std::unique_ptr<CameraCaptureEngine> engine;
    QStringList made;
};
