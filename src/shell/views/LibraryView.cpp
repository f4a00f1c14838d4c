/*
 * Shows the user's recording projects as a list of glass-card rows, with a guide-bar menu, an
 * optional header for new recording and import, and an empty state once a scanned library has no
 * rows in the phase filter. A LibraryStore owns the project packages and feeds a LibraryListModel.
 * Model resets switch the stack between list and empty state, and store changes report the
 * unedited count. Creating, importing and clicking a row all end in open(), which hands the
 * package path to the open-document callback on a later event-loop turn and then rescans. Failures
 * go to one shared error alert, and deletes pass through a confirmation box that holds a pending
 * item.
 */
#include "shell/views/LibraryView.h"

#include "app/AppError.h"
#include "app/Brand.h"
#include "app/ThemeManager.h"
#include "app/views/AppErrorAlert.h"
#include "app/views/ConfirmationBox.h"
#include "app/views/StylePainter.h"
#include "app/views/TextStyle.h"
#include "guidance/OrientationManager.h"
#include "guidance/WhatsNew.h"
#include "guidance/views/WhatsNewView.h"
#include "platform/Icons.h"
#include "platform/Preferences.h"
#include "shell/FileManagerReveal.h"
#include "shell/views/LiveBannerView.h"
#include "shell/views/Sheet.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One row: a glass card with the status symbol, the name over the date and progress, the badge and a
// chevron.
class LibraryRowDelegate : public QStyledItemDelegate {
public:
    // Inset of the row content from the card edge on every side; sizeHint counts it twice, once
    // above and once below.
    static constexpr int padding = 14;
    // Half of it goes above each card and half below (see the card rectangle in paint), so
    // neighbouring cards end up this far apart.
    static constexpr int spacing = 10; // between rows

