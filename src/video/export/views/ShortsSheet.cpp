/*
 * A dialog that lists short-clip candidates found in the document's transcript and exports the one
 * the user clicks. It searches once, on first show, and builds one ShortRow button per candidate.
 * refresh() redraws the visible state from m_candidates, m_kind, m_exporting and m_progress. An
 * export packs the project into an ExportRequest and runs m_exporter on the global thread pool
 * with a shared cancel flag. Progress and the outcome are posted back to the main thread through
 * the application object, where finishExport() reports errors, emits exportFinished and offers the
 * move of the file.
 */
#include "video/export/views/ShortsSheet.h"

#include "app/Brand.h"
#include "app/views/LookFollow.h"
#include "app/views/TextStyle.h"
#include "audio/AudioExport.h"
#include "document/CorvaleDocument.h"
#include "editor/views/EditorControls.h"
#include "platform/DomainError.h"
#include "video/export/ShortExport.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// #AARRGGBB, so the opacity set with Brand::withOpacity reaches the style sheet.
QString css(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

// A row of the list: the whole row is the button.
class ShortRow : public QPushButton {
public:
    // Three stacked labels and an icon inside a flat push button. An empty candidate title shows a
    // fixed fallback title instead.
    ShortRow(const ShortCandidate& candidate, QWidget* parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("shortRow"));
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        m_title =
            new QLabel(candidate.title.isEmpty() ? QStringLiteral("ハイライト") : candidate.title, this);
        m_title->setObjectName(QStringLiteral("shortTitle"));
        m_title->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::Bold));
        m_title->setTextFormat(Qt::PlainText);
        m_preview = new QLabel(candidate.previewText, this);
        m_preview->setFont(TextStyle::font(TextStyle::Style::caption));
        m_preview->setTextFormat(Qt::PlainText);
        m_preview->setWordWrap(true);
        // Caps the preview at two lines plus 2 px.
        m_preview->setMaximumHeight(QFontMetrics(m_preview->font()).lineSpacing() * 2 + 2);
        m_time = new QLabel(ShortsSheet::timecode(candidate.outputStart) + QStringLiteral(" ・ ") +
                                QString::asprintf("%.0f", candidate.duration) + QStringLiteral("秒"),
                            this);
        m_time->setObjectName(QStringLiteral("shortTime"));
        QFont timeFont = TextStyle::font(TextStyle::Style::caption2);
        m_time->setFont(timeFont);
        // The labels let clicks through to the button. The Ignored horizontal policy lets the row
        // narrow below the width of its texts.
        for (QLabel* label : {m_title, m_preview, m_time}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            texts->addWidget(label);
        }
        row->addLayout(texts, 1);
        m_icon = new QLabel(this);
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
        setMinimumHeight(row->sizeHint().height());
        // The untruncated title kept for resizeEvent, which replaces the label's text with an
        // elided one.
        m_fullTitle = m_title->text();
    }

    // Called on every refresh with the symbol rowSymbol() picks. The texts use Brand::ink at full,
    // 60 % and 40 % opacity, and the hover background uses it at 5 %.
    void restyle(const QString& symbol) {
        const QColor ink = Brand::ink();
        m_title->setStyleSheet(QStringLiteral("color: %1;").arg(css(ink)));
        m_preview->setStyleSheet(QStringLiteral("color: %1;").arg(css(Brand::withOpacity(ink, 0.6))));
        m_time->setStyleSheet(QStringLiteral("color: %1;").arg(css(Brand::withOpacity(ink, 0.4))));
        m_icon->setPixmap(SymbolIcon::pixmap(symbol, 22, Brand::green(), devicePixelRatioF()));
        m_icon->setProperty("symbol", symbol);
        setStyleSheet(QStringLiteral("QPushButton#shortRow { border: none; background: transparent;"
                                     " text-align: left; }"
                                     "QPushButton#shortRow:hover { background: %1; }")
                          .arg(css(Brand::withOpacity(ink, 0.05))));
    }

