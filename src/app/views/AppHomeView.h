#pragma once

// The home window: the library, the shows and the live reservations, each on its own tab.

#include <QWidget>

class AppHomeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 700;

    explicit AppHomeView(QWidget* parent = nullptr);
};
