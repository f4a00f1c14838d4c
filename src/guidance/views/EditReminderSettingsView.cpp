/*
 * Builds the edit-reminder settings screen as a scroll area whose whole content is thrown away and
 * rebuilt from EditReminderSettings whenever the settings, the store's shows or its session token
 * change. Each control writes straight to the settings object, and the resulting change signal
 * queues a rebuild, so what is drawn always comes from what was stored. The timing, nudge and
 * cadence cards exist only while the master switch is on. The cadence card's body depends on
 * sign-in and on the shows list. The time edit alone batches its two writes and then calls the
 * resync function once.
 */
#include "guidance/views/EditReminderSettingsView.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "guidance/EditReminderChoices.h"
#include "guidance/EditReminderScheduler.h"
#include "guidance/EditReminderSettings.h"
#include "hosting/HostingStore.h"
#include "platform/Icons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Qt style sheets take alpha as a fraction, so alphaF is used: a colour at 60% opacity gives
// rgba(r,g,b,0.6).
QString colourCss(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Every label wraps, so long texts break into lines within the column's maximum width of 560
// instead of widening it.
QLabel* textLabel(const QString& text, TextStyle::Style style, const QColor& colour,
                  std::optional<QFont::Weight> weight = std::nullopt) {
    auto* label = new QLabel(text);
    label->setFont(TextStyle::font(style, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colourCss(colour)));
    label->setWordWrap(true);
    return label;
}

// Secondary captions: the caption style in ink at 60% opacity.
QLabel* hint(const QString& text) {
    return textLabel(text, TextStyle::Style::caption, Brand::withOpacity(Brand::ink(), 0.6));
}

// A card: glass fill, rounded 22.
class Card : public QFrame {
public:
    // The spacing is the gap between the card's rows; the contents sit 16 in from every edge of
    // the rounded shape.
    explicit Card(int spacing) {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(16, 16, 16, 16);
        m_column->setSpacing(spacing);
    }
    QVBoxLayout* column() const { return m_column; }

protected:
    // The rectangle is inset by half a pixel so the antialiased 1-pixel stroke falls on whole
    // pixels instead of being cut at the widget edge.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Brand::glassStroke(), 1));
        p.setBrush(Brand::glassFill());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
    }

private:
    QVBoxLayout* m_column;
};

// A 36 by 36 badge with the icon drawn at 18, tinted, on the same tint at 12% opacity, followed by
// the title, which takes the rest of the row. The master card passes an empty title, so only the
// badge shows there.
QWidget* sectionHeader(const QString& title, const QString& icon, const QColor& tint) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* badge = new QLabel;
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(Icons::tinted(icon, 18, tint, row->devicePixelRatioF()));
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                             .arg(colourCss(Brand::withOpacity(tint, 0.12))));
    layout->addWidget(badge);
    layout->addWidget(textLabel(title, TextStyle::Style::subheadline, Brand::ink(), QFont::DemiBold), 1);
    return row;
}

// The master and per-show switches pass an empty text and sit next to separate labels; the nudge
// and cadence switches carry their own text.
QCheckBox* toggleSwitch(const QString& text, bool on) {
    auto* box = new QCheckBox(text);
    box->setChecked(on);
    box->setFont(TextStyle::font(TextStyle::Style::subheadline));
    box->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; background: transparent; }").arg(colourCss(Brand::ink())));
    return box;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(colourCss(Brand::withOpacity(Brand::ink(), 0.12))));
    return line;
}

// A segmented choice: one checkable button per value; a value that is none of them selects nothing.
QWidget* segments(const QList<std::pair<QString, int>>& choices, int current,
                  std::function<void(int)> onPick) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The group is parented to the row so it is deleted with it; QButtonGroup is exclusive by
    // default, so checking one button unchecks the others.
    auto* group = new QButtonGroup(row);
    for (const auto& [label, value] : choices) {
        auto* b = new QPushButton(label);
        b->setCheckable(true);
        b->setChecked(value == current);
        b->setProperty("segmentValue", value);
        b->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none; padding: 5px 10px; }"
                           " QPushButton:checked { color: white; background: %3; }")
                .arg(colourCss(Brand::ink()), colourCss(Brand::withOpacity(Brand::ink(), 0.08)),
                     colourCss(Brand::green())));
        group->addButton(b);
        layout->addWidget(b, 1);
        // Each button captures its own value. clicked fires even on the already checked button, so
        // picking the current value writes it again. The caller's write triggers the rebuild that
        // redraws the checked state from storage.
        QObject::connect(b, &QPushButton::clicked, row, [onPick, value] { onPick(value); });
    }
    return row;
}

} // namespace

