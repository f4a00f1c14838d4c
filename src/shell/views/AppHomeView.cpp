/*
 * Builds the home window: a menu bar, a header, a tab switcher, the live banner and a
 * width-limited content area. The screen in the content area is rebuilt whenever the tab or the
 * theme changes, and a splash covers everything until start-up hides it. The constructor only
 * wires things up. showEvent starts HomeStartupTask once with the steps given here, and that
 * task's finished signal refreshes the live store. Imports from the shared inbox, single media
 * files and recovered takes each report through toasts, the error alert and the projectCreated
 * signal.
 */
#include "shell/views/AppHomeView.h"

#include "app/AppError.h"
#include "app/Brand.h"
#include "app/Consent.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"
#include "app/ToastCenter.h"
#include "app/views/AppErrorAlert.h"
#include "app/views/AppErrorCard.h"
#include "app/views/ForestBackground.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/LaunchIcon.h"
#include "app/views/LookFollow.h"
#include "app/views/SplashView.h"
#include "app/views/StylePainter.h"
#include "app/views/TextStyle.h"
#include "app/views/ToastOverlay.h"
#include "app/views/WindowPlacement.h"
#include "document/InboxImporter.h"
#include "document/LibraryStore.h"
#include "document/SharedInbox.h"
#include "guidance/EditReminderScheduler.h"
#include "guidance/EditReminderSettings.h"
#include "guidance/GuidanceEntryPoints.h"
#include "guidance/views/EditReminderSettingsView.h"
#include "guidance/views/OnboardingView.h"
#include "hosting/HostingStore.h"
#include "hosting/screens/HostingSessionLink.h"
#include "hosting/screens/views/HostingPanel.h"
#include "hosting/screens/views/MyPageView.h"
#include "live/LiveStore.h"
#include "live/views/GoLiveView.h"
#include "live/views/LiveReservationView.h"
#include "mixer/SoundPresetStore.h"
#include "platform/BuildInfo.h"
#include "platform/Icons.h"
#include "platform/Preferences.h"
#include "recording/RecoveredTakeImport.h"
#include "shell/AppActionRouter.h"
#include "shell/HomeStartupTask.h"
#include "shell/LiveBanner.h"
#include "shell/views/LibraryView.h"
#include "shell/views/LiveBannerView.h"
#include "shell/views/Sheet.h"
#include "stickers/views/StickerStudioView.h"

#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

// A frame that gives its one child all of its width up to a maximum, centred.
class MaxWidthFrame : public QWidget {
public:
    MaxWidthFrame(int maximumWidth, QWidget* parent) : QWidget(parent), m_maximum(maximumWidth) {}

    // The frame neither deletes nor hides a child it replaces; rebuildScreen hides the old screen
    // and deletes it itself before passing the new one here.
    void setChild(QWidget* child) {
        m_child = child;
        if (child) {
            child->setParent(this);
            child->show();
            layoutChild();
        }
        updateGeometry();
    }
    QSize sizeHint() const override {
        // Reports the child's preferred width capped at the maximum, so the layout never asks for
        // more than the cap.
        return m_child ? QSize(std::min(m_maximum, m_child->sizeHint().width()), m_child->sizeHint().height())
                       : QSize();
    }
    QSize minimumSizeHint() const override {
        // A minimum width of zero lets the window shrink below the child's own minimum; the child
        // is then squeezed to the frame's width.
        return m_child ? QSize(0, m_child->minimumSizeHint().height()) : QSize();
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutChild(); }

private:
    void layoutChild() {
        if (!m_child) {
            return;
        }
        const int w = std::min(m_maximum, width());
        // Example: with a maximum of 720, a frame 1000 pixels wide places the child at x = 140
        // with width 720; below 720 pixels the child fills the frame.
        m_child->setGeometry((width() - w) / 2, 0, w, height());
    }

    int m_maximum;
    QPointer<QWidget> m_child;
};