    explicit LibraryRowDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}

    // Every row gets the same height: two paddings, the medium body line, a 2-pixel gap, the
    // caption line and the row spacing. With a name height of 20 and a caption height of 16 that
    // is 28 + 20 + 2 + 16 + 10 = 76. The width of 200 is only a floor, because the list stretches
    // rows to its own width.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const QFontMetrics name(TextStyle::font(TextStyle::Style::body, QFont::Medium));
        const QFontMetrics caption(TextStyle::font(TextStyle::Style::caption));
        return {200, padding * 2 + name.height() + 2 + caption.height() + spacing};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cast relies on the delegate being set only on a view whose model is a
        // LibraryListModel, as the constructor does.
        const auto* model = static_cast<const LibraryListModel*>(index.model());
        const auto item = model->item(index.row());
        // A row the model cannot supply paints nothing, not even an empty card.
        if (!item) {
            return;
        }
        const LibraryRowState state = LibraryRowState::of(*item);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // 8 pixels in from each side, and half the row spacing off the top and bottom, so the gap
        // between cards comes from the row height itself.
        const QRectF card = QRectF(option.rect).adjusted(8, spacing / 2.0, -8, -spacing / 2.0);
        StylePainter::paintSurface(*p, card, StyleKit::glassCard(18, ThemeManager::shared().theme()),
                                   m_view->viewport());
        // Hover state reaches the delegate only because the constructor turns on mouse tracking
        // for the list.
        if (option.state & QStyle::State_MouseOver) {
            p->fillPath(
                StyleKit::continuousRoundedRect(card, 18 * ThemeManager::shared().theme().cornerScale),
                Brand::withOpacity(Brand::ink(), 0.04));
        }
        const QRectF inner = card.adjusted(padding, padding, -padding, -padding);
        const qreal midY = inner.center().y();

        // Status symbol, 28 wide.
        const QFont title3 = TextStyle::font(TextStyle::Style::title3);
        // The symbol is sized from the title3 line height minus 4 and centred in a fixed 28-pixel
        // column, so names line up whatever size the symbol is.
        const int symbolSize = QFontMetrics(title3).height() - 4;
        SymbolIcon::paint(
            *p,
            QRectF(inner.left() + (28 - symbolSize) / 2.0, midY - symbolSize / 2.0, symbolSize, symbolSize),
            state.symbol, state.symbolColour);

        // Chevron at the right end, then the badge left of it.
        const QFont caption = TextStyle::font(TextStyle::Style::caption);
        const int chevron = QFontMetrics(caption).height() - 4;
        // Right-aligned to the inner edge and centred on the card's midline, like every element in
        // the row.
        const QRectF chevronRect(inner.right() - chevron, midY - chevron / 2.0, chevron, chevron);
        SymbolIcon::paint(*p, chevronRect, QStringLiteral("chevron.right"),
                          Brand::withOpacity(Brand::ink(), 0.3));

        const QFont badgeFont = TextStyle::font(TextStyle::Style::caption2, QFont::Bold);
        const QFontMetricsF badgeMetrics(badgeFont);
        // The badge gets 8 pixels of padding on each side of its text and 3 above and below, and
        // its capsule sits 12 pixels left of the chevron.
        const qreal badgeWidth = badgeMetrics.horizontalAdvance(state.badgeText) + 16;
        const qreal badgeHeight = badgeMetrics.height() + 6;
        const QRectF badge(chevronRect.left() - 12 - badgeWidth, midY - badgeHeight / 2.0, badgeWidth,
                           badgeHeight);
        p->fillPath(StyleKit::capsule(badge), Brand::withOpacity(state.badgeColour, 0.14));
        p->setFont(badgeFont);
        p->setPen(state.badgeColour);
        p->drawText(badge, Qt::AlignCenter, state.badgeText);

        // Name over date and progress.
        const qreal textLeft = inner.left() + 28 + 12;
        // The text runs from the 28-pixel symbol column plus a 12-pixel gap to 12 pixels before
        // the badge, so a longer badge leaves less room for the name.
        const qreal textRight = badge.left() - 12;
        const QFont nameFont = TextStyle::font(TextStyle::Style::body, QFont::Medium);
        const QFontMetricsF nameMetrics(nameFont);
        const QFontMetricsF captionMetrics(caption);
        const qreal blockHeight = nameMetrics.height() + 2 + captionMetrics.height();
        // The two text lines are centred together on the midline, not each on its own.
        const qreal top = midY - blockHeight / 2.0;
        p->setFont(nameFont);
        p->setPen(Brand::ink());
        // The width is clamped to 0, so a badge wider than the free space cannot pass a negative
        // width to elision.
        const QString name =
            nameMetrics.elidedText(item->name, Qt::ElideRight, std::max<qreal>(0, textRight - textLeft));
        p->drawText(QRectF(textLeft, top, textRight - textLeft, nameMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, name);
        p->setFont(caption);
        p->setPen(Brand::withOpacity(Brand::ink(), 0.6));
        // The caption reads the date, then two spaces only when the modification date is valid,
        // then the item's problem if it has one and otherwise the state's progress text.
        const QString detail = LibraryListModel::dateText(item->modified) +
                               (item->modified.isValid() ? QStringLiteral("  ") : QString()) +
                               (item->problem.isEmpty() ? state.progressText : item->problem);
        p->drawText(
            QRectF(textLeft, top + nameMetrics.height() + 2, textRight - textLeft, captionMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            captionMetrics.elidedText(detail, Qt::ElideRight, std::max<qreal>(0, textRight - textLeft)));
        // Pairs with save() above, so the font, pen and antialiasing set for this row do not carry
        // over to the next one.
        p->restore();
    }

private:
    QListView* m_view;
};

// The list with room around its rows.
class LibraryListView : public QListView {
public:
    // Margins of 12 at the sides and 15 at top and bottom keep the first and last cards clear of
    // the list's edges.
    explicit LibraryListView(QWidget* parent) : QListView(parent) { setViewportMargins(12, 15, 12, 15); }
};

// Style sheet for the filled buttons. Hover lightens the fill to 110 percent. The disabled colours
// are written as ARGB hex, so they keep their reduced opacity, which plain name() would drop.
// buildEmptyState edits the padding text of this sheet, so that text must stay exactly as written.
QString buttonStyle(const QColor& fill, const QColor& text) {
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; "
                          "padding: 6px 14px; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:disabled { background: %4; color: %5; }")
        .arg(fill.name(), text.name(), fill.lighter(110).name(),
             Brand::withOpacity(fill, 0.4).name(QColor::HexArgb),
             Brand::withOpacity(text, 0.7).name(QColor::HexArgb));
}

} // namespace

