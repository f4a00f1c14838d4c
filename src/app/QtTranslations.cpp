/*
 * Loads Qt's Japanese catalogues into translators owned by the application object and installs
 * them, whatever the system locale.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace QtTranslations {

QList<QTranslator*> installJapanese() {
    QList<QTranslator*> installed;
    // Without an application object there is nothing to own or install the translators, so nothing
    // is loaded.
    if (!QCoreApplication::instance()) {
        return installed;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qt")}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        // The file name is built from the catalogue name, the "_" prefix and the names of the
        // Japanese locale, looked up in Qt's translations folder.
        if (translator->load(japanese, catalogue, QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            installed << translator;
        } else {
            // A translator that failed to load or to install is deleted at once, so the
            // application keeps only the installed ones.
            delete translator;
        }
    }
    // The warning appears only when neither catalogue could be installed.
    if (installed.isEmpty()) {
        qWarning("Qt's Japanese translations were not found in %s (package qt6-translations-l10n)",
                 qPrintable(folder));
    }
    return installed;
}

} // namespace QtTranslations
