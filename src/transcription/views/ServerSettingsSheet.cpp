/*
 * Builds the server settings dialog from two identical sections, one per Server, each with address
 * and model fields read from the preferences, a check button and a result label, reached through
 * section(server). save() tests every non-empty address before anything is written, then writes or
 * removes all four keys. check() marks its section busy, runs the probe on the global thread pool
 * and posts the answer back through the application object, where a QPointer drops it if the sheet
 * is gone. showResult() keeps the answer's success in a label property so restyle() can recolour
 * it after a theme change.
 */
#include "transcription/views/ServerSettingsSheet.h"

#include "app/Brand.h"
#include "app/ThemeManager.h"
#include "app/views/TextStyle.h"
#include "platform/LanguageModel.h"
#include "platform/Preferences.h"
#include "platform/ServerConnectionCheck.h"
#include "platform/SpeechServer.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

// Anything other than Server::speech maps to the language-model key, so each enum value has
// exactly one preference key.
QString addressKey(ServerSettingsSheet::Server server) {
    return server == ServerSettingsSheet::Server::speech ? SpeechBackends::serverURLKey
                                                         : LanguageModels::serverURLKey;
}

QString modelKey(ServerSettingsSheet::Server server) {
    return server == ServerSettingsSheet::Server::speech ? SpeechBackends::modelNameKey
                                                         : LanguageModels::modelNameKey;
}

// A missing key reads as an empty string, so the field opens blank and shows its placeholder;
// stored values are trimmed again on the way in.
QString stored(const QString& key) {
    return Preferences::shared().stringValue(key).value_or(QString()).trimmed();
}

void storeOrRemove(const QString& key, const QString& value) {
    if (value.trimmed().isEmpty()) {
        Preferences::shared().remove(key);
    } else {
        Preferences::shared().setString(key, value.trimmed());
    }
}

// Prefixes the object names of a section's widgets, giving names such as "speechAddress" or
// "modelResult".
QString objectPrefix(ServerSettingsSheet::Server server) {
    return server == ServerSettingsSheet::Server::speech ? QStringLiteral("speech") : QStringLiteral("model");
}

} // namespace

ServerSettingsSheet::ServerSettingsSheet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("serverSettingsSheet"));
    setWindowTitle(QStringLiteral("音声認識・言語モデルのサーバー"));
    // Blocks input only to the parent window's hierarchy, not to other windows of the application.
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(14);
    m_title = new QLabel(QStringLiteral("音声認識・言語モデルのサーバー"), this);
    column->addWidget(m_title);
    m_intro =
        new QLabel(QStringLiteral("この端末での文字起こしと AI アシスタントは、このコンピューターで動かす "
                                  "OpenAI 互換のサーバー(whisper.cpp、llama.cpp、Ollama など)を使えます。"
                                  "アドレスは https か、このコンピューター上の http で入力します。"
                                  "空にするとそのサーバーは使いません。"),
                   this);
    m_intro->setWordWrap(true);
    column->addWidget(m_intro);

    // buildSection also appends each heading and note to m_headings and m_notes, which restyle()
    // walks, so sections must be built before restyle() runs.
    column->addWidget(buildSection(Server::speech, QStringLiteral("音声認識サーバー"),
                                   QStringLiteral("設定すると日本語などを端末内で文字起こしできます。未設定の"
                                                  "ときは内蔵の英語の認識エンジンを使います。"),
                                   QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("whisper-1")));
    column->addWidget(buildSection(Server::languageModel, QStringLiteral("言語モデルサーバー"),
                                   QStringLiteral("トピック抽出・番組メモ・トピックプランナーが使います。"),
                                   QStringLiteral("http://127.0.0.1:11434"), QStringLiteral("local")));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_save = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The save button is wired by hand rather than through the box's accepted signal, so the sheet
    // closes only when save() succeeds; an unusable address keeps it open with the problem shown
    // under its field.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (save()) {
            accept();
        }
    });
    column->addWidget(buttons);
    // Called after every label exists because restyle() dereferences the title, intro and both
    // result labels; it runs again on every theme change.
    restyle();
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, &ServerSettingsSheet::restyle);
}

