#include "app/views/PackageOpenDialog.h"

#include "app/views/LaunchIcon.h"
#include "platform/AppPaths.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QUrl>

namespace {

const QString packageSuffix = QStringLiteral(".corvale");

// Folders and packages only; a package reads as a document of the application.
class PackageListModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (index.isValid() && (role == Qt::DecorationRole || role == Qt::DisplayRole)) {
            const QString path = index.siblingAtColumn(0).data(QFileSystemModel::FilePathRole).toString();
            if (PackageOpenDialog::isPackage(path)) {
                if (role == Qt::DecorationRole && index.column() == 0) {
                    return LaunchIcon::icon();
                }
                if (role == Qt::DisplayRole && index.column() == 2) {
                    return QStringLiteral("Zephil Studio プロジェクト");
                }
            }
        }
        return QSortFilterProxyModel::data(index, role);
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        return !files || files->isDir(files->index(row, 0, parent));
    }
};

} // namespace

PackageOpenDialog::PackageOpenDialog(QWidget* parent, const QString& directory) : QFileDialog(parent) {
    setObjectName(QStringLiteral("packageOpenDialog"));
    setOption(QFileDialog::DontUseNativeDialog);
    setWindowTitle(QStringLiteral("プロジェクトを開く"));
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilter(QStringLiteral("Zephil Studio プロジェクト (*%1)").arg(packageSuffix));
    setLabelText(QFileDialog::Accept, QStringLiteral("開く"));
    setProxyModel(new PackageListModel(this));

    const QString library = AppPaths::libraryFolder();
    AppPaths::ensureFolder(library);
    setSidebarUrls({QUrl::fromLocalFile(library), QUrl::fromLocalFile(QDir::homePath())});
    setDirectory(directory.isEmpty() ? library : directory);

    // The lists enter every folder they activate; a package is chosen instead.
    for (const char* name : {"listView", "treeView"}) {
        if (auto* view = findChild<QAbstractItemView*>(QLatin1String(name))) {
            disconnect(view, SIGNAL(activated(QModelIndex)), this, nullptr);
            connect(view, &QAbstractItemView::activated, this, &PackageOpenDialog::activate);
        }
    }
}

bool PackageOpenDialog::isPackage(const QString& path) {
    const QFileInfo info(path);
    return path.endsWith(packageSuffix, Qt::CaseInsensitive) && info.isDir();
}

void PackageOpenDialog::choose(const QString& packagePath) {
    m_package = QFileInfo(packagePath).absoluteFilePath();
    QDialog::accept();
}

void PackageOpenDialog::activate(const QModelIndex& index) {
    const QString path = index.siblingAtColumn(0).data(QFileSystemModel::FilePathRole).toString();
    if (isPackage(path)) {
        choose(path);
    } else if (path.isEmpty() || QFileInfo(path).isDir()) {
        setDirectory(path);
        emit directoryEntered(path);
    } else {
        accept();
    }
}

void PackageOpenDialog::accept() {
    const QStringList files = selectedFiles();
    if (files.size() == 1 && isPackage(files.first())) {
        choose(files.first());
        return;
    }
    QFileDialog::accept(); // a folder opens; nothing else can be chosen
}

QString PackageOpenDialog::getPackage(QWidget* parent, const QString& directory) {
    PackageOpenDialog dialog(parent, directory);
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedPackage();
}
