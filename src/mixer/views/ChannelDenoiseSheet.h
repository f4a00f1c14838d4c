#pragma once

// The sheet on which the user picks a noise-reduction strength for each input channel: なし, 弱, 中 or 強
// per row, two buttons that set every row, キャンセル and 適用. It only collects the choice: 適用 hands the
// amounts to `onApply` (a row left alone keeps its initial value, even one between two steps) and closes.
//
// Entry point for the transport bar:
//     ChannelDenoiseSheet(channelNames, initialAmounts, isBusy, onApply, parent)->open()

#include <QDialog>
#include <functional>

class QButtonGroup;
class QPushButton;

class ChannelDenoiseSheet : public QDialog {
    Q_OBJECT

public:
    ChannelDenoiseSheet(const QStringList& channelNames, const QList<double>& initial, bool isBusy,
                        std::function<void(const QList<double>&)> onApply, QWidget* parent = nullptr);

    const QList<double>& amounts() const { return m_amounts; }
    // The step a row's picker shows.
    double shownStep(int row) const;
    // Picks a step for a row (as the row's picker does).
    void pick(int row, double step);
    void setAllMedium();
    void setAllNone();
    QPushButton* applyButton() const { return m_apply; }

private:
    void refresh();

    QList<double> m_amounts;
    bool m_isBusy;
    std::function<void(const QList<double>&)> m_onApply;
    QList<QButtonGroup*> m_rows;
    QPushButton* m_apply;
};
