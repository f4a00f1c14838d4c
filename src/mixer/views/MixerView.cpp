/*
 * Lays out the mixer panel and keeps it in step with a MixerConsole it creates, which holds the
 * mix state. User actions on the widgets call straight into the console. The console's changed,
 * flatteningChanged and memoriesChanged signals and a change of theme all lead to refresh(), which
 * reads everything back, rebuilds the strips when the grouping changes and recolours the text.
 * levelsChanged takes the lighter refreshLevels() path. A click on the title row collapses or
 * expands everything below it.
 */
#include "mixer/views/MixerView.h"

#include "app/Brand.h"
#include "app/ThemeManager.h"
#include "app/views/TextStyle.h"
#include "mixer/MixerControls.h"
#include "mixer/MixerMemories.h"
#include "mixer/views/ChannelStripView.h"
#include "mixer/views/MiniSlider.h"
#include "mixer/views/MixerButton.h"
#include "mixer/views/VerticalFader.h"
#include "mixer/views/VerticalLevelMeter.h"
#include "platform/Icons.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Plain text format keeps device, memory and channel names from being read as rich text.
QLabel* textLabel(const QString& text, TextStyle::Style style, QWidget* parent,
                  std::optional<QFont::Weight> weight = std::nullopt) {
    auto* label = new QLabel(text, parent);
    label->setFont(TextStyle::font(style, weight));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Sets both text roles so the same helper colours labels and push buttons alike.
void setColour(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    w->setPalette(pal);
}

// The save prompt of a memory: a name field, 保存 and キャンセル.
class SaveMemoryDialog : public QDialog {
public:
    explicit SaveMemoryDialog(QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("ミキサーメモリーを保存"));
        // Window-modal: while open it blocks only the window it belongs to.
        setWindowModality(Qt::WindowModal);
        auto* column = new QVBoxLayout(this);
        auto* title = textLabel(QStringLiteral("ミキサーメモリーを保存"), TextStyle::Style::headline, this);
        column->addWidget(title);
        auto* message = textLabel(
            QStringLiteral("フェーダー・EQ・パン・マスターの現在値をアプリ共通のメモリーに保存します。"),
            TextStyle::Style::footnote, this);
        message->setWordWrap(true);
        column->addWidget(message);
        field = new QLineEdit(this);
        field->setPlaceholderText(QStringLiteral("名前(例: 通常収録)"));
        column->addWidget(field);
        auto* buttons = new QDialogButtonBox(this);
        buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
        auto* save = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
        // 保存 is the default button, so Return in the name field accepts; the text is passed on as
        // typed, whether empty or not.
        save->setDefault(true);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        column->addWidget(buttons);
        setMinimumWidth(320);
    }
    QLineEdit* field;
};

} // namespace

