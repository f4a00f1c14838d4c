#pragma once

// The sheet of release notes: a header with the program's version, a scrolling list of note cards (newest
// first) and "はじめる", which calls onClose. It decides nothing about which notes to show and stores
// nothing: the home window passes WhatsNew::pending() (or the whole table) and records the seen build
// whenever the sheet goes away.
//
// Threads: main thread only.

#include "app/views/ForestBackground.h"
#include "guidance/WhatsNew.h"

#include <functional>

class QPushButton;
class QVBoxLayout;

// On the look's own background, so that its ink reads in every look.
class WhatsNewView : public BrandBackground {
    Q_OBJECT

public:
    WhatsNewView(const QList<WhatsNewEntry>& entries, std::function<void()> onClose,
                 QWidget* parent = nullptr);

    // "バージョン " + short version + " (" + build + ")".
    static QString versionLabel(const QString& shortVersion, qint64 build);

    QPushButton* closeButton() const { return m_close; }
    int cardCount() const { return m_cardCount; }

private:
    QPushButton* m_close = nullptr;
    int m_cardCount = 0;
};
