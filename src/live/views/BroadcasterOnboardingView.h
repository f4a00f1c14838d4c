#pragma once

// The sheet in which a signed-in user applies to become a broadcaster: the guidelines loaded from the
// service, the on-air name, the agreement and the application, sent through the live store it is given.
// It asks to be closed (dismissRequested) once the service has taken the application; a failed one keeps
// everything typed and shows the store's error text under the button.
//
// presentOnboardingSheet() shows it in a window-modal sheet with a "閉じる" button.

#include <QPointer>
#include <QWidget>

class LiveStore;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

class BroadcasterOnboardingView : public QWidget {
    Q_OBJECT

public:
    explicit BroadcasterOnboardingView(LiveStore* store, QWidget* parent = nullptr);

    static QString navigationTitle() { return QStringLiteral("放送者になる"); }

    // Agreement on, a name that is not blank, and the store not busy.
    bool canApply() const;
    // What the apply button does.
    void apply();

    QLineEdit* nameField() const { return m_name; }
    QCheckBox* agreeToggle() const { return m_agree; }
    QPushButton* applyButton() const { return m_apply; }
    QLabel* guidelinesLabel() const { return m_guidelines; }
    QLabel* errorLabel() const { return m_error; }

signals:
    void dismissRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QPointer<LiveStore> m_store;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_agree = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_guidelines = nullptr;
    QLabel* m_error = nullptr;
    bool m_loadedOnce = false;
};

// Shows the onboarding sheet over `window` (deleted when it closes) and returns the dialog.
QDialog* presentOnboardingSheet(QWidget* window, LiveStore* store);
