// The control panel of the design screen: the category tabs and the cards of each tab.

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "audio/PlaybackEngine.h"
#include "hosting/HostingStore.h"
#include "model/Color.h"
#include "platform/Icons.h"
#include "video/design/DesignLookups.h"
#include "video/design/FocusJobs.h"
#include "video/design/TemplateActions.h"
#include "video/design/TopicEdits.h"
#include "video/design/views/DesignWidgets.h"
#include "video/design/views/VideoDesignView.h"
#include "video/render/views/AspectSwitcher.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// What the emphasis colour shows while its stored text is no colour.
const QColor emphasisFallback(0xFF, 0xE1, 0x4D);

// Same rgba() formatting as in DesignWidgets, with 0–255 channels and the 0–1 alphaF fraction, for
// the style sheets built in this file.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// A medium subheadline checkbox whose label is full ink through the palette's WindowText; callers
// connect toggled to write the setting.
QCheckBox* toggle(const QString& text, bool checked) {
    auto* box = new QCheckBox(text);
    box->setChecked(checked);
    box->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::Medium));
    QPalette pal = box->palette();
    pal.setColor(QPalette::WindowText, Brand::ink());
    box->setPalette(pal);
    return box;
}

// Unlike DesignWidgets::note, the caption does not wrap and uses the colour exactly as given,
// DemiBold unless another weight is passed.
QLabel* caption(const QString& text, QColor colour, QFont::Weight weight = QFont::DemiBold) {
    auto* label = new QLabel(text);
    label->setFont(TextStyle::font(TextStyle::Style::caption, weight));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

// The placeholder shows only while the text is empty.
QLineEdit* field(const QString& text, const QString& placeholder) {
    auto* edit = new QLineEdit(text);
    edit->setPlaceholderText(placeholder);
    edit->setFont(TextStyle::font(TextStyle::Style::caption));
    return edit;
}

// Lays widgets left to right in a margin-free row; a null entry becomes a stretch at that spot.
// This lets an optional widget passed as null, such as a missing remove button or camera picker,
// leave flexible space instead. Callers that stretch a column themselves pass stretchAtEnd false.
QWidget* rowOf(std::initializer_list<QWidget*> widgets, int spacing = 8, bool stretchAtEnd = true) {
    auto* row = new QWidget();
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    for (QWidget* w : widgets) {
        if (w) {
            h->addWidget(w);
        } else {
            h->addStretch();
        }
    }
    if (stretchAtEnd) {
        h->addStretch();
    }
    return row;
}

// The focus card's explanation: what the focus does, then its numbered steps, on a faint leaf box.
QWidget* focusExplanation() {
    // The object-name selector keeps the background and rounding on this frame alone; an
    // unqualified rule would cascade to the child labels as well.
    auto* box = new QFrame();
    box->setObjectName(QStringLiteral("focusExplanation"));
    box->setStyleSheet(QStringLiteral("QFrame#focusExplanation { background: %1; border-radius: 8px; }")
                           .arg(rgba(Brand::withOpacity(Brand::leaf(), 0.08))));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(3);
    const auto line = [](const QString& text, const QColor& colour, QFont::Weight weight) {
        auto* label = new QLabel(text);
        label->setWordWrap(true);
        label->setFont(TextStyle::font(TextStyle::Style::caption2, weight));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, colour);
        label->setPalette(pal);
        return label;
    };
    v->addWidget(line(QStringLiteral("1本の動画で、話す人へ自動で寄る「仮想マルチカム」です。"),
                      Brand::leafBright(), QFont::DemiBold));
    v->addWidget(line(QStringLiteral("① 「人物枠を追加」→ ② 鉛筆を押して動画上で人物を四角で囲む → ③ "
                                     "その枠に話者を割り当て。あとは話している人へ自動で切り替わります"
                                     "(決めの場面はブロック長押し→「人物/カメラ」で手動指定も可)。"),
                      Brand::withOpacity(Brand::ink(), 0.55), QFont::Normal));
    return box;
}

// Draws a fixed square tile. An image that loads is scaled to fit inside size − 6 with its ratio
// kept, so a 64-pixel tile holds up to 58 by 58. Otherwise the placeholder symbol is drawn, and an
// empty placeholder leaves the tile blank.
QLabel* thumbnail(const std::optional<QString>& path, int size, const QString& placeholder) {
    auto* tile = new QLabel();
    tile->setFixedSize(size, size);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(
        QStringLiteral("background: %1; border: 1px solid %2; border-radius: 7px;")
            .arg(rgba(Brand::withOpacity(Brand::ink(), 0.06)), rgba(Brand::withOpacity(Brand::ink(), 0.12))));
    const QImage image = DesignPreview::loadImage(path);
    if (!image.isNull()) {
        tile->setPixmap(QPixmap::fromImage(
            image.scaled(size - 6, size - 6, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } else if (!placeholder.isEmpty()) {
        tile->setPixmap(Icons::tinted(placeholder, 18, Brand::withOpacity(Brand::ink(), 0.4), 2.0));
    }
    return tile;
}

// A labelled colour well: the stored colour (or the fallback when the text is no colour); picking writes the
// colour as "#RRGGBB" on every change of the dialog, without opacity.
QWidget* colourWell(QWidget* owner, const QString& label, const QString& hex, const QColor& fallback,
                    const std::function<void(const QString&)>& write) {
    // A hex that Color::fromHex cannot read shows `fallback` on the well and seeds the dialog with
    // it; the stored text is untouched until the user picks a colour.
    const auto stored = Color::fromHex(hex);
    const QColor shown = stored ? stored->toQColor() : fallback;
    auto* well = new QPushButton();
    well->setFixedSize(34, 22);
    well->setAccessibleName(label);
    well->setCursor(Qt::PointingHandCursor);
    // The well's fill is written once from `shown`; nothing in this function restyles it while the
    // dialog runs.
    well->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(shown.name(), rgba(Brand::withOpacity(Brand::ink(), 0.3))));
    // The click handler holds copies of shown, label and write and is tied to `owner`, so it stops
    // working once owner is destroyed. Every click opens a fresh dialog.
    QObject::connect(well, &QPushButton::clicked, owner, [owner, shown, label, write] {
        auto* dialog = new QColorDialog(shown, owner);
        dialog->setWindowTitle(label);
        dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        // open() returns at once and the dialog deletes itself on close, so nothing here keeps a
        // pointer to it.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Each intermediate colour is written as the user moves through the dialog, so the stored
        // value follows the dialog live.
        QObject::connect(dialog, &QColorDialog::currentColorChanged, owner,
                         [write](const QColor& c) { write(Color::fromQColor(c).hexString()); });
        dialog->open();
    });
    auto* row = new QWidget();
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(caption(label, Brand::withOpacity(Brand::ink(), 0.7), QFont::Normal));
    h->addStretch();
    h->addWidget(well);
    return row;
}

} // namespace

// Coalesces requests: while the flag is set, further calls return at once, so a burst of edits in
// one event-loop turn leads to a single rebuild. The zero-delay timer defers that rebuild until
// control returns to the event loop.
void VideoDesignView::schedulePanelRebuild() {
    if (m_panelRebuildPending) {
        return;
    }
    m_panelRebuildPending = true;
    QTimer::singleShot(0, this, [this] { rebuildPanelWhenFree(); });
}

void VideoDesignView::rebuildPanelWhenFree() {
    // A panel rebuilt under a held slider or a field being typed in would drop the drag or the typing.
    QWidget* focus = QApplication::focusWidget();
    // Typing means focus is inside the current panel and on a line edit or spin box; focus on a
    // combo box or checkbox does not hold the rebuild back.
    const bool typing = focus && m_panel && m_panel->isAncestorOf(focus) &&
                        (qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus));
    // Any pressed mouse button counts while the pointer is over the panel, not only a press on a
    // slider.
    const bool holding = QGuiApplication::mouseButtons() != Qt::NoButton && m_panel && m_panel->underMouse();
    if (typing || holding) {
        // Retries every 150 ms while the user types or holds. The pending flag stays set
        // meanwhile, so new schedule requests are absorbed by this loop.
        QTimer::singleShot(150, this, [this] { rebuildPanelWhenFree(); });
        return;
    }
    // The flag is cleared before rebuilding, so a request made during or after rebuildPanel starts
    // a new pass.
    m_panelRebuildPending = false;
    rebuildPanel();
}

