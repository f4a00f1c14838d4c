/*
 * Moves the first-run introduction through its pages: with four slides, pages 0–3 are slides, 4 is
 * the look page and 5 the consent page. pressMainButton() and skip() change the page through
 * setPage(), which emits pageChanged and then stateChanged. Only the finishing press writes the
 * theme choice and the consent, and m_finished makes that happen once.
 */
#include "guidance/OnboardingFlow.h"

#include "app/Consent.h"
#include "app/ThemeManager.h"

OnboardingFlow::OnboardingFlow(ThemeManager& themeManager, bool startAtConsent, QObject* parent)
    : QObject(parent), m_themeManager(themeManager), m_page(startAtConsent ? consentPage() : 0) {}

const QList<OnboardingSlide>& OnboardingFlow::slides() {
    // Built once on first use; its size fixes designPage() and consentPage(), so a fifth slide
    // would move them to 5 and 6.
    static const QList<OnboardingSlide> list{
        {QStringLiteral("text.bubble.fill"), QStringLiteral("話した言葉で、そのまま編集"),
         QStringLiteral("収録すると自動で文字起こし。文字を消すだけで、その部分の音声と映像がカットされます。"
                        "波形とにらめっこは、もう不要です。")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("スタジオ級の仕上がりを、指先で"),
         QStringLiteral("マイクごとの音量・EQ、BGM、無音の自動カット、AIのトピック抽出。プロの工程をまるごと "
                        "iPad に。")},
        {QStringLiteral("video.fill"), QStringLiteral("ビデオポッドキャストも一台で"),
         QStringLiteral(
             "iPad のカメラや iPhone をワイヤレスカメラにして収録。縦型・横型の書き出しとテロップ焼き込みまで"
             "対応します。")},
        {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("作ったらすぐ、世界へ配信"),
         QStringLiteral(
             "Zephil Studio に公開すれば RSS フィードを発行。Spotify や Apple Podcasts に登録できます。")},
    };
    return list;
}

QString OnboardingFlow::buttonTitle() const {
    if (m_page == designPage()) {
        return QStringLiteral("このデザインで進む");
    }
    if (m_page < designPage()) {
        return QStringLiteral("次へ");
    }
    return QStringLiteral("同意してはじめる");
}

bool OnboardingFlow::buttonEnabled() const {
    // Only the consent page can disable the button, and only until the terms are agreed.
    return m_page != consentPage() || m_agreedTerms;
}

void OnboardingFlow::setAgreedTerms(bool value) {
    if (m_agreedTerms != value) {
        m_agreedTerms = value;
        emit stateChanged();
    }
}

void OnboardingFlow::setRssConsent(bool value) {
    if (m_rssConsent != value) {
        m_rssConsent = value;
        emit stateChanged();
    }
}

void OnboardingFlow::setPage(int page) {
    if (m_page != page) {
        m_page = page;
        emit pageChanged(page);
        emit stateChanged();
    }
}

void OnboardingFlow::pressMainButton() {
    if (m_finished) {
        return;
    }
    if (m_page <= designPage()) {
        setPage(m_page + 1);
        return;
    }
    // Repeats buttonEnabled(), so a press that reaches here with the terms unagreed does nothing.
    if (!m_agreedTerms) {
        return;
    }
    // Set before the writes and the signal, so a press arriving during them returns at once.
    m_finished = true;
    m_themeManager.setHasPicked(true);
    Consent::agree(m_rssConsent);
    emit finished();
}

void OnboardingFlow::skip() {
    if (m_finished || !skipVisible()) {
        return;
    }
    // Marks the look as chosen but records no consent; the flow still stops on the consent page.
    m_themeManager.setHasPicked(true);
    setPage(consentPage());
}
