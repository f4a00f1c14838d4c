#pragma once

// The look settings page ("UIデザイン"): a short note and the look picker on the themed background, in a
// column at most 560 wide, centred, scrolling when the window is short.

#include <QWidget>

class ThemePickerView;

class ThemeSettingsView : public QWidget {
    Q_OBJECT

public:
    explicit ThemeSettingsView(QWidget* parent = nullptr);
    ThemePickerView* picker() const { return m_picker; }
    QWidget* column() const { return m_column; }

private:
    ThemePickerView* m_picker;
    QWidget* m_column;
};