protected:
    // Width at least 40 px, so a label not yet laid out still gets a few characters.
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        // One line for the title, cut with an ellipsis.
        m_title->setText(QFontMetrics(m_title->font())
                             .elidedText(m_fullTitle, Qt::ElideRight, std::max(40, m_title->width())));
    }

private:
    QLabel* m_title;
    QLabel* m_preview;
    QLabel* m_time;
    QLabel* m_icon;
    QString m_fullTitle;
};

// The dimmed layer over the content while an export runs.
class DimLayer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Black at alpha 89 (0.35 of 255, truncated).
        p.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255)));
    }
};

} // namespace

// Empty package or audio paths become nullopt for ShortExport::plan, and no plan throws the
// save-first error, which the worker reports. A cancelled run returns an empty path, which
// finishExport reads as a cancel; otherwise it returns the plan's output path.
ShortsSheet::ShortExporter ShortsSheet::engineExporter() {
    return [](const ExportRequest& request, const std::function<void(double)>& progress,
              const std::atomic<bool>* cancel) -> QString {
        const std::optional<QString> packagePath =
            request.packagePath.isEmpty() ? std::nullopt : std::optional<QString>(request.packagePath);
        const std::optional<QString> audioPath = request.primaryAudioPath.isEmpty()
                                                     ? std::nullopt
                                                     : std::optional<QString>(request.primaryAudioPath);
        const std::optional<ShortExportPlan> plan = ShortExport::plan(
            request.project, packagePath, audioPath, request.candidate,
            request.kind == ShortsSheet::ShortKind::video ? ::ShortKind::video : ::ShortKind::audiogram,
            QDateTime::currentDateTime());
        if (!plan) {
            throw DomainError(QStringLiteral("ShortExport"), 1, ShortExport::saveFirstText());
        }
        VideoExportControl control;
        control.progress = progress;
        control.cancel = cancel;
        if (ShortExport::run(*plan, control) == ExportOutcome::cancelled) {
            return {};
        }
        return plan->outputPath;
    };
}

