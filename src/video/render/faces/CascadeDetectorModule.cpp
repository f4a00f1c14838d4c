// The face detector module: OpenCV's frontal-face cascade behind FaceTracker::FaceDetector. Loaded by the
// face tracker when it first looks for faces, so that the program does not carry OpenCV (and what OpenCV
// brings) from the start. It uses nothing of the program but FaceDetector's inline interface.

#include "video/render/FaceTracker.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace {

class CascadeDetector final : public FaceTracker::FaceDetector {
public:
    bool load(const char* cascadePath) { return m_cascade.load(cascadePath) && !m_cascade.empty(); }

    QList<QRectF> detect(const QImage& picture) override {
        QList<QRectF> faces;
        if (picture.isNull()) {
            return faces;
        }
        const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
        const cv::Mat view(gray.height(), gray.width(), CV_8UC1, const_cast<uchar*>(gray.constBits()),
                           size_t(gray.bytesPerLine()));
        cv::Mat equalised;
        cv::equalizeHist(view, equalised);
        std::vector<cv::Rect> found;
        try {
            m_cascade.detectMultiScale(equalised, found, 1.1, 3, 0, cv::Size(24, 24));
        } catch (const cv::Exception&) {
            return faces;
        }
        for (const cv::Rect& r : found) {
            faces.append(QRectF(r.x, r.y, r.width, r.height));
        }
        return faces;
    }

private:
    cv::CascadeClassifier m_cascade;
};

} // namespace

// A detector with the cascade at `cascadePath`, or nullptr when the cascade cannot be loaded.
extern "C" Q_DECL_EXPORT FaceTracker::FaceDetector* zs_make_face_detector(const char* cascadePath) {
    auto detector = std::make_unique<CascadeDetector>();
    return detector->load(cascadePath) ? detector.release() : nullptr;
}