// The store is created before the model that reads from it. The phase filter both limits the
// model's rows and picks the empty-state wording.
LibraryView::LibraryView(bool showsPrimaryActions, std::function<void()> onOpenStickerStudio,
                         LibraryPhase phaseFilter, QWidget* parent)
    : QWidget(parent), m_showsPrimaryActions(showsPrimaryActions),
      m_onOpenStickerStudio(std::move(onOpenStickerStudio)), m_phase(phaseFilter),
      m_library(new LibraryStore(this)), m_model(new LibraryListModel(m_library, phaseFilter, this)),
      m_errorAlert(appErrorAlert(this)) {
    setMinimumSize(420, 480);
    // The library's alert only ever dismisses: its one button reads "OK".
    m_errorAlert->setDismissLabel(QStringLiteral("OK"));
    connect(m_errorAlert, &AppErrorAlert::errorChanged, this, &LibraryView::errorChanged);
    // The file picker is kept as a callable that chooseAndImport goes through; an empty path from
    // it means the user cancelled.
    m_chooseFile = [this](bool videoOnly) {
        const QString video = QStringLiteral("*.mp4 *.m4v *.mov *.mkv *.webm *.avi *.mpg *.mpeg *.ts");
        const QString audio =
            QStringLiteral("*.wav *.mp3 *.m4a *.aac *.aif *.aiff *.flac *.ogg *.opus *.caf");
        // Video-only mode shows a single filter of video patterns. Otherwise it shows audio and
        // video together plus an any-file entry.
        const QString filter =
            videoOnly ? QStringLiteral("動画 (%1)").arg(video)
                      : QStringLiteral("音声・動画 (%1 %2);;すべてのファイル (*)").arg(audio, video);
        return QFileDialog::getOpenFileName(window(),
                                            videoOnly ? QStringLiteral("動画ファイルを選ぶ")
                                                      : QStringLiteral("音声・動画ファイルを選ぶ"),
                                            QDir::homePath(), filter);
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildGuideBar());
    // Without primary actions there is no header, so m_newRecording and m_import stay null; this
    // is why setImporting checks them.
    if (m_showsPrimaryActions) {
        layout->addWidget(buildHeader());
    }
    m_stack = new QStackedWidget(this);
    m_empty = buildEmptyState();
    m_stack->addWidget(m_empty);

    m_list = new LibraryListView(this);
    m_list->setObjectName(QStringLiteral("libraryList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new LibraryRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Matches the delegate, whose sizeHint is the same for every row.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    // With no selection, a click opens the project straight away instead of selecting it.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::StrongFocus);
    // Right-clicks arrive as customContextMenuRequested in viewport coordinates, and
    // showContextMenu handles them.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Transparency on the view, its viewport and its style sheet together lets the window
    // background show between the glass cards.
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setAccessibleName(QStringLiteral("収録一覧"));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const auto item = m_model->item(index.row())) {
            open(item->id);
        }
    });
    // activated also covers keyboard activation, since the list takes strong focus.
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) {
        if (const auto item = m_model->item(index.row())) {
            open(item->id);
        }
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, &LibraryView::showContextMenu);
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);

    // Only a model reset re-decides between list and empty state.
    connect(m_model, &QAbstractItemModel::modelReset, this, &LibraryView::refreshContent);
    // Emits only when the unedited count differs from the last value emitted, so repeated store
    // notifications stay quiet.
    connect(m_library, &LibraryStore::itemsChanged, this, [this] {
        const int count = m_library->uneditedCount();
        if (count != m_lastUneditedCount) {
            m_lastUneditedCount = count;
            emit uneditedCountChanged(count);
        }
    });
    // Rows read their theme colours at paint time, so a repaint is enough after a theme change.
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] { update(); });
    // Initial choice before any scan: hasScanned is still false, so the list is shown, not the
    // empty state.
    refreshContent();
}