// Builds the top bar, a stack holding the empty page and the list page, and the overlay over the
// stack. It then ties document changes to refresh, makes styling follow the look, and draws once.
ShortsSheet::ShortsSheet(CorvaleDocument* document, std::optional<QString> primaryAudioPath,
                         ErrorHandler onError, QWidget* parent)
    : QDialog(parent), m_document(document), m_primaryAudioPath(std::move(primaryAudioPath)),
      m_onError(std::move(onError)) {
    setObjectName(QStringLiteral("shortsSheet"));
    setWindowTitle(QStringLiteral("ショートを切り出す"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 560);
    m_exporter = engineExporter();
    // The move of a finished file goes through a save dialog parented to the sheet.
    m_moveFile = [this](const QString& file) { return EditorControls::moveWithSaveDialog(this, file); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The bar: "閉じる" at the cancellation place, the title in the middle.
    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    auto* close = new QPushButton(QStringLiteral("閉じる"), bar);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    m_close = close;
    m_title = new QLabel(QStringLiteral("ショートを切り出す"), bar);
    m_title->setFont(TextStyle::font(TextStyle::Style::headline));
    m_title->setAlignment(Qt::AlignCenter);
    barRow->addWidget(close);
    barRow->addWidget(m_title, 1);
    // An empty widget as wide as the close button balances the row, so the title stays centred.
    auto* balance = new QWidget(bar);
    balance->setFixedWidth(close->sizeHint().width());
    barRow->addWidget(balance);
    column->addWidget(bar);

    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    // Nothing found.
    m_empty = new QWidget(m_stack);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(24, 24, 24, 24);
    empty->setSpacing(10);
    empty->addStretch();
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyText =
        new QLabel(QStringLiteral("盛り上がりそうな 20〜60 秒の候補が見つかりませんでした。"), m_empty);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setFont(TextStyle::font(TextStyle::Style::subheadline));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    m_emptyHint = new QLabel(QStringLiteral("キーワード強調を設定すると精度が上がります。"), m_empty);
    m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
    m_emptyHint->setFont(TextStyle::font(TextStyle::Style::caption));
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    empty->addWidget(m_emptyIcon);
    empty->addWidget(m_emptyText);
    empty->addWidget(m_emptyHint);
    empty->addStretch();
    m_stack->addWidget(m_empty);

    // The list with the kind picker above it.
    m_listPage = new QWidget(m_stack);
    auto* list = new QVBoxLayout(m_listPage);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    m_picker = new QWidget(m_listPage);
    m_picker->setObjectName(QStringLiteral("kindPicker"));
    m_picker->setAccessibleName(QStringLiteral("形式"));
    auto* pickerColumn = new QVBoxLayout(m_picker);
    pickerColumn->setContentsMargins(16, 10, 16, 6);
    pickerColumn->setSpacing(4);
    auto* segments = new QWidget(m_picker);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // The group is exclusive by default, so checking one segment unchecks the other.
    auto* group = new QButtonGroup(segments);
    m_videoSegment = new QPushButton(QStringLiteral("動画 9:16"), segments);
    m_videoSegment->setObjectName(QStringLiteral("kindVideo"));
    m_videoSegment->setProperty("segmentPosition", QStringLiteral("first"));
    m_audiogramSegment = new QPushButton(QStringLiteral("オーディオグラム"), segments);
    m_audiogramSegment->setObjectName(QStringLiteral("kindAudiogram"));
    m_audiogramSegment->setProperty("segmentPosition", QStringLiteral("last"));
    for (QPushButton* b : {m_videoSegment, m_audiogramSegment}) {
        b->setCheckable(true);
        group->addButton(b);
        segmentRow->addWidget(b, 1);
    }
    // Clicks go through setKind, which refuses a change while an export runs.
    connect(m_videoSegment, &QPushButton::clicked, this, [this] { setKind(ShortKind::video); });
    connect(m_audiogramSegment, &QPushButton::clicked, this, [this] { setKind(ShortKind::audiogram); });
    pickerColumn->addWidget(segments);
    m_description = new QLabel(m_picker);
    m_description->setObjectName(QStringLiteral("kindDescription"));
    m_description->setWordWrap(true);
    m_description->setFont(TextStyle::font(TextStyle::Style::caption2));
    pickerColumn->addSpacing(4);
    pickerColumn->addWidget(m_description);
    list->addWidget(m_picker);
    auto* scroll = new QScrollArea(m_listPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_rowsHolder = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(m_rowsHolder);
    m_rowsLayout->setContentsMargins(0, 4, 0, 4);
    m_rowsLayout->setSpacing(0);
    // The trailing stretch keeps the rows at the top; rebuildRows inserts before it with count() -
    // 1.
    m_rowsLayout->addStretch();
    scroll->setWidget(m_rowsHolder);
    list->addWidget(scroll, 1);
    m_stack->addWidget(m_listPage);

    // The progress overlay over the content (the bar with "閉じる" stays usable).
    m_overlay = new DimLayer(m_stack);
    // Parented to the stack but never added as a page, so it floats over the current page.
    // placeOverlay keeps it sized to the stack and on top.
    m_overlay->setObjectName(QStringLiteral("progressOverlay"));
    auto* overlayLayout = new QVBoxLayout(m_overlay);
    overlayLayout->setAlignment(Qt::AlignCenter);
    m_panel = new QWidget(m_overlay);
    m_panel->setObjectName(QStringLiteral("progressPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground, true);
    auto* panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(24, 24, 24, 24);
    panel->setSpacing(12);
    m_bar = new QProgressBar(m_panel);
    m_bar->setFixedWidth(180);
    m_bar->setFixedHeight(6);
    m_bar->setTextVisible(false);
    // 0 to 1000 gives the bar tenths of a percent.
    m_bar->setRange(0, 1000);
    m_overlayText = new QLabel(m_panel);
    m_overlayText->setObjectName(QStringLiteral("progressText"));
    m_overlayText->setFont(TextStyle::font(TextStyle::Style::subheadline));
    m_overlayText->setAlignment(Qt::AlignCenter);
    m_stop = new QPushButton(QStringLiteral("中止"), m_panel);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    connect(m_stop, &QPushButton::clicked, this, &ShortsSheet::cancelExport);
    panel->addWidget(m_bar, 0, Qt::AlignHCenter);
    panel->addWidget(m_overlayText, 0, Qt::AlignHCenter);
    panel->addWidget(m_stop, 0, Qt::AlignHCenter);
    overlayLayout->addWidget(m_panel);
    m_overlay->hide();

    // Document changes only refresh; the candidate list is not searched again.
    if (m_document) {
        connect(m_document, &CorvaleDocument::projectChanged, this, &ShortsSheet::refresh);
        connect(m_document, &CorvaleDocument::packagePathChanged, this, &ShortsSheet::refresh);
    }
    LookFollow::follow(this, [this] { restyle(); });
    refresh();
}

ShortsSheet::~ShortsSheet() = default;

// Video needs both video tracks in the project and a saved package path.
bool ShortsSheet::hasVideo() const {
    return m_document && !m_document->project().videoTracks.isEmpty() && !m_document->packagePath().isEmpty();
}

// Searching happens only on the first show; later shows keep the candidates and only re-place the
// overlay.
void ShortsSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_searched) {
        search();
    }
    placeOverlay();
}

void ShortsSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeOverlay();
}

void ShortsSheet::placeOverlay() {
    m_overlay->setGeometry(m_stack->rect());
    m_overlay->raise();
}

// Each search resets the kind to video when the document has video, else audiogram. Without a
// document the candidate list stays as it was.
void ShortsSheet::search() {
    m_searched = true;
    m_kind = hasVideo() ? ShortKind::video : ShortKind::audiogram;
    if (m_document) {
        const CorvaleProject& project = m_document->project();
        m_candidates = ShortsFinder::candidates(project.blocks, project.groups,
                                                project.videoDesign.emphasisWords, 20, 60, 40);
    }
    rebuildRows();
    refresh();
}

// Old rows are deleted later from the event loop. Each new row captures its candidate by value, so
// its click exports that copy.
void ShortsSheet::rebuildRows() {
    for (QAbstractButton* row : std::as_const(m_rows)) {
        row->deleteLater();
    }
    m_rows.clear();
    for (const ShortCandidate& candidate : std::as_const(m_candidates)) {
        auto* row = new ShortRow(candidate, m_rowsHolder);
        connect(row, &QPushButton::clicked, this, [this, candidate] { exportShort(candidate); });
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.append(row);
    }
}

// While exporting, the kind stays and refresh only puts the segments' check marks back to m_kind.
void ShortsSheet::setKind(ShortKind kind) {
    if (m_exporting) {
        refresh();
        return;
    }
    m_kind = kind;
    refresh();
}

// The video symbol appears only when video is chosen and the document actually has video.
QString ShortsSheet::rowSymbol() const {
    return m_kind == ShortKind::video && hasVideo() ? QStringLiteral("video.badge.checkmark")
                                                    : QStringLiteral("square.and.arrow.up.circle.fill");
}

// Reads only fields, so any handler can call it after changing them. The picker is hidden without
// video and disabled during an export. Rows are disabled and restyled, and the overlay shows
// exactly while exporting.
void ShortsSheet::refresh() {
    m_stack->setCurrentWidget(m_candidates.isEmpty() ? m_empty : m_listPage);
    m_picker->setVisible(hasVideo());
    m_picker->setEnabled(!m_exporting);
    m_videoSegment->setChecked(m_kind == ShortKind::video);
    m_audiogramSegment->setChecked(m_kind == ShortKind::audiogram);
    m_description->setText(
        m_kind == ShortKind::video
            ? QStringLiteral("収録した映像を 9:16 に切り出します(フォーカス枠・カメラ切替・テロップも反映)")
            : QStringLiteral("音声波形のビジュアライザ(字幕付き)で書き出します"));
    const QString symbol = rowSymbol();
    for (QAbstractButton* row : std::as_const(m_rows)) {
        row->setEnabled(!m_exporting);
        static_cast<ShortRow*>(row)->restyle(symbol);
    }
    m_overlay->setVisible(m_exporting);
    // Example: progress 0.4567 gives 457 of 1000; values outside 0 to 1 are clamped first.
    m_bar->setValue(int(std::lround(std::clamp(m_progress, 0.0, 1.0) * 1000)));
    m_overlayText->setText(progressText(m_progress));
    placeOverlay();
}

void ShortsSheet::restyle() {
    const QColor ink = Brand::ink();
    const qreal dpr = devicePixelRatioF();
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(css(ink)));
    m_close->setStyleSheet(EditorControls::borderedStyle());
    m_emptyIcon->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("sparkle.magnifyingglass"), 36, Brand::leaf(), dpr));
    m_emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(css(Brand::withOpacity(ink, 0.6))));
    m_emptyHint->setStyleSheet(QStringLiteral("color: %1;").arg(css(Brand::withOpacity(ink, 0.4))));
    m_description->setStyleSheet(QStringLiteral("color: %1;").arg(css(Brand::withOpacity(ink, 0.4))));
    const QString segmentStyle =
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; padding: 5px 8px;"
                       " border-radius: 0px; }"
                       "QPushButton[segmentPosition=\"first\"] { border-top-left-radius: 7px;"
                       " border-bottom-left-radius: 7px; }"
                       "QPushButton[segmentPosition=\"last\"] { border-top-right-radius: 7px;"
                       " border-bottom-right-radius: 7px; }"
                       "QPushButton:checked { color: white; background: %4; border-color: %4; }"
                       "QPushButton:disabled { color: %5; }")
            .arg(css(ink), css(Brand::withOpacity(ink, 0.06)), css(Brand::withOpacity(ink, 0.16)),
                 css(Brand::green()), css(Brand::withOpacity(ink, 0.35)));
    m_videoSegment->setStyleSheet(segmentStyle);
    m_audiogramSegment->setStyleSheet(segmentStyle);
    m_panel->setStyleSheet(
        QStringLiteral("#progressPanel { background: rgba(0, 0, 0, 128); border-radius: 14px; }"));
    m_overlayText->setStyleSheet(QStringLiteral("color: white;"));
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255, 255, 255, 60); border: none;"
                                        " border-radius: 3px; }"
                                        "QProgressBar::chunk { background: %1; border-radius: 3px; }")
                             .arg(css(Brand::leafBright())));
    m_stop->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(255, 255, 255, 40);"
                                         " border: none; border-radius: 7px; padding: 4px 12px; }"));
    refresh();
}

