#pragma once

// The live picture of one local camera, as its file is written: turned by the camera's rotation in force
// (its own, else the global one), flipped left to right when `mirrored` (the file never is), scaled to fill
// the view. The view keeps a 16:9 shape, clipped to a rounded rectangle with an optional border inside it.
//
// A camera's preview is shown by one view at a time. A view that claims (the default) takes the preview
// whenever it is made, shown or told to claim again; a view that does not claim only keeps showing it while
// it still holds it. A view that does not hold the preview shows its black background. The engine holds
// the claimant guarded, so a destroyed view holds nothing.
//
// Threads: main thread only.

#include <QPointer>
#include <QWidget>

class CameraCaptureEngine;

class CameraPreviewView : public QWidget {
    Q_OBJECT

public:
    CameraPreviewView(CameraCaptureEngine* engine, const QString& cameraID, QWidget* parent = nullptr);

    QString cameraID() const { return m_cameraID; }
    bool isMirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);
    bool claims() const { return m_claim; }
    // Turning the claim on takes the preview at once.
    void setClaim(bool claim);
    // The outline: the corner radius of the rounded rectangle, and a border drawn inside it (none when
    // the colour is fully transparent).
    void setCornerRadius(qreal radius);
    void setBorder(const QColor& colour, qreal width);

    // Whether this view holds the camera's preview now.
    bool holdsPreview() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }
    QSize sizeHint() const override { return {480, 270}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void claimNow();

    QPointer<CameraCaptureEngine> m_engine;
    QString m_cameraID;
    bool m_mirrored = false;
    bool m_claim = true;
    qreal m_radius = 0;
    QColor m_border = Qt::transparent;
    qreal m_borderWidth = 0;
};
