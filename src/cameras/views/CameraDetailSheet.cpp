/*
 * Builds the tuning sheet of one local camera and keeps it in step with the engine. The
 * constructor lays out a header, the preview and one or two sections, then calls refresh() before
 * connecting the controls, so the first fill writes nothing back. Each control's signal goes
 * through write(), which reads the engine's tuning (or the defaults), applies one change and hands
 * the whole tuning to applyTuning. refresh() reads the same tuning and sets each control with its
 * signals blocked, and runs again whenever the engine's selection or camera list changes.
 */
#include "cameras/views/CameraDetailSheet.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "cameras/CameraCaptureEngine.h"
#include "cameras/views/CameraPreviewView.h"
#include "recording/views/RecordingSheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One row of a section: the label leading, the control trailing.
QWidget* formRow(const QString& label, QWidget* control) {
    // The label takes stretch 1 and the control 0, so the control keeps its own size at the
    // trailing edge while the label absorbs any extra width.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* text = new QLabel(label);
    text->setFont(TextStyle::font(TextStyle::Style::body));
    layout->addWidget(text, 1);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

CameraDetailSheet::CameraDetailSheet(CameraCaptureEngine* camera, const QString& cameraID,
                                     const QList<RecordingRules::MicChoice>& micChannels, QWidget* parent)
    : QDialog(parent), m_camera(camera), m_cameraID(cameraID), m_micChannels(micChannels) {
    setWindowModality(Qt::WindowModal);
    setMinimumSize(520, 640);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    // Header: the camera's name and the close button.
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* symbol = new QLabel;
    symbol->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("video.fill"), 18, Brand::ink(), devicePixelRatioF()));
    m_title = new QLabel;
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TextStyle::font(TextStyle::Style::headline));
    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("cameraDetailClose"));
    m_close->setAutoRaise(true);
    m_close->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("xmark.circle.fill"), 24,
                                              Brand::withOpacity(Brand::ink(), 0.6), devicePixelRatioF())));
    m_close->setIconSize(QSize(24, 24));
    m_close->setToolTip(QStringLiteral("閉じる"));
    // Closing only rejects the dialog; nothing is pending, since every control change has already
    // been applied to the engine by write().
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(symbol);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_close);
    column->addLayout(header);

    // The live picture, holding the camera's preview while the sheet is shown.
    m_preview = new CameraPreviewView(camera, cameraID);
    m_preview->setCornerRadius(14);
    // White at alpha 51 of 255, about 20% opacity, one pixel wide, drawn inside the rounded
    // outline.
    m_preview->setBorder(QColor(255, 255, 255, 51), 1);
    column->addWidget(m_preview);

    // Picture.
    QVBoxLayout* section = nullptr;
    // m_sections records each section title in the order added, so sectionHeaders() gives just 映像,
    // or both titles when microphones are offered; section receives the layout to fill.
    m_sections << QStringLiteral("映像");
    column->addWidget(RecordingSheets::section(m_sections.last(), &section));
    m_rotation = new QComboBox;
    // Item data -1 stands for no rotation of the camera's own; every other item carries its
    // CameraRotation as an int, which the handler and refresh() map back.
    m_rotation->addItem(QStringLiteral("全体設定に従う"), -1);
    for (CameraRotation r : CameraRotations::allCases()) {
        m_rotation->addItem(CameraRotations::title(r), int(r));
    }
    section->addWidget(formRow(QStringLiteral("向き(このカメラ)"), m_rotation));
    m_mirror = new QCheckBox;
    m_mirror->setAccessibleName(QStringLiteral("ミラー表示(プレビューのみ)"));
    QPalette tint = m_mirror->palette();
    tint.setColor(QPalette::Text, Brand::green()); // the check mark
    m_mirror->setPalette(tint);
    section->addWidget(formRow(QStringLiteral("ミラー表示(プレビューのみ)"), m_mirror));

    // Pairing with a microphone, when there are microphones to pair with.
    if (!m_micChannels.isEmpty()) {
        m_sections << QStringLiteral("マイクとペアリング");
        column->addWidget(RecordingSheets::section(
            m_sections.last(), &section,
            QStringLiteral("このカメラに映る人のマイクを指定すると、編集時に話者とアングルが対応付き、今後の"
                           "「話者に合わせたカメラ自動スイッチ」に使われます")));
        // Without microphones m_mic stays null, and both the connection below and refresh() check
        // for that.
        m_mic = new QComboBox;
        // -1 is the no-pairing entry; each microphone carries its channel index as data, so
        // refresh() finds a pairing by index with findData.
        m_mic->addItem(QStringLiteral("なし"), -1);
        for (const RecordingRules::MicChoice& mic : std::as_const(m_micChannels)) {
            m_mic->addItem(mic.name, mic.index);
        }
        section->addWidget(formRow(QStringLiteral("マイク ch"), m_mic));
    }
    column->addStretch(1);

    // Filled before the signal connections below, so setting the initial values triggers no write.
    refresh();

    connect(m_rotation, &QComboBox::currentIndexChanged, this, [this](int index) {
        const int value = m_rotation->itemData(index).toInt();
        write([value](CameraTuning& t) {
            // A negative value clears the camera's own rotation; any other is cast back, e.g. item
            // data 2 becomes CameraRotation(2).
            t.rotation = value < 0 ? std::nullopt : std::optional(CameraRotation(value));
        });
    });
    connect(m_mirror, &QCheckBox::toggled, this,
            [this](bool on) { write([on](CameraTuning& t) { t.mirror = on; }); });
    if (m_mic) {
        connect(m_mic, &QComboBox::currentIndexChanged, this, [this](int index) {
            const int value = m_mic->itemData(index).toInt();
            write(
                [value](CameraTuning& t) { t.micChannel = value < 0 ? std::nullopt : std::optional(value); });
        });
    }
    if (camera) {
        // Either change can rename the camera or alter what the engine reports for it, so the
        // title and every control are refilled.
        connect(camera, &LocalCameras::selectionChanged, this, &CameraDetailSheet::refresh);
        connect(camera, &LocalCameras::camerasChanged, this, &CameraDetailSheet::refresh);
    }
}

