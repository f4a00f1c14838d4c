#pragma once

// The screens of higher subsystems that the home window and the library screen present: the shows
// panel (tab "出す"), the account page, the sound-sticker studio, onboarding, the go-live screen and the
// release notes. The program installs their builders at start-up (the shell never links those
// subsystems); a screen whose builder is not installed appears as a labelled placeholder behind the same
// entry point.
//
// Threads: main thread only.

#include <QString>
#include <QWidget>
#include <functional>

class QDialog;

namespace HomeScreens {

struct Builders {
    // The shows panel of the hosting service, embedded as the third tab.
    std::function<QWidget*(QWidget* parent)> hostingPanel;
    // The account page, shown as a sheet.
    std::function<QWidget*(QWidget* parent)> myPage;
    // The sound-sticker studio, a new one at each presentation.
    std::function<QWidget*(QWidget* parent)> stickerStudio;
    // The first-run flow; calls `onFinish` once when the user completes it.
    std::function<QWidget*(bool startAtConsent, std::function<void()> onFinish, QWidget* parent)> onboarding;
    // The go-live screen of the next reservation.
    std::function<QWidget*(QWidget* parent)> goLive;
    // The release notes: the unseen ones (`pendingOnly`) or all; nullptr when there is nothing to show.
    // `onClose` is called when the user closes them.
    std::function<QWidget*(bool pendingOnly, std::function<void()> onClose, QWidget* parent)> whatsNew;
};

void install(Builders builders);
const Builders& builders();

// A labelled stand-in for a screen that is not built yet: its symbol, its name and a short note.
QWidget* placeholder(const QString& symbol, const QString& title, const QString& note, QWidget* parent);

// Each builder, or its placeholder when none is installed.
QWidget* hostingPanel(QWidget* parent);
QWidget* myPage(QWidget* parent);
QWidget* stickerStudio(QWidget* parent);
QWidget* onboarding(bool startAtConsent, std::function<void()> onFinish, QWidget* parent);
QWidget* goLive(QWidget* parent);
// nullptr when there are no notes to show.
QWidget* whatsNew(bool pendingOnly, std::function<void()> onClose, QWidget* parent);

// A window-modal sheet over `window` holding `content`, with a "閉じる" button; deleted when closed.
QDialog* presentSheet(QWidget* window, QWidget* content, const QString& title, QSize size = {560, 460});

} // namespace HomeScreens