// An empty std::function is tested here, so passing {} gets the default:
// EditReminderScheduler::sync with no argument.
EditReminderSettingsView::EditReminderSettingsView(HostingStore* store, EditReminderSettings& settings,
                                                   int uneditedCount, QWidget* parent,
                                                   std::function<void()> resync)
    : QScrollArea(parent), m_store(store), m_settings(settings), m_uneditedCount(uneditedCount),
      m_resync(resync ? std::move(resync) : [] { EditReminderScheduler::sync(std::nullopt); }) {
    setWindowTitle(QStringLiteral("編集リマインダー"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Rebuilt after the change that caused it has returned, never from inside a control's own signal.
    const auto queueRebuild = [this] {
        // The flag collapses several changes in one event-loop turn into a single rebuild. For
        // example, a store that emits showsChanged and sessionTokenChanged together rebuilds once.
        // The zero-delay timer takes this as context, so it is dropped if the view is destroyed
        // first.
        if (!m_rebuildQueued) {
            m_rebuildQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_rebuildQueued = false;
                rebuild();
            });
        }
    };
    connect(&m_settings, &EditReminderSettings::changed, this, queueRebuild);
    // With no store only the settings are watched, and the cadence card always shows the sign-in
    // hint.
    if (m_store) {
        connect(m_store, &HostingStore::showsChanged, this, queueRebuild);
        connect(m_store, &HostingStore::sessionTokenChanged, this, queueRebuild);
    }
    // The first build runs directly, so the view has content and masterSwitch() is set as soon as
    // the constructor returns.
    rebuild();
}

