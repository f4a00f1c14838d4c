#pragma once

// The sheet in which the user chooses how the project's video is written: aspect ratio, layout of the
// camera picture, resolution, picture quality, sound quality, codec and burnt-in captions, with the
// estimated size of the file, and the buttons "キャンセル" and "書き出す".
//
// The options are the project's own (`videoExport`): every control writes its change into the project at
// once, as one undo step, so the choice is kept with the project and cancelling keeps it too. The sheet
// follows the project (an undo while it is open shows at once). "書き出す" only calls `onExport`; the
// caller closes the sheet and starts the export.
//
// Threads: main thread only.

#include "model/VideoExportOptions.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <functional>

class CorvaleDocument;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QUndoStack;

class VideoExportOptionsSheet : public QDialog {
    Q_OBJECT

public:
    VideoExportOptionsSheet(CorvaleDocument* document, QUndoStack* undo, double estimatedDuration,
                            std::function<void()> onExport, QWidget* parent = nullptr);

    // The estimate line: "約 385 MB", or "約 2.25 GB" from 1024 decimal megabytes on.
    static QString estimateText(const VideoExportOptions& options, double durationSeconds);
    static QString sizeText(qint64 bytes);
    QString estimateText() const;

    // For the tests: the segment of a picker ("aspect", "layout", "resolution", "quality", "audio",
    // "codec") and case index, the captions switch, the estimate and the two buttons.
    QAbstractButton* segment(const QString& picker, int index) const;
    QCheckBox* captionsToggle() const { return m_captions; }
    QLabel* estimateLabel() const { return m_estimate; }
    QAbstractButton* cancelButton() const { return m_cancel; }
    QAbstractButton* exportButton() const { return m_export; }

private:
    struct Segment {
        QString picker;
        int index = 0;
        QAbstractButton* button = nullptr;
    };
    QWidget* labeledPicker(const QString& title, const QString& picker, const QStringList& labels,
                           std::function<void(VideoExportOptions&, int)> write);
    VideoExportOptions options() const;
    void write(const std::function<void(VideoExportOptions&)>& change);
    void refresh();
    void restyle();

    QPointer<CorvaleDocument> m_document;
    QPointer<QUndoStack> m_undo;
    double m_duration;
    std::function<void()> m_onExport;
    QList<Segment> m_segments;
    QList<QLabel*> m_titles;
    QLabel* m_header = nullptr;
    QLabel* m_headerIcon = nullptr;
    QCheckBox* m_captions = nullptr;
    QWidget* m_estimateBox = nullptr;
    QLabel* m_driveIcon = nullptr;
    QLabel* m_estimateCaption = nullptr;
    QLabel* m_estimate = nullptr;
    QAbstractButton* m_cancel = nullptr;
    QAbstractButton* m_export = nullptr;
};
