/*
 * Lets the user choose a noise-removal strength per channel from a fixed set of steps and hands
 * the resulting list to a callback on apply. m_amounts holds the values. The step buttons, the two
 * "all" buttons and pick change it, and refresh then checks the matching buttons and enables apply
 * through ChannelDenoiseSteps::canApply. Cancel rejects without calling back.
 */
#include "mixer/views/ChannelDenoiseSheet.h"

#include "app/views/TextStyle.h"
#include "mixer/ChannelDenoiseSteps.h"
#include "platform/Icons.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

ChannelDenoiseSheet::ChannelDenoiseSheet(const QStringList& channelNames, const QList<double>& initial,
                                         bool isBusy, std::function<void(const QList<double>&)> onApply,
                                         QWidget* parent)
    : QDialog(parent), m_amounts(initial), m_isBusy(isBusy), m_onApply(std::move(onApply)) {
    setWindowTitle(QStringLiteral("チャンネル別ノイズ除去"));
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    auto* intro =
        new QLabel(QStringLiteral("チャンネルごとにノイズ除去の強さを選べます。ノイズを拾いやすいマイクだけ強"
                                  "く、きれいなチャンネルは「なし」にできます。"),
                   this);
    intro->setFont(TextStyle::font(TextStyle::Style::footnote));
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* section = new QGroupBox(QStringLiteral("チャンネル"), this);
    auto* rows = new QVBoxLayout(section);
    // Row i uses channel i. Each row's exclusive group uses the step's index as the button id, and
    // m_rows keeps the groups in the same order.
    for (int i = 0; i < channelNames.size(); ++i) {
        auto* row = new QHBoxLayout();
        auto* name = new QLabel(channelNames[i], section);
        name->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::Medium));
        name->setTextFormat(Qt::PlainText);
        row->addWidget(name);
        row->addStretch();
        auto* group = new QButtonGroup(section);
        group->setExclusive(true);
        auto* segments = new QHBoxLayout();
        segments->setSpacing(0);
        const auto& steps = ChannelDenoiseSteps::steps();
        for (qsizetype s = 0; s < steps.size(); ++s) {
            auto* b = new QToolButton(section);
            b->setText(steps[s].label);
            b->setCheckable(true);
            b->setFixedWidth(55);
            group->addButton(b, int(s));
            segments->addWidget(b);
        }
        row->addLayout(segments);
        rows->addLayout(row);
        connect(group, &QButtonGroup::idClicked, this,
                [this, i](int id) { pick(i, ChannelDenoiseSteps::steps().at(id).value); });
        m_rows.append(group);
    }
    column->addWidget(section);

    auto* medium = new QPushButton(Icons::icon(QStringLiteral("slider.horizontal.3")),
                                   QStringLiteral("全部「中」にする"), this);
    auto* none = new QPushButton(Icons::icon(QStringLiteral("xmark.circle")),
                                 QStringLiteral("全部「なし」にする"), this);
    column->addWidget(medium);
    column->addWidget(none);
    connect(medium, &QPushButton::clicked, this, &ChannelDenoiseSheet::setAllMedium);
    connect(none, &QPushButton::clicked, this, &ChannelDenoiseSheet::setAllNone);

    auto* bar = new QHBoxLayout();
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    // While busy the button shows an ellipsis; refresh decides whether it can be pressed.
    m_apply = new QPushButton(isBusy ? QStringLiteral("…") : QStringLiteral("適用"), this);
    m_apply->setDefault(true);
    bar->addWidget(cancel);
    bar->addStretch();
    bar->addWidget(m_apply);
    column->addLayout(bar);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        // The callback, when given, receives the amounts before the dialog is accepted.
        if (m_onApply) {
            m_onApply(m_amounts);
        }
        accept();
    });
    setMinimumWidth(420);
    refresh();
}

double ChannelDenoiseSheet::shownStep(int row) const {
    return ChannelDenoiseSteps::shownStep(m_amounts, row);
}

void ChannelDenoiseSheet::pick(int row, double step) {
    // A row outside m_amounts is ignored, but the buttons are still refreshed.
    if (row >= 0 && row < m_amounts.size()) {
        m_amounts[row] = step;
    }
    refresh();
}

void ChannelDenoiseSheet::setAllMedium() {
    for (double& a : m_amounts) {
        // Every channel is set to 0.55, the value behind the "all medium" button.
        a = 0.55;
    }
    refresh();
}

void ChannelDenoiseSheet::setAllNone() {
    for (double& a : m_amounts) {
        a = 0.0;
    }
    refresh();
}

void ChannelDenoiseSheet::refresh() {
    const auto& steps = ChannelDenoiseSteps::steps();
    for (int i = 0; i < m_rows.size(); ++i) {
        const double shown = shownStep(i);
        for (qsizetype s = 0; s < steps.size(); ++s) {
            // Values are compared exactly, so only a shown step equal to a step's value checks a
            // button. With no match, this pass checks nothing in that row.
            if (steps[s].value == shown) {
                m_rows[i]->button(int(s))->setChecked(true);
            }
        }
    }
    m_apply->setEnabled(ChannelDenoiseSteps::canApply(m_amounts, m_isBusy));
}