// Builds a complete new content widget from the current settings, then swaps it in. Pointers
// returned by masterSwitch() and timeEdit() refer to the newest build only.
void EditReminderSettingsView::rebuild() {
    auto* content = new QWidget;
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(20, 20, 20, 44);
    auto* columnWidget = new QWidget;
    columnWidget->setMaximumWidth(560);
    outer->addWidget(columnWidget);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    // Read once, so every show summary in one build uses the same moment.
    const QDateTime now = QDateTime::currentDateTime();

    auto* master = new Card(10);
    auto* masterRow = new QHBoxLayout;
    masterRow->addWidget(sectionHeader(QString(), QStringLiteral("bell.badge.fill"), Brand::green()), 0);
    auto* masterTexts = new QVBoxLayout;
    masterTexts->setSpacing(2);
    masterTexts->addWidget(textLabel(QStringLiteral("編集リマインダー"), TextStyle::Style::subheadline,
                                     Brand::ink(), QFont::DemiBold));
    masterTexts->addWidget(hint(QStringLiteral("未編集の収録や配信日の接近を通知でお知らせ")));
    masterRow->addLayout(masterTexts, 1);
    // The switch is recreated on every build. Toggling it writes setMasterEnabled, whose change
    // signal queues the rebuild that adds or removes the other cards.
    m_master = toggleSwitch(QString(), m_settings.masterEnabled());
    m_master->setObjectName(QStringLiteral("masterSwitch"));
    masterRow->addWidget(m_master);
    master->column()->addLayout(masterRow);
    connect(m_master, &QCheckBox::toggled, &m_settings, &EditReminderSettings::setMasterEnabled);
    // The count was fixed at construction and is not read again. The line appears only while the
    // master switch is on and the count is at least 1.
    if (m_settings.masterEnabled() && m_uneditedCount >= 1) {
        master->column()->addWidget(divider());
        master->column()->addWidget(
            textLabel(QStringLiteral("いま未編集の収録が %1 件あります").arg(m_uneditedCount),
                      TextStyle::Style::caption, Brand::green(), QFont::DemiBold));
    }
    column->addWidget(master);

    // Cleared first because the time edit exists only with the master switch on. Otherwise
    // timeEdit() would keep returning a widget of the old content, which is about to be deleted.
    m_time = nullptr;
    if (m_settings.masterEnabled()) {
        auto* timing = new Card(14);
        timing->column()->addWidget(sectionHeader(QStringLiteral("通知のタイミング"),
                                                  QStringLiteral("clock.fill"), QColor(255, 149, 0)));
        auto* timeRow = new QHBoxLayout;
        timeRow->addWidget(
            textLabel(QStringLiteral("通知する時刻"), TextStyle::Style::subheadline, Brand::ink()), 1);
        // Stored values outside the clock range are clamped so the QTime is valid: a stored hour
        // of 25 shows as 23, and a minute of -5 shows as 0.
        m_time = new QTimeEdit(QTime(std::clamp(m_settings.reminderHour(), 0, 23),
                                     std::clamp(m_settings.reminderMinute(), 0, 59)));
        m_time->setObjectName(QStringLiteral("reminderTime"));
        m_time->setDisplayFormat(QStringLiteral("HH:mm"));
        timeRow->addWidget(m_time);
        timing->column()->addLayout(timeRow);
        // The time is written only when editing finishes, not on every keystroke. suspendSync is
        // raised around the hour and minute writes, and m_resync runs once afterwards, so the
        // re-plan follows both parts of the new time. An invalid time is stored as 9:00.
        connect(m_time, &QTimeEdit::editingFinished, this, [this] {
            const QTime t = m_time->time();
            m_settings.suspendSync = true;
            m_settings.setReminderHour(t.isValid() ? t.hour() : 9);
            m_settings.setReminderMinute(t.isValid() ? t.minute() : 0);
            m_settings.suspendSync = false;
            m_resync();
        });
        timing->column()->addWidget(divider());
        timing->column()->addWidget(textLabel(QStringLiteral("配信日の何日前から知らせるか"),
                                              TextStyle::Style::subheadline, Brand::ink()));
        // The presets are 0, 1 and 2; a stored preset outside them checks no segment. The note
        // below is derived from the stored preset, so it changes only with the rebuild that
        // follows a pick.
        timing->column()->addWidget(
            segments({{QStringLiteral("直前"), 0}, {QStringLiteral("普通"), 1}, {QStringLiteral("早め"), 2}},
                     m_settings.offsetPreset(), [this](int v) { m_settings.setOffsetPreset(v); }));
        timing->column()->addWidget(textLabel(EditReminderChoices::offsetNote(m_settings.offsetPreset()),
                                              TextStyle::Style::caption2,
                                              Brand::withOpacity(Brand::ink(), 0.6)));
        column->addWidget(timing);

        auto* nudge = new Card(12);
        nudge->column()->addWidget(sectionHeader(QStringLiteral("未編集コンテンツの催促"),
                                                 QStringLiteral("tray.full.fill"), Brand::leaf()));
        QCheckBox* nudgeSwitch =
            toggleSwitch(QStringLiteral("録りっぱなしを編集するよう促す"), m_settings.uneditedNudgeEnabled());
        nudge->column()->addWidget(nudgeSwitch);
        connect(nudgeSwitch, &QCheckBox::toggled, &m_settings,
                &EditReminderSettings::setUneditedNudgeEnabled);
        // The interval row exists only while nudges are on.
        if (m_settings.uneditedNudgeEnabled()) {
            nudge->column()->addWidget(divider());
            auto* stepRow = new QHBoxLayout;
            stepRow->addWidget(
                textLabel(QStringLiteral("催促の間隔: %1 日").arg(m_settings.nudgeIntervalDays()),
                          TextStyle::Style::subheadline, Brand::ink()),
                1);
            auto* stepper = new QSpinBox;
            // The spin box allows 1 to 14 days and clamps a stored value for display, so 20 shows
            // as 14. valueChanged is connected after setValue, so this clamping writes nothing;
            // each later step writes the setting at once.
            stepper->setRange(1, 14);
            stepper->setValue(std::clamp(m_settings.nudgeIntervalDays(), 1, 14));
            stepRow->addWidget(stepper);
            nudge->column()->addLayout(stepRow);
            connect(stepper, &QSpinBox::valueChanged, &m_settings,
                    &EditReminderSettings::setNudgeIntervalDays);
            nudge->column()->addWidget(
                textLabel(QStringLiteral("未編集の収録があるときだけ、この間隔で通知します(最大3回まで)。"
                                         "編集して件数が0になると止まります。"),
                          TextStyle::Style::caption2, Brand::withOpacity(Brand::ink(), 0.6)));
        }
        column->addWidget(nudge);

        auto* cadence = new Card(12);
        cadence->column()->addWidget(sectionHeader(QStringLiteral("番組の配信スパン"),
                                                   QStringLiteral("antenna.radiowaves.left.and.right"),
                                                   QColor(255, 45, 85)));
        QCheckBox* cadenceSwitch =
            toggleSwitch(QStringLiteral("配信日が近づいたら編集を促す"), m_settings.cadenceEnabled());
        cadence->column()->addWidget(cadenceSwitch);
        connect(cadenceSwitch, &QCheckBox::toggled, &m_settings, &EditReminderSettings::setCadenceEnabled);
        if (m_settings.cadenceEnabled()) {
            cadence->column()->addWidget(divider());
            // The card has three possible bodies. No store or no session token gives the sign-in
            // hint. An empty shows list gives the create-a-show hint. Otherwise there is one row
            // per show.
            if (!m_store || !m_store->sessionToken()) {
                cadence->column()->addWidget(hint(QStringLiteral(
                    "Apple でサインインして番組を接続すると、番組ごとの配信スパンを設定できます。")));
            } else if (m_store->shows().isEmpty()) {
                cadence->column()->addWidget(hint(
                    QStringLiteral("番組がありません。番組を作成すると、その配信スパンを登録できます。")));
            } else {
                const QList<RemoteShowSummary>& shows = m_store->shows();
                for (const RemoteShowSummary& show : shows) {
                    // A show counts as on only when a cadence is stored for its slug and that
                    // cadence is enabled; a stored but disabled cadence reads as unset.
                    const std::optional<ShowCadence> c = m_settings.cadence(show.slug);
                    const bool on = c && c->enabled;
                    auto* row = new QHBoxLayout;
                    auto* texts = new QVBoxLayout;
                    texts->setSpacing(1);
                    texts->addWidget(
                        textLabel(show.title, TextStyle::Style::subheadline, Brand::ink(), QFont::Medium));
                    texts->addWidget(on ? textLabel(EditReminderChoices::summary(*c, now),
                                                    TextStyle::Style::caption2, Brand::green())
                                        : textLabel(QStringLiteral("配信スパン未設定"),
                                                    TextStyle::Style::caption2,
                                                    Brand::withOpacity(Brand::ink(), 0.6)));
                    row->addLayout(texts, 1);
                    QCheckBox* showSwitch = toggleSwitch(QString(), on);
                    row->addWidget(showSwitch);
                    cadence->column()->addLayout(row);
                    // Slug and title are copied by value, so the lambda keeps them after the
                    // store's list changes.
                    const QString slug = show.slug;
                    const QString title = show.title;
                    // The current time is read when the switch is toggled, not the build's `now`.
                    connect(showSwitch, &QCheckBox::toggled, this, [this, slug, title](bool value) {
                        EditReminderChoices::toggle(m_settings, slug, title, value,
                                                    QDateTime::currentDateTime());
                    });
                    if (on) {
                        // A copy taken at build time. Both editors below write a modified copy of
                        // it, which stays current because every write rebuilds the screen with a
                        // fresh copy.
                        const ShowCadence drawn = *c;
                        // Intervals in days are 1, 7, 14 and 30; a stored interval such as 10
                        // checks no segment.
                        cadence->column()->addWidget(segments({{QStringLiteral("毎日"), 1},
                                                               {QStringLiteral("毎週"), 7},
                                                               {QStringLiteral("隔週"), 14},
                                                               {QStringLiteral("毎月"), 30}},
                                                              drawn.intervalDays, [this, drawn](int v) {
                                                                  ShowCadence next = drawn;
                                                                  next.intervalDays = v;
                                                                  m_settings.setCadence(next);
                                                              }));
                        auto* dateRow = new QHBoxLayout;
                        dateRow->addWidget(hint(QStringLiteral("次の配信日")), 1);
                        // The next date is shown in local time.
                        auto* date = new QDateEdit(drawn.nextDate.toLocalTime().date());
                        date->setCalendarPopup(true);
                        dateRow->addWidget(date);
                        cadence->column()->addLayout(dateRow);
                        // The new date keeps the drawn cadence's local time of day, so a next date
                        // at 20:00 moved to another day stays at 20:00. Nothing is written when
                        // the result equals the drawn cadence, so leaving the field unedited
                        // causes no rebuild.
                        connect(date, &QDateEdit::editingFinished, this, [this, drawn, date] {
                            ShowCadence next = drawn;
                            next.nextDate = QDateTime(date->date(), drawn.nextDate.toLocalTime().time());
                            if (next != drawn) {
                                m_settings.setCadence(next);
                            }
                        });
                    }
                    // Dividers go only between rows; the last show gets none.
                    if (show.slug != shows.last().slug) {
                        cadence->column()->addWidget(divider());
                    }
                }
            }
        }
        column->addWidget(cadence);
    }
    column->addWidget(textLabel(QStringLiteral("通知は端末の設定で許可されている場合に届きます。"
                                               "時刻は端末のタイムゾーン基準です。"),
                                TextStyle::Style::caption2, Brand::withOpacity(Brand::ink(), 0.4)));
    column->addStretch(1);

    // takeWidget hands the old content back to this code instead of the scroll area deleting it.
    // It is deleted through the event loop, so nothing of the old build is destroyed during this
    // call.
    QWidget* old = takeWidget();
    setWidget(content);
    // setWidget turned on the content's background fill; it is turned off so the view's own
    // background shows through.
    content->setAutoFillBackground(false);
    m_content = content;
    if (old) {
        old->deleteLater();
    }
}

// Collects the text of every label in the current content, in findChildren order, skipping empty
// texts such as the icon badges. Returns an empty list while no content exists.
QStringList EditReminderSettingsView::visibleTexts() const {
    QStringList texts;
    if (!m_content) {
        return texts;
    }
    for (const QLabel* label : m_content->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts;
}