MixerView::MixerView(CorvaleDocument* document, RecordingEngine* recorder, QUndoStack* undoStack,
                     ToastCenter* toasts, QWidget* parent)
    : QWidget(parent), m_console(new MixerConsole(document, recorder, undoStack, toasts, this)) {
    // The background comes from paintEvent instead of the style.
    setAttribute(Qt::WA_StyledBackground, false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 10, 14, 10);
    outer->setSpacing(0);

    // Title line.
    m_titleRow = new QWidget(this);
    m_titleRow->setCursor(Qt::PointingHandCursor);
    auto* title = new QHBoxLayout(m_titleRow);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(8);
    m_arrow = textLabel(QStringLiteral("▸"), TextStyle::Style::caption, m_titleRow);
    auto* icon = new QLabel(m_titleRow);
    icon->setObjectName(QStringLiteral("titleIcon")); // drawn again in the look by refresh()
    icon->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("slider.vertical.3"), 16, Brand::ink(), devicePixelRatioF()));
    m_titleLabel =
        textLabel(QStringLiteral("ミキサー"), TextStyle::Style::callout, m_titleRow, QFont::Medium);
    m_count = textLabel({}, TextStyle::Style::caption, m_titleRow);
    m_status = textLabel({}, TextStyle::Style::caption2, m_titleRow);
    title->addWidget(m_arrow);
    title->addWidget(icon);
    title->addWidget(m_titleLabel);
    title->addWidget(m_count);
    title->addWidget(m_status);
    title->addStretch();
    outer->addWidget(m_titleRow);

    // Panel.
    m_panel = new QWidget(this);
    auto* panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(0, 8, 0, 0);
    panel->setSpacing(10);
    outer->addWidget(m_panel);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    panel->addLayout(header);
    auto* deviceRow = new QHBoxLayout();
    deviceRow->setSpacing(8);
    deviceRow->addWidget(textLabel(QStringLiteral("入力"), TextStyle::Style::caption, m_panel));
    m_devices = new QComboBox(m_panel);
    m_devices->setMaximumWidth(300);
    m_devices->setFont(TextStyle::font(TextStyle::Style::caption));
    deviceRow->addWidget(m_devices);
    m_refresh = new QToolButton(m_panel);
    m_refresh->setIcon(Icons::icon(QStringLiteral("arrow.clockwise")));
    m_refresh->setToolTip(QStringLiteral("デバイス一覧を更新"));
    m_refresh->setAutoRaise(true);
    deviceRow->addWidget(m_refresh);
    header->addLayout(deviceRow);
    // Rescanning is left to the recording engine; this combo box is rebuilt only by
    // refreshDevices().
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_console->recorder()->refreshDevices(); });
    // activated fires only for the user's choice, not for the changes refreshDevices() makes. The
    // list is then rebuilt so it shows the device the console actually selected.
    connect(m_devices, &QComboBox::activated, this, [this](int row) {
        const quint32 id = m_devices->itemData(row).toUInt();
        m_console->selectInputDevice(id);
        refreshDevices();
    });

    m_memoryButton = new QToolButton(m_panel);
    m_memoryButton->setText(QStringLiteral("メモリー"));
    m_memoryButton->setIcon(Icons::icon(QStringLiteral("square.stack")));
    m_memoryButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_memoryButton->setFont(TextStyle::font(TextStyle::Style::caption));
    m_memoryButton->setAutoRaise(true);
    // InstantPopup opens the menu on any click of the button. aboutToShow rebuilds it first, so it
    // lists the memories as they are at that moment.
    m_memoryButton->setPopupMode(QToolButton::InstantPopup);
    m_memoryMenu = new QMenu(m_memoryButton);
    m_memoryButton->setMenu(m_memoryMenu);
    header->addWidget(m_memoryButton);
    connect(m_memoryMenu, &QMenu::aboutToShow, this, &MixerView::rebuildMemoryMenu);

    m_flatten = new QPushButton(QStringLiteral("フラット化"), m_panel);
    m_flatten->setIcon(Icons::icon(QStringLiteral("slider.horizontal.below.rectangle")));
    m_flatten->setFont(TextStyle::font(TextStyle::Style::caption, QFont::Medium));
    m_flatten->setToolTip(
        QStringLiteral("各チャンネルの音量を自動で揃えます(小さいchを持ち上げる)。取り消し可・非破壊。"));
    header->addWidget(m_flatten);
    // While flattening runs, refresh() disables this button and shows an ellipsis.
    connect(m_flatten, &QPushButton::clicked, m_console, &MixerConsole::runFlatten);

    m_monitorControl = new QWidget(m_panel);
    auto* monitor = new QHBoxLayout(m_monitorControl);
    monitor->setContentsMargins(0, 0, 0, 0);
    monitor->setSpacing(6);
    auto* phones = new QLabel(m_monitorControl);
    phones->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("headphones"), 13, QColor(255, 149, 0), devicePixelRatioF()));
    monitor->addWidget(phones);
    m_monitorSlider = new QSlider(Qt::Horizontal, m_monitorControl);
    m_monitorSlider->setRange(0, 100);
    m_monitorSlider->setFixedWidth(100);
    m_monitorSlider->setToolTip(QStringLiteral("モニター音量"));
    monitor->addWidget(m_monitorSlider);
    auto* stop = new QPushButton(QStringLiteral("停止"), m_monitorControl);
    stop->setFlat(true);
    stop->setFont(TextStyle::font(TextStyle::Style::caption));
    setColour(stop, QColor(255, 149, 0));
    stop->setCursor(Qt::PointingHandCursor);
    monitor->addWidget(stop);
    m_monitorControl->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(m_monitorControl);
    header->addStretch();
    // The slider's 0 to 100 maps linearly onto 0 to maxMonitorVolume: 50 asks for half the
    // maximum.
    connect(m_monitorSlider, &QSlider::valueChanged, this,
            [this](int v) { m_console->setMonitorVolume(v / 100.0 * MixerConsole::maxMonitorVolume); });
    connect(stop, &QPushButton::clicked, m_console, &MixerConsole::stopMonitor);

    // Strips and master.
    m_body = new QWidget(m_panel);
    auto* body = new QHBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    body->setAlignment(Qt::AlignTop);
    auto* scroller = new QScrollArea(m_body);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    // The vertical bar never appears; the horizontal one shows when the strips overflow.
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->viewport()->setAutoFillBackground(false);
    m_stripsHost = new QWidget(scroller);
    m_stripsHost->setAutoFillBackground(false);
    m_stripsLayout = new QHBoxLayout(m_stripsHost);
    m_stripsLayout->setContentsMargins(0, 4, 0, 4);
    m_stripsLayout->setSpacing(8);
    // Strips are inserted before this trailing stretch, which keeps them packed to the left.
    m_stripsLayout->addStretch();
    scroller->setWidget(m_stripsHost);
    body->addWidget(scroller, 1);
    auto* divider = new QFrame(m_body);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    body->addWidget(divider);

    auto* master = new QWidget(m_body);
    master->setObjectName(QStringLiteral("mainPanel"));
    // The master column shares the strips' 86-pixel width and 6-pixel margins so its parts line up
    // with theirs.
    master->setFixedWidth(86);
    m_master = master;
    auto* mcol = new QVBoxLayout(master);
    mcol->setContentsMargins(6, 6, 6, 6);
    mcol->setSpacing(6);
    auto* mainTitle = textLabel(QStringLiteral("Main"), TextStyle::Style::caption2, master, QFont::DemiBold);
    mainTitle->setAlignment(Qt::AlignCenter);
    mcol->addWidget(mainTitle);
    // Invisible sliders with the strips' labels take the space of the five sliders, so the master
    // meter and fader sit at the same height as every strip's.
    for (const char* label : {"GAIN", "HI", "MID", "LO", "PAN"}) {
        auto* spacer = new MiniSlider(QString::fromLatin1(label), 0, 1, master);
        spacer->setPlaceholder(true);
        mcol->addWidget(spacer);
    }
    auto* mrow = new QHBoxLayout();
    mrow->setSpacing(5);
    mrow->addStretch();
    m_masterMeter = new VerticalLevelMeter(master);
    m_masterMeter->setFixedHeight(100);
    m_masterFader = new VerticalFader(0, 2, master);
    m_masterFader->setFixedHeight(100);
    mrow->addWidget(m_masterMeter);
    mrow->addWidget(m_masterFader);
    mrow->addStretch();
    mcol->addLayout(mrow);
    m_masterReadout = textLabel({}, TextStyle::Style::caption2, master);
    m_masterReadout->setAlignment(Qt::AlignCenter);
    mcol->addWidget(m_masterReadout);
    auto* gap = new QWidget(master);
    // Stands in for the 18-pixel mute and solo row, keeping the main cue level with the strips'
    // cue buttons.
    gap->setFixedSize(48, 18);
    mcol->addWidget(gap, 0, Qt::AlignHCenter);
    m_mainCue = new MixerButton({}, QStringLiteral("headphones"), QColor(255, 149, 0), {48, 20}, master);
    m_mainCue->setToolTip(QStringLiteral("Main(合成ミックス)をイヤホンでモニター"));
    mcol->addWidget(m_mainCue, 0, Qt::AlignHCenter);
    body->addWidget(master, 0, Qt::AlignTop);
    // The master fader reports each movement to the console directly and closes the gesture when
    // dragging ends, instead of passing a strip with an isLive flag.
    connect(m_masterFader, &VerticalFader::valueEdited, m_console, &MixerConsole::setMasterGainLive);
    connect(m_masterFader, &VerticalFader::editingChanged, this, [this](bool editing) {
        if (!editing) {
            m_console->endMasterGesture();
        }
    });
    connect(m_mainCue, &QAbstractButton::clicked, m_console, &MixerConsole::toggleMainCue);

    m_noInput = textLabel(QStringLiteral("入力デバイスが見つかりません"), TextStyle::Style::caption, m_panel);
    panel->addWidget(m_noInput);
    panel->addWidget(m_body);

    connect(m_console, &MixerConsole::changed, this, &MixerView::refresh);
    connect(m_console, &MixerConsole::levelsChanged, this, &MixerView::refreshLevels);
    connect(m_console, &MixerConsole::flatteningChanged, this, &MixerView::refresh);
    connect(m_console, &MixerConsole::memoriesChanged, this, &MixerView::refresh);
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, &MixerView::refresh);
    // Starts collapsed, then fills every widget once from the console.
    setExpanded(false);
    refresh();
}