// Builds a right-aligned menu button whose entries open the sticker studio through the callback,
// replay the guide and show all release notes. Nothing happens for the studio entry when no
// callback was given.
QWidget* LibraryView::buildGuideBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 8, 20, 0);
    row->setSpacing(8);
    row->addStretch();
    auto* menuButton = new QToolButton(bar);
    menuButton->setObjectName(QStringLiteral("moreMenu"));
    menuButton->setAccessibleName(QStringLiteral("その他のメニュー"));
    menuButton->setToolTip(QStringLiteral("その他のメニュー"));
    menuButton->setAutoRaise(true);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // The icon is sized to the title3 line height and rendered at the device pixel ratio, so it
    // stays sharp on high-density screens.
    const int size = QFontMetrics(TextStyle::font(TextStyle::Style::title3)).height();
    menuButton->setIcon(
        QIcon(SymbolIcon::pixmap(QStringLiteral("ellipsis.circle"), size,
                                 Brand::withOpacity(Brand::ink(), 0.6), devicePixelRatioF())));
    menuButton->setIconSize(QSize(size, size));
    // Hides the drop-down arrow that a button with a menu would otherwise draw.
    menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(menuButton);
    menu->addAction(Icons::icon(QStringLiteral("seal")), QStringLiteral("サウンドステッカーを作る"), this,
                    [this] {
                        if (m_onOpenStickerStudio) {
                            m_onOpenStickerStudio();
                        }
                    });
    menu->addSeparator();
    menu->addAction(Icons::icon(QStringLiteral("hand.point.up.left")),
                    QStringLiteral("使い方ガイドをもう一度"), this, &LibraryView::replayGuide);
    menu->addAction(Icons::icon(QStringLiteral("sparkles")), QStringLiteral("アップデート情報を見る"), this,
                    &LibraryView::showAllReleaseNotes);
    menuButton->setMenu(menu);
    row->addWidget(menuButton);
    return bar;
}

QWidget* LibraryView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 4, 20, 0);
    row->setSpacing(10);
    const QFont headline = TextStyle::font(TextStyle::Style::headline);

    m_newRecording = new QPushButton(
        QIcon(SymbolIcon::pixmap(QStringLiteral("record.circle.fill"), 18, Qt::white, devicePixelRatioF())),
        QStringLiteral("新規収録"), header);
    m_newRecording->setObjectName(QStringLiteral("newRecording"));
    m_newRecording->setFont(headline);
    m_newRecording->setCursor(Qt::PointingHandCursor);
    // Both buttons expand and get stretch 1, so they split the header row evenly.
    m_newRecording->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_newRecording->setStyleSheet(buttonStyle(LiveBannerView::systemRed(), Qt::white));
    connect(m_newRecording, &QPushButton::clicked, this, &LibraryView::createAndRecord);
    row->addWidget(m_newRecording, 1);

    m_import = new QToolButton(header);
    m_import->setObjectName(QStringLiteral("importMenu"));
    m_import->setFont(headline);
    m_import->setText(QStringLiteral("音声・動画を取り込む"));
    m_import->setIcon(QIcon(
        SymbolIcon::pixmap(QStringLiteral("square.and.arrow.down"), 18, Brand::ink(), devicePixelRatioF())));
    m_import->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_import->setPopupMode(QToolButton::InstantPopup);
    m_import->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_import->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                       " padding: 6px 14px; }"
                       "QToolButton:hover { background: %4; }"
                       "QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(Brand::withOpacity(Brand::glassFill(), 1.0).name(QColor::HexArgb), Brand::ink().name(),
                 Brand::glassStroke().name(QColor::HexArgb),
                 Brand::withOpacity(Brand::green(), 0.12).name(QColor::HexArgb)));
    auto* menu = new QMenu(m_import);
    menu->addAction(Icons::icon(QStringLiteral("folder")), QStringLiteral("ファイルから選ぶ"), this,
                    [this] { chooseAndImport(false); });
    menu->addAction(Icons::icon(QStringLiteral("photo.on.rectangle.angled")),
                    QStringLiteral("動画ファイルから選ぶ"), this, [this] { chooseAndImport(true); });
    m_import->setMenu(menu);
    row->addWidget(m_import, 1);
    // Equal heights.
    const int h = std::max(m_newRecording->sizeHint().height(), m_import->sizeHint().height());
    m_newRecording->setFixedHeight(h);
    m_import->setFixedHeight(h);
    return header;
}