// The maker supplies the telop and topic style editors in textCards; a rebuild is scheduled so
// they appear with the new maker.
void VideoDesignView::setStyleEditorMaker(StyleEditorMaker maker) {
    m_styleEditorMaker = std::move(maker);
    schedulePanelRebuild();
}

// Builds a whole new panel for the current tab and swaps it into the scroll area, keeping the
// scroll offset read before anything changes. The tab strip always shows; cards come only with an
// open document. Each build reads m_controlTab, m_collapsedSections and the editing IDs afresh, so
// their changes show after the next rebuild.
void VideoDesignView::rebuildPanel() {
    const int scroll = m_scroll->verticalScrollBar()->value();
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("designControls"));
    panel->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    // In the compact arrangement the stage lives inside the panel. setParent hides a widget, so
    // the stage is shown again after the move.
    if (m_compact) {
        // The stacked arrangement scrolls canvas, toolbar and panel together.
        m_stage->setParent(panel);
        column->addWidget(m_stage);
        m_stage->show();
    }
    column->addWidget(categoryTabs());
    if (m_document) {
        switch (m_controlTab) {
        case ControlTab::layout:
            layoutCards(column);
            break;
        case ControlTab::decor:
            decorCards(column);
            break;
        case ControlTab::text:
            textCards(column);
            break;
        case ControlTab::focus:
            focusCards(column);
            break;
        case ControlTab::templates:
            templateCards(column);
            break;
        }
    }
    column->addStretch();
    if (m_compact && m_panel) {
        m_stage->setParent(panel); // already moved; keep it out of the old panel's deletion
    }
    // takeWidget hands back the old panel without deleting it. That way the swap happens first;
    // the old panel is hidden at once and deleted later from the event loop.
    QWidget* old = m_scroll->takeWidget();
    m_scroll->setWidget(panel);
    m_panel = panel;
    if (old) {
        old->hide();
        old->deleteLater();
    }
    // The offset read at the start is reapplied to the new panel's scroll bar.
    m_scroll->verticalScrollBar()->setValue(scroll);
}

namespace {

// Chips laid left to right that wrap onto a further row where the width ends, so that every chip shows
// whole in a narrow panel.
class WrappingChips : public QWidget {
public:
    // Height-for-width lets parent layouts ask how tall the strip is at a given width, since
    // wrapping makes the height depend on the width.
    explicit WrappingChips(int spacing) : m_spacing(spacing) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Chips become children placed by hand in place(), not by a layout; updateGeometry tells the
    // parent layout that the hints changed.
    void add(QWidget* chip) {
        chip->setParent(this);
        m_chips.append(chip);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    // The preferred width is the one-row width, the hint widths plus the spacing between them. For
    // example, chips of 60 and 70 with spacing 5 give 135, at the height of that single row.
    QSize sizeHint() const override {
        int width = 0;
        for (QWidget* chip : m_chips) {
            width += chip->sizeHint().width() + (width > 0 ? m_spacing : 0);
        }
        return {width, place(width, false)};
    }
    // At the widest chip's width every chip still fits on a row of its own, the narrowest the
    // strip allows.
    QSize minimumSizeHint() const override {
        int widest = 0;
        for (QWidget* chip : m_chips) {
            widest = std::max(widest, chip->sizeHint().width());
        }
        return {widest, place(widest, false)};
    }

protected:
    // Only a resize moves the chips; heightForWidth and the size hints measure without placing
    // anything.
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Lays the chips out in `width` (when `apply`) and gives the height they take.
    int place(int width, bool apply) const {
        // Walks the chips like text: a chip that would pass the right edge starts a new row,
        // unless it is first on its row. A chip wider than `width` therefore still takes a row of
        // its own. With width 120, spacing 5 and chips of 60, 50 and 40, the first two sit at x 0
        // and 65, and the third wraps to y = row height + 5. The return is the bottom of the last
        // row, 0 with no chips.
        int x = 0;
        int y = 0;
        int rowHeight = 0;
        for (QWidget* chip : m_chips) {
            const QSize size = chip->sizeHint();
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += rowHeight + m_spacing;
                rowHeight = 0;
            }
            if (apply) {
                chip->setGeometry(x, y, size.width(), size.height());
            }
            x += size.width() + m_spacing;
            rowHeight = std::max(rowHeight, size.height());
        }
        return y + rowHeight;
    }

    int m_spacing;
    QList<QWidget*> m_chips;
};

} // namespace

// Builds one pill per ControlTab in a fixed order. The pill for m_controlTab at build time gets a
// leaf gradient with canvas-coloured text and icon; the others sit faintly on ink. A click calls
// setControlTab.
QWidget* VideoDesignView::categoryTabs() {
    // The chips wrap onto a second row in a narrow panel rather than run past its edge.
    auto* strip = new WrappingChips(5);
    const struct {
        ControlTab tab;
        const char* symbol;
    } tabs[] = {{ControlTab::layout, "square.resize"},
                {ControlTab::decor, "sparkles"},
                {ControlTab::text, "captions.bubble"},
                {ControlTab::focus, "person.crop.rectangle"},
                {ControlTab::templates, "square.stack"}};
    for (const auto& t : tabs) {
        const bool selected = m_controlTab == t.tab;
        const QColor text = selected ? Brand::canvasBottom() : Brand::withOpacity(Brand::ink(), 0.7);
        auto* chip = new QPushButton(tabLabel(t.tab));
        // The object name joins "tab-" with the tab's label, so each pill can be found by name.
        chip->setObjectName(QStringLiteral("tab-") + tabLabel(t.tab));
        chip->setIcon(QIcon(Icons::tinted(QString::fromLatin1(t.symbol), 12, text, 2.0)));
        chip->setFont(TextStyle::font(TextStyle::Style::caption2, QFont::DemiBold));
        chip->setIconSize(QSize(11, 11));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(
            selected
                ? QStringLiteral(
                      "QPushButton { color: %1; border: none; border-radius: 12px; padding: 5px 8px;"
                      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %2, stop:1 %3); }")
                      .arg(rgba(text), rgba(Brand::leafBright()), rgba(Brand::leaf()))
                : QStringLiteral(
                      "QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 12px;"
                      " padding: 4px 7px; }")
                      .arg(rgba(text), rgba(Brand::withOpacity(Brand::ink(), 0.06)),
                           rgba(Brand::withOpacity(Brand::ink(), 0.12))));
        const ControlTab tab = t.tab;
        // tab is copied out of the array entry so that each lambda keeps its own value.
        connect(chip, &QPushButton::clicked, this, [this, tab] { setControlTab(tab); });
        strip->add(chip);
    }
    return strip;
}

// Collapse state lives in m_collapsedSections, keyed by the card's title, so it survives rebuilds
// and cards with the same title share it. The layer card's title includes the layer label, so each
// layer folds on its own. fill runs only for an open card and before section returns, which is why
// callers' [&] fill lambdas may read their locals.
QWidget* VideoDesignView::section(const QString& title, const QString& symbol,
                                  const std::function<void(QVBoxLayout*)>& fill) {
    const bool collapsed = m_collapsedSections.contains(title);
    auto* card = new SectionCard(title, symbol, collapsed);
    // Toggling flips the title's membership and schedules a rebuild that builds a new card in the
    // other state.
    connect(card, &SectionCard::toggled, this, [this](const QString& key) {
        if (m_collapsedSections.contains(key)) {
            m_collapsedSections.remove(key);
        } else {
            m_collapsedSections.insert(key);
        }
        schedulePanelRebuild();
    });
    if (!collapsed) {
        fill(card->content());
    }
    return card;
}

// The new row has no parent until the caller adds it to a layout.
QWidget* VideoDesignView::sliderRow(const QString& label, double value, double low, double high,
                                    const std::function<QString(double)>& format,
                                    const std::function<void(double)>& write) {
    return listSlider(new SliderRow(label, value, low, high, format), write);
}

// Routes each valueChanged of the row to write, with m_selfWrite true exactly while write runs.
QWidget* VideoDesignView::listSlider(SliderRow* row, const std::function<void(double)>& write) {
    connect(row, &SliderRow::valueChanged, this, [this, write](double v) {
        m_selfWrite = true;
        write(v);
        m_selfWrite = false;
    });
    return row;
}

