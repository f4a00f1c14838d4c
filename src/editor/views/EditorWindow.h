#pragma once

// The window of one open project: its document, its undo stack and its menus.
//
// The window owns the CorvaleDocument and one QUndoStack for as long as it is open; every undoable
// change of the project lands on that stack. Its menus: ファイル (新規, 開く…, 保存, 閉じる) and 編集
// (取り消す, やり直す) with the usual shortcuts (Ctrl+N, Ctrl+O, Ctrl+S, Ctrl+W, Ctrl+Z, Ctrl+Shift+Z).
// Until the editor screens exist, the window shows the project's name and its block count.
//
// Saving: a document with a location saves in place (it also autosaves a few seconds after each change
// and when the window closes); an untitled one asks where to put its package first. Closing an untitled
// document with changes asks whether to save them; a save that fails keeps the window open and says why.
//
// Threads: main thread only.

#include <QMainWindow>
#include <QPointer>
#include <QUndoStack>
#include <functional>
#include <memory>

class CorvaleDocument;
class QLabel;
class SessionUndoController;
class ToastCenter;
class AppErrorAlert;

class EditorWindow : public QMainWindow {
    Q_OBJECT

public:
    enum class CloseAnswer { save, discard, cancel };
    // Asks the user where to save an untitled package; empty when cancelled.
    using SavePathChooser = std::function<QString(const QString& suggestedPath)>;
    // Asks whether to save changes before closing; gets the question's text.
    using CloseQuestion = std::function<CloseAnswer(const QString& question)>;

    explicit EditorWindow(std::unique_ptr<CorvaleDocument> document, QWidget* parent = nullptr);
    ~EditorWindow() override;

    CorvaleDocument* document() const { return m_document.get(); }
    QUndoStack* undoStack() const { return m_undoStack; }
    SessionUndoController* undoController() const { return m_undo; }
    ToastCenter* toastCenter() const { return m_toasts; }
    AppErrorAlert* errorAlert() const { return m_errorAlert; }

    // The name the window shows: the project's name, or "名称未設定" for an untitled one without one.
    QString displayName() const;

    void setSavePathChooser(SavePathChooser chooser) { m_chooseSavePath = std::move(chooser); }
    void setCloseQuestion(CloseQuestion question) { m_askOnClose = std::move(question); }

    // Saves (asking for a place when untitled). False when cancelled or failed (the failure is shown).
    bool save();

    QAction* newAction() const { return m_new; }
    QAction* openAction() const { return m_open; }
    QAction* saveAction() const { return m_save; }
    QAction* closeAction() const { return m_close; }
    QAction* undoAction() const { return m_undoAction; }
    QAction* redoAction() const { return m_redoAction; }

signals:
    void newDocumentRequested();
    void openDocumentRequested();
    // The package was saved at a new location (first save of an untitled document).
    void packagePathChanged(const QString& packagePath);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void refresh();
    void showFailure(const std::exception& error, const QString& title);

    std::unique_ptr<CorvaleDocument> m_document;
    QUndoStack* m_undoStack;
    SessionUndoController* m_undo;
    ToastCenter* m_toasts;
    AppErrorAlert* m_errorAlert;
    SavePathChooser m_chooseSavePath;
    CloseQuestion m_askOnClose;
    QLabel* m_name = nullptr;
    QLabel* m_blocks = nullptr;
    QAction* m_new = nullptr;
    QAction* m_open = nullptr;
    QAction* m_save = nullptr;
    QAction* m_close = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
};
