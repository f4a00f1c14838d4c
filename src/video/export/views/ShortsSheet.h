#pragma once

// The sheet in which the user cuts a short vertical clip out of the edited programme: it lists the short
// clip finder's candidates (20 to 60 seconds, at most six, in programme order) with title, preview text,
// start and length; with camera video it lets the user choose between a 9:16 video and an audiogram; a
// click on a row exports that candidate at once. While the export runs an overlay with its progress covers
// the list (its "中止" stops it); when it is done the file is offered to be moved where the user wants.
//
// The export itself is a seam (ShortExporter) that the application fills with the short clip engine; the
// sheet hands it a copy of the project and the candidate and runs it on a worker thread. A sheet closed
// during an export lets the export finish; its file then stays in the temporary folder.
//
// Threads: main thread; the exporter runs on a worker thread.

#include "model/CorvaleProject.h"
#include "video/export/ShortsFinder.h"

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CorvaleDocument;
class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

class ShortsSheet : public QDialog {
    Q_OBJECT

public:
    enum class ShortKind { video, audiogram };

    // One short to write, as the exporter receives it.
    struct ExportRequest {
        CorvaleProject project;
        QString packagePath; // empty for a package never saved
        QString primaryAudioPath;
        ShortCandidate candidate;
        ShortKind kind = ShortKind::audiogram;
    };
    // Writes the short into the temporary folder and gives its path; empty when cancelled. Runs on a
    // worker thread; `progress` takes fractions from 0 to 1 from any thread; `cancel` is read as it goes.
    // Throws DomainError (or std::exception) with the failure's text.
    using ShortExporter =
        std::function<QString(const ExportRequest& request, const std::function<void(double)>& progress,
                              const std::atomic<bool>* cancel)>;
    // Moves a file where the user chooses; the new path, empty when cancelled. Throws on failure.
    using FileMover = std::function<QString(const QString& file)>;
    using ErrorHandler = std::function<void(const QString& message)>;

    static inline const QString exportFailedPrefix = QStringLiteral("ショートの書き出しに失敗: ");

    ShortsSheet(CorvaleDocument* document, std::optional<QString> primaryAudioPath, ErrorHandler onError,
                QWidget* parent = nullptr);
    ~ShortsSheet() override;

    // The short clip engine (ShortExport): the sheet's exporter unless another is set.
    static ShortExporter engineExporter();
    void setExporter(ShortExporter exporter) { m_exporter = std::move(exporter); }
    void setFileMover(FileMover mover) { m_moveFile = std::move(mover); }

    // A video track and a saved package.
    bool hasVideo() const;
    ShortKind kind() const { return m_kind; }
    void setKind(ShortKind kind);
    const QList<ShortCandidate>& candidates() const { return m_candidates; }
    bool isExporting() const { return m_exporting; }
    double progress() const { return m_progress; }
    std::optional<QString> exportedPath() const { return m_exportedPath; }

    // Exports `candidate` as the chosen kind (the rows call it).
    void exportShort(const ShortCandidate& candidate);
    // Stops a running export.
    void cancelExport();

    // "%02d:%02d" of whole minutes (within the hour) and seconds, cut toward zero.
    static QString timecode(double seconds);
    // The overlay's line for a progress fraction.
    static QString progressText(double progress);

    // For the tests and screenshots.
    QList<QAbstractButton*> rowButtons() const { return m_rows; }
    QWidget* kindPicker() const { return m_picker; }
    QLabel* kindDescription() const { return m_description; }
    QWidget* overlay() const { return m_overlay; }
    QLabel* overlayText() const { return m_overlayText; }
    QAbstractButton* closeButton() const { return m_close; }
    // The icon name a row shows now.
    QString rowSymbol() const;

signals:
    // An export ended: the file, or empty when it failed or was cancelled.
    void exportFinished(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void search();
    void rebuildRows();
    void refresh();
    void restyle();
    void setProgress(double progress);
    void finishExport(const QString& path, const QString& error);
    void placeOverlay();

    QPointer<CorvaleDocument> m_document;
    std::optional<QString> m_primaryAudioPath;
    ErrorHandler m_onError;
    ShortExporter m_exporter;
    FileMover m_moveFile;
    QList<ShortCandidate> m_candidates;
    bool m_searched = false;
    bool m_exporting = false;
    double m_progress = 0;
    std::optional<QString> m_exportedPath;
    ShortKind m_kind = ShortKind::audiogram;
    std::shared_ptr<std::atomic<bool>> m_cancel;

    QLabel* m_title = nullptr;
    QAbstractButton* m_close = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyText = nullptr;
    QLabel* m_emptyHint = nullptr;
    QWidget* m_listPage = nullptr;
    QWidget* m_picker = nullptr;
    QPushButton* m_videoSegment = nullptr;
    QPushButton* m_audiogramSegment = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_rowsHolder = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<QAbstractButton*> m_rows;
    QWidget* m_overlay = nullptr;
    QWidget* m_panel = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_overlayText = nullptr;
    QPushButton* m_stop = nullptr;
};
