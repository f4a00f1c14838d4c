/*
 * Paints the pictures of a take's video sources and turns taps into camera requests. tiles()
 * builds the list afresh from PhoneCameras and LocalCameras on every call, and sizeHint,
 * heightForWidth, paintEvent and mouseReleaseEvent each call it, so size, drawing and hit testing
 * agree with the current selection; tileRect maps a list index to its rectangle for the
 * arrangement. Selection and peer changes go through changed(), which recomputes geometry as well
 * as repainting, while frame, rotation and recording changes only repaint. CameraFrames::paint
 * does the turning, mirroring and covering scale that each tile's picture needs.
 */
#include "recording/views/CameraTiles.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/TextStyle.h"
#include "recording/RecordingCameras.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// Column tiles sit inside this padding and are separated by the spacing; strip thumbnails are
// fixed at 96 × 54 with 6 pixels between them.
constexpr int kColumnPadding = 12;
constexpr int kColumnSpacing = 10;
constexpr int kThumbWidth = 96;
constexpr int kThumbHeight = 54;
constexpr int kStripSpacing = 6;
} // namespace

namespace CameraFrames {

void paint(QPainter& painter, const QRectF& target, const QImage& frame, int rotationDegrees, bool mirrored) {
    if (frame.isNull() || target.isEmpty()) {
        return;
    }
    // Brings any angle into 0..359, negatives included: -90 gives ((-90 % 360) + 360) % 360 = 270,
    // and 450 gives 90.
    const int degrees = ((rotationDegrees % 360) + 360) % 360;
    const bool quarterTurn = degrees % 180 != 0;
    // The picture as shown (turned), scaled to cover the target; drawn unturned at the turned size.
    const QSizeF shown = quarterTurn ? QSizeF(frame.size()).transposed() : QSizeF(frame.size());
    // Example: a 1920 × 1080 frame turned 90° shows as 1080 × 1920; covering a 96 × 54 target
    // scales it by max(96/1080, 54/1920), giving 96 × 170.7, which is drawn unturned as 170.7 × 96
    // before the rotation stands it up.
    const QSizeF covering = shown.scaled(target.size(), Qt::KeepAspectRatioByExpanding);
    const QSizeF drawn = quarterTurn ? covering.transposed() : covering;
    painter.save();
    // The painter applies these transforms to the image last first: it is rotated about the
    // origin, then flipped, then moved to the target's centre, so the flip acts on the already
    // turned picture.
    painter.translate(target.center());
    if (mirrored) {
        painter.scale(-1, 1);
    }
    painter.rotate(degrees);
    // The rectangle is centred on the origin so that rotating and flipping keep it centred on the
    // target.
    painter.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), frame);
    painter.restore();
}

int rotationDegrees(const LocalCameras& cameras, const QString& cameraID) {
    const std::optional<CameraTuning> tuning = cameras.tuning(cameraID);
    // A per-camera rotation is used only when the camera has a tuning that sets one; otherwise the
    // global rotation applies.
    return CameraRotations::degrees(tuning && tuning->rotation ? *tuning->rotation : cameras.rotation());
}

} // namespace CameraFrames

CameraTilesView::CameraTilesView(Arrangement arrangement, LocalCameras* camera, PhoneCameras* phones,
                                 QWidget* parent)
    : QWidget(parent), m_arrangement(arrangement), m_camera(camera), m_phones(phones) {
    if (camera) {
        connect(camera, &LocalCameras::selectionChanged, this, &CameraTilesView::changed);
        connect(camera, &LocalCameras::isRecordingChanged, this, qOverload<>(&QWidget::update));
        connect(camera, &LocalCameras::rotationChanged, this, qOverload<>(&QWidget::update));
        connect(camera, &LocalCameras::previewFrameChanged, this, qOverload<>(&QWidget::update));
    }
    if (phones) {
        connect(phones, &PhoneCameras::peersChanged, this, &CameraTilesView::changed);
        connect(phones, &PhoneCameras::previewFrameChanged, this, qOverload<>(&QWidget::update));
    }
    // The column takes preferred sizes so its layout can ask heightForWidth; the strip stays fixed
    // at its sizeHint.
    setSizePolicy(arrangement == Arrangement::column ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                  arrangement == Arrangement::column ? QSizePolicy::Preferred : QSizePolicy::Fixed);
}

void CameraTilesView::changed() {
    // The tile count decides the size hint, so the layout has to ask again before the repaint.
    updateGeometry();
    update();
}

void CameraTilesView::setExpandedCamera(const QString& cameraID) {
    m_expanded = cameraID;
    update();
}

QList<CameraTile> CameraTilesView::tiles() const {
    QList<CameraTile> out;
    if (m_phones) {
        for (const PhonePeer& peer : m_phones->connectedPeers()) {
            // A phone tile is keyed by its display name and is never mirrored or turned.
            out.append({true, peer.displayName, peer.displayName, false, 0});
        }
    }
    if (m_camera) {
        const QList<CameraDevice> devices = m_camera->availableCameras();
        for (const QString& id : m_camera->selectedCameraIDs()) {
            // A selected id missing from the available cameras keeps the id as its name; when
            // several devices match, the last one's name wins.
            QString name = id;
            for (const CameraDevice& d : devices) {
                if (d.id == id) {
                    name = d.name;
                }
            }
            const std::optional<CameraTuning> tuning = m_camera->tuning(id);
            out.append({false, id, name, tuning ? tuning->mirror : false,
                        CameraFrames::rotationDegrees(*m_camera, id)});
        }
    }
    return out;
}

