#pragma once

// The live captions of a take: a header with the transcriber's state, then its lines in time order, each
// with its time, the speaking microphone's name on a coloured chip when known, and the text. The list
// follows the newest line: whenever the number of lines changes it scrolls to the bottom.
//
// The lines are a list model drawn by a delegate, so a long take only lays out the rows in view.
//
// Threads: main thread only.

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

class LiveTranscriber;
class QLabel;
class QListView;

class LiveTranscriptModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { timeRole = Qt::UserRole + 1, channelIndexRole, channelNameRole };
    explicit LiveTranscriptModel(LiveTranscriber* live, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void reload();
    QPointer<LiveTranscriber> m_live;
    int m_rows = 0;
};

class LiveTranscriptView : public QWidget {
    Q_OBJECT

public:
    explicit LiveTranscriptView(LiveTranscriber* live, QWidget* parent = nullptr);

    // "%02d:%02d" of whole minutes and seconds.
    static QString format(double seconds);
    // The chip colour of a microphone channel (the first palette colour without one).
    static QColor channelColor(std::optional<int> channelIndex);

    QString statusText() const;
    bool showsOff() const;
    bool showsPlaceholder() const;
    QListView* list() const { return m_list; }

private:
    void refreshHeader();
    void followNewest();

    QPointer<LiveTranscriber> m_live;
    LiveTranscriptModel* m_model;
    QLabel* m_status;
    QLabel* m_off;
    QLabel* m_placeholder;
    QListView* m_list;
    int m_lastCount = 0;
};
