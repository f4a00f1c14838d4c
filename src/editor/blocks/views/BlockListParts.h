#pragma once

// The smaller parts of the block list: a topic header and the action bar under the selected block.

#include "model/BlockGroup.h"
#include "model/TranscriptBlock.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

// A topic header: badge, title, "AI 生成 · n ブロック" and a rule fading out to the right.
class TopicHeaderView : public QWidget {
    Q_OBJECT

public:
    explicit TopicHeaderView(QWidget* parent = nullptr);
    void setGroup(const BlockGroup& group);
    const BlockGroup& group() const { return m_group; }
    void setOnClick(std::function<void()> f) { m_onClick = std::move(f); }
    void setOnContextMenu(std::function<void(const QPoint&)> f) { m_onContextMenu = std::move(f); }
    // "AI 生成 · " + every id of the group + " ブロック".
    static QString countText(const BlockGroup& group);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    BlockGroup m_group;
    std::function<void()> m_onClick;
    std::function<void(const QPoint&)> m_onContextMenu;
};

// One chip of the action bar: symbol and title on a glass capsule; ink, or the danger colour.
class ActionChip : public QAbstractButton {
    Q_OBJECT

public:
    ActionChip(const QString& title, const QString& symbol, bool destructive, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_destructive;
};

// The chips of the selected kept block: "テキスト編集" (speech) or "再文字起こし" (silence), "分割" (both),
// and "削除" (every kind), on a rounded panel tinted with the accent.
class BlockActionBar : public QWidget {
    Q_OBJECT

public:
    explicit BlockActionBar(QWidget* parent = nullptr);
    void setBlock(const TranscriptBlock& block);
    const TranscriptBlock& block() const { return m_block; }
    // The chips shown now, in order.
    QList<ActionChip*> chips() const;

signals:
    void editTextRequested();
    void transcribeRequested();
    void splitRequested();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TranscriptBlock m_block;
    ActionChip* m_edit;
    ActionChip* m_transcribe;
    ActionChip* m_split;
    ActionChip* m_delete;
};