// --- Layout tab ----------------------------------------------------------------------------------------

void VideoDesignView::layoutCards(QVBoxLayout* into) {
    // Read while the cards are built. The callbacks made below capture IDs and plain values rather
    // than this reference, and write through the document.
    const CorvaleProject& project = m_document->project();
    into->addWidget(
        section(QStringLiteral("書き出しサイズ"), QStringLiteral("square.resize"), [&](QVBoxLayout* c) {
            const auto aspect = project.videoExport.aspect;
            // The switcher starts at the stored aspect and calls setAspect on each choice.
            c->addWidget(new AspectSwitcher(aspect, [this](VideoExportOptions::Aspect a) { setAspect(a); }));
            // Picks the caption from the stored aspect: portrait reads 9:16, square reads 1:1, and
            // any other value reads 16:9.
            const QString line = aspect == VideoExportOptions::Aspect::portrait
                                     ? QStringLiteral("9:16 · 縦向き(Shorts / Reels / TikTok)")
                                 : aspect == VideoExportOptions::Aspect::square
                                     ? QStringLiteral("1:1 · 正方形(Instagram)")
                                     : QStringLiteral("16:9 · 横向き(YouTube)");
            c->addWidget(DesignWidgets::note(line));
        }));

    // The layer is copied, so the placement callbacks keep editing the layer shown when the card
    // was built, even if m_layer changes later.
    const DesignLayer layer = m_layer;
    const LayerPlacement placement = DesignPreview::placement(project.videoDesign, layer);
    into->addWidget(section(
        layerLabel(layer) + QStringLiteral("の表示"),
        QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"), [&](QVBoxLayout* c) {
            c->addWidget(caption(QStringLiteral("収まり方"), Brand::withOpacity(Brand::ink(), 0.6)));
            // Index 1 stands for contain (fit) and 0 for fill, both when reading placement.contain
            // and when writing it back. The two labels total 27 characters, so they stack into a
            // column.
            c->addWidget(DesignWidgets::segmented(
                {QStringLiteral("フィル(埋める・切り抜き)"), QStringLiteral("フィット(全体表示・元比率)")},
                placement.contain ? 1 : 0, [this, layer](int i) {
                    edit([layer, i](CorvaleProject& p) {
                        DesignPreview::placement(p.videoDesign, layer).contain = i == 1;
                    });
                }));
            c->addWidget(DesignWidgets::note(
                layer == DesignLayer::video
                    ? QStringLiteral("横向き収録を縦型で使うときは「フィット」。切り抜かず全体が入り、余白は"
                                     "背景が見えます。")
                    : QStringLiteral("フィットは元の比率のまま全体表示、フィルは枠を埋めて切り抜きます。"),
                0.5));
            // The corner radius is stored in 0–0.5 and shown ×100 with no decimals, so 0.25 reads
            // 25. Dragging writes through mutate with a null first argument, while the fit/fill
            // choice goes through edit.
            c->addWidget(sliderRow(
                QStringLiteral("角丸"), placement.cornerRadius, 0, 0.5,
                [](double v) { return QString::asprintf("%.0f", v * 100); },
                [this, layer](double v) {
                    m_document->mutate(nullptr, [&](CorvaleProject& p) {
                        DesignPreview::placement(p.videoDesign, layer).cornerRadius = v;
                    });
                }));
            c->addWidget(DesignWidgets::note(
                QStringLiteral("キャンバスをタッチ&ドラッグで配置・クロップを直接編集できます"), 0.5));
        }));

    into->addWidget(section(
        QStringLiteral("マルチ映像(ワイプ)"), QStringLiteral("plus.rectangle.on.rectangle"),
        [&](QVBoxLayout* c) {
            c->addWidget(DesignWidgets::note(QStringLiteral(
                "メイン映像の上に別の映像を小窓(ワイプ)"
                "で重ねます。ゲスト画面や資料映像に。鉛筆でキャンバス上を直接ドラッグ/リサイズ。")));
            // Without a primary video the card ends after this hint, with no import button and no
            // overlay rows.
            if (!DesignLookups::primaryVideo(project)) {
                c->addWidget(DesignWidgets::note(
                    QStringLiteral("先にメイン映像を取り込むとワイプを追加できます。"), 0.5));
                return;
            }
            // While an import runs, the button shows a busy label and is disabled, following
            // m_videoImportBusy as of this build.
            auto* import =
                DesignWidgets::button(m_videoImportBusy ? QStringLiteral("取り込み中…")
                                                        : QStringLiteral("映像を追加してワイプ配置"),
                                      QStringLiteral("plus.rectangle.on.rectangle"), Brand::green(), true);
            import->setEnabled(!m_videoImportBusy);
            // Any text, item or focus editing mode is left before the file chooser opens.
            connect(import, &QPushButton::clicked, this, [this] {
                m_editingTextTarget.reset();
                m_editingItemID.reset();
                m_editingFocusID.reset();
                chooseAndImport(Importer::video);
            });
            c->addWidget(rowOf({import}));
            // Offers each candidate track that no overlay uses yet; a track that has an overlay
            // shows only in the list below.
            for (const VideoTrack& track : DesignLookups::overlayCandidateVideos(project)) {
                const auto& overlays = project.videoDesign.videoOverlays;
                if (std::any_of(overlays.begin(), overlays.end(),
                                [&](const VideoOverlay& o) { return o.videoTrackID == track.id; })) {
                    continue;
                }
                auto* use = DesignWidgets::button(QStringLiteral("「") + track.name +
                                                      QStringLiteral("」をワイプに使う"),
                                                  QStringLiteral("plus.rectangle"), Brand::leaf());
                const QUuid id = track.id;
                connect(use, &QPushButton::clicked, this, [this, id] { addOverlay(id); });
                c->addWidget(rowOf({use}));
            }
            // The overlay's label comes from its track; an overlay whose track is not found keeps
            // the generic label.
            for (const VideoOverlay& overlay : project.videoDesign.videoOverlays) {
                QString name = QStringLiteral("映像");
                for (const VideoTrack& t : project.videoTracks) {
                    if (t.id == overlay.videoTrackID) {
                        name = t.name;
                        break;
                    }
                }
                const QUuid id = overlay.id;
                auto* info = new QWidget();
                auto* v = new QVBoxLayout(info);
                v->setContentsMargins(0, 0, 0, 0);
                v->setSpacing(3);
                v->addWidget(caption(name, Brand::ink()));
                v->addWidget(
                    listSlider(SliderRow::withIcon(QStringLiteral("circle.lefthalf.filled"),
                                                   QStringLiteral("不透明度"), overlay.opacity, 0.1, 1),
                               [this, id](double x) {
                                   // Writes by overlay ID; if the overlay is gone, the loop
                                   // matches nothing and the mutation changes nothing.
                                   m_document->mutate(nullptr, [&](CorvaleProject& p) {
                                       for (VideoOverlay& o : p.videoDesign.videoOverlays) {
                                           if (o.id == id) {
                                               o.opacity = x;
                                               break;
                                           }
                                       }
                                   });
                               }));
                // The overlay being edited shows a green checkmark in place of the pencil; a click
                // on either toggles editing for that overlay.
                const bool editing = m_editingOverlayID == id;
                auto* pencil = DesignWidgets::iconButton(
                    editing ? QStringLiteral("checkmark") : QStringLiteral("square.and.pencil"),
                    editing ? Brand::green() : Brand::leaf(), QStringLiteral("ワイプを編集"));
                connect(pencil, &QPushButton::clicked, this, [this, id] { toggleEditOverlay(id); });
                auto* trash = DesignWidgets::iconButton(QStringLiteral("trash"), Brand::recDot(),
                                                        QStringLiteral("ワイプを外す"));
                connect(trash, &QPushButton::clicked, this, [this, id] { askRemoveOverlay(id); });
                // The tile gets no path and the video.fill placeholder.
                auto* row =
                    rowOf({thumbnail(std::nullopt, 44, QStringLiteral("video.fill")), info, pencil, trash},
                          10, false);
                // Stretch goes to index 1, the info column, so the thumbnail and buttons keep
                // their size and the slider takes the rest.
                qobject_cast<QHBoxLayout*>(row->layout())->setStretch(1, 1);
                c->addWidget(row);
            }
        }));
}

