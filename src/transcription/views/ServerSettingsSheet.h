#pragma once

// The settings of the servers a user runs on this computer: the speech server that transcribes recordings
// (and hears live captions) and the language-model server of the assistants. Each has its address and
// model name and a connection check that says what answered. Opened from the account page, from a failed
// transcription and from the assistants' buttons while no model is set.
//
// Design note
// - A window-modal sheet over the window that opens it. "保存" writes the four preferences
//   (speechServerURL, speechServerModel, languageModelServerURL, languageModelName); an empty field removes
//   its key, so an empty address turns that server off. An address that cannot be used (neither https nor
//   http on this computer) is said under its field and nothing is saved.
// - A check runs on a worker thread with the fields as they stand (saved or not); its button is disabled
//   until the answer comes. An answer that arrives after the sheet closed is dropped.

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

class ServerSettingsSheet : public QDialog {
    Q_OBJECT

public:
    enum class Server { speech, languageModel };

    // Filled from the preferences.
    explicit ServerSettingsSheet(QWidget* parent = nullptr);

    // Opens the sheet over `parent` (deleted when closed) and returns it.
    static ServerSettingsSheet* present(QWidget* parent);

    QLineEdit* addressField(Server server) const;
    QLineEdit* modelField(Server server) const;
    QPushButton* checkButton(Server server) const;
    // The answer of the last check, or the problem with the address.
    QLabel* resultLabel(Server server) const;
    QPushButton* saveButton() const { return m_save; }

    // Writes the fields to the preferences; false (nothing written) when an address cannot be used.
    bool save();
    // Starts the connection check of one server.
    void check(Server server);
    bool isChecking(Server server) const;

signals:
    // A check has answered (the result label holds the answer).
    void checkFinished(ServerSettingsSheet::Server server, bool ok);
    void saved();

private:
    struct Section {
        QLineEdit* address = nullptr;
        QLineEdit* model = nullptr;
        QPushButton* check = nullptr;
        QLabel* result = nullptr;
        bool checking = false;
    };
    QWidget* buildSection(Server server, const QString& title, const QString& note,
                          const QString& addressPlaceholder, const QString& modelPlaceholder);
    void showResult(Server server, bool ok, const QString& text);
    void restyle();
    Section& section(Server server) { return server == Server::speech ? m_speech : m_model; }
    const Section& section(Server server) const { return server == Server::speech ? m_speech : m_model; }

    Section m_speech;
    Section m_model;
    QLabel* m_title = nullptr;
    QLabel* m_intro = nullptr;
    QList<QLabel*> m_headings;
    QList<QLabel*> m_notes;
    QPushButton* m_save = nullptr;
};