// The three tab buttons on a glass card; the selected one lies on a green rounded rectangle that moves
// with a spring.
class HomeTabSwitcher : public GlassCard {
public:
    // One flat, checkable button per entry of AppHomeView::tabs(). A click only reports its index
    // through onSelect; the highlight moves only when the owner calls setSelected.
    explicit HomeTabSwitcher(std::function<void(int)> onSelect, QWidget* parent)
        : GlassCard(22, parent), m_onSelect(std::move(onSelect)) {
        setObjectName(QStringLiteral("tabSwitcher"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(4);
        const auto& tabs = AppHomeView::tabs();
        for (int i = 0; i < tabs.size(); ++i) {
            auto* b = new QPushButton(tabs[i].title, this);
            b->setObjectName(QStringLiteral("tab%1").arg(i));
            b->setAccessibleName(tabs[i].title);
            b->setFlat(true);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            b->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::DemiBold));
            b->setCursor(Qt::PointingHandCursor);
            b->setCheckable(true);
            connect(b, &QPushButton::clicked, this, [this, i] { m_onSelect(i); });
            row->addWidget(b, 1);
            m_buttons.append(b);
        }
        m_motion.setParent(this); // (a member: it leaves its parent before the parent goes)
        m_motion.setObjectName(QStringLiteral("tabSlide"));
        m_motion.setStartValue(0.0);
        m_motion.setEndValue(1.0);
        connect(&m_motion, &QVariantAnimation::valueChanged, this, [this] { update(); });
        // Icon and text colours depend on the theme, so every theme change repaints them for the
        // current selection.
        connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] { restyleButtons(); });
    }

    QList<QPushButton*> buttons() const { return m_buttons; }

    void setSelected(int index, bool animated) {
        // Read before m_selected changes, so a slide starts from the old button's rect. When
        // nothing was selected yet (-1), the rect is invalid and the change is a jump.
        const QRectF from = targetRect();
        const bool moves = index != m_selected;
        m_selected = index;
        restyleButtons();
        if (animated && isVisible() && from.isValid()) {
            m_from = from;
            const StyleKit::SpringCurve spring{0.22, 0.85};
            m_spring = spring;
            m_motion.stop();
            // The animation only measures elapsed time over the spring's settling time; paintEvent
            // takes the position from the spring curve, not from the animation's 0-to-1 value.
            m_motion.setDuration(int(spring.settlingTime() * 1000));
            m_motion.start();
        } else if (moves) {
            m_motion.stop(); // a jump; a restyle at the same place lets a running slide finish
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        GlassCard::paintEvent(event);
        const QRectF target = targetRect();
        if (!target.isValid()) {
            return;
        }
        QRectF r = target;
        // While the pill slides, its left edge and width interpolate from the old rect to the
        // target by the spring value k, while top and height follow the target. With k = 0.5,
        // moving from a button at x 4 to one at x 108 (both 100 wide) puts the pill at x 56.
        if (m_motion.state() == QAbstractAnimation::Running) {
            const double t = m_motion.currentTime() / 1000.0;
            const double k = m_spring.value(t);
            r = QRectF(m_from.left() + (target.left() - m_from.left()) * k, target.top(),
                       m_from.width() + (target.width() - m_from.width()) * k, target.height());
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = StyleKit::continuousRoundedRect(r, 18);
        StylePainter::paintShadow(p, path, Brand::withOpacity(Brand::green(), 0.4), 8, QPointF(0, 3));
        p.fillPath(path, Brand::green());
    }
    void resizeEvent(QResizeEvent* event) override {
        GlassCard::resizeEvent(event);
        update();
    }

private:
    QRectF targetRect() const {
        // Before the first setSelected, or with an index past the buttons, the rect is invalid and
        // no pill is painted.
        if (m_selected < 0 || m_selected >= m_buttons.size()) {
            return {};
        }
        return QRectF(m_buttons[m_selected]->geometry());
    }

    void restyleButtons() {
        const auto& tabs = AppHomeView::tabs();
        for (int i = 0; i < m_buttons.size(); ++i) {
            const bool on = i == m_selected;
            const QColor colour = on ? QColor(Qt::white) : Brand::withOpacity(Brand::ink(), 0.6);
            m_buttons[i]->setChecked(on);
            // Both icon and text are white on the green pill and ink at 60 % opacity elsewhere.
            m_buttons[i]->setIcon(QIcon(SymbolIcon::pixmap(tabs[i].symbol, 16, colour, devicePixelRatioF())));
            m_buttons[i]->setStyleSheet(
                QStringLiteral(
                    "QPushButton { color: %1; background: transparent; border: none; padding: 9px 6px; }")
                    .arg(colour.name(QColor::HexArgb)));
        }
    }

    std::function<void(int)> m_onSelect;
    QList<QPushButton*> m_buttons;
    int m_selected = -1;
    QRectF m_from;
    StyleKit::SpringCurve m_spring;
    QVariantAnimation m_motion;
};

// Three tabs in index order; selectTab and rebuildScreen give indices 0 and 2 their own screens
// and treat any other index as the middle one.
const QList<AppHomeView::Tab>& AppHomeView::tabs() {
    static const QList<Tab> t = {
        {QStringLiteral("録る"), QStringLiteral("waveform.badge.mic")},
        {QStringLiteral("整える"), QStringLiteral("slider.horizontal.3")},
        {QStringLiteral("出す"), QStringLiteral("antenna.radiowaves.left.and.right")},
    };
    return t;
}

bool AppHomeView::onboardingNeeded() {
    // Needed on the first run, and again whenever the agreed consent is not the current one.
    const bool didOnboard = Preferences::shared().boolValue(QStringLiteral("didOnboard")).value_or(false);
    return !didOnboard || !Consent::hasAgreedCurrent();
}

AppHomeView::AppHomeView(QWidget* parent, int startupWaitMilliseconds) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Zephil Studio"));
    setObjectName(QStringLiteral("home"));
    setWindowIcon(LaunchIcon::icon());
    resize(defaultWidth, defaultHeight);
    // Where the home window was left, else in the middle of the screen.
    WindowPlacement::attach(this, QStringLiteral("home"));
    // Read once here; showEvent uses it to present onboarding after start-up has begun.
    m_showOnboarding = onboardingNeeded();

    m_background = new BrandBackground(this);
    auto* rootLayout = new QVBoxLayout(this);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    rootLayout->setMenuBar(buildMenuBar());
    rootLayout->addWidget(m_background);

    m_column = new QVBoxLayout(m_background);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(buildHeader());

    auto* switcherFrame = new MaxWidthFrame(tabSwitcherMaximumWidth, m_background);
    // Created without a parent; setChild reparents it into the frame.
    m_tabSwitcher = new HomeTabSwitcher([this](int i) { selectTab(i); }, nullptr);
    // No animation: the switcher is not shown yet, so setSelected would skip the slide anyway.
    m_tabSwitcher->setSelected(m_selectedTab, false);
    switcherFrame->setChild(m_tabSwitcher);
    // The frame's height is fixed to the switcher's hint, so the column never stretches the
    // switcher.
    switcherFrame->setFixedHeight(m_tabSwitcher->sizeHint().height());
    m_column->addWidget(switcherFrame);
    m_column->addSpacing(10);

    m_bannerModel = new LiveBannerModel(this);
    m_banner = new LiveBannerView(m_bannerModel, m_background);
    auto* bannerRow = new QWidget(m_background);
    auto* bannerLayout = new QHBoxLayout(bannerRow);
    bannerLayout->setContentsMargins(20, 0, 20, 10);
    bannerLayout->addWidget(m_banner);
    m_column->addWidget(bannerRow);
    // Hidden until the model announces a state; every stateChanged then shows the row only while a
    // reservation is set.
    bannerRow->setVisible(false);
    connect(m_bannerModel, &LiveBannerModel::stateChanged, this,
            [this, bannerRow] { bannerRow->setVisible(m_bannerModel->reservation().has_value()); });
    // The banner view is a button; a click opens the go-live sheet for whichever reservation is
    // next at that moment.
    connect(m_banner, &QAbstractButton::clicked, this, [this] { presentGoLive(); });
    // The live store lives as long as the window; its next reservation feeds the banner.
    m_liveStore = new LiveStore(this);
    // Its reservations become reminders (timers, or delivered at the next start).
    GuidanceEntryPoints::installLiveReminderHooks(*m_liveStore);
    connect(m_liveStore, &LiveStore::reservationsChanged, this,
            [this] { m_bannerModel->setReservation(m_liveStore->nextReservation()); });

    auto* contentFrame = new MaxWidthFrame(contentMaximumWidth, m_background);
    m_contentFrame = contentFrame;
    m_column->addWidget(contentFrame, 1);

    m_toasts = new ToastCenter(this);
    toastLayer(m_background, m_toasts, 24);
    m_errorAlert = appErrorAlert(this);

    // The first screen is built here; the splash, created last, stacks above it.
    rebuildScreen();

    // A new look builds the screens anew; the selected tab stays.
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] { rebuildScreen(); });

    auto& router = AppActionRouter::shared();
    // Requests that arrive before showEvent are not handled here; they stay set on the router and
    // the start-up step handleRouterActions picks them up.
    connect(&router, &AppActionRouter::startRecordingRequestedChanged, this, [this](bool requested) {
        if (requested && m_started) {
            handleRouterActions();
        }
    });
    connect(&router, &AppActionRouter::openLibraryRequestedChanged, this, [this](bool requested) {
        if (requested && m_started) {
            handleRouterActions();
        }
    });

    HomeStartupTask::Steps steps;
    steps.handleRouterActions = [this] { handleRouterActions(); };
    steps.startInboxImport = [this] { importSharedInbox(); };
    steps.seedSoundPresets = [] { SoundPresetStore::seedDefaultsIfNeeded(); };
    // Delivers the reminders that came due while nothing delivered them and re-plans the edit reminders.
    steps.syncEditReminders = [this] { GuidanceEntryPoints::startUp(this); };
    steps.hideSplash = [this](bool animated) { hideSplash(animated); };
    m_startup = new HomeStartupTask(std::move(steps), startupWaitMilliseconds, this);
    // The live reservations are refreshed once the start-up steps are done (nothing is asked without a
    // session), so reading the session token never holds up a request the launch carried.
    connect(m_startup, &HomeStartupTask::finished, this, [this] { m_liveStore->refresh(); });

    m_splash = new SplashView(this);
    // The splash covers the whole window and stays on top; showEvent and resizeEvent keep it sized
    // to rect().
    m_splash->setGeometry(rect());
    m_splash->raise();
}