// --- Decor tab -----------------------------------------------------------------------------------------

QWidget* VideoDesignView::imageRow(CorvaleDocument::DesignImageRole role, const std::optional<QString>& name,
                                   const QString& hint) {
    // The right-hand column holds the hint, then add/change with an optional remove button.
    auto* side = new QWidget();
    auto* v = new QVBoxLayout(side);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addWidget(DesignWidgets::note(hint));
    // With an image already stored, the add button reads as change; both run the same import.
    auto* add = DesignWidgets::button(name ? QStringLiteral("変更") : QStringLiteral("追加"),
                                      QStringLiteral("square.and.arrow.down"), Brand::green(), true);
    // m_importingRole is set before chooseAndImport, so it holds this row's role while the image
    // import runs.
    connect(add, &QPushButton::clicked, this, [this, role] {
        m_importingRole = role;
        chooseAndImport(Importer::image);
    });
    QPushButton* remove = nullptr;
    // Remove appears only when an image name is stored; otherwise rowOf turns the null into a
    // stretch.
    if (name) {
        remove = DesignWidgets::button(QStringLiteral("削除"), QStringLiteral("trash"), Brand::recDot());
        connect(remove, &QPushButton::clicked, this, [this, role] {
            // The document is checked again because the click can come long after this row was
            // built.
            if (m_document) {
                m_document->removeDesignImage(role, m_undo);
            }
        });
    }
    v->addWidget(rowOf({add, remove}));
    // A 64-pixel tile from the stored image's path, with a placeholder symbol when nothing loads.
    auto* row =
        rowOf({thumbnail(m_document->designImagePath(name), 64, QStringLiteral("photo.badge.plus")), side},
              12, false);
    qobject_cast<QHBoxLayout*>(row->layout())->setStretch(1, 1);
    return row;
}

void VideoDesignView::decorCards(QVBoxLayout* into) {
    const CorvaleProject& project = m_document->project();
    // Background and frame share imageRow and differ only in role, stored name and hint;
    // foreground items below get one row each.
    into->addWidget(section(QStringLiteral("背景画像"), QStringLiteral("photo.fill"), [&](QVBoxLayout* c) {
        c->addWidget(imageRow(CorvaleDocument::DesignImageRole::background,
                              project.videoDesign.backgroundImageName,
                              QStringLiteral("映像の背面に敷く画像(PNG/JPG)")));
    }));
    into->addWidget(section(
        QStringLiteral("前面フレーム"), QStringLiteral("photo.on.rectangle.angled"), [&](QVBoxLayout* c) {
            c->addWidget(imageRow(CorvaleDocument::DesignImageRole::foreground,
                                  project.videoDesign.frameImageName,
                                  QStringLiteral("映像の最前面に重ねる枠。透明部分から映像")));
        }));
    into->addWidget(
        section(QStringLiteral("前景アイテム"), QStringLiteral("photo.stack"), [&](QVBoxLayout* c) {
            c->addWidget(
                DesignWidgets::note(QStringLiteral("ロゴ・スタンプ・装飾を前景に自由配置(複数重ねOK)"
                                                   "。鉛筆を押してキャンバス上を直接ドラッグ/リサイズ。")));
            auto* add =
                DesignWidgets::button(QStringLiteral("アイテムを追加(画像)"),
                                      QStringLiteral("plus.rectangle.on.rectangle"), Brand::green(), true);
            // Adding an item goes through the item importer; no image role is set for it.
            connect(add, &QPushButton::clicked, this, [this] { chooseAndImport(Importer::item); });
            c->addWidget(rowOf({add}));
            for (const OverlayItem& item : project.videoDesign.foregroundItems) {
                const QUuid id = item.id;
                // One writer per item finds the item by ID inside a mutate and applies the change,
                // so an item removed in the meantime is left alone.
                auto write = [this, id](const std::function<void(OverlayItem&)>& change) {
                    m_document->mutate(nullptr, [&](CorvaleProject& p) {
                        for (OverlayItem& x : p.videoDesign.foregroundItems) {
                            if (x.id == id) {
                                change(x);
                                break;
                            }
                        }
                    });
                };
                auto* sliders = new QWidget();
                auto* v = new QVBoxLayout(sliders);
                v->setContentsMargins(0, 0, 0, 0);
                v->setSpacing(3);
                v->addWidget(
                    listSlider(SliderRow::withIcon(QStringLiteral("circle.lefthalf.filled"),
                                                   QStringLiteral("不透明度"), item.opacity, 0.1, 1),
                               [write](double x) { write([x](OverlayItem& o) { o.opacity = x; }); }));
                // Rotation spans −180 to 180 and, unlike opacity, passes DesignLookups::degrees,
                // so this row shows its value.
                v->addWidget(
                    listSlider(SliderRow::withIcon(QStringLiteral("rotate.right"), QStringLiteral("回転"),
                                                   item.rotation, -180, 180, DesignLookups::degrees),
                               [write](double x) { write([x](OverlayItem& o) { o.rotation = x; }); }));
                const bool editing = m_editingItemID == id;
                auto* pencil = DesignWidgets::iconButton(
                    editing ? QStringLiteral("checkmark") : QStringLiteral("square.and.pencil"),
                    editing ? Brand::green() : Brand::leaf(), QStringLiteral("アイテムを編集"));
                connect(pencil, &QPushButton::clicked, this, [this, id] { toggleEditItem(id); });
                auto* trash = DesignWidgets::iconButton(QStringLiteral("trash"), Brand::recDot(),
                                                        QStringLiteral("アイテムを削除"));
                connect(trash, &QPushButton::clicked, this, [this, id] { askDeleteItem(id); });
                // With an empty placeholder, the tile stays blank when the item's image does not
                // load.
                auto* row = rowOf({thumbnail(m_document->designImagePath(item.imageName), 44, QString()),
                                   sliders, pencil, trash},
                                  8, false);
                qobject_cast<QHBoxLayout*>(row->layout())->setStretch(1, 1);
                c->addWidget(row);
            }
        }));
}

// --- Text tab ------------------------------------------------------------------------------------------

QWidget* VideoDesignView::dragOnCanvasButton(TextTarget target) {
    // One button per text target. While its target is being placed on the canvas it reads as a
    // green finish button, otherwise as an amber drag prompt; either one toggles the same target.
    const bool active = m_editingTextTarget == target;
    auto* b = DesignWidgets::button(
        active ? QStringLiteral("配置を終了") : QStringLiteral("画面上でドラッグして配置"),
        active ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("hand.draw"),
        active ? Brand::green() : Brand::amber());
    connect(b, &QPushButton::clicked, this, [this, target] { toggleTextTarget(target); });
    return rowOf({b});
}

