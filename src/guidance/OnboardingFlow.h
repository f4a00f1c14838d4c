#pragma once

// The steps of the first-run introduction, without its widgets: four slides, the look page and the consent
// page; what the main button says and whether it may be pressed; and what finishing stores.
//
// Nothing of the consent is stored before finish(): leaving midway brings the sheet back at the next start.
// "スキップ" only marks the look as chosen and goes to the consent page; it never passes over the consent.

#include <QList>
#include <QObject>
#include <QString>

class ThemeManager;

struct OnboardingSlide {
    QString icon;
    QString title;
    QString body;
};

class OnboardingFlow : public QObject {
    Q_OBJECT

public:
    // `startAtConsent`: the introduction was seen and only the current terms need agreeing.
    OnboardingFlow(ThemeManager& themeManager, bool startAtConsent, QObject* parent = nullptr);

    static const QList<OnboardingSlide>& slides();
    static int slideCount() { return int(slides().size()); }
    static int designPage() { return slideCount(); }
    static int consentPage() { return slideCount() + 1; }
    static int pageCount() { return slideCount() + 2; }

    int page() const { return m_page; }
    bool agreedTerms() const { return m_agreedTerms; }
    bool rssConsent() const { return m_rssConsent; }
    bool isFinished() const { return m_finished; }

    QString buttonTitle() const;
    bool buttonEnabled() const;
    bool skipVisible() const { return m_page <= designPage(); }

    void setAgreedTerms(bool value);
    void setRssConsent(bool value);
    // The main button: the next page, or on the consent page (with the terms agreed) finishing.
    void pressMainButton();
    void skip();

signals:
    void pageChanged(int page);
    void stateChanged();
    // Stored: the look is chosen, the terms version and the listing choice are agreed. Emitted once.
    void finished();

private:
    void setPage(int page);

    ThemeManager& m_themeManager;
    int m_page = 0;
    bool m_agreedTerms = false;
    bool m_rssConsent = false;
    bool m_finished = false;
};
