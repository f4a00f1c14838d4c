/*
 * A booking screen for live slots, made of a stacked widget holding a scrolling list page and,
 * once a reservation is opened, a go-live page. The list page is emptied and rebuilt whenever the
 * store reports a change; which cards it shows depends on the broadcaster's status, and any store
 * error is added at the bottom. Tapping a slot chip opens a modal booking dialog that carries a
 * serial number in m_sheetNumber, so callbacks that arrive late from an older dialog leave a newer
 * one alone. Confirming books the slot through the store and turns the result into a banner. A
 * reservation row opens a GoLiveView page, which the back button deletes.
 */
#include "live/views/LiveReservationView.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/ForestBackground.h"
#include "app/views/GlassSurfaces.h"
#include "live/LiveScreenRules.h"
#include "live/LiveStore.h"
#include "live/SlotTime.h"
#include "live/views/BroadcasterOnboardingView.h"
#include "live/views/GoLiveView.h"
#include "live/views/LiveStyle.h"
#include "platform/Icons.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace LiveScreenRules;

namespace {

// A rounded fill behind content, for banners and pills.
class FilledBox : public QWidget {
public:
    // When capsule is true the radius is ignored and both ends are fully rounded, which is why the
    // pill passes 0 as its radius.
    FilledBox(QColor fill, qreal radius, bool capsule, QWidget* parent = nullptr)
        : QWidget(parent), m_fill(fill), m_radius(radius), m_capsule(capsule) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawPath(m_capsule ? StyleKit::capsule(rect()) : StyleKit::continuousRoundedRect(rect(), m_radius));
    }

private:
    QColor m_fill;
    qreal m_radius;
    bool m_capsule;
};

// The gradient tile of the status banner.
class BannerTile : public QWidget {
public:
    // The 44-point square fits the symbol rect painted below, because 11 + 22 + 11 = 44, so the
    // icon sits exactly in the middle.
    explicit BannerTile(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, Brand::green());
        g.setColorAt(1, Brand::leaf());
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPath(StyleKit::continuousRoundedRect(rect(), 12));
        SymbolIcon::paint(p, QRectF(11, 11, 22, 22), QStringLiteral("dot.radiowaves.left.and.right"),
                          Qt::white);
    }
};

// With auto-fill off, the brand background behind the scroll area shows through these containers.
QWidget* transparentWidget(QWidget* parent = nullptr) {
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(false);
    return w;
}

} // namespace

// A null store is replaced by a LiveStore owned by this view, so the store never outlives the
// screen in that case. The default confirmation returns true only when the destructive button was
// clicked; choosing keep or dismissing the box returns false.
LiveReservationView::LiveReservationView(LiveStore* store, QWidget* parent)
    : QWidget(parent), m_store(store ? store : new LiveStore(this)) {
    m_confirmCancel = [this](const LiveReservation& reservation) {
        QMessageBox box(
            QMessageBox::Warning, QStringLiteral("予約を取り消しますか?"),
            QStringLiteral("「%1」(%2)の予約を取り消します。取り消した枠は他の人が予約できるようになります。")
                .arg(titleOf(reservation), reservation.labelJst),
            QMessageBox::NoButton, this);
        QPushButton* keep = box.addButton(QStringLiteral("やめる"), QMessageBox::RejectRole);
        QPushButton* cancel = box.addButton(QStringLiteral("予約を取り消す"), QMessageBox::DestructiveRole);
        // Making keep the default means pressing Enter never cancels a reservation.
        box.setDefaultButton(keep);
        box.exec();
        return box.clickedButton() == cancel;
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    auto* background = new BrandBackground;
    m_listPage = background;
    auto* bgLayout = new QVBoxLayout(background);
    bgLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(background);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The viewport must not fill its background either, or it would hide the BrandBackground
    // beneath it.
    scroll->viewport()->setAutoFillBackground(false);
    bgLayout->addWidget(scroll);
    auto* holder = transparentWidget();
    scroll->setWidget(holder);
    auto* centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    m_column = transparentWidget(holder);
    // This 560 cap is the same figure used in the chip-column width formula in resizeEvent and
    // rebuild.
    m_column->setMaximumWidth(560);
    centring->addWidget(m_column);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(20, 20, 20, 44);
    m_columnLayout->setSpacing(18);
    m_stack->addWidget(m_listPage);

    // Each of these six store signals triggers a full rebuild, so a burst of changes rebuilds the
    // page once per signal.
    for (auto signal :
         {&LiveStore::broadcasterChanged, &LiveStore::slotsChanged, &LiveStore::reservationsChanged,
          &LiveStore::showsChanged, &LiveStore::isBusyChanged, &LiveStore::lastErrorChanged}) {
        connect(m_store, signal, this, &LiveReservationView::rebuild);
    }
    // This first build runs before the column has its real width, so the chip count is corrected
    // by resizeEvent once layout happens.
    rebuild();
}

// The open sheet is deleted here, while the members its connections capture still exist, instead
// of being left to the base-class child cleanup.
LiveReservationView::~LiveReservationView() {
    if (m_sheet) {
        delete m_sheet.data();
    }
}

// Every show asks the store to refresh, and the results come back through the signals connected in
// the constructor.
void LiveReservationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_store->refresh();
}