AppHomeView::~AppHomeView() = default;

QMenuBar* AppHomeView::buildMenuBar() {
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("homeMenuBar"));
    QMenu* file = m_menuBar->addMenu(QStringLiteral("ファイル(&F)"));
    // The file actions only emit signals; the owner of the window decides what new, open and quit
    // do.
    m_newAction = file->addAction(Icons::icon(QStringLiteral("plus")), QStringLiteral("新規"), this,
                                  &AppHomeView::newDocumentRequested);
    m_newAction->setShortcut(QKeySequence::New);
    m_openAction = file->addAction(Icons::icon(QStringLiteral("folder")), QStringLiteral("開く…"), this,
                                   &AppHomeView::openDocumentRequested);
    m_openAction->setShortcut(QKeySequence::Open);
    file->addSeparator();
    m_quitAction = file->addAction(Icons::icon(QStringLiteral("power")), QStringLiteral("終了"), this,
                                   &AppHomeView::quitRequested);
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Qt's menu roles let the platform move quit and about into its application menu where it has
    // one.
    m_quitAction->setMenuRole(QAction::QuitRole);

    QMenu* help = m_menuBar->addMenu(QStringLiteral("ヘルプ(&H)"));
    m_aboutAction = help->addAction(Icons::icon(QStringLiteral("info.circle")),
                                    QStringLiteral("Zephil Studio について"), this, &AppHomeView::showAbout);
    m_aboutAction->setMenuRole(QAction::AboutRole);
    return m_menuBar;
}

