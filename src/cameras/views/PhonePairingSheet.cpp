/*
 * Asks the pairing question for one phone and routes the answer back to the browser. The
 * constructor lays out the name, the code and two buttons with cancel as the default; attach()
 * connects the browser's pairingRequested to a handler that makes one self-deleting sheet per
 * request. The sheet's finished signal reports whether it was accepted to confirmPairing, and a
 * peersChanged check rejects the sheet once the peer leaves connectingPeers, which in turn reports
 * a refusal through the same finished path.
 */
#include "cameras/views/PhonePairingSheet.h"

#include "app/views/TextStyle.h"
#include "cameras/RemoteCameraBrowser.h"
#include "platform/Icons.h"
#include "recording/views/RecordingSheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

PhonePairingSheet::PhonePairingSheet(const QString& displayName, const QString& code, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("カメラのペアリング"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("「%1」とペアリングしますか?").arg(displayName));
    title->setFont(TextStyle::font(TextStyle::Style::headline));
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(RecordingSheets::caption(
        QStringLiteral("iPhone のカメラ画面の番号が、下の番号と同じか確かめてください。"), 0.75));

    // Exactly six characters are split three and three, e.g. 123456 shows as "123 456"; any other
    // length is shown as given.
    m_code = new QLabel(code.size() == 6 ? code.left(3) + QStringLiteral(" ") + code.mid(3) : code);
    QFont big = TextStyle::font(TextStyle::Style::largeTitle, QFont::Bold);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    m_code->setFont(big);
    m_code->setAlignment(Qt::AlignCenter);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_code->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(m_code);

    layout->addWidget(RecordingSheets::caption(
        QStringLiteral(
            "番号がちがうときは、別の端末が応答しています。キャンセルしてください。一度ペアリングした "
            "iPhone は、次からは確認なしで接続します。"),
        0.6, true));
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("キャンセル"));
    m_pair = new QPushButton(Icons::icon(QStringLiteral("checkmark.circle")), QStringLiteral("ペアリング"));
    // The safe answer is the default one.
    m_cancel->setDefault(true);
    // Cancel is the default and auto-default button while pair is not, so pressing Enter in the
    // sheet refuses the pairing.
    m_cancel->setAutoDefault(true);
    m_pair->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pair, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_pair);
    layout->addLayout(buttons);
}

QString PhonePairingSheet::shownCode() const {
    return m_code->text();
}

void PhonePairingSheet::attach(RemoteCameraBrowser* browser, QWidget* window) {
    // The browser is captured through QPointer, so an answer that arrives after the browser is
    // destroyed is dropped instead of reaching a dead object.
    QPointer<RemoteCameraBrowser> link(browser);
    // The connection's context is window, so requests stop opening sheets once the window is
    // destroyed; each sheet is parented to the window and modal to it.
    QObject::connect(browser, &RemoteCameraBrowser::pairingRequested, window,
                     [link, window](const QString& peerID, const QString& displayName, const QString& code) {
                         auto* sheet = new PhonePairingSheet(displayName, code, window);
                         // WA_DeleteOnClose frees the sheet after it is closed, which also ends
                         // the connections whose context is the sheet.
                         sheet->setAttribute(Qt::WA_DeleteOnClose);
                         // finished carries the result of accept and reject alike; only
                         // QDialog::Accepted counts as consent, every other result is a refusal.
                         QObject::connect(sheet, &QDialog::finished, sheet, [link, peerID](int result) {
                             if (link) {
                                 link->confirmPairing(peerID, result == QDialog::Accepted);
                             }
                         });
                         // A phone that gives up (or is refused) before the answer takes its question along.
                         QObject::connect(link, &PhoneCameras::peersChanged, sheet, [link, peerID, sheet] {
                             const auto connecting = link->connectingPeers();
                             if (std::none_of(connecting.begin(), connecting.end(),
                                              [&](const PhonePeer& p) { return p.id == peerID; })) {
                                 // reject() goes through finished, so the browser also hears a
                                 // refusal for that peer.
                                 sheet->reject();
                             }
                         });
                         // open() shows the sheet window-modal and returns at once, so several
                         // requests can each have a sheet open.
                         sheet->open();
                     });
}
