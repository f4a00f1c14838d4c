#pragma once

// The screen from which a broadcaster airs one reserved slot: the slot's title and label, the status orb
// with the meter and the clock texts, the soundboard of the sound library while live, the start or stop
// control and the caution note. It owns one IcecastStreamer for its lifetime and stops it when it is
// hidden or goes away.
//
// Design note
// - Main thread. A one-second clock drives every time-dependent text and the stop at the slot's end.
// - The stream connection is fetched through the live store only when the user presses start; the opening
//   jingle the service names is played once the stream is live, once per start.
// - A plain connection to a host that is not loopback shows the streamer's warning under the orb for the
//   whole attempt.
// - Presenting it: the home window puts it in a sheet (presentSheet(window, new GoLiveView(…), "生放送"));
//   the reservation screen pushes it as a page.

#include "hosting/LiveRecords.h"
#include "live/IcecastStreamer.h"
#include "mixer/SoundPreset.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class LiveStore;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class StatusOrb;
class GlassCard;

class GoLiveView : public QWidget {
    Q_OBJECT

public:
    GoLiveView(const LiveReservation& reservation, LiveStore* store, QWidget* parent = nullptr);
    ~GoLiveView() override;

    static QString navigationTitle() { return QStringLiteral("生放送"); }

    // Fetches the connection and starts the streamer (what the start button does).
    QFuture<void> goLive();
    // Adds one sound file to the library as a sound effect and reloads the soundboard.
    void importSE(const QString& filePath);

    // For tests.
    void setClock(std::function<QDateTime()> clock);
    void tick();
    IcecastStreamer* streamer() { return &m_streamer; }
    StatusOrb* orb() const { return m_orb; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    QWidget* soundboard() const;
    QList<QPushButton*> soundTiles() const { return m_tiles; }
    QLabel* failureLabel() const { return m_failure; }
    QLabel* warningLabel() const { return m_warning; }
    const QList<SoundPreset>& jingles() const { return m_jingles; }
    bool endedBySlot() const { return m_endedBySlot; }
    // Replaces the file dialog of "SEを取り込む" (returns the picked path, empty when cancelled).
    void setFilePicker(std::function<QString()> picker) { m_pickFile = std::move(picker); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void refresh();
    void onStreamerState();
    void reloadJingles();
    void rebuildTiles();
    void pickAndImport();

    LiveReservation m_reservation;
    QPointer<LiveStore> m_store;
    IcecastStreamer m_streamer;
    std::function<QDateTime()> m_clock;
    QDateTime m_now;
    bool m_connecting = false;
    QList<SoundPreset> m_jingles;
    std::optional<QString> m_openingJingleURL;
    bool m_endedBySlot = false;
    bool m_hasGoneLive = false;
    IcecastStreamer::State m_lastState = IcecastStreamer::State::idle;
    QTimer m_timer;
    std::function<QString()> m_pickFile;

    QWidget* m_content = nullptr;
    StatusOrb* m_orb = nullptr;
    QLabel* m_failure = nullptr;
    QLabel* m_warning = nullptr;
    GlassCard* m_board = nullptr;
    QLabel* m_boardHint = nullptr;
    QWidget* m_tileArea = nullptr;
    QGridLayout* m_tileGrid = nullptr;
    QList<QPushButton*> m_tiles;
    int m_tileColumns = 0;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_progress = nullptr;
};