QString AppHomeView::aboutText() {
    return QStringLiteral("バージョン %1 (ビルド %2)\n文字で編集するポッドキャストスタジオ")
        .arg(QString::fromLatin1(BuildInfo::version))
        .arg(BuildInfo::buildNumber);
}

void AppHomeView::showAbout() {
    // Only one about box at a time: a second request raises the one that is open.
    if (m_aboutBox) {
        m_aboutBox->raise();
        m_aboutBox->activateWindow();
        return;
    }
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setWindowTitle(QStringLiteral("Zephil Studio について"));
    box->setIconPixmap(LaunchIcon::pixmap(64, devicePixelRatioF()));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Zephil Studio"));
    box->setInformativeText(aboutText());
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal and shown with open(), so this call returns at once rather than running a
    // nested event loop.
    box->setWindowModality(Qt::WindowModal);
    m_aboutBox = box;
    box->open();
}

QMessageBox* AppHomeView::aboutBox() const {
    return m_aboutBox;
}

QWidget* AppHomeView::buildHeader() {
    auto* header = new QWidget(m_background);
    header->setObjectName(QStringLiteral("homeHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 14, 24, 14);
    row->setSpacing(12);

    auto* logo = new QLabel(header);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(LaunchIcon::pixmap(42, devicePixelRatioF()));
    logo->setFixedSize(42, 42);
    auto* logoShadow = new QGraphicsDropShadowEffect(logo);
    // The shadow colour is set by a closure that reads Brand::forest() afresh each time LookFollow
    // runs it.
    LookFollow::follow(logoShadow,
                       [logoShadow] { logoShadow->setColor(Brand::withOpacity(Brand::forest(), 0.25)); });
    logoShadow->setBlurRadius(12);
    logoShadow->setOffset(0, 3);
    logo->setGraphicsEffect(logoShadow);
    row->addWidget(logo);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* name = new QLabel(QStringLiteral("Zephil Studio"), header);
    name->setObjectName(QStringLiteral("productName"));
    name->setFont(TextStyle::font(TextStyle::Style::title3, QFont::Bold));
    auto* tagline = new QLabel(QStringLiteral("文字で編集するポッドキャストスタジオ"), header);
    tagline->setObjectName(QStringLiteral("tagline"));
    tagline->setFont(TextStyle::font(TextStyle::Style::caption2));
    titles->addWidget(name);
    titles->addWidget(tagline);
    row->addLayout(titles);
    row->addStretch();

    auto* pill = new PillGlass(true, header);
    pill->setFixedSize(44, 44);
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(0, 0, 0, 0);
    auto* account = new QToolButton(pill);
    account->setObjectName(QStringLiteral("accountButton"));
    account->setAccessibleName(QStringLiteral("マイページ"));
    account->setToolTip(QStringLiteral("マイページ: ストレージの使用量とアカウントの設定"));
    account->setAutoRaise(true);
    account->setCursor(Qt::PointingHandCursor);
    account->setIconSize(QSize(26, 26));
    account->setFixedSize(44, 44);
    account->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    pillLayout->addWidget(account);
    connect(account, &QToolButton::clicked, this, [this] { presentMyPage(); });
    row->addWidget(pill);

    // Colours are read from Brand at each call. The connection below uses the header as its
    // context, so it ends when the header is destroyed.
    auto restyle = [name, tagline, account, this] {
        name->setStyleSheet(QStringLiteral("color: %1;").arg(Brand::ink().name()));
        tagline->setStyleSheet(
            QStringLiteral("color: %1;").arg(Brand::withOpacity(Brand::ink(), 0.55).name(QColor::HexArgb)));
        account->setIcon(
            QIcon(SymbolIcon::pixmap(QStringLiteral("person.crop.circle"), 26,
                                     Brand::withOpacity(Brand::ink(), 0.75), devicePixelRatioF())));
    };
    restyle();
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, header, restyle);
    return header;
}

// Applied now to a library screen on show and, through rebuildScreen, to every screen built later.
void AppHomeView::setDocumentOpener(std::function<void(const QString&)> opener) {
    m_openDocument = std::move(opener);
    if (LibraryView* screen = currentLibraryScreen()) {
        screen->setDocumentOpener(m_openDocument);
    }
}

void AppHomeView::selectTab(int index) {
    // Choosing the tab already selected does nothing, so its screen is not rebuilt.
    if (index == m_selectedTab) {
        return;
    }
    m_selectedTab = index;
    // Any index other than 0 or 2 highlights the middle button, which matches the whole-library
    // screen that rebuildScreen builds for it.
    m_tabSwitcher->setSelected(index == 0 || index == 2 ? index : 1, true);
    rebuildScreen();
}

LibraryView* AppHomeView::currentLibraryScreen() const {
    return qobject_cast<LibraryView*>(m_screen.data());
}

void AppHomeView::rebuildScreen() {
    if (m_screen) {
        // Hidden at once but deleted later: deleteLater waits for control to return to the event
        // loop, so any of the old screen's code still on the stack finishes first.
        m_screen->hide();
        m_screen->deleteLater();
    }
    QWidget* screen = nullptr;
    auto openStickers = [this] { presentStickerStudio(); };
    if (m_selectedTab == 0) {
        // Tab 0 lists the record phase, tab 2 the hosting panel, and every other index the whole
        // library.
        screen = new LibraryView(true, openStickers, LibraryPhase::record);
    } else if (m_selectedTab == 2) {
        screen = buildShowsPanel();
    } else {
        screen = new LibraryView(false, openStickers, LibraryPhase::all);
    }
    if (auto* library = qobject_cast<LibraryView*>(screen)) {
        library->setDocumentOpener(m_openDocument);
        // The nudges about unedited recordings follow the count the screen already knows.
        connect(library, &LibraryView::uneditedCountChanged, this,
                [](int count) { EditReminderScheduler::sync(count); });
    }
    m_screen = screen;
    static_cast<MaxWidthFrame*>(m_contentFrame)->setChild(screen);
    // Without animation: after selectTab the index is unchanged, so the slide it started keeps
    // running, and a theme rebuild leaves the pill where it was.
    m_tabSwitcher->setSelected(m_selectedTab == 0 || m_selectedTab == 2 ? m_selectedTab : 1, false);
    if (m_splash) {
        // Keeps a splash that is still showing above the new screen.
        m_splash->raise();
    }
}

HostingStore* AppHomeView::hostingStore() {
    // Created on first use and kept for the window's lifetime; the shows panel and My Page share
    // it.
    if (!m_hostingStore) {
        m_hostingStore = new HostingStore(this);
        m_hostingStore->setListingConsentProvider([] { return Consent::rssListingConsent(); });
        // A sign-out in a publish sheet signs the home window out too, and the other way round.
        HostingSessionLink::join(m_hostingStore);
    }
    return m_hostingStore;
}

QWidget* AppHomeView::buildShowsPanel() {
    auto* panel = new HostingPanel(std::nullopt, /*embedded*/ true, hostingStore());
    panel->setObjectName(QStringLiteral("showsPanel"));
    return panel;
}

void AppHomeView::presentMyPage() {
    MyPageScreens screens;
    screens.liveReservations = [this] { return new LiveReservationView(m_liveStore); };
    screens.reminderSettings = [this] {
        return new EditReminderSettingsView(hostingStore(), EditReminderSettings::shared(),
                                            EditReminderScheduler::uneditedCount());
    };
    MyPageView::present(this, hostingStore(), screens);
}

void AppHomeView::presentStickerStudio() {
    StickerStudioView::present(this); // a new, empty studio at each presentation
}

void AppHomeView::presentGoLive() {
    const std::optional<LiveReservation> next = m_liveStore->nextReservation();
    if (!next) {
        return; // the banner shows only with a reservation; it may have ended meanwhile
    }
    presentSheet(this, new GoLiveView(*next, m_liveStore), GoLiveView::navigationTitle());
}

void AppHomeView::presentOnboarding() {
    // Someone who finished onboarding before but has not agreed to the current consent starts at
    // the consent step.
    const bool startAtConsent =
        Preferences::shared().boolValue(QStringLiteral("didOnboard")).value_or(false) &&
        !Consent::hasAgreedCurrent();
    // The finish closure can outlive the window, so it holds a QPointer and checks it before
    // touching the sheet.
    QPointer<AppHomeView> self(this);
    auto* content = new OnboardingView(
        [self] {
            Preferences::shared().setBool(QStringLiteral("didOnboard"), true);
            if (self && self->m_onboardingSheet) {
                self->m_onboardingSheet->accept();
            }
        },
        startAtConsent);
    m_onboardingSheet = presentBareSheet(this, content, QStringLiteral("ようこそ"), QSize(600, 680));
}

void AppHomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Start-up runs only on the first show; a later show after a hide does nothing more here.
    if (m_started) {
        return;
    }
    m_started = true;
    if (m_splash) {
        m_splash->setGeometry(rect());
        m_splash->show();
        m_splash->raise();
    }
    m_startup->start();
    if (m_showOnboarding) {
        // Queued, so the onboarding sheet opens after the window has finished showing and the
        // splash is up.
        QMetaObject::invokeMethod(
            this, [this] { presentOnboarding(); }, Qt::QueuedConnection);
    }
}

void AppHomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_splash) {
        m_splash->setGeometry(rect());
    }
}

void AppHomeView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Not for the first activation, which comes with the window itself (the start-up imports then).
        if (m_wasActivated) {
            importSharedInbox();
        }
        m_wasActivated = true;
    }
}

void AppHomeView::hideSplash(bool animated) {
    if (!m_splash) {
        return;
    }
    if (animated) {
        m_splash->fadeOut(450);
        m_splash = nullptr; // it deletes itself after the fade
    } else {
        // Immediate removal; the QPointer then reads null, so isSplashVisible() turns false.
        delete m_splash.data();
    }
}

void AppHomeView::handleRouterActions() {
    auto& router = AppActionRouter::shared();
    if (router.startRecordingRequested()) {
        // Cleared first, so the request is consumed even when creating the project throws.
        router.setStartRecordingRequested(false);
        // A library screen on show lists the new project by creating it; otherwise a store of its own.
        LibraryView* screen = currentLibraryScreen();
        std::optional<LibraryStore> own;
        // Uses the store of the library on show, so its list gains the new project; otherwise a
        // temporary store lives until the end of this block.
        LibraryStore& library = screen ? *screen->library() : own.emplace();
        try {
            const QString path = library.createNewProject();
            emit projectCreated(path);
            if (m_openDocument) {
                m_openDocument(path);
            }
        } catch (const std::exception& e) {
            m_errorAlert->setError(AppError::from(e, QStringLiteral("録音を始められませんでした")));
        }
    }
    if (router.openLibraryRequested()) {
        router.setOpenLibraryRequested(false);
        // Switches to the middle tab, which lists every project; nothing happens if that tab is
        // already selected.
        selectTab(1);
    }
}