void VideoDesignView::textCards(QVBoxLayout* into) {
    const CorvaleProject& project = m_document->project();
    // Every setting below is read from this snapshot at build time. Controls that depend on
    // another setting, such as positioning, hold time or marker colours, show only once that
    // setting is on.
    const VideoDesign& d = project.videoDesign;
    into->addWidget(
        section(QStringLiteral("テロップ(字幕)"), QStringLiteral("text.bubble"), [&](QVBoxLayout* c) {
            auto* on = toggle(QStringLiteral("テロップを表示"), d.telop.enabled);
            connect(on, &QCheckBox::toggled, this,
                    [this](bool v) { edit([v](CorvaleProject& p) { p.videoDesign.telop.enabled = v; }); });
            c->addWidget(on);
            // Positioning and the caption style editor show only while telop is enabled, and the
            // editor also needs m_styleEditorMaker.
            if (d.telop.enabled) {
                c->addWidget(dragOnCanvasButton(TextTarget::telop));
                if (m_styleEditorMaker) {
                    c->addWidget(m_styleEditorMaker(CorvaleDocument::BandStyle::captions, true));
                }
            }
        }));
    into->addWidget(
        section(QStringLiteral("キーワード強調"), QStringLiteral("sparkles"), [&](QVBoxLayout* c) {
            c->addWidget(
                DesignWidgets::note(QStringLiteral("字幕内の指定した語だけ、色やマーカーで強調します。")));
            // The field is refilled from m_newEmphasisWord, which keeps a half-typed word across
            // rebuilds.
            auto* word = field(m_newEmphasisWord, QStringLiteral("強調ワードを追加"));
            // Focus returns one event-loop turn later, once the new field sits in the swapped-in
            // panel; the flag is cleared first so only this build does it.
            if (m_refocusEmphasisWord) {
                m_refocusEmphasisWord = false;
                QTimer::singleShot(0, word, [word] { word->setFocus(); });
            }
            auto* add = DesignWidgets::iconButton(QStringLiteral("plus.circle.fill"), Brand::leaf(),
                                                  QStringLiteral("強調ワードを追加"));
            // Add is enabled only for non-blank text, so spaces alone keep it off.
            add->setEnabled(!m_newEmphasisWord.trimmed().isEmpty());
            // Every attempt empties the field; an empty or repeated word is dropped without a step.
            auto addWord = [this, word, add] {
                const QString w = m_newEmphasisWord.trimmed();
                // Duplicates are judged by DesignLookups::hasEmphasisWord against the stored list
                // as it is when the word is added.
                const bool adds = !w.isEmpty() && !DesignLookups::hasEmphasisWord(
                                                      m_document->project().videoDesign.emphasisWords, w);
                m_newEmphasisWord.clear();
                word->clear();
                add->setEnabled(false);
                if (!adds) {
                    return;
                }
                // The panel is rebuilt only once the field lets go of the focus; the new field takes it back.
                m_refocusEmphasisWord = word->hasFocus();
                // hasFocus must be read before clearFocus. Clearing focus takes the field out of
                // the typing test in rebuildPanelWhenFree, so the rebuild that follows edit is not
                // held back.
                word->clearFocus();
                edit([w](CorvaleProject& p) { p.videoDesign.emphasisWords.append(w); });
            };
            // textEdited fires only for user edits, so the programmatic clear in addWord does not
            // feed back here.
            connect(word, &QLineEdit::textEdited, this, [this, add](const QString& text) {
                m_newEmphasisWord = text;
                add->setEnabled(!text.trimmed().isEmpty());
            });
            // Enter in the field and the add button share one handler.
            connect(word, &QLineEdit::returnPressed, this, addWord);
            connect(add, &QPushButton::clicked, this, addWord);
            auto* entry = rowOf({word, add}, 8, false);
            qobject_cast<QHBoxLayout*>(entry->layout())->setStretch(0, 1);
            c->addWidget(entry);
            // With no words the card ends here: colour, marker, size, bold and motion appear only
            // once a word exists.
            if (d.emphasisWords.isEmpty()) {
                return;
            }
            // The chips are filled with the emphasis colour (yellow while the stored text is no colour) and
            // follow the colour well as it moves.
            const auto emphasisFill = [](const QString& hex) {
                const auto stored = Color::fromHex(hex);
                return stored ? stored->toQColor() : emphasisFallback;
            };
            auto* chips = new QWidget();
            auto* chipRow = new QHBoxLayout(chips);
            chipRow->setContentsMargins(0, 2, 0, 2);
            chipRow->setSpacing(6);
            for (const QString& w : d.emphasisWords) {
                auto* chip = new EmphasisChip(w, emphasisFill(d.emphasisColorHex));
                // Removal uses sameEmphasisWord, so every stored word that matches the chip's word
                // is removed, not just one entry.
                connect(chip, &EmphasisChip::removeRequested, this, [this](const QString& removed) {
                    edit([removed](CorvaleProject& p) {
                        p.videoDesign.emphasisWords.removeIf(
                            [&](const QString& x) { return DesignLookups::sameEmphasisWord(x, removed); });
                    });
                });
                chipRow->addWidget(chip);
            }
            chipRow->addStretch();
            // The chip row sits in a frameless scroll area with both bars off and a height fixed
            // to the row's hint plus 4, so more words do not make the card taller.
            auto* scroller = new QScrollArea();
            scroller->setWidget(chips);
            chips->setAutoFillBackground(false); // the card shows through, as around the other rows
            scroller->setWidgetResizable(true);
            scroller->setFrameShape(QFrame::NoFrame);
            scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroller->setFixedHeight(chips->sizeHint().height() + 4);
            // The viewport is made transparent too, since it paints separately from the chips
            // widget.
            scroller->viewport()->setAutoFillBackground(false);
            c->addWidget(scroller);
            // Makes a writer for one colour field of VideoDesign from a member pointer, such as
            // &VideoDesign::emphasisMarkerColorHex, writing through direct.
            auto colourWriter = [this](QString VideoDesign::*field) {
                return [this, field](const QString& hex) {
                    direct([&](CorvaleProject& p) { p.videoDesign.*field = hex; });
                };
            };
            // A guarded pointer, because the colour dialog can outlive this panel. After a rebuild
            // deletes these chips the guard reads null, and only the stored colour is written.
            const QPointer<QWidget> chipHolder(chips);
            c->addWidget(colourWell(this, QStringLiteral("強調色"), d.emphasisColorHex, emphasisFallback,
                                    [this, chipHolder, emphasisFill](const QString& hex) {
                                        direct(
                                            [&](CorvaleProject& p) { p.videoDesign.emphasisColorHex = hex; });
                                        if (chipHolder) {
                                            for (auto* chip : chipHolder->findChildren<EmphasisChip*>()) {
                                                chip->setFill(emphasisFill(hex));
                                            }
                                        }
                                    }));
            auto* marker = toggle(QStringLiteral("マーカー(背景で塗る)"), d.emphasisMarker);
            connect(marker, &QCheckBox::toggled, this,
                    [this](bool v) { edit([v](CorvaleProject& p) { p.videoDesign.emphasisMarker = v; }); });
            c->addWidget(marker);
            // Marker colours appear only with the marker on. The first well is labelled as the
            // start point while gradient is on, and the end colour well appears only then. Each
            // well has its own fallback for stored text that is not a colour.
            if (d.emphasisMarker) {
                c->addWidget(colourWell(this,
                                        d.emphasisMarkerGradient ? QStringLiteral("マーカー色(始点)")
                                                                 : QStringLiteral("マーカー色"),
                                        d.emphasisMarkerColorHex, QColor(0xFF, 0x3B, 0x30),
                                        colourWriter(&VideoDesign::emphasisMarkerColorHex)));
                auto* gradient = toggle(QStringLiteral("グラデーションにする"), d.emphasisMarkerGradient);
                connect(gradient, &QCheckBox::toggled, this, [this](bool v) {
                    edit([v](CorvaleProject& p) { p.videoDesign.emphasisMarkerGradient = v; });
                });
                c->addWidget(gradient);
                if (d.emphasisMarkerGradient) {
                    c->addWidget(colourWell(this, QStringLiteral("マーカー色(終点)"),
                                            d.emphasisMarkerColor2Hex, QColor(0xFF, 0x95, 0x00),
                                            colourWriter(&VideoDesign::emphasisMarkerColor2Hex)));
                }
            }
            // The scale runs from 0.8 to 2.0 and shows as a percentage, so 1.25 reads 125%.
            c->addWidget(sliderRow(
                QStringLiteral("文字サイズ"), d.emphasisScale, 0.8, 2.0,
                [](double v) { return QString::asprintf("%.0f%%", v * 100); },
                [this](double v) {
                    m_document->mutate(nullptr, [v](CorvaleProject& p) { p.videoDesign.emphasisScale = v; });
                }));
            auto* bold = toggle(QStringLiteral("強調ワードを太字に"), d.emphasisBold);
            connect(bold, &QCheckBox::toggled, this,
                    [this](bool v) { edit([v](CorvaleProject& p) { p.videoDesign.emphasisBold = v; }); });
            c->addWidget(bold);
            auto* motion = new QComboBox();
            motion->addItems({QStringLiteral("なし"), QStringLiteral("パルス"), QStringLiteral("バウンス")});
            // The item index is cast straight to EmphasisMotion and back, so item i stands for
            // enum value i; the items must stay in the enum's order.
            motion->setCurrentIndex(int(d.emphasisMotion));
            motion->setFont(TextStyle::font(TextStyle::Style::caption));
            // activated fires only for user choices, not for the setCurrentIndex above.
            connect(motion, &QComboBox::activated, this, [this](int i) {
                edit([i](CorvaleProject& p) { p.videoDesign.emphasisMotion = EmphasisMotion(i); });
            });
            c->addWidget(
                rowOf({caption(QStringLiteral("動き"), Brand::withOpacity(Brand::ink(), 0.7), QFont::Normal),
                       motion}));
        }));

    into->addWidget(
        section(QStringLiteral("トピック(章)"), QStringLiteral("list.bullet.rectangle"), [&](QVBoxLayout* c) {
            auto* on = toggle(QStringLiteral("章名を画面に表示"), d.topicTitle.enabled);
            connect(on, &QCheckBox::toggled, this, [this](bool v) {
                edit([v](CorvaleProject& p) { p.videoDesign.topicTitle.enabled = v; });
            });
            c->addWidget(on);
            if (d.topicTitle.enabled) {
                auto* always = toggle(QStringLiteral("章の間ずっと表示"), d.topicTitle.alwaysOn);
                connect(always, &QCheckBox::toggled, this, [this](bool v) {
                    edit([v](CorvaleProject& p) { p.videoDesign.topicTitle.alwaysOn = v; });
                });
                c->addWidget(always);
                // The hold time shows only when the title does not stay up for the whole chapter.
                // It runs from 1.5 to 8 seconds with one decimal, so 4 reads 4.0秒.
                if (!d.topicTitle.alwaysOn) {
                    c->addWidget(sliderRow(
                        QStringLiteral("表示秒数"), d.topicTitle.holdSeconds, 1.5, 8,
                        [](double v) { return QString::asprintf("%.1f秒", v); },
                        [this](double v) {
                            m_document->mutate(nullptr, [v](CorvaleProject& p) {
                                p.videoDesign.topicTitle.holdSeconds = v;
                            });
                        }));
                }
                c->addWidget(dragOnCanvasButton(TextTarget::topic));
                if (m_styleEditorMaker) {
                    c->addWidget(m_styleEditorMaker(CorvaleDocument::BandStyle::topicTitle, false));
                }
                c->addWidget(DesignWidgets::divider());
            }
            // Chapters come from project.groups; with none a hint replaces the list, and the add
            // button still follows.
            if (project.groups.isEmpty()) {
                c->addWidget(
                    DesignWidgets::note(QStringLiteral("まだ章がありません。再生位置で「章を追加」するか、ツ"
                                                       "ールバーのトピック抽出で自動生成できます。"),
                                        0.5));
            }
            for (const BlockGroup& group : project.groups) {
                const QUuid id = group.id;
                // A chapter's time is its first block's start. A chapter without a block shows
                // --:--, and its time button still jumps.
                const auto first = TopicEdits::firstBlock(project, group);
                auto* time =
                    new QPushButton(first ? DesignLookups::timestamp(first->start) : QStringLiteral("--:--"));
                time->setFlat(true);
                time->setFont(TextStyle::font(TextStyle::Style::caption2));
                time->setStyleSheet(
                    QStringLiteral("QPushButton { color: %1; border: none; }").arg(rgba(Brand::leaf())));
                connect(time, &QPushButton::clicked, this, [this, id] { jumpToTopic(id); });
                auto* title = field(group.title, QStringLiteral("章タイトル"));
                title->setObjectName(QStringLiteral("topicTitle"));
                // Each keystroke writes the title through setTopicTitle.
                connect(title, &QLineEdit::textEdited, this,
                        [this, id](const QString& text) { setTopicTitle(id, text); });
                auto* play = DesignWidgets::iconButton(QStringLiteral("play.circle"), Brand::leaf(),
                                                       QStringLiteral("章の頭へ"));
                connect(play, &QPushButton::clicked, this, [this, id] { jumpToTopic(id); });
                auto* trash = DesignWidgets::iconButton(QStringLiteral("trash"), Brand::recDot(),
                                                        QStringLiteral("章を削除"));
                connect(trash, &QPushButton::clicked, this, [this, id] { askDeleteTopic(id); });
                auto* row = rowOf({time, title, play, trash}, 8, false);
                qobject_cast<QHBoxLayout*>(row->layout())->setStretch(1, 1);
                c->addWidget(row);
            }
            auto* add = DesignWidgets::button(QStringLiteral("再生位置で章を追加"),
                                              QStringLiteral("text.insert"), Brand::green(), true);
            // Adding needs a block at the playhead, as read at build time.
            add->setEnabled(currentBlock().has_value());
            connect(add, &QPushButton::clicked, this, [this] { addTopicAtPlayhead(); });
            c->addWidget(rowOf({add}));
        }));
}

