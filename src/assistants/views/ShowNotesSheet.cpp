/*
 * A modal dialog that drafts show notes for the document's project and shows the Markdown for
 * editing and copying. generate() reads the project's blocks, groups and name, picks a language
 * model, and hands them to ShowNotesGenerator; when the result arrives, the Markdown is placed in
 * an editable plain-text editor. A stacked widget holds three pages: idle, busy and result.
 * showState() picks the page from the two flags m_isGenerating and m_didGenerate, so each change
 * to either flag is followed by a call to showState(). copy() reads the editor's current text.
 */
#include "assistants/views/ShowNotesSheet.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "document/CorvaleDocument.h"
#include "platform/Icons.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

// Pages are added to the stack in the order idle, busy, result, which gives them the indexes 0, 1
// and 2 that showState() selects by.
ShowNotesSheet::ShowNotesSheet(CorvaleDocument* document, QWidget* parent)
    : QDialog(parent), m_document(document) {
    setWindowTitle(QStringLiteral("ショーノート"));
    // Window modality blocks input only to the parent window chain, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 620);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    auto* close = new QPushButton(QStringLiteral("閉じる"));
    // The close button rejects the dialog rather than accepting it, since the sheet has nothing to
    // confirm.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* title = new QLabel(QStringLiteral("ショーノート"));
    title->setFont(TextStyle::font(TextStyle::Style::headline));
    title->setAlignment(Qt::AlignCenter);
    m_copyButton = new QPushButton(Icons::icon(QStringLiteral("doc.on.doc")), QStringLiteral("コピー"));
    connect(m_copyButton, &QPushButton::clicked, this, &ShowNotesSheet::copy);
    bar->addWidget(close);
    // Stretch factor 1 lets the title take all the room between the two buttons, so the centred
    // text sits in the middle of the bar.
    bar->addWidget(title, 1);
    bar->addWidget(m_copyButton);
    layout->addLayout(bar);

    m_stack = new QStackedWidget();
    layout->addWidget(m_stack, 1);

    // Idle: what the button does, and the button.
    auto* idle = new QWidget();
    auto* idleLayout = new QVBoxLayout(idle);
    idleLayout->setSpacing(14);
    idleLayout->addStretch();
    auto* symbol = new QLabel();
    // The pixmap is rendered at the widget's device pixel ratio so the symbol stays sharp on
    // high-density screens.
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("doc.text.magnifyingglass"), 40, Brand::leaf(),
                                         devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    idleLayout->addWidget(symbol);
    auto* explanation =
        new QLabel(QStringLiteral("文字起こしと章から、タイトル案・概要・チャプターを作ります。"));
    explanation->setFont(TextStyle::font(TextStyle::Style::subheadline));
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setWordWrap(true);
    explanation->setContentsMargins(24, 0, 24, 0);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    idleLayout->addWidget(explanation);
    m_generateButton =
        new QPushButton(Icons::icon(QStringLiteral("sparkles")), QStringLiteral("ショーノートを作る"));
    m_generateButton->setFont(TextStyle::font(TextStyle::Style::headline));
    // The %1 in the style sheet is filled with the brand colour's "#rrggbb" name.
    m_generateButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; "
                       "padding: 8px 16px; }")
            .arg(Brand::green().name()));
    connect(m_generateButton, &QPushButton::clicked, this, &ShowNotesSheet::generate);
    auto* buttonRow = new QHBoxLayout();
    buttonRow->addStretch();
    buttonRow->addWidget(m_generateButton);
    buttonRow->addStretch();
    idleLayout->addLayout(buttonRow);
    idleLayout->addStretch();
    // Index 0, the idle page.
    m_stack->addWidget(idle);

    // Generating.
    auto* busy = new QWidget();
    auto* busyLayout = new QVBoxLayout(busy);
    busyLayout->setSpacing(12);
    busyLayout->addStretch();
    auto* progress = new QProgressBar();
    // A range of 0 to 0 puts QProgressBar into its busy animation, because the generator reports
    // no fraction done.
    progress->setRange(0, 0);
    progress->setMaximumWidth(200);
    auto* progressRow = new QHBoxLayout();
    progressRow->addStretch();
    progressRow->addWidget(progress);
    progressRow->addStretch();
    busyLayout->addLayout(progressRow);
    auto* busyText = new QLabel(QStringLiteral("ショーノートを作成中…"));
    busyText->setFont(TextStyle::font(TextStyle::Style::subheadline));
    busyText->setAlignment(Qt::AlignCenter);
    busyText->setForegroundRole(QPalette::PlaceholderText);
    busyLayout->addWidget(busyText);
    busyLayout->addStretch();
    // Index 1, the busy page.
    m_stack->addWidget(busy);

    // Generated: the Markdown, editable.
    m_editor = new QPlainTextEdit();
    // The system fixed-width font keeps Markdown indentation and lists aligned; its point size is
    // taken from the callout style so it matches the surrounding text.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(TextStyle::font(TextStyle::Style::callout).pointSizeF());
    m_editor->setFont(mono);
    m_editor->setContentsMargins(8, 8, 8, 8);
    // Index 2, the result page.
    m_stack->addWidget(m_editor);

    // Both flags start false, so the sheet opens on the idle page with the copy button hidden.
    showState();
}

// The comparison is exact and case-sensitive: "New Project" becomes the generic episode name, but
// "new project" is kept as it is.
QString ShowNotesSheet::showNameFor(const QString& projectName) {
    return projectName == QStringLiteral("New Project") ? QStringLiteral("エピソード") : projectName;
}

QString ShowNotesSheet::text() const {
    return m_editor->toPlainText();
}

void ShowNotesSheet::showState() {
    // Generating takes precedence over having a result. If generate() is called again after a
    // finished draft, the busy page shows instead of the old Markdown.
    m_stack->setCurrentIndex(m_isGenerating ? 1 : (m_didGenerate ? 2 : 0));
    // Copy is offered only once a result exists, so it never copies the empty editor of a fresh
    // sheet.
    m_copyButton->setVisible(m_didGenerate);
}

void ShowNotesSheet::generate() {
    // With the document gone (the QPointer is then null) or a draft already running, the call does
    // nothing, so two drafts never overlap.
    if (!m_document || m_isGenerating) {
        return;
    }
    m_isGenerating = true;
    // The busy page is shown before the request starts, so it is visible for the whole wait.
    showState();
    const CorvaleProject& project = m_document->project();
    const QString showName = showNameFor(project.name);
    // An empty provider and a provider that returns null both end at UnavailableLanguageModel, so
    // the generator is always handed a non-null model.
    auto model = m_modelProvider ? m_modelProvider() : nullptr;
    if (!model) {
        model = std::make_shared<UnavailableLanguageModel>();
    }
    ShowNotesGenerator::generate(project.blocks, project.groups, showName, model)
        .then(this, [this, showName](const ShowNotesGenerator::Result& result) {
            // The same showName that was passed to the generator is captured by value and used to
            // title the Markdown.
            m_editor->setPlainText(result.markdown(showName));
            m_isGenerating = false;
            m_didGenerate = true;
            showState();
        });
}

void ShowNotesSheet::copy() {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text());
}
