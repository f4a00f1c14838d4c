/*
 * Hands a finished export to its target. A missing source or any exception from moveReplacing
 * becomes one thrown error whose text holds the reason, a line break and where the exported file
 * still lies.
 */
#include "video/export/VideoExportFiles.h"

#include "document/PackageFiles.h"

#include <QDir>
#include <QFileInfo>

namespace VideoExportFiles {

QString keptFileText(const QString& exported) {
    return QStringLiteral("書き出したファイルは次の場所に残っています: ") +
           QDir::toNativeSeparators(exported);
}

void moveExported(const QString& exported, const QString& target) {
    QString reason;
    if (!QFileInfo(exported).isFile()) {
        reason = QStringLiteral("書き出したファイルが見つかりません");
    } else {
        try {
            PackageFiles::moveReplacing(exported, target);
            return;
        } catch (const std::exception& e) {
            reason = errorText(e);
        }
    }
    throw VideoExportError::moveFailed(reason + u'\n' + keptFileText(exported));
}

} // namespace VideoExportFiles
