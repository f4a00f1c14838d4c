#pragma once

// The library screen of the home window: the project packages of the library folder filtered by a
// phase, an overflow menu (sound stickers, guide replay, release notes), and, when asked for, the primary
// actions: a new recording and the import of an audio or video file.
//
// Clicking a row opens the project through the screen's open-document action (the application's editor
// windows); its context menu deletes the project after a confirmation or shows its package in the file
// manager. Failures reach the user as an AppError in the screen's error alert, like in every other window.
// A failed creation (a new recording, a project from a movie) and a failed open are titled with the
// application's name and read "作成に失敗: " or "開けませんでした: " followed by the error's description;
// a failed deletion is titled "削除できませんでした" and a failed file import names the file
// ("「take.wav」を取り込めませんでした"), with the cause and next step below.
//
// The list is filled by the store's scans, which run off the main thread: on every appearance, after each
// open and after each creation. Until the first scan is in, neither rows nor the empty state show. A row
// whose project cannot be read is still listed, and says why in place of its progress.
//
// Importing: "ファイルから選ぶ" opens a file dialog for any audio or video file; "動画ファイルから選ぶ" a
// file dialog limited to movies (there is no photo library on this system). While an import runs, both
// header controls are disabled and the menu shows "取り込み中…".
//
// Threads: main thread only; imports run on the library's worker thread and come back here.

#include "app/AppError.h"
#include "app/views/ConfirmationBox.h"
#include "shell/LibraryListModel.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppErrorAlert;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QLabel;

class LibraryView : public QWidget {
    Q_OBJECT

public:
    // Opens a package in an editor window; throws (DomainError) when it cannot.
    using DocumentOpener = std::function<void(const QString& packagePath)>;
    // Asks the user for a file; empty when cancelled. `videoOnly` limits the choice to movies.
    using FileChooser = std::function<QString(bool videoOnly)>;

    LibraryView(bool showsPrimaryActions, std::function<void()> onOpenStickerStudio, LibraryPhase phaseFilter,
                QWidget* parent = nullptr);

    void setDocumentOpener(DocumentOpener opener) { m_openDocument = std::move(opener); }
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    LibraryStore* library() const { return m_library; }
    LibraryListModel* model() const { return m_model; }
    LibraryPhase phaseFilter() const { return m_phase; }
    bool showsPrimaryActions() const { return m_showsPrimaryActions; }
    QListView* listView() const { return m_list; }
    bool isImporting() const { return m_importing; }
    // The failure the alert shows, if any.
    const std::optional<AppError>& error() const;
    AppErrorAlert* errorAlert() const { return m_errorAlert; }
    std::optional<LibraryItem> pendingDelete() const { return m_pendingDelete; }
    // The delete confirmation on screen, if any.
    ConfirmationBox* deleteConfirmation() const { return m_deleteBox; }
    QPushButton* newRecordingButton() const { return m_newRecording; }
    QToolButton* importButton() const { return m_import; }
    // Whether the empty state is shown instead of the list.
    bool showsEmptyState() const;

    // The user's actions, as the buttons and menus call them.
    void createAndRecord();
    void open(const QString& packagePath);
    void routeMediaImport(const QString& filePath);
    void importVideo(const QString& filePath);
    void chooseAndImport(bool videoOnly);
    void requestDelete(const LibraryItem& item);
    void confirmDelete();
    void cancelDelete();
    void reveal(const LibraryItem& item);
    void showAllReleaseNotes();
    void replayGuide();

    // The title of the failure of an import: "「" + the file's name + "」を取り込めませんでした".
    static QString importFailureTitle(const QString& filePath);

    // Shows `error` in the alert, titled with what failed; clearError() closes the alert.
    void showError(const std::exception& error, const QString& title);
    // Shows `error` in the alert titled with the application's name, its description after `prefix`.
    void showFailure(const std::exception& error, const QString& prefix);
    static QString alertTitle() { return QStringLiteral("Zephil Studio"); }
    void clearError();

signals:
    void importingChanged(bool importing);
    // The number of unedited recordings changed (not for the value the screen starts with): the edit
    // reminders follow it.
    void uneditedCountChanged(int count);
    void errorChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildGuideBar();
    QWidget* buildHeader();
    QWidget* buildEmptyState();
    void refreshContent();
    void setImporting(bool importing);
    void presentReleaseNotes(bool pendingOnly);
    void releaseNotesClosed();
    void showContextMenu(const QPoint& position);
    // Closes the delete confirmation on screen, if any, without its answer reaching this screen.
    void closeDeleteBox();
    void watchImport(QFuture<QString> future, const std::function<void(const std::exception&)>& fail);

    bool m_showsPrimaryActions;
    std::function<void()> m_onOpenStickerStudio;
    LibraryPhase m_phase;
    LibraryStore* m_library;
    LibraryListModel* m_model;
    int m_lastUneditedCount = 0;
    DocumentOpener m_openDocument;
    FileChooser m_chooseFile;
    AppErrorAlert* m_errorAlert;

    QStackedWidget* m_stack = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_empty = nullptr;
    QPushButton* m_newRecording = nullptr;
    QToolButton* m_import = nullptr;
    QLabel* m_importLabel = nullptr;

    bool m_importing = false;
    std::optional<LibraryItem> m_pendingDelete;
    QPointer<ConfirmationBox> m_deleteBox;
    QPointer<QWidget> m_releaseNotes;
    QFutureWatcher<QString>* m_importWatcher = nullptr;
};
