/*
 * Builds the dialog that picks the cameras of the next take: a local-camera section with a rescan
 * button and its rows, and a phone section with rows, an error line and a searching hint.
 * rebuild() throws away every row widget and recreates the rows from the current state of
 * LocalCameras and PhoneCameras; it runs once in the constructor and again on each change signal
 * of either. Phone discovery follows visibility: showEvent starts browsing, while hideEvent and
 * the destructor stop it, with m_browsing keeping each start paired with one stop. The remaining
 * accessors read back what the widgets show now.
 */
#include "recording/views/AddCameraSheet.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "platform/Icons.h"
#include "recording/RecordingCameras.h"
#include "recording/views/RecordingSheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// Either source may be null: its section is still built but gets no rows, and every later use goes
// through the QPointer checks.
AddCameraSheet::AddCameraSheet(LocalCameras* camera, PhoneCameras* phones, QWidget* parent)
    : QDialog(parent), m_camera(camera), m_phones(phones) {
    setWindowTitle(QStringLiteral("カメラを追加"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(440, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(16);

    // The next line adds to `local`, so this relies on section() setting it to the section's inner
    // layout through the pointer.
    QVBoxLayout* local = nullptr;
    layout->addWidget(RecordingSheets::section(QStringLiteral("UVC / 外部カメラ"), &local));
    local->addWidget(RecordingSheets::caption(QStringLiteral(
        "USB-C に UVC "
        "対応カメラを接続すると一覧に自動で表示されます。表示されない場合は再スキャンしてください。")));
    m_rescan = new QPushButton(Icons::icon(QStringLiteral("arrow.clockwise")), QStringLiteral("再スキャン"));
    connect(m_rescan, &QPushButton::clicked, this, &AddCameraSheet::rescan);
    local->addWidget(m_rescan, 0, Qt::AlignLeft);
    // Only rows go into m_cameraRows, so rebuild() can replace them without touching the caption
    // and the rescan button above.
    m_cameraRows = new QVBoxLayout;
    local->addLayout(m_cameraRows);

    QVBoxLayout* phone = nullptr;
    layout->addWidget(
        RecordingSheets::section(QStringLiteral("iPhone をカメラにする(Zephil Studio Camera)"), &phone));
    phone->addWidget(RecordingSheets::caption(QStringLiteral(
        "iPhone で Zephil Studio を開くとカメラモードで起動し、ここに自動で表示されます。録画は iPhone "
        "本体にフル画質で"
        "行われ、収録停止後に自動転送されます。")));
    m_phoneRows = new QVBoxLayout;
    phone->addLayout(m_phoneRows);
    m_error = new QLabel;
    m_error->setWordWrap(true);
    m_error->setFont(TextStyle::font(TextStyle::Style::caption));
    m_error->setStyleSheet(QStringLiteral("color: #FF3B30"));
    phone->addWidget(m_error);
    m_searching = RecordingSheets::caption(QStringLiteral("⟳ 近くの iPhone を探しています…"));
    phone->addWidget(m_searching);
    layout->addStretch(1);
    RecordingSheets::addDoneRow(layout, QStringLiteral("完了"), this);

    // Selection changes rebuild too, because a row's icon shows whether its camera is selected.
    if (camera) {
        connect(camera, &LocalCameras::camerasChanged, this, &AddCameraSheet::rebuild);
        connect(camera, &LocalCameras::selectionChanged, this, &AddCameraSheet::rebuild);
    }
    if (phones) {
        connect(phones, &PhoneCameras::peersChanged, this, &AddCameraSheet::rebuild);
        connect(phones, &PhoneCameras::lastErrorChanged, this, &AddCameraSheet::rebuild);
    }
    // Fills the rows for the state at construction, before any change signal arrives.
    rebuild();
}

// Stops browsing only when this sheet started it and has not stopped it yet; the QPointer check
// covers phones destroyed first.
AddCameraSheet::~AddCameraSheet() {
    if (m_browsing && m_phones) {
        m_phones->stopBrowsing();
    }
}

void AddCameraSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // m_browsing keeps a second show without a hide in between from starting a second search.
    if (!m_browsing && m_phones) {
        m_browsing = true;
        m_phones->startBrowsing();
    }
}

void AddCameraSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (m_browsing && m_phones) {
        m_browsing = false;
        m_phones->stopBrowsing();
    }
}

void AddCameraSheet::rescan() {
    m_scanning = true;
    m_rescan->setText(QStringLiteral("再スキャン  ⟳"));
    if (m_camera) {
        // The refreshed list arrives through camerasChanged, which rebuilds the rows.
        m_camera->refreshCameras();
    }
    // Every press has its own timer; the first one to end clears the spinner.
    QTimer::singleShot(600, this, [this] {
        m_scanning = false;
        m_rescan->setText(QStringLiteral("再スキャン"));
    });
}

QStringList AddCameraSheet::connectedRows() const {
    QStringList rows;
    for (QLabel* label : m_connectedLabels) {
        rows << label->text();
    }
    return rows;
}

bool AddCameraSheet::showsSearching() const {
    // isHidden() reflects only this label's own hidden flag, so the answer holds even while the
    // sheet itself is not on screen.
    return !m_searching->isHidden();
}

QString AddCameraSheet::errorText() const {
    return m_error->isHidden() ? QString() : m_error->text();
}

void AddCameraSheet::rebuild() {
    // deleteLater() defers each deletion to the event loop, so a button whose clicked handler
    // leads back here is not destroyed while its own signal is still running.
    for (QPushButton* b : m_cameraButtons) {
        b->deleteLater();
    }
    for (QPushButton* b : m_phoneButtons) {
        b->deleteLater();
    }
    for (QLabel* l : m_connectedLabels) {
        l->deleteLater();
    }
    m_cameraButtons.clear();
    m_phoneButtons.clear();
    m_connectedLabels.clear();

    if (m_camera) {
        const QStringList selected = m_camera->selectedCameraIDs();
        for (const CameraDevice& device : m_camera->availableCameras()) {
            const bool on = selected.contains(device.id);
            auto* b = new QPushButton(
                Icons::icon(on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("video")),
                device.name);
            b->setFlat(true);
            b->setStyleSheet(QStringLiteral("text-align: left;"));
            // The id is copied so the lambda does not refer to the loop's device after the loop
            // ends.
            const QString id = device.id;
            connect(b, &QPushButton::clicked, this, [this, id] {
                if (m_camera) {
                    // Reads the selection again at click time rather than using `on`, so the
                    // toggle follows any change made since the row was built; accept() then closes
                    // the sheet whether the camera was added or removed.
                    if (m_camera->selectedCameraIDs().contains(id)) {
                        m_camera->remove(id);
                    } else {
                        m_camera->add(id);
                    }
                }
                accept();
            });
            m_cameraRows->addWidget(b);
            m_cameraButtons << b;
        }
    }
    // Without phones all three lists stay empty, so no phone rows appear and the searching hint
    // shows.
    QList<PhonePeer> connected, discovered, connecting;
    if (m_phones) {
        connected = m_phones->connectedPeers();
        discovered = m_phones->discoveredPeers();
        connecting = m_phones->connectingPeers();
    }
    for (const PhonePeer& peer : connected) {
        auto* label = new QLabel(QStringLiteral("✓ ") + peer.displayName + QStringLiteral("(接続済み)"));
        label->setStyleSheet(QStringLiteral("color: %1").arg(Brand::green().name(QColor::HexArgb)));
        m_phoneRows->addWidget(label);
        m_connectedLabels << label;
    }
    for (const PhonePeer& peer : discovered) {
        // A peer that is both discovered and connected is listed once, as its connected label.
        if (connected.contains(peer)) {
            continue;
        }
        const bool isConnecting = connecting.contains(peer);
        auto* b = new QPushButton(
            Icons::icon(QStringLiteral("iphone")),
            peer.displayName + (isConnecting ? QStringLiteral(" に接続中…") : QStringLiteral(" に接続")));
        b->setFlat(true);
        // A peer still connecting gets a disabled button, so it cannot be invited twice.
        b->setEnabled(!isConnecting);
        b->setStyleSheet(QStringLiteral("text-align: left;"));
        connect(b, &QPushButton::clicked, this, [this, peer] {
            if (m_phones) {
                m_phones->invite(peer);
            }
        });
        m_phoneRows->addWidget(b);
        m_phoneButtons << b;
    }
    const QString error = m_phones ? m_phones->lastError() : QString();
    m_error->setText(error);
    m_error->setHidden(error.isEmpty());
    // The hint shows only while no phone is discovered or connected; for example, a single
    // discovered peer that is still connecting already hides it.
    m_searching->setHidden(!(discovered.isEmpty() && connected.isEmpty()));
}