// Minutes and seconds within the hour; negative, NaN and infinite input give 00:00. Example:
// 3725.9 s truncates to 3725, which shows as 02:05 with the hour dropped.
QString ShortsSheet::timecode(double seconds) {
    const long long t =
        std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(std::trunc(seconds)) : 0;
    return QString::asprintf("%02lld:%02lld", (t % 3600) / 60, t % 60);
}

QString ShortsSheet::progressText(double progress) {
    // Below 0.02, and for NaN, which fails the comparison, the preparation text is shown.
    if (!(progress >= 0.02)) {
        return QStringLiteral("音声を準備中…");
    }
    // Whole percent, truncated and capped at 100. Example: 0.456 gives 45.
    const auto percent = static_cast<long long>(std::trunc(std::min(progress, 1.0) * 100.0));
    return QStringLiteral("ショート動画を書き出し中… %1%").arg(percent);
}

// Updates only the bar and the text, without the full refresh().
void ShortsSheet::setProgress(double progress) {
    m_progress = progress;
    m_bar->setValue(int(std::lround(std::clamp(m_progress, 0.0, 1.0) * 1000)));
    m_overlayText->setText(progressText(m_progress));
}

// Ignored while an export runs or without a document. Without the primary audio path it asks for a
// save first, and without an exporter it reports that shorts cannot be exported.
void ShortsSheet::exportShort(const ShortCandidate& candidate) {
    if (m_exporting || !m_document) {
        return;
    }
    if (!m_primaryAudioPath) {
        if (m_onError) {
            m_onError(QStringLiteral("先にプロジェクトを保存してください"));
        }
        return;
    }
    if (!m_exporter) {
        if (m_onError) {
            m_onError(exportFailedPrefix + QStringLiteral("この環境ではショート動画を書き出せません。"));
        }
        return;
    }
    ExportRequest request;
    request.project = m_document->project();
    request.packagePath = m_document->packagePath();
    request.primaryAudioPath = *m_primaryAudioPath;
    request.candidate = candidate;
    // Falls back to audiogram when the document has no video, whatever m_kind says.
    request.kind = m_kind == ShortKind::video && hasVideo() ? ShortKind::video : ShortKind::audiogram;
    m_exporting = true;
    m_progress = 0;
    // A fresh flag for each export, held by shared_ptr so the worker keeps it alive even if the
    // sheet is gone.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    refresh();

    // The posted lambdas check this guard, so nothing touches a sheet that has been destroyed.
    QPointer<ShortsSheet> self(this);
    // Taken before the job starts: a worker must not read it while the application ends.
    QObject* const app = QCoreApplication::instance();
    // Posted to the application object, so it runs on the main thread. Progress arriving after
    // finishExport has cleared m_exporting is dropped.
    auto progress = [self, app](double fraction) {
        QMetaObject::invokeMethod(
            app,
            [self, fraction] {
                if (self && self->m_exporting) {
                    self->setProgress(fraction);
                }
            },
            Qt::QueuedConnection);
    };
    // The worker uses its own copies of the exporter, the flag and the error handler, never the
    // sheet. Any exception becomes the error text, and the outcome is posted back to the main
    // thread.
    QThreadPool::globalInstance()->start(
        [self, app, request, progress, exporter = m_exporter, cancel = m_cancel, onError = m_onError] {
            QString path;
            QString error;
            try {
                path = exporter(request, progress, cancel.get());
            } catch (const std::exception& e) {
                error = errorText(e);
            } catch (...) {
                error = QStringLiteral("不明なエラー");
            }
            QMetaObject::invokeMethod(
                app,
                [self, path, error, onError] {
                    // Without the sheet, only a failure is still reported; a result or a cancel is
                    // dropped.
                    if (self) {
                        self->finishExport(path, error);
                    } else if (!error.isEmpty() && onError) {
                        // The sheet was closed; the failure is still told.
                        onError(exportFailedPrefix + error);
                    }
                },
                Qt::QueuedConnection);
        });
}

void ShortsSheet::cancelExport() {
    // Only sets the flag; the exporter reads it, and a cancelled run ends in finishExport with an
    // empty path.
    if (m_cancel) {
        m_cancel->store(true);
    }
}

void ShortsSheet::finishExport(const QString& path, const QString& error) {
    // m_exporting is cleared and the sheet refreshed first, so the overlay is gone before any
    // error message or save dialog appears.
    m_exporting = false;
    refresh();
    if (!error.isEmpty()) {
        if (m_onError) {
            m_onError(exportFailedPrefix + error);
        }
        emit exportFinished(QString());
        return;
    }
    // An empty path with no error is how the exporter reports a cancel.
    if (path.isEmpty()) { // cancelled
        emit exportFinished(QString());
        return;
    }
    m_exportedPath = path;
    emit exportFinished(path);
    // The move panel; a cancelled move leaves the file in the temporary folder, a failed one says where.
    try {
        // A move that fails is reported together with where the exported file was kept.
        if (m_moveFile) {
            m_moveFile(path);
        }
    } catch (const std::exception& e) {
        if (m_onError) {
            m_onError(QStringLiteral("保存に失敗: ") + errorText(e) + u'\n' +
                      AudioExport::keptFileText(path));
        }
    }
}
