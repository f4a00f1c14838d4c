// Every symbol a screen draws is in the icon layer's table and drawn by the installed theme: no screen shows
// the letter-in-a-box stand-in. The names come from two places: the sources of every screen (the symbols
// passed to the icon layer, the style kit and the not-built panels, and the functions that choose a
// symbol), and the shell's tables that choose symbols from data (tabs, empty states, row states).

#include "app/AppError.h"
#include "app/ToastCenter.h"
#include "platform/Icons.h"
#include "shell/LibraryPhase.h"
#include "shell/views/AppHomeView.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The source without its comments; string literals kept whole.
QString withoutComments(const QString& source) {
    QString out;
    out.reserve(source.size());
    enum class State { code, string, character, lineComment, blockComment } state = State::code;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        const QChar next = i + 1 < source.size() ? source[i + 1] : QChar();
        switch (state) {
        case State::code:
            if (c == '/' && next == '/') {
                state = State::lineComment;
                ++i;
                continue;
            }
            if (c == '/' && next == '*') {
                state = State::blockComment;
                ++i;
                continue;
            }
            if (c == '"') {
                state = State::string;
            } else if (c == '\'') {
                state = State::character;
            }
            out += c;
            break;
        case State::string:
        case State::character:
            out += c;
            if (c == '\\') {
                out += next;
                ++i;
            } else if ((state == State::string && c == '"') || (state == State::character && c == '\'')) {
                state = State::code;
            }
            break;
        case State::lineComment:
            if (c == '\n') {
                out += c;
                state = State::code;
            }
            break;
        case State::blockComment:
            if (c == '*' && next == '/') {
                state = State::code;
                ++i;
            }
            break;
        }
    }
    return out;
}

// The literals of `code` that read as symbol names ("tray", "mic.badge.plus").
QStringList symbolLiterals(const QString& code) {
    static const QRegularExpression literal(QStringLiteral(R"re("([^"\\]*)")re"));
    static const QRegularExpression grammar(QStringLiteral(R"(^[a-z0-9]+(\.[a-z0-9]+)*$)"));
    QStringList names;
    for (auto it = literal.globalMatch(code); it.hasNext();) {
        const QString text = it.next().captured(1);
        if (grammar.match(text).hasMatch()) {
            names << text;
        }
    }
    return names;
}

// The symbol names used by the source: literals in the statements that hand a symbol over, and every
// literal of the functions that choose one (`iconName`, `…Symbol`).
QStringList symbolsInSource(const QString& rawSource) {
    const QString source = withoutComments(rawSource);
    QStringList names;
    static const QRegularExpression chooser(QStringLiteral(
        R"(\b(?!m_)\w*(?:Symbol|symbol|iconName)\w*\s*\([^;{}]*\)\s*(?:const\s*)?(?:override\s*)?\{)"));
    for (auto it = chooser.globalMatch(source); it.hasNext();) {
        const auto match = it.next();
        qsizetype i = match.capturedEnd() - 1; // the opening brace
        int depth = 0;
        const qsizetype begin = i;
        for (; i < source.size(); ++i) {
            if (source[i] == '{') {
                ++depth;
            } else if (source[i] == '}' && --depth == 0) {
                break;
            }
        }
        names << symbolLiterals(source.mid(begin, i - begin));
    }
    static const QRegularExpression handsOver(QStringLiteral(
        R"(Icons::|SymbolIcon::|NotBuiltPanel\s*\(|\bsymbol\s*=|\.symbol\b|[sS]ymbol\s*\(|iconName\s*\()"));
    static const QRegularExpression statementEnd(QStringLiteral("[;{}]"));
    for (const QString& statement : source.split(statementEnd)) {
        if (handsOver.match(statement).hasMatch()) {
            names << symbolLiterals(statement);
        }
    }
    return names;
}

} // namespace

TEST(Symbols, everySymbolTheScreensUseIsMappedToAnIconOfTheTheme) {
    Icons::installTheme();
    ASSERT_EQ(QIcon::themeName(), "breeze") << "the breeze icon theme is a required package";

    QMap<QString, QSet<QString>> used; // symbol -> where
    QDirIterator files(TestSupport::sourceDir() + QStringLiteral("/src"), {"*.cpp", "*.h"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(QLatin1String("/platform/Icons.cpp"))) {
            continue; // the table itself
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString relative = path.mid(TestSupport::sourceDir().size() + 1);
        for (const QString& name : symbolsInSource(QString::fromUtf8(f.readAll()))) {
            used[name].insert(relative);
        }
    }
    // Chosen from data.
    for (const AppHomeView::Tab& tab : AppHomeView::tabs()) {
        used[tab.symbol].insert("AppHomeView::tabs");
    }
    for (LibraryPhase phase : {LibraryPhase::all, LibraryPhase::record, LibraryPhase::refine}) {
        used[LibraryPhases::emptyState(phase).symbol].insert("LibraryPhases::emptyState");
    }
    for (auto [audio, blocks] : {std::pair{false, 0}, std::pair{true, 0}, std::pair{true, 3}}) {
        LibraryItem item;
        item.hasAudio = audio;
        item.blockCount = blocks;
        used[LibraryRowState::of(item).symbol].insert("LibraryRowState::of");
    }
    for (auto category : {AppError::Category::network, AppError::Category::auth, AppError::Category::quota,
                          AppError::Category::validation, AppError::Category::generic}) {
        used[AppError::iconName(category)].insert("AppError::iconName");
    }
    for (auto style :
         {ToastMessage::Style::info, ToastMessage::Style::success, ToastMessage::Style::warning}) {
        used[ToastMessage::iconName(style)].insert("ToastMessage::iconName");
    }

    // The scan itself reads the screens: a few names it must find where they are written.
    for (const char* known : {"ellipsis.circle", "wifi.exclamationmark", "trash", "checkmark.circle.fill"}) {
        EXPECT_TRUE(used.contains(known)) << known;
    }
    for (auto it = used.cbegin(); it != used.cend(); ++it) {
        const QStringList where(it.value().cbegin(), it.value().cend());
        if (Icons::themeIconName(it.key()).isEmpty()) {
            ADD_FAILURE() << "\"" << it.key().toStdString() << "\" (" << where.join(", ").toStdString()
                          << ") has no icon in the table of platform/Icons.cpp";
        } else {
            EXPECT_TRUE(Icons::hasThemeIcon(it.key()))
                << "\"" << it.key().toStdString() << "\" maps to "
                << Icons::themeIconName(it.key()).toStdString() << ", which the theme lacks";
        }
    }
}
