#pragma once

// One transcript block in the block list, in one of three forms chosen by its kind: the speech row
// (camera menu, speaker pill, focus chip, times, marker chips, playing badge, text broken between phrases,
// waveform strip), the silence row and the sound row (both trimmed by handles at their ends).
//
// The row never changes the project: every edit leaves it through a callback that the list carries out.
// The list recycles rows: setInputs() shows another block in the same widget, so only the rows on screen
// exist. Most of the row is painted; real widgets are only the buttons, the camera menu and the strip.
//
// Threads: main thread only.

#include "app/ThemeID.h"
#include "editor/blocks/BlockListModel.h"
#include "model/TranscriptBlock.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class BlockWaveformStrip;
class PlaybackClock;
class QToolButton;
class QMenu;

class BlockRowView : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        TranscriptBlock block;
        std::optional<QString> audioPath;
        bool isCurrent = false;
        bool isSelected = false;
        PlaybackClock* clock = nullptr;
        QList<Marker> markers;
        QList<BlockListModel::MicChannel> channelInfo;
        int totalChannels = 2;
        bool isTranscribing = false;
        std::optional<QString> focusLabel;
        QList<BlockListModel::FocusOption> focusOptions;
        bool isTourAnchor = false;
        // The look the row is drawn in: a change of look draws the row again like any other input.
        ThemeID look = ThemeID::selvane;
    };

    struct Callbacks {
        std::function<void()> onClick;
        std::function<void(const QPoint& globalPos)> onContextMenu;
        std::function<void()> onToggleDelete;
        std::function<void(std::optional<double> start, std::optional<double> end)> onTrim;
        std::function<void(const Marker&)> onDeleteMarker;
        // The gains button was pressed: the list opens the panel under `anchor` (a global rectangle).
        std::function<void(const QRect& anchor)> onChannelGains;
        std::function<void(const std::optional<QUuid>&)> onSetFocus;
    };

    enum class Edge { leading, trailing };

    static constexpr double secondsPerPoint = BlockListModel::secondsPerPoint;
    static constexpr int dragThreshold = 10;

    explicit BlockRowView(QWidget* parent = nullptr);
    ~BlockRowView() override;

    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_inputs; }
    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

    // The height the row takes at `width`, without making a widget.
    static int heightFor(const Inputs& inputs, int width);
    // The speech row's text: the block text with phrase joiners (BudouX::wrapped), as other views show it.
    static QString displayText(const TranscriptBlock& block);
    // The lines the speech row draws at `width`: breaks only between phrases.
    static QStringList textLines(const QString& text, int width);

    // The parts of the row, for the list, tests and tours.
    QToolButton* trashButton() const { return m_trash; }
    QToolButton* channelGainsButton() const { return m_gains; }
    QToolButton* cameraButton() const { return m_camera; }
    BlockWaveformStrip* strip() const { return m_strip; }
    // The camera menu's entries as built now (speech rows with focus options).
    QMenu* cameraMenu() const;
    // The rectangle of a trim handle (silence and sound rows) and of a marker chip (speech rows).
    QRectF handleRect(Edge edge) const;
    QRectF markerChipRect(int index) const;
    // The menu of a marker chip.
    QMenu* markerMenu(int index);
    double dragStartOffset() const { return m_dragStartOffset; }
    double dragEndOffset() const { return m_dragEndOffset; }
    // The length and time range texts of a silence or sound row, with the drag of the moment.
    QString lengthText() const;
    QString rangeText() const;
    // Whether the gains button shows the accent (the block has gains of its own other than 1.0).
    bool hasOwnGains() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Geometry;
    Geometry rowGeometry() const;
    static Geometry geometryFor(const Inputs& inputs, int width);
    void relayoutChildren();
    void refreshButtons();
    void paintSpeech(QPainter& p, const Geometry& g);
    void paintSilence(QPainter& p, const Geometry& g);
    void paintSound(QPainter& p, const Geometry& g);
    void paintHandle(QPainter& p, Edge edge);
    std::optional<Edge> handleAt(const QPointF& pos) const;
    // Draws the row's picture again at the next paint.
    void redraw();

    Inputs m_inputs;
    Callbacks m_callbacks;
    QToolButton* m_trash;
    QToolButton* m_gains;
    QToolButton* m_camera;
    BlockWaveformStrip* m_strip;
    QPointer<QMenu> m_markerMenu;
    mutable QPointer<QMenu> m_cameraMenu;

    std::optional<Edge> m_pressedEdge;
    QPointF m_pressPos;
    bool m_dragging = false;
    double m_dragStartOffset = 0;
    double m_dragEndOffset = 0;
    bool m_pressedRow = false;
    bool m_resizeCursor = false;
    bool m_hasInputs = false;
    // The geometry at the width it was made for, until the inputs change.
    mutable std::unique_ptr<Geometry> m_geometry;
    mutable int m_geometryWidth = -1;
    // What the row drew last (its own painting, not its buttons or strip), and for which look.
    QPixmap m_picture;
    bool m_pictureValid = false;
    std::array<QRgb, 3> m_pictureLook{};
    // The speech text's lines at the width they were broken for.
    QStringList m_lines;
    QString m_linesText;
    int m_linesWidth = -1;
};
