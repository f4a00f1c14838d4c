#pragma once

// The show notes sheet: one button drafts the notes of the open project (ShowNotesGenerator), the Markdown
// is shown for reading and editing, and "コピー" puts the text as it stands on the clipboard. It reads the
// project and writes nothing. Every presentation starts afresh; closing during a draft drops its result.

#include "assistants/ShowNotesGenerator.h"
#include "platform/LanguageModel.h"

#include <QDialog>
#include <QPointer>

class CorvaleDocument;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

class ShowNotesSheet : public QDialog {
    Q_OBJECT

public:
    explicit ShowNotesSheet(CorvaleDocument* document, QWidget* parent = nullptr);

    void setModelProvider(LanguageModels::Provider provider) { m_modelProvider = std::move(provider); }

    bool isGenerating() const { return m_isGenerating; }
    bool didGenerate() const { return m_didGenerate; }
    QString text() const;

    // Starts one draft (the sheet's own button).
    void generate();
    // "コピー": the text as edited, to the clipboard.
    void copy();

    // "エピソード" for the default project name, the project's name otherwise.
    static QString showNameFor(const QString& projectName);

private:
    void showState();

    QPointer<CorvaleDocument> m_document;
    LanguageModels::Provider m_modelProvider = LanguageModels::defaultProvider();
    bool m_isGenerating = false;
    bool m_didGenerate = false;
    QStackedWidget* m_stack = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_generateButton = nullptr;
};