// The content comes from the phase's empty-state description, and the new-recording button appears
// only when that state offers it.
QWidget* LibraryView::buildEmptyState() {
    const LibraryPhases::EmptyState state = LibraryPhases::emptyState(m_phase);
    auto* w = new QWidget(this);
    w->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    // Together with the stretch at the end, this centres the block vertically.
    column->addStretch();
    auto* icon = new QLabel(w);
    icon->setPixmap(
        SymbolIcon::pixmap(state.symbol, 36, Brand::withOpacity(Brand::ink(), 0.3), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* title = new QLabel(state.title, w);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setFont(TextStyle::font(TextStyle::Style::body));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(
        QStringLiteral("color: %1;").arg(Brand::withOpacity(Brand::ink(), 0.6).name(QColor::HexArgb)));
    column->addWidget(title);
    auto* subtitle = new QLabel(state.subtitle, w);
    subtitle->setFont(TextStyle::font(TextStyle::Style::caption));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(
        QStringLiteral("color: %1;").arg(Brand::withOpacity(Brand::ink(), 0.35).name(QColor::HexArgb)));
    column->addWidget(subtitle);
    if (state.offersNewRecording) {
        column->addSpacing(6);
        auto* button = new QPushButton(QIcon(SymbolIcon::pixmap(QStringLiteral("record.circle.fill"), 18,
                                                                Qt::white, devicePixelRatioF())),
                                       QStringLiteral("新規収録"), w);
        button->setObjectName(QStringLiteral("emptyNewRecording"));
        button->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::Bold));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            buttonStyle(Brand::green(), Qt::white).replace("padding: 6px 14px", "padding: 10px 20px"));
        connect(button, &QPushButton::clicked, this, &LibraryView::createAndRecord);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    return w;
}

// True only when the stack is currently showing the empty state, as chosen by refreshContent.
bool LibraryView::showsEmptyState() const {
    return m_stack->currentWidget() == m_empty;
}

void LibraryView::refreshContent() {
    // Until the first scan is in, the (empty) list stands in: an empty state there would say the library
    // is empty before it has been looked at.
    const bool empty = m_library->hasScanned() && m_model->rowCount() == 0;
    m_stack->setCurrentWidget(empty ? m_empty : static_cast<QWidget*>(m_list));
}

// Every time the view is shown, the store is rescanned and the unseen release notes are offered,
// unless a notes sheet is already open.
void LibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_library->refresh();
    if (!m_releaseNotes) {
        presentReleaseNotes(true);
    }
}

void LibraryView::showError(const std::exception& error, const QString& title) {
    m_errorAlert->setError(AppError::from(error, title));
}

// Takes the view's alert title and puts the prefix in front of the cause, for example 作成に失敗:
// followed by the error's own text.
void LibraryView::showFailure(const std::exception& error, const QString& prefix) {
    AppError shown = AppError::from(error, alertTitle());
    shown.cause = prefix + shown.cause;
    m_errorAlert->setError(std::move(shown));
}

void LibraryView::clearError() {
    m_errorAlert->setError(std::nullopt);
}

const std::optional<AppError>& LibraryView::error() const {
    return m_errorAlert->error();
}

// A failed creation shows the failure and opens nothing; on success the new package path is
// opened.
void LibraryView::createAndRecord() {
    QString path;
    try {
        path = m_library->createNewProject();
    } catch (const std::exception& e) {
        showFailure(e, QStringLiteral("作成に失敗: "));
        return;
    }
    open(path);
}

void LibraryView::open(const QString& packagePath) {
    // Later on the main thread, as the platform's open action would be: the click has finished first.
    QPointer<LibraryView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, packagePath] {
            if (!self) {
                return;
            }
            try {
                // Without an open-document callback nothing opens, but the store is still
                // rescanned below.
                if (self->m_openDocument) {
                    self->m_openDocument(packagePath);
                }
            } catch (const std::exception& e) {
                // An exception from the callback ends up in the alert instead of escaping into the
                // event loop.
                self->showFailure(e, QStringLiteral("開けませんでした: "));
            }
            // Checked again because the callback runs arbitrary code, and the view may be gone by
            // the time it returns.
            if (self) {
                self->m_library->refresh();
            }
        },
        Qt::QueuedConnection);
}