void LiveReservationView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Usable chip width is the column width capped at 560, minus 40 for the column margins and 32
    // for the card margins; a 560 column gives 488. The page is rebuilt only when the column count
    // changes, not on every resize.
    const int columns = chipColumns(std::min(m_column->width(), 560) - 40 - 32);
    if (columns != m_chipColumns) {
        rebuild();
    }
}

void LiveReservationView::rebuild() {
    // This uses the same formula as resizeEvent, so the stored count matches the value resizeEvent
    // compares against.
    m_chipColumns = chipColumns(std::min(m_column->width(), 560) - 40 - 32);
    // The loop removes every item, including the last stretch. Widgets go through deleteLater so
    // that a rebuild started from one of their own handlers does not delete it while that handler
    // is still running.
    while (QLayoutItem* item = m_columnLayout->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    // m_banner is set only by confirmBook, and it stays across rebuilds until a later booking
    // result replaces or clears it.
    m_columnLayout->addWidget(statusBanner());
    if (m_banner) {
        m_columnLayout->addWidget(infoBanner(*m_banner));
    }
    // Only "approved" and "pending" get their own branch; every other status, including "rejected"
    // and an empty one, gets the onboarding card.
    const QString status = m_store->broadcaster().status;
    if (status == QStringLiteral("approved")) {
        // Approved broadcasters always see the booking card, and see the reservation list only
        // when they have upcoming reservations.
        if (!m_store->upcomingReservations().isEmpty()) {
            m_columnLayout->addWidget(reservationsSection());
        }
        m_columnLayout->addWidget(bookSection());
    } else if (status == QStringLiteral("pending")) {
        m_columnLayout->addWidget(pendingCard());
    } else {
        m_columnLayout->addWidget(onboardingCTA());
    }
    if (const std::optional<QString>& error = m_store->lastError()) {
        m_columnLayout->addWidget(LiveStyle::label(*error, TextStyle::Style::caption, LiveStyle::red()));
    }
    // The stretch keeps the cards at the top, and the next rebuild's takeAt loop removes it again.
    m_columnLayout->addStretch(1);
}

QWidget* LiveReservationView::statusBanner() {
    auto* card = new GlassCard(20);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(new BannerTile(card));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(LiveStyle::label(QStringLiteral("ラジオ・ヴェルマに生出演"),
                                     TextStyle::Style::subheadline, Brand::ink(), QFont::Bold));
    text->addWidget(LiveStyle::label(QStringLiteral("週 1 回 ・ 30 分の枠を予約して生放送"),
                                     TextStyle::Style::caption, LiveStyle::secondary()));
    row->addLayout(text, 1);
    return card;
}

QWidget* LiveReservationView::infoBanner(const QString& text) {
    auto* box = new FilledBox(Brand::withOpacity(Brand::leaf(), 0.16), 14, false);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(LiveStyle::label(text, TextStyle::Style::footnote, Brand::ink()));
    box->setObjectName(QStringLiteral("infoBanner"));
    return box;
}

QWidget* LiveReservationView::onboardingCTA() {
    auto* card = new GlassCard(20);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // A rejected status changes only the wording; the button and where it leads are the same.
    const bool rejected = m_store->broadcaster().status == QStringLiteral("rejected");
    column->addWidget(LiveStyle::label(
        rejected ? QStringLiteral("前回の申請は承認されませんでした。内容を見直して再申請できます。")
                 : QStringLiteral("出演には初回のオンボーディング(ガイドライン同意)が必要です。"),
        TextStyle::Style::subheadline, Brand::ink()));
    auto* button = new QPushButton(QIcon(SymbolIcon::pixmap(QStringLiteral("person.badge.shield.checkmark"),
                                                            16, Qt::white, devicePixelRatioF())),
                                   QStringLiteral("放送者になる(審査を申請)"), card);
    LiveStyle::stylePrimary(button, Brand::green(), 12);
    connect(button, &QPushButton::clicked, this, &LiveReservationView::openOnboarding);
    column->addWidget(button);
    return card;
}

QWidget* LiveReservationView::pendingCard() {
    auto* card = new GlassCard(20);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    auto* icon = new QLabel(card);
    icon->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("hourglass"), 20, LiveStyle::orange(), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(LiveStyle::label(QStringLiteral("審査中です"), TextStyle::Style::subheadline,
                                     Brand::ink(), QFont::DemiBold));
    text->addWidget(
        LiveStyle::label(QStringLiteral("運営の承認をお待ちください。承認されると枠を予約できます。"),
                         TextStyle::Style::caption, LiveStyle::secondary()));
    row->addLayout(text, 1);
    return card;
}

QWidget* LiveReservationView::reservationsSection() {
    auto* section = transparentWidget();
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(LiveStyle::label(QStringLiteral("予約中の枠"), TextStyle::Style::subheadline,
                                       Brand::forest(), QFont::Bold));
    for (const LiveReservation& r : m_store->upcomingReservations()) {
        column->addWidget(reservationRow(r));
    }
    return section;
}

QWidget* LiveReservationView::reservationRow(const LiveReservation& reservation) {
    // Whether the slot is open is decided once, when the row is built, so the pill and the red
    // button change only on a later rebuild.
    const bool open = withinWindow(reservation, QDateTime::currentDateTimeUtc());
    auto* card = new GlassCard(18);
    // The reservation id makes each row's object name unique, so a row can be found by name.
    card->setObjectName(QStringLiteral("reservation-") + reservation.id);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(
        LiveStyle::label(titleOf(reservation), TextStyle::Style::subheadline, Brand::ink(), QFont::DemiBold));
    text->addWidget(
        LiveStyle::label(reservation.labelJst, TextStyle::Style::caption, LiveStyle::secondary()));
    top->addLayout(text, 1);
    if (open) {
        auto* pill = new FilledBox(Brand::withOpacity(LiveStyle::red(), 0.15), 0, true, card);
        auto* pillLayout = new QHBoxLayout(pill);
        pillLayout->setContentsMargins(8, 3, 8, 3);
        pillLayout->addWidget(LiveStyle::label(QStringLiteral("放送可能"), TextStyle::Style::caption2,
                                               LiveStyle::red(), QFont::Bold));
        top->addWidget(pill, 0, Qt::AlignTop);
    }
    column->addLayout(top);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    auto* go = new QPushButton(QIcon(SymbolIcon::pixmap(QStringLiteral("dot.radiowaves.left.and.right"), 16,
                                                        Qt::white, devicePixelRatioF())),
                               open ? QStringLiteral("生放送する") : QStringLiteral("スタジオを開く"), card);
    go->setObjectName(QStringLiteral("goLive"));
    LiveStyle::stylePrimary(go, open ? LiveStyle::red() : Brand::green(), 8);
    go->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::DemiBold));
    // The reservation is captured by value, so the handler keeps its own copy even after the row
    // is rebuilt.
    connect(go, &QPushButton::clicked, this, [this, reservation] { openGoLive(reservation); });
    bottom->addWidget(go, 1);
    auto* trash = new QPushButton(
        QIcon(SymbolIcon::pixmap(QStringLiteral("trash"), 16, LiveStyle::red(), devicePixelRatioF())),
        QString(), card);
    trash->setObjectName(QStringLiteral("cancel"));
    trash->setToolTip(QStringLiteral("予約を取り消す"));
    LiveStyle::styleBordered(trash, LiveStyle::red(), 8, 12);
    // Cancelling goes through requestCancel, which asks for confirmation first.
    connect(trash, &QPushButton::clicked, this, [this, reservation] { requestCancel(reservation); });
    bottom->addWidget(trash);
    column->addLayout(bottom);
    return card;
}

