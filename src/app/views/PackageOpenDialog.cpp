/*
 * A non-native file dialog in which a package can be chosen as if it were a file; a package is a
 * folder whose name ends in the package suffix. A proxy model hides plain files, and an icon
 * provider marks packages and folders. Activation in the list views is rerouted to activate(),
 * which picks a package or enters a folder; accept() treats the current selection the same way.
 * getPackage runs the dialog modally and returns the chosen absolute path, or an empty string.
 */
#include "app/views/PackageOpenDialog.h"

#include "app/views/LaunchIcon.h"
#include "platform/AppPaths.h"
#include "platform/Icons.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTreeView>
#include <QUrl>

namespace {

const QString packageSuffix = QStringLiteral(".corvale");

// Folders and packages only.
class PackageListModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Keeps directories only, and packages pass because they are directories; with no file-system
    // source model every row is kept.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        return !files || files->isDir(files->index(row, 0, parent));
    }
};

// The icons and kinds of the list and the side bar: a package reads as a document of the application,
// folders and places as symbols in the look's colours (the theme's own are dark on a dark look).
class PackageIconProvider : public QFileIconProvider {
public:
    // Icons chosen by type for the side bar and places; every drive-like type gets the same
    // symbol.
    QIcon icon(IconType type) const override {
        switch (type) {
        case QAbstractFileIconProvider::Computer:
        case QAbstractFileIconProvider::Drive:
        case QAbstractFileIconProvider::Network:
            return Icons::icon(QStringLiteral("internaldrive"));
        case QAbstractFileIconProvider::Trashcan:
            return Icons::icon(QStringLiteral("trash"));
        case QAbstractFileIconProvider::Desktop:
        case QAbstractFileIconProvider::Folder:
            return Icons::icon(QStringLiteral("folder"));
        case QAbstractFileIconProvider::File:
            break;
        }
        // Plain files, and any type not listed above, share the document symbol.
        return Icons::icon(QStringLiteral("doc.text"));
    }
    QIcon icon(const QFileInfo& info) const override {
        // Checked before isDir, since every package is also a directory.
        if (PackageOpenDialog::isPackage(info.filePath())) {
            return LaunchIcon::icon();
        }
        if (info.isRoot()) {
            return Icons::icon(QStringLiteral("internaldrive"));
        }
        if (info.isDir()) {
            return Icons::icon(QStringLiteral("folder"));
        }
        return Icons::icon(QStringLiteral("doc.text"));
    }
    QString type(const QFileInfo& info) const override {
        if (PackageOpenDialog::isPackage(info.filePath())) {
            return QStringLiteral("Zephil Studio プロジェクト");
        }
        if (info.isDir()) {
            return QStringLiteral("フォルダー");
        }
        // Any other file keeps the provider's default description.
        return QFileIconProvider::type(info);
    }
};

PackageIconProvider& packageIcons() {
    static PackageIconProvider provider; // outlives every dialog and its file model
    return provider;
}

} // namespace

PackageOpenDialog::PackageOpenDialog(QWidget* parent, const QString& directory) : QFileDialog(parent) {
    setObjectName(QStringLiteral("packageOpenDialog"));
    // Non-native, so the proxy model, the icon provider and the child widgets looked up below take
    // effect.
    setOption(QFileDialog::DontUseNativeDialog);
    setWindowTitle(QStringLiteral("プロジェクトを開く"));
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilter(QStringLiteral("Zephil Studio プロジェクト (*%1)").arg(packageSuffix));
    setLabelText(QFileDialog::Accept, QStringLiteral("開く"));
    setIconProvider(&packageIcons());
    setProxyModel(new PackageListModel(this));

    const QString library = AppPaths::libraryFolder();
    // The folder is created first, so the side bar and the start directory point at one that
    // exists.
    AppPaths::ensureFolder(library);
    setSidebarUrls({QUrl::fromLocalFile(library), QUrl::fromLocalFile(QDir::homePath())});
    // An empty directory argument starts the dialog in the library folder.
    setDirectory(directory.isEmpty() ? library : directory);

    // The tool buttons in the look's colours, the names wide, no sizes (folders have none).
    const std::pair<const char*, const char*> buttons[] = {
        {"backButton", "arrow.left"},          {"forwardButton", "arrow.right"},
        {"toParentButton", "arrow.up"},        {"newFolderButton", "folder.badge.plus"},
        {"listModeButton", "square.grid.2x2"}, {"detailModeButton", "list.bullet"},
    };
    for (const auto& [name, symbol] : buttons) {
        // Found by the object names of the dialog's own widgets; a button that is not found is
        // skipped.
        if (auto* button = findChild<QAbstractButton*>(QLatin1String(name))) {
            button->setIcon(Icons::icon(QLatin1String(symbol)));
        }
    }
    setViewMode(QFileDialog::Detail);
    if (auto* tree = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // Column 1 is the size column in QFileSystemModel's order (name, size, type, date
        // modified).
        tree->header()->setSectionHidden(1, true);
        tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        tree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        tree->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
        tree->header()->setStretchLastSection(false);
    }
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"))) {
        // Starting widths in pixels: 170 for the side bar, 600 for the list.
        splitter->setSizes({170, 600});
    }

    // The lists enter every folder they activate; a package is chosen instead.
    for (const char* name : {"listView", "treeView"}) {
        if (auto* view = findChild<QAbstractItemView*>(QLatin1String(name))) {
            // The dialog's own activated handler is cut first, so a double-click on a package is
            // not handled as entering a folder.
            disconnect(view, SIGNAL(activated(QModelIndex)), this, nullptr);
            connect(view, &QAbstractItemView::activated, this, &PackageOpenDialog::activate);
        }
    }
}

bool PackageOpenDialog::isPackage(const QString& path) {
    const QFileInfo info(path);
    // Both conditions are needed: a plain file with the suffix is not a package, and the suffix
    // check ignores case.
    return path.endsWith(packageSuffix, Qt::CaseInsensitive) && info.isDir();
}

void PackageOpenDialog::choose(const QString& packagePath) {
    m_package = QFileInfo(packagePath).absoluteFilePath();
    // QDialog::accept rather than QFileDialog::accept, so the file-mode check cannot turn down a
    // directory.
    QDialog::accept();
}

void PackageOpenDialog::activate(const QModelIndex& index) {
    // Reads column 0, so activating any column of a row gives the same path.
    const QString path = index.siblingAtColumn(0).data(QFileSystemModel::FilePathRole).toString();
    if (isPackage(path)) {
        choose(path);
    } else if (path.isEmpty() || QFileInfo(path).isDir()) {
        setDirectory(path);
        emit directoryEntered(path);
    } else {
        // Anything else falls back to the dialog's normal accept.
        accept();
    }
}

void PackageOpenDialog::accept() {
    const QStringList files = selectedFiles();
    // Exactly one selected package is chosen; any other selection goes to the standard handling.
    if (files.size() == 1 && isPackage(files.first())) {
        choose(files.first());
        return;
    }
    QFileDialog::accept(); // a folder opens; nothing else can be chosen
}

QString PackageOpenDialog::getPackage(QWidget* parent, const QString& directory) {
    PackageOpenDialog dialog(parent, directory);
    // With no parent there is no window to block, so the whole application is blocked instead.
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    // Returns the absolute path stored by choose.
    return dialog.selectedPackage();
}