void MixerView::setExpanded(bool expanded) {
    m_expanded = expanded;
    // updateGeometry makes the parent layout ask again for the size hint after the panel is shown
    // or hidden.
    m_panel->setVisible(expanded);
    m_arrow->setText(expanded ? QStringLiteral("▾") : QStringLiteral("▸"));
    updateGeometry();
}

void MixerView::mousePressEvent(QMouseEvent* event) {
    // m_titleRow is a direct child, so its geometry is already in this widget's coordinates. A
    // press inside it toggles, and any other press goes to the default handling.
    if (m_titleRow->geometry().contains(event->position().toPoint())) {
        setExpanded(!m_expanded);
        return;
    }
    QWidget::mousePressEvent(event);
}

QString MixerView::masterReadout() const {
    return m_masterReadout->text();
}

QString MixerView::titleStatus() const {
    // Hidden read-outs count as empty, so these accessors report what the user sees.
    return m_status->isHidden() ? QString() : m_status->text();
}

QString MixerView::channelCountText() const {
    return m_count->isHidden() ? QString() : m_count->text();
}

void MixerView::promptSaveMemory() {
    auto* dialog = new SaveMemoryDialog(this);
    // The dialog frees itself when closed and open() returns at once, so the name is read in the
    // accepted handler, not after this call.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { m_console->saveMemory(dialog->field->text()); });
    dialog->open();
}