// Calling with the current state changes nothing and emits nothing. While importing, both header
// buttons are disabled and the import button shows an hourglass and 取り込み中….
void LibraryView::setImporting(bool importing) {
    if (m_importing == importing) {
        return;
    }
    m_importing = importing;
    if (m_newRecording) {
        m_newRecording->setEnabled(!importing);
    }
    if (m_import) {
        m_import->setEnabled(!importing);
        m_import->setText(importing ? QStringLiteral("取り込み中…") : QStringLiteral("音声・動画を取り込む"));
        m_import->setIcon(QIcon(SymbolIcon::pixmap(importing ? QStringLiteral("hourglass")
                                                             : QStringLiteral("square.and.arrow.down"),
                                                   18, Brand::ink(), devicePixelRatioF())));
    }
    emit importingChanged(importing);
}

void LibraryView::chooseAndImport(bool videoOnly) {
    // A new import is ignored while one is running or when there is no picker.
    if (m_importing || !m_chooseFile) {
        return;
    }
    const QString file = m_chooseFile(videoOnly);
    if (file.isEmpty()) {
        return; // cancelled: nothing to say
    }
    if (videoOnly) {
        importVideo(file);
    } else {
        routeMediaImport(file);
    }
}

// Watches a background import whose result is the new package path; `fail` is called when reading
// that result throws.
void LibraryView::watchImport(QFuture<QString> future,
                              const std::function<void(const std::exception&)>& fail) {
    setImporting(true);
    // Discards any previous watcher, so only the newest future can report.
    delete m_importWatcher;
    m_importWatcher = new QFutureWatcher<QString>(this);
    // The finished handler holds a guarded pointer, so a watcher deleted in the meantime makes it
    // return without touching any state.
    QPointer<QFutureWatcher<QString>> watcher(m_importWatcher);
    connect(m_importWatcher, &QFutureWatcher<QString>::finished, this, [this, watcher, fail] {
        if (!watcher) {
            return;
        }
        const QFuture<QString> done = watcher->future();
        // deleteLater rather than delete, because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        m_importWatcher = nullptr;
        // Importing ends before the result is read, so the buttons come back even when the result
        // throws.
        setImporting(false);
        try {
            // The store has listed the new package already, before the future finished.
            open(done.result());
        } catch (const std::exception& e) {
            // The caller's handler decides how the alert reads: titled with the file name for
            // media imports, prefixed as a creation failure for video projects.
            fail(e);
        }
    });
    m_importWatcher->setFuture(future);
}

// Uses only the file name, not its folder: /a/b/talk.m4a gives 「talk.m4a」を取り込めませんでした.
QString LibraryView::importFailureTitle(const QString& filePath) {
    return QStringLiteral("「%1」を取り込めませんでした").arg(QFileInfo(filePath).fileName());
}

// An audio-or-video import goes into the library, and its failures use a title that names the
// file.
void LibraryView::routeMediaImport(const QString& filePath) {
    const QString title = importFailureTitle(filePath);
    watchImport(m_library->importMedia(filePath),
                [this, title](const std::exception& e) { showError(e, title); });
}

// A video-only import creates a new project around the video, and its failures read as a creation
// failure.
void LibraryView::importVideo(const QString& filePath) {
    watchImport(m_library->createProjectImportingVideo(filePath),
                [this](const std::exception& e) { showFailure(e, QStringLiteral("作成に失敗: ")); });
}

// A click outside any row, or on a row the model cannot supply, opens no menu.
void LibraryView::showContextMenu(const QPoint& position) {
    const QModelIndex index = m_list->indexAt(position);
    const auto item = m_model->item(index.row());
    if (!item) {
        return;
    }
    QMenu menu(this);
    QAction* remove = menu.addAction(Icons::icon(QStringLiteral("trash")), QStringLiteral("削除…"));
    QAction* show = menu.addAction(QStringLiteral("ファイルマネージャで表示"));
    // exec blocks until the menu closes and returns the chosen action, or null when the menu is
    // dismissed, in which case nothing happens.
    QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(position));
    if (chosen == remove) {
        requestDelete(*item);
    } else if (chosen == show) {
        reveal(*item);
    }
}