void AppHomeView::importSharedInbox() {
    if (m_inboxImport && m_inboxImport->isRunning()) {
        return; // the running import takes whatever arrived; a second run would only race it
    }
    // With nothing pending, neither a store nor an importer is created.
    if (SharedInbox::pending().isEmpty()) {
        return;
    }
    // The store and importer belong to this run only and are deleted once its report is handled.
    auto* store = new LibraryStore(this);
    auto* importer = new InboxImporter(store, this);
    m_inboxImport = importer;
    connect(
        importer, &InboxImporter::finished, this, [this, importer, store](const InboxImportReport& report) {
            for (const QString& path : report.importedPackages) {
                emit projectCreated(path);
            }
            if (LibraryView* screen = currentLibraryScreen()) {
                screen->library()->refresh();
            }
            QStringList problems;
            // Every file moved aside is named with its reason. Plain failures are summarised only
            // when nothing was moved aside; for example, three failures give one line with the
            // count 3 and the first failure's reason.
            for (const auto& [name, reason] : report.movedAside) {
                problems << QStringLiteral(
                                "「%1」は取り込めないため、受け取りフォルダーの「.failed」に移しました(%2)")
                                .arg(name, reason);
            }
            if (problems.isEmpty() && !report.failures.isEmpty()) {
                problems
                    << QStringLiteral(
                           "%1 件のファイルを取り込めませんでした(%2)。次に開いたときにもう一度試します。")
                           .arg(report.failures.size())
                           .arg(report.failures.first().second);
            }
            if (!problems.isEmpty()) {
                ToastMessage toast;
                toast.text = problems.join(QLatin1Char('\n'));
                toast.style = ToastMessage::Style::warning;
                toast.duration = ToastMessage::actionDuration;
                m_toasts->show(toast);
            }
            importer->deleteLater();
            store->deleteLater();
            emit inboxImportFinished();
        });
    importer->start();
}