ServerSettingsSheet* ServerSettingsSheet::present(QWidget* parent) {
    auto* sheet = new ServerSettingsSheet(parent);
    // open() returns at once, so the returned pointer stays valid only until the sheet is closed
    // and deletes itself.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

QWidget* ServerSettingsSheet::buildSection(Server server, const QString& title, const QString& note,
                                           const QString& addressPlaceholder,
                                           const QString& modelPlaceholder) {
    const QString prefix = objectPrefix(server);
    auto* box = new QFrame(this);
    box->setObjectName(prefix + QStringLiteral("Section"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = new QLabel(title, box);
    m_headings.append(heading);
    column->addWidget(heading);
    auto* explanation = new QLabel(note, box);
    explanation->setWordWrap(true);
    m_notes.append(explanation);
    column->addWidget(explanation);

    // Fields are stored into m_speech or m_model here; the accessors, save() and check() all read
    // them back through section().
    Section& s = section(server);
    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);
    s.address = new QLineEdit(stored(addressKey(server)), box);
    s.address->setObjectName(prefix + QStringLiteral("Address"));
    s.address->setPlaceholderText(addressPlaceholder);
    s.address->setClearButtonEnabled(true);
    s.address->setAccessibleName(title + QStringLiteral("のアドレス"));
    form->addRow(QStringLiteral("アドレス"), s.address);
    s.model = new QLineEdit(stored(modelKey(server)), box);
    s.model->setObjectName(prefix + QStringLiteral("Model"));
    s.model->setPlaceholderText(modelPlaceholder);
    s.model->setAccessibleName(title + QStringLiteral("のモデル名"));
    form->addRow(QStringLiteral("モデル名"), s.model);
    column->addLayout(form);

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    s.check = new QPushButton(QStringLiteral("接続を確認"), box);
    s.check->setObjectName(prefix + QStringLiteral("Check"));
    // Without this the check button would become the default while it has focus, and Return would
    // start a check instead of saving.
    s.check->setAutoDefault(false);
    connect(s.check, &QPushButton::clicked, this, [this, server] { check(server); });
    row->addWidget(s.check, 0, Qt::AlignTop);
    s.result = new QLabel(box);
    s.result->setObjectName(prefix + QStringLiteral("Result"));
    s.result->setWordWrap(true);
    s.result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Server summaries are shown literally, so markup in a reply is never interpreted.
    s.result->setTextFormat(Qt::PlainText);
    row->addWidget(s.result, 1);
    column->addLayout(row);
    // Whatever the last check said belongs to the fields it checked.
    for (QLineEdit* field : {s.address, s.model}) {
        // textEdited fires only for user edits, not for setText. During a check the label is left
        // alone, since the pending answer will overwrite it anyway.
        connect(field, &QLineEdit::textEdited, this, [this, server] {
            if (!section(server).checking) {
                section(server).result->clear();
            }
        });
    }
    return box;
}

QLineEdit* ServerSettingsSheet::addressField(Server server) const {
    return section(server).address;
}

QLineEdit* ServerSettingsSheet::modelField(Server server) const {
    return section(server).model;
}

QPushButton* ServerSettingsSheet::checkButton(Server server) const {
    return section(server).check;
}

QLabel* ServerSettingsSheet::resultLabel(Server server) const {
    return section(server).result;
}

bool ServerSettingsSheet::isChecking(Server server) const {
    return section(server).checking;
}

// Validation and writing are two passes: every unusable address is reported, in both sections if
// need be, before anything is stored, so a failed save never writes half the keys.
bool ServerSettingsSheet::save() {
    bool acceptable = true;
    for (Server server : {Server::speech, Server::languageModel}) {
        const QString address = section(server).address->text().trimmed();
        // An empty address is allowed because it means the server is off; the model field is never
        // validated.
        if (address.isEmpty()) {
            continue;
        }
        if (const QString problem = ServerConnectionCheck::addressProblem(address); !problem.isEmpty()) {
            showResult(server, false, problem);
            acceptable = false;
        }
    }
    if (!acceptable) {
        return false;
    }
    // Raw text is passed on and trimmed by storeOrRemove; a model name is stored even when its
    // address is empty.
    for (Server server : {Server::speech, Server::languageModel}) {
        storeOrRemove(addressKey(server), section(server).address->text());
        storeOrRemove(modelKey(server), section(server).model->text());
    }
    // Emitted before the click handler calls accept(), so listeners see the new preferences while
    // the sheet is still open.
    emit saved();
    return true;
}

void ServerSettingsSheet::check(Server server) {
    Section& s = section(server);
    // A second click during a check is ignored, though the disabled button normally prevents it.
    if (s.checking) {
        return;
    }
    const QString address = s.address->text().trimmed();
    const QString model = s.model->text().trimmed();
    // An unusable address is reported synchronously: no worker starts, checking stays false and
    // checkFinished(false) is emitted before check() returns.
    if (const QString problem = ServerConnectionCheck::addressProblem(address); !problem.isEmpty()) {
        showResult(server, false, problem);
        emit checkFinished(server, false);
        return;
    }
    s.checking = true;
    s.check->setEnabled(false);
    // "確認中…" is shown with ok true so it is drawn in the normal text colour, not the danger
    // colour.
    showResult(server, true, QStringLiteral("確認中…"));
    QPointer<ServerSettingsSheet> self = this;
    // Taken before the job starts: a worker must not read it while the application ends.
    QObject* const app = QCoreApplication::instance();
    // Address and model are captured by value, so edits made during the check do not change what
    // is probed; the worker itself never touches self.
    QThreadPool::globalInstance()->start([self, app, server, address, model] {
        const ServerConnectionCheck::Result result =
            server == Server::speech ? ServerConnectionCheck::checkSpeechServer(address, model)
                                     : ServerConnectionCheck::checkLanguageModelServer(address, model);
        // Posting with the application object as context runs the lambda on the main thread even
        // if the sheet has been deleted; the QPointer test then drops the answer.
        QMetaObject::invokeMethod(
            app,
            [self, server, result] {
                if (!self) {
                    return;
                }
                // The section is looked up again through self rather than captured as a reference,
                // since the sheet may have been destroyed and rebuilt meanwhile.
                Section& s = self->section(server);
                s.checking = false;
                s.check->setEnabled(true);
                self->showResult(server, result.ok, result.summary);
                emit self->checkFinished(server, result.ok);
            },
            Qt::QueuedConnection);
    });
}

void ServerSettingsSheet::showResult(Server server, bool ok, const QString& text) {
    QLabel* label = section(server).result;
    label->setText(text);
    // The "ok" property is what restyle() reads to redraw the label with the right colour after a
    // theme change.
    label->setProperty("ok", ok);
    QPalette palette = label->palette();
    // The sheet is drawn in the window's own palette, so its text takes the palette's colour.
    palette.setColor(QPalette::WindowText,
                     ok ? Brand::withOpacity(this->palette().color(QPalette::WindowText), 0.8)
                        : Brand::danger());
    label->setPalette(palette);
}

void ServerSettingsSheet::restyle() {
    m_title->setFont(TextStyle::font(TextStyle::Style::title3, QFont::Bold));
    m_intro->setFont(TextStyle::font(TextStyle::Style::callout));
    for (QLabel* heading : m_headings) {
        heading->setFont(TextStyle::font(TextStyle::Style::headline));
    }
    for (QLabel* note : m_notes) {
        note->setFont(TextStyle::font(TextStyle::Style::caption));
        QPalette palette = note->palette();
        // Notes are recoloured from the current palette on each call, so a theme change yields the
        // new text colour at 65%.
        palette.setColor(QPalette::WindowText,
                         Brand::withOpacity(this->palette().color(QPalette::WindowText), 0.65));
        note->setPalette(palette);
    }
    for (Server server : {Server::speech, Server::languageModel}) {
        QLabel* result = section(server).result;
        result->setFont(TextStyle::font(TextStyle::Style::caption));
        // Empty labels are skipped; a filled one is redrawn through showResult() with its stored
        // ok flag and text.
        if (!result->text().isEmpty()) {
            showResult(server, result->property("ok").toBool(), result->text());
        }
    }
}