// The pending item is set before any older box is closed. closeDeleteBox disconnects that box
// first, so its finished signal cannot clear the new pending item.
void LibraryView::requestDelete(const LibraryItem& item) {
    m_pendingDelete = item;
    closeDeleteBox();
    auto* box = new ConfirmationBox(QStringLiteral("「") + item.name + QStringLiteral("」を削除しますか?"),
                                    QStringLiteral("音声と文字起こしを含むプロジェクト全体が削除されます。"),
                                    QStringLiteral("削除"), window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Both outcomes clear the pending item and close the box.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box->confirmed()) {
            confirmDelete();
        } else {
            cancelDelete();
        }
    });
    m_deleteBox = box;
    box->show();
}

void LibraryView::closeDeleteBox() {
    // Disconnecting before closing means a close made from inside the box's own finished handler
    // does not call back into this view.
    if (m_deleteBox) {
        m_deleteBox->disconnect(this);
        m_deleteBox->close();
    }
}

void LibraryView::confirmDelete() {
    // Returns when nothing is pending, for example on a second call for the same box.
    if (!m_pendingDelete) {
        return;
    }
    // Copied before the reset, so the removal still has the item to work on.
    const LibraryItem item = *m_pendingDelete;
    m_pendingDelete.reset();
    closeDeleteBox();
    try {
        m_library->remove(item);
    } catch (const std::exception& e) {
        // A project open in a window, or a folder that cannot be removed: say so rather than pretend.
        m_library->refresh();
        showError(e, QStringLiteral("削除できませんでした"));
    }
}

void LibraryView::cancelDelete() {
    m_pendingDelete.reset();
    closeDeleteBox();
}

void LibraryView::reveal(const LibraryItem& item) {
    // The item's id is its package path, the same value that clicking the row passes to open().
    FileManagerReveal::reveal(item.id);
}

// Resets the guide through the preferences, then tells the user it will appear the next time an
// editor opens. The box is window-modal and deletes itself when closed.
void LibraryView::replayGuide() {
    OrientationManager::replay(Preferences::shared());
    auto* box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("使い方ガイドを再表示します"),
                        QStringLiteral("使い方ガイドを再表示します"), QMessageBox::NoButton, window());
    box->setInformativeText(
        QStringLiteral("次に収録・編集画面を開いたときに、使い方ガイド(コーチマーク)が表示されます。"));
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->show();
}

void LibraryView::showAllReleaseNotes() {
    presentReleaseNotes(false);
}

void LibraryView::presentReleaseNotes(bool pendingOnly) {
    // Only one notes sheet at a time. An empty list opens nothing, so when no notes are unseen the
    // automatic call from showEvent stays silent.
    if (m_releaseNotes) {
        return;
    }
    // By themselves only the notes not seen yet; from the menu the whole table.
    const QList<WhatsNewEntry> entries =
        pendingOnly ? WhatsNew::pending(Preferences::shared()) : WhatsNew::entries();
    if (entries.isEmpty()) {
        return;
    }
    // The view's close callback is created before the sheet exists, so it reaches the sheet
    // through this shared slot, which is filled just below. The guarded pointer makes a close
    // after the dialog is gone do nothing.
    auto closeSheet = std::make_shared<QPointer<QDialog>>();
    auto* content = new WhatsNewView(entries, [closeSheet] {
        if (*closeSheet) {
            (*closeSheet)->accept();
        }
    });
    QDialog* sheet = presentBareSheet(window(), content, QStringLiteral("アップデート情報"), QSize(440, 500));
    *closeSheet = sheet;
    m_releaseNotes = sheet;
    // Tied to the sheet's destruction rather than to any button, so every way the sheet can end
    // reaches releaseNotesClosed.
    connect(sheet, &QObject::destroyed, this, [this] { releaseNotesClosed(); });
}

void LibraryView::releaseNotesClosed() {
    // However the notes were closed, the current build counts as seen.
    WhatsNew::markSeen(Preferences::shared());
}