// --- Focus tab -----------------------------------------------------------------------------------------

QWidget* VideoDesignView::focusRegionRow(const FocusRegion& region) {
    // Builds one region's block: the name row with edit and delete, the speaker picker, the camera
    // and shape row, then the face-tracking status. Speaker, camera and shape write through
    // setRegion, while the name writes through direct on every keystroke.
    const CorvaleProject& project = m_document->project();
    const QUuid id = region.id;
    const bool editing = m_editingFocusID == id;
    auto* box = new QWidget();
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 4, 0, 4);
    v->setSpacing(6);

    auto* icon = new QLabel();
    // The icon turns leafBright while this region is being edited.
    icon->setPixmap(Icons::tinted(QStringLiteral("person.crop.rectangle"), 15,
                                  editing ? Brand::leafBright() : Brand::withOpacity(Brand::ink(), 0.6),
                                  2.0));
    auto* name = field(region.name, QStringLiteral("名前"));
    name->setMinimumWidth(70);
    name->setMaximumWidth(140);
    connect(name, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        direct([&](CorvaleProject& p) {
            for (FocusRegion& r : p.videoDesign.focusRegions) {
                if (r.id == id) {
                    r.name = text;
                    break;
                }
            }
        });
    });
    auto* pencil =
        DesignWidgets::iconButton(editing ? QStringLiteral("checkmark") : QStringLiteral("square.and.pencil"),
                                  editing ? Brand::green() : Brand::leaf(), QStringLiteral("人物枠を編集"));
    connect(pencil, &QPushButton::clicked, this, [this, id] { toggleEditFocus(id); });
    auto* trash =
        DesignWidgets::iconButton(QStringLiteral("trash"), Brand::recDot(), QStringLiteral("人物枠を削除"));
    connect(trash, &QPushButton::clicked, this, [this, id] { askDeleteFocusRegion(id); });
    // The null entry puts a stretch between the name and the pencil.
    v->addWidget(rowOf({icon, name, nullptr, pencil, trash}, 8, false));

    // Applies a change to the region with this ID through edit, then asks m_focusJobs to fit the
    // region when refit is true. It is copied into the picker callbacks: camera and shape changes
    // refit, a speaker change does not.
    auto setRegion = [this, id](const std::function<void(FocusRegion&)>& change, bool refit) {
        edit([&](CorvaleProject& p) {
            for (FocusRegion& r : p.videoDesign.focusRegions) {
                if (r.id == id) {
                    change(r);
                    break;
                }
            }
        });
        if (refit) {
            m_focusJobs->fitRegion(id);
        }
    };
    const QStringList speakers = DesignLookups::detectedSpeakers(project);
    // Without separate speakers only the label and a hint show, so the region can be assigned only
    // by hand.
    if (speakers.isEmpty()) {
        v->addWidget(rowOf({caption(QStringLiteral("反応する話者"), Brand::withOpacity(Brand::ink(), 0.55),
                                    QFont::Normal)}));
        v->addWidget(DesignWidgets::note(
            QStringLiteral("文字起こしで話者を分けると選べます(いまは手動指定のみ)"), 0.45));
    } else {
        auto* speaker = new QComboBox();
        speaker->setFont(TextStyle::font(TextStyle::Style::caption));
        speaker->addItem(QStringLiteral("未割り当て(手動用)"));
        speaker->addItems(speakers);
        // A stored name that no block carries any more matches no entry (and stays stored until one is
        // picked).
        int chosen = 0;
        // Index 0 is "unassigned", and the k-th detected speaker sits at k + 1. With speakers [A,
        // B], a region on B selects 2, and a region on an unlisted name gets −1, no selection.
        if (region.speaker) {
            const qsizetype at = speakers.indexOf(*region.speaker);
            chosen = at < 0 ? -1 : int(at) + 1;
        }
        speaker->setCurrentIndex(chosen);
        connect(speaker, &QComboBox::activated, this, [setRegion, speakers](int i) {
            setRegion(
                [&](FocusRegion& r) {
                    // Item 0 clears the speaker; any other item stores the name at i − 1 from the
                    // list captured at build time.
                    r.speaker = i == 0 ? std::nullopt : std::optional<QString>(speakers.value(i - 1));
                },
                false);
        });
        v->addWidget(rowOf(
            {caption(QStringLiteral("反応する話者"), Brand::withOpacity(Brand::ink(), 0.55), QFont::Normal),
             speaker}));
    }
    QWidget* camera = nullptr;
    // The camera picker shows only with two or more video tracks; the first track is the main
    // camera and stands for no stored track ID.
    if (project.videoTracks.size() >= 2) {
        auto* cameras = new QComboBox();
        cameras->setFont(TextStyle::font(TextStyle::Style::caption));
        QList<std::optional<QUuid>> ids;
        int current = 0;
        for (int i = 0; i < project.videoTracks.size(); ++i) {
            const VideoTrack& t = project.videoTracks[i];
            cameras->addItem(i == 0 ? QStringLiteral("メイン(") + t.name + QStringLiteral(")") : t.name);
            ids.append(i == 0 ? std::nullopt : std::optional<QUuid>(t.id));
            // A region whose stored track is the first track, or matches none, selects the main
            // entry.
            if (i > 0 && region.videoTrackID == t.id) {
                current = i;
            }
        }
        cameras->setCurrentIndex(current);
        connect(cameras, &QComboBox::activated, this, [setRegion, ids](int i) {
            // ids runs parallel to the items, and value() gives nullopt for an out-of-range index.
            setRegion([&](FocusRegion& r) { r.videoTrackID = ids.value(i); }, true);
        });
        camera = cameras;
    }
    // int(region.shape) selects the segment and the clicked index is cast back; the width is
    // capped at 120 to sit beside the camera picker.
    auto* shape = DesignWidgets::segmented(
        {QStringLiteral("16:9"), QStringLiteral("9:16")}, int(region.shape),
        [setRegion](int i) { setRegion([i](FocusRegion& r) { r.shape = FocusShape(i); }, true); }, 120);
    v->addWidget(rowOf({camera, shape}));

    // The region under an active tracking job gets a progress row. A region with a stored face
    // track gets its point count and a clear button. Any other region gets a start button,
    // disabled while any job runs.
    const auto tracking = m_focusJobs->trackingRegionID();
    if (tracking == id) {
        auto* bar = new QProgressBar();
        bar->setRange(0, 1000);
        // Progress is clamped by clampFinite into 0–1 and scaled to the bar's 0–1000 range, so
        // 0.42 fills 420.
        bar->setValue(int(DesignLookups::clampFinite(m_focusJobs->trackingProgress(), 0, 1, 0) * 1000));
        bar->setTextVisible(false);
        bar->setMaximumWidth(140);
        auto* text = DesignWidgets::note(
            QStringLiteral("顔を解析中… %1%").arg(DesignLookups::percent(m_focusJobs->trackingProgress())));
        text->setWordWrap(false);
        v->addWidget(rowOf({bar, text}));
    } else if (region.faceTrack && !region.faceTrack->isEmpty()) {
        auto* label = caption(QStringLiteral("顔に自動追従中(%1点)").arg(region.faceTrack->size()),
                              Brand::leafBright());
        auto* clear = DesignWidgets::button(QStringLiteral("解除"), QStringLiteral("xmark.circle"),
                                            Brand::withOpacity(Brand::ink(), 0.6));
        connect(clear, &QPushButton::clicked, this, [this, id] { clearFaceTrack(id); });
        v->addWidget(rowOf({label, clear}));
    } else {
        auto* start = DesignWidgets::button(QStringLiteral("顔を自動追従"), QStringLiteral("face.smiling"),
                                            Brand::leaf());
        start->setEnabled(!tracking);
        connect(start, &QPushButton::clicked, this, [this, id] { runFaceTrack(id); });
        auto* hint = DesignWidgets::note(QStringLiteral("動画を解析して枠が顔を追いかけます"), 0.45);
        auto* row = rowOf({start, hint}, 8, false);
        qobject_cast<QHBoxLayout*>(row->layout())->setStretch(1, 1);
        v->addWidget(row);
    }
    return box;
}

