#pragma once

// The first-run introduction and the gate of the terms consent: four slides, the look page (the shared look
// picker) and the consent page, driven by OnboardingFlow. The home window shows it in a sheet while
// onboarding is due and, in onFinish, stores "didOnboard" and hides the sheet.
//
// Threads: main thread only.

#include "app/views/ForestBackground.h"

#include <functional>

class InAppBrowserPresenter;
class OnboardingFlow;
class QLabel;
class QPushButton;
class QStackedWidget;
class ThemeManager;

class OnboardingView : public BrandBackground {
    Q_OBJECT

public:
    OnboardingView(std::function<void()> onFinish, bool startAtConsent, QWidget* parent = nullptr);
    OnboardingView(ThemeManager& themeManager, std::function<void()> onFinish, bool startAtConsent,
                   QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingFlow& flow() const { return *m_flow; }
    QPushButton* mainButton() const { return m_main; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* termsCheck() const { return m_termsCheck; }
    QPushButton* listingCheck() const { return m_listingCheck; }
    QPushButton* termsLink() const { return m_termsLink; }
    QPushButton* privacyLink() const { return m_privacyLink; }
    QStackedWidget* pages() const { return m_pages; }
    InAppBrowserPresenter* browser() const { return m_browser; }

private:
    QWidget* makeSlide(int index);
    QWidget* makeDesignPage(ThemeManager& themeManager);
    QWidget* makeConsentPage();
    QPushButton* makeCheckRow(const QString& text);
    void refresh();

    OnboardingFlow* m_flow = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_indicator = nullptr;
    QPushButton* m_main = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_termsCheck = nullptr;
    QPushButton* m_listingCheck = nullptr;
    QPushButton* m_termsLink = nullptr;
    QPushButton* m_privacyLink = nullptr;
    InAppBrowserPresenter* m_browser = nullptr;
};
