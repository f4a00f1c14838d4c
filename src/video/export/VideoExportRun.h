#pragma once

// One video export on a worker thread, for the screens: progress and the outcome arrive as signals on the
// thread that owns the run (the main thread), and cancel() asks the export to stop before its next frame.
//
// The run keeps its own busy flag, apart from the audio export's: a video export and an audio export may
// be under way at the same time, and neither hides the other's state.

#include "video/export/ExportThread.h"
#include "video/export/VideoExportEngine.h"

#include <QObject>

class VideoExportRun : public QObject {
    Q_OBJECT
public:
    explicit VideoExportRun(QObject* parent = nullptr);
    ~VideoExportRun() override; // cancels and waits for a running export

    // Starts the export; false (nothing started) while another export of this run is busy.
    bool start(VideoExportJob job);
    void cancel();
    bool isBusy() const { return m_thread.isBusy(); }

signals:
    void progressChanged(double fraction);
    // completed: the file is in place. Cancelled: both false and errorText empty. Failed: errorText is the
    // error's description ("動画の書き出しに失敗: …" and the like).
    void finished(bool completed, const QString& errorText);

private:
    ExportThread m_thread{this};
};