void VideoDesignView::focusCards(QVBoxLayout* into) {
    const CorvaleProject& project = m_document->project();
    const VideoDesign& d = project.videoDesign;
    // The block-assignment list at the end appears only in automatic mode with at least one
    // region.
    into->addWidget(section(
        QStringLiteral("人物枠フォーカス"), QStringLiteral("person.crop.rectangle.stack"),
        [&](QVBoxLayout* c) {
            c->addWidget(focusExplanation());
            c->addWidget(caption(QStringLiteral("切り替え"), Brand::withOpacity(Brand::ink(), 0.6)));
            // The segment index is the FocusMode value; the transition choice below shows only in
            // automatic mode.
            c->addWidget(DesignWidgets::segmented(
                {QStringLiteral("固定"), QStringLiteral("話者に自動")}, int(d.focusMode),
                [this](int i) { edit([i](CorvaleProject& p) { p.videoDesign.focusMode = FocusMode(i); }); }));
            if (d.focusMode == FocusMode::automatic) {
                c->addWidget(caption(QStringLiteral("見え方"), Brand::withOpacity(Brand::ink(), 0.6)));
                c->addWidget(DesignWidgets::segmented(
                    {QStringLiteral("なめらか"), QStringLiteral("パッと切替")}, int(d.focusTransition),
                    [this](int i) {
                        edit([i](CorvaleProject& p) { p.videoDesign.focusTransition = FocusTransition(i); });
                    }));
            }
            // A divider goes before each region to set it off from what comes before.
            for (const FocusRegion& region : d.focusRegions) {
                c->addWidget(DesignWidgets::divider());
                c->addWidget(focusRegionRow(region));
            }
            auto* add = DesignWidgets::button(QStringLiteral("人物枠を追加"),
                                              QStringLiteral("plus.rectangle"), Brand::green(), true);
            connect(add, &QPushButton::clicked, this, [this] { addFocusRegion(); });
            c->addWidget(rowOf({add}));
            if (d.focusMode != FocusMode::automatic || d.focusRegions.isEmpty()) {
                return;
            }
            c->addWidget(DesignWidgets::divider());
            c->addWidget(
                caption(QStringLiteral("再生位置のブロックに割り当て(タップで即反映)"), Brand::leafBright()));
            // The block under the playhead is read once; without one the pills are disabled and
            // the note says so.
            const auto block = currentBlock();
            QString target = QStringLiteral("再生位置にブロックがありません");
            if (block) {
                // Counts grapheme boundaries so the preview stops after 18 user-visible characters
                // without splitting a combined character. end is the code-unit offset of the 18th
                // boundary, or of the last one for shorter text, and stays 0 for empty text.
                QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, block->text);
                int count = 0;
                qsizetype end = 0;
                while (count < 18 && finder.toNextBoundary() != -1) {
                    end = finder.position();
                    ++count;
                }
                target = QStringLiteral("対象: 「") + block->text.left(end) + QStringLiteral("」");
            }
            c->addWidget(DesignWidgets::note(target, 0.5));
            auto* pills = new QWidget();
            auto* flow = new QHBoxLayout(pills);
            flow->setContentsMargins(0, 0, 0, 0);
            flow->setSpacing(6);
            const std::optional<QUuid> assigned = block ? block->focusRegionID : std::nullopt;
            // The first option, with no region ID, clears the assignment; unnamed regions are
            // listed under a placeholder name.
            QList<std::pair<std::optional<QUuid>, QString>> options{
                {std::nullopt, QStringLiteral("自動/全体")}};
            for (const FocusRegion& r : d.focusRegions) {
                options.append({r.id, r.name.isEmpty() ? QStringLiteral("枠") : r.name});
            }
            for (const auto& [regionID, label] : options) {
                // The pill matching the block's assignment is prominent. With no assignment both
                // sides are nullopt, so the first option lights up. The same result is stored in
                // the "chosen" property.
                auto* pill = DesignWidgets::button(label, QString(), Brand::leaf(), assigned == regionID);
                pill->setProperty("chosen", assigned == regionID);
                pill->setEnabled(block.has_value());
                const std::optional<QUuid> rid = regionID;
                connect(pill, &QPushButton::clicked, this, [this, rid] { assignCurrentBlock(rid); });
                flow->addWidget(pill);
            }
            flow->addStretch();
            c->addWidget(pills);
        }));
}

