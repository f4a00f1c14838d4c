#pragma once

// The look picker: one row per look (its swatch, name, tagline and a selection mark). Clicking a row makes
// that look current at once (also when it already is, which writes the preference again); the picker
// assigns the look and nothing else.

#include "app/ThemeManager.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class ThemePickerRow : public QAbstractButton {
    Q_OBJECT

public:
    ThemePickerRow(ThemeID id, ThemeManager* themeManager, QWidget* parent = nullptr);

    ThemeID themeID() const { return m_id; }
    bool isSelected() const;
    // The selection mark and the row's outline once the selection has settled.
    QString markSymbol() const;
    QColor markColour() const;
    QColor strokeColour() const;
    qreal strokeWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF taglineRect(int width) const;
    void animateSelection();

    ThemeID m_id;
    QPointer<ThemeManager> m_themeManager;
    // 0 not selected … 1 selected, moved along the picker's spring when the selection changes.
    double m_selection = 0;
    QPointer<QVariantAnimation> m_animation;
};

class ThemePickerView : public QWidget {
    Q_OBJECT

public:
    explicit ThemePickerView(ThemeManager* themeManager, QWidget* parent = nullptr);
    QList<ThemePickerRow*> rows() const { return m_rows; }

private:
    QList<ThemePickerRow*> m_rows;
};
