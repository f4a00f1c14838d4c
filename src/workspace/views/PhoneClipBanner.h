#pragma once

// The phone-clip banner over the top of the editor window's content, for the clips the window's phone
// cameras hand over:
// - while a clip arrives, a progress bar (120 px) and "iPhone から取り込み中… N%" (the fraction cut to a
// whole
//   percent);
// - otherwise, while the phones still list clips, the button "iPhone に N 件の未転送クリップ — 取り込む",
//   which pulls them from every connected phone;
// - else nothing.
// It rests centred 8 px below the host's top edge, on a capsule of the look's panel colour with a shadow,
// and follows the host's size and the source's changes.
//
// Threads: main thread only.

#include <QPointer>
#include <QWidget>

class PhoneClipSource;
class QLabel;
class QProgressBar;
class QToolButton;

class PhoneClipBanner : public QWidget {
    Q_OBJECT

public:
    // Floats over `host` (its parent) for the clips of `source`.
    PhoneClipBanner(PhoneClipSource* source, QWidget* host);

    // The text it shows now (empty when hidden), and its parts.
    QString text() const;
    QProgressBar* progressBar() const { return m_progress; }
    QToolButton* fetchButton() const { return m_fetch; }

    // "iPhone から取り込み中… 42%" for 0.429.
    static QString progressText(double fraction);
    // "iPhone に 3 件の未転送クリップ — 取り込む".
    static QString pendingText(int count);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void place();

    QPointer<PhoneClipSource> m_source;
    QWidget* m_host;
    QProgressBar* m_progress;
    QLabel* m_progressLabel;
    QToolButton* m_fetch;
};
