#pragma once

// The question a window asks when a phone it has not paired with answers its invitation: does the phone
// show the same code? Only "ペアリング" pins the phone's key; "キャンセル" (the default) and closing the
// sheet refuse it. Codes are shown in two groups of three digits.
//
// attach() makes a window ask on every pairing request of its phone link, one sheet per request; a sheet
// whose phone stops connecting before the answer closes by itself.
//
// Threads: main thread only.

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class RemoteCameraBrowser;

class PhonePairingSheet : public QDialog {
    Q_OBJECT

public:
    PhonePairingSheet(const QString& displayName, const QString& code, QWidget* parent = nullptr);

    // Opens a sheet on `window` for each pairing request of `browser` and hands it the answer.
    static void attach(RemoteCameraBrowser* browser, QWidget* window);

    // Parts (for tests).
    QString shownCode() const;
    QPushButton* pairButton() const { return m_pair; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QLabel* m_code = nullptr;
    QPushButton* m_pair = nullptr;
    QPushButton* m_cancel = nullptr;
};
