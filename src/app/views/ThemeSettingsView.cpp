/*
 * Builds the look settings page by nesting widgets: a themed background holds a scroll area, whose
 * page centres a column at most 560 wide. The column contains an explanatory note and the look
 * picker. Every margin is zeroed except the column's own 20, so the background reaches the
 * window's edges.
 */
#include "app/views/ThemeSettingsView.h"

#include "app/Brand.h"
#include "app/ThemeManager.h"
#include "app/views/ForestBackground.h"
#include "app/views/TextStyle.h"
#include "app/views/ThemePickerView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

ThemeSettingsView::ThemeSettingsView(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("UIデザイン"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new BrandBackground(this);
    outer->addWidget(background);
    auto* backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea(background);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page is resizable so it tracks the viewport width and the stretches can centre the
    // column. Both scroll bars are hidden.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the page do not fill their own backgrounds, so the branded background shows
    // through them.
    scroll->viewport()->setAutoFillBackground(false);
    backgroundLayout->addWidget(scroll);

    auto* page = new QWidget();
    page->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(page);
    m_column->setMaximumWidth(560);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* note = new QLabel(QStringLiteral("アプリの見た目を選べます。いつでも切り替えできます。"), m_column);
    note->setWordWrap(true);
    note->setFont(TextStyle::font(TextStyle::Style::callout));
    // The note's colour comes from the current ink, so it is reapplied on every look change. The
    // connection uses note as its context, so it ends when note is destroyed.
    auto restyleNote = [note] {
        QPalette pal = note->palette();
        pal.setColor(QPalette::WindowText, Brand::withOpacity(Brand::ink(), 0.7));
        note->setPalette(pal);
        note->setFont(TextStyle::font(TextStyle::Style::callout));
    };
    restyleNote();
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, note, restyleNote);
    column->addWidget(note);
    m_picker = new ThemePickerView(&ThemeManager::shared(), m_column);
    column->addWidget(m_picker);
    column->addStretch();

    centring->addStretch();
    // Equal stretches on both sides centre the column, and its stretch factor of 1 lets it grow up
    // to its maximum width.
    centring->addWidget(m_column, 1);
    centring->addStretch();
    scroll->setWidget(page);
    // The scroll area fills its page by default: let the background show through.
    page->setAutoFillBackground(false);
}