QWidget* LiveReservationView::bookSection() {
    auto* card = new GlassCard(20);
    card->setObjectName(QStringLiteral("bookSection"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(LiveStyle::label(QStringLiteral("枠を予約する"), TextStyle::Style::subheadline,
                                       Brand::forest(), QFont::Bold));
    // With no open slots, the card shows a loading note while the store is busy and a no-slots
    // note otherwise, then returns without any grid.
    const QList<LiveSlot> open = m_store->openSlots();
    if (open.isEmpty()) {
        column->addWidget(LiveStyle::label(m_store->isBusy() ? QStringLiteral("読み込み中…")
                                                             : QStringLiteral("空き枠がありません。"),
                                           TextStyle::Style::caption, LiveStyle::secondary()));
        return card;
    }
    for (const DayGroup& group : groupedSlots(open)) {
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        block->setContentsMargins(0, 4, 0, 4);
        block->addWidget(
            LiveStyle::label(group.day, TextStyle::Style::caption, Brand::ink(), QFont::DemiBold));
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        // At least one column keeps the division below valid. For example, with 3 columns the
        // fifth chip (i = 4) lands in row 1, column 1.
        const int columns = std::max(1, m_chipColumns);
        for (int i = 0; i < group.slots_.size(); ++i) {
            const LiveSlot slot = group.slots_[i];
            auto* chip = new QPushButton(timePart(slot.labelJst), card);
            // Slot start times give each chip a distinct object name.
            chip->setObjectName(QStringLiteral("chip-") + slot.startUTC);
            QFont f = TextStyle::font(TextStyle::Style::callout, QFont::DemiBold);
            chip->setFont(f);
            chip->setStyleSheet(
                QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; "
                               "padding: 7px 10px; } QPushButton:hover { background: %3; }")
                    .arg(Brand::withOpacity(Brand::green(), 0.12).name(QColor::HexArgb),
                         Brand::green().name(),
                         Brand::withOpacity(Brand::green(), 0.22).name(QColor::HexArgb)));
            chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            chip->setCursor(Qt::PointingHandCursor);
            connect(chip, &QPushButton::clicked, this, [this, slot] { selectSlot(slot); });
            grid->addWidget(chip, i / columns, i % columns);
        }
        // Giving every column the same stretch makes all chips share the width evenly, even in a
        // row that is only partly filled.
        for (int c = 0; c < columns; ++c) {
            grid->setColumnStretch(c, 1);
        }
        block->addLayout(grid);
        column->addLayout(block);
    }
    return card;
}

// ---- Booking
// -----------------------------------------------------------------------------------------------

void LiveReservationView::selectSlot(const LiveSlot& slot) {
    // Any open dialog is closed first, so only one booking sheet exists; the incremented number
    // then identifies this new sheet.
    closeSheet();
    m_pendingSlot = slot;
    const quint64 number = ++m_sheetNumber;
    auto* sheet = new QDialog(this);
    m_sheet = sheet;
    // With WA_DeleteOnClose, closing the dialog also deletes it and the field widgets inside it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("枠を予約"));
    sheet->resize(520, 460);
    // The pending slot is cleared only when the finished signal comes from the newest sheet; an
    // older sheet finishing late leaves the newer selection in place.
    connect(sheet, &QDialog::finished, this, [this, number] {
        if (number == m_sheetNumber) {
            m_pendingSlot.reset();
        }
    });
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new BrandBackground(sheet);
    outer->addWidget(background);
    auto* column = new QVBoxLayout(background);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(16);
    auto* bar = new QHBoxLayout;
    auto* close = new QPushButton(QStringLiteral("閉じる"), background);
    LiveStyle::stylePlain(close, Brand::green());
    connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
    bar->addWidget(close);
    bar->addStretch();
    column->addLayout(bar);
    column->addWidget(LiveStyle::label(slot.labelJst, TextStyle::Style::title3, Brand::ink(), QFont::Bold));
    column->addWidget(LiveStyle::label(QStringLiteral("この 30 分枠を予約します(予約は週 1 回まで)。"),
                                       TextStyle::Style::subheadline, LiveStyle::secondary()));
    // Cleared first so that confirmBook sees no show picker when the user has no shows.
    m_sheetShows = nullptr;
    if (!m_store->shows().isEmpty()) {
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(LiveStyle::label(QStringLiteral("番組"), TextStyle::Style::caption,
                                          LiveStyle::secondary(), QFont::DemiBold));
        m_sheetShows = new QComboBox(background);
        // The first entry stores an empty QVariant, which confirmBook reads as no show slug.
        m_sheetShows->addItem(QStringLiteral("番組なし"), QVariant());
        for (const RemoteShowSummary& show : m_store->shows()) {
            m_sheetShows->addItem(show.title, show.slug);
        }
        // Index 1 always exists here, because this branch runs only when the show list is not
        // empty.
        m_sheetShows->setCurrentIndex(1); // the first of the user's shows
        block->addWidget(m_sheetShows);
        block->addWidget(LiveStyle::label(
            QStringLiteral("選ぶと、生放送中その番組のサムネ・説明でラジオ・ヴェルマに表示されます。"),
            TextStyle::Style::caption2, LiveStyle::tertiary()));
        column->addLayout(block);
    }
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(6);
    titleBlock->addWidget(LiveStyle::label(QStringLiteral("番組タイトル(任意)"), TextStyle::Style::caption,
                                           LiveStyle::secondary(), QFont::DemiBold));
    m_sheetTitle = new QLineEdit(background);
    m_sheetTitle->setPlaceholderText(QStringLiteral("例: 今週のヴェルマトーク"));
    titleBlock->addWidget(m_sheetTitle);
    column->addLayout(titleBlock);
    m_sheetBook = new QPushButton(QStringLiteral("この枠を予約する"), background);
    // The guard stops a connection left over from an older sheet from changing anything, and
    // returns once closeSheet has cleared the button.
    auto updateBook = [this, number] {
        if (number != m_sheetNumber || !m_sheetBook) {
            return;
        }
        const bool busy = m_store->isBusy();
        m_sheetBook->setText(busy ? QStringLiteral("…  この枠を予約する")
                                  : QStringLiteral("この枠を予約する"));
        m_sheetBook->setEnabled(!busy);
    };
    LiveStyle::stylePrimary(m_sheetBook, Brand::green(), 12);
    // Using m_sheetBook as the connection context means the connection is removed when the dialog
    // deletes the button.
    connect(m_store, &LiveStore::isBusyChanged, m_sheetBook, updateBook);
    // This call sets the button for the store's current busy state before any signal arrives.
    updateBook();
    connect(m_sheetBook, &QPushButton::clicked, this, &LiveReservationView::confirmBook);
    column->addWidget(m_sheetBook);
    column->addStretch(1);
    sheet->show();
}

// The members are cleared before close(), so the finished handler and any booking callback that
// runs later already see no sheet.
void LiveReservationView::closeSheet() {
    if (m_sheet) {
        QDialog* sheet = m_sheet;
        m_sheet = nullptr;
        m_sheetTitle = nullptr;
        m_sheetShows = nullptr;
        m_sheetBook = nullptr;
        sheet->close();
    }
}

void LiveReservationView::confirmBook() {
    // A click that arrives after the sheet has closed or the slot was cleared does nothing.
    if (!m_pendingSlot || !m_sheet) {
        return;
    }
    const LiveSlot slot = *m_pendingSlot;
    // With no title field, bookingTitle receives an empty string.
    const std::optional<QString> title = bookingTitle(m_sheetTitle ? m_sheetTitle->text() : QString());
    std::optional<QString> showSlug;
    if (m_sheetShows && m_sheetShows->currentData().isValid()) {
        showSlug = m_sheetShows->currentData().toString();
    }
    // The sheet number is captured so the reply can tell whether this sheet is still the current
    // one.
    const quint64 number = m_sheetNumber;
    m_store->book(slot, title, showSlug)
        .then(this, [this, number](const std::optional<LiveBookResult>& result) {
            // Only the sheet this booking came from is closed: a newer one stays open.
            if (number == m_sheetNumber) {
                closeSheet();
                m_pendingSlot.reset();
            }
            // An empty result only closes the sheet; any change to the page then comes from the
            // store's own signals.
            if (!result) {
                return;
            }
            switch (result->kind) {
            case LiveBookResult::Kind::created:
                m_banner = createdBanner;
                break;
            case LiveBookResult::Kind::needsOnboarding:
                m_banner.reset();
                // Onboarding opens only when the broadcaster has not already applied and is not
                // waiting for review.
                if (!result->pending) {
                    openOnboarding();
                }
                break;
            case LiveBookResult::Kind::rejected:
                // For a rejected booking, the banner shows the reason the store returned.
                m_banner = result->reason;
                break;
            }
            rebuild();
        });
}

void LiveReservationView::requestCancel(const LiveReservation& reservation) {
    // If m_confirmCancel is empty, the reservation is cancelled without asking.
    if (m_confirmCancel && !m_confirmCancel(reservation)) {
        return;
    }
    m_store->cancel(reservation);
}

void LiveReservationView::openOnboarding() {
    // If an onboarding sheet is already open, it is raised instead of opening a second one.
    if (m_onboarding) {
        m_onboarding->raise();
        return;
    }
    m_onboarding = presentOnboardingSheet(this, m_store);
}

// ---- The go-live page
// --------------------------------------------------------------------------------------

void LiveReservationView::openGoLive(const LiveReservation& reservation) {
    // Any existing go-live page is torn down first, so at most one exists and an earlier broadcast
    // is stopped.
    goBack();
    m_goLiveHolder = new QWidget;
    auto* layout = new QVBoxLayout(m_goLiveHolder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    auto* back = new QPushButton(
        QIcon(SymbolIcon::pixmap(QStringLiteral("chevron.left"), 16, Brand::green(), devicePixelRatioF())),
        navigationTitle(), m_goLiveHolder);
    LiveStyle::stylePlain(back, Brand::green());
    connect(back, &QPushButton::clicked, this, &LiveReservationView::goBack);
    bar->addWidget(back);
    bar->addStretch();
    layout->addLayout(bar);
    // The GoLiveView is a child of the holder, so deleting the holder in goBack deletes it too.
    m_goLive = new GoLiveView(reservation, m_store, m_goLiveHolder);
    layout->addWidget(m_goLive, 1);
    m_stack->addWidget(m_goLiveHolder);
    m_stack->setCurrentWidget(m_goLiveHolder);
}

void LiveReservationView::goBack() {
    // Calling this with no go-live page open does nothing, so openGoLive can always call it.
    if (!m_goLiveHolder) {
        return;
    }
    // The stack switches back to the list page before the holder is removed, so the holder is
    // never the visible page while it is being taken out.
    m_stack->setCurrentWidget(m_listPage);
    m_stack->removeWidget(m_goLiveHolder);
    delete m_goLiveHolder; // the go-live page stops its broadcast as it goes
    m_goLiveHolder = nullptr;
    // m_goLive was deleted along with its holder, so it is cleared as well.
    m_goLive = nullptr;
}