void MixerView::rebuildMemoryMenu() {
    // clear() removes the old actions and, with them, their connections, so rebuilding on every
    // showing adds no duplicates.
    m_memoryMenu->clear();
    const QList<MixerMemory>& memories = m_console->memories();
    if (memories.isEmpty()) {
        m_memoryMenu->addAction(QStringLiteral("保存されたメモリーはありません"))->setEnabled(false);
    }
    for (const MixerMemory& m : memories) {
        // Each memory is captured by value, so the action applies the memory as it was listed.
        connect(m_memoryMenu->addAction(MixerMemories::menuTitle(m)), &QAction::triggered, this,
                [this, m] { m_console->applyMemory(m); });
    }
    m_memoryMenu->addSeparator();
    connect(m_memoryMenu->addAction(QStringLiteral("現在の設定を保存…")), &QAction::triggered, this,
            &MixerView::promptSaveMemory);
    // The 削除 submenu appears only when there is something to delete; saving and reset are always
    // offered.
    if (!memories.isEmpty()) {
        QMenu* remove = m_memoryMenu->addMenu(QStringLiteral("削除"));
        for (const MixerMemory& m : memories) {
            connect(remove->addAction(m.name), &QAction::triggered, this,
                    [this, m] { m_console->deleteMemory(m); });
        }
    }
    m_memoryMenu->addSeparator();
    connect(m_memoryMenu->addAction(QStringLiteral("リセット(初期値に戻す)")), &QAction::triggered, m_console,
            &MixerConsole::resetMix);
}

