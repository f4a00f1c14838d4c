/*
 * Paints one camera's live picture and keeps track of whether this view holds it. Repaints follow
 * the engine's signals: a new frame only for this view's camera, selection and rotation changes
 * for any camera. The claim is retaken on construction, on each show and on setClaim, and
 * paintEvent draws a frame only while holdsPreview() finds this view as the engine's owner,
 * otherwise leaving the view black.
 */
#include "cameras/views/CameraPreviewView.h"

#include "app/StyleKit.h"
#include "cameras/CameraCaptureEngine.h"
#include "recording/views/CameraTiles.h"

#include <QPainter>
#include <QPainterPath>

CameraPreviewView::CameraPreviewView(CameraCaptureEngine* engine, const QString& cameraID, QWidget* parent)
    : QWidget(parent), m_engine(engine), m_cameraID(cameraID) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height-for-width together with heightForWidth() keeps the 16:9 shape; e.g. a width of 480
    // gives a height of 270.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumSize(160, 90);
    if (engine) {
        connect(engine, &LocalCameras::previewFrameChanged, this, [this](const QString& id) {
            if (id == m_cameraID) {
                update();
            }
        });
        // qOverload picks the argument-less update(), since QWidget::update is overloaded.
        connect(engine, &LocalCameras::selectionChanged, this, qOverload<>(&QWidget::update));
        connect(engine, &LocalCameras::rotationChanged, this, qOverload<>(&QWidget::update));
    }
    claimNow();
}

void CameraPreviewView::claimNow() {
    // A non-claiming view or a destroyed engine does nothing here, so setClaim(false) leaves the
    // current holder unchanged.
    if (m_claim && m_engine) {
        m_engine->claimPreview(m_cameraID, this);
    }
}

void CameraPreviewView::setMirrored(bool mirrored) {
    if (m_mirrored != mirrored) {
        m_mirrored = mirrored;
        update();
    }
}

void CameraPreviewView::setClaim(bool claim) {
    m_claim = claim;
    claimNow();
}

void CameraPreviewView::setCornerRadius(qreal radius) {
    m_radius = radius;
    update();
}

void CameraPreviewView::setBorder(const QColor& colour, qreal width) {
    m_border = colour;
    m_borderWidth = width;
    update();
}

bool CameraPreviewView::holdsPreview() const {
    return m_engine && m_engine->previewOwner(m_cameraID) == this;
}

void CameraPreviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    claimNow();
}

void CameraPreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    // With a zero radius the outline is a plain rectangle; the same path both clips the picture
    // and carries the border.
    const QPainterPath outline = m_radius > 0 ? StyleKit::continuousRoundedRect(r, m_radius) : [&] {
        QPainterPath path;
        path.addRect(r);
        return path;
    }();
    p.setClipPath(outline);
    p.fillRect(r, Qt::black);
    // Only the owner draws frames, so any other view of the same camera stays black.
    if (holdsPreview()) {
        CameraFrames::paint(p, r, m_engine->previewFrame(m_cameraID), m_engine->rotationDegrees(m_cameraID),
                            m_mirrored);
    }
    if (m_border.alpha() > 0 && m_borderWidth > 0) {
        // Inside the outline: twice the width, half of it clipped away.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_border, m_borderWidth * 2));
        p.drawPath(outline);
    }
}