// --- Template tab --------------------------------------------------------------------------------------

QWidget* VideoDesignView::cloudSection() {
    // Shows sharing controls only with a session token and at least one show; otherwise a single
    // note says what is missing.
    auto* box = new QWidget();
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(DesignWidgets::divider());
    auto* headingIcon = new QLabel();
    headingIcon->setPixmap(
        Icons::tinted(QStringLiteral("icloud.and.arrow.up"), 14, Brand::leafBright(), 2.0));
    v->addWidget(
        rowOf({headingIcon, caption(QStringLiteral("クラウド(番組で共有)"), Brand::leafBright())}, 6));
    std::optional<QString> token;
    QList<QPair<QString, QString>> shows; // slug, title
    // Injected token and show callbacks take precedence over m_hosting; with neither, token stays
    // empty and the sign-in note shows.
    if (m_cloudToken) {
        token = m_cloudToken();
        shows = m_cloudShows ? m_cloudShows() : QList<QPair<QString, QString>>();
    } else if (m_hosting) {
        token = m_hosting->sessionToken();
        for (const RemoteShowSummary& s : m_hosting->shows()) {
            shows.append({s.slug, s.title});
        }
    }
    if (!token) {
        v->addWidget(DesignWidgets::note(
            QStringLiteral(
                "マイページでサインインすると、番組ごとにテンプレートをチームでクラウド共有できます。"),
            0.45));
        return box;
    }
    if (shows.isEmpty()) {
        v->addWidget(DesignWidgets::note(
            QStringLiteral("共有できる番組がありません(マイページで番組を作成/参加してください)。"), 0.45));
        return box;
    }
    // Item 0 is a prompt with no data, and each show item carries its slug as data. The selected
    // slug picks its item, or the prompt when the slug is not listed.
    auto* picker = new QComboBox();
    picker->setObjectName(QStringLiteral("showPicker"));
    picker->setFont(TextStyle::font(TextStyle::Style::caption));
    picker->addItem(QStringLiteral("番組を選ぶ"));
    int current = 0;
    for (int i = 0; i < shows.size(); ++i) {
        picker->addItem(shows[i].second, shows[i].first);
        if (m_selectedShowSlug == shows[i].first) {
            current = i + 1;
        }
    }
    picker->setCurrentIndex(current);
    connect(picker, &QComboBox::activated, this, [this, picker](int i) {
        // Choosing the prompt clears the selected show.
        selectShow(i == 0 ? std::nullopt : std::optional<QString>(picker->itemData(i).toString()));
    });
    v->addWidget(rowOf(
        {caption(QStringLiteral("番組"), Brand::withOpacity(Brand::ink(), 0.6), QFont::Normal), picker}));
    // busy is read once, so both buttons reflect m_cloud as of this build.
    const bool busy = m_cloud->isBusy();
    auto* publish = DesignWidgets::button(QStringLiteral("この番組へ公開"),
                                          QStringLiteral("icloud.and.arrow.up"), Brand::green(), true);
    // Publishing needs a selected show, at least one template marked for publishing and no running
    // cloud job; pulling needs only the show and no running job.
    publish->setEnabled(m_selectedShowSlug && !m_publishChosen.isEmpty() && !busy);
    connect(publish, &QPushButton::clicked, this, [this] { publishToShow(); });
    auto* pull = DesignWidgets::button(QStringLiteral("番組から取得"),
                                       QStringLiteral("icloud.and.arrow.down"), Brand::leaf());
    pull->setEnabled(m_selectedShowSlug && !busy);
    connect(pull, &QPushButton::clicked, this, [this] { pullFromShow(); });
    v->addWidget(rowOf({publish, pull}));
    v->addWidget(DesignWidgets::note(QStringLiteral("公開するテンプレートに印を付けてください。"), 0.45));
    // The latest status text from m_cloud, when there is one, sits under the hint.
    if (m_cloud->status()) {
        auto* status = DesignWidgets::note(*m_cloud->status());
        status->setObjectName(QStringLiteral("cloudStatus"));
        v->addWidget(status);
    }
    return box;
}

void VideoDesignView::templateCards(QVBoxLayout* into) {
    into->addWidget(
        section(QStringLiteral("番組テンプレート"), QStringLiteral("square.stack"), [&](QVBoxLayout* c) {
            c->addWidget(DesignWidgets::note(
                QStringLiteral("いまの編集スタイル(書き出し設定・テロップ・フレーム・レイアウト・章表示など)"
                               "をまとめて保存し、別の回に適用・チームに共有できます。")));
            auto* save = DesignWidgets::button(QStringLiteral("現在のスタイルを保存"),
                                               QStringLiteral("square.and.arrow.down"), Brand::green(), true);
            // Opens a non-blocking, window-modal name prompt seeded with a suggested name. The
            // prompt deletes itself on close, and saveTemplate runs only when it is accepted, with
            // the text as entered.
            connect(save, &QPushButton::clicked, this, [this] {
                auto* prompt = new QInputDialog(this);
                prompt->setWindowTitle(QStringLiteral("番組テンプレートとして保存"));
                prompt->setLabelText(QStringLiteral(
                    "いまの編集スタイル(書き出し設定・絵づくり・テロップ・章表示)を保存します"));
                prompt->setTextValue(TemplateActions::suggestedName(m_document->project()));
                // The suggestion can be cleared; the empty field then names what it asks for.
                if (auto* name = prompt->findChild<QLineEdit*>()) {
                    name->setPlaceholderText(QStringLiteral("テンプレート名"));
                }
                prompt->setOkButtonText(QStringLiteral("保存"));
                prompt->setCancelButtonText(QStringLiteral("キャンセル"));
                prompt->setAttribute(Qt::WA_DeleteOnClose);
                prompt->setWindowModality(Qt::WindowModal);
                connect(prompt, &QInputDialog::textValueSelected, this,
                        [this](const QString& name) { saveTemplate(name); });
                prompt->open();
            });
            auto* load = DesignWidgets::button(QStringLiteral("読み込む"),
                                               QStringLiteral("tray.and.arrow.down"), Brand::ink());
            // Loading goes through the same chooser as images and videos, with the template
            // importer.
            connect(load, &QPushButton::clicked, this, [this] { chooseAndImport(Importer::showTemplate); });
            c->addWidget(rowOf({save, load}));
            if (m_templates->isEmpty()) {
                c->addWidget(DesignWidgets::note(QStringLiteral("保存済みテンプレートはありません"), 0.4));
            }
            // Each saved template gets a publish mark, its name and summary, apply and delete; the
            // mark reflects m_publishChosen as of this build.
            for (const ShowTemplate& t : *m_templates) {
                const QUuid id = t.id;
                auto* chosen = new QCheckBox();
                chosen->setChecked(m_publishChosen.contains(id));
                chosen->setToolTip(QStringLiteral("番組へ公開する"));
                connect(chosen, &QCheckBox::toggled, this, [this, id](bool v) { choosePublish(id, v); });
                auto* text = new QWidget();
                auto* tv = new QVBoxLayout(text);
                tv->setContentsMargins(0, 0, 0, 0);
                tv->setSpacing(1);
                auto* name = caption(t.name, Brand::ink());
                tv->addWidget(name);
                tv->addWidget(DesignWidgets::note(TemplateActions::summary(t), 0.45));
                auto* apply = DesignWidgets::button(QStringLiteral("適用"), QString(), Brand::green(), true);
                connect(apply, &QPushButton::clicked, this, [this, id] { applyTemplate(id); });
                auto* trash = DesignWidgets::iconButton(QStringLiteral("trash"), Brand::recDot(),
                                                        QStringLiteral("テンプレートを削除"));
                connect(trash, &QPushButton::clicked, this, [this, id] { deleteTemplate(id); });
                auto* row = rowOf({chosen, text, apply, trash}, 8, false);
                qobject_cast<QHBoxLayout*>(row->layout())->setStretch(1, 1);
                c->addWidget(row);
            }
            // The cloud controls close the card, after the saved list.
            c->addWidget(cloudSection());
        }));
}