void MixerView::refreshDevices() {
    RecordingEngine* recorder = m_console->recorder();
    const QList<AudioInputDevice> devices = recorder->availableDevices();
    // Blocked so clearing and refilling emit nothing while the list is rebuilt.
    const QSignalBlocker block(m_devices);
    m_devices->clear();
    for (const AudioInputDevice& d : devices) {
        m_devices->addItem(MixerConsole::deviceTitle(d), QVariant::fromValue<uint>(d.id));
    }
    // When the selected ID is not in the list, findData gives -1 and the box shows no current
    // device.
    m_devices->setCurrentIndex(m_devices->findData(QVariant::fromValue<uint>(recorder->selectedDeviceID())));
    // Device choice and rescanning are locked while recording.
    const bool enabled = !recorder->isRecording();
    m_devices->setEnabled(enabled);
    m_refresh->setEnabled(enabled);
}

void MixerView::rebuildStrips() {
    for (ChannelStripView* s : m_strips) {
        // Deletion is deferred because this can run from a strip's own stripChanged or cueToggled
        // signal; hide() takes the strip off screen at once.
        s->deleteLater();
        s->hide();
    }
    m_strips.clear();
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        auto* strip = new ChannelStripView(m_stripsHost);
        // Inserting at i keeps the strips in group order ahead of the trailing stretch.
        m_stripsLayout->insertWidget(int(i), strip);
        const int first = m_groups[i].channels.first();
        // The handler keeps the group's first channel, not its index, and looks the group up when
        // the signal arrives. If no group starts with that channel any more, the edit is dropped.
        connect(strip, &ChannelStripView::stripChanged, this,
                [this, first](const ChannelStrip& s, bool isLive) {
                    for (const auto& g : m_groups) {
                        if (g.channels.first() == first) {
                            m_console->applyGroup(s, g, isLive);
                            return;
                        }
                    }
                });
        connect(strip, &ChannelStripView::cueToggled, this, [this, first] {
            for (const auto& g : m_groups) {
                if (g.channels.first() == first) {
                    m_console->toggleCue(g);
                    return;
                }
            }
        });
        m_strips.append(strip);
    }
}