void AppHomeView::importMedia(const QString& filePath) {
    // Files are queued and imported one at a time; a new file starts the chain only when no import
    // is running.
    m_mediaQueue << filePath;
    if (!m_mediaImport) {
        importNextMedia();
    }
}

void AppHomeView::importNextMedia() {
    if (m_mediaQueue.isEmpty()) {
        return;
    }
    const QString file = m_mediaQueue.takeFirst();
    auto* store = new LibraryStore(this);
    auto* watcher = new QFutureWatcher<QString>(this);
    m_mediaImport = watcher;
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, store, file] {
        const QFuture<QString> done = watcher->future();
        // The watcher and store are released, and m_mediaImport is cleared, before the result is
        // handled and the next file is taken.
        watcher->deleteLater();
        store->deleteLater();
        m_mediaImport = nullptr;
        QString package;
        try {
            package = done.result();
        } catch (const std::exception& e) {
            m_errorAlert->setError(AppError::from(e, LibraryView::importFailureTitle(file)));
        }
        if (!package.isEmpty()) {
            emit projectCreated(package);
            if (LibraryView* screen = currentLibraryScreen()) {
                screen->library()->refresh();
            }
            try {
                if (m_openDocument) {
                    m_openDocument(package);
                }
            } catch (const std::exception& e) {
                m_errorAlert->setError(AppError::from(e, QStringLiteral("開けませんでした")));
            }
        }
        emit mediaImportFinished(file);
        // Goes on with the queue whether this file succeeded or failed.
        importNextMedia();
    });
    // The future is attached after the connection, so a future that has already finished still
    // reaches the handler.
    watcher->setFuture(store->importMedia(file));
}

