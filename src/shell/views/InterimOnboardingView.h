#pragma once

// The welcome sheet until the guided introduction exists: the not-built panel of the introduction, links to
// the terms and the privacy policy, and "同意して始める". It still asks for the one thing the home window's
// gate needs, agreement to the current terms; without it the sheet would come back at every launch.
// Agreeing records the terms (never the listing consent) and calls `onFinish`.
//
// Threads: main thread only.

#include "app/views/NotBuiltPanel.h"

#include <functional>

class QPushButton;

class InterimOnboardingView : public NotBuiltPanel {
    Q_OBJECT

public:
    // `startAtConsent`: the terms changed since the user last agreed (the introduction was seen).
    InterimOnboardingView(bool startAtConsent, std::function<void()> onFinish, QWidget* parent = nullptr);

    QPushButton* agreeButton() const { return m_agree; }

private:
    QPushButton* m_agree = nullptr;
};
