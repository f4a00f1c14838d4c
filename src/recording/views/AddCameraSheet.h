#pragma once

// The sheet in which the cameras of the next take are picked: the attached cameras (a tap adds or removes
// one and closes the sheet) and the phones running the camera mode, searched for only while the sheet is
// shown (a tap invites one). Connected phones stay connected when it closes.
//
// Threads: main thread only.

#include <QDialog>
#include <QPointer>

class LocalCameras;
class PhoneCameras;
class QVBoxLayout;
class QPushButton;
class QLabel;

class AddCameraSheet : public QDialog {
    Q_OBJECT

public:
    AddCameraSheet(LocalCameras* camera, PhoneCameras* phones, QWidget* parent = nullptr);
    ~AddCameraSheet() override;

    bool isScanning() const { return m_scanning; }
    void rescan();
    // The row buttons as shown now (for tests).
    QList<QPushButton*> cameraButtons() const { return m_cameraButtons; }
    QList<QPushButton*> phoneButtons() const { return m_phoneButtons; }
    QStringList connectedRows() const;
    bool showsSearching() const;
    QString errorText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();

    QPointer<LocalCameras> m_camera;
    QPointer<PhoneCameras> m_phones;
    bool m_scanning = false;
    bool m_browsing = false;
    QVBoxLayout* m_cameraRows = nullptr;
    QVBoxLayout* m_phoneRows = nullptr;
    QPushButton* m_rescan = nullptr;
    QList<QPushButton*> m_cameraButtons;
    QList<QPushButton*> m_phoneButtons;
    QList<QLabel*> m_connectedLabels;
    QLabel* m_searching = nullptr;
    QLabel* m_error = nullptr;
};