void AppHomeView::importRecoveredTakes(const QList<RecoveredTake>& takes) {
    if (takes.isEmpty()) {
        return;
    }
    LibraryView* screen = currentLibraryScreen();
    // When a library screen is on show, its store receives the imports so its list updates;
    // otherwise a null store is passed.
    auto done = RecoveredTakeImport::importRecoveredTakes(takes, screen ? screen->library() : nullptr);
    // The continuation runs with this window as its context, so Qt drops it if the window is
    // destroyed first.
    done.then(this, [this](const QList<RecoveryNotice>& notices) {
        QStringList told;
        bool warned = false;
        QStringList failures;
        for (const RecoveryNotice& notice : notices) {
            if (!notice.packagePath.isEmpty()) {
                emit projectCreated(notice.packagePath);
            }
            // Errors go to the alert as one block. Info and warning notices share one toast, which
            // is styled as a warning if any of them warns.
            if (notice.kind == RecoveryNotice::Kind::error) {
                failures << notice.text;
            } else {
                told << notice.text;
                warned = warned || notice.kind == RecoveryNotice::Kind::warning;
            }
        }
        if (!told.isEmpty()) {
            ToastMessage toast;
            toast.text = told.join(QLatin1Char('\n'));
            toast.style = warned ? ToastMessage::Style::warning : ToastMessage::Style::info;
            toast.duration = ToastMessage::actionDuration;
            m_toasts->show(toast);
        }
        if (!failures.isEmpty()) {
            AppError error;
            error.title = QStringLiteral("録音を取り込めませんでした");
            error.cause = failures.join(QLatin1Char('\n'));
            m_errorAlert->setError(error);
        }
        emit recoveredTakesImported();
    });
}

bool AppHomeView::isSplashVisible() const {
    // True while a splash exists; an animated fade clears the pointer at once, so this reads false
    // while the fade is still visible.
    return !m_splash.isNull();
}