int CameraTilesView::heightForWidth(int width) const {
    const int n = int(tiles().size());
    if (n == 0) {
        return 0;
    }
    // Example: width 300 gives tiles 276 wide and 276 * 9 / 16 = 155 high in integers, so two
    // tiles need 24 + 310 + 10 = 344.
    const int tileHeight = (width - 2 * kColumnPadding) * 9 / 16;
    return 2 * kColumnPadding + n * tileHeight + (n - 1) * kColumnSpacing;
}

QSize CameraTilesView::sizeHint() const {
    const int n = int(tiles().size());
    if (m_arrangement == Arrangement::strip) {
        // Example: three thumbnails need 3 * 96 + 2 * 6 = 300 pixels; an empty strip is 0 wide.
        return {n == 0 ? 0 : n * kThumbWidth + (n - 1) * kStripSpacing, kThumbHeight};
    }
    return {300, heightForWidth(300)};
}

QRect CameraTilesView::tileRect(int index) const {
    if (m_arrangement == Arrangement::strip) {
        // Strip thumbnails run left to right, centred vertically in the widget.
        return {index * (kThumbWidth + kStripSpacing), (height() - kThumbHeight) / 2, kThumbWidth,
                kThumbHeight};
    }
    const int w = width() - 2 * kColumnPadding;
    const int h = w * 9 / 16;
    return {kColumnPadding, kColumnPadding + index * (h + kColumnSpacing), w, h};
}

QImage CameraTilesView::frameOf(const CameraTile& tile) const {
    if (tile.isPhone) {
        // A source object that is gone yields a null image, which paints as the placeholder icon.
        return m_phones ? m_phones->previewFrame(tile.key) : QImage();
    }
    return m_camera ? m_camera->previewFrame(tile.key) : QImage();
}

void CameraTilesView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QList<CameraTile> all = tiles();
    const bool strip = m_arrangement == Arrangement::strip;
    for (int i = 0; i < all.size(); ++i) {
        const CameraTile& tile = all[i];
        const QRectF r = tileRect(i);
        const QPainterPath clip = StyleKit::continuousRoundedRect(r, strip ? 8 : 10);
        p.save();
        p.setClipPath(clip);
        // In the strip, the local camera whose detail sheet is open gets the icon instead of its
        // live picture.
        const bool keepsSheetPicture = strip && !tile.isPhone && tile.key == m_expanded;
        const QImage frame = keepsSheetPicture ? QImage() : frameOf(tile);
        if (!frame.isNull()) {
            // Scaled to fill the tile; the overflow is cut off.
            p.fillRect(r, Qt::black);
            CameraFrames::paint(p, r, frame, tile.rotationDegrees, tile.mirrored);
        } else {
            p.fillRect(r, Qt::black);
            const qreal icon = strip ? 20 : 36;
            SymbolIcon::paint(p, QRectF(r.center().x() - icon / 2, r.center().y() - icon / 2, icon, icon),
                              tile.isPhone ? QStringLiteral("iphone") : QStringLiteral("video"),
                              QColor(255, 255, 255, 153));
        }
        p.restore();
        if (tile.isPhone) {
            // The name chip over the bottom-leading corner.
            QFont font = strip ? TextStyle::font(TextStyle::Style::caption2, QFont::DemiBold)
                               : TextStyle::font(TextStyle::Style::caption2, QFont::DemiBold);
            if (strip) {
                // The strip's chip text is shrunk to three quarters, but never below 6 points.
                font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.75));
            }
            const QFontMetricsF fm(font);
            const qreal pad = strip ? 2 : 4;
            const qreal inset = strip ? 2 : 4;
            // The strip's chip has no phone icon, so no icon width is reserved.
            const qreal iconSize = strip ? 0 : fm.height();
            const QString text =
                fm.elidedText(tile.name, Qt::ElideRight, r.width() - 4 * pad - iconSize - 2 * inset);
            const qreal w = fm.horizontalAdvance(text) + 2 * pad + (iconSize > 0 ? iconSize + 4 : 0);
            const QRectF chip(r.left() + inset, r.bottom() - inset - fm.height() - 2 * pad, w,
                              fm.height() + 2 * pad);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 128));
            p.drawPath(StyleKit::capsule(chip));
            qreal x = chip.left() + pad;
            if (iconSize > 0) {
                SymbolIcon::paint(p, QRectF(x, chip.top() + pad, iconSize, iconSize),
                                  QStringLiteral("iphone"), Qt::white);
                x += iconSize + 4;
            }
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRectF(x, chip.top(), chip.right() - x, chip.height()),
                       Qt::AlignVCenter | Qt::AlignLeft, text);
        }
    }
    // The recording dot sits over the first tile's top-left corner, and only when at least one
    // tile exists.
    if (strip && m_camera && m_camera->isRecording() && !all.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 59, 48));
        p.drawEllipse(QRectF(4, tileRect(0).top() + 4, 8, 8));
    }
}

void CameraTilesView::mouseReleaseEvent(QMouseEvent* event) {
    const QList<CameraTile> all = tiles();
    for (int i = 0; i < all.size(); ++i) {
        // The first tile containing the release point takes the tap; a phone tile takes it without
        // signalling, and releases outside every tile are ignored.
        if (tileRect(i).contains(event->position().toPoint())) {
            if (!all[i].isPhone) {
                emit cameraTapped(all[i].key);
            }
            return;
        }
    }
}
