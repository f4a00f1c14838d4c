#pragma once

// Qt's own texts (the standard buttons, the file dialogs, the context menus of text fields) in Japanese,
// like the rest of the interface.
//
// The interface is Japanese whatever the system's language, so Qt's Japanese catalogues are loaded
// regardless of the locale: "qtbase" and, when installed, the "qt" catalogue that gathers the others, from
// Qt's translations folder (Debian package qt6-translations-l10n). A missing catalogue leaves Qt's English
// texts, and says so once on the log.
//
// Threads: main thread, after the application object exists and before the first window.

#include <QList>

class QTranslator;

namespace QtTranslations {

// Installs the catalogues on the application (which owns them) and returns them: empty when none could be
// loaded.
QList<QTranslator*> installJapanese();

} // namespace QtTranslations