// The engine is held through QPointer, so a factory that outlives the engine returns nullptr
// instead of a sheet bound to a destroyed engine.
CameraDetailSheet::Maker CameraDetailSheet::maker(CameraCaptureEngine* camera) {
    QPointer<CameraCaptureEngine> engine(camera);
    return [engine](const QString& cameraID, const QList<RecordingRules::MicChoice>& mics,
                    QWidget* parent) -> QDialog* {
        if (!engine) {
            return nullptr;
        }
        return new CameraDetailSheet(engine, cameraID, mics, parent);
    };
}

// A linear search by id through availableCameras(); with no engine or no match the generic name is
// returned.
QString CameraDetailSheet::cameraName() const {
    if (m_camera) {
        for (const CameraDevice& device : m_camera->availableCameras()) {
            if (device.id == m_cameraID) {
                return device.name;
            }
        }
    }
    return QStringLiteral("カメラ");
}

CameraTuning CameraDetailSheet::shownTuning() const {
    // A camera without an entry in the engine, or no engine at all, reads as a default
    // CameraTuning.
    return m_camera ? m_camera->tuning(m_cameraID).value_or(CameraTuning{}) : CameraTuning{};
}

// Read-modify-write of the whole tuning: the callback changes one field and every other field
// keeps the engine's current value, or the default when the camera has no entry yet.
void CameraDetailSheet::write(const std::function<void(CameraTuning&)>& change) {
    // With the engine gone a change is dropped and the control keeps what the user picked.
    if (!m_camera) {
        return;
    }
    CameraTuning tuning = shownTuning();
    change(tuning);
    m_camera->applyTuning(tuning, m_cameraID);
}

void CameraDetailSheet::refresh() {
    const CameraTuning tuning = shownTuning();
    m_title->setText(cameraName());
    setWindowTitle(cameraName());
    {
        const QSignalBlocker block(m_rotation);
        // findData(-1) selects the follow-global entry when the camera has no rotation of its own.
        m_rotation->setCurrentIndex(m_rotation->findData(tuning.rotation ? int(*tuning.rotation) : -1));
    }
    {
        const QSignalBlocker block(m_mirror);
        m_mirror->setChecked(tuning.mirror);
    }
    // Mirroring applies only to the picture on screen, so the preview is told directly rather than
    // through the engine.
    m_preview->setMirrored(tuning.mirror);
    if (m_mic) {
        const QSignalBlocker block(m_mic);
        // For example a pairing with channel 5 when only channels 0 to 3 are offered: findData
        // gives -1, and std::max turns it into index 0.
        const int at = m_mic->findData(tuning.micChannel.value_or(-1));
        // A pairing with a channel not offered here shows as none; it is kept until changed.
        m_mic->setCurrentIndex(std::max(at, 0));
    }
}
