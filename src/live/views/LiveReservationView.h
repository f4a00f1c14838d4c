#pragma once

// The screen on which a signed-in user takes part in live broadcasting: the user's standing as a
// broadcaster, the way into the onboarding sheet, the upcoming reserved slots (each with a way into its
// go-live page and a cancel button that asks first), and the open slots as time chips grouped by day; a
// chip opens the booking sheet.
//
// Design note
// - Main thread. The screen owns its own LiveStore unless it is handed one, and redraws from it whenever it
//   changes. It refreshes the store each time it is shown.
// - Each booking sheet carries its own number: a booking that finishes after its sheet was closed and a
//   newer one opened never closes the newer sheet (its outcome still shows in the banner).
// - Cancelling a reservation asks first; the dialog's default button keeps the reservation.
// - The go-live page is pushed inside the screen (a page with a back button); going back closes it, which
//   stops its broadcast.
// - The account page pushes this screen; the shell constructs it with no arguments.

#include "hosting/LiveRecords.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class GoLiveView;
class LiveStore;
class QComboBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

class LiveReservationView : public QWidget {
    Q_OBJECT

public:
    // With no store, the screen makes its own.
    explicit LiveReservationView(LiveStore* store = nullptr, QWidget* parent = nullptr);
    ~LiveReservationView() override;

    static QString navigationTitle() { return QStringLiteral("生放送"); }
    static inline const QString createdBanner =
        QStringLiteral("予約しました。枠の時間になったら「生放送する」から配信できます。");

    LiveStore* store() const { return m_store; }
    const std::optional<QString>& banner() const { return m_banner; }

    // What a chip does: opens the booking sheet for `slot` (replacing any open one).
    void selectSlot(const LiveSlot& slot);
    // The open booking sheet, its fields and its button; null when none is open.
    QDialog* bookSheet() const { return m_sheet; }
    QLineEdit* bookTitleField() const { return m_sheetTitle; }
    QComboBox* bookShowPicker() const { return m_sheetShows; }
    QPushButton* bookButton() const { return m_sheetBook; }
    // What the sheet's book button does.
    void confirmBook();
    // Pushes the go-live page for a reservation; goes back from it.
    void openGoLive(const LiveReservation& reservation);
    void goBack();
    GoLiveView* goLivePage() const { return m_goLive; }
    // Asks about and then cancels a reservation (what a row's trash button does).
    void requestCancel(const LiveReservation& reservation);
    // Replaces the question before a cancellation (true: cancel).
    void setConfirmCancel(std::function<bool(const LiveReservation&)> confirm) {
        m_confirmCancel = std::move(confirm);
    }
    // The onboarding sheet, while one is open.
    QDialog* onboardingSheet() const { return m_onboarding; }
    void openOnboarding();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* statusBanner();
    QWidget* infoBanner(const QString& text);
    QWidget* onboardingCTA();
    QWidget* pendingCard();
    QWidget* reservationsSection();
    QWidget* reservationRow(const LiveReservation& reservation);
    QWidget* bookSection();
    void closeSheet();

    LiveStore* m_store = nullptr;
    std::optional<QString> m_banner;
    std::function<bool(const LiveReservation&)> m_confirmCancel;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_listPage = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QWidget* m_goLiveHolder = nullptr;
    GoLiveView* m_goLive = nullptr;
    int m_chipColumns = 0;

    QPointer<QDialog> m_sheet;
    quint64 m_sheetNumber = 0;
    std::optional<LiveSlot> m_pendingSlot;
    QLineEdit* m_sheetTitle = nullptr;
    QComboBox* m_sheetShows = nullptr;
    QPushButton* m_sheetBook = nullptr;
    QPointer<QDialog> m_onboarding;
};