void MixerView::refresh() {
    // Example: two channels show 2ch. With none, the count is hidden and 入力デバイスが見つかりません replaces
    // the strips.
    const int count = m_console->channelCount();
    m_count->setVisible(count >= 1);
    m_count->setText(QStringLiteral("%1ch").arg(count));
    // Every text colour and the title icon are set again on each refresh, which is how a change of
    // theme reaches them.
    setColour(m_count, Brand::withOpacity(Brand::ink(), 0.6));
    setColour(m_titleLabel, Brand::ink());
    if (auto* icon = m_titleRow->findChild<QLabel*>(QStringLiteral("titleIcon"))) {
        icon->setPixmap(
            SymbolIcon::pixmap(QStringLiteral("slider.vertical.3"), 16, Brand::ink(), devicePixelRatioF()));
    }
    setColour(m_arrow, Brand::withOpacity(Brand::ink(), 0.6));

    switch (m_console->monitorStatus()) {
    case MixerConsole::MonitorStatus::cued:
        m_status->setText(QStringLiteral("キュー中"));
        setColour(m_status, Brand::amber());
        m_status->show();
        break;
    case MixerConsole::MonitorStatus::monitoring:
        m_status->setText(QStringLiteral("モニタリング中"));
        setColour(m_status, Brand::leaf());
        m_status->show();
        break;
    case MixerConsole::MonitorStatus::none:
        m_status->hide();
        break;
    }

    RecordingEngine* recorder = m_console->recorder();
    refreshDevices();
    m_memoryButton->setEnabled(count >= 1);
    m_flatten->setVisible(m_console->showsFlattenButton());
    m_flatten->setEnabled(!m_console->isFlattening());
    m_flatten->setText(m_console->isFlattening() ? QStringLiteral("…") : QStringLiteral("フラット化"));
    // The volume control shows only while something is being monitored.
    m_monitorControl->setVisible(!recorder->monitor().isOff());
    {
        // Blocked so that setting the slider from the engine does not send the value back through
        // setMonitorVolume; a volume at a quarter of the maximum shows 25.
        const QSignalBlocker block(m_monitorSlider);
        m_monitorSlider->setValue(
            int(std::lround(recorder->monitorVolume() / MixerConsole::maxMonitorVolume * 100)));
    }

    m_noInput->setVisible(count < 1);
    m_body->setVisible(count >= 1);
    setColour(m_noInput, Brand::withOpacity(Brand::ink(), 0.6));

    const QList<MixerConsole::StripGroup> groups = m_console->stripGroups();
    // Strips are replaced only when the grouping changes, so a strip being dragged survives the
    // refresh its own edits cause.
    if (groups != m_groups) {
        m_groups = groups;
        rebuildStrips();
    }
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        ChannelStripView* strip = m_strips[i];
        const auto& g = m_groups[i];
        strip->setTitle(g.title);
        // A group's strip shows the settings of its first channel, while its edits go to the whole
        // group through applyGroup.
        strip->setStrip(m_console->currentStrip(g.channels.first()));
        strip->applyColours();
        strip->setCued(m_console->isCued(g));
    }
    m_masterFader->setValue(m_console->masterGain());
    // Two decimals: a master gain of 1 reads 1.00.
    m_masterReadout->setText(QString::asprintf("%.2f", m_console->masterGain()));
    setColour(m_masterReadout, Brand::withOpacity(Brand::ink(), 0.6));
    // The main cue is lit exactly when the engine monitors the mix.
    const bool mixCued = recorder->monitor() == MonitorSelection::mix();
    m_mainCue->setOn(mixCued);
    m_mainCue->setAccessibleName(mixCued ? QStringLiteral("メインミックスのモニターを停止")
                                         : QStringLiteral("メインミックスをイヤホンでモニター"));
    refreshLevels();
    update();
}

void MixerView::refreshLevels() {
    for (qsizetype i = 0; i < m_groups.size() && i < m_strips.size(); ++i) {
        m_strips[i]->setLevel(m_console->groupLevel(m_groups[i]));
    }
    m_masterMeter->setLevel(m_console->recorder()->mixLevel());
}

void MixerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Brand::panelFill());
    // A 1-pixel rule along the top edge separates the panel from what lies above.
    p.fillRect(QRect(0, 0, width(), 1), Brand::withOpacity(Brand::ink(), 0.09));
    // The plate is drawn only while the strips and master are on screen.
    if (m_expanded && m_body->isVisible()) {
        // The master section's plate, behind its widgets.
        {
            // mapTo converts the master column's origin through its nested parents into this
            // widget's coordinates. The plate is painted here, before the children draw, so it
            // lies behind them.
            const QRect r(m_master->mapTo(this, QPoint(0, 0)), m_master->size());
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(128, 128, 128, int(255 * 0.14)));
            p.drawRoundedRect(QRectF(r), 8, 8);
        }
    }
}
