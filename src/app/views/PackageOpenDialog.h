#pragma once

// The dialog that opens a project package: Qt's own file dialog (the desktop's cannot tell a package from
// a folder), used by every window that opens projects (the home window and the editor windows, Ctrl+O).
//
// It lists folders and ".corvale" packages, nothing else. A package shows as a document, with the
// application's icon and the kind "Zephil Studio プロジェクト", and is picked, not entered: a
// double-click, Enter or "開く" on a package chooses it and closes the dialog. On any other folder the
// same gestures open the folder, as in every file dialog. The library folder and the home folder are in
// the side bar.
//
// Threads: main thread.

#include <QFileDialog>

class PackageOpenDialog : public QFileDialog {
    Q_OBJECT

public:
    // Opens on `directory` (the library folder when empty).
    explicit PackageOpenDialog(QWidget* parent = nullptr, const QString& directory = QString());

    // Whether `path` is a project package: a folder named "*.corvale".
    static bool isPackage(const QString& path);

    // The package chosen, empty until one was.
    QString selectedPackage() const { return m_package; }

    // Asks for a package, window-modal over `parent`; empty when cancelled.
    static QString getPackage(QWidget* parent, const QString& directory = QString());

    void accept() override;

private:
    // A double-click or Enter on an entry of the list.
    void activate(const QModelIndex& index);
    void choose(const QString& packagePath);

    QString m_package;
};
