#pragma once

// The pictures of a take's video sources on the recording screen: connected phones first, then the
// selected local cameras. The column shows large 16:9 tiles with a name chip on each phone; the strip
// shows 96 × 54 thumbnails with a red dot while the local cameras record. Tapping a local camera's
// picture asks for its detail sheet; tapping a phone does nothing.
//
// Threads: main thread only.

#include <QImage>
#include <QPointer>
#include <QWidget>

class LocalCameras;
class PhoneCameras;
class QPainter;

// How every view shows a camera's picture.
namespace CameraFrames {

// Paints `frame` as the camera's file shows it: turned clockwise by `rotationDegrees` (a multiple of 90),
// then, when `mirrored`, flipped left to right, scaled to fill `target` around its centre. What overflows
// the target is drawn too: the caller clips.
void paint(QPainter& painter, const QRectF& target, const QImage& frame, int rotationDegrees, bool mirrored);
// The clockwise angle a local camera is recorded with now: its own setting, else the global one.
int rotationDegrees(const LocalCameras& cameras, const QString& cameraID);

} // namespace CameraFrames

// One source of the pictures: a phone (by display name) or a local camera (by id).
struct CameraTile {
    bool isPhone = false;
    QString key; // the phone's display name or the camera's id
    QString name;
    bool mirrored = false;
    int rotationDegrees = 0; // a local camera's picture is shown turned as its file is written
};

class CameraTilesView : public QWidget {
    Q_OBJECT

public:
    enum class Arrangement { column, strip };
    CameraTilesView(Arrangement arrangement, LocalCameras* camera, PhoneCameras* phones,
                    QWidget* parent = nullptr);

    // Phones first, then local cameras, in their lists' orders.
    QList<CameraTile> tiles() const;
    // The rectangle of tile `index` in this widget.
    QRect tileRect(int index) const;
    // The local camera whose detail sheet is open keeps its live picture there (the strip does not show it).
    void setExpandedCamera(const QString& cameraID);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return m_arrangement == Arrangement::column; }
    int heightForWidth(int width) const override;

signals:
    void cameraTapped(const QString& cameraID);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void changed();
    QImage frameOf(const CameraTile& tile) const;

    Arrangement m_arrangement;
    QPointer<LocalCameras> m_camera;
    QPointer<PhoneCameras> m_phones;
    QString m_expanded;
};
